// The bus effects on 10 s of 48 kHz stereo, in 480-frame periods as a bus
// runs them, against a plain direct-form biquad loop over the same buffer
// (the same reference for every effect). Two more rows: the share of one core
// eight effects on one bus take in real time, and the longest wait of the main
// thread in a parameter change while the device thread mixes 128 voices
// through a bus carrying an effect (against one 10 ms period).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "support/ratio_reporter.h"
#include "zzal/zzal.h"
#include "zzal/zzal_effects.h"
#include "zzal/zzal_routing.h"

namespace {

using namespace zzal;

constexpr int32_t kRate = 48000, kFrames = kRate * 10, kPeriod = 480;
std::vector<float> g_input;
std::vector<float> g_work;
double g_seconds[12] = {};

const char* const kNames[12] = {"Bitcrusher", "Delay",  "Gain",   "HPF2",    "LPF2", "Reverb1",
                                "Tremolo",    "PeakEQ", "HiShelf", "LoShelf", "EQ",   "Compressor"};

void MakeInput() {
    if (!g_input.empty()) return;
    g_input.resize(size_t(kFrames) * 2);
    for (int32_t t = 0; t < kFrames; ++t) {
        const double x = double(t) / kRate;
        g_input[2 * size_t(t)] = float(0.4 * std::sin(2 * 3.141592653589793 * 440 * x));
        g_input[2 * size_t(t) + 1] = float(0.4 * std::sin(2 * 3.141592653589793 * 3000 * x));
    }
    g_work = g_input;
}

void RunEffect(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    MakeInput();
    std::shared_ptr<AudioEffect> e = CreateEffect(kind, nullptr, kRate, 2);
    std::vector<std::shared_ptr<AudioEffect>> bands;
    if (kind == 10) {
        const int32_t kinds[8] = {3, 9, 7, 7, 7, 7, 8, 4};
        for (int32_t i = 0; i < 8; ++i) {
            bands.push_back(CreateEffect(kinds[i], nullptr, kRate, 2));
            static_cast<EQEffect&>(*e).SetSubEffect(i, bands.back());
        }
    }
    int64_t runs = 0;
    const int64_t start = Timing_GetMicros();
    for (auto _ : state) {
        std::copy(g_input.begin(), g_input.end(), g_work.begin());
        for (int32_t f = 0; f < kFrames; f += kPeriod) e->Process(g_work.data() + 2 * size_t(f), 2, kPeriod);
        benchmark::DoNotOptimize(g_work.data());
        ++runs;
    }
    g_seconds[kind] = double(Timing_GetMicros() - start) / 1e6 / double(runs);
    state.counters["frames/s"] = benchmark::Counter(double(runs) * kFrames, benchmark::Counter::kIsRate);
}

// Direct form I, coefficients as a low-pass at 500 Hz, state per channel in double.
void RunBiquad(benchmark::State& state) {
    MakeInput();
    const double w = 2 * 3.141592653589793 * 500 / kRate, cw = std::cos(w), alpha = std::sin(w) / 3.0;
    const double a0 = 1 + alpha, b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = b0, a1 = -2 * cw / a0,
                 a2 = (1 - alpha) / a0;
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (auto _ : state) {
        std::copy(g_input.begin(), g_input.end(), g_work.begin());
        for (int32_t c = 0; c < 2; ++c) {
            float* s = g_work.data() + c;
            for (int32_t t = 0; t < kFrames; ++t, s += 2) {
                const double x = *s;
                const double y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
                x2[c] = x1[c], x1[c] = x, y2[c] = y1[c], y1[c] = y;
                *s = float(y);
            }
        }
        benchmark::DoNotOptimize(g_work.data());
    }
}

#define EFFECT(name, kind)                                                          \
    void name##_zzal(benchmark::State& s) { RunEffect(s); }                         \
    void name##_biquad(benchmark::State& s) { RunBiquad(s); }                       \
    BENCHMARK(name##_zzal)->Arg(kind)->Unit(benchmark::kMillisecond)->MinTime(0.2); \
    BENCHMARK(name##_biquad)->Arg(kind)->Unit(benchmark::kMillisecond)->MinTime(0.2);
EFFECT(Bitcrusher, 0)
EFFECT(Delay, 1)
EFFECT(Gain, 2)
EFFECT(HPF2, 3)
EFFECT(LPF2, 4)
EFFECT(Reverb1, 5)
EFFECT(Tremolo, 6)
EFFECT(PeakEQ, 7)
EFFECT(HiShelf, 8)
EFFECT(LoShelf, 9)
EFFECT(EQ, 10)
EFFECT(Compressor, 11)
#undef EFFECT

// The main thread's longest wait in ZZAL_EffectSetParameter while another
// thread pulls a period of 128 voices through the main bus and its effect
// every 10 ms, as the output device does.
double MeasureStall() {
    ManualAudioDevice* device = nullptr;
    AudioDevice_SetFactory([](const AudioDeviceFormat& s, void* d) -> AudioDevice* {
        auto* m = new ManualAudioDevice(s);
        *static_cast<ManualAudioDevice**>(d) = m;
        return m;
    }, &device);
    static const ZZAL_LoggingFunctions quiet{[](int, const char*) {}};
    ZZAL_SetLoggingFunction(&quiet);
    ZZAL_Init();
    std::vector<int16_t> tone(static_cast<size_t>(kRate));
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(12000 * std::sin(0.0576 * double(i)));
    uint32_t buffer = 0;
    Al_GenBuffers(1, &buffer);
    Al_BufferData(buffer, 0x1101, tone.data(), int64_t(tone.size() * 2), kRate);
    std::vector<uint32_t> sources(128);
    Al_GenSources(128, sources.data());
    for (uint32_t s : sources) {
        Al_Sourcei(s, 0x1027, int32_t(kTypeStatic));
        Al_Sourcei(s, 0x1009, int32_t(buffer));
        Al_Sourcei(s, 0x1007, 1);
        Al_Sourcei(s, 0x202, 1);
        Al_SourcePlay(s);
    }
    int32_t effect = -1;
    ZZAL_EffectCreate(5, nullptr, &effect);
    ZZAL_BusSetEffect(0, 0, effect);
    std::atomic<bool> stop{false};
    // Paced as a device asks: one period every 10 ms.
    std::thread mixer([&] {
        int64_t next = Timing_GetMicros();
        while (!stop.load()) {
            device->Pull(kPeriod);
            next += 10000;
            const int64_t wait = next - Timing_GetMicros();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
    });
    int64_t longest = 0;
    for (int i = 0; i < 3000; ++i) {
        const int64_t t0 = Timing_GetMicros();
        ZZAL_EffectSetParameter(effect, 1, 0.5 + 0.0001 * i);
        longest = std::max(longest, Timing_GetMicros() - t0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    mixer.join();
    ZZAL_Quit();
    AudioDevice_SetFactory(nullptr, nullptr);
    return double(longest);
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_zzal", "_biquad", "an effect over 10 s of 48 kHz stereo / a direct-form biquad loop");
    for (const char* biquad : {"HPF2", "LPF2", "PeakEQ", "HiShelf", "LoShelf"}) reporter.Goal(biquad, "1.5");
    RunRatioBenchmarks(argc, argv, reporter);
    // Eight effects on one bus: the five biquads, the compressor, the delay and the reverb.
    const double eight = g_seconds[3] + g_seconds[4] + g_seconds[7] + g_seconds[8] + g_seconds[9] + g_seconds[11] +
                         g_seconds[1] + g_seconds[5];
    if (eight > 0)
        BenchRow("eight effects on one bus: share of one core in real time", BenchText("%.2f %%", eight / 10 * 100),
                 "10 s of sound", eight / 10, "0.02");
    const double stall = MeasureStall();
    BenchRow("SetParameter while 128 voices mix: longest main-thread wait", BenchText("%.0f us", stall),
             "a 10 ms period", stall / 10000.0, "1");
    return 0;
}
