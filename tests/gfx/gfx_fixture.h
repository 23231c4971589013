// A recording device as the graphics floor's device, with every graphics
// global back at its start around each test. Two starts:
// - as the device's start-up leaves things (GfxRecordTest): default states, the
//   built-in programs, an empty target stack, a viewport over the 64 x 48
//   target, and the log console made live so tests can read its lines;
// - bare (GfxRecordDevice, the state, matrix and view-area tests): a 64 x 64
//   device, the state block's values zero and the manager's states handed on
//   once, nothing else made.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/error.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "support/capture.h"

// A GL device of size x size on SDL's offscreen driver, with the states, the
// built-in programs and empty stages and targets that start-up leaves; false
// (with the reason in `why`) when no device can be made.
inline bool GfxTest_OpenGL(int32_t size, std::string* why) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int32_t result = 0;
    GR_D3D_Device = GpuDevice_CreateGL(size, size, &result);
    if (!GR_D3D_Device) {
        *why = GpuResult_Text(result);
        return false;
    }
    GR_UpdateMaxTextureSize();
    g_RenderStateManager.Reset();
    GR_D3D_SetDefaultStates();
    g_RenderStateManager.Flush();
    Graphics_CreateBuiltinShaders();
    GR_ResetRenderTargets();
    GR_ResetStageTextures();
    return true;
}
// Everything GfxTest_OpenGL made released, the device last.
inline void GfxTest_CloseGL() {
    Graphics_ReleaseBatchResources();
    GR_D3D_ReleaseStates();
    GR_Texture_ReleaseAllDevice();
    delete GR_D3D_Device;
    GR_D3D_Device = nullptr;
    GR_ResetStageTextures();
    Graphics_ResetBatchCount();
}

// Identity matrices and the device state block set straight for plain
// drawing: no culling, alpha test, blending, depth or fog, every channel written.
inline void GfxTest_PlainDrawing() {
    float identity[16];
    Matrix_Identity(identity);
    for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
    GR_D3D_StateValues& v = g_D3DState.values;
    v.cullMode = 0;
    v.alphaTestEnable = 0;
    v.blendEnable = 0;
    v.depthEnable = 0;
    v.fogEnable = 0;
    v.colourWriteMask = 15;
    GR_D3D_SetDirty(kStateDirty_All);
}

// A texture as the tests make them: from packed pixels of its format (copied
// as they are), or empty; a target when asked, and format 8 always a depth texture.
inline GR_Texture* GfxTest_NewTexture(int32_t w, int32_t h, uint32_t format, const void* pixels, bool target) {
    const uint32_t flags = format == 8 ? kTextureCreate_Depth : target ? kTextureCreate_RenderTarget : 0;
    return pixels ? GR_Texture_CreateFromPixelData(pixels, uint32_t(GpuFormat_LevelBytes(int32_t(format), w, h)), w, h,
                                                   nullptr, format, flags | kTextureCreate_CopyAsIs)
                  : GR_Texture_Create(w, h, 0, flags, format);
}

class GfxRecordTest : public ::testing::Test {
public:
    // The device's own figures, as the swap chain and the device would set them.
    static void SetDrawableSize(int32_t width, int32_t height);
    static void SetFeatureLevel(uint32_t level);

protected:
    enum class Start { StartedUp, Bare };
    explicit GfxRecordTest(Start start = Start::StartedUp) : bare_(start == Start::Bare) {}

    void SetUp() override {
        if (bare_) {
            GR_D3D_Device = GpuDevice_CreateRecord(64, 64);
            ASSERT_NE(GR_D3D_Device, nullptr);
            GR_ResetStageTextures();
            Graphics_ResetMatrices();
            g_D3DState.values = {};
            g_D3DState.dirty = 0;
            g_RenderStateManager = RenderStateManager{};
            // As start-up leaves them: every state handed to the state block once.
            g_RenderStateManager.Reset();
            g_RenderStateManager.Flush();
            SetFeatureLevel(0xB000);
            return;
        }
        Console_SetStartupLive(true);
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
    }

    void TearDown() override {
        if (bare_) {
            CloseDevice();
            return;
        }
        Graphics_Flush();
        Graphics_EndFrameBatch();
        GR_ResetRenderTargets();
        for (GR_Texture* t : made) GR_Texture_Free(t);
        GR_Texture_FreeBuiltins();
        Graphics_ReleaseBatchResources();
        GR_D3D_ReleaseStates();
        GR_Texture_ReleaseAllDevice();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
        GR_ResetStageTextures();
        Graphics_ResetBatchCount();
        Console_SetStartupLive(false);
    }

    // The bare start's end, also for tests that close the device early.
    void CloseDevice() {
        if (!GR_D3D_Device) return;
        GR_ResetStageTextures();
        GR_D3D_ReleaseStates();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
    }

    RecordDevice& Rec() { return *static_cast<RecordDevice*>(GR_D3D_Device); }
    // The logged calls of one kind since the log was last cleared, and their number.
    std::vector<RecordCall> Calls(RecordOp op) {
        std::vector<RecordCall> out;
        for (const RecordCall& c : Rec().Log())
            if (c.op == op) out.push_back(c);
        return out;
    }
    int32_t Count(RecordOp op) { return int32_t(Calls(op).size()); }
    // State objects made or bound: what reaches the device from the states.
    int32_t StateCalls() {
        int32_t n = 0;
        for (const RecordCall& c : Rec().Log()) {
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

    // A texture freed after the test unless the test frees it.
    GR_Texture* Make(int32_t w, int32_t h, uint32_t format = 6, bool target = false, const void* pixels = nullptr) {
        GR_Texture* t = GfxTest_NewTexture(w, h, format, pixels, target);
        if (t) made.push_back(t);
        return t;
    }
    void Forget(GR_Texture* t) { std::erase(made, t); }

    static constexpr int32_t kWidth = 64, kHeight = 48;
    std::vector<GR_Texture*> made;

private:
    bool bare_;
};

// The bare start.
class GfxRecordDevice : public GfxRecordTest {
protected:
    GfxRecordDevice() : GfxRecordTest(Start::Bare) {}
};

// Collects raised errors instead of reporting them.
class RaisedErrors {
public:
    RaisedErrors() {
        texts().clear();
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { texts().emplace_back(t); }});
    }
    ~RaisedErrors() { Error_Install(); }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }
};
