// Time sources by id: the index table, the routines' refusals, the flow of
// time into each root, and script callbacks with their arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/capture.h"
#include "world/time_source_fixture.h"

namespace {

using TimeSources = TimeSourceTest;

// A new array value of numbers; the caller releases it.
RValue Numbers(std::initializer_list<double> xs) {
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    ArrayRecord* a = RValue_NewOwnedArray(&v);
    for (double x : xs) {
        const RValue e = Real(x);
        ArrayRecord_Append(a, &e);
    }
    return v;
}

TEST_F(TimeSources, IdsCountUpFromThreeAndAreNeverReused) {
    const int32_t a = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES);
    const int32_t b = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    TimeSource_Destroy(a);
    const RValue cb = Recorder();
    const int32_t timer = TimeSource_CallLater(1, TIME_SOURCE_FRAMES, &cb, false);
    EXPECT_EQ(timer, 5);
    EXPECT_EQ(Make(TIME_SOURCE_REAL, 1, TIME_SOURCE_SECONDS), 6);
    // The timer counts but is not in the index table; neither is root 2.
    EXPECT_EQ(TimeSource_Count(), 3);
    EXPECT_FALSE(TimeSource_Exists(a));
    EXPECT_FALSE(TimeSource_Exists(timer));
    EXPECT_FALSE(TimeSource_Exists(TIME_SOURCE_CALL_LATER));
    EXPECT_TRUE(TimeSource_Exists(TIME_SOURCE_REAL));
    EXPECT_TRUE(TimeSource_Exists(TIME_SOURCE_GAME));
    // A refused configuration still used its id up.
    const RValue nothing = Real(-5);
    EXPECT_EQ(TimeSource_Create(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES, &nothing, nullptr, 1, 1), -1);
    EXPECT_EQ(Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES), 8);
    Error_ClearPending();
}

TEST_F(TimeSources, AFrameSourceWithTwoRepetitionsFiresOnTheThirdAndSixthPass) {
    const int32_t s = Make(TIME_SOURCE_GAME, 3, TIME_SOURCE_FRAMES, 2);
    Frame();  // not started: nothing counts
    pass = 0;
    TimeSource_Start(s);
    for (int i = 0; i < 9; ++i) Frame();
    EXPECT_EQ(Passes(), (std::vector<int>{3, 6}));
    EXPECT_EQ(TimeSource_GetState(s), TIME_SOURCE_STOPPED);
    EXPECT_EQ(TimeSource_GetRepsCompleted(s), 2);
    EXPECT_EQ(TimeSource_GetRepsRemaining(s), 0);
    EXPECT_EQ(TimeSource_GetTimeRemaining(s), 0);
    EXPECT_EQ(TimeSource_GetPeriod(s), 3);
    EXPECT_EQ(TimeSource_GetUnits(s), TIME_SOURCE_FRAMES);
}

// Root 0 and the call_later timers run on real time, root 1 on the frame's
// delta; a call_later timer is gone after it fired.
TEST_F(TimeSources, EachRootReceivesItsOwnTime) {
    struct Case {
        int32_t parent;  // 2: a call_later timer
        int64_t real, game;
        size_t fires;
    } cases[] = {
        {TIME_SOURCE_REAL, 600000, 0, 1},       {TIME_SOURCE_REAL, 0, 600000, 0},
        {TIME_SOURCE_GAME, 600000, 0, 0},       {TIME_SOURCE_GAME, 0, 600000, 1},
        {TIME_SOURCE_CALL_LATER, 600000, 0, 1}, {TIME_SOURCE_CALL_LATER, 0, 600000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parent << " " << c.real << " " << c.game);
        calls.clear();
        TimeSource_DestroyTree(TIME_SOURCE_REAL);
        TimeSource_DestroyTree(TIME_SOURCE_GAME);
        const RValue cb = Recorder();
        if (c.parent == TIME_SOURCE_CALL_LATER) {
            TimeSource_CallLater(0.5, TIME_SOURCE_SECONDS, &cb, false);
        } else {
            TimeSource_Start(Make(c.parent, 0.5, TIME_SOURCE_SECONDS));
        }
        Frame(c.real, c.game);
        EXPECT_EQ(calls.size(), c.fires);
        if (c.parent == TIME_SOURCE_CALL_LATER) {
            EXPECT_EQ(TimeSource_Count(), c.fires ? 0 : 1);
        }
        Frame(0, 0);
        EXPECT_EQ(calls.size(), c.fires);
    }
}

TEST_F(TimeSources, MisuseOfAnIdPrintsOneLineAndChangesNothing) {
    const int32_t parent = Make(TIME_SOURCE_GAME, 2, TIME_SOURCE_FRAMES);
    const int32_t child = Make(parent, 2, TIME_SOURCE_FRAMES);
    TimeSource_Start(parent);
    const RValue cb = Recorder();
    const int32_t timer = TimeSource_CallLater(5, TIME_SOURCE_FRAMES, &cb, false);
    const std::string noIndex99 = "Error: Index 99 does not correspond to an existing time source\n";
    const std::string builtinDestroy = "Error: Cannot destroy a built-in time source\n";
    const std::string stateless = "Error: Cannot change the state of a stateless built-in time source\n";
    const std::string builtinReset = "Error: Cannot reset a built-in time source\n";
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string line;
    } cases[] = {
        {"destroy root 0", [] { TimeSource_Destroy(0); }, builtinDestroy},
        {"destroy root 1", [] { TimeSource_Destroy(1); }, builtinDestroy},
        {"destroy unknown", [] { TimeSource_Destroy(99); }, noIndex99},
        {"destroy a timer by id", [=] { TimeSource_Destroy(timer); },
         "Error: Index " + std::to_string(timer) + " does not correspond to an existing time source\n"},
        {"destroy a parent", [=] { TimeSource_Destroy(parent); },
         "Error: Cannot destroy the time source (index " + std::to_string(parent) +
             ") until its children have been destroyed\n"},
        {"destroy tree of root 2", [] { TimeSource_DestroyTree(2); },
         "Error: Index 2 does not correspond to an existing time source\n"},
        {"start root 0", [] { TimeSource_Start(0); }, stateless},
        {"pause root 0", [] { TimeSource_Pause(0); }, stateless},
        {"resume root 0", [] { TimeSource_Resume(0); }, stateless},
        {"stop root 1", [] { TimeSource_Stop(1); }, "Error: Cannot stop a built-in time source\n"},
        {"reset root 1", [] { TimeSource_Reset(1); }, builtinReset},
        {"reconfigure root 1",
         [] {
             const RValue f = Real(0);
             TimeSource_Reconfigure(1, 1, 0, &f, nullptr, 1, 1);
         },
         builtinReset},
        {"create under unknown", [] { EXPECT_EQ(TimeSource_Create(99, 1, 0, nullptr, nullptr, 1, 1), -1); }, noIndex99},
        {"period of unknown", [] { EXPECT_EQ(TimeSource_GetPeriod(99), -1); }, noIndex99},
        {"children of unknown", [] { EXPECT_EQ(TimeSource_GetChildren(99), nullptr); }, noIndex99},
        {"cancel root 2", [] { TimeSource_CallCancel(2); }, builtinDestroy},
        {"cancel a user source", [=] { TimeSource_CallCancel(parent); },
         "Error: Index " + std::to_string(parent) + " does not correspond to an existing time source\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture out;
        c.act();
        EXPECT_EQ(out.all(), c.line);
        EXPECT_EQ(TimeSource_Count(), 3);
        EXPECT_EQ(TimeSource_GetState(parent), TIME_SOURCE_ACTIVE);
        EXPECT_EQ(TimeSource_GetState(child), TIME_SOURCE_ACTIVE);
        EXPECT_EQ(TimeSource_GetState(TIME_SOURCE_GAME), TIME_SOURCE_ACTIVE);
    }
    // Getters of built-ins answer -1 without a message.
    ConsoleCapture out;
    EXPECT_EQ(TimeSource_GetPeriod(1), -1);
    EXPECT_EQ(TimeSource_GetParent(1), -1);
    EXPECT_EQ(TimeSource_GetState(0), -1);
    EXPECT_EQ(TimeSource_GetState(1), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(TimeSource_GetParent(child), parent);
    EXPECT_EQ(out.all(), "");
}

TEST_F(TimeSources, PausingTheGameRootPausesExactlyTheActiveSourcesBelowIt) {
    const int32_t active = Make(TIME_SOURCE_GAME, 2, TIME_SOURCE_FRAMES);
    const int32_t initial = Make(TIME_SOURCE_GAME, 2, TIME_SOURCE_FRAMES);
    const int32_t stopped = Make(TIME_SOURCE_GAME, 2, TIME_SOURCE_FRAMES);
    const int32_t nested = Make(active, 2, TIME_SOURCE_FRAMES);
    TimeSource_Start(active);
    TimeSource_Start(stopped);
    TimeSource_Stop(stopped);
    EXPECT_EQ(TimeSource_GetState(nested), TIME_SOURCE_ACTIVE);
    TimeSource_Pause(TIME_SOURCE_GAME);
    Frame();
    Frame();
    EXPECT_TRUE(calls.empty());
    const int32_t expectPaused[][2] = {{TIME_SOURCE_GAME, TIME_SOURCE_PAUSED},
                                       {active, TIME_SOURCE_PAUSED},
                                       {nested, TIME_SOURCE_PAUSED},
                                       {initial, TIME_SOURCE_INITIAL},
                                       {stopped, TIME_SOURCE_STOPPED}};
    for (const auto& e : expectPaused) EXPECT_EQ(TimeSource_GetState(e[0]), e[1]) << e[0];
    TimeSource_Resume(TIME_SOURCE_GAME);
    const int32_t expectResumed[][2] = {{TIME_SOURCE_GAME, TIME_SOURCE_ACTIVE},
                                        {active, TIME_SOURCE_ACTIVE},
                                        {nested, TIME_SOURCE_ACTIVE},
                                        {initial, TIME_SOURCE_INITIAL},
                                        {stopped, TIME_SOURCE_STOPPED}};
    for (const auto& e : expectResumed) EXPECT_EQ(TimeSource_GetState(e[0]), e[1]) << e[0];
    Frame();
    Frame();
    EXPECT_EQ(calls.size(), 2u);  // the active source and its child, each once
}

TEST_F(TimeSources, ResetAndStopActOnTheWholeSubtree) {
    const int32_t parent = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES, 3);
    const int32_t child = Make(parent, 1, TIME_SOURCE_FRAMES, 3);
    TimeSource_Start(parent);
    Frame();
    Frame();
    EXPECT_EQ(TimeSource_GetRepsCompleted(parent), 2);
    EXPECT_EQ(TimeSource_GetRepsCompleted(child), 2);
    TimeSource_Stop(parent);
    EXPECT_EQ(TimeSource_GetState(child), TIME_SOURCE_STOPPED);
    TimeSource_Reset(parent);
    EXPECT_EQ(TimeSource_GetState(parent), TIME_SOURCE_INITIAL);
    EXPECT_EQ(TimeSource_GetState(child), TIME_SOURCE_INITIAL);
    EXPECT_EQ(TimeSource_GetRepsCompleted(parent), 0);
    EXPECT_EQ(TimeSource_GetRepsRemaining(parent), 3);
    EXPECT_EQ(TimeSource_GetRepsCompleted(child), 2);  // a descendant's counters stay
}

TEST_F(TimeSources, DestroyingATreeRemovesEveryIdBelowAndKeepsARoot) {
    const int32_t a = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES);
    const int32_t b = Make(a, 1, TIME_SOURCE_FRAMES);
    const int32_t c = Make(b, 1, TIME_SOURCE_FRAMES);
    const int32_t other = Make(TIME_SOURCE_REAL, 1, TIME_SOURCE_SECONDS);
    TimeSource_DestroyTree(b);
    EXPECT_TRUE(TimeSource_Exists(a));
    EXPECT_FALSE(TimeSource_Exists(b));
    EXPECT_FALSE(TimeSource_Exists(c));
    EXPECT_TRUE(TimeSource_GetChildren(a)->empty());
    TimeSource_DestroyTree(TIME_SOURCE_GAME);
    EXPECT_FALSE(TimeSource_Exists(a));
    EXPECT_TRUE(TimeSource_Exists(TIME_SOURCE_GAME));
    EXPECT_TRUE(TimeSource_GetChildren(TIME_SOURCE_GAME)->empty());
    EXPECT_TRUE(TimeSource_Exists(other));
    EXPECT_EQ(TimeSource_Count(), 1);
}

// The callback's arguments are the source's own copy: the script's array may
// go; a refused reconfiguration keeps them, an accepted one without
// arguments drops them.
TEST_F(TimeSources, ACallbackGetsItsOwnCopyOfTheArguments) {
    RValue args = Numbers({7, 8});
    const int32_t s = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES, -1, &args);
    RValue_Release(&args);
    GC_Collect(4);
    TimeSource_Start(s);
    Frame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<double>{7, 8}));

    const RValue cb = Recorder();
    const RValue notArray = Real(3), notCallable = Real(-5);
    struct Case {
        const RValue* callback;
        const RValue* arguments;
        int64_t reps;
        const char* error;
    } refused[] = {
        {&notCallable, nullptr, 1, "Time source callback must be a method or function"},
        {&cb, &notArray, 1, "Time source callback arguments must be an array"},
        {&cb, nullptr, 0, "Illegal time source repetition value: 0"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.error);
        Error_ClearPending();
        TimeSource_Reconfigure(s, 5, TIME_SOURCE_FRAMES, c.callback, c.arguments, c.reps, 1);
        EXPECT_STREQ(Error_LastText(), c.error);
        EXPECT_EQ(TimeSource_GetPeriod(s), 1);
        EXPECT_EQ(TimeSource_GetState(s), TIME_SOURCE_ACTIVE);
    }
    Error_ClearPending();
    Frame();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args, (std::vector<double>{7, 8}));

    TimeSource_Reconfigure(s, 1, TIME_SOURCE_FRAMES, &cb, nullptr, -1, 1);
    TimeSource_Start(s);
    Frame();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[2].args.empty());
}

// What the method callback of the next test does when it runs: once, the
// action on the target id.
struct Act {
    enum Kind { Destroy, DestroyTree, Reconfigure, Cancel } kind;
    int32_t target;
    int calls;
};
Act g_act;

RValue* Acting(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (g_act.calls++ > 0) return result;
    switch (g_act.kind) {
        case Act::Destroy: TimeSource_Destroy(g_act.target); break;
        case Act::DestroyTree: TimeSource_DestroyTree(g_act.target); break;
        case Act::Reconfigure: {
            const RValue cb = Real(TimeSourceTest::recordId);
            TimeSource_Reconfigure(g_act.target, 4, TIME_SOURCE_FRAMES, &cb, nullptr, 1, 1);
            break;
        }
        case Act::Cancel: TimeSource_CallCancel(g_act.target); break;
    }
    return result;
}

// A method callback (kept only by its source) that destroys, cancels or
// reconfigures its own source, an ancestor or a sibling: nothing is deleted
// while the callback runs, and a removed source never fires again.
TEST_F(TimeSources, CallbacksMayDestroyOrReconfigureWhatIsRunning) {
    enum Target { Itself, Parent, GameRoot, Sibling };
    struct Case {
        const char* what;
        Act::Kind kind;
        Target target;
        bool timer;  // the firing source is a repeating call_later timer
        int32_t countAfter;
        int fires;
    } cases[] = {
        {"destroy itself", Act::Destroy, Itself, false, 2, 1},
        {"destroy its parent's tree", Act::DestroyTree, Parent, false, 0, 1},
        {"destroy the game root's tree", Act::DestroyTree, GameRoot, false, 0, 1},
        {"destroy its sibling", Act::Destroy, Sibling, false, 2, 3},
        {"reconfigure itself", Act::Reconfigure, Itself, false, 3, 1},
        {"cancel itself", Act::Cancel, Itself, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeSource_Shutdown();
        TimeSource_Init();
        RValue method;
        Method_Create(&method, Acting, nullptr);
        const int32_t parent = Make(TIME_SOURCE_GAME, 1000, TIME_SOURCE_FRAMES);
        const int32_t firing = c.timer ? TimeSource_CallLater(1, TIME_SOURCE_FRAMES, &method, true)
                                       : TimeSource_Create(parent, 1, TIME_SOURCE_FRAMES, &method, nullptr, -1, 1);
        const int32_t sibling = Make(parent, 1000, TIME_SOURCE_FRAMES);
        ASSERT_GT(firing, 0);
        TimeSource_Start(parent);
        const int32_t targets[] = {firing, parent, TIME_SOURCE_GAME, sibling};
        g_act = {c.kind, targets[c.target], 0};
        // Only the source keeps the method alive.
        GC_Collect(4);
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(g_act.calls, c.fires);
        EXPECT_EQ(TimeSource_Count(), c.countAfter);
    }
}

// A chain of sources, each under the one before, as deep as a script may
// build one: every walk over it (the frame's pass, the state changes of a
// subtree, destroying it, also from the deepest callback, and shutdown)
// reaches the bottom and returns.
TEST_F(TimeSources, EveryWalkReachesTheBottomOfAChainAsDeepAsAScriptBuilds) {
    constexpr int32_t kDepth = 200000;
    constexpr int32_t kGone = -2;
    struct Case {
        const char* what;
        std::function<void(int32_t top)> act;
        int32_t bottomState;  // kGone: the bottom's id has left the table
        size_t fired;
        int32_t countAfter;
        bool destroyFromBottom = false;  // the bottom's callback destroys the chain
    } cases[] = {
        {"a frame fires every source", [&](int32_t top) { TimeSource_Start(top); Frame(); }, TIME_SOURCE_ACTIVE,
         kDepth, kDepth},
        {"pause", [](int32_t top) { TimeSource_Start(top), TimeSource_Pause(top); }, TIME_SOURCE_PAUSED, 0, kDepth},
        {"pause the game root, then resume it",
         [&](int32_t top) {
             TimeSource_Start(top);
             TimeSource_Pause(TIME_SOURCE_GAME);
             Frame();
             TimeSource_Resume(TIME_SOURCE_GAME);
         },
         TIME_SOURCE_ACTIVE, 0, kDepth},
        {"stop after a frame", [&](int32_t top) { TimeSource_Start(top), Frame(), TimeSource_Stop(top); },
         TIME_SOURCE_STOPPED, kDepth, kDepth},
        {"reset", [](int32_t top) { TimeSource_Start(top), TimeSource_Reset(top); }, TIME_SOURCE_INITIAL, 0, kDepth},
        {"reconfigure",
         [](int32_t top) {
             TimeSource_Start(top);
             const RValue cb = Real(recordId);
             TimeSource_Reconfigure(top, 2, TIME_SOURCE_FRAMES, &cb, nullptr, 1, 1);
         },
         TIME_SOURCE_INITIAL, 0, kDepth},
        {"destroy the tree", [](int32_t top) { TimeSource_DestroyTree(top); }, kGone, 0, 0},
        {"destroy the game root's tree", [](int32_t) { TimeSource_DestroyTree(TIME_SOURCE_GAME); }, kGone, 0, 0},
        {"destroy the tree from the deepest callback", [&](int32_t top) { TimeSource_Start(top), Frame(); }, kGone,
         kDepth, 0, true},
        {"left for shutdown", [](int32_t) {}, TIME_SOURCE_INITIAL, 0, kDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeSource_Shutdown();
        TimeSource_Init();
        calls.clear();
        const int32_t top = Make(TIME_SOURCE_GAME, 1, TIME_SOURCE_FRAMES, -1);
        int32_t bottom = top;
        for (int32_t i = 2; i < kDepth; ++i) bottom = Make(bottom, 1, TIME_SOURCE_FRAMES, -1);
        RValue args = Numbers({2, static_cast<double>(top)});
        bottom = Make(bottom, 1, TIME_SOURCE_FRAMES, -1, c.destroyFromBottom ? &args : nullptr);
        RValue_Release(&args);
        ASSERT_EQ(TimeSource_Count(), kDepth);

        c.act(top);
        EXPECT_EQ(calls.size(), c.fired);
        if (c.destroyFromBottom && !calls.empty()) EXPECT_EQ(calls.back().args.size(), 2u);
        EXPECT_EQ(TimeSource_Exists(bottom) ? TimeSource_GetState(bottom) : kGone, c.bottomState);
        EXPECT_EQ(TimeSource_Count(), c.countAfter);
        // The chain is gone from the game root's children when it was destroyed.
        EXPECT_EQ(TimeSource_GetChildren(TIME_SOURCE_GAME)->size(), c.countAfter ? 1u : 0u);
    }
}

}  // namespace
