#include "runner/gfx/state_block.h"

#include <cstring>

#include "platform/gpu/gpu.h"
#include "runner/gfx/device.h"
#include "runner/gfx/lights.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"

GR_D3D_StateBlock g_D3DState = {};

namespace {

GR_D3D_StateValues g_savedValues = {};

constexpr float kMaxFloat = 3.402823466e38f;
// Feature level 9_3: at or below it the device ignores a finite maximum mip level.
constexpr uint32_t kFeatureLevel_9_3 = 0x9300;

float FloatBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// A creation result in the form every failed call is reported with.
int32_t CreationResult(const void* object) { return object ? int32_t(kGpu_Ok) : GR_D3D_Device->LastResult(); }

// Makes a constant buffer on first use, uploads it whole and binds it. A buffer
// that cannot be made skips this draw's upload; the flag comes back with the
// next change and the creation is tried again then.
void UploadConstants(GpuBuffer*& buffer, const void* data, int32_t size, int32_t stage, int32_t slot) {
    GpuDevice* device = GR_D3D_Device;
    if (!buffer) {
        buffer = device->CreateBuffer(GpuBuffer::kUniform, size, false, nullptr);
        GR_D3D_CheckHResult(CreationResult(buffer), "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        if (!buffer) return;
    }
    device->UpdateBuffer(buffer, 0, data, size, kGpuWrite_Update);
    device->SetUniformBuffer(stage, slot, buffer);
}

}  // namespace

// ---- translations ----------------------------------------------------------------

int32_t GR_D3D_BlendFactor(int32_t value) {
    if ((value >= kGpuBlend_One && value <= kGpuBlend_SrcAlphaSat) || value == kGpuBlend_Factor ||
        value == kGpuBlend_InvFactor)
        return value;
    return kGpuBlend_Zero;
}

// Colour factors make no sense for alpha: each becomes its alpha counterpart.
int32_t GR_D3D_AlphaBlendFactor(int32_t value) {
    switch (value) {
        case 2: return kGpuBlend_One;
        case 3: case 5: return kGpuBlend_SrcAlpha;
        case 4: case 6: return kGpuBlend_InvSrcAlpha;
        case 7: case 9: return kGpuBlend_DestAlpha;
        case 8: case 10: return kGpuBlend_InvDestAlpha;
        case 11: case 14: case 15: return value;
        default: return kGpuBlend_Zero;
    }
}

int32_t GR_D3D_BlendOp(int32_t value) {
    switch (value) {
        case 1: return kGpuBlendOp_RevSubtract;
        case 2: return kGpuBlendOp_Subtract;
        case 3: return kGpuBlendOp_Min;
        case 4: return kGpuBlendOp_Max;
        default: return kGpuBlendOp_Add;
    }
}

int32_t GR_D3D_CompareFunc(int32_t value) {
    return value >= kGpuCompare_Never && value <= kGpuCompare_GreaterEqual ? value : int32_t(kGpuCompare_Always);
}

int32_t GR_D3D_StencilOp(int32_t value) {
    return value >= kGpuStencil_Zero && value <= kGpuStencil_Decr ? value : int32_t(kGpuStencil_Keep);
}

// ---- setters ---------------------------------------------------------------------

void GR_D3D_SetRenderState(int32_t id, uint32_t value) {
    GR_D3D_StateValues& v = g_D3DState.values;
    const int32_t i = int32_t(value);
    uint32_t flags = 0;
    switch (id) {
        case 1: v.depthEnable = value != 0; flags = kStateDirty_DepthStencil; break;
        case 2: v.fillMode = i; flags = kStateDirty_Rasterizer; break;
        case 4: v.depthWrite = value != 0; flags = kStateDirty_DepthStencil; break;
        case 5: v.alphaTestEnable = value != 0; flags = kStateDirty_PixelParams; break;
        case 6: v.srcBlend = i; flags = kStateDirty_Blend; break;
        case 7: v.destBlend = i; flags = kStateDirty_Blend; break;
        case 8: v.cullMode = i; flags = kStateDirty_Rasterizer; break;
        case 9: v.depthFunc = i; flags = kStateDirty_DepthStencil; break;
        case 10: v.alphaRef = i; flags = kStateDirty_PixelParams; break;
        case 12: v.blendEnable = value != 0; flags = kStateDirty_Blend; break;
        case 13: v.fogEnable = value != 0; flags = kStateDirty_PixelParams | kStateDirty_VertexParams; break;
        case 15: v.fogColour = value; flags = kStateDirty_PixelParams; break;
        case 17: v.fogStart = FloatBits(value); flags = kStateDirty_VertexParams; break;
        case 18: v.fogEnd = FloatBits(value); flags = kStateDirty_VertexParams; break;
        case 21: v.lightingEnable = value != 0; flags = kStateDirty_VertexParams; break;
        case 24: v.colourWriteMask = i; flags = kStateDirty_Blend; break;
        case 25: v.stencilEnable = value != 0; flags = kStateDirty_DepthStencil; break;
        case 26: v.stencilFail = i; flags = kStateDirty_DepthStencil; break;
        case 27: v.stencilDepthFail = i; flags = kStateDirty_DepthStencil; break;
        case 28: v.stencilPass = i; flags = kStateDirty_DepthStencil; break;
        case 29: v.stencilFunc = i; flags = kStateDirty_DepthStencil; break;
        case 30: v.stencilRef = i; flags = kStateDirty_DepthStencil; break;
        case 31: v.stencilReadMask = i; flags = kStateDirty_DepthStencil; break;
        case 32: v.stencilWriteMask = i; flags = kStateDirty_DepthStencil; break;
        case 34: v.srcBlendAlpha = i; flags = kStateDirty_Blend; break;
        case 35: v.destBlendAlpha = i; flags = kStateDirty_Blend; break;
        case 36: v.blendOp = i; flags = kStateDirty_Blend; break;
        case 37: v.blendOpAlpha = i; flags = kStateDirty_Blend; break;
        default: return;  // no device meaning (0, 3, 11, 14, 16, 19, 20, 22, 23, 33)
    }
    g_D3DState.dirty |= flags;
}

void GR_D3D_SetSamplerState(int32_t stage, int32_t id, uint32_t value) {
    // The mip mode (9) is not part of a device sampler.
    if (uint32_t(stage) > 7 || uint32_t(id) > 8) return;
    GR_D3D_StateValues& v = g_D3DState.values;
    const int32_t i = int32_t(value);
    switch (id) {
        case 0: v.magFilter[stage] = i; break;
        case 1: v.minFilter[stage] = i; break;
        case 2: v.addressU[stage] = i; break;
        case 3: v.addressV[stage] = i; break;
        case 4: v.mipFilter[stage] = i; break;
        case 5: v.minLod[stage] = FloatBits(value); break;
        case 6: v.maxLod[stage] = FloatBits(value); break;
        case 7: v.lodBias[stage] = FloatBits(value); break;
        case 8: v.maxAniso[stage] = i; break;
    }
    // A stage with no texture is given its sampler when a texture is bound to it.
    if (GR_Texture_StageTexture(stage)) g_D3DState.dirty |= kStateDirty_Sampler0 << stage;
}

void GR_D3D_SetDefaultStates() {
    GR_D3D_StateValues& v = g_D3DState.values;
    v.srcBlend = kGpuBlend_One, v.destBlend = kGpuBlend_Zero;
    v.srcBlendAlpha = kGpuBlend_One, v.destBlendAlpha = kGpuBlend_Zero;
    v.cullMode = 0;
    v.fillMode = 3;
    v.lightingEnable = 1;
    v.blendEnable = 0;
    v.depthEnable = 1;
    g_D3DState.dirty |= kStateDirty_AllButMatrices;
}

void GR_D3D_SaveStateBlock() { g_savedValues = g_D3DState.values; }

void GR_D3D_RestoreStateBlock() {
    g_D3DState.values = g_savedValues;
    g_D3DState.dirty |= kStateDirty_AllButMatrices;
}

void GR_D3D_ReleaseStates() {
    GR_D3D_StateBlock& s = g_D3DState;
    GpuDevice* device = GR_D3D_Device;
    if (device) {
        if (s.matrixBuffer) device->DestroyBuffer(s.matrixBuffer);
        if (s.blend) device->DestroyBlendState(s.blend);
        if (s.depthStencil) device->DestroyDepthStencilState(s.depthStencil);
        if (s.rasterizer) device->DestroyRasterizerState(s.rasterizer);
        for (GpuSamplerState* sampler : s.samplers)
            if (sampler) device->DestroySamplerState(sampler);
        if (s.pixelBuffer) device->DestroyBuffer(s.pixelBuffer);
        if (s.vertexBuffer) device->DestroyBuffer(s.vertexBuffer);
        if (s.lightBuffer) device->DestroyBuffer(s.lightBuffer);
    }
    s.matrixBuffer = s.pixelBuffer = s.vertexBuffer = s.lightBuffer = nullptr;
    s.blend = nullptr;
    s.depthStencil = nullptr;
    s.rasterizer = nullptr;
    for (GpuSamplerState*& sampler : s.samplers) sampler = nullptr;
}

// ---- constant buffers --------------------------------------------------------------

void GR_D3D_FillMatrixConstants(MatrixConstants* out) {
    std::memcpy(out->world, Graphics_GetMatrixPtr(kMatrixWorld), sizeof out->world);
    std::memcpy(out->worldView, Graphics_GetMatrixPtr(kMatrixWorldView), sizeof out->worldView);
    Matrix_Multiply(out->worldViewProj, Graphics_GetMatrixPtr(kMatrixWorldView), Graphics_GetMatrixPtr(kMatrixProjection));
}

void GR_D3D_FillVertexParams(VertexParamConstants* out) {
    const GR_D3D_StateValues& v = g_D3DState.values;
    out->lightingEnable = v.lightingEnable;
    out->fogEnable = v.fogEnable;
    out->fogStart = v.fogStart;
    const float range = v.fogEnd - v.fogStart;
    out->fogScale = range > 0.0f ? 1.0f / range : 1.0f;
}

void GR_D3D_FillPixelParams(PixelParamConstants* out) {
    const GR_D3D_StateValues& v = g_D3DState.values;
    out->fogEnable = v.fogEnable;
    out->fogRed = float(v.fogColour & 0xFF) / 255.0f;
    out->fogGreen = float((v.fogColour >> 8) & 0xFF) / 255.0f;
    out->fogBlue = float((v.fogColour >> 16) & 0xFF) / 255.0f;
    out->alphaTestEnable = v.alphaTestEnable;
    out->alphaRef = float(v.alphaRef) / 255.0f;
    std::memset(out->pad, 0, sizeof out->pad);
}

void GR_D3D_FillLightConstants(LightConstants* out) {
    static constexpr LightRecord kUnused = {0, 1, 0, 1, 0, 0, 0, 0};
    std::memcpy(out->ambient, Lights_DeviceAmbient(), sizeof out->ambient);
    for (int32_t slot = 0; slot < kLightCount; ++slot) {
        out->directional[slot] = kUnused;
        out->point[slot] = kUnused;
        const DeviceLight& l = Lights_Device(slot);
        if (!l.enabled) continue;
        LightRecord& r = l.kind == kLight_Point ? out->point[slot] : out->directional[slot];
        r = {l.vector[0], l.vector[1], l.vector[2], l.range, l.colour[0], l.colour[1], l.colour[2], l.colour[3]};
    }
}

// ---- apply -------------------------------------------------------------------------

int32_t GR_D3D_CreateSamplerStates() {
    GR_D3D_StateBlock& s = g_D3DState;
    GpuDevice* device = GR_D3D_Device;
    const GR_D3D_StateValues& v = s.values;
    const bool unboundedLod = Display_FeatureLevel() <= kFeatureLevel_9_3;
    int32_t count = 0;
    for (int32_t stage = 0; stage < 8; ++stage) {
        const uint32_t flag = kStateDirty_Sampler0 << stage;
        if (!(s.dirty & flag)) continue;
        if (s.samplers[stage]) device->DestroySamplerState(s.samplers[stage]);
        GpuSamplerDesc desc;
        desc.anisotropic = v.mipFilter[stage] == 2;
        desc.magFilter = v.magFilter[stage] == 1 ? kGpuFilter_Linear : kGpuFilter_Point;
        desc.minFilter = v.minFilter[stage] == 1 ? kGpuFilter_Linear : kGpuFilter_Point;
        desc.mipFilter = v.mipFilter[stage] == 1 ? kGpuFilter_Linear : kGpuFilter_Point;
        desc.maxAnisotropy = v.maxAniso[stage];
        desc.addressU = v.addressU[stage] ? kGpuAddress_Clamp : kGpuAddress_Wrap;
        desc.addressV = v.addressV[stage] ? kGpuAddress_Clamp : kGpuAddress_Wrap;
        desc.addressW = kGpuAddress_Clamp;
        desc.lodBias = v.lodBias[stage];
        desc.minLod = v.minLod[stage];
        desc.maxLod = unboundedLod ? kMaxFloat : v.maxLod[stage];
        s.samplers[stage] = device->CreateSamplerState(desc);
        GR_D3D_CheckHResult(CreationResult(s.samplers[stage]), "", "", 0);
        s.dirty &= ~flag;
        count = stage + 1;
    }
    return count;
}

void GR_D3D_ApplyStates(bool builtinShader) {
    GR_D3D_StateBlock& s = g_D3DState;
    GpuDevice* device = GR_D3D_Device;
    if (!device) return;
    // A user shader binds its own buffers at these slots: the built-in ones go
    // again at the next built-in draw.
    if (!builtinShader) s.dirty |= kStateDirty_Matrices | kStateDirty_PixelParams | kStateDirty_VertexParams | kStateDirty_Lights;
    if (!s.dirty) return;
    const GR_D3D_StateValues& v = s.values;

    if (builtinShader) {
        if (s.dirty & kStateDirty_Matrices) {
            MatrixConstants c;
            GR_D3D_FillMatrixConstants(&c);
            UploadConstants(s.matrixBuffer, &c, sizeof c, kGpuStage_Vertex, 0);
        }
        if (s.dirty & kStateDirty_VertexParams) {
            VertexParamConstants c;
            GR_D3D_FillVertexParams(&c);
            UploadConstants(s.vertexBuffer, &c, sizeof c, kGpuStage_Vertex, 1);
        }
        if (s.dirty & kStateDirty_Lights) {
            LightConstants c;
            GR_D3D_FillLightConstants(&c);
            UploadConstants(s.lightBuffer, &c, sizeof c, kGpuStage_Vertex, 2);
        }
        if (s.dirty & kStateDirty_PixelParams) {
            PixelParamConstants c;
            GR_D3D_FillPixelParams(&c);
            UploadConstants(s.pixelBuffer, &c, sizeof c, kGpuStage_Pixel, 0);
        }
    }

    if (s.dirty & kStateDirty_Blend) {
        if (s.blend) device->DestroyBlendState(s.blend);
        GpuBlendDesc desc;
        desc.enable = v.blendEnable != 0;
        desc.src = GR_D3D_BlendFactor(v.srcBlend);
        desc.dest = GR_D3D_BlendFactor(v.destBlend);
        desc.op = GR_D3D_BlendOp(v.blendOp);
        desc.srcAlpha = GR_D3D_AlphaBlendFactor(v.srcBlendAlpha);
        desc.destAlpha = GR_D3D_AlphaBlendFactor(v.destBlendAlpha);
        desc.opAlpha = GR_D3D_BlendOp(v.blendOpAlpha);
        desc.writeMask = uint32_t(v.colourWriteMask) & 0xF;
        s.blend = device->CreateBlendState(desc);
        GR_D3D_CheckHResult(CreationResult(s.blend), "GR_D3D_Device->CreateBlendState", __FILE__, __LINE__);
        static constexpr float kNoFactor[4] = {0, 0, 0, 0};
        device->SetBlendState(s.blend, kNoFactor, 0xFFFFFFFFu);
    }

    if (s.dirty & kStateDirty_DepthStencil) {
        if (s.depthStencil) device->DestroyDepthStencilState(s.depthStencil);
        GpuDepthStencilDesc desc;
        desc.depthEnable = v.depthEnable != 0;
        desc.depthWrite = v.depthWrite != 0;
        desc.depthFunc = GR_D3D_CompareFunc(v.depthFunc);
        desc.stencilEnable = v.stencilEnable != 0;
        desc.readMask = uint8_t(v.stencilReadMask);
        desc.writeMask = uint8_t(v.stencilWriteMask);
        desc.failOp = GR_D3D_StencilOp(v.stencilFail);
        desc.depthFailOp = GR_D3D_StencilOp(v.stencilDepthFail);
        desc.passOp = GR_D3D_StencilOp(v.stencilPass);
        desc.func = GR_D3D_CompareFunc(v.stencilFunc);
        s.depthStencil = device->CreateDepthStencilState(desc);
        GR_D3D_CheckHResult(CreationResult(s.depthStencil), "GR_D3D_Device->CreateDepthStencilState", __FILE__,
                            __LINE__);
        device->SetDepthStencilState(s.depthStencil, uint32_t(v.stencilRef));
    }

    if (s.dirty & kStateDirty_Rasterizer) {
        if (s.rasterizer) device->DestroyRasterizerState(s.rasterizer);
        GpuRasterizerDesc desc;
        desc.wireframe = v.fillMode == 1 || v.fillMode == 2;
        desc.cull = v.cullMode == 1 ? kGpuCull_Front : v.cullMode == 2 ? kGpuCull_Back : kGpuCull_None;
        desc.frontClockwise = true;
        desc.scissor = true;
        desc.depthClip = true;
        s.rasterizer = device->CreateRasterizerState(desc);
        GR_D3D_CheckHResult(CreationResult(s.rasterizer), "GR_D3D_Device->CreateRasterizerState", __FILE__, __LINE__);
        device->SetRasterizerState(s.rasterizer);
    }

    if (s.dirty & 0xFF0u) {
        const int32_t n = GR_D3D_CreateSamplerStates();
        if (n > 0) device->SetSamplers(0, n, s.samplers);
    }

    s.dirty &= builtinShader ? 0xFF0u : 0x7001u;
}
