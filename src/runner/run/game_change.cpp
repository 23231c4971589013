// The shared runner block and game_change.
#include "runner/run/game_change.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runner_block/runner_block.h"
#include "platform/time/timing.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/gfx/device.h"
#include "runner/gfx/swap_chain.h"
#include "runner/input/input_state.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/file_sandbox.h"
#include "runner/run/run_state.h"
#include "runner/window/window.h"

namespace {

// The descriptor number a new runner finds the block at.
constexpr int kChildBlockFd = 100;
// How long the old runner waits for the new one's first frame.
constexpr int64_t kHandOverTimeoutMicros = 60 * 1000000LL;

RunnerBlockMapping g_block;
bool g_available = false;
bool g_inherited = false;

void FillStartValues(WindowState* s) {
    std::memset(s, 0, sizeof *s);
    s->clientWidth = s->outerWidth = 640;
    s->clientHeight = s->outerHeight = 480;
    s->savedWidth = s->savedHeight = -1;
    s->minWidth = s->maxWidth = s->minHeight = s->maxHeight = -1;
    s->hasFocus = 1;
}

WindowState* Block() { return static_cast<WindowState*>(g_block.data); }

int32_t HandOverCount() { return std::atomic_ref<int32_t>(Block()->uncloakCount).load(); }

// Maps the block a parent runner handed over; false when there is none.
bool MapInherited() {
    const char* text = std::getenv(kRunnerBlockVariable);
    if (!text) return false;
    char value[32];
    std::snprintf(value, sizeof value, "%s", text);
    unsetenv(kRunnerBlockVariable);
    char* end = nullptr;
    errno = 0;
    const unsigned long long fd = std::strtoull(value, &end, 16);
    int error = EBADF;
    if (end == value || *end || errno || fd > 0x7fffffff ||
        !RunnerBlock_MapInherited(int(fd), sizeof(WindowState), &g_block, &error)) {
        SystemConsole.Output("Unable to map inherited SharedRunnerBlock (error %u)!\n", unsigned(error));
        std::fflush(nullptr);
        _exit(1);
    }
    return true;
}

void F_GameChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (g_RunSettings.wallpaper) {
        Error_Raise("Error :: %s invalid in a Live Wallpaper\n", "game_change");
        return;
    }
    Runner_ChangeGame("", ZZGS(args, 1), ZZGS(args, 0));
}

constexpr BuiltinFunctionEntry kGameChangeBuiltins[] = {
    {"game_change", F_GameChange, 2},
};

// Records the window as the new runner is to build it.
void RecordWindow(WindowState* s) {
    s->clientWidth = s->outerWidth = Window_GetClientWidth();
    s->clientHeight = s->outerHeight = Window_GetClientHeight();
    s->x = Window_GetX();
    s->y = Window_GetY();
    s->placement[0] = 44;  // the placement record's length; no placement is kept here
}

// This runner's parts go before the wait, so that the new one finds the
// audio device, the input recording files and the graphics memory free and
// this process holds little while both live; the window stays on screen
// until the new runner shows its first frame. The log line says what is left.
void ShutDownForHandOver() {
    // The audio library's threads end before anything they could reach goes.
    Audio_Quit();
    IO_Shutdown();
    GR_D3D_Release();
    Buffer_FreeAll();
    GC_SyncThread();
    Ds_DestroyAll();
    GC_CollectFull();
    GC_ResetGenerations();
    int32_t containers = 0;
    for (int32_t kind = 1; kind < DS_KIND_COUNT; ++kind) containers += Ds_CountLive(kind, nullptr, nullptr);
    SystemConsole.Output(
        "game_change: audio %s, graphics device %s, %d buffers and %d data structures left; waiting for the new "
        "game\n",
        AudioLibraryState == 1 ? "running" : "stopped", GR_D3D_Device ? "kept" : "released",
        Buffer_GetStats(nullptr, nullptr), containers);
}

// Waits for the new runner's first frame; never returns.
[[noreturn]] void AwaitHandOver(int64_t child, int32_t before) {
    const int64_t start = Timing_GetMicros();
    for (;;) {
        if (HandOverCount() != before) {
            std::fflush(nullptr);
            _exit(0);
        }
        int code = 0;
        if (RunnerBlock_ChildEnded(child, &code)) {
            SystemConsole.Output("game_change: the new game ended before its first frame (exit code %d)\n", code);
            std::fflush(nullptr);
            _exit(code < 0 ? 1 : code);
        }
        if (Timing_GetMicros() - start > kHandOverTimeoutMicros) {
            SystemConsole.Output("game_change: the new game showed no frame within %d seconds\n",
                                 int(kHandOverTimeoutMicros / 1000000));
            std::fflush(nullptr);
            _exit(1);
        }
        usleep(2000);
    }
}

}  // namespace

void SharedRunnerBlock_Init() {
    if (!g_block.data) {
        g_inherited = MapInherited();
        if (!g_inherited) {
            int error = 0;
            bool mappingFailed = false;
            if (RunnerBlock_Create(sizeof(WindowState), &g_block, &error, &mappingFailed)) {
                FillStartValues(Block());
            } else if (mappingFailed) {
                SystemConsole.Output(
                    "Unable to map SharedRunnerBlock (error %u), game_change() will be unavailable\n", unsigned(error));
            } else {
                SystemConsole.Output(
                    "Unable to create file mapping for SharedRunnerBlock (error %u), game_change() will be "
                    "unavailable\n",
                    unsigned(error));
            }
        }
    } else {
        // A later pass of this process starts afresh.
        g_inherited = false;
        FillStartValues(Block());
    }
    g_available = g_block.data != nullptr;
    if (!g_available) return;
    g_pWindowState = Block();
    g_WindowOwnState = g_inherited ? 0 : 1;
}

bool SharedRunnerBlock_Available() { return g_available; }
bool SharedRunnerBlock_Inherited() { return g_inherited; }

void SharedRunnerBlock_Publish() {
    if (!g_available) return;
    char value[32];
    std::snprintf(value, sizeof value, "%X", unsigned(kChildBlockFd));
    setenv(kRunnerBlockVariable, value, 1);
}

void SharedRunnerBlock_Withdraw() { unsetenv(kRunnerBlockVariable); }

std::vector<std::string> GameChange_SplitParameters(const char* parameters) {
    std::vector<std::string> words;
    if (!parameters) return words;
    const char* p = parameters;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '"') quoted = !quoted;
            else word += *p;
        }
        words.push_back(word);
    }
    return words;
}

std::string GameChange_WorkingFolder(const std::string& current, const char* given) {
    const std::string base = Sandbox_Normalise(current);
    const std::string joined = Sandbox_Normalise(current + "/" + (given ? given : ""));
    if (joined == base) return joined;
    const std::string prefix = base == "/" ? base : base + "/";
    return joined.compare(0, prefix.size(), prefix) == 0 ? joined : std::string();
}

void Runner_ChangeGame(const char* program, const char* parameters, const char* workingDirectory) {
    if (!program || !g_available) return;
    std::string path = program, folder = workingDirectory ? workingDirectory : "";
    if (path.empty()) {
        path = RunnerBlock_ExecutablePath();
        if (path.empty() || path.size() >= 1024) return;
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return;
        folder = GameChange_WorkingFolder(cwd, workingDirectory);
        if (folder.empty()) {
            SystemConsole.Output("game_change: working folder \"%s\" is outside \"%s\"\n",
                                 workingDirectory ? workingDirectory : "", cwd);
            return;
        }
        SystemConsole.Output("Setting workingdir to %s\n", folder.c_str());
    }
    RecordWindow(Block());
    SharedRunnerBlock_Publish();
    const int32_t before = HandOverCount();
    std::vector<std::string> argv{path};
    for (std::string& word : GameChange_SplitParameters(parameters)) argv.push_back(std::move(word));
    int error = 0;
    const int64_t child = RunnerBlock_Spawn(path.c_str(), argv, folder.c_str(), g_block, kChildBlockFd, &error);
    SharedRunnerBlock_Withdraw();
    if (child < 0) {
        SystemConsole.Output("CreateProcess() failed with error code: 0x%x\n", unsigned(error));
        return;
    }
    Block()->childThreadId = uint32_t(child);
    WindowState* s = Block();
    if (s->fullscreen && !s->borderlessFullscreen) {
        SystemConsole.Output(
            "WARNING: game_change() called while in full-screen mode! This will not transition cleanly due to mode "
            "switching. Use of windowed/borderless full-screen is suggested instead.\n");
        Window_SetFullscreen(false);
        Window_SetShowBorder(false);
        const uint64_t size = Display_GetMonitorSize();
        Window_SetPosition(0, 0);
        Window_SetSize(int32_t(uint32_t(size)), int32_t(uint32_t(size >> 32)));
        s->fullscreen = 1;
    }
    ShutDownForHandOver();
    AwaitHandOver(child, before);
}

std::span<const BuiltinFunctionEntry> GameChangeFunctions_Builtins() { return kGameChangeBuiltins; }
