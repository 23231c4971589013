// Reading rich text back: (a) a region hit test, element.region_detect, over
// 1000 points on a page with 50 regions of a scaled and turned element,
// against a plain loop over the same boxes (copied out of the region records
// into an array of structs) after the same inverse transform of each point,
// in the same run: goal at most 3 x. (b) A bounding-box getter, get_left(x),
// on a clean cache, against the plain read a script would make itself of the
// cached edge (x + element.__bbox_aabb_left through kvl): goal at most 2 x;
// a C++ struct read is printed beside it. Medians over the rounds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "runner/code/builtins.h"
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
constexpr int kRegions = 50;
constexpr int kPoints = 1000;
constexpr int kGetters = 1000;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;
BuiltinFunction g_identity = nullptr;

struct Box {
    int32_t region;
    double x1, y1, x2, y2;
};

double Real(const kvl::Value& v) { return v.AsReal(); }

// The plain hit test: the point through the same inverse (single precision,
// as matrix_transform_vertex), the boxes walked from the last region.
int32_t PlainHit(const std::vector<Box>& boxes, const float m[16], float x, float y) {
    const double px = x * m[0] + y * m[4] + m[12], py = x * m[1] + y * m[5] + m[13];
    for (size_t i = boxes.size(); i-- > 0;) {
        const Box& b = boxes[i];
        if (px >= b.x1 && py >= b.y1 && px <= b.x2 && py <= b.y2) return b.region;
    }
    return -1;
}

}  // namespace

int Run();

int main() { return VorozeraBench_Main(Run); }

int Run() {
    g_global = VorozeraBench_Start(g_builder, g_image, [] {
        // No device here: the world matrix a game draws with is the identity.
        Function_GetByIndex(Function_FindBuiltin("matrix_build_identity"), nullptr, &g_identity, nullptr);
        Function_Replace("matrix_get",
                         [](RValue& r, CInstance* s, CInstance* o, int, RValue*) { g_identity(r, s, o, 0, nullptr); });
    });
    if (!g_global) return 1;
    FontRecordBuilder font("f");
    font.Glyph(' ', {.width = 4, .height = 12, .separation = 4, .font_height = 12});
    for (int32_t c = 'A'; c <= 'Z'; ++c) font.Glyph(c, {.width = 9, .height = 12, .separation = 9, .font_height = 12});
    font.Build();
    kvl::Frame f(g_global, g_global, "bench");
    f.Call(kvl_Script_vorozera_font_set_default, "f"_k);

    // 50 regions of a word each, wrapped at 400 (a few lines), drawn scaled
    // by 1.5 and turned by 10 degrees at (100, 80).
    std::string text;
    for (int i = 0; i < kRegions; ++i) text += "[region,r" + std::to_string(i) + "]WORD[/region] ";
    kvl::Value element = f.Call(kvl_Script_vorozera, kvl::String(text.c_str()));
    f.CallMember(element, vorozera::v_wrap, 400);
    f.CallMember(element, vorozera::v_transform, 1.5, 1.5, 10);
    const double ex = 100, ey = 80;
    f.CallMember(element, vorozera::v_region_detect, ex, ey, 0, 0);  // the model, the matrix and its inverse
    kvl::Value model = f.Of(element, vorozera::v___model);
    kvl::Value page = kvl::At(f.Of(model, vorozera::v___pages_array), 0);
    kvl::Value records = f.Of(page, vorozera::v___region_array);
    std::vector<Box> boxes;
    for (int32_t r = 0; r < kvl::Length(records).AsInt(); ++r) {
        kvl::Value list = f.Of(kvl::At(records, r), vorozera::v_bbox_array);
        for (int32_t b = 0; b < kvl::Length(list).AsInt(); ++b) {
            kvl::Value box = kvl::At(list, b);
            boxes.push_back({r, Real(f.Of(box, vorozera::v_x1)), Real(f.Of(box, vorozera::v_y1)),
                             Real(f.Of(box, vorozera::v_x2)), Real(f.Of(box, vorozera::v_y2))});
        }
    }
    kvl::Value inverse = f.Of(element, vorozera::v___matrix_inverse);
    float m[16];
    for (int k = 0; k < 16; ++k) m[k] = float(kvl::At(inverse, k).AsReal());
    if (kvl::Length(records).AsInt() != kRegions) {
        std::fprintf(stderr, "the page holds %d regions, not %d\n", kvl::Length(records).AsInt(), kRegions);
        return 1;
    }
    // 1000 points over the drawn text (40 x 25).
    std::vector<std::pair<float, float>> points;
    std::vector<kvl::Value> xs, ys;
    for (int i = 0; i < kPoints; ++i) {
        points.push_back({float(ex + (i % 40) * 16), float(ey + (i / 40) * 8)});
        xs.push_back(kvl::Value(double(points.back().first)));
        ys.push_back(kvl::Value(double(points.back().second)));
    }
    int hits = 0;
    for (int i = 0; i < kPoints; ++i) {
        kvl::Value name = f.CallMember(element, vorozera::v_region_detect, ex, ey, xs[i], ys[i]);
        const int32_t plain = PlainHit(boxes, m, points[i].first, points[i].second);
        const std::string expected = plain < 0 ? "" : "r" + std::to_string(plain);
        const std::string found = name.Text() ? name.Text() : "";
        if (found != expected) {
            std::fprintf(stderr, "point %d: the element says \"%s\", the plain loop \"%s\"\n", i, found.c_str(),
                         expected.c_str());
            return 1;
        }
        hits += plain >= 0;
    }
    std::vector<double> detect, plainTimes, ratios;
    volatile int32_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) {
            kvl::Value name = f.CallMember(element, vorozera::v_region_detect, ex, ey, xs[i], ys[i]);
            sink = sink + (name.IsUndefined() ? 0 : 1);
        }
        const auto b = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) sink = sink + PlainHit(boxes, m, points[i].first, points[i].second);
        const auto c = std::chrono::steady_clock::now();
        detect.push_back(LibraryBench_Nanos(a, b) / kPoints);
        plainTimes.push_back(LibraryBench_Nanos(b, c) / kPoints);
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    BenchRow("vorozera region hit test, 50 regions (a point)", BenchTime(BenchMedian(detect)),
             BenchTime(BenchMedian(plainTimes)), BenchMedian(ratios), "<= 3 x");
    std::printf("region_detect: %s a point (%d of %d hit; plain loop %s): %.2f x\n", BenchTime(BenchMedian(detect)).c_str(),
                hits, kPoints, BenchTime(BenchMedian(plainTimes)).c_str(), BenchMedian(ratios));

    // (b) get_left on a clean cache against the script's own read of the edge.
    f.CallMember(element, vorozera::v_get_left, 0);
    struct Plain {
        double left;
    };
    volatile Plain plainBox{Real(f.Of(element, vorozera::v___bbox_aabb_left))};
    std::vector<double> getter, read, native, getterRatios;
    volatile double total = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < kGetters; ++i) {
            kvl::Value left = f.CallMember(element, vorozera::v_get_left, xs[i]);
            total = total + left.AsReal();
        }
        const auto b = std::chrono::steady_clock::now();
        for (int i = 0; i < kGetters; ++i) {
            kvl::Value left = xs[i] + f.Of(element, vorozera::v___bbox_aabb_left);
            total = total + left.AsReal();
        }
        const auto c = std::chrono::steady_clock::now();
        for (int i = 0; i < kGetters; ++i) total = total + (xs[i].AsReal() + plainBox.left);
        const auto d = std::chrono::steady_clock::now();
        getter.push_back(LibraryBench_Nanos(a, b) / kGetters);
        read.push_back(LibraryBench_Nanos(b, c) / kGetters);
        native.push_back(LibraryBench_Nanos(c, d) / kGetters);
        getterRatios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
    }
    BenchRow("vorozera get_left on a clean cache (a call)", BenchTime(BenchMedian(getter)), BenchTime(BenchMedian(read)),
             BenchMedian(getterRatios), "<= 2 x");
    std::printf("get_left: %s a call (the script's own field read %s, a C++ struct read %s): %.2f x\n",
                BenchTime(BenchMedian(getter)).c_str(), BenchTime(BenchMedian(read)).c_str(),
                BenchTime(BenchMedian(native)).c_str(), BenchMedian(getterRatios));
    return 0;
}
