// The per-kind id tables, DsMutex, the id reader and the ds precision.
#include "runner/io/ds_ids.h"

#include <atomic>
#include <cmath>

#include "platform/thread/thread.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"

DsIdTable g_DsIdTables[DS_KIND_COUNT];
DsGridChangeCount g_DsGridChanges = 0;
DsGridChangeCount g_DsGridRowBounds[kDsGridRowBounds + 1];
uint64_t g_DsGridRowBoundsOwned = 0;
DsGridView g_DsGridViews[kDsGridViews + 1];
uint64_t g_DsGridViewsFilled = 0;
DsGridChangeCount g_DsGridViewEpoch = kDsGridViewFirstEpoch;

void DsGrid_EmptyRowBounds() {
    for (uint64_t owned = g_DsGridRowBoundsOwned; owned; owned &= owned - 1)
        g_DsGridRowBounds[__builtin_ctzll(owned)] = 0;
    if (g_DsGridViewsFilled && g_DsGridViewEpoch) --g_DsGridViewEpoch;
    for (uint64_t filled = g_DsGridViewsFilled; filled; filled &= filled - 1) {
        DsGridView& v = g_DsGridViews[__builtin_ctzll(filled)];
        v.height = 0;
        v.width = 0;
        v.bound = 0;
    }
    g_DsGridViewsFilled = 0;
}

DsGridChangeCount* DsGrid_TakeRowBound(uint32_t width) {
    const uint64_t free = ~g_DsGridRowBoundsOwned;
    if (!free) return &g_DsGridRowBounds[kDsGridRowBounds];
    const int i = __builtin_ctzll(free);
    g_DsGridRowBoundsOwned |= uint64_t(1) << i;
    g_DsGridRowBounds[i] = width;
    return &g_DsGridRowBounds[i];
}

void DsGrid_GiveRowBound(DsGridChangeCount* bound) noexcept {
    const ptrdiff_t i = bound - g_DsGridRowBounds;
    if (i < kDsGridRowBounds) {
        *bound = 0;
        g_DsGridRowBoundsOwned &= ~(uint64_t(1) << i);
    }
}

namespace {

// Read by threads that build maps while the main thread may set it.
std::atomic<double> g_precision{DS_PRECISION_DEFAULT};

// DsMutex: recursive (a clear destroys what it owns under the lock it holds),
// and taken by every ds_map and ds_list builtin, so kept to an owner test and
// the slim lock's one exchange each way. Constant-initialised: usable before
// and after static construction.
struct DsLock {
    SRWLock lock;
    std::atomic<const void*> owner{nullptr};  // the holding thread's t_dsThread, null when free
    int32_t depth = 0;                        // written only by the holder
};
DsLock g_dsLock;
// Its address tells the threads apart.
thread_local char t_dsThread;

// A slot filled or emptied moves the change count. Only grid slots (main
// thread only) empty the row bounds: maps and lists may be reserved by other
// threads, which never touch a word a row owns.
void NoteSlotChange(int32_t kind) {
    if (kind == DS_KIND_GRID) DsGrid_NoteChange();
    else ++g_DsGridChanges;
}

int32_t Reserve(int32_t kind, void* container) {
    DsIdTable& t = g_DsIdTables[kind];
    NoteSlotChange(kind);
    // The lowest free slot, found from the first that may be free: creating
    // many containers stays linear.
    for (int32_t i = t.firstFree; i < t.length; ++i) {
        if (!t.slots[i]) {
            t.slots[i] = container;
            t.firstFree = i + 1;
            return i;
        }
    }
    if (t.length >= t.capacity) {
        // 16 slots at first, then half as many again: ids never depend on
        // the capacity, and a fixed step would copy the table quadratically.
        const int32_t capacity = t.length + (t.length / 2 > 16 ? t.length / 2 : 16);
        t.slots = static_cast<void**>(KV_REALLOC(t.slots, sizeof(void*) * uint64_t(capacity), true));
        t.capacity = capacity;
    }
    t.slots[t.length] = container;
    t.firstFree = t.length + 1;
    return t.length++;
}

void* Find(int32_t kind, int32_t index) {
    const DsIdTable& t = g_DsIdTables[kind];
    return index >= 0 && index < t.length ? t.slots[index] : nullptr;
}

}  // namespace

int32_t Ds_RefType(int32_t kind) { return kind >= 1 && kind < DS_KIND_COUNT ? DS_REF_TYPES[kind] : 0; }

void DsMutex_Lock() {
    const void* self = &t_dsThread;
    // Only this thread ever stores itself as the owner, so a relaxed read
    // seeing it is exact; any other value means the lock is not ours.
    if (g_dsLock.owner.load(std::memory_order_relaxed) == self) {
        ++g_dsLock.depth;
        return;
    }
    SRWLock_Lock(&g_dsLock.lock);
    g_dsLock.owner.store(self, std::memory_order_relaxed);
    g_dsLock.depth = 1;
}

void DsMutex_Unlock() {
    if (--g_dsLock.depth > 0) return;
    g_dsLock.owner.store(nullptr, std::memory_order_relaxed);
    SRWLock_Unlock(&g_dsLock.lock);
}

int32_t DsMap_ReserveId(CDS_Map* map) {
    DsMutexScope lock;
    return Reserve(DS_KIND_MAP, map);
}
int32_t DsList_ReserveId(CDS_List* list) {
    DsMutexScope lock;
    return Reserve(DS_KIND_LIST, list);
}
int32_t DsStack_ReserveId(CDS_Stack* stack) { return Reserve(DS_KIND_STACK, stack); }
int32_t DsQueue_ReserveId(CDS_Queue* queue) { return Reserve(DS_KIND_QUEUE, queue); }
int32_t DsGrid_ReserveId(CDS_Grid* grid) { return Reserve(DS_KIND_GRID, grid); }
int32_t DsPriority_ReserveId(CDS_Priority* priority) { return Reserve(DS_KIND_PRIORITY, priority); }

void Ds_ReleaseSlot(int32_t kind, int32_t index) {
    DsIdTable* t = Ds_Table(kind);
    if (!t || index < 0 || index >= t->length) return;
    t->slots[index] = nullptr;
    NoteSlotChange(kind);
    if (index < t->firstFree) t->firstFree = index;
}

CDS_Map* DsMap_Get(int32_t index) {
    DsMutexScope lock;
    return static_cast<CDS_Map*>(Find(DS_KIND_MAP, index));
}

CDS_List* DsList_Get(int32_t index) {
    CDS_List* list;
    {
        DsMutexScope lock;
        list = static_cast<CDS_List*>(Find(DS_KIND_LIST, index));
    }
    if (!list) Error_Raise("Data structure with index does not exist.");
    return list;
}

CDS_Stack* DsStack_Find(int32_t index) { return static_cast<CDS_Stack*>(Find(DS_KIND_STACK, index)); }
CDS_Queue* DsQueue_Find(int32_t index) { return static_cast<CDS_Queue*>(Find(DS_KIND_QUEUE, index)); }
CDS_Priority* DsPriority_Find(int32_t index) { return static_cast<CDS_Priority*>(Find(DS_KIND_PRIORITY, index)); }

namespace {
template <class T>
T** TableOf(int32_t kind, int32_t* length) {
    if (length) *length = g_DsIdTables[kind].length;
    return reinterpret_cast<T**>(g_DsIdTables[kind].slots);
}
}  // namespace

CDS_Grid** DsGrid_GetTable(int32_t* length) { return TableOf<CDS_Grid>(DS_KIND_GRID, length); }
CDS_Priority** DsPriority_GetTable(int32_t* length) { return TableOf<CDS_Priority>(DS_KIND_PRIORITY, length); }
CDS_Queue** DsQueue_GetTable(int32_t* length) { return TableOf<CDS_Queue>(DS_KIND_QUEUE, length); }
CDS_Stack** DsStack_GetTable(int32_t* length) { return TableOf<CDS_Stack>(DS_KIND_STACK, length); }

int32_t Ds_CountLive(int32_t kind, int32_t* lastLive, int32_t* length) {
    if (lastLive) *lastLive = -1;
    if (length) *length = 0;
    const DsIdTable* t = Ds_Table(kind);
    if (!t) return 0;
    const bool shared = kind == DS_KIND_MAP || kind == DS_KIND_LIST;
    if (shared) DsMutex_Lock();
    int32_t count = 0;
    for (int32_t i = 0; i < t->length; ++i) {
        if (!t->slots[i]) continue;
        ++count;
        if (lastLive) *lastLive = i;
    }
    if (length) *length = t->length;
    if (shared) DsMutex_Unlock();
    return count;
}

void Ds_ResetTables() {
    DsMutexScope lock;
    for (DsIdTable& t : g_DsIdTables) {
        if (t.slots) KV_FREE(t.slots);
        t = DsIdTable{};
    }
    DsGrid_NoteChange();
    g_precision.store(DS_PRECISION_DEFAULT, std::memory_order_relaxed);
}

int32_t Ds_ReadIdSlow(const RValue* args, int32_t index, int32_t kind, bool checkSlot) {
    const DsIdTable* t = Ds_Table(kind);
    if (!t) return -1;
    const int32_t type = DS_REF_TYPES[kind];
    const RValue* v = &args[index];
    const uint32_t k = RValue_GetKind(v);
    // A refused kind raises once: the range test below would raise again
    // where errors are suppressed and the raise returns.
    const bool wrongType = k == KIND_UNDEFINED || k == KIND_OBJECT || (k == KIND_REF && RefValue_Type(v->i64) != type);
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(ZZGRefIndex(args, index, type, false)));
    if (wrongType) return -1;
    if (id < 0 || id >= t->length || (checkSlot && !t->slots[id])) return ZZGRef_Invalid(index, type, id, t->length);
    return id;
}

bool Ds_Exists(const RValue* args) {
    if (RValue_GetKind(&args[0]) == KIND_UNDEFINED) return false;
    DsMutexScope lock;
    const int32_t kind = ZZGI32(args, 1);
    const DsIdTable* t = Ds_Table(kind);
    int32_t id;
    if (RValue_GetKind(&args[0]) == KIND_REF) {
        if (!t || RefValue_Type(args[0].i64) != DS_REF_TYPES[kind]) return false;
        id = RefValue_Index(args[0].i64);
    } else {
        id = ZZGI32(args, 0);
        if (!t) return false;
    }
    return id >= 0 && id < t->length && t->slots[id] != nullptr;
}

double Ds_GetPrecision() { return g_precision.load(std::memory_order_relaxed); }
void Ds_SetPrecision(double precision) { g_precision.store(std::fabs(precision), std::memory_order_relaxed); }

namespace {
template <int32_t Kind>
bool LiveAt(int32_t index) {
    DsMutexScope lock;
    const DsIdTable& t = g_DsIdTables[Kind];
    return index >= 0 && index < t.length && t.slots[index] != nullptr;
}
}  // namespace

void Ds_InstallRefValidators() {
    Ref_SetValidator(REFTYPE_DS_MAP, LiveAt<DS_KIND_MAP>);
    Ref_SetValidator(REFTYPE_DS_LIST, LiveAt<DS_KIND_LIST>);
    Ref_SetValidator(REFTYPE_DS_STACK, LiveAt<DS_KIND_STACK>);
    Ref_SetValidator(REFTYPE_DS_QUEUE, LiveAt<DS_KIND_QUEUE>);
    Ref_SetValidator(REFTYPE_DS_GRID, LiveAt<DS_KIND_GRID>);
    Ref_SetValidator(REFTYPE_DS_PRIORITY, LiveAt<DS_KIND_PRIORITY>);
}
