// The puzzle levels' art, drawn from formulas at build time.
//
// Page (kPuzzleWidth x kPuzzleHeight), each cell with a transparent gutter:
//   sprite 38  the gallows, seven 160 x 200 frames at (2 + 162 f, 2), each one
//              part in chalk (ground, post, beam, rope, head, body, limbs):
//              drawn over each other they make the whole picture
//   sprite 44  the tree panel's button, 60 x 60 at (2, 206), origin centre
//   sprite 61  the panel's bar, 16 x 16 white at (66, 206)
//   sprite 62  the panel, 32 x 32 white with rounded corners at (86, 206)
//   sprite 78  the tree, 96 x 192 at (122, 206), origin at its foot
//   sprite 79  the music player, four 96 x 96 frames at (222 + 98 f, 206)
//   sprites 80 and 81  the play and stop buttons, two 64 x 64 frames each
//              (0 at rest, 1 held down) at (616 + 66 f, 206) and (748 + 66 f, 206)
//   sprite 82  the world map, 720 x 440 at (2, 402): islands in a sea, twelve
//              places numbered 1 to 12, each with a letter
//   sprite 83  the song room's poster, 260 x 200 at (730, 402): the four titles
#include "puzzle_art.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

Colour Rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

template <class Shader>
void Cell(std::vector<uint8_t>& px, int x0, int y0, int w, int h, Shader shade) {
    constexpr int n = 3;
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
            uint8_t* p = &px[(size_t(y0 + y) * kPuzzleWidth + size_t(x0 + x)) * 4];
            if (a > 0) {
                p[0] = Byte(r / a);
                p[1] = Byte(g / a);
                p[2] = Byte(b / a);
            }
            p[3] = Byte(a / (n * n));
        }
}

double Segment(double u, double v, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double t = std::clamp(((u - x1) * dx + (v - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(u - x1 - t * dx, v - y1 - t * dy);
}

constexpr int kGallowsW = 160, kGallowsH = 200, kGallowsFrames = 7;
constexpr int kRowY = 206;
constexpr int kButtonSize = 60, kBarSize = 16, kPanelSize = 32;
constexpr int kTreeW = 96, kTreeH = 192;
constexpr int kMp3Size = 96, kMp3Frames = 4;
constexpr int kKeySize = 64;
constexpr int kMapW = 720, kMapH = 440, kMapY = 402;
constexpr int kPosterW = 260, kPosterH = 200, kPosterX = 730;
static_assert(748 + 66 + kKeySize + 2 <= kPuzzleWidth && kMapY + kMapH + 2 <= kPuzzleHeight);
static_assert(2 + (kGallowsFrames - 1) * 162 + kGallowsW <= kPuzzleWidth);

struct Place {
    double x, y;
    char letter;
};
// The places of the map in their numbers' order: their letters spell the
// level's answer.
constexpr Place kPlaces[] = {{96, 300, 'C'},  {150, 190, 'A'}, {250, 120, 'R'}, {330, 210, 'T'},
                             {300, 330, 'O'}, {420, 370, 'G'}, {470, 250, 'R'}, {520, 140, 'A'},
                             {610, 100, 'P'}, {650, 220, 'H'}, {590, 330, 'E'}, {660, 390, 'R'}};
struct Island {
    double x, y, rx, ry;
};
constexpr Island kIslands[] = {{130, 250, 90, 110}, {300, 200, 100, 120}, {400, 360, 110, 60},
                               {520, 200, 70, 110}, {630, 220, 80, 170}};

Colour GallowsAt(double u, double v, int part) {
    const Colour chalk = Rgb(240, 240, 232);
    double d = 1e9;
    switch (part) {
        case 0: d = Segment(u, v, 12, 190, 148, 190); break;
        case 1: d = Segment(u, v, 40, 22, 40, 190); break;
        case 2: d = std::min(Segment(u, v, 40, 22, 122, 22), Segment(u, v, 40, 54, 72, 22)); break;
        case 3: d = Segment(u, v, 120, 22, 120, 50); break;
        case 4: d = std::fabs(std::hypot(u - 120, v - 65) - 15); break;
        case 5: d = Segment(u, v, 120, 80, 120, 135); break;
        default:
            d = std::min({Segment(u, v, 120, 92, 100, 118), Segment(u, v, 120, 92, 140, 118),
                          Segment(u, v, 120, 135, 104, 170), Segment(u, v, 120, 135, 136, 170)});
    }
    if (d > 2.5) return {};
    return chalk;
}

Colour ButtonAt(double u, double v) {
    const double r = std::hypot(u - 30, v - 30);
    if (r > 28) return {};
    if (r > 25) return Rgb(40, 90, 40);
    // a leaf: two arcs meeting at its tips
    const double lu = (u - 30) / 16, lv = (v - 30) / 9;
    if (std::fabs(lv) < 1 - lu * lu && std::fabs(lu) < 1) return Rgb(150, 220, 110);
    return Rgb(70, 140, 70);
}

Colour PanelAt(double u, double v) {
    const double cx = std::clamp(u, 6.0, kPanelSize - 6.0), cy = std::clamp(v, 6.0, kPanelSize - 6.0);
    if (std::hypot(u - cx, v - cy) > 6) return {};
    return Rgb(255, 255, 255);
}

Colour TreeAt(double u, double v) {
    if (std::fabs(u - 48) < 7 && v > 110) return Rgb(110, 74, 40);
    const double crown = std::hypot((u - 48) / 44, (v - 70) / 64);
    if (crown < 1) return crown < 0.6 ? Rgb(90, 170, 80) : Rgb(60, 130, 60);
    return {};
}

Colour Mp3At(double u, double v, int frame) {
    const double cx = std::clamp(u, 10.0, 86.0), cy = std::clamp(v, 10.0, 86.0);
    if (std::hypot(u - cx, v - cy) > 8) return {};
    // a note that bobs from frame to frame over a speaker
    const double bob = std::sin(frame * 3.141592653589793 / 2) * 6;
    if (std::hypot(u - 38, v - 64 - bob) < 8 || (std::fabs(u - 45) < 2 && v > 30 - bob && v < 64 - bob) ||
        (v > 30 - bob && v < 36 - bob && u > 45 && u < 60))
        return Rgb(250, 210, 90);
    if (std::hypot(u - 70, v - 62) < 12) return Rgb(30, 30, 36);
    return Rgb(70, 70, 90);
}

Colour KeyAt(double u, double v, bool play, bool down) {
    const double r = std::hypot(u - 32, v - 32);
    if (r > 30) return {};
    const Colour face = down ? Rgb(90, 90, 110) : Rgb(150, 150, 180);
    bool mark = play ? (u > 24 && u < 46 && std::fabs(v - 32) < (46 - u) * 0.6) : (std::fabs(u - 32) < 10 && std::fabs(v - 32) < 10);
    if (mark) return Rgb(250, 250, 250);
    return face;
}

Colour MapAt(double u, double v) {
    for (const Place& p : kPlaces)
        if (std::hypot(u - p.x, v - p.y) < 5) return Rgb(160, 30, 30);
    bool land = false;
    for (const Island& i : kIslands) land = land || std::hypot((u - i.x) / i.rx, (v - i.y) / i.ry) < 1;
    if (u < 4 || v < 4 || u > kMapW - 4 || v > kMapH - 4) return Rgb(90, 60, 30);
    if (land) return Rgb(214, 196, 140);
    return Rgb(70, 120, 170);
}

// Text drawn onto the page with the face, in dark ink, its top left at (x, y),
// kept inside the box (bx, by, bw, bh).
struct Box {
    int x, y, w, h;
};
bool Label(std::vector<uint8_t>& px, FT_Face face, int pixels, int x, int y, const char* text, Box box) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    const int ascender = int(face->size->metrics.ascender >> 6);
    for (const char* c = text; *c; ++c) {
        if (FT_Load_Char(face, FT_ULong(uint8_t(*c)), FT_LOAD_RENDER) != 0) return false;
        const FT_GlyphSlot g = face->glyph;
        for (int by = 0; by < int(g->bitmap.rows); ++by)
            for (int bx = 0; bx < int(g->bitmap.width); ++bx) {
                const int px0 = x + g->bitmap_left + bx, py0 = y + ascender - g->bitmap_top + by;
                if (px0 < box.x || px0 >= box.x + box.w || py0 < box.y || py0 >= box.y + box.h) continue;
                const double a = g->bitmap.buffer[by * g->bitmap.pitch + bx] / 255.0;
                uint8_t* p = &px[(size_t(py0) * kPuzzleWidth + size_t(px0)) * 4];
                for (int k = 0; k < 3; ++k) p[k] = Byte((p[k] / 255.0) * (1 - a) + 0.12 * a);
            }
        x += int(g->advance.x >> 6);
    }
    return true;
}

void Entry(std::string& d, int page, int x, int y, int w, int h) {
    char line[160];
    std::snprintf(line, sizeof line, "page_entry %d source=%d,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page, x, y, w, h,
                  w, h, w, h);
    d += line;
}

// A sound's WAV bytes: 16-bit mono at 22050 Hz.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [f](uint32_t v) {
        for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    auto u16 = [f](uint16_t v) {
        std::fputc(v & 0xFF, f);
        std::fputc(v >> 8, f);
    };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::fputs("RIFF", f);
    u32(36 + bytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    std::fputs("data", f);
    u32(bytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return std::fclose(f) == 0;
}

// A melody of notes (semitones above A3, -99 a rest), each `beat` seconds,
// in a soft plucked tone.
std::vector<int16_t> Melody(const std::vector<int>& notes, double beat, double brightness) {
    constexpr double rate = 22050;
    std::vector<int16_t> out;
    const int per = int(beat * rate);
    for (int n : notes) {
        const double hz = 220 * std::pow(2.0, n / 12.0);
        for (int i = 0; i < per; ++i) {
            const double t = i / rate;
            double s = 0;
            if (n > -99) {
                const double env = std::exp(-t * 4) * std::min(1.0, t * 200);
                s = env * (std::sin(2 * 3.141592653589793 * hz * t) +
                           brightness * std::sin(4 * 3.141592653589793 * hz * t) * 0.5);
            }
            out.push_back(int16_t(std::lround(s * 9000)));
        }
    }
    return out;
}

}  // namespace

int PuzzleEntryCount() { return kGallowsFrames + 4 + kMp3Frames + 2 + 2 + 1 + 1; }

bool DrawPuzzleArt(const char* facePath, std::vector<uint8_t>& px) {
    px.assign(size_t(kPuzzleWidth) * kPuzzleHeight * 4, 0);
    for (int f = 0; f < kGallowsFrames; ++f)
        Cell(px, 2 + f * 162, 2, kGallowsW, kGallowsH, [f](double u, double v) { return GallowsAt(u, v, f); });
    Cell(px, 2, kRowY, kButtonSize, kButtonSize, ButtonAt);
    Cell(px, 66, kRowY, kBarSize, kBarSize, [](double, double) { return Rgb(255, 255, 255); });
    Cell(px, 86, kRowY, kPanelSize, kPanelSize, PanelAt);
    Cell(px, 122, kRowY, kTreeW, kTreeH, TreeAt);
    for (int f = 0; f < kMp3Frames; ++f)
        Cell(px, 222 + f * 98, kRowY, kMp3Size, kMp3Size, [f](double u, double v) { return Mp3At(u, v, f); });
    for (int k = 0; k < 4; ++k)
        Cell(px, 616 + (k % 2) * 66 + (k / 2) * 132, kRowY, kKeySize, kKeySize,
             [k](double u, double v) { return KeyAt(u, v, k < 2, k % 2 == 1); });
    Cell(px, 2, kMapY, kMapW, kMapH, MapAt);
    Cell(px, kPosterX, kMapY, kPosterW, kPosterH, [](double u, double v) {
        if (u < 3 || v < 3 || u > kPosterW - 3 || v > kPosterH - 3) return Rgb(120, 60, 40);
        return Rgb(236, 226, 200);
    });
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(lib, facePath, 0, &face) == 0;
    const Box map = {2, kMapY, kMapW, kMapH}, poster = {kPosterX, kMapY, kPosterW, kPosterH};
    ok = ok && Label(px, face, 18, 2 + 16, kMapY + 10, "Visit the places in order.", map);
    const char* bill[] = {"Tonight:", "Glass Rain", "Slow Lantern", "Copper Tide", "Night Ferry"};
    for (int i = 0; ok && i < 5; ++i) ok = Label(px, face, i ? 20 : 16, kPosterX + 20, kMapY + 14 + 36 * i, bill[i], poster);
    for (size_t i = 0; ok && i < std::size(kPlaces); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%zu", i + 1);
        const char letter[2] = {kPlaces[i].letter, 0};
        ok = Label(px, face, 12, 2 + int(kPlaces[i].x) + 7, kMapY + int(kPlaces[i].y) - 18, number, map) &&
             Label(px, face, 20, 2 + int(kPlaces[i].x) + 7, kMapY + int(kPlaces[i].y) - 4, letter, map);
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

std::string PuzzleEntries(int page) {
    std::string d;
    for (int f = 0; f < kGallowsFrames; ++f) Entry(d, page, 2 + f * 162, 2, kGallowsW, kGallowsH);
    Entry(d, page, 2, kRowY, kButtonSize, kButtonSize);
    Entry(d, page, 66, kRowY, kBarSize, kBarSize);
    Entry(d, page, 86, kRowY, kPanelSize, kPanelSize);
    Entry(d, page, 122, kRowY, kTreeW, kTreeH);
    for (int f = 0; f < kMp3Frames; ++f) Entry(d, page, 222 + f * 98, kRowY, kMp3Size, kMp3Size);
    for (int k = 0; k < 4; ++k) Entry(d, page, 616 + (k % 2) * 66 + (k / 2) * 132, kRowY, kKeySize, kKeySize);
    Entry(d, page, 2, kMapY, kMapW, kMapH);
    Entry(d, page, kPosterX, kMapY, kPosterW, kPosterH);
    return d;
}

std::string PuzzleSprite(int slot, int first) {
    char line[240];
    auto sprite = [&](const char* name, int w, int h, const char* origin, int from, int frames) {
        std::string list;
        for (int i = 0; i < frames; ++i) {
            if (i) list += ',';
            list += std::to_string(from + i);
        }
        std::snprintf(line, sizeof line, "sprite %s size=%d,%d bbox=0,0,%d,%d origin=%s collision=0 frames=%s\n", name, w,
                      h, w - 1, h - 1, origin, list.c_str());
        return std::string(line);
    };
    switch (slot) {
        case 38: return sprite("spr_gallows", kGallowsW, kGallowsH, "0,0", first, kGallowsFrames);
        case 44: return sprite("spr_tree_button", kButtonSize, kButtonSize, "30,30", first + 7, 1);
        case 61: return sprite("spr_tree_bar", kBarSize, kBarSize, "0,0", first + 8, 1);
        case 62: return sprite("spr_tree_panel", kPanelSize, kPanelSize, "0,0", first + 9, 1);
        case kTreeSprite: return sprite("spr_tree", kTreeW, kTreeH, "48,191", first + 10, 1);
        case kMp3Sprite: return sprite("spr_mp3", kMp3Size, kMp3Size, "48,48", first + 11, kMp3Frames);
        case kPlaySprite: return sprite("spr_play_button", kKeySize, kKeySize, "32,32", first + 15, 2);
        case kStopSprite: return sprite("spr_stop_button", kKeySize, kKeySize, "32,32", first + 17, 2);
        case kMapSprite: return sprite("spr_world_map", kMapW, kMapH, "0,0", first + 19, 1);
        case kPosterSprite: return sprite("spr_song_poster", kPosterW, kPosterH, "0,0", first + 20, 1);
        default: return "";
    }
}

bool WritePuzzleSounds(const std::string& dir) {
    // The four songs, our own tunes of a few seconds each, in the player's
    // order: 21 "Glass Rain", 8 "Slow Lantern", 7 "Copper Tide", 12 "Night Ferry".
    struct Song {
        int sound;
        std::vector<int> notes;
        double beat, brightness;
    };
    const Song songs[] = {
        {21, {12, 19, 16, 19, 12, 19, 17, 16, 14, 12}, 0.22, 0.6},
        {8, {0, 4, 7, 4, 5, -99, 2, 0}, 0.4, 0.2},
        {7, {7, 7, 10, 12, 10, 7, 5, 3, 5, 7}, 0.25, 1.0},
        {12, {-5, 0, 3, 0, -2, -5, -7, -99, -5}, 0.35, 0.3},
        {27, {0, 7, 12, 7}, 0.3, 0.5},
        {28, {3, 10, 15, 10}, 0.3, 0.5},
        {29, {5, 12, 17, 12}, 0.3, 0.5},
    };
    std::string lines = "# Written by make_content_art (tools/content_art): the songs' data, in the\n"
                        "# order of their index= (21, 8, 7, 12, then 27 to 29).\n";
    for (const Song& s : songs) {
        const std::string name = "content_song_" + std::to_string(s.sound) + ".wav";
        if (!WriteWav(dir + "/" + name, Melody(s.notes, s.beat, s.brightness))) return false;
        lines += "audio_data file=" + name + "\n";
    }
    FILE* f = std::fopen((dir + "/content_songs.wadkit").c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(lines.data(), 1, lines.size(), f) == lines.size();
    return std::fclose(f) == 0 && written;
}

namespace {

// The music's instruments.
enum Voice { kPluck, kBell, kBass, kPad };

// One note of a track: from beat `at`, `len` beats long, `pitch` semitones
// above A3.
struct Note {
    double at, len;
    int pitch;
    double gain;
    Voice voice;
};

// A tune line: notes one after the other from beat `at` ({pitch, beats},
// -99 a rest).
void Line(std::vector<Note>& out, double at, Voice voice, double gain, const std::vector<std::pair<int, double>>& notes) {
    for (const auto& [pitch, len] : notes) {
        if (pitch > -99) out.push_back({at, len, pitch, gain, voice});
        at += len;
    }
}

void Chord(std::vector<Note>& out, double at, double len, Voice voice, double gain, const std::vector<int>& pitches) {
    for (int p : pitches) out.push_back({at, len, p, gain, voice});
}

// A track of `beats` beats of `beat` seconds, its loudest sample at `peak`.
// Every note rises from silence and falls back to it within its own span (a
// note running past the end is cut to it), so a track starts and ends on
// silence: played as a loop, its end meets its start without a click.
std::vector<int16_t> Track(double beat, double beats, const std::vector<Note>& notes, double peak) {
    constexpr double rate = 22050, tau = 2 * 3.141592653589793;
    const size_t total = size_t(std::lround(beats * beat * rate));
    std::vector<double> mix(total, 0.0);
    for (const Note& n : notes) {
        const size_t from = size_t(std::lround(n.at * beat * rate));
        if (from >= total) continue;
        const size_t count = std::min(total - from, size_t(std::lround(n.len * beat * rate)));
        const double hz = 220 * std::pow(2.0, n.pitch / 12.0);
        const double span = double(count) / rate;
        const double attack = n.voice == kPad ? std::min(0.6, span * 0.3) : n.voice == kBass ? 0.01 : 0.004;
        const double release = n.voice == kPad ? std::min(0.8, span * 0.4) : std::min(0.08, span / 3);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / rate, left = double(count - 1 - i) / rate;
            double env = std::min(1.0, t / attack) * std::min(1.0, left / release);
            double s = 0;
            const double ph = tau * hz * t;
            switch (n.voice) {
                case kPluck:
                    env *= std::exp(-t * 3);
                    s = std::sin(ph) + 0.4 * std::sin(2 * ph) * std::exp(-t * 6) + 0.15 * std::sin(3 * ph) * std::exp(-t * 9);
                    break;
                case kBell:
                    env *= std::exp(-t * 2.2);
                    s = std::sin(ph) + 0.35 * std::sin(2.76 * ph) * std::exp(-t * 5) + 0.2 * std::sin(4 * ph) * std::exp(-t * 8);
                    break;
                case kBass:
                    env *= std::exp(-t * 1.2);
                    s = std::sin(ph) + 0.3 * std::sin(2 * ph);
                    break;
                case kPad:
                    s = std::sin(ph) + 0.6 * std::sin(ph * 1.004) + 0.15 * std::sin(3 * ph);
                    break;
            }
            mix[from + i] += n.gain * env * s;
        }
    }
    double most = 0;
    for (double v : mix) most = std::max(most, std::fabs(v));
    std::vector<int16_t> out(total);
    for (size_t i = 0; i < total; ++i) out[i] = int16_t(std::lround(most > 0 ? mix[i] / most * peak : 0));
    return out;
}

using Tune = std::vector<std::pair<int, double>>;

// Sound 0, calm (the console and the tutorials): C, Am, F, G under a slow
// bell line; 16 beats of 0.6 s.
std::vector<int16_t> CalmLoop() {
    std::vector<Note> n;
    const std::vector<int> chords[] = {{-9, -2, 7}, {-12, -5, 3}, {-16, -9, 0}, {-14, -7, 2}};
    for (int b = 0; b < 4; ++b) {
        Chord(n, 4 * b, 4, kPad, 0.22, chords[b]);
        n.push_back({4.0 * b, 4, chords[b][0] - 12, 0.35, kBass});
    }
    Line(n, 0, kBell, 0.4,
         {{15, 1}, {19, 1}, {22, 2}, {19, 1.5}, {17, 0.5}, {15, 2}, {12, 1}, {15, 1}, {20, 2}, {19, 1}, {17, 1}, {14, 2}});
    return Track(0.6, 16, n, 15000);
}

// Sound 1, light (the puzzle rooms): G, Em, C, D with a walking bass and a
// plucked tune; 32 beats of 0.3 s.
std::vector<int16_t> LightLoop() {
    std::vector<Note> n;
    const int roots[] = {-14, -17, -9, -7};
    const std::vector<int> chords[] = {{-2, 2, 5}, {-5, -2, 2}, {-9, -5, -2}, {-7, -3, 0}};
    for (int b = 0; b < 4; ++b) {
        Chord(n, 8 * b, 8, kPad, 0.12, chords[b]);
        const int walk[] = {0, 7, 12, 7, 0, 7, 12, 7};
        for (int k = 0; k < 8; ++k) n.push_back({8.0 * b + k, 0.9, roots[b] + walk[k], 0.3, kPluck});
    }
    Line(n, 0, kPluck, 0.45,
         {{10, .5}, {14, .5}, {17, 1}, {14, 1}, {10, 1}, {12, .5}, {14, .5}, {10, 2}, {-99, 1},
          {7, .5}, {10, .5}, {14, 1}, {19, 1}, {17, 1}, {14, 1}, {12, 1}, {-99, 2},
          {15, 1}, {19, .5}, {17, .5}, {15, 1}, {12, 1}, {10, 1}, {12, .5}, {14, .5}, {15, 2},
          {17, .5}, {21, .5}, {24, 1}, {21, 1}, {17, 1}, {16, 1}, {14, 1}, {12, 2}});
    return Track(0.3, 32, n, 15000);
}

// Sound 2, tense (room 11): a low pulse in D minor that slides to A and a
// tritone away, under a high line of half steps; 48 beats of 0.25 s.
std::vector<int16_t> TenseLoop() {
    std::vector<Note> n;
    const int roots[] = {-7, -7, -11, -12, -7, -13};
    for (int b = 0; b < 6; ++b) {
        Chord(n, 8 * b, 8, kPad, 0.1, {roots[b] + 12, roots[b] + 15});
        for (int k = 0; k < 8; ++k) n.push_back({8.0 * b + k, 0.5, roots[b], k % 4 == 0 ? 0.5 : 0.3, kBass});
    }
    Line(n, 0, kBell, 0.35,
         {{17, 2}, {18, 2}, {17, 2}, {-99, 2}, {20, 1}, {19, 1}, {17, 2}, {15, 2}, {-99, 2},
          {13, 2}, {12, 2}, {13, 4}, {16, 2}, {12, 2}, {11, 4},
          {17, 1}, {20, 1}, {23, 2}, {22, 2}, {20, 2}, {18, 2}, {17, 2}, {16, 4}});
    return Track(0.25, 48, n, 15000);
}

// Sound 4, slow (the second chapter): E minor, C major seventh, A minor and
// B, held long under a few low notes; 16 beats of 0.8 s.
std::vector<int16_t> SlowLoop() {
    std::vector<Note> n;
    const std::vector<int> chords[] = {{-5, 2, 10}, {-9, -2, 2, 7}, {-12, -5, 3}, {-10, -3, 0, 5}};
    for (int b = 0; b < 4; ++b) {
        Chord(n, 4 * b, 4, kPad, 0.2, chords[b]);
        n.push_back({4.0 * b, 4, chords[b][0] - 12, 0.3, kBass});
    }
    Line(n, 0, kPluck, 0.4, {{7, 2}, {10, 1}, {14, 1}, {12, 3}, {10, 1}, {7, 2}, {3, 2}, {2, 2}, {5, 1}, {-99, 1}});
    return Track(0.8, 16, n, 14000);
}

// Sound 6, warm (room 5): a waltz in F, bass on the first beat and the
// chord on the other two; 24 beats of 0.5 s.
std::vector<int16_t> WarmLoop() {
    std::vector<Note> n;
    const int roots[] = {-4, -7, -11, -9, -4, -12, -11, -9};
    const std::vector<int> chords[] = {{0, 3, 8}, {0, 5, 8}, {1, 5, 8}, {3, 7, 10},
                                       {0, 3, 8}, {0, 3, 7}, {1, 5, 8}, {3, 7, 10}};
    for (int b = 0; b < 8; ++b) {
        n.push_back({3.0 * b, 3, roots[b] - 12, 0.4, kBass});
        Chord(n, 3 * b + 1, 1, kPluck, 0.12, chords[b]);
        Chord(n, 3 * b + 2, 1, kPluck, 0.1, chords[b]);
    }
    Line(n, 0, kBell, 0.45,
         {{15, 2}, {12, 1}, {17, 2}, {15, 1}, {13, 1}, {17, 1}, {20, 1}, {19, 3},
          {20, 2}, {19, 1}, {15, 2}, {12, 1}, {13, 1}, {12, 1}, {10, 1}, {10, 3}});
    return Track(0.5, 24, n, 15000);
}

// Sound 3, the farewell's closing music: the calm tune again, turned home to
// C, a last arpeggio and a chord that fades out; 26 beats of 0.55 s.
std::vector<int16_t> ClosingPiece() {
    std::vector<Note> n;
    const std::vector<int> chords[] = {{-9, -2, 7}, {-12, -5, 3}, {-16, -9, 0}, {-14, -7, 2}};
    for (int b = 0; b < 4; ++b) {
        Chord(n, 4 * b, 4, kPad, 0.2, chords[b]);
        n.push_back({4.0 * b, 4, chords[b][0] - 12, 0.35, kBass});
    }
    Chord(n, 16, 2, kPad, 0.2, {-16, -9, 0});
    Chord(n, 18, 2, kPad, 0.2, {-14, -7, 2});
    n.push_back({16, 2, -28, 0.35, kBass});
    n.push_back({18, 2, -26, 0.35, kBass});
    Line(n, 0, kBell, 0.4,
         {{15, 1}, {19, 1}, {22, 2}, {24, 1.5}, {22, .5}, {19, 2}, {20, 1}, {19, 1}, {15, 2}, {17, 2}, {14, 2},
          {15, 1}, {17, 1}, {19, 1}, {14, 1}});
    Chord(n, 20, 6, kPad, 0.25, {-9, -2, 3, 7});
    n.push_back({20, 6, -21, 0.4, kBass});
    const int last[] = {3, 7, 10, 15};
    for (int k = 0; k < 4; ++k) n.push_back({20 + 0.25 * k, 6 - 0.25 * k, last[k], 0.3, kBell});
    return Track(0.55, 26, n, 15000);
}

// Sound 17, the goal flags': two bright bell notes, C and G, in 0.4 s.
std::vector<int16_t> GoalTone() {
    std::vector<Note> n{{0, 1.5, 15, 0.5, kBell}, {1.2, 2.8, 22, 0.6, kBell}};
    return Track(0.1, 4, n, 14000);
}

}  // namespace

bool WriteMusicSounds(const std::string& dir) {
    const std::pair<int, std::vector<int16_t> (*)()> tracks[] = {
        {0, CalmLoop}, {1, LightLoop}, {2, TenseLoop}, {3, ClosingPiece}, {4, SlowLoop}, {6, WarmLoop}, {17, GoalTone},
    };
    for (const auto& [sound, make] : tracks) {
        const std::string name = "content_music_" + std::to_string(sound);
        if (!WriteWav(dir + "/" + name + ".wav", make())) return false;
        const std::string line = "# Written by make_content_art (tools/content_art): sound " + std::to_string(sound) +
                                 "'s data.\naudio_data file=" + name + ".wav\n";
        FILE* f = std::fopen((dir + "/" + name + ".wadkit").c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        if (std::fclose(f) != 0 || !written) return false;
    }
    return true;
}
