// What tracks make and drive: object instances (instance tracks), particle
// systems (particle tracks), sounds on emitters with their buses and effects
// (audio and audio-effect tracks). Each belongs to the sequence instance,
// found again by the path of its key through the track tree.
#include <algorithm>
#include <cmath>

#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/audio/audio_structs.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"

namespace {

constexpr uint32_t kSequenceControlFlags = INSTANCE_FLAG_IN_SEQUENCE | 0x800000u;

CInstance* LiveInstance(int32_t id) {
    if (id < 0) return nullptr;
    CInstance* i = Instance_FindById(id);
    return i && Instance_IsLive(i) ? i : nullptr;
}

CInstance* CreateFor(CSequenceInstance* owner, int32_t object, int32_t layerId) {
    return layerId == -1 ? Command_InstanceCreateDepth(object, 0, 0, 0, owner, nullptr)
                         : Command_InstanceCreateLayer(object, 0, 0, layerId, owner, nullptr);
}

// Calls visit(track) over the tree under `first` (each track pushed), and for
// sequence tracks the tracks of the sequences their keys name (keyframe, key
// and sequence pushed). Nested sequences are followed to a bounded depth.
template <typename Visit>
void WalkTree(CSequenceBaseTrack* first, Visit&& visit, int depth = 0) {
    if (depth > 32) return;
    for (CSequenceBaseTrack* t = first; t; t = t->next) {
        SequenceStackScope s(t);
        visit(t);
        if (t->type == SEQ_TRACK_SEQUENCE) {
            IKeyframeStore* store = t->GetKeyframeStore();
            const int32_t n = store ? store->GetKeyframeCount() : 0;
            for (int32_t i = 0; i < n; ++i) {
                const KeyframeBase* kf = store->GetKeyframe(i);
                const CTrackKeyBase* key = kf->FirstKey();
                if (!key || key->KeyKind() != ESequenceKey::Sequence) continue;
                CSequence* nested = SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex);
                if (!nested) continue;
                SequenceStackScope s1(kf), s2(key), s3(nested);
                WalkTree(nested->firstTrack, visit, depth + 1);
            }
        }
        WalkTree(t->firstChild, visit, depth + 1);
    }
}

// Calls visit(index, keyframe, key) for every channel key of the store, with the key pushed.
template <typename Visit>
void EachKey(IKeyframeStore* store, bool pushKeyframe, Visit&& visit) {
    const int32_t n = store ? store->GetKeyframeCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        KeyframeBase* kf = store->GetKeyframe(i);
        if (!kf->channels) continue;
        if (pushKeyframe) SequenceInstanceStack::Push(kf);
        const auto& m = *kf->channels;
        for (int32_t e = 0; e < m.capacity; ++e) {
            if (!m.entries[e].hash || !m.entries[e].value) continue;
            SequenceStackScope s(m.entries[e].value);
            visit(i, kf, m.entries[e].value);
        }
        if (pushKeyframe) SequenceInstanceStack::Pop();
    }
}

}  // namespace

// ---- instance tracks -------------------------------------------------------------------

void CSequenceInstance::CreateOwnedInstances(CSequenceBaseTrack* firstTrack, int32_t filter, int32_t replacement,
                                             int32_t layerId) {
    WalkTree(firstTrack, [&](CSequenceBaseTrack* t) {
        if (t->type != SEQ_TRACK_INSTANCE) return;
        EachKey(t->GetKeyframeStore(), false, [&](int32_t, KeyframeBase*, CTrackKeyBase* key) {
            if (key->KeyKind() != ESequenceKey::Instance) return;
            const int32_t object = static_cast<CInstanceTrackKey*>(key)->objectIndex;
            if (object == -1) return;
            OwnedInstanceSlot* slot = ownedInstances.FindCurrent();
            if (filter == -3 || (filter >= 0 && filter == object)) {
                if (slot) {
                    if (CInstance* i = LiveInstance(slot->instance); i && slot->createdBySequence)
                        Command_InstanceDestroy(i);
                    ownedInstances.RemoveCurrent();
                }
                OwnedInstanceSlot s;
                s.key = key;
                if (replacement > 9999) {
                    s.instance = replacement;
                } else {
                    s.object = replacement;
                    s.createdBySequence = true;
                }
                ownedInstances.InsertCurrent(s);
                return;
            }
            if (filter != -1) return;
            if (slot) {
                if (slot->object >= 0 && slot->instance < 0) {
                    const int32_t made = slot->object;
                    CInstance* i = CreateFor(this, made, layerId);
                    // The create event may have changed the map.
                    if (OwnedInstanceSlot* again = ownedInstances.FindCurrent(); again && i) again->instance = i->id;
                }
                return;
            }
            OwnedInstanceSlot s;
            s.key = key;
            s.createdBySequence = true;
            ownedInstances.InsertCurrent(s);
            if (CInstance* i = CreateFor(this, object, layerId))
                if (OwnedInstanceSlot* again = ownedInstances.FindCurrent()) again->instance = i->id;
        });
    });
}

void Sequence_GetObjects(const CSequence* sequence, std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    out->clear();
    if (!sequence) return;
    WalkTree(sequence->firstTrack, [&](CSequenceBaseTrack* t) {
        if (t->type != SEQ_TRACK_INSTANCE) return;
        EachKey(t->GetKeyframeStore(), false, [&](int32_t, KeyframeBase*, CTrackKeyBase* key) {
            if (key->KeyKind() != ESequenceKey::Instance) return;
            const int32_t object = static_cast<CInstanceTrackKey*>(key)->objectIndex;
            if (object != -1 && std::find(out->begin(), out->end(), object) == out->end()) out->push_back(object);
        });
    });
}

bool SequenceInstance_OverrideObject(CSequenceInstance* instance, int32_t object, int32_t replacement) {
    KV_ASSERT(Thread_IsMain());
    CSequence* seq = instance ? SequenceManager::GetSequence(instance->sequence) : nullptr;
    if (!seq) return false;
    SequenceStackScope s(seq);
    instance->CreateOwnedInstances(seq->firstTrack, object, replacement, -1);
    return true;
}

void CSequenceInstance::SetOwnedInstancesControlled(bool controlled) {
    for (auto& e : ownedInstances.entries) {
        CInstance* i = LiveInstance(e.second.instance);
        if (!i) continue;
        if (controlled) {
            i->flags |= INSTANCE_FLAG_IN_SEQUENCE;
            i->sequence_instance = this;
        } else {
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_SEQUENCE);
            if (i->sequence_instance == this) i->sequence_instance = nullptr;
        }
    }
}

namespace {

// The frame of the sprite's own sequence at an integrated position, or -1.
float OwnSequenceFrame(const CSprite* sprite, float p, const CSequence* outer) {
    const CSequence* q = Sprite_OwnSequence(sprite);
    if (!q || !q->firstTrack || q->firstTrack->type != SEQ_TRACK_SPRITE_FRAMES) return -1;
    float N = 1;
    if (outer->playbackSpeed != 0)
        N = q->playbackSpeedType != 0 ? float(q->playbackSpeed * (Sequence_GameFPS() / outer->playbackSpeed))
                                      : q->playbackSpeed / outer->playbackSpeed;
    const float at = Sequence_FitPosition(p * N, q->length, q->loopmode, nullptr);
    IKeyframeStore* store = q->firstTrack->GetKeyframeStore();
    const int32_t k = store ? store->KeyframeIndexAt(at, q->length) : -1;
    if (k < 0) return -1;
    const CTrackKeyBase* key = store->GetKeyframe(k)->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::SpriteFrames) return -1;
    return float(static_cast<const CSpriteFramesTrackKey*>(key)->imageIndex);
}

}  // namespace

void Sequence_DecomposeMatrix(const float W[16], float rotation, float* angle, float* sx, float* sy) {
    *angle = -std::atan2(W[1], W[0]) * 57.295776f;
    *sx = std::sqrt(W[0] * W[0] + W[1] * W[1]);
    *sy = std::sqrt(W[4] * W[4] + W[5] * W[5]);
    if (W[0] * W[5] - W[4] * W[1] < 0) {
        // Mirrored: the flip goes to y when the angle is the node's own, else
        // the angle turns half round and x flips.
        if (std::fabs(*angle - rotation) > 0.0001f) {
            *angle -= 180;
            *sx = -*sx;
        } else {
            *sy = -*sy;
        }
    }
}

double SequenceAudio_StartOffset(float head, float keyFrame, float keyLength, int32_t startDirection, float speedScale,
                                 const CSequence* sequence, double fps) {
    const double M = startDirection > 0 ? double(head) - keyFrame : std::fmax(0.0, double(keyFrame) + keyLength - 1 - head);
    // Frames of the sequence a second: its speed, or its speed per game frame
    // times the game's frames a second.
    double N = double(speedScale) * sequence->playbackSpeed;
    if (sequence->playbackSpeedType != 0) N *= fps;
    return std::fmax(0.0, N > 0 ? M / N : M);
}

void Sequence_EvaluateInstanceTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float W[16],
                                    CSequenceBaseTrack* track, float head) {
    node->instanceId = -4;
    IKeyframeStore* store = track->GetKeyframeStore();
    if (!store || !ctx.instance) return;
    float angle, sx, sy;
    Sequence_DecomposeMatrix(W, node->rotation, &angle, &sx, &sy);
    const int32_t active = store->KeyframeIndexAt(head, ctx.sequence->length);
    const CLayerSequenceElement* el = ctx.element;
    const uint64_t mask = el ? el->overrides : 0;
    const bool layerOffset = el && el->layer && (el->layer->x != 0 || el->layer->y != 0);
    const uint32_t elementColour = el ? uint32_t(el->blend) : 0xFFFFFFFFu;
    const float elementAlpha = el ? el->alpha : 1.0f;
    const bool white = (elementColour & 0xFFFFFF) == 0xFFFFFF;
    auto has = [&](int32_t kind) { return (node->setFlags & ParamBit(kind)) != 0; };
    EachKey(store, false, [&](int32_t i, KeyframeBase*, CTrackKeyBase*) {
        OwnedInstanceSlot* slot = ctx.instance->ownedInstances.FindCurrent();
        CInstance* inst = slot ? LiveInstance(slot->instance) : nullptr;
        if (!inst) return;
        inst->flags |= kSequenceControlFlags;
        inst->sequence_instance = ctx.instance;
        if (i != active) {
            inst->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE);
            return;
        }
        node->instanceId = inst->id;
        inst->flags |= INSTANCE_FLAG_VISIBLE;
        if ((inst->flags & INSTANCE_FLAG_UI_LAYER) || has(PARAM_POSITION) || (mask & ParamBit(PARAM_POSITION)) ||
            layerOffset)
            inst->SetPosition(W[12], W[13]);
        if (has(PARAM_ROTATION) || (mask & ParamBit(PARAM_ROTATION))) inst->image_angle = angle;
        if (has(PARAM_SCALE) || (mask & ParamBit(PARAM_SCALE))) {
            inst->image_xscale = sx;
            inst->image_yscale = sy;
        }
        if (has(PARAM_BLEND_MULTIPLY) || !white || elementAlpha != 1) {
            float rgb[3] = {node->colorMultiply[0], node->colorMultiply[1], node->colorMultiply[2]};
            if (!white) {
                rgb[0] *= float(elementColour & 0xFF) / 255.0f;
                rgb[1] *= float((elementColour >> 8) & 0xFF) / 255.0f;
                rgb[2] *= float((elementColour >> 16) & 0xFF) / 255.0f;
            }
            auto byte = [](float f) { return uint32_t(std::fmin(255.0f, std::fmax(0.0f, f * 255.0f))); };
            inst->image_blend = int32_t(byte(rgb[0]) | (byte(rgb[1]) << 8) | (byte(rgb[2]) << 16));
            inst->image_alpha = elementAlpha * node->colorMultiply[3];
        }
        if (has(PARAM_IMAGE_SPEED)) {
            inst->image_speed = node->imagespeed;
            if (!has(PARAM_IMAGE_INDEX) && node->integratedImagePosition >= 0) {
                const float f = OwnSequenceFrame(Sprite_Get(inst->sprite_index), node->integratedImagePosition,
                                                 ctx.sequence);
                if (f >= 0) inst->image_index = f;
            }
        }
        if (has(PARAM_IMAGE_INDEX)) inst->image_index = node->imageindex;
    });
}

// ---- particle tracks -------------------------------------------------------------------

void Sequence_EvaluateParticleTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float W[16],
                                    CSequenceBaseTrack* track, float head) {
    node->particleSystemId = -1;
    if (!ctx.instance) return;
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = store ? store->KeyframeIndexAt(head, ctx.sequence->length) : -1;
    const CTrackKeyBase* r = k >= 0 ? store->GetKeyframe(k)->FirstKey() : nullptr;
    if (r && r->KeyKind() != ESequenceKey::Particle) r = nullptr;
    // The track is on the stack already: the path ends with it.
    ParticleSlot* slot = ctx.instance->particleSystems.FindCurrent();
    if (slot && slot->system != -1 && slot->key != r) {
        ParticleSystem_Destroy(slot->system);
        slot->system = -1;
    }
    if (!r) return;
    const int32_t asset = static_cast<const CParticleTrackKey*>(r)->particleSystemIndex;
    if (!ParticleResource_Exists(asset)) return;
    if (!slot) slot = ctx.instance->particleSystems.InsertCurrent(ParticleSlot{});
    if (slot->system == -1) {
        CRoom* room = Room_Current();
        CLayerParticleElement* element = LayerManager_NewParticleSystemElement();
        if (room && element) LayerManager_AddElementAtDepth(room, 0, element, false, false);
        const int32_t id = CParticleSystemResource::CreateInstance(ParticleResource_Get(asset), -1, false, element, -1);
        if (CParticleSystem* s = ParticleSystem_Find(id)) {
            s->automaticDraw = false;
            s->automaticUpdate = false;
            slot->system = id;
        }
    }
    slot->key = r;
    CParticleSystem* s = ParticleSystem_Find(slot->system);
    if (!s) {
        slot->system = -1;
        return;
    }
    node->particleSystemId = slot->system;
    ParticleSystem_SetMatrix(slot->system, W);
    if (ctx.instance->wrappedThisFrame) {
        for (int32_t e = 0; e < s->EmitterCount(); ++e) {
            CParticleEmitter* em = s->emitters[size_t(e)];
            if (!em || !em->inUse) continue;
            ParticleEmitter_RerollDelay(em);
            if (em->enabled && em->mode == PARTICLE_MODE_BURST && em->currentDelay <= 0)
                ParticleEmitter_Burst(slot->system, e, em->parttype, em->number);
        }
    }
    ParticleSystem_Update(slot->system);
}

// ---- audio tracks ----------------------------------------------------------------------

void CSequenceInstance::CreateEmitters(CSequenceBaseTrack* firstTrack) {
    WalkTree(firstTrack, [&](CSequenceBaseTrack* t) {
        if (t->type != SEQ_TRACK_AUDIO) return;
        EachKey(t->GetKeyframeStore(), true, [&](int32_t, KeyframeBase*, CTrackKeyBase* key) {
            if (key->KeyKind() != ESequenceKey::Audio || static_cast<CAudioTrackKey*>(key)->soundIndex < 0) return;
            if (sounds.FindCurrent()) return;
            const int32_t emitter = Audio_EmitterCreate();
            if (emitter >= 0 && Audio_EmitterExists(emitter)) sounds.InsertCurrent(SoundSlot{-1, 1, emitter});
        });
    });
}

namespace {

AudioBusStruct* BusOf(CSequenceAudioTrack* track) {
    if (!track->bus) {
        track->bus = Audio_BusCreate();
        if (track->bus) GC_WriteBarrier(track, track->bus);
    }
    return static_cast<AudioBusStruct*>(track->bus);
}

void StopSlot(SoundSlot& s, CSequenceAudioTrack* track) {
    Audio_SoundStop(s.sound);
    s.sound = -1;
    if (track->bus) Audio_BusClearEmitters(static_cast<AudioBusStruct*>(track->bus)->handle);
}

}  // namespace

void Sequence_EvaluateAudioTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float W[16],
                                 CSequenceBaseTrack* base, float head, float previousHead, float direction) {
    node->emitterId = node->soundId = -1;
    IKeyframeStore* store = base->GetKeyframeStore();
    CSequenceInstance* inst = ctx.instance;
    if (!store || !inst) return;
    auto* track = static_cast<CSequenceAudioTrack*>(base);
    const float x = W[12], y = W[13];
    const double gain = double(node->gain) * inst->volume * ctx.sequence->volume;
    int32_t active = store->KeyframeIndexAt(head, ctx.sequence->length);
    if (inst->finished || inst->paused || !track->IsVisible()) active = -1;
    EachKey(store, true, [&](int32_t i, KeyframeBase* kf, CTrackKeyBase* key) {
        SoundSlot* slot = inst->sounds.FindCurrent();
        if (!slot) return;
        if (i != active) {
            if (slot->sound >= 0) StopSlot(*slot, track);
            return;
        }
        if (slot->sound >= 0 &&
            (float(slot->startDirection) * direction < 0 || (head - previousHead) * float(slot->startDirection) < 0))
            StopSlot(*slot, track);
        if (slot->sound < 0 && key->KeyKind() == ESequenceKey::Audio) {
            const auto* ak = static_cast<const CAudioTrackKey*>(key);
            slot->startDirection = direction < 0 ? -1 : 1;
            if (track->bus) Audio_EmitterSetBus(slot->emitter, static_cast<AudioBusStruct*>(track->bus)->handle);
            SoundPlayParams p;
            SoundPlayParams_Init(&p);
            p.kind = 2;
            p.emitter = slot->emitter;
            p.sound = ak->soundIndex;
            p.gain = 1.0;
            p.loop = ak->playbackMode == 1;
            p.offset = SequenceAudio_StartOffset(head, kf->frame, kf->length, slot->startDirection, inst->speedScale,
                                                 ctx.sequence, Sequence_GameFPS());
            Audio_EmitterSetPosition(slot->emitter, x, y, 0);
            slot->sound = Audio_SoundPlay(p);
        }
        if (slot->sound >= 0 && Audio_EmitterExists(slot->emitter)) {
            Audio_EmitterSetGain(slot->emitter, gain, 0);
            Audio_EmitterSetPitch(slot->emitter, node->pitch);
            Audio_EmitterSetFalloff(slot->emitter, node->falloffRef, node->falloffMax, node->falloffFactor);
            Audio_EmitterSetPosition(slot->emitter, x, y, 0);
            int32_t s = 7;
            for (CSequenceBaseTrack* c = track->firstChild; c; c = c->next) {
                if (c->type != SEQ_TRACK_AUDIO_EFFECT) continue;
                auto* effect = static_cast<AudioEffectStruct*>(static_cast<CSequenceAudioEffectTrack*>(c)->effect);
                if (!effect) continue;
                AudioBusStruct* bus = BusOf(track);
                if (!bus) break;
                if (s < 0) {
                    Error_Raise("Failed to assign effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n", 8);
                    break;
                }
                if (bus->GetEffect(s) != effect) bus->SetEffect(s, effect);
                --s;
            }
            if (auto* bus = static_cast<AudioBusStruct*>(track->bus)) {
                for (; s >= 0; --s)
                    if (bus->GetEffect(s)) bus->SetEffect(s, nullptr);
                if (Audio_EmitterGetBus(slot->emitter) != bus->handle) Audio_EmitterSetBus(slot->emitter, bus->handle);
            }
        }
        node->emitterId = slot->emitter;
        node->soundId = slot->sound;
    });
}

void Sequence_EvaluateAudioEffectParameter(CSequenceAudioEffectTrack* child, CSequenceBaseTrack* parentTrack, float head,
                                           float sequenceLength) {
    const int32_t kind = child->subType;
    CSequenceBaseClass* parent = child->parent;
    if (kind == PARAM_AUDIO_BUS) {
        if (!parent || parent->objectKind != OBJECT_KIND_SEQUENCE_TRACK) {
            Error_Raise("Error: eT_AudioEffect_Bus sequence track has NULL parent");
            return;
        }
    }
    if (!parentTrack || parentTrack->type != SEQ_TRACK_AUDIO) return;
    auto* audio = static_cast<CSequenceAudioTrack*>(parentTrack);
    auto* source = static_cast<CSequenceParameterTrack*>(SequenceTrack_LastOfChain(child));
    if (kind == PARAM_AUDIO_BUS) {
        AudioBusStruct* bus = BusOf(audio);
        if (!bus) return;
        int32_t count = 0;
        AudioBus_GetParameterTable(&count);
        for (int32_t i = 0; i < count && size_t(i) < bus->values.size(); ++i) {
            float v = float(bus->values[size_t(i)]);
            if (ParameterTrack_GetValue(source, i, head, sequenceLength, &v)) bus->SetParameter(i, v);
        }
        return;
    }
    static constexpr int32_t kEffectOf[11] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};
    if (kind < PARAM_AUDIO_EFFECT_FIRST || kind > PARAM_AUDIO_EFFECT_LAST) return;
    if (!child->effect) {
        child->effect = Audio_EffectStructCreate(kEffectOf[kind - PARAM_AUDIO_EFFECT_FIRST], nullptr);
        if (!child->effect) return;
        GC_WriteBarrier(child, child->effect);
    }
    auto* effect = static_cast<AudioEffectStruct*>(child->effect);
    AudioBusStruct* bus = BusOf(audio);
    if (!bus) return;
    bool placed = false;
    for (int32_t s = 7; s >= 0 && !placed; --s)
        if (bus->GetEffect(s) == effect) placed = true;
    for (int32_t s = 7; s >= 0 && !placed; --s)
        if (!bus->GetEffect(s)) {
            bus->SetEffect(s, effect);
            placed = true;
        }
    if (!placed) {
        Error_Raise("Failed to push effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n", 8);
        return;
    }
    for (size_t i = 0; i < effect->values.size(); ++i) {
        float v = float(effect->values[i]);
        if (ParameterTrack_GetValue(source, int32_t(i), head, sequenceLength, &v)) effect->SetParameter(int32_t(i), v);
    }
}
