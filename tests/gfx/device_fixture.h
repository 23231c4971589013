// A game window on SDL's offscreen driver (Mesa's llvmpipe draws there) and
// the graphics device opened on it, everything released again after the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/capture.h"

class DeviceTest : public ::testing::Test {
protected:
    // The device's lines go to the start-up console.
    StartupConsoleLive live_;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Nobody answers a message box in a test: it is logged.
        g_RunSettings.noErrorForms = true;
        Window_Reset();
        DisplayState_Reset();
        g_GameHeader = GameHeader{};
    }
    void TearDown() override {
        Graphics_Shutdown();
        Display_SetBackend(kGfxBackend_GL);
        Graphics_ResetMatrices();
        g_RenderStateManager.Reset();
        Window_Destroy();
        Window_Reset();
        DisplayState_Reset();
        RunSettings_Shutdown();
    }
    // The window and the device of a backend on it.
    void Open(GfxBackend backend, int32_t w, int32_t h, uint32_t flags = 0) {
        Window_Create(w, h);
        ASSERT_TRUE(Window_Exists());
        Display_SetBackend(backend);
        ASSERT_TRUE(GR_D3D_Init(w, h, flags));
        ASSERT_NE(GR_D3D_Device, nullptr);
    }
    // The back buffer as RGBA words (red in the low byte), rows top-first.
    static std::vector<uint32_t> BackBuffer(int32_t* w, int32_t* h) {
        GR_D3D_Device->BackBufferSize(w, h);
        std::vector<uint32_t> pixels(size_t(*w) * size_t(*h));
        EXPECT_EQ(GR_D3D_Device->ReadTexture(nullptr, 0, 0, *w, *h, pixels.data(), int64_t(*w) * 4), kGpu_Ok);
        return pixels;
    }
};
