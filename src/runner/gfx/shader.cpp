#include "runner/gfx/shader.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/gpu/gpu.h"
#include "runner/base/asset_name_index.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/error.h"
#include "runner/data/wad.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/lights.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/vertex_format.h"

namespace {

std::vector<CShader*> g_shaders;
std::vector<ShaderProgram*> g_programs;
CShader* g_pending = nullptr;
CShader* g_applied = nullptr;
bool g_changePending = false;
int32_t g_baseStage = 0;

// ---- reading the data-file image ----------------------------------------------------------

struct Image {
    const uint8_t* data;
    uint32_t size;
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(uint64_t offset) const { return Wad_Get32(data + offset); }
    int32_t I32(uint64_t offset) const { return int32_t(Wad_Get32(data + offset)); }
    // A NUL-terminated text wholly inside the image, at most `maxLength` bytes.
    bool Text(uint64_t offset, uint32_t maxLength, const char** out) const {
        if (offset >= size) return false;
        const auto* start = reinterpret_cast<const char*>(data + offset);
        const uint64_t room = std::min<uint64_t>(size - offset, uint64_t(maxLength) + 1);
        const void* end = std::memchr(start, 0, size_t(room));
        if (!end) return false;
        *out = start;
        return true;
    }
};

constexpr uint32_t kNoLimit = 0xFFFFFFFEu;

bool Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// ---- uniform writes -----------------------------------------------------------------------

ShaderProgram* AppliedProgram() {
    if (!g_applied || g_applied->program < 0 || g_applied->program >= int32_t(g_programs.size())) return nullptr;
    return g_programs[size_t(g_applied->program)];
}

ShaderUniform* UniformOf(int32_t handle) {
    ShaderProgram* p = AppliedProgram();
    if (!p || handle < 0 || handle >= int32_t(p->uniforms.size())) return nullptr;
    return &p->uniforms[size_t(handle)];
}

// Square matrices of a type-1 shader go in transposed, one four-float
// register per row of the result; nothing is written past the uniform.
void WriteTransposed(ShaderUniform& u, const uint8_t* source, int32_t bytes) {
    const int32_t n = u.rows;
    const int32_t matrixBytes = n * n * 4;
    const int32_t registerBytes = n * 16;
    const int32_t count = bytes / matrixBytes;
    for (int32_t m = 0; m < count; ++m) {
        float in[16], out[16] = {};
        std::memcpy(in, source + m * matrixBytes, size_t(matrixBytes));
        for (int32_t row = 0; row < n; ++row)
            for (int32_t col = 0; col < n; ++col) out[row * 4 + col] = in[col * n + row];
        const int32_t at = m * registerBytes;
        if (at >= u.size) break;
        std::memcpy(u.data + at, out, size_t(std::min(registerBytes, u.size - at)));
    }
}

// Writes `bytes` bytes of `source` into a uniform of the applied program's
// blocks by its kind; false when a warning said why nothing was written.
bool WriteUniform(ShaderProgram* program, ShaderUniform& u, const void* sourceBytes, int32_t bytes) {
    const auto* source = static_cast<const uint8_t*>(sourceBytes);
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Arrays of short vectors: each element in a 16-byte register.
        const int32_t e = u.columns * 4;
        const int32_t n = bytes / e;
        if (n < 1) {
            GameConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        if (int64_t(n) * 16 - 16 + e > u.size) {
            GameConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        for (int32_t k = 0; k < n; ++k) std::memcpy(u.data + k * 16, source + k * e, size_t(e));
        const int32_t rest = std::min(bytes - n * e, std::max(0, u.size - n * 16));
        if (rest > 0) std::memcpy(u.data + n * 16, source + n * e, size_t(rest));
    } else if (g_applied && g_applied->type == 1 && u.cls == kShaderClass_Matrix && u.rows == u.columns &&
               u.rows >= 2) {
        WriteTransposed(u, source, bytes);
    } else {
        std::memcpy(u.data, source, size_t(std::min(bytes, u.size)));
    }
    program->buffers[size_t(u.buffer)].dirty = true;
    return true;
}

bool Write(int32_t handle, const void* source, int32_t bytes) {
    ShaderUniform* u = UniformOf(handle);
    return u && bytes >= 0 && WriteUniform(AppliedProgram(), *u, source, bytes);
}

// ---- programs -----------------------------------------------------------------------------

int32_t UsageOfSemantic(const std::string& name) {
    static const char* const kSemantics[] = {"POSITION", "COLOR",   "NORMAL",   "TEXCOORD",   "BLENDWEIGHT", "BLENDINDICES",
                                             "PSIZE",    "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",   "FOG"};
    for (int32_t i = 0; i < int32_t(std::size(kSemantics)); ++i)
        if (strcasecmp(name.c_str(), kSemantics[i]) == 0) return i + 1;
    return kVertexUsage_TexCoord;
}

void ReleaseDeviceObjects(ShaderProgram* p) {
    GpuDevice* d = GR_D3D_Device;
    p->layouts.Clear();
    for (ShaderConstantBuffer& b : p->buffers) {
        if (b.device && d) d->DestroyBuffer(b.device);
        b.device = nullptr;
    }
    if (p->program && d) d->DestroyProgram(p->program);
    p->program = nullptr;
}

// The device side of a program: the linked program, its blocks and samplers
// bound to their slots, each block's layout checked against the blob's, and a
// device buffer per block. 0, or -1 / -2 for the vertex / pixel stage (with
// the device's text in `log`). Without a device nothing is made yet.
int32_t CreateDeviceObjects(ShaderProgram* p, std::string* log) {
    GpuDevice* d = GR_D3D_Device;
    if (!d) return 0;
    std::vector<const char*> names;
    for (const std::string& a : p->attributes) names.push_back(a.c_str());
    GpuProgram* program = d->CreateProgram(p->vertex.code.c_str(), p->pixel.code.c_str(), names.data(),
                                           int32_t(names.size()), log);
    if (!program) return d->LastResult() == kGpu_ErrorCompile && log->rfind("vertex", 0) == 0 ? -1 : -2;
    int32_t result = 0;
    for (size_t i = 0; i < p->buffers.size() && result == 0; ++i) {
        const ShaderConstantBuffer& b = p->buffers[i];
        // One program has one block of a name: both stages cannot each have theirs.
        for (size_t j = 0; j < i; ++j) {
            if (p->buffers[j].name != b.name) continue;
            *log = "uniform block " + b.name + " is declared more than once";
            result = b.stage == 0 ? -1 : -2;
        }
        d->BindProgramBlock(program, b.name.c_str(), b.stage, b.slot);
        const int32_t size = d->ProgramBlockSize(program, b.name.c_str());
        if (result == 0 && size > b.size) {
            *log = "uniform block " + b.name + " takes " + std::to_string(size) + " bytes, the program says " +
                   std::to_string(b.size);
            result = b.stage == 0 ? -1 : -2;
        }
    }
    for (size_t i = 0; i < p->uniforms.size() && result == 0; ++i) {
        const ShaderUniform& u = p->uniforms[i];
        const ShaderConstantBuffer& b = p->buffers[size_t(u.buffer)];
        const int32_t offset = d->ProgramBlockMemberOffset(program, b.name.c_str(), u.name.c_str());
        if (offset < 0 || offset == u.offset) continue;
        *log = "uniform " + u.name + " lies at byte " + std::to_string(offset) + " of block " + b.name +
               ", the program says " + std::to_string(u.offset);
        result = b.stage == 0 ? -1 : -2;
    }
    if (result != 0) {
        d->DestroyProgram(program);
        return result;
    }
    for (const ShaderSampler& s : p->samplers) d->BindProgramSampler(program, s.name.c_str(), s.slot);
    p->program = program;
    for (ShaderConstantBuffer& b : p->buffers) {
        b.device = d->CreateBuffer(GpuBuffer::kUniform, b.size, false, nullptr);
        if (!b.device) GR_D3D_CheckHResult(d->LastResult(), "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        b.dirty = true;
    }
    return 0;
}

// A program of two parsed blobs: its index, or -1 / -2 when the vertex /
// pixel stage cannot be made.
int32_t ShaderProgram_Create(ShaderReflection&& vertex, ShaderReflection&& pixel, const CShader& shader,
                             std::string* log) {
    auto* p = new ShaderProgram;
    p->vertex = std::move(vertex);
    p->pixel = std::move(pixel);
    for (const char* a : shader.attributes) p->attributes.emplace_back(a);
    for (int32_t stage = 0; stage < 2; ++stage) {
        for (const ShaderReflection::Buffer& r : (stage == 0 ? p->vertex : p->pixel).buffers) {
            ShaderConstantBuffer b;
            b.name = r.name;
            b.slot = int32_t(r.slot);
            b.size = int32_t(r.size);
            b.stage = stage;
            b.copy.assign(r.size, 0);
            p->buffers.push_back(std::move(b));
        }
    }
    const int32_t vertexBuffers = int32_t(p->vertex.buffers.size());
    for (int32_t stage = 0; stage < 2; ++stage) {
        const ShaderReflection& r = stage == 0 ? p->vertex : p->pixel;
        for (const ShaderReflection::Sampler& s : r.samplers) p->samplers.push_back({s.name, int32_t(s.slot), stage});
        // A variable names a buffer of its own stage; one that names none is dropped.
        const int32_t first = stage == 0 ? 0 : vertexBuffers;
        for (const ShaderReflection::Variable& v : r.variables) {
            if (v.buffer < 0 || v.buffer >= int32_t(r.buffers.size())) continue;
            ShaderConstantBuffer& b = p->buffers[size_t(first + v.buffer)];
            p->uniforms.push_back({v.name, b.copy.data() + v.offset, first + v.buffer, v.offset, v.size, v.cls,
                                   v.columns, v.rows, v.elements});
        }
    }
    for (const ShaderReflection::Input& in : p->vertex.inputs)
        p->inputs.push_back({UsageOfSemantic(in.semantic), int32_t(in.index)});
    const int32_t result = CreateDeviceObjects(p, log);
    if (result < 0) {
        ReleaseDeviceObjects(p);
        delete p;
        return result;
    }
    g_programs.push_back(p);
    return int32_t(g_programs.size() - 1);
}

// ---- shaders ------------------------------------------------------------------------------

// The shader's program or, from a lone blob, its error text; the built-in
// uniforms looked up on success.
bool InitShader(CShader* s, ShaderReflection* vertex, ShaderReflection* pixel) {
    const uint8_t* v = s->programs[6];
    const uint8_t* px = s->programs[7];
    if (v && px) {
        std::string log;
        const int32_t index = ShaderProgram_Create(std::move(*vertex), std::move(*pixel), *s, &log);
        if (index >= 0) {
            s->program = index;
        } else if (index == -1 || index == -2) {
            s->hasError = true;
            s->errorStage = index == -1 ? 0 : 1;
            s->errorText = index == -1 ? "Vertex shader not compatible with this device"
                                       : "Pixel shader not compatible with this device";
            if (!log.empty()) s->errorText += "\n" + log;
        }
    } else if (v || px) {
        s->hasError = true;
        s->errorStage = v ? 0 : 1;
        s->errorText = reinterpret_cast<const char*>(v ? v : px);
    }
    if (s->program < 0) return false;
    s->handles[kShaderHandle_BaseTexture] = Shader_FindSampler(s, "kv_BaseTexture");
    static const char* const kUniforms[] = {"kv_Matrices",      "kv_Lights_Direction", "kv_Lights_PosRange",
                                            "kv_Lights_Colour", "kv_AmbientColour",    "kv_LightingEnabled",
                                            "kv_VS_FogEnabled", "kv_PS_FogEnabled",    "kv_FogStart",
                                            "kv_RcpFogRange",   "kv_FogColour",        "kv_AlphaTestEnabled",
                                            "kv_AlphaRefValue"};
    for (int32_t i = 0; i < int32_t(std::size(kUniforms)); ++i) s->handles[i + 1] = Shader_FindUniform(s, kUniforms[i]);
    return true;
}

// One entry read whole: its record and, when both blobs are there, the blobs parsed.
struct PendingShader {
    CShader* shader = nullptr;
    ShaderReflection vertex, pixel;
};

bool ReadEntry(const Image& image, uint32_t index, uint32_t at, PendingShader* out) {
    if (!image.Has(at, 44)) return Wad_Fail("SHDR chunk: shader %u lies outside the data file", index);
    CShader* s = out->shader;
    s->index = int32_t(index);
    if (!image.Text(image.U32(at), kNoLimit, &s->name))
        return Wad_Fail("SHDR chunk: shader %u names a text outside the data file", index);
    const uint32_t type = image.U32(at + 4);
    s->type = int32_t(type & 0x7FFFFFFFu);
    for (int32_t i = 0; i < 8; ++i) {
        const uint32_t offset = image.U32(at + 8 + 4 * uint64_t(i));
        if (offset == 0) continue;
        if (offset >= image.size) return Wad_Fail("SHDR chunk: shader %s: a program lies outside the data file", s->name);
        s->programs[i] = image.data + offset;
    }
    const uint32_t n = image.U32(at + 40);
    if (!image.Has(at + 44, uint64_t(n) * 4))
        return Wad_Fail("SHDR chunk: shader %s: its %u attribute names lie outside the data file", s->name, n);
    for (uint32_t i = 0; i < n; ++i) {
        const char* name;
        if (!image.Text(image.U32(at + 44 + 4 * uint64_t(i)), kShaderMaxNameLength, &name))
            return Wad_Fail("SHDR chunk: shader %s: attribute %u is not a text of the data file", s->name, i);
        s->attributes.push_back(name);
    }
    if (type & 0x80000000u) {
        const uint64_t block = at + 44 + 4 * uint64_t(n);
        if (!image.Has(block, 4)) return Wad_Fail("SHDR chunk: shader %s: its extended block is cut off", s->name);
        if (image.I32(block) >= 1) {
            if (!image.Has(block + 4, 32)) return Wad_Fail("SHDR chunk: shader %s: its extended block is cut off", s->name);
            for (int32_t i = 0; i < 4; ++i) {
                const uint32_t offset = image.U32(block + 4 + 8 * uint64_t(i));
                const uint32_t length = image.U32(block + 8 + 8 * uint64_t(i));
                if (offset == 0) continue;
                if (!image.Has(offset, length))
                    return Wad_Fail("SHDR chunk: shader %s: extended blob %d lies outside the data file", s->name, i);
                s->extended[i] = image.data + offset;
                s->extendedLength[i] = length;
            }
        }
    }
    const uint32_t vertex = image.U32(at + 32), pixel = image.U32(at + 36);
    std::string why;
    if (vertex && pixel) {
        if (!ShaderReflection_Parse(image.data, image.size, vertex, &out->vertex, &why))
            return Wad_Fail("SHDR chunk: shader %s: vertex program: %s", s->name, why.c_str());
        if (!ShaderReflection_Parse(image.data, image.size, pixel, &out->pixel, &why))
            return Wad_Fail("SHDR chunk: shader %s: pixel program: %s", s->name, why.c_str());
        // The attribute names give the vertex inputs their locations, one each.
        if (out->vertex.inputs.size() != s->attributes.size())
            return Wad_Fail("SHDR chunk: shader %s: %zu vertex inputs but %zu attribute names", s->name,
                            out->vertex.inputs.size(), s->attributes.size());
    } else if (vertex || pixel) {
        const char* text;
        if (!image.Text(vertex ? vertex : pixel, kNoLimit, &text))
            return Wad_Fail("SHDR chunk: shader %s: its error text runs past the data file", s->name);
    }
    return true;
}

struct CompileErrorContext {
    ErrorContext saved = g_ErrorContext;
    ~CompileErrorContext() { g_ErrorContext = saved; }
};

void RaiseCompileError(const CShader* s) {
    const CompileErrorContext restore;
    g_ErrorContext.eventType = -1;
    g_ErrorContext.fragmentShader = s->errorStage == 1;
    g_ErrorContext.shaderName = s->name;
    Error_RaiseText(s->errorText.c_str());
}

void SetFloats(int32_t handle, const float* values, int32_t count) { Write(handle, values, count * 4); }
void SetInt(int32_t handle, int32_t value) { Write(handle, &value, 4); }

// The built-in uniforms a shader receives when it is applied.
void UploadBuiltins(const CShader* s) {
    const int32_t* h = s->handles;
    SetFloats(h[kShaderHandle_Matrices], Graphics_MatrixBlock(), 5 * 16);
    const uint32_t ambient = Lights_AmbientWord();
    float colour[4];
    for (int32_t i = 0; i < 4; ++i) colour[i] = float((ambient >> (8 * i)) & 0xFF) / 255.0f;
    SetFloats(h[kShaderHandle_AmbientColour], colour, 4);
    float direction[kLightCount * 4], posRange[kLightCount * 4], colours[kLightCount * 4];
    for (int32_t slot = 0; slot < kLightCount; ++slot) {
        const ScriptLight& l = Lights_Script(slot);
        for (int32_t i = 0; i < 4; ++i) {
            direction[slot * 4 + i] = l.direction[i];
            posRange[slot * 4 + i] = l.posRange[i];
            colours[slot * 4 + i] = l.colour[i];
        }
        direction[slot * 4 + 3] *= l.enable;
        posRange[slot * 4 + 3] *= l.enable;
    }
    SetFloats(h[kShaderHandle_LightsDirection], direction, kLightCount * 4);
    SetFloats(h[kShaderHandle_LightsColour], colours, kLightCount * 4);
    SetFloats(h[kShaderHandle_LightsPosRange], posRange, kLightCount * 4);
    SetInt(h[kShaderHandle_LightingEnabled], Lights_Enabled() ? 1 : 0);

    const RenderStateManager& m = g_RenderStateManager;
    const int32_t fog = m.GetRenderState(13) != 0 ? 1 : 0;
    SetInt(h[kShaderHandle_VSFogEnabled], fog);
    SetInt(h[kShaderHandle_PSFogEnabled], fog);
    float start, end;
    const uint32_t startBits = m.GetRenderState(17), endBits = m.GetRenderState(18);
    std::memcpy(&start, &startBits, 4);
    std::memcpy(&end, &endBits, 4);
    SetFloats(h[kShaderHandle_FogStart], &start, 1);
    const float range = end - start > 0.0f ? 1.0f / (end - start) : 1.0f;
    SetFloats(h[kShaderHandle_RcpFogRange], &range, 1);
    const uint32_t fogColour = m.GetRenderState(15);
    float fogRgba[4];
    for (int32_t i = 0; i < 4; ++i) fogRgba[i] = float((fogColour >> (8 * i)) & 0xFF) * 0.003921569f;
    SetFloats(h[kShaderHandle_FogColour], fogRgba, 4);
    SetInt(h[kShaderHandle_AlphaTestEnabled], int32_t(m.GetRenderState(5)));
    const float reference = float(m.GetRenderState(10)) / 255.0f;
    SetFloats(h[kShaderHandle_AlphaRefValue], &reference, 1);
}

}  // namespace

// ---- parsing ------------------------------------------------------------------------------

bool ShaderReflection_Parse(const uint8_t* imageData, uint32_t imageSize, uint32_t offset, ShaderReflection* out,
                            std::string* why) {
    KV_ASSERT(Thread_IsMain());
    const Image image{imageData, imageSize};
    const uint64_t o = offset;
    if (!image.Has(o, kShaderBlobHeaderSize)) return Refuse(why, "its header lies outside the data file");
    *out = ShaderReflection{};
    out->header = image.U32(o);
    const int32_t buffers = image.I32(o + 4), variables = image.I32(o + 8), samplers = image.I32(o + 12);
    const int32_t inputs = image.I32(o + 20), codeSize = image.I32(o + 24);
    if (buffers < 0 || variables < 0 || samplers < 0 || inputs < 0 || codeSize < 0)
        return Refuse(why, "a negative count");
    struct List {
        int32_t count;
        uint32_t offsetField, recordSize;
        const char* what;
    } const lists[] = {{buffers, 28, kShaderBufferRecordSize, "uniform blocks"},
                       {variables, 32, kShaderVariableRecordSize, "uniforms"},
                       {samplers, 36, kShaderSamplerRecordSize, "samplers"},
                       {inputs, 44, kShaderInputRecordSize, "inputs"}};
    for (const List& l : lists)
        if (l.count > 0 && !image.Has(o + image.U32(o + l.offsetField), uint64_t(l.count) * l.recordSize))
            return Refuse(why, std::string("its ") + l.what + " lie outside the data file");
    // Names are texts inside the blob's image, short enough to look up.
    auto name = [&](uint64_t record, std::string* text) {
        const char* t;
        if (!image.Text(o + image.U32(record), kShaderMaxNameLength, &t)) return false;
        text->assign(t);
        return true;
    };
    const uint64_t bufferAt = o + image.U32(o + 28);
    for (int32_t i = 0; i < buffers; ++i) {
        const uint64_t r = bufferAt + uint64_t(i) * kShaderBufferRecordSize;
        ShaderReflection::Buffer b;
        if (!name(r, &b.name)) return Refuse(why, "a uniform block's name is not a short text of the data file");
        b.slot = image.U32(r + 4);
        b.size = image.U32(r + 16);
        if (b.slot >= uint32_t(kShaderBufferSlots)) return Refuse(why, "uniform block " + b.name + ": no such slot");
        if (b.size == 0 || b.size > kShaderMaxBufferSize)
            return Refuse(why, "uniform block " + b.name + ": a size of " + std::to_string(b.size) + " bytes");
        out->buffers.push_back(std::move(b));
    }
    const uint64_t variableAt = o + image.U32(o + 32);
    for (int32_t i = 0; i < variables; ++i) {
        const uint64_t r = variableAt + uint64_t(i) * kShaderVariableRecordSize;
        ShaderReflection::Variable v;
        if (!name(r, &v.name)) return Refuse(why, "a uniform's name is not a short text of the data file");
        v.buffer = image.I32(r + 4);
        v.offset = image.I32(r + 8);
        v.size = image.I32(r + 12);
        v.cls = image.I32(r + 16);
        v.columns = image.I32(r + 20);
        v.rows = image.I32(r + 24);
        v.elements = image.I32(r + 28);
        if (v.offset < 0 || v.size < 0 || v.columns < 1 || v.columns > 4 || v.rows < 1 || v.rows > 4 || v.elements < 0)
            return Refuse(why, "uniform " + v.name + ": a bad offset, size or shape");
        if (v.buffer >= 0 && v.buffer < buffers && int64_t(v.offset) + v.size > int64_t(out->buffers[size_t(v.buffer)].size))
            return Refuse(why, "uniform " + v.name + " runs past its block");
        out->variables.push_back(std::move(v));
    }
    const uint64_t samplerAt = o + image.U32(o + 36);
    for (int32_t i = 0; i < samplers; ++i) {
        const uint64_t r = samplerAt + uint64_t(i) * kShaderSamplerRecordSize;
        ShaderReflection::Sampler s;
        if (!name(r, &s.name)) return Refuse(why, "a sampler's name is not a short text of the data file");
        s.slot = image.U32(r + 4);
        if (s.slot >= uint32_t(kShaderTextureStages)) return Refuse(why, "sampler " + s.name + ": no such stage");
        out->samplers.push_back(std::move(s));
    }
    const uint64_t inputAt = o + image.U32(o + 44);
    for (int32_t i = 0; i < inputs; ++i) {
        const uint64_t r = inputAt + uint64_t(i) * kShaderInputRecordSize;
        ShaderReflection::Input in;
        if (!name(r, &in.semantic)) return Refuse(why, "an input's semantic is not a short text of the data file");
        in.index = image.U32(r + 4);
        out->inputs.push_back(std::move(in));
    }
    const uint64_t codeAt = o + image.U32(o + 48);
    if (!image.Has(codeAt, uint64_t(codeSize))) return Refuse(why, "its code lies outside the data file");
    out->code.assign(reinterpret_cast<const char*>(image.data + codeAt), size_t(codeSize));
    return true;
}

// ---- the table ----------------------------------------------------------------------------

namespace {
const char* TabledName(int32_t index) {
    const CShader* s = Shader_Get(index);
    return s ? s->name : nullptr;
}
// Shaders come only from the data file: kept by Shader_Load and Shader_FreeAll.
AssetNameIndex g_nameIndex(TabledName);
}  // namespace

bool Shader_Load(const uint8_t* payload, uint32_t length, const uint8_t* imageData, uint32_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    Shader_FreeAll();
    const Image image{imageData, imageSize};
    if (length < 4) return Wad_Fail("SHDR chunk: %u bytes hold no count", length);
    const uint32_t count = Wad_Get32(payload);
    if (uint64_t(count) * 4 > length - 4)
        return Wad_Fail("SHDR chunk: %u shaders do not fit its %u bytes", count, length);
    // Every entry is read and checked before anything is made.
    std::vector<PendingShader> pending(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Wad_Get32(payload + 4 + 4 * uint64_t(i));
        if (at == 0) continue;
        pending[i].shader = new CShader;
        if (!ReadEntry(image, i, at, &pending[i])) {
            for (PendingShader& p : pending) delete p.shader;
            return false;
        }
    }
    g_shaders.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        CShader* s = pending[i].shader;
        if (!s) continue;
        g_shaders[i] = s;
        g_nameIndex.Set(int32_t(i), s->name);
        if (!InitShader(s, &pending[i].vertex, &pending[i].pixel) && !s->hasError) {
            GameConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
            s->hasError = true;
            s->errorText = "Invalid shader";
        }
    }
    return true;
}

void Shader_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (ShaderProgram* p : g_programs) {
        ReleaseDeviceObjects(p);
        delete p;
    }
    g_programs.clear();
    for (CShader* s : g_shaders) delete s;
    g_shaders.clear();
    g_nameIndex.Clear();
    g_pending = g_applied = nullptr;
    g_changePending = false;
    g_baseStage = 0;
}

int32_t Shader_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_shaders.size());
}
CShader* Shader_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && index < Shader_Count() ? g_shaders[size_t(index)] : nullptr;
}
bool Shader_Exists(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return Shader_Get(index) != nullptr;
}
const char* Shader_GetName(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    const CShader* s = Shader_Get(index);
    return s && s->name ? s->name : "<undefined>";
}
int32_t Shader_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name);
}
int32_t Shader_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name, hash);
}
const AssetNameIndex* Shader_NameIndex() {
    KV_ASSERT(Thread_IsMain());
    return &g_nameIndex;
}
void Shader_ListIndices(std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    for (const CShader* s : g_shaders)
        if (s) out->push_back(s->index);
}
ShaderProgram* Shader_GetProgram(const CShader* shader) {
    KV_ASSERT(Thread_IsMain());
    if (!shader || shader->program < 0 || shader->program >= int32_t(g_programs.size())) return nullptr;
    return g_programs[size_t(shader->program)];
}
int32_t ShaderProgram_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_programs.size());
}

// ---- pending and applied ------------------------------------------------------------------

void Shader_SetPending(CShader* shader) {
    KV_ASSERT(Thread_IsMain());
    if (shader == g_pending) return;
    g_pending = shader;
    g_changePending = shader != g_applied;
}

CShader* Shader_Pending() {
    KV_ASSERT(Thread_IsMain());
    return g_pending;
}
CShader* Shader_Applied() {
    KV_ASSERT(Thread_IsMain());
    return g_applied;
}
bool Shader_ChangePending() {
    KV_ASSERT(Thread_IsMain());
    return g_changePending;
}

void Shader_ApplyPending(bool raise) {
    KV_ASSERT(Thread_IsMain());
    Graphics_Flush();
    g_applied = g_pending;
    g_changePending = false;
    if (g_applied && g_applied->hasError && raise) RaiseCompileError(g_applied);
    if (!g_applied) {
        g_baseStage = 0;
        return;
    }
    g_baseStage = g_applied->handles[kShaderHandle_BaseTexture];
    UploadBuiltins(g_applied);
}

int32_t Shader_BaseTextureStage() {
    KV_ASSERT(Thread_IsMain());
    return g_baseStage;
}
ShaderProgram* Shader_AppliedProgram() {
    KV_ASSERT(Thread_IsMain());
    return AppliedProgram();
}

void Shader_MatricesChanged() {
    KV_ASSERT(Thread_IsMain());
    if (g_applied) SetFloats(g_applied->handles[kShaderHandle_Matrices], Graphics_MatrixBlock(), 5 * 16);
}

// ---- uniforms -----------------------------------------------------------------------------

int32_t Shader_FindUniform(const CShader* shader, const char* name) {
    KV_ASSERT(Thread_IsMain());
    const ShaderProgram* p = Shader_GetProgram(shader);
    if (!p || !name) return -1;
    for (size_t i = 0; i < p->uniforms.size(); ++i) {
        const std::string& u = p->uniforms[i].name;
        if (u == name || (u[0] == '_' && std::strcmp(u.c_str() + 1, name) == 0)) return int32_t(i);
    }
    return -1;
}

int32_t Shader_FindSampler(const CShader* shader, const char* name) {
    KV_ASSERT(Thread_IsMain());
    const ShaderProgram* p = Shader_GetProgram(shader);
    if (!p || !name) return -1;
    constexpr size_t kPrefix = 9;  // "sampler__"
    for (const ShaderSampler& s : p->samplers) {
        if (s.name == name || (s.name.compare(0, kPrefix, "sampler__") == 0 && s.name.compare(kPrefix, std::string::npos, name) == 0))
            return s.slot;
    }
    return -1;
}

bool Shader_SetUniformF(int32_t handle, int32_t count, const float values[4]) {
    KV_ASSERT(Thread_IsMain());
    float v[4] = {};
    const int32_t n = std::clamp(count, 0, 4);
    for (int32_t i = 0; i < n; ++i) v[i] = values[i];
    return Write(handle, v, n * 4);
}

bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t values[4]) {
    KV_ASSERT(Thread_IsMain());
    int32_t v[4] = {};
    const int32_t n = std::clamp(count, 0, 4);
    for (int32_t i = 0; i < n; ++i) v[i] = values[i];
    return Write(handle, v, n * 4);
}

namespace {
// Values a uniform holds: rows x columns x max(array elements, 1).
bool TooLarge(int32_t handle, int32_t count, const char* message) {
    const ShaderUniform* u = UniformOf(handle);
    if (!u || int64_t(count) <= int64_t(u->rows) * u->columns * std::max(u->elements, 1)) return false;
    Error_Raise("%s", message);
    return true;
}
}  // namespace

bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values) {
    KV_ASSERT(Thread_IsMain());
    if (TooLarge(handle, count, "shader_set_uniform_f_array: Array too large for shader")) return false;
    return count >= 0 && Write(handle, values, count * 4);
}

bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values) {
    KV_ASSERT(Thread_IsMain());
    if (TooLarge(handle, count, "shader_set_uniform_i_array: Array too large for shader")) return false;
    return count >= 0 && Write(handle, values, count * 4);
}

bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices) {
    KV_ASSERT(Thread_IsMain());
    if (count < 0 || count > (1 << 20)) return false;
    return Write(handle, matrices, count * 64);
}

// ---- drawing ------------------------------------------------------------------------------

void InputLayoutCache::Clear() {
    for (const Entry& e : entries)
        if (e.layout && GR_D3D_Device) GR_D3D_Device->DestroyInputLayout(e.layout);
    entries.clear();
    lastHit = -1;
}

namespace {

// Where an input of a usage lies in a built-in layout (16, 24 or 36 bytes);
// false when that layout has none for it.
bool FixedElement(uint32_t stride, int32_t usage, int32_t* type, int32_t* offset) {
    struct Fixed {
        uint32_t stride;
        int32_t usage, type, offset;
    };
    static constexpr Fixed kFixed[] = {
        {16, kVertexUsage_Position, kGpuAttrib_Float3, 0},  {16, kVertexUsage_Colour, kGpuAttrib_UByte4Norm, 12},
        {24, kVertexUsage_TexCoord, kGpuAttrib_Float2, 0},  {24, kVertexUsage_Colour, kGpuAttrib_UByte4Norm, 8},
        {24, kVertexUsage_Position, kGpuAttrib_Float3, 12}, {36, kVertexUsage_Position, kGpuAttrib_Float3, 0},
        {36, kVertexUsage_Normal, kGpuAttrib_Float3, 12},   {36, kVertexUsage_Colour, kGpuAttrib_UByte4Norm, 24},
        {36, kVertexUsage_TexCoord, kGpuAttrib_Float2, 28},
    };
    for (const Fixed& f : kFixed) {
        if (f.stride != stride || f.usage != usage) continue;
        *type = f.type;
        *offset = f.offset;
        return true;
    }
    return false;
}

}  // namespace

GpuInputLayout* InputLayout_Get(uint32_t vertexKind, InputLayoutCache* cache, const ShaderInput* inputs,
                                int32_t inputCount) {
    KV_ASSERT(Thread_IsMain());
    const int32_t last = cache->lastHit;
    if (last >= 0 && last < int32_t(cache->entries.size()) && cache->entries[size_t(last)].vertexKind == vertexKind)
        return cache->entries[size_t(last)].layout;
    for (size_t i = 0; i < cache->entries.size(); ++i) {
        if (cache->entries[i].vertexKind != vertexKind) continue;
        cache->lastHit = int32_t(i);
        return cache->entries[i].layout;
    }
    // Every input of the program needs an element of the vertex kind: the
    // device would read a missing one as a constant, which is a mismatch.
    std::vector<GpuVertexElement> elements;
    bool complete = true;
    const VertexFormat* format = VertexFormat_IsId(vertexKind) ? VertexFormat_Get(vertexKind) : nullptr;
    for (int32_t i = 0; i < inputCount; ++i) {
        const ShaderInput& in = inputs[i];
        int32_t type = 0, offset = 0;
        bool found = false;
        if (format) {
            for (size_t e = 0; e < format->inputElements.size() && !found; ++e) {
                const VertexInputElement& ie = format->inputElements[e];
                if (ie.usage != in.usage || ie.usageIndex != in.usageIndex) continue;
                type = VertexType_AttribType(format->elements[e].type);
                offset = ie.offset;
                found = true;
            }
        } else if (!VertexFormat_IsId(vertexKind)) {
            found = FixedElement(vertexKind, in.usage, &type, &offset);
        }
        if (found) elements.push_back({i, type, offset});
        else complete = false;
    }
    GpuInputLayout* layout = nullptr;
    if (!elements.empty()) {
        if (complete && GR_D3D_Device) layout = GR_D3D_Device->CreateInputLayout(elements.data(), int32_t(elements.size()));
        if (!layout)
            GameConsole.Output("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    cache->entries.push_back({vertexKind, layout});
    cache->lastHit = int32_t(cache->entries.size() - 1);
    return layout;
}

GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t vertexKind) {
    KV_ASSERT(Thread_IsMain());
    return InputLayout_Get(vertexKind, &program->layouts, program->inputs.data(), int32_t(program->inputs.size()));
}

void ShaderProgram_BindConstantBuffers(ShaderProgram* program) {
    KV_ASSERT(Thread_IsMain());
    GpuDevice* d = GR_D3D_Device;
    if (!d) return;
    for (ShaderConstantBuffer& b : program->buffers) {
        if (!b.device) continue;
        if (b.dirty) {
            d->UpdateBuffer(b.device, 0, b.copy.data(), b.size, kGpuWrite_Update);
            b.dirty = false;
        }
        d->SetUniformBuffer(b.stage, b.slot, b.device);
    }
}

void ShaderPrograms_ReleaseDevice() {
    KV_ASSERT(Thread_IsMain());
    for (ShaderProgram* p : g_programs) ReleaseDeviceObjects(p);
}

void ShaderPrograms_RecreateDevice() {
    KV_ASSERT(Thread_IsMain());
    for (ShaderProgram* p : g_programs) {
        if (p->program) continue;
        std::string log;
        if (CreateDeviceObjects(p, &log) < 0) {
            StartupConsole->Output("A shader program could not be made again: %s\n", log.c_str());
            ReleaseDeviceObjects(p);
        }
    }
}
