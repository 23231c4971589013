#include "runner/draw/gpu_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/core/array.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/lights.h"
#include "runner/gfx/matrix_functions.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/surface.h"
#include "runner/io/ds_map.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

// The "3D.." family on a recording device as start-up leaves it.
class Graphics3DBuiltins : public GfxRecordTest {
protected:
    void SetUp() override {
        GfxRecordTest::SetUp();
        RuntimeState_Reset();
        Graphics_SetDrawDepth(0);
        Graphics3DFunctions_Register();
        Lights_Reset();
        Error_SetThrowing(true);
        // The blend equations outlive a reset of the render states, so the
        // fixture puts back what it found for the tests that follow.
        for (int32_t i = 0; i < 2; ++i) blendOps_[i] = g_RenderStateManager.GetRenderState(kBlendOpIds[i]);
    }
    void TearDown() override {
        for (RValue& v : held_) RValue_Release(&v);
        held_.clear();
        Lights_Reset();
        MatrixStack_Reset();
        Graphics_SetDrawDepth(0);
        Graphics_SetSpriteCull(true);
        for (int32_t i = 0; i < 2; ++i) g_RenderStateManager.SetRenderState(kBlendOpIds[i], blendOps_[i]);
        Error_SetThrowing(false);
        Error_ClearPending();
        RuntimeState_Reset();
        GfxRecordTest::TearDown();
    }

    static constexpr int32_t kBlendOpIds[2] = {36, 37};
    uint32_t blendOps_[2] = {};

    HeldValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltinCatching(name, args, &error_); }
    double Number(const char* name, std::vector<RValue> args = {}) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        return r.real;
    }
    RValue Array(std::vector<double> numbers) {
        RValue v = Kind(KIND_ARRAY);
        v.arr = Array_New();
        for (double d : numbers) {
            const RValue e = Real(d);
            ArrayRecord_Append(v.arr, &e);
        }
        held_.push_back(v);
        return v;
    }
    static std::vector<double> Elements(const RValue& v) {
        std::vector<double> out;
        for (int32_t i = 0; i < RValue_ArrayLength(&v); ++i) out.push_back(RValue_ArrayElementPtr(&v, i)->real);
        return out;
    }
    static std::vector<RValue> Reals(std::vector<double> numbers) {
        std::vector<RValue> out;
        for (double d : numbers) out.push_back(Real(d));
        return out;
    }

    std::vector<RValue> held_;
    std::string error_;
};

// ---- matrices ---------------------------------------------------------------------

TEST_F(Graphics3DBuiltins, BuiltMatricesTransformRowVectors) {
    // zrot is negated: (1, 0, 0) turns to (0, -1, 0), up in a room whose y grows down.
    HeldValue rot = Call("matrix_build", Reals({0, 0, 0, 0, 0, 90, 1, 1, 1}));
    HeldValue v = Call("matrix_transform_vertex", {rot, Real(1), Real(0), Real(0)});
    const std::vector<double> p = Elements(v);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], -1, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);

    // translation then rotation: (0,0,0) goes to (10,0,0), then to (0,-10,0).
    HeldValue move = Call("matrix_build", Reals({10, 0, 0, 0, 0, 0, 1, 1, 1}));
    HeldValue both = Call("matrix_multiply", {move, rot});
    HeldValue q = Call("matrix_transform_vertex", {both, Real(0), Real(0), Real(0)});
    EXPECT_NEAR(Elements(q)[0], 0, 1e-5);
    EXPECT_NEAR(Elements(q)[1], -10, 1e-5);

    // With w: five arguments (undefined w is 1), six with an output array.
    HeldValue w1 = Call("matrix_transform_vertex", {move, Real(1), Real(2), Real(3), Kind(KIND_UNDEFINED)});
    EXPECT_EQ(Elements(w1), (std::vector<double>{11, 2, 3, 1}));
    RValue out = Array({0, 0, 0, 0});
    Call("matrix_transform_vertex", {move, Real(1), Real(2), Real(3), Real(0), out});
    EXPECT_EQ(Elements(out), (std::vector<double>{1, 2, 3, 0}));
    Call("matrix_transform_vertex", {move, Real(1), Real(2), Real(3), Real(1), Array({0, 0, 0})});
    EXPECT_EQ(error_, "matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements");
    // A matrix shorter than 16 is not read past its end: missing elements are 0.
    HeldValue shortM = Call("matrix_transform_vertex", {Array({1, 2, 3}), Real(1), Real(1), Real(1)});
    EXPECT_EQ(Elements(shortM), (std::vector<double>{1, 2, 3}));

    HeldValue singular = Call("matrix_inverse", {Array({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    EXPECT_EQ(RValue_GetKind(&singular), uint32_t(KIND_UNDEFINED));
}

TEST_F(Graphics3DBuiltins, MatrixArgumentErrors) {
    struct Case {
        const char* name;
        int argc;
        const char* message;
    };
    const Case cases[] = {
        {"matrix_build", 8, "matrix_build::Illegal argument count expected 9 or 10 got 8"},
        {"matrix_build_projection_ortho", 3, "matrix_build_projection_ortho::Illegal argument count expected 4 or 5 got 3"},
        {"matrix_get", 0, "matrix_get::Illegal argument count expected 1 or 2 got 0"},
        {"matrix_multiply", 1, "Illegal argument count expected 2 or 3 got 1"},
        {"matrix_inverse", 3, "matrix_inverse: Illegal argument count expected 1 got 3"},
    };
    for (const Case& c : cases) {
        Call(c.name, std::vector<RValue>(size_t(c.argc), Real(1)));
        EXPECT_EQ(error_, c.message) << c.name;
    }
    Call("matrix_build", {Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1), Real(1), Array({0})});
    EXPECT_EQ(error_, "matrix_build::Illegal result matrix, expecting an array with 16 elements");
    Call("matrix_set", {Real(3), Array(std::vector<double>(16, 0))});
    EXPECT_EQ(error_, "Illegal matrix type");
    Call("matrix_set", {Real(2), Array({1})});
    EXPECT_EQ(error_, "Illegal matrix");
    Call("matrix_build_projection_perspective", Reals({0, 10, 1, 100}));
    EXPECT_EQ(error_, "matrix_build_projection_perspective() - can't have width or height of zero");
}

TEST_F(Graphics3DBuiltins, StackHolds50PushesAndRefusesWithoutMoving) {
    HeldValue move = Call("matrix_build", Reals({1, 0, 0, 0, 0, 0, 1, 1, 1}));
    for (int i = 0; i < 50; ++i) {
        Call("matrix_stack_push", {move});
        ASSERT_EQ(error_, "") << i;
    }
    EXPECT_EQ(MatrixStack_Depth(), 50);
    EXPECT_FLOAT_EQ(MatrixStack_Top()[12], 50);
    Call("matrix_stack_push", {move});
    EXPECT_EQ(error_, "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Depth(), 50);

    // A refused push with a bad matrix leaves depth and top as they were.
    Call("matrix_stack_pop");
    Call("matrix_stack_push", {Array({1, 2})});
    EXPECT_EQ(error_, "matrix_stack_push() - matrix not valid");
    Call("matrix_stack_push", {Real(3)});
    EXPECT_EQ(error_, "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(MatrixStack_Depth(), 49);
    EXPECT_FLOAT_EQ(MatrixStack_Top()[12], 49);

    Call("matrix_stack_set", {Array({1})});
    EXPECT_EQ(error_, "matrix_stack_set() - Illegal matrix");
    Call("matrix_stack_clear");
    EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
    // Set the base, then pop below it: the base is the identity again.
    Call("matrix_stack_set", {move});
    Call("matrix_stack_pop");
    HeldValue top = Call("matrix_stack_top");
    EXPECT_EQ(Elements(top), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// ---- gpu state ------------------------------------------------------------------

TEST_F(Graphics3DBuiltins, BlendReadBacks) {
    struct Case {
        std::vector<double> mode;  // one value: gpu_set_blendmode; two: _ext
        double want;
    };
    const Case cases[] = {{{1}, 1}, {{5}, 1}, {{4}, -1}, {{3}, 3}, {{0}, 0}, {{2, 2}, -1}, {{5, 6}, 0}};
    for (const Case& c : cases) {
        Call(c.mode.size() == 1 ? "gpu_set_blendmode" : "gpu_set_blendmode_ext", Reals(c.mode));
        EXPECT_EQ(Number("gpu_get_blendmode"), c.want) << c.mode[0];
    }
    const double equations[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 1}, {0, 1}};
    for (const auto& e : equations) {
        Call("gpu_set_blendequation", {Real(e[0])});
        EXPECT_EQ(Number("gpu_get_blendequation"), e[1]) << e[0];
    }
    Call("gpu_set_blendequation_sepalpha", {Real(3), Real(4)});
    HeldValue sep = Call("gpu_get_blendequation_sepalpha");
    EXPECT_EQ(Elements(sep), (std::vector<double>{3, 4}));
    // Registered with one argument: one given is refused, not read past.
    Call("gpu_set_blendequation_sepalpha", {Real(2)});
    EXPECT_EQ(error_, "gpu_set_blendequation() - should be passed two parameters");
    Call("gpu_set_blendmode_ext_sepalpha", {Array({2, 1, 5, 6})});
    HeldValue four = Call("gpu_get_blendmode_ext_sepalpha");
    EXPECT_EQ(Elements(four), (std::vector<double>{2, 1, 5, 6}));
    Call("gpu_set_blendmode_ext_sepalpha", {Array({2, 1, 5})});
    EXPECT_EQ(error_, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
}

TEST_F(Graphics3DBuiltins, SettersAndTheirLimits) {
    Call("gpu_set_colourwriteenable", {Array({1, 0, 1, 0})});
    HeldValue mask = Call("gpu_get_colourwriteenable");
    EXPECT_EQ(Elements(mask), (std::vector<double>{1, 0, 1, 0}));

    Call("gpu_set_fog", {Real(1), Real(0x00FF00), Real(10), Real(50)});
    Call("gpu_set_fog", {Bool(false), Real(0x0000FF), Real(0), Real(100)});
    HeldValue fog = Call("gpu_get_fog");
    EXPECT_EQ(Elements(fog), (std::vector<double>{0, double(0xFF00FF00u), 10, 50}));

    HeldValue aniso = Call("gpu_set_tex_max_aniso", {Real(0)});
    EXPECT_EQ(aniso.real, -1);
    EXPECT_EQ(error_, "");
    HeldValue filter = Call("gpu_set_texfilter_ext", {Real(8), Bool(true)});
    EXPECT_EQ(filter.real, -1);
    EXPECT_EQ(Number("gpu_get_texfilter_ext", {Real(8)}), 0);
    EXPECT_EQ(Number("gpu_get_tex_max_aniso_ext", {Real(9)}), -1);

    Call("gpu_set_stencil_func", {Real(9)});
    EXPECT_EQ(error_, "Invalid argument cmp_func - should be one of the cmpfunc_* constants");
    Call("gpu_set_stencil_pass", {Real(0)});
    EXPECT_EQ(error_, "Invalid argument stencil_op - should be one of the stencilop_* constants");
    Call("gpu_get_cullmode", {Real(1)});
    EXPECT_EQ(error_, "gpu_get_cullmode() - shouldn't take any arguments");
    // Two numbers for the scissor are refused, not read past.
    Call("gpu_set_scissor", {Real(1), Real(2)});
    EXPECT_NE(error_, "");

    Call("gpu_set_depth", {Real(-250)});
    EXPECT_EQ(Number("gpu_get_depth"), -250);
    EXPECT_EQ(Number("gpu_get_sprite_cull"), 1);  // on at start
    Call("gpu_set_sprite_cull", {Bool(false)});
    EXPECT_FALSE(Graphics_GetSpriteCull());
}

TEST_F(Graphics3DBuiltins, StateMapRoundTrips) {
    const double stage4Filter = Number("gpu_get_texfilter_ext", {Real(4)});
    Call("gpu_set_tex_max_aniso_ext", {Real(3), Real(7)});
    Call("gpu_set_texfilter_ext", {Real(5), Bool(stage4Filter == 0)});
    Call("gpu_set_fog", {Real(1), Real(0x123456), Real(2.5), Real(99)});
    Call("gpu_set_zwriteenable", {Bool(true)});
    const int32_t saved = int32_t(Number("gpu_get_state"));
    {
        DsMutexScope lock;
        const CDS_Map* map = DsMap_Get(saved);
        ASSERT_NE(map, nullptr);
        int32_t entries = 0, plain = 0;
        map->ForEach([&](const DsMapEntry& e) {
            ++entries;
            if (StringText(&e.key) == "magfilter") ++plain;
        });
        EXPECT_EQ(entries, 106);
        EXPECT_EQ(plain, 0);
    }

    // Everything changed, then the map restores it.
    Call("gpu_set_tex_max_aniso", {Real(16)});
    Call("gpu_set_texfilter", {Bool(stage4Filter != 0)});
    Call("gpu_set_fog", {Real(0), Real(0), Real(0), Real(0)});
    Call("gpu_set_zwriteenable", {Bool(false)});
    Call("gpu_set_state", {Real(saved)});
    ASSERT_EQ(error_, "");
    EXPECT_EQ(Number("gpu_get_tex_max_aniso_ext", {Real(3)}), 7);
    EXPECT_EQ(Number("gpu_get_tex_max_aniso_ext", {Real(4)}), 16);
    EXPECT_EQ(Number("gpu_get_texfilter_ext", {Real(5)}), stage4Filter == 0 ? 1 : 0);
    EXPECT_EQ(Number("gpu_get_texfilter_ext", {Real(4)}), stage4Filter);
    HeldValue fog = Call("gpu_get_fog");
    EXPECT_EQ(Elements(fog), (std::vector<double>{1, double(0xFF123456u), 2.5, 99}));
    EXPECT_EQ(Number("gpu_get_zwriteenable"), 1);

    // A key naming a stage beyond 7 is ignored; stage 3 is set.
    const DsMapPair pairs[] = {{"maxaniso9", 2, nullptr}, {"maxaniso3", 5, nullptr}};
    const int32_t small = CreateDsMap(2, pairs);
    Call("gpu_set_state", {Real(small)});
    EXPECT_EQ(Number("gpu_get_tex_max_aniso_ext", {Real(3)}), 5);
    Call("gpu_set_state", {Real(small + 1000)});
    EXPECT_EQ(error_, "gpu_set_state() - ds_map index is invalid");
    DestroyDsMap(saved, true);
    DestroyDsMap(small, true);
}

// ---- lights ----------------------------------------------------------------------

TEST_F(Graphics3DBuiltins, LightsReadBackAsDefined) {
    Call("draw_light_define_direction", {Real(0), Real(0), Real(0), Real(2), Real(0x0000FF)});
    HeldValue dir = Call("draw_light_get", {Real(0)});
    EXPECT_EQ(Elements(dir), (std::vector<double>{0, 0, 0, 0, 1, 1, double(0xFF0000FFu)}));
    // The device side keeps the direction as given (normalised) and lights 1.0 alpha.
    EXPECT_FLOAT_EQ(Lights_Device(0).vector[2], 1);
    EXPECT_FLOAT_EQ(Lights_Device(0).colour[0], 1);

    Call("draw_light_define_point", {Real(3), Real(10), Real(20), Real(30), Real(100), Real(0xFFFFFF)});
    Call("draw_light_enable", {Real(3), Bool(true)});
    HeldValue point = Call("draw_light_get", {Real(3)});
    EXPECT_EQ(Elements(point), (std::vector<double>{1, 1, 10, 20, 30, 100, double(0xFFFFFFFFu)}));
    EXPECT_EQ(Lights_Device(3).enabled, 1);

    HeldValue never = Call("draw_light_get", {Real(5)});
    EXPECT_EQ(Elements(never), (std::vector<double>{0, 0, 0, 0, 0, 1, 0}));

    Call("draw_light_define_ambient", {Real(0xFFFFFF)});
    EXPECT_EQ(Number("draw_light_get_ambient"), 16777215);
    EXPECT_FLOAT_EQ(Lights_DeviceAmbient()[3], 1);

    Call("draw_light_enable", {Real(8), Bool(true)});
    EXPECT_EQ(error_, "Light index out of range - must be between 0 and 7 (inclusive)");
    Call("draw_light_get", {Real(-1)});
    EXPECT_EQ(error_, "draw_light_get() - light index out of range");
    Call("draw_light_get");
    EXPECT_EQ(error_, "draw_light_get() - wrong number of arguments - should take light index");

    EXPECT_EQ(Number("draw_get_lighting"), 0);
    Call("draw_set_lighting", {Bool(true)});
    EXPECT_EQ(Number("draw_get_lighting"), 1);
}

// The device-side table reaches the lights block of the built-in lit program.
TEST_F(Graphics3DBuiltins, LightBlockHoldsEnabledSlotsByKind) {
    Call("draw_light_define_point", {Real(2), Real(1), Real(2), Real(3), Real(40), Real(0x00FF00)});
    Call("draw_light_define_direction", {Real(4), Real(3), Real(0), Real(4), Real(0xFF0000)});
    Call("draw_light_enable", {Real(2), Bool(true)});
    LightConstants c{};
    GR_D3D_FillLightConstants(&c);
    EXPECT_FLOAT_EQ(c.point[2].x, 1);
    EXPECT_FLOAT_EQ(c.point[2].w, 40);
    EXPECT_FLOAT_EQ(c.point[2].g, 1);
    // Slot 4 is defined but not enabled: the neutral record.
    EXPECT_FLOAT_EQ(c.directional[4].y, 1);
    EXPECT_FLOAT_EQ(c.directional[4].b, 0);
}

}  // namespace
