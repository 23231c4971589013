// Drawing vector sprites: one shape turned into batched triangles (coloured
// through a colour transform, gradient and bitmap fills mapped onto their
// textures, an anti-aliasing fringe of thin quads whose outer edge fades out),
// the static buffers the render cache keeps of shapes without textured fills,
// and the two sprite drawers with the first layout's clipping layers drawn
// through the stencil buffer. Main thread only: the scratch arrays are shared.
#pragma once
#include <cstdint>

class CSprite;
struct GR_Texture;
struct VectorShape;
struct DeviceVertexBuffer;

// Meshes with more vertices (or fringe offsets) than this are skipped.
constexpr uint32_t kVectorMaxMeshVertices = 65536;

// One draw of a shape. M maps shape space to the room (row vectors, only its
// 2D part read); s is the fringe width in shape units; G maps gradient space
// to texture coordinates; c is the draw colour word (alpha in bits 24-31),
// mult (256 = 1.0) and add the colour transform by colour byte; T0 and
// (tu, tv) the sprite's first texture and its top-left texel. Answers the
// triangles drawn, fringe quads counted as two.
struct VectorDrawArgs {
    const CSprite* sprite = nullptr;
    const VectorShape* shape = nullptr;
    const float* M = nullptr;
    float s = 1;
    bool antialias = false;
    bool shaderFlag = false;
    const float* G = nullptr;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t mult[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    GR_Texture* T0 = nullptr;
    float tu = 0, tv = 0;
};
int32_t VectorShape_Draw(const VectorDrawArgs& a);

// The effective multipliers of a draw colour and a transform.
void VectorShape_EffectiveMultipliers(uint32_t colour, const int32_t mult[4], int32_t out[4]);

// A static buffer of the shape's vertices in shape space (a shape without
// textured fills), written as the direct drawing writes them. `vertexCount`
// answers what was written: meshes skipped for too many fringe offsets leave
// nothing behind. False when the device makes no buffer.
bool VectorShape_BuildVertexBuffer(const VectorShape* shape, float s, bool antialias, bool shaderFlag,
                                   const int32_t effMult[4], const int32_t add[4], float tu, float tv,
                                   DeviceVertexBuffer** out, int32_t* vertexCount);

// The drawers of the two kinds; `frame` is wrapped here (first layout) or
// already (second layout). Angles in degrees, colour red in the low byte.
void VectorSprite_DrawSWF(CSprite* sprite, int32_t frame, float originX, float originY, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour, float alpha);
void VectorSprite_DrawSVG(CSprite* sprite, int32_t frame, float originX, float originY, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour, float alpha);

// The fringe scale of a local-to-room matrix at an anti-aliasing level: the
// shape units that cover `level` pixels at the current transform.
float VectorSprite_FringeScale(const float L[16], float level);
