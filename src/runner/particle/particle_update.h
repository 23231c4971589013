// One step of a particle system: the system matrix, each emitter's life,
// motion and appearance passes, its delay and interval timers, and emission
// into a region. Random draws come from the runner's generator in a fixed
// order, so a seeded run replays the same particles. Main thread only.
#pragma once
#include <cstdint>

struct CParticleSystem;
struct CParticleEmitter;

// Every system with automatic update, direct table first.
// Main thread only.
void ParticleSystem_UpdateAll();
// One step of one system; nothing for a missing id. From the frame a step
// spawn of a particle's own type is reported on the console; from a script
// (fromScript) it is raised once the step is complete.
void ParticleSystem_Update(int32_t id, bool fromScript = false);

void ParticleEmitter_Burst(int32_t systemId, int32_t emitter, int32_t type, float number);
void ParticleEmitter_BurstRegion(CParticleSystem* system, CParticleEmitter* emitter, float x, float y, float width,
                                 float height, int32_t shape, int32_t distribution, int32_t type, float number);
void Particle_Create(CParticleSystem* system, CParticleEmitter* emitter, float x, float y, int32_t type,
                     int32_t count, bool colourGiven, uint32_t colour);

void ParticleEmitter_SetDelay(int32_t systemId, int32_t emitter, float minimum, float maximum, int32_t unit);
void ParticleEmitter_SetInterval(int32_t systemId, int32_t emitter, float minimum, float maximum, int32_t unit);
void ParticleEmitter_RerollDelay(CParticleEmitter* emitter);
void ParticleEmitter_RerollInterval(CParticleEmitter* emitter);

// A random value in [minimum, maximum] with distribution 0 linear, 1
// gaussian, 2 inverse gaussian (any other value is linear).
float Particle_Distribute(float minimum, float maximum, int32_t distribution);
// The triangle wave in [-1, 1] of period 16 the drawing wiggles with.
float Particle_Wiggle(int32_t k);
// The frame rate skeletal sprite frames advance by (Particle_SetGameSpeedSource).
double Particle_GameSpeed();

// The text a step spawn of the particle's own type reports.
extern const char* const kParticleSelfSpawnError;
// Generations of spawns one pass follows before it stops spawning: a type
// whose death type is itself and that lives one step would otherwise spawn
// for ever inside one step.
constexpr int32_t kParticleMaxSpawnGenerations = 8;
