#include "platform/gpu/record/record_device.h"

#include <algorithm>
#include <cstring>

namespace {

RecordTexture* Tex(GpuTexture* t) { return static_cast<RecordTexture*>(t); }

// Copies a rectangle of rows between a level's packed store and caller memory.
// `x`, `y`, `width`, `height` are in pixels (block formats: multiples of 4 or
// reaching the edge); both sides step in rows of blocks for block formats.
void CopyRect(std::vector<uint8_t>& level, const GpuTextureDesc& desc, int32_t levelWidth, int32_t x, int32_t y,
              int32_t width, int32_t height, uint8_t* memory, int64_t rowBytes, bool toLevel) {
    const bool block = GpuFormat_BlockBytes(desc.format) != 0;
    const int64_t levelRow = GpuFormat_RowBytes(desc.format, levelWidth);
    const int64_t rowLength = GpuFormat_RowBytes(desc.format, width);
    const int64_t xBytes =
        block ? int64_t(x / 4) * GpuFormat_BlockBytes(desc.format) : int64_t(x) * GpuFormat_PixelBytes(desc.format);
    const int32_t rows = block ? (height + 3) / 4 : height;
    const int32_t firstRow = block ? y / 4 : y;
    if (rowBytes == 0) rowBytes = rowLength;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* store = level.data() + (firstRow + r) * levelRow + xBytes;
        uint8_t* mem = memory + r * rowBytes;
        if (toLevel) std::memcpy(store, mem, size_t(rowLength));
        else std::memcpy(mem, store, size_t(rowLength));
    }
}

bool WholeWord(const std::string& source, const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0) return false;
    auto ident = [](char c) { return c == '_' || (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z'); };
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
        const bool before = at == 0 || !ident(source[at - 1]);
        const bool after = at + n >= source.size() || !ident(source[at + n]);
        if (before && after) return true;
    }
    return false;
}

}  // namespace

// Everything a desktop GL device would offer.
RecordDevice::RecordDevice(int32_t width, int32_t height)
    : info_{"Korvane", "recording device", "1", false, 16384, 8, true, true, true} {
    // Room for a few frames of a small test. Not more: new memory starts
    // zeroed here, so a large reserve costs its full size on every device.
    log_.reserve(4096);
    drawn_.reserve(size_t(1) << 18);
    objects_.reserve(256);
    backBuffer_.desc.width = std::max(width, 1);
    backBuffer_.desc.height = std::max(height, 1);
    backBuffer_.desc.use = kGpuTex_RenderTarget;
    backBuffer_.levels.emplace_back(size_t(backBuffer_.desc.width) * backBuffer_.desc.height * 4, 0);
    state_.viewport[2] = state_.scissor[2] = backBuffer_.desc.width;
    state_.viewport[3] = state_.scissor[3] = backBuffer_.desc.height;
}

RecordDevice::~RecordDevice() = default;

RecordCall& RecordDevice::Append(RecordOp op) {
    RecordCall& call = log_.emplace_back();
    call.op = op;
    return call;
}

void RecordDevice::ClearLog() {
    log_.clear();
    drawn_.clear();
    objects_.clear();
    blends_.clear();
    depthStencils_.clear();
    rasters_.clear();
}

std::span<const uint8_t> RecordDevice::DrawnBytes(const RecordCall& call) const {
    if (call.op != kRecord_Draw || call.at + call.size > int64_t(drawn_.size())) return {};
    return {drawn_.data() + call.at, size_t(call.size)};
}

std::span<const void* const> RecordDevice::Objects(const RecordCall& call) const {
    if ((call.op != kRecord_SetRenderTargets && call.op != kRecord_SetSamplers) ||
        call.at + call.size > int64_t(objects_.size()))
        return {};
    return {objects_.data() + call.at, size_t(call.size)};
}

const GpuBlendDesc& RecordDevice::BlendOf(const RecordCall& call) const {
    static const GpuBlendDesc kDefault;
    return call.op == kRecord_SetBlendState && call.at < int64_t(blends_.size()) ? blends_[size_t(call.at)] : kDefault;
}

const GpuDepthStencilDesc& RecordDevice::DepthStencilOf(const RecordCall& call) const {
    static const GpuDepthStencilDesc kDefault;
    return call.op == kRecord_SetDepthStencilState && call.at < int64_t(depthStencils_.size())
               ? depthStencils_[size_t(call.at)]
               : kDefault;
}

const GpuRasterizerDesc& RecordDevice::RasterOf(const RecordCall& call) const {
    static const GpuRasterizerDesc kDefault;
    return call.op == kRecord_SetRasterizerState && call.at < int64_t(rasters_.size()) ? rasters_[size_t(call.at)]
                                                                                       : kDefault;
}

void RecordDevice::Forget(const void* object) {
    RecordState& s = state_;
    if (s.blendState == object) {
        s.blendState = nullptr;
        s.blend = {};
    }
    if (s.depthStencilState == object) {
        s.depthStencilState = nullptr;
        s.depthStencil = {};
    }
    if (s.rasterizerState == object) {
        s.rasterizerState = nullptr;
        s.raster = {};
    }
    for (auto& sampler : s.samplers)
        if (sampler == object) sampler = nullptr;
    for (auto& colour : s.colour)
        if (colour == object) colour = nullptr;
    if (s.depth == object) s.depth = nullptr;
    for (auto& texture : s.textures)
        if (texture == object) texture = nullptr;
    for (auto& stage : s.uniforms)
        for (auto& buffer : stage)
            if (buffer == object) buffer = nullptr;
    if (s.program == object) s.program = nullptr;
    if (s.layout == object) s.layout = nullptr;
    if (s.vertexBuffer == object) s.vertexBuffer = nullptr;
}

bool RecordDevice::SupportsSamples(int32_t format, int32_t count) const {
    if (format != kGpuFormat_RGBA8 && format != kGpuFormat_Depth24Stencil8) return false;
    return count >= 1 && count <= info_.maxSamples && (count & (count - 1)) == 0;
}

// ---- textures ----------------------------------------------------------------------

GpuTexture* RecordDevice::CreateTexture(const GpuTextureDesc& desc, const void* data, int64_t rowBytes) {
    RecordCall& call = Append(kRecord_CreateTexture);
    call.arg[0] = desc.width;
    call.arg[1] = desc.height;
    call.arg[2] = desc.format;
    call.arg[3] = desc.mipLevels;
    call.arg[4] = desc.samples;
    call.arg[5] = int32_t(desc.use);
    lastResult_ = GpuTextureDesc_Check(desc, info_);
    if (lastResult_ != kGpu_Ok) return nullptr;
    auto* texture = new RecordTexture;
    texture->desc = desc;
    texture->levels.resize(size_t(desc.mipLevels));
    for (int32_t level = 0; level < desc.mipLevels; ++level)
        texture->levels[size_t(level)].assign(
            size_t(GpuFormat_LevelBytes(desc.format, GpuFormat_LevelSize(desc.width, level),
                                        GpuFormat_LevelSize(desc.height, level))),
            0);
    if (data)
        CopyRect(texture->levels[0], desc, desc.width, 0, 0, desc.width, desc.height,
                 static_cast<uint8_t*>(const_cast<void*>(data)), rowBytes, true);
    call.object[0] = texture;
    ++live_;
    return texture;
}

void RecordDevice::DestroyTexture(GpuTexture* texture) {
    Append(kRecord_DestroyTexture).object[0] = texture;
    if (!texture) return;
    Forget(texture);
    delete Tex(texture);
    --live_;
}

int32_t RecordDevice::UploadTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y, int32_t width,
                                    int32_t height, const void* data, int64_t rowBytes) {
    RecordCall& call = Append(kRecord_UploadTexture);
    call.object[0] = texture;
    call.arg[0] = level;
    call.arg[1] = x;
    call.arg[2] = y;
    call.arg[3] = width;
    call.arg[4] = height;
    // A multisampled texture is only drawn into, as on a GPU.
    if (!texture || !data || texture->desc.samples > 1 ||
        !GpuTexture_RectInside(texture->desc, level, x, y, width, height))
        return kGpu_ErrorInvalidArg;
    CopyRect(Tex(texture)->levels[size_t(level)], texture->desc, GpuFormat_LevelSize(texture->desc.width, level), x, y,
             width, height, static_cast<uint8_t*>(const_cast<void*>(data)), rowBytes, true);
    return kGpu_Ok;
}

int32_t RecordDevice::ReadTexture(GpuTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                                  int64_t rowBytes) {
    RecordCall& call = Append(kRecord_ReadTexture);
    call.object[0] = texture;
    call.arg[0] = x;
    call.arg[1] = y;
    call.arg[2] = width;
    call.arg[3] = height;
    RecordTexture* source = texture ? Tex(texture) : &backBuffer_;
    if (!out || source->desc.samples > 1 || !GpuTexture_RectInside(source->desc, 0, x, y, width, height))
        return kGpu_ErrorInvalidArg;
    CopyRect(source->levels[0], source->desc, source->desc.width, x, y, width, height, static_cast<uint8_t*>(out),
             rowBytes, false);
    return kGpu_Ok;
}

int32_t RecordDevice::ResolveTexture(GpuTexture* multisampled, GpuTexture* target) {
    RecordCall& call = Append(kRecord_ResolveTexture);
    call.object[0] = multisampled;
    call.object[1] = target;
    if (!multisampled || !target || multisampled->desc.samples <= 1 || target->desc.samples != 1 ||
        multisampled->desc.width != target->desc.width || multisampled->desc.height != target->desc.height ||
        multisampled->desc.format != target->desc.format)
        return kGpu_ErrorInvalidArg;
    Tex(target)->levels[0] = Tex(multisampled)->levels[0];
    return kGpu_Ok;
}

int32_t RecordDevice::CopyTexture(GpuTexture* source, GpuTexture* target) {
    RecordCall& call = Append(kRecord_CopyTexture);
    call.object[0] = source;
    call.object[1] = target;
    RecordTexture* t = target ? Tex(target) : &backBuffer_;
    if (!source || source == t || source->desc.width != t->desc.width || source->desc.height != t->desc.height ||
        source->desc.format != t->desc.format || source->desc.samples != t->desc.samples)
        return kGpu_ErrorInvalidArg;
    t->levels[0] = Tex(source)->levels[0];
    return kGpu_Ok;
}

// ---- buffers -----------------------------------------------------------------------

GpuBuffer* RecordDevice::CreateBuffer(GpuBuffer::Kind kind, int32_t size, bool dynamic, const void* data) {
    RecordCall& call = Append(kRecord_CreateBuffer);
    call.arg[0] = kind;
    call.arg[1] = size;
    call.arg[2] = dynamic;
    if (size <= 0 || (kind != GpuBuffer::kVertex && kind != GpuBuffer::kUniform)) {
        lastResult_ = kGpu_ErrorInvalidArg;
        return nullptr;
    }
    lastResult_ = kGpu_Ok;
    auto* buffer = new RecordBuffer;
    buffer->kind = kind;
    buffer->size = size;
    buffer->dynamic = dynamic;
    buffer->bytes.assign(size_t(size), 0);
    if (data) std::memcpy(buffer->bytes.data(), data, size_t(size));
    call.object[0] = buffer;
    ++live_;
    return buffer;
}

void RecordDevice::DestroyBuffer(GpuBuffer* buffer) {
    Append(kRecord_DestroyBuffer).object[0] = buffer;
    if (!buffer) return;
    Forget(buffer);
    delete static_cast<RecordBuffer*>(buffer);
    --live_;
}

int32_t RecordDevice::UpdateBuffer(GpuBuffer* buffer, int32_t offset, const void* data, int32_t size, GpuWrite mode) {
    RecordCall& call = Append(kRecord_UpdateBuffer);
    call.object[0] = buffer;
    call.arg[0] = offset;
    call.arg[1] = size;
    call.arg[2] = mode;
    if (!buffer || !data || offset < 0 || size < 0 || size > buffer->size - offset) return kGpu_ErrorInvalidArg;
    std::memcpy(static_cast<RecordBuffer*>(buffer)->bytes.data() + offset, data, size_t(size));
    return kGpu_Ok;
}

void* RecordDevice::MapBuffer(GpuBuffer* buffer, int32_t offset, int32_t size, GpuWrite mode) {
    auto* b = static_cast<RecordBuffer*>(buffer);
    if (!b || !b->dynamic || b->mappedOffset >= 0 || mode == kGpuWrite_Update || offset < 0 || size <= 0 ||
        size > b->size - offset)
        return nullptr;
    b->mappedOffset = offset;
    b->mappedSize = size;
    b->mappedMode = mode;
    return b->bytes.data() + offset;
}

int32_t RecordDevice::UnmapBuffer(GpuBuffer* buffer, int32_t written) {
    auto* b = static_cast<RecordBuffer*>(buffer);
    if (!b || b->mappedOffset < 0) return kGpu_ErrorInvalidArg;
    const int32_t size = written < 0 ? 0 : written < b->mappedSize ? written : b->mappedSize;
    if (size > 0) {
        RecordCall& call = Append(kRecord_UpdateBuffer);
        call.object[0] = buffer;
        call.arg[0] = b->mappedOffset;
        call.arg[1] = size;
        call.arg[2] = b->mappedMode;
    }
    b->mappedOffset = -1;
    b->mappedSize = 0;
    return kGpu_Ok;
}

// ---- programs and layouts ---------------------------------------------------------------

GpuProgram* RecordDevice::CreateProgram(const char* vertexSource, const char* pixelSource,
                                        const char* const* attributeNames, int32_t attributeCount, std::string* log) {
    RecordCall& call = Append(kRecord_CreateProgram);
    call.arg[0] = attributeCount;
    const bool vertexEmpty = !vertexSource || !*vertexSource;
    if (vertexEmpty || !pixelSource || !*pixelSource) {
        lastResult_ = kGpu_ErrorCompile;
        if (log) *log = vertexEmpty ? "vertex stage: empty source" : "pixel stage: empty source";
        return nullptr;
    }
    lastResult_ = kGpu_Ok;
    auto* program = new RecordProgram;
    program->vertexSource = vertexSource;
    program->pixelSource = pixelSource;
    for (int32_t i = 0; i < attributeCount; ++i) program->attributes.emplace_back(attributeNames[i]);
    if (log) log->clear();
    call.object[0] = program;
    ++live_;
    return program;
}

void RecordDevice::DestroyProgram(GpuProgram* program) {
    Append(kRecord_DestroyProgram).object[0] = program;
    if (!program) return;
    Forget(program);
    delete static_cast<RecordProgram*>(program);
    --live_;
}

// A program "has" a block or sampler when its name stands as a word in a stage's source.
bool RecordDevice::BindProgramBlock(GpuProgram* program, const char* blockName, int32_t stage, int32_t slot) {
    RecordCall& call = Append(kRecord_BindProgramBlock);
    call.object[0] = program;
    call.arg[0] = stage;
    call.arg[1] = slot;
    auto* p = static_cast<RecordProgram*>(program);
    if (!p || !blockName || !(WholeWord(p->vertexSource, blockName) || WholeWord(p->pixelSource, blockName)))
        return false;
    p->blocks.emplace_back(blockName, stage * 16 + slot);
    return true;
}

bool RecordDevice::BindProgramSampler(GpuProgram* program, const char* samplerName, int32_t stage) {
    RecordCall& call = Append(kRecord_BindProgramSampler);
    call.object[0] = program;
    call.arg[0] = stage;
    auto* p = static_cast<RecordProgram*>(program);
    if (!p || !samplerName || !(WholeWord(p->vertexSource, samplerName) || WholeWord(p->pixelSource, samplerName)))
        return false;
    p->samplers.emplace_back(samplerName, stage);
    return true;
}

GpuInputLayout* RecordDevice::CreateInputLayout(const GpuVertexElement* elements, int32_t count) {
    RecordCall& call = Append(kRecord_CreateInputLayout);
    call.arg[0] = count;
    bool valid = count > 0 && elements;
    for (int32_t i = 0; valid && i < count; ++i)
        valid = elements[i].location >= 0 && elements[i].offset >= 0 && elements[i].type >= kGpuAttrib_Float1 &&
                elements[i].type <= kGpuAttrib_UByte4;
    if (!valid) {
        lastResult_ = kGpu_ErrorInvalidArg;
        return nullptr;
    }
    lastResult_ = kGpu_Ok;
    auto* layout = new RecordInputLayout;
    layout->elements.assign(elements, elements + count);
    call.object[0] = layout;
    ++live_;
    return layout;
}

void RecordDevice::DestroyInputLayout(GpuInputLayout* layout) {
    Append(kRecord_DestroyInputLayout).object[0] = layout;
    if (!layout) return;
    Forget(layout);
    delete static_cast<RecordInputLayout*>(layout);
    --live_;
}

// ---- state objects ---------------------------------------------------------------------

GpuBlendState* RecordDevice::CreateBlendState(const GpuBlendDesc& desc) {
    auto* state = new RecordBlendState;
    state->desc = desc;
    Append(kRecord_CreateBlendState).object[0] = state;
    lastResult_ = kGpu_Ok;
    ++live_;
    return state;
}

GpuDepthStencilState* RecordDevice::CreateDepthStencilState(const GpuDepthStencilDesc& desc) {
    auto* state = new RecordDepthStencilState;
    state->desc = desc;
    Append(kRecord_CreateDepthStencilState).object[0] = state;
    lastResult_ = kGpu_Ok;
    ++live_;
    return state;
}

GpuRasterizerState* RecordDevice::CreateRasterizerState(const GpuRasterizerDesc& desc) {
    auto* state = new RecordRasterizerState;
    state->desc = desc;
    Append(kRecord_CreateRasterizerState).object[0] = state;
    lastResult_ = kGpu_Ok;
    ++live_;
    return state;
}

GpuSamplerState* RecordDevice::CreateSamplerState(const GpuSamplerDesc& desc) {
    auto* state = new RecordSamplerState;
    state->desc = desc;
    Append(kRecord_CreateSamplerState).object[0] = state;
    lastResult_ = kGpu_Ok;
    ++live_;
    return state;
}

void RecordDevice::DestroyBlendState(GpuBlendState* state) {
    Append(kRecord_DestroyBlendState).object[0] = state;
    if (!state) return;
    Forget(state);
    delete static_cast<RecordBlendState*>(state);
    --live_;
}

void RecordDevice::DestroyDepthStencilState(GpuDepthStencilState* state) {
    Append(kRecord_DestroyDepthStencilState).object[0] = state;
    if (!state) return;
    Forget(state);
    delete static_cast<RecordDepthStencilState*>(state);
    --live_;
}

void RecordDevice::DestroyRasterizerState(GpuRasterizerState* state) {
    Append(kRecord_DestroyRasterizerState).object[0] = state;
    if (!state) return;
    Forget(state);
    delete static_cast<RecordRasterizerState*>(state);
    --live_;
}

void RecordDevice::DestroySamplerState(GpuSamplerState* state) {
    Append(kRecord_DestroySamplerState).object[0] = state;
    if (!state) return;
    Forget(state);
    delete static_cast<RecordSamplerState*>(state);
    --live_;
}

void RecordDevice::SetBlendState(GpuBlendState* state, const float factor[4], uint32_t sampleMask) {
    state_.blendState = state;
    state_.blend = state ? static_cast<RecordBlendState*>(state)->desc : GpuBlendDesc{};
    for (int i = 0; i < 4; ++i) state_.blendFactor[i] = factor ? factor[i] : 0.0f;
    state_.sampleMask = sampleMask;
    RecordCall& call = Append(kRecord_SetBlendState);
    call.object[0] = state;
    std::memcpy(call.value, state_.blendFactor, sizeof call.value);
    call.arg[0] = int32_t(sampleMask);
    call.at = int64_t(blends_.size());
    blends_.push_back(state_.blend);
}

void RecordDevice::SetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) {
    state_.depthStencilState = state;
    state_.depthStencil = state ? static_cast<RecordDepthStencilState*>(state)->desc : GpuDepthStencilDesc{};
    state_.stencilRef = stencilRef;
    RecordCall& call = Append(kRecord_SetDepthStencilState);
    call.object[0] = state;
    call.arg[0] = int32_t(stencilRef);
    call.at = int64_t(depthStencils_.size());
    depthStencils_.push_back(state_.depthStencil);
}

void RecordDevice::SetRasterizerState(GpuRasterizerState* state) {
    state_.rasterizerState = state;
    state_.raster = state ? static_cast<RecordRasterizerState*>(state)->desc : GpuRasterizerDesc{};
    RecordCall& call = Append(kRecord_SetRasterizerState);
    call.object[0] = state;
    call.at = int64_t(rasters_.size());
    rasters_.push_back(state_.raster);
}

void RecordDevice::SetSamplers(int32_t firstStage, int32_t count, GpuSamplerState* const* samplers) {
    RecordCall& call = Append(kRecord_SetSamplers);
    call.arg[0] = firstStage;
    call.arg[1] = count;
    call.at = int64_t(objects_.size());
    call.size = std::max(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        GpuSamplerState* sampler = samplers ? samplers[i] : nullptr;
        objects_.push_back(sampler);
        const int32_t stage = firstStage + i;
        if (stage >= 0 && stage < kRecord_Stages) state_.samplers[stage] = sampler;
    }
}

// ---- targets and clears ---------------------------------------------------------------------

void RecordDevice::SetRenderTargets(GpuTexture* const* colour, int32_t count, GpuTexture* depth) {
    RecordCall& call = Append(kRecord_SetRenderTargets);
    count = std::clamp(count, 0, 4);
    call.arg[0] = count;
    call.at = int64_t(objects_.size());
    call.size = 5;
    for (int32_t i = 0; i < 4; ++i) {
        state_.colour[i] = i < count && colour ? colour[i] : nullptr;
        objects_.push_back(state_.colour[i]);
    }
    state_.colourCount = count;
    state_.depth = depth;
    objects_.push_back(depth);
}

void RecordDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) {
    RecordCall& call = Append(kRecord_SetViewport);
    call.arg[0] = state_.viewport[0] = x;
    call.arg[1] = state_.viewport[1] = y;
    call.arg[2] = state_.viewport[2] = width;
    call.arg[3] = state_.viewport[3] = height;
    call.value[0] = state_.minDepth = minDepth;
    call.value[1] = state_.maxDepth = maxDepth;
}

void RecordDevice::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    RecordCall& call = Append(kRecord_SetScissor);
    call.arg[0] = state_.scissor[0] = x;
    call.arg[1] = state_.scissor[1] = y;
    call.arg[2] = state_.scissor[2] = width;
    call.arg[3] = state_.scissor[3] = height;
}

void RecordDevice::ClearColour(GpuTexture* target, const float rgba[4]) {
    RecordCall& call = Append(kRecord_ClearColour);
    call.object[0] = target;
    std::memcpy(call.value, rgba, sizeof call.value);
    RecordTexture* t = target ? Tex(target) : &backBuffer_;
    uint8_t pixel[16];
    const int32_t bytes = GpuFormat_PackColour(t->desc.format, rgba, pixel);
    if (bytes == 0) return;
    std::vector<uint8_t>& level = t->levels[0];
    for (size_t at = 0; at + size_t(bytes) <= level.size(); at += size_t(bytes))
        std::memcpy(level.data() + at, pixel, size_t(bytes));
}

void RecordDevice::ClearDepthStencil(GpuTexture* target, bool clearDepth, float depth, bool clearStencil,
                                     uint8_t stencil) {
    RecordCall& call = Append(kRecord_ClearDepthStencil);
    call.object[0] = target;
    call.arg[0] = clearDepth;
    call.arg[1] = clearStencil;
    call.arg[2] = stencil;
    call.value[0] = depth;
    if (!target || target->desc.format != kGpuFormat_Depth24Stencil8) return;
    const float d = std::clamp(depth, 0.0f, 1.0f);
    const uint32_t depthBits = uint32_t(double(d) * 0xFFFFFF + 0.5);
    uint32_t keep = 0xFFFFFFFFu, set = 0;
    if (clearDepth) {
        keep &= 0xFF000000u;
        set |= depthBits;
    }
    if (clearStencil) {
        keep &= 0x00FFFFFFu;
        set |= uint32_t(stencil) << 24;
    }
    std::vector<uint8_t>& level = Tex(target)->levels[0];
    for (size_t at = 0; at + 4 <= level.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, level.data() + at, 4);
        word = (word & keep) | set;
        std::memcpy(level.data() + at, &word, 4);
    }
}

// ---- drawing ----------------------------------------------------------------------------

void RecordDevice::SetTexture(int32_t stage, GpuTexture* texture) {
    RecordCall& call = Append(kRecord_SetTexture);
    call.arg[0] = stage;
    call.object[0] = texture;
    if (stage >= 0 && stage < kRecord_Stages) state_.textures[stage] = texture;
}

void RecordDevice::SetUniformBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) {
    RecordCall& call = Append(kRecord_SetUniformBuffer);
    call.arg[0] = stage;
    call.arg[1] = slot;
    call.object[0] = buffer;
    if (stage >= 0 && stage < 2 && slot >= 0 && slot < kRecord_Slots) state_.uniforms[stage][slot] = buffer;
}

void RecordDevice::SetProgram(GpuProgram* program) {
    Append(kRecord_SetProgram).object[0] = program;
    state_.program = program;
}

void RecordDevice::SetInputLayout(GpuInputLayout* layout) {
    Append(kRecord_SetInputLayout).object[0] = layout;
    state_.layout = layout;
}

void RecordDevice::SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t offset) {
    RecordCall& call = Append(kRecord_SetVertexBuffer);
    call.object[0] = buffer;
    call.arg[0] = stride;
    call.arg[1] = offset;
    state_.vertexBuffer = buffer;
    state_.stride = stride;
    state_.offset = offset;
}

void RecordDevice::Draw(int32_t topology, int32_t vertexCount, int32_t firstVertex) {
    RecordCall& call = Append(kRecord_Draw);
    call.arg[0] = topology;
    call.arg[1] = vertexCount;
    call.arg[2] = firstVertex;
    call.arg[3] = state_.stride;
    call.object[0] = state_.program;
    call.object[1] = state_.layout;
    const auto* buffer = static_cast<const RecordBuffer*>(state_.vertexBuffer);
    if (!keepDrawn_ || !buffer || vertexCount <= 0 || firstVertex < 0 || state_.stride <= 0 || state_.offset < 0)
        return;
    // What lies past the buffer's end would not be drawn either: keep only what exists.
    const int64_t start = state_.offset + int64_t(firstVertex) * state_.stride;
    const int64_t size = std::min<int64_t>(int64_t(vertexCount) * state_.stride, int64_t(buffer->bytes.size()) - start);
    if (size <= 0) return;
    call.at = int64_t(drawn_.size());
    call.size = int32_t(size);
    drawn_.insert(drawn_.end(), buffer->bytes.begin() + start, buffer->bytes.begin() + start + size);
}

// ---- swap chain ----------------------------------------------------------------------------

int32_t RecordDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    RecordCall& call = Append(kRecord_ResizeBackBuffer);
    call.arg[0] = width;
    call.arg[1] = height;
    if (width < 1 || height < 1 || width > info_.maxTextureSize || height > info_.maxTextureSize)
        return kGpu_ErrorInvalidArg;
    backBuffer_.desc.width = width;
    backBuffer_.desc.height = height;
    backBuffer_.levels[0].assign(size_t(width) * size_t(height) * 4, 0);
    return kGpu_Ok;
}

void RecordDevice::BackBufferSize(int32_t* width, int32_t* height) const {
    if (width) *width = backBuffer_.desc.width;
    if (height) *height = backBuffer_.desc.height;
}

int32_t RecordDevice::Present(int32_t swapInterval) {
    RecordCall& call = Append(kRecord_Present);
    call.arg[0] = swapInterval;
    ++presents_;
    swapInterval_ = swapInterval;
    int32_t result = kGpu_Ok;
    if (lossPending_) {
        lossPending_ = false;
        result = kGpu_ErrorDeviceLost;
    }
    call.arg[1] = result;
    return result;
}

void RecordDevice::Finish() { Append(kRecord_Finish); }

void RecordDevice::SimulateLoss() {
    Append(kRecord_SimulateLoss);
    lossPending_ = true;
}

GpuDevice* GpuDevice_CreateRecord(int32_t width, int32_t height) { return new RecordDevice(width, height); }
