#include "runner/base/support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"

namespace {

// ---- hashing ----

inline uint32_t Load32LE(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- CRC-32 ----

// Slicing-by-8 tables: row 0 is the plain reflected table, row k advances a
// byte through k further zero bytes. Built at compile time, so every thread
// sees them ready without any start-up ordering.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int row = 1; row < 8; ++row)
        for (uint32_t i = 0; i < 256; ++i) t[row][i] = (t[row - 1][i] >> 8) ^ t[0][t[row - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

uint32_t Crc32_Run(const unsigned char* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes per step; gives exactly the byte-at-a-time register.
        while (n >= 8) {
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + 4, 4);
            lo ^= crc;
            crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
                  kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
            p += 8;
            n -= 8;
        }
    }
    while (n--) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// ---- Base64 ----

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> value, -1 outside the alphabet ('=' and the terminator included).
constexpr std::array<int8_t, 256> MakeBase64Values() {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return v;
}

constexpr std::array<int8_t, 256> kBase64Values = MakeBase64Values();

inline int Base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

inline int ClampToInt(size_t v) { return v > size_t(INT_MAX) ? INT_MAX : int(v); }

char* NewString(const char* bytes, size_t n) {
    char* s = static_cast<char*>(KV_ALLOC(n + 1, false));
    if (n) std::memcpy(s, bytes, n);
    s[n] = '\0';
    return s;
}

}  // namespace

uint32_t MurmurHash3_32(const void* bytes, size_t length, uint32_t seed) {
    constexpr uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = Load32LE(p + 4 * i);
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
        h = std::rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const unsigned char* tail = p + 4 * blocks;
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = std::rotl(k, 15);
            k *= c2;
            h ^= k;
    }
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t String_Hash(const char* text) {
    if (!text) return MurmurHash3_32(nullptr, 0, 0);
    return MurmurHash3_32(text, std::strlen(text), 0);
}

bool String_Equal(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}

// The tables are constant data; nothing is left to build at start-up.
void Crc32_InitTable() {}

uint32_t Crc32_Eight(const void* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t lo = uint32_t(word) ^ 0xFFFFFFFFu;
        const uint32_t hi = uint32_t(word >> 32);
        return kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
               kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
    }
    return Crc32_Run(static_cast<const unsigned char*>(bytes), 8);
}

uint32_t Crc32_Update(const void* bytes, int32_t length) {
    if (length <= 0 || !bytes) return 0xFFFFFFFFu;
    return Crc32_Run(static_cast<const unsigned char*>(bytes), static_cast<size_t>(length));
}

uint32_t Crc32_String(const char* text) {
    if (!text) return 0xFFFFFFFFu;
    return Crc32_Run(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

void Base64_Encode(const void* bytes, size_t n, char* out, size_t size) {
    const size_t length = (n + 2) / 3 * 4;
    if (size < length + 1) {
        if (out && size) out[0] = '\0';
        Error_Raise("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                    ClampToInt(length), ClampToInt(size));
        return;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = kBase64Alphabet[g >> 18];
        *o++ = kBase64Alphabet[(g >> 12) & 63];
        *o++ = kBase64Alphabet[(g >> 6) & 63];
        *o++ = kBase64Alphabet[g & 63];
    }
    if (const size_t rem = n - i) {
        const uint32_t g = uint32_t(p[i]) << 16 | (rem == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = kBase64Alphabet[g >> 18];
        *o++ = kBase64Alphabet[(g >> 12) & 63];
        *o++ = rem == 2 ? kBase64Alphabet[(g >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = '\0';
}

size_t Base64_DecodedLength(const char* text) {
    if (!text) return 0;
    const size_t len = std::strlen(text);
    if (len == 0) return 0;
    const size_t groups = (len + 3) / 4;
    const char* last = text + 4 * (groups - 1);
    // The last group's first character lies inside the text, so the count
    // stops at the terminator at the latest.
    size_t extra = 0;
    for (size_t i = 1; i < 4 && Base64Value(last[i]) >= 0; ++i) ++extra;
    return 3 * (groups - 1) + extra;
}

void Base64_Decode(const char* text, size_t size, void* out, bool terminate) {
    auto* o = static_cast<unsigned char*>(out);
    if (!o || size == 0) return;
    const size_t capacity = terminate ? size - 1 : size;
    size_t written = 0;
    if (text) {
        uint32_t group = 0;
        int k = 0;
        for (const char* c = text; written < capacity; ++c) {
            const int v = Base64Value(*c);
            if (v < 0) break;
            group = group << 6 | uint32_t(v);
            if (++k == 4) {
                const unsigned char b[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
                for (int j = 0; j < 3 && written < capacity; ++j) o[written++] = b[j];
                group = 0;
                k = 0;
            }
        }
        if (k > 0 && written < capacity) {
            // A partial group of k characters carries k - 1 bytes.
            group <<= 6 * (4 - k);
            const unsigned char b[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
            for (int j = 0; j < k - 1 && written < capacity; ++j) o[written++] = b[j];
        }
    }
    if (terminate) o[written] = '\0';
}

float Math_FModPositive(float x, float m) {
    if (m <= 0.0f || (x >= 0.0f && x < m)) return x;
    return std::fmod(std::fmod(x, m) + m, m);
}

uint32_t NextPowerOfTwo(uint32_t v) {
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

char* Path_GetDirectory(const char* path, bool keep) {
    // Separators are ASCII and never a UTF-8 continuation byte, so a byte scan
    // finds the same separator as a walk over whole characters.
    const char* sep = nullptr;
    if (path)
        for (const char* c = path; *c; ++c)
            if (*c == '/' || *c == '\\') sep = c;
    if (!sep) return NewString("", 0);
    const size_t length = static_cast<size_t>(sep - path) + (keep ? 1 : 0);
    return NewString(path, length);
}

char* String_WideToNarrow(const char16_t* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    char* s = static_cast<char*>(KV_ALLOC(n + 1, false));
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(text[i] & 0xFF);
    s[n] = '\0';
    return s;
}

// There is no system file dialog to show (the window layer offers none), so
// the user can never pick a file: it answers as a cancelled dialog does.
char* OpenFileDialog_Run() {
    KV_ASSERT(Thread_IsMain());
    return nullptr;
}

bool Stub_ReturnFalse() { return false; }
