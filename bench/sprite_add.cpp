// A sprite loaded at run time from a PNG strip of four 512 x 512 frames
// (decode, background removal, frames cut, textures made, box and collision
// masks built: what sprite_add and sprite_replace do once the file is read),
// against libpng decoding the same file in the same run (PNG_Decode,
// unscaled). Goal: within 2 times the plain decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/gfx/image_decoders.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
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

void Strip_sprite_add(benchmark::State& state) {
    const std::vector<uint8_t>& png = StripPng();
    Texture_ResetTable();
    Sprite_Init();
    SpriteFrames_Install();
    CSprite* s = Sprite_Get(Sprite_CreateNew(nullptr));
    for (auto _ : state) {
        // Collision masks and background removal, as sprite_replace asks.
        if (!Sprite_LoadFromMemory(s, png.data(), uint32_t(png.size()), kFrames, 1, true, false, 0, 0, false)) {
            state.SkipWithError("the strip does not load");
            break;
        }
        benchmark::DoNotOptimize(s->masks);
    }
    if (s->numFrames != kFrames || !s->masksBuilt) state.SkipWithError("no frames or masks");
    Sprite_FreeAll();
    Texture_FreeAll();
}

void Strip_libpng(benchmark::State& state) {
    const std::vector<uint8_t>& png = StripPng();
    int32_t w = 0, h = 0;
    for (auto _ : state) Image_FreePixels(PNG_Decode(png.data(), uint32_t(png.size()), &w, &h, false));
    if (w != kFrame * kFrames || h != kFrame) state.SkipWithError("the strip does not decode");
}

BENCHMARK(Strip_sprite_add)->Unit(benchmark::kMillisecond);
BENCHMARK(Strip_libpng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_sprite_add", "_libpng", "sprite load time / plain PNG decode time, 2048 x 512 strip");
    reporter.Goal("Strip", "2");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
