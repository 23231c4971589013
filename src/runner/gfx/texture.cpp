#include "runner/gfx/texture.h"

#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture_group.h"

namespace {

constexpr int32_t kStageCount = 8;
constexpr int32_t kTargetSlots = 4;
constexpr int32_t kTargetStackTop = 8;  // entries 0..8
constexpr int32_t kSamplerMipEnable = 9;
// Whatever the device level, nothing wider or higher is ever made.
constexpr int32_t kLargestTexture = 16384;

struct RenderTargetEntry {
    GR_Texture* colour[kTargetSlots];
    GR_Texture* depth;
};

GR_Texture* g_textures = nullptr;  // every texture, newest first
uint32_t g_generation = 1;
int32_t g_maxTextureSize = 2048;
int32_t g_textureDebugLevel = 0;
GR_Texture* g_white = nullptr;
GR_Texture* g_screen = nullptr;

GR_Texture* g_stages[kStageCount] = {};
uint32_t g_swapCount = 0;

RenderTargetEntry g_targets[kTargetStackTop + 1] = {};
int32_t g_targetDepth = 0;


bool IsBlockFormat(uint32_t format) { return GpuFormat_BlockBytes(int32_t(format)) != 0; }

// Bytes of a whole level of width x height in a texture format.
uint64_t LevelBytes(uint32_t format, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    if (IsBlockFormat(format)) return uint64_t(GpuFormat_LevelBytes(int32_t(format), width, height));
    return uint64_t(GR_FormatPixelBytes(format)) * uint64_t(width) * uint64_t(height);
}

uint64_t RowBytes(uint32_t format, int32_t width) {
    if (IsBlockFormat(format)) return uint64_t(GpuFormat_RowBytes(int32_t(format), width));
    return uint64_t(GR_FormatPixelBytes(format)) * uint64_t(width);
}

void Link(GR_Texture* t) {
    t->next = g_textures;
    g_textures = t;
}

void RemoveFromTargets(GR_Texture* t) {
    for (RenderTargetEntry& e : g_targets) {
        for (GR_Texture*& c : e.colour)
            if (c == t) c = nullptr;
        if (e.depth == t) e.depth = nullptr;
    }
}

// Binds the white texture (or nothing without one) on a device stage.
void BindWhite(int32_t stage) {
    GpuTexture* view = nullptr;
    if (g_white && GR_Texture_EnsureDevice(g_white)) view = g_white->device->texture;
    GR_D3D_Device->SetTexture(stage, view);
}

// A page's device texture came or went: logged by its group's name (pages of
// no group only at the higher level), and the group recomputes its status.
void Announce(const GR_Texture* t, const char* what) {
    if (g_textureDebugLevel > 0) {
        if (const char* group = t->pageIndex >= 0 ? Texture_GroupName(t->pageIndex) : nullptr)
            GameConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what, group,
                                   t->pageIndex, t->width, t->height);
        else if (g_textureDebugLevel > 1)
            GameConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                   t->pageIndex, t->width, t->height);
    }
    if (t->pageIndex >= 0) Texture_NotifyGroup(t->pageIndex);
}

void CheckMade(const void* object, const char* call, int line) {
    if (!object) GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), call, __FILE__, line);
}

// The next level of an RGBA8 chain: halves each side that is above 1 and
// averages the texels each new texel covers, per channel, truncated.
void HalveRGBA8(const uint8_t* from, int32_t w, int32_t h, uint8_t* to, int32_t nw, int32_t nh) {
    if (w == 1 || h == 1) {
        // A single row or column: its texels lie one after another.
        for (int32_t i = 0, n = nw * nh; i < n; ++i) {
            const uint8_t* a = from + size_t(i) * 8;
            for (int c = 0; c < 4; ++c) to[size_t(i) * 4 + size_t(c)] = uint8_t((a[c] + a[4 + c]) >> 1);
        }
        return;
    }
    const size_t row = size_t(w) * 4;
    for (int32_t y = 0; y < nh; ++y) {
        const uint8_t* top = from + size_t(2 * y) * row;
        uint8_t* out = to + size_t(y) * size_t(nw) * 4;
        for (int32_t x = 0; x < nw; ++x) {
            const uint8_t* a = top + size_t(x) * 8;
            const uint8_t* b = a + row;
            for (int c = 0; c < 4; ++c)
                out[size_t(x) * 4 + size_t(c)] = uint8_t((a[c] + a[4 + c] + b[c] + b[4 + c]) >> 2);
        }
    }
}

// Uploads levels 1.. of an RGBA8 texture made from its level 0 on the CPU.
void UploadChain(GpuTexture* texture, const uint8_t* level0, int32_t width, int32_t height, int32_t levels) {
    const int32_t w1 = width / 2 > 0 ? width / 2 : 1, h1 = height / 2 > 0 ? height / 2 : 1;
    const size_t scratch = size_t(w1) * size_t(h1) * 4;
    auto* buffers = static_cast<uint8_t*>(KV_ALLOC(scratch * 2, false));
    const uint8_t* from = level0;
    int32_t w = width, h = height;
    for (int32_t level = 1; level < levels && (w > 1 || h > 1); ++level) {
        const int32_t nw = w / 2 > 0 ? w / 2 : 1, nh = h / 2 > 0 ? h / 2 : 1;
        uint8_t* to = buffers + (level & 1 ? 0 : scratch);
        HalveRGBA8(from, w, h, to, nw, nh);
        GR_D3D_CheckHResult(GR_D3D_Device->UploadTexture(texture, level, 0, 0, nw, nh, to, 0),
                            "GR_D3D_Device->UpdateSubresource", __FILE__, __LINE__);
        from = to;
        w = nw;
        h = nh;
    }
    KV_FREE(buffers);
}

// Uploads levels 1.. stored one after another in the image, each side halved
// and rounded up from the one before.
void UploadStoredLevels(GpuTexture* texture, uint32_t format, const uint8_t* pixels, uint64_t bytes, int32_t width,
                        int32_t height, int32_t levels) {
    uint64_t offset = LevelBytes(format, width, height);
    int32_t w = width, h = height;
    for (int32_t level = 1; level < levels; ++level) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        const uint64_t size = LevelBytes(format, w, h);
        if (offset + size > bytes) break;  // an image with fewer levels than it says
        const int32_t dw = GpuFormat_LevelSize(width, level), dh = GpuFormat_LevelSize(height, level);
        GR_D3D_CheckHResult(
            GR_D3D_Device->UploadTexture(texture, level, 0, 0, dw, dh, pixels + offset, int64_t(RowBytes(format, w))),
            "GR_D3D_Device->UpdateSubresource", __FILE__, __LINE__);
        offset += size;
    }
}

// A multisample count the device takes for the format, or 1.
int32_t SampleCountFor(uint32_t format) {
    const int32_t count = Display_GetMultisample();
    // A count of 1 is a plain texture: nothing to resolve.
    if (count <= 1) return 1;
    return GR_D3D_Device->SupportsSamples(int32_t(format), count) ? count : 1;
}

}  // namespace

int32_t GR_FormatPixelBytes(uint32_t format) {
    switch (format) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 16: return 0;
        case 6:
        case 8:
        case 10: return 4;
        case 9:
        case 11:
        case 13: return 2;
        case 14: return 8;
        case 15: return 16;
        default: return 1;  // 7, 12 and formats of no device format
    }
}

uint32_t GR_DeviceGeneration() { return g_generation; }
void GR_BumpDeviceGeneration() { ++g_generation; }

void GR_SetTextureDebugLevel(int32_t level) { g_textureDebugLevel = level; }
int32_t GR_TextureDebugLevel() { return g_textureDebugLevel; }

// ---- creation ----------------------------------------------------------------------

GR_Texture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t creationFlags,
                              uint32_t format) {
    GR_Texture* t = new GR_Texture;
    t->format = format;
    t->mipCount = mipCount;
    if (creationFlags & kTextureCreate_MarkMips) t->flags |= kTextureFlag_MipsMarked;
    if (creationFlags & kTextureCreate_Kept) t->flags |= kTextureFlag_Kept;
    const bool target = (creationFlags & kTextureCreate_RenderTarget) != 0;
    if (!target && (creationFlags & kTextureCreate_Depth)) t->flags |= kTextureFlag_Depth;
    Link(t);
    if (width <= 0 || height <= 0) return t;  // 0 x 0, nothing to hold

    if (target || (creationFlags & kTextureCreate_Depth)) {
        t->width = width;
        t->height = height;
        t->mipCount = 0;
        return t;
    }
    t->width = width < g_maxTextureSize ? width : g_maxTextureSize;
    t->height = height < g_maxTextureSize ? height : g_maxTextureSize;
    // Zero-filled: nothing of an old heap block may reach a texture or a readback.
    const uint64_t bytes = LevelBytes(format, width, height);
    t->pixelStore = static_cast<uint8_t*>(KV_ALLOC(bytes, true));
    t->pixels = t->pixelStore;
    return t;
}

bool Graphics_CopySurface(GR_Texture* texture, int32_t width, int32_t height, const void* pixels, uint32_t byteLength,
                          uint32_t format) {
    if (!texture) return false;
    if (texture->width <= 0 || texture->height <= 0 || width <= 0 || height <= 0) return true;
    if (format != texture->format) {
        StartupConsole->Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    if (!texture->pixelStore || !pixels) return false;
    const int32_t rows = texture->height < height ? texture->height : height;
    const int32_t columns = texture->width < width ? texture->width : width;
    const auto* source = static_cast<const uint8_t*>(pixels);
    uint8_t* store = texture->pixelStore;
    const uint64_t sourceRow = RowBytes(format, width), storeRow = RowBytes(format, texture->width);
    // Block formats copy whole rows of blocks; nothing is repeated beyond them.
    const int32_t copiedRows = IsBlockFormat(format) ? (rows + 3) / 4 : rows;
    if (uint64_t(copiedRows) * sourceRow > byteLength) {
        StartupConsole->Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    const uint64_t copied = RowBytes(format, columns);
    for (int32_t y = 0; y < copiedRows; ++y)
        std::memcpy(store + uint64_t(y) * storeRow, source + uint64_t(y) * sourceRow, size_t(copied));

    if (!IsBlockFormat(format)) {
        // One more column and row, copies of the image's last, so filtering at
        // the edge does not pull in what lies beyond.
        const size_t pixel = size_t(GR_FormatPixelBytes(format));
        const bool wider = width < texture->width, higher = height < texture->height;
        if (wider)
            for (int32_t y = 0; y < rows; ++y)
                std::memcpy(store + uint64_t(y) * storeRow + uint64_t(width) * pixel,
                            source + uint64_t(y) * sourceRow + uint64_t(width - 1) * pixel, pixel);
        if (higher)
            std::memcpy(store + uint64_t(height) * storeRow, source + uint64_t(height - 1) * sourceRow, size_t(copied));
        if (wider && higher)
            std::memcpy(store + uint64_t(height) * storeRow + uint64_t(width) * pixel,
                        source + uint64_t(height - 1) * sourceRow + uint64_t(width - 1) * pixel, pixel);
    }

    if (texture->device && texture->device->texture && GR_D3D_Device) {
        GR_D3D_CheckHResult(GR_D3D_Device->UploadTexture(texture->device->texture, 0, 0, 0, texture->width,
                                                         texture->height, store, int64_t(storeRow)),
                            "GR_D3D_Device->UpdateSubresource", __FILE__, __LINE__);
    }
    return true;
}

GR_Texture* GR_Texture_CreateFromPixelData(const void* pixels, uint32_t byteLength, int32_t width, int32_t height,
                                           GR_TextureInfo* info, uint32_t format, uint32_t creationFlags) {
    GR_Texture* t = GR_Texture_Create(width, height, 0, creationFlags, format);
    if (info) {
        info->width = t->width;
        info->height = t->height;
        info->bitsPerPixel = 8 * GR_FormatPixelBytes(format);
        info->mipCount = 0;
        info->requestedFormat = format;
        info->reserved = -1;
        info->format = t->format;
    }
    if (creationFlags & kTextureCreate_CopyAsIs) {
        if (t->pixelStore && pixels) {
            const uint64_t store = LevelBytes(format, width, height);
            std::memcpy(t->pixelStore, pixels, size_t(byteLength < store ? byteLength : store));
        }
    } else {
        Graphics_CopySurface(t, width, height, pixels, byteLength, format);
    }
    return t;
}

GR_Texture* GR_Texture_CreateFromImage(const void* image, uint32_t length, GR_TextureInfo* info, bool scalable,
                                       bool lent) {
    const ImageKind kind = Image_Kind(image, length);
    if (kind == kImage_Unknown) return nullptr;
    // No pixel store: the pixels come from the image.
    GR_Texture* t = GR_Texture_Create(1, 1, 0, kTextureCreate_RenderTarget, kGpuFormat_RGBA8);
    t->sourceImage = static_cast<const uint8_t*>(image);
    t->sourceImageLength = length;
    t->sourceImageLent = lent;
    ImageHeader header;
    const bool read = Image_ReadHeader(kind, image, length, &header);
    if (kind == kImage_Raw || kind == kImage_Dds) {
        if (read) {
            t->width = header.width;
            t->height = header.height;
            t->format = header.format;
            if (kind == kImage_Dds && header.mipCount > 1) {
                t->mipCount = header.mipCount;
                t->flags |= kTextureFlag_OwnMips;
            }
        } else if (kind == kImage_Raw) {
            StartupConsole->Output("an error occured\n");
        }
    } else {
        if (!scalable) t->flags |= kTextureFlag_Unscaled;
        if (read) {
            t->width = header.width;
            t->height = header.height;
        } else {
            StartupConsole->Output("an error occured\n");
        }
    }
    if (info) {
        info->width = t->width;
        info->height = t->height;
        info->mipCount = t->mipCount;
        info->format = t->format;
        info->bitsPerPixel = t->format == kGpuFormat_RGBA8 ? 32 : 16;
    }
    return t;
}

// ---- device objects ----------------------------------------------------------------

bool SetupD3DTexture(GR_Texture* texture, int32_t mipMode, const void* pixels, int32_t width, int32_t height) {
    if (!texture || !GR_D3D_Device) return false;
    const bool hadMips = (texture->flags & kTextureFlag_HasMips) != 0;
    texture->flags &= ~kTextureFlag_HasMips;

    // The pixel source.
    DecodedImage decoded;
    const uint8_t* source = nullptr;
    uint64_t sourceBytes = 0;
    int32_t w = texture->width, h = texture->height;
    if (!texture->sourceImage) {
        source = texture->pixels;
        sourceBytes = texture->pixels ? LevelBytes(texture->format, w, h) : 0;
    } else if (pixels) {
        source = static_cast<const uint8_t*>(pixels);
        w = width;
        h = height;
        sourceBytes = LevelBytes(texture->format, w, h);
    } else {
        const ImageKind kind = Image_Kind(texture->sourceImage, texture->sourceImageLength);
        if (Image_Decode(kind, texture->sourceImage, texture->sourceImageLength,
                         !(texture->flags & kTextureFlag_Unscaled), &decoded)) {
            source = decoded.pixels;
            sourceBytes = decoded.bytes;
            w = decoded.width;
            h = decoded.height;
        }
    }
    if (w > kLargestTexture || h > kLargestTexture) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      texture->width, texture->height, kLargestTexture);
        ShowMessageBox(text);
        Image_FreeDecoded(&decoded);
        return false;
    }
    if (w <= 0 || h <= 0) {
        // Nothing a device can hold.
        Image_FreeDecoded(&decoded);
        return false;
    }

    GpuTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = int32_t(texture->format);
    desc.mipLevels = 1;
    desc.samples = 1;
    desc.use = kGpuTex_Sampled;
    if (texture->format == kGpuFormat_RGBA8 && source) texture->flags |= kTextureFlag_Mipmappable;

    // -1 keeps the chain the texture had.
    if (mipMode < 0) mipMode = hadMips ? 1 : 0;
    const bool chain = (texture->flags & kTextureFlag_Mipmappable) &&
                       (mipMode == 1 || (mipMode == 2 && (texture->flags & kTextureFlag_MipsMarked)));
    if (chain) {
        int32_t levels = 1;
        for (int32_t size = w > h ? w : h; size > 1; size /= 2) ++levels;
        if (texture->mipCount > 0 && levels > texture->mipCount + 1) levels = texture->mipCount + 1;
        desc.mipLevels = levels;
    }
    if (texture->flags & kTextureFlag_OwnMips) desc.mipLevels = texture->mipCount > 1 ? texture->mipCount : 1;

    auto* device = new GR_TextureDevice;
    device->owner = GR_D3D_Device;
    texture->sampleCount = 1;
    if (texture->flags & kTextureFlag_Depth) {
        desc.format = kGpuFormat_Depth24Stencil8;
        desc.use = kGpuTex_Sampled | kGpuTex_DepthStencil;
        desc.mipLevels = 1;
        desc.samples = SampleCountFor(kGpuFormat_Depth24Stencil8);
        device->texture = GR_D3D_Device->CreateTexture(desc, nullptr, 0);
        CheckMade(device->texture, "GR_D3D_Device->CreateTexture2D", __LINE__);
        texture->sampleCount = desc.samples;
    } else if (!source) {
        // A colour render target.
        const int32_t samples = SampleCountFor(texture->format);
        if (samples > 1) {
            GpuTextureDesc drawn = desc;
            drawn.samples = samples;
            drawn.use = kGpuTex_RenderTarget;
            device->multisampled = GR_D3D_Device->CreateTexture(drawn, nullptr, 0);
            CheckMade(device->multisampled, "GR_D3D_Device->CreateTexture2D", __LINE__);
        }
        if (device->multisampled) {
            device->flags |= kTextureDevice_Multisampled;
            texture->sampleCount = samples;
        } else {
            desc.use |= kGpuTex_RenderTarget;
        }
        device->texture = GR_D3D_Device->CreateTexture(desc, nullptr, 0);
        CheckMade(device->texture, "GR_D3D_Device->CreateTexture2D", __LINE__);
    } else {
        const uint64_t level0 = LevelBytes(texture->format, w, h);
        if (sourceBytes >= level0) {
            device->texture = GR_D3D_Device->CreateTexture(desc, source, int64_t(RowBytes(texture->format, w)));
            CheckMade(device->texture, "GR_D3D_Device->CreateTexture2D", __LINE__);
        }
        if (device->texture && desc.mipLevels > 1) {
            if (texture->flags & kTextureFlag_OwnMips)
                UploadStoredLevels(device->texture, texture->format, source, sourceBytes, w, h, desc.mipLevels);
            else UploadChain(device->texture, source, w, h, desc.mipLevels);
            texture->flags |= kTextureFlag_HasMips;
        }
        // A 1 x 1 texture's whole chain is its one level: marked as a chain, so
        // that the mip mode that asked for it does not make it again at every bind.
        if (device->texture && chain) texture->flags |= kTextureFlag_HasMips;
    }
    Image_FreeDecoded(&decoded);
    if (!device->texture) {
        if (device->multisampled) GR_D3D_Device->DestroyTexture(device->multisampled);
        delete device;
        texture->flags &= ~kTextureFlag_HasMips;
        texture->sampleCount = 1;
        return false;
    }
    device->desc = desc;
    device->generation = g_generation;
    texture->device = device;
    if (!(texture->flags & kTextureFlag_Resident)) {
        texture->flags |= kTextureFlag_Resident;
        Announce(texture, "unpacked");
    }
    return true;
}

bool GR_Texture_EnsureDevice(GR_Texture* texture, bool resolve, int32_t mipMode, const void* pixels, int32_t width,
                             int32_t height) {
    if (!texture || !GR_D3D_Device) return false;
    const GR_TextureDevice* d = texture->device;
    bool rebuild = !d || d->generation != g_generation || d->owner != GR_D3D_Device;
    const uint32_t f = texture->flags;
    switch (mipMode) {
        case 0: rebuild |= (f & kTextureFlag_HasMips) != 0; break;
        case 1: rebuild |= (f & kTextureFlag_Mipmappable) && !(f & kTextureFlag_HasMips); break;
        case 2:
            rebuild |= ((f & kTextureFlag_MipsMarked) && !(f & kTextureFlag_HasMips)) ||
                       ((f & kTextureFlag_HasMips) && !(f & (kTextureFlag_MipsMarked | kTextureFlag_OwnMips)));
            break;
        default: break;
    }
    if (rebuild) {
        GR_Texture_ReleaseDevice(texture);
        if (!SetupD3DTexture(texture, mipMode, pixels, width, height)) return false;
    }
    GR_TextureDevice* device = texture->device;
    if (resolve && (device->flags & kTextureDevice_Multisampled) && (device->flags & kTextureDevice_Drawn)) {
        GR_D3D_CheckHResult(GR_D3D_Device->ResolveTexture(device->multisampled, device->texture),
                            "GR_D3D_Context->ResolveSubresource", __FILE__, __LINE__);
        device->flags &= ~kTextureDevice_Drawn;
    }
    return true;
}

bool GR_Texture_Prefetch(GR_Texture* texture) {
    return GR_Texture_EnsureDevice(texture, true, int32_t(g_RenderStateManager.GetSamplerState(0, kSamplerMipEnable)));
}

bool GR_Texture_PrefetchPixels(GR_Texture* texture, const void* pixels, int32_t width, int32_t height) {
    return GR_Texture_EnsureDevice(texture, true, int32_t(g_RenderStateManager.GetSamplerState(0, kSamplerMipEnable)),
                                   pixels, width, height);
}

bool GR_Texture_UpdateRect(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!texture || !texture->pixelStore) return false;
    if (!texture->device || !texture->device->texture || !GR_D3D_Device) return true;
    int32_t right = x + width, bottom = y + height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (right > texture->width) right = texture->width;
    if (bottom > texture->height) bottom = texture->height;
    if (x >= texture->width || y >= texture->height || right <= x || bottom <= y) return true;
    // Straight from the store: its rows are the texture's width apart.
    const uint64_t row = RowBytes(texture->format, texture->width);
    const uint8_t* first = texture->pixelStore + uint64_t(y) * row + RowBytes(texture->format, x);
    GR_D3D_CheckHResult(
        GR_D3D_Device->UploadTexture(texture->device->texture, 0, x, y, right - x, bottom - y, first, int64_t(row)),
        "GR_D3D_Device->UpdateSubresource", __FILE__, __LINE__);
    return true;
}

void GR_Texture_ReleaseDevice(GR_Texture* texture) {
    if (!texture || !texture->device) return;
    if (texture->flags & kTextureFlag_Resident) {
        texture->flags &= ~kTextureFlag_Resident;
        Announce(texture, "flushed");
    }
    GR_TextureDevice* d = texture->device;
    // Objects of a device that is gone are only forgotten: the device that made
    // them released them with itself.
    if (d->owner == GR_D3D_Device && GR_D3D_Device) {
        GR_D3D_Device->DestroyTexture(d->texture);
        if (d->multisampled) GR_D3D_Device->DestroyTexture(d->multisampled);
    }
    delete d;
    texture->device = nullptr;
}

void GR_Texture_ReleaseAllDevice() {
    for (GR_Texture* t = g_textures; t; t = t->next) GR_Texture_ReleaseDevice(t);
}

GpuTexture* GR_Texture_RenderTargetObject(const GR_Texture* texture) {
    const GR_TextureDevice* d = texture ? texture->device : nullptr;
    if (!d) return nullptr;
    if (d->flags & kTextureDevice_Multisampled) return d->multisampled;
    return (d->desc.use & kGpuTex_RenderTarget) ? d->texture : nullptr;
}

GpuTexture* GR_Texture_DepthObject(const GR_Texture* texture) {
    const GR_TextureDevice* d = texture ? texture->device : nullptr;
    return d && (d->desc.use & kGpuTex_DepthStencil) ? d->texture : nullptr;
}

GpuTexture* GR_Texture_ShaderObject(const GR_Texture* texture) {
    return texture && texture->device ? texture->device->texture : nullptr;
}

void GR_Texture_Unbind(GR_Texture* texture) {
    if (!texture) return;
    Graphics_ForgetTexture(texture);
    RemoveFromTargets(texture);
    GR_Texture_ReleaseDevice(texture);
}

void GR_Texture_Free(GR_Texture* texture) {
    if (!texture) return;
    g_RenderStateManager.ForgetTexture(texture);
    Graphics_ForgetTexture(texture);
    if (texture != g_screen) {
        for (int32_t d = 0; d <= g_targetDepth; ++d)
            for (GR_Texture* c : g_targets[d].colour)
                if (c == texture) {
                    Error_Raise("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
    }
    RemoveFromTargets(texture);
    for (int32_t s = 0; s < kStageCount; ++s)
        if (g_stages[s] == texture) GR_Texture_BindStage(s, nullptr, true);
    // A forced bind without a device does not reach the stage table.
    for (GR_Texture*& s : g_stages)
        if (s == texture) s = nullptr;
    GR_Texture_ReleaseDevice(texture);
    if (!texture->sourceImageLent) KV_FREE(const_cast<uint8_t*>(texture->sourceImage));
    KV_FREE(texture->pixelStore);
    for (GR_Texture** link = &g_textures; *link; link = &(*link)->next) {
        if (*link == texture) {
            *link = texture->next;
            break;
        }
    }
    if (texture == g_white) g_white = nullptr;
    if (texture == g_screen) g_screen = nullptr;
    delete texture;
}

GR_Texture* GR_Texture_First() { return g_textures; }

int32_t GR_Texture_Count() {
    int32_t n = 0;
    for (GR_Texture* t = g_textures; t; t = t->next) ++n;
    return n;
}

// ---- built-in textures -------------------------------------------------------------

GR_Texture* GR_WhiteTexture() { return g_white; }
GR_Texture* GR_ScreenTexture() { return g_screen; }

GR_Texture* GR_CreateWhiteTexture() {
    constexpr int32_t kSize = 16;
    GR_Texture* t = GR_Texture_Create(kSize, kSize, 0, 0, kGpuFormat_RGBA8);
    std::memset(t->pixelStore, 0xFF, size_t(kSize) * kSize * 4);
    return t;
}

GR_Texture* GR_CreateScreenTexture() {
    int32_t w = Display_BackBufferWidth(), h = Display_BackBufferHeight();
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    GR_Texture* t = GR_Texture_Create(w, h, 0, kTextureCreate_RenderTarget | kTextureCreate_Kept, kGpuFormat_RGBA8);
    GR_Texture_EnsureDevice(t, true, -1);
    return t;
}

void GR_Texture_FreeBuiltins() {
    if (g_white) GR_Texture_Free(g_white);
    if (g_screen) GR_Texture_Free(g_screen);
}

void GR_RecreateScreenTexture() {
    if (g_screen) GR_Texture_Free(g_screen);
    g_screen = GR_CreateScreenTexture();
}

void GR_Texture_RecreateBuiltins() {
    GR_Texture_FreeBuiltins();
    g_white = GR_CreateWhiteTexture();
    g_screen = GR_CreateScreenTexture();
}

void GR_UpdateMaxTextureSize() {
    int32_t size;
    switch (Display_FeatureLevel()) {
        case 0x9100:
        case 0x9200: size = 2048; break;
        case 0x9300: size = 4096; break;
        case 0xA000:
        case 0xA100: size = 8192; break;
        case 0xB000:
        case 0xB100: size = 16384; break;
        default: size = 2048; break;
    }
    // The device may take less than its level promises.
    if (GR_D3D_Device) {
        const int32_t device = GR_D3D_Device->Info().maxTextureSize;
        if (device > 0 && device < size) size = device;
    }
    g_maxTextureSize = size;
}

int32_t GR_MaxTextureSize() { return g_maxTextureSize; }

// ---- sampler stages ----------------------------------------------------------------

void GR_Texture_BindStage(int32_t stage, GR_Texture* texture, bool forced) {
    if (stage < 0 || stage >= kStageCount) return;
    if (!forced) {
        if (g_stages[stage] == texture) return;
        if (g_targetDepth > 0 && texture) {
            const RenderTargetEntry& top = g_targets[g_targetDepth];
            if (top.depth == texture) {
                StartupConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (GR_Texture* c : top.colour)
                if (c == texture) {
                    StartupConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    if (!GR_D3D_Device) return;
    const bool hadTexture = g_stages[stage] != nullptr;
    ++g_swapCount;
    // The chain the stage samples with is the one its mip mode last reached the device with.
    const int32_t mipMode = int32_t(g_RenderStateManager.GetAppliedSamplerState(stage, kSamplerMipEnable));
    if (texture && GR_Texture_EnsureDevice(texture, true, mipMode)) {
        g_stages[stage] = texture;
        // A stage that gets its first texture needs its sampler made again.
        if (!hadTexture) GR_D3D_SetDirty(kStateDirty_Sampler0 << stage);
        GR_D3D_Device->SetTexture(stage, texture->device->texture);
        return;
    }
    g_stages[stage] = nullptr;
    BindWhite(stage);
}

void Graphics_SetTexture(int32_t stage, GR_Texture* texture) {
    if (stage < 0 || stage >= kStageCount) return;
    g_RenderStateManager.SetStageTexture(stage, texture);
    GR_Texture_BindStage(stage, texture, false);
}

GR_Texture* GR_Texture_StageTexture(int32_t stage) {
    return stage >= 0 && stage < kStageCount ? g_stages[stage] : nullptr;
}

uint32_t GR_Texture_SwapCount() { return g_swapCount; }

void GR_ResetStageTextures() {
    for (int32_t s = 0; s < kStageCount; ++s) {
        g_stages[s] = nullptr;
        if (GR_D3D_Device) BindWhite(s);
    }
}

// ---- the render-target stack -------------------------------------------------------

bool GR_PushRenderTargets() {
    if (g_targetDepth >= kTargetStackTop) return false;
    g_targets[g_targetDepth + 1] = g_targets[g_targetDepth];
    ++g_targetDepth;
    return true;
}

bool GR_PopRenderTargets() {
    Graphics_Flush();
    if (g_targetDepth > 0) --g_targetDepth;
    GR_ApplyRenderTargets();
    return true;
}

bool GR_SetRenderTarget(int32_t slot, GR_Texture* texture, GR_Texture* depth) {
    Graphics_Flush();
    if (slot < 0 || slot >= kTargetSlots) return false;
    RenderTargetEntry& top = g_targets[g_targetDepth];
    top.colour[slot] = texture;
    // A colour texture in the depth entry has no depth view: no depth buffer.
    if (slot == 0) top.depth = depth ? depth : texture;
    GR_ApplyRenderTargets();
    return true;
}

void GR_ApplyRenderTargets() {
    if (!GR_D3D_Device) return;
    const RenderTargetEntry& top = g_targets[g_targetDepth];
    GpuTexture* colour[kTargetSlots] = {};
    bool anyColour = false;
    for (int32_t slot = 0; slot < kTargetSlots; ++slot) {
        GR_Texture* t = top.colour[slot];
        if (!t || !GR_Texture_EnsureDevice(t, false, -1)) continue;
        // Drawn from now on: the next sampling of it resolves first.
        if (t->device->flags & kTextureDevice_Multisampled) t->device->flags |= kTextureDevice_Drawn;
        colour[slot] = GR_Texture_RenderTargetObject(t);
        anyColour |= colour[slot] != nullptr;
        // Never sample what is being drawn into.
        for (int32_t s = 0; s < kStageCount; ++s)
            if (g_stages[s] == t) GR_Texture_BindStage(s, nullptr, true);
    }
    GpuTexture* depth = nullptr;
    if (top.depth && GR_Texture_EnsureDevice(top.depth, false, -1)) depth = GR_Texture_DepthObject(top.depth);
    if (!anyColour && !depth) GR_D3D_Device->SetRenderTargets(nullptr, 0, nullptr);
    else GR_D3D_Device->SetRenderTargets(colour, kTargetSlots, depth);
}

int32_t GR_RenderTargetDepth() { return g_targetDepth; }

GR_Texture* GR_CurrentRenderTarget(int32_t slot) {
    return slot >= 0 && slot < kTargetSlots ? g_targets[g_targetDepth].colour[slot] : nullptr;
}

GR_Texture* GR_CurrentDepthTarget() { return g_targets[g_targetDepth].depth; }

void GR_ResetRenderTargets() {
    for (RenderTargetEntry& e : g_targets) e = {};
    g_targetDepth = 0;
}
