#include "runner/run/game_functions.h"

#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/targets.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/sprite_draw.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/window/window_functions.h"
#include "runner/world/collision.h"
#include "runner/world/instance.h"

void game_end_direct(int argc, RValue* args) {
    if (argc >= 1) ExitCode = ZZGI32(args, 0);
    Command_GameEnd();
    GameConsole.Output("###game_end###%d\n", ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) { game_end_direct(argc, args); }

namespace {

// position_empty(x, y): no instance of the room has a mask covering the point.
void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const bool occupied =
        Command_PositionOccupied(static_cast<float>(ZZGR(args, 0)), static_cast<float>(ZZGR(args, 1)), TARGET_ALL);
    RValue_Release(&result);
    RValue_InitBool(&result, !occupied);
    result.flags = 0;
}

// move_snap(hsnap, vsnap)
void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveSnap(reinterpret_cast<ZZObjectBase*>(self), ZZGR(args, 0), ZZGR(args, 1));
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) { Command_RoomGoto(ZZGI32(args, 0)); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Display_GetFrequency());
}

// The timer period in force in ms, -1 when none.
void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Timing_GetSchedulerResolution());
}

// kvl_release_mode(on): debug checks stay on for an argument below 0.5.
void F_ReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args) { Runner_SetReleaseMode(ZZGR(args, 0) < 0.5); }

}  // namespace

void GameFunctions_Register() {
    Function_Add("position_empty", F_PositionEmpty, 2, 1);
    Function_Add("move_snap", F_MoveSnap, 2, 1);
    Function_Add("room_goto_next", F_RoomGotoNext, 0, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0, 1);
    Function_Add("game_end", F_GameEnd, -1, 0);
    Function_Add("game_restart", F_GameRestart, 0, 1);
    Function_Add("room_goto", F_RoomGoto, 1, 1);
}

void GraphicsFunctions_Register() {
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0, 1);
    WindowFunctions_Register();
    DrawFunctions_Register();
    SpriteDrawFunctions_Register();
}

void MiscFunctions_Register() {
    Function_Add("scheduler_resolution_get", F_SchedulerResolutionGet, 0, 1);
    ClipboardFunctions_Register();
}

void ZuzoFunctions_Register() { Function_Add("kvl_release_mode", F_ReleaseMode, 1, 1); }
