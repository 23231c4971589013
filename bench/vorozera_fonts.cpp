// The rich-text library's import of a CJK-sized font: 20 000 glyphs (U+4E00
// on, one with kerning pairs in three) read from font_get_info into a font
// record's 17 glyph rows, glyph map and kerning map, as start-up imports
// every project font. The reference, in turn with it each round: a plain loop
// filling an std::vector<double> of the same 17 x 20 000 cells and an
// std::unordered_map of the glyphs from the same glyph table read out
// beforehand. The median ratio is reported, goal at most 20 x, and the
// import's own median, goal under 100 ms.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/vorozera/vorozera.h"
#include "runner/code/scripts.h"
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 15;
constexpr int kGlyphs = 20000;
constexpr int kFirst = 0x4E00;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

// The library's link table and a data file with its code entries, scripts,
// fallback font, text shader and the big font (slot 1); started.
bool Load() {
    std::string text = VorozeraBench_Link(g_builder);
    text += "font big size=16\nglyph 32 0,0,8,16 8 0\n";
    for (int i = 0; i < kGlyphs - 1; ++i) {
        const int code = kFirst + i;
        text += "glyph " + std::to_string(code) + " " + std::to_string(i % 64 * 16) + "," +
                std::to_string(i / 64 * 16) + ",16,16 16 0";
        if (i % 3 == 0) text += " kern=" + std::to_string(code - 2) + ":-2," + std::to_string(code - 1) + ":-1";
        text += "\n";
    }
    text += "room r0\n";
    g_global = LibraryBench_Load(text, g_image);
    if (!g_global) return false;
    LibraryBench_ShadersCompile();
    return Script_Prepare();
}

kvl::Value Call(KVLScriptFunction fn, std::vector<kvl::Value> args) {
    return LibraryRuntime_Call(g_global, fn, std::move(args));
}

// What the reference reads: the glyph table as plain numbers.
struct PlainGlyph {
    int32_t code;
    double x, y, w, h, shift, offset;
    std::vector<std::pair<int32_t, double>> kerning;
};

__attribute__((noinline)) size_t FillPlain(const std::vector<PlainGlyph>& glyphs) {
    if (glyphs.empty()) return 0;
    std::vector<double> cells;
    cells.resize(size_t(17) * glyphs.size());
    std::unordered_map<int64_t, int32_t> map;
    std::unordered_map<int64_t, double> kerning;
    const double texel = 1.0 / 1024;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const PlainGlyph& g = glyphs[i];
        for (const auto& [other, amount] : g.kerning)
            if (other > 0) kerning[vorozera::KerningKey(other, g.code)] = amount;
        double* c = &cells[i * 17];
        c[0] = g.code;
        c[1] = g.code;
        c[2] = vorozera::FixedGlyphBidiClass(g.code);
        c[3] = g.offset;
        c[4] = -g.offset;
        c[5] = g.w;
        c[6] = g.h;
        c[7] = g.h;
        c[8] = g.shift;
        c[9] = -g.offset;
        c[10] = 1;
        c[11] = 0;
        c[12] = g.x * texel;
        c[13] = (g.x + g.w) * texel;
        c[14] = g.y * texel;
        c[15] = (g.y + g.h) * texel;
        c[16] = 0;
        map[g.code] = int32_t(i);
    }
    return cells.size() + map.size() + kerning.size();
}

}  // namespace

int main() {
    LibraryBench_StartProcess();
    if (!Load()) return 1;

    const kvl::Value name = kvl::String("big");
    const kvl::Value font = Call(kvl_Script___vorozera_get_font_data, {name});
    if (font.Kind() != KIND_OBJECT) return 1;
    std::vector<PlainGlyph> glyphs;
    for (int i = -1; i < kGlyphs - 1; ++i) {
        PlainGlyph& g = glyphs.emplace_back();
        g.code = i < 0 ? 32 : kFirst + i;
        g.x = i < 0 ? 0 : i % 64 * 16;
        g.y = i < 0 ? 0 : i / 64 * 16;
        g.w = i < 0 ? 8 : 16;
        g.h = 16;
        g.shift = g.w;
        g.offset = 0;
        if (i >= 0 && i % 3 == 0) g.kerning = {{g.code - 2, -2}, {g.code - 1, -1}};
    }

    std::vector<double> import, plain, ratios;
    for (int round = 0; round < kRounds; ++round) {
        Call(kvl_Script_vorozera_font_delete, {name});
        kvl::Value asset = kvl::Value(1.0);
        const auto a = std::chrono::steady_clock::now();
        Call(kvl_Script___vorozera_font_add_from_project, {asset});
        const auto b = std::chrono::steady_clock::now();
        const size_t made = FillPlain(glyphs);
        const auto c = std::chrono::steady_clock::now();
        if (!made) return 1;
        import.push_back(LibraryBench_Nanos(a, b));
        plain.push_back(LibraryBench_Nanos(b, c));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    const kvl::Value record = Call(kvl_Script___vorozera_get_font_data, {name});
    const kvl::Value grid = kvl::Field(record.AsObject(), vorozera::v___glyph_data_grid);
    const kvl::Value width = LibraryBench_CallBuiltin(g_global, "ds_grid_width", {grid});
    if (width.AsReal() != kGlyphs) {
        std::fprintf(stderr, "the import made %g glyphs, not %d\n", width.AsReal(), kGlyphs);
        return 1;
    }

    BenchRow("vorozera font import, 20 000 glyphs (17 rows, glyph and kerning maps)", BenchTime(BenchMedian(import)),
             BenchTime(BenchMedian(plain)), BenchMedian(ratios), "<= 20 x, < 100 ms");
    std::printf("font import %s (plain fill %s): %.1f x\n", BenchTime(BenchMedian(import)).c_str(),
                BenchTime(BenchMedian(plain)).c_str(), BenchMedian(ratios));
    return 0;
}
