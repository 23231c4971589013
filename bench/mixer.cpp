// The software mixer's periods: 32, 128 and 256 looping voices of 44.1 kHz
// 16-bit sounds (half mono, half stereo, pitches from 0.8 to 1.2) mixed into
// 480-frame periods of a 48 kHz stereo float device, each period as the
// device's thread runs it (feed, gains, resampling, ramps, the bus graph, the
// position step), against a plain loop doing the same linear resampling and
// per-channel gains over the same data. A last row gives the share of one
// core the mixer takes at 128 voices in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "support/ratio_reporter.h"
#include "zzal/zzal.h"
#include "zzal/zzal_internal.h"

namespace {

using namespace zzal;

constexpr int32_t kPeriod = 480;
constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 10;

ManualAudioDevice* g_device = nullptr;
std::vector<int16_t> g_mono, g_stereo;
double g_realTimeShare = 0;

struct Voice {
    bool stereo;
    float pitch;
};

float PitchOf(int i) { return 0.8f + 0.4f * float(i % 17) / 16.0f; }

void StartLibrary() {
    static bool started = false;
    if (started) return;
    started = true;
    AudioDevice_SetFactory(
        [](const AudioDeviceFormat& s, void*) -> AudioDevice* { return g_device = new ManualAudioDevice(s); }, nullptr);
    static const ZZAL_LoggingFunctions quiet{[](int, const char*) {}};
    ZZAL_SetLoggingFunction(&quiet);
    ZZAL_Init();
    ZZAL_EngineSetNumVoices(0);
    const int32_t frames = kRate * kSeconds;
    g_mono.resize(size_t(frames));
    g_stereo.resize(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        g_mono[size_t(i)] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 440 * t));
        g_stereo[2 * size_t(i)] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 330 * t));
        g_stereo[2 * size_t(i) + 1] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 550 * t));
    }
}

// The library's sources: n looping voices, nothing else playing.
std::vector<uint32_t> g_sources, g_buffers;
void MakeVoices(int32_t n) {
    StartLibrary();
    if (!g_sources.empty()) Al_DeleteSources(int32_t(g_sources.size()), g_sources.data());
    if (!g_buffers.empty()) Al_DeleteBuffers(int32_t(g_buffers.size()), g_buffers.data());
    g_buffers.assign(2, 0);
    Al_GenBuffers(2, g_buffers.data());
    Al_BufferData(g_buffers[0], 0x1101, g_mono.data(), int64_t(g_mono.size() * 2), kRate);
    Al_BufferData(g_buffers[1], 0x1103, g_stereo.data(), int64_t(g_stereo.size() * 2), kRate);
    g_sources.assign(size_t(n), 0);
    Al_GenSources(n, g_sources.data());
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t s = g_sources[size_t(i)];
        Al_Sourcei(s, 0x1027, int32_t(kTypeStatic));
        Al_Sourcei(s, 0x1009, int32_t(g_buffers[size_t(i % 2)]));
        Al_Sourcei(s, 0x1007, 1);
        Al_Sourcei(s, 0x202, 1);
        Al_Sourcef(s, 0x1003, PitchOf(i));
        Al_Sourcef(s, 0x100A, 0.5f);
        Al_SourcePlay(s);
    }
    g_device->Pull(kPeriod);  // started, at their target gains
}

void Mix(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    MakeVoices(n);
    int64_t periods = 0;
    const int64_t start = Timing_GetMicros();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_device->Pull(kPeriod));
        ++periods;
    }
    const double micros = double(Timing_GetMicros() - start) / double(periods);
    if (n == 128) g_realTimeShare = micros / (1e6 * kPeriod / 48000.0);
    state.counters["ns/frame/voice"] =
        benchmark::Counter(double(periods) * kPeriod * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same work written plainly: 14-bit fixed-point positions, linear
// interpolation, a gain per output channel, wrapping at the end.
struct PlainVoice {
    const int16_t* data;
    int32_t channels;
    uint32_t length;
    uint64_t position;
    uint32_t step;
    float gain[2];
};

void Loop(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    StartLibrary();
    std::vector<PlainVoice> voices;
    for (int32_t i = 0; i < n; ++i) {
        const bool stereo = i % 2 == 1;
        const float step = PitchOf(i) * float(kRate) / 48000.0f * 16384.0f;
        voices.push_back({stereo ? g_stereo.data() : g_mono.data(), stereo ? 2 : 1, uint32_t(kRate * kSeconds),
                          uint64_t(0), uint32_t(step), {0.3535534f, 0.3535534f}});
    }
    std::vector<float> out(size_t(kPeriod) * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (PlainVoice& v : voices) {
            uint64_t pos = v.position;
            for (int32_t t = 0; t < kPeriod; ++t) {
                const uint32_t i = uint32_t(pos >> 14);
                const uint32_t j = i + 1 < v.length ? i + 1 : 0;
                const float w = float(pos & 16383) * (1.0f / 16384.0f);
                if (v.channels == 1) {
                    const float s = (v.data[i] * (1 - w) + v.data[j] * w) * (1.0f / 32768.0f);
                    out[2 * size_t(t)] += s * v.gain[0];
                    out[2 * size_t(t) + 1] += s * v.gain[1];
                } else {
                    for (int c = 0; c < 2; ++c) {
                        const float s = (v.data[2 * i + c] * (1 - w) + v.data[2 * j + c] * w) * (1.0f / 32768.0f);
                        out[2 * size_t(t) + c] += s * v.gain[c];
                    }
                }
                pos += v.step;
                if ((pos >> 14) >= v.length) pos -= uint64_t(v.length) << 14;
            }
            v.position = pos;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void Voices_zzal(benchmark::State& state) { Mix(state); }
void Voices_loop(benchmark::State& state) { Loop(state); }

BENCHMARK(Voices_zzal)->Arg(32)->Arg(128)->Arg(256);
BENCHMARK(Voices_loop)->Arg(32)->Arg(128)->Arg(256);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_zzal", "_loop", "mixing 480-frame periods at 48 kHz stereo / a plain resampling loop");
    reporter.Goal("Voices", "1.5");
    RunRatioBenchmarks(argc, argv, reporter);
    if (g_realTimeShare > 0)
        BenchRow("mixer at 128 voices: share of one core in real time", BenchText("%.2f %%", g_realTimeShare * 100),
                 "a 10 ms period", g_realTimeShare, "0.05");
    // The OpenAL Soft rows need libopenal-dev, which this machine lacks.
    std::printf("note: no OpenAL Soft on this machine (libopenal-dev): its loopback rows are left out\n");
    return 0;
}
