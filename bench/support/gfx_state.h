// The device state a benchmark on a device it opened itself starts from: what
// the graphics start-up sets up after making the device, without a window.
#pragma once
#include "platform/gpu/gpu.h"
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

// Back to no device: what the benchmark's device holds released, then the
// device itself.
inline void BenchGfx_EndDeviceState(GpuDevice* device) {
    GR_Texture_FreeBuiltins();
    Graphics_ReleaseBatchResources();
    GR_D3D_ReleaseStates();
    GR_Texture_ReleaseAllDevice();
    GR_ResetStageTextures();
    Graphics_ResetBatchCount();
    delete device;
    GR_D3D_Device = nullptr;
}
