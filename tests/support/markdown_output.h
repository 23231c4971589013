// What every result of the rich-text library's Markdown formatter must be,
// whatever text it was given: well-formed UTF-8 when the text was, and made
// only of bytes that its text or the markup the formatter writes brings (a
// byte left by an earlier, longer text, or read past the end, never comes
// back). The library's Markdown test and the formatter's fuzz target share it.
#pragma once
#include <bitset>
#include <cstdint>
#include <string_view>

// The bytes of the markup the formatter writes with the built-in styles:
// its tags, the built-in scales and colours, the list bullet and the quote's
// prefix. A game's styles bring their own names, prefixes and suffixes.
inline constexpr std::string_view kMarkdownOutput_BuiltInMarkup =
    "[indent][/indent][region,][/region][scale,0.90][/scale][d#15198183][/color]"
    "[i][b][bi][/i][/b][/bi][/font]- 0123456789.  ";

// Whether the bytes are well-formed UTF-8: every lead byte followed by as many
// continuation bytes as it announces, none cut off by the end.
inline bool MarkdownOutput_ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The first byte of `out` that neither `text` nor `markup` holds, or -1.
inline int MarkdownOutput_ForeignByte(std::string_view out, std::string_view text, std::string_view markup) {
    std::bitset<256> known;
    for (std::string_view from : {text, markup})
        for (char c : from) known.set(uint8_t(c));
    for (char c : out)
        if (!known.test(uint8_t(c))) return uint8_t(c);
    return -1;
}
