// The OBJT chunk's loader: records into the object table, the event maps with
// inheritance and collision handlers spread to the target's descendants, the
// internal object, and refusing malformed chunks and parent loops.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/world/event.h"
#include "runner/world/object.h"
#include "support/capture.h"
#include "support/wad_fixture.h"
#include "support/words.h"

namespace {

class ObjectLoadTest : public WadFixture {
protected:
    void TearDown() override {
        WadFixture::TearDown();
        CCode_FreeTable();
    }

    // A game with six code entries (compiled-only) and the given objects.
    static WadImage Build(const std::vector<WadObject>& objects, uint8_t version = 17) {
        CWadWriter w;
        WadHeader h;
        h.version = version;
        w.AddHeader(h);
        w.AddCode({{"c0", std::nullopt},
                   {"c1", std::nullopt},
                   {"c2", std::nullopt},
                   {"c3", std::nullopt},
                   {"c4", std::nullopt},
                   {"c5", std::nullopt}});
        w.AddObjects(objects);
        return w.Build();
    }

    // Both passes with errors thrown, as the program loads; false on any failure.
    static bool LoadQuietly(const std::vector<uint8_t>& bytes) {
        ConsoleCapture quiet;
        try {
            return Load(bytes);
        } catch (...) {
            return false;
        }
    }

    static WadObject Obj(const char* name, int32_t parent, std::vector<WadObjectEvent> events = {}) {
        WadObject o;
        o.name = name;
        o.parent = parent;
        o.events = std::move(events);
        return o;
    }
};

enum : int32_t { P, C, G, B, BC, BD, BE, A1, A2, A1KID, GAP, SLOTS };

TEST_F(ObjectLoadTest, EventMapsHoldOwnInheritedAndSpreadCollisionHandlers) {
    WadObject gap;
    gap.empty = true;
    // P -> C -> G; B -> {BC -> BE, BD}; A1 and A2 collide with B, A2 also with BC.
    const WadImage img = Build({
        Obj("obj_p", -1, {{3, 0, 5}, {3, 0, 0}, {0, 0, 1}, {2, 0, -1}}),  // Step given twice: the last is kept
        Obj("obj_c", P, {{3, 0, 2}}),
        Obj("obj_g", C, {{8, 0, 3}}),
        Obj("obj_b", -1),
        Obj("obj_bc", B),
        Obj("obj_bd", B),
        Obj("obj_be", BC),
        Obj("obj_a1", -1, {{4, B, 4}}),
        Obj("obj_a2", -1, {{4, B, 4}, {4, BC, 5}}),
        Obj("obj_a1kid", A1),
        gap,
    });
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();

    struct Row {
        int32_t object, type, subtype;
        int32_t code;   // -1: a handler without code; -2: no handler
        int32_t owner;  // the object that defined the handler
    };
    const Row rows[] = {
        {P, 3, 0, 0, P},       {C, 3, 0, 2, C},      {G, 3, 0, 2, C},  // the nearest ancestor wins
        {G, 0, 0, 1, P},       {G, 2, 0, -1, P},     {G, 8, 0, 3, G},   {C, 8, 0, -2, -1},
        {P, 3, 1, -2, -1},
        {A1, 4, B, 4, A1},     {A1, 4, BC, 4, A1},   {A1, 4, BD, 4, A1}, {A1, 4, BE, 4, A1},
        {A2, 4, B, 4, A2},     {A2, 4, BC, 5, A2},   {A2, 4, BD, 4, A2}, {A2, 4, BE, 5, A2},  // stops at its own
        {A1KID, 4, BE, 4, A1}, {A1KID, 4, BD, 4, A1}, {B, 4, A1, -2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "object " << r.object << " event (" << r.type << ", " << r.subtype << ")");
        const CObject* o = Object_FindByIndex(r.object);
        ASSERT_NE(o, nullptr);
        const CEvent* e = o->FindEvent(r.type, r.subtype);
        EXPECT_EQ(o->HasEvent(r.type, r.subtype), r.code != -2);
        if (r.code == -2) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->objectIndex, r.owner);
        EXPECT_EQ(e->Code() ? e->Code()->index : -1, r.code);
        // Inherited entries point at the defining object's record itself.
        EXPECT_EQ(e, Object_FindByIndex(r.owner)->FindEvent(r.type, r.subtype));
    }

    // Links, children, names, counts and the internal object after the last slot.
    EXPECT_EQ(Object_FindByIndex(G)->parent, Object_FindByIndex(C));
    EXPECT_EQ(Object_FindByIndex(B)->children.count, 2);
    EXPECT_EQ(Object_FindByIndex(GAP), nullptr);
    EXPECT_STREQ(Object_GetName(GAP), "<undefined>");
    EXPECT_STREQ(Object_GetName(BE), "obj_be");
    EXPECT_EQ(g_ObjectCount, SLOTS + 1);
    EXPECT_EQ(g_LastInternalObjectIndex, SLOTS);
    EXPECT_STREQ(Object_GetName(SLOTS), "__ZZInternalObject__11");
    for (int32_t i = 0; i < SLOTS; ++i)
        if (const CObject* o = Object_FindByIndex(i)) {
            EXPECT_TRUE(o->flags & COBJECT_FLAG_COLLISION_RESOLVED) << i;
        }

    // Ancestors by index; an object is never its own.
    const CObject* g = Object_FindByIndex(G);
    EXPECT_TRUE(g->HasAncestor(C));
    EXPECT_TRUE(g->HasAncestor(P));
    EXPECT_FALSE(g->HasAncestor(G));
    EXPECT_FALSE(g->HasAncestor(B));
    EXPECT_FALSE(Object_FindByIndex(P)->HasAncestor(P));
    EXPECT_FALSE(Object_FindByIndex(P)->HasAncestor(-1));
}

TEST_F(ObjectLoadTest, TheInternalObjectFollowsTheLastSlot) {
    for (const uint32_t slots : {0u, 1u, 312u}) {
        SCOPED_TRACE(slots);
        std::vector<WadObject> objects(slots);
        for (WadObject& o : objects) o.empty = true;
        if (slots) objects[0] = Obj("obj_only", -1);
        const WadImage img = Build(objects);
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        EXPECT_EQ(g_LastInternalObjectIndex, int32_t(slots));
        EXPECT_EQ(g_ObjectCount, int32_t(slots) + 1);
        EXPECT_EQ(Object_GetName(int32_t(slots)), "__ZZInternalObject__" + std::to_string(slots));
        const CObject* internal = Object_FindByIndex(int32_t(slots));
        ASSERT_NE(internal, nullptr);
        EXPECT_EQ(internal->parent, nullptr);
        EXPECT_EQ(internal->events.count, 0);
        Reset();
    }
}

TEST_F(ObjectLoadTest, LoadingAgainStartsFromNothing) {
    WadObject managed = Obj("obj_a", -1, {{3, 0, -1}});
    managed.managed = true;
    const WadImage first = Build({managed, Obj("obj_b", 0)});
    const WadImage second = Build({Obj("obj_c", -1), Obj("obj_d", 0, {{3, 0, -1}})});
    for (const WadImage* img : {&first, &first, &second}) {
        ASSERT_TRUE(Wad_SetImage(img->bytes.data(), uint32_t(img->bytes.size())));
        g_Wad.bytecodeVersion = 17;
        const WadChunkInfo* c = img->Find("OBJT");
        ASSERT_TRUE(Object_Load(g_Wad.image + c->payload, c->length)) << Wad_LastError();
        EXPECT_EQ(g_ObjectTable->count, 3);
        EXPECT_EQ(Object_FindByIndex(0)->children.count, 1);
        EXPECT_EQ(g_ManagedObjectsExist, img == &first);
    }
    EXPECT_STREQ(Object_GetName(0), "obj_c");
    EXPECT_EQ(Object_FindByIndex(0)->FindEvent(3, 0), nullptr);
    ASSERT_NE(Object_FindByIndex(1)->FindEvent(3, 0), nullptr);
    EXPECT_EQ(Object_FindByIndex(1)->FindEvent(3, 0)->objectIndex, 1);
}

TEST_F(ObjectLoadTest, RecordFieldsAndThePhysicsBlockByFormat) {
    WadObject o = Obj("obj_body", -1, {{3, 0, 2}});
    o.sprite = int32_t(0x80000005u);  // bit 31 alone is dropped
    o.visible = false;
    o.solid = true;
    o.persistent = true;
    o.managed = true;
    o.depth = -40;
    o.mask = 7;
    o.physics = true;
    o.sensor = true;
    o.shape = 2;
    o.density = 0.75f;
    o.restitution = 0.25f;
    o.group = -3;
    o.linearDamping = 0.5f;
    o.angularDamping = 0.125f;
    o.friction = 0.9f;
    o.awake = false;
    o.kinematic = true;
    o.points = {{1, 2}, {3, -4}};
    WadObject none = Obj("obj_none", -1, {{3, 0, 3}});  // all ones: -1 stays -1
    WadObject high = Obj("obj_high", -1);
    high.sprite = int32_t(0x90000005u);  // bit 28 set: the word is kept
    none.visible = true;

    struct Case {
        uint8_t version;
        bool physics, extra;
    };
    for (const Case c : {Case{5, false, false}, Case{8, true, false}, Case{9, true, true}, Case{17, true, true}}) {
        SCOPED_TRACE(int(c.version));
        Reset();
        CCode_FreeTable();
        const WadImage img = Build({o, none, high}, c.version);
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        const CObject* body = Object_FindByIndex(0);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->spriteIndex, 5);
        EXPECT_EQ(Object_FindByIndex(1)->spriteIndex, -1);
        EXPECT_EQ(Object_FindByIndex(2)->spriteIndex, int32_t(0x90000005u));
        EXPECT_EQ(body->flags, uint32_t(COBJECT_FLAG_SOLID | COBJECT_FLAG_PERSISTENT | COBJECT_FLAG_MANAGED |
                                       COBJECT_FLAG_SPATIAL | COBJECT_FLAG_COLLISION_RESOLVED));
        EXPECT_EQ(Object_FindByIndex(1)->flags & (COBJECT_FLAG_VISIBLE | COBJECT_FLAG_MANAGED), COBJECT_FLAG_VISIBLE);
        EXPECT_TRUE(g_ManagedObjectsExist);
        EXPECT_EQ(body->depth, -40);
        EXPECT_EQ(body->maskIndex, 7);
        EXPECT_EQ(body->parentIndex, -1);
        EXPECT_EQ(body->usesPhysics, c.physics);
        EXPECT_EQ(body->pointCount, c.physics ? 2 : 0);
        if (c.physics) {
            EXPECT_TRUE(body->isSensor);
            EXPECT_EQ(body->collisionShape, 2);
            EXPECT_EQ(body->density, 0.75f);
            EXPECT_EQ(body->restitution, 0.25f);
            EXPECT_EQ(body->collisionGroup, -3);
            EXPECT_EQ(body->linearDamping, 0.5f);
            EXPECT_EQ(body->angularDamping, 0.125f);
            ASSERT_NE(body->shapePoints, nullptr);
            EXPECT_EQ(std::vector<float>(body->shapePoints, body->shapePoints + 4), (std::vector<float>{1, 2, 3, -4}));
        }
        EXPECT_EQ(body->friction, c.extra ? 0.9f : 0.2f);
        EXPECT_EQ(body->awake, !c.extra);
        EXPECT_EQ(body->kinematic, c.extra);
        // The event table is found after whichever block the format has.
        for (int32_t i : {0, 1}) {
            const CEvent* step = Object_FindByIndex(i)->FindEvent(3, 0);
            ASSERT_NE(step, nullptr);
            ASSERT_NE(step->Code(), nullptr);
            EXPECT_EQ(step->Code()->index, 2 + i);
        }
    }
}

TEST_F(ObjectLoadTest, MalformedChunksAndParentLoopsFailCleanly) {
    // Field positions of object 0's record, for the format-17 layout (84-byte
    // record, no points): its event table follows at +84.
    using Spoil = std::function<void(std::vector<uint8_t>& b, uint32_t payload, uint32_t record)>;
    auto stepList = [](const std::vector<uint8_t>& b, uint32_t record) { return Get32(b, record + 88 + 4 * 3); };
    struct Case {
        const char* what;
        std::vector<int32_t> parents;  // of objects 0, 1, 2
        Spoil spoil;
        const char* error;
    };
    const Case cases[] = {
        {"slot count past the chunk", {-1, -1, -1},
         [](std::vector<uint8_t>& b, uint32_t p, uint32_t) { Put32(b, p, 0x40000000u); },
         "1073741824 objects listed, more than the chunk holds"},
        {"record past the end", {-1, -1, -1},
         [](std::vector<uint8_t>& b, uint32_t p, uint32_t) { Put32(b, p + 4, uint32_t(b.size()) - 40); },
         "the record of object 0 at offset"},
        {"name outside", {-1, -1, -1}, [](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, r, 0xFFFFFFF0u); },
         "the name of object 0 lies outside"},
        {"huge event type count", {-1, -1, -1},
         [](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, r + 84, 0x40000000u); },
         "object 0 lists 1073741824 event types"},
        {"handler list outside", {-1, -1, -1},
         [](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, r + 88 + 12, uint32_t(b.size()) - 2); },
         "the handler list of event type 3 of object 0 lies outside"},
        {"huge handler count", {-1, -1, -1},
         [stepList](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, stepList(b, r), 0xFFFFFFFFu); },
         "object 0 lists 4294967295 handlers of event type 3"},
        {"handler record outside", {-1, -1, -1},
         [stepList](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, stepList(b, r) + 4, uint32_t(b.size()) - 4); },
         "handler 0 of event type 3 of object 0 lies outside"},
        {"action record outside", {-1, -1, -1},
         [stepList](std::vector<uint8_t>& b, uint32_t, uint32_t r) {
             Put32(b, Get32(b, stepList(b, r) + 4) + 8, uint32_t(b.size()) - 20);
         },
         "the action record of an event handler"},
        {"code index outside the code", {-1, -1, -1},
         [stepList](std::vector<uint8_t>& b, uint32_t, uint32_t r) {
             Put32(b, Get32(b, Get32(b, stepList(b, r) + 4) + 8) + 32, 6);
         },
         "names code 6, not one of the 6 code entries"},
        {"huge point count", {-1, -1, -1}, [](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, r + 68, 0x7FFFFFFFu); },
         "object 0 lists 2147483647 shape points"},
        {"negative point count", {-1, -1, -1},
         [](std::vector<uint8_t>& b, uint32_t, uint32_t r) { Put32(b, r + 68, 0xFFFFFFFFu); }, "object 0 lists -1 shape points"},
        {"two objects each other's parent", {1, 0, -1}, nullptr, "the parents of object 0 (obj_0) form a loop"},
        {"an object its own parent", {-1, 1, -1}, nullptr, "the parents of object 1 (obj_1) form a loop"},
        {"a loop above a child", {-1, 2, 1}, nullptr, "form a loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        CCode_FreeTable();
        std::vector<WadObject> objects;
        for (int32_t i = 0; i < 3; ++i)
            objects.push_back(Obj(("obj_" + std::to_string(i)).c_str(), c.parents[size_t(i)], {{3, 0, 1}}));
        WadImage img = Build(objects);
        const uint32_t payload = img.Find("OBJT")->payload;
        const uint32_t record = Get32(img.bytes, payload + 4);
        if (c.spoil) c.spoil(img.bytes, payload, record);
        EXPECT_FALSE(LoadQuietly(img.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        // Whatever was loaded can still be walked.
        for (int32_t i = 0; i < 3; ++i)
            if (const CObject* o = Object_FindByIndex(i)) {
                EXPECT_FALSE(o->HasAncestor(7));
            }
    }
}

// Event keys whose hash would clear to 0 (a free entry) are still kept and found.
TEST(ObjectEventMap, KeysWhoseHashClearsToZeroAreKept) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C55ull;
    uint64_t inverse = kGolden;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - kGolden * inverse;
    ASSERT_EQ(kGolden * inverse, 1u);
    CObject o;
    o.index = 3;
    std::vector<int64_t> keys;
    for (const uint64_t high : {0x7FFFFFFFull, 0xFFFFFFFFull})
        for (const uint64_t low : {0ull, 12345ull}) keys.push_back(int64_t(((high << 32) | low) * inverse));
    keys.push_back(Event_Key(3, 0));
    for (int64_t key : keys) {
        auto* handler = new CEvent(3);
        o.AdoptEvent(handler);
        o.events.Insert(key, handler);
    }
    EXPECT_EQ(o.events.count, int32_t(keys.size()));
    for (int64_t key : keys) {
        EXPECT_TRUE(o.HasEvent(Event_KeyType(key), Event_KeySubtype(key))) << key;
        ASSERT_NE(o.FindEvent(Event_KeyType(key), Event_KeySubtype(key)), nullptr) << key;
    }
    o.Free();  // frees the handlers it owns
}

}  // namespace
