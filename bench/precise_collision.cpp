// Precise collision of two turned 256 x 256 masks that share no pixel (every
// sampled pixel is visited): ns per sampled pixel of the fractional and the
// legacy pair tests, against a raw bit-read loop over the same samples with
// their local coordinates worked out beforehand, and a row-wise AND of the
// two masks as the lower bound. Goal: within 3 times the bit-read loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/sprite/sprite.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kRowBytes = kSize / 8;
constexpr float kAngle = 30;
constexpr float kX = 1000, kY = 1000;

struct Scene {
    std::vector<uint8_t> even, odd;  // a checkerboard and its complement
    CSprite a, b;
    float box[4];
    // The samples the fractional test visits, as local pixels of both masks.
    std::vector<int32_t> columns, rows;

    Scene() : even(kRowBytes * kSize), odd(kRowBytes * kSize) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                if ((x + y) & 1) odd[size_t(y * kRowBytes + x / 8)] |= uint8_t(0x80 >> (x & 7));
                else even[size_t(y * kRowBytes + x / 8)] |= uint8_t(0x80 >> (x & 7));
        Set(&a, even);
        Set(&b, odd);
        const float r = float(kSize) / 2 * (std::cos(kAngle * 3.14159265f / 180) + std::sin(kAngle * 3.14159265f / 180));
        box[0] = kX - r, box[1] = kY - r, box[2] = kX + r, box[3] = kY + r;
        const float rad = -kAngle * 3.14159265f / 180.0f, c = std::cos(rad), s = std::sin(rad);
        for (double cy = std::floor(box[1]) + 0.5; cy < std::ceil(box[3]); cy += 1)
            for (double cx = std::floor(box[0]) + 0.5; cx < std::ceil(box[2]); cx += 1) {
                const float dx = float(cx) - kX, dy = float(cy) - kY;
                columns.push_back(int32_t(dx * c + dy * s + kSize / 2));
                rows.push_back(int32_t(dy * c - dx * s + kSize / 2));
            }
    }
    static void Set(CSprite* s, const std::vector<uint8_t>& mask) {
        s->width = s->height = kSize;
        s->bboxRight = s->bboxBottom = kSize - 1;
        s->originX = s->originY = kSize / 2;
        s->numFrames = 1;
        s->chunkMasks = mask.data();
        s->chunkMaskCount = 1;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Collide_fractional(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            s.a.CollideSprite(0, s.box, kX, kY, 1, 1, kAngle, &s.b, 0, s.box, kX, kY, 1, 1, kAngle));
    state.SetItemsProcessed(state.iterations() * int64_t(s.columns.size()));
}

void Collide_legacy(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            s.a.CollideSpriteLegacy(0, s.box, kX, kY, 1, 1, kAngle, &s.b, 0, s.box, kX, kY, 1, 1, kAngle));
    // The legacy test visits whole pixels over the same box: as many samples.
    state.SetItemsProcessed(state.iterations() * int64_t(s.columns.size()));
}

bool Bit(const std::vector<uint8_t>& mask, int32_t x, int32_t y) {
    return (mask[size_t(y * kRowBytes + (x >> 3))] & (0x80 >> (x & 7))) != 0;
}

void Collide_bitread(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        bool hit = false;
        for (size_t i = 0; i < s.columns.size() && !hit; ++i) {
            const int32_t x = s.columns[i], y = s.rows[i];
            if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
            hit = Bit(s.even, x, y) && Bit(s.odd, x, y);
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.columns.size()));
}

void Collide_rowand(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        uint8_t any = 0;
        for (size_t i = 0; i < s.even.size(); ++i) any |= s.even[i] & s.odd[i];
        benchmark::DoNotOptimize(any);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}

BENCHMARK(Collide_fractional)->Unit(benchmark::kMicrosecond);
BENCHMARK(Collide_legacy)->Unit(benchmark::kMicrosecond);
BENCHMARK(Collide_bitread)->Unit(benchmark::kMicrosecond);
BENCHMARK(Collide_rowand)->Unit(benchmark::kMicrosecond);

// Nanoseconds per sampled pixel of every run (the median of its repetitions).
class PerPixelReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const auto items = r.counters.find("items_per_second");
            if (items == r.counters.end() || items->second <= 0) continue;
            perPixel_[r.run_name.function_name] = samples_.Add(r.run_name.function_name, 1e9 / items->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double bitread = perPixel_["Collide_bitread"];
        if (bitread <= 0) return;
        for (const char* name : {"Collide_fractional", "Collide_legacy", "Collide_rowand"}) {
            const auto found = perPixel_.find(name);
            if (found == perPixel_.end()) continue;
            const std::string what = std::string("precise collision, ns per sampled pixel: ") + (name + 8);
            BenchRow(what, BenchTime(found->second), "bit-read loop " + BenchTime(bitread), found->second / bitread,
                     std::string(name) == "Collide_rowand" ? "-" : "3");
        }
    }

private:
    std::map<std::string, double> perPixel_;
    BenchSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
    // Both sides must agree that the masks never meet.
    Scene& s = TheScene();
    if (s.a.CollideSprite(0, s.box, kX, kY, 1, 1, kAngle, &s.b, 0, s.box, kX, kY, 1, 1, kAngle)) return 1;
    PerPixelReporter reporter;
    return RunRatioBenchmarks(argc, argv, reporter);
}
