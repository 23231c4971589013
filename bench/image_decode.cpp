// The compact image decoder on a 1024 x 1024 image of the kind texture pages
// hold (flat transparent space, smooth gradients, a noisy band), against two
// references from the same run: a memcpy of its 4 MB of output (the floor any
// decoder stands on) and libpng decoding the same image (PNG_Decode, unscaled).
// The bzip2-packed form against bzip2 unpacking the same stream alone: the
// part of its time that is ours. Every decode allocates its output, as the
// texture path does; the memcpy writes into a block made once.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <png.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runner/gfx/image_decoders.h"
#include "support/bench_row.h"
#include "support/median.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kSide = 1024;

Bytes MakePixels() {
    Bytes p(size_t(kSide) * kSide * 4);
    uint32_t seed = 7;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            uint8_t* q = &p[(size_t(y) * kSide + x) * 4];
            const int32_t tile = (x / 128 + y / 128) % 4;
            if (tile == 0) {  // empty space
                q[0] = q[1] = q[2] = q[3] = 0;
            } else if (tile == 3) {  // a noisy band
                seed = seed * 1103515245u + 12345u;
                q[0] = uint8_t(seed >> 16), q[1] = uint8_t(seed >> 8), q[2] = uint8_t(x), q[3] = 255;
            } else {  // gradients
                q[0] = uint8_t(x / 4), q[1] = uint8_t(y / 4), q[2] = uint8_t((x + y) / 8), q[3] = 255;
            }
        }
    return p;
}

// A greedy encoder: runs, then the table, then the smallest difference, else a set.
Bytes EncodeCompact(const Bytes& pixels, int32_t w, int32_t h) {
    Bytes out = {'f', 'i', 'o', 'q', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0, 0};
    uint8_t table[64][4] = {};
    uint8_t P[4] = {0, 0, 0, 255};
    uint32_t run = 0;
    auto flush = [&] {
        while (run) {
            const uint32_t n = run > 8224 ? 8224 : run;
            if (n <= 32) {
                out.push_back(uint8_t(0x40 | (n - 1)));
            } else {
                const uint32_t v = n - 33;
                out.push_back(uint8_t(0x60 | (v >> 8)));
                out.push_back(uint8_t(v));
            }
            run -= n;
        }
    };
    const size_t count = size_t(w) * h;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* px = &pixels[i * 4];
        if (std::memcmp(px, P, 4) == 0) {
            ++run;
            continue;
        }
        flush();
        const int hash = (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63;
        if (std::memcmp(table[hash], px, 4) == 0) {
            out.push_back(uint8_t(hash));
            std::memcpy(P, px, 4);
            continue;
        }
        const int dr = int8_t(px[0] - P[0]), dg = int8_t(px[1] - P[1]), db = int8_t(px[2] - P[2]),
                  da = int8_t(px[3] - P[3]);
        auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        if (da == 0 && in(dr, -2, 1) && in(dg, -2, 1) && in(db, -2, 1)) {
            out.push_back(uint8_t(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
        } else if (da == 0 && in(dr, -16, 15) && in(dg, -8, 7) && in(db, -8, 7)) {
            out.push_back(uint8_t(0xC0 | (dr & 31)));
            out.push_back(uint8_t((dg & 15) << 4 | (db & 15)));
        } else if (in(dr, -16, 15) && in(dg, -16, 15) && in(db, -16, 15) && in(da, -16, 15)) {
            const uint32_t word = 0xE00000u | uint32_t(dr & 31) << 15 | uint32_t(dg & 31) << 10 |
                                  uint32_t(db & 31) << 5 | uint32_t(da & 31);
            out.push_back(uint8_t(word >> 16));
            out.push_back(uint8_t(word >> 8));
            out.push_back(uint8_t(word));
        } else {
            uint8_t op = 0xF0;
            for (int c = 0; c < 4; ++c)
                if (px[c] != P[c]) op |= uint8_t(8 >> c);
            out.push_back(op);
            for (int c = 0; c < 4; ++c)
                if (px[c] != P[c]) out.push_back(px[c]);
        }
        std::memcpy(table[hash], px, 4);
        std::memcpy(P, px, 4);
    }
    flush();
    return out;
}

Bytes Pack(const Bytes& plain) {
    unsigned int size = unsigned(plain.size() + plain.size() / 100 + 600);
    Bytes packed(12 + size);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data() + 12), &size,
                             const_cast<char*>(reinterpret_cast<const char*>(plain.data())), unsigned(plain.size()), 9,
                             0, 0);
    std::memcpy(packed.data(), "2zoq", 4);
    std::memcpy(packed.data() + 4, plain.data() + 4, 4);
    const uint32_t length = uint32_t(plain.size());
    std::memcpy(packed.data() + 8, &length, 4);
    packed.resize(12 + size);
    return packed;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

Bytes EncodePng(const Bytes& pixels) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return {};
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < kSide; ++y) png_write_row(png, pixels.data() + size_t(y) * kSide * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Images {
    Bytes pixels = MakePixels();
    Bytes compact = EncodeCompact(pixels, kSide, kSide);
    Bytes packed = Pack(compact);
    Bytes png = EncodePng(pixels);
};
const Images& Get() {
    static const Images images;
    return images;
}

// Checked once before timing: a benchmark of a wrong decode is worth nothing.
bool Decodes(benchmark::State& state, uint8_t* pixels, const int32_t& w, const int32_t& h) {
    const bool same =
        pixels && w == kSide && h == kSide && std::memcmp(pixels, Get().pixels.data(), Get().pixels.size()) == 0;
    Image_FreePixels(pixels);
    if (!same) state.SkipWithError("the decode does not give the image back");
    return same;
}

void Output(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * int64_t(Get().pixels.size())); }

void BM_compact(benchmark::State& state) {
    const Bytes& in = Get().compact;
    int32_t w, h;
    if (!Decodes(state, CompactImage_Decode(in.data(), uint32_t(in.size()), &w, &h), w, h)) return;
    for (auto _ : state) Image_FreePixels(CompactImage_Decode(in.data(), uint32_t(in.size()), &w, &h));
    Output(state);
}

void BM_memcpy(benchmark::State& state) {
    const Bytes& in = Get().pixels;
    Bytes out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    Output(state);
}

void BM_libpng(benchmark::State& state) {
    const Bytes& in = Get().png;
    int32_t w, h;
    if (!Decodes(state, PNG_Decode(in.data(), uint32_t(in.size()), &w, &h, false), w, h)) return;
    for (auto _ : state) Image_FreePixels(PNG_Decode(in.data(), uint32_t(in.size()), &w, &h, false));
    Output(state);
}

void BM_packed(benchmark::State& state) {
    const Bytes& in = Get().packed;
    int32_t w, h;
    if (!Decodes(state, CompactImage_Decode(in.data(), uint32_t(in.size()), &w, &h), w, h)) return;
    for (auto _ : state) Image_FreePixels(CompactImage_Decode(in.data(), uint32_t(in.size()), &w, &h));
    Output(state);
}

void BM_bzip2(benchmark::State& state) {
    const Bytes& in = Get().packed;
    Bytes out(Get().compact.size());
    for (auto _ : state) {
        unsigned int size = unsigned(out.size());
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(reinterpret_cast<const char*>(in.data() + 12)),
                                   unsigned(in.size() - 12), 1, 0);
        benchmark::DoNotOptimize(size);
    }
}

BENCHMARK(BM_compact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_packed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bzip2)->Unit(benchmark::kMillisecond);

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                nanos[r.run_name.function_name] = samples_.Add(
                    r.run_name.function_name, r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanos;  // medians of the repetitions

private:
    BenchSamples samples_;
};

std::string Rate(double ns) {
    return BenchTime(ns) + BenchText(" (%.0f MB/s)", double(Get().pixels.size()) / (ns / 1e9) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Images& images = Get();
    std::printf("\nimage bytes: compact %zu, packed %zu, PNG %zu, pixels %zu\n", images.compact.size(),
                images.packed.size(), images.png.size(), images.pixels.size());
    auto row = [&](const char* what, const char* subject, const char* reference, const char* refTitle) {
        const auto s = reporter.nanos.find(subject), r = reporter.nanos.find(reference);
        if (s == reporter.nanos.end() || r == reporter.nanos.end() || r->second <= 0) return;
        BenchRow(what, Rate(s->second), std::string(refTitle) + Rate(r->second), s->second / r->second, "-");
    };
    row("compact image decode, 1024 x 1024 / memcpy of its output", "BM_compact", "BM_memcpy", "memcpy ");
    row("compact image decode, 1024 x 1024 / libpng on the same image", "BM_compact", "BM_libpng", "libpng ");
    row("packed compact image decode, 1024 x 1024 / bzip2 unpack alone", "BM_packed", "BM_bzip2", "bzip2 ");
    benchmark::Shutdown();
    return 0;
}
