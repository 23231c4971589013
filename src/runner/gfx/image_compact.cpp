// The compact image encoding: a pixel, a 64-entry table of recent pixels and
// one-to-five-byte opcodes; "2zoq" wraps a whole "fioq" image in bzip2.
#include <bzlib.h>

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

using image_internal::Half;
using image_internal::Word;

namespace {

constexpr uint32_t kHeaderBytes = 12;
// The most bytes one pixel can take (a set opcode with all four components),
// and the most pixels two bytes can give (a long run): the bounds a stream for
// w x h pixels must fall between.
constexpr uint64_t kMostBytesPerPixel = 5;
constexpr uint64_t kLongestRun = 8224;
// The unpacked block's first size; it doubles as the stream fills it.
constexpr uint64_t kFirstUnpackBlock = 64 * 1024;

inline int32_t Signed(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// Decodes the stream into `out` (count pixels). False when the stream ends
// before the last pixel or a run reaches past it; the pixels written so far stay.
bool DecodeStream(const uint8_t* in, const uint8_t* end, uint32_t* out, uint64_t count) {
    uint32_t table[64] = {};
    uint8_t r = 0, g = 0, b = 0, a = 255;
    uint64_t done = 0;
    while (done < count) {
        if (in >= end) return false;
        const uint32_t op = *in++;
        if (op < 0x80) {
            if (op < 0x40) {  // index
                const uint32_t p = table[op];
                r = uint8_t(p), g = uint8_t(p >> 8), b = uint8_t(p >> 16), a = uint8_t(p >> 24);
                out[done++] = p;
                continue;
            }
            uint64_t run;
            if (op < 0x60) {
                run = (op & 31) + 1;
            } else {
                if (in >= end) return false;
                run = (op & 31) * 256 + *in++ + 33;
            }
            if (run > count - done) return false;
            const uint32_t p = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
            for (uint64_t i = 0; i < run; ++i) out[done + i] = p;
            done += run;
            continue;
        }
        if (op < 0xC0) {  // small difference
            r = uint8_t(r + Signed(op >> 4, 2));
            g = uint8_t(g + Signed(op >> 2, 2));
            b = uint8_t(b + Signed(op, 2));
        } else if (op < 0xE0) {  // medium difference
            if (in >= end) return false;
            const uint32_t gb = *in++;
            r = uint8_t(r + Signed(op, 5));
            g = uint8_t(g + Signed(gb >> 4, 4));
            b = uint8_t(b + Signed(gb, 4));
        } else if (op < 0xF0) {  // large difference
            if (end - in < 2) return false;
            const uint32_t w = (op & 15) << 16 | uint32_t(in[0]) << 8 | in[1];
            in += 2;
            r = uint8_t(r + Signed(w >> 15, 5));
            g = uint8_t(g + Signed(w >> 10, 5));
            b = uint8_t(b + Signed(w >> 5, 5));
            a = uint8_t(a + Signed(w, 5));
        } else {  // set
            const int needed = ((op >> 3) & 1) + ((op >> 2) & 1) + ((op >> 1) & 1) + (op & 1);
            if (end - in < needed) return false;
            if (op & 8) r = *in++;
            if (op & 4) g = *in++;
            if (op & 2) b = *in++;
            if (op & 1) a = *in++;
        }
        const uint32_t p = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
        table[(r ^ g ^ b ^ a) & 63] = p;
        out[done++] = p;
    }
    return true;
}

bool Refuse(const char* why) {
    StartupConsole->Output("CompactImage_Decode :: %s\n", why);
    return false;
}

// Unpacks a "2zoq" image into a new block; null (with the reason logged) when
// the stream is damaged or bigger than any plain image of its size can be.
// The block grows with what the stream gives, up to the size it states, so a
// stated size is never paid for before the stream has shown it.
uint8_t* Unpack(const uint8_t* image, uint32_t length, uint32_t* unpackedLength) {
    const uint64_t w = Half(image + 4), h = Half(image + 6);
    const uint64_t declared = Word(image + 8);
    if (declared < kHeaderBytes || declared > kHeaderBytes + w * h * kMostBytesPerPixel) {
        Refuse("a packed image of a size its pixels cannot have");
        return nullptr;
    }
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return nullptr;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(image + kHeaderBytes));
    stream.avail_in = length - kHeaderBytes;
    uint64_t capacity = declared < kFirstUnpackBlock ? declared : kFirstUnpackBlock;
    auto* unpacked = static_cast<uint8_t*>(KV_ALLOC(capacity, false));
    uint64_t done = 0;
    int rc = BZ_OK;
    while (unpacked) {
        stream.next_out = reinterpret_cast<char*>(unpacked + done);
        stream.avail_out = unsigned(capacity - done);
        rc = BZ2_bzDecompress(&stream);
        done = capacity - stream.avail_out;
        if (rc != BZ_OK) break;
        if (stream.avail_out != 0) {
            rc = BZ_UNEXPECTED_EOF;  // the input ran out before the stream's end
            break;
        }
        if (capacity == declared) {
            rc = BZ_OUTBUFF_FULL;  // more than the image says it holds
            break;
        }
        capacity = capacity * 2 < declared ? capacity * 2 : declared;
        unpacked = static_cast<uint8_t*>(KV_REALLOC(unpacked, capacity, false));
    }
    BZ2_bzDecompressEnd(&stream);
    if (!unpacked) return nullptr;
    if (rc != BZ_STREAM_END) {
        KV_FREE(unpacked);
        StartupConsole->Output("CompactImage_Decode :: bzip2 error %d\n", rc);
        return nullptr;
    }
    *unpackedLength = uint32_t(done);
    return unpacked;
}

}  // namespace

bool CompactImage_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    const uint8_t* image = static_cast<const uint8_t*>(bytes);
    if (!image || length < kHeaderBytes) return false;
    *width = Half(image + 4);
    *height = Half(image + 6);
    return true;
}

uint8_t* CompactImage_Decode(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    const uint8_t* image = static_cast<const uint8_t*>(bytes);
    if (!image || length < kHeaderBytes) {
        Refuse("too short");
        return nullptr;
    }
    const bool packed = std::memcmp(image, "2zoq", 4) == 0;
    if (!packed && std::memcmp(image, "fioq", 4) != 0) {
        Refuse("not a compact image");
        return nullptr;
    }
    // The side limit holds before anything is unpacked or allocated.
    if (!image_internal::SizeFits(Half(image + 4), Half(image + 6))) {
        Refuse(Half(image + 4) && Half(image + 6) ? "the image is larger than a texture" : "an empty image");
        return nullptr;
    }
    uint8_t* unpacked = nullptr;
    uint32_t innerLength = length;
    if (packed) {
        unpacked = Unpack(image, length, &innerLength);
        if (!unpacked) return nullptr;
    }
    const uint8_t* inner = packed ? unpacked : image;
    uint8_t* pixels = nullptr;
    const uint64_t w = innerLength >= kHeaderBytes ? Half(inner + 4) : 0;
    const uint64_t h = innerLength >= kHeaderBytes ? Half(inner + 6) : 0;
    if (!image_internal::SizeFits(w, h) || std::memcmp(inner, "fioq", 4) != 0) {
        Refuse(packed ? "the packed content is not a compact image of a texture's size" : "an empty image");
    } else if ((innerLength - kHeaderBytes) * kLongestRun < w * h) {
        Refuse("the stream is too short for the image");  // checked before allocating
    } else {
        pixels = static_cast<uint8_t*>(KV_ALLOC(w * h * 4, false));
        if (pixels &&
            !DecodeStream(inner + kHeaderBytes, inner + innerLength, reinterpret_cast<uint32_t*>(pixels), w * h)) {
            KV_FREE(pixels);
            pixels = nullptr;
            Refuse("the stream ends before the last pixel");
        }
    }
    KV_FREE(unpacked);
    if (!pixels) return nullptr;
    *width = int32_t(w);
    *height = int32_t(h);
    return pixels;
}
