// The debugger's pick of the instance under the mouse.
#pragma once
#include <cstdint>

// Turns the pick on or off; the debugger's tick then calls the update.
void Debug_SetInstanceUnderMouseEnabled(bool on);
// While the pick is on: the window's mouse position mapped into the room
// through the views, and the id of the first active instance of the current
// room (not destroyed or deactivated) whose mask covers that point, -1 when
// none. Off, the last pick stays.
void Debug_UpdateInstanceUnderMouse();
int32_t Debug_InstanceUnderMouse();
// The same search at a window point, whether the pick is on or not (the
// debugger's pick in a paused game, from the window's latest mouse state).
int32_t Debug_FindInstanceAt(int32_t windowX, int32_t windowY);
