#include "runner/io/buffer_bulk.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/digest.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/args.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_sandbox.h"

namespace {

uint32_t g_decompressLimit = BUFFER_MAX_SIZE;

// A range of a block: start and count, with `wrap` when it continues at 0.
struct Range {
    uint32_t start = 0;
    uint64_t count = 0;
};

// The used-range rule.
Range UsedRange(const IBuffer* b, int32_t offset, int32_t size) {
    Range r;
    const uint32_t used = b->usedSize;
    if (used == 0) return r;
    r.start = uint32_t(std::min<int64_t>(std::max<int64_t>(offset, 0), int64_t(used) - 1));
    r.count = size < 0 ? used : uint32_t(size);
    r.count = std::min<uint64_t>(r.count, used - r.start);
    return r;
}

// The sized-range rule; a wrap buffer's range may pass its end (the caller
// continues at 0) and cover bytes more than once. Needs size > 0.
Range SizedRange(const IBuffer* b, int32_t offset, int32_t size) {
    Range r;
    const int64_t n = b->size;
    if (b->type == BUFFER_WRAP) {
        r.start = uint32_t(((int64_t(offset) % n) + n) % n);
        r.count = size < 0 ? uint64_t(n) : uint64_t(size);
        return r;
    }
    r.start = uint32_t(std::min<int64_t>(std::max<int64_t>(offset, 0), n - 1));
    r.count = size < 0 ? uint64_t(n) : uint64_t(size);
    r.count = std::min<uint64_t>(r.count, uint64_t(n - r.start));
    return r;
}

// Hands the sized range to `feed` piece by piece (pieces of at most 1 GiB,
// continuing at 0 in a wrap buffer).
template <class Feed>
void ForEachPiece(const IBuffer* b, Range r, Feed feed) {
    uint64_t left = r.count;
    uint32_t at = r.start;
    while (left > 0) {
        const uint32_t piece = uint32_t(std::min<uint64_t>({left, uint64_t(b->size - at), 1u << 30}));
        feed(b->data + at, piece);
        left -= piece;
        at += piece;
        if (at == b->size) at = 0;
    }
}

// Copies with the pieces of a wrapping copy; both offsets inside their
// blocks, count already cut where neither side wraps. The used size (when
// given) follows each piece.
int64_t CopyPieces(uint8_t* dest, int64_t destSize, const uint8_t* source, int64_t sourceLength, int64_t sourceOffset,
                   int64_t count, int64_t destOffset, uint32_t* usedSize) {
    while (count > 0) {
        const int64_t piece = std::min({count, destSize - destOffset, sourceLength - sourceOffset});
        std::memmove(dest + destOffset, source + sourceOffset, size_t(piece));
        if (usedSize) *usedSize = uint32_t(std::min<int64_t>(std::max<int64_t>(*usedSize, destOffset + piece), destSize));
        count -= piece;
        destOffset = (destOffset + piece) % destSize;
        sourceOffset = (sourceOffset + piece) % sourceLength;
    }
    return destOffset;
}

int64_t Wrapped(int64_t offset, int64_t size) { return ((offset % size) + size) % size; }

// Steps 1 to 3 of a copy: the source range. False when nothing can be copied.
bool SourceRange(const uint8_t* source, int64_t length, int64_t* offset, int64_t* count, bool wrapSource,
                 bool* sourceWraps) {
    if (!source || length < 1 || *offset >= length) return false;
    if (*count < 0) *count = length;
    if (wrapSource) {
        *offset = Wrapped(*offset, length);
        *sourceWraps = *offset + *count > length;
    } else {
        *offset = std::clamp<int64_t>(*offset, 0, length - 1);
        *count = std::min(*count, length - *offset);
        *sourceWraps = false;
    }
    return true;
}

// The destination range of a block that does not grow. False when nothing
// can be copied.
bool DestRange(int64_t size, int64_t* offset, int64_t* count, bool wrapDest, bool* destWraps) {
    if (size == 0) return false;
    if (wrapDest) {
        *offset = Wrapped(*offset, size);
        *destWraps = *offset + *count > size;
        return true;
    }
    *offset = std::max<int64_t>(*offset, 0);
    if (*offset >= size) return false;
    *count = std::min(*count, size - *offset);
    *destWraps = false;
    return true;
}

void Raise(IBuffer* b, int64_t end) {
    b->usedSize = uint32_t(std::min<int64_t>(std::max<int64_t>(b->usedSize, end), b->size));
}

}  // namespace

int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffsetIn,
                          int32_t countIn, int32_t destOffsetIn, bool grow, bool wrapDest, bool wrapSource) {
    int64_t sourceOffset = sourceOffsetIn, count = countIn, destOffset = destOffsetIn;
    bool sourceWraps = false, destWraps = false;
    if (!dest || !SourceRange(source, sourceLength, &sourceOffset, &count, wrapSource, &sourceWraps)) return -1;
    if (grow && dest->type == BUFFER_GROW) {
        destOffset = std::max<int64_t>(destOffset, 0);
        if (destOffset + count > int64_t(dest->size)) {
            if (destOffset + count > int64_t(BUFFER_MAX_SIZE)) return -1;
            dest->Resize(destOffset + count);
            if (destOffset + count > int64_t(dest->size)) return -1;  // no block to be had
        }
    } else if (!DestRange(dest->size, &destOffset, &count, wrapDest, &destWraps)) {
        return -1;
    }
    if (!sourceWraps && !destWraps) {
        if (count > 0) std::memmove(dest->data + destOffset, source + sourceOffset, size_t(count));
        Raise(dest, destOffset + count);
        return int32_t(destOffset + count);
    }
    return int32_t(CopyPieces(dest->data, dest->size, source, sourceLength, sourceOffset, count, destOffset,
                              &dest->usedSize));
}

int32_t Memory_CopyWrapped(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                           int32_t sourceOffsetIn, int32_t countIn, int32_t destOffsetIn, bool wrapDest,
                           bool wrapSource) {
    KV_ASSERT(Thread_IsMain());
    int64_t sourceOffset = sourceOffsetIn, count = countIn, destOffset = destOffsetIn;
    bool sourceWraps = false, destWraps = false;
    if (!dest || destLength < 1) return -1;
    if (!SourceRange(source, sourceLength, &sourceOffset, &count, wrapSource, &sourceWraps)) return -1;
    if (!DestRange(destLength, &destOffset, &count, wrapDest, &destWraps)) return -1;
    if (!sourceWraps && !destWraps) {
        if (count > 0) std::memmove(dest + destOffset, source + sourceOffset, size_t(count));
        return int32_t(destOffset + count);
    }
    return int32_t(CopyPieces(dest, destLength, source, sourceLength, sourceOffset, count, destOffset, nullptr));
}

void Buffer_Copy(IBuffer* source, int32_t sourceOffset, int32_t count, IBuffer* dest, int32_t destOffset, bool skip) {
    KV_ASSERT(Thread_IsMain());
    if (!dest || !source) return;
    if (skip) {
        // Compared as unsigned: a negative offset or count counts as large.
        const uint32_t used = source->usedSize;
        const uint32_t from = std::min(uint32_t(sourceOffset), used);
        if (std::min(uint32_t(count), used - from) == 0) return;
    }
    Buffer_CopyMemory(dest, source->data, int32_t(source->size), sourceOffset, count, destOffset,
                      dest->type == BUFFER_GROW || dest->size == 0, dest->type == BUFFER_WRAP,
                      source->type == BUFFER_WRAP);
}

void Buffer_CopyStride(IBuffer* source, int32_t sourceOffset, int32_t size, int32_t count, int32_t sourceStride,
                       IBuffer* dest, int32_t destOffset, int32_t destStride) {
    KV_ASSERT(Thread_IsMain());
    if (size <= 0 || count <= 0) return;
    // (count - 1) x stride passes 32 bits easily: everything here is 64-bit.
    if (dest->type == BUFFER_GROW) {
        const int64_t last = int64_t(count - 1) * destStride;
        const int64_t need = std::max<int64_t>(destOffset, int64_t(destOffset) + last) + size;
        if (need > int64_t(dest->size) && need <= int64_t(BUFFER_MAX_SIZE)) dest->Resize(need);
    }
    const int64_t sourceSize = source->size, destSize = dest->size;
    const bool sourceWraps = source->type == BUFFER_WRAP, destWraps = dest->type == BUFFER_WRAP;
    for (int64_t i = 0; i < count; ++i) {
        int64_t from = sourceOffset + i * sourceStride;
        int64_t to = destOffset + i * destStride;
        for (int64_t j = 0; j < size;) {
            int64_t s = from + j, d = to + j;
            if (s < 0 || s >= sourceSize) {
                if (!sourceWraps || sourceSize == 0) return;
                s = Wrapped(s, sourceSize);
            }
            if (d < 0 || d >= destSize) {
                if (!destWraps || destSize == 0) return;
                d = Wrapped(d, destSize);
            }
            // The longest run that stays inside both blocks moves at once.
            const int64_t run = std::min({size - j, sourceSize - s, destSize - d});
            std::memmove(dest->data + d, source->data + s, size_t(run));
            Raise(dest, d + run);
            j += run;
        }
    }
}

void Buffer_Fill(IBuffer* b, int32_t offset, int32_t sizeIn, int32_t dataType, const RValue* value, int32_t stride,
                 bool zeroGaps) {
    KV_ASSERT(Thread_IsMain());
    if (!b || b->size == 0 || dataType < BUFFER_U8 || dataType > BUFFER_TEXT) return;
    // The element's bytes, as a write stores them.
    uint8_t scratch[8];
    const uint8_t* element = nullptr;
    uint32_t elementSize = 0;
    if (dataType == BUFFER_U16 || dataType == BUFFER_U32) {
        const int32_t n = ZZGI32(value, 0);
        std::memcpy(scratch, &n, 4);
        element = scratch;
        elementSize = dataType == BUFFER_U16 ? 2 : 4;
    } else if (Buffer_EncodeValue(dataType, value, 0, scratch, &element, &elementSize) != BUFFER_OK) {
        return;
    }
    const int64_t total = b->size;
    int64_t size = sizeIn < 0 ? total : sizeIn;
    int64_t pos = offset;
    const bool wrap = b->type == BUFFER_WRAP;
    if (wrap) {
        pos = Wrapped(pos, total);
    } else {
        if (pos < 0 || pos >= total) return;
        size = std::min(size, total - pos);
    }
    const bool aligned = stride < 1;
    const int64_t align = b->alignment;
    const int64_t length = aligned ? elementSize : std::min<int64_t>(elementSize, stride);
    if (length == 0) return;
    const int64_t end = pos + size;
    // Writes (or zeroes) [from, to) of the logical range, continuing at 0 in
    // a wrap buffer.
    auto put = [&](int64_t from, int64_t to, const uint8_t* bytes) {
        while (from < to) {
            const int64_t at = wrap ? from % total : from;
            const int64_t piece = std::min(to - from, total - at);
            if (bytes) {
                std::memcpy(b->data + at, bytes, size_t(piece));
                bytes += piece;
            } else {
                std::memset(b->data + at, 0, size_t(piece));
            }
            Raise(b, at + piece);
            from += piece;
        }
    };
    auto gap = [&](int64_t from, int64_t to) {
        if (to <= from) return;
        if (zeroGaps) put(from, to, nullptr);
        else if (!wrap) Raise(b, to);
        else Raise(b, std::min(to, total));
    };
    if (aligned && pos % align != 0) {
        const int64_t next = std::min((pos / align + 1) * align, end);
        gap(pos, next);
        pos = next;
    }
    const int64_t period = aligned ? (length + align - 1) / align * align : stride;
    // A wrap buffer filled over many laps keeps only what the last lap wrote:
    // the laps before it are passed over whole periods at a time.
    if (wrap && end - pos > total + 2 * period) {
        const int64_t skipped = (end - total - 2 * period - pos) / period;
        pos += skipped * period;
        Raise(b, total);
    }
    // Whole periods of a block that does not wrap: the first one is made,
    // then copied onto itself in doubling runs.
    if (!wrap && zeroGaps && end - pos >= period + length) {
        const int64_t periods = (end - pos - length) / period + 1;
        put(pos, pos + length, element);
        gap(pos + length, pos + period);
        int64_t done = 1;
        while (done < periods - 1) {
            const int64_t n = std::min(done, periods - 1 - done);
            std::memcpy(b->data + pos + done * period, b->data + pos, size_t(n * period));
            done += n;
        }
        Raise(b, pos + done * period);
        pos += done * period;
    }
    while (end - pos >= length) {
        put(pos, pos + length, element);
        const int64_t next = aligned ? std::min((pos + length + align - 1) / align * align, end)
                                     : std::min(pos + period, end);
        gap(pos + length, next);
        pos = std::max(next, pos + length);
    }
}

std::string Buffer_Base64Encode(const IBuffer* b, int32_t offset, int32_t size) {
    KV_ASSERT(Thread_IsMain());
    const Range r = UsedRange(b, offset, size);
    if (r.count == 0) return {};
    std::string text((r.count + 2) / 3 * 4 + 1, '\0');
    Base64_Encode(b->data + r.start, size_t(r.count), text.data(), text.size());
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool Buffer_Base64Decode(IBuffer* b, const char* text, int32_t destOffset, int32_t count) {
    KV_ASSERT(Thread_IsMain());
    if (!b || !text) return false;
    const size_t length = Base64_DecodedLength(text);
    if (length == 0 || length > BUFFER_MAX_SIZE) return false;
    auto* bytes = static_cast<uint8_t*>(KV_ALLOC(length, false));
    if (!bytes) return false;
    Base64_Decode(text, length, bytes, false);
    Buffer_CopyMemory(b, bytes, int32_t(length), 0, count, destOffset, b->type == BUFFER_GROW || b->size == 0,
                      b->type == BUFFER_WRAP, false);
    KV_FREE(bytes);
    return true;
}

bool Buffer_MD5(const IBuffer* b, int32_t offset, int32_t size, std::string* hex) {
    KV_ASSERT(Thread_IsMain());
    if (b->size == 0) return false;
    MD5Context context;
    MD5_Init(&context);
    ForEachPiece(b, SizedRange(b, offset, size), [&](const uint8_t* p, uint32_t n) { MD5_Update(&context, p, n); });
    MD5_Final(&context);
    char text[33];
    MD5_ToHex(&context, text);
    *hex = text;
    return true;
}

bool Buffer_SHA1(const IBuffer* b, int32_t offset, int32_t size, std::string* hex) {
    KV_ASSERT(Thread_IsMain());
    if (b->size == 0) return false;
    SHA1Context context;
    SHA1_Init(&context);
    ForEachPiece(b, SizedRange(b, offset, size), [&](const uint8_t* p, uint32_t n) { SHA1_Update(&context, p, n); });
    SHA1_Final(&context);
    char text[41];
    SHA1_ToHex(&context, text);
    *hex = text;
    return true;
}

bool Buffer_CRC32(const IBuffer* b, int32_t offset, int32_t size, uint32_t* crc) {
    KV_ASSERT(Thread_IsMain());
    if (b->size == 0) return false;
    // zlib's CRC-32 is the complement of our register; pieces continue it.
    uLong standard = crc32(0L, Z_NULL, 0);
    ForEachPiece(b, SizedRange(b, offset, size), [&](const uint8_t* p, uint32_t n) { standard = crc32(standard, p, n); });
    *crc = ~uint32_t(standard);
    return true;
}

uint8_t* Buffer_Compress(const IBuffer* b, int32_t offset, int32_t size, int32_t* length) {
    KV_ASSERT(Thread_IsMain());
    *length = 0;
    const Range r = UsedRange(b, offset, size);
    if (r.count == 0) return nullptr;
    uLongf out = compressBound(uLong(r.count));
    auto* block = static_cast<uint8_t*>(KV_ALLOC(out, false));
    if (!block) return nullptr;
    if (compress(block, &out, b->data + r.start, uLong(r.count)) != Z_OK || out > BUFFER_MAX_SIZE) {
        KV_FREE(block);
        return nullptr;
    }
    *length = int32_t(out);
    return static_cast<uint8_t*>(KV_REALLOC(block, out, false));
}

void Buffer_SetDecompressLimit(uint32_t bytes) {
    KV_ASSERT(Thread_IsMain());
    g_decompressLimit = std::min(bytes, BUFFER_MAX_SIZE);
}

uint8_t* Buffer_Decompress(const IBuffer* b, int32_t* length) {
    KV_ASSERT(Thread_IsMain());
    *length = 0;
    if (!b->data || b->usedSize == 0) return nullptr;
    z_stream z{};
    if (const int code = inflateInit(&z); code != Z_OK) {
        SystemConsole.Output("inflateInit failed with error:%d\n", code);
        return nullptr;
    }
    // Doubling: a stream of a thousand to one costs a few moves, not a
    // thousand, and a block past the limit is never asked for.
    uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(8192, uint64_t(b->usedSize) * 2), g_decompressLimit);
    auto* out = static_cast<uint8_t*>(KV_ALLOC(capacity, false));
    z.next_in = b->data;
    z.avail_in = b->usedSize;
    uint64_t produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity >= g_decompressLimit) {
                SystemConsole.Output("inflate failed with error:%d %s\n", Z_BUF_ERROR,
                                     "output larger than the largest buffer");
                break;
            }
            const uint64_t grown = std::min<uint64_t>(capacity * 2, g_decompressLimit);
            auto* bigger = static_cast<uint8_t*>(KV_REALLOC(out, grown, false));
            if (!bigger) break;
            out = bigger;
            capacity = grown;
        }
        z.next_out = out + produced;
        z.avail_out = uInt(std::min<uint64_t>(capacity - produced, 1u << 30));
        const uInt before = z.avail_out;
        const int code = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
        if (code == Z_STREAM_END) {
            inflateEnd(&z);
            *length = int32_t(produced);
            return out;
        }
        // Z_BUF_ERROR with room left means the input ended inside the stream.
        if (code != Z_OK && !(code == Z_BUF_ERROR && z.avail_out == 0)) {
            SystemConsole.Output("inflate failed with error:%d %s\n", code, z.msg ? z.msg : "");
            break;
        }
        if (code == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            SystemConsole.Output("inflate failed with error:%d %s\n", Z_BUF_ERROR, "the stream is cut short");
            break;
        }
    }
    inflateEnd(&z);
    KV_FREE(out);
    return nullptr;
}

bool Buffer_Save(const IBuffer* b, const char* name, int32_t offset, int32_t size) {
    KV_ASSERT(Thread_IsMain());
    const Range r = UsedRange(b, offset, size);
    // The bytes go to the file straight from the buffer: no copy is needed
    // since nothing can change them meanwhile.
    return LoadSave_WriteFile(name, r.count ? b->data + r.start : nullptr, size_t(r.count));
}

namespace {

bool IsUrl(const char* name) { return !std::strncmp(name, "http://", 7) || !std::strncmp(name, "https://", 8); }

// The file's bytes, save area first; null when it cannot be read.
char* ReadEither(const char* name, uint32_t* length) {
    if (!name || IsUrl(name)) return nullptr;
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadFile(name, kSandboxMaxFileSize, length);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, length);
    return nullptr;
}

}  // namespace

bool Buffer_Load(IBuffer* b, const char* name, int32_t fileOffset, int32_t size, int32_t destOffset) {
    KV_ASSERT(Thread_IsMain());
    uint32_t length = 0;
    char* bytes = ReadEither(name, &length);
    if (!bytes) return false;
    const int64_t L = length;
    if (L > 0 && fileOffset < L) {
        int64_t count = size < 0 ? L : size;
        const int64_t from = std::clamp<int64_t>(fileOffset, 0, L - 1);
        count = std::min(count, L - from);
        const auto* source = reinterpret_cast<const uint8_t*>(bytes);
        if (b->type == BUFFER_GROW) {
            const int64_t at = std::max<int64_t>(destOffset, 0);
            if (at + count <= int64_t(BUFFER_MAX_SIZE)) {
                if (at + count > int64_t(b->size)) b->Resize(at + count);
                if (at + count <= int64_t(b->size)) {
                    std::memcpy(b->data + at, source + from, size_t(count));
                    Raise(b, at + count);
                }
            }
        } else if (b->size > 0) {
            const bool wrap = b->type == BUFFER_WRAP;
            int64_t at = destOffset;
            bool destWraps = false;
            if (DestRange(b->size, &at, &count, wrap, &destWraps)) {
                if (destWraps)
                    CopyPieces(b->data, b->size, source, L, from, count, at, &b->usedSize);
                else if (count > 0)
                    std::memcpy(b->data + at, source + from, size_t(count)), Raise(b, at + count);
            }
        }
    }
    KV_FREE(bytes);
    return true;
}

int32_t Buffer_LoadNew(const char* name) {
    KV_ASSERT(Thread_IsMain());
    uint32_t length = 0;
    char* bytes = ReadEither(name, &length);
    if (!bytes) return -1;
    // The block read becomes the buffer: no copy of a large file.
    return Buffer_CreateFromMemory(bytes, int32_t(length), true, BUFFER_GROW, 1);
}
