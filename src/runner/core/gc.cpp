// The collector as values see it while no collector runs: disabled.
#include "runner/core/gc.h"

#include "runner/core/object.h"

namespace {
int32_t g_highestTouchedGeneration = -1;
}

bool GC_IsEnabled() { return false; }
void GC_WriteBarrier(ZZObjectBase*, ZZObjectBase*) {}
void GC_PushRoot(ZZObjectBase*) {}
void GC_PopRoots(int32_t) {}
ZZObjectBase* GCContextStack_Top() { return nullptr; }

void GC_TrackMaxGeneration(ZZObjectBase* holder) {
    if (holder && holder->generation > g_highestTouchedGeneration) g_highestTouchedGeneration = holder->generation;
}
int32_t GC_GetHighestTouchedGeneration() { return g_highestTouchedGeneration; }
void GC_ResetHighestTouchedGeneration() { g_highestTouchedGeneration = -1; }

// Without a collector nothing is freed on another thread and nothing is marked.
void GCDeferral_AddRelease(GCDeferralRecord*, RValue*, bool) {}
void GCDeferral_AddArrayHolder(GCDeferralRecord*, GCArrayThing*) {}
void GC_GrayPush(ZZObjectBase*, bool) {}
void GC_MarkValue(const RValue*, ZZObjectBase*) {}
