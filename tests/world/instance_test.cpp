#include <cmath>
#include <cstring>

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
}

TEST_F(Instances, PathAndTimelineRecordAndAlarms) {
    CInstance i(100001);
    EXPECT_EQ(i.path_state, nullptr);
    i.SetTimelineIndex(3);
    ASSERT_NE(i.path_state, nullptr);
    EXPECT_EQ(i.path_state->path_scale, 0);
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

}  // namespace
