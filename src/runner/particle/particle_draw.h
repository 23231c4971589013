// Drawing the live particles of a system: emitter and particle order, the
// image (sprite frame, a bound shape image or the built-in shape texture),
// wiggles, colour, alpha and additive blending per particle. The caller sets
// the world matrix (the system's for layer elements). Main thread only.
#pragma once
#include <cstdint>

struct CParticleSystem;
struct CParticleEmitter;

// Every enabled emitter's particles, the colour and alpha multiplied in.
void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha);
// Particles first, first + step, ... up to (not including) end.
void ParticleSystem_DrawEmitter(CParticleSystem* system, CParticleEmitter* emitter, int32_t first, int32_t end,
                                int32_t step, uint32_t colour, float alpha);
// part_system_drawit: the system matrix times the current world matrix,
// whatever the automatic-draw flag says.
void ParticleSystem_DrawIt(int32_t id);
// A layer element of kind 6: drawn with its system's matrix when the system
// exists and draws automatically.
void ParticleSystem_DrawElement(int32_t systemId, uint32_t blend, float alpha);
