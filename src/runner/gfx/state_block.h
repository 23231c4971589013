// The device side of the render states: the values in the form the device
// takes them, a word of dirty flags, the blend, depth-stencil and rasterizer
// state objects, eight sampler objects and the four constant buffers of the
// built-in programs. Before each draw GR_D3D_ApplyStates re-creates only what
// its flags say changed. Main thread only; unasserted: states are applied per draw.
#pragma once
#include <cstdint>

struct GpuBlendState;
struct GpuDepthStencilState;
struct GpuRasterizerState;
struct GpuSamplerState;
struct GpuBuffer;

// Dirty flags.
constexpr uint32_t kStateDirty_Matrices = 0x1;
constexpr uint32_t kStateDirty_Blend = 0x2;
constexpr uint32_t kStateDirty_DepthStencil = 0x4;
constexpr uint32_t kStateDirty_Rasterizer = 0x8;
constexpr uint32_t kStateDirty_Sampler0 = 0x10;  // << stage
constexpr uint32_t kStateDirty_PixelParams = 0x1000;
constexpr uint32_t kStateDirty_VertexParams = 0x2000;
constexpr uint32_t kStateDirty_Lights = 0x4000;
constexpr uint32_t kStateDirty_AllButMatrices = 0x3FFE;
constexpr uint32_t kStateDirty_All = 0x7FFF;

struct GR_D3D_StateValues {
    int32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha;
    int32_t colourWriteMask;
    uint8_t blendEnable, depthEnable;
    int32_t depthFunc;
    uint8_t depthWrite, lightingEnable;
    int32_t cullMode, fillMode;
    int32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minLod[8], maxLod[8], lodBias[8];
    int32_t maxAniso[8];
    uint8_t alphaTestEnable;
    int32_t alphaRef;
    uint8_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    int32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc, stencilFail, stencilDepthFail, stencilPass;
};

struct GR_D3D_StateBlock {
    GR_D3D_StateValues values;
    uint32_t dirty;
    GpuBlendState* blend;
    GpuRasterizerState* rasterizer;
    GpuDepthStencilState* depthStencil;
    GpuSamplerState* samplers[8];
    GpuBuffer* matrixBuffer;
    GpuBuffer* lightBuffer;
    GpuBuffer* pixelBuffer;
    GpuBuffer* vertexBuffer;
};
extern GR_D3D_StateBlock g_D3DState;

// The constant buffers as the built-in programs read them (std140).
struct MatrixConstants { float world[16], worldView[16], worldViewProj[16]; };
struct VertexParamConstants { int32_t lightingEnable, fogEnable; float fogStart, fogScale; };
struct LightRecord { float x, y, z, w, r, g, b, a; };
struct LightConstants { float ambient[4]; LightRecord directional[8]; LightRecord point[8]; };
struct PixelParamConstants { int32_t fogEnable; float fogRed, fogGreen, fogBlue; int32_t alphaTestEnable; float alphaRef; uint8_t pad[8]; };
static_assert(sizeof(MatrixConstants) == 192 && sizeof(VertexParamConstants) == 16, "constant buffer sizes");
static_assert(sizeof(LightConstants) == 528 && sizeof(PixelParamConstants) == 32, "constant buffer sizes");

// The contents of the constant buffers as the next upload would send them.
void GR_D3D_FillMatrixConstants(MatrixConstants* out);
void GR_D3D_FillVertexParams(VertexParamConstants* out);
void GR_D3D_FillPixelParams(PixelParamConstants* out);
// The device-side light table: the ambient colour, and each enabled slot in
// the record of its kind; every other record (0, 1, 0, 1, 0, 0, 0, 0).
void GR_D3D_FillLightConstants(LightConstants* out);

void GR_D3D_SetRenderState(int32_t id, uint32_t value);
void GR_D3D_SetSamplerState(int32_t stage, int32_t id, uint32_t value);
void GR_D3D_ApplyStates(bool builtinShader);
void GR_D3D_SetDefaultStates();
void GR_D3D_SaveStateBlock();
void GR_D3D_RestoreStateBlock();
void GR_D3D_ReleaseStates();
int32_t GR_D3D_CreateSamplerStates();
inline void GR_D3D_SetDirty(uint32_t flags) { g_D3DState.dirty |= flags; }

// Translations of the engine's numbering to the device's.
int32_t GR_D3D_BlendFactor(int32_t value);
int32_t GR_D3D_AlphaBlendFactor(int32_t value);
int32_t GR_D3D_BlendOp(int32_t value);
int32_t GR_D3D_CompareFunc(int32_t value);
int32_t GR_D3D_StencilOp(int32_t value);
