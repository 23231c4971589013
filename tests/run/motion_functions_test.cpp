// The motion builtins through the builtin table: callers that are no
// instance refused with their messages, move_and_collide's stop, slide and
// clamp, wrapping, snapping tests, distances, random places and paths.
#include "runner/run/motion_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "runner/base/random.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/run/game_functions.h"
#include "runner/world/path.h"
#include "support/builtin_call.h"
#include "world/world_fixture.h"

namespace {

enum : int32_t { kMover = 0, kWall = 1 };

std::string Raised(const char* name, std::vector<RValue> args, CInstance* self) {
    return RaisedBy(name, args, self, self);
}

class MotionBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        GameFunctions_Register();
        AddObject(kMover, -1, "mover");
        AddObject(kWall, -1, "wall");
        Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
        room_->width = 640;
        room_->height = 480;
        mover_ = Put(kMover, 4, 0, 16, 16);
    }
    // An instance with a w x h box from (x, y).
    CInstance* Put(int32_t object, float x, float y, int32_t w, int32_t h) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(World_BoxSprite(w, h));
        return i;
    }
    HeldValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        return CallBuiltin(name, args, self ? self : mover_, self ? self : mover_);
    }
    // The instance ids an array of hits holds, in order.
    static std::vector<int32_t> Ids(const HeldValue& v) {
        std::vector<int32_t> ids;
        EXPECT_EQ(RValue_GetKind(&v), uint32_t(KIND_ARRAY));
        for (int32_t i = 0; i < RValue_ArrayLength(&v); ++i) {
            const RValue* e = RValue_ArrayElementPtr(&v, i);
            EXPECT_EQ(RefValue_Type(e->i64), REFTYPE_INSTANCE);
            ids.push_back(RefValue_Index(e->i64));
        }
        return ids;
    }

    CInstance* mover_ = nullptr;
};

TEST_F(MotionBuiltins, CallersThatAreNoInstanceAreRefusedBeforeAnythingIsRead) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    ObjectContainer_Add(s);
    CInstance* structSelf = Object_AsInstance(s);
    const std::string notInstance = "current self is not an instance";
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string message;
    } cases[] = {
        {"motion_set", {Real(0), Real(1)}, "motion_set() can only be called from an instance\n"},
        {"motion_add", {Real(0), Real(1)}, "motion_add() can only be called from an instance\n"},
        {"move_random", {Real(0), Real(0)}, "move_random() can only be called from an instance\n"},
        {"place_snapped", {Real(8), Real(8)}, "place_snapped() can only be called from an instance\n"},
        {"distance_to_point", {Real(0), Real(0)}, "distance_to_point() can only be called from an instance\n"},
        {"distance_to_object", {Real(kWall)}, "distance_to_object() can only be called from an instance\n"},
        {"move_wrap", {Bool(true), Bool(true), Real(0)}, "move_wrap() can only be called from an instance\n"},
        {"move_and_collide",
         {Real(1), Real(1), Real(kWall), Real(4), Real(0)},
         "Error:: move_and_collide::current self is not an instance"},
        {"path_start",
         {Real(0), Real(1), Real(0), Bool(false)},
         "path_start :: function cannot be called from outside the scope of an instance"},
        {"path_end", {}, "path_end :: function cannot be called from outside the scope of an instance"},
        {"move_snap", {Real(8), Real(8)}, notInstance},
        {"move_towards_point", {Real(8), Real(8), Real(1)}, notInstance},
        {"move_contact_solid", {Real(0), Real(8)}, notInstance},
        {"move_outside_all", {Real(0), Real(8)}, notInstance},
        {"move_bounce_solid", {Bool(true)}, notInstance},
        {"place_free", {Real(8), Real(8)}, notInstance},
        {"place_meeting", {Real(8), Real(8), Real(kWall)}, notInstance},
        {"instance_place", {Real(8), Real(8), Real(kWall)}, notInstance},
        {"mp_linear_step", {Real(8), Real(8), Real(1), Bool(false)}, notInstance},
        {"mp_potential_step_object", {Real(8), Real(8), Real(1), Real(kWall)}, notInstance},
    };
    for (Case& c : cases) EXPECT_EQ(Raised(c.name, c.args, structSelf), c.message) << c.name;
    std::vector<RValue> none;
    EXPECT_EQ(Raised("path_end", none, nullptr),
              "path_end :: function cannot be called from outside the scope of an instance");
}

TEST_F(MotionBuiltins, MoveAndCollideStopsSlidesAndClamps) {
    // No move: nothing met, or what already overlaps.
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(0), Real(0), Real(kWall)})), std::vector<int32_t>{});
    CInstance* under = Put(kWall, 10, 0, 4, 4);
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(0), Real(0), Real(kWall)})), std::vector<int32_t>{under->id});
    EXPECT_EQ(mover_->x, 4);
    // No instance (-4): an empty array at once, even overlapping.
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(20), Real(0), Real(TARGET_NOONE)})), std::vector<int32_t>{});
    under->flags |= INSTANCE_FLAG_DESTROYED;

    // Into a wall at a right angle with no free side: the straight step meets
    // the wall, the 45-degree candidates above and below meet two posts; each
    // is reported once, in the order met.
    CInstance* wall = Put(kWall, 24, 0, 6, 16);
    CInstance* upper = Put(kWall, 21, -30, 2, 29);
    CInstance* lower = Put(kWall, 21, 17, 2, 33);
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(20), Real(0), Real(kWall)})),
              (std::vector<int32_t>{wall->id, upper->id, lower->id}));
    EXPECT_EQ(mover_->x, 4);
    EXPECT_EQ(mover_->y, 0);

    // With the posts gone the first slide above is free; the next step has
    // one try fewer and meets the wall on every side.
    upper->flags |= INSTANCE_FLAG_DESTROYED;
    lower->flags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(20), Real(0), Real(kWall)})), std::vector<int32_t>{wall->id});
    EXPECT_NEAR(mover_->x, 4 + 5 * 0.70710677, 1e-4);
    EXPECT_NEAR(mover_->y, -5 * 0.70710677, 1e-4);

    // A max x move of 0 never changes x; undefined leaves a value at its default.
    mover_->SetPosition(100, 100);
    const RValue undefined = Kind(KIND_UNDEFINED);
    Call("move_and_collide", {Real(10), Real(10), Real(kWall), undefined, Real(0), Real(0), Real(0), undefined});
    EXPECT_EQ(mover_->x, 100);
    EXPECT_FLOAT_EQ(mover_->y, 110);
}

// Free steps spend no slide try: after three free steps of 10 the fourth
// meets a wall on the straight line and at 45 degrees, and still has the
// steeper tries that the free steps left it; the one above at twice the turn
// is free.
TEST_F(MotionBuiltins, MoveAndCollideKeepsItsSlideTriesThroughFreeSteps) {
    mover_->SetPosition(100, 100);
    CInstance* wall = Put(kWall, 147, 102, 3, 28);
    EXPECT_EQ(Ids(Call("move_and_collide", {Real(40), Real(0), Real(kWall)})), std::vector<int32_t>{wall->id});
    EXPECT_NEAR(mover_->x, 130 + 10 * 0.70710677, 1e-4);
    EXPECT_NEAR(mover_->y, 100 - 2 * 10 * 0.70710677, 1e-4);
}

TEST_F(MotionBuiltins, MoveWrapPlaceSnappedAndDistances) {
    struct Wrap {
        float x, y;
        bool horizontal, vertical;
        float margin, wantX, wantY;
    } wraps[] = {
        {-1, 10, true, false, 0, 639, 10}, {641, 10, true, false, 0, 1, 10},  {-5, 10, true, false, 10, -5, 10},
        {10, -1, true, false, 0, 10, -1},  {10, -1, false, true, 0, 10, 479}, {-30, 500, true, true, 10, 630, 0},
    };
    for (const Wrap& w : wraps) {
        mover_->SetPosition(w.x, w.y);
        Call("move_wrap", {Bool(w.horizontal), Bool(w.vertical), Real(w.margin)});
        EXPECT_EQ(mover_->x, w.wantX) << w.x << "," << w.y;
        EXPECT_EQ(mover_->y, w.wantY) << w.x << "," << w.y;
    }

    struct Snapped {
        double x, hsnap, vsnap;
        double want;
    } snaps[] = {{32.0005, 16, 0, 1}, {32.002, 16, 0, 0}, {31.9995, 16, 0, 1}, {40, 16, 0, 0},
                 {40, 0, 0, 1},       {40, -16, 0, 1},    {40, 8, 16, 1}};
    for (const Snapped& s : snaps) {
        mover_->SetPosition(float(s.x), 16);
        EXPECT_EQ(RealOf(Call("place_snapped", {Real(s.hsnap), Real(s.vsnap)})), s.want) << s.x << " " << s.hsnap;
    }

    mover_->SetPosition(100, 100);  // box 100..116
    struct Point {
        double x, y, want;
    } points[] = {{108, 108, 0}, {97, 108, 3}, {116, 116, 0}, {119, 120, 5}, {97, 96, 5}};
    for (const Point& p : points)
        EXPECT_DOUBLE_EQ(RealOf(Call("distance_to_point", {Real(p.x), Real(p.y)})), p.want) << p.x << "," << p.y;

    EXPECT_EQ(RealOf(Call("distance_to_object", {Real(kWall)})), 1000000);
    EXPECT_EQ(RealOf(Call("distance_to_object", {Real(kMover)})), 1000000) << "itself does not count";
    Put(kWall, 119, 120, 4, 4);
    Put(kWall, 200, 200, 4, 4);
    EXPECT_EQ(RealOf(Call("distance_to_object", {Real(kWall)})), 5);
    EXPECT_EQ(RealOf(Call("distance_to_object", {Real(TARGET_ALL)})), 5);
}

TEST_F(MotionBuiltins, MotionSetAndAdd) {
    Call("motion_set", {Real(90), Real(5)});
    EXPECT_EQ(mover_->direction, 90);
    EXPECT_EQ(mover_->speed, 5);
    EXPECT_FLOAT_EQ(mover_->vspeed, -5);
    Call("motion_add", {Real(0), Real(5)});
    EXPECT_FLOAT_EQ(mover_->hspeed, 5);
    EXPECT_FLOAT_EQ(mover_->direction, 45);
    EXPECT_NEAR(mover_->speed, std::sqrt(50.0), 1e-5);
}

TEST_F(MotionBuiltins, MoveRandomKeepsTheBoxInsideOnTheGrid) {
    Random_SetSeed(12345);
    for (int32_t n = 0; n < 50; ++n) {
        Call("move_random", {Real(32), Real(32)});
        EXPECT_EQ(std::fmod(mover_->x, 32.0f), 0) << mover_->x;
        EXPECT_EQ(std::fmod(mover_->y, 32.0f), 0) << mover_->y;
        EXPECT_GE(mover_->x, 0);
        EXPECT_LE(mover_->x + 16, 640);
        EXPECT_LE(mover_->y + 16, 480);
    }
    // Nowhere free: it stays after its draws.
    Put(kWall, -10, -10, 700, 500);
    mover_->SetPosition(7, 9);
    Call("move_random", {Real(0), Real(0)});
    EXPECT_EQ(mover_->x, 7);
    EXPECT_EQ(mover_->y, 9);
}

TEST_F(MotionBuiltins, MoveRandomInARoomNoLargerThanTheBoxKeepsThatCoordinate) {
    room_->width = 10;  // narrower than the 16-pixel box
    mover_->SetPosition(3, 40);
    Random_SetSeed(7);
    Call("move_random", {Real(0), Real(0)});
    EXPECT_EQ(mover_->x, 3);
    EXPECT_NE(mover_->y, 40);
    EXPECT_LE(mover_->y + 16, 480);
}

TEST_F(MotionBuiltins, PathStartAndPathEnd) {
    const int32_t index = Path_Add();
    CPath* path = Path_Find(index);
    path->SetClosed(false);
    path->AddPoint(50, 60, 100);
    path->AddPoint(150, 60, 100);
    Call("path_start", {Real(index), Real(4), Real(0), Bool(true)});
    ASSERT_NE(mover_->path_state, nullptr);
    EXPECT_EQ(mover_->path_state->path_index, index);
    EXPECT_EQ(mover_->path_state->path_speed, 4);
    EXPECT_EQ(mover_->path_state->path_scale, 1);
    EXPECT_EQ(mover_->x, 50) << "absolute: to the path's start";
    EXPECT_EQ(mover_->y, 60);
    Call("path_end", {});
    EXPECT_EQ(mover_->path_state->path_index, -1);
    // Relative: the path starts where the instance stands.
    Call("path_start", {Real(index), Real(4), Real(0), Bool(false)});
    EXPECT_EQ(mover_->x, 50);
    EXPECT_EQ(mover_->path_state->path_xstart, 50);
    EXPECT_EQ(Raised("path_start", {Real(7), Real(4), Real(0), Bool(false)}, mover_),
              "path_start argument 1 invalid reference to (path) - requested 7 max is 1");
}

}  // namespace
