// The collector's invariant checks (gc_*.cpp, KV_INVARIANT): each case breaks
// one invariant the way a fault would, through the collector's own state, and
// the check must stop the program before anything is freed wrongly; the same
// steps unbroken run through. The checks are compiled out of release builds
// (they are on in debug and sanitizer builds), where the cases are skipped.
#include <gtest/gtest.h>

#include <functional>

#include "runner/base/kv_invariant.h"
#include "runner/core/gc_internal.h"
#include "support/object_support.h"

namespace {

using GCInvariantTest = CollectorTest;

// Runs a young collection to its end in budgeted slices.
void FinishYoungCollection() {
    for (int32_t i = 0; i < 10000 && GC_GetDebugInfo().youngState != GC_STATE_IDLE; ++i) GC_MarkSweep(0, 0, false);
}

// Puts an object on the list the next batch hands over, and hands it over.
void HandOverTwiceOrOnce(ZZObjectBase* o, int32_t times) {
    using namespace collector;
    Reserve(g.pending, g.pendingCapacity, g.pendingCount + times, "test list");
    for (int32_t i = 0; i < times; ++i) g.pending[g.pendingCount++] = o;
    EndOfFreeing(true);
    DrainThread();  // without the thread, the batch is freed here
}

TEST_F(GCInvariantTest, EachBrokenInvariantStopsTheCollectorBeforeItFrees) {
    if (!kInvariantChecks) GTEST_SKIP() << "the collector's invariant checks are compiled out of release builds";
    struct Case {
        const char* invariant;
        std::function<void(bool broken)> run;
        const char* check;  // the condition that fails
    };
    const Case cases[] = {
        {"a marked object is not freed by the collection that marked it",
         [&](bool broken) {
             ZZObjectBase* kept = NewStruct();
             global->AddObjectByName("kept", kept);
             collector::StartYoung();
             collector::MarkStep(collector::g.young.m, collector::SliceLimits{}, true);
             // A mark lost after marking: the walk reads its dead from the bits.
             if (broken) collector::ClearBit(collector::g.table.youngMarks, kept->tableIndex);
             FinishYoungCollection();
             EXPECT_TRUE(Registered(kept));
         },
         "lastMarkPass != y\\.m\\.pass"},
        {"a young object stored in an old one is remembered",
         [&](bool broken) {
             ZZObjectBase* old = NewOldStruct(2);
             global->AddObjectByName("old", old);
             ZZObjectBase* young = NewStruct();
             old->AddObjectByName("kid", young);
             if (broken) GC_ForgetObject(young);  // as a store that missed the barrier leaves it
             GC_Collect(0);
             EXPECT_TRUE(Registered(young));
         },
         "o->flags & \\(OBJECT_FLAG_REMEMBERED \\| OBJECT_FLAG_REMEMBERED_MANY\\)"},
        {"a remembered bit stands for an entry in the object's own set",
         [&](bool broken) {
             ZZObjectBase* old = NewOldStruct(3);
             global->AddObjectByName("old", old);
             ZZObjectBase* young = NewStruct();
             old->AddObjectByName("kid", young);
             if (broken) {
                 // The entry gone, the bit left: the barrier's fast path would
                 // never put the object back.
                 GC_ForgetObject(young);
                 young->flags |= OBJECT_FLAG_REMEMBERED;
             }
             GC_Collect(0);
             EXPECT_TRUE(Registered(young));
         },
         "InOwnSet\\(o\\)"},
        {"a batch names each object once",
         [&](bool broken) {
             ZZObjectBase* dead = NewStruct();
             GCObjectTable_Remove(dead);
             HandOverTwiceOrOnce(dead, broken ? 2 : 1);
         },
         "g\\.pending\\[i - 1\\] != o"},
        {"an object handed over has left the table",
         [&](bool broken) {
             ZZObjectBase* dead = NewStruct();
             if (!broken) GCObjectTable_Remove(dead);
             HandOverTwiceOrOnce(dead, 1);
         },
         "g\\.table\\.slots\\[slot\\] != o"},
        {"the table's count is its occupied slots",
         [&](bool broken) {
             global->AddObjectByName("kept", NewStruct());
             if (broken) ++collector::g.table.count;
             GC_Collect(0);
         },
         "count == t\\.count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        Restart();
        MakeGlobals();
        c.run(false);
        EXPECT_DEATH(
            {
                Restart();
                MakeGlobals();
                c.run(true);
            },
            std::string("KV_INVARIANT\\(.*") + c.check);
    }
}

}  // namespace
