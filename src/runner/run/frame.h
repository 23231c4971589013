// Frame statistics kept by the frame loop, and the frame's drawing around the
// application surface.
#pragma once
#include <cstdint>

// Frames started since the process began (main thread only). The job manager
// reaps one worker per frame by it.
extern int64_t g_TotalFrameCount;

// The application surface, made at the window's size once the graphics
// device exists, so that scripts can draw into it from the first room on.
void Frame_CreateApplicationSurface();
// The frame's room drawing: the application surface made, resized or freed
// as the game asks; the pre-draw event; each visible view (or the room once
// without views) drawn into it; the post-draw event; the surface drawn over
// the window (letterboxed when the game keeps its aspect); GUI space; the
// cursor sprite. A frame that ends with surfaces still set is a script error.
void DrawRoom();
