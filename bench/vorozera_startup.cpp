// The rich-text library's start-up and its hottest table. Start-up builds the
// system struct with the 14 Unicode maps, the Krutidev maps and the
// generator's grids; the reference builds the same tables as
// std::unordered_map and std::vector (their entries read out of the library's
// own maps beforehand, so both hold the same). Each round loads the data file
// afresh in this process (a new run: the library starts again) and times the
// two in turn; the median ratio is reported, goal at most 10 x, and the
// start-up's own median, goal under 5 ms. Then a bidi-class lookup through the
// ds_map builtin, as the library's code makes it, against the same lookup in
// an std::unordered_map: goal at most 5 x.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/vorozera/refs.h"
#include "runner/code/scripts.h"
#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/shader.h"
#include "runner/run/main_entry.h"
#include "runner/world/object_table.h"
#include "runner/world/time_source.h"
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/runtime_state.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 40;
constexpr int kLookups = 100000;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

void Reset() {
    TimeSource_Shutdown();
    Shader_FreeAll();
    RuntimeState_Reset();
    Script_Free();
    Wad_Free();
    g_CameraManager.Reset();
    g_DefaultCameraId = -1;
    ObjectTable_Free();
    RunSettings_Shutdown();
}

// The library's link table and a data file with its code entries, scripts,
// global scripts, fallback font and text shader; loaded, not yet started.
bool Load() {
    Reset();
    std::string text = VorozeraBench_Link(g_builder);
    text += "room r0\n";
    g_global = LibraryBench_Load(text, g_image);
    if (!g_global) return false;
    LibraryBench_ShadersCompile();
    // The scripts find their compiled functions (start-up makes records with
    // `new`); no global script runs.
    for (int32_t i = 0; i < Script_GetCount(); ++i)
        if (CScript* s = Script_GetByIndex(i); s && !s->Prepare()) return false;
    return true;
}

kvl::Value CallBuiltin(const char* name, std::vector<kvl::Value> args) {
    return LibraryBench_CallBuiltin(g_global, name, std::move(args));
}
kvl::Value Member(const kvl::Value& s, const CodeLinkVarRef& ref) { return kvl::Field(s.AsObject(), ref); }

// A map's entries as numbers (keys as 64-bit integers, values as numbers or
// the length of an array value).
struct Entries {
    std::vector<int64_t> keys;
    std::vector<double> values;
    std::vector<std::vector<int32_t>> lists;  // array values
};
Entries Snapshot(const kvl::Value& map) {
    Entries e;
    const kvl::Value keys = CallBuiltin("ds_map_keys_to_array", {map});
    for (int32_t i = 0; i < kvl::Length(keys).AsInt(); ++i) {
        const kvl::Value key = kvl::At(keys, i);
        const kvl::Value value = CallBuiltin("ds_map_find_value", {map, key});
        e.keys.push_back(key.AsInt64());
        if (value.Kind() == KIND_ARRAY) {
            std::vector<int32_t> list;
            for (int32_t k = 0; k < kvl::Length(value).AsInt(); ++k) list.push_back(kvl::At(value, k).AsInt());
            e.lists.push_back(list);
            e.values.push_back(0);
        } else {
            e.values.push_back(value.AsReal());
        }
    }
    return e;
}

// The plain tables: a number map per Unicode table, the Krutidev map of code
// lists, the matra set, the eight grids.
struct PlainTables {
    std::vector<std::unordered_map<int64_t, double>> maps;
    std::unordered_map<int64_t, std::vector<int32_t>> krutidev;
    std::vector<std::vector<double>> grids;
};
__attribute__((noinline)) size_t BuildPlain(const std::vector<Entries>& unicode, const Entries& krutidev,
                                            const Entries& matras) {
    PlainTables t;
    for (const Entries& e : unicode) {
        auto& m = t.maps.emplace_back();
        for (size_t i = 0; i < e.keys.size(); ++i) m.emplace(e.keys[i], e.values[i]);
    }
    for (size_t i = 0; i < krutidev.keys.size(); ++i) t.krutidev.emplace(krutidev.keys[i], krutidev.lists[i]);
    auto& m = t.maps.emplace_back();
    for (size_t i = 0; i < matras.keys.size(); ++i) m.emplace(matras.keys[i], matras.values[i]);
    for (int h : {21, 2, 6, 9, 3, 6, 21, 4}) t.grids.emplace_back(size_t(1000 * h), 0.0);
    return t.maps.size() + t.krutidev.size() + t.grids.size();
}

// A text of Latin, Arabic, Devanagari, Hebrew, spaces and punctuation.
constexpr int32_t kText[] = {'H', 'i', ' ', 0x0628, 0x0627, ',', 0x0915, 0x094D, '.', 'z', 0x05D0, '\n'};

// The lookups as the library's code makes them: the class of each character
// of the text through ds_map_find_value, 4 for one the map does not hold.
// function bench_bidi_sum(map, n)
KVL_SCRIPT(kvl_Script_bench_bidi_sum) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    double sum = 0;  // kept natively: the classes are 64-bit integers, which a real's sum adds slowly
    const int32_t n = args[1].AsInt();
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value found = (f.Line(3), f.Call(vorozera::b_ds_map_find_value, args[0], kText[i % std::size(kText)]));
        sum += found.IsUndefined() ? 4 : found.AsReal();
    }
    return f.Line(6), f.Return(sum);
}

}  // namespace

int main() {
    LibraryBench_StartProcess();

    // The plain tables' entries, read once from a started library.
    if (!Load()) return 1;
    std::vector<Entries> unicode;
    Entries krutidev, matras;
    {
        kvl::Value system;
        kvl_Script___vorozera_initialize(g_global, g_global, kvl::raw::Slot(system), 0, nullptr);
        const kvl::Value data = Member(system, vorozera::v___glyph_data);
        for (CodeLinkVarRef* map :
             {&vorozera::v___bidi_map, &vorozera::v___mirror_map, &vorozera::v___arabic_isolated_map,
              &vorozera::v___arabic_initial_map, &vorozera::v___arabic_medial_map, &vorozera::v___arabic_final_map,
              &vorozera::v___arabic_join_prev_map, &vorozera::v___arabic_join_next_map, &vorozera::v___thai_base_map,
              &vorozera::v___thai_base_descender_map, &vorozera::v___thai_base_ascender_map,
              &vorozera::v___thai_top_map, &vorozera::v___thai_lower_map, &vorozera::v___thai_upper_map})
            unicode.push_back(Snapshot(Member(data, *map)));
        krutidev = Snapshot(Member(system, vorozera::v___krutidev_lookup_map));
        matras = Snapshot(Member(system, vorozera::v___krutidev_matra_lookup_map));
    }

    std::vector<double> startUp, plain, ratios;
    for (int round = 0; round < kRounds; ++round) {
        if (!Load()) return 1;
        const auto a = std::chrono::steady_clock::now();
        {
            kvl::Value system;
            kvl_Script___vorozera_initialize(g_global, g_global, kvl::raw::Slot(system), 0, nullptr);
        }
        const auto b = std::chrono::steady_clock::now();
        const size_t made = BuildPlain(unicode, krutidev, matras);
        const auto c = std::chrono::steady_clock::now();
        if (!made) return 1;
        startUp.push_back(LibraryBench_Nanos(a, b));
        plain.push_back(LibraryBench_Nanos(b, c));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }

    // Bidi lookups over a text, through the builtin as compiled code calls it.
    kvl::Value system;
    kvl_Script___vorozera_initialize(g_global, g_global, kvl::raw::Slot(system), 0, nullptr);
    kvl::Value bidi = Member(Member(system, vorozera::v___glyph_data), vorozera::v___bidi_map);
    std::unordered_map<int64_t, double> plainBidi;
    for (size_t i = 0; i < unicode[0].keys.size(); ++i) plainBidi.emplace(unicode[0].keys[i], unicode[0].values[i]);
    std::vector<double> lookupRatios, lookupNs, plainNs;
    kvl::Value lookups = kLookups;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = std::chrono::steady_clock::now();
        kvl::Value total;
        kvl_Script_bench_bidi_sum(g_global, g_global, kvl::raw::Slot(total), 2,
                                  std::array<RValue*, 2>{kvl::raw::Slot(bidi), kvl::raw::Slot(lookups)}.data());
        const double sum = total.AsReal();
        const auto b = std::chrono::steady_clock::now();
        double plainSum = 0;
        for (int i = 0; i < kLookups; ++i) {
            const auto it = plainBidi.find(kText[i % std::size(kText)]);
            plainSum += it == plainBidi.end() ? 4 : it->second;
        }
        const auto c = std::chrono::steady_clock::now();
        if (sum != plainSum) {
            std::fprintf(stderr, "the lookups disagree: %g and %g\n", sum, plainSum);
            return 1;
        }
        lookupNs.push_back(LibraryBench_Nanos(a, b) / kLookups);
        plainNs.push_back(LibraryBench_Nanos(b, c) / kLookups);
        lookupRatios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    Reset();

    BenchRow("vorozera start-up (system struct, Unicode and Krutidev maps, grids)", BenchTime(BenchMedian(startUp)),
             BenchTime(BenchMedian(plain)), BenchMedian(ratios), "<= 10 x, < 5 ms");
    BenchRow("bidi-class lookup through ds_map_find_value", BenchTime(BenchMedian(lookupNs)),
             BenchTime(BenchMedian(plainNs)), BenchMedian(lookupRatios), "<= 5 x");
    std::printf("start-up %s (plain tables %s): %.1f x; bidi lookup %s (unordered_map %s): %.1f x\n",
                BenchTime(BenchMedian(startUp)).c_str(), BenchTime(BenchMedian(plain)).c_str(), BenchMedian(ratios),
                BenchTime(BenchMedian(lookupNs)).c_str(), BenchTime(BenchMedian(plainNs)).c_str(),
                BenchMedian(lookupRatios));
    return 0;
}
