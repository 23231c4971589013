#include "runner/run/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crash/crash.h"
#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"
#include "runner/code/link_table.h"
#include "runner/code/stacktrace.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/run/save_path.h"

namespace {

char* g_gameDirPrefix = nullptr;
char* g_savePrePend = nullptr;
char* g_modulePath = nullptr;

// Fixed when the crash handler is installed: the fault handler may not allocate.
char g_dumpPath[PATH_MAX];
char g_dumpFolder[PATH_MAX];

char* CopyText(const std::string& s) {
    char* p = static_cast<char*>(KV_ALLOC(s.size() + 1, false));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// $name, or $HOME/fallback when that is unset or empty.
std::string XdgFolder(const char* name, const char* fallback) {
    std::string result;
    if (char* v = Platform_GetEnv(name)) {
        result = v;
        KV_FREE(v);
    }
    if (!result.empty()) return result;
    if (char* home = Platform_GetEnv("HOME")) {
        if (*home) result = std::string(home) + "/" + fallback;
        KV_FREE(home);
    }
    return result;
}

bool PlainPart(const std::string& part) { return !part.empty() && part[0] != '.'; }

std::string NewUuid() {
    unsigned char b[16] = {};
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (read(fd, b, sizeof b) != ssize_t(sizeof b)) std::memset(b, 0, sizeof b);
        close(fd);
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void OnCrash(int sig, const void* address) {
    const int out = STDOUT_FILENO;
    CrashReport_WriteText(out, "\nException detected during headless!\nKVL stack frame is!\n");
    Runner_WriteScriptStack(out);
    ScriptStackFrame* head = *CodeLink_StackTraceHead();
    if (head && head->name) {
        CrashReport_WriteText(out, "Failing function is\n");
        CrashReport_WriteText(out, head->name);
        CrashReport_WriteText(out, "\n");
    }
    if (g_dumpPath[0]) {
        CrashReport_WriteText(out, "CreateMiniDump called...\n");
        mkdir(g_dumpFolder, 0755);
        const int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            CrashReport_WriteText(out, "CreateFile ");
            CrashReport_WriteText(out, g_dumpPath);
            CrashReport_WriteText(out, " failed. Error: ");
            CrashReport_WriteDecimal(out, errno);
            CrashReport_WriteText(out, " \n");
        } else {
            CrashReport_WriteText(fd, "signal ");
            CrashReport_WriteDecimal(fd, sig);
            CrashReport_WriteText(fd, " at 0x");
            CrashReport_WriteHex(fd, reinterpret_cast<uintptr_t>(address), 16);
            CrashReport_WriteText(fd, "\nKVL stack:\n");
            Runner_WriteScriptStack(fd);
            CrashReport_WriteText(fd, "native stack:\n");
            CrashReport_WriteBacktrace(fd);
            close(fd);
            CrashReport_WriteText(out, "Minidump created.\nMinidump filepath is ");
            CrashReport_WriteText(out, g_dumpPath);
            CrashReport_WriteText(out, ".\n");
        }
    }
    CrashReport_WriteText(out, "Exception happened code=");
    CrashReport_WriteHex(out, unsigned(sig), 8);
    CrashReport_WriteText(out, " address=0x");
    CrashReport_WriteHex(out, reinterpret_cast<uintptr_t>(address), 16);
    CrashReport_WriteText(out, "\n");
}

}  // namespace

const char* GetGameDirPrefix() {
    if (g_gameDirPrefix) return g_gameDirPrefix;
    const char* path = g_RunSettings.gameFile ? g_RunSettings.gameFile : "";
    const char* slash = std::strrchr(path, '/');
    g_gameDirPrefix = CopyText(slash ? std::string(path, size_t(slash - path) + 1) : std::string("/"));
    return g_gameDirPrefix;
}

const char* GetSavePrePend() {
    if (g_savePrePend && *g_savePrePend) return g_savePrePend;
    // One folder of the data folder, whatever the data file calls the game.
    const std::string project = Header_ProjectFolderName();
    if (project.empty()) return g_savePrePend ? g_savePrePend : "";
    const bool roaming = (g_GameHeader.windowFlags & (1u << 13)) != 0;
    const std::string folder =
        roaming ? XdgFolder("XDG_CONFIG_HOME", ".config") : XdgFolder("XDG_DATA_HOME", ".local/share");
    if (folder.empty()) return g_savePrePend ? g_savePrePend : "";
    std::string prefix = folder;
    if (prefix.back() != '/') prefix += '/';
    prefix += project;
    prefix += '/';
    if (g_savePrePend) KV_FREE(g_savePrePend);
    g_savePrePend = CopyText(prefix);
    StartupConsole->Output("SavePrePend = %s\n", g_savePrePend);
    return g_savePrePend;
}

const char* GetModulePathUtf8() {
    if (g_modulePath) return g_modulePath;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    g_modulePath = CopyText(n > 0 ? std::string(exe, size_t(n)) : std::string());
    return g_modulePath;
}

void Process_ResetPaths() {
    if (g_gameDirPrefix) KV_FREE(g_gameDirPrefix);
    if (g_savePrePend) KV_FREE(g_savePrePend);
    g_gameDirPrefix = nullptr;
    g_savePrePend = nullptr;
}

namespace {

// Moves `from` (in folder `src`) to `to` (in folder `dst`) unless `to` exists.
bool MoveNoReplace(int src, const char* from, int dst, const char* to) {
    if (renameat2(src, from, dst, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (linkat(src, from, dst, to, 0) != 0) return false;
    if (unlinkat(src, from, 0) != 0) {
        const int saved = errno;
        unlinkat(dst, to, 0);
        errno = saved;
        return false;
    }
    return true;
}

// True for "", "/", "//", ...: never a game folder to rewrite.
bool IsRootOrEmpty(const char* folder) {
    for (const char* p = folder; *p; ++p)
        if (*p != '/') return false;
    return true;
}

}  // namespace

int32_t Runner_FixAtSignFiles(const char* folder) {
    if (!folder || IsRootOrEmpty(folder)) return 0;
    const int top = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return 0;
    std::string base(folder);
    if (base.back() != '/') base += '/';
    std::vector<std::string> names;
    if (const int listFd = dup(top); listFd >= 0) {
        if (DIR* d = fdopendir(listFd)) {
            while (dirent* e = readdir(d))
                if (std::strchr(e->d_name, '@')) names.emplace_back(e->d_name);
            closedir(d);
        } else {
            close(listFd);
        }
    }
    std::sort(names.begin(), names.end());
    int32_t moved = 0;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !(st.st_mode & S_IWUSR))
            continue;
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t at; (at = name.find('@', start)) != std::string::npos; start = at + 1)
            parts.push_back(name.substr(start, at - start));
        parts.push_back(name.substr(start));
        if (!std::all_of(parts.begin(), parts.end(), PlainPart)) {
            SystemConsole.Output("Not moving \"%s\": a part of its name is not a plain name\n", name.c_str());
            continue;
        }
        // Each folder on the way is made (an existing one is kept) and then
        // opened without following links, so nothing leaves the game folder.
        const std::string file = parts.back();
        parts.pop_back();
        const int at = Folder_OpenBelow(top, parts, true);
        int failure = errno;
        std::string to;
        for (const std::string& part : parts) to += part + '/';
        to += file;
        if (at < 0 || !MoveNoReplace(top, name.c_str(), at, file.c_str())) {
            if (at >= 0) failure = errno;
            const int why = failure == ELOOP || failure == ENOTDIR ? ENOTDIR : failure;
            SystemConsole.Output("Unable to move \"%s%s\" to \"%s%s\": %s\n", base.c_str(), name.c_str(), base.c_str(),
                                 to.c_str(), why == EEXIST ? "the file exists" : std::strerror(why));
            if (at >= 0) close(at);
            continue;
        }
        close(at);
        ++moved;
    }
    close(top);
    return moved;
}

char* Minidump_FilePath(const char* folder, const char* uuid) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/' && f.back() != '\\') f += '/';
    return CopyText(f + uuid + ".dmp");
}

void Runner_InstallCrashHandler() {
    const char* folder = g_RunSettings.minidumpDir && *g_RunSettings.minidumpDir ? g_RunSettings.minidumpDir
                                                                                   : GetSavePrePend();
    g_dumpPath[0] = '\0';
    g_dumpFolder[0] = '\0';
    if (folder && *folder) {
        const std::string uuid = NewUuid();
        SystemConsole.Output("minidump - %s\n", uuid.c_str());
        char* path = Minidump_FilePath(folder, uuid.c_str());
        if (std::strlen(path) < sizeof g_dumpPath && std::strlen(folder) < sizeof g_dumpFolder) {
            std::strcpy(g_dumpPath, path);
            std::strcpy(g_dumpFolder, folder);
        }
        KV_FREE(path);
    }
    Crash_Install(OnCrash);
}

void Runner_WriteScriptStack(int fd) {
    for (ScriptStackFrame* f = *CodeLink_StackTraceHead(); f; f = f->previous) {
        CrashReport_WriteText(fd, f->name ? f->name : "<unknown>");
        if (f->line >= 0) {
            CrashReport_WriteText(fd, ":");
            CrashReport_WriteDecimal(fd, f->line + 1);
        }
        CrashReport_WriteText(fd, "\n");
    }
}

std::string Splash_Path() { return std::string(GetGameDirPrefix()) + "splash.png"; }

bool Splash_IsAvailable() { return access(Splash_Path().c_str(), R_OK) == 0; }

SplashQuad Splash_Letterbox(float w, float h, float iw, float ih) {
    if (w <= 0 || h <= 0 || iw <= 0 || ih <= 0) return {0, 0, w, h};
    const float a = iw / ih;
    const float r = w / h;
    if (r > a) {
        const float m = (1.0f - a / r) / 2.0f;
        return {w * m, 0.0f, w * (1.0f - m), h};
    }
    if (r < a) {
        const float m = (1.0f - r / a) / 2.0f;
        return {0.0f, h * m, w, h * (1.0f - m)};
    }
    return {0.0f, 0.0f, w, h};
}

float Display_GetFrequency() {
    int32_t display = PlatformDisplay_OfWindow();
    if (display < 0) display = PlatformDisplay_Primary();
    return display < 0 ? 0.0f : float(PlatformDisplay_GetRefreshRate(display));
}

void Console_PrintStdout(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

float Math_ClampCoord16000(float v) { return std::clamp(v, -16000.0f, 16000.0f); }


void Runner_SetReleaseMode(bool debugChecks) { DsGrid_SelectAccessors(debugChecks); }
bool Runner_DebugChecks() { return DsGrid_CheckedAccess(); }
