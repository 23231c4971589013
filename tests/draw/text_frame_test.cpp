// Text in a frame: the stencil passes that clip wrapped text larger than its
// frame, on the recording device, and what GL shows of it read back: nothing
// outside the frame, also when a second clipped text follows in the frame.
// The built-in font (advance 9, line height 21) lays the text out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/draw_gl_fixture.h"
#include "draw/draw_test_support.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/text.h"
#include "runner/draw/text_frame.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture_page.h"

namespace {

const float kDepth = 5;

TextInFrame Frame(const char* text, float width, float height, bool wrap) {
    TextInFrame t;
    t.text = text;
    t.font = -1;
    t.blend = 0x00FF00;
    t.alpha = 1;
    t.frameWidth = width;
    t.frameHeight = height;
    t.wrap = wrap;
    return t;
}

// One draw as the device received it: the stencil and write states bound,
// and the vertices.
struct Pass {
    bool stencil;
    int32_t func, op;
    uint32_t ref;
    uint32_t colourMask;
    bool depthWrite;
    DrawnBatch batch;
};

class TextFrameRecord : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        Graphics_SetDrawDepth(kDepth);
        Text_SetFont(-1);
        Text_BuiltinFont();
        Graphics_Flush();
        Rec().ClearLog();
    }
    void TearDown() override {
        Graphics_Flush();
        Graphics_SetDrawDepth(0);
        Text_FreeDefaultFont();
        Texture_FreeAll();
        DrawRecordTest::TearDown();
    }
    // The text drawn, and every draw it made with the states it was made with.
    std::vector<Pass> Draw(const TextInFrame& t) {
        const RecordState start = Rec().State();
        Text_DrawInFrame(t);
        Graphics_Flush();
        GpuDepthStencilDesc ds = start.depthStencil;
        uint32_t ref = start.stencilRef, mask = start.blend.writeMask;
        std::vector<Pass> out;
        for (const RecordCall& c : Rec().Log()) {
            if (c.op == kRecord_SetDepthStencilState) {
                ds = Rec().DepthStencilOf(c);
                ref = uint32_t(c.arg[0]);
            } else if (c.op == kRecord_SetBlendState) {
                mask = Rec().BlendOf(c).writeMask;
            } else if (c.op == kRecord_Draw) {
                out.push_back({ds.stencilEnable, ds.func, ds.passOp, ref, mask, ds.depthWrite, {}});
            }
        }
        std::vector<DrawnBatch> batches = Drawn();
        EXPECT_EQ(batches.size(), out.size());
        for (size_t i = 0; i < out.size() && i < batches.size(); ++i) out[i].batch = std::move(batches[i]);
        return out;
    }
};


TEST_F(TextFrameRecord, WrappedTextOverItsFrameDrawsThroughOneStencilLevel) {
    constexpr int32_t kIds[9] = {30, 25, 29, 28, 24, 4, 5, 10, 11};
    uint32_t before[9];
    for (int i = 0; i < 9; ++i) before[i] = g_RenderStateManager.GetRenderState(kIds[i]);
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.25f);
    const float alpha = Draw_GetAlpha();

    const std::vector<Pass> passes = Draw(Frame("one two three four five", 40, 20, true));
    ASSERT_EQ(passes.size(), 3u);
    struct Want {
        const char* what;
        int32_t func, op;
        uint32_t colourMask;
        bool depthWrite;
        int32_t stride;
    };
    const Want want[3] = {
        {"the frame marks the level", kGpuCompare_Greater, kGpuStencil_Replace, 0, false, 16},
        {"the text draws on it", kGpuCompare_LessEqual, kGpuStencil_Incr, 15, true, 24},
        {"the frame clears everything the level raised", kGpuCompare_LessEqual, kGpuStencil_Zero, 0, false, 16},
    };
    for (int i = 0; i < 3; ++i) {
        const Pass& p = passes[size_t(i)];
        EXPECT_TRUE(p.stencil) << want[i].what;
        EXPECT_EQ(p.func, want[i].func) << want[i].what;
        EXPECT_EQ(p.op, want[i].op) << want[i].what;
        EXPECT_EQ(p.ref, 1u) << want[i].what;
        EXPECT_EQ(p.colourMask, want[i].colourMask) << want[i].what;
        EXPECT_EQ(p.depthWrite, want[i].depthWrite) << want[i].what;
        EXPECT_EQ(p.batch.stride, want[i].stride) << want[i].what;
    }
    // The frame's rectangle, one pixel larger than the frame, opaque white at the draw depth.
    for (int i : {0, 2}) {
        const std::vector<DrawnVertex>& v = passes[size_t(i)].batch.vertices;
        ASSERT_EQ(v.size(), 6u);
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (const DrawnVertex& c : v) {
            left = std::min(left, c.x), right = std::max(right, c.x);
            top = std::min(top, c.y), bottom = std::max(bottom, c.y);
            EXPECT_EQ(c.z, kDepth);
            EXPECT_EQ(c.colour, 0xFFFFFFFFu);
        }
        EXPECT_EQ((std::vector<float>{left, top, right, bottom}), (std::vector<float>{0, 0, 41, 21}));
    }
    EXPECT_EQ(passes[1].batch.vertices.at(0).colour, 0xFF00FF00u) << "the text's own colour and alpha";

    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_RenderStateManager.GetRenderState(kIds[i]), before[i]) << kIds[i];
    EXPECT_EQ(g_StencilClipNesting, 0);
    EXPECT_EQ(Text_GetFont(), -1);
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x123456u);
    EXPECT_EQ(Draw_GetAlpha(), alpha);
}

// "abcd" is 36 x 21: clipped only when wrapped and over the frame by more than 2.
TEST_F(TextFrameRecord, OnlyWrappedTextWellOverItsFrameIsClipped) {
    struct Case {
        const char* what;
        const char* text;
        float width, height;
        bool wrap, clipped;
    };
    const Case cases[] = {
        {"inside", "abcd", 100, 100, true, false},
        {"wider by 2", "abcd", 34, 30, true, false},
        {"wider by 3", "abcd", 33, 30, true, true},
        {"taller by 2", "abcd", 100, 19, true, false},
        {"taller by 3", "abcd", 100, 18, true, true},
        {"not wrapped", "abcd abcd abcd", 10, 10, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<Pass> passes = Draw(Frame(c.text, c.width, c.height, c.wrap));
        ASSERT_EQ(passes.size(), c.clipped ? 3u : 1u) << c.what;
        EXPECT_EQ(passes[0].stencil, c.clipped) << c.what;
    }
    EXPECT_TRUE(Draw(Frame(nullptr, 10, 10, true)).empty()) << "no text";
}

// Read back from GL: a 64 x 64 target with a stencil buffer, text drawn in
// green (and red) over black with blending on, so only the glyphs' ink shows.
class TextFrameGL : public DrawTargetGL {
protected:
    static constexpr int32_t kSize = 64;
    TextFrameGL() : DrawTargetGL(kSize) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        AttachStencil();
        Text_SetFont(-1);
    }
    void TearDown() override {
        Graphics_Flush();
        GR_ResetRenderTargets();
        Text_FreeDefaultFont();
        DrawTargetGL::TearDown();
    }
    void DrawAt(float x, float y, TextInFrame t, uint32_t colour) {
        float m[16];
        Matrix_Identity(m);
        m[12] = x;
        m[13] = y;
        Graphics_SetMatrix(kMatrixWorld, m);
        t.blend = colour;
        Text_DrawInFrame(t);
        Matrix_Identity(m);
        Graphics_SetMatrix(kMatrixWorld, m);
    }
    // Pixels of a colour in the box (x0, y0)-(x1, y1), inclusive, or outside it.
    int32_t Count(const std::vector<uint32_t>& p, uint32_t colour, int x0, int y0, int x1, int y1, bool inside) {
        int32_t n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                if (in == inside && (At(p, x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) ++n;
            }
        return n;
    }
};

// Four lines of "WWW" (27 x 84) in a frame 30 wide: 12 high it is clipped to
// the frame and one pixel more, 100 high (the same lines) it is not.
TEST_F(TextFrameGL, ClippedTextShowsNothingOutsideItsFrame) {
    DrawAt(8, 8, Frame("WWW WWW WWW WWW", 30, 12, true), 0x00FF00);
    std::vector<uint32_t> p = Pixels();
    EXPECT_GT(Count(p, kGLGreen, 8, 8, 38, 20, true), 20) << "the first line shows";
    EXPECT_EQ(Count(p, kGLGreen, 8, 8, 38, 20, false), 0) << "nothing beyond the frame";

    Graphics_Clear(kGLBlack, 1.0f, 0, 7);
    DrawAt(8, 8, Frame("WWW WWW WWW WWW", 30, 100, true), 0x00FF00);
    p = Pixels();
    EXPECT_GT(Count(p, kGLGreen, 8, 8, 38, 20, false), 20) << "unclipped, the lines below show";
}

// A second clipped text whose frame lies above the target and whose second
// line crosses the first text's glyphs: it must show nowhere, whatever the
// first text left in the stencil buffer.
TEST_F(TextFrameGL, ASecondClippedTextStaysInItsOwnFrame) {
    DrawAt(8, 8, Frame("WWW WWW WWW", 40, 12, true), 0x00FF00);
    DrawAt(8, -13, Frame("WWW WWW WWW", 40, 10, true), 0x0000FF);
    const std::vector<uint32_t> p = Pixels();
    EXPECT_GT(Count(p, kGLGreen, 8, 8, 48, 20, true), 20);
    EXPECT_EQ(Count(p, kGLRed, 0, 0, -1, -1, false), 0) << "red shows outside its frame";
}

}  // namespace
