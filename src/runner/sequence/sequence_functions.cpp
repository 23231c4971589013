#include "runner/sequence/sequence_functions.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/sequence.h"

namespace {

SequenceInstanceOverride g_instanceOverride = nullptr;

void SetStruct(RValue& result, ZZObjectBase* o) {
    RValue_Release(&result);
    RValue_InitObject(&result, o);
}

// The keyframe and key class of a type number: every track type with keys
// but the audio-effect one, and the two event kinds that have no track.
bool KeyKindOfType(int32_t type, ESequenceKey* kind) {
    if (type == 15) return *kind = ESequenceKey::MessageEvent, true;
    if (type == 16) return *kind = ESequenceKey::MomentEvent, true;
    if (type == SEQ_TRACK_AUDIO_EFFECT) return false;
    return SequenceTrack_KeyKind(type, kind);
}

// The object indexes a sequence's track tree places, depth first, each once.
// A nested sequence the walk has already entered is not entered again: one
// that names itself would never end, and a second walk of one adds no index
// the first did not. The walk keeps its own stack, as scripts may nest tracks
// and sequences as deep as they like.
std::vector<int32_t> CollectObjects(const CSequence* s) {
    struct Step {
        const CSequenceBaseTrack* track;  // a track and the rest of its list, or
        const CSequence* nested;          // a nested sequence to enter, or
        int32_t object;                   // an object index to add
    };
    std::vector<int32_t> out;
    std::unordered_set<const CSequence*> entered{s};
    std::vector<Step> steps{{s->firstTrack, nullptr, -1}};
    std::vector<Step> keys;
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        if (step.nested) {
            if (entered.insert(step.nested).second) steps.push_back({step.nested->firstTrack, nullptr, -1});
            continue;
        }
        if (!step.track) {
            if (step.object != -1 && std::find(out.begin(), out.end(), step.object) == out.end())
                out.push_back(step.object);
            continue;
        }
        // The track's keys, then its children, then the rest of its list:
        // pushed in the reverse of that order.
        const CSequenceBaseTrack* t = step.track;
        if (t->next) steps.push_back({t->next, nullptr, -1});
        if (t->firstChild) steps.push_back({t->firstChild, nullptr, -1});
        IKeyframeStore* store = t->GetOwnKeyframeStore();
        if (!store || (t->type != SEQ_TRACK_INSTANCE && t->type != SEQ_TRACK_SEQUENCE)) continue;
        keys.clear();
        for (const KeyframeBase* k : store->keyframes) {
            if (!k || !k->channels) continue;
            for (int32_t i = 0; i < k->channels->capacity; ++i) {
                if (!k->channels->entries[i].hash) continue;
                const CTrackKeyBase* key = k->channels->entries[i].value;
                if (auto* ik = dynamic_cast<const CInstanceTrackKey*>(key)) {
                    keys.push_back({nullptr, nullptr, ik->objectIndex});
                } else if (auto* sk = dynamic_cast<const CSequenceTrackKey*>(key)) {
                    if (const CSequence* nested = SequenceManager::GetSequence(sk->sequenceIndex))
                        keys.push_back({nullptr, nested, -1});
                }
            }
        }
        steps.insert(steps.end(), keys.rbegin(), keys.rend());
    }
    return out;
}

void F_SequenceCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, -1);
    CSequence* s = SequenceManager::CreateSequence();
    if (!s) {
        Error_Raise("sequence_create() - could not create new sequence");
        return;
    }
    SetStruct(result, s);
}

void F_SequenceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequence_destroy() - requires a sequence ID or object");
        return;
    }
    CSequence* s = Sequence_FromArgument(args, 0);
    if (!s) {
        Error_Raise("sequence_destroy() - specified sequence not valid");
        return;
    }
    if (s->fromDataFile) {
        Error_Raise("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    SequenceManager::DestroySequence(s);
}

void F_SequenceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    if (RValue_GetKind(&args[0]) == KIND_OBJECT) {
        const ZZObjectBase* o = args[0].obj;
        Builtin_SetReal(result, o && o->objectKind == OBJECT_KIND_SEQUENCE && SequenceManager::SequenceExists(o));
        return;
    }
    const int32_t index = int32_t(uint32_t(ZZGRefIndex(args, 0, REFTYPE_SEQUENCE, true)));
    Builtin_SetReal(result, SequenceManager::GetSequence(index) != nullptr);
}

void F_SequenceGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequence_get() - requires a sequence ID");
        return;
    }
    CSequence* s = Sequence_FromArgument(args, 0);
    if (!s) {
        Error_Raise("sequence_get() - specified sequence not valid");
        return;
    }
    SetStruct(result, s);
}

void F_SequenceGetObjects(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequence_get_objects() - wrong number of arguments");
        return;
    }
    CSequence* s = Sequence_FromArgument(args, 0);
    if (!s) return;
    const std::vector<int32_t> objects = CollectObjects(s);
    RValue_Release(&result);
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    for (int32_t o : objects) {
        RValue v;
        RValue_InitRef(&v, REFTYPE_OBJECT, o);
        ArrayRecord_Append(a, &v);
    }
}

void F_SequenceInstanceOverrideObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 3) {
        Error_Raise("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    ZZObjectBase* instance = RValue_GetKind(&args[0]) == KIND_OBJECT ? args[0].obj : nullptr;
    if (!instance || instance->objectKind != OBJECT_KIND_SEQUENCE_INSTANCE) {
        Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    const int32_t object = int32_t(uint32_t(ZZGRefIndex(args, 1, REFTYPE_OBJECT, false)));
    const int32_t replacement = ZZGI32(args, 2);
    if (g_instanceOverride) g_instanceOverride(instance, object, replacement);
}

// The three constructors name themselves without the underscore.
void F_SequenceKeyframeNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequencekeyframe_new() - requires a type parameter");
        return;
    }
    ESequenceKey kind;
    if (!KeyKindOfType(ZZGI32(args, 0), &kind)) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    SetStruct(result, Keyframe_New(kind));
}

void F_SequenceKeyframeDataNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequencekeyframedata_new() - requires a type parameter");
        return;
    }
    ESequenceKey kind;
    if (!KeyKindOfType(ZZGI32(args, 0), &kind)) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    SetStruct(result, TrackKey_New(kind));
}

void F_SequenceTrackNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("sequencetrack_new() - requires a type parameter");
        return;
    }
    CSequenceBaseTrack* t = SequenceTrack_New(ZZGI32(args, 0));
    if (!t) {
        Error_Raise("Unsupported track type");
        return;
    }
    SetStruct(result, t);
}

const BuiltinFunctionEntry kBuiltins[] = {
    {"sequence_create", F_SequenceCreate, 0},
    {"sequence_destroy", F_SequenceDestroy, 1},
    {"sequence_get", F_SequenceGet, 1},
    {"sequence_exists", F_SequenceExists, 1},
    {"sequence_keyframe_new", F_SequenceKeyframeNew, 1},
    {"sequence_keyframedata_new", F_SequenceKeyframeDataNew, 1},
    {"sequence_track_new", F_SequenceTrackNew, 1},
    {"sequence_get_objects", F_SequenceGetObjects, 1},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3},
};

}  // namespace

CSequence* Sequence_FromArgument(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_OBJECT) return SequenceObject_As<CSequence>(v->obj, OBJECT_KIND_SEQUENCE);
    if (RValue_GetKind(v) == KIND_STRING)
        return SequenceManager::GetSequence(SequenceManager::FindSequenceByName(RValue_StringText(v)));
    const int32_t i = ZZGRef(args, index, REFTYPE_SEQUENCE, SequenceManager::Count(), nullptr, false, false);
    return SequenceManager::GetSequence(i);
}

void SequenceFunctions_SetInstanceOverride(SequenceInstanceOverride fn) { g_instanceOverride = fn; }

std::span<const BuiltinFunctionEntry> SequenceFunctions_Builtins() { return kBuiltins; }
