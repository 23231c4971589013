// Time sources: when they fire, what they keep of the time, and removal while
// a callback runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "runner/world/time_source.h"

namespace {

struct Log {
    std::vector<int> passes;
    int pass = 0;
};

void Record(CConfigurableTimeSource*, void* user) {
    auto* log = static_cast<Log*>(user);
    log->passes.push_back(log->pass);
}

// One frame's time-source pass on a game-time root.
void Pass(CStatefulTimeSource& root, int64_t micros) {
    root.AddTime(micros);
    root.Propagate();
    root.Update();
}

TEST(TimeSource, AFrameSourceFiresEachPeriodThenRestsStopped) {
    CStatefulTimeSource root(TIME_SOURCE_STATEFUL_ROOT, 1);
    Log log;
    CConfigurableTimeSource* s = root.AddConfigurableChild(10, 3, TIME_SOURCE_FRAMES, Record, &log, 2, 1);
    ASSERT_NE(s, nullptr);
    Pass(root, 16667);  // not started yet: counts nothing
    s->Start();
    for (log.pass = 1; log.pass <= 9; ++log.pass) Pass(root, 16667);
    EXPECT_EQ(log.passes, (std::vector<int>{3, 6}));
    EXPECT_EQ(s->state, TIME_SOURCE_STOPPED);
    EXPECT_EQ(s->timesFired, 2);
    EXPECT_EQ(s->remaining, 0);
    EXPECT_EQ(std::max<int64_t>(s->period - s->elapsed, 0), 0);

    // Started again it gets its repetitions back.
    s->Start();
    for (log.pass = 1; log.pass <= 3; ++log.pass) Pass(root, 16667);
    EXPECT_EQ(log.passes, (std::vector<int>{3, 6, 3}));
    EXPECT_EQ(s->remaining, 1);
}

TEST(TimeSource, ASecondSourceKeepsTheOvershoot) {
    CStatefulTimeSource root(TIME_SOURCE_STATEFUL_ROOT, 1);
    Log log;
    CConfigurableTimeSource* s = root.AddConfigurableChild(10, 0.5, TIME_SOURCE_SECONDS, Record, &log, -1, 1);
    ASSERT_NE(s, nullptr);
    s->Start();
    log.pass = 1;
    Pass(root, 700000);
    EXPECT_EQ(log.passes, (std::vector<int>{1}));
    EXPECT_EQ(s->elapsed, 200000);
    EXPECT_EQ(s->remaining, -1);
    EXPECT_EQ(s->state, TIME_SOURCE_ACTIVE);
    // Two whole periods in one frame still fire once.
    log.pass = 2;
    Pass(root, 1000000);
    EXPECT_EQ(log.passes, (std::vector<int>{1, 2}));
    EXPECT_EQ(s->elapsed, 200000);
}

TEST(TimeSource, PeriodsAreClippedAndTruncated) {
    struct Case {
        double period;
        uint32_t units;
        int64_t stored;
    } cases[] = {
        {2.7, TIME_SOURCE_FRAMES, 2},
        {0, TIME_SOURCE_FRAMES, 1},
        {-5, TIME_SOURCE_FRAMES, 1},
        {0, TIME_SOURCE_SECONDS, 1},
        {0.25, TIME_SOURCE_SECONDS, 250000},
        {NAN, TIME_SOURCE_SECONDS, 1},
        {NAN, TIME_SOURCE_FRAMES, 1},
        {1e300, TIME_SOURCE_SECONDS, INT64_C(9223372036854774784)},
        {1e300, TIME_SOURCE_FRAMES, INT64_C(9223372036854774784)},
    };
    CTimeSource root;
    Log log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        CConfigurableTimeSource* s = root.AddConfigurableChild(10, c.period, c.units, Record, &log, 1, 1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->period, c.stored);
    }
}

TEST(TimeSource, RefusedValuesLeaveTheSourceAsItWas) {
    struct Case {
        uint32_t units;
        TimeSourceCallback callback;
        int64_t repetitions;
        uint32_t expiry;
    } cases[] = {
        {2, Record, 1, 1}, {TIME_SOURCE_FRAMES, nullptr, 1, 1}, {TIME_SOURCE_FRAMES, Record, 0, 1},
        {TIME_SOURCE_FRAMES, Record, -2, 1}, {TIME_SOURCE_FRAMES, Record, 1, 2},
    };
    CStatefulTimeSource root(TIME_SOURCE_STATEFUL_ROOT, 1);
    Log log;
    CConfigurableTimeSource* s = root.AddConfigurableChild(10, 4, TIME_SOURCE_FRAMES, Record, &log, 3, 1);
    ASSERT_NE(s, nullptr);
    s->Start();
    Pass(root, 1);
    for (const Case& c : cases) {
        EXPECT_FALSE(s->Configure(9, c.units, c.callback, &log, c.repetitions, c.expiry));
        EXPECT_EQ(root.AddConfigurableChild(11, 9, c.units, c.callback, &log, c.repetitions, c.expiry), nullptr);
        EXPECT_EQ(s->period, 4);
        EXPECT_EQ(s->state, TIME_SOURCE_ACTIVE);
        EXPECT_EQ(s->elapsed, 1);
        EXPECT_EQ(root.children.size(), 1u);
    }
}

// A callback that destroys sources the way the builtins do: a source inside
// its callback is only marked, any other leaves its parent at once.
struct Destroyer {
    CTimeSource* target = nullptr;
    int calls = 0;
};
void Destroy(CConfigurableTimeSource*, void* user) {
    auto* d = static_cast<Destroyer*>(user);
    ++d->calls;
    if (!d->target) return;
    if (d->target->FindInCallback()) d->target->MarkForDestruction(false);
    else d->target->GetParent()->RemoveChild(d->target);
    d->target = nullptr;
}

TEST(TimeSource, SourcesDestroyedByACallbackNeverFireAgain) {
    struct Case {
        const char* what;
        int victim;  // 0: the firing source itself, 1: a later sibling, -1: an earlier sibling
    } cases[] = {{"itself", 0}, {"a later sibling", 1}, {"an earlier sibling", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStatefulTimeSource root(TIME_SOURCE_STATEFUL_ROOT, 1);
        Destroyer d[3];
        CConfigurableTimeSource* s[3];
        for (int i = 0; i < 3; ++i) s[i] = root.AddConfigurableChild(10 + i, 1, TIME_SOURCE_FRAMES, Destroy, &d[i], -1, 1);
        d[1].target = s[1 + c.victim];
        CTimeSource* victim = s[1 + c.victim];
        root.Start();
        Pass(root, 1);
        // Every source that was live when the pass began and is still live fired once.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i].calls, i == 1 + c.victim && c.victim > 0 ? 0 : 1) << i;
        EXPECT_EQ(root.children.size(), 2u);
        EXPECT_EQ(std::count(root.children.begin(), root.children.end(), victim), 0);
        Pass(root, 1);
        int total = 0;
        for (const Destroyer& x : d) total += x.calls;
        EXPECT_EQ(total, 3 - (c.victim > 0 ? 1 : 0) + 2);
    }
}

TEST(TimeSource, ASourceMarkedInsideItsCallbackGoesWithItsChildrenAfterTheirPass) {
    CStatefulTimeSource root(TIME_SOURCE_STATEFUL_ROOT, 1);
    Destroyer parentDestroyer, childLog;
    CConfigurableTimeSource* parent = root.AddConfigurableChild(10, 1, TIME_SOURCE_FRAMES, Destroy, &parentDestroyer, -1, 1);
    CConfigurableTimeSource* child = parent->AddConfigurableChild(11, 1, TIME_SOURCE_FRAMES, Destroy, &childLog, -1, 1);
    ASSERT_NE(child, nullptr);
    parentDestroyer.target = parent;
    root.Start();
    Pass(root, 1);
    EXPECT_EQ(parentDestroyer.calls, 1);
    EXPECT_EQ(childLog.calls, 1);  // the child pass ran before the removal
    EXPECT_TRUE(root.children.empty());
}

// The search call_cancel makes and the deletion of a root reach the bottom
// of a chain as deep as a script may build one.
TEST(TimeSource, SearchAndDeletionReachTheBottomOfADeepChain) {
    constexpr int32_t kDepth = 200000;
    Log log;
    auto root = std::make_unique<CStatefulTimeSource>(TIME_SOURCE_STATEFUL_ROOT, 1);
    CTimeSource* bottom = root.get();
    for (int32_t id = 10; id < 10 + kDepth; ++id)
        bottom = bottom->AddConfigurableChild(id, 1, TIME_SOURCE_FRAMES, Record, &log, -1, 1);
    EXPECT_EQ(root->FindById(10 + kDepth - 1), bottom);
    EXPECT_EQ(root->FindById(5), nullptr);
    root.reset();
}

}  // namespace
