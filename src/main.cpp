#include "game/game.h"
#include "runner/run/main_entry.h"

int main(int argc, char** argv) {
    Game_InstallLinkTable();
    return Runner_Main(argc, argv);
}
