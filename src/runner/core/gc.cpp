// The collector's set-up, settings and statistics, and the state every file
// of the collector shares (gc_internal.h). The collector as a whole is
// described in gc.h; each of its files states the invariants it keeps:
//   gc_table.cpp        the object table
//   gc_generations.cpp  generations and remembered sets
//   gc_marking.cpp      marking, the write barrier, the context stack
//   gc_sweep.cpp        the dead sets and their freeing (walks, sweep, compaction)
//   gc_collections.cpp  the young and the old collection, step by step
//   gc_schedule.cpp     slices, pacing, allocation-paced pieces, idle work
//   gc_thread.cpp       the collector thread and the hand-over
//   gc_pools.cpp        the collector's own storage and the deferral records
//
// Invariants here:
// - The collector is built before the process entry (g_staticConstruction)
//   and rebuilt by GC_Init, which first frees every object it owns; the
//   collector thread is not running while it is rebuilt.
// - Everything but the thread's batch runs on the main thread.

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

constexpr int32_t kInitialTableCapacity = 128;

// Objects made before the first look at whether allocations must assist.
constexpr int32_t kAssistEveryAtStart = 256;

}  // namespace

[[noreturn]] void OutOfMemory(const char* what) {
    std::fprintf(stderr, "out of memory for the collector's %s\n", what);
    std::abort();
}

Collector g;

namespace {

// ---- set-up -----------------------------------------------------------------------------

void ResetMarkState(MarkState& m, bool young) {
    KV_FREE(m.gray);
    delete m.frozen;
    m = MarkState{};
    m.young = young;
}

void BuildInitialState() {
    g = Collector{};
    g_preparedUsed = 0;
    g_idleHandsOver.store(false, std::memory_order_relaxed);
    g_handOverFinal = g_lastBatchFinal = true;
    g.enabled = true;
    g_GCContextStack = GCContextStack{};
    g_GCContextStack.open = true;
    g.highestTouched = -1;
    g.pass = 1;
    g.disposeId = -1;
    g.autoCollect = true;
    g.targetFrameTime = 100;
    g.threaded = g.threadedRequested = true;
    g.nextOldGeneration = 1;
    g.assistCountdown = kAssistEveryAtStart;
    g.young.m.young = true;
    g.old.lastLive = -1;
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
    if (!t.slots) OutOfMemory("object table");
    GrowSlotWords(0, t.capacity);
    PushRange(0, t.capacity - 1);
    g.weakPlaces = new HashMap<void*, void*>(16);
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
    ResetMarkState(g.young.m, true);
    ResetMarkState(g.old.m, false);
    delete g.splitting;
    g.splitting = nullptr;
    delete g.splitOne;
    g.splitOne = nullptr;
    FreeCleanSets();
    TakePreparedOrders();
    FreeKeptArrays();
    KV_FREE(g.table.slots);
    FreeSlotWords();
    KV_FREE(g.table.ranges);
    g.table = ObjectTable{};
    FreeArray(g.dead, g.deadCount, g.deadCapacity);
    FreeArray(g_GCContextStack.entries, g_GCContextStack.count, g_GCContextStack.capacity);
    FreeArray(g.handOver, g.handOverCount, g.handOverCapacity);
    FreeArray(g.pending, g.pendingCount, g.pendingCapacity);
    FreeArray(g.deferredGray, g.deferredCount, g.deferredCapacity);
    FreeArray(g.weakList, g.weakCount, g.weakCapacity);
    delete g.weakPlaces;
    g.weakPlaces = nullptr;
    FreeDeferralStorage(g_threadDeferral);
    FreeDeferralStorage(g_mainDeferral);
    g.initialised = false;
}

// Holders GC_ClearOnTearDown registered: the shared prototypes (one per
// engine struct class and effect kind) and a few caches.
ZZObjectBase** g_tearDownHolders[64];

int32_t g_tearDownHolderCount = 0;

// Frees every object the collector owns, then its storage.
void TearDown() {
    GC_StopThread();
    CompleteAll();
    DrainThread();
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
    // (after every object: a dead young one may count into their records)
    DeleteDeferredHolders(g_threadDeferral);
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
        delete g.young.m.frozen;
        g.young.m.frozen = nullptr;
        delete g.old.m.frozen;
        g.old.m.frozen = nullptr;
        delete g.splitting;
        g.splitting = nullptr;
        delete g.splitOne;
        g.splitOne = nullptr;
        FreeCleanSets();
        TakePreparedOrders();
        FreeKeptArrays();
        FreeArray(g.weakList, g.weakCount, g.weakCapacity);
        delete g.weakPlaces;
        g.weakPlaces = nullptr;
        g.enabled = false;
        g_GCContextStack.open = false;
        g.initialised = false;
    }
} g_staticConstruction;

// ---- settings and statistics ------------------------------------------------------------

// The generation an object will be in once the collections under way are
// done with it.
int32_t FinalGeneration(const ZZObjectBase* o) {
    int32_t gen = EffectiveGeneration(o);
    if (g.walk.active) return gen;
    if (g.young.phase == kDisposeScan && BeforeYoung(o)) return 1;
    const OldState& s = g.old;
    if (s.full && (s.phase == kDisposeScan || s.phase == kSweep) && gen <= PromotedUpTo(s.generation)) ++gen;
    return gen;
}

int32_t StateOf(int32_t phase, bool abandoned, bool* compacting) {
    switch (phase) {
    case kMarking:
    case kDisposeScan:
        return GC_STATE_MARKING;
    case kSweep:
        return GC_STATE_SWEEPING;
    case kWalk:
        if (compacting) *compacting = true;
        return GC_STATE_SWEEPING;
    default:
        return abandoned ? GC_STATE_ABANDONED : GC_STATE_IDLE;
    }
}

}  // namespace

}  // namespace collector

using namespace collector;

GCContextStack g_GCContextStack;

// ---- set-up -----------------------------------------------------------------------------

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

void GC_SetEnabled(bool enabled) { g.enabled = g_GCContextStack.open = enabled; }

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

// ---- the global object container --------------------------------------------------------

bool ObjectContainer_Add(ZZObjectBase* object) {
    if (!g.container) return false;
    g.container->Add(object);
    return true;
}

void ObjectContainer_Remove(ZZObjectBase* object) {
    if (g.container) g.container->Remove(object);
}

// ---- settings and statistics ------------------------------------------------------------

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

// The game's own switch (gc_enable, gc_is_enabled) is left as it is: headless
// mode stops automatic collection by itself.
void GC_SetHeadless(bool headless) { g.headless = headless; }

void GC_SetFrameTiming(int64_t frameStartMicros, double framesPerSecond) {
    g.frameStart = frameStartMicros;
    g.fps = framesPerSecond > 0.0 ? framesPerSecond : 0.0;
    g_threadFps.store(g.fps, std::memory_order_relaxed);
    if (g_threadRunning.load(std::memory_order_relaxed)) KeepThreadOffMainProcessor();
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
    // While a collection frees, the counts are those it will leave: without
    // its dead set, with the survivors it will promote moved up.
    for (int32_t i = 0; i < g.table.capacity; ++i) {
        const ZZObjectBase* o = g.table.slots[i];
        if (!o || AwaitingFree(o)) continue;
        const int32_t generation = FinalGeneration(o);
        if (generation >= 0 && generation < GC_GENERATIONS) ++s.numObjectsInGeneration[generation];
    }
    return s;
}

GCDebugInfo GC_GetDebugInfo() {
    GCDebugInfo d{};
    bool oldCompacting = false;
    d.youngState = StateOf(g.young.phase, g.young.abandoned, nullptr);
    d.oldState = StateOf(g.old.phase, g.old.abandoned, &oldCompacting);
    const bool old = g.old.phase != kIdle || (g.young.phase == kIdle && g.old.abandoned && !g.young.abandoned);
    const MarkState& m = old ? g.old.m : g.young.m;
    d.state = old ? d.oldState : d.youngState;
    d.compacting = old && oldCompacting;
    d.collecting = old ? g.old.generation : 0;
    d.targetGeneration = g.target;
    d.graySize = m.grayCount;
    d.grayResume = m.grayResume;
    d.lastSliceProcessed = g.lastSliceProcessed;
    d.lastSliceTime = g.lastSliceTime;
    d.lastBudget = g.lastBudget;
    d.minimumWork = old ? g.old.minWork : 0.0f;
    d.handOverRequests = g_requests.load();
    d.handOverAcks = g_acks.load();
    d.threadWakes = g_threadWakes.load(std::memory_order_relaxed);
    // Once acknowledged, the thread leaves its record alone until the next request.
    d.deferredHolders = ThreadHasWork() ? -1 : g_threadDeferral.holderCount + g_mainDeferral.holderCount;
    d.youngCollections = g.young.finishedCount;
    d.oldCollections = g.old.finishedCount;
    d.youngMade = g.young.made;
    d.assists = g.lastAssists;
    d.assistLongest = g.lastAssistLongest;
    d.assistLongestCpu = g.lastAssistLongestCpu;
    d.assistTimeTotal = g.assistTimeTotal;
    d.oldWorkTotal = g.oldWorkTotal;
    for (const StorageOrder& o : g_orders) d.storageOrdered += o.state.load(std::memory_order_acquire) == 1;
    d.storageUsed = g_preparedUsed;
    return d;
}
