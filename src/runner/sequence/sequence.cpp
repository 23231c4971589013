#include "runner/sequence/sequence.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/sequence/sequence_properties.h"

namespace {

int32_t g_nextTrackId = 0;
std::unordered_map<int32_t, CSequenceBaseTrack*> g_trackIds;
// A track freed by the collector's thread leaves the map under this lock.
std::mutex g_trackIdLock;

struct ModelName {
    const char* name;
    int32_t type;
};
constexpr ModelName kModels[] = {
    {"GraphicTrack", SEQ_TRACK_GRAPHIC},
    {"AudioTrack", SEQ_TRACK_AUDIO},
    {"RealTrack", SEQ_TRACK_REAL},
    {"ColourTrack", SEQ_TRACK_COLOUR},
    {"BoolTrack", SEQ_TRACK_BOOL},
    {"StringTrack", SEQ_TRACK_STRING},
    {"SequenceTrack", SEQ_TRACK_SEQUENCE},
    {"ClipMaskTrack", SEQ_TRACK_CLIPMASK},
    {"ClipMask_Mask", SEQ_TRACK_CLIPMASK_MASK},
    {"ClipMask_Subject", SEQ_TRACK_CLIPMASK_SUBJECT},
    {"GroupTrack", SEQ_TRACK_GROUP},
    {"SpriteFramesTrack", SEQ_TRACK_SPRITE_FRAMES},
    {"InstanceTrack", SEQ_TRACK_INSTANCE},
    {"TextTrack", SEQ_TRACK_TEXT},
    {"ParticleTrack", SEQ_TRACK_PARTICLE},
    {"AudioEffectTrack", SEQ_TRACK_AUDIO_EFFECT},
};

void DeleteTag(int32_t*, TrackTag** tag) { delete *tag; }

// A track list: the owner's first and last pointers.
struct TrackList {
    CSequenceBaseTrack** first;
    CSequenceBaseTrack** last;
};

TrackList ListOf(CSequenceBaseClass* owner) {
    if (owner->objectKind == OBJECT_KIND_SEQUENCE) {
        auto* s = static_cast<CSequence*>(owner);
        return {&s->firstTrack, &s->lastTrack};
    }
    auto* t = static_cast<CSequenceBaseTrack*>(owner);
    return {&t->firstChild, &t->lastChild};
}

void Unlink(CSequenceBaseTrack* track) {
    CSequenceBaseClass* p = track->parent;
    if (!p) return;
    if (p->objectKind != OBJECT_KIND_SEQUENCE && p->objectKind != OBJECT_KIND_SEQUENCE_TRACK) {
        GameConsole.Output("Sequence track has invalid parent\n");
        return;
    }
    TrackList l = ListOf(p);
    if (track->prev) track->prev->next = track->next;
    else if (*l.first == track) *l.first = track->next;
    if (track->next) track->next->prev = track->prev;
    else if (*l.last == track) *l.last = track->prev;
    track->next = track->prev = nullptr;
    track->parent = nullptr;
    p->MarkChanged();
}

void Link(CSequenceBaseClass* owner, CSequenceBaseTrack* track, bool atBack) {
    if (!track || track == owner) return;
    Unlink(track);
    TrackList l = ListOf(owner);
    track->parent = owner;
    GC_WriteBarrier(track, owner);
    GC_WriteBarrier(owner, track);
    if (atBack) {
        track->prev = *l.last;
        if (*l.last) (*l.last)->next = track, GC_WriteBarrier(*l.last, track), GC_WriteBarrier(track, *l.last);
        else *l.first = track;
        *l.last = track;
    } else {
        track->next = *l.first;
        if (*l.first) (*l.first)->prev = track, GC_WriteBarrier(*l.first, track), GC_WriteBarrier(track, *l.first);
        else *l.last = track;
        *l.first = track;
    }
    owner->MarkChanged();
}

// Parameter kinds by track name, compared ignoring case in this order.
struct SubTypeName {
    const char* name;
    int32_t kind;
};
constexpr SubTypeName kSubTypes[] = {
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"image_angle", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"image_blend", 10},
    {"mask", 12},
    {"subject", 13},
    {"position", 14},
    {"scale", 15},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"frameSize", 20},
    {"frame_size", 20},
    {"characterSpacing", 21},
    {"character_spacing", 21},
    {"lineSpacing", 22},
    {"line_spacing", 22},
    {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
    {"texteffect_thickness", 24},
    {"texteffect_coreColour", 25},
    {"texteffect_glowStart", 26},
    {"texteffect_glowEnd", 27},
    {"texteffect_glowColour", 28},
    {"texteffect_outlineDist", 29},
    {"texteffect_outlineColour", 30},
    {"textEffect_shadowSoftness", 31},
    {"textEffect_shadowOffset", 32},
    {"textEffect_shadowColour", 33},
    {"audioEffect_bus", 34},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

void MarkList(CSequenceBaseTrack* first) {
    for (CSequenceBaseTrack* t = first; t; t = t->next) GC_GrayPush(t, false);
}

}  // namespace

// ---- tracks ----------------------------------------------------------------------------

CSequenceBaseTrack::CSequenceBaseTrack() {
    objectKind = OBJECT_KIND_SEQUENCE_TRACK;
    std::lock_guard<std::mutex> lock(g_trackIdLock);
    id = g_nextTrackId++;
    g_trackIds[id] = this;
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
    {
        std::lock_guard<std::mutex> lock(g_trackIdLock);
        auto it = g_trackIds.find(id);
        if (it != g_trackIds.end() && it->second == this) g_trackIds.erase(it);
    }
    if (tags) tags->Clear();
    delete tags;
    Sequence_FreeText(&name);
    ParameterPlan_Delete(parameterPlan);
}

void CSequenceBaseTrack::DefineProperties() { SequenceClass_Define(this, ESequenceClass::Track); }

bool CSequenceBaseTrack::HasTag(int32_t kind) const { return tags && tags->Find(kind); }

void CSequenceBaseTrack::PutTag(TrackTag* tag) {
    if (!tags) tags = new TrackTagMap(8, DeleteTag);
    tags->Insert(tag->kind, tag);
    MarkChanged();
}

void CSequenceBaseTrack::RemoveTag(int32_t kind) {
    if (!tags || !tags->Find(kind)) return;
    tags->Remove(kind);  // the map's release deletes the tag
    MarkChanged();
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() {
    TrackTag** t = tags ? tags->Find(TRACK_TAG_LINK) : nullptr;
    if (!t) return nullptr;
    auto* link = static_cast<TagLink*>(*t);
    if (link->target) return link->target;
    CSequenceBaseTrack* target = TrackIdMap_Find(link->targetId);
    if (!target) return nullptr;
    link->target = target;
    GC_WriteBarrier(this, target);
    return target;
}

IKeyframeStore* CSequenceBaseTrack::GetKeyframeStore() {
    // Follows the links to the last track; a chain that comes back to a track
    // already passed ends there.
    CSequenceBaseTrack* t = this;
    std::unordered_set<CSequenceBaseTrack*> seen{t};
    while (CSequenceBaseTrack* next = t->GetLinkedTrack()) {
        if (!seen.insert(next).second) break;
        t = next;
    }
    return t->GetOwnKeyframeStore();
}

int32_t CSequenceBaseTrack::GetKeyCount() {
    IKeyframeStore* s = GetKeyframeStore();
    return s ? s->GetKeyframeCount() : 0;
}

void CSequenceBaseTrack::AddTrack(CSequenceBaseTrack* track, bool atBack) { Link(this, track, atBack); }

void CSequenceBaseTrack::RemoveTrack(CSequenceBaseTrack* track) {
    if (track && track->parent == this) Unlink(track);
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve) {
    ownedCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

float CSequenceBaseTrack::FrameAtPosition(float position) {
    IKeyframeStore* s = GetKeyframeStore();
    if (!s) return -1;
    const int32_t count = s->GetKeyframeCount();
    int32_t r = -1;
    // The span rule of KeyframeIndexAt without its end rule, over the list
    // as it stands (a script may have left it unsorted).
    for (int32_t k = 0; k < count; ++k) {
        const KeyframeBase* kf = s->GetKeyframe(k);
        const float end = kf->stretch ? (k + 1 < count ? s->GetKeyframe(k + 1)->frame : INFINITY) : kf->frame + kf->length;
        if (position >= kf->frame && position < end) {
            r = k;
            break;
        }
    }
    if (r < 0) return -1;
    auto imageOf = [](const KeyframeBase* kf) {
        const CTrackKeyBase* key = kf->FirstKey();
        return key && key->KeyKind() == ESequenceKey::SpriteFrames
                   ? float(static_cast<const CSpriteFramesTrackKey*>(key)->imageIndex)
                   : 0.0f;
    };
    const KeyframeBase* rk = s->GetKeyframe(r);
    if (const KeyframeBase* qk = s->GetKeyframe(r + 1)) {
        const float span = qk->frame - rk->frame;
        // Equal frames (a script's write) have no span to divide by.
        if (!(span > 0)) return imageOf(rk);
        return (position - rk->frame) / span * (imageOf(qk) - imageOf(rk)) + imageOf(rk);
    }
    const float start = rk->frame;
    const float end = rk->length == 0 ? start + 1 : start + rk->length;
    if (!(end - start != 0) || !std::isfinite(end - start)) return imageOf(rk);
    return (position - start) / (end - start) + imageOf(rk);
}

bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (CAnimCurve* c : ownedCurves) GC_GrayPush(c, false);
    MarkList(firstChild);
    if (parent) GC_GrayPush(parent, false);
    // A track reached on its own (a script's variable) keeps the tracks after
    // it in its list, as the list's owner would.
    MarkList(next);
    // The link's target once a lookup resolved it: marking may run off the
    // main thread, where the track-id map is not asked.
    if (TrackTag** t = tags ? tags->Find(TRACK_TAG_LINK) : nullptr)
        if (CSequenceBaseTrack* target = static_cast<TagLink*>(*t)->target) GC_GrayPush(target, false);
    return true;
}

void CSequenceBaseTrack::PreFree() {
    KV_ASSERT(Thread_IsMain());
    for (CAnimCurve* c : ownedCurves) AnimCurveManager::DestroyCurve(c);
    ZZObjectBase::PreFree();
}

bool CSequenceKeyedTrack::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!CSequenceBaseTrack::Mark(bitmap, bitmapBits)) return false;
    if (keyframeStore) GC_GrayPush(keyframeStore, false);
    return true;
}

bool CSequenceAudioTrack::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!CSequenceKeyedTrack::Mark(bitmap, bitmapBits)) return false;
    if (bus) GC_GrayPush(bus, false);
    return true;
}

bool CSequenceAudioEffectTrack::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!CSequenceParameterTrack::Mark(bitmap, bitmapBits)) return false;
    if (effect) GC_GrayPush(effect, false);
    return true;
}

bool CSequenceParameterTrack::IsStoreChangedSince(int32_t stamp) {
    return keyframeStore && keyframeStore->IsChangedSince(stamp);
}

int32_t CSequenceParameterTrack::GetStoreChangeStamp() const {
    return keyframeStore ? keyframeStore->changeStamp : -1;
}

int32_t SequenceTrack_KindOfModel(const char* modelName) {
    if (!modelName) return -1;
    for (const ModelName& m : kModels)
        if (std::strcmp(m.name, modelName) == 0) return m.type;
    return -1;
}

bool SequenceTrack_KeyKind(int32_t type, ESequenceKey* kind) {
    switch (type) {
        case SEQ_TRACK_GRAPHIC: *kind = ESequenceKey::Graphic; return true;
        case SEQ_TRACK_AUDIO: *kind = ESequenceKey::Audio; return true;
        case SEQ_TRACK_REAL: *kind = ESequenceKey::Real; return true;
        case SEQ_TRACK_COLOUR: *kind = ESequenceKey::Colour; return true;
        case SEQ_TRACK_BOOL: *kind = ESequenceKey::Bool; return true;
        case SEQ_TRACK_STRING: *kind = ESequenceKey::String; return true;
        case SEQ_TRACK_SEQUENCE: *kind = ESequenceKey::Sequence; return true;
        case SEQ_TRACK_SPRITE_FRAMES: *kind = ESequenceKey::SpriteFrames; return true;
        case SEQ_TRACK_INSTANCE: *kind = ESequenceKey::Instance; return true;
        case SEQ_TRACK_TEXT: *kind = ESequenceKey::Text; return true;
        case SEQ_TRACK_PARTICLE: *kind = ESequenceKey::Particle; return true;
        case SEQ_TRACK_AUDIO_EFFECT: *kind = ESequenceKey::AudioEffect; return true;
        default: return false;
    }
}

CSequenceBaseTrack* SequenceTrack_New(int32_t type) {
    CSequenceBaseTrack* t = nullptr;
    switch (type) {
        case SEQ_TRACK_REAL:
        case SEQ_TRACK_COLOUR: t = new CSequenceParameterTrack(); break;
        case SEQ_TRACK_AUDIO_EFFECT: t = new CSequenceAudioEffectTrack(); break;
        case SEQ_TRACK_AUDIO: t = new CSequenceAudioTrack(); break;
        case SEQ_TRACK_CLIPMASK:
        case SEQ_TRACK_CLIPMASK_MASK:
        case SEQ_TRACK_CLIPMASK_SUBJECT:
        case SEQ_TRACK_GROUP: t = new CSequenceBaseTrack(); break;
        default: {
            ESequenceKey k;
            if (!SequenceTrack_KeyKind(type, &k)) return nullptr;
            t = new CSequenceKeyedTrack();
        }
    }
    t->type = type;
    ESequenceKey k;
    if (SequenceTrack_KeyKind(type, &k)) {
        auto* keyed = static_cast<CSequenceKeyedTrack*>(t);
        keyed->keyframeStore = KeyframeStore_New(k);
        GC_WriteBarrier(t, keyed->keyframeStore);
    }
    // Parameter tracks register the base class first; the last registration wins.
    t->DefineProperties();
    switch (type) {
        case SEQ_TRACK_REAL: SequenceClass_Define(t, ESequenceClass::RealTrack); break;
        case SEQ_TRACK_COLOUR: SequenceClass_Define(t, ESequenceClass::ColourTrack); break;
        case SEQ_TRACK_AUDIO_EFFECT: SequenceClass_Define(t, ESequenceClass::AudioEffectTrack); break;
        case SEQ_TRACK_CLIPMASK: SequenceClass_Define(t, ESequenceClass::ClipMaskTrack); break;
        default: break;
    }
    return t;
}

CSequenceBaseTrack* TrackIdMap_Find(int32_t id) {
    std::lock_guard<std::mutex> lock(g_trackIdLock);
    auto it = g_trackIds.find(id);
    return it == g_trackIds.end() ? nullptr : it->second;
}

int32_t TrackId_Next() { return g_nextTrackId; }

int32_t SequenceTrack_SubTypeFromName(const char* trackName) {
    if (!trackName) return 0;
    for (const SubTypeName& s : kSubTypes)
        if (strcasecmp(s.name, trackName) == 0) return s.kind;
    return 0;
}

void CSequenceBaseTrack::SubTypeFromName() {
    subType = SequenceTrack_SubTypeFromName(name);
    MarkChanged();
}

bool SequenceTrack_HasValidParent(const CSequenceBaseTrack* track) {
    const CSequenceBaseClass* p = track->parent;
    return !p || p->objectKind == OBJECT_KIND_SEQUENCE || p->objectKind == OBJECT_KIND_SEQUENCE_TRACK;
}

bool SequenceTrack_Contains(const CSequenceBaseTrack* track, const CSequenceBaseClass* object) {
    // Parent chains are short and end at a sequence or a loose track; a chain
    // that comes back on itself (never made here) stops the walk.
    std::unordered_set<const CSequenceBaseClass*> seen;
    for (const CSequenceBaseClass* o = object; o && seen.insert(o).second;) {
        if (o == track) return true;
        if (o->objectKind != OBJECT_KIND_SEQUENCE_TRACK) break;
        o = static_cast<const CSequenceBaseTrack*>(o)->parent;
    }
    return false;
}

void SequenceTrackList_Detach(CSequenceBaseClass* owner) {
    TrackList l = ListOf(owner);
    for (CSequenceBaseTrack* t = *l.first; t;) {
        CSequenceBaseTrack* next = t->next;
        t->next = t->prev = nullptr;
        t->parent = nullptr;
        t = next;
    }
    *l.first = *l.last = nullptr;
    owner->MarkChanged();
}

void SequenceTrackList_Replace(CSequenceBaseClass* owner, CSequenceBaseTrack* located, CSequenceBaseTrack* incoming) {
    if (located == incoming) return;
    Unlink(incoming);
    TrackList l = ListOf(owner);
    incoming->prev = located->prev;
    incoming->next = located->next;
    if (incoming->prev) incoming->prev->next = incoming, GC_WriteBarrier(incoming->prev, incoming);
    else *l.first = incoming;
    if (incoming->next) incoming->next->prev = incoming, GC_WriteBarrier(incoming->next, incoming);
    else *l.last = incoming;
    if (incoming->prev) GC_WriteBarrier(incoming, incoming->prev);
    if (incoming->next) GC_WriteBarrier(incoming, incoming->next);
    incoming->parent = owner;
    GC_WriteBarrier(incoming, owner);
    GC_WriteBarrier(owner, incoming);
    located->parent = nullptr;
    located->prev = located->next = nullptr;
    owner->MarkChanged();
}

// ---- sequences -------------------------------------------------------------------------

const char* const kSequenceEventNames[kSequenceEventCount] = {
    "event_create",   "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system", "event_broadcast_message",
};

CSequence::CSequence() {
    objectKind = OBJECT_KIND_SEQUENCE;
    SequenceClass_Define(this, ESequenceClass::Sequence);
    for (const char* n : kSequenceEventNames) AddRealByName(n, -1);
    messageEventKeyframes = static_cast<CMessageEventKeyStore*>(KeyframeStore_New(ESequenceKey::MessageEvent));
    GC_WriteBarrier(this, messageEventKeyframes);
    momentKeyframes = static_cast<CMomentEventKeyStore*>(KeyframeStore_New(ESequenceKey::MomentEvent));
    GC_WriteBarrier(this, momentKeyframes);
}

CSequence::~CSequence() { Sequence_FreeText(&name); }

void CSequence::AddTrack(CSequenceBaseTrack* track, bool atBack) { Link(this, track, atBack); }

void CSequence::RemoveTrack(CSequenceBaseTrack* track) {
    if (track && track->parent == this) Unlink(track);
}

std::vector<CSequenceBaseTrack*> CSequence::Tracks() const {
    std::vector<CSequenceBaseTrack*> out;
    for (CSequenceBaseTrack* t = firstTrack; t; t = t->next) out.push_back(t);
    return out;
}

void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const {
    *finished = false;
    const float L = length;
    float h = *head;
    switch (loopmode) {
        case 0:
            if (h <= 0) {
                h = 0;
                if (*direction < 0) *finished = *wrapped = true;
            } else if (h >= L) {
                h = L;
                if (*direction > 0) *finished = *wrapped = true;
            }
            break;
        case 1:
            if (h < 0 || h >= L) {
                if (L > 0) {
                    h = std::fmod(h, L);
                    if (h < 0) h += L;
                    if (h >= L) h = 0;
                }
                *wrapped = true;
            }
            break;
        case 2:
            if (h < 0 || h >= L) {
                const float a = std::fabs(h);
                *direction = 1.0f;
                if (L > 0) {
                    h = std::fmod(a, L);
                    // An odd number of lengths passed: coming back (the count
                    // taken as a double: a head far out never overflows).
                    if (std::fmod(std::floor(double(a) / L), 2.0) == 1.0) {
                        h = L - h;
                        *direction = -1.0f;
                    }
                } else {
                    h = 0;  // no time line to bounce in
                }
                *wrapped = true;
            }
            break;
        default: break;
    }
    // A head that is not a number or infinite has no place in the time line.
    if (!std::isfinite(h)) h = 0;
    *head = h;
}

bool CSequence::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_GrayPush(messageEventKeyframes, false);
    GC_GrayPush(momentKeyframes, false);
    MarkList(firstTrack);
    return true;
}

// ---- the table -------------------------------------------------------------------------

namespace {
std::vector<CSequence*> g_sequences;
}

CSequence* SequenceManager::GetSequence(int32_t index) {
    return index >= 0 && size_t(index) < g_sequences.size() ? g_sequences[size_t(index)] : nullptr;
}

int32_t SequenceManager::Count() { return int32_t(g_sequences.size()); }

int32_t SequenceManager::FindSequenceByName(const char* sequenceName) {
    if (!sequenceName) return -1;
    for (const CSequence* s : g_sequences)
        if (s && s->name && std::strcmp(s->name, sequenceName) == 0) return s->index;
    return -1;
}

void SequenceManager::SetSequence(int32_t index, CSequence* sequence) {
    if (index < 0) {
        index = 0;
        while (size_t(index) < g_sequences.size() && g_sequences[size_t(index)]) ++index;
    }
    if (size_t(index) >= g_sequences.size()) g_sequences.resize(size_t(index) + 1, nullptr);
    g_sequences[size_t(index)] = sequence;
    if (sequence) sequence->index = index;
}

CSequence* SequenceManager::CreateSequence() {
    auto* s = new CSequence();
    SetSequence(-1, s);
    ObjectContainer_Add(s);
    return s;
}

void SequenceManager::DestroySequence(CSequence* sequence) {
    if (!sequence || GetSequence(sequence->index) != sequence) return;
    g_sequences[size_t(sequence->index)] = nullptr;
    ObjectContainer_Remove(sequence);
}

bool SequenceManager::SequenceExists(const ZZObjectBase* object) {
    if (!object) return false;
    for (const CSequence* s : g_sequences)
        if (s == object) return true;
    return false;
}

void SequenceManager::Reset() { g_sequences.clear(); }

const char* Sequence_GetName(int32_t index) {
    const CSequence* s = SequenceManager::GetSequence(index);
    return s ? s->name : nullptr;
}
