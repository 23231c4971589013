// Display modes and window resizing between frames. The window routines only
// record what they want (a client size, fullscreen, a border) and start the
// frame-change countdown; the frame loop then calls Graphics_CheckWindowResize
// while the countdown is above 1 and Graphics_Reset when it reaches 1, which
// restyles and places the window, makes the swap chain again (or resizes it),
// the screen texture, and sets the graphics size, viewport and view area.
// The windowed size is kept across a fullscreen period. Main thread only.
#pragma once
#include <cstdint>

// The frame loop's step before each frame: while the frame-change countdown
// is above 1 the window takes a requested size and the countdown goes down;
// at 1 the display is reset (without a device nothing is) and it ends at 0.
// Main thread only.
void Graphics_FrameChangeStep();
// Every surface is lost, the display is reset and cleared. True.
bool Graphics_Reset();
// The reset itself: window style, size and place, swap chain, screen texture,
// graphics size.
void GraphicsResetM();
// While a windowed size is requested: the window takes it, keeping its
// top-left, and drawing is set up for it.
void Graphics_CheckWindowResize();
// The size drawing is set up for, never larger than the window's client
// area: the viewport and the view area follow it.
void Graphics_SetSize(int32_t width, int32_t height);

// The last windowed client size, kept while fullscreen (0 x 0 before any).
void Display_GetRememberedWindowedSize(int32_t* width, int32_t* height);
void Display_SetRememberedWindowedSize(int32_t width, int32_t height);
