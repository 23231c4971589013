// What a frame costs the real program: driftglass run as it is on SDL's
// offscreen driver (llvmpipe), its CPU time (every thread, the rasteriser's
// included) per frame, against a hand-written GL program that draws the same
// final pixels: the same quads straight into a window of the same size, one
// pass, on the same device, paced at the same 60 frames a second, in the same
// run. Scenes:
//   - the title room's test game (the default game's description with
//     tests/e2e/data/title_room.wadkit, its room order started there, at the
//     title's window size; ended by a recorded Escape);
//   - 1 000 sprites over a tiled background, and an empty room: data files
//     written here through wadkit's description reader, each ended by an
//     alarm calling game_end.
// Each program runs twice, for a few frames and for 600 more: the difference
// is the cost of those 600 frames without start-up and shutdown. The long
// runs' last frames (driftglass's -screenshot, the reference's read back)
// must show the same picture, else the row is not printed and the program
// says why and exits with 1. Rounds run the two programs in turn; the figures
// are medians of the rounds, the ratio the median of each round's ratio.
//
//   bench_frame_cost [--rounds N] [--frames N] [--keep DIR] [--scene default|sprites|empty]
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runner/draw/builtin_font.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "wad_desc.h"
#include "wadkit.h"

extern char** environ;

namespace {

constexpr int32_t kWidth = 1024, kHeight = 576;
constexpr int32_t kShortFrames = 30;

std::string g_buildDir;  // where driftglass, data.win and content/ are
std::string g_workDir;   // this run's files

// ---- what the reference draws ------------------------------------------------------------

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;  // bytes R, G, B, A; rows top first
};

bool ReadPng(const std::string& path, Image* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = int32_t(image.width);
    out->height = int32_t(image.height);
    out->rgba.assign(size_t(image.width) * image.height, 0);
    const bool ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool WritePng(const std::string& path, const Image& img) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(img.width);
    image.height = uint32_t(img.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

// A quad of a page: pixel corners, texture corners (top-left, top-right,
// bottom-right, bottom-left) and a colour (bytes R, G, B, A).
struct Quad {
    int32_t page = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u[4] = {}, v[4] = {};
    uint32_t colour = 0xFFFFFFFFu;
};
struct Picture {
    uint32_t clear = 0;       // bytes R, G, B, A
    std::vector<Quad> quads;  // in drawing order
};

struct Scene {
    std::string name;      // as given to --reference
    std::string what;      // the row's words
    std::string dataFile;  // the game driftglass runs
    bool recordedEscape = false;  // ended by Escape (the default game); else by its own alarm
    std::vector<Image> pages;
    std::function<void(int32_t frame, Picture*)> picture;  // frame 1 is the first
    // Data files of a scene that ends itself after n frames.
    std::function<std::string(int32_t frames)> dataFor;
};

// The texture rectangle (in pixels of a page) onto a quad's corners.
void SetUV(Quad& q, const Image& page, float sx, float sy, float sw, float sh) {
    const float u0 = sx / float(page.width), v0 = sy / float(page.height);
    const float u1 = (sx + sw) / float(page.width), v1 = (sy + sh) / float(page.height);
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    std::copy(u, u + 4, q.u);
    std::copy(v, v + 4, q.v);
}

// A tile cell's texture corners: bit 28 mirrors, 29 flips, 30 turns a quarter clockwise.
void TurnCell(Quad& q, uint32_t cell) {
    auto swap = [&](int a, int b) {
        std::swap(q.u[a], q.u[b]);
        std::swap(q.v[a], q.v[b]);
    };
    if (cell & (1u << 28)) swap(0, 1), swap(3, 2);
    if (cell & (1u << 29)) swap(0, 3), swap(1, 2);
    if (cell & (1u << 30)) {
        const float u[4] = {q.u[3], q.u[0], q.u[1], q.u[2]}, v[4] = {q.v[3], q.v[0], q.v[1], q.v[2]};
        std::copy(u, u + 4, q.u);
        std::copy(v, v + 4, q.v);
    }
}

// ---- the title room, from the files its test game is built from ------------------

// key=value words of a description line.
std::string Word(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        if (w.compare(0, key.size() + 1, key + "=") == 0) return w.substr(key.size() + 1);
    return "";
}
std::vector<double> Numbers(const std::string& list) {
    std::vector<double> out;
    std::stringstream in(list);
    std::string n;
    while (std::getline(in, n, ',')) out.push_back(std::strtod(n.c_str(), nullptr));
    return out;
}
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct Entry {
    float sx, sy, sw, sh;
};
// A drifter as the game moves it (src/game/room/drifter.cpp): speeds and tint
// from where the room places it, bouncing off the room's edges.
struct Drifter {
    float x, y, hspeed, vspeed, index = 0;
    int32_t sprite;
    uint32_t tint;
};

// The title room's test game: the default game's description with its room
// order started at the title room (room 30, which tests/e2e/data/title_room.wadkit
// adds after the game's rooms) at the title's window size, built into the work
// folder beside the files the room reads.
std::string TitleRoomDescription() { return std::string(KORVANE_SOURCE_DIR) + "/tests/e2e/data/title_room.wadkit"; }

bool BuildTitleGame(const std::string& path, std::string* why) {
    const std::string source = std::string(KORVANE_SOURCE_DIR) + "/content";
    std::string text;
    for (const std::string& l : Lines(source + "/driftglass.wadkit")) {
        std::string line = l;
        if (line.rfind("header ", 0) == 0) {
            const size_t rooms = line.find(" rooms=");
            const size_t end = line.find(' ', rooms + 1);
            line = line.substr(0, rooms) + " rooms=30" + (end == std::string::npos ? "" : line.substr(end));
            for (const auto& [from, to] : {std::pair{" width=800 ", " width=1024 "}, {" height=608 ", " height=576 "}})
                if (size_t at = line.find(from); at != std::string::npos) line.replace(at, std::strlen(from), to);
        }
        text += line + "\n";
    }
    for (const std::string& l : Lines(TitleRoomDescription())) text += l + "\n";
    WadDescription desc;
    std::string error;
    if (!WadDesc_Parse(text, source, desc, error, {.includeDirs = {g_buildDir + "/content"}}) ||
        !Wad_WriteFile(path, desc.game.Build().bytes, error)) {
        *why = "the title room's description: " + error;
        return false;
    }
    for (const char* name : {"drifters.csv", "title.json", "captions.csv", "floor.bin"}) {
        const std::string from = std::string(name) == "floor.bin"
                                     ? g_buildDir + "/content/floor.bin"
                                     : std::string(KORVANE_SOURCE_DIR) + "/tests/e2e/data/title/" + name;
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(g_workDir + "/" + name, std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) {
            *why = std::string("cannot place ") + name + " beside the title room's data file";
            return false;
        }
    }
    return true;
}

bool DefaultScene(Scene* s, std::string* why) {
    const std::string content = g_buildDir + "/content/";
    s->name = "default";
    s->what = "the title room's test game";
    s->dataFile = g_workDir + "/title.win";
    s->recordedEscape = true;
    if (!BuildTitleGame(s->dataFile, why)) return false;
    Image page;
    if (!ReadPng(content + "content_art.png", &page)) {
        *why = "cannot read " + content + "content_art.png";
        return false;
    }
    s->pages.push_back(page);
    Image sheet;
    sheet.width = kBuiltinFontSheetWidth;
    sheet.height = kBuiltinFontSheetHeight;
    for (int32_t i = 0; i < sheet.width * sheet.height; ++i)
        sheet.rgba.push_back(0x00FFFFFFu | uint32_t(kBuiltinFontSheet[i]) << 24);
    s->pages.push_back(sheet);

    std::vector<Entry> entries;
    std::vector<std::vector<int32_t>> spriteFrames;
    std::vector<int32_t> spriteSize;
    int32_t tilesetEntry = -1, tileW = 0, tileH = 0, columns = 1;
    std::vector<double> tileFrames;
    for (const std::string& l : Lines(content + "content_art.wadkit")) {
        if (l.rfind("page_entry", 0) == 0) {
            const std::vector<double> r = Numbers(Word(l, "source"));
            entries.push_back({float(r[0]), float(r[1]), float(r[2]), float(r[3])});
        } else if (l.rfind("sprite ", 0) == 0) {
            std::vector<int32_t> frames;
            for (double f : Numbers(Word(l, "frames"))) frames.push_back(int32_t(f));
            spriteFrames.push_back(frames);
            // (an empty slot, "sprite -", has no size: only the title
            // room's two sprites are read)
            const std::vector<double> size = Numbers(Word(l, "size"));
            spriteSize.push_back(size.empty() ? 0 : int32_t(size[0]));
        } else if (l.rfind("tileset ", 0) == 0) {
            tilesetEntry = int32_t(Numbers(Word(l, "entry"))[0]);
            const std::vector<double> t = Numbers(Word(l, "tile"));
            tileW = int32_t(t[0]), tileH = int32_t(t[1]);
            columns = int32_t(Numbers(Word(l, "columns"))[0]);
            tileFrames = Numbers(Word(l, "frames"));
        }
    }
    std::vector<double> cells, size;
    for (const std::string& l : Lines(content + "content_tiles.wadkit"))
        if (l.rfind("layer 4", 0) == 0) cells = Numbers(Word(l, "cells")), size = Numbers(Word(l, "size"));
    // The room: its background colour, its drifters and its title.
    uint32_t background = 0;
    std::vector<Drifter> drifters;
    std::string title;
    float titleX = 0, titleY = 0;
    std::vector<std::string> objectSprite;
    bool inTitleRoom = false;  // the lines of the title room
    for (const std::string& l : Lines(TitleRoomDescription())) {
        if (l.rfind("room ", 0) == 0) inTitleRoom = l.rfind("room rm_title", 0) == 0;
        if (!inTitleRoom) continue;
        if (l.rfind("layer 1 ", 0) == 0) {
            const uint32_t c = uint32_t(std::strtoul(Word(l, "colour").c_str(), nullptr, 0));
            background = c;  // 0xAABBGGRR: bytes R, G, B, A
        } else if (l.rfind("layer 3 ", 0) == 0) {
            const std::string t = Word(l, "text");
            const size_t a = t.find(','), b = t.find(',', a + 1);
            titleX = std::strtof(t.substr(0, a).c_str(), nullptr);
            titleY = std::strtof(t.substr(a + 1, b - a - 1).c_str(), nullptr);
            title = t.substr(b + 1);
        } else if (l.rfind("room rm_title", 0) == 0) {
            std::istringstream in(l);
            for (std::string w; in >> w;) {
                if (w.rfind("instance=", 0) != 0) continue;
                std::stringstream parts(w.substr(9));
                std::string px, py, object;
                std::getline(parts, px, ',');
                std::getline(parts, py, ',');
                std::getline(parts, object, ',');
                if (object != "obj_drifter" && object != "obj_mote") continue;
                Drifter d;
                d.x = std::strtof(px.c_str(), nullptr), d.y = std::strtof(py.c_str(), nullptr);
                d.sprite = object == "obj_drifter" ? 0 : 1;
                // The Create event's arithmetic.
                d.hspeed = float(std::fmod(std::floor(d.x / 100), 5.0) + 2);
                if (d.y > 360) d.hspeed = -d.hspeed;
                d.vspeed = float(std::fmod(std::floor(d.y / 100), 4.0) + 1.5);
                const uint32_t tints[3] = {0xE0C060, 0x60C0E0, 0xC080F0};
                d.tint = tints[int32_t(std::fmod(std::floor(d.x / 100), 3.0))] | 0xFF000000u;
                drifters.push_back(d);
            }
        }
    }
    if (entries.empty() || spriteFrames.size() < 2 || tilesetEntry < 0 || cells.empty() || drifters.empty() ||
        title.empty()) {
        *why = "the title room's description is not what this benchmark reads";
        return false;
    }
    // The tile layer's quads never change.
    std::vector<Quad> tiles;
    const Entry& ts = entries[size_t(tilesetEntry)];
    const int32_t mapW = int32_t(size[0]);
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t cell = uint32_t(int64_t(cells[i]));
        const uint32_t index = cell & 0x7FFFF;
        if (index == 0 || index >= tileFrames.size() || tileFrames[index] == 0) continue;
        const int32_t t = int32_t(tileFrames[index]);
        Quad q;
        q.x0 = float(int32_t(i) % mapW * tileW), q.y0 = float(int32_t(i) / mapW * tileH);
        q.x1 = q.x0 + float(tileW), q.y1 = q.y0 + float(tileH);
        SetUV(q, page, ts.sx + float(t % columns * tileW), ts.sy + float(t / columns * tileH), float(tileW),
              float(tileH));
        TurnCell(q, cell);
        q.colour = 0xFFFFFFFFu;
        tiles.push_back(q);
    }
    // The title's glyphs, each a texel wider all round, as text is drawn.
    std::vector<Quad> glyphs;
    float pen = titleX;
    for (char c : title) {
        const BuiltinFontGlyph* g = nullptr;
        for (const BuiltinFontGlyph& b : kBuiltinFontGlyphs)
            if (b.ch == uint16_t(uint8_t(c))) g = &b;
        if (!g) continue;
        if (g->w * g->h > 0) {
            Quad q;
            q.page = 1;
            q.x0 = pen + float(g->offset) - 1, q.y0 = titleY - 1;
            q.x1 = q.x0 + float(g->w + 2), q.y1 = q.y0 + float(g->h + 2);
            SetUV(q, sheet, float(g->x - 1), float(g->y - 1), float(g->w + 2), float(g->h + 2));
            q.colour = 0xFFFFFFFFu;
            glyphs.push_back(q);
        }
        pen += float(g->shift);
    }
    s->picture = [=](int32_t frame, Picture* out) {
        out->clear = background;
        out->quads = tiles;
        std::vector<Drifter> ds = drifters;
        for (int32_t f = 0; f < frame; ++f)
            for (Drifter& d : ds) {
                const int32_t n = int32_t(spriteFrames[size_t(d.sprite)].size());
                d.index += 0.125f;  // the animation step of the frame's start
                if (d.index >= float(n)) d.index -= float(n);
                const float w = float(spriteSize[size_t(d.sprite)]);
                if ((d.x < 0 && d.hspeed < 0) || (d.x > float(kWidth) - w && d.hspeed > 0)) d.hspeed = -d.hspeed;
                if ((d.y < 0 && d.vspeed < 0) || (d.y > float(kHeight) - w && d.vspeed > 0)) d.vspeed = -d.vspeed;
                d.x += d.hspeed, d.y += d.vspeed;
            }
        for (const Drifter& d : ds) {
            const std::vector<int32_t>& frames = spriteFrames[size_t(d.sprite)];
            const Entry& e = entries[size_t(frames[size_t(int32_t(d.index)) % frames.size()])];
            Quad q;
            q.x0 = d.x, q.y0 = d.y, q.x1 = d.x + e.sw, q.y1 = d.y + e.sh;
            SetUV(q, page, e.sx, e.sy, e.sw, e.sh);
            q.colour = d.tint;
            out->quads.push_back(q);
        }
        out->quads.insert(out->quads.end(), glyphs.begin(), glyphs.end());
    };
    return true;
}

// ---- scenes written here -------------------------------------------------------------------

// A host that ends the game after `frames` frames: alarm 0 set by its
// Create event, game_end in the alarm.
std::string Host(int32_t frames) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "object obj_host visible=0 event=create,0,host_create event=alarm,0,host_alarm\n"
                  "code host_create asm\n"
                  "        push.i %d\n        conv.i.v\n        push.i 0\n        conv.i.v\n"
                  "        call alarm_set 2\n        popz.v\n        exit.i\nend\n"
                  "code host_alarm asm\n        call game_end 0\n        popz.v\n        exit.i\nend\n",
                  frames);
    return text;
}

bool BuildData(const std::string& text, const std::string& path, std::string* why) {
    WadDescription desc;
    std::string error;
    if (!WadDesc_Parse(text, g_workDir, desc, error)) {
        *why = "the scene's description: " + error;
        return false;
    }
    if (!Wad_WriteFile(path, desc.game.Build().bytes, error)) {
        *why = error;
        return false;
    }
    return true;
}

constexpr int32_t kSprites = 1000;
constexpr int32_t kTile = 32, kSpriteSize = 32;

// A 256 x 64 page: a soft-edged disc (the sprite) at (0, 0), five tiles at
// (0, 32) (the first left empty: tile index 0 draws nothing).
Image SpritePage() {
    Image p;
    p.width = 256, p.height = 64;
    p.rgba.assign(size_t(p.width) * p.height, 0);
    for (int32_t y = 0; y < kSpriteSize; ++y)
        for (int32_t x = 0; x < kSpriteSize; ++x) {
            const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f);
            const float a = std::clamp(16.0f - d, 0.0f, 1.0f) * 0.5f + (d < 12 ? 0.5f : 0.0f);
            p.rgba[size_t(y) * p.width + x] =
                uint32_t(0x40 + x * 4) | uint32_t(0xC0 - y * 3) << 8 | 0xE0u << 16 | uint32_t(a * 255.0f) << 24;
        }
    for (int32_t t = 1; t < 5; ++t)
        for (int32_t y = 0; y < kTile; ++y)
            for (int32_t x = 0; x < kTile; ++x) {
                const bool line = x == 0 || y == 0 || (t == 2 && x == y) || (t == 3 && x + y == 31) ||
                                  (t == 4 && (x - 16) * (x - 16) + (y - 16) * (y - 16) < 40);
                const uint32_t base = 0xFF301810u + uint32_t(t) * 0x00080604u;
                p.rgba[size_t(32 + y) * p.width + t * kTile + x] = line ? 0xFF806040u : base;
            }
    return p;
}

// Where sprite i stands: spread over the room, overlapping.
void SpriteAt(int32_t i, int32_t* x, int32_t* y) {
    uint32_t h = uint32_t(i) * 2654435761u;
    *x = int32_t(h % uint32_t(kWidth - kSpriteSize));
    h = h * 1664525u + 1013904223u;
    *y = int32_t((h >> 8) % uint32_t(kHeight - kSpriteSize));
}

std::string SpriteDescription(int32_t frames) {
    std::ostringstream d;
    d << "header version=17 project=\"bench\" display=\"bench\" width=" << kWidth << " height=" << kHeight
      << " speed=60 rooms=0\noptions flags=0 colour=0\n"
      << "texture_page file=sprites_page.png width=256 height=64\n"
      << "page_entry 0 source=0,0,32,32 target=0,0,32,32 size=32,32\n"
      << "page_entry 0 source=0,32,160,32 target=0,0,160,32 size=160,32\n"
      << "sprite spr_disc size=32,32 bbox=0,0,31,31 collision=0 frames=0\n"
      << "tileset ts_floor entry=1 tile=32,32 columns=5 frame_count=1 tile_count=5 frames=0,1,2,3,4\n"
      << "object obj_disc sprite=0\n"
      << Host(frames) << "room rm_sprites width=" << kWidth << " height=" << kHeight << " speed=60";
    for (int32_t i = 0; i < kSprites; ++i) {
        int32_t x, y;
        SpriteAt(i, &x, &y);
        d << " instance=" << x << "," << y << ",obj_disc," << 100001 + i;
    }
    d << " instance=0,0,obj_host," << 100001 + kSprites << "\nlayer 4 name=Tiles id=1 depth=100 tileset=0 size="
      << kWidth / kTile << "," << kHeight / kTile << " cells=";
    for (int32_t c = 0; c < (kWidth / kTile) * (kHeight / kTile); ++c) d << (c ? "," : "") << 1 + (c * 7 + c / 5) % 4;
    d << "\nlayer 2 name=Instances id=2 depth=0 instances=";
    for (int32_t i = 0; i <= kSprites; ++i) d << (i ? "," : "") << 100001 + i;
    d << "\n";
    return d.str();
}

void SpriteScene(Scene* s) {
    s->name = "sprites";
    s->what = "1 000 sprites over a tiled background";
    s->pages.push_back(SpritePage());
    const Image page = s->pages[0];
    s->dataFor = [](int32_t frames) { return SpriteDescription(frames); };
    s->picture = [page](int32_t, Picture* out) {
        out->clear = 0xFF000000u;
        out->quads.clear();
        for (int32_t c = 0; c < (kWidth / kTile) * (kHeight / kTile); ++c) {
            const int32_t t = 1 + (c * 7 + c / 5) % 4;
            Quad q;
            q.x0 = float(c % (kWidth / kTile) * kTile), q.y0 = float(c / (kWidth / kTile) * kTile);
            q.x1 = q.x0 + kTile, q.y1 = q.y0 + kTile;
            SetUV(q, page, float(t * kTile), 32, kTile, kTile);
            q.colour = 0xFFFFFFFFu;
            out->quads.push_back(q);
        }
        for (int32_t i = 0; i < kSprites; ++i) {
            int32_t x, y;
            SpriteAt(i, &x, &y);
            Quad q;
            q.x0 = float(x), q.y0 = float(y), q.x1 = float(x + kSpriteSize), q.y1 = float(y + kSpriteSize);
            SetUV(q, page, 0, 0, kSpriteSize, kSpriteSize);
            q.colour = 0xFFFFFFFFu;
            out->quads.push_back(q);
        }
    };
}

void EmptyScene(Scene* s) {
    s->name = "empty";
    s->what = "an empty room";
    // Nothing in it but its background colour and the host that ends it.
    s->dataFor = [](int32_t frames) {
        std::ostringstream d;
        d << "header version=17 project=\"bench\" display=\"bench\" width=" << kWidth << " height=" << kHeight
          << " speed=60 rooms=0\noptions flags=0 colour=0\n"
          << Host(frames) << "room rm_empty width=" << kWidth << " height=" << kHeight
          << " speed=60 instance=0,0,obj_host,100001\n"
          << "layer 1 name=Background id=1 depth=100 sprite=-1 colour=0xFF3A2414\n"
          << "layer 2 name=Instances id=2 depth=0 instances=100001\n";
        return d.str();
    };
    s->picture = [](int32_t, Picture* out) {
        out->clear = 0xFF3A2414u;
        out->quads.clear();
    };
}

bool MakeScene(const std::string& name, Scene* s, std::string* why) {
    if (name == "default") return DefaultScene(s, why);
    if (name == "sprites") SpriteScene(s);
    else if (name == "empty") EmptyScene(s);
    else {
        *why = "no scene " + name;
        return false;
    }
    return true;
}

// ---- the hand-written program ----------------------------------------------------------------

const char* const kVertex = R"(#version 330 core
in vec2 a_position;
in vec2 a_uv;
in vec4 a_colour;
uniform vec2 u_size;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    gl_Position = vec4(a_position.x / u_size.x * 2.0 - 1.0, 1.0 - a_position.y / u_size.y * 2.0, 0.0, 1.0);
    v_uv = a_uv;
    v_colour = a_colour;
}
)";
const char* const kPixel = R"(#version 330 core
uniform sampler2D u_page;
in vec2 v_uv;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = texture(u_page, v_uv) * v_colour; }
)";

struct Vertex {
    float x, y, u, v;
    uint32_t colour;
};

GLuint Compile(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

// Draws `frames` frames of the scene into a window of its size, 60 a second,
// and writes the last one to `out`. The process's exit code says how it went.
int RunReference(const Scene& scene, int32_t frames, const std::string& out) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 3;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("reference", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) return 3;
    SDL_GL_SetSwapInterval(0);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kPixel));
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_uv");
    glBindAttribLocation(program, 2, "a_colour");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return 4;
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_size"), float(kWidth), float(kHeight));
    glUniform1i(glGetUniformLocation(program, "u_page"), 0);
    std::vector<GLuint> textures(scene.pages.size());
    glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < textures.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, scene.pages[i].width, scene.pages[i].height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, scene.pages[i].rgba.data());
    }
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);

    Picture picture;
    std::vector<Vertex> vertices;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int32_t f = 1; f <= frames; ++f) {
        scene.picture(f, &picture);
        vertices.clear();
        for (const Quad& q : picture.quads) {
            const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
            for (int k : {0, 1, 3, 3, 1, 2}) vertices.push_back({xs[k], ys[k], q.u[k], q.v[k], q.colour});
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STREAM_DRAW);
        const uint32_t c = picture.clear;
        glClearColor(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                     float(c >> 24) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // One draw per run of quads of one page.
        for (size_t at = 0; at < picture.quads.size();) {
            size_t end = at;
            while (end < picture.quads.size() && picture.quads[end].page == picture.quads[at].page) ++end;
            glBindTexture(GL_TEXTURE_2D, textures[size_t(picture.quads[at].page)]);
            glDrawArrays(GL_TRIANGLES, GLint(at * 6), GLsizei((end - at) * 6));
            at = end;
        }
        if (f == frames) {
            Image shot;
            shot.width = kWidth, shot.height = kHeight;
            shot.rgba.resize(size_t(kWidth) * kHeight);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
            for (int32_t y = 0; y < kHeight / 2; ++y)  // the window's rows count from its bottom
                std::swap_ranges(shot.rgba.begin() + y * kWidth, shot.rgba.begin() + (y + 1) * kWidth,
                                 shot.rgba.begin() + (kHeight - 1 - y) * kWidth);
            if (!WritePng(out, shot)) return 5;
        }
        // The frame is drawn, as a display would need it, then shown.
        glFlush();
        SDL_GL_SwapWindow(window);
        next.tv_nsec += 1000000000 / 60;
        if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, ++next.tv_sec;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// ---- running and measuring ------------------------------------------------------------------

struct Run {
    double cpu = 0, wall = 0;  // seconds
    int status = -1;
};

// Runs a program with the offscreen video driver and no display; its CPU time
// (user and system, every thread) and wall time.
Run Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("XDG_DATA_HOME=" + g_workDir + "/save");
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log = g_workDir + "/last_run.log";
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    Run r;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return r;
    }
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    r.wall = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string g_self;

bool WriteEscapeRecording(const std::string& path, int32_t frames) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    static IOFrameState frame;
    uint8_t record[kRawFrameSize];
    constexpr int32_t kEscape = 27;
    for (int32_t i = 1; i <= frames; ++i) {
        std::memset(&frame, 0, sizeof frame);
        const bool escape = i == frames;
        frame.keyHeld[kEscape] = escape;
        frame.keyPressed[kEscape] = escape;
        frame.currentKey = escape ? kEscape : 0;
        frame.lastKey = escape ? kEscape : 0;
        RawFrame_Encode(frame, record);
        std::fwrite(record, 1, sizeof record, f);
    }
    return std::fclose(f) == 0;
}

// driftglass on the scene for `frames` frames (the screenshot when asked).
bool RunGame(const Scene& s, int32_t frames, const std::string& shot, Run* out, std::string* why) {
    std::vector<std::string> args = {g_buildDir + "/driftglass"};
    if (s.recordedEscape) {
        const std::string rec = g_workDir + "/escape_" + std::to_string(frames) + ".bin";
        if (!WriteEscapeRecording(rec, frames)) {
            *why = "cannot write " + rec;
            return false;
        }
        args.insert(args.end(), {"-game", s.dataFile, "-playback", rec});
    } else {
        const std::string data = g_workDir + "/" + s.name + "_" + std::to_string(frames) + ".win";
        struct stat st;
        if (stat(data.c_str(), &st) != 0 && !BuildData(s.dataFor(frames), data, why)) return false;
        args.insert(args.end(), {"-game", data});
    }
    if (!shot.empty()) args.insert(args.end(), {"-screenshot", shot});
    *out = Spawn(args);
    if (out->status != 0) {
        *why = "driftglass ended with " + std::to_string(out->status) + " (its output: " + g_workDir + "/last_run.log)";
        return false;
    }
    return true;
}

bool RunReferenceProcess(const Scene& s, int32_t frames, const std::string& shot, Run* out, std::string* why) {
    // A game ended by a recorded Escape ends on that frame, without drawing it.
    if (s.recordedEscape) --frames;
    *out = Spawn({g_self, "--reference", s.name, std::to_string(frames), shot.empty() ? "/dev/null" : shot,
                  "--build", g_buildDir});
    if (out->status != 0) {
        *why = "the hand-written program ended with " + std::to_string(out->status);
        return false;
    }
    return true;
}

// Pixels that differ by more than 2 in a colour channel (alpha is not
// compared: the window has none).
int64_t Differing(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int d = int((a.rgba[i] >> (8 * k)) & 0xFF) - int((b.rgba[i] >> (8 * k)) & 0xFF);
            if (d > 2 || d < -2) {
                ++n;
                break;
            }
        }
    return n;
}

struct Measured {
    std::vector<double> game, reference, ratio, gameWall;  // per frame, seconds
};

bool Measure(const Scene& s, int32_t frames, int32_t rounds, Measured* m, std::string* why) {
    for (int32_t r = 0; r < rounds; ++r) {
        Run gs, gl, rs, rl;
        const std::string shot = g_workDir + "/" + s.name + "_game.png", ref = g_workDir + "/" + s.name + "_ref.png";
        const bool last = r == rounds - 1;
        if (!RunGame(s, kShortFrames, "", &gs, why) ||
            !RunGame(s, kShortFrames + frames, last ? shot : "", &gl, why) ||
            !RunReferenceProcess(s, kShortFrames, "", &rs, why) ||
            !RunReferenceProcess(s, kShortFrames + frames, last ? ref : "", &rl, why))
            return false;
        const double game = (gl.cpu - gs.cpu) / frames, reference = (rl.cpu - rs.cpu) / frames;
        m->game.push_back(game);
        m->reference.push_back(reference);
        m->ratio.push_back(reference > 0 ? game / reference : 0);
        m->gameWall.push_back((gl.wall - gs.wall) / frames);
        std::printf("%s, round %d: %.3f ms of CPU a frame against %.3f ms (ratio %.2f), %.1f frames a second\n",
                    s.what.c_str(), r + 1, game * 1e3, reference * 1e3, m->ratio.back(), frames / (gl.wall - gs.wall));
        std::fflush(stdout);
        if (last) {
            Image a, b;
            if (!ReadPng(shot, &a) || !ReadPng(ref, &b)) {
                *why = "the last frames could not be read back";
                return false;
            }
            const int64_t n = Differing(a, b);
            std::printf("%s: %lld of %lld pixels differ from the hand-written program's\n", s.what.c_str(),
                        static_cast<long long>(n), static_cast<long long>(a.rgba.size()));
            // Quad edges that fall on pixel centres may take the neighbouring
            // row when drawn straight into the window (it counts its rows
            // from the bottom): a few hundred pixels, never a missing sprite.
            if (n < 0 || n > int64_t(a.rgba.size()) / 200) {
                *why = "driftglass and the hand-written program do not draw the same picture (" + std::to_string(n) +
                       " pixels differ; see " + shot + " and " + ref + ")";
                return false;
            }
        }
    }
    return true;
}

std::string Ms(double s) { return BenchText("%.2f ms", s * 1e3); }

}  // namespace

int main(int argc, char** argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = 0;
    g_self = self;
    g_buildDir = g_self.substr(0, g_self.rfind('/'));
    g_buildDir = g_buildDir.substr(0, g_buildDir.rfind('/'));  // bench/ is below the build folder
    int32_t rounds = 3, frames = 600;
    std::string keep, only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reference" && i + 3 < argc) {
            // The hand-written program, as a process of its own.
            for (int j = i + 4; j + 1 < argc; ++j)
                if (std::strcmp(argv[j], "--build") == 0) g_buildDir = argv[j + 1];
            Scene scene;
            std::string why;
            if (!MakeScene(argv[i + 1], &scene, &why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 2;
            }
            return RunReference(scene, std::atoi(argv[i + 2]), argv[i + 3]);
        }
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--frames" && i + 1 < argc) frames = std::max(60, std::atoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else if (a == "--scene" && i + 1 < argc && (std::strcmp(argv[i + 1], "default") == 0 ||
                                                     std::strcmp(argv[i + 1], "sprites") == 0 ||
                                                     std::strcmp(argv[i + 1], "empty") == 0))
            only = argv[++i];
        else if (a.rfind("--benchmark", 0) == 0) continue;  // bench.sh's options for the others
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--frames N] [--keep DIR] [--scene default|sprites|empty]\n",
                         argv[0]);
            return 2;
        }
    }
    struct stat st;
    if (stat((g_buildDir + "/driftglass").c_str(), &st) != 0 || stat((g_buildDir + "/data.win").c_str(), &st) != 0) {
        std::printf("cannot run: no driftglass or data.win in %s (build the driftglass target)\n", g_buildDir.c_str());
        return 1;
    }
    char dir[] = "/tmp/korvane_frame_cost_XXXXXX";
    g_workDir = keep.empty() ? (mkdtemp(dir) ? dir : "") : keep;
    if (g_workDir.empty()) return 1;
    mkdir(g_workDir.c_str(), 0755);
    {
        Image page = SpritePage();
        if (!WritePng(g_workDir + "/sprites_page.png", page)) return 1;
    }
    std::printf("%d rounds of %d frames (and %d for start-up), load average at the start: ", rounds, frames,
                kShortFrames);
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f)) std::printf("%s", line);
        std::fclose(f);
    }
    int failures = 0;
    for (const char* name : {"default", "sprites", "empty"}) {
        if (!only.empty() && only != name) continue;
        Scene scene;
        std::string why;
        Measured m;
        if (!MakeScene(name, &scene, &why) || !Measure(scene, frames, rounds, &m, &why)) {
            std::printf("cannot run %s: %s\n", name, why.c_str());
            ++failures;
            continue;
        }
        const double game = BenchMedian(m.game), reference = BenchMedian(m.reference), ratio = BenchMedian(m.ratio);
        if (std::string(name) == "empty") {
            // Against the hand-written program's clear and present.
            BenchRow("frame CPU, " + scene.what + ": share of a core at 60 fps",
                     BenchText("%.1f %%", game * 60 * 100), "hand-written clear and present " +
                     BenchText("%.1f %%", reference * 60 * 100), ratio, "< 10 %");
            continue;
        }
        BenchRow("frame CPU, " + scene.what + " / hand-written GL program", Ms(game),
                 "hand-written GL program " + Ms(reference), ratio, "1.3");
        if (std::string(name) == "default") {
            const double period = BenchMedian(m.gameWall);
            BenchRow("frame rate, " + scene.what + ", offscreen", BenchText("%.1f fps", 1.0 / period),
                     "game speed 60 fps", period * 60, "60 fps");
        }
    }
    if (keep.empty() && failures == 0) {
        const std::string rm = "rm -rf " + g_workDir;
        if (std::system(rm.c_str()) != 0) std::printf("note: %s is left behind\n", g_workDir.c_str());
    }
    return failures ? 1 : 0;
}
