// Surfaces: ids and sizes, the surface stack against the device render-target
// stack (pushes, refusals that leave both balanced, what a pop restores),
// resizing and freeing surfaces that are targets; on a live GL device the
// read-back of a rectangle partly outside a surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/base/memory.h"
#include "runner/gfx/bitmap.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

class SurfaceTest : public GfxRecordTest {
protected:
    void TearDown() override {
        Surface_Shutdown();
        Texture_FreeAll();
        GfxRecordTest::TearDown();
    }
    static int32_t New(int32_t w = 32, int32_t h = 16) { return Surface_Create(w, h, -1, 6); }
    RaisedErrors errors;
};

TEST_F(SurfaceTest, IdsGrowAndSurfacesKeepTheirSizeFormatAndDepth) {
    const int32_t first = New(32, 16);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Surface_GetWidth(first), 32);
    EXPECT_EQ(Surface_GetHeight(first), 16);
    EXPECT_EQ(Surface_GetFormat(first), 6u);
    EXPECT_TRUE(Surface_HasDepth(first));
    Surface_Free(first, false);
    EXPECT_FALSE(Surface_Exists(first));
    // A freed id is not handed out again once the next one has moved on.
    EXPECT_EQ(New(), 1);

    Surface_SetDepthEnabled(false);
    const int32_t flat = Surface_Create(8, 8, -1, 12);
    EXPECT_FALSE(Surface_HasDepth(flat));
    EXPECT_EQ(Surface_GetFormat(flat), 12u);
    EXPECT_EQ(Surface_GetWidth(99), -1);
    EXPECT_EQ(Surface_GetFormat(99), 0u);
}

TEST_F(SurfaceTest, FormatNamesAndTheFormatsASurfaceMayHave) {
    const struct {
        int32_t format;
        const char* name;
        bool valid;
    } cases[] = {{6, "surface_rgba8unorm", true},   {9, "surface_r16float", true},     {10, "surface_r32float", true},
                 {11, "surface_rgba4unorm", true},  {12, "surface_r8unorm", true},     {13, "surface_rg8unorm", true},
                 {14, "surface_rgba16float", true}, {15, "surface_rgba32float", true}, {7, "surface_unknown", false},
                 {8, "surface_unknown", false},     {5, "surface_unknown", false},     {16, "surface_unknown", false}};
    for (const auto& c : cases) {
        EXPECT_STREQ(Surface_FormatName(c.format), c.name) << c.format;
        EXPECT_EQ(Surface_IsFormatValid(c.format), c.valid) << c.format;
    }
}

// The application surface is left alone unless forced, and answers its size
// from the cache.
TEST_F(SurfaceTest, TheApplicationSurfaceIsFreedOnlyWhenForced) {
    const int32_t app = New(40, 30);
    Surface_SetApplicationSurface(app);
    EXPECT_EQ(Surface_GetWidth(app), 40);
    Surface_Free(app, false);
    EXPECT_TRUE(Surface_Exists(app));
    Surface_Free(app, true);
    EXPECT_FALSE(Surface_Exists(app));
}

TEST_F(SurfaceTest, SettingTheSameSurfaceTwicePushesTheDeviceStackOnce) {
    const int32_t s = New();
    ASSERT_TRUE(Surface_SetTarget(0, s, -1));
    ASSERT_TRUE(Surface_SetTarget(0, s, -1));
    EXPECT_EQ(Surface_StackCount(), 2);
    EXPECT_EQ(GR_RenderTargetDepth(), 1);
    EXPECT_EQ(GR_CurrentRenderTarget(0), Texture_GetGPUTexture(Surface_GetTexture(s)));
    EXPECT_EQ(GR_CurrentDepthTarget(), Texture_GetGPUTexture(Surface_GetDepthTexture(s)));
    EXPECT_EQ(Surface_GetTarget(), s);
    EXPECT_EQ(Surface_GetTargetDepth(), s);

    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_RenderTargetDepth(), 1);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_RenderTargetDepth(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_TRUE(errors.texts().empty());

    EXPECT_FALSE(Surface_ResetTarget());
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
}

// Seventeen entries fit; the eighteenth is refused. Pushes that change the
// targets run out at the device's eight. Either refusal leaves the stacks
// balanced: as many resets as accepted sets empty both.
TEST_F(SurfaceTest, AFullStackRefusesThePushAndStaysBalanced) {
    const struct {
        bool alternate;
        int32_t accepted;
        const char* message;
    } cases[] = {
        {false, 17, "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target()."},
        {true, 8, "surface stack is full - ensure surface_reset_target() is called for each surface_set_target()."},
    };
    const int32_t a = New(), b = New();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accepted);
        errors.texts().clear();
        for (int32_t i = 0; i < c.accepted; ++i) ASSERT_TRUE(Surface_SetTarget(0, c.alternate && i % 2 ? b : a, -1));
        EXPECT_FALSE(Surface_SetTarget(0, c.alternate && c.accepted % 2 ? b : a, -1));
        ASSERT_EQ(errors.texts().size(), 1u);
        EXPECT_EQ(errors.texts()[0], c.message);
        EXPECT_EQ(Surface_StackCount(), c.accepted);
        for (int32_t i = 0; i < c.accepted; ++i) ASSERT_TRUE(Surface_ResetTarget());
        EXPECT_EQ(Surface_StackCount(), 0);
        EXPECT_EQ(GR_RenderTargetDepth(), 0);
        EXPECT_EQ(errors.texts().size(), 1u);
    }
}

TEST_F(SurfaceTest, OtherSlotsWriteNoEntryAndTheResetPopsTheLastSlotZeroPush) {
    const int32_t a = New(), b = New();
    ASSERT_TRUE(Surface_SetTarget(0, a, -1));
    ASSERT_TRUE(Surface_SetTarget(2, b, -1));
    EXPECT_EQ(Surface_StackCount(), 1);
    EXPECT_EQ(Surface_GetTargetExt(2), b);
    EXPECT_EQ(GR_CurrentRenderTarget(2), Texture_GetGPUTexture(Surface_GetTexture(b)));
    EXPECT_EQ(Surface_GetTargetExt(4), -1);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_StackCount(), 0);
    EXPECT_EQ(Surface_GetTargetExt(2), -1);
    EXPECT_EQ(GR_CurrentRenderTarget(2), nullptr);
    EXPECT_FALSE(Surface_SetTarget(4, a, -1));
}

TEST_F(SurfaceTest, MissingSurfacesAreRefused) {
    const int32_t a = New();
    EXPECT_FALSE(Surface_SetTarget(0, 77, -1));
    EXPECT_FALSE(Surface_SetTarget(0, a, 77));
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{
                                  "Trying to set a surface target that does not exist.",
                                  "Trying to use a depth buffer of a surface target that does not exist.",
                              }));
    EXPECT_EQ(Surface_StackCount(), 0);
    EXPECT_EQ(GR_RenderTargetDepth(), 0);
}

// A push points the view at the surface; the pop gives back the viewport and
// view area it found.
TEST_F(SurfaceTest, APopRestoresTheViewportAndViewArea) {
    Graphics_SetViewport(1, 2, 60, 40);
    Graphics_SetViewArea(5, 6, 70, 50, 0);
    const int32_t s = New(32, 16);
    ASSERT_TRUE(Surface_SetTarget(0, s, -1));
    int32_t v[4];
    Graphics_GetViewport(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{0, 0, 32, 16}));
    EXPECT_EQ(Graphics_GetViewArea()[2], 32.0f);
    ASSERT_TRUE(Surface_ResetTarget());
    Graphics_GetViewport(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{1, 2, 60, 40}));
    EXPECT_EQ(std::vector<float>(Graphics_GetViewArea(), Graphics_GetViewArea() + 5),
              (std::vector<float>{5, 6, 70, 50, 0}));
}

TEST_F(SurfaceTest, ASurfaceOnTheStackIsNotResizedAndAFreedTargetIsPopped) {
    const int32_t a = New(32, 16), b = New(8, 8);
    ASSERT_TRUE(Surface_SetTarget(0, a, -1));
    ASSERT_TRUE(Surface_SetTarget(0, b, -1));
    EXPECT_TRUE(Surface_IsOnStack(a));
    EXPECT_FALSE(Surface_Resize(a, 64, 64));
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0],
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    EXPECT_EQ(Surface_GetWidth(a), 32);

    Surface_Free(b, false);
    EXPECT_EQ(Surface_StackCount(), 1);
    EXPECT_EQ(Surface_GetTarget(), a);
    ASSERT_TRUE(Surface_ResetTarget());

    ASSERT_TRUE(Surface_Resize(a, 64, 48));
    EXPECT_EQ(Surface_GetWidth(a), 64);
    EXPECT_EQ(Texture_GetGPUTexture(Surface_GetTexture(a))->width, 64);
    EXPECT_EQ(Surface_GetFormat(a), 6u);
    EXPECT_EQ(errors.texts().size(), 1u);
}

// ---- on a live device ---------------------------------------------------------------

class SurfaceGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(32, &why)) << why;
    }
    void TearDown() override {
        Surface_Shutdown();
        Texture_FreeAll();
        GR_ResetRenderTargets();
        GfxTest_CloseGL();
    }
};

// Each pixel its own word: (x, y) of the surface.
uint32_t Pixel(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x) | uint32_t(y) << 8 | 0x5A0000u; }

TEST_F(SurfaceGLTest, AScreenshotPartlyOutsideTheSurfaceIsZeroThere) {
    const int32_t s = Surface_Create(100, 100, -1, 6);
    ASSERT_GE(s, 0);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) pixels.push_back(Pixel(x, y));
    GR_Texture_CopyRectToBuffer(pixels.data(), Texture_GetGPUTexture(Surface_GetTexture(s)), 0, 0, 100, 100);

    TBitmap* bitmap = GR_Surface_Screenshot_Part(s, -10, -10, 20, 20);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 20);
    EXPECT_EQ(bitmap->GetHeight(), 20);
    EXPECT_EQ(bitmap->GetFormat(), 7);
    int32_t pitch = 0;
    const uint8_t* rows = bitmap->Lock(0, nullptr, &pitch);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            uint32_t word;
            std::memcpy(&word, rows + y * pitch + x * 4, 4);
            EXPECT_EQ(word, x >= 10 && y >= 10 ? Pixel(x - 10, y - 10) : 0u) << x << "," << y;
        }
    delete bitmap;

    // Only RGBA8 surfaces are read back.
    const int32_t r8 = Surface_Create(4, 4, -1, 12);
    EXPECT_EQ(GR_Surface_Screenshot_Part(r8, 0, 0, 4, 4), nullptr);
}

}  // namespace
