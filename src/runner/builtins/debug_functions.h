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
// text and an unmatched brace stay as written.
std::string String_FormatPlaceholders(const char* format, const std::vector<const char*>& texts, bool escape);
