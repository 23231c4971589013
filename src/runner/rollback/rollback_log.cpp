#include "runner/rollback/rollback_log.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/time/timing.h"
#include "platform/window/window.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"

namespace {

struct LogState {
    std::once_flag decided;
    bool enabled = false;
    bool toFile = false;
    bool started = false;
    int64_t startMs = 0;
    FILE* file = nullptr;
};
LogState* g_Log = new LogState();

void Decide() {
    std::call_once(g_Log->decided, [] {
        g_Log->enabled = Rollback_EnvFlag("ggpo_log");
        g_Log->toFile = Rollback_EnvFlag("ggpo_log_file");
    });
}

}  // namespace

bool Rollback_EnvFlag(const char* name) {
    char* value = Platform_GetEnv(name);
    if (!value) return false;
    // The value is read from a 1024-byte buffer: what lies beyond is not seen.
    char text[1024];
    std::snprintf(text, sizeof text, "%s", value);
    KV_FREE(value);
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    if (*p == '+' || *p == '-') ++p;
    bool nonZero = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (*p != '0') nonZero = true;
    return nonZero || strcasecmp(text, "true") == 0;
}

void Rollback_Log(const char* format, ...) {
    Decide();
    if (!g_Log->enabled) return;
    const int64_t now = Timing_GetMicros() / 1000;
    if (!g_Log->started) {
        g_Log->started = true;
        g_Log->startMs = now;
    }
    if (g_Log->toFile && !g_Log->file) {
        char name[128];
        std::snprintf(name, sizeof name, "log-%d.log", int(getpid()));
        g_Log->file = std::fopen(name, "w");  // tried again at the next line when it fails
    }
    FILE* out = g_Log->file ? g_Log->file : stdout;
    const int64_t e = now - g_Log->startMs;
    std::fprintf(out, "%d.%03d : ", int(e / 1000), int(e % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void Rollback_LogReset() {
    if (g_Log->file) std::fclose(g_Log->file);
    delete g_Log;
    g_Log = new LogState();
}

void Rollback_AssertFailed(const char* expression, const char* file, int32_t line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", expression, file, int(line), int(getpid()));
    Rollback_Log("%s\n\n\n\n", text);
    if (!PlatformMessageBox_Show("GGPO Assertion Failed", text)) std::fprintf(stderr, "%s\n", text);
    std::fflush(nullptr);
    std::_Exit(1);
}
