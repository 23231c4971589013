// Walking the instances a target selects: the single targets, the room, an
// object with its descendants, and the extra sources an object target reads
// while changes of the stage are pending.
#include <vector>

#include "runner/core/gc.h"
#include "runner/world/instance_iterator.h"
#include "world_fixture.h"

namespace {

class InstanceIteratorTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RuntimeState_MakeGlobals();
        AddObject(kParent, -1, "parent");
        AddObject(kChild, kParent, "child");
        AddObject(kOther, -1, "other");
    }
    // Everything the walk yields, in order.
    static std::vector<ZZObjectBase*> Walk(int32_t target, ZZObjectBase* self = nullptr, ZZObjectBase* other = nullptr,
                                           bool deactivated = false) {
        std::vector<ZZObjectBase*> out;
        InstanceIterator it;
        InstanceIterator_Begin(&it, target, self, other, deactivated);
        for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
            out.push_back(o);
            if (out.size() > 100) break;  // a walk that never ends fails below, not here
        }
        return out;
    }
    static std::vector<ZZObjectBase*> Of(std::initializer_list<CInstance*> list) {
        std::vector<ZZObjectBase*> out;
        for (CInstance* i : list) out.push_back(Object_FromInstance(i));
        return out;
    }

    enum : int32_t { kParent = 0, kChild = 1, kOther = 2 };
};

TEST_F(InstanceIteratorTest, EachTargetYieldsWhatItNames) {
    CInstance* child = Make(kChild);
    CInstance* parent = Make(kParent);
    CInstance* other = Make(kOther);
    ZZObjectBase* self = Object_FromInstance(parent);
    ZZObjectBase* otherObj = Object_FromInstance(other);

    struct Case {
        const char* what;
        int32_t target;
        std::vector<ZZObjectBase*> expected;
    };
    const Case cases[] = {
        {"self", -1, Of({parent})},
        {"other", -2, Of({other})},
        {"the room, in list order", -3, Of({child, parent, other})},
        {"noone", -4, {}},
        {"the global object", -5, {GC_GetGlobalObject()}},
        {"another negative number", -7, {}},
        // The parent's inherited list holds the child's instance, in order of addition.
        {"an object with its descendants", kParent, Of({child, parent})},
        {"an object without descendants", kChild, Of({child})},
        {"an object index with no object", 42, {}},
        {"an instance id", other->id, Of({other})},
        {"an id of nothing", other->id + 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.target, self, otherObj), c.expected) << c.what;
}

TEST_F(InstanceIteratorTest, EmptySelfAndNoRoomYieldNothing) {
    Make(kParent);
    EXPECT_TRUE(Walk(-1, nullptr, nullptr).empty());
    EXPECT_TRUE(Walk(-2, nullptr, nullptr).empty());
    Room_SetCurrent(nullptr, -1);
    EXPECT_TRUE(Walk(-3).empty());
    Room_SetCurrent(room_, 0);
}

TEST_F(InstanceIteratorTest, CurrentAskedTwiceStaysPut) {
    CInstance* a = Make(kParent);
    CInstance* b = Make(kChild);
    InstanceIterator it;
    InstanceIterator_Begin(&it, kParent, nullptr, nullptr);
    EXPECT_EQ(InstanceIterator_Current(&it), Object_FromInstance(a));
    EXPECT_EQ(InstanceIterator_Current(&it), Object_FromInstance(a));
    InstanceIterator_Next(&it);
    EXPECT_EQ(InstanceIterator_Current(&it), Object_FromInstance(b));
    EXPECT_EQ(InstanceIterator_Current(&it), Object_FromInstance(b));
    InstanceIterator_Next(&it);
    EXPECT_EQ(InstanceIterator_Current(&it), nullptr);
    EXPECT_EQ(InstanceIterator_Current(&it), nullptr);
}

// An instance whose object changed from A to B in this stage sits in A's lists
// until the changes are applied, and is listed as changed: both walks find it.
TEST_F(InstanceIteratorTest, AnInstanceChangedThisStageIsYieldedForBothObjects) {
    CInstance* moved = Make(kOther);
    CInstance* stays = Make(kParent);
    moved->previous_object = moved->object;
    moved->object = Object_FindByIndex(kChild);
    moved->object_index = kChild;
    moved->flags |= INSTANCE_FLAG_OBJECT_CHANGED;
    Instance_ChangedObjectList.push_back(moved);

    EXPECT_EQ(Walk(kOther), Of({moved}));
    // The parent's list first, then the changed instance whose new object descends from it.
    EXPECT_EQ(Walk(kParent), Of({stays, moved}));
    EXPECT_EQ(Walk(kChild), Of({moved}));
}

// Activated this stage but still held on the deactivated list: yielded after
// the lists; the room's deactivated list is walked only when asked for.
TEST_F(InstanceIteratorTest, HeldAndDeactivatedInstancesComeLastForAnObjectTarget) {
    CInstance* active = Make(kParent);
    CInstance* held = Make(kChild);
    CInstance* notHeld = Make(kChild);
    for (CInstance* i : {held}) {
        room_->activeInstances.Unlink(i);
        room_->deactivatedInstances.Append(i);
        i->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        i->object->RemoveInstance(i);
        i->inObjectLists = false;
    }
    Instance_ActivationChangedSet.Add(held);
    Instance_ActivationChangedSet.Add(notHeld);  // not on the deactivated list: the object list has it

    EXPECT_EQ(Walk(kParent), Of({active, notHeld, held}));
    // With the option the deactivated list follows, so `held` comes out twice.
    EXPECT_EQ(Walk(kParent, nullptr, nullptr, true), Of({active, notHeld, held, held}));
    EXPECT_EQ(Walk(kOther, nullptr, nullptr, true), Of({}));
}

}  // namespace
