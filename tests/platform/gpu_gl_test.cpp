// The GL device on a live context (Mesa llvmpipe on SDL's offscreen driver).
// A device that cannot open fails the tests: llvmpipe is always there.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/window/window.h"

namespace {

const char* const kColourVertex = R"(#version 330 core
in vec2 in_Position;
in vec4 in_Colour;
out vec4 v_Colour;
void main() { gl_Position = vec4(in_Position, 0.5, 1.0); v_Colour = in_Colour; }
)";
const char* const kColourPixel = R"(#version 330 core
in vec4 v_Colour;
out vec4 o_Colour;
void main() { o_Colour = v_Colour; }
)";
const char* const kTextureVertex = R"(#version 330 core
in vec2 in_Position;
in vec2 in_UV;
out vec2 v_UV;
void main() { gl_Position = vec4(in_Position, 0.5, 1.0); v_UV = in_UV; }
)";
const char* const kTexturePixel = R"(#version 330 core
uniform sampler2D tex0;
in vec2 v_UV;
out vec4 o_Colour;
void main() { o_Colour = texture(tex0, v_UV); }
)";

struct ColourVertex {
    float x, y;
    uint8_t rgba[4];
};
struct TextureVertex {
    float x, y, u, v;
};

class GpuGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Never a real display: the tests read back what they draw.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        int32_t result = 0;
        device_ = GpuDevice_CreateGL(16, 8, &result);
        // Not a fatal failure here: that would skip the tests, and each must fail.
        if (!device_) {
            ADD_FAILURE() << "no GL device: " << GpuResult_Text(result);
            return;
        }
        const char* colourNames[] = {"in_Position", "in_Colour"};
        colourProgram_ = device_->CreateProgram(kColourVertex, kColourPixel, colourNames, 2, nullptr);
        const char* textureNames[] = {"in_Position", "in_UV"};
        textureProgram_ = device_->CreateProgram(kTextureVertex, kTexturePixel, textureNames, 2, nullptr);
        ASSERT_TRUE(colourProgram_ && textureProgram_);
        ASSERT_TRUE(device_->BindProgramSampler(textureProgram_, "tex0", 0));
        const GpuVertexElement colourLayout[] = {{0, kGpuAttrib_Float2, 0}, {1, kGpuAttrib_UByte4Norm, 8}};
        colourLayout_ = device_->CreateInputLayout(colourLayout, 2);
        const GpuVertexElement textureLayout[] = {{0, kGpuAttrib_Float2, 0}, {1, kGpuAttrib_Float2, 8}};
        textureLayout_ = device_->CreateInputLayout(textureLayout, 2);
        vertices_ = device_->CreateBuffer(GpuBuffer::kVertex, 4096, true, nullptr);
        ASSERT_TRUE(colourLayout_ && textureLayout_ && vertices_);
    }
    static void TearDownTestSuite() {
        if (!device_) return;
        device_->DestroyBuffer(vertices_);
        device_->DestroyInputLayout(colourLayout_);
        device_->DestroyInputLayout(textureLayout_);
        device_->DestroyProgram(colourProgram_);
        device_->DestroyProgram(textureProgram_);
        delete device_;
        device_ = nullptr;
        PlatformWindow_Shutdown();
    }
    void SetUp() override {
        ASSERT_NE(device_, nullptr);
        // Each test starts from the defaults on the back buffer.
        device_->SetRenderTargets(nullptr, 0, nullptr);
        device_->SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
        device_->SetDepthStencilState(nullptr, 0);
        device_->SetRasterizerState(nullptr);
        device_->SetSamplers(0, 1, nullptr);
        device_->SetTexture(0, nullptr);
    }

    static GpuTexture* Target(int32_t w, int32_t h, int32_t format = kGpuFormat_RGBA8) {
        GpuTextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
        return device_->CreateTexture(desc, nullptr, 0);
    }
    // A target of w x h cleared to black and bound alone; null when it cannot be made.
    static GpuTexture* BlackTarget(int32_t w, int32_t h) {
        GpuTexture* target = Target(w, h);
        if (!target) return nullptr;
        device_->SetRenderTargets(&target, 1, nullptr);
        const float black[4] = {0, 0, 0, 0};
        device_->ClearColour(target, black);
        return target;
    }
    // Draws coloured triangles into whatever is bound, over a viewport of w x h.
    static void DrawColoured(const std::vector<ColourVertex>& v, int32_t w, int32_t h, int32_t offset = 0) {
        device_->SetViewport(0, 0, w, h, 0.0f, 1.0f);
        device_->SetScissor(0, 0, w, h);
        device_->UpdateBuffer(vertices_, offset, v.data(), int32_t(v.size() * sizeof(ColourVertex)), kGpuWrite_Discard);
        device_->SetProgram(colourProgram_);
        device_->SetInputLayout(colourLayout_);
        device_->SetVertexBuffer(vertices_, sizeof(ColourVertex), offset);
        device_->Draw(kGpuTopology_Triangles, int32_t(v.size()), 0);
    }
    // Draws stage 0's texture over the whole of `into` (w x h) through the
    // sampler, binding `texture` there first when one is given.
    static void DrawTextured(GpuTexture* into, int32_t w, int32_t h, GpuSamplerState* sampler,
                             GpuTexture* texture = nullptr) {
        const TextureVertex quad[6] = {{-1, 1, 0, 0}, {1, 1, 1, 0},  {-1, -1, 0, 1},
                                       {1, 1, 1, 0},  {1, -1, 1, 1}, {-1, -1, 0, 1}};
        device_->SetRenderTargets(&into, 1, nullptr);
        device_->SetViewport(0, 0, w, h, 0, 1);
        device_->SetScissor(0, 0, w, h);
        device_->UpdateBuffer(vertices_, 0, quad, sizeof quad, kGpuWrite_Discard);
        device_->SetProgram(textureProgram_);
        device_->SetInputLayout(textureLayout_);
        device_->SetVertexBuffer(vertices_, sizeof(TextureVertex), 0);
        device_->SetSamplers(0, 1, &sampler);
        if (texture) device_->SetTexture(0, texture);
        device_->Draw(kGpuTopology_Triangles, 6, 0);
    }
    static std::vector<uint32_t> Read(GpuTexture* t, int32_t w, int32_t h) {
        std::vector<uint32_t> pixels(size_t(w * h), 0xDEADBEEF);
        EXPECT_EQ(device_->ReadTexture(t, 0, 0, w, h, pixels.data(), 0), kGpu_Ok);
        return pixels;
    }

    static GpuDevice* device_;
    static GpuProgram* colourProgram_;
    static GpuProgram* textureProgram_;
    static GpuInputLayout* colourLayout_;
    static GpuInputLayout* textureLayout_;
    static GpuBuffer* vertices_;
};
GpuDevice* GpuGl::device_ = nullptr;
GpuProgram* GpuGl::colourProgram_ = nullptr;
GpuProgram* GpuGl::textureProgram_ = nullptr;
GpuInputLayout* GpuGl::colourLayout_ = nullptr;
GpuInputLayout* GpuGl::textureLayout_ = nullptr;
GpuBuffer* GpuGl::vertices_ = nullptr;

constexpr uint32_t kRed = 0xFF0000FFu;  // bytes R, G, B, A read as a little-endian word
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kBlack = 0x00000000u;

// Two triangles covering clip y in [0, 1]: the top half of the target.
std::vector<ColourVertex> TopHalf(const uint8_t (&rgba)[4]) {
    std::vector<ColourVertex> v = {{-1, 1, {}}, {1, 1, {}}, {-1, 0, {}}, {1, 1, {}}, {1, 0, {}}, {-1, 0, {}}};
    for (auto& vertex : v) std::memcpy(vertex.rgba, rgba, 4);
    return v;
}

TEST_F(GpuGl, OpensWithTheConventionsSet) {
    const GpuDeviceInfo& info = device_->Info();
    EXPECT_FALSE(info.renderer.empty());
    EXPECT_FALSE(info.version.empty());
    EXPECT_GE(info.maxTextureSize, 4096);
    EXPECT_GE(info.maxSamples, 4);
    if (info.renderer.find("llvmpipe") != std::string::npos) {
        EXPECT_TRUE(info.software);
    }
    GLint origin = 0, depthMode = 0;
    glGetIntegerv(GL_CLIP_ORIGIN, &origin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &depthMode);
    EXPECT_EQ(origin, GL_UPPER_LEFT);
    EXPECT_EQ(depthMode, GL_ZERO_TO_ONE);
    int32_t w = 0, h = 0;
    device_->BackBufferSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
}

TEST_F(GpuGl, BackBufferClearPresentAndReadbackTopFirst) {
    const float blue[4] = {0, 0, 1, 1};
    device_->ClearColour(nullptr, blue);
    const uint8_t red[4] = {255, 0, 0, 255};
    DrawColoured(TopHalf(red), 16, 8);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    const auto pixels = Read(nullptr, 16, 8);
    EXPECT_EQ(pixels[0], kRed);
    EXPECT_EQ(pixels[3 * 16 + 15], kRed);
    EXPECT_EQ(pixels[4 * 16], kBlue);
    EXPECT_EQ(pixels[7 * 16 + 15], kBlue);
    // The window's framebuffer counts rows from the bottom: the image lands upside
    // down in memory there, its top rows last. (The offscreen driver's surface
    // keeps what Present drew.)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t window[16 * 8] = {};
    glReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, window);
    EXPECT_EQ(window[0], kBlue);
    EXPECT_EQ(window[7 * 16], kRed);
    // A rectangle in the middle, rows 2 apart in memory larger than its width.
    uint32_t part[2 * 4] = {};
    ASSERT_EQ(device_->ReadTexture(nullptr, 5, 3, 2, 2, part, 4 * sizeof(uint32_t)), kGpu_Ok);
    EXPECT_EQ(part[0], kRed);
    EXPECT_EQ(part[4], kBlue);
    EXPECT_EQ(device_->ReadTexture(nullptr, 15, 0, 2, 1, part, 0), kGpu_ErrorInvalidArg);
}

TEST_F(GpuGl, TargetsPutClipTopOnRowZeroAndHonourOffsets) {
    GpuTexture* target = BlackTarget(4, 4);
    ASSERT_NE(target, nullptr);
    const float black[4] = {0, 0, 0, 0};
    const uint8_t green[4] = {0, 255, 0, 255};
    // Offsets that are and are not whole vertices apart.
    for (const int32_t offset : {0, 12 * int32_t(sizeof(ColourVertex)), 100}) {
        device_->ClearColour(target, black);
        DrawColoured(TopHalf(green), 4, 4, offset);
        const auto pixels = Read(target, 4, 4);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(pixels[size_t(row * 4 + x)], row < 2 ? kGreen : kBlack)
                    << "offset " << offset << " row " << row << " x " << x;
    }
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(target);
}

// The same four bytes fed as 0..1 colours and as unsigned integers: each
// shader sees the values its attribute type promises.
TEST_F(GpuGl, ByteAttributesArriveNormalisedOrAsIntegers) {
    const char* const integerVertex = R"(#version 330 core
in vec2 in_Position;
in uvec4 in_Index;
out vec4 v_Colour;
void main() { gl_Position = vec4(in_Position, 0.5, 1.0); v_Colour = vec4(in_Index) / 255.0; }
)";
    const char* names[] = {"in_Position", "in_Index"};
    GpuProgram* integer = device_->CreateProgram(integerVertex, kColourPixel, names, 2, nullptr);
    const GpuVertexElement elements[] = {{0, kGpuAttrib_Float2, 0}, {1, kGpuAttrib_UByte4, 8}};
    GpuInputLayout* integerLayout = device_->CreateInputLayout(elements, 2);
    ASSERT_TRUE(integer && integerLayout);
    GpuTexture* target = Target(4, 4);
    ASSERT_NE(target, nullptr);
    device_->SetRenderTargets(&target, 1, nullptr);
    const uint8_t blue[4] = {0, 0, 255, 255};
    struct Case {
        const char* what;
        GpuProgram* program;
        GpuInputLayout* layout;
    };
    const Case cases[] = {{"normalised", colourProgram_, colourLayout_}, {"integer", integer, integerLayout}};
    for (const Case& c : cases) {
        const float black[4] = {0, 0, 0, 0};
        device_->ClearColour(target, black);
        DrawColoured(TopHalf(blue), 4, 4);  // binds the colour program and layout
        device_->ClearColour(target, black);
        device_->SetProgram(c.program);
        device_->SetInputLayout(c.layout);
        device_->Draw(kGpuTopology_Triangles, 6, 0);
        EXPECT_EQ(Read(target, 4, 4)[0], kBlue) << c.what;
        // Mesa would forgive a float pointer feeding an integer input: ask the array itself.
        GLint integerArray = -1, normalised = -1;
        glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integerArray);
        glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
        EXPECT_EQ(integerArray, c.program == integer ? GL_TRUE : GL_FALSE) << c.what;
        EXPECT_EQ(normalised, c.program == integer ? GL_FALSE : GL_TRUE) << c.what;
    }
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(target);
    device_->DestroyInputLayout(integerLayout);
    device_->DestroyProgram(integer);
}

TEST_F(GpuGl, UploadedRowsReadBackAndSampleWithVZeroAtRowZero) {
    const uint32_t image[3][2] = {{kRed, kRed}, {kGreen, kGreen}, {kBlue, 0xFF808080u}};
    GpuTextureDesc desc;
    desc.width = 2;
    desc.height = 3;
    GpuTexture* texture = device_->CreateTexture(desc, image, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Read(texture, 2, 3), std::vector<uint32_t>(&image[0][0], &image[0][0] + 6));

    // Drawn onto a target of the same size with v = 0 at clip y = +1: the
    // target shows the image as it is in memory.
    GpuTexture* target = Target(2, 3);
    ASSERT_NE(target, nullptr);
    GpuSamplerDesc pointDesc;
    pointDesc.minFilter = pointDesc.magFilter = pointDesc.mipFilter = kGpuFilter_Point;
    GpuSamplerState* point = device_->CreateSamplerState(pointDesc);
    DrawTextured(target, 2, 3, point, texture);
    EXPECT_EQ(Read(target, 2, 3), std::vector<uint32_t>(&image[0][0], &image[0][0] + 6));

    device_->SetTexture(0, nullptr);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroySamplerState(point);
    device_->DestroyTexture(target);
    device_->DestroyTexture(texture);
}

TEST_F(GpuGl, DepthStencilKeepsTheEngineLayoutBothWays) {
    GpuTextureDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.format = kGpuFormat_Depth24Stencil8;
    desc.use = kGpuTex_DepthStencil | kGpuTex_Sampled;
    GpuTexture* depth = device_->CreateTexture(desc, nullptr, 0);
    ASSERT_NE(depth, nullptr);
    device_->ClearDepthStencil(depth, true, 1.0f, true, 0x5A);
    for (const uint32_t word : Read(depth, 2, 2)) EXPECT_EQ(word, 0x5AFFFFFFu);
    device_->ClearDepthStencil(depth, true, 0.0f, false, 0);
    for (const uint32_t word : Read(depth, 2, 2)) EXPECT_EQ(word, 0x5A000000u);
    const uint32_t words[4] = {0x00000000u, 0x01FFFFFFu, 0x80123456u, 0xFF800000u};
    ASSERT_EQ(device_->UploadTexture(depth, 0, 0, 0, 2, 2, words, 0), kGpu_Ok);
    EXPECT_EQ(Read(depth, 2, 2), std::vector<uint32_t>(words, words + 4));
    device_->DestroyTexture(depth);
}

TEST_F(GpuGl, ClearsIgnoreScissorAndWriteMasksAndLeaveThemSet) {
    GpuTexture* target = Target(4, 4);
    GpuTextureDesc depthDesc;
    depthDesc.width = depthDesc.height = 4;
    depthDesc.format = kGpuFormat_Depth24Stencil8;
    depthDesc.use = kGpuTex_DepthStencil;
    GpuTexture* depth = device_->CreateTexture(depthDesc, nullptr, 0);
    ASSERT_TRUE(target && depth);
    GpuBlendDesc noWrites;
    noWrites.writeMask = 0;
    GpuBlendState* blend = device_->CreateBlendState(noWrites);
    GpuDepthStencilDesc lockedDesc;
    lockedDesc.depthEnable = true;
    lockedDesc.depthWrite = false;
    lockedDesc.stencilEnable = true;
    lockedDesc.writeMask = 0;
    GpuDepthStencilState* locked = device_->CreateDepthStencilState(lockedDesc);
    device_->SetRenderTargets(&target, 1, depth);
    device_->SetBlendState(blend, nullptr, 0xFFFFFFFFu);
    device_->SetDepthStencilState(locked, 0);
    device_->SetScissor(1, 1, 1, 1);

    const float green[4] = {0, 1, 0, 1};
    device_->ClearColour(target, green);
    device_->ClearDepthStencil(depth, true, 0.5f, true, 7);
    for (const uint32_t pixel : Read(target, 4, 4)) EXPECT_EQ(pixel, kGreen);
    for (const uint32_t word : Read(depth, 4, 4)) EXPECT_EQ(word, 0x07800000u);

    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = -1, scissor[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(colourMask[0] | colourMask[1] | colourMask[2] | colourMask[3], GL_FALSE);
    EXPECT_EQ(depthMask, GL_FALSE);
    EXPECT_EQ(stencilMask & 0xFF, 0);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(scissor[2], 1);

    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    device_->SetDepthStencilState(nullptr, 0);
    device_->DestroyBlendState(blend);
    device_->DestroyDepthStencilState(locked);
    device_->DestroyTexture(target);
    device_->DestroyTexture(depth);
}

// A clear may wait until something needs it: whatever comes after must see
// the pixels as if it had happened at once, and a copy over the whole texture
// or a second clear makes it needless.
TEST_F(GpuGl, WaitingClearsShowToWhateverComesAfter) {
    GpuTexture* target = Target(4, 4);
    GpuTexture* other = Target(4, 4);
    GpuTextureDesc depthDesc;
    depthDesc.width = depthDesc.height = 4;
    depthDesc.format = kGpuFormat_Depth24Stencil8;
    depthDesc.use = kGpuTex_DepthStencil | kGpuTex_Sampled;
    GpuTexture* depth = device_->CreateTexture(depthDesc, nullptr, 0);
    GpuDepthStencilDesc testedDesc;
    testedDesc.depthEnable = true;
    GpuDepthStencilState* tested = device_->CreateDepthStencilState(testedDesc);
    GpuSamplerDesc pointDesc;
    pointDesc.minFilter = pointDesc.magFilter = pointDesc.mipFilter = kGpuFilter_Point;
    GpuSamplerState* point = device_->CreateSamplerState(pointDesc);
    ASSERT_TRUE(target && other && depth && tested && point);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1}, none[4] = {0, 0, 0, 0};
    const uint8_t greenBytes[4] = {0, 255, 0, 255};
    // A quad over the whole target at depth 0.5, under the scissor given.
    auto drawGreen = [&](int32_t scissorRows) {
        device_->SetRenderTargets(&target, 1, depth);
        std::vector<ColourVertex> v = TopHalf(greenBytes);
        for (ColourVertex& vertex : v) vertex.y = vertex.y > 0.5f ? 1.0f : -1.0f;
        DrawColoured(v, 4, 4);
        if (scissorRows < 4) {
            device_->ClearColour(target, red);
            device_->SetScissor(0, 0, 4, scissorRows);
            device_->Draw(kGpuTopology_Triangles, 6, 0);
        }
    };
    auto rows = [](uint32_t top, uint32_t bottom, int32_t split) {
        std::vector<uint32_t> p(16);
        for (int32_t i = 0; i < 16; ++i) p[size_t(i)] = i / 4 < split ? top : bottom;
        return p;
    };
    struct Case {
        const char* what;
        std::function<void()> steps;
        std::vector<uint32_t> expect;  // what the target holds after
    };
    const std::vector<Case> cases = {
        {"a draw under a scissor lands on the cleared target", [&] { drawGreen(2); }, rows(kGreen, kRed, 2)},
        {"a second clear replaces the first",
         [&] {
             device_->ClearColour(target, red);
             device_->ClearColour(target, blue);
         },
         rows(kBlue, kBlue, 4)},
        {"a copy from a cleared texture copies the clear",
         [&] {
             device_->ClearColour(other, green);
             EXPECT_EQ(device_->CopyTexture(other, target), kGpu_Ok);
         },
         rows(kGreen, kGreen, 4)},
        {"a copy over a waiting clear wins",
         [&] {
             device_->ClearColour(other, blue);
             EXPECT_EQ(Read(other, 4, 4)[0], kBlue);
             device_->ClearColour(target, red);
             EXPECT_EQ(device_->CopyTexture(other, target), kGpu_Ok);
         },
         rows(kBlue, kBlue, 4)},
        {"an upload of one pixel keeps the rest cleared",
         [&] {
             device_->ClearColour(target, red);
             ASSERT_EQ(device_->UploadTexture(target, 0, 0, 0, 1, 1, &kBlue, 0), kGpu_Ok);
         },
         [&] {
             std::vector<uint32_t> p = rows(kRed, kRed, 4);
             p[0] = kBlue;
             return p;
         }()},
        {"a draw sampling a cleared texture reads the clear",
         [&] {
             device_->ClearColour(other, blue);
             DrawTextured(target, 4, 4, point, other);
             device_->SetTexture(0, nullptr);
         },
         rows(kBlue, kBlue, 4)},
        {"a depth test meets the cleared depth (0: nothing passes)",
         [&] {
             device_->ClearDepthStencil(depth, true, 0.0f, true, 3);
             device_->SetDepthStencilState(tested, 0);
             drawGreen(4);
             device_->SetDepthStencilState(nullptr, 0);
         },
         rows(kBlack, kBlack, 4)},
        {"a depth test meets the cleared depth (1: everything passes)",
         [&] {
             device_->ClearDepthStencil(depth, true, 1.0f, false, 0);
             device_->SetDepthStencilState(tested, 0);
             drawGreen(4);
             device_->SetDepthStencilState(nullptr, 0);
         },
         rows(kGreen, kGreen, 4)},
    };
    for (const Case& c : cases) {
        device_->ClearColour(target, none);
        device_->ClearDepthStencil(depth, true, 1.0f, true, 0);
        c.steps();
        EXPECT_EQ(Read(target, 4, 4), c.expect) << c.what;
        device_->SetRenderTargets(nullptr, 0, nullptr);
    }
    // A draw that tests nothing leaves a waiting depth clear to be read later;
    // the stencil cleared before stays.
    device_->ClearDepthStencil(depth, true, 1.0f, true, 9);
    EXPECT_EQ(Read(depth, 4, 4)[0], 0x09FFFFFFu);
    device_->ClearDepthStencil(depth, true, 0.0f, false, 0);
    drawGreen(4);
    for (const uint32_t word : Read(depth, 4, 4)) EXPECT_EQ(word, 0x09000000u);
    // The back buffer's clear reaches the window when it is presented.
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->ClearColour(nullptr, green);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t window = 0;
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &window);
    EXPECT_EQ(window, kGreen);
    // A texture destroyed with a clear waiting takes it along.
    device_->ClearColour(other, red);
    device_->DestroyTexture(other);
    device_->DestroySamplerState(point);
    device_->DestroyDepthStencilState(tested);
    device_->DestroyTexture(depth);
    device_->DestroyTexture(target);
}

// A copy of an unchanged texture over an unchanged copy of it, a clear of a
// texture to the one colour it holds, and a present of an unchanged back
// buffer may be left out: any change to either side since must still come
// through.
TEST_F(GpuGl, RepeatedCopiesAndPresentsShowEveryChange) {
    GpuTexture* source = Target(4, 4);
    GpuTexture* copy = Target(4, 4);
    ASSERT_TRUE(source && copy);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    const uint8_t greenBytes[4] = {0, 255, 0, 255};
    auto drawGreenInto = [&](GpuTexture* t) {
        device_->SetRenderTargets(&t, 1, nullptr);
        DrawColoured(TopHalf(greenBytes), 4, 4);
        device_->SetRenderTargets(nullptr, 0, nullptr);
    };
    auto rows = [](uint32_t top, uint32_t bottom) {
        std::vector<uint32_t> p(16, bottom);
        std::fill(p.begin(), p.begin() + 8, top);
        return p;
    };
    struct Case {
        const char* what;
        std::function<void()> between;  // after the first copy, before the second
        std::vector<uint32_t> expect;   // the copy after the second
    };
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, rows(kRed, kRed)},
        {"the copy was drawn into", [&] { drawGreenInto(copy); }, rows(kRed, kRed)},
        {"the copy was cleared", [&] { device_->ClearColour(copy, blue); }, rows(kRed, kRed)},
        {"the source was drawn into", [&] { drawGreenInto(source); }, rows(kGreen, kRed)},
        {"the source was cleared", [&] { device_->ClearColour(source, blue); }, rows(kBlue, kBlue)},
        {"the source was drawn into, then cleared to its colour again",
         [&] {
             drawGreenInto(source);
             device_->ClearColour(source, red);
         },
         rows(kRed, kRed)},
        {"the copy was drawn into, then cleared to the source's colour",
         [&] {
             drawGreenInto(copy);
             device_->ClearColour(copy, red);
             EXPECT_EQ(Read(copy, 4, 4), rows(kRed, kRed));
             device_->ClearColour(source, blue);
         },
         rows(kBlue, kBlue)},
        {"the source was written",
         [&] { ASSERT_EQ(device_->UploadTexture(source, 0, 0, 0, 1, 1, &kBlue, 0), kGpu_Ok); },
         [&] {
             std::vector<uint32_t> p = rows(kRed, kRed);
             p[0] = kBlue;
             return p;
         }()},
    };
    for (const Case& c : cases) {
        device_->ClearColour(source, red);
        ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
        EXPECT_EQ(Read(copy, 4, 4), rows(kRed, kRed)) << c.what;
        c.between();
        ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
        EXPECT_EQ(Read(copy, 4, 4), c.expect) << c.what;
    }
    // A texture made where a freed one was is another texture.
    device_->DestroyTexture(source);
    GpuTexture* next = Target(4, 4);
    ASSERT_NE(next, nullptr);
    device_->ClearColour(next, blue);
    ASSERT_EQ(device_->CopyTexture(next, copy), kGpu_Ok);
    EXPECT_EQ(Read(copy, 4, 4), rows(kBlue, kBlue));

    // The window shows each presented picture, also one presented twice.
    auto window = [] {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint32_t pixels[16 * 8] = {};
        glReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return std::vector<uint32_t>{pixels[7 * 16], pixels[0]};  // its top row, its bottom row
    };
    device_->ClearColour(nullptr, red);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    EXPECT_EQ(window(), (std::vector<uint32_t>{kRed, kRed}));
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    EXPECT_EQ(window(), (std::vector<uint32_t>{kRed, kRed}));
    DrawColoured(TopHalf(greenBytes), 16, 8);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    EXPECT_EQ(window(), (std::vector<uint32_t>{kGreen, kRed}));
    ASSERT_EQ(device_->CopyTexture(copy, nullptr), kGpu_ErrorInvalidArg);  // not the back buffer's size
    device_->DestroyTexture(next);
    device_->DestroyTexture(copy);
}

struct FormatCase {
    int32_t format;
    bool target;                 // a colour target: also cleared
    float colour[4];             // exact in the format, so no rounding rule is tested
    std::vector<uint8_t> clear;  // one pixel of that colour
};

TEST_F(GpuGl, EveryUncompressedFormatUploadsReadsBackAndClears) {
    const FormatCase cases[] = {
        {kGpuFormat_RGBA8, true, {1, 0, 0.2f, 0.6f}, {255, 0, 51, 153}},
        {kGpuFormat_R8, true, {1, 0, 0.2f, 0.6f}, {255}},
        {kGpuFormat_RG8, true, {0.2f, 1, 0, 0}, {51, 255}},
        // Blue 3 in bits 0-3, green 0, red 15 in 8-11, alpha 9 in 12-15.
        {kGpuFormat_RGBA4, true, {1, 0, 0.2f, 0.6f}, {0x03, 0x9F}},
        {kGpuFormat_R16F, true, {-2, 0, 0, 0}, {0x00, 0xC0}},
        {kGpuFormat_R32F, true, {1, 0, 0, 0}, {0x00, 0x00, 0x80, 0x3F}},
        {kGpuFormat_RGBA16F, true, {1, 0, 0.25f, 0.75f}, {0x00, 0x3C, 0x00, 0x00, 0x00, 0x34, 0x00, 0x3A}},
        {kGpuFormat_RGBA32F,
         true,
         {1, 0, 0.2f, 0.6f},
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0xCD, 0xCC, 0x4C, 0x3E, 0x9A, 0x99, 0x19, 0x3F}},
        {kGpuFormat_Depth24Stencil8, false, {}, {}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        const int32_t bytes = GpuFormat_PixelBytes(c.format);
        GpuTextureDesc desc;
        desc.width = 3;  // odd widths catch a wrong row alignment
        desc.height = 2;
        desc.format = c.format;
        desc.use = c.target ? kGpuTex_RenderTarget | kGpuTex_Sampled : kGpuTex_DepthStencil;
        std::vector<uint8_t> pattern(size_t(6 * bytes));
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
        if (c.format == kGpuFormat_R16F || c.format == kGpuFormat_RGBA16F || c.format == kGpuFormat_R32F ||
            c.format == kGpuFormat_RGBA32F)
            for (size_t i = 0; i < pattern.size(); i += 2) pattern[i + 1] = 0x3C;  // finite, normal values
        GpuTexture* texture = device_->CreateTexture(desc, pattern.data(), 0);
        ASSERT_NE(texture, nullptr) << GpuResult_Text(device_->LastResult());
        std::vector<uint8_t> out(pattern.size(), 0xEE);
        ASSERT_EQ(device_->ReadTexture(texture, 0, 0, 3, 2, out.data(), 0), kGpu_Ok);
        EXPECT_EQ(out, pattern);
        if (c.target) {
            const float* colour = c.colour;
            device_->ClearColour(texture, colour);
            ASSERT_EQ(device_->ReadTexture(texture, 2, 1, 1, 1, out.data(), 0), kGpu_Ok);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bytes), c.clear);
            std::vector<uint8_t> packed(static_cast<size_t>(bytes));
            GpuFormat_PackColour(c.format, colour, packed.data());
            EXPECT_EQ(packed, c.clear) << "the recording device's clear differs";
        }
        device_->DestroyTexture(texture);
    }
}

struct CullCase {
    const char* what;
    bool frontClockwise;
    int32_t cull;
    bool clockwise;  // the triangle's winding as seen on the target
    bool drawn;
};

TEST_F(GpuGl, CullingFollowsFrontClockwiseOnTheTarget) {
    const CullCase cases[] = {
        {"clockwise front, back culled", true, kGpuCull_Back, true, true},
        {"counter-clockwise back, back culled", true, kGpuCull_Back, false, false},
        {"clockwise front, front culled", true, kGpuCull_Front, true, false},
        {"counter-clockwise front, back culled", false, kGpuCull_Back, false, true},
        {"clockwise back, back culled", false, kGpuCull_Back, true, false},
        {"no culling", true, kGpuCull_None, false, true},
    };
    GpuTexture* target = Target(4, 4);
    ASSERT_NE(target, nullptr);
    device_->SetRenderTargets(&target, 1, nullptr);
    for (const CullCase& c : cases) {
        GpuRasterizerDesc desc;
        desc.cull = c.cull;
        desc.frontClockwise = c.frontClockwise;
        GpuRasterizerState* state = device_->CreateRasterizerState(desc);
        device_->SetRasterizerState(state);
        const float black[4] = {0, 0, 0, 0};
        device_->ClearColour(target, black);
        // Top-left, top-right, bottom-left: clockwise with rows growing downwards.
        std::vector<ColourVertex> v = {{-1, 1, {255, 0, 0, 255}}, {1, 1, {255, 0, 0, 255}}, {-1, -1, {255, 0, 0, 255}}};
        if (!c.clockwise) std::swap(v[1], v[2]);
        DrawColoured(v, 4, 4);
        EXPECT_EQ(Read(target, 4, 4)[0], c.drawn ? kRed : kBlack) << c.what;
        device_->SetRasterizerState(nullptr);
        device_->DestroyRasterizerState(state);
    }
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(target);
}

TEST_F(GpuGl, FailingProgramsSayWhichStageAndWhy) {
    struct Case {
        const char* what;
        const char* vertex;
        const char* pixel;
        int32_t result;
    };
    const char* const brokenPixel = "#version 330 core\nout vec4 o; void main() { o = undefined_thing; }\n";
    // Declared, called, never defined: each stage compiles, the program does not link.
    const char* const unmatchedPixel = "#version 330 core\nvec4 Shade(); out vec4 o; void main() { o = Shade(); }\n";
    const Case cases[] = {
        {"vertex does not compile", "#version 330 core\nvoid main() { gl_Position = nope; }\n", kColourPixel,
         kGpu_ErrorCompile},
        {"pixel does not compile", kColourVertex, brokenPixel, kGpu_ErrorCompile},
        {"stages do not link", kColourVertex, unmatchedPixel, kGpu_ErrorLink},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(device_->CreateProgram(c.vertex, c.pixel, nullptr, 0, &log), nullptr) << c.what;
        EXPECT_EQ(device_->LastResult(), c.result) << c.what;
        EXPECT_GT(log.size(), 8u) << c.what;
    }
    EXPECT_FALSE(device_->BindProgramSampler(colourProgram_, "tex0", 0));
    EXPECT_FALSE(device_->BindProgramBlock(colourProgram_, "Matrices", 0, 0));
}

TEST_F(GpuGl, MultisampledTargetResolvesIntoAPlainTexture) {
    GpuTextureDesc desc;
    desc.width = desc.height = 4;
    desc.samples = 4;
    desc.use = kGpuTex_RenderTarget;
    GpuTexture* ms = device_->CreateTexture(desc, nullptr, 0);
    GpuTexture* plain = Target(4, 4);
    ASSERT_TRUE(ms && plain);
    device_->SetRenderTargets(&ms, 1, nullptr);
    const float black[4] = {0, 0, 0, 1};
    device_->ClearColour(ms, black);
    const uint8_t green[4] = {0, 255, 0, 255};
    DrawColoured(TopHalf(green), 4, 4);
    ASSERT_EQ(device_->ResolveTexture(ms, plain), kGpu_Ok);
    const auto pixels = Read(plain, 4, 4);
    EXPECT_EQ(pixels[0], kGreen);
    EXPECT_EQ(pixels[15], 0xFF000000u);
    uint32_t pixel = 0;
    EXPECT_EQ(device_->ReadTexture(ms, 0, 0, 1, 1, &pixel, 0), kGpu_ErrorInvalidArg);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(ms);
    device_->DestroyTexture(plain);
}

struct StateCase {
    const char* what;
    GLenum query;
    GLint expected;
};

// Two different objects of each kind bound in turn: the GL state must follow
// each bind, whatever the shadow skipped.
TEST_F(GpuGl, StateObjectsMapOntoGLAndSurviveSwitching) {
    GpuBlendDesc additive;
    additive.enable = true;
    additive.src = kGpuBlend_SrcAlphaSat;
    additive.dest = kGpuBlend_InvFactor;
    additive.srcAlpha = kGpuBlend_DestColour;
    additive.destAlpha = kGpuBlend_InvDestAlpha;
    additive.op = kGpuBlendOp_RevSubtract;
    additive.opAlpha = kGpuBlendOp_Max;
    additive.writeMask = 0b0101;
    GpuDepthStencilDesc stencil;
    stencil.depthEnable = true;
    stencil.depthWrite = false;
    stencil.depthFunc = kGpuCompare_GreaterEqual;
    stencil.stencilEnable = true;
    stencil.readMask = 0x0F;
    stencil.writeMask = 0xF0;
    stencil.failOp = kGpuStencil_Incr;
    stencil.depthFailOp = kGpuStencil_Decr;
    stencil.passOp = kGpuStencil_IncrSat;
    stencil.func = kGpuCompare_NotEqual;
    GpuRasterizerDesc wire;
    wire.wireframe = true;
    wire.cull = kGpuCull_Front;
    wire.scissor = false;
    wire.depthClip = false;
    GpuBlendState* blend[2] = {device_->CreateBlendState(additive), device_->CreateBlendState(GpuBlendDesc{})};
    GpuDepthStencilState* depth[2] = {device_->CreateDepthStencilState(stencil),
                                      device_->CreateDepthStencilState(GpuDepthStencilDesc{})};
    GpuRasterizerState* raster[2] = {device_->CreateRasterizerState(wire),
                                     device_->CreateRasterizerState(GpuRasterizerDesc{})};
    const StateCase custom[] = {
        {"blend on", GL_BLEND, 1},
        {"src colour", GL_BLEND_SRC_RGB, GL_SRC_ALPHA_SATURATE},
        {"dest colour", GL_BLEND_DST_RGB, GL_ONE_MINUS_CONSTANT_COLOR},
        {"src alpha", GL_BLEND_SRC_ALPHA, GL_DST_COLOR},
        {"dest alpha", GL_BLEND_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
        {"colour op", GL_BLEND_EQUATION_RGB, GL_FUNC_REVERSE_SUBTRACT},
        {"alpha op", GL_BLEND_EQUATION_ALPHA, GL_MAX},
        {"depth test", GL_DEPTH_TEST, 1},
        {"depth writes", GL_DEPTH_WRITEMASK, 0},
        {"depth func", GL_DEPTH_FUNC, GL_GEQUAL},
        {"stencil test", GL_STENCIL_TEST, 1},
        {"stencil func", GL_STENCIL_FUNC, GL_NOTEQUAL},
        {"stencil ref", GL_STENCIL_REF, 3},
        {"stencil read mask", GL_STENCIL_VALUE_MASK, 0x0F},
        {"stencil write mask", GL_STENCIL_WRITEMASK, 0xF0},
        {"stencil fail", GL_STENCIL_FAIL, GL_INCR_WRAP},
        {"stencil depth fail", GL_STENCIL_PASS_DEPTH_FAIL, GL_DECR_WRAP},
        {"stencil pass", GL_STENCIL_PASS_DEPTH_PASS, GL_INCR},
        {"culling", GL_CULL_FACE, 1},
        {"culled face", GL_CULL_FACE_MODE, GL_FRONT},
        {"wireframe", GL_POLYGON_MODE, GL_LINE},
        {"scissor", GL_SCISSOR_TEST, 0},
        {"depth clamp", GL_DEPTH_CLAMP, 1},
        {"blend factor", GL_BLEND_COLOR, 1},  // checked below by value
    };
    const StateCase defaults[] = {
        {"blend off", GL_BLEND, 0},
        {"src colour", GL_BLEND_SRC_RGB, GL_ONE},
        {"dest colour", GL_BLEND_DST_RGB, GL_ZERO},
        {"colour op", GL_BLEND_EQUATION_RGB, GL_FUNC_ADD},
        {"depth test", GL_DEPTH_TEST, 0},
        {"depth writes", GL_DEPTH_WRITEMASK, 1},
        {"depth func", GL_DEPTH_FUNC, GL_LESS},
        {"stencil test", GL_STENCIL_TEST, 0},
        {"stencil write mask", GL_STENCIL_WRITEMASK, 0xFF},
        {"stencil fail", GL_STENCIL_FAIL, GL_KEEP},
        {"culling", GL_CULL_FACE, 0},
        {"fill", GL_POLYGON_MODE, GL_FILL},
        {"scissor", GL_SCISSOR_TEST, 1},
        {"depth clamp", GL_DEPTH_CLAMP, 0},
    };
    // GL reads the stencil reference back clamped to the target's stencil bits: give it some.
    GpuTexture* colour = Target(4, 4);
    GpuTextureDesc depthDesc;
    depthDesc.width = depthDesc.height = 4;
    depthDesc.format = kGpuFormat_Depth24Stencil8;
    depthDesc.use = kGpuTex_DepthStencil;
    GpuTexture* depthStencil = device_->CreateTexture(depthDesc, nullptr, 0);
    ASSERT_TRUE(colour && depthStencil);
    device_->SetRenderTargets(&colour, 1, depthStencil);
    const float factor[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    for (int round = 0; round < 2; ++round) {
        for (int which : {0, 1}) {
            device_->SetBlendState(blend[which], which == 0 ? factor : nullptr, 0xFFFFFFFFu);
            device_->SetDepthStencilState(depth[which], which == 0 ? 3 : 0);
            device_->SetRasterizerState(raster[which]);
            for (const StateCase& c :
                 which == 0 ? std::span<const StateCase>(custom) : std::span<const StateCase>(defaults)) {
                GLint value[4] = {};
                glGetIntegerv(c.query, value);
                if (c.query == GL_BLEND_COLOR) {
                    GLfloat colour[4] = {};
                    glGetFloatv(GL_BLEND_COLOR, colour);
                    EXPECT_EQ(colour[1], 0.25f) << "blend factor, round " << round;
                    continue;
                }
                if (c.query == GL_BLEND || c.query == GL_DEPTH_TEST || c.query == GL_STENCIL_TEST ||
                    c.query == GL_CULL_FACE || c.query == GL_SCISSOR_TEST || c.query == GL_DEPTH_CLAMP)
                    value[0] = glIsEnabled(c.query);
                EXPECT_EQ(value[0] & (c.query == GL_STENCIL_VALUE_MASK || c.query == GL_STENCIL_WRITEMASK ? 0xFF : ~0),
                          c.expected)
                    << c.what << (which == 0 ? " (custom)" : " (defaults)") << ", round " << round;
            }
            if (which == 0) {
                GLboolean mask[4] = {};
                glGetBooleanv(GL_COLOR_WRITEMASK, mask);
                EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);
            }
        }
    }
    device_->SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    device_->SetDepthStencilState(nullptr, 0);
    device_->SetRasterizerState(nullptr);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(colour);
    device_->DestroyTexture(depthStencil);
    for (int i = 0; i < 2; ++i) {
        device_->DestroyBlendState(blend[i]);
        device_->DestroyDepthStencilState(depth[i]);
        device_->DestroyRasterizerState(raster[i]);
    }
}

TEST_F(GpuGl, SamplersMapFiltersAddressesAndLevels) {
    struct Case {
        const char* what;
        GpuSamplerDesc desc;
        GLint min, mag, wrapS, wrapT;
    };
    auto desc = [](int32_t mag, int32_t min, int32_t mip, int32_t u, int32_t v) {
        GpuSamplerDesc d;
        d.magFilter = mag;
        d.minFilter = min;
        d.mipFilter = mip;
        d.addressU = u;
        d.addressV = v;
        d.minLod = 1.0f;
        d.maxLod = 4.0f;
        d.lodBias = -0.5f;
        return d;
    };
    const Case cases[] = {
        {"point", desc(kGpuFilter_Point, kGpuFilter_Point, kGpuFilter_Point, kGpuAddress_Wrap, kGpuAddress_Clamp),
         GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"linear, point mips",
         desc(kGpuFilter_Linear, kGpuFilter_Linear, kGpuFilter_Point, kGpuAddress_Clamp, kGpuAddress_Wrap),
         GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"point, linear mips",
         desc(kGpuFilter_Point, kGpuFilter_Point, kGpuFilter_Linear, kGpuAddress_Wrap, kGpuAddress_Wrap),
         GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, GL_REPEAT},
    };
    for (const Case& c : cases) {
        GpuSamplerState* sampler = device_->CreateSamplerState(c.desc);
        ASSERT_NE(sampler, nullptr) << c.what;
        device_->SetSamplers(3, 1, &sampler);
        GLint bound = 0;
        glActiveTexture(GL_TEXTURE3);
        glGetIntegerv(GL_SAMPLER_BINDING, &bound);
        GLint min = 0, mag = 0, wrapS = 0, wrapT = 0;
        GLfloat minLod = 0, maxLod = 0, bias = 0;
        glGetSamplerParameteriv(GLuint(bound), GL_TEXTURE_MIN_FILTER, &min);
        glGetSamplerParameteriv(GLuint(bound), GL_TEXTURE_MAG_FILTER, &mag);
        glGetSamplerParameteriv(GLuint(bound), GL_TEXTURE_WRAP_S, &wrapS);
        glGetSamplerParameteriv(GLuint(bound), GL_TEXTURE_WRAP_T, &wrapT);
        glGetSamplerParameterfv(GLuint(bound), GL_TEXTURE_MIN_LOD, &minLod);
        glGetSamplerParameterfv(GLuint(bound), GL_TEXTURE_MAX_LOD, &maxLod);
        glGetSamplerParameterfv(GLuint(bound), GL_TEXTURE_LOD_BIAS, &bias);
        EXPECT_EQ(min, c.min) << c.what;
        EXPECT_EQ(mag, c.mag) << c.what;
        EXPECT_EQ(wrapS, c.wrapS) << c.what;
        EXPECT_EQ(wrapT, c.wrapT) << c.what;
        EXPECT_EQ(minLod, 1.0f);
        EXPECT_EQ(maxLod, 4.0f);
        EXPECT_EQ(bias, -0.5f);
        device_->SetSamplers(3, 1, nullptr);
        device_->DestroySamplerState(sampler);
    }
    // The device's own texture edits must not have moved the unit the test looked at.
    glActiveTexture(GL_TEXTURE0);
}

// A row-major matrix with its translation in the last row, uploaded as it is
// and applied as M * v, moves the top-half quad into the bottom half; a second
// draw appended with no-overwrite lands beside the first.
TEST_F(GpuGl, UniformBlocksCarryRowMajorMatricesAndRingWritesAppend) {
    const char* const vertex = R"(#version 330 core
layout(std140) uniform Transform { mat4 world; };
in vec2 in_Position;
in vec4 in_Colour;
out vec4 v_Colour;
void main() { gl_Position = world * vec4(in_Position, 0.5, 1.0); v_Colour = in_Colour; }
)";
    const char* names[] = {"in_Position", "in_Colour"};
    GpuProgram* program = device_->CreateProgram(vertex, kColourPixel, names, 2, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(device_->BindProgramBlock(program, "Transform", kGpuStage_Vertex, 2));
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    GpuBuffer* uniforms = device_->CreateBuffer(GpuBuffer::kUniform, sizeof world, true, world);
    ASSERT_NE(uniforms, nullptr);
    device_->SetUniformBuffer(kGpuStage_Vertex, 2, uniforms);
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 2, &bound);
    EXPECT_NE(bound, 0);

    GpuTexture* target = Target(4, 4);
    ASSERT_NE(target, nullptr);
    device_->SetRenderTargets(&target, 1, nullptr);
    const float black[4] = {0, 0, 0, 0};
    device_->ClearColour(target, black);
    device_->SetViewport(0, 0, 4, 4, 0, 1);
    device_->SetScissor(0, 0, 4, 4);
    device_->SetProgram(program);
    device_->SetInputLayout(colourLayout_);
    const uint8_t green[4] = {0, 255, 0, 255};
    auto quad = TopHalf(green);
    const int32_t bytes = int32_t(quad.size() * sizeof(ColourVertex));
    device_->UpdateBuffer(vertices_, 0, quad.data(), bytes, kGpuWrite_Discard);
    device_->SetVertexBuffer(vertices_, sizeof(ColourVertex), 0);
    device_->Draw(kGpuTopology_Triangles, 6, 0);
    // The left half of the same quad, appended after the first six vertices.
    for (auto& v : quad) v.x = v.x > 0 ? 0.0f : v.x;
    for (auto& v : quad) v.rgba[2] = 255;
    device_->UpdateBuffer(vertices_, bytes, quad.data(), bytes, kGpuWrite_NoOverwrite);
    device_->SetVertexBuffer(vertices_, sizeof(ColourVertex), bytes);
    device_->Draw(kGpuTopology_Triangles, 6, 0);
    const auto pixels = Read(target, 4, 4);
    EXPECT_EQ(pixels[0], kBlack);
    EXPECT_EQ(pixels[2 * 4 + 0], 0xFFFFFF00u);  // green and blue: the second draw
    EXPECT_EQ(pixels[2 * 4 + 3], kGreen);       // the first draw only
    EXPECT_EQ(pixels[3 * 4 + 3], kGreen);

    device_->SetUniformBuffer(kGpuStage_Vertex, 2, nullptr);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyTexture(target);
    device_->DestroyBuffer(uniforms);
    device_->DestroyProgram(program);
}

// Vertices written in place: a range opened past what an earlier draw reads
// (which still draws as it was), only the written part of a larger range
// kept, and ranges that cannot be opened refused with nothing left open.
TEST_F(GpuGl, MappedRangesDrawWhatWasWrittenInPlace) {
    GpuTexture* target = BlackTarget(4, 4);
    ASSERT_NE(target, nullptr);
    const uint8_t green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
    DrawColoured(TopHalf(green), 4, 4);
    const int32_t bytes = int32_t(6 * sizeof(ColourVertex));

    // The bottom half in blue, written into a range larger than it.
    void* at = device_->MapBuffer(vertices_, bytes, bytes * 3, kGpuWrite_NoOverwrite);
    ASSERT_NE(at, nullptr);
    std::vector<ColourVertex> bottom = TopHalf(blue);
    for (auto& v : bottom) v.y -= 1.0f;
    std::memcpy(at, bottom.data(), size_t(bytes));
    EXPECT_EQ(device_->MapBuffer(vertices_, 0, bytes, kGpuWrite_NoOverwrite), nullptr);  // one range at a time
    EXPECT_EQ(device_->UnmapBuffer(vertices_, bytes), kGpu_Ok);
    EXPECT_EQ(device_->UnmapBuffer(vertices_, bytes), kGpu_ErrorInvalidArg);  // nothing open
    device_->SetVertexBuffer(vertices_, sizeof(ColourVertex), bytes);
    device_->Draw(kGpuTopology_Triangles, 6, 0);
    // The top half again from the first six vertices: the mapping left them.
    device_->SetVertexBuffer(vertices_, sizeof(ColourVertex), 0);
    device_->Draw(kGpuTopology_Triangles, 6, 0);
    const auto pixels = Read(target, 4, 4);
    EXPECT_EQ(pixels[0], kGreen);
    EXPECT_EQ(pixels[3 * 4 + 3], kBlue);

    GpuBuffer* fixed = device_->CreateBuffer(GpuBuffer::kVertex, 256, false, nullptr);
    ASSERT_NE(fixed, nullptr);
    struct Refused {
        const char* why;
        GpuBuffer* buffer;
        int32_t offset, size;
        GpuWrite mode;
    } const refused[] = {
        {"a static buffer", fixed, 0, 64, kGpuWrite_Discard},
        {"past the end", vertices_, 4000, 200, kGpuWrite_NoOverwrite},
        {"a negative offset", vertices_, -16, 64, kGpuWrite_NoOverwrite},
        {"nothing", vertices_, 0, 0, kGpuWrite_Discard},
        {"a plain update", vertices_, 0, 64, kGpuWrite_Update},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(device_->MapBuffer(r.buffer, r.offset, r.size, r.mode), nullptr);
        EXPECT_EQ(device_->UnmapBuffer(r.buffer, 0), kGpu_ErrorInvalidArg);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->DestroyBuffer(fixed);
    device_->DestroyTexture(target);
}

TEST_F(GpuGl, CompressedTexturesUploadAndReadBackTheirBlocks) {
    const GpuDeviceInfo& info = device_->Info();
    for (const int32_t format : {kGpuFormat_BC1, kGpuFormat_BC2, kGpuFormat_BC3, kGpuFormat_BC7}) {
        SCOPED_TRACE(format);
        GpuTextureDesc desc;
        desc.width = 8;
        desc.height = 6;  // a ragged last row of blocks
        desc.format = format;
        const bool supported = format == kGpuFormat_BC7 ? info.compressedBC7 : info.compressedBC;
        // Solid blocks: colour endpoints equal, so any decoder keeps them as given.
        std::vector<uint8_t> blocks(size_t(GpuFormat_LevelBytes(format, 8, 6)));
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i % GpuFormat_BlockBytes(format) < 4 ? 0x40 : 0);
        if (format == kGpuFormat_BC7)
            for (size_t i = 0; i < blocks.size(); i += 16) blocks[i] = 0x40;  // mode 6
        GpuTexture* texture = device_->CreateTexture(desc, blocks.data(), 0);
        if (!supported) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_EQ(device_->LastResult(), kGpu_ErrorUnsupported);
            continue;
        }
        ASSERT_NE(texture, nullptr) << GpuResult_Text(device_->LastResult());
        std::vector<uint8_t> out(blocks.size());
        ASSERT_EQ(device_->ReadTexture(texture, 0, 0, 8, 6, out.data(), 0), kGpu_Ok);
        EXPECT_EQ(out, blocks);
        // The right column of blocks alone.
        std::vector<uint8_t> column(size_t(GpuFormat_BlockBytes(format) * 2));
        ASSERT_EQ(device_->ReadTexture(texture, 4, 0, 4, 6, column.data(), 0), kGpu_Ok);
        EXPECT_EQ(0, std::memcmp(column.data(), blocks.data() + GpuFormat_BlockBytes(format), column.size() / 2));
        device_->DestroyTexture(texture);
    }
}

// A whole copy is made late or not at all: whatever happens to either side
// after it, each must show what it would have shown had the copy been made at
// once, also while the source is bound as the target or sampled, and the
// window must show a back buffer copied from a texture.
TEST_F(GpuGl, CopiesShowTheirSourceAsItWasWhenCopied) {
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    const uint8_t greenBytes[4] = {0, 255, 0, 255};
    auto rows = [](uint32_t top, uint32_t bottom, int32_t w, int32_t h) {
        std::vector<uint32_t> p(size_t(w * h), bottom);
        std::fill(p.begin(), p.begin() + w * h / 2, top);
        return p;
    };
    GpuSamplerDesc pointDesc;
    pointDesc.minFilter = pointDesc.magFilter = pointDesc.mipFilter = kGpuFilter_Point;
    GpuSamplerState* point = device_->CreateSamplerState(pointDesc);
    // Draws the texture on stage 0 over the whole of `into`.
    auto drawSampled = [&](GpuTexture* into) { DrawTextured(into, 4, 4, point); };
    GpuTexture* source = Target(4, 4);
    GpuTexture* copy = Target(4, 4);
    GpuTexture* other = Target(4, 4);
    GpuTexture* third = Target(4, 4);
    ASSERT_TRUE(source && copy && other && third);
    struct Case {
        const char* what;
        std::function<void()> after;  // after copying red `source` onto `copy`
        std::vector<uint32_t> source, copy;
    };
    const std::vector<Case> cases = {
        {"the source drawn into",
         [&] {
             device_->SetRenderTargets(&source, 1, nullptr);
             DrawColoured(TopHalf(greenBytes), 4, 4);
         },
         rows(kGreen, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the source cleared while bound, then drawn into",
         [&] {
             device_->SetRenderTargets(&source, 1, nullptr);
             device_->ClearColour(source, blue);
             DrawColoured(TopHalf(greenBytes), 4, 4);
         },
         rows(kGreen, kBlue, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the source written in part",
         [&] { ASSERT_EQ(device_->UploadTexture(source, 0, 0, 0, 4, 2, rows(kBlue, kBlue, 4, 2).data(), 0), kGpu_Ok); },
         rows(kBlue, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        {"another texture copied over the source",
         [&] {
             device_->ClearColour(other, blue);
             ASSERT_EQ(device_->CopyTexture(other, source), kGpu_Ok);
         },
         rows(kBlue, kBlue, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the copy drawn into",
         [&] {
             device_->SetRenderTargets(&copy, 1, nullptr);
             DrawColoured(TopHalf(greenBytes), 4, 4);
         },
         rows(kRed, kRed, 4, 4), rows(kGreen, kRed, 4, 4)},
        {"the copy sampled, then the source cleared",
         [&] {
             device_->SetTexture(0, copy);
             drawSampled(third);
             EXPECT_EQ(Read(third, 4, 4), rows(kRed, kRed, 4, 4));
             device_->ClearColour(source, blue);
         },
         rows(kBlue, kBlue, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the source sampled after it was cleared",
         [&] {
             device_->SetTexture(0, source);
             device_->ClearColour(source, blue);
             drawSampled(third);
             EXPECT_EQ(Read(third, 4, 4), rows(kBlue, kBlue, 4, 4));
             device_->SetTexture(0, copy);
             drawSampled(third);
             EXPECT_EQ(Read(third, 4, 4), rows(kRed, kRed, 4, 4));
         },
         rows(kBlue, kBlue, 4, 4), rows(kRed, kRed, 4, 4)},
        {"a copy of the copy, then the source and the copy cleared",
         [&] {
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             device_->ClearColour(source, blue);
             device_->ClearColour(copy, blue);
             EXPECT_EQ(Read(other, 4, 4), rows(kRed, kRed, 4, 4));
         },
         rows(kBlue, kBlue, 4, 4), rows(kBlue, kBlue, 4, 4)},
        {"the copy cleared, then the unchanged source copied onto it again",
         [&] {
             device_->ClearColour(copy, blue);
             ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
         },
         rows(kRed, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        // As a frame does with the screen: cleared, then the application
        // surface copied over it whole; what was copied from it follows.
        {"a copy of the copy; the copy cleared, the unchanged source copied onto it and it onto the other",
         [&] {
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             device_->ClearColour(copy, blue);
             ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             EXPECT_EQ(Read(other, 4, 4), rows(kRed, kRed, 4, 4));
         },
         rows(kRed, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        {"a copy of the copy; the copy cleared, the source drawn into, copied onto the copy and it onto the other",
         [&] {
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             device_->ClearColour(copy, blue);
             device_->SetRenderTargets(&source, 1, nullptr);
             DrawColoured(TopHalf(greenBytes), 4, 4);
             device_->SetRenderTargets(nullptr, 0, nullptr);
             ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             EXPECT_EQ(Read(other, 4, 4), rows(kGreen, kRed, 4, 4));
         },
         rows(kGreen, kRed, 4, 4), rows(kGreen, kRed, 4, 4)},
        {"a copy of the copy; the copy cleared and drawn into, the source copied onto it and it onto the other",
         [&] {
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             device_->ClearColour(copy, blue);
             device_->SetRenderTargets(&copy, 1, nullptr);
             DrawColoured(TopHalf(greenBytes), 4, 4);
             device_->SetRenderTargets(nullptr, 0, nullptr);
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             EXPECT_EQ(Read(other, 4, 4), rows(kGreen, kBlue, 4, 4));
             device_->ClearColour(copy, blue);
             ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
             ASSERT_EQ(device_->CopyTexture(copy, other), kGpu_Ok);
             EXPECT_EQ(Read(other, 4, 4), rows(kRed, kRed, 4, 4));
         },
         rows(kRed, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the source cleared, then cleared back to its colour",
         [&] {
             device_->ClearColour(source, blue);
             device_->ClearColour(source, red);
         },
         rows(kRed, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
        {"the copy copied back onto the source",
         [&] { ASSERT_EQ(device_->CopyTexture(copy, source), kGpu_Ok); },
         rows(kRed, kRed, 4, 4), rows(kRed, kRed, 4, 4)},
    };
    for (const Case& c : cases) {
        device_->SetRenderTargets(nullptr, 0, nullptr);
        device_->SetTexture(0, nullptr);
        device_->ClearColour(source, red);
        device_->ClearColour(copy, blue);
        ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
        c.after();
        EXPECT_EQ(Read(source, 4, 4), c.source) << c.what;
        EXPECT_EQ(Read(copy, 4, 4), c.copy) << c.what;
    }
    // A source destroyed leaves the copy its picture.
    device_->SetRenderTargets(nullptr, 0, nullptr);
    device_->SetTexture(0, nullptr);
    device_->ClearColour(source, red);
    ASSERT_EQ(device_->CopyTexture(source, copy), kGpu_Ok);
    device_->DestroyTexture(source);
    EXPECT_EQ(Read(copy, 4, 4), rows(kRed, kRed, 4, 4));

    // The back buffer copied from a texture: the window shows it, and it
    // keeps it when the texture changes after the present.
    GpuTexture* frame = Target(16, 8);
    ASSERT_NE(frame, nullptr);
    device_->ClearColour(frame, red);
    device_->SetRenderTargets(&frame, 1, nullptr);
    DrawColoured(TopHalf(greenBytes), 16, 8);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    ASSERT_EQ(device_->CopyTexture(frame, nullptr), kGpu_Ok);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t window[16 * 8] = {};
    glReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, window);
    EXPECT_EQ(window[7 * 16], kGreen);  // its top row
    EXPECT_EQ(window[0], kRed);
    device_->ClearColour(frame, blue);
    EXPECT_EQ(Read(nullptr, 16, 8), rows(kGreen, kRed, 16, 8));
    device_->SetRenderTargets(&frame, 1, nullptr);
    DrawColoured(TopHalf(greenBytes), 16, 8);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    ASSERT_EQ(device_->CopyTexture(frame, nullptr), kGpu_Ok);
    // Drawn into, the back buffer holds the copy beneath.
    const uint8_t redBytes[4] = {255, 0, 0, 255};
    DrawColoured(TopHalf(redBytes), 16, 8);
    EXPECT_EQ(Read(nullptr, 16, 8), rows(kRed, kBlue, 16, 8));
    device_->DestroyTexture(frame);
    device_->DestroyTexture(third);
    device_->DestroyTexture(other);
    device_->DestroyTexture(copy);
    device_->DestroySamplerState(point);
}

// A texture whose picture the window holds: drawn there the right way up,
// shown without a copy, and read, sampled, copied and drawn with depth as if
// it held the picture itself.
TEST_F(GpuGl, ATextureDrawnInTheWindowReadsAsItsOwnPicture) {
    GpuTexture* a = Target(16, 8);
    GpuTexture* other = Target(16, 8);
    ASSERT_TRUE(a && other);
    GpuTexture* small = Target(8, 8);
    EXPECT_FALSE(device_->DrawToWindow(small)) << "not the window's size";
    device_->DestroyTexture(small);
    const float blue[4] = {0, 0, 1, 1};
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    auto frame = [&](const uint8_t (&top)[4]) {
        ASSERT_TRUE(device_->DrawToWindow(a));
        device_->SetRenderTargets(&a, 1, nullptr);
        device_->ClearColour(a, blue);
        DrawColoured(TopHalf(top), 16, 8);
        // A scissored draw: rows 6 and 7, columns 0 to 3 only.
        device_->SetViewport(0, 0, 16, 8, 0, 1);
        device_->SetScissor(0, 6, 4, 2);
        std::vector<ColourVertex> all = {{-1, 1, {}}, {1, 1, {}}, {-1, -1, {}}, {1, 1, {}}, {1, -1, {}}, {-1, -1, {}}};
        for (auto& v : all) std::memcpy(v.rgba, green, 4);
        device_->UpdateBuffer(vertices_, 0, all.data(), int32_t(all.size() * sizeof(ColourVertex)), kGpuWrite_Discard);
        device_->Draw(kGpuTopology_Triangles, 6, 0);
        device_->SetScissor(0, 0, 16, 8);
        device_->SetRenderTargets(nullptr, 0, nullptr);
        ASSERT_EQ(device_->CopyTexture(a, nullptr), kGpu_Ok);
        ASSERT_EQ(device_->Present(0), kGpu_Ok);
    };
    auto expectPicture = [&](const std::vector<uint32_t>& p, uint32_t top, const char* what) {
        EXPECT_EQ(p[0], top) << what;
        EXPECT_EQ(p[3 * 16 + 15], top) << what;
        EXPECT_EQ(p[4 * 16 + 8], kBlue) << what;
        EXPECT_EQ(p[6 * 16 + 3], kGreen) << what;
        EXPECT_EQ(p[6 * 16 + 4], kBlue) << what;
        EXPECT_EQ(p[7 * 16], kGreen) << what;
    };
    frame(red);
    // The window holds it with its bottom row first, as a shown picture is.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<uint32_t> window(16 * 8, 0);
    glReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    EXPECT_EQ(window[0], kGreen);
    EXPECT_EQ(window[7 * 16], kRed);
    EXPECT_EQ(window[1 * 16 + 4], kBlue);
    expectPicture(Read(nullptr, 16, 8), kRed, "the back buffer");
    // Sampled into another texture while the window holds it.
    frame(red);
    GpuSamplerState* point = nullptr;
    {
        GpuSamplerDesc desc;
        desc.magFilter = desc.minFilter = desc.mipFilter = kGpuFilter_Point;
        point = device_->CreateSamplerState(desc);
    }
    DrawTextured(other, 16, 8, point, a);
    device_->SetTexture(0, nullptr);
    expectPicture(Read(other, 16, 8), kRed, "sampled");
    // A copy made from it, and it read itself; then drawn again in the window.
    frame(red);
    GpuTexture* copy = Target(16, 8);
    ASSERT_EQ(device_->CopyTexture(a, copy), kGpu_Ok);
    expectPicture(Read(copy, 16, 8), kRed, "copied");
    expectPicture(Read(a, 16, 8), kRed, "read");
    frame(green);
    expectPicture(Read(nullptr, 16, 8), kGreen, "drawn in the window again");
    // Past the present the copy is kept: drawn over without being asked
    // again, the texture leaves the back buffer the picture shown.
    frame(green);
    device_->SetRenderTargets(&a, 1, nullptr);
    device_->ClearColour(a, blue);
    DrawColoured(TopHalf(red), 16, 8);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    expectPicture(Read(nullptr, 16, 8), kGreen, "the copy shown before");
    EXPECT_EQ(Read(a, 16, 8)[0], kRed);
    // Facing is worked out as on the texture: clockwise on it is clockwise.
    for (const bool clockwise : {true, false}) {
        ASSERT_TRUE(device_->DrawToWindow(a));
        device_->SetRenderTargets(&a, 1, nullptr);
        const float black[4] = {0, 0, 0, 0};
        device_->ClearColour(a, black);
        GpuRasterizerDesc desc;
        desc.cull = kGpuCull_Back;
        GpuRasterizerState* culling = device_->CreateRasterizerState(desc);
        device_->SetRasterizerState(culling);
        std::vector<ColourVertex> v = {{-1, 1, {255, 0, 0, 255}}, {1, 1, {255, 0, 0, 255}}, {-1, -1, {255, 0, 0, 255}}};
        if (!clockwise) std::swap(v[1], v[2]);
        DrawColoured(v, 16, 8);
        device_->SetRasterizerState(nullptr);
        device_->DestroyRasterizerState(culling);
        EXPECT_EQ(Read(a, 16, 8)[0], clockwise ? kRed : kBlack) << (clockwise ? "clockwise" : "counter-clockwise");
    }
    // A draw testing depth goes to the texture's own storage, over its picture.
    ASSERT_TRUE(device_->DrawToWindow(a));
    GpuTextureDesc depthDesc;
    depthDesc.width = 16;
    depthDesc.height = 8;
    depthDesc.format = kGpuFormat_Depth24Stencil8;
    depthDesc.use = kGpuTex_DepthStencil;
    GpuTexture* depth = device_->CreateTexture(depthDesc, nullptr, 0);
    ASSERT_NE(depth, nullptr);
    device_->SetRenderTargets(&a, 1, depth);
    device_->ClearDepthStencil(depth, true, 1.0f, true, 0);
    GpuDepthStencilDesc test;
    test.depthEnable = true;
    GpuDepthStencilState* state = device_->CreateDepthStencilState(test);
    device_->SetDepthStencilState(state, 0);
    const uint8_t black[4] = {0, 0, 0, 255};
    std::vector<ColourVertex> bottom = TopHalf(black);
    for (auto& v : bottom) v.y -= 1;
    DrawColoured(bottom, 16, 8);
    device_->SetDepthStencilState(nullptr, 0);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    const auto mixed = Read(a, 16, 8);
    EXPECT_EQ(mixed[0], kBlack);
    EXPECT_EQ(mixed[7 * 16 + 15], 0xFF000000u);
    device_->DestroyDepthStencilState(state);
    device_->DestroyTexture(depth);
    device_->DestroySamplerState(point);
    device_->DestroyTexture(copy);
    device_->DestroyTexture(other);
    device_->DestroyTexture(a);
}

// A present hands the frame to the renderer, whether the window shows a copy
// of the back buffer or holds the picture itself. A window without a display
// is single-buffered, and a swap there flushes nothing: a software renderer
// then bins frame after frame into one scene (memory growing by tens of
// megabytes) and draws them only once it is full. The flushes are counted
// where GL is called.
int g_flushes = 0;
void (*g_realFlush)() = nullptr;
void CountingFlush() {
    ++g_flushes;
    g_realFlush();
}

TEST_F(GpuGl, APresentHandsTheFrameToTheRenderer) {
    GLint doubleBuffered = 1;
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    ASSERT_EQ(doubleBuffered, 0) << "the offscreen driver's window is single-buffered";
    GpuTexture* a = Target(16, 8);
    ASSERT_NE(a, nullptr);
    glFlush();  // the real entry point is looked up on the first call
    g_realFlush = epoxy_glFlush;
    epoxy_glFlush = CountingFlush;
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    const float blue[4] = {0, 0, 1, 1};
    int32_t frame = 0;
    for (const bool inWindow : {false, true, true}) {
        if (inWindow) { ASSERT_TRUE(device_->DrawToWindow(a)); }
        device_->SetRenderTargets(&a, 1, nullptr);
        device_->ClearColour(a, blue);
        DrawColoured(TopHalf(++frame % 2 ? red : green), 16, 8);
        device_->SetRenderTargets(nullptr, 0, nullptr);
        ASSERT_EQ(device_->CopyTexture(a, nullptr), kGpu_Ok);
        g_flushes = 0;
        EXPECT_EQ(device_->Present(0), kGpu_Ok);
        EXPECT_GE(g_flushes, 1) << "frame " << frame << (inWindow ? ", held in the window" : ", copied into it");
    }
    // A still frame is not shown again, but what it drew elsewhere is handed over.
    GpuTexture* other = BlackTarget(16, 8);
    ASSERT_NE(other, nullptr);
    DrawColoured(TopHalf(red), 16, 8);
    device_->SetRenderTargets(nullptr, 0, nullptr);
    g_flushes = 0;
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    EXPECT_GE(g_flushes, 1) << "a still frame";
    epoxy_glFlush = g_realFlush;
    EXPECT_EQ(Read(nullptr, 16, 8)[0], kRed);
    device_->DestroyTexture(other);
    device_->DestroyTexture(a);
}

// A present returns only once the frame before it is drawn: the renderer
// never queues more than the frame just presented. A software renderer left
// to run ahead queues frame after frame, each holding scene and vertex memory
// of its own, which the process keeps once the queue has emptied. The first
// frame here is slow to draw (800 million pixels), the second is nothing.
TEST_F(GpuGl, APresentLeavesAtMostTheFrameJustPresentedToDraw) {
    constexpr int32_t kSide = 2048;
    GpuTexture* shown = Target(16, 8);
    GpuTexture* big = BlackTarget(kSide, kSide);
    ASSERT_TRUE(shown && big);
    const uint8_t red[4] = {255, 0, 0, 255};
    std::vector<ColourVertex> quads;
    for (int i = 0; i < 25; ++i) {  // 25 whole quads fill the test's vertex buffer
        const std::vector<ColourVertex> half = TopHalf(red);
        for (ColourVertex v : half) quads.push_back(v);
        for (ColourVertex v : half) quads.push_back({v.x, -v.y, {v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]}});
    }
    DrawColoured(quads, kSide, kSide);
    for (int i = 0; i < 7; ++i) device_->Draw(kGpuTopology_Triangles, int32_t(quads.size()), 0);
    GLsync slowFrame = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Both frames drawn where the window holds them, as a game's are: nothing
    // shown is read back.
    const float blue[4] = {0, 0, 1, 1};
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(device_->DrawToWindow(shown));
        device_->SetRenderTargets(&shown, 1, nullptr);
        device_->ClearColour(shown, blue);
        DrawColoured(TopHalf(red), 16, 8);
        device_->SetRenderTargets(nullptr, 0, nullptr);
        ASSERT_EQ(device_->CopyTexture(shown, nullptr), kGpu_Ok);
        EXPECT_EQ(device_->Present(0), kGpu_Ok);
    }
    EXPECT_EQ(glClientWaitSync(slowFrame, 0, 0), GLenum(GL_ALREADY_SIGNALED))
        << "the frame before the last present is still being drawn";
    glDeleteSync(slowFrame);
    device_->DestroyTexture(big);
    device_->DestroyTexture(shown);
}

TEST_F(GpuGl, ResizedBackBufferClearsAndReadsAtItsNewSize) {
    ASSERT_EQ(device_->ResizeBackBuffer(5, 3), kGpu_Ok);
    const float green[4] = {0, 1, 0, 1};
    device_->ClearColour(nullptr, green);
    EXPECT_EQ(device_->Present(1), kGpu_Ok);
    uint32_t corner = 0;
    EXPECT_EQ(device_->ReadTexture(nullptr, 4, 2, 1, 1, &corner, 0), kGpu_Ok);
    EXPECT_EQ(corner, kGreen);
    EXPECT_EQ(device_->ResizeBackBuffer(0, 3), kGpu_ErrorInvalidArg);
    ASSERT_EQ(device_->ResizeBackBuffer(16, 8), kGpu_Ok);
}

TEST_F(GpuGl, SimulatedLossFailsTheNextPresentOnce) {
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
    device_->SimulateLoss();
    EXPECT_EQ(device_->Present(0), kGpu_ErrorDeviceLost);
    EXPECT_EQ(device_->Present(0), kGpu_Ok);
}

}  // namespace
