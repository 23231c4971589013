// The collector's shared state and helpers: what its files (gc.cpp and gc_*.cpp)
// have in common. Nothing outside the collector includes it.
#pragma once
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/kv_invariant.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/gc_context_stack.h"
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

namespace collector {

[[noreturn]] void OutOfMemory(const char* what);
void* TakeKeptArray(uint64_t bytes, bool zeroed);
void KeepReleased(void* entries, uint64_t bytes);

constexpr int32_t kTimeCheckInterval = 32;

// Dead pooled structs keep their emptied map of 8 entries: the next struct
// taken from the pool needs no fresh, zeroed map (only the entries in use are
// cleared, on whichever thread frees). Larger maps are freed.
constexpr bool kKeepSmallMaps = true;

// Words of the young walk between two readings of the clock (a word can
// hand over or promote 32 objects, each a cache miss or two).
constexpr int32_t kWalkWordsPerCheck = 4;

constexpr float kOldCreditSteps = 4.0f;

constexpr float kOldBehindLag = 1.0f;

// The sweep's work units: one per object freed and one per this many words
// of 32 slots read (what a marked entry costs, about).
constexpr int32_t kSweepWordsPerUnit = 4;

// Remembered sets larger than this are not shrunk when sparse by a forced
// collection (a rebuild reads every entry in one step); an automatic one
// rebuilds only sets up to kShrinkInStep (a few microseconds). Larger sets
// shrink when they are taken aside (see ReplacementCapacity), in pieces with
// the queueing.
constexpr int32_t kShrinkCapacityLimit = 16384;

// Sets from this capacity on grow while they are taken aside (see
// ReplacementCapacity).
constexpr int32_t kGrowAsideCapacity = 1024;

// Grows a memory-manager array so that it holds at least `needed` entries,
// doubling from 1. Any thread (the collector thread's lists use it).
template <class T>
void ReservePlain(T*& data, int32_t& capacity, int32_t needed, const char* what) {
    if (needed <= capacity) return;
    int32_t c = capacity ? capacity : 1;
    while (c < needed) c *= 2;
    auto* grown = static_cast<T*>(KV_REALLOC(data, sizeof(T) * uint64_t(c), false));
    if (!grown) OutOfMemory(what);
    data = grown;
    capacity = c;
}

// The same on the main thread: a kept array of the new size (one the
// collector thread made ahead, see OrderStorage) is copied into rather than
// fresh memory.
template <class T>
[[gnu::noinline]] void Grow(T*& data, int32_t& capacity, int32_t needed, const char* what) {
    int32_t c = capacity ? capacity : 1;
    while (c < needed) c *= 2;
    if (void* kept = TakeKeptArray(sizeof(T) * uint64_t(c), false)) {
        if (data) {
            std::memcpy(kept, static_cast<const void*>(data), sizeof(T) * uint64_t(capacity));
            KeepReleased(data, sizeof(T) * uint64_t(capacity));
        }
        data = static_cast<T*>(kept);
        capacity = c;
        return;
    }
    ReservePlain(data, capacity, needed, what);
}

// The check alone is inline: the walks and sweeps reserve once per object.
template <class T>
[[gnu::always_inline]] inline void Reserve(T*& data, int32_t& capacity, int32_t needed, const char* what) {
    if (needed > capacity) Grow(data, capacity, needed, what);
}

template <class T>
void FreeArray(T*& data, int32_t& count, int32_t& capacity) {
    KV_FREE(data);
    data = nullptr;
    count = capacity = 0;
}

// Pass numbers only grow (one counter for both collections); compared so that
// a wrap after 2^31 collections would not matter.
inline bool AtOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

struct FreeRange {
    int32_t first, last;
};

enum : uint8_t { kGrayObject = 0, kGrayArrayPiece = 1 };

struct GrayEntry {
    ZZObjectBase* object;
    uint8_t kind;   // kGrayObject, or kGrayArrayPiece: go on reading the holder's elements
    uint8_t young;  // a root: marked whatever its generation
};

// Per-slot words: occupied, holding an object of generation 0, holding an
// object of a plain kind, marked by the old collection, marked by the young
// one, holding an object made while the young collection runs that its walk
// will meet (born: neither freed nor promoted by it). All have
// (capacity + 31) / 32 words.
struct ObjectTable {
    ZZObjectBase** slots;
    int32_t capacity, count, hint;
    FreeRange* ranges;
    int32_t rangeCount, rangeCapacity;
    uint32_t* occupied;
    uint32_t* young;
    uint32_t* plain;
    uint32_t* oldMarks;
    uint32_t* youngMarks;
    uint32_t* born;
};

inline bool TestBit(const uint32_t* bits, int32_t slot) { return (bits[slot >> 5] >> (slot & 31)) & 1u; }

inline void SetBit(uint32_t* bits, int32_t slot) { bits[slot >> 5] |= 1u << (slot & 31); }

inline void ClearBit(uint32_t* bits, int32_t slot) { bits[slot >> 5] &= ~(1u << (slot & 31)); }

inline int32_t Words(int32_t capacity) { return (capacity + 31) / 32; }

enum Phase : int32_t { kIdle, kMarking, kDisposeScan, kSweep, kWalk };

// One collection's marking: its pass, the generation it follows references
// into, its gray list and the remembered set it is queueing.
struct MarkState {
    bool young;
    uint32_t pass;
    int32_t gate;
    GrayEntry* gray;
    int32_t grayCount, grayCapacity, grayResume;
    int32_t touched;
    int32_t processed;  // in the last slice
    // The remembered set taken aside when the collection started, read from
    // the cursor on; removals meanwhile empty its entries (tombstones).
    GCRememberedSet* frozen;
    int32_t frozenGeneration, frozenCursor, frozenTombstones;
    int32_t maxAge;
};

struct YoungState {
    int32_t phase;
    bool abandoned;
    bool threaded;
    MarkState m;
    int32_t made;  // objects made in generation 0 since the last start
    uint32_t madeTotal, madeAtStep;  // objects ever made in generation 0; the count at the last step
    int32_t idleSteps;
    int32_t collected, survivors;
    int32_t disposeCursor;
    int32_t weakCursor;  // weak references still to be read before the walk frees (see ClearWeakRefsStep)
    // The old collection's gray list still to be read before the walk frees
    // (see DropYoungDeadFromOldGray): from this far past its resume point, so many.
    int32_t dropOffset, dropLeft;
    int32_t finishedCount;
    int32_t splitWaits;  // slices its marking's end waited for the split's sets
};

struct OldState {
    int32_t phase;
    bool abandoned;
    bool threaded;
    // A full collection frees generations 0..G and compacts and promotes; the
    // automatic ones leave generation 0 to the young collections (which free
    // it faster and run meanwhile) and move nothing.
    bool full;
    MarkState m;
    int32_t generation;
    int32_t sweepMin, sweepEnd;  // the slots its generations held when it started
    int32_t sweepCursor, sweepSurvivors, firstDeadSlot;
    int32_t disposeCursor;
    int32_t weakCursor;  // weak references still to be read before the sweep frees
    int32_t compactLast;
    float minWork;
    int32_t lastLive;
    // Its marking found nothing more while a young collection ran: the next
    // step starts no young collection, so that the marking can end.
    bool markedThrough;
    uint32_t promotedAtStart, promotedAtStep;  // g.promotedTotal when it started; at its last step
    float promotedRate;                        // objects promoted per step, smoothed
    int32_t finishedCount;
    // Its own pace (see kOldSpread; 0 for a collection that was asked for):
    // the work units each automatic step adds to what it owes, what it owes
    // now, and the units it did.
    float quota, credit;
    int64_t work;
    int32_t sweepWork;  // units of the last sweep step
};

// A walk in progress: the young one (downward over generation 0's slots,
// lo..hi not reached yet) or the old compaction (upward, objects of
// generations 0..R in slots lo..hi not reached yet count one generation up).
struct Walk {
    bool active;
    bool young;
    int32_t R, lo, hi;
};

// Main-thread state.
struct Collector {
    bool initialised;
    bool enabled;
    int32_t highestTouched;
    int32_t allocationGeneration;
    uint32_t pass;
    GCGenerationRecord gens[GC_GENERATIONS];
    ObjectTable table;
    YoungState young;
    OldState old;
    Walk walk;
    MarkState* ctx;   // the marking that Mark and GC_GrayPush serve
    bool markingRoot; // the entry being marked is a root
    ZZObjectBase** dead;  // objects with a dispose method found dead
    int32_t deadCount, deadCapacity;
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
    int32_t promotedSinceOld;  // objects the young collections promoted since the last old collection
    uint32_t promotedTotal;    // objects the young collections ever promoted
    int32_t liveAfterYoung;    // objects in the table when the last young collection ended, less those made meanwhile
    int32_t oldThreshold;      // what the old collection under way waited for
    int32_t oldLive;           // what the last old collection left in the generations it collected
    int32_t nextOldGeneration;
    int32_t stepsSinceOld;     // automatic steps since the last old collection ended
    int64_t oldWork[GC_GENERATIONS];  // work units of the last automatic old collection of each generation
    int64_t oldWorkTotal;             // work units of every old collection since GC_Init
    // Hand-over to the collector thread: the list the thread reads, and the
    // one the freeing fills meanwhile. A collection's dead objects go over
    // together, once its freeing is complete (array holders of the batch are
    // deleted only at the batch after, when every count into them has been
    // dropped).
    ZZObjectBase** handOver;
    int32_t handOverCount, handOverCapacity;
    ZZObjectBase** pending;
    int32_t pendingCount, pendingCapacity;
    bool handOverDue;
    bool mergePending;
    int64_t handOverAt;  // when the batch the thread works on went over
    // Array holders are deleted only once this many young collections have
    // finished (see EndOldMarking).
    int32_t holdersAwaitYoung;
    // Every weak reference in the table, so that those whose target died can be
    // cleared when marking ends without visiting the dead, and each one's
    // place in the list (a removal moves the last one into it). The place is
    // not kept in the object: the base destructor removes it from the table.
    CWeakRef** weakList;
    int32_t weakCount, weakCapacity;
    HashMap<void*, void*>* weakPlaces;
    // Generation 0's set as the young walk found it, being split into the
    // sets of generations 0 and 1 from the cursor on.
    GCRememberedSet* splitting;
    int32_t splitCursor;
    // Generation 1's set as the split found it, when the entries to come
    // would have overflowed it: moved from the cursor on into the larger set
    // that took its place, alongside the split.
    GCRememberedSet* splitOne;
    int32_t splitOneCursor;
    // Allocation-paced steps (see Assist).
    bool assisting;
    int32_t assistCountdown;
    GrayEntry* deferredGray;  // entries an assist leaves to the next slice
    int32_t deferredCount, deferredCapacity;
    int32_t assists;
    int64_t assistLongest;  // of the assists since the last slice started
    int64_t assistLongestCpu;
    int64_t assistTimeTotal;   // every piece's wall time since GC_Init
    int32_t lastAssists;    // ... and of those before it
    int64_t lastAssistLongest, lastAssistLongestCpu;
    // Idle work (GC_IdleWork): it ran since the last step, and when it last
    // ran it left no collection under way and nothing with the thread.
    bool idleSinceStep;
    bool idleCaughtUp;
};

// The remembered sets grow (and are taken aside into fresh ones) while a game
// settles, mostly in its first hundred frames, and the free ranges grow with
// the table; a fresh array costs a page fault per 4 KiB at its first touch
// (a read of a page never written included), tens of microseconds each on a
// busy machine, in the middle of a slice. So the slices order, ahead of need,
// the arrays the sets and lists will ask for next (see OrderStorageAhead);
// the collector thread allocates and zeroes them as soon as it is woken,
// whatever batch it has, and the next slice keeps them, clean.
//
// Each order is a slot: free (0), ordered by the main thread (1), made by
// the thread (2, entries set; null when the memory manager refused), then
// taken by the main thread (0 again). The state's store publishes the rest.
struct StorageOrder {
    std::atomic<int32_t> state;
    uint64_t bytes;
    void* entries;  // ordered with one: a released array to zero
};

constexpr int32_t kStorageOrders = 16;

// A freeing in progress hands its objects over in pieces of this many while
// the thread is free: the list stays small (its memory touched already) and
// the thread frees alongside.
constexpr int32_t kHandOverPiece = 4096;

// While the thread is still busy the list grows: whether it is free again is
// asked every so many objects, not at each (its counters are the thread's
// cache lines).
constexpr int32_t kHandOverPoll = 512;

// When a slice stops: past its deadline, once it did its minimum work
// (entries marked), and in any case before twice its budget is out. The minimum keeps
// marking ahead of what is made meanwhile, as far as the second budget goes.
struct SliceLimits {
    int64_t deadline = INT64_MAX;
    int64_t hardDeadline = INT64_MAX;
    float minimumWork = 0.0f;
    bool Over(int64_t now, int32_t done) const {
        return now > hardDeadline || (now > deadline && static_cast<float>(done) >= minimumWork);
    }
    bool Unbounded() const { return deadline == INT64_MAX; }
};

// ---- what the files share -----------------------------------------------------------------

extern Collector g;
extern bool g_handOverFinal;
extern bool g_lastBatchFinal;
extern GCDeferralRecord g_threadDeferral;
extern GCDeferralRecord g_mainDeferral;
extern std::atomic<uint32_t> g_requests;
extern std::atomic<uint32_t> g_acks;
extern std::atomic<uint32_t> g_collectionTime;
extern std::atomic<double> g_threadFps;
extern std::atomic<bool> g_threadStop;
extern std::atomic<bool> g_threadRunning;
extern Thread g_thread;
extern std::atomic<uint32_t> g_threadWakes;
extern std::atomic<bool> g_ackWaiter;
extern std::atomic<bool> g_idleHandsOver;
extern bool g_inIdleWork;
extern int32_t g_preparedUsed;
extern StorageOrder g_orders[kStorageOrders];

[[noreturn]] void OutOfMemory(const char* what);
void WakeThreadIfAsleep();
void KeepThreadOffMainProcessor();
void LetThreadUseAnyProcessor();
void FreeKeptArrays();
bool KeepArray(void* entries, uint64_t bytes, bool clean);
bool OrdersWaiting();
void PrepareAhead();
void TakePreparedOrders();
bool OrderStorage(uint64_t bytes);
void KeepReleased(void* entries, uint64_t bytes);
void* TakeKeptArray(uint64_t bytes, bool zeroed);
void ResetRecord(GCGenerationRecord& r, bool keepHistory);
GCRememberedSet* CleanSet(int32_t capacity);
void KeepCleanSet(GCRememberedSet* set);
void FreeCleanSets();
int32_t ReplacementCapacity(const GCRememberedSet* set);
void TakeRememberedSet(MarkState& m, int32_t generation);
void RetireTaken(MarkState& m);
void ReturnRememberedSet(MarkState& m);
void ForgetByBits(ZZObjectBase* o);
bool ReleaseDeferredValues(GCDeferralRecord& d, int32_t limit = INT32_MAX, int64_t until = INT64_MAX);
void DeleteDeferredHolders(GCDeferralRecord& d);
bool HoldersMayGo();
void MoveDeferredHolders(GCDeferralRecord& from, GCDeferralRecord& to);
void FreeDeferralStorage(GCDeferralRecord& d);
void FreeNow(ZZObjectBase* const* objects, int32_t n);
void RunBatch(bool onThread);
bool FreeingOpen();
bool MergeDeferred(int32_t limit, int64_t micros = -1);
void EndOfFreeing(bool threaded);
void TryHandOver(bool holdersAlone = false);
void DrainThread();
void OrderStorageAhead();
void KeepListRoom();
void ReserveListsAhead();
void MapListsAhead();
void GrowSlotWords(int32_t oldCapacity, int32_t capacity);
// The invariants each file states on top, checked where KV_INVARIANT is on
// (each walks memory: called at the end of a collection or of its marking).
void CheckTable();
void CheckPools();
void CheckRememberedSets();
void FreeSlotWords();
void AppendGray(MarkState& m, ZZObjectBase* o, uint8_t kind, bool young);
void Push(MarkState& m, ZZObjectBase* o, bool root);
void ClearGray(MarkState& m);
void DropFromGray(MarkState& m, const ZZObjectBase* o);
void PushRoots(MarkState& m, GCGenerationRecord& rec);
bool MarkStep(MarkState& m, const SliceLimits& limits, bool forced);
bool DisposePossible();
void NoteDispose(ZZObjectBase* o);
bool RunDisposeMethods();
bool AwaitingFree(const ZZObjectBase* o);
void RotateRememberedSets(int32_t R);
void RecordStatistics(int32_t gen, int32_t touched, int32_t collected, int32_t maxAge, int32_t frame);
void StartYoung();
void AbandonYoung();
bool CleanSetAtHand(int32_t capacity);
bool SplitStorageReady();
void BeginSplit();
bool SplitStep(const SliceLimits& limits, bool forced, float minimum);
bool YoungWalkStep(const SliceLimits& limits, bool forced, float splitMinimum);
void FinishYoung(int32_t frame);
float YoungLag();
float OldLag();
bool YoungStep(const SliceLimits& limits, bool forced, int32_t frame);
void StartOld(int32_t gen, bool full);
void AbandonOld();
bool OldSweepStep(const SliceLimits& limits);
void EndOldSweep();
bool CompactStep(const SliceLimits& limits);
void FinishOld(int32_t frame);
void PayOld(int32_t units);
bool OldStep(const SliceLimits& sliceLimits, bool forced, int32_t frame);
void CompleteAll();
void ShrinkSparseSets(int32_t below, int32_t limit);
void Assist();

inline bool Occupied(int32_t slot) { return TestBit(g.table.occupied, slot); }

inline void NoteIndex(int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATIONS) return;
    GCGenerationRecord& r = g.gens[generation];
    if (slot < r.minIndex) r.minIndex = slot;
    if (slot > r.maxIndex) r.maxIndex = slot;
}

// A range just below the one on top joins it: slots are then taken in the
// same order, and the walks and sweeps, which free downward, push one range
// per run of freed slots instead of one per slot.
inline void PushRange(int32_t first, int32_t last) {
    ObjectTable& t = g.table;
    if (t.rangeCount > 0 && t.ranges[t.rangeCount - 1].first == last + 1) {
        t.ranges[t.rangeCount - 1].first = first;
        return;
    }
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + 1, "free ranges");
    t.ranges[t.rangeCount++] = {first, last};
}

// Kinds whose release the collector thread can do alone, once the object's
// weak references are cleared (their PreFree is the base one).
inline bool PlainKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_PROPERTY_PAIR || kind == OBJECT_KIND_METHOD ||
           kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_ARRAY_HOLDER || kind == OBJECT_KIND_SHARED_PROTOTYPE;
}

// The generations an old collection of G promotes (by one each): 0..R. Only
// what it reached by tracing moves past the remembered set that rooted it, so
// a stale entry never climbs into the sets of the generations automatic
// collections never collect.
inline int32_t PromotedUpTo(int32_t G) { return std::max(G - 2, 0); }

// An object of generation 0 that the young collection under way found there
// when it started: its walk promotes it if it lives.
inline bool BeforeYoung(const ZZObjectBase* o) {
    return o->generation == 0 && !AtOrAfter(o->creationPass, g.young.m.pass);
}

// The generation an object counts as during a walk: the one it ends in.
inline int32_t EffectiveGeneration(const ZZObjectBase* o) {
    const int32_t gen = o->generation;
    const Walk& w = g.walk;
    if (!w.active) return gen;
    if (w.young) return gen + (BeforeYoung(o) ? 1 : 0);
    if (gen <= w.R && o->tableIndex >= w.lo && o->tableIndex <= w.hi) return gen + 1;
    return gen;
}

inline int32_t OwnSet(const ZZObjectBase* o) { return std::clamp(EffectiveGeneration(o), 0, GC_GENERATIONS - 1); }

MarkState* const kMarkStates[2] = {&g.old.m, &g.young.m};

// The loading helpers below are inlined by force: left to itself, GCC finds
// a helper that only reads and loads ahead free of effects and drops every
// call to it, loads ahead included (GCC 12 at -O3 kept 16 of the file's loads
// ahead: none of the gray list's, the array elements' or the insertion
// slots'; 43 when forced).
//
// Loads the line of an object that holds its flags, mark pass, generation and
// creation pass (what queueing and splitting read), which need not be its
// first.
[[gnu::always_inline]] inline void PrefetchCollectorWords(const void* object) {
    const auto* o = static_cast<const ZZObjectBase*>(object);
    __builtin_prefetch(&o->flags);
    __builtin_prefetch(reinterpret_cast<const char*>(&o->creationPass) + sizeof(uint32_t) - 1);
}

// Loads the lines of an object that freeing it reads.
[[gnu::always_inline]] inline void PrefetchObject(const ZZObjectBase* o) {
    if (!o) return;
    __builtin_prefetch(o);
    __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
    __builtin_prefetch(reinterpret_cast<const char*>(o) + sizeof(ZZObjectBase) - 1);
}

// Reads the entry at the cursor and zeroes it; false when it was free or
// emptied by a removal.
inline bool TakeEntry(GCRememberedSet* set, int32_t& cursor, void** key, void** value) {
    GCRememberedSet::Entry& e = set->entries[cursor++];
    if (!e.hash) return false;
    *key = e.key;
    *value = e.value;
    e.key = e.value = nullptr;
    e.hash = 0;
    return *key != nullptr;
}

// Loads the entry where an insertion of the entry at `ahead` of a set being
// read would start in `into` (large sets: each insertion is a miss). The sets
// share one hash, so the stored hash places it.
[[gnu::always_inline]] inline void PrefetchInsertSlot(const GCRememberedSet* from, int32_t ahead,
                                                      const GCRememberedSet* into) {
    if (ahead >= from->capacity) return;
    const GCRememberedSet::Entry& e = from->entries[ahead];
    if (e.hash && e.key) __builtin_prefetch(&into->entries[e.hash & static_cast<uint32_t>(into->mask)], 1);
}

inline bool ThreadHasWork() { return g_acks.load(std::memory_order_acquire) != g_requests.load(std::memory_order_acquire); }

// A piece of collection run by an allocation (see Assist) never grows a list:
// fresh memory costs a page fault per 4 KiB in the middle of the program's
// frame. It stops where the next word of slots could overflow the hand-over
// list or the free ranges, where the next marking could overflow the gray
// list, or where the next entry could make a remembered set rebuild; the
// slices, between frames, keep room ahead in the lists.
//
// The hand-over lists have a fixed size: while the thread is still busy with
// the last batch, a walk or sweep that filled the list waits (slices too)
// instead of growing it, unless it must finish (forced) or no thread runs.
constexpr int32_t kHandOverCapacity = 65536;

constexpr int32_t kGrayRoom = 1024;

// A piece marks on while half the room the slices keep is left (a marking
// queues at most a few hundred entries, unless an object holds more).
inline bool GrayRoom(const MarkState& m) {
    constexpr int32_t kLeast = kGrayRoom / 2;
    return !g.assisting || m.grayCapacity - m.grayCount >= kLeast ||
           (m.grayResume >= m.grayCapacity / 2 && m.grayCapacity - (m.grayCount - m.grayResume) >= kLeast);
}

inline bool SetRoom(const GCRememberedSet* set) {
    return !g.assisting ||
           (set->count < set->growThreshold && !(set->maxProbe > 16 && set->count >= set->probeThreshold));
}

inline uint64_t SetBytes(int64_t capacity) { return sizeof(GCRememberedSet::Entry) * uint64_t(capacity); }

struct SliceGuard {
    SliceGuard() { g.inSlice = true; }
    ~SliceGuard() { g.inSlice = false; }
};

// Sets the marking that Mark and GC_GrayPush serve for a scope.
struct MarkingScope {
    MarkState* saved;
    explicit MarkingScope(MarkState* m) : saved(g.ctx) { g.ctx = m; }
    ~MarkingScope() { g.ctx = saved; }
};

inline uint32_t QueuedFlag(const MarkState& m) { return m.young ? OBJECT_FLAG_YOUNG_QUEUED : OBJECT_FLAG_QUEUED; }

inline uint32_t ScanningFlag(const MarkState& m) { return m.young ? OBJECT_FLAG_YOUNG_SCANNING : OBJECT_FLAG_SCANNING; }

inline bool OldMarking() { return g.old.phase == kMarking; }

inline bool YoungMarking() { return g.young.phase == kMarking; }

// An object the old collection may free: of its generations and made before it.
inline bool Collectable(const ZZObjectBase* o) {
    return o && !AtOrAfter(o->creationPass, g.old.m.pass) && o->generation <= g.old.generation &&
           (g.old.full || o->generation >= 1);
}

// The candidates of a word of the old collection's range: occupied, unmarked
// and (unless it is full) not of generation 0.
inline uint32_t OldCandidates(int32_t w) {
    const ObjectTable& t = g.table;
    return t.occupied[w] & ~t.oldMarks[w] & (g.old.full ? ~0u : ~t.young[w]);
}

// The old marking waits while the young collection reads its gray list.
inline bool OldGrayHeld() { return g.young.phase == kWalk && g.young.dropLeft > 0; }

}  // namespace collector
