#include "runner/draw/primitive_builder.h"

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/gfx/batch.h"

namespace {
// Values up to this are texture page indices, never page-entry handles.
constexpr int64_t kHighestPageIndex = 16384;

struct Builder {
    int32_t kind = 0;
    int32_t page = -1;
    bool hasEntry = false;
    DrawPageEntry entry;
    float pageWidth = 0, pageHeight = 0;
    int32_t count = 0;
    VertexPCT store[kPrimitiveMaxVertices];
};
Builder g_builder;

void Append(float x, float y, float u, float v, uint32_t colour) {
    Builder& b = g_builder;
    if (b.count >= kPrimitiveMaxVertices) return;
    b.store[b.count++] = {u, v, colour, x, y, Draw_Depth()};
}

void AppendTextured(float x, float y, float u, float v, uint32_t colour) {
    const Builder& b = g_builder;
    if (b.hasEntry && b.pageWidth != 0.0f && b.pageHeight != 0.0f) {
        u = (float(b.entry.targetWidth) * u + float(b.entry.sourceX)) / b.pageWidth;
        v = (float(b.entry.targetHeight) * v + float(b.entry.sourceY)) / b.pageHeight;
    }
    Append(x, y, u, v, colour);
}

int32_t PrimitivesOf(int32_t kind, int32_t n) {
    switch (kind) {
        case kPrim_PointList: return n;
        case kPrim_LineList: return n / 2;
        case kPrim_LineStrip: return n - 1;
        case kPrim_TriangleList: return n / 3;
        case kPrim_TriangleStrip:
        case kPrim_TriangleFan: return n - 2;
        default: return 0;
    }
}
}  // namespace

void Draw_PrimitiveBegin(int32_t kind, int64_t texture) {
    Builder& b = g_builder;
    const DrawTextureLookup& lookup = Draw_GetTextureLookup();
    b.kind = kind;
    b.hasEntry = false;
    b.count = 0;
    b.page = int32_t(texture);
    if (lookup.pageResident && lookup.pageResident(texture)) return;
    if (texture == -1) return;
    DrawPageEntry entry;
    if (texture <= kHighestPageIndex || !lookup.pageEntry || !lookup.pageEntry(texture, &entry)) {
        // A large value that the registry did not issue is no address to follow.
        Error_RaiseText("Illegal texture supplied.");
        return;
    }
    b.hasEntry = true;
    b.entry = entry;
    b.page = entry.page;
    b.pageWidth = b.pageHeight = 0;
    if (lookup.pageSize) lookup.pageSize(entry.page, &b.pageWidth, &b.pageHeight);
}

void Draw_Vertex(float x, float y) { Append(x, y, 0.0f, 0.0f, Draw_GetColour()); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
    Append(x, y, 0.0f, 0.0f, Colour_WithAlpha(colour, Colour_AlphaToByte(alpha)));
}

void Draw_VertexTexture(float x, float y, float u, float v) { AppendTextured(x, y, u, v, Draw_GetColour()); }

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
    AppendTextured(x, y, u, v, Colour_WithAlpha(colour, Colour_AlphaToByte(alpha)));
}

void Draw_PrimitiveEnd() {
    const Builder& b = g_builder;
    if (PrimitivesOf(b.kind, b.count) < 1) return;
    const DrawTextureLookup& lookup = Draw_GetTextureLookup();
    GR_Texture* texture = lookup.pageTexture ? lookup.pageTexture(b.page) : nullptr;
    void* out = Graphics_AllocVerts(b.kind, texture, sizeof(VertexPCT), b.count);
    if (out) std::memcpy(out, b.store, sizeof(VertexPCT) * size_t(b.count));
}

int32_t Draw_PrimitiveVertexCount() { return g_builder.count; }
int32_t Draw_PrimitiveTexturePage() { return g_builder.page; }
