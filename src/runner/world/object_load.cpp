// The OBJT chunk: object records read into the object table, parents linked,
// inheritance resolved, and the internal object added after the last.
//
// Payload: u32 N, then N u32 file offsets of object records (0: no object at
// that index). A record (file offsets of the image; texts are file offsets,
// 0 meaning none):
//   0 name, 4 sprite (bit 31 is dropped when bits 28-30 are clear), 8 visible,
//   12 managed, 16 solid, 20 depth, 24 persistent, 28 parent index (-1 none),
//   32 mask index;
//   from header format 6 on, the physics block: 36 uses physics, 40 sensor,
//   44 shape, 48 f32 density, 52 f32 restitution, 56 group, 60 f32 linear
//   damping, 64 f32 angular damping, 68 point count P; from format 9 on also
//   72 f32 friction, 76 awake, 80 kinematic; then P {f32 x, f32 y} points.
// Then the event table: u32 T, T u32 offsets of handler lists (one per event
// type, in type order); a handler list is u32 count and that many offsets of
// handler records {i32 subtype, u32 action count, u32 offset of the first
// action}; the first action's i32 at byte 32 is the handler's code index.
//
// Nothing here is trusted: every record, list and text must lie inside the
// image and every count must fit it, and parents may not form a loop (every
// walk up the parents would never end); anything else fails the load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/world/event.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

namespace {

constexpr int32_t kMaxParentIndex = 99999;

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }

int32_t I32At(uint64_t offset) { return static_cast<int32_t>(Wad_Get32(g_Wad.image + offset)); }
uint32_t U32At(uint64_t offset) { return Wad_Get32(g_Wad.image + offset); }
float F32At(uint64_t offset) {
    float f;
    std::memcpy(&f, g_Wad.image + offset, 4);
    return f;
}

void SetFlag(CObject* o, uint32_t bit, bool on) {
    if (on)
        o->flags |= bit;
    else
        o->flags &= ~bit;
}

// Calls fn(CObject*) for every object of the table, in bucket order.
template <typename Fn>
void ForEachObject(Fn&& fn) {
    if (!g_ObjectTable) return;
    for (int32_t i = 0; i <= g_ObjectTable->mask; ++i)
        for (ObjectTableNode* node = g_ObjectTable->buckets[i].head; node; node = node->next)
            if (node->value) fn(node->value);
}

// The handlers of the event table at `at`, each keyed (type, subtype); a key
// read again replaces (and frees) the handler read before.
bool ReadEvents(CObject* o, uint64_t at) {
    const int32_t n = o->index;
    if (!ImageHas(at, 4)) return Wad_Fail("OBJT chunk: the event table of object %d lies outside the data file", n);
    const uint32_t types = U32At(at);
    if (!ImageHas(at + 4, 4ull * types))
        return Wad_Fail("OBJT chunk: object %d lists %u event types, more than the data file holds", n, types);
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t list = U32At(at + 4 + 4ull * t);
        if (list == 0) continue;
        if (!ImageHas(list, 4))
            return Wad_Fail("OBJT chunk: the handler list of event type %u of object %d lies outside the data file", t,
                            n);
        const uint32_t count = U32At(list);
        if (!ImageHas(uint64_t(list) + 4, 4ull * count))
            return Wad_Fail("OBJT chunk: object %d lists %u handlers of event type %u, more than the data file holds",
                            n, count, t);
        for (uint32_t h = 0; h < count; ++h) {
            const uint32_t record = U32At(uint64_t(list) + 4 + 4ull * h);
            if (record == 0) continue;
            if (!ImageHas(record, 12))
                return Wad_Fail("OBJT chunk: handler %u of event type %u of object %d lies outside the data file", h,
                                t, n);
            const int32_t subtype = I32At(record);
            auto handler = std::make_unique<CEvent>(n);
            if (!handler->LoadFromData(record + 4)) return false;
            const int64_t key = Event_Key(static_cast<int32_t>(t), subtype);
            if (CEvent** old = o->events.Find(key)) {
                // The earlier handler of the key gives its place to this one.
                for (int32_t k = 0; k < o->ownedEventCount; ++k)
                    if (o->ownedEvents[k] == *old) o->ownedEvents[k] = handler.get();
                delete *old;
                *old = handler.release();
                continue;
            }
            o->AdoptEvent(handler.get());
            o->events.Insert(key, handler.release());
        }
    }
    return true;
}

bool ReadObject(CObject* o, uint32_t at) {
    const int32_t n = o->index;
    const uint8_t version = g_Wad.bytecodeVersion;
    const bool physics = version >= 6, physicsExtra = version >= 9;
    const uint64_t size = physicsExtra ? 84 : physics ? 72 : 36;
    if (!ImageHas(at, size))
        return Wad_Fail("OBJT chunk: the record of object %d at offset %d lies outside the data file", n, int32_t(at));
    const char* text = nullptr;
    if (!Wad_String(U32At(at), &text)) return Wad_Fail("OBJT chunk: the name of object %d lies outside the data file", n);
    o->SetName(text);

    uint32_t sprite = U32At(at + 4);
    if ((sprite & 0x70000000u) == 0) sprite &= 0x7FFFFFFFu;
    o->spriteIndex = static_cast<int32_t>(sprite);
    SetFlag(o, COBJECT_FLAG_VISIBLE, U32At(at + 8) != 0);
    const bool managed = U32At(at + 12) != 0;
    SetFlag(o, COBJECT_FLAG_MANAGED, managed);
    if (managed) g_ManagedObjectsExist = true;
    SetFlag(o, COBJECT_FLAG_SOLID, U32At(at + 16) != 0);
    o->depth = I32At(at + 20);
    SetFlag(o, COBJECT_FLAG_PERSISTENT, U32At(at + 24) != 0);
    o->parentIndex = I32At(at + 28);
    o->maskIndex = I32At(at + 32);

    uint64_t next = uint64_t(at) + 36;
    if (physics) {
        o->usesPhysics = U32At(at + 36) != 0;
        o->isSensor = U32At(at + 40) != 0;
        o->collisionShape = I32At(at + 44);
        o->density = F32At(at + 48);
        o->restitution = F32At(at + 52);
        o->collisionGroup = I32At(at + 56);
        o->linearDamping = F32At(at + 60);
        o->angularDamping = F32At(at + 64);
        const int32_t points = I32At(at + 68);
        if (physicsExtra) {
            o->friction = F32At(at + 72);
            o->awake = U32At(at + 76) != 0;
            o->kinematic = U32At(at + 80) != 0;
        }
        next = uint64_t(at) + size;
        if (points < 0 || !ImageHas(next, 8ull * uint32_t(points)))
            return Wad_Fail("OBJT chunk: object %d lists %d shape points, more than the data file holds", n, points);
        if (points > 0) {
            o->shapePoints = static_cast<float*>(std::malloc(8ull * uint32_t(points)));
            if (!o->shapePoints) return Wad_Fail("OBJT chunk: no memory for the %d shape points of object %d", points, n);
            std::memcpy(o->shapePoints, g_Wad.image + next, 8ull * uint32_t(points));
            o->pointCount = points;
        }
        next += 8ull * uint32_t(points);
    }
    return ReadEvents(o, next);
}

CObject* MakeInternalObject(int32_t index) {
    auto* o = new CObject();
    o->index = index;
    char text[48];
    const int length = std::snprintf(text, sizeof text, "__ZZInternalObject__%d", index);
    auto* name = static_cast<char*>(KV_ALLOC(uint64_t(length) + 1, false));
    std::memcpy(name, text, size_t(length) + 1);
    o->TakeName(name);
    return o;
}

// Collision handlers whose target has descendants answer for those too, down
// to a descendant the object has its own handler for (that subtree is left to
// it). Then the parent's collision entries it lacks (the parent was done first).
void SpreadCollisionHandlers(CObject* o, std::vector<std::pair<int32_t, CEvent*>>* collected,
                             std::vector<CObject*>* stack) {
    collected->clear();
    o->events.ForEach([&](HashMap<int64_t, CEvent*>::Entry& e) {
        if (Event_KeyType(e.key) != EVENT_COLLISION) return;
        const CObject* target = Object_FindByIndex(Event_KeySubtype(e.key));
        if (target && target->children.count > 0) collected->emplace_back(Event_KeySubtype(e.key), e.value);
    });
    for (const auto& entry : *collected) {
        CEvent* const handler = entry.second;
        stack->clear();
        stack->push_back(Object_FindByIndex(entry.first));
        while (!stack->empty()) {
            CObject* t = stack->back();
            stack->pop_back();
            t->children.ForEach([&](HashMap<int32_t, CObject*>::Entry& c) {
                const int64_t key = Event_Key(EVENT_COLLISION, c.key);
                if (o->events.FindEntry(key)) return;
                o->events.Insert(key, handler);
                stack->push_back(c.value);
            });
        }
    }
    if (CObject* p = o->parent) {
        p->events.ForEach([&](HashMap<int64_t, CEvent*>::Entry& e) {
            if (Event_KeyType(e.key) != EVENT_COLLISION || !Object_Exists(Event_KeySubtype(e.key))) return;
            if (!o->events.FindEntry(e.key)) o->events.Insert(e.key, e.value);
        });
    }
    o->flags |= COBJECT_FLAG_COLLISION_RESOLVED;
}

}  // namespace

void Object_Init() {
    ObjectTable_Create();
    g_ManagedObjectsExist = false;
}

bool Object_Prepare() { return true; }

int32_t Object_LinkParents() {
    ForEachObject([](CObject* o) {
        o->parent = nullptr;
        if (o->children.entries)
            o->children.Clear();
        else
            o->children.Rebuild(4);
    });
    ForEachObject([](CObject* o) {
        if (o->parentIndex < 0 || o->parentIndex > kMaxParentIndex) return;
        CObject* p = Object_FindByIndex(o->parentIndex);
        if (!p) return;
        o->parent = p;
        IntMap_Insert(&p->children, o->index, o);
    });
    // A walk longer than the table has objects has gone round a loop; the
    // object it started from is on it when the walk comes back to it.
    const int32_t bound = g_ObjectTable ? g_ObjectTable->count : 0;
    int32_t looped = -1;
    ForEachObject([&](CObject* o) {
        if (looped >= 0) return;
        int32_t steps = bound;
        for (const CObject* a = o->parent; a && steps-- > 0; a = a->parent)
            if (a == o) {
                looped = o->index;
                return;
            }
    });
    if (looped >= 0) {
        ForEachObject([](CObject* o) {
            o->parent = nullptr;
            o->children.Clear();
        });
    }
    return looped;
}

void Object_ResolveInheritance() {
    const int64_t start = Timing_GetMicros();
    const int32_t bound = g_ObjectTable ? g_ObjectTable->count : 0;
    // The nearest ancestor is walked first, so its handler is the one a key gets.
    ForEachObject([bound](CObject* o) {
        int32_t steps = bound;
        for (CObject* a = o->parent; a && a != o && steps-- > 0; a = a->parent) {
            a->events.ForEach([o](HashMap<int64_t, CEvent*>::Entry& e) {
                if (!o->events.FindEntry(e.key)) o->events.Insert(e.key, e.value);
            });
        }
    });
    // Parents before children: a child takes what spreading gave its parent.
    std::vector<std::pair<int32_t, CEvent*>> collected;
    collected.reserve(256);
    std::vector<CObject*> stack, chain;
    ForEachObject([&](CObject* o) {
        chain.clear();
        int32_t steps = bound;
        for (CObject* a = o; a && !(a->flags & COBJECT_FLAG_COLLISION_RESOLVED) && steps-- > 0; a = a->parent)
            chain.push_back(a);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) SpreadCollisionHandlers(*it, &collected, &stack);
    });
    StartupConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_GetMicros() - start));
}

bool Object_Load(const uint8_t* payload, uint32_t length) {
    Object_Init();
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("OBJT chunk: too short for its count");
    const uint32_t n = p.U32(0);
    if (!p.Has(4, 4ull * n)) return Wad_Fail("OBJT chunk: %u objects listed, more than the chunk holds", n);
    // n < 2^30 from here: the chunk holds its offsets.
    g_ObjectCount = static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at == 0) continue;
        auto o = std::make_unique<CObject>();
        o->index = static_cast<int32_t>(i);
        if (!ReadObject(o.get(), at)) return false;
        ObjectTable_Insert(static_cast<int32_t>(i), o.release());
    }
    const int32_t looped = Object_LinkParents();
    if (looped >= 0) {
        const CObject* o = Object_FindByIndex(looped);
        return Wad_Fail("OBJT chunk: the parents of object %d (%s) form a loop", looped,
                        o && o->name ? o->name : "no name");
    }
    Object_ResolveInheritance();
    ObjectTable_Insert(static_cast<int32_t>(n), MakeInternalObject(static_cast<int32_t>(n)));
    g_LastInternalObjectIndex = static_cast<int32_t>(n);
    g_ObjectCount = static_cast<int32_t>(n) + 1;
    return true;
}
