// Choosing a voice for a play while every one of 128 slots is busy, so every
// play steals (stops the lowest-priority voice at once and takes its slot),
// against a plain scan of the same slot array for the lowest priority. A
// second row times the whole play (request checks, the source's
// configuration, its start) against the same scan, to watch.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/audio_device/audio_device.h"
#include "support/ratio_reporter.h"
#include "zzal/zzal.h"
#include "zzal/zzal_voices.h"

namespace {

using namespace zzal;

std::vector<uint8_t> g_block;
int32_t g_sound = -1;

void StartLibrary() {
    static bool started = false;
    if (started) return;
    started = true;
    AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                           nullptr);
    static const ZZAL_LoggingFunctions quiet{[](int, const char*) {}};
    ZZAL_SetLoggingFunction(&quiet);
    int32_t group = -1;
    ZZAL_GroupCreate("default", "", &group);
    // A RIFF image of 480 silent mono 16-bit frames.
    const uint32_t data = 960;
    g_block.assign(4 + 44 + data, 0);
    const uint32_t size = 44 + data;
    std::memcpy(g_block.data(), &size, 4);
    uint8_t* w = g_block.data() + 4;
    const uint32_t riff = 36 + data, fmtSize = 16, rate = 48000, byteRate = 96000;
    const uint16_t pcm = 1, channels = 1, align = 2, bits = 16;
    std::memcpy(w, "RIFF", 4), std::memcpy(w + 4, &riff, 4), std::memcpy(w + 8, "WAVEfmt ", 8);
    std::memcpy(w + 16, &fmtSize, 4), std::memcpy(w + 20, &pcm, 2), std::memcpy(w + 22, &channels, 2);
    std::memcpy(w + 24, &rate, 4), std::memcpy(w + 28, &byteRate, 4), std::memcpy(w + 32, &align, 2);
    std::memcpy(w + 34, &bits, 2), std::memcpy(w + 36, "data", 4), std::memcpy(w + 40, &data, 4);
    ZZAL_AudioAssetDesc d{"beep", nullptr, 101, 1.0f, 0, 0, 0.01f};
    ZZAL_AudioCreate(&d, &g_sound);
    ZZAL_GroupSetAssetData(0, 0, g_block.data());
    ZZAL_Init();
}

// Every slot busy, priorities 0 to 127; the next request's priority.
float FillSlots() {
    ZZAL_AudioStopAll(1);
    ZZAL_Tick();
    ZZAL_PlayParams p;
    ZZAL_PlayParamsInit(&p);
    p.sound = g_sound;
    for (int i = 0; i < 128; ++i) {
        p.priority = float(i);
        int32_t v = -1;
        ZZAL_AudioPlay(&p, &v);
    }
    return 128.0f;
}

void Choice_zzal(benchmark::State& state) {
    StartLibrary();
    float priority = FillSlots();
    for (auto _ : state) {
        AudioNoise* n = Voice_Choose(g_sound, priority);
        n->active = true;  // busy again, at the new priority
        n->priority = priority;
        priority += 1.0f;
        benchmark::DoNotOptimize(n);
    }
}

void Play_zzal(benchmark::State& state) {
    StartLibrary();
    float priority = FillSlots();
    ZZAL_PlayParams p;
    ZZAL_PlayParamsInit(&p);
    p.sound = g_sound;
    for (auto _ : state) {
        p.priority = priority;
        priority += 1.0f;
        int32_t v = -1;
        ZZAL_AudioPlay(&p, &v);
        benchmark::DoNotOptimize(v);
    }
}

// The same slot array: the first of the lowest priorities below the request's.
void ScanFor(benchmark::State& state) {
    StartLibrary();
    float priority = FillSlots();
    for (auto _ : state) {
        AudioNoise* chosen = nullptr;
        for (AudioNoise* n : g_voices)
            if (n->priority < priority && (!chosen || n->priority < chosen->priority)) chosen = n;
        chosen->priority = priority;
        priority += 1.0f;
        benchmark::DoNotOptimize(chosen);
    }
}
void Choice_scan(benchmark::State& state) { ScanFor(state); }
void Play_scan(benchmark::State& state) { ScanFor(state); }

BENCHMARK(Choice_zzal);
BENCHMARK(Choice_scan);
BENCHMARK(Play_zzal);
BENCHMARK(Play_scan);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_zzal", "_scan", "voice choice with 128 busy slots / a plain lowest-priority scan");
    reporter.Goal("Choice", "2");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
