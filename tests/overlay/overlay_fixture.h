// The debug overlay on the recording device: a 640 x 480 display, the
// overlay's hooks installed without a settings file, the dbg builtins and the
// overlay switches registered, and frames run as the device's frame runs them.
#pragma once
#include <gtest/gtest.h>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/builtins/debug_functions.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/data/command_line.h"
#include "runner/debug/debug_overlay.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/input/input_state.h"
#include "runner/io/debug_callbacks.h"
#include "runner/overlay/console.h"
#include "runner/overlay/overlay.h"
#include "runner/ui/flex_nodes.h"
#include "support/runtime_state.h"

class OverlayTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 640, kHeight = 480;

    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        DebugOverlayFunctions_Register();
        DebugFunctions_Register();
        DebugOverlay_Reset();
        GR_D3D_Device = GpuDevice_CreateRecord(kWidth, kHeight);
        ASSERT_NE(GR_D3D_Device, nullptr);
        GR_UpdateMaxTextureSize();
        g_RenderStateManager.Reset();
        GR_D3D_SetDefaultStates();
        Graphics_ResetMatrices();
        Graphics_CreateBuiltinShaders();
        GR_ResetRenderTargets();
        GR_ResetStageTextures();
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        IO_Clear();
        IO_ResetKeyMap();
        DebugOverlay_Install(false);
        DebugOverlay_SetDisplaySize(kWidth, kHeight);
        DebugLog_Clear();
    }
    void TearDown() override {
        DebugOverlay_Uninstall();
        FlexNode_FreeAll();
        DebugCallbacks_Clear();
        DebugOverlay_ClearModel();
        IO_Clear();
        Graphics_Flush();
        Graphics_EndFrameBatch();
        GR_ResetRenderTargets();
        GR_Texture_FreeBuiltins();
        Graphics_ReleaseBatchResources();
        GR_D3D_ReleaseStates();
        GR_Texture_ReleaseAllDevice();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
        GR_ResetStageTextures();
        Graphics_ResetBatchCount();
        RuntimeState_Reset();
    }

public:
    // One device frame: the input of this frame, the overlay's begin, the
    // game's sections, the overlay's end (which draws it when shown).
    static void Frame(const char* section = nullptr) {
        IO_Update();
        DebugOverlay_BeginFrame();
        if (section) {
            FrameTiming_Begin(section);
            FrameTiming_End();
        }
        DebugOverlay_EndFrame();
        Graphics_Flush();
        Graphics_EndFrameBatch();
    }
    static void Click(int32_t x, int32_t y) {
        IO_OnMouseMove(x, y);
        Frame();
        IO_OnMouseButtonDown(1, x, y);
        Frame();
        IO_OnMouseButtonUp(1, x, y);
        Frame();
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static RecordDevice& Rec() { return *static_cast<RecordDevice*>(GR_D3D_Device); }
    static int32_t Draws() {
        int32_t n = 0;
        for (const RecordCall& c : Rec().Log())
            if (c.op == kRecord_Draw) ++n;
        return n;
    }
    static void MouseAt(int32_t x, int32_t y) { IO_OnMouseMove(x, y); }
    static void Press(int32_t vk) { IO_OnKeyDown(vk, false); }
    static void Release(int32_t vk) { IO_OnKeyUp(vk); }
    static uint32_t& Open() { return g_RunSettings.debugOverlayFlags; }
};
