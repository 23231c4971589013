#include "runner/world/collision.h"

#include "world_fixture.h"

namespace {

class PointQueries : public WorldTest {
protected:
    // A 16 x 16 box sprite with its origin at the top-left corner, its box
    // turning with the instance.
    int32_t BoxSprite() {
        auto* s = new CSprite();
        s->collisionKind = SPRITE_COLLISION_ROTATED;
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->numFrames = 1;
        return Sprite_Add(s);
    }
};

TEST_F(PointQueries, MaskBoxContainsItsPixelsOnlyAndFollowsScaleAndAngle) {
    AddObject(0, -1, "box");
    CInstance* i = Make(0, 10, 20);
    i->SetSpriteIndex(BoxSprite());
    struct Case {
        const char* what;
        float xscale, angle;
        float px, py;
        bool inside;
    } cases[] = {
        {"top-left pixel", 1, 0, 10, 20, true},
        {"last pixel", 1, 0, 25.9f, 35.9f, true},
        {"right edge", 1, 0, 26, 20, false},
        {"bottom edge", 1, 0, 10, 36, false},
        {"left of it", 1, 0, 9.9f, 25, false},
        {"mirrored: to the left", -1, 0, 0, 25, true},
        {"mirrored: no longer right", -1, 0, 20, 25, false},
        // Turned 45 degrees about (10, 20): the far corner of the hull is empty.
        {"rotated: along the diagonal", 1, 45, 21, 20, true},
        {"rotated: hull corner", 1, 45, 10.5f, 21, false},
        {"rotated: beyond the tip", 1, 45, 33, 20, false},
    };
    for (const Case& c : cases) {
        i->SetImageXScale(c.xscale);
        i->SetImageAngle(c.angle);
        EXPECT_EQ(Instance_MaskContainsPoint(i, c.px, c.py), c.inside) << c.what;
    }
    // The mask sprite wins over the drawn sprite; without either there is no mask.
    i->SetImageXScale(1);
    i->SetImageAngle(0);
    auto* wide = new CSprite();
    wide->bboxRight = 99;
    wide->bboxBottom = 0;
    wide->numFrames = 1;
    i->SetMaskIndex(Sprite_Add(wide));
    EXPECT_TRUE(Instance_MaskContainsPoint(i, 100, 20));
    EXPECT_FALSE(Instance_MaskContainsPoint(i, 10, 22));
    i->SetMaskIndex(-1);
    i->SetSpriteIndex(-1);
    EXPECT_FALSE(Instance_MaskContainsPoint(i, 10, 20));
}

TEST_F(PointQueries, InstancePositionTakesTheFirstLiveInstanceOfTheTarget) {
    AddObject(0, -1, "base");
    AddObject(1, 0, "child");
    AddObject(2, -1, "other");
    const int32_t sprite = BoxSprite();
    CInstance* asleep = Make(0, 0, 0);
    CInstance* child = Make(1, 8, 8);
    CInstance* other = Make(2, 0, 0);
    CInstance* far = Make(0, 100, 100);
    for (CInstance* i : {asleep, child, other, far}) i->SetSpriteIndex(sprite);
    asleep->Deactivate();

    struct Case {
        const char* what;
        int32_t target;
        float x, y;
        CInstance* expected;
    } cases[] = {
        {"all: room order, the deactivated one skipped", -3, 10, 10, child},
        {"all: only the far one", -3, 105, 105, far},
        {"an object with its descendants", 0, 10, 10, child},
        {"another object", 2, 10, 10, other},
        {"an object that has none there", 2, 105, 105, nullptr},
        {"an instance id", child->id, 20, 20, child},
        {"an instance id elsewhere", child->id, 2, 2, nullptr},
        {"a deactivated instance by id", asleep->id, 2, 2, nullptr},
        {"an object index naming no object", 50, 10, 10, nullptr},
        {"noone", -4, 10, 10, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Command_InstancePosition(c.x, c.y, c.target), c.expected) << c.what;
        EXPECT_EQ(Command_PositionOccupied(c.x, c.y, c.target), c.expected != nullptr) << c.what;
    }
    // Without a room, "all" selects nothing.
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Command_InstancePosition(10, 10, -3), nullptr);
    Room_SetCurrent(room_, 0);
}

}  // namespace
