#include "runner/gfx/buffer_surface.h"

#include <cstring>

#include "runner/base/memory.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/buffer_functions.h"

namespace {

GR_Texture* SurfaceTexture(int32_t id, bool depth) {
    if (!Surface_Exists(id)) return nullptr;
    return Texture_GetGPUTexture(depth ? Surface_GetDepthTexture(id) : Surface_GetTexture(id));
}

int32_t BytesPerPixel(int32_t id, bool depth) {
    return depth ? int32_t(sizeof(float)) : SurfaceFormat_BytesPerPixel(Surface_GetFormat(id));
}

uint8_t* ReadSurface(int32_t id, bool depth, int32_t* width, int32_t* height, int32_t* bytesPerPixel) {
    GR_Texture* texture = SurfaceTexture(id, depth);
    if (!texture) return nullptr;
    *width = Surface_GetWidth(id);
    *height = Surface_GetHeight(id);
    *bytesPerPixel = BytesPerPixel(id, depth);
    if (depth) return reinterpret_cast<uint8_t*>(GR_Texture_CopyToBuffer(texture));
    return GR_Texture_ReadPixelsEx(texture, 0, 0, *width, *height);
}

int64_t SurfaceBytes(int32_t id, bool depth) {
    if (!SurfaceTexture(id, depth)) return -1;
    return int64_t(Surface_GetWidth(id)) * Surface_GetHeight(id) * BytesPerPixel(id, depth);
}

bool WriteSurface(int32_t id, bool depth, const uint8_t* bytes) {
    GR_Texture* texture = SurfaceTexture(id, depth);
    if (!texture) return false;
    if (depth) {
        // The buffer's bytes need not be aligned for floats.
        const int64_t n = int64_t(Surface_GetWidth(id)) * Surface_GetHeight(id);
        auto* values = static_cast<float*>(KV_ALLOC(uint64_t(n) * sizeof(float), false));
        if (!values) return false;
        std::memcpy(values, bytes, size_t(n) * sizeof(float));
        const bool ok = GR_Texture_CopyFromBuffer(values, texture);
        KV_FREE(values);
        return ok;
    }
    GR_Texture_CopyRectToBuffer(bytes, texture, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
    return true;
}

}  // namespace

int32_t SurfaceFormat_BytesPerPixel(uint32_t format) {
    // Compressed and unknown formats count a byte a pixel here.
    const int32_t bytes = GR_FormatPixelBytes(format);
    return bytes > 0 ? bytes : 1;
}

bool BufferSurface_WriteColour(int32_t id, const uint8_t* bytes) { return WriteSurface(id, false, bytes); }

void BufferSurface_Install() {
    BufferGraphicsServices services{};
    services.surfaceExists = Surface_Exists;
    services.readSurface = ReadSurface;
    services.surfaceBytes = SurfaceBytes;
    services.writeSurface = WriteSurface;
    Buffer_SetGraphicsServices(services);
}
