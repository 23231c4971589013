// Arabic shaping in the markup parser: 100 KB of Arabic words (letters,
// lam-alef pairs and vowel marks between spaces) parsed into glyph rows,
// against a plain loop over the same text that decodes the UTF-8, picks each
// letter's form from flat tables of the same joining rules and looks the
// form up in an std::unordered_map of the font's glyphs. The median ratio
// over the rounds is reported; goal at most 5 x.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 15;
constexpr size_t kTextBytes = 100 << 10;
CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;

void Put(std::string& s, int32_t c) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
}

std::string MakeText() {
    // beh yeh teh, lam alef, seen fatha lam, meem noon.
    static const std::vector<std::vector<int32_t>> kWords = {
        {0x628, 0x64A, 0x62A}, {0x644, 0x627}, {0x633, 0x64E, 0x644}, {0x645, 0x646}, {0x643, 0x62A, 0x627, 0x628}};
    std::string text;
    for (size_t k = 0; text.size() < kTextBytes; ++k) {
        for (int32_t c : kWords[k % kWords.size()]) Put(text, c);
        text += ' ';
    }
    return text;
}

// The reference: the forms by position from flat tables, the same look-ahead
// past vowel marks, the font's glyph found in a hash map.
struct Plain {
    int32_t forms[256][4] = {};  // isolated, final, initial, medial, by letter - 0x600
    bool joinsBefore[256] = {}, joinsAfter[256] = {};
    std::unordered_map<int64_t, int32_t> glyphs;
    std::vector<double> font;  // 16 values a glyph
    std::vector<double> rows;
};
int32_t Decode(const uint8_t* s, size_t n, size_t& i) {
    if (i >= n) return 0;
    int32_t c = s[i++];
    if (c >= 0xC0 && i < n) c = ((c & 0x1F) << 6) | (s[i++] & 0x3F);
    return c;
}
[[gnu::noinline]] size_t PlainShape(Plain& p, const std::string& text) {
    p.rows.clear();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    bool joins = false;
    size_t glyphs = 0;
    for (size_t i = 0; i < n;) {
        int32_t c = Decode(s, n, i);
        int32_t glyph = c;
        if (c >= 0x600 && c <= 0x6FF) {
            size_t at = i;
            int32_t next = Decode(s, n, at);
            if (c == 0x644 && next == 0x627) {
                glyph = 0xFEFB;
                i = at;
                at = i - 2;
                next = Decode(s, n, at);
            }
            while (next >= 0x64B && next <= 0x652) next = Decode(s, n, at);
            const bool nextJoins = next >= 0x600 && next <= 0x6FF && p.joinsBefore[next - 0x600];
            const int32_t form = (joins ? 1 : 0) + (nextJoins ? 2 : 0);
            if (glyph == 0xFEFB) glyph = joins ? 0xFEFC : 0xFEFB;
            else if (p.forms[c - 0x600][form]) glyph = p.forms[c - 0x600][form];
            if (c < 0x64B || c > 0x652) joins = glyph != 0xFEFB && glyph != 0xFEFC && p.joinsAfter[c - 0x600];
        } else {
            joins = false;
        }
        const auto g = p.glyphs.find(glyph);
        if (g == p.glyphs.end()) continue;
        const size_t at = p.rows.size();
        p.rows.resize(at + 21);
        for (int k = 0; k < 16; ++k) p.rows[at + k] = p.font[size_t(g->second) * 16 + k];
        ++glyphs;
    }
    return glyphs;
}

int Run() {
    ZZObjectBase* global = VorozeraBench_Start(g_builder, g_image);
    if (!global) return 1;
    kvl::Frame f(global, global, "bench");
    // The font: a space and the Arabic block with its presentation forms.
    std::vector<int64_t> codes = {32};
    for (int64_t c = 0x600; c <= 0x6FF; ++c) codes.push_back(c);
    for (int64_t c = 0xFE70; c <= 0xFEFF; ++c) codes.push_back(c);
    FontRecordBuilder font("f");
    for (int64_t c : codes) font.Glyph(int32_t(c), {.width = 6, .height = 12, .separation = 6, .font_height = 12});
    font.Build();

    Plain plain;
    for (size_t i = 0; i < codes.size(); ++i) {
        plain.glyphs.emplace(codes[i], int32_t(i));
        for (int32_t y = 1; y < 17; ++y) plain.font.push_back(y);
    }
    // The same tables the library builds, read back from its maps.
    const kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    const kvl::Value tables = f.Of(system, vorozera::v___glyph_data);
    const CodeLinkVarRef* maps[] = {&vorozera::v___arabic_isolated_map, &vorozera::v___arabic_final_map,
                                    &vorozera::v___arabic_initial_map, &vorozera::v___arabic_medial_map};
    for (int32_t c = 0x600; c <= 0x6FF; ++c) {
        for (int k = 0; k < 4; ++k) {
            const kvl::Value v = f.Call(vorozera::b_ds_map_find_value, f.Of(tables, *maps[k]), c);
            if (!v.IsUndefined()) plain.forms[c - 0x600][k] = v.AsInt();
        }
        plain.joinsBefore[c - 0x600] = bool(f.Call(vorozera::b_ds_map_find_value, f.Of(tables, vorozera::v___arabic_join_prev_map), c));
        plain.joinsAfter[c - 0x600] = bool(f.Call(vorozera::b_ds_map_find_value, f.Of(tables, vorozera::v___arabic_join_next_map), c));
    }

    const std::string text = MakeText();
    kvl::Value element = kvl::NewStruct();
    auto set = [&](const kvl::Value& s, const char* name, const kvl::Value& v) {
        f.Call(vorozera::b_variable_struct_set, s, kvl::String(name), v);
    };
    set(element, "__text", kvl::String(text.c_str()));
    set(element, "__starting_colour", 0xFFFFFF);
    set(element, "__starting_halign", 0.0);
    set(element, "__starting_valign", 0.0);
    set(element, "__ignore_command_tags", false);
    set(element, "__pre_scale", 1);
    set(element, "__starting_font", "f"_k);
    set(element, "__preprocessorFunc", kvl::Value());
    const kvl::Value gen = f.Of(system, vorozera::v___generator_state);
    set(gen, "__element", element);

    std::vector<double> parser, reference, ratios;
    for (int round = 0; round < kRounds; ++round) {
        kvl::Value model = kvl::NewStruct();
        for (const char* flag : {"__has_animation", "__has_devanagari", "__has_arabic", "__has_thai", "__has_hebrew",
                                 "__has_r2l"})
            set(model, flag, false);
        set(model, "__valign", kvl::Value());
        set(gen, "__overall_bidi", kvl::Value());
        const auto a = std::chrono::steady_clock::now();
        kvl::Value unused;
        kvl_Script___vorozera_gen_2_parser(model.AsObject(), model.AsObject(), kvl::raw::Slot(unused), 0, nullptr);
        const auto b = std::chrono::steady_clock::now();
        const size_t glyphs = PlainShape(plain, text);
        const auto c = std::chrono::steady_clock::now();
        const int64_t parsed = kvl::Value(f.Of(gen, vorozera::v___glyph_count)).AsInt64() - 1;
        if (int64_t(glyphs) != parsed) {
            std::fprintf(stderr, "the shapings disagree: %lld and %zu glyphs\n", (long long)parsed, glyphs);
            return 1;
        }
        if (round == 0) continue;  // the first round widens the grids
        parser.push_back(LibraryBench_Nanos(a, b));
        reference.push_back(LibraryBench_Nanos(b, c));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    BenchRow("vorozera Arabic shaping in the parser, 100 KB", BenchTime(BenchMedian(parser)),
             BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 5 x");
    std::printf("shaping %s (plain table lookups %s): %.1f x\n", BenchTime(BenchMedian(parser)).c_str(),
                BenchTime(BenchMedian(reference)).c_str(), BenchMedian(ratios));
    return 0;
}

}  // namespace

int main() { return VorozeraBench_Main(Run); }
