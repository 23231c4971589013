#include "game/game.h"
#include "runner/rollback/rollback_functions.h"
#include "runner/run/main_entry.h"

int main(int argc, char** argv) {
    Game_InstallLinkTable();
    Runner_SetRollbackHooks({InitRollbackFunctions, InitRollbackVariables, Rollback_Shutdown});
    return Runner_Main(argc, argv);
}
