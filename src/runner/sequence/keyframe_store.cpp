#include "runner/sequence/keyframe_store.h"

#include <algorithm>
#include <cfloat>

#include "runner/core/gc.h"
#include "runner/sequence/sequence_properties.h"

// ---- keys ------------------------------------------------------------------------------

CTrackKeyBase::CTrackKeyBase() { objectKind = OBJECT_KIND_TRACK_KEY; }

void CTrackKeyBase::DefineProperties() { SequenceClass_Define(this, ESequenceClass::KeyBase); }

int32_t CTrackKeyBase::NewerStampThan(int32_t stamp) { return IsChangedSince(stamp) ? changeStamp : -1; }

CAnimCurve* CCurveKey::Curve() const {
    return embeddedCurve ? embeddedCurve : AnimCurveManager::GetCurve(curveIndex);
}

bool CCurveKey::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (embeddedCurve) GC_GrayPush(embeddedCurve, false);
    return true;
}

namespace {
// What a key that may follow a curve answers: the newest stamp after `stamp`
// of the key itself (a script wrote its value or curve), the table's curve it
// names and its embedded curve; -1 when none changed.
int32_t CurveKeyStamp(CCurveKey* key, int32_t stamp) {
    int32_t newest = key->IsChangedSince(stamp) ? key->changeStamp : -1;
    if (CAnimCurve* c = AnimCurveManager::GetCurve(key->curveIndex); c && c->IsChangedSince(stamp))
        newest = std::max(newest, c->changeStamp);
    if (CAnimCurve* c = key->hasEmbeddedCurve ? key->embeddedCurve : nullptr; c && c->IsChangedSince(stamp))
        newest = std::max(newest, c->changeStamp);
    return newest;
}
}  // namespace

CRealTrackKey::CRealTrackKey() { DefineProperties(); }
void CRealTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::RealKey); }
int32_t CRealTrackKey::NewerStampThan(int32_t stamp) { return CurveKeyStamp(this, stamp); }

CAudioEffectTrackKey::CAudioEffectTrackKey() { DefineProperties(); }
void CAudioEffectTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::AudioEffectKey); }
int32_t CAudioEffectTrackKey::NewerStampThan(int32_t stamp) { return CurveKeyStamp(this, stamp); }

CColorTrackKey::CColorTrackKey() { DefineProperties(); }
void CColorTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::ColourKey); }
int32_t CColorTrackKey::NewerStampThan(int32_t stamp) { return CurveKeyStamp(this, stamp); }

CAudioTrackKey::CAudioTrackKey() { DefineProperties(); }
void CAudioTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::AudioKey); }

CBoolTrackKey::CBoolTrackKey() { DefineProperties(); }
void CBoolTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::BoolKey); }

CGraphicTrackKey::CGraphicTrackKey() { DefineProperties(); }
void CGraphicTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::GraphicKey); }

CInstanceTrackKey::CInstanceTrackKey() { DefineProperties(); }
void CInstanceTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::InstanceKey); }

CMessageEventKey::CMessageEventKey() { DefineProperties(); }
CMessageEventKey::~CMessageEventKey() {
    for (char*& m : messages) Sequence_FreeText(&m);
}
void CMessageEventKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::MessageEventKey); }

CMomentEventKey::CMomentEventKey() {
    CTrackKeyBase::DefineProperties();
    AddRealByName("event", -1);
}
CMomentEventKey::~CMomentEventKey() { Sequence_FreeText(&eventName); }

CParticleTrackKey::CParticleTrackKey() { DefineProperties(); }
void CParticleTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::ParticleKey); }

CSequenceTrackKey::CSequenceTrackKey() { DefineProperties(); }
void CSequenceTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::SequenceKey); }

CSpriteFramesTrackKey::CSpriteFramesTrackKey() { DefineProperties(); }
void CSpriteFramesTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::SpriteFramesKey); }

CStringTrackKey::CStringTrackKey() { DefineProperties(); }
CStringTrackKey::~CStringTrackKey() { Sequence_FreeText(&value); }
void CStringTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::StringKey); }

CTextTrackKey::CTextTrackKey() { DefineProperties(); }
CTextTrackKey::~CTextTrackKey() { Sequence_FreeText(&text); }
void CTextTrackKey::DefineProperties() { SequenceClass_Define(this, ESequenceClass::TextKey); }

CTrackKeyBase* TrackKey_New(ESequenceKey kind) {
    switch (kind) {
        case ESequenceKey::AudioEffect: return new CAudioEffectTrackKey();
        case ESequenceKey::Audio: return new CAudioTrackKey();
        case ESequenceKey::Bool: return new CBoolTrackKey();
        case ESequenceKey::Colour: return new CColorTrackKey();
        case ESequenceKey::Graphic: return new CGraphicTrackKey();
        case ESequenceKey::Instance: return new CInstanceTrackKey();
        case ESequenceKey::MessageEvent: return new CMessageEventKey();
        case ESequenceKey::MomentEvent: return new CMomentEventKey();
        case ESequenceKey::Particle: return new CParticleTrackKey();
        case ESequenceKey::Real: return new CRealTrackKey();
        case ESequenceKey::Sequence: return new CSequenceTrackKey();
        case ESequenceKey::SpriteFrames: return new CSpriteFramesTrackKey();
        case ESequenceKey::String: return new CStringTrackKey();
        case ESequenceKey::Text: return new CTextTrackKey();
    }
    return nullptr;
}

// ---- keyframes -------------------------------------------------------------------------

KeyframeBase::KeyframeBase() {
    objectKind = OBJECT_KIND_KEYFRAME;
    SequenceClass_Define(this, ESequenceClass::Keyframe);
}

KeyframeBase::~KeyframeBase() { delete channels; }

CTrackKeyBase* KeyframeBase::Key(int32_t channelNumber) const {
    if (!channels) return nullptr;
    CTrackKeyBase** k = channels->Find(channelNumber);
    return k ? *k : nullptr;
}

CTrackKeyBase* KeyframeBase::FirstKey() const {
    if (!channels) return nullptr;
    for (int32_t i = 0; i < channels->capacity; ++i)
        if (channels->entries[i].hash) return channels->entries[i].value;
    return nullptr;
}

void KeyframeBase::RefreshChangeStamp() {
    if (!channels) return;
    const int32_t old = changeStamp;
    for (int32_t i = 0; i < channels->capacity; ++i) {
        const auto& e = channels->entries[i];
        if (!e.hash || !e.value) continue;
        changeStamp = std::max(changeStamp, e.value->NewerStampThan(old));
    }
}

bool KeyframeBase::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (channels)
        for (int32_t i = 0; i < channels->capacity; ++i)
            if (channels->entries[i].hash) GC_GrayPush(channels->entries[i].value, false);
    return true;
}

KeyframeBase* Keyframe_New(ESequenceKey kind) {
    KeyframeBase* k = nullptr;
    switch (kind) {
        case ESequenceKey::AudioEffect: k = new Keyframe<CAudioEffectTrackKey>(); break;
        case ESequenceKey::Audio: k = new Keyframe<CAudioTrackKey>(); break;
        case ESequenceKey::Bool: k = new Keyframe<CBoolTrackKey>(); break;
        case ESequenceKey::Colour: k = new Keyframe<CColorTrackKey>(); break;
        case ESequenceKey::Graphic: k = new Keyframe<CGraphicTrackKey>(); break;
        case ESequenceKey::Instance: k = new Keyframe<CInstanceTrackKey>(); break;
        case ESequenceKey::MessageEvent: k = new Keyframe<CMessageEventKey>(); break;
        case ESequenceKey::MomentEvent: k = new Keyframe<CMomentEventKey>(); break;
        case ESequenceKey::Particle: k = new Keyframe<CParticleTrackKey>(); break;
        case ESequenceKey::Real: k = new Keyframe<CRealTrackKey>(); break;
        case ESequenceKey::Sequence: k = new Keyframe<CSequenceTrackKey>(); break;
        case ESequenceKey::SpriteFrames: k = new Keyframe<CSpriteFramesTrackKey>(); break;
        case ESequenceKey::String: k = new Keyframe<CStringTrackKey>(); break;
        case ESequenceKey::Text: k = new Keyframe<CTextTrackKey>(); break;
    }
    if (k) k->channels = new KeyframeChannelMap(1);
    return k;
}

// ---- stores ----------------------------------------------------------------------------

IKeyframeStore::IKeyframeStore() {
    objectKind = OBJECT_KIND_KEYFRAME_STORE;
    SequenceClass_Define(this, ESequenceClass::Store);
}

IKeyframeStore* KeyframeStore_New(ESequenceKey kind) {
    IKeyframeStore* s = nullptr;
    switch (kind) {
        case ESequenceKey::AudioEffect: s = new CAudioEffectKeyStore(); break;
        case ESequenceKey::Audio: s = new CAudioKeyStore(); break;
        case ESequenceKey::Bool: s = new CBoolKeyStore(); break;
        case ESequenceKey::Colour: s = new CColourKeyStore(); break;
        case ESequenceKey::Graphic: s = new CGraphicKeyStore(); break;
        case ESequenceKey::Instance: s = new CInstanceKeyStore(); break;
        case ESequenceKey::MessageEvent: s = new CMessageEventKeyStore(); break;
        case ESequenceKey::MomentEvent: s = new CMomentEventKeyStore(); break;
        case ESequenceKey::Particle: s = new CParticleKeyStore(); break;
        case ESequenceKey::Real: s = new CRealKeyStore(); break;
        case ESequenceKey::Sequence: s = new CSequenceKeyStore(); break;
        case ESequenceKey::SpriteFrames: s = new CSpriteFramesKeyStore(); break;
        case ESequenceKey::String: s = new CStringKeyStore(); break;
        case ESequenceKey::Text: s = new CTextKeyStore(); break;
    }
    if (s) SequenceClass_AddStoreVariable(s);
    return s;
}

bool IKeyframeStore::AddKeyframe(float frame, float length, bool stretch, bool disabled,
                                 KeyframeChannelMap* channels) {
    for (const KeyframeBase* k : keyframes)
        if (k->frame == frame) return false;
    size_t at = 0;
    while (at < keyframes.size() && !(keyframes[at]->frame > frame)) ++at;
    KeyframeBase* k = NewKeyframe();
    k->frame = frame;
    k->length = length;
    k->stretch = stretch;
    k->disabled = disabled;
    k->channels = channels;
    if (channels)
        for (int32_t i = 0; i < channels->capacity; ++i)
            if (channels->entries[i].hash) GC_WriteBarrier(k, channels->entries[i].value);
    keyframes.insert(keyframes.begin() + std::ptrdiff_t(at), k);
    GC_WriteBarrier(this, k);
    k->MarkChanged();
    MarkChanged();
    return true;
}

void IKeyframeStore::RefreshChangeStamp() {
    const int32_t old = changeStamp;
    for (KeyframeBase* k : keyframes)
        if (k->IsChangedSince(old)) changeStamp = std::max(changeStamp, k->changeStamp);
}

bool IKeyframeStore::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (KeyframeBase* k : keyframes) GC_GrayPush(k, false);
    return true;
}

namespace {

// The last index whose frame is <= v (or < v when `strict`), or -1: the
// searches' one binary search.
int32_t LastAtOrBelow(const std::vector<KeyframeBase*>& k, float v, bool strict) {
    int32_t lo = 0, hi = int32_t(k.size());
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const float f = k[size_t(mid)]->frame;
        if (strict ? f < v : f <= v) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

}  // namespace

bool IKeyframeStore::FindKeyframeRange(float from, float to, float direction, float endPosition, bool inclusive,
                                       int32_t* first, int32_t* last) const {
    if (keyframes.empty()) return false;
    const bool reversed = from > to;
    const float lo = reversed ? to : from, hi = reversed ? from : to;
    bool loInclusive, hiInclusive;
    if (direction > 0) {
        loInclusive = true;
        hiInclusive = inclusive && hi == endPosition;
    } else {
        hiInclusive = true;
        loInclusive = inclusive && lo == 0;
    }
    const KeyframeBase* front = keyframes.front();
    if (hiInclusive ? front->frame > hi : front->frame >= hi) return false;
    const KeyframeBase* back = keyframes.back();
    const float backEnd = back->frame + back->length;
    if (!back->stretch && (backEnd < lo || (backEnd == lo && !loInclusive))) return false;
    int32_t f = std::max(LastAtOrBelow(keyframes, lo, false), 0);
    const KeyframeBase* fk = keyframes[size_t(f)];
    const float fEnd = fk->frame + fk->length;
    if (lo > fEnd || (lo == fEnd && !loInclusive)) ++f;
    const int32_t l = LastAtOrBelow(keyframes, hi, !hiInclusive);
    if (l < f) return false;
    *first = reversed ? l : f;
    *last = reversed ? f : l;
    return true;
}

bool IKeyframeStore::GetKeyframesBetween(int32_t playbackMode, float stepScale, float sequenceLength, float from,
                                         float to, float direction, int32_t first[2], int32_t last[2], bool inclusive,
                                         bool wrapped) const {
    first[0] = first[1] = last[0] = last[1] = -1;
    bool any = false;
    auto range = [&](int slot, float a, float b, float dir, float end, bool incl) {
        if (FindKeyframeRange(a, b, dir, end, incl, &first[slot], &last[slot])) any = true;
        else first[slot] = last[slot] = -1;
    };
    const float L = sequenceLength;
    switch (playbackMode) {
        case 0: range(0, from, to, direction, L, inclusive); break;
        case 1:
            if (direction > 0) {
                if (!wrapped && from <= to) {
                    range(0, from, to, direction, L, inclusive);
                } else {
                    if (!(inclusive && from == L)) range(0, from, L, direction, L, inclusive);
                    range(1, 0, to, direction, L, inclusive);
                }
            } else {
                if (!wrapped && to <= from) {
                    range(0, from, to, direction, L, inclusive);
                } else {
                    if (!(inclusive && from == 0)) range(0, from, 0, direction, L, inclusive);
                    range(1, L, to, direction, L, inclusive);
                }
            }
            break;
        case 2: {
            const float minStep = stepScale > 0 ? 0.99f / stepScale : 0.0f;
            if (direction > 0) {
                if (!wrapped && from <= to && to - from >= minStep) {
                    range(0, from, to, direction, -1.0f, false);
                } else {
                    if (!(inclusive && from <= 0)) range(0, from, 0, -direction, -1.0f, false);
                    range(1, 0, to, direction, L, inclusive);
                }
            } else {
                if (!wrapped && to <= from && from - to >= minStep) {
                    range(0, from, to, direction, -1.0f, false);
                } else {
                    if (!(inclusive && from >= L)) range(0, from, L, -direction, -1.0f, false);
                    range(1, L, to, direction, L, inclusive);
                }
            }
            break;
        }
        default: return false;
    }
    return any;
}

int32_t IKeyframeStore::KeyframeIndexAt(float position, float endPosition) const {
    const int32_t count = int32_t(keyframes.size());
    if (count == 0) return -1;
    auto spanEnd = [&](int32_t k) {
        const KeyframeBase* kf = keyframes[size_t(k)];
        if (!kf->stretch) return kf->frame + kf->length;
        return k + 1 < count ? keyframes[size_t(k) + 1]->frame : FLT_MAX;
    };
    auto inSpan = [&](int32_t k) { return position >= keyframes[size_t(k)]->frame && position < spanEnd(k); };
    int32_t probe = count / 2;
    if (count > 1) {
        int32_t lo = 0, hi = count;
        while (probe != lo) {
            if (inSpan(probe)) return probe;
            if (position < keyframes[size_t(probe)]->frame) hi = probe;
            else lo = probe;
            probe = (lo + hi) / 2;
        }
    }
    if (inSpan(probe)) return probe;
    if (probe == count - 1 && position == endPosition && spanEnd(probe) == endPosition) return probe;
    return -1;
}

float IKeyframeStore::EffectiveLength(int32_t index, float endPosition) const {
    if (index < 0 || index >= int32_t(keyframes.size())) return 0;
    const KeyframeBase* k = keyframes[size_t(index)];
    if (!k->stretch) return k->length;
    const float next = index + 1 < int32_t(keyframes.size()) ? keyframes[size_t(index) + 1]->frame : endPosition;
    return next - k->frame - 1;
}
