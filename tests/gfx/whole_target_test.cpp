// Quads over the whole target done as copies and clears: on a live GL device
// (llvmpipe) they leave the very pixels the quads leave; on the recording
// device, every state that would make the quad leave anything else keeps the
// quad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"
#include "runner/gfx/whole_target.h"

namespace {

constexpr int32_t kW = 37, kH = 23;  // odd sizes: no row or column lines up by chance

// Texels of every value a channel can take somewhere, translucent ones too.
std::vector<uint32_t> Noise() {
    std::vector<uint32_t> out;
    uint32_t x = 12345;
    for (int32_t i = 0; i < kW * kH; ++i) {
        x = x * 1664525u + 1013904223u;
        out.push_back(x);
    }
    return out;
}

// What the frame's code draws: the texture as a white, opaque quad of two
// triangles from (x0, y0) to (x1, y1), texture coordinates 0 to 1.
void QuadOf(GR_Texture* t, float x0, float y0, float x1, float y1) {
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, t, sizeof(VertexPCT), 6));
    ASSERT_NE(v, nullptr);
    const uint32_t c = 0xFFFFFFFFu;
    v[0] = {0, 0, c, x0, y0, 0};
    v[1] = {1, 0, c, x1, y0, 0};
    v[2] = {1, 1, c, x1, y1, 0};
    v[3] = v[2];
    v[4] = {0, 1, c, x0, y1, 0};
    v[5] = v[0];
    Graphics_Flush();
}
// The viewport-filling quad of one colour, in clip space.
void FillQuad(uint32_t colour) {
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleStrip, nullptr, sizeof(VertexPC), 4));
    ASSERT_NE(v, nullptr);
    v[0] = {-1, -1, 1, colour};
    v[1] = {-1, 1, 1, colour};
    v[2] = {1, -1, 1, colour};
    v[3] = {1, 1, 1, colour};
    Graphics_Flush();
}

class WholeTargetGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(64, &why)) << "no GL device: " << why;
        GfxTest_PlainDrawing();
    }
    void TearDown() override {
        Graphics_Flush();
        GR_ResetRenderTargets();
        for (GR_Texture* t : made_) GR_Texture_Free(t);
        GfxTest_CloseGL();
    }
    GR_Texture* Make(const void* pixels, bool target) {
        made_.push_back(GfxTest_NewTexture(kW, kH, kGpuFormat_RGBA8, pixels, target));
        return made_.back();
    }
    // Draws into `target` with the frame's pixel transforms over it.
    static void Into(GR_Texture* target) {
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        Graphics_SetViewport(0, 0, kW, kH);
        Graphics_SetViewArea(0, 0, float(kW), float(kH), 0);
    }
    // Identity transforms: clip space, as the fill is drawn in.
    static void ClipSpace() {
        float identity[16];
        Matrix_Identity(identity);
        for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
    }
    static std::vector<uint32_t> Words(GR_Texture* t) {
        Graphics_Flush();
        std::vector<uint32_t> out(size_t(kW) * kH);
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(t), 0, 0, kW, kH, out.data(), 0), kGpu_Ok);
        return out;
    }
    std::vector<GR_Texture*> made_;
};

TEST_F(WholeTargetGL, ACopyLeavesThePixelsOfTheQuadUnderEitherFilter) {
    const std::vector<uint32_t> noise = Noise();
    GR_Texture* source = Make(noise.data(), false);
    GR_Texture* drawn = Make(nullptr, true);
    GR_Texture* copied = Make(nullptr, true);
    for (const bool linear : {false, true}) {
        RenderState_SetTexFilterAll(linear);
        Into(drawn);
        QuadOf(source, 0, 0, kW, kH);
        Into(copied);
        ASSERT_TRUE(Graphics_CopyOverTarget(source, 0, 0, kW, kH, 0));
        EXPECT_EQ(Words(drawn), Words(copied)) << (linear ? "linear" : "point");
        EXPECT_EQ(Words(copied), noise);
    }
    RenderState_SetTexFilterAll(false);
}

TEST_F(WholeTargetGL, AFillLeavesThePixelsOfTheQuadBlendedOrNot) {
    GR_Texture* drawn = Make(nullptr, true);
    GR_Texture* cleared = Make(nullptr, true);
    const std::vector<uint32_t> noise = Noise();
    for (const bool blend : {false, true}) {
        for (const uint32_t colour : {0xFF3A2414u, 0x7F123456u}) {
            if (blend && (colour >> 24) != 255) continue;  // not a clear: drawn
            g_D3DState.values.blendEnable = blend;
            g_D3DState.values.srcBlend = blend ? 5 : 2;  // source alpha, one minus source alpha
            g_D3DState.values.destBlend = blend ? 6 : 1;
            GR_D3D_SetDirty(kStateDirty_Blend);
            for (GR_Texture* t : {drawn, cleared})
                GR_D3D_Device->UploadTexture(GR_Texture_ShaderObject(t), 0, 0, 0, kW, kH, noise.data(), 0);
            Into(drawn);
            ClipSpace();
            FillQuad(colour);
            Into(cleared);
            ClipSpace();
            ASSERT_TRUE(Graphics_FillTarget(colour));
            EXPECT_EQ(Words(drawn), Words(cleared)) << std::hex << colour << (blend ? " blended" : "");
            EXPECT_EQ(Words(cleared), std::vector<uint32_t>(size_t(kW) * kH, colour));
        }
    }
}

// Each state that would make the quad leave other pixels keeps the quad.
class WholeTargetRecord : public GfxRecordTest {};

TEST_F(WholeTargetRecord, AnythingButAPlainQuadOverTheWholeTargetIsDrawn) {
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0xFF00FF00u);
    GR_Texture* source = Make(kWidth, kHeight, kGpuFormat_RGBA8, false, texels.data());
    GR_Texture* target = Make(kWidth, kHeight, kGpuFormat_RGBA8, true);
    GR_Texture* small = Make(kWidth / 2, kHeight, kGpuFormat_RGBA8, false, texels.data());
    GR_Texture* second = Make(kWidth, kHeight, kGpuFormat_RGBA8, true);
    GR_D3D_StateValues& v = g_D3DState.values;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool copies, fills;
    };
    const Case cases[] = {
        {"plain", [] {}, true, true},
        {"blending on", [&] { v.blendEnable = 1, v.srcBlend = 5, v.destBlend = 6; }, false, true},
        {"blending that adds", [&] { v.blendEnable = 1, v.srcBlend = 5, v.destBlend = 2; }, false, false},
        {"an alpha test", [&] { v.alphaTestEnable = 1; }, false, false},
        {"fog", [&] { v.fogEnable = 1; }, false, false},
        {"a depth test", [&] { v.depthEnable = 1; }, false, false},
        {"a stencil test", [&] { v.stencilEnable = 1; }, false, false},
        {"alpha not written", [&] { v.colourWriteMask = 7; }, false, false},
        {"culling", [&] { v.cullMode = 1; }, false, false},
        {"wireframe", [&] { v.fillMode = 2; }, false, false},
        {"a scissor inside the target", [] { GR_D3D_SetScissor(1, 0, kWidth - 1, kHeight); }, false, false},
        {"a viewport inside the target", [] { GR_D3D_SetViewport(0, 0, kWidth, kHeight - 1); }, false, false},
        {"a world matrix that moves the quad",
         [] {
             float m[16];
             Matrix_Identity(m);
             m[12] = 0.5f;
             Graphics_SetMatrix(kMatrixWorld, m);
         },
         false, true},
        {"a second colour target", [&] { GR_SetRenderTarget(1, second, nullptr); }, false, false},
    };
    for (const Case& c : cases) {
        Graphics_ResetMatrices();
        GfxTest_PlainDrawing();
        v.stencilEnable = 0, v.fillMode = 3;
        Graphics_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        c.change();
        Rec().ClearLog();
        EXPECT_EQ(Graphics_CopyOverTarget(source, 0, 0, kWidth, kHeight, 0), c.copies) << c.what;
        EXPECT_EQ(Count(kRecord_CopyTexture), c.copies ? 1 : 0) << c.what;
        Graphics_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
        float identity[16];
        Matrix_Identity(identity);
        for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
        EXPECT_EQ(Graphics_FillTarget(0xFF123456u), c.fills) << c.what;
        EXPECT_EQ(Count(kRecord_ClearColour), c.fills ? 1 : 0) << c.what;
        GR_SetRenderTarget(1, nullptr, nullptr);
    }
    // A quad short of the target's corners, or a texture of another size, is drawn.
    GfxTest_PlainDrawing();
    Graphics_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    EXPECT_FALSE(Graphics_CopyOverTarget(source, 0, 0, kWidth - 1, kHeight, 0));
    EXPECT_FALSE(Graphics_CopyOverTarget(source, 0, 0, kWidth, kHeight, 40000));  // past the far plane
    EXPECT_FALSE(Graphics_CopyOverTarget(small, 0, 0, kWidth, kHeight, 0));
    // A translucent colour under blending is drawn.
    v.blendEnable = 1, v.srcBlend = 5, v.destBlend = 6;
    GR_D3D_SetDirty(kStateDirty_Blend);
    EXPECT_FALSE(Graphics_FillTarget(0x80123456u));
    GR_ResetRenderTargets();
}

}  // namespace
