#include "runner/window/display_state.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

DisplayState g_DisplayState;

void DisplayState_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_DisplayState = DisplayState{};
}
