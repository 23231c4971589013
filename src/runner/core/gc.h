// The collector: one owner for every ZZObjectBase.
//
// Invariants (Lua's lgc.c states its own the same way):
// - Generations 0 (youngest) to 4 (oldest). Objects made while the game data
//   loads live in generation 4, every other object starts in generation 0.
// - Remembered sets: whenever an object c stores an object o of a younger
//   generation, o enters the set of its own generation and c the sets of every
//   generation strictly between the two (the write barrier). Older generations
//   are therefore never traced.
// - Two collections can be under way at once: a young one, which collects
//   generation 0, and an old one, which collects generations 0 to G (1-4). A
//   collection marks from its generation's remembered set and the engine
//   roots, follows references only into the generations it collects, and
//   frees the unmarked objects of those generations that existed when it
//   started. A pass number (one counter for both) starts each collection; an
//   object marked by a collection has lastMarkPass at or past its pass, and
//   one made after it started (creationPass at or past its pass) is never
//   freed by it. Marking is incremental: slices resume the gray lists, and the
//   write barrier queues what a marked (or new) container receives.
// - The young collection runs while an old one marks. Its marks count for the
//   old collection too (it marks later, and queues for the old collection
//   what it finds of the old collection's generations), so what it finds is
//   both collections' live set. Before it frees anything it drops the old
//   collection's queued entries for its dead. It never runs while the old
//   collection sweeps or compacts, and the old collection ends its marking
//   only when no young collection is under way.
// - Marking ends at one point for each collection: the dead set is fixed
//   there, and weak references to it are cleared (in pieces, from a list of
//   every weak reference) before anything of it is freed. Until it is freed
//   it is as good as gone: a table lookup does not find it, nor does a weak
//   reference read it (CWeakRef::Alive).
// - The young collection then walks its generation once, freeing the dead and
//   promoting to generation 1 every object it found there that lives; what was
//   made while it ran stays in generation 0 for the next one. Until the walk
//   starts the collection may still be left (dispose methods), so the barrier
//   remembers a store both for the generations the objects have and for those
//   they would end in; when the walk starts generation 0's remembered set
//   splits (what will be promoted joins generation 1's, read in pieces beside
//   the walk, which does not wait for it; the collection ends when both are
//   through, and no old collection starts until then), and during the walk an
//   object it will promote counts as generation 1.
// - The old collection sweeps, then walks the table range of generations 0 to
//   R (R = G - 2, at least 0), compacting the table by slot and promoting each
//   object of those generations by one (what was made meanwhile included: the
//   sets of 0..R rotate up when the walk starts, and containers sit in the
//   sets of every generation between theirs and their contents', so every
//   generation below R + 1 moves together). Until the walk reaches an object
//   of those generations it counts as the generation it is about to get (so
//   is one made meanwhile in a slot ahead of the walk). A collection of
//   G >= 2 promotes nothing of G - 1 and G: what a remembered set roots (a
//   stale entry included) climbs at most one generation, where the next older
//   collection frees it, and automatic collections (G <= 3) never promote
//   into generation 3, whose set only a full collection ignores.
// - Every step that can be long is cut into pieces within the slice budget:
//   queueing a remembered set (the set is taken aside and read with a cursor
//   that moves each entry back into the live set and zeroes its place; stores
//   meanwhile go to the live set, removals empty the taken entry while the
//   cursor has not reached it; the emptied array is kept for reuse; the
//   live set that takes its place is twice the size when the taken one was
//   filling up, so that sets grow with the queueing), the split of generation
//   0's set (generation 1's set, when the split would overflow it, is moved in
//   pieces into a larger one beside it), the elements of a
//   large array (marked a few hundred at a time; a builtin about to move
//   elements without the barrier first finishes the array), the sweep and the
//   walks, the clearing of weak references to a dead set, and the young
//   walk's removal of its dead from the old collection's gray list (the old
//   marking waits meanwhile). Mark bits are cleared by the walk that reads
//   them, so a collection starts without clearing anything. A sparse set
//   shrinks when it is taken aside (its replacement is smaller); a slice
//   rebuilds only small ones in one go.
// - A collection falling behind what the program makes is also advanced by
//   the allocations (every so many objects made, a piece of fixed work):
//   marking of objects and arrays (engine objects wait for a slice), the
//   young walk and split, the old sweep. Ending a marking, dispose methods,
//   the compaction and a collection's end stay with the slices, between
//   frames, where no object is held only by the program's stack. A piece
//   never grows a list or a remembered set (it stops short; the slices keep
//   room ahead), and the hand-over lists have a fixed size: a walk or sweep
//   that filled one waits for the thread, unless the thread has not
//   acknowledged its batch for 20 ms (on a busy machine it may get a fraction
//   of a core): then the walk or sweep frees dead structs on the main thread,
//   within its budget. A slice stops at its budget once it did its minimum
//   work, and in any case 40 % past it; what it leaves is the allocations'.
//   An automatic old collection is not paced by the young one's lag but by
//   its own: its expected work spread over the steps before the next is due,
//   each step's share paid by the slice and by allocation pieces; only once
//   it is a whole start's worth behind does it take the lag's pace.
//   A young collection that ends while the program made half its allowance
//   meanwhile is followed at once by the next, which the next frame's
//   allocations advance.
// - An entry of generation 0's set whose object the young walk promotes is
//   dropped when nothing older than generation 1 stored the object (its
//   rememberedBy): it would root a replaced object in generation 1's set.
// - Everything here runs on the main thread. The collector thread only frees
//   objects already removed from the table; reference counts, cells and pooled
//   objects come back through the deferral record, merged on the main thread
//   once the thread has acknowledged its batch. It also makes, ahead of need,
//   the zeroed arrays the remembered sets and lists will grow into (ordered
//   by the slices and by each growth, taken at the next slice or growth), so
//   that the first touch of fresh pages is not the main thread's; the lists
//   are sized and touched when it starts. It runs on every processor the main
//   thread may use but the one the main thread is on (asked again as each
//   frame starts and at each hand-over). The young walk hands a dead
//   object of a plain kind (struct, property pair, method, accessor, array
//   holder, shared prototype) over without touching it: such an object is in
//   no remembered set (the sets root the young collection), its weak
//   references were cleared when marking ended, and its release does nothing
//   the thread may not do.
// - A dispose method ("@@Dispose@@") that runs abandons its collection:
//   nothing is freed, the next collection starts afresh and finds the
//   still-dead objects again, whose dispose-done bit stops a second call. A
//   dispose method that throws leaves the collector in the same consistent
//   state.
#pragma once
#include <cstdint>

#include "runner/base/hashmap.h"
#include "runner/core/value.h"

class ZZObjectBase;
class GCArrayThing;
class GCObjectContainer;
struct RValue;

constexpr int32_t GC_GENERATIONS = 5;

// ---- set-up ----------------------------------------------------------------------

// The initial state built before the process entry: 5 empty generation records,
// an object table of 128 free slots, the default settings. Tests call it again
// to start over: it frees every registered object and every pooled one first
// (the collector thread must not be running).
void GC_Init();
// Frees every object the collector owns and its own storage.
void GC_Shutdown();

// The collector enabled byte (on by default). While off the context stack stays
// empty, the write barrier does nothing and no slice runs.
bool GC_IsEnabled();
void GC_SetEnabled(bool enabled);

// While the game data loads new objects go to generation 4; afterwards to 0.
int32_t GC_GetAllocationGeneration();
void GC_SetAllocationGeneration(int32_t generation);

// The global variables object and the global object container, made while the
// game data loads: with the collector enabled the global object enters
// generation 4's remembered set, which makes it (and through it the container)
// the root of every collection. Null forgets them (restart, shutdown).
void GC_SetGlobalObjects(ZZObjectBase* global, GCObjectContainer* container);
ZZObjectBase* GC_GetGlobalObject();
GCObjectContainer* GC_GetObjectContainer();

// The engine root objects added to every slice while a room is current (the
// room layers' keep-alive object, the global variables object, the debugger's
// scratch instance). The hook writes up to 3 objects and returns how many;
// without a hook, or when it answers 0, a slice has no extra roots.
using GCRootsHook = int32_t (*)(ZZObjectBase* roots[3]);
void GC_SetRootsHook(GCRootsHook hook);

// Dispose methods run only while the game runs (set when the run starts,
// cleared when the game ends).
void GC_SetGameRunning(bool running);
bool GC_IsGameRunning();
// The id of "@@Dispose@@", looked up once through the name table (-1 until found).
int32_t GC_GetDisposeVarId();

// ---- object table ----------------------------------------------------------------

// Takes a slot for the object (main thread; elsewhere the allocation message is
// printed first) and returns it.
int32_t GCObjectTable_Add(ZZObjectBase* object);
// Clears the object's slot and sets its tableIndex to -1.
void GCObjectTable_Remove(ZZObjectBase* object);
int32_t GCObjectTable_Capacity();
int32_t GCObjectTable_Count();
ZZObjectBase* GCObjectTable_Get(int32_t slot);
// The object at this address when the collector knows one there, else null:
// how a pointer that came from a script is checked before it is followed.
// Null and misaligned addresses are answered at once; any other is a walk over
// the table, for rare paths only. An object of the dead set of a sweep in
// progress is not found.
ZZObjectBase* GCObjectTable_Find(const void* address);
// The live object a ptr value names, or null. An element reference (a ptr
// carrying the reference stamp) points into an array, never at an object.
ZZObjectBase* GC_ObjectOfPtrValue(const RValue* value);
// What every concrete constructor does after building the object: registration,
// generation = the allocation generation, creation pass = the current pass and,
// with the collector enabled, the generation's slot range widened.
void GC_RegisterObject(ZZObjectBase* object);

// ---- generations -----------------------------------------------------------------

// Entry arrays of the remembered sets. The sets shrink when a collection
// finds them sparse and grow again as stores arrive, often to the same sizes
// every few frames; a fresh large array costs a page fault per 4 KiB, so
// released arrays are kept (a few, most recent first) and handed out again
// for the same size. Main thread only, like the sets.
struct GCRememberedStorage {
    static void* Alloc(uint64_t bytes);
    static void Free(void* entries, uint64_t bytes);
    // Objects come from pools in runs of equal strides; a multiplicative hash
    // of the whole address spreads them (a small multiplier of a shifted
    // address sends strided runs into a few clusters, long probes and
    // repeated doubling).
    static uint32_t HashKey(const void* key) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) + 1u;
    }
};
using GCRememberedSet = HashMap<void*, void*, GCRememberedStorage>;

struct GCGenerationRecord {
    GCRememberedSet* rememberedSet;
    ZZObjectBase** rootList;
    int32_t rootCount, rootCapacity;
    int32_t generation;
    int32_t minIndex, maxIndex;
    int32_t lastCollectFrame;
    int32_t baseTouched, baseCollected;
    int32_t touched;
    int32_t collected;
    float collectRatio;
    int32_t prevMaxAge;
    int32_t maxAge;
    int32_t refGeneration;
    int64_t traversalTime;
    int64_t prevTraversalTime;
};
GCGenerationRecord* GC_GetGenerationRecord(int32_t generation);
// Appends to the record's root list when the object exists and either force is
// set or the object belongs to the record's generation.
void GCGenerationList_Push(GCGenerationRecord* record, ZZObjectBase* object, bool force);
// Sets the remembered bits and enters the object in the record's set.
void ObjectSet_AddMarked(GCGenerationRecord* record, ZZObjectBase* object);
// Removes the object from the remembered sets of generations 0 to its own.
void GC_ForgetObject(ZZObjectBase* object);
// An object deleted by its owner while the collector still knows it leaves the
// table, the remembered sets and the gray list (the base destructor calls it).
void GC_OnObjectDeleted(ZZObjectBase* object);
// Collections that have started (starts at 1).
uint32_t GC_GetPassCounter();
// A pointer outside the collector to an object it owns (a shared prototype
// made on first use), set to null whenever the collector frees every object
// (GC_Init, GC_Shutdown) so it is made anew. A holder is kept once.
void GC_ClearOnTearDown(ZZObjectBase** holder);

// ---- what values and objects call ------------------------------------------------

void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored);
// The same for a container the caller has just made (on the main thread):
// while no collection has started since, and no old collection's walk is
// under way, such a container is newer than anything it stores, so only a
// marking that has not reached what is stored needs telling; otherwise the
// whole barrier runs.
void GC_WriteBarrierIntoNew(ZZObjectBase* container, ZZObjectBase* stored);
// The context stack of objects being written to.
void GC_PushRoot(ZZObjectBase* object);
void GC_PopRoots(int32_t n);
ZZObjectBase* GCContextStack_Top();
int32_t GCContextStack_Count();
// Drops entries down to n (a compiled catch restores the stack it saved).
void GCContextStack_Restore(int32_t n);

// Raises the highest-touched generation to the holder's (null: nothing).
void GC_TrackMaxGeneration(ZZObjectBase* holder);
// -1 when nothing was touched since the last reset.
int32_t GC_GetHighestTouchedGeneration();
void GC_ResetHighestTouchedGeneration();

// Deferred release of what the collector thread frees: counted values go back
// to the main thread, which drops their counts (and returns their cells to the
// cell pool when returnCell is set); array holders are deleted at the next
// batch, and after an automatic old collection (which reads generation 0 only
// from the roots, so a dead young object may still count into an array it
// freed) not before the next young collection has finished.
struct GCDeferralRecord;
void GCDeferral_AddRelease(GCDeferralRecord* record, RValue* cell, bool returnCell);
void GCDeferral_AddArrayHolder(GCDeferralRecord* record, GCArrayThing* holder);
// The cell batch of the record (cells freed on the collector thread).
struct RValueBatch* GCDeferral_Batch(GCDeferralRecord* record);

// Marking: queue an object, or what a value references (the holder of an array,
// the object of a struct or accessor value). Called from Mark overrides: the
// object goes to the collection that is marking (young: an engine root or
// remembered object, queued whatever its generation).
void GC_GrayPush(ZZObjectBase* object, bool young);
void GC_MarkValue(const RValue* value, ZZObjectBase* parent);
// The elements of an array whose holder was just marked (GCArrayThing::Mark):
// a short array at once, a long one a few hundred elements per marking step.
void GC_MarkArrayElements(GCArrayThing* holder);
// Called before elements of the array are moved without passing the barrier
// (shifting, swapping, sorting in place): a collection part way through the
// array marks the rest of it first, so that no element moves from the part
// still to be read into the part already read.
void GC_ArrayElementsMoving(GCArrayThing* holder);
// While one lives, allocations run no piece of collection (see Assist in
// gc_schedule.cpp): held by code that moves array elements without the barrier
// while it calls scripts (a sort with a script comparator).
struct GCAssistPause {
    GCAssistPause();
    ~GCAssistPause();
    GCAssistPause(const GCAssistPause&) = delete;
    GCAssistPause& operator=(const GCAssistPause&) = delete;
};
// The object is in the dead set of a collection whose marking has ended and
// has not been freed yet: nothing may reach it any more (weak references read
// it as gone, table lookups do not find it).
bool GC_IsAwaitingFree(const ZZObjectBase* object);

// ---- the global object container ---------------------------------------------------

// Keeps the object alive as long as the container lives; false when there is no
// container yet.
bool ObjectContainer_Add(ZZObjectBase* object);
// Lets it go again; the container shrinks when it became sparse.
void ObjectContainer_Remove(ZZObjectBase* object);

// ---- collecting ------------------------------------------------------------------

// One slice (the body of a collection step): goes on with the collections
// under way, first starting one of the generation when none of its kind (0:
// young, 1-4: old) is under way. Forced: a complete collection of the
// generation now, after what is under way was finished (sweeps) or left
// (marking).
void GC_MarkSweep(int32_t generation, int32_t frame, bool forced);
// One collection step: -1 chooses what to start (a young collection once
// enough was made in generation 0; an old one once enough was promoted out of
// it) and runs a slice within the budget; 0-4 forces a complete collection of
// that generation now. Called once per frame with -1.
void GC_Collect(int32_t generation);
// A complete collection of generation 4 now, then the collector thread's batch
// is waited for and merged. Nothing in headless mode.
void GC_CollectFull();
// Collector work in the main thread's wait for the next frame, within
// `budgetMicros` less a small margin: a young collection in progress is
// finished, or one started once something was made since the last; an old
// collection in progress is advanced (marking, sweeping); what they free is
// handed to the collector thread, which is waited for, and merged into the
// pools before the wait returns. The clock is read every few microseconds;
// time running out leaves every collection where the next step or piece goes
// on. Nothing while automatic collection is off, in headless mode, with a
// collection asked for (the step runs it), or below a few hundred
// microseconds; never from inside a slice or a piece. Dispose methods are
// left to the step. Returns the time left of the budget. A step after a wait
// that left nothing under way leaves its frame's work to the next wait. With
// time left it takes the next frame's structs and value cells ahead from the
// pools (as many as were made since the last wait).
int64_t GC_IdleWork(int64_t budgetMicros);
// Waits for the thread, merges, and stops rooting the global objects.
void GC_SyncThread();
// Waits for the thread, merges, and resets every generation record.
void GC_ResetGenerations();
// The main-thread merge of what the collector thread returned.
void GC_FlushDeferred();

// The "GC Thread": started once at the end of loading. Stop joins it.
void GC_StartThread();
void GC_StopThread();
bool GC_IsThreadRunning();

// ---- settings and what the gc builtins read --------------------------------------

void GC_RequestCollect();                // gc_collect
void GC_SetAutoCollect(bool on);         // gc_enable
bool GC_IsAutoCollect();                 // gc_is_enabled
void GC_SetTargetFrameTime(int64_t us);  // gc_target_frame_time; negative: automatic, at least |us|
int64_t GC_GetTargetFrameTime();
// Threaded freeing; the change takes effect when the next sweep starts.
void GC_SetThreaded(bool on);
bool GC_IsThreaded();
// Headless mode: no automatic collection and no full collection (gc_enable's switch stays the game's).
void GC_SetHeadless(bool headless);

// What the automatic budget and the thread's pacing need of the frame loop: the
// start of the current frame, the game speed in frames per second (0 when the
// speed is not held as frames per second) and when the last frame was presented.
void GC_SetFrameTiming(int64_t frameStartMicros, double framesPerSecond);
void GC_NotePresent(int64_t presentMicros);

struct GCStats {
    int32_t objectsTouched;    // of the last collected generation, when the last slice finished
    int32_t objectsCollected;
    int64_t traversalTime;
    uint32_t collectionTime;   // the collector thread's last timed turn
    int32_t gcFrame;
    int32_t generationCollected;
    int32_t numGenerations;
    int32_t numObjectsInGeneration[GC_GENERATIONS];
};
GCStats GC_GetStats();

// The state of a collection (the young one, the old one, or for `state` the
// old one while it is under way, else the young one).
enum : int32_t {
    GC_STATE_IDLE = 0,       // no collection in progress: the next slice starts one
    GC_STATE_MARKING = 1,    // a collection in progress: the next slice resumes it
    GC_STATE_ABANDONED = 2,  // a dispose method ran: the pass was left, the next starts afresh
    GC_STATE_SWEEPING = 3,   // marking has ended: the next slice goes on freeing the fixed dead set, then compacting
};

// The collector's progress, for tests, benchmarks and the debugger.
struct GCDebugInfo {
    int32_t state;             // GC_STATE_*: the old collection's while one is under way, else the young one's
    bool compacting;           // the old collection's sweep is done and the table is being compacted
    int32_t collecting;        // generation of the collection `state` describes
    int32_t targetGeneration;
    int32_t graySize, grayResume;  // of the collection `state` describes
    int32_t lastSliceProcessed;
    int64_t lastSliceTime;
    int64_t lastBudget;
    float minimumWork;
    uint32_t handOverRequests, handOverAcks;
    // Waits of the collector thread that a signal ended, not their time
    // (see gc_thread.cpp, WakeThreadIfAsleep), a running count.
    uint32_t threadWakes;
    // Array holders freed but not yet deleted (they wait for the collector
    // thread's next batch); -1 while the thread is still working on a batch.
    int32_t deferredHolders;
    int32_t youngState, oldState;  // GC_STATE_* of each collection
    int32_t youngCollections, oldCollections;  // finished since GC_Init
    int32_t youngMade;         // objects made in generation 0 since the last young collection started
    // Pieces of collection the program's allocations ran between the last
    // two slices (while a collection was behind), and the longest of them.
    int32_t assists;
    int64_t assistLongest;
    // The same in the main thread's CPU time, read for one piece in 16 (the
    // first after each slice among them).
    int64_t assistLongestCpu;
    int64_t assistTimeTotal;  // wall time of every such piece since GC_Init
    // Work of the old collections since GC_Init: entries marked, objects
    // freed and a unit per 4 words of the table their sweeps read.
    int64_t oldWorkTotal;
    // Arrays for the remembered sets and lists ordered from the collector
    // thread (made ahead of need, their pages touched there): orders it has
    // not made yet, and arrays it made that the collector used since GC_Init.
    int32_t storageOrdered;
    int32_t storageUsed;
};
GCDebugInfo GC_GetDebugInfo();
