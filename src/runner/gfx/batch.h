// The vertex batcher: every primitive is reserved here with Graphics_AllocVerts,
// written by the caller and drawn in one call with everything reserved since
// the last draw when something that a draw uses changes, or on Graphics_Flush.
// A batch is written in place into the free end of one of a ring of dynamic
// device buffers, opened on the device while it grows (fans and batches the
// device cannot open a range for go to a CPU store and are copied in at the
// draw), and drawn with the built-in programs. A reservation's pointer is
// good until the next reservation or flush; what it points at is not read back. Also the clearing of render targets. Main thread only.
// Unasserted: the batcher takes vertices per primitive.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runner/gfx/render_state.h"

struct GR_Texture;
struct GpuBuffer;
struct GpuProgram;

// Primitive kinds.
constexpr int32_t kPrim_PointList = 1;
constexpr int32_t kPrim_LineList = 2;
constexpr int32_t kPrim_LineStrip = 3;
constexpr int32_t kPrim_TriangleList = 4;
constexpr int32_t kPrim_TriangleStrip = 5;
constexpr int32_t kPrim_TriangleFan = 6;

// Built-in vertex layouts by stride.
struct VertexPC {
    float x, y, z;
    uint32_t colour;
};  // 16 bytes
struct VertexPCT {
    float u, v;
    uint32_t colour;
    float x, y, z;
};  // 24 bytes
struct VertexPNCT {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};  // 36 bytes
static_assert(sizeof(VertexPC) == 16 && sizeof(VertexPCT) == 24 && sizeof(VertexPNCT) == 36, "vertex layouts");

// The input elements of the built-in layout of a stride (16, 24 or 36) for the
// built-in programs, locations in the order of their attribute names; null for
// any other stride.
const struct GpuVertexElement* Graphics_VertexElements(int32_t stride, int32_t* count);

// A device vertex buffer: a buffer of the ring, or the static buffer of a
// frozen vertex buffer (its owner keeps and deletes the record).
struct DeviceVertexBuffer {
    DeviceVertexBuffer* next = nullptr;  // the ring's next record
    uint32_t flags = 0;                  // kDeviceBuffer_Dynamic
    GpuBuffer* buffer = nullptr;
    uint32_t vertexKind = 0;
    int32_t stride = 0;
    int32_t writeOffset = 0;  // bytes used this frame (ring buffers)
    int32_t size = 0;         // bytes
    uint64_t lastUsed = 0;    // the frame it was last written in

    // A buffer of `vertexCount` vertices of `vertexKind`, dynamic with
    // kDeviceBuffer_Dynamic in `flags`. False when the vertex kind names no
    // layout or the device makes no buffer: the caller keeps its vertices.
    bool Create(uint32_t vertexKind, int32_t vertexCount, uint32_t flags);
    // Writes the first min(bytes, size) bytes.
    void Upload(const void* data, int32_t bytes);
    void Release();
};
constexpr uint32_t kDeviceBuffer_Dynamic = 2;

constexpr int32_t kMaxBatchVertices = 16384;
constexpr int32_t kRingBufferMinBytes = 589824;

// The batch being written. A batch is written straight into the free end of
// a ring buffer, opened for it on the device until it is drawn; fans (drawn
// as the list they become) and batches with no device range go to a CPU
// store. batch.cpp owns it; the inline reservation below only reads it and
// moves `count`.
struct VertexBatch {
    int32_t kind = -1;
    GR_Texture* texture = nullptr;
    uint32_t vertexKind = 0;
    int32_t stride = 0;
    bool closed = true;        // nothing more joins it
    bool joinsInline = false;  // open, of a built-in layout: the inline reservation may join it
    int32_t count = 0;
    uint8_t* out = nullptr;                // vertex 0 of the batch
    int32_t capacity = 0;                  // vertices of `stride` at `out`
    DeviceVertexBuffer* mapped = nullptr;  // the ring buffer `out` lies in; null: the store
    uint8_t* store = nullptr;
    int32_t storeSize = 0;
};
extern VertexBatch g_VertexBatch;

// Draws what is open and starts a batch with room for the reservation.
void* Graphics_AllocVertsOpening(int32_t kind, GR_Texture* texture, uint32_t vertexKind, int32_t count);

// Room in the open batch when the reservation joins it as it is (same
// texture, kind and layout, no state changed, room left); else null, and
// nothing is reserved. No call: a caller that keeps values in registers
// tries this first.
inline void* Graphics_JoinVerts(int32_t kind, GR_Texture* texture, uint32_t vertexKind, int32_t count) {
    VertexBatch& b = g_VertexBatch;
    if (texture == b.texture && kind == b.kind && vertexKind == b.vertexKind && b.joinsInline &&
        g_RenderStateManager.Clean() && count >= 0 && count <= b.capacity - b.count) {
        uint8_t* at = b.out + size_t(b.count) * size_t(b.stride);
        b.count += count;
        return at;
    }
    return nullptr;
}

// Room for `count` vertices of `vertexKind` (a stride of 16, 24 or 36) drawn as
// `kind` with `texture`. Null (logged) for a vertex kind that names no layout
// and for a count below 0: callers check. Inline: every quad comes through
// here, and most join the open batch.
inline void* Graphics_AllocVerts(int32_t kind, GR_Texture* texture, uint32_t vertexKind, int32_t count) {
    if (void* at = Graphics_JoinVerts(kind, texture, vertexKind, count)) return at;
    return Graphics_AllocVertsOpening(kind, texture, vertexKind, count);
}
void Graphics_ReleaseVerts(int32_t count);
// The batch no longer draws with this texture (it is being freed).
void Graphics_ForgetTexture(GR_Texture* texture);
// Binds the built-in program and layout for the vertex kind and draws `count`
// vertices of `buffer` from byte `offset`.
void Graphics_DrawVertices(int32_t kind, int32_t count, int32_t offset, uint32_t vertexKind, GpuBuffer* buffer);
inline int32_t Graphics_MaxBatchVertices() { return kMaxBatchVertices; }
inline int32_t Graphics_RingBufferMinBytes() { return kRingBufferMinBytes; }
void Graphics_Flush();
// A program that draws the textured 2D batches in place of the built-in one
// (the SDF text programs), with `block` as its pixel-stage uniform block at
// slot 1; null gives the built-in program back. Flushes what was drawn before.
void Graphics_SetTextProgram(GpuProgram* program, GpuBuffer* block);
void Graphics_EndFrameBatch();
// colour: red in bits 0-7, alpha in 24-31; flags: bit 0 colour, 1 depth, 2 stencil.
void Graphics_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
void Graphics_CreateBuiltinShaders();
void Graphics_ReleaseBatchResources();
int32_t Graphics_BatchInit();
void Graphics_BatchShutdown();
// Batches drawn this frame ("vbatches").
int32_t Graphics_BatchesThisFrame();
void Graphics_ResetBatchCount();
// Draws `count` vertices of a device buffer from byte `offset` with `texture`
// (frozen vertex buffers). Nothing for a null record.
void Graphics_DrawDeviceBuffer(int32_t kind, int32_t count, int32_t offset, uint32_t vertexKind, GR_Texture* texture,
                               DeviceVertexBuffer* buffer);
// A vertex format's usage mask holds position and colour (it can be drawn).
inline bool Graphics_IsDrawableFormatMask(uint32_t mask) { return (mask & 6) == 6; }
// A triangle fan cannot be drawn from a device buffer.
inline bool Graphics_CanDrawKindDirect(int32_t kind) { return kind != kPrim_TriangleFan; }
// Device buffers made earlier stay usable.
inline bool Graphics_DeviceBuffersValid() { return true; }
// Bytes of the CPU store fans and unmapped batches are written into (it only grows).
int32_t Graphics_BatchStoreBytes();
// The ring of dynamic vertex buffers: how many there are and the size of one.
int32_t Graphics_RingBufferCount();
int32_t Graphics_RingBufferBytes(int32_t index);
