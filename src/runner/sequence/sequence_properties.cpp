// The struct classes of the sequence objects and the getters of their
// properties. What scripts may write, and the checks of those writes, come
// with the script access to sequences; until then the properties read only.
#include "runner/sequence/sequence_properties.h"

#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/curve_properties.h"
#include "runner/sequence/sequence.h"

namespace {

using Getter = RValue* (*)(ZZObjectBase*, ZZObjectBase*, RValue*, int32_t, RValue**);

void SetNumber(RValue* r, double v) {
    RValue_Release(r);
    RValue_InitReal(r, v);
}
void SetBool(RValue* r, bool v) {
    RValue_Release(r);
    RValue_InitBool(r, v);
}
void SetText(RValue* r, const char* text) {
    RValue_Release(r);
    if (text) RValue_SetStringCopy(r, text);
    else r->i64 = 0, r->flags = 0, r->kind = KIND_UNDEFINED;
}
void SetObject(RValue* r, ZZObjectBase* o) {
    RValue_Release(r);
    if (o) RValue_InitObject(r, o);
    else r->i64 = 0, r->flags = 0, r->kind = KIND_UNDEFINED;
}
template <typename List>
void SetObjectArray(RValue* r, const List& items) {
    RValue_Release(r);
    ArrayRecord* a = RValue_NewOwnedArray(r);
    for (ZZObjectBase* o : items) {
        RValue v;
        if (o) RValue_InitObject(&v, o);
        else v.i64 = 0, v.flags = 0, v.kind = KIND_UNDEFINED;
        ArrayRecord_Append(a, &v);
    }
}

template <typename T>
struct MemberOf;
template <typename C, typename F>
struct MemberOf<F C::*> {
    using Class = C;
    using Field = F;
};

template <auto M>
auto* Owner(ZZObjectBase* self) {
    using C = typename MemberOf<decltype(M)>::Class;
    return dynamic_cast<C*>(self);
}

// A numeric, flag or text field read as it stands.
template <auto M>
RValue* Field(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    auto* o = Owner<M>(self);
    if (!o) return result;
    using F = typename MemberOf<decltype(M)>::Field;
    if constexpr (std::is_same_v<F, bool>) SetBool(result, o->*M);
    else if constexpr (std::is_same_v<F, char*>) SetText(result, o->*M);
    else if constexpr (std::is_pointer_v<F>) SetObject(result, o->*M);
    else SetNumber(result, double(o->*M));
    return result;
}

RValue* SequenceTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* s = dynamic_cast<CSequence*>(self)) {
        std::vector<ZZObjectBase*> list;
        for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next) list.push_back(t);
        SetObjectArray(result, list);
    }
    return result;
}
RValue* TrackTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* s = dynamic_cast<CSequenceBaseTrack*>(self)) {
        std::vector<ZZObjectBase*> list;
        for (CSequenceBaseTrack* t = s->firstChild; t; t = t->next) list.push_back(t);
        SetObjectArray(result, list);
    }
    return result;
}
RValue* TrackVisible(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) SetBool(result, t->IsVisible());
    return result;
}
RValue* TrackEnabled(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) SetBool(result, t->IsEnabled());
    return result;
}
RValue* TrackLinked(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) SetBool(result, t->GetLinkedTrack() != nullptr);
    return result;
}
RValue* TrackLinkedTrack(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) SetObject(result, t->GetLinkedTrack());
    return result;
}
RValue* TrackKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) {
        IKeyframeStore* s = t->GetOwnKeyframeStore();
        if (s) SetObjectArray(result, s->keyframes);
        else SetObjectArray(result, std::vector<ZZObjectBase*>{});
    }
    return result;
}
// The clip-mask track's first child of a kind.
template <int32_t Type>
RValue* ClipChild(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* t = dynamic_cast<CSequenceBaseTrack*>(self)) {
        CSequenceBaseTrack* c = t->firstChild;
        while (c && c->type != Type) c = c->next;
        SetObject(result, c);
    }
    return result;
}
RValue* KeyframeChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* k = dynamic_cast<KeyframeBase*>(self)) {
        std::vector<ZZObjectBase*> keys;
        if (k->channels)
            for (int32_t i = 0; i < k->channels->capacity; ++i)
                if (k->channels->entries[i].hash) keys.push_back(k->channels->entries[i].value);
        SetObjectArray(result, keys);
    }
    return result;
}
RValue* StoreKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* s = dynamic_cast<IKeyframeStore*>(self)) SetObjectArray(result, s->keyframes);
    return result;
}
RValue* MessageEvents(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* k = dynamic_cast<CMessageEventKey*>(self)) {
        RValue_Release(result);
        ArrayRecord* a = RValue_NewOwnedArray(result);
        for (const char* m : k->messages) {
            RValue v;
            if (m) RValue_NewStringRef(&v, m);
            else v.i64 = 0, v.flags = 0, v.kind = KIND_UNDEFINED;
            ArrayRecord_Append(a, &v);
            RValue_Release(&v);
        }
    }
    return result;
}
RValue* KeyCurve(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* k = dynamic_cast<CCurveKey*>(self)) {
        if (k->embeddedCurve) SetObject(result, k->embeddedCurve);
        else SetNumber(result, k->curveIndex);
    }
    return result;
}
RValue* AlignmentH(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* k = dynamic_cast<CTextTrackKey*>(self)) SetNumber(result, k->alignment & 0xFF);
    return result;
}
RValue* AlignmentV(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (auto* k = dynamic_cast<CTextTrackKey*>(self)) SetNumber(result, k->alignment >> 8);
    return result;
}

#define ROW(name, getter) {name, getter, nullptr}

const AccessorTableRow kSequence[] = {
    ROW("name", Field<&CSequence::name>),
    ROW("loopmode", Field<&CSequence::loopmode>),
    ROW("playbackSpeed", Field<&CSequence::playbackSpeed>),
    ROW("playbackSpeedType", Field<&CSequence::playbackSpeedType>),
    ROW("length", Field<&CSequence::length>),
    ROW("xorigin", Field<&CSequence::xorigin>),
    ROW("yorigin", Field<&CSequence::yorigin>),
    ROW("volume", Field<&CSequence::volume>),
    ROW("messageEventKeyframes", Field<&CSequence::messageEventKeyframes>),
    ROW("momentKeyframes", Field<&CSequence::momentKeyframes>),
    ROW("tracks", SequenceTracks),
};
#define TRACK_ROWS                                                                              \
    ROW("type", Field<&CSequenceBaseTrack::type>), ROW("name", Field<&CSequenceBaseTrack::name>), \
        ROW("subType", Field<&CSequenceBaseTrack::subType>),                                      \
        ROW("traits", Field<&CSequenceBaseTrack::traits>), ROW("tracks", TrackTracks),            \
        ROW("visible", TrackVisible), ROW("enabled", TrackEnabled), ROW("linked", TrackLinked),   \
        ROW("linkedTrack", TrackLinkedTrack), ROW("keyframes", TrackKeyframes)
const AccessorTableRow kTrack[] = {TRACK_ROWS};
const AccessorTableRow kParameterTrack[] = {TRACK_ROWS,
                                            ROW("interpolation", Field<&CSequenceParameterTrack::interpolation>)};
const AccessorTableRow kClipMaskTrack[] = {TRACK_ROWS, ROW("mask", ClipChild<SEQ_TRACK_CLIPMASK_MASK>),
                                           ROW("subject", ClipChild<SEQ_TRACK_CLIPMASK_SUBJECT>)};
const AccessorTableRow kKeyframe[] = {
    ROW("frame", Field<&KeyframeBase::frame>),     ROW("length", Field<&KeyframeBase::length>),
    ROW("stretch", Field<&KeyframeBase::stretch>), ROW("disabled", Field<&KeyframeBase::disabled>),
    ROW("channels", KeyframeChannels),
};
#define CHANNEL ROW("channel", Field<&CTrackKeyBase::channel>)
const AccessorTableRow kKeyBase[] = {CHANNEL};
const AccessorTableRow kAudioEffectKey[] = {CHANNEL, ROW("value", Field<&CAudioEffectTrackKey::value>),
                                            ROW("curve", KeyCurve)};
const AccessorTableRow kAudioKey[] = {CHANNEL, ROW("soundIndex", Field<&CAudioTrackKey::soundIndex>),
                                      ROW("emitterIndex", Field<&CAudioTrackKey::emitterIndex>),
                                      ROW("playbackMode", Field<&CAudioTrackKey::playbackMode>)};
const AccessorTableRow kBoolKey[] = {CHANNEL, ROW("value", Field<&CBoolTrackKey::value>)};
const AccessorTableRow kColourKey[] = {CHANNEL, ROW("color", Field<&CColorTrackKey::colour>),
                                       ROW("colour", Field<&CColorTrackKey::colour>), ROW("curve", KeyCurve)};
const AccessorTableRow kGraphicKey[] = {CHANNEL, ROW("spriteIndex", Field<&CGraphicTrackKey::spriteIndex>)};
const AccessorTableRow kInstanceKey[] = {CHANNEL, ROW("objectIndex", Field<&CInstanceTrackKey::objectIndex>)};
const AccessorTableRow kMessageKey[] = {CHANNEL, ROW("events", MessageEvents)};
const AccessorTableRow kParticleKey[] = {CHANNEL,
                                         ROW("particleSystemIndex", Field<&CParticleTrackKey::particleSystemIndex>)};
const AccessorTableRow kRealKey[] = {CHANNEL, ROW("value", Field<&CRealTrackKey::value>), ROW("curve", KeyCurve)};
const AccessorTableRow kSequenceKey[] = {CHANNEL, ROW("sequence", Field<&CSequenceTrackKey::sequenceIndex>)};
const AccessorTableRow kSpriteFramesKey[] = {CHANNEL, ROW("imageIndex", Field<&CSpriteFramesTrackKey::imageIndex>)};
const AccessorTableRow kStringKey[] = {CHANNEL, ROW("value", Field<&CStringTrackKey::value>)};
const AccessorTableRow kTextKey[] = {
    CHANNEL,
    ROW("text", Field<&CTextTrackKey::text>),
    ROW("wrap", Field<&CTextTrackKey::wrap>),
    ROW("wrapMode", Field<&CTextTrackKey::wrapMode>),
    ROW("alignmentV", AlignmentV),
    ROW("alignmentH", AlignmentH),
    ROW("origin", Field<&CTextTrackKey::origin>),
    ROW("fontIndex", Field<&CTextTrackKey::fontIndex>),
};

struct ClassInfo {
    const char* name;
    const char* prototypeName;
    const AccessorTableRow* rows;
    int32_t count;
    ZZObjectBase* prototype;
};
#define CLASS(name, proto, rows) {name, proto, rows, int32_t(sizeof rows / sizeof rows[0]), nullptr}
// In the order of ESequenceClass.
ClassInfo g_classes[] = {
    CLASS("Sequence", "SequencePrototype", kSequence),
    CLASS("SequenceTrack", "SequenceTrackPrototype", kTrack),
    CLASS("SequenceRealTrack", "SequenceRealTrackPrototype", kParameterTrack),
    CLASS("SequenceColourTrack", "SequenceColourPrototype", kParameterTrack),
    CLASS("SequenceAudioEffectTrack", "SequenceAudioEffectTrackPrototype", kParameterTrack),
    CLASS("SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskTrack),
    CLASS("AnimationCurve", "AnimationCurvePrototype", kCurveProperties),
    CLASS("AnimationCurveChannel", "AnimationCurveChannelPrototype", kCurveChannelProperties),
    CLASS("CurvePoint", "CurvePointPrototype", kCurvePointProperties),
    CLASS("SequenceKeyframe", "SequenceKeyframePrototype", kKeyframe),
    {"SequenceKeyframeStore", "___struct___", nullptr, 0, nullptr},
    CLASS("SequenceKeyframeData", "SequenceKeyframeDataPrototype", kKeyBase),
    CLASS("SequenceAudioEffectKeyframeData", "SequenceAudioEffectKeyframeDataPrototype", kAudioEffectKey),
    CLASS("SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", kAudioKey),
    CLASS("SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", kBoolKey),
    CLASS("SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", kColourKey),
    CLASS("SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", kGraphicKey),
    CLASS("SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", kInstanceKey),
    CLASS("SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", kMessageKey),
    CLASS("SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype", kParticleKey),
    CLASS("SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", kRealKey),
    CLASS("SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", kSequenceKey),
    CLASS("SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", kSpriteFramesKey),
    CLASS("SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", kStringKey),
    CLASS("SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", kTextKey),
};

// A prototype of ours that the collector's tear-down clears.
ZZObjectBase* g_witness = nullptr;

}  // namespace

void SequenceClass_Define(CSequenceBaseClass* object, ESequenceClass cls) {
    ClassInfo& c = g_classes[size_t(cls)];
    // Before the struct runtime starts no accessor can be made: the object
    // carries its class name only.
    if (!g_ObjectServices.createAccessor) {
        object->className = c.name;
        return;
    }
    // The collector's tear-down clears one holder of ours: while it is null,
    // every prototype went with the collector and is made anew.
    if (!g_witness)
        for (ClassInfo& k : g_classes) k.prototype = nullptr;
    ZZObjectBase::SetupAccessorPrototype(object, &c.prototype, c.name, c.prototypeName, c.rows, c.count);
    if (!g_witness) {
        g_witness = c.prototype;
        GC_ClearOnTearDown(&g_witness);
    }
}

void SequenceClass_AddStoreVariable(CSequenceBaseClass* store) {
    if (!g_ObjectServices.createAccessor) return;
    ZZObjectBase* accessor = g_ObjectServices.createAccessor(store, StoreKeyframes, nullptr);
    store->AddObjectByName("keyframes", accessor);
}

void SequenceClass_ForgetPrototypes() {
    for (ClassInfo& c : g_classes) c.prototype = nullptr;
    g_witness = nullptr;
}
