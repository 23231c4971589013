// The game's clock: the fixed clock counts only the frames it is given, and
// a fixed local start is taken only as a real date and time, whose local
// fields then read back as given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runner/base/game_clock.h"

namespace {

class GameClock : public ::testing::Test {
protected:
    void TearDown() override {
        GameClock_SetFixed(false);
        GameClock_SetLocalStart(nullptr);
    }
};

TEST_F(GameClock, FixedClockCountsFramesAndTheStartMovesWithIt) {
    GameClock_SetFixed(true);
    EXPECT_EQ(GameClock_Micros(), 0);
    GameClock_AdvanceFrame(16667);
    GameClock_AdvanceFrame(16667);
    EXPECT_EQ(GameClock_Micros(), 33334);

    ASSERT_TRUE(GameClock_SetLocalStart("2026-03-14 23:59:59"));
    std::tm fields{};
    std::time_t now = std::time_t(GameClock_NowSeconds());
    localtime_r(&now, &fields);
    EXPECT_EQ(fields.tm_year + 1900, 2026);
    EXPECT_EQ(fields.tm_mon + 1, 3);
    EXPECT_EQ(fields.tm_mday, 14);
    EXPECT_EQ(fields.tm_hour, 23);
    EXPECT_EQ(fields.tm_min, 59);
    EXPECT_EQ(fields.tm_sec, 59);
    EXPECT_EQ(GameClock_StartStamp(), int64_t(now) * 1000000);
    // Sixty frames later it is the next day.
    for (int i = 0; i < 58; ++i) GameClock_AdvanceFrame(16667);
    now = std::time_t(GameClock_NowSeconds());
    localtime_r(&now, &fields);
    EXPECT_EQ(fields.tm_mday, 15);
    EXPECT_EQ(fields.tm_hour, 0);
}

TEST_F(GameClock, OnlyARealDateAndTimeFixesTheStart) {
    struct Case {
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {"2026-03-14 21:30:00", true}, {"2026-03-14T21:30:00", true}, {"2024-02-29 00:00:00", true},
        {"2026-02-29 12:00:00", false}, {"2026-13-01 12:00:00", false}, {"2026-03-14 24:00:00", false},
        {"2026-03-14 21:30", false},    {"2026-03-14 21:30:00Z", false}, {"2026-03-14_21:30:00", false},
        {"yesterday", false},           {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GameClock_SetLocalStart(nullptr);
        EXPECT_EQ(GameClock_SetLocalStart(c.text), c.taken);
        EXPECT_EQ(GameClock_HasLocalStart(), c.taken);
    }
}

}  // namespace
