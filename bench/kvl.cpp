// Compiled KVL written with the kvl layer against the same kernels in plain
// C++: a numeric loop of locals, a recursive script call (fib) and an event
// updating variables of its instance in a loop. After the usual table, prints
// kvl time / plain time per pair.
#include <benchmark/benchmark.h>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/base/main_thread.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kIterations = 1000;
constexpr int kFib = 20;

// function sum_squares(n) { var total = 0; for (var i = 0; i < n; i++) total += i * i; return total; }
KVL_SCRIPT(kvl_Script_sum_squares) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    kvl::Value total = 0;
    f.Line(3);
    for (kvl::Value i = 0; i < args[0]; ++i) {
        f.Line(4);
        total += i * i;
    }
    f.Line(5);
    return f.Return(total);
}

double SumSquaresPlain(double n) {
    double total = 0;
    for (double i = 0; i < n; i++) total += i * i;
    return total;
}

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
KVL_SCRIPT(kvl_Script_fib) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    if (args[0] < 2) return f.Return(args[0]);
    f.Line(3);
    kvl::Value first = f.Call(kvl_Script_fib, args[0] - 1);  // the left operand first, as the bytecode
    return f.Return(first + f.Call(kvl_Script_fib, args[0] - 2));
}

__attribute__((noinline)) double FibPlain(double n) { return n < 2 ? n : FibPlain(n - 1) + FibPlain(n - 2); }

CodeLinkVarRef v_hp{"hp", -1};
CodeLinkVarRef v_speed{"speed", -1};

// Step: repeat (n) hp += speed;
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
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

void NumericLoop_kvl(benchmark::State& state) {
    kvl::Value n = kIterations;
    RValue* argv[] = {kvl::raw::Slot(n)};
    for (auto _ : state) {
        RValue result;
        kvl_Script_sum_squares(nullptr, nullptr, &result, 1, argv);
        benchmark::DoNotOptimize(result.real);
    }
}

void NumericLoop_plain(benchmark::State& state) {
    double n = kIterations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        double total = SumSquaresPlain(n);
        benchmark::DoNotOptimize(total);
    }
}

void Fib_kvl(benchmark::State& state) {
    kvl::Value n = kFib;
    RValue* argv[] = {kvl::raw::Slot(n)};
    for (auto _ : state) {
        RValue result;
        kvl_Script_fib(nullptr, nullptr, &result, 1, argv);
        benchmark::DoNotOptimize(result.real);
    }
}

void Fib_plain(benchmark::State& state) {
    double n = kFib;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        double r = FibPlain(n);
        benchmark::DoNotOptimize(r);
    }
}

void FieldUpdate_kvl(benchmark::State& state) {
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

void FieldUpdate_plain(benchmark::State& state) {
    PlainInstance self{0, 0.5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(&self);
        StepPlain(&self);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(NumericLoop_kvl);
BENCHMARK(NumericLoop_plain);
BENCHMARK(Fib_kvl);
BENCHMARK(Fib_plain);
BENCHMARK(FieldUpdate_kvl);
BENCHMARK(FieldUpdate_plain);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_kvl", "_plain", "kvl layer / plain C++");
    return RunRatioBenchmarks(argc, argv, reporter);
}
