// Main-thread marker.
#include "runner/base/main_thread.h"

#include "runner/base/console.h"

namespace {
thread_local uint32_t t_marker = 0;
}

void Thread_SetMainThread() { t_marker = MAIN_THREAD_MARKER; }
void Thread_ClearMainThread() { t_marker = 0; }
bool Thread_IsMain() { return t_marker == MAIN_THREAD_MARKER; }

bool Thread_CheckMain(const char* reason) {
    if (t_marker == MAIN_THREAD_MARKER) return true;
    SystemConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n", reason);
    return false;
}
