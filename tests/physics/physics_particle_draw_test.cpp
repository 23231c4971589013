// Particles drawn as sprite quads on the recording device: more quads than
// one batch holds go in pieces of whole quads, and every particle is drawn once.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/gfx_fixture.h"
#include "physics_test_fixture.h"
#include "runner/base/memory.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture_page.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_particles_draw.h"
#include "runner/sprite/sprite.h"

namespace {

// The recording device as start-up leaves it, opened and closed around a
// physics test.
class RecordingDevice : public GfxRecordTest {
public:
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using GfxRecordTest::Calls;

private:
    void TestBody() override {}
};

class PhysicsParticleDrawTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        device_.Open();
        Texture_FreeAll();
        const int32_t page = Texture_CreateEmpty(8, 8, false, false, 6);
        ASSERT_GE(page, 0);
        entry_ = TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
        sprite_ = Sprite_CreateNew("spr_particle");
        CSprite* s = Sprite_Get(sprite_);
        s->width = s->height = 4;
        s->numFrames = s->pageEntryCount = 1;
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
        s->pageEntries[0] = &entry_;
    }
    void TearDown() override {
        Graphics_Flush();
        Sprite_FreeAll();
        Texture_FreeAll();
        device_.Close();
        PhysicsTest::TearDown();
    }

    RecordingDevice device_;
    TexturePageEntry entry_{};
    int32_t sprite_ = -1;
};

// Reserved in pieces of at most 16380 vertices: the batcher never holds all
// of them at once, and no quad is split between two draws.
TEST_F(PhysicsParticleDrawTest, QuadsPastOneBatchAreDrawnInPiecesOfWholeQuads) {
    PhysicsParticleSystem& system = world_->Particles();
    system.radius = 0.05f;
    constexpr int32_t kParticles = 6000;  // 36 000 vertices
    for (int32_t k = 0; k < kParticles; ++k)
        ASSERT_EQ(system.Create(0, b2Vec2(float(k % 100) * 0.2f, float(k / 100) * 0.2f), b2Vec2(0, 0), 0xFFFFFFFF, 0,
                                -1),
                  k);
    EXPECT_EQ(PhysicsParticles_Draw(&system, 0xFFFFFFFF, 0, sprite_, 0, nullptr), kParticles);
    Graphics_Flush();
    const std::vector<RecordCall> draws = device_.Calls(kRecord_Draw);
    EXPECT_GE(draws.size(), 2u);
    int64_t vertices = 0;
    for (const RecordCall& d : draws) {
        EXPECT_LT(d.arg[1], kParticles * 6);
        EXPECT_EQ(d.arg[1] % 6, 0) << "a quad split between draws";
        vertices += d.arg[1];
    }
    EXPECT_EQ(vertices, int64_t(kParticles) * 6);
}

}  // namespace
