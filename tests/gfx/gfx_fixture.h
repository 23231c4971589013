// A recording device as the graphics floor's device, with the texture, stage,
// target-stack, batch and render-state globals back at their start around each
// test, and the log console made live so tests can read its lines.
#pragma once
#include <gtest/gtest.h>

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
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "support/capture.h"

class GfxRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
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

    RecordDevice& Rec() { return *static_cast<RecordDevice*>(GR_D3D_Device); }
    // The logged calls of one kind since the log was last cleared.
    std::vector<RecordCall> Calls(RecordOp op) {
        std::vector<RecordCall> out;
        for (const RecordCall& c : Rec().Log())
            if (c.op == op) out.push_back(c);
        return out;
    }

    // A texture freed after the test unless the test frees it.
    GR_Texture* Make(int32_t w, int32_t h, uint32_t format = 6, bool target = false, const void* pixels = nullptr) {
        // Format 8 is always a depth texture.
        const uint32_t flags = format == 8 ? kTextureCreate_Depth : target ? kTextureCreate_RenderTarget : 0;
        GR_Texture* t =
            pixels ? GR_Texture_CreateFromPixelData(pixels, uint32_t(GpuFormat_LevelBytes(int32_t(format), w, h)), w, h,
                                                    nullptr, format, flags | kTextureCreate_CopyAsIs)
                   : GR_Texture_Create(w, h, 0, flags, format);
        if (t) made.push_back(t);
        return t;
    }
    void Forget(GR_Texture* t) { std::erase(made, t); }

    static constexpr int32_t kWidth = 64, kHeight = 48;
    std::vector<GR_Texture*> made;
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
