#include "runner/window/display_state.h"

DisplayState g_DisplayState;

void DisplayState_Reset() { g_DisplayState = DisplayState{}; }
