// Drawing text: the font's line-drawing family (one quad per glyph into the
// vertex batch) and the draw_text family's placement of lines.
#include <cmath>

#include "runner/draw/colour.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/font.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/page_draw.h"
#include "runner/draw/sprite_draw.h"
#include "runner/draw/text.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// The lines of the draw_text family, reused from call to call.
TextLineList g_drawLines;

// The page a glyph sheet or cache lies on, resident; null when there is none.
const TexturePage* GlyphPage(const CFontKV* f) {
    const int32_t id = f->TextureId();
    if (id < 0) return nullptr;
    const TexturePage* page = Texture_Get(id);
    return page && page->texture ? page : nullptr;
}

// What the glyph quads of one line share: the font's resident page, the
// corner colours, the SDF spread glyphs are padded by, the texel inset and
// where the font's sheet starts on the page.
struct GlyphQuads {
    const TexturePage* page = nullptr;
    uint32_t colours[4];
    float spread = 0, inset = 0, sheetX = 0, sheetY = 0;

    // False when the font has no resident page.
    bool Begin(const CFontKV* font, uint32_t colour, float alpha) {
        page = GlyphPage(font);
        if (!page) return false;
        const uint32_t* q = Draw_QuadColours(colour, alpha);
        for (int k = 0; k < 4; ++k) colours[k] = q[k];
        spread = font->sdfEnabled ? float(font->sdfSpread) : 0.0f;
        inset = font->texelInset;
        sheetX = font->sheetEntry ? float(font->sheetEntry->sourceX) : 0.0f;
        sheetY = font->sheetEntry ? float(font->sheetEntry->sourceY) : 0.0f;
        return true;
    }
    // The glyph's texels, a texel and the inset wider all round, onto the
    // corners; false when the batch took no more.
    bool Write(const FontGlyph* g, const QuadCorners& c) const {
        const float u0 = (sheetX + float(g->x) - 1.0f - inset) * page->texelWidth;
        const float v0 = (sheetY + float(g->y) - 1.0f - inset) * page->texelHeight;
        const float u1 = (sheetX + float(g->x) - 1.0f + float(g->w + 2) + inset) * page->texelWidth;
        const float v1 = (sheetY + float(g->y) - 1.0f + float(g->h + 2) + inset) * page->texelHeight;
        return TPE_WriteQuad(page->texture, c, u0, v0, u1, v1, colours);
    }
};

// Walks a line's characters: each with its glyph (null when the font has
// none) and its kerning after the glyph before it (0 after a missing glyph or
// without pairs); `each` answers false to stop the line.
template <class Each>
void ForEachGlyph(CFontKV* font, const uint32_t* s, Each&& each) {
    const FontGlyph* previous = nullptr;
    for (; *s; ++s) {
        const FontGlyph* g = font->FindGlyph(int32_t(*s), true);
        const float kerning = g && previous && g->kerningCount ? float(g->KerningFor(previous->ch)) : 0.0f;
        if (!each(*s, g, kerning)) return;
        previous = g;
    }
}

// An upright quad's corners from its edges.
QuadCorners Upright(float left, float top, float right, float bottom) {
    return {{left, right, right, left}, {top, top, bottom, bottom}};
}

// Corner colours at fractions of a line's width: left edge, right edge.
void GradientColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float f0, float f1, uint32_t out[4]) {
    out[0] = Colour_Merge(c1, c2, f0);
    out[1] = Colour_Merge(c1, c2, f1);
    out[2] = Colour_Merge(c4, c3, f1);
    out[3] = Colour_Merge(c4, c3, f0);
}

// One or two passes over the lines: a drop-shadow pass first when the font
// is an SDF font whose settings ask for one, each pass inside the SDF
// shader's begin and end. draw(dx, dy) draws every line moved by (dx, dy).
template <class Draw>
void RunPasses(CFontKV* font, const FontEffectParams* settings, Draw&& draw) {
    const bool sdf = font->IsSDF();
    const bool shadow = sdf && Font_HasDropShadowPass(font, settings);
    const FontEffectParams& effects = settings ? *settings : font->effects;
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        const bool shadowPass = pass == 0;
        if (sdf) Font_BeginSDFDraw(font, shadowPass, settings);
        draw(shadowPass ? effects.dropShadowOffsetX : 0.0f, shadowPass ? effects.dropShadowOffsetY : 0.0f);
        if (sdf) Font_EndSDFDraw();
    }
}

}  // namespace

// ---- the line-drawing family ----------------------------------------------------------

void CFontKV::DrawLine(float x, float y, const uint32_t* s, uint32_t colour, float alpha) {
    y -= float(ascenderOffset) * yscale;
    if (IsSprite()) {
        CSprite* sprite = Sprite_Get(spriteIndex);
        if (!sprite) return;
        ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float) {
            if (!g) return true;
            if (ch != 32)
                Sprite_DrawExt(sprite, float(g->w), x + float(g->offset) * xscale, y + float(g->yoffset) * yscale,
                               xscale, yscale, 0.0f, colour, alpha);
            x += float(g->shift) * xscale;
            return true;
        });
        return;
    }
    GlyphQuads quads;
    if (!quads.Begin(this, colour, alpha)) return;
    const float t = quads.spread, i = quads.inset;
    ForEachGlyph(this, s, [&](uint32_t, const FontGlyph* g, float kerning) {
        if (!g) return true;
        if (kerning != 0.0f) x += kerning * xscale;
        if (g->w * g->h > 0) {
            const float left = x + (float(g->offset) - t) * xscale - 1.0f - i;
            const float top = y + (float(g->yoffset) - t) * yscale - 1.0f - i;
            const float right = left + float(g->w + 2) * xscale + 2.0f * i;
            const float bottom = top + float(g->h + 2) * yscale + 2.0f * i;
            if (!quads.Write(g, Upright(left, top, right, bottom))) return false;
        }
        x += float(g->shift) * xscale;
        return true;
    });
}

void CFontKV::DrawLineColour(float x, float y, const uint32_t* s, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             float alpha) {
    y -= float(ascenderOffset) * yscale;
    const int32_t lineWidth = StringWidth(s, 0.0f);
    const float W = lineWidth > 0 ? float(lineWidth) : 1.0f;  // a line of no width draws its first colours
    const float t = sdfEnabled ? float(sdfSpread) : 0.0f;
    CSprite* sprite = IsSprite() ? Sprite_Get(spriteIndex) : nullptr;
    if (IsSprite() && !sprite) return;
    const bool ownPage = !sheetEntry;
    if (!IsSprite() && !GlyphPage(this)) return;
    float run = 0;
    uint32_t cols[4];
    ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float kerning) {
        if (!g) return true;
        const float advance = float(g->shift) * xscale;
        GradientColours(c1, c2, c3, c4, run / W, (run + advance) / W, cols);
        if (sprite) {
            if (ch != 32) {
                const float px = x - float(sprite->originX) * xscale + float(g->offset) * xscale;
                const float py = y - float(sprite->originY) * yscale + float(g->yoffset) * yscale;
                Sprite_DrawGeneral(sprite, float(g->w), 0.0f, 0.0f, float(sprite->width), float(sprite->height), px, py,
                                   xscale, yscale, 0.0f, cols[0], cols[1], cols[2], cols[3], alpha);
            }
        } else {
            if (kerning != 0.0f) x += kerning * xscale;
            if (g->w * g->h > 0) {
                const float left = float(g->x - 1), top = float(g->y - 1);
                const float px = x + float(g->offset) - t - 1.0f, py = y + float(g->yoffset) - t - 1.0f;
                if (ownPage)
                    Texture_DrawGeneral(texturePage, left, top, float(g->w + 2), float(g->h + 2), px, py, 1.0f, 1.0f,
                                        0.0f, cols[0], cols[1], cols[2], cols[3], alpha);
                else
                    TPE_DrawGeneral(sheetEntry, left, top, float(g->w + 2), float(g->h + 2), px, py, xscale, yscale,
                                    0.0f, cols[0], cols[1], cols[2], cols[3], alpha);
            }
        }
        x += advance;
        run += advance;
        return true;
    });
}

void CFontKV::DrawLineTransformed(float x, float y, const uint32_t* s, float xscaleArg, float yscaleArg, float angle,
                                  uint32_t colour, float alpha) {
    const float xs = xscale * xscaleArg, ys = yscale * yscaleArg;
    const bool turned = std::fabs(angle) >= 0.001f;
    const float a = angle * kDegToRad;
    const float ca = turned ? std::cos(a) : 1.0f, sa = turned ? std::sin(a) : 0.0f;
    // The pen moves along (ca, -sa); "down" is (sa, ca).
    x -= float(ascenderOffset) * ys * sa;
    y -= float(ascenderOffset) * ys * ca;
    if (IsSprite()) {
        CSprite* sprite = Sprite_Get(spriteIndex);
        if (!sprite) return;
        ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float) {
            if (!g) return true;
            if (ch != 32) {
                const float u = float(g->offset) * xs, v = float(g->yoffset) * ys;
                Sprite_DrawExt(sprite, float(g->w), x + u * ca + v * sa, y - u * sa + v * ca, xs, ys, angle, colour,
                               alpha);
            }
            x += float(g->shift) * xs * ca;
            y -= float(g->shift) * xs * sa;
            return true;
        });
        return;
    }
    GlyphQuads quads;
    if (!quads.Begin(this, colour, alpha)) return;
    const float t = quads.spread, i = quads.inset;
    ForEachGlyph(this, s, [&](uint32_t, const FontGlyph* g, float kerning) {
        if (!g) return true;
        if (kerning != 0.0f) {
            const float k = kerning * xs;
            x += k * ca;
            y -= k * sa;
        }
        if (g->w * g->h > 0) {
            QuadCorners c;
            if (!turned) {
                const float left = x + (float(g->offset) - 1.0f - t) * xs - i;
                const float top = y + (float(g->yoffset) - 1.0f - t) * ys - i;
                c = Upright(left, top, left + float(g->w + 2) * xs + 2.0f * i, top + float(g->h + 2) * ys + 2.0f * i);
            } else {
                const float u0 = (float(g->offset) - 1.0f - t) * xs, u1 = (float(g->offset + g->w) + 1.0f - t) * xs;
                const float v0 = (float(g->yoffset) - 1.0f - t) * ys, v1 = (float(g->yoffset + g->h) + 1.0f - t) * ys;
                const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
                for (int k = 0; k < 4; ++k) {
                    const float grow = k < 2 ? -i : i;
                    c.x[k] = x + us[k] * ca + vs[k] * sa + grow;
                    c.y[k] = y - us[k] * sa + vs[k] * ca + grow;
                }
            }
            if (!quads.Write(g, c)) return false;
        }
        x += float(g->shift) * xs * ca;
        y -= float(g->shift) * xs * sa;
        return true;
    });
}

void CFontKV::DrawLineTransformedColour(float x, float y, const uint32_t* s, float xscaleArg, float yscaleArg,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    const float xs = xscale * xscaleArg, ys = yscale * yscaleArg;
    const float a = angle * kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    x -= float(ascenderOffset) * ys * sa;
    y -= float(ascenderOffset) * ys * ca;
    const int32_t lineWidth = StringWidth(s, 0.0f);
    const float W = lineWidth > 0 ? float(lineWidth) : 1.0f;
    const float t = sdfEnabled ? float(sdfSpread) : 0.0f;
    CSprite* sprite = IsSprite() ? Sprite_Get(spriteIndex) : nullptr;
    if (IsSprite() && !sprite) return;
    if (!IsSprite() && !GlyphPage(this)) return;
    float run = 0;
    uint32_t cols[4];
    ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float kerning) {
        if (!g) return true;
        const float fontAdvance = float(g->shift) * xscale;
        GradientColours(c1, c2, c3, c4, run / W, (run + fontAdvance) / W, cols);
        if (sprite) {
            if (ch != 32) {
                const float u = (float(g->offset) - float(sprite->originX)) * xs;
                const float v = (float(g->yoffset) - float(sprite->originY)) * ys;
                Sprite_DrawGeneral(sprite, float(g->w), 0.0f, 0.0f, float(sprite->width), float(sprite->height),
                                   x + u * ca + v * sa, y - u * sa + v * ca, xs, ys, angle, cols[0], cols[1], cols[2],
                                   cols[3], alpha);
            }
        } else {
            if (kerning != 0.0f) {
                const float k = kerning * xs;
                x += k * ca;
                y -= k * sa;
            }
            if (g->w * g->h > 0) {
                const float u = (float(g->offset) - t - 1.0f) * xs, v = (float(g->yoffset) - t - 1.0f) * ys;
                const float px = x + u * ca + v * sa, py = y - u * sa + v * ca;
                const float left = float(g->x - 1), top = float(g->y - 1);
                if (!sheetEntry)
                    Texture_DrawGeneral(texturePage, left, top, float(g->w + 2), float(g->h + 2), px, py, xs, ys, a,
                                        cols[0], cols[1], cols[2], cols[3], alpha);
                else
                    TPE_DrawGeneral(sheetEntry, left, top, float(g->w + 2), float(g->h + 2), px, py, xs, ys, a,
                                    cols[0], cols[1], cols[2], cols[3], alpha);
            }
        }
        x += float(g->shift) * xs * ca;
        y -= float(g->shift) * xs * sa;
        run += fontAdvance;
        return true;
    });
}

void CFontKV::DrawLineSpaced(float x, float y, const uint32_t* s, uint32_t colour, float alpha, float charSpacing,
                             float wordSpacing, bool baseline) {
    if (baseline) y += float(lineHeight - ascender - ascenderOffset) * yscale;
    // The spacing follows every character, one the font lacks too.
    auto space = [&](uint32_t ch) {
        x += charSpacing;
        if (ch == 32) x += wordSpacing;
    };
    if (IsSprite()) {
        CSprite* sprite = Sprite_Get(spriteIndex);
        if (!sprite) return;
        ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float) {
            if (g) {
                if (ch != 32)
                    Sprite_DrawExt(sprite, float(g->w), x + (float(sprite->originX) + float(g->offset)) * xscale,
                                   y + (float(sprite->originY) + float(g->yoffset)) * yscale, xscale, yscale, 0.0f,
                                   colour, alpha);
                x += float(g->shift) * xscale;
            }
            space(ch);
            return true;
        });
        return;
    }
    GlyphQuads quads;
    if (!quads.Begin(this, colour, alpha)) return;
    const float t = quads.spread, i = quads.inset;
    ForEachGlyph(this, s, [&](uint32_t ch, const FontGlyph* g, float kerning) {
        if (g) {
            if (kerning != 0.0f) x += kerning * xscale;
            if (g->w * g->h > 0) {
                const float left = x + (float(g->offset) - t) * xscale - 1.0f - i;
                const float top = y - 1.0f - t + float(g->yoffset) - i;
                const float right = left + float(g->w + 2) * xscale + 2.0f * i;
                const float bottom = top + float(g->h + 2) * yscale + 2.0f * i;
                if (!quads.Write(g, Upright(left, top, right, bottom))) return false;
            }
            x += float(g->shift) * xscale;
        }
        space(ch);
        return true;
    });
}

// ---- the draw_text family --------------------------------------------------------------

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* font = Text_EnsureFont();
    TextLineList& lines = g_drawLines;
    lines.Clear();
    Text_BreakLines(text, wrapWidth, &lines);
    const int32_t n = lines.Count();
    if (n == 0) return;
    const int32_t L = font->GetLineHeight();
    // In 64 bits: a separation near the 32-bit limit must not wrap round.
    const int64_t sep = separation < 0 ? L : separation;
    const int32_t valign = Text_GetVAlign(), halign = Text_GetHAlign();
    if (valign == 1) y -= float(L / 2 + ((n - 1) * sep) / 2);
    else if (valign == 2) y -= float(L + (n - 1) * sep);
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    RunPasses(font, nullptr, [&](float dx, float dy) {
        float ly = y + dy;
        for (const TextLine& l : lines.lines) {
            const uint32_t* s = lines.Text(l);
            if (*s) {
                float lx = x + dx;
                if (halign) {
                    const int32_t w = font->StringWidth(s, 0.0f);
                    lx -= float(halign == 1 ? w / 2 : w);
                }
                font->DrawLine(lx, ly, s, colour, alpha);
            }
            ly += float(sep);
        }
    });
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* font = Text_EnsureFont();
    TextLineList& lines = g_drawLines;
    lines.Clear();
    Text_BreakLines(text, wrapWidth, &lines);
    const int32_t n = lines.Count();
    if (n == 0) return;
    const int32_t L = font->GetLineHeight();
    const int64_t sep = separation < 0 ? L : separation;
    const int32_t valign = Text_GetVAlign(), halign = Text_GetHAlign();
    if (valign == 1) y -= float((sep * n) / 2);
    else if (valign == 2) y -= float(sep * n);
    RunPasses(font, nullptr, [&](float dx, float dy) {
        float ly = y + dy;
        for (const TextLine& l : lines.lines) {
            const uint32_t* s = lines.Text(l);
            if (*s) {
                float lx = x + dx;
                if (halign) {
                    const int32_t w = font->StringWidth(s, 0.0f);
                    lx -= float(halign == 1 ? w / 2 : w);
                }
                font->DrawLineColour(lx, ly, s, c1, c2, c3, c4, alpha);
            }
            ly += float(sep);
        }
    });
}

namespace {

// The transformed variants: lines step along the turned "down" direction
// and are aligned along the turned baseline; the colour flag picks the member.
void DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                     float yscale, float angle, const uint32_t* colours, float alpha) {
    CFontKV* font = Text_EnsureFont();
    TextLineList& lines = g_drawLines;
    lines.Clear();
    Text_BreakLines(text, wrapWidth, &lines);
    const int32_t n = lines.Count();
    if (n == 0) return;
    const int32_t L = font->GetLineHeight();
    const float sep = float(separation < 0 ? L : separation);
    const float a = angle * kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    const int32_t valign = Text_GetVAlign(), halign = Text_GetHAlign();
    const float block = float(n) * sep * yscale;
    if (valign == 1) x -= block * sa * 0.5f, y -= block * ca * 0.5f;
    else if (valign == 2) x -= block * sa, y -= block * ca;
    const uint32_t colour = Draw_GetColour();
    const float drawAlpha = colours ? alpha : Draw_GetAlpha();
    RunPasses(font, nullptr, [&](float dx, float dy) {
        // The shadow's offset is scaled and turned like a glyph's.
        const float ox = dx * xscale, oy = dy * yscale;
        float lx0 = x + ox * ca + oy * sa, ly0 = y - ox * sa + oy * ca;
        for (const TextLine& l : lines.lines) {
            const uint32_t* s = lines.Text(l);
            if (*s) {
                float lx = lx0, ly = ly0;
                if (halign) {
                    const float w = float(font->StringWidth(s, 0.0f)) * xscale * (halign == 1 ? 0.5f : 1.0f);
                    lx -= w * ca;
                    ly += w * sa;
                }
                if (colours)
                    font->DrawLineTransformedColour(lx, ly, s, xscale, yscale, angle, colours[0], colours[1],
                                                    colours[2], colours[3], drawAlpha);
                else
                    font->DrawLineTransformed(lx, ly, s, xscale, yscale, angle, colour, drawAlpha);
            }
            lx0 += sep * yscale * sa;
            ly0 += sep * yscale * ca;
        }
    });
}

}  // namespace

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle) {
    KV_ASSERT(Thread_IsMain());
    DrawTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle, nullptr, 0.0f);
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle, colours, alpha);
}

void Text_DrawTextElement(float x, float y, const TextLineList& lines, float charSpacing,
                          const FontEffectParams* effects, bool baseline) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* font = Text_EnsureFont();
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    RunPasses(font, effects, [&](float dx, float dy) {
        for (const TextLine& l : lines.lines) {
            const uint32_t* s = lines.Text(l);
            if (*s)
                font->DrawLineSpaced(x + dx + l.xOffset, y + dy + l.y, s, colour, alpha, charSpacing, l.wordSpacing,
                                     baseline);
        }
    });
}
