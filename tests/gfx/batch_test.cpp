// The vertex batcher on the recording device: when reservations join one draw
// and when they do not, the fan conversion, the ring of device buffers across
// frames, refused vertex kinds, and the clears (the partial one in GL pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/gfx_fixture.h"

namespace {

using BatchTest = GfxRecordTest;

// Reserves and fills `n` vertices of `stride` bytes; each vertex's first float
// is its index from `first`.
void Reserve(int32_t kind, uint32_t stride, int32_t n, GR_Texture* texture = nullptr, int32_t first = 0) {
    auto* p = static_cast<uint8_t*>(Graphics_AllocVerts(kind, texture, stride, n));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, size_t(n) * stride);
    for (int32_t i = 0; i < n; ++i) {
        const float f = float(first + i);
        std::memcpy(p + size_t(i) * stride, &f, sizeof f);
    }
}

// A store already large enough, so that growth alone ends no batch.
void WarmStore() {
    Reserve(4, 36, 1000);
    Graphics_Flush();
    Graphics_ResetBatchCount();
}

TEST_F(BatchTest, ReservationsJoinOnlyWhileNothingThatDrawsChanges) {
    GR_Texture* t = Make(2, 2);
    GR_Texture* u = Make(2, 2);
    struct Step {
        int32_t kind;
        uint32_t stride;
        GR_Texture* texture;
        bool changeState;  // a render state set before the reservation
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t draws;
    } const cases[] = {
        {"triangle lists", {{4, 24, t, false}, {4, 24, t, false}, {4, 24, t, false}}, 1},
        {"strips never join", {{5, 24, t, false}, {5, 24, t, false}}, 2},
        {"line strips never join", {{3, 16, nullptr, false}, {3, 16, nullptr, false}}, 2},
        {"another texture", {{4, 24, t, false}, {4, 24, u, false}}, 2},
        {"another layout", {{4, 24, nullptr, false}, {4, 16, nullptr, false}}, 2},
        {"another kind", {{4, 24, t, false}, {2, 24, t, false}}, 2},
        {"a render state between", {{4, 24, t, false}, {4, 24, t, true}}, 2},
    };
    WarmStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics_ResetBatchCount();
        for (const Step& s : c.steps) {
            if (s.changeState) g_RenderStateManager.SetRenderState(12, g_RenderStateManager.GetRenderState(12) ^ 1);
            Reserve(s.kind, s.stride, 6, s.texture);
        }
        Graphics_Flush();
        EXPECT_EQ(Graphics_BatchesThisFrame(), c.draws);
    }
}

TEST_F(BatchTest, UnknownVertexKindsReserveNothing) {
    WarmStore();
    Reserve(4, 16, 3);
    for (uint32_t kind : {0x1000001u, 0u, 1u, 20u, 0x1000018u}) {
        ConsoleCapture capture;
        EXPECT_EQ(Graphics_AllocVerts(4, nullptr, kind, 3), nullptr) << kind;
        char line[64];
        std::snprintf(line, sizeof line, "Invalid vertex format: 0x%x\n", kind);
        EXPECT_TRUE(capture.contains(line)) << kind;
    }
    EXPECT_EQ(Graphics_AllocVerts(4, nullptr, 16, -1), nullptr);
    // The open batch is untouched and still joins.
    Reserve(4, 16, 3);
    Graphics_Flush();
    EXPECT_EQ(Graphics_BatchesThisFrame(), 1);
}

// A fan is drawn as the list of its triangles (0, i, i + 1) with the program
// and layout of its stride.
TEST_F(BatchTest, FanBecomesATriangleList) {
    Reserve(6, 16, 5);
    Rec().ClearLog();
    Graphics_Flush();
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arg[0], kGpuTopology_Triangles);
    ASSERT_EQ(draws[0].arg[1], 9);
    EXPECT_EQ(draws[0].arg[3], 16);
    const std::span<const uint8_t> bytes = Rec().DrawnBytes(draws[0]);
    ASSERT_EQ(bytes.size(), 9u * 16u);
    const float expect[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) {
        float f;
        std::memcpy(&f, bytes.data() + i * 16, sizeof f);
        EXPECT_EQ(f, expect[i]) << i;
    }
    const auto* program = static_cast<const RecordProgram*>(draws[0].object[0]);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->attributes, (std::vector<std::string>{"in_Position", "in_Colour"}));
}

// A texture freed while a batch waits to be drawn with it: the batch draws
// without it, never through the freed record.
TEST_F(BatchTest, AFreedTextureLeavesThePendingBatch) {
    GR_Texture_RecreateBuiltins();
    GR_Texture* t = Make(2, 2);
    Reserve(4, 24, 3, t);
    Forget(t);
    GR_Texture_Free(t);
    Rec().ClearLog();
    Graphics_Flush();
    ASSERT_EQ(Calls(kRecord_Draw).size(), 1u);
    EXPECT_EQ(Rec().State().textures[0], GR_Texture_ShaderObject(GR_WhiteTexture()));
}

TEST_F(BatchTest, FansOfFewerThanThreeVerticesDrawNothing) {
    for (int32_t n : {1, 2}) {
        Reserve(6, 16, n);
        Graphics_Flush();
    }
    EXPECT_EQ(Graphics_BatchesThisFrame(), 0);
    EXPECT_EQ(Graphics_RingBufferCount(), 0);
}

// A store grown for small vertices holds fewer large ones: a reservation of
// the larger stride that no longer fits starts a new batch instead of being
// placed past the end of the store.
TEST_F(BatchTest, StoreCapacityFollowsTheStride) {
    Reserve(4, 16, 64);
    Graphics_Flush();
    const int32_t bytes = Graphics_BatchStoreBytes();
    Reserve(4, 16, bytes / 16);  // the whole store, in small vertices
    Graphics_Flush();
    ASSERT_EQ(Graphics_BatchStoreBytes(), bytes);
    Graphics_ResetBatchCount();
    Reserve(4, 36, bytes / 36);  // as many large ones as fit
    Reserve(4, 36, 1);           // one more would end past the store
    EXPECT_EQ(Graphics_BatchesThisFrame(), 1);
    Graphics_Flush();
    EXPECT_EQ(Graphics_BatchesThisFrame(), 2);
}

TEST_F(BatchTest, RingBuffersGrowForLargeBatchesAndAreReusedInLaterFrames) {
    // 16384 textured vertices: 393216 bytes, two do not fit one buffer.
    Reserve(4, 24, 16384);
    Graphics_Flush();
    ASSERT_EQ(Graphics_RingBufferCount(), 1);
    EXPECT_EQ(Graphics_RingBufferBytes(0), kRingBufferMinBytes);
    Reserve(4, 24, 16384);
    Graphics_Flush();
    // The first buffer was written this frame: a second one is made.
    ASSERT_EQ(Graphics_RingBufferCount(), 2);
    // Small batches go on at the end of the current buffer without discarding it.
    Rec().ClearLog();
    Reserve(4, 16, 3);
    Graphics_Flush();
    std::vector<RecordCall> writes = Calls(kRecord_UpdateBuffer);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arg[0], 16384 * 24);
    EXPECT_EQ(writes[0].arg[2], kGpuWrite_NoOverwrite);

    Graphics_EndFrameBatch();
    Rec().ClearLog();
    Reserve(4, 24, 16384);
    Graphics_Flush();
    EXPECT_EQ(Graphics_RingBufferCount(), 2);  // the first one, from its start
    writes = Calls(kRecord_UpdateBuffer);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arg[0], 0);
    EXPECT_EQ(writes[0].arg[2], kGpuWrite_Discard);
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Rec().DrawnBytes(draws[0]).size(), 16384u * 24u);

    // A batch larger than the smallest buffer gets one of exactly its size.
    Reserve(4, 36, 20000);
    Graphics_Flush();
    ASSERT_EQ(Graphics_RingBufferCount(), 3);
    EXPECT_EQ(Graphics_RingBufferBytes(2), 20000 * 36);
}

// The static buffers of frozen vertex buffers: refused kinds make nothing, an
// upload never writes past the buffer, a draw binds the texture and counts.
TEST_F(BatchTest, DeviceBuffersOfFrozenVertices) {
    DeviceVertexBuffer refused;
    EXPECT_FALSE(refused.Create(0x1000002u, 10, 0));
    EXPECT_EQ(refused.buffer, nullptr);

    DeviceVertexBuffer record;
    ASSERT_TRUE(record.Create(24, 6, 0));
    EXPECT_EQ(record.size, 144);
    std::vector<uint8_t> bytes(400, 7);
    Rec().ClearLog();
    record.Upload(bytes.data(), 400);
    const std::vector<RecordCall> writes = Calls(kRecord_UpdateBuffer);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arg[1], 144);

    GR_Texture* t = Make(2, 2);
    Graphics_ResetBatchCount();
    Graphics_DrawDeviceBuffer(4, 6, 0, 24, t, &record);
    Graphics_DrawDeviceBuffer(4, 6, 0, 24, t, nullptr);
    EXPECT_EQ(Graphics_BatchesThisFrame(), 1);
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arg[1], 6);
    EXPECT_EQ(Rec().State().textures[0], GR_Texture_ShaderObject(t));
    record.Release();
    EXPECT_EQ(record.buffer, nullptr);
}

// ---- clears ----

class ClearTest : public GfxRecordTest {
protected:
    void SetUp() override {
        GfxRecordTest::SetUp();
        colour = Make(kWidth, kHeight, 6, true);
        depth = Make(kWidth, kHeight, 8, true);
        ASSERT_TRUE(colour && depth);
        ASSERT_TRUE(GR_SetRenderTarget(0, colour, depth));
        Rec().ClearLog();
    }
    GR_Texture* colour = nullptr;
    GR_Texture* depth = nullptr;
};

TEST_F(ClearTest, FullViewportUsesTheDeviceClears) {
    struct Case {
        uint32_t flags;
        size_t colourClears, depthClears;
        bool depthFlag, stencilFlag;
    } const cases[] = {
        {0, 0, 0, false, false}, {1, 1, 0, false, false}, {2, 0, 1, true, false},
        {4, 0, 1, false, true},  {7, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Rec().ClearLog();
        Graphics_Clear(0x80402010u, 0.25f, 0x1FFu, c.flags);
        const std::vector<RecordCall> colours = Calls(kRecord_ClearColour);
        const std::vector<RecordCall> depths = Calls(kRecord_ClearDepthStencil);
        EXPECT_TRUE(Calls(kRecord_Draw).empty());
        ASSERT_EQ(colours.size(), c.colourClears);
        ASSERT_EQ(depths.size(), c.depthClears);
        if (!colours.empty()) {
            EXPECT_EQ(colours[0].object[0], GR_Texture_RenderTargetObject(colour));
            EXPECT_FLOAT_EQ(colours[0].value[0], 0x10 / 255.0f);
            EXPECT_FLOAT_EQ(colours[0].value[1], 0x20 / 255.0f);
            EXPECT_FLOAT_EQ(colours[0].value[2], 0x40 / 255.0f);
            EXPECT_FLOAT_EQ(colours[0].value[3], 0x80 / 255.0f);
        }
        if (!depths.empty()) {
            EXPECT_EQ(depths[0].object[0], GR_Texture_DepthObject(depth));
            EXPECT_EQ(depths[0].arg[0] != 0, c.depthFlag);
            EXPECT_EQ(depths[0].arg[1] != 0, c.stencilFlag);
            EXPECT_EQ(depths[0].arg[2], 0xFF);
            EXPECT_FLOAT_EQ(depths[0].value[0], 0.25f);
        }
    }
}

// A viewport smaller than the target: one strip over it with states set
// directly, and every state back afterwards.
TEST_F(ClearTest, SmallerViewportDrawsAQuadWithItsOwnStates) {
    GR_D3D_SetViewport(8, 8, 16, 16);
    g_D3DState.values.blendEnable = 1;
    g_D3DState.values.cullMode = 2;
    const GR_D3D_StateValues before = g_D3DState.values;
    Rec().ClearLog();
    Graphics_Clear(0xFF00FF00u, 0.5f, 3, 1 | 2 | 4);
    EXPECT_TRUE(Calls(kRecord_ClearColour).empty());
    EXPECT_TRUE(Calls(kRecord_ClearDepthStencil).empty());
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arg[0], kGpuTopology_TriangleStrip);
    EXPECT_EQ(draws[0].arg[1], 4);
    const std::span<const uint8_t> bytes = Rec().DrawnBytes(draws[0]);
    ASSERT_EQ(bytes.size(), 64u);
    VertexPC v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[3].y, 1.0f);
    EXPECT_EQ(v[2].z, 0.5f);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
    // What the draw was made with.
    bool depthStencilSet = false;
    for (const RecordCall& c : Rec().Log()) {
        if (c.op == kRecord_SetDepthStencilState && c.object[0]) {
            depthStencilSet = true;
            const GpuDepthStencilDesc& d = Rec().DepthStencilOf(c);
            EXPECT_TRUE(d.depthEnable);
            EXPECT_EQ(d.depthFunc, kGpuCompare_Always);
            EXPECT_TRUE(d.stencilEnable);
            EXPECT_EQ(d.passOp, kGpuStencil_Replace);
            EXPECT_EQ(c.arg[0], 3);
        }
        if (c.op == kRecord_SetBlendState && c.object[0]) {
            EXPECT_FALSE(Rec().BlendOf(c).enable);
        }
    }
    EXPECT_TRUE(depthStencilSet);
    const GR_D3D_StateValues& after = g_D3DState.values;
    EXPECT_EQ(after.blendEnable, before.blendEnable);
    EXPECT_EQ(after.cullMode, before.cullMode);
    EXPECT_EQ(after.depthFunc, before.depthFunc);
    EXPECT_EQ(after.stencilEnable, before.stencilEnable);
    EXPECT_EQ(after.colourWriteMask, before.colourWriteMask);
}

// ---- a live GL device ----

class BatchGLTest : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int32_t result = 0;
        GR_D3D_Device = GpuDevice_CreateGL(kSize, kSize, &result);
        ASSERT_NE(GR_D3D_Device, nullptr) << "no GL device: " << GpuResult_Text(result);
        GR_UpdateMaxTextureSize();
        g_RenderStateManager.Reset();
        GR_D3D_SetDefaultStates();
        g_RenderStateManager.Flush();
        Graphics_CreateBuiltinShaders();
        GR_ResetRenderTargets();
        GR_ResetStageTextures();
        target = GR_Texture_Create(kSize, kSize, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        GR_ResetRenderTargets();
        if (target) GR_Texture_Free(target);
        Graphics_ReleaseBatchResources();
        GR_D3D_ReleaseStates();
        GR_Texture_ReleaseAllDevice();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
        GR_ResetStageTextures();
        Graphics_ResetBatchCount();
    }
    uint32_t Pixel(int x, int y) {
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_EQ(
            GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target), 0, 0, kSize, kSize, pixels.data(), kSize * 4),
            kGpu_Ok);
        return pixels[size_t(y) * kSize + size_t(x)];
    }
    GR_Texture* target = nullptr;
};

// A textured strip through the batch, the state layer and the built-in
// program: the texture's four texels in the four quadrants, row 0 on top.
TEST_F(BatchGLTest, TexturedStripDrawsThroughTheStates) {
    float identity[16];
    Matrix_Identity(identity);
    for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
    GR_D3D_StateValues& v = g_D3DState.values;
    v.cullMode = 0;
    v.alphaTestEnable = 0;
    v.blendEnable = 0;
    v.depthEnable = 0;
    v.fogEnable = 0;
    v.colourWriteMask = 15;
    GR_D3D_SetDirty(kStateDirty_All);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    GR_Texture* tex = GR_Texture_CreateFromPixelData(texels, sizeof texels, 2, 2, nullptr, 6, 0);
    ASSERT_NE(tex, nullptr);
    auto* q = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleStrip, tex, 24, 4));
    ASSERT_NE(q, nullptr);
    q[0] = {0, 1, 0xFFFFFFFFu, -1, -1, 0};
    q[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
    q[2] = {1, 1, 0xFFFFFFFFu, 1, -1, 0};
    q[3] = {1, 0, 0xFFFFFFFFu, 1, 1, 0};
    Graphics_Flush();
    EXPECT_EQ(Pixel(4, 4), texels[0]);
    EXPECT_EQ(Pixel(27, 4), texels[1]);
    EXPECT_EQ(Pixel(4, 27), texels[2]);
    EXPECT_EQ(Pixel(27, 27), texels[3]);
    GR_Texture_Free(tex);
}

TEST_F(BatchGLTest, ASmallerViewportClearChangesOnlyItsArea) {
    Graphics_Clear(0xFF0000FFu, 1.0f, 0, 1);  // the whole target red
    GR_D3D_SetViewport(8, 4, 16, 8);
    Graphics_Clear(0xFF00FF00u, 1.0f, 0, 1);
    struct Case {
        int x, y;
        uint32_t expect;
    } const cases[] = {
        {8, 4, 0xFF00FF00u},   {23, 11, 0xFF00FF00u}, {7, 4, 0xFF0000FFu},
        {24, 11, 0xFF0000FFu}, {8, 3, 0xFF0000FFu},   {23, 12, 0xFF0000FFu},
    };
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.expect) << c.x << "," << c.y;
    // Depth alone leaves the colour as it was.
    Graphics_Clear(0xFFFF0000u, 0.0f, 0, 2);
    EXPECT_EQ(Pixel(10, 6), 0xFF00FF00u);
    GR_D3D_SetViewport(0, 0, kSize, kSize);
    Graphics_Clear(0xFFFF0000u, 0.0f, 0, 2);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
}

}  // namespace
