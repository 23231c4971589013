#include "runner/base/utf8.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <cwctype>

int32_t Utf8_Length(const char* text) {
    if (!text) return 0;
    // strlen first, so the word loop below only reads bytes before the
    // terminator: reading the terminator's whole word would go past it.
    const size_t bytes = std::strlen(text);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t continuation = 0;
    size_t i = 0;
    // Eight bytes at a time: a byte 10xxxxxx has bit 7 set and bit 6 clear;
    // shifting the word left by one lines each byte's bit 6 up under its bit 7.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        continuation += static_cast<size_t>(std::popcount(w & ~(w << 1) & 0x8080808080808080ull));
    }
    for (; i < bytes; ++i) continuation += (s[i] & 0xC0) == 0x80;
    return static_cast<int32_t>(bytes - continuation);
}

const char* Utf8_FindLastOf(const char* text, char c1, char c2) {
    if (!text) return nullptr;
    const uint32_t want1 = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c1)));
    const uint32_t want2 = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c2)));
    // Walk back by index: a pointer before the text's first byte is not one
    // we may form.
    ptrdiff_t at = static_cast<ptrdiff_t>(std::strlen(text));
    while (at >= 0) {
        const uint32_t cp = Utf8_PeekChar(text + at);
        if (cp == want1 || cp == want2) return text + at;
        --at;
        while (at >= 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    }
    return nullptr;
}

namespace {

// U+2001 to U+2060: 0x2001-0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060.
constexpr bool IsWhitespace2000(uint32_t c) {
    return (c >= 0x2001 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060;
}

struct WhitespaceTable {
    bool flag[96];
    constexpr WhitespaceTable() : flag() {
        for (uint32_t i = 0; i < 96; ++i) flag[i] = IsWhitespace2000(0x2001 + i);
    }
};
constexpr WhitespaceTable kWhitespace2001;

}  // namespace

bool Utf8_IsWhitespaceChar(uint32_t c) {
    if (c <= 0x2000) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
               c == 0x2000;
    }
    if (c <= 0x2060) return kWhitespace2001.flag[c - 0x2001];
    return c == 0x3000 || c == 0xFEFF;
}

bool Utf8_IsWhitespace(const char* p) { return Utf8_IsWhitespaceChar(Utf8_PeekChar(p)); }

int Utf8_CompareNoCase(const char* a, const char* b) {
    for (;;) {
        const uint32_t ca = Utf8_GetChar(&a);
        const uint32_t cb = Utf8_GetChar(&b);
        const wint_t la = std::towlower(static_cast<wint_t>(ca & 0xFFFF));
        const wint_t lb = std::towlower(static_cast<wint_t>(cb & 0xFFFF));
        // Stop when either text ends: a code point whose low 16 bits are 0
        // folds like the terminator, and stepping on would leave the text.
        if (la != lb || ca == 0 || cb == 0) return static_cast<int>(ca - cb);
    }
}

int Utf8_CompareN(const char* a, const char* b, int32_t n) {
    if (n < 1) n = 1;
    for (int32_t i = 1;; ++i) {
        const uint32_t ca = Utf8_GetChar(&a);
        const uint32_t cb = Utf8_GetChar(&b);
        if (ca != cb || i >= n || ca == 0) return static_cast<int>(ca - cb);
    }
}
