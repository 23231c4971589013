// The window and display builtins: thin converters over the window routines,
// the display state of the graphics device and the frame pacing settings.
// Each registrar adds its builtins in a fixed order, which fixes their ids.
#pragma once
#include <cstdint>

// The graphics family's first group: display_get_width … display_mouse_set.
void DisplayFunctions_Register();
// The graphics family's third group: display_set_windows_alternate_sync …
// display_get_sleep_margin, window_set_visible … window_views_mouse_set, then
// the window's own window_handle and window_device.
void WindowDisplayFunctions_Register();

// display_set_timing_method: 0 to 3 are stored (2 also stops the runner's own
// frame limiting, the others start it); any other number changes nothing.
// True when the method was taken.
bool Display_SetTimingMethodChecked(int32_t method);
