#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gpu/record/record_device.h"

namespace {

std::unique_ptr<RecordDevice> MakeDevice(int32_t w = 8, int32_t h = 4) {
    return std::unique_ptr<RecordDevice>(static_cast<RecordDevice*>(GpuDevice_CreateRecord(w, h)));
}

TEST(GpuRecord, LogsASmallFrameAndKeepsTheBoundState) {
    auto device = MakeDevice();
    GpuBlendDesc blendDesc;
    blendDesc.enable = true;
    blendDesc.src = kGpuBlend_SrcAlpha;
    blendDesc.dest = kGpuBlend_InvSrcAlpha;
    GpuBlendState* blend = device->CreateBlendState(blendDesc);
    GpuRasterizerDesc rasterDesc;
    rasterDesc.cull = kGpuCull_Back;
    GpuRasterizerState* raster = device->CreateRasterizerState(rasterDesc);
    GpuSamplerDesc pointDesc;
    pointDesc.magFilter = pointDesc.minFilter = kGpuFilter_Point;
    GpuSamplerState* point = device->CreateSamplerState(pointDesc);
    GpuTexture* texture = device->CreateTexture(GpuTextureDesc{}, nullptr, 0);
    const char* names[] = {"in_Position"};
    GpuProgram* program = device->CreateProgram("void main(){}", "void main(){}", names, 1, nullptr);
    const GpuVertexElement element{0, kGpuAttrib_Float2, 0};
    GpuInputLayout* layout = device->CreateInputLayout(&element, 1);
    float vertices[12];
    for (int i = 0; i < 12; ++i) vertices[i] = float(i);
    GpuBuffer* buffer = device->CreateBuffer(GpuBuffer::kVertex, sizeof vertices, true, vertices);
    GpuBuffer* uniforms = device->CreateBuffer(GpuBuffer::kUniform, 64, true, nullptr);
    ASSERT_TRUE(blend && raster && point && texture && program && layout && buffer && uniforms);
    device->ClearLog();

    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->SetBlendState(blend, factor, 0xFFu);
    device->SetRasterizerState(raster);
    device->SetSamplers(1, 1, &point);
    device->SetTexture(1, texture);
    device->SetUniformBuffer(kGpuStage_Pixel, 2, uniforms);
    device->SetViewport(1, 2, 3, 4, 0.0f, 1.0f);
    device->SetScissor(5, 6, 7, 8);
    device->SetProgram(program);
    device->SetInputLayout(layout);
    device->SetVertexBuffer(buffer, 8, 8);       // stride 8 (two floats), start at vertex 1
    device->Draw(kGpuTopology_Triangles, 3, 1);  // vertices 2..4 of the buffer

    const RecordOp expected[] = {
        kRecord_SetBlendState,    kRecord_SetRasterizerState, kRecord_SetSamplers, kRecord_SetTexture,
        kRecord_SetUniformBuffer, kRecord_SetViewport,        kRecord_SetScissor,  kRecord_SetProgram,
        kRecord_SetInputLayout,   kRecord_SetVertexBuffer,    kRecord_Draw};
    const auto& log = device->Log();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].op, expected[i]) << "entry " << i;

    EXPECT_EQ(log[0].object[0], blend);
    EXPECT_TRUE(device->BlendOf(log[0]).enable);
    EXPECT_EQ(device->BlendOf(log[0]).dest, kGpuBlend_InvSrcAlpha);
    EXPECT_EQ(log[0].value[1], 0.5f);
    EXPECT_EQ(device->RasterOf(log[1]).cull, kGpuCull_Back);
    EXPECT_EQ(log[2].arg[0], 1);
    ASSERT_EQ(device->Objects(log[2]).size(), 1u);
    EXPECT_EQ(device->Objects(log[2])[0], point);
    EXPECT_EQ(log[6].arg[3], 8);

    const RecordCall& draw = log.back();
    EXPECT_EQ(draw.arg[0], kGpuTopology_Triangles);
    EXPECT_EQ(draw.arg[1], 3);
    EXPECT_EQ(draw.arg[3], 8);
    EXPECT_EQ(draw.object[0], program);
    const auto bytes = device->DrawnBytes(draw);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), vertices + 4, 24), 0);

    const RecordState& s = device->State();
    EXPECT_EQ(s.blendState, blend);
    EXPECT_EQ(s.blend.src, kGpuBlend_SrcAlpha);
    EXPECT_EQ(s.blendFactor[2], 0.75f);
    EXPECT_EQ(s.raster.cull, kGpuCull_Back);
    EXPECT_EQ(s.samplers[1], point);
    EXPECT_EQ(s.samplers[0], nullptr);
    EXPECT_EQ(s.textures[1], texture);
    EXPECT_EQ(s.uniforms[kGpuStage_Pixel][2], uniforms);
    EXPECT_EQ(s.viewport[2], 3);
    EXPECT_EQ(s.scissor[0], 5);
    EXPECT_EQ(s.program, program);
    EXPECT_EQ(s.layout, layout);

    device->SetRenderTargets(&texture, 1, nullptr);
    const auto targets = device->Objects(device->Log().back());
    ASSERT_EQ(targets.size(), 5u);  // four colour slots, then depth
    EXPECT_EQ(targets[0], texture);
    EXPECT_EQ(targets[1], nullptr);
    EXPECT_EQ(device->State().colour[0], texture);

    // Null binds the defaults; destroying a bound object unbinds it.
    device->SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    EXPECT_FALSE(device->State().blend.enable);
    EXPECT_FALSE(device->BlendOf(device->Log().back()).enable);
    device->DestroyTexture(texture);
    device->DestroyProgram(program);
    EXPECT_EQ(device->State().textures[1], nullptr);
    EXPECT_EQ(device->State().colour[0], nullptr);
    EXPECT_EQ(device->State().program, nullptr);

    device->DestroyBlendState(blend);
    device->DestroyRasterizerState(raster);
    device->DestroySamplerState(point);
    device->DestroyInputLayout(layout);
    device->DestroyBuffer(buffer);
    device->DestroyBuffer(uniforms);
    EXPECT_EQ(device->LiveObjects(), 0);
}

TEST(GpuRecord, DrawKeepsOnlyTheBytesTheBufferHas) {
    auto device = MakeDevice();
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    GpuBuffer* buffer = device->CreateBuffer(GpuBuffer::kVertex, 10, false, bytes);
    device->SetVertexBuffer(buffer, 4, 2);
    device->Draw(kGpuTopology_Points, 5, 0);  // asks for 20 bytes from offset 2: 8 exist
    const auto drawn = device->DrawnBytes(device->Log().back());
    ASSERT_EQ(drawn.size(), 8u);
    EXPECT_EQ(drawn[0], 2);
    EXPECT_EQ(drawn[7], 9);
    device->KeepDrawnBytes(false);
    device->Draw(kGpuTopology_Points, 5, 0);
    EXPECT_TRUE(device->DrawnBytes(device->Log().back()).empty());
    EXPECT_EQ(device->Log().back().arg[1], 5);  // the draw itself is still logged
    device->KeepDrawnBytes(true);
    device->SetVertexBuffer(nullptr, 4, 0);
    device->Draw(kGpuTopology_Points, 5, 0);
    EXPECT_TRUE(device->DrawnBytes(device->Log().back()).empty());
    device->DestroyBuffer(buffer);
}

struct ClearCase {
    const char* what;
    int32_t format;
    float rgba[4];
    std::vector<uint8_t> pixel;
};

TEST(GpuRecord, ClearWritesEachFormatsPixel) {
    const ClearCase cases[] = {
        {"RGBA8 rounds", kGpuFormat_RGBA8, {1.0f, 0.5f, 0.0f, 0.2f}, {255, 128, 0, 51}},
        {"RGBA8 clamps", kGpuFormat_RGBA8, {2.0f, -1.0f, 0.0f, 1.0f}, {255, 0, 0, 255}},
        {"R8", kGpuFormat_R8, {0.5f, 1, 1, 1}, {128}},
        {"RG8", kGpuFormat_RG8, {0.0f, 1.0f, 1, 1}, {0, 255}},
        {"RGBA4: blue low, alpha high", kGpuFormat_RGBA4, {1.0f, 0.0f, 0.2f, 0.0f}, {0x03, 0x0F}},
        {"R16F", kGpuFormat_R16F, {1.0f, 0, 0, 0}, {0x00, 0x3C}},
        {"R32F", kGpuFormat_R32F, {-2.0f, 0, 0, 0}, {0x00, 0x00, 0x00, 0xC0}},
    };
    auto device = MakeDevice();
    for (const ClearCase& c : cases) {
        GpuTextureDesc desc;
        desc.width = 3;
        desc.height = 2;
        desc.format = c.format;
        desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
        GpuTexture* texture = device->CreateTexture(desc, nullptr, 0);
        ASSERT_NE(texture, nullptr) << c.what;
        device->ClearColour(texture, c.rgba);
        std::vector<uint8_t> out(size_t(GpuFormat_LevelBytes(c.format, 3, 2)));
        ASSERT_EQ(device->ReadTexture(texture, 0, 0, 3, 2, out.data(), 0), kGpu_Ok) << c.what;
        for (size_t at = 0; at < out.size(); at += c.pixel.size())
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + at, out.begin() + at + c.pixel.size()), c.pixel)
                << c.what << " byte " << at;
        device->DestroyTexture(texture);
    }
}

TEST(GpuRecord, UploadsAndReadbackKeepRowsTopFirst) {
    auto device = MakeDevice();
    GpuTextureDesc desc;
    desc.width = 4;
    desc.height = 3;
    desc.format = kGpuFormat_R8;
    desc.mipLevels = 2;
    GpuTexture* texture = device->CreateTexture(desc, nullptr, 0);
    ASSERT_NE(texture, nullptr);
    // A 2x2 patch at (1, 1) from rows 5 bytes apart.
    const uint8_t patch[10] = {1, 2, 99, 99, 99, 3, 4, 99, 99, 99};
    ASSERT_EQ(device->UploadTexture(texture, 0, 1, 1, 2, 2, patch, 5), kGpu_Ok);
    uint8_t all[12];
    ASSERT_EQ(device->ReadTexture(texture, 0, 0, 4, 3, all, 0), kGpu_Ok);
    const uint8_t expected[12] = {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0};
    EXPECT_EQ(std::memcmp(all, expected, 12), 0);
    // Read a sub-rectangle into rows 3 bytes apart.
    uint8_t part[6] = {};
    ASSERT_EQ(device->ReadTexture(texture, 2, 1, 1, 2, part, 3), kGpu_Ok);
    EXPECT_EQ(part[0], 2);
    EXPECT_EQ(part[3], 4);
    // Level 1 is 2x1.
    const uint8_t small[2] = {7, 8};
    EXPECT_EQ(device->UploadTexture(texture, 1, 0, 0, 2, 1, small, 0), kGpu_Ok);
    EXPECT_EQ(static_cast<RecordTexture*>(texture)->levels[1], std::vector<uint8_t>({7, 8}));

    struct Bad {
        const char* what;
        int32_t level, x, y, w, h;
    };
    const Bad bad[] = {{"past the right edge", 0, 3, 0, 2, 1}, {"past the bottom", 0, 0, 2, 1, 2},
                       {"negative", 0, -1, 0, 1, 1},           {"empty", 0, 0, 0, 0, 1},
                       {"level 1 is 2x1", 1, 0, 0, 2, 2},      {"no level 2", 2, 0, 0, 1, 1}};
    for (const Bad& b : bad)
        EXPECT_EQ(device->UploadTexture(texture, b.level, b.x, b.y, b.w, b.h, patch, 0), kGpu_ErrorInvalidArg)
            << b.what;
    EXPECT_EQ(device->ReadTexture(texture, 3, 0, 2, 1, all, 0), kGpu_ErrorInvalidArg);
    device->DestroyTexture(texture);
}

TEST(GpuRecord, BackBufferClearsReadsAndResizes) {
    auto device = MakeDevice(2, 2);
    const float red[4] = {1, 0, 0, 1};
    device->ClearColour(nullptr, red);
    uint8_t pixels[16];
    ASSERT_EQ(device->ReadTexture(nullptr, 0, 0, 2, 2, pixels, 0), kGpu_Ok);
    EXPECT_EQ(pixels[12], 255);
    EXPECT_EQ(pixels[13], 0);
    EXPECT_EQ(device->ResizeBackBuffer(5, 3), kGpu_Ok);
    int32_t w = 0, h = 0;
    device->BackBufferSize(&w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(device->ResizeBackBuffer(0, 3), kGpu_ErrorInvalidArg);
    EXPECT_EQ(device->ReadTexture(nullptr, 4, 2, 1, 1, pixels, 0), kGpu_Ok);
}

TEST(GpuRecord, DepthStencilClearUsesTheEngineLayout) {
    auto device = MakeDevice();
    GpuTextureDesc desc;
    desc.width = desc.height = 2;
    desc.format = kGpuFormat_Depth24Stencil8;
    desc.use = kGpuTex_DepthStencil;
    GpuTexture* depth = device->CreateTexture(desc, nullptr, 0);
    ASSERT_NE(depth, nullptr);
    uint32_t words[4];
    device->ClearDepthStencil(depth, true, 1.0f, true, 0x5A);
    device->ReadTexture(depth, 0, 0, 2, 2, words, 0);
    EXPECT_EQ(words[3], 0x5AFFFFFFu);
    device->ClearDepthStencil(depth, false, 0.0f, true, 0x01);  // stencil only: depth stays
    device->ReadTexture(depth, 0, 0, 2, 2, words, 0);
    EXPECT_EQ(words[0], 0x01FFFFFFu);
    device->ClearDepthStencil(depth, true, 0.5f, false, 0);
    device->ReadTexture(depth, 0, 0, 2, 2, words, 0);
    EXPECT_EQ(words[1], 0x01800000u);
    device->DestroyTexture(depth);
}

TEST(GpuRecord, CopyAndResolveNeedMatchingTextures) {
    auto device = MakeDevice();
    GpuTextureDesc desc;
    desc.width = desc.height = 2;
    desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
    GpuTextureDesc msDesc = desc;
    msDesc.samples = 4;
    msDesc.use = kGpuTex_RenderTarget;
    GpuTextureDesc otherDesc = desc;
    otherDesc.width = 3;
    GpuTexture* a = device->CreateTexture(desc, nullptr, 0);
    GpuTexture* b = device->CreateTexture(desc, nullptr, 0);
    GpuTexture* ms = device->CreateTexture(msDesc, nullptr, 0);
    GpuTexture* other = device->CreateTexture(otherDesc, nullptr, 0);
    ASSERT_TRUE(a && b && ms && other);
    const float green[4] = {0, 1, 0, 1};
    device->ClearColour(ms, green);
    EXPECT_EQ(device->ResolveTexture(ms, a), kGpu_Ok);
    EXPECT_EQ(device->CopyTexture(a, b), kGpu_Ok);
    uint8_t pixel[4];
    device->ReadTexture(b, 1, 1, 1, 1, pixel, 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(device->ReadTexture(ms, 0, 0, 1, 1, pixel, 0), kGpu_ErrorInvalidArg);  // resolve first
    EXPECT_EQ(device->CopyTexture(a, other), kGpu_ErrorInvalidArg);
    EXPECT_EQ(device->ResolveTexture(a, b), kGpu_ErrorInvalidArg);  // source not multisampled
    EXPECT_EQ(device->ResolveTexture(ms, other), kGpu_ErrorInvalidArg);
    for (GpuTexture* t : {a, b, ms, other}) device->DestroyTexture(t);
}

TEST(GpuRecord, FailedCreationsAnswerNullAndSayWhy) {
    auto device = MakeDevice();
    std::string log;
    EXPECT_EQ(device->CreateProgram("", "void main(){}", nullptr, 0, &log), nullptr);
    EXPECT_EQ(device->LastResult(), kGpu_ErrorCompile);
    EXPECT_NE(log.find("vertex"), std::string::npos);
    EXPECT_EQ(device->CreateProgram("void main(){}", nullptr, nullptr, 0, &log), nullptr);
    EXPECT_NE(log.find("pixel"), std::string::npos);

    GpuTextureDesc tooBig;
    tooBig.width = 16385;
    EXPECT_EQ(device->CreateTexture(tooBig, nullptr, 0), nullptr);
    EXPECT_EQ(device->LastResult(), kGpu_ErrorInvalidArg);
    device->MutableInfo().compressedBC = false;
    GpuTextureDesc bc1;
    bc1.format = kGpuFormat_BC1;
    EXPECT_EQ(device->CreateTexture(bc1, nullptr, 0), nullptr);
    EXPECT_EQ(device->LastResult(), kGpu_ErrorUnsupported);
    EXPECT_EQ(device->CreateBuffer(GpuBuffer::kVertex, 0, false, nullptr), nullptr);
    EXPECT_EQ(device->LastResult(), kGpu_ErrorInvalidArg);
    const GpuVertexElement bad{0, 99, 0};
    EXPECT_EQ(device->CreateInputLayout(&bad, 1), nullptr);
    EXPECT_EQ(device->LiveObjects(), 0);

    GpuBuffer* buffer = device->CreateBuffer(GpuBuffer::kUniform, 16, true, nullptr);
    const uint8_t bytes[16] = {};
    EXPECT_EQ(device->UpdateBuffer(buffer, 8, bytes, 8, kGpuWrite_Update), kGpu_Ok);
    EXPECT_EQ(device->UpdateBuffer(buffer, 9, bytes, 8, kGpuWrite_Update), kGpu_ErrorInvalidArg);
    EXPECT_EQ(device->UpdateBuffer(buffer, -1, bytes, 1, kGpuWrite_Update), kGpu_ErrorInvalidArg);
    device->DestroyBuffer(buffer);
}

TEST(GpuRecord, ProgramBindsOnlyNamesItsSourcesHave) {
    auto device = MakeDevice();
    GpuProgram* program = device->CreateProgram("layout(std140) uniform Matrices { mat4 wvp; }; void main(){}",
                                                "uniform sampler2D tex0; void main(){}", nullptr, 0, nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(device->BindProgramBlock(program, "Matrices", kGpuStage_Vertex, 0));
    EXPECT_FALSE(device->BindProgramBlock(program, "Matrix", kGpuStage_Vertex, 0));  // a prefix is not the name
    EXPECT_TRUE(device->BindProgramSampler(program, "tex0", 0));
    EXPECT_FALSE(device->BindProgramSampler(program, "tex", 0));
    const auto* p = static_cast<RecordProgram*>(program);
    ASSERT_EQ(p->blocks.size(), 1u);
    EXPECT_EQ(p->blocks[0].second, 0);
    device->DestroyProgram(program);
}

TEST(GpuRecord, SimulatedLossFailsTheNextPresentOnce) {
    auto device = MakeDevice();
    EXPECT_EQ(device->Present(1), kGpu_Ok);
    device->SimulateLoss();
    EXPECT_EQ(device->Present(0), kGpu_ErrorDeviceLost);
    EXPECT_EQ(device->Present(0), kGpu_Ok);
    EXPECT_EQ(device->PresentCount(), 3);
    EXPECT_EQ(device->SwapInterval(), 0);
    EXPECT_EQ(device->Log().back().op, kRecord_Present);
}

}  // namespace
