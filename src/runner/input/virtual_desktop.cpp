#include "runner/input/virtual_desktop.h"

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"
#include "runner/window/window.h"

namespace {

struct Move {
    bool holds = false;
    int32_t x = 0, y = 0;              // the frame's mouse it put
    int32_t playedX = 0, playedY = 0;  // where the played frames had the mouse then
};
Move g_move;
int32_t g_lastPlayedX = 0, g_lastPlayedY = 0;

}  // namespace

bool VirtualDesktop_Active() {
    KV_ASSERT(Thread_IsMain());
    return InputFile_PlaybackActive() || !PlatformWindow_HasDisplay();
}

void VirtualDesktop_GetMouse(int32_t* x, int32_t* y) {
    KV_ASSERT(Thread_IsMain());
    *x = Window_GetX() + g_IOFrame.mouseX;
    *y = Window_GetY() + g_IOFrame.mouseY;
}

void VirtualDesktop_SetMouse(int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    const int32_t wx = x - Window_GetX(), wy = y - Window_GetY();
    if (InputFile_PlaybackActive()) {
        if (!g_move.holds) {
            g_move.playedX = g_lastPlayedX;
            g_move.playedY = g_lastPlayedY;
        }
        g_move.holds = true;
        g_move.x = wx;
        g_move.y = wy;
    }
    // The pending copy too: without a display no mouse message replaces it.
    g_IOFrame.mouseX = g_IOPending.mouseX = wx;
    g_IOFrame.mouseY = g_IOPending.mouseY = wy;
}

void VirtualDesktop_AfterPlayedFrame() {
    KV_ASSERT(Thread_IsMain());
    g_lastPlayedX = g_IOFrame.mouseX;
    g_lastPlayedY = g_IOFrame.mouseY;
    if (!g_move.holds) return;
    if (g_lastPlayedX != g_move.playedX || g_lastPlayedY != g_move.playedY) {
        g_move.holds = false;
        return;
    }
    g_IOFrame.mouseX = g_move.x;
    g_IOFrame.mouseY = g_move.y;
}

void VirtualDesktop_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_move = Move{};
    g_lastPlayedX = g_lastPlayedY = 0;
}
