// Scheduling: what a step starts, slices within their budget, the pieces
// the allocations run while a collection falls behind, forced collections
// and the idle work of the wait for the next frame.
//
// Invariants:
// - A slice stops at its deadline once it did its minimum work, and in any
//   case at its hard deadline; slices do not nest (inSlice), and no piece
//   runs inside a slice or while GCAssistPause holds them off.
// - A piece run by an allocation never grows a list or a remembered set, and
//   does nothing that fixes or frees a dead set.

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

constexpr int64_t kReserveAfterCollector = 2000;

// A slice's hard deadline: 40 % of the budget past it (what a slice still had
// to do is left to the allocations, see Assist). The clock is read every few
// microseconds, and a slice that ends its marking or starts a walk still
// does a few microseconds of work after it: the slice stays well within
// twice the budget on a busy machine. With a small budget the margin is at
// least kHardDeadlineLeast, a few clock readings, within twice the budget
// (closer, slices of a 10 us budget stopped before a young collection could
// ever end inside an old one's marking). While both collections are under way the young one stops
// at the latest a budget after its share of it.
constexpr int64_t kHardDeadlinePercent = 140;

constexpr int64_t kHardDeadlineLeast = 8;

// A young collection starts once this many objects were made in generation 0
// (or, with fewer, once kYoungIdleFrames steps passed without one): each step
// that made anything, its cost following what was made.
constexpr int32_t kYoungStartMade = 1;

constexpr int32_t kYoungIdleFrames = 8;

// An old collection starts once the young collections promoted a tenth of
// what the old generations held after the last old collection, and at least
// this many objects: what dies there waits at most that long, plus the
// collection's own length, so the heap stays within half again the live set
// (with a quarter, a game replacing 1 % of 1e5 structs a frame held twice
// the live set).
constexpr int32_t kOldStartPromoted = 1024;

constexpr float kOldStartShare = 0.1f;

// While both collections are under way the young one may use this share of
// the budget before the old one gets the rest.
constexpr float kYoungShareWithOld = 0.6f;

// An automatic old collection keeps a pace of its own instead: its work (as
// much as the last one of its generation did, or an estimate from the table)
// spread evenly over this share of the steps the last one waited for its
// start, a step's share owed from that step on and paid by the slices and by
// pieces the allocations run (see Assist). A game making garbage every frame
// then pays a few hundred microseconds a frame while it runs, where pacing
// it by the young collection's lag marked or swept 20-30 ms in one frame
// every few seconds. What was owed and not paid is kept for a few steps
// (kOldCreditSteps), so that a pause in the allocations is not made up in
// one frame; a collection that falls behind anyway (lag 1: the young ones
// promoted a start's worth meanwhile) goes back to the lag's pace.
constexpr float kOldSpread = 0.5f;

constexpr int32_t kOldLeastSteps = 2;

constexpr int32_t kShrinkInStep = 1024;

// ---- slices -----------------------------------------------------------------------------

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

}  // namespace

// ---- scheduling -------------------------------------------------------------------------

// Finishes what is being freed and leaves what is being marked (a forced
// collection, a reset, the teardown).
void CompleteAll() {
    const SliceLimits unbounded;
    if (g.young.phase == kWalk) {
        YoungWalkStep(unbounded, true, 0.0f);
        FinishYoung(g.frame);
    } else if (g.young.phase != kIdle) {
        AbandonYoung();
    }
    if (g.old.phase == kSweep || g.old.phase == kWalk) {
        if (g.old.phase == kSweep) {
            OldSweepStep(unbounded);
            EndOldSweep();
        }
        if (g.old.full) CompactStep(unbounded);
        FinishOld(g.frame);
    } else if (g.old.phase != kIdle) {
        AbandonOld();
    }
}

namespace {

// Whether the young collection may start now: not while a full old
// collection frees or moves objects (a light one frees no generation 0).
bool YoungMayStart() { return g.old.phase == kIdle || g.old.phase == kMarking || !g.old.full; }

// Whether the old collection may start now: not while the young one marks (a
// young collection's marks count for an old one only when it started later).
// Nor while generation 0's set is being split into generation 1's.
bool OldMayStart() { return g.young.phase != kMarking && g.young.phase != kDisposeScan && !g.splitting; }

// Sets an automatic old collection's pace (see kOldSpread): the work of the
// last one of its generation, or, before there was one, a marked entry per
// object in the table and the sweep's words.
void PlanOld() {
    OldState& s = g.old;
    float work = static_cast<float>(g.oldWork[s.generation]);
    if (work <= 0.0f)
        work = static_cast<float>(g.table.count) +
               static_cast<float>(std::max(0, s.sweepEnd - s.sweepMin)) / (32.0f * kSweepWordsPerUnit);
    const float steps = std::max(static_cast<float>(kOldLeastSteps), static_cast<float>(g.stepsSinceOld) * kOldSpread);
    s.quota = work / steps;
    s.credit = 0.0f;
}

// The automatic choice: a young collection once enough was made in
// generation 0, an old one once enough was promoted out of it.
void StartAutomatic() {
    YoungState& y = g.young;
    if (g.old.phase == kIdle && OldMayStart()) {
        const int32_t threshold =
            std::max(kOldStartPromoted, static_cast<int32_t>(static_cast<float>(g.oldLive) * kOldStartShare));
        if (g.promotedSinceOld >= threshold) {
            g.oldThreshold = threshold;
            const int32_t gen = std::clamp(g.nextOldGeneration, 1, 3);
            g.target = gen;
            ShrinkSparseSets(gen, kShrinkInStep);
            StartOld(gen, false);
            PlanOld();
        }
    }
    if (y.phase == kIdle && YoungMayStart() && !(g.old.phase == kMarking && g.old.markedThrough)) {
        ++y.idleSteps;
        if (y.made >= kYoungStartMade || (y.made > 0 && y.idleSteps >= kYoungIdleFrames)) StartYoung();
    }
}

// The young collection's step within its limits, then the old one's within
// the slice's.
void RunSliceWithin(const SliceLimits& young, const SliceLimits& limits, bool forced, int32_t frame) {
    if (g.young.phase != kIdle) {
        const int64_t t0 = Timing_GetMicros();
        YoungStep(young, forced, frame);
        g.gens[0].traversalTime += Timing_GetMicros() - t0;
    }
    if (g.old.phase != kIdle) {
        const int64_t t0 = Timing_GetMicros();
        const int32_t gen = g.old.generation;
        OldStep(limits, forced, frame);
        g.gens[gen].traversalTime += Timing_GetMicros() - t0;
    }
}

// One slice of whatever is under way: the young collection first (with a
// share of the budget while the old one runs too), then the old one.
void RunSlice(int64_t start, int64_t budget, bool forced, int32_t frame) {
    SliceLimits limits;
    if (!forced) {
        limits.deadline = start + budget;
        // The clock is read every few dozen entries, words or frees: the
        // last reading stays within twice the budget.
        const int64_t least = std::min(budget - budget / 8, kHardDeadlineLeast);
        limits.hardDeadline = start + budget + std::max(budget * (kHardDeadlinePercent - 100) / 100, least);
    }
    SliceLimits young = limits;
    if (g.old.phase != kIdle && !forced) {
        young.deadline = start + static_cast<int64_t>(static_cast<float>(budget) * kYoungShareWithOld);
        young.hardDeadline = std::min(young.deadline + budget, limits.hardDeadline);
    }
    RunSliceWithin(young, limits, forced, frame);
}

// ---- assists ----------------------------------------------------------------------------

// A program that makes garbage faster than slices of the budget collect it
// would leave the collector behind for good, and the heap growing. Then the
// allocations pay: every so many objects made, a short piece of the
// collection under way runs (Lua's collector is paced by allocation the same
// way). The pieces come more often the further behind the collection is,
// and each does a fixed amount of work, so the frame's slice keeps its
// budget and the heap stays near the live set whatever the budget.
//
// An assist runs in the middle of the program's work, so it does only what is
// safe there: marking (objects and short arrays, see AssistMayMark), the
// young walk and split, the old sweep. What fixes or frees a dead set (the
// end of marking, dispose methods, the compaction, a collection's end) and
// the engine roots stay with the slices, which run between frames.
constexpr int32_t kAssistEvery = 256;      // objects made between two assists when just behind

constexpr int32_t kAssistLeastEvery = 16;  // ... and when far behind

constexpr float kAssistLag = 0.5f;         // lag from which allocations assist

// The work of one assist: entries marked, slots walked, objects swept.
constexpr float kAssistMarks = 192.0f, kAssistWalk = 1024.0f, kAssistSweep = 256.0f;

constexpr int32_t kAssistCpuSample = 16;  // pieces per reading of the thread's CPU clock

int32_t g_assistPauses = 0;

bool AssistPossible() {
    return g.enabled && g.initialised && g.autoCollect && !g.headless && !g.inSlice && g_assistPauses == 0 &&
           Thread_IsMain();
}

// Objects made between assists at this lag: fewer as it grows, with its square.
int32_t AssistInterval(float lag) {
    const float pressure = lag / kAssistLag;
    if (pressure < 1.0f) return kAssistEvery;
    return std::max(kAssistLeastEvery, static_cast<int32_t>(static_cast<float>(kAssistEvery) / (pressure * pressure)));
}

}  // namespace

void Assist() {
    const float youngLag = g.young.phase == kMarking || g.young.phase == kWalk ? YoungLag() : 0.0f;
    const OldState& s = g.old;
    const bool oldRuns = s.phase == kMarking || s.phase == kSweep;
    // An old collection on its own pace (see kOldSpread) takes pieces while
    // it owes work, up to what it owes; behind it (or without one), at the
    // lag's pace.
    const float oldLag = oldRuns ? OldLag() : 0.0f;
    const float behindLag = s.quota > 0.0f ? kOldBehindLag : kAssistLag;
    const bool oldBehind = oldLag >= behindLag;
    const bool oldOwes = oldRuns && s.quota > 0.0f && s.credit >= 1.0f;
    g.assistCountdown = AssistInterval(std::max(youngLag, oldBehind ? oldLag : 0.0f));
    if ((youngLag < kAssistLag && !oldBehind && !oldOwes) || !AssistPossible()) return;
    SliceGuard guard;
    g.assisting = true;
    // The thread's CPU clock is a system call (1-2 us here, more than a small
    // piece's own work at 300 pieces a frame): it is read around one piece in
    // kAssistCpuSample, the first after each slice among them.
    const bool sampleCpu = g.assists % kAssistCpuSample == 0;
    const int64_t t0 = Timing_GetMicros(), cpu0 = sampleCpu ? Timing_GetThreadCpuMicros() : 0;
    SliceLimits limits;  // no clock: each part stops once it did its work
    limits.deadline = INT64_MIN;
    const auto mark = [&](MarkState& m, float work) {
        limits.minimumWork = work;
        MarkStep(m, limits, false);
        // What it left waits at the front of the list for the next slice.
        for (int32_t i = 0; i < g.deferredCount; ++i) {
            const GrayEntry& e = g.deferredGray[i];
            AppendGray(m, e.object, e.kind, e.young != 0);
        }
        g.deferredCount = 0;
    };
    if (youngLag >= kAssistLag) {
        if (g.young.phase == kMarking) {
            mark(g.young.m, kAssistMarks);
        } else {
            limits.minimumWork = kAssistWalk;
            YoungWalkStep(limits, false, kAssistMarks);
        }
    }
    if (oldBehind || oldOwes) {
        const float owed = oldBehind ? std::max(kAssistMarks, kAssistSweep) : g.old.credit;
        if (g.old.phase == kMarking) {
            if (!OldGrayHeld()) {
                mark(g.old.m, std::min(kAssistMarks, owed));
                PayOld(g.old.m.processed);
            }
        } else {
            limits.minimumWork = std::min(kAssistSweep, owed);
            OldSweepStep(limits);
            PayOld(g.old.sweepWork);
        }
    }
    g.assisting = false;
    ++g.assists;
    const int64_t took = Timing_GetMicros() - t0;
    g.assistLongest = std::max(g.assistLongest, took);
    g.assistTimeTotal += took;
    if (sampleCpu) g.assistLongestCpu = std::max(g.assistLongestCpu, Timing_GetThreadCpuMicros() - cpu0);
}

namespace {

// ---- collecting -------------------------------------------------------------------------

// The pieces run since the last slice become the last slice's figures.
void RollAssistCounts() {
    g.lastAssists = g.assists;
    g.lastAssistLongest = g.assistLongest;
    g.lastAssistLongestCpu = g.assistLongestCpu;
    g.assists = 0;
    g.assistLongest = g.assistLongestCpu = 0;
}

// A slice that started at `start` (a step's start: what chose the
// collection counts against the budget).
void MarkSweepFrom(int64_t start, int32_t gen, int32_t frame, bool forced, bool automatic) {
    if (!g.enabled || g.inSlice || !g.initialised) return;
    SliceGuard guard;
    const int64_t budget = g.lastBudget = SliceBudget(start);
    g.lastSliceProcessed = 0;
    RollAssistCounts();
    // A finished freeing whose objects (or holders) still wait for the thread,
    // and arrays for the remembered sets ordered ahead.
    OrderStorageAhead();
    TryHandOver(true);
    KeepListRoom();
    if (forced) {
        // Forced: what is being freed is finished, what is being marked is
        // left, then the collection runs to its end.
        CompleteAll();
        if (gen == 0) StartYoung();
        else if (gen > 0 && gen < GC_GENERATIONS) StartOld(gen, true);
    } else if (gen == 0) {
        if (g.young.phase == kIdle && YoungMayStart()) StartYoung();
    } else if (gen > 0 && gen < GC_GENERATIONS) {
        if (g.old.phase == kIdle && OldMayStart()) StartOld(gen, true);
    }
    const bool youngRan = g.young.phase != kIdle;
    RunSlice(start, budget, forced, frame);
    // A young collection that ended here while the program made half a
    // collection's worth meanwhile (it assists from there) is followed at
    // once by the next (after an old one, when one is due): the program's
    // next frame then works on it through its allocations, and what it makes
    // meanwhile waits for one collection, not two (a game making garbage
    // every frame held a third more of it in generation 0).
    if (automatic && youngRan && g.young.phase == kIdle && YoungLag() >= kAssistLag) StartAutomatic();
    g.lastSliceTime = Timing_GetMicros() - start;
}

// ---- idle work --------------------------------------------------------------------------

// Less than this before the next frame is not worth starting on.
constexpr int64_t kIdleLeast = 300;

// Held back from the time given: the clock is read every few microseconds
// inside the slices, and the sleep to the next frame wakes late by itself.
constexpr int64_t kIdleMargin = 200;

// While the collector thread frees the last batch, the wait sleeps until it
// acknowledges (woken by it, see RunBatch); while a collection waits for the
// thread (a full hand-over list), it sleeps a little between looks. Either
// sleep starts only while this much time is left; closer to the deadline the
// wait stops and leaves the rest to the step: a sleep that times out here
// wakes 0.5-1 ms late as a rule, and more than 10 ms late now and then on a
// loaded machine, which made the next frame late (a cut at 1 ms made frames
// late by 0.1-2 ms at a load of 3); spinning until the thread is done would
// only burn the processor.
constexpr int64_t kIdlePoll = 200;

constexpr int64_t kIdleSleepRoom = 3000;

// Slices in a row that ended within this many microseconds without
// finishing mean the collection waits for the thread (a full hand-over
// list, the split's sets): the wait then sleeps a poll.
constexpr int64_t kIdleStall = 5;

bool CollectionUnderWay() { return g.young.phase != kIdle || g.old.phase != kIdle; }

// A pause while the collector thread works; false when too little time is
// left for one (see kIdleSleepRoom).
bool IdlePause(int64_t deadline) {
    if (deadline - Timing_GetMicros() <= kIdleSleepRoom) return false;
    Timing_Sleep(kIdlePoll, false);
    return true;
}

// Sleeps until the collector thread acknowledges its batch or the wait's
// cut (kIdleSleepRoom before the deadline); false, without sleeping, once past
// the cut.
bool AwaitThread(int64_t deadline) {
    const int64_t left = deadline - kIdleSleepRoom - Timing_GetMicros();
    if (left <= 0) return false;
    g_ackWaiter.store(true, std::memory_order_seq_cst);
    const uint32_t acks = g_acks.load(std::memory_order_seq_cst);
    if (acks != g_requests.load(std::memory_order_acquire)) Thread_WaitWhileEqual(&g_acks, acks, left);
    g_ackWaiter.store(false, std::memory_order_relaxed);
    return true;
}

// Whether anything of a finished freeing still waits: to go to the thread,
// with it, or to be merged.
bool FreeingWaits() {
    return g.handOverDue || g.mergePending || ThreadHasWork() ||
           (g_threadDeferral.holderCount > 0 && HoldersMayGo() && !FreeingOpen());
}

// The collector thread is given what was handed over at once (the wait is
// the time for it), not at its next look: one signal a batch.
uint32_t g_idleSignalled = 0;

void WakeThreadNow() {
    const uint32_t requests = g_requests.load(std::memory_order_relaxed);
    if (requests == g_idleSignalled || !ThreadHasWork() || !g_threadRunning.load(std::memory_order_acquire)) return;
    g_idleSignalled = requests;
    g_thread.Signal();
}

// The next frame's structs and value cells are taken from the pools' bits
// while the wait has time: its takings then come off lists made here, and
// the search of the bits and the bucket's lock leave the frame.
void TakeAheadForNextFrame(int64_t deadline) {
    if (Timing_GetMicros() >= deadline) return;
    StructPool_TakeAhead();
    RValuePool_TakeAhead();
}

}  // namespace

}  // namespace collector

using namespace collector;

// ---- assists ----------------------------------------------------------------------------

GCAssistPause::GCAssistPause() { ++g_assistPauses; }

GCAssistPause::~GCAssistPause() { --g_assistPauses; }

// ---- collecting -------------------------------------------------------------------------

void GC_MarkSweep(int32_t gen, int32_t frame, bool forced) {
    KV_ASSERT(Thread_IsMain());
    MarkSweepFrom(Timing_GetMicros(), gen, frame, forced, false);
}

void GC_Collect(int32_t generation) {
    KV_ASSERT(Thread_IsMain());
    const int64_t start = Timing_GetMicros();
    if (g.inSlice || !g.initialised) return;
    g.finished = false;
    if ((!g.autoCollect || g.headless) && !g.requested) return;
    const bool forced = g.requested || generation >= 0;
    const int32_t gen = generation >= 0 ? generation : g.target;
    g.requested = false;
    // The wait before the last frame did the collector's work and left
    // nothing under way: the step leaves this frame's to the wait that
    // follows it (see GC_IdleWork). A frame with no time left before the
    // next gets no idle work, and the step after it runs as always.
    const bool leaveToIdle = !forced && g.enabled && g.idleSinceStep && g.idleCaughtUp;
    g.idleSinceStep = false;
    if (!leaveToIdle) g_idleHandsOver.store(false, std::memory_order_relaxed);
    if (forced) {
        g.target = gen;
        if (gen < GC_GENERATIONS) ShrinkSparseSets(gen, kShrinkCapacityLimit);
    } else if (g.enabled) {
        if (!leaveToIdle) StartAutomatic();
        ++g.stepsSinceOld;
        OldState& s = g.old;
        if (s.quota > 0.0f && (s.phase == kMarking || s.phase == kSweep))
            s.credit = std::min(s.credit + s.quota, kOldCreditSteps * s.quota);
    }
    // A collection abandoned by dispose methods shows as such only inside the
    // step: afterwards the collector is idle.
    struct StepEnd {
        ~StepEnd() {
            g.young.abandoned = g.old.abandoned = false;
            g.lastCollectorEnd = Timing_GetMicros();
        }
    } stepEnd;
    if (leaveToIdle && g.young.phase == kIdle && g.old.phase == kIdle) {
        RollAssistCounts();
        g.lastSliceProcessed = 0;
        g.lastSliceTime = Timing_GetMicros() - start;
        g.target = 0;
        return;
    }
    MarkSweepFrom(start, forced ? gen : -1, g.frame, forced, !forced);
    if (forced && gen >= GC_GENERATIONS) g.target = 0;
    if (!forced && g.young.phase == kIdle && g.old.phase == kIdle) g.target = 0;
}

// ---- idle work --------------------------------------------------------------------------

int64_t GC_IdleWork(int64_t budgetMicros) {
    const int64_t start = Timing_GetMicros();
    if (!g.initialised || g.inSlice || !Thread_IsMain()) return budgetMicros;
    if (!g.enabled || !g.autoCollect || g.headless || g.requested || budgetMicros < kIdleLeast) return budgetMicros;
    const int64_t deadline = start + budgetMicros - kIdleMargin;
    g.idleSinceStep = true;
    if (g_threadRunning.load(std::memory_order_relaxed)) LetThreadUseAnyProcessor();
    {
        struct IdleFlag {
            IdleFlag() { g_inIdleWork = true; }
            ~IdleFlag() { g_inIdleWork = false; }
        } idleFlag;
        SliceGuard guard;
        SliceLimits limits;
        limits.deadline = limits.hardDeadline = deadline;
        OrderStorageAhead();
        KeepListRoom();
        int32_t stalls = 0;
        for (int64_t now = Timing_GetMicros(); now < deadline; now = Timing_GetMicros()) {
            // What the thread returned goes back into the pools first.
            if (g.mergePending && !ThreadHasWork()) {
                if (!MergeDeferred(INT32_MAX, deadline - now)) break;
                continue;
            }
            // What the step would start (made since the last young
            // collection, promoted since the last old one) starts here.
            if (g.young.phase == kIdle || g.old.phase == kIdle) {
                const bool before = CollectionUnderWay();
                StartAutomatic();
                if (!before && CollectionUnderWay()) KeepListRoom();
            }
            // Dispose methods are scripts: they run in the frame's step, as
            // they always did, not in the wait.
            if (g.young.phase == kDisposeScan || g.old.phase == kDisposeScan) break;
            if (CollectionUnderWay()) {
                RunSliceWithin(limits, limits, false, g.frame);
                WakeThreadNow();
                const int64_t took = Timing_GetMicros() - now;
                if (CollectionUnderWay() && took < kIdleStall && ++stalls >= 3) {
                    stalls = 0;
                    if (!IdlePause(deadline)) break;
                }
                continue;
            }
            stalls = 0;
            // Nothing under way: the last freeing goes to the thread, and the
            // wait waits for it within the time left.
            if (!ThreadHasWork()) TryHandOver(true);
            WakeThreadNow();
            if (!FreeingWaits()) break;
            if (!ThreadHasWork()) continue;
            // (without a thread the batch is freed here)
            if (!g_threadRunning.load(std::memory_order_acquire)) RunBatch(false);
            else if (!AwaitThread(deadline)) break;
        }
    }
    TakeAheadForNextFrame(deadline);
    if (!CollectionUnderWay()) g.target = 0;
    g.idleCaughtUp = !CollectionUnderWay() && !FreeingWaits();
    g_idleHandsOver.store(g.idleCaughtUp, std::memory_order_relaxed);
    return std::max<int64_t>(0, budgetMicros - (Timing_GetMicros() - start));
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
