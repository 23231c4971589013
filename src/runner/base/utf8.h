// Character-level helpers over the runner's text: zero-terminated UTF-8.
//
// Nothing here validates text. A character is found by its lead byte alone
// (Utf8_LeadLength) and continuation bytes are never checked, so a stray
// continuation byte reads as the start of a 2- or 3-byte character. The one
// check the decoders do make is for the terminator: a character cut short by
// it ends there, and no routine ever reads a byte past the terminator.
//
// All routines are pure and safe on any thread.
#pragma once
#include <cstdint>

// Byte length of the character a lead byte starts: 0x00-0x7F 1; 0xF0-0xF7 4;
// otherwise 3 when bit 5 is set (0xA0-0xBF, 0xE0-0xEF, 0xF8-0xFF), else 2.
inline int Utf8_LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    return (lead & 0x20) ? 3 : 2;
}

// Bytes the character at p takes, stopping at the terminator: a character cut
// short ends before it. At the terminator itself it is 1, as Utf8_GetChar moves.
inline int Utf8_CharLength(const char* p) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const int n = Utf8_LeadLength(s[0]);
    for (int i = 1; i < n; ++i) {
        if (s[i] == 0) return i;
    }
    return n;
}

// Code point of the character at p and, in *length, the bytes it takes
// (Utf8_CharLength). The top two bits of continuation bytes are ignored; a
// character cut short by the terminator decodes as if the missing bytes were
// continuation bytes with no payload.
inline uint32_t Utf8_DecodeAt(const char* p, int* length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const uint32_t b0 = s[0];
    if (b0 < 0x80) {
        *length = 1;
        return b0;
    }
    const int n = Utf8_LeadLength(static_cast<unsigned char>(b0));
    uint32_t cp = b0 & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (int i = 1; i < n; ++i) {
        const uint32_t b = s[i];
        if (b == 0) {
            *length = i;
            return cp << (6 * (n - i));
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *length = n;
    return cp;
}

// Code point of the character at *cursor; the cursor moves past it.
inline uint32_t Utf8_GetChar(const char** cursor) {
    int n;
    const uint32_t cp = Utf8_DecodeAt(*cursor, &n);
    *cursor += n;
    return cp;
}
inline uint32_t Utf8_GetChar(char** cursor) {
    int n;
    const uint32_t cp = Utf8_DecodeAt(*cursor, &n);
    *cursor += n;
    return cp;
}

// Code point of the character at p; nothing moves.
inline uint32_t Utf8_PeekChar(const char* p) {
    int n;
    return Utf8_DecodeAt(p, &n);
}

// Writes the encoding of c (1 to 4 bytes, no terminator) at the start of a
// buffer with room for 4 and returns its byte count. Bits above bit 20 are
// dropped; surrogates and values past U+10FFFF encode like any other.
inline int Utf8_EncodeChar(char* buffer, uint32_t c) {
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Writes the encoding of c at *cursor, which then moves past it. The caller
// guarantees room for 4 bytes.
inline void Utf8_PutChar(char** cursor, uint32_t c) { *cursor += Utf8_EncodeChar(*cursor, c); }

// Number of characters: the bytes up to the terminator that are not
// continuation bytes (10xxxxxx). Null counts as empty.
int32_t Utf8_Length(const char* text);

// The last character whose code point equals c1 or c2 (each taken as a signed
// 8-bit value, so only ASCII can match), searching back from the terminator,
// which itself matches 0. Null when there is none. Never stops inside a
// multi-byte character.
const char* Utf8_FindLastOf(const char* text, char c1, char c2);
inline char* Utf8_FindLastOf(char* text, char c1, char c2) {
    return const_cast<char*>(Utf8_FindLastOf(static_cast<const char*>(text), c1, c2));
}

// True when the character at p is in the trim builtins' whitespace set:
// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+180E, U+2000-U+200D,
// U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF.
bool Utf8_IsWhitespace(const char* p);
// The same test on a code point already decoded.
bool Utf8_IsWhitespaceChar(uint32_t c);

// 0 when the texts are equal ignoring case, nonzero otherwise. Case is folded
// by the C library's wide lower-case mapping on the low 16 bits of each code
// point, so it follows the process's LC_CTYPE.
int Utf8_CompareNoCase(const char* a, const char* b);

// 0 when the first n characters of a and b are equal (or both texts end
// together before that); otherwise the first differing code point of a minus
// that of b. n <= 0 compares the first characters, as n = 1 does.
int Utf8_CompareN(const char* a, const char* b, int32_t n);
