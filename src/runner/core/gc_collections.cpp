// The young and the old collection, step by step: starting, ending the
// marking, dispose methods, walking or sweeping, finishing, abandoning.
//
// Invariants:
// - The young collection never runs while a full old collection sweeps or
//   compacts; an old collection ends its marking only while no young one is
//   under way, and does not start while the young one marks or its split
//   runs.
// - A collection left part way (dispose methods ran, forced, reset) frees
//   nothing: its marks and queued entries are cleared and its remembered set
//   taken aside goes back.

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

// A young collection keeps ahead of what the program makes: past its deadline
// a step still walks twice as many slots as objects were made since the last
// step (and marks a quarter as many), up to the slice's second budget.
constexpr float kYoungWalkPerMade = 2.0f;

constexpr float kYoungMarkPerMade = 0.25f;

// Slices the end of a young marking waits for the sets the split takes
// (ordered from the thread), before it makes them itself.
constexpr int32_t kSplitWaits = 2;

// The heap may hold this share of the live set as garbage waiting for a
// collection. Past half of it a collection is falling behind what the
// program makes or promotes, and the program's allocations take pieces of it
// (see Assist), more often the further behind it is, so that the heap stays
// near the live set; slices keep their second budget (a slice held past it
// took tens of milliseconds on a loaded machine). The share is small: a
// young collection that falls behind by a frame's allocations costs a frame's
// garbage of heap, so allocations start to help it early.
constexpr float kGarbageShare = 0.05f;

constexpr int32_t kGarbageFloor = 8192;

// An old collection marks (and sweeps) this many objects per object promoted
// meanwhile: it then ends before the young ones promoted another start's
// worth (a quarter of the old generations' live set).
constexpr float kOldWorkPerPromoted = 8.0f;

// A collection finished: the table and the pools add up (see gc_table.cpp,
// gc_pools.cpp), where the checks are on.
[[maybe_unused]] void CheckAtEnd() {
    CheckTable();
    CheckPools();
}

// A collection finished (or was abandoned): the step-level bookkeeping.
void NoteCollectionEnd(int32_t gen, bool finished) {
    g.lastCollected = gen;
    if (finished) g.finished = true;
    ++g.frame;
}

}  // namespace

// ---- the young collection ---------------------------------------------------------------

void StartYoung() {
    YoungState& y = g.young;
    ClearGray(y.m);
    y.m.pass = ++g.pass;
    y.m.gate = 0;
    y.m.touched = 0;
    y.m.maxAge = 0;
    y.collected = y.survivors = 0;
    y.made = 0;
    y.idleSteps = 0;
    y.splitWaits = 0;
    y.abandoned = false;
    y.phase = kMarking;
    GCGenerationRecord& rec = g.gens[0];
    rec.prevTraversalTime = rec.traversalTime;
    rec.traversalTime = 0;
    TakeRememberedSet(y.m, 0);
}

namespace {

// The word range of generation 0's slots.
void YoungWordRange(int32_t* first, int32_t* last) {
    const GCGenerationRecord& r = g.gens[0];
    if (r.maxIndex < 0) {
        *first = 0;
        *last = -1;
        return;
    }
    *first = std::max(0, r.minIndex) >> 5;
    *last = std::min(r.maxIndex, g.table.capacity - 1) >> 5;
}

}  // namespace

// Leaves the young collection: nothing of it is freed; its marks go. What it
// marked counts for an old collection that is marking, so what it still had
// queued goes there.
void AbandonYoung() {
    YoungState& y = g.young;
    if (OldMarking() && AtOrAfter(y.m.pass, g.old.m.pass)) {
        for (int32_t i = y.m.grayResume; i < y.m.grayCount; ++i) {
            ZZObjectBase* o = y.m.gray[i].object;
            if (!o) continue;
            if (y.m.gray[i].kind == kGrayObject) {
                o->flags &= ~OBJECT_FLAG_YOUNG_QUEUED;
                Push(g.old.m, o, y.m.gray[i].young != 0);
            } else if (!(o->flags & OBJECT_FLAG_SCANNING)) {
                auto* holder = static_cast<GCArrayThing*>(o);
                holder->markResume[0] = holder->markResume[1];
                holder->flags |= OBJECT_FLAG_SCANNING;
                AppendGray(g.old.m, holder, kGrayArrayPiece, false);
            }
        }
    }
    ClearGray(y.m);
    ReturnRememberedSet(y.m);
    int32_t first, last;
    YoungWordRange(&first, &last);
    for (int32_t w = first; w <= last; ++w) g.table.youngMarks[w] = g.table.born[w] = 0;
    g.deadCount = 0;
    y.phase = kIdle;
    y.abandoned = true;
}

namespace {

// The dead set is final: the walk starts over the slots generation 0 holds.
void BeginYoungWalk() {
    YoungState& y = g.young;
    GCGenerationRecord& rec = g.gens[0];
    BeginSplit();
    g.walk.active = true;
    g.walk.young = true;
    g.walk.R = 0;
    g.walk.lo = rec.maxIndex >= 0 ? std::max(0, rec.minIndex) : 0;
    g.walk.hi = rec.maxIndex >= 0 ? std::min(rec.maxIndex, g.table.capacity - 1) : -1;
    rec.minIndex = INT_MAX;
    rec.maxIndex = -1;
    y.phase = kWalk;
    y.weakCursor = g.weakCount;
    y.dropOffset = 0;
    y.dropLeft = OldMarking() ? g.old.m.grayCount - g.old.m.grayResume : 0;
}

// Marking has ended. Dispose methods (when a game could have any) need the
// whole dead set first; with none the walk starts at once.
void EndYoungMarking(bool forced) {
    if constexpr (kInvariantChecks) CheckRememberedSets();
    YoungState& y = g.young;
    g.threaded = g.threadedRequested;
    y.threaded = g.threaded && !forced && g_threadRunning.load(std::memory_order_acquire);
    // Freeing here deletes array holders when the walk ends: every count the
    // thread's earlier batches hand back must have been dropped by then.
    if (!y.threaded) DrainThread();
    g.deadCount = 0;
    if (DisposePossible()) {
        y.phase = kDisposeScan;
        y.disposeCursor = g.gens[0].maxIndex >= 0 ? std::max(0, g.gens[0].minIndex) : 0;
        return;
    }
    BeginYoungWalk();
}

// Looks for dispose methods among the dead in steps; true when the scan is
// over (the collection then walks, or was abandoned because methods ran).
bool YoungDisposeStep(const SliceLimits& limits, bool forced) {
    YoungState& y = g.young;
    ObjectTable& t = g.table;
    int32_t words = 0;
    while (y.disposeCursor <= std::min(g.gens[0].maxIndex, t.capacity - 1)) {
        const int32_t w = y.disposeCursor >> 5;
        for (uint32_t dead = t.young[w] & ~t.youngMarks[w] & ~t.born[w]; dead; dead &= dead - 1) {
            const int32_t slot = (w << 5) + std::countr_zero(dead);
            if (slot < y.disposeCursor) continue;
            ZZObjectBase* o = t.slots[slot];
            if (o && BeforeYoung(o)) NoteDispose(o);
        }
        y.disposeCursor = (w + 1) << 5;
        if (!forced && ++words % kWalkWordsPerCheck == 0 && limits.Over(Timing_GetMicros(), 0)) return false;
    }
    if (g.deadCount == 0) {
        BeginYoungWalk();
        return true;
    }
    bool ran;
    try {
        ran = RunDisposeMethods();
    } catch (...) {
        AbandonYoung();
        NoteCollectionEnd(0, false);
        throw;
    }
    if (ran) {
        AbandonYoung();
        NoteCollectionEnd(0, false);
        return true;
    }
    g.deadCount = 0;
    BeginYoungWalk();
    return true;
}

}  // namespace

void FinishYoung(int32_t frame) {
    YoungState& y = g.young;
    g.walk.active = g.walk.young = false;
    y.phase = kIdle;
    ++y.finishedCount;
    g.promotedSinceOld += y.survivors;
    g.promotedTotal += static_cast<uint32_t>(y.survivors);
    g.liveAfterYoung = g.table.count - y.made;
    RecordStatistics(0, y.m.touched, y.collected, y.m.maxAge, frame);
    EndOfFreeing(y.threaded);
    if constexpr (kInvariantChecks) CheckAtEnd();
    NoteCollectionEnd(0, true);
}

namespace {

// How far behind a collection is: the garbage it lets pile up (objects made
// since the young collection started; objects promoted since the old one
// started) over what the heap may hold beside the live set. Behind from 1 on.
float GarbageAllowance(int32_t live) {
    return std::max(static_cast<float>(kGarbageFloor), static_cast<float>(std::max(live, 0)) * kGarbageShare);
}

}  // namespace

float YoungLag() {
    return static_cast<float>(g.young.made) / GarbageAllowance(g.liveAfterYoung);
}

float OldLag() {
    const OldState& s = g.old;
    if (s.phase == kIdle) return 0.0f;
    const float promoted = static_cast<float>(g.promotedTotal - s.promotedAtStart);
    return promoted / std::max(static_cast<float>(std::max(g.oldThreshold, 1)), GarbageAllowance(g.oldLive));
}

namespace {

// The factor on a slice's minimum work (held to the second budget): the
// square of the lag.
float LagFactor(float lag) { return lag > 1.0f ? std::min(lag * lag, 256.0f) : 1.0f; }

}  // namespace

// One step of the young collection; true when it is over (finished or
// abandoned).
bool YoungStep(const SliceLimits& limits, bool forced, int32_t frame) {
    YoungState& y = g.young;
    const float lag = YoungLag();
    const float made = static_cast<float>(y.madeTotal - y.madeAtStep) * LagFactor(lag);
    y.madeAtStep = y.madeTotal;
    if (y.phase == kMarking) {
        PushRoots(y.m, g.gens[0]);
        SliceLimits marking = limits;
        marking.minimumWork = made * kYoungMarkPerMade;
        const bool done = MarkStep(y.m, marking, forced);
        g.lastSliceProcessed = y.m.processed;
        if (!done) return false;
        // The walk starts with the split: a slice or two wait for its sets.
        if (!forced && y.splitWaits < kSplitWaits && !SplitStorageReady()) {
            ++y.splitWaits;
            return false;
        }
        EndYoungMarking(forced);
    }
    if (y.phase == kDisposeScan) {
        if (!YoungDisposeStep(limits, forced)) return false;
        if (y.phase == kIdle) return true;  // abandoned: methods ran
    }
    if (y.phase == kWalk) {
        SliceLimits walking = limits;
        walking.minimumWork = made * kYoungWalkPerMade;
        const bool done = YoungWalkStep(walking, forced, made * kYoungMarkPerMade);
        if (!done) return false;
        FinishYoung(frame);
    }
    return true;
}

// ---- the old collection -----------------------------------------------------------------

void StartOld(int32_t gen, bool full) {
    OldState& s = g.old;
    ClearGray(s.m);
    s.m.pass = ++g.pass;
    s.m.gate = gen;
    s.m.touched = 0;
    s.m.maxAge = 0;
    s.generation = gen;
    s.full = full;
    s.abandoned = false;
    s.promotedAtStart = s.promotedAtStep = g.promotedTotal;
    s.markedThrough = false;
    s.quota = s.credit = 0.0f;
    s.work = 0;
    GCGenerationRecord& rec = g.gens[gen];
    rec.prevTraversalTime = rec.traversalTime;
    rec.traversalTime = 0;
    int32_t lo = INT_MAX, hi = -1;
    for (int32_t k = full ? 0 : 1; k <= gen; ++k) {
        lo = std::min(lo, g.gens[k].minIndex);
        hi = std::max(hi, g.gens[k].maxIndex);
    }
    s.sweepMin = hi < 0 ? 0 : std::max(0, lo);
    s.sweepEnd = std::min(hi + 1, g.table.capacity);
    s.phase = kMarking;
    TakeRememberedSet(s.m, gen);
}

namespace {

// Clears the old marks of the collection's range (what its sweep would have
// cleared).
void ClearOldMarks() {
    const OldState& s = g.old;
    if (s.sweepEnd <= s.sweepMin) return;
    const int32_t first = s.sweepMin >> 5, last = (s.sweepEnd - 1) >> 5;
    for (int32_t w = first; w <= last; ++w) g.table.oldMarks[w] = 0;
}

}  // namespace

// Leaves the old collection: nothing of it is freed; the next starts afresh.
void AbandonOld() {
    OldState& s = g.old;
    ClearGray(s.m);
    ReturnRememberedSet(s.m);
    ClearOldMarks();
    g.deadCount = 0;
    s.phase = kIdle;
    s.abandoned = true;
    s.sweepMin = s.sweepEnd = 0;
}

namespace {

void BeginOldSweep() {
    OldState& s = g.old;
    s.sweepCursor = s.sweepEnd;
    s.sweepSurvivors = 0;
    s.firstDeadSlot = -1;
    s.phase = kSweep;
    s.weakCursor = g.weakCount;
    g.gens[s.generation].collected = 0;
}

void EndOldMarking(bool forced) {
    OldState& s = g.old;
    // What it frees waits for the next young collection to free the dead of
    // generation 0 (see HoldersMayGo); one under way may have marked them.
    if (!s.full) g.holdersAwaitYoung = g.young.finishedCount + (g.young.phase == kIdle ? 1 : 2);
    g.threaded = g.threadedRequested;
    s.threaded = g.threaded && !forced && g_threadRunning.load(std::memory_order_acquire);
    if (!s.threaded) DrainThread();
    g.deadCount = 0;
    if (DisposePossible()) {
        s.phase = kDisposeScan;
        s.disposeCursor = s.sweepEnd;
        return;
    }
    BeginOldSweep();
}

// Looks for dispose methods among the dead, downward in steps.
bool OldDisposeStep(const SliceLimits& limits, bool forced) {
    OldState& s = g.old;
    ObjectTable& t = g.table;
    const int32_t lo = std::max(0, s.sweepMin);
    int32_t words = 0;
    while (s.disposeCursor > lo) {
        const int32_t hi = s.disposeCursor;
        const int32_t w = (hi - 1) >> 5;
        const int32_t first = std::max(lo, w << 5);
        uint32_t range = ~0u << (first & 31);
        if (hi & 31) range &= ~0u >> (32 - (hi & 31));
        for (uint32_t dead = OldCandidates(w) & range; dead; dead &= dead - 1) {
            ZZObjectBase* o = t.slots[(w << 5) + std::countr_zero(dead)];
            if (Collectable(o) && !AtOrAfter(o->lastMarkPass, s.m.pass)) NoteDispose(o);
        }
        s.disposeCursor = first;
        if (!forced && ++words % kWalkWordsPerCheck == 0 && limits.Over(Timing_GetMicros(), 0)) return false;
    }
    if (g.deadCount > 0) {
        bool ran;
        try {
            ran = RunDisposeMethods();
        } catch (...) {
            AbandonOld();
            NoteCollectionEnd(s.generation, false);
            throw;
        }
        if (ran) {
            AbandonOld();
            NoteCollectionEnd(s.generation, false);
            return true;
        }
    }
    g.deadCount = 0;
    BeginOldSweep();
    return true;
}

}  // namespace

// The sweep is complete: the collection's objects can go to the thread (or
// the holders deferred here are deleted, every count into them having been
// dropped); the sets rotate and the walk over generations 0..R starts.
void EndOldSweep() {
    OldState& s = g.old;
    ObjectTable& t = g.table;
    s.phase = kWalk;  // (a light collection has nothing to move: FinishOld follows)
    EndOfFreeing(s.threaded);
    if (!s.full) return;
    const int32_t R = PromotedUpTo(s.generation);
    RotateRememberedSets(R);
    int32_t start = INT_MAX, end = -1;
    for (int32_t k = 0; k <= R; ++k) {
        start = std::min(start, g.gens[k].minIndex);
        end = std::max(end, g.gens[k].maxIndex);
        g.gens[k].minIndex = INT_MAX;
        g.gens[k].maxIndex = -1;
    }
    if (s.firstDeadSlot >= 0) start = std::min(start, s.firstDeadSlot);
    end = std::min(end, t.capacity - 1);
    if (start == INT_MAX) start = end + 1;
    t.rangeCount = 0;
    if (end + 1 < t.capacity) PushRange(std::max(end + 1, 0), t.capacity - 1);
    g.walk.active = true;
    g.walk.young = false;
    g.walk.R = R;
    g.walk.lo = start;
    g.walk.hi = end;
    s.compactLast = start - 1;
}

void FinishOld(int32_t frame) {
    OldState& s = g.old;
    if (s.full) g.walk.active = g.walk.young = false;
    s.phase = kIdle;
    s.sweepMin = s.sweepEnd = 0;
    s.sweepCursor = 0;
    ++s.finishedCount;
    RecordStatistics(s.generation, s.m.touched, g.gens[s.generation].collected, s.m.maxAge, frame);
    g.promotedSinceOld = 0;
    g.stepsSinceOld = 0;
    if (s.quota > 0.0f) g.oldWork[s.generation] = s.work;
    g.oldLive = s.sweepSurvivors;
    // A collection that freed little of what it traced leaves the garbage in
    // an older generation: the next old collection goes one further.
    const int32_t touched = s.m.touched, collected = g.gens[s.generation].collected;
    if (s.generation < 3 && collected * 4 < touched + collected) g.nextOldGeneration = s.generation + 1;
    else g.nextOldGeneration = 1;
    TryHandOver();
    if constexpr (kInvariantChecks) CheckAtEnd();
    NoteCollectionEnd(s.generation, true);
}

// Work the old collection did, against what it owes.
void PayOld(int32_t units) {
    OldState& s = g.old;
    s.work += units;
    g.oldWorkTotal += units;
    s.credit = std::max(s.credit - static_cast<float>(units), -kOldCreditSteps * s.quota);
}

// One step of the old collection; true when it is over (finished or
// abandoned).
bool OldStep(const SliceLimits& sliceLimits, bool forced, int32_t frame) {
    OldState& s = g.old;
    const float lag = OldLag();
    const SliceLimits& limits = sliceLimits;
    // Without a pace of its own (or behind it), what the young collections
    // promote (a rate: they promote in bursts) sets the least the step marks
    // or sweeps. On its pace the slice does what its budget allows, and the
    // allocations the rest of what the step owes.
    s.promotedRate = s.promotedRate * 0.9f + static_cast<float>(g.promotedTotal - s.promotedAtStep) * 0.1f;
    s.promotedAtStep = g.promotedTotal;
    const float promoted =
        s.quota > 0.0f && lag < kOldBehindLag ? 0.0f : s.promotedRate * kOldWorkPerPromoted * LagFactor(lag);
    if (s.phase == kMarking) {
        if (OldGrayHeld()) return false;
        GCGenerationRecord& rec = g.gens[s.generation];
        PushRoots(s.m, rec);
        // The minimum work follows the growth of live objects.
        const int32_t live = g.table.count;
        s.minWork = s.lastLive >= 0
                        ? s.minWork * 0.98f + static_cast<float>(std::max(0, live - s.lastLive)) * 3.0f * 0.02f
                        : 0.0f;
        s.lastLive = live;
        SliceLimits marking = limits;
        marking.minimumWork = std::max(s.minWork, promoted);
        const bool done = MarkStep(s.m, marking, forced);
        PayOld(s.m.processed);
        g.lastSliceProcessed = s.m.processed;
        if (!done) return false;
        // What the young collection marks may still queue work here: the
        // marking ends at a step that starts no young collection first.
        if (g.young.phase != kIdle) {
            s.markedThrough = true;
            return false;
        }
        s.markedThrough = false;
        EndOldMarking(forced);
    }
    if (s.phase == kDisposeScan) {
        if (!OldDisposeStep(limits, forced)) return false;
        if (s.phase == kIdle) return true;  // abandoned: methods ran
    }
    if (s.phase == kSweep) {
        SliceLimits sweeping = limits;
        sweeping.minimumWork = promoted;
        const bool swept = OldSweepStep(sweeping);
        PayOld(s.sweepWork);
        if (!swept) return false;
        EndOldSweep();
    }
    if (s.phase == kWalk) {
        if (s.full && !CompactStep(limits)) return false;
        FinishOld(frame);
    }
    return true;
}

}  // namespace collector
