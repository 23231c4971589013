// The primitive a script builds vertex by vertex (draw_primitive_begin …
// draw_primitive_end): up to 1001 textured vertices kept until the next begin.
// Main thread only. Unasserted: vertices are added one by one.
#pragma once
#include <cstdint>

constexpr int32_t kPrimitiveMaxVertices = 1001;

// `texture`: a resident texture page index, -1 for none, or a page-entry
// handle issued by the page registry; anything else raises
// "Illegal texture supplied." and the builder keeps no entry.
void Draw_PrimitiveBegin(int32_t kind, int64_t texture);
// Each appends one vertex (no pixel offsets) until the store is full; later
// ones are dropped.
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
// With a page entry, u and v run over the entry and are mapped onto its page.
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Submits every stored vertex when the kind makes at least one primitive of
// them; the store stays, so a second end submits it again.
void Draw_PrimitiveEnd();

// The builder's state, for tests and the texture builtins.
int32_t Draw_PrimitiveVertexCount();
int32_t Draw_PrimitiveTexturePage();
