#include <gtest/gtest.h>

#include <vector>

#include "platform/time/timing.h"
#include "support/fake_clock.h"

namespace {

class TimingSleep : public ::testing::Test {
protected:
    void SetUp() override { Timing_SetSleepMargin(10); }
    void TearDown() override { Timing_SetSleepMargin(10); }
};

struct SleepCase {
    const char* what;
    int64_t micros;
    bool precise;
    int32_t marginMs;
    std::vector<int64_t> waits;  // the coarse waits expected
    int64_t elapsed;             // simulated time the sleep must take at least
    bool spins;                  // whether it reads the clock after the wait
};

TEST_F(TimingSleep, WaitsThenSpinsAsTheTableSays) {
    const SleepCase cases[] = {
        {"long sleep is cut to 3 s", 5000000, false, 10, {3000000}, 3000000, false},
        {"long precise sleep is cut to 3 s", 5000000, true, 10, {2990000}, 3000000, true},
        {"zero returns at once", 0, false, 10, {}, 0, false},
        {"zero precise returns at once", 0, true, 10, {}, 0, false},
        {"negative returns at once", -20000, false, 10, {}, 0, false},
        {"negative precise returns at once", -20000, true, 10, {}, 0, false},
        {"12 ms precise: 2 ms wait, then spin", 12000, true, 10, {2000}, 12000, true},
        {"8 ms precise: spin only", 8000, true, 10, {}, 8000, true},
        {"coarse part is whole milliseconds", 11999, true, 10, {1000}, 11999, true},
        {"no margin: all coarse", 12000, true, 0, {12000}, 12000, true},
        {"margin above the sleep: spin only", 12000, true, 20, {}, 12000, true},
        {"not precise: one wait of the whole time", 12000, false, 10, {12000}, 12000, false},
    };
    for (const SleepCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeClock clock(1);
        Timing_SetSleepMargin(c.marginMs);
        const int64_t before = clock.Now();
        Timing_Sleep(c.micros, c.precise);
        EXPECT_EQ(clock.Waits(), c.waits);
        const int64_t elapsed = clock.Now() - before;
        EXPECT_GE(elapsed, c.elapsed);
        if (c.spins) {
            // The spin stops at the first read at or past the end.
            EXPECT_LE(elapsed, c.elapsed + 2);
        } else {
            EXPECT_EQ(elapsed, c.elapsed);
            EXPECT_EQ(clock.Reads(), 0);
        }
    }
}

TEST_F(TimingSleep, SleepUntilWaitsToJustShortOfTheDeadlineThenSpins) {
    const struct {
        const char* what;
        int64_t ahead;     // the deadline from now
        int32_t marginMs;
        int64_t minWait, maxWait;  // the one coarse wait; none when both are 0
        int64_t elapsed;
    } cases[] = {
        {"12 ms: a wait to at most 0.3 ms short, then spin", 12000, 10, 11690, 11900, 12000},
        {"a margin below the spin bounds it", 12000, 0, 11990, 12000, 12000},
        {"200 µs with no margin: one wait", 200, 0, 190, 200, 200},
        {"a deadline past 3 s is cut to 3 s", 5000000, 10, 2999690, 2999900, 3000000},
        {"a deadline passed returns at once", -5, 10, 0, 0, 0},
        {"now returns at once", 0, 10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeClock clock(1);
        Timing_SetSleepMargin(c.marginMs);
        const int64_t before = clock.Now();
        Timing_SleepUntil(before + c.ahead);
        const std::vector<int64_t> waits = clock.Waits();
        if (c.maxWait == 0) {
            EXPECT_TRUE(waits.empty());
            EXPECT_LE(clock.Now() - before, 2);
            continue;
        }
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits[0], c.minWait);
        EXPECT_LE(waits[0], c.maxWait);
        EXPECT_GE(clock.Now() - before, c.elapsed);
        EXPECT_LE(clock.Now() - before, c.elapsed + 3);
    }
}

TEST_F(TimingSleep, ClockGoingBackwardsEndsTheSpin) {
    CFakeClock clock(1);
    clock.SetStep(-1);
    Timing_Sleep(8000, true);  // would spin for ever if the backwards read were ignored
    EXPECT_EQ(clock.Reads(), 2);
    EXPECT_TRUE(clock.Waits().empty());
    Timing_SetSleepMargin(0);
    Timing_SleepUntil(clock.Now() + 500);  // a wait ahead of a clock that then runs backwards
    EXPECT_EQ(clock.Waits().size(), 1u);
}

TEST(Timing, FakeClockRestartsTheClockAtZero) {
    CFakeClock clock(5);
    EXPECT_EQ(Timing_GetMicros(), 5);
    clock.Advance(1000);
    EXPECT_EQ(Timing_GetMicros(), 1010);
}

TEST(Timing, SystemClockIsBackAfterAFakeOneAndSleepsLastTheirTime) {
    { CFakeClock clock(1); }
    for (bool precise : {false, true}) {
        SCOPED_TRACE(precise);
        const int64_t before = Timing_GetMicros();
        Timing_Sleep(2000, precise);
        EXPECT_GE(Timing_GetMicros() - before, 2000);
    }
    const int64_t before = Timing_GetMicros();
    Timing_SleepUntil(before + 2000);
    EXPECT_GE(Timing_GetMicros() - before, 2000);
}

// The counter clock reads what the system clock reads, between the readings
// taken before and after it, and never goes backwards; with another source
// installed it is that source, also right after the switch.
TEST(TimingCounterClock, ReadsTheRunnersClock) {
    TimingCounterClock counter;
    {
        CFakeClock clock(0);
        clock.Advance(40);
        EXPECT_EQ(counter.Sync(), 40);
        clock.Advance(25);
        EXPECT_FALSE(counter.Counting());
        EXPECT_EQ(counter.Now(), 65);
    }
    counter.Sync();
    Timing_Sleep(20000, false);
    // The rate is measured from here on, where the counter is the kernel's
    // clock. Its error grows with the time since, not with the readings: the
    // readings stop 5 ms after it (past the first), however few a busy machine
    // lets through; a reading taken over a preemption still lies between its
    // neighbours.
    const int64_t synced = counter.Sync();
    int64_t previous = counter.Now();
    for (int i = 0; i < 200000; ++i) {
        const int64_t before = Timing_GetMicros();
        if (i > 0 && before - synced > 5000) break;
        const int64_t now = counter.Now();
        const int64_t after = Timing_GetMicros();
        ASSERT_GE(now, previous);
        // Whole microseconds on both sides, and the rate measured over 20 ms.
        ASSERT_GE(now, before - 3) << i;
        ASSERT_LE(now, after + 3) << i;
        previous = now;
    }
    CFakeClock clock(0);
    clock.Advance(7);
    counter.Sync();
    EXPECT_FALSE(counter.Counting());
    EXPECT_EQ(counter.Now(), 7);
}

}  // namespace
