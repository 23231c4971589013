// Frame pacing on the real clock: frames at a fixed game speed with a present
// that returns at once (as with no display), each frame's body either a short
// busy stretch (a fifth of the period) or nothing. For each run:
// - cpu: the CPU time the thread used, as a share of a core (body plus
//   whatever the wait costs; a busy wait shows as a share near 1);
// - start error: how far each frame's start lies from its place on the ideal
//   timeline (first start + i periods), p99 over the frames; the runner's
//   pacing starts its timeline again from a frame a period or more late (a
//   stall: no burst of missed frames follows), so its frames are judged
//   against a timeline that does the same, and the stalls are counted;
// - drift: that error at the last frame, scaled to 10 s of frames (lateness
//   that accumulates instead of being caught up).
// Each case runs three rounds; the rows give the medians.
// The reference, measured in the same run: a loop that sleeps with
// clock_nanosleep to absolute times on the same timeline (what the clock and
// the scheduler allow at best).
// The display's own pacing (timing methods 1 and 3: the loop leaves the wait
// to the present, which sleeps to its schedule or counts the blanks of the
// virtual blank clock) runs 1 000 empty frames at 60 fps against a reference
// of as many frames, after a second of frames in which method 3 moves its
// frames to the middle between two blanks. Their rows judge the interval
// between frame starts against the period: method 3 keeps its frames in the
// middle between two blanks, not on the first frame's timeline, and after a
// stall finds that middle again from the late frame.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "platform/gpu/record/record_device.h"
#include "runner/gfx/device.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/bench_row.h"
#include "support/median.h"

namespace {

constexpr int kFrames = 300;
int64_t g_bodyMicros = 0;

int64_t ThreadCpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The frame bodies, in place of the game's.
void BusyBody(bool*) {
    const int64_t end = Timing_GetMicros() + g_bodyMicros;
    while (Timing_GetMicros() < end) {
    }
}

void NoBody(bool*) {}

struct Pacing {
    double cpuShare = 0;    // of a core
    double p99ErrorUs = 0;  // start against the ideal timeline
    double p50ErrorUs = 0;
    double driftMsPer10s = 0;
    int stalls = 0;  // frames a period or more late, from which the timeline started again
    double p99IntervalErrorUs = 0;  // each frame's distance from the one before, less a period
    double p50IntervalErrorUs = 0;
};

// starts: the frame starts in µs. With restartAfterStall the timeline starts
// again from a frame that began a period or more after its slot, as the
// runner's pacing does; without, it is the one timeline of an absolute sleep.
Pacing Judge(const std::vector<int64_t>& starts, double period, int64_t cpuMicros, bool restartAfterStall) {
    Pacing p;
    std::vector<double> errors;
    size_t anchor = 0;
    double last = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        double error = double(starts[i] - starts[anchor]) - double(i - anchor) * period;
        if (restartAfterStall && error >= period) {
            ++p.stalls;
            anchor = i;
            error = 0;
        }
        errors.push_back(std::fabs(error));
        last = error;
    }
    const size_t judged = starts.size() - 1 - anchor;
    p.driftMsPer10s = judged > 0 ? last / 1000.0 * (10e6 / (double(judged) * period)) : 0;
    std::vector<double> intervals;
    for (size_t i = 1; i < starts.size(); ++i) intervals.push_back(std::fabs(double(starts[i] - starts[i - 1]) - period));
    std::sort(intervals.begin(), intervals.end());
    if (!intervals.empty()) {
        p.p99IntervalErrorUs = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
        p.p50IntervalErrorUs = intervals[intervals.size() / 2];
    }
    std::sort(errors.begin(), errors.end());
    p.p99ErrorUs = errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
    p.p50ErrorUs = errors[errors.size() / 2];
    p.cpuShare = double(cpuMicros) / (double(starts.size() - 1) * period);
    return p;
}

// Every round of each case; the rows take the medians.
std::vector<Pacing> g_results[3];
std::vector<Pacing> g_reference;

Pacing Median(const std::vector<Pacing>& rounds) {
    std::vector<double> cpu, p99, drift;
    for (const Pacing& p : rounds) {
        cpu.push_back(p.cpuShare);
        p99.push_back(p.p99ErrorUs);
        drift.push_back(p.driftMsPer10s);
    }
    return {BenchMedian(cpu), BenchMedian(p99), 0, BenchMedian(drift)};
}

// range(0): frames per second; range(1): body as a percentage of the period.
void BM_FramePacing(benchmark::State& state) {
    const double speed = static_cast<double>(state.range(0));
    const double period = 1000000.0 / speed;
    g_bodyMicros = static_cast<int64_t>(period * double(state.range(1)) / 100.0);
    Pacing p;
    for (auto _ : state) {
        FrameLoop_Reset();
        RunState_Reset();
        Run_SetFrameOverride(g_bodyMicros > 0 ? BusyBody : NoBody);
        RunningFlag = 1;
        GameSpeed_SetFPS(speed);
        FrameStats_Start(Timing_GetMicros());
        Run_Frame();  // finds the first slot
        std::vector<int64_t> starts{g_FrameStats.frameStart};
        const int64_t cpu0 = ThreadCpuMicros();
        for (int i = 1; i <= kFrames; ++i) {
            Run_Frame();
            starts.push_back(g_FrameStats.frameStart);
        }
        p = Judge(starts, period, ThreadCpuMicros() - cpu0, true);
    }
    state.counters["cpu_share"] = p.cpuShare;
    state.counters["p99_start_error_us"] = p.p99ErrorUs;
    state.counters["drift_ms_per_10s"] = p.driftMsPer10s;
    state.counters["stalls"] = p.stalls;
    const int slot = state.range(1) > 0 ? (speed > 100 ? 0 : 1) : 2;
    g_results[slot].push_back(p);
    Run_SetFrameOverride(nullptr);
    RunningFlag = 0;
}
BENCHMARK(BM_FramePacing)
    ->Args({240, 20})
    ->Args({60, 20})
    ->Args({60, 0})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

constexpr int kPacedFrames = 1000;
// Method 3 moves its frames an eighth of the way a frame toward the middle
// between two blanks: settled well within a second.
constexpr int kSettleFrames = 60;
Pacing g_displayResults[2];  // methods 1 and 3
Pacing g_reference1000;

// The window on SDL's offscreen driver and the recording device on it: the
// frame's present paces and "presents" as on a display, without a GPU.
bool OpenRecordingDisplay() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Window_Reset();
    DisplayState_Reset();
    Window_Create(320, 200);
    Display_SetBackend(kGfxBackend_Record);
    return GR_D3D_Init(320, 200, kDisplayFlag_VSync);
}

void CloseRecordingDisplay() {
    Graphics_Shutdown();
    Display_SetBackend(kGfxBackend_GL);
    Window_Destroy();
    Window_Reset();
    DisplayState_Reset();
}

// range(0): the timing method (1 or 3).
void BM_DisplayPacing(benchmark::State& state) {
    const int32_t method = int32_t(state.range(0));
    const double period = 1000000.0 / 60;
    Pacing p;
    for (auto _ : state) {
        FrameLoop_Reset();
        RunState_Reset();
        DisplayPacing_Reset();
        if (!OpenRecordingDisplay()) {
            state.SkipWithError("no recording device");
            return;
        }
        Run_SetFrameOverride(NoBody);
        RunningFlag = 1;
        Run_SetTimingMethod(method);
        FramePacing_FollowDisplay();
        GameSpeed_SetFPS(60);
        FrameStats_Start(Timing_GetMicros());
        // The recording device keeps every call for the tests that read them:
        // emptied after each frame, its log does not grow through the run as
        // no display's would (a doubling of it stalls a frame).
        auto* recorder = dynamic_cast<RecordDevice*>(GR_D3D_Device);
        const auto frame = [recorder] {
            Run_Frame();
            if (recorder) recorder->ClearLog();
        };
        for (int i = 0; i < kSettleFrames; ++i) frame();
        std::vector<int64_t> starts{g_FrameStats.frameStart};
        const int64_t cpu0 = ThreadCpuMicros();
        for (int i = 1; i <= kPacedFrames; ++i) {
            frame();
            starts.push_back(g_FrameStats.frameStart);
        }
        p = Judge(starts, period, ThreadCpuMicros() - cpu0, true);
    }
    state.counters["cpu_share"] = p.cpuShare;
    state.counters["p99_interval_error_us"] = p.p99IntervalErrorUs;
    state.counters["stalls"] = p.stalls;
    g_displayResults[method == 3 ? 1 : 0] = p;
    Run_SetFrameOverride(nullptr);
    CloseRecordingDisplay();
    DisplayPacing_Reset();
    RunningFlag = 0;
}
BENCHMARK(BM_DisplayPacing)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: clock_nanosleep to each frame's absolute start, empty frames at
// 60 fps; range(0) frames.
void BM_AbsoluteSleep(benchmark::State& state) {
    const double period = 1000000.0 / 60;
    const int frames = int(state.range(0));
    Pacing p;
    for (auto _ : state) {
        timespec t0;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        const int64_t base = int64_t(t0.tv_sec) * 1000000000 + t0.tv_nsec;
        std::vector<int64_t> starts;
        const int64_t cpu0 = ThreadCpuMicros();
        for (int i = 0; i <= frames; ++i) {
            const int64_t at = base + int64_t(double(i) * period * 1000.0);
            const timespec target{time_t(at / 1000000000), long(at % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            starts.push_back((int64_t(now.tv_sec) * 1000000000 + now.tv_nsec) / 1000);
        }
        p = Judge(starts, period, ThreadCpuMicros() - cpu0, false);
    }
    state.counters["cpu_share"] = p.cpuShare;
    state.counters["p99_start_error_us"] = p.p99ErrorUs;
    state.counters["drift_ms_per_10s"] = p.driftMsPer10s;
    if (frames == kPacedFrames) g_reference1000 = p;
    else g_reference.push_back(p);
}
BENCHMARK(BM_AbsoluteSleep)->Arg(kFrames)->Arg(kPacedFrames)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Pacing ref = Median(g_reference);
    const Pacing empty = Median(g_results[2]);
    if (ref.cpuShare > 0 && empty.cpuShare > 0) {
        const std::string what = "frame pacing 60 fps, empty frames: ";
        BenchRow(what + "CPU", BenchText("%.1f %% of a core", empty.cpuShare * 100),
                 "absolute clock_nanosleep " + BenchText("%.2f %%", ref.cpuShare * 100), empty.cpuShare / ref.cpuShare,
                 "< 6 %");
        BenchRow(what + "p99 start error", BenchText("%.3f ms", empty.p99ErrorUs / 1000),
                 "absolute clock_nanosleep " + BenchText("%.3f ms", ref.p99ErrorUs / 1000),
                 empty.p99ErrorUs / std::max(ref.p99ErrorUs, 1.0), "< 0.2 ms");
        BenchRow(what + "drift per 10 s", BenchText("%.2f ms", empty.driftMsPer10s),
                 "absolute clock_nanosleep " + BenchText("%.2f ms", ref.driftMsPer10s), 0, "none");
    }
    for (int m = 0; m < 2; ++m) {
        const Pacing& p = g_displayResults[m];
        const Pacing& r = g_reference1000;
        if (p.cpuShare <= 0 || r.cpuShare <= 0) continue;
        const std::string what = std::string("display pacing, method ") + (m == 0 ? "1" : "3") + ", 1000 frames at 60 fps: ";
        BenchRow(what + "p99 interval error", BenchText("%.3f ms", p.p99IntervalErrorUs / 1000),
                 "absolute clock_nanosleep " + BenchText("%.3f ms", r.p99IntervalErrorUs / 1000),
                 p.p99IntervalErrorUs / std::max(r.p99IntervalErrorUs, 1.0), "<= 1.5, < 0.2 ms");
        BenchRow(what + "p50 interval error", BenchText("%.3f ms", p.p50IntervalErrorUs / 1000) + BenchText(" (%.0f stalls)", p.stalls),
                 "absolute clock_nanosleep " + BenchText("%.3f ms", r.p50IntervalErrorUs / 1000),
                 p.p50IntervalErrorUs / std::max(r.p50IntervalErrorUs, 1.0), "-");
        BenchRow(what + "CPU", BenchText("%.1f %% of a core", p.cpuShare * 100),
                 "absolute clock_nanosleep " + BenchText("%.2f %%", r.cpuShare * 100), p.cpuShare / r.cpuShare, "< 6 %");
    }
    for (int slot = 0; slot < 2; ++slot) {
        const Pacing p = Median(g_results[slot]);
        if (p.cpuShare <= 0) continue;
        BenchRow(std::string("frame pacing ") + (slot == 0 ? "240" : "60") + " fps, body 20 % of the period: CPU",
                 BenchText("%.1f %% of a core", p.cpuShare * 100), "the body alone 20 %", p.cpuShare / 0.2, "-");
        BenchRow(std::string("frame pacing ") + (slot == 0 ? "240" : "60") + " fps, body 20 %: p99 start error",
                 BenchText("%.3f ms", p.p99ErrorUs / 1000), BenchText("drift %.2f ms per 10 s", p.driftMsPer10s), 0,
                 "< 0.2 ms");
    }
    return 0;
}
