// The time-source builtins as scripts call them: argument counts checked
// before any read, references in and out, getters' undefined, and the
// readers' type errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/world/time_functions.h"
#include "support/capture.h"
#include "world/time_source_fixture.h"

namespace {

class TimeFunctions : public TimeSourceTest {
protected:
    void SetUp() override {
        TimeSourceTest::SetUp();
        TimeFunctions_Register();
    }
    void TearDown() override {
        g_CurrentBuiltin = nullptr;
        TimeSourceTest::TearDown();
    }

    // Calls the builtin by name with exactly these arguments (on the heap, so
    // a read past them is caught) and the builtin as the current one, as the
    // call paths do.
    static RValue Run(const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result;
        result.i64 = 0;
        result.flags = 0;
        result.kind = KIND_UNDEFINED;
        auto* heap = new RValue[args.size() ? args.size() : 1];
        std::copy(args.begin(), args.end(), heap);
        g_CurrentBuiltin = &g_BuiltinFunctions[id];
        g_BuiltinFunctions[id].function(result, nullptr, nullptr, static_cast<int>(args.size()), heap);
        g_CurrentBuiltin = nullptr;
        delete[] heap;
        return result;
    }
    static RValue Ref(int32_t id) {
        RValue v;
        RValue_InitRef(&v, REFTYPE_TIME_SOURCE, id);
        return v;
    }
    static RValue Undefined() {
        RValue v;
        v.i64 = 0;
        v.flags = 0;
        v.kind = KIND_UNDEFINED;
        return v;
    }
    // A source under root 1 through the builtin, as a reference.
    RValue Create(double period, double units, double reps) {
        return Run("time_source_create",
                   {Ref(TIME_SOURCE_GAME), Real(period), Real(units), Recorder(), Numbers(), Real(reps)});
    }
    static RValue Numbers() {
        RValue v = Undefined();
        RValue_NewOwnedArray(&v);
        return v;
    }
    static bool IsUndefined(const RValue& v) { return RValue_GetKind(&v) == KIND_UNDEFINED; }
    static bool IsReal(const RValue& v, double x) { return RValue_GetKind(&v) == KIND_REAL && v.real == x; }
};

TEST_F(TimeFunctions, RegisteredInTheirOrder) {
    const char* names[] = {"time_source_create",
                           "time_source_destroy",
                           "time_source_start",
                           "time_source_stop",
                           "time_source_pause",
                           "time_source_resume",
                           "time_source_reset",
                           "time_source_reconfigure",
                           "time_source_get_period",
                           "time_source_get_reps_completed",
                           "time_source_get_reps_remaining",
                           "time_source_get_units",
                           "time_source_get_time_remaining",
                           "time_source_get_state",
                           "time_source_get_parent",
                           "time_source_get_children",
                           "time_source_exists",
                           "time_seconds_to_bpm",
                           "time_bpm_to_seconds",
                           "call_later",
                           "call_cancel"};
    int32_t first = -1;
    Function_Find(names[0], &first);
    for (int32_t i = 0; i < 21; ++i) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(names[i], &id)) << names[i];
        EXPECT_EQ(id, first + i) << names[i];
    }
}

// A wrong count is refused before any argument is read (the arguments lie
// on the heap at their exact length).
TEST_F(TimeFunctions, ArgumentCountsAreCheckedFirst) {
    struct Case {
        const char* name;
        size_t argc;
        const char* error;
        bool minusOne;  // the result is -1 (else undefined)
    } cases[] = {
        {"time_source_create", 3, "time_source_create: 4-7 arguments are required", true},
        {"time_source_create", 8, "time_source_create: 4-7 arguments are required", true},
        {"time_source_create", 0, "time_source_create: 4-7 arguments are required", true},
        {"time_source_reconfigure", 3, "time_source_reconfigure: 4-7 arguments are required", false},
        {"time_source_reconfigure", 8, "time_source_reconfigure: 4-7 arguments are required", false},
        {"call_later", 2, "call_later: 3-4 arguments are required", true},
        {"call_later", 0, "call_later: 3-4 arguments are required", true},
        {"call_later", 5, "call_later: 3-4 arguments are required", true},
        {"time_source_destroy", 0, "time_source_destroy argument 1 incorrect type (undefined) expecting a time_source",
         false},
    };
    const RValue source = Create(1, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.argc);
        Error_ClearPending();
        ConsoleCapture quiet;
        std::vector<RValue> args(c.argc, Real(1));
        if (c.argc) args[0] = source;
        if (c.argc > 3) args[3] = Recorder();
        const RValue r = Run(c.name, args);
        EXPECT_STREQ(Error_LastText(), c.error);
        EXPECT_TRUE(c.minusOne ? IsReal(r, -1) : IsUndefined(r));
        EXPECT_EQ(TimeSource_Count(), 1);
        EXPECT_EQ(TimeSource_GetPeriod(RefValue_Index(source.i64)), 1);
    }
    Error_ClearPending();
}

TEST_F(TimeFunctions, ResultsAreReferencesNumbersOrUndefined) {
    const RValue s = Create(2.5, 1, -1);
    ASSERT_EQ(RValue_GetKind(&s), KIND_REF);
    EXPECT_EQ(RefValue_Type(s.i64), REFTYPE_TIME_SOURCE);
    const int32_t id = RefValue_Index(s.i64);
    const RValue child = Run("time_source_create", {s, Real(1), Real(0), Recorder()});
    const RValue timer = Run("call_later", {Real(1), Real(1), Recorder()});
    ASSERT_EQ(RValue_GetKind(&timer), KIND_REF);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        RValue result;
        bool undefined;
        double value;
    } cases[] = {
        {"parent of a game-time child", Run("time_source_get_parent", {s}), false, 1},
        {"parent given as a number", Run("time_source_get_parent", {Real(id)}), false, 1},
        {"parent of the root", Run("time_source_get_parent", {Ref(TIME_SOURCE_GAME)}), true, 0},
        {"reps remaining of a source for ever", Run("time_source_get_reps_remaining", {s}), true, 0},
        {"reps completed", Run("time_source_get_reps_completed", {s}), false, 0},
        {"period truncated to frames", Run("time_source_get_period", {s}), false, 2},
        {"period in seconds", Run("time_source_get_period", {child}), false, 1},
        {"units", Run("time_source_get_units", {s}), false, 1},
        {"time remaining", Run("time_source_get_time_remaining", {child}), false, 1},
        {"state", Run("time_source_get_state", {s}), false, 0},
        {"state of the game root", Run("time_source_get_state", {Ref(TIME_SOURCE_GAME)}), false, 1},
        {"state of the real-time root", Run("time_source_get_state", {Ref(TIME_SOURCE_REAL)}), true, 0},
        {"bpm 120 in seconds", Run("time_bpm_to_seconds", {Real(120)}), false, 0.5},
        {"0 s in bpm", Run("time_seconds_to_bpm", {Real(0)}), false, inf},
        {"-1 bpm in seconds", Run("time_bpm_to_seconds", {Real(-1)}), false, inf},
        {"0.5 s in bpm", Run("time_seconds_to_bpm", {Real(0.5)}), false, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.undefined) EXPECT_TRUE(IsUndefined(c.result));
        else EXPECT_TRUE(IsReal(c.result, c.value)) << RValue_GetKind(&c.result) << " " << c.result.real;
    }

    struct Exists {
        const char* what;
        RValue arg;
        bool exists;
    } exists[] = {
        {"a source", s, true},
        {"a call_later timer", timer, false},
        {"undefined", Undefined(), false},
        {"another reference type",
         [] {
             RValue v;
             RValue_InitRef(&v, REFTYPE_SPRITE, 3);
             return v;
         }(),
         false},
        {"the game root as a number", Real(1), true},
    };
    for (const Exists& e : exists) {
        SCOPED_TRACE(e.what);
        Error_ClearPending();
        const RValue r = Run("time_source_exists", {e.arg});
        EXPECT_EQ(RValue_GetKind(&r), KIND_BOOL);
        EXPECT_EQ(r.real != 0, e.exists);
        EXPECT_FALSE(Error_Pending());
    }

    RValue children = Run("time_source_get_children", {s});
    ASSERT_EQ(RValue_GetKind(&children), KIND_ARRAY);
    ASSERT_EQ(children.arr->length, 1);
    EXPECT_TRUE(IsReal(children.arr->elements[0], RefValue_Index(child.i64)));
    RValue_Release(&children);
}

TEST_F(TimeFunctions, TheChangingBuiltinsReachTheirSource) {
    const RValue s = Create(2, 1, 1);
    const RValue child = Run("time_source_create", {s, Real(1), Real(1), Recorder()});
    Run("time_source_start", {s});
    Frame();
    Run("time_source_pause", {s});
    EXPECT_TRUE(IsReal(Run("time_source_get_state", {s}), TIME_SOURCE_PAUSED));
    EXPECT_TRUE(IsReal(Run("time_source_get_state", {child}), TIME_SOURCE_STOPPED));  // it had fired its one time
    Run("time_source_resume", {s});
    Frame();
    EXPECT_EQ(calls.size(), 2u);  // the child after one frame, the source after two
    Run("time_source_reset", {s});
    EXPECT_TRUE(IsReal(Run("time_source_get_state", {s}), TIME_SOURCE_INITIAL));
    Run("time_source_reconfigure", {s, Real(7), Real(1), Recorder(), Numbers(), Real(3)});
    EXPECT_TRUE(IsReal(Run("time_source_get_period", {s}), 7));
    EXPECT_TRUE(IsReal(Run("time_source_get_reps_remaining", {s}), 3));
    Run("time_source_start", {s});
    Run("time_source_stop", {s});
    EXPECT_TRUE(IsReal(Run("time_source_get_state", {s}), TIME_SOURCE_STOPPED));
    {
        ConsoleCapture out;
        Run("time_source_destroy", {s});
        EXPECT_TRUE(out.contains("until its children have been destroyed"));
    }
    Run("time_source_destroy", {s, Real(1)});
    EXPECT_EQ(TimeSource_Count(), 0);

    const RValue timer = Run("call_later", {Real(1), Real(1), Recorder(), Real(1)});
    Frame();
    Frame();
    EXPECT_EQ(calls.size(), 4u);  // repeating
    Run("call_cancel", {timer});
    Frame();
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(TimeSource_Count(), 0);

    // A value of another type in place of a source is the reader's error.
    Error_ClearPending();
    RValue sprite;
    RValue_InitRef(&sprite, REFTYPE_SPRITE, 0);
    ConsoleCapture quiet;
    Run("time_source_start", {sprite});
    EXPECT_STREQ(Error_LastText(), "time_source_start argument 1 incorrect type (sprite) expecting a time_source");
    Error_ClearPending();
}

}  // namespace
