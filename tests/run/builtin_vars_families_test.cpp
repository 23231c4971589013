// The registered builtin variables, read and written by name as compiled code
// does (BuiltinVar_Get / BuiltinVar_Set by id).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/builtin_vars_physics.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/run/run_state.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class BuiltinVarFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        BuiltinVarGlobal_Reset();
        Room_Init();
        Sprite_FreeAll();
        inst_ = new CInstance(10, 20, 100001, 0, false);
    }
    void TearDown() override {
        BuiltinVarGlobal_Reset();
        Room_FreeAll();
        Sprite_FreeAll();
        Instance_ResetAll();
        Error_SetSuppressed(false);
        RunState_Reset();
        BuiltinVar_SetFamilies({});
        RuntimeState_Reset();
        Error_ClearPending();
    }

    static int32_t Id(const char* name) {
        const int32_t id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    RValue Get(const char* name, int32_t index = ARRAY_WHOLE_VALUE_INDEX, CInstance* self = nullptr) {
        RValue r;
        RValue_InitUnset(&r);
        BuiltinVar_Get(self ? self : inst_, Id(name), index, r);
        return r;
    }
    double Num(const char* name, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        RValue r = Get(name, index);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    bool Set(const char* name, RValue v, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        return BuiltinVar_Set(inst_, Id(name), index, &v);
    }
    bool Set(const char* name, double d, int32_t index = ARRAY_WHOLE_VALUE_INDEX) { return Set(name, Real(d), index); }

    CRoom* EnterRoom() {
        auto* def = new CRoom();
        const int32_t n = Room_Add(def, "rm_test");
        CRoom* room = Room_GetLive(n, true);
        Room_SetCurrent(room, n);
        return room;
    }

    CInstance* inst_ = nullptr;
};

TEST_F(BuiltinVarFamilies, RegistrationFixesTheIds) {
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("event_data"), 55);
    EXPECT_EQ(BuiltinVar_Find("phy_rotation"), 56);
    EXPECT_EQ(BuiltinVar_Find("phy_col_normal_y"), 83);
    EXPECT_EQ(BuiltinVar_Find("drawn_by_sequence"), 91);
    EXPECT_EQ(BuiltinVar_InstanceCount, 92);
    EXPECT_EQ(BuiltinVar_Find("argument_relative"), BuiltinVar_InstanceCount);
    // The global family ends with audio_bus_main; the system family's six
    // follow, then the live wallpaper's two.
    EXPECT_EQ(BuiltinVar_Find("audio_bus_main"), g_BuiltinVariableCount - 9);
    const char* const system[] = {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(BuiltinVar_Find(system[i]), g_BuiltinVariableCount - 8 + i) << system[i];
    EXPECT_EQ(BuiltinVar_Find("wallpaper_config"), g_BuiltinVariableCount - 2);
    EXPECT_EQ(BuiltinVar_Find("wallpaper_subscription_data"), g_BuiltinVariableCount - 1);
    EXPECT_FALSE(g_BuiltinVariables[Id("image_number")].settable);
    EXPECT_TRUE(g_BuiltinVariables[Id("argument15")].settable);
}

TEST_F(BuiltinVarFamilies, Alarms) {
    struct Case {
        int32_t index;   // element written and read
        double value;
        int32_t alarm;   // the alarm that changes
        int32_t stored;
    };
    const Case cases[] = {
        {3, 2.9, 3, 2},  {3, -2.9, 3, -2}, {ARRAY_WHOLE_VALUE_INDEX, 7, 0, 7},
        {12, 5, 0, 5},   {-1, 4, 0, 4},    {11, 1e12, 11, INT32_MIN},
    };
    for (const Case& c : cases) {
        for (int32_t& a : inst_->alarm) a = -1;
        ASSERT_TRUE(Set("alarm", c.value, c.index));
        EXPECT_EQ(inst_->alarm[c.alarm], c.stored) << c.index << " " << c.value;
        EXPECT_EQ(Num("alarm", c.index), c.stored) << c.index;
    }
}

TEST_F(BuiltinVarFamilies, FlagsRoundTheirValue) {
    struct Case {
        const char* name;
        double value;
        bool on;
    };
    const Case cases[] = {
        {"visible", -1, true},          {"visible", 0.5, false},         {"visible", 0.51, true},
        {"persistent", 1.5, true},      {"persistent", 0.4, false},      {"solid", 2, true},
        {"solid", 0, false},            {"timeline_running", -1, false}, {"timeline_running", 1, true},
        {"timeline_loop", 0.5, false},  {"timeline_loop", 1.5, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Set(c.name, c.value));
        EXPECT_EQ(Num(c.name), c.on ? 1 : 0) << c.name << " " << c.value;
    }
    EXPECT_TRUE(inst_->flags & INSTANCE_FLAG_TIMELINE_LOOP);
    Set("solid", 1);
    EXPECT_TRUE(inst_->flags & INSTANCE_FLAG_BBOX_DIRTY);
}

TEST_F(BuiltinVarFamilies, ImageAndSpriteValues) {
    auto* sprite = new CSprite();
    sprite->width = 32;
    sprite->height = 16;
    sprite->originX = 8;
    sprite->originY = 4;
    sprite->numFrames = 6;
    const int32_t index = Sprite_Add(sprite);
    Set("sprite_index", index);
    RValue ref = Get("sprite_index");
    EXPECT_EQ(RValue_GetKind(&ref), uint32_t(KIND_REF));
    EXPECT_EQ(RefValue_Type(ref.i64), REFTYPE_SPRITE);
    EXPECT_EQ(RefValue_Index(ref.i64), index);

    Set("image_xscale", -2);
    Set("image_yscale", 0.5);
    EXPECT_EQ(Num("sprite_width"), -64);
    EXPECT_EQ(Num("sprite_height"), 8);
    EXPECT_EQ(Num("sprite_xoffset"), -16);
    EXPECT_EQ(Num("sprite_yoffset"), 2);
    EXPECT_EQ(Num("image_number"), 6);

    Set("image_index", 2);
    Set("image_single", -3);
    EXPECT_EQ(Num("image_speed"), 1);
    EXPECT_EQ(Num("image_index"), 2);
    EXPECT_EQ(Num("image_single"), -1);
    Set("image_single", 4);
    EXPECT_EQ(Num("image_index"), 4);
    EXPECT_EQ(Num("image_speed"), 0);
    EXPECT_EQ(Num("image_single"), 4);

    Set("image_blend", -1);
    EXPECT_EQ(Num("image_blend"), 4294967295.0);

    // A sprite that does not exist reads size 0.
    Set("sprite_index", 99);
    EXPECT_EQ(Num("sprite_width"), 0);
    EXPECT_EQ(Num("sprite_xoffset"), 0);

    Error_SetThrowing(true);
    EXPECT_THROW(Set("image_angle", NAN), ZZKVLException);
    RValue s;
    RValue_NewStringRef(&s, "spr");
    EXPECT_THROW(Set("sprite_index", s), ZZKVLException);
    RValue_Release(&s);
}

TEST_F(BuiltinVarFamilies, PathAndTimelineRecord) {
    EXPECT_EQ(Num("timeline_speed"), -1);
    EXPECT_EQ(Num("path_scale"), 1);
    EXPECT_EQ(RefValue_Index(Get("path_index").i64), -1);
    Set("path_speed", 3);
    EXPECT_EQ(Num("timeline_speed"), 1);
    EXPECT_EQ(Num("path_scale"), 1);  // the record keeps the scale read before it existed
    EXPECT_EQ(Num("path_speed"), 3);
    Set("path_position", 1.5);
    EXPECT_EQ(Num("path_position"), 1);
    Set("path_endaction", 2.5);
    EXPECT_EQ(Num("path_endaction"), 2);
}

TEST_F(BuiltinVarFamilies, DepthListAndUiLayers) {
    Set("depth", 10);
    Set("depth", 10);
    Set("depth", 12);
    EXPECT_EQ(Instance_DepthChangedList.size(), 1u);
    EXPECT_EQ(Num("depth"), 12);

    inst_->flags |= INSTANCE_FLAG_UI_LAYER;
    Error_SetThrowing(true);
    EXPECT_THROW(Set("depth", 3), ZZKVLException);
    EXPECT_EQ(Num("depth"), 12);
    Error_SetSuppressed(true);
    Set("depth", 3);
    EXPECT_EQ(Num("depth"), 3) << "stored when the error returns";
}

TEST_F(BuiltinVarFamilies, IdOfAStructIsMinusOne) {
    RValue s;
    ZZObjectBase* object = RValue_NewStruct(&s);
    RValue r = Get("id", ARRAY_WHOLE_VALUE_INDEX, reinterpret_cast<CInstance*>(object));
    EXPECT_EQ(r.real, -1);
    r = Get("id");
    EXPECT_EQ(RefValue_Type(r.i64), REFTYPE_INSTANCE);
    EXPECT_EQ(RefValue_Index(r.i64), 100001);
}

TEST_F(BuiltinVarFamilies, PhysicsWithoutABody) {
    for (int32_t id = BuiltinVar_Find("phy_rotation"); id <= BuiltinVar_Find("phy_col_normal_y"); ++id) {
        RValue r;
        EXPECT_TRUE(BuiltinVar_Get(inst_, id, 0, r)) << BuiltinVar_GetName(id);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED)) << BuiltinVar_GetName(id);
    }
    Error_SetThrowing(true);
    try {
        Set("phy_active", 1);
        ADD_FAILURE() << "no error";
    } catch (ZZKVLException&) {
    }
    // Position setters: nothing without a room; in a room without physics, the room's error.
    EXPECT_TRUE(Set("phy_position_x", 5));
    EnterRoom();
    EXPECT_THROW(Set("phy_position_x", 5), ZZKVLException);
    Error_SetThrowing(false);
    Error_SetSuppressed(true);
    EXPECT_FALSE(Set("phy_bullet", 1));
    EXPECT_FALSE(Set("phy_speed_x", 1));
}

TEST_F(BuiltinVarFamilies, ArgumentsOfTheRunningScript) {
    RValue args[2] = {Real(1), Real(2)};
    g_CurrentArguments = {2, args};
    EXPECT_EQ(Num("argument_count"), 2);
    RValue missing = Get("argument2");
    EXPECT_EQ(RValue_GetKind(&missing), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Num("argument1"), 2);
    EXPECT_EQ(Num("argument", 1), 2);

    Set("argument1", 5);
    EXPECT_EQ(args[1].real, 5);
    Set("argument", 7, 17);  // 16 and above mean argument 0
    EXPECT_EQ(args[0].real, 7);
    Set("argument", 8, ARRAY_WHOLE_VALUE_INDEX);
    EXPECT_EQ(args[0].real, 8);
    Set("argument3", 9);  // beyond the count: nothing
    EXPECT_EQ(args[1].real, 5);

    Error_SetThrowing(true);
    for (int32_t i : {2, -1}) EXPECT_THROW(Get("argument", i), ZZKVLException) << i;
    g_CurrentArguments = {0, nullptr};
}

TEST_F(BuiltinVarFamilies, RoomSpeedAndRoomValues) {
    Error_SetThrowing(true);
    EXPECT_THROW(Set("room_speed", 0.4), ZZKVLException);
    Error_SetThrowing(false);
    Error_SetSuppressed(true);
    EXPECT_FALSE(Set("room_speed", -5));
    Error_SetSuppressed(false);
    EXPECT_TRUE(Set("room_speed", 30.6));
    EXPECT_DOUBLE_EQ(Num("room_speed"), 30.6);

    // Without a room.
    EXPECT_EQ(Num("room_width"), -1);
    EXPECT_EQ(Num("instance_count"), -1);
    EXPECT_EQ(Num("view_xport", 0), -1);
    EXPECT_EQ(Num("view_camera", 0), 0);
    Set("room_width", 100);
    EXPECT_EQ(RefValue_Index(Get("instance_id", 0).i64), -4);

    CRoom* room = EnterRoom();
    Set("room_width", 100.5);
    EXPECT_EQ(room->width, 100);
    Set("view_xport", 12, 9);  // above 7: view 0
    EXPECT_EQ(room->views[0].portX, 12);
    EXPECT_EQ(Num("view_xport", 9), 12);
    EXPECT_EQ(RefValue_Index(Get("instance_id", 0).i64), -4);
    CInstance* a = room->CreateInstance(0, 0, 0);
    room->CreateInstance(0, 0, 0);
    EXPECT_EQ(Num("instance_count"), 2);
    EXPECT_EQ(RefValue_Index(Get("instance_id", 0).i64), a->id);
    EXPECT_EQ(RefValue_Index(Get("instance_id", 2).i64), -4);

    Set("transition_kind", 5);
    EXPECT_EQ(Num("transition_kind"), 0);

    Set("room", 0);
    EXPECT_EQ(RoomChangeCode, 0);
    Error_SetSuppressed(true);
    Set("room", 7);
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
}

TEST_F(BuiltinVarFamilies, CaptionsAndErrorTextKeepTheString) {
    RValue s;
    RValue_NewStringRef(&s, "Lives: ");
    Set("caption_lives", s);
    EXPECT_EQ(RefString_GetRefCount(s.str), 2);
    RValue_Release(&s);
    RValue r = Get("caption_lives");
    EXPECT_STREQ(RValue_StringText(&r), "Lives: ");
    RValue_Release(&r);
    Set("caption_lives", 3);  // not a string: left as it was
    r = Get("caption_lives");
    EXPECT_STREQ(RValue_StringText(&r), "Lives: ");
    RValue_Release(&r);
}

// Directories end with '/', so that file names can be appended; a separator
// already there is kept, and an unknown (empty) directory stays empty rather
// than naming the root folder.
TEST_F(BuiltinVarFamilies, DirectoriesEndWithASeparator) {
    ConsoleCapture capture;
    struct Case {
        const char* gamePath;
        const char* working;
        const char* dataHome;  // XDG_DATA_HOME
        const char* project;
        const char* saveId;
    };
    const Case cases[] = {
        {"/srv/games/data.win", "/srv/games/", "/home/p/.local/share", "Game", "/home/p/.local/share/Game/"},
        {"C:\\games\\data.win", "C:\\games\\", "/save/area/", "Game", "/save/area/Game/"},
        {"data.win", "", "/save/area", nullptr, ""},
    };
    char* const dataHome = std::getenv("XDG_DATA_HOME");
    const std::string savedDataHome = dataHome ? dataHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamePath);
        BuiltinVarGlobal_Reset();
        Variable_InitWorkingDirectory(c.gamePath);
        Variable_InitWorkingDirectory("/other/data.win");  // later calls change nothing
        setenv("XDG_DATA_HOME", c.dataHome, 1);
        g_GameHeader.projectName = c.project;
        Process_ResetPaths();
        RValue r = Get("working_directory");
        EXPECT_STREQ(RValue_StringText(&r), c.working);
        RValue_Release(&r);
        r = Get("game_save_id");
        EXPECT_STREQ(RValue_StringText(&r), c.saveId);
        RValue_Release(&r);
    }
    g_GameHeader.projectName = nullptr;
    Process_ResetPaths();
    if (dataHome) setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");

    // The executable's own folder, with its separator.
    RValue r = Get("program_directory");
    const std::string dir = RValue_StringText(&r);
    RValue_Release(&r);
    ASSERT_GT(dir.size(), 1u);
    EXPECT_EQ(dir.back(), '/');
    EXPECT_NE(dir[dir.size() - 2], '/');
    EXPECT_EQ(dir.find('\\'), std::string::npos);
}

}  // namespace
