// Vertex buffers: script-owned stores of vertices in a vertex format. Scripts
// fill one vertex by vertex (begin, one call per element, end), copy vertices
// in from byte buffers or another vertex buffer, and submit it with a primitive
// kind and a texture. A frozen buffer keeps its vertices in a static device
// buffer only: it can be drawn and deleted, no longer written. Unfrozen
// buffers are drawn through the batcher, in pieces when large.
//
// The writers exist twice: checked (registered by default: every argument,
// state and element checked, elements found by usage or type) and unchecked
// (values appended in declaration order); kvl_release_mode exchanges them.
// Both stay memory-safe: the unchecked ones still refuse a write outside
// begin and end, into a frozen buffer, or of a value wider than the element
// at the write position. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runner/core/value.h"

struct DeviceVertexBuffer;
struct VertexFormat;
class IBuffer;

constexpr uint32_t kVertexBufferDefaultSize = 32768;
constexpr uint32_t kVertexBufferMinSize = 256;
constexpr int32_t kVertexPieceMaxVertices = 16384;
constexpr int64_t kVertexPieceMaxBytes = 589824;

struct VertexBuffer {
    uint8_t* store = nullptr;  // null once frozen
    uint32_t capacity = 0;
    uint32_t usedSize = 0;
    // Between begin and end: the writing format's elements copied in, so a
    // write reads no format record (and a format deleted meanwhile is never
    // reached). writeElements is 0 whenever nothing may be written.
    uint32_t writeElements = 0;
    uint32_t elementPosition = 0;  // elements of the current vertex (unchecked writers); follows writeElements
    uint32_t writeStride = 0;
    uint32_t writeMask = 0;  // every element's bit
    uint32_t writtenBits = 0;      // elements of the current vertex (checked writers)
    uint32_t formatDeletions = 0;  // VertexFormat_Deletions() when the format was last seen
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t writingFormat = -1;
    int32_t contentFormat = -1;
    DeviceVertexBuffer* device = nullptr;  // frozen
    uint8_t elementBytes[32] = {};
    uint8_t elementType[32] = {};
    uint8_t elementUsage[32] = {};
    uint16_t elementOffset[32] = {};

    // Capacity exactly `bytes`, contents kept (cut when smaller).
    void Resize(uint32_t bytes);
    // Room for one more vertex of `stride` bytes (grows by half plus one vertex).
    void Reserve(uint32_t stride) {
        if (capacity - usedSize < stride) Grow(stride);
    }
    void Grow(uint32_t stride);
    // Nothing may be written until the next begin.
    void StopWriting();
};

int32_t VertexBuffer_Create(uint32_t size);
VertexBuffer* VertexBuffer_Get(int32_t id);
void VertexBuffer_Delete(int32_t id);
// Buffers in use; the highest id in use (-1 none) and the slot count.
int32_t VertexBuffer_GetStats(int32_t* highestId, int32_t* slotCount);
// 0, or -1 (the vertices kept, still unfrozen) when no device buffer can be made.
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws `count` vertices (-1 all) from `first`; `texture` a texture id, an
// entry handle or -1. Raises for an id outside the table or an unknown texture.
void VertexBuffer_Submit(int32_t id, int32_t kind, double texture, int32_t first, int32_t count);
// Vertices per piece of a large submission of a kind (whole primitives);
// 0 for a kind that cannot be cut (strips and fans).
int32_t VertexBuffer_PieceVertices(int32_t kind, int32_t stride);
// Replaces the contents with `count` vertices (-1: the byte buffer's used size)
// from `offset` of a byte buffer.
void VertexBuffer_FillFromBuffer(VertexBuffer* buffer, IBuffer* bytes, const VertexFormat* format, int64_t offset,
                                 int64_t count);
// Graphics shut-down: every device buffer goes; the records stay frozen.
void VertexBuffer_ReleaseDeviceBuffers();
// Every buffer deleted and the table emptied (end of a run, tests).
void VertexBuffer_FreeAll();

// The builtins, checked implementations.
void VertexFunctions_Register();
// Re-binds the writers, submit and freeze: checked or unchecked.
void VertexFunctions_SelectFast(bool checked);

// ---- typed entries for compiled scripts ---------------------------------------------------
//
// The unchecked writers without an argument array, inline: a write into a
// buffer whose current element is wide enough (and, at a vertex's first
// element, with room for the vertex) is a few compares and a store; anything
// else takes the out-of-line path, which raises exactly as the unchecked
// builtins do. An id outside the table is ignored. Begin and end are checked.

// The buffers by id (the slots of deleted buffers are null).
struct VertexBufferTable {
    VertexBuffer* const* slots = nullptr;
    uint32_t count = 0;
};
extern VertexBufferTable g_VertexBufferTable;

inline VertexBuffer* VertexBuffer_Find(int32_t id) {
    return uint32_t(id) < g_VertexBufferTable.count ? g_VertexBufferTable.slots[uint32_t(id)] : nullptr;
}

// Where an unchecked append of `bytes` goes when the inline test fails: the
// store grown for a new vertex, or null after raising why it was refused.
uint8_t* VertexBuffer_AppendSlow(VertexBuffer* buffer, uint32_t bytes);

// The unchecked append: the value goes at the used size whatever element the
// format has there; the place to write, or null after raising.
template <uint32_t N>
[[gnu::always_inline]] inline uint8_t* VertexBuffer_Append(VertexBuffer* b) {
    if (!b) return VertexBuffer_AppendSlow(b, N);
    uint32_t position = b->elementPosition;
    if (position >= b->writeElements || b->elementBytes[position] < N ||
        (position == 0 && b->capacity - b->usedSize < b->writeStride)) [[unlikely]]
        return VertexBuffer_AppendSlow(b, N);
    uint8_t* at = b->store + b->usedSize;
    b->usedSize += N;
    if (++position == b->writeElements) {
        position = 0;
        ++b->vertexCount;
    }
    b->elementPosition = position;
    return at;
}

// The bytes one writer stores.
template <uint32_t N>
struct VertexPart {
    uint8_t bytes[N];
};

template <uint32_t N>
[[gnu::always_inline]] inline void vertex_part_direct(int32_t id, const VertexPart<N>& part) {
    VertexBuffer* b = VertexBuffer_Find(id);
    if (!b) return;
    if (uint8_t* at = VertexBuffer_Append<N>(b)) __builtin_memcpy(at, part.bytes, N);
}

inline VertexPart<4> VertexPart_Float1(float a) {
    VertexPart<4> p;
    __builtin_memcpy(p.bytes, &a, 4);
    return p;
}
inline VertexPart<8> VertexPart_Float2(float a, float b) {
    const float v[2] = {a, b};
    VertexPart<8> p;
    __builtin_memcpy(p.bytes, v, 8);
    return p;
}
inline VertexPart<12> VertexPart_Float3(float a, float b, float c) {
    const float v[3] = {a, b, c};
    VertexPart<12> p;
    __builtin_memcpy(p.bytes, v, 12);
    return p;
}
inline VertexPart<16> VertexPart_Float4(float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    VertexPart<16> p;
    __builtin_memcpy(p.bytes, v, 16);
    return p;
}
inline VertexPart<4> VertexPart_Argb(uint32_t argb) {
    VertexPart<4> p;
    __builtin_memcpy(p.bytes, &argb, 4);
    return p;
}
// vertex_colour's word: the alpha times 255 truncated toward zero and
// clamped to a byte (NaN reads as 0) above the colour's low 24 bits.
inline uint32_t VertexColour_Word(int32_t colour, float alpha) {
    const double a = double(alpha) * 255.0;
    uint32_t byte = 0;
    if (a > 255.0) byte = 255;
    else if (a > 0.0) byte = uint32_t(a);
    return (byte << 24) | (uint32_t(colour) & 0xFFFFFFu);
}
inline VertexPart<4> VertexPart_Colour(int32_t colour, float alpha) {
    return VertexPart_Argb(VertexColour_Word(colour, alpha));
}
inline VertexPart<4> VertexPart_UByte4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return VertexPart<4>{{uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)}};
}

void vertex_begin_direct(int32_t id, int32_t formatId);
void vertex_end_direct(int32_t id);
inline void vertex_position_direct(int32_t id, float x, float y) { vertex_part_direct(id, VertexPart_Float2(x, y)); }
inline void vertex_texcoord_direct(int32_t id, float u, float v) { vertex_part_direct(id, VertexPart_Float2(u, v)); }
inline void vertex_float1_direct(int32_t id, float a) { vertex_part_direct(id, VertexPart_Float1(a)); }
inline void vertex_float2_direct(int32_t id, float a, float b) { vertex_part_direct(id, VertexPart_Float2(a, b)); }
inline void vertex_float3_direct(int32_t id, float a, float b, float c) {
    vertex_part_direct(id, VertexPart_Float3(a, b, c));
}
inline void vertex_float4_direct(int32_t id, float a, float b, float c, float d) {
    vertex_part_direct(id, VertexPart_Float4(a, b, c, d));
}
inline void vertex_position_3d_direct(int32_t id, float x, float y, float z) {
    vertex_part_direct(id, VertexPart_Float3(x, y, z));
}
inline void vertex_normal_direct(int32_t id, float x, float y, float z) {
    vertex_part_direct(id, VertexPart_Float3(x, y, z));
}
inline void vertex_colour_direct(int32_t id, int32_t colour, float alpha) {
    vertex_part_direct(id, VertexPart_Colour(colour, alpha));
}
inline void vertex_argb_direct(int32_t id, uint32_t argb) { vertex_part_direct(id, VertexPart_Argb(argb)); }
inline void vertex_ubyte4_direct(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    vertex_part_direct(id, VertexPart_UByte4(a, b, c, d));
}

// A run of writer statements on one buffer whose arguments call nothing, as
// one call: vertex_position(vb, x, y); vertex_colour(vb, c, 1); is
//   vertex_write_direct(vb, VertexPart_Float2(x, y), VertexPart_Colour(c, 1));
// The same bytes, counts and errors as the writes one by one: when the parts
// are exactly one whole vertex of elements wide enough for them, and the
// store has room for it, the buffer's cursor is tested once and the vertex
// stored at once; anything else is written part by part.
template <uint32_t... N>
[[gnu::always_inline]] inline void vertex_write_direct(int32_t id, const VertexPart<N>&... parts) {
    constexpr uint32_t kParts = sizeof...(N);
    constexpr uint8_t kBytes[kParts] = {uint8_t(N)...};
    VertexBuffer* b = VertexBuffer_Find(id);
    if (!b) return;
    // writeElements is kParts and elementPosition 0: both in one load.
    static_assert(offsetof(VertexBuffer, elementPosition) == offsetof(VertexBuffer, writeElements) + 4);
    const uint32_t wanted[2] = {kParts, 0};
    uint64_t cursor, expectedCursor;
    __builtin_memcpy(&cursor, &b->writeElements, 8);
    __builtin_memcpy(&expectedCursor, wanted, 8);
    bool whole = cursor == expectedCursor;
    if constexpr (kParts <= 4) {
        // Elements exactly as wide as the parts (a wider one is written part
        // by part): the widths in one load.
        uint32_t widths, expected = 0;
        __builtin_memcpy(&widths, b->elementBytes, 4);
        for (uint32_t i = 0; i < kParts; ++i) expected |= uint32_t(kBytes[i]) << (8 * i);
        const uint32_t mask = kParts == 4 ? ~0u : (1u << (8 * kParts)) - 1;
        whole &= (widths & mask) == expected;
    } else {
        for (uint32_t i = 0; i < kParts; ++i) whole &= b->elementBytes[i] >= kBytes[i];
    }
    if (whole && b->capacity - b->usedSize >= b->writeStride) [[likely]] {
        uint8_t* at = b->store + b->usedSize;
        ((__builtin_memcpy(at, parts.bytes, N), at += N), ...);
        b->usedSize += (N + ...);
        ++b->vertexCount;
        return;
    }
    (vertex_part_direct(id, parts), ...);
}
