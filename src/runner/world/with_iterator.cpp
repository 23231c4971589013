#include "runner/world/with_iterator.h"

#include <utility>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/targets.h"
#include "runner/core/value_convert.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

namespace {

// Blocks of finished statements, kept for the next: a statement over many
// targets then costs no allocation and no clearing. Statements nest, so a
// few are kept; the smallest goes first when a bigger one comes back.
constexpr int32_t kKeptBlocks = 4;
struct KeptBlock {
    ZZObjectBase** list;
    int32_t capacity;
};
KeptBlock g_kept[kKeptBlocks];
int32_t g_keptCount = 0;

// One block: the end mark, then `rest` targets.
ZZObjectBase** NewList(WithIterator* it, int32_t rest) {
    ZZObjectBase** list = WithList_Take(rest + 1, &it->capacity);
    list[0] = nullptr;
    it->list = list;
    it->end = list + rest + 1;
    return list;
}

// A single target: self becomes it (stays, for null), other the outer self.
int32_t One(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other, ZZObjectBase* target) {
    NewList(it, 0);
    if (target) *self = target;
    *other = it->savedSelf;
    return 1;
}

// k collected targets: the first k - 1 into the list, the last made current.
int32_t Hand(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other, CInstanceLinkList& collected) {
    const int32_t k = collected.count;
    if (k <= 0) return 0;
    ZZObjectBase** list = NewList(it, k - 1);
    int32_t n = 1;
    CInstanceLink* node = collected.First();
    for (; n < k; node = collected.Next(node)) list[n++] = node->instance;
    *self = node->instance;
    *other = it->savedSelf;
    collected.Clear();
    return k;
}

// Copies of objects' inherited instance lists (CObjectInstanceListCopy), by
// object index: a statement reads the instances from one array.
constexpr uint32_t kListCopies = 64;
CObjectInstanceListCopy g_listCopies[kListCopies];

const CObjectInstanceListCopy& CopyOfList(const CObject* o) {
    CObjectInstanceListCopy& c = g_listCopies[static_cast<uint32_t>(o->index) & (kListCopies - 1)];
    c.Take(o->inheritedInstances);
    return c;
}

// The with-targets of a copied list into entries 1.. of `list` (room for
// copy.count of them after the end mark); their number.
int32_t FillTargets(const CObjectInstanceListCopy& copy, ZZObjectBase** list) {
    int32_t k = 0;
    for (int32_t i = 0; i < copy.count; ++i) {
        CInstance* instance = copy.instances[i];
        // Stored before the test, kept by counting it: no branch to miss.
        list[k + 1] = instance;
        k += Instance_IsWithTarget(instance);
    }
    return k;
}

void CollectIfTarget(CInstance* instance) {
    if (Instance_IsWithTarget(instance)) instance->AppendToWithList();
}

int32_t CollectObject(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other, int32_t n) {
    CObject* o = Object_FindByIndex(n);
    if (!o) return 0;
    if (Instance_ChangedObjectList.empty() && Instance_PendingCreationList.empty()) {
        // The object's own list alone (each instance once), in one walk: the
        // targets go in the order the collection list would give them, into
        // a block sized for the whole list, the last one made current.
        if (o->inheritedInstances.count <= 0) return 0;
        const CObjectInstanceListCopy& copy = CopyOfList(o);
        ZZObjectBase** list = NewList(it, copy.count);
        const int32_t k = FillTargets(copy, list);
        if (k == 0) {
            WithList_Give(list, it->capacity);
            it->list = it->end = nullptr;
            return 0;
        }
        *self = list[k];
        it->end = list + k;
        *other = it->savedSelf;
        return k;
    }
    Instance_WithList.Clear();
    for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
        CollectIfTarget(node->instance);
    for (CInstance* i : Instance_ChangedObjectList)
        if (Instance_IsOfObject(i, n)) CollectIfTarget(i);
    for (CInstance* i : Instance_PendingCreationList)
        if (Instance_IsOfObject(i, n)) CollectIfTarget(i);
    return Hand(it, self, other, Instance_WithList);
}

int32_t CollectRoom(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other) {
    if (!Room_Current()) return -1;
    int32_t k = 0;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if (Instance_IsWithTarget(i)) ++k;
    if (k == 0) return 0;
    ZZObjectBase** list = NewList(it, k - 1);
    int32_t n = 1;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) {
        if (!Instance_IsWithTarget(i)) continue;
        if (n < k)
            list[n++] = i;
        else
            *self = i;
    }
    *other = it->savedSelf;
    return k;
}

}  // namespace

int32_t WithIterator_Begin(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other, const RValue* target) {
    KV_ASSERT(Thread_IsMain());  // the collection list is shared
    it->savedSelf = *self;
    it->savedOther = *other;
    it->list = nullptr;
    it->end = nullptr;
    switch (RValue_GetKind(target)) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
        case KIND_REF: break;
        case KIND_UNDEFINED: return -1;
        case KIND_OBJECT: return target->obj ? One(it, self, other, target->obj) : 0;
        default: Error_Raise("invalid with reference"); return 0;
    }
    int32_t n = RValue_ToInt32(target);
    if (n == TARGET_STACKTOP) n = TARGET_NOONE;
    switch (n) {
        case TARGET_SELF:
        case TARGET_BUILTIN: return One(it, self, other, nullptr);
        case TARGET_OTHER:
            NewList(it, 0);
            *self = it->savedOther;
            *other = it->savedSelf;
            return 1;
        case TARGET_ALL: return CollectRoom(it, self, other);
        case TARGET_LOCAL_OR_SELF: return 0;
        case TARGET_NOONE:
        case TARGET_GLOBAL:
        case TARGET_LOCAL: return -1;
        default: break;
    }
    if (n < 0) return 0;
    if (n < TARGET_FIRST_INSTANCE_ID) return CollectObject(it, self, other, n);
    CInstance* instance = Instance_FindById(n);
    if (!instance || !Instance_IsWithTarget(instance)) return 0;
    return One(it, self, other, instance);
}

int32_t WithTargets_OfObject(int32_t objectIndex, ZZObjectBase*** block) {
    KV_ASSERT(Thread_IsMain());
    if (!Instance_ChangedObjectList.empty() || !Instance_PendingCreationList.empty()) return -1;
    *block = nullptr;
    const CObject* o = Object_FindByIndex(objectIndex);
    if (!o || o->inheritedInstances.count <= 0) return 0;
    const CObjectInstanceListCopy& copy = CopyOfList(o);
    auto* list = static_cast<ZZObjectBase**>(KV_ALLOC(sizeof(ZZObjectBase*) * (size_t(copy.count) + 1), false));
    list[0] = nullptr;
    const int32_t k = FillTargets(copy, list);
    if (k == 0) {
        KV_FREE(list);
        return 0;
    }
    *block = list;
    return k;
}

void WithIterator_Finish(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other) {
    KV_ASSERT(Thread_IsMain());
    if (it->list) WithList_Give(it->list, it->capacity);
    it->list = it->end = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}

ZZObjectBase** WithList_Take(int32_t entries, int32_t* capacity) {
    KV_ASSERT(Thread_IsMain());
    // The most recently given back block that is big enough.
    for (int32_t n = g_keptCount; n-- > 0;) {
        if (g_kept[n].capacity < entries) continue;
        ZZObjectBase** list = g_kept[n].list;
        *capacity = g_kept[n].capacity;
        g_kept[n] = g_kept[--g_keptCount];
        return list;
    }
    *capacity = entries;
    return static_cast<ZZObjectBase**>(KV_ALLOC(sizeof(ZZObjectBase*) * size_t(entries), false));
}

void WithList_Give(ZZObjectBase** list, int32_t capacity) {
    KV_ASSERT(Thread_IsMain());
    if (g_keptCount < kKeptBlocks) {
        g_kept[g_keptCount++] = {list, capacity};
        return;
    }
    int32_t smallest = 0;
    for (int32_t n = 1; n < kKeptBlocks; ++n)
        if (g_kept[n].capacity < g_kept[smallest].capacity) smallest = n;
    if (g_kept[smallest].capacity < capacity) {
        std::swap(g_kept[smallest].list, list);
        std::swap(g_kept[smallest].capacity, capacity);
    }
    KV_FREE(list);
}

void WithList_FreeKept() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t n = 0; n < g_keptCount; ++n) KV_FREE(g_kept[n].list);
    g_keptCount = 0;
    for (CObjectInstanceListCopy& c : g_listCopies) c.Release();
}
