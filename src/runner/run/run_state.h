// The state of a run that the entry, the frame loop, room changes and the
// game-control builtins share. Main thread only.
#pragma once
#include <cstdint>

#include "runner/room/room_change_code.h"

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

// Drains the window's messages; the quit message ends the main loop
// (RunningFlag cleared).
void Run_ProcessMessages();

// The core of game_end: unless it is running already, runs the game-end code
// entries once and makes the end of the game pending.
void Command_GameEnd();
// True while the game-end code entries run (game_end from them does nothing more).
bool Run_GameEndRunning();

// True while a game end is pending.
inline bool Run_GameEnding() { return RoomChangeCode == kRoomChange_GameEnd || RoomChangeCode == kRoomChange_Abort; }

// Draw events enabled (the frame draws the room and presents); on at start.
extern bool g_DrawEventsEnabled;

// The run's own small state. The score display (score, lives, health, their
// captions and show flags) belongs to the builtin global variables; Run_Init
// resets it there.
struct RunGlobals {
    bool debuggerPaused = false;
    bool quitReceived = false;
    bool newRoom = false;  // set at the end of every room start
    int64_t roomStarts = 0;  // room starts of the run, restarts and revisits included
};
extern RunGlobals g_RunGlobals;

// The application surface as the room drawing finds it at a run's start.
struct ApplicationSurfaceState {
    int32_t surfaceId = int32_t(0xFEEEDEAD);  // none made yet
    int32_t requestedWidth = -1;
    int32_t requestedHeight = -1;
    bool enabled = true;
    int32_t value1 = -1;
    int32_t value2 = -1;
    bool flag = false;
    void* pointer = nullptr;
};
extern ApplicationSurfaceState g_AppSurface;

// Back to the state of a pass that has not started: nothing pending, not
// running, the game-end code entries not yet run. ExitCode is kept.
void RunState_Reset();
