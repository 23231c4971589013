// The builtins over the window routines that are not wrappers of the drawing
// family's: the window and device handles, and the clipboard. Each registrar
// adds its builtins in a fixed order, which fixes their ids.
#pragma once

// "Graphic..": window_handle, window_device.
void WindowFunctions_Register();
// "Misc..": clipboard_has_text, clipboard_get_text, clipboard_set_text.
void ClipboardFunctions_Register();
