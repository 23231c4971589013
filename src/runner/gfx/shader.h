// Shaders of the data file: the SHDR chunk's entries, each with a vertex and a
// pixel program blob. A blob carries the program's code (GLSL 330 core) with
// its reflection: std140 uniform blocks (constant buffers) and their members,
// samplers and vertex inputs; the entry's attribute names give the vertex
// inputs their locations, in the order of the vertex blob's input records. A
// shader that cannot be used keeps an error text, raised when it is applied.
//
// One shader at a time is applied: engine code and scripts make one pending
// and apply it (Shader_SetPending, Shader_ApplyPending); applying uploads the
// built-in uniforms (kv_Matrices, the lights, fog and alpha test) and the
// batcher then draws with the applied program, its uniform blocks and an input
// layout matched to the vertex kind. Uniform setters write CPU copies of the
// blocks, uploaded at the next draw that uses them. Programs and their CPU
// copies live until the shaders are freed; a device loss re-makes the device
// objects and keeps the copies. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class AssetNameIndex;
struct GpuBuffer;
struct GpuInputLayout;
struct GpuProgram;

// Records of a program blob (offsets from the blob's start; see the loader).
constexpr uint32_t kShaderBlobHeaderSize = 52;
constexpr uint32_t kShaderBufferRecordSize = 20;
constexpr uint32_t kShaderVariableRecordSize = 32;
constexpr uint32_t kShaderSamplerRecordSize = 12;
constexpr uint32_t kShaderInputRecordSize = 20;
// The variable class the matrix transposition rule applies to.
constexpr int32_t kShaderClass_Matrix = 5;
// Names the uniform and sampler lookups compare, prefix included, fit 1024 bytes.
constexpr uint32_t kShaderMaxNameLength = 1014;
// Largest uniform block (4096 registers of 16 bytes).
constexpr uint32_t kShaderMaxBufferSize = 65536;
constexpr int32_t kShaderBufferSlots = 16;
constexpr int32_t kShaderTextureStages = 8;

// One program blob, parsed.
struct ShaderReflection {
    struct Buffer {
        std::string name;
        uint32_t slot, size;
    };
    struct Variable {
        std::string name;
        int32_t buffer, offset, size, cls, columns, rows, elements;
    };
    struct Sampler {
        std::string name;
        uint32_t slot;
    };
    struct Input {
        std::string semantic;
        uint32_t index;
    };
    uint32_t header = 0;
    std::vector<Buffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;
};

// A blob of the data-file image at `offset`, every count, offset and name
// checked against the image; false (with the reason in `why`) for a malformed one.
bool ShaderReflection_Parse(const uint8_t* image, uint32_t imageSize, uint32_t offset, ShaderReflection* out,
                            std::string* why);

struct ShaderConstantBuffer {
    std::string name;
    int32_t slot = 0;
    int32_t size = 0;
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> copy;  // never resized once made: uniforms point into it
    GpuBuffer* device = nullptr;
    bool dirty = true;
};

struct ShaderUniform {
    std::string name;
    uint8_t* data;  // into its buffer's CPU copy
    int32_t buffer, offset, size, cls, columns, rows, elements;
};

struct ShaderSampler {
    std::string name;
    int32_t slot;
    int32_t stage;
};

// A vertex input: a usage (numbered as vertex formats number them) and its index.
struct ShaderInput {
    int32_t usage;
    int32_t usageIndex;
};

// Input layouts made for one program, by vertex kind, a failed one kept as null.
struct InputLayoutCache {
    struct Entry {
        uint32_t vertexKind;
        GpuInputLayout* layout;
    };
    std::vector<Entry> entries;
    int32_t lastHit = -1;
    // Releases the layouts and forgets them.
    void Clear();
};

struct ShaderProgram {
    GpuProgram* program = nullptr;  // both stages, linked
    ShaderReflection vertex, pixel;
    std::vector<std::string> attributes;  // the entry's names: the inputs' locations
    int32_t creationArgument = 0;
    std::vector<ShaderConstantBuffer> buffers;  // vertex stage first
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderInput> inputs;
    InputLayoutCache layouts;
};

// The built-in uniforms looked up when a shader is loaded.
enum ShaderBuiltinHandle : int32_t {
    kShaderHandle_BaseTexture = 0,  // a sampler slot
    kShaderHandle_Matrices,
    kShaderHandle_LightsDirection,
    kShaderHandle_LightsPosRange,
    kShaderHandle_LightsColour,
    kShaderHandle_AmbientColour,
    kShaderHandle_LightingEnabled,
    kShaderHandle_VSFogEnabled,
    kShaderHandle_PSFogEnabled,
    kShaderHandle_FogStart,
    kShaderHandle_RcpFogRange,
    kShaderHandle_FogColour,
    kShaderHandle_AlphaTestEnabled,
    kShaderHandle_AlphaRefValue,
    kShaderHandleCount,
};

struct CShader {
    int32_t index = -1;
    const char* name = nullptr;  // in the data-file image
    int32_t type = 0;
    const uint8_t* programs[8] = {};  // six not used here, then the vertex and pixel blobs
    const uint8_t* extended[4] = {};
    uint32_t extendedLength[4] = {};
    bool hasError = false;
    std::string errorText;
    uint8_t errorStage = 0;  // 0 vertex, 1 pixel
    std::vector<const char*> attributes;
    int32_t program = -1;
    int32_t handles[kShaderHandleCount] = {};
};

// ---- the table ---------------------------------------------------------------------

// SHDR: every entry checked against the image, then a CShader per entry and
// a program for each whose blobs link. False (Wad_Fail) for a malformed chunk;
// no shader is kept then.
bool Shader_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
// Every shader and program freed, nothing pending or applied (end of a run).
void Shader_FreeAll();
int32_t Shader_Count();
CShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
const char* Shader_GetName(int32_t index);
int32_t Shader_FindByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Shader_FindByName(const char* name, uint32_t hash);
// The shaders' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Shader_NameIndex();
void Shader_ListIndices(std::vector<int32_t>* out);
ShaderProgram* Shader_GetProgram(const CShader* shader);
int32_t ShaderProgram_Count();

// ---- pending and applied -----------------------------------------------------------

void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Applied();
bool Shader_ChangePending();
// Applies the pending shader; with `raise`, a shader that failed raises its
// error text (it is applied all the same).
void Shader_ApplyPending(bool raise = true);
// The texture stage the applied shader samples its base texture from (0 with none).
int32_t Shader_BaseTextureStage();
// The applied shader's program when it has one.
ShaderProgram* Shader_AppliedProgram();
// The world, view or projection matrix changed: kv_Matrices of the applied shader.
void Shader_MatricesChanged();

// ---- uniforms ----------------------------------------------------------------------

int32_t Shader_FindUniform(const CShader* shader, const char* name);
int32_t Shader_FindSampler(const CShader* shader, const char* name);
// False, and nothing written, for a bad handle or without an applied program.
bool Shader_SetUniformF(int32_t handle, int32_t count, const float values[4]);
bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t values[4]);
// These two raise "... Array too large for shader" for more values than the
// uniform holds.
bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices);

// ---- drawing -----------------------------------------------------------------------

// The input layout of a vertex kind (16, 24, 36 or a vertex format id) for a
// program's inputs, made on first use and cached, a failure included (printed once).
GpuInputLayout* InputLayout_Get(uint32_t vertexKind, InputLayoutCache* cache, const ShaderInput* inputs,
                                int32_t inputCount);
GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t vertexKind);
// Uploads the dirty blocks and binds every block at its slot.
void ShaderProgram_BindConstantBuffers(ShaderProgram* program);

// Device loss: the device objects of every program go, then come back from
// the kept code; uniform values stay.
void ShaderPrograms_ReleaseDevice();
void ShaderPrograms_RecreateDevice();
