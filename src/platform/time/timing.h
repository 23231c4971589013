// The one clock of the runner (microseconds since Timing_Init) and the sleep
// that frame pacing uses. Tests replace the clock and the coarse wait with
// their own through Timing_SetSource, so pacing logic runs on simulated time.
#pragma once
#include <cstdint>

// Reads the counter and remembers the start; must run before the first read.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_GetMicros();
// Raw counter start (microseconds of the monotonic clock) for code that turns
// raw stamps of other sources into time since start.
int64_t Timing_GetStartStamp();

// Sleeps; at most 3 s. The precise form waits coarsely until the sleep margin
// before the target and spins the rest.
void Timing_Sleep(int64_t micros, bool precise);

// Frame-pacing sleep margin in milliseconds (default 10).
void Timing_SetSleepMargin(int32_t ms);
int32_t Timing_GetSleepMargin();

// A replacement for the system clock and the system wait. `now` answers the
// raw clock in microseconds; `wait` blocks (or advances simulated time) for the
// given microseconds. Either may be null to keep the system's.
struct TimingSource {
    int64_t (*now)(void* user);
    void (*wait)(void* user, int64_t micros);
    void* user;
};
// Installs a source (null restores the system's) and restarts the clock at 0.
void Timing_SetSource(const TimingSource* source);
