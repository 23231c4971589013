// Frame pacing on the real clock: 600 frames at a fixed game speed with a
// present that returns at once (as with no display), each frame's body a short
// busy stretch. Reported as ratios to the ideal frame period: the mean error
// of the time from one frame's start to the next against the period, and the CPU time the thread
// used per frame (body plus the spin that ends each wait). A busy loop shows
// as a CPU ratio near 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"

namespace {

constexpr int kFrames = 600;
int64_t g_bodyMicros = 0;

int64_t ThreadCpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void BusyBody() {
    const int64_t end = Timing_GetMicros() + g_bodyMicros;
    while (Timing_GetMicros() < end) {
    }
}

void BM_FramePacing(benchmark::State& state) {
    const double speed = static_cast<double>(state.range(0));
    const double period = 1000000.0 / speed;
    g_bodyMicros = static_cast<int64_t>(period / 5);
    double errorSum = 0;
    double cpuRatio = 0;
    for (auto _ : state) {
        FrameLoop_Reset();
        RunState_Reset();
        g_RunHooks = {};
        g_RunHooks.startFrame = BusyBody;
        g_RunHooks.endFrame = [](bool) {};
        RunningFlag = 1;
        GameSpeed_SetFPS(speed);
        FrameStats_Start(Timing_GetMicros());
        Run_Frame();  // finds the first slot
        int64_t previous = g_FrameStats.frameStart;
        const int64_t cpu0 = ThreadCpuMicros();
        errorSum = 0;
        for (int i = 1; i <= kFrames; ++i) {
            Run_Frame();
            errorSum += std::fabs(double(g_FrameStats.frameStart - previous) - period);
            previous = g_FrameStats.frameStart;
        }
        cpuRatio = double(ThreadCpuMicros() - cpu0) / (kFrames * period);
    }
    state.counters["start_error_ratio"] = errorSum / kFrames / period;
    state.counters["cpu_ratio"] = cpuRatio;
    state.counters["ideal_cpu_ratio"] = 0.2;  // the body alone
    g_RunHooks = {};
    RunningFlag = 0;
}
BENCHMARK(BM_FramePacing)->Arg(240)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
