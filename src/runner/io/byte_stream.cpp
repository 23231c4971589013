#include "runner/io/byte_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"

namespace {

constexpr int64_t kMaxStream = INT32_MAX;
constexpr int32_t kInflateStep = 16384;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void* ZAlloc(void*, uInt items, uInt size) { return KV_ALLOC(uint64_t(items) * size, true); }
void ZFree(void*, void* p) { KV_FREE(p); }

}  // namespace

CByteStream::CByteStream(int64_t initialSize) {
    if (initialSize <= 0) return;
    block = static_cast<uint8_t*>(KV_ALLOC(uint64_t(initialSize), true));
    if (block) size = initialSize;
}

CByteStream::~CByteStream() {
    if (!borrowed && block) KV_FREE(block);
}

void CByteStream::SetFromHex(const char* text) {
    if (!text || !*text) return;
    int64_t pairs = 0;
    while (pairs < kMaxStream && HexDigit(text[2 * pairs]) >= 0 && HexDigit(text[2 * pairs + 1]) >= 0) ++pairs;
    if (!borrowed && block) KV_FREE(block);
    borrowed = false;
    block = pairs ? static_cast<uint8_t*>(KV_ALLOC(uint64_t(pairs), true)) : nullptr;
    size = block ? pairs : 0;
    cursor = 0;
    for (int64_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
}

char* CByteStream::ToHex() const {
    if (cursor <= 0 || !block) return nullptr;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int64_t n = std::min(cursor, size);
    auto* text = static_cast<char*>(KV_ALLOC(uint64_t(2 * n + 1), false));
    if (!text) return nullptr;
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[block[i] >> 4];
        text[2 * i + 1] = kDigits[block[i] & 15];
    }
    text[2 * n] = '\0';
    return text;
}

int64_t CByteStream::Read(void* destination, int64_t count) {
    if (!destination || count <= 0 || cursor < 0 || cursor >= size) return 0;
    const int64_t n = std::min(count, size - cursor);
    std::memcpy(destination, block + cursor, size_t(n));
    cursor += n;
    return n;
}

void CByteStream::ReadFixed(void* out, int64_t n) {
    std::memset(out, 0, size_t(n));
    Read(out, n);
}

int32_t CByteStream::ReadInt32() {
    int32_t v;
    ReadFixed(&v, 4);
    return v;
}

int64_t CByteStream::ReadInt64() {
    int64_t v;
    ReadFixed(&v, 8);
    return v;
}

double CByteStream::ReadDouble() {
    double v;
    ReadFixed(&v, 8);
    return v;
}

char* CByteStream::ReadString() {
    const int32_t count = ReadInt32();
    if (count <= 0) return nullptr;
    // A damaged count must not become a huge allocation: only what is left
    // can be copied anyway.
    const int64_t left = cursor >= 0 && cursor < size ? size - cursor : 0;
    const int64_t n = std::min<int64_t>(count, left);
    auto* text = static_cast<char*>(KV_ALLOC(uint64_t(n + 1), true));
    if (!text) return nullptr;
    Read(text, n);
    return text;
}

int64_t CByteStream::Seek(int64_t offset, int32_t origin) {
    switch (origin) {
        case 0: cursor = offset; break;
        case 1: cursor += offset; break;
        case 2: cursor = size + offset; break;
        default: break;
    }
    return cursor;
}

bool CByteStream::Reserve(int64_t k) {
    if (cursor < 0 || cursor + k > kMaxStream) return false;
    if (size - cursor >= k) return true;
    if (borrowed) return false;
    const int64_t grown = std::min(std::max(cursor + k, 2 * size), kMaxStream);
    auto* b = static_cast<uint8_t*>(KV_REALLOC(block, uint64_t(grown), true));
    if (!b) return false;
    block = b;
    size = grown;
    return true;
}

int64_t CByteStream::Write(const void* data, int64_t count) {
    if (!data || count <= 0 || !Reserve(count)) return 0;
    std::memcpy(block + cursor, data, size_t(count));
    cursor += count;
    return count;
}

void CByteStream::WriteInt32(int32_t value) { Write(&value, 4); }
void CByteStream::WriteInt64(int64_t value) { Write(&value, 8); }
void CByteStream::WriteDouble(double value) { Write(&value, 8); }

void CByteStream::WriteString(const char* text) {
    const int64_t length = text ? int64_t(std::strlen(text)) : 0;
    WriteInt32(static_cast<int32_t>(length));
    if (length > 0) Write(text, length);
}

int32_t CByteStream::Inflate(CByteStream* destination) {
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    int rc = inflateInit(&z);
    if (rc != Z_OK) return rc;
    uint8_t in[kInflateStep];
    uint8_t out[kInflateStep];
    while (rc != Z_STREAM_END) {
        const int64_t n = Read(in, kInflateStep);
        if (n <= 0) break;
        z.next_in = in;
        z.avail_in = uInt(n);
        do {
            z.next_out = out;
            z.avail_out = kInflateStep;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
            if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
                inflateEnd(&z);
                return rc == Z_STREAM_ERROR ? Z_DATA_ERROR : rc;
            }
            const int64_t produced = kInflateStep - int64_t(z.avail_out);
            if (produced > 0 && destination->Write(out, produced) != produced) {
                inflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

CByteStream* ZDecompressStream(CByteStream* source) {
    auto* result = new CByteStream();
    auto* input = new CByteStream();
    int32_t length = 0;
    if (source->cursor >= 0 && source->cursor < source->size) length = source->ReadInt32();
    if (length > 0) {
        // Borrowed in place; a length beyond the source's end takes what is there.
        const int64_t left = source->cursor < source->size ? source->size - source->cursor : 0;
        input->borrowed = true;
        input->block = source->block + source->cursor;
        input->size = std::min<int64_t>(length, left);
        source->cursor += input->size;
    } else {
        source->cursor = 0;
        input->Write(source->block, source->size);
        source->cursor = source->size;
    }
    input->cursor = 0;
    SystemConsole.Output("ZDecompressStream %d\n", length);
    const int32_t rc = input->Inflate(result);
    delete input;
    if (rc != 0) {
        delete result;
        return nullptr;
    }
    SystemConsole.Output("Done ZDecompressStream\n");
    result->cursor = 0;
    return result;
}
