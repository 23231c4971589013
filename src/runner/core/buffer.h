// Byte buffers read and written as little-endian values.
//
// So far this holds the buffer record, its construction, resizing, seeking and
// the byte path of sequential value access (align, grow or wrap, store,
// advance) that the value binary form uses. The typed value operations with
// their conversions, byte runs, peek and poke, the fast buffer and the bulk
// operations come with the buffers work, which grows this class.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

enum : int32_t {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
    BUFFER_VBUFFER = 4,
};

// Result codes of value access.
enum : int32_t {
    BUFFER_OK = 0,
    BUFFER_INVALID = -1,   // invalid type, or the grow limit
    BUFFER_NO_FIT = -2,    // does not fit a buffer that cannot grow
};

constexpr uint32_t BUFFER_MAX_SIZE = 0x7FFFFFFFu;

class IBuffer {
public:
    IBuffer();
    IBuffer(uint32_t size, int32_t type, int32_t alignment);
    // Over caller memory; freed on destruction only when `owns` is set.
    IBuffer(void* memory, uint32_t size, int32_t type, int32_t alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    void Resize(int64_t newSize);
    // base 0 from the start, 1 relative, 2 from the end; returns the position.
    uint32_t Seek(int32_t base, int64_t offset);

    // What every sequential value access does first: round the position up
    // to the alignment (and wrap it in a wrap buffer). False for a wrap buffer
    // of size 0.
    bool AlignPosition();
    // Stores n bytes as one value at the aligned position: grows a grow
    // buffer, continues at offset 0 in a wrap buffer, refuses what does not
    // fit any other buffer (nothing written).
    int32_t WriteValueBytes(const void* bytes, uint32_t n);
    // Reads n bytes as one value at the aligned position; refuses a value that
    // would pass the end (non-wrap buffers), nothing read.
    int32_t ReadValueBytes(void* bytes, uint32_t n);
    // Copies elementSize x count bytes at the position, ignoring the alignment:
    // a grow buffer grows to exactly the end of them, a wrap buffer writes
    // across its end, any other buffer writes what fits. Returns the bytes written.
    int32_t WriteBytes(const void* bytes, int32_t elementSize, int32_t count);

    uint8_t* rawBlock = nullptr;
    uint32_t rawSize = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t alignment = 1;
    int32_t type = BUFFER_GROW;
    uint32_t position = 0;
    uint32_t usedSize = 0;
    int32_t wrapOffset = 0;
    RValue scratch{};
    bool ownsMemory = true;
    int32_t refCount = 0;
};

// Smallest power of two not below the request, 1 to 1024.
int32_t Buffer_RoundAlignment(int32_t requested);
