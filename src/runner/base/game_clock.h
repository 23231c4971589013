// The time the game sees: current_time, get_timer, delta_time, the seed
// randomize takes from the clock, and the current date. Normally the runner's
// clock and the machine's date. With the fixed clock (-fixedclock) every frame
// advances it by exactly one frame at the room speed, whatever the frame
// really took; KORVANE_LOCAL_TIME ("YYYY-MM-DD HH:MM:SS", local time) fixes
// the date and time the run starts at, which then move on with the game's
// clock. Both together make a run repeat exactly. Main thread writes; reads
// from any thread.
#pragma once
#include <cstdint>

void GameClock_SetFixed(bool on);
bool GameClock_IsFixed();
// Fixed clock: the frame starting now advances the clock by `micros`.
void GameClock_AdvanceFrame(int64_t micros);
// Microseconds since start: the frames so far on the fixed clock, else the runner's clock.
int64_t GameClock_Micros();
// The clock's raw reading at start: with a fixed start, its microseconds since 1970.
int64_t GameClock_StartStamp();

// Fixes the local date and time of the start; false (nothing changes) for a
// text that is not a valid "YYYY-MM-DD HH:MM:SS" (or with a T between date
// and time). Null clears it.
bool GameClock_SetLocalStart(const char* text);
bool GameClock_HasLocalStart();
// Seconds since 1970 now: the fixed start plus the game clock's whole
// seconds, else the machine's clock.
int64_t GameClock_NowSeconds();
