// asset_get_index of a name no asset has: the search across every asset table
// (objects, sprites, tile sets, paths, fonts, timelines, scripts and the
// builtin functions of a full registration, rooms, shaders), against one
// look-up of the same name in a hash table of every asset name, in
// interleaved pairs. Goal: within 2 times the hash look-up.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "runner/base/asset.h"
#include "runner/code/builtins.h"
#include "runner/room/room.h"
#include "runner/run/asset_functions.h"
#include "runner/run/main_entry.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/timeline.h"
#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

namespace {

// A game of middling size: 60 objects, 40 rooms, 30 paths and 20 timelines.
struct Game {
    std::unordered_map<std::string, int32_t> names;
    Game() {
        InitKVLFunctions();
        AssetFunctions_InstallLookups();
        ObjectTable_Create();
        for (int32_t i = 0; i < 60; ++i) {
            auto* o = new CObject();
            o->index = i;
            o->SetName(("o_thing" + std::to_string(i)).c_str());
            ObjectTable_Insert(i, o);
        }
        g_ObjectCount = 60;
        for (int32_t i = 0; i < 40; ++i) Room_Add(new CRoom(), ("rm_level" + std::to_string(i)).c_str());
        Path_Init();
        TimeLine_Init();
        for (int32_t i = 0; i < 30; ++i) Path_Add();
        for (int32_t i = 0; i < 20; ++i) TimeLine_Add();
        for (int32_t kind = 0; kind <= ASSET_TILESET; ++kind) {
            std::vector<int32_t> ids;
            Asset_ListIds(kind, &ids);
            for (const int32_t id : ids)
                if (const char* n = Asset_GetName(id, kind)) names.emplace(n, id);
        }
        for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i)
            if (g_BuiltinFunctions[i].name) names.emplace(g_BuiltinFunctions[i].name, i);
    }
};

Game& TheGame() {
    static Game game;
    return game;
}

const char* const kMissing = "scr_not_in_this_game";

// The two in interleaved pairs (support/pair_timing.h), a timed call being
// kCalls look-ups so that the clock's own cost stays small beside it.
constexpr int kCalls = 256;

PairSamples& Pairs() {
    static PairSamples pairs;
    return pairs;
}

void Missing_pairs(benchmark::State& state) {
    const Game& g = TheGame();
    BenchTimePairs(
        state, Pairs(),
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                int32_t kind = -1;
                benchmark::DoNotOptimize(Asset_FindByName(kMissing, &kind));
            }
        },
        [&] {
            // The reference pays for the key as the search pays for its text.
            for (int i = 0; i < kCalls; ++i)
                benchmark::DoNotOptimize(g.names.find(std::string(kMissing)) == g.names.end());
        });
}

BENCHMARK(Missing_pairs)->UseManualTime();

class MissingNameReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        BenchPairRow("asset_get_index of a missing name / hash look-up: Missing", Pairs(), "hash look-up ", "2",
                     kCalls);
    }
};

}  // namespace

int main(int argc, char** argv) {
    MissingNameReporter reporter;
    return RunRatioBenchmarks(argc, argv, reporter);
}
