// The rich-text library's superfonts: one of 20 000 glyphs (U+4E00 on)
// assembled from a project font by one vorozera_super_glyph_copy over the
// whole range, each glyph's 17 rows copied into a new column of the
// superfont's grid and its code point mapped, the height then written to
// every column. The reference, in turn with it each round: the same 17 x
// 20 000 cells copied column by column from a plain grid (an
// std::vector<double> read out of the font beforehand) into one that grows
// a column at a time, with an std::unordered_map of the code points. The
// median ratio is reported, goal at most 10 x.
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
    for (int i = 0; i < kGlyphs - 1; ++i)
        text += "glyph " + std::to_string(kFirst + i) + " " + std::to_string(i % 64 * 16) + "," +
                std::to_string(i / 64 * 16) + ",16,16 16 0\n";
    text += "room r0\n";
    g_global = LibraryBench_Load(text, g_image);
    if (!g_global) return false;
    LibraryBench_ShadersCompile();
    return Script_Prepare();
}

kvl::Value Call(KVLScriptFunction fn, std::vector<kvl::Value> args) {
    return LibraryRuntime_Call(g_global, fn, std::move(args));
}

__attribute__((noinline)) size_t CopyPlain(const std::vector<double>& source, const std::vector<int32_t>& codes) {
    std::vector<double> target(17, 0.0);  // the superfont's unused first column
    std::unordered_map<int32_t, int32_t> map;
    for (size_t g = 0; g < codes.size(); ++g) {
        const int32_t column = int32_t(target.size() / 17);
        map[codes[g]] = column;
        target.insert(target.end(), source.begin() + ptrdiff_t(g * 17), source.begin() + ptrdiff_t(g * 17 + 17));
    }
    for (size_t c = 0; c < target.size() / 17; ++c) target[c * 17 + 7] = 16;
    return target.size() + map.size();
}

}  // namespace

int main() {
    LibraryBench_StartProcess();
    if (!Load()) return 1;

    const kvl::Value big = kvl::String("big");
    const kvl::Value font = Call(kvl_Script___vorozera_get_font_data, {big});
    if (font.Kind() != KIND_OBJECT) return 1;
    // The reference's source: the font's cells as numbers, glyph by glyph.
    const kvl::Value grid = kvl::Field(font.AsObject(), vorozera::v___glyph_data_grid);
    std::vector<double> source;
    std::vector<int32_t> codes;
    for (int g = 0; g < kGlyphs; ++g) {
        for (int r = 0; r < 17; ++r) {
            const kvl::Value cell = LibraryBench_CallBuiltin(g_global, "ds_grid_get", {grid, double(g), double(r)});
            source.push_back(cell.Kind() == KIND_REAL ? cell.AsReal() : 0);
        }
        codes.push_back(g == 0 ? 32 : kFirst + g - 1);
    }

    const kvl::Value name = kvl::String("super");
    std::vector<double> copy, plain, ratios;
    for (int round = 0; round < kRounds; ++round) {
        ZZObjectBase* g = GC_GetGlobalObject();
        kvl::Frame f(g, g, "bench");
        kvl::Value range = f.Array(kFirst, kFirst + kGlyphs - 2);
        kvl::Value space = kvl::Value(32.0);
        Call(kvl_Script_vorozera_super_create, {name});
        const auto a = std::chrono::steady_clock::now();
        Call(kvl_Script_vorozera_super_glyph_copy, {name, big, kvl::Value(false), space, range});
        const auto b = std::chrono::steady_clock::now();
        const size_t made = CopyPlain(source, codes);
        const auto c = std::chrono::steady_clock::now();
        if (!made) return 1;
        copy.push_back(LibraryBench_Nanos(a, b));
        plain.push_back(LibraryBench_Nanos(b, c));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    const kvl::Value record = Call(kvl_Script___vorozera_get_font_data, {name});
    const kvl::Value superGrid = kvl::Field(record.AsObject(), vorozera::v___glyph_data_grid);
    const kvl::Value width = LibraryBench_CallBuiltin(g_global, "ds_grid_width", {superGrid});
    if (width.AsReal() != kGlyphs + 1) {
        std::fprintf(stderr, "the superfont holds %g columns, not %d\n", width.AsReal(), kGlyphs + 1);
        return 1;
    }

    BenchRow("vorozera superfont of 20 000 glyphs (17 rows a column, glyph map, heights)",
             BenchTime(BenchMedian(copy)), BenchTime(BenchMedian(plain)), BenchMedian(ratios), "<= 10 x");
    std::printf("superfont copy %s (plain copy %s): %.1f x\n", BenchTime(BenchMedian(copy)).c_str(),
                BenchTime(BenchMedian(plain)).c_str(), BenchMedian(ratios));
    return 0;
}
