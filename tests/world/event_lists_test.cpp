#include "runner/world/event_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/data/game_header.h"
#include "runner/world/event.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "support/capture.h"

namespace {

class EventListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectTable_Create();
        code_ = CCode_GetByIndex(CCode_Register(0, 0));
        savedFeatures_ = g_GameHeader.value112;
        g_GameHeader.value112 = 0;
        g_ManagedObjectsExist = false;
    }
    void TearDown() override {
        Object_FreeEventLists();
        ObjectTable_Free();
        CCode_FreeTable();
        g_GameHeader.value112 = savedFeatures_;
        g_ManagedObjectsExist = false;
    }

    CObject* AddObject(int32_t index) {
        auto* o = new CObject;
        o->index = index;
        ObjectTable_Insert(index, o);
        if (index >= g_ObjectCount) g_ObjectCount = index + 1;
        return o;
    }
    // A handler the object defines, with or without code.
    CEvent* Handle(CObject* o, int32_t type, int32_t subtype, bool withCode = true) {
        events_.push_back(std::make_unique<CEvent>(o->index));
        events_.back()->SetCode(withCode ? code_ : nullptr);
        o->events.Insert(Event_Key(type, subtype), events_.back().get());
        return events_.back().get();
    }
    static std::vector<int32_t> Listed(int32_t type, int32_t subtype) {
        const ObjectEventList* list = Object_EventList(type, subtype);
        if (!list) return {-99};
        return std::vector<int32_t>(list->objects, list->objects + list->count);
    }

    CCode* code_ = nullptr;
    int64_t savedFeatures_ = 0;
    std::vector<std::unique_ptr<CEvent>> events_;
};

using List = std::vector<int32_t>;

TEST_F(EventListsTest, ListsFollowTheFilledCellsAndTheCodeRule) {
    AddObject(0);  // the internal object: no handlers
    CObject* a = AddObject(1);
    CObject* parent = AddObject(2);
    CObject* child = AddObject(3);
    // no object 4
    CObject* late = AddObject(5);
    Handle(a, EVENT_ALARM, 3, false);
    Handle(a, EVENT_STEP, EVENT_STEP_NORMAL, false);
    Handle(a, EVENT_STEP, EVENT_STEP_END);
    Handle(a, EVENT_STEP, 17);
    Handle(a, EVENT_KEYBOARD, 128);
    Handle(a, EVENT_KEYBOARD, 188);
    Handle(a, EVENT_DRAW, EVENT_DRAW_POST);
    Handle(a, EVENT_DRAW, 78);
    Handle(a, EVENT_CLEANUP, 0);
    Handle(a, EVENT_TRIGGER, 0);
    Handle(a, EVENT_COLLISION, 2);
    Handle(a, EVENT_CREATE, 0);
    Handle(a, EVENT_DESTROY, 0, false);
    Handle(a, EVENT_ALARM, 13, false);
    child->events.Insert(Event_Key(EVENT_STEP, EVENT_STEP_NORMAL), Handle(parent, EVENT_STEP, EVENT_STEP_NORMAL));
    Handle(late, EVENT_STEP, EVENT_STEP_NORMAL);
    Handle(late, EVENT_ALARM, 3);
    Handle(late, EVENT_GESTURE, 64 + 2);
    Handle(late, EVENT_PRECREATE, 0);

    Object_BuildEventLists();

    struct Case {
        int32_t type, subtype;
        List objects;
    };
    const Case cases[] = {
        {EVENT_ALARM, 3, {1, 5}},  // listed without code
        {EVENT_ALARM, 13, {}},
        {EVENT_STEP, EVENT_STEP_NORMAL, {2, 3, 5}},  // no code: 1 left out; the child inherits
        {EVENT_STEP, EVENT_STEP_END, {1}},
        {EVENT_STEP, 17, {}},
        {EVENT_KEYBOARD, 128, {1}},
        {EVENT_KEYBOARD, 188, {}},
        {EVENT_DRAW, EVENT_DRAW_POST, {1}},
        {EVENT_DRAW, 78, {}},
        {EVENT_CLEANUP, 0, {}},
        {EVENT_TRIGGER, 0, {}},
        {EVENT_COLLISION, 2, {}},
        {EVENT_CREATE, 0, {1}},
        {EVENT_DESTROY, 0, {}},
        {EVENT_GESTURE, 66, {5}},
        {EVENT_PRECREATE, 0, {5}},
        {EVENT_TYPE_COUNT, 0, {-99}},  // outside the table
        {-1, 0, {-99}},
        {EVENT_STEP, 256, {-99}},
        {EVENT_STEP, -1, {-99}},
    };
    for (const Case& c : cases) EXPECT_EQ(Listed(c.type, c.subtype), c.objects) << c.type << ", " << c.subtype;
}

TEST_F(EventListsTest, RebuildingAfterFreeingGivesTheSameLists) {
    CObject* a = AddObject(0);
    CObject* b = AddObject(1);
    for (int32_t alarm = 0; alarm < 7; ++alarm) Handle(a, EVENT_ALARM, alarm);  // grows one list past 5
    Handle(b, EVENT_ALARM, 0);
    Handle(a, EVENT_COLLISION, 1);
    g_ManagedObjectsExist = true;

    Object_BuildEventLists();
    EXPECT_EQ(Listed(EVENT_ALARM, 0), (List{0, 1}));
    EXPECT_EQ(Object_CollisionPairCount(), 1);

    Object_FreeEventLists();
    for (int32_t type = 0; type < OBJECT_EVENT_LIST_TYPES; ++type)
        for (int32_t subtype = 0; subtype < OBJECT_EVENT_LIST_SUBTYPES; ++subtype) {
            const ObjectEventList* list = Object_EventList(type, subtype);
            ASSERT_TRUE(list->count == 0 && list->capacity == 0 && !list->objects) << type << ", " << subtype;
        }
    EXPECT_EQ(Object_CollisionPairCount(), 0);
    EXPECT_FALSE(Object_HasCollisionPair(0, 1));

    for (int round = 0; round < 2; ++round) {  // twice: a build over a build must not add up either
        Object_BuildEventLists();
        EXPECT_EQ(Listed(EVENT_ALARM, 0), (List{0, 1}));
        EXPECT_EQ(Listed(EVENT_ALARM, 6), (List{0}));
        EXPECT_EQ(Object_CollisionPairCount(), 1);
    }
}

TEST_F(EventListsTest, CollisionMarksAndThePairSet) {
    enum Need { NONE, MANAGED, PHYSICS, FEATURE_BIT, HEADER_ABSENT };
    struct Case {
        Need need;
        const char* name;
    };
    const Case cases[] = {
        {NONE, "none"},
        {MANAGED, "managed"},
        {PHYSICS, "physics"},
        {FEATURE_BIT, "bit 57"},
        {HEADER_ABSENT, "feature word all ones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectTable_Create();
        CObject* o3 = AddObject(3);
        CObject* o4 = AddObject(4);
        CObject* o5 = AddObject(5);
        CObject* o7 = AddObject(7);
        Handle(o3, EVENT_COLLISION, 7);
        Handle(o7, EVENT_COLLISION, 3);
        Handle(o5, EVENT_COLLISION, 9, false);  // on no object; no code still counts
        Handle(o5, EVENT_COLLISION, 5);         // on itself
        Handle(o4, EVENT_STEP, 0);
        g_ManagedObjectsExist = c.need == MANAGED;
        o4->usesPhysics = c.need == PHYSICS;
        g_GameHeader.value112 = c.need == FEATURE_BIT ? int64_t(1) << 57 : c.need == HEADER_ABSENT ? -1 : 0;

        ConsoleCapture capture;
        Object_BuildEventLists();

        for (const CObject* o : {o3, o5, o7}) EXPECT_TRUE(o->flags & COBJECT_FLAG_COLLISION_EVENT) << o->index;
        EXPECT_FALSE(o4->flags & COBJECT_FLAG_COLLISION_EVENT);
        const bool pairs = c.need != NONE;
        EXPECT_EQ(Object_CollisionPairCount(), pairs ? 2 : 0);
        EXPECT_EQ(Object_HasCollisionPair(3, 7), pairs);
        EXPECT_EQ(Object_HasCollisionPair(7, 3), pairs);
        EXPECT_EQ(Object_HasCollisionPair(5, 5), pairs);
        EXPECT_FALSE(Object_HasCollisionPair(5, 9));
        EXPECT_FALSE(Object_HasCollisionPair(3, 5));
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string& line = capture.lines()[0];
        EXPECT_EQ(line.rfind("CreateColPairs took ", 0), 0u) << line;
        const std::string tail = pairs ? "obj_col_numb=0 physobjcount=3 resizes 0 final size 2\n"
                                       : "obj_col_numb=0 physobjcount=0 resizes 0 final size 0\n";
        EXPECT_NE(line.find(" usecs for 8 object types " + tail), std::string::npos) << line;
        Object_FreeEventLists();
    }
}

}  // namespace
