// The data-format library's readers on 1 and 10 MiB inputs, called through
// their global method values as a script calls them, against references
// measured in the same run:
// - PlumeBufferReadCSV against a memchr splitter building the same rows of
//   std::string (goal: at most 3 x), and against the same table read as a
//   script reads it, a buffer_read call per byte (goal: the reader at most a
//   tenth of that);
// - PlumeBufferReadMessagePack against a plain C++ decoder of the same bytes
//   into std::vector trees (goal: at most 2 x);
// - PlumeBufferReadTilemapNew of a 1024 x 1024 record onto a room's layer
//   against what a script writes without it: layer_tilemap_create and a loop
//   of tilemap_set over the same cells (goal: at most 1.5 x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/plume/native.h"
#include "platform/time/timing.h"
#include "runner/base/asset.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/asset_functions.h"
#include "runner/run/main_entry.h"
#include "support/bench_row.h"
#include "support/csv_split.h"
#include "support/median.h"
#include "support/plume_runtime.h"
#include "support/record_writer.h"

namespace {

std::vector<uint8_t> g_image;
CLinkTableBuilder g_builder;
CodeLinkBuiltinRef b_buffer_read = {"buffer_read", 0}, b_buffer_peek = {"buffer_peek", 0},
                   b_buffer_poke = {"buffer_poke", 0}, b_buffer_seek = {"buffer_seek", 0},
                   b_buffer_tell = {"buffer_tell", 0}, b_string_replace_all = {"string_replace_all", 0},
                   b_array_push = {"array_push", 0};

RValue Num(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}

// A builtin by its bound index, its arguments copied as running code passes
// them; the result is the caller's to release.
RValue CallBuiltin(const CodeLinkBuiltinRef& b, std::initializer_list<RValue> args) {
    RValue values[4];
    RValue* argv[4];
    int n = 0;
    for (const RValue& a : args) {
        values[n] = a;
        argv[n] = &values[n];
        ++n;
    }
    RValue result{};
    result.kind = KIND_UNDEFINED;
    Function_CallByIndex(nullptr, nullptr, result, n, b.index, argv);
    return result;
}

// A table of plain cells (no quotes, so a splitter on bytes makes the same
// rows): an id, a name, a number, a word; CRLF line ends.
std::string MakeCsv(size_t bytes) {
    std::string s = "id,name,score,tag\r\n";
    for (uint32_t i = 0; s.size() < bytes; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, "%u,drifter number %u,%u.%02u,glass\r\n", i, i * 7, i % 1000, i % 100);
        s += row;
    }
    return s;
}

// An array of records: {"id": n, "name": text, "score": float 64, "tags": [text, text], "ok": bool}.
std::vector<uint8_t> MakeMessagePack(size_t bytes) {
    RecordWriter body;
    uint32_t n = 0;
    while (body.bytes().size() < bytes) {
        body.U8(0x85).Bytes({0xA2, 'i', 'd'}).U8(0xCE).Be(n, 4);
        const std::string name = "drifter number " + std::to_string(n);
        body.Bytes({0xA4, 'n', 'a', 'm', 'e'}).U8(uint8_t(0xA0 | name.size())).Text(name);
        body.Bytes({0xA5, 's', 'c', 'o', 'r', 'e'}).U8(0xCB).Be(0x3FF8000000000000 + n, 8);
        body.Bytes({0xA4, 't', 'a', 'g', 's', 0x92, 0xA5, 'g', 'l', 'a', 's', 's', 0xA4, 'm', 'o', 't', 'e'});
        body.Bytes({0xA2, 'o', 'k', uint8_t(n % 2 ? 0xC3 : 0xC2)});
        ++n;
    }
    RecordWriter all;
    all.U8(0xDD).Be(n, 4).Text(std::string(body.bytes().begin(), body.bytes().end()));
    return all.bytes();
}

int32_t NewBuffer(const void* bytes, size_t n) {
    const int32_t id = Buffer_Create(int32_t(n), 1, 1);
    std::memcpy(Buffer_Get(id)->data, bytes, n);
    return id;
}

kvl::Value Ref(int32_t id) {
    RValue v{};
    RValue_InitRef(&v, REFTYPE_BUFFER, id);
    return kvl::Value(v);
}

// A reader through its global method value: (buffer, offset 0).
size_t CallReader(CodeLinkVarRef& reader, int32_t id) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    const kvl::Value method = kvl::Global(reader);
    const kvl::Value result = f.CallMethod(method, Ref(id), 0);
    return size_t(RValue_ArrayLength(&kvl::raw::Get(result)));
}

// What a frame's end does for the memory a read made and dropped: the
// collector frees it and the memory manager takes the blocks back, so the
// next read reuses them as the references' malloc does. Not timed: the
// references' frees are (their trees' destructors), the collection's is the
// frame's.
void Recycle() {
    GC_CollectFull();
    MemoryManager_MergeFreedByAddress();
}
void Recycle(benchmark::State& state) {
    state.PauseTiming();
    Recycle();
    state.ResumeTiming();
}

const std::string& Csv(size_t bytes) {
    static std::map<size_t, std::string> made;
    auto& s = made[bytes];
    if (s.empty()) s = MakeCsv(bytes);
    return s;
}
const std::vector<uint8_t>& Pack(size_t bytes) {
    static std::map<size_t, std::vector<uint8_t>> made;
    auto& s = made[bytes];
    if (s.empty()) s = MakeMessagePack(bytes);
    return s;
}

void BM_CsvPlume(benchmark::State& state) {
    const std::string& text = Csv(size_t(state.range(0)));
    const int32_t id = NewBuffer(text.data(), text.size());
    // A first read, untimed: the memory manager's pages are then the
    // program's, as the references' malloc pages are after their first run.
    CallReader(plume::v_PlumeBufferReadCSV, id);
    Recycle();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallReader(plume::v_PlumeBufferReadCSV, id));
        Recycle(state);
    }
    Buffer_Free(id);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// Rows of cells by memchr: a line at a time, a cell at a time.
void BM_CsvMemchr(benchmark::State& state) {
    const std::string& text = Csv(size_t(state.range(0)));
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        BenchSplitCsv(text, rows);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// The same table read as a script reads it without the native reader: per
// byte a buffer_read and a buffer_peek of the byte before it; per cell the
// zero byte poked behind it, a seek, one buffer_read of the cell as a string,
// the byte poked back, string_replace_all of the doubled quote and an
// array_push; per row a new array pushed onto the result. (The table has no
// quotes, so the quote handling's own calls are left out.)
void BM_CsvPerByte(benchmark::State& state) {
    const std::string& text = Csv(size_t(state.range(0)));
    // One byte more for the terminator a script writes at the end.
    std::string withEnd = text;
    withEnd.push_back('\0');
    const int32_t id = NewBuffer(withEnd.data(), withEnd.size());
    RValue buffer{};
    RValue_InitRef(&buffer, REFTYPE_BUFFER, id);
    RValue quote{}, escape{};
    RValue_NewStringRef(&quote, "\"");
    RValue_NewStringRef(&escape, "\"\"");
    constexpr double kU8 = 1, kString = 11, kSeekStart = 0;
    for (auto _ : state) {
        Buffer_Get(id)->position = 0;
        plume::Held root, row;
        plume::NewArray(root.get());
        bool rowOpen = false;
        double cellStart = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            const RValue byte = CallBuiltin(b_buffer_read, {buffer, Num(kU8)});
            const RValue prev = CallBuiltin(b_buffer_peek, {buffer, Num(double(i) - 1), Num(kU8)});
            const int b = byte.i32;
            const int p = RValue_GetKind(&prev) == KIND_INT32 ? prev.i32 : -1;
            bool take = b == ',' || b == 0;
            bool rowEnds = false;
            if (b == '\n' || b == '\r') {
                if (p != '\n' && p != '\r') {
                    rowEnds = true;
                    take = p != ',';
                    if (!take) cellStart += 1;
                } else {
                    cellStart += 1;
                }
            }
            if (take) {
                const RValue end = CallBuiltin(b_buffer_tell, {buffer});
                const RValue kept = CallBuiltin(b_buffer_peek, {buffer, Num(end.real - 1), Num(kU8)});
                CallBuiltin(b_buffer_poke, {buffer, Num(end.real - 1), Num(kU8), Num(0)});
                CallBuiltin(b_buffer_seek, {buffer, Num(kSeekStart), Num(cellStart)});
                RValue cell = CallBuiltin(b_buffer_read, {buffer, Num(kString)});
                CallBuiltin(b_buffer_poke, {buffer, Num(end.real - 1), Num(kU8), kept});
                RValue replaced = CallBuiltin(b_string_replace_all, {cell, escape, quote});
                if (!rowOpen) {
                    row.Reset();
                    plume::NewArray(row.get());
                    RValue pushed = CallBuiltin(b_array_push, {*root.get(), *row.get()});
                    RValue_Release(&pushed);
                    rowOpen = true;
                }
                RValue pushed = CallBuiltin(b_array_push, {*row.get(), replaced});
                RValue_Release(&pushed);
                RValue_Release(&replaced);
                RValue_Release(&cell);
                cellStart = end.real;
                if (b == 0) break;
            }
            if (rowEnds) rowOpen = false;
        }
        benchmark::DoNotOptimize(RValue_ArrayLength(root.get()));
        root.Reset();
        row.Reset();
        Recycle(state);
    }
    RValue_Release(&quote);
    RValue_Release(&escape);
    Buffer_Free(id);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_MessagePackPlume(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Pack(size_t(state.range(0)));
    const int32_t id = NewBuffer(bytes.data(), bytes.size());
    CallReader(plume::v_PlumeBufferReadMessagePack, id);
    Recycle();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallReader(plume::v_PlumeBufferReadMessagePack, id));
        Recycle(state);
    }
    Buffer_Free(id);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// A plain decoder of the families the document holds into a tree of vectors.
struct Node {
    enum Kind { kNil, kBool, kInt, kReal, kText, kArray, kMap } kind = kNil;
    int64_t i = 0;
    double d = 0;
    std::string text;
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
};

struct Decoder {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t Be(int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = (v << 8) | *p++;
        return v;
    }
    Node Value() {
        Node n;
        const uint8_t t = *p++;
        if (t <= 0x7F) {
            n.kind = Node::kInt;
            n.i = t;
        } else if ((t & 0xF0) == 0x80 || t == 0xDE || t == 0xDF) {
            const uint64_t count = t == 0xDE ? Be(2) : t == 0xDF ? Be(4) : t & 0x0F;
            n.kind = Node::kMap;
            n.members.reserve(count);
            for (uint64_t k = 0; k < count; ++k) {
                Node key = Value();
                n.members.emplace_back(std::move(key.text), Value());
            }
        } else if ((t & 0xF0) == 0x90 || t == 0xDC || t == 0xDD) {
            const uint64_t count = t == 0xDC ? Be(2) : t == 0xDD ? Be(4) : t & 0x0F;
            n.kind = Node::kArray;
            n.items.reserve(count);
            for (uint64_t k = 0; k < count; ++k) n.items.push_back(Value());
        } else if ((t & 0xE0) == 0xA0 || t == 0xD9) {
            const uint64_t len = t == 0xD9 ? Be(1) : t & 0x1F;
            n.kind = Node::kText;
            n.text.assign(reinterpret_cast<const char*>(p), len);
            p += len;
        } else if (t == 0xC2 || t == 0xC3) {
            n.kind = Node::kBool;
            n.i = t == 0xC3;
        } else if (t == 0xCE) {
            n.kind = Node::kInt;
            n.i = int64_t(Be(4));
        } else if (t == 0xCB) {
            const uint64_t bits = Be(8);
            n.kind = Node::kReal;
            std::memcpy(&n.d, &bits, 8);
        }
        return n;
    }
};

void BM_MessagePackVector(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Pack(size_t(state.range(0)));
    {
        // A first decode, untimed, as the reader's first read is.
        Decoder d{bytes.data(), bytes.data() + bytes.size()};
        benchmark::DoNotOptimize(d.Value().items.size());
    }
    for (auto _ : state) {
        Decoder d{bytes.data(), bytes.data() + bytes.size()};
        const Node root = d.Value();
        benchmark::DoNotOptimize(root.items.size());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// A tileset of eight 4 x 4 tiles and the room's layer the tilemaps go on.
constexpr const char* kAssets =
    "texture_page width=32 height=4\n"
    "page_entry 0 source=0,0,32,4 target=0,0,32,4 size=32,4\n"
    "tileset ts_floor entry=0 tile=4,4 columns=8 frame_count=1 tile_count=8 frames=0,1,2,3,4,5,6,7\n";
CRoom* g_room = nullptr;
CodeLinkVarRef tv_message = {"message", -1};
CLayer* g_layer = nullptr;

// The tilemaps a read or a loop left on the layer go, untimed.
void ClearLayer(benchmark::State& state) {
    state.PauseTiming();
    while (CLayerElement* e = g_layer->elements.first) LayerManager_RemoveElement(g_room, g_layer, e, false, true);
    state.ResumeTiming();
}

// The cell of column x, row y.
uint32_t Cell(uint32_t x, uint32_t y) { return (x * 31 + y) % 8; }

void BM_TilemapRecord(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    RecordWriter record;
    record.F64(0).F64(0).U32(n).U32(n).Str("ts_floor");
    for (uint32_t x = 0; x < n; ++x)
        for (uint32_t y = 0; y < n; ++y) record.U32(Cell(x, y));
    const int32_t id = NewBuffer(record.bytes().data(), record.bytes().size());
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    const kvl::Value method = kvl::Global(plume::v_PlumeBufferReadTilemapNew);
    const kvl::Value buffer = Ref(id);
    for (auto _ : state) {
        try {
            kvl::TryBlock block;
            const kvl::Value map = f.CallMethod(method, buffer, 0, "Ground"_k);
            benchmark::DoNotOptimize(map.Kind());  // undefined: the reader gives nothing back
        } catch (const kvl::Exception& e) {
            const kvl::Value error = e.value;
            const kvl::Value message = f.Of(error, tv_message);
            state.SkipWithError(message.Text() ? message.Text() : "the reader raised");
            break;
        }
        ClearLayer(state);
    }
    Buffer_Free(id);
}

// As a script writes it: the tilemap made, then every cell set by column.
void BM_TilemapSetLoop(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    const int32_t tileset = Asset_FindByName("ts_floor", ASSET_TILESET);
    for (auto _ : state) {
        const kvl::Value map = f.Call(plume::b_layer_tilemap_create, g_layer->id, 0, 0, tileset, n, n);
        for (int32_t x = 0; x < n; ++x)
            for (int32_t y = 0; y < n; ++y) f.Call(plume::b_tilemap_set, map, Cell(uint32_t(x), uint32_t(y)), x, y);
        ClearLayer(state);
    }
}

constexpr int64_t kMiB = 1 << 20;
BENCHMARK(BM_TilemapRecord)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilemapSetLoop)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvPlume)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvMemchr)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvPerByte)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePackPlume)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePackVector)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);

// Keeps the median time of every case, then prints the three ratios per size.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                nanos_[r.run_name.function_name][r.run_name.args] = samples_.Add(
                    r.benchmark_name(), r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const struct {
            const char *what, *subject, *reference, *title, *goal;
        } kPairs[] = {
            {"PlumeBufferReadCSV", "BM_CsvPlume", "BM_CsvMemchr", "memchr splitter ", "<= 3"},
            {"PlumeBufferReadCSV vs per-byte buffer_read", "BM_CsvPlume", "BM_CsvPerByte", "per-byte buffer_read ",
             "<= 0.1"},
            {"PlumeBufferReadMessagePack", "BM_MessagePackPlume", "BM_MessagePackVector", "std::vector decoder ",
             "<= 2"},
        };
        for (const auto& [size, t] : nanos_["BM_TilemapRecord"]) {
            const auto ref = nanos_["BM_TilemapSetLoop"].find(size);
            if (ref == nanos_["BM_TilemapSetLoop"].end() || ref->second <= 0) continue;
            const std::string label = "PlumeBufferReadTilemapNew " + size + " x " + size;
            std::printf("%-56s %8.2f\n", label.c_str(), t / ref->second);
            BenchRow(label, BenchTime(t), "tilemap_set loop " + BenchTime(ref->second), t / ref->second, "<= 1.5");
        }
        for (const auto& pair : kPairs)
            for (const auto& [size, t] : nanos_[pair.subject]) {
                const auto ref = nanos_[pair.reference].find(size);
                if (ref == nanos_[pair.reference].end() || ref->second <= 0) continue;
                const std::string label =
                    std::string(pair.what) + " " + std::to_string(std::stoll(size) / kMiB) + " MiB";
                std::printf("%-56s %8.2f\n", label.c_str(), t / ref->second);
                BenchRow(label, BenchTime(t), pair.title + BenchTime(ref->second), t / ref->second, pair.goal);
            }
    }

private:
    std::map<std::string, std::map<std::string, double>> nanos_;
    BenchSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
    RuntimeState_Reset();
    std::string error;
    if (!PlumeRuntime_Load(
            &g_image, &g_builder, &error,
            [](CLinkTableBuilder& b) {
                b.Variable(&tv_message);
                for (CodeLinkBuiltinRef* r : {&b_buffer_read, &b_buffer_peek, &b_buffer_poke, &b_buffer_seek,
                                              &b_buffer_tell, &b_string_replace_all, &b_array_push})
                    b.Builtin(r);
            },
            kAssets)) {
        std::fprintf(stderr, "bench_plume_readers: %s\n", error.c_str());
        return 1;
    }
    AssetFunctions_InstallLookups();
    g_room = Room_Find(0);
    Room_SetCurrent(g_room, 0);
    g_layer = LayerManager_AddLayer(g_room, 0, "Ground", LAYER_SPACE_ROOM);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
