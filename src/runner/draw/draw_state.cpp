#include "runner/draw/draw_state.h"

#include <cmath>

#include "runner/draw/colour.h"
#include "runner/draw/draw_textures.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"

namespace {
constexpr int32_t kMaxPrecision = 64;

struct DrawState {
    uint32_t colour = 0xFF000000u;
    int32_t alpha = 255;
    uint32_t defaultColour = 0xFFFFFFFFu;
    float offsetX = 1.0f, offsetY = 1.0f;
    int32_t precision = 0;  // no table until the first precision is set
    float cosines[kMaxPrecision + 1] = {};
    float sines[kMaxPrecision + 1] = {};
};
DrawState g_draw;

// The texture table of the graphics floor, as drawing reads it.
bool PageResident(int64_t value) {
    return value >= 0 && value <= INT32_MAX && Texture_EnsureLoaded(int32_t(value), false, false, false, true);
}
GR_Texture* PageTexture(int32_t page) {
    const TexturePage* p = Texture_Get(page);
    return p ? p->texture : nullptr;
}
bool PageSize(int32_t page, float* width, float* height) {
    const TexturePage* p = Texture_Get(page);
    if (!p) return false;
    *width = float(p->width), *height = float(p->height);
    return true;
}
bool PageEntry(int64_t handle, DrawPageEntry* out) {
    const TexturePageEntry* e = TPE_FromHandle(double(handle));
    if (!e) return false;
    out->page = TPE_TextureId(*e);
    out->sourceX = uint16_t(e->sourceX), out->sourceY = uint16_t(e->sourceY);
    out->targetWidth = uint16_t(e->targetWidth), out->targetHeight = uint16_t(e->targetHeight);
    return true;
}
constexpr DrawTextureLookup kPageTable{PageResident, PageTexture, PageSize, PageEntry, nullptr};

DrawTextureLookup g_lookup = kPageTable;
}  // namespace

uint32_t Draw_SetColour(uint32_t colour) {
    g_draw.colour = Colour_WithAlpha(colour, uint32_t(g_draw.alpha));
    return g_draw.colour;
}

uint32_t Draw_SetAlpha(float alpha) {
    g_draw.alpha = int32_t(Colour_AlphaToByte(alpha));
    g_draw.colour = Colour_WithAlpha(g_draw.colour, uint32_t(g_draw.alpha));
    return g_draw.colour;
}

uint32_t Draw_GetColour() { return g_draw.colour; }
float Draw_GetAlpha() { return float(g_draw.alpha) / 255.0f; }
int32_t Draw_GetAlphaByte() { return g_draw.alpha; }

void Draw_SetColourWord(uint32_t colour) { g_draw.colour = colour; }
uint32_t Draw_GetDefaultColour() { return g_draw.defaultColour; }
void Draw_SetDefaultColour(uint32_t colour) { g_draw.defaultColour = colour; }
void Draw_RestoreDefaultColour() { g_draw.colour = g_draw.defaultColour; }
void Draw_ResetColourState() {
    g_draw.colour = g_draw.defaultColour;
    g_draw.alpha = 255;
}

void Draw_ApplyGameOptions(bool hasColour, uint32_t colour, float pixelOffset) {
    if (hasColour) g_draw.colour = g_draw.defaultColour = colour;
    g_draw.offsetX = g_draw.offsetY = pixelOffset;
}

void Draw_SetPixelOffsets(float x, float y) {
    g_draw.offsetX = x;
    g_draw.offsetY = y;
}
float Draw_PixelOffsetX() { return g_draw.offsetX; }
float Draw_PixelOffsetY() { return g_draw.offsetY; }

void Draw_SetCirclePrecision(int32_t precision) {
    const int32_t p = precision < 4 ? 4 : precision > kMaxPrecision ? kMaxPrecision : precision & ~3;
    if (p == g_draw.precision) return;
    g_draw.precision = p;
    for (int32_t i = 0; i <= p; ++i) {
        const float angle = float(2 * i) * 3.1415927f / float(p);
        g_draw.cosines[i] = std::cos(angle);
        g_draw.sines[i] = std::sin(angle);
    }
}
int32_t Draw_GetCirclePrecision() { return g_draw.precision; }
void Draw_InitCirclePrecision() { Draw_SetCirclePrecision(24); }
const float* Draw_CircleCos() { return g_draw.cosines; }
const float* Draw_CircleSin() { return g_draw.sines; }

DrawQuadColourState g_DrawQuadColourState;

void Draw_SetCornerIds(bool on) { g_DrawQuadColourState.cornerIds = on; }
bool Draw_CornerIds() { return g_DrawQuadColourState.cornerIds; }

const uint32_t* Draw_QuadColours(uint32_t colour, float alpha) {
    DrawQuadColourState& q = g_DrawQuadColourState;
    const float scaled = alpha * 255.0f;
    // Compared, not converted, so that out-of-range alphas stay defined.
    const uint32_t alphaByte = scaled >= 255.0f ? 255u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    const uint32_t withAlpha = (alphaByte << 24) | (colour & 0xFFFFFFu);
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        if (std::fabs(alpha - q.whiteAlpha) > 0.0001f) {
            q.whiteAlpha = alpha;
            const uint32_t base = withAlpha & 0xFFFEFFFEu;
            for (uint32_t& c : q.white) c = withAlpha;
            q.whiteCornerIds[0] = base;
            q.whiteCornerIds[1] = base | 1u;
            q.whiteCornerIds[2] = base | 0x10000u;
            q.whiteCornerIds[3] = withAlpha | 0x10001u;
        }
        return q.cornerIds ? q.whiteCornerIds : q.white;
    }
    if (q.cornerIds) {
        const uint32_t base = withAlpha & 0xFFFEFFFEu;
        q.quad[0] = base;
        q.quad[1] = base | 1u;
        q.quad[2] = base | 0x10000u;
        q.quad[3] = withAlpha | 0x10001u;
    } else {
        for (uint32_t& c : q.quad) c = withAlpha;
    }
    return q.quad;
}

// One depth for every vertex, whichever floor writes it.
float Draw_Depth() { return Graphics_DrawDepthNow(); }
void Draw_SetDepth(float depth) { Graphics_SetDrawDepth(depth); }

void Draw_ResetStateForTests() {
    g_draw = DrawState{};
    g_DrawQuadColourState = DrawQuadColourState{};
    Draw_InitCirclePrecision();
}

void Draw_SetTextureLookup(const DrawTextureLookup* lookup) { g_lookup = lookup ? *lookup : kPageTable; }
const DrawTextureLookup& Draw_GetTextureLookup() { return g_lookup; }

GR_Texture* Draw_WhiteTexture() { return g_lookup.whitePage ? g_lookup.whitePage() : GR_WhiteTexture(); }
