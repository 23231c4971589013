#include "platform/gpu/gl/gl_device.h"

#include <SDL.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
// GCC says it builds with the address sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_GL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_GL_LEAK_CHECKED 1
#endif
#endif
#if defined(KORVANE_GL_LEAK_CHECKED)
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/window/window.h"

namespace {

bool HasExtension(const char* name) { return epoxy_has_gl_extension(name); }

// A software renderer allocates its vertex and binning memory anew for every
// draw and scene, megabytes a frame with many sprites. With glibc's defaults
// the freed top of the heap goes back to the system each frame and every page
// of it faults in again the next (thousands of faults a frame at 10 000
// sprites, well over half the frame on a virtual machine). Kept in the process
// instead, the same pages serve every frame; the peak size does not change.
void KeepFreedMemoryForTheRenderer() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 32 << 20;  // glibc's largest mmap threshold
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

// Leak-checked builds keep the GL driver's library mapped until the process
// ends. The driver holds its caches (compiled shader variants among them) from
// its own globals while it is loaded; closing the last context unloads it, and
// the leak checker then finds that memory held by nothing and reports it at
// exit, from frames of a library no longer there, which no suppression can
// name without hiding the project's own leaks as well.
void KeepDriverMapped() {
#if defined(KORVANE_GL_LEAK_CHECKED)
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    // Opened once more, never to be closed: the library stays.
    for (const std::string& name : drivers) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

GLenum Topology(int32_t topology) {
    switch (topology) {
        case kGpuTopology_Points: return GL_POINTS;
        case kGpuTopology_Lines: return GL_LINES;
        case kGpuTopology_LineStrip: return GL_LINE_STRIP;
        case kGpuTopology_TriangleStrip: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLES;
    }
}

}  // namespace

// ---- opening and closing -------------------------------------------------------------

GpuDevice* GpuDevice_CreateGL(int32_t width, int32_t height, int32_t* result) {
    auto* device = new GlDevice;
    const int32_t r = device->Open(width, height);
    if (result) *result = r;
    if (r < 0) {
        delete device;
        return nullptr;
    }
    return device;
}

int32_t GlDevice::Open(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    auto* window = static_cast<SDL_Window*>(PlatformWindow_NativeHandle());
    if (!window) {
        // No game window (tests, tools): a hidden one of our own carries the context.
        if (!PlatformWindow_Init()) return kGpu_ErrorFailed;
        // As the game window is made without a display (see window_sdl.cpp).
        if (!PlatformWindow_HasDisplay()) SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        window = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return kGpu_ErrorFailed;
        ownWindow_ = true;
    }
    window_ = window;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A context that reports a GPU reset lets Present answer "lost"; drivers
    // that cannot make one still get a plain context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    context_ = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    if (!context_) context_ = SDL_GL_CreateContext(window);
    if (!context_ || SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context_)) != 0)
        return kGpu_ErrorUnsupported;  // no GL 3.3 core here
    KeepDriverMapped();
    if (epoxy_gl_version() < 33 || (epoxy_gl_version() < 45 && !HasExtension("GL_ARB_clip_control")))
        return kGpu_ErrorUnsupported;
    if (epoxy_gl_version() >= 45 || HasExtension("GL_ARB_robustness")) {
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        resetStatus_ = strategy == GL_LOSE_CONTEXT_ON_RESET;
    }

    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    info_.vendor = text(GL_VENDOR);
    info_.renderer = text(GL_RENDERER);
    info_.version = text(GL_VERSION);
    info_.software =
        info_.renderer.find("llvmpipe") != std::string::npos || info_.renderer.find("softpipe") != std::string::npos;
    if (info_.software) KeepFreedMemoryForTheRenderer();
    GLint value = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs_);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    info_.maxTextureSize = value;
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &value);
    samples = std::min(samples, value);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &value);
    info_.maxSamples = std::min(samples, value);
    info_.anisotropy = epoxy_gl_version() >= 46 || HasExtension("GL_EXT_texture_filter_anisotropic") ||
                       HasExtension("GL_ARB_texture_filter_anisotropic");
    if (info_.anisotropy) glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
    info_.compressedBC = HasExtension("GL_EXT_texture_compression_s3tc");
    info_.compressedBC7 = epoxy_gl_version() >= 42 || HasExtension("GL_ARB_texture_compression_bptc");

    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // With the upper-left origin GL works out facing from window rows that grow
    // downwards, as the target is seen: clockwise there is clockwise for GL
    // (the culling test draws both windings to hold this).
    frontClockwise_ = GL_CW;
    glFrontFace(frontClockwise_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // A window that is a single buffer in memory (no display: SDL's offscreen
    // driver) keeps its picture across a present; with eight bits of every
    // channel, alpha too, it can hold a texture's picture as the texture would.
    {
        GLint doubleBuffered = 1, drawBuffer = GL_BACK;
        glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        const GLenum attachment = drawBuffer == GL_FRONT ? GL_FRONT_LEFT : GL_BACK_LEFT;
        GLint bits[4] = {};
        const GLenum channels[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                    GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
        for (int32_t i = 0; i < 4; ++i)
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, channels[i], &bits[i]);
        windowKeepsPicture_ = !PlatformWindow_HasDisplay() && !doubleBuffered && bits[0] == 8 && bits[1] == 8 &&
                              bits[2] == 8 && bits[3] == 8 && TakeError() == kGpu_Ok;
        singleBuffered_ = !doubleBuffered;
    }

    // The device's defaults, made to match the shadow's starting values.
    glGenSamplers(1, &defaultSampler_);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    for (int32_t stage = 0; stage < kGl_Stages; ++stage) glBindSampler(GLuint(stage), defaultSampler_);
    std::fill(std::begin(gl_.samplers), std::end(gl_.samplers), defaultSampler_);
    glGenVertexArrays(1, &emptyVao_);
    glBindVertexArray(emptyVao_);
    gl_.vao = emptyVao_;
    glGenFramebuffers(1, &readFbo_);

    // Start from the state the shadow's defaults describe.
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_SAMPLE_MASK);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_CLAMP);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    backBuffer_.desc.width = width;
    backBuffer_.desc.height = height;
    backBuffer_.desc.use = kGpuTex_RenderTarget;
    glGenTextures(1, &backBuffer_.name);
    BindWorkTexture(GL_TEXTURE_2D, backBuffer_.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLuint colour[4] = {backBuffer_.name, 0, 0, 0};
    backFbo_ = FboFor(colour, 0);
    BindDrawFbo(backFbo_);
    SetViewport(0, 0, width, height, 0.0f, 1.0f);
    SetScissor(0, 0, width, height);
    const int32_t error = TakeError();
    if (error != kGpu_Ok || backFbo_ == 0) return error != kGpu_Ok ? error : kGpu_ErrorFailed;
    return kGpu_Ok;
}

GlDevice::~GlDevice() {
    if (context_) {
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), static_cast<SDL_GLContext>(context_));
        for (const Fbo& fbo : fbos_) glDeleteFramebuffers(1, &fbo.name);
        if (readFbo_) glDeleteFramebuffers(1, &readFbo_);
        if (backBuffer_.name) glDeleteTextures(1, &backBuffer_.name);
        if (defaultSampler_) glDeleteSamplers(1, &defaultSampler_);
        if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
        if (lastFrame_) glDeleteSync(lastFrame_);
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    }
    if (ownWindow_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

int32_t GlDevice::TakeError() {
    int32_t result = kGpu_Ok;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (result != kGpu_Ok) continue;  // report the first, drain the rest
        switch (error) {
            case GL_OUT_OF_MEMORY: result = kGpu_ErrorOutOfMemory; break;
            case GL_INVALID_ENUM:
            case GL_INVALID_VALUE: result = kGpu_ErrorInvalidArg; break;
            default: result = kGpu_ErrorFailed; break;
        }
    }
    return result;
}

bool GlDevice::SupportsSamples(int32_t format, int32_t count) const {
    if (format != kGpuFormat_RGBA8 && format != kGpuFormat_Depth24Stencil8) return false;
    return count >= 1 && count <= std::max(info_.maxSamples, 1) && (count & (count - 1)) == 0;
}

// ---- framebuffer objects -------------------------------------------------------------------

GLuint GlDevice::FboFor(const GLuint colour[4], GLuint depth) {
    for (const Fbo& fbo : fbos_)
        if (fbo.depth == depth && std::equal(colour, colour + 4, fbo.colour)) return fbo.name;
    Fbo fbo;
    std::copy(colour, colour + 4, fbo.colour);
    fbo.depth = depth;
    glGenFramebuffers(1, &fbo.name);
    // Bound for reading too, so its read buffer can be set (the read binding is never shadowed).
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.name);
    GLenum buffers[4];
    int32_t last = -1;
    for (int32_t i = 0; i < 4; ++i) {
        buffers[i] = colour[i] ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
        if (colour[i]) last = i;
        if (!colour[i]) continue;
        // Multisampled and plain textures attach alike; the target comes from the texture.
        glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colour[i], 0);
    }
    if (depth) glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
    if (last >= 0) glDrawBuffers(last + 1, buffers);
    else glDrawBuffer(GL_NONE);
    glReadBuffer(last >= 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        lastResult_ = status == GL_FRAMEBUFFER_UNSUPPORTED ? kGpu_ErrorUnsupported : kGpu_ErrorInvalidArg;
        glDeleteFramebuffers(1, &fbo.name);
        return 0;
    }
    fbos_.push_back(fbo);
    return fbo.name;
}

void GlDevice::DropFbos(GLuint texture) {
    for (size_t i = fbos_.size(); i-- > 0;) {
        Fbo& fbo = fbos_[i];
        if (fbo.depth != texture && std::find(fbo.colour, fbo.colour + 4, texture) == fbo.colour + 4) continue;
        if (gl_.drawFbo == fbo.name) BindDrawFbo(backFbo_);
        glDeleteFramebuffers(1, &fbo.name);
        fbos_.erase(fbos_.begin() + std::ptrdiff_t(i));
    }
    for (GLuint& colour : targetColour_)
        if (colour == texture) colour = 0;
    if (targetDepth_ == texture) targetDepth_ = 0;
}

void GlDevice::BindDrawFbo(GLuint fbo) {
    const bool window = fbo == 0;
    if (gl_.drawFbo == fbo && windowBound_ == window) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl_.drawFbo = fbo;
    if (windowBound_ == window) return;
    windowBound_ = window;
    glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    ApplyViewport();
    ApplyScissor();
}

void GlDevice::ApplyViewport() {
    const int32_t* v = gl_.viewport;
    if (v[2] < 0) return;  // never set
    glViewport(v[0], windowBound_ ? WindowRows() - v[1] - v[3] : v[1], v[2], v[3]);
}

void GlDevice::ApplyScissor() {
    const int32_t* r = gl_.scissor;
    if (r[2] < 0) return;
    glScissor(r[0], windowBound_ ? WindowRows() - r[1] - r[3] : r[1], r[2], r[3]);
}

void GlDevice::SetRenderTargets(GpuTexture* const* colour, int32_t count, GpuTexture* depth) {
    GLuint names[4] = {};
    bool any = false;
    for (int32_t i = 0; i < std::min(count, 4); ++i) {
        if (colour && colour[i]) names[i] = static_cast<GlTexture*>(colour[i])->name;
        any |= names[i] != 0;
    }
    const GLuint depthName = depth ? static_cast<GlTexture*>(depth)->name : 0;
    std::copy(names, names + 4, targetColour_);
    targetDepth_ = depthName;
    for (int32_t i = 0; i < 4; ++i) targets_[i] = names[i] ? static_cast<GlTexture*>(colour[i]) : nullptr;
    targets_[4] = depthName ? static_cast<GlTexture*>(depth) : nullptr;
    // The texture the window holds is drawn in the window (its depth target
    // serves no draw there: one that tests depth or stencil leaves first).
    if (windowTexture_ && names[0] == windowTexture_->name && !names[1] && !names[2] && !names[3]) {
        BindDrawFbo(0);
        return;
    }
    if (!any && !depthName) {
        BindDrawFbo(backFbo_);
        return;
    }
    const GLuint fbo = FboFor(names, depthName);
    BindDrawFbo(fbo ? fbo : backFbo_);
}

void GlDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (gl_.viewport[0] != x || gl_.viewport[1] != y || gl_.viewport[2] != width || gl_.viewport[3] != height) {
        gl_.viewport[0] = x;
        gl_.viewport[1] = y;
        gl_.viewport[2] = width;
        gl_.viewport[3] = height;
        ApplyViewport();
    }
    if (gl_.depthRange[0] != minDepth || gl_.depthRange[1] != maxDepth) {
        glDepthRange(minDepth, maxDepth);
        gl_.depthRange[0] = minDepth;
        gl_.depthRange[1] = maxDepth;
    }
}

void GlDevice::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (gl_.scissor[0] == x && gl_.scissor[1] == y && gl_.scissor[2] == width && gl_.scissor[3] == height) return;
    gl_.scissor[0] = x;
    gl_.scissor[1] = y;
    gl_.scissor[2] = width;
    gl_.scissor[3] = height;
    ApplyScissor();
}

// ---- clears -------------------------------------------------------------------------------

void GlDevice::ClearColour(GpuTexture* target, const float rgba[4]) {
    GlTexture* t = target ? static_cast<GlTexture*>(target) : &backBuffer_;
    if (t->uniform && std::equal(rgba, rgba + 4, t->uniformRgba)) {
        Forget(t, true, false);  // it holds this colour already
        return;
    }
    // Storage traded away or a copy not made: what it holds is neither the
    // colour nor the copy its records name, until the clear is carried out.
    const bool copyHeld = t->copiedFrom && t->writtenByCopy == t->written;
    if (BeforeWrite(t, true) || t->aliasOf) {
        DropAlias(t);
        t->uniform = false;
        t->clearedCopyOf = copyHeld ? t->copiedFrom : nullptr;
        t->clearedCopyOfWritten = t->copiedFromWritten;
        t->clearedAtWritten = t->written;
        t->copiedFrom = nullptr;
    }
    if (!t->colourPending && !t->depthPending && !t->stencilPending) pending_.push_back(t);
    t->colourPending = true;
    std::copy(rgba, rgba + 4, t->clearRgba);
}

void GlDevice::ClearDepthStencil(GpuTexture* target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil) {
    if (!target || (!clearDepth && !clearStencil)) return;
    auto* t = static_cast<GlTexture*>(target);
    if (!t->colourPending && !t->depthPending && !t->stencilPending) pending_.push_back(t);
    if (clearDepth) {
        t->depthPending = true;
        t->clearDepth = std::clamp(depth, 0.0f, 1.0f);
    }
    if (clearStencil) {
        t->stencilPending = true;
        t->clearStencil = stencil;
    }
}

void GlDevice::Forget(GlTexture* t, bool colour, bool depthStencil) {
    if (!t) return;
    if (colour) t->colourPending = false;
    if (depthStencil) t->depthPending = t->stencilPending = false;
    if (t->colourPending || t->depthPending || t->stencilPending) return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), t), pending_.end());
}

void GlDevice::Settle(GlTexture* t, bool colour, bool depthStencil) {
    if (!t) return;
    colour = colour && t->colourPending;
    depthStencil = depthStencil && (t->depthPending || t->stencilPending);
    if (!colour && !depthStencil) return;
    ClearNow(t, colour, depthStencil);
    Forget(t, colour, depthStencil);
}

// Clears ignore scissor and write masks: both are lifted around the clear and
// put back as the shadow says.
void GlDevice::ClearNow(GlTexture* t, bool colour, bool depthStencil) {
    GLuint fbo = backFbo_;
    const GLuint none[4] = {};
    const bool inWindow = colour && t == windowTexture_;
    if (inWindow) {
        fbo = 0;
    } else if (colour && t != &backBuffer_) {
        const GLuint attachments[4] = {t->name, 0, 0, 0};
        fbo = FboFor(attachments, 0);
    } else if (!colour) {
        fbo = FboFor(none, t->name);
    }
    if (!fbo && !inWindow) return;
    Wrote(t);
    if (colour) {
        t->uniform = true;
        std::copy(t->clearRgba, t->clearRgba + 4, t->uniformRgba);
    }
    const bool rebind = fbo != gl_.drawFbo || inWindow != windowBound_;
    if (rebind) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    if (gl_.raster.scissor) glDisable(GL_SCISSOR_TEST);
    if (colour) {
        const uint32_t mask = gl_.blend.writeMask;
        if (mask != 15) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (inWindow) {
            // The window's single buffer is reached by glClear (Mesa's clear
            // of draw buffer 0 there leaves it as it was).
            glClearColor(t->clearRgba[0], t->clearRgba[1], t->clearRgba[2], t->clearRgba[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glClearBufferfv(GL_COLOR, 0, t->clearRgba);
        }
        if (mask != 15) glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    } else {
        const bool clearDepth = t->depthPending, clearStencil = t->stencilPending;
        const bool depthMasked = !gl_.depthStencil.depthWrite;
        const bool stencilMasked = gl_.depthStencil.writeMask != 0xFF;
        if (clearDepth && depthMasked) glDepthMask(GL_TRUE);
        if (clearStencil && stencilMasked) glStencilMask(0xFF);
        const GLfloat d = t->clearDepth;
        const GLint s = t->clearStencil;
        if (clearDepth && clearStencil) glClearBufferfi(GL_DEPTH_STENCIL, 0, d, s);
        else if (clearDepth) glClearBufferfv(GL_DEPTH, 0, &d);
        else glClearBufferiv(GL_STENCIL, 0, &s);
        if (clearDepth && depthMasked) glDepthMask(GL_FALSE);
        if (clearStencil && stencilMasked) glStencilMask(gl_.depthStencil.writeMask);
    }
    if (gl_.raster.scissor) glEnable(GL_SCISSOR_TEST);
    if (rebind) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
    // A texture is either a colour or a depth-stencil texture: one kind of clear waits on it.
    if (colour && depthStencil) ClearNow(t, false, true);
}

// A draw writes its colour targets (the back buffer when it is the target),
// writes or tests the depth-stencil target only when depth or stencil testing
// is on, and reads the textures bound to its stages.
void GlDevice::SettleForDraw() {
    const bool depthUsed = gl_.depthStencil.depthEnable || gl_.depthStencil.stencilEnable;
    for (size_t i = pending_.size(); i-- > 0;) {
        if (i >= pending_.size()) continue;  // settling removed more than one
        GlTexture* t = pending_[i];
        bool colour = false, depthStencil = false;
        if (t == &backBuffer_) {
            colour = gl_.drawFbo == backFbo_;
        } else {
            colour = std::find(targetColour_, targetColour_ + 4, t->name) != targetColour_ + 4;
            depthStencil = depthUsed && t->name == targetDepth_;
            if (std::find(gl_.textures, gl_.textures + kGl_Stages, t->name) != gl_.textures + kGl_Stages)
                colour = depthStencil = true;
        }
        Settle(t, colour, depthStencil);
    }
}

// ---- buffers -----------------------------------------------------------------------------

// Creation and updates go through GL_COPY_WRITE_BUFFER, which no draw reads,
// so they never disturb the bindings the shadow tracks.
GpuBuffer* GlDevice::CreateBuffer(GpuBuffer::Kind kind, int32_t size, bool dynamic, const void* data) {
    if (size <= 0 || (kind != GpuBuffer::kVertex && kind != GpuBuffer::kUniform)) {
        lastResult_ = kGpu_ErrorInvalidArg;
        return nullptr;
    }
    auto* buffer = new GlBuffer;
    buffer->kind = kind;
    buffer->size = size;
    buffer->dynamic = dynamic;
    buffer->usage = dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    buffer->serial = nextSerial_++;
    glGenBuffers(1, &buffer->name);
    BindCopyBuffer(buffer->name);
    glBufferData(GL_COPY_WRITE_BUFFER, size, data, buffer->usage);
    lastResult_ = TakeError();
    if (lastResult_ != kGpu_Ok) {
        glDeleteBuffers(1, &buffer->name);
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void GlDevice::DestroyBuffer(GpuBuffer* buffer) {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (!b) return;
    if (vertexBuffer_ == b) vertexBuffer_ = nullptr;
    if (gl_.arrayBuffer == b->name) gl_.arrayBuffer = 0;
    if (gl_.copyBuffer == b->name) gl_.copyBuffer = 0;
    for (GLuint& name : gl_.uniforms)
        if (name == b->name) name = 0;
    glDeleteBuffers(1, &b->name);  // GL unbinds it everywhere
    delete b;
}

int32_t GlDevice::UpdateBuffer(GpuBuffer* buffer, int32_t offset, const void* data, int32_t size, GpuWrite mode) {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (!b || !data || offset < 0 || size < 0 || size > b->size - offset) return kGpu_ErrorInvalidArg;
    if (size == 0) return kGpu_Ok;
    BindCopyBuffer(b->name);
    if (mode == kGpuWrite_Update || !b->dynamic) {
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
    } else {
        const GLbitfield access =
            GL_MAP_WRITE_BIT | (mode == kGpuWrite_Discard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                          : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access);
        if (!mapped) {
            return TakeError() == kGpu_ErrorOutOfMemory ? kGpu_ErrorOutOfMemory : kGpu_ErrorFailed;
        }
        std::memcpy(mapped, data, size_t(size));
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    }
    return kGpu_Ok;
}

void* GlDevice::MapBuffer(GpuBuffer* buffer, int32_t offset, int32_t size, GpuWrite mode) {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (!b || !b->dynamic || b->mappedOffset >= 0 || mode == kGpuWrite_Update || offset < 0 || size <= 0 ||
        size > b->size - offset)
        return nullptr;
    BindCopyBuffer(b->name);
    // Unsynchronised within a frame (the range is past every pending draw),
    // orphaned at a fresh pass; only the written part is flushed at the end.
    const GLbitfield access =
        GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT |
        (mode == kGpuWrite_Discard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                   : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access);
    if (!mapped) {
        TakeError();
        return nullptr;
    }
    b->mappedOffset = offset;
    b->mappedSize = size;
    return mapped;
}

int32_t GlDevice::UnmapBuffer(GpuBuffer* buffer, int32_t written) {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (!b || b->mappedOffset < 0) return kGpu_ErrorInvalidArg;
    BindCopyBuffer(b->name);
    const int32_t flushed = written < 0 ? 0 : written < b->mappedSize ? written : b->mappedSize;
    if (flushed > 0) glFlushMappedBufferRange(GL_COPY_WRITE_BUFFER, 0, flushed);
    b->mappedOffset = -1;
    b->mappedSize = 0;
    // False when the store was lost while open: what was written is undefined.
    return glUnmapBuffer(GL_COPY_WRITE_BUFFER) ? kGpu_Ok : kGpu_ErrorFailed;
}

void GlDevice::SetUniformBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) {
    if (stage < 0 || stage > 1 || slot < 0 || slot >= kGl_Slots) return;
    const GLuint name = buffer ? static_cast<GlBuffer*>(buffer)->name : 0;
    GLuint& bound = gl_.uniforms[stage * kGl_Slots + slot];
    if (bound == name) return;
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(stage * kGl_Slots + slot), name);
    bound = name;
}

// ---- programs ---------------------------------------------------------------------------

namespace {

GLuint CompileStage(GLenum kind, const char* source, std::string* log) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    if (log) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        log->assign(kind == GL_VERTEX_SHADER ? "vertex stage: " : "pixel stage: ");
        const size_t at = log->size();
        log->resize(at + size_t(std::max(length, 1)));
        glGetShaderInfoLog(shader, length, nullptr, log->data() + at);
        log->resize(at + std::strlen(log->c_str() + at));
    }
    glDeleteShader(shader);
    return 0;
}

}  // namespace

GpuProgram* GlDevice::CreateProgram(const char* vertexSource, const char* pixelSource,
                                    const char* const* attributeNames, int32_t attributeCount, std::string* log) {
    if (log) log->clear();
    if (!vertexSource || !pixelSource) {
        lastResult_ = kGpu_ErrorCompile;
        if (log) log->assign(!vertexSource ? "vertex stage: no source" : "pixel stage: no source");
        return nullptr;
    }
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexSource, log);
    if (!vertex) {
        lastResult_ = kGpu_ErrorCompile;
        return nullptr;
    }
    const GLuint pixel = CompileStage(GL_FRAGMENT_SHADER, pixelSource, log);
    if (!pixel) {
        glDeleteShader(vertex);
        lastResult_ = kGpu_ErrorCompile;
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    for (int32_t i = 0; i < attributeCount; ++i)
        if (attributeNames && attributeNames[i]) glBindAttribLocation(program, GLuint(i), attributeNames[i]);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, pixel);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            log->assign("link: ");
            log->resize(6 + size_t(std::max(length, 1)));
            glGetProgramInfoLog(program, length, nullptr, log->data() + 6);
            log->resize(6 + std::strlen(log->c_str() + 6));
        }
        glDeleteProgram(program);
        lastResult_ = kGpu_ErrorLink;
        return nullptr;
    }
    lastResult_ = kGpu_Ok;
    auto* p = new GlProgram;
    p->name = program;
    p->readsPixelPosition = std::strstr(pixelSource, "gl_FragCoord") != nullptr;
    return p;
}

void GlDevice::DestroyProgram(GpuProgram* program) {
    auto* p = static_cast<GlProgram*>(program);
    if (!p) return;
    if (program_ == p) program_ = nullptr;
    if (gl_.program == p->name) {
        glUseProgram(0);
        gl_.program = 0;
    }
    glDeleteProgram(p->name);
    delete p;
}

bool GlDevice::BindProgramBlock(GpuProgram* program, const char* blockName, int32_t stage, int32_t slot) {
    auto* p = static_cast<GlProgram*>(program);
    if (!p || !blockName || stage < 0 || stage > 1 || slot < 0 || slot >= kGl_Slots) return false;
    const GLuint index = glGetUniformBlockIndex(p->name, blockName);
    if (index == GL_INVALID_INDEX) return false;
    glUniformBlockBinding(p->name, index, GLuint(stage * kGl_Slots + slot));
    return true;
}

bool GlDevice::BindProgramSampler(GpuProgram* program, const char* samplerName, int32_t stage) {
    auto* p = static_cast<GlProgram*>(program);
    if (!p || !samplerName || stage < 0 || stage >= kGl_Stages) return false;
    const GLint location = glGetUniformLocation(p->name, samplerName);
    if (location < 0) return false;
    // GL 3.3 sets uniforms only on the program in use.
    if (gl_.program != p->name) glUseProgram(p->name);
    glUniform1i(location, stage);
    if (gl_.program != p->name) glUseProgram(gl_.program);
    return true;
}

int32_t GlDevice::ProgramBlockMemberOffset(GpuProgram* program, const char* blockName, const char* memberName) {
    auto* p = static_cast<GlProgram*>(program);
    if (!p || !blockName || !memberName) return -1;
    const GLuint block = glGetUniformBlockIndex(p->name, blockName);
    if (block == GL_INVALID_INDEX) return -1;
    // A member of a block with an instance name is known as "Block.member",
    // an array by its first element.
    const std::string plain(memberName), qualified = std::string(blockName) + "." + memberName;
    for (const std::string& name : {plain, plain + "[0]", qualified, qualified + "[0]"}) {
        const char* text = name.c_str();
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(p->name, 1, &text, &index);
        if (index == GL_INVALID_INDEX) continue;
        GLint inBlock = -1, offset = -1;
        glGetActiveUniformsiv(p->name, 1, &index, GL_UNIFORM_BLOCK_INDEX, &inBlock);
        if (inBlock != GLint(block)) continue;
        glGetActiveUniformsiv(p->name, 1, &index, GL_UNIFORM_OFFSET, &offset);
        return offset;
    }
    return -1;
}

int32_t GlDevice::ProgramBlockSize(GpuProgram* program, const char* blockName) {
    auto* p = static_cast<GlProgram*>(program);
    if (!p || !blockName) return -1;
    const GLuint block = glGetUniformBlockIndex(p->name, blockName);
    if (block == GL_INVALID_INDEX) return -1;
    GLint size = -1;
    glGetActiveUniformBlockiv(p->name, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

void GlDevice::SetProgram(GpuProgram* program) {
    program_ = static_cast<GlProgram*>(program);
    const GLuint name = program ? static_cast<GlProgram*>(program)->name : 0;
    if (gl_.program == name) return;
    glUseProgram(name);
    gl_.program = name;
}

// ---- vertex input and drawing ---------------------------------------------------------------

GpuInputLayout* GlDevice::CreateInputLayout(const GpuVertexElement* elements, int32_t count) {
    bool valid = count > 0 && elements;
    for (int32_t i = 0; valid && i < count; ++i)
        valid = elements[i].location >= 0 && elements[i].location < maxAttribs_ && elements[i].offset >= 0 &&
                elements[i].type >= kGpuAttrib_Float1 && elements[i].type <= kGpuAttrib_UByte4;
    if (!valid) {
        lastResult_ = kGpu_ErrorInvalidArg;
        return nullptr;
    }
    auto* layout = new GlInputLayout;
    layout->elements.assign(elements, elements + count);
    glGenVertexArrays(1, &layout->vao);
    glBindVertexArray(layout->vao);
    for (const GpuVertexElement& e : layout->elements) glEnableVertexAttribArray(GLuint(e.location));
    glBindVertexArray(gl_.vao);
    lastResult_ = TakeError();
    if (lastResult_ != kGpu_Ok) {
        glDeleteVertexArrays(1, &layout->vao);
        delete layout;
        return nullptr;
    }
    return layout;
}

void GlDevice::DestroyInputLayout(GpuInputLayout* layout) {
    auto* l = static_cast<GlInputLayout*>(layout);
    if (!l) return;
    if (layout_ == l) layout_ = nullptr;
    if (gl_.vao == l->vao) {
        glBindVertexArray(emptyVao_);
        gl_.vao = emptyVao_;
    }
    glDeleteVertexArrays(1, &l->vao);
    delete l;
}

void GlDevice::SetInputLayout(GpuInputLayout* layout) { layout_ = static_cast<GlInputLayout*>(layout); }

void GlDevice::SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t offset) {
    vertexBuffer_ = static_cast<GlBuffer*>(buffer);
    stride_ = stride;
    offset_ = offset;
}

void GlDevice::BindCopyBuffer(GLuint buffer) {
    if (gl_.copyBuffer == buffer) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    gl_.copyBuffer = buffer;
}

void GlDevice::BindArrayBuffer(GLuint buffer) {
    if (gl_.arrayBuffer == buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.arrayBuffer = buffer;
}

void GlDevice::Draw(int32_t topology, int32_t vertexCount, int32_t firstVertex) {
    if (vertexCount <= 0 || firstVertex < 0) return;
    GLint first = firstVertex;
    GlInputLayout* layout = layout_;
    if (layout && vertexBuffer_ && stride_ > 0) {
        // Ring writes land on whole vertices: then the pointers keep base 0 and
        // the offset moves the first vertex, so they are rarely re-specified.
        int64_t base = offset_;
        if (offset_ % stride_ == 0) {
            first += offset_ / stride_;
            base = 0;
        }
        if (gl_.vao != layout->vao) {
            glBindVertexArray(layout->vao);
            gl_.vao = layout->vao;
        }
        if (layout->buffer != vertexBuffer_->serial || layout->stride != stride_ || layout->base != base) {
            BindArrayBuffer(vertexBuffer_->name);
            for (const GpuVertexElement& e : layout->elements) {
                const auto* at = reinterpret_cast<const void*>(uintptr_t(base + e.offset));
                const GLuint location = GLuint(e.location);
                switch (e.type) {
                    case kGpuAttrib_UByte4Norm:
                        glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride_, at);
                        break;
                    case kGpuAttrib_UByte4: glVertexAttribIPointer(location, 4, GL_UNSIGNED_BYTE, stride_, at); break;
                    default: glVertexAttribPointer(location, e.type, GL_FLOAT, GL_FALSE, stride_, at); break;
                }
            }
            layout->buffer = vertexBuffer_->serial;
            layout->stride = stride_;
            layout->base = base;
        }
    } else if (gl_.vao != emptyVao_) {
        glBindVertexArray(emptyVao_);
        gl_.vao = emptyVao_;
    }
    if (windowTexture_) {
        // What the window cannot do for the texture it holds: depth and
        // stencil (the texture's own target has them), a program reading the
        // pixel position (rows are turned over there), and sampling it.
        bool leave = windowBound_ && (gl_.depthStencil.depthEnable || gl_.depthStencil.stencilEnable ||
                                      (program_ && program_->readsPixelPosition));
        for (int32_t stage = 0; !leave && stage < kGl_Stages; ++stage)
            leave = gl_.textures[stage] == windowTexture_->name;
        if (leave) LeaveWindow(true);
    }
    if (!aliases_.empty()) PrepareAliasesForDraw();
    if (!pending_.empty()) SettleForDraw();
    if (gl_.drawFbo == backFbo_) Wrote(&backBuffer_);
    for (int32_t i = 0; i < 4; ++i) Wrote(targets_[i]);
    if (gl_.depthStencil.depthEnable || gl_.depthStencil.stencilEnable) Wrote(targets_[4]);
    glDrawArrays(Topology(topology), first, vertexCount);
}

// ---- swap chain --------------------------------------------------------------------------

int32_t GlDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > info_.maxTextureSize || height > info_.maxTextureSize)
        return kGpu_ErrorInvalidArg;
    LeaveWindow(true);  // the window changes size
    // The same texture name keeps every framebuffer object that holds it valid;
    // what it held, a waiting clear or copy too, is gone.
    DropAlias(&backBuffer_);
    Forget(&backBuffer_, true, true);
    Wrote(&backBuffer_);
    BindWorkTexture(GL_TEXTURE_2D, backBuffer_.name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const int32_t error = TakeError();
    if (error != kGpu_Ok) return error;
    backBuffer_.desc.width = width;
    backBuffer_.desc.height = height;
    return kGpu_Ok;
}

void GlDevice::BackBufferSize(int32_t* width, int32_t* height) const {
    if (width) *width = backBuffer_.desc.width;
    if (height) *height = backBuffer_.desc.height;
}

int32_t GlDevice::Present(int32_t swapInterval) {
    if (lossPending_) {
        lossPending_ = false;
        return kGpu_ErrorDeviceLost;
    }
    if (resetStatus_) {
        const GLenum status = epoxy_gl_version() >= 45 ? glGetGraphicsResetStatus() : glGetGraphicsResetStatusARB();
        if (status != GL_NO_ERROR) return kGpu_ErrorDeviceLost;  // until the device is made again
    }
    auto* window = static_cast<SDL_Window*>(window_);
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) return kGpu_Occluded;
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
    const int32_t w = backBuffer_.desc.width, h = backBuffer_.desc.height;
    // A back buffer that names another texture as its picture is shown from there.
    GlTexture* shown = backBuffer_.aliasOf ? backBuffer_.aliasOf : &backBuffer_;
    // The window shows the picture it holds as it is; another picture shown
    // there, or at another size, takes the held one's place.
    if (windowTexture_ && (shown != windowTexture_ || drawableW != w || drawableH != h)) LeaveWindow(true);
    const bool inWindow = shown == windowTexture_;
    giveUpCopies_ = false;
    Settle(shown, true, false);
    // Asked every present, so that a repaint asked for is not left for later.
    const bool repaint = PlatformWindow_TakeRepaint();
    if (!repaint && swapInterval == 0 && swapInterval_ == 0 && backBuffer_.written == presented_ &&
        drawableW == presentedWidth_ && drawableH == presentedHeight_) {
        // The window shows this picture already; what the frame drew elsewhere
        // is handed over all the same, as a swap would have.
        glFlush();
        BoundFramesInFlight();
        return kGpu_Ok;
    }
    presented_ = backBuffer_.written;
    presentedWidth_ = drawableW;
    presentedHeight_ = drawableH;
    if (!inWindow) ShowInWindow(shown, drawableW, drawableH);
    if (swapInterval != swapInterval_) {
        // Adaptive sync may be missing: then plain vertical sync.
        if (SDL_GL_SetSwapInterval(swapInterval) != 0 && swapInterval < 0) SDL_GL_SetSwapInterval(1);
        swapInterval_ = swapInterval;
    }
    // A swap of a single-buffered window does nothing, not even the flush a
    // swap implies: without one, a software renderer keeps binning frame after
    // frame into one growing scene and draws them only when it is full.
    if (singleBuffered_) glFlush();
    SDL_GL_SwapWindow(window);
    BoundFramesInFlight();
    return kGpu_Ok;
}

// The next frame is built while this one is drawn, never further ahead: a
// software renderer otherwise queues frame after frame, each with scene and
// vertex memory of its own (hundreds of megabytes at 10 000 sprites, kept by
// the process once the queue empties), and the picture shown lags as many
// frames behind.
void GlDevice::BoundFramesInFlight() {
    if (lastFrame_) {
        glClientWaitSync(lastFrame_, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
        glDeleteSync(lastFrame_);
    }
    lastFrame_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void GlDevice::ShowInWindow(GlTexture* shown, int32_t drawableW, int32_t drawableH) {
    const int32_t w = backBuffer_.desc.width, h = backBuffer_.desc.height;
    // The window's row 0 is its bottom: the blit turns the image over. The
    // texture shown is read through a framebuffer object kept for it: the
    // same one or two textures are shown frame after frame, and attaching one
    // anew each frame makes the driver validate a framebuffer each time.
    const GLuint shownColour[4] = {shown->name, 0, 0, 0};
    const GLuint shownFbo = shown == &backBuffer_ ? backFbo_ : FboFor(shownColour, 0);
    const bool attached = shownFbo == 0;
    if (attached) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, shown->name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shownFbo);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (gl_.raster.scissor) glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, drawableH, drawableW, 0, GL_COLOR_BUFFER_BIT,
                      drawableW == w && drawableH == h ? GL_NEAREST : GL_LINEAR);
    if (gl_.raster.scissor) glEnable(GL_SCISSOR_TEST);
    if (attached) glFramebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
}

void GlDevice::Finish() { glFinish(); }

bool GlDevice::DrawToWindow(GpuTexture* texture) {
    auto* t = static_cast<GlTexture*>(texture);
    if (!windowKeepsPicture_ || !t || t == &backBuffer_) return false;
    const GpuTextureDesc& d = t->desc;
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &drawableW, &drawableH);
    if (d.format != kGpuFormat_RGBA8 || d.samples != 1 || d.mipLevels != 1 || t->target != GL_TEXTURE_2D ||
        d.width != backBuffer_.desc.width || d.height != backBuffer_.desc.height || d.width != drawableW ||
        d.height != drawableH)
        return false;
    // Until the next present, the copies of its picture not made yet are
    // given up when it changes (unchanged, they still show it).
    giveUpCopies_ = true;
    if (windowTexture_ == t) return true;
    LeaveWindow(true);
    Materialise(t);
    // Its picture into the window, unless a clear waiting on it replaces it.
    if (!t->colourPending) {
        const GLuint colour[4] = {t->name, 0, 0, 0};
        const GLuint source = FboFor(colour, 0);
        if (!source) return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (gl_.raster.scissor) glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, d.width, d.height, 0, d.height, d.width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (gl_.raster.scissor) glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
    }
    windowTexture_ = t;
    if (targets_[0] == t && !targets_[1] && !targets_[2] && !targets_[3]) BindDrawFbo(0);
    return TakeError() == kGpu_Ok;
}

void GlDevice::GiveUpCopies(GlTexture* t) {
    for (size_t i = aliases_.size(); i-- > 0;) {
        GlTexture* a = aliases_[i];
        if (a->aliasOf != t) continue;
        // It holds nothing known now: no record may say it holds a copy.
        DropAlias(a);
        a->copiedFrom = a->clearedCopyOf = nullptr;
        a->uniform = false;
        Wrote(a);
    }
}

void GlDevice::BlitFromWindow(GlTexture* t) {
    const GLuint colour[4] = {t->name, 0, 0, 0};
    const GLuint target = FboFor(colour, 0);
    if (!target) return;
    const int32_t w = t->desc.width, h = t->desc.height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    if (gl_.raster.scissor) glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (gl_.raster.scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
}

void GlDevice::LeaveWindow(bool keep) {
    GlTexture* t = windowTexture_;
    if (!t) return;
    // A clear still waiting replaces whatever the window holds.
    if (keep && !t->colourPending) BlitFromWindow(t);
    windowTexture_ = nullptr;
    if (windowBound_) {
        const GLuint fbo = FboFor(targetColour_, targetDepth_);
        BindDrawFbo(fbo ? fbo : backFbo_);
    }
}

void GlDevice::SimulateLoss() { lossPending_ = true; }
