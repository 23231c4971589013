#include "runner/run/room_shots.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/file_write.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/gfx/device.h"
#include "runner/io/file_sandbox.h"
#include "runner/room/room.h"
#include "runner/run/run_state.h"
#include "runner/run/screenshot_functions.h"

namespace {

int64_t g_startsSeen = 0;
int32_t g_framesInRoom = 0;
int64_t g_frame = -1;  // the main loop's frames, from 0

// The save area's top files, copied as they are now.
void CopySaveArea(const std::string& folder) {
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        SystemConsole.Output("The room's save files could not be copied to %s\n", folder.c_str());
        return;
    }
    std::vector<SandboxDirEntry> entries;
    LoadSave_ListSaveFolder("*", &entries);
    for (const SandboxDirEntry& e : entries) {
        if (e.directory) continue;
        uint32_t size = 0;
        char* bytes = LoadSave_ReadFile(e.name.c_str(), kSandboxMaxFileSize, &size);
        if (!bytes) continue;
        const std::string path = folder + "/" + e.name;
        if (!File_WriteWhole(path.c_str(), bytes, size))
            SystemConsole.Output("The room's save file could not be copied to %s\n", path.c_str());
        KV_FREE(bytes);
    }
}

}  // namespace

void RoomShots_RoomStarted() {
    KV_ASSERT(Thread_IsMain());
    const RunSettings& s = g_RunSettings;
    if (!s.roomShotDir || s.roomShotStep <= 0) return;
    const char* name = Room_GetName(Room_CurrentIndex());
    SystemConsole.Output("Room start %02lld: %s in frame %lld\n", static_cast<long long>(g_RunGlobals.roomStarts),
                         name ? name : "?", static_cast<long long>(g_frame < 0 ? 0 : g_frame + 1));
}

void RoomShots_AfterFrame() {
    KV_ASSERT(Thread_IsMain());
    const RunSettings& s = g_RunSettings;
    if (!s.roomShotDir || s.roomShotStep <= 0) return;
    ++g_frame;
    if (g_RunGlobals.roomStarts != g_startsSeen) {
        g_startsSeen = g_RunGlobals.roomStarts;
        g_framesInRoom = 0;
        return;
    }
    if (++g_framesInRoom != s.roomShotStep) return;
    const char* name = Room_GetName(Room_CurrentIndex());
    char base[64];
    std::snprintf(base, sizeof base, "/%02lld_", static_cast<long long>(g_startsSeen));
    const std::string stem = std::string(s.roomShotDir) + base + (name ? name : "room");
    if (GR_D3D_Device && !Screenshot_SaveFrame((stem + ".png").c_str()))
        SystemConsole.Output("The room's frame could not be saved to %s.png\n", stem.c_str());
    CopySaveArea(stem);
}
