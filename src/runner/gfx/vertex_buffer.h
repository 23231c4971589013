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
    uint32_t writeStride = 0;
    uint32_t writeMask = 0;        // every element's bit
    uint32_t elementPosition = 0;  // elements of the current vertex (unchecked writers)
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

// Typed entries for compiled scripts: the unchecked writers without an
// argument array (an id outside the table is ignored), begin and end checked.
void vertex_begin_direct(int32_t id, int32_t formatId);
void vertex_end_direct(int32_t id);
void vertex_position_direct(int32_t id, float x, float y);
void vertex_texcoord_direct(int32_t id, float u, float v);
void vertex_float2_direct(int32_t id, float a, float b);
void vertex_position_3d_direct(int32_t id, float x, float y, float z);
void vertex_normal_direct(int32_t id, float x, float y, float z);
void vertex_colour_direct(int32_t id, int32_t colour, float alpha);
void vertex_argb_direct(int32_t id, uint32_t argb);
