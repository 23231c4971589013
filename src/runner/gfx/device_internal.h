// The device state the device and the swap chain share (device.cpp,
// swap_chain.cpp). Nothing outside the graphics floor includes this.
#pragma once
#include <cstdint>

#include "runner/gfx/device.h"
#include "runner/gfx/swap_chain.h"

struct DeviceModule {
    GfxBackend backend = kGfxBackend_GL;
    uint32_t flags = 0;      // DisplayFlags last used
    bool ready = false;      // device objects exist
    bool lostLatch = false;  // a device loss was reported: further reports go quiet
    uint32_t featureLevel = 0;
    int32_t graphicsWidth = 0, graphicsHeight = 0;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    int32_t drawableWidth = 0, drawableHeight = 0;
    int32_t actualWidth = 640, actualHeight = 480;  // until a swap chain records the display
    uint32_t multisampleMask = 0;
    int32_t multisampleCount = 0;
    bool frameBegun = false;
    int32_t presentCount = 0;
    bool vsync = true;          // wanted; the swap chain takes it at its next creation or resize
    bool firstShowPending = true;
    int32_t lastDisplay = -1;  // the display the window was on at the last present
    int64_t frameEndTime = 0;
    int64_t presentDuration = 0;
    SwapChainState swapChain;
};
extern DeviceModule g_Device;
