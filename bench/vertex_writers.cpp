// The vertex writers, 1024 vertices of a position (float2) and a colour a run,
// at each layer a call passes through, so the table shows where the time goes:
//   bytecode   a bytecode loop run by the interpreter calling vertex_position
//              and vertex_colour by name, as a game does; beside it the same
//              loop calling a builtin that does nothing with the same
//              arguments (the call layer's own cost, the floor of that row);
//   table      each call through Function_CallByIndex (the arguments copied
//              in and the builtin made current), as other native code calls;
//   core       the registered function itself, handed an argument array as
//              the interpreter hands its stack;
//   typed      the typed entries compiled code calls, no argument array
//              (inline), one call a writer;
//   vertex     the typed whole-vertex entry: both writes as one call, the
//              buffer's cursor tested once a vertex;
//   cursor     the typed entries (cursor) and the whole-vertex entry
//              (cursor_vertex) through a VertexCursor held for the loop.
// Checked and unchecked (kvl_release_mode) writers each. The reference moves
// the same bytes, converted the same way, with one memcpy per value into a
// plain byte array. Printed as ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "asm.h"
#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/global_vars.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/run/main_entry.h"
#include "support/bytecode_program.h"
#include "support/call_builtin.h"
#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kVertices = 1024;

// fill(buffer): for (i = 0; i < 1024; i++) { {POS}(buffer, i * 0.5, i); {COL}(buffer, 0xFFFFFF, 1); }
const char* kFillAsm = R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    pushl.v local.i
    push.d 1024
    set.d.v lt
    bf done
    pushl.v local.i
    pushl.v local.i
    push.d 0.5
    mul.d.v
    push.v arg.#{A0}
    call {POS} 3
    popz.v
    push.d 1
    conv.d.v
    push.d 16777215
    conv.d.v
    push.v arg.#{A0}
    call {COL} 3
    popz.v
    pushl.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.d 0
    conv.d.v
    ret.v
)";

void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

struct Runtime {
    Runtime() {
        BenchProgram_InitRuntime();
        Runner_InstallHooks();
        VertexFunctions_Register();
        Function_Add("bench_nothing", F_Nothing, 3, 1);
        Function_MarkLeaf("bench_nothing");  // a leaf, as the writers are
        VertexFormat_Begin();
        VertexFormat_AddElement(kVertexType_Float2, kVertexUsage_Position);
        VertexFormat_AddElement(kVertexType_Colour, kVertexUsage_Colour);
        format = VertexFormat_End();
        id = VertexBuffer_Create(kVerticesBytes);
        RValue_InitRef(&buffer, REFTYPE_VERTEX_BUFFER, id);
        Function_Find("vertex_position", &position);
        Function_Find("vertex_colour", &colour);
        bytes.resize(kVerticesBytes);
        loaded = LoadScripts();
    }
    // Script 0 calls the writers, script 1 the builtin that does nothing.
    bool LoadScripts() {
        const std::string argument = std::to_string(BuiltinVar_Find("argument") + 1);
        CWadWriter w;
        w.AddHeader({});
        std::vector<WadVariable> vars;
        std::vector<WadFunction> funcs;
        const std::map<std::string, std::string> writers = {
            {"A0", argument}, {"POS", "vertex_position"}, {"COL", "vertex_colour"}};
        const std::map<std::string, std::string> nothing = {
            {"A0", argument}, {"POS", "bench_nothing"}, {"COL", "bench_nothing"}};
        const uint32_t a = Asm_AddBlob(
            w, Asm_Assemble(BenchProgram_Substitute(kFillAsm, writers), Asm_WriterOptions(w)), vars, funcs);
        const uint32_t b = Asm_AddBlob(
            w, Asm_Assemble(BenchProgram_Substitute(kFillAsm, nothing), Asm_WriterOptions(w)), vars, funcs);
        w.AddCode({{"fill", a, 1, 1}, {"fill_nothing", b, 1, 1}});
        w.AddScripts({{false, "fill", 0, false}, {false, "fill_nothing", 1, false}});
        return BenchProgram_Load(w, vars, funcs, image) && Script_Prepare();
    }
    void RunScript(int index) {
        kvl::Value r;
        VM_Execute(Script_GetByIndex(index)->code, nullptr, nullptr, kvl::raw::Slot(r), nullptr, 1, &buffer);
    }
    static RValue Real(double x) {
        RValue v{};
        RValue_InitReal(&v, x);
        return v;
    }
    static constexpr uint32_t kVerticesBytes = kVertices * 12;
    int32_t format = -1, id = -1, position = -1, colour = -1;
    RValue buffer{};
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> image;
    bool loaded = false;
};

Runtime& Rt() {
    static Runtime r;
    return r;
}

// The fills are functions of their own so that callgrind can count one
// (--toggle-collect='*Fill1*'), 1024 vertices a call.
//
// Where a loop's code lies within 64-byte lines moves its time by a tenth
// and more here (the same instructions: the unchecked cursor fill read 2.00
// with its loop from byte 48 of a line and 1.78 from byte 32), so a row read
// whatever place the code before it in this file gave its loop. The
// reference starts on a line; each writer fill is compiled at four places,
// starting on a line and running 0, 16, 32 or 48 bytes of no-ops first
// (once a call), and a row's timed call runs its fills at each place in
// turn: its ratio is that of a loop at any place within a line.
constexpr int kPlaces = 4;
template <int kPlace>
[[gnu::always_inline]] inline void FillPlace() {
    if constexpr (kPlace > 0) asm volatile(".skip %c0, 0x90" ::"i"(kPlace * 16));
}

[[gnu::noinline, gnu::aligned(64)]] void ReferenceFill1(uint8_t* out) {
    size_t at = 0;
    for (int i = 0; i < kVertices; ++i) {
        const float xy[2] = {float(i * 0.5), float(i)};
        const uint32_t c = (uint32_t(1.0 * 255.0) << 24) | 0xFFFFFFu;
        std::memcpy(out + at, xy, 8), at += 8;
        std::memcpy(out + at, &c, 4), at += 4;
    }
}

// Each row times its writer against the reference in interleaved pairs
// (support/pair_timing.h): a timed call of either is kRunsAPair fills, so
// that the clock's own cost stays below a hundredth of it.
constexpr int kRunsAPair = 4;

std::map<std::string, PairSamples>& Rows() {
    static std::map<std::string, PairSamples> rows;
    return rows;
}

// Times `fill` (the writes of one fill of the buffer, between begin and end)
// in the mode given against the reference; `writes`: whether it writes the vertices.
template <class Fill>
void WriterPairs(benchmark::State& state, const char* row, bool checked, Fill&& fill, bool writes = true) {
    Runtime& r = Rt();
    VertexFunctions_SelectFast(checked);
    uint8_t* out = r.bytes.data();
    BenchTimePairs(
        state, Rows()[row],
        [&] {
            for (int k = 0; k < kRunsAPair; ++k) {
                vertex_begin_direct(r.id, r.format);
                fill();
                vertex_end_direct(r.id);
                benchmark::ClobberMemory();
            }
        },
        [&] {
            for (int k = 0; k < kRunsAPair; ++k) {
                ReferenceFill1(out);
                benchmark::ClobberMemory();
            }
        },
        kRunsAPair);
    VertexFunctions_SelectFast(true);
    if (writes && VertexBuffer_Get(r.id)->vertexCount != kVertices) state.SkipWithError("the wrong number of vertices");
    state.SetItemsProcessed(state.iterations() * kVertices * kRunsAPair);
}

void Table(benchmark::State& state, const char* row, bool checked) {
    Runtime& r = Rt();
    WriterPairs(state, row, checked, [&] {
        for (int i = 0; i < kVertices; ++i) {
            Bench_CallBuiltin(r.position, {r.buffer, Runtime::Real(i * 0.5), Runtime::Real(i)});
            Bench_CallBuiltin(r.colour, {r.buffer, Runtime::Real(0xFFFFFF), Runtime::Real(1)});
        }
    });
}

void Core(benchmark::State& state, const char* row, bool checked) {
    Runtime& r = Rt();
    VertexFunctions_SelectFast(checked);
    BuiltinFunction position = nullptr, colour = nullptr;
    Function_GetByIndex(r.position, nullptr, &position, nullptr);
    Function_GetByIndex(r.colour, nullptr, &colour, nullptr);
    RValue args[3] = {r.buffer, Runtime::Real(0), Runtime::Real(0)};
    RValue result{};
    WriterPairs(state, row, checked, [&] {
        for (int i = 0; i < kVertices; ++i) {
            args[1].real = i * 0.5;
            args[2].real = i;
            position(result, nullptr, nullptr, 3, args);
            args[1].real = 0xFFFFFF;
            args[2].real = 1;
            colour(result, nullptr, nullptr, 3, args);
        }
    });
}

void Bytecode(benchmark::State& state, const char* row, bool checked, int script) {
    Runtime& r = Rt();
    if (!r.loaded) {
        state.SkipWithError("the bytecode program does not load");
        return;
    }
    // The builtin that does nothing writes no vertex.
    WriterPairs(state, row, checked, [&] { r.RunScript(script); }, script == 0);
}

// The buffer's id is a local, as in a compiled function.
template <int kPlace>
[[gnu::noinline, gnu::aligned(64)]] void TypedFill1(int32_t id) {
    FillPlace<kPlace>();
    for (int i = 0; i < kVertices; ++i) {
        vertex_position_direct(id, float(i * 0.5), float(i));
        vertex_colour_direct(id, 0xFFFFFF, 1.0f);
    }
}
template <int kPlace>
[[gnu::noinline, gnu::aligned(64)]] void TypedVertexFill1(int32_t id) {
    FillPlace<kPlace>();
    for (int i = 0; i < kVertices; ++i)
        vertex_write_direct(id, VertexPart_Position(float(i * 0.5), float(i)), VertexPart_Colour(0xFFFFFF, 1.0f));
}
// The same two fills through a cursor made after begin, as a compiled loop holds one.
template <int kPlace>
[[gnu::noinline, gnu::aligned(64)]] void CursorFill1(int32_t id) {
    FillPlace<kPlace>();
    VertexCursor c(id);
    for (int i = 0; i < kVertices; ++i) {
        vertex_part_direct(c, VertexPart_Position(float(i * 0.5), float(i)));
        vertex_part_direct(c, VertexPart_Colour(0xFFFFFF, 1.0f));
    }
}
template <int kPlace>
[[gnu::noinline, gnu::aligned(64)]] void CursorVertexFill1(int32_t id) {
    FillPlace<kPlace>();
    VertexCursor c(id);
    for (int i = 0; i < kVertices; ++i)
        vertex_write_direct(c, VertexPart_Position(float(i * 0.5), float(i)), VertexPart_Colour(0xFFFFFF, 1.0f));
}
using FillAt = void (*)(int32_t);
// A fill at each place, in turn.
void FillRun(benchmark::State& state, const char* row, bool checked, const FillAt (&fills)[kPlaces]) {
    const int32_t id = Rt().id;
    int place = 0;
    WriterPairs(state, row, checked, [&] {
        fills[place](id);
        place = (place + 1) % kPlaces;
    });
}
const FillAt kTypedFills[kPlaces] = {TypedFill1<0>, TypedFill1<1>, TypedFill1<2>, TypedFill1<3>};
const FillAt kTypedVertexFills[kPlaces] = {TypedVertexFill1<0>, TypedVertexFill1<1>, TypedVertexFill1<2>,
                                           TypedVertexFill1<3>};
const FillAt kCursorFills[kPlaces] = {CursorFill1<0>, CursorFill1<1>, CursorFill1<2>, CursorFill1<3>};
const FillAt kCursorVertexFills[kPlaces] = {CursorVertexFill1<0>, CursorVertexFill1<1>, CursorVertexFill1<2>,
                                            CursorVertexFill1<3>};

#define WRITER_ROW(name, ...) \
    void name(benchmark::State& s) { __VA_ARGS__; } \
    BENCHMARK(name)->UseManualTime();
WRITER_ROW(Checked_bytecode, Bytecode(s, "Checked_bytecode", true, 0))
WRITER_ROW(Unchecked_bytecode, Bytecode(s, "Unchecked_bytecode", false, 0))
WRITER_ROW(Nothing_bytecode, Bytecode(s, "Nothing_bytecode", true, 1))
WRITER_ROW(Checked, Table(s, "Checked", true))
WRITER_ROW(Unchecked, Table(s, "Unchecked", false))
WRITER_ROW(Checked_core, Core(s, "Checked_core", true))
WRITER_ROW(Unchecked_core, Core(s, "Unchecked_core", false))
WRITER_ROW(Checked_typed, FillRun(s, "Checked_typed", true, kTypedFills))
WRITER_ROW(Unchecked_typed, FillRun(s, "Unchecked_typed", false, kTypedFills))
WRITER_ROW(Checked_vertex, FillRun(s, "Checked_vertex", true, kTypedVertexFills))
WRITER_ROW(Unchecked_vertex, FillRun(s, "Unchecked_vertex", false, kTypedVertexFills))
WRITER_ROW(Checked_cursor, FillRun(s, "Checked_cursor", true, kCursorFills))
WRITER_ROW(Unchecked_cursor, FillRun(s, "Unchecked_cursor", false, kCursorFills))
WRITER_ROW(Checked_cursor_vertex, FillRun(s, "Checked_cursor_vertex", true, kCursorVertexFills))
WRITER_ROW(Unchecked_cursor_vertex, FillRun(s, "Unchecked_cursor_vertex", false, kCursorVertexFills))

// The pairs' ratios split by the memcpy's own time: this VM runs for
// seconds at a time in a slower state (the memcpy a quarter and more slower),
// in which the writes by id slow more than the memcpy and the cursors do not,
// so a row's median moves with the share of its pairs taken in that state.
// `fast` holds the ratios of the pairs whose memcpy took at most `limit` ns.
struct PairLevels {
    std::vector<double> fast, slow;
};
PairLevels SplitPairs(const PairSamples& s, double limit) {
    PairLevels l;
    for (size_t i = 0; i < s.ratio.size(); ++i) (s.reference[i] <= limit ? l.fast : l.slow).push_back(s.ratio[i]);
    return l;
}

// Google Benchmark's table, then a line per row: the median of its pairs'
// ratios with their 10th to 90th percentile, the reference's median time
// with its own, and the ratios' medians over the pairs whose memcpy ran at
// the run's fast level (within a tenth of the run's fastest tenth of
// memcpys) and over the others, with their counts; then the rows'
// BENCH_ROW lines.
class VertexWriterReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        double fastest = 0;
        for (const auto& [row, s] : Rows()) {
            const double p10 = BenchPercentile(s.reference, 0.1);
            if (fastest == 0 || p10 < fastest) fastest = p10;
        }
        std::printf("\n%s, interleaved pairs: ratio median [p10-p90], memcpy median [p10-p90], pairs; "
                    "ratio median with the memcpy at its fast level (pairs) / slower (pairs)\n",
                    kLabel);
        for (const auto& [row, s] : Rows()) {
            const PairLevels l = SplitPairs(s, fastest * 1.1);
            std::printf("  %-24s %7.2f [%.2f-%.2f]  %s [%s-%s]  %zu   %.2f (%zu) / %.2f (%zu)\n", row.c_str(),
                        BenchMedian(s.ratio), BenchPercentile(s.ratio, 0.1), BenchPercentile(s.ratio, 0.9),
                        BenchTime(BenchMedian(s.reference) / kRunsAPair).c_str(),
                        BenchTime(BenchPercentile(s.reference, 0.1) / kRunsAPair).c_str(),
                        BenchTime(BenchPercentile(s.reference, 0.9) / kRunsAPair).c_str(), s.ratio.size(),
                        BenchMedian(l.fast), l.fast.size(), BenchMedian(l.slow), l.slow.size());
        }
        for (const auto& [row, s] : Rows()) {
            BenchPairRow(std::string(kLabel) + ": " + row, s, "memcpy ", Goal(row), kRunsAPair);
        }
    }
    static constexpr const char* kLabel = "vertex writer time / memcpy time, 1024 vertices";

private:
    // A memcpy per value is the goal of the entries compiled code calls (4
    // checked, 2 unchecked). A call through the builtin table hands the
    // builtin's own body (the core rows, 10 to 16 times the memcpy) its
    // arguments copied into an array, a reset result and the running builtin,
    // about as much again; the bytecode rows add the interpreter's call of a
    // builtin, whose floor is Nothing_bytecode (about 62): their goals are
    // against those costs (bench/README.md).
    static const char* Goal(const std::string& row) {
        if (row == "Checked") return "40";
        if (row == "Unchecked") return "30";
        if (row == "Checked_bytecode") return "85";
        if (row == "Unchecked_bytecode") return "80";
        if (row == "Checked_core") return "20";
        if (row == "Unchecked_core") return "12";
        return row.starts_with("Checked") ? "4" : row.starts_with("Unchecked") ? "2" : "-";
    }
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    VertexWriterReporter reporter;
    RunRatioBenchmarks(argc, argv, reporter);
}
