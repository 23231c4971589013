// file_fast_crypt_ultra_zlib_buffer: the game's buffer cipher, which the
// signed map files store their records through. Encoding compresses the
// buffer with zlib and scrambles the result with a keystream made from the
// key; decoding undoes both. It hides a record from a text editor: it is no
// protection (the key is in the game's code), which the map files' checksum
// is for.
//
// The scrambled bytes are a record of ours: the length of the plain bytes
// (u32, little-endian), then the zlib stream. The length lets decoding refuse
// a record that claims more than its stream could ever inflate to before any
// block is asked for, and check that the stream gave exactly that.
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <vector>

#include "game/refs.h"
#include "game/scripts/scripts.h"
#include "lib/plume/native.h"

namespace {

constexpr double kBufferFixed = 0;
constexpr uint32_t kHeaderBytes = 4;
// Deflate codes at most 258 bytes in about two bits: no stream inflates to
// more than 1032 times its own length.
constexpr uint64_t kMostInflation = 1032;

uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// XORs the bytes with the key's keystream: the same call scrambles and
// unscrambles. The stream's state starts from an FNV-1a hash of the key's
// bytes and moves on by a Weyl step, mixed, every eight bytes.
void Scramble(uint8_t* bytes, size_t n, const char* key) {
    uint64_t state = 0xCBF29CE484222325ull;
    for (const char* p = key; *p; ++p) state = (state ^ uint8_t(*p)) * 0x100000001B3ull;
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % 8 == 0) {
            state += 0x9E3779B97F4A7C15ull;
            word = Mix(state);
        }
        bytes[i] ^= uint8_t(word >> (8 * (i % 8)));
    }
}

// The record of the plain bytes, unscrambled; empty when zlib fails.
std::vector<uint8_t> Pack(const uint8_t* plain, uint32_t n) {
    uLongf packed = compressBound(n);
    std::vector<uint8_t> record(kHeaderBytes + packed);
    for (uint32_t i = 0; i < kHeaderBytes; ++i) record[i] = uint8_t(n >> (8 * i));
    if (compress2(record.data() + kHeaderBytes, &packed, plain, n, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    record.resize(kHeaderBytes + packed);
    return record;
}

// The plain bytes of an unscrambled record, false for anything that is not a
// whole record: too short, a length its stream cannot reach, a stream that
// does not inflate to exactly that length or leaves bytes after its end.
bool Unpack(const uint8_t* record, uint32_t n, std::vector<uint8_t>* plain) {
    if (n < kHeaderBytes) return false;
    uint32_t claimed = 0;
    for (uint32_t i = 0; i < kHeaderBytes; ++i) claimed |= uint32_t(record[i]) << (8 * i);
    const uint64_t stream = n - kHeaderBytes;
    if (claimed > BUFFER_MAX_SIZE || uint64_t(claimed) > stream * kMostInflation) return false;
    // One byte more than claimed, so that a stream that goes on past the
    // claim is seen (uncompress fills what it is given).
    plain->resize(uint64_t(claimed) + 1);
    uLongf produced = plain->size();
    uLong consumed = stream;
    if (uncompress2(plain->data(), &produced, record + kHeaderBytes, &consumed) != Z_OK) return false;
    if (produced != claimed || consumed != stream) return false;
    plain->resize(claimed);
    return true;
}

// A fixed buffer holding the bytes, its position at the start.
kvl::Value NewBuffer(kvl::Frame& f, const std::vector<uint8_t>& bytes) {
    kvl::Value made = f.Call(b_buffer_create, kvl::Int64(int64_t(bytes.size())), kBufferFixed, 1);
    IBuffer* b = plume::BufferOf(made);
    b->WriteBlock(BUFFER_U8, bytes.data(), int64_t(bytes.size()));
    b->Seek(0, 0);
    return made;
}

}  // namespace

// function file_fast_crypt_ultra_zlib_buffer(buffer, encode, key)
// Encoding: an empty buffer gives 0; otherwise the given buffer is deleted and
// the new scrambled record returned. Decoding: the given buffer is
// unscrambled in place and deleted; the new buffer of its plain bytes is
// returned, or undefined when they do not decompress.
KVL_SCRIPT(kvl_Script_file_fast_crypt_ultra_zlib_buffer) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value size = (f.Line(2), f.Call(b_buffer_get_size, args[0]));
    kvl::Value key = f.Call(b_string, args[2]);
    IBuffer* given = plume::BufferOf(args[0]);
    const uint32_t n = std::min<uint32_t>(given->size, uint32_t(size.AsReal()));
    if (f.Line(3), args[1]) {
        if (n == 0) return f.Return(0);
        std::vector<uint8_t> record = Pack(given->data, n);
        f.Line(4), f.Call(b_buffer_delete, args[0]);
        if (record.empty()) return f.Return();
        Scramble(record.data(), record.size(), key.Text());
        return f.Line(5), f.Return(NewBuffer(f, record));
    }
    Scramble(given->data, n, key.Text());
    std::vector<uint8_t> plain;
    const bool whole = Unpack(given->data, n, &plain);
    f.Line(7), f.Call(b_buffer_delete, args[0]);
    if (!whole) return f.Return();
    return f.Line(8), f.Return(NewBuffer(f, plain));
}
