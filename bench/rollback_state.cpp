// A sync-test frame's state work on 200 managed instances of 16 mixed
// variables (numbers, texts, int32s, a bool, a reference, an array of four, a
// struct of two): saving the instance section and loading it back into the
// room, each against a memcpy of the same byte count, and the frame's
// checksum (Fletcher-32) against zlib's adler32 on the same bytes. Then the
// whole sync-test frame of a two-player session over that room (inputs
// gathered, the frame simulated, saved, loaded back, simulated again, saved
// and the checksums compared) against its parts called one after another:
// two saves with their checksums, one load and two simulated frames. Printed
// as ratios measured in this run.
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
#include "runner/code/builtins.h"
#include "runner/rollback/checksum.h"
#include "runner/rollback/rollback_functions.h"
#include "runner/rollback/rollback_input.h"
#include "runner/rollback/rollback_session.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/rollback/state_serializer.h"
#include "runner/run/frame_loop.h"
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
    // As the session saves: into the buffer kept from the save before,
    // rewound, then copied out.
    static void Save(std::string* out, std::vector<int32_t>* idList) {
        static Buffer_Standard* kept = new Buffer_Standard(128, BUFFER_GROW, 1);
        Buffer_Standard& buffer = *kept;
        buffer.position = 0;
        buffer.usedSize = 0;
        int32_t* list = nullptr;
        int32_t length = 0, count = 0;
        Rollback::SerializeInstances(&buffer, &list, &length, &count);
        out->assign(reinterpret_cast<const char*>(buffer.data), buffer.position);
        if (idList) idList->assign(list, list + length / 4);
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

// The timed save, a function of its own for profilers to count it apart from
// the room's first (which makes the writer's caches).
[[gnu::noinline]] void TimedSave(std::string* out) { Room::Save(out, nullptr); }

void BM_Save_Ours(benchmark::State& state) {
    Room& r = TheRoom();
    std::string out;
    for (auto _ : state) {
        TimedSave(&out);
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

// A sync test of two players over the room, started and running.
void StartSyncTest() {
    static bool started = false;
    if (started) return;
    started = true;
    TheRoom();
    // Started as a game starts it: rollback_create_game(2) (a sync test).
    InitRollbackFunctions();
    g_Rollback.displayEvents = false;
    int32_t create = -1;
    if (!Function_Find("rollback_create_game", &create)) return;
    RValue players{}, result{};
    RValue_InitReal(&players, 2);
    RValue* args[] = {&players};
    Function_CallByIndex(nullptr, nullptr, result, 1, create, args);
    if (!g_Rollback.session) return;
    for (int32_t k = 0; k < 4 && !g_Rollback.gameRunning; ++k) g_Rollback.session->backend->Poll();
}

void BM_SyncTestFrame_Ours(benchmark::State& state) {
    StartSyncTest();
    if (!g_Rollback.gameRunning) {
        state.SkipWithError("the sync test did not start");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rollback_AdvanceFrame());
        if (++n % 256 == 0) {
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
}

void BM_SyncTestFrame_Ref(benchmark::State& state) {
    StartSyncTest();
    if (!g_Rollback.gameRunning) {
        state.SkipWithError("the sync test did not start");
        return;
    }
    Rollback::KVSessionListener* listener = Rollback::Listener();
    const int64_t frame = g_Rollback.currentFrame;
    int64_t n = 0;
    auto save = [&](uint8_t** bytes, int32_t* length, int32_t** ids, int32_t* idsLength) {
        listener->SaveState(bytes, length, ids, idsLength);
        benchmark::DoNotOptimize(Rollback_Fletcher32(*bytes, *length));
    };
    for (auto _ : state) {
        uint8_t* first = nullptr;
        uint8_t* second = nullptr;
        int32_t firstLength = 0, secondLength = 0, firstIdsLength = 0, secondIdsLength = 0;
        int32_t* firstIds = nullptr;
        int32_t* secondIds = nullptr;
        Run_Update();
        save(&first, &firstLength, &firstIds, &firstIdsLength);
        listener->LoadState(first, firstLength, firstIds, firstIdsLength);
        Run_Update();
        save(&second, &secondLength, &secondIds, &secondIdsLength);
        for (void* block : {static_cast<void*>(first), static_cast<void*>(second), static_cast<void*>(firstIds),
                            static_cast<void*>(secondIds)})
            listener->FreeBlock(block);
        if (++n % 256 == 0) {
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
    g_Rollback.currentFrame = frame;
}

BENCHMARK(BM_Save_Ours);
BENCHMARK(BM_Save_Ref);
BENCHMARK(BM_Load_Ours);
BENCHMARK(BM_Load_Ref);
BENCHMARK(BM_Checksum_Ours);
BENCHMARK(BM_Checksum_Ref);
BENCHMARK(BM_SyncTestFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncTestFrame_Ref)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_Ours", "_Ref", "rollback state time / memcpy time (adler32 for the checksum; its parts for the sync-test frame)");
    reporter.Goal("BM_Save", "<= 20");
    reporter.Goal("BM_Load", "<= 20");
    reporter.Goal("BM_Checksum", "<= 2");  // at least half adler32's throughput
    // The frame's own work beside its parts: the ring, the copies, the input.
    reporter.Goal("BM_SyncTestFrame", "<= 1.5");
    return RunRatioBenchmarks(argc, argv, reporter);
}
