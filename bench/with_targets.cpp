// A with-statement over the N instances of an object (collecting the targets
// through the object's instance list, then visiting them) against a plain loop
// over a std::vector of the same instances. Prints with / vector per N.
#include <benchmark/benchmark.h>

#include <vector>

#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/with_iterator.h"
#include "support/ratio_reporter.h"

namespace {

struct World {
    CRoom room;
    std::vector<CInstance*> instances;

    explicit World(int64_t n) {
        GC_Init();
        ObjectTable_Create();
        auto* o = new CObject();
        o->index = 0;
        ObjectTable_Insert(0, o);
        for (int64_t i = 0; i < n; ++i) {
            CInstance* instance = room.CreateInstance(float(i), 0, 0);
            instance->flags |= INSTANCE_FLAG_CREATED;
            instances.push_back(instance);
        }
    }
    ~World() {
        room.FreeInstances();
        ObjectTable_Free();
        Instance_ResetAll();
        GC_Init();
    }
};

void Objects_with(benchmark::State& state) {
    World world(state.range(0));
    RValue target;
    RValue_InitReal(&target, 0);
    ZZObjectBase* self = nullptr;
    ZZObjectBase* other = nullptr;
    for (auto _ : state) {
        float sum = 0;
        WithIterator it;
        if (WithIterator_Begin(&it, &self, &other, &target) > 0) {
            do {
                sum += static_cast<CInstance*>(self)->x;
            } while (WithIterator_Next(&it, &self));
        }
        // Used before the statement's end: a sum that lived across the call
        // would be kept in a general register, costing two moves a target
        // that the vector loop does not pay.
        benchmark::DoNotOptimize(sum);
        WithIterator_Finish(&it, &self, &other);
    }
}

void Objects_vector(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        float sum = 0;
        for (CInstance* i : world.instances) {
            benchmark::DoNotOptimize(i);
            sum += i->x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(Objects_with)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Objects_vector)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_with", "_vector", "with-statement / std::vector loop");
    reporter.Goal("Objects/1000", "3");
    return RunRatioBenchmarks(argc, argv, reporter);
}
