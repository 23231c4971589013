// Raising a runtime error, from any floor of the runner.
//
// What becomes of a raised error (a script exception, the fatal report, a
// queue entry for the main thread) is decided by the script layer, which
// installs itself as the handler when the runner starts (Error_Install in
// code/error.h). Until a handler is installed the text goes to the system
// console.
#pragma once
#include <cstddef>

// Raised texts are cut to this many bytes, terminator included.
constexpr size_t ERROR_TEXT_SIZE = 1024;

// Formats into ERROR_TEXT_SIZE bytes and hands the text to the handler.
void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Raises text as it is, without formatting it again.
void Error_RaiseText(const char* text);

struct ErrorRaiseHandler {
    // True when the error is to be dropped before its text is even made (the
    // running code suppresses errors); the handler notes it as it needs.
    bool (*swallow)();
    void (*report)(const char* text);
};
void Error_SetRaiseHandler(const ErrorRaiseHandler& handler);
