#include "runner/base/error_raise.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_capture.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {

void ReportToConsole(const char* text) { SystemConsole.Output("ERROR!!! :: %s\n", text); }

ErrorRaiseHandler g_handler{nullptr, ReportToConsole};

// The innermost open capture; main thread only.
ErrorRaiseCapture* g_capture = nullptr;

}  // namespace

void Error_SetRaiseHandler(const ErrorRaiseHandler& handler) {
    g_handler = handler;
    if (!g_handler.report) g_handler.report = ReportToConsole;
}

ErrorRaiseCapture::ErrorRaiseCapture() : outer_(g_capture) {
    KV_ASSERT(Thread_IsMain());
    g_capture = this;
}

ErrorRaiseCapture::~ErrorRaiseCapture() { g_capture = outer_; }

void Error_Raise(const char* format, ...) {
    // Only the main thread opens captures, so only it looks.
    ErrorRaiseCapture* capture = Thread_IsMain() ? g_capture : nullptr;
    if (capture && capture->raised_) return;
    if (!capture && g_handler.swallow && g_handler.swallow()) return;
    char text[ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (capture) {
        std::memcpy(capture->text_, text, sizeof text);
        capture->raised_ = true;
        return;
    }
    g_handler.report(text);
}

void Error_RaiseText(const char* text) { Error_Raise("%s", text ? text : ""); }
