// Process entry. The runner cannot read a game data file yet: it prints its
// banner, reads its command line, looks for the game file and ends as it does
// when the game cannot be found (exit code 1).
#include "runner/run/main_entry.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/time/timing.h"
#include "runner/code/console.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/core/value.h"
#include "runner/core/value_text.h"
#include "runner/run/command_line.h"

namespace {

// "data.win" beside the executable when that file can be opened.
std::string DefaultGamePath() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    std::string path(exe);
    const size_t slash = path.find_last_of('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "data.win";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

}  // namespace

int Runner_Main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    RValue_InitReferenceStamp();

    char* commandLine = Runner_BuildCommandLine(argc, const_cast<const char* const*>(argv));
    const std::string defaultGame = DefaultGamePath();
    if (!defaultGame.empty()) RunSettings_SetString(&g_RunSettings.gameFile, defaultGame.c_str());
    Runner_ParseCommandLine(commandLine);
    KV_FREE(commandLine);

    const char* game = g_RunSettings.gameFile;
    StartupConsole->Output("RunnerLoadGame: %s\n", game ? game : "(null)");
    // The data-file loader does not exist yet, so every game file is one that
    // cannot be read. With no file at all the program ends as in headless
    // mode: there is no file dialog on this platform.
    int exitCode = 1;
    if (game && *game) {
        GameConsole.Output("FAILED to load File %s\n", game);
        // No one can answer a message box here: it is logged instead.
        GameConsole.Output("Unable to find game!!: %s\n", game);
    }
    RunSettings_Shutdown();
    PtrRegistry_Free();
    return exitCode;
}
