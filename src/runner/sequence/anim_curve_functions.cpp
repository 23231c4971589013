#include "runner/sequence/anim_curve_functions.h"

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/anim_curve.h"

namespace {

// The curve references' type.
constexpr int32_t kCurveRefType = 0x100000A;

bool Count(int argc, int want, const char* message) {
    if (argc == want) return true;
    Error_Raise("%s", message);
    return false;
}

bool IsStruct(const RValue* v) { return RValue_GetKind(v) == KIND_OBJECT; }

void SetObject(RValue& result, ZZObjectBase* o) {
    RValue_Release(&result);
    RValue_InitObject(&result, o);
}

void F_AnimCurveChannelEvaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (!Count(argc, 2, "animcurve_channel_evaluate() - wrong number of arguments")) return;
    auto* channel = IsStruct(&args[0]) ? SequenceObject_As<CAnimCurveChannel>(args[0].obj, OBJECT_KIND_ANIMCURVE_CHANNEL)
                                        : nullptr;
    if (!channel) {
        Error_Raise("animcurve_channel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    Builtin_SetReal(result, double(channel->Evaluate(ZZGF(args, 1))));
}

void F_AnimCurveChannelNew(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetObject(result, new CAnimCurveChannel());
}

void F_AnimCurvePointNew(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObject(result, new CCurvePoint()); }

void F_AnimCurveCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, -1);
    CAnimCurve* curve = AnimCurveManager::NewCurve();
    if (!curve) {
        Error_Raise("animcurve_create() - could not create new curve");
        return;
    }
    SetObject(result, curve);
}

void F_AnimCurveDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    // Where raising is suppressed, a wrong count goes on with the first argument.
    if (argc != 1) Error_Raise("animcurve_destroy() - requires a curve ID or object");
    if (argc < 1) return;
    CAnimCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) {
        Error_Raise("animcurve_destroy() - specified curve not valid");
        return;
    }
    if (curve->fromDataFile) {
        Error_Raise("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurveManager::DestroyCurve(curve);
}

void F_AnimCurveExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (!Count(argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
    if (IsStruct(&args[0])) {
        const auto* curve = SequenceObject_As<CAnimCurve>(args[0].obj, OBJECT_KIND_ANIMCURVE);
        Builtin_SetReal(result, AnimCurveManager::CurveExists(curve) ? 1 : 0);
        return;
    }
    const int32_t index = int32_t(uint32_t(ZZGRefIndex(args, 0, kCurveRefType, true)));
    Builtin_SetReal(result, AnimCurveManager::CurveExists(index) ? 1 : 0);
}

void F_AnimCurveGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "animcurve_get() - requires a curve ID")) return;
    CAnimCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    SetObject(result, curve);
}

void F_AnimCurveGetChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
    CAnimCurve* curve;
    if (IsStruct(&args[0])) {
        curve = SequenceObject_As<CAnimCurve>(args[0].obj, OBJECT_KIND_ANIMCURVE);
        if (!curve) {
            Error_Raise("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
            return;
        }
    } else {
        curve = AnimCurveManager::GetCurve(ZZGI32(args, 0));
        if (!curve) return;
    }
    if (RValue_GetKind(&args[1]) == KIND_STRING) {
        if (CAnimCurveChannel* c = curve->FindChannel(RValue_StringText(&args[1]))) SetObject(result, c);
        return;
    }
    const int32_t index = ZZGI32(args, 1);
    if (index < 0 || index >= int32_t(curve->channels.size())) {
        Error_Raise("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    CAnimCurveChannel* channel = curve->channels[size_t(index)];
    if (!channel) {
        Error_Raise("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    SetObject(result, channel);
}

void F_AnimCurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
    CAnimCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    if (RValue_GetKind(&args[1]) != KIND_STRING) {
        Error_Raise("animcurve_get_channel() - second parameter must be channel name");
        return;
    }
    const char* name = RValue_StringText(&args[1]);
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const CAnimCurveChannel* c = curve->channels[i];
        if (c && c->name && std::strcmp(c->name, name) == 0) {
            Builtin_SetReal(result, double(i));
            return;
        }
    }
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"animcurve_get", F_AnimCurveGet, 1},
    {"animcurve_get_channel", F_AnimCurveGetChannel, 2},
    {"animcurve_get_channel_index", F_AnimCurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_AnimCurveChannelEvaluate, 2},
    {"animcurve_create", F_AnimCurveCreate, 0},
    {"animcurve_destroy", F_AnimCurveDestroy, 1},
    {"animcurve_exists", F_AnimCurveExists, 1},
    {"animcurve_channel_new", F_AnimCurveChannelNew, 0},
    {"animcurve_point_new", F_AnimCurvePointNew, 0},
};

}  // namespace

std::span<const BuiltinFunctionEntry> AnimCurveFunctions_Builtins() { return kBuiltins; }

CAnimCurve* AnimCurve_FromArgument(const RValue* args, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (IsStruct(&args[index])) return SequenceObject_As<CAnimCurve>(args[index].obj, OBJECT_KIND_ANIMCURVE);
    const int32_t slot = ZZGRef(args, index, kCurveRefType, AnimCurveManager::Capacity(), nullptr, false, false);
    return AnimCurveManager::GetCurve(slot);
}
