// The GL 3.3 core device. Private to the backend: nothing outside gpu/gl
// includes this header (GL tests read GL state through glGet* instead).
//
// How the conventions of gpu.h are kept:
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): clip y = +1 lands on window
//   row 0, which is memory row 0 of a framebuffer object, so viewport, scissor,
//   uploads and glReadPixels all use top-based rows unchanged.
// - Every target is a framebuffer object, the back buffer too; Present blits
//   the back buffer to the window upside down (the window's row 0 is its bottom).
// - Bound state is shadowed so a redundant bind issues no GL call.
// - Clears wait until something needs their result: a draw into the target (a
//   depth-stencil clear only for a draw that tests depth or stencil), a draw
//   sampling it, a read, a copy from it or a present. A copy over the whole
//   texture drops a waiting clear, and a clear replaces one. A software
//   rasteriser pays for every pixel of a clear nothing looks at.
// - A whole copy of a plain single-level colour texture is not carried out
//   when it is asked for: the target names the source as what its level 0
//   holds, and the copy is made only when the target is drawn into, sampled,
//   read or partly written, or before the source changes in part. When the
//   source is overwritten whole (cleared, copied over, destroyed), its
//   storage passes to the copy instead and it takes the copy's. So the
//   frame's copies (application surface to screen, screen to back buffer)
//   cost nothing, and Present shows the texture the back buffer names. A
//   texture cleared and then copied over whole from the unchanged source it
//   held before the clear is carried out counts as unchanged.
// - A copy of a texture unchanged since it was last copied onto a target
//   unchanged since is left out, and so is a present of a back buffer
//   unchanged since it was last presented into a window that still shows it
//   (without vertical sync, whose wait paces the frames): a still frame costs
//   no pass over its pixels. Nor does a clear of a texture to the one colour
//   it holds everywhere.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"

struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;  // compressed formats: format and type 0
};
// The GL formats of an engine format; internal 0 when there is none.
GlFormat GlFormat_Of(int32_t format);

struct GlTexture : GpuTexture {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D_MULTISAMPLE when samples > 1
    // A clear asked for and not carried out yet (see GlDevice::Settle).
    bool colourPending = false, depthPending = false, stencilPending = false;
    float clearRgba[4] = {};
    float clearDepth = 1.0f;
    uint8_t clearStencil = 0;
    // The device-wide count of writes when level 0 was last written, and the
    // copy that last filled it: a copy of an unchanged source over an
    // unchanged copy of it is left out.
    uint64_t written = 0;
    const GlTexture* copiedFrom = nullptr;
    uint64_t copiedFromWritten = 0, writtenByCopy = 0;
    // The copy record a colour clear set aside when it dropped an alias or
    // traded storage. Until the texture is written again, a whole copy of
    // that unchanged source over the waiting clear leaves the texture as it
    // was: it counts as unwritten, so what was copied from it stays current
    // (the frame's screen, cleared and then copied over from the unchanged
    // application surface, does not make a still frame present again).
    const GlTexture* clearedCopyOf = nullptr;
    uint64_t clearedCopyOfWritten = 0, clearedAtWritten = 0;
    // Level 0 holds one colour everywhere (cleared, or copied from a texture
    // that did): clearing it to that colour again changes nothing.
    bool uniform = false;
    float uniformRgba[4] = {};
    // Set while level 0 is the one of this texture, a copy not made yet
    // (never a texture that names another itself).
    GlTexture* aliasOf = nullptr;
};
struct GlBuffer : GpuBuffer {
    GLuint name = 0;
    uint64_t serial = 0;  // never reused, unlike GL names
    GLenum usage = GL_STATIC_DRAW;
    int32_t mappedOffset = -1;  // the open range's start; -1 while none is open
    int32_t mappedSize = 0;
};
struct GlProgram : GpuProgram {
    GLuint name = 0;
    bool readsPixelPosition = false;  // its pixel stage reads gl_FragCoord
};
struct GlInputLayout : GpuInputLayout {
    GLuint vao = 0;
    std::vector<GpuVertexElement> elements;
    // What the attribute pointers were last given: they change only with these.
    // The buffer is known by serial: a deleted buffer's GL name can come back
    // for a new buffer while this array still holds the old storage.
    uint64_t buffer = 0;
    int32_t stride = -1;
    int64_t base = -1;
};
struct GlBlendState : GpuBlendState {
    GpuBlendDesc desc;
};
struct GlDepthStencilState : GpuDepthStencilState {
    GpuDepthStencilDesc desc;
};
struct GlRasterizerState : GpuRasterizerState {
    GpuRasterizerDesc desc;
};
struct GlSamplerState : GpuSamplerState {
    GLuint name = 0;
    GpuSamplerDesc desc;
};

inline constexpr int32_t kGl_Stages = 16;
inline constexpr int32_t kGl_Slots = 16;

class GlDevice : public GpuDevice {
public:
    GlDevice() = default;
    ~GlDevice() override;
    // Makes the context and the device's own objects; kGpu_Ok or why not.
    int32_t Open(int32_t width, int32_t height);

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
    int32_t ProgramBlockMemberOffset(GpuProgram* program, const char* blockName, const char* memberName) override;
    int32_t ProgramBlockSize(GpuProgram* program, const char* blockName) override;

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
    bool DrawToWindow(GpuTexture* texture) override;
    void Finish() override;
    void SimulateLoss() override;

private:
    // A framebuffer object for one set of attachments (texture names).
    struct Fbo {
        GLuint colour[4] = {};
        GLuint depth = 0;
        GLuint name = 0;
    };
    // The GL state the device last set, so a redundant bind costs nothing.
    struct Shadow {
        GpuBlendDesc blend;
        float blendFactor[4] = {0, 0, 0, 0};
        uint32_t sampleMask = 0xFFFFFFFFu;
        GpuDepthStencilDesc depthStencil;
        uint32_t stencilRef = 0;
        GpuRasterizerDesc raster;
        GLenum cullFace = GL_BACK;  // kept while culling is off
        GLuint samplers[kGl_Stages] = {};
        GLuint textures[kGl_Stages] = {};
        GLenum textureTargets[kGl_Stages] = {};
        GLuint uniforms[2 * kGl_Slots] = {};
        GLuint activeUnit = 0;
        GLuint drawFbo = 0;
        GLuint program = 0;
        GLuint vao = 0;
        GLuint arrayBuffer = 0;
        GLuint copyBuffer = 0;  // where buffers are filled
        int32_t viewport[4] = {-1, -1, -1, -1};
        float depthRange[2] = {0.0f, 1.0f};
        int32_t scissor[4] = {-1, -1, -1, -1};
    };

    GLuint FboFor(const GLuint colour[4], GLuint depth);
    // Binds a framebuffer object, or the window's framebuffer (`fbo` 0).
    // The window's row 0 is its bottom: while it is bound, the clip origin is
    // the lower left and viewport and scissor rows are turned over, so the
    // picture lands the right way up and everything else keeps top rows.
    void DropFbos(GLuint texture);
    void BindDrawFbo(GLuint fbo);
    void ApplyViewport();
    void ApplyScissor();
    // The texture whose picture the window holds takes it back into its own
    // storage (`keep`; else its storage is about to be overwritten whole),
    // and draws into it go there again.
    void LeaveWindow(bool keep);
    // Level 0 of `t` from the window's framebuffer, turned the right way up.
    void BlitFromWindow(GlTexture* t);
    // The copies of `t`'s picture not made yet drop it (DrawToWindow's leave).
    void GiveUpCopies(GlTexture* t);
    // The flipped blit of `shown` over the whole window.
    void ShowInWindow(GlTexture* shown, int32_t drawableW, int32_t drawableH);
    void BoundFramesInFlight();
    // The rows the window's framebuffer has.
    int32_t WindowRows() const { return windowTexture_ ? windowTexture_->desc.height : backBuffer_.desc.height; }
    void ApplyBlend(const GpuBlendDesc& desc);
    void ApplyDepthStencil(const GpuDepthStencilDesc& desc, uint32_t ref);
    void ApplyRaster(const GpuRasterizerDesc& desc);
    void BindArrayBuffer(GLuint buffer);
    void BindCopyBuffer(GLuint buffer);
    // Texture edits bind on a unit of their own, past the stages draws use.
    void BindWorkTexture(GLenum target, GLuint name);
    void ActiveUnit(GLuint unit);
    int32_t TakeError();
    int32_t Blit(GlTexture* source, GlTexture* target);
    // Carries out the clears waiting on a texture (colour, depth and stencil).
    void Settle(GlTexture* t, bool colour, bool depthStencil);
    void SettleAll(GlTexture* t) { Settle(t, true, true); }
    // What a draw about to happen needs of the waiting clears.
    void SettleForDraw();
    // A waiting clear no longer wanted (the texture is overwritten or goes).
    void Forget(GlTexture* t, bool colour, bool depthStencil);
    void ClearNow(GlTexture* t, bool colour, bool depthStencil);
    void Wrote(GlTexture* t) {
        if (!t) return;
        t->written = ++writes_;
        t->uniform = false;
    }
    // Deferred copies (see the top of this file).
    static bool CanAlias(const GlTexture* source, const GlTexture* target);
    // Makes the copy a texture names, if it names one.
    void Materialise(GlTexture* t);
    void DropAlias(GlTexture* t);
    // `t` is about to change, all of level 0 (`whole`) or part of it: the
    // textures naming it as their level 0 get their own pictures first.
    // True when `t` traded its storage for a copy's.
    bool BeforeWrite(GlTexture* t, bool whole);
    // Two textures of one description trade storage; every binding follows
    // its texture. False (nothing traded) when a framebuffer cannot be made.
    bool SwapStorage(GlTexture* a, GlTexture* b);
    // Before a draw: its targets and the textures it samples hold their own
    // pictures, and copies of its targets are made.
    void PrepareAliasesForDraw();
    int32_t ReadPixels(GLuint fbo, bool depth, const GpuTextureDesc& desc, int32_t x, int32_t y, int32_t width,
                       int32_t height, void* out, int64_t rowBytes);

    void* window_ = nullptr;      // SDL_Window*
    bool ownWindow_ = false;
    void* context_ = nullptr;     // SDL_GLContext
    GpuDeviceInfo info_;
    int32_t lastResult_ = kGpu_Ok;
    GLint maxAnisotropy_ = 0;
    GLint maxAttribs_ = 16;
    uint64_t nextSerial_ = 1;
    GLenum frontClockwise_ = GL_CCW;  // the GL winding that is clockwise on the target

    GlTexture backBuffer_;
    GLuint backFbo_ = 0;
    GLuint readFbo_ = 0;          // re-attached for each readback and copy
    GLuint defaultSampler_ = 0;
    GLuint emptyVao_ = 0;         // bound for draws without an input layout
    std::vector<Fbo> fbos_;
    std::vector<GlTexture*> pending_;  // textures with a clear waiting
    std::vector<GlTexture*> aliases_;  // textures whose level 0 is another's
    uint64_t writes_ = 0;              // writes into textures so far
    uint64_t presented_ = 0;           // the back buffer's write count when last presented
    int32_t presentedWidth_ = 0, presentedHeight_ = 0;

    // The bound objects, as the engine gave them.
    GpuBlendState* blendState_ = nullptr;
    GpuDepthStencilState* depthStencilState_ = nullptr;
    GpuRasterizerState* rasterizerState_ = nullptr;
    GLuint targetColour_[4] = {};
    GLuint targetDepth_ = 0;
    GlTexture* targets_[5] = {};  // the colour targets and the depth target as textures
    GlInputLayout* layout_ = nullptr;
    GlBuffer* vertexBuffer_ = nullptr;
    int32_t stride_ = 0, offset_ = 0;
    Shadow gl_;

    // Drawing straight into the window (see DrawToWindow): possible when the
    // window keeps its picture across a present and has an alpha channel.
    bool windowKeepsPicture_ = false;
    bool singleBuffered_ = false;         // a swap neither shows nor flushes anything
    GlTexture* windowTexture_ = nullptr;  // whose level 0 the window holds
    bool windowBound_ = false;            // the window's framebuffer is the draw target
    bool giveUpCopies_ = false;           // until the next present (see DrawToWindow)
    GlProgram* program_ = nullptr;

    int32_t swapInterval_ = -2;   // what SDL was last told (-2: nothing yet)
    bool lossPending_ = false;
    bool resetStatus_ = false;    // the context tells of GPU resets
    GLsync lastFrame_ = nullptr;  // the fence after the last presented frame's commands
};
