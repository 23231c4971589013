#include "quoted_text.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool Wadkit_ReadQuoted(std::string_view line, size_t& i, std::string& out, std::string& error) {
    for (;;) {
        if (i >= line.size()) return error = "unterminated quoted text", false;
        char c = line[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= line.size()) return error = "unterminated quoted text", false;
        c = line[i++];
        switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '"': case '\\': out += c; break;
            case 'x': {
                const int hi = i < line.size() ? HexValue(line[i]) : -1;
                const int lo = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) return error = "\\x needs two hex digits", false;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return error = std::string("unknown escape \\") + c, false;
        }
    }
}
