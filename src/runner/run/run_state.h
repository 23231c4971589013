// The state of a run that the entry, the frame loop, room changes and the
// game-control builtins share. Main thread only.
#pragma once
#include <cstdint>

// Pending room change, carried out after the frame: a room index (0 or more)
// or one of the codes below.
constexpr int32_t kRoomChange_None = -1;
constexpr int32_t kRoomChange_GameEnd = -100;
constexpr int32_t kRoomChange_Restart = -200;
constexpr int32_t kRoomChange_Abort = -400;  // end of the game after an error
extern int32_t RoomChangeCode;

// What the process returns: game_end's argument, or the last-chance handler's
// code for an uncaught exception.
extern int32_t ExitCode;

// The main loop turns while this is 1; starting the game sets it, the quit
// message and game end clear it.
extern uint8_t RunningFlag;

// Set after shutdown when another pass of start-up follows in this process.
extern uint8_t RestartFlag;

// "-headless": start-up then shutdown, no frames.
extern bool g_Headless;

// The core of game_end: unless it is running already, runs the game-end code
// entries once and makes the end of the game pending.
void Command_GameEnd();

// True while a game end is pending.
inline bool Run_GameEnding() { return RoomChangeCode == kRoomChange_GameEnd || RoomChangeCode == kRoomChange_Abort; }

// Back to the state of a pass that has not started: nothing pending, not
// running, the game-end code entries not yet run. ExitCode is kept.
void RunState_Reset();
