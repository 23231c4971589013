// Draws the default game's art at build time: one texture page with the
// drifting sprites and the room's tileset, and the description lines that
// name its pieces, so the page and its layout cannot disagree.
//
// Usage: make_content_art DIR FACE.ttf LATIN.ttf CJK.ttc CJK_LIST.txt
// (FACE the built-in font's monospaced face, LATIN DejaVu Sans, CJK the Noto
// Sans CJK collection, CJK_LIST content/fonts/cjk.txt: the CJK characters the
// game's fonts hold, platform_art.cpp)
// writes DIR/content_art.png and DIR/content_story.png (256 x 128 RGBA each),
// DIR/content_fonts.png (the captions' fonts drawn from the face,
// caption_fonts.cpp), DIR/content_art.wadkit (the pages, their entries, the
// sprites and the tileset), DIR/content_fonts.wadkit (the captions' fonts)
// DIR/content_script_fonts.png and .wadkit (the tests' Arabic and Krutidev
// fonts on a page of their own, drawn from the Latin face: script_fonts.cpp,
// for descriptions that include it after the art)
// and DIR/content_tiles.wadkit (the title room's tile layer: a frame
// of edges round the room and a floor along its foot, for the room's
// description to include after its room line).
//
// Page layout (sprite frames keep a transparent gutter round them, so that a
// sprite drawn between pixels samples nothing of its neighbours):
//   spr_shard  four 48 x 48 frames at (2 + 52 f, 2): a faceted glass shard, a
//              glint sweeping across it
//   spr_mote   two 32 x 32 frames at (210, 2 + 34 f): a glowing mote, pulsing
//   ts_room    six 32 x 32 tiles in a row at (0, 72): empty, floor, floor with
//              a streak, top edge, top-left corner, inlaid floor; the room's
//              other edges and corners are these cells mirrored, flipped or
//              turned
// and on the second page (content_story.png, so the first stays as it was):
//   the story's sprites, 48 x 48 each at (2 + 52 k, 2): the click prompt
//              (sprite 48: a mouse with its left button lit), the tutorial
//              panel (sprite 64: a pale card with a soft rim, stretched behind
//              each entry) and the developer panel (sprite 65: a dark card);
//              the sprite slots between are empty
// and the dialogue room's art on a page of its own (content_gal.png,
// gal_art.cpp): sprites 55 to 58; the puzzle levels' on another
// (puzzle_art.cpp); the CRT object's noise, rainbow and shadow mask
// (sprites 71 to 73, crt_art.cpp) a page each.
//
// Everything is computed from formulas (no randomness): the same bytes on
// every build. The shapes are near white so that an instance's blend colour
// tints them.
#include <png.h>

#include "caption_fonts.h"
#include "crt_art.h"
#include "gal_art.h"
#include "script_fonts.h"
#include "puzzle_art.h"
#include "platform_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPageWidth = 256, kPageHeight = 128;
constexpr int kShard = 48, kShardFrames = 4, kShardPitch = 52;
constexpr int kMote = 32, kMoteFrames = 2, kMoteX = 210, kMotePitch = 34;
constexpr int kTile = 32, kTiles = 6, kTilesY = 72;
constexpr int kGutter = 2;
constexpr int kStory = 48, kStoryY = 2, kStoryPitch = 52, kStorySprites = 3;
static_assert(kStoryY + kStory + kGutter <= kPageHeight && kStorySprites * kStoryPitch <= kPageWidth);
static_assert(kShardPitch >= kShard + kGutter && (kShardFrames - 1) * kShardPitch + kShard + kGutter <= kMoteX);
static_assert(kMoteX + kMote <= kPageWidth && (kMoteFrames - 1) * kMotePitch + kMote + 2 * kGutter <= kTilesY);
static_assert(kTiles * kTile <= kPageWidth && kTilesY + kTile <= kPageHeight);
// The captions' two font entries follow the story's; the platform levels'
// sprite entries follow them.
constexpr int kFirstPlatformEntry = kShardFrames + kMoteFrames + 1 + kStorySprites + 2;
constexpr int kLastSpriteSlot = 91;
// Samples per pixel along each axis: edges come out anti-aliased.
constexpr int kSamples = 4;

// A colour with straight alpha, components 0..1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

Rgba Mix(Rgba a, Rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba Grey(double v, double a) { return {v, v, v, a}; }
Rgba Rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

struct Page {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kPageWidth) * kPageHeight * 4, 0);

    // Fills a w x h cell at (x0, y0) from a shader of the cell's coordinates
    // (pixel units, 0..w and 0..h), averaging kSamples^2 samples a pixel in
    // premultiplied form.
    template <class Shader>
    void Cell(int x0, int y0, int w, int h, Shader shade) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double r = 0, g = 0, b = 0, a = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const Rgba c = shade(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                        const double ca = std::clamp(c.a, 0.0, 1.0);
                        r += std::clamp(c.r, 0.0, 1.0) * ca;
                        g += std::clamp(c.g, 0.0, 1.0) * ca;
                        b += std::clamp(c.b, 0.0, 1.0) * ca;
                        a += ca;
                    }
                }
                uint8_t* p = &px[(size_t(y0 + y) * kPageWidth + size_t(x0 + x)) * 4];
                const double n = kSamples * kSamples;
                if (a > 0) {
                    p[0] = Byte(r / a);
                    p[1] = Byte(g / a);
                    p[2] = Byte(b / a);
                }
                p[3] = Byte(a / n);
            }
        }
    }

    static uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
};

// ---- the shard ------------------------------------------------------------------

struct Vec {
    double x, y;
};

double Cross(Vec o, Vec a, Vec b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Distance from p to the segment ab.
double SegmentDistance(Vec p, Vec a, Vec b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// A leaning six-sided crystal in -1..1 coordinates, clockwise from its tip.
const Vec kShardOutline[] = {{0.12, -0.94}, {0.58, -0.32}, {0.46, 0.56}, {-0.06, 0.94}, {-0.52, 0.44}, {-0.46, -0.42}};
constexpr int kShardCorners = 6;

// Frame `frame` of the shard at (u, v) in -1..1.
Rgba ShardAt(double u, double v, int frame) {
    const Vec p{u, v};
    double edge = 1e9;
    for (int i = 0; i < kShardCorners; ++i) {
        const Vec a = kShardOutline[i], b = kShardOutline[(i + 1) % kShardCorners];
        if (Cross(a, b, p) < 0) return {};  // outside the convex outline
        edge = std::min(edge, SegmentDistance(p, a, b));
    }
    // Facets: the ridge from tip to foot splits left from right, the line
    // between the side corners upper from lower; light comes from the top left.
    const Vec tip = kShardOutline[0], foot = kShardOutline[3];
    const bool left = Cross(tip, foot, p) > 0;
    const Vec side0 = kShardOutline[5], side1 = kShardOutline[1];
    const bool upper = Cross(side0, side1, p) < 0;
    double light = left ? (upper ? 0.97 : 0.78) : (upper ? 0.66 : 0.5);
    double alpha = left ? 0.62 : 0.72;
    // The glass thickens towards the outline.
    alpha += 0.25 * std::max(0.0, 1 - edge / 0.3);
    // The glint: a band across the shard that moves on each frame.
    const double along = (u + v) * 0.7071;
    const double centre = -0.95 + 0.63 * frame;
    const double glint = std::max(0.0, 1 - std::abs(along - centre) / 0.16);
    light += 0.45 * glint;
    alpha += 0.3 * glint;
    // Bright rims on the outline and the ridge.
    if (edge < 0.07) {
        light = 1;
        alpha = 1;
    } else if (SegmentDistance(p, tip, foot) < 0.03) {
        light = std::min(1.0, light + 0.25);
        alpha = std::min(1.0, alpha + 0.2);
    }
    return Grey(light, alpha);
}

// ---- the mote -------------------------------------------------------------------

// A bright core in a soft halo; the second frame swells and sparkles.
Rgba MoteAt(double u, double v, int frame) {
    const double r = std::hypot(u, v);
    const double core = frame == 0 ? 0.26 : 0.34;
    if (r <= core) return Grey(1, 1);
    if (r >= 1) return {};
    const double t = 1 - (r - core) / (1 - core);
    double alpha = 0.9 * std::pow(t, 1.5);
    if (frame == 1 && std::min(std::abs(u), std::abs(v)) < 0.07) alpha = std::max(alpha, 0.9 * (1 - r));
    return {0.88 + 0.12 * t, 0.94 + 0.06 * t, 1, alpha};
}

// ---- the tiles ------------------------------------------------------------------

// The floor: dark slate glass, lit from above, with a bevel.
Rgba Floor(double x, double y) {
    Rgba c = Mix(Rgb(54, 88, 110), Rgb(32, 58, 78), y / kTile);
    if (y < 2) c = Rgb(98, 146, 166);
    else if (x < 2) c = Rgb(72, 116, 136);
    else if (y >= kTile - 2) c = Rgb(16, 30, 42);
    else if (x >= kTile - 2) c = Rgb(22, 40, 54);
    return c;
}

// The band across the top of an edge piece at depth d from the room's
// outside: dark outline, bright lip, a cooling gradient, then a shadow that
// fades into the room.
Rgba Band(double d) {
    if (d < 2) return Rgb(10, 20, 30);
    if (d < 4) return Rgb(176, 224, 238);
    if (d < 10) return Mix(Rgb(96, 140, 160), Rgb(48, 78, 98), (d - 4) / 6);
    if (d < 12) return Rgb(14, 24, 34);
    if (d < 17) return Rgba{0, 0, 0, 0.5 * (17 - d) / 5};
    return {};
}

// Rivets along the edge band.
Rgba Rivet(double x, double y, Rgba under) {
    for (double cx : {8.0, 24.0}) {
        const double r = std::hypot(x - cx, y - 7);
        if (r < 2.2) return Mix(Rgb(220, 240, 250), Rgb(90, 120, 140), r / 2.2);
    }
    return under;
}

Rgba TileAt(int tile, double x, double y) {
    switch (tile) {
        case 1:
            return Floor(x, y);
        case 2: {  // the floor with a glinting streak from its top left
            Rgba c = Floor(x, y);
            const double d = std::abs((x - y * 0.6) - 8) / 2;
            if (x >= 2 && y >= 2 && y < kTile - 2 && x < kTile - 2 && d < 1) c = Mix(Rgb(150, 200, 215), c, d);
            return c;
        }
        case 3:  // the top edge
            return Rivet(x, y, Band(y));
        case 4: {  // the top-left corner: the band mitred, a gem where it turns
            Rgba c = Band(std::min(x, y));
            const double r = std::hypot(x - 7, y - 7);
            if (r < 5) c = Mix(Rgb(230, 250, 255), Rgb(40, 150, 190), std::clamp((r - 1) / 4, 0.0, 1.0));
            return c;
        }
        case 5: {  // the floor with a glass diamond inlaid
            const double d = std::abs(x - kTile / 2.0) + std::abs(y - kTile / 2.0);
            if (d < 9) return Mix(Rgb(150, 205, 220), Rgb(70, 130, 155), d / 9);
            if (d < 11) return Rgb(18, 34, 46);
            return Floor(x, y);
        }
        default:
            return {};
    }
}

// ---- output -----------------------------------------------------------------------

// The tutorial panels: a card filling the cell with a rim 3 pixels wide,
// corners rounded by 6 (u, v in pixels of the 48 x 48 cell).
Rgba PanelAt(double u, double v, bool developer) {
    const double r = 6, cx = std::clamp(u, r, kStory - r), cy = std::clamp(v, r, kStory - r);
    const double d = r - std::hypot(u - cx, v - cy);  // inside the rounded box: > 0
    if (d <= 0) return {};
    const double rim = d < 3 ? 1 : 0;
    const Rgba body = developer ? Rgb(28, 30, 40, 0.92) : Rgb(246, 244, 236, 0.94);
    const Rgba edge = developer ? Rgb(250, 70, 89) : Rgb(200, 196, 184);
    return Mix(body, edge, rim);
}

// The click prompt: a mouse body (an ellipse) with its left button lit.
Rgba PromptAt(double u, double v) {
    const double x = (u - 24) / 14, y = (v - 26) / 20;
    if (x * x + y * y > 1) return {};
    if (y < -0.15 && x < -0.05) return Rgb(255, 190, 60);
    if (std::abs(x) < 0.06 && y < -0.15) return Grey(0.2, 1);
    return Grey(0.95, 1);
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& px, int width = kPageWidth,
              int height = kPageHeight) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &px[size_t(y) * width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The description lines of the page: its entries, the sprites and the tileset.
std::string Description() {
    std::string d =
        "# Written by make_content_art (tools/content_art): the default game's art.\n"
        "# Sprites: 0 spr_shard (4 frames, 48 x 48), 1 spr_mote (2 frames, 32 x 32),\n"
        "# 48 spr_click, 64 spr_tutorial_panel, 65 spr_tutorial_panel_dev (48 x 48),\n"
        "# 71 to 73 the CRT object's noise, rainbow and shadow mask (a page each).\n"
        "# Tileset 0 ts_room: 32 x 32 tiles 1 floor, 2 streaked floor, 3 top edge,\n"
        "# 4 top-left corner, 5 inlaid floor (0 is empty).\n";
    char line[160];
    std::snprintf(line, sizeof line, "texture_page file=content_art.png width=%d height=%d\n", kPageWidth, kPageHeight);
    d += line;
    std::snprintf(line, sizeof line, "texture_page file=content_story.png width=%d height=%d\n", kPageWidth, kPageHeight);
    d += line;
    auto entry = [&](int x, int y, int w, int h, int onPage = 0) {
        std::snprintf(line, sizeof line, "page_entry %d source=%d,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", onPage, x, y, w,
                      h, w, h, w, h);
        d += line;
    };
    for (int f = 0; f < kShardFrames; ++f) entry(kGutter + f * kShardPitch, kGutter, kShard, kShard);
    for (int f = 0; f < kMoteFrames; ++f) entry(kMoteX, kGutter + f * kMotePitch, kMote, kMote);
    entry(0, kTilesY, kTile * kTiles, kTile);
    for (int k = 0; k < kStorySprites; ++k) entry(kGutter + k * kStoryPitch, kStoryY, kStory, kStory, 1);
    // The captions' fonts on a third page: the two entries after these.
    std::snprintf(line, sizeof line, "texture_page file=content_fonts.png width=%d height=%d\n", kCaptionFontsWidth,
                  kCaptionFontsHeight);
    d += line;
    d += CaptionFontEntries(2);
    // The platform levels' sprites and fonts on pages of their own
    // (platform_art.cpp), their entries after the captions' fonts.
    std::snprintf(line, sizeof line, "texture_page file=content_platform.png width=%d height=%d\n", kPlatformWidth,
                  kPlatformHeight);
    d += line;
    std::snprintf(line, sizeof line, "texture_page file=content_platform_fonts.png width=%d height=%d\n",
                  kPlatformFontsWidth, kPlatformFontsHeight);
    d += line;
    d += PlatformSpriteEntries(3);
    d += PlatformFontEntries(4);
    // The dialogue room's art on a page of its own (gal_art.cpp), its
    // entries after the platform levels' fonts.
    std::snprintf(line, sizeof line, "texture_page file=content_gal.png width=%d height=%d\n", kGalWidth, kGalHeight);
    d += line;
    d += GalEntries(5);
    const int firstGal = kFirstPlatformEntry + kPlatformSprites + PlatformFontCount();
    // The puzzle levels' art on a page of its own (puzzle_art.cpp), its
    // entries after the dialogue room's.
    std::snprintf(line, sizeof line, "texture_page file=content_puzzle.png width=%d height=%d\n", kPuzzleWidth,
                  kPuzzleHeight);
    d += line;
    d += PuzzleEntries(6);
    const int firstPuzzle = firstGal + kGalEntries;
    // The CRT object's textures, a page each (crt_art.cpp), their entries
    // after the puzzle levels'.
    d += CrtPages();
    d += CrtEntries(7);
    const int firstCrt = firstPuzzle + PuzzleEntryCount();
    std::snprintf(line, sizeof line, "sprite spr_shard size=%d,%d bbox=11,1,38,46 collision=0 frames=0,1,2,3\n", kShard, kShard);
    d += line;
    std::snprintf(line, sizeof line, "sprite spr_mote size=%d,%d bbox=4,4,27,27 collision=0 frames=4,5\n", kMote, kMote);
    d += line;
    // Sprite slots 2 to 91: 48 the click prompt, 64 and 65 the panels; the
    // platform levels' (19 to 24 the achievement icons, 66 and up the
    // player, its mask, the blocks, the shooter, the spike wall and the flag).
    auto story = [&](const char* name, int entryIndex) {
        std::snprintf(line, sizeof line, "sprite %s size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d\n", name, kStory,
                      kStory, kStory - 1, kStory - 1, entryIndex);
        d += line;
    };
    const int firstStory = kShardFrames + kMoteFrames + 1;
    for (int slot = 2; slot <= std::max(kLastSpriteSlot, kLastPuzzleSprite); ++slot) {
        const std::string platform = PlatformSprite(slot, kFirstPlatformEntry);
        const std::string gal = GalSprite(slot, firstGal);
        const std::string puzzle = PuzzleSprite(slot, firstPuzzle);
        const std::string crt = CrtSprite(slot, firstCrt);
        if (!platform.empty()) d += platform;
        else if (!gal.empty()) d += gal;
        else if (!puzzle.empty()) d += puzzle;
        else if (!crt.empty()) d += crt;
        else if (slot == 48) story("spr_click", firstStory);
        else if (slot == 64) story("spr_tutorial_panel", firstStory + 1);
        else if (slot == 65) story("spr_tutorial_panel_dev", firstStory + 2);
        else d += "sprite -\n";
    }
    std::snprintf(line, sizeof line,
                  "tileset ts_room entry=6 tile=%d,%d columns=%d frame_count=1 tile_count=%d frames=0,1,2,3,4,5\n",
                  kTile, kTile, kTiles, kTiles);
    d += line;
    return d;
}

// Cell words of the tile layer: the tile's index, and bits that mirror it (28),
// flip it (29) and turn it a quarter clockwise after those (30).
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kTurn = 1u << 30;
// The title room's size (content/driftglass.wadkit), in whole tiles.
constexpr int kRoomWidth = 1024, kRoomHeight = 576;
static_assert(kRoomWidth % kTile == 0 && kRoomHeight % kTile == 0);
constexpr int kRoomColumns = kRoomWidth / kTile, kRoomRows = kRoomHeight / kTile;
constexpr int kFloorTop = kRoomRows - 5;

uint32_t RoomCell(int column, int row) {
    const int right = kRoomColumns - 1, bottom = kRoomRows - 1;
    const bool top = row == 0, foot = row == bottom, left = column == 0, far = column == right;
    if ((top || foot) && (left || far)) return 4 | (far ? kMirror : 0) | (foot ? kFlip : 0);
    if (top) return 3;
    if (foot) return 3 | kFlip;
    if (left) return 3 | kFlip | kTurn;  // the top edge flipped to the foot, then turned to the left
    if (far) return 3 | kTurn;
    if (row < kFloorTop) return 0;
    if (row == kFloorTop + 1 && column % 6 == 3) return 5;
    // A checker of plain and streaked glass, the streaks mirrored on odd rows.
    if ((column + row) % 2 == 0) return 1;
    return 2 | (row % 2 ? kMirror : 0);
}

std::string TileLayer() {
    std::string d =
        "# Written by make_content_art (tools/content_art): the title room's tile layer.\n"
        "layer 4 name=Tiles id=4 depth=50 tileset=0 size=";
    d += std::to_string(kRoomColumns) + "," + std::to_string(kRoomRows) + " cells=";
    for (int row = 0; row < kRoomRows; ++row)
        for (int column = 0; column < kRoomColumns; ++column)
            d += std::to_string(RoomCell(column, row)) + (row == kRoomRows - 1 && column == kRoomColumns - 1 ? "\n" : ",");
    return d;
}

// The same layer as a tilemap record the game reads at room start: x and y
// as f64, width and height as u32, the tileset's name and its zero byte,
// then each cell's word as u32, column by column, all little-endian.
std::string FloorRecord() {
    std::string r;
    auto put = [&r](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) r += char(uint8_t(v >> (8 * i)));
    };
    put(0, 8);  // 0.0 has all its bits 0
    put(0, 8);
    put(kRoomColumns, 4);
    put(kRoomRows, 4);
    r += std::string("ts_room") + '\0';
    for (int column = 0; column < kRoomColumns; ++column)
        for (int row = 0; row < kRoomRows; ++row) put(RoomCell(column, row), 4);
    return r;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) written = std::fclose(f) == 0 && written;
    if (!written) std::fprintf(stderr, "make_content_art: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s DIR FACE.ttf LATIN.ttf CJK.ttc CJK_LIST.txt LATIN_BOLD.ttf\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<char32_t> cjk;
    {
        std::ifstream in(argv[5], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string error = "it cannot be read";
        if (!in || !ReadCjkList(text.str(), cjk, error)) {
            std::fprintf(stderr, "make_content_art: the CJK list %s: %s\n", argv[5], error.c_str());
            return 1;
        }
    }
    Page page;
    for (int f = 0; f < kShardFrames; ++f)
        page.Cell(kGutter + f * kShardPitch, kGutter, kShard, kShard, [f](double x, double y) {
            return ShardAt(x / (kShard / 2.0) - 1, y / (kShard / 2.0) - 1, f);
        });
    for (int f = 0; f < kMoteFrames; ++f)
        page.Cell(kMoteX, kGutter + f * kMotePitch, kMote, kMote, [f](double x, double y) {
            return MoteAt(x / (kMote / 2.0) - 1, y / (kMote / 2.0) - 1, f);
        });
    for (int t = 0; t < kTiles; ++t)
        page.Cell(t * kTile, kTilesY, kTile, kTile, [t](double x, double y) { return TileAt(t, x, y); });
    Page story;
    story.Cell(kGutter, kStoryY, kStory, kStory, [](double x, double y) { return PromptAt(x, y); });
    for (int k = 1; k < kStorySprites; ++k)
        story.Cell(kGutter + k * kStoryPitch, kStoryY, kStory, kStory,
                  [k](double x, double y) { return PanelAt(x, y, k == 2); });

    if (!WritePng(dir + "/content_art.png", page.px)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_art.png\n", dir.c_str());
        return 1;
    }
    if (!WritePng(dir + "/content_story.png", story.px)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_story.png\n", dir.c_str());
        return 1;
    }
    std::vector<uint8_t> fonts;
    if (!DrawCaptionFonts(argv[2], fonts)) {
        std::fprintf(stderr, "make_content_art: cannot read the face %s\n", argv[2]);
        return 1;
    }
    if (!WritePng(dir + "/content_fonts.png", fonts, kCaptionFontsWidth, kCaptionFontsHeight)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_fonts.png\n", dir.c_str());
        return 1;
    }
    std::vector<uint8_t> platform;
    DrawPlatformSprites(platform);
    if (!WritePng(dir + "/content_platform.png", platform, kPlatformWidth, kPlatformHeight)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_platform.png\n", dir.c_str());
        return 1;
    }
    std::vector<uint8_t> platformFonts;
    if (!DrawPlatformFonts(argv[3], argv[2], argv[6], argv[4], cjk, platformFonts)) {
        std::fprintf(stderr, "make_content_art: cannot draw the platform fonts from %s, %s, %s and %s\n", argv[3],
                     argv[2], argv[6], argv[4]);
        return 1;
    }
    if (!WritePng(dir + "/content_platform_fonts.png", platformFonts, kPlatformFontsWidth, kPlatformFontsHeight)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_platform_fonts.png\n", dir.c_str());
        return 1;
    }
    std::vector<uint8_t> gal;
    DrawGalArt(gal);
    if (!WritePng(dir + "/content_gal.png", gal, kGalWidth, kGalHeight)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_gal.png\n", dir.c_str());
        return 1;
    }
    std::vector<uint8_t> puzzle;
    if (!DrawPuzzleArt(argv[3], puzzle)) {
        std::fprintf(stderr, "make_content_art: cannot draw the map's labels from %s\n", argv[3]);
        return 1;
    }
    if (!WritePng(dir + "/content_puzzle.png", puzzle, kPuzzleWidth, kPuzzleHeight)) {
        std::fprintf(stderr, "make_content_art: cannot write %s/content_puzzle.png\n", dir.c_str());
        return 1;
    }
    {
        std::vector<uint8_t> crt[kCrtEntries];
        DrawCrtArt(crt[0], crt[1], crt[2]);
        for (int k = 0; k < kCrtEntries; ++k)
            if (!WritePng(dir + "/" + kCrtPages[k].file, crt[k], kCrtPages[k].width, kCrtPages[k].height)) {
                std::fprintf(stderr, "make_content_art: cannot write %s/%s\n", dir.c_str(), kCrtPages[k].file);
                return 1;
            }
    }
    if (!WritePuzzleSounds(dir)) {
        std::fprintf(stderr, "make_content_art: cannot write the songs into %s\n", dir.c_str());
        return 1;
    }
    if (!WriteMusicSounds(dir)) {
        std::fprintf(stderr, "make_content_art: cannot write the music into %s\n", dir.c_str());
        return 1;
    }
    const std::string art = Description();
    if (!WriteText(dir + "/content_art.wadkit", art)) return 1;
    // The tests' script fonts follow every page and entry of the art.
    auto count = [&art](const char* word) {
        int n = 0;
        for (size_t at = 0; (at = art.find(word, at)) != std::string::npos; ++at)
            if (at == 0 || art[at - 1] == '\n') ++n;
        return n;
    };
    std::vector<uint8_t> scriptFonts;
    const std::string scripts = DrawScriptFonts(argv[3], count("texture_page "), count("page_entry "), scriptFonts);
    if (scripts.empty()) {
        std::fprintf(stderr, "make_content_art: cannot draw the script fonts from %s\n", argv[3]);
        return 1;
    }
    if (!WritePng(dir + "/content_script_fonts.png", scriptFonts, kScriptFontsWidth, kScriptFontsHeight)) return 1;
    if (!WriteText(dir + "/content_script_fonts.wadkit", scripts)) return 1;
    if (!WriteText(dir + "/content_platform_fonts.wadkit", PlatformFonts(kFirstPlatformEntry + kPlatformSprites)))
        return 1;
    const int fontEntry = kShardFrames + kMoteFrames + 1 + kStorySprites;
    if (!WriteText(dir + "/content_fonts.wadkit", CaptionFonts(fontEntry, fontEntry + 1))) return 1;
    if (!WriteText(dir + "/content_tiles.wadkit", TileLayer())) return 1;
    if (!WriteText(dir + "/floor.bin", FloorRecord())) return 1;
    return 0;
}
