// The tests' script fonts, drawn from a face at build time. fnt_arabic: a
// space, "?" and the Arabic presentation forms the tests write (the letters
// beh, yeh and teh in their positions, lam-alef alone and joined).
// fnt_krutidev: a font tagged as a Krutidev font, whose glyphs sit at the
// Latin code points a Krutidev font uses for Devanagari; here they are the
// face's Latin letters. Each font is one row on the page: its cells follow
// the face's advances, so joined Arabic forms meet.
#include "script_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kPixels = 12, kRowHeight = 16, kBaseline = 12;
constexpr int kArabic[] = {32, 63, 0xFE8F, 0xFE90, 0xFE91, 0xFE92, 0xFE95, 0xFE96, 0xFEF3, 0xFEF4, 0xFEFB, 0xFEFC};
constexpr int kKrutidev[] = {32, 63, 'd', 'f', 'k', 'l', 'e', '{'};

struct Cell {
    int code, x, y, w, advance, offset;
};

void Put(std::vector<uint8_t>& px, int x, int y, uint8_t alpha) {
    if (x < 0 || y < 0 || x >= kScriptFontsWidth || y >= kScriptFontsHeight) return;
    uint8_t* p = &px[(size_t(y) * kScriptFontsWidth + size_t(x)) * 4];
    p[0] = p[1] = p[2] = 255;
    p[3] = std::max(p[3], alpha);
}

// One row of cells from (0, y); a code the face lacks is a blank cell.
std::vector<Cell> DrawRow(FT_Face face, const int* codes, size_t n, int y, std::vector<uint8_t>& px) {
    std::vector<Cell> cells;
    int x = 0;
    for (size_t i = 0; i < n; ++i) {
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(codes[i]));
        int advance = 4, left = 0, right = 4;
        if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot g = face->glyph;
            advance = std::max(1, int(std::lround(g->advance.x / 64.0)));
            // The cell holds the ink and the advance; ink left of the pen is
            // the glyph's (negative) offset.
            left = std::min(0, g->bitmap_left);
            right = std::max(advance, g->bitmap_left + int(g->bitmap.width));
            for (int r = 0; r < int(g->bitmap.rows); ++r)
                for (int c = 0; c < int(g->bitmap.width); ++c)
                    Put(px, x - left + g->bitmap_left + c, y + kBaseline - g->bitmap_top + r,
                        g->bitmap.buffer[r * g->bitmap.pitch + c]);
        }
        cells.push_back({codes[i], x, y, right - left, advance, left});
        x += right - left + 2;  // a gutter, so no glyph's filter reads its neighbour
    }
    return cells;
}

}  // namespace

std::string DrawScriptFonts(const char* facePath, int page, int entry, std::vector<uint8_t>& px) {
    px.assign(size_t(kScriptFontsWidth) * kScriptFontsHeight * 4, 0);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return "";
    if (FT_New_Face(lib, facePath, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kPixels) != 0) {
        FT_Done_FreeType(lib);
        return "";
    }
    const std::vector<Cell> arabic = DrawRow(face, kArabic, std::size(kArabic), 0, px);
    const std::vector<Cell> krutidev = DrawRow(face, kKrutidev, std::size(kKrutidev), kRowHeight, px);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    std::string d =
        "# Written by make_content_art (tools/content_art): the tests' script fonts, an\n"
        "# Arabic font of a few presentation forms and a Krutidev font of a few letters.\n";
    char line[200];
    std::snprintf(line, sizeof line, "texture_page file=content_script_fonts.png width=%d height=%d\n",
                  kScriptFontsWidth, kScriptFontsHeight);
    d += line;
    for (int row = 0; row < 2; ++row) {
        std::snprintf(line, sizeof line, "page_entry %d source=0,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page,
                      row * kRowHeight, kScriptFontsWidth, kRowHeight, kScriptFontsWidth, kRowHeight,
                      kScriptFontsWidth, kRowHeight);
        d += line;
    }
    auto font = [&](const char* name, int sheet, const std::vector<Cell>& cells) {
        std::snprintf(line, sizeof line, "font %s size=%d ascender_offset=2 sheet=%d\n", name, kPixels, sheet);
        d += line;
        for (const Cell& c : cells) {
            std::snprintf(line, sizeof line, "glyph %d %d,0,%d,%d %d %d\n", c.code, c.x, c.w, kRowHeight, c.advance,
                          c.offset);
            d += line;
        }
    };
    font("fnt_arabic", entry, arabic);
    font("fnt_krutidev", entry + 1, krutidev);
    return d;
}
