// The learned GIF palette of one 640 x 480 frame (learning over its sampled
// pixels, then the nearest-colour search for every pixel) against the frame
// budget of a 60 Hz game, 16.7 ms: a recording must keep up with the game.
// The fixed palette's mapping of the same frame is a second row to watch.
// Medians of 9 rounds, timed on the platform clock.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/time/timing.h"
#include "runner/builtins/gif_quantise.h"
#include "runner/run/gif_functions.h"
#include "support/bench_row.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr double kFrameBudgetNs = 1e9 / 60.0;

// A game-like frame: smooth gradients with a band of noise.
std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight);
            const uint32_t b = y > 200 && y < 280 ? (seed >> 24) : (r + g) / 2;
            pixels[size_t(y) * kWidth + x] = r | (g << 8) | (b << 16);
        }
    return pixels;
}

template <class F>
double MedianNs(F&& f) {
    std::vector<double> times;
    for (int round = 0; round < 9; ++round) {
        const int64_t start = Timing_GetMicros();
        f();
        times.push_back(double(Timing_GetMicros() - start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    Timing_Init();
    const std::vector<uint32_t> frame = Frame();
    std::vector<uint8_t> raster(frame.size());
    uint64_t sink = 0;
    const double learned = MedianNs([&] {
        GifQuantiser q;
        q.Learn(frame.data(), int32_t(frame.size()));
        q.SearchAll(frame.data(), frame.size(), raster.data());
        sink += raster[frame.size() / 2];
    });
    const double fixed = MedianNs([&] {
        for (size_t i = 0; i < frame.size(); ++i) raster[i] = uint8_t(Gif_FixedIndex(frame[i]));
        sink += raster[frame.size() / 3];
    });
    BenchRow("GIF learned palette, 640x480 frame / frame budget", BenchTime(learned),
             "frame budget " + BenchTime(kFrameBudgetNs), learned / kFrameBudgetNs, "< 1");
    // Its two halves, to watch: the learning runs on one thread, the search
    // in four parts at once (so it suffers most on a loaded machine).
    GifQuantiser learnt;
    const double learning = MedianNs([&] { learnt.Learn(frame.data(), int32_t(frame.size())); });
    const double search = MedianNs([&] { learnt.SearchAll(frame.data(), frame.size(), raster.data()); });
    BenchRow("GIF palette learning, 640x480 frame / frame budget", BenchTime(learning),
             "frame budget " + BenchTime(kFrameBudgetNs), learning / kFrameBudgetNs, "-");
    BenchRow("GIF palette search, 640x480 frame / frame budget", BenchTime(search),
             "frame budget " + BenchTime(kFrameBudgetNs), search / kFrameBudgetNs, "-");
    BenchRow("GIF fixed palette, 640x480 frame / frame budget", BenchTime(fixed),
             "frame budget " + BenchTime(kFrameBudgetNs), fixed / kFrameBudgetNs, "-");
    return sink == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
