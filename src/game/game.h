// Driftglass's compiled code as the runner meets it: one link table naming
// every compiled function, variable and builtin the game uses.
#pragma once
#include "runner/code/link_table.h"

// Hands the game's link table to the runner (before the data file loads).
void Game_InstallLinkTable();
