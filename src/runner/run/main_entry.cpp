// Process entry. The runner cannot read a game data file yet: it prints its
// banner, looks for the game file and ends as it does when the game cannot be
// found (exit code 1).
#include "runner/run/main_entry.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/time/timing.h"
#include "runner/code/console.h"
#include "runner/core/memory.h"
#include "runner/run/version.h"

namespace {

// "data.win" beside the executable.
std::string DefaultGamePath() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "data.win";
    exe[n] = '\0';
    std::string path(exe);
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "data.win";
}

}  // namespace

int Runner_Main(int argc, char** argv) {
    Timing_Init();
    MemoryManager_Init();
    GameConsole.Output("\n***************************************\n *     Korvane v%d.%d.%d.%d    *\n***************************************\n",
                       kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild, kRunnerVersionRevision);

    std::string game = DefaultGamePath();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-game") == 0) game = argv[i + 1];
    }
    StartupConsole->Output("RunnerLoadGame: %s\n", game.c_str());
    GameConsole.Output("FAILED to load File %s\n", game.c_str());
    // No one can answer a message box here: it is logged instead.
    GameConsole.Output("Unable to find game!!: %s\n", game.c_str());
    return 1;
}
