// GPU textures as the engine keeps them: the record behind every texture page,
// surface buffer and glyph sheet, with a CPU copy of its pixels so its device
// objects can be made again at any time (they are made on first use and carry
// the device generation they were made in); the eight sampler stages; and the
// device render-target stack. Main thread only.
#pragma once
#include <cstdint>

struct GpuTexture;
class GpuDevice;

// Flags of a GR_Texture.
constexpr uint32_t kTextureFlag_RenderTarget = 0x1;
constexpr uint32_t kTextureFlag_Depth = 0x2;

struct GR_Texture {
    uint32_t format = 6;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0;
    int32_t pageIndex = -1;
    int32_t sampleCount = 1;
    uint32_t flags = 0;
    GpuTexture* device = nullptr;    // made on first use
    GpuTexture* resolved = nullptr;  // the plain texture a multisampled target resolves into
    uint32_t generation = 0;         // the device generation `device` was made in
    GpuDevice* owner = nullptr;      // the device that made `device`
    uint8_t* pixels = nullptr;       // owned CPU copy of level 0 (null for targets)
    GR_Texture* next = nullptr;
};

// Every device object made before a device re-creation is stale afterwards.
uint32_t GR_DeviceGeneration();
void GR_BumpDeviceGeneration();

// A texture of width x height in a format from pixels (copied: a whole level of
// the format, rows top-first and packed; null: cleared), or a render target
// (colour or, with format 8, depth-stencil) when `target`. Format 8 always makes
// a depth-stencil target. Null for a size of 0 or less or above
// GR_MaxTextureSize(), for a format the device does not have, and for a
// block-compressed target.
GR_Texture* GR_Texture_Create(int32_t width, int32_t height, uint32_t format, const void* pixels, bool target);
// Forgets the texture everywhere (render-state slots, stages, the batch, the
// target stack) and deletes it. A texture that is a colour target of a stack
// entry in use (the screen texture excepted) raises an error and stays.
void GR_Texture_Free(GR_Texture* texture);
// Makes the device objects current; false when they cannot be made.
bool GR_Texture_EnsureDevice(GR_Texture* texture);
// Every texture's device objects released (device loss, shut-down).
void GR_Texture_ReleaseAllDevice();
// Forgets the texture as the batch's texture and in every render-target stack
// entry (not the stages), then releases its device objects.
void GR_Texture_Unbind(GR_Texture* texture);
// Textures alive.
int32_t GR_Texture_Count();

// The built-in textures: the 1 x 1 opaque white texture that stands in on a
// stage without a texture, and the screen texture (a back-buffer-sized RGBA8
// target). Null while they do not exist.
void GR_Texture_RecreateBuiltins();
void GR_Texture_FreeBuiltins();
void GR_RecreateScreenTexture();
GR_Texture* GR_WhiteTexture();
GR_Texture* GR_ScreenTexture();
// The largest width or height of a texture (2048 until the device is known).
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

// The device viewport, cached as last set.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
