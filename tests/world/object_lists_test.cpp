// The instance lists of objects: every list keeps the order of addition,
// removal takes out exactly what the addition put in, whatever the order, and
// definitions freed before their instances leave nothing dangling.
#include <algorithm>
#include <vector>

#include "world_fixture.h"

namespace {

using ObjectLists = WorldTest;

// The list walked both ways; the count, the back links and each node's list
// must agree with the forward walk.
std::vector<CInstance*> Walk(const CObjectInstanceList& list) {
    std::vector<CInstance*> out;
    const CObjectInstanceNode* prev = nullptr;
    for (const CObjectInstanceNode* n = list.head; n; prev = n, n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(n->list, &list);
        out.push_back(n->instance);
    }
    EXPECT_EQ(list.tail, prev);
    EXPECT_EQ(int32_t(out.size()), list.count);
    return out;
}

TEST_F(ObjectLists, ListsKeepTheOrderOfAdditionWhateverIsRemoved) {
    CObject* p = AddObject(0, -1, "p");
    CObject* c = AddObject(1, 0, "c");
    CObject* g = AddObject(2, 1, "g");
    using V = std::vector<CInstance*>;
    CInstance* g1 = Make(2);
    CInstance* p1 = Make(0);
    CInstance* c1 = Make(1);
    CInstance* g2 = Make(2);
    CInstance* c2 = Make(1);
    EXPECT_EQ(Walk(p->inheritedInstances), (V{g1, p1, c1, g2, c2}));
    EXPECT_EQ(Walk(c->inheritedInstances), (V{g1, c1, g2, c2}));
    EXPECT_EQ(Walk(g->inheritedInstances), (V{g1, g2}));
    EXPECT_EQ(Walk(p->ownInstances), (V{p1}));
    EXPECT_EQ(Walk(c->ownInstances), (V{c1, c2}));

    // An object whose lists do not hold the instance leaves them alone.
    g->RemoveInstance(c1);
    p->RemoveInstance(g2);
    EXPECT_EQ(Walk(p->inheritedInstances), (V{g1, p1, c1, g2, c2}));
    EXPECT_EQ(Walk(g->ownInstances), (V{g1, g2}));

    room_->RemoveInstance(c1);  // from the middle
    EXPECT_EQ(Walk(p->inheritedInstances), (V{g1, p1, g2, c2}));
    EXPECT_EQ(Walk(c->inheritedInstances), (V{g1, g2, c2}));
    room_->RemoveInstance(g1);  // the head
    room_->RemoveInstance(c2);  // the tail
    EXPECT_EQ(Walk(p->inheritedInstances), (V{p1, g2}));
    EXPECT_EQ(Walk(c->inheritedInstances), (V{g2}));
    EXPECT_EQ(Walk(c->ownInstances), V{});
    CInstance* g3 = Make(2);
    EXPECT_EQ(Walk(p->inheritedInstances), (V{p1, g2, g3}));
    EXPECT_EQ(Walk(g->ownInstances), (V{g2, g3}));
}

TEST_F(ObjectLists, RemovalInAnyOrderEmptiesEveryList) {
    CObject* objects[] = {AddObject(0, -1, "p"), AddObject(1, 0, "c"), AddObject(2, 1, "g")};
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 60; ++k) all.push_back(Make(k % 3));
    // A fixed scramble: every third from the back, then the rest.
    std::vector<CInstance*> order;
    for (size_t k = all.size(); k-- > 0;)
        if (k % 3 == 1) order.push_back(all[k]);
    for (CInstance* i : all)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    size_t removed = 0;
    for (CInstance* i : order) {
        room_->RemoveInstance(i);
        ++removed;
        std::vector<CInstance*> expected;
        for (CInstance* j : all)
            if (std::find(order.begin(), order.begin() + long(removed), j) == order.begin() + long(removed))
                expected.push_back(j);
        ASSERT_EQ(Walk(objects[0]->inheritedInstances), expected) << "after " << removed;
    }
    for (CObject* o : objects) {
        EXPECT_EQ(o->ownInstances.count, 0);
        EXPECT_EQ(o->inheritedInstances.head, nullptr);
    }
}

TEST_F(ObjectLists, AnInstanceAddedTwiceLeavesTheOldObjectsListsOnlyWhenTheyLetItGo) {
    // An object change holds the instance in both objects' lists until the
    // old object lets it go.
    CObject* p = AddObject(0, -1, "p");
    CObject* c = AddObject(1, 0, "c");
    CObject* other = AddObject(2, -1, "other");
    CInstance* i = Make(1);
    other->AddInstance(i);
    EXPECT_EQ(Walk(other->ownInstances), std::vector<CInstance*>{i});
    c->RemoveInstance(i);
    EXPECT_EQ(p->inheritedInstances.count, 0);
    EXPECT_EQ(c->ownInstances.count, 0);
    EXPECT_EQ(Walk(other->inheritedInstances), std::vector<CInstance*>{i});
    c->RemoveInstance(i);  // a second removal finds nothing
    EXPECT_EQ(other->ownInstances.count, 1);
    i->object = other;
    room_->RemoveInstance(i);
    EXPECT_EQ(other->ownInstances.count, 0);
}

TEST_F(ObjectLists, DefinitionsFreedBeforeTheirInstancesLeaveNothingDangling) {
    AddObject(0, -1, "p");
    AddObject(1, 0, "c");
    CInstance* a = Make(1);
    CInstance* b = Make(0);
    ObjectTable_Free();  // as at shutdown: the objects go first
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(b->object, nullptr);
    // The room lets them go later; their nodes are freed with them.
    room_->RemoveInstance(a);
    room_->RemoveInstance(b);
}

}  // namespace
