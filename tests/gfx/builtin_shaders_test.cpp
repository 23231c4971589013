// The built-in programs on a live GL device: what each pair puts on a target,
// the alpha test at its edge, fog and the lights, with the constant buffers
// written here as the state layer writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/builtin_shaders.h"
#include "runner/gfx/state_block.h"

namespace {

constexpr int32_t kSize = 16;

struct Rgba {
    int r, g, b, a;
};

class BuiltinShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int32_t result = 0;
        device = GpuDevice_CreateGL(kSize, kSize, &result);
        ASSERT_NE(device, nullptr) << "no GL device: " << GpuResult_Text(result);
        for (int32_t i = 0; i < kBuiltinProgramCount; ++i) {
            std::string log;
            programs[i] = BuiltinShader_Create(device, i, &log);
            ASSERT_NE(programs[i], nullptr) << "program " << i << ": " << log;
        }
        GpuTextureDesc desc;
        desc.width = desc.height = kSize;
        desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
        target = device->CreateTexture(desc, nullptr, 0);
        ASSERT_NE(target, nullptr);

        Identity(matrices.world);
        Identity(matrices.worldView);
        Identity(matrices.worldViewProj);
        vertexParams = {};
        std::memset(&lights, 0, sizeof lights);
        std::memset(&pixelParams, 0, sizeof pixelParams);
        mvpBuffer = device->CreateBuffer(GpuBuffer::kUniform, sizeof(MatrixConstants), false, nullptr);
        vertexBuffer = device->CreateBuffer(GpuBuffer::kUniform, sizeof(VertexParamConstants), false, nullptr);
        lightBuffer = device->CreateBuffer(GpuBuffer::kUniform, sizeof(LightConstants), false, nullptr);
        pixelBuffer = device->CreateBuffer(GpuBuffer::kUniform, sizeof(PixelParamConstants), false, nullptr);
        ASSERT_TRUE(mvpBuffer && vertexBuffer && lightBuffer && pixelBuffer);
    }

    void TearDown() override {
        if (!device) return;
        for (GpuBuffer* b : {mvpBuffer, vertexBuffer, lightBuffer, pixelBuffer})
            if (b) device->DestroyBuffer(b);
        for (GpuProgram* p : programs)
            if (p) device->DestroyProgram(p);
        if (target) device->DestroyTexture(target);
        delete device;
    }

    static void Identity(float m[16]) {
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }

    GpuTexture* MakeTexture(int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
        GpuTextureDesc desc;
        desc.width = w;
        desc.height = h;
        GpuTexture* t = device->CreateTexture(desc, pixels.data(), 0);
        EXPECT_NE(t, nullptr);
        return t;
    }

    // Draws a strip of four vertices with a built-in program onto the cleared target.
    void Draw(int32_t which, const void* vertices, int32_t stride, GpuTexture* texture = nullptr) {
        device->UpdateBuffer(mvpBuffer, 0, &matrices, sizeof matrices, kGpuWrite_Update);
        device->UpdateBuffer(vertexBuffer, 0, &vertexParams, sizeof vertexParams, kGpuWrite_Update);
        device->UpdateBuffer(lightBuffer, 0, &lights, sizeof lights, kGpuWrite_Update);
        device->UpdateBuffer(pixelBuffer, 0, &pixelParams, sizeof pixelParams, kGpuWrite_Update);
        device->SetUniformBuffer(kGpuStage_Vertex, 0, mvpBuffer);
        device->SetUniformBuffer(kGpuStage_Vertex, 1, vertexBuffer);
        device->SetUniformBuffer(kGpuStage_Vertex, 2, lightBuffer);
        device->SetUniformBuffer(kGpuStage_Pixel, 0, pixelBuffer);

        device->SetRenderTargets(&target, 1, nullptr);
        device->SetViewport(0, 0, kSize, kSize, 0.0f, 1.0f);
        device->SetScissor(0, 0, kSize, kSize);
        const float black[4] = {0, 0, 0, 1};
        device->ClearColour(target, black);

        int32_t elementCount = 0;
        const GpuVertexElement* elements = Graphics_VertexElements(stride, &elementCount);
        GpuInputLayout* layout = device->CreateInputLayout(elements, elementCount);
        GpuBuffer* vb = device->CreateBuffer(GpuBuffer::kVertex, 4 * stride, false, vertices);
        ASSERT_TRUE(layout && vb);
        device->SetTexture(0, texture);
        device->SetProgram(programs[which]);
        device->SetInputLayout(layout);
        device->SetVertexBuffer(vb, stride, 0);
        device->Draw(kGpuTopology_TriangleStrip, 4, 0);
        pixels.assign(kSize * kSize, 0);
        ASSERT_EQ(device->ReadTexture(target, 0, 0, kSize, kSize, pixels.data(), kSize * 4), kGpu_Ok);
        device->SetVertexBuffer(nullptr, stride, 0);
        device->DestroyBuffer(vb);
        device->DestroyInputLayout(layout);
    }

    Rgba At(int x, int y) const {
        const uint32_t p = pixels[size_t(y) * kSize + size_t(x)];
        return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)};
    }

    GpuDevice* device = nullptr;
    GpuProgram* programs[kBuiltinProgramCount] = {};
    GpuTexture* target = nullptr;
    GpuBuffer *mvpBuffer = nullptr, *vertexBuffer = nullptr, *lightBuffer = nullptr, *pixelBuffer = nullptr;
    MatrixConstants matrices;
    VertexParamConstants vertexParams;
    LightConstants lights;
    PixelParamConstants pixelParams;
    std::vector<uint32_t> pixels;
};

#define EXPECT_RGBA(px, R, G, B, A, tol) \
    do {                                 \
        const Rgba c_ = (px);            \
        EXPECT_NEAR(c_.r, R, tol);       \
        EXPECT_NEAR(c_.g, G, tol);       \
        EXPECT_NEAR(c_.b, B, tol);       \
        EXPECT_NEAR(c_.a, A, tol);       \
    } while (0)

// A strip over clip x -1..0 and y 0..1: the left half of the top half.
TEST_F(BuiltinShaderTest, UntexturedQuadCoversItsCornerInItsColour) {
    const VertexPC v[4] = {
        {-1, 0, 0, 0xFF20C0FFu}, {-1, 1, 0, 0xFF20C0FFu}, {0, 0, 0, 0xFF20C0FFu}, {0, 1, 0, 0xFF20C0FFu}};
    Draw(kBuiltin_Untextured, v, 16);
    EXPECT_RGBA(At(2, 2), 0xFF, 0xC0, 0x20, 0xFF, 0);
    EXPECT_RGBA(At(7, 7), 0xFF, 0xC0, 0x20, 0xFF, 0);
    EXPECT_RGBA(At(8, 2), 0, 0, 0, 0xFF, 0);  // right half untouched
    EXPECT_RGBA(At(2, 8), 0, 0, 0, 0xFF, 0);  // bottom half untouched
}

// The texture's four texels land in the four quadrants (row 0 on top), each
// times the vertex colour.
TEST_F(BuiltinShaderTest, TexturedQuadsSampleTheTextureTimesTheVertexColour) {
    GpuTexture* tex = MakeTexture(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
    struct Case {
        int32_t which, stride;
        uint32_t colour;
        int expectWhite;  // what a white texel becomes
    } const cases[] = {
        {kBuiltin_Textured, 24, 0xFFFFFFFFu, 255},
        {kBuiltin_Textured, 24, 0xFF808080u, 128},
        {kBuiltin_Unlit3D, 36, 0xFFFFFFFFu, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which * 1000 + int(c.colour & 0xFF));
        if (c.stride == 24) {
            const VertexPCT v[4] = {{0, 1, c.colour, -1, -1, 0},
                                    {0, 0, c.colour, -1, 1, 0},
                                    {1, 1, c.colour, 1, -1, 0},
                                    {1, 0, c.colour, 1, 1, 0}};
            Draw(c.which, v, 24, tex);
        } else {
            const VertexPNCT v[4] = {{-1, -1, 0, 0, 0, -1, c.colour, 0, 1},
                                     {-1, 1, 0, 0, 0, -1, c.colour, 0, 0},
                                     {1, -1, 0, 0, 0, -1, c.colour, 1, 1},
                                     {1, 1, 0, 0, 0, -1, c.colour, 1, 0}};
            Draw(c.which, v, 36, tex);
        }
        const int w = c.expectWhite;
        EXPECT_RGBA(At(3, 3), w, 0, 0, 255, 1);
        EXPECT_RGBA(At(12, 3), 0, w, 0, 255, 1);
        EXPECT_RGBA(At(3, 12), 0, 0, w, 255, 1);
        EXPECT_RGBA(At(12, 12), w, w, w, 255, 1);
    }
    device->DestroyTexture(tex);
}

// A pixel passes the alpha test only when its alpha is above the reference.
TEST_F(BuiltinShaderTest, AlphaTestDiscardsAtAndBelowTheReference) {
    GpuTexture* tex = MakeTexture(1, 1, {0x80FFFFFFu});  // alpha 128
    const VertexPCT v[4] = {{0, 1, 0xFFFFFFFFu, -1, -1, 0},
                            {0, 0, 0xFFFFFFFFu, -1, 1, 0},
                            {1, 1, 0xFFFFFFFFu, 1, -1, 0},
                            {1, 0, 0xFFFFFFFFu, 1, 1, 0}};
    struct Case {
        int32_t enable, ref;
        bool drawn;
    } const cases[] = {{1, 128, false}, {1, 127, true}, {0, 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        pixelParams.alphaTestEnable = c.enable;
        pixelParams.alphaRef = float(c.ref) / 255.0f;
        Draw(kBuiltin_Textured, v, 24, tex);
        if (c.drawn) EXPECT_RGBA(At(8, 8), 255, 255, 255, 128, 0);
        else EXPECT_RGBA(At(8, 8), 0, 0, 0, 255, 0);
    }
    device->DestroyTexture(tex);
}

// Fog from start 0 to end 100 on a black quad at a view depth: half the fog
// colour at 50, all of it from 100 on, none in front of the start; alpha is
// never fogged; with fog off nothing changes.
TEST_F(BuiltinShaderTest, FogMixesByViewDepth) {
    const uint32_t black = 0x80000000u;  // alpha 128
    const VertexPC v[4] = {{-1, -1, 0, black}, {-1, 1, 0, black}, {1, -1, 0, black}, {1, 1, 0, black}};
    struct Case {
        int32_t enable;
        float depth;
        int expect;
    } const cases[] = {{1, 50, 128}, {1, 200, 255}, {1, -10, 0}, {0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        matrices.worldView[14] = c.depth;  // translation z of a row-major matrix
        vertexParams.fogEnable = c.enable;
        vertexParams.fogStart = 0;
        vertexParams.fogScale = 1.0f / 100.0f;
        pixelParams.fogEnable = c.enable;
        pixelParams.fogRed = 1.0f;
        pixelParams.fogGreen = 1.0f;
        pixelParams.fogBlue = 0.0f;
        Draw(kBuiltin_Untextured, v, 16);
        EXPECT_RGBA(At(8, 8), c.expect, c.expect, 0, 128, 1);
    }
}

// The fog value is interpolated as it is and saturated per pixel: across a
// quad whose view depth runs from -100 to 100 (fog -1 to 1) the left half has
// no fog at all; saturated per vertex it would rise from the left edge.
TEST_F(BuiltinShaderTest, FogIsSaturatedPerPixelNotPerVertex) {
    // Clip depth 0.5 whatever the vertex z, which is the view depth.
    const float flatDepth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
    std::memcpy(matrices.worldViewProj, flatDepth, sizeof flatDepth);
    vertexParams.fogEnable = 1;
    vertexParams.fogStart = 0;
    vertexParams.fogScale = 1.0f / 100.0f;
    pixelParams.fogEnable = 1;
    pixelParams.fogRed = pixelParams.fogGreen = pixelParams.fogBlue = 1.0f;
    const uint32_t black = 0xFF000000u;
    const VertexPC v[4] = {{-1, -1, -100, black}, {-1, 1, -100, black}, {1, -1, 100, black}, {1, 1, 100, black}};
    Draw(kBuiltin_Untextured, v, 16);
    // Pixel column x has its centre at fog (x + 0.5) / 8 - 1.
    EXPECT_RGBA(At(1, 8), 0, 0, 0, 255, 0);
    EXPECT_RGBA(At(4, 8), 0, 0, 0, 255, 0);
    EXPECT_RGBA(At(7, 8), 0, 0, 0, 255, 0);
    EXPECT_RGBA(At(12, 8), 143, 143, 143, 255, 2);
}

// Each pixel variant tests and fogs only as far as it is compiled to, whatever
// the block switches on: with both on, an alpha test that refuses the pixel
// and full fog, only the variant's own features show.
TEST_F(BuiltinShaderTest, EachPixelVariantTestsAndFogsOnlyWhatItCompiles) {
    matrices.worldView[14] = 200;  // view depth past the fog's end
    vertexParams.fogEnable = 1;
    vertexParams.fogStart = 0;
    vertexParams.fogScale = 1.0f / 100.0f;
    pixelParams.fogEnable = 1;
    pixelParams.fogRed = pixelParams.fogGreen = 1.0f;
    pixelParams.alphaTestEnable = 1;
    pixelParams.alphaRef = 1.0f;
    const uint32_t black = 0x80000000u;  // alpha 128
    const VertexPC v[4] = {{-1, -1, 0, black}, {-1, 1, 0, black}, {1, -1, 0, black}, {1, 1, 0, black}};
    struct Case {
        int32_t features;
        Rgba expect;
    } const cases[] = {
        {0, {0, 0, 0, 128}},                          // neither
        {kBuiltinPixel_AlphaTest, {0, 0, 0, 255}},    // discarded: the clear colour
        {kBuiltinPixel_Fog, {255, 255, 0, 128}},      // fogged
        {kBuiltinPixel_All, {0, 0, 0, 255}},          // discarded
    };
    GpuProgram* full = programs[kBuiltin_Untextured];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        std::string log;
        GpuProgram* variant = BuiltinShader_Create(device, kBuiltin_Untextured, &log, c.features);
        ASSERT_NE(variant, nullptr) << log;
        programs[kBuiltin_Untextured] = variant;
        Draw(kBuiltin_Untextured, v, 16);
        programs[kBuiltin_Untextured] = full;
        device->DestroyProgram(variant);
        EXPECT_RGBA(At(8, 8), c.expect.r, c.expect.g, c.expect.b, c.expect.a, 1);
    }
}

// The lit program: a face turned away from the only light shows the ambient
// colour whatever its vertex colour; turned towards it, the light's colour
// times the vertex colour plus ambient, clamped; a point light reaches a vertex
// just inside its range and not one at it.
TEST_F(BuiltinShaderTest, LitProgramLightsByDirectionAndRange) {
    vertexParams.lightingEnable = 1;
    lights.ambient[0] = lights.ambient[1] = lights.ambient[2] = 0.25f;
    // Shrinks the quad to the world origin for the point-light cases, normals kept.
    const float shrink[16] = {1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Rows (0, 0, -1), (0, 1, 0), (1, 0, 0): the normal (1, 0, 0) becomes (0, 0, -1).
    const float turn[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // x stretched by 4: the normal (1, 0, -1) becomes (4, 0, -1), whose cosine
    // with the light is 1/sqrt(17); through the inverse transpose it would be
    // (0.25, 0, -1) and nearly fully lit.
    const float stretch[16] = {4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        const float* world;
        float normalX, normalZ;
        float dir[3];    // a directional light's travel, or zero
        float point[4];  // a point light's position and range, or zero range
        uint32_t colour;
        int expect[3];
    } const cases[] = {
        {"away", shrink, 0, -1, {0, 0, -1}, {0, 0, 0, 0}, 0xFF00FFFFu, {64, 64, 64}},
        {"towards", shrink, 0, -1, {0, 0, 1}, {0, 0, 0, 0}, 0xFF00FF80u, {192, 255, 64}},
        {"turned by the world", turn, 1, 0, {0, 0, 1}, {0, 0, 0, 0}, 0xFFFFFFFFu, {255, 255, 255}},
        {"stretched by the world", stretch, 1, -1, {0, 0, 1}, {0, 0, 0, 0}, 0xFFFFFFFFu, {126, 126, 126}},
        {"inside range", shrink, 0, -1, {0, 0, 0}, {0, 0, -99.9f, 100}, 0xFFFFFFFFu, {255, 255, 255}},
        {"at range", shrink, 0, -1, {0, 0, 0}, {0, 0, -100.0f, 100}, 0xFFFFFFFFu, {64, 64, 64}},
    };
    GpuTexture* white = MakeTexture(1, 1, {0xFFFFFFFFu});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(matrices.world, c.world, sizeof matrices.world);
        std::memset(lights.directional, 0, sizeof lights.directional);
        std::memset(lights.point, 0, sizeof lights.point);
        lights.directional[0] = {c.dir[0], c.dir[1], c.dir[2], 0, 1, 1, 1, 1};
        lights.point[0] = {c.point[0], c.point[1], c.point[2], c.point[3], 1, 1, 1, 1};
        const uint32_t k = c.colour;
        const float nx = c.normalX, nz = c.normalZ;
        const VertexPNCT v[4] = {{-1, -1, 0, nx, 0, nz, k, 0, 1},
                                 {-1, 1, 0, nx, 0, nz, k, 0, 0},
                                 {1, -1, 0, nx, 0, nz, k, 1, 1},
                                 {1, 1, 0, nx, 0, nz, k, 1, 0}};
        Draw(kBuiltin_Lit3D, v, 36, white);
        EXPECT_RGBA(At(8, 8), c.expect[0], c.expect[1], c.expect[2], 255, 1);
    }
    // Lighting off: the vertex colour as it is.
    vertexParams.lightingEnable = 0;
    const uint32_t k = 0xFF204080u;
    const VertexPNCT v[4] = {{-1, -1, 0, 0, 0, -1, k, 0, 1},
                             {-1, 1, 0, 0, 0, -1, k, 0, 0},
                             {1, -1, 0, 0, 0, -1, k, 1, 1},
                             {1, 1, 0, 0, 0, -1, k, 1, 0}};
    Draw(kBuiltin_Lit3D, v, 36, white);
    EXPECT_RGBA(At(8, 8), 0x80, 0x40, 0x20, 255, 1);
    device->DestroyTexture(white);
}

}  // namespace
