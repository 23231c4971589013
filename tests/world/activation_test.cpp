// Bulk deactivation and reactivation: the not-me rule, regions whose edges
// count as inside, sprite-less instances by position, objects with their
// children, collision spaces, the cached collections staying true to the
// room across changes, and the room's move of instances between its lists
// (and out of and back into their object's lists) after the stage.
#include "runner/world/activation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runner/core/targets.h"
#include "runner/world/collision_tree.h"
#include "runner/world/instance_iterator.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kParent = 0, kChild = 1, kOther = 2 };

class Activation : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        Activation_Reset();
        AddObject(kParent, -1, "parent");
        AddObject(kChild, kParent, "child");
        AddObject(kOther, -1, "other");
        box_ = World_BoxSprite(10, 10);
    }
    void TearDown() override {
        Activation_Reset();
        WorldTest::TearDown();
    }
    // A 10 x 10 box from (x, y).
    CInstance* Put(int32_t object, float x, float y) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(box_);
        return i;
    }
    static bool Deactivated(const CInstance* i) { return i->flags & INSTANCE_FLAG_DEACTIVATED; }
    // What UpdateActiveLists does with activation after a stage.
    void EndStage() {
        room_->UpdateActivation();
        Instance_ActivationChangedSet.Clear();
    }
    static std::vector<CInstance*> Sorted(std::vector<CInstance*> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The instances an object target iterates (its lists, pending changes included).
    static std::vector<CInstance*> OfObject(int32_t object) {
        std::vector<CInstance*> found;
        InstanceIterator it;
        InstanceIterator_Begin(&it, object, nullptr, nullptr);
        for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it))
            found.push_back(static_cast<CInstance*>(o));
        return Sorted(found);
    }

    int32_t box_ = -1;
};

TEST_F(Activation, DeactivateAllSparesTheCallerOnlyWhenItIsAnInstance) {
    CInstance* a = Put(kOther, 0, 0);
    CInstance* b = Put(kOther, 50, 0);
    Instance_DeactivateAll(a, true, COLLISION_SPACE_ANY);
    EXPECT_FALSE(Deactivated(a));
    EXPECT_TRUE(Deactivated(b));
    Instance_DeactivateAll(nullptr, true, COLLISION_SPACE_ANY);
    EXPECT_TRUE(Deactivated(a));
    Instance_ActivateAll(COLLISION_SPACE_ANY);
    EXPECT_FALSE(Deactivated(a) || Deactivated(b));
}

TEST_F(Activation, RegionsByBoxWithEdgesTouchingCountedInside) {
    // Region 100..200 x 100..200; boxes are 10 wide.
    struct Case {
        const char* what;
        float x, y;
        bool inside;  // where the box lies for the region
    } cases[] = {
        {"wholly inside", 150, 150, true},
        {"overlapping the left edge", 95, 150, true},
        {"touching the right edge from outside", 200, 150, true},
        {"touching the top edge from outside", 150, 90, true},
        {"just beyond the right edge", 200.5f, 150, false},
        {"far away", 500, 500, false},
    };
    for (bool insideFlag : {true, false}) {
        std::vector<CInstance*> made;
        for (const Case& c : cases) made.push_back(Put(kOther, c.x, c.y));
        Instance_DeactivateRegion(nullptr, {100, 100, 200, 200, insideFlag}, false, COLLISION_SPACE_ANY);
        for (size_t n = 0; n < made.size(); ++n)
            EXPECT_EQ(Deactivated(made[n]), cases[n].inside == insideFlag) << cases[n].what << " inside=" << insideFlag;
        // Reactivating by the same region brings back exactly those.
        Instance_ActivateRegion({100, 100, 200, 200, insideFlag}, COLLISION_SPACE_ANY);
        for (size_t n = 0; n < made.size(); ++n) EXPECT_FALSE(Deactivated(made[n])) << cases[n].what;
        for (CInstance* i : made) i->flags |= INSTANCE_FLAG_DESTROYED;
    }
}

TEST_F(Activation, ASpritelessInstanceIsReactivatedByItsPosition) {
    CInstance* bare = Make(kOther, 150, 150);
    CInstance* boxed = Put(kOther, 95, 150);  // box overlaps, position outside
    bare->Deactivate();
    boxed->Deactivate();
    Instance_ActivateRegion({100, 100, 200, 200, true}, COLLISION_SPACE_ANY);
    EXPECT_FALSE(Deactivated(bare));
    EXPECT_FALSE(Deactivated(boxed));
    bare->Deactivate();
    bare->SetPosition(90, 150);
    Instance_ActivateRegion({100, 100, 200, 200, true}, COLLISION_SPACE_ANY);
    EXPECT_TRUE(Deactivated(bare));
}

TEST_F(Activation, ObjectsWithTheirChildrenIdsSelfAndSpaces) {
    CInstance* parent = Put(kParent, 0, 0);
    CInstance* child = Put(kChild, 20, 0);
    CInstance* other = Put(kOther, 40, 0);
    CInstance* ui = Put(kOther, 60, 0);
    ui->flags |= INSTANCE_FLAG_UI_LAYER;  // collision space 1

    Instance_DeactivateObject(nullptr, nullptr, kParent, 0);
    EXPECT_TRUE(Deactivated(parent) && Deactivated(child));
    EXPECT_FALSE(Deactivated(other));
    Instance_DeactivateAll(nullptr, false, 0);
    EXPECT_TRUE(Deactivated(other));
    EXPECT_FALSE(Deactivated(ui)) << "another space";
    Instance_DeactivateAll(nullptr, false, 1);
    EXPECT_TRUE(Deactivated(ui));
    EndStage();

    Instance_ActivateTarget(nullptr, nullptr, kParent, 0);
    EXPECT_FALSE(Deactivated(parent) || Deactivated(child)) << "a parent brings back its children";
    EXPECT_TRUE(Deactivated(other));
    Instance_ActivateTarget(nullptr, nullptr, ui->id, 0);
    EXPECT_FALSE(Deactivated(ui)) << "ids ignore the space";
    Instance_ActivateTarget(other, nullptr, TARGET_SELF, 2);
    EXPECT_FALSE(Deactivated(other)) << "self ignores the space";
    Instance_DeactivateAll(nullptr, false, COLLISION_SPACE_ANY);
    Instance_ActivateTarget(nullptr, nullptr, TARGET_ALL, 1);
    EXPECT_FALSE(Deactivated(ui));
    EXPECT_TRUE(Deactivated(parent) && Deactivated(other));
}

TEST_F(Activation, ADestroyedInstanceIsNeverReactivated) {
    CInstance* gone = Put(kOther, 0, 0);
    gone->Deactivate();
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    Instance_ActivateAll(COLLISION_SPACE_ANY);
    Instance_ActivateTarget(nullptr, nullptr, gone->id, 0);
    Instance_ActivateTarget(gone, nullptr, TARGET_SELF, 0);
    Instance_ActivateRegion({-100, -100, 100, 100, true}, COLLISION_SPACE_ANY);
    EXPECT_TRUE(Deactivated(gone));
}

// The collections are cached between calls; every change that could make a
// cached one wrong has to be seen.
TEST_F(Activation, CachedCollectionsFollowEveryChange) {
    CInstance* a = Put(kOther, 0, 0);
    CInstance* b = Put(kOther, 500, 500);
    // A region pass that changes nothing, then deactivate_all of the same space.
    Instance_DeactivateRegion(nullptr, {1000, 1000, 1010, 1010, true}, false, 0);
    EXPECT_FALSE(Deactivated(a) || Deactivated(b));
    Instance_DeactivateAll(nullptr, false, 0);
    EXPECT_TRUE(Deactivated(a) && Deactivated(b));
    Instance_ActivateAll(0);

    EXPECT_EQ(Sorted(Room_CollectActiveInstances(0, nullptr, nullptr)), Sorted({a, b}));
    // A new instance joins the collection; a removed one leaves it.
    CInstance* c = Put(kOther, 10, 10);
    EXPECT_EQ(Sorted(Room_CollectActiveInstances(0, nullptr, nullptr)), Sorted({a, b, c}));
    room_->RemoveInstance(c);
    EXPECT_EQ(Sorted(Room_CollectActiveInstances(0, nullptr, nullptr)), Sorted({a, b}));
    // Another room, another collection.
    CRoom other;
    Room_SetCurrent(&other, 1);
    EXPECT_TRUE(Room_CollectActiveInstances(0, nullptr, nullptr).empty());
    Room_SetCurrent(room_, 0);
    EXPECT_EQ(Room_CollectActiveInstances(0, nullptr, nullptr).size(), 2u);
}

TEST_F(Activation, TheStageEndMovesInstancesBetweenTheListsAndTheObjectLists) {
    CInstance* a = Put(kChild, 0, 0);
    CInstance* b = Put(kChild, 50, 0);
    a->Deactivate();
    // Within the stage a still sits on the active list; both collections see
    // it in its new state.
    EXPECT_EQ(Room_CollectActiveInstances(0, nullptr, nullptr), std::vector<CInstance*>{b});
    EXPECT_EQ(Room_CollectDeactivatedInstances(0, nullptr, nullptr), std::vector<CInstance*>{a});
    EndStage();
    EXPECT_EQ(room_->deactivatedInstances.first, a);
    EXPECT_EQ(room_->activeInstances.count, 1);
    EXPECT_EQ(OfObject(kParent), std::vector<CInstance*>{b}) << "out of its object's lists";
    EXPECT_EQ(Room_CollectDeactivatedInstances(0, nullptr, nullptr), std::vector<CInstance*>{a});

    // Reactivated and deactivated again in one stage: the right collection each time.
    Instance_ActivateAll(0);
    EXPECT_EQ(Sorted(Room_CollectActiveInstances(0, nullptr, nullptr)), Sorted({a, b}));
    EXPECT_TRUE(Room_CollectDeactivatedInstances(0, nullptr, nullptr).empty());
    a->Deactivate();
    EXPECT_EQ(Room_CollectDeactivatedInstances(0, nullptr, nullptr), std::vector<CInstance*>{a});
    a->Activate();
    EndStage();
    EXPECT_EQ(room_->activeInstances.last, a);
    EXPECT_EQ(room_->deactivatedInstances.count, 0);
    EXPECT_EQ(OfObject(kParent), Sorted({a, b})) << "back in its object's lists";
    EXPECT_EQ(OfObject(kChild), Sorted({a, b}));
}

}  // namespace
