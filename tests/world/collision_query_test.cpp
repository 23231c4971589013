// Collision queries and placement: the tree search and the list walk give the
// same answers, the visitors' rules (self, solid, target with descendants,
// dead instances), list collection, and the contact, outside and bounce cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runner/core/targets.h"
#include "runner/io/ds_list.h"
#include "runner/world/collision_query.h"
#include "runner/world/collision_tree.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kParent = 0, kChild = 1, kWall = 2, kOther = 3 };

class CollisionQuery : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_LastInternalObjectIndex = -1;
        AddObject(kParent, -1, "parent");
        AddObject(kChild, kParent, "child");
        AddObject(kWall, -1, "wall");
        AddObject(kOther, -1, "other");
        Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
        box_ = BoxSprite(16);
    }
    static int32_t BoxSprite(int32_t size) {
        auto* s = new CSprite();
        s->width = s->height = size;
        s->bboxRight = s->bboxBottom = float(size - 1);
        s->numFrames = 1;
        s->collisionKind = SPRITE_COLLISION_BOX;
        return Sprite_Add(s);
    }
    CInstance* Put(int32_t object, float x, float y) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(box_);
        return i;
    }
    // The ids a collecting query put in the list, sorted.
    static std::vector<int32_t> Ids(CDS_List& list) {
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < list.Size(); ++k) ids.push_back(static_cast<CInstance*>(list.At(k)->ptr)->id);
        std::sort(ids.begin(), ids.end());
        list.Clear();
        return ids;
    }

    int32_t box_ = -1;
};

// A field of instances queried by object (through the trees) and one id at a
// time (walking the lists): both find the same instances.
TEST_F(CollisionQuery, TreeSearchAndListWalkAgree) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 1000);
    std::uniform_int_distribution<int32_t> obj(0, 3);
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 400; ++k) {
        CInstance* i = Put(obj(rng), pos(rng), pos(rng));
        if (k % 7 == 0) i->SetImageXScale(2.5f);
        all.push_back(i);
    }
    CInstance* self = Put(kOther, 500, 500);
    CDS_List viaTree, viaList;
    for (int32_t q = 0; q < 150; ++q) {
        const float x1 = pos(rng), y1 = pos(rng), x2 = x1 + pos(rng) / 5 - 100, y2 = y1 + pos(rng) / 5 - 100;
        const int32_t target = q % 3 == 0 ? int32_t(TARGET_ALL) : int32_t(kParent);
        SCOPED_TRACE(q);
        CObject* o;
        ASSERT_EQ(CollisionTree_PrepareTarget(target, &o), COLLISION_TARGET_TREES);

        for (int32_t kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind == 0 ? "rectangle" : kind == 1 ? "line" : "place");
            auto run = [&](int32_t t, CDS_List* list) {
                if (kind == 0) Command_CollisionRectangle(self, x1, y1, x2, y2, 0, t, false, false, list);
                if (kind == 1) Command_CollisionLine(self, x1, y1, x2, y2, 0, t, false, false, list);
                if (kind == 2) Command_InstancePlace(self, x1, y1, t, list);
            };
            run(target, &viaTree);
            for (CInstance* i : all) {
                if (target != TARGET_ALL && !Instance_IsOfObject(i, target)) continue;
                ASSERT_EQ(CollisionTree_PrepareTarget(i->id, &o), COLLISION_TARGET_LISTS);
                run(i->id, &viaList);
            }
            ASSERT_EQ(Ids(viaTree), Ids(viaList));
        }
        // Instances move between queries; the dirty list keeps the trees right.
        all[size_t(q) % all.size()]->SetPosition(pos(rng), pos(rng));
    }
}

TEST_F(CollisionQuery, VisitorRulesOnSelfSolidTargetAndDeadInstances) {
    CInstance* self = Put(kOther, 0, 0);
    CInstance* parent = Put(kParent, 8, 0);
    CInstance* child = Put(kChild, 0, 8);
    CInstance* wall = Put(kWall, 8, 8);
    CInstance* dead = Put(kOther, 4, 4);
    dead->flags |= INSTANCE_FLAG_DESTROYED;
    CInstance* deactivated = Put(kOther, 4, 4);
    deactivated->flags |= INSTANCE_FLAG_DEACTIVATED;
    CDS_List hits;
    struct Case {
        const char* what;
        std::vector<int32_t> got, want;
    } cases[] = {
        {"rectangle over all, self included", {}, {self->id, parent->id, child->id, wall->id}},
        {"rectangle over all, not me", {}, {parent->id, child->id, wall->id}},
        {"place: parent target finds child too, never self", {}, {parent->id, child->id}},
        {"place: child target finds no parent", {}, {child->id}},
        {"line across all", {}, {self->id, parent->id, wall->id}},
    };
    Command_CollisionRectangle(self, 0, 0, 30, 30, 0, TARGET_ALL, false, false, &hits);
    cases[0].got = Ids(hits);
    Command_CollisionRectangle(self, 0, 0, 30, 30, 0, TARGET_ALL, false, true, &hits);
    cases[1].got = Ids(hits);
    Command_InstancePlace(self, 0, 0, kParent, &hits);
    cases[2].got = Ids(hits);
    Command_InstancePlace(self, 0, 0, kChild, &hits);
    cases[3].got = Ids(hits);
    Command_CollisionLine(self, 0, 2, 30, 12, 0, TARGET_ALL, false, false, &hits);
    cases[4].got = Ids(hits);
    for (Case& c : cases) {
        std::sort(c.want.begin(), c.want.end());
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // The place tests: only solid instances block place_free; place_empty
    // counts every one.
    EXPECT_FALSE(Command_PlaceFree(self, 8, 8));
    EXPECT_TRUE(Command_PlaceFree(self, -8, 8));  // meets the child only
    EXPECT_FALSE(Command_PlaceEmpty(self, -8, 8, TARGET_ALL));
    EXPECT_TRUE(Command_PlaceEmpty(self, -100, -100, TARGET_ALL));
    // A first-hit query answers one of them and collects nothing.
    CInstance* first = Command_CollisionRectangle(self, 0, 0, 30, 30, 0, kParent, false, false, nullptr);
    EXPECT_TRUE(first == parent || first == child);
    // The trial moves leave self where it was, box and all.
    EXPECT_EQ(self->x, 0);
    EXPECT_EQ(self->bbox_left, 0);
    EXPECT_FALSE(self->flags & INSTANCE_FLAG_BBOX_DIRTY);
}

TEST_F(CollisionQuery, ACollectingQueryReturnsNothingAndTheNextFirstHitRecords) {
    CInstance* self = Put(kOther, 0, 0);
    Put(kParent, 0, 100);
    CInstance* b = Put(kParent, 50, 100);
    CDS_List hits;
    EXPECT_EQ(Command_CollisionLine(self, -10, 108, 100, 108, 0, kParent, false, false, &hits), nullptr);
    EXPECT_EQ(hits.Size(), 2);
    EXPECT_EQ(CollisionQuery_List, nullptr);
    EXPECT_NE(Command_CollisionLine(self, 40, 108, 100, 108, 0, kParent, false, false, nullptr), nullptr);
    EXPECT_EQ(CollisionQuery_Hit, b);
}

TEST_F(CollisionQuery, ALineAtAnObjectWithoutInstancesLeavesTheTreesAlone) {
    CInstance* self = Put(kOther, 0, 0);
    EXPECT_EQ(Command_CollisionLine(self, 0, 0, 100, 100, 0, kWall, false, false, nullptr), nullptr);
    EXPECT_EQ(CollisionTree_Peek(0), nullptr);
    EXPECT_FALSE(Object_FindByIndex(kWall)->flags & COBJECT_FLAG_COLLISION_QUERY);
}

TEST_F(CollisionQuery, AQueryForAllKeepsEveryInstanceInTheTreesUntilTheRoomResets) {
    CInstance* self = Put(kOther, 0, 0);
    CInstance* later = Put(kChild, 300, 300);
    EXPECT_FALSE(later->flags & INSTANCE_FLAG_IN_COLLISION_TREE);
    Command_CollisionRectangle(self, 0, 0, 1, 1, 0, TARGET_ALL, false, false, nullptr);
    EXPECT_TRUE(g_CollisionAllInTrees);
    EXPECT_TRUE(later->flags & INSTANCE_FLAG_IN_COLLISION_TREE);
    CInstance* made = Put(kChild, 400, 400);
    CollisionTree_FlushDirty();
    EXPECT_TRUE(made->flags & INSTANCE_FLAG_IN_COLLISION_TREE);
}

TEST_F(CollisionQuery, ContactOutsideAndBounce) {
    struct Case {
        const char* what;
        void (*move)(CInstance*);
        float wallX;
        float startX, startH, startV;
        float wantX, wantH, wantV;
    } cases[] = {
        // 16-pixel boxes: against a wall at 100 the last free place is 84
        // (boxes of whole pixels, right and bottom inclusive, meet when they share a pixel).
        {"contact stops before the wall", [](CInstance* s) { Command_MoveContact(s, 0, 500, false); }, 100, 0, 0, 0,
         84, 0, 0},
        {"contact with 0 goes at most 1000", [](CInstance* s) { Command_MoveContact(s, 0, 0, false); }, 5000, 0, 0, 0,
         1000, 0, 0},
        {"contact limited by the distance", [](CInstance* s) { Command_MoveContact(s, 0, 10.4f, false); }, 100, 0, 0,
         0, 10, 0, 0},
        {"outside steps back out", [](CInstance* s) { Command_MoveOutside(s, 180, 100, false); }, 100, 95, 0, 0, 84,
         0, 0},
        {"outside is nothing when free", [](CInstance* s) { Command_MoveOutside(s, 180, 100, false); }, 100, 50, 0, 0,
         50, 0, 0},
        {"bounce: wall to the right reverses hspeed only",
         [](CInstance* s) { Command_MoveBounce(s, false, false); }, 100, 80, 6, 3, 80, -6, 3},
        {"bounce: open space changes nothing", [](CInstance* s) { Command_MoveBounce(s, false, false); }, 100, 0, 4,
         3, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* wall = Put(kWall, c.wallX, 0);
        CInstance* self = Put(kOther, c.startX, 0);
        self->SetHSpeed(c.startH);
        self->SetVSpeed(c.startV);
        c.move(self);
        EXPECT_FLOAT_EQ(self->x, c.wantX);
        EXPECT_FLOAT_EQ(self->hspeed, c.wantH);
        EXPECT_FLOAT_EQ(self->vspeed, c.wantV);
        wall->flags |= INSTANCE_FLAG_DESTROYED;
        self->flags |= INSTANCE_FLAG_DESTROYED;
        room_->RemoveDeadInstances();
    }
}

TEST_F(CollisionQuery, SegmentPrefilter) {
    struct Case {
        float x1, y1, x2, y2;
        bool may;
    } cases[] = {
        {0, 5, 20, 5, true},      // straight through
        {0, -5, 20, -5, false},   // above
        {0, 20, 20, 20, false},   // below
        {0, 0, 5, 0, false},      // stops left of it
        {0, -10, 30, 20, true},   // diagonal through
        {0, -10, 9, -1, false},   // diagonal passing above the top-left corner
        {15, 5, 15, 30, true},    // vertical inside the x range
        {0, 29, 40, -11, true},   // crosses the last column's last pixel only
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollisionTree_SegmentHitsBox(c.x1, c.y1, c.x2, c.y2, 10, 0, 19, 9), c.may)
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
}

}  // namespace
