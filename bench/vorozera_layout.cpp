// The rich-text layout: a model built for a text element, all ten stages
// (the parser included, and the page writer's glyph quads), for (a) 1000
// characters of mixed CJK and Latin wrapped at 600 with padding, (b) 200
// characters with 20 tags, (c) a text fitted to a box it never fits (seven
// passes). The reference, in the same run: a plain C++ loop that decodes the
// same UTF-8, looks each code point up in an std::unordered_map, copies the
// glyph's values into flat arrays and wraps the glyphs greedily into lines
// (seven times for (c)). Medians over the rounds; goals at most 10 x for (a)
// and (b), and (a) under 2 ms. Then (d) the page writer alone, run again on
// (a)'s laid-out model (its pages emptied first), against a memcpy of the
// same 264 bytes a glyph (six 44-byte vertices): report, goal at most 20 x.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/core/gc.h"
#include "runner/code/scripts.h"
#include "support/bench_row.h"
#include "support/font_record_builder.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

int g_rounds = 41;
constexpr int32_t kCjkFirst = 0x4E00, kCjkCount = 64;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

kvl::Value CallBuiltin(const char* name, std::vector<kvl::Value> args) {
    return LibraryBench_CallBuiltin(g_global, name, std::move(args));
}
void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
    CallBuiltin("variable_struct_set", {s, kvl::String(name), v});
}

// The font: space, printable ASCII (Latin 9 wide) and a block of CJK (16).
double AdvanceOf(int64_t c) { return c == ' ' ? 4 : c < 128 ? 9 : 16; }
std::vector<int64_t> FontCodes() {
    std::vector<int64_t> codes;
    for (int64_t c = 32; c < 127; ++c) codes.push_back(c);
    for (int64_t c = kCjkFirst; c < kCjkFirst + kCjkCount; ++c) codes.push_back(c);
    return codes;
}
void MakeFont() {
    FontRecordBuilder font("f");
    for (int64_t c : FontCodes()) {
        const double a = AdvanceOf(c);
        font.Glyph(int32_t(c), {.width = a, .height = 16, .separation = a, .font_height = 16});
    }
    font.Build();
}

void Put(std::string& text, int64_t c) {
    if (c < 0x80) {
        text += char(c);
    } else {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}
// Words of Latin letters and runs of ideographs, a space after each, up to
// the count of characters; a tag every `tagEvery` characters (0: none).
std::string MakeText(int32_t characters, int32_t tagEvery) {
    static const char* kWords[] = {"drift", "glass", "harbour", "light", "signal"};
    static const char* kTags[] = {"[c_red]", "[/c]", "[wave]", "[/wave]"};
    std::string text;
    int32_t n = 0, word = 0, cjk = 0, tag = 0;
    auto put = [&](int64_t c) {
        if (n >= characters) return;
        Put(text, c);
        if (tagEvery && ++n % tagEvery == 0) text += kTags[tag++ % 4];
        else if (!tagEvery) ++n;
    };
    while (n < characters) {
        for (const char* p = kWords[word++ % 5]; *p; ++p) put(*p);
        put(' ');
        for (int i = 0; i < 3; ++i) put(kCjkFirst + (cjk++ * 7) % kCjkCount);
        put(' ');
    }
    return text;
}

// The reference: decode, look up, copy 16 values a glyph into flat arrays,
// and wrap greedily at spaces and before ideographs.
struct Plain {
    std::unordered_map<int64_t, int32_t> glyphs;
    std::unordered_map<std::string, int32_t> tags;
    std::vector<double> font;  // 16 values a glyph
    std::vector<double> rows;  // 21 entries a glyph
    std::vector<int32_t> lineStarts;
};
[[gnu::noinline]] size_t PlainLayout(Plain& p, const std::string& text, double width) {
    p.rows.clear();
    p.lineStarts.assign(1, 0);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    double x = 0, wordX = 0;
    int32_t glyph = 0, wordStart = 0;
    for (size_t i = 0; i < n;) {
        int64_t c = s[i++];
        if (c >= 0xE0) {
            c = ((c & 0x0F) << 12) | ((s[i] & 0x3F) << 6) | (s[i + 1] & 0x3F);
            i += 2;
        }
        if (c == '[') {
            const size_t end = text.find(']', i);
            volatile int32_t tag = p.tags.count(text.substr(i, end - i)) ? 1 : 0;
            (void)tag;
            i = end + 1;
            continue;
        }
        const auto g = p.glyphs.find(c);
        if (g == p.glyphs.end()) continue;
        const size_t at = p.rows.size();
        p.rows.resize(at + 21);
        for (int k = 0; k < 16; ++k) p.rows[at + size_t(k)] = p.font[size_t(g->second) * 16 + size_t(k)];
        const double advance = p.rows[at + 7];
        if (c == ' ' || c >= 0x3000) {
            wordStart = glyph + (c == ' ');
            wordX = x + (c == ' ' ? advance : 0);
        }
        if (x + advance > width && c != ' ') {
            p.lineStarts.push_back(wordStart);
            x -= wordX;
            wordX = 0;
        }
        p.rows[at + 2] = x;
        x += advance;
        ++glyph;
    }
    return p.lineStarts.size();
}

struct Case {
    const char* what;
    std::string text;
    double wrap, height;
    bool fit;
    const char* goal;
};

}  // namespace

int Run();
int PageWriter(kvl::Frame& f, const Case& c);

// The cases to run: all of them, or those named by letter in the first
// argument ("b" alone, for a profiler); a second argument sets the rounds.
std::string g_only;
bool Wanted(char letter) { return g_only.empty() || g_only.find(letter) != std::string::npos; }

int main(int argc, char** argv) {
    if (argc > 1) g_only = argv[1];
    if (argc > 2) g_rounds = std::max(2, std::atoi(argv[2]));
    try {
        return Run();
    } catch (const kvl::Exception& e) {
        std::fprintf(stderr, "the build raised: %s\n", LibraryRuntime_ErrorMessage(e.value).c_str());
        return 1;
    }
}

int Run() {
    LibraryBench_StartProcess();
    std::string desc = VorozeraBench_Link(g_builder);
    desc += "room r0\n";
    g_global = LibraryBench_Load(desc, g_image);
    if (!g_global) return 1;
    LibraryBench_ShadersCompile();
    // Started as a game starts it: the global scripts (start-up, binders).
    if (!Script_Prepare()) return 1;
    MakeFont();
    kvl::Frame f(g_global, g_global, "bench");
    f.Call(kvl_Script_vorozera_font_set_default, "f"_k);

    Plain plain;
    const std::vector<int64_t> codes = FontCodes();
    for (size_t i = 0; i < codes.size(); ++i) {
        plain.glyphs.emplace(codes[i], int32_t(i));
        for (int32_t y = 1; y < 17; ++y) plain.font.push_back(y == 8 ? AdvanceOf(codes[i]) : y);
    }
    for (const char* name : {"c_red", "/c", "wave", "/wave"}) plain.tags.emplace(name, 0);

    const Case cases[] = {
        {"(a) 1000 CJK and Latin characters wrapped at 600 with padding", MakeText(1000, 0), 620, -1, false,
         "<= 10 x, < 2 ms"},
        {"(b) 200 characters with 20 tags", MakeText(200, 10), -1, -1, false, "<= 10 x"},
        {"(c) fit to box, 7 passes (reference: 7 plain layouts)", MakeText(200, 0), 40, 20, true, "report"},
    };
    for (const Case& c : cases) {
        if (!Wanted(c.what[1])) continue;
        kvl::Value element = f.New(vorozera::r___vorozera_class_element, kvl::String(c.text.c_str()));
        if (c.wrap >= 0) {
            Set(element, "__wrap_apply", true);
            Set(element, "__wrap_max_width", c.wrap);
            Set(element, "__wrap_max_height", c.height);
            Set(element, "__padding_l", 10);
            Set(element, "__padding_r", 10);
        }
        Set(element, "__wrap_no_pages", c.fit);
        const double plainWidth = c.wrap >= 0 ? c.wrap - 20 : 1e300;
        std::vector<double> built, reference, ratios;
        size_t lines = 0;
        for (int round = 0; round < g_rounds; ++round) {
            const auto a = std::chrono::steady_clock::now();
            kvl::Value model = f.New(vorozera::r___vorozera_class_model, element, "bench"_k);
            const auto b = std::chrono::steady_clock::now();
            for (int pass = 0; pass < (c.fit ? 7 : 1); ++pass) lines = PlainLayout(plain, c.text, plainWidth);
            const auto d = std::chrono::steady_clock::now();
            kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
            kvl::Value gen = f.Of(system, vorozera::v___generator_state);
            const int64_t glyphs = kvl::Value(f.Of(gen, vorozera::v___glyph_count)).AsInt64() - 1;
            if (glyphs != int64_t(plain.rows.size() / 21)) {
                std::fprintf(stderr, "the layouts disagree: %lld and %zu glyphs\n", (long long)glyphs,
                             plain.rows.size() / 21);
                return 1;
            }
            f.CallMember(model, vorozera::v___flush);
            // A frame ends between two builds in a game: the collector's
            // step takes back what the last one left.
            GC_Collect(-1);
            // The first round widens the grids once; the rounds after it count.
            if (round == 0) continue;
            built.push_back(LibraryBench_Nanos(a, b));
            reference.push_back(LibraryBench_Nanos(b, d));
            ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, d));
        }
        BenchRow(std::string("vorozera model build ") + c.what, BenchTime(BenchMedian(built)),
                 BenchTime(BenchMedian(reference)), BenchMedian(ratios), c.goal);
        std::printf("%s: build %s (plain %s, %zu lines): %.1f x\n", c.what, BenchTime(BenchMedian(built)).c_str(),
                    BenchTime(BenchMedian(reference)).c_str(), lines, BenchMedian(ratios));
    }
    return Wanted('d') ? PageWriter(f, cases[0]) : 0;
}

// (d): the generator state keeps (a)'s layout after its build, so the page
// writer can run on the model again once its pages hold nothing.
int PageWriter(kvl::Frame& f, const Case& c) {
    // An element of its own name (the text with a space more, a unique id):
    // (a)'s element stays as it is.
    kvl::Value element = f.New(vorozera::r___vorozera_class_element, kvl::String((c.text + " ").c_str()), 1);
    Set(element, "__wrap_apply", true);
    Set(element, "__wrap_max_width", c.wrap);
    Set(element, "__wrap_max_height", c.height);
    kvl::Value model = f.New(vorozera::r___vorozera_class_model, element, "bench"_k);
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value gen = f.Of(system, vorozera::v___generator_state);
    const size_t glyphs = size_t(kvl::Value(f.Of(gen, vorozera::v___glyph_count)).AsInt64() - 1);
    std::vector<uint8_t> source(264, 7), target(glyphs * 264);
    std::vector<double> ratios, writer, copy;
    for (int round = 0; round < g_rounds; ++round) {
        kvl::Value pages = f.Of(model, vorozera::v___pages_array);
        for (int32_t p = 0; p < kvl::Length(pages).AsInt(); ++p) {
            kvl::Value page = kvl::At(pages, p);
            f.CallMember(page, vorozera::v___flush);
            Set(page, "__char_events", kvl::NewStruct());
            Set(page, "__line_events", kvl::NewStruct());
            Set(page, "__region_array", f.Array());
        }
        const auto a = std::chrono::steady_clock::now();
        for (auto target_ : f.With(model)) f.Call(kvl_Script___vorozera_gen_9_write_vbuffs);
        const auto b = std::chrono::steady_clock::now();
        for (size_t g = 0; g < glyphs; ++g) std::memcpy(&target[g * 264], source.data(), 264);
        asm volatile("" : : "r"(target.data()) : "memory");
        const auto d = std::chrono::steady_clock::now();
        if (round == 0) continue;
        writer.push_back(LibraryBench_Nanos(a, b));
        copy.push_back(LibraryBench_Nanos(b, d));
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, d));
    }
    BenchRow("vorozera page writer (d) the glyph quads of (a) against memcpy of 264 bytes a glyph",
             BenchTime(BenchMedian(writer)), BenchTime(BenchMedian(copy)), BenchMedian(ratios), "<= 20 x");
    std::printf("(d) page writer, %zu glyphs: %s (memcpy %s): %.1f x\n", glyphs, BenchTime(BenchMedian(writer)).c_str(),
                BenchTime(BenchMedian(copy)).c_str(), BenchMedian(ratios));
    return 0;
}
