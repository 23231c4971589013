// The collector thread: the hand-over of dead objects, the thread's loop,
// the merge of what it returns.
//
// Invariants:
// - Between a request and its acknowledgement (g_requests ahead of g_acks
//   by one) the thread owns the hand-over list and its deferral record; the
//   main thread touches neither until it has seen the acknowledgement.
// - Every object handed over has left the table, and a batch names each
//   object once (CheckBatch, where the checks are on: kv_invariant.h).
// - Array holders of a batch are deleted only once every count into them
//   has been dropped (the batch after a collection's last).

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

constexpr int64_t kThreadPeriodCap = 40000;

// Read by the collector thread.
int32_t g_handOverSize = 0;

}  // namespace

// The batch handed over ends a collection's freeing (earlier batches of the
// same freeing go over while it runs). The thread's own: whether the batch it
// ran last ended one.
bool g_handOverFinal = true;

bool g_lastBatchFinal = true;

GCDeferralRecord g_threadDeferral{};

GCDeferralRecord g_mainDeferral{};

std::atomic<uint32_t> g_requests{0};

std::atomic<uint32_t> g_acks{0};

std::atomic<uint32_t> g_collectionTime{0};

std::atomic<double> g_threadFps{0.0};

std::atomic<bool> g_threadStop{false};

std::atomic<bool> g_threadRunning{false};

Thread g_thread;

namespace {

// The processor the collector thread was last kept off (-1: none yet).
int32_t g_threadKeptOff = -1;

// When the collector thread's wait ends (0 while it is awake: it looks for
// work before it waits again).
std::atomic<int64_t> g_threadWakeAt{0};

}  // namespace

// Waits of the thread a signal ended.
std::atomic<uint32_t> g_threadWakes{0};

// The main thread sleeps until the next acknowledgement (see AwaitThread).
std::atomic<bool> g_ackWaiter{false};

namespace {

// While batches keep coming the collector thread naps this long between
// looks for work, and the main thread never wakes it: a wake is a system
// call that reaches another processor, and on this kind of virtual machine
// it cost the waking thread tens of microseconds and, in streaks, 1-4 ms (its
// processor taken while the woken one was brought in, counted as its own
// CPU time) in the middle of a frame. A batch waits at most a nap; the
// thread goes back to its long sleeps once none came for kNapSpellMicros,
// and only then does a hand-over wake it.
constexpr int64_t kNapMicros = 2000;

constexpr int64_t kNapSpellMicros = 1000000;

}  // namespace

// While the main thread's idle work hands the batches over (and wakes the
// thread for each, see GC_IdleWork), the thread takes no naps: a look for
// work in the middle of a frame finds none, and only shares the machine with
// the frame.
std::atomic<bool> g_idleHandsOver{false};

// Wakes the collector thread for work just given to it (a batch, an order),
// unless it looks for work within a nap anyway. Either the thread, about to
// wait, sees the work, or this sees its wait's end (both sides fenced).
void WakeThreadIfAsleep() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int64_t wakeAt = g_threadWakeAt.load(std::memory_order_relaxed);
    if (wakeAt != 0 && wakeAt - Timing_GetMicros() > kNapMicros) g_thread.Signal();
}

// Keeps the collector thread off the processor the main thread runs on now.
// Woken by a hand-over, the scheduler likes to put it beside the thread that
// woke it; there, however low its priority, it takes that processor from the
// main thread at a scheduler tick (4 ms here) and holds it for its slice: a
// busy machine preempted half the frames of a game making garbage, and most
// of the slowest frames were late by one or two such turns. Elsewhere it
// waits only for processors the main thread is not using. Asked at each
// frame's start and at each hand-over; the system is called only when the
// main thread has moved.
// Set while the main thread's idle work runs (see GC_IdleWork).
bool g_inIdleWork = false;

void KeepThreadOffMainProcessor() {
    // In the frame's wait the main thread mostly sleeps: its processor is the
    // thread's too (see LetThreadUseAnyProcessor).
    if (g_inIdleWork) return;
    const int32_t processor = Thread_CurrentProcessor();
    if (processor < 0 || processor == g_threadKeptOff) return;
    g_threadKeptOff = processor;
    g_thread.KeepOffProcessor(processor);
}

namespace {

// While the main thread waits for the next frame, the collector thread may
// run on every processor, the main thread's included: on a busy machine the
// others may all be taken, and the thread, kept off the one processor left
// idle by the wait, then waited for a turn for milliseconds while the wait
// waited for it. The next frame's start (or hand-over) keeps it off again.
constexpr int32_t kAnyProcessor = -2;

}  // namespace

void LetThreadUseAnyProcessor() {
    if (g_threadKeptOff == kAnyProcessor) return;
    g_threadKeptOff = kAnyProcessor;
    g_thread.RunOnAnyProcessor();
}

// An old collection that leaves generation 0 out reads it from the roots
// alone: a dead young object may still hold an array the old one frees, and
// drops its count into the array's record when a young collection frees it.
// The holders (with their records) wait until that collection has finished.
bool HoldersMayGo() { return g.young.finishedCount >= g.holdersAwaitYoung; }

namespace {

// ---- the collector thread ---------------------------------------------------------------

// The thread's part of a hand-over: free the batch (and, once the batches of
// a collection are all merged, the array holders they deferred), then
// acknowledge. Holders wait for the batch after a collection's last: the main
// thread drops the counts into their records when it merges each batch, and a
// later batch of the same collection may still hold an array whose elements
// count into an earlier one's. An object the young walk handed over untouched
// still names its old slot: it is cleared first, so that its destructor (if
// its release deletes it) does not look for it in the table.
//
// What the batch frees is kept by address (structs, value cells and the
// memory manager's pool blocks): marked in bits of its memory chunk, without
// a lock and without a write into the block, and made free by the main
// thread's merge once the batch is acknowledged (MergeDeferred); the pools
// then hand it out lowest address first.
// Freeing a struct reads, each through the one before, the object, its
// variable map, the map's entries, the cells and the strings they hold. The
// objects further down the batch are loaded in stages, one block a stage (as
// the marking does, see PrefetchGrayAhead), so that the loads of several
// objects overlap: an old collection's dead lie scattered over the heap, and
// the thread waited for each block in turn (0.7-1 us an object, against
// 0.1-0.15 us for a frame's young dead, which lie together).
constexpr int32_t kFreeAheadObject = 16, kFreeAheadMap = 12, kFreeAheadEntries = 8, kFreeAheadCells = 4,
                  kFreeAheadStrings = 2;

[[gnu::always_inline]] inline void PrefetchBatchAhead(ZZObjectBase* const* list, int32_t i, int32_t n) {
    if (i + kFreeAheadObject < n) {
        const char* o = reinterpret_cast<const char*>(list[i + kFreeAheadObject]);
        __builtin_prefetch(o, 1);
        __builtin_prefetch(o + 64, 1);
        __builtin_prefetch(o + 119, 1);
    }
    if (i + kFreeAheadMap < n)
        if (const VarMap* map = list[i + kFreeAheadMap]->varMap) __builtin_prefetch(map, 1);
    if (i + kFreeAheadEntries < n) {
        if (const VarMap* map = list[i + kFreeAheadEntries]->varMap) {
            __builtin_prefetch(map->entries, 1);
            if (map->capacity > 4) __builtin_prefetch(map->entries + 4, 1);
        }
    }
    if (i + kFreeAheadCells < n) {
        if (const VarMap* map = list[i + kFreeAheadCells]->varMap; map && map->capacity <= 16)
            for (int32_t k = 0; k < map->capacity; ++k)
                if (map->entries[k].hash) __builtin_prefetch(map->entries[k].cell, 1);
    }
    if (i + kFreeAheadStrings < n) {
        if (const VarMap* map = list[i + kFreeAheadStrings]->varMap; map && map->capacity <= 16)
            for (int32_t k = 0; k < map->capacity; ++k) {
                const VarMapEntry& e = map->entries[k];
                if (e.hash && RValue_GetKind(e.cell) == KIND_STRING) __builtin_prefetch(e.cell->str, 1);
            }
    }
}

}  // namespace

void RunBatch(bool onThread) {
    GCDeferralRecord& d = g_threadDeferral;
    MemoryManager_FreeByAddress(true);
    d.batch.byAddress = true;
    if (g_lastBatchFinal) DeleteDeferredHolders(d);
    g_lastBatchFinal = g_handOverFinal;
    const int32_t n = g_handOverSize;
    // The walks find the dead in slot order, which says nothing of where they
    // lie. What the batch frees is kept by address whatever the order it is
    // freed in; freed from the highest address down, neighbours follow
    // neighbours, so the thread's loads run ahead of it and the bits it sets
    // share words. The thread pays for the sort.
    if (onThread) std::sort(g.handOver, g.handOver + n, std::greater<ZZObjectBase*>());
    for (int32_t i = 0; i < n; ++i) {
        // Storage ordered meanwhile (and spare chunks) are not kept waiting for a long batch.
        if (onThread && (i & 4095) == 4095) PrepareAhead();
        PrefetchBatchAhead(g.handOver, i, n);
        ZZObjectBase* o = g.handOver[i];
        o->tableIndex = -1;
        ZZObjectBase::FreeDeferred(o, kKeepSmallMaps, &d);
    }
    MemoryManager_FreeByAddress(false);
    g_acks.fetch_add(1, std::memory_order_seq_cst);
    // The main thread's idle work may sleep until this acknowledgement (see
    // AwaitThread); either it sees the count move, or this sees it waiting.
    if (g_ackWaiter.load(std::memory_order_seq_cst)) Thread_WakeWordWaiters(&g_acks);
}

namespace {

int GC_ThreadLoop(void*) {
    MapListsAhead();
    bool first = true;
    bool timedBefore = false;
    double sleep = 0.0;
    int64_t previousStart = 0;
    int64_t lastBatch = INT64_MIN / 2;
    while (!g_threadStop.load(std::memory_order_acquire)) {
        const int64_t t = Timing_GetMicros();
        const bool work = ThreadHasWork();
        if (work) lastBatch = t;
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
        MemoryManager_PrepareSpareChunks();
        if (work) RunBatch(true);
        PrepareAhead();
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
            int64_t wait = static_cast<int64_t>(sleep);
            if (g_idleHandsOver.load(std::memory_order_relaxed)) wait = kThreadPeriodCap;
            else if (now - lastBatch < kNapSpellMicros) wait = std::min(wait, kNapMicros);
            // Work given meanwhile wakes the thread early from a long sleep
            // (see WakeThreadIfAsleep); the lock makes the check and the wait
            // one step for the main thread's signal.
            g_threadWakeAt.store(now + std::max<int64_t>(wait, 1), std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            g_thread.Lock();
            if (!g_threadStop.load(std::memory_order_acquire) && !ThreadHasWork() && !OrdersWaiting()) {
                // (returns with the lock released)
                if (g_thread.Wait(wait) == 0) g_threadWakes.fetch_add(1, std::memory_order_relaxed);
            } else {
                g_thread.Unlock();
            }
            g_threadWakeAt.store(0, std::memory_order_relaxed);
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
            RunBatch(false);
            break;
        }
        g_thread.Signal();
        std::this_thread::yield();
    }
    if (g.mergePending) GC_FlushDeferred();
}

// The batch about to go over names each object once, and each has left the
// table (a second entry, or one still in the table, would be freed twice).
// The list is sorted for the look: the order it is freed in does not matter
// (the thread sorts it anyway).
[[maybe_unused]] void CheckBatch() {
    std::sort(g.pending, g.pending + g.pendingCount);
    for (int32_t i = 0; i < g.pendingCount; ++i) {
        const ZZObjectBase* o = g.pending[i];
        KV_INVARIANT(o && (i == 0 || g.pending[i - 1] != o));
        const int32_t slot = o->tableIndex;
        KV_INVARIANT(slot < 0 || slot >= g.table.capacity || g.table.slots[slot] != o);
    }
}

// Gives the pending list to the thread (or, without a thread, to the next
// WaitAndMerge); the thread must have acknowledged and been merged. Final: the
// list ends a collection's freeing.
void HandOver(bool final = true) {
    if (final) g.handOverDue = false;
    if (g.pendingCount == 0 && g_threadDeferral.holderCount == 0) {
        if (final) g_collectionTime.store(0, std::memory_order_relaxed);
        return;
    }
    if constexpr (kInvariantChecks) CheckBatch();
    // The thread deletes its holders at the batch after a final one.
    g_handOverFinal = final && HoldersMayGo();
    std::swap(g.handOver, g.pending);
    std::swap(g.handOverCapacity, g.pendingCapacity);
    g.handOverCount = g.pendingCount;
    g.pendingCount = 0;
    g_handOverSize = g.handOverCount;
    g.mergePending = true;
    g.handOverAt = Timing_GetMicros();
    g_requests.fetch_add(1, std::memory_order_release);
    if (g_threadRunning.load(std::memory_order_acquire)) {
        KeepThreadOffMainProcessor();
        WakeThreadIfAsleep();
    }
}

}  // namespace

// Dead objects are being freed into the pending list (a young walk or an old
// sweep in progress): what goes over meanwhile is not a collection's last.
bool FreeingOpen() { return g.young.phase == kWalk || g.old.phase == kSweep; }

namespace {

// The counts a batch hands back are dropped this many at a time by the
// collector's own merges (a batch of strings holds tens of thousands, a
// millisecond's work), and for at most kMergeMicros (a string freed may wait
// for the memory manager's lock while the thread frees too): the next batch
// goes over once they all are.
constexpr int32_t kMergePiece = 2048;

constexpr int64_t kMergeMicros = 20;

// Memory chunks whose bits a merge takes in a set between two readings of the clock.
constexpr uint32_t kMergeRecords = 4;

}  // namespace

// Merges up to `limit` of what the thread returned, for up to `micros`;
// true once all is merged.
bool MergeDeferred(int32_t limit, int64_t micros) {
    if (ThreadHasWork()) return false;  // the thread still owns the record
    const int64_t until = micros < 0 ? INT64_MAX : Timing_GetMicros() + micros;
    // What the thread freed by address becomes free a few chunks' bits at a
    // time (a batch's cells and structs touch thousands of words of bits,
    // tens of microseconds when they are cold).
    for (;;) {
        bool done = StructPool_MergeDeferred(kMergeRecords);
        done = MemoryManager_MergeFreedByAddress(kMergeRecords) && done;
        done = RValuePool_MergeMarked(kMergeRecords) && done;
        if (done) break;
        if (until != INT64_MAX && Timing_GetMicros() > until) return false;
    }
    if (!ReleaseDeferredValues(g_threadDeferral, limit, until)) return false;
    g.handOverCount = 0;
    g.mergePending = false;
    return true;
}

namespace {

// Array holders a freeing on this thread deferred are deleted once no
// freeing is open, every count into them having been dropped (a dead array of
// one collection may hold one of the other's), including those of what the
// thread was given (which may hold a dead young object counting into one).
void DeleteMainHoldersWhenDone() {
    if (g_mainDeferral.holderCount == 0 || FreeingOpen() || !HoldersMayGo()) return;
    if (g.pendingCount > 0 || g.mergePending || ThreadHasWork()) return;
    DeleteDeferredHolders(g_mainDeferral);
}

}  // namespace

// A collection's freeing is complete: its objects go to the thread (with the
// other collection's, when that one is freeing too).
void EndOfFreeing(bool threaded) {
    if (threaded) g.handOverDue = true;
    DeleteMainHoldersWhenDone();
    TryHandOver();
}

// Hands finished freeing over when the thread is free (or a piece of a
// freeing in progress; or, at the start of a slice, an empty batch that
// deletes the array holders a finished collection's batches deferred);
// otherwise a later slice does.
void TryHandOver(bool holdersAlone) {
    if (ThreadHasWork()) return;
    if (FreeingOpen()) {
        if (g.pendingCount < kHandOverPiece) return;
        if (g.mergePending && !MergeDeferred(kMergePiece, kMergeMicros)) return;
        HandOver(false);
        return;
    }
    if (g.mergePending && !MergeDeferred(kMergePiece, kMergeMicros)) return;
    if (holdersAlone) DeleteMainHoldersWhenDone();
    if (g.handOverDue || (holdersAlone && g_threadDeferral.holderCount > 0 && HoldersMayGo())) HandOver();
}

// Waits for the thread, hands over what finished freeing left and waits
// again: afterwards nothing of a finished collection waits to be freed.
void DrainThread() {
    WaitAndMerge();
    if (!g.handOverDue || FreeingOpen()) return;
    HandOver();
    WaitAndMerge();
}

}  // namespace collector

using namespace collector;

// ---- the thread's start and stop --------------------------------------------------------

void GC_SyncThread() {
    if (!g.initialised) return;
    DrainThread();
    if (g.global) GC_ForgetObject(g.global);
    g.global = nullptr;
    g.container = nullptr;
    g_pMethodPrototype = nullptr;
    g_pInstancePrototype = nullptr;
}

void GC_FlushDeferred() { MergeDeferred(INT32_MAX); }

void GC_StartThread() {
    if (g_threadRunning.load() || !g.initialised) return;
    ReserveListsAhead();
    g_threadStop.store(false, std::memory_order_release);
    g_thread.passSelf = 0;
    // Below normal: woken by a hand-over, it does not preempt the main thread.
    if (g_thread.Start(GC_ThreadLoop, nullptr, "GC Thread", 0)) {
        g_threadRunning.store(true, std::memory_order_release);
        g_threadKeptOff = -1;
        KeepThreadOffMainProcessor();
    }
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
    // Orders the thread did not reach are dropped (a released array among
    // them is kept as it is); those it made are kept.
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_acquire) != 1) continue;
        if (o.entries && !KeepArray(o.entries, o.bytes, false)) KV_FREE(o.entries);
        o.entries = nullptr;
        o.state.store(0, std::memory_order_relaxed);
    }
    TakePreparedOrders();
}

bool GC_IsThreadRunning() { return g_threadRunning.load(std::memory_order_acquire); }
