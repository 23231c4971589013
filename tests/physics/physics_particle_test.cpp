// The particle solver in the world's step: piles that rest without
// overlapping, wall particles that hold, fast particles that do not pass
// through thin fixtures, momentum handed to dynamic bodies, colours mixed,
// and the same result for the same input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics_test_fixture.h"
#include "runner/physics/physics_particles.h"

namespace {

class PhysicsParticleTest : public PhysicsTest {
protected:
    PhysicsParticleSystem& Particles() { return world_->Particles(); }
    // A static box of the world (pixels: centre, half sizes).
    void Static(float x, float y, float hw, float hh) {
        if (!objects_) {
            AddObjects(1);
            objects_ = true;
        }
        Bind(Box(hw, hh, 0), Make(0, x, y));
    }
    void Run(int frames) {
        for (int f = 0; f < frames; ++f) world_->Update(60, false);
    }
    // Particles on a grid of columns x rows from (x, y), spaced by `gap`
    // metres, of the given flags.
    void Grid(float x, float y, int columns, int rows, float gap, uint32_t flags = 0) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                Particles().Create(flags, b2Vec2(x + float(c) * gap, y + float(r) * gap), b2Vec2(0, 0), 0xFFFFFFFF, 0,
                                   -1);
    }
    // The deepest overlap of two particles, as a share of the diameter.
    double DeepestOverlap() {
        const PhysicsParticleSystem& p = Particles();
        const float d = 2 * p.radius;
        double worst = 0;
        for (int32_t i = 0; i < p.Count(); ++i)
            for (int32_t j = i + 1; j < p.Count(); ++j) {
                const float gap = (p.position[size_t(i)] - p.position[size_t(j)]).Length();
                worst = std::max(worst, double(d - gap) / d);
            }
        return worst;
    }
    double FastestSpeed() {
        const PhysicsParticleSystem& p = Particles();
        double fastest = 0;
        for (const b2Vec2& v : p.velocity) fastest = std::max(fastest, double(v.Length()));
        return fastest;
    }
    bool objects_ = false;
};

// A block of particles dropped into a bin settles into a pile at rest on its
// floor, the particles a diameter apart, none through the floor or the walls.
TEST_F(PhysicsParticleTest, APileRestsInABinWithoutOverlapping) {
    Static(100, 210, 110, 10);  // floor, top at y = 200
    Static(-5, 150, 5, 60);     // walls inside at x = 0 and 200
    Static(205, 150, 5, 60);
    PhysicsParticleSystem& p = Particles();
    p.radius = 0.2f;  // 2 pixels
    Grid(2.0f, 12.0f, 30, 10, 0.45f);
    Run(300);
    ASSERT_EQ(p.Count(), 300);
    EXPECT_LT(DeepestOverlap(), 0.1);
    EXPECT_LT(FastestSpeed(), 0.1) << "metres per second";
    for (const b2Vec2& at : p.position) {
        EXPECT_LE(at.y, 20.0f - 0.2f + 0.02f);
        EXPECT_GE(at.x, 0.2f - 0.02f);
        EXPECT_LE(at.x, 20.0f - 0.2f + 0.02f);
    }
}

// Wall particles stay where they are made, through gravity and the weight of
// what lands on them; a particle dropped on a row of them rests on it.
TEST_F(PhysicsParticleTest, WallParticlesHoldWhatFallsOnThem) {
    PhysicsParticleSystem& p = Particles();
    p.radius = 0.2f;
    Grid(0.0f, 10.0f, 10, 1, 0.4f, kParticleWall);
    p.Create(0, b2Vec2(1.8f, 8.0f), b2Vec2(0, 0), 0xFFFFFFFF, 0, -1);
    Run(180);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(p.position[size_t(i)].x, float(i) * 0.4f);
        EXPECT_EQ(p.position[size_t(i)].y, 10.0f);
        EXPECT_EQ(p.velocity[size_t(i)].LengthSquared(), 0.0f);
    }
    // Between the walls at 1.6 and 2.0, a diameter from both.
    EXPECT_NEAR(p.position[10].x, 1.8f, 0.01f);
    EXPECT_NEAR(p.position[10].y, 10.0f - std::sqrt(0.4f * 0.4f - 0.2f * 0.2f), 0.02f);
    EXPECT_LT(FastestSpeed(), 0.05);
}

// A particle faster than a radius a step meets a thin edge (and a thin box)
// between two looks: it stops on the near side instead of passing through.
TEST_F(PhysicsParticleTest, FastParticlesDoNotPassThroughThinFixtures) {
    AddObjects(1);
    objects_ = true;
    CPhysicsFixture* edge = CPhysicsFixture_Create();
    edge->SetEdge(0, 0, 20, 0);
    Bind(edge, Make(0, 0, 100));        // an edge along y = 10 m
    Static(100, 200, 100, 0.5f);        // a box 0.1 m thick at y = 20 m
    world_->SetGravity(0, 0);
    PhysicsParticleSystem& p = Particles();
    p.radius = 0.1f;
    p.Create(0, b2Vec2(5, 9.5f), b2Vec2(0, 11), 0xFFFFFFFF, 0, -1);   // 0.18 m a step
    p.Create(0, b2Vec2(15, 19.5f), b2Vec2(0, 11), 0xFFFFFFFF, 0, -1);
    Run(30);
    EXPECT_LT(p.position[0].y, 10.0f);
    EXPECT_NEAR(p.position[0].y, 10.0f - 0.1f - kPhysicsPolygonRadius, 0.01f);
    EXPECT_NEAR(p.position[1].y, 20.0f - 0.05f - kPhysicsPolygonRadius - 0.1f, 0.01f);
    EXPECT_LE(p.velocity[0].y, 0.0f) << "its normal velocity into the edge is gone";
}

// Particles shot at a free dynamic box in empty space push it along: the box
// takes the momentum the particles lose.
TEST_F(PhysicsParticleTest, ParticlesGiveTheirMomentumToDynamicBodies) {
    AddObjects(1);
    world_->SetGravity(0, 0);
    CInstance* box = Make(0, 100, 100);
    Bind(Box(10, 10, 1), box);
    b2Body* body = Physics_ObjectOf(box)->body;
    PhysicsParticleSystem& p = Particles();
    p.radius = 0.1f;
    p.density = 4;
    for (int k = 0; k < 5; ++k) p.Create(0, b2Vec2(8.0f, 9.6f + 0.2f * float(k)), b2Vec2(3, 0), 0xFFFFFFFF, 0, -1);
    const float before = 5 * p.Mass() * 3;
    Run(30);
    const float boxMomentum = body->GetMass() * body->GetLinearVelocity().x;
    float particles = 0;
    for (const b2Vec2& v : p.velocity) particles += p.Mass() * v.x;
    EXPECT_GT(boxMomentum, 0.5f * before);
    EXPECT_NEAR(boxMomentum + particles, before, 0.1f * before);
    EXPECT_NEAR(body->GetLinearVelocity().y, 0, 0.05f);
}

// Touching colour-mixing particles move their colours halfway towards each
// other each step; a particle without the flag keeps its own.
TEST_F(PhysicsParticleTest, TouchingColourMixingParticlesMixTheirColours) {
    world_->SetGravity(0, 0);
    PhysicsParticleSystem& p = Particles();
    p.radius = 0.5f;
    p.Create(kParticleColourMixing, b2Vec2(0, 0), b2Vec2(0, 0), 0xFF0000FF, 0, -1);    // red
    p.Create(kParticleColourMixing, b2Vec2(0.9f, 0), b2Vec2(0, 0), 0xFFFF0000, 0, -1);  // blue
    p.Create(0, b2Vec2(10, 0), b2Vec2(0, 0), 0xFF00FF00, 0, -1);
    p.Create(kParticleColourMixing, b2Vec2(10.9f, 0), b2Vec2(0, 0), 0xFF0000FF, 0, -1);
    Run(1);
    EXPECT_EQ(p.colour[0], 0xFF7F007Fu);
    EXPECT_EQ(p.colour[1], 0xFF800080u);
    EXPECT_EQ(p.colour[2], 0xFF00FF00u);
    EXPECT_EQ(p.colour[3], 0xFF0000FFu);
}

// The same scene made twice gives the same particles to the bit.
TEST_F(PhysicsParticleTest, TheSameInputGivesTheSameResult) {
    auto run = [&] {
        delete world_;
        room_->physicsWorld = world_ = new CPhysicsWorld(0.1f, 60);
        room_->FreeInstances();
        Static(100, 210, 110, 10);
        CInstance* box = Make(0, 100, 150);
        Bind(Box(8, 8, 1), box);
        PhysicsParticleSystem& p = Particles();
        p.radius = 0.25f;
        Grid(3.0f, 5.0f, 20, 10, 0.5f);
        Run(120);
        std::vector<uint8_t> bytes(p.position.size() * sizeof(b2Vec2) * 2);
        std::memcpy(bytes.data(), p.position.data(), p.position.size() * sizeof(b2Vec2));
        std::memcpy(bytes.data() + p.position.size() * sizeof(b2Vec2), p.velocity.data(),
                    p.velocity.size() * sizeof(b2Vec2));
        return bytes;
    };
    const std::vector<uint8_t> first = run();
    EXPECT_TRUE(first == run());
}

}  // namespace
