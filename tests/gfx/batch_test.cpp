// The vertex batcher on the recording device: when reservations join one draw
// and when they do not, the fan conversion, the ring of device buffers across
// frames, refused vertex kinds, and the clears (the partial one in GL pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/gfx/builtin_shaders.h"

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

// The writes into vertex buffers since the log was cleared (the state layer
// writes its constant buffers as well).
std::vector<RecordCall> VertexWrites(const RecordDevice& device) {
    std::vector<RecordCall> out;
    for (const RecordCall& c : device.Log())
        if (c.op == kRecord_UpdateBuffer && static_cast<const GpuBuffer*>(c.object[0])->kind == GpuBuffer::kVertex)
            out.push_back(c);
    return out;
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

// A batch is written in place into what is left of its ring buffer, counted
// in vertices of its own stride: the reservation that would end past the
// buffer starts a new batch in another buffer instead of being placed past
// its end, and the store of fans is not used for it.
TEST_F(BatchTest, ABatchHoldsTheRestOfItsRingBufferInItsOwnStride) {
    Reserve(4, 16, 4);  // 64 bytes: the next 36-byte batch starts at 72
    Graphics_Flush();
    const int32_t storeBytes = Graphics_BatchStoreBytes();
    Graphics_ResetBatchCount();
    Rec().ClearLog();
    const int32_t room = (kRingBufferMinBytes - 72) / 36;
    Reserve(4, 36, room - 1);
    Reserve(4, 36, 1, nullptr, room - 1);  // the last one that fits joins
    EXPECT_EQ(Graphics_BatchesThisFrame(), 0);
    Reserve(4, 36, 1, nullptr, room);
    EXPECT_EQ(Graphics_BatchesThisFrame(), 1);
    Graphics_Flush();
    EXPECT_EQ(Graphics_BatchesThisFrame(), 2);
    EXPECT_EQ(Graphics_RingBufferCount(), 2);
    EXPECT_EQ(Graphics_BatchStoreBytes(), storeBytes);

    const std::vector<RecordCall> writes = VertexWrites(Rec());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].arg[0], 72);
    EXPECT_EQ(writes[0].arg[1], room * 36);
    EXPECT_NE(writes[1].object[0], writes[0].object[0]);
    EXPECT_EQ(writes[1].arg[0], 0);
    // What was written in place is what is drawn, vertex by vertex.
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 2u);
    const std::span<const uint8_t> first = Rec().DrawnBytes(draws[0]), second = Rec().DrawnBytes(draws[1]);
    ASSERT_EQ(first.size(), size_t(room) * 36);
    ASSERT_EQ(second.size(), 36u);
    for (int32_t i : {0, room / 2, room - 1}) {
        float f;
        std::memcpy(&f, first.data() + size_t(i) * 36, sizeof f);
        EXPECT_EQ(f, float(i)) << i;
    }
    float last;
    std::memcpy(&last, second.data(), sizeof last);
    EXPECT_EQ(last, float(room));
}

// A batch open in a ring buffer when the device's objects are made again (a
// lost device) keeps its vertices and draws them into the new ring.
TEST_F(BatchTest, AnOpenBatchSurvivesTheRingBeingMadeAgain) {
    Reserve(4, 24, 5, nullptr, 10);
    Graphics_CreateBuiltinShaders();
    EXPECT_EQ(Graphics_RingBufferCount(), 0);
    Rec().ClearLog();
    Graphics_Flush();
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    const std::span<const uint8_t> bytes = Rec().DrawnBytes(draws[0]);
    ASSERT_EQ(bytes.size(), 5u * 24u);
    for (int32_t i = 0; i < 5; ++i) {
        float f;
        std::memcpy(&f, bytes.data() + size_t(i) * 24, sizeof f);
        EXPECT_EQ(f, float(10 + i)) << i;
    }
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

// Batches of different strides share the current buffer: each starts at the
// next multiple of its own stride after what was written.
TEST_F(BatchTest, RingWritesStartAtTheNextMultipleOfTheStride) {
    struct Step {
        uint32_t stride;
        int32_t n;
        int32_t offset;
        GpuWrite mode;
    } const steps[] = {
        {16, 3, 0, kGpuWrite_Discard},         // 48 bytes written
        {24, 2, 48, kGpuWrite_NoOverwrite},    // 48 is a multiple of 24; 96 written
        {36, 1, 108, kGpuWrite_NoOverwrite},   // 96 rounded up to 108; 144 written
        {16, 1, 144, kGpuWrite_NoOverwrite},   // 160 written
        {36, 2, 180, kGpuWrite_NoOverwrite},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.offset);
        Rec().ClearLog();
        Reserve(4, s.stride, s.n);
        Graphics_Flush();
        const std::vector<RecordCall> writes = VertexWrites(Rec());
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].arg[0], s.offset);
        EXPECT_EQ(writes[0].arg[1], int32_t(s.stride) * s.n);
        EXPECT_EQ(writes[0].arg[2], s.mode);
        const std::vector<RecordCall> binds = Calls(kRecord_SetVertexBuffer);
        ASSERT_FALSE(binds.empty());
        EXPECT_EQ(binds.back().arg[0], int32_t(s.stride));
        EXPECT_EQ(binds.back().arg[1], s.offset);
    }
    EXPECT_EQ(Graphics_RingBufferCount(), 1);
}

// A full current buffer: the search starts at the one after it, wraps round,
// and takes only a buffer last written in an earlier frame; when none is, a
// new one is made.
TEST_F(BatchTest, RingSearchStartsAfterTheCurrentBufferAndSkipsThisFrame) {
    // 16384 textured vertices fill two thirds of a buffer: one buffer per batch.
    auto batch = [&]() -> const void* {
        Rec().ClearLog();
        Reserve(4, 24, 16384);
        Graphics_Flush();
        const std::vector<RecordCall> writes = VertexWrites(Rec());
        EXPECT_EQ(writes.size(), 1u);
        return writes.empty() ? nullptr : writes[0].object[0];
    };
    const void* a = batch();
    const void* b = batch();
    const void* c = batch();
    ASSERT_TRUE(a && b && c && a != b && b != c && a != c);
    Graphics_EndFrameBatch();
    // c is current and full: a (after c, wrapping), then b, then c itself.
    EXPECT_EQ(batch(), a);
    EXPECT_EQ(batch(), b);
    EXPECT_EQ(batch(), c);
    EXPECT_EQ(Graphics_RingBufferCount(), 3);
    // Every buffer has been written in this frame.
    const void* d = batch();
    EXPECT_TRUE(d != a && d != b && d != c);
    EXPECT_EQ(Graphics_RingBufferCount(), 4);
}

// Which built-in program a batch is drawn with: by its stride, for the 3D
// layout by the lighting state as the render-state manager hands it on, and
// the pixel variant by the alpha test and fog states it was written under.
TEST_F(BatchTest, TheProgramFollowsTheStrideLightingAlphaTestAndFog) {
    struct Case {
        uint32_t stride;
        uint32_t lighting, alphaTest, fog;
        int32_t program;
        int32_t features;
    } const cases[] = {
        {16, 1, 0, 0, kBuiltin_Untextured, 0},
        {24, 1, 0, 0, kBuiltin_Textured, 0},
        {36, 0, 0, 0, kBuiltin_Unlit3D, 0},
        {36, 1, 0, 0, kBuiltin_Lit3D, 0},
        {36, 0, 0, 0, kBuiltin_Unlit3D, 0},
        {24, 0, 1, 0, kBuiltin_Textured, kBuiltinPixel_AlphaTest},
        {24, 0, 0, 1, kBuiltin_Textured, kBuiltinPixel_Fog},
        {24, 0, 1, 1, kBuiltin_Textured, kBuiltinPixel_All},
        {16, 0, 0, 1, kBuiltin_Untextured, kBuiltinPixel_Fog},
        {36, 0, 1, 0, kBuiltin_Unlit3D, kBuiltinPixel_AlphaTest},
        {24, 0, 0, 0, kBuiltin_Textured, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stride * 1000 + c.lighting * 100 + c.alphaTest * 10 + c.fog);
        Graphics_SetLighting(uint8_t(c.lighting));
        g_RenderStateManager.SetRenderState(5, c.alphaTest);
        g_RenderStateManager.SetRenderState(13, c.fog);
        Rec().ClearLog();
        Reserve(4, c.stride, 3);
        Graphics_Flush();
        const std::vector<RecordCall> draws = Calls(kRecord_Draw);
        ASSERT_EQ(draws.size(), 1u);
        const auto* program = static_cast<const RecordProgram*>(draws[0].object[0]);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->vertexSource, BuiltinShader_Source(c.program).vertex);
        EXPECT_EQ(program->pixelSource, BuiltinShader_Source(c.program).pixelVariants[c.features]);
        EXPECT_NE(draws[0].object[1], nullptr);
    }
}

// Without the built-in layouts a batch is not drawn; it is logged, and its
// vertices still take their room in the ring.
TEST_F(BatchTest, ABatchWithoutALayoutIsLoggedAndNotDrawn) {
    Graphics_ReleaseBatchResources();
    ConsoleCapture capture;
    Rec().ClearLog();
    Reserve(4, 24, 3);
    Graphics_Flush();
    EXPECT_TRUE(capture.contains("Draw failed due to invalid input layout\n"));
    EXPECT_TRUE(Calls(kRecord_Draw).empty());
    EXPECT_EQ(Calls(kRecord_UpdateBuffer).size(), 1u);
    // The next one goes on after it.
    Rec().ClearLog();
    Reserve(4, 24, 3);
    Graphics_Flush();
    const std::vector<RecordCall> writes = Calls(kRecord_UpdateBuffer);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arg[0], 72);
}

// A flush with nothing open still hands the pending render states on, so that
// the next reservation joins instead of flushing again.
TEST_F(BatchTest, AFlushWithNothingOpenHandsOnThePendingStates) {
    g_RenderStateManager.SetRenderState(12, 1);
    ASSERT_FALSE(g_RenderStateManager.Clean());
    Graphics_Flush();
    EXPECT_TRUE(g_RenderStateManager.Clean());
    EXPECT_EQ(g_D3DState.values.blendEnable, 1);
    EXPECT_EQ(Graphics_BatchesThisFrame(), 0);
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

// No colour target: the back buffer and its own depth buffer are cleared, even
// while a depth texture is bound.
TEST_F(ClearTest, WithoutAColourTargetTheBackBufferIsCleared) {
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, depth));
    GR_D3D_SetViewport(0, 0, Display_DrawableWidth(), Display_DrawableHeight());
    Rec().ClearLog();
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    const std::vector<RecordCall> colours = Calls(kRecord_ClearColour);
    const std::vector<RecordCall> depths = Calls(kRecord_ClearDepthStencil);
    ASSERT_EQ(colours.size(), 1u);
    ASSERT_EQ(depths.size(), 1u);
    EXPECT_EQ(colours[0].object[0], nullptr);
    EXPECT_EQ(depths[0].object[0], nullptr);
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

// The one place the GL tests below make a texture.
GR_Texture* NewTexture(int32_t w, int32_t h, uint32_t format, const void* pixels, bool target) {
    return GfxTest_NewTexture(w, h, format, pixels, target);
}

class BatchGLTest : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(kSize, &why)) << "no GL device: " << why;
        target = GR_Texture_Create(kSize, kSize, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        GR_ResetRenderTargets();
        if (target) GR_Texture_Free(target);
        GfxTest_CloseGL();
    }
    uint32_t Pixel(int x, int y) {
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_EQ(
            GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target), 0, 0, kSize, kSize, pixels.data(), kSize * 4),
            kGpu_Ok);
        return pixels[size_t(y) * kSize + size_t(x)];
    }
    // Every matrix identity, and no blending, depth test, culling, alpha test
    // or fog, set through the render-state manager.
    void Plain2D() {
        float identity[16];
        Matrix_Identity(identity);
        for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
        for (int32_t id : {12, 1, 8, 5, 13}) g_RenderStateManager.SetRenderState(id, 0);
        Graphics_Flush();
    }
    // The depth-stencil words of a depth target: depth in bits 0-23, stencil above.
    static uint32_t DepthWord(GR_Texture* depth, int x, int y) {
        std::vector<uint32_t> words(kSize * kSize);
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(depth), 0, 0, kSize, kSize, words.data(), kSize * 4), kGpu_Ok);
        return words[size_t(y) * kSize + size_t(x)];
    }
    GR_Texture* target = nullptr;
};

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kBlack = 0xFF000000u;

// An axis-aligned rectangle in clip space as two triangles, as a strip, or as
// a fan of five (its first vertex a corner, one more on the top edge).
void ListQuad(VertexPCT* q, float x0, float y0, float x1, float y1, uint32_t c) {
    q[0] = {0, 0, c, x0, y1, 0};
    q[1] = {1, 0, c, x1, y1, 0};
    q[2] = {0, 1, c, x0, y0, 0};
    q[3] = {1, 0, c, x1, y1, 0};
    q[4] = {1, 1, c, x1, y0, 0};
    q[5] = {0, 1, c, x0, y0, 0};
}
void StripQuad(VertexPC* q, float x0, float y0, float x1, float y1, uint32_t c) {
    q[0] = {x0, y0, 0, c};
    q[1] = {x0, y1, 0, c};
    q[2] = {x1, y0, 0, c};
    q[3] = {x1, y1, 0, c};
}
void FanQuad(VertexPC* q, float x0, float y0, float x1, float y1, uint32_t c) {
    q[0] = {x0, y0, 0, c};
    q[1] = {x0, y1, 0, c};
    q[2] = {(x0 + x1) / 2, y1, 0, c};
    q[3] = {x1, y1, 0, c};
    q[4] = {x1, y0, 0, c};
}

// What each kind of batch puts on the target: lists join into one draw,
// strips draw one by one, a fan becomes the triangles that cover its shape.
TEST_F(BatchGLTest, JoinedAndSeparateBatchesDrawEveryPrimitive) {
    Plain2D();
    WarmStore();
    const uint32_t white = 0xFFFFFFFFu;
    GR_Texture* tex = NewTexture(1, 1, 6, &white, false);
    ASSERT_NE(tex, nullptr);
    struct Case {
        const char* name;
        void (*reserve)(GR_Texture*);
        int32_t draws;
        uint32_t left, right;  // the colour of the left and the right half
    } const cases[] = {
        {"two lists",
         [](GR_Texture* t) {
             ListQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(4, t, 24, 6)), -1, -1, 0, 1, kRed);
             ListQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(4, t, 24, 6)), 0, -1, 1, 1, kGreen);
         },
         1, kRed, kGreen},
        {"two strips",
         [](GR_Texture*) {
             StripQuad(static_cast<VertexPC*>(Graphics_AllocVerts(5, nullptr, 16, 4)), -1, -1, 0, 1, kGreen);
             StripQuad(static_cast<VertexPC*>(Graphics_AllocVerts(5, nullptr, 16, 4)), 0, -1, 1, 1, kRed);
         },
         2, kGreen, kRed},
        {"a fan of five",
         [](GR_Texture*) { FanQuad(static_cast<VertexPC*>(Graphics_AllocVerts(6, nullptr, 16, 5)), -1, -1, 1, 1, kRed); },
         1, kRed, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics_Clear(kBlack, 1.0f, 0, 1);
        Graphics_ResetBatchCount();
        c.reserve(tex);
        Graphics_Flush();
        EXPECT_EQ(Graphics_BatchesThisFrame(), c.draws);
        for (int y : {1, 15, 30}) {
            EXPECT_EQ(Pixel(1, y), c.left) << y;
            EXPECT_EQ(Pixel(14, y), c.left) << y;
            EXPECT_EQ(Pixel(17, y), c.right) << y;
            EXPECT_EQ(Pixel(30, y), c.right) << y;
        }
    }
    GR_Texture_Free(tex);
}

// A blend state set between two reservations with the same texture: the first
// quad is drawn without blending, the second added onto what lies below it.
TEST_F(BatchGLTest, AStateChangeBetweenReservationsDrawsEachWithItsOwnStates) {
    Plain2D();
    const uint32_t white = 0xFFFFFFFFu;
    GR_Texture* tex = NewTexture(1, 1, 6, &white, false);
    ASSERT_NE(tex, nullptr);
    Graphics_Clear(kBlue, 1.0f, 0, 1);
    Graphics_ResetBatchCount();
    ListQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(4, tex, 24, 6)), -1, -1, 0.5f, 1, kRed);
    g_RenderStateManager.SetRenderState(12, 1);
    Graphics_SetBlendMode(1);  // additive
    ListQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(4, tex, 24, 6)), -0.5f, -1, 1, 1, kGreen);
    Graphics_Flush();
    EXPECT_EQ(Graphics_BatchesThisFrame(), 2);
    EXPECT_EQ(Pixel(2, 16), kRed);          // the first alone, over blue, unblended
    EXPECT_EQ(Pixel(16, 16), 0xFF00FFFFu);  // green added to red
    EXPECT_EQ(Pixel(29, 16), 0xFFFFFF00u);  // green added to blue
    GR_Texture_Free(tex);
}

// A batch larger than the smallest ring buffer draws whole from a buffer of
// its own size; in the next frame that buffer is written again from its start.
TEST_F(BatchGLTest, ALargeBatchAndTheNextFrameDrawFromTheRing) {
    Plain2D();
    const uint32_t white = 0xFFFFFFFFu;
    GR_Texture* tex = NewTexture(1, 1, 6, &white, false);
    ASSERT_NE(tex, nullptr);
    Graphics_Clear(kBlack, 1.0f, 0, 1);
    constexpr int32_t kQuads = 4100;  // 24600 vertices, 590400 bytes
    auto* q = static_cast<VertexPCT*>(Graphics_AllocVerts(4, tex, 24, kQuads * 6));
    ASSERT_NE(q, nullptr);
    std::memset(q, 0, sizeof(VertexPCT) * kQuads * 6);  // empty triangles but the last quad
    ListQuad(q + (kQuads - 1) * 6, -1, 0, 0, 1, kRed);  // the top left quarter
    Graphics_Flush();
    ASSERT_EQ(Graphics_RingBufferCount(), 1);
    EXPECT_EQ(Graphics_RingBufferBytes(0), kQuads * 6 * 24);
    EXPECT_EQ(Pixel(4, 4), kRed);
    EXPECT_EQ(Pixel(27, 27), kBlack);

    Graphics_EndFrameBatch();
    ListQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(4, tex, 24, 6)), 0, -1, 1, 0, kGreen);
    Graphics_Flush();
    EXPECT_EQ(Graphics_RingBufferCount(), 1);
    EXPECT_EQ(Pixel(27, 27), kGreen);
    EXPECT_EQ(Pixel(4, 4), kRed);
    GR_Texture_Free(tex);
}

// ---- clears on a live GL device ----

class ClearGLTest : public BatchGLTest {
protected:
    void SetUp() override {
        BatchGLTest::SetUp();
        depth = NewTexture(kSize, kSize, 8, nullptr, true);
        ASSERT_NE(depth, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target, depth));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        GR_ResetRenderTargets();
        if (depth) GR_Texture_Free(depth);
        BatchGLTest::TearDown();
    }
    GR_Texture* depth = nullptr;
};

constexpr uint32_t kQuarterDepth = 0x3FFFFF;  // 0.25 in 24 bits, give or take one

// A clear of the whole target reaches every pixel of colour, depth and stencil
// although the scissor is small and no channel may be written.
TEST_F(ClearGLTest, AFullClearIgnoresTheScissorAndTheWriteMasks) {
    Graphics_Clear(kRed, 1.0f, 0, 7);
    GR_D3D_StateValues& v = g_D3DState.values;
    v.colourWriteMask = 0;
    v.depthWrite = 0;
    v.stencilWriteMask = 0;
    GR_D3D_SetDirty(kStateDirty_All);
    GR_D3D_ApplyStates(true);
    GR_D3D_Device->SetScissor(2, 2, 4, 4);
    Graphics_Clear(kGreen, 0.25f, 0x5A, 7);
    for (int xy : {0, 3, 16, 31}) {
        SCOPED_TRACE(xy);
        EXPECT_EQ(Pixel(xy, 31 - xy), kGreen);
        const uint32_t word = DepthWord(depth, xy, 31 - xy);
        EXPECT_NEAR(double(word & 0xFFFFFF), double(kQuarterDepth), 2.0);
        EXPECT_EQ(word >> 24, 0x5Au);
    }
}

// A viewport smaller than the target: depth and stencil change only where the
// quad falls, and without the colour flag the colour stays.
TEST_F(ClearGLTest, APartialClearWritesDepthAndStencilOnlyInsideTheViewport) {
    Graphics_Clear(kRed, 1.0f, 0, 7);
    GR_D3D_SetViewport(8, 4, 16, 8);
    Graphics_Clear(kGreen, 0.25f, 0x5A, 2 | 4);
    struct Case {
        int x, y;
        bool inside;
    } const cases[] = {{8, 4, true}, {23, 11, true}, {7, 4, false}, {24, 11, false}, {8, 3, false}, {23, 12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        EXPECT_EQ(Pixel(c.x, c.y), kRed);
        const uint32_t word = DepthWord(depth, c.x, c.y);
        EXPECT_NEAR(double(word & 0xFFFFFF), c.inside ? double(kQuarterDepth) : double(0xFFFFFF), 2.0);
        EXPECT_EQ(word >> 24, c.inside ? 0x5Au : 0u);
    }
}

// Two colour targets and a smaller viewport: each target gets its quad, only
// inside the viewport, and nothing else; the depth target too; the target
// stack is as it was.
TEST_F(ClearGLTest, APartialClearOfSeveralTargetsReachesEachOfThem) {
    GR_Texture* second = NewTexture(kSize, kSize, 6, nullptr, true);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(GR_SetRenderTarget(1, second, nullptr));
    Graphics_Clear(kRed, 1.0f, 0, 7);
    const int32_t stackDepth = GR_RenderTargetDepth();
    GR_D3D_SetViewport(8, 4, 16, 8);
    Graphics_Clear(kGreen, 0.25f, 0, 1 | 2);
    EXPECT_EQ(GR_RenderTargetDepth(), stackDepth);
    EXPECT_EQ(GR_CurrentRenderTarget(0), target);
    EXPECT_EQ(GR_CurrentRenderTarget(1), second);
    EXPECT_EQ(GR_CurrentDepthTarget(), depth);
    std::vector<uint32_t> pixels(kSize * kSize);
    ASSERT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(second), 0, 0, kSize, kSize, pixels.data(), kSize * 4), kGpu_Ok);
    struct Case {
        int x, y;
        uint32_t expect;
    } const cases[] = {{8, 4, kGreen}, {23, 11, kGreen}, {7, 4, kRed}, {24, 11, kRed}, {8, 3, kRed}, {23, 12, kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        EXPECT_EQ(Pixel(c.x, c.y), c.expect);
        EXPECT_EQ(pixels[size_t(c.y) * kSize + size_t(c.x)], c.expect);
        EXPECT_NEAR(double(DepthWord(depth, c.x, c.y) & 0xFFFFFF),
                    c.expect == kGreen ? double(kQuarterDepth) : double(0xFFFFFF), 2.0);
    }
    GR_ResetRenderTargets();
    GR_Texture_Free(second);
}

// A textured strip through the batch, the state layer and the built-in
// program: the texture's four texels in the four quadrants, row 0 on top.
TEST_F(BatchGLTest, TexturedStripDrawsThroughTheStates) {
    GfxTest_PlainDrawing();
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
