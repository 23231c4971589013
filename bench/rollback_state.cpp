// A sync-test frame's state work on 200 managed instances of 16 mixed
// variables (numbers, texts, int32s, a bool, a reference, an array of four, a
// struct of two): saving the instance section and loading it back into the
// room, each against a memcpy of the same byte count, and the frame's
// checksum (Fletcher-32) against zlib's adler32 on the same bytes. Printed as
// ratios measured in this run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/rollback/checksum.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/rollback/state_serializer.h"
#include "runner/run/main_entry.h"
#include "support/ratio_reporter.h"
#include "support/runtime_state.h"
#include "world/world_fixture.h"

namespace {

constexpr int32_t kInstances = 200;

struct Room {
    Room() {
        Runner_InstallHooks();
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        World_AddObject(0, -1, "o_player")->flags |= COBJECT_FLAG_MANAGED;
        room = new CRoom();
        Room_SetCurrent(room, 0);
        for (int32_t k = 0; k < kInstances; ++k) {
            CInstance* i = room->CreateInstance(float(k), float(2 * k), 0);
            i->flags = INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_CREATED | INSTANCE_FLAG_VISIBLE;
            for (const char* name : {"hp", "mp", "vx", "vy", "ax", "ay", "t", "seed"}) i->AddRealByName(name, k * 0.5);
            i->AddStringByName("name", "player");
            i->AddStringByName("state", "idle");
            RValue n{};
            RValue_InitInt32(&n, k);
            i->AddRValueByName("index", &n);
            i->AddRValueByName("team", &n);
            i->AddBoolByName("alive", true);
            i->AddReferenceByName("target", (int64_t(REFTYPE_INSTANCE) << 32) | uint32_t(i->id));
            RValue list{};
            list.kind = KIND_ARRAY;
            list.arr = Array_New();
            for (int32_t e = 0; e < 4; ++e) {
                RValue v{};
                RValue_InitReal(&v, e);
                Array_StoreElement(&list, &v, nullptr, e);
            }
            i->AddRValueByName("inputs", &list);
            RValue_Release(&list);
            ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
            Struct_InitObjectPrototype(s);
            s->AddRealByName("x", k);
            s->AddRealByName("y", k);
            i->AddObjectByName("spawn", s);
        }
        Save(&bytes, &ids);
    }
    static void Save(std::string* out, std::vector<int32_t>* idList) {
        Buffer_Standard buffer(128, BUFFER_GROW, 1);
        int32_t* list = nullptr;
        int32_t length = 0, count = 0;
        Rollback::SerializeInstances(&buffer, &list, &length, &count);
        out->assign(reinterpret_cast<const char*>(buffer.data), buffer.position);
        if (idList) idList->assign(list, list + count + 1);
        KV_FREE(list);
    }
    CRoom* room = nullptr;
    std::string bytes;
    std::vector<int32_t> ids;
};

Room& TheRoom() {
    static Room* room = new Room();
    return *room;
}

void BM_Save_Ours(benchmark::State& state) {
    Room& r = TheRoom();
    std::string out;
    for (auto _ : state) {
        Room::Save(&out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.bytes.size()));
}

void BM_Save_Ref(benchmark::State& state) {
    Room& r = TheRoom();
    std::vector<char> out(r.bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), r.bytes.data(), r.bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.bytes.size()));
}

void BM_Load_Ours(benchmark::State& state) {
    Room& r = TheRoom();
    int64_t n = 0;
    for (auto _ : state) {
        Buffer_Standard buffer(r.bytes.data(), uint32_t(r.bytes.size()), BUFFER_FIXED, 1, false);
        benchmark::DoNotOptimize(Rollback::DeserializeInstances(&buffer, r.ids.data(), int32_t(r.ids.size() * 4)));
        if (++n % 256 == 0) {  // what the loads replaced is garbage: collected outside the timing
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.bytes.size()));
}

void BM_Load_Ref(benchmark::State& state) { BM_Save_Ref(state); }

void BM_Checksum_Ours(benchmark::State& state) {
    Room& r = TheRoom();
    const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
    for (auto _ : state) benchmark::DoNotOptimize(Rollback_Fletcher32(p, int64_t(r.bytes.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(r.bytes.size()));
}

void BM_Checksum_Ref(benchmark::State& state) {
    Room& r = TheRoom();
    const auto* p = reinterpret_cast<const Bytef*>(r.bytes.data());
    for (auto _ : state) benchmark::DoNotOptimize(adler32(1L, p, uInt(r.bytes.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(r.bytes.size()));
}

BENCHMARK(BM_Save_Ours);
BENCHMARK(BM_Save_Ref);
BENCHMARK(BM_Load_Ours);
BENCHMARK(BM_Load_Ref);
BENCHMARK(BM_Checksum_Ours);
BENCHMARK(BM_Checksum_Ref);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_Ours", "_Ref", "rollback state time / memcpy time (adler32 for the checksum)");
    reporter.Goal("BM_Save", "<= 20");
    reporter.Goal("BM_Load", "<= 20");
    reporter.Goal("BM_Checksum", "<= 2");  // at least half adler32's throughput
    return RunRatioBenchmarks(argc, argv, reporter);
}
