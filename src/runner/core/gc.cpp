// The collector: object table, generations, marking, sweeping, scheduling and
// the collector thread. The invariants are stated in gc.h.
#include "runner/core/gc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"

// What freed objects hand back to the main thread. One record belongs to the
// collector thread (filled between a request and its acknowledgement, emptied
// by the main thread afterwards); a second one serves frees on the main thread.
struct GCDeferralRecord {
    RValueBatch batch;
    RValue** releaseValues;
    uint8_t* releaseMarks;  // 1: return the cell to the pool afterwards
    int32_t releaseCapacity;
    int32_t releaseCount;
    GCArrayThing** holders;  // array holders deleted at the next batch
    int32_t holderCapacity;
    int32_t holderCount;
};

namespace {

void CompleteSweep();
// A sweep is freeing objects: what it frees is not handed over before it ends.
bool SweepOpen();
bool AwaitingSweep(const ZZObjectBase* o);
bool Collectable(const ZZObjectBase* o, int32_t gen);

const char* const kAllocReason =
    "You are allocating a struct/array on a thread - this can also be caused by putting an object\\array into a data "
    "structure (i.e. a ds_map) on a thread";
const char* const kCopyReason = "You are copying a struct/array to another struct/array or a data structure on a thread";

constexpr int32_t kInitialTableCapacity = 128;
constexpr int32_t kMarkGateSweeping = 5;
constexpr int32_t kTimeCheckInterval = 32;
constexpr int64_t kReserveAfterCollector = 2000;
constexpr int64_t kThreadPeriodCap = 40000;
// Dead pooled structs keep their emptied map of 8 entries: the next struct
// taken from the pool needs no fresh, zeroed map (only the entries in use are
// cleared, on whichever thread frees). Larger maps are freed.
constexpr bool kKeepSmallMaps = true;

[[noreturn]] void OutOfMemory(const char* what) {
    std::fprintf(stderr, "out of memory for the collector's %s\n", what);
    std::abort();
}

// Grows a memory-manager array so that it holds at least `needed` entries,
// doubling from 1.
template <class T>
void Reserve(T*& data, int32_t& capacity, int32_t needed, const char* what) {
    if (needed <= capacity) return;
    int32_t c = capacity ? capacity : 1;
    while (c < needed) c *= 2;
    auto* grown = static_cast<T*>(KV_REALLOC(data, sizeof(T) * uint64_t(c), false));
    if (!grown) OutOfMemory(what);
    data = grown;
    capacity = c;
}

template <class T>
void FreeArray(T*& data, int32_t& count, int32_t& capacity) {
    KV_FREE(data);
    data = nullptr;
    count = capacity = 0;
}

struct FreeRange {
    int32_t first, last;
};

struct GrayEntry {
    ZZObjectBase* object;
    uint8_t kind;  // always 0: an object
    uint8_t young;
};

struct ObjectTable {
    ZZObjectBase** slots;
    int32_t capacity, count, hint;
    FreeRange* ranges;
    int32_t rangeCount, rangeCapacity;
    uint32_t* occupied;
};

// Main-thread state.
struct Collector {
    bool initialised;
    bool enabled;
    int32_t state;       // GC_STATE_*
    int32_t collecting;  // generation of the collection in progress
    int32_t markGate;
    bool young;
    int32_t touched;
    int32_t sweepMin, sweepEnd;
    int32_t highestTouched;
    int32_t allocationGeneration;
    uint32_t pass;
    GCGenerationRecord gens[GC_GENERATIONS];
    ObjectTable table;
    uint32_t* bitmap;
    int32_t bitmapWords;
    GrayEntry* gray;
    int32_t grayCount, grayCapacity, grayResume;
    ZZObjectBase** dead;
    int32_t deadCount, deadCapacity;
    int32_t firstDeadSlot;
    ZZObjectBase** context;
    int32_t contextCount, contextCapacity;
    float minWork;
    int32_t lastLive;
    int32_t disposeId;
    bool gameRunning;
    ZZObjectBase* global;
    GCObjectContainer* container;
    GCRootsHook rootsHook;
    bool inSlice;
    int32_t lastSliceProcessed;
    int64_t lastSliceTime;
    int64_t lastBudget;
    // Scheduling.
    bool autoCollect;
    bool requested;
    bool headless;
    int64_t targetFrameTime;
    bool threaded;
    bool threadedRequested;
    int32_t target;
    int32_t lastCollected;
    int32_t frame;
    bool finished;
    int64_t frameStart;
    double fps;
    int64_t lastCollectorEnd;
    int64_t presentTail;
    // Hand-over to the collector thread: the list the thread reads, and the
    // one the sweep fills meanwhile. A pass's dead objects go over together,
    // once its sweep is complete (array holders of the pass are deleted only
    // at the batch after, when every count into them has been dropped).
    ZZObjectBase** handOver;
    int32_t handOverCount, handOverCapacity;
    ZZObjectBase** pending;
    int32_t pendingCount, pendingCapacity;
    bool handOverDue;
    bool mergePending;
    // The sweep of a collection whose marking has ended: slots below the
    // cursor (down to sweepMin) are still to be swept; it frees on the thread
    // or here, as decided when marking ended.
    int32_t sweepCursor;
    int32_t sweepSurvivors;
    bool sweepThreaded;
    // After the sweep (phase 1): the sets have rotated, survivors are promoted
    // and the table is compacted in steps; slots from the cursor to the end
    // are still to be walked, everything up to `last` is placed.
    int32_t finishPhase;
    bool compacting;
    int32_t compactCursor, compactEnd, compactLast;
    // Every weak reference in the table, so that those whose target died can be
    // cleared when marking ends without visiting the dead.
    HashMap<void*, void*>* weakRefs;
};

Collector g;
// Read by the collector thread.
int32_t g_handOverSize = 0;
GCDeferralRecord g_threadDeferral{};
GCDeferralRecord g_mainDeferral{};
std::atomic<uint32_t> g_requests{0};
std::atomic<uint32_t> g_acks{0};
std::atomic<uint32_t> g_collectionTime{0};
std::atomic<double> g_threadFps{0.0};
std::atomic<bool> g_threadStop{false};
std::atomic<bool> g_threadRunning{false};
Thread g_thread;

// ---- remembered-set storage ----------------------------------------------------------

// Released entry arrays of the remembered sets, oldest first. Arrays below the
// lower bound come from the memory manager's pools, which reuse them anyway.
struct KeptArray {
    void* entries;
    uint64_t bytes;
};
constexpr int32_t kKeptArrays = 12;
constexpr uint64_t kKeptMinBytes = 16384;
constexpr uint64_t kKeptMaxBytes = uint64_t(64) << 20;
KeptArray g_kept[kKeptArrays];
int32_t g_keptCount = 0;
uint64_t g_keptBytes = 0;

void DropKeptArray(int32_t i) {
    g_keptBytes -= g_kept[i].bytes;
    std::memmove(&g_kept[i], &g_kept[i + 1], sizeof(KeptArray) * size_t(g_keptCount - i - 1));
    --g_keptCount;
}

void FreeKeptArrays() {
    for (int32_t i = 0; i < g_keptCount; ++i) KV_FREE(g_kept[i].entries);
    g_keptCount = 0;
    g_keptBytes = 0;
}

// ---- small helpers -------------------------------------------------------------------

inline bool Occupied(int32_t slot) { return (g.table.occupied[slot >> 5] >> (slot & 31)) & 1u; }
inline void SetOccupied(int32_t slot) { g.table.occupied[slot >> 5] |= 1u << (slot & 31); }
inline void ClearOccupied(int32_t slot) { g.table.occupied[slot >> 5] &= ~(1u << (slot & 31)); }

void NoteIndex(int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATIONS) return;
    GCGenerationRecord& r = g.gens[generation];
    if (slot < r.minIndex) r.minIndex = slot;
    if (slot > r.maxIndex) r.maxIndex = slot;
}

void PushRange(int32_t first, int32_t last) {
    ObjectTable& t = g.table;
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + 1, "free ranges");
    t.ranges[t.rangeCount++] = {first, last};
}

void ResetRecord(GCGenerationRecord& r, bool keepHistory) {
    r.rootCount = 0;
    r.minIndex = INT_MAX;
    r.maxIndex = -1;
    r.baseTouched = r.baseCollected = r.touched = r.collected = 0;
    r.prevMaxAge = r.maxAge = r.refGeneration = 0;
    r.collectRatio = 4096.0f;
    if (!keepHistory) {
        r.lastCollectFrame = -1;
        r.traversalTime = r.prevTraversalTime = -1;
    }
}

// Removes the object from the sets its remembered bits say it is in.
void ForgetByBits(ZZObjectBase* o) {
    if (!(o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY))) return;
    const int32_t own = std::clamp(o->generation, 0, GC_GENERATIONS - 1);
    if (o->flags & OBJECT_FLAG_REMEMBERED_MANY) {
        for (int32_t k = 0; k <= own; ++k) g.gens[k].rememberedSet->Remove(o);
    } else {
        g.gens[own].rememberedSet->Remove(o);
    }
    o->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
}

// ---- deferral ------------------------------------------------------------------------

void ReleaseDeferredValues(GCDeferralRecord& d) {
    for (int32_t i = d.releaseCount - 1; i >= 0; --i) {
        RValue* cell = d.releaseValues[i];
        switch (RValue_GetKind(cell)) {
        case KIND_ARRAY:
            if (g_CopyOnWrite && cell->arr) --cell->arr->refCount;
            break;
        case KIND_STRING:
            RefString_Release(cell->str);
            break;
        default:
            SystemConsole.Output("Invalid rval found in decref list\n");
            break;
        }
        cell->i64 = 0;
        cell->flags = 0;
        cell->kind = KIND_UNSET;
        if (d.releaseMarks[i] == 1) RValuePool_Free(cell, &d.batch);
    }
    d.releaseCount = 0;
    RValuePool_SpliceBatch(&d.batch);
}

void DeleteDeferredHolders(GCDeferralRecord& d) {
    for (int32_t i = d.holderCount - 1; i >= 0; --i) {
        GCArrayThing* holder = d.holders[i];
        if (!holder) {
            SystemConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!holder->record) SystemConsole.Output("Array in free list is malformed\n");
        delete holder;
    }
    d.holderCount = 0;
}

void FreeDeferralStorage(GCDeferralRecord& d) {
    KV_FREE(d.releaseValues);
    KV_FREE(d.releaseMarks);
    KV_FREE(d.holders);
    d = GCDeferralRecord{};
}

// One dead object freed on the main thread: an array holder gives up its
// elements into the deferral (deleted with the others at the end), anything
// else goes back to its pool.
void FreeOnMainThread(ZZObjectBase* o) {
    if (o->objectKind == OBJECT_KIND_ARRAY_HOLDER) {
        o->PreFree();
        if (o->tableIndex >= 0) GCObjectTable_Remove(o);
        o->FreeVars(false, &g_mainDeferral);
    } else {
        ZZObjectBase::FreeToPool(o, kKeepSmallMaps);
    }
}

// Frees dead objects on the main thread. Every count an object holds is
// dropped before any array holder is deleted, so an array inside another dead
// array is never touched after its record is gone.
void FreeNow(ZZObjectBase* const* objects, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i)
        if (objects[i]) FreeOnMainThread(objects[i]);
    ReleaseDeferredValues(g_mainDeferral);
    DeleteDeferredHolders(g_mainDeferral);
}

// ---- the collector thread ------------------------------------------------------------

bool ThreadHasWork() { return g_acks.load(std::memory_order_acquire) != g_requests.load(std::memory_order_acquire); }

// The thread's part of a hand-over: free the batch (and the holders the
// previous batch deferred), then acknowledge.
void RunBatch() {
    GCDeferralRecord& d = g_threadDeferral;
    DeleteDeferredHolders(d);
    const int32_t n = g_handOverSize;
    for (int32_t i = 0; i < n; ++i) ZZObjectBase::FreeDeferred(g.handOver[i], kKeepSmallMaps, &d);
    g_acks.fetch_add(1, std::memory_order_release);
}

int GC_ThreadLoop(void*) {
    bool first = true;
    bool timedBefore = false;
    double sleep = 0.0;
    int64_t previousStart = 0;
    while (!g_threadStop.load(std::memory_order_acquire)) {
        const int64_t t = Timing_GetMicros();
        const bool work = ThreadHasWork();
        bool timed = false;
        int64_t deadline = 0;
        if (!first) {
            const double fps = g_threadFps.load(std::memory_order_relaxed);
            const int64_t perSecond = std::max<int64_t>(1, static_cast<int64_t>(fps));
            int64_t period = std::min<int64_t>(1000000 / perSecond, kThreadPeriodCap);
            if (work) period = std::min(period, t - previousStart);
            deadline = t + period;
            timed = true;
        }
        if (work) RunBatch();
        if (timed) {
            const int64_t now = Timing_GetMicros();
            g_collectionTime.store(static_cast<uint32_t>(std::max<int64_t>(0, now - t)), std::memory_order_relaxed);
            const double remaining = static_cast<double>(deadline - now);
            if (!timedBefore) {
                sleep = 0.0;
                timedBefore = true;
            } else if (sleep > remaining * 0.7) {
                sleep = remaining * 0.7;
            } else {
                sleep += (remaining - sleep) * 0.02;
            }
            if (sleep < 0.0) sleep = 0.0;
            // A hand-over wakes the thread early: the lock makes the check and
            // the wait one step for the main thread's signal.
            g_thread.Lock();
            if (!g_threadStop.load(std::memory_order_acquire) && !ThreadHasWork())
                g_thread.Wait(static_cast<int64_t>(sleep));  // returns with the lock released
            else
                g_thread.Unlock();
        }
        previousStart = t;
        first = false;
    }
    return 0;
}

// Waits until the thread has acknowledged every hand-over (running the batch
// here when no thread runs), then merges what it returned.
void WaitAndMerge() {
    while (ThreadHasWork()) {
        if (!g_threadRunning.load(std::memory_order_acquire)) {
            RunBatch();
            break;
        }
        g_thread.Signal();
        std::this_thread::yield();
    }
    if (g.mergePending) GC_FlushDeferred();
}

// Gives the pending list to the thread (or, without a thread, to the next
// WaitAndMerge); the thread must have acknowledged and been merged.
void HandOver() {
    g.handOverDue = false;
    if (g.pendingCount == 0 && g_threadDeferral.holderCount == 0) {
        g_collectionTime.store(0, std::memory_order_relaxed);
        return;
    }
    std::swap(g.handOver, g.pending);
    std::swap(g.handOverCapacity, g.pendingCapacity);
    g.handOverCount = g.pendingCount;
    g.pendingCount = 0;
    g_handOverSize = g.handOverCount;
    g.mergePending = true;
    g_requests.fetch_add(1, std::memory_order_release);
    if (g_threadRunning.load(std::memory_order_acquire)) g_thread.Signal();
}

// Hands a finished sweep's objects over when the thread is free; otherwise a
// later slice does.
void TryHandOver() {
    if (!g.handOverDue || SweepOpen() || ThreadHasWork()) return;
    if (g.mergePending) GC_FlushDeferred();
    HandOver();
}

// Waits for the thread, hands over what a finished sweep left and waits again:
// afterwards nothing of a finished collection waits to be freed.
void DrainThread() {
    WaitAndMerge();
    if (!g.handOverDue || SweepOpen()) return;
    HandOver();
    WaitAndMerge();
}

// ---- set-up --------------------------------------------------------------------------

void BuildInitialState() {
    g = Collector{};
    g.enabled = true;
    g.markGate = kMarkGateSweeping;
    g.highestTouched = -1;
    g.pass = 1;
    g.lastLive = -1;
    g.disposeId = -1;
    g.autoCollect = true;
    g.targetFrameTime = 100;
    g.threaded = g.threadedRequested = true;
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        GCGenerationRecord& r = g.gens[k];
        r = GCGenerationRecord{};
        r.rememberedSet = new GCRememberedSet(16);
        r.generation = k;
        ResetRecord(r, false);
    }
    ObjectTable& t = g.table;
    t.capacity = kInitialTableCapacity;
    t.slots = static_cast<ZZObjectBase**>(KV_ALLOC(sizeof(ZZObjectBase*) * uint64_t(t.capacity), true));
    t.occupied = static_cast<uint32_t*>(KV_ALLOC(sizeof(uint32_t) * uint64_t((t.capacity + 31) / 32), true));
    if (!t.slots || !t.occupied) OutOfMemory("object table");
    PushRange(0, t.capacity - 1);
    g.weakRefs = new HashMap<void*, void*>(16);
    g.initialised = true;
}

void FreeCollectorStorage() {
    for (GCGenerationRecord& r : g.gens) {
        delete r.rememberedSet;
        r.rememberedSet = nullptr;
        KV_FREE(r.rootList);
        r.rootList = nullptr;
        r.rootCount = r.rootCapacity = 0;
    }
    FreeKeptArrays();
    KV_FREE(g.table.slots);
    KV_FREE(g.table.occupied);
    KV_FREE(g.table.ranges);
    g.table = ObjectTable{};
    KV_FREE(g.bitmap);
    g.bitmap = nullptr;
    g.bitmapWords = 0;
    FreeArray(g.gray, g.grayCount, g.grayCapacity);
    FreeArray(g.dead, g.deadCount, g.deadCapacity);
    FreeArray(g.context, g.contextCount, g.contextCapacity);
    FreeArray(g.handOver, g.handOverCount, g.handOverCapacity);
    FreeArray(g.pending, g.pendingCount, g.pendingCapacity);
    delete g.weakRefs;
    g.weakRefs = nullptr;
    FreeDeferralStorage(g_threadDeferral);
    FreeDeferralStorage(g_mainDeferral);
    g.initialised = false;
}

// Holders GC_ClearOnTearDown registered: a few shared prototypes.
ZZObjectBase** g_tearDownHolders[16];
int32_t g_tearDownHolderCount = 0;

// Frees every object the collector owns, then its storage.
void TearDown() {
    GC_StopThread();
    if (g.state == GC_STATE_SWEEPING) CompleteSweep();
    DrainThread();
    DeleteDeferredHolders(g_threadDeferral);
    ObjectTable& t = g.table;
    ZZObjectBase** all = nullptr;
    int32_t n = 0, capacity = 0;
    for (int32_t i = 0; i < t.capacity; ++i) {
        if (!t.slots[i]) continue;
        Reserve(all, capacity, n + 1, "object list");
        all[n++] = t.slots[i];
    }
    // Nothing may reach them through a set while they go.
    for (int32_t i = 0; i < n; ++i) ForgetByBits(all[i]);
    FreeNow(all, n);
    KV_FREE(all);
    StructPool_FreeAll();
    g_pMethodPrototype = nullptr;
    g_pInstancePrototype = nullptr;
    for (int32_t i = 0; i < g_tearDownHolderCount; ++i) *g_tearDownHolders[i] = nullptr;
    FreeCollectorStorage();
}

// Built before the process entry; at exit the thread stops and the sets and
// root lists are freed (the objects stay: the process is ending).
struct StaticConstruction {
    StaticConstruction() { BuildInitialState(); }
    ~StaticConstruction() {
        GC_StopThread();
        for (GCGenerationRecord& r : g.gens) {
            delete r.rememberedSet;
            r.rememberedSet = nullptr;
            KV_FREE(r.rootList);
            r.rootList = nullptr;
        }
        FreeKeptArrays();
        delete g.weakRefs;
        g.weakRefs = nullptr;
        g.enabled = false;
        g.initialised = false;
    }
} g_staticConstruction;

// ---- marking -------------------------------------------------------------------------

void SizeBitmap(bool clearAll) {
    const int32_t words = (g.table.capacity + 31) / 32;
    if (words > g.bitmapWords) {
        auto* grown = static_cast<uint32_t*>(KV_REALLOC(g.bitmap, sizeof(uint32_t) * uint64_t(words), false));
        if (!grown) OutOfMemory("mark bitmap");
        std::memset(grown + g.bitmapWords, 0, sizeof(uint32_t) * uint64_t(words - g.bitmapWords));
        g.bitmap = grown;
        g.bitmapWords = words;
    }
    if (clearAll && g.bitmap) std::memset(g.bitmap, 0, sizeof(uint32_t) * uint64_t(g.bitmapWords));
}

void StartCollection(int32_t gen) {
    ++g.pass;
    g.collecting = gen;
    GCGenerationRecord& rec = g.gens[gen];
    rec.prevTraversalTime = rec.traversalTime;
    rec.traversalTime = 0;
    int32_t lo = INT_MAX, hi = -1;
    for (int32_t k = 0; k <= gen; ++k) {
        lo = std::min(lo, g.gens[k].minIndex);
        hi = std::max(hi, g.gens[k].maxIndex);
    }
    g.sweepMin = lo;
    g.sweepEnd = hi + 1;
    for (int32_t i = 0; i < g.grayCount; ++i)
        if (g.gray[i].object) g.gray[i].object->flags &= ~OBJECT_FLAG_QUEUED;
    g.grayCount = g.grayResume = 0;
    g.deadCount = 0;
    g.state = GC_STATE_MARKING;
    g.touched = 0;
    g.markGate = gen;
    SizeBitmap(true);
    int32_t maxAge = 0;
    rec.rememberedSet->ForEach([&](GCRememberedSet::Entry& e) {
        auto* o = static_cast<ZZObjectBase*>(e.key);
        if (o->generation == gen) maxAge = std::max(maxAge, static_cast<int32_t>(g.pass - o->creationPass));
        GC_GrayPush(o, true);
    });
    rec.maxAge = maxAge;
}

// Leaves the pass: nothing of it is freed; the next collection starts afresh.
void AbandonPass() {
    g.state = GC_STATE_ABANDONED;
    g.sweepMin = g.sweepEnd = 0;
    g.deadCount = 0;
    g.markGate = kMarkGateSweeping;
}

// When a slice stops: past its deadline, once it did its minimum work
// (entries marked or objects freed). The minimum keeps a collection ahead of
// what is made meanwhile (everything made during a collection survives it),
// so the heap stays bounded even when the clock says stop.
struct SliceLimits {
    int64_t deadline = INT64_MAX;
    float minimumWork = 0.0f;
    bool Over(int64_t now, int32_t done) const { return now > deadline && static_cast<float>(done) >= minimumWork; }
};

SliceLimits LimitsFor(int64_t start, int64_t budget, bool forced) {
    SliceLimits l;
    if (forced) return l;
    l.deadline = start + budget;
    l.minimumWork = g.minWork;
    return l;
}

struct SliceGuard {
    SliceGuard() { g.inSlice = true; }
    ~SliceGuard() { g.inSlice = false; }
};

int64_t SliceBudget(int64_t now) {
    const int64_t t = g.targetFrameTime;
    if (t >= 0) return t;
    if (g.fps <= 0.0) return -t;
    const int64_t frameEnd = g.frameStart + static_cast<int64_t>(1000000.0 / g.fps);
    int64_t left = frameEnd - now;
    if (g.presentTail > 0) left -= g.presentTail;
    left -= kReserveAfterCollector;
    return std::max(-t, left);
}

void Sweep(int32_t* survivorsOut) {
    g.markGate = kMarkGateSweeping;
    g.deadCount = 0;
    g.firstDeadSlot = -1;
    int32_t survivors = 0;
    const int32_t lo = std::max(0, g.sweepMin);
    const int32_t hi = std::min(g.sweepEnd, g.table.capacity);
    for (int32_t w = lo >> 5; lo < hi && w <= (hi - 1) >> 5; ++w) {
        uint32_t range = ~0u;
        if (w == lo >> 5) range &= ~0u << (lo & 31);
        if (w == (hi - 1) >> 5 && (hi & 31)) range &= ~0u >> (32 - (hi & 31));
        const uint32_t occupied = g.table.occupied[w] & range;
        const uint32_t marks = w < g.bitmapWords ? g.bitmap[w] : 0u;
        survivors += std::popcount(occupied & marks);
        for (uint32_t deadBits = occupied & ~marks; deadBits; deadBits &= deadBits - 1) {
            const int32_t slot = w * 32 + std::countr_zero(deadBits);
            Reserve(g.dead, g.deadCapacity, g.deadCount + 1, "dead list");
            g.dead[g.deadCount++] = g.table.slots[slot];
            if (g.firstDeadSlot < 0) g.firstDeadSlot = slot;
        }
    }
    *survivorsOut = survivors;
}

bool Collectable(const ZZObjectBase* o, int32_t gen) { return o && o->creationPass != g.pass && o->generation <= gen; }

// Whether a dead object could have a dispose method to call.
bool DisposePossible() {
    if (g.disposeId < 0) g.disposeId = Variable_FindId("@@Dispose@@");
    return g.disposeId >= 0 && g.gameRunning && g_ObjectServices.callMethodBoundSelf;
}

// Calls the dispose methods of dead objects; true when any ran.
bool RunDisposeMethods(int32_t gen) {
    if (!DisposePossible()) return false;
    bool ran = false;
    for (int32_t i = 0; i < g.deadCount; ++i) {
        ZZObjectBase* o = g.dead[i];
        if (!Collectable(o, gen) || (o->flags & OBJECT_FLAG_DISPOSED)) continue;
        const RValue* var = o->GetDisposeVar();
        if (!var || RValue_GetKind(var) == KIND_UNSET) continue;
        // Marked first, so a method that throws is not called again for the
        // same death.
        o->flags |= OBJECT_FLAG_DISPOSED;
        ran = true;
        const RValue method = *var;  // objects are not counted: a plain copy
        RValue result;
        result.i64 = 0;
        result.flags = 0;
        result.kind = KIND_UNDEFINED;
        g_ObjectServices.callMethodBoundSelf(o, &result, &method, 0, nullptr);
        RValue_Release(&result);
    }
    return ran;
}

// The mark bit of a slot (slots past the bitmap are unmarked).
inline bool MarkedSlot(int32_t slot) { return slot < g.bitmapWords * 32 && ((g.bitmap[slot >> 5] >> (slot & 31)) & 1u); }

// True for an object of the fixed dead set that the sweep has not freed yet:
// from the end of marking on it is as good as gone to everything outside the
// collector.
bool AwaitingSweep(const ZZObjectBase* o) {
    if (!SweepOpen() || !o) return false;
    const int32_t slot = o->tableIndex;
    return slot >= std::max(0, g.sweepMin) && slot < g.sweepCursor && !MarkedSlot(slot) && Collectable(o, g.collecting);
}

// Weak references whose target is in the dead set are cleared when marking
// ends, as the target's release would (first to last); the target's own
// release later finds its list empty.
void ClearWeakRefsOfDeadTargets() {
    if (g.weakRefs->count == 0) return;
    g.weakRefs->ForEach([](HashMap<void*, void*>::Entry& e) {
        ZZObjectBase* target = static_cast<CWeakRef*>(e.key)->target;
        if (target && AwaitingSweep(target)) target->ZZObjectBase::PreFree();
    });
}

// Marking has ended: the dead set is what the bitmap leaves unmarked in the
// sweep range, less what this pass made. The sweep then frees it in steps.
void BeginSweep(int32_t gen, bool forced) {
    g.markGate = kMarkGateSweeping;
    g.threaded = g.threadedRequested;
    g.sweepThreaded = g.threaded && !forced && g_threadRunning.load(std::memory_order_acquire);
    // Freeing here deletes array holders when the sweep ends: every count the
    // thread's earlier batches hand back must have been dropped by then.
    if (!g.sweepThreaded) DrainThread();
    g.sweepCursor = std::clamp(g.sweepEnd, 0, g.table.capacity);
    g.sweepSurvivors = 0;
    g.finishPhase = 0;
    g.firstDeadSlot = -1;
    g.gens[gen].collected = 0;
    g.state = GC_STATE_SWEEPING;
    ClearWeakRefsOfDeadTargets();
}

// Frees one dead object: it leaves its remembered sets, then is freed here or
// (threaded) released from the table and kept for the thread.
void FreeDeadObject(ZZObjectBase* o) {
    ForgetByBits(o);
    if (!g.sweepThreaded) {
        FreeOnMainThread(o);
        return;
    }
    o->PreFree();
    GCObjectTable_Remove(o);
    Reserve(g.pending, g.pendingCapacity, g.pendingCount + 1, "hand-over list");
    g.pending[g.pendingCount++] = o;
}

// Sweeps down from the cursor, a word of 32 slots at a time, until the
// deadline (read every few words and every 32 frees; at least one word per
// step); true when the whole range is swept. Dead objects go in descending
// slot order, so the lowest freed slot ends on top of the free ranges.
bool SweepStep(const SliceLimits& limits) {
    const int32_t gen = g.collecting;
    const int32_t lo = std::max(0, g.sweepMin);
    int32_t freed = 0, words = 0, freedInStep = 0;
    while (g.sweepCursor > lo) {
        const int32_t hi = g.sweepCursor;
        const int32_t w = (hi - 1) >> 5;
        const int32_t first = std::max(lo, w << 5);
        uint32_t range = ~0u << (first & 31);
        if (hi & 31) range &= ~0u >> (32 - (hi & 31));
        const uint32_t occupied = g.table.occupied[w] & range;
        const uint32_t marks = w < g.bitmapWords ? g.bitmap[w] : 0u;
        g.sweepSurvivors += std::popcount(occupied & marks);
        for (uint32_t deadBits = occupied & ~marks; deadBits;) {
            const int32_t bit = 31 - std::countl_zero(deadBits);
            deadBits &= ~(1u << bit);
            const int32_t slot = (w << 5) + bit;
            g.firstDeadSlot = slot;
            ZZObjectBase* o = g.table.slots[slot];
            if (!Collectable(o, gen)) continue;
            ++g.gens[gen].collected;
            FreeDeadObject(o);
            ++freed;
            ++freedInStep;
        }
        // The word is done: objects made from now on in its slots are past the sweep.
        g.sweepCursor = first;
        ++words;
        if ((freed >= kTimeCheckInterval || words >= 64) && g.sweepCursor > lo) {
            freed = words = 0;
            if (limits.Over(Timing_GetMicros(), freedInStep)) break;
        }
    }
    if (!g.sweepThreaded) ReleaseDeferredValues(g_mainDeferral);
    return g.sweepCursor <= lo;
}
void RotateRememberedSets(int32_t gen) {
    if (gen < 2) return;
    GCRememberedSet* emptied = g.gens[gen - 2].rememberedSet;
    GCRememberedSet* into = g.gens[gen - 1].rememberedSet;
    // The union goes to gen - 1 and an empty set to generation 0 whichever
    // of the two holds it: the smaller set is poured into the larger one, so
    // a large set is neither reinserted entry by entry nor regrown by doubling.
    if (into->count < emptied->count) std::swap(into, emptied);
    emptied->ForEach([&](GCRememberedSet::Entry& e) { into->Insert(e.key, e.value); });
    for (int32_t k = gen - 2; k >= 1; --k) g.gens[k].rememberedSet = g.gens[k - 1].rememberedSet;
    emptied->Clear();
    g.gens[gen - 1].rememberedSet = into;
    g.gens[0].rememberedSet = emptied;
}

// Promotes the survivors of generations 0 to gen - 2 at once (with the
// rotation of the sets, so that every object stays in the sets of its
// generation), then leaves the compaction of the table to CompactStep.
void BeginCompaction(int32_t gen, int32_t survivors) {
    g.compacting = false;
    const bool sparse = survivors > 0 && static_cast<float>(g.sweepEnd - g.sweepMin) / static_cast<float>(survivors) > 2.0f;
    if (gen < 2 && !sparse) return;
    const int32_t r = gen >= 2 ? gen - 2 : gen;
    int32_t start = INT_MAX, end = -1;
    for (int32_t k = 0; k <= r; ++k) {
        start = std::min(start, g.gens[k].minIndex);
        end = std::max(end, g.gens[k].maxIndex);
        g.gens[k].minIndex = INT_MAX;
        g.gens[k].maxIndex = -1;
    }
    if (g.firstDeadSlot >= 0) start = std::min(start, g.firstDeadSlot);
    ObjectTable& t = g.table;
    end = std::min(end, t.capacity - 1);
    if (gen >= 2) {
        for (int32_t i = start; i <= end;) {
            if ((i & 31) == 0 && t.occupied[i >> 5] == 0) {
                i += 32;
                continue;
            }
            if (Occupied(i) && t.slots[i]->generation < gen - 1) ++t.slots[i]->generation;
            ++i;
        }
    }
    t.rangeCount = 0;
    if (end + 1 < t.capacity) PushRange(std::max(end + 1, 0), t.capacity - 1);
    g.compactCursor = start;
    g.compactEnd = end;
    g.compactLast = start == INT_MAX ? INT_MAX : start - 1;
    g.compacting = true;
}

// Moves each object of the walked range to the lowest free slot above the
// last placed one, within the slice's limits (read every 64 objects); true when the
// range is done. An object made meanwhile in the free stretch behind the walk
// stays where it is.
bool CompactStep(const SliceLimits& limits) {
    ObjectTable& t = g.table;
    const int32_t end = std::min(g.compactEnd, t.capacity - 1);
    int32_t last = g.compactLast;
    int32_t i = g.compactCursor;
    int32_t moved = 0;
    while (i <= end) {
        if ((i & 31) == 0 && t.occupied[i >> 5] == 0) {
            i += 32;
            continue;
        }
        if (!Occupied(i)) {
            ++i;
            continue;
        }
        while (last + 1 < i && Occupied(last + 1)) {
            ++last;
            NoteIndex(t.slots[last]->generation, last);
        }
        ZZObjectBase* o = t.slots[i];
        const int32_t j = last + 1;  // every slot between the last placed one and i is free
        if (j < i) {
            t.slots[j] = o;
            t.slots[i] = nullptr;
            SetOccupied(j);
            ClearOccupied(i);
            o->tableIndex = j;
        }
        last = o->tableIndex;
        NoteIndex(o->generation, last);
        ++i;
        if (++moved % 64 == 0 && i <= end && limits.Over(Timing_GetMicros(), moved)) {
            g.compactCursor = i;
            g.compactLast = last;
            return false;
        }
    }
    t.rangeCount = 0;
    if (last < t.capacity) PushRange(std::max(last, 0), t.capacity - 1);
    g.compacting = false;
    return true;
}

void RecordStatistics(int32_t gen, int32_t frame) {
    GCGenerationRecord& rec = g.gens[gen];
    if (rec.lastCollectFrame == -1) {
        rec.baseCollected = rec.collected;
        rec.baseTouched = g.touched;
        rec.refGeneration = gen;
    } else if (frame > rec.lastCollectFrame + 1) {
        rec.refGeneration = gen;
        for (int32_t k = gen + 1; k < GC_GENERATIONS; ++k) {
            if (g.gens[k].lastCollectFrame <= rec.lastCollectFrame) continue;
            rec.baseTouched = g.touched;
            rec.collectRatio = g.touched ? static_cast<float>(rec.collected) / static_cast<float>(g.touched) : 4096.0f;
            rec.prevMaxAge = rec.maxAge;
            rec.refGeneration = k;
        }
    }
    rec.lastCollectFrame = frame;
    rec.touched = g.touched;
}

bool SweepOpen() { return g.state == GC_STATE_SWEEPING && g.finishPhase == 0; }

// The sweep is complete: the pass's objects can go to the thread (or the
// holders deferred here are deleted, every count into them having been
// dropped); the sets rotate with the promotion of the survivors.
void EndSweep() {
    const int32_t gen = g.collecting;
    g.finishPhase = 1;
    if (g.sweepThreaded) {
        g.handOverDue = true;
        TryHandOver();
    } else {
        DeleteDeferredHolders(g_mainDeferral);
    }
    RotateRememberedSets(gen);
    BeginCompaction(gen, g.sweepSurvivors);
}

// One step of a collection whose marking has ended: sweep, then compact, then
// the statistics; true when the collection is finished.
bool FinishStep(const SliceLimits& limits, int32_t frame) {
    if (g.finishPhase == 0) {
        if (!SweepStep(limits)) return false;
        EndSweep();
    }
    if (g.compacting && !CompactStep(limits)) return false;
    RecordStatistics(g.collecting, frame);
    g.state = GC_STATE_IDLE;
    g.finishPhase = 0;
    g.sweepMin = g.sweepEnd = 0;
    g.sweepCursor = 0;
    g.finished = true;
    TryHandOver();
    return true;
}

// Runs a collection whose marking has ended to its end at once (forced steps,
// resets, teardown).
void CompleteSweep() {
    if (g.state == GC_STATE_SWEEPING) FinishStep(SliceLimits{}, g.frame);
}

// The step-level bookkeeping after a slice (one still marking goes on next step).
void AfterSlice() {
    if (g.state == GC_STATE_MARKING || g.state == GC_STATE_SWEEPING) return;
    if (g.target < 0 || g.target >= GC_GENERATIONS) {
        ++g.frame;
        g.target = 0;
        return;
    }
    g.lastCollected = g.target;
    if (g.state == GC_STATE_ABANDONED) {
        g.state = GC_STATE_IDLE;
        ++g.frame;
        return;
    }
    GCGenerationRecord& r = g.gens[g.target];
    if (r.touched <= 200 && r.traversalTime <= 500) {
        ++g.frame;
        g.target = 0;
        return;
    }
    bool escalate = false;
    const int32_t baseSurvivors = r.baseTouched - r.baseCollected;
    const float growth = baseSurvivors > 0 ? static_cast<float>(r.touched - r.collected) / static_cast<float>(baseSurvivors) : 0.0f;
    if (growth > 2.0f) {
        escalate = true;
    } else if (g.target < 3 && r.touched > 0 && r.collectRatio == 0.0f) {
        escalate = true;
    } else {
        if (g.target < 3 && r.touched > 0 && r.collectRatio > 0.0f) {
            const float share = static_cast<float>(r.collected) / static_cast<float>(r.touched);
            escalate = share < 4.0f && share / r.collectRatio < 0.5f;
            r.collectRatio *= 1.1f;
        }
        if (!escalate && (g.target == 1 || g.target == 2)) {
            const int64_t below = g.gens[g.target - 1].traversalTime;
            escalate = below > 0 && static_cast<double>(r.traversalTime) / static_cast<double>(below) > 2.0;
        }
    }
    if (escalate) {
        ++g.target;
        if (g.target >= 4) {
            g.target = 3;
            g.gens[3].baseTouched = g.gens[3].touched;
        }
    } else {
        g.target = 0;
    }
    ++g.frame;
}

void ShrinkSparseSets(int32_t below) {
    for (int32_t k = 0; k < below && k < GC_GENERATIONS; ++k) {
        GCRememberedSet* s = g.gens[k].rememberedSet;
        if (s->capacity <= 16 || s->capacity <= 16 * s->count) continue;
        const int32_t wanted = std::max(16, static_cast<int32_t>(static_cast<float>(s->count) * 1.6666666f));
        int32_t p = 16;
        while (p < wanted) p <<= 1;
        if (p <= s->capacity) s->Rebuild(p);
    }
}

}  // namespace

// ---- remembered-set storage ----------------------------------------------------------

void* GCRememberedStorage::Alloc(uint64_t bytes) {
    for (int32_t i = g_keptCount - 1; i >= 0; --i) {
        if (g_kept[i].bytes != bytes) continue;
        void* entries = g_kept[i].entries;
        DropKeptArray(i);
        std::memset(entries, 0, bytes);  // touched before: no page faults
        return entries;
    }
    return KV_ALLOC(bytes, true);
}

void GCRememberedStorage::Free(void* entries, uint64_t bytes) {
    if (!entries) return;
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes) {
        KV_FREE(entries);
        return;
    }
    while (g_keptCount > 0 && (g_keptCount == kKeptArrays || g_keptBytes + bytes > kKeptMaxBytes)) {
        KV_FREE(g_kept[0].entries);
        DropKeptArray(0);
    }
    g_kept[g_keptCount++] = {entries, bytes};
    g_keptBytes += bytes;
}

// ---- object marking (the base behaviour of ZZObjectBase) -----------------------------

bool ZZObjectBase::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!g.young && generation > g.markGate) return false;
    g.young = false;
    if (lastMarkPass >= g.pass) return false;
    lastMarkPass = g.pass;
    ++g.touched;
    flags &= ~OBJECT_FLAG_DISPOSED;
    if (objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(this);
        GC_MarkValue(&method->localsReceiver, this);
        GC_MarkValue(&method->boundSelf, this);
        GC_GrayPush(method->statics, false);
    }
    if (tableIndex >= 0 && tableIndex < bitmapBits) bitmap[tableIndex >> 5] |= 1u << (tableIndex & 31);
    GC_GrayPush(prototype, false);
    if (VarMap* map = varMap) {
        for (int32_t i = 0; i < map->capacity; ++i)
            if (map->entries[i].hash) GC_MarkValue(map->entries[i].cell, this);
    }
    for (uint32_t i = 0; i < weakRefCount; ++i) GC_GrayPush(weakRefs[i], false);
    return true;
}

bool ZZObjectBase::MarkOnlyThis(uint32_t* bitmap, int32_t bitmapBits) {
    if (lastMarkPass >= g.pass) return false;
    lastMarkPass = g.pass;
    if (tableIndex >= 0 && tableIndex < bitmapBits) bitmap[tableIndex >> 5] |= 1u << (tableIndex & 31);
    return true;
}

void ZZObjectBase::MarkChildren(uint32_t* bitmap, int32_t bitmapBits) {
    if (prototype) prototype->MarkOnlyThis(bitmap, bitmapBits);
    if (VarMap* map = varMap) {
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash) continue;
            const uint32_t kind = RValue_GetKind(e.cell);
            if ((kind == KIND_OBJECT || kind == KIND_ACCESSOR) && e.cell->obj) e.cell->obj->MarkOnlyThis(bitmap, bitmapBits);
        }
    }
}

void GC_GrayPush(ZZObjectBase* object, bool young) {
    if (!object || (object->flags & OBJECT_FLAG_QUEUED) || object->lastMarkPass == g.pass) return;
    if (!young && object->generation > g.markGate) return;
    object->flags |= OBJECT_FLAG_QUEUED;
    Reserve(g.gray, g.grayCapacity, g.grayCount + 1, "gray list");
    g.gray[g.grayCount++] = {object, 0, static_cast<uint8_t>(young ? 1 : 0)};
}

void GC_MarkValue(const RValue* value, ZZObjectBase*) {
    switch (RValue_GetKind(value)) {
    case KIND_ARRAY:
        if (value->arr) GC_GrayPush(value->arr->holder, false);
        break;
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        GC_GrayPush(value->obj, false);
        break;
    default:
        break;
    }
}

// ---- set-up --------------------------------------------------------------------------

void GC_Init() {
    KV_ASSERT(Thread_IsMain());
    if (g.initialised) TearDown();
    KV_ASSERT(!GC_IsThreadRunning());  // the state it shares is rebuilt below
    g_threadStop.store(false);
    BuildInitialState();
}

void GC_ClearOnTearDown(ZZObjectBase** holder) {
    for (int32_t i = 0; i < g_tearDownHolderCount; ++i)
        if (g_tearDownHolders[i] == holder) return;
    // A fixed handful of callers; more would leave a holder dangling.
    if (g_tearDownHolderCount == int32_t(sizeof g_tearDownHolders / sizeof g_tearDownHolders[0])) std::abort();
    g_tearDownHolders[g_tearDownHolderCount++] = holder;
}

void GC_Shutdown() {
    if (g.initialised) TearDown();
}

bool GC_IsEnabled() { return g.enabled; }
void GC_SetEnabled(bool enabled) { g.enabled = enabled; }

int32_t GC_GetAllocationGeneration() { return g.allocationGeneration; }
void GC_SetAllocationGeneration(int32_t generation) { g.allocationGeneration = std::clamp(generation, 0, GC_GENERATIONS - 1); }

void GC_SetGlobalObjects(ZZObjectBase* global, GCObjectContainer* container) {
    if (g.global && g.global != global) GC_ForgetObject(g.global);
    g.global = global;
    g.container = container;
    if (global && g.enabled) ObjectSet_AddMarked(&g.gens[GC_GENERATIONS - 1], global);
}
ZZObjectBase* GC_GetGlobalObject() { return g.global; }
GCObjectContainer* GC_GetObjectContainer() { return g.container; }

void GC_SetRootsHook(GCRootsHook hook) { g.rootsHook = hook; }

void GC_SetGameRunning(bool running) { g.gameRunning = running; }
bool GC_IsGameRunning() { return g.gameRunning; }
int32_t GC_GetDisposeVarId() {
    if (g.disposeId < 0) g.disposeId = Variable_FindId("@@Dispose@@");
    return g.disposeId;
}

// ---- object table --------------------------------------------------------------------

namespace {
// Grows the table by half, the new slots on top of the free ranges.
void GrowTable() {
    ObjectTable& t = g.table;
    {
        const int32_t old = t.capacity;
        if (old > INT32_MAX / 3 * 2 - 2) OutOfMemory("object table");
        const int32_t grown = (old + 1) * 3 / 2;
        auto* slots = static_cast<ZZObjectBase**>(KV_REALLOC(t.slots, sizeof(ZZObjectBase*) * uint64_t(grown), false));
        if (!slots) OutOfMemory("object table");
        std::memset(slots + old, 0, sizeof(ZZObjectBase*) * uint64_t(grown - old));
        const int32_t oldWords = (old + 31) / 32, words = (grown + 31) / 32;
        auto* occupied = static_cast<uint32_t*>(KV_REALLOC(t.occupied, sizeof(uint32_t) * uint64_t(words), false));
        if (!occupied) OutOfMemory("object table");
        std::memset(occupied + oldWords, 0, sizeof(uint32_t) * uint64_t(words - oldWords));
        t.slots = slots;
        t.occupied = occupied;
        t.capacity = grown;
        PushRange(old, grown - 1);
    }
}

int32_t TakeRangeSlot() {
    ObjectTable& t = g.table;
    int32_t slot = -1;
    while (t.rangeCount > 0 && slot < 0) {
        FreeRange& r = t.ranges[t.rangeCount - 1];
        const int32_t f = r.first;
        if (f < t.capacity && !Occupied(f)) slot = f;
        if (f + 1 > r.last) --t.rangeCount;
        else r.first = f + 1;
    }
    return slot;
}
}  // namespace

int32_t GCObjectTable_Add(ZZObjectBase* object) {
    Thread_CheckMain(kAllocReason);
    ObjectTable& t = g.table;
    if (t.count == t.capacity) GrowTable();
    int32_t slot = TakeRangeSlot();
    // While the table is being compacted the free slots of the walked range
    // are not handed out (only the ranges above it are): the walk must not
    // meet what is made meanwhile.
    if (slot < 0 && g.compacting && g.state == GC_STATE_SWEEPING) {
        GrowTable();
        slot = TakeRangeSlot();
    }
    if (slot < 0) {
        for (int32_t k = 0; k < t.capacity && slot < 0; ++k) {
            const int32_t i = (t.hint + k) % t.capacity;
            if (!t.slots[i]) slot = i;
        }
    }
    t.slots[slot] = object;
    t.hint = slot;
    SetOccupied(slot);
    ++t.count;
    object->tableIndex = slot;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakRefs) g.weakRefs->Insert(object, object);
    return slot;
}

void GCObjectTable_Remove(ZZObjectBase* object) {
    const int32_t i = object->tableIndex;
    ObjectTable& t = g.table;
    if (i < 0 || !g.initialised || i >= t.capacity || t.slots[i] != object) {
        object->tableIndex = -1;
        return;
    }
    t.slots[i] = nullptr;
    PushRange(i, i);
    if (i < t.hint) t.hint = i;
    ClearOccupied(i);
    --t.count;
    object->tableIndex = -1;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakRefs) g.weakRefs->Remove(object);
}

int32_t GCObjectTable_Capacity() { return g.table.capacity; }
int32_t GCObjectTable_Count() { return g.table.count; }
ZZObjectBase* GCObjectTable_Get(int32_t slot) {
    return slot >= 0 && slot < g.table.capacity ? g.table.slots[slot] : nullptr;
}
ZZObjectBase* GCObjectTable_Find(const void* address) {
    if (!address || reinterpret_cast<uintptr_t>(address) % alignof(ZZObjectBase)) return nullptr;
    for (int32_t s = 0; s < g.table.capacity; ++s)
        if (g.table.slots[s] == address) return AwaitingSweep(g.table.slots[s]) ? nullptr : g.table.slots[s];
    return nullptr;
}
ZZObjectBase* GC_ObjectOfPtrValue(const RValue* value) {
    if (RValue_GetKind(value) != KIND_PTR || (value->flags & RVALUE_STAMP_BIT)) return nullptr;
    return GCObjectTable_Find(value->ptr);
}

void GC_RegisterObject(ZZObjectBase* object) {
    const int32_t slot = GCObjectTable_Add(object);
    object->generation = g.allocationGeneration;
    object->creationPass = g.pass;
    if (g.enabled) NoteIndex(object->generation, slot);
}

// ---- generations ---------------------------------------------------------------------

GCGenerationRecord* GC_GetGenerationRecord(int32_t generation) {
    return generation >= 0 && generation < GC_GENERATIONS ? &g.gens[generation] : nullptr;
}

void GCGenerationList_Push(GCGenerationRecord* record, ZZObjectBase* object, bool force) {
    if (!record || !object || (!force && object->generation != record->generation)) return;
    Reserve(record->rootList, record->rootCapacity, record->rootCount + 1, "root list");
    record->rootList[record->rootCount++] = object;
}

void ObjectSet_AddMarked(GCGenerationRecord* record, ZZObjectBase* object) {
    if (!record || !object) return;
    object->flags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
    record->rememberedSet->Insert(object, object);
}

void GC_ForgetObject(ZZObjectBase* object) {
    if (!object || !g.initialised) return;
    const int32_t own = std::clamp(object->generation, 0, GC_GENERATIONS - 1);
    for (int32_t k = 0; k <= own; ++k)
        if (g.gens[k].rememberedSet) g.gens[k].rememberedSet->Remove(object);
    object->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
}

uint32_t GC_GetPassCounter() { return g.pass; }

void GC_OnObjectDeleted(ZZObjectBase* object) {
    if (!g.initialised) return;
    if (object->tableIndex >= 0) GCObjectTable_Remove(object);
    if (object->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) GC_ForgetObject(object);
    if (object->flags & OBJECT_FLAG_QUEUED) {
        for (int32_t i = g.grayResume; i < g.grayCount; ++i)
            if (g.gray[i].object == object) g.gray[i].object = nullptr;
        object->flags &= ~OBJECT_FLAG_QUEUED;
    }
    // A dispose method may delete an object the sweep found dead.
    if (g.inSlice)
        for (int32_t i = 0; i < g.deadCount; ++i)
            if (g.dead[i] == object) g.dead[i] = nullptr;
    if (g.global == object) g.global = nullptr;
    if (g.container == object) g.container = nullptr;
}

// ---- barrier and context stack -------------------------------------------------------

void GC_WriteBarrier(ZZObjectBase* c, ZZObjectBase* o) {
    if (!g.enabled) return;
    Thread_CheckMain(kCopyReason);
    if (!c || !o) return;
    const uint32_t pass = g.pass;
    const bool marking = g.state == GC_STATE_MARKING;
    // Queues o when this pass has not reached it yet and may still free it.
    const bool candidate = marking && o->creationPass != pass && o->lastMarkPass < pass && o->generation <= g.collecting;
    bool queued = false;
    if (candidate && (c->lastMarkPass >= pass || c->creationPass == pass)) {
        GC_GrayPush(o, false);
        queued = true;
    }
    if (c->generation <= o->generation) return;
    // Bit 5 alone means o already sits in its own generation's set (the sets
    // rotate with promotion, and every removal clears the bit): a repeated
    // store skips the hash.
    if ((o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) != OBJECT_FLAG_REMEMBERED) {
        o->flags |= OBJECT_FLAG_REMEMBERED;
        g.gens[std::clamp(o->generation, 0, GC_GENERATIONS - 1)].rememberedSet->Insert(o, o);
    }
    if (candidate && !queued) GC_GrayPush(o, false);
    for (int32_t k = o->generation + 1; k < c->generation && k < GC_GENERATIONS; ++k) {
        c->flags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
        g.gens[k].rememberedSet->Insert(c, c);
    }
}

void GC_PushRoot(ZZObjectBase* object) {
    if (!g.enabled) return;
    Reserve(g.context, g.contextCapacity, g.contextCount + 1, "context stack");
    g.context[g.contextCount++] = object;
}

void GC_PopRoots(int32_t n) {
    KV_ASSERT(n >= 0);
    g.contextCount = n >= g.contextCount ? 0 : g.contextCount - std::max(0, n);
}

ZZObjectBase* GCContextStack_Top() { return g.contextCount > 0 ? g.context[g.contextCount - 1] : nullptr; }
int32_t GCContextStack_Count() { return g.contextCount; }
void GCContextStack_Restore(int32_t n) {
    if (n >= 0 && n < g.contextCount) g.contextCount = n;
}

void GC_TrackMaxGeneration(ZZObjectBase* holder) {
    if (holder && holder->generation > g.highestTouched) g.highestTouched = holder->generation;
}
int32_t GC_GetHighestTouchedGeneration() { return g.highestTouched; }
void GC_ResetHighestTouchedGeneration() { g.highestTouched = -1; }

// ---- deferral ------------------------------------------------------------------------

void GCDeferral_AddRelease(GCDeferralRecord* record, RValue* cell, bool returnCell) {
    if (!record || !cell) return;
    if (record->releaseCount == record->releaseCapacity) {
        const int32_t c = record->releaseCapacity ? record->releaseCapacity * 2 : 1;
        auto* values = static_cast<RValue**>(KV_REALLOC(record->releaseValues, sizeof(RValue*) * uint64_t(c), false));
        if (!values) OutOfMemory("release list");
        record->releaseValues = values;
        auto* marks = static_cast<uint8_t*>(KV_REALLOC(record->releaseMarks, uint64_t(c), false));
        if (!marks) OutOfMemory("release list");
        record->releaseMarks = marks;
        record->releaseCapacity = c;
    }
    record->releaseValues[record->releaseCount] = cell;
    record->releaseMarks[record->releaseCount] = returnCell ? 1 : 0;
    ++record->releaseCount;
}

void GCDeferral_AddArrayHolder(GCDeferralRecord* record, GCArrayThing* holder) {
    if (!record) return;
    Reserve(record->holders, record->holderCapacity, record->holderCount + 1, "array holder list");
    record->holders[record->holderCount++] = holder;
}

RValueBatch* GCDeferral_Batch(GCDeferralRecord* record) { return record ? &record->batch : nullptr; }

// ---- the global object container -----------------------------------------------------

bool ObjectContainer_Add(ZZObjectBase* object) {
    if (!g.container) return false;
    g.container->Add(object);
    return true;
}

void ObjectContainer_Remove(ZZObjectBase* object) {
    if (g.container) g.container->Remove(object);
}

// ---- collecting ----------------------------------------------------------------------

void GC_MarkSweep(int32_t gen, int32_t frame, bool forced) {
    KV_ASSERT(Thread_IsMain());
    if (!g.enabled || g.inSlice || !g.initialised) return;
    SliceGuard guard;
    const int64_t start = Timing_GetMicros();
    const int64_t budget = g.lastBudget = SliceBudget(start);
    g.lastSliceProcessed = 0;
    const auto endSlice = [&](bool countTraversal) {
        const int64_t elapsed = Timing_GetMicros() - start;
        g.lastSliceTime = elapsed;
        if (countTraversal && g.collecting >= 0 && g.collecting < GC_GENERATIONS) g.gens[g.collecting].traversalTime += elapsed;
    };
    // A finished sweep whose objects still wait for the thread.
    TryHandOver();

    // A collection whose marking has ended goes on sweeping.
    if (g.state == GC_STATE_SWEEPING) {
        SizeBitmap(false);
        FinishStep(LimitsFor(start, budget, forced), frame);
        endSlice(true);
        return;
    }

    // 1-2: size the bitmap; start a collection unless one is being resumed.
    if (g.state == GC_STATE_ABANDONED) g.state = GC_STATE_IDLE;
    if (g.state == GC_STATE_IDLE) {
        if (gen < 0 || gen >= GC_GENERATIONS) {
            endSlice(false);
            return;
        }
        StartCollection(gen);
    } else {
        SizeBitmap(false);
    }
    gen = g.collecting;
    GCGenerationRecord& rec = g.gens[gen];

    // 3: the engine roots of this slice.
    rec.rootCount = 0;
    if (g.rootsHook) {
        ZZObjectBase* roots[3] = {nullptr, nullptr, nullptr};
        const int32_t n = std::clamp(g.rootsHook(roots), 0, 3);
        for (int32_t i = 0; i < n; ++i) GCGenerationList_Push(&rec, roots[i], true);
    }
    for (int32_t i = 0; i < rec.rootCount; ++i) GC_GrayPush(rec.rootList[i], true);

    // 4: the minimum work follows the growth of live objects.
    const int32_t live = g.table.count;
    g.minWork = g.lastLive >= 0 ? g.minWork * 0.98f + static_cast<float>(std::max(0, live - g.lastLive)) * 3.0f * 0.02f : 0.0f;
    g.lastLive = live;

    // 5: marking, within the budget. The time is read every 32 entries (see
    // SliceLimits for when the slice ends). Every slice marks at least 32
    // entries (or empties the list), and a pass marks each object that existed
    // when it started at most once (what it makes is never queued), so marking
    // ends.
    const SliceLimits limits = LimitsFor(start, budget, forced);
    const int32_t bits = g.bitmapWords * 32;
    int32_t processed = 0;
    while (g.grayResume < g.grayCount) {
        const GrayEntry e = g.gray[g.grayResume++];
        if (!e.object) continue;  // deleted by its owner while queued
        if (e.young) g.young = true;
        e.object->Mark(g.bitmap, bits);
        g.young = false;
        e.object->flags &= ~OBJECT_FLAG_QUEUED;
        ++processed;
        if (!forced && processed % kTimeCheckInterval == 0) {
            const int64_t now = Timing_GetMicros();
            if (limits.Over(now, processed)) {
                g.lastSliceProcessed = processed;
                endSlice(true);
                return;
            }
        }
    }
    g.lastSliceProcessed = processed;

    // 6: marking has ended. Dispose methods (when a game could have any) need
    // the whole dead set first; one that ran (or threw) abandons the pass.
    if (DisposePossible()) {
        int32_t survivors = 0;
        Sweep(&survivors);
        bool ran;
        try {
            ran = RunDisposeMethods(gen);
        } catch (...) {
            AbandonPass();
            endSlice(true);
            throw;
        }
        g.deadCount = 0;
        if (ran) {
            AbandonPass();
            endSlice(true);
            return;
        }
    }

    // 7: the dead set is fixed (weak references to it are cleared now); the
    // sweep frees it, then the sets rotate and the table is compacted, in
    // steps within the budget.
    BeginSweep(gen, forced);
    FinishStep(limits, frame);
    endSlice(true);
}

void GC_Collect(int32_t generation) {
    KV_ASSERT(Thread_IsMain());
    if (g.inSlice || !g.initialised) return;
    g.finished = false;
    if (!g.autoCollect && !g.requested) return;
    bool forced = false;
    if (g.requested || generation >= 0) {
        // A collection whose marking has ended is finished first (its dead
        // set is fixed and partly freed); one still marking is abandoned.
        if (g.state == GC_STATE_SWEEPING) {
            CompleteSweep();
            AfterSlice();
        }
        if (g.state != GC_STATE_IDLE) g.state = GC_STATE_IDLE;
        forced = true;
    }
    g.requested = false;
    if (g.state != GC_STATE_MARKING && g.state != GC_STATE_SWEEPING) {
        if (generation >= 0) {
            g.target = generation;
        } else {
            const int32_t wanted = std::min(g.highestTouched + 1, 3);
            if (wanted > g.target) g.target = wanted;
            g.highestTouched = -1;
        }
        ShrinkSparseSets(g.target);
    }
    try {
        GC_MarkSweep(g.target, g.frame, forced);
    } catch (...) {
        AfterSlice();
        g.lastCollectorEnd = Timing_GetMicros();
        throw;
    }
    AfterSlice();
    g.lastCollectorEnd = Timing_GetMicros();
}

void GC_CollectFull() {
    if (g.headless || g.inSlice || !g.initialised) return;
    const bool saved = g.autoCollect;
    g.autoCollect = true;
    struct Restore {
        bool value;
        ~Restore() { g.autoCollect = value; }
    } restore{saved};
    GC_Collect(4);
    DrainThread();
}

void GC_SyncThread() {
    if (!g.initialised) return;
    DrainThread();
    if (g.global) GC_ForgetObject(g.global);
    g.global = nullptr;
    g.container = nullptr;
    g_pMethodPrototype = nullptr;
    g_pInstancePrototype = nullptr;
}

void GC_ResetGenerations() {
    if (!g.initialised) return;
    CompleteSweep();
    DrainThread();
    // Forced collections free on this thread: holders a last threaded batch
    // deferred would otherwise wait for a batch that never comes.
    DeleteDeferredHolders(g_threadDeferral);
    g.target = 0;
    g.frame = 0;
    if (g.state != GC_STATE_IDLE) g.state = GC_STATE_IDLE;
    for (GCGenerationRecord& r : g.gens) {
        // The barrier trusts the remembered bits: they leave with the entries.
        r.rememberedSet->ForEach([](GCRememberedSet::Entry& e) {
            static_cast<ZZObjectBase*>(e.key)->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
        });
        r.rememberedSet->Clear();
        ResetRecord(r, true);
    }
}

void GC_FlushDeferred() {
    if (ThreadHasWork()) return;  // the thread still owns the record
    StructPool_MergeDeferred();
    ReleaseDeferredValues(g_threadDeferral);
    g.handOverCount = 0;
    g.mergePending = false;
}

void GC_StartThread() {
    if (g_threadRunning.load() || !g.initialised) return;
    g_threadStop.store(false, std::memory_order_release);
    g_thread.passSelf = 0;
    if (g_thread.Start(GC_ThreadLoop, nullptr, "GC Thread", 1)) g_threadRunning.store(true, std::memory_order_release);
}

void GC_StopThread() {
    if (!g_threadRunning.load(std::memory_order_acquire)) return;
    // Pending work is finished first, so nothing handed over is lost.
    while (ThreadHasWork()) {
        g_thread.Signal();
        std::this_thread::yield();
    }
    g_threadStop.store(true, std::memory_order_release);
    g_thread.Signal();
    g_thread.Join();
    g_thread.Destroy();
    g_threadRunning.store(false, std::memory_order_release);
}

bool GC_IsThreadRunning() { return g_threadRunning.load(std::memory_order_acquire); }

// ---- settings and statistics ---------------------------------------------------------

void GC_RequestCollect() {
    g.requested = true;
    g.target = 3;
}
void GC_SetAutoCollect(bool on) { g.autoCollect = on; }
bool GC_IsAutoCollect() { return g.autoCollect; }
void GC_SetTargetFrameTime(int64_t us) { g.targetFrameTime = us; }
int64_t GC_GetTargetFrameTime() { return g.targetFrameTime; }
void GC_SetThreaded(bool on) { g.threadedRequested = on; }
bool GC_IsThreaded() { return g.threaded; }
void GC_SetHeadless(bool headless) {
    g.headless = headless;
    if (headless) g.autoCollect = false;
}

void GC_SetFrameTiming(int64_t frameStartMicros, double framesPerSecond) {
    g.frameStart = frameStartMicros;
    g.fps = framesPerSecond > 0.0 ? framesPerSecond : 0.0;
    g_threadFps.store(g.fps, std::memory_order_relaxed);
}

void GC_NotePresent(int64_t presentMicros) {
    g.presentTail = g.lastCollectorEnd > 0 ? presentMicros - g.lastCollectorEnd : 0;
}

GCStats GC_GetStats() {
    GCStats s{};
    if (g.finished && g.lastCollected >= 0 && g.lastCollected < GC_GENERATIONS) {
        const GCGenerationRecord& r = g.gens[g.lastCollected];
        s.objectsTouched = r.touched;
        s.objectsCollected = r.collected;
        s.traversalTime = r.traversalTime;
    }
    s.collectionTime = g_collectionTime.load(std::memory_order_relaxed);
    s.gcFrame = g.frame;
    s.generationCollected = g.lastCollected;
    s.numGenerations = GC_GENERATIONS;
    // While a sweep is in progress the counts are those it will leave: without
    // the dead set, with the survivors it will promote moved up.
    const bool sweeping = SweepOpen();
    for (int32_t i = 0; i < g.table.capacity; ++i) {
        const ZZObjectBase* o = g.table.slots[i];
        if (!o || (sweeping && AwaitingSweep(o))) continue;
        int32_t generation = o->generation;
        if (sweeping && generation < g.collecting - 1) ++generation;
        if (generation >= 0 && generation < GC_GENERATIONS) ++s.numObjectsInGeneration[generation];
    }
    return s;
}

GCDebugInfo GC_GetDebugInfo() {
    GCDebugInfo d{};
    d.state = g.state;
    d.compacting = g.state == GC_STATE_SWEEPING && g.compacting;
    d.collecting = g.collecting;
    d.targetGeneration = g.target;
    d.graySize = g.grayCount;
    d.grayResume = g.grayResume;
    d.lastSliceProcessed = g.lastSliceProcessed;
    d.lastSliceTime = g.lastSliceTime;
    d.lastBudget = g.lastBudget;
    d.minimumWork = g.minWork;
    d.handOverRequests = g_requests.load();
    d.handOverAcks = g_acks.load();
    // Once acknowledged, the thread leaves its record alone until the next request.
    d.deferredHolders = ThreadHasWork() ? -1 : g_threadDeferral.holderCount + g_mainDeferral.holderCount;
    return d;
}
