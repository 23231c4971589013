#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "runner/base/memory_mutex.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/varmap.h"
#include "runner/world/instance.h"
#include "support/fake_clock.h"
#include "support/object_support.h"
#include "support/values.h"

namespace {

using GCTest = CollectorTest;

// Stops the collector thread when the test ends, an early failure included.
struct ThreadStopper {
    ~ThreadStopper() { GC_StopThread(); }
};

// A chain of n plain structs hanging from the global object: global.head ->
// s0 -> s1 -> ... (variable "next").
std::vector<ZZObjectBase*> MakeChain(ZZObjectBase* from, int32_t n) {
    std::vector<ZZObjectBase*> chain;
    ZZObjectBase* previous = from;
    const char* link = "head";
    for (int32_t i = 0; i < n; ++i) {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
        previous->AddObjectByName(link, s);
        link = "next";
        previous = s;
        chain.push_back(s);
    }
    return chain;
}

TEST_F(GCTest, TableHandsOutSlotsInOrderAndGrowsByHalf) {
    std::vector<ZZObjectBase*> objects;
    for (int32_t i = 0; i < 128; ++i) objects.push_back(NewStruct());
    EXPECT_EQ(objects.front()->tableIndex, 0);
    EXPECT_EQ(objects.back()->tableIndex, 127);
    EXPECT_EQ(GCObjectTable_Capacity(), 128);
    objects.push_back(NewStruct());
    EXPECT_EQ(GCObjectTable_Capacity(), 193);
    EXPECT_EQ(objects.back()->tableIndex, 128);
    EXPECT_EQ(GCObjectTable_Count(), 129);

    // A freed slot is the next one handed out.
    const int32_t freed = objects[5]->tableIndex;
    ZZObjectBase::FreeToPool(objects[5], false);
    ZZObjectBase::FreeToPool(objects[70], false);
    EXPECT_EQ(NewStruct()->tableIndex, 70);
    EXPECT_EQ(NewStruct()->tableIndex, freed);
    EXPECT_EQ(NewStruct()->tableIndex, 129);
}

TEST_F(GCTest, UnreachableObjectsAreFreedAndReachableOnesKept) {
    MakeGlobals();
    std::vector<ZZObjectBase*> chain = MakeChain(global, 50);
    ZZObjectBase* loose = NewStruct();
    ZZObjectBase* looseChild = NewStruct();
    loose->AddObjectByName("child", looseChild);
    GC_Collect(4);
    for (ZZObjectBase* s : chain) EXPECT_TRUE(Registered(s));
    EXPECT_FALSE(Registered(loose));
    EXPECT_FALSE(Registered(looseChild));

    // Cutting the chain in the middle frees its tail.
    chain[24]->AddRealByName("next", 0.0);
    GC_Collect(4);
    for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(Registered(chain[i]), i <= 24) << i;
}

// Stores into an old object record the young one in the remembered sets, so
// collections of the young generations keep it without tracing the old one.
TEST_F(GCTest, AYoungObjectStoredInAnOldOneSurvives) {
    struct Store {
        const char* what;
        std::function<void(ZZObjectBase* old, ZZObjectBase* young)> store;
        bool oldIsContainer;
    };
    const Store stores[] = {
        {"AddObject", [](ZZObjectBase* old, ZZObjectBase* young) { old->AddObjectByName("kid", young); }, false},
        {"AddRValue",
         [](ZZObjectBase* old, ZZObjectBase* young) {
             RValue v{};
             v.obj = young;
             v.kind = KIND_OBJECT;
             old->AddRValueByName("kid", &v);
         },
         false},
        {"container", [](ZZObjectBase* old, ZZObjectBase* young) { static_cast<GCObjectContainer*>(old)->Add(young); },
         true},
    };
    for (const Store& s : stores) {
        Restart();
        MakeGlobals();
        GC_SetAllocationGeneration(3);
        ZZObjectBase* old = s.oldIsContainer ? new GCObjectContainer() : NewStruct();
        GC_SetAllocationGeneration(0);
        global->AddObjectByName("old", old);
        ZZObjectBase* young = NewStruct();
        ZZObjectBase* grandchild = NewStruct();
        young->AddObjectByName("kid", grandchild);
        s.store(old, young);
        ZZObjectBase* control = NewStruct();
        for (int32_t gen = 0; gen <= 3; ++gen) {
            GC_Collect(gen);
            EXPECT_TRUE(Registered(young)) << s.what << " gen " << gen;
            EXPECT_TRUE(Registered(grandchild)) << s.what << " gen " << gen;
        }
        EXPECT_FALSE(Registered(control)) << s.what;
    }
}

TEST_F(GCTest, CollectionsPromoteTheYoungerGenerations) {
    // expected[G][k]: the generation of a survivor of generation k after a
    // collection of generation G: a young collection, or one of generation 1
    // or 2, promotes generation 0; one of G > 2 moves 0..G-2 up.
    const int32_t expected[5][5] = {
        {1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {1, 2, 2, 3, 4}, {1, 2, 3, 3, 4},
    };
    for (int32_t collected = 0; collected < 5; ++collected) {
        Restart();
        MakeGlobals();
        ZZObjectBase* byGeneration[5];
        const char* names[5] = {"g0", "g1", "g2", "g3", "g4"};
        for (int32_t k = 0; k < 5; ++k) {
            byGeneration[k] = NewOldStruct(k);
            global->AddObjectByName(names[k], byGeneration[k]);
        }
        GC_Collect(collected);
        for (int32_t k = 0; k < 5; ++k) {
            ASSERT_TRUE(Registered(byGeneration[k])) << collected << " " << k;
            EXPECT_EQ(byGeneration[k]->generation, expected[collected][k]) << "collecting " << collected << ", was " << k;
        }
    }
}

// Compaction keeps the table dense: survivors move down into freed slots.
TEST_F(GCTest, CompactionMovesSurvivorsDown) {
    MakeGlobals();
    std::vector<ZZObjectBase*> kept;
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int32_t i = 0; i < 64; ++i) {
        ZZObjectBase* s = NewStruct();
        if (i % 8 == 7) {
            global->AddObjectByName(names[kept.size()], s);
            kept.push_back(s);
        }
    }
    GC_Collect(2);
    int32_t highest = -1;
    for (ZZObjectBase* s : kept) {
        ASSERT_TRUE(Registered(s));
        highest = std::max(highest, s->tableIndex);
    }
    EXPECT_LT(highest, 2 + int32_t(kept.size()));  // the globals and the survivors, packed
    EXPECT_EQ(GCObjectTable_Count(), 2 + int32_t(kept.size()));
}

// Marking spreads over frames within the budget; objects made while a
// collection is in progress survive it (and are left to the next one).
TEST_F(GCTest, IncrementalSlicesKeepToTheBudget) {
    CFakeClock clock(10);
    MakeGlobals();
    std::vector<ZZObjectBase*> chain = MakeChain(global, 3000);
    GC_SetTargetFrameTime(100);
    GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, 1);
    ZZObjectBase* madeDuring = NewStruct();
    int32_t slices = 1;
    for (;;) {
        const GCDebugInfo d = GC_GetDebugInfo();
        if (d.state == 0) break;
        // Each marking slice that stopped early did so at a time check after
        // enough work.
        if (d.state == GC_STATE_MARKING) {
            EXPECT_EQ(d.lastSliceProcessed % 32, 0);
            EXPECT_GE(float(d.lastSliceProcessed), d.minimumWork);
            EXPECT_GT(d.lastSliceProcessed, 0);
        }
        GC_Collect(-1);
        ++slices;
        ASSERT_LT(slices, 1000);
    }
    EXPECT_GT(slices, 2);
    EXPECT_TRUE(Registered(madeDuring));
    EXPECT_EQ(madeDuring->generation, 0);
    for (ZZObjectBase* s : chain) ASSERT_TRUE(Registered(s));
    EXPECT_EQ(chain.back()->generation, 1);
    GC_Collect(-1);  // a fresh collection: the only new object is garbage
    while (GC_GetDebugInfo().state != 0) GC_Collect(-1);
    EXPECT_FALSE(Registered(madeDuring));

    // A forced collection runs to the end in one call whatever the budget.
    GC_Collect(0);
    EXPECT_EQ(GC_GetDebugInfo().state, 0);
}

TEST_F(GCTest, StoresIntoMarkedObjectsDuringMarkingAreTraced) {
    CFakeClock clock(10);
    MakeGlobals();
    std::vector<ZZObjectBase*> chain = MakeChain(global, 3000);
    GC_SetTargetFrameTime(100);
    GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, 1);
    // The tail, not reached yet, moves under the head, already marked.
    ZZObjectBase* tail = chain.back();
    chain[chain.size() - 2]->AddRealByName("next", 0);
    chain[0]->AddObjectByName("moved", tail);
    while (GC_GetDebugInfo().state != 0) GC_Collect(-1);
    EXPECT_TRUE(Registered(tail));
}

// A struct made while a collection marks takes, as its prototype, the tail
// of a chain the marking has not reached, which then leaves the chain: the
// new struct (stored under the marked head) is all that holds it.
TEST_F(GCTest, WhatAStructMadeDuringMarkingHoldsAtOnceIsTraced) {
    CFakeClock clock(10);
    MakeGlobals();
    std::vector<ZZObjectBase*> chain = MakeChain(global, 3000);
    GC_SetTargetFrameTime(100);
    GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, 1);
    ZZObjectBase* tail = chain.back();
    ZZObjectBase* made = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    made->prototype = tail;
    GC_WriteBarrierIntoNew(made, tail);
    chain[chain.size() - 2]->AddRealByName("next", 0);
    chain[0]->AddObjectByName("made", made);
    while (GC_GetDebugInfo().state != 0) GC_Collect(-1);
    EXPECT_TRUE(Registered(made));
    EXPECT_TRUE(Registered(tail));
}

TEST_F(GCTest, AutomaticBudgetUsesTheTimeLeftInTheFrame) {
    CFakeClock clock(0);  // reads do not move time
    MakeGlobals();
    struct Case {
        int64_t target;
        double fps;
        int64_t budget;
    };
    const Case cases[] = {
        {100, 60, 100},
        {-50, 0, 50},                           // the speed is not held as frames per second
        {-50, 60, 1000000 / 60 - 2000},         // what is left of the frame, less the reserve
        {-20000, 60, 20000},                    // never below the minimum
    };
    for (const Case& c : cases) {
        GC_SetTargetFrameTime(c.target);
        GC_SetFrameTiming(clock.Now(), c.fps);
        GC_Collect(0);
        EXPECT_EQ(GC_GetDebugInfo().lastBudget, c.budget) << c.target << " " << c.fps;
    }
}

TEST_F(GCTest, RequestedCollectionIsAForcedGenerationThree) {
    CFakeClock clock(10);
    MakeGlobals();
    MakeChain(global, 3000);
    GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, 1);
    GC_RequestCollect();
    GC_Collect(-1);
    EXPECT_EQ(GC_GetDebugInfo().state, 0);
    EXPECT_EQ(GC_GetStats().generationCollected, 3);
}

TEST_F(GCTest, WithAutomaticCollectionOffAStepDoesNothing) {
    CFakeClock clock(10);
    MakeGlobals();
    MakeChain(global, 3000);
    GC_Collect(-1);
    const GCDebugInfo before = GC_GetDebugInfo();
    ASSERT_EQ(before.state, 1);
    GC_SetAutoCollect(false);
    GC_Collect(-1);
    const GCDebugInfo after = GC_GetDebugInfo();
    EXPECT_EQ(after.state, 1);
    EXPECT_EQ(after.grayResume, before.grayResume);
    GC_RequestCollect();  // a request still runs
    GC_Collect(-1);
    EXPECT_EQ(GC_GetDebugInfo().state, 0);
}

TEST_F(GCTest, AutomaticTargetsNeverPassGenerationThree) {
    MakeGlobals();
    ZZObjectBase* keeper = NewOldStruct(4);
    global->AddObjectByName("keeper", keeper);
    GC_SetTargetFrameTime(1000000000);
    RValue undefinedValue{};
    undefinedValue.kind = KIND_UNDEFINED;
    for (int32_t frame = 0; frame < 200; ++frame) {
        // Garbage, and stores that touch the old generations.
        for (int32_t i = 0; i < 300; ++i) keeper->AddObjectByName("tmp", NewStruct());
        keeper->AddRValueByName("tmp", &undefinedValue);
        GC_Collect(-1);
        ASSERT_LE(GC_GetDebugInfo().targetGeneration, 3);
        ASSERT_LE(GC_GetStats().generationCollected, 3);
    }
}

TEST_F(GCTest, StatisticsDescribeTheLastFinishedCollection) {
    MakeGlobals();
    GCStats s = GC_GetStats();
    EXPECT_EQ(s.objectsTouched, 0);
    EXPECT_EQ(s.objectsCollected, 0);
    EXPECT_EQ(s.traversalTime, 0);
    EXPECT_EQ(s.numGenerations, 5);
    EXPECT_EQ(s.numObjectsInGeneration[4], 2);

    MakeChain(global, 10);
    for (int32_t i = 0; i < 7; ++i) NewStruct();
    GC_Collect(0);
    s = GC_GetStats();
    EXPECT_EQ(s.objectsCollected, 7);
    EXPECT_EQ(s.objectsTouched, 10);  // the chain; the older global object is not traced
    EXPECT_EQ(s.generationCollected, 0);
    EXPECT_EQ(s.numObjectsInGeneration[0], 0);
    EXPECT_EQ(s.numObjectsInGeneration[1], 10);  // promoted
    EXPECT_EQ(s.gcFrame, 1);
}

TEST_F(GCTest, DisabledCollectorKeepsNoContextAndNoBarrier) {
    MakeGlobals();
    GC_SetEnabled(false);
    ZZObjectBase* old = NewOldStruct(3);
    ZZObjectBase* young = NewStruct();
    GC_PushRoot(old);
    EXPECT_EQ(GCContextStack_Count(), 0);
    EXPECT_EQ(GCContextStack_Top(), nullptr);
    old->AddObjectByName("kid", young);
    EXPECT_EQ(young->flags & OBJECT_FLAG_REMEMBERED, 0u);
    GC_Collect(0);
    EXPECT_TRUE(Registered(young));
    GC_SetEnabled(true);
}

// ---- sweeping in steps -----------------------------------------------------------

// Slices until marking has ended and the sweep is under way (the fake clock
// makes the budget run out part way through it).
void StepIntoTheSweep() {
    for (int32_t i = 0; i < 1000 && GC_GetDebugInfo().state != GC_STATE_SWEEPING; ++i) GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, GC_STATE_SWEEPING);
}

void StepToTheEnd() {
    for (int32_t i = 0; i < 10000 && GC_GetDebugInfo().state != GC_STATE_IDLE; ++i) GC_Collect(-1);
    ASSERT_EQ(GC_GetDebugInfo().state, GC_STATE_IDLE);
}

RValue NewArray();

// Waits until the thread has freed what it was given and merges (unlike
// GC_SyncThread, the globals stay roots).
void WaitForTheThread() {
    for (;;) {
        const GCDebugInfo d = GC_GetDebugInfo();
        if (d.handOverAcks == d.handOverRequests) break;
        std::this_thread::yield();
    }
    GC_FlushDeferred();
}

RValue Ptr(void* p) {
    RValue v{};
    v.ptr = p;
    v.kind = KIND_PTR;
    return v;
}

// Between the steps of a sweep the program goes on: the dead set fixed when
// marking ended is gone to it at once (weak references read undefined, a
// pointer lookup fails) though it is freed later; what it makes lives; stores
// into old objects are remembered as ever.
TEST_F(GCTest, WhileASweepIsInProgressTheDeadAreGoneAndNewObjectsLive) {
    for (const bool threaded : {false, true}) {
        Restart();
        CFakeClock clock(10);
        const ThreadStopper stopThread;
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetTargetFrameTime(20);  // a burst: even the second budget ends part way
        // The lowest slots are swept last.
        ZZObjectBase* doomed = NewStruct();
        ZZObjectBase* kept = NewStruct();
        global->AddObjectByName("kept", kept);
        ZZObjectBase* old = NewOldStruct(3);
        global->AddObjectByName("old", old);
        auto* weakToDead = new CWeakRef();
        weakToDead->Bind(doomed);
        global->AddObjectByName("weakToDead", weakToDead);
        auto* weakToLive = new CWeakRef();
        weakToLive->Bind(kept);
        global->AddObjectByName("weakToLive", weakToLive);
        std::vector<ZZObjectBase*> garbage;
        for (int32_t i = 0; i < 3000; ++i) garbage.push_back(NewStruct());
        const RValue toDoomed = Ptr(doomed), toKept = Ptr(kept);
        ASSERT_EQ(GC_ObjectOfPtrValue(&toDoomed), doomed);

        StepIntoTheSweep();
        ASSERT_TRUE(Registered(doomed)) << "not swept yet";
        EXPECT_FALSE(Registered(garbage.back())) << "the sweep goes down from the top";
        EXPECT_EQ(weakToDead->target, nullptr) << threaded;
        RValue read{};
        weakToDead->Read(&read);
        EXPECT_EQ(read.kind, uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(weakToLive->target, kept);
        EXPECT_EQ(GC_ObjectOfPtrValue(&toDoomed), nullptr);
        EXPECT_EQ(GCObjectTable_Find(doomed), nullptr);
        EXPECT_EQ(GC_ObjectOfPtrValue(&toKept), kept);

        ZZObjectBase* made = NewStruct();  // garbage from birth, but made during the collection
        ZZObjectBase* young = NewStruct();
        old->AddObjectByName("young", young);
        EXPECT_NE(young->flags & OBJECT_FLAG_REMEMBERED, 0u);
        auto* weakToMade = new CWeakRef();
        weakToMade->Bind(made);
        global->AddObjectByName("weakToMade", weakToMade);

        StepToTheEnd();
        if (HasFatalFailure()) return;
        WaitForTheThread();
        EXPECT_FALSE(Registered(doomed));
        // The globals, kept, old, young, made and the three weak references
        // (the pool may hand the freed structs out again: no test by pointer).
        EXPECT_EQ(GCObjectTable_Count(), 9) << threaded;
        EXPECT_TRUE(Registered(made)) << threaded;
        EXPECT_TRUE(Registered(young));
        EXPECT_EQ(weakToMade->target, made);
        EXPECT_EQ(GC_GetStats().objectsCollected, 3001) << threaded;

        // Later collections, young and old, keep what the old object holds and
        // free what was made unreferenced.
        for (int32_t gen : {0, 1, 2, 3}) {
            GC_Collect(gen);
            EXPECT_TRUE(Registered(young)) << gen;
            EXPECT_TRUE(Registered(weakToMade)) << gen;
        }
        EXPECT_FALSE(Registered(made));
        EXPECT_EQ(weakToMade->target, nullptr);
        EXPECT_EQ(old->FindVarByName("young")->obj, young);
        GC_StopThread();
    }
}

// A forced step while a sweep is in progress finishes that collection first
// (its statistics included) and then runs its own, which frees what was made
// unreferenced meanwhile.
TEST_F(GCTest, AForcedCollectionFinishesASweepInProgressFirst) {
    for (const bool threaded : {false, true}) {
        Restart();
        CFakeClock clock(10);
        const ThreadStopper stopThread;
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetTargetFrameTime(20);  // a burst: even the second budget ends part way
        MakeChain(global, 20);
        std::vector<ZZObjectBase*> first, second;
        for (int32_t i = 0; i < 3000; ++i) first.push_back(NewStruct());
        StepIntoTheSweep();
        const int32_t framesBefore = GC_GetStats().gcFrame;
        for (int32_t i = 0; i < 50; ++i) second.push_back(NewStruct());
        GC_Collect(1);
        EXPECT_EQ(GC_GetDebugInfo().state, GC_STATE_IDLE);
        EXPECT_EQ(GC_GetStats().gcFrame, framesBefore + 2) << "two collections finished";
        EXPECT_EQ(GC_GetStats().objectsCollected, 50) << threaded;
        WaitForTheThread();
        for (ZZObjectBase* s : first) ASSERT_FALSE(Registered(s));
        for (ZZObjectBase* s : second) ASSERT_FALSE(Registered(s));
        EXPECT_EQ(GCObjectTable_Count(), 2 + 20);
        GC_StopThread();
    }
}

// What the statistics count while a sweep is in progress is what it leaves:
// the dead set is not counted and the survivors it promotes count in their
// next generation.
TEST_F(GCTest, StatisticsDuringASweepCountWhatItLeaves) {
    CFakeClock clock(10);
    MakeGlobals();
    GC_SetTargetFrameTime(100);
    MakeChain(global, 40);
    GC_Collect(2);  // the chain moves to generation 1
    MakeChain(global->FindVarByName("head")->obj, 30);  // a second chain, still in generation 0
    for (int32_t i = 0; i < 3000; ++i) NewStruct();
    GC_MarkSweep(3, 0, false);
    for (int32_t i = 0; i < 1000 && GC_GetDebugInfo().state == GC_STATE_MARKING; ++i) GC_MarkSweep(3, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().state, GC_STATE_SWEEPING);
    const GCStats during = GC_GetStats();
    for (int32_t i = 0; i < 1000 && GC_GetDebugInfo().state != GC_STATE_IDLE; ++i) GC_MarkSweep(3, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().state, GC_STATE_IDLE);
    const GCStats after = GC_GetStats();
    for (int32_t k = 0; k < GC_GENERATIONS; ++k)
        EXPECT_EQ(during.numObjectsInGeneration[k], after.numObjectsInGeneration[k]) << k;
    EXPECT_EQ(after.numObjectsInGeneration[0], 0);
    EXPECT_EQ(after.numObjectsInGeneration[1], 30);
    EXPECT_EQ(after.numObjectsInGeneration[2], 40);
}

// Dead arrays holding other dead arrays, strings and structs, freed over many
// steps on either path: every count into an array's record is dropped before
// any holder of the pass is deleted (the sanitizer build watches the records).
TEST_F(GCTest, ArraysFreedOverManySweepStepsReleaseBeforeTheirHoldersGo) {
    for (const bool threaded : {false, true}) {
        Restart();
        CFakeClock clock(10);
        const ThreadStopper stopThread;
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetTargetFrameTime(20);  // a burst: even the second budget ends part way
        RValue text;
        RValue_NewStringRef(&text, "element");
        RValue shared = NewArray();  // low slot, swept last
        RValue_ArrayPush(&shared, &text);
        for (int32_t i = 0; i < 1500; ++i) {
            RValue outer = NewArray();
            RValue_ArrayPush(&outer, &shared);
            RValue_ArrayPush(&outer, &text);
            ZZObjectBase* s = NewStruct();
            s->AddRValueByName("a", &outer);
            s->AddRValueByName("b", &shared);
            RValue_Release(&outer);
        }
        RValue_Release(&shared);
        EXPECT_GT(RefString_GetRefCount(text.str), 1500);
        StepIntoTheSweep();
        StepToTheEnd();
        if (HasFatalFailure()) return;
        GC_Collect(0);  // forced: waits for what the thread was given
        EXPECT_EQ(RefString_GetRefCount(text.str), 1) << threaded;
        GC_Collect(-1);  // the thread's next batch deletes the holders it deferred
        StepToTheEnd();
        if (HasFatalFailure()) return;
        WaitForTheThread();
        EXPECT_EQ(GC_GetDebugInfo().deferredHolders, 0) << threaded;
        EXPECT_EQ(GCObjectTable_Count(), 2);
        RValue_Release(&text);
        GC_StopThread();
    }
}

// ---- dispose ----------------------------------------------------------------------

struct DisposeLog {
    static inline std::map<ZZObjectBase*, int> calls;
    static inline ZZObjectBase* resurrectInto = nullptr;
    static inline bool throwIt = false;
    static void Call(ZZObjectBase* self, RValue*, const RValue* method, int32_t argc, RValue*) {
        EXPECT_EQ(argc, 0);
        EXPECT_EQ(method->kind, uint32_t(KIND_OBJECT));
        ++calls[self];
        if (resurrectInto) resurrectInto->AddObjectByName("saved", self);
        if (throwIt) throw std::runtime_error("dispose failed");
    }
    static void Install() {
        calls.clear();
        resurrectInto = nullptr;
        throwIt = false;
        g_ObjectServices.callMethodBoundSelf = Call;
        GC_SetGameRunning(true);
    }
};

ZZObjectBase* WithDispose(ZZObjectBase* o) {
    o->AddObjectByName("@@Dispose@@", Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT));
    return o;
}

TEST_F(GCTest, DisposeRunsOnceAndTheNextCollectionFrees) {
    MakeGlobals();
    DisposeLog::Install();
    ZZObjectBase* d = WithDispose(NewStruct());
    ZZObjectBase* plain = NewStruct();
    GC_Collect(0);
    EXPECT_EQ(DisposeLog::calls[d], 1);
    EXPECT_TRUE(Registered(d));      // kept by the pass its method ran in
    EXPECT_TRUE(Registered(plain));  // the whole pass was abandoned
    GC_Collect(0);
    EXPECT_EQ(DisposeLog::calls[d], 1);
    EXPECT_FALSE(Registered(d));
    EXPECT_FALSE(Registered(plain));
}

TEST_F(GCTest, DisposeRunsAgainAfterResurrection) {
    MakeGlobals();
    DisposeLog::Install();
    ZZObjectBase* d = WithDispose(NewStruct());
    DisposeLog::resurrectInto = global;
    GC_Collect(0);
    DisposeLog::resurrectInto = nullptr;
    EXPECT_EQ(DisposeLog::calls[d], 1);
    GC_Collect(0);  // reachable again: kept, and its dispose-done bit cleared by marking
    EXPECT_TRUE(Registered(d));
    EXPECT_EQ(d->flags & OBJECT_FLAG_DISPOSED, 0u);
    global->AddRealByName("saved", 0);  // dies again
    GC_Collect(4);
    EXPECT_EQ(DisposeLog::calls[d], 2);
    GC_Collect(4);
    EXPECT_FALSE(Registered(d));
    EXPECT_EQ(DisposeLog::calls[d], 2);
}

// A dispose method that throws leaves the collector consistent: the
// exception reaches the caller, nothing of the pass is freed, the method is
// not called again for the same death, and the others still run.
TEST_F(GCTest, ADisposeMethodThatThrowsLeavesTheCollectorConsistent) {
    MakeGlobals();
    DisposeLog::Install();
    ZZObjectBase* first = WithDispose(NewStruct());
    ZZObjectBase* second = WithDispose(NewStruct());
    DisposeLog::throwIt = true;
    EXPECT_THROW(GC_Collect(0), std::runtime_error);
    DisposeLog::throwIt = false;
    EXPECT_EQ(GC_GetDebugInfo().state, 0);
    EXPECT_EQ(DisposeLog::calls[first] + DisposeLog::calls[second], 1);
    EXPECT_TRUE(Registered(first));
    EXPECT_TRUE(Registered(second));
    GC_Collect(0);  // the other method runs
    EXPECT_EQ(DisposeLog::calls[first], 1);
    EXPECT_EQ(DisposeLog::calls[second], 1);
    GC_Collect(0);
    EXPECT_FALSE(Registered(first));
    EXPECT_FALSE(Registered(second));
    GC_Collect(0);  // and the collector goes on working
    EXPECT_EQ(GC_GetDebugInfo().state, 0);
}

// ---- weak references --------------------------------------------------------------

TEST_F(GCTest, WeakReferencesAreClearedWhenTheirTargetIsFreed) {
    for (bool threaded : {false, true}) {
        Restart();
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetTargetFrameTime(1000000000);
        ZZObjectBase* target = NewStruct();
        auto* weak = new CWeakRef();
        weak->Bind(target);
        global->AddObjectByName("weak", weak);
        // A second weak reference known only to its target's list.
        auto* orphan = new CWeakRef();
        orphan->Bind(target);
        global->AddObjectByName("target", target);
        GC_Collect(-1);
        EXPECT_TRUE(Registered(orphan)) << threaded;  // lives as long as its target
        EXPECT_EQ(weak->target, target);

        global->AddRealByName("target", 0);
        GC_Collect(4);
        // Cleared at the end of that sweep, on the main thread, in both modes.
        EXPECT_EQ(weak->target, nullptr) << threaded;
        RValue read{};
        weak->Read(&read);
        EXPECT_EQ(read.kind, uint32_t(KIND_UNDEFINED));
        EXPECT_TRUE(Registered(weak));
        GC_StopThread();
    }
}

// Weak references to a dead set are cleared a piece at a time once marking
// has ended (a young walk's or an old sweep's first steps), and nothing of the
// set is freed before the last of them is: meanwhile each reads as gone.
TEST_F(GCTest, WeakReferencesToTheDeadAreClearedInPiecesBeforeAnyIsFreed) {
    for (const int32_t generation : {0, 1}) {
        Restart();
        CFakeClock clock(1);
        MakeGlobals();
        GC_SetTargetFrameTime(20);
        constexpr int32_t kWeak = 3000;
        std::vector<CWeakRef*> weak;
        std::vector<ZZObjectBase*> targets;
        std::vector<int32_t> slots;
        ZZObjectBase* holder = global;
        for (int32_t i = 0; i < kWeak; ++i) {
            ZZObjectBase* target = NewOldStruct(generation);
            auto* w = new CWeakRef();
            w->Bind(target);
            // Every tenth target lives (held by its holder too).
            ZZObjectBase* link = NewStruct();
            holder->AddObjectByName("next", link);
            link->AddObjectByName("weak", w);
            if (i % 10 == 0) link->AddObjectByName("target", target);
            holder = link;
            weak.push_back(w);
            targets.push_back(target);
            slots.push_back(target->tableIndex);
        }
        if (generation > 0) GC_Collect(0);  // the holders leave generation 0
        int32_t partial = 0, steps = 0;
        for (; steps < 5000; ++steps) {
            GC_MarkSweep(generation, 0, false);
            const GCDebugInfo d = GC_GetDebugInfo();
            const int32_t state = generation == 0 ? d.youngState : d.oldState;
            bool pending = false;
            for (int32_t i = 0; i < kWeak; ++i) {
                if (i % 10 == 0) {
                    ASSERT_TRUE(weak[i]->Alive()) << i;
                    continue;
                }
                if (!weak[i]->target) continue;
                ASSERT_EQ(GCObjectTable_Get(slots[i]), targets[i]) << "freed before its weak reference was cleared";
                if (state == GC_STATE_SWEEPING) {
                    EXPECT_FALSE(weak[i]->Alive()) << i;
                    RValue read{};
                    weak[i]->Read(&read);
                    EXPECT_EQ(read.kind, uint32_t(KIND_UNDEFINED));
                    pending = true;
                }
            }
            partial += pending;
            if (state == GC_STATE_IDLE) break;
        }
        for (int32_t i = 0; i < kWeak; ++i) EXPECT_EQ(weak[i]->target, i % 10 == 0 ? targets[i] : nullptr) << i;
        EXPECT_GT(partial, 0) << "the list was read in one step";
        EXPECT_LT(steps, 5000);
    }
}

TEST_F(GCTest, WeakReferenceDyingWithItsTargetTouchesNothingFreed) {
    MakeGlobals();
    for (int32_t round = 0; round < 4; ++round) {
        // Both orders of slots: the weak reference before or after its target.
        ZZObjectBase* target = nullptr;
        CWeakRef* weak = nullptr;
        if (round % 2) {
            weak = new CWeakRef();
            target = NewStruct();
        } else {
            target = NewStruct();
            weak = new CWeakRef();
        }
        weak->Bind(target);
        target->AddObjectByName("self", weak);
        GC_Collect(0);
        EXPECT_FALSE(Registered(target));
    }
}

TEST_F(GCTest, ATargetKeptByItsDisposeKeepsItsWeakReferences) {
    MakeGlobals();
    DisposeLog::Install();
    ZZObjectBase* target = WithDispose(NewStruct());
    auto* weak = new CWeakRef();
    weak->Bind(target);
    global->AddObjectByName("weak", weak);
    GC_Collect(0);
    EXPECT_EQ(DisposeLog::calls[target], 1);
    EXPECT_EQ(weak->target, target);
    GC_Collect(0);
    EXPECT_EQ(weak->target, nullptr);
}


// ---- what other kinds hold -------------------------------------------------------

TEST_F(GCTest, MethodsAndInstancesKeepWhatTheyHold) {
    MakeGlobals();
    auto* method = new CScriptRef(0, KIND_UNDEFINED);
    ZZObjectBase* self = NewStruct();
    ZZObjectBase* statics = NewStruct();
    method->boundSelf.obj = self;
    method->boundSelf.kind = KIND_OBJECT;
    method->statics = statics;
    auto* instance = new CInstance(100001);
    ZZObjectBase* initial = NewStruct();
    instance->initialVars = initial;
    global->AddObjectByName("m", method);
    global->AddObjectByName("i", instance);
    GC_Collect(4);
    for (ZZObjectBase* o : {static_cast<ZZObjectBase*>(method), self, statics, static_cast<ZZObjectBase*>(instance), initial})
        EXPECT_TRUE(Registered(o));
    global->AddRealByName("m", 0);
    global->AddRealByName("i", 0);
    GC_Collect(4);
    EXPECT_FALSE(Registered(self));
    EXPECT_FALSE(Registered(statics));
    EXPECT_FALSE(Registered(initial));
}

RValue NewArray() {
    RValue v{};
    v.arr = Array_New();
    v.kind = KIND_ARRAY;
    return v;
}

// A live array keeps what its elements hold; when it dies with an array
// inside it, both in one pass, the inner array's count is dropped while its
// record still exists (the holders are deleted after the counts), whichever
// holder the sweep meets first.
TEST_F(GCTest, ArraysInsideDeadArraysAreReleasedBeforeTheirRecordsGo) {
    for (bool threaded : {false, true}) {
        Restart();
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetTargetFrameTime(1000000000);
        RValue text;
        RValue_NewStringRef(&text, "element");
        RValue outer = NewArray();
        RValue inner = NewArray();  // the higher slot: met first when freeing
        ZZObjectBase* element = NewStruct();
        const RValue elementValue = Obj(element);
        RValue_ArrayPush(&inner, &text);
        RValue_ArrayPush(&inner, &elementValue);
        RValue_ArrayPush(&outer, &inner);
        ArrayRecord* innerRecord = inner.arr;
        RValue_Release(&inner);
        global->AddRValueByName("keep", &outer);
        RValue_Release(&outer);
        const int32_t live = GCObjectTable_Count();
        GC_Collect(threaded ? -1 : 0);
        // Reached through the array elements.
        EXPECT_EQ(GCObjectTable_Count(), live) << threaded;
        EXPECT_TRUE(Registered(element)) << threaded;
        EXPECT_EQ(innerRecord->refCount, 1) << threaded;
        EXPECT_EQ(RefString_GetRefCount(text.str), 2) << threaded;

        global->AddRealByName("keep", 0);
        if (threaded) GC_MarkSweep(4, 0, false);  // an unforced collection: the thread frees
        else GC_Collect(4);
        GC_SyncThread();
        EXPECT_EQ(GCObjectTable_Count(), live - 3) << threaded;
        EXPECT_EQ(RefString_GetRefCount(text.str), 1) << threaded;
        if (threaded) {
            // Holders go at the thread's next batch, after their counts were dropped.
            EXPECT_EQ(GC_GetDebugInfo().deferredHolders, 2);
            GC_Collect(-1);
            GC_SyncThread();
        }
        EXPECT_EQ(GC_GetDebugInfo().deferredHolders, 0) << threaded;
        RValue_Release(&text);
        GC_StopThread();
    }
}

// An automatic old collection frees generations 1 and up and reads generation
// 0 only from the roots: an old array held by nothing but a dead young struct
// dies there while the struct waits for the next young collection (it was
// made after the last one had marked). When that collection ends after the
// old one, it drops the struct's count into the array: the array's record
// must still be there, whichever thread freed each of them.
TEST_F(GCTest, AnOldArrayHeldOnlyByADeadYoungStructKeepsItsRecordUntilTheStructIsFreed) {
    CFakeClock clock(10);
    const ThreadStopper stopThread;
    struct Case {
        const char* name;
        bool threadedOld, threadedYoung;
    };
    for (const Case& c : {Case{"on the main thread", false, false}, Case{"threaded", true, true},
                          Case{"old on the main thread, young threaded", false, true}}) {
        SCOPED_TRACE(c.name);
        Restart();
        MakeGlobals();
        if (c.threadedOld || c.threadedYoung) GC_StartThread();
        GC_SetThreaded(c.threadedOld);
        // Promoted by a first young collection: an old collection is due.
        MakeChain(global, 1100);
        GC_Collect(0);
        GC_SyncThread();
        std::vector<ZZObjectBase*> old;
        ZZObjectBase* previous = global;
        const char* link = "old";
        for (int32_t i = 0; i < 20000; ++i) {
            old.push_back(NewOldStruct(3));
            previous->AddObjectByName(link, old.back());
            link = "next";
            previous = old.back();
        }
        for (int32_t i = 0; i < 20000; ++i) NewStruct();  // garbage: a long young walk
        GC_SetTargetFrameTime(50);
        const auto step = [](bool young) {
            if (young) GC_MarkSweep(0, 0, false);  // a young collection alone
            else GC_Collect(-1);
            return GC_GetDebugInfo();
        };
        GCDebugInfo d = step(true);
        for (int32_t i = 0; i < 10000 && d.youngState == GC_STATE_MARKING; ++i) d = step(true);
        ASSERT_EQ(d.youngState, GC_STATE_SWEEPING);
        // Made while the young collection walks: left for the next one.
        GC_SetAllocationGeneration(1);
        RValue array = NewArray();
        GC_SetAllocationGeneration(0);
        ZZObjectBase* dead = NewStruct();
        dead->AddRValueByName("array", &array);
        RValue_Release(&array);
        // The old collection starts beside the walk and sweeps once it is over.
        for (int32_t i = 0; i < 10000 && d.oldState != GC_STATE_SWEEPING; ++i) d = step(false);
        ASSERT_EQ(d.oldState, GC_STATE_SWEEPING);
        ASSERT_TRUE(Registered(dead));
        // The next young collection marks long: many old structs hold young ones.
        for (ZZObjectBase* o : old) o->AddObjectByName("kid", NewStruct());
        GC_SetThreaded(c.threadedYoung);
        const GCDebugInfo before = d;
        int32_t youngWhenOldEnded = -1;
        for (int32_t i = 0; i < 100000 && d.youngCollections == before.youngCollections; ++i) {
            d = step(false);
            if (youngWhenOldEnded < 0 && d.oldCollections > before.oldCollections)
                youngWhenOldEnded = d.youngCollections;
        }
        // The order this is about: the old collection ended first.
        ASSERT_EQ(youngWhenOldEnded, before.youngCollections);
        ASSERT_GT(d.youngCollections, before.youngCollections);
        GC_SyncThread();
        EXPECT_FALSE(Registered(dead));
        GC_StopThread();
    }
}

// An array made by a write outside any object belongs to the global variables
// object: the barrier remembers the young holder against the old global.
TEST_F(GCTest, ArraysMadeOutsideAnObjectAreStoredAgainstTheGlobalObject) {
    MakeGlobals();
    RValue v{};
    v.kind = KIND_UNDEFINED;
    ASSERT_NE(Array_GetElementForWrite(&v, 0), nullptr);
    ASSERT_EQ(RValue_GetKind(&v), uint32_t(KIND_ARRAY));
    EXPECT_NE(v.arr->holder->flags & OBJECT_FLAG_REMEMBERED, 0u);
    EXPECT_TRUE(GC_GetGenerationRecord(0)->rememberedSet->Find(v.arr->holder) != nullptr);
    RValue_Release(&v);
}

// Game change and shutdown: stop rooting the globals, collect everything,
// reset the generations.
TEST_F(GCTest, ShutdownSequenceFreesEverything) {
    MakeGlobals();
    GC_StartThread();
    g_pMethodPrototype = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_SHARED_PROTOTYPE);
    ObjectContainer_Add(g_pMethodPrototype);
    auto* method = new CScriptRef(0, KIND_UNDEFINED);
    EXPECT_EQ(method->prototype, g_pMethodPrototype);
    global->AddObjectByName("m", method);
    MakeChain(global, 100);
    GC_Collect(4);
    EXPECT_GT(GCObjectTable_Count(), 100);
    GC_SyncThread();
    EXPECT_EQ(GC_GetGlobalObject(), nullptr);
    EXPECT_EQ(g_pMethodPrototype, nullptr);
    GC_CollectFull();
    GC_CollectFull();
    GC_ResetGenerations();
    EXPECT_EQ(GCObjectTable_Count(), 0);
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        EXPECT_EQ(GC_GetGenerationRecord(k)->rememberedSet->count, 0);
        EXPECT_EQ(GC_GetGenerationRecord(k)->maxIndex, -1);
    }
    GC_StopThread();
}

// Generations outside 0-4 name nothing: a step for one does no work.
TEST_F(GCTest, GenerationsOutOfRangeAreRefused) {
    MakeGlobals();
    ZZObjectBase* loose = NewStruct();
    for (int32_t gen : {5, 99, INT32_MAX}) {
        GC_Collect(gen);
        EXPECT_EQ(GC_GetDebugInfo().state, 0) << gen;
        EXPECT_TRUE(Registered(loose)) << gen;
        EXPECT_EQ(GC_GetDebugInfo().targetGeneration, 0) << gen;
    }
    EXPECT_EQ(GC_GetGenerationRecord(5), nullptr);
    EXPECT_EQ(GC_GetGenerationRecord(-1), nullptr);
    GC_SetAllocationGeneration(9);
    EXPECT_EQ(GC_GetAllocationGeneration(), 4);
    GC_SetAllocationGeneration(0);
    GC_Collect(0);
    EXPECT_FALSE(Registered(loose));
}

// ---- the collector thread ---------------------------------------------------------

TEST_F(GCTest, ThreadedFreeingReturnsCountsCellsAndStructsToTheMainThread) {
    MakeGlobals();
    GC_StartThread();
    GC_SetTargetFrameTime(1000000000);
    RValue text;
    RValue_NewStringRef(&text, "kept by the garbage");
    std::vector<ZZObjectBase*> garbage;
    for (int32_t i = 0; i < 100; ++i) {
        ZZObjectBase* s = NewStruct();
        s->AddRValueByName("text", &text);
        garbage.push_back(s);
    }
    EXPECT_EQ(RefString_GetRefCount(text.str), 101);
    const int32_t pooled = StructPool_Count(OBJECT_KIND_STRUCT);
    const uint32_t requests = GC_GetDebugInfo().handOverRequests;
    const int32_t count = GCObjectTable_Count();
    GC_Collect(-1);  // not forced: the thread frees
    EXPECT_EQ(GC_GetDebugInfo().handOverRequests, requests + 1);
    EXPECT_EQ(GCObjectTable_Count(), count - 100);
    GC_SyncThread();  // waits and merges
    for (ZZObjectBase* s : garbage) EXPECT_EQ(s->tableIndex, -1);  // the thread's to touch until now
    EXPECT_EQ(RefString_GetRefCount(text.str), 1);
    EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), pooled + 100);
    ZZObjectBase* reused = NewStruct();
    EXPECT_EQ(reused->flags, OBJECT_FLAG_LIVE);
    EXPECT_EQ(reused->prototype, nullptr);
    GC_StopThread();
    RValue_Release(&text);
}

// What the collector thread frees comes back by address: the struct pool
// hands out what the main thread freed itself first (last in, first out),
// then the thread's structs lowest first, each once; so do the value cells.
TEST_F(GCTest, StructsAndCellsTheThreadFreesComeBackLowestFirstAfterTheMainThreadsOwn) {
#ifdef KORVANE_SYSTEM_ALLOC
    GTEST_SKIP() << "blocks come straight from the C allocator in this build";
#endif
    MakeGlobals();
    GC_StartThread();
    GC_SetTargetFrameTime(1000000000);
    std::vector<ZZObjectBase*> garbage;
    std::vector<RValue*> cells;
    for (int32_t i = 0; i < 3000; ++i) {
        ZZObjectBase* s = NewStruct();
        s->AddReal(Id("x"), i);
        garbage.push_back(s);
        cells.push_back(s->FindSlot(Id("x")));
    }
    GC_Collect(-1);  // the thread frees them
    GC_SyncThread();
    ZZObjectBase* mine = NewStruct();
    ZZObjectBase::FreeToPool(mine, true);
    EXPECT_EQ(NewStruct(), mine);

    const std::set<ZZObjectBase*> structs(garbage.begin(), garbage.end());
    const std::set<RValue*> freedCells(cells.begin(), cells.end());
    std::vector<ZZObjectBase*> back;
    std::vector<RValue*> cellsBack;
    for (int32_t taken = 0; back.size() + structs.count(mine) < garbage.size() && taken < 100000; ++taken) {
        ZZObjectBase* s = NewStruct();
        if (structs.count(s)) back.push_back(s);
    }
    for (int32_t taken = 0; cellsBack.size() < cells.size() && taken < 100000; ++taken) {
        RValue* cell = RValuePool_Alloc();
        if (freedCells.count(cell)) cellsBack.push_back(cell);
    }
    EXPECT_EQ(back.size(), garbage.size() - structs.count(mine));  // (the lowest may be `mine`)
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));
    EXPECT_EQ(std::set<ZZObjectBase*>(back.begin(), back.end()).size(), back.size());
    EXPECT_EQ(cellsBack.size(), cells.size());
    EXPECT_TRUE(std::is_sorted(cellsBack.begin(), cellsBack.end()));
    GC_StopThread();
}

// A batch of many arrays hands back more counts than one merge drops (their
// counts are the main thread's): the merge goes on over the next steps, and
// the batch after it waits until every count is dropped (a batch handed over
// earlier would append to a record still being read: counts would be lost).
TEST_F(GCTest, CountsOfLargeBatchesAreAllDroppedWhileTheNextBatchesGoOver) {
    MakeGlobals();
    GC_StartThread();
    const ThreadStopper stopThread;
    GC_SetTargetFrameTime(1000000000);
    RValue list = NewArray();
    ArrayRecord* record = list.arr;
    global->AddRValueByName("list", &list);
    const int32_t live = GCObjectTable_Count();
    constexpr int32_t kRounds = 4, kPerRound = 5000;
    for (int32_t round = 0; round < kRounds; ++round) {
        for (int32_t i = 0; i < kPerRound; ++i) NewStruct()->AddRValueByName("list", &list);
        ASSERT_GE(record->refCount, 2 + kPerRound);
        // Steps until this round's garbage has left the table; the thread
        // frees it meanwhile, and later steps merge what it hands back.
        for (int32_t step = 0; step < 100 && GCObjectTable_Count() > live; ++step) GC_Collect(-1);
        ASSERT_EQ(GCObjectTable_Count(), live) << "round " << round;
    }
    GC_SyncThread();  // waits and merges the rest
    EXPECT_EQ(record->refCount, 2);  // list and the global's
    RValue_Release(&list);
}

// Headless mode collects nothing by itself; the game's own switch (what
// gc_is_enabled answers) stays as the game set it.
TEST_F(GCTest, FullCollectionDoesNothingHeadless) {
    MakeGlobals();
    ZZObjectBase* loose = NewStruct();
    GC_SetHeadless(true);
    GC_CollectFull();
    GC_Collect(4);
    EXPECT_TRUE(Registered(loose));
    EXPECT_TRUE(GC_IsAutoCollect());
    GC_SetHeadless(false);
    GC_CollectFull();
    EXPECT_FALSE(Registered(loose));
}

// ---- remembered sets and pooled maps under churn --------------------------------------

// Young structs whose only holder is an old array live through many minor
// collections while the remembered set of generation 0 grows past the size
// whose arrays are kept, shrinks again when a collection finds it sparse, and
// is emptied by a reset; the ones the array lets go are freed.
// With the collector thread running, the sets grow into arrays the thread
// made ahead of need (and the lists into ones it made for them): they must
// come clean, or a set would find entries nobody stored.
TEST_F(GCTest, YoungStructsHeldOnlyByAnOldArraySurviveAsTheRememberedSetGrowsAndShrinks) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        Restart();
        const ThreadStopper stopThread;
        MakeGlobals();
        if (threaded) GC_StartThread();
        GC_SetAllocationGeneration(3);
        RValue value{};
        value.arr = Array_New();
        value.kind = KIND_ARRAY;
        RValue* held = global->AddRValueByName("old", &value);
        ArrayRecord_Release(value.arr);
        GC_SetAllocationGeneration(0);
        const int32_t x = Id("x");
        constexpr int32_t kSlots = 3000;
        std::vector<ZZObjectBase*> inArray(kSlots, nullptr);
        auto store = [&](int32_t slot, ZZObjectBase* s) {
            RValue v{};
            v.obj = s;
            v.kind = KIND_OBJECT;
            RValue* cell = Array_GetElementForWriteRooted(held, slot);
            RValue_CopyAssign(cell, &v);
            GC_PopRoots(1);
            inArray[size_t(slot)] = s;
        };
        // The thread makes what the last collections ordered before the
        // stores of the next round.
        auto awaitOrders = [] {
            for (int32_t i = 0; i < 2000 && GC_GetDebugInfo().storageOrdered > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // Many stores, then few: the set grows to thousands of entries, then
        // shrinks once few are left in it.
        const int32_t storesPerRound[] = {kSlots, 20, kSlots, 5, 0, kSlots / 2, kSlots};
        int32_t round = 0;
        for (const int32_t n : storesPerRound) {
            std::vector<ZZObjectBase*> replaced;
            if (threaded) awaitOrders();
            for (int32_t i = 0; i < n; ++i) {
                const int32_t slot = (i * 7 + round) % kSlots;
                if (inArray[size_t(slot)]) replaced.push_back(inArray[size_t(slot)]);
                ZZObjectBase* s = NewStruct();
                s->AddReal(x, round * 10000 + slot);
                store(slot, s);
            }
            ZZObjectBase* garbage = NewStruct();
            // A minor collection keeps everything the set names; one of generation
            // 1 (which first shrinks the set when it is sparse) frees what the
            // array let go; one of generation 2 hands the set up a generation and
            // leaves generation 0 an emptied one.
            for (const int32_t generation : {0, 1, 2}) {
                if (threaded) awaitOrders();
                GC_Collect(generation);
                int32_t alive = 0;
                for (int32_t slot = 0; slot < kSlots; ++slot) {
                    ZZObjectBase* s = inArray[size_t(slot)];
                    if (!s) continue;
                    ASSERT_TRUE(Registered(s)) << "round " << round << " gen " << generation << " slot " << slot;
                    const RValue* v = s->FindSlot(x);
                    ASSERT_NE(v, nullptr);
                    EXPECT_EQ(int32_t(v->real) % 10000, slot);
                    ++alive;
                }
                EXPECT_GT(alive, 0);
                EXPECT_FALSE(Registered(garbage)) << "round " << round;
            }
            for (ZZObjectBase* s : replaced) {
                if (std::find(inArray.begin(), inArray.end(), s) == inArray.end()) {
                    EXPECT_FALSE(Registered(s)) << "round " << round;
                }
            }
            ++round;
        }
        if (threaded) EXPECT_GT(GC_GetDebugInfo().storageUsed, 0);
        else EXPECT_EQ(GC_GetDebugInfo().storageUsed, 0);
    }
}

// Generation 0's remembered set is read in pieces twice by a young
// collection: queued as its roots while marking, then split between
// generations 0 and 1 while it walks. Objects that leave the sets meanwhile,
// whether the pieces read them already or not, must not come back with the
// entries moved after them, and every other entry must reach the set of the
// generation its object ends in.
TEST_F(GCTest, RememberedEntriesRemovedWhileTheSetIsReadInPiecesStayRemoved) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    constexpr int32_t kHeld = 3000;
    std::vector<int32_t> ids;
    std::vector<ZZObjectBase*> held;
    for (int32_t i = 0; i < kHeld; ++i) {
        ids.push_back(Id(("v" + std::to_string(i)).c_str()));
        held.push_back(NewStruct());
        old->AddObject(ids.back(), held.back());
    }
    ASSERT_GE(GC_GetGenerationRecord(0)->rememberedSet->count, kHeld);
    GC_SetTargetFrameTime(1);
    std::vector<bool> dropped(kHeld, false);
    // Lets go of a third of the held structs, part way through a reading.
    auto drop = [&](int32_t third) {
        for (int32_t i = third; i < kHeld; i += 3) {
            dropped[size_t(i)] = true;
            GC_ForgetObject(held[size_t(i)]);
            old->AddReal(ids[size_t(i)], 0);
        }
    };
    GC_MarkSweep(0, 0, false);
    int32_t markingSlices = 0, walkingSlices = 0;
    for (int32_t step = 0; step < 5000 && GC_GetDebugInfo().youngState != GC_STATE_IDLE; ++step) {
        const bool marking = GC_GetDebugInfo().youngState == GC_STATE_MARKING;
        const int32_t n = ++(marking ? markingSlices : walkingSlices);
        if (n == 6) drop(marking ? 0 : 1);
        GC_MarkSweep(0, 0, false);
    }
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_IDLE);
    ASSERT_GT(markingSlices, 6);
    ASSERT_GT(walkingSlices, 6);
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        const GCRememberedSet* set = GC_GetGenerationRecord(k)->rememberedSet;
        for (int32_t i = 0; i < kHeld; ++i) {
            if (dropped[size_t(i)]) {
                ASSERT_EQ(set->Find(held[size_t(i)]), nullptr) << "generation " << k << " struct " << i;
            } else if (k == 1) {
                ASSERT_TRUE(Registered(held[size_t(i)]));
                ASSERT_EQ(held[size_t(i)]->generation, 1);
                ASSERT_NE(set->Find(held[size_t(i)]), nullptr) << "struct " << i;
            }
        }
    }
}

// The split of a large generation-0 set takes many slices; the walk must not
// wait for it (the garbage of a frame would pile up meanwhile), nor may the
// collection end before the split is through (the entries still to be moved
// would be lost, and the next young collection would free what they hold).
TEST_F(GCTest, TheYoungWalkFreesGarbageWhileALargeSplitIsStillRead) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    constexpr int32_t kHeld = 3000;
    std::vector<ZZObjectBase*> held;
    for (int32_t i = 0; i < kHeld; ++i) {
        held.push_back(NewStruct());
        old->AddObject(Id(("w" + std::to_string(i)).c_str()), held.back());
    }
    std::vector<ZZObjectBase*> garbage;
    for (int32_t i = 0; i < 64; ++i) garbage.push_back(NewStruct());
    GC_SetTargetFrameTime(1);
    GC_MarkSweep(0, 0, false);
    int32_t guard = 0;
    while (GC_GetDebugInfo().youngState == GC_STATE_MARKING && ++guard < 5000) GC_MarkSweep(0, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_SWEEPING);
    // The first walking slices free the garbage (made last: the top slots).
    for (int32_t i = 0; i < 2; ++i) GC_MarkSweep(0, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_SWEEPING) << "the split is still being read";
    for (ZZObjectBase* g : garbage) EXPECT_FALSE(Registered(g));
    while (GC_GetDebugInfo().youngState != GC_STATE_IDLE && ++guard < 5000) GC_MarkSweep(0, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_IDLE);
    const GCRememberedSet* set = GC_GetGenerationRecord(1)->rememberedSet;
    for (int32_t i = 0; i < kHeld; ++i) {
        ASSERT_EQ(held[size_t(i)]->generation, 1);
        ASSERT_NE(set->Find(held[size_t(i)]), nullptr) << "struct " << i;
    }
    GC_Collect(0);
    for (int32_t i = 0; i < kHeld; ++i) ASSERT_TRUE(Registered(held[size_t(i)])) << "struct " << i;
}

// A program that makes garbage faster than slices of the budget can collect
// it: the collections fall behind, then go on past the budget until they
// keep up, so the heap stays near what is reachable (young garbage and the
// replaced objects that were promoted before they died alike), and what is
// held stays.
TEST_F(GCTest, CollectionsThatFallBehindCatchUpAndKeepTheHeapNearTheLiveSet) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    constexpr int32_t kHeld = 2000, kPerFrame = 4000, kFrames = 120;
    std::vector<int32_t> ids;
    std::vector<ZZObjectBase*> held;
    for (int32_t i = 0; i < kHeld; ++i) {
        ids.push_back(Id(("h" + std::to_string(i)).c_str()));
        held.push_back(NewStruct());
        old->AddObject(ids.back(), held.back());
    }
    GC_SetTargetFrameTime(1);
    uint32_t seed = 7;
    int32_t largest = 0;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (int32_t k = 0; k < kPerFrame; ++k) {
            ZZObjectBase* s = NewStruct();
            if (k % 10 != 0) continue;
            seed = seed * 1103515245u + 12345u;
            const size_t i = (seed >> 8) % kHeld;
            held[i] = s;
            old->AddObject(ids[i], s);
        }
        GC_Collect(-1);
        if (frame >= kFrames / 2) largest = std::max(largest, GCObjectTable_Count());
    }
    // 480 000 made, about 2 000 reachable. A collection counts as behind from
    // 8 192 objects of garbage waiting (the least allowance), young and
    // promoted each: a few frames' worth of each stays (a collector held to
    // the budget finished no collection here and kept all it was given).
    EXPECT_LT(largest, 100000);
    const GCDebugInfo d = GC_GetDebugInfo();
    EXPECT_GT(d.youngCollections, 10);
    EXPECT_GT(d.oldCollections, 1);
    for (int32_t i = 0; i < kHeld; ++i) ASSERT_TRUE(Registered(held[size_t(i)])) << "held " << i;
}

// An automatic old collection spreads its work over the steps before the
// next one is due: a step owes an even share and the allocations pay it in
// pieces. Paced by the young collection's lag instead, it marked or swept
// most of the old generations in the one step where its own lag reached half
// (20-30 ms in a game's frame every few seconds).
TEST_F(GCTest, AnOldCollectionSpreadsItsWorkOverTheStepsBeforeTheNextIsDue) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    // 2 000 held structs, each the head of a chain of 10: 22 000 live objects
    // that every old collection marks.
    constexpr int32_t kHeld = 2000, kChain = 10, kPerFrame = 4000, kReplaced = 5, kFrames = 900;
    std::vector<int32_t> ids;
    const int32_t next = Id("next");
    const auto makeHeld = [&] {
        ZZObjectBase* head = NewStruct();
        ZZObjectBase* at = head;
        for (int32_t k = 0; k < kChain; ++k) {
            ZZObjectBase* s = NewStruct();
            at->AddObject(next, s);
            at = s;
        }
        return head;
    };
    for (int32_t i = 0; i < kHeld; ++i) {
        ids.push_back(Id(("h" + std::to_string(i)).c_str()));
        old->AddObject(ids.back(), makeHeld());
    }
    GC_SetTargetFrameTime(1);
    uint32_t seed = 7;
    // The old work of each step, and which old collection (by the count of
    // those finished) was under way.
    std::vector<int64_t> work;
    std::vector<int32_t> collection;
    int64_t before = GC_GetDebugInfo().oldWorkTotal;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (int32_t k = 0; k < kPerFrame; ++k) NewStruct();
        for (int32_t r = 0; r < kReplaced; ++r) {
            seed = seed * 1103515245u + 12345u;
            old->AddObject(ids[(seed >> 8) % kHeld], makeHeld());
        }
        const int32_t finished = GC_GetDebugInfo().oldCollections;
        GC_Collect(-1);
        const GCDebugInfo d = GC_GetDebugInfo();
        work.push_back(d.oldWorkTotal - before);
        collection.push_back(finished);
        before = d.oldWorkTotal;
    }
    const int32_t finished = GC_GetDebugInfo().oldCollections;
    ASSERT_GE(finished, 3);
    // Each (the first ones too, planned from an estimate) did its work over
    // many steps, none of them a large part of it (paced by the young
    // collection's lag, one step here did 57 % of a collection's work).
    int32_t checked = 0;
    for (int32_t c = 1; c < finished; ++c) {
        int64_t total = 0, largestStep = 0;
        int32_t steps = 0;
        for (size_t f = 0; f < work.size(); ++f) {
            if (collection[f] != c || work[f] == 0) continue;
            total += work[f];
            largestStep = std::max(largestStep, work[f]);
            ++steps;
        }
        if (steps == 0) continue;
        SCOPED_TRACE(testing::Message() << "old collection " << c << ": " << total << " units in " << steps
                                        << " steps, at most " << largestStep);
        EXPECT_GE(steps, 8);
        EXPECT_LE(largestStep, total / 4);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

// Generation 0's set is taken aside when a young collection starts and
// refilled in pieces; the empty set in its place is twice the size when a
// large taken one was filling up (stores meanwhile then find room without a rebuild
// in one go), half when a large one was sparse, and a quarter full when one
// was very sparse (how sets shrink in pieces). Nothing may be lost on the
// way: what the set held ends in generation 1's set, what was stored meanwhile
// in generation 0's.
TEST_F(GCTest, ASetTakenAsideComesBackResizedWithEveryEntry) {
    struct Case {
        int32_t held, dropped, storedMeanwhile;
        int32_t capacityFactorNum, capacityFactorDen;  // of the replacement against the taken set
    };
    const Case cases[] = {
        {100, 0, 50, 1, 1},        // a small set keeps its size
        {3000, 0, 500, 1, 1},      // a light one too
        {4500, 0, 4000, 2, 1},     // filling up: twice the size
        {12000, 9000, 100, 1, 2},  // large and sparse: half
        {12000, 11000, 100, 1, 8}, // very sparse: a quarter full
        {900, 850, 10, 1, 8},      // a small one too
    };
    for (const Case& c : cases) {
        Restart();
        CFakeClock clock(1);
        MakeGlobals();
        ZZObjectBase* old = NewOldStruct(3);
        global->AddObjectByName("old", old);
        std::vector<int32_t> ids;
        std::vector<ZZObjectBase*> held;
        for (int32_t i = 0; i < c.held; ++i) {
            ids.push_back(Id(("h" + std::to_string(i)).c_str()));
            held.push_back(NewStruct());
            old->AddObject(ids.back(), held.back());
        }
        for (int32_t i = 0; i < c.dropped; ++i) {
            GC_ForgetObject(held[size_t(i)]);
            old->AddReal(ids[size_t(i)], 0);
        }
        const int32_t takenCapacity = GC_GetGenerationRecord(0)->rememberedSet->capacity;
        const int32_t takenCount = GC_GetGenerationRecord(0)->rememberedSet->count;
        GC_SetTargetFrameTime(1);
        GC_MarkSweep(0, 0, false);
        ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_MARKING) << c.held;
        // A set grows early on a long probe, which depends on the addresses
        // the pools hand out: "filling up" is checked only when the taken set is.
        const bool premise = c.capacityFactorNum != 2 || int64_t(takenCount) * 10 > int64_t(takenCapacity) * 4;
        if (premise) {
            EXPECT_EQ(GC_GetGenerationRecord(0)->rememberedSet->capacity,
                      takenCapacity * c.capacityFactorNum / c.capacityFactorDen)
                << c.held;
        }
        std::vector<ZZObjectBase*> later;
        for (int32_t i = 0; i < c.storedMeanwhile; ++i) {
            later.push_back(NewStruct());
            old->AddObject(Id(("m" + std::to_string(i)).c_str()), later.back());
            if (i % 256 == 0) GC_MarkSweep(0, 0, false);
        }
        for (int32_t step = 0; step < 20000 && GC_GetDebugInfo().youngState != GC_STATE_IDLE; ++step)
            GC_MarkSweep(0, 0, false);
        ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_IDLE) << c.held;
        const GCRememberedSet* set0 = GC_GetGenerationRecord(0)->rememberedSet;
        const GCRememberedSet* set1 = GC_GetGenerationRecord(1)->rememberedSet;
        for (int32_t i = c.dropped; i < c.held; ++i) {
            ASSERT_TRUE(Registered(held[size_t(i)])) << c.held << " " << i;
            ASSERT_NE(set1->Find(held[size_t(i)]), nullptr) << c.held << " " << i;
        }
        for (size_t i = 0; i < later.size(); ++i) {
            if (later[i]->generation != 0) continue;  // made before the walk reached its slot's word: promoted
            ASSERT_NE(set0->Find(later[i]), nullptr) << c.held << " " << i;
        }
        GC_Collect(0);
        GC_Collect(0);
        for (int32_t i = c.dropped; i < c.held; ++i) ASSERT_TRUE(Registered(held[size_t(i)])) << c.held << " " << i;
        for (ZZObjectBase* o : later) ASSERT_TRUE(Registered(o)) << c.held;
    }
}

// When the split would overflow generation 1's set, that set is replaced by a
// larger one and moved into it in pieces beside the split. Entries of both
// sets must arrive; those removed meanwhile (read already or not) must not.
TEST_F(GCTest, GenerationOnesSetGrowsInPiecesDuringTheSplit) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    constexpr int32_t kEach = 3000;
    std::vector<int32_t> ids;
    std::vector<ZZObjectBase*> held;
    auto hold = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            ids.push_back(Id(("g" + std::to_string(ids.size())).c_str()));
            held.push_back(NewStruct());
            old->AddObject(ids.back(), held.back());
        }
    };
    hold(kEach);
    GC_Collect(0);  // the first ones now sit in generation 1's set
    ASSERT_EQ(held[0]->generation, 1);
    const int32_t oneCapacity = GC_GetGenerationRecord(1)->rememberedSet->capacity;
    hold(kEach);
    std::vector<bool> dropped(held.size(), false);
    GC_SetTargetFrameTime(1);
    GC_MarkSweep(0, 0, false);
    int32_t guard = 0;
    while (GC_GetDebugInfo().youngState == GC_STATE_MARKING && ++guard < 20000) GC_MarkSweep(0, 0, false);
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_SWEEPING);
    EXPECT_GT(GC_GetGenerationRecord(1)->rememberedSet->capacity, oneCapacity) << "a larger set took its place";
    int32_t steps = 0;
    while (GC_GetDebugInfo().youngState != GC_STATE_IDLE && ++guard < 20000) {
        if (++steps == 3) {
            for (size_t i = 0; i < held.size(); i += 3) {
                dropped[i] = true;
                GC_ForgetObject(held[i]);
                old->AddReal(ids[i], 0);
            }
        }
        GC_MarkSweep(0, 0, false);
    }
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_IDLE);
    ASSERT_GT(steps, 3);
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        const GCRememberedSet* set = GC_GetGenerationRecord(k)->rememberedSet;
        for (size_t i = 0; i < held.size(); ++i) {
            if (dropped[i]) {
                ASSERT_EQ(set->Find(held[i]), nullptr) << "generation " << k << " struct " << i;
            } else if (k == 1) {
                ASSERT_EQ(held[i]->generation, 1);
                ASSERT_NE(set->Find(held[i]), nullptr) << "struct " << i;
            }
        }
    }
    GC_Collect(1);
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(Registered(held[i]), !dropped[i]) << "struct " << i;
}

// A reset empties the remembered sets: a young struct stored again into an old
// one afterwards must enter its set again, however often it was stored before.
TEST_F(GCTest, StoresAfterAResetEnterTheRememberedSetsAgain) {
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    ZZObjectBase* young = NewStruct();
    for (int32_t i = 0; i < 3; ++i) old->AddObjectByName("kid", young);
    GC_Collect(0);
    ASSERT_TRUE(Registered(young));
    ASSERT_EQ(young->generation, 1);
    GC_ResetGenerations();
    old->AddObjectByName("kid", young);
    EXPECT_NE(GC_GetGenerationRecord(1)->rememberedSet->Find(young), nullptr);
    GC_Collect(1);
    EXPECT_TRUE(Registered(young));
}

// A struct the collector frees keeps its small map for the next user of the
// pool: that user finds none of the old variables, on either freeing path; a
// map that grew past 8 entries goes.
TEST_F(GCTest, PooledStructsFreedByTheCollectorReuseAnEmptyMap) {
    for (const bool threaded : {false, true}) {
        for (const int32_t variables : {3, 7}) {
            Restart();
            MakeGlobals();
            if (threaded) {
                GC_StartThread();
                GC_SetTargetFrameTime(1000000000);
            }
            RValue text;
            RValue_NewStringRef(&text, "held by the dead struct");
            ZZObjectBase* dead = NewStruct();
            std::vector<int32_t> ids;
            const char* const names[] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6"};
            for (int32_t i = 0; i < variables; ++i) {
                ids.push_back(Id(names[i]));
                if (i == 0) {
                    dead->AddRValue(ids.back(), &text);
                } else {
                    dead->AddReal(ids.back(), i);
                }
            }
            GC_Collect(threaded ? -1 : 0);
            if (threaded) GC_SyncThread();
            EXPECT_FALSE(Registered(dead));
            EXPECT_EQ(RefString_GetRefCount(text.str), 1) << threaded << " " << variables;
            ZZObjectBase* reused = NewStruct();
            ASSERT_EQ(reused, dead) << "the pool hands out the last struct freed";
            if (variables <= 5) {
                ASSERT_NE(reused->varMap, nullptr) << "a small map is kept";
                EXPECT_EQ(reused->varMap->count, 0);
            } else {
                EXPECT_EQ(reused->varMap, nullptr) << "a grown map is freed";
            }
            for (const int32_t id : ids) EXPECT_EQ(reused->FindSlot(id), nullptr) << threaded << " " << variables;
            const RValue* fresh = reused->GetVarRef(ids[0]);
            EXPECT_EQ(fresh->kind, uint32_t(KIND_UNDEFINED));
            EXPECT_EQ(fresh->i64, 0);
            reused->AddReal(ids[1], 42);
            EXPECT_EQ(reused->FindSlot(ids[1])->real, 42);
            if (threaded) GC_StopThread();
            RValue_Release(&text);
        }
    }
}

// The collector thread may run on every processor the main thread may use
// but the one the main thread runs on, asked again as each frame starts: on
// that processor it took turns with the main thread at the scheduler's ticks.
TEST_F(GCTest, TheCollectorThreadKeepsOffTheMainThreadsProcessorOutsideTheFramesWait) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer starts a thread of its own with the first thread made, which takes "
                    "this thread's processors too";
#endif
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> processors;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) processors.push_back(c);
    if (processors.size() < 2) GTEST_SKIP() << "a single processor leaves the thread nowhere else";
    // This thread on two processors; the collector thread, made afterwards,
    // starts with the same two.
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(processors[0], &two);
    CPU_SET(processors[1], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    struct Restore {
        cpu_set_t set;
        ~Restore() {
            GC_StopThread();
            sched_setaffinity(0, sizeof set, &set);
        }
    } restore{all};
    MakeGlobals();
    GC_StartThread();
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    // The processors of each other thread that may run on none but the two.
    const auto othersWithin = [&] {
        std::vector<cpu_set_t> found;
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return found;
        while (dirent* e = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
            cpu_set_t set;
            if (tid <= 0 || tid == self || sched_getaffinity(tid, sizeof set, &set) != 0) continue;
            cpu_set_t outside;
            CPU_XOR(&outside, &set, &two);
            CPU_AND(&outside, &outside, &set);
            if (CPU_COUNT(&outside) == 0) found.push_back(set);
        }
        closedir(tasks);
        return found;
    };
    int checked = 0;
    for (int attempt = 0; attempt < 200 && checked < 20; ++attempt) {
        const int32_t before = Thread_CurrentProcessor();
        GC_SetFrameTiming(Timing_GetMicros(), 60.0);
        const std::vector<cpu_set_t> found = othersWithin();
        if (Thread_CurrentProcessor() != before) continue;  // moved meanwhile: ask again
        cpu_set_t expected = two;
        CPU_CLR(before, &expected);
        ASSERT_EQ(found.size(), 1u) << "the collector thread alone is made with this thread's processors";
        EXPECT_TRUE(CPU_EQUAL(&found[0], &expected)) << "main thread on " << before;
        ++checked;
        // Elsewhere next time, when the scheduler moves this thread.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(checked, 0);
    // In the frame's wait this thread mostly sleeps: the collector thread may
    // use its processor too, until the next frame starts.
    GC_IdleWork(10000);
    {
        const std::vector<cpu_set_t> found = othersWithin();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(CPU_EQUAL(&found[0], &two));
    }
    bool keptOffAgain = false;
    for (int attempt = 0; attempt < 200 && !keptOffAgain; ++attempt) {
        GC_IdleWork(10000);
        const int32_t before = Thread_CurrentProcessor();
        GC_SetFrameTiming(Timing_GetMicros(), 60.0);
        const std::vector<cpu_set_t> found = othersWithin();
        if (Thread_CurrentProcessor() != before) continue;
        cpu_set_t expected = two;
        CPU_CLR(before, &expected);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(CPU_EQUAL(&found[0], &expected)) << "main thread on " << before;
        keptOffAgain = true;
    }
    EXPECT_TRUE(keptOffAgain);
}

}  // namespace

// A struct stored into an object of generation 1 (and promoted there by the
// young walk) needs no entry in generation 1's set: a collection of
// generation 1 traces the container. Kept, the entry rooted every struct the
// container ever held, replaced or not. A struct stored by an older object
// keeps its entry.
TEST_F(GCTest, PromotedStructsStoredOnlyByGenerationOneLeaveItsSet) {
    struct Case {
        int32_t containerGeneration;
        bool keptInSet;
        bool replacedFreedByGenerationOne;
    };
    const Case cases[] = {{1, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.containerGeneration);
        Restart();
        MakeGlobals();
        ZZObjectBase* container = NewOldStruct(c.containerGeneration);
        global->AddObjectByName("container", container);
        std::vector<ZZObjectBase*> stored;
        for (int32_t i = 0; i < 40; ++i) {
            stored.push_back(NewStruct());
            container->AddObjectByName(("s" + std::to_string(i)).c_str(), stored.back());
        }
        GC_Collect(0);
        for (ZZObjectBase* s : stored) {
            ASSERT_TRUE(Registered(s));
            ASSERT_EQ(s->generation, 1);
            EXPECT_EQ(GC_GetGenerationRecord(1)->rememberedSet->Find(s) != nullptr, c.keptInSet);
        }
        // Replaced: garbage in generation 1.
        for (int32_t i = 0; i < 40; ++i) container->AddRealByName(("s" + std::to_string(i)).c_str(), i);
        GC_Collect(1);
        for (ZZObjectBase* s : stored) EXPECT_EQ(Registered(s), !c.replacedFreedByGenerationOne);
        GC_Collect(2);
        for (ZZObjectBase* s : stored) EXPECT_FALSE(Registered(s));
    }
}

// A collection falling behind is advanced by the allocations between slices:
// the young walk frees while the program makes objects, and what is held
// stays. Not while a sort holds the assists off.
TEST_F(GCTest, AllocationsAdvanceACollectionThatFallsBehind) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        Restart();
        CFakeClock clock(1);
        MakeGlobals();
        ZZObjectBase* old = NewOldStruct(3);
        global->AddObjectByName("old", old);
        std::vector<ZZObjectBase*> held;
        for (int32_t i = 0; i < 200; ++i) {
            held.push_back(NewStruct());
            old->AddObjectByName(("h" + std::to_string(i)).c_str(), held.back());
        }
        for (int32_t i = 0; i < 20000; ++i) NewStruct();  // garbage
        GC_SetTargetFrameTime(1);
        int32_t guard = 0;
        while (GC_GetDebugInfo().youngState != GC_STATE_SWEEPING && ++guard < 100000) GC_Collect(-1);
        ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_SWEEPING);
        const int32_t before = GCObjectTable_Count();
        constexpr int32_t kMade = 6000;
        {
            std::optional<GCAssistPause> pause;
            if (paused) pause.emplace();
            for (int32_t i = 0; i < kMade; ++i) NewStruct();
        }
        if (paused) EXPECT_EQ(GCObjectTable_Count(), before + kMade);
        else EXPECT_LT(GCObjectTable_Count(), before + kMade - 5000) << "the walk went on between slices";
        while (GC_GetDebugInfo().youngState != GC_STATE_IDLE && ++guard < 100000) GC_Collect(-1);
        for (ZZObjectBase* s : held) ASSERT_TRUE(Registered(s));
    }
}

// A piece run by an allocation does a fixed amount of work, a piece of an
// array counting as an eighth of its elements: counted as one entry, a piece
// let an allocation read tens of thousands of elements in one go.
TEST_F(GCTest, APieceRunByAnAllocationReadsABoundedPartOfALargeArray) {
    CFakeClock clock(1);
    MakeGlobals();
    ZZObjectBase* old = NewOldStruct(3);
    global->AddObjectByName("old", old);
    RValue value{};
    value.arr = Array_New();
    value.kind = KIND_ARRAY;
    RValue* held = old->AddRValueByName("elements", &value);
    ArrayRecord_Release(value.arr);
    constexpr int32_t kElements = 200000;
    ASSERT_NE(Array_GetElementForWriteRooted(held, kElements - 1), nullptr);
    GC_PopRoots(1);
    GCArrayThing* holder = held->arr->holder;
    GC_SetTargetFrameTime(1);
    GC_Collect(-1);  // a young collection starts and reads the array's first pieces
    ASSERT_EQ(GC_GetDebugInfo().youngState, GC_STATE_MARKING);
    const int32_t before = holder->markResume[1];
    ASSERT_LT(before, kElements / 2);
    for (int32_t i = 0; i < 8192; ++i) NewStruct();  // the collection falls behind
    const int32_t read = holder->markResume[1] - before;
    GC_Collect(-1);
    const int32_t assists = GC_GetDebugInfo().assists;
    ASSERT_GT(assists, 0);
    EXPECT_GT(read, 0);
    EXPECT_LE(read, assists * 2048) << assists << " pieces";
}

// Every engine struct class and effect kind keeps its shared prototype in a
// holder the collector clears when it is torn down; a game using them all
// registers a few dozen, and each is cleared so a restart makes them anew.
TEST_F(GCTest, EveryHolderOfASharedPrototypeIsClearedAtTearDown) {
    static ZZObjectBase* holders[40];
    ZZObjectBase* kept = GC_GetGlobalObject();
    for (ZZObjectBase*& h : holders) {
        h = kept;
        GC_ClearOnTearDown(&h);
        GC_ClearOnTearDown(&h);  // a second registration is the same one
    }
    GC_Init();
    for (ZZObjectBase* h : holders) EXPECT_EQ(h, nullptr);
}

// A collector thread that does not acknowledge its batch (on a busy machine
// it may get a fraction of a core for hundreds of milliseconds) does not hold
// the young collection up once the hand-over list is full: after a while the
// walk frees the dead structs itself, and the table comes back to the live
// set. Here the thread is held in its first batch by the string lock, which
// the first struct it frees needs.
TEST_F(GCTest, AYoungCollectionEndsWhileTheThreadIsHeldUp) {
    const ThreadStopper stopThread;
    MakeGlobals();
    GC_StartThread();
    GC_SetTargetFrameTime(100);
    // More garbage than the first batch and the full list together; the walk
    // goes down from the top, so the struct made last goes over first.
    constexpr int32_t kGarbage = 80000;
    for (int32_t i = 0; i < kGarbage; ++i) NewStruct();
    NewStruct()->AddStringByName("name", "held");
    const int32_t live = 2;  // the global objects
    const GCDebugInfo before = GC_GetDebugInfo();
    MemoryManagerMutex_Lock();
    bool finished = false;
    for (int32_t step = 0; step < 2000 && !finished; ++step) {
        GC_Collect(-1);
        finished = GC_GetDebugInfo().youngCollections > before.youngCollections;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const GCDebugInfo held = GC_GetDebugInfo();
    MemoryManagerMutex_Unlock();
    EXPECT_TRUE(finished) << "the walk waited for the thread";
    EXPECT_NE(held.handOverAcks, held.handOverRequests) << "the thread was not held";
    EXPECT_EQ(GCObjectTable_Count(), live);
    WaitForTheThread();
    GC_CollectFull();
    EXPECT_EQ(GCObjectTable_Count(), live);
}

// While batches keep coming the main thread never wakes the collector thread
// (a wake is a system call that cost a frame up to milliseconds on a virtual
// machine): the thread looks for work between naps, and every batch is still
// freed.
TEST_F(GCTest, BatchesComingFrameAfterFrameDoNotWakeTheCollectorThread) {
    const ThreadStopper stopThread;
    MakeGlobals();
    GC_StartThread();
    GC_SetTargetFrameTime(100);
    const auto frames = [](int32_t n) {
        for (int32_t f = 0; f < n; ++f) {
            GC_SetFrameTiming(Timing_GetMicros(), 60.0);
            for (int32_t i = 0; i < 2000; ++i) NewStruct();
            GC_Collect(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    frames(20);  // the thread has had batches: it naps from now on
    const GCDebugInfo before = GC_GetDebugInfo();
    // How many frames hand a batch over depends on how long they take (a
    // loaded machine's frames may use up their slices first): run frames
    // until three batches have gone over.
    GCDebugInfo after = before;
    for (int32_t round = 0; round < 50 && after.handOverRequests - before.handOverRequests < 3; ++round) {
        frames(20);
        after = GC_GetDebugInfo();
    }
    EXPECT_GE(after.handOverRequests - before.handOverRequests, 3u) << "batches went over meanwhile";
    EXPECT_EQ(after.threadWakes, before.threadWakes);
    WaitForTheThread();
    GC_CollectFull();
    EXPECT_EQ(GCObjectTable_Count(), 2);  // the global objects
}

// ---- idle work ---------------------------------------------------------------------------

// The wait before the next frame collects what the frame made and gives it
// back to the pools before it returns: the next frame's allocations find
// their blocks there and no collection left to help along.
TEST_F(GCTest, IdleWorkCollectsTheFramesGarbageAndMergesItBeforeItReturns) {
    for (const bool thread : {true, false}) {
        Restart();
        const ThreadStopper stopThread;
        MakeGlobals();
        if (thread) GC_StartThread();
        RValue text;
        RValue_NewStringRef(&text, "held by the garbage");
        ZZObjectBase* kept = NewStruct();
        global->AddObjectByName("kept", kept);
        constexpr int32_t kGarbage = 5000;
        for (int32_t i = 0; i < kGarbage; ++i) NewStruct()->AddRValueByName("text", &text);
        ASSERT_EQ(RefString_GetRefCount(text.str), kGarbage + 1);
        const int32_t pooled = StructPool_Count(OBJECT_KIND_STRUCT);
        const GCDebugInfo before = GC_GetDebugInfo();
        const int64_t left = GC_IdleWork(10000000);
        const GCDebugInfo after = GC_GetDebugInfo();
        EXPECT_GT(left, 0) << thread;
        EXPECT_EQ(after.youngCollections, before.youngCollections + 1) << thread;
        EXPECT_EQ(after.state, GC_STATE_IDLE) << thread;
        EXPECT_EQ(after.handOverAcks, after.handOverRequests) << thread;
        // Back in the pools already: counts dropped, structs pooled.
        EXPECT_EQ(RefString_GetRefCount(text.str), 1) << thread;
        EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), pooled + kGarbage) << thread;
        EXPECT_EQ(GCObjectTable_Count(), 3) << thread;  // the globals and the kept one
        EXPECT_TRUE(Registered(kept)) << thread;
        EXPECT_EQ(kept->generation, 1) << thread;
        // The step after it leaves its frame to the next wait; that wait
        // collects what the frame made.
        for (int32_t i = 0; i < 100; ++i) NewStruct();
        GC_Collect(-1);
        EXPECT_EQ(GC_GetDebugInfo().youngCollections, after.youngCollections) << thread;
        GC_IdleWork(10000000);
        EXPECT_EQ(GC_GetDebugInfo().youngCollections, after.youngCollections + 1) << thread;
        EXPECT_EQ(GCObjectTable_Count(), 3) << thread;
        GC_StopThread();
        RValue_Release(&text);
    }
}

// The wait also takes the next frame's structs and cells from the pools'
// bits, as many as the last frame took from them: the frame after it gets
// exactly the blocks it would have got (the lowest free, rising, each once)
// without a search of the bits of its own.
TEST_F(GCTest, IdleWorkTakesTheNextFramesStructsAndCellsAhead) {
#ifdef KORVANE_SYSTEM_ALLOC
    GTEST_SKIP() << "blocks come straight from the C allocator in this build";
#endif
    const ThreadStopper stopThread;
    MakeGlobals();
    GC_StartThread();  // (what it frees is kept by address)
    constexpr int32_t kFrame = 3000;
    const auto frame = [&](std::vector<ZZObjectBase*>* made, std::vector<RValue*>* cells) {
        for (int32_t i = 0; i < kFrame; ++i) {
            ZZObjectBase* s = NewStruct();
            s->AddReal(Id("x"), i);
            if (made) made->push_back(s);
            if (cells) cells->push_back(s->FindSlot(Id("x")));
        }
        GC_Collect(-1);
    };
    std::vector<ZZObjectBase*> first;
    frame(&first, nullptr);  // new structs
    const int32_t pooled = StructPool_Count(OBJECT_KIND_STRUCT);
    GC_IdleWork(10000000);
    ASSERT_EQ(GC_GetDebugInfo().state, GC_STATE_IDLE);
    // Taken ahead, still pooled (and still counted free).
    EXPECT_EQ(StructPool_TakenAhead(), uint32_t(kFrame));
    EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), pooled + kFrame);
    std::vector<ZZObjectBase*> second;
    std::vector<RValue*> secondCells;
    frame(&second, &secondCells);
    EXPECT_EQ(StructPool_TakenAhead(), 0u);
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    EXPECT_EQ(std::set<ZZObjectBase*>(second.begin(), second.end()),
              std::set<ZZObjectBase*>(first.begin(), first.end()));
    GC_IdleWork(10000000);
    EXPECT_EQ(StructPool_TakenAhead(), uint32_t(kFrame));
    const uint32_t cellsAhead = RValuePool_TakenAhead();
    EXPECT_GE(cellsAhead, uint32_t(kFrame));
    // A wait with nothing taken since takes nothing more.
    GC_IdleWork(10000000);
    EXPECT_EQ(StructPool_TakenAhead(), uint32_t(kFrame));
    EXPECT_EQ(RValuePool_TakenAhead(), cellsAhead);

    std::vector<ZZObjectBase*> third;
    for (int32_t i = 0; i < kFrame; ++i) third.push_back(NewStruct());
    EXPECT_EQ(StructPool_TakenAhead(), 0u);
    EXPECT_TRUE(std::is_sorted(third.begin(), third.end()));
    EXPECT_EQ(std::set<ZZObjectBase*>(third.begin(), third.end()),
              std::set<ZZObjectBase*>(second.begin(), second.end()));
    // (cells main freed itself come first, then the ones taken ahead)
    const std::set<RValue*> freedCells(secondCells.begin(), secondCells.end());
    std::vector<RValue*> taken, thirdCells;
    while (thirdCells.size() < freedCells.size() && taken.size() < 1000000) {
        taken.push_back(RValuePool_Alloc());
        if (freedCells.count(taken.back())) thirdCells.push_back(taken.back());
    }
    EXPECT_EQ(thirdCells.size(), freedCells.size());
    EXPECT_TRUE(std::is_sorted(thirdCells.begin(), thirdCells.end()));
    EXPECT_EQ(std::set<RValue*>(thirdCells.begin(), thirdCells.end()).size(), thirdCells.size());
    for (RValue* cell : taken) RValuePool_Free(cell, nullptr);
    GC_StopThread();
}

// Time running out leaves the collection where the steps go on with it, and
// the wait ends by its deadline (the clock moves 10 us a read here).
TEST_F(GCTest, IdleWorkStopsByItsDeadlineAndTheStepsFinishWhatItLeft) {
    CFakeClock clock(10);
    MakeGlobals();
    std::vector<ZZObjectBase*> chain = MakeChain(global, 20000);
    for (int32_t i = 0; i < 20000; ++i) NewStruct();
    GC_SetTargetFrameTime(100);
    constexpr int64_t kBudget = 1000;
    const int64_t start = clock.Now();
    const int64_t left = GC_IdleWork(kBudget);
    const int64_t took = clock.Now() - start;
    EXPECT_LE(took, kBudget);
    EXPECT_NEAR(double(left), double(kBudget - took), 20.0);  // (its own first and last reads)
    const GCDebugInfo d = GC_GetDebugInfo();
    ASSERT_NE(d.youngState, GC_STATE_IDLE) << "a young set this large does not fit in the budget";
    // The steps (a frame with no time to spare) finish it.
    for (int32_t step = 0; step < 10000 && GC_GetDebugInfo().youngState != GC_STATE_IDLE; ++step) GC_Collect(-1);
    EXPECT_EQ(GC_GetDebugInfo().youngState, GC_STATE_IDLE);
    EXPECT_EQ(GC_GetDebugInfo().youngCollections, d.youngCollections + 1);
    for (ZZObjectBase* s : chain) ASSERT_TRUE(Registered(s));
    EXPECT_EQ(GCObjectTable_Count(), 20002);
}

// No idle work while automatic collection is off, headless, with a
// collection asked for (the step runs it) or with too little time.
TEST_F(GCTest, IdleWorkDoesNothingWhenItMayNotCollect) {
    struct Case {
        const char* what;
        std::function<void()> set;
        int64_t budget;
    };
    const Case cases[] = {
        {"automatic collection off", [] { GC_SetAutoCollect(false); }, 100000},
        {"headless", [] { GC_SetHeadless(true); }, 100000},
        {"a collection asked for", [] { GC_RequestCollect(); }, 100000},
        {"too little time", [] {}, 100},
    };
    for (const Case& c : cases) {
        Restart();
        CFakeClock clock(0);  // reads do not move time
        MakeGlobals();
        for (int32_t i = 0; i < 1000; ++i) NewStruct();
        c.set();
        const GCDebugInfo before = GC_GetDebugInfo();
        EXPECT_EQ(GC_IdleWork(c.budget), c.budget) << c.what;
        const GCDebugInfo after = GC_GetDebugInfo();
        EXPECT_EQ(after.youngState, GC_STATE_IDLE) << c.what;
        EXPECT_EQ(after.youngCollections, before.youngCollections) << c.what;
        EXPECT_EQ(GCObjectTable_Count(), 1002) << c.what;
        GC_SetHeadless(false);
        GC_SetAutoCollect(true);
    }
}
