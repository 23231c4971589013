// The quoted texts of wadkit's text formats (description files and assembly):
// escapes \" \\ \n \t \0 and \xHH.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Reads the body of a quoted text that starts at `i` (just after the opening
// quote) into `out`, unescaped, and leaves `i` after the closing quote. False
// with a message in `error` for an unterminated text or a bad escape.
bool Wadkit_ReadQuoted(std::string_view line, size_t& i, std::string& out, std::string& error);
