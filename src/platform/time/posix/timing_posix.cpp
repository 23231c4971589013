// POSIX clock and sleep: CLOCK_MONOTONIC, clock_nanosleep for the coarse part.
#include "platform/time/timing.h"

#include <atomic>
#include <ctime>

namespace {

int64_t SystemNow(void*) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemWait(void*, int64_t micros) {
    if (micros <= 0) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += micros / 1000000;
    ts.tv_nsec += (micros % 1000000) * 1000;
    if (ts.tv_nsec >= 1000000000) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        // interrupted by a signal: sleep on to the same deadline
    }
}

TimingSource g_source{SystemNow, SystemWait, nullptr};
int64_t g_start = 0;
std::atomic<int32_t> g_sleepMargin{10};

constexpr int64_t kMaxSleep = 3000000;

}  // namespace

void Timing_Init() { g_start = g_source.now(g_source.user); }

int64_t Timing_GetMicros() { return g_source.now(g_source.user) - g_start; }

int64_t Timing_GetStartStamp() { return g_start; }

void Timing_SetSleepMargin(int32_t ms) { g_sleepMargin = ms < 0 ? 0 : ms; }
int32_t Timing_GetSleepMargin() { return g_sleepMargin; }

void Timing_SetSource(const TimingSource* source) {
    g_source.now = source && source->now ? source->now : SystemNow;
    g_source.wait = source && source->wait ? source->wait : SystemWait;
    g_source.user = source ? source->user : nullptr;
    Timing_Init();
}

void Timing_Sleep(int64_t micros, bool precise) {
    if (micros <= 0) return;
    if (micros > kMaxSleep) micros = kMaxSleep;
    if (!precise) {
        g_source.wait(g_source.user, micros);
        return;
    }
    const int64_t start = Timing_GetMicros();
    const int64_t end = start + micros;
    int64_t coarseMs = (micros - int64_t(g_sleepMargin) * 1000) / 1000;
    if (coarseMs > 0) g_source.wait(g_source.user, coarseMs * 1000);
    for (;;) {
        const int64_t now = Timing_GetMicros();
        if (now >= end || now < start) break;  // a clock that went backwards ends the spin
    }
}
