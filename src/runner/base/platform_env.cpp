#include "runner/base/platform_env.h"

#include <cstddef>
#include <cstring>

#include "platform/env/env.h"
#include "runner/base/memory.h"

namespace {

// Length of the well-formed UTF-8 sequence at s (n bytes left), 0 when the
// byte at s does not start one.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;        // no overlong forms
        if (c == 0xED) hi = 0x9F;        // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;        // no overlong forms
        if (c == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < len || s[1] < lo || s[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return len;
}

// Copies text into out (when not null) with every stray byte replaced by
// U+FFFD; returns the length written.
size_t Utf8Sanitize(const unsigned char* text, size_t n, unsigned char* out) {
    static const unsigned char kReplacement[3] = {0xEF, 0xBF, 0xBD};
    size_t written = 0;
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8SequenceLength(text + i, n - i);
        const unsigned char* from = len ? text + i : kReplacement;
        const size_t count = len ? len : sizeof kReplacement;
        if (out) std::memcpy(out + written, from, count);
        written += count;
        i += len ? len : 1;
    }
    return written;
}

}  // namespace

char* Platform_GetEnv(const char* name) {
    const char* value = PlatformEnv_Get(name);
    if (!value) return nullptr;
    const auto* text = reinterpret_cast<const unsigned char*>(value);
    const size_t n = std::strlen(value);
    const size_t length = Utf8Sanitize(text, n, nullptr);
    auto* copy = static_cast<unsigned char*>(KV_ALLOC(length + 1, true));
    if (!copy) return nullptr;
    Utf8Sanitize(text, n, copy);
    return reinterpret_cast<char*>(copy);
}
