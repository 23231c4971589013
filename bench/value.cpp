// Value assignment, conversion and string concatenation against plain C++:
// each figure is printed as a ratio to its reference measured in the same run.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"

namespace {

constexpr int kN = 1024;

void Assign_number_value(benchmark::State& state) {
    std::vector<RValue> src(kN), dst(kN);
    for (int i = 0; i < kN; ++i) RValue_InitReal(&src[i], i * 0.5), RValue_InitReal(&dst[i], 0);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) RValue_Assign(&dst[i], &src[(i * 7) & (kN - 1)]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Assign_number_reference(benchmark::State& state) {
    std::vector<double> src(kN), dst(kN);
    for (int i = 0; i < kN; ++i) src[i] = i * 0.5;
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) {
            benchmark::DoNotOptimize(dst[i] = src[(i * 7) & (kN - 1)]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

const char* const kTexts[] = {"short", "a somewhat longer text of forty bytes..", "x"};

void Assign_string_value(benchmark::State& state) {
    std::vector<RValue> src(3), dst(kN);
    for (int i = 0; i < 3; ++i) RValue_NewStringRef(&src[i], kTexts[i]);
    for (int i = 0; i < kN; ++i) RValue_Copy(&dst[i], &src[0]);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) RValue_Assign(&dst[i], &src[i % 3]);
        benchmark::ClobberMemory();
    }
    for (auto& v : dst) RValue_Release(&v);
    for (auto& v : src) RValue_Release(&v);
    state.SetItemsProcessed(state.iterations() * kN);
}

void Assign_string_reference(benchmark::State& state) {
    std::vector<std::string> src(kTexts, kTexts + 3), dst(kN, src[0]);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) dst[i] = src[i % 3];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Convert_realToInt32_value(benchmark::State& state) {
    std::vector<RValue> src(kN);
    for (int i = 0; i < kN; ++i) RValue_InitReal(&src[i], i * 1.25 - 300);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kN; ++i) sum += RValue_ToInt32(&src[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Convert_realToInt32_reference(benchmark::State& state) {
    std::vector<double> src(kN);
    for (int i = 0; i < kN; ++i) src[i] = i * 1.25 - 300;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kN; ++i) {
            benchmark::DoNotOptimize(src[i]);
            sum += static_cast<int32_t>(src[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Convert_stringToReal_value(benchmark::State& state) {
    RValue s;
    RValue_NewStringRef(&s, "12345.625");
    for (auto _ : state) benchmark::DoNotOptimize(RValue_ToReal(&s));
    RValue_Release(&s);
}

void Convert_stringToReal_reference(benchmark::State& state) {
    const char* text = "12345.625";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(std::strtod(text, nullptr));
    }
}

// Concatenation as the operators build it: both texts into one new string value.
void Concat_value(benchmark::State& state) {
    RValue a, b, result;
    RValue_NewStringRef(&a, "The quick brown fox ");
    RValue_NewStringRef(&b, "jumps over the lazy dog");
    RValue_NewStringRef(&result, "");
    StringBuilder builder;
    for (auto _ : state) {
        builder.length = 0;
        const uint32_t la = RefString_Length(a.str), lb = RefString_Length(b.str);
        char* at = ByteBuffer_Reserve(&builder, la + lb);
        std::memcpy(at, a.str->text, la);
        std::memcpy(at + la, b.str->text, lb + 1);
        builder.length += la + lb;
        RValue_SetStringCopy(&result, builder.data);
        benchmark::DoNotOptimize(result.str);
    }
    RValue_Release(&a);
    RValue_Release(&b);
    RValue_Release(&result);
}

void Concat_reference(benchmark::State& state) {
    const std::string a = "The quick brown fox ", b = "jumps over the lazy dog";
    std::string result;
    for (auto _ : state) {
        result = a + b;
        benchmark::DoNotOptimize(result.data());
    }
}

BENCHMARK(Assign_number_value);
BENCHMARK(Assign_number_reference);
BENCHMARK(Assign_string_value);
BENCHMARK(Assign_string_reference);
BENCHMARK(Convert_realToInt32_value);
BENCHMARK(Convert_realToInt32_reference);
BENCHMARK(Convert_stringToReal_value);
BENCHMARK(Convert_stringToReal_reference);
BENCHMARK(Concat_value);
BENCHMARK(Concat_reference);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_value", "_reference", "value time / reference time");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
