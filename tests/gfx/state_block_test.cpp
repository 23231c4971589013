#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "gfx/gfx_fixture.h"

namespace {

uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// The bytes last uploaded into the uniform buffer bound at (stage, slot).
template <class T>
T Uploaded(const RecordDevice& device, int32_t stage, int32_t slot) {
    const auto* buffer = static_cast<const RecordBuffer*>(device.State().uniforms[stage][slot]);
    T out{};
    if (buffer && buffer->bytes.size() == sizeof(T)) std::memcpy(&out, buffer->bytes.data(), sizeof(T));
    return out;
}

TEST(StateBlockLayout, ConstantBuffersKeepTheOffsetsTheProgramsRead) {
    // std140: what the built-in programs' uniform blocks expect.
    EXPECT_EQ(sizeof(MatrixConstants), 192u);
    EXPECT_EQ(offsetof(MatrixConstants, worldView), 64u);
    EXPECT_EQ(offsetof(MatrixConstants, worldViewProj), 128u);
    EXPECT_EQ(sizeof(VertexParamConstants), 16u);
    EXPECT_EQ(offsetof(VertexParamConstants, fogEnable), 4u);
    EXPECT_EQ(offsetof(VertexParamConstants, fogStart), 8u);
    EXPECT_EQ(offsetof(VertexParamConstants, fogScale), 12u);
    EXPECT_EQ(sizeof(LightConstants), 528u);
    EXPECT_EQ(sizeof(LightRecord), 32u);
    EXPECT_EQ(offsetof(LightConstants, directional), 16u);
    EXPECT_EQ(offsetof(LightConstants, point), 16u + 8 * 32);
    EXPECT_EQ(sizeof(PixelParamConstants), 32u);
    EXPECT_EQ(offsetof(PixelParamConstants, fogRed), 4u);
    EXPECT_EQ(offsetof(PixelParamConstants, fogBlue), 12u);
    EXPECT_EQ(offsetof(PixelParamConstants, alphaTestEnable), 16u);
    EXPECT_EQ(offsetof(PixelParamConstants, alphaRef), 20u);
}

TEST(StateBlockTranslation, EngineValuesMapOntoDeviceValues) {
    struct Case {
        const char* name;
        int32_t (*fn)(int32_t);
        int32_t expected[17];  // for the values 0..16
    };
    const Case cases[] = {
        {"blend factor", GR_D3D_BlendFactor, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1, 14, 15, 1}},
        {"alpha blend factor", GR_D3D_AlphaBlendFactor, {1, 1, 2, 5, 6, 5, 6, 7, 8, 7, 8, 11, 1, 1, 14, 15, 1}},
        {"blend equation", GR_D3D_BlendOp, {1, 3, 2, 4, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"comparison", GR_D3D_CompareFunc, {8, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
        {"stencil op", GR_D3D_StencilOp, {1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (int32_t v = 0; v <= 16; ++v) EXPECT_EQ(c.fn(v), c.expected[v]) << c.name << " of " << v;
        EXPECT_EQ(c.fn(-1), c.name == std::string("comparison") ? 8 : 1) << c.name << " of -1";
    }
}

class StateBlock : public GfxRecordDevice {};

TEST_F(StateBlock, EachRenderStateRaisesTheFlagOfWhatItFeeds) {
    constexpr uint32_t B = kStateDirty_Blend, D = kStateDirty_DepthStencil, R = kStateDirty_Rasterizer,
                       P = kStateDirty_PixelParams, V = kStateDirty_VertexParams;
    const uint32_t expected[40] = {
        0, D, R, 0,     D, P, B, B, R, D,  // 0-9
        P, 0, B, P | V, 0, P, 0, V, V, 0,  // 10-19
        0, V, 0, 0,     B, D, D, D, D, D,  // 20-29
        D, D, D, 0,     B, B, B, B, 0, 0,  // 30-39
    };
    for (int32_t id = 0; id < 40; ++id) {
        g_D3DState.dirty = 0;
        const GR_D3D_StateValues before = g_D3DState.values;
        GR_D3D_SetRenderState(id, 3);
        EXPECT_EQ(g_D3DState.dirty, expected[id]) << "state " << id;
        // What no flag is raised for is not stored either (33: the alpha
        // factors are always used; 11: the alpha test only reads the reference).
        if (expected[id] == 0) {
            EXPECT_EQ(std::memcmp(&before, &g_D3DState.values, sizeof before), 0) << "state " << id;
        }
    }
    GR_D3D_SetRenderState(-1, 3);
    EXPECT_EQ(g_D3DState.dirty, 0u);
}

TEST_F(StateBlock, EnablesAreStoredAsTruthAndFloatsAsTheirBits) {
    GR_D3D_SetRenderState(1, 0x100);
    GR_D3D_SetRenderState(25, 2);
    GR_D3D_SetRenderState(17, FloatBits(2.5f));
    GR_D3D_SetSamplerState(4, 7, FloatBits(-1.5f));
    EXPECT_EQ(g_D3DState.values.depthEnable, 1);
    EXPECT_EQ(g_D3DState.values.stencilEnable, 1);
    EXPECT_EQ(g_D3DState.values.fogStart, 2.5f);
    EXPECT_EQ(g_D3DState.values.lodBias[4], -1.5f);
}

TEST_F(StateBlock, SamplerFlagsFollowTheStageTexture) {
    GR_Texture* texture = GR_Texture_Create(2, 2, 0, 0, 6);
    ASSERT_NE(texture, nullptr);
    g_D3DState.dirty = 0;
    GR_D3D_SetSamplerState(2, 0, 0);
    EXPECT_EQ(g_D3DState.dirty, 0u);
    EXPECT_EQ(g_D3DState.values.magFilter[2], 0);

    Graphics_SetTexture(2, texture);
    EXPECT_EQ(g_D3DState.dirty & 0xFF0u, kStateDirty_Sampler0 << 2) << "binding to an empty stage";
    g_D3DState.dirty = 0;
    GR_D3D_SetSamplerState(2, 1, 0);
    EXPECT_EQ(g_D3DState.dirty, kStateDirty_Sampler0 << 2);
    // The mip mode is not part of a device sampler.
    g_D3DState.dirty = 0;
    GR_D3D_SetSamplerState(2, 9, 0);
    EXPECT_EQ(g_D3DState.dirty, 0u);

    // Stage 8 does not exist: it must not reach into the next array.
    Graphics_SetTexture(7, texture);
    GR_D3D_SetSamplerState(0, 1, 5);
    const GR_D3D_StateValues before = g_D3DState.values;
    GR_D3D_SetSamplerState(8, 0, 9);
    EXPECT_EQ(std::memcmp(&before, &g_D3DState.values, sizeof before), 0);

    Graphics_SetTexture(2, nullptr);
    Graphics_SetTexture(7, nullptr);
    GR_Texture_Free(texture);
}

TEST_F(StateBlock, SamplerObjectsTranslateFiltersAndAddressing) {
    GR_Texture* texture = GR_Texture_Create(2, 2, 0, 0, 6);
    struct Case {
        const char* name;
        int32_t mag, min, mip, u, v;
        GpuSamplerDesc want;
    };
    auto desc = [](int32_t mag, int32_t min, int32_t mip, bool aniso, int32_t u, int32_t v) {
        GpuSamplerDesc d;
        d.magFilter = mag, d.minFilter = min, d.mipFilter = mip, d.anisotropic = aniso, d.addressU = u, d.addressV = v;
        return d;
    };
    const Case cases[] = {
        {"all point, repeat", 0, 0, 0, 0, 0, desc(0, 0, 0, false, kGpuAddress_Wrap, kGpuAddress_Wrap)},
        {"all linear, clamp", 1, 1, 1, 1, 1, desc(1, 1, 1, false, kGpuAddress_Clamp, kGpuAddress_Clamp)},
        {"anything but 1 is point", 2, 1, 0, 5, 0, desc(0, 1, 0, false, kGpuAddress_Clamp, kGpuAddress_Wrap)},
        {"anisotropic", 1, 1, 2, 0, 1, desc(1, 1, 0, true, kGpuAddress_Wrap, kGpuAddress_Clamp)},
    };
    Graphics_SetTexture(1, texture);
    for (const Case& c : cases) {
        GR_D3D_SetSamplerState(1, 0, uint32_t(c.mag));
        GR_D3D_SetSamplerState(1, 1, uint32_t(c.min));
        GR_D3D_SetSamplerState(1, 4, uint32_t(c.mip));
        GR_D3D_SetSamplerState(1, 2, uint32_t(c.u));
        GR_D3D_SetSamplerState(1, 3, uint32_t(c.v));
        GR_D3D_SetSamplerState(1, 6, FloatBits(4.0f));
        GR_D3D_SetSamplerState(1, 8, 8);
        Rec().ClearLog();
        GR_D3D_ApplyStates(true);
        ASSERT_EQ(Count(kRecord_SetSamplers), 1) << c.name;
        const GpuSamplerState* made = Rec().State().samplers[1];
        ASSERT_NE(made, nullptr) << c.name;
        const GpuSamplerDesc& got = static_cast<const RecordSamplerState*>(made)->desc;
        EXPECT_EQ(got.magFilter, c.want.magFilter) << c.name;
        EXPECT_EQ(got.minFilter, c.want.minFilter) << c.name;
        EXPECT_EQ(got.anisotropic, c.want.anisotropic) << c.name;
        if (!c.want.anisotropic) {
            EXPECT_EQ(got.mipFilter, c.want.mipFilter) << c.name;
        }
        EXPECT_EQ(got.addressU, c.want.addressU) << c.name;
        EXPECT_EQ(got.addressV, c.want.addressV) << c.name;
        EXPECT_EQ(got.addressW, kGpuAddress_Clamp) << c.name;
        EXPECT_EQ(got.maxLod, 4.0f) << c.name;
        EXPECT_EQ(got.maxAnisotropy, 8) << c.name;
        EXPECT_EQ(g_D3DState.dirty, 0u) << c.name;
    }
    // At feature level 9_3 and below the device takes no finite maximum level.
    SetFeatureLevel(0x9300);
    GR_D3D_SetSamplerState(1, 6, FloatBits(2.0f));
    GR_D3D_ApplyStates(true);
    EXPECT_EQ(static_cast<const RecordSamplerState*>(Rec().State().samplers[1])->desc.maxLod, 3.402823466e38f);

    Graphics_SetTexture(1, nullptr);
    GR_Texture_Free(texture);
}

TEST_F(StateBlock, ConstantBuffersCarryTheStates) {
    GR_D3D_SetDirty(kStateDirty_All);
    GR_D3D_SetRenderState(13, 1);
    GR_D3D_SetRenderState(15, 0x00FF3300);  // red 0x00, green 0x33, blue 0xFF
    GR_D3D_SetRenderState(5, 1);
    GR_D3D_SetRenderState(10, 51);
    GR_D3D_SetRenderState(21, 1);
    GR_D3D_SetRenderState(17, FloatBits(10.0f));
    GR_D3D_SetRenderState(18, FloatBits(20.0f));
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    Graphics_SetViewProjection(world, world, projection);
    GR_D3D_ApplyStates(true);

    const auto pixel = Uploaded<PixelParamConstants>(Rec(), kGpuStage_Pixel, 0);
    EXPECT_EQ(pixel.fogEnable, 1);
    EXPECT_FLOAT_EQ(pixel.fogRed, 0.0f);
    EXPECT_FLOAT_EQ(pixel.fogGreen, 0.2f);
    EXPECT_FLOAT_EQ(pixel.fogBlue, 1.0f);
    EXPECT_EQ(pixel.alphaTestEnable, 1);
    EXPECT_FLOAT_EQ(pixel.alphaRef, 0.2f);

    const auto vertex = Uploaded<VertexParamConstants>(Rec(), kGpuStage_Vertex, 1);
    EXPECT_EQ(vertex.lightingEnable, 1);
    EXPECT_EQ(vertex.fogEnable, 1);
    EXPECT_EQ(vertex.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(vertex.fogScale, 0.1f);

    const auto matrices = Uploaded<MatrixConstants>(Rec(), kGpuStage_Vertex, 0);
    float wv[16], wvp[16];
    Matrix_Multiply(wv, world, world);
    Matrix_Multiply(wvp, wv, projection);
    EXPECT_EQ(std::memcmp(matrices.world, world, sizeof world), 0);
    EXPECT_EQ(std::memcmp(matrices.worldView, wv, sizeof wv), 0);
    EXPECT_EQ(std::memcmp(matrices.worldViewProj, wvp, sizeof wvp), 0);

    // No light defined: the ambient colour opaque black, every record the unused one.
    const auto lights = Uploaded<LightConstants>(Rec(), kGpuStage_Vertex, 2);
    const LightRecord unused = {0, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(lights.ambient[0], 0.0f);
    EXPECT_EQ(lights.ambient[3], 1.0f);
    EXPECT_EQ(std::memcmp(&lights.directional[0], &unused, sizeof unused), 0);
    EXPECT_EQ(std::memcmp(&lights.point[7], &unused, sizeof unused), 0);
}

TEST_F(StateBlock, FogScaleIsOneWhenTheRangeIsNotPositive) {
    struct Case {
        float start, end, scale;
    };
    const Case cases[] = {{0, 1, 1}, {10, 20, 0.1f}, {5, 5, 1}, {20, 10, 1}, {0, 0.5f, 2}};
    for (const Case& c : cases) {
        GR_D3D_SetRenderState(17, FloatBits(c.start));
        GR_D3D_SetRenderState(18, FloatBits(c.end));
        VertexParamConstants v;
        GR_D3D_FillVertexParams(&v);
        EXPECT_FLOAT_EQ(v.fogScale, c.scale) << c.start << ".." << c.end;
    }
}

TEST_F(StateBlock, AUserShaderLeavesTheBuiltInBuffersForTheNextBuiltInDraw) {
    g_D3DState.dirty = kStateDirty_All;
    GR_D3D_ApplyStates(false);
    EXPECT_EQ(Count(kRecord_UpdateBuffer), 0);
    EXPECT_EQ(Count(kRecord_CreateBlendState), 1);
    EXPECT_EQ(g_D3DState.dirty, 0x7001u);
    // Even when nothing was pending, a user-shader draw leaves them to be sent again.
    g_D3DState.dirty = 0;
    GR_D3D_ApplyStates(false);
    EXPECT_EQ(g_D3DState.dirty, 0x7001u);

    Rec().ClearLog();
    GR_D3D_ApplyStates(true);
    EXPECT_EQ(Count(kRecord_UpdateBuffer), 4);
    EXPECT_EQ(Count(kRecord_CreateBlendState), 0);
    EXPECT_EQ(g_D3DState.dirty, 0u);
    const RecordState& s = Rec().State();
    EXPECT_EQ(s.uniforms[kGpuStage_Vertex][0], g_D3DState.matrixBuffer);
    EXPECT_EQ(s.uniforms[kGpuStage_Vertex][1], g_D3DState.vertexBuffer);
    EXPECT_EQ(s.uniforms[kGpuStage_Vertex][2], g_D3DState.lightBuffer);
    EXPECT_EQ(s.uniforms[kGpuStage_Pixel][0], g_D3DState.pixelBuffer);
    // Made once, on first use, with the widths the programs read.
    Rec().ClearLog();
    g_D3DState.dirty = kStateDirty_All;
    GR_D3D_ApplyStates(true);
    EXPECT_EQ(Count(kRecord_CreateBuffer), 0);
    EXPECT_EQ(g_D3DState.matrixBuffer->size, 192);
    EXPECT_EQ(g_D3DState.lightBuffer->size, 528);
}

TEST_F(StateBlock, DefaultsAndTheSavedBlockFlagEverythingButTheMatrices) {
    GR_D3D_SetDefaultStates();
    EXPECT_EQ(g_D3DState.dirty, kStateDirty_AllButMatrices);
    GR_D3D_ApplyStates(true);
    const RecordState& s = Rec().State();
    EXPECT_FALSE(s.blend.enable);
    EXPECT_EQ(s.blend.src, kGpuBlend_One);
    EXPECT_EQ(s.blend.dest, kGpuBlend_Zero);
    EXPECT_TRUE(s.depthStencil.depthEnable);
    EXPECT_FALSE(s.raster.wireframe);

    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(12, 1);
    GR_D3D_SetRenderState(2, 1);
    GR_D3D_RestoreStateBlock();
    EXPECT_EQ(g_D3DState.values.blendEnable, 0);
    EXPECT_EQ(g_D3DState.values.fillMode, 3);
    EXPECT_EQ(g_D3DState.dirty, kStateDirty_AllButMatrices);
}

}  // namespace
