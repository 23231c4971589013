// The state of a run that the entry, the frame loop, room changes and the
// game-control builtins share. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/room/room_change_code.h"

class CInstance;
class CRoom;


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

// The update stages of a frame that neighbouring subsystems run. Each is
// followed by the house-keeping of the active lists and ends the update when a
// room change became pending.
enum RunUpdateStage : int32_t {
    kUpdateBeginStep,    // layers move, "event_step_begin", begin step
    kUpdateNetwork,
    kUpdateTimelines,    // only while some instance runs a timeline
    kUpdateTimeSources,
    kUpdateAlarm,
    kUpdateKeyboard,
    kUpdateJoystick,
    kUpdateMouse,
    kUpdateStep,         // effects, sequences, "event_step", step
    kUpdatePhysics,      // the motion stage when the room has a physics world
    kUpdateOther,        // outside room, boundaries, views
    kUpdateHttp,
    kUpdateCollision,    // only without a physics world
    kUpdateEndStep,      // "event_step_end", end step
    kUpdateStageCount
};

// What the run calls of subsystems that are not part of it: the window and
// display, audio, input, time sources, drawing, the debugger. The entry (or a
// test) fills them; a null hook is a step skipped.
struct RunHooks {
    // Window and display.
    void (*processMessages)();          // drains the window's messages (main thread)
    void (*startFrame)();
    void (*endFrame)(bool present);     // presents the frame when asked
    int64_t (*frameStatistics)();       // µs between the last two presents, negative when unknown
    void (*windowResize)();             // one step of a pending window resize
    bool (*windowActive)();             // the game window is the active window
    // Audio and input.
    void (*audioTick)();
    void (*audioSubTick)();
    void (*ioUpdate)();
    void (*ioEndFrame)();
    void (*ioClear)();
    // The two root time sources receive the elapsed µs of each frame.
    void (*timeSourcesAdvance)(int64_t micros);
    // The frame body's other steps.
    void (*applyPendingLoad)();         // a game load queued by a script
    void (*builtinsFrameUpdate)();
    void (*textureLoadProcess)();
    void (*drawRoom)();
    void (*videoUpdate)();
    void (*particlesUpdate)();
    void (*updateStage[kUpdateStageCount])();
    // Events: one event of an instance's object, and an event on every live
    // active instance of the current room (nothing while a room change is pending).
    void (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
    void (*performEventAll)(int32_t type, int32_t subtype);
    // A new room's instances from its definition, appended to the room's
    // active list; their ids in creation order.
    void (*roomCreateInstances)(CRoom* room, int32_t roomIndex, std::vector<int32_t>* createdIds);
    // The debugger.
    bool (*debugPaused)();
    void (*debugTick)();
    // Extensions: their init and final functions at game start and end; false
    // stops the game start (or the end's clean-up).
    bool (*extensionsInit)();
    bool (*extensionsFinal)();
};
extern RunHooks g_RunHooks;

// The run's own small state. The score display (score, lives, health, their
// captions and show flags) belongs to the builtin global variables; Run_Init
// resets it there.
struct RunGlobals {
    bool debuggerPaused = false;
    bool quitReceived = false;
    bool newRoom = false;  // set at the end of every room start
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
