// The platform levels' art, drawn from formulas and faces at build time.
//
// Sprites' page (kPlatformWidth x kPlatformHeight):
//   sprites 19 to 24  the achievement icons, 64 x 64 at (2 + 66 (k % 3), 2 + 66 (k / 3)):
//                     a rounded tile in the achievement's colour with a white mark
//   the player        24 x 32 at (2, 140), its mask the body without the outline
//   the block         32 x 32 at (30, 140): slate glass with a bevel
//   the deadly block  32 x 32 at (66, 140): a red tile crossed by a white X
//   the shooter       32 x 32 at (102, 140): a dark housing round a muzzle
//   the goal flag     32 x 32 at (138, 140): a pole and a green pennant
//   the door          64 x 64 at (2, 176): a dark frame round a grey panel
//                     with a handle
//   the spike wall    32 x 608 at (220, 4): near-white teeth pointing left, so
//                     that the drawing colour tints it
//   the bomb room's   the knife 64 x 16 at (2, 244) (a steel blade, a dark
//   pieces            handle), the screw 16 x 16 at (70, 244), the red panel
//                     160 x 120 at (2, 264), the red wire 8 x 120 at (166, 264)
//                     and the captions' 16 x 24 box at (178, 264), each
//                     centred on its origin but the box
//   the maze's        the trigger 32 x 32 at (2, 388) (a green ring), the warp
//                     zone 32 x 32 at (36, 388) (a blue square)
//   the cloud         64 x 32 at (70, 388), centred
//   the lighting's    sprites 8 to 11 (area, line, point, spot), 64 x 4 each
//   lookups           at (140, 388 + 6 k): white at the light fading evenly
//                     to black at its range
// Fonts' page (kPlatformFontsWidth x kPlatformFontsHeight): each font's glyphs
// in rows of its line height, one page entry a font; a glyph's cell is its
// advance wide (or its ink, when wider), two clear texels apart and from the
// page's edges and the next font.
#include "platform_art.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

Colour Rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Fills a w x h cell at (x0, y0) of the page from a shader of the cell's
// pixel coordinates, 4 x 4 samples a pixel averaged in premultiplied form.
template <class Shader>
void Cell(std::vector<uint8_t>& px, int pageWidth, int x0, int y0, int w, int h, Shader shade) {
    constexpr int n = 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const Colour c = shade(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                    const double ca = std::clamp(c.a, 0.0, 1.0);
                    r += c.r * ca;
                    g += c.g * ca;
                    b += c.b * ca;
                    a += ca;
                }
            uint8_t* p = &px[(size_t(y0 + y) * pageWidth + size_t(x0 + x)) * 4];
            if (a > 0) {
                p[0] = Byte(r / a);
                p[1] = Byte(g / a);
                p[2] = Byte(b / a);
            }
            p[3] = Byte(a / (n * n));
        }
}

// A sprite's place on the page.
struct Piece {
    int slot;
    const char* name;
    int x, y, w, h;
    const char* bbox;  // L,T,R,B
    const char* origin = "0,0";
};

constexpr int kIcon = 64;
constexpr Piece kPieces[] = {
    {19, "spr_achievement_cheater", 2, 2, kIcon, kIcon, "0,0,63,63"},
    {20, "spr_achievement_solved", 68, 2, kIcon, kIcon, "0,0,63,63"},
    {21, "spr_achievement_outside", 134, 2, kIcon, kIcon, "0,0,63,63"},
    {22, "spr_achievement_no_jump", 2, 68, kIcon, kIcon, "0,0,63,63"},
    {23, "spr_achievement_fast", 68, 68, kIcon, kIcon, "0,0,63,63"},
    {24, "spr_achievement_gave_up", 134, 68, kIcon, kIcon, "0,0,63,63"},
    {66, "spr_player", 2, 140, 24, 32, "2,1,21,31"},
    {70, "spr_block", 30, 140, 32, 32, "0,0,31,31"},
    {74, "spr_deadly_block", 66, 140, 32, 32, "0,0,31,31"},
    {75, "spr_shooter", 102, 140, 32, 32, "0,0,31,31"},
    {76, "spr_spike", 220, 4, 32, 608, "0,0,31,607"},
    {77, "spr_flag", 138, 140, 32, 32, "4,0,27,31"},
    {27, "spr_door", 2, 176, 64, 64, "8,0,55,63"},
    {84, "spr_knife", 2, 244, 64, 16, "0,3,63,12", "32,8"},
    {85, "spr_screw", 70, 244, 16, 16, "2,2,13,13", "8,8"},
    {86, "spr_panel", 2, 264, 160, 120, "0,0,159,119", "80,60"},
    {87, "spr_wire", 166, 264, 8, 120, "1,0,6,119", "4,60"},
    {88, "spr_caption_box", 178, 264, 16, 24, "0,0,15,23"},
    {89, "spr_trigger", 2, 388, 32, 32, "0,0,31,31"},
    {90, "spr_warp_zone", 36, 388, 32, 32, "0,0,31,31"},
    {91, "spr_cloud", 70, 388, 64, 32, "2,6,61,29", "32,16"},
    {8, "spr_lut_area", 140, 388, 64, 4, "0,0,63,3"},
    {9, "spr_lut_line", 140, 394, 64, 4, "0,0,63,3"},
    {10, "spr_lut_point", 140, 400, 64, 4, "0,0,63,3"},
    {11, "spr_lut_spot", 140, 406, 64, 4, "0,0,63,3"},
};
constexpr int kPieceCount = int(std::size(kPieces));
static_assert(kPieceCount == kPlatformSprites);
constexpr int kPlayerMaskSlot = 68;  // the player's mask: its frame, a body-sized box

// Inside a rounded box of size w x h with corner radius r: the depth inside (> 0).
double RoundedDepth(double u, double v, double w, double h, double r) {
    const double cx = std::clamp(u, r, w - r), cy = std::clamp(v, r, h - r);
    return r - std::hypot(u - cx, v - cy);
}

Colour Icon(int slot, double u, double v) {
    const double d = RoundedDepth(u, v, kIcon, kIcon, 10);
    if (d <= 0) return {};
    static const Colour kTint[] = {Rgb(170, 60, 200), Rgb(60, 170, 90), Rgb(70, 130, 210),
                                   Rgb(200, 150, 40), Rgb(220, 90, 50), Rgb(120, 120, 130)};
    Colour c = kTint[slot - 19];
    if (d < 3) return Rgb(240, 240, 240);
    const double x = u - 32, y = v - 32;
    bool mark = false;
    switch (slot) {
        case 19: mark = std::abs(std::abs(x) - std::abs(y)) < 3 && std::abs(x) < 16; break;  // a cross
        case 20: mark = (y > -x / 2 + 6 && y < -x / 2 + 12 && x > -4) || (std::abs(y - x - 6) < 3 && x < 0 && x > -14);
            break;  // a tick
        case 21: mark = std::abs(std::hypot(x, y) - 14) < 3; break;  // a ring
        case 22: mark = std::abs(y + x * 0.0) < 3 && std::abs(x) < 16; break;  // a bar: no jump
        case 23: mark = std::abs(y) < 14 && x > -14 && std::abs(y) < (x + 14) * 0.7 && x < 12; break;  // an arrow
        case 24: mark = std::hypot(x, y + 4) < 10 || (std::abs(x) < 3 && y > 4 && y < 18); break;  // a drop
        default: break;
    }
    return mark ? Rgb(250, 250, 250) : c;
}

Colour Player(double u, double v) {
    const double d = RoundedDepth(u - 2, v - 1, 20, 31, 6);
    if (d <= 0) return {};
    if (d < 1.5) return Rgb(30, 60, 90);
    if (std::hypot(u - 8.5, v - 11) < 2 || std::hypot(u - 15.5, v - 11) < 2) return Rgb(20, 30, 40);
    return Rgb(150, 215, 235);
}

Colour Block(double u, double v) {
    if (v < 2) return Rgb(170, 205, 220);
    if (u < 2) return Rgb(120, 160, 180);
    if (v >= 30) return Rgb(30, 50, 65);
    if (u >= 30) return Rgb(45, 70, 90);
    const double t = v / 32;
    return Rgb(int(90 - 30 * t), int(130 - 40 * t), int(150 - 40 * t));
}

Colour Deadly(double u, double v) {
    if (std::abs(u - v) < 3 || std::abs(u + v - 32) < 3) return Rgb(255, 240, 240);
    if (u < 2 || v < 2 || u >= 30 || v >= 30) return Rgb(120, 10, 10);
    return Rgb(210, 30, 30);
}

Colour Shooter(double u, double v) {
    const double r = std::hypot(u - 16, v - 16);
    if (r < 6) return Rgb(10, 10, 10);
    if (r < 9) return Rgb(200, 60, 40);
    if (u < 2 || v < 2 || u >= 30 || v >= 30) return Rgb(20, 20, 25);
    return Rgb(70, 70, 80);
}

Colour Flag(double u, double v) {
    if (u >= 6 && u < 9) return Rgb(200, 200, 200);
    if (u >= 9 && v >= 2 && v < 18 && u < 9 + (18 - std::abs(v - 10) * 2.2)) return Rgb(60, 200, 90);
    return {};
}

// Teeth 32 pixels tall pointing left; the wall behind them solid.
Colour Spike(double u, double v) {
    const double dy = std::fmod(v, 32.0) - 16;
    if (u < 2 * std::abs(dy) - 1) return {};
    return u < 2 * std::abs(dy) + 2 ? Rgb(200, 200, 200) : Rgb(245, 245, 245);
}

Colour Door(double u, double v) {
    if (u < 8 || u >= 56) return {};
    if (u < 12 || u >= 52 || v < 4) return Rgb(50, 40, 36);
    if (std::hypot(u - 46, v - 36) < 2.5) return Rgb(220, 190, 90);
    return Rgb(150, 150, 156);
}

Colour Knife(double u, double v) {
    if (u < 22) return v >= 4 && v < 12 ? Rgb(40, 30, 28) : Colour{};
    if (v < 3 || v >= 13) return {};
    const double edge = 13 - (u > 56 ? (u - 56) * 1.25 : 0);
    if (v >= edge) return {};
    return v < 5 ? Rgb(235, 240, 245) : Rgb(170, 178, 188);
}

Colour Screw(double u, double v) {
    const double r = std::hypot(u - 8, v - 8);
    if (r > 6) return {};
    if (std::abs(u - v) < 1.2) return Rgb(40, 40, 45);
    return r > 5 ? Rgb(90, 90, 96) : Rgb(180, 180, 188);
}

Colour Panel(double u, double v) {
    if (u < 3 || v < 3 || u >= 157 || v >= 117) return Rgb(120, 10, 16);
    return Rgb(200, 24, 32);
}

Colour Wire(double u, double) {
    if (u < 1 || u >= 7) return {};
    return u < 3 ? Rgb(255, 90, 90) : Rgb(210, 20, 20);
}

Colour Trigger(double u, double v) {
    const double d = std::max(std::abs(u - 16), std::abs(v - 16));
    return d > 11 ? Rgb(40, 200, 90) : Rgb(40, 200, 90, 0.25);
}

Colour Zone(double u, double v) {
    const double d = std::max(std::abs(u - 16), std::abs(v - 16));
    return d > 13 ? Rgb(90, 140, 255) : Rgb(90, 140, 255, 0.5);
}

Colour Cloud(double u, double v) {
    const bool in = std::hypot((u - 32) / 30, (v - 22) / 8) < 1 || std::hypot(u - 24, v - 16) < 10 ||
                    std::hypot(u - 40, v - 14) < 12;
    return in ? Rgb(250, 250, 252) : Colour{};
}

Colour PieceAt(int slot, double u, double v) {
    switch (slot) {
        case 84: return Knife(u, v);
        case 85: return Screw(u, v);
        case 86: return Panel(u, v);
        case 87: return Wire(u, v);
        case 88: return Rgb(255, 255, 255, 0.01);
        case 89: return Trigger(u, v);
        case 90: return Zone(u, v);
        case 91: return Cloud(u, v);
        case 8:
        case 9:
        case 10:
        case 11: {
            const int level = int(std::lround(255 * (1 - std::floor(u) / 63)));
            return Rgb(level, level, level);
        }
        case 27: return Door(u, v);
        case 66: return Player(u, v);
        case 70: return Block(u, v);
        case 74: return Deadly(u, v);
        case 75: return Shooter(u, v);
        case 76: return Spike(u, v);
        case 77: return Flag(u, v);
        default: return Icon(slot, u, v);
    }
}

// ---- fonts

struct FontPlan {
    int slot;
    const char* name;
    int pixels;
    int face;  // 0 the latin face, 1 the monospaced one, 2 the latin bold one
    bool cjk;  // it holds every character of the CJK list beside ASCII
    int spread = 0;  // a distance-field font's spread in pixels; 0 a bitmap font
};

// 2 the hint card's second line and the redacted doors' text, 3 the
// countdown's title, 5 its clock, 6 the line's label and the mouse doors'
// captions, 7 the secret text's and the falling characters', then the story's by
// name: the dialogue box's and the first tutorial's (fSYH14), the
// tutorials' texts (fSYH12), the hint texts' (fSYH14b) and the tutorials'
// headings (fMago, a distance-field font whose spread of 8 holds their
// shadow: 2 texels down and 3 soft, inside the cell's 8 clear texels below
// the line). Fonts 2 and 7 are small enough for the hint card's two
// lines (drawn 1.1 times their size) to fit its 300 pixels. The fonts that show CJK text (the hint card's, the
// achievement card's, the dialogue box's and the hint texts') hold the whole
// list, so a text keeps its characters whichever of them draws it.
constexpr FontPlan kFonts[] = {
    {2, "fnt_card_cjk", 14, 0, true},  {3, "fnt_title", 16, 0, false},
    {5, "fnt_clock", 24, 1, false},
    {6, "fnt_label", 12, 0, false},      {7, "fnt_secret", 11, 0, false},
    {11, "fnt_card_text", 14, 0, true},    {12, "fnt_card_name", 18, 0, true},
    {13, "fFixedsys12", 16, 1, false, 4}, {14, "fSYH14", 14, 0, true},
    {15, "fSYH12", 16, 0, false},        {16, "fSYH14b", 19, 0, true},
    {17, "fMago", 16, 1, false, 8},
    // the tree panel's (10), then the hangman's phrase and counters by name
    {10, "fnt_tree_panel", 14, 0, false}, {18, "fChalk21", 24, 0, false},
    {19, "fConsolas12", 14, 1, false},
    // the bold member of fSYH14's family: the speaker's name in the dialogue box
    {20, "fSYH14_bold", 14, 2, false},
};
constexpr int kLastFontSlot = 20;
// A distance-field glyph is measured on a bitmap this many times finer.
constexpr int kFine = 4;

// Transparent texels round every glyph cell: a glyph is drawn with one texel
// more than its cell on each side, and a draw between pixels filters half a
// texel further still, so two clear texels keep each glyph from sampling its
// neighbours (beside it, in the row above, or the last row of the font
// before it).
constexpr int kGlyphGutter = 2;

struct GlyphCell {
    char32_t code;
    int x, y, w, advance;
};

struct FontLayout {
    int top = 0, height = 0, line = 0;
    int cell = 0;  // a glyph cell's height: the line, and the spread above and below it
    std::vector<GlyphCell> glyphs;
};

std::vector<FontLayout> g_layouts;

std::vector<char32_t> Codes(const FontPlan& font, const std::vector<char32_t>& cjk) {
    std::vector<char32_t> codes;
    for (char32_t c = 32; c < 127; ++c) codes.push_back(c);
    if (font.cjk) codes.insert(codes.end(), cjk.begin(), cjk.end());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace

void DrawPlatformSprites(std::vector<uint8_t>& px) {
    px.assign(size_t(kPlatformWidth) * kPlatformHeight * 4, 0);
    for (const Piece& p : kPieces)
        Cell(px, kPlatformWidth, p.x, p.y, p.w, p.h, [&p](double u, double v) { return PieceAt(p.slot, u, v); });
}

std::string PlatformSpriteEntries(int page) {
    std::string d;
    char line[160];
    for (const Piece& p : kPieces) {
        std::snprintf(line, sizeof line, "page_entry %d source=%d,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page, p.x,
                      p.y, p.w, p.h, p.w, p.h, p.w, p.h);
        d += line;
    }
    return d;
}

std::string PlatformSprite(int slot, int firstEntry) {
    char line[200];
    for (int i = 0; i < kPieceCount; ++i) {
        const Piece& p = kPieces[i];
        if (slot == kPlayerMaskSlot && p.slot == 66) {
            std::snprintf(line, sizeof line, "sprite spr_player_mask size=%d,%d bbox=4,2,19,31 collision=0 frames=%d\n",
                          p.w, p.h, firstEntry + i);
            return line;
        }
        if (p.slot != slot) continue;
        std::snprintf(line, sizeof line, "sprite %s size=%d,%d bbox=%s origin=%s collision=0 frames=%d\n", p.name, p.w,
                      p.h, p.bbox, p.origin, firstEntry + i);
        return line;
    }
    return "";
}

bool ReadCjkList(const std::string& text, std::vector<char32_t>& codes, std::string& error) {
    codes.clear();
    size_t line = 1;
    bool lineStart = true, comment = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            ++line;
            lineStart = true;
            comment = false;
            ++i;
            continue;
        }
        if (lineStart && b == '#') comment = true;
        lineStart = false;
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra <= 0 ? b : b & (0x3F >> extra);
        bool valid = extra >= 0 && i + size_t(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (n & 0xC0) == 0x80;
            c = c << 6 | (n & 0x3F);
        }
        if (!valid) {
            error = "line " + std::to_string(line) + " is not UTF-8";
            return false;
        }
        i += size_t(extra) + 1;
        if (comment || c == ' ' || c == '\t' || c == '\r') continue;
        if (c < 128) {
            error = "line " + std::to_string(line) + " holds an ASCII character (every font has those)";
            return false;
        }
        codes.push_back(c);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    if (codes.empty()) error = "it lists no character";
    return !codes.empty();
}

namespace {

constexpr const char* kCjkFamily = "Noto Sans CJK SC";

// The face of a collection (.ttc) whose family is `family`; false when the
// file cannot be read or holds no such face.
bool OpenFamily(FT_Library lib, const char* path, const char* family, FT_Face* out) {
    FT_Face probe = nullptr;
    if (FT_New_Face(lib, path, -1, &probe) != 0) return false;
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path, i, &face) != 0) continue;
        if (face->family_name && std::strcmp(face->family_name, family) == 0) {
            *out = face;
            return true;
        }
        FT_Done_Face(face);
    }
    return false;
}

// The distance field of the glyph `index` of `face` (at `pixels` high) in a
// cell of w x h texels whose pen sits `pad` texels in from its left and
// `baseline` down: 0.5 on the outline, 0 and 1 at `pad` texels outside and
// inside it. Measured on a bitmap kFine times finer.
void DistanceField(FT_Face face, FT_UInt index, int pixels, int w, int h, int pad, int baseline, uint8_t* page,
                   int stride) {
    const int fw = w * kFine, fh = h * kFine;
    std::vector<uint8_t> fine(size_t(fw) * fh, 0);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels * kFine));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot g = face->glyph;
        for (int by = 0; by < int(g->bitmap.rows); ++by)
            for (int bx = 0; bx < int(g->bitmap.width); ++bx) {
                const int x = pad * kFine + g->bitmap_left + bx, y = baseline * kFine - g->bitmap_top + by;
                if (x >= 0 && y >= 0 && x < fw && y < fh) fine[size_t(y) * fw + x] = g->bitmap.buffer[by * g->bitmap.pitch + bx] >= 128;
            }
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    const int reach = pad * kFine;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The nearest fine sample on the other side of the outline.
            const int cx = x * kFine + kFine / 2, cy = y * kFine + kFine / 2;
            const bool inside = fine[size_t(cy) * fw + cx];
            double nearest = reach;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int sx = cx + dx, sy = cy + dy;
                    const bool in = sx >= 0 && sy >= 0 && sx < fw && sy < fh && fine[size_t(sy) * fw + sx];
                    if (in != inside) nearest = std::min(nearest, std::sqrt(double(dx * dx + dy * dy)));
                }
            const double distance = (inside ? nearest : -nearest) / kFine;
            uint8_t* p = &page[(size_t(y) * stride + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(std::lround(std::clamp(0.5 + distance / (2.0 * pad), 0.0, 1.0) * 255));
        }
}

}  // namespace

bool DrawPlatformFonts(const char* latinFace, const char* monoFace, const char* boldFace, const char* cjkFace,
                       const std::vector<char32_t>& cjk, std::vector<uint8_t>& px) {
    px.assign(size_t(kPlatformFontsWidth) * kPlatformFontsHeight * 4, 0);
    g_layouts.clear();
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    FT_Face faces[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = FT_New_Face(lib, latinFace, 0, &faces[0]) == 0 && FT_New_Face(lib, monoFace, 0, &faces[1]) == 0 &&
              FT_New_Face(lib, boldFace, 0, &faces[2]) == 0;
    // The game's CJK texts are Simplified Chinese: the collection's SC face
    // draws them in the shapes its readers expect.
    if (ok && !OpenFamily(lib, cjkFace, kCjkFamily, &faces[3])) {
        std::fprintf(stderr, "make_content_art: %s holds no face of the family \"%s\"\n", cjkFace, kCjkFamily);
        ok = false;
    }
    int top = kGlyphGutter;
    for (const FontPlan& font : kFonts) {
        if (!ok) break;
        FT_Face latin = faces[font.face];
        FontLayout layout;
        layout.top = top;
        FT_Set_Pixel_Sizes(latin, 0, FT_UInt(font.pixels));
        const int ascender = int(latin->size->metrics.ascender >> 6);
        layout.line = int(latin->size->metrics.height >> 6);
        const int pad = font.spread;
        layout.cell = layout.line + 2 * pad;
        int x = kGlyphGutter, y = 0;
        for (char32_t code : Codes(font, cjk)) {
            FT_Face face = code < 128 ? latin : faces[3];
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(font.pixels));
            FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
            if (index == 0 && face != latin) {
                // A listed mark the CJK face lacks comes from the latin one.
                face = latin;  // already at the font's size
                index = FT_Get_Char_Index(face, FT_ULong(code));
            }
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
                std::fprintf(stderr, "make_content_art: no face draws U+%04X of %s\n", unsigned(code), font.name);
                ok = false;  // the face lacks a character the game shows
                break;
            }
            const FT_GlyphSlot g = face->glyph;
            const int advance = std::max(1, int(g->advance.x >> 6));
            const int w = std::max(advance, g->bitmap_left + int(g->bitmap.width)) + 2 * pad;
            if (x + w + kGlyphGutter > kPlatformFontsWidth) {
                x = kGlyphGutter;
                y += layout.cell + kGlyphGutter;
            }
            if (top + y + layout.cell > kPlatformFontsHeight) {
                std::fprintf(stderr, "make_content_art: the fonts' page is full at %s\n", font.name);
                ok = false;  // the page is too small: stop before writing past it
                break;
            }
            if (pad > 0) {
                // the pen pad texels in from the cell's left, the line pad down from its top
                DistanceField(face, index, font.pixels, w, layout.cell, pad, pad + ascender,
                              &px[(size_t(top + y) * kPlatformFontsWidth + size_t(x)) * 4], kPlatformFontsWidth);
                layout.glyphs.push_back({code, x, y, w, advance});
                x += w + kGlyphGutter;
                continue;
            }
            for (int by = 0; by < int(g->bitmap.rows); ++by)
                for (int bx = 0; bx < int(g->bitmap.width); ++bx) {
                    const int cx = g->bitmap_left + bx, cy = ascender - g->bitmap_top + by;
                    if (cx < 0 || cx >= w || cy < 0 || cy >= layout.line) continue;
                    uint8_t* p = &px[(size_t(top + y + cy) * kPlatformFontsWidth + size_t(x + cx)) * 4];
                    p[0] = p[1] = p[2] = 255;
                    p[3] = g->bitmap.buffer[by * g->bitmap.pitch + bx];
                }
            layout.glyphs.push_back({code, x, y, w, advance});
            x += w + kGlyphGutter;
        }
        layout.height = y + layout.cell;
        top += layout.height + kGlyphGutter;
        ok = ok && top <= kPlatformFontsHeight;
        g_layouts.push_back(layout);
    }
    for (FT_Face face : faces)
        if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

std::string PlatformFontEntries(int page) {
    std::string d;
    char line[160];
    for (const FontLayout& l : g_layouts) {
        std::snprintf(line, sizeof line, "page_entry %d source=0,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page, l.top,
                      kPlatformFontsWidth, l.height, kPlatformFontsWidth, l.height, kPlatformFontsWidth, l.height);
        d += line;
    }
    return d;
}

int PlatformFontCount() { return int(g_layouts.size()); }

std::string PlatformFonts(int firstEntry) {
    std::string d =
        "# Written by make_content_art (tools/content_art): the game's fonts by slot,\n"
        "# 0, 1 and 4 empty, 2 the hint card's second line (with its CJK characters)\n"
        "# and the redacted doors' text, 3 the countdown's title,\n"
        "# 5 the countdown's clock, 6 the speed line's label, 7 the secret text's and\n"
        "# the falling characters', 11 and 12 the achievement\n"
        "# card's text and name (with the achievement table's CJK characters), 13\n"
        "# fFixedsys12 the counter's, 14 fSYH14 the dialogue box's and the first\n"
        "# tutorial's, 15 fSYH12 the tutorials' texts, 16 fSYH14b the hint texts'\n"
        "# (with their CJK characters), 17 fMago the tutorials' headings, 10 the tree\n"
        "# panel's, 18 fChalk21 and 19 fConsolas12 the hangman's phrase and counters,\n"
        "# 20 fSYH14_bold the bold member of fSYH14's family. fFixedsys12 is a\n"
        "# distance-field font (spread 4), for the counter's outline, and fMago\n"
        "# one of spread 8, for the headings' soft shadow.\n";
    char line[160];
    for (int slot = 0; slot <= kLastFontSlot; ++slot) {
        size_t i = 0;
        while (i < std::size(kFonts) && kFonts[i].slot != slot) ++i;
        if (i == std::size(kFonts) || i >= g_layouts.size()) {
            d += "font -\n";
            continue;
        }
        // the layouts (and their entries) are in the list's order, not the slots'
        const FontPlan& font = kFonts[i];
        const FontLayout& l = g_layouts[i];
        if (font.spread > 0)
            std::snprintf(line, sizeof line, "font %s size=%d last=%u spread=%d sheet=%d\n", font.name, font.pixels,
                          unsigned(l.glyphs.back().code), font.spread, firstEntry + int(i));
        else
            std::snprintf(line, sizeof line, "font %s size=%d last=%u sheet=%d\n", font.name, font.pixels,
                          unsigned(l.glyphs.back().code), firstEntry + int(i));
        d += line;
        for (const GlyphCell& g : l.glyphs) {
            std::snprintf(line, sizeof line, "glyph %u %d,%d,%d,%d %d 0\n", unsigned(g.code), g.x, g.y, g.w, l.cell,
                          g.advance);
            d += line;
        }
    }
    return d;
}
