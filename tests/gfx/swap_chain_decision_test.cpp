#include <gtest/gtest.h>

#include "runner/base/console.h"
#include "runner/gfx/device.h"
#include "runner/gfx/swap_chain.h"
#include "support/capture.h"

namespace {

// The log console only prints once it is live.

SwapChainState Have() {
    SwapChainState s;
    s.exists = true;
    s.vsync = true;
    s.flags = kDisplayFlag_VSync;
    s.output = 0;
    return s;
}

SwapChainWanted Same() {
    SwapChainWanted w;
    w.vsync = true;
    w.flags = kDisplayFlag_VSync;
    w.output = 0;
    return w;
}

TEST(SwapChainDecision, RecreatesOnlyForWhatAResizeCannotChange) {
    struct Case {
        const char* name;
        void (*change)(SwapChainState&, SwapChainWanted&);
        bool recreate;
        const char* line;  // the whole log output; "" for none
    };
    const Case cases[] = {
        {"nothing changed", [](SwapChainState&, SwapChainWanted&) {}, false, ""},
        {"vsync", [](SwapChainState&, SwapChainWanted& w) { w.vsync = false; }, true,
         "VSync setting changed (was: 1, want: 0) - need to recreate swap chain\n"},
        {"flags", [](SwapChainState&, SwapChainWanted& w) { w.flags |= kDisplayFlag_KeepAspect; }, true,
         "Screen flags changed (was: 0x00000002, want: 0x00000012) - need to recreate swap chain\n"},
        {"exclusive fullscreen wanted", [](SwapChainState&, SwapChainWanted& w) { w.fullscreenWanted = true; }, true,
         "Fullscreen state changed (was: 0, want: 1) - need to recreate swap chain\n"},
        // Borderless fullscreen is a window: nothing to make again.
        {"borderless fullscreen",
         [](SwapChainState&, SwapChainWanted& w) { w.fullscreenWanted = true, w.borderless = true; }, false, ""},
        {"leaving exclusive fullscreen",
         [](SwapChainState& s, SwapChainWanted&) { s.fullscreen = true, s.legacy = true; }, true,
         "Fullscreen state changed (was: 1, want: 0) - need to recreate swap chain\n"},
        {"exclusive made as a flip chain",
         [](SwapChainState& s, SwapChainWanted& w) { s.fullscreen = true, w.fullscreenWanted = true; }, true,
         "Swapchain API type changed (was legacy: 0, need legacy: 1) - need to recreate swap chain\n"},
        {"single buffer made as a flip chain",
         [](SwapChainState& s, SwapChainWanted& w) {
             s.flags = w.flags = kDisplayFlag_VSync | kDisplayFlag_SingleBuffer;
         },
         true, "Swapchain API type changed (was legacy: 0, need legacy: 1) - need to recreate swap chain\n"},
        {"single buffer kept",
         [](SwapChainState& s, SwapChainWanted& w) {
             s.flags = w.flags = kDisplayFlag_VSync | kDisplayFlag_SingleBuffer;
             s.legacy = true;
         },
         false, ""},
        {"output not available", [](SwapChainState&, SwapChainWanted& w) { w.output = -2; }, true,
         "Swap chain output not currently available (window spanning monitors?) - will recreate\n"},
        {"moved to another display", [](SwapChainState&, SwapChainWanted& w) { w.output = 1; }, true, ""},
        // Several changes: only the first one checked is reported.
        {"vsync and output", [](SwapChainState&, SwapChainWanted& w) { w.vsync = false, w.output = 1; }, true,
         "VSync setting changed (was: 1, want: 0) - need to recreate swap chain\n"},
    };
    StartupConsoleLive live;
    for (const Case& c : cases) {
        SwapChainState have = Have();
        SwapChainWanted want = Same();
        c.change(have, want);
        ConsoleCapture capture;
        EXPECT_EQ(Display_SwapChainNeedsRecreate(have, want), c.recreate) << c.name;
        EXPECT_EQ(capture.all(), c.line) << c.name;
    }
}

}  // namespace
