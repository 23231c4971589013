// State that the window code shares with the display code, the frame loop and
// the room drawing, with the names the window code uses.
// Main thread only.
#pragma once
#include <cstdint>

struct DisplayState {
    // The display code's.
    int32_t requestedCanvasWidth = 0;   // -1 x -1: the client area is empty
    int32_t requestedCanvasHeight = 0;
    bool windowResized = false;         // read and cleared by the display reset
    bool swapChainExists = false;       // the size handler does nothing without it
    int32_t displayWidth = 0;           // the monitor's size as the display found it (0: ask the system)
    int32_t displayHeight = 0;
    int32_t appSurfaceWidth = 0;
    int32_t appSurfaceHeight = 0;
    // application_surface_enable, and the state the room drawing applies from
    // it at the start of each frame.
    bool appSurfaceEnable = true;
    bool appSurfaceInUse = true;
    // application_surface_draw_enable: whether the frame ends by drawing the
    // application surface to the window.
    bool appSurfaceDrawEnable = true;
    // The surface's size when it was switched off, put back when it is made
    // again (-1: none kept).
    int32_t appSurfaceSavedWidth = -1;
    int32_t appSurfaceSavedHeight = -1;
    // The frame loop's: checks the window size every frame while above 1 and
    // resets the display when it reaches 1.
    int32_t windowResizeCountdown = 0;
    // The window keeps its place at the next display reset instead of being
    // centred on its monitor; the reset clears it.
    bool keepPosition = false;
    // The display code's drawable size (what entering fullscreen saves).
    int32_t drawableWidth = 0;
    int32_t drawableHeight = 0;
    // The room's: the size the room's views fill, and the surface scale pair
    // the room drawing sets.
    int32_t portWidth = 0;
    int32_t portHeight = 0;
    float surfaceScaleX = 1.0f;
    float surfaceScaleY = 1.0f;
    // The graphics device the display code made; null until it makes one.
    void* device = nullptr;
};
extern DisplayState g_DisplayState;

void DisplayState_Reset();
// The graphics device (window_device hands it to scripts as a pointer).
inline void* Display_Device() { return g_DisplayState.device; }
