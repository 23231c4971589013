// The null audio device's own thread when no sound device opens (as in the
// default room on a machine without one): how often it wakes up and how much
// CPU it takes per second, rendering its default 1600-frame periods at 48 kHz
// stereo (30 periods a second) with an empty render. The reference, measured
// in the same run on the same clock: the same thread waiting for each period
// in slices of at most 5 ms, so that a stop is seen soon (how the device
// waited before it was told of a stop).
// Wake-ups are the thread's voluntary context switches (each wait that
// blocks is one), read from /proc at its first and last period.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "support/bench_row.h"

namespace {

constexpr int32_t kRate = 48000, kChannels = 2, kPeriod = 1600;
constexpr int32_t kSeconds = 3;

long VoluntarySwitches() {
    std::FILE* f = std::fopen("/proc/thread-self/status", "r");
    if (!f) return -1;
    char line[256];
    long n = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
    std::fclose(f);
    return n;
}

// What the rendering thread saw between its first period and the one after
// the measurement was asked to finish (/proc is read only at those two).
struct Sample {
    int64_t firstMicros = -1, lastMicros = 0;
    int64_t firstCpu = 0, lastCpu = 0;
    long firstSwitches = 0, lastSwitches = 0;
    int periods = 0;
    std::atomic<bool> finish{false}, finished{false};
    void Take() {
        if (finished.load()) return;
        const bool first = firstMicros < 0, last = finish.load();
        const long sw = first || last ? VoluntarySwitches() : 0;
        const int64_t now = Timing_GetMicros();
        const int64_t cpu = Timing_GetThreadCpuMicros();
        if (first) {
            firstMicros = now;
            firstCpu = cpu;
            firstSwitches = sw;
        }
        ++periods;
        if (!last) return;
        lastMicros = now;
        lastCpu = cpu;
        lastSwitches = sw;
        finished.store(true);
    }
    void Finish() {
        finish.store(true);
        while (!finished.load()) Thread_SleepMs(1);
    }
    double Seconds() const { return double(lastMicros - firstMicros) / 1e6; }
    double WakeupsPerSecond() const { return double(lastSwitches - firstSwitches) / Seconds(); }
    double CpuShare() const { return double(lastCpu - firstCpu) / double(lastMicros - firstMicros); }
};

void Render(void* user, float*, int32_t) { static_cast<Sample*>(user)->Take(); }

void RunDevice(Sample& s) {
    AudioDevice* d = AudioDevice_CreateNull(AudioDeviceFormat{kRate, kChannels, kPeriod});
    d->Start(Render, &s);
    Thread_SleepMs(kSeconds * 1000);
    s.Finish();
    d->Stop();
    delete d;
}

void RunSlicedReference(Sample& s) {
    std::atomic<bool> stop{false};
    std::vector<float> block(size_t(kPeriod) * kChannels);
    std::thread t([&] {
        const int64_t periodMicros = int64_t(kPeriod) * 1000000 / kRate;
        int64_t next = Timing_GetMicros();
        while (!stop.load()) {
            std::memset(block.data(), 0, block.size() * sizeof(float));
            Render(&s, block.data(), kPeriod);
            next += periodMicros;
            for (;;) {
                if (stop.load()) return;
                const int64_t left = next - Timing_GetMicros();
                if (left <= 0) break;
                Timing_Sleep(left < 5000 ? left : 5000, false);
            }
        }
    });
    Thread_SleepMs(kSeconds * 1000);
    s.Finish();
    stop.store(true);
    t.join();
}

}  // namespace

int main() {
    Timing_Init();
    Sample ref, dev;
    RunSlicedReference(ref);
    RunDevice(dev);
    std::printf("null device: %d periods in %.2f s, %.1f wake-ups/s, %.3f %% of a core\n", dev.periods, dev.Seconds(),
                dev.WakeupsPerSecond(), dev.CpuShare() * 100);
    std::printf("5 ms slices: %d periods in %.2f s, %.1f wake-ups/s, %.3f %% of a core\n", ref.periods, ref.Seconds(),
                ref.WakeupsPerSecond(), ref.CpuShare() * 100);
    BenchRow("null audio device: wake-ups per second / 5 ms sliced waits", BenchText("%.1f /s", dev.WakeupsPerSecond()),
             BenchText("%.1f /s", ref.WakeupsPerSecond()), dev.WakeupsPerSecond() / ref.WakeupsPerSecond(),
             "one per period");
    BenchRow("null audio device: CPU / 5 ms sliced waits", BenchText("%.3f %% of a core", dev.CpuShare() * 100),
             BenchText("%.3f %% of a core", ref.CpuShare() * 100), dev.CpuShare() / ref.CpuShare(), "-");
    return 0;
}
