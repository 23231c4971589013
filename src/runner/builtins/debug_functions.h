// Diagnostic output builtins.
#pragma once
#include <string>
#include <vector>

#include "runner/core/value.h"

// Registers show_debug_message.
void DebugFunctions_Register();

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
