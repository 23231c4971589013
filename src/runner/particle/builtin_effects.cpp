#include "runner/particle/builtin_effects.h"

#include <cmath>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_functions.h"
#include "runner/particle/particle_layers.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

namespace {

enum : int32_t {
    kExplosion, kRing, kEllipse, kFirework, kSmoke, kSmokeUp, kStar, kSpark, kFlare, kCloud, kRain, kSnow, kKinds
};
enum : int32_t { kShapeLine = 3, kShapeStar = 4, kShapeRing = 6, kShapeFlare = 8, kShapeSpark = 9,
                 kShapeExplosion = 10, kShapeSnow = 13 };

struct State {
    int32_t below = -1;
    int32_t above = -1;
    bool typesMade = false;
    int32_t types[kKinds][3] = {};
    int32_t cores[3] = {};
    int32_t (*frameRate)() = nullptr;
    bool (*roomSize)(int32_t*, int32_t*) = nullptr;
};
State g_fx;

// L(n): n / f rounded to the nearest integer, ties to even.
int32_t L(float n, float f) { return int32_t(std::nearbyint(n / f)); }

struct TypeSetter {
    CParticleType* t;
    TypeSetter& Shape(int32_t s) { return t->shape = s, t->sprite = -1, *this; }
    TypeSetter& Size(float lo, float hi, float incr) {
        t->sizeXMin = t->sizeYMin = lo;
        t->sizeXMax = t->sizeYMax = hi;
        t->sizeXIncr = t->sizeYIncr = incr;
        t->sizeXWiggle = t->sizeYWiggle = 0;
        return *this;
    }
    TypeSetter& Scale(float x, float y) { return t->xscale = x, t->yscale = y, *this; }
    TypeSetter& Speed(float lo, float hi, float incr) {
        return t->speedMin = lo, t->speedMax = hi, t->speedIncr = incr, t->speedWiggle = 0, *this;
    }
    TypeSetter& Direction(float lo, float hi, float wiggle = 0) {
        return t->dirMin = lo, t->dirMax = hi, t->dirIncr = 0, t->dirWiggle = wiggle, *this;
    }
    TypeSetter& Orientation(float lo, float hi, bool relative = false) {
        return t->angMin = lo, t->angMax = hi, t->angIncr = 0, t->angWiggle = 0, t->angRelative = relative, *this;
    }
    TypeSetter& Alpha1(float a) { return t->alpha[0] = t->alpha[1] = t->alpha[2] = a, *this; }
    TypeSetter& Alpha2(float a, float b) { return t->alpha[0] = a, t->alpha[1] = (a + b) / 2, t->alpha[2] = b, *this; }
    TypeSetter& Alpha3(float a, float b, float c) { return t->alpha[0] = a, t->alpha[1] = b, t->alpha[2] = c, *this; }
    TypeSetter& Life(int32_t lo, int32_t hi) { return t->lifeMin = lo, t->lifeMax = hi, *this; }
    TypeSetter& Gravity(float amount, float dir) { return t->gravAmount = amount, t->gravDir = dir, *this; }
};

void MakeTypes() {
    for (auto& kind : g_fx.types) {
        // Fireworks, rain and snow have one type for every size.
        const bool shared = &kind == &g_fx.types[kFirework] || &kind == &g_fx.types[kRain] || &kind == &g_fx.types[kSnow];
        for (int32_t s = 0; s < 3; ++s) kind[s] = shared && s > 0 ? kind[0] : ParticleType_Create();
    }
    for (int32_t& c : g_fx.cores) c = ParticleType_Create();
}

void Create(int32_t systemId, float x, float y, int32_t type, int32_t count, uint32_t colour) {
    Particle_CreateInSystem(systemId, x, y, type, count, true, colour);
}

int32_t SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

}  // namespace

float EffectCreate_SpeedFactor() {
    KV_ASSERT(Thread_IsMain());
    const int32_t S = int32_t(Particle_GameSpeed());
    const int32_t F = g_fx.frameRate ? g_fx.frameRate() : 0;
    if (S <= 30 || F <= 30) return 1.0f;
    if (float(S) / float(F) < 1.2f) return 30.0f / float(S);
    return 30.0f / float(F);
}

void EffectCreate_EnsureSystems() {
    KV_ASSERT(Thread_IsMain());
    if (!ParticleSystem_Find(g_fx.below)) {
        g_fx.below = ParticleSystem_CreateOnLayer(-1, true, -1);
        ParticleSystem_SetDepth(g_fx.below, 50);
    }
    if (!ParticleSystem_Find(g_fx.above)) {
        g_fx.above = ParticleSystem_CreateOnLayer(-1, true, -1);
        ParticleSystem_SetDepth(g_fx.above, -15000);
    }
    if (!g_fx.typesMade) {
        g_fx.typesMade = true;
        MakeTypes();
    }
}

void EffectCreate_Dispatch(int32_t system, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    EffectCreate_EnsureSystems();
    if (kind < 0 || kind >= kKinds) return;
    const float f = EffectCreate_SpeedFactor();
    const int32_t z = SizeIndex(size);
    const int32_t type = g_fx.types[kind][z];
    CParticleType* t = ParticleType_Get(type);
    if (!t) return;
    TypeSetter set{t};
    switch (kind) {
    case kExplosion: {
        static const float kBurstSize[3] = {0.1f, 0.3f, 0.4f}, kBurstIncr[3] = {0.05f, 0.1f, 0.2f};
        static const float kSpeed[3] = {2, 4, 7}, kSpeedIncr[3] = {-0.1f, -0.18f, -0.2f};
        static const int32_t kLifeLo[3] = {10, 12, 15}, kLifeHi[3] = {15, 17, 20};
        static const float kCoreIncr[3] = {0.1f, 0.2f, 0.4f};
        set.Shape(kShapeExplosion).Size(kBurstSize[z], kBurstSize[z], kBurstIncr[z] * f);
        set.Orientation(0, 360).Direction(0, 360).Speed(kSpeed[z] * f, kSpeed[z] * f, kSpeedIncr[z] * f);
        set.Alpha2(0.6f, 0).Life(L(float(kLifeLo[z]), f), L(float(kLifeHi[z]), f));
        CParticleType* core = ParticleType_Get(g_fx.cores[z]);
        if (core) {
            TypeSetter c{core};
            c.Shape(kShapeExplosion).Size(kBurstSize[z], kBurstSize[z], kCoreIncr[z] * f).Orientation(0, 360);
            c.Alpha2(0.8f, 0).Life(L(float(kLifeHi[z]), f), L(float(kLifeHi[z]), f));
        }
        Create(system, x, y, type, 20, colour);
        if (core) Create(system, x, y, g_fx.cores[z], 1, 0);
        return;
    }
    case kRing:
    case kEllipse: {
        static const float kRingIncr[3] = {0.15f, 0.25f, 0.4f}, kEllipseIncr[3] = {0.2f, 0.35f, 0.6f};
        static const int32_t kLifeLo[3] = {10, 13, 18}, kLifeHi[3] = {12, 15, 20};
        set.Shape(kShapeRing).Size(0, 0, (kind == kRing ? kRingIncr : kEllipseIncr)[z] * f).Alpha2(1, 0);
        set.Life(L(float(kLifeLo[z]), f), L(float(kLifeHi[z]), f));
        set.Scale(1, kind == kEllipse ? 0.5f : 1);
        Create(system, x, y, type, 1, colour);
        return;
    }
    case kFirework: {
        static const float kSpeedHi[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
        static const int32_t kLifeLo[3] = {15, 20, 30}, kLifeHi[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
        set.Shape(kShapeFlare).Size(0.1f, 0.2f, 0).Direction(0, 360).Alpha2(1, 0.4f);
        set.Speed(0.5f * f, kSpeedHi[z] * f, 0).Life(L(float(kLifeLo[z]), f), L(float(kLifeHi[z]), f));
        set.Gravity(kGravity[z] * f, 270);
        Create(system, x, y, type, kCount[z], colour);
        return;
    }
    case kSmoke:
    case kSmokeUp: {
        static const float kLo[3] = {0.2f, 0.4f, 0.4f}, kHi[3] = {0.4f, 0.7f, 1};
        static const int32_t kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
        static const float kUpLo[3] = {3, 5, 6}, kUpHi[3] = {4, 6, 7};
        set.Shape(kShapeExplosion).Size(kLo[z], kHi[z], -0.01f * f).Alpha2(0.4f, 0);
        set.Life(L(float(kLife[z]), f), L(float(kLife[z]), f));
        if (kind == kSmokeUp) set.Direction(90, 90).Speed(kUpLo[z] * f, kUpHi[z] * f, 0);
        const int32_t d = kSpread[z];
        for (int32_t i = 0; i < kCount[z]; ++i) {
            const int32_t oy = int32_t(Random_IntBelow(2 * d));
            const int32_t ox = int32_t(Random_IntBelow(2 * d));
            Create(system, x - float(d) + float(ox), y - float(d) + float(oy), type, 1, colour);
        }
        return;
    }
    case kStar:
    case kSpark:
    case kFlare: {
        static const float kIncr[3] = {-0.02f, -0.03f, -0.04f}, kSize[3] = {0.4f, 0.75f, 1.2f};
        static const int32_t kLife[3] = {20, 25, 30};
        const int32_t shape = kind == kStar ? kShapeStar : kind == kSpark ? kShapeSpark : kShapeFlare;
        // A small star's range runs downwards, as it always has.
        const float hi = kind == kStar && z == 0 ? 0.3f : kSize[z];
        set.Shape(shape).Size(kSize[z], hi, kIncr[z] * f).Orientation(0, 360);
        set.Life(L(float(kLife[z]), f), L(float(kLife[z]), f));
        Create(system, x, y, type, 1, colour);
        return;
    }
    case kCloud: {
        static const float kSize[3] = {2, 4, 8};
        set.Shape(kShapeExplosion).Size(kSize[z], kSize[z], 0).Scale(1, 0.5f).Alpha3(0, 0.3f, 0);
        set.Life(L(100, f), L(100, f));
        Create(system, x, y, type, 1, colour);
        return;
    }
    case kRain:
    case kSnow: {
        int32_t width = 0, height = 0;
        if (!g_fx.roomSize || !g_fx.roomSize(&width, &height)) return;
        static const int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
        if (kind == kRain) {
            set.Shape(kShapeLine).Size(0.2f, 0.3f, 0).Orientation(0, 0, true).Speed(7 * f, 7 * f, 0);
            set.Direction(260, 260).Alpha1(0.4f);
            const int32_t life = L(float(height) * 0.2f, f);
            set.Life(life, life);
        } else {
            set.Shape(kShapeSnow).Size(0.1f, 0.25f, 0).Orientation(0, 360).Speed(2.5f * f, 3 * f, 0);
            set.Direction(240, 300, 20).Alpha1(0.6f);
            const int32_t life = L(float(height) * 0.5f, f);
            set.Life(life, life);
        }
        const int32_t count = (kind == kRain ? kRainCount : kSnowCount)[z];
        for (int32_t i = 0; i < count; ++i) {
            const double xd = Random_Real(1);
            const double yd = Random_Real(20);
            const float px = float(double(width) * 1.2 * xd) - (kind == kSnow ? 60.0f : 0.0f);
            Create(system, px, float(yd - 30), type, 1, colour);
        }
        return;
    }
    default: return;
    }
}

void EffectCreate_ClearAll() {
    KV_ASSERT(Thread_IsMain());
    if (ParticleSystem_Find(g_fx.below)) ParticleSystem_ClearParticles(g_fx.below);
    if (ParticleSystem_Find(g_fx.above)) ParticleSystem_ClearParticles(g_fx.above);
}

int32_t EffectCreate_BelowSystem() {
    KV_ASSERT(Thread_IsMain());
    return g_fx.below;
}
int32_t EffectCreate_AboveSystem() {
    KV_ASSERT(Thread_IsMain());
    return g_fx.above;
}

int32_t EffectCreate_LayerSystem(CLayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (!layer) return -1;
    if (!ParticleSystem_Find(layer->effectSystem)) layer->effectSystem = ParticleSystem_CreateOnLayer(layer->id, false, -1);
    return layer->effectSystem;
}

void EffectCreate_ForgetTypes() {
    KV_ASSERT(Thread_IsMain());
    g_fx.typesMade = false;
}
void EffectCreate_ForgetSystems() {
    KV_ASSERT(Thread_IsMain());
    g_fx.below = g_fx.above = -1;
}
void EffectCreate_SetFrameRateSource(int32_t (*source)()) {
    KV_ASSERT(Thread_IsMain());
    g_fx.frameRate = source;
}
void EffectCreate_SetRoomSizeSource(bool (*source)(int32_t*, int32_t*)) {
    KV_ASSERT(Thread_IsMain());
    g_fx.roomSize = source;
}

// ---- builtins ----------------------------------------------------------------------------

namespace {

void CreateIn(bool above, RValue* args) {
    const int32_t kind = ZZGI32(args, 0);
    const float x = ZZGF(args, 1), y = ZZGF(args, 2);
    const int32_t size = ZZGI32(args, 3);
    const uint32_t colour = uint32_t(ZZGI32(args, 4));
    EffectCreate_EnsureSystems();
    EffectCreate_Dispatch(above ? g_fx.above : g_fx.below, kind, x, y, size, colour);
}

void F_EffectCreateBelow(RValue&, CInstance*, CInstance*, int, RValue* args) { CreateIn(false, args); }
void F_EffectCreateAbove(RValue&, CInstance*, CInstance*, int, RValue* args) { CreateIn(true, args); }

void CreateOnLayer(CLayer* layer, RValue* args) {
    const int32_t kind = ZZGI32(args, 1);
    const float x = ZZGF(args, 2), y = ZZGF(args, 3);
    const int32_t size = ZZGI32(args, 4);
    const uint32_t colour = uint32_t(ZZGI32(args, 5));
    EffectCreate_Dispatch(EffectCreate_LayerSystem(layer), kind, x, y, size, colour);
}

void F_EffectCreateLayer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CLayer* layer = Particle_ReadLayerArgument(args, 0);
    if (!layer) {
        Error_Raise("Specified layer does not exist");
        return;
    }
    CreateOnLayer(layer, args);
}

void F_EffectCreateDepth(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t depth = ZZGI32(args, 0);
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return;
    // Only a layer made for its depth serves; the room's own layers never do.
    CLayer* layer = LayerManager_FindLayerAtDepth(room, depth, true);
    if (!layer) layer = LayerManager_AddDynamicLayer(room, depth);
    if (!layer) return;
    CreateOnLayer(layer, args);
}

void F_EffectClear(RValue&, CInstance*, CInstance*, int, RValue*) { EffectCreate_ClearAll(); }

}  // namespace

void BuiltinEffects_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("effect_create_below", F_EffectCreateBelow, 5, 0);
    Function_Add("effect_create_above", F_EffectCreateAbove, 5, 0);
    Function_Add("effect_create_layer", F_EffectCreateLayer, 6, 0);
    Function_Add("effect_create_depth", F_EffectCreateDepth, 6, 0);
    Function_Add("effect_clear", F_EffectClear, 0, 0);
}
