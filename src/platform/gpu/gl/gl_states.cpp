#include <algorithm>
#include <cstring>

#include "platform/gpu/gl/gl_device.h"

namespace {

GLenum BlendFactor(int32_t factor) {
    switch (factor) {
        case kGpuBlend_Zero: return GL_ZERO;
        case kGpuBlend_One: return GL_ONE;
        case kGpuBlend_SrcColour: return GL_SRC_COLOR;
        case kGpuBlend_InvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case kGpuBlend_SrcAlpha: return GL_SRC_ALPHA;
        case kGpuBlend_InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kGpuBlend_DestAlpha: return GL_DST_ALPHA;
        case kGpuBlend_InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kGpuBlend_DestColour: return GL_DST_COLOR;
        case kGpuBlend_InvDestColour: return GL_ONE_MINUS_DST_COLOR;
        case kGpuBlend_SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
        case kGpuBlend_Factor: return GL_CONSTANT_COLOR;
        case kGpuBlend_InvFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}

GLenum BlendOp(int32_t op) {
    switch (op) {
        case kGpuBlendOp_Subtract: return GL_FUNC_SUBTRACT;
        case kGpuBlendOp_RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case kGpuBlendOp_Min: return GL_MIN;
        case kGpuBlendOp_Max: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum Compare(int32_t compare) {
    // GL_NEVER .. GL_ALWAYS run in the engine's order.
    return compare >= kGpuCompare_Never && compare <= kGpuCompare_Always ? GLenum(GL_NEVER + compare - 1)
                                                                         : GLenum(GL_ALWAYS);
}

GLenum StencilOp(int32_t op) {
    switch (op) {
        case kGpuStencil_Zero: return GL_ZERO;
        case kGpuStencil_Replace: return GL_REPLACE;
        case kGpuStencil_IncrSat: return GL_INCR;
        case kGpuStencil_DecrSat: return GL_DECR;
        case kGpuStencil_Invert: return GL_INVERT;
        case kGpuStencil_Incr: return GL_INCR_WRAP;
        case kGpuStencil_Decr: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

void Switch(GLenum cap, bool on) {
    if (on) glEnable(cap);
    else glDisable(cap);
}

GLint MinFilter(const GpuSamplerDesc& d) {
    if (d.anisotropic) return GL_LINEAR_MIPMAP_LINEAR;
    const bool linear = d.minFilter == kGpuFilter_Linear, mipLinear = d.mipFilter == kGpuFilter_Linear;
    if (linear) return mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

GLint Wrap(int32_t address) { return address == kGpuAddress_Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

}  // namespace

// ---- applying descriptions: each GL call only where the shadow differs ------------------

void GlDevice::ApplyBlend(const GpuBlendDesc& d) {
    GpuBlendDesc& s = gl_.blend;
    if (s.enable != d.enable) Switch(GL_BLEND, d.enable);
    if (s.src != d.src || s.dest != d.dest || s.srcAlpha != d.srcAlpha || s.destAlpha != d.destAlpha)
        glBlendFuncSeparate(BlendFactor(d.src), BlendFactor(d.dest), BlendFactor(d.srcAlpha), BlendFactor(d.destAlpha));
    if (s.op != d.op || s.opAlpha != d.opAlpha) glBlendEquationSeparate(BlendOp(d.op), BlendOp(d.opAlpha));
    if (s.writeMask != d.writeMask)
        glColorMask(d.writeMask & 1, (d.writeMask >> 1) & 1, (d.writeMask >> 2) & 1, (d.writeMask >> 3) & 1);
    s = d;
}

void GlDevice::ApplyDepthStencil(const GpuDepthStencilDesc& d, uint32_t ref) {
    GpuDepthStencilDesc& s = gl_.depthStencil;
    if (s.depthEnable != d.depthEnable) Switch(GL_DEPTH_TEST, d.depthEnable);
    if (s.depthWrite != d.depthWrite) glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    if (s.depthFunc != d.depthFunc) glDepthFunc(Compare(d.depthFunc));
    if (s.stencilEnable != d.stencilEnable) Switch(GL_STENCIL_TEST, d.stencilEnable);
    if (s.func != d.func || s.readMask != d.readMask || gl_.stencilRef != ref)
        glStencilFunc(Compare(d.func), GLint(ref & 0xFF), d.readMask);
    if (s.writeMask != d.writeMask) glStencilMask(d.writeMask);
    if (s.failOp != d.failOp || s.depthFailOp != d.depthFailOp || s.passOp != d.passOp)
        glStencilOp(StencilOp(d.failOp), StencilOp(d.depthFailOp), StencilOp(d.passOp));
    s = d;
    gl_.stencilRef = ref;
}

void GlDevice::ApplyRaster(const GpuRasterizerDesc& d) {
    GpuRasterizerDesc& s = gl_.raster;
    if (s.wireframe != d.wireframe) glPolygonMode(GL_FRONT_AND_BACK, d.wireframe ? GL_LINE : GL_FILL);
    const bool cull = d.cull == kGpuCull_Front || d.cull == kGpuCull_Back;
    if ((s.cull == kGpuCull_Front || s.cull == kGpuCull_Back) != cull) Switch(GL_CULL_FACE, cull);
    if (cull) {
        const GLenum face = d.cull == kGpuCull_Front ? GL_FRONT : GL_BACK;
        if (gl_.cullFace != face) {
            glCullFace(face);
            gl_.cullFace = face;
        }
    }
    if (s.frontClockwise != d.frontClockwise)
        glFrontFace(d.frontClockwise ? frontClockwise_ : (frontClockwise_ == GL_CW ? GL_CCW : GL_CW));
    if (s.scissor != d.scissor) Switch(GL_SCISSOR_TEST, d.scissor);
    if (s.depthClip != d.depthClip) Switch(GL_DEPTH_CLAMP, !d.depthClip);
    s = d;
}

// ---- state objects -----------------------------------------------------------------------

GpuBlendState* GlDevice::CreateBlendState(const GpuBlendDesc& desc) {
    auto* state = new GlBlendState;
    state->desc = desc;
    lastResult_ = kGpu_Ok;
    return state;
}

GpuDepthStencilState* GlDevice::CreateDepthStencilState(const GpuDepthStencilDesc& desc) {
    auto* state = new GlDepthStencilState;
    state->desc = desc;
    lastResult_ = kGpu_Ok;
    return state;
}

GpuRasterizerState* GlDevice::CreateRasterizerState(const GpuRasterizerDesc& desc) {
    auto* state = new GlRasterizerState;
    state->desc = desc;
    lastResult_ = kGpu_Ok;
    return state;
}

GpuSamplerState* GlDevice::CreateSamplerState(const GpuSamplerDesc& d) {
    auto* state = new GlSamplerState;
    state->desc = d;
    glGenSamplers(1, &state->name);
    const GLuint s = state->name;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, MinFilter(d));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER,
                        d.anisotropic || d.magFilter == kGpuFilter_Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, Wrap(d.addressU));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, Wrap(d.addressV));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, Wrap(d.addressW));
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.lodBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.maxLod);
    if (info_.anisotropy) {
        const GLint anisotropy = d.anisotropic ? std::clamp(d.maxAnisotropy, 1, std::max(maxAnisotropy_, 1)) : 1;
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, GLfloat(anisotropy));
    }
    lastResult_ = TakeError();
    if (lastResult_ != kGpu_Ok) {
        glDeleteSamplers(1, &state->name);
        delete state;
        return nullptr;
    }
    return state;
}

// A destroyed object that is bound stays in force as a description (the
// shadow keeps it); only the pointer is forgotten so it is never read again.
void GlDevice::DestroyBlendState(GpuBlendState* state) {
    if (!state) return;
    if (blendState_ == state) blendState_ = nullptr;
    delete static_cast<GlBlendState*>(state);
}

void GlDevice::DestroyDepthStencilState(GpuDepthStencilState* state) {
    if (!state) return;
    if (depthStencilState_ == state) depthStencilState_ = nullptr;
    delete static_cast<GlDepthStencilState*>(state);
}

void GlDevice::DestroyRasterizerState(GpuRasterizerState* state) {
    if (!state) return;
    if (rasterizerState_ == state) rasterizerState_ = nullptr;
    delete static_cast<GlRasterizerState*>(state);
}

void GlDevice::DestroySamplerState(GpuSamplerState* state) {
    auto* s = static_cast<GlSamplerState*>(state);
    if (!s) return;
    for (int32_t stage = 0; stage < kGl_Stages; ++stage)
        if (gl_.samplers[stage] == s->name) {
            glBindSampler(GLuint(stage), defaultSampler_);
            gl_.samplers[stage] = defaultSampler_;
        }
    glDeleteSamplers(1, &s->name);
    delete s;
}

// ---- binding ---------------------------------------------------------------------------

void GlDevice::SetBlendState(GpuBlendState* state, const float factor[4], uint32_t sampleMask) {
    static constexpr float kZero[4] = {0, 0, 0, 0};
    if (!factor) factor = kZero;
    if (state != blendState_ || !state) {
        ApplyBlend(state ? static_cast<GlBlendState*>(state)->desc : GpuBlendDesc{});
        blendState_ = state;
    }
    if (std::memcmp(factor, gl_.blendFactor, sizeof gl_.blendFactor) != 0) {
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
        std::memcpy(gl_.blendFactor, factor, sizeof gl_.blendFactor);
    }
    if (sampleMask != gl_.sampleMask) {
        Switch(GL_SAMPLE_MASK, sampleMask != 0xFFFFFFFFu);
        glSampleMaski(0, sampleMask);
        gl_.sampleMask = sampleMask;
    }
}

void GlDevice::SetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) {
    if (state == depthStencilState_ && state && stencilRef == gl_.stencilRef) return;
    ApplyDepthStencil(state ? static_cast<GlDepthStencilState*>(state)->desc : GpuDepthStencilDesc{}, stencilRef);
    depthStencilState_ = state;
}

void GlDevice::SetRasterizerState(GpuRasterizerState* state) {
    if (state == rasterizerState_ && state) return;
    ApplyRaster(state ? static_cast<GlRasterizerState*>(state)->desc : GpuRasterizerDesc{});
    rasterizerState_ = state;
}

void GlDevice::SetSamplers(int32_t firstStage, int32_t count, GpuSamplerState* const* samplers) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t stage = firstStage + i;
        if (stage < 0 || stage >= kGl_Stages) continue;
        const auto* s = samplers ? static_cast<GlSamplerState*>(samplers[i]) : nullptr;
        const GLuint name = s ? s->name : defaultSampler_;
        if (gl_.samplers[stage] == name) continue;
        glBindSampler(GLuint(stage), name);
        gl_.samplers[stage] = name;
    }
}
