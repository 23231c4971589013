// The primitives rasterised by GL on llvmpipe: a rectangle, a circle and lines
// in room pixels, read back from a target. Only interior pixels and pixels
// clearly outside are checked: edges fall differently between rasterisers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_gl_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr uint32_t kRed = kGLRed, kGreen = kGLGreen, kBlue = kGLBlue, kBlack = kGLBlack;

class PrimitivesGL : public DrawTargetGL {
protected:
    static constexpr int32_t kSize = 32;
    PrimitivesGL() : DrawTargetGL(kSize) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        Draw_SetTextureLookup(nullptr);
    }
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    void Expect(std::initializer_list<Probe> probes) {
        const std::vector<uint32_t> p = Pixels();
        for (const Probe& q : probes) EXPECT_EQ(p[size_t(q.y) * kSize + size_t(q.x)], q.colour) << q.x << "," << q.y;
    }
};

TEST_F(PrimitivesGL, FilledAndOutlineRectangles) {
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(4, 4, 12, 12, false);
    Draw_SetColour(0x00FF00);
    Draw_Rectangle(18, 4, 28, 14, true);
    Expect({{4, 4, kRed}, {8, 8, kRed}, {12, 12, kRed},  // the far corner's pixel is covered
            {3, 8, kBlack}, {8, 14, kBlack}, {14, 8, kBlack},
            // The outline: its corners lit, its inside empty.
            {18, 4, kGreen}, {23, 4, kGreen}, {23, 9, kBlack}, {29, 15, kGreen}});
}

TEST_F(PrimitivesGL, FilledCircleCoversItsDiscOnly) {
    Draw_SetColour(0x00FF00);
    Draw_Circle(15, 15, 8, false);
    // The centre moves by the pixel offset to (16, 16).
    Expect({{16, 16, kGreen}, {22, 16, kGreen}, {16, 10, kGreen}, {11, 20, kGreen},
            {16, 26, kBlack}, {26, 16, kBlack}, {9, 9, kBlack}, {23, 23, kBlack}});
}

TEST_F(PrimitivesGL, LinesThinAndThick) {
    Draw_SetColour(0xFF0000);
    Draw_Line(1.5f, 2.5f, 29.5f, 2.5f);  // through the centres of row 3
    Draw_LineWidth(2, 20, 28, 20, 4);
    Expect({{5, 3, kBlue}, {16, 3, kBlue}, {16, 5, kBlack},
            {6, 21, kBlue}, {16, 19, kBlue}, {16, 22, kBlue}, {16, 25, kBlack}, {16, 16, kBlack}});
}

}  // namespace
