// The software mixer's periods: 32, 128 and 256 looping voices of 44.1 kHz
// 16-bit sounds (half mono, half stereo, pitches from 0.8 to 1.2) mixed into
// 480-frame periods of a 48 kHz stereo float device, each period as the
// device's thread runs it (feed, gains, resampling, ramps, the bus graph, the
// position step), against a plain loop doing the same linear resampling and
// per-channel gains over the same data. A last row gives the share of one
// core the mixer takes at 128 voices in real time.
// Then 64 sources at the output's rate (48 kHz, nothing to resample) and at
// 44.1 kHz, pitch 1, through the library, through OpenAL Soft's loopback
// device (when libopenal-dev is there) and through a plain C float loop, the
// three in turn period after period.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#ifdef KORVANE_HAVE_OPENAL
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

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

// ---- 64 sources at pitch 1: the library, OpenAL Soft and a plain loop, in turn ----

constexpr int32_t kSources = 64;
constexpr int32_t kBlock = 8;  // periods per timed sample

// Sound data at a rate: a mono and a stereo tone of one second.
struct Tones {
    std::vector<int16_t> mono, stereo;
    explicit Tones(int32_t rate) : mono(size_t(rate)), stereo(size_t(rate) * 2) {
        for (int32_t i = 0; i < rate; ++i) {
            const double t = double(i) / rate;
            mono[size_t(i)] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 440 * t));
            stereo[2 * size_t(i)] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 330 * t));
            stereo[2 * size_t(i) + 1] = int16_t(12000 * std::sin(2 * 3.141592653589793 * 550 * t));
        }
    }
};

// The library's sources: half mono, half stereo, looping at pitch 1.
void MakeSources(const Tones& tones, int32_t rate) {
    StartLibrary();
    if (!g_sources.empty()) Al_DeleteSources(int32_t(g_sources.size()), g_sources.data());
    if (!g_buffers.empty()) Al_DeleteBuffers(int32_t(g_buffers.size()), g_buffers.data());
    g_buffers.assign(2, 0);
    Al_GenBuffers(2, g_buffers.data());
    Al_BufferData(g_buffers[0], 0x1101, tones.mono.data(), int64_t(tones.mono.size() * 2), rate);
    Al_BufferData(g_buffers[1], 0x1103, tones.stereo.data(), int64_t(tones.stereo.size() * 2), rate);
    g_sources.assign(size_t(kSources), 0);
    Al_GenSources(kSources, g_sources.data());
    for (int32_t i = 0; i < kSources; ++i) {
        const uint32_t s = g_sources[size_t(i)];
        Al_Sourcei(s, 0x1027, int32_t(kTypeStatic));
        Al_Sourcei(s, 0x1009, int32_t(g_buffers[size_t(i % 2)]));
        Al_Sourcei(s, 0x1007, 1);
        Al_Sourcei(s, 0x202, 1);
        Al_Sourcef(s, 0x100A, 0.5f);
        Al_SourcePlay(s);
    }
    g_device->Pull(kPeriod);
}

// The plain loop: 14-bit fixed-point linear resampling, or, when the rates
// match, each frame converted and added with its gains.
void PlainPeriod(std::vector<PlainVoice>& voices, float* out) {
    std::fill(out, out + 2 * kPeriod, 0.0f);
    for (PlainVoice& v : voices) {
        uint64_t pos = v.position;
        if (v.step == 16384) {
            // Runs up to the end of the data, then from its start again.
            uint32_t i = uint32_t(pos >> 14);
            for (int32_t t = 0; t < kPeriod;) {
                const int32_t n = int32_t(std::min<uint32_t>(uint32_t(kPeriod - t), v.length - i));
                const int16_t* in = v.data + size_t(i) * size_t(v.channels);
                float* o = out + 2 * t;
                if (v.channels == 1) {
                    for (int32_t k = 0; k < n; ++k) {
                        const float x = in[k] * (1.0f / 32768.0f);
                        o[2 * k] += x * v.gain[0];
                        o[2 * k + 1] += x * v.gain[1];
                    }
                } else {
                    for (int32_t k = 0; k < n; ++k) {
                        o[2 * k] += in[2 * k] * (1.0f / 32768.0f) * v.gain[0];
                        o[2 * k + 1] += in[2 * k + 1] * (1.0f / 32768.0f) * v.gain[1];
                    }
                }
                t += n;
                i += uint32_t(n);
                if (i == v.length) i = 0;
            }
            v.position = uint64_t(i) << 14;
            continue;
        }
        for (int32_t t = 0; t < kPeriod; ++t) {
            const uint32_t i = uint32_t(pos >> 14);
            const uint32_t j = i + 1 < v.length ? i + 1 : 0;
            const float w = float(pos & 16383) * (1.0f / 16384.0f);
            if (v.channels == 1) {
                const float x = (v.data[i] * (1 - w) + v.data[j] * w) * (1.0f / 32768.0f);
                out[2 * t] += x * v.gain[0];
                out[2 * t + 1] += x * v.gain[1];
            } else {
                for (int c = 0; c < 2; ++c)
                    out[2 * t + c] += (v.data[2 * i + c] * (1 - w) + v.data[2 * j + c] * w) * (1.0f / 32768.0f) * v.gain[c];
            }
            pos += v.step;
            if ((pos >> 14) >= v.length) pos -= uint64_t(v.length) << 14;
        }
        v.position = pos;
    }
}

#ifdef KORVANE_HAVE_OPENAL
// OpenAL Soft rendering 48 kHz stereo float through its loopback device, with
// its output limiter off (the library has none), the same sources played
// head-relative at the listener with the same gain, and its linear resampler.
class OpenAlSoft {
public:
    OpenAlSoft(const Tones& tones, int32_t rate, std::string* why) {
        device_ = alcLoopbackOpenDeviceSOFT(nullptr);
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     48000,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE,
                                     ALC_MONO_SOURCES,
                                     kSources,
                                     ALC_STEREO_SOURCES,
                                     kSources,
                                     0};
        if (!device_ || !alcIsRenderFormatSupportedSOFT(device_, 48000, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) ||
            !(context_ = alcCreateContext(device_, attributes)) || !alcMakeContextCurrent(context_)) {
            *why = "OpenAL Soft's loopback device did not open";
            return;
        }
        ALint linear = -1, count = 0;
        alGetIntegerv(AL_NUM_RESAMPLERS_SOFT, &count);
        for (ALint i = 0; i < count; ++i) {
            const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
            if (name && std::strstr(name, "Linear")) linear = i;
        }
        alGenBuffers(2, buffers_);
        alBufferData(buffers_[0], AL_FORMAT_MONO16, tones.mono.data(), ALsizei(tones.mono.size() * 2), rate);
        alBufferData(buffers_[1], AL_FORMAT_STEREO16, tones.stereo.data(), ALsizei(tones.stereo.size() * 2), rate);
        alGenSources(kSources, sources_);
        for (int32_t i = 0; i < kSources; ++i) {
            alSourcei(sources_[i], AL_BUFFER, ALint(buffers_[i % 2]));
            alSourcei(sources_[i], AL_LOOPING, AL_TRUE);
            alSourcei(sources_[i], AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(sources_[i], AL_GAIN, 0.5f);
            if (linear >= 0) alSourcei(sources_[i], AL_SOURCE_RESAMPLER_SOFT, linear);
        }
        alSourcePlayv(kSources, sources_);
        if (alGetError() != AL_NO_ERROR) {
            *why = "OpenAL Soft refused the sources";
            return;
        }
        ok = linear >= 0;
        if (!ok) *why = "OpenAL Soft has no linear resampler";
        Render();
    }
    ~OpenAlSoft() {
        if (context_) {
            alSourceStopv(kSources, sources_);
            alDeleteSources(kSources, sources_);
            alDeleteBuffers(2, buffers_);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
        }
        if (device_) alcCloseDevice(device_);
    }
    const float* Render() {
        alcRenderSamplesSOFT(device_, block_, kPeriod);
        return block_;
    }
    bool ok = false;

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint buffers_[2] = {};
    ALuint sources_[kSources] = {};
    float block_[2 * kPeriod] = {};
};
#endif

// Medians of the three forms' samples (ns a period), by source rate.
struct SourcesResult {
    std::vector<double> zzal, openal, loop;
};
std::map<int32_t, SourcesResult> g_sourcesResults;

// Whether a period holds sound: a form that mixed nothing measured nothing.
bool Audible(const float* block) {
    float peak = 0;
    for (int32_t i = 0; i < 2 * kPeriod; ++i) peak = std::max(peak, std::fabs(block[i]));
    return peak > 0.01f;
}

void Sources(benchmark::State& state) {
    const int32_t rate = int32_t(state.range(0));
    const Tones tones(rate);
    MakeSources(tones, rate);
    std::vector<PlainVoice> voices;
    const uint32_t step = uint32_t(float(rate) / 48000.0f * 16384.0f);
    for (int32_t i = 0; i < kSources; ++i) {
        const bool stereo = i % 2 == 1;
        voices.push_back({stereo ? tones.stereo.data() : tones.mono.data(), stereo ? 2 : 1, uint32_t(rate), 0, step,
                          {0.3535534f, 0.3535534f}});
    }
    std::vector<float> plain(2 * size_t(kPeriod));
    PlainPeriod(voices, plain.data());
    if (!Audible(g_device->Pull(kPeriod)) || !Audible(plain.data())) {
        state.SkipWithError("the library or the plain loop mixed silence");
        return;
    }
    SourcesResult& r = g_sourcesResults[rate];
#ifdef KORVANE_HAVE_OPENAL
    std::string why;
    OpenAlSoft openal(tones, rate, &why);
    if (!openal.ok || !Audible(openal.Render())) {
        state.SkipWithError(why.empty() ? "OpenAL Soft mixed silence" : why.c_str());
        return;
    }
#endif
    for (auto _ : state) {
        r.zzal.push_back(BenchNanos([&] {
                             for (int32_t k = 0; k < kBlock; ++k) benchmark::DoNotOptimize(g_device->Pull(kPeriod));
                         }) /
                         kBlock);
#ifdef KORVANE_HAVE_OPENAL
        r.openal.push_back(BenchNanos([&] {
                               for (int32_t k = 0; k < kBlock; ++k) benchmark::DoNotOptimize(openal.Render());
                           }) /
                           kBlock);
#endif
        r.loop.push_back(BenchNanos([&] {
                             for (int32_t k = 0; k < kBlock; ++k) {
                                 PlainPeriod(voices, plain.data());
                                 benchmark::DoNotOptimize(plain.data());
                             }
                         }) /
                         kBlock);
    }
    state.counters["zzal_ns"] = BenchMedian(r.zzal);
    if (!r.openal.empty()) state.counters["openal_ns"] = BenchMedian(r.openal);
    state.counters["loop_ns"] = BenchMedian(r.loop);
}

BENCHMARK(Sources)->Arg(48000)->Arg(44100);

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
    for (const auto& [rate, r] : g_sourcesResults) {
        if (r.zzal.empty()) continue;
        const double zzal = BenchMedian(r.zzal), loop = BenchMedian(r.loop);
        const std::string what = BenchText("64 sources at %.1f kHz into 48 kHz stereo float", rate / 1000.0);
        if (!r.openal.empty()) {
            const double openal = BenchMedian(r.openal);
            BenchRow(what + ": zzal / OpenAL Soft", BenchTime(zzal), "OpenAL Soft's loopback " + BenchTime(openal),
                     zzal / openal, rate == 48000 ? "1" : "-");
        }
        BenchRow(what + ": zzal / a plain C float loop", BenchTime(zzal), "the plain loop " + BenchTime(loop),
                 zzal / loop, rate == 48000 ? "2" : "-");
    }
#ifndef KORVANE_HAVE_OPENAL
    std::printf("note: no OpenAL Soft (libopenal-dev, which scripts/setup.sh installs): its rows are left out\n");
#endif
    return 0;
}
