#include "runner/world/object_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "runner/base/memory.h"
#include "runner/world/event.h"
#include "runner/world/object.h"

namespace {

CObject* NewObject(int32_t index, const char* name) {
    auto* o = new CObject;
    o->index = index;
    o->SetName(name);
    return o;
}

// A record made as a plain memory block, the way modes 2 and 3 release it.
CObject* PlainObject(int32_t index, const char* name) {
    auto* o = static_cast<CObject*>(KV_ALLOC(sizeof(CObject), true));
    o->index = index;
    o->SetName(name);
    return o;
}

class ObjectTableTest : public ::testing::Test {
  protected:
    void SetUp() override { ObjectTable_Create(); }
    void TearDown() override { ObjectTable_Free(); }
};

TEST_F(ObjectTableTest, IndicesSharingABucketAreBothFound) {
    ObjectTable_Insert(3, NewObject(3, "obj_three"));
    ObjectTable_Insert(515, NewObject(515, "obj_far"));
    ObjectTable_Insert(-509, NewObject(-509, "obj_negative"));  // bucket 3 as well
    ObjectTable_Insert(7, nullptr);
    EXPECT_EQ(g_ObjectTable->count, 4);

    for (const int32_t index : {3, 515, -509}) EXPECT_TRUE(Object_Exists(index)) << index;
    for (const int32_t index : {4, 1027, 7, -1}) EXPECT_FALSE(Object_Exists(index)) << index;
    EXPECT_EQ(Object_FindIndexByName("obj_three"), 3);
    EXPECT_EQ(Object_FindIndexByName("obj_far"), 515);
    EXPECT_EQ(Object_FindIndexByName("obj_negative"), -509);
    EXPECT_EQ(Object_FindIndexByName("obj_thre"), -1);
    EXPECT_EQ(Object_FindIndexByName(nullptr), -1);
}

TEST_F(ObjectTableTest, ListSkipsInternalAndUnnamedObjectsInBucketOrder) {
    ObjectTable_Insert(515, NewObject(515, "obj_b"));
    ObjectTable_Insert(3, NewObject(3, "obj_a"));
    ObjectTable_Insert(2, NewObject(2, "obj_c"));
    ObjectTable_Insert(4, NewObject(4, "__ZZInternalObject__4"));
    ObjectTable_Insert(5, NewObject(5, ""));  // an empty name is no name
    ObjectTable_Insert(6, NewObject(6, "__ZZInternalObjec"));  // prefix cut short: listed
    g_LastInternalObjectIndex = 4;

    std::vector<int32_t> indices{99};
    Object_ListIndices(&indices);
    EXPECT_EQ(indices, (std::vector<int32_t>{99, 2, 515, 3, 6}));
    EXPECT_EQ(Object_FindIndexByName("__ZZInternalObject__4"), 4);
}

TEST_F(ObjectTableTest, ClearModes) {
    // Mode 0 leaves the objects to the caller; 1 frees and deletes them; 2
    // releases blocks without freeing what they own; 3 frees then releases.
    // The sanitizer build's leak checker sees any object or name left behind.
    CObject kept[2];
    kept[0].SetName("kept");
    ObjectTable_Insert(1, &kept[0]);
    ObjectTable_Insert(513, &kept[1]);
    ObjectTable_Clear(0);
    EXPECT_EQ(g_ObjectTable->count, 0);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(kept[0].name, "kept");
    kept[0].Free();

    ObjectTable_Insert(1, NewObject(1, "a"));
    ObjectTable_Insert(513, NewObject(513, "b"));
    ObjectTable_Clear(1);
    EXPECT_EQ(g_ObjectTable->count, 0);

    ObjectTable_Insert(1, PlainObject(1, nullptr));
    ObjectTable_Clear(2);
    EXPECT_EQ(g_ObjectTable->count, 0);

    ObjectTable_Insert(1, PlainObject(1, "c"));
    ObjectTable_Insert(2, PlainObject(2, "d"));
    ObjectTable_Clear(3);
    EXPECT_EQ(g_ObjectTable->count, 0);
    EXPECT_EQ(Object_FindIndexByName("c"), -1);

    ObjectTable_Insert(8, NewObject(8, "after"));  // the table is still usable
    EXPECT_TRUE(Object_Exists(8));
}

TEST(ObjectTableLifecycle, FreeRemovesEverythingAndIsSafeToRepeat) {
    ObjectTable_Free();  // no table yet
    ObjectTable_Create();
    g_ObjectCount = 3;
    ObjectTable_Insert(0, NewObject(0, "obj_zero"));
    ObjectTable_Insert(1, NewObject(1, "obj_one"));
    ObjectTable_Insert(2, NewObject(2, "__ZZInternalObject__2"));
    g_LastInternalObjectIndex = 2;

    ObjectTable_Free();
    EXPECT_EQ(g_ObjectTable, nullptr);
    EXPECT_EQ(g_ObjectCount, 0);
    EXPECT_EQ(g_LastInternalObjectIndex, 0);
    EXPECT_FALSE(Object_Exists(0));
    EXPECT_EQ(Object_FindIndexByName("obj_one"), -1);
    std::vector<int32_t> indices;
    Object_ListIndices(&indices);
    EXPECT_TRUE(indices.empty());
    ObjectTable_Clear(1);
    ObjectTable_Free();

    // Created again for the next game; a second Create frees the first table.
    ObjectTable_Create();
    ObjectTable_Insert(5, NewObject(5, "obj_again"));
    ObjectTable_Create();
    EXPECT_FALSE(Object_Exists(5));
    ObjectTable_Insert(5, NewObject(5, "obj_again"));
    EXPECT_EQ(Object_FindIndexByName("obj_again"), 5);
    ObjectTable_Free();
}

TEST(ObjectSetName, CopiesNonEmptyTextAndFreeIsRepeatable) {
    char text[] = "obj_player";
    CObject o;
    o.SetName(text);
    text[0] = 'X';
    EXPECT_STREQ(o.name, "obj_player");
    o.SetName("");
    EXPECT_EQ(o.name, nullptr);
    o.SetName("obj_enemy");
    o.Free();
    o.Free();
    EXPECT_EQ(o.name, nullptr);
}

TEST(IntMaps, ChildMapInsertAndLayerElementLookup) {
    CObject childA, childB;
    HashMap<int32_t, CObject*> children(4);
    IntMap_Insert(&children, 10, &childA);
    IntMap_Insert(&children, 11, &childB);
    IntMap_Insert(&children, 10, &childB);
    EXPECT_EQ(children.count, 2);
    EXPECT_EQ(*children.Find(10), &childB);

    int storage[2];
    auto* first = reinterpret_cast<CLayerElement*>(&storage[0]);
    auto* second = reinterpret_cast<CLayerElement*>(&storage[1]);
    HashMap<int32_t, CLayerElement*> elements(8);
    elements.Insert(100007, first);
    elements.Insert(5, second);
    auto* entry = Room_FindLayerElement(&elements, 100007);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, 100007);
    EXPECT_EQ(entry->value, first);
    EXPECT_EQ(Room_FindLayerElement(&elements, 5)->value, second);
    // The key with bit 31 flipped has the same stored hash; it is not the element.
    EXPECT_EQ(Room_FindLayerElement(&elements, static_cast<int32_t>(100007u ^ 0x80000000u)), nullptr);
    EXPECT_EQ(Room_FindLayerElement(&elements, 6), nullptr);
    EXPECT_EQ(Room_FindLayerElement(nullptr, 5), nullptr);
}

}  // namespace

// FindEvent tries the slot of its last hit first; whatever the map went
// through since (a removal shifting entries, a replaced value, growth, a
// clear), its answer must be the map's own.
TEST(ObjectFindEvent, AgreesWithTheMapAfterEveryChange) {
    CObject o;
    static CEvent handlers[64];
    auto check = [&](const char* after) {
        for (int32_t type = 0; type < 8; ++type)
            for (int32_t subtype = 0; subtype < 8; ++subtype) {
                // Asked twice: the second answer comes from the remembered slot.
                for (int n = 0; n < 2; ++n) {
                    CEvent* const* direct = o.events.Find(Event_Key(type, subtype));
                    EXPECT_EQ(o.FindEvent(type, subtype), direct ? *direct : nullptr)
                        << after << ": " << type << "," << subtype;
                }
            }
    };
    const struct {
        const char* what;
        void (*change)(CObject&, CEvent*);
    } steps[] = {
        {"a few inserted", [](CObject& o, CEvent* h) {
             for (int32_t i = 0; i < 5; ++i) o.events.Insert(Event_Key(i, i), &h[i]);
         }},
        {"grown", [](CObject& o, CEvent* h) {
             for (int32_t i = 0; i < 40; ++i) o.events.Insert(Event_Key(i % 8, i / 8), &h[i]);
         }},
        {"value replaced", [](CObject& o, CEvent* h) { o.events.Insert(Event_Key(7, 4), &h[63]); }},
        {"removed", [](CObject& o, CEvent*) {
             for (int32_t i = 0; i < 40; i += 3) o.events.Remove(Event_Key(i % 8, i / 8));
         }},
        {"cleared", [](CObject& o, CEvent*) { o.events.Clear(); }},
        {"refilled", [](CObject& o, CEvent* h) {
             for (int32_t i = 0; i < 64; i += 5) o.events.Insert(Event_Key(i / 8, i % 8), &h[i]);
         }},
    };
    for (const auto& step : steps) {
        check(step.what);  // leaves a slot remembered for the change to disturb
        o.FindEvent(7, 4);
        step.change(o, handlers);
        check(step.what);
    }
    o.Free();
    EXPECT_EQ(o.FindEvent(7, 4), nullptr);
}
