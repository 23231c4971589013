// The collector: object table, generations, marking, sweeping, scheduling and
// the collector thread. The invariants are stated in gc.h.
#include "runner/core/gc.h"
#include "runner/core/gc_context_stack.h"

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

GCContextStack g_GCContextStack;

namespace {

const char* const kAllocReason =
    "You are allocating a struct/array on a thread - this can also be caused by putting an object\\array into a data "
    "structure (i.e. a ds_map) on a thread";
const char* const kCopyReason = "You are copying a struct/array to another struct/array or a data structure on a thread";

constexpr int32_t kInitialTableCapacity = 128;
constexpr int32_t kTimeCheckInterval = 32;
constexpr int64_t kReserveAfterCollector = 2000;
constexpr int64_t kThreadPeriodCap = 40000;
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
// Dead pooled structs keep their emptied map of 8 entries: the next struct
// taken from the pool needs no fresh, zeroed map (only the entries in use are
// cleared, on whichever thread frees). Larger maps are freed.
constexpr bool kKeepSmallMaps = true;
// Elements of a large array marked per piece, and remembered-set entries
// queued per piece. Queueing an element mostly waits for its object's line
// (about as long as marking a small struct takes): a piece counts for half
// its elements, so the clock is read after each one.
constexpr int32_t kArrayPiece = 128;
constexpr int32_t kArrayElementsPerUnit = 2;
constexpr int32_t kRememberedPiece = 128;
// Words of the young walk between two readings of the clock (a word can
// hand over or promote 32 objects, each a cache miss or two).
constexpr int32_t kWalkWordsPerCheck = 4;
// Words of the young walk whose slots are loaded ahead of the word walked.
constexpr int32_t kWalkSlotsAhead = 2;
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
constexpr int32_t kShrinkInStep = 1024;
// Sets from this capacity on grow while they are taken aside (see
// ReplacementCapacity).
constexpr int32_t kGrowAsideCapacity = 1024;
// Objects made before the first look at whether allocations must assist.
constexpr int32_t kAssistEveryAtStart = 256;

[[noreturn]] void OutOfMemory(const char* what) {
    std::fprintf(stderr, "out of memory for the collector's %s\n", what);
    std::abort();
}

void* TakeKeptArray(uint64_t bytes, bool zeroed);
void KeepReleased(void* entries, uint64_t bytes);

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

Collector g;
// Read by the collector thread.
int32_t g_handOverSize = 0;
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
// The processor the collector thread was last kept off (-1: none yet).
int32_t g_threadKeptOff = -1;
// When the collector thread's wait ends (0 while it is awake: it looks for
// work before it waits again).
std::atomic<int64_t> g_threadWakeAt{0};
// Waits of the thread a signal ended.
std::atomic<uint32_t> g_threadWakes{0};
// The main thread sleeps until the next acknowledgement (see AwaitThread).
std::atomic<bool> g_ackWaiter{false};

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

// While the main thread waits for the next frame, the collector thread may
// run on every processor, the main thread's included: on a busy machine the
// others may all be taken, and the thread, kept off the one processor left
// idle by the wait, then waited for a turn for milliseconds while the wait
// waited for it. The next frame's start (or hand-over) keeps it off again.
constexpr int32_t kAnyProcessor = -2;
void LetThreadUseAnyProcessor() {
    if (g_threadKeptOff == kAnyProcessor) return;
    g_threadKeptOff = kAnyProcessor;
    g_thread.RunOnAnyProcessor();
}

// ---- remembered-set storage ----------------------------------------------------------

// Released entry arrays of the remembered sets, oldest first, and arrays the
// collector thread prepared ahead of need (clean: zeroed, their pages
// touched). Arrays below the lower bound come from the memory manager's
// pools, which reuse them anyway.
struct KeptArray {
    void* entries;
    uint64_t bytes;
    bool clean;
};
constexpr int32_t kKeptArrays = 16;
constexpr uint64_t kKeptMinBytes = 16384;
constexpr uint64_t kKeptMaxBytes = uint64_t(64) << 20;
KeptArray g_kept[kKeptArrays];
int32_t g_keptCount = 0;
uint64_t g_keptBytes = 0;
int32_t g_preparedUsed = 0;  // clean arrays handed out since GC_Init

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

// Keeps an array (the oldest go when the count or the bytes would pass their
// bounds); false when it is out of the bounds and was not kept.
bool KeepArray(void* entries, uint64_t bytes, bool clean) {
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes) return false;
    while (g_keptCount > 0 && (g_keptCount == kKeptArrays || g_keptBytes + bytes > kKeptMaxBytes)) {
        KV_FREE(g_kept[0].entries);
        DropKeptArray(0);
    }
    g_kept[g_keptCount++] = {entries, bytes, clean};
    g_keptBytes += bytes;
    return true;
}

// ---- storage prepared by the collector thread ------------------------------------------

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
StorageOrder g_orders[kStorageOrders];

bool OrdersWaiting() {
    for (const StorageOrder& o : g_orders)
        if (o.state.load(std::memory_order_acquire) == 1) return true;
    return false;
}

// The thread's part: the arrays ordered, zeroed page by page.
void PrepareOrders() {
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_acquire) != 1) continue;
        if (!o.entries) o.entries = KV_ALLOC(o.bytes, false);
        if (o.entries) std::memset(o.entries, 0, o.bytes);
        o.state.store(2, std::memory_order_release);
    }
}

// Everything the thread makes ahead of need: the arrays ordered, and the
// spare chunks of the memory pools (the allocations of a frame whose heap
// reached a new height took their fresh pages' faults on the main thread,
// hundreds in one frame).
void PrepareAhead() {
    PrepareOrders();
    MemoryManager_PrepareSpareChunks();
}

// The main thread's part: what the thread made joins the kept arrays.
void TakePreparedOrders() {
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_acquire) != 2) continue;
        if (o.entries && !KeepArray(o.entries, o.bytes, true)) KV_FREE(o.entries);
        o.entries = nullptr;
        o.state.store(0, std::memory_order_relaxed);
    }
}

// Whether an array of this size is kept or on order.
bool StorageAtHand(uint64_t bytes) {
    for (int32_t i = 0; i < g_keptCount; ++i)
        if (g_kept[i].bytes == bytes) return true;
    for (const StorageOrder& o : g_orders)
        if (o.state.load(std::memory_order_relaxed) != 0 && o.bytes == bytes) return true;
    return false;
}

// Orders an array of this size unless one is at hand; true when an order
// went out (the thread is to be woken).
bool OrderStorage(uint64_t bytes) {
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes || StorageAtHand(bytes)) return false;
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_relaxed) != 0) continue;
        o.bytes = bytes;
        o.entries = nullptr;
        o.state.store(1, std::memory_order_release);
        return true;
    }
    return false;
}

// Released arrays from this size on are zeroed by the thread (a memset of
// megabytes would hold a slice up) before they are kept.
constexpr uint64_t kZeroOnThreadBytes = 65536;

// Keeps a released array: a large one goes to the thread to be zeroed first
// while it runs and an order is free.
void KeepReleased(void* entries, uint64_t bytes) {
    if (bytes >= kZeroOnThreadBytes && bytes <= kKeptMaxBytes && g_threadRunning.load(std::memory_order_relaxed)) {
        for (StorageOrder& o : g_orders) {
            if (o.state.load(std::memory_order_relaxed) != 0) continue;
            o.bytes = bytes;
            o.entries = entries;
            o.state.store(1, std::memory_order_release);
            WakeThreadIfAsleep();
            return;
        }
    }
    if (!KeepArray(entries, bytes, false)) KV_FREE(entries);
}

// An array of this size from the kept ones (a clean one first), or null.
// Dirty ones are zeroed when asked (touched before: no page faults).
void* TakeKeptArray(uint64_t bytes, bool zeroed) {
    int32_t found = -1;
    for (int32_t i = g_keptCount - 1; i >= 0; --i) {
        if (g_kept[i].bytes != bytes) continue;
        if (found < 0 || g_kept[i].clean) found = i;
        if (g_kept[i].clean) break;
    }
    if (found < 0) return nullptr;
    void* entries = g_kept[found].entries;
    const bool clean = g_kept[found].clean;
    DropKeptArray(found);
    if (clean) ++g_preparedUsed;
    if (zeroed && !clean) std::memset(entries, 0, bytes);
    return entries;
}

// ---- small helpers -------------------------------------------------------------------

inline bool Occupied(int32_t slot) { return TestBit(g.table.occupied, slot); }

void NoteIndex(int32_t generation, int32_t slot) {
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

// ---- remembered sets taken aside -------------------------------------------------------

// A set taken aside is emptied front to back by a cursor: each entry read goes
// where it belongs (back to its generation's live set, or for generation 0's
// set split at the start of the young walk, to the set of the generation its
// object ends in) and its place is zeroed, so the work is spread over the
// pieces that read it and the array comes out clean for reuse. Until the
// cursor reaches an entry it still counts as a member of the set it is going
// to: a removal meanwhile empties it (key null, hash kept, so the probe runs
// through it stay whole).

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

// Emptied sets kept for reuse, so that taking a large set aside neither
// faults in fresh pages nor clears an array in one go. The smallest go first
// when there are too many: sets a game outgrew in its first frames would
// otherwise crowd out those of the sizes it uses.
constexpr int32_t kCleanSets = 6;
GCRememberedSet* g_clean[kCleanSets];
int32_t g_cleanCount = 0;

// An empty set of this capacity.
GCRememberedSet* CleanSet(int32_t capacity) {
    for (int32_t i = g_cleanCount - 1; i >= 0; --i) {
        GCRememberedSet* s = g_clean[i];
        if (s->capacity != capacity) continue;
        g_clean[i] = g_clean[--g_cleanCount];
        return s;
    }
    return new GCRememberedSet(capacity);
}

// A set whose every entry the cursor zeroed.
void KeepCleanSet(GCRememberedSet* set) {
    set->count = 0;
    set->maxProbe = 0;
    if (g_cleanCount == kCleanSets) {
        int32_t smallest = 0;
        for (int32_t i = 1; i < g_cleanCount; ++i)
            if (g_clean[i]->capacity < g_clean[smallest]->capacity) smallest = i;
        if (set->capacity <= g_clean[smallest]->capacity) {
            delete set;
            return;
        }
        delete g_clean[smallest];
        g_clean[smallest] = g_clean[--g_cleanCount];
    }
    g_clean[g_cleanCount++] = set;
}

void FreeCleanSets() {
    for (int32_t i = 0; i < g_cleanCount; ++i) delete g_clean[i];
    g_cleanCount = 0;
}

// An object leaves the sets of generations 0..own (many) or of own alone: its
// entry in a set being emptied is emptied too. Generation 0's set being split
// holds objects bound for their own set, which every removal includes.
void TombstoneTaken(ZZObjectBase* o, int32_t own, bool many) {
    for (MarkState* m : kMarkStates) {
        if (!m->frozen) continue;
        const int32_t k = m->frozenGeneration;
        if (many ? k > own : k != own) continue;
        if (auto* e = m->frozen->FindUnread(o, m->frozenCursor)) {
            e->key = nullptr;
            e->value = nullptr;
            ++m->frozenTombstones;
        }
    }
    if (g.splitOne && (many ? own >= 1 : own == 1)) {
        if (auto* e = g.splitOne->FindUnread(o, g.splitOneCursor)) e->key = e->value = nullptr;
    }
    if (g.splitting) {
        if (auto* e = g.splitting->FindUnread(o, g.splitCursor)) e->key = e->value = nullptr;
    }
}

// The capacity of the empty set that takes the place of one taken aside. The
// queueing refills it entry by entry while stores keep arriving: a set that
// is filling up (past 40 %; small ones rebuild quickly) gets one of twice the
// size (it grows in pieces, with the queueing, instead of being rebuilt in
// one go once the stores overflow it); a very sparse one (under 1/16) gets
// one a quarter full, and a large one under 1/8 half its size (a rebuild
// would read every entry in one step: this is how sets shrink).
int32_t ReplacementCapacity(const GCRememberedSet* set) {
    const int32_t c = set->capacity;
    const int64_t n = set->count;
    if (c >= kGrowAsideCapacity && n * 10 > int64_t(c) * 4 && c <= (INT32_MAX >> 1)) return c * 2;
    if (c > 16 && n * 16 < c) {
        int32_t p = 16;
        while (p < n * 4) p <<= 1;
        return p;
    }
    if (c > kShrinkCapacityLimit && n * 8 < c) return c / 2;
    return c;
}

// Takes the remembered set of the generation aside for queueing; stores
// meanwhile go to an empty one, which the queueing refills.
void TakeRememberedSet(MarkState& m, int32_t generation) {
    GCRememberedSet*& live = g.gens[generation].rememberedSet;
    m.frozen = nullptr;
    m.frozenCursor = m.frozenTombstones = 0;
    m.frozenGeneration = generation;
    if (live->count == 0) return;
    m.frozen = live;
    live = CleanSet(ReplacementCapacity(live));
}

// The set taken aside is read through: it goes back to the clean ones.
void RetireTaken(MarkState& m) {
    KeepCleanSet(m.frozen);
    m.frozen = nullptr;
    m.frozenTombstones = 0;
}

// Puts what the cursor has not read yet back into the live set at once (a
// collection left part way: forced, reset or torn down).
void ReturnRememberedSet(MarkState& m) {
    GCRememberedSet* taken = m.frozen;
    if (!taken) return;
    GCRememberedSet* live = g.gens[m.frozenGeneration].rememberedSet;
    void *key, *value;
    while (m.frozenCursor < taken->capacity)
        if (TakeEntry(taken, m.frozenCursor, &key, &value)) live->Insert(key, value);
    RetireTaken(m);
}

// Removes the object from the sets its remembered bits say it is in.
void ForgetByBits(ZZObjectBase* o) {
    const uint32_t bits = o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    if (!bits) return;
    const int32_t own = OwnSet(o);
    const bool many = bits & OBJECT_FLAG_REMEMBERED_MANY;
    if (many) {
        for (int32_t k = 0; k <= own; ++k) g.gens[k].rememberedSet->Remove(o);
    } else {
        g.gens[own].rememberedSet->Remove(o);
    }
    TombstoneTaken(o, own, many);
    o->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    o->rememberedBy = 0;
}

// ---- deferral ------------------------------------------------------------------------

// Drops the counts of up to `limit` values of the record (from the last),
// and stops early once the clock passes `until` (read every 32 values);
// true once none is left, the cells returned to their pool.
bool ReleaseDeferredValues(GCDeferralRecord& d, int32_t limit = INT32_MAX, int64_t until = INT64_MAX) {
    int32_t stop = limit >= d.releaseCount ? 0 : d.releaseCount - limit;
    for (int32_t i = d.releaseCount - 1; i >= stop; --i) {
        if (until != INT64_MAX && ((d.releaseCount - i) & 31) == 0 && Timing_GetMicros() > until) {
            stop = i + 1;
            break;
        }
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
    d.releaseCount = stop;
    if (stop > 0) return false;
    RValuePool_SpliceBatch(&d.batch);
    return true;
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

// An old collection that leaves generation 0 out reads it from the roots
// alone: a dead young object may still hold an array the old one frees, and
// drops its count into the array's record when a young collection frees it.
// The holders (with their records) wait until that collection has finished.
bool HoldersMayGo() { return g.young.finishedCount >= g.holdersAwaitYoung; }

// Gives the holders of one record to the other.
void MoveDeferredHolders(GCDeferralRecord& from, GCDeferralRecord& to) {
    for (int32_t i = 0; i < from.holderCount; ++i) GCDeferral_AddArrayHolder(&to, from.holders[i]);
    from.holderCount = 0;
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

int GC_ThreadLoop(void*) {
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

// Gives the pending list to the thread (or, without a thread, to the next
// WaitAndMerge); the thread must have acknowledged and been merged. Final: the
// list ends a collection's freeing.
void HandOver(bool final = true) {
    if (final) g.handOverDue = false;
    if (g.pendingCount == 0 && g_threadDeferral.holderCount == 0) {
        if (final) g_collectionTime.store(0, std::memory_order_relaxed);
        return;
    }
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

// Dead objects are being freed into the pending list (a young walk or an old
// sweep in progress): what goes over meanwhile is not a collection's last.
bool FreeingOpen() { return g.young.phase == kWalk || g.old.phase == kSweep; }

// A freeing in progress hands its objects over in pieces of this many while
// the thread is free: the list stays small (its memory touched already) and
// the thread frees alongside.
constexpr int32_t kHandOverPiece = 4096;
// While the thread is still busy the list grows: whether it is free again is
// asked every so many objects, not at each (its counters are the thread's
// cache lines).
constexpr int32_t kHandOverPoll = 512;

void TryHandOver(bool holdersAlone = false);

// The counts a batch hands back are dropped this many at a time by the
// collector's own merges (a batch of strings holds tens of thousands, a
// millisecond's work), and for at most kMergeMicros (a string freed may wait
// for the memory manager's lock while the thread frees too): the next batch
// goes over once they all are.
constexpr int32_t kMergePiece = 2048;
constexpr int64_t kMergeMicros = 20;
// Memory chunks whose bits a merge takes in a set between two readings of the clock.
constexpr uint32_t kMergeRecords = 4;

// Merges up to `limit` of what the thread returned, for up to `micros`;
// true once all is merged.
bool MergeDeferred(int32_t limit, int64_t micros = -1) {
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

// Array holders a freeing on this thread deferred are deleted once no
// freeing is open, every count into them having been dropped (a dead array of
// one collection may hold one of the other's), including those of what the
// thread was given (which may hold a dead young object counting into one).
void DeleteMainHoldersWhenDone() {
    if (g_mainDeferral.holderCount == 0 || FreeingOpen() || !HoldersMayGo()) return;
    if (g.pendingCount > 0 || g.mergePending || ThreadHasWork()) return;
    DeleteDeferredHolders(g_mainDeferral);
}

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

// ---- room for the pieces run by allocations ----------------------------------------------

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
constexpr int32_t kListRoom = 16384;
constexpr int32_t kWordRoom = 32;
constexpr int32_t kGrayRoom = 1024;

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

bool HaveCleanSet(int32_t capacity) {
    for (int32_t i = 0; i < g_cleanCount; ++i)
        if (g_clean[i]->capacity == capacity) return true;
    return false;
}

// Sets below this capacity get two doublings ordered ahead (larger ones do
// not fill up within a frame, and a large order would hold up the others).
constexpr int32_t kSecondOrderBelow = 8192;

inline uint64_t SetBytes(int64_t capacity) { return sizeof(GCRememberedSet::Entry) * uint64_t(capacity); }

// The entry arrays the remembered sets will ask for next, ordered from the
// collector thread (see OrderStorage): twice the size of a set filling up
// (it grows at 60 %; one taken aside past 40 % is replaced by one twice its
// size), the set that replaces one taken aside, and the larger set that
// takes generation 1's place when the split of generation 0's would
// overflow it (see BeginSplit).
void OrderStorageAhead() {
    if (!g_threadRunning.load(std::memory_order_relaxed)) return;
    TakePreparedOrders();
    bool ordered = false;
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        const GCRememberedSet* s = g.gens[k].rememberedSet;
        if (int64_t(s->count) * 10 >= int64_t(s->capacity) * 3) {
            ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 2));
            // Small sets fill up within a frame or two: a second doubling too.
            if (s->capacity < kSecondOrderBelow) ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 4));
        }
        if (k == GC_GENERATIONS - 1) continue;  // taken aside by full collections alone
        // The set that takes its place when it is taken aside: of its size,
        // or twice it if it fills up meanwhile.
        if (!HaveCleanSet(s->capacity)) ordered |= OrderStorage(SetBytes(s->capacity));
        const int32_t replacement = ReplacementCapacity(s);
        if (s->capacity >= kGrowAsideCapacity && replacement <= s->capacity && int64_t(s->count) * 4 > s->capacity &&
            !HaveCleanSet(s->capacity * 2))
            ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 2));
        if (!HaveCleanSet(replacement)) ordered |= OrderStorage(SetBytes(replacement));
    }
    const GCRememberedSet* zero = g.gens[0].rememberedSet;
    const GCRememberedSet* one = g.gens[1].rememberedSet;
    const int64_t coming = int64_t(one->count) + zero->count;
    if (coming > one->growThreshold) {
        int64_t capacity = one->capacity;
        while (capacity * 5 < coming * 10 && capacity < (int64_t(1) << 30)) capacity *= 2;
        // ... and once more, for what generation 0's set takes in until the split.
        for (const int64_t c : {capacity, capacity * 2})
            if (!HaveCleanSet(static_cast<int32_t>(c))) ordered |= OrderStorage(SetBytes(c));
    }
    // The gray lists: a marking that fans out (a wide tree) doubles its list
    // in the middle of a slice, into fresh pages (a megabyte is hundreds of
    // page faults): twice the size is ordered once one is half full.
    for (const MarkState* m : {&g.young.m, &g.old.m})
        if (m->grayCapacity > 0 && int64_t(m->grayCount) * 2 >= m->grayCapacity)
            ordered |= OrderStorage(sizeof(GrayEntry) * uint64_t(m->grayCapacity) * 2);
    // The free ranges: the slices keep room for the pieces (see KeepListRoom).
    const ObjectTable& t = g.table;
    if (t.rangeCount + 2 * kListRoom > t.rangeCapacity)
        ordered |= OrderStorage(sizeof(FreeRange) * uint64_t(std::max(t.rangeCapacity, 1)) * 2);
    if (ordered) WakeThreadIfAsleep();
}

// The slice's part: room in the lists for the pieces to come. The list the
// thread reads is grown too (once it has acknowledged it), as the two trade
// places at each hand-over.
void KeepListRoom() {
    Reserve(g.pending, g.pendingCapacity, kHandOverCapacity, "hand-over list");
    if (!ThreadHasWork()) Reserve(g.handOver, g.handOverCapacity, kHandOverCapacity, "hand-over list");
    ObjectTable& t = g.table;
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + kListRoom, "free ranges");
    for (MarkState* m : {&g.young.m, &g.old.m})
        if ((m->young ? g.young.phase : g.old.phase) == kMarking)
            Reserve(m->gray, m->grayCapacity, m->grayCount + kGrayRoom, "gray list");
}

// The lists sized for a running game and their pages touched, once, when the
// collector thread starts (at the end of loading): their first use in a
// game's first frames would otherwise take a page fault per 4 KiB inside the
// slices and the pieces.
void TouchListsAhead() {
    const auto touch = [](auto* data, int32_t from, int32_t capacity) {
        if (capacity > from) std::memset(static_cast<void*>(data + from), 0, sizeof(*data) * size_t(capacity - from));
    };
    Reserve(g.pending, g.pendingCapacity, kHandOverCapacity, "hand-over list");
    Reserve(g.handOver, g.handOverCapacity, kHandOverCapacity, "hand-over list");
    touch(g.pending, g.pendingCount, g.pendingCapacity);
    touch(g.handOver, g.handOverCount, g.handOverCapacity);
    ObjectTable& t = g.table;
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + 2 * kListRoom, "free ranges");
    touch(t.ranges, t.rangeCount, t.rangeCapacity);
    for (MarkState* m : {&g.young.m, &g.old.m}) {
        Reserve(m->gray, m->grayCapacity, m->grayCount + 4 * kGrayRoom, "gray list");
        touch(m->gray, m->grayCount, m->grayCapacity);
    }
    Reserve(g.deferredGray, g.deferredCapacity, kGrayRoom, "gray list");
    touch(g.deferredGray, g.deferredCount, g.deferredCapacity);
}

// ---- table storage ---------------------------------------------------------------------

// The per-slot words grown to the table's capacity (new words zero).
void GrowSlotWords(int32_t oldCapacity, int32_t capacity) {
    ObjectTable& t = g.table;
    const int32_t oldWords = oldCapacity > 0 ? Words(oldCapacity) : 0, words = Words(capacity);
    for (uint32_t** bits : {&t.occupied, &t.young, &t.plain, &t.oldMarks, &t.youngMarks, &t.born}) {
        auto* grown = static_cast<uint32_t*>(KV_REALLOC(*bits, sizeof(uint32_t) * uint64_t(words), false));
        if (!grown) OutOfMemory("object table");
        std::memset(grown + oldWords, 0, sizeof(uint32_t) * uint64_t(words - oldWords));
        *bits = grown;
    }
}

void FreeSlotWords() {
    ObjectTable& t = g.table;
    for (uint32_t** bits : {&t.occupied, &t.young, &t.plain, &t.oldMarks, &t.youngMarks, &t.born}) {
        KV_FREE(*bits);
        *bits = nullptr;
    }
}

void ResetMarkState(MarkState& m, bool young) {
    KV_FREE(m.gray);
    delete m.frozen;
    m = MarkState{};
    m.young = young;
}

// ---- set-up --------------------------------------------------------------------------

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

void CompleteAll();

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

// ---- slices ----------------------------------------------------------------------------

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

// ---- marking -----------------------------------------------------------------------------

inline uint32_t QueuedFlag(const MarkState& m) { return m.young ? OBJECT_FLAG_YOUNG_QUEUED : OBJECT_FLAG_QUEUED; }
inline uint32_t ScanningFlag(const MarkState& m) { return m.young ? OBJECT_FLAG_YOUNG_SCANNING : OBJECT_FLAG_SCANNING; }
inline bool OldMarking() { return g.old.phase == kMarking; }
inline bool YoungMarking() { return g.young.phase == kMarking; }

void AppendGray(MarkState& m, ZZObjectBase* o, uint8_t kind, bool young) {
    if (m.grayResume == m.grayCount) {
        m.grayResume = m.grayCount = 0;  // all read: start over at the front
    } else if (m.grayCount == m.grayCapacity && m.grayResume >= m.grayCapacity / 2) {
        const int32_t left = m.grayCount - m.grayResume;
        std::memmove(m.gray, m.gray + m.grayResume, sizeof(GrayEntry) * size_t(left));
        m.grayResume = 0;
        m.grayCount = left;
    }
    Reserve(m.gray, m.grayCapacity, m.grayCount + 1, "gray list");
    m.gray[m.grayCount++] = {o, kind, static_cast<uint8_t>(young ? 1 : 0)};
}

// Queues an object for the marking: nothing when it is queued or marked
// already, nor (unless it is a root) when its generation is past the gate.
void Push(MarkState& m, ZZObjectBase* o, bool root) {
    const uint32_t queued = QueuedFlag(m);
    if (!o || (o->flags & queued) || AtOrAfter(o->lastMarkPass, m.pass)) return;
    if (!root && o->generation > m.gate) return;
    o->flags |= queued;
    AppendGray(m, o, kGrayObject, root);
}

// Clears what a marking left queued (an abandoned or restarted collection).
void ClearGray(MarkState& m) {
    const uint32_t queued = QueuedFlag(m), scanning = ScanningFlag(m);
    for (int32_t i = m.grayResume; i < m.grayCount; ++i)
        if (ZZObjectBase* o = m.gray[i].object) o->flags &= ~(m.gray[i].kind == kGrayArrayPiece ? scanning : queued);
    m.grayCount = m.grayResume = 0;
}

// Empties the entries of the gray list that name the object.
void DropFromGray(MarkState& m, const ZZObjectBase* o) {
    for (int32_t i = m.grayResume; i < m.grayCount; ++i)
        if (m.gray[i].object == o) m.gray[i].object = nullptr;
}

// Loads what queueing a value reads: the object's line holding its flags and
// generation, or an array's record.
[[gnu::always_inline]] inline void PrefetchValueTarget(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        if (v->obj) __builtin_prefetch(reinterpret_cast<const char*>(v->obj) + 64);
        break;
    case KIND_ARRAY:
        if (v->arr) __builtin_prefetch(v->arr);
        break;
    default:
        break;
    }
}

// Reads up to `limit` more elements of an array the marking reads in pieces;
// returns how many.
int32_t MarkArrayPart(GCArrayThing* holder, MarkState& m, int32_t limit) {
    ArrayRecord* r = holder->record;
    int32_t& resume = holder->markResume[m.young ? 1 : 0];
    if (!r || !r->elements) {
        resume = 0;
        return 0;
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(r->length, int64_t(resume) + limit));
    int32_t i = resume;
    for (; i < end; ++i) {
        // What queueing an element reads (its object's flags, its array's
        // record) is loaded some elements ahead.
        if (i + 16 < end) PrefetchValueTarget(&r->elements[i + 16]);
        GC_MarkValue(&r->elements[i], holder);
    }
    const int32_t done = i - resume;
    resume = i;
    return done;
}

// The next piece of an array; queues the piece after it while elements are left.
int32_t ContinueArray(GCArrayThing* holder, MarkState& m) {
    const uint32_t scanning = ScanningFlag(m);
    if (!(holder->flags & scanning)) return 0;  // finished before its elements moved
    const int32_t done = MarkArrayPart(holder, m, kArrayPiece);
    if (holder->record && holder->markResume[m.young ? 1 : 0] < holder->record->length)
        AppendGray(m, holder, kGrayArrayPiece, false);
    else
        holder->flags &= ~scanning;
    return done;
}

// The engine roots of this slice, queued as roots of the marking.
void PushRoots(MarkState& m, GCGenerationRecord& rec) {
    rec.rootCount = 0;
    if (g.rootsHook) {
        ZZObjectBase* roots[3] = {nullptr, nullptr, nullptr};
        const int32_t n = std::clamp(g.rootsHook(roots), 0, 3);
        for (int32_t i = 0; i < n; ++i) GCGenerationList_Push(&rec, roots[i], true);
    }
    for (int32_t i = 0; i < rec.rootCount; ++i) Push(m, rec.rootList[i], true);
}

// Queues the next entries of the remembered set taken aside, moving each back
// into the live set; returns how many entries it read, or -1 when a piece run
// by an allocation stopped because the live set would have to grow.
int32_t QueueRemembered(MarkState& m, int32_t limit) {
    GCRememberedSet* set = m.frozen;
    GCRememberedSet* live = g.gens[m.frozenGeneration].rememberedSet;
    int32_t read = 0;
    // The objects of the next entries are loaded ahead (queueing reads their flags).
    for (int32_t i = m.frozenCursor, end = std::min(set->capacity, m.frozenCursor + 2 * limit); i < end; ++i)
        if (set->entries[i].hash && set->entries[i].key)
            PrefetchCollectorWords(set->entries[i].key);
    void *key, *value;
    while (m.frozenCursor < set->capacity && read < limit) {
        if (!SetRoom(live)) return -1;
        PrefetchInsertSlot(set, m.frozenCursor + 8, live);
        if (!TakeEntry(set, m.frozenCursor, &key, &value)) continue;
        ++read;
        live->Insert(key, value);
        auto* o = static_cast<ZZObjectBase*>(key);
        if (o->generation == m.frozenGeneration)
            m.maxAge = std::max(m.maxAge, static_cast<int32_t>(m.pass - o->creationPass));
        Push(m, o, true);
    }
    if (m.frozenCursor >= set->capacity) RetireTaken(m);
    return read;
}

// What marking a struct reads lies in separate blocks, each found through the
// one before: the object, its variable map, the map's entries, the cells. The
// objects further down the gray list are loaded in stages, one block a stage,
// so that the loads of several objects overlap instead of waiting in turn.
constexpr int32_t kAheadObject = 12, kAheadMap = 8, kAheadEntries = 4, kAheadCells = 2;

inline const ZZObjectBase* GrayObjectAt(const MarkState& m, int32_t i) {
    if (i >= m.grayCount) return nullptr;
    const GrayEntry& e = m.gray[i];
    return e.kind == kGrayObject ? e.object : nullptr;
}

[[gnu::always_inline]] inline void PrefetchGrayAhead(const MarkState& m) {
    const int32_t r = m.grayResume;
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadObject)) {
        __builtin_prefetch(o);
        __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(o) + 119);
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadMap)) {
        if (o->varMap) __builtin_prefetch(o->varMap);
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadEntries)) {
        if (const VarMap* map = o->varMap) {
            __builtin_prefetch(map->entries);
            if (map->capacity > 4) __builtin_prefetch(map->entries + 4);
        }
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadCells)) {
        if (const VarMap* map = o->varMap; map && map->capacity <= 16) {
            for (int32_t i = 0; i < map->capacity; ++i)
                if (map->entries[i].hash) __builtin_prefetch(map->entries[i].cell);
        }
    }
}

// What an assist (a step taken in the middle of the program's work, see
// Assist) may mark: objects whose marking reads nothing but their variables
// and elements. An engine object's lists may be half changed there: it waits
// for the next slice. (Arrays are safe: whoever moves elements without the
// barrier finishes a partly read array first, and a sort that calls scripts
// holds the assists off while it moves them.)
inline bool AssistMayMark(const GrayEntry& e) {
    return e.kind == kGrayArrayPiece || PlainKind(e.object->objectKind);
}

// Marks from the gray list and the remembered set being queued until both are
// empty (true) or the slice is over (false). The time is read every 32
// entries (a piece of an array counts for half its elements) and
// after each piece of the remembered set; what a marking marks is never
// queued again in its pass (and what is made meanwhile is never queued), so
// marking ends.
bool MarkStep(MarkState& m, const SliceLimits& limits, bool forced) {
    MarkingScope scope(&m);
    const uint32_t queued = QueuedFlag(m);
    int32_t processed = 0, work = 0;
    const auto over = [&]() { return !forced && limits.Over(Timing_GetMicros(), processed); };
    for (;;) {
        while (m.grayResume < m.grayCount) {
            PrefetchGrayAhead(m);
            if (!GrayRoom(m)) {
                m.processed = processed;
                return false;
            }
            const GrayEntry e = m.gray[m.grayResume++];
            if (!e.object) continue;  // deleted by its owner, or dead to the young collection
            if (g.assisting && !AssistMayMark(e)) {
                Reserve(g.deferredGray, g.deferredCapacity, g.deferredCount + 1, "gray list");
                g.deferredGray[g.deferredCount++] = e;
                continue;
            }
            // A piece of an array counts as half its elements, for the clock
            // and for the work done.
            int32_t units = 1;
            if (e.kind == kGrayArrayPiece) {
                units = std::max(1, ContinueArray(static_cast<GCArrayThing*>(e.object), m) / kArrayElementsPerUnit);
            } else {
                g.markingRoot = e.young != 0;
                e.object->Mark(g.table.oldMarks, g.table.capacity);
                g.markingRoot = false;
                e.object->flags &= ~queued;
            }
            processed += units;
            work += units;
            if (work >= kTimeCheckInterval) {
                work = 0;
                if (over()) {
                    m.processed = processed;
                    return false;
                }
            }
        }
        if (!m.frozen) break;
        if (QueueRemembered(m, kRememberedPiece) < 0 || over()) {
            m.processed = processed;
            return false;
        }
    }
    m.grayCount = m.grayResume = 0;
    m.processed = processed;
    return true;
}

// ---- dispose -------------------------------------------------------------------------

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

bool AwaitingFree(const ZZObjectBase* o) { return o && (YoungDead(o) || OldDead(o)); }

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

// ---- remembered-set rotation ------------------------------------------------------------

// Generations 0..R move up by one: the set of R joins the one of R + 1, the
// sets below move up and generation 0 gets an empty set. (Containers are in
// the sets of every generation between theirs and their contents': the sets
// shift together with a promotion of every generation below R + 1.)
void RotateRememberedSets(int32_t R) {
    GCRememberedSet* emptied = g.gens[R].rememberedSet;
    GCRememberedSet* into = g.gens[R + 1].rememberedSet;
    // The smaller set is poured into the larger one, so a large set is
    // neither reinserted entry by entry nor regrown by doubling.
    if (into->count < emptied->count) std::swap(into, emptied);
    emptied->ForEach([&](GCRememberedSet::Entry& e) { into->Insert(e.key, e.value); });
    for (int32_t k = R; k >= 1; --k) g.gens[k].rememberedSet = g.gens[k - 1].rememberedSet;
    emptied->Clear();
    g.gens[R + 1].rememberedSet = into;
    g.gens[0].rememberedSet = emptied;
}

// ---- statistics --------------------------------------------------------------------------

void RecordStatistics(int32_t gen, int32_t touched, int32_t collected, int32_t maxAge, int32_t frame) {
    GCGenerationRecord& rec = g.gens[gen];
    rec.collected = collected;
    if (rec.lastCollectFrame == -1) {
        rec.baseCollected = collected;
        rec.baseTouched = touched;
        rec.refGeneration = gen;
    } else if (frame > rec.lastCollectFrame + 1) {
        rec.refGeneration = gen;
        for (int32_t k = gen + 1; k < GC_GENERATIONS; ++k) {
            if (g.gens[k].lastCollectFrame <= rec.lastCollectFrame) continue;
            rec.baseTouched = touched;
            rec.collectRatio = touched ? static_cast<float>(collected) / static_cast<float>(touched) : 4096.0f;
            rec.prevMaxAge = rec.maxAge;
            rec.refGeneration = k;
        }
    }
    rec.maxAge = maxAge;
    rec.lastCollectFrame = frame;
    rec.touched = touched;
}

// A collection finished (or was abandoned): the step-level bookkeeping.
void NoteCollectionEnd(int32_t gen, bool finished) {
    g.lastCollected = gen;
    if (finished) g.finished = true;
    ++g.frame;
}

// ---- the young collection -------------------------------------------------------------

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

// The old marking waits while the young collection reads its gray list.
inline bool OldGrayHeld() { return g.young.phase == kWalk && g.young.dropLeft > 0; }

// The capacity of the set that takes generation 1's place at the split, or 0
// when its own set has room for what is coming.
int32_t SplitOneCapacity() {
    const GCRememberedSet* one = g.gens[1].rememberedSet;
    const int64_t coming = int64_t(one->count) + g.gens[0].rememberedSet->count;
    if (coming <= one->growThreshold) return 0;
    int64_t capacity = one->capacity;
    while (capacity * 5 < coming * 10 && capacity < (int64_t(1) << 30)) capacity *= 2;  // at most half full
    return static_cast<int32_t>(capacity);
}

// Whether an empty set of this capacity is at hand without touching fresh
// memory: a clean set, a zeroed array the thread prepared, or a small one
// (from the memory manager's pools).
bool CleanSetAtHand(int32_t capacity) {
    const uint64_t bytes = SetBytes(capacity);
    if (bytes < kKeptMinBytes || HaveCleanSet(capacity)) return true;
    for (int32_t i = 0; i < g_keptCount; ++i)
        if (g_kept[i].bytes == bytes && g_kept[i].clean) return true;
    return false;
}

// Whether the split can start with the sets it takes at hand; otherwise they
// are ordered from the thread (a fresh set of a megabyte is hundreds of page
// faults, or a dirty one cleared in one go, inside the slice).
bool SplitStorageReady() {
    const GCRememberedSet* zero = g.gens[0].rememberedSet;
    if (zero->count == 0 || !g_threadRunning.load(std::memory_order_relaxed)) return true;
    bool ready = true;
    for (const int32_t capacity : {zero->capacity, SplitOneCapacity()}) {
        if (capacity == 0 || CleanSetAtHand(capacity)) continue;
        ready = false;
        if (OrderStorage(SetBytes(capacity))) WakeThreadIfAsleep();
    }
    return ready;
}

// Generation 0's remembered set splits: the objects the walk promotes go to
// generation 1's, those made during the collection stay (the barrier put
// both where either end would need them). The set is read in pieces while the
// walk runs; until the cursor reaches an entry, the remembered bit stands for
// it. An old collection does not start meanwhile (it would take generation
// 1's set aside without the entries still to come). When those entries would
// overflow generation 1's set, a larger empty one takes its place and the
// old one is moved into it in pieces too (a rebuild would move every entry,
// into fresh memory, in one step).
void BeginSplit() {
    GCRememberedSet* set = g.gens[0].rememberedSet;
    if (set->count == 0) return;
    const int32_t capacity = SplitOneCapacity();
    g.splitting = set;
    g.splitCursor = 0;
    g.gens[0].rememberedSet = CleanSet(set->capacity);
    GCRememberedSet*& one = g.gens[1].rememberedSet;
    if (capacity == 0) return;
    GCRememberedSet* larger = CleanSet(capacity);
    if (one->count == 0) {
        KeepCleanSet(one);
    } else {
        g.splitOne = one;
        g.splitOneCursor = 0;
    }
    one = larger;
}

// Moves the next entries of the taken set into generation 1's; true when it
// is read through.
bool SplitOneStep(const SliceLimits& limits, bool forced, int32_t& read) {
    GCRememberedSet* set = g.splitOne;
    if (!set) return true;
    void *key, *value;
    while (g.splitOneCursor < set->capacity) {
        if (!SetRoom(g.gens[1].rememberedSet)) return false;
        PrefetchInsertSlot(set, g.splitOneCursor + 8, g.gens[1].rememberedSet);
        if (TakeEntry(set, g.splitOneCursor, &key, &value)) {
            g.gens[1].rememberedSet->Insert(key, value);
            ++read;
        }
        if (!forced && (g.splitOneCursor & 63) == 0 && g.splitOneCursor < set->capacity &&
            limits.Over(Timing_GetMicros(), read))
            return false;
    }
    KeepCleanSet(set);
    g.splitOne = nullptr;
    return true;
}

// Moves the next entries of the split set; true when it is read through.
// Which set an entry joins depends on its object's generation and creation
// pass: the objects a few entries on are loaded ahead, so that the reads of
// several overlap. At least `minimum` entries a step once the deadline passed.
bool SplitStep(const SliceLimits& limits, bool forced, float minimum) {
    GCRememberedSet* set = g.splitting;
    if (!set) return true;
    constexpr int32_t kAhead = 16;
    SliceLimits splitting = limits;
    splitting.minimumWork = minimum;
    void *key, *value;
    int32_t read = 0;
    if (!SplitOneStep(splitting, forced, read)) return false;
    for (int32_t i = g.splitCursor, end = std::min(set->capacity, g.splitCursor + kAhead); i < end; ++i)
        if (set->entries[i].hash && set->entries[i].key) PrefetchCollectorWords(set->entries[i].key);
    while (g.splitCursor < set->capacity) {
        if (!SetRoom(g.gens[0].rememberedSet) || !SetRoom(g.gens[1].rememberedSet)) return false;
        if (const int32_t ahead = g.splitCursor + kAhead; ahead < set->capacity) {
            const GCRememberedSet::Entry& e = set->entries[ahead];
            if (e.hash && e.key) PrefetchCollectorWords(e.key);
        }
        // Which set an entry joins is known once its object is loaded.
        if (const int32_t near = g.splitCursor + kAhead / 2; near < set->capacity) {
            const GCRememberedSet::Entry& e = set->entries[near];
            if (e.hash && e.key) {
                const auto* o = static_cast<const ZZObjectBase*>(e.key);
                const GCRememberedSet* into = g.gens[EffectiveGeneration(o) == 1 ? 1 : 0].rememberedSet;
                __builtin_prefetch(&into->entries[e.hash & static_cast<uint32_t>(into->mask)], 1);
            }
        }
        if (TakeEntry(set, g.splitCursor, &key, &value)) {
            auto* o = static_cast<ZZObjectBase*>(key);
            // Promoted already, or still to be promoted: generation 1, unless
            // nothing older than generation 1 stored it (its container was
            // promoted with it, or is of generation 1 itself): the entry
            // would root it there for good, however long ago it was replaced.
            if (EffectiveGeneration(o) != 1) {
                g.gens[0].rememberedSet->Insert(key, value);
            } else if ((o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) ==
                           OBJECT_FLAG_REMEMBERED &&
                       o->rememberedBy <= 1) {
                o->flags &= ~OBJECT_FLAG_REMEMBERED;
                o->rememberedBy = 0;
            } else {
                g.gens[1].rememberedSet->Insert(key, value);
            }
            ++read;
        }
        if (!forced && (g.splitCursor & 63) == 0 && g.splitCursor < set->capacity &&
            splitting.Over(Timing_GetMicros(), read))
            return false;
    }
    KeepCleanSet(set);
    g.splitting = nullptr;
    return true;
}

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
    NoteCollectionEnd(0, true);
}

// How far behind a collection is: the garbage it lets pile up (objects made
// since the young collection started; objects promoted since the old one
// started) over what the heap may hold beside the live set. Behind from 1 on.
float GarbageAllowance(int32_t live) {
    return std::max(static_cast<float>(kGarbageFloor), static_cast<float>(std::max(live, 0)) * kGarbageShare);
}
float YoungLag() {
    return static_cast<float>(g.young.made) / GarbageAllowance(g.liveAfterYoung);
}
float OldLag() {
    const OldState& s = g.old;
    if (s.phase == kIdle) return 0.0f;
    const float promoted = static_cast<float>(g.promotedTotal - s.promotedAtStart);
    return promoted / std::max(static_cast<float>(std::max(g.oldThreshold, 1)), GarbageAllowance(g.oldLive));
}

// The factor on a slice's minimum work (held to the second budget): the
// square of the lag.
float LagFactor(float lag) { return lag > 1.0f ? std::min(lag * lag, 256.0f) : 1.0f; }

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

// ---- the old collection -------------------------------------------------------------------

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

// Clears the old marks of the collection's range (what its sweep would have
// cleared).
void ClearOldMarks() {
    const OldState& s = g.old;
    if (s.sweepEnd <= s.sweepMin) return;
    const int32_t first = s.sweepMin >> 5, last = (s.sweepEnd - 1) >> 5;
    for (int32_t w = first; w <= last; ++w) g.table.oldMarks[w] = 0;
}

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

// ---- scheduling ------------------------------------------------------------------------------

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

// Rebuilds the sparse sets of the generations below `below` up to the
// capacity limit (kShrinkCapacityLimit forced, kShrinkInStep in a slice).
void ShrinkSparseSets(int32_t below, int32_t limit) {
    for (int32_t k = 0; k < below && k < GC_GENERATIONS; ++k) {
        GCRememberedSet* s = g.gens[k].rememberedSet;
        if (s->capacity <= 16 || s->capacity <= 16 * s->count || s->capacity > limit) continue;
        const int32_t wanted = std::max(16, static_cast<int32_t>(static_cast<float>(s->count) * 1.6666666f));
        int32_t p = 16;
        while (p < wanted) p <<= 1;
        if (p <= s->capacity) s->Rebuild(p);
    }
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

// ---- assists -------------------------------------------------------------------------------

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

}  // namespace

// ---- remembered-set storage ----------------------------------------------------------

void* GCRememberedStorage::Alloc(uint64_t bytes) {
    // A set that grows now grows again soon (in a game's first frames, often
    // within the frame): the next sizes are ordered at once. A spare of the
    // size taken is ordered too: the sizes a game uses are wanted several at
    // once (an old collection takes generation 1's set aside, and generation
    // 0's splits into a new one of its size), and a set made of fresh memory
    // costs its page faults at its first reading through, a page fault per
    // 4 KiB even where it holds one entry (47 in one slice, where an old
    // collection read a set that took generation 1's place at a split).
    const bool order = bytes >= kKeptMinBytes / 2 && g_threadRunning.load(std::memory_order_relaxed);
    bool ordered = false;
    if (order) {
        TakePreparedOrders();
        ordered = OrderStorage(bytes * 2);
        if (bytes < SetBytes(kSecondOrderBelow)) ordered |= OrderStorage(bytes * 4);
    }
    void* entries = TakeKeptArray(bytes, true);
    if (!entries) entries = KV_ALLOC(bytes, true);
    if (order) ordered |= OrderStorage(bytes);
    if (ordered) WakeThreadIfAsleep();
    return entries;
}

void GCRememberedStorage::Free(void* entries, uint64_t bytes) {
    if (entries) KeepReleased(entries, bytes);
}

// ---- object marking (the base behaviour of ZZObjectBase) -----------------------------

bool ZZObjectBase::Mark(uint32_t*, int32_t) {
    MarkState* m = g.ctx;
    if (!m) return false;
    const bool root = g.markingRoot;
    g.markingRoot = false;
    if (!root && generation > m->gate) return false;
    if (AtOrAfter(lastMarkPass, m->pass)) return false;
    lastMarkPass = m->pass;
    ++m->touched;
    flags &= ~OBJECT_FLAG_DISPOSED;
    const int32_t slot = tableIndex;
    if (slot >= 0 && slot < g.table.capacity) {
        if (m->young && generation == 0) SetBit(g.table.youngMarks, slot);
        // The old collection's mark, when this marking counts for it (the
        // young one marks later than the old one started).
        if (OldMarking() && slot >= g.old.sweepMin && slot < g.old.sweepEnd && AtOrAfter(m->pass, g.old.m.pass))
            SetBit(g.table.oldMarks, slot);
    }
    if (objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(this);
        GC_MarkValue(&method->localsReceiver, this);
        GC_MarkValue(&method->boundSelf, this);
        GC_GrayPush(method->statics, false);
    }
    GC_GrayPush(prototype, false);
    if (VarMap* map = varMap) {
        for (int32_t i = 0; i < map->capacity; ++i)
            if (map->entries[i].hash) GC_MarkValue(map->entries[i].cell, this);
    }
    for (uint32_t i = 0; i < weakRefCount; ++i) GC_GrayPush(weakRefs[i], false);
    return true;
}

bool ZZObjectBase::MarkOnlyThis(uint32_t*, int32_t) {
    const MarkState* m = g.ctx ? g.ctx : &g.old.m;
    if (AtOrAfter(lastMarkPass, m->pass)) return false;
    lastMarkPass = m->pass;
    const int32_t slot = tableIndex;
    if (slot >= 0 && slot < g.table.capacity) {
        if (m->young && generation == 0) SetBit(g.table.youngMarks, slot);
        if (OldMarking() && slot >= g.old.sweepMin && slot < g.old.sweepEnd && AtOrAfter(m->pass, g.old.m.pass))
            SetBit(g.table.oldMarks, slot);
    }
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
    if (!object || !g.ctx) return;
    if (g.ctx == &g.young.m) {
        // What the young collection finds of the old one's generations is
        // queued there, so its marks count for both.
        if (young || object->generation == 0) Push(g.young.m, object, young);
        else if (OldMarking() && AtOrAfter(g.young.m.pass, g.old.m.pass)) Push(g.old.m, object, false);
    } else {
        Push(*g.ctx, object, young);
    }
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

void GC_MarkArrayElements(GCArrayThing* holder) {
    MarkState* m = g.ctx;
    if (!m || !holder) return;
    holder->markResume[m->young ? 1 : 0] = 0;
    ArrayRecord* r = holder->record;
    if (!r || r->length <= kArrayPiece) {
        MarkArrayPart(holder, *m, INT_MAX);
        return;
    }
    MarkArrayPart(holder, *m, kArrayPiece);
    holder->flags |= ScanningFlag(*m);
    AppendGray(*m, holder, kGrayArrayPiece, false);
}

void GC_ArrayElementsMoving(GCArrayThing* holder) {
    if (!holder) return;
    for (MarkState* m : kMarkStates) {
        const uint32_t scanning = ScanningFlag(*m);
        if (!(holder->flags & scanning)) continue;
        MarkingScope scope(m);
        MarkArrayPart(holder, *m, INT_MAX);
        holder->flags &= ~scanning;
    }
}

GCAssistPause::GCAssistPause() { ++g_assistPauses; }
GCAssistPause::~GCAssistPause() { --g_assistPauses; }

bool GC_IsAwaitingFree(const ZZObjectBase* object) { return g.initialised && AwaitingFree(object); }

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

// ---- object table --------------------------------------------------------------------

namespace {
// Grows the table by half, the new slots on top of the free ranges.
void GrowTable() {
    ObjectTable& t = g.table;
    const int32_t old = t.capacity;
    if (old > INT32_MAX / 3 * 2 - 2) OutOfMemory("object table");
    const int32_t grown = (old + 1) * 3 / 2;
    auto* slots = static_cast<ZZObjectBase**>(KV_REALLOC(t.slots, sizeof(ZZObjectBase*) * uint64_t(grown), false));
    if (!slots) OutOfMemory("object table");
    std::memset(slots + old, 0, sizeof(ZZObjectBase*) * uint64_t(grown - old));
    t.slots = slots;
    GrowSlotWords(old, grown);
    t.capacity = grown;
    PushRange(old, grown - 1);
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

// While the table is compacted its free ranges are only those above the walk:
// a free slot of the walked range (behind the walk, or ahead of it, where the
// walk will move it), or -1.
int32_t TakeWalkSlot() {
    ObjectTable& t = g.table;
    const int32_t end = std::min(g.walk.hi, t.capacity - 1);
    for (int32_t i = std::max(0, g.old.compactLast + 1); i <= end;) {
        const uint32_t free = ~t.occupied[i >> 5] & (~0u << (i & 31));
        if (free) {
            const int32_t slot = ((i >> 5) << 5) + std::countr_zero(free);
            return slot <= end ? slot : -1;
        }
        i = ((i >> 5) + 1) << 5;
    }
    return -1;
}
}  // namespace

int32_t GCObjectTable_Add(ZZObjectBase* object) {
    Thread_CheckMain(kAllocReason);
    ObjectTable& t = g.table;
    if (t.count == t.capacity) GrowTable();
    int32_t slot = TakeRangeSlot();
    if (slot < 0 && g.old.phase == kWalk) slot = TakeWalkSlot();
    if (slot < 0) {
        for (int32_t k = 0; k < t.capacity && slot < 0; ++k) {
            const int32_t i = (t.hint + k) % t.capacity;
            if (!t.slots[i]) slot = i;
        }
    }
    t.slots[slot] = object;
    t.hint = slot;
    SetBit(t.occupied, slot);
    if (PlainKind(object->objectKind)) SetBit(t.plain, slot);
    ++t.count;
    object->tableIndex = slot;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakPlaces) {
        Reserve(g.weakList, g.weakCapacity, g.weakCount + 1, "weak reference list");
        g.weakPlaces->Insert(object, reinterpret_cast<void*>(intptr_t(g.weakCount)));
        g.weakList[g.weakCount++] = static_cast<CWeakRef*>(object);
    }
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
    ClearBit(t.occupied, i);
    ClearBit(t.young, i);
    ClearBit(t.plain, i);
    ClearBit(t.youngMarks, i);
    ClearBit(t.born, i);
    --t.count;
    object->tableIndex = -1;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakPlaces) {
        if (void** place = g.weakPlaces->Find(object)) {
            const auto at = static_cast<int32_t>(reinterpret_cast<intptr_t>(*place));
            g.weakPlaces->Remove(object);
            CWeakRef* last = g.weakList[--g.weakCount];
            if (at != g.weakCount) {
                g.weakList[at] = last;
                g.weakPlaces->Insert(last, reinterpret_cast<void*>(intptr_t(at)));
            }
        }
    }
}

int32_t GCObjectTable_Capacity() { return g.table.capacity; }
int32_t GCObjectTable_Count() { return g.table.count; }
ZZObjectBase* GCObjectTable_Get(int32_t slot) {
    return slot >= 0 && slot < g.table.capacity ? g.table.slots[slot] : nullptr;
}
ZZObjectBase* GCObjectTable_Find(const void* address) {
    if (!address || reinterpret_cast<uintptr_t>(address) % alignof(ZZObjectBase)) return nullptr;
    for (int32_t s = 0; s < g.table.capacity; ++s)
        if (g.table.slots[s] == address) return AwaitingFree(g.table.slots[s]) ? nullptr : g.table.slots[s];
    return nullptr;
}
ZZObjectBase* GC_ObjectOfPtrValue(const RValue* value) {
    if (RValue_GetKind(value) != KIND_PTR || (value->flags & RVALUE_STAMP_BIT)) return nullptr;
    return GCObjectTable_Find(value->ptr);
}

void GC_RegisterObject(ZZObjectBase* object) {
    const int32_t slot = GCObjectTable_Add(object);
    object->generation = g.allocationGeneration;
    object->rememberedBy = 0;  // a pooled object comes back with its last life's
    object->creationPass = g.pass;
    if (g.enabled) NoteIndex(object->generation, slot);
    if (object->generation != 0) return;
    SetBit(g.table.young, slot);
    ++g.young.made;
    ++g.young.madeTotal;
    // What is made while the young collection runs is the next one's: its walk
    // (which will meet it unless it is made behind the walk) leaves it alone.
    const YoungState& y = g.young;
    if (y.phase == kMarking || y.phase == kDisposeScan) {
        SetBit(g.table.born, slot);
        NoteIndex(0, slot);  // the walk's range takes it in even with the collector off
    } else if (y.phase == kWalk && slot >= g.walk.lo && slot <= g.walk.hi) {
        SetBit(g.table.born, slot);
    }
    if (--g.assistCountdown <= 0) Assist();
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
    const int32_t own = OwnSet(object);
    for (int32_t k = 0; k <= own; ++k)
        if (g.gens[k].rememberedSet) g.gens[k].rememberedSet->Remove(object);
    TombstoneTaken(object, own, true);
    object->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    object->rememberedBy = 0;
}

uint32_t GC_GetPassCounter() { return g.pass; }

void GC_OnObjectDeleted(ZZObjectBase* object) {
    if (!g.initialised) return;
    if (object->tableIndex >= 0) GCObjectTable_Remove(object);
    if (object->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) GC_ForgetObject(object);
    if (object->flags & (OBJECT_FLAG_QUEUED | OBJECT_FLAG_SCANNING)) DropFromGray(g.old.m, object);
    if (object->flags & (OBJECT_FLAG_YOUNG_QUEUED | OBJECT_FLAG_YOUNG_SCANNING)) DropFromGray(g.young.m, object);
    object->flags &= ~(OBJECT_FLAG_QUEUED | OBJECT_FLAG_SCANNING | OBJECT_FLAG_YOUNG_QUEUED | OBJECT_FLAG_YOUNG_SCANNING);
    // A dispose method may delete an object found dead.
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
    // A collection that is marking queues o when it has not reached it yet
    // and may still free it: at once when c is marked (or new) to it, else
    // when the store is into an older object (below).
    bool oldCandidate = false, youngCandidate = false;
    if (OldMarking()) {
        const uint32_t pass = g.old.m.pass;
        oldCandidate = !AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) &&
                       o->generation <= g.old.m.gate;
        if (oldCandidate && (AtOrAfter(c->lastMarkPass, pass) || AtOrAfter(c->creationPass, pass))) {
            Push(g.old.m, o, false);
            oldCandidate = false;
        }
    }
    if (YoungMarking()) {
        const uint32_t pass = g.young.m.pass;
        youngCandidate = !AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) && o->generation == 0;
        if (youngCandidate && (AtOrAfter(c->lastMarkPass, pass) || AtOrAfter(c->creationPass, pass))) {
            Push(g.young.m, o, false);
            youngCandidate = false;
        }
    }
    const int32_t cg = EffectiveGeneration(c), og = EffectiveGeneration(o);
    int32_t top = cg;  // c enters the sets of generations og + 1 .. top - 1
    if (g.young.phase == kMarking || g.young.phase == kDisposeScan) {
        // Until its walk starts the young collection may still be left: a
        // store is remembered both for the generations the two objects have
        // now and for those they end in if it goes on (what it found in
        // generation 0 then in 1). Generation 0's set splits when the walk
        // starts.
        const int32_t cEnd = cg + (BeforeYoung(c) ? 1 : 0), oEnd = og + (BeforeYoung(o) ? 1 : 0);
        if (cg <= og && cEnd <= oEnd) return;
        top = std::max(cg, cEnd);
    } else if (cg <= og) {
        return;
    }
    // Bit 5 alone means o already sits in its own generation's set (the sets
    // rotate with promotion, and every removal clears the bit): a repeated
    // store skips the hash.
    if ((o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) != OBJECT_FLAG_REMEMBERED) {
        o->flags |= OBJECT_FLAG_REMEMBERED;
        g.gens[std::clamp(og, 0, GC_GENERATIONS - 1)].rememberedSet->Insert(o, o);
    }
    if (top > o->rememberedBy) o->rememberedBy = static_cast<int16_t>(top);
    if (oldCandidate) Push(g.old.m, o, false);
    if (youngCandidate) Push(g.young.m, o, false);
    for (int32_t k = og + 1; k < top && k < GC_GENERATIONS; ++k) {
        c->flags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
        g.gens[k].rememberedSet->Insert(c, c);
    }
}

void GC_PushRoot(ZZObjectBase* object) {
    if (!g.enabled) return;
    GCContextStack& c = g_GCContextStack;
    Reserve(c.entries, c.capacity, c.count + 1, "context stack");
    c.entries[c.count++] = object;
}

void GC_PopRoots(int32_t n) {
    KV_ASSERT(n >= 0);
    int32_t& count = g_GCContextStack.count;
    count = n >= count ? 0 : count - std::max(0, n);
}

ZZObjectBase* GCContextStack_Top() {
    const GCContextStack& c = g_GCContextStack;
    return c.count > 0 ? c.entries[c.count - 1] : nullptr;
}
int32_t GCContextStack_Count() { return GCContextStack_CountInline(); }
void GCContextStack_Restore(int32_t n) { GCContextStack_RestoreInline(n); }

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
    // Called on the collector thread too: never from the kept arrays.
    ReservePlain(record->holders, record->holderCapacity, record->holderCount + 1, "array holder list");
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

namespace {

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

}  // namespace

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

// ---- idle work -----------------------------------------------------------------------

namespace {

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
    CompleteAll();
    DrainThread();
    // Forced collections free on this thread: holders a last threaded batch
    // deferred would otherwise wait for a batch that never comes. They go
    // with this thread's own (a dead young object may still count into them).
    MoveDeferredHolders(g_threadDeferral, g_mainDeferral);
    g.target = 0;
    g.frame = 0;
    g.young.abandoned = g.old.abandoned = false;
    g.promotedSinceOld = 0;
    g.stepsSinceOld = 0;
    for (int64_t& w : g.oldWork) w = 0;
    g.oldLive = 0;
    g.nextOldGeneration = 1;
    for (GCGenerationRecord& r : g.gens) {
        // The barrier trusts the remembered bits: they leave with the entries.
        r.rememberedSet->ForEach([](GCRememberedSet::Entry& e) {
            auto* o = static_cast<ZZObjectBase*>(e.key);
            o->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
            o->rememberedBy = 0;
        });
        r.rememberedSet->Clear();
        ResetRecord(r, true);
    }
}

void GC_FlushDeferred() { MergeDeferred(INT32_MAX); }

void GC_StartThread() {
    if (g_threadRunning.load() || !g.initialised) return;
    TouchListsAhead();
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

namespace {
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
