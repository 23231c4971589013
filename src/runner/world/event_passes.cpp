#include "runner/world/event_passes.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/room/room.h"
#include "runner/world/event.h"
#include "runner/world/perform_event.h"
#include "runner/world/timeline.h"

uint64_t EventPass_Begin() {
    KV_ASSERT(Thread_IsMain());
    return Run_EventPassCounter++;
}

void HandleStep(int32_t subtype) {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_HANDLE_STEP);
    const uint64_t stamp = EventPass_Begin();
    // The handler is looked up once per object rather than per instance.
    const ObjectEventList* list = Object_EventList(EVENT_STEP, subtype);
    if (!list) return;
    for (int32_t k = 0; k < list->count; ++k) {
        const CObject* object = Object_FindByIndex(list->objects[k]);
        if (object) PerformEventEach(object, object->FindEvent(EVENT_STEP, subtype), EVENT_STEP, subtype, stamp);
    }
}

void HandleAlarm() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_HANDLE_ALARM);
    // One reading for all twelve: an instance an alarm handler makes is not
    // counted down by any later alarm of this pass either.
    const uint64_t stamp = EventPass_Begin();
    for (int32_t n = 0; n < 12; ++n) {
        EventPass_WalkPerform(EVENT_ALARM, n, stamp, [n](CInstance* i) {
            const int32_t value = i->GetAlarm(n);
            if (value < 0) return false;
            i->SetAlarm(n, value - 1);
            return i->GetAlarm(n) == 0;
        });
    }
}

namespace {

// The moments of one instance's timeline for this step, then its new position.
void AdvanceTimeline(CInstance* instance, PathTimelineState* state, const CTimeLine* timeline) {
    const int32_t index = state->timeline_index;
    const float p = state->timeline_position;
    const float s = state->timeline_speed;
    const float q = p + s;  // where the position goes
    if (s > 0) {
        const int32_t end = timeline->FindMomentAtOrAfter(q);
        for (int32_t m = timeline->FindMomentAtOrAfter(p); m < end; ++m) PerformTimelineMoment(instance, instance, index, m);
    } else if (s < 0) {
        const int32_t end = timeline->FindMomentAtOrBefore(q);
        for (int32_t m = timeline->FindMomentAtOrBefore(p); m > end; --m) PerformTimelineMoment(instance, instance, index, m);
    } else {
        const int32_t end = timeline->FindMomentAtOrAfter(p);
        for (int32_t m = timeline->FindMomentAtOrAfter(state->timeline_position_previous); m < end; ++m)
            PerformTimelineMoment(instance, instance, index, m);
    }
    // A moment that moved the position keeps where it put it.
    if (state->timeline_position == p) state->timeline_position = q;
    state->timeline_position_previous = p;
    if (!(instance->flags & INSTANCE_FLAG_TIMELINE_LOOP)) return;
    // A moment may have changed or deleted the timeline: the last step is read now.
    const CTimeLine* now = TimeLine_Find(state->timeline_index);
    if (!now || now->GetMomentCount() == 0) return;
    const float last = float(now->GetMomentTime(now->GetMomentCount() - 1));
    if (s >= 0) {
        if (state->timeline_position > last) state->timeline_position = 0;
    } else if (state->timeline_position < 0) {
        state->timeline_position = last;
    }
}

}  // namespace

void HandleTimelines() {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return;
    const uint64_t stamp = EventPass_Begin();
    for (CInstance* i = room->activeInstances.first; i;) {
        CInstance* next = i->next_active;
        PathTimelineState* state = i->path_state;
        if (EventPass_Handles(i, stamp) && (i->flags & INSTANCE_FLAG_TIMELINE_RUNNING) && state &&
            state->timeline_index >= 0) {
            const CTimeLine* timeline = TimeLine_Find(state->timeline_index);
            if (timeline && timeline->GetMomentCount() > 0) AdvanceTimeline(i, state, timeline);
        }
        i = next;
    }
}
