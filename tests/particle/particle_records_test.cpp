// Particle records and tables: ids, lookups, the emitter slot cycle, resets.
#include <gtest/gtest.h>

#include "particle_fixture.h"

namespace {

using ParticleRecords = ParticleFixture;

TEST_F(ParticleRecords, DirectIdsStartAtZeroAndReuseTheFreedSlot) {
    const int32_t a = ParticleSystem_Create(-1, true, nullptr, -1);
    EXPECT_EQ(a, 0);
    ParticleSystem_Destroy(a);
    EXPECT_EQ(ParticleSystem_Find(0), nullptr);
    EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, -1), 0);
    EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, -1), 1);
    EXPECT_EQ(ParticleSystem_SlotCount(), 2);
}

TEST_F(ParticleRecords, GivenIdsAreFoundWhereverTheyWerePut) {
    const int32_t direct = ParticleSystem_Create(-1, true, nullptr, -1);
    // A given id of the direct range is found again, not the slot's system.
    EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, 5), 5);
    ASSERT_NE(ParticleSystem_Find(5), nullptr);
    EXPECT_EQ(ParticleSystem_Find(5)->id, 5);
    EXPECT_EQ(ParticleSystem_Find(direct)->id, direct);
    // A taken id is refused rather than hidden.
    EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, 5), -1);

    for (const int32_t id : {0x800003, 0x800001, 0x800002}) EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, id), id);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 4);  // 2 doubled once
    EXPECT_EQ(ParticleSystem_Create(-1, true, nullptr, 0x800002), -1);
    const CParticleSystem* s = ParticleSystem_Find(0x800001);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ParticleSystem_CachedSystem(), s);
    EXPECT_EQ(ParticleSystem_Find(0x800001), s);
    ParticleSystem_Destroy(0x800001);
    EXPECT_EQ(ParticleSystem_CachedSystem(), nullptr);
    EXPECT_EQ(ParticleSystem_Find(0x800001), nullptr);
    EXPECT_EQ(ParticleSystem_Find(0x800003)->id, 0x800003);
    ParticleSystem_Destroy(0x800003);  // one left of 4: a quarter, halved
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 2);
    EXPECT_EQ(ParticleSystem_Find(0x800002)->id, 0x800002);
    EXPECT_EQ(ParticleSystem_Find(-3), nullptr);
}

TEST_F(ParticleRecords, ADestroyedEmitterKeepsItsParticlesUntilTheyDie) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t pt = MakeType(/*life*/ 3);
    ParticleType_Get(pt)->speedMin = ParticleType_Get(pt)->speedMax = 1;
    const int32_t em = ParticleEmitter_Create(ps);
    Particle_Create(ParticleSystem_Find(ps), Emitter(ps, em), 10, 10, pt, 2, false, 0);
    ParticleEmitter_Destroy(ps, em);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, em));
    EXPECT_EQ(ParticleEmitter_GlobalCount(), 0);
    // The dying slot is not reused while its particles live.
    EXPECT_EQ(ParticleEmitter_Create(ps), 1);
    ParticleSystem_Update(ps);
    const CParticleEmitter* dying = ParticleSystem_Find(ps)->emitters[0];
    ASSERT_EQ(dying->particleCount, 2);
    EXPECT_FLOAT_EQ(dying->particles[0].x, 11);  // still moving
    ParticleSystem_Update(ps);
    ParticleSystem_Update(ps);
    EXPECT_EQ(dying->particleCount, 0);
    EXPECT_FALSE(dying->dying);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);  // the freed slot
}

TEST_F(ParticleRecords, ResettingASystemEmptiesIt) {
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    const int32_t pt = MakeType(50);
    CParticleSystem* s = ParticleSystem_Find(ps);
    const int32_t em = ParticleEmitter_Create(ps);
    ParticleEmitter_Create(ps);
    Particle_Create(s, Emitter(ps, em), 0, 0, pt, 5, false, 0);
    s->depth = 40;
    s->x = 3;
    s->oldtonew = false;
    ParticleSystem_Clear(ps, false);
    EXPECT_EQ(s->EmitterCount(), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    EXPECT_EQ(s->depth, 0);
    EXPECT_EQ(s->x, 0);
    EXPECT_TRUE(s->oldtonew);
    EXPECT_EQ(ParticleEmitter_GlobalCount(), 0);
    EXPECT_EQ(s->id, ps);
}

TEST_F(ParticleRecords, ResettingATypeKeepsItsAdditiveFlagAndExtraColours) {
    const int32_t pt = ParticleType_Create();
    CParticleType* t = ParticleType_Get(pt);
    t->additive = true;
    t->colourExtra[2] = 77;
    t->lifeMin = 3;
    t->shape = 5;
    ParticleType_Reset(pt);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->colourExtra[2], 77);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->shape, 0);
    ParticleType_Destroy(pt);
    EXPECT_FALSE(ParticleType_Exists(pt));
    EXPECT_EQ(ParticleType_Create(), pt);  // the null slot again
    EXPECT_FALSE(ParticleType_Get(pt)->additive);
}

}  // namespace
