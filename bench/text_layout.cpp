// Laying out and measuring 1 MB of mixed ASCII and CJK UTF-8 text (words of
// Latin letters, runs of ideographs without spaces, a newline now and then)
// in a font of 3 096 glyphs: the draw_text family's line breaking at a wrap
// width of 640 pixels, the widest line of the same (string_width_ext), and
// the text elements' layout with wrapping, justification and break mode 1.
// Each glyph is looked up by binary search, as drawing does.
// The reference, in turn with each: a plain UTF-8 decode of the same bytes
// into a buffer of code points, the least any layout has to do. "ratio" is
// the layout's time over the decode's.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/draw/font.h"
#include "runner/draw/text.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;
constexpr int32_t kWrap = 640;

// ASCII 32-127 and 3 000 ideographs from U+4E00, advancing 9 and 16 pixels.
CFontKV* MakeFont() {
    std::vector<uint16_t> chars;
    for (uint16_t c = 32; c < 128; ++c) chars.push_back(c);
    for (uint16_t c = 0x4E00; c < 0x4E00 + 3000; ++c) chars.push_back(c);
    CFontKV* f = new CFontKV();
    f->glyphCount = int32_t(chars.size());
    f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * chars.size(), false));
    f->ownsGlyphRecords = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        FontGlyph* g = static_cast<FontGlyph*>(KV_ALLOC(sizeof(FontGlyph), true));
        g->ch = chars[i];
        g->w = 8, g->h = 16;
        g->shift = chars[i] < 128 ? 9 : 16;
        f->glyphs[i] = g;
    }
    f->lineHeight = 18;
    f->valid = true;
    return f;
}

std::string MakeText() {
    std::mt19937 rng(29);
    std::string s;
    s.reserve(kTextBytes + 64);
    char buf[4];
    while (s.size() < kTextBytes) {
        const uint32_t kind = rng() % 10;
        if (kind < 6) {  // a Latin word
            const uint32_t n = 2 + rng() % 8;
            for (uint32_t i = 0; i < n; ++i) s.push_back(char('a' + rng() % 26));
            s.push_back(' ');
        } else if (kind < 9) {  // a run of ideographs
            const uint32_t n = 3 + rng() % 15;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t c = 0x4E00 + rng() % 3000;
                buf[0] = char(0xE0 | (c >> 12)), buf[1] = char(0x80 | ((c >> 6) & 0x3F)), buf[2] = char(0x80 | (c & 0x3F));
                s.append(buf, 3);
            }
            s.push_back(' ');
        } else {
            s.push_back('\n');
        }
    }
    return s;
}

// The reference: UTF-8 into code points, nothing else.
size_t Decode(const std::string& text, std::vector<uint32_t>& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    uint32_t* d = out.data();
    while (p < end) {
        const uint32_t b = *p;
        if (b < 0x80) {
            *d++ = b;
            ++p;
        } else if (b < 0xE0) {
            *d++ = ((b & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (b < 0xF0) {
            *d++ = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            *d++ = ((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
            p += 4;
        }
    }
    *d = 0;
    return size_t(d - out.data());
}

template <class Layout>
void Run(benchmark::State& state, Layout&& layout) {
    Font_Init();
    Text_SetFont(Font_Append(MakeFont(), "fnt_bench"));
    const std::string text = MakeText();
    std::vector<uint32_t> decoded(text.size() + 1);
    size_t sink = 0;
    std::vector<double> laid, plain;
    for (auto _ : state) {
        laid.push_back(BenchNanos([&] { sink += size_t(layout(text.c_str())); }));
        plain.push_back(BenchNanos([&] { sink += Decode(text, decoded); }));
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    SetMedianRatioCounters(state, "layout_ns", laid, "decode_ns", plain);
    Font_Init();
}

TextLineList g_lines;

void BreakLines(benchmark::State& state) {
    Run(state, [](const char* text) {
        Text_BreakLines(text, kWrap, &g_lines);
        return g_lines.Count();
    });
}
void MeasureWidest(benchmark::State& state) {
    Run(state, [](const char* text) { return Text_MeasureStringExt(text, -1, kWrap, 0.0f); });
}
void SplitLines(benchmark::State& state) {
    Run(state, [](const char* text) {
        float w = 0, h = 0;
        Text_SplitLines(text, &g_lines, kWrap, 0x7FFFFFFF, 3, true, 1, 0.0f, 2.0f, 4.0f, &w, &h);
        return g_lines.Count();
    });
}

BENCHMARK(BreakLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(MeasureWidest)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SplitLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("1 MB of mixed ASCII and CJK text laid out", "layout_ns", "decode_ns",
                                "a plain UTF-8 decode of it", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
