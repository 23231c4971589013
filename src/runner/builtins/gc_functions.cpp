#include "runner/builtins/gc_functions.h"

#include "runner/builtins/struct_result.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"

namespace {

void F_GCCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_RequestCollect(); }
void F_GCEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { GC_SetAutoCollect(ZZGB(args, 0)); }
void F_GCIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, GC_IsAutoCollect() ? 1 : 0);
}
void F_GCTargetFrameTime(RValue&, CInstance*, CInstance*, int, RValue* args) { GC_SetTargetFrameTime(ZZGI64(args, 0)); }
void F_GCGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    result.flags = 0;
    RValue_InitInt64(&result, GC_GetTargetFrameTime());
}

void F_GCGetStats(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const GCStats stats = GC_GetStats();
    ZZObjectBase* s = StructResult_New(result);
    StructResult_AddReal(s, "objects_touched", stats.objectsTouched);
    StructResult_AddReal(s, "objects_collected", stats.objectsCollected);
    StructResult_AddReal(s, "traversal_time", double(stats.traversalTime));
    StructResult_AddReal(s, "collection_time", stats.collectionTime);
    StructResult_AddReal(s, "gc_frame", stats.gcFrame);
    StructResult_AddReal(s, "generation_collected", stats.generationCollected);
    StructResult_AddReal(s, "num_generations", stats.numGenerations);
    static_assert(GC_GENERATIONS == 5, "the statistics give five generations");
    RValue counts{};
    RValue_CreateRealArray(&counts, 5, double(stats.numObjectsInGeneration[0]), double(stats.numObjectsInGeneration[1]),
                           double(stats.numObjectsInGeneration[2]), double(stats.numObjectsInGeneration[3]),
                           double(stats.numObjectsInGeneration[4]));
    s->AddRValueByName("num_objects_in_generation", &counts);
    RValue_Release(&counts);
}

constexpr BuiltinFunctionEntry kGCBuiltins[] = {
    {"gc_collect", F_GCCollect, 0},
    {"gc_enable", F_GCEnable, 1},
    {"gc_is_enabled", F_GCIsEnabled, 0},
    {"gc_get_stats", F_GCGetStats, 0},
    {"gc_target_frame_time", F_GCTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> GCFunctions_Builtins() { return kGCBuiltins; }
