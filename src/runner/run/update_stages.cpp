#include "runner/run/update_stages.h"

#include "runner/particle/effect_layers.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"
#include "runner/world/time_source.h"

void BeginStepPass() {
    SequenceManager_PerformEvent(Room_Current(), EVENT_STEP, EVENT_STEP_BEGIN);
    HandleStep(EVENT_STEP_BEGIN);
}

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

void TimeSourcePass() { TimeSource_FramePass(g_FrameStats.deltaTime); }
