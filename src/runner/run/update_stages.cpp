#include "runner/run/update_stages.h"

#include "runner/particle/effect_layers.h"
#include "runner/room/room.h"
#include "runner/run/run_state.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"

namespace {

// Each step pass is preceded by the running sequences' own event of the
// same step.
void BeginStepPass() {
    SequenceManager_PerformEvent(Room_Current(), EVENT_STEP, EVENT_STEP_BEGIN);
    HandleStep(EVENT_STEP_BEGIN);
}
// The layer effects step first, then the sequences advance (their messages
// and moments run), then the instances; the messages of sprites' own
// sequences passed meanwhile are sent after the instances' step.
void StepPass() {
    EffectsManager_Step(nullptr);
    SequenceManager_UpdateInstances(Room_Current());
    SequenceManager_PerformEvent(Room_Current(), EVENT_STEP, EVENT_STEP_NORMAL);
    HandleStep(EVENT_STEP_NORMAL);
    SequenceManager_DispatchBroadcastMessages();
    SequenceManager_ClearBroadcastMessages();
}
void EndStepPass() {
    SequenceManager_PerformEvent(Room_Current(), EVENT_STEP, EVENT_STEP_END);
    HandleStep(EVENT_STEP_END);
}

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
