// Particles and particle groups in a world. Each particle is a small circle
// body of the world, so Box2D resolves its contacts with fixtures and other
// particles. Our table keeps a group's particles in one contiguous index
// range, stable until the next step, which removes the particles marked for
// removal (and zombie ones) and closes the gaps.
//
// Approximated: the behaviour flags (water, viscous, elastic, spring,
// powder, tensile, colour mixing; solid and rigid groups) are stored and
// reported but add no fluid forces; wall particles are static bodies.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

inline constexpr uint32_t kParticleZombie = 1u << 1;
inline constexpr uint32_t kParticleWall = 1u << 2;

struct PhysicsParticle {
    b2Body* body = nullptr;
    uint32_t flags = 0;
    uint32_t colour = 0;  // 0xAABBGGRR
    int32_t category = 0;
    int32_t group = -1;  // group slot, -1 none
    bool removing = false;
};

struct PhysicsParticleGroup {
    int32_t first = 0;
    int32_t count = 0;
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0, 0};  // where it was made, metres
    float angle = 0;
};

class PhysicsParticleSystem {
public:
    explicit PhysicsParticleSystem(CPhysicsWorld* world);
    ~PhysicsParticleSystem();
    // The particle's index, or -1 (at the maximum count).
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category, int32_t group);
    void BeforeStep();
    void AfterStep();
    int32_t Count() const { return int32_t(particles.size()); }

    CPhysicsWorld* world;
    std::vector<PhysicsParticle> particles;
    std::vector<PhysicsParticleGroup*> groups;  // slots; null is empty
    int32_t maxCount = 0;                       // 0: no limit
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    // The group being described between group_begin and group_end.
    struct GroupDef {
        uint32_t flags = 0, groupFlags = 0;
        b2Vec2 position{0, 0};
        float angle = 0;
        b2Vec2 velocity{0, 0};
        float angularVelocity = 0;
        uint32_t colour = 0;
        float strength = 1;
        int32_t category = 0;
        int32_t shape = -1;  // -1 none, 0 circle, 2 polygon (a box is a polygon)
        float radius = 0;
        std::vector<b2Vec2> points;
    } groupDef;

private:
    void DestroyParticle(PhysicsParticle& p);
};

// physics_particle_group_end: the group described so far, its particles on a
// grid of particle diameters inside the shape; the group's slot index, or -1
// (raised) when there is no shape or the polygon has fewer than 3 points.
int32_t PhysicsParticles_EndGroup(PhysicsParticleSystem* system);
// Moves group `from`'s particles into `to` (right after its range) and
// empties `from`'s slot; nothing unless both are groups.
void PhysicsParticles_JoinGroups(PhysicsParticleSystem* system, int32_t to, int32_t from);
enum PhysicsParticleStat {
    PARTICLE_STAT_MASS,
    PARTICLE_STAT_INERTIA,
    PARTICLE_STAT_CENTRE_X,
    PARTICLE_STAT_CENTRE_Y,
    PARTICLE_STAT_VEL_X,
    PARTICLE_STAT_VEL_Y,
    PARTICLE_STAT_ANG_VEL,
    PARTICLE_STAT_X,
    PARTICLE_STAT_Y,
    PARTICLE_STAT_ANGLE,
};
// A group statistic in room units (pixels, degrees).
double PhysicsParticles_GroupStat(PhysicsParticleSystem* system, const PhysicsParticleGroup* group, int which);
