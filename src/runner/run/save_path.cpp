#include "runner/run/save_path.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/game_header.h"
#include "runner/run/process.h"

namespace {

// A game may switch the sandbox off (the options refuse it to a live wallpaper).
bool SandboxOff() { return g_GameOptions.sandboxOff; }

}  // namespace

void SavePath_Install() {
    KV_ASSERT(Thread_IsMain());
    LoadSave_SetFolderSources({GetSavePrePend, GetGameDirPrefix, SandboxOff});
}
