// The captions' two fonts, drawn from a face at build time: fnt_caption, a
// bitmap font 12 high, and fnt_caption_sdf, a distance-field font 24 high
// with a spread of 4 (alpha 0.5 on the outline, 4 texels of distance either
// way from 0 to 1). One texture page holds both; the glyph table below is the
// fonts' layout, so the page and the description lines cannot disagree.
// Characters the face lacks stay blank cells of the same metrics.
#include "caption_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct GlyphCell {
    int code, x, y, w, h, advance, offset;
    const char* extra;  // kerning and the like, written after the glyph
};

// fnt_caption: a row 12 high from (0, 0) of its entry.
constexpr GlyphCell kCaption[] = {
    {32, 0, 0, 4, 12, 4, 0, ""},       {46, 70, 0, 3, 12, 4, 0, ""},     {63, 4, 0, 6, 12, 7, 0, ""},
    {65, 10, 0, 7, 12, 8, 0, " kern=86:-1"},                               {67, 73, 0, 7, 12, 8, 0, ""},
    {72, 17, 0, 7, 12, 8, 0, ""},      {73, 80, 0, 7, 12, 8, 0, ""},     {84, 87, 0, 7, 12, 8, 0, ""},
    {86, 24, 0, 7, 12, 8, 0, ""},      {87, 94, 0, 7, 12, 8, 0, ""},     {97, 101, 0, 7, 12, 8, 0, ""},
    {98, 108, 0, 7, 12, 8, 0, ""},     {99, 115, 0, 7, 12, 8, 0, ""},    {100, 122, 0, 7, 12, 8, 0, ""},
    {101, 129, 0, 7, 12, 8, 0, ""},    {102, 136, 0, 7, 12, 8, 0, ""},   {103, 143, 0, 7, 12, 8, 0, ""},
    {104, 150, 0, 7, 12, 8, 0, ""},    {105, 31, 0, 3, 12, 4, 0, ""},    {108, 157, 0, 3, 12, 4, 0, ""},
    {109, 160, 0, 7, 12, 8, 0, ""},    {110, 167, 0, 7, 12, 8, 0, ""},   {111, 174, 0, 7, 12, 8, 0, ""},
    {112, 181, 0, 7, 12, 8, 0, ""},    {114, 188, 0, 7, 12, 8, 0, ""},   {115, 195, 0, 7, 12, 8, 0, ""},
    {116, 202, 0, 3, 12, 4, 0, ""},    {118, 205, 0, 7, 12, 8, 0, ""},   {12290, 34, 0, 12, 12, 12, 0, ""},
    {19990, 46, 0, 12, 12, 12, 0, ""}, {30028, 58, 0, 12, 12, 12, 0, ""},
};
constexpr int kCaptionWidth = 212, kCaptionHeight = 12, kCaptionBaseline = 10, kCaptionPixels = 11;

// fnt_caption_sdf: cells 32 high with the spread's 4 texels round the glyph.
constexpr GlyphCell kSdf[] = {
    {32, 0, 0, 8, 24, 8, 0, ""},
    {63, 8, 0, 14, 32, 12, -4, ""},
    {65, 22, 0, 18, 32, 16, -4, ""},
    {72, 40, 0, 18, 32, 16, -4, ""},
};
constexpr int kSdfWidth = 58, kSdfHeight = 32, kSpread = 4, kSdfBaseline = 4 + 19, kSdfPixels = 22;
// The distance field is measured on a bitmap this many times finer.
constexpr int kFine = 4;

constexpr int kSdfY = 16;  // the distance-field font's row on the page

// A glyph's coverage, 0..1, at a cell's resolution times `scale`, its origin
// `left` pixels from the cell's left and its baseline `baseline` down.
std::vector<float> Coverage(FT_Face face, int code, int w, int h, int scale, int pixels, int baseline, int left) {
    std::vector<float> out(size_t(w) * scale * h * scale, 0);
    if (!face || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels * scale)) != 0) return out;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return out;
    const FT_Bitmap& b = face->glyph->bitmap;
    const int width = w * scale, height = h * scale;
    // Centred in the cell's ink width, on the baseline.
    const int x0 = left * scale + (width - 2 * left * scale - int(b.width)) / 2;
    const int y0 = baseline * scale - face->glyph->bitmap_top;
    for (int y = 0; y < int(b.rows); ++y)
        for (int x = 0; x < int(b.width); ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            out[size_t(py) * width + px] = b.buffer[y * b.pitch + x] / 255.0f;
        }
    return out;
}

void Put(std::vector<uint8_t>& px, int width, int x, int y, double alpha) {
    uint8_t* p = &px[(size_t(y) * width + size_t(x)) * 4];
    p[0] = p[1] = p[2] = 255;
    p[3] = uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
}

}  // namespace

bool DrawCaptionFonts(const char* facePath, std::vector<uint8_t>& px) {
    px.assign(size_t(kCaptionFontsWidth) * kCaptionFontsHeight * 4, 0);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    if (FT_New_Face(lib, facePath, 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return false;
    }
    for (const GlyphCell& g : kCaption) {
        const std::vector<float> c = Coverage(face, g.code, g.w, g.h, 1, kCaptionPixels, kCaptionBaseline, 0);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) Put(px, kCaptionFontsWidth, g.x + x, g.y + y, c[size_t(y) * g.w + x]);
    }
    for (const GlyphCell& g : kSdf) {
        const int fw = g.w * kFine, fh = g.h * kFine;
        const int pad = -g.offset;
        const std::vector<float> c = Coverage(face, g.code, g.w, g.h, kFine, kSdfPixels, kSdfBaseline, pad);
        const int reach = kSpread * kFine;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // The nearest fine sample on the other side of the outline.
                const int cx = x * kFine + kFine / 2, cy = y * kFine + kFine / 2;
                const bool inside = c[size_t(cy) * fw + cx] >= 0.5f;
                double nearest = reach;
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        const int sx = cx + dx, sy = cy + dy;
                        const bool in = sx >= 0 && sy >= 0 && sx < fw && sy < fh && c[size_t(sy) * fw + sx] >= 0.5f;
                        if (in != inside) nearest = std::min(nearest, std::sqrt(double(dx * dx + dy * dy)));
                    }
                const double distance = (inside ? nearest : -nearest) / kFine;
                Put(px, kCaptionFontsWidth, g.x + x, kSdfY + g.y + y, 0.5 + distance / (2.0 * kSpread));
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

std::string CaptionFontEntries(int page) {
    char line[160];
    std::string d;
    std::snprintf(line, sizeof line, "page_entry %d source=0,0,%d,%d target=0,0,%d,%d size=%d,%d\n", page,
                  kCaptionWidth, kCaptionHeight, kCaptionWidth, kCaptionHeight, kCaptionWidth, kCaptionHeight);
    d += line;
    std::snprintf(line, sizeof line, "page_entry %d source=0,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page, kSdfY,
                  kSdfWidth, kSdfHeight, kSdfWidth, kSdfHeight, kSdfWidth, kSdfHeight);
    d += line;
    return d;
}

std::string CaptionFonts(int captionEntry, int sdfEntry) {
    std::string d =
        "# Written by make_content_art (tools/content_art): the captions' fonts, a bitmap\n"
        "# font with a space, \"?\", the letters the default captions use and a few CJK\n"
        "# characters (blank), and a distance-field font (spread 4).\n";
    char line[160];
    std::snprintf(line, sizeof line, "font fnt_caption size=12 ascender_offset=2 sheet=%d\n", captionEntry);
    d += line;
    for (const GlyphCell& g : kCaption) {
        std::snprintf(line, sizeof line, "glyph %d %d,%d,%d,%d %d %d%s\n", g.code, g.x, g.y, g.w, g.h, g.advance,
                      g.offset, g.extra);
        d += line;
    }
    std::snprintf(line, sizeof line, "font fnt_caption_sdf size=24 ascender_offset=4 spread=%d sheet=%d\n", kSpread,
                  sdfEntry);
    d += line;
    for (const GlyphCell& g : kSdf) {
        std::snprintf(line, sizeof line, "glyph %d %d,%d,%d,%d %d %d%s\n", g.code, g.x, g.y, g.w, g.h, g.advance,
                      g.offset, g.extra);
        d += line;
    }
    return d;
}
