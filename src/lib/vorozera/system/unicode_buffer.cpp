// UTF-8 on byte buffers, one character at a time: a reader that moves the
// buffer's position, a peeker at an offset that leaves it, and the matching
// writer. The lead byte alone decides the length; continuation bytes count
// with their low six bits whatever they are, and a byte that starts no
// sequence is its own code point. Every byte goes through the buffer
// builtins, so a read past the end is the buffer's own error.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr int32_t kBufferU8 = 1;

// How many continuation bytes a lead byte announces, and its payload bits.
int32_t ContinuationCount(int64_t lead) {
    if ((lead & 0xE0) == 0xC0) return 1;
    if ((lead & 0xF0) == 0xE0) return 2;
    if ((lead & 0xF8) == 0xF0) return 3;
    return 0;
}
int64_t LeadBits(int64_t lead, int32_t extra) {
    static constexpr int64_t kMasks[] = {0xFF, 0x1F, 0x0F, 0x07};
    return lead & kMasks[extra];
}

}  // namespace

// function __vorozera_buffer_read_unicode(buffer)
KVL_SCRIPT(kvl_Script___vorozera_buffer_read_unicode) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value lead = (f.Line(2), f.Call(b_buffer_read, args[0], kBufferU8));
    const int32_t extra = ContinuationCount(lead.AsInt64());
    int64_t code = LeadBits(lead.AsInt64(), extra);
    for (int32_t k = 1; k <= extra; ++k) {
        kvl::Value next = (f.Line(3), f.Call(b_buffer_read, args[0], kBufferU8));
        code = (code << 6) | (next.AsInt64() & 0x3F);
    }
    return f.Line(4), f.Return(code);
}

// function __vorozera_buffer_peek_unicode(buffer, offset)
KVL_SCRIPT(kvl_Script___vorozera_buffer_peek_unicode) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value lead = (f.Line(2), f.Call(b_buffer_peek, args[0], args[1], kBufferU8));
    const int32_t extra = ContinuationCount(lead.AsInt64());
    int64_t code = LeadBits(lead.AsInt64(), extra);
    for (int32_t k = 1; k <= extra; ++k) {
        kvl::Value at = args[1] + k;
        kvl::Value next = (f.Line(3), f.Call(b_buffer_peek, args[0], at, kBufferU8));
        code = (code << 6) | (next.AsInt64() & 0x3F);
    }
    return f.Line(4), f.Return(code);
}

// function __vorozera_buffer_write_unicode(buffer, code_point)
KVL_SCRIPT(kvl_Script___vorozera_buffer_write_unicode) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    const int64_t v = (f.Line(2), kvl::Value(args[1]).AsInt64());
    int64_t bytes[4];
    int32_t n = 0;
    if (v <= 0x7F) {
        bytes[n++] = v;
    } else if (v <= 0x7FF) {
        bytes[n++] = 0xC0 | (v >> 6);
        bytes[n++] = 0x80 | (v & 0x3F);
    } else if (v <= 0xFFFF) {
        bytes[n++] = 0xE0 | (v >> 12);
        bytes[n++] = 0x80 | ((v >> 6) & 0x3F);
        bytes[n++] = 0x80 | (v & 0x3F);
    } else if (v <= 0x10FFFF) {
        bytes[n++] = 0xF0 | (v >> 18);
        bytes[n++] = 0x80 | ((v >> 12) & 0x3F);
        bytes[n++] = 0x80 | ((v >> 6) & 0x3F);
        bytes[n++] = 0x80 | (v & 0x3F);
    }
    for (int32_t i = 0; i < n; ++i) f.Line(3), f.Call(b_buffer_write, args[0], kBufferU8, bytes[i]);
    return f.Return();
}
