#include "runner/run/game_functions.h"

#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/run/run_state.h"

void game_end_direct(int argc, RValue* args) {
    if (argc >= 1) ExitCode = ZZGI32(args, 0);
    Command_GameEnd();
    GameConsole.Output("###game_end###%d\n", ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    game_end_direct(argc, args);
}

void GameFunctions_Register() { Function_Add("game_end", F_GameEnd, -1, 0); }
