#include "platform/gpu/gpu.h"

#include <cstring>

const char* GpuResult_Text(int32_t result) {
    switch (result) {
        case kGpu_Ok: return "success";
        case kGpu_Occluded: return "the window is occluded";
        case kGpu_ErrorFailed: return "the driver refused the call";
        case kGpu_ErrorInvalidArg: return "an argument is invalid";
        case kGpu_ErrorOutOfMemory: return "out of memory";
        case kGpu_ErrorUnsupported: return "not supported by this device";
        case kGpu_ErrorDeviceLost: return "the device was lost";
        case kGpu_ErrorCompile: return "a shader did not compile";
        case kGpu_ErrorLink: return "a program did not link";
        default: return result < 0 ? "failure" : "success";
    }
}

int32_t GpuFormat_PixelBytes(int32_t format) {
    switch (format) {
        case kGpuFormat_RGBA8: case kGpuFormat_Depth24Stencil8: case kGpuFormat_R32F: return 4;
        case kGpuFormat_R16F: case kGpuFormat_RGBA4: case kGpuFormat_RG8: return 2;
        case kGpuFormat_R8: return 1;
        case kGpuFormat_RGBA16F: return 8;
        case kGpuFormat_RGBA32F: return 16;
        default: return 0;
    }
}

int32_t GpuFormat_BlockBytes(int32_t format) {
    switch (format) {
        case kGpuFormat_BC1: return 8;
        case kGpuFormat_BC2: case kGpuFormat_BC3: case kGpuFormat_BC7: return 16;
        default: return 0;
    }
}

int64_t GpuFormat_RowBytes(int32_t format, int32_t width) {
    if (width <= 0) return 0;
    if (const int32_t block = GpuFormat_BlockBytes(format)) return int64_t((width + 3) / 4) * block;
    return int64_t(width) * GpuFormat_PixelBytes(format);
}

int64_t GpuFormat_LevelBytes(int32_t format, int32_t width, int32_t height) {
    if (height <= 0) return 0;
    const int64_t rows = GpuFormat_BlockBytes(format) ? (int64_t(height) + 3) / 4 : height;
    return GpuFormat_RowBytes(format, width) * rows;
}

uint16_t GpuHalf_FromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0));  // inf, nan
    const int32_t e = int32_t(exponent) - 127 + 15;
    if (e >= 31) return uint16_t(sign | 0x7C00u);
    if (e <= 0) {
        // Subnormal half (or zero): shift the full mantissa down, rounding to even.
        if (e < -10) return uint16_t(sign);
        mantissa |= 0x800000u;
        const uint32_t shift = uint32_t(14 - e);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t midway = 1u << (shift - 1);
        if (rest > midway || (rest == midway && (half & 1))) ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // may carry into the exponent: still right
    return uint16_t(sign | half);
}

float GpuHalf_ToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        float v = float(mantissa) * (1.0f / 16777216.0f);  // mantissa x 2^-24
        return sign ? -v : v;
    }
    if (exponent == 31) bits = sign | 0x7F800000u | (mantissa << 13);
    else bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

namespace {
uint32_t Unorm(float v, uint32_t max) {
    if (!(v > 0.0f)) return 0;  // also nan
    if (v >= 1.0f) return max;
    return uint32_t(v * float(max) + 0.5f);
}
}  // namespace

int32_t GpuFormat_PackColour(int32_t format, const float rgba[4], void* out) {
    uint8_t* o = static_cast<uint8_t*>(out);
    switch (format) {
        case kGpuFormat_RGBA8:
            for (int i = 0; i < 4; ++i) o[i] = uint8_t(Unorm(rgba[i], 255));
            return 4;
        case kGpuFormat_R8: o[0] = uint8_t(Unorm(rgba[0], 255)); return 1;
        case kGpuFormat_RG8:
            o[0] = uint8_t(Unorm(rgba[0], 255));
            o[1] = uint8_t(Unorm(rgba[1], 255));
            return 2;
        case kGpuFormat_RGBA4: {
            const uint16_t w = uint16_t(Unorm(rgba[2], 15) | Unorm(rgba[1], 15) << 4 | Unorm(rgba[0], 15) << 8 |
                                        Unorm(rgba[3], 15) << 12);
            std::memcpy(o, &w, 2);
            return 2;
        }
        case kGpuFormat_R16F: {
            const uint16_t h = GpuHalf_FromFloat(rgba[0]);
            std::memcpy(o, &h, 2);
            return 2;
        }
        case kGpuFormat_RGBA16F:
            for (int i = 0; i < 4; ++i) {
                const uint16_t h = GpuHalf_FromFloat(rgba[i]);
                std::memcpy(o + 2 * i, &h, 2);
            }
            return 8;
        case kGpuFormat_R32F: std::memcpy(o, rgba, 4); return 4;
        case kGpuFormat_RGBA32F: std::memcpy(o, rgba, 16); return 16;
        default: return 0;
    }
}

int32_t GpuTextureDesc_Check(const GpuTextureDesc& desc, const GpuDeviceInfo& info) {
    const bool block = GpuFormat_BlockBytes(desc.format) != 0;
    if (!block && GpuFormat_PixelBytes(desc.format) == 0) return kGpu_ErrorInvalidArg;
    if (desc.width < 1 || desc.height < 1) return kGpu_ErrorInvalidArg;
    if (info.maxTextureSize > 0 && (desc.width > info.maxTextureSize || desc.height > info.maxTextureSize))
        return kGpu_ErrorInvalidArg;
    int32_t levels = 1;
    for (int32_t size = desc.width > desc.height ? desc.width : desc.height; size > 1; size >>= 1) ++levels;
    if (desc.mipLevels < 1 || desc.mipLevels > levels) return kGpu_ErrorInvalidArg;
    const uint32_t known = kGpuTex_Sampled | kGpuTex_RenderTarget | kGpuTex_DepthStencil;
    if (desc.use == 0 || (desc.use & ~known) != 0) return kGpu_ErrorInvalidArg;
    const bool depth = desc.format == kGpuFormat_Depth24Stencil8;
    if ((desc.use & kGpuTex_DepthStencil) && !depth) return kGpu_ErrorInvalidArg;
    if ((desc.use & kGpuTex_RenderTarget) && (depth || block)) return kGpu_ErrorInvalidArg;
    if (desc.samples < 1 || (desc.samples & (desc.samples - 1)) != 0) return kGpu_ErrorInvalidArg;
    if (desc.samples > 1) {
        if (desc.mipLevels != 1 || !(desc.use & (kGpuTex_RenderTarget | kGpuTex_DepthStencil)))
            return kGpu_ErrorInvalidArg;
        if (desc.samples > info.maxSamples) return kGpu_ErrorUnsupported;
    }
    if (desc.format == kGpuFormat_BC7 ? !info.compressedBC7 : block && !info.compressedBC)
        return kGpu_ErrorUnsupported;
    return kGpu_Ok;
}

bool GpuTexture_RectInside(const GpuTextureDesc& desc, int32_t level, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    if (level < 0 || level >= desc.mipLevels || x < 0 || y < 0 || width < 1 || height < 1) return false;
    const int32_t w = GpuFormat_LevelSize(desc.width, level), h = GpuFormat_LevelSize(desc.height, level);
    if (width > w - x || height > h - y) return false;
    if (GpuFormat_BlockBytes(desc.format)) {
        if (x % 4 || y % 4) return false;
        if (width % 4 && x + width != w) return false;
        if (height % 4 && y + height != h) return false;
    }
    return true;
}
