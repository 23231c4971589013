// Particles drawn on the recording device: as sprite quads, more quads than
// one batch holds going in pieces of whole quads and every particle drawn
// once; and by the world's debug drawing, with the shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "draw/draw_test_support.h"
#include "gfx/gfx_fixture.h"
#include "physics_test_fixture.h"
#include "runner/base/memory.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture_page.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_particles_draw.h"
#include "runner/sprite/sprite.h"

namespace {

// The recording device as the draw floor's tests start it, opened and closed
// around a physics test.
class RecordingDevice : public DrawRecordTest {
public:
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using DrawRecordTest::Drawn;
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

class PhysicsParticleDebugTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        device_.Open();
    }
    void TearDown() override {
        device_.Close();
        PhysicsTest::TearDown();
    }
    RecordingDevice device_;
};

// physics_world_draw_debug draws the particles with the shapes, Box2D having
// none: an outline round each, in its own colour; without the shapes, none.
TEST_F(PhysicsParticleDebugTest, ParticlesAreOutlinedWithTheShapes) {
    PhysicsParticleSystem& p = world_->Particles();
    p.radius = 0.5f;
    p.Create(0, b2Vec2(2, 3), b2Vec2(0, 0), 0xFF0000FF, 0, -1);
    p.Create(0, b2Vec2(6, 3), b2Vec2(0, 0), 0xFFFF0000, 0, -1);
    device_.Drawn();
    Call("physics_world_draw_debug", {Real(2 | 4)});
    EXPECT_TRUE(device_.Drawn().empty());
    Call("physics_world_draw_debug", {Real(1)});
    const std::vector<DrawnBatch> drawn = device_.Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    const float centres[] = {20, 60};
    const uint32_t colours[] = {0x0000FF, 0xFF0000};
    for (size_t k = 0; k < 2; ++k) {
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const DrawnVertex& v : drawn[k].vertices) {
            left = std::min(left, v.x), right = std::max(right, v.x);
            top = std::min(top, v.y), bottom = std::max(bottom, v.y);
            EXPECT_EQ(v.colour & 0xFFFFFF, colours[k]) << k;
        }
        EXPECT_NEAR((left + right) / 2, centres[k], 1) << k;
        EXPECT_NEAR((top + bottom) / 2, 30, 1) << k;
        EXPECT_NEAR(right - left, 10, 1) << k;
    }
}

}  // namespace
