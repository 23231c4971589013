// draw_getpixel and draw_getpixel_ext on llvmpipe: what the builtins read back
// of the screen texture after drawing into it, and the value each gives for a
// pixel of every surface format a target can have. Pixels are read well
// inside what was drawn: edges fall differently between rasterisers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/device_fixture.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/gfx/pixel_value.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/texture.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class DrawGetPixelGL : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RuntimeState_Reset();
        DrawFunctions_Register();
        Draw_ResetStateForTests();
        Draw_SetTextureLookup(nullptr);
        Open(kGfxBackend_GL, 32, 24);
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        End_Frame(false);
        Draw_ResetStateForTests();
        RuntimeState_Reset();
        DeviceTest::TearDown();
    }
    static HeldValue Call(const char* name, std::vector<double> values) {
        std::vector<RValue> args;
        for (double v : values) args.push_back(Real(v));
        return CallBuiltin(name, args);
    }
};

TEST_F(DrawGetPixelGL, ReadsWhatWasDrawnOnTheScreen) {
    Call("draw_clear", {0x000000});
    Call("draw_set_colour", {0x0000FF});
    Call("draw_rectangle", {4, 4, 14, 14, 0});
    Call("draw_set_colour", {0xFF8000});
    Call("draw_set_alpha", {0.5});
    Call("draw_circle", {24, 12, 5, 0});  // half over black
    struct Case {
        const char* name;
        double x, y, answer;
    } cases[] = {
        {"draw_getpixel", 9, 9, 0x0000FF},     {"draw_getpixel_ext", 9, 9, 4278190335.0},  // 0xFF0000FF: unsigned
        {"draw_getpixel", 9.4, 8.6, 0x0000FF},  // room points round to pixels
        {"draw_getpixel", 20, 20, 0x000000},   {"draw_getpixel_ext", 20, 20, 4278190080.0},  // opaque black
        {"draw_getpixel", 40, 5, 0},                                                         // outside the screen
        {"draw_getpixel_ext", -3, 5, 0},
    };
    for (const Case& c : cases) {
        const HeldValue v = Call(c.name, {c.x, c.y});
        ASSERT_EQ(RValue_GetKind(&v), KIND_REAL) << c.name;
        EXPECT_EQ(v.real, c.answer) << c.name << " " << c.x << "," << c.y;
    }
    // Half of 0xFF8000 over black: each channel about half.
    const HeldValue blended = Call("draw_getpixel", {25, 13});
    const uint32_t word = uint32_t(blended.real);
    EXPECT_NEAR(double(word & 0xFF), 0.0, 2);
    EXPECT_NEAR(double((word >> 8) & 0xFF), 64.0, 2);
    EXPECT_NEAR(double((word >> 16) & 0xFF), 127.5, 2);
}

// The screen is RGBA8; a target of any other surface format gives its pixel as
// the same read does, and draw_getpixel drops its alpha: a number its top
// byte, an array its fourth element.
TEST_F(DrawGetPixelGL, EverySurfaceFormat) {
    // Red 1, green 64/255, blue 0, alpha 128/255.
    const double channels[4] = {1.0, 64.0 / 255.0, 0.0, 128.0 / 255.0};
    struct Case {
        int32_t format;
        double number;         // a number (the full value), or -1: an array
        int32_t channelCount;  // of the array, the rest 0
        double tolerance;
    } cases[] = {
        {6, double(0x800040FFu), 0, 0},
        {9, -1, 1, 1e-3},
        {10, -1, 1, 1e-6},
        {11, 0, 0, 0},  // where it can be a target at all
        {12, 255, 0, 0},
        {13, double(0x40FF), 0, 0},
        {14, -1, 4, 1e-3},
        {15, -1, 4, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        if (!Graphics_IsSurfaceFormatSupported(c.format)) continue;
        GR_Texture* target = GR_Texture_Create(4, 4, 0, kTextureCreate_RenderTarget, c.format);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(GR_PushRenderTargets());
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, 4, 4);
        Call("draw_clear_alpha", {0x0040FF, 0.503});
        uint8_t* pixel = GR_Texture_ReadPixelsEx(target, 1, 2, 1, 1);
        GR_PopRenderTargets();
        ASSERT_NE(pixel, nullptr);
        HeldValue value;
        RValue_InitUnset(&value);
        ASSERT_EQ(Pixel_ToValue(&value, pixel, c.format), 1);
        KV_FREE(pixel);
        GR_Texture_Free(target);

        for (int32_t drop = 0; drop < 2; ++drop) {
            if (drop) Draw_DropPixelAlpha(&value);
            if (c.number >= 0) {
                ASSERT_EQ(RValue_GetKind(&value), KIND_REAL);
                if (c.format == 11) continue;  // four bits a channel: only the kind is sure
                EXPECT_EQ(value.real, drop ? double(uint32_t(c.number) & 0xFFFFFF) : c.number);
                continue;
            }
            ASSERT_EQ(RValue_GetKind(&value), KIND_ARRAY);
            ASSERT_EQ(RValue_ArrayLength(&value), drop ? 3 : 4);
            for (int32_t i = 0; i < (drop ? 3 : 4); ++i)
                EXPECT_NEAR(Array_ElementPtr(value.arr, i)->real, i < c.channelCount ? channels[i] : 0.0, c.tolerance)
                    << "element " << i;
        }
    }
}

}  // namespace
