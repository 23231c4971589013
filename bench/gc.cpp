// The collector against plain references measured in the same run:
// - mark and sweep of 1e5 and 1e6 reachable structs by a full collection,
//   against a plain full mark-sweep (an explicit stack over the same variable
//   maps, a byte per table slot, one pass over the table);
// - the 99th percentile of slice times while a 1e5-struct graph churns,
//   against the slice budget;
// - a store through the write barrier against the plain store;
// - allocation: frames of a game keeping 1e5 structs in an array and making
//   1e4 new ones a frame, time per new object against Lua 5.4 and LuaJIT
//   (-joff) doing the same with tables, the collector's slice times in those
//   frames against the budget, and the heap they leave against what is
//   reachable;
// - the same frames from a fresh start (the first 120, while the collector's
//   sets and lists grow): the slices' thread CPU p99 against the budget and
//   the page faults they take;
// - a game-like frame at 60 fps (1e5 long-lived structs, 1e4 short-lived
//   structs and strings a frame): the 99th percentile of its busy time with
//   the collector against the same frames without it.
// Prints "ratio_vs_reference" lines after the usual table and BENCH_ROW lines
// for scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/time/timing.h"
#include "runner/core/refstring.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/array.h"
#include "runner/core/varmap.h"
#include "support/bench_row.h"
#include "support/luajit.h"
#include "support/median.h"

#ifdef KORVANE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int32_t kChildA = 100001, kChildB = 100002, kExtra = 100003, kRoot = 100000;

struct Graph {
    ZZObjectBase* global = nullptr;
    std::vector<ZZObjectBase*> nodes;
};

ZZObjectBase* NewStruct() { return Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT); }

// The value at the percentile p of the samples (sorted in place).
double Percentile(std::vector<int64_t>& v, int p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, v.size() * size_t(p) / 100)]);
}

Graph Build(int32_t n) {
    GC_Init();
    Graph g;
    GC_SetAllocationGeneration(4);
    g.global = NewStruct();
    GC_SetGlobalObjects(g.global, nullptr);
    GC_SetAllocationGeneration(0);
    g.nodes.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        g.nodes.push_back(NewStruct());
        g.nodes.back()->AddReal(kExtra, i);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (2 * i + 1 < n) g.nodes[size_t(i)]->AddObject(kChildA, g.nodes[size_t(2 * i + 1)]);
        if (2 * i + 2 < n) g.nodes[size_t(i)]->AddObject(kChildB, g.nodes[size_t(2 * i + 2)]);
    }
    g.global->AddObject(kRoot, g.nodes[0]);
    return g;
}

void MarkSweep_value(benchmark::State& state) {
    Graph g = Build(int32_t(state.range(0)));
    for (auto _ : state) GC_Collect(4);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GC_Init();
}

// What any tracing collector must do at least: visit every reachable object
// through its variables (breadth first, as the gray list goes), then look at
// every slot once.
void MarkSweep_reference(benchmark::State& state) {
    Graph g = Build(int32_t(state.range(0)));
    std::vector<uint8_t> marks;
    std::vector<ZZObjectBase*> queue;
    for (auto _ : state) {
        const int32_t capacity = GCObjectTable_Capacity();
        marks.assign(size_t(capacity), 0);
        queue.clear();
        queue.push_back(g.global);
        marks[size_t(g.global->tableIndex)] = 1;
        for (size_t next = 0; next < queue.size(); ++next) {
            if (VarMap* m = queue[next]->varMap) {
                for (int32_t i = 0; i < m->capacity; ++i) {
                    if (!m->entries[i].hash || RValue_GetKind(m->entries[i].cell) != KIND_OBJECT) continue;
                    ZZObjectBase* child = m->entries[i].cell->obj;
                    if (marks[size_t(child->tableIndex)]) continue;
                    marks[size_t(child->tableIndex)] = 1;
                    queue.push_back(child);
                }
            }
        }
        int32_t dead = 0;
        for (int32_t i = 0; i < capacity; ++i) dead += GCObjectTable_Get(i) && !marks[size_t(i)];
        benchmark::DoNotOptimize(dead);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GC_Init();
}

BENCHMARK(MarkSweep_value)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MarkSweep_reference)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A fixed piece of work (reads scattered over 8 MiB, about 200 us on a quiet
// core), timed in thread CPU time after each slice: its p99 over its p50 is
// what the machine's load alone does to a p99 of thread CPU times.
struct FixedWork {
    std::vector<uint64_t> memory = std::vector<uint64_t>(size_t(1) << 20, 1);
    uint64_t sum = 0;
    int64_t Run() {
        const int64_t cpu0 = Timing_GetThreadCpuMicros();
        const size_t mask = memory.size() - 1;
        for (size_t i = 0; i < 10000; ++i) sum += memory[(i * 40503u + sum) & mask];
        return Timing_GetThreadCpuMicros() - cpu0;
    }
};

// Involuntary context switches of the calling thread so far: the scheduler
// gave its core to another thread meanwhile (on a loaded machine a slice's
// wall time then holds that thread's turn, milliseconds).
int64_t ThreadPreemptions() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return int64_t(u.ru_nivcsw);
}

// Voluntary context switches of the calling thread so far: it blocked (on a
// lock, a condition, a sleep) and gave its core up.
int64_t ThreadBlocks() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return int64_t(u.ru_nvcsw);
}

// Stretches of 1 ms or more in which a thread that only reads the clocks
// did not run, though it neither blocked nor was preempted (no context
// switch): the virtual processor was taken from under it. Its thread CPU
// clock mostly goes on meanwhile, so such a stretch inside a collector step
// reads as the step's own work.
struct HiddenGaps {
    int32_t count = 0;
    int64_t longest = 0, total = 0, cpuCounted = 0;
};
HiddenGaps SpinForHiddenGaps(int64_t micros) {
    HiddenGaps h;
    const int64_t start = Timing_GetMicros();
    int64_t last = start, lastCpu = Timing_GetThreadCpuMicros();
    int64_t switches = ThreadPreemptions() + ThreadBlocks();
    while (last - start < micros) {
        const int64_t t = Timing_GetMicros(), c = Timing_GetThreadCpuMicros();
        const int64_t s = ThreadPreemptions() + ThreadBlocks();
        if (t - last >= 1000 && s == switches) {
            ++h.count;
            h.longest = std::max(h.longest, t - last);
            h.total += t - last;
            h.cpuCounted += c - lastCpu;
        }
        last = t, lastCpu = c, switches = s;
    }
    return h;
}

// Frames of a game that keeps 1e5 structs and makes garbage every frame (most of
// it dying young, some stored into the old graph for a while); the
// collector runs one automatic step per frame with the default budget, its
// thread freeing what the sweeps find.
// Each round's figures of the churning graph; the rows take their medians.
struct Churn {
    double budget, p99, p50, cpu99, cpu50, floor99, floor50, quiet99, preemptedShare;
};
std::vector<Churn> g_churn;

void SliceTime(benchmark::State& state) {
    Graph g = Build(100000);
    GC_SetTargetFrameTime(100);
    GC_StartThread();
    std::mt19937 rng(5);
    std::vector<int64_t> all, marking, cpu, floor, quiet;
    FixedWork work;
    for (auto _ : state) {
        for (int32_t frame = 0; frame < 3000; ++frame) {
            // Temporaries that die young, and a few stores into the old graph
            // (each replacing the previous one, which becomes garbage).
            ZZObjectBase* temp = NewStruct();
            for (int32_t i = 0; i < 300; ++i) {
                ZZObjectBase* s = NewStruct();
                s->AddObject(kChildA, temp);
                temp = s;
            }
            for (int32_t i = 0; i < 20; ++i) g.nodes[rng() % g.nodes.size()]->AddObject(kExtra, NewStruct());
            const int64_t switches0 = ThreadPreemptions();
            const int64_t cpu0 = Timing_GetThreadCpuMicros();
            GC_Collect(-1);
            cpu.push_back(Timing_GetThreadCpuMicros() - cpu0);
            const GCDebugInfo d = GC_GetDebugInfo();
            all.push_back(d.lastSliceTime);
            if (ThreadPreemptions() == switches0) quiet.push_back(d.lastSliceTime);
            if (d.state == 1) marking.push_back(d.lastSliceTime);
            floor.push_back(work.Run());
        }
    }
    const double budget = double(GC_GetTargetFrameTime());
    const double pAll = Percentile(all, 99), pMarking = Percentile(marking, 99);
    const double p50 = Percentile(all, 50);
    const double cpu50 = Percentile(cpu, 50), cpu99 = Percentile(cpu, 99);
    state.counters["budget_us"] = budget;
    state.counters["p99_us"] = pAll;
    state.counters["p99_marking_us"] = pMarking;
    state.counters["ratio_vs_reference"] = pAll / budget;
    state.counters["marking_ratio_vs_reference"] = pMarking / budget;
    std::printf("slices %zu (still marking after %zu): p50 %.0f us, p99 %.0f us, p99 of marking slices %.0f us, "
                "budget %.0f us\n",
                all.size(), marking.size(), p50, pAll, pMarking, budget);
    std::printf("slice CPU time of the main thread: p50 %.0f us, p99 %.0f us\n", cpu50, cpu99);
    const double preempted = 1.0 - double(quiet.size()) / double(std::max<size_t>(1, all.size()));
    g_churn.push_back(
        {budget, pAll, p50, cpu99, cpu50, Percentile(floor, 99), Percentile(floor, 50), Percentile(quiet, 99), preempted});
    benchmark::DoNotOptimize(work.sum);
    GC_StopThread();
    GC_Init();
}
BENCHMARK(SliceTime)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// ---- allocation --------------------------------------------------------------------------------
// A game keeps 1e5 structs in an array (a variable of the global object) and
// every frame makes 1e4 new ones ({x: k, y: frame}); every tenth replaces a
// random element of the array (the one replaced becomes garbage), the other
// nine die at once. The frame ends with the collector's automatic step, its
// thread freeing what the sweeps find. Figure: the frame's time per new
// object. The same frames in Lua 5.4 and LuaJIT -joff with tables, measured
// in turn, round after round; the medians are compared.

constexpr int32_t kLiveCount = 100000, kNewPerFrame = 10000, kAllocFrames = 40, kAllocRounds = 3;
constexpr int32_t kFieldX = 100004, kFieldY = 100005, kLiveArray = 100006;

// Page faults the calling thread took so far (a first touch of fresh memory).
int64_t ThreadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return int64_t(u.ru_minflt) + int64_t(u.ru_majflt);
}

// Park-Miller: exact in doubles too, so the Lua forms draw the same indexes.
int64_t NextSeed(int64_t seed) { return seed * 16807 % 2147483647; }

struct AllocWorld {
    ZZObjectBase* global = nullptr;
    int64_t seed = 5;
    int32_t frame = 0;
    std::vector<int64_t> slices, cpuSlices, assists, cpuAssists, faults;
    std::vector<int64_t> quietSlices;  // the slices no other thread preempted
    int64_t assistCount = 0;
    int32_t largestHeap = 0;  // the table's largest count after a recorded step
    std::function<void()> afterStep;  // run after each recorded step, outside its timing

    AllocWorld() {
        GC_Init();
        GC_SetAllocationGeneration(4);
        global = NewStruct();
        GC_SetGlobalObjects(global, nullptr);
        GC_SetAllocationGeneration(0);
        global->AddReal(kLiveArray, 0);
        for (int32_t i = 0; i < kLiveCount; ++i) Store(MakeStruct(i, 0), i);
        GC_SetTargetFrameTime(100);
        GC_StartThread();
        // The kept structs are traced once before the frames (a game's long-lived
        // objects are found once; the frames measure the steady state).
        GC_CollectFull();
    }
    ~AllocWorld() {
        GC_StopThread();
        GC_Init();
    }
    ZZObjectBase* MakeStruct(double x, double y) {
        ZZObjectBase* s = NewStruct();
        s->AddReal(kFieldX, x);
        s->AddReal(kFieldY, y);
        return s;
    }
    void Store(ZZObjectBase* s, int32_t index) {
        RValue v{};
        v.obj = s;
        v.kind = KIND_OBJECT;
        Array_SetElement(global->FindSlot(kLiveArray), &v, global, index);
    }
    // Frames; the time per new object in ns.
    double Run(int32_t frames, bool record) {
        const int64_t t0 = Timing_GetMicros();
        int64_t outside = 0;  // afterStep's time, not the frames'
        for (int32_t f = 0; f < frames; ++f, ++frame) {
            for (int32_t k = 0; k < kNewPerFrame; ++k) {
                ZZObjectBase* s = MakeStruct(k, frame);
                if (k % 10 == 0) {
                    seed = NextSeed(seed);
                    Store(s, int32_t(seed % kLiveCount));
                }
            }
            const int64_t faults0 = ThreadFaults();
            const int64_t switches0 = ThreadPreemptions();
            const int64_t cpu0 = Timing_GetThreadCpuMicros();
            GC_Collect(-1);
            if (record) {
                cpuSlices.push_back(Timing_GetThreadCpuMicros() - cpu0);
                faults.push_back(ThreadFaults() - faults0);
                const GCDebugInfo d = GC_GetDebugInfo();
                slices.push_back(d.lastSliceTime);
                if (ThreadPreemptions() == switches0) quietSlices.push_back(d.lastSliceTime);
                assists.push_back(d.assistLongest);
                cpuAssists.push_back(d.assistLongestCpu);
                assistCount += d.assists;
                largestHeap = std::max(largestHeap, GCObjectTable_Count());
                if (afterStep) {
                    const int64_t a0 = Timing_GetMicros();
                    afterStep();
                    outside += Timing_GetMicros() - a0;
                }
            }
        }
        return double(Timing_GetMicros() - t0 - outside) * 1000.0 / (double(frames) * kNewPerFrame);
    }
};

const char* kLuaAlloc = R"(
local live = {}
for i = 1, 100000 do live[i] = { x = i, y = 0 } end
local seed = 5
local frameNumber = 0
function frames(count)
  for f = 1, count do
    for k = 0, 9999 do
      local s = { x = k, y = frameNumber }
      if k % 10 == 0 then
        seed = seed * 16807 % 2147483647
        live[seed % 100000 + 1] = s
      end
    end
    frameNumber = frameNumber + 1
  end
end
)";

// Appended for LuaJIT: arguments warm-up frames and measured frames; prints ns per object.
const char* kLuaJitAllocDriver = R"(
frames(tonumber(arg[1]))
local n = tonumber(arg[2])
local t0 = now()
frames(n)
io.write(string.format("%.1f\n", (now() - t0) / (n * 10000)))
)";

double g_allocOurs = 0, g_allocLua = 0, g_allocLuaJit = 0, g_allocP50 = 0, g_allocP99 = 0, g_allocBudget = 0;
double g_allocHeapPeak = 0, g_allocFloor99 = 0, g_allocFloor50 = 0, g_allocQuiet99 = 0, g_allocPreempted = 0;
double g_allocCpu50 = 0, g_allocCpu99 = 0, g_allocHeap = 0, g_allocAssist99 = 0, g_allocAssists = 0, g_allocAssistCpu99 = 0;

void Allocation(benchmark::State& state) {
    const std::string luajit = LuaJit_Path();
    if (luajit.empty()) std::printf("note: no luajit program (Debian package luajit): its column is left out\n");
    std::vector<double> ours, lua, jit;
    for (auto _ : state) {
        AllocWorld world;
        FixedWork work;
        std::vector<int64_t> floor;
        world.afterStep = [&] { floor.push_back(work.Run()); };
        world.Run(10, false);
#ifdef KORVANE_HAVE_LUA
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (luaL_dostring(L, kLuaAlloc) != LUA_OK) {
            state.SkipWithError("the Lua allocation kernel does not load");
            lua_close(L);
            return;
        }
        auto luaFrames = [L](int32_t n) {
            lua_getglobal(L, "frames");
            lua_pushinteger(L, n);
            const int64_t t0 = Timing_GetMicros();
            lua_call(L, 1, 0);
            return double(Timing_GetMicros() - t0) * 1000.0 / (double(n) * kNewPerFrame);
        };
        luaFrames(10);
#endif
        for (int32_t round = 0; round < kAllocRounds; ++round) {
            ours.push_back(world.Run(kAllocFrames, true));
#ifdef KORVANE_HAVE_LUA
            lua.push_back(luaFrames(kAllocFrames));
#endif
            std::string out;
            if (!luajit.empty()) {
                if (LuaJit_Run(luajit, std::string(LuaJit_ClockPrelude()) + kLuaAlloc + kLuaJitAllocDriver,
                               BenchText("10 %g", kAllocFrames), out))
                    jit.push_back(std::atof(out.c_str()));
                else
                    std::fprintf(stderr, "luajit failed: %s\n", out.c_str());
            }
        }
#ifdef KORVANE_HAVE_LUA
        lua_close(L);
#endif
        g_allocBudget = double(GC_GetTargetFrameTime());
        g_allocP50 = Percentile(world.slices, 50);
        g_allocP99 = Percentile(world.slices, 99);
        g_allocCpu50 = Percentile(world.cpuSlices, 50);
        g_allocCpu99 = Percentile(world.cpuSlices, 99);
        g_allocPreempted = 1.0 - double(world.quietSlices.size()) / double(std::max<size_t>(1, world.slices.size()));
        g_allocQuiet99 = Percentile(world.quietSlices, 99);
        // Pieces of collection run by allocations (a collection behind): the
        // longest of each frame.
        g_allocAssist99 = Percentile(world.assists, 99);
        g_allocAssistCpu99 = Percentile(world.cpuAssists, 99);
        g_allocAssists = double(world.assistCount) / double(std::max<size_t>(1, world.slices.size()));
        // Whether the collector keeps up: the objects alive at the end (1e5
        // structs, their array and the global object are reachable).
        g_allocHeap = GCObjectTable_Count();
        g_allocHeapPeak = world.largestHeap;
        g_allocFloor99 = Percentile(floor, 99);
        g_allocFloor50 = Percentile(floor, 50);
        benchmark::DoNotOptimize(work.sum);
        const GCDebugInfo d = GC_GetDebugInfo();
        std::printf("allocation frames: %d objects in the table at the end (%d young and %d old collections)\n",
                    GCObjectTable_Count(), d.youngCollections, d.oldCollections);
    }
    g_allocOurs = BenchMedian(ours);
    g_allocLua = BenchMedian(lua);
    g_allocLuaJit = BenchMedian(jit);
    state.counters["ns_per_object"] = g_allocOurs;
    state.counters["lua_ns_per_object"] = g_allocLua;
    state.counters["luajit_ns_per_object"] = g_allocLuaJit;
    state.counters["slice_p50_us"] = g_allocP50;
    state.counters["slice_p99_us"] = g_allocP99;
}
// Its rounds are its own (kAllocRounds): one repetition.
BENCHMARK(Allocation)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// The allocation frames from a fresh start: in a run's first ~100 frames the
// collector's remembered sets and lists grow to the sizes the game needs, and
// fresh memory costs a page fault per 4 KiB. Several fresh worlds, their
// first frames each; figures: the slices' thread CPU p99 and the page faults
// they took (a count, which the machine's load does not blur).
// The same frames also time a fixed piece of work after each slice (reads
// scattered over 8 MiB, about 200 us on a quiet core): its p99 over its p50
// is what the machine's load alone does to a p99 of thread CPU times.
// It must run in a process of its own: a benchmark before it leaves touched
// memory behind.
constexpr int32_t kEarlyFrames = 120, kEarlyWorlds = 5;
double g_earlyCpu99 = 0, g_earlyCpu50 = 0, g_earlyFaults = 0, g_earlyFaults99 = 0, g_earlyAssistCpu99 = 0;
double g_floor50 = 0, g_floor99 = 0;


void EarlyFrames(benchmark::State& state) {
    std::vector<int64_t> cpu, faults, assists, floor;
    FixedWork work;
    for (auto _ : state) {
        for (int32_t w = 0; w < kEarlyWorlds; ++w) {
            AllocWorld world;
            world.afterStep = [&] { floor.push_back(work.Run()); };
            world.Run(kEarlyFrames, true);
            cpu.insert(cpu.end(), world.cpuSlices.begin(), world.cpuSlices.end());
            faults.insert(faults.end(), world.faults.begin(), world.faults.end());
            assists.insert(assists.end(), world.cpuAssists.begin(), world.cpuAssists.end());
        }
    }
    int64_t total = 0;
    for (int64_t f : faults) total += f;
    g_earlyCpu50 = Percentile(cpu, 50);
    g_earlyCpu99 = Percentile(cpu, 99);
    g_earlyFaults = double(total) / double(std::max<size_t>(1, faults.size()));
    g_earlyFaults99 = Percentile(faults, 99);
    g_earlyAssistCpu99 = Percentile(assists, 99);
    g_floor50 = Percentile(floor, 50);
    g_floor99 = Percentile(floor, 99);
    benchmark::DoNotOptimize(work.sum);
    std::printf("first %d frames of %d fresh worlds: slice CPU p50 %.0f us, p99 %.0f us; page faults in slices "
                "%.1f a slice (p99 %.0f); longest piece run by allocations p99 %.0f us CPU; fixed work p50 %.0f us, "
                "p99 %.0f us\n",
                kEarlyFrames, kEarlyWorlds, g_earlyCpu50, g_earlyCpu99, g_earlyFaults, g_earlyFaults99,
                g_earlyAssistCpu99, g_floor50, g_floor99);
    state.counters["slice_cpu_p99_us"] = g_earlyCpu99;
    state.counters["faults_per_slice"] = g_earlyFaults;
}
BENCHMARK(EarlyFrames)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);


// ---- a game-like frame -------------------------------------------------------------------
// A game keeps 1e5 structs (each with a name string) in an array and every
// frame makes 1e4 short-lived structs with a string of their own, a tenth of
// them linked into short chains, and replaces 100 of the long-lived ones. It
// runs at 60 fps on an absolute timeline, its collector thread running. With
// the collector on, the frame ends with the collector's automatic step; off,
// the frame's garbage is freed by hand after the frame's clock stops (what a
// collector that cost nothing would do). Each side's world lives in a process
// of its own, built and warmed up for 4 s (the pools, the table and the
// collector's lists grown), and the two run ten blocks of frames each in
// turn. Figures: the 99th percentile of the
// busy part of a frame (wall and thread CPU), how late frames start against
// the ideal timeline, the collector step's own times, and the largest heap of
// the measured frames against what is reachable.

constexpr int32_t kFrameLive = 100000, kFrameShort = 10000, kFrameReplaced = 100;
constexpr int32_t kFieldName = 100007, kFieldNext = 100008;

struct FrameFigures {
    int32_t frames = 0;
    double p99 = 0, cpu99 = 0, late99 = 0, step50 = 0, step99 = 0, budget = 0, heap = 0, reachable = 0;
    // The busy and thread CPU p99 of the frames no other thread preempted,
    // and their share.
    double quiet99 = 0, quietCpu99 = 0, quietShare = 0;
};
// The median over the block pairs of the difference of their p99 (on less
// off), busy and thread CPU: each pair ran in the same minute, so the
// machine's drift across the run does not enter it.
double g_frameBlockDiff99 = 0, g_frameBlockCpuDiff99 = 0;
int32_t g_frameBlocks = 0;
FrameFigures g_frameOn, g_frameOff;

struct FrameWorld {
    bool collector, built;
    ZZObjectBase* global = nullptr;
    int64_t seed = 11;
    int32_t frame = 0;
    std::vector<ZZObjectBase*> garbage;  // collector off: freed by hand after each frame
    std::vector<int64_t> busy, cpu, late, steps;
    // Of each collector step: its thread CPU time, and whether the main thread
    // blocked (a voluntary switch) or was preempted during it.
    std::vector<int64_t> stepBlocked, stepPreempted;
    // Where a frame's thread CPU time went: the body, the collector's step, and
    // the page faults and preemptions each took.
    std::vector<int64_t> bodyCpu, stepCpu, bodyFaults, stepFaults, preempted, assistTime, assistCount;
    // The collector's idle work in the wait before each frame, wall time.
    std::vector<int64_t> idle;
    // What the collector was doing in each frame: 0 no old collection, 1 an
    // old one marking, 2 an old one sweeping (or ending), by the state at the
    // frame's start and after its step (the later phase counts).
    std::vector<int64_t> oldPhase;
    int32_t largestHeap = 0;
    // Old collections finished and their work units (entries marked, objects
    // freed, words swept) in the recorded frames.
    int64_t oldCollections = 0, oldWork = 0;

    // build false: a holder of series received from a side's process.
    explicit FrameWorld(bool on, bool build = true) : collector(on), built(build) {
        if (!build) return;
        GC_Init();
        GC_SetAllocationGeneration(4);
        global = NewStruct();
        GC_SetGlobalObjects(global, nullptr);
        GC_SetAllocationGeneration(0);
        global->AddReal(kLiveArray, 0);
        for (int32_t i = 0; i < kFrameLive; ++i) Store(MakeStruct(i), i);
        GC_SetTargetFrameTime(100);
        GC_StartThread();
        if (collector) GC_CollectFull();  // the world starts settled
    }
    ~FrameWorld() {
        if (!built) return;
        GC_StopThread();
        GC_Init();
    }
    ZZObjectBase* MakeStruct(int32_t k) {
        ZZObjectBase* s = NewStruct();
        s->AddReal(kFieldX, k);
        s->AddReal(kFieldY, frame);
        char name[24];
        std::snprintf(name, sizeof name, "thing %d", k);
        s->AddString(kFieldName, name);
        return s;
    }
    ArrayRecord* Live() { return global->FindSlot(kLiveArray)->arr; }
    void Store(ZZObjectBase* s, int32_t index) {
        RValue v{};
        v.obj = s;
        v.kind = KIND_OBJECT;
        Array_SetElement(global->FindSlot(kLiveArray), &v, global, index);
    }
    void Body() {
        ZZObjectBase* chain = nullptr;
        for (int32_t k = 0; k < kFrameShort; ++k) {
            ZZObjectBase* s = MakeStruct(k);
            if (k % 10 == 0) {
                if (chain) s->AddObject(kFieldNext, chain);
                chain = s;
            }
            if (!collector) garbage.push_back(s);
        }
        for (int32_t r = 0; r < kFrameReplaced; ++r) {
            seed = NextSeed(seed);
            const int32_t index = int32_t(seed % kFrameLive);
            if (!collector) garbage.push_back(Live()->elements[index].obj);
            Store(MakeStruct(index), index);
        }
    }
    void FreeByHand() {
        for (ZZObjectBase* s : garbage) {
            GC_ForgetObject(s);
            ZZObjectBase::FreeToPool(s, true);
        }
        garbage.clear();
    }
    // Frames on the 60 fps timeline; the timed ones are recorded.
    void Run(int32_t frames, bool record) {
        constexpr int64_t kPeriod = 1000000 / 60;
        // A block's first frame has its wait too, as every frame of a game
        // running on does (the last block ended with a frame's step): without
        // it, its collector step did the last frame's collection in the frame.
        int64_t slot = Timing_GetMicros() + kPeriod;
        const GCDebugInfo first = GC_GetDebugInfo();
        for (int32_t f = 0; f < frames; ++f, ++frame) {
            // The wait before the slot: with the collector on, its idle work
            // with the time left, as the runner's frame wait does (off, the
            // frame's garbage was freed by hand after it).
            const int64_t idle0 = Timing_GetMicros();
            if (collector) GC_IdleWork(slot - idle0);
            const int64_t idleTook = Timing_GetMicros() - idle0;
            Timing_SleepUntil(slot);
            const int64_t start = Timing_GetMicros();
            const int64_t cpu0 = Timing_GetThreadCpuMicros();
            const int64_t faults0 = ThreadFaults(), preempt0 = ThreadPreemptions();
            const GCDebugInfo before = GC_GetDebugInfo();
            const int64_t assist0 = before.assistTimeTotal;
            GC_SetFrameTiming(start, 60.0);
            Body();
            const int64_t bodyEnd = Timing_GetThreadCpuMicros(), faults1 = ThreadFaults();
            int64_t step = 0;
            int64_t blocked = 0, stepPreempt = 0;
            if (collector) {
                const int64_t b0 = ThreadBlocks(), p0 = ThreadPreemptions();
                const int64_t s0 = Timing_GetMicros();
                GC_Collect(-1);
                step = Timing_GetMicros() - s0;
                blocked = ThreadBlocks() - b0;
                stepPreempt = ThreadPreemptions() - p0;
            }
            const int64_t end = Timing_GetMicros();
            const int64_t cpuUsed = Timing_GetThreadCpuMicros() - cpu0;
            if (record) {
                bodyCpu.push_back(bodyEnd - cpu0);
                stepCpu.push_back(cpu0 + cpuUsed - bodyEnd);
                bodyFaults.push_back(faults1 - faults0);
                stepFaults.push_back(ThreadFaults() - faults1);
                preempted.push_back(ThreadPreemptions() - preempt0);
                assistTime.push_back(GC_GetDebugInfo().assistTimeTotal - assist0);
                const GCDebugInfo after = GC_GetDebugInfo();
                assistCount.push_back(after.assists);
                idle.push_back(idleTook);
                const auto phase = [](const GCDebugInfo& d) {
                    return d.oldState == GC_STATE_MARKING ? 1 : d.oldState == GC_STATE_SWEEPING ? 2 : 0;
                };
                oldPhase.push_back(std::max(phase(before), phase(after)));
            }
            if (!collector) FreeByHand();
            if (record) {
                busy.push_back(end - start);
                cpu.push_back(cpuUsed);
                late.push_back(std::max<int64_t>(0, start - slot));
                if (collector) {
                    steps.push_back(step);
                    stepBlocked.push_back(blocked);
                    stepPreempted.push_back(stepPreempt);
                }
                largestHeap = std::max(largestHeap, GCObjectTable_Count());
            }
            slot += kPeriod;
            // A frame that overran starts the next at once, from a fresh timeline.
            if (Timing_GetMicros() > slot + kPeriod) slot = Timing_GetMicros();
        }
        if (record) {
            const GCDebugInfo last = GC_GetDebugInfo();
            oldCollections += last.oldCollections - first.oldCollections;
            oldWork += last.oldWorkTotal - first.oldWorkTotal;
        }
    }
};

// Frames per side (3 000 by default; KORVANE_BENCH_FRAMES for a shorter run).
int32_t FrameCount() {
    const char* n = std::getenv("KORVANE_BENCH_FRAMES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 3000;
}

// Each side's world lives in a process of its own for the whole run (this
// program started afresh), which the benchmark's process orders to run
// blocks of frames in turn. A world built after another in one process
// finds the pools' chunks as the last world left them, its blocks scattered
// over the heap: in one process, worlds built one after another made their
// frames slower and slower (the first's body 1.6 ms, the tenth's 4-7 ms).
struct FrameSide {
    pid_t pid = -1;
    int orders = -1, answers = -1;  // pipe ends: to the side's process, from it
};

bool ReadAll(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool WriteAll(int fd, const void* from, size_t n) {
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// The one argument a side's process is started with, followed by "on,orders,answers"
// (see StartFrameSide).
constexpr const char kFrameSideArgument[] = "--frame-side=";

// The recorded series of a world, in one order for the sender and receiver.
std::vector<std::vector<int64_t>*> FrameSeries(FrameWorld& w) {
    return {&w.busy,     &w.cpu,        &w.late,      &w.steps,     &w.stepBlocked, &w.stepPreempted,
            &w.bodyCpu,  &w.stepCpu,    &w.bodyFaults, &w.stepFaults, &w.preempted, &w.assistTime,
            &w.assistCount, &w.oldPhase, &w.idle};
}

// The side's process: builds its world, then runs what it is ordered (n > 0:
// n recorded frames; n < 0: -n frames of warm-up; 0: send the series and
// end), answering each order with a byte.
[[noreturn]] void ServeFrameSide(bool on, int orders, int answers) {
    {
        FrameWorld world(on);
        int32_t n = 0;
        const char done = 1;
        while (ReadAll(orders, &n, sizeof n) && n != 0) {
            world.Run(n > 0 ? n : -n, n > 0);
            if (!WriteAll(answers, &done, 1)) _exit(1);
        }
        for (std::vector<int64_t>* v : FrameSeries(world)) {
            const uint64_t size = v->size();
            WriteAll(answers, &size, sizeof size);
            WriteAll(answers, v->data(), size * sizeof(int64_t));
        }
        const int64_t totals[] = {world.largestHeap, world.oldCollections, world.oldWork};
        WriteAll(answers, totals, sizeof totals);
    }
    _exit(0);
}

FrameSide StartFrameSide(bool on) {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls (another thread may hold malloc's or
    // the environment's lock).
    char serve[64];
    std::snprintf(serve, sizeof serve, "%s%d,%d,%d", kFrameSideArgument, int(on), down[0], up[1]);
    char self[] = "bench_gc";
    char* args[] = {self, serve, nullptr};
    std::fflush(stdout);
    FrameSide side;
    side.pid = fork();
    if (side.pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (side.pid == 0) {
        // A fresh image of this program: the benchmarks run before in this
        // process left its pools as scattered as a world's teardown does.
        close(down[1]);
        close(up[0]);
        fcntl(down[0], F_SETFD, 0);  // (the other side's pipes stay behind)
        fcntl(up[1], F_SETFD, 0);
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(down[0]);
    close(up[1]);
    side.orders = down[1];
    side.answers = up[0];
    return side;
}

// Orders n frames (see ServeFrameSide) and waits for them.
void OrderFrames(const FrameSide& side, int32_t n) {
    char done = 0;
    if (!WriteAll(side.orders, &n, sizeof n) || !ReadAll(side.answers, &done, 1)) {
        std::fprintf(stderr, "a frame side's process ended early\n");
        std::exit(1);
    }
}

// Ends the side's process and takes its series into `world`.
void FinishFrameSide(FrameSide& side, FrameWorld& world) {
    const int32_t end = 0;
    bool ok = WriteAll(side.orders, &end, sizeof end);
    for (std::vector<int64_t>* v : FrameSeries(world)) {
        uint64_t size = 0;
        ok = ok && ReadAll(side.answers, &size, sizeof size);
        v->assign(ok ? size : 0, 0);
        ok = ok && ReadAll(side.answers, v->data(), v->size() * sizeof(int64_t));
    }
    int64_t totals[3] = {0, 0, 0};
    ok = ok && ReadAll(side.answers, totals, sizeof totals);
    world.largestHeap = int32_t(totals[0]);
    world.oldCollections = totals[1];
    world.oldWork = totals[2];
    close(side.orders);
    close(side.answers);
    int status = 0;
    waitpid(side.pid, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a frame side's process failed\n");
        std::exit(1);
    }
}

void FrameTime(benchmark::State& state) {
    const int32_t total = FrameCount();
    // Many short blocks rather than a few long ones, on and off in turn (on
    // first in one pair, off first in the next): the machine's level drifts
    // over a run by as much as the difference measured, and a block pair
    // shares its minute.
    constexpr int32_t kBlocks = 10, kWarmUp = 240;
    const int32_t perBlock = std::max(1, total / kBlocks);
    std::vector<double> blockDiff, blockCpuDiff;
    std::vector<std::string> blockLines;
    std::vector<int64_t> busy[2], cpu[2], late[2], steps;
    std::vector<int64_t> bodyCpu[2], stepCpu[2], bodyFaults[2], stepFaults[2], preempted[2], assistTime[2], assistCount[2], idle[2];
    std::vector<int64_t> onPhase;  // the collector-on frames' old phase, in the order of busy[1]
    std::vector<int64_t> stepBlocked, stepPreempted;  // in the order of steps
    int64_t oldCollections = 0, oldWork = 0;
    double heap = 0, reachable = kFrameLive + 2;
    for (auto _ : state) {
        FrameSide sides[2] = {StartFrameSide(false), StartFrameSide(true)};
        for (const bool on : {true, false}) OrderFrames(sides[on], -kWarmUp);
        for (int32_t block = 0; block < kBlocks; ++block)
            for (const bool first : {true, false}) {
                // A moment for the other side's collector thread to finish
                // what its last frames gave it.
                Timing_SleepUntil(Timing_GetMicros() + 100000);
                OrderFrames(sides[(block % 2 == 0) == first], perBlock);
            }
        for (const bool on : {true, false}) {
            FrameWorld world(on, false);
            FinishFrameSide(sides[on], world);
            busy[on] = world.busy;
            cpu[on] = world.cpu;
            late[on] = world.late;
            bodyCpu[on] = world.bodyCpu;
            stepCpu[on] = world.stepCpu;
            bodyFaults[on] = world.bodyFaults;
            stepFaults[on] = world.stepFaults;
            preempted[on] = world.preempted;
            assistTime[on] = world.assistTime;
            assistCount[on] = world.assistCount;
            idle[on] = world.idle;
            if (on) {
                onPhase = world.oldPhase;
                oldCollections = world.oldCollections;
                oldWork = world.oldWork;
                steps = world.steps;
                stepBlocked = world.stepBlocked;
                stepPreempted = world.stepPreempted;
                heap = double(world.largestHeap);
            }
        }
    }
    for (int32_t block = 0; block < kBlocks; ++block) {
        double p99[2] = {0, 0}, cpu99[2] = {0, 0}, p50[2] = {0, 0};
        for (const bool on : {true, false}) {
            const size_t from = size_t(block) * size_t(perBlock), to = std::min(busy[on].size(), from + size_t(perBlock));
            if (from >= to) continue;
            std::vector<int64_t> b(busy[on].begin() + long(from), busy[on].begin() + long(to));
            std::vector<int64_t> c(cpu[on].begin() + long(from), cpu[on].begin() + long(to));
            p99[on] = Percentile(b, 99);
            p50[on] = Percentile(c, 50);
            cpu99[on] = Percentile(c, 99);
        }
        blockDiff.push_back(p99[1] - p99[0]);
        blockCpuDiff.push_back(cpu99[1] - cpu99[0]);
        char line[200];
        std::snprintf(line, sizeof line,
                      "  block %d (%s first): thread CPU p50 %.0f / %.0f us, p99 %.0f / %.0f us; busy p99 %.0f / "
                      "%.0f us (on / off)\n",
                      block, block % 2 == 0 ? "on" : "off", p50[1], p50[0], cpu99[1], cpu99[0], p99[1], p99[0]);
        blockLines.push_back(line);
    }
    for (const std::string& line : blockLines) std::fputs(line.c_str(), stdout);
    g_frameBlockDiff99 = BenchMedian(blockDiff);
    g_frameBlockCpuDiff99 = BenchMedian(blockCpuDiff);
    g_frameBlocks = int32_t(blockDiff.size());
    // KORVANE_BENCH_FRAME_DUMP names a file for each recorded frame's figures,
    // one line a frame: side (1 on), index, busy and thread CPU us, body CPU
    // us, the pieces' wall us, page faults in the body, preemptions, the old
    // collection's phase (-1 off), how late it started and the collector's
    // idle work in the wait before it, us.
    if (const char* dump = std::getenv("KORVANE_BENCH_FRAME_DUMP")) {
        if (FILE* f = std::fopen(dump, "w")) {
            for (const bool on : {true, false})
                for (size_t i = 0; i < busy[on].size(); ++i)
                    std::fprintf(f, "%d %zu %lld %lld %lld %lld %lld %lld %lld %lld %lld\n", int(on), i,
                                 (long long)busy[on][i], (long long)cpu[on][i], (long long)bodyCpu[on][i],
                                 (long long)assistTime[on][i], (long long)bodyFaults[on][i], (long long)preempted[on][i],
                                 (long long)(on && i < onPhase.size() ? onPhase[i] : -1), (long long)late[on][i],
                                 (long long)(i < idle[on].size() ? idle[on][i] : 0));
            std::fclose(f);
        }
    }
    // Each side's own work in the frames no other thread preempted: the body's
    // thread CPU less the wall time of the pieces its allocations ran (what
    // allocating and filling the structs cost), and how many of the frames at
    // or past the side's busy p99 were preempted (read before any sorting:
    // the per-frame series are paired by index).
    for (const bool on : {true, false}) {
        std::vector<int64_t> own, pieces, sorted = busy[on];
        const double p99 = Percentile(sorted, 99);
        int32_t top = 0, topPreempted = 0;
        for (size_t i = 0; i < busy[on].size(); ++i) {
            if (double(busy[on][i]) >= p99) {
                ++top;
                if (preempted[on][i] > 0) ++topPreempted;
            }
            if (preempted[on][i] > 0) continue;
            own.push_back(bodyCpu[on][i] - assistTime[on][i]);
            pieces.push_back(assistTime[on][i]);
        }
        std::printf("  %s: %d of the %d frames at or past the busy p99 preempted; in the %zu frames not preempted, body "
                    "CPU less the pieces p50 %.0f us p99 %.0f us, pieces p50 %.0f us p99 %.0f us\n",
                    on ? "on " : "off", topPreempted, top, own.size(), Percentile(own, 50), Percentile(own, 99),
                    Percentile(pieces, 50), Percentile(pieces, 99));
    }
    // The collector-on frames split by what the old collection was doing: how
    // many, their busy p50 / p99, and how many of the frames at or past the
    // whole side's p99 fall in each.
    {
        std::vector<int64_t> sorted = busy[1];
        const double onP99 = Percentile(sorted, 99);
        const char* names[] = {"no old collection", "old marking", "old sweeping"};
        for (int64_t p = 0; p < 3; ++p) {
            std::vector<int64_t> b, c, st, pc;
            int32_t top = 0;
            for (size_t i = 0; i < onPhase.size() && i < busy[1].size(); ++i) {
                if (onPhase[i] != p) continue;
                b.push_back(busy[1][i]);
                c.push_back(bodyCpu[1][i]);
                st.push_back(stepCpu[1][i]);
                pc.push_back(assistTime[1][i]);
                if (double(busy[1][i]) >= onP99) ++top;
            }
            std::printf("  on, %-17s: %5zu frames, busy p50 %.0f us p99 %.0f us; body CPU p50 %.0f us p99 %.0f us; "
                        "step CPU p50 %.0f us p99 %.0f us; pieces p50 %.0f us p99 %.0f us; %d of the frames at or "
                        "past the p99\n",
                        names[p], b.size(), Percentile(b, 50), Percentile(b, 99), Percentile(c, 50),
                        Percentile(c, 99), Percentile(st, 50), Percentile(st, 99), Percentile(pc, 50),
                        Percentile(pc, 99), top);
        }
    }
    // The collector steps that took long in wall time, by what the main
    // thread did meanwhile: blocked (it waited on something and gave its
    // core up), preempted (another thread took the core), or neither (it
    // worked, or the machine held its virtual processor).
    {
        std::vector<int64_t> quiet;
        int32_t longSteps = 0, longBlocked = 0, longPreempted = 0;
        int64_t longCpu = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const bool blocked = stepBlocked[i] > 0, preempt = stepPreempted[i] > 0;
            if (!blocked && !preempt) quiet.push_back(steps[i]);
            if (steps[i] < 1000) continue;
            ++longSteps;
            longBlocked += blocked;
            longPreempted += preempt;
            longCpu = std::max(longCpu, stepCpu[1][i]);
        }
        std::printf("  on, collector steps of 1 ms or more: %d of %zu (%d blocked, %d preempted; largest thread CPU "
                    "%lld us); steps neither blocked nor preempted: %zu, p99 %.0f us\n",
                    longSteps, steps.size(), longBlocked, longPreempted, static_cast<long long>(longCpu),
                    quiet.size(), Percentile(quiet, 99));
    }
    // The same minutes' hidden stretches, for the long steps above: 10 s of
    // a thread that only reads its clocks.
    {
        const HiddenGaps h = SpinForHiddenGaps(10000000);
        std::printf("  a thread only reading its clocks for 10 s: %d stretches of 1 ms or more without a context switch "
                    "(longest %lld us, %lld us in all, %lld us of it counted as the thread's CPU time)\n",
                    h.count, static_cast<long long>(h.longest), static_cast<long long>(h.total),
                    static_cast<long long>(h.cpuCounted));
    }
    std::printf("  on, %lld old collections in the recorded frames, %.0f work units a frame (entries marked, objects "
                "freed, 4 words swept)\n",
                static_cast<long long>(oldCollections), double(oldWork) / double(std::max<size_t>(1, busy[1].size())));
    for (const bool on : {true, false}) {
        FrameFigures& f = on ? g_frameOn : g_frameOff;
        f.frames = int32_t(busy[on].size());
        // (before the sorts below: the per-frame series are paired by index)
        std::vector<int64_t> quiet, quietCpu;
        for (size_t i = 0; i < busy[on].size(); ++i) {
            if (preempted[on][i] > 0) continue;
            quiet.push_back(busy[on][i]);
            quietCpu.push_back(cpu[on][i]);
        }
        f.quiet99 = Percentile(quiet, 99);
        f.quietCpu99 = Percentile(quietCpu, 99);
        f.quietShare = double(quiet.size()) / double(std::max<size_t>(1, busy[on].size()));
        f.p99 = Percentile(busy[on], 99);
        f.cpu99 = Percentile(cpu[on], 99);
        f.late99 = Percentile(late[on], 99);
    }
    g_frameOn.step50 = Percentile(steps, 50);
    g_frameOn.step99 = Percentile(steps, 99);
    g_frameOn.budget = double(GC_GetTargetFrameTime());
    g_frameOn.heap = heap;
    g_frameOn.reachable = reachable;
    std::printf("game frames: %d a side; busy p99 %.0f us on, %.0f us off; thread CPU p99 %.0f us on, %.0f us off; "
                "collector step p50 %.0f us, p99 %.0f us; at most %.0f objects in the table (collector on)\n",
                g_frameOn.frames, g_frameOn.p99, g_frameOff.p99, g_frameOn.cpu99, g_frameOff.cpu99, g_frameOn.step50,
                g_frameOn.step99, heap);
    const auto mean = [](const std::vector<int64_t>& v) {
        double t = 0;
        for (int64_t x : v) t += double(x);
        return v.empty() ? 0.0 : t / double(v.size());
    };
    for (const bool on : {true, false})
        std::printf("  %s: body CPU p50 %.0f us, p99 %.0f us; step CPU p50 %.0f us, p99 %.0f us; page faults a frame "
                    "%.1f in the body, %.1f in the step; preempted in %.1f %% of frames; allocations' collector pieces "
                    "%.0f us a frame wall (%.0f pieces)\n",
                    on ? "on " : "off", Percentile(bodyCpu[on], 50), Percentile(bodyCpu[on], 99),
                    Percentile(stepCpu[on], 50), Percentile(stepCpu[on], 99), mean(bodyFaults[on]),
                    mean(stepFaults[on]),
                    100.0 * double(std::count_if(preempted[on].begin(), preempted[on].end(),
                                                 [](int64_t n) { return n > 0; })) /
                        double(std::max<size_t>(1, preempted[on].size())),
                    mean(assistTime[on]), mean(assistCount[on]));
    {
        std::vector<int64_t> work = idle[1];
        std::printf("  on: the collector's idle work in the wait before each frame p50 %.0f us, p99 %.0f us, largest "
                    "%.0f us\n",
                    Percentile(work, 50), Percentile(work, 99),
                    work.empty() ? 0.0 : double(*std::max_element(work.begin(), work.end())));
    }
    state.counters["busy_p99_on_us"] = g_frameOn.p99;
    state.counters["busy_p99_off_us"] = g_frameOff.p99;
}
BENCHMARK(FrameTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// A store of a young object into an old one: the barrier records it.
constexpr int kStores = 1024;

struct BarrierSetup {
    explicit BarrierSetup(int32_t oldGeneration = 3) {
        GC_Init();
        GC_SetAllocationGeneration(oldGeneration);
        old = NewStruct();
        GC_SetAllocationGeneration(0);
        cell = old->AddReal(kExtra, 0);
        for (int i = 0; i < kStores; ++i) young.push_back(NewStruct());
    }
    ~BarrierSetup() { GC_Init(); }
    ZZObjectBase* old;
    RValue* cell;
    std::vector<ZZObjectBase*> young;
};

void Barrier_old_to_young_value(benchmark::State& state) {
    BarrierSetup s;
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            GC_WriteBarrier(s.old, y);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

void Barrier_same_generation_value(benchmark::State& state) {
    BarrierSetup s(0);
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            GC_WriteBarrier(s.old, y);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

void Barrier_reference(benchmark::State& state) {
    BarrierSetup s;
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            benchmark::DoNotOptimize(s.cell);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

BENCHMARK(Barrier_old_to_young_value);
BENCHMARK(Barrier_same_generation_value);
BENCHMARK(Barrier_reference);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()] = samples_.Add(r.benchmark_name(), r.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio_vs_reference (collector time / reference time)\n");
        for (const char* n : {"100000", "1000000"}) {
            auto v = times_.find(std::string("MarkSweep_value/") + n);
            auto r = times_.find(std::string("MarkSweep_reference/") + n);
            if (v != times_.end() && r != times_.end() && r->second > 0) {
                std::printf("  full mark and sweep of %-8s structs %6.2f\n", n, v->second / r->second);
                // The runs are timed in ms.
                BenchRow(std::string("full mark and sweep of ") + n + " structs", BenchTime(v->second * 1e6),
                         "plain mark-sweep " + BenchTime(r->second * 1e6), v->second / r->second, "-");
            }
        }
        for (const char* c : {"Barrier_old_to_young_value", "Barrier_same_generation_value"}) {
            auto v = times_.find(c);
            auto r = times_.find("Barrier_reference");
            if (v != times_.end() && r != times_.end() && r->second > 0) {
                std::printf("  %-34s %6.2f (vs the plain store)\n", c, v->second / r->second);
                BenchRow(std::string("write barrier, store ") + (c[8] == 'o' ? "old to young" : "within a generation"), BenchTime(v->second / kStores),
                         "plain store " + BenchTime(r->second / kStores), v->second / r->second, "-");
            }
        }
        if (!g_churn.empty()) {
            std::vector<double> p99, p50, cpu99, cpu50;
            for (const Churn& c : g_churn) {
                p99.push_back(c.p99), p50.push_back(c.p50), cpu99.push_back(c.cpu99), cpu50.push_back(c.cpu50);
            }
            const double budget = g_churn.back().budget;
            BenchRow("collector slice p99, 1e5-struct graph churning",
                     BenchText("%.0f us", BenchMedian(p99)) + BenchText(" (p50 %.0f us)", BenchMedian(p50)),
                     BenchText("budget %.0f us", budget), BenchMedian(p99) / budget, "<= 2");
            BenchRow("collector slice p99 in thread CPU time, graph churning",
                     BenchText("%.0f us", BenchMedian(cpu99)) + BenchText(" (p50 %.0f us)", BenchMedian(cpu50)),
                     BenchText("budget %.0f us", budget), BenchMedian(cpu99) / budget, "<= 2");
            std::vector<double> q99, share;
            for (const Churn& c : g_churn) q99.push_back(c.quiet99), share.push_back(c.preemptedShare);
            BenchRow("collector slice p99 of the slices no other thread preempted, graph churning",
                     BenchText("%.0f us", BenchMedian(q99)) +
                         BenchText(" (%.1f %% of the slices preempted)", 100.0 * BenchMedian(share)),
                     BenchText("budget %.0f us", budget), BenchMedian(q99) / budget, "-");
            std::vector<double> f99, f50;
            for (const Churn& c : g_churn) f99.push_back(c.floor99), f50.push_back(c.floor50);
            BenchRow("fixed work after each slice, p99 thread CPU, graph churning (what the load does to a p99)",
                     BenchText("%.0f us", BenchMedian(f99)), BenchText("its p50 %.0f us", BenchMedian(f50)),
                     BenchMedian(f50) > 0 ? BenchMedian(f99) / BenchMedian(f50) : 0, "-");
        }
        if (g_allocOurs > 0) {
            const std::string what = "struct allocation + collection, ns per object (1e5 live, 1e4 new per frame)";
            if (g_allocLua > 0)
                BenchRow(what, BenchTime(g_allocOurs), "Lua 5.4 " + BenchTime(g_allocLua), g_allocOurs / g_allocLua,
                         "100 ns");
            if (g_allocLuaJit > 0)
                BenchRow(what, BenchTime(g_allocOurs), "LuaJIT -joff " + BenchTime(g_allocLuaJit),
                         g_allocOurs / g_allocLuaJit, "100 ns");
            if (g_allocLua <= 0 && g_allocLuaJit <= 0) BenchRow(what, BenchTime(g_allocOurs), "-", 0, "100 ns");
            BenchRow("collector slice p99, allocation frames",
                     BenchText("%.0f us", g_allocP99) + BenchText(" (p50 %.0f us)", g_allocP50),
                     BenchText("budget %.0f us", g_allocBudget), g_allocP99 / g_allocBudget, "<= 2");
            BenchRow("collector slice p99 of the slices no other thread preempted, allocation frames",
                     BenchText("%.0f us", g_allocQuiet99) +
                         BenchText(" (%.1f %% of the slices preempted)", 100.0 * g_allocPreempted),
                     BenchText("budget %.0f us", g_allocBudget), g_allocQuiet99 / g_allocBudget, "-");
            BenchRow("collector slice p99 in thread CPU time, allocation frames",
                     BenchText("%.0f us", g_allocCpu99) + BenchText(" (p50 %.0f us)", g_allocCpu50),
                     BenchText("budget %.0f us", g_allocBudget), g_allocCpu99 / g_allocBudget, "<= 2");
            BenchRow("fixed work after each slice, p99 thread CPU, allocation frames (what the load does to a p99)",
                     BenchText("%.0f us", g_allocFloor99), BenchText("its p50 %.0f us", g_allocFloor50),
                     g_allocFloor50 > 0 ? g_allocFloor99 / g_allocFloor50 : 0, "-");
            BenchRow("longest collector piece run by allocations in a frame, p99, allocation frames",
                     BenchText("%.0f us", g_allocAssist99) + BenchText(" (%.1f pieces a frame)", g_allocAssists),
                     BenchText("budget %.0f us", g_allocBudget), g_allocAssist99 / g_allocBudget, "<= 2");
            BenchRow("longest collector piece run by allocations in a frame, p99 in thread CPU time (one piece in 16)",
                     BenchText("%.0f us", g_allocAssistCpu99), BenchText("budget %.0f us", g_allocBudget),
                     g_allocAssistCpu99 / g_allocBudget, "<= 2");
            const double reachable = kLiveCount + 2;
            BenchRow("heap after the allocation frames, objects", BenchText("%.0f", g_allocHeap),
                     BenchText("reachable %.0f", reachable), g_allocHeap / reachable, "<= 1.5");
            BenchRow("largest heap after a collector step of the allocation frames, objects",
                     BenchText("%.0f", g_allocHeapPeak), BenchText("reachable %.0f", reachable),
                     g_allocHeapPeak / reachable, "<= 1.5");
        }
        if (g_earlyCpu99 > 0) {
            BenchRow("collector slice p99 in thread CPU time, first 120 allocation frames",
                     BenchText("%.0f us", g_earlyCpu99) + BenchText(" (p50 %.0f us)", g_earlyCpu50),
                     BenchText("budget %.0f us", double(GC_GetTargetFrameTime())),
                     g_earlyCpu99 / double(GC_GetTargetFrameTime()), "<= 2");
            BenchRow("fixed work after each slice, p99 thread CPU (what the load does to a p99)",
                     BenchText("%.0f us", g_floor99), BenchText("its p50 %.0f us", g_floor50),
                     g_floor50 > 0 ? g_floor99 / g_floor50 : 0, "-");
            BenchRow("page faults per collector slice, first 120 allocation frames",
                     BenchText("%.1f", g_earlyFaults) + BenchText(" (p99 %.0f)", g_earlyFaults99), "-", 0, "-");
        }
        if (g_frameOn.frames > 0) {
            const FrameFigures& on = g_frameOn;
            const FrameFigures& off = g_frameOff;
            BenchRow("game frame p99 busy time, collector on (1e5 long-lived, 1e4 short-lived a frame, 60 fps)",
                     BenchTime(on.p99 * 1e3) + BenchText(" (+%.2f ms)", (on.p99 - off.p99) / 1e3),
                     "collector off " + BenchTime(off.p99 * 1e3), on.p99 / off.p99, "+0.5 ms");
            BenchRow("game frame p99 busy thread CPU time, collector on",
                     BenchTime(on.cpu99 * 1e3) + BenchText(" (+%.2f ms)", (on.cpu99 - off.cpu99) / 1e3),
                     "collector off " + BenchTime(off.cpu99 * 1e3), on.cpu99 / off.cpu99, "+0.5 ms");
            BenchRow("game frame p99 busy time of the frames no other thread preempted, collector on",
                     BenchTime(on.quiet99 * 1e3) + BenchText(" (+%.2f ms;", (on.quiet99 - off.quiet99) / 1e3) +
                         BenchText(" %.0f %% of the frames)", 100.0 * on.quietShare),
                     "collector off " + BenchTime(off.quiet99 * 1e3) +
                         BenchText(" (%.0f %% of the frames)", 100.0 * off.quietShare),
                     off.quiet99 > 0 ? on.quiet99 / off.quiet99 : 0, "-");
            BenchRow("game frame p99 busy thread CPU time of the frames no other thread preempted, collector on",
                     BenchTime(on.quietCpu99 * 1e3) + BenchText(" (+%.2f ms)", (on.quietCpu99 - off.quietCpu99) / 1e3),
                     "collector off " + BenchTime(off.quietCpu99 * 1e3), off.quietCpu99 > 0 ? on.quietCpu99 / off.quietCpu99 : 0,
                     "-");
            BenchRow("game frame p99 busy time, collector on less off, median over the block pairs",
                     BenchText("%+.2f ms", g_frameBlockDiff99 / 1e3), BenchText("%.0f pairs", double(g_frameBlocks)), 0,
                     "+0.5 ms");
            BenchRow("game frame p99 busy thread CPU time, collector on less off, median over the block pairs",
                     BenchText("%+.2f ms", g_frameBlockCpuDiff99 / 1e3), BenchText("%.0f pairs", double(g_frameBlocks)), 0,
                     "+0.5 ms");
            BenchRow("game frame p99 frame time over the ideal 16.67 ms, collector on",
                     BenchText("%.2f ms", on.late99 / 1e3), BenchText("collector off %.2f ms", off.late99 / 1e3),
                     off.late99 > 0 ? on.late99 / off.late99 : 0, "+0.5 ms");
            BenchRow("game frame collector step p99", BenchText("%.0f us", on.step99) + BenchText(" (p50 %.0f us)", on.step50),
                     BenchText("budget %.0f us", on.budget), on.step99 / on.budget, "<= 2");
            BenchRow("largest heap during the game frames, objects", BenchText("%.0f", on.heap),
                     BenchText("reachable %.0f", on.reachable), on.heap / on.reachable, "<= 1.5");
        }
    }

private:
    std::map<std::string, double> times_;  // medians of the repetitions
    BenchSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    if (argc == 2 && std::strncmp(argv[1], kFrameSideArgument, sizeof kFrameSideArgument - 1) == 0) {
        int on = 0, orders = -1, answers = -1;
        if (std::sscanf(argv[1] + sizeof kFrameSideArgument - 1, "%d,%d,%d", &on, &orders, &answers) != 3) return 1;
        ServeFrameSide(on != 0, orders, answers);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
