#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/device.h"
#include "runner/gfx/swap_chain.h"

bool Display_SwapChainNeedsRecreate(const SwapChainState& have, const SwapChainWanted& want) {
    KV_ASSERT(Thread_IsMain());
    if (have.vsync != want.vsync) {
        StartupConsole->Output("VSync setting changed (was: %d, want: %d) - need to recreate swap chain\n",
                               int(have.vsync), int(want.vsync));
        return true;
    }
    if (have.flags != want.flags) {
        StartupConsole->Output("Screen flags changed (was: 0x%08X, want: 0x%08X) - need to recreate swap chain\n",
                               have.flags, want.flags);
        return true;
    }
    const bool exclusive = want.fullscreenWanted && !want.borderless;
    if (have.fullscreen != exclusive) {
        StartupConsole->Output("Fullscreen state changed (was: %d, want: %d) - need to recreate swap chain\n",
                               int(have.fullscreen), int(exclusive));
        return true;
    }
    const bool legacy = exclusive || (want.flags & kDisplayFlag_SingleBuffer) != 0;
    if (have.legacy != legacy) {
        StartupConsole->Output(
            "Swapchain API type changed (was legacy: %d, need legacy: %d) - need to recreate swap chain\n",
            int(have.legacy), int(legacy));
        return true;
    }
    if (want.output == -2) {
        StartupConsole->Output(
            "Swap chain output not currently available (window spanning monitors?) - will recreate\n");
        return true;
    }
    return want.output != have.output;
}
