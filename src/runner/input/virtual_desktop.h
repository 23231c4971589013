// The desktop's cursor where the system's cannot be read or moved: while
// input is played back from a raw frame file, and where there is no display.
// The window sits at its own place (window_get_x/y) on this desktop, and the
// cursor is that place plus the frame's mouse position, so display_mouse_*,
// the window's mouse and mouse_x through view 0 agree. A move puts the
// frame's mouse where the cursor lands; in playback it holds until the
// played frames move the mouse. Main thread only.
#pragma once
#include <cstdint>

bool VirtualDesktop_Active();
void VirtualDesktop_GetMouse(int32_t* x, int32_t* y);
void VirtualDesktop_SetMouse(int32_t x, int32_t y);
// After a played frame has been read into the frame copy: a move holds over
// it unless the frame's mouse is not where the frame before had it.
void VirtualDesktop_AfterPlayedFrame();
// Forgets a move (a new playback or run).
void VirtualDesktop_Reset();
