// Holding back raised errors for a step that checks untrusted input whole
// before it changes anything and says itself what it refused.
#pragma once
#include "runner/base/error_raise.h"

// While one lives, what the main thread raises reaches no handler (no report,
// no script exception) and the first text is kept. No script may run inside
// one. Captures nest; other threads raise as always. Main thread only.
class ErrorRaiseCapture {
public:
    ErrorRaiseCapture();
    ~ErrorRaiseCapture();
    ErrorRaiseCapture(const ErrorRaiseCapture&) = delete;
    ErrorRaiseCapture& operator=(const ErrorRaiseCapture&) = delete;

    bool Raised() const { return raised_; }
    // The first raised text (empty when none).
    const char* Text() const { return text_; }

private:
    friend void Error_Raise(const char* format, ...);
    ErrorRaiseCapture* outer_;
    bool raised_ = false;
    char text_[ERROR_TEXT_SIZE] = {};
};
