// Simulated time for tests of anything that reads the runner's clock or
// sleeps (frame pacing, time-outs, idle timers).
//
// While a CFakeClock lives it replaces the system clock: Timing_GetMicros
// restarts at 0, every read moves time on by the step (so loops that spin on
// the clock end), and every wait of Timing_Sleep moves time on by the waited
// microseconds at once and is recorded. Reads and waits may come from any
// thread. One fake clock at a time; its destructor restores the system clock,
// so stop every thread that reads the clock before it goes.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/time/timing.h"

class CFakeClock {
public:
    explicit CFakeClock(int64_t stepMicros = 1);
    ~CFakeClock();
    CFakeClock(const CFakeClock&) = delete;
    CFakeClock& operator=(const CFakeClock&) = delete;

    // What Timing_GetMicros would answer now, without moving time.
    int64_t Now() const { return raw_.load() - origin_; }
    // Moves time by micros (negative moves it back).
    void Advance(int64_t micros) { raw_.fetch_add(micros); }
    // Time added by each read; a negative step makes the clock run backwards.
    void SetStep(int64_t micros) { step_.store(micros); }
    // The length of every wait since the clock was made (or cleared), in order.
    std::vector<int64_t> Waits() const;
    void ClearWaits();
    // Clock reads since the clock was made.
    int64_t Reads() const { return reads_.load(); }

private:
    static int64_t ReadNow(void* self);
    static void DoWait(void* self, int64_t micros);

    TimingSource source_;
    std::atomic<int64_t> raw_{0};
    std::atomic<int64_t> step_;
    std::atomic<int64_t> reads_{0};
    int64_t origin_ = 0;
    mutable std::mutex waitsLock_;
    std::vector<int64_t> waits_;
};
