// The GPU layer: one device with textures, buffers, shader programs, input
// layouts, state objects, render targets, readback and present. The engine's
// graphics code talks to this interface only; `gl/` backs it with OpenGL 3.3
// core and `record/` with plain memory that remembers every call (for tests of
// drawing logic with no GPU at all).
//
// Conventions every backend keeps, so engine code and shaders are written once:
// - Memory row 0 is the top of an image everywhere: uploads, render targets,
//   readback. Texture coordinate v = 0 is row 0.
// - Clip space is the engine's: x right, y up, depth 0..1. Clip y = +1 lands on
//   row 0 of the render target. Front faces are clockwise as seen on the target
//   (rows growing downwards) when the rasterizer state says so.
// - Matrices are row-major with row vectors; shaders receive them untransposed
//   and compute `M * v` in GLSL, which equals v x M.
// - Every texture sets its own mip range, so a texture with one level is
//   complete whatever its sampler asks for.
// - Clears ignore the scissor rectangle and every write mask.
// - Shader programs are GLSL 330 core source. Uniform blocks are std140 and bound
//   at binding points stage x 16 + slot (vertex stage 0, pixel stage 1).
//
// Main thread only: a device belongs to the thread that created it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Results of the calls that can fail. Success is 0 or positive; failures are
// negative so a caller can report them the way it reports any failed call.
enum GpuResult : int32_t {
    kGpu_Ok = 0,
    kGpu_Occluded = 1,                // present: nothing could be shown (not a failure)
    kGpu_ErrorFailed = -1,            // the driver refused, no better reason known
    kGpu_ErrorInvalidArg = -2,        // a size, format or description the device cannot take
    kGpu_ErrorOutOfMemory = -3,
    kGpu_ErrorUnsupported = -4,       // the format or feature does not exist on this device
    kGpu_ErrorDeviceLost = -5,        // the device is gone: every object must be made again
    kGpu_ErrorCompile = -6,           // a shader stage did not compile
    kGpu_ErrorLink = -7,              // a program did not link
};
// A short text for a result ("out of memory"), never null.
const char* GpuResult_Text(int32_t result);

// Texture formats, numbered as the engine numbers them.
enum GpuFormat : int32_t {
    kGpuFormat_Unknown = 0,
    kGpuFormat_BC1 = 1,        // 4x4 blocks of 8 bytes
    kGpuFormat_BC2 = 3,        // 4x4 blocks of 16 bytes
    kGpuFormat_BC3 = 5,        // 4x4 blocks of 16 bytes
    kGpuFormat_RGBA8 = 6,      // bytes R, G, B, A
    kGpuFormat_Depth24Stencil8 = 8,  // 32-bit words: depth in bits 0-23, stencil in 24-31
    kGpuFormat_R16F = 9,
    kGpuFormat_R32F = 10,
    kGpuFormat_RGBA4 = 11,     // 16-bit words: blue bits 0-3, green 4-7, red 8-11, alpha 12-15
    kGpuFormat_R8 = 12,
    kGpuFormat_RG8 = 13,
    kGpuFormat_RGBA16F = 14,
    kGpuFormat_RGBA32F = 15,
    kGpuFormat_BC7 = 16,       // 4x4 blocks of 16 bytes
};
// Bytes per pixel of an uncompressed format; block formats answer 0.
int32_t GpuFormat_PixelBytes(int32_t format);
// Bytes per 4x4 block of a compressed format; other formats answer 0.
int32_t GpuFormat_BlockBytes(int32_t format);
// Bytes of one row of `width` pixels (a row of blocks for block formats).
int64_t GpuFormat_RowBytes(int32_t format, int32_t width);
// Bytes of a whole level of width x height.
int64_t GpuFormat_LevelBytes(int32_t format, int32_t width, int32_t height);
// Size of level `level` of a texture `size` wide (or high): never below 1.
inline int32_t GpuFormat_LevelSize(int32_t size, int32_t level) {
    const int32_t s = level < 31 ? size >> level : 0;
    return s > 0 ? s : 1;
}
// Half-precision floats (R16F, RGBA16F), rounded to nearest even.
uint16_t GpuHalf_FromFloat(float value);
float GpuHalf_ToFloat(uint16_t half);
// Writes one pixel of colour `rgba` (0..1 for normalised formats) in `format`
// to `out` as a device stores it; answers the bytes written, 0 for a format a
// colour cannot be written in (blocks, depth-stencil).
int32_t GpuFormat_PackColour(int32_t format, const float rgba[4], void* out);

enum GpuTextureUse : uint32_t {
    kGpuTex_Sampled = 1,        // read by shaders
    kGpuTex_RenderTarget = 2,   // a colour target
    kGpuTex_DepthStencil = 4,   // a depth-stencil target (format Depth24Stencil8)
};

struct GpuTextureDesc {
    int32_t width = 1, height = 1;
    int32_t format = kGpuFormat_RGBA8;
    int32_t mipLevels = 1;      // levels the texture has (at least 1)
    int32_t samples = 1;        // above 1: a multisampled target, resolved into a plain texture to be read
    uint32_t use = kGpuTex_Sampled;
};

// Objects made by a device. Backends derive from these; the engine only keeps
// the pointers and gives them back to the device that made them.
struct GpuTexture {
    GpuTextureDesc desc;
    virtual ~GpuTexture() = default;
};
struct GpuBuffer {
    enum Kind : int32_t { kVertex = 0, kUniform = 1 };
    Kind kind = kVertex;
    int32_t size = 0;
    bool dynamic = false;       // written often from the CPU
    virtual ~GpuBuffer() = default;
};
struct GpuProgram {
    virtual ~GpuProgram() = default;
};
struct GpuInputLayout {
    virtual ~GpuInputLayout() = default;
};
struct GpuBlendState {
    virtual ~GpuBlendState() = default;
};
struct GpuDepthStencilState {
    virtual ~GpuDepthStencilState() = default;
};
struct GpuRasterizerState {
    virtual ~GpuRasterizerState() = default;
};
struct GpuSamplerState {
    virtual ~GpuSamplerState() = default;
};

// ---- state descriptions ----------------------------------------------------------

enum GpuBlend : int32_t {
    kGpuBlend_Zero = 1, kGpuBlend_One = 2, kGpuBlend_SrcColour = 3, kGpuBlend_InvSrcColour = 4,
    kGpuBlend_SrcAlpha = 5, kGpuBlend_InvSrcAlpha = 6, kGpuBlend_DestAlpha = 7, kGpuBlend_InvDestAlpha = 8,
    kGpuBlend_DestColour = 9, kGpuBlend_InvDestColour = 10, kGpuBlend_SrcAlphaSat = 11,
    kGpuBlend_Factor = 14, kGpuBlend_InvFactor = 15,
};
enum GpuBlendOp : int32_t {
    kGpuBlendOp_Add = 1, kGpuBlendOp_Subtract = 2, kGpuBlendOp_RevSubtract = 3, kGpuBlendOp_Min = 4,
    kGpuBlendOp_Max = 5,
};
enum GpuCompare : int32_t {
    kGpuCompare_Never = 1, kGpuCompare_Less = 2, kGpuCompare_Equal = 3, kGpuCompare_LessEqual = 4,
    kGpuCompare_Greater = 5, kGpuCompare_NotEqual = 6, kGpuCompare_GreaterEqual = 7, kGpuCompare_Always = 8,
};
enum GpuStencilOp : int32_t {
    kGpuStencil_Keep = 1, kGpuStencil_Zero = 2, kGpuStencil_Replace = 3, kGpuStencil_IncrSat = 4,
    kGpuStencil_DecrSat = 5, kGpuStencil_Invert = 6, kGpuStencil_Incr = 7, kGpuStencil_Decr = 8,
};

struct GpuBlendDesc {
    bool enable = false;
    int32_t src = kGpuBlend_One, dest = kGpuBlend_Zero, op = kGpuBlendOp_Add;
    int32_t srcAlpha = kGpuBlend_One, destAlpha = kGpuBlend_Zero, opAlpha = kGpuBlendOp_Add;
    uint32_t writeMask = 15;    // bit 0 red, 1 green, 2 blue, 3 alpha
};
struct GpuDepthStencilDesc {
    bool depthEnable = false;
    bool depthWrite = true;
    int32_t depthFunc = kGpuCompare_Less;
    bool stencilEnable = false;
    uint8_t readMask = 0xFF, writeMask = 0xFF;
    int32_t failOp = kGpuStencil_Keep, depthFailOp = kGpuStencil_Keep, passOp = kGpuStencil_Keep;
    int32_t func = kGpuCompare_Always;  // front and back faces alike
};
enum GpuCull : int32_t { kGpuCull_None = 0, kGpuCull_Front = 1, kGpuCull_Back = 2 };
struct GpuRasterizerDesc {
    bool wireframe = false;
    int32_t cull = kGpuCull_None;
    bool frontClockwise = true;
    bool scissor = true;        // the scissor rectangle applies to draws (never to clears)
    bool depthClip = true;
};
enum GpuFilter : int32_t { kGpuFilter_Point = 0, kGpuFilter_Linear = 1 };
enum GpuAddress : int32_t { kGpuAddress_Wrap = 1, kGpuAddress_Clamp = 3 };
struct GpuSamplerDesc {
    int32_t magFilter = kGpuFilter_Linear, minFilter = kGpuFilter_Linear, mipFilter = kGpuFilter_Linear;
    bool anisotropic = false;   // with maxAnisotropy, in place of the three filters
    int32_t maxAnisotropy = 16;
    int32_t addressU = kGpuAddress_Clamp, addressV = kGpuAddress_Clamp, addressW = kGpuAddress_Clamp;
    float lodBias = 0.0f, minLod = 0.0f, maxLod = 3.402823466e38f;
};

// ---- vertex input ---------------------------------------------------------------

enum GpuAttribType : int32_t {
    kGpuAttrib_Float1 = 1, kGpuAttrib_Float2 = 2, kGpuAttrib_Float3 = 3, kGpuAttrib_Float4 = 4,
    kGpuAttrib_UByte4Norm = 5,  // four bytes read as 0..1 (colours)
    kGpuAttrib_UByte4 = 6,      // four bytes read as unsigned integers
};
struct GpuVertexElement {
    int32_t location = 0;       // the program's attribute index (the order of its attribute names)
    int32_t type = kGpuAttrib_Float3;
    int32_t offset = 0;         // bytes from the start of the vertex
};

enum GpuTopology : int32_t {
    kGpuTopology_Points = 1, kGpuTopology_Lines = 2, kGpuTopology_LineStrip = 3,
    kGpuTopology_Triangles = 4, kGpuTopology_TriangleStrip = 5,
};

enum GpuStage : int32_t { kGpuStage_Vertex = 0, kGpuStage_Pixel = 1 };

// How an update of a buffer treats what the GPU may still be reading.
enum GpuWrite : int32_t {
    kGpuWrite_Discard = 0,      // the old contents are no longer needed (a fresh ring pass)
    kGpuWrite_NoOverwrite = 1,  // the written range is not in use by any draw still pending
    kGpuWrite_Update = 2,       // a plain update of the range (static and uniform buffers)
};

// ---- the device ------------------------------------------------------------------

struct GpuDeviceInfo {
    std::string vendor, renderer, version;
    bool software = false;      // a software rasteriser (llvmpipe): the "warp" device
    int32_t maxTextureSize = 0;
    int32_t maxSamples = 0;     // largest multisample count of colour and depth targets
    bool anisotropy = false;
    bool compressedBC = false;  // BC1-BC3 (S3TC)
    bool compressedBC7 = false;
};

// kGpu_Ok when a device described by `info` can make a texture of `desc`;
// else kGpu_ErrorInvalidArg (sizes, levels, use) or kGpu_ErrorUnsupported.
int32_t GpuTextureDesc_Check(const GpuTextureDesc& desc, const GpuDeviceInfo& info);
// Whether a rectangle lies inside level `level` of a texture (block formats:
// on block edges, or reaching the level's right and bottom edges).
bool GpuTexture_RectInside(const GpuTextureDesc& desc, int32_t level, int32_t x, int32_t y, int32_t width,
                           int32_t height);

class GpuDevice {
public:
    virtual ~GpuDevice() = default;
    virtual const GpuDeviceInfo& Info() const = 0;
    // The result of the last call that made an object and returned null.
    virtual int32_t LastResult() const = 0;
    // Whether a multisample count is usable for colour (format RGBA8) and depth targets.
    virtual bool SupportsSamples(int32_t format, int32_t count) const = 0;

    // Textures. `data` may be null (contents undefined until written); else it
    // holds level 0 rows top-first, `rowBytes` apart (0: packed).
    virtual GpuTexture* CreateTexture(const GpuTextureDesc& desc, const void* data, int64_t rowBytes) = 0;
    virtual void DestroyTexture(GpuTexture* texture) = 0;
    // Writes a rectangle of one level, rows top-first `rowBytes` apart (0: packed).
    virtual int32_t UploadTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y, int32_t width,
                                  int32_t height, const void* data, int64_t rowBytes) = 0;
    // Reads a rectangle of level 0 of a texture (or of the back buffer when
    // texture is null) into `out`, rows top-first `rowBytes` apart, in the
    // texture's own format. The rectangle must lie inside the texture.
    virtual int32_t ReadTexture(GpuTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                                void* out, int64_t rowBytes) = 0;
    // Resolves a multisampled target into a plain texture of the same size and format.
    virtual int32_t ResolveTexture(GpuTexture* multisampled, GpuTexture* target) = 0;
    // Copies level 0 of one texture into another of the same size and format
    // (target null: the back buffer, from a plain RGBA8 texture of its size).
    virtual int32_t CopyTexture(GpuTexture* source, GpuTexture* target) = 0;

    // Buffers. `data` may be null.
    virtual GpuBuffer* CreateBuffer(GpuBuffer::Kind kind, int32_t size, bool dynamic, const void* data) = 0;
    virtual void DestroyBuffer(GpuBuffer* buffer) = 0;
    virtual int32_t UpdateBuffer(GpuBuffer* buffer, int32_t offset, const void* data, int32_t size,
                                 GpuWrite mode) = 0;
    // Writing in place: bytes offset..offset + size of a dynamic vertex buffer
    // opened for the CPU to write with `mode` (Discard or NoOverwrite, never
    // making the GPU wait), until UnmapBuffer says how many of them, from
    // `offset`, now hold what draws read. Null when the range cannot be opened
    // (the caller writes with UpdateBuffer instead). One range of a buffer at
    // a time; the buffer is not drawn from while it is open.
    virtual void* MapBuffer(GpuBuffer* buffer, int32_t offset, int32_t size, GpuWrite mode) = 0;
    virtual int32_t UnmapBuffer(GpuBuffer* buffer, int32_t written) = 0;

    // A program from GLSL sources. Attribute i of the vertex stage is bound to
    // location i, in the order of `attributeNames` (count names). On failure
    // the result is null, LastResult() says which stage failed and `log` (when
    // given) receives the compiler's or linker's text.
    virtual GpuProgram* CreateProgram(const char* vertexSource, const char* pixelSource,
                                      const char* const* attributeNames, int32_t attributeCount,
                                      std::string* log) = 0;
    virtual void DestroyProgram(GpuProgram* program) = 0;
    // Connects a uniform block of the program to binding point stage x 16 + slot.
    // False when the program has no block of that name.
    virtual bool BindProgramBlock(GpuProgram* program, const char* blockName, int32_t stage, int32_t slot) = 0;
    // Makes a sampler uniform of the program read texture stage `stage`.
    // False when the program has no such uniform.
    virtual bool BindProgramSampler(GpuProgram* program, const char* samplerName, int32_t stage) = 0;
    // Where the device put a member of a uniform block (bytes from the block's
    // start) and how large it made the block; -1 when the program has no such
    // member or block, or the device cannot tell.
    virtual int32_t ProgramBlockMemberOffset(GpuProgram* program, const char* blockName, const char* memberName) = 0;
    virtual int32_t ProgramBlockSize(GpuProgram* program, const char* blockName) = 0;

    virtual GpuInputLayout* CreateInputLayout(const GpuVertexElement* elements, int32_t count) = 0;
    virtual void DestroyInputLayout(GpuInputLayout* layout) = 0;

    // State objects.
    virtual GpuBlendState* CreateBlendState(const GpuBlendDesc& desc) = 0;
    virtual GpuDepthStencilState* CreateDepthStencilState(const GpuDepthStencilDesc& desc) = 0;
    virtual GpuRasterizerState* CreateRasterizerState(const GpuRasterizerDesc& desc) = 0;
    virtual GpuSamplerState* CreateSamplerState(const GpuSamplerDesc& desc) = 0;
    virtual void DestroyBlendState(GpuBlendState* state) = 0;
    virtual void DestroyDepthStencilState(GpuDepthStencilState* state) = 0;
    virtual void DestroyRasterizerState(GpuRasterizerState* state) = 0;
    virtual void DestroySamplerState(GpuSamplerState* state) = 0;
    // Binding: null binds the device's defaults (blending off, depth test off
    // with writes on, solid fill without culling, a linear clamping sampler).
    virtual void SetBlendState(GpuBlendState* state, const float factor[4], uint32_t sampleMask) = 0;
    virtual void SetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void SetRasterizerState(GpuRasterizerState* state) = 0;
    virtual void SetSamplers(int32_t firstStage, int32_t count, GpuSamplerState* const* samplers) = 0;

    // Render targets: up to four colour textures (null entries are skipped) and
    // a depth-stencil texture. No colour target and no depth: the back buffer.
    virtual void SetRenderTargets(GpuTexture* const* colour, int32_t count, GpuTexture* depth) = 0;
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                             float maxDepth) = 0;
    virtual void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Clears a whole colour target (null: the back buffer) or the depth and
    // stencil of a depth-stencil texture, ignoring scissor and write masks.
    virtual void ClearColour(GpuTexture* target, const float rgba[4]) = 0;
    virtual void ClearDepthStencil(GpuTexture* target, bool clearDepth, float depth, bool clearStencil,
                                   uint8_t stencil) = 0;

    // Drawing.
    virtual void SetTexture(int32_t stage, GpuTexture* texture) = 0;  // null: none
    virtual void SetUniformBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) = 0;
    virtual void SetProgram(GpuProgram* program) = 0;
    virtual void SetInputLayout(GpuInputLayout* layout) = 0;
    virtual void SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t offset) = 0;
    virtual void Draw(int32_t topology, int32_t vertexCount, int32_t firstVertex) = 0;

    // The swap chain: a back buffer of the window's size that Present shows.
    // `swapInterval` 0 returns at once; 1 and more wait for that many vertical
    // blanks where the display has them.
    virtual int32_t ResizeBackBuffer(int32_t width, int32_t height) = 0;
    virtual void BackBufferSize(int32_t* width, int32_t* height) const = 0;
    virtual int32_t Present(int32_t swapInterval) = 0;
    // Keeps the picture of `texture` (a plain single-level RGBA8 colour
    // texture of the back buffer's and the window's size) in the window's own
    // framebuffer from now on: draws into it land in the window and a Present
    // showing it needs no pass over its pixels. The copies of its current
    // picture not made yet are given up (their level 0 is undefined until they
    // are written): call this only when nothing reads them before that. The
    // texture takes its picture back into its own storage whenever that is
    // needed (sampled, read, copied, written in part, drawn with depth or
    // stencil tests or a program reading the pixel position, another picture
    // presented), so everything else reads as before. False, and nothing
    // changed, when the window cannot hold it.
    virtual bool DrawToWindow(GpuTexture* texture) {
        (void)texture;
        return false;
    }
    // Waits until every command given so far has been carried out.
    virtual void Finish() = 0;
    // Makes the next Present answer kGpu_ErrorDeviceLost, as a lost device would
    // (the only way to try a device loss on purpose).
    virtual void SimulateLoss() = 0;
};

// Backends. Null when the device cannot be made; `result` (when given) says why.
// The GL device makes its context on the window the window layer created
// (PlatformWindow_NativeHandle) with a back buffer of width x height; with no
// window it makes a hidden one of its own. Destroy the device before that window.
GpuDevice* GpuDevice_CreateGL(int32_t width, int32_t height, int32_t* result);
// A device with no GPU: textures live in memory, clears and uploads change
// them, draws are recorded (see record/record_device.h) but not rasterised.
GpuDevice* GpuDevice_CreateRecord(int32_t width, int32_t height);
