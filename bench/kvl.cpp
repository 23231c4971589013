// Compiled KVL written with the kvl layer against the same loop in plain C++:
// a script summing squares in a loop of locals, and an event updating a
// variable of its instance in a loop. After the usual table, prints
// kvl time / plain time per pair.
#include <benchmark/benchmark.h>

#include "kvl/kvl.h"
#include "runner/base/main_thread.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kIterations = 1000;

// function sum_squares(n) { var total = 0; for (var i = 0; i < n; i++) total += i * i; return total; }
RValue* kvl_Script_sum_squares(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc,
                               RValue** argv) {
    kvl::Frame f("kvl_Script_sum_squares", self, other, result, 1);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    kvl::Value total = kvl::Real(0);
    f.Line(3);
    for (kvl::Value i = kvl::Real(0); i < args[0]; kvl::Increment(i)) {
        f.Line(4);
        total += i * i;
    }
    f.Line(5);
    kvl::Assign(*result, total);
    return result;
}

double SumSquaresPlain(double n) {
    double total = 0;
    for (double i = 0; i < n; i++) total += i * i;
    return total;
}

CodeLinkVarRef v_hp{"hp", -1};
CodeLinkVarRef v_speed{"speed", -1};

// Step: repeat (n) hp += speed;
void kvl_Object_obj_bench_Step_0(ZZObjectBase* self, ZZObjectBase* other) {
    kvl::Frame f("kvl_Object_obj_bench_Step_0", self, other);
    for (int i = 0; i < kIterations; ++i) {
        f.Line(1);
        f.Self(v_hp) += f.Self(v_speed);
    }
}

struct PlainInstance {
    double hp;
    double speed;
};

void StepPlain(PlainInstance* self) {
    for (int i = 0; i < kIterations; ++i) self->hp += self->speed;
}

void SumSquares_kvl(benchmark::State& state) {
    RValue n;
    RValue_InitReal(&n, kIterations);
    RValue* argv[] = {&n};
    for (auto _ : state) {
        RValue result;
        kvl_Script_sum_squares(nullptr, nullptr, &result, 1, argv);
        benchmark::DoNotOptimize(result.real);
    }
}

void SumSquares_plain(benchmark::State& state) {
    double n = kIterations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        double total = SumSquaresPlain(n);
        benchmark::DoNotOptimize(total);
    }
}

void InstanceLoop_kvl(benchmark::State& state) {
    GC_Init();
    Variable_Free();
    v_hp.id = Variable_FindOrAddId(v_hp.name);
    v_speed.id = Variable_FindOrAddId(v_speed.name);
    ZZObjectBase* self = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    self->AddReal(v_hp.id, 0);
    self->AddReal(v_speed.id, 0.5);
    for (auto _ : state) {
        kvl_Object_obj_bench_Step_0(self, self);
        benchmark::DoNotOptimize(self);
    }
    GC_Init();
    Variable_Free();
}

void InstanceLoop_plain(benchmark::State& state) {
    PlainInstance self{0, 0.5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(&self);
        StepPlain(&self);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(SumSquares_kvl);
BENCHMARK(SumSquares_plain);
BENCHMARK(InstanceLoop_kvl);
BENCHMARK(InstanceLoop_plain);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_kvl", "_plain", "kvl layer / plain C++");
    return RunRatioBenchmarks(argc, argv, reporter);
}
