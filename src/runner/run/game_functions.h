// The builtins whose cores live in the run floor (game control, the room
// order, the process and timing services) and in the world model (motion and
// point tests), registered into the families InitKVLFunctions names. Each
// registrar adds its builtins in a fixed order, which fixes their ids.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CInstance;

// "Game..": position_empty, move_snap, room_goto_next, room_goto_previous,
// game_end, game_restart, room_goto.
void GameFunctions_Register();
// "Graphic..": the graphics family, group by group in its fixed order: the
// display and window builtins, the drawing builtins and the families of the
// modules built so far.
void GraphicsFunctions_Register();
// "Misc..": scheduler_resolution_get, then the clipboard builtins.
void MiscFunctions_Register();
// "Zuzo..": kvl_release_mode.
void ZuzoFunctions_Register();

// game_end([code]): stores the code as the exit code, runs the game-end code
// entries once, makes the end of the game pending and logs
// "###game_end###%d\n".
void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The entry compiled scripts call for game_end.
void game_end_direct(int argc, RValue* args);
