// The data-format library's writers on a value tree of about 1 MiB of JSON
// (records of a game's save: numbers, names, a flag and a short list), called
// through their global method values as a script calls them, each timed in
// interleaved pairs against a reference in the same run:
// - PlumeBufferWriteJSON, compact and pretty, against json-c's
//   json_object_to_json_string_ext on the same tree built as json-c objects
//   (building them is not timed; goal: at most 3 x);
// - PlumeBufferWriteBinary against a memcpy of the bytes it wrote (the
//   bandwidth floor; goal: at most 10 x);
// - PlumeBufferWriteMessagePack against a plain C++ encoder of the same tree
//   (a switch per kind writing into a std::vector<uint8_t>, members in the
//   same order; goal: at most 4 x);
// - PlumeDeepCopy against a plain recursive C++ copy of the same tree over
//   the runtime's value calls (new structs and arrays, members stored by id,
//   the static struct kept; goal: at most 2 x).
// The writers write into one grow buffer sought back to 0 for each call, as
// json-c serialises into the string buffer its object keeps.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/plume/json_reader.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "runner/world/struct_functions.h"
#include "support/json_records.h"
#include "support/library_bench.h"
#include "support/pair_timing.h"
#include "support/plume_runtime.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

std::vector<uint8_t> g_image;
CLinkTableBuilder g_builder;

// The tree Plume's JSON reader makes of the text, and json-c's.
struct Trees {
    kvl::Value plume;
    json_object* jsonc = nullptr;
};

const Trees& TheTrees() {
    static const Trees* trees = [] {
        auto* t = new Trees;
        const std::string text = BenchJsonRecords(kMiB);
        RValue v{};
        v.kind = KIND_UNDEFINED;
        int64_t end = 0;
        PlumeJson_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, &v, &end);
        t->plume = kvl::raw::Adopt(v);
        t->jsonc = json_tokener_parse(text.c_str());
        return t;
    }();
    return *trees;
}


// Calls the writer's global method on the buffer, sought to 0 first; false
// when it raised.
bool Write(CodeLinkVarRef& writer, int32_t buffer, std::initializer_list<kvl::Value> rest) {
    Buffer_Get(buffer)->position = 0;
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_BUFFER, buffer);
    const kvl::Value b(ref);
    const kvl::Value method = kvl::Global(writer);
    const kvl::Value* r = rest.begin();
    try {
        kvl::TryBlock block;
        if (rest.size() == 1) f.CallMethod(method, b, r[0]);
        else if (rest.size() == 2) f.CallMethod(method, b, r[0], r[1]);
        else f.CallMethod(method, b, r[0], r[1], r[2]);
    } catch (const kvl::Exception&) {
        return false;
    }
    return true;
}

void BM_Json(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const bool pretty = state.range(0) != 0;
    const std::string row = std::string("JSON ") + (pretty ? "pretty" : "compact") +
                            " / json-c json_object_to_json_string_ext, 1 MiB";
    BenchPairRows()[row].goal = "3";
    const int32_t buffer = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
    const int flags = pretty ? JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_PRETTY_TAB : JSON_C_TO_STRING_PLAIN;
    bool ok = true;
    size_t written = 0, reference = 0;
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] {
            ok = Write(plume::v_PlumeBufferWriteJSON, buffer, {trees.plume, kvl::Value(pretty), kvl::Value(false)}) && ok;
            written = Buffer_Get(buffer)->position;
        },
        [&] { reference = std::strlen(json_object_to_json_string_ext(trees.jsonc, flags)); });
    if (!ok) state.SkipWithError("the writer raised an error");
    state.counters["plume_bytes"] = double(written);
    state.counters["jsonc_bytes"] = double(reference);
    Buffer_Free(buffer);
}

void BM_Binary(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const std::string row = "binary / memcpy of its output, 1 MiB tree";
    BenchPairRows()[row].goal = "10";
    const int32_t buffer = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
    bool ok = Write(plume::v_PlumeBufferWriteBinary, buffer, {trees.plume, kvl::Value(false)});
    const IBuffer* b = Buffer_Get(buffer);
    std::vector<uint8_t> output(b->data, b->data + b->position), copy(output.size());
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] { ok = Write(plume::v_PlumeBufferWriteBinary, buffer, {trees.plume, kvl::Value(false)}) && ok; },
        [&] {
            std::memcpy(copy.data(), output.data(), output.size());
            benchmark::ClobberMemory();
        });
    if (!ok) state.SkipWithError("the writer raised an error");
    state.counters["bytes"] = double(output.size());
    Buffer_Free(buffer);
}

// The plain encoder: the same forms the writer picks for this tree's kinds
// (reals whole or not, strings, bools, undefined, arrays, structs).
class PlainMessagePack {
public:
    std::vector<uint8_t> bytes;

    void Write(const RValue& v) {
        switch (RValue_GetKind(&v)) {
            case KIND_REAL: return Real(v.real);
            case KIND_STRING: {
                const RefString* s = v.str;
                return String(RefString_Text(s), RefString_Length(s));
            }
            case KIND_BOOL: return bytes.push_back(RValue_ToBool(&v) ? 0xC3 : 0xC2);
            case KIND_ARRAY: {
                const ArrayRecord* a = v.arr;
                const uint32_t n = a ? uint32_t(a->length) : 0;
                Header(n, 0x90, 15, 0xDC);
                for (uint32_t i = 0; i < n; ++i) Write(a->elements[i]);
                return;
            }
            case KIND_OBJECT: {
                const VarMap* map = v.obj->varMap;
                uint32_t n = 0;
                for (int32_t i = 0; map && i < map->capacity; ++i) n += Struct_EntryListed(map->entries[i]);
                Header(n, 0x80, 15, 0xDE);
                for (int32_t i = 0; map && i < map->capacity; ++i) {
                    const VarMapEntry& e = map->entries[i];
                    if (!Struct_EntryListed(e)) continue;
                    const char* name = Struct_VariableName(e.id);
                    String(name, uint32_t(std::strlen(name)));
                    Write(*e.cell);
                }
                return;
            }
            default: return bytes.push_back(0xC0);
        }
    }

private:
    void Big(uint64_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    void Header(uint32_t n, uint8_t fix, uint32_t fixLimit, uint8_t form16) {
        if (n <= fixLimit) return bytes.push_back(uint8_t(fix | n));
        if (n <= 0xFFFF) return bytes.push_back(form16), Big(n, 2);
        bytes.push_back(uint8_t(form16 + 1));
        Big(n, 4);
    }
    void String(const char* text, uint32_t n) {
        if (n <= 31) bytes.push_back(uint8_t(0xA0 | n));
        else if (n <= 0xFF) bytes.push_back(0xD9), bytes.push_back(uint8_t(n));
        else if (n <= 0xFFFF) bytes.push_back(0xDA), Big(n, 2);
        else bytes.push_back(0xDB), Big(n, 4);
        bytes.insert(bytes.end(), text, text + n);
    }
    void Real(double x) {
        if (std::isfinite(x) && std::floor(x) == x && std::fabs(x) < 9.2e18) {
            const int64_t n = int64_t(x);
            if (n > 0) {
                if (n <= 0x7F) return bytes.push_back(uint8_t(n));
                if (n <= 0xFF) return bytes.push_back(0xCC), bytes.push_back(uint8_t(n));
                if (n <= 0xFFFF) return bytes.push_back(0xCD), Big(uint64_t(n), 2);
                if (n <= 0xFFFFFFFFLL) return bytes.push_back(0xCE), Big(uint64_t(n), 4);
                return bytes.push_back(0xCF), Big(uint64_t(n), 8);
            }
            if (n == 0) return bytes.push_back(0);
            if (n >= -31) return bytes.push_back(uint8_t(0xE0 | (n + 32)));
            if (n >= -128) return bytes.push_back(0xD0), bytes.push_back(uint8_t(n));
            if (n >= -32768) return bytes.push_back(0xD1), Big(uint64_t(n), 2);
            if (n >= -2147483648LL) return bytes.push_back(0xD2), Big(uint64_t(n), 4);
            return bytes.push_back(0xD3), Big(uint64_t(n), 8);
        }
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        bytes.push_back(0xCB);
        Big(bits, 8);
    }
};

void BM_MessagePack(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const std::string row = "MessagePack / plain C++ encoder into a std::vector, 1 MiB tree";
    BenchPairRows()[row].goal = std::string(1, '4');  // not "4": GCC 12 warns falsely of an overlapping copy
    const int32_t buffer = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
    bool ok = Write(plume::v_PlumeBufferWriteMessagePack, buffer, {trees.plume});
    const IBuffer* b = Buffer_Get(buffer);
    const std::vector<uint8_t> written(b->data, b->data + b->position);
    PlainMessagePack plain;
    plain.Write(kvl::raw::Get(trees.plume));
    // The same tree, the same bytes: the reference does the same work.
    if (plain.bytes != written) state.SkipWithError("the plain encoder's bytes differ from the writer's");
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] { ok = Write(plume::v_PlumeBufferWriteMessagePack, buffer, {trees.plume}) && ok; },
        [&] {
            plain.bytes.clear();
            plain.Write(kvl::raw::Get(trees.plume));
            benchmark::DoNotOptimize(plain.bytes.data());
            benchmark::ClobberMemory();
        });
    if (!ok) state.SkipWithError("the writer raised an error");
    state.counters["bytes"] = double(written.size());
    Buffer_Free(buffer);
}

// The plain copy: what PlumeDeepCopy makes of a tree of plain values, without
// its checks (the walk's depth, members read in place, methods).
void PlainCopy(const RValue& v, RValue* out) {
    switch (RValue_GetKind(&v)) {
        case KIND_ARRAY: {
            RValue_NewArrayLiteral(nullptr, *out, 0, nullptr);
            const ArrayRecord* a = v.arr;
            for (int32_t i = 0; a && i < a->length; ++i) {
                RValue e{};
                e.kind = KIND_UNDEFINED;
                PlainCopy(a->elements[i], &e);
                RValue_ArrayPush(out, &e);
                RValue_Release(&e);
            }
            return;
        }
        case KIND_OBJECT: {
            RValue_NewStruct(out);
            if (v.obj->prototype) {
                out->obj->prototype = v.obj->prototype;
                GC_WriteBarrier(out->obj, v.obj->prototype);
            }
            const VarMap* map = v.obj->varMap;
            for (int32_t i = 0; map && i < map->capacity; ++i) {
                const VarMapEntry& e = map->entries[i];
                if (!Struct_EntryListed(e)) continue;
                RValue m{};
                m.kind = KIND_UNDEFINED;
                PlainCopy(*e.cell, &m);
                out->obj->SetVar(e.id, ARRAY_WHOLE_VALUE_INDEX, &m);
                RValue_Release(&m);
            }
            return;
        }
        default: RValue_Assign(out, &v);
    }
}

size_t CountValues(const RValue& v) {
    size_t n = 1;
    if (RValue_GetKind(&v) == KIND_ARRAY) {
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i) n += CountValues(v.arr->elements[i]);
    } else if (RValue_GetKind(&v) == KIND_OBJECT && v.obj->varMap) {
        const VarMap* map = v.obj->varMap;
        for (int32_t i = 0; i < map->capacity; ++i)
            if (Struct_EntryListed(map->entries[i])) n += CountValues(*map->entries[i].cell);
    }
    return n;
}

// What a frame's end does with the copies dropped: the collector frees them
// and the memory manager takes the blocks back, untimed.
void Recycle() {
    GC_CollectFull();
    MemoryManager_MergeFreedByAddress();
}

void BM_DeepCopy(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const size_t values = CountValues(kvl::raw::Get(trees.plume));
    const std::string row = "deep copy / plain recursive C++ copy, " + std::to_string(values / 1000) + " thousand values";
    // The collections between runs keep the tree: a global variable holds it.
    GC_GetGlobalObject()->SetVar(Variable_FindOrAddId("plume_bench_tree"), ARRAY_WHOLE_VALUE_INDEX,
                                 &kvl::raw::Get(trees.plume));
    BenchPairRows()[row].goal = std::string(1, '2');
    PairSamples& s = BenchPairRows()[row].samples;
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    const kvl::Value copier = kvl::Global(plume::v_PlumeDeepCopy);
    bool same = true;
    const auto subject = [&] {
        const kvl::Value copy = f.CallMethod(copier, trees.plume);
        benchmark::DoNotOptimize(&copy);
    };
    const auto reference = [&] {
        RValue copy{};
        copy.kind = KIND_UNDEFINED;
        PlainCopy(kvl::raw::Get(trees.plume), &copy);
        RValue_Release(&copy);
    };
    {
        // The two copies are the same tree: the same binary form, sorted.
        const kvl::Value copy = f.CallMethod(copier, trees.plume);
        RValue plain{};
        plain.kind = KIND_UNDEFINED;
        PlainCopy(kvl::raw::Get(trees.plume), &plain);
        const kvl::Value plainCopy = kvl::raw::Adopt(plain);
        const int32_t a = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1), b = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
        same = Write(plume::v_PlumeBufferWriteBinary, a, {copy, kvl::Value(true)}) &&
               Write(plume::v_PlumeBufferWriteBinary, b, {plainCopy, kvl::Value(true)}) &&
               Buffer_Get(a)->position == Buffer_Get(b)->position &&
               std::memcmp(Buffer_Get(a)->data, Buffer_Get(b)->data, Buffer_Get(a)->position) == 0;
        Buffer_Free(a);
        Buffer_Free(b);
    }
    Recycle();
    bool referenceFirst = true;
    for (auto _ : state) {
        double r, c;
        if (referenceFirst) {
            r = BenchNanos(reference);
            Recycle();
            c = BenchNanos(subject);
        } else {
            c = BenchNanos(subject);
            Recycle();
            r = BenchNanos(reference);
        }
        Recycle();
        referenceFirst = !referenceFirst;
        s.reference.push_back(r);
        s.subject.push_back(c);
        s.ratio.push_back(c / r);
        state.SetIterationTime(c * 1e-9);
    }
    if (!same) state.SkipWithError("the copies differ");
    state.counters["values"] = double(values);
}

BENCHMARK(BM_Json)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Binary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_MessagePack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_DeepCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    LibraryBench_StartProcess();
    RuntimeState_Reset();
    std::string error;
    if (!PlumeRuntime_Load(&g_image, &g_builder, &error)) {
        std::fprintf(stderr, "bench_plume_writers: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairRowReporter reporter("Plume time / ");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
