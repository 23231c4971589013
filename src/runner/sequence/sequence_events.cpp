// Sequence events: the sequences' own event methods, the message keys the
// head passes (sent as Other event 76 with a ds_map in async_load) and the
// moment keys (a function called with the sequence instance as self).
#include <cmath>
#include <cstdio>
#include <vector>

#include "runner/code/methods.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"
#include "runner/world/perform_event.h"

namespace {

struct PendingMessage {
    const KeyframeBase* keyframe;
    int32_t id;
};
struct PendingMoment {
    const KeyframeBase* keyframe;
    CSequenceInstance* instance;
};

std::vector<PendingMessage> g_sequenceMessages;
std::vector<PendingMoment> g_moments;
std::vector<PendingMessage> g_spriteMessages;

// The method in an object's variable, when its function is a script's.
const RValue* ScriptMethod(ZZObjectBase* holder, const char* name) {
    RValue* v = holder ? holder->FindVarByName(name) : nullptr;
    if (!v || RValue_GetKind(v) != KIND_OBJECT || !ZZObjectBase::IsMethod(v->obj)) return nullptr;
    auto* m = static_cast<CScriptRef*>(v->obj);
    if (!m->script && !m->function) return nullptr;
    return v;
}

void CallMethod(const RValue* method, ZZObjectBase* self) {
    auto* m = static_cast<CScriptRef*>(method->obj);
    RValue_Release(&m->boundSelf);
    m->boundSelf.real = 0;
    m->boundSelf.flags = 0;
    m->boundSelf.kind = KIND_REAL;
    RValue result;
    RValue_InitUnset(&result);
    Method_CallBoundSelf(self, &result, method, 0, nullptr);
    RValue_Release(&result);
}

const char* MethodName(int32_t type, int32_t number) {
    switch (type) {
        case EVENT_CREATE: return "event_create";
        case EVENT_DESTROY: return "event_destroy";
        case EVENT_CLEANUP: return "event_clean_up";
        case EVENT_STEP:
            return number == EVENT_STEP_NORMAL  ? "event_step"
                   : number == EVENT_STEP_BEGIN ? "event_step_begin"
                   : number == EVENT_STEP_END   ? "event_step_end"
                                                : nullptr;
        case EVENT_OTHER:
            return number == ASYNC_EVENT_SYSTEM              ? "event_async_system"
                   : number == ASYNC_EVENT_BROADCAST_MESSAGE ? "event_broadcast_message"
                                                             : nullptr;
        default: return nullptr;
    }
}

void CallEvent(CSequenceInstance* instance, const char* name) {
    CSequence* s = SequenceManager::GetSequence(instance->sequence);
    if (!s) return;
    if (const RValue* m = ScriptMethod(s, name)) CallMethod(m, instance);
}

// The keyframes a store's head passed in the last update, in the order passed.
template <typename Add>
void QueuePassed(const IKeyframeStore* store, const CSequence* sequence, float speedScale, float from, float to,
                 float direction, bool wrapped, double fps, Add&& add) {
    if (!store || store->GetKeyframeCount() == 0) return;
    double c = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) c /= fps;
    if (speedScale != 0) c *= speedScale;
    const float stepScale = c != 0 ? float(1.0 / std::fabs(c)) : 0.0f;
    int32_t first[2], last[2];
    if (!store->GetKeyframesBetween(sequence->loopmode, stepScale, sequence->length, from, to,
                                    c < 0 ? -direction : direction, first, last, true, wrapped))
        return;
    const int32_t n = store->GetKeyframeCount();
    for (int r = 0; r < 2; ++r) {
        if (first[r] == -1) continue;
        const int32_t step = last[r] >= first[r] ? 1 : -1;
        for (int32_t i = first[r];; i += step) {
            if (i >= 0 && i < n) add(store->GetKeyframe(i));
            if (i == last[r]) break;
        }
    }
}

void SendMessages(std::vector<PendingMessage>& list, const char* eventType) {
    // Entries added while sending are sent too; the list is empty afterwards
    // also when an error leaves an event method.
    struct Emptied {
        std::vector<PendingMessage>& l;
        ~Emptied() { l.clear(); }
    } emptied{list};
    for (size_t n = 0; n < list.size(); ++n) {
        const PendingMessage entry = list[n];
        const CTrackKeyBase* key = entry.keyframe->FirstKey();
        if (!key || key->KeyKind() != ESequenceKey::MessageEvent) continue;
        const auto* mk = static_cast<const CMessageEventKey*>(key);
        for (size_t m = 0; m < mk->messages.size(); ++m) {
            const char* text = mk->messages[m] ? mk->messages[m] : "";
            const DsMapPair pairs[3] = {{"event_type", 0, eventType},
                                        {"element_id", double(entry.id), nullptr},
                                        {"message", 0, text}};
            // The map is async_load while the message is sent, and goes after
            // it however the sending ends.
            struct MapScope {
                int32_t map, saved;
                explicit MapScope(int32_t m) : map(m), saved(g_AsyncLoadMap) { g_AsyncLoadMap = m; }
                ~MapScope() {
                    DestroyDsMap(map, true);
                    g_AsyncLoadMap = saved;
                }
            } scope(CreateDsMap(3, pairs));
            SequenceManager_PerformEvent(Room_Current(), EVENT_OTHER, ASYNC_EVENT_BROADCAST_MESSAGE);
            const uint64_t stamp = EventPass_Begin();
            EventPass_Walk(EVENT_OTHER, ASYNC_EVENT_BROADCAST_MESSAGE, stamp,
                           [](CInstance* instance) { PerformEventProtected(instance, instance, EVENT_OTHER, ASYNC_EVENT_BROADCAST_MESSAGE); });
        }
    }
}

}  // namespace

void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return;
    if (type != 0 && type != 1 && type != 3 && type != 12) return;
    if (const char* name = MethodName(type, number)) CallEvent(instance, name);
}

void SequenceManager_PerformEvent(CRoom* room, int32_t type, int32_t number) {
    KV_ASSERT(Thread_IsMain());
    if (!room || (type != EVENT_STEP && type != EVENT_OTHER)) return;
    const char* name = MethodName(type, number);
    if (!name) return;
    for (size_t n = 0; n < room->sequenceElementIds.size(); ++n) {
        CLayerElement* e = LayerManager_GetElementById(room, room->sequenceElementIds[n]);
        if (!e || e->Kind() != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* inst = SequenceInstances::Get(static_cast<CLayerSequenceElement*>(e)->sequenceInstance);
        if (!inst || inst->paused || inst->finished) continue;
        CallEvent(inst, name);
    }
}

void CSequenceInstance::QueueMessageEvents(const CSequence* seq, int32_t elementId, double fps) {
    QueuePassed(seq->messageEventKeyframes, seq, speedScale, lastHeadPosition, headPosition, headDirection,
                wrappedThisFrame, fps, [&](const KeyframeBase* k) { g_sequenceMessages.push_back({k, elementId}); });
}

void CSequenceInstance::QueueMomentEvents(const CSequence* seq, double fps) {
    QueuePassed(seq->momentKeyframes, seq, speedScale, lastHeadPosition, headPosition, headDirection,
                wrappedThisFrame, fps, [&](const KeyframeBase* k) { g_moments.push_back({k, this}); });
}

void Sequence_QueueBroadcastMessages(const CSequence* sequence, int32_t id, double fps, float speedScale,
                                     float direction, float from, float to) {
    KV_ASSERT(Thread_IsMain());
    if (!sequence) return;
    QueuePassed(sequence->messageEventKeyframes, sequence, speedScale, from, to, direction, false, fps,
                [&](const KeyframeBase* k) { g_spriteMessages.push_back({k, id}); });
}

void SequenceManager_ClearSequenceMessages() {
    KV_ASSERT(Thread_IsMain());
    g_sequenceMessages.clear();
    g_moments.clear();
}

void SequenceManager_DispatchSequenceMessages() {
    KV_ASSERT(Thread_IsMain());
    SendMessages(g_sequenceMessages, "sequence event");
}

void SequenceManager_RunPendingMoments() {
    KV_ASSERT(Thread_IsMain());
    for (size_t n = 0; n < g_moments.size(); ++n) {
        const PendingMoment entry = g_moments[n];
        CTrackKeyBase* key = entry.keyframe->FirstKey();
        if (!key) continue;
        if (const RValue* m = ScriptMethod(key, "event")) CallMethod(m, entry.instance);
    }
    g_moments.clear();
}

void SequenceManager_DispatchBroadcastMessages() {
    KV_ASSERT(Thread_IsMain());
    SendMessages(g_spriteMessages, "sprite event");
}
void SequenceManager_ClearBroadcastMessages() {
    KV_ASSERT(Thread_IsMain());
    g_spriteMessages.clear();
}

int32_t SequenceEvents_PendingCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_sequenceMessages.size() + g_moments.size() + g_spriteMessages.size());
}
