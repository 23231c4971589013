// POSIX clock and sleep: CLOCK_MONOTONIC, clock_nanosleep to an absolute
// deadline for the coarse part (no per-thread timer object is needed).
#include "platform/time/timing.h"

#include <atomic>
#include <cerrno>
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
    // A signal interrupts the wait: sleep on to the same deadline. Any other
    // error cannot get better by retrying.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

const TimingSource kSystemSource{SystemNow, SystemWait, nullptr};

// Readers on other threads (job workers, the collector) see a source switch
// as one pointer change.
std::atomic<const TimingSource*> g_source{&kSystemSource};
std::atomic<int64_t> g_start{0};
std::atomic<int32_t> g_sleepMargin{10};

constexpr int64_t kMaxSleep = 3000000;

inline int64_t RawNow() {
    const TimingSource* s = g_source.load(std::memory_order_acquire);
    return s->now ? s->now(s->user) : SystemNow(nullptr);
}

inline void RawWait(int64_t micros) {
    const TimingSource* s = g_source.load(std::memory_order_acquire);
    if (s->wait)
        s->wait(s->user, micros);
    else
        SystemWait(nullptr, micros);
}

}  // namespace

void Timing_Init() { g_start.store(RawNow(), std::memory_order_relaxed); }

int64_t Timing_GetMicros() { return RawNow() - g_start.load(std::memory_order_relaxed); }

int64_t Timing_GetStartStamp() { return g_start.load(std::memory_order_relaxed); }

void Timing_SetSleepMargin(int32_t ms) { g_sleepMargin = ms < 0 ? 0 : ms; }
int32_t Timing_GetSleepMargin() { return g_sleepMargin; }

void Timing_SetSource(const TimingSource* source) {
    g_source.store(source ? source : &kSystemSource, std::memory_order_release);
    Timing_Init();
}

void Timing_Sleep(int64_t micros, bool precise) {
    if (micros <= 0) return;
    if (micros > kMaxSleep) micros = kMaxSleep;
    if (!precise) {
        RawWait(micros);
        return;
    }
    const int64_t start = Timing_GetMicros();
    const int64_t end = start + micros;
    const int64_t coarseMs = (micros - int64_t(g_sleepMargin.load()) * 1000) / 1000;
    if (coarseMs > 0) RawWait(coarseMs * 1000);
    for (;;) {
        const int64_t now = Timing_GetMicros();
        if (now >= end || now < start) break;  // a clock that went backwards ends the spin
    }
}
