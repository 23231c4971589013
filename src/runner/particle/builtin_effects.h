// The twelve ready-made particle effects (explosion, ring, ellipse, firework,
// smoke, rising smoke, star, spark, flare, cloud, rain, snow) that
// effect_create_below/above/depth/layer start: ordinary particles of a
// private set of types, in two persistent internal systems (below the
// instances at depth 50, above them at -15000) or in a layer's own system.
// Speeds and lifetimes are scaled to look the same in real time at any game
// speed, 30 frames a second being the reference. Main thread only.
#pragma once
#include <cstdint>

struct CLayer;
struct RValue;

// Makes the two internal systems when missing, and the effect types when
// they have not been made since the last ParticleType_FreeAll.
void EffectCreate_EnsureSystems();
// The effect of `kind` (0 to 11; others make nothing) at (x, y) in the system.
void EffectCreate_Dispatch(int32_t system, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// The factor of the 30-frames reference: 1 at a game speed or measured frame
// rate of 30 or less; else 30 / S while S / F < 1.2, 30 / F otherwise.
float EffectCreate_SpeedFactor();
// The particles of the two internal systems go (the systems stay).
void EffectCreate_ClearAll();
// The internal systems' ids (-1 until made).
int32_t EffectCreate_BelowSystem();
int32_t EffectCreate_AboveSystem();
// The layer's own effect system, made (not persistent) when missing.
int32_t EffectCreate_LayerSystem(CLayer* layer);
// ParticleType_FreeAll freed every type: the effect types are made again.
void EffectCreate_ForgetTypes();
// ParticleSystem_FreeAll freed every system: the internal ones are made
// again (their old ids may name new systems by then).
void EffectCreate_ForgetSystems();
// Where the measured frame rate (the builtin fps) comes from; null reads 0.
void EffectCreate_SetFrameRateSource(int32_t (*source)());
// Where the current room's size comes from for rain and snow; null: no room.
void EffectCreate_SetRoomSizeSource(bool (*source)(int32_t* width, int32_t* height));

// effect_create_below, effect_create_above, effect_create_layer,
// effect_create_depth and effect_clear, in that order, after the part_*
// family.
void BuiltinEffects_Register();
