// POSIX clock and sleep: CLOCK_MONOTONIC, clock_nanosleep to an absolute
// deadline for the coarse part (no per-thread timer object is needed).
#include "platform/time/timing.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

int64_t SystemNow(void*) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Sleeps until the monotonic clock reads `raw` microseconds.
void SystemWaitUntil(int64_t raw) {
    timespec ts;
    ts.tv_sec = raw / 1000000;
    ts.tv_nsec = (raw % 1000000) * 1000;
    // A signal interrupts the wait: sleep on to the same deadline. Any other
    // error cannot get better by retrying.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void SystemWait(void*, int64_t micros) {
    if (micros <= 0) return;
    SystemWaitUntil(SystemNow(nullptr) + micros);
}

const TimingSource kSystemSource{SystemNow, SystemWait, nullptr};

// Readers on other threads (job workers, the collector) see a source switch
// as one pointer change.
std::atomic<const TimingSource*> g_source{&kSystemSource};
std::atomic<int64_t> g_start{0};
std::atomic<int32_t> g_sleepMargin{10};

constexpr int64_t kMaxSleep = 3000000;

// The spin after an absolute wait: twice the recent wake-up delay and a
// little, within these bounds. A quiet machine wakes a sleeper 50-80 µs late,
// well inside the bound; a loaded one wakes it milliseconds late now and
// then, which no affordable spin covers: past the bound a spin costs a frame
// a millisecond of a core (6 % at 60 fps) and catches only the few wake-ups
// between the bound and a millisecond.
constexpr int64_t kMinSpin = 100;
constexpr int64_t kMaxSpin = 300;
// How late the coarse waits of this thread woke recently (µs): the largest
// delay seen, decaying by a sixteenth per wait.
thread_local int64_t t_wakeDelay = kMinSpin;

// A sleeping thread's timer fires up to its timer slack late (50 µs by
// default on Linux, so that wake-ups can be batched). The precise waits below
// spin through twice the lateness seen: a thread that waits precisely asks
// for the smallest slack once, which shortens both its lateness and its spin.
thread_local bool t_preciseWakeups = false;
inline void WantPreciseWakeups() {
    if (t_preciseWakeups) return;
    t_preciseWakeups = true;
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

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

// Waits until the runner's clock reads `at`: to the absolute time on the
// system's clock, else for the time left on the replacement's.
void RawWaitUntil(int64_t at) {
    const TimingSource* s = g_source.load(std::memory_order_acquire);
    const bool systemClock = !s->now || s->now == SystemNow;
    const bool systemWait = !s->wait || s->wait == SystemWait;
    if (systemClock && systemWait) {
        SystemWaitUntil(g_start.load(std::memory_order_relaxed) + at);
        return;
    }
    const int64_t left = at - (RawNow() - g_start.load(std::memory_order_relaxed));
    if (left > 0) RawWait(left);
}

// A reading whose two counter reads are further apart than this (about 1 µs
// at 2.5 GHz) was interrupted.
constexpr uint64_t kSyncTicks = 2500;

// Whether the kernel's monotonic clock counts the time-stamp counter, read
// once: only then is the counter the same clock, synchronised across cores.
bool KernelClocksOnCounter() {
    static const bool onCounter = [] {
        std::FILE* f = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");
        if (!f) return false;
        char name[32] = {};
        const bool read = std::fgets(name, sizeof name, f) != nullptr;
        std::fclose(f);
        return read && std::strcmp(name, "tsc\n") == 0;
    }();
    return onCounter;
}

}  // namespace

int64_t TimingCounterClock::Sync() {
    const TimingSource* s = g_source.load(std::memory_order_acquire);
    const bool system = s == &kSystemSource;
    // A restarted clock (Timing_Init) measures from a new start: the rate and
    // the readings taken before are of the old one.
    const int64_t start = g_start.load(std::memory_order_relaxed);
    if (start != start_) {
        start_ = start;
        rate_ = 0;
        haveFirst_ = false;
        last_ = INT64_MIN;
    }
#if defined(__x86_64__)
    if (system && KernelClocksOnCounter()) {
        // The counter on both sides of the reading, in nanoseconds for the
        // rate; retried when something came in between, as the middle is then
        // not where the reading was. Left as it was when every try was.
        for (int tries = 0; tries < 8; ++tries) {
            timespec ts;
            const uint64_t before = __rdtsc();
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const uint64_t after = __rdtsc();
            // As Timing_GetMicros reads it.
            int64_t micros = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 - start;
            if (after - before >= kSyncTicks) {
                if (micros < last_) micros = last_;
                if (tries == 7) return last_ = micros;
                continue;
            }
            const uint64_t ticks = before + (after - before) / 2;
            const int64_t nanos = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            if (!haveFirst_) {
                haveFirst_ = true;
                firstTicks_ = ticks;
                firstNanos_ = nanos;
            } else if (nanos - firstNanos_ >= 1000000 && ticks > firstTicks_) {
                rate_ = uint64_t(((unsigned __int128)uint64_t(nanos - firstNanos_) << kRateShift) /
                                 ((unsigned __int128)(ticks - firstTicks_) * 1000));
            }
            anchorTicks_ = ticks;
            anchorMicros_ = micros;
            if (micros < last_) micros = last_;
            last_ = micros;
            return micros;
        }
    }
#endif
    (void)system;
    rate_ = 0;
    haveFirst_ = false;
    const int64_t micros = Timing_GetMicros();
    last_ = micros;
    return micros;
}

void Timing_Init() { g_start.store(RawNow(), std::memory_order_relaxed); }

int64_t Timing_GetMicros() { return RawNow() - g_start.load(std::memory_order_relaxed); }

int64_t Timing_GetThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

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
    WantPreciseWakeups();
    if (coarseMs > 0) RawWait(coarseMs * 1000);
    for (;;) {
        const int64_t now = Timing_GetMicros();
        if (now >= end || now < start) break;  // a clock that went backwards ends the spin
    }
}

void Timing_SleepUntil(int64_t deadline) {
    const int64_t start = Timing_GetMicros();
    if (deadline <= start) return;
    if (deadline - start > kMaxSleep) deadline = start + kMaxSleep;
    int64_t spin = 2 * t_wakeDelay + 50;
    spin = spin < kMinSpin ? kMinSpin : spin > kMaxSpin ? kMaxSpin : spin;
    const int64_t margin = int64_t(g_sleepMargin.load()) * 1000;
    if (spin > margin) spin = margin;
    const int64_t coarse = deadline - spin;
    if (coarse > start) {
        WantPreciseWakeups();
        RawWaitUntil(coarse);
        const int64_t delay = Timing_GetMicros() - coarse;
        t_wakeDelay -= t_wakeDelay / 16;
        if (delay > t_wakeDelay) t_wakeDelay = delay > kMaxSpin ? kMaxSpin : delay;
    }
    for (;;) {
        const int64_t now = Timing_GetMicros();
        if (now >= deadline || now < start) break;  // a clock that went backwards ends the spin
    }
}
