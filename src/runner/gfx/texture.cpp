#include "runner/gfx/texture.h"

#include <cstring>

#include "platform/gpu/gpu.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"

namespace {

constexpr int32_t kStageCount = 8;
constexpr int32_t kTargetSlots = 4;
constexpr int32_t kTargetStackTop = 8;  // entries 0..8

struct RenderTargetEntry {
    GR_Texture* colour[kTargetSlots];
    GR_Texture* depth;
};

GR_Texture* g_textures = nullptr;  // every texture, newest first
uint32_t g_generation = 1;
int32_t g_maxTextureSize = 2048;
GR_Texture* g_white = nullptr;
GR_Texture* g_screen = nullptr;

GR_Texture* g_stages[kStageCount] = {};
uint32_t g_swapCount = 0;

RenderTargetEntry g_targets[kTargetStackTop + 1] = {};
int32_t g_targetDepth = 0;

int32_t g_viewport[4] = {};

bool IsDepthFormat(uint32_t format) { return format == kGpuFormat_Depth24Stencil8; }

void ReleaseDevice(GR_Texture* t) {
    if (!t->device) return;
    // Objects of a device that is gone are only forgotten: the device that made
    // them released them with itself.
    if (t->owner == GR_D3D_Device && GR_D3D_Device) GR_D3D_Device->DestroyTexture(t->device);
    t->device = nullptr;
    t->owner = nullptr;
}

// Binds the white texture (or nothing without one) on a device stage.
void BindWhite(int32_t stage) {
    GpuTexture* view = nullptr;
    if (g_white && GR_Texture_EnsureDevice(g_white)) view = g_white->device;
    GR_D3D_Device->SetTexture(stage, view);
}

void RemoveFromTargets(GR_Texture* t) {
    for (RenderTargetEntry& e : g_targets) {
        for (GR_Texture*& c : e.colour)
            if (c == t) c = nullptr;
        if (e.depth == t) e.depth = nullptr;
    }
}

}  // namespace

uint32_t GR_DeviceGeneration() { return g_generation; }
void GR_BumpDeviceGeneration() { ++g_generation; }

GR_Texture* GR_Texture_Create(int32_t width, int32_t height, uint32_t format, const void* pixels, bool target) {
    if (width <= 0 || height <= 0 || width > g_maxTextureSize || height > g_maxTextureSize) return nullptr;
    const int64_t bytes = GpuFormat_LevelBytes(int32_t(format), width, height);
    if (bytes <= 0) return nullptr;  // no such format on the device
    const bool depth = IsDepthFormat(format);
    // Block-compressed formats cannot be drawn into.
    if (target && !depth && GpuFormat_BlockBytes(int32_t(format)) != 0) return nullptr;

    GR_Texture* t = new GR_Texture;
    t->format = format;
    t->width = width;
    t->height = height;
    if (depth) {
        // A depth buffer never has pixels of its own.
        t->flags = kTextureFlag_RenderTarget | kTextureFlag_Depth;
    } else if (target) {
        t->flags = kTextureFlag_RenderTarget;
    } else {
        // Cleared when no pixels are given: nothing of an old heap block may
        // ever reach the screen or a readback.
        t->pixels = static_cast<uint8_t*>(KV_ALLOC(uint64_t(bytes), pixels == nullptr));
        if (pixels) std::memcpy(t->pixels, pixels, size_t(bytes));
    }
    t->next = g_textures;
    g_textures = t;
    return t;
}

bool GR_Texture_EnsureDevice(GR_Texture* texture) {
    if (!texture || !GR_D3D_Device) return false;
    if (texture->device && texture->generation == g_generation && texture->owner == GR_D3D_Device) return true;
    ReleaseDevice(texture);

    GpuTextureDesc desc;
    desc.width = texture->width;
    desc.height = texture->height;
    desc.format = int32_t(texture->format);
    desc.mipLevels = 1;
    desc.samples = 1;
    if (texture->flags & kTextureFlag_Depth) desc.use = kGpuTex_DepthStencil | kGpuTex_Sampled;
    else if (texture->flags & kTextureFlag_RenderTarget) desc.use = kGpuTex_RenderTarget | kGpuTex_Sampled;
    else desc.use = kGpuTex_Sampled;
    GpuTexture* made = GR_D3D_Device->CreateTexture(desc, texture->pixels, 0);
    if (!made) {
        GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return false;
    }
    texture->device = made;
    texture->owner = GR_D3D_Device;
    texture->generation = g_generation;
    texture->sampleCount = 1;
    texture->mipCount = 0;
    return true;
}

void GR_Texture_ReleaseAllDevice() {
    for (GR_Texture* t = g_textures; t; t = t->next) ReleaseDevice(t);
}

void GR_Texture_Unbind(GR_Texture* texture) {
    if (!texture) return;
    Graphics_ForgetTexture(texture);
    RemoveFromTargets(texture);
    ReleaseDevice(texture);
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
    ReleaseDevice(texture);
    KV_FREE(texture->pixels);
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

int32_t GR_Texture_Count() {
    int32_t n = 0;
    for (GR_Texture* t = g_textures; t; t = t->next) ++n;
    return n;
}

// ---- built-in textures -------------------------------------------------------------

GR_Texture* GR_WhiteTexture() { return g_white; }
GR_Texture* GR_ScreenTexture() { return g_screen; }

void GR_Texture_FreeBuiltins() {
    if (g_white) GR_Texture_Free(g_white);
    if (g_screen) GR_Texture_Free(g_screen);
}

void GR_RecreateScreenTexture() {
    if (g_screen) GR_Texture_Free(g_screen);
    int32_t w = Display_BackBufferWidth(), h = Display_BackBufferHeight();
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    g_screen = GR_Texture_Create(w, h, kGpuFormat_RGBA8, nullptr, true);
    if (g_screen) GR_Texture_EnsureDevice(g_screen);
}

void GR_Texture_RecreateBuiltins() {
    GR_Texture_FreeBuiltins();
    const uint32_t white = 0xFFFFFFFFu;
    g_white = GR_Texture_Create(1, 1, kGpuFormat_RGBA8, &white, false);
    GR_RecreateScreenTexture();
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
    if (texture && GR_Texture_EnsureDevice(texture)) {
        g_stages[stage] = texture;
        // A stage that gets its first texture needs its sampler made again.
        if (!hadTexture) GR_D3D_SetDirty(kStateDirty_Sampler0 << stage);
        GR_D3D_Device->SetTexture(stage, texture->device);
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
        if (!t || !GR_Texture_EnsureDevice(t)) continue;
        if (!(t->flags & kTextureFlag_RenderTarget) || (t->flags & kTextureFlag_Depth)) continue;
        colour[slot] = t->device;
        anyColour = true;
        // Never sample what is being drawn into.
        for (int32_t s = 0; s < kStageCount; ++s)
            if (g_stages[s] == t) GR_Texture_BindStage(s, nullptr, true);
    }
    GpuTexture* depth = nullptr;
    if (top.depth && (top.depth->flags & kTextureFlag_Depth) && GR_Texture_EnsureDevice(top.depth)) {
        depth = top.depth->device;
    }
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

// ---- the viewport ------------------------------------------------------------------

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = width;
    g_viewport[3] = height;
    if (!GR_D3D_Device) return;
    GR_D3D_Device->SetViewport(x, y, width, height, 0.0f, 1.0f);
    // The rasterizer keeps the scissor test on: the scissor follows the viewport.
    GR_D3D_Device->SetScissor(x, y, width, height);
}

void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (x) *x = g_viewport[0];
    if (y) *y = g_viewport[1];
    if (width) *width = g_viewport[2];
    if (height) *height = g_viewport[3];
}
