// The Markdown formatter (vorozera_markdown_format) on 10 KB and on 100 KB of
// Markdown (headers, emphasis, lists, quotes, links), against cmark turning
// the same text into HTML in the same run (libcmark-dev; without it that row
// is left out and the formatter's own times and growth are reported). Rows:
// the ratio at each size (goal at most 20 x) and the growth of the
// formatter's time from 10 KB to 100 KB (goal roughly linear: about 10 x).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#ifdef KORVANE_HAVE_CMARK
#include <cmark.h>
#endif

#include "kvl/kvl.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 9;
CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;

std::string MakeText(size_t bytes) {
    static const char* kBlocks[] = {
        "# The harbour at night\n",
        "The **glass** drifts past the *lighthouse* and the _old_ pier.\n",
        "- a buoy with a ***bright*** lamp\n- a rope, \\*not\\* a chain\n",
        "1. the first signal\n2) the second signal\n",
        "> The keeper writes: see [the chart](charts/harbour.html) before dawn.\n",
        "## Tides\nPlain text between the marks, a line of it that goes on for a while.\n\n",
    };
    std::string text;
    for (size_t k = 0; text.size() < bytes; ++k) text += kBlocks[k % std::size(kBlocks)];
    text.resize(bytes);
    return text;
}

struct Times {
    double formatter = 0, reference = 0;
};

Times Measure(ZZObjectBase* global, const std::string& text) {
    kvl::Frame f(global, global, "bench");
    const kvl::Value input = kvl::String(text.c_str());
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = std::chrono::steady_clock::now();
        const kvl::Value out = f.Call(kvl_Script_vorozera_markdown_format, input);
        const auto b = std::chrono::steady_clock::now();
#ifdef KORVANE_HAVE_CMARK
        char* html = cmark_markdown_to_html(text.data(), text.size(), CMARK_OPT_DEFAULT);
        const auto c = std::chrono::steady_clock::now();
        std::free(html);
        theirs.push_back(LibraryBench_Nanos(b, c));
#endif
        if (!out.Text()) std::abort();
        ours.push_back(LibraryBench_Nanos(a, b));
    }
    return {BenchMedian(ours), theirs.empty() ? 0 : BenchMedian(theirs)};
}

int Run() {
    ZZObjectBase* global = VorozeraBench_Start(g_builder, g_image);
    if (!global) return 1;
    const Times small = Measure(global, MakeText(10 << 10));
    const Times large = Measure(global, MakeText(100 << 10));
    for (const auto& [size, t] : {std::pair{"10 KB", small}, std::pair{"100 KB", large}}) {
        const std::string what = std::string("vorozera Markdown formatter, ") + size + " against cmark";
        if (t.reference > 0) {
            BenchRow(what, BenchTime(t.formatter), BenchTime(t.reference), t.formatter / t.reference, "<= 20 x");
            std::printf("%s: %s (cmark %s): %.1f x\n", size, BenchTime(t.formatter).c_str(),
                        BenchTime(t.reference).c_str(), t.formatter / t.reference);
        } else {
            std::printf("%s: %s (no cmark in this build)\n", size, BenchTime(t.formatter).c_str());
        }
    }
    BenchRow("vorozera Markdown formatter, growth from 10 KB to 100 KB", BenchTime(large.formatter),
             BenchTime(small.formatter), large.formatter / small.formatter, "about 10 x (linear)");
    std::printf("growth 10 KB to 100 KB: %.1f x\n", large.formatter / small.formatter);
    return 0;
}

}  // namespace

int main() { return VorozeraBench_Main(Run); }
