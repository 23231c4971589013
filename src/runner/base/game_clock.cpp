#include "runner/base/game_clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "platform/time/timing.h"

namespace {

std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixedMicros{0};
std::atomic<bool> g_hasStart{false};
std::atomic<int64_t> g_startSeconds{0};

}  // namespace

void GameClock_SetFixed(bool on) {
    g_fixed.store(on);
    g_fixedMicros.store(0);
}

bool GameClock_IsFixed() { return g_fixed.load(); }

void GameClock_AdvanceFrame(int64_t micros) { g_fixedMicros.fetch_add(micros); }

int64_t GameClock_Micros() { return g_fixed.load() ? g_fixedMicros.load() : Timing_GetMicros(); }

int64_t GameClock_StartStamp() {
    return g_hasStart.load() ? g_startSeconds.load() * 1000000 : Timing_GetStartStamp();
}

bool GameClock_SetLocalStart(const char* text) {
    if (!text) {
        g_hasStart.store(false);
        return true;
    }
    int year, month, day, hour, minute, second, used = 0;
    char separator = 0;
    if (std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute, &second, &used) !=
            7 ||
        text[used] != '\0' || (separator != ' ' && separator != 'T'))
        return false;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::tm asked = t;
    const std::time_t at = std::mktime(&t);
    // A field out of its range (30 February, 25 o'clock) comes back moved.
    if (at == std::time_t(-1) || t.tm_year != asked.tm_year || t.tm_mon != asked.tm_mon || t.tm_mday != asked.tm_mday ||
        t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min || t.tm_sec != asked.tm_sec)
        return false;
    g_startSeconds.store(int64_t(at));
    g_hasStart.store(true);
    return true;
}

bool GameClock_HasLocalStart() { return g_hasStart.load(); }

int64_t GameClock_NowSeconds() {
    if (!g_hasStart.load()) return int64_t(std::time(nullptr));
    return g_startSeconds.load() + GameClock_Micros() / 1000000;
}
