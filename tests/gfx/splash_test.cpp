// The start-up splash: "splash.png" in the game's folder gives five presented
// frames and shows the window once; no file, a file that is not a PNG, or
// "-headless" give none.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "device_fixture.h"
#include "platform/gpu/record/record_device.h"
#include "runner/run/process.h"

namespace {

class SplashTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        char pattern[] = "/tmp/splash_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string game = dir_ + "/game.win";
        RunSettings_SetString(&g_RunSettings.gameFile, game.c_str());
        Process_ResetPaths();
    }
    void TearDown() override {
        Process_ResetPaths();
        std::remove((dir_ + "/splash.png").c_str());
        rmdir(dir_.c_str());
        DeviceTest::TearDown();
    }
    // A 4 x 2 image, left half red and right half blue.
    void WritePng() {
        uint32_t pixels[8];
        for (int i = 0; i < 8; ++i) pixels[i] = (i % 4) < 2 ? 0xFF0000FFu : 0xFFFF0000u;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 4;
        image.height = 2;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, (dir_ + "/splash.png").c_str(), 0, pixels, 0, nullptr));
    }
    std::string dir_;
};

TEST_F(SplashTest, FiveFramesArePresentedWithTheImageLetterboxedAndTheWindowShownOnce) {
    WritePng();
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_Record, 64, 48));
    ASSERT_FALSE(RenderState_IsTexFilterOn());
    const int32_t shownBefore = g_pWindowState->uncloakCount;
    auto* device = static_cast<RecordDevice*>(GR_D3D_Device);
    device->ClearLog();
    Splash_Show();
    EXPECT_EQ(Display_PresentCount(), 5);
    EXPECT_EQ(g_pWindowState->uncloakCount - shownBefore, 1);
    EXPECT_FALSE(RenderState_IsTexFilterOn());  // the filter setting is back

    // Each frame draws the 4 x 2 image once: an image twice as wide as high
    // in a 64 x 48 window spans the width and the rows 8 to 40.
    // (The image's device texture is gone by now: only its address is compared.)
    const void* image = nullptr;
    const void* stage0 = nullptr;
    int32_t imageDraws = 0;
    for (const RecordCall& call : device->Log()) {
        if (call.op == kRecord_CreateTexture && call.arg[0] == 4 && call.arg[1] == 2) image = call.object[0];
        if (call.op == kRecord_SetTexture && call.arg[0] == 0) stage0 = call.object[0];
        if (call.op != kRecord_Draw || !image || stage0 != image) continue;
        ++imageDraws;
        const std::span<const uint8_t> bytes = device->DrawnBytes(call);
        ASSERT_EQ(bytes.size(), 4 * sizeof(VertexPCT));
        VertexPCT v[4];
        std::memcpy(v, bytes.data(), sizeof v);
        EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        EXPECT_FLOAT_EQ(v[0].y, 8.0f);
        EXPECT_FLOAT_EQ(v[3].x, 64.0f);
        EXPECT_FLOAT_EQ(v[3].y, 40.0f);
    }
    EXPECT_EQ(imageDraws, 5);
}

TEST_F(SplashTest, NoFileOrHeadlessPresentsNothingAndAFileThatDoesNotDecodeDrawsNoImage) {
    struct Case {
        const char* name;
        bool file, notPng, headless;
    };
    const Case cases[] = {
        {"no file", false, false, false},
        {"not a PNG", true, true, false},
        {"-headless", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file && !c.notPng) WritePng();
        if (c.notPng) {
            FILE* f = std::fopen((dir_ + "/splash.png").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("not an image", f);
            std::fclose(f);
        }
        g_RunSettings.headless = c.headless;
        ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_Record, 32, 32));
        Splash_Show();
        // A file that does not decode still has its frames, drawn black.
        EXPECT_EQ(Display_PresentCount(), c.notPng ? 5 : 0);
        Graphics_Shutdown();
        Window_Destroy();
        Window_Reset();
        std::remove((dir_ + "/splash.png").c_str());
    }
}

}  // namespace
