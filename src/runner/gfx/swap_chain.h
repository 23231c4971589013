// The swap chain of the game window: created, resized in place, or destroyed
// and made again when vsync, the display flags, the fullscreen state, the kind
// of swap chain or the display output changes; and the monitor of the window.
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/window/window.h"  // MonitorRect

// What a swap chain was made with, and what is wanted now: the decision to make
// it again is a pure function of the two.
struct SwapChainState {
    bool exists = false;
    bool vsync = false;
    uint32_t flags = 0;
    bool fullscreen = false;  // the swap chain is in exclusive fullscreen
    bool legacy = false;      // single-buffered / exclusive kind
    int32_t output = -1;      // the display it was made for
};
struct SwapChainWanted {
    bool vsync = false;
    uint32_t flags = 0;
    bool fullscreenWanted = false;
    bool borderless = false;
    int32_t output = -1;  // the display nearest the window's centre now; -2: not available
};
bool Display_SwapChainNeedsRecreate(const SwapChainState& have, const SwapChainWanted& want);

void Display_CreateSwapChain(int32_t width, int32_t height, uint32_t flags);
const SwapChainState& Display_SwapChain();
void Display_ReleaseSwapChain();
MonitorRect Display_GetMonitorRect();
// Width in the low 32 bits, height in the high 32 bits.
uint64_t Display_GetMonitorSize();
