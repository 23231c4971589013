#include "runner/gfx/readback.h"

#include <cstring>

#include "platform/gpu/gpu.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/value.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/pixel_value.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr uint32_t kFeatureLevel_10_1 = 0xA100;
constexpr uint32_t kDepthMask = 0xFFFFFF;
constexpr double kDepthScale = 16777215.0;

int32_t g_viewport[4] = {};        // as drawing code last asked for it
int32_t g_deviceViewport[4] = {};  // as last given to the device
int32_t g_scissor[4] = {};         // as last given to the device

void CacheScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_scissor[0] = x, g_scissor[1] = y, g_scissor[2] = width, g_scissor[3] = height;
}

// The part of a rectangle that lies inside a texture, and where that part
// starts in the caller's block. 64-bit sums: a script's rectangle may lie
// anywhere in the 32-bit range.
struct Clipped {
    int32_t x0, y0, width, height;
    int32_t skipX, skipY;
};

bool Clip(const GR_Texture& t, int32_t x, int32_t y, int32_t width, int32_t height, Clipped* out) {
    const int64_t skipX = x < 0 ? -int64_t(x) : 0, skipY = y < 0 ? -int64_t(y) : 0;
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t w = int64_t(width) - skipX, h = int64_t(height) - skipY;
    if (w > t.width - x0) w = t.width - x0;
    if (h > t.height - y0) h = t.height - y0;
    if (w <= 0 || h <= 0) return false;
    *out = {int32_t(x0), int32_t(y0), int32_t(w), int32_t(h), int32_t(skipX), int32_t(skipY)};
    return true;
}

// The device texture a read takes its pixels from: a multisampled target is
// read from the plain texture it resolves into.
GpuTexture* ReadableDevice(GR_Texture* t) {
    if (!GR_Texture_EnsureDevice(t)) return nullptr;
    return GR_Texture_ShaderObject(t);
}

bool IsDepth(const GR_Texture* t) { return t->format == uint32_t(kGpuFormat_Depth24Stencil8); }

void SetReal(RValue* v, double d) {
    v->real = d;
    v->flags = 0;
    v->kind = KIND_REAL;
}

// The whole depth-stencil level as engine words (depth bits 0-23, stencil
// 24-31); null (reported) when the device cannot read it.
uint32_t* ReadDepthWords(GR_Texture* t) {
    const uint64_t count = uint64_t(t->width) * uint64_t(t->height);
    auto* words = static_cast<uint32_t*>(KV_ALLOC(count * 4, true));
    if (!words) return nullptr;  // reported by the allocator
    const int32_t result = GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(t), 0, 0, t->width, t->height, words, 0);
    if (result < 0) {
        GR_D3D_CheckHResult(result, "GR_D3D_Context->Map", __FILE__, __LINE__);
        KV_FREE(words);
        return nullptr;
    }
    return words;
}

}  // namespace

// ---- viewport and scissor ----------------------------------------------------------

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (!GR_D3D_Device) return;
    Graphics_Flush();
    g_viewport[0] = x, g_viewport[1] = y, g_viewport[2] = width, g_viewport[3] = height;
    GR_D3D_SetViewport(x, y, width, height);
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    g_deviceViewport[0] = x, g_deviceViewport[1] = y, g_deviceViewport[2] = width, g_deviceViewport[3] = height;
    // The rasterizer keeps the scissor test on: the scissor follows the viewport.
    CacheScissor(x, y, width, height);
    if (!GR_D3D_Device) return;
    GR_D3D_Device->SetViewport(x, y, width, height, 0.0f, 1.0f);
    GR_D3D_Device->SetScissor(x, y, width, height);
}

void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    if (x) *x = g_deviceViewport[0];
    if (y) *y = g_deviceViewport[1];
    if (width) *width = g_deviceViewport[2];
    if (height) *height = g_deviceViewport[3];
}

void Graphics_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    if (x) *x = g_viewport[0];
    if (y) *y = g_viewport[1];
    if (width) *width = g_viewport[2];
    if (height) *height = g_viewport[3];
}

void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    CacheScissor(x, y, width, height);
    if (GR_D3D_Device) GR_D3D_Device->SetScissor(x, y, width, height);
}

void GR_D3D_GetScissor(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    if (x) *x = g_scissor[0];
    if (y) *y = g_scissor[1];
    if (width) *width = g_scissor[2];
    if (height) *height = g_scissor[3];
}

// ---- reading back ------------------------------------------------------------------

uint8_t* GR_Texture_ReadPixelsEx(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    Graphics_Flush();
    if (!texture) return nullptr;
    Clipped c;
    if (!Clip(*texture, x, y, width, height, &c)) return nullptr;
    // Blocks have no pixels to cut a rectangle from.
    const int32_t pixelBytes = GpuFormat_PixelBytes(int32_t(texture->format));
    if (pixelBytes == 0) return nullptr;
    GpuTexture* device = ReadableDevice(texture);
    if (!device) return nullptr;
    // The block has the size asked for, as a staging texture would, and the
    // device makes none larger than its largest texture: such a read fails
    // whole, before any memory is paid for it.
    const int32_t largest = GR_MaxTextureSize();
    if (width > largest || height > largest) {
        GR_D3D_CheckHResult(kGpu_ErrorInvalidArg, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return nullptr;
    }

    const uint64_t rowBytes = uint64_t(width) * uint64_t(pixelBytes);
    auto* block = static_cast<uint8_t*>(KV_ALLOC(rowBytes * uint64_t(height), true));
    if (!block) return nullptr;  // reported by the allocator
    // The inside part lands in place: the block's own rows are the pitch.
    uint8_t* at = block + uint64_t(c.skipY) * rowBytes + uint64_t(c.skipX) * uint64_t(pixelBytes);
    const int32_t result = GR_D3D_Device->ReadTexture(device, c.x0, c.y0, c.width, c.height, at, int64_t(rowBytes));
    if (result < 0) {
        GR_D3D_CheckHResult(result, "GR_D3D_Context->Map", __FILE__, __LINE__);
        KV_FREE(block);
        return nullptr;
    }
    return block;
}

uint8_t* GR_Texture_ReadPixels(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    return GR_Texture_ReadPixelsEx(texture, x, y, width, height);
}

uint8_t* Graphics_ReadScreenPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* format) {
    KV_ASSERT(Thread_IsMain());
    Graphics_Flush();
    GR_Texture* screen = GR_ScreenTexture();
    if (format) *format = screen ? int32_t(screen->format) : int32_t(kGpuFormat_RGBA8);
    return GR_Texture_ReadPixelsEx(screen, x, y, width, height);
}

bool Graphics_ReadPixel(int32_t x, int32_t y, RValue* result) {
    KV_ASSERT(Thread_IsMain());
    int32_t format = kGpuFormat_RGBA8;
    uint8_t* data = Graphics_ReadScreenPixels(x, y, 1, 1, &format);
    if (!data) {
        RValue_Release(result);
        SetReal(result, 0.0);
        return false;
    }
    Pixel_ToValue(result, data, format);
    // Numbers from a pixel are at most 32 bits wide; a colour word stays unsigned.
    if (RValue_GetKind(result) == KIND_REAL) result->real = double(uint32_t(uint64_t(result->real)));
    KV_FREE(data);
    return true;
}

// ---- depth -------------------------------------------------------------------------

float* GR_Texture_CopyToBuffer(GR_Texture* depth) {
    KV_ASSERT(Thread_IsMain());
    if (!depth || depth->sampleCount > 1 || !IsDepth(depth)) return nullptr;
    Graphics_Flush();
    if (!GR_Texture_EnsureDevice(depth)) return nullptr;
    uint32_t* words = ReadDepthWords(depth);
    if (!words) return nullptr;
    // Turned into floats in place: both are four bytes.
    const uint64_t count = uint64_t(depth->width) * uint64_t(depth->height);
    for (uint64_t i = 0; i < count; ++i) {
        const float value = float(double(words[i] & kDepthMask) / kDepthScale);
        std::memcpy(&words[i], &value, sizeof value);
    }
    return reinterpret_cast<float*>(words);
}

bool GR_Texture_CopyFromBuffer(const float* values, GR_Texture* depth) {
    KV_ASSERT(Thread_IsMain());
    if (!values || !depth || Display_FeatureLevel() < kFeatureLevel_10_1 || depth->sampleCount > 1 || !IsDepth(depth))
        return false;
    Graphics_Flush();
    if (!GR_Texture_EnsureDevice(depth)) return false;
    uint32_t* words = ReadDepthWords(depth);
    if (!words) return false;
    const uint64_t count = uint64_t(depth->width) * uint64_t(depth->height);
    for (uint64_t i = 0; i < count; ++i) {
        // Written so that NaN lands on 0 like any value below the range.
        const float f = values[i];
        const double v = f > 0.0f ? (f < 1.0f ? double(f) : 1.0) : 0.0;
        words[i] = (words[i] & ~kDepthMask) | uint32_t(v * kDepthScale);
    }
    const int32_t result = GR_D3D_Device->UploadTexture(GR_Texture_ShaderObject(depth), 0, 0, 0, depth->width, depth->height, words, 0);
    KV_FREE(words);
    if (result < 0) {
        GR_D3D_CheckHResult(result, "GR_D3D_Context->Map", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// ---- writing -----------------------------------------------------------------------

void GR_Texture_CopyRectToBuffer(const void* pixels, GR_Texture* texture, int32_t x, int32_t y, int32_t width,
                                 int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (!pixels || !texture) return;
    Clipped c;
    if (!Clip(*texture, x, y, width, height, &c)) return;
    const int32_t pixelBytes = GpuFormat_PixelBytes(int32_t(texture->format));
    if (pixelBytes == 0) return;
    Graphics_Flush();

    const uint64_t rowBytes = uint64_t(width) * uint64_t(pixelBytes);
    const auto* from =
        static_cast<const uint8_t*>(pixels) + uint64_t(c.skipY) * rowBytes + uint64_t(c.skipX) * uint64_t(pixelBytes);
    // The CPU copy is what the texture is rebuilt from after a device loss: it
    // takes the same pixels.
    if (texture->pixels) {
        const uint64_t textureRow = uint64_t(texture->width) * uint64_t(pixelBytes);
        const size_t length = size_t(c.width) * size_t(pixelBytes);
        for (int32_t i = 0; i < c.height; ++i)
            std::memcpy(texture->pixels + uint64_t(c.y0 + i) * textureRow + uint64_t(c.x0) * uint64_t(pixelBytes),
                        from + uint64_t(i) * rowBytes, length);
    }
    if (!GR_Texture_EnsureDevice(texture)) return;
    // One upload of the clipped rows, the block's row length as their pitch.
    const int32_t result =
        GR_D3D_Device->UploadTexture(GR_Texture_ShaderObject(texture), 0, c.x0, c.y0, c.width, c.height, from, int64_t(rowBytes));
    if (result < 0) GR_D3D_CheckHResult(result, "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
}

// ---- drawing one texture into another ----------------------------------------------

void GR_Texture_DrawFromTexture(GR_Texture* destination, float x, float y, GR_Texture* source, float sourceX,
                                float sourceY, float width, float height) {
    KV_ASSERT(Thread_IsMain());
    if (!destination || !source || !GR_D3D_Device) return;
    Graphics_Flush();
    float view[16], projection[16], world[16];
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    Graphics_GetMatrix(kMatrixWorld, world);
    int32_t vx, vy, vw, vh;
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);

    Graphics_SetTargetView(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f);
    // Off until the caller's surface-stack pop restores it.
    Graphics_SetSpriteCull(false);
    const float x1 = x + width, y1 = y + height;
    const QuadCorners corners{{x, x1, x1, x}, {y, y, y1, y1}};
    constexpr uint32_t kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    TPE_WriteQuad(source, corners, sourceX / float(source->width), sourceY / float(source->height),
                  (sourceX + width) / float(source->width), (sourceY + height) / float(source->height), kWhite);
    Graphics_Flush();
    Graphics_SetViewProjection(world, view, projection);
    GR_D3D_SetViewport(vx, vy, vw, vh);
}

// ---- surface formats ---------------------------------------------------------------

bool Graphics_IsSurfaceFormatSupported(int32_t format) {
    KV_ASSERT(Thread_IsMain());
    if (!GR_D3D_Device) {
        // Before the device: the formats every device has as blendable targets.
        switch (format) {
            case kGpuFormat_RGBA8:
            case kGpuFormat_R16F:
            case kGpuFormat_R32F:
            case kGpuFormat_R8:
            case kGpuFormat_RG8:
            case kGpuFormat_RGBA16F:
            case kGpuFormat_RGBA32F: return true;
            default: return false;
        }
    }
    // Every colour format the device makes as a sampled target is blendable
    // on it (desktop GL 3.3 blends fixed-point and float targets alike).
    GpuTextureDesc desc;
    desc.format = format;
    desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
    return GpuTextureDesc_Check(desc, GR_D3D_Device->Info()) == kGpu_Ok;
}
