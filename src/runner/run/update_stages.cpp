#include "runner/run/update_stages.h"

#include "runner/particle/effect_layers.h"
#include "runner/run/run_state.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"

namespace {

void BeginStepPass() { HandleStep(EVENT_STEP_BEGIN); }
// The layer effects step first, then the instances.
void StepPass() {
    EffectsManager_Step(nullptr);
    HandleStep(EVENT_STEP_NORMAL);
}
void EndStepPass() { HandleStep(EVENT_STEP_END); }

}  // namespace

void UpdateStages_Install() {
    g_RunHooks.updateStage[kUpdateBeginStep] = BeginStepPass;
    g_RunHooks.updateStage[kUpdateTimelines] = HandleTimelines;
    g_RunHooks.updateStage[kUpdateAlarm] = HandleAlarm;
    g_RunHooks.updateStage[kUpdateStep] = StepPass;
    g_RunHooks.updateStage[kUpdateEndStep] = EndStepPass;
}

void UpdateStages_Uninstall() {
    for (int32_t stage : {kUpdateBeginStep, kUpdateTimelines, kUpdateAlarm, kUpdateStep, kUpdateEndStep})
        g_RunHooks.updateStage[stage] = nullptr;
}
