#include "runner/core/buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"

bool g_BufferZeroOnFree = false;

namespace {

// ---- conversions of values ----------------------------------------------------

int32_t CoreI32(const RValue* args, int32_t index) {
    return static_cast<int32_t>(static_cast<uint64_t>(RValue_ToInt64(&args[index])));
}
uint32_t CoreU32(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_REAL && v->real < 0) return static_cast<uint32_t>(Double_TruncToInt32(v->real));
    return static_cast<uint32_t>(RValue_ToInt64(v));
}
float CoreF(const RValue* args, int32_t index) { return static_cast<float>(RValue_ToReal(&args[index])); }
double CoreR(const RValue* args, int32_t index) { return RValue_ToReal(&args[index]); }
bool CoreB(const RValue* args, int32_t index) { return RValue_ToBool(&args[index]); }
const char* CoreS(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return RValue_GetKind(v) == KIND_STRING ? RefString_Text(v->str) : nullptr;
}

// Installed once at start-up, before any thread uses a buffer.
BufferValueReaders g_readers = {CoreI32, CoreU32, CoreF, CoreR, CoreB, CoreS};

// Reals, the common case, convert inline as the argument readers do.
inline int32_t ToI32(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? static_cast<int32_t>(static_cast<uint64_t>(Double_TruncToInt64(v->real)))
                                : g_readers.i32(args, index);
}
inline double ToR(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? v->real : g_readers.r(args, index);
}
inline float ToF(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? static_cast<float>(v->real) : g_readers.f(args, index);
}

// The bytes one value of a data type stores: in `bytes` for numbers, at
// `text` for the two string types.
struct Encoded {
    uint8_t bytes[8];
    const uint8_t* p;
    uint32_t n;
};

template <class T>
void Put(Encoded* e, T x) {
    std::memcpy(e->bytes, &x, sizeof(T));
    e->p = e->bytes;
    e->n = sizeof(T);
}

// BUFFER_OK, or BUFFER_INVALID for an unknown type or a value with no text.
int32_t Encode(int32_t dataType, const RValue* args, int32_t index, Encoded* e) {
    switch (dataType) {
        case BUFFER_U8:
        case BUFFER_S8: Put(e, static_cast<uint8_t>(ToI32(args, index))); return BUFFER_OK;
        case BUFFER_U16: Put(e, static_cast<uint16_t>(g_readers.u32(args, index))); return BUFFER_OK;
        case BUFFER_S16: Put(e, static_cast<uint16_t>(ToI32(args, index))); return BUFFER_OK;
        case BUFFER_U32: Put(e, g_readers.u32(args, index)); return BUFFER_OK;
        case BUFFER_S32: Put(e, ToI32(args, index)); return BUFFER_OK;
        case BUFFER_F16: Put(e, FloatToHalf(ToR(args, index))); return BUFFER_OK;
        case BUFFER_F32: Put(e, ToF(args, index)); return BUFFER_OK;
        case BUFFER_F64: Put(e, ToR(args, index)); return BUFFER_OK;
        case BUFFER_BOOL: Put(e, static_cast<uint8_t>(g_readers.b(args, index) ? 1 : 0)); return BUFFER_OK;
        case BUFFER_U64: Put(e, RValue_ToInt64(&args[index])); return BUFFER_OK;
        case BUFFER_STRING:
        case BUFFER_TEXT: {
            const char* text = g_readers.s(args, index);
            if (!text) return BUFFER_INVALID;
            const size_t n = std::strlen(text) + (dataType == BUFFER_STRING ? 1 : 0);
            if (n > BUFFER_MAX_SIZE) return BUFFER_INVALID;
            e->p = reinterpret_cast<const uint8_t*>(text);
            e->n = static_cast<uint32_t>(n);
            return BUFFER_OK;
        }
        default: return BUFFER_INVALID;
    }
}

void SetReal(RValue* out, double x) {
    RValue_Release(out);
    out->real = x;
    out->flags = 0;
    out->kind = KIND_REAL;
}
void SetInt32(RValue* out, int32_t x) {
    out->i64 = 0;
    out->i32 = x;
    out->kind = KIND_INT32;
}
void SetInt64(RValue* out, int64_t x) {
    out->i64 = x;
    out->kind = KIND_INT64;
}

template <class T>
T Get(const uint8_t* b) {
    T x;
    std::memcpy(&x, b, sizeof(T));
    return x;
}

// out holds real 0 on entry; the bytes of a numeric data type become its value.
void Decode(int32_t dataType, const uint8_t* b, RValue* out) {
    switch (dataType) {
        case BUFFER_U8: SetInt32(out, b[0]); break;
        case BUFFER_S8: SetInt32(out, static_cast<int8_t>(b[0])); break;
        case BUFFER_U16: SetInt32(out, Get<uint16_t>(b)); break;
        case BUFFER_S16: SetInt32(out, Get<int16_t>(b)); break;
        case BUFFER_U32: SetInt64(out, Get<uint32_t>(b)); break;
        case BUFFER_S32: SetInt32(out, Get<int32_t>(b)); break;
        case BUFFER_F16: out->real = HalfToFloat(Get<uint16_t>(b)); break;
        case BUFFER_F32: out->real = Get<float>(b); break;
        case BUFFER_F64: out->real = Get<double>(b); break;
        case BUFFER_BOOL: SetInt32(out, b[0]); break;
        case BUFFER_U64: SetInt64(out, Get<int64_t>(b)); break;
        default: break;
    }
}

// out (holding real 0) becomes a new string of the bytes from p up to the
// first zero or the limit; returns the bytes taken.
uint32_t DecodeString(const uint8_t* p, uint32_t limit, RValue* out) {
    const void* zero = limit ? std::memchr(p, 0, limit) : nullptr;
    const uint32_t n = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - p) : limit;
    auto* record = new RefString{};
    RefString_NewBuffer(record, n);
    if (record->text && n) std::memcpy(const_cast<char*>(record->text), p, n);
    out->str = record;
    out->flags = 0;
    out->kind = KIND_STRING;
    return n;
}

uint8_t* AlignedIn(uint8_t* block, int32_t alignment) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~uintptr_t(alignment - 1));
}

}  // namespace

void Buffer_SetValueReaders(const BufferValueReaders& readers) {
    g_readers.i32 = readers.i32 ? readers.i32 : CoreI32;
    g_readers.u32 = readers.u32 ? readers.u32 : CoreU32;
    g_readers.f = readers.f ? readers.f : CoreF;
    g_readers.r = readers.r ? readers.r : CoreR;
    g_readers.b = readers.b ? readers.b : CoreB;
    g_readers.s = readers.s ? readers.s : CoreS;
}

int32_t Buffer_EncodeValue(int32_t dataType, const RValue* args, int32_t index, uint8_t scratch[8],
                           const uint8_t** bytes, uint32_t* count) {
    Encoded e;
    const int32_t code = Encode(dataType, args, index, &e);
    if (code != BUFFER_OK) return code;
    if (e.p == e.bytes) {
        std::memcpy(scratch, e.bytes, e.n);
        *bytes = scratch;
    } else {
        *bytes = e.p;
    }
    *count = e.n;
    return BUFFER_OK;
}

int32_t Buffer_RoundAlignment(int32_t requested) {
    int32_t a = 1;
    while (a < requested && a < 1024) a <<= 1;
    return a;
}

int32_t Buffer_SizeOfType(int32_t dataType) {
    static constexpr int8_t kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return dataType >= 1 && dataType <= 13 ? kSizes[dataType] : 0;
}

uint16_t FloatToHalf(double value) {
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t e = (bits >> 23) & 0xFFu;
    const uint32_t m = bits & 0x7FFFFFu;
    const uint32_t c = (m & 0x1000u) ? m + 0x2000u : m;
    uint32_t h;
    if (e == 255 && m != 0) h = 0x7E00u;
    else if (e >= 143) h = 0x7C00u;
    else if (e >= 113) h = ((e - 112) << 10) + (c >> 13);
    else if (e >= 103) h = (c + 0x800000u) >> (126 - e);
    else h = 0;
    return static_cast<uint16_t>(sign | h);
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t e = (half >> 10) & 0x1Fu;
    uint32_t m = half & 0x3FFu;
    uint32_t bits;
    if (e == 31) {
        bits = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the mantissa up to its leading one.
        int32_t exponent = 113;
        while (!(m & 0x400u)) m <<= 1, --exponent;
        bits = sign | (uint32_t(exponent) << 23) | ((m & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

// ---- construction ---------------------------------------------------------------

IBuffer::IBuffer() { scratch.kind = KIND_REAL; }

IBuffer::IBuffer(uint32_t sizeIn, int32_t typeIn, int32_t alignmentIn) {
    scratch.kind = KIND_REAL;
    type = typeIn;
    alignment = Buffer_RoundAlignment(alignmentIn);
    if (sizeIn > BUFFER_MAX_SIZE) return;
    rawBlock = static_cast<uint8_t*>(KV_ALLOC(uint64_t(sizeIn) + alignment, true));
    if (!rawBlock) return;
    rawSize = sizeIn + alignment;
    data = AlignedIn(rawBlock, alignment);
    size = sizeIn;
}

IBuffer::IBuffer(void* memory, uint32_t sizeIn, int32_t typeIn, int32_t alignmentIn, bool owns) {
    scratch.kind = KIND_REAL;
    type = typeIn;
    alignment = Buffer_RoundAlignment(alignmentIn);
    rawBlock = data = static_cast<uint8_t*>(memory);
    rawSize = size = memory ? sizeIn : 0;
    ownsMemory = owns;
}

IBuffer::~IBuffer() {
    if (ownsMemory && rawBlock) {
        // A live wallpaper leaves nothing of its data behind in freed memory.
        if (g_BufferZeroOnFree) std::memset(rawBlock, 0, rawSize);
        KV_FREE(rawBlock);
    }
    RValue_Release(&scratch);
    rawBlock = data = nullptr;
    rawSize = size = 0;
}

void IBuffer::Resize(int64_t newSize) {
    if (newSize < 0 || newSize > BUFFER_MAX_SIZE) return;
    const uint32_t n = static_cast<uint32_t>(newSize);
    auto* block = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + alignment, false));
    if (!block) return;
    uint8_t* aligned = AlignedIn(block, alignment);
    const uint32_t keep = std::min(n, size);
    if (keep) std::memcpy(aligned, data, keep);
    std::memset(aligned + keep, 0, n - keep);
    if (ownsMemory && rawBlock) KV_FREE(rawBlock);
    ownsMemory = true;
    rawBlock = block;
    rawSize = n + alignment;
    data = aligned;
    size = n;
    if (position >= size) position = 0, wrapOffset = 0;
    usedSize = std::min(std::max(usedSize, position), size);
}

uint32_t IBuffer::Seek(int32_t base, int64_t offset) {
    switch (base) {
        case 0:
            wrapOffset = 0;
            position = offset > 0 ? static_cast<uint32_t>(std::min<int64_t>(offset, UINT32_MAX)) : 0;
            break;
        case 1: {
            int64_t p = int64_t(position) + offset;
            if (type == BUFFER_WRAP && size > 0) {
                // Whole turns at once; the wrap offset moves by the size per turn.
                const int64_t s = size;
                const int64_t turns = p < 0 ? (p - s + 1) / s : p / s;
                p -= turns * s;
                const int64_t a = alignment;
                wrapOffset = int32_t(((int64_t(wrapOffset) + (turns % a) * (s % a)) % a + a) % a);
            } else if (p < 0) {
                p = 0;
            }
            position = static_cast<uint32_t>(std::min<int64_t>(p, UINT32_MAX));
            break;
        }
        case 2:
            wrapOffset = 0;
            position = size - static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(offset, 0), size));
            break;
        default: break;
    }
    return position;
}

// ---- sequential value access -----------------------------------------------------

bool IBuffer::AlignPosition() {
    if (type == BUFFER_WRAP && size == 0) return false;
    const uint64_t a = uint64_t(alignment);
    const uint64_t rounded = (uint64_t(position) + uint64_t(wrapOffset) + a - 1) / a * a - uint64_t(wrapOffset);
    // A position far past the end stays past it rather than wrapping to 0.
    position = static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX));
    if (type != BUFFER_WRAP) return true;
    if (position >= size) {
        const uint32_t turns = position / size;
        position -= turns * size;
        wrapOffset = int32_t((uint64_t(wrapOffset) + uint64_t(turns) * size) % uint32_t(alignment));
    }
    return true;
}

void IBuffer::AdvanceWrapped() {
    if (++position == size) {
        position = 0;
        wrapOffset = int32_t((uint32_t(wrapOffset) + size) % uint32_t(alignment));
    }
}

int32_t IBuffer::StoreAligned(const uint8_t* in, uint32_t n) {
    const uint64_t end = uint64_t(position) + n;
    if (end > size) {
        if (type == BUFFER_GROW) {
            if (end > BUFFER_MAX_SIZE) return BUFFER_INVALID;
            uint64_t grown = size ? size : 4;
            while (grown < end) grown *= 2;
            Resize(int64_t(std::min<uint64_t>(grown, BUFFER_MAX_SIZE)));
            if (end > size) return BUFFER_INVALID;  // the block could not be had
        } else if (type != BUFFER_WRAP) {
            return BUFFER_NO_FIT;
        }
    }
    if (type == BUFFER_WRAP) {
        bool reachedEnd = false;
        for (uint32_t i = 0; i < n; ++i) {
            data[position] = in[i];
            AdvanceWrapped();
            reachedEnd = reachedEnd || position == 0;
        }
        usedSize = std::min(std::max(usedSize, reachedEnd ? size : position), size);
        return BUFFER_OK;
    }
    if (n) std::memcpy(data + position, in, n);
    position += n;
    usedSize = std::min(std::max(usedSize, position), size);
    return BUFFER_OK;
}

int32_t IBuffer::WriteValueBytes(const void* bytes, uint32_t n) {
    if (!AlignPosition()) return BUFFER_NO_FIT;
    if (position >= size && type != BUFFER_GROW && type != BUFFER_WRAP) return BUFFER_NO_FIT;
    return StoreAligned(static_cast<const uint8_t*>(bytes), n);
}

int32_t IBuffer::ReadValueBytes(void* bytes, uint32_t n) {
    if (!AlignPosition()) return BUFFER_INVALID;
    auto* out = static_cast<uint8_t*>(bytes);
    if (type == BUFFER_WRAP) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = data[position];
            AdvanceWrapped();
        }
        return BUFFER_OK;
    }
    if (position >= size || uint64_t(position) + n > size) return BUFFER_INVALID;
    if (n) std::memcpy(out, data + position, n);
    position += n;
    return BUFFER_OK;
}

int32_t IBuffer::Write(int32_t dataType, const RValue* args, int32_t index) {
    if (!AlignPosition()) return BUFFER_NO_FIT;
    if (position >= size && type != BUFFER_GROW && type != BUFFER_WRAP) return BUFFER_NO_FIT;
    Encoded e;
    if (Encode(dataType, args, index, &e) != BUFFER_OK) return BUFFER_INVALID;
    return StoreAligned(e.p, e.n);
}

int32_t IBuffer::Read(int32_t dataType, RValue* out) {
    SetReal(out, 0);
    // Every position of an empty wrap buffer is outside it.
    if (!AlignPosition()) {
        out->real = BUFFER_READ_MARKER;
        return BUFFER_INVALID;
    }
    const uint32_t n = uint32_t(Buffer_SizeOfType(dataType));
    if (type != BUFFER_WRAP && (position >= size || uint64_t(position) + n > size)) {
        out->real = BUFFER_READ_MARKER;
        return BUFFER_INVALID;
    }
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        // Up to the end of the block, never across it; the terminator is
        // counted even when there was none.
        position += DecodeString(data + position, size - position, out) + 1;
        return BUFFER_OK;
    }
    if (n == 0) return BUFFER_INVALID;
    uint8_t bytes[8];
    if (type == BUFFER_WRAP) {
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = data[position];
            AdvanceWrapped();
        }
    } else {
        std::memcpy(bytes, data + position, n);
        position += n;
    }
    Decode(dataType, bytes, out);
    return BUFFER_OK;
}

void IBuffer::Peek(int64_t offset, int32_t dataType, RValue* out) {
    if (offset < 0) return;
    const uint32_t n = uint32_t(Buffer_SizeOfType(dataType));
    if (type == BUFFER_WRAP) {
        if (size == 0) return;
        offset %= size;
    } else if (uint64_t(offset) + n > size) {
        return;
    }
    const uint32_t at = uint32_t(offset);
    SetReal(out, 0);
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        DecodeString(data + at, size - at, out);
        return;
    }
    if (n == 0) return;
    uint8_t bytes[8];
    for (uint32_t i = 0, p = at; i < n; ++i) {
        bytes[i] = data[p];
        if (++p == size) p = 0;  // only a wrap buffer gets here with a value across the end
    }
    Decode(dataType, bytes, out);
}

void IBuffer::Poke(int64_t offset, int32_t dataType, const RValue* args, int32_t index) {
    if (offset < 0 || dataType < BUFFER_U8 || dataType > BUFFER_TEXT) return;
    if (type == BUFFER_WRAP && size == 0) return;
    Encoded e;
    if (Encode(dataType, args, index, &e) != BUFFER_OK) return;
    uint32_t at;
    if (type == BUFFER_WRAP) {
        at = uint32_t(offset % size);
        for (uint32_t i = 0, p = at; i < e.n; ++i) {
            data[p] = e.p[i];
            if (++p == size) p = 0;
        }
    } else {
        if (uint64_t(offset) + e.n > size) return;
        at = uint32_t(offset);
        if (e.n) std::memcpy(data + at, e.p, e.n);
    }
    usedSize = uint32_t(std::min<uint64_t>(std::max<uint64_t>(usedSize, uint64_t(at) + e.n), size));
}

int32_t IBuffer::WriteBlock(int32_t dataType, const void* source, int64_t count) {
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    if (count < 0) return BUFFER_INVALID;
    const uint64_t end = uint64_t(position) + uint64_t(count);
    if (end > size) {
        if (type != BUFFER_GROW) return BUFFER_NO_FIT;
        if (end > BUFFER_MAX_SIZE) return BUFFER_INVALID;
        Resize(int64_t(std::min<uint64_t>(std::max<uint64_t>(end, uint64_t(size) * 2), BUFFER_MAX_SIZE)));
        if (end > size) return BUFFER_INVALID;  // the block could not be had
    }
    if (count) std::memcpy(data + position, source, size_t(count));
    position = uint32_t(end);
    usedSize = std::min(std::max(usedSize, position), size);
    return BUFFER_OK;
}

// ---- byte runs ----------------------------------------------------------------------

int32_t IBuffer::WriteBytes(const void* bytes, int32_t elementSize, int32_t count) {
    const int64_t n = int64_t(elementSize) * count;
    if (n <= 0) {
        usedSize = std::min(std::max(usedSize, position), size);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (type == BUFFER_WRAP) {
        if (size == 0) return 0;
        position %= size;
        int64_t left = n;
        while (left > 0) {
            const uint32_t piece = uint32_t(std::min<int64_t>(left, size - position));
            std::memcpy(data + position, in, piece);
            in += piece, left -= piece, position += piece;
            usedSize = std::max(usedSize, position);
            if (position == size) position = 0;
        }
        return int32_t(std::min<int64_t>(n, INT32_MAX));
    }
    int64_t todo = n;
    if (type == BUFFER_GROW) {
        if (int64_t(position) + n > int64_t(BUFFER_MAX_SIZE)) return 0;
        if (int64_t(position) + n > int64_t(size)) Resize(int64_t(position) + n);
        if (int64_t(position) + n > int64_t(size)) return 0;  // the block could not be had
    } else {
        if (position >= size) return 0;
        todo = std::min<int64_t>(n, size - position);
    }
    std::memcpy(data + position, in, size_t(todo));
    position += uint32_t(todo);
    usedSize = std::min(std::max(usedSize, position), size);
    return int32_t(todo);
}

int32_t IBuffer::ReadBytes(void* destination, int32_t elementSize, int32_t count) {
    const int64_t n = int64_t(elementSize) * count;
    if (n < 1 || !destination) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (type == BUFFER_WRAP) {
        if (size == 0) return 0;
        position %= size;
        int64_t left = n;
        while (left > 0) {
            const uint32_t piece = uint32_t(std::min<int64_t>(left, size - position));
            std::memcpy(out, data + position, piece);
            out += piece, left -= piece, position += piece;
            if (position == size) position = 0;
        }
        return int32_t(std::min<int64_t>(n, INT32_MAX));
    }
    if (position >= size) return 0;
    const uint32_t todo = uint32_t(std::min<int64_t>(n, size - position));
    std::memcpy(out, data + position, todo);
    position += todo;
    return int32_t(todo);
}

int32_t IBuffer::WriteString(const char* text) {
    if (!text) return BUFFER_INVALID;
    // A string value over the text itself: nothing is copied or counted.
    const size_t n = std::strlen(text);
    if (n > REFSTRING_MAX_LENGTH) return BUFFER_INVALID;
    RefString record{text, 1, uint32_t(n) | REFSTRING_NOT_OWNED};
    RValue v;
    v.str = &record;
    v.flags = 0;
    v.kind = KIND_STRING;
    return Write(BUFFER_STRING, &v, 0);
}

char* IBuffer::ReadString() {
    const int32_t code = Read(BUFFER_STRING, &scratch);
    char* text = code == BUFFER_OK && RValue_GetKind(&scratch) == KIND_STRING
                     ? MemoryManager_StrDup(RefString_Text(scratch.str))
                     : nullptr;
    RValue_Release(&scratch);
    scratch.i64 = 0;
    scratch.flags = 0;
    scratch.kind = KIND_UNDEFINED;
    return text;
}

// ---- fast buffers ----------------------------------------------------------------------

int32_t Buffer_Fast::Write(int32_t dataType, const RValue* args, int32_t index) {
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    if (position >= size) return BUFFER_NO_FIT;
    data[position] = static_cast<uint8_t>(ToI32(args, index));
    usedSize = std::max(usedSize, position + 1);
    ++position;
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t dataType, RValue* out) {
    SetReal(out, 0);
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    if (position >= size) return BUFFER_NO_FIT;
    out->real = data[position++];
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int64_t offset, int32_t dataType, RValue* out) {
    SetReal(out, 0);
    if (dataType == BUFFER_U8 && offset >= 0 && offset < size) out->real = data[offset];
}

void Buffer_Fast::Poke(int64_t offset, int32_t dataType, const RValue* args, int32_t index) {
    if (dataType != BUFFER_U8 || offset < 0 || offset >= size) return;
    data[offset] = static_cast<uint8_t>(ToI32(args, index));
    usedSize = std::max(usedSize, uint32_t(offset) + 1);
}
