// Ownership marks and nested destruction (cycles, copies, reused ids, deep
// chains, shutdown), and the collector proxy.
#include "io/ds_fixture.h"
#include "runner/io/ds_grid.h"

namespace {

class DsMarksTest : public DsTest {
protected:
    static void AddOwned(int32_t holderMap, const char* key, int32_t kind, int32_t id) {
        HeldValue k(Str(key));
        const RValue v = Marked(kind, id);
        Map(holderMap)->Add(&k, &v);
    }
    static void AppendOwned(int32_t holderList, int32_t kind, int32_t id) {
        const RValue v = Marked(kind, id);
        List(holderList)->Add(&v);
    }
};

TEST_F(DsMarksTest, ClearDestroysWhatIsOwnedAndDeleteDoesNot) {
    const int32_t map = NewMap();
    const int32_t owned = NewList();
    const int32_t kept = NewList();
    AddOwned(map, "owned", DS_KIND_LIST, owned);
    AddOwned(map, "kept", DS_KIND_LIST, kept);
    HeldValue keptKey(Str("kept"));
    Map(map)->Delete(&keptKey);
    Map(map)->Clear();
    EXPECT_EQ(List(owned), nullptr);
    EXPECT_NE(List(kept), nullptr);

    // A list owns a map the same way; replacing the value lets it go.
    const int32_t list = NewList();
    const int32_t ownedMap = NewMap();
    const int32_t keptMap = NewMap();
    AppendOwned(list, DS_KIND_MAP, ownedMap);
    AppendOwned(list, DS_KIND_MAP, keptMap);
    const RValue zero = Real(0);
    List(list)->Replace(1, &zero);
    ASSERT_TRUE(DsList_DestroyIndex(list));
    EXPECT_EQ(Map(ownedMap), nullptr);
    EXPECT_NE(Map(keptMap), nullptr);
}

TEST_F(DsMarksTest, CyclesDestroyEachContainerOnce) {
    // map 0 owns list 0 owns map 0, destroyed from either end; then a
    // three-step cycle; then a clear of a map inside a cycle, which empties
    // it but leaves it alive.
    for (int from = 0; from < 2; ++from) {
        const int32_t map = NewMap();
        const int32_t list = NewList();
        AddOwned(map, "list", DS_KIND_LIST, list);
        AppendOwned(list, DS_KIND_MAP, map);
        if (from == 0) ASSERT_TRUE(DsMap_DestroyIndex(map));
        else ASSERT_TRUE(DsList_DestroyIndex(list));
        EXPECT_EQ(Map(map), nullptr);
        EXPECT_EQ(List(list), nullptr);
    }
    const int32_t a = NewList(), b = NewMap(), c = NewList();
    AppendOwned(a, DS_KIND_MAP, b);
    AddOwned(b, "c", DS_KIND_LIST, c);
    AppendOwned(c, DS_KIND_LIST, a);
    AppendOwned(c, DS_KIND_MAP, b);
    ASSERT_TRUE(DsMap_DestroyIndex(b));
    EXPECT_EQ(List(a), nullptr);
    EXPECT_EQ(List(c), nullptr);

    const int32_t map = NewMap();
    const int32_t list = NewList();
    AddOwned(map, "list", DS_KIND_LIST, list);
    AppendOwned(list, DS_KIND_MAP, map);
    Map(map)->Clear();
    ASSERT_NE(Map(map), nullptr);
    EXPECT_TRUE(Map(map)->Empty());
    EXPECT_EQ(List(list), nullptr);
}

TEST_F(DsMarksTest, AStaleOwnerNeverDestroysTheNewHolderOfAnId) {
    // Through a copy: both lists own map 0; the first destroys it, a new map
    // takes id 0, the second leaves that one alone.
    const int32_t first = NewList();
    const int32_t owned = NewMap();
    AppendOwned(first, DS_KIND_MAP, owned);
    const int32_t second = NewList();
    List(second)->CopyFrom(List(first));
    ASSERT_TRUE(DsList_DestroyIndex(first));
    ASSERT_EQ(Map(owned), nullptr);
    const int32_t reused = NewMap();
    ASSERT_EQ(reused, owned);
    ASSERT_TRUE(DsList_DestroyIndex(second));
    EXPECT_NE(Map(reused), nullptr);

    // Through a destroy by id: the holder's mark goes stale the same way.
    const int32_t holder = NewMap();
    const int32_t child = NewList();
    AddOwned(holder, "child", DS_KIND_LIST, child);
    ASSERT_TRUE(DsList_DestroyIndex(child));
    ASSERT_EQ(NewList(), child);
    Map(holder)->Clear();
    EXPECT_NE(List(child), nullptr);

    // A mark set in place names what lives there at that moment.
    const int32_t list = NewList();
    const int32_t later = NewMap();
    const RValue id = Real(later);
    List(list)->Add(&id);
    Ds_MarkCell(List(list)->At(0), DS_MARK_MAP);
    List(list)->Clear();
    EXPECT_EQ(Map(later), nullptr);
}

TEST_F(DsMarksTest, ValuesHandedBackCarryNoMarkOrTag) {
    const int32_t list = NewList();
    const int32_t map = NewMap();
    AppendOwned(list, DS_KIND_MAP, map);
    const RValue* cell = List(list)->At(0);
    EXPECT_EQ(cell->kind, KIND_REAL | DS_MARK_MAP);
    EXPECT_NE(cell->flags, 0u);
    HeldValue out(Real(-1));
    Ds_ReadOut(&out, cell);
    EXPECT_EQ(out.kind, KIND_REAL);
    EXPECT_EQ(out.flags, 0u);
    EXPECT_EQ(out.real, map);
}

TEST_F(DsMarksTest, DeepChainsEndWithoutRecursion) {
    constexpr int kDepth = 50000;
    const int32_t head = NewList();
    int32_t previous = head;
    for (int i = 1; i < kDepth; ++i) {
        const int32_t next = NewList();
        AppendOwned(previous, DS_KIND_LIST, next);
        previous = next;
    }
    ASSERT_TRUE(DsList_DestroyIndex(head));
    int32_t last = 0, length = 0;
    EXPECT_EQ(DsList_CountLive(&last, &length), 0);
    EXPECT_EQ(length, kDepth);
}

TEST_F(DsMarksTest, DestroyAllEmptiesEverySlotOnce) {
    const int32_t list = NewList();
    const int32_t map = NewMap();
    AppendOwned(list, DS_KIND_MAP, map);
    AddOwned(map, "list", DS_KIND_LIST, NewList());
    DsStack_ReserveId(new CDS_Stack());
    DsQueue_ReserveId(new CDS_Queue());
    DsPriority_ReserveId(new CDS_Priority());
    DsGrid_CreateIndex(3, 3);
    Ds_DestroyAll();
    for (int32_t kind = DS_KIND_MAP; kind <= DS_KIND_PRIORITY; ++kind) {
        int32_t last = 0, length = 0;
        EXPECT_EQ(Ds_CountLive(kind, &last, &length), 0) << kind;
        EXPECT_GT(length, 0) << kind;
    }
    // Lowest ids come back after it.
    EXPECT_EQ(NewMap(), 0);
}

TEST_F(DsMarksTest, ProxyKeepsStoredObjectsAliveUntilTheClear) {
    const int32_t id = NewMap();
    CDS_Map* map = Map(id);
    HeldValue key(Str("k"));
    const RValue number = Real(1);
    map->Add(&key, &number);
    EXPECT_EQ(map->proxy, nullptr);  // numbers and strings need none

    ZZObjectBase* stored = NewStruct();
    const RValue structValue = Obj(stored);
    const RValue structKey = Real(2);
    map->Add(&structKey, &structValue);
    ASSERT_NE(map->proxy, nullptr);
    DS_GCProxy* proxy = map->proxy;
    EXPECT_EQ(proxy->containerKind, DS_KIND_MAP);
    EXPECT_TRUE(container->Contains(proxy));

    GC_Collect(4);
    EXPECT_TRUE(Registered(stored));

    map->Clear();
    EXPECT_EQ(map->proxy, nullptr);
    EXPECT_EQ(proxy->containerKind, -1);
    EXPECT_FALSE(container->Contains(proxy));
    GC_Collect(4);
    EXPECT_FALSE(Registered(stored));
}

TEST_F(DsMarksTest, EveryKindMarksItsCells) {
    struct Case {
        const char* name;
        CDS_Container* container;
        ZZObjectBase* stored;
    };
    std::vector<Case> cases;
    const auto held = [&](const char* name, auto store) {
        ZZObjectBase* o = NewStruct();
        const RValue v = Obj(o);
        cases.push_back({name, store(v), o});
    };
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
    CDS_Priority byPriority;
    CDS_Grid grid(2, 2);
    const RValue one = Real(1), filler = Real(0);
    held("list", [&](const RValue& v) {
        list.Add(&v);
        return &list;
    });
    held("stack", [&](const RValue& v) {
        stack.Push(&v);
        return &stack;
    });
    held("queue", [&](const RValue& v) {
        queue.Enqueue(&filler);
        queue.Enqueue(&v);
        HeldValue out;
        Ds_MoveOut(&out, queue.Dequeue());  // marking starts at the head
        return &queue;
    });
    held("priority value", [&](const RValue& v) {
        priority.Add(&v, &one);
        return &priority;
    });
    held("priority", [&](const RValue& v) {
        byPriority.Add(&one, &v);
        return &byPriority;
    });
    held("grid", [&](const RValue& v) {
        Ds_Store(&grid, DS_KIND_GRID, grid.Cell(1, 1), &v);
        return &grid;
    });
    GC_Collect(4);
    for (const Case& c : cases) {
        EXPECT_NE(c.container->proxy, nullptr) << c.name;
        EXPECT_TRUE(Registered(c.stored)) << c.name;
    }
}

}  // namespace
