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
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/curve_properties.h"
#include "runner/sequence/sequence.h"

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
        t->tags->Remove(Tag);  // the map's release deletes the tag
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
    ZZObjectBase* accessor = g_ObjectServices.createAccessor(store, GetStoreKeyframes, SetStoreKeyframes);
    store->AddObjectByName("keyframes", accessor);
}

void SequenceClass_ForgetPrototypes() {
    for (ClassInfo& c : g_classes) c.prototype = nullptr;
    g_witness = nullptr;
}
