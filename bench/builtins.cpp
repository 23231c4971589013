// Calling a builtin through the table and reading a builtin variable through
// its getter, each against the same work done directly: a call through a
// plain function pointer, and a read of the field the getter reads.
// After the usual table, prints table time / direct time per pair.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "platform/time/timing.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/core/builtin_vars.h"

namespace {

void Add2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.kind = KIND_REAL;
    result.real = argc >= 2 ? args[0].real + args[1].real : 0.0;
}

// Stands in for an instance: the getter reads its field.
struct Fake {
    double x;
} g_fake{3.0};

bool GetX(CInstance* self, int32_t, RValue& result) {
    result.kind = KIND_REAL;
    result.real = reinterpret_cast<Fake*>(self)->x;
    return true;
}

struct Registry {
    int32_t add2 = -1;
    int32_t x = -1;
    Registry() {
        Function_Add("add2", Add2, 2, 0);
        Function_Find("add2", &add2);
        BuiltinVar_Add("x", GetX, nullptr, 0);
        x = BuiltinVar_Find("x");
    }
};

Registry& Reg() {
    static Registry r;
    return r;
}

void CallByIndex_table(benchmark::State& state) {
    const int32_t index = Reg().add2;
    RValue a{}, b{}, result{};
    a.real = 1.0;
    b.real = 2.0;
    result.kind = KIND_UNDEFINED;
    RValue* argv[2] = {&a, &b};
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, argv);
        benchmark::DoNotOptimize(result);
        a.real += 1.0;
    }
}

void CallByIndex_direct(benchmark::State& state) {
    BuiltinFunction fn = Add2;
    benchmark::DoNotOptimize(fn);  // a real indirect call, as the table makes
    RValue args[2]{}, result{};
    args[0].real = 1.0;
    args[1].real = 2.0;
    for (auto _ : state) {
        fn(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result);
        args[0].real += 1.0;
    }
}

void VarRead_table(benchmark::State& state) {
    const int32_t id = Reg().x;
    CInstance* self = reinterpret_cast<CInstance*>(&g_fake);
    RValue result{};
    for (auto _ : state) {
        BuiltinVar_Get(self, id, ARRAY_WHOLE_VALUE_INDEX, result);
        benchmark::DoNotOptimize(result);
        g_fake.x += 1.0;
    }
}

void VarRead_direct(benchmark::State& state) {
    Fake* self = &g_fake;
    RValue result{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(self);
        result.kind = KIND_REAL;
        result.real = self->x;
        benchmark::DoNotOptimize(result);
        g_fake.x += 1.0;
    }
}

BENCHMARK(CallByIndex_table);
BENCHMARK(CallByIndex_direct);
BENCHMARK(VarRead_table);
BENCHMARK(VarRead_direct);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_table", "_direct", "table time / direct time");
    RunRatioBenchmarks(argc, argv, reporter);
    Function_FreeTable();
    BuiltinVar_FreeTable();
    return 0;
}
