// The rich-text element cache: (a) a cache hit of vorozera(text, id), every
// text every frame, over 1000 cached elements, against the same string
// concatenation (text, ":", the id's text) and an std::unordered_map<
// std::string, T*> lookup with two field reads, in the same run: goal at most
// 3 x; (b) the library's per-frame tick with 10, 1000, 10 000 and 100 000
// cached elements, against the tick at 1000 scaled by the square root of the
// count: the ratio stays near 1 when the time grows as the square root;
// goal under 50 us at 10 000. Medians over the rounds.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "runner/code/js_object.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/run/builtin_vars_global.h"
#include "support/bench_row.h"
#include "support/font_record_builder.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 31;
constexpr int kElements = 1000;
constexpr int kTicks = 200;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
    LibraryBench_CallBuiltin(g_global, "variable_struct_set", {s, kvl::String(name), v});
}
// (Not named Length: kvl::Length, found through the value, would be taken.)
double Entries(const kvl::Value& array) { return kvl::Value(kvl::Length(array)).AsReal(); }

// What the reference finds: an element with the two fields a hit reads.
struct Plain {
    bool flushed = false;
    bool alive = true;
};
std::string CaptionText(int i) { return "The glass drifts past caption " + std::to_string(i); }

[[gnu::noinline]] size_t PlainHits(const std::unordered_map<std::string, Plain*>& map,
                                   const std::vector<std::string>& texts) {
    size_t found = 0;
    char digits[24];
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string name = texts[i];
        name += ':';
        const auto end = std::to_chars(digits, digits + sizeof digits, i + 1).ptr;
        name.append(digits, end);
        const auto it = map.find(name);
        if (it != map.end() && it->second->alive && !it->second->flushed) ++found;
    }
    return found;
}

// The library's side: every caption fetched once, as a frame fetches them.
[[gnu::noinline]] size_t CachedHits(kvl::Frame& f, const std::vector<kvl::Value>& texts,
                                    const std::vector<kvl::Value>& ids) {
    size_t found = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        kvl::Value element = f.Call(kvl_Script_vorozera, texts[i], ids[i]);
        found += element.Kind() == KIND_OBJECT;
    }
    return found;
}

}  // namespace

int Run();

int main() { return VorozeraBench_Main(Run); }

int Run() {
    g_global = VorozeraBench_Start(g_builder, g_image);
    if (!g_global) return 1;
    FontRecordBuilder font("f");
    font.Glyph(' ', {.width = 4, .height = 12, .separation = 4, .font_height = 12});
    font.Build();
    kvl::Frame f(g_global, g_global, "bench");
    f.Call(kvl_Script_vorozera_font_set_default, "f"_k);
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value caches = f.Of(system, vorozera::v___cache_state);
    kvl::Value cached = f.Of(caches, vorozera::v___ecache_array);

    // (a) 1000 captions, each fetched once per round, as a frame fetches them.
    std::vector<std::string> texts;
    std::vector<kvl::Value> textValues, ids;
    std::unordered_map<std::string, Plain*> plainMap;
    std::vector<std::unique_ptr<Plain>> plain;
    for (int i = 0; i < kElements; ++i) {
        texts.push_back(CaptionText(i));
        textValues.push_back(kvl::String(texts.back().c_str()));
        ids.push_back(kvl::Value(i + 1));
        kvl::Value element = f.Call(kvl_Script_vorozera, textValues.back(), ids.back());
        Set(element, "__last_drawn", 1e12);  // drawn for ever: never expires
        plain.push_back(std::make_unique<Plain>());
        plainMap.emplace(texts.back() + ":" + std::to_string(i + 1), plain.back().get());
    }
    std::vector<double> hit, reference, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = std::chrono::steady_clock::now();
        const size_t found = CachedHits(f, textValues, ids);
        const auto b = std::chrono::steady_clock::now();
        const size_t plainFound = PlainHits(plainMap, texts);
        const auto c = std::chrono::steady_clock::now();
        if (found != size_t(kElements) || plainFound != size_t(kElements) || Entries(cached) != kElements) {
            std::fprintf(stderr, "the caches disagree: %zu, %zu, %g\n", found, plainFound, Entries(cached));
            return 1;
        }
        hit.push_back(LibraryBench_Nanos(a, b) / kElements);
        reference.push_back(LibraryBench_Nanos(b, c) / kElements);
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    BenchRow("vorozera cache hit over 1000 elements (a lookup)", BenchTime(BenchMedian(hit)),
             BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 3 x");
    std::printf("cache hit: %s a fetch (concatenation and unordered_map %s): %.2f x\n",
                BenchTime(BenchMedian(hit)).c_str(), BenchTime(BenchMedian(reference)).c_str(), BenchMedian(ratios));

    // (b) The tick over growing caches: more elements are made, none expires.
    struct Size {
        int elements;
        double nanos = 0;
    } sizes[] = {{10}, {1000}, {10000}, {100000}};
    f.Call(kvl_Script_vorozera_flush_everything);
    int made = 0;
    for (Size& size : sizes) {
        for (; made < size.elements; ++made) {
            kvl::Value text = kvl::String(("tick " + std::to_string(made)).c_str());
            kvl::Value element = f.Call(kvl_Script_vorozera, text);
            Set(element, "__last_drawn", 1e12);
        }
        std::vector<double> ticks;
        for (int round = 0; round < kRounds; ++round) {
            const auto a = std::chrono::steady_clock::now();
            for (int t = 0; t < kTicks; ++t) f.Call(kvl_Script___vorozera_tick);
            const auto b = std::chrono::steady_clock::now();
            ticks.push_back(LibraryBench_Nanos(a, b) / kTicks);
        }
        if (Entries(cached) != size.elements) {
            std::fprintf(stderr, "the tick dropped elements: %g of %d\n", Entries(cached), size.elements);
            return 1;
        }
        size.nanos = BenchMedian(ticks);
    }
    const double at1000 = sizes[1].nanos;
    for (const Size& size : sizes) {
        const double scaled = at1000 * std::sqrt(size.elements / 1000.0);
        BenchRow("vorozera tick, " + std::to_string(size.elements) + " cached elements (1000's scaled by sqrt n)",
                 BenchTime(size.nanos), BenchTime(scaled), size.nanos / scaled,
                 size.elements == 10000 ? "~1 x, < 50 us" : "~1 x");
        std::printf("tick with %d elements: %s (sqrt-scaled %s): %.2f x\n", size.elements,
                    BenchTime(size.nanos).c_str(), BenchTime(scaled).c_str(), size.nanos / scaled);
    }
    return 0;
}
