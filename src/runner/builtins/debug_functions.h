// Diagnostic output builtins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runner/core/value.h"

// Registers show_debug_message, show_debug_message_ext, the debug overlay's
// switches and window_post_message.
void DebugFunctions_Register();

// What the overlay builtins leave for the debug overlay to show. The open
// windows are g_RunSettings.debugOverlayFlags (bit 30 the overlay, bit 1 the
// frame rate, bit 2 the log; audio and views are set elsewhere); the
// collapsed ones g_RunSettings.debugOverlayCollapsed, by the same bits.
constexpr uint32_t kDebugWindowOverlay = 1u << 30;
constexpr uint32_t kDebugWindowFrameRate = 1u << 1;
constexpr uint32_t kDebugWindowLog = 1u << 2;
struct DebugOverlayState {
    float scale = 1.0f;
    float alpha = 0.8f;
    bool gamepadInput = true;
    int32_t gamepadIndex = -1;
};
extern DebugOverlayState g_DebugOverlay;
// Back to the state at start (tests, a new pass).
void DebugOverlay_Reset();

// Prints a value's text on the game console: a string as it is, anything else
// as `string` shows it; texts over 1024 bytes go out in pieces.
void ShowDebugMessage(const RValue* value);
void ShowDebugMessageText(const char* text);

// Fills the numbered placeholders "{0}", "{1}"... of a format with the texts;
// with `escape`, "{{" and "}}" give single braces. A placeholder without a
// text and an unmatched brace stay as written; with no texts at all the format
// comes back unchanged, escapes included. No format gives the empty text.
// Characters are stepped by their lead byte, never past the terminator.
std::string String_FormatPlaceholders(const char* format, const std::vector<const char*>& texts, bool escape);
// The same into a new string value (result's old contents released), sized
// exactly: count texts, a null text reading as empty.
void String_FormatPlaceholders(RValue* result, const char* format, const char* const* texts, int32_t count,
                               bool escape);
