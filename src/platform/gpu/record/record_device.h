// A GPU device with no GPU, for tests of drawing logic. Textures and the back
// buffer keep their pixels in memory (uploads, clears, copies and resolves
// change them; readback reads them), buffers keep their bytes, programs always
// compile unless a stage's source is empty, state objects keep their
// descriptions. Draws are not rasterised: each call that changes something is
// appended to a log that tests read, a Draw with a copy of the vertex bytes it
// would draw, and the bindings in force are kept in a "current state" view.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.h"

// Texture stages and uniform-buffer slots the device tracks per stage.
inline constexpr int32_t kRecord_Stages = 16;
inline constexpr int32_t kRecord_Slots = 16;

enum RecordOp : int32_t {
    kRecord_CreateTexture, kRecord_DestroyTexture, kRecord_UploadTexture, kRecord_ReadTexture,
    kRecord_ResolveTexture, kRecord_CopyTexture,
    kRecord_CreateBuffer, kRecord_DestroyBuffer, kRecord_UpdateBuffer,
    kRecord_CreateProgram, kRecord_DestroyProgram, kRecord_BindProgramBlock, kRecord_BindProgramSampler,
    kRecord_CreateInputLayout, kRecord_DestroyInputLayout,
    kRecord_CreateBlendState, kRecord_CreateDepthStencilState, kRecord_CreateRasterizerState,
    kRecord_CreateSamplerState, kRecord_DestroyBlendState, kRecord_DestroyDepthStencilState,
    kRecord_DestroyRasterizerState, kRecord_DestroySamplerState,
    kRecord_SetBlendState, kRecord_SetDepthStencilState, kRecord_SetRasterizerState, kRecord_SetSamplers,
    kRecord_SetRenderTargets, kRecord_SetViewport, kRecord_SetScissor, kRecord_ClearColour,
    kRecord_ClearDepthStencil,
    kRecord_SetTexture, kRecord_SetUniformBuffer, kRecord_SetProgram, kRecord_SetInputLayout,
    kRecord_SetVertexBuffer, kRecord_Draw,
    kRecord_ResizeBackBuffer, kRecord_Present, kRecord_Finish, kRecord_SimulateLoss,
};

// One logged call, kept small: a test may log hundreds of thousands. Its
// arguments in the order of the call's parameters, split by kind: objects (the
// made object first for Create*), integers, floats. Longer lists and bound
// descriptions live beside the log (see the accessors of RecordDevice).
//   Create*/Destroy*:   object[0] the object (null when creation failed)
//   CreateTexture:      arg width, height, format, mipLevels, samples, use
//   CreateBuffer:       arg kind, size, dynamic
//   UploadTexture:      object[0] texture; arg level, x, y, width, height
//   ReadTexture:        object[0] texture (null: back buffer); arg x, y, width, height
//   Resolve/CopyTexture: object[0] source, object[1] target (CopyTexture: null for the back buffer)
//   UpdateBuffer:       object[0] buffer; arg offset, size, mode (also an UnmapBuffer that wrote
//                       something: the bytes written from the mapped offset, the mapping's mode;
//                       MapBuffer itself logs nothing)
//   BindProgramBlock/Sampler: object[0] program; arg stage, slot (Block) or stage (Sampler)
//   SetBlendState:      object[0] state; value = factor; arg[0] sample mask; BlendOf() the bound desc
//   SetDepthStencilState: object[0] state; arg[0] stencil ref; DepthStencilOf() the bound desc
//   SetRasterizerState: object[0] state; RasterOf() the bound desc
//   SetSamplers:        arg first stage, count; Objects() the samplers
//   SetRenderTargets:   arg[0] colour count; Objects() colour 0-3 then depth
//   SetViewport:        arg x, y, width, height; value min depth, max depth
//   SetScissor:         arg x, y, width, height
//   ClearColour:        object[0] target (null: back buffer); value rgba
//   ClearDepthStencil:  object[0] target; arg clear depth, clear stencil, stencil; value[0] depth
//   SetTexture:         arg stage; object[0] texture
//   SetUniformBuffer:   arg stage, slot; object[0] buffer
//   SetProgram/SetInputLayout: object[0]
//   SetVertexBuffer:    object[0] buffer; arg stride, offset
//   Draw:               arg topology, count, first, stride; object[0] program, object[1] layout;
//                       DrawnBytes() the vertex bytes it would read
//   ResizeBackBuffer:   arg width, height
//   Present:            arg swap interval, result
struct RecordCall {
    RecordOp op = kRecord_Finish;
    int32_t arg[6] = {};
    float value[4] = {};
    const void* object[2] = {};
    int64_t at = 0;    // where the call's bytes, objects or description are kept
    int32_t size = 0;  // how many bytes or objects
};

// The objects of the device, open to tests.
struct RecordTexture : GpuTexture {
    std::vector<std::vector<uint8_t>> levels;  // rows top-first, packed
};
struct RecordBuffer : GpuBuffer {
    std::vector<uint8_t> bytes;
    int32_t mappedOffset = -1;  // the open range's start; -1 while none is open
    int32_t mappedSize = 0;
    int32_t mappedMode = 0;
};
struct RecordProgram : GpuProgram {
    std::string vertexSource, pixelSource;
    std::vector<std::string> attributes;
    std::vector<std::pair<std::string, int32_t>> blocks;    // block name, binding point
    std::vector<std::pair<std::string, int32_t>> samplers;  // uniform name, texture stage
};
struct RecordInputLayout : GpuInputLayout {
    std::vector<GpuVertexElement> elements;
};
struct RecordBlendState : GpuBlendState {
    GpuBlendDesc desc;
};
struct RecordDepthStencilState : GpuDepthStencilState {
    GpuDepthStencilDesc desc;
};
struct RecordRasterizerState : GpuRasterizerState {
    GpuRasterizerDesc desc;
};
struct RecordSamplerState : GpuSamplerState {
    GpuSamplerDesc desc;
};

// What is bound now. Descriptions are the bound objects' (the defaults for null).
struct RecordState {
    GpuBlendState* blendState = nullptr;
    GpuBlendDesc blend;
    float blendFactor[4] = {0, 0, 0, 0};
    uint32_t sampleMask = 0xFFFFFFFFu;
    GpuDepthStencilState* depthStencilState = nullptr;
    GpuDepthStencilDesc depthStencil;
    uint32_t stencilRef = 0;
    GpuRasterizerState* rasterizerState = nullptr;
    GpuRasterizerDesc raster;
    GpuSamplerState* samplers[kRecord_Stages] = {};
    GpuTexture* colour[4] = {};  // all null and no depth: the back buffer
    int32_t colourCount = 0;
    GpuTexture* depth = nullptr;
    int32_t viewport[4] = {0, 0, 0, 0};
    float minDepth = 0.0f, maxDepth = 1.0f;
    int32_t scissor[4] = {0, 0, 0, 0};
    GpuTexture* textures[kRecord_Stages] = {};
    GpuBuffer* uniforms[2][kRecord_Slots] = {};
    GpuProgram* program = nullptr;
    GpuInputLayout* layout = nullptr;
    GpuBuffer* vertexBuffer = nullptr;
    int32_t stride = 0, offset = 0;
};

class RecordDevice : public GpuDevice {
public:
    RecordDevice(int32_t width, int32_t height);
    ~RecordDevice() override;

    // ---- for tests ----
    const std::vector<RecordCall>& Log() const { return log_; }
    // Forgets the log (and what it kept beside); bindings and objects stay.
    // The memory stays too, so a test logging frame after frame reuses it.
    void ClearLog();
    const RecordState& State() const { return state_; }
    // The vertex bytes a logged Draw would have read.
    std::span<const uint8_t> DrawnBytes(const RecordCall& call) const;
    // Whether Draw copies its vertex bytes (on by default). Copying is most of
    // the cost of a test that draws hundreds of thousands of vertices and only
    // counts them: such a test turns it off.
    void KeepDrawnBytes(bool keep) { keepDrawn_ = keep; }
    // The objects of a logged SetRenderTargets or SetSamplers.
    std::span<const void* const> Objects(const RecordCall& call) const;
    // The descriptions a logged Set*State bound (the defaults for null).
    const GpuBlendDesc& BlendOf(const RecordCall& call) const;
    const GpuDepthStencilDesc& DepthStencilOf(const RecordCall& call) const;
    const GpuRasterizerDesc& RasterOf(const RecordCall& call) const;
    int32_t PresentCount() const { return presents_; }
    int32_t SwapInterval() const { return swapInterval_; }
    // Objects made and not yet destroyed.
    int32_t LiveObjects() const { return live_; }
    const RecordTexture& BackBuffer() const { return backBuffer_; }
    // What the device reports (tests may take away features before use).
    GpuDeviceInfo& MutableInfo() { return info_; }

    // ---- GpuDevice ----
    const GpuDeviceInfo& Info() const override { return info_; }
    int32_t LastResult() const override { return lastResult_; }
    bool SupportsSamples(int32_t format, int32_t count) const override;

    GpuTexture* CreateTexture(const GpuTextureDesc& desc, const void* data, int64_t rowBytes) override;
    void DestroyTexture(GpuTexture* texture) override;
    int32_t UploadTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                          const void* data, int64_t rowBytes) override;
    int32_t ReadTexture(GpuTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                        int64_t rowBytes) override;
    int32_t ResolveTexture(GpuTexture* multisampled, GpuTexture* target) override;
    int32_t CopyTexture(GpuTexture* source, GpuTexture* target) override;

    GpuBuffer* CreateBuffer(GpuBuffer::Kind kind, int32_t size, bool dynamic, const void* data) override;
    void DestroyBuffer(GpuBuffer* buffer) override;
    int32_t UpdateBuffer(GpuBuffer* buffer, int32_t offset, const void* data, int32_t size, GpuWrite mode) override;
    void* MapBuffer(GpuBuffer* buffer, int32_t offset, int32_t size, GpuWrite mode) override;
    int32_t UnmapBuffer(GpuBuffer* buffer, int32_t written) override;

    GpuProgram* CreateProgram(const char* vertexSource, const char* pixelSource, const char* const* attributeNames,
                              int32_t attributeCount, std::string* log) override;
    void DestroyProgram(GpuProgram* program) override;
    bool BindProgramBlock(GpuProgram* program, const char* blockName, int32_t stage, int32_t slot) override;
    bool BindProgramSampler(GpuProgram* program, const char* samplerName, int32_t stage) override;
    // Programs are not compiled here: the layout of their blocks is unknown (-1).
    int32_t ProgramBlockMemberOffset(GpuProgram*, const char*, const char*) override { return -1; }
    int32_t ProgramBlockSize(GpuProgram*, const char*) override { return -1; }

    GpuInputLayout* CreateInputLayout(const GpuVertexElement* elements, int32_t count) override;
    void DestroyInputLayout(GpuInputLayout* layout) override;

    GpuBlendState* CreateBlendState(const GpuBlendDesc& desc) override;
    GpuDepthStencilState* CreateDepthStencilState(const GpuDepthStencilDesc& desc) override;
    GpuRasterizerState* CreateRasterizerState(const GpuRasterizerDesc& desc) override;
    GpuSamplerState* CreateSamplerState(const GpuSamplerDesc& desc) override;
    void DestroyBlendState(GpuBlendState* state) override;
    void DestroyDepthStencilState(GpuDepthStencilState* state) override;
    void DestroyRasterizerState(GpuRasterizerState* state) override;
    void DestroySamplerState(GpuSamplerState* state) override;
    void SetBlendState(GpuBlendState* state, const float factor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) override;
    void SetRasterizerState(GpuRasterizerState* state) override;
    void SetSamplers(int32_t firstStage, int32_t count, GpuSamplerState* const* samplers) override;

    void SetRenderTargets(GpuTexture* const* colour, int32_t count, GpuTexture* depth) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) override;
    void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void ClearColour(GpuTexture* target, const float rgba[4]) override;
    void ClearDepthStencil(GpuTexture* target, bool clearDepth, float depth, bool clearStencil,
                           uint8_t stencil) override;

    void SetTexture(int32_t stage, GpuTexture* texture) override;
    void SetUniformBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) override;
    void SetProgram(GpuProgram* program) override;
    void SetInputLayout(GpuInputLayout* layout) override;
    void SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t offset) override;
    void Draw(int32_t topology, int32_t vertexCount, int32_t firstVertex) override;

    int32_t ResizeBackBuffer(int32_t width, int32_t height) override;
    void BackBufferSize(int32_t* width, int32_t* height) const override;
    int32_t Present(int32_t swapInterval) override;
    void Finish() override;
    void SimulateLoss() override;

private:
    RecordCall& Append(RecordOp op);
    void Forget(const void* object);  // unbinds an object about to be destroyed

    GpuDeviceInfo info_;
    int32_t lastResult_ = kGpu_Ok;
    std::vector<RecordCall> log_;
    std::vector<uint8_t> drawn_;
    std::vector<const void*> objects_;
    std::vector<GpuBlendDesc> blends_;
    std::vector<GpuDepthStencilDesc> depthStencils_;
    std::vector<GpuRasterizerDesc> rasters_;
    RecordState state_;
    RecordTexture backBuffer_;
    int32_t presents_ = 0;
    int32_t swapInterval_ = -1;
    int32_t live_ = 0;
    bool lossPending_ = false;
    bool keepDrawn_ = true;
};
