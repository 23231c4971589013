// GPU textures as the engine keeps them: the record behind every texture page,
// surface buffer and glyph sheet, with what the CPU keeps to make its device
// objects again at any time (a pixel store, or the encoded image it came from);
// the device objects are made on first use, carry the device generation they
// were made in, and are made again when the device changed or a stage asks for
// a different mip chain. Also the eight sampler stages and the device
// render-target stack. Main thread only; unasserted: textures are looked up per draw.
#pragma once
#include <cstdint>

#include "platform/gpu/gpu.h"

// Flags of a GR_Texture.
constexpr uint32_t kTextureFlag_Unscaled = 0x2;      // the source image is decoded at full size
constexpr uint32_t kTextureFlag_MipsMarked = 0x10;   // marked for mipmaps (mip mode 2)
constexpr uint32_t kTextureFlag_HasMips = 0x20;      // the current device objects carry a mip chain
constexpr uint32_t kTextureFlag_Mipmappable = 0x40;  // an RGBA8 texture with pixels
constexpr uint32_t kTextureFlag_Resident = 0x80;     // device objects exist and were announced
constexpr uint32_t kTextureFlag_Kept = 0x100;        // spared when all textures but kept ones are released
constexpr uint32_t kTextureFlag_Depth = 0x200;       // a depth texture
constexpr uint32_t kTextureFlag_OwnMips = 0x400;     // the source image stores its own levels

// Creation flags of GR_Texture_Create and GR_Texture_CreateFromPixelData.
constexpr uint32_t kTextureCreate_RenderTarget = 0x2;  // no pixel store, size unclamped
constexpr uint32_t kTextureCreate_Depth = 0x4;         // a depth texture (ignored with RenderTarget)
constexpr uint32_t kTextureCreate_MarkMips = 0x20;
constexpr uint32_t kTextureCreate_Kept = 0x40;
constexpr uint32_t kTextureCreate_CopyAsIs = 0x80;  // pixel data copied byte for byte

// Flags of a GR_TextureDevice.
constexpr uint32_t kTextureDevice_Drawn = 0x1;  // the multisampled copy was drawn since its last resolve
constexpr uint32_t kTextureDevice_Multisampled = 0x2;

// The device objects of a texture.
struct GR_TextureDevice {
    GpuTextureDesc desc;                 // of the plain texture
    GpuTexture* texture = nullptr;       // what shaders sample (and, unless multisampled, what is drawn into)
    GpuTexture* multisampled = nullptr;  // what a multisampled colour target draws into
    GpuDevice* owner = nullptr;          // the device that made them
    uint32_t generation = 0;             // the device generation they were made in
    uint32_t flags = 0;
};

struct GR_Texture {
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0;    // a stored level count (own levels), or n > 0 limiting a chain to n + 1
    int32_t pageIndex = -1;  // the owning texture page
    int32_t sampleCount = 1;
    uint32_t flags = 0;
    GR_TextureDevice* device = nullptr;    // made on first use
    uint8_t* pixelStore = nullptr;         // owned CPU copy of level 0 (none for targets and images)
    uint8_t* pixels = nullptr;             // what uploads read: the pixel store when there is one
    const uint8_t* sourceImage = nullptr;  // the encoded image the pixels are decoded from
    uint32_t sourceImageLength = 0;
    bool sourceImageLent = false;  // the image belongs to someone else (game data, built-in images)
    GR_Texture* next = nullptr;
};

// Filled for the creator of a texture.
struct GR_TextureInfo {
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    int32_t mipCount = 0;
    uint32_t requestedFormat = 0;  // from pixel data only
    int32_t reserved = 0;          // -1 from pixel data only
    uint32_t format = 0;
};

// Bytes per pixel of a texture format (the sizes pixel stores and rows use);
// 0 for the block-compressed formats, which are sized by 4 x 4 blocks.
int32_t GR_FormatPixelBytes(uint32_t format);

// Every device object made before a device re-creation is stale afterwards.
uint32_t GR_DeviceGeneration();
void GR_BumpDeviceGeneration();

// A new texture, first in the list of all textures. With RenderTarget or Depth
// the size stays as asked and there is no pixel store; otherwise the size is
// clamped to GR_MaxTextureSize() and a zero-filled pixel store holds the size
// asked for. A width or height of 0 (or less) gives a 0 x 0 record without a store.
GR_Texture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t creationFlags, uint32_t format);
// A texture holding `pixels` (rows `width` pixels apart in `format`).
GR_Texture* GR_Texture_CreateFromPixelData(const void* pixels, uint32_t byteLength, int32_t width, int32_t height,
                                           GR_TextureInfo* info, uint32_t format, uint32_t creationFlags);
// Copies pixels into the texture's pixel store, repeating the image's last
// column and row once beyond it for filtering, and uploads the store when the
// texture has device objects. False (logged, store untouched) for another
// format or too few bytes; false for a texture without a store.
bool Graphics_CopySurface(GR_Texture* texture, int32_t width, int32_t height, const void* pixels, uint32_t byteLength,
                          uint32_t format);
// A texture decoded from an encoded image when its device objects are made;
// only the header is read now. Null for an image of no known kind. A refused
// header gives a 1 x 1 texture. A lent image is never freed by the texture;
// otherwise the texture owns it (a KV_ALLOC block).
GR_Texture* GR_Texture_CreateFromImage(const void* image, uint32_t length, GR_TextureInfo* info, bool scalable,
                                       bool lent);

// Makes the device objects for a mip mode (-1: the chain the texture had; 0
// none; 1 every mipmappable texture; 2 only those marked) from the texture's
// pixels, the caller's pixels of width x height (textures with a source image
// only) or the decoded image; a texture with none of these is a render target.
// False when no device objects exist afterwards.
bool SetupD3DTexture(GR_Texture* texture, int32_t mipMode, const void* pixels, int32_t width, int32_t height);
// Makes the device objects current (made again when stale or when the mip mode
// asks for another chain; -1 asks nothing of the chain), then resolves a drawn
// multisampled target when `resolve`. False when the texture has no device objects.
bool GR_Texture_EnsureDevice(GR_Texture* texture, bool resolve = true, int32_t mipMode = -1,
                             const void* pixels = nullptr, int32_t width = 0, int32_t height = 0);
// EnsureDevice with stage 0's mip mode, resolving.
bool GR_Texture_Prefetch(GR_Texture* texture);
bool GR_Texture_PrefetchPixels(GR_Texture* texture, const void* pixels, int32_t width, int32_t height);
// Uploads a rectangle of the pixel store (clamped to the texture) into level 0.
// False for no texture or no pixel store.
bool GR_Texture_UpdateRect(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// The device objects released (announced as flushed when resident).
void GR_Texture_ReleaseDevice(GR_Texture* texture);
// Every texture's device objects released (device loss, shut-down).
void GR_Texture_ReleaseAllDevice();
// Forgets the texture as the batch's texture and in every render-target stack
// entry (not the stages), then releases its device objects.
void GR_Texture_Unbind(GR_Texture* texture);
// Forgets the texture everywhere (render-state slots, the batch, the target
// stack, the stages) and deletes it. A texture that is a colour target of a
// stack entry in use (the screen texture excepted) raises an error and stays.
void GR_Texture_Free(GR_Texture* texture);
// Textures alive.
int32_t GR_Texture_Count();
// The newest texture; `next` leads through all the others.
GR_Texture* GR_Texture_First();

// The device objects to draw into (a colour target's, multisampled when it is),
// to use as depth buffer, and to sample; null when the texture has none.
GpuTexture* GR_Texture_RenderTargetObject(const GR_Texture* texture);
GpuTexture* GR_Texture_DepthObject(const GR_Texture* texture);
GpuTexture* GR_Texture_ShaderObject(const GR_Texture* texture);

// Above 0, textures whose device objects come and go are logged (above 1 also
// those of no texture group).
void GR_SetTextureDebugLevel(int32_t level);
int32_t GR_TextureDebugLevel();

// The built-in textures: the 16 x 16 opaque white texture that stands in on a
// stage without a texture, and the screen texture (a display-sized RGBA8
// target, kept). Null while they do not exist.
GR_Texture* GR_CreateWhiteTexture();
GR_Texture* GR_CreateScreenTexture();
void GR_Texture_RecreateBuiltins();
void GR_Texture_FreeBuiltins();
void GR_RecreateScreenTexture();
GR_Texture* GR_WhiteTexture();
GR_Texture* GR_ScreenTexture();
// The largest width or height of a texture made from pixels (2048 until the device is known).
void GR_UpdateMaxTextureSize();
int32_t GR_MaxTextureSize();

// Sampler stages.
void GR_Texture_BindStage(int32_t stage, GR_Texture* texture, bool forced);
void Graphics_SetTexture(int32_t stage, GR_Texture* texture);
GR_Texture* GR_Texture_StageTexture(int32_t stage);
void GR_ResetStageTextures();
// Stage binds that reached the device (statistics).
uint32_t GR_Texture_SwapCount();

// The device render-target stack.
bool GR_PushRenderTargets();
bool GR_PopRenderTargets();
bool GR_SetRenderTarget(int32_t slot, GR_Texture* texture, GR_Texture* depth);
void GR_ApplyRenderTargets();
int32_t GR_RenderTargetDepth();
// The top entry's colour target of a slot and its depth texture.
GR_Texture* GR_CurrentRenderTarget(int32_t slot);
GR_Texture* GR_CurrentDepthTarget();
// Every entry emptied and the depth back to 0 (device release, tests).
void GR_ResetRenderTargets();

