#include "runner/base/error_raise.h"

#include <cstdarg>
#include <cstdio>

#include "runner/base/console.h"

namespace {

void ReportToConsole(const char* text) { SystemConsole.Output("ERROR!!! :: %s\n", text); }

ErrorRaiseHandler g_handler{nullptr, ReportToConsole};

}  // namespace

void Error_SetRaiseHandler(const ErrorRaiseHandler& handler) {
    g_handler = handler;
    if (!g_handler.report) g_handler.report = ReportToConsole;
}

void Error_Raise(const char* format, ...) {
    if (g_handler.swallow && g_handler.swallow()) return;
    char text[ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    g_handler.report(text);
}

void Error_RaiseText(const char* text) { Error_Raise("%s", text ? text : ""); }
