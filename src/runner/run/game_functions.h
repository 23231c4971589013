// The game-control builtins of the "Game.." family.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CInstance;

// Registers the family's builtins (its order fixes their ids).
void GameFunctions_Register();

// game_end([code]): stores the code as the exit code, runs the game-end code
// entries once, makes the end of the game pending and logs
// "###game_end###%d\n".
void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The entry compiled scripts call for game_end.
void game_end_direct(int argc, RValue* args);
