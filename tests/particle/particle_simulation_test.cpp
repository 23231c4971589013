// The particle step: emission counts and shapes, timers, spawns, gravity,
// colour and alpha over life, and steady streams without allocation.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_fixture.h"
#include "runner/base/memory.h"
#include "runner/draw/colour.h"

namespace {

using ParticleSimulation = ParticleFixture;

struct EmissionCase {
    const char* what;
    float number;
    bool relative;
    float width, height;
    int32_t lowest, highest;  // per emission
    double mean;
};

TEST_F(ParticleSimulation, EmissionCountsFollowTheNumber) {
    const EmissionCase cases[] = {
        {"fraction 2.5", 2.5f, false, 10, 10, 2, 3, 2.5},
        {"chance -4", -4, false, 10, 10, 0, 1, 0.25},
        {"relative 100 x 100", 1, true, 100, 100, 0, 1, 0.3},
        {"whole 3", 3, false, 10, 10, 3, 3, 3},
        // Above -1 there is no chance to draw (no modulo by zero).
        {"chance -0.5", -0.5f, false, 10, 10, 0, 0, 0},
    };
    for (const EmissionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
        const int32_t pt = MakeType(1000);
        const int32_t em = ParticleEmitter_Create(ps);
        CParticleEmitter* e = Emitter(ps, em);
        e->relative = c.relative;
        e->xmax = c.width;
        e->ymax = c.height;
        constexpr int kBursts = 4000;
        int32_t total = 0;
        for (int n = 0; n < kBursts; ++n) {
            const int32_t before = e->particleCount;
            ParticleEmitter_Burst(ps, em, pt, c.number);
            const int32_t made = e->particleCount - before;
            EXPECT_GE(made, c.lowest);
            EXPECT_LE(made, c.highest);
            total += made;
        }
        EXPECT_NEAR(double(total) / kBursts, c.mean, 0.03 + c.mean * 0.05);
    }
}

TEST_F(ParticleSimulation, RegionShapesPlaceParticles) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t pt = MakeType(1000);
    const int32_t em = ParticleEmitter_Create(ps);
    CParticleEmitter* e = Emitter(ps, em);
    e->xmin = 10, e->xmax = 50, e->ymin = 20, e->ymax = 100;
    for (int32_t distribution = 0; distribution < 3; ++distribution) {
        for (int32_t shape = 0; shape < 4; ++shape) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " distribution " << distribution);
            e->shape = shape;
            e->distribution = distribution;
            e->particleCount = 0;
            ParticleEmitter_Burst(ps, em, pt, 300);
            ASSERT_EQ(e->particleCount, 300);
            for (int32_t n = 0; n < e->particleCount; ++n) {
                const float u = (e->particles[n].x - 10) / 40, v = (e->particles[n].y - 20) / 80;
                ASSERT_GE(u, 0);
                ASSERT_LE(u, 1);
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 1);
                if (shape == 1) { ASSERT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.2501f); }
                if (shape == 2) { ASSERT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5001f); }
                if (shape == 3) { ASSERT_NEAR(u, v, 1e-5f); }  // on the diagonal
            }
        }
    }
}

TEST_F(ParticleSimulation, ADeathSpawnIsAgedInTheSameStep) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t b = MakeType(10);
    const int32_t a = MakeType(0);
    ParticleType_Get(a)->deathType = b;
    ParticleType_Get(a)->deathNumber = 1;
    const int32_t em = ParticleEmitter_Create(ps);
    Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 4, 5, a, 1, false, 0);
    ParticleSystem_Update(ps);
    const CParticleEmitter* e = Emitter(ps, em);
    ASSERT_EQ(e->particleCount, 1);
    EXPECT_EQ(e->particles[0].type, b);
    EXPECT_EQ(e->particles[0].age, 1);
    EXPECT_EQ(e->particles[0].x, 4);
}

TEST_F(ParticleSimulation, SelfSpawningTypesEndTheirStep) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t em = ParticleEmitter_Create(ps);
    // Its death type is itself and it lives one step: the generations stop.
    const int32_t loop = MakeType(1);
    ParticleType_Get(loop)->deathType = loop;
    ParticleType_Get(loop)->deathNumber = 2;
    Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 0, 0, loop, 1, false, 0);
    ParticleSystem_Update(ps);
    EXPECT_LE(Emitter(ps, em)->particleCount, 1 << (kParticleMaxSpawnGenerations + 1));
    // A step spawn of its own type is refused (reported, not raised, from the frame).
    ParticleSystem_ClearParticles(ps);
    const int32_t self = MakeType(100);
    ParticleType_Get(self)->stepType = self;
    ParticleType_Get(self)->stepNumber = 1;
    Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 0, 0, self, 1, false, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(Emitter(ps, em)->particleCount, 1);
}

struct TimerCase {
    const char* what;
    int32_t mode;
    float delayMin, delayMax;
    int32_t delayUnit;
    int64_t deltaMicros;
    int32_t counts[5];  // particles after steps 1..5
};

TEST_F(ParticleSimulation, DelaysAndIntervalsTimeEmission) {
    const TimerCase cases[] = {
        {"stream, delay 2 frames", 0, 2, 2, PARTICLE_UNIT_FRAMES, 16666, {0, 1, 2, 3, 4}},
        {"stream, no delay", -1, 0, 0, PARTICLE_UNIT_FRAMES, 16666, {1, 2, 3, 4, 5}},
        {"burst, delay 2 frames", 1, 2, 2, PARTICLE_UNIT_FRAMES, 16666, {0, 1, 1, 1, 1}},
        {"stream, delay 1 s at 0.4 s a frame", 0, 1, 1, PARTICLE_UNIT_SECONDS, 400000, {0, 0, 1, 2, 3}},
        // A range narrower than a frame draws its lower end.
        {"stream, delay 1.2..1.7 frames", 0, 1.2f, 1.7f, PARTICLE_UNIT_FRAMES, 16666, {0, 1, 2, 3, 4}},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        g_deltaMicros = c.deltaMicros;
        const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
        const int32_t pt = MakeType(1000);
        const int32_t em = ParticleEmitter_Create(ps);
        CParticleEmitter* e = Emitter(ps, em);
        e->mode = c.mode;
        e->number = 1;
        e->parttype = pt;
        ParticleEmitter_SetDelay(ps, em, c.delayMin, c.delayMax, c.delayUnit);
        for (int step = 0; step < 5; ++step) {
            ParticleSystem_Update(ps);
            EXPECT_EQ(e->particleCount, c.counts[step]) << "after step " << step + 1;
        }
    }
}

TEST_F(ParticleSimulation, GravityTurnsDirectionAndSpeed) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t pt = MakeType(100);
    ParticleType_Get(pt)->gravAmount = 0.5f;
    ParticleType_Get(pt)->gravDir = 270;
    const int32_t em = ParticleEmitter_Create(ps);
    Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 0, 0, pt, 1, false, 0);
    ParticleSystem_Update(ps);
    const CParticle& p = Emitter(ps, em)->particles[0];
    EXPECT_NEAR(p.direction, 270, 1e-3);
    EXPECT_NEAR(p.speed, 0.5, 1e-6);
    EXPECT_NEAR(p.y, 0.5, 1e-5);  // down the screen
    EXPECT_NEAR(p.x, 0, 1e-5);
}

TEST_F(ParticleSimulation, ColourAndAlphaFollowTheLife) {
    constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
    struct Case {
        int32_t mode;
        uint32_t expected;
    } cases[] = {{0, kRed}, {1, Colour_Merge(kRed, kGreen, 0.5f)}, {2, kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Reset();
        const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
        const int32_t pt = MakeType(10);
        CParticleType* t = ParticleType_Get(pt);
        t->colourMode = c.mode;
        t->colour[0] = int32_t(kRed), t->colour[1] = int32_t(kGreen), t->colour[2] = int32_t(kBlue);
        t->alpha[0] = 0, t->alpha[1] = 0.5f, t->alpha[2] = 1;
        const int32_t em = ParticleEmitter_Create(ps);
        Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 0, 0, pt, 1, false, 0);
        EXPECT_EQ(Emitter(ps, em)->particles[0].colour, kRed);
        for (int n = 0; n < 5; ++n) ParticleSystem_Update(ps);
        const CParticle& p = Emitter(ps, em)->particles[0];
        EXPECT_EQ(p.colour, c.expected);
        EXPECT_FLOAT_EQ(p.alpha, 0.5f);
    }
}

TEST_F(ParticleSimulation, ASteadyStreamAllocatesNothing) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t pt = MakeType(20);
    ParticleType_Get(pt)->speedMin = 1;
    ParticleType_Get(pt)->speedMax = 2;
    const int32_t em = ParticleEmitter_Create(ps);
    CParticleEmitter* e = Emitter(ps, em);
    e->number = 50;
    e->parttype = pt;
    e->xmax = e->ymax = 100;
    for (int n = 0; n < 40; ++n) ParticleSystem_Update(ps);  // warm-up
    const CParticle* array = e->particles;
    const int32_t capacity = e->particleCapacity;
    const MemoryStatistics before = MemoryManager_GetStatistics();
    const uint64_t poolFree = MemoryManager_PoolBytesFree();
    for (int n = 0; n < 200; ++n) ParticleSystem_Update(ps);
    EXPECT_EQ(e->particles, array);
    EXPECT_EQ(e->particleCapacity, capacity);
    EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount);
    EXPECT_EQ(MemoryManager_PoolBytesFree(), poolFree);
    EXPECT_EQ(e->particleCount, 50 * 20);
}

}  // namespace
