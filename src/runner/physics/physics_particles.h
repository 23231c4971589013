// Particles and particle groups in a world: our own layer beside Box2D.
//
// The particles live in contiguous arrays of their own, one per field (so
// that exports and the solver read each field as one block), index for
// index. A group's particles are one contiguous index range, stable until
// the next step, which removes the particles marked for removal (and zombie
// ones) and closes the gaps.
//
// The solver runs once per sub-step of the world's step, before Box2D's:
// gravity times the gravity scale, the velocity limited to a diameter a
// sub-step; particle pairs found through a uniform grid and the particles
// near the world's fixtures through Box2D's broad phase and our distance to
// each shape; sequential impulses that let no pair or fixture close more
// than its gap (a particle's normal velocity into a fixture is removed, a
// touching pair meeting fast bounces by what the damping leaves of its
// speed); the move; what overlap is left taken out of the positions alone;
// the momentum the fixtures took given to dynamic bodies as impulses; the
// colours of touching colour-mixing particles mixed. Wall particles never
// move. Everything runs in a fixed order over the arrays and Box2D's own
// deterministic queries, so the same input gives the same result.
//
// Approximated: every particle behaves alike (as loose grains that do not
// overlap); the behaviour flags other than wall, zombie and colour mixing
// (water, viscous, elastic, spring, powder, tensile; solid and rigid groups)
// are stored and reported but add no forces of their own, no pressure or
// cohesion holds a fluid together, and particles slide along fixtures
// without friction.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

inline constexpr uint32_t kParticleZombie = 1u << 1;
inline constexpr uint32_t kParticleWall = 1u << 2;
inline constexpr uint32_t kParticleColourMixing = 1u << 8;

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
    // The particle's index, or -1 (at the maximum count, or not a number).
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category, int32_t group);
    // Removes the marked and zombie particles and closes the gaps.
    void BeforeStep();
    // One sub-step of dt seconds, before Box2D's step of the same length.
    void Solve(float dt);
    // Marks every particle whose centre the shape (placed by xf) holds.
    void MarkInShape(const b2Shape& shape, const b2Transform& xf);
    // Each particle's mass: the density times the square of the diameter, the
    // area it stands for on a group's grid.
    float Mass() const { return density * 4.0f * radius * radius; }
    int32_t Count() const { return int32_t(position.size()); }
    // Recounts every group's range from the particles' group slots.
    void RecountGroups();

    CPhysicsWorld* world;
    // The particles, index for index.
    std::vector<b2Vec2> position;  // metres
    std::vector<b2Vec2> velocity;  // metres per second
    std::vector<uint32_t> flags;
    std::vector<uint32_t> colour;    // 0xAABBGGRR
    std::vector<int32_t> category;   // the particle's user data
    std::vector<int32_t> group;      // group slot, -1 none
    std::vector<uint8_t> removing;   // leaves at the next step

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

    // The particles in the new order: new index k takes old index order[k].
    void Reorder(const std::vector<int32_t>& order);

    // A particle within reach of a fixture, found once a sub-step.
    struct FixtureContact {
        int32_t index;
        b2Fixture* fixture;
        b2Vec2 normal;        // out of the fixture
        b2Vec2 surface;       // where its nearest point will be after the sub-step
        b2Vec2 bodyVelocity;  // of that point
        b2Vec2 push;          // how far the fixture pushed the particle
    };

private:
    template <class F>
    void EachColumn(F&& f);
    void Predict(float dt);
    void FindPairs();
    void FindFixtureContacts(float dt);
    void Relax(int32_t iterations);
    void Finish(float dt);

    // Scratch of the solver, kept between sub-steps to spare allocations.
    struct Proxy {
        uint64_t key;  // the grid cell: row in the high word, column in the low
        int32_t index;
    };
    struct Cell {
        uint64_t key;
        int32_t begin, end;  // its proxies
    };
    std::vector<b2Vec2> predicted_;
    std::vector<b2Vec2> damped_;  // each particle's change of velocity by damping
    std::vector<float> inverseMass_;  // 0 for walls, else 1
    std::vector<Proxy> proxies_;
    std::vector<Cell> cells_;
    std::vector<std::pair<int32_t, int32_t>> pairs_;
    std::vector<FixtureContact> fixtureContacts_;
    std::vector<b2Fixture*> fixtures_;
    b2AABB bounds_;  // of the predicted places
    bool anyBounds_ = false;
};

// physics_particle_group_end: the group described so far, its particles on a
// grid of particle diameters inside the shape; the group's slot index, or -1
// (raised) when there is no shape, the polygon has fewer than 3 points or the
// grid would hold more particles than an index can name.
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
// The data export: for each particle in [first, end), the fields whose bits
// are set, in this order: 1 flags (uint32), 2 position and 4 velocity (two
// float32 each, room units), 8 colour (uint32 as alpha, red, green, blue from
// the high byte down), 16 category (int32). Bits above 16 are ignored.
inline constexpr int32_t kPhysicsParticleMaxRecord = 28;
// The bytes of one particle's record. Unasserted: a computation.
int32_t PhysicsParticles_RecordBytes(int32_t fields);
// Writes the records of [first, end) at out (no alignment needed); returns
// the end of what it wrote. Unasserted: the export's own loop.
uint8_t* PhysicsParticles_WriteRecords(const PhysicsParticleSystem& system, int32_t fields, int32_t first,
                                       int32_t end, uint8_t* out);
