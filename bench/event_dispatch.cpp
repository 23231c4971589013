// The Step event of 10 000 instances whose object has an empty compiled Step
// handler, performed on each instance as the alarm pass performs its events
// (EventPass_WalkPerform: the object's instance list walked, the handler
// looked up once an object), against a raw loop that calls the same function
// through a pointer for each instance of a std::vector. StepEvent performs it
// one by one through PerformEvent on the same walk.
// StepPass is the whole step pass of a frame (HandleStep: the counter, the
// per-event object list, the skip rules, the protected dispatch) over the
// same instances. StepBytecode is the step pass with a Step handler of
// bytecode (a data file made with wadkit), against the same code run on each
// instance of a std::vector straight through the interpreter's entry.
// StepBytecodeEvent performs that handler through PerformEvent on each
// instance. StepList and StepListWalk are Step and its floor walking the
// object's list node by node instead of the pass's copy of it. DrawPass is a draw event (Draw Begin, which draws no sprite of its
// own) performed as the room's draw does, walking the layers and each layer's
// instance elements, over the same instances on one layer with the same empty
// handler. StepWalk is Step's floor: the same walk reading what the gates read,
// the same call, no dispatch; DrawWalk is DrawPass's: the layer's elements
// followed, the instances read as the draw walk's tests read them, the same
// call. DrawPassChanged is DrawPass over a layer whose elements changed
// since the pass before; DrawArrayWalk is DrawPass's floor since the pass
// reads the instances from the array it keeps: the same reads of each
// instance from a vector, the same call. Prints dispatch / raw call, per event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "asm.h"
#include "support/bytecode_program.h"
#include "runner/base/main_thread.h"
#include "runner/code/code_runner.h"
#include "runner/code/link_table.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/room_draw.h"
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

// A Step handler of bytecode: one variable of self set (x = 1).
const char* kStepAsm = R"(
    pushi.e 1
    pop.v.i self.x
    exit
)";

std::vector<uint8_t> g_image;

// Loads a data file whose code entry 0 is kStepAsm; false when it does not load.
bool LoadBytecode() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    loaded = 0;
    BenchProgram_InitRuntime();
    VM_Install();
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    const uint32_t blob = Asm_AddBlob(w, Asm_Assemble(kStepAsm, Asm_WriterOptions(w)), vars, funcs);
    w.AddCode({{"kvl_Object_obj_Step_0", blob, 0, 0}});
    if (!BenchProgram_Load(w, vars, funcs, g_image)) {
        std::fprintf(stderr, "the program does not load: %s\n", Wad_LastError());
        return false;
    }
    loaded = 1;
    return true;
}

struct World {
    CodeLinkEntry entry{"kvl_Object_obj_Step_0", reinterpret_cast<void*>(&EmptyStep), nullptr};
    CodeLinkTable table{};
    CRoom room;
    CObject* object = nullptr;
    CEvent step{0};
    std::vector<CInstance*> instances;

    CEvent draw{0};
    CLayer* layer = nullptr;

    // `bytecode`: the handler is entry 0 of the loaded data file. `drawn`:
    // the instances lie on a layer and the handler is their Draw Begin event.
    explicit World(int64_t n, bool bytecode = false, bool drawn = false) {
        if (!bytecode) GC_Init();
        table.codeCount = 1;
        table.codeEntries = &entry;
        g_CodeLinkTable = bytecode ? nullptr : &table;
        g_RunSettings.codeRunnerOn = true;
        ObjectTable_Create();
        object = new CObject();
        object->index = 0;
        ObjectTable_Insert(0, object);
        step.SetCode(CCode_GetByIndex(CCode_Register(0, 0)));
        object->events.Insert(Event_Key(EVENT_STEP, EVENT_STEP_NORMAL), &step);
        if (drawn) {
            draw.SetCode(step.Code());
            object->events.Insert(Event_Key(EVENT_DRAW, EVENT_DRAW_BEGIN), &draw);
        }
        g_ObjectCount = 1;
        Object_BuildEventLists();
        Room_SetCurrent(&room, 0);
        if (drawn) layer = LayerManager_AddLayer(&room, 0, "instances", LAYER_SPACE_ROOM);
        for (int64_t i = 0; i < n; ++i) {
            CInstance* instance = room.CreateInstance(float(i), 0, 0);
            instance->flags |= INSTANCE_FLAG_CREATED;
            if (layer) LayerManager_AddInstance(&room, layer, instance, 0);
            instances.push_back(instance);
        }
        bytecode_ = bytecode;
    }
    ~World() {
        if (layer) {
            LayerManager_ClearLayers(&room);
            LayerManager_Reset();
        }
        Room_SetCurrent(nullptr, -1);
        room.FreeInstances();
        object->events.Clear();
        Object_FreeEventLists();
        ObjectTable_Free();
        Instance_ResetAll();
        CCode_FreeTable();
        g_CodeLinkTable = nullptr;
        if (!bytecode_) GC_Init();
    }
    bool bytecode_ = false;
};

// The event performed on each instance the walk meets as the alarm pass and
// the broadcast messages perform theirs (EventPass_WalkPerform).
// (Out of line, as the timed passes are, so that an instruction count can
// take the pass alone.)
[[gnu::noinline]] void StepPerformPass() {
    EventPass_WalkPerform(EVENT_STEP, EVENT_STEP_NORMAL, EventPass_Begin(), [](CInstance*) { return true; });
}

void Step_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) StepPerformPass();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// PerformEvent on each instance of the same walk: the path of one event on
// one instance (input, collisions, event_perform).
[[gnu::noinline]] void StepEventPass() {
    EventPass_Walk(EVENT_STEP, EVENT_STEP_NORMAL, EventPass_Begin(),
                   [](CInstance* i) { PerformEvent(i, i, i->object_index, EVENT_STEP, EVENT_STEP_NORMAL); });
}

void StepEvent_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) StepEventPass();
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

// The gates' reads of an instance (its kind, object and object index) and
// the same empty function through a pointer, with no dispatch.
inline void CallIfInstance(EventFunction f, CInstance* i) {
    const ZZObjectBase* base = i;
    if (base->objectKind == OBJECT_KIND_INSTANCE && i->object && i->object->index == i->object_index) f(i, i);
}

// The floor under Step: the same walk reading what the dispatcher's gates
// read of each instance, then the same call, with no dispatch.
void StepWalk_dispatch(benchmark::State& state) {
    World world(state.range(0));
    EventFunction f = &EmptyStep;
    benchmark::DoNotOptimize(f);
    for (auto _ : state)
        EventPass_Walk(EVENT_STEP, EVENT_STEP_NORMAL, EventPass_Begin(), [f](CInstance* i) { CallIfInstance(f, i); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Step and its floor walking the object's list node by node, as the passes
// did before they read the list's copy.
void StepList_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        for (CObjectInstanceNode* node = world.object->inheritedInstances.head; node; node = node->next) {
            CInstance* i = node->instance;
            PerformEvent(i, i, i->object_index, EVENT_STEP, EVENT_STEP_NORMAL);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepList_raw(benchmark::State& state) { Step_raw(state); }

void StepListWalk_dispatch(benchmark::State& state) {
    World world(state.range(0));
    EventFunction f = &EmptyStep;
    benchmark::DoNotOptimize(f);
    for (auto _ : state) {
        for (CObjectInstanceNode* node = world.object->inheritedInstances.head; node; node = node->next)
            CallIfInstance(f, node->instance);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepListWalk_raw(benchmark::State& state) { Step_raw(state); }

void StepWalk_raw(benchmark::State& state) { Step_raw(state); }

void StepEvent_raw(benchmark::State& state) { Step_raw(state); }

void StepPass_dispatch(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) HandleStep(EVENT_STEP_NORMAL);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepPass_raw(benchmark::State& state) { Step_raw(state); }

// The step pass over a list that changed since the last pass (a frame that
// made or removed an instance of the object): its last node moved to the end
// again before each pass, so the list's copy is made anew every time.
void StepPassChanged_dispatch(benchmark::State& state) {
    World world(state.range(0));
    CObjectInstanceList& list = world.object->ownInstances;
    for (auto _ : state) {
        CObjectInstanceNode* last = list.tail;
        list.Unlink(last);
        list.Append(last);
        HandleStep(EVENT_STEP_NORMAL);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepPassChanged_raw(benchmark::State& state) { Step_raw(state); }

void StepBytecode_dispatch(benchmark::State& state) {
    if (!LoadBytecode()) {
        state.SkipWithError("the program does not load");
        return;
    }
    World world(state.range(0), true);
    for (auto _ : state) HandleStep(EVENT_STEP_NORMAL);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepBytecode_raw(benchmark::State& state) {
    if (!LoadBytecode()) {
        state.SkipWithError("the program does not load");
        return;
    }
    World world(state.range(0), true);
    CCode* code = world.step.Code();
    for (auto _ : state) {
        for (CInstance* i : world.instances) {
            RValue result;
            RValue_InitUnset(&result);
            Code_ExecuteBytecode(code, i, i, &result, nullptr, 0, nullptr);
            RValue_Release(&result);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The bytecode handler performed on each instance through PerformEvent.
void StepBytecodeEvent_dispatch(benchmark::State& state) {
    if (!LoadBytecode()) {
        state.SkipWithError("the program does not load");
        return;
    }
    World world(state.range(0), true);
    for (auto _ : state) {
        for (CObjectInstanceNode* node = world.object->inheritedInstances.head; node; node = node->next) {
            CInstance* i = node->instance;
            PerformEvent(i, i, i->object_index, EVENT_STEP, EVENT_STEP_NORMAL);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StepBytecodeEvent_raw(benchmark::State& state) { StepBytecode_raw(state); }

// The draw event over the room's layers, as the room's draw performs it.
void DrawPass_dispatch(benchmark::State& state) {
    World world(state.range(0), false, true);
    const float area[4] = {-1e9f, -1e9f, 1e9f, 1e9f};
    for (auto _ : state) Layers_PerformDrawEvent(area, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DrawPass_raw(benchmark::State& state) { Step_raw(state); }

// DrawPass's floor: the layer's element list followed, each instance
// element's instance read as the draw walk's tests read it (its flags, its
// kind, its object and that object's index), and the same empty function
// called through a pointer, with no dispatch.
[[gnu::noinline]] void DrawWalkPass(const CLayer* layer, EventFunction f) {
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->Kind() != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
        if (i && (i->flags & INSTANCE_FLAG_VISIBLE)) CallIfInstance(f, i);
    }
}

void DrawWalk_dispatch(benchmark::State& state) {
    World world(state.range(0), false, true);
    EventFunction f = &EmptyStep;
    benchmark::DoNotOptimize(f);
    for (auto _ : state) DrawWalkPass(world.layer, f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DrawWalk_raw(benchmark::State& state) { Step_raw(state); }

// The draw pass over a layer whose element list changed since the pass
// before (a frame that made, removed or moved an instance on it), so the
// array of its instances the pass reads is made anew every time.
void DrawPassChanged_dispatch(benchmark::State& state) {
    World world(state.range(0), false, true);
    const float area[4] = {-1e9f, -1e9f, 1e9f, 1e9f};
    for (auto _ : state) {
        LayerElements_Changed(world.layer->elements);
        Layers_PerformDrawEvent(area, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DrawPassChanged_raw(benchmark::State& state) { Step_raw(state); }

// DrawPass's floor since the pass reads a layer's instances from the array it
// keeps: the instances in drawing order from a vector, each read as the
// draw walk's tests read it (its flags, its object and that object's index
// against its own), the same empty function called through a pointer.
[[gnu::noinline]] void DrawArrayWalkPass(const std::vector<CInstance*>& order, EventFunction f) {
    for (CInstance* i : order) {
        const uint32_t flags = i->flags;
        if ((flags & (INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_DESTROYED)) == INSTANCE_FLAG_VISIBLE && i->object &&
            i->object->index == i->object_index)
            f(i, i);
    }
}

void DrawArrayWalk_dispatch(benchmark::State& state) {
    World world(state.range(0), false, true);
    std::vector<CInstance*> order;
    for (const CLayerElement* e = world.layer->elements.first; e; e = e->next)
        order.push_back(static_cast<const CLayerInstanceElement*>(e)->instance);
    EventFunction f = &EmptyStep;
    benchmark::DoNotOptimize(f);
    for (auto _ : state) DrawArrayWalkPass(order, f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DrawArrayWalk_raw(benchmark::State& state) { Step_raw(state); }

BENCHMARK(Step_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(Step_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepWalk_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(StepWalk_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepPass_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(StepPass_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepPassChanged_dispatch)->Arg(10000);
BENCHMARK(StepPassChanged_raw)->Arg(10000);
BENCHMARK(StepBytecode_dispatch)->Arg(10000);
BENCHMARK(StepBytecode_raw)->Arg(10000);
BENCHMARK(StepBytecodeEvent_dispatch)->Arg(10000);
BENCHMARK(StepBytecodeEvent_raw)->Arg(10000);
BENCHMARK(DrawPass_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(DrawPass_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepList_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(StepList_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepListWalk_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(StepListWalk_raw)->Arg(100)->Arg(10000);
BENCHMARK(StepEvent_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(StepEvent_raw)->Arg(100)->Arg(10000);
BENCHMARK(DrawWalk_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(DrawWalk_raw)->Arg(100)->Arg(10000);
BENCHMARK(DrawPassChanged_dispatch)->Arg(10000);
BENCHMARK(DrawPassChanged_raw)->Arg(10000);
BENCHMARK(DrawArrayWalk_dispatch)->Arg(100)->Arg(10000);
BENCHMARK(DrawArrayWalk_raw)->Arg(100)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_dispatch", "_raw", "event dispatch / raw function-pointer calls");
    reporter.Goal("Step", "3");
    reporter.Goal("StepPass", "3");
    reporter.Goal("StepWalk", "-");  // to watch: the walk and the gates' reads alone, Step's floor
    reporter.Goal("StepPassChanged", "-");  // to watch: the list's copy made anew every pass
    reporter.Goal("DrawPass", "3");
    reporter.Goal("StepBytecode", "-");  // to watch: the interpreter's entry is most of it
    reporter.Goal("StepList", "-");      // to watch: Step walking the list node by node
    reporter.Goal("StepListWalk", "-");  // to watch: that walk's floor
    reporter.Goal("StepEvent", "-");     // to watch: PerformEvent for one instance at a time
    reporter.Goal("DrawWalk", "-");      // to watch: the element walk and the tests' reads alone
    reporter.Goal("DrawPassChanged", "-");  // to watch: the layer's array of instances made anew every pass
    reporter.Goal("DrawArrayWalk", "-");    // to watch: the instances' reads from an array alone, DrawPass's floor
    return RunRatioBenchmarks(argc, argv, reporter);
}
