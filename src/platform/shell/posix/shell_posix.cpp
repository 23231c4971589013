#include "platform/shell/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::atomic<PlatformShellLauncher> g_launcher{nullptr};

bool Spawn(const char* const* argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    // The browser (or xdg-open) may outlive us; its exit is collected so it
    // does not linger as a zombie while the game runs.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

bool PlatformShell_OpenURL(const char* url) {
    if (!url) return false;
    std::string program = "xdg-open";
    if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
        program = browser;
        program = program.substr(0, program.find(':'));
        if (program.empty()) program = "xdg-open";
    }
    const char* argv[] = {program.c_str(), url, nullptr};
    const PlatformShellLauncher launcher = g_launcher.load();
    return launcher ? launcher(argv) : Spawn(argv);
}

void PlatformShell_SetLauncher(PlatformShellLauncher launcher) { g_launcher.store(launcher); }
