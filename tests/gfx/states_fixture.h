// A recording device as the graphics device, with the render states, the
// device-side state block and the matrices back at their start-up values:
// the fixture of the state, matrix and view-area tests.
#pragma once
#include <gtest/gtest.h>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"

class GfxRecordDevice : public ::testing::Test {
public:
    // The device's own figures, as the swap chain and the device would set them.
    static void SetDrawableSize(int32_t width, int32_t height);
    static void SetFeatureLevel(uint32_t level);

protected:
    void SetUp() override {
        device_ = static_cast<RecordDevice*>(GpuDevice_CreateRecord(64, 64));
        GR_D3D_Device = device_;
        GR_ResetStageTextures();
        Graphics_ResetMatrices();
        g_D3DState.values = {};
        g_D3DState.dirty = 0;
        g_RenderStateManager = RenderStateManager{};
        // As start-up leaves them: every state handed to the state block once.
        g_RenderStateManager.Reset();
        g_RenderStateManager.Flush();
        SetFeatureLevel(0xB000);
    }
    void TearDown() override { CloseDevice(); }

    void CloseDevice() {
        if (!device_) return;
        GR_ResetStageTextures();
        GR_D3D_ReleaseStates();
        delete device_;
        device_ = nullptr;
        GR_D3D_Device = nullptr;
    }

    RecordDevice& Device() { return *device_; }

    // Logged calls of one kind since the log was last cleared.
    int32_t Count(RecordOp op) const {
        int32_t n = 0;
        for (const RecordCall& c : device_->Log()) n += c.op == op;
        return n;
    }
    // State objects made or bound: what reaches the device from the states.
    int32_t StateCalls() const {
        int32_t n = 0;
        for (const RecordCall& c : device_->Log()) {
            switch (c.op) {
                case kRecord_CreateBlendState:
                case kRecord_CreateDepthStencilState:
                case kRecord_CreateRasterizerState:
                case kRecord_CreateSamplerState:
                case kRecord_SetBlendState:
                case kRecord_SetDepthStencilState:
                case kRecord_SetRasterizerState:
                case kRecord_SetSamplers:
                case kRecord_UpdateBuffer: ++n; break;
                default: break;
            }
        }
        return n;
    }

    // What a draw does with the states: the manager's dirty ones to the
    // state block, then the state block to the device.
    void Apply(bool builtinShader = true) {
        g_RenderStateManager.ApplyDirty();
        GR_D3D_ApplyStates(builtinShader);
    }

private:
    RecordDevice* device_ = nullptr;
};
