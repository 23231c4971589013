// The struct runtime's property read along the prototype chain and a bound
// method call, each against the direct operation it stands for: reading the
// variable from the object that holds it, and calling the builtin itself.
// 1e6 operations per iteration; printed as ratios.
#include <benchmark/benchmark.h>

#include "runner/base/main_thread.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kOps = 1000000;

struct Runtime {
    Runtime() {
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        JS_NewStruct(&base);
        JS_NewStruct(&derived);
        derived->prototype = base;
        base->AddRealByName("value", 3);
    }
    ~Runtime() {
        StructRuntime_Shutdown();
        GC_Init();
        Variable_Free();
    }
    ZZObjectBase* base = nullptr;
    ZZObjectBase* derived = nullptr;
};

void Add(RValue& result, CInstance*, CInstance*, int, RValue* args) { RValue_InitReal(&result, args[0].real + 1); }

void Inherited_runtime(benchmark::State& state) {
    Runtime rt;
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue v;
            JS_GetPropertyDeep(rt.derived, &v, "value");
            sum += v.real;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Inherited_direct(benchmark::State& state) {
    Runtime rt;
    const int32_t id = Variable_FindOrAddId("value");
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(rt.derived);
            sum += rt.derived->prototype->FindSlot(id)->real;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Call_runtime(benchmark::State& state) {
    Runtime rt;
    RValue method;
    RValue_InitObject(&method, JS_NewFunction(Add, 1, false));
    RValue arg, result;
    RValue_InitReal(&arg, 1);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) Method_CallBoundSelf(rt.base, &result, &method, 1, &arg);
        benchmark::DoNotOptimize(result);
    }
}

void Call_direct(benchmark::State& state) {
    Runtime rt;
    KVLBuiltinFn fn = Add;
    RValue arg, result;
    RValue_InitReal(&arg, 1);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(fn);
            fn(result, reinterpret_cast<CInstance*>(rt.base), reinterpret_cast<CInstance*>(rt.base), 1, &arg);
        }
        benchmark::DoNotOptimize(result);
    }
}

}  // namespace

BENCHMARK(Inherited_runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(Inherited_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(Call_runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(Call_direct)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_runtime", "_direct", "struct runtime time / direct operation time, 1e6 operations each");
    RunRatioBenchmarks(argc, argv, reporter);
}
