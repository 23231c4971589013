// PNG files of what was drawn: the presented frame (screen_save,
// screen_save_part) and surfaces (surface_save, surface_save_part), written
// into the save area; the surface builtins registered with them; and the
// frame saved at the end of a run for "-screenshot". Main thread only.
#pragma once
#include <cstdint>

// width x height RGBA pixels (rows packed, top first) as a PNG under a
// script's file name, mapped into the save area. 1 on success, else 0.
int32_t write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height);

// screen_save and screen_save_part.
void ScreenSaveFunctions_Register();
// The surface builtins with surface_save and surface_save_part.
void SurfaceFamily_Register();

// The whole screen texture (the frame last presented), fully opaque, to `path`
// as given (not a script's name). False when nothing could be read or written.
bool Screenshot_SaveFrame(const char* path);
