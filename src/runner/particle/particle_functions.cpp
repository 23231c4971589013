// The particle builtins and the particle description structs.
#include "runner/particle/particle_functions.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/particle/builtin_effects.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_draw.h"
#include "runner/particle/particle_layers.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/sprite/sprite.h"

namespace {

using Args = RValue*;
#define KV_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* a)

const char* Name() { return Function_GetRecordName(g_CurrentBuiltin); }

bool SystemExists(int32_t id) { return ParticleSystem_Find(id) != nullptr; }

int32_t ReadSystem(Args a, int32_t i, bool validate = true, bool quiet = false) {
    return ZZGRefChecked(a, i, REFTYPE_PARTICLE_SYSTEM_INSTANCE, SystemExists, !validate, quiet);
}

int32_t ReadEmitter(Args a, int32_t i, int32_t system, bool validate = true, bool quiet = false) {
    CParticleSystem* s = ParticleSystem_Find(system);
    CParticleEmitter* const* table = s ? s->emitters.data() : nullptr;
    return ZZGRef(a, i, REFTYPE_PARTICLE_EMITTER, s ? s->EmitterCount() : 0, table, !validate, quiet);
}

int32_t ReadType(Args a, int32_t i, bool validate = true, bool quiet = false) {
    CParticleType* const* table = g_ParticleTables.types.data();
    return ZZGRef(a, i, REFTYPE_PARTICLE_TYPE, ParticleType_Number(), table, !validate, quiet);
}

int32_t ReadAsset(Args a, int32_t i) {
    return ZZGRefChecked(a, i, REFTYPE_PARTICLE_SYSTEM_RESOURCE, ParticleResource_Exists, false, false);
}

// A layer by name (case-insensitive) or id in the target room; null after
// the error when there is none.
CLayer* ReadLayer(Args a, int32_t i) {
    CRoom* room = LayerManager_GetTargetRoom();
    if (RValue_GetKind(&a[i]) == KIND_STRING) {
        const char* name = ZZGS(a, i);
        CLayer* layer = room && name ? LayerManager_GetLayerByName(room, name) : nullptr;
        if (!layer) Error_Raise("%s invalid argument %d layer name (%s) does not exist", Name(), i + 1, name ? name : "");
        return layer;
    }
    const int32_t id = ZZGRef(a, i, REFTYPE_LAYER, INT_MAX, nullptr, true, false);
    CLayer* layer = room ? LayerManager_GetLayerById(room, id) : nullptr;
    if (!layer) Error_Raise("%s invalid argument %d layer ID (%d) does not exist", Name(), i + 1, id);
    return layer;
}

void SetRef(RValue& result, int32_t type, int32_t index) {
    RValue_Release(&result);
    RValue_InitRef(&result, type, index);
}

// An asset argument of the create builtins: a missing asset raises, and
// (when that is suppressed) makes an empty system.
const CParticleSystemResource* ReadCreateAsset(Args a, int32_t i) {
    const int32_t index = ZZGRefChecked(a, i, REFTYPE_PARTICLE_SYSTEM_RESOURCE, nullptr, true, false);
    const CParticleSystemResource* asset = ParticleResource_Get(index);
    if (!asset) Error_Raise("%s particle system resource %d does not exist", Name(), index);
    return asset;
}

// ---- types ----

KV_BUILTIN(F_TypeCreate) { SetRef(result, REFTYPE_PARTICLE_TYPE, ParticleType_Create()); }
KV_BUILTIN(F_TypeDestroy) { ParticleType_Destroy(ReadType(a, 0)); }
KV_BUILTIN(F_TypeExists) { Builtin_SetReal(result, ParticleType_Exists(ReadType(a, 0, false, true)) ? 1 : 0); }
KV_BUILTIN(F_TypeClear) { ParticleType_Reset(ReadType(a, 0)); }

#define WITH_TYPE                                    \
    CParticleType* t = ParticleType_Get(ReadType(a, 0)); \
    if (!t) return

KV_BUILTIN(F_TypeShape) {
    WITH_TYPE;
    t->shape = ZZGI32(a, 1);
    t->sprite = -1;
}
KV_BUILTIN(F_TypeSprite) {
    WITH_TYPE;
    const int32_t sprite = ZZGRef(a, 1, REFTYPE_SPRITE, Sprite_TableSize(), Sprite_Slots(), false, false);
    t->sprite = sprite;
    t->animate = ZZGB(a, 2);
    t->stretch = ZZGB(a, 3);
    t->random = ZZGB(a, 4);
}
KV_BUILTIN(F_TypeSubimage) {
    WITH_TYPE;
    t->frame = ZZGI32(a, 1);
}
KV_BUILTIN(F_TypeSize) {
    WITH_TYPE;
    t->sizeXMin = t->sizeYMin = ZZGF(a, 1);
    t->sizeXMax = t->sizeYMax = ZZGF(a, 2);
    t->sizeXIncr = t->sizeYIncr = ZZGF(a, 3);
    t->sizeXWiggle = t->sizeYWiggle = ZZGF(a, 4);
}
// Arguments 1 to 4 as minimum, maximum, change per step and wiggle.
void ReadRange(Args a, float* minimum, float* maximum, float* incr, float* wiggle) {
    *minimum = ZZGF(a, 1), *maximum = ZZGF(a, 2), *incr = ZZGF(a, 3), *wiggle = ZZGF(a, 4);
}
KV_BUILTIN(F_TypeSizeX) {
    WITH_TYPE;
    ReadRange(a, &t->sizeXMin, &t->sizeXMax, &t->sizeXIncr, &t->sizeXWiggle);
}
KV_BUILTIN(F_TypeSizeY) {
    WITH_TYPE;
    ReadRange(a, &t->sizeYMin, &t->sizeYMax, &t->sizeYIncr, &t->sizeYWiggle);
}
KV_BUILTIN(F_TypeScale) {
    WITH_TYPE;
    t->xscale = ZZGF(a, 1), t->yscale = ZZGF(a, 2);
}
KV_BUILTIN(F_TypeLife) {
    WITH_TYPE;
    t->lifeMin = ZZGI32(a, 1), t->lifeMax = ZZGI32(a, 2);
}
KV_BUILTIN(F_TypeStep) {
    WITH_TYPE;
    t->stepNumber = ZZGI32(a, 1);
    t->stepType = ReadType(a, 2, false);
}
KV_BUILTIN(F_TypeDeath) {
    WITH_TYPE;
    t->deathNumber = ZZGI32(a, 1);
    t->deathType = ReadType(a, 2, false);
}
KV_BUILTIN(F_TypeSpeed) {
    WITH_TYPE;
    ReadRange(a, &t->speedMin, &t->speedMax, &t->speedIncr, &t->speedWiggle);
}
KV_BUILTIN(F_TypeDirection) {
    WITH_TYPE;
    ReadRange(a, &t->dirMin, &t->dirMax, &t->dirIncr, &t->dirWiggle);
}
KV_BUILTIN(F_TypeOrientation) {
    WITH_TYPE;
    ReadRange(a, &t->angMin, &t->angMax, &t->angIncr, &t->angWiggle);
    t->angRelative = ZZGB(a, 5);
}
KV_BUILTIN(F_TypeGravity) {
    WITH_TYPE;
    t->gravAmount = ZZGF(a, 1), t->gravDir = ZZGF(a, 2);
}
KV_BUILTIN(F_TypeColourMix) {
    WITH_TYPE;
    t->colourMode = 5;
    t->colour[0] = ZZGI32(a, 1), t->colour[1] = ZZGI32(a, 2);
}
// The six range values of modes 3 and 4: colour 1..3, then the extra three.
void SetRanges(CParticleType* t, Args a, int32_t mode) {
    t->colourMode = mode;
    for (int32_t k = 0; k < 6; ++k) (k < 3 ? t->colour[k] : t->colourExtra[k - 3]) = ZZGI32(a, 1 + k);
}
KV_BUILTIN(F_TypeColourRGB) {
    WITH_TYPE;
    SetRanges(t, a, 3);
}
KV_BUILTIN(F_TypeColourHSV) {
    WITH_TYPE;
    SetRanges(t, a, 4);
}
KV_BUILTIN(F_TypeColour1) {
    WITH_TYPE;
    t->colourMode = 0;
    t->colour[0] = ZZGI32(a, 1);
}
KV_BUILTIN(F_TypeColour2) {
    WITH_TYPE;
    t->colourMode = 1;
    t->colour[0] = ZZGI32(a, 1), t->colour[1] = ZZGI32(a, 2);
}
KV_BUILTIN(F_TypeColour3) {
    WITH_TYPE;
    t->colourMode = 2;
    t->colour[0] = ZZGI32(a, 1), t->colour[1] = ZZGI32(a, 2), t->colour[2] = ZZGI32(a, 3);
}
KV_BUILTIN(F_TypeAlpha1) {
    WITH_TYPE;
    t->alpha[0] = t->alpha[1] = t->alpha[2] = ZZGF(a, 1);
}
KV_BUILTIN(F_TypeAlpha2) {
    WITH_TYPE;
    const float a1 = ZZGF(a, 1), a2 = ZZGF(a, 2);
    t->alpha[0] = a1, t->alpha[1] = (a1 + a2) / 2, t->alpha[2] = a2;
}
KV_BUILTIN(F_TypeAlpha3) {
    WITH_TYPE;
    t->alpha[0] = ZZGF(a, 1), t->alpha[1] = ZZGF(a, 2), t->alpha[2] = ZZGF(a, 3);
}
KV_BUILTIN(F_TypeBlend) {
    WITH_TYPE;
    t->additive = ZZGB(a, 1);
}

// ---- assets ----

KV_BUILTIN(F_ParticleAdd);
KV_BUILTIN(F_ParticleDelete) {
    ParticleSystemResource_Free(ParticleResource_Get(ReadAsset(a, 0)));
    Builtin_SetUndefined(result);
}
KV_BUILTIN(F_ParticleExists) {
    const int32_t index = ZZGRefChecked(a, 0, REFTYPE_PARTICLE_SYSTEM_RESOURCE, nullptr, true, true);
    Builtin_SetBool(result, ParticleResource_Exists(index));
}
KV_BUILTIN(F_ParticleGetInfo) {
    const RValue* v = &a[0];
    if (RValue_GetKind(v) == KIND_REF && RefValue_Type(v->i64) == REFTYPE_PARTICLE_SYSTEM_INSTANCE) {
        const int32_t id = ReadSystem(a, 0);
        if (ParticleSystem_Find(id)) ParticleInfo_Write(&result, id, true);
        return;
    }
    const int32_t index = ReadAsset(a, 0);
    if (ParticleResource_Exists(index)) ParticleInfo_Write(&result, index, false);
}

// ---- systems ----

KV_BUILTIN(F_SystemCreate) {
    int32_t id;
    if (argc < 1) id = ParticleSystem_CreateOnLayer(-1, true, -1);
    else id = CParticleSystemResource::CreateInstance(ReadCreateAsset(a, 0), -1, true, nullptr, -1);
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_INSTANCE, id);
}
KV_BUILTIN(F_SystemDestroy) { ParticleSystem_Destroy(ReadSystem(a, 0, false)); }
KV_BUILTIN(F_SystemExists) { Builtin_SetReal(result, SystemExists(ReadSystem(a, 0, false, true)) ? 1 : 0); }
KV_BUILTIN(F_SystemClear) { ParticleSystem_Clear(ReadSystem(a, 0), true); }

#define WITH_SYSTEM                                        \
    CParticleSystem* s = ParticleSystem_Find(ReadSystem(a, 0)); \
    if (!s) return

KV_BUILTIN(F_SystemDrawOrder) {
    WITH_SYSTEM;
    s->oldtonew = ZZGB(a, 1);
}
KV_BUILTIN(F_SystemDepth) {
    const int32_t id = ReadSystem(a, 0);
    ParticleSystem_SetDepth(id, ZZGF(a, 1));
}
KV_BUILTIN(F_SystemColour) {
    WITH_SYSTEM;
    s->colour = uint32_t(ZZGI32(a, 1));
    s->alpha = ZZGF(a, 2);
}
KV_BUILTIN(F_SystemPosition) {
    WITH_SYSTEM;
    s->x = ZZGF(a, 1);
    s->y = ZZGF(a, 2);
}
KV_BUILTIN(F_SystemAngle) {
    WITH_SYSTEM;
    s->angle = ZZGF(a, 1);
}
KV_BUILTIN(F_SystemAutoUpdate) {
    WITH_SYSTEM;
    s->automaticUpdate = ZZGB(a, 1);
}
KV_BUILTIN(F_SystemAutoDraw) {
    WITH_SYSTEM;
    s->automaticDraw = ZZGB(a, 1);
}
KV_BUILTIN(F_SystemUpdate) { ParticleSystem_Update(ReadSystem(a, 0), true); }
KV_BUILTIN(F_SystemDrawIt) { ParticleSystem_DrawIt(ReadSystem(a, 0)); }
KV_BUILTIN(F_SystemCreateLayer) {
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_INSTANCE, -1);
    CLayer* layer = ReadLayer(a, 0);
    if (!layer) return;
    const bool persistent = argc >= 2 && ZZGB(a, 1);
    int32_t id;
    if (argc >= 3) id = CParticleSystemResource::CreateInstance(ReadCreateAsset(a, 2), layer->id, persistent, nullptr, -1);
    else id = ParticleSystem_CreateOnLayer(layer->id, persistent, -1);
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_INSTANCE, id);
}
KV_BUILTIN(F_SystemGetLayer) { Builtin_SetReal(result, ParticleSystem_GetLayer(ReadSystem(a, 0))); }
KV_BUILTIN(F_SystemLayer) {
    const int32_t id = ReadSystem(a, 0);
    if (CLayer* layer = ReadLayer(a, 1)) ParticleSystem_SetLayer(id, layer->id);
}
KV_BUILTIN(F_SystemGlobalSpace) {
    WITH_SYSTEM;
    s->globalSpace = ZZGB(a, 1);
}
KV_BUILTIN(F_SystemGetInfo) {
    const int32_t id = ReadSystem(a, 0);
    if (ParticleSystem_Find(id)) ParticleInfo_Write(&result, id, true);
}

// ---- particles ----

void CreateParticles(Args a, bool coloured) {
    const int32_t id = ReadSystem(a, 0);
    const float x = ZZGF(a, 1), y = ZZGF(a, 2);
    const int32_t type = ReadType(a, 3);
    const uint32_t colour = coloured ? uint32_t(ZZGI32(a, 4)) : 0;
    const int32_t number = ZZGI32(a, coloured ? 5 : 4);
    Particle_CreateInSystem(id, x, y, type, number, coloured, colour);
}
KV_BUILTIN(F_ParticlesCreate) { CreateParticles(a, false); }
KV_BUILTIN(F_ParticlesCreateColour) { CreateParticles(a, true); }
KV_BUILTIN(F_ParticlesBurst) {
    const int32_t id = ReadSystem(a, 0);
    const float x = ZZGF(a, 1), y = ZZGF(a, 2);
    ParticleEmitter_BurstAsset(id, x, y, ReadAsset(a, 3));
}
KV_BUILTIN(F_ParticlesClear) { ParticleSystem_ClearParticles(ReadSystem(a, 0)); }
KV_BUILTIN(F_ParticlesCount) { Builtin_SetReal(result, ParticleSystem_ParticleCount(ReadSystem(a, 0))); }

// ---- emitters ----

KV_BUILTIN(F_EmitterCreate) {
    SetRef(result, REFTYPE_PARTICLE_EMITTER, ParticleEmitter_Create(ReadSystem(a, 0)));
}
KV_BUILTIN(F_EmitterDestroy) {
    const int32_t id = ReadSystem(a, 0, false);
    ParticleEmitter_Destroy(id, ReadEmitter(a, 1, id, false));
}
KV_BUILTIN(F_EmitterDestroyAll) { ParticleEmitter_DestroyAll(ReadSystem(a, 0)); }
KV_BUILTIN(F_EmitterEnable) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id);
    const bool on = ZZGB(a, 2);
    if (CParticleEmitter* e = ParticleEmitter_Get(id, em)) e->enabled = on;
}
KV_BUILTIN(F_EmitterExists) {
    const int32_t id = ReadSystem(a, 0, false, true);
    const int32_t em = ReadEmitter(a, 1, id, false, true);
    Builtin_SetReal(result, ParticleEmitter_Exists(id, em) ? 1 : 0);
}
KV_BUILTIN(F_EmitterClear) {
    const int32_t id = ReadSystem(a, 0);
    ParticleEmitter_Reset(id, ReadEmitter(a, 1, id));
}
KV_BUILTIN(F_EmitterRegion) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id);
    const float xmin = ZZGF(a, 2), xmax = ZZGF(a, 3), ymin = ZZGF(a, 4), ymax = ZZGF(a, 5);
    const int32_t shape = ZZGI32(a, 6), distribution = ZZGI32(a, 7);
    CParticleEmitter* e = ParticleEmitter_Get(id, em);
    if (!e) return;
    e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}
KV_BUILTIN(F_EmitterBurst) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id);
    const int32_t type = ReadType(a, 2);
    const float number = ZZGF(a, 3);
    ParticleEmitter_Burst(id, em, type, float(Particle_ToInt(number)));
}
KV_BUILTIN(F_EmitterStream) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id, false);
    const int32_t type = ReadType(a, 2);
    const float number = ZZGF(a, 3);
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) {
        GameConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (em < 0 || em >= s->EmitterCount()) {
        GameConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    CParticleEmitter* e = s->emitters[size_t(em)];
    e->number = float(Particle_ToInt(number));
    e->parttype = type;
}
void DelayOrInterval(Args a, bool delay) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id);
    const float lo = ZZGF(a, 2), hi = ZZGF(a, 3);
    const int32_t unit = ZZGI32(a, 4);
    if (unit != PARTICLE_UNIT_SECONDS && unit != PARTICLE_UNIT_FRAMES) {
        Error_Raise("%s invalid argument %d expecting a time source unit", Name(), 5);
        return;
    }
    if (delay) ParticleEmitter_SetDelay(id, em, lo, hi, unit);
    else ParticleEmitter_SetInterval(id, em, lo, hi, unit);
}
KV_BUILTIN(F_EmitterDelay) { DelayOrInterval(a, true); }
KV_BUILTIN(F_EmitterInterval) { DelayOrInterval(a, false); }
KV_BUILTIN(F_EmitterRelative) {
    const int32_t id = ReadSystem(a, 0);
    const int32_t em = ReadEmitter(a, 1, id);
    const bool on = ZZGB(a, 2);
    if (CParticleEmitter* e = ParticleEmitter_Get(id, em)) e->relative = on;
}

// ---- particle_add ----

// Errors are formatted here and raised once everything made is undone.
struct AddError {
    char text[ERROR_TEXT_SIZE] = {};
    bool failed = false;
};

#define ADD_FAIL(...)                                                   \
    do {                                                                \
        std::snprintf(err.text, sizeof err.text, __VA_ARGS__);          \
        err.failed = true;                                              \
        return false;                                                   \
    } while (0)

bool IsReal(const RValue* v) { return RValue_GetKind(v) == KIND_REAL; }
bool IsBoolOrReal(const RValue* v) { return RValue_GetKind(v) == KIND_REAL || RValue_GetKind(v) == KIND_BOOL; }
bool Truthy(const RValue* v) { return v->real != 0; }
const char* Kind(const RValue* v) { return RValue_KindName(v); }

struct NumberKey {
    const char* key;
    float CParticleType::*field;
};

bool ReadTypeStruct(ZZObjectBase* o, CParticleType* t, int32_t i, AddError& err) {
    const char* fn = Name();
    auto real = [&](const char* key, double* out) -> int {  // 1 read, 0 missing, -1 wrong kind
        RValue* v = o->FindVarByName(key);
        if (!v || RValue_GetKind(v) == KIND_UNSET) return 0;
        if (!IsReal(v)) {
            std::snprintf(err.text, sizeof err.text, "%s emitters[%d].parttype.%s invalid type (%s) needs to be a number",
                          fn, i, key, Kind(v));
            err.failed = true;
            return -1;
        }
        *out = v->real;
        return 1;
    };
    auto flag = [&](const char* key, bool* out) -> bool {
        RValue* v = o->FindVarByName(key);
        if (!v || RValue_GetKind(v) == KIND_UNSET) return true;
        if (!IsBoolOrReal(v)) {
            std::snprintf(err.text, sizeof err.text, "%s emitters[%d].parttype.%s invalid type (%s) needs to be a bool",
                          fn, i, key, Kind(v));
            err.failed = true;
            return false;
        }
        *out = Truthy(v);
        return true;
    };
    auto typeRef = [&](const char* key, int32_t* out) -> bool {
        RValue* v = o->FindVarByName(key);
        if (!v || RValue_GetKind(v) == KIND_UNSET) return true;
        if (RValue_GetKind(v) != KIND_REF || RefValue_Type(v->i64) != REFTYPE_PARTICLE_TYPE) {
            std::snprintf(err.text, sizeof err.text,
                          "%s emitters[%d].parttype.%s invalid type (%s) needs to be a particle type ref", fn, i, key,
                          Kind(v));
            err.failed = true;
            return false;
        }
        *out = RefValue_Index(v->i64);
        return true;
    };
    auto intKey = [&](const char* key, int32_t* out) -> bool {
        double d;
        const int r = real(key, &d);
        if (r < 0) return false;
        if (r > 0) *out = Particle_ToInt(d);
        return true;
    };
    auto floatKey = [&](const char* key, float* out) -> bool {
        double d;
        const int r = real(key, &d);
        if (r < 0) return false;
        if (r > 0) *out = float(d);
        return true;
    };
    if (RValue* v = o->FindVarByName("sprite"); v && RValue_GetKind(v) != KIND_UNSET) {
        if (RValue_GetKind(v) != KIND_REF || RefValue_Type(v->i64) != REFTYPE_SPRITE)
            ADD_FAIL("%s emitters[%d].parttype.sprite invalid type (%s) needs to be a sprite ref", fn, i, Kind(v));
        t->sprite = RefValue_Index(v->i64);
    }
    if (!intKey("frame", &t->frame) || !flag("animate", &t->animate) || !flag("stretch", &t->stretch) ||
        !flag("random", &t->random))
        return false;
    int32_t shape = t->shape;
    if (!intKey("shape", &shape)) return false;
    if (shape < 0 || shape >= PARTICLE_SHAPE_COUNT)
        ADD_FAIL("%s emitters[%d].parttype.shape invalid value (%d) needs to be a valid particle shape constant", fn, i,
                 shape);
    t->shape = shape;
    const NumberKey sizes[] = {
        {"size_xmin", &CParticleType::sizeXMin},     {"size_xmax", &CParticleType::sizeXMax},
        {"size_ymin", &CParticleType::sizeYMin},     {"size_ymax", &CParticleType::sizeYMax},
        {"size_xincr", &CParticleType::sizeXIncr},   {"size_yincr", &CParticleType::sizeYIncr},
        {"size_xwiggle", &CParticleType::sizeXWiggle}, {"size_ywiggle", &CParticleType::sizeYWiggle},
        {"xscale", &CParticleType::xscale},           {"yscale", &CParticleType::yscale},
    };
    for (const NumberKey& k : sizes)
        if (!floatKey(k.key, &(t->*k.field))) return false;
    if (!intKey("life_min", &t->lifeMin) || !intKey("life_max", &t->lifeMax) || !typeRef("death_type", &t->deathType) ||
        !intKey("death_number", &t->deathNumber) || !typeRef("step_type", &t->stepType) ||
        !intKey("step_number", &t->stepNumber))
        return false;
    const NumberKey motion[] = {
        {"speed_min", &CParticleType::speedMin}, {"speed_max", &CParticleType::speedMax},
        {"speed_incr", &CParticleType::speedIncr}, {"speed_wiggle", &CParticleType::speedWiggle},
        {"dir_min", &CParticleType::dirMin},     {"dir_max", &CParticleType::dirMax},
        {"dir_incr", &CParticleType::dirIncr},   {"dir_wiggle", &CParticleType::dirWiggle},
        {"grav_amount", &CParticleType::gravAmount}, {"grav_dir", &CParticleType::gravDir},
        {"ang_min", &CParticleType::angMin},     {"ang_max", &CParticleType::angMax},
        {"ang_incr", &CParticleType::angIncr},   {"ang_wiggle", &CParticleType::angWiggle},
    };
    for (const NumberKey& k : motion)
        if (!floatKey(k.key, &(t->*k.field))) return false;
    if (!flag("ang_relative", &t->angRelative)) return false;
    t->colourMode = 2;
    static const char* const colours[3] = {"color1", "color2", "color3"};
    for (int k = 0; k < 3; ++k) {
        double d;
        const int r = real(colours[k], &d);
        if (r < 0) return false;
        if (r > 0) t->colour[k] = int32_t(uint32_t(uint64_t(d >= -9.2e18 && d <= 9.2e18 ? int64_t(d) : 0)));
    }
    static const char* const alphas[3] = {"alpha1", "alpha2", "alpha3"};
    for (int k = 0; k < 3; ++k)
        if (!floatKey(alphas[k], &t->alpha[k])) return false;
    return flag("additive", &t->additive);
}

// One emitter struct into a template; a type made from a "parttype" struct
// is handed back through madeType (also on failure, for the undo).
bool ReadEmitterStruct(ZZObjectBase* o, CParticleEmitter* e, int32_t i, int32_t* madeType, AddError& err) {
    const char* fn = Name();
    if (RValue* v = o->FindVarByName("name"); v && RValue_GetKind(v) != KIND_UNSET) {
        if (RValue_GetKind(v) != KIND_STRING)
            ADD_FAIL("%s emitters[%d].name invalid type (%s) needs to be a string", fn, i, Kind(v));
        e->SetName(ZZGS(v, 0));
    }
    auto number = [&](const char* key, double* out) -> int {
        RValue* v = o->FindVarByName(key);
        if (!v || RValue_GetKind(v) == KIND_UNSET) return 0;
        if (!IsReal(v)) {
            std::snprintf(err.text, sizeof err.text, "%s emitters[%d].%s invalid type (%s) needs to be a number", fn, i,
                          key, Kind(v));
            err.failed = true;
            return -1;
        }
        *out = v->real;
        return 1;
    };
    auto flag = [&](const char* key, bool* out) -> bool {
        RValue* v = o->FindVarByName(key);
        if (!v || RValue_GetKind(v) == KIND_UNSET) return true;
        if (!IsBoolOrReal(v)) {
            std::snprintf(err.text, sizeof err.text, "%s emitters[%d].%s invalid type (%s) needs to be a bool", fn, i,
                          key, Kind(v));
            err.failed = true;
            return false;
        }
        *out = Truthy(v);
        return true;
    };
    // A whole-number key checked against its allowed values.
    auto checked = [&](const char* key, int32_t* out, int32_t lo, int32_t hi, const char* what) -> bool {
        double d;
        const int r = number(key, &d);
        if (r < 0) return false;
        if (r == 0) return true;
        const int32_t value = Particle_ToInt(d);
        if (value < lo || value > hi) {
            std::snprintf(err.text, sizeof err.text, "%s emitters[%d].%s invalid value (%d) needs to be a valid %s", fn,
                          i, key, value, what);
            err.failed = true;
            return false;
        }
        *out = value;
        return true;
    };
    auto real = [&](const char* key, auto* out) -> bool {
        double d;
        const int r = number(key, &d);
        if (r < 0) return false;
        if (r > 0) *out = static_cast<std::remove_reference_t<decltype(*out)>>(d);
        return true;
    };
    if (!checked("mode", &e->mode, -1, 1, "particle emitter mode constant") || !real("number", &e->number) ||
        !flag("relative", &e->relative) || !real("delay_min", &e->delayMin) || !real("delay_max", &e->delayMax) ||
        !checked("delay_unit", &e->delayUnit, 0, 1, "time source unit constant") ||
        !real("interval_min", &e->intervalMin) || !real("interval_max", &e->intervalMax) ||
        !checked("interval_unit", &e->intervalUnit, 0, 1, "time source unit constant") || !real("xmin", &e->xmin) ||
        !real("xmax", &e->xmax) || !real("ymin", &e->ymin) || !real("ymax", &e->ymax) ||
        !checked("distribution", &e->distribution, 0, 2, "particle emitter distribution constant") ||
        !checked("shape", &e->shape, 0, 3, "particle emitter shape constant") || !flag("enabled", &e->enabled))
        return false;
    RValue* v = o->FindVarByName("parttype");
    if (!v || RValue_GetKind(v) == KIND_UNSET) return true;
    if (RValue_GetKind(v) == KIND_REF) {
        if (RefValue_Type(v->i64) != REFTYPE_PARTICLE_TYPE)
            ADD_FAIL("%s emitters[%d].parttype invalid type (%s) needs to be a particle type ref", fn, i, Kind(v));
        e->parttype = RefValue_Index(v->i64);
        return true;
    }
    if (RValue_GetKind(v) != KIND_OBJECT || !v->obj)
        ADD_FAIL("%s emitters[%d].parttype invalid type (%s) needs to be a particle type ref or a struct", fn, i,
                 Kind(v));
    *madeType = ParticleType_Create();
    if (!ReadTypeStruct(v->obj, ParticleType_Get(*madeType), i, err)) return false;
    e->parttype = *madeType;
    return true;
}

bool ReadTopLevel(ZZObjectBase* o, CParticleSystemResource* asset, AddError& err) {
    const char* fn = Name();
    auto value = [&](const char* key) -> RValue* {
        RValue* v = o->FindVarByName(key);
        return v && RValue_GetKind(v) != KIND_UNSET ? v : nullptr;
    };
    if (RValue* v = value("xorigin")) {
        if (!IsReal(v)) ADD_FAIL("%s xorigin invalid type (%s) needs to be a number", fn, Kind(v));
        asset->xorigin = Particle_ToInt(v->real);
    }
    if (RValue* v = value("yorigin")) {
        if (!IsReal(v)) ADD_FAIL("%s yorigin invalid type (%s) needs to be a number", fn, Kind(v));
        asset->yorigin = Particle_ToInt(v->real);
    }
    if (RValue* v = value("oldtonew")) {
        if (!IsBoolOrReal(v)) ADD_FAIL("%s oldtonew invalid type (%s) needs to be a bool", fn, Kind(v));
        asset->drawOrder = Truthy(v) ? 0 : 1;
    }
    if (RValue* v = value("global_space")) {
        if (!IsBoolOrReal(v)) ADD_FAIL("%s global_space invalid type (%s) needs to be a bool", fn, Kind(v));
        asset->globalSpace = Truthy(v);
    }
    RValue* list = value("emitters");
    if (!list) return true;
    if (RValue_GetKind(list) != KIND_ARRAY) ADD_FAIL("%s emitters invalid type (%s) needs to be an array", fn, Kind(list));
    const int32_t n = list->arr ? Array_GetLength(list->arr) : 0;
    for (int32_t i = 0; i < n; ++i) {
        RValue* item = Array_ElementPtr(list->arr, i);
        if (RValue_GetKind(item) != KIND_OBJECT || !item->obj)
            ADD_FAIL("%s emitters[%d] invalid type (%s) needs to be a struct", fn, i, Kind(item));
        auto* templ = new CParticleEmitter();
        templ->inUse = true;
        int32_t madeType = -1;
        if (!ReadEmitterStruct(item->obj, templ, i, &madeType, err)) {
            delete templ;
            if (madeType >= 0) ParticleType_Destroy(madeType);
            return false;
        }
        const int32_t slot = ParticleTemplate_Store(templ);
        asset->emitters.push_back(slot);
        asset->ownedTemplates.push_back(slot);
        if (madeType >= 0) asset->ownedTypes.push_back(madeType);
    }
    return true;
}

KV_BUILTIN(F_ParticleAdd) {
    if (argc != 1) {
        Error_Raise("%s: Illegal argument count expected 1 got %d", Name(), argc);
        return;
    }
    if (RValue_GetKind(&a[0]) != KIND_OBJECT || !a[0].obj) {
        Error_Raise("%s argument 0 invalid type (%s) needs to be a struct", Name(), Kind(&a[0]));
        return;
    }
    CParticleSystemResource* asset = ParticleResource_Append();
    const int32_t index = asset->index;
    AddError err;
    if (!ReadTopLevel(a[0].obj, asset, err)) {
        ParticleSystemResource_Free(asset);
        Error_RaiseText(err.text);
        return;
    }
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_RESOURCE, index);
}

// ---- info structs ----

void FillType(ZZObjectBase* s, int32_t index) {
    const CParticleType* t = ParticleType_Get(index);
    s->AddReferenceByName("ind", RefValue_Make(REFTYPE_PARTICLE_TYPE, index));
    s->AddReferenceByName("sprite", RefValue_Make(REFTYPE_SPRITE, t->sprite));
    s->AddRealByName("frame", t->frame);
    s->AddBoolByName("animate", t->animate);
    s->AddBoolByName("stretch", t->stretch);
    s->AddBoolByName("random", t->random);
    s->AddRealByName("shape", t->shape);
    s->AddRealByName("size_xmin", t->sizeXMin);
    s->AddRealByName("size_xmax", t->sizeXMax);
    s->AddRealByName("size_ymin", t->sizeYMin);
    s->AddRealByName("size_ymax", t->sizeYMax);
    s->AddRealByName("size_xincr", t->sizeXIncr);
    s->AddRealByName("size_yincr", t->sizeYIncr);
    s->AddRealByName("size_xwiggle", t->sizeXWiggle);
    s->AddRealByName("size_ywiggle", t->sizeYWiggle);
    s->AddRealByName("xscale", t->xscale);
    s->AddRealByName("yscale", t->yscale);
    s->AddRealByName("life_min", t->lifeMin);
    s->AddRealByName("life_max", t->lifeMax);
    s->AddReferenceByName("death_type", RefValue_Make(REFTYPE_PARTICLE_TYPE, t->deathType));
    s->AddReferenceByName("step_type", RefValue_Make(REFTYPE_PARTICLE_TYPE, t->stepType));
    s->AddRealByName("death_number", t->deathNumber);
    s->AddRealByName("step_number", t->stepNumber);
    s->AddRealByName("speed_min", t->speedMin);
    s->AddRealByName("speed_max", t->speedMax);
    s->AddRealByName("speed_incr", t->speedIncr);
    s->AddRealByName("speed_wiggle", t->speedWiggle);
    s->AddRealByName("dir_min", t->dirMin);
    s->AddRealByName("dir_max", t->dirMax);
    s->AddRealByName("dir_incr", t->dirIncr);
    s->AddRealByName("dir_wiggle", t->dirWiggle);
    s->AddRealByName("grav_amount", t->gravAmount);
    s->AddRealByName("grav_dir", t->gravDir);
    s->AddRealByName("ang_min", t->angMin);
    s->AddRealByName("ang_max", t->angMax);
    s->AddRealByName("ang_incr", t->angIncr);
    s->AddRealByName("ang_wiggle", t->angWiggle);
    s->AddBoolByName("ang_relative", t->angRelative);
    s->AddRealByName("color1", t->colour[0]);
    s->AddRealByName("color2", t->colour[1]);
    s->AddRealByName("color3", t->colour[2]);
    s->AddRealByName("alpha1", t->alpha[0]);
    s->AddRealByName("alpha2", t->alpha[1]);
    s->AddRealByName("alpha3", t->alpha[2]);
    s->AddBoolByName("additive", t->additive);
}

void FillEmitter(ZZObjectBase* s, const CParticleEmitter* e, int32_t position) {
    s->AddReferenceByName("ind", RefValue_Make(REFTYPE_PARTICLE_EMITTER, position));
    s->AddStringByName("name", e->name ? e->name : "");
    s->AddRealByName("mode", e->mode);
    s->AddRealByName("number", e->number);
    s->AddBoolByName("relative", e->relative);
    s->AddRealByName("delay_min", e->delayMin);
    s->AddRealByName("delay_max", e->delayMax);
    s->AddRealByName("delay_unit", e->delayUnit);
    s->AddRealByName("interval_min", e->intervalMin);
    s->AddRealByName("interval_max", e->intervalMax);
    s->AddRealByName("interval_unit", e->intervalUnit);
    s->AddRealByName("xmin", e->xmin);
    s->AddRealByName("xmax", e->xmax);
    s->AddRealByName("ymin", e->ymin);
    s->AddRealByName("ymax", e->ymax);
    s->AddRealByName("distribution", e->distribution);
    s->AddRealByName("shape", e->shape);
    s->AddBoolByName("enabled", e->enabled);
    RValue type;
    RValue_InitUnset(&type);
    if (ParticleType_Exists(e->parttype)) FillType(RValue_NewStruct(&type), e->parttype);
    else type.kind = KIND_UNDEFINED;
    s->AddRValueByName("parttype", &type);
    RValue_Release(&type);
}

void AppendEmitter(ArrayRecord* list, const CParticleEmitter* e) {
    RValue v;
    RValue_InitUnset(&v);
    FillEmitter(RValue_NewStruct(&v), e, Array_GetLength(list));
    ArrayRecord_Append(list, &v);
    RValue_Release(&v);
}

}  // namespace

void ParticleInfo_Write(RValue* result, int32_t index, bool isSystem) {
    KV_ASSERT(Thread_IsMain());
    const CParticleSystem* system = isSystem ? ParticleSystem_Find(index) : nullptr;
    const CParticleSystemResource* asset = isSystem ? (system ? ParticleResource_Get(system->resource) : nullptr)
                                                    : ParticleResource_Get(index);
    if (isSystem ? !system : !asset) return;
    ZZObjectBase* s = RValue_NewStruct(result);
    s->AddStringByName("name", asset && asset->hasName ? asset->name.c_str() : "");
    if (system) {
        s->AddRealByName("xorigin", system->xorigin);
        s->AddRealByName("yorigin", system->yorigin);
        s->AddRealByName("xdraw", system->x);
        s->AddRealByName("ydraw", system->y);
        s->AddBoolByName("oldtonew", system->oldtonew);
        s->AddBoolByName("global_space", system->globalSpace);
        s->AddRealByName("angle", system->angle);
        s->AddRealByName("color", system->colour);
    } else {
        s->AddRealByName("xorigin", asset->xorigin);
        s->AddRealByName("yorigin", asset->yorigin);
        s->AddRealByName("xdraw", 0);
        s->AddRealByName("ydraw", 0);
        s->AddBoolByName("oldtonew", asset->drawOrder == 0);
        s->AddBoolByName("global_space", asset->globalSpace);
    }
    RValue list;
    RValue_InitUnset(&list);
    ArrayRecord* record = RValue_NewOwnedArray(&list);
    if (system) {
        for (const CParticleEmitter* e : system->emitters) AppendEmitter(record, e);
    } else {
        for (size_t n = asset->emitters.size(); n-- > 0;)
            if (const CParticleEmitter* e = ParticleTemplate_Get(asset->emitters[n])) AppendEmitter(record, e);
    }
    s->AddRValueByName("emitters", &list);
    RValue_Release(&list);
}

void ParticleFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t count;
    };
    static const Row kRows[] = {
        {"part_type_create", F_TypeCreate, 0},
        {"part_type_destroy", F_TypeDestroy, 1},
        {"part_type_exists", F_TypeExists, 1},
        {"part_type_clear", F_TypeClear, 1},
        {"part_type_shape", F_TypeShape, 2},
        {"part_type_sprite", F_TypeSprite, 5},
        {"part_type_subimage", F_TypeSubimage, 2},
        {"part_type_size", F_TypeSize, 5},
        {"part_type_size_x", F_TypeSizeX, 5},
        {"part_type_size_y", F_TypeSizeY, 5},
        {"part_type_scale", F_TypeScale, 3},
        {"part_type_life", F_TypeLife, 3},
        {"part_type_step", F_TypeStep, 3},
        {"part_type_death", F_TypeDeath, 3},
        {"part_type_speed", F_TypeSpeed, 5},
        {"part_type_direction", F_TypeDirection, 5},
        {"part_type_orientation", F_TypeOrientation, 6},
        {"part_type_gravity", F_TypeGravity, 3},
        {"part_type_color_mix", F_TypeColourMix, 3},
        {"part_type_color_rgb", F_TypeColourRGB, 7},
        {"part_type_color_hsv", F_TypeColourHSV, 7},
        {"part_type_color1", F_TypeColour1, 2},
        {"part_type_color2", F_TypeColour2, 3},
        {"part_type_color3", F_TypeColour3, 4},
        {"part_type_colour_mix", F_TypeColourMix, 3},
        {"part_type_colour_rgb", F_TypeColourRGB, 7},
        {"part_type_colour_hsv", F_TypeColourHSV, 7},
        {"part_type_colour1", F_TypeColour1, 2},
        {"part_type_colour2", F_TypeColour2, 3},
        {"part_type_colour3", F_TypeColour3, 4},
        {"part_type_alpha1", F_TypeAlpha1, 2},
        {"part_type_alpha2", F_TypeAlpha2, 3},
        {"part_type_alpha3", F_TypeAlpha3, 4},
        {"part_type_blend", F_TypeBlend, 2},
        {"particle_add", F_ParticleAdd, 1},
        {"particle_delete", F_ParticleDelete, 1},
        {"particle_exists", F_ParticleExists, 1},
        {"particle_get_info", F_ParticleGetInfo, 1},
        {"part_system_create", F_SystemCreate, -1},
        {"part_system_destroy", F_SystemDestroy, 1},
        {"part_system_exists", F_SystemExists, 1},
        {"part_system_clear", F_SystemClear, 1},
        {"part_system_draw_order", F_SystemDrawOrder, 2},
        {"part_system_depth", F_SystemDepth, 2},
        {"part_system_color", F_SystemColour, 3},
        {"part_system_colour", F_SystemColour, 3},
        {"part_system_position", F_SystemPosition, 3},
        {"part_system_angle", F_SystemAngle, 2},
        {"part_system_automatic_update", F_SystemAutoUpdate, 2},
        {"part_system_automatic_draw", F_SystemAutoDraw, 2},
        {"part_system_update", F_SystemUpdate, 1},
        {"part_system_drawit", F_SystemDrawIt, 1},
        {"part_system_create_layer", F_SystemCreateLayer, -1},
        {"part_system_get_layer", F_SystemGetLayer, 1},
        {"part_system_layer", F_SystemLayer, 2},
        {"part_system_global_space", F_SystemGlobalSpace, 2},
        {"part_system_get_info", F_SystemGetInfo, 1},
        {"part_particles_create", F_ParticlesCreate, 5},
        {"part_particles_create_color", F_ParticlesCreateColour, 6},
        {"part_particles_create_colour", F_ParticlesCreateColour, 6},
        {"part_particles_burst", F_ParticlesBurst, 4},
        {"part_particles_clear", F_ParticlesClear, 1},
        {"part_particles_count", F_ParticlesCount, 1},
        {"part_emitter_create", F_EmitterCreate, 1},
        {"part_emitter_destroy", F_EmitterDestroy, 2},
        {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
        {"part_emitter_enable", F_EmitterEnable, 3},
        {"part_emitter_exists", F_EmitterExists, 2},
        {"part_emitter_clear", F_EmitterClear, 2},
        {"part_emitter_region", F_EmitterRegion, 8},
        {"part_emitter_burst", F_EmitterBurst, 4},
        {"part_emitter_stream", F_EmitterStream, 4},
        {"part_emitter_delay", F_EmitterDelay, 5},
        {"part_emitter_interval", F_EmitterInterval, 5},
        {"part_emitter_relative", F_EmitterRelative, 3},
    };
    for (const Row& r : kRows) Function_Add(r.name, r.function, r.count, 0);
    BuiltinEffects_Register();
}

CLayer* Particle_ReadLayerArgument(RValue* args, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return ReadLayer(args, index);
}

void Particle_CreateInSystem(int32_t id, float x, float y, int32_t type, int32_t number, bool coloured,
                             uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) {
        GameConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        GameConsole.Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    CParticleEmitter* target = nullptr;
    for (CParticleEmitter* e : s->emitters) {
        if (e->enabled && e->inUse) {
            target = e;
            break;
        }
    }
    if (!target) target = s->emitters[size_t(ParticleEmitter_Create(id))];
    Particle_Create(s, target, x, y, type, number, coloured, colour);
}
