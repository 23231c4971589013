#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gpu/gpu.h"

namespace {

TEST(GpuFormats, HalfFloatsRoundToNearestEven) {
    struct Case {
        const char* what;
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {"one", 1.0f, 0x3C00},
        {"minus two", -2.0f, 0xC000},
        {"tenth rounds", 0.1f, 0x2E66},
        {"largest finite", 65504.0f, 0x7BFF},
        {"rounds up to infinity", 65520.0f, 0x7C00},
        {"just below the rounding edge", 65519.0f, 0x7BFF},
        {"tie goes to even (down)", 1.0f + 1.0f / 2048.0f, 0x3C00},
        {"tie goes to even (up)", 1.0f + 3.0f / 2048.0f, 0x3C02},
        {"smallest subnormal", 5.9604645e-8f, 0x0001},
        {"half the smallest subnormal is a tie to zero", 2.9802322e-8f, 0x0000},
        {"largest subnormal", 6.0975552e-5f, 0x03FF},
        {"subnormal rounding carries into the exponent", 6.1035156e-5f - 1e-10f, 0x0400},
        {"underflow keeps the sign", -1e-10f, 0x8000},
        {"infinity", std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) EXPECT_EQ(GpuHalf_FromFloat(c.value), c.half) << c.what;
    for (const uint16_t h : {0x3C00, 0xC000, 0x2E66, 0x7BFF, 0x0001, 0x03FF, 0x8000, 0x7C00})
        EXPECT_EQ(GpuHalf_FromFloat(GpuHalf_ToFloat(h)), h) << std::hex << h;
    EXPECT_TRUE(std::isnan(GpuHalf_ToFloat(GpuHalf_FromFloat(std::nanf("")))));
}

TEST(GpuFormats, TextureDescriptionsTheDeviceRefuses) {
    GpuDeviceInfo info;
    info.maxTextureSize = 4096;
    info.maxSamples = 4;
    info.compressedBC = true;
    info.compressedBC7 = false;
    struct Case {
        const char* what;
        GpuTextureDesc desc;
        int32_t result;
    };
    auto desc = [](int32_t w, int32_t h, int32_t format, int32_t mips, int32_t samples, uint32_t use) {
        GpuTextureDesc d;
        d.width = w;
        d.height = h;
        d.format = format;
        d.mipLevels = mips;
        d.samples = samples;
        d.use = use;
        return d;
    };
    const uint32_t rt = kGpuTex_RenderTarget | kGpuTex_Sampled;
    const Case cases[] = {
        {"plain", desc(4096, 1, kGpuFormat_RGBA8, 1, 1, kGpuTex_Sampled), kGpu_Ok},
        {"full mip chain of 5x3", desc(5, 3, kGpuFormat_RGBA8, 3, 1, kGpuTex_Sampled), kGpu_Ok},
        {"one level too many", desc(5, 3, kGpuFormat_RGBA8, 4, 1, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
        {"no levels", desc(4, 4, kGpuFormat_RGBA8, 0, 1, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
        {"too wide", desc(4097, 1, kGpuFormat_RGBA8, 1, 1, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
        {"empty", desc(0, 1, kGpuFormat_RGBA8, 1, 1, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
        {"unknown format", desc(1, 1, 7, 1, 1, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
        {"no use", desc(1, 1, kGpuFormat_RGBA8, 1, 1, 0), kGpu_ErrorInvalidArg},
        {"depth target", desc(8, 8, kGpuFormat_Depth24Stencil8, 1, 4, kGpuTex_DepthStencil), kGpu_Ok},
        {"depth use needs the depth format", desc(8, 8, kGpuFormat_RGBA8, 1, 1, kGpuTex_DepthStencil),
         kGpu_ErrorInvalidArg},
        {"depth is no colour target", desc(8, 8, kGpuFormat_Depth24Stencil8, 1, 1, rt), kGpu_ErrorInvalidArg},
        {"blocks are no target", desc(8, 8, kGpuFormat_BC3, 1, 1, rt), kGpu_ErrorInvalidArg},
        {"S3TC of odd size", desc(5, 3, kGpuFormat_BC1, 1, 1, kGpuTex_Sampled), kGpu_Ok},
        {"BC7 missing", desc(8, 8, kGpuFormat_BC7, 1, 1, kGpuTex_Sampled), kGpu_ErrorUnsupported},
        {"multisampled target", desc(8, 8, kGpuFormat_RGBA8, 1, 4, rt), kGpu_Ok},
        {"too many samples", desc(8, 8, kGpuFormat_RGBA8, 1, 8, rt), kGpu_ErrorUnsupported},
        {"samples not a power of two", desc(8, 8, kGpuFormat_RGBA8, 1, 3, rt), kGpu_ErrorInvalidArg},
        {"multisampled with mips", desc(8, 8, kGpuFormat_RGBA8, 2, 4, rt), kGpu_ErrorInvalidArg},
        {"multisampled but not a target", desc(8, 8, kGpuFormat_RGBA8, 1, 4, kGpuTex_Sampled), kGpu_ErrorInvalidArg},
    };
    for (const Case& c : cases) EXPECT_EQ(GpuTextureDesc_Check(c.desc, info), c.result) << c.what;
}

TEST(GpuFormats, RectanglesOfBlockFormatsFollowTheBlocks) {
    GpuTextureDesc bc;
    bc.width = 10;
    bc.height = 6;
    bc.format = kGpuFormat_BC1;
    bc.mipLevels = 2;
    struct Case {
        const char* what;
        int32_t level, x, y, w, h;
        bool inside;
    };
    const Case cases[] = {
        {"whole level", 0, 0, 0, 10, 6, true},
        {"a block", 0, 4, 4, 4, 2, true},  // reaches the bottom edge
        {"the ragged corner", 0, 8, 4, 2, 2, true},
        {"off the block grid", 0, 2, 0, 4, 4, false},
        {"partial block in the middle", 0, 0, 0, 3, 4, false},
        {"level 1 is 5x3", 1, 4, 0, 1, 3, true},
        {"beyond level 1", 1, 0, 0, 8, 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(GpuTexture_RectInside(bc, c.level, c.x, c.y, c.w, c.h), c.inside) << c.what;
}

}  // namespace
