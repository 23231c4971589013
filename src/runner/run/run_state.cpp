#include "runner/run/run_state.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/core/gc.h"
#include "runner/data/wad.h"
#include "runner/window/window.h"

int32_t ExitCode = 0;
uint8_t RunningFlag = 0;
uint8_t RestartFlag = 0;
bool g_Headless = false;
bool g_DrawEventsEnabled = true;
RunGlobals g_RunGlobals;
ApplicationSurfaceState g_AppSurface;

namespace {
bool g_gameEndRunning = false;
bool g_gameEndUsedUp = false;
}  // namespace

void Run_ProcessMessages() {
    KV_ASSERT(Thread_IsMain());
    if (Window_ProcessMessages()) RunningFlag = 0;
}

void Command_GameEnd() {
    KV_ASSERT(Thread_IsMain());
    if (g_gameEndRunning) return;
    g_gameEndRunning = true;
    if (!g_gameEndUsedUp) {
        g_gameEndUsedUp = true;
        ZZObjectBase* global = GC_GetGlobalObject();
        for (uint32_t i = 0; i < g_Wad.gameEndCodeCount; ++i) {
            // The loader checked every index against the code entries.
            CCode code(Wad_Get32(g_Wad.gameEndCode + 4 * i), 0);
            RValue result;
            RValue_InitUnset(&result);
            Code_ExecuteChecked(global, global, &code, &result, 0);
            RValue_Release(&result);
        }
    }
    RoomChangeCode = kRoomChange_GameEnd;
    g_gameEndRunning = false;
}

bool Run_GameEndRunning() {
    KV_ASSERT(Thread_IsMain());
    return g_gameEndRunning;
}

void RunState_Reset() {
    KV_ASSERT(Thread_IsMain());
    RoomChangeCode = kRoomChange_None;
    RunningFlag = 0;
    g_gameEndRunning = false;
    g_gameEndUsedUp = false;
}
