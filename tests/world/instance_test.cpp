#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "world_fixture.h"

namespace {

using Instances = WorldTest;

TEST_F(Instances, ObjectListsHoldDescendantsUntilTheRoomLetsGo) {
    CObject* base = AddObject(0, -1, "base");
    CObject* mid = AddObject(1, 0, "mid");
    CObject* leaf = AddObject(2, 1, "leaf");
    CInstance* a = Make(2);
    CInstance* b = Make(1);

    EXPECT_EQ(base->inheritedInstances.count, 2);
    EXPECT_EQ(base->ownInstances.count, 0);
    EXPECT_TRUE(mid->inheritedInstances.Contains(a));
    EXPECT_TRUE(mid->ownInstances.Contains(b));
    EXPECT_FALSE(mid->ownInstances.Contains(a));
    EXPECT_EQ(leaf->inheritedInstances.count, 1);
    EXPECT_EQ(Instance_FindById(a->id), a);

    room_->RemoveInstance(a);
    EXPECT_EQ(base->inheritedInstances.count, 1);
    EXPECT_EQ(mid->inheritedInstances.count, 1);
    EXPECT_EQ(leaf->inheritedInstances.count, 0);
    EXPECT_EQ(Instance_FindById(a->id), nullptr);
    EXPECT_EQ(room_->activeInstances.count, 1);
}

TEST_F(Instances, AParentLoopFromTheDataFileIsNotFollowed) {
    CObject* a = AddObject(0, 1, "a");
    CObject* b = AddObject(1, 0, "b");
    // One of the two links is refused; walks of ancestors end.
    EXPECT_TRUE(a->parent == nullptr || b->parent == nullptr);
    Make(0);
    EXPECT_LE(a->inheritedInstances.count + b->inheritedInstances.count, 2);
}

TEST_F(Instances, DirectionAndSpeedFollowTheComponents) {
    struct Case {
        float h, v, direction, speed;
    };
    const Case cases[] = {
        {3, -3, 45, std::sqrt(18.0f)},
        {0, 5, 270, 5},
        {0, -5, 90, 5},
        {-2, 0, 180, 2},
        {0, 0, 123, 0},  // no motion keeps the direction
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        i.direction = 123;
        i.hspeed = 1;  // so that setting h always counts as a change
        i.SetHSpeed(c.h);
        i.SetVSpeed(c.v);
        EXPECT_FLOAT_EQ(i.direction, c.direction) << c.h << "," << c.v;
        EXPECT_FLOAT_EQ(i.speed, c.speed) << c.h << "," << c.v;
    }
}

TEST_F(Instances, DirectionWrapsAndComponentsSnap) {
    CInstance i(100001);
    i.SetDirection(-90);
    EXPECT_EQ(i.direction, 270);
    i.SetDirection(720);
    EXPECT_EQ(i.direction, 0);
    i.SetDirection(90);
    i.SetSpeed(2);
    EXPECT_EQ(i.hspeed, 0.0f);  // exactly, not 1e-7
    EXPECT_EQ(i.vspeed, -2.0f);
}

TEST_F(Instances, ImageSettersKeepTheDefaultDrawFlag) {
    CInstance i(100001);
    i.UpdateDefaultDrawFlag();
    EXPECT_TRUE(i.flags & INSTANCE_FLAG_DEFAULT_DRAW);
    i.SetImageXScale(-1);
    EXPECT_EQ(i.image_xscale, -1);
    EXPECT_FALSE(i.flags & INSTANCE_FLAG_DEFAULT_DRAW);
    i.SetImageXScale(1);
    EXPECT_TRUE(i.flags & INSTANCE_FLAG_DEFAULT_DRAW);

    i.flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
    i.SetImageAngle(0);  // unchanged: the box stays valid
    EXPECT_FALSE(i.flags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_FALSE(i.SetPosition(0, 0));

    i.SetImageAngle(NAN);
    EXPECT_TRUE(Error_Pending());
    EXPECT_NE(std::strstr(Error_LastText(), "Attempting to set image angle to NaN"), nullptr);
    // The report returned (nothing catches here): the value is stored like any other.
    EXPECT_TRUE(std::isnan(i.image_angle));
    EXPECT_FALSE(i.flags & INSTANCE_FLAG_DEFAULT_DRAW);
    EXPECT_TRUE(i.flags & INSTANCE_FLAG_BBOX_DIRTY);
    Error_ClearPending();
}

TEST_F(Instances, PathAndTimelineRecordAndAlarms) {
    CInstance i(100001);
    EXPECT_EQ(i.path_state, nullptr);
    i.SetTimelineIndex(3);
    ASSERT_NE(i.path_state, nullptr);
    EXPECT_EQ(i.path_state->path_scale, 1);
    EXPECT_EQ(i.path_state->path_index, -1);
    EXPECT_EQ(i.path_state->timeline_speed, 1);

    const struct {
        float in, out;
    } clamps[] = {{-0.5f, 0}, {1.5f, 1}, {0.25f, 0.25f}, {NAN, 0}};
    for (auto c : clamps) {
        i.SetPathPosition(c.in);
        EXPECT_EQ(i.path_state->path_position, c.out) << c.in;
    }

    EXPECT_EQ(i.GetAlarm(12), -1);
    i.SetAlarm(-1, 5);
    i.SetAlarm(11, 5);
    EXPECT_EQ(i.GetAlarm(11), 5);
}

TEST_F(Instances, SpriteChangeResetsAnIndexPastTheFrames) {
    auto* few = new CSprite();
    few->numFrames = 2;
    auto* many = new CSprite();
    many->numFrames = 10;
    const int32_t fewIndex = Sprite_Add(few), manyIndex = Sprite_Add(many);
    CInstance i(100001);
    i.image_index = 4;
    i.SetSpriteIndex(manyIndex);
    EXPECT_EQ(i.image_index, 4);
    i.SetSpriteIndex(fewIndex);
    EXPECT_EQ(i.image_index, 0);
}

TEST_F(Instances, FrictionAndGravity) {
    struct Case {
        float speed, friction, after;
    };
    const Case cases[] = {{3, 1, 2}, {1, 3, 0}, {-3, 1, -2}, {-1, 3, 0}};
    for (const Case& c : cases) {
        CInstance i(100001);
        i.SetSpeed(c.speed);
        i.friction = c.friction;
        i.ApplyFriction();
        EXPECT_EQ(i.speed, c.after) << c.speed << " - " << c.friction;
        EXPECT_EQ(i.hspeed, c.after);
    }
    CInstance falling(100001);
    falling.gravity = 1;  // gravity_direction 270: down
    falling.ApplyFriction();
    EXPECT_EQ(falling.vspeed, 1);
    EXPECT_EQ(falling.direction, 270);
    falling.AddMotion(0, 1);
    EXPECT_EQ(falling.hspeed, 1);
    EXPECT_FLOAT_EQ(falling.direction, 315);
}

TEST_F(Instances, PathStepReachesTheEndByItsEndAction) {
    const int32_t p = Path_Add();
    CPath* path = Path_Find(p);
    path->SetClosed(false);
    path->AddPoint(0, 0, 100);
    path->AddPoint(0, 100, 100);

    struct Case {
        int32_t endAction;
        float position, pathIndexAfter, positionAfter, y;
    };
    const Case cases[] = {
        {0, 0.9f, -1, 1, 100},   // stop at the end
        {1, 0.9f, 0, 0, 0},      // restart at the start
        {3, 0.9f, 0, 1, 100},    // reverse: stays at the end
        {0, 0.2f, 0, 0.7f, 70},  // mid-path: no end
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        i.SetPathIndex(p);
        i.SetPathSpeed(50);
        i.SetPathScale(1);
        i.SetPathEndAction(c.endAction);
        i.SetPathPosition(c.position);
        i.SetSpeed(3);
        const bool ended = i.AdvancePath();
        EXPECT_EQ(ended, c.positionAfter == 0 || c.positionAfter == 1) << c.endAction;
        EXPECT_EQ(i.path_state->path_index, c.pathIndexAfter == -1 ? -1 : p);
        EXPECT_FLOAT_EQ(i.path_state->path_position, c.positionAfter);
        EXPECT_FLOAT_EQ(i.y, c.y);
        // The step moved the instance itself; the motion fields rest, heading down the path.
        EXPECT_EQ(i.speed, 0);
        EXPECT_EQ(i.hspeed, 0);
        EXPECT_EQ(i.vspeed, 0);
        if (c.y > 0) {
            EXPECT_EQ(i.direction, 270);
        }
    }
    {
        CInstance i(100001);
        i.SetPathIndex(p);
        i.SetPathSpeed(-50);
        i.SetPathScale(1);
        i.SetPathEndAction(3);
        i.SetPathPosition(0.1f);
        EXPECT_TRUE(i.AdvancePath());
        EXPECT_GT(i.path_state->path_speed, 0);  // turned round at the start
    }
}

TEST_F(Instances, OrientedMaskBoxIncludesTheLastPixel) {
    auto* s = new CSprite();
    s->bboxRight = 15;
    s->bboxBottom = 15;
    CInstance i(100001);
    i.sprite_index = Sprite_Add(s);
    i.x = 10;
    i.y = 20;
    float c[8];
    ASSERT_TRUE(i.GetOrientedMaskBox(c));
    const float want[8] = {10, 20, 26, 20, 26, 36, 10, 36};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(c[k], want[k]) << k;

    // Turned a quarter counter-clockwise: the box hangs above the origin.
    i.image_angle = 90;
    ASSERT_TRUE(i.GetOrientedMaskBox(c));
    EXPECT_NEAR(c[2], 10, 1e-4);
    EXPECT_NEAR(c[3], 4, 1e-4);

    CInstance none(100002);
    EXPECT_FALSE(none.GetOrientedMaskBox(c));
}

TEST_F(Instances, SeparatingAxisTests) {
    const float square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float overlapping[8] = {5, 5, 15, 5, 15, 15, 5, 15};
    const float apart[8] = {11, 0, 20, 0, 20, 10, 11, 10};
    // A diamond whose bounding box overlaps the square's corner but whose edge does not.
    const float diamond[8] = {15, 9, 19, 13, 15, 17, 11, 13};
    EXPECT_TRUE(OrientedBox_IntersectsBox(square, overlapping));
    EXPECT_FALSE(OrientedBox_IntersectsBox(square, apart));
    EXPECT_FALSE(OrientedBox_IntersectsBox(square, diamond));

    EXPECT_TRUE(OrientedBox_IntersectsEllipse(square, 14, 5, 8, 2));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(square, 14, 5, 3, 20));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(square, 5, 5, 0, 3));

    const float crossing[4] = {-5, 5, 5, -5};
    const float outside[4] = {-5, 20, -1, 12};
    // Parallel to the diamond's lower-left edge, just outside it.
    const float diagonalMiss[4] = {10, 14, 13, 17};
    EXPECT_TRUE(OrientedBox_IntersectsSegment(square, crossing));
    EXPECT_FALSE(OrientedBox_IntersectsSegment(square, outside));
    EXPECT_FALSE(OrientedBox_IntersectsSegment(diamond, diagonalMiss));

    const float rect[4] = {9, 9, 30, 30};
    EXPECT_TRUE(OrientedBox_IntersectsRect(square, rect));
    const float far[4] = {11, 11, 30, 30};
    EXPECT_FALSE(OrientedBox_IntersectsRect(square, far));
}

TEST_F(Instances, WithListMovesAnInstanceToTheEnd) {
    CInstance a(100001), b(100002);
    EXPECT_FALSE(a.AppendToWithListReport());
    EXPECT_FALSE(b.AppendToWithListReport());
    EXPECT_TRUE(b.AppendToWithListReport());  // already last: unchanged
    EXPECT_EQ(Instance_WithList.First()->instance, &a);
    EXPECT_TRUE(a.AppendToWithListReport());
    EXPECT_EQ(Instance_WithList.First()->instance, &b);
    EXPECT_EQ(Instance_WithList.count, 2);
    Instance_WithList.Clear();
}

TEST_F(Instances, ActivationQueuesOnlyMovesBetweenLists) {
    AddObject(0, -1, "o");
    CInstance* i = Make(0);
    i->Deactivate();
    EXPECT_TRUE(Instance_ActivationChangedSet.Contains(i));
    room_->UpdateActivation();
    Instance_ActivationChangedSet.Clear();
    EXPECT_EQ(room_->deactivatedInstances.first, i);
    EXPECT_EQ(room_->activeInstances.count, 0);

    i->Deactivate();  // already held there: nothing to move
    EXPECT_FALSE(Instance_ActivationChangedSet.Contains(i));
    i->Activate();
    room_->UpdateActivation();
    Instance_ActivationChangedSet.Clear();
    EXPECT_EQ(room_->activeInstances.first, i);
    EXPECT_FALSE(i->flags & (INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_DEACTIVATED_LIST));
}

// Speed and direction to components: exact after snapping, and the box is
// queued for refresh.
TEST_F(Instances, SpeedAndDirectionGiveSnappedComponents) {
    struct Case {
        float direction, speed;
        float h, v, directionAfter;
    };
    const Case cases[] = {
        {45, std::sqrt(18.0f), 3, -3, 45},
        {90, -2, 0, 2, 90},  // a negative speed runs backwards along the direction
        {270, 3, 0, 3, 270},
        {180, 1, -1, 0, 180},
        {-90, 1, 0, 1, 270},
        {-720, 4, 4, 0, 0},
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        i.SetDirection(c.direction);
        i.flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
        i.SetSpeed(c.speed);
        EXPECT_EQ(i.hspeed, c.h) << c.direction << " @ " << c.speed;
        EXPECT_EQ(i.vspeed, c.v) << c.direction << " @ " << c.speed;
        EXPECT_EQ(i.direction, c.directionAfter) << c.direction;
        EXPECT_EQ(i.speed, c.speed);
        EXPECT_TRUE(i.flags & INSTANCE_FLAG_BBOX_DIRTY) << c.direction;
    }
}

// Each setter marks the box stale only when its value changes.
TEST_F(Instances, SettersMarkTheBoxOnlyOnAChange) {
    struct Case {
        const char* what;
        std::function<void(CInstance&)> same, changed;
    };
    const Case cases[] = {
        {"position", [](CInstance& i) { i.SetPosition(i.x, i.y); }, [](CInstance& i) { i.SetPosition(i.x, 5); }},
        {"xscale", [](CInstance& i) { i.SetImageXScale(1); }, [](CInstance& i) { i.SetImageXScale(2); }},
        {"yscale", [](CInstance& i) { i.SetImageYScale(1); }, [](CInstance& i) { i.SetImageYScale(-1); }},
        {"angle", [](CInstance& i) { i.SetImageAngle(0); }, [](CInstance& i) { i.SetImageAngle(30); }},
        {"mask", [](CInstance& i) { i.SetMaskIndex(-1); }, [](CInstance& i) { i.SetMaskIndex(0); }},
        {"hspeed", [](CInstance& i) { i.SetHSpeed(0); }, [](CInstance& i) { i.SetHSpeed(1); }},
        {"speed", [](CInstance& i) { i.SetSpeed(0); }, [](CInstance& i) { i.SetSpeed(1); }},
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        i.flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
        c.same(i);
        EXPECT_FALSE(i.flags & INSTANCE_FLAG_BBOX_DIRTY) << c.what;
        c.changed(i);
        EXPECT_TRUE(i.flags & INSTANCE_FLAG_BBOX_DIRTY) << c.what;
    }
}

TEST_F(Instances, AlarmsOutsideTheTwelveAreIgnored) {
    struct Case {
        int32_t index, reads;
    };
    const Case cases[] = {{0, 7}, {11, 7}, {12, -1}, {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
    for (const Case& c : cases) {
        CInstance i(100001);
        i.SetAlarm(c.index, 7);
        EXPECT_EQ(i.GetAlarm(c.index), c.reads) << c.index;
        int32_t set = 0;
        for (int32_t k = 0; k < 12; ++k) set += i.GetAlarm(k) == 7;
        EXPECT_EQ(set, c.reads == 7 ? 1 : 0) << c.index;
    }
}

// A new sprite keeps image_index only when the frame exists in it.
TEST_F(Instances, SpriteChangeKeepsOnlyAFrameTheSpriteHas) {
    auto* ten = new CSprite();
    ten->numFrames = 10;
    auto* two = new CSprite();
    two->numFrames = 2;
    const int32_t tenIndex = Sprite_Add(ten), twoIndex = Sprite_Add(two);
    struct Case {
        int32_t sprite;
        float before, after;
    };
    const Case cases[] = {
        {tenIndex, 4, 4},    {twoIndex, 4, 0},       {twoIndex, 1.9f, 1.9f}, {twoIndex, 2, 0},
        {-1, 0.5f, 0},       {99, 0, 0},             {tenIndex, 1e30f, 0},   {tenIndex, NAN, 0},
        {tenIndex, -3, -3},
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        i.sprite_index = -2;  // so that every row is a change
        i.image_index = c.before;
        i.skeleton_frame_carry = 2;
        i.skeleton_frame_count = 5;
        i.flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
        i.SetSpriteIndex(c.sprite);
        EXPECT_EQ(i.image_index, c.after) << c.sprite << " from " << c.before;
        EXPECT_EQ(i.sprite_index, c.sprite);
        EXPECT_EQ(i.skeleton_frame_carry, 0);
        EXPECT_EQ(i.skeleton_frame_count, -1);
        EXPECT_TRUE(i.flags & INSTANCE_FLAG_BBOX_DIRTY);
        EXPECT_EQ(i.GetImageNumber(), c.sprite == tenIndex ? 10 : c.sprite == twoIndex ? 2 : 0);
    }
    CInstance same(100001);
    same.sprite_index = twoIndex;
    same.image_index = 7;
    same.SetSpriteIndex(twoIndex);  // no change: nothing happens
    EXPECT_EQ(same.image_index, 7);
}

// Whichever setter makes the record, it starts as a reader without one sees
// it, except for the field written; and a path started by setters alone, with
// no scale of its own, moves at its speed.
TEST_F(Instances, EverySetterMakesTheRecordWithScaleOne) {
    struct Case {
        const char* what;
        std::function<void(CInstance&)> set;
    };
    const Case cases[] = {
        {"path_index", [](CInstance& i) { i.SetPathIndex(-1); }},
        {"path_position", [](CInstance& i) { i.SetPathPosition(0); }},
        {"path_positionprevious", [](CInstance& i) { i.SetPathPositionPrevious(0); }},
        {"path_speed", [](CInstance& i) { i.SetPathSpeed(0); }},
        {"path_orientation", [](CInstance& i) { i.SetPathOrientation(0); }},
        {"path_endaction", [](CInstance& i) { i.SetPathEndAction(0); }},
        {"path_xstart", [](CInstance& i) { i.SetPathXStart(0); }},
        {"path_ystart", [](CInstance& i) { i.SetPathYStart(0); }},
        {"timeline_index", [](CInstance& i) { i.SetTimelineIndex(-1); }},
        {"timeline_position", [](CInstance& i) { i.SetTimelinePosition(0); }},
        {"timeline_position_previous", [](CInstance& i) { i.SetTimelinePositionPrevious(0); }},
        {"timeline_speed", [](CInstance& i) { i.SetTimelineSpeed(1); }},
    };
    for (const Case& c : cases) {
        CInstance i(100001);
        c.set(i);
        ASSERT_NE(i.path_state, nullptr) << c.what;
        EXPECT_EQ(i.path_state->path_scale, 1) << c.what;
        EXPECT_EQ(i.path_state->path_index, -1) << c.what;
        EXPECT_EQ(i.path_state->timeline_index, -1) << c.what;
        EXPECT_EQ(i.path_state->timeline_speed, 1) << c.what;
    }

    const int32_t p = Path_Add();
    CPath* path = Path_Find(p);
    path->SetClosed(false);
    path->AddPoint(0, 0, 100);
    path->AddPoint(0, 100, 100);
    CInstance walker(100001);
    walker.SetPathIndex(p);
    walker.SetPathSpeed(50);
    walker.AdvancePath();
    EXPECT_FLOAT_EQ(walker.path_state->path_position, 0.5f);
    EXPECT_FLOAT_EQ(walker.y, 50);
}

// What a new instance of an object starts with: the object's settings, the
// defaults of the record, the drawn-by-sequence bit and the current pass.
TEST_F(Instances, ConstructionTakesTheObjectsSettings) {
    auto* sprite = new CSprite();
    sprite->numFrames = 3;
    const int32_t spriteIndex = Sprite_Add(sprite);
    CObject* o = AddObject(0, -1, "o");
    o->spriteIndex = spriteIndex;
    o->maskIndex = 4;
    o->depth = -20;
    o->flags = COBJECT_FLAG_SOLID | COBJECT_FLAG_VISIBLE | COBJECT_FLAG_PERSISTENT | COBJECT_FLAG_MANAGED |
               COBJECT_FLAG_SPATIAL;
    AddObject(1, -1, "plain");
    Run_EventPassCounter = 42;

    struct Case {
        int32_t objectIndex, storedIndex;
        bool hasObject;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 0, true,
         INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_SOLID | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT |
             INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_BBOX_DIRTY},
        {-1, 0, true,  // -1 is object 0
         INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_SOLID | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT |
             INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_BBOX_DIRTY},
        {1, 1, true, INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_BBOX_DIRTY},
        {99, 99, false, INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_BBOX_DIRTY},
    };
    for (const Case& c : cases) {
        CInstance i(7, 8, 100001, c.objectIndex, false);
        EXPECT_EQ(i.object_index, c.storedIndex) << c.objectIndex;
        EXPECT_EQ(i.object != nullptr, c.hasObject) << c.objectIndex;
        EXPECT_EQ(i.flags, c.flags) << c.objectIndex;
        EXPECT_EQ(i.event_stamp, 42u);
        EXPECT_EQ(i.xstart, 7);
        EXPECT_EQ(i.xprevious, 7);
        EXPECT_EQ(i.ystart, 8);
        EXPECT_EQ(i.yprevious, 8);
        EXPECT_EQ(i.gravity_direction, 270);
        EXPECT_EQ(i.image_index, 0);
        EXPECT_EQ(i.image_speed, 1);
        EXPECT_EQ(i.path_state, nullptr);
        EXPECT_EQ(i.mouse_state, 2);
        EXPECT_EQ(i.layer, -1);
        EXPECT_EQ(i.GetAlarm(0), -1);
        if (c.storedIndex == 0) {
            EXPECT_EQ(i.sprite_index, spriteIndex);
            EXPECT_EQ(i.mask_index, 4);
            EXPECT_EQ(i.depth, -20);
        }
    }
}

TEST_F(Instances, SetDeactivatedTouchesOnlyTheBitTheBoxAndTheCachedLists) {
    struct Case {
        bool before, after, boxStale, listsStale;
    };
    const Case cases[] = {
        {true, false, true, true}, {false, true, false, true}, {true, true, false, false}, {false, false, false, false}};
    for (const Case& c : cases) {
        CInstance i(100001);
        i.flags = c.before ? uint32_t(INSTANCE_FLAG_DEACTIVATED) : 0u;
        g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = false;
        i.SetDeactivated(c.after);
        EXPECT_EQ((i.flags & INSTANCE_FLAG_DEACTIVATED) != 0, c.after);
        EXPECT_EQ((i.flags & INSTANCE_FLAG_BBOX_DIRTY) != 0, c.boxStale) << c.before << c.after;
        EXPECT_EQ(g_InstanceActiveListChanged, c.listsStale) << c.before << c.after;
        EXPECT_EQ(g_InstanceDeactiveListChanged, c.listsStale) << c.before << c.after;
        EXPECT_FALSE(Instance_ActivationChangedSet.Contains(&i));
    }
}

}  // namespace
