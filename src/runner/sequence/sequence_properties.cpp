// The struct classes of the sequence objects and their properties.
//
// Every accessor gets the access's element index: a getter in its argument 0,
// a setter in its argument 1 (the value in argument 0); ARRAY_WHOLE_VALUE_INDEX
// means no index. A setter checks everything first and raises before it
// changes anything; an enumeration out of range only prints a line and keeps
// the old value.
//
// Script writes mark the object they change, so caches built over it are
// rebuilt; they never re-sort a keyframe list (the searches over a store
// stay safe on any order, keyframe_store.h).
#include "runner/sequence/sequence_properties.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/curve_properties.h"
#include "runner/gfx/matrix.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sequence/sequence_instance.h"

namespace {

constexpr int32_t kNoIndex = ARRAY_WHOLE_VALUE_INDEX;
constexpr const char* kNotArray = "trying to index a property which is not an array";

int32_t GetterIndex(int32_t argc, RValue** args) {
    return argc > 0 && args && args[0] ? int32_t(RValue_ToInt64(args[0])) : kNoIndex;
}
int32_t SetterIndex(RValue** args) { return args && args[1] ? int32_t(RValue_ToInt64(args[1])) : kNoIndex; }

void SetNumber(RValue* r, double v) {
    RValue_Release(r);
    RValue_InitReal(r, v);
}
void SetFlag(RValue* r, bool v) { SetNumber(r, v ? 1.0 : 0.0); }
void SetInt(RValue* r, int32_t v) {
    RValue_Release(r);
    RValue_InitInt32(r, v);
}
void SetText(RValue* r, const char* text) {
    RValue_Release(r);
    RValue_SetStringCopy(r, text ? text : "");
}
// An object as a struct, -1 when there is none.
void SetObject(RValue* r, ZZObjectBase* o) {
    RValue_Release(r);
    if (o) RValue_InitObject(r, o);
    else RValue_InitReal(r, -1);
}
template <typename List>
void SetObjectArray(RValue* r, const List& items) {
    RValue_Release(r);
    ArrayRecord* a = RValue_NewOwnedArray(r);
    for (ZZObjectBase* o : items) {
        RValue v;
        if (o) RValue_InitObject(&v, o);
        else RValue_InitReal(&v, -1);
        ArrayRecord_Append(a, &v);
    }
}
// An array property's read: the whole list, or one element by index.
template <typename List>
void ReadList(RValue* r, const List& items, int32_t index, const char* outOfRange) {
    if (index == kNoIndex) {
        SetObjectArray(r, items);
        return;
    }
    const int32_t n = int32_t(items.size());
    if (index < 0 || index >= n) {
        Error_Raise(outOfRange, index, n);
        return;
    }
    SetObject(r, items[size_t(index)]);
}
constexpr const char* kIndexOutOfRange = "trying to access index %d from an array with %d elements";
constexpr const char* kEntryOutOfRange = "Trying to access entry %d in an array with %d elements";

// The text "Array index %d passed to NAME property is invalid ..." of a list write.
void RaiseBadListIndex(const char* property, int32_t index) {
    Error_Raise("Array index %d passed to %s property is invalid\nYou can only overwrite an existing entry or add a "
                "new one just following the existing entries",
                index, property);
}

// The object of a struct value when it is of the kind, else null.
template <typename T>
T* ObjectOf(const RValue* v, int32_t kind) {
    return RValue_GetKind(v) == KIND_OBJECT ? SequenceObject_As<T>(v->obj, kind) : nullptr;
}
// An array value's record, null for any other value; `bad` is set for an
// array whose elements are missing.
const ArrayRecord* ArrayOf(const RValue* v, bool* bad) {
    *bad = false;
    if (RValue_GetKind(v) != KIND_ARRAY) return nullptr;
    const ArrayRecord* a = v->arr;
    if (!a || (a->length > 0 && !a->elements)) {
        *bad = true;
        return nullptr;
    }
    return a;
}

// Own copies of any value's text.
void StoreText(char** field, const RValue* v) {
    RValue copy = *v;
    char* text = Sequence_CopyText(ZZGS(&copy, 0));
    Sequence_FreeText(field);
    *field = text;
}

template <typename T>
struct MemberOf;
template <typename C, typename F>
struct MemberOf<F C::*> {
    using Class = C;
    using Field = F;
};
// The object as the class a field belongs to. The object kind settles the
// common classes at once; the classes below them are asked of the object.
template <class C>
C* OwnerAs(ZZObjectBase* self) {
    if constexpr (std::is_same_v<C, CSequence>) return SequenceObject_As<C>(self, OBJECT_KIND_SEQUENCE);
    else if constexpr (std::is_same_v<C, CSequenceBaseTrack>) return SequenceObject_As<C>(self, OBJECT_KIND_SEQUENCE_TRACK);
    else if constexpr (std::is_same_v<C, KeyframeBase>) return SequenceObject_As<C>(self, OBJECT_KIND_KEYFRAME);
    else if constexpr (std::is_same_v<C, CTrackKeyBase>) return SequenceObject_As<C>(self, OBJECT_KIND_TRACK_KEY);
    else if constexpr (std::is_same_v<C, CSequenceInstance>)
        return SequenceObject_As<C>(self, OBJECT_KIND_SEQUENCE_INSTANCE);
    else if constexpr (std::is_same_v<C, TrackEvalNode>) return SequenceObject_As<C>(self, OBJECT_KIND_SEQUENCE_EVAL_NODE);
    else return dynamic_cast<C*>(self);
}
template <auto M>
auto* Owner(ZZObjectBase* self) {
    return OwnerAs<typename MemberOf<decltype(M)>::Class>(self);
}

// ---- scalar fields ---------------------------------------------------------------------

// A numeric, flag or text field read as it stands; no index.
template <auto M>
RValue* Get(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* o = Owner<M>(self);
    if (!o) return result;
    using F = typename MemberOf<decltype(M)>::Field;
    if constexpr (std::is_same_v<F, bool>) SetFlag(result, o->*M);
    else if constexpr (std::is_same_v<F, char*>) SetText(result, o->*M);
    else SetNumber(result, double(o->*M));
    return result;
}

// How a scalar setter stores its value.
enum class Store { Real, Int, Bool, Text };

// A scalar field written without a check; the object is marked changed.
template <auto M, Store S>
RValue* Set(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* o = Owner<M>(self);
    if (!o) return result;
    const RValue* v = args[0];
    if constexpr (S == Store::Real) o->*M = float(RValue_ToReal(v));
    else if constexpr (S == Store::Int) o->*M = RValue_ToInt32(v);
    else if constexpr (S == Store::Bool) o->*M = RValue_ToBool(v);
    else StoreText(&(o->*M), v);
    o->MarkChanged();
    return result;
}

// Rejects an index; the value read as a real.
bool ScalarValue(RValue** args, double* out) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return false;
    }
    *out = RValue_ToReal(args[0]);
    return true;
}

// ---- sequences -------------------------------------------------------------------------

CSequence* SequenceOf(ZZObjectBase* o) { return SequenceObject_As<CSequence>(o, OBJECT_KIND_SEQUENCE); }

// An integer enumeration 0..max: out of range prints the line and keeps the old value.
template <auto M>
RValue* SetEnum(ZZObjectBase* self, RValue** args, uint32_t max, const char* line) {
    double v;
    if (!ScalarValue(args, &v)) return nullptr;
    auto* o = Owner<M>(self);
    if (!o) return nullptr;
    const int32_t n = RValue_ToInt32(args[0]);
    if (uint32_t(n) > max) {
        GameConsole.Output(line, v);
        return nullptr;
    }
    o->*M = n;
    o->MarkChanged();
    return nullptr;
}
RValue* SetLoopMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    SetEnum<&CSequence::loopmode>(self, args, 2,
                                  "Trying to set loopmode property of sequence to out-of-bounds value %f\n");
    return result;
}
RValue* SetSpeedType(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    SetEnum<&CSequence::playbackSpeedType>(
        self, args, 1, "Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n");
    return result;
}
RValue* SetInterpolation(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    SetEnum<&CSequenceParameterTrack::interpolation>(
        self, args, 1, "Trying to set interpolation property of track to out-of-bounds value %f\n");
    return result;
}
RValue* SetLength(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    CSequence* s = SequenceOf(self);
    if (!s || !ScalarValue(args, &v)) return result;
    s->length = v < 0 ? 0.0f : float(v);
    s->MarkChanged();
    return result;
}
RValue* SetVolume(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    CSequence* s = SequenceOf(self);
    if (!s || !ScalarValue(args, &v)) return result;
    s->volume = v > 0 ? float(v) : 0.0f;
    s->MarkChanged();
    return result;
}

// ---- keyframe lists --------------------------------------------------------------------

// A store's keyframe list written whole (`property` names it in the
// messages): a non-array is ignored, a non-keyframe refused before anything changes.
void WriteKeyframesWhole(IKeyframeStore* store, const RValue* v, const char* property) {
    bool bad;
    const ArrayRecord* a = ArrayOf(v, &bad);
    if (!a) {
        if (bad) Error_Raise("Invalid value found in keyframe array passed to %s property", property);
        return;
    }
    std::vector<KeyframeBase*> list;
    for (int32_t i = 0; i < a->length; ++i) {
        auto* k = ObjectOf<KeyframeBase>(&a->elements[i], OBJECT_KIND_KEYFRAME);
        if (!k) {
            Error_Raise("Invalid value found in keyframe array passed to %s property", property);
            return;
        }
        list.push_back(k);
    }
    store->keyframes = std::move(list);
    for (KeyframeBase* k : store->keyframes) GC_WriteBarrier(store, k);
    store->MarkChanged();
}
// One entry of a store's keyframe list: an existing one or the next.
void WriteKeyframeAt(IKeyframeStore* store, const RValue* v, int32_t index, const char* property) {
    auto* k = ObjectOf<KeyframeBase>(v, OBJECT_KIND_KEYFRAME);
    if (!k) {
        Error_Raise("Parameter passed to %s property is not a keyframe", property);
        return;
    }
    const int32_t n = store->GetKeyframeCount();
    if (index < 0 || index > n) {
        RaiseBadListIndex(property, index);
        return;
    }
    if (index == n) store->keyframes.push_back(k);
    else store->keyframes[size_t(index)] = k;
    GC_WriteBarrier(store, k);
    store->MarkChanged();
}

template <typename StoreT, StoreT* CSequence::*Field>
RValue* GetEventStore(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CSequence* s = SequenceOf(self);
    if (!s) return result;
    if (!(s->*Field)) {
        SetNumber(result, -1);
        return result;
    }
    ReadList(result, (s->*Field)->keyframes, GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}
template <typename StoreT, StoreT* CSequence::*Field>
RValue* SetEventStore(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    CSequence* s = SequenceOf(self);
    if (!s) return result;
    const char* property =
        std::is_same_v<StoreT, CMessageEventKeyStore> ? "messageEventKeyframes" : "momentKeyframes";
    if (!(s->*Field)) {
        Error_Raise("Sequence data is corrupted");
        return result;
    }
    const int32_t index = SetterIndex(args);
    if (index == kNoIndex) WriteKeyframesWhole(s->*Field, args[0], property);
    else WriteKeyframeAt(s->*Field, args[0], index, property);
    return result;
}
#define MESSAGE_STORE CMessageEventKeyStore, &CSequence::messageEventKeyframes
#define MOMENT_STORE CMomentEventKeyStore, &CSequence::momentKeyframes

// ---- track lists -----------------------------------------------------------------------

struct ListRef {
    CSequenceBaseTrack* first;
};
ListRef TracksOf(ZZObjectBase* owner) {
    if (CSequence* s = SequenceOf(owner)) return {s->firstTrack};
    if (auto* t = SequenceObject_As<CSequenceBaseTrack>(owner, OBJECT_KIND_SEQUENCE_TRACK)) return {t->firstChild};
    return {nullptr};
}
std::vector<CSequenceBaseTrack*> TrackVector(CSequenceBaseTrack* first) {
    std::vector<CSequenceBaseTrack*> out;
    for (CSequenceBaseTrack* t = first; t; t = t->next) out.push_back(t);
    return out;
}
void AddToOwner(CSequenceBaseClass* owner, CSequenceBaseTrack* t, bool atBack) {
    if (owner->objectKind == OBJECT_KIND_SEQUENCE) static_cast<CSequence*>(owner)->AddTrack(t, atBack);
    else static_cast<CSequenceBaseTrack*>(owner)->AddTrack(t, atBack);
}
// The checks every track placed into an owner's list passes first.
bool CanPlace(CSequenceBaseClass* owner, CSequenceBaseTrack* t) {
    if (!SequenceTrack_HasValidParent(t)) {
        Error_Raise("Sequence track has invalid parent");
        return false;
    }
    if (owner->objectKind == OBJECT_KIND_SEQUENCE_TRACK && SequenceTrack_Contains(t, owner)) {
        Error_Raise("A track cannot be placed among its own sub-tracks");
        return false;
    }
    return true;
}

RValue* GetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (!SequenceOf(self) && !SequenceObject_As<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK)) return result;
    ReadList(result, TrackVector(TracksOf(self).first), GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}

RValue* SetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* owner = dynamic_cast<CSequenceBaseClass*>(self);
    if (!owner || (!SequenceOf(self) && self->objectKind != OBJECT_KIND_SEQUENCE_TRACK)) return result;
    const bool isSequence = owner->objectKind == OBJECT_KIND_SEQUENCE;
    const int32_t index = SetterIndex(args);
    const RValue* v = args[0];
    if (index != kNoIndex) {
        auto* t = ObjectOf<CSequenceBaseTrack>(v, OBJECT_KIND_SEQUENCE_TRACK);
        if (!t) {
            Error_Raise("Parameter passed to tracks property is not a track");
            return result;
        }
        const std::vector<CSequenceBaseTrack*> list = TrackVector(TracksOf(owner).first);
        const int32_t n = int32_t(list.size());
        if (index < 0 || index > n) {
            RaiseBadListIndex("tracks", index);
            return result;
        }
        if (!CanPlace(owner, t)) return result;
        if (index == n) AddToOwner(owner, t, true);
        else SequenceTrackList_Replace(owner, list[size_t(index)], t);
        owner->MarkChanged();
        return result;
    }
    bool bad;
    const ArrayRecord* a = ArrayOf(v, &bad);
    if (!a) {
        if (bad) Error_Raise("Invalid array passed to tracks property");
        return result;
    }
    std::vector<CSequenceBaseTrack*> incoming;
    for (int32_t i = 0; i < a->length; ++i) {
        auto* t = ObjectOf<CSequenceBaseTrack>(&a->elements[i], OBJECT_KIND_SEQUENCE_TRACK);
        if (!t) {
            Error_Raise("Entry %d in array passed to tracks property is not a track", i);
            return result;
        }
        incoming.push_back(t);
    }
    for (CSequenceBaseTrack* t : incoming)
        if (!CanPlace(owner, t)) return result;
    // The old tracks leave with their links cleared, so a track of the old
    // list that the array holds again is linked afresh.
    SequenceTrackList_Detach(owner);
    // A sequence puts each at the front in array order (the list reads back
    // reversed); a track from the last down, keeping the array's order.
    if (isSequence)
        for (CSequenceBaseTrack* t : incoming) AddToOwner(owner, t, false);
    else
        for (auto it = incoming.rbegin(); it != incoming.rend(); ++it) AddToOwner(owner, *it, false);
    owner->MarkChanged();
    return result;
}

// ---- tracks ----------------------------------------------------------------------------

CSequenceBaseTrack* TrackOf(ZZObjectBase* o) {
    return SequenceObject_As<CSequenceBaseTrack>(o, OBJECT_KIND_SEQUENCE_TRACK);
}

RValue* SetTrackName(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    Set<&CSequenceBaseTrack::name, Store::Text>(self, other, result, argc, args);
    if (CSequenceBaseTrack* t = TrackOf(self); t && SetterIndex(args) == kNoIndex) t->SubTypeFromName();
    return result;
}
RValue* GetTraits(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (CSequenceBaseTrack* t = TrackOf(self)) SetInt(result, t->traits);
    return result;
}

// "visible" (tag kind 1) and "enabled" (tag kind 2).
template <int32_t Tag>
RValue* GetTagState(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (CSequenceBaseTrack* t = TrackOf(self)) SetFlag(result, !t->HasTag(Tag));
    return result;
}
template <int32_t Tag>
RValue* SetTagState(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceBaseTrack* t = TrackOf(self);
    if (!t) return result;
    const bool on = RValue_ToBool(args[0]);
    if (on == !t->HasTag(Tag)) return result;
    if (on) {
        t->RemoveTag(Tag);
    } else if (Tag == TRACK_TAG_INVISIBLE) {
        t->PutTag(new TagInvisible());
    } else {
        t->PutTag(new TagDisable());
    }
    return result;
}

RValue* GetLinked(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (CSequenceBaseTrack* t = TrackOf(self)) SetFlag(result, t->GetLinkedTrack() != nullptr);
    return result;
}
RValue* GetLinkedTrack(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (CSequenceBaseTrack* t = TrackOf(self)) SetObject(result, t->GetLinkedTrack());
    return result;
}

RValue* GetTrackKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CSequenceBaseTrack* t = TrackOf(self);
    if (!t) return result;
    IKeyframeStore* s = t->GetKeyframeStore();
    if (!s) {
        SetNumber(result, -1);
        return result;
    }
    ReadList(result, s->keyframes, GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}
RValue* SetTrackKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    CSequenceBaseTrack* t = TrackOf(self);
    if (!t) return result;
    IKeyframeStore* s = t->GetKeyframeStore();
    if (!s) {
        Error_Raise("Track data is corrupted");
        return result;
    }
    const int32_t index = SetterIndex(args);
    if (index == kNoIndex) WriteKeyframesWhole(s, args[0], "keyframes");
    else WriteKeyframeAt(s, args[0], index, "keyframes");
    return result;
}

// The clip-mask track's first sub-track of a type ("mask" 9, "subject" 10).
template <int32_t Type>
RValue* GetClipPart(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceBaseTrack* t = TrackOf(self);
    if (!t) return result;
    CSequenceBaseTrack* c = t->firstChild;
    while (c && c->type != Type) c = c->next;
    SetObject(result, c);
    return result;
}
template <int32_t Type>
RValue* SetClipPart(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceBaseTrack* owner = TrackOf(self);
    if (!owner) return result;
    auto* t = ObjectOf<CSequenceBaseTrack>(args[0], OBJECT_KIND_SEQUENCE_TRACK);
    if (!t || t->type != Type) {
        Error_Raise(Type == SEQ_TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                    : "Attempting to set subject track to an invalid value");
        return result;
    }
    if (!CanPlace(owner, t)) return result;
    CSequenceBaseTrack* old = owner->firstChild;
    while (old && old->type != Type) old = old->next;
    if (!old) owner->AddTrack(t, false);
    else SequenceTrackList_Replace(owner, old, t);
    owner->MarkChanged();
    return result;
}

// ---- keyframes -------------------------------------------------------------------------

KeyframeBase* KeyframeOf(ZZObjectBase* o) { return SequenceObject_As<KeyframeBase>(o, OBJECT_KIND_KEYFRAME); }
CTrackKeyBase* KeyOf(const RValue* v) { return ObjectOf<CTrackKeyBase>(v, OBJECT_KIND_TRACK_KEY); }

// The keys in channel order (stable among equal channels).
std::vector<CTrackKeyBase*> KeysByChannel(const KeyframeBase* k) {
    std::vector<CTrackKeyBase*> keys;
    if (k->channels)
        for (int32_t i = 0; i < k->channels->capacity; ++i)
            if (k->channels->entries[i].hash) keys.push_back(k->channels->entries[i].value);
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i]->channel < keys[i - 1]->channel) std::swap(keys[i], keys[i - 1]), swapped = true;
    }
    return keys;
}

RValue* GetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    KeyframeBase* k = KeyframeOf(self);
    if (!k) return result;
    const int32_t index = GetterIndex(argc, args);
    if (index == kNoIndex) {
        SetObjectArray(result, KeysByChannel(k));
        return result;
    }
    CTrackKeyBase* key = k->Key(index);
    if (!key) {
        Error_Raise("Channel with index %d not found in keyframe", index);
        return result;
    }
    SetObject(result, key);
    return result;
}
RValue* SetChannels(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    KeyframeBase* k = KeyframeOf(self);
    if (!k) return result;
    const int32_t index = SetterIndex(args);
    if (index != kNoIndex) {
        CTrackKeyBase* key = KeyOf(args[0]);
        if (!key) {
            Error_Raise("Parameter passed to channels property is not a keyframe channel");
            return result;
        }
        if (!k->channels) k->channels = new KeyframeChannelMap(1);
        key->channel = index;
        k->channels->Insert(index, key);
        GC_WriteBarrier(k, key);
        k->MarkChanged();
        return result;
    }
    bool bad;
    const ArrayRecord* a = ArrayOf(args[0], &bad);
    if (!a) {
        if (bad) Error_Raise("Invalid array passed to channels property");
        return result;
    }
    std::vector<CTrackKeyBase*> keys;
    for (int32_t i = 0; i < a->length; ++i) {
        CTrackKeyBase* key = KeyOf(&a->elements[i]);
        if (!key) {
            Error_Raise("Entry %d in array passed to channels property is not an keyframe channel", i);
            return result;
        }
        keys.push_back(key);
    }
    if (!k->channels) k->channels = new KeyframeChannelMap(1);
    k->channels->Clear();
    for (CTrackKeyBase* key : keys) {
        k->channels->Insert(key->channel, key);
        GC_WriteBarrier(k, key);
    }
    k->MarkChanged();
    return result;
}

// A store's own "keyframes" variable: whole writes only.
RValue* GetStoreKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (auto* s = SequenceObject_As<IKeyframeStore>(self, OBJECT_KIND_KEYFRAME_STORE))
        ReadList(result, s->keyframes, GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}
RValue* SetStoreKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* s = SequenceObject_As<IKeyframeStore>(self, OBJECT_KIND_KEYFRAME_STORE);
    if (!s) return result;
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("Can't currently set an individual element of the keyframes property");
        return result;
    }
    WriteKeyframesWhole(s, args[0], "keyframes");
    return result;
}

// ---- keys ------------------------------------------------------------------------------

void ClearCurve(CCurveKey* k) {
    k->curveIndex = -1;
    k->hasEmbeddedCurve = 0;
    k->embeddedCurve = nullptr;
}

// "value" of real and audio-effect keys: a number drops the key's curve.
template <auto M>
RValue* SetCurveValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    if (!ScalarValue(args, &v)) return result;
    auto* k = Owner<M>(self);
    if (!k) return result;
    k->*M = float(v);
    ClearCurve(k);
    k->MarkChanged();
    return result;
}

RValue* GetCurve(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* k = dynamic_cast<CCurveKey*>(self);
    if (!k) return result;
    if (k->hasEmbeddedCurve && k->embeddedCurve) SetObject(result, k->embeddedCurve);
    else SetObject(result, AnimCurveManager::GetCurve(k->curveIndex));
    return result;
}
RValue* SetCurve(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* k = dynamic_cast<CCurveKey*>(self);
    if (!k) return result;
    CAnimCurve* c = ObjectOf<CAnimCurve>(args[0], OBJECT_KIND_ANIMCURVE);
    if (c) {
        k->curveIndex = c->index;
        k->hasEmbeddedCurve = c->index == -1 ? 1 : 0;
        k->embeddedCurve = c->index == -1 ? c : nullptr;
    } else {
        c = AnimCurveManager::GetCurve(RValue_ToInt32(args[0]));
        if (!c) {
            Error_Raise("Invalid curve passed to curve property of keyframe channel");
            return result;
        }
        k->curveIndex = c->index;
        k->hasEmbeddedCurve = 0;
        k->embeddedCurve = nullptr;
    }
    GC_WriteBarrier(k, c);
    k->MarkChanged();
    return result;
}

// Colour keys: red bits 0-7, green 8-15, blue 16-23, alpha 24-31; arrays
// are [alpha, red, green, blue] from 0 to 1.
constexpr int32_t kColourShift[4] = {24, 0, 8, 16};

RValue* GetColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    auto* k = dynamic_cast<CColorTrackKey*>(self);
    if (!k) return result;
    const int32_t index = GetterIndex(argc, args);
    auto component = [k](int32_t i) { return double((k->colour >> kColourShift[i]) & 0xFF) / 255.0; };
    if (index == kNoIndex) {
        RValue_Release(result);
        RValue_CreateRealArray(result, 4, component(0), component(1), component(2), component(3));
        return result;
    }
    if (index < 0 || index > 3) {
        Error_Raise(kIndexOutOfRange, index, 4);
        return result;
    }
    SetNumber(result, component(index));
    return result;
}
RValue* SetColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* k = dynamic_cast<CColorTrackKey*>(self);
    if (!k) return result;
    const int32_t index = SetterIndex(args);
    const RValue* v = args[0];
    if (index != kNoIndex) {
        if (index < 0 || index > 3) {
            Error_Raise("Specified array index %d out of range trying to set colour track key value", index);
            return result;
        }
        RValue copy = *v;
        const int32_t n = RValue_GetKind(v) == KIND_REAL ? Double_TruncToInt32(ZZGR(&copy, 0) * 255.0) : ZZGI32(&copy, 0);
        const uint32_t byte = n < 0 || n > 255 ? 255u : uint32_t(n);
        const int32_t shift = kColourShift[index];
        k->colour = (k->colour & ~(0xFFu << shift)) | (byte << shift);
        k->MarkChanged();
        return result;
    }
    if (RValue_GetKind(v) == KIND_ARRAY) {
        const ArrayRecord* a = v->arr;
        if (!a || a->length != 4 || !a->elements) {
            Error_Raise("Invalid array passed to color property");
            return result;
        }
        uint32_t colour = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t byte = uint32_t(Double_TruncToInt32(RValue_ToReal(&a->elements[i]) * 255.0)) & 0xFF;
            colour |= byte << kColourShift[i];
        }
        k->colour = colour;
    } else {
        k->colour = uint32_t(RValue_ToInt32(v));
    }
    ClearCurve(k);
    k->MarkChanged();
    return result;
}

RValue* GetEvents(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    auto* k = dynamic_cast<CMessageEventKey*>(self);
    if (!k) return result;
    const int32_t index = GetterIndex(argc, args);
    if (index == kNoIndex) {
        RValue_Release(result);
        ArrayRecord* a = RValue_NewOwnedArray(result);
        for (const char* m : k->messages) {
            RValue v;
            RValue_NewStringRef(&v, m ? m : "");
            ArrayRecord_Append(a, &v);
            RValue_Release(&v);
        }
        return result;
    }
    const int32_t n = int32_t(k->messages.size());
    if (index < 0 || index >= n) {
        Error_Raise(kEntryOutOfRange, index, n);
        return result;
    }
    SetText(result, k->messages[size_t(index)]);
    return result;
}
// A string value with text, else null.
const char* TextOf(const RValue* v) {
    if (RValue_GetKind(v) != KIND_STRING || !v->str) return nullptr;
    return RValue_StringText(v);
}
RValue* SetEvents(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* k = dynamic_cast<CMessageEventKey*>(self);
    if (!k) return result;
    const int32_t index = SetterIndex(args);
    if (index != kNoIndex) {
        const char* text = TextOf(args[0]);
        if (!text) {
            Error_Raise("Parameter passed to events property is not a string");
            return result;
        }
        const int32_t n = int32_t(k->messages.size());
        if (index < 0 || index > n) {
            RaiseBadListIndex("events", index);
            return result;
        }
        if (index == n) k->messages.push_back(nullptr);
        char* copy = Sequence_CopyText(text);
        Sequence_FreeText(&k->messages[size_t(index)]);
        k->messages[size_t(index)] = copy;
        k->MarkChanged();
        return result;
    }
    bool bad;
    const ArrayRecord* a = ArrayOf(args[0], &bad);
    if (!a) {
        if (bad) Error_Raise("Invalid array passed to events property");
        return result;
    }
    for (int32_t i = 0; i < a->length; ++i)
        if (!TextOf(&a->elements[i])) {
            Error_Raise("Entry %d in array passed to events property is not a string", i);
            return result;
        }
    for (char*& m : k->messages) Sequence_FreeText(&m);
    k->messages.clear();
    for (int32_t i = 0; i < a->length; ++i) k->messages.push_back(Sequence_CopyText(TextOf(&a->elements[i])));
    k->MarkChanged();
    return result;
}

RValue* GetKeySequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (auto* k = dynamic_cast<CSequenceTrackKey*>(self)) SetObject(result, SequenceManager::GetSequence(k->sequenceIndex));
    return result;
}
RValue* SetKeySequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* k = dynamic_cast<CSequenceTrackKey*>(self);
    if (!k) return result;
    CSequence* s = ObjectOf<CSequence>(args[0], OBJECT_KIND_SEQUENCE);
    if (!s) {
        s = SequenceManager::GetSequence(RValue_ToInt32(args[0]));
        if (!s) {
            Error_Raise("Invalid sequence passed to sequence property of keyframe channel");
            return result;
        }
    }
    k->sequenceIndex = s->index;
    GC_WriteBarrier(k, s);
    k->MarkChanged();
    return result;
}

RValue* GetBoolValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (auto* k = dynamic_cast<CBoolTrackKey*>(self)) SetFlag(result, k->value != 0);
    return result;
}
RValue* SetBoolValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (auto* k = dynamic_cast<CBoolTrackKey*>(self)) {
        k->value = RValue_ToBool(args[0]) ? 1 : 0;
        k->MarkChanged();
    }
    return result;
}

RValue* GetWrapMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (auto* k = dynamic_cast<CTextTrackKey*>(self)) SetFlag(result, k->wrapMode != 0);
    return result;
}
template <bool Vertical>
RValue* GetAlignment(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    if (auto* k = dynamic_cast<CTextTrackKey*>(self)) SetInt(result, Vertical ? k->alignment >> 8 : k->alignment & 0xFF);
    return result;
}
template <bool Vertical>
RValue* SetAlignment(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    auto* k = dynamic_cast<CTextTrackKey*>(self);
    if (!k) return result;
    const uint32_t n = uint32_t(RValue_ToInt32(args[0])) & 0xFF;
    const uint32_t a = uint32_t(k->alignment);
    k->alignment = int32_t(Vertical ? (a & 0xFFu) | (n << 8) : (a & ~0xFFu) | n);
    k->MarkChanged();
    return result;
}

// ---- sequence instances ----------------------------------------------------------------

CSequenceInstance* InstanceOf(ZZObjectBase* o) {
    return SequenceObject_As<CSequenceInstance>(o, OBJECT_KIND_SEQUENCE_INSTANCE);
}

RValue* GetInstanceSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceInstance* i = InstanceOf(self);
    if (!i) return result;
    if (CSequence* s = SequenceManager::GetSequence(i->sequence)) SetObject(result, s);
    else SetNumber(result, i->sequence);
    return result;
}
// A sequence struct or a sequence index; anything else is refused with a
// line and nothing changes. The play head stays where it is.
RValue* SetInstanceSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    if (SetterIndex(args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceInstance* i = InstanceOf(self);
    if (!i) return result;
    const RValue* v = args[0];
    CSequence* s = nullptr;
    if (RValue_GetKind(v) == KIND_OBJECT) {
        if (!v->obj) {
            GameConsole.Output("sequence property - invalid sequence specified\n");
            return result;
        }
        s = SequenceOf(v->obj);
        if (!s) {
            GameConsole.Output("sequence property - specified object is not a sequence\n");
            return result;
        }
    } else {
        s = SequenceManager::GetSequence(RValue_ToInt32(v));
        if (!s) {
            GameConsole.Output("sequence property - specified sequence does not exist\n");
            return result;
        }
    }
    i->sequence = s->index;
    GC_WriteBarrier(i, s);
    GameConsole.Output("setting sequence ID %d!!!\n", i->sequence);
    return result;
}

RValue* SetHeadPosition(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    CSequenceInstance* i = InstanceOf(self);
    if (!i || !ScalarValue(args, &v)) return result;
    float value = v > 0 ? float(v) : 0.0f;
    if (const CSequence* s = SequenceManager::GetSequence(i->sequence); s && !(value < s->length)) value = s->length;
    i->headPosition = i->lastHeadPosition = value;
    return result;
}
RValue* SetHeadDirection(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    CSequenceInstance* i = InstanceOf(self);
    if (!i || !ScalarValue(args, &v)) return result;
    if (v > 0) i->headDirection = 1;
    else if (v < 0) i->headDirection = -1;
    return result;
}
RValue* SetInstanceVolume(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    CSequenceInstance* i = InstanceOf(self);
    if (!i || !ScalarValue(args, &v)) return result;
    i->volume = v > 0 ? float(v) : 0.0f;
    return result;
}

// The nodes of a sibling chain, in order.
std::vector<TrackEvalNode*> NodeChain(TrackEvalNode* first) {
    std::vector<TrackEvalNode*> out;
    for (TrackEvalNode* n = first; n; n = n->next) out.push_back(n);
    return out;
}
RValue* GetInstanceNodes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (CSequenceInstance* i = InstanceOf(self))
        ReadList(result, NodeChain(i->activeTracks), GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}

// The element of the current room that shows the instance; the last one
// found is tried first.
RValue* GetElementId(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    CSequenceInstance* i = InstanceOf(self);
    if (!i) return result;
    CRoom* room = Room_Current();
    auto shows = [i](const CLayerElement* e) {
        return e && e->kind == LAYER_ELEMENT_SEQUENCE &&
               static_cast<const CLayerSequenceElement*>(e)->sequenceInstance == i->tableIndex;
    };
    int32_t found = -1;
    if (room && i->elementID != -1 && shows(LayerManager_GetElementById(room, i->elementID))) found = i->elementID;
    for (CLayer* l = room && found == -1 ? room->layers.first : nullptr; l && found == -1; l = l->next)
        for (CLayerElement* e = l->elements.first; e; e = e->next)
            if (shows(e)) {
                found = e->id;
                break;
            }
    i->elementID = found;
    SetNumber(result, found);
    return result;
}

// "async_load" and "event_data": the builtin variable's value at the read.
template <const char* Name>
RValue* GetBuiltinVariable(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    RValue_Release(result);
    if (!BuiltinVar_Get(nullptr, BuiltinVar_Find(Name), kNoIndex, *result)) RValue_InitReal(result, -1);
    return result;
}
constexpr char kAsyncLoad[] = "async_load";
constexpr char kEventData[] = "event_data";

// ---- evaluation nodes ------------------------------------------------------------------

TrackEvalNode* NodeOf(ZZObjectBase* o) { return SequenceObject_As<TrackEvalNode>(o, OBJECT_KIND_SEQUENCE_EVAL_NODE); }
int32_t NodeKind(const TrackEvalNode* n) { return n && n->track ? n->track->type : -1; }

RValue* GetNodeTrack(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (TrackEvalNode* n = NodeOf(self)) SetObject(result, n->track);
    return result;
}
RValue* GetNodeParent(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (TrackEvalNode* n = NodeOf(self)) SetObject(result, n->parent);
    return result;
}
RValue* GetNodeChildren(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (TrackEvalNode* n = NodeOf(self))
        ReadList(result, NodeChain(n->firstChild), GetterIndex(argc, args), kIndexOutOfRange);
    return result;
}
// A resource id of one kind of node; -1 on any other.
template <int32_t Kind, auto M>
RValue* GetNodeResource(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    const TrackEvalNode* n = NodeOf(self);
    SetNumber(result, n && NodeKind(n) == Kind ? double(n->*M) : -1.0);
    return result;
}
RValue* GetNodeInstance(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    const TrackEvalNode* n = NodeOf(self);
    RValue_Release(result);
    RValue_InitRef(result, REFTYPE_INSTANCE, n && NodeKind(n) == SEQ_TRACK_INSTANCE ? n->instanceId : -4);
    return result;
}
RValue* GetNodeSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    TrackEvalNode* n = NodeOf(self);
    SetObject(result, n && NodeKind(n) == SEQ_TRACK_SEQUENCE ? n->nestedSequence : nullptr);
    return result;
}

// A single real written to the node; transform fields rebuild the local
// matrix; `Script` is the scriptSetFlags bit the write sets (0: none).
template <auto M, int32_t Param, bool Transform, uint8_t Script>
RValue* SetNodeReal(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    TrackEvalNode* n = NodeOf(self);
    if (!n || !ScalarValue(args, &v)) return result;
    n->*M = float(v);
    n->scriptSetFlags |= Script;
    if constexpr (Transform) {
        Matrix_Identity(n->matrix);
        n->BuildLocalMatrix(n->posx, n->posy, n->scalex, n->scaley, n->rotation, n->xorigin, n->yorigin);
    }
    n->setFlags |= ParamBit(Param);
    return result;
}
#define NODE_REAL(f, param) Get<&TrackEvalNode::f>, (SetNodeReal<&TrackEvalNode::f, param, false, 0>)
#define NODE_XFORM(f, param, script) Get<&TrackEvalNode::f>, (SetNodeReal<&TrackEvalNode::f, param, true, script>)

// Text values: -1 on other nodes, whose writes change nothing.
template <auto M>
RValue* GetNodeText(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    const TrackEvalNode* n = NodeOf(self);
    SetNumber(result, n && NodeKind(n) == SEQ_TRACK_TEXT ? double(n->*M) : -1.0);
    return result;
}
template <auto M, int32_t Param>
RValue* SetNodeText(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    TrackEvalNode* n = NodeOf(self);
    if (!n || !ScalarValue(args, &v) || NodeKind(n) != SEQ_TRACK_TEXT) return result;
    n->*M = float(v);
    n->setFlags |= ParamBit(Param);
    return result;
}

RValue* GetMatrix(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const TrackEvalNode* n = NodeOf(self);
    if (!n) return result;
    const int32_t index = GetterIndex(argc, args);
    if (index == kNoIndex) {
        RValue_Release(result);
        ArrayRecord* a = RValue_NewOwnedArray(result);
        for (float f : n->matrix) {
            RValue e;
            RValue_InitReal(&e, f);
            ArrayRecord_Append(a, &e);
        }
    } else if (index < 0 || index >= 16) {
        Error_Raise(kIndexOutOfRange, index, 16);
    } else {
        SetNumber(result, n->matrix[index]);
    }
    return result;
}
RValue* SetMatrix(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    TrackEvalNode* n = NodeOf(self);
    if (!n) return result;
    const int32_t index = SetterIndex(args);
    if (index == kNoIndex) {
        bool bad;
        const ArrayRecord* a = ArrayOf(args[0], &bad);
        if (!a || a->length != 16 || !a->elements) {
            Error_Raise("Invalid array passed to matrix property");
            return result;
        }
        for (int32_t k = 0; k < 16; ++k) n->matrix[k] = float(RValue_ToReal(&a->elements[k]));
    } else {
        if (uint32_t(index) > 15) {
            Error_Raise("Trying to access index %d from an array with 16 elements", index);
            return result;
        }
        n->matrix[index] = float(RValue_ToReal(args[0]));
    }
    n->setFlags |= ParamBit(PARAM_ROTATION) | ParamBit(PARAM_POSITION) | ParamBit(PARAM_SCALE);
    return result;
}

// A colour given as one number: its low 32 bits, so colours whose alpha is
// 128 or more (numbers past the 32-bit signed range) keep every channel.
uint32_t ColourBits(const RValue* v) { return uint32_t(uint64_t(RValue_ToInt64(v))); }

// Node colours are stored red, green, blue, alpha and exchanged as
// [alpha, red, green, blue].
constexpr int32_t kStoredComponent[4] = {3, 0, 1, 2};

void ReadColour(RValue* r, const float c[4], int32_t index) {
    if (index == kNoIndex) {
        RValue_Release(r);
        ArrayRecord* a = RValue_NewOwnedArray(r);
        for (int32_t k = 0; k < 4; ++k) {
            RValue e;
            RValue_InitReal(&e, c[kStoredComponent[k]]);
            ArrayRecord_Append(a, &e);
        }
    } else if (index < 0 || index >= 4) {
        Error_Raise(kIndexOutOfRange, index, 4);
    } else {
        SetNumber(r, c[kStoredComponent[index]]);
    }
}
template <bool Add>
RValue* GetNodeColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (TrackEvalNode* n = NodeOf(self)) ReadColour(result, Add ? n->colorAdd : n->colorMultiply, GetterIndex(argc, args));
    return result;
}
template <bool Add>
RValue* SetNodeColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    TrackEvalNode* n = NodeOf(self);
    if (!n) return result;
    float* c = Add ? n->colorAdd : n->colorMultiply;
    const int32_t index = SetterIndex(args);
    const RValue* v = args[0];
    if (index != kNoIndex) {
        if (uint32_t(index) > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", index);
            return result;
        }
        c[kStoredComponent[index]] = float(RValue_ToReal(v));
        return result;
    }
    if (RValue_GetKind(v) == KIND_ARRAY) {
        bool bad;
        const ArrayRecord* a = ArrayOf(v, &bad);
        if (!a || a->length != 4 || !a->elements) {
            Error_Raise(Add ? "Invalid array passed to colorAdd property" : "Invalid array passed to colorMultiply property");
            return result;
        }
        for (int32_t k = 0; k < 4; ++k) c[kStoredComponent[k]] = float(RValue_ToReal(&a->elements[k]));
    } else {
        const uint32_t argb = ColourBits(v);
        c[3] = float((argb >> 24) & 0xFF) / 255.0f;
        c[0] = float((argb >> 16) & 0xFF) / 255.0f;
        c[1] = float((argb >> 8) & 0xFF) / 255.0f;
        c[2] = float(argb & 0xFF) / 255.0f;
    }
    n->setFlags |= ParamBit(Add ? PARAM_BLEND_ADD : PARAM_BLEND_MULTIPLY);
    return result;
}

// ---- text effects of text nodes ----

bool HasEffects(const TrackEvalNode* n) { return n && NodeKind(n) == SEQ_TRACK_TEXT && n->hasTextEffects; }
// The record of a text node, made with its defaults on the first write.
SequenceTextEffects* EffectsFor(TrackEvalNode* n) {
    if (!n || NodeKind(n) != SEQ_TRACK_TEXT) return nullptr;
    if (!n->hasTextEffects) {
        n->textEffects = SequenceTextEffects{};
        n->hasTextEffects = true;
    }
    return &n->textEffects;
}

template <auto M>
RValue* GetEffect(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (GetterIndex(argc, args) != kNoIndex) {
        Error_Raise("%s", kNotArray);
        return result;
    }
    const TrackEvalNode* n = NodeOf(self);
    if (HasEffects(n)) SetNumber(result, double(n->textEffects.*M));
    else SetNumber(result, 0);
    return result;
}
// Scalar effects and the enabled flags (Param -1: no setFlags bit).
template <auto M, int32_t Param>
RValue* SetEffect(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    double v;
    if (!ScalarValue(args, &v)) return result;
    TrackEvalNode* n = NodeOf(self);
    SequenceTextEffects* e = EffectsFor(n);
    if (!e) return result;
    using F = typename MemberOf<decltype(M)>::Field;
    if constexpr (std::is_same_v<F, bool>) e->*M = RValue_ToBool(args[0]);
    else e->*M = float(v);
    if constexpr (Param >= 0) n->setFlags |= ParamBit(Param);
    return result;
}
#define EFFECT(f, param) GetEffect<&SequenceTextEffects::f>, (SetEffect<&SequenceTextEffects::f, param>)

// Effect colours keep red in bits 0-7, green 8-15, blue 16-23, with the
// alpha apart.
template <uint32_t SequenceTextEffects::*Colour, float SequenceTextEffects::*Alpha>
RValue* GetEffectColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const TrackEvalNode* n = NodeOf(self);
    float c[4] = {0, 0, 0, 0};
    if (HasEffects(n)) {
        const uint32_t bgr = n->textEffects.*Colour;
        c[0] = float(bgr & 0xFF) / 255.0f;
        c[1] = float((bgr >> 8) & 0xFF) / 255.0f;
        c[2] = float((bgr >> 16) & 0xFF) / 255.0f;
        c[3] = n->textEffects.*Alpha;
    }
    ReadColour(result, c, GetterIndex(argc, args));
    return result;
}
uint32_t ColourByte(double v) { return uint32_t(int64_t(v * 255.0)) & 0xFF; }
template <uint32_t SequenceTextEffects::*Colour, float SequenceTextEffects::*Alpha, int32_t Param>
RValue* SetEffectColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    TrackEvalNode* n = NodeOf(self);
    if (!n || NodeKind(n) != SEQ_TRACK_TEXT) return result;
    const int32_t index = SetterIndex(args);
    const RValue* v = args[0];
    uint32_t colour;
    float alpha;
    if (index != kNoIndex) {
        if (uint32_t(index) > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", index);
            return result;
        }
        SequenceTextEffects* e = EffectsFor(n);
        if (index == 0) {
            e->*Alpha = float(RValue_ToReal(v));
        } else {
            const uint32_t shift = uint32_t(index - 1) * 8;
            e->*Colour = (e->*Colour & ~(0xFFu << shift)) | (ColourByte(RValue_ToReal(v)) << shift);
        }
        n->setFlags |= ParamBit(Param);
        return result;
    }
    if (RValue_GetKind(v) == KIND_ARRAY) {
        bool bad;
        const ArrayRecord* a = ArrayOf(v, &bad);
        if (!a || a->length != 4 || !a->elements) {
            Error_Raise("Invalid array passed to a text effect colour property");
            return result;
        }
        alpha = float(RValue_ToReal(&a->elements[0]));
        colour = ColourByte(RValue_ToReal(&a->elements[1])) | (ColourByte(RValue_ToReal(&a->elements[2])) << 8) |
                 (ColourByte(RValue_ToReal(&a->elements[3])) << 16);
    } else {
        const uint32_t argb = ColourBits(v);
        alpha = float(argb >> 24) / 255.0f;
        colour = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    }
    SequenceTextEffects* e = EffectsFor(n);
    e->*Colour = colour;
    e->*Alpha = alpha;
    n->setFlags |= ParamBit(Param);
    return result;
}
#define EFFECT_COLOUR(c, a, param)                                          \
    GetEffectColour<&SequenceTextEffects::c, &SequenceTextEffects::a>, \
        (SetEffectColour<&SequenceTextEffects::c, &SequenceTextEffects::a, param>)

// ---- the tables ------------------------------------------------------------------------

#define RO(name, getter) {name, getter, nullptr}
#define RW(name, ...) {name, __VA_ARGS__}
#define REAL(C, f) Get<&C::f>, Set<&C::f, Store::Real>
#define INT(C, f) Get<&C::f>, Set<&C::f, Store::Int>
#define FLAG(C, f) Get<&C::f>, Set<&C::f, Store::Bool>
#define TEXT(C, f) Get<&C::f>, Set<&C::f, Store::Text>

const AccessorTableRow kSequence[] = {
    RW("name", TEXT(CSequence, name)),
    RW("loopmode", Get<&CSequence::loopmode>, SetLoopMode),
    RW("playbackSpeed", REAL(CSequence, playbackSpeed)),
    RW("playbackSpeedType", Get<&CSequence::playbackSpeedType>, SetSpeedType),
    RW("length", Get<&CSequence::length>, SetLength),
    RW("xorigin", REAL(CSequence, xorigin)),
    RW("yorigin", REAL(CSequence, yorigin)),
    RW("volume", Get<&CSequence::volume>, SetVolume),
    RW("messageEventKeyframes", (GetEventStore<MESSAGE_STORE>), (SetEventStore<MESSAGE_STORE>)),
    RW("momentKeyframes", (GetEventStore<MOMENT_STORE>), (SetEventStore<MOMENT_STORE>)),
    RW("tracks", GetTracks, SetTracks),
};
#define TRACK_ROWS                                                                                            \
    RO("type", Get<&CSequenceBaseTrack::type>), RW("name", Get<&CSequenceBaseTrack::name>, SetTrackName),     \
        RO("subType", Get<&CSequenceBaseTrack::subType>),                                                     \
        RW("traits", GetTraits, (Set<&CSequenceBaseTrack::traits, Store::Int>)), RW("tracks", GetTracks, SetTracks), \
        RW("visible", GetTagState<TRACK_TAG_INVISIBLE>, SetTagState<TRACK_TAG_INVISIBLE>),                    \
        RW("enabled", GetTagState<TRACK_TAG_DISABLE>, SetTagState<TRACK_TAG_DISABLE>), RO("linked", GetLinked), \
        RO("linkedTrack", GetLinkedTrack), RW("keyframes", GetTrackKeyframes, SetTrackKeyframes)
const AccessorTableRow kTrack[] = {TRACK_ROWS};
const AccessorTableRow kParameterTrack[] = {
    TRACK_ROWS, RW("interpolation", Get<&CSequenceParameterTrack::interpolation>, SetInterpolation)};
const AccessorTableRow kClipMaskTrack[] = {
    TRACK_ROWS, RW("mask", GetClipPart<SEQ_TRACK_CLIPMASK_MASK>, SetClipPart<SEQ_TRACK_CLIPMASK_MASK>),
    RW("subject", GetClipPart<SEQ_TRACK_CLIPMASK_SUBJECT>, SetClipPart<SEQ_TRACK_CLIPMASK_SUBJECT>)};

const AccessorTableRow kKeyframe[] = {
    RW("frame", REAL(KeyframeBase, frame)),     RW("length", REAL(KeyframeBase, length)),
    RW("stretch", FLAG(KeyframeBase, stretch)), RW("disabled", FLAG(KeyframeBase, disabled)),
    RW("channels", GetChannels, SetChannels),
};
#define CHANNEL RW("channel", INT(CTrackKeyBase, channel))
const AccessorTableRow kKeyBase[] = {CHANNEL};
const AccessorTableRow kAudioEffectKey[] = {
    CHANNEL, RW("value", Get<&CAudioEffectTrackKey::value>, SetCurveValue<&CAudioEffectTrackKey::value>),
    RW("curve", GetCurve, SetCurve)};
const AccessorTableRow kAudioKey[] = {CHANNEL, RW("soundIndex", INT(CAudioTrackKey, soundIndex)),
                                      RW("emitterIndex", INT(CAudioTrackKey, emitterIndex)),
                                      RW("playbackMode", INT(CAudioTrackKey, playbackMode))};
const AccessorTableRow kBoolKey[] = {CHANNEL, RW("value", GetBoolValue, SetBoolValue)};
const AccessorTableRow kColourKey[] = {CHANNEL, RW("color", GetColour, SetColour), RW("colour", GetColour, SetColour),
                                       RW("curve", GetCurve, SetCurve)};
const AccessorTableRow kGraphicKey[] = {CHANNEL, RW("spriteIndex", INT(CGraphicTrackKey, spriteIndex))};
const AccessorTableRow kInstanceKey[] = {CHANNEL, RW("objectIndex", INT(CInstanceTrackKey, objectIndex))};
const AccessorTableRow kMessageKey[] = {CHANNEL, RW("events", GetEvents, SetEvents)};
const AccessorTableRow kParticleKey[] = {CHANNEL,
                                         RW("particleSystemIndex", INT(CParticleTrackKey, particleSystemIndex))};
const AccessorTableRow kRealKey[] = {
    CHANNEL, RW("value", Get<&CRealTrackKey::value>, SetCurveValue<&CRealTrackKey::value>),
    RW("curve", GetCurve, SetCurve)};
const AccessorTableRow kSequenceKey[] = {CHANNEL, RW("sequence", GetKeySequence, SetKeySequence)};
const AccessorTableRow kSpriteFramesKey[] = {CHANNEL, RW("imageIndex", INT(CSpriteFramesTrackKey, imageIndex))};
const AccessorTableRow kStringKey[] = {CHANNEL, RW("value", TEXT(CStringTrackKey, value))};
const AccessorTableRow kTextKey[] = {
    CHANNEL,
    RW("text", TEXT(CTextTrackKey, text)),
    RW("wrap", FLAG(CTextTrackKey, wrap)),
    RW("wrapMode", GetWrapMode, (Set<&CTextTrackKey::wrapMode, Store::Int>)),
    RW("alignmentV", GetAlignment<true>, SetAlignment<true>),
    RW("alignmentH", GetAlignment<false>, SetAlignment<false>),
    RW("origin", INT(CTextTrackKey, origin)),
    RW("fontIndex", INT(CTextTrackKey, fontIndex)),
};

const AccessorTableRow kInstance[] = {
    RW("sequence", GetInstanceSequence, SetInstanceSequence),
    RW("headPosition", Get<&CSequenceInstance::headPosition>, SetHeadPosition),
    RW("headDirection", Get<&CSequenceInstance::headDirection>, SetHeadDirection),
    RW("speedScale", REAL(CSequenceInstance, speedScale)),
    RW("volume", Get<&CSequenceInstance::volume>, SetInstanceVolume),
    RO("paused", Get<&CSequenceInstance::paused>),
    RO("finished", Get<&CSequenceInstance::finished>),
    RO("activeTracks", GetInstanceNodes),
    RO("elementID", GetElementId),
    RO("async_load", GetBuiltinVariable<kAsyncLoad>),
    RO("event_data", GetBuiltinVariable<kEventData>),
};

const AccessorTableRow kEvalNode[] = {
    RO("track", GetNodeTrack),
    RO("parent", GetNodeParent),
    RO("activeTracks", GetNodeChildren),
    RO("spriteIndex", (GetNodeResource<SEQ_TRACK_GRAPHIC, &TrackEvalNode::spriteIndex>)),
    RO("emitterIndex", (GetNodeResource<SEQ_TRACK_AUDIO, &TrackEvalNode::emitterId>)),
    RO("soundIndex", (GetNodeResource<SEQ_TRACK_AUDIO, &TrackEvalNode::soundId>)),
    RO("instanceID", GetNodeInstance),
    RO("particleSystemID", (GetNodeResource<SEQ_TRACK_PARTICLE, &TrackEvalNode::particleSystemId>)),
    RO("sequence", GetNodeSequence),
    RO("sequenceID", (GetNodeResource<SEQ_TRACK_SEQUENCE, &TrackEvalNode::nestedSequenceIndex>)),
    RW("posx", NODE_XFORM(posx, PARAM_POSITION, 0)),
    RW("posy", NODE_XFORM(posy, PARAM_POSITION, 0)),
    RW("rotation", NODE_XFORM(rotation, PARAM_ROTATION, 0)),
    RW("scalex", NODE_XFORM(scalex, PARAM_SCALE, 0)),
    RW("scaley", NODE_XFORM(scaley, PARAM_SCALE, 0)),
    RW("xorigin", NODE_XFORM(xorigin, PARAM_ORIGIN, EVALNODE_SCRIPT_XORIGIN)),
    RW("yorigin", NODE_XFORM(yorigin, PARAM_ORIGIN, EVALNODE_SCRIPT_YORIGIN)),
    RW("gain", NODE_REAL(gain, PARAM_GAIN)),
    RW("pitch", NODE_REAL(pitch, PARAM_PITCH)),
    RW("falloffRef", NODE_REAL(falloffRef, PARAM_FALLOFF)),
    RW("falloffMax", NODE_REAL(falloffMax, PARAM_FALLOFF)),
    RW("falloffFactor", NODE_REAL(falloffFactor, PARAM_FALLOFF)),
    RW("imageindex", Get<&TrackEvalNode::imageindex>,
       (SetNodeReal<&TrackEvalNode::imageindex, PARAM_IMAGE_INDEX, false, EVALNODE_SET_IMAGEINDEX>)),
    RW("imagespeed", Get<&TrackEvalNode::imagespeed>,
       (SetNodeReal<&TrackEvalNode::imagespeed, PARAM_IMAGE_SPEED, false, EVALNODE_SET_IMAGESPEED>)),
    RW("matrix", GetMatrix, SetMatrix),
    RW("colormultiply", GetNodeColour<false>, SetNodeColour<false>),
    RW("colourmultiply", GetNodeColour<false>, SetNodeColour<false>),
    RW("coloradd", GetNodeColour<true>, SetNodeColour<true>),
    RW("colouradd", GetNodeColour<true>, SetNodeColour<true>),
    RW("frameSizeX", GetNodeText<&TrackEvalNode::frameWidth>, (SetNodeText<&TrackEvalNode::frameWidth, PARAM_FRAME_SIZE>)),
    RW("frameSizeY", GetNodeText<&TrackEvalNode::frameHeight>, (SetNodeText<&TrackEvalNode::frameHeight, PARAM_FRAME_SIZE>)),
    RW("characterSpacing", GetNodeText<&TrackEvalNode::characterSpacing>,
       (SetNodeText<&TrackEvalNode::characterSpacing, PARAM_CHARACTER_SPACING>)),
    RW("lineSpacing", GetNodeText<&TrackEvalNode::lineSpacing>,
       (SetNodeText<&TrackEvalNode::lineSpacing, PARAM_LINE_SPACING>)),
    RW("paragraphSpacing", GetNodeText<&TrackEvalNode::paragraphSpacing>,
       (SetNodeText<&TrackEvalNode::paragraphSpacing, PARAM_PARAGRAPH_SPACING>)),
    RW("thickness", EFFECT(thickness, PARAM_TEXT_THICKNESS)),
    RW("glowStart", EFFECT(glowStart, PARAM_TEXT_GLOW_START)),
    RW("glowEnd", EFFECT(glowEnd, PARAM_TEXT_GLOW_END)),
    RW("outlineDist", EFFECT(outlineDistance, PARAM_TEXT_OUTLINE_DIST)),
    RW("shadowSoftness", EFFECT(shadowSoftness, PARAM_TEXT_SHADOW_SOFTNESS)),
    RW("shadowOffsetX", EFFECT(shadowOffsetX, PARAM_TEXT_SHADOW_OFFSET)),
    RW("shadowOffsetY", EFFECT(shadowOffsetY, PARAM_TEXT_SHADOW_OFFSET)),
    RW("coreColor", EFFECT_COLOUR(coreColour, coreAlpha, PARAM_TEXT_CORE_COLOUR)),
    RW("coreColour", EFFECT_COLOUR(coreColour, coreAlpha, PARAM_TEXT_CORE_COLOUR)),
    RW("glowColor", EFFECT_COLOUR(glowColour, glowAlpha, PARAM_TEXT_GLOW_COLOUR)),
    RW("glowColour", EFFECT_COLOUR(glowColour, glowAlpha, PARAM_TEXT_GLOW_COLOUR)),
    RW("outlineColor", EFFECT_COLOUR(outlineColour, outlineAlpha, PARAM_TEXT_OUTLINE_COLOUR)),
    RW("outlineColour", EFFECT_COLOUR(outlineColour, outlineAlpha, PARAM_TEXT_OUTLINE_COLOUR)),
    RW("shadowColor", EFFECT_COLOUR(shadowColour, shadowAlpha, PARAM_TEXT_SHADOW_COLOUR)),
    RW("shadowColour", EFFECT_COLOUR(shadowColour, shadowAlpha, PARAM_TEXT_SHADOW_COLOUR)),
    RW("effectsEnabled", EFFECT(effectsEnabled, -1)),
    RW("glowEnabled", EFFECT(glowEnabled, -1)),
    RW("outlineEnabled", EFFECT(outlineEnabled, -1)),
    RW("dropShadowEnabled", EFFECT(dropShadowEnabled, -1)),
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
    CLASS("SequenceInstance", "SequenceInstancePrototype", kInstance),
    CLASS("SequenceEvalNode", "SequenceEvalNodePrototype", kEvalNode),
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
    ZZObjectBase* accessor = g_ObjectServices.createAccessor(store, GetStoreKeyframes, SetStoreKeyframes);
    store->AddObjectByName("keyframes", accessor);
}

void SequenceClass_ForgetPrototypes() {
    for (ClassInfo& c : g_classes) c.prototype = nullptr;
    g_witness = nullptr;
}
