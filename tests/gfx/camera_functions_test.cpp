#include "runner/gfx/camera_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/gfx/camera.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

class CameraBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        CameraFunctions_Register();
        g_CameraManager.Reset();
        g_CameraManager.SetReservedMark(0);
        g_DefaultCameraId = -1;
        Error_SetThrowing(true);
    }
    void TearDown() override {
        for (RValue& v : held_) RValue_Release(&v);
        Room_SetCurrent(nullptr, -1);
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        Error_ClearPending();
        RuntimeState_Reset();
    }

    HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltinCatching(name, args, &error_); }
    double Number(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    // An array argument of the given numbers, kept until tear-down.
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
    static std::vector<double> Identity(std::initializer_list<std::pair<int, double>> changes = {}) {
        std::vector<double> m(16, 0.0);
        for (int i = 0; i < 16; i += 5) m[size_t(i)] = 1;
        for (auto [i, d] : changes) m[size_t(i)] = d;
        return m;
    }

    std::string error_;
    std::vector<RValue> held_;
};

TEST_F(CameraBuiltins, RegisteredInTheirFixedOrderFromIdZero) {
    const char* expected[] = {"camera_create", "camera_create_view", "camera_destroy", "camera_apply"};
    for (int32_t id = 0; id < 4; ++id) {
        int32_t found = -1;
        EXPECT_TRUE(Function_Find(expected[id], &found));
        EXPECT_EQ(found, id) << expected[id];
    }
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("camera_get_view_target", &id));
    EXPECT_EQ(id, 33);
    EXPECT_TRUE(Function_Find("view_get_camera", &id));
    EXPECT_EQ(id, 34);
    EXPECT_TRUE(Function_Find("view_set_surface_id", &id));
    EXPECT_EQ(id, 47);
    EXPECT_EQ(g_BuiltinFunctionCount, 48);
}

TEST_F(CameraBuiltins, AWrongArgumentCountIsAnErrorAndAnswersMinusOne) {
    const double camera = Number("camera_create", {});
    struct Case {
        const char* name;
        int given;
        const char* message;
    } cases[] = {
        {"camera_create", 1, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", 3, "camera_create_view() - must have at least 4 arguments"},
        {"camera_destroy", 2, "camera_destroy() - wrong number of arguments"},
        {"camera_copy_transforms", 1, "camera_copy_transforms() - wrong number of arguments"},
        {"camera_set_view_mat", 3, "camera_set_view_mat() - wrong number of arguments"},
        {"camera_set_proj_mat", 1, "camera_set_proj_mat() - wrong number of arguments"},
        {"camera_set_view_pos", 2, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_set_view_target", 3, "camera_set_view_target() - wrong number of arguments"},
        {"camera_get_view_x", 2, "camera_get_view_x() - wrong number of arguments"},
        {"camera_get_end_script", 0, "camera_get_end_script() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        HeldValue r = Call(c.name, std::vector<RValue>(size_t(c.given), Real(camera)));
        EXPECT_EQ(error_, c.message);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << c.name;
        EXPECT_EQ(r.real, -1) << c.name;
    }
    // Only the first camera was made.
    EXPECT_EQ(g_CameraManager.Count(), 1);
    // These take what they are given.
    EXPECT_EQ(Number("camera_get_active", {Real(1), Real(2)}), -1);
    EXPECT_EQ(Number("camera_get_default", {Real(1)}), -1);
}

TEST_F(CameraBuiltins, CreateViewTakesItsOptionalArgumentsInOrder) {
    const double four = Number("camera_create_view", {Real(10), Real(20), Real(300), Real(200)});
    const double ten = Number("camera_create_view", {Real(1), Real(2), Real(30), Real(40), Real(45), Real(100003),
                                                     Real(5), Real(6), Real(7), Real(8), Real(999)});
    struct Case {
        const char* getter;
        double atFour, atTen;
    } cases[] = {
        {"camera_get_view_x", 10, 1},        {"camera_get_view_y", 20, 2},       {"camera_get_view_width", 300, 30},
        {"camera_get_view_height", 200, 40}, {"camera_get_view_angle", 0, 45},   {"camera_get_view_speed_x", -1, 5},
        {"camera_get_view_speed_y", -1, 6},  {"camera_get_view_border_x", 0, 7}, {"camera_get_view_border_y", 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(c.getter, {Real(four)}), c.atFour) << c.getter;
        EXPECT_EQ(Number(c.getter, {Real(ten)}), c.atTen) << c.getter;
    }
    EXPECT_EQ(Number("camera_get_view_target", {Real(four)}), -1);
    HeldValue target = Call("camera_get_view_target", {Real(ten)});
    ASSERT_EQ(RValue_GetKind(&target), uint32_t(KIND_REF));
    EXPECT_EQ(RefValue_Type(target.i64), REFTYPE_INSTANCE);
    EXPECT_EQ(int32_t(target.i64), 100003);
    // Built around the view's centre at once.
    HeldValue view = Call("camera_get_view_mat", {Real(four)});
    EXPECT_NEAR(Elements(view)[12], -160, 1e-3);
    EXPECT_NEAR(Elements(view)[13], -120, 1e-3);
}

TEST_F(CameraBuiltins, MatricesGoInAsArraysOfSixteenAndTheProjectionComesBackFlipped) {
    const double camera = Number("camera_create", {});
    HeldValue proj = Call("camera_get_proj_mat", {Real(camera)});
    EXPECT_EQ(Elements(proj), Identity({{5, -1}}));

    const std::vector<double> view = Identity({{12, 30}, {13, -40}});
    EXPECT_EQ(Number("camera_set_view_mat", {Real(camera), Array(view)}), -1);
    HeldValue back = Call("camera_get_view_mat", {Real(camera)});
    EXPECT_EQ(Elements(back), view);

    const std::vector<double> p = Identity({{1, 0.5}, {5, 2}, {9, 3}, {13, 4}});
    Number("camera_set_proj_mat", {Real(camera), Array(p)});
    HeldValue flipped = Call("camera_get_proj_mat", {Real(camera)});
    EXPECT_EQ(Elements(flipped), Identity({{1, -0.5}, {5, -2}, {9, -3}, {13, -4}}));

    struct Case {
        const char* name;
        RValue matrix;
        const char* message;
    } cases[] = {
        {"camera_set_view_mat", Array(std::vector<double>(15, 1.0)),
         "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_view_mat", Real(3), "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_proj_mat", Array(std::vector<double>(17, 1.0)),
         "camera_set_proj_mat() - must be 16 entries in array"},
    };
    for (const Case& c : cases) {
        HeldValue r = Call(c.name, {Real(camera), c.matrix});
        EXPECT_EQ(error_, c.message);
        EXPECT_EQ(r.real, -1);
    }
    HeldValue unchanged = Call("camera_get_view_mat", {Real(camera)});
    EXPECT_EQ(Elements(unchanged), view);
}

TEST_F(CameraBuiltins, PositionSizeAndAngleRebuildTheMatricesWhenNextRead) {
    const double camera = Number("camera_create_view", {Real(0), Real(0), Real(100), Real(100)});
    Number("camera_set_view_pos", {Real(camera), Real(50), Real(60)});
    Number("camera_set_view_size", {Real(camera), Real(200), Real(100)});
    EXPECT_TRUE(g_CameraManager.GetCamera(int32_t(camera))->IsViewBased());
    HeldValue view = Call("camera_get_view_mat", {Real(camera)});
    EXPECT_NEAR(Elements(view)[12], -150, 1e-3);
    EXPECT_NEAR(Elements(view)[13], -110, 1e-3);
    HeldValue proj = Call("camera_get_proj_mat", {Real(camera)});
    EXPECT_NEAR(Elements(proj)[0], 2.0 / 200, 1e-7);
    EXPECT_NEAR(Elements(proj)[5], -2.0 / 100, 1e-7);
    // Speed and border leave the matrices alone.
    Number("camera_set_view_speed", {Real(camera), Real(3), Real(4)});
    Number("camera_set_view_border", {Real(camera), Real(5), Real(6)});
    EXPECT_FALSE(g_CameraManager.GetCamera(int32_t(camera))->IsViewBased());
    Number("camera_set_view_angle", {Real(camera), Real(90)});
    EXPECT_TRUE(g_CameraManager.GetCamera(int32_t(camera))->IsViewBased());
}

TEST_F(CameraBuiltins, ActiveDefaultDestroyAndCopy) {
    const double a = Number("camera_create_view", {Real(1), Real(2), Real(3), Real(4), Real(5), Real(6), Real(7),
                                                   Real(8), Real(9), Real(10)});
    const double b = Number("camera_create", {});
    EXPECT_EQ(Number("camera_apply", {Real(a)}), -1);
    EXPECT_EQ(Number("camera_get_active", {}), a);
    Number("camera_destroy", {Real(a)});
    EXPECT_EQ(Number("camera_get_active", {}), -1);
    EXPECT_EQ(Number("camera_get_view_x", {Real(a)}), -1);  // gone: -1, no error

    // camera_set_default names only a camera that exists.
    HeldValue r = Call("camera_set_default", {Real(b)});
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Number("camera_get_default", {}), b);
    Call("camera_set_default", {Real(77)});
    EXPECT_EQ(Number("camera_get_default", {}), b);

    const double c = Number("camera_create_view", {Real(10), Real(20), Real(30), Real(40), Real(0), Real(100001),
                                                   Real(1), Real(2), Real(3), Real(4)});
    struct Case {
        double to, from;
        const char* message;
    } cases[] = {
        {50, c, "camera_copy_transforms() - camera to copy to doesn't exist"},
        {b, 50, "camera_copy_transforms() - camera to copy from doesn't exist"},
        {b, b, "camera_copy_transforms() - source and destination cameras are the same"},
    };
    for (const Case& e : cases) {
        Call("camera_copy_transforms", {Real(e.to), Real(e.from)});
        EXPECT_EQ(error_, e.message);
    }
    EXPECT_EQ(Number("camera_copy_transforms", {Real(b), Real(c)}), -1);
    EXPECT_EQ(Number("camera_get_view_y", {Real(b)}), 20);
    EXPECT_EQ(Number("camera_get_view_border_y", {Real(b)}), 4);
    EXPECT_EQ(Number("camera_get_view_target", {Real(b)}), -1);  // the target is not copied
    HeldValue from = Call("camera_get_view_mat", {Real(c)});
    HeldValue to = Call("camera_get_view_mat", {Real(b)});
    EXPECT_EQ(Elements(to), Elements(from));
}

TEST_F(CameraBuiltins, ScriptsAreStoredAsGivenAndCheckedForKind) {
    const double camera = Number("camera_create", {});
    RValue script{};
    RValue_InitRef(&script, REFTYPE_SCRIPT, 3);
    Number("camera_set_begin_script", {Real(camera), script});
    HeldValue begin = Call("camera_get_begin_script", {Real(camera)});
    EXPECT_EQ(begin.kind, uint32_t(KIND_REF));
    EXPECT_EQ(begin.i64, script.i64);
    Number("camera_set_update_script", {Real(camera), Real(12)});
    EXPECT_EQ(Number("camera_get_update_script", {Real(camera)}), 12);
    EXPECT_EQ(Number("camera_get_end_script", {Real(camera)}), -1);

    RValue text = Str("nope");
    held_.push_back(text);
    Call("camera_set_end_script", {Real(camera), text});
    EXPECT_EQ(error_, "camera_set_end_script :: invalid script reference");
}

TEST_F(CameraBuiltins, ViewsReadAndWriteTheCurrentRoomsViews) {
    // Without a room: getters answer -1 (the camera 0), setters do nothing.
    EXPECT_EQ(Number("view_get_xport", {Real(0)}), -1);
    EXPECT_EQ(Number("view_get_camera", {Real(0)}), 0);
    EXPECT_EQ(Number("view_get_surface_id", {Real(0)}), -1);
    HeldValue nothing = Call("view_set_xport", {Real(0), Real(5)});
    EXPECT_EQ(RValue_GetKind(&nothing), uint32_t(KIND_UNDEFINED));

    CRoom room;
    Room_SetCurrent(&room, 0);
    room.views[3].portY = 33;
    room.views[2].cameraId = 6;
    EXPECT_EQ(Number("view_get_yport", {Real(3)}), 33);
    EXPECT_EQ(Number("view_get_camera", {Real(2)}), 6);
    struct Case {
        const char* setter;
        const char* getter;
        double view, value, readBack;
    } cases[] = {
        {"view_set_xport", "view_get_xport", 1, 12.5, 12},   // rounded to even
        {"view_set_wport", "view_get_wport", 8, 99.6, 100},  // index 8 is view 0
        {"view_set_hport", "view_get_hport", -1, 70, 70},    // as is -1
        {"view_set_visible", "view_get_visible", 4, 0.6, 1}, {"view_set_visible", "view_get_visible", 5, 0.4, 0},
        {"view_set_camera", "view_get_camera", 7, 4.5, 4},
    };
    for (const Case& c : cases) {
        HeldValue r = Call(c.setter, {Real(c.view), Real(c.value)});
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED)) << c.setter;
        EXPECT_EQ(Number(c.getter, {Real(c.view)}), c.readBack) << c.setter;
    }
    EXPECT_EQ(room.views[0].portWidth, 100);
    EXPECT_EQ(room.views[0].portHeight, 70);
    Call("view_set_surface_id", {Real(2), Real(5)});
    HeldValue surface = Call("view_get_surface_id", {Real(2)});
    EXPECT_EQ(RValue_GetKind(&surface), uint32_t(KIND_REF));
    EXPECT_EQ(RefValue_Type(surface.i64), REFTYPE_SURFACE);
    EXPECT_EQ(int32_t(surface.i64), 5);
    Room_SetCurrent(nullptr, -1);
}

}  // namespace
