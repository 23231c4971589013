// Libraries the program answers itself. The game's extension package names
// a window-frame library that draws the game's own window frame on the
// system it was made for; no such library exists here. When a package names
// it and no file of that name lies beside the game, its functions are
// answered by a stand-in over the system window:
//   window_frame_set_caption(text)   0 (the system window's caption is the
//                                    game's window_set_caption)
//   window_frame_get_width()         the window's width, as window_get_width
//   window_frame_get_height()        the window's height, as window_get_height
// Main thread only.
#pragma once

// A stand-in's handle for a library file name ("window_frame.dll", or its
// ".so" and "lib" forms), null for any other name.
void* BuiltinLibrary_Open(const char* fileName);
// Whether a handle is a stand-in's rather than the system loader's.
bool BuiltinLibrary_Is(const void* module);

// An export of a loaded library or of a stand-in; null when it has none.
void* Library_Symbol(void* module, const char* name);
// Closes a library the system loader opened; a stand-in stays.
void Library_Close(void* module);
