// buffer_write and buffer_read through the builtin table, as running code
// calls them, of 1024 values a run: u8, f32 and 15-byte strings. The
// reference moves the same bytes with one memcpy per value into and out of a
// plain byte array (the strings' lengths measured as a reader must). Printed
// as ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/io/buffer_functions.h"
#include "runner/io/buffer_table.h"
#include "runner/run/main_entry.h"
#include "support/call_builtin.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kValues = 1024;
constexpr const char* kText = "fifteen bytes!!";  // 15 bytes and the terminator

struct Runtime {
    Runtime() {
        Runner_InstallHooks();
        BufferFunctions_Register();
        Function_Find("buffer_write", &write);
        Function_Find("buffer_read", &read);
        Function_Find("buffer_seek", &seek);
        // A reference, as scripts hold buffers.
        RValue_InitRef(&buffer, REFTYPE_BUFFER, Buffer_Create(kValues * 16, BUFFER_FIXED, 1));
        RValue_NewStringRef(&text, kText);
        bytes.resize(kValues * 16);
    }
    RValue Call(int32_t id, std::initializer_list<RValue> args) { return Bench_CallBuiltin(id, args); }
    void Rewind() { Call(seek, {buffer, Real(0), Real(0)}); }
    static RValue Real(double x) {
        RValue v{};
        RValue_InitReal(&v, x);
        return v;
    }

    int32_t write = -1, read = -1, seek = -1;
    RValue buffer{};
    RValue text{};
    std::vector<uint8_t> bytes;
};

Runtime& Rt() {
    static Runtime r;
    return r;
}

template <int32_t Type>
void Write_buffer(benchmark::State& state) {
    Runtime& r = Rt();
    const RValue type = Runtime::Real(Type);
    for (auto _ : state) {
        r.Rewind();
        for (int i = 0; i < kValues; ++i) {
            const RValue value = Type == BUFFER_STRING ? r.text : Runtime::Real(i * 0.25);
            RValue result = r.Call(r.write, {r.buffer, type, value});
            benchmark::DoNotOptimize(result.real);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <int32_t Type>
void Read_buffer(benchmark::State& state) {
    Runtime& r = Rt();
    const RValue type = Runtime::Real(Type);
    r.Rewind();
    for (int i = 0; i < kValues; ++i)
        r.Call(r.write, {r.buffer, type, Type == BUFFER_STRING ? r.text : Runtime::Real(i * 0.25)});
    for (auto _ : state) {
        r.Rewind();
        for (int i = 0; i < kValues; ++i) {
            RValue result = r.Call(r.read, {r.buffer, type});
            benchmark::DoNotOptimize(result.i64);
            RValue_Release(&result);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <int32_t Type>
void Write_memcpy(benchmark::State& state) {
    Runtime& r = Rt();
    uint8_t* out = r.bytes.data();
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < kValues; ++i) {
            if constexpr (Type == BUFFER_U8) {
                const uint8_t v = uint8_t(int32_t(i * 0.25));
                std::memcpy(out + at, &v, 1), at += 1;
            } else if constexpr (Type == BUFFER_F32) {
                const float v = float(i * 0.25);
                std::memcpy(out + at, &v, 4), at += 4;
            } else {
                const char* t = RValue_StringText(&r.text);
                const size_t n = std::strlen(t) + 1;
                std::memcpy(out + at, t, n), at += n;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <int32_t Type>
void Read_memcpy(benchmark::State& state) {
    Runtime& r = Rt();
    const uint8_t* in = r.bytes.data();
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < kValues; ++i) {
            if constexpr (Type == BUFFER_U8) {
                uint8_t v;
                std::memcpy(&v, in + at, 1), at += 1;
                benchmark::DoNotOptimize(v);
            } else if constexpr (Type == BUFFER_F32) {
                float v;
                std::memcpy(&v, in + at, 4), at += 4;
                benchmark::DoNotOptimize(v);
            } else {
                char text[16];
                const size_t n = std::strlen(reinterpret_cast<const char*>(in + at)) + 1;
                std::memcpy(text, in + at, n), at += n;
                benchmark::DoNotOptimize(text);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void U8_Write_buffer(benchmark::State& s) { Write_buffer<BUFFER_U8>(s); }
void U8_Write_memcpy(benchmark::State& s) { Write_memcpy<BUFFER_U8>(s); }
void U8_Read_buffer(benchmark::State& s) { Read_buffer<BUFFER_U8>(s); }
void U8_Read_memcpy(benchmark::State& s) { Read_memcpy<BUFFER_U8>(s); }
void F32_Write_buffer(benchmark::State& s) { Write_buffer<BUFFER_F32>(s); }
void F32_Write_memcpy(benchmark::State& s) { Write_memcpy<BUFFER_F32>(s); }
void F32_Read_buffer(benchmark::State& s) { Read_buffer<BUFFER_F32>(s); }
void F32_Read_memcpy(benchmark::State& s) { Read_memcpy<BUFFER_F32>(s); }
void String_Write_buffer(benchmark::State& s) { Write_buffer<BUFFER_STRING>(s); }
void String_Write_memcpy(benchmark::State& s) { Write_memcpy<BUFFER_STRING>(s); }
void String_Read_buffer(benchmark::State& s) { Read_buffer<BUFFER_STRING>(s); }
void String_Read_memcpy(benchmark::State& s) { Read_memcpy<BUFFER_STRING>(s); }

BENCHMARK(U8_Write_buffer);
BENCHMARK(U8_Write_memcpy);
BENCHMARK(U8_Read_buffer);
BENCHMARK(U8_Read_memcpy);
BENCHMARK(F32_Write_buffer);
BENCHMARK(F32_Write_memcpy);
BENCHMARK(F32_Read_buffer);
BENCHMARK(F32_Read_memcpy);
BENCHMARK(String_Write_buffer);
BENCHMARK(String_Write_memcpy);
BENCHMARK(String_Read_buffer);
BENCHMARK(String_Read_memcpy);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_buffer", "_memcpy", "builtin time / memcpy time, 1024 values");
    RunRatioBenchmarks(argc, argv, reporter);
}
