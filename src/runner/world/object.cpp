#include "runner/world/object.h"

#include <cstdlib>
#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

bool g_ManagedObjectsExist = false;

namespace {

// Parent links are refused when they form a loop, but objects can be linked
// by hand too: a chain longer than the table still ends every walk.
int32_t MaxAncestorDepth() { return (g_ObjectTable ? g_ObjectTable->count : 0) + 1; }

template <typename K, typename V>
void ReleaseMapStorage(HashMap<K, V>* map) {
    if (!map->entries) return;
    HashMapHeapStorage::Free(map->entries, 0);
    map->entries = nullptr;
    map->capacity = map->count = map->mask = 0;
    map->growThreshold = map->probeThreshold = map->maxProbe = 0;
}

// Empties a map, making its slots again when Free released them.
template <typename K, typename V>
void ResetMap(HashMap<K, V>* map, int32_t capacity) {
    if (map->entries) {
        map->Clear();
    } else {
        map->count = 0;
        map->Rebuild(capacity);
    }
}

// Unlinks whichever of the block's nodes a list still holds, then frees it.
void DropMembership(CObjectMembership* m) {
    CObjectInstanceNode* nodes = m->Nodes();
    for (int32_t i = 0; i < m->count; ++i)
        if (nodes[i].list) nodes[i].list->Unlink(&nodes[i]);
    KV_FREE(m);
}

}  // namespace

// ---- instance lists ----

namespace {
uint64_t g_listStamps = 0;  // the last stamp given to a list
}  // namespace

void CObjectInstanceList::Append(CObjectInstanceNode* node) {
    stamp = ++g_listStamps;
    node->next = nullptr;
    node->prev = tail;
    node->list = this;
    (tail ? tail->next : head) = node;
    tail = node;
    ++count;
}

void CObjectInstanceList::Unlink(CObjectInstanceNode* node) {
    stamp = ++g_listStamps;
    (node->prev ? node->prev->next : head) = node->next;
    (node->next ? node->next->prev : tail) = node->prev;
    node->next = node->prev = nullptr;
    node->list = nullptr;
    --count;
}

bool CObjectInstanceList::Contains(const CInstance* instance) const {
    for (const CObjectInstanceNode* node = head; node; node = node->next)
        if (node->instance == instance) return true;
    return false;
}

void CObjectInstanceList::Clear() {
    stamp = ++g_listStamps;
    for (CObjectInstanceNode* node = head; node;) {
        CObjectInstanceNode* next = node->next;
        node->next = node->prev = nullptr;
        node->list = nullptr;
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

bool CObjectInstanceListCopy::Take(const CObjectInstanceList& l) {
    KV_ASSERT(!busy);
    if (Holds(l)) return true;
    if (!nodes || capacity < l.count) {
        if (nodes) KV_FREE(nodes);
        const int32_t grown = l.count > 2 * capacity ? l.count : 2 * capacity;
        capacity = grown > 0 ? grown : 1;
        // One block: the nodes and their end mark, then the instances.
        void* block = KV_ALLOC(sizeof(void*) * (2 * size_t(capacity) + 1), false);
        nodes = static_cast<const CObjectInstanceNode**>(block);
        instances =
            block ? reinterpret_cast<CInstance**>(static_cast<char*>(block) + sizeof(void*) * (size_t(capacity) + 1))
                  : nullptr;
    }
    int32_t n = 0;
    if (nodes) {
        for (const CObjectInstanceNode* node = l.head; node && n < l.count; node = node->next) {
            nodes[n] = node;
            instances[n++] = node->instance;
        }
        nodes[n] = nullptr;
    }
    count = n;
    list = nodes ? &l : nullptr;
    stamp = l.stamp;
    return nodes != nullptr;
}

void CObjectInstanceListCopy::Release() {
    if (nodes) KV_FREE(nodes);
    *this = CObjectInstanceListCopy{};
}

namespace {
// Copies of objects' own lists, by object index (two objects whose indices
// share a slot take turns).
constexpr uint32_t kOwnListCopies = 64;
CObjectInstanceListCopy g_ownListCopies[kOwnListCopies];
}  // namespace

CObjectInstanceListCopy* Object_OwnListCopy(const CObject* object) {
    KV_ASSERT(Thread_IsMain());
    CObjectInstanceListCopy& copy = g_ownListCopies[static_cast<uint32_t>(object->index) & (kOwnListCopies - 1)];
    if (copy.busy || !copy.Take(object->ownInstances)) return nullptr;
    return &copy;
}

void Object_FreeOwnListCopies() {
    for (CObjectInstanceListCopy& c : g_ownListCopies) c.Release();
}

// ---- the record ----

void CObject::SetName(const char* text) {
    if (name) KV_FREE(name);
    name = nullptr;
    if (text && *text) {
        const size_t n = std::strlen(text) + 1;
        name = static_cast<char*>(KV_ALLOC(n, false));
        std::memcpy(name, text, n);
    }
    ObjectTable_NameChanged(this);
}

void CObject::TakeName(char* text) {
    if (name) KV_FREE(name);
    name = text;
    ObjectTable_NameChanged(this);
}

void CObject::Clear() {
    if (name) KV_FREE(name);
    name = nullptr;
    // Instances outlive their definitions at shutdown: they must not point here.
    for (CObjectInstanceList* list : {&ownInstances, &inheritedInstances}) {
        for (CObjectInstanceNode* node = list->head; node; node = node->next) {
            if (node->instance->object == this) node->instance->object = nullptr;
            if (node->instance->previous_object == this) node->instance->previous_object = nullptr;
        }
        list->Clear();
    }
    ResetMap(&children, 4);
    ResetMap(&events, 8);
    std::free(shapePoints);
    shapePoints = nullptr;
    pointCount = 0;
    parent = nullptr;
    usesPhysics = isSensor = kinematic = false;
    awake = true;
    collisionShape = collisionGroup = 0;
    density = restitution = linearDamping = angularDamping = 0.0f;
    friction = 0.2f;
    flags = COBJECT_FLAG_VISIBLE | COBJECT_FLAG_SPATIAL;
    spriteIndex = -1;
    depth = 0;
    parentIndex = -1;
    maskIndex = -1;
}

void CObject::AdoptEvent(CEvent* handler) {
    if (ownedEventCount == ownedEventCapacity) {
        const int32_t capacity = ownedEventCapacity ? 2 * ownedEventCapacity : 8;
        auto* grown = static_cast<CEvent**>(KV_REALLOC(ownedEvents, sizeof(CEvent*) * uint64_t(capacity), false));
        if (!grown) return;
        ownedEvents = grown;
        ownedEventCapacity = capacity;
    }
    ownedEvents[ownedEventCount++] = handler;
}

void CObject::Free() {
    for (int32_t i = 0; i < ownedEventCount; ++i) delete ownedEvents[i];
    if (ownedEvents) KV_FREE(ownedEvents);
    ownedEvents = nullptr;
    ownedEventCount = ownedEventCapacity = 0;
    Clear();
    ReleaseMapStorage(&children);
    ReleaseMapStorage(&events);
}

// ---- instance lists of the object and its ancestors ----

void CObject::AddInstance(CInstance* instance) {
    int32_t n = 1;
    const int32_t bound = MaxAncestorDepth();
    for (CObject* o = this; o && n <= bound; o = o->parent) ++n;
    auto* m = static_cast<CObjectMembership*>(
        KV_ALLOC(sizeof(CObjectMembership) + sizeof(CObjectInstanceNode) * uint64_t(n), false));
    if (!m) return;
    m->object = this;
    m->count = n;
    CObjectInstanceNode* nodes = m->Nodes();
    for (int32_t i = 0; i < n; ++i) nodes[i].instance = instance;
    ownInstances.Append(&nodes[0]);
    CObject* o = this;
    for (int32_t i = 1; i < n; ++i, o = o->parent) o->inheritedInstances.Append(&nodes[i]);
    // Kept in order of addition, oldest first, so removal takes the oldest.
    m->next = nullptr;
    CObjectMembership** tail = &instance->objectNodes;
    while (*tail) tail = &(*tail)->next;
    *tail = m;
}

void CObject::RemoveInstance(CInstance* instance) {
    for (CObjectMembership** link = &instance->objectNodes; *link; link = &(*link)->next) {
        CObjectMembership* m = *link;
        if (m->object != this) continue;
        *link = m->next;
        DropMembership(m);
        return;
    }
}

void Object_ReleaseMemberships(CInstance* instance) {
    while (CObjectMembership* m = instance->objectNodes) {
        instance->objectNodes = m->next;
        DropMembership(m);
    }
}

// ---- ancestry and handlers ----

bool CObject::IsOrDescendsFrom(int32_t n) const {
    int32_t depth = MaxAncestorDepth();
    for (const CObject* o = this; o && depth-- > 0; o = o->parent)
        if (o->index == n) return true;
    return false;
}

bool CObject::HasAncestor(int32_t n) const {
    int32_t steps = MaxAncestorDepth();
    for (int32_t p = parentIndex; p >= 0 && steps-- > 0;) {
        const CObject* o = Object_FindByIndex(p);
        if (!o) return false;
        if (p == n) return true;
        p = o->parentIndex;
    }
    return false;
}

bool CObject::HasEvent(int32_t type, int32_t subtype) const {
    return events.entries && events.FindEntry(Event_Key(type, subtype)) != nullptr;
}

CEvent* CObject::FindEventSlot(int64_t key) const {
    const auto* e = events.FindEntry(key);
    if (!e) return nullptr;
    lastEventSlot = static_cast<uint32_t>(e - events.entries);
    return e->value;
}

CObject* Object_FindByIndex(int32_t index) {
    if (!g_ObjectTable) return nullptr;
    const ObjectTableBucket& b = g_ObjectTable->buckets[uint32_t(index) & uint32_t(g_ObjectTable->mask)];
    for (const ObjectTableNode* node = b.head; node; node = node->next)
        if (node->key == index) return node->value;
    return nullptr;
}
