// The vertex writers as running code calls them, 1024 vertices of a position
// (float2) and a colour a run: the checked builtins, the unchecked ones that
// kvl_release_mode selects, and the typed entries compiled code calls. The
// reference moves the same bytes, converted the same way, with one memcpy per
// value into a plain byte array. Printed as ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/run/main_entry.h"
#include "support/call_builtin.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kVertices = 1024;

struct Runtime {
    Runtime() {
        Runner_InstallHooks();
        VertexFunctions_Register();
        VertexFormat_Begin();
        VertexFormat_AddElement(kVertexType_Float2, kVertexUsage_Position);
        VertexFormat_AddElement(kVertexType_Colour, kVertexUsage_Colour);
        format = VertexFormat_End();
        id = VertexBuffer_Create(kVerticesBytes);
        RValue_InitRef(&buffer, REFTYPE_VERTEX_BUFFER, id);
        Function_Find("vertex_position", &position);
        Function_Find("vertex_colour", &colour);
        bytes.resize(kVerticesBytes);
    }
    void Call(int32_t fn, std::initializer_list<RValue> args) { Bench_CallBuiltin(fn, args); }
    static RValue Real(double x) {
        RValue v{};
        RValue_InitReal(&v, x);
        return v;
    }
    static constexpr uint32_t kVerticesBytes = kVertices * 12;
    int32_t format = -1, id = -1, position = -1, colour = -1;
    RValue buffer{};
    std::vector<uint8_t> bytes;
};

Runtime& Rt() {
    static Runtime r;
    return r;
}

void Builtins(benchmark::State& state, bool checked) {
    Runtime& r = Rt();
    VertexFunctions_SelectFast(checked);
    for (auto _ : state) {
        vertex_begin_direct(r.id, r.format);
        for (int i = 0; i < kVertices; ++i) {
            r.Call(r.position, {r.buffer, Runtime::Real(i * 0.5), Runtime::Real(i)});
            r.Call(r.colour, {r.buffer, Runtime::Real(0xFFFFFF), Runtime::Real(1)});
        }
        vertex_end_direct(r.id);
        benchmark::ClobberMemory();
    }
    VertexFunctions_SelectFast(true);
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void Reference(benchmark::State& state) {
    Runtime& r = Rt();
    uint8_t* out = r.bytes.data();
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < kVertices; ++i) {
            const float xy[2] = {float(i * 0.5), float(i)};
            const uint32_t c = (uint32_t(1.0 * 255.0) << 24) | 0xFFFFFFu;
            std::memcpy(out + at, xy, 8), at += 8;
            std::memcpy(out + at, &c, 4), at += 4;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void Checked_writer(benchmark::State& s) { Builtins(s, true); }
void Checked_memcpy(benchmark::State& s) { Reference(s); }
void Unchecked_writer(benchmark::State& s) { Builtins(s, false); }
void Unchecked_memcpy(benchmark::State& s) { Reference(s); }
void Typed_writer(benchmark::State& state) {
    Runtime& r = Rt();
    for (auto _ : state) {
        vertex_begin_direct(r.id, r.format);
        for (int i = 0; i < kVertices; ++i) {
            vertex_position_direct(r.id, float(i * 0.5), float(i));
            vertex_colour_direct(r.id, 0xFFFFFF, 1.0f);
        }
        vertex_end_direct(r.id);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
void Typed_memcpy(benchmark::State& s) { Reference(s); }

BENCHMARK(Checked_writer);
BENCHMARK(Checked_memcpy);
BENCHMARK(Unchecked_writer);
BENCHMARK(Unchecked_memcpy);
BENCHMARK(Typed_writer);
BENCHMARK(Typed_memcpy);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_writer", "_memcpy", "vertex writer time / memcpy time, 1024 vertices");
    reporter.Goal("Checked", "4");
    reporter.Goal("Unchecked", "2");
    reporter.Goal("Typed", "2");
    RunRatioBenchmarks(argc, argv, reporter);
}
