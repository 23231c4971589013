// Freeing: the dead sets, dispose methods, the clearing of weak references to
// the dead, the young walk, the old sweep and the compaction.
//
// Invariants:
// - The dead set is fixed when marking ends; a marked object is never freed
//   in the same collection (the young walk frees only unmarked objects of
//   generation 0 made before it started; the sweep only unmarked ones of its
//   generations made before it started). The walk reads its dead from the
//   mark bits; the pass each object keeps of its last marking is checked
//   against them as it frees. The sweep frees by the pass itself.
// - Weak references to the dead set are cleared before any of it is freed.
// - An object is freed once: it leaves the table (and its remembered sets)
//   before it is released here or handed to the collector thread; one to be
//   freed is checked to be in the table still.

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

// Words of the young walk whose slots are loaded ahead of the word walked.
constexpr int32_t kWalkSlotsAhead = 2;

// ---- freeing on the main thread ---------------------------------------------------------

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

}  // namespace

// Frees dead objects on the main thread. Every count an object holds is
// dropped before any array holder is deleted, so an array inside another dead
// array is never touched after its record is gone.
void FreeNow(ZZObjectBase* const* objects, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i)
        if (objects[i]) FreeOnMainThread(objects[i]);
    ReleaseDeferredValues(g_mainDeferral);
    DeleteDeferredHolders(g_mainDeferral);
}

namespace {

// ---- room for the pieces run by allocations ---------------------------------------------

constexpr int32_t kWordRoom = 32;

inline bool FreeingRoom(bool forced) {
    if (forced) return true;
    if (!g.assisting)
        return !g_threadRunning.load(std::memory_order_relaxed) ||
               g.pendingCount + kWordRoom <= std::max(g.pendingCapacity, kHandOverCapacity);
    return g.pendingCapacity - g.pendingCount >= kWordRoom && g.table.rangeCapacity - g.table.rangeCount >= kWordRoom;
}

// Room for the next word of a walk or sweep; a full hand-over list goes to the
// thread first when it is free again.
bool MakeFreeingRoom(bool forced) {
    if (FreeingRoom(forced)) return true;
    TryHandOver();
    return FreeingRoom(forced);
}

// A thread that has not acknowledged a batch for this long is behind (on a
// busy machine it may get a fraction of a core): a walk or sweep whose list
// is full then frees dead structs on the main thread, within its budget,
// instead of waiting while the heap grows by a frame's garbage each frame.
// Such an object counts as kFreedHereWork slots walked or objects swept.
constexpr int64_t kThreadLateMicros = 20000;

constexpr int32_t kFreedHereWork = 8;

inline bool ThreadLate() { return ThreadHasWork() && Timing_GetMicros() - g.handOverAt > kThreadLateMicros; }

// Whether the dead objects of this word may be freed here while the thread
// is behind: structs alone (an array holder waits for the thread, which
// drops the counts into its record first; other kinds are rare).
bool FreeableHere(uint32_t dead, int32_t w) {
    // A piece run by an allocation grows no list (freeing here adds free ranges).
    if (g.assisting && g.table.rangeCapacity - g.table.rangeCount < kWordRoom) return false;
    for (uint32_t bits = dead; bits; bits &= bits - 1) {
        const ZZObjectBase* o = g.table.slots[(w << 5) + std::countr_zero(bits)];
        if (o && o->objectKind != OBJECT_KIND_STRUCT) return false;
    }
    return true;
}

}  // namespace

// ---- dispose ----------------------------------------------------------------------------

// Whether a dead object could have a dispose method to call.
bool DisposePossible() {
    if (g.disposeId < 0) g.disposeId = Variable_FindId("@@Dispose@@");
    return g.disposeId >= 0 && g.gameRunning && g_ObjectServices.callMethodBoundSelf;
}

// Notes a dead object whose dispose method is to run.
void NoteDispose(ZZObjectBase* o) {
    if (o->flags & OBJECT_FLAG_DISPOSED) return;
    const RValue* var = o->GetDisposeVar();
    if (!var || RValue_GetKind(var) == KIND_UNSET) return;
    Reserve(g.dead, g.deadCapacity, g.deadCount + 1, "dead list");
    g.dead[g.deadCount++] = o;
}

// Calls the dispose methods noted; true when any ran.
bool RunDisposeMethods() {
    bool ran = false;
    for (int32_t i = 0; i < g.deadCount; ++i) {
        ZZObjectBase* o = g.dead[i];
        if (!o || (o->flags & OBJECT_FLAG_DISPOSED)) continue;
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

namespace {

// ---- dead sets --------------------------------------------------------------------------

// The young collection's dead set: objects of generation 0 it did not mark
// and did not see made, in slots its walk has not reached.
bool YoungDead(const ZZObjectBase* o) {
    const YoungState& y = g.young;
    if (y.phase != kDisposeScan && y.phase != kWalk) return false;
    const int32_t slot = o->tableIndex;
    if (slot < 0 || slot >= g.table.capacity || g.table.slots[slot] != o) return false;
    if (!TestBit(g.table.young, slot) || TestBit(g.table.youngMarks, slot) || TestBit(g.table.born, slot) ||
        !BeforeYoung(o))
        return false;
    return y.phase == kDisposeScan || (slot >= g.walk.lo && slot <= g.walk.hi);
}

// The old collection's dead set: unmarked objects it may free in its range,
// below the sweep's cursor once the sweep runs.
bool OldDead(const ZZObjectBase* o) {
    const OldState& s = g.old;
    if (s.phase != kDisposeScan && s.phase != kSweep) return false;
    const int32_t slot = o->tableIndex;
    if (slot < std::max(0, s.sweepMin) || slot >= s.sweepEnd || slot >= g.table.capacity) return false;
    if (s.phase == kSweep && slot >= s.sweepCursor) return false;
    return !TestBit(g.table.oldMarks, slot) && Collectable(o) && !AtOrAfter(o->lastMarkPass, s.m.pass);
}

}  // namespace

bool AwaitingFree(const ZZObjectBase* o) { return o && (YoungDead(o) || OldDead(o)); }

namespace {

// Weak references whose target is in a dead set are cleared once marking
// has ended and before anything of the set is freed, as the target's release
// would; the target's own release later finds its list empty. Meanwhile a
// weak reference to the dead set reads as gone (CWeakRef::Alive). The list
// is read from the top down, in pieces (the clock every 64): a removal moves
// the last entry into the freed place, so nothing not yet read moves behind
// the cursor (a read one may move ahead of it and be read again), and
// references made meanwhile, at the top, cannot name the dead. True when
// the cursor reached the bottom.
bool ClearWeakRefsStep(int32_t& cursor, const SliceLimits& limits, bool forced) {
    int32_t read = 0;
    while (cursor > 0) {
        cursor = std::min(cursor, g.weakCount) - 1;
        if (cursor < 0) break;
        ZZObjectBase* target = g.weakList[cursor]->target;
        if (target && AwaitingFree(target)) target->ZZObjectBase::PreFree();
        if (!forced && (++read & 63) == 0 && cursor > 0 && limits.Over(Timing_GetMicros(), read)) return false;
    }
    cursor = 0;
    return true;
}

// Frees one dead object, touching it: it leaves its remembered sets, then is
// freed here or (threaded) released from the table and kept for the thread.
void FreeDeadObject(ZZObjectBase* o, bool threaded) {
    // Still in the table: not freed before.
    KV_INVARIANT(o->tableIndex >= 0 && o->tableIndex < g.table.capacity && g.table.slots[o->tableIndex] == o);
    ForgetByBits(o);
    if (!threaded) {
        FreeOnMainThread(o);
        return;
    }
    o->PreFree();
    GCObjectTable_Remove(o);
    Reserve(g.pending, g.pendingCapacity, g.pendingCount + 1, "hand-over list");
    g.pending[g.pendingCount++] = o;
    if (g.pendingCount >= kHandOverPiece && g.pendingCount % kHandOverPoll == 0) TryHandOver();
}

// ---- the young collection ---------------------------------------------------------------

// Entries of the old collection's gray list that name objects the young
// collection found dead: they are unreachable, and are about to be freed.
// The list can hold tens of thousands of entries: it is read in pieces (the
// clock every 256) before the walk frees anything, while the old marking
// waits (see OldGrayHeld). Positions are kept from the list's resume point,
// which a compaction of the list (stores into marked objects append
// meanwhile) moves together with the entries; entries appended meanwhile
// name objects the program reached, never the dead. True when read through.
bool DropYoungDeadFromOldGray(const SliceLimits& limits, bool forced) {
    YoungState& y = g.young;
    MarkState& m = g.old.m;
    if (!OldMarking()) y.dropLeft = 0;
    // Each entry's object is read: those some entries on are loaded meanwhile.
    constexpr int32_t kAhead = 8;
    int32_t read = 0;
    while (y.dropLeft > 0) {
        const int32_t end = std::min(m.grayCount, m.grayResume + y.dropOffset + y.dropLeft);
        const int32_t i = m.grayResume + y.dropOffset;
        if (i >= end) {
            y.dropLeft = 0;
            break;
        }
        if (i + kAhead < end)
            if (const ZZObjectBase* ahead = m.gray[i + kAhead].object) PrefetchCollectorWords(ahead);
        ++y.dropOffset;
        --y.dropLeft;
        ZZObjectBase* o = m.gray[i].object;
        if (o && YoungDead(o)) {
            o->flags &= ~(m.gray[i].kind == kGrayArrayPiece ? OBJECT_FLAG_SCANNING : OBJECT_FLAG_QUEUED);
            m.gray[i].object = nullptr;
        }
        if (!forced && (++read & 63) == 0 && y.dropLeft > 0 && limits.Over(Timing_GetMicros(), read)) return false;
    }
    return true;
}

// Pushes the runs of freed slots of a word, highest first (the walk goes
// down, so the lowest freed slot ends on top of the free ranges).
void PushFreedRuns(int32_t w, uint32_t bits) {
    ObjectTable& t = g.table;
    const int32_t lowest = (w << 5) + std::countr_zero(bits);
    if (lowest < t.hint) t.hint = lowest;
    while (bits) {
        const int32_t last = 31 - std::countl_zero(bits);
        const uint32_t below = ~bits & ((last == 31 ? ~0u : (2u << last) - 1));  // free bits up to `last`
        const int32_t first = below ? 32 - std::countl_zero(below) : 0;  // one past the highest free bit
        PushRange((w << 5) + first, (w << 5) + last);
        bits &= first == 0 ? 0u : ~0u >> (32 - first);
    }
}

}  // namespace

// Walks generation 0's slots down from the top, a word of 32 at a time: frees
// the dead, promotes the marked to generation 1 and leaves what was made
// meanwhile. Dead objects of plain kinds go to the hand-over list untouched;
// the clock is read every few words. True when the walk is over.
bool YoungWalkStep(const SliceLimits& limits, bool forced, float splitMinimum) {
    YoungState& y = g.young;
    Walk& walk = g.walk;
    ObjectTable& t = g.table;
    GCGenerationRecord& next = g.gens[1];
    // The split of generation 0's set goes on beside the walk (neither needs
    // the other): its minimum first, then the walk, then the split again
    // while time is left. The collection ends when both are through.
    if (y.dropLeft > 0 && !DropYoungDeadFromOldGray(limits, forced)) return false;
    if (y.weakCursor > 0 && !ClearWeakRefsStep(y.weakCursor, limits, forced)) return false;
    bool splitDone = !g.splitting;
    int32_t words = 0, emptyWords = 0, freedHere = 0;
    const int32_t top = walk.hi;
    while (walk.hi >= walk.lo) {
        const int32_t w = walk.hi >> 5;
        const int32_t first = std::max(walk.lo, w << 5);
        // Generation 0 is spread over the whole table: most words hold none of
        // it, and cost a few loads (and a clock reading per many of them).
        if ((t.young[w] | t.born[w] | t.youngMarks[w]) == 0) {
            walk.hi = first - 1;
            if (!forced && ++emptyWords % (kWalkWordsPerCheck * 16) == 0 && walk.hi >= walk.lo &&
                limits.Over(Timing_GetMicros(), top - walk.hi))
                break;
            continue;
        }
        // The slots this word's objects sit in are scattered lines of the
        // slot array (generation 0 is spread over the whole table): those of
        // a word further down are loaded now, so that their misses overlap
        // with this word's work instead of stalling the walk in turn.
        if (w >= kWalkSlotsAhead) {
            const int32_t ahead = w - kWalkSlotsAhead;
            const uint32_t bits = t.young[ahead];
            ZZObjectBase* const* slots = t.slots + (ahead << 5);
            for (int32_t q = 0; q < 4; ++q)
                if (bits & (0xFFu << (8 * q))) __builtin_prefetch(slots + 8 * q);
        }
        const uint32_t range = (~0u << (first & 31)) & (~0u >> (31 - (walk.hi & 31)));
        const uint32_t youngBits = t.young[w] & range & ~t.born[w];
        const uint32_t marks = t.youngMarks[w];
        const uint32_t dead = youngBits & ~marks;
        const uint32_t plainDead = dead & t.plain[w];
        // Freed here rather than by the thread (see ThreadLate).
        bool here = false;
        if (!MakeFreeingRoom(forced)) {
            if (!ThreadLate() || !FreeableHere(dead, w)) break;
            here = true;
            freedHere += std::popcount(dead);
        }
        if (plainDead) {
            for (uint32_t bits = plainDead; bits; bits &= bits - 1) {
                const int32_t slot = (w << 5) + std::countr_zero(bits);
                ZZObjectBase* o = t.slots[slot];
                // (the pass a marking sets is its own: the young one marked it)
                KV_INVARIANT(o->tableIndex == slot && o->lastMarkPass != y.m.pass);
                t.slots[slot] = nullptr;
                if (y.threaded && !here) {
                    Reserve(g.pending, g.pendingCapacity, g.pendingCount + 1, "hand-over list");
                    g.pending[g.pendingCount++] = o;
                    if (g.pendingCount >= kHandOverPiece && g.pendingCount % kHandOverPoll == 0) TryHandOver();
                } else {
                    o->tableIndex = -1;
                    FreeOnMainThread(o);
                }
            }
            t.occupied[w] &= ~plainDead;
            t.young[w] &= ~plainDead;
            t.plain[w] &= ~plainDead;
            const int32_t n = std::popcount(plainDead);
            t.count -= n;
            y.collected += n;
            PushFreedRuns(w, plainDead);
        }
        for (uint32_t bits = dead & ~plainDead; bits;) {
            const int32_t bit = 31 - std::countl_zero(bits);
            bits &= ~(1u << bit);
            const int32_t slot = (w << 5) + bit;
            ZZObjectBase* o = t.slots[slot];
            if (!o || o->generation != 0) {
                ClearBit(t.young, slot);
                continue;
            }
            if (!BeforeYoung(o)) continue;  // made meanwhile where no mark of birth was due
            KV_INVARIANT(o->lastMarkPass != y.m.pass);
            FreeDeadObject(o, y.threaded && !here);
            ++y.collected;
        }
        for (uint32_t bits = youngBits & marks; bits; bits &= bits - 1) {
            const int32_t slot = (w << 5) + std::countr_zero(bits);
            ZZObjectBase* o = t.slots[slot];
            if (o && BeforeYoung(o)) {
                o->generation = 1;
                if (slot < next.minIndex) next.minIndex = slot;
                if (slot > next.maxIndex) next.maxIndex = slot;
                ++y.survivors;
            }
        }
        t.young[w] &= ~(youngBits & marks);
        t.youngMarks[w] &= ~range;
        // What was made meanwhile stays in generation 0, whose range the walk
        // builds anew.
        if (const uint32_t born = t.born[w] & range) {
            NoteIndex(0, (w << 5) + std::countr_zero(born));
            NoteIndex(0, (w << 5) + 31 - std::countl_zero(born));
            t.born[w] &= ~range;
        }
        walk.hi = first - 1;
        if (!forced && (++words % kWalkWordsPerCheck == 0 || here) && walk.hi >= walk.lo &&
            limits.Over(Timing_GetMicros(), top - walk.hi + freedHere * kFreedHereWork))
            break;
    }
    ReleaseDeferredValues(g_mainDeferral);
    if (!splitDone) {
        SliceLimits splitting = limits;
        splitting.deadline = std::min(limits.deadline, Timing_GetMicros());
        splitDone = SplitStep(splitting, forced, splitMinimum);
        if (!splitDone && (forced || !limits.Over(Timing_GetMicros(), 0))) splitDone = SplitStep(limits, forced, 0.0f);
    }
    return splitDone && walk.hi < walk.lo;
}

// ---- the old collection -----------------------------------------------------------------

// Sweeps down from the cursor, a word of 32 slots at a time, until the
// deadline (read every few words and every 32 frees; at least one word per
// step); true when the whole range is swept. Dead objects go in descending
// slot order, so the lowest freed slot ends on top of the free ranges. Each
// word's marks are cleared once it is read.
bool OldSweepStep(const SliceLimits& limits) {
    OldState& s = g.old;
    ObjectTable& t = g.table;
    const int32_t gen = s.generation;
    const int32_t lo = std::max(0, s.sweepMin);
    s.sweepWork = 0;
    if (s.weakCursor > 0 && !ClearWeakRefsStep(s.weakCursor, limits, limits.Unbounded())) return false;
    int32_t freed = 0, words = 0, freedInStep = 0, wordsInStep = 0;
    while (s.sweepCursor > lo) {
        const int32_t hi = s.sweepCursor;
        const int32_t w = (hi - 1) >> 5;
        const int32_t first = std::max(lo, w << 5);
        uint32_t range = ~0u << (first & 31);
        if (hi & 31) range &= ~0u >> (32 - (hi & 31));
        // Freed here rather than by the thread (see ThreadLate).
        bool here = false;
        if (!MakeFreeingRoom(limits.Unbounded())) {
            if (!ThreadLate() || !FreeableHere(OldCandidates(w) & range, w)) break;
            here = true;
        }
        const uint32_t occupied = t.occupied[w] & range;
        const uint32_t marks = t.oldMarks[w];
        s.sweepSurvivors += std::popcount(occupied & marks);
        // Freeing reads each dead object (its flags, generation, table slot,
        // weak references): those of the word below are loaded meanwhile.
        if (const int32_t below = w - 1; below >= (lo >> 5))
            for (uint32_t ahead = OldCandidates(below); ahead; ahead &= ahead - 1)
                PrefetchObject(t.slots[(below << 5) + std::countr_zero(ahead)]);
        for (uint32_t deadBits = OldCandidates(w) & range; deadBits;) {
            const int32_t bit = 31 - std::countl_zero(deadBits);
            deadBits &= ~(1u << bit);
            const int32_t slot = (w << 5) + bit;
            ZZObjectBase* o = t.slots[slot];
            if (!Collectable(o) || AtOrAfter(o->lastMarkPass, s.m.pass)) continue;
            s.firstDeadSlot = slot;
            ++g.gens[gen].collected;
            FreeDeadObject(o, s.threaded && !here);
            freed += here ? kFreedHereWork : 1;
            ++freedInStep;
        }
        t.oldMarks[w] &= ~range;
        // The word is done: objects made from now on in its slots are past the sweep.
        s.sweepCursor = first;
        ++words;
        ++wordsInStep;
        if ((freed >= kTimeCheckInterval || words >= 64) && s.sweepCursor > lo) {
            freed = words = 0;
            if (limits.Over(Timing_GetMicros(), freedInStep + wordsInStep / kSweepWordsPerUnit)) break;
        }
    }
    s.sweepWork = freedInStep + wordsInStep / kSweepWordsPerUnit;
    ReleaseDeferredValues(g_mainDeferral);
    return s.sweepCursor <= lo;
}

// Moves each object of the walked range to the lowest free slot above the
// last placed one, promoting those of generations 0..R as it goes, within the
// slice's limits (read every 64 objects); true when the range is done. An
// object made meanwhile behind the walk stays where it is.
bool CompactStep(const SliceLimits& limits) {
    OldState& s = g.old;
    ObjectTable& t = g.table;
    Walk& walk = g.walk;
    const int32_t end = std::min(walk.hi, t.capacity - 1);
    const int32_t R = walk.R;
    int32_t last = s.compactLast;
    int32_t i = walk.lo;
    int32_t moved = 0;
    while (i <= end) {
        if ((i & 31) == 0 && t.occupied[i >> 5] == 0) {
            i += 32;
            walk.lo = i;
            continue;
        }
        if (!Occupied(i)) {
            walk.lo = ++i;
            continue;
        }
        while (last + 1 < i && Occupied(last + 1)) {
            ++last;
            NoteIndex(t.slots[last]->generation, last);
        }
        ZZObjectBase* o = t.slots[i];
        if (o->generation <= R) {
            if (o->generation == 0) ClearBit(t.young, i);
            ++o->generation;
        }
        const int32_t j = last + 1;  // every slot between the last placed one and i is free
        if (j < i) {
            t.slots[j] = o;
            t.slots[i] = nullptr;
            SetBit(t.occupied, j);
            ClearBit(t.occupied, i);
            if (TestBit(t.plain, i)) {
                SetBit(t.plain, j);
                ClearBit(t.plain, i);
            }
            o->tableIndex = j;
        }
        last = o->tableIndex;
        NoteIndex(o->generation, last);
        walk.lo = ++i;
        if (++moved % 64 == 0 && i <= end && limits.Over(Timing_GetMicros(), moved)) {
            s.compactLast = last;
            return false;
        }
    }
    walk.lo = end + 1;
    t.rangeCount = 0;
    if (last < t.capacity) PushRange(std::max(last, 0), t.capacity - 1);
    s.compactLast = last;
    return true;
}

}  // namespace collector

using namespace collector;

// ---- dead sets --------------------------------------------------------------------------

bool GC_IsAwaitingFree(const ZZObjectBase* object) { return g.initialised && AwaitingFree(object); }
