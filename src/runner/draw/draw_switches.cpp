#include "runner/draw/draw_switches.h"

DrawSwitches g_DrawSwitches;

void DrawSwitches_Reset() { g_DrawSwitches = DrawSwitches{}; }
