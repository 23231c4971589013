// The vertex batch through the library's global functions, on the host's
// buffer and format: the vertices a batch of rectangles, triangles and single
// vertices writes, as the recording device receives them in one submission.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

struct Vertex {
    float x, y;
    uint32_t colour;  // as the device takes it: alpha in the top byte
    bool operator==(const Vertex&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Vertex& v) {
    return os << "(" << v.x << ", " << v.y << " #" << std::hex << v.colour << std::dec << ")";
}

class IuiVertex : public IuiTest {
protected:
    // A host with a buffer of 2D positions and colours, red at full alpha.
    CInstance* BatchHost() {
        CInstance* h = InitHost();
        Builtin(h, "vertex_format_begin");
        Builtin(h, "vertex_format_add_position");
        Builtin(h, "vertex_format_add_colour");
        kvl::Field(h, v_iui_VF) = Builtin(h, "vertex_format_end");
        kvl::Field(h, v_iui_VB) = Builtin(h, "vertex_create_buffer");
        kvl::Field(h, v_iui_VBCOLOUR) = 0x0000FF;
        kvl::Field(h, v_iui_VBALPHA) = 1;
        return h;
    }
    // The vertices of the one draw since the log was cleared.
    std::vector<Vertex> Submitted() {
        Graphics_Flush();
        const std::vector<RecordCall> draws = Calls(kRecord_Draw);
        EXPECT_EQ(draws.size(), 1u);
        std::vector<Vertex> out;
        if (draws.empty()) return out;
        EXPECT_EQ(draws[0].arg[0], int32_t(kPrim_TriangleList));
        EXPECT_EQ(draws[0].arg[3], 12) << "a position and a colour";
        const std::span<const uint8_t> bytes = Rec().DrawnBytes(draws[0]);
        for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
            Vertex v;
            std::memcpy(&v.x, bytes.data() + at, 4);
            std::memcpy(&v.y, bytes.data() + at + 4, 4);
            std::memcpy(&v.colour, bytes.data() + at + 8, 4);
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(IuiVertex, ABatchWritesItsShapesInOrderAndDrawsThemOnce) {
    Start();
    CInstance* h = BatchHost();
    Rec().ClearLog();
    Call(h, v_iui_vtx_begin);
    Call(h, v_iui_vtx_rect, 0, 0, 10, 5);
    Call(h, v_iui_vtx_tri_col, 1, 2, 3, 4, 5, 6, 0x00FF00, 0.5);
    Call(h, v_iui_vtx, 7, 8);  // the colour of before the coloured triangle
    Call(h, v_iui_vtx_col, 9, 9, 0x123456.8p0, 0);
    Call(h, v_iui_vtx_tri, 0, 0, 1, 0, 0, 1);
    // Corners swapped in one axis are written as given: the other winding.
    Call(h, v_iui_vtx_rect_col, 10, 0, 0, 5, 0xFF0000, 1);
    Call(h, v_iui_vtx_end);
    EXPECT_EQ(Count(kRecord_Draw), 0) << "nothing is drawn before the submission";
    Call(h, v_iui_vtx_submit);
    constexpr uint32_t kRed = 0xFF0000FF, kHalfGreen = 0x7F00FF00, kBlue = 0xFFFF0000;
    const std::vector<Vertex> want = {
        {0, 0, kRed}, {10, 0, kRed}, {0, 5, kRed}, {0, 5, kRed}, {10, 0, kRed}, {10, 5, kRed},
        {1, 2, kHalfGreen}, {3, 4, kHalfGreen}, {5, 6, kHalfGreen},
        {7, 8, kRed},
        {9, 9, 0x00123456},
        {0, 0, kRed}, {1, 0, kRed}, {0, 1, kRed},
        {10, 0, kBlue}, {0, 0, kBlue}, {10, 5, kBlue}, {10, 5, kBlue}, {0, 0, kBlue}, {0, 5, kBlue},
    };
    EXPECT_EQ(Submitted(), want);
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iui_VBCOLOUR)).AsReal(), 0x0000FF) << "put back after the coloured forms";
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iui_VBALPHA)).AsReal(), 1);
}

TEST_F(IuiVertex, WhatTheHostDidNotProvideStopsTheBatch) {
    Start();
    CInstance* h = InitHost();
    EXPECT_NE(Raised(h, v_iui_vtx_begin), "") << "no buffer";
    CInstance* ready = BatchHost();
    Call(ready, v_iui_vtx_begin);
    Call(ready, v_iui_vtx, 1, 1);
    // Submitted while still being written: the vertex functions' own error.
    EXPECT_EQ(Raised(ready, v_iui_vtx_submit), "vertex_submit: Must finish with vertex_end() before submitting.");
}

}  // namespace
