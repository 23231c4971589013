// Vertex batching for the host: flat-coloured vertices, triangles and
// rectangles written into one vertex buffer and drawn in one submission. It
// keeps nothing of its own: the buffer, its format and the current colour and
// alpha are variables the host sets on itself (iui_VB, iui_VF, iui_VBCOLOUR,
// iui_VBALPHA). The coloured forms borrow the current colour and alpha and put
// them back after the shape.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
constexpr int32_t kTriangleList = 4;
constexpr int32_t kNoTexture = -1;

// iui_VB as it is passed on: truncated to an integer.
int32_t Buffer(const kvl::Frame& f) { return f.Self(v_iui_VB).AsInt(); }
}  // namespace

// function iui_vtx_begin(): the buffer filled anew.
KVL_SCRIPT(kvl_Script_iui_vtx_begin) {
    kvl::Frame f(self, other, result);
    const int32_t format = (f.Line(2), f.Self(v_iui_VF).AsInt());
    f.Call(b_vertex_begin, Buffer(f), format);
    return f.Return();
}

// function iui_vtx(x, y): one vertex in the current colour and alpha.
KVL_SCRIPT(kvl_Script_iui_vtx) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Call(b_vertex_position, Buffer(f), args[0], args[1]);
    const int32_t colour = (f.Line(3), f.Self(v_iui_VBCOLOUR).AsInt());
    f.Call(b_vertex_colour, Buffer(f), colour, f.Self(v_iui_VBALPHA));
    return f.Return();
}

// function iui_vtx_col(x, y, colour, alpha): one vertex in the given colour.
KVL_SCRIPT(kvl_Script_iui_vtx_col) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    f.Line(2), f.Call(b_vertex_position, Buffer(f), args[0], args[1]);
    f.Line(3), f.Call(b_vertex_colour, Buffer(f), args[2].AsInt(), args[3]);
    return f.Return();
}

// function iui_vtx_tri(x1, y1, x2, y2, x3, y3): three vertices in this order.
KVL_SCRIPT(kvl_Script_iui_vtx_tri) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    f.Line(2), f.Call(kvl_Script_iui_vtx, args[0], args[1]);
    f.Line(3), f.Call(kvl_Script_iui_vtx, args[2], args[3]);
    f.Line(4), f.Call(kvl_Script_iui_vtx, args[4], args[5]);
    return f.Return();
}

// function iui_vtx_tri_col(x1, y1, x2, y2, x3, y3, colour, alpha).
KVL_SCRIPT(kvl_Script_iui_vtx_tri_col) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value colour = (f.Line(2), f.Self(v_iui_VBCOLOUR));
    kvl::Value alpha = (f.Line(3), f.Self(v_iui_VBALPHA));
    f.Line(4), f.Self(v_iui_VBCOLOUR) = args[6];
    f.Line(5), f.Self(v_iui_VBALPHA) = args[7];
    f.Line(6), f.Call(kvl_Script_iui_vtx_tri, args[0], args[1], args[2], args[3], args[4], args[5]);
    f.Line(7), f.Self(v_iui_VBCOLOUR) = colour;
    f.Line(8), f.Self(v_iui_VBALPHA) = alpha;
    return f.Return();
}

// function iui_vtx_rect(x1, y1, x2, y2): two triangles of the same winding,
// the corners taken as they come.
KVL_SCRIPT(kvl_Script_iui_vtx_rect) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    f.Line(2), f.Call(kvl_Script_iui_vtx, args[0], args[1]);
    f.Line(3), f.Call(kvl_Script_iui_vtx, args[2], args[1]);
    f.Line(4), f.Call(kvl_Script_iui_vtx, args[0], args[3]);
    f.Line(5), f.Call(kvl_Script_iui_vtx, args[0], args[3]);
    f.Line(6), f.Call(kvl_Script_iui_vtx, args[2], args[1]);
    f.Line(7), f.Call(kvl_Script_iui_vtx, args[2], args[3]);
    return f.Return();
}

// function iui_vtx_rect_col(x1, y1, x2, y2, colour, alpha).
KVL_SCRIPT(kvl_Script_iui_vtx_rect_col) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value colour = (f.Line(2), f.Self(v_iui_VBCOLOUR));
    kvl::Value alpha = (f.Line(3), f.Self(v_iui_VBALPHA));
    f.Line(4), f.Self(v_iui_VBCOLOUR) = args[4];
    f.Line(5), f.Self(v_iui_VBALPHA) = args[5];
    f.Line(6), f.Call(kvl_Script_iui_vtx_rect, args[0], args[1], args[2], args[3]);
    f.Line(7), f.Self(v_iui_VBCOLOUR) = colour;
    f.Line(8), f.Self(v_iui_VBALPHA) = alpha;
    return f.Return();
}

// function iui_vtx_end(): the buffer closed.
KVL_SCRIPT(kvl_Script_iui_vtx_end) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_vertex_end, Buffer(f));
    return f.Return();
}

// function iui_vtx_submit(): the whole buffer drawn as a triangle list
// without a texture.
KVL_SCRIPT(kvl_Script_iui_vtx_submit) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_vertex_submit, Buffer(f), kTriangleList, kNoTexture);
    return f.Return();
}
