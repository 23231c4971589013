// The Step event of 10 000 instances whose object has an empty compiled Step
// handler, performed one by one through PerformEvent while walking the
// object's instance list as a frame pass does, against a raw loop that calls
// the same function through a pointer for each instance of a std::vector.
// StepPass is the whole step pass of a frame (HandleStep: the counter, the
// per-event object list, the skip rules, the protected dispatch) over the
// same instances. Prints dispatch / raw call, per event.
#include <benchmark/benchmark.h>

#include <vector>

#include "runner/base/main_thread.h"
#include "runner/code/code_runner.h"
#include "runner/code/link_table.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/room/room.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/event_passes.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"
#include "support/ratio_reporter.h"

namespace {

using EventFunction = void (*)(ZZObjectBase*, ZZObjectBase*);

[[gnu::noinline]] void EmptyStep(ZZObjectBase* self, ZZObjectBase*) { benchmark::DoNotOptimize(self); }

struct World {
    CodeLinkEntry entry{"kvl_Object_obj_Step_0", reinterpret_cast<void*>(&EmptyStep), nullptr};
    CodeLinkTable table{};
    CRoom room;
    CObject* object = nullptr;
    CEvent step{0};
    std::vector<CInstance*> instances;

    explicit World(int64_t n) {
        GC_Init();
        table.codeCount = 1;
        table.codeEntries = &entry;
        g_CodeLinkTable = &table;
        g_RunSettings.codeRunnerOn = true;
        ObjectTable_Create();
        object = new CObject();
        object->index = 0;
        ObjectTable_Insert(0, object);
        step.SetCode(CCode_GetByIndex(CCode_Register(0, 0)));
        object->events.Insert(Event_Key(EVENT_STEP, EVENT_STEP_NORMAL), &step);
        g_ObjectCount = 1;
        Object_BuildEventLists();
        Room_SetCurrent(&room, 0);
        for (int64_t i = 0; i < n; ++i) {
            CInstance* instance = room.CreateInstance(float(i), 0, 0);
            instance->flags |= INSTANCE_FLAG_CREATED;
            instances.push_back(instance);
        }
    }
    ~World() {
        Room_SetCurrent(nullptr, -1);
        room.FreeInstances();
        object->events.Clear();
        Object_FreeEventLists();
        ObjectTable_Free();
        Instance_ResetAll();
        CCode_FreeTable();
        g_CodeLinkTable = nullptr;
        GC_Init();
    }
};

void Step_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        for (CObjectInstanceNode* node = world.object->inheritedInstances.head; node; node = node->next) {
            CInstance* i = node->instance;
            PerformEvent(i, i, i->object_index, EVENT_STEP, EVENT_STEP_NORMAL);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Step_raw(benchmark::State& state) {
    World world(state.range(0));
    std::vector<EventFunction> calls(world.instances.size(), &EmptyStep);
    for (auto _ : state) {
        for (size_t k = 0; k < calls.size(); ++k) {
            EventFunction f = calls[k];
            benchmark::DoNotOptimize(f);
            f(world.instances[k], world.instances[k]);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepPass_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) HandleStep(EVENT_STEP_NORMAL);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepPass_raw(benchmark::State& state) { Step_raw(state); }

BENCHMARK(Step_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(Step_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepPass_dispatch)->Arg(10000);
BENCHMARK(StepPass_raw)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_dispatch", "_raw", "event dispatch / raw function-pointer calls");
    reporter.Goal("Step", "3");
    reporter.Goal("StepPass", "3");
    return RunRatioBenchmarks(argc, argv, reporter);
}
