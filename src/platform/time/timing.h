// The one clock of the runner (microseconds since Timing_Init) and the sleep
// that frame pacing uses. Tests replace the clock and the coarse wait with
// their own through Timing_SetSource, so pacing logic runs on simulated time.
#pragma once
#include <cstdint>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

// Reads the clock and remembers the start; must run before the first read.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_GetMicros();
// CPU time the calling thread has used, in microseconds (what a step cost on
// a busy machine, where the wall clock also counts other processes' turns).
int64_t Timing_GetThreadCpuMicros();
// Raw clock start (microseconds of the monotonic clock) for code that turns
// raw stamps of other sources into time since start.
int64_t Timing_GetStartStamp();

// Sleeps the calling thread; nothing for 0 or less, at most 3 s. Not precise:
// one wait of the whole time. Precise: a coarse wait of whole milliseconds that
// stops the sleep margin short of the target, then a spin on the clock (a clock
// that goes backwards ends the spin).
void Timing_Sleep(int64_t micros, bool precise);

// Sleeps until the clock reads `deadline` (microseconds since Timing_Init),
// 3 s at most; nothing when it has passed. A coarse wait to an absolute time
// short of the deadline, then a spin on the clock (a clock that goes
// backwards ends it). The spin is as short as the coarse wait's recent
// wake-up delays allow, at most 1 ms and never longer than the sleep margin:
// with margin 0 the whole sleep is the coarse wait.
void Timing_SleepUntil(int64_t deadline);

// Frame-pacing sleep margin in milliseconds (default 10, never negative).
void Timing_SetSleepMargin(int32_t ms);
int32_t Timing_GetSleepMargin();

// A replacement for the system clock and the system wait. `now` answers the
// raw clock in microseconds; `wait` blocks (or advances simulated time) for the
// given microseconds. Either may be null to keep the system's. Both may be
// called from any thread.
struct TimingSource {
    int64_t (*now)(void* user);
    void (*wait)(void* user, int64_t micros);
    void* user;
};
// Installs a source (null restores the system's) and restarts the clock at 0.
// The source is used in place, not copied: it must stay alive, and no other
// thread may still be reading the clock, until it is replaced.
void Timing_SetSource(const TimingSource* source);

// The same clock for one thread's hottest reads (the profiler's markers), at
// less than half a read's cost where the kernel's monotonic clock itself
// counts the processor's time-stamp counter (clock source "tsc"): between two
// syncs it reads the counter, scaled by the rate measured between the first
// sync and the latest one, from the real reading the latest sync took. It
// never goes backwards, and whole microseconds as Timing_GetMicros gives them.
// It reads Timing_GetMicros itself before a rate is known (the first sync),
// when the counter is not the kernel's clock, while another source is
// installed, and for the read after a long gap (it syncs then). Its owner
// syncs it now and then (the profiler: at each frame's start), and after the
// clock restarts (Timing_Init, Timing_SetSource). One thread.
class TimingCounterClock {
public:
    // Takes a real reading beside the counter and returns it.
    int64_t Sync();
    int64_t Now() {
#if defined(__x86_64__)
        if (rate_) {
            const uint64_t ticks = __rdtsc() - anchorTicks_;
            if (ticks < kMaxTicks) {
                int64_t now = anchorMicros_ + int64_t((unsigned __int128)ticks * rate_ >> kRateShift);
                if (now < last_) now = last_;
                last_ = now;
                return now;
            }
            return Sync();
        }
#endif
        return Timing_GetMicros();
    }
    // True while the counter is read (tests and the benchmark).
    bool Counting() const { return rate_ != 0; }

private:
    static constexpr int kRateShift = 40;
    // About 0.1 s at 2.5 GHz: a longer gap, or a counter that reads lower
    // than the anchor (another core's), reads the real clock again.
    static constexpr uint64_t kMaxTicks = uint64_t(1) << 28;
    uint64_t rate_ = 0;  // microseconds per tick, << kRateShift; 0: not counting
    uint64_t anchorTicks_ = 0;
    int64_t anchorMicros_ = 0;
    uint64_t firstTicks_ = 0;
    int64_t firstNanos_ = 0;
    bool haveFirst_ = false;
    int64_t last_ = INT64_MIN;
    int64_t start_ = 0;  // the clock's start stamp the readings are of
};
