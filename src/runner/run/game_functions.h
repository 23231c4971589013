// The builtins whose cores live in the run floor (game control, the room
// order, the process and timing services) and in the world model (motion and
// point tests), registered into the families InitKVLFunctions names. Each
// registrar adds its builtins in a fixed order, which fixes their ids.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/core/value.h"

class CInstance;

// "Game..": the game-world family, its 100 names in the order of
// GameFunctions_Order (a name no family gives yet keeps its place), drawn
// from the motion, collision, instance, planning, room-and-game and geometry
// families.
void GameFunctions_Register();
std::span<const char* const> GameFunctions_Order();
std::span<const std::span<const BuiltinFunctionEntry>> GameFunctions_Families();
// "Graphic..": the graphics family, group by group in its fixed order: the
// display and window builtins, the drawing builtins and the families of the
// modules built so far.
void GraphicsFunctions_Register();
// "Misc..": the clipboard, struct and deep-copy builtins, then the dates,
// the collector, the extensions and debug_event in the order of
// MiscFunctions_Order (the GIF writer's names keep their places).
void MiscFunctions_Register();
std::span<const char* const> MiscFunctions_Order();

// game_end([code]): stores the code as the exit code; unless the game-end
// code entries are running (game_end called from them), runs them once, makes
// the end of the game pending and logs "###game_end###%d\n".
void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The entry compiled scripts call for game_end.
void game_end_direct(int argc, RValue* args);
