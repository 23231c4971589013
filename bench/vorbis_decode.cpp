// Ogg Vorbis decoding through a decoding task (its stream filling the two
// halves of a buffer queue, handed to and back from a consumer as a source
// would) against a plain ov_read loop over the same data into a 16 KB buffer.
// Then, to watch: underruns of 8, 16 and 32 streamed voices decoded by the
// four workers at their 16 ms cadence while the manual device is pulled in
// real time (a voice that was playing and waits for data counts one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/audio_device/audio_device.h"
#include "support/ogg_maker.h"
#include "support/ratio_reporter.h"
#include "zzal/zzal.h"
#include "zzal/zzal_decoder.h"
#include "zzal/zzal_voices.h"

namespace {

using namespace zzal;

std::vector<uint8_t> g_ogg;
ManualAudioDevice* g_device = nullptr;

void StartLibrary() {
    static bool started = false;
    if (started) return;
    started = true;
    AudioDevice_SetFactory(
        [](const AudioDeviceFormat& s, void*) -> AudioDevice* {
            g_device = new ManualAudioDevice(s);
            return g_device;
        },
        nullptr);
    static const ZZAL_LoggingFunctions quiet{[](int, const char*) {}};
    ZZAL_SetLoggingFunction(&quiet);
    int32_t group = -1;
    ZZAL_GroupCreate("default", "", &group);
    ZZAL_Init();
    g_ogg = MakeOggSine(44100, 2, 44100 * 5, 440.0);
}

void Decode_task(benchmark::State& state) {
    StartLibrary();
    uint64_t bytes = 0;
    for (auto _ : state) {
        BufferQueue* q = g_core->queues.Acquire();
        DecodingTask task(NewVorbisMemoryStream(g_ogg.data(), int64_t(g_ogg.size())), q, 1);
        for (;;) {
            task.Step();
            while (StreamBuffer* b = q->TakeFilled()) {
                bytes += b->Filled();
                q->ReturnBuffer(uint32_t(b->BufferId()));
            }
            if (q->Flags() & kQueueEndOfData) break;
        }
        q->Release();  // the source lets go: the task closes and the queue goes back
        task.Step();
    }
    benchmark::DoNotOptimize(bytes);
}

size_t Read(void* dst, size_t size, size_t count, void* source) {
    auto* at = static_cast<size_t*>(source);
    const size_t n = std::min(size * count, g_ogg.size() - *at);
    std::memcpy(dst, g_ogg.data() + *at, n);
    *at += n;
    return n;
}
int Seek(void* source, ogg_int64_t offset, int whence) {
    auto* at = static_cast<size_t*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(*at) : int64_t(g_ogg.size());
    if (base + offset < 0 || base + offset > int64_t(g_ogg.size())) return -1;
    *at = size_t(base + offset);
    return 0;
}
long Tell(void* source) { return long(*static_cast<size_t*>(source)); }

void Decode_plain(benchmark::State& state) {
    StartLibrary();
    static uint8_t block[16384];
    uint64_t bytes = 0;
    for (auto _ : state) {
        size_t at = 0;
        OggVorbis_File f;
        ov_open_callbacks(&at, &f, nullptr, 0, ov_callbacks{Read, Seek, nullptr, Tell});
        int section = 0;
        size_t filled = 0;
        for (;;) {
            const long r = ov_read(&f, reinterpret_cast<char*>(block) + filled, int(sizeof block - filled), 0, 2, 1,
                                   &section);
            if (r <= 0) break;
            filled += size_t(r);
            if (filled == sizeof block) {
                bytes += filled;
                filled = 0;
            }
        }
        bytes += filled;
        ov_clear(&f);
    }
    benchmark::DoNotOptimize(bytes);
}

BENCHMARK(Decode_task)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_plain)->Unit(benchmark::kMillisecond);

// N looping streamed voices pulled in real time for 1.5 s; underruns counted
// (and the voice-periods that played, which shows they did).
int32_t Underruns(int32_t voices, int32_t* played) {
    std::vector<uint8_t> block(4 + g_ogg.size());
    const uint32_t n = uint32_t(g_ogg.size());
    std::memcpy(block.data(), &n, 4);
    std::memcpy(block.data() + 4, g_ogg.data(), g_ogg.size());
    std::vector<int32_t> sounds, playing;
    for (int32_t i = 0; i < voices; ++i) {
        const std::string name = "stream" + std::to_string(voices) + "_" + std::to_string(i);
        ZZAL_AudioAssetDesc d{name.c_str(), nullptr, 102, 1.0f, 0, 1000 + voices * 100 + i, 5.0f};
        int32_t slot = -1;
        ZZAL_AudioCreate(&d, &slot);
        ZZAL_GroupSetAssetData(0, 1000 + voices * 100 + i, block.data());
        Asset_Prepare(Asset_Find(slot));
        ZZAL_PlayParams p;
        ZZAL_PlayParamsInit(&p);
        p.sound = slot;
        p.loop = 1;
        p.gain = 0.02f;
        int32_t v = -1;
        ZZAL_AudioPlay(&p, &v);
        playing.push_back(v);
    }
    std::unordered_map<ALsource*, uint32_t> was;
    int32_t underruns = 0;
    auto next = std::chrono::steady_clock::now();
    for (int period = 0; period < 150; ++period) {
        g_device->Pull(480);  // 10 ms at 48 kHz
        {
            ScopedLock hold(g_context->lock);
            for (ALsource* s : g_context->sources) {
                if (s->feed && s->state == kStatePending && was[s] == kStatePlaying) ++underruns;
                if (s->feed && s->state == kStatePlaying) ++*played;
                was[s] = s->state;
            }
        }
        ZZAL_Tick();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    ZZAL_AudioStopAll(1);
    for (int i = 0; i < 4; ++i) {
        ZZAL_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return underruns;
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_task", "_plain", "Vorbis decoding through a decoding task / a plain ov_read loop");
    reporter.Goal("Decode", "1.1");
    RunRatioBenchmarks(argc, argv, reporter);
    for (int32_t voices : {8, 16, 32}) {
        int32_t played = 0;
        const int32_t count = Underruns(voices, &played);
        std::printf("underruns with %d streamed voices over 1.5 s: %d (%d of %d voice-periods playing)\n", voices, count,
                    played, voices * 150);
        BenchRow("underruns: " + std::to_string(voices) + " streamed voices, 16 ms worker cadence",
                 std::to_string(count), "-", 0.0, voices == 32 ? "0" : "-");
    }
    return 0;
}
