// The store rule, the collector proxy, marks and nested destruction.
#include "runner/io/ds_core.h"

#include <atomic>

#include "runner/base/memory.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"

namespace {

std::atomic<uint32_t> g_serial{0};

// Containers owned through marks, waiting to be destroyed (under DsMutex).
struct PendingOwned {
    int32_t index;
    uint32_t mark;
    uint32_t flags;
};
PendingOwned* g_pending = nullptr;
int32_t g_pendingCount = 0;
int32_t g_pendingCapacity = 0;
int32_t g_nestDepth = 0;

bool IsTagged(uint32_t flags) { return (flags & 0xC0000000u) == DS_TAG_BIT; }

// The id a marked value names. Only numbers, and text that reads as one,
// name anything: nothing here may raise, since it runs in the middle of a clear.
bool MarkedIndex(const RValue* cell, int32_t* index) {
    RValue v = *cell;
    v.kind = RValue_GetKind(cell);
    switch (v.kind) {
        case KIND_REAL:
        case KIND_BOOL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_REF: *index = RValue_ToInt32(&v); return true;
        case KIND_STRING: {
            double d;
            if (!String_ParseReal(RValue_StringText(&v), &d)) return false;
            *index = Double_TruncToInt32(d);
            return true;
        }
        default: return false;
    }
}

CDS_Container* Occupant(uint32_t mark, int32_t index, uint32_t* serial) {
    const DsIdTable* t = Ds_Table(mark & DS_MARK_MAP ? DS_KIND_MAP : DS_KIND_LIST);
    if (index < 0 || index >= t->length || !t->slots[index]) return nullptr;
    if (mark & DS_MARK_MAP) {
        auto* map = static_cast<CDS_Map*>(t->slots[index]);
        *serial = map->serial;
        return map;
    }
    auto* list = static_cast<CDS_List*>(t->slots[index]);
    *serial = list->serial;
    return list;
}

// Tags a marked cell with the container its id names now (untagged when none).
void TagCell(RValue* cell) {
    int32_t index;
    uint32_t serial = 0;
    cell->flags = 0;
    if (!MarkedIndex(cell, &index)) return;
    DsMutexScope lock;
    if (Occupant(cell->kind & DS_MARKS, index, &serial)) cell->flags = DS_TAG_BIT | (serial & DS_TAG_SERIAL_MASK);
}

void DestroyPending(const PendingOwned& p) {
    uint32_t serial = 0;
    CDS_Container* c = Occupant(p.mark, p.index, &serial);
    if (!c || c->busy) return;
    if (IsTagged(p.flags) && (serial & DS_TAG_SERIAL_MASK) != (p.flags & DS_TAG_SERIAL_MASK)) return;
    Ds_ReleaseSlot(p.mark == DS_MARK_MAP ? DS_KIND_MAP : DS_KIND_LIST, p.index);
    if (p.mark == DS_MARK_MAP) delete static_cast<CDS_Map*>(c);
    else delete static_cast<CDS_List*>(c);
}

void DrainPending() {
    while (g_pendingCount > 0) {
        const PendingOwned p = g_pending[--g_pendingCount];
        DestroyPending(p);
    }
}

template <class F>
void ForCells(RValue* cells, int64_t from, int64_t to, F&& f) {
    for (int64_t i = from; i < to; ++i) f(&cells[i]);
}

}  // namespace

// ---- the proxy ----------------------------------------------------------------------------

DS_GCProxy::DS_GCProxy(int32_t kind, CDS_Container* owner)
    : ZZObjectBase(0, KIND_UNSET), containerKind(kind), container(owner) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    ObjectContainer_Add(this);
}

DS_GCProxy::~DS_GCProxy() {
    if (containerKind != -1 && container && container->proxy == this) container->proxy = nullptr;
}

bool DS_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    const auto mark = [this](const RValue* v) { GC_MarkValue(v, this); };
    switch (containerKind) {
        case DS_KIND_MAP: {
            // Other threads change maps, under the lock.
            DsMutexScope lock;
            static_cast<CDS_Map*>(container)->ForEach([&](const DsMapEntry& e) {
                mark(&e.key);
                mark(&e.value);
            });
            break;
        }
        case DS_KIND_LIST: {
            DsMutexScope lock;
            auto* list = static_cast<CDS_List*>(container);
            ForCells(list->items, 0, list->count, mark);
            break;
        }
        case DS_KIND_STACK: {
            auto* stack = static_cast<CDS_Stack*>(container);
            ForCells(stack->items, 0, stack->count, mark);
            break;
        }
        case DS_KIND_QUEUE: {
            auto* queue = static_cast<CDS_Queue*>(container);
            ForCells(queue->items, queue->head, queue->tail, mark);
            break;
        }
        case DS_KIND_GRID: {
            auto* grid = static_cast<CDS_Grid*>(container);
            ForCells(grid->cells, 0, int64_t(grid->width) * grid->height, mark);
            break;
        }
        case DS_KIND_PRIORITY: {
            auto* priority = static_cast<CDS_Priority*>(container);
            ForCells(priority->values, 0, priority->count, mark);
            ForCells(priority->priorities, 0, priority->count, mark);
            break;
        }
        default: break;  // detached
    }
    return true;
}

void DS_GCProxy::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void DS_GCProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

DS_GCProxy* Ds_EnsureProxy(CDS_Container* container, int32_t kind) {
    if (!container->proxy) container->proxy = new DS_GCProxy(kind, container);
    return container->proxy;
}

void Ds_DetachProxy(CDS_Container* container) {
    DS_GCProxy* proxy = container->proxy;
    if (!proxy) return;
    proxy->containerKind = -1;
    proxy->container = nullptr;
    container->proxy = nullptr;
    ObjectContainer_Remove(proxy);
}

// ---- stores --------------------------------------------------------------------------------

void Ds_StoreCopy(CDS_Container* container, int32_t kind, RValue* cell, const RValue* value) {
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(container, kind);
    DsStoreBracket bracket(container);
    RValue_Assign(cell, value);
}

void Ds_StoreSlow(CDS_Container* container, int32_t kind, RValue* cell, const RValue* value) {
    Ds_StoreCopy(container, kind, cell, value);
    if (cell->kind & DS_MARKS) TagCell(cell);
}

void Ds_MoveOut(RValue* result, RValue* slot) {
    *result = *slot;
    slot->i64 = 0;
    slot->flags = 0;
    slot->kind = KIND_REAL;
}

void Ds_ReleaseCell(RValue* cell) {
    RValue_Release(cell);
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = KIND_REAL;
}

// ---- marks ---------------------------------------------------------------------------------

void Ds_MarkCell(RValue* cell, uint32_t mark) {
    cell->kind |= mark & DS_MARKS;
    TagCell(cell);
}

uint32_t Ds_NextSerial() { return g_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

void Ds_QueueOwnedSlow(const RValue* cell) {
    int32_t index;
    if (!MarkedIndex(cell, &index)) return;
    if (g_pendingCount == g_pendingCapacity) {
        const int32_t capacity = g_pendingCapacity ? g_pendingCapacity * 2 : 16;
        auto* grown =
            static_cast<PendingOwned*>(KV_REALLOC(g_pending, sizeof(PendingOwned) * uint64_t(capacity), false));
        if (!grown) return;
        g_pending = grown;
        g_pendingCapacity = capacity;
    }
    g_pending[g_pendingCount++] = {index, cell->kind & DS_MARK_MAP ? DS_MARK_MAP : DS_MARK_LIST, cell->flags};
}

DsNestedScope::DsNestedScope(CDS_Container* container) : container_(container) {
    DsMutex_Lock();
    ++g_nestDepth;
    wasBusy_ = container->busy;
    container->busy = true;
}

DsNestedScope::~DsNestedScope() {
    // The outermost scope destroys what the whole chain queued; the container
    // it guards stays busy meanwhile, so a cycle cannot reach back to it.
    if (g_nestDepth == 1) DrainPending();
    --g_nestDepth;
    container_->busy = wasBusy_;
    DsMutex_Unlock();
}

// ---- destruction -----------------------------------------------------------------------------

bool DsMap_DestroyIndex(int32_t index) {
    DsMutexScope lock;
    const DsIdTable* t = Ds_Table(DS_KIND_MAP);
    if (index < 0 || index >= t->length || !t->slots[index]) return false;
    auto* map = static_cast<CDS_Map*>(t->slots[index]);
    Ds_ReleaseSlot(DS_KIND_MAP, index);
    delete map;
    return true;
}

bool DsList_DestroyIndex(int32_t index) {
    DsMutexScope lock;
    const DsIdTable* t = Ds_Table(DS_KIND_LIST);
    if (index < 0 || index >= t->length || !t->slots[index]) return false;
    auto* list = static_cast<CDS_List*>(t->slots[index]);
    Ds_ReleaseSlot(DS_KIND_LIST, index);
    delete list;
    return true;
}

namespace {
template <class T>
void DestroyKind(int32_t kind) {
    const DsIdTable* t = Ds_Table(kind);
    for (int32_t i = 0; i < t->length; ++i) {
        auto* c = static_cast<T*>(t->slots[i]);
        Ds_ReleaseSlot(kind, i);
        delete c;
    }
}
}  // namespace

void Ds_DestroyAll() {
    DsMutexScope lock;
    // Maps and lists destroyed as owned members are found empty when their
    // turn comes.
    for (int32_t i = 0; i < Ds_Table(DS_KIND_MAP)->length; ++i) DsMap_DestroyIndex(i);
    for (int32_t i = 0; i < Ds_Table(DS_KIND_LIST)->length; ++i) DsList_DestroyIndex(i);
    DestroyKind<CDS_Stack>(DS_KIND_STACK);
    DestroyKind<CDS_Queue>(DS_KIND_QUEUE);
    DestroyKind<CDS_Grid>(DS_KIND_GRID);
    DestroyKind<CDS_Priority>(DS_KIND_PRIORITY);
    if (g_pending) KV_FREE(g_pending);
    g_pending = nullptr;
    g_pendingCount = g_pendingCapacity = 0;
}
