// Drawing a world's particles as sprite quads through the batcher, in
// batches of at most 16380 vertices. Main thread only.
#pragma once
#include <cstdint>

class PhysicsParticleSystem;

// The scale, rotation and colour of physics_particle_draw_ext.
struct PhysicsParticleTint {
    float xscale, yscale, angle;  // angle in degrees
    uint32_t colour;              // 0xAABBGGRR
};

// Quads of the sprite's frame for every particle whose flags are 0 or meet
// the type mask and whose category matches (0: any). Null tint: each
// particle's own colour, unscaled. Returns the quads drawn.
int32_t PhysicsParticles_Draw(PhysicsParticleSystem* system, uint32_t typeMask, int32_t category, int32_t sprite,
                              int32_t frame, const PhysicsParticleTint* tint);
// The largest batch the quads go in: the batcher's limit rounded down to whole
// quads. Unasserted: a constant.
int32_t PhysicsParticles_BatchVertices();
