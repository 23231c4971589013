// A sprite loaded at run time from a PNG strip of four 512 x 512 frames
// (decode, background removal, frames cut, textures made, box and collision
// masks built: what sprite_add and sprite_replace do once the file is read),
// against libpng decoding the same file in the same run, in interleaved
// pairs (PNG_Decode, unscaled). Goal: within 2 times the plain decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/gfx/image_decoders.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kFrame = 512, kFrames = 4;

// A strip as games draw them: a shape on a flat background in each frame,
// its edge soft, its inside a gradient.
const std::vector<uint8_t>& StripPng() {
    static const std::vector<uint8_t> png = [] {
        const int32_t w = kFrame * kFrames, h = kFrame;
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                const int32_t fx = x % kFrame - kFrame / 2, fy = y - kFrame / 2, r = 150 + 40 * (x / kFrame);
                const bool inside = fx * fx + fy * fy < r * r;
                p[0] = inside ? uint8_t(x) : 0, p[1] = inside ? uint8_t(y) : 255, p[2] = inside ? 90 : 0;
                p[3] = 255;
            }
        std::vector<uint8_t> out;
        PNG_Encode(rgba.data(), w, h, &out);
        return out;
    }();
    return png;
}

std::map<std::string, PairSamples>& Rows() {
    static std::map<std::string, PairSamples> rows;
    return rows;
}

// The load and the plain decode in interleaved pairs (support/pair_timing.h),
// each once untimed first: timed in benchmarks of their own, the load went
// first and paid the process's first touch of the blocks both reuse (10-25 us
// a page here), which gave 1.8 to 7.2 in consecutive runs of the same build.
void Strip_pairs(benchmark::State& state) {
    const std::vector<uint8_t>& png = StripPng();
    Texture_ResetTable();
    Sprite_Init();
    SpriteFrames_Install();
    CSprite* s = Sprite_Get(Sprite_CreateNew(nullptr));
    bool loaded = true;
    int32_t w = 0, h = 0;
    BenchTimePairs(
        state, Rows()["Strip"],
        [&] {
            // Collision masks and background removal, as sprite_replace asks.
            loaded = Sprite_LoadFromMemory(s, png.data(), uint32_t(png.size()), kFrames, 1, true, false, 0, 0, false) &&
                     loaded;
            benchmark::DoNotOptimize(s->masks);
        },
        [&] { Image_FreePixels(PNG_Decode(png.data(), uint32_t(png.size()), &w, &h, false)); });
    if (!loaded) state.SkipWithError("the strip does not load");
    if (s->numFrames != kFrames || !s->masksBuilt) state.SkipWithError("no frames or masks");
    if (w != kFrame * kFrames || h != kFrame) state.SkipWithError("the strip does not decode");
    Sprite_FreeAll();
    Texture_FreeAll();
}

BENCHMARK(Strip_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Google Benchmark's table, then the row from the pairs.
class SpriteLoadReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [row, s] : Rows())
            BenchPairRow("sprite load time / plain PNG decode time, 2048 x 512 strip: " + row, s, "plain PNG decode ",
                         "2");
    }
};

}  // namespace

int main(int argc, char** argv) {
    SpriteLoadReporter reporter;
    return RunRatioBenchmarks(argc, argv, reporter);
}
