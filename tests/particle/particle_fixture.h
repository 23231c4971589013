// Shared set-up of the particle tests: empty tables, a seeded generator and
// the frame's delta time under the test's control.
#pragma once
#include <gtest/gtest.h>

#include "runner/base/random.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_update.h"

class ParticleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        Random_SetSeed(1234);
        g_deltaMicros = 16666;
        Particle_SetDeltaTimeSource([] { return g_deltaMicros; });
    }
    void TearDown() override {
        Reset();
        Particle_SetDeltaTimeSource(nullptr);
    }
public:
    static void Reset() {
        ParticleSystem_FreeAll();
        ParticleType_FreeAll();
        ParticleResource_FreeAll();
    }
protected:
    // A type of one colour whose particles live `life` steps and stand still.
    static int32_t MakeType(int32_t life) {
        const int32_t pt = ParticleType_Create();
        ParticleType_Get(pt)->lifeMin = ParticleType_Get(pt)->lifeMax = life;
        return pt;
    }
    static CParticleEmitter* Emitter(int32_t ps, int32_t em) { return ParticleSystem_Find(ps)->emitters[size_t(em)]; }

    static inline int64_t g_deltaMicros = 16666;
};
