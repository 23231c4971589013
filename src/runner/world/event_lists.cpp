#include "runner/world/event_lists.h"

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/hashmap.h"
#include "runner/base/memory.h"
#include "runner/data/game_header.h"
#include "runner/world/event.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

ObjectEventList g_ObjectEventLists[OBJECT_EVENT_LIST_TYPES][OBJECT_EVENT_LIST_SUBTYPES];

namespace {

// The cells the passes walk: subtypes 0..lastSubtype of a type. Alarms are
// listed even without code, since an alarm still counts down and fires.
struct FilledRange {
    int32_t lastSubtype;  // -1: the type has no lists
    bool needsCode;
};
constexpr FilledRange kFilled[OBJECT_EVENT_LIST_TYPES] = {
    {0, true},    // Create
    {0, true},    // Destroy
    {12, false},  // Alarm
    {16, true},   // Step
    {-1, true},   // collision: the collision pass uses the pairs instead
    {128, true},  // Keyboard
    {128, true},  // Mouse
    {128, true},  // Other
    {77, true},   // Draw
    {128, true},  // KeyPress
    {128, true},  // KeyRelease
    {-1, true},   // never used
    {-1, true},   // CleanUp: performed on each instance as it goes
    {128, true},  // Gesture
    {0, true},    // PreCreate
};

// Key: larger object index high, smaller low. Null until a game needs it.
HashMap<int64_t, bool>* g_ObjectPairs = nullptr;

constexpr int32_t kListGrowth = 5;

void Append(ObjectEventList& list, int32_t objectIndex) {
    if (list.count == list.capacity) {
        list.capacity += kListGrowth;
        list.objects = static_cast<int32_t*>(
            KV_REALLOC(list.objects, sizeof(int32_t) * static_cast<uint64_t>(list.capacity), false));
    }
    list.objects[list.count++] = objectIndex;
}

int64_t PairKey(int32_t a, int32_t b) {
    const int32_t hi = a > b ? a : b, lo = a > b ? b : a;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo));
}

bool PairSetNeeded() {
    if (g_ManagedObjectsExist) return true;
    // The header's feature word reads all ones when the header does not carry it.
    if ((static_cast<uint64_t>(g_GameHeader.value112) >> 57) & 1) return true;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* o = Object_FindByIndex(i);
        if (o && o->usesPhysics) return true;
    }
    return false;
}

}  // namespace

const ObjectEventList* Object_EventList(int32_t type, int32_t subtype) {
    if (type < 0 || type >= OBJECT_EVENT_LIST_TYPES || subtype < 0 || subtype >= OBJECT_EVENT_LIST_SUBTYPES)
        return nullptr;
    return &g_ObjectEventLists[type][subtype];
}

void Object_BuildEventLists() {
    for (auto& row : g_ObjectEventLists)
        for (ObjectEventList& list : row) list.count = 0;
    // Object by object in ascending order, so every list comes out ascending
    // and each object's map is walked once rather than once per cell.
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = Object_FindByIndex(i);
        if (!o) continue;
        o->events.ForEach([i](HashMap<int64_t, CEvent*>::Entry& e) {
            const int32_t type = Event_KeyType(e.key), subtype = Event_KeySubtype(e.key);
            if (type < 0 || type >= OBJECT_EVENT_LIST_TYPES) return;
            const FilledRange& range = kFilled[type];
            if (subtype < 0 || subtype > range.lastSubtype) return;
            if (range.needsCode && !(e.value && e.value->Code())) return;
            Append(g_ObjectEventLists[type][subtype], i);
        });
    }
    CreateColPairs();
}

void CreateColPairs() {
    const int64_t start = Timing_GetMicros();
    const bool withPairs = PairSetNeeded();
    if (g_ObjectPairs) g_ObjectPairs->Clear();
    if (withPairs && !g_ObjectPairs) g_ObjectPairs = new HashMap<int64_t, bool>(64);
    int32_t physObjectCount = 0;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = Object_FindByIndex(i);
        if (!o) continue;
        bool counted = false;
        o->events.ForEach([&](HashMap<int64_t, CEvent*>::Entry& e) {
            if (Event_KeyType(e.key) != EVENT_COLLISION) return;
            const int32_t other = Event_KeySubtype(e.key);
            o->flags |= COBJECT_FLAG_COLLISION_EVENT;
            if (withPairs && !counted) {
                counted = true;
                ++physObjectCount;
            }
            CObject* target = Object_FindByIndex(other);
            if (!target) return;
            target->flags |= COBJECT_FLAG_COLLISION_EVENT;
            if (withPairs) g_ObjectPairs->Insert(PairKey(i, other), true);
        });
    }
    const int64_t micros = Timing_GetMicros() - start;
    GameConsole.Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d "
        "final size %d\n",
        static_cast<double>(micros / 1000) / 1000.0, static_cast<long long>(micros), g_ObjectCount, 0, physObjectCount,
        0, Object_CollisionPairCount());
}

void Object_FreeEventLists() {
    // The counts go too: a pass that ran after this would otherwise walk freed arrays.
    for (auto& row : g_ObjectEventLists)
        for (ObjectEventList& list : row) {
            if (list.objects) KV_FREE(list.objects);
            list.objects = nullptr;
            list.capacity = 0;
            list.count = 0;
        }
    delete g_ObjectPairs;
    g_ObjectPairs = nullptr;
}

bool Object_HasCollisionPair(int32_t a, int32_t b) {
    return g_ObjectPairs && g_ObjectPairs->Find(PairKey(a, b)) != nullptr;
}

int32_t Object_CollisionPairCount() { return g_ObjectPairs ? g_ObjectPairs->count : 0; }

std::vector<std::pair<int32_t, int32_t>> Object_CollisionPairList() {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (!g_ObjectPairs) return pairs;
    pairs.reserve(size_t(g_ObjectPairs->count));
    g_ObjectPairs->ForEach([&](HashMap<int64_t, bool>::Entry& e) {
        const uint64_t key = static_cast<uint64_t>(e.key);
        pairs.emplace_back(int32_t(uint32_t(key >> 32)), int32_t(uint32_t(key)));
    });
    return pairs;
}
