// The device state a benchmark on a device it opened itself starts from: what
// the graphics start-up sets up after making the device, without a window.
#pragma once
#include "runner/gfx/batch.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"

inline void BenchGfx_StartDeviceState() {
    GR_UpdateMaxTextureSize();
    g_RenderStateManager.Reset();
    GR_D3D_SetDefaultStates();
    g_RenderStateManager.Flush();
    Graphics_CreateBuiltinShaders();
    GR_ResetRenderTargets();
    GR_ResetStageTextures();
}
