// The rich-text markup parser on 1 MB of marked-up text (Latin words and
// CJK characters, one colour or effect tag every 20 characters) into the
// generator state's glyph and control rows, against a plain C++ loop that
// decodes the same UTF-8, looks each code point up in an std::unordered_map
// and copies the font's 16 glyph values into flat arrays (tags looked up by
// name, one control row each). The median ratio over the rounds is reported;
// goal at most 5 x.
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
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 15;
constexpr size_t kTextBytes = 1 << 20;
constexpr int32_t kCjkFirst = 0x4E00, kCjkCount = 256;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

bool Load() {
    std::string text = VorozeraBench_Link(g_builder);
    text += "room r0\n";
    g_global = LibraryBench_Load(text, g_image);
    if (!g_global) return false;
    LibraryBench_ShadersCompile();
    return true;
}

kvl::Value CallBuiltin(const char* name, std::vector<kvl::Value> args) {
    return LibraryBench_CallBuiltin(g_global, name, std::move(args));
}
void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
    CallBuiltin("variable_struct_set", {s, kvl::String(name), v});
}
kvl::Value Member(const kvl::Value& s, const CodeLinkVarRef& ref) { return kvl::Field(s.AsObject(), ref); }

// The font: space, printable ASCII and a block of CJK; each glyph's 16 values.
std::vector<int64_t> FontCodes() {
    std::vector<int64_t> codes;
    for (int64_t c = 32; c < 127; ++c) codes.push_back(c);
    for (int64_t c = kCjkFirst; c < kCjkFirst + kCjkCount; ++c) codes.push_back(c);
    return codes;
}
double GlyphValue(int64_t code, int32_t row) {
    return row == 1 ? double(code) : row == 2 ? 4 : row == 8 ? (code < 128 ? 6 : 12) : row;
}

void MakeFont(const kvl::Value& system) {
    const std::vector<int64_t> codes = FontCodes();
    const kvl::Value grid = CallBuiltin("ds_grid_create", {double(codes.size()), 17});
    const kvl::Value map = CallBuiltin("ds_map_create", {});
    for (size_t i = 0; i < codes.size(); ++i) {
        for (int32_t y = 1; y < 16; ++y) CallBuiltin("ds_grid_set", {grid, double(i), y, GlyphValue(codes[i], y)});
        CallBuiltin("ds_grid_set", {grid, double(i), 16, "f"_k});
        CallBuiltin("ds_map_set", {map, double(codes[i]), double(i)});
    }
    kvl::Value font = kvl::NewStruct();
    Set(font, "__glyph_data_grid", grid);
    Set(font, "__glyphs_map", map);
    Set(font, "__kerning_map", CallBuiltin("ds_map_create", {}));
    Set(font, "__is_krutidev", false);
    Set(font, "__halign_offset_array", CallBuiltin("array_create", {7.0, 0.0}));
    Set(font, "__valign_offset_array", CallBuiltin("array_create", {3.0, 0.0}));
    CallBuiltin("ds_map_set", {Member(system, vorozera::v___font_data_map), "f"_k, font});
}

std::string MakeText() {
    static const char* kTags[] = {"[c_red]", "[/c]", "[wave]", "[/wave]"};
    static const char* kWords[] = {"drift", "glass", "harbour", "light", "signal"};
    std::string text;
    int32_t characters = 0, tag = 0, word = 0, cjk = 0;
    auto put = [&](int64_t c) {
        if (c < 0x80) text += char(c);
        else {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
        if (++characters % 20 == 0) text += kTags[tag++ % 4];
    };
    while (text.size() < kTextBytes) {
        for (const char* p = kWords[word++ % 5]; *p; ++p) put(*p);
        put(' ');
        for (int i = 0; i < 4; ++i) put(kCjkFirst + (cjk++ * 7) % kCjkCount);
        put(' ');
    }
    return text;
}

// The reference: decode, look up, copy into flat arrays.
struct Plain {
    std::unordered_map<int64_t, int32_t> glyphs;
    std::unordered_map<std::string, int32_t> tags;
    std::unordered_map<int64_t, double> kerning;
    std::vector<double> font;  // 16 values a glyph
    std::vector<double> rows;  // 21 entries a glyph
    std::vector<int64_t> controls;
};
[[gnu::noinline]] size_t PlainParse(Plain& p, const std::string& text) {
    p.rows.clear();
    p.controls.clear();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    int64_t previous = 0;
    size_t glyphs = 0;
    for (size_t i = 0; i < n;) {
        int64_t c = s[i++];
        if (c >= 0xE0) {
            c = ((c & 0x0F) << 12) | ((s[i] & 0x3F) << 6) | (s[i + 1] & 0x3F);
            i += 2;
        } else if (c >= 0xC0) {
            c = ((c & 0x1F) << 6) | (s[i] & 0x3F);
            i += 1;
        }
        if (c == '[') {
            const size_t end = text.find(']', i);
            const auto tag = p.tags.find(text.substr(i, end - i));
            p.controls.push_back(tag == p.tags.end() ? -1 : tag->second);
            i = end + 1;
            continue;
        }
        const auto g = p.glyphs.find(c);
        if (g == p.glyphs.end()) continue;
        const size_t at = p.rows.size();
        p.rows.resize(at + 21);
        for (int k = 0; k < 16; ++k) p.rows[at + k] = p.font[size_t(g->second) * 16 + k];
        p.rows[at + 16] = double(p.controls.size());
        const auto kern = p.kerning.find(((c & 0xFFFF) << 16) | (previous & 0xFFFF));
        if (kern != p.kerning.end() && at) p.rows[at - 21 + 7] += kern->second;
        previous = c;
        ++glyphs;
    }
    return glyphs;
}

}  // namespace

int Run();

int main() {
    try {
        return Run();
    } catch (const kvl::Exception& e) {
        const int32_t id = Variable_FindId("message");
        const RValue* m = RValue_GetKind(&e.value) == KIND_OBJECT && id >= 0 ? e.value.obj->FindSlot(id) : nullptr;
        std::fprintf(stderr, "the parse raised: %s\n", m ? RValue_StringText(m) : "?");
        return 1;
    }
}

int Run() {
    LibraryBench_StartProcess();
    // Started as a game starts it: the global scripts (start-up, binders).
    if (!Load() || !Script_Prepare()) return 1;
    kvl::Value system;
    kvl_Script___vorozera_initialize(g_global, g_global, kvl::raw::Slot(system), 0, nullptr);
    MakeFont(system);
    const std::string text = MakeText();

    Plain plain;
    const std::vector<int64_t> codes = FontCodes();
    for (size_t i = 0; i < codes.size(); ++i) {
        plain.glyphs.emplace(codes[i], int32_t(i));
        for (int32_t y = 1; y < 17; ++y) plain.font.push_back(GlyphValue(codes[i], y));
    }
    int32_t command = 0;
    for (const char* name : {"c_red", "/c", "wave", "/wave"}) plain.tags.emplace(name, command++);

    kvl::Value element = kvl::NewStruct();
    Set(element, "__text", kvl::String(text.c_str()));
    Set(element, "__starting_colour", 0xFFFFFF);
    Set(element, "__starting_halign", 0.0);
    Set(element, "__starting_valign", 0.0);
    Set(element, "__ignore_command_tags", false);
    Set(element, "__pre_scale", 1);
    Set(element, "__starting_font", "f"_k);
    Set(element, "__preprocessorFunc", kvl::Value());
    const kvl::Value gen = Member(system, vorozera::v___generator_state);
    Set(gen, "__element", element);

    std::vector<double> parser, reference, ratios;
    for (int round = 0; round < kRounds; ++round) {
        kvl::Value model = kvl::NewStruct();
        for (const char* flag : {"__has_animation", "__has_devanagari", "__has_arabic", "__has_hebrew"})
            Set(model, flag, false);
        Set(model, "__valign", kvl::Value());
        Set(gen, "__overall_bidi", kvl::Value());
        const auto a = std::chrono::steady_clock::now();
        kvl::Value unused;
        kvl_Script___vorozera_gen_2_parser(model.AsObject(), model.AsObject(), kvl::raw::Slot(unused), 0, nullptr);
        const auto b = std::chrono::steady_clock::now();
        const size_t glyphs = PlainParse(plain, text);
        const auto c = std::chrono::steady_clock::now();
        const int64_t parsed = Member(gen, vorozera::v___glyph_count).AsInt64() - 1;
        if (int64_t(glyphs) != parsed ||
            int64_t(plain.controls.size()) + 3 != Member(gen, vorozera::v___control_count).AsInt64()) {
            std::fprintf(stderr, "the parses disagree: %lld and %zu glyphs\n", (long long)parsed, glyphs);
            return 1;
        }
        // The first round widens the grids once; the rounds after it count.
        if (round == 0) continue;
        parser.push_back(LibraryBench_Nanos(a, b));
        reference.push_back(LibraryBench_Nanos(b, c));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    BenchRow("vorozera markup parser, 1 MB (Latin and CJK, a tag every 20 characters)", BenchTime(BenchMedian(parser)),
             BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 5 x");
    std::printf("parser %s (plain decode and lookup %s): %.1f x\n", BenchTime(BenchMedian(parser)).c_str(),
                BenchTime(BenchMedian(reference)).c_str(), BenchMedian(ratios));
    return 0;
}
