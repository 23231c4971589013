// Sequence instances: the table, the per-frame update (head advance by the
// playback mode, the element's transform, the evaluation) and the layer hooks.
#include "runner/sequence/sequence_instance.h"

#include <cmath>
#include <cstring>

#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/gfx/matrix.h"
#include "runner/particle/particle.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sequence/sequence_properties.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"

// ---- the evaluation stack --------------------------------------------------------------

namespace {

std::vector<const void*> g_stack;
std::vector<CSequenceInstance*> g_instances;
int32_t g_instanceCount = 0;
double (*g_fpsSource)() = nullptr;

}  // namespace

void SequenceInstanceStack::Push(const void* object) { g_stack.push_back(object); }
void SequenceInstanceStack::Pop() {
    if (!g_stack.empty()) g_stack.pop_back();
}
int32_t SequenceInstanceStack::Depth() { return int32_t(g_stack.size()); }
const void* const* SequenceInstanceStack::Items() { return g_stack.data(); }
void SequenceInstanceStack::Clear() { g_stack.clear(); }

bool EvaluationPath::MatchesStack() const {
    return objects.size() == g_stack.size() &&
           (objects.empty() || std::memcmp(objects.data(), g_stack.data(), objects.size() * sizeof(void*)) == 0);
}

void Sequence_SetGameSpeedSource(double (*source)()) {
    KV_ASSERT(Thread_IsMain());
    g_fpsSource = source;
}
double Sequence_GameFPS() {
    KV_ASSERT(Thread_IsMain());
    const double fps = g_fpsSource ? g_fpsSource() : 60.0;
    return fps > 0 && std::isfinite(fps) ? fps : 60.0;
}

// ---- the instance object ---------------------------------------------------------------

CSequenceInstance::CSequenceInstance() {
    objectKind = OBJECT_KIND_SEQUENCE_INSTANCE;
    SequenceClass_Define(this, ESequenceClass::Instance);
}

bool CSequenceInstance::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (activeTracks) GC_GrayPush(activeTracks, false);
    if (CSequence* s = SequenceManager::GetSequence(sequence)) GC_GrayPush(s, false);
    return true;
}

// On the main thread, so the audio library and the instance and particle
// tables are only ever touched there.
void CSequenceInstance::PreFree() {
    KV_ASSERT(Thread_IsMain());
    ReleaseOwned();
    // Let go without Destroy (only the object container dropped it): its
    // slot in the table must not outlive it.
    if (tableIndex >= 0 && size_t(tableIndex) < g_instances.size() && g_instances[size_t(tableIndex)] == this) {
        g_instances[size_t(tableIndex)] = nullptr;
        --g_instanceCount;
    }
    CSequenceBaseClass::PreFree();
}

void CSequenceInstance::ReleaseOwned() {
    KV_ASSERT(Thread_IsMain());
    for (auto& e : ownedInstances.entries) {
        OwnedInstanceSlot& s = e.second;
        if (s.instance < 0) continue;
        if (CInstance* i = Instance_FindById(s.instance); i && Instance_IsLive(i)) {
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_SEQUENCE | 0x800000);
            if (i->sequence_instance == this) i->sequence_instance = nullptr;
            if (s.createdBySequence) Command_InstanceDestroy(i);
        }
        s.instance = -1;
    }
    for (auto& e : sounds.entries) {
        SoundSlot& s = e.second;
        if (s.sound >= 0) Audio_SoundStop(s.sound);
        if (s.emitter >= 0 && Audio_EmitterExists(s.emitter)) Audio_EmitterFree(s.emitter);
        s.sound = s.emitter = -1;
    }
    for (auto& e : particleSystems.entries)
        if (e.second.system != -1) ParticleSystem_Destroy(e.second.system);
    particleSystems.entries.clear();
}

void CSequenceInstance::Pause() {
    if (paused) return;
    paused = true;
    for (auto& e : sounds.entries)
        if (e.second.sound >= 0 && !Audio_SoundIsPaused(e.second.sound)) Audio_SoundPause(e.second.sound);
    SetOwnedInstancesControlled(false);
}

void CSequenceInstance::Play() {
    if (!paused) return;
    paused = false;
    for (auto& e : sounds.entries)
        if (e.second.sound >= 0 && Audio_SoundIsPaused(e.second.sound)) Audio_SoundResume(e.second.sound);
}

// ---- the table -------------------------------------------------------------------------

CSequenceInstance* SequenceInstances::Create() {
    KV_ASSERT(Thread_IsMain());
    auto* instance = new CSequenceInstance();
    size_t slot = 0;
    while (slot < g_instances.size() && g_instances[slot]) ++slot;
    if (slot == g_instances.size()) {
        if (g_instances.size() == g_instances.capacity()) g_instances.reserve(g_instances.empty() ? 1 : g_instances.size() * 2);
        g_instances.push_back(nullptr);
    }
    g_instances[slot] = instance;
    instance->tableIndex = int32_t(slot);
    ++g_instanceCount;
    ObjectContainer_Add(instance);
    return instance;
}

CSequenceInstance* SequenceInstances::Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && size_t(index) < g_instances.size() ? g_instances[size_t(index)] : nullptr;
}

int32_t SequenceInstances::Count() {
    KV_ASSERT(Thread_IsMain());
    return g_instanceCount;
}

void SequenceInstances::Destroy(CSequenceInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return;
    instance->ReleaseOwned();
    const int32_t slot = instance->tableIndex;
    if (slot >= 0 && size_t(slot) < g_instances.size() && g_instances[size_t(slot)] == instance) {
        g_instances[size_t(slot)] = nullptr;
        --g_instanceCount;
    }
    ObjectContainer_Remove(instance);
}

void SequenceInstances::Reset() {
    KV_ASSERT(Thread_IsMain());
    // Sounds and emitters go here, on the main thread, not when the collector
    // frees the instances; object instances and systems go with the room.
    for (CSequenceInstance* i : g_instances) {
        if (!i) continue;
        for (auto& e : i->sounds.entries) {
            SoundSlot& s = e.second;
            if (s.sound >= 0) Audio_SoundStop(s.sound);
            if (s.emitter >= 0 && Audio_EmitterExists(s.emitter)) Audio_EmitterFree(s.emitter);
            s.sound = s.emitter = -1;
        }
        // Their ids may be taken again before the collector frees it.
        i->ownedInstances.entries.clear();
        i->particleSystems.entries.clear();
        ObjectContainer_Remove(i);
    }
    g_instances.clear();
    g_instanceCount = 0;
    g_stack.clear();
}

// ---- the element's transform -----------------------------------------------------------

void SequenceElement_Transform(const CLayerSequenceElement* element, const CSequence* sequence, float out[16]) {
    KV_ASSERT(Thread_IsMain());
    const float lx = element->layer ? element->layer->x : 0, ly = element->layer ? element->layer->y : 0;
    Matrix_Identity(out);
    if (sequence->xorigin == 0 && sequence->yorigin == 0 && element->x == 0 && element->y == 0 &&
        element->angle == 0 && element->xscale == 1 && element->yscale == 1 && lx == 0 && ly == 0)
        return;
    float m[16], t[16], r[16];
    Matrix_Identity(m);
    m[12] = -sequence->xorigin;
    m[13] = -sequence->yorigin;
    Matrix_Identity(t);
    t[0] = element->xscale;
    t[5] = element->yscale;
    Matrix_Multiply(r, m, t);
    Matrix_BuildRotationZ(t, element->angle);
    Matrix_Multiply(m, r, t);
    Matrix_Identity(t);
    t[12] = lx + element->x;
    t[13] = ly + element->y;
    Matrix_Multiply(out, m, t);
}

// ---- the update ------------------------------------------------------------------------

void SequenceManager_UpdateInstance(CLayerSequenceElement* element, bool redrawOnly) {
    KV_ASSERT(Thread_IsMain());
    CSequenceInstance* inst = SequenceInstances::Get(element->sequenceInstance);
    if (!inst) return;
    if (!(element->overrides != 0 || (!redrawOnly && !inst->finished && (!inst->paused || !inst->started)))) return;
    const double fps = Sequence_GameFPS();
    inst->wrappedThisFrame = false;
    CSequence* seq = SequenceManager::GetSequence(inst->sequence);
    if (!inst->started) {
        if (seq) {
            SequenceStackScope s(seq);
            const int32_t layerId = element->layer ? element->layer->id : -1;
            inst->CreateOwnedInstances(seq->firstTrack, -1, -1, layerId);
            inst->CreateEmitters(seq->firstTrack);
        }
        inst->started = true;
    }
    if (!seq) return;
    SequenceStackScope scope(seq);
    inst->elementID = element->id;
    inst->lastHeadPosition = inst->headPosition;
    const bool running = !inst->paused && !inst->finished;
    if (!redrawOnly && running) {
        const double step = seq->playbackSpeedType != 0 ? double(seq->playbackSpeed) : double(seq->playbackSpeed) / fps;
        inst->headPosition += inst->speedScale * inst->headDirection * float(step);
    }
    bool finished = false, wrapped = false;
    seq->WrapHeadPosition(&inst->headPosition, &inst->headDirection, &finished, &wrapped);
    if (!std::isfinite(inst->headPosition)) inst->headPosition = 0;
    inst->wrappedThisFrame = wrapped;
    float m[16];
    SequenceElement_Transform(element, seq, m);
    SequenceEvalContext ctx{element, seq, inst};
    Sequence_EvaluateTracks(ctx, &inst->activeTracks, inst, nullptr, m, nullptr, seq->firstTrack, inst->headPosition,
                            inst->lastHeadPosition, inst->headDirection, false);
    if (!redrawOnly && running) {
        inst->QueueMessageEvents(seq, element->id, fps);
        inst->QueueMomentEvents(seq, fps);
    }
    if (finished) {
        inst->SetOwnedInstancesControlled(false);
        for (auto& e : inst->sounds.entries) {
            SoundSlot& s = e.second;
            if (s.sound < 0) continue;
            Audio_SoundStop(s.sound);
            const int32_t bus = Audio_EmitterGetBus(s.emitter);
            if (bus > 0) Audio_BusClearEmitters(bus);
            s.sound = -1;
        }
    }
    inst->finished = finished;
    element->overrides = 0;
}

void SequenceManager_UpdateInstances(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    SequenceManager_ClearSequenceMessages();
    if (room) {
        // An event may add or remove elements: the list is read again each time.
        for (size_t n = 0; n < room->sequenceElementIds.size(); ++n) {
            CLayerElement* e = LayerManager_GetElementById(room, room->sequenceElementIds[n]);
            if (e && e->Kind() == LAYER_ELEMENT_SEQUENCE)
                SequenceManager_UpdateInstance(static_cast<CLayerSequenceElement*>(e), false);
        }
    }
    SequenceManager_DispatchSequenceMessages();
    SequenceManager_RunPendingMoments();
}

// ---- the layer hooks -------------------------------------------------------------------

bool SequenceManager_CreateElementInstance(CRoom*, CLayerSequenceElement* element) {
    KV_ASSERT(Thread_IsMain());
    CSequenceInstance* inst = SequenceInstances::Create();
    if (!inst) return false;
    inst->sequence = element->sequence;
    inst->headPosition = element->headPosition;
    inst->lastHeadPosition = element->headPosition;
    inst->speedScale = element->speed;
    inst->elementID = element->id;
    element->sequenceInstance = inst->tableIndex;
    SequenceManager_PerformInstanceEvent(inst, 0, 0);
    return true;
}

void SequenceManager_DestroyElementInstance(CLayerSequenceElement* element) {
    KV_ASSERT(Thread_IsMain());
    CSequenceInstance* inst = SequenceInstances::Get(element->sequenceInstance);
    if (!inst) return;
    SequenceManager_PerformInstanceEvent(inst, 12, 0);
    SequenceInstances::Destroy(inst);
}
