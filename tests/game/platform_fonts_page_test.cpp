// The page of the game's fonts that the build draws (content_platform_fonts.png
// and its glyph table): a glyph is drawn with one texel more than its cell on
// each side, and a draw between pixels filters half a texel beyond that, so
// the two texels round every cell must be clear, or a neighbour's ink shows
// as specks at the glyph's edges (beside it, from the row above, or from the
// last row of the font before it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/gfx/image_decode.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Cell {
    std::string font;
    unsigned code = 0;
    int x = 0, y = 0, w = 0, h = 0;  // on the page
};

// The fonts' cells on the page: a font's glyphs lie in the page entry its
// "sheet" names; the fonts are listed by slot, their entries in the order the
// art drew them, the first font drawn on the page's first entry.
std::vector<Cell> Cells(int& pageWidth, int& pageHeight) {
    const std::string dir = KORVANE_BUILD_CONTENT_DIR;
    std::istringstream art(ReadFile(dir + "/content_art.wadkit"));
    std::vector<int> tops;
    int page = -1, fontsPage = -1;
    for (std::string line; std::getline(art, line);) {
        if (line.rfind("texture_page ", 0) == 0) {
            ++page;
            if (line.find("file=content_platform_fonts.png") != std::string::npos) {
                fontsPage = page;
                std::sscanf(line.c_str() + line.find("width="), "width=%d height=%d", &pageWidth, &pageHeight);
            }
        }
        int entryPage = -1, sx = 0, sy = 0;
        if (std::sscanf(line.c_str(), "page_entry %d source=%d,%d", &entryPage, &sx, &sy) == 3 && entryPage == fontsPage &&
            fontsPage >= 0)
            tops.push_back(sy);
    }
    std::istringstream fonts(ReadFile(dir + "/content_platform_fonts.wadkit"));
    struct Font {
        std::string name;
        int sheet = 0;
        std::vector<Cell> cells;
    };
    std::vector<Font> listed;
    for (std::string line; std::getline(fonts, line);) {
        if (line.rfind("font ", 0) == 0 && line != "font -") {
            Font f;
            f.name = line.substr(5, line.find(' ', 5) - 5);
            const size_t at = line.find("sheet=");
            EXPECT_NE(at, std::string::npos) << line;
            if (at != std::string::npos) f.sheet = std::atoi(line.c_str() + at + 6);
            listed.push_back(f);
        }
        Cell c;
        if (!listed.empty() && std::sscanf(line.c_str(), "glyph %u %d,%d,%d,%d", &c.code, &c.x, &c.y, &c.w, &c.h) == 5)
            listed.back().cells.push_back(c);
    }
    int firstSheet = 0;
    for (size_t i = 0; i < listed.size(); ++i)
        if (i == 0 || listed[i].sheet < firstSheet) firstSheet = listed[i].sheet;
    std::vector<Cell> cells;
    for (const Font& f : listed) {
        const int entry = f.sheet - firstSheet;
        EXPECT_LT(entry, int(tops.size())) << f.name << ": a font without a page entry";
        if (entry >= int(tops.size())) continue;
        for (Cell c : f.cells) {
            c.font = f.name;
            c.y += tops[size_t(entry)];
            cells.push_back(c);
        }
    }
    return cells;
}

TEST(PlatformFontsPage, TwoClearTexelsRoundEveryGlyphCell) {
    int width = 0, height = 0;
    const std::vector<Cell> cells = Cells(width, height);
    ASSERT_GT(cells.size(), 500u);
    const std::string png = ReadFile(std::string(KORVANE_BUILD_CONTENT_DIR) + "/content_platform_fonts.png");
    DecodedImage image;
    ASSERT_TRUE(Image_Decode(kImage_Png, png.data(), uint32_t(png.size()), false, &image));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    const auto alpha = [&](int x, int y) { return image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]; };
    int inked = 0;
    for (const Cell& c : cells) {
        std::string bad;
        for (int y = c.y - 2; y < c.y + c.h + 2 && bad.empty(); ++y)
            for (int x = c.x - 2; x < c.x + c.w + 2 && bad.empty(); ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                if (inside) {
                    inked += alpha(x, y) != 0;
                    continue;
                }
                if (x < 0 || y < 0 || x >= width || y >= height)
                    bad = "reaches past the page at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                else if (alpha(x, y) != 0)
                    bad = "finds ink at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        EXPECT_TRUE(bad.empty()) << c.font << " glyph " << c.code << " at (" << c.x << ", " << c.y << "): its draw "
                                 << bad;
    }
    EXPECT_GT(inked, 0);
    Image_FreeDecoded(&image);
}

}  // namespace
