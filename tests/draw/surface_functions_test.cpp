// The surface builtins called through the builtin table: their argument
// checks and errors, the results they give, and on a live GL device the
// pixels read back from surfaces and copied between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/core/reftype.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/gpu_functions.h"
#include "runner/draw/surface_functions.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

RValue Ref(int32_t id) {
    RValue v{};
    RValue_InitRef(&v, REFTYPE_SURFACE, id);
    return v;
}

class SurfaceBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        SurfaceFunctions_Register();
        Error_SetThrowing(true);
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(16, 16, 0));
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        RuntimeState_Reset();
    }
    // The call's result; its error message lands in error_.
    HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltinCatching(name, args, &error_); }
    int32_t Create(int32_t w, int32_t h) {
        HeldValue r = Call("surface_create", {Real(w), Real(h)});
        EXPECT_EQ(r.kind, KIND_REF);
        return RefValue_Index(r.i64);
    }
    std::string error_;
};

TEST_F(SurfaceBuiltins, CreateChecksSizeAndFormat) {
    const std::string largest = std::to_string(GR_MaxTextureSize());
    const struct {
        std::vector<double> args;
        std::string error;
    } refused[] = {
        {{0, 10}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{10, -1}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{10, 10, 7}, "Surface can't be created with format 7\n"},
        {{10, 10, 16}, "Surface can't be created with format 16\n"},
        // Sizes are never wrapped (2^32 + 8 is no 8), nor taken past the largest texture.
        {{4294967304.0, 8}, "Can't create a surface of 4294967304 x 8: sizes go from 1 to " + largest},
        {{1e9, 1e9}, "Can't create a surface of 1000000000 x 1000000000: sizes go from 1 to " + largest},
        {{8, std::nan("")}, "Can't create a surface of 8 x NaN: sizes go from 1 to " + largest},
    };
    for (const auto& c : refused) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        Call("surface_create", args);
        EXPECT_EQ(error_, c.error);
    }
    EXPECT_EQ(Surface_Count(), 0);

    HeldValue r = Call("surface_create", {Real(10), Real(12), Real(6)});
    ASSERT_EQ(r.kind, KIND_REF);
    EXPECT_EQ(RefValue_Type(r.i64), REFTYPE_SURFACE);
    const int32_t id = RefValue_Index(r.i64);
    EXPECT_EQ(Call("surface_get_width", {Ref(id)}).real, 10);
    EXPECT_EQ(Call("surface_get_height", {Real(id)}).real, 12);
    EXPECT_EQ(Call("surface_get_format", {Ref(id)}).real, 6);
    HeldValue texture = Call("surface_get_texture", {Ref(id)});
    EXPECT_EQ(texture.kind, KIND_INT64);
    EXPECT_EQ(texture.i64, Surface_GetTexture(id));
    EXPECT_EQ(Call("surface_get_texture", {Real(99)}).i64, -1);
    EXPECT_EQ(Call("surface_exists", {Ref(id)}).real, 1);
    // Quietly no surface, whatever the value.
    EXPECT_EQ(Call("surface_exists", {Kind(KIND_UNDEFINED)}).real, 0);
    EXPECT_EQ(error_, "");

    Call("surface_get_width", {Kind(KIND_UNDEFINED)});
    EXPECT_NE(error_.find("expecting a surface"), std::string::npos) << error_;
    Call("surface_create_ext", {Real(1), Real(1), Kind(KIND_UNDEFINED)});
    EXPECT_EQ(error_, "surface_create_ext() not supported");
}

TEST_F(SurfaceBuiltins, DepthSwitchAndDepthQueries) {
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 0);
    const int32_t deep = Create(4, 4);
    Call("surface_depth_disable", {Real(1)});
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 1);
    const int32_t flat = Create(4, 4);
    HeldValue has = Call("surface_has_depth", {Ref(deep)});
    EXPECT_EQ(has.kind, KIND_BOOL);
    EXPECT_EQ(has.real, 1);
    EXPECT_EQ(Call("surface_has_depth", {Ref(flat)}).real, 0);
    EXPECT_EQ(Call("surface_get_texture_depth", {Ref(flat)}).i64, -1);
    EXPECT_GE(Call("surface_get_texture_depth", {Ref(deep)}).i64, 0);
    Call("surface_has_depth", {Real(50)});
    EXPECT_EQ(error_, "surface_has_depth() - surface does not exist!");
}

TEST_F(SurfaceBuiltins, TargetsThroughTheBuiltins) {
    const int32_t a = Create(8, 8), b = Create(8, 8);
    EXPECT_EQ(Call("surface_set_target", {Ref(a)}).real, 1);
    EXPECT_EQ(Call("surface_get_target", {}).real, a);
    EXPECT_EQ(Call("surface_get_target_depth", {}).real, a);
    EXPECT_EQ(Call("surface_set_target", {Ref(b), Ref(a)}).real, 1);
    EXPECT_EQ(Call("surface_get_target_depth", {}).real, a);
    EXPECT_EQ(Call("surface_set_target_ext", {Real(1), Ref(a)}).real, 1);
    EXPECT_EQ(Call("surface_get_target_ext", {Real(1)}).real, a);
    EXPECT_EQ(Call("surface_get_target_ext", {Real(4)}).real, -1);

    // A surface on the stack is neither freed nor resized.
    Call("surface_free", {Ref(a)});
    EXPECT_EQ(error_,
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
              "surface stack.");
    EXPECT_TRUE(Surface_Exists(a));
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1);
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1);
    Call("surface_reset_target", {});
    EXPECT_EQ(error_, "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_TRUE(surface_set_target_direct(b, -1));
    EXPECT_EQ(Surface_GetTargetDepth(), b);
    EXPECT_TRUE(Surface_ResetTarget());

    Call("surface_free", {Ref(a)});
    EXPECT_FALSE(Surface_Exists(a));
    Call("surface_free", {Kind(KIND_UNDEFINED)});
    Call("surface_free", {Real(-4)});
    EXPECT_EQ(error_, "");
}

// A surface copy draws its quad with sprite culling off (the texture draw
// turns the switch off); what gpu_set_sprite_cull chose is back after it, at
// the top level and inside a surface target, or every sprite after a copy
// would go unculled.
TEST_F(SurfaceBuiltins, CopyKeepsTheSpriteCullSwitch) {
    Graphics3DFunctions_Register();
    const int32_t a = Create(8, 8), b = Create(8, 8);
    for (const bool on : {true, false, true}) {
        Call("gpu_set_sprite_cull", {Bool(on)});
        Call("surface_copy", {Ref(a), Real(1), Real(1), Ref(b)});
        EXPECT_EQ(Call("gpu_get_sprite_cull", {}).real, on ? 1 : 0);
        EXPECT_EQ(Call("surface_set_target", {Ref(b)}).real, 1);
        Call("gpu_set_sprite_cull", {Bool(!on)});
        Call("surface_copy_part", {Ref(a), Real(0), Real(0), Ref(b), Real(0), Real(0), Real(4), Real(4)});
        EXPECT_EQ(Call("gpu_get_sprite_cull", {}).real, on ? 0 : 1);
        Call("surface_reset_target", {});
        EXPECT_EQ(Call("gpu_get_sprite_cull", {}).real, on ? 1 : 0);  // the push kept the outer choice
    }
    EXPECT_EQ(error_, "");
}

TEST_F(SurfaceBuiltins, ResizeChecksDimensionsAndDefersTheApplicationSurface) {
    const int32_t s = Create(8, 8);
    const struct {
        double width, height;
        const char* error;
    } cases[] = {{8193, 10, "Invalid surface dimensions"},
                 {10, 0, "Invalid surface dimensions"},
                 {4294967297.0, 10, "Invalid surface dimensions"},  // no wrap to 1
                 {20, 30, ""}};
    for (const auto& c : cases) {
        Call("surface_resize", {Ref(s), Real(c.width), Real(c.height)});
        EXPECT_EQ(error_, c.error) << c.width << "x" << c.height;
    }
    EXPECT_EQ(Surface_GetWidth(s), 20);
    Call("surface_resize", {Real(77), Real(5), Real(5)});
    EXPECT_EQ(error_, "Surface does not exist");

    const int32_t app = Create(16, 16);
    Surface_SetApplicationSurface(app);
    EXPECT_EQ(Call("surface_resize", {Ref(app), Real(32), Real(24)}).real, 1);
    EXPECT_EQ(Surface_GetWidth(app), 16);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(Surface_TakePendingAppSize(&w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    // Freeing it from a script does nothing.
    Call("surface_free", {Ref(app)});
    EXPECT_EQ(error_, "");
    EXPECT_TRUE(Surface_Exists(app));
}

TEST_F(SurfaceBuiltins, DrawingAMissingSurfaceIsAnError) {
    for (const char* name : {"draw_surface", "draw_surface_part", "draw_surface_stretched", "draw_surface_tiled"}) {
        std::vector<RValue> args{Real(5)};
        for (int i = 0; i < 6; ++i) args.push_back(Real(0));
        Call(name, args);
        EXPECT_EQ(error_, "Trying to use non-existing surface.") << name;
    }
    Call("surface_copy", {Real(5), Real(0), Real(0), Real(6)});
    EXPECT_EQ(error_, "Trying to use non-existing surface.");
}

// ---- on a live device ---------------------------------------------------------------

class SurfaceBuiltinsGL : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        SurfaceFunctions_Register();
        Error_SetThrowing(true);
        Draw_ResetStateForTests();
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(32, &why)) << why;
        GfxTest_PlainDrawing();
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Surface_Shutdown();
        Texture_FreeAll();
        GR_ResetRenderTargets();
        GfxTest_CloseGL();
        RuntimeState_Reset();
    }
    HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltinCatching(name, args, &error_); }
    // A surface filled with one RGBA word.
    int32_t Filled(int32_t w, int32_t h, uint32_t word, int32_t format = 6) {
        const int32_t id = Surface_Create(w, h, -1, uint32_t(format));
        std::vector<uint32_t> pixels(size_t(w) * h, word);
        GR_Texture_CopyRectToBuffer(pixels.data(), Texture_GetGPUTexture(Surface_GetTexture(id)), 0, 0, w, h);
        return id;
    }
    uint32_t At(int32_t id, int32_t x, int32_t y) {
        return uint32_t(Call("surface_getpixel_ext", {Ref(id), Real(x), Real(y)}).real);
    }
    std::string error_;
};

TEST_F(SurfaceBuiltinsGL, GetPixelWithAndWithoutAlpha) {
    const int32_t red = Filled(4, 4, 0x800000FFu);
    EXPECT_EQ(Call("surface_getpixel", {Ref(red), Real(1), Real(1)}).real, 255);
    EXPECT_EQ(At(red, 1, 1), 0x800000FFu);
    Call("surface_getpixel", {Real(40), Real(0), Real(0)});
    EXPECT_EQ(error_, "Trying to use non-existing surface.");
}

// A 2 x 2 source copied to (3, 1) of a 6 x 4 destination replaces those pixels,
// alpha and all (no blending); a part copy takes only its rectangle.
TEST_F(SurfaceBuiltinsGL, CopyReplacesTheDestinationRectangle) {
    const uint32_t back = 0xFF102030u, ink = 0x40C08020u;
    const int32_t destination = Filled(6, 4, back), source = Filled(2, 2, ink);
    Call("surface_copy", {Ref(destination), Real(3), Real(1), Ref(source)});
    ASSERT_EQ(error_, "");
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(At(destination, x, y), x >= 3 && x < 5 && y >= 1 && y < 3 ? ink : back) << x << "," << y;
    EXPECT_EQ(Surface_StackCount(), 0);

    const int32_t other = Filled(6, 4, back);
    Call("surface_copy_part", {Ref(other), Real(0), Real(0), Ref(destination), Real(3), Real(1), Real(1), Real(1)});
    EXPECT_EQ(At(other, 0, 0), ink);
    EXPECT_EQ(At(other, 1, 0), back);
    EXPECT_EQ(At(other, 0, 1), back);
}

// The surface drawn at its size and stretched into the current target.
TEST_F(SurfaceBuiltinsGL, DrawsASurfaceIntoAnother) {
    const int32_t target = Filled(8, 8, 0xFF000000u), ink = Filled(2, 2, 0xFF00FF00u);
    ASSERT_TRUE(Surface_SetTarget(0, target, -1));
    GfxTest_PlainDrawing();
    Graphics_SetViewArea(0, 0, 8, 8, 0);
    Call("draw_surface", {Ref(ink), Real(1), Real(1)});
    Call("draw_surface_stretched", {Ref(ink), Real(4), Real(4), Real(4), Real(4)});
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(At(target, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(target, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(At(target, 3, 3), 0xFF000000u);
    EXPECT_EQ(At(target, 7, 7), 0xFF00FF00u);
    EXPECT_EQ(At(target, 5, 5), 0xFF00FF00u);
}

}  // namespace
