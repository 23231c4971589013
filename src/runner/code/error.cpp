// Runtime error reporting. For now every error is reported the way errors off
// the main thread are: logged on the game console and remembered as the last
// error. Throwing the script exception comes with the script runtime.
#include "runner/code/error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "runner/code/console.h"

namespace {
thread_local char g_lastText[1024];
std::atomic<bool> g_pending{false};
}  // namespace

void Error_Raise(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_lastText, sizeof g_lastText, format ? format : "", args);
    va_end(args);
    g_pending = true;
    GameConsole.Output("ERROR!!! :: %s\n", g_lastText);
}

void Error_Warning(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    GameConsole.Output("Warning! - %s(%d) : %s\n", "unknown", -1, text);
}

const char* Error_LastText() { return g_lastText; }
bool Error_Pending() { return g_pending; }
void Error_ClearPending() {
    g_pending = false;
    g_lastText[0] = '\0';
}
