#include "runner/base/debug_hooks.h"

#include <cstdarg>
#include <cstdio>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {
DebugHooks g_hooks;
}  // namespace

void DebugHooks_Install(const DebugHooks& hooks) {
    KV_ASSERT(Thread_IsMain());
    g_hooks = hooks;
}

const DebugHooks& DebugHooks_Get() { return g_hooks; }

void Debug_LogEvent(int32_t category, const char* format, ...) {
    if (!g_hooks.logEvent) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[511] = 0;
    g_hooks.logEvent(category, text);
}
