#include "runner/sequence/curve_properties.h"

#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/anim_curve.h"

namespace {

// A getter's index is its one argument, a setter's the second; an access
// without one passes ARRAY_WHOLE_VALUE_INDEX (or nothing at all).
int32_t GetterIndex(int32_t argc, RValue** args) {
    return argc > 0 && args && args[0] ? int32_t(RValue_ToInt64(args[0])) : ARRAY_WHOLE_VALUE_INDEX;
}
int32_t SetterIndex(RValue** args) {
    return args && args[1] ? int32_t(RValue_ToInt64(args[1])) : ARRAY_WHOLE_VALUE_INDEX;
}
const RValue* SetterValue(int32_t argc, RValue** args) { return argc > 0 && args ? args[0] : nullptr; }

// A property that is no array refuses an index, before anything changes.
bool RefuseIndex(int32_t index) {
    if (index == ARRAY_WHOLE_VALUE_INDEX) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

void SetNumber(RValue* r, double v) {
    RValue_Release(r);
    RValue_InitReal(r, v);
}
void SetUndefined(RValue* r) {
    RValue_Release(r);
    r->i64 = 0, r->flags = 0, r->kind = KIND_UNDEFINED;
}
void SetText(RValue* r, const char* text) {
    RValue_Release(r);
    if (text) RValue_SetStringCopy(r, text);
    else r->i64 = 0, r->flags = 0, r->kind = KIND_UNDEFINED;
}
void SetObject(RValue* r, ZZObjectBase* o) {
    if (!o) return SetUndefined(r);
    RValue_Release(r);
    RValue_InitObject(r, o);
}

// Replaces an owned text with a copy of the value's text (numbers and other
// kinds as they print).
void StoreText(char** field, const RValue* value) {
    char* copy = Sequence_CopyText(ZZGS(value, 0));
    Sequence_FreeText(field);
    *field = copy;
}

// ---- lists ("channels" of a curve, "points" of a channel) -------------------------------

struct ListKind {
    int32_t elementKind;
    const char* property;  // "channels", "points"
    const char* noun;      // "an animation curve channel", "a point"
};
constexpr ListKind kChannels{OBJECT_KIND_ANIMCURVE_CHANNEL, "channels", "an animation curve channel"};
constexpr ListKind kPoints{OBJECT_KIND_CURVE_POINT, "points", "a point"};

bool IsElement(const RValue* v, const ListKind& k) {
    return v && RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == k.elementKind;
}

// The whole list as a new array, or the one element an index names.
template <typename T>
void ReadList(RValue* result, const std::vector<T*>& list, int32_t index) {
    const int32_t count = int32_t(list.size());
    if (index == ARRAY_WHOLE_VALUE_INDEX) {
        RValue_Release(result);
        ArrayRecord* a = RValue_NewOwnedArray(result);
        for (T* o : list) {
            RValue v;
            if (o) RValue_InitObject(&v, o);
            else v.i64 = 0, v.flags = 0, v.kind = KIND_UNDEFINED;
            ArrayRecord_Append(a, &v);
        }
        return;
    }
    if (index < 0 || index >= count) {
        Error_Raise("Trying to access entry %d in an array with %d elements", index, count);
        return;
    }
    SetObject(result, list[size_t(index)]);
}

// Writes a list of `owner`. True when it changed; every refusal raises first
// and leaves the list as it was.
template <typename T>
bool WriteList(ZZObjectBase* owner, std::vector<T*>* list, const ListKind& k, const RValue* value, int32_t index) {
    if (!value) return false;
    const int32_t count = int32_t(list->size());
    if (index != ARRAY_WHOLE_VALUE_INDEX) {
        if (!IsElement(value, k)) {
            Error_Raise("Parameter passed to %s property is not %s", k.property, k.noun);
            return false;
        }
        if (index < 0 || index > count) {
            Error_Raise("Array index %d passed to %s property is invalid\nYou can only overwrite an existing entry or "
                        "add a new one just following the existing entries",
                        index, k.property);
            return false;
        }
        T* element = static_cast<T*>(value->obj);
        if (index == count) list->push_back(element);
        else (*list)[size_t(index)] = element;
        GC_WriteBarrier(owner, element);
        return true;
    }
    if (RValue_GetKind(value) != KIND_ARRAY) return false;  // ignored
    const ArrayRecord* a = value->arr;
    if (!a || (a->length > 0 && !a->elements)) {
        Error_Raise("Invalid array passed to %s property", k.property);
        return false;
    }
    for (int32_t i = 0; i < a->length; ++i) {
        if (!IsElement(&a->elements[i], k)) {
            Error_Raise("Entry %d in array passed to %s property is not %s", i, k.property, k.noun);
            return false;
        }
    }
    std::vector<T*> fresh;
    fresh.reserve(size_t(a->length));
    for (int32_t i = 0; i < a->length; ++i) fresh.push_back(static_cast<T*>(a->elements[i].obj));
    *list = std::move(fresh);
    for (T* element : *list) GC_WriteBarrier(owner, element);
    return true;
}

// ---- curves ------------------------------------------------------------------------------

CAnimCurve* CurveOf(ZZObjectBase* o) { return SequenceObject_As<CAnimCurve>(o, OBJECT_KIND_ANIMCURVE); }
CAnimCurveChannel* ChannelOf(ZZObjectBase* o) {
    return SequenceObject_As<CAnimCurveChannel>(o, OBJECT_KIND_ANIMCURVE_CHANNEL);
}
CCurvePoint* PointOf(ZZObjectBase* o) { return SequenceObject_As<CCurvePoint>(o, OBJECT_KIND_CURVE_POINT); }

// A curve whose name or channel list changed: its stamp first takes in what
// changed beneath it, then moves past everything.
void CurveChanged(CAnimCurve* c) {
    c->IsChangedSince(c->changeStamp);
    c->MarkChanged();
}

RValue* CurveNameGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CAnimCurve* c = CurveOf(self)) SetText(result, c->name);
    return result;
}
RValue* CurveNameSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const RValue* value = SetterValue(argc, args);
    if (!value || RefuseIndex(SetterIndex(args))) return result;
    if (CAnimCurve* c = CurveOf(self)) {
        StoreText(&c->name, value);
        CurveChanged(c);
    }
    return result;
}

RValue* CurveChannelsGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (CAnimCurve* c = CurveOf(self)) ReadList(result, c->channels, GetterIndex(argc, args));
    return result;
}
RValue* CurveChannelsSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CAnimCurve* c = CurveOf(self);
    if (c && WriteList(c, &c->channels, kChannels, SetterValue(argc, args), SetterIndex(args))) CurveChanged(c);
    return result;
}

// ---- channels ----------------------------------------------------------------------------

RValue* ChannelNameGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CAnimCurveChannel* c = ChannelOf(self)) SetText(result, c->name);
    return result;
}
RValue* ChannelNameSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const RValue* value = SetterValue(argc, args);
    if (!value || RefuseIndex(SetterIndex(args))) return result;
    if (CAnimCurveChannel* c = ChannelOf(self)) {
        StoreText(&c->name, value);
        // Samples made stale by earlier point changes are brought up to date
        // before the channel's stamp moves past those changes.
        c->EnsureSamples();
        c->MarkChanged();
    }
    return result;
}

// "type" and "iterations": integers, stored as given; the samples go.
template <int32_t CAnimCurveChannel::*Field>
RValue* ChannelIntGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CAnimCurveChannel* c = ChannelOf(self)) SetNumber(result, c->*Field);
    return result;
}
template <int32_t CAnimCurveChannel::*Field>
RValue* ChannelIntSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const RValue* value = SetterValue(argc, args);
    if (!value || RefuseIndex(SetterIndex(args))) return result;
    if (CAnimCurveChannel* c = ChannelOf(self)) {
        c->*Field = RValue_ToInt32(value);
        c->samples.clear();
        c->MarkChanged();
    }
    return result;
}

RValue* ChannelPointsGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (CAnimCurveChannel* c = ChannelOf(self)) ReadList(result, c->points, GetterIndex(argc, args));
    return result;
}
// A whole new list empties the samples; one point put at an index does not:
// the samples stay until a point, "type", "iterations" or the list changes.
RValue* ChannelPointsSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CAnimCurveChannel* c = ChannelOf(self);
    const int32_t index = SetterIndex(args);
    if (c && WriteList(c, &c->points, kPoints, SetterValue(argc, args), index) && index == ARRAY_WHOLE_VALUE_INDEX) {
        c->samples.clear();
        c->MarkChanged();
    }
    return result;
}

// ---- points ------------------------------------------------------------------------------

template <float CCurvePoint::*Field>
RValue* PointGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CCurvePoint* p = PointOf(self)) SetNumber(result, p->*Field);
    return result;
}
template <float CCurvePoint::*Field>
RValue* PointSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    const RValue* value = SetterValue(argc, args);
    if (!value || RefuseIndex(SetterIndex(args))) return result;
    if (CCurvePoint* p = PointOf(self)) {
        p->*Field = float(RValue_ToReal(value));
        p->MarkChanged();
    }
    return result;
}

}  // namespace

const AccessorTableRow kCurveProperties[2] = {
    {"name", CurveNameGet, CurveNameSet},
    {"channels", CurveChannelsGet, CurveChannelsSet},
};
const AccessorTableRow kCurveChannelProperties[4] = {
    {"name", ChannelNameGet, ChannelNameSet},
    {"type", ChannelIntGet<&CAnimCurveChannel::type>, ChannelIntSet<&CAnimCurveChannel::type>},
    {"iterations", ChannelIntGet<&CAnimCurveChannel::iterations>, ChannelIntSet<&CAnimCurveChannel::iterations>},
    {"points", ChannelPointsGet, ChannelPointsSet},
};
const AccessorTableRow kCurvePointProperties[2] = {
    {"posx", PointGet<&CCurvePoint::posx>, PointSet<&CCurvePoint::posx>},
    {"value", PointGet<&CCurvePoint::value>, PointSet<&CCurvePoint::value>},
};
