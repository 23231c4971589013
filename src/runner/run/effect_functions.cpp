// The fx_* builtins over FX structs and the layer_*fx builtins that put them
// on layers of the target room.
#include "runner/run/effect_functions.h"

#include <algorithm>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/particle/effect_instance.h"
#include "runner/particle/effect_kinds.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/layer_builtin_support.h"

namespace {

using layer_builtins::LayerArg;

bool Count(int argc, int want, const char* message) {
    if (argc == want) return true;
    Error_Raise("%s", message);
    return false;
}

// The FX struct of an argument, or null after raising the message.
EffectInstance* FxArg(RValue* args, int32_t index, const char* message) {
    EffectInstance* fx = EffectsManager_AsFx(&args[index]);
    if (!fx) Error_Raise("%s", message);
    return fx;
}

void SetCopy(RValue& result, const RValue* value) {
    RValue_Release(&result);
    RValue_Copy(&result, value);
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "fx_create() - wrong number of arguments")) return;
    if (RValue_GetKind(&args[0]) != KIND_STRING) return;
    if (EffectInstance* fx = EffectsManager_CreateInstance(ZZGS(args, 0))) {
        RValue_Release(&result);
        RValue_InitObject(&result, fx);
    }
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_name() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_name() - parameter should be an FX object");
    if (!fx || !fx->kind) return;
    RValue_SetStringCopy(&result, fx->kind->name.c_str());
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "fx_get_parameter() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter() - first parameter should be an FX object");
    if (!fx) return;
    if (RValue* v = EffectInstance_GetParam(fx, ZZGS(args, 1))) SetCopy(result, v);
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_parameter_names() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter_names() - parameter should be an FX object");
    if (fx) EffectInstance_GetParamNames(fx, &result);
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_parameters() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameters() - parameter should be an FX object");
    if (!fx) return;
    RValue out;
    RValue_InitUnset(&out);
    if (EffectInstance_GetParams(fx, &out)) {
        RValue_Release(&result);
        result = out;
    }
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (!Count(argc, 1, "fx_get_single_layer() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_single_layer() - parameter should be an FX object");
    if (!fx) return;
    if (RValue* v = EffectInstance_GetHostVar(fx, kSingleLayerVar)) Builtin_SetReal(result, ZZGB(v, 0) ? 1 : 0);
}

void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc < 3) {
        Error_Raise("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameter() - first parameter should be an FX object");
    if (!fx) return;
    const char* name = ZZGS(args, 1);
    if (argc == 3) {
        EffectInstance_SetParam(fx, name, &args[2]);
        return;
    }
    RValue values;
    RValue_InitUnset(&values);
    ArrayRecord* record = RValue_NewOwnedArray(&values);
    for (int i = 2; i < argc; ++i) ArrayRecord_Append(record, &args[i]);
    EffectInstance_SetParam(fx, name, &values);
    RValue_Release(&values);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "fx_set_parameters() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameters() - first parameter should be an FX object");
    if (!fx) return;
    if (RValue_GetKind(&args[1]) != KIND_OBJECT || !args[1].obj) {
        Error_Raise("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    EffectInstance_SetParams(fx, args[1].obj);
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "fx_set_single_layer() - wrong number of arguments")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_single_layer() - first parameter should be an FX object");
    if (!fx) return;
    const uint8_t flag = ZZGB(args, 1) ? 1 : 0;
    EffectInstance_SetParamRaw(fx, kSingleLayerVar, EFFECT_PARAM_BOOL, 1, &flag);
}

void RemoveEffectLayer(CRoom* room, int32_t id) {
    auto& ids = room->effectLayerIds;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != id) continue;
        ids[i] = ids.back();
        ids.pop_back();
        return;
    }
}

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "layer_set_fx() - wrong number of arguments")) return;
    if (!FxArg(args, 1, "layer_set_fx() - second parameter should be an FX object")) return;
    CRoom* room = LayerManager_GetTargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) return;
    layer->SetFilterEffect(&args[1]);
    if (std::find(room->effectLayerIds.begin(), room->effectLayerIds.end(), layer->id) == room->effectLayerIds.end())
        room->effectLayerIds.push_back(layer->id);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 1, "layer_get_fx() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (layer && EffectsManager_IsFxObject(&layer->effect)) SetCopy(result, &layer->effect);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    // The count message names layer_get_fx, as it always has.
    if (!Count(argc, 1, "layer_get_fx() - wrong number of arguments")) return;
    CRoom* room = LayerManager_GetTargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) return;
    RValue undefined;
    undefined.i64 = 0;
    undefined.flags = 0;
    undefined.kind = KIND_UNDEFINED;
    layer->SetFilterEffect(&undefined);
    // Another layer of the same id (a file may repeat one) keeps its effect.
    for (int32_t n = 0; CLayer* other = LayerManager_GetLayerWithId(room, layer->id, n); ++n)
        if (EffectsManager_IsFxObject(&other->effect)) return;
    RemoveEffectLayer(room, layer->id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!Count(argc, 2, "layer_enable_fx() - wrong number of arguments")) return;
    if (CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0)) layer->fxEnabledRequested = ZZGB(args, 1);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 1);
    if (!Count(argc, 1, "layer_fx_is_enabled() - wrong number of arguments")) return;
    if (CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0))
        Builtin_SetReal(result, layer->fxEnabledRequested ? 1 : 0);
}

constexpr BuiltinFunctionEntry kEffectBuiltins[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> EffectFunctions_Builtins() { return kEffectBuiltins; }
