// The particle builtins (part_type_*, part_system_*, part_particles_*,
// part_emitter_*, particle_*), registered in their fixed order, and the
// description structs of particle_add, particle_get_info and
// part_system_get_info. Main thread only.
#pragma once
#include <cstdint>

struct RValue;

void ParticleFunctions_Register();
// A layer argument of the target room: a string names it (any case), anything
// else is its id; null after "<builtin> invalid argument N layer ..." when
// there is none.
struct CLayer;
CLayer* Particle_ReadLayerArgument(RValue* args, int32_t index);
// What part_particles_create and its colour forms do once their arguments are
// read: the particles go into the system's first enabled emitter in use, or a
// new one; a missing system or type is said on the console.
void Particle_CreateInSystem(int32_t id, float x, float y, int32_t type, int32_t number, bool coloured,
                             uint32_t colour);
// The description struct of a running system (isSystem) or of an asset,
// set as result.
void ParticleInfo_Write(RValue* result, int32_t index, bool isSystem);
