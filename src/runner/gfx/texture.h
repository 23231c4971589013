// GPU textures as the engine keeps them: the record behind every texture page,
// surface buffer and glyph sheet, with a CPU copy of its pixels so its device
// objects can be made again at any time (they are made on first use and carry
// the device generation they were made in); the eight sampler stages; and the
// device render-target stack. Main thread only.
#pragma once
#include <cstdint>

struct GpuTexture;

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
    GpuTexture* device = nullptr;       // made on first use
    GpuTexture* resolved = nullptr;     // the plain texture a multisampled target resolves into
    uint32_t generation = 0;            // the device generation `device` was made in
    uint8_t* pixels = nullptr;          // owned CPU copy of level 0 (null for targets)
    GR_Texture* next = nullptr;
};

// Every device object made before a device re-creation is stale afterwards.
uint32_t GR_DeviceGeneration();
void GR_BumpDeviceGeneration();

// A texture of width x height in a format from pixels (copied; null: cleared),
// or a render target (colour or, with format 8, depth-stencil) when `target`.
GR_Texture* GR_Texture_Create(int32_t width, int32_t height, uint32_t format, const void* pixels, bool target);
void GR_Texture_Free(GR_Texture* texture);
// Makes the device objects current; false when they cannot be made.
bool GR_Texture_EnsureDevice(GR_Texture* texture);
// Every texture's device objects released (device loss, shut-down).
void GR_Texture_ReleaseAllDevice();
// Removes a texture from every render-target stack entry (not the stages).
void GR_Texture_Unbind(GR_Texture* texture);

// The built-in textures: the white texture and the screen texture.
void GR_Texture_RecreateBuiltins();
void GR_Texture_FreeBuiltins();
void GR_RecreateScreenTexture();
void GR_UpdateMaxTextureSize();
int32_t GR_MaxTextureSize();

// Sampler stages.
void GR_Texture_BindStage(int32_t stage, GR_Texture* texture, bool forced);
void Graphics_SetTexture(int32_t stage, GR_Texture* texture);
GR_Texture* GR_Texture_StageTexture(int32_t stage);
void GR_ResetStageTextures();

// The device render-target stack.
bool GR_PushRenderTargets();
bool GR_PopRenderTargets();
bool GR_SetRenderTarget(int32_t slot, GR_Texture* texture, GR_Texture* depth);
void GR_ApplyRenderTargets();
int32_t GR_RenderTargetDepth();
// The top entry's colour target of a slot and its depth texture.
GR_Texture* GR_CurrentRenderTarget(int32_t slot);
GR_Texture* GR_CurrentDepthTarget();

// The device viewport, cached as last set.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
