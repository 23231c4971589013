// The draw state every 2D drawing call reads: the draw colour word (its top
// byte is the draw alpha), the draw alpha, the default draw colour, the pixel
// offsets, the circle precision with its unit-circle table and the corner-id
// switch. Module globals, main thread only. Unasserted: the state is read per draw.
#pragma once
#include <cstdint>

struct GR_Texture;

// Draw colour word = (draw alpha << 24) | (colour & 0xFFFFFF); returns it.
uint32_t Draw_SetColour(uint32_t colour);
// Alpha clamped to 0..1; the draw alpha becomes its byte, and the colour
// word's top byte with it; returns the colour word.
uint32_t Draw_SetAlpha(float alpha);
uint32_t Draw_GetColour();
// Draw alpha / 255.
float Draw_GetAlpha();
// The alpha byte 0..255.
int32_t Draw_GetAlphaByte();

// The colour word set whole, alpha byte included, the draw alpha untouched
// (start-up and game preparation).
void Draw_SetColourWord(uint32_t colour);
uint32_t Draw_GetDefaultColour();
void Draw_SetDefaultColour(uint32_t colour);
// The colour word back to the default colour word (game preparation).
void Draw_RestoreDefaultColour();
// The colour word back to the default and the alpha to 255 (the game ends).
void Draw_ResetColourState();

// What the game options say: a draw colour constant replaces the colour word
// and the default colour word whole; the primitive-edge switch gives both
// pixel offsets (1.0 on, 0.0 off).
void Draw_ApplyGameOptions(bool hasColour, uint32_t colour, float pixelOffset);

// Added to primitive coordinates; 1.0 each unless the game options zero them.
void Draw_SetPixelOffsets(float x, float y);
float Draw_PixelOffsetX();
float Draw_PixelOffsetY();

// Below 4 → 4, above 64 → 64, else rounded down to a multiple of 4; the
// unit-circle table is rebuilt only when the precision changes.
void Draw_SetCirclePrecision(int32_t precision);
int32_t Draw_GetCirclePrecision();
// Precision 24 and its table (early initialisation).
void Draw_InitCirclePrecision();
// Entry i of the current precision n is (cos, sin) of i·2π/n, i = 0..n.
const float* Draw_CircleCos();
const float* Draw_CircleSin();

// shader_enable_corner_id.
void Draw_SetCornerIds(bool on);
bool Draw_CornerIds();

// The four corner colours (top-left, top-right, bottom-right, bottom-left) of
// a quad drawn with `colour` at `alpha`; with corner ids on, the lowest bits
// of red and blue tell the corners apart. Valid until the next call.
const uint32_t* Draw_QuadColours(uint32_t colour, float alpha);

// What Draw_QuadColours answers from: white quads reuse the words made for an
// alpha within 0.0001 of the last one.
struct DrawQuadColourState {
    bool cornerIds = false;
    float whiteAlpha = 1.0f;
    uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteCornerIds[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t quad[4] = {};
};
extern DrawQuadColourState g_DrawQuadColourState;

// The one word all four corners of such a quad share, without a call (every
// sprite asks); false when the corners differ or the white words are to be
// made again: then Draw_QuadColours.
inline bool Draw_QuadColourWord(uint32_t colour, float alpha, uint32_t* word) {
    const DrawQuadColourState& s = g_DrawQuadColourState;
    if (s.cornerIds) return false;
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        const float d = alpha - s.whiteAlpha;
        if (d > 0.0001f || d < -0.0001f) return false;
        *word = s.white[0];
        return true;
    }
    const float scaled = alpha * 255.0f;
    const uint32_t alphaByte = scaled >= 255.0f ? 255u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    *word = (alphaByte << 24) | (colour & 0xFFFFFFu);
    return true;
}

// The draw depth (the z of every vertex made here), gfx's
// Graphics_SetDrawDepth: gpu_set_depth and layers write it.
float Draw_Depth();
void Draw_SetDepth(float depth);

// Everything above back to its value at load (tests, restart).
void Draw_ResetStateForTests();
