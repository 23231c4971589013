// Byte buffers read and written as little-endian values.
//
// A buffer is a block of `size` bytes at `data` (rounded up to the alignment
// inside the raw block it allocates, or the caller's memory as given), a
// position for sequential access and a used size (the high-water mark of what
// was written). The type decides what happens at the end: fixed, vbuffer and
// fast buffers refuse, grow buffers double (up to BUFFER_MAX_SIZE), wrap
// buffers continue at offset 0. Sequential value access first rounds the
// position up to the alignment; in a wrap buffer the rounding follows the
// continuous stream across the end through the wrap offset. Byte runs, peek
// and poke ignore the alignment.
//
// Invariants: usedSize <= size; data + size lies inside the raw block;
// alignment is a power of two in 1..1024. Nothing here locks: the buffer table
// and the frame's buffer lock serialise access from outside.
//
// Values are converted to bytes through the builtins' argument readers once
// they are installed (Buffer_SetValueReaders), so that a value converts in a
// buffer exactly as it does as an argument.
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

// Data types of value access.
enum : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // UTF-8 bytes and a terminating zero
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,  // UTF-8 bytes alone
};

// Result codes of value access.
enum : int32_t {
    BUFFER_OK = 0,
    BUFFER_INVALID = -1,      // invalid type, no text, or the grow limit
    BUFFER_NO_FIT = -2,       // does not fit a buffer that cannot grow
    BUFFER_NOT_ALLOWED = -4,  // a data type this buffer or operation does not take
};

// What a read past the end of a non-wrap buffer leaves in its out value, so
// that buffer_read can tell it from the other failures.
constexpr double BUFFER_READ_MARKER = -3.0;

constexpr uint32_t BUFFER_MAX_SIZE = 0x7FFFFFFFu;

// The conversions of values to what the data types store, with the argument
// readers' signature: `args[index]` is the value, and `index` is what an error
// text names.
struct BufferValueReaders {
    int32_t (*i32)(const RValue* args, int32_t index);
    uint32_t (*u32)(const RValue* args, int32_t index);
    float (*f)(const RValue* args, int32_t index);
    double (*r)(const RValue* args, int32_t index);
    bool (*b)(const RValue* args, int32_t index);
    const char* (*s)(const RValue* args, int32_t index);  // null: no text
};
// Installs the conversions; a null entry (or {}) puts back the value layer's
// own, which write only strings as text.
void Buffer_SetValueReaders(const BufferValueReaders& readers);

// Set in live-wallpaper mode: buffers overwrite their blocks with zeros
// before freeing them.
extern bool g_BufferZeroOnFree;

class IBuffer {
public:
    IBuffer();
    IBuffer(uint32_t size, int32_t type, int32_t alignment);
    // Over caller memory; freed on destruction only when `owns` is set.
    IBuffer(void* memory, uint32_t size, int32_t type, int32_t alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // One value at the position, aligned first; a BUFFER_* code. The value is
    // args[index]; conversion errors name argument index + 1.
    virtual int32_t Write(int32_t dataType, const RValue* args, int32_t index);
    int32_t Write(int32_t dataType, const RValue* value) { return Write(dataType, value, 0); }
    // out (released first) becomes the value read, real 0 on failure; a read
    // past the end of a non-wrap buffer leaves BUFFER_READ_MARKER.
    virtual int32_t Read(int32_t dataType, RValue* out);
    // At an offset, without alignment, position or growth. Peek leaves out as
    // it was when nothing can be read; poke stores nothing unless it all fits
    // (a wrap buffer wraps instead).
    virtual void Peek(int64_t offset, int32_t dataType, RValue* out);
    virtual void Poke(int64_t offset, int32_t dataType, const RValue* args, int32_t index);
    void Poke(int64_t offset, int32_t dataType, const RValue* value) { Poke(offset, dataType, value, 0); }
    // count bytes of buffer_u8 (the only type taken) at the position, without
    // alignment: a grow buffer grows, any other refuses what does not fit.
    int32_t WriteBlock(int32_t dataType, const void* source, int64_t count);

    void Resize(int64_t newSize);
    // base 0 from the start, 1 relative, 2 from the end; returns the position.
    uint32_t Seek(int32_t base, int64_t offset);

    // What every sequential value access does first: round the position up
    // to the alignment (and wrap it in a wrap buffer). False, with nothing
    // changed, for a wrap buffer of size 0.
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
    // The reading counterpart, like a file read: returns the bytes copied.
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    // A buffer_string value at the position; a BUFFER_* code.
    int32_t WriteString(const char* text);
    // The next buffer_string value as a new memory-manager text the caller
    // frees; null when none could be read.
    char* ReadString();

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
    // Pending asynchronous loads into this buffer; scripts cannot delete it
    // while it is above 0.
    int32_t refCount = 0;

protected:
    // Stores n bytes at the already aligned position (steps after the
    // position checks); a BUFFER_* code.
    int32_t StoreAligned(const uint8_t* bytes, uint32_t n);
    void AdvanceWrapped();
};

// Buffers of types fixed, grow, wrap and vbuffer.
class Buffer_Standard final : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Byte streams at a high rate: only buffer_u8 through the value operations,
// no alignment, growth or wrapping; bytes read back as reals.
class Buffer_Fast final : public IBuffer {
public:
    using IBuffer::IBuffer;
    using IBuffer::Poke;
    using IBuffer::Write;
    int32_t Write(int32_t dataType, const RValue* args, int32_t index) override;
    int32_t Read(int32_t dataType, RValue* out) override;
    void Peek(int64_t offset, int32_t dataType, RValue* out) override;
    void Poke(int64_t offset, int32_t dataType, const RValue* args, int32_t index) override;
};

// The bytes one value of a data type stores, exactly as a write stores
// them: numbers into `scratch`, the two text types pointing at the value's
// own text. BUFFER_OK, or BUFFER_INVALID for an unknown type or no text.
int32_t Buffer_EncodeValue(int32_t dataType, const RValue* args, int32_t index, uint8_t scratch[8],
                           const uint8_t** bytes, uint32_t* count);

// Smallest power of two not below the request, 1 to 1024.
int32_t Buffer_RoundAlignment(int32_t requested);
// Bytes of a data type: 0 for the two string types and any unknown type.
int32_t Buffer_SizeOfType(int32_t dataType);

// Half floats: to the nearest half with ties away from zero (the value first
// rounded to single precision), NaN to 0x7E00 with the sign kept; back exactly.
uint16_t FloatToHalf(double value);
float HalfToFloat(uint16_t half);
