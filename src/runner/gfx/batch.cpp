#include "runner/gfx/batch.h"

#include <cstring>
#include <string>

#include "platform/gpu/gpu.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/builtin_shaders.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/vertex_format.h"

namespace {

// A reservation larger than this is refused: sizes stay far from overflow.
constexpr int64_t kMaxReservationBytes = int64_t(1) << 28;

VertexBatch& g_batch = g_VertexBatch;
DeviceVertexBuffer* g_ringHead = nullptr;
DeviceVertexBuffer* g_ringCurrent = nullptr;
int32_t g_ringCount = 0;
uint64_t g_frame = 0;
int32_t g_batches = 0;

// The triangle list a fan becomes.
uint8_t* g_fanStore = nullptr;
int32_t g_fanStoreSize = 0;

// Each built-in program in its pixel variants (BuiltinPixelFeature bits).
GpuProgram* g_programs[kBuiltinProgramCount][kBuiltinPixelVariantCount] = {};
GpuInputLayout* g_layout16 = nullptr;
GpuInputLayout* g_layout24 = nullptr;
GpuInputLayout* g_layout36 = nullptr;
// The text program that stands in for the textured one, and its pixel-stage block.
GpuProgram* g_textProgram = nullptr;
GpuBuffer* g_textBlock = nullptr;

bool IsConnected(int32_t kind) {
    return kind == kPrim_LineStrip || kind == kPrim_TriangleStrip || kind == kPrim_TriangleFan;
}

// Input layouts of vertex formats for the built-in programs, one cache per program.
InputLayoutCache g_formatLayouts[kBuiltinProgramCount];

// Bytes per vertex of a vertex kind: 16, 24, 36 or a vertex format's stride;
// 0 when it names no layout. An unknown format is refused rather than given
// a stride of 1: callers write whole vertices of the size they expect.
int32_t ResolveStride(uint32_t vertexKind) {
    if (vertexKind == 16 || vertexKind == 24 || vertexKind == 36) return int32_t(vertexKind);
    if (!VertexFormat_IsId(vertexKind)) return 0;
    const VertexFormat* f = VertexFormat_Get(vertexKind);
    return f ? int32_t(f->stride) : 0;
}

// The built-in pair a vertex format is drawn with: the one whose inputs are
// exactly its elements. Position and colour (6) untextured, with coordinates
// (22) textured, with a normal too (30) the 3D pair; any other format (a
// normal without coordinates, extra elements) has none, -1, and its draw
// fails for want of an input layout.
int32_t BuiltinProgramForFormat(uint32_t usageMask, bool lighting) {
    constexpr uint32_t kPosition = 1u << kVertexUsage_Position, kColour = 1u << kVertexUsage_Colour;
    constexpr uint32_t kTexture = 1u << kVertexUsage_TexCoord, kNormal = 1u << kVertexUsage_Normal;
    switch (usageMask) {
        case kPosition | kColour: return kBuiltin_Untextured;
        case kPosition | kColour | kTexture: return kBuiltin_Textured;
        case kPosition | kColour | kNormal | kTexture: return lighting ? kBuiltin_Lit3D : kBuiltin_Unlit3D;
        default: return -1;  // no built-in program reads exactly these
    }
}

// The inputs of each built-in program, in the order of its attribute names.
const ShaderInput* BuiltinInputs(int32_t program, int32_t* count) {
    static const ShaderInput kUntextured[] = {{kVertexUsage_Position, 0}, {kVertexUsage_Colour, 0}};
    static const ShaderInput kTextured[] = {{kVertexUsage_TexCoord, 0}, {kVertexUsage_Colour, 0}, {kVertexUsage_Position, 0}};
    static const ShaderInput k3D[] = {
        {kVertexUsage_Position, 0}, {kVertexUsage_Normal, 0}, {kVertexUsage_Colour, 0}, {kVertexUsage_TexCoord, 0}};
    switch (program) {
        case kBuiltin_Untextured: *count = 2; return kUntextured;
        case kBuiltin_Textured: *count = 3; return kTextured;
        default: *count = 4; return k3D;
    }
}

int32_t Topology(int32_t kind) {
    switch (kind) {
        case kPrim_LineList: return kGpuTopology_Lines;
        case kPrim_LineStrip: return kGpuTopology_LineStrip;
        case kPrim_TriangleList: return kGpuTopology_Triangles;
        case kPrim_TriangleStrip: return kGpuTopology_TriangleStrip;
        default: return kGpuTopology_Points;
    }
}

int32_t NextPowerOfTwo(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return int32_t(p);
}

// A ring buffer with room for `bytes` at a stride-aligned offset.
DeviceVertexBuffer* ChooseRingBuffer(int32_t bytes, int32_t stride) {
    if (DeviceVertexBuffer* cur = g_ringCurrent) {
        const int32_t offset = (cur->writeOffset + stride - 1) / stride * stride;
        if (int64_t(offset) + bytes <= cur->size) {
            cur->writeOffset = offset;
            return cur;
        }
        // Another buffer, not written this frame, from its start.
        DeviceVertexBuffer* r = cur;
        do {
            r = r->next ? r->next : g_ringHead;
            if (r->size >= bytes && r->lastUsed < g_frame) {
                r->writeOffset = 0;
                g_ringCurrent = r;
                return r;
            }
        } while (r != cur);
    }
    const int32_t vertices = (bytes > kRingBufferMinBytes ? bytes : kRingBufferMinBytes) / stride;
    GpuBuffer* buffer = GR_D3D_Device->CreateBuffer(GpuBuffer::kVertex, vertices * stride, true, nullptr);
    if (!buffer) {
        GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        return nullptr;
    }
    DeviceVertexBuffer* r = new DeviceVertexBuffer;
    r->flags = kDeviceBuffer_Dynamic;
    r->buffer = buffer;
    r->vertexKind = g_batch.vertexKind;
    r->stride = stride;
    r->size = vertices * stride;
    DeviceVertexBuffer** link = &g_ringHead;
    while (*link) link = &(*link)->next;
    *link = r;
    ++g_ringCount;
    g_ringCurrent = r;
    return r;
}

// The fan 0..count-1 as triangles (0, i, i + 1).
const uint8_t* FanToList(int32_t count, int32_t stride) {
    const int32_t bytes = (count - 2) * 3 * stride;
    if (bytes > g_fanStoreSize) {
        const int32_t size = NextPowerOfTwo(bytes);
        g_fanStore = static_cast<uint8_t*>(KV_REALLOC(g_fanStore, uint64_t(size), false));
        g_fanStoreSize = size;
    }
    uint8_t* out = g_fanStore;
    const uint8_t* v = g_batch.store;
    for (int32_t i = 1; i + 1 < count; ++i) {
        std::memcpy(out, v, size_t(stride));
        std::memcpy(out + stride, v + size_t(i) * stride, size_t(stride) * 2);
        out += 3 * stride;
    }
    return g_fanStore;
}

// Opens the free end of a ring buffer with room for `count` vertices as the
// batch's storage. False when the device gives no such range.
bool MapRingRange(int32_t count, int32_t stride) {
    if (count <= 0 || !GR_D3D_Device || g_batch.kind == kPrim_TriangleFan) return false;
    DeviceVertexBuffer* r = ChooseRingBuffer(count * stride, stride);
    if (!r) return false;
    const int32_t room = (r->size - r->writeOffset) / stride;
    const GpuWrite mode = r->writeOffset == 0 ? kGpuWrite_Discard : kGpuWrite_NoOverwrite;
    void* at = GR_D3D_Device->MapBuffer(r->buffer, r->writeOffset, room * stride, mode);
    if (!at) return false;
    g_batch.out = static_cast<uint8_t*>(at);
    g_batch.capacity = room;
    g_batch.mapped = r;
    return true;
}

// Closes the batch's ring range, `bytes` of it written; the result of the unmap.
int32_t UnmapRingRange(int32_t bytes) {
    DeviceVertexBuffer* r = g_batch.mapped;
    g_batch.mapped = nullptr;
    g_batch.out = nullptr;
    g_batch.capacity = 0;
    return GR_D3D_Device ? GR_D3D_Device->UnmapBuffer(r->buffer, bytes) : kGpu_ErrorFailed;
}

void EndBatch() {
    if (g_batch.mapped) UnmapRingRange(0);
    g_batch.count = 0;
    g_batch.kind = -1;
    g_batch.closed = true;
    g_batch.joinsInline = false;
}

}  // namespace

VertexBatch g_VertexBatch;

void* Graphics_AllocVertsOpening(int32_t kind, GR_Texture* texture, uint32_t vertexKind, int32_t count) {
    VertexBatch& b = g_batch;
    const int32_t stride = ResolveStride(vertexKind);
    if (stride == 0) {
        StartupConsole->Output("Invalid vertex format: 0x%x\n", vertexKind);
        return nullptr;
    }
    if (count < 0 || int64_t(count) * stride > kMaxReservationBytes) return nullptr;

    if (texture == b.texture && kind == b.kind && vertexKind == b.vertexKind && !b.closed &&
        g_RenderStateManager.Clean() && b.count + count <= b.capacity) {
        uint8_t* out = b.out + size_t(b.count) * size_t(stride);
        b.count += count;
        return out;
    }
    const int32_t before = b.count;
    Graphics_Flush();
    b.kind = kind;
    b.texture = texture;
    b.vertexKind = vertexKind;
    b.stride = stride;
    b.closed = IsConnected(kind);
    // A vertex format is looked up again on every reservation (it may be deleted).
    b.joinsInline = !b.closed && !VertexFormat_IsId(vertexKind);
    if (!MapRingRange(count, stride)) {
        // The capacity counts vertices of the stride in use: a store grown for
        // 16-byte vertices holds fewer 36-byte ones.
        const int32_t extra = (before + count > b.storeSize / stride && before + count <= kMaxBatchVertices) ? before : 0;
        const int64_t need = int64_t(extra + count) * stride;
        if (need > b.storeSize) {
            const int32_t size = NextPowerOfTwo(need);
            b.store = static_cast<uint8_t*>(KV_REALLOC(b.store, uint64_t(size), false));
            b.storeSize = size;
        }
        b.out = b.store;
        b.capacity = b.storeSize / stride;
    }
    b.count = count;
    return b.out;
}

void Graphics_ReleaseVerts(int32_t count) {
    if (count <= 0) return;
    g_batch.count = count < g_batch.count ? g_batch.count - count : 0;
}

void Graphics_ForgetTexture(GR_Texture* texture) {
    if (g_batch.texture == texture) g_batch.texture = nullptr;
}

void Graphics_Flush() {
    VertexBatch& b = g_batch;
    if (b.mapped) {
        // Written in place: the range is closed and drawn where it lies.
        DeviceVertexBuffer* r = b.mapped;
        const int32_t n = b.count, bytes = n * b.stride;
        const int32_t result = UnmapRingRange(bytes);
        if (n > 0) {
            r->lastUsed = g_frame;
            if (result < 0) {
                GR_D3D_CheckHResult(result, "GR_D3D_Context->Unmap", __FILE__, __LINE__);
            } else {
                if (Shader_BaseTextureStage() >= 0) Graphics_SetTexture(Shader_BaseTextureStage(), b.texture);
                Graphics_DrawVertices(b.kind, n, r->writeOffset, b.vertexKind, r->buffer);
            }
            r->writeOffset += bytes;
            ++g_batches;
        }
        EndBatch();
    } else if (b.kind >= 0) {
        int32_t n = b.count;
        int32_t drawKind = b.kind;
        if (b.kind == kPrim_TriangleFan) {
            n = b.count < 3 ? 0 : (b.count - 2) * 3;
            drawKind = kPrim_TriangleList;
        }
        const int32_t bytes = n * b.stride;
        // Nothing to draw takes no room in the ring.
        DeviceVertexBuffer* r = (n > 0 && GR_D3D_Device) ? ChooseRingBuffer(bytes, b.stride) : nullptr;
        if (r) {
            const uint8_t* data = b.kind == kPrim_TriangleFan ? FanToList(b.count, b.stride) : b.store;
            const GpuWrite mode = r->writeOffset == 0 ? kGpuWrite_Discard : kGpuWrite_NoOverwrite;
            r->lastUsed = g_frame;
            const int32_t result = GR_D3D_Device->UpdateBuffer(r->buffer, r->writeOffset, data, bytes, mode);
            if (result < 0) {
                GR_D3D_CheckHResult(result, "GR_D3D_Context->Map", __FILE__, __LINE__);
            } else {
                if (Shader_BaseTextureStage() >= 0) Graphics_SetTexture(Shader_BaseTextureStage(), b.texture);
                Graphics_DrawVertices(drawKind, n, r->writeOffset, b.vertexKind, r->buffer);
            }
            r->writeOffset += bytes;
            ++g_batches;
        }
        EndBatch();
    }
    g_RenderStateManager.ApplyDirty();
}

void Graphics_DrawVertices(int32_t kind, int32_t count, int32_t offset, uint32_t vertexKind, GpuBuffer* buffer) {
    if (!GR_D3D_Device) return;
    const int32_t stride = ResolveStride(vertexKind);
    if (stride == 0) {
        StartupConsole->Output("Invalid vertex format: 0x%x\n", vertexKind);
        return;
    }
    // An applied shader with a program draws with it, its blocks and a layout
    // of its own; one that failed draws with the built-in programs.
    if (ShaderProgram* user = Shader_AppliedProgram(); user && user->program) {
        GpuInputLayout* layout = ShaderProgram_GetInputLayout(user, vertexKind);
        if (!layout) {
            StartupConsole->Output("Draw failed due to invalid input layout\n");
            return;
        }
        ShaderProgram_BindConstantBuffers(user);
        GR_D3D_Device->SetVertexBuffer(buffer, stride, offset);
        GR_D3D_Device->SetInputLayout(layout);
        GR_D3D_Device->SetProgram(user->program);
        GR_D3D_ApplyStates(false);
        GR_D3D_Device->Draw(Topology(kind), count, 0);
        return;
    }
    // The states are those the batch was written under (a change flushes first).
    const GR_D3D_StateValues& v = g_D3DState.values;
    const int32_t features = BuiltinShader_PixelFeatures(v.alphaTestEnable != 0, v.fogEnable != 0);
    GpuProgram* program = nullptr;
    GpuInputLayout* layout = nullptr;
    if (VertexFormat_IsId(vertexKind)) {
        const int32_t which = BuiltinProgramForFormat(VertexFormat_Get(vertexKind)->usageMask, v.lightingEnable != 0);
        if (which >= 0) {
            int32_t inputCount = 0;
            const ShaderInput* inputs = BuiltinInputs(which, &inputCount);
            program = g_programs[which][features];
            layout = InputLayout_Get(vertexKind, &g_formatLayouts[which], inputs, inputCount);
        }
    } else switch (stride) {
        case 16:
            program = g_programs[kBuiltin_Untextured][features];
            layout = g_layout16;
            break;
        case 24:
            program = g_textProgram ? g_textProgram : g_programs[kBuiltin_Textured][features];
            layout = g_layout24;
            break;
        case 36:
            program = g_programs[v.lightingEnable ? kBuiltin_Lit3D : kBuiltin_Unlit3D][features];
            layout = g_layout36;
            break;
        default: StartupConsole->Output("Invalid vertex format: 0x%x\n", vertexKind); return;
    }
    if (!layout) {
        StartupConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    GR_D3D_Device->SetVertexBuffer(buffer, stride, offset);
    GR_D3D_Device->SetInputLayout(layout);
    GR_D3D_Device->SetProgram(program);
    GR_D3D_ApplyStates(true);
    if (program == g_textProgram && g_textProgram) GR_D3D_Device->SetUniformBuffer(kGpuStage_Pixel, 1, g_textBlock);
    GR_D3D_Device->Draw(Topology(kind), count, 0);
}

void Graphics_SetTextProgram(GpuProgram* program, GpuBuffer* block) {
    if (program == g_textProgram && block == g_textBlock) return;
    Graphics_Flush();
    g_textProgram = program;
    g_textBlock = block;
}

void Graphics_EndFrameBatch() {
    ++g_frame;
    EndBatch();
}

int32_t Graphics_BatchesThisFrame() { return g_batches; }
void Graphics_ResetBatchCount() { g_batches = 0; }

void Graphics_DrawDeviceBuffer(int32_t kind, int32_t count, int32_t offset, uint32_t vertexKind, GR_Texture* texture,
                               DeviceVertexBuffer* buffer) {
    if (!buffer) return;
    Graphics_Flush();
    if (Shader_BaseTextureStage() >= 0) Graphics_SetTexture(Shader_BaseTextureStage(), texture);
    Graphics_DrawVertices(kind, count, offset, vertexKind, buffer->buffer);
    ++g_batches;
}

bool DeviceVertexBuffer::Create(uint32_t kind, int32_t vertexCount, uint32_t createFlags) {
    vertexKind = kind;
    stride = ResolveStride(kind);
    flags = createFlags;
    size = 0;
    if (stride == 0) {
        StartupConsole->Output("Invalid vertex format: 0x%x\n", kind);
        return false;
    }
    if (!GR_D3D_Device || vertexCount <= 0 || int64_t(vertexCount) * stride > kMaxReservationBytes) return false;
    buffer = GR_D3D_Device->CreateBuffer(GpuBuffer::kVertex, vertexCount * stride,
                                         (createFlags & kDeviceBuffer_Dynamic) != 0, nullptr);
    if (!buffer) {
        GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        return false;
    }
    size = vertexCount * stride;
    return true;
}

void DeviceVertexBuffer::Upload(const void* data, int32_t bytes) {
    if (!buffer || !GR_D3D_Device || bytes <= 0) return;
    const GpuWrite mode = (flags & kDeviceBuffer_Dynamic) ? kGpuWrite_Discard : kGpuWrite_Update;
    GR_D3D_Device->UpdateBuffer(buffer, 0, data, bytes < size ? bytes : size, mode);
}

void DeviceVertexBuffer::Release() {
    if (buffer && GR_D3D_Device) GR_D3D_Device->DestroyBuffer(buffer);
    buffer = nullptr;
}

int32_t Graphics_BatchStoreBytes() { return g_batch.storeSize; }

int32_t Graphics_RingBufferCount() { return g_ringCount; }

int32_t Graphics_RingBufferBytes(int32_t index) {
    DeviceVertexBuffer* r = g_ringHead;
    for (int32_t i = 0; r && i < index; ++i) r = r->next;
    return index >= 0 && r ? r->size : 0;
}

// ---- clearing ----------------------------------------------------------------------

void Graphics_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
    if (!GR_D3D_Device || flags == 0) return;

    GR_Texture* targets[4];
    int32_t targetCount = 0;
    int32_t width = 0, height = 0;
    for (int32_t slot = 0; slot < 4; ++slot) {
        GR_Texture* t = GR_CurrentRenderTarget(slot);
        // No resolve: the target is being drawn into.
        if (!t || !GR_Texture_EnsureDevice(t, false) || !GR_Texture_RenderTargetObject(t)) continue;
        if (targetCount == 0) {
            width = t->width;
            height = t->height;
        }
        targets[targetCount++] = t;
    }
    GR_Texture* depthTarget = GR_CurrentDepthTarget();
    if (depthTarget && (!GR_Texture_EnsureDevice(depthTarget, false) || !GR_Texture_DepthObject(depthTarget)))
        depthTarget = nullptr;
    // Without a colour target the back buffer is cleared, with its own depth.
    const bool backBuffer = targetCount == 0;
    if (backBuffer) {
        depthTarget = nullptr;
        width = Display_DrawableWidth();
        height = Display_DrawableHeight();
    }

    int32_t vx, vy, vw, vh;
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    if (vx == 0 && vy == 0 && vw == width && vh == height) {
        GR_D3D_SaveStateBlock();
        g_D3DState.values.colourWriteMask = 15;
        GR_D3D_SetDirty(kStateDirty_Blend);
        if (flags & 1) {
            const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                                   float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
            if (backBuffer) GR_D3D_Device->ClearColour(nullptr, rgba);
            else
                for (int32_t i = 0; i < targetCount; ++i)
                    GR_D3D_Device->ClearColour(GR_Texture_RenderTargetObject(targets[i]), rgba);
        }
        if ((flags & 6) && (depthTarget || backBuffer))
            GR_D3D_Device->ClearDepthStencil(depthTarget ? GR_Texture_DepthObject(depthTarget) : nullptr,
                                             (flags & 2) != 0, depth, (flags & 4) != 0, uint8_t(stencil & 0xFF));
        GR_D3D_RestoreStateBlock();
        return;
    }

    // A viewport smaller than the target: a quad over it.
    float world[16], view[16], projection[16], identity[16];
    Graphics_GetMatrix(kMatrixWorld, world);
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    Matrix_Identity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
    Graphics_SetMatrix(kMatrixView, identity);
    Graphics_SetMatrix(kMatrixProjection, identity);
    Graphics_Flush();

    GR_D3D_SaveStateBlock();
    GR_D3D_StateValues& v = g_D3DState.values;
    v.cullMode = 0;
    v.alphaTestEnable = 0;
    v.blendEnable = 0;
    v.colourWriteMask = (flags & 1) ? 15 : 0;
    if (flags & 2) {
        v.depthEnable = 1;
        v.depthFunc = kGpuCompare_Always;
        v.depthWrite = 1;
    } else {
        v.depthEnable = 0;
    }
    if (flags & 4) {
        v.stencilEnable = 1;
        v.stencilFunc = kGpuCompare_Always;
        v.stencilReadMask = int32_t(0xFFFFFFFF);
        v.stencilWriteMask = int32_t(0xFFFFFFFF);
        v.stencilPass = kGpuStencil_Replace;
        v.stencilRef = int32_t(stencil);
    } else {
        v.stencilEnable = 0;
    }
    GR_D3D_SetDirty(kStateDirty_AllButMatrices);
    // The quad draws with the built-in program: the applied shader is put
    // aside and applied again at the end (without raising its error again).
    CShader* const shader = Shader_Applied();
    Shader_SetPending(nullptr);
    Shader_ApplyPending(false);

    // Several targets: a quad for each, drawn with that target alone in slot 0
    // (the programs write only their first output, and a texture bound twice
    // would take undefined values) and the depth texture kept, on an entry of
    // its own that the pop takes away again.
    const bool pushed = targetCount > 1 && GR_PushRenderTargets();
    if (pushed)
        for (int32_t slot = 1; slot < 4; ++slot) GR_SetRenderTarget(slot, nullptr, nullptr);
    const int32_t quads = pushed ? targetCount : 1;
    for (int32_t i = 0; i < quads; ++i) {
        if (pushed) GR_SetRenderTarget(0, targets[i], depthTarget);
        VertexPC* q = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleStrip, nullptr, 16, 4));
        if (!q) break;
        q[0] = {-1.0f, -1.0f, depth, colour};
        q[1] = {-1.0f, 1.0f, depth, colour};
        q[2] = {1.0f, -1.0f, depth, colour};
        q[3] = {1.0f, 1.0f, depth, colour};
        Graphics_Flush();
    }
    if (pushed) GR_PopRenderTargets();
    Graphics_SetMatrix(kMatrixWorld, world);
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_SetMatrix(kMatrixProjection, projection);
    GR_D3D_RestoreStateBlock();
    Shader_SetPending(shader);
    Shader_ApplyPending(false);
}

// ---- device objects ----------------------------------------------------------------

void Graphics_CreateBuiltinShaders() {
    Graphics_ReleaseBatchResources();
    if (!GR_D3D_Device) return;
    for (int32_t i = 0; i < kBuiltinProgramCount; ++i) {
        for (int32_t features = 0; features < kBuiltinPixelVariantCount; ++features) {
            std::string log;
            g_programs[i][features] = BuiltinShader_Create(GR_D3D_Device, i, &log, features);
            if (g_programs[i][features]) continue;
            if (!log.empty()) StartupConsole->Output("%s\n", log.c_str());
            // A pixel stage's failure is reported without a call text.
            const bool pixel = log.rfind("pixel", 0) == 0;
            GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), pixel ? "" : "GR_D3D_Device->CreateVertexShader", __FILE__,
                                __LINE__);
            break;  // the other variants of the program fail alike
        }
    }
    struct {
        GpuInputLayout** layout;
        int32_t stride;
    } const layouts[] = {{&g_layout16, 16}, {&g_layout24, 24}, {&g_layout36, 36}};
    for (const auto& l : layouts) {
        int32_t count = 0;
        const GpuVertexElement* elements = Graphics_VertexElements(l.stride, &count);
        *l.layout = GR_D3D_Device->CreateInputLayout(elements, count);
        if (!*l.layout)
            GR_D3D_CheckHResult(GR_D3D_Device->LastResult(), "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    }
}

void Graphics_ReleaseBatchResources() {
    // A batch open in a ring buffer moves to the store, to be drawn into the next ring.
    VertexBatch& b = g_batch;
    if (b.mapped) {
        const int64_t bytes = int64_t(b.count) * b.stride;
        if (bytes > b.storeSize) {
            const int32_t size = NextPowerOfTwo(bytes);
            b.store = static_cast<uint8_t*>(KV_REALLOC(b.store, uint64_t(size), false));
            b.storeSize = size;
        }
        if (bytes > 0) std::memcpy(b.store, b.out, size_t(bytes));
        const int32_t count = b.count;
        UnmapRingRange(0);
        b.out = b.store;
        b.capacity = b.storeSize / b.stride;
        b.count = count;
    }
    for (DeviceVertexBuffer* r = g_ringHead; r;) {
        DeviceVertexBuffer* next = r->next;
        if (r->buffer && GR_D3D_Device) GR_D3D_Device->DestroyBuffer(r->buffer);
        delete r;
        r = next;
    }
    g_ringHead = g_ringCurrent = nullptr;
    g_ringCount = 0;
    g_textProgram = nullptr;
    g_textBlock = nullptr;
    for (InputLayoutCache& cache : g_formatLayouts) cache.Clear();
    for (GpuInputLayout** l : {&g_layout16, &g_layout24, &g_layout36}) {
        if (*l && GR_D3D_Device) GR_D3D_Device->DestroyInputLayout(*l);
        *l = nullptr;
    }
    for (auto& variants : g_programs)
        for (GpuProgram*& p : variants) {
            if (p && GR_D3D_Device) GR_D3D_Device->DestroyProgram(p);
            p = nullptr;
        }
}

int32_t Graphics_BatchInit() { return 0; }
void Graphics_BatchShutdown() {}

const GpuVertexElement* Graphics_VertexElements(int32_t stride, int32_t* count) {
    // Locations follow the order of each program's attribute names.
    static const GpuVertexElement e16[] = {{0, kGpuAttrib_Float3, 0}, {1, kGpuAttrib_UByte4Norm, 12}};
    static const GpuVertexElement e24[] = {
        {0, kGpuAttrib_Float2, 0}, {1, kGpuAttrib_UByte4Norm, 8}, {2, kGpuAttrib_Float3, 12}};
    static const GpuVertexElement e36[] = {{0, kGpuAttrib_Float3, 0},
                                           {1, kGpuAttrib_Float3, 12},
                                           {2, kGpuAttrib_UByte4Norm, 24},
                                           {3, kGpuAttrib_Float2, 28}};
    switch (stride) {
        case 16: *count = 2; return e16;
        case 24: *count = 3; return e24;
        case 36: *count = 4; return e36;
        default: *count = 0; return nullptr;
    }
}
