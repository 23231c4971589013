// The game-world family: its registration table (the ids scripts are built
// against), the entries compiled code calls directly beside their builtins,
// the room, game and timing builtins, and the argument rules of the grid,
// planner and activation builtins.
#include "runner/run/game_functions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/run/instance_functions.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/world/mp_grid.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "world/world_fixture.h"

namespace {

std::string Raised(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    return RaisedBy(name, args, self);
}

TEST(GameFunctionsRegistration, TheHundredNamesInTheirPlacesWithTheirCounts) {
    struct Entry {
        const char* name;
        int32_t count;
    };
    // Scripts are built against these places: the order and the counts are
    // the family's, whatever the implementation files say.
    const Entry table[] = {
        {"move_random", 2},
        {"place_free", 2},
        {"place_empty", 2},
        {"place_meeting", 3},
        {"place_snapped", 2},
        {"move_snap", 2},
        {"move_towards_point", 3},
        {"move_contact_solid", 2},
        {"move_contact_all", 2},
        {"move_outside_solid", 2},
        {"move_outside_all", 2},
        {"move_and_collide", 5},
        {"move_bounce_solid", 1},
        {"move_bounce_all", 1},
        {"move_wrap", 3},
        {"motion_set", 2},
        {"motion_add", 2},
        {"distance_to_point", 2},
        {"distance_to_object", 1},
        {"sphere_is_visible", 4},
        {"path_start", 4},
        {"path_end", 0},
        {"mp_linear_step", 4},
        {"mp_linear_path", 5},
        {"mp_linear_step_object", 4},
        {"mp_linear_path_object", 5},
        {"mp_potential_settings", 4},
        {"mp_potential_step", 4},
        {"mp_potential_path", 6},
        {"mp_potential_step_object", 4},
        {"mp_potential_path_object", 6},
        {"mp_grid_create", 6},
        {"mp_grid_destroy", 1},
        {"mp_grid_clear_all", 1},
        {"mp_grid_clear_cell", 3},
        {"mp_grid_clear_rectangle", 5},
        {"mp_grid_add_cell", 3},
        {"mp_grid_get_cell", 3},
        {"mp_grid_add_rectangle", 5},
        {"mp_grid_add_instances", 3},
        {"mp_grid_path", 7},
        {"mp_grid_draw", 1},
        {"mp_grid_to_ds_grid", 1},
        {"collision_point", 5},
        {"collision_point_list", 7},
        {"collision_rectangle", 7},
        {"collision_rectangle_list", 9},
        {"collision_circle", 6},
        {"collision_circle_list", 8},
        {"collision_ellipse", 7},
        {"collision_ellipse_list", 9},
        {"collision_line", 7},
        {"collision_line_list", 9},
        {"instance_find", 2},
        {"instance_exists", 1},
        {"instance_number", 1},
        {"instance_position", 3},
        {"instance_position_list", 4},
        {"instance_nearest", 3},
        {"instance_furthest", 3},
        {"instance_place", 3},
        {"instance_place_list", 5},
        {"instance_create_depth", 4},
        {"instance_create_layer", 4},
        {"instance_copy", 1},
        {"instance_change", 2},
        {"instance_destroy", -1},
        {"position_empty", 2},
        {"position_meeting", 3},
        {"position_destroy", 2},
        {"position_change", 4},
        {"instance_id_get", 1},
        {"instance_deactivate_all", 1},
        {"instance_deactivate_object", 1},
        {"instance_deactivate_region", 6},
        {"instance_activate_all", 0},
        {"instance_activate_object", 1},
        {"instance_activate_region", 5},
        {"room_goto", 1},
        {"room_goto_previous", 0},
        {"room_goto_next", 0},
        {"room_previous", 1},
        {"room_next", 1},
        {"room_restart", 0},
        {"game_end", -1},
        {"game_restart", 0},
        {"game_load", 1},
        {"game_save", 1},
        {"game_save_buffer", 1},
        {"game_load_buffer", 1},
        {"game_change", 2},
        {"sleep", 1},
        {"scheduler_resolution_set", 1},
        {"scheduler_resolution_get", 0},
        {"point_in_rectangle", 6},
        {"point_in_triangle", 8},
        {"point_in_circle", 5},
        {"rectangle_in_rectangle", 8},
        {"rectangle_in_triangle", 10},
        {"rectangle_in_circle", 7},
    };
    static_assert(std::size(table) == 100);

    const auto order = GameFunctions_Order();
    ASSERT_EQ(order.size(), std::size(table));
    for (size_t i = 0; i < order.size(); ++i) EXPECT_STREQ(order[i], table[i].name) << "place " << i + 1;

    std::set<std::string> given;
    for (const auto& family : GameFunctions_Families())
        for (const BuiltinFunctionEntry& b : family) EXPECT_TRUE(given.insert(b.name).second) << b.name << " twice";

    RuntimeState_Reset();
    GameFunctions_Register();
    int32_t id = 0;
    for (const Entry& e : table) {
        ASSERT_LT(id, g_BuiltinFunctionCount) << e.name;
        EXPECT_STREQ(g_BuiltinFunctions[id].name, e.name) << "id " << id;
        EXPECT_EQ(g_BuiltinFunctions[id].argCount, e.count) << e.name;
        ++id;
    }
    EXPECT_EQ(g_BuiltinFunctionCount, 100) << "nothing beyond the family's names";
    RuntimeState_Reset();
}

// ---- builtins on a small world ----

enum : int32_t { kThing = 0 };

class GameBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        GameFunctions_Register();
        AddObject(kThing, -1, "thing");
        RunState_Reset();
        ExitCode = 0;
    }
    void TearDown() override {
        MPGrid_FreeAll();
        Ds_DestroyAll();
        Ds_ResetTables();
        Timing_SetSchedulerResolution(0);
        RunState_Reset();
        ExitCode = 0;
        WorldTest::TearDown();
    }
    // Rooms 0, 1 and 2 in that order, room 1 current.
    void ThreeRooms() {
        for (const char* name : {"r0", "r1", "r2"}) Room_Add(new CRoom(), name);
        const int32_t order[] = {0, 1, 2};
        RoomOrder_Load(order, 3);
        Room_SetCurrent(room_, 1);
    }
    static int32_t RoomRef(const HeldValue& v) {
        EXPECT_EQ(RefValue_Type(v.i64), REFTYPE_ROOM);
        return RefValue_Index(v.i64);
    }
};

TEST_F(GameBuiltins, RoomNeighboursEndWithTheOrder) {
    ThreeRooms();
    struct Case {
        const char* name;
        double room;
        int32_t want;
    } cases[] = {
        {"room_next", 0, 1},   {"room_next", 1, 2},     {"room_next", 2, -1},     {"room_next", 7, -1},
        {"room_next", -1, -1}, {"room_previous", 2, 1}, {"room_previous", 0, -1}, {"room_previous", 9, -1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{Real(c.room)};
        EXPECT_EQ(RoomRef(CallBuiltin(c.name, args)), c.want) << c.name << "(" << c.room << ")";
    }
}

TEST_F(GameBuiltins, RoomChangesAreRequestedNotMadeAndAGameEndWins) {
    ThreeRooms();
    std::vector<RValue> none;
    CallBuiltin("room_restart", none);
    EXPECT_EQ(RoomChangeCode, 1);
    std::vector<RValue> two{Real(2)};
    CallBuiltin("room_goto", two);
    EXPECT_EQ(RoomChangeCode, 2);
    // Outside the room table: the argument reader's refusal, nothing requested.
    std::vector<RValue> outside{Real(3)};
    EXPECT_EQ(Raised("room_goto", outside), "room_goto argument 1 invalid reference to (room) - requested 3 max is 3");
    EXPECT_EQ(RoomChangeCode, 2);

    // A slot with no room: the error, and the change asked for before stays,
    // so that a script that catches it goes on where it was.
    Room_Add(nullptr, nullptr);
    std::vector<RValue> empty{Real(3)};
    EXPECT_EQ(Raised("room_goto", empty), "Unexisting room number: 3");
    EXPECT_EQ(RoomChangeCode, 2);
    // Past the end of the order: the error, nothing asked for.
    RoomChangeCode = kRoomChange_None;
    Room_SetCurrent(room_, 2);
    EXPECT_EQ(Raised("room_goto_next", none), "Moving to next room after the last room.");
    Room_SetCurrent(room_, 0);
    EXPECT_EQ(Raised("room_goto_previous", none), "Moving to previous room before the first room.");
    EXPECT_EQ(RoomChangeCode, kRoomChange_None);
    CallBuiltin("room_goto_next", none);
    EXPECT_EQ(RoomChangeCode, 1);
    // An error that returns (reporting suppressed) ends the game as a failure.
    Error_SetSuppressed(true);
    CallBuiltin("room_goto", empty);
    Error_SetSuppressed(false);
    Error_ClearPending();
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
    EXPECT_EQ(ExitCode, 1);
    RoomChangeCode = kRoomChange_None;
    ExitCode = 0;

    ConsoleCapture capture;
    std::vector<RValue> code{Real(3)};
    CallBuiltin("game_end", code);
    EXPECT_EQ(RoomChangeCode, kRoomChange_GameEnd);
    EXPECT_EQ(ExitCode, 3);
    CallBuiltin("room_goto", two);
    CallBuiltin("room_restart", none);
    EXPECT_EQ(RoomChangeCode, kRoomChange_GameEnd);
    // A second game_end in the frame prints its line again; without an
    // argument the code stays.
    CallBuiltin("game_end", none);
    game_end_direct(0, nullptr);
    EXPECT_EQ(ExitCode, 3);
    int32_t lines = 0;
    for (const std::string& l : capture.lines()) lines += l.find("###game_end###3") != std::string::npos;
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(capture.contains("Unable to change room when exiting the game"));
}

TEST_F(GameBuiltins, SleepAndTheSchedulerResolution) {
    {
        CFakeClock clock;
        std::vector<RValue> ms{Real(5)};
        CallBuiltin("sleep", ms);
        int64_t slept = 0;
        for (int64_t w : clock.Waits()) slept += w;
        EXPECT_LE(slept, 5000);
        EXPECT_GE(clock.Now(), 5000);
        const int64_t before = clock.Now();
        std::vector<RValue> negative{Real(-5)};
        CallBuiltin("sleep", negative);
        EXPECT_LT(clock.Now() - before, 100);
    }
    ConsoleCapture capture;
    std::vector<RValue> four{Real(4)};
    CallBuiltin("scheduler_resolution_set", four);
    std::vector<RValue> none;
    EXPECT_EQ(RealOf(CallBuiltin("scheduler_resolution_get", none)), 4);
    EXPECT_TRUE(capture.contains("Setting scheduler resolution to 4\n"));
}

// What a creation that makes nothing answers differs: an instance reference
// -1 at a depth, the no-instance reference (-4) on a layer.
TEST_F(GameBuiltins, CreationsThatMakeNothingAnswerTheirOwnNoInstance) {
    std::vector<RValue> onLayer{Real(0), Real(0), Str("nowhere"), Real(kThing)};
    const HeldValue layered = CallBuiltin("instance_create_layer", onLayer);
    RValue_Release(&onLayer[2]);
    Error_ClearPending();
    ASSERT_EQ(layered.kind, KIND_REF);
    EXPECT_EQ(RefValue_Type(layered.i64), REFTYPE_INSTANCE);
    EXPECT_EQ(RefValue_Index(layered.i64), -4);

    Room_SetCurrent(nullptr, -1);
    std::vector<RValue> atDepth{Real(0), Real(0), Real(0), Real(kThing)};
    const HeldValue deep = CallBuiltin("instance_create_depth", atDepth);
    Room_SetCurrent(room_, 0);
    ASSERT_EQ(deep.kind, KIND_REF);
    EXPECT_EQ(RefValue_Type(deep.i64), REFTYPE_INSTANCE);
    EXPECT_EQ(RefValue_Index(deep.i64), -1);
}

TEST_F(GameBuiltins, DirectEntriesAgreeWithTheirBuiltins) {
    CInstance* a = Make(kThing);
    CInstance* b = Make(kThing);
    std::vector<RValue> thing{Real(kThing)};
    EXPECT_EQ(instance_exists_direct(a, b, kThing), 2);
    EXPECT_EQ(RealOf(CallBuiltin("instance_number", thing, a, b)), 2);
    EXPECT_EQ(RealOf(CallBuiltin("instance_exists", thing, a, b)), 1);
    EXPECT_EQ(instance_exists_direct(a, b, TARGET_OTHER), 1);
    EXPECT_EQ(instance_exists_direct(nullptr, nullptr, TARGET_SELF), 0);

    RValue args[2] = {Real(a->id), Bool(false)};
    instance_destroy_direct(a, b, 2, args);
    std::vector<RValue> same{Real(b->id), Bool(false)};
    CallBuiltin("instance_destroy", same, a, b);
    EXPECT_TRUE((a->flags & INSTANCE_FLAG_DESTROYED) && (b->flags & INSTANCE_FLAG_DESTROYED));
    EXPECT_EQ(instance_exists_direct(a, b, kThing), 0);
}

TEST_F(GameBuiltins, GridAndPlannerArgumentsAreCheckedBeforeUse) {
    std::vector<RValue> one{Real(0)};
    EXPECT_EQ(Raised("mp_grid_to_ds_grid", one), "mp_grid_to_ds_grid() - wrong number of arguments");
    // Sizes are read in 64 bits: 2^32 + 4 columns are not 4.
    std::vector<RValue> huge{Real(0), Real(0), Real(4294967300.0), Real(2), Real(16), Real(16)};
    EXPECT_EQ(Raised("mp_grid_create", huge), "mp_grid_create :: grid size 4294967300 x 2 is out of range");
    std::vector<RValue> zero{Real(0), Real(0), Real(4), Real(2), Real(0), Real(16)};
    EXPECT_EQ(Raised("mp_grid_create", zero), "mp_grid_create :: a cell width or height of 0 is not allowed");

    std::vector<RValue> make{Real(0), Real(0), Real(4), Real(2), Real(16), Real(16)};
    EXPECT_EQ(RealOf(CallBuiltin("mp_grid_create", make)), 0);
    const int32_t ds = DsGrid_CreateIndex(4, 2);
    std::vector<RValue> toDs{Real(0), Real(ds)};
    std::vector<RValue> cell{Real(0), Real(3), Real(1)};
    CallBuiltin("mp_grid_add_cell", cell);
    CallBuiltin("mp_grid_to_ds_grid", toDs);
    EXPECT_EQ(RealOf(*DsGrid_Find(ds)->Cell(3, 1)), -1);

    struct Case {
        const char* name;
        std::vector<RValue> args;
        double want;
    } silent[] = {
        {"mp_grid_get_cell", {Real(5), Real(0), Real(0)}, -1},
        {"mp_grid_get_cell", {Real(0), Real(4), Real(0)}, -1},
        {"mp_grid_get_cell", {Real(0), Real(3), Real(1)}, -1},
        {"mp_grid_get_cell", {Real(0), Real(2), Real(1)}, 0},
        {"mp_grid_path", {Real(5), Real(Path_Add()), Real(1), Real(1), Real(20), Real(1), Bool(false)}, 0},
    };
    for (Case& c : silent) EXPECT_EQ(RealOf(CallBuiltin(c.name, c.args)), c.want) << c.name;

    CInstance* self = Make(kThing);
    struct Refused {
        const char* name;
        std::vector<RValue> args;
    } missingPath[] = {
        {"mp_grid_path", {Real(0), Real(42), Real(1), Real(1), Real(20), Real(1), Bool(false)}},
        {"mp_linear_path", {Real(42), Real(10), Real(10), Real(1), Bool(false)}},
        {"mp_linear_path_object", {Real(42), Real(10), Real(10), Real(1), Real(kThing)}},
        {"mp_potential_path", {Real(42), Real(10), Real(10), Real(1), Real(2), Bool(false)}},
        {"mp_potential_path_object", {Real(42), Real(10), Real(10), Real(1), Real(2), Real(kThing)}},
    };
    for (Refused& r : missingPath)
        EXPECT_EQ(Raised(r.name, r.args, self), "Trying to assign to a non-existing path.") << r.name;
}

TEST_F(GameBuiltins, ActivationReadsTheSpaceOnlyFromOneExtraArgument) {
    CInstance* room = Make(kThing);
    CInstance* ui = Make(kThing);
    ui->flags |= INSTANCE_FLAG_UI_LAYER;
    std::vector<RValue> inSpace1{Bool(false), Real(1)};
    CallBuiltin("instance_deactivate_all", inSpace1, room);
    EXPECT_TRUE(ui->flags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_FALSE(room->flags & INSTANCE_FLAG_DEACTIVATED);
    // Two extra arguments: the space is the caller's (0 outside any instance).
    std::vector<RValue> tooMany{Bool(false), Real(1), Real(1)};
    CallBuiltin("instance_deactivate_all", tooMany);
    EXPECT_TRUE(room->flags & INSTANCE_FLAG_DEACTIVATED);
    std::vector<RValue> space1{Real(1)};
    CallBuiltin("instance_activate_all", space1);
    EXPECT_FALSE(ui->flags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(room->flags & INSTANCE_FLAG_DEACTIVATED);
    std::vector<RValue> none;
    CallBuiltin("instance_activate_all", none, ui);
    EXPECT_TRUE(room->flags & INSTANCE_FLAG_DEACTIVATED) << "the caller's space is 1";
    CallBuiltin("instance_activate_all", none, room);
    EXPECT_FALSE(room->flags & INSTANCE_FLAG_DEACTIVATED);
}

}  // namespace
