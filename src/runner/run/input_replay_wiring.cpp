#include "runner/run/input_replay_wiring.h"

#include <string>

#include "runner/input/gesture.h"
#include "runner/input/input_record.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/process.h"
#include "runner/run/save_path.h"

namespace {

bool BundlePath(const char* name, std::string* path) {
    if (!name || !*name) return false;
    *path = name[0] == '/' ? std::string(name) : std::string(GetGameDirPrefix()) + name;
    return true;
}


void SetEventData(int32_t map) { g_EventDataMap = map; }

}  // namespace

void InputReplayWiring_Install() {
    InputRecorder_SetPaths({BundlePath, LoadSave_ReadFile, LoadSave_WriteFile});
    Gesture_SetEventDataWriter(SetEventData);
    InputReplay_InstallHooks();
}
