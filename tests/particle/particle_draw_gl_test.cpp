// Particles drawn by GL on llvmpipe and read back: draw order, disabled
// emitters, dead particles, additive blending per particle, global space and
// drawing a system whose automatic draw is off. Built-in square particles of
// 16 x 16 pixels (size 0.25 of the 64-pixel shape).
#include <gtest/gtest.h>

#include <vector>

#include "draw/draw_gl_fixture.h"
#include "particle_fixture.h"
#include "runner/gfx/builtin_images.h"
#include "runner/particle/particle_draw.h"

namespace {

constexpr uint32_t kYellow = 0xFF00FFFFu, kCyan = 0xFFFFFF00u;

class ParticleDrawGL : public DrawTargetGL {
protected:
    ParticleDrawGL() : DrawTargetGL(32) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        ParticleFixture::Reset();
        Random_SetSeed(7);
        BuiltinImage_SetTable(g_BuiltinImageTable);
        ParticleShapes_CreateTextures();
        ps_ = ParticleSystem_Create(-1, true, nullptr, -1);
        em_ = ParticleEmitter_Create(ps_);
    }
    void TearDown() override {
        Graphics_Flush();
        ParticleShapes_FreeTextures();
        ParticleFixture::Reset();
        DrawTargetGL::TearDown();
    }
    // A square type of one colour (red in the low byte) that stands still.
    static int32_t Square(uint32_t colour, bool additive = false) {
        const int32_t pt = ParticleType_Create();
        CParticleType* t = ParticleType_Get(pt);
        t->shape = 2;
        t->sizeXMin = t->sizeXMax = t->sizeYMin = t->sizeYMax = 0.25f;
        t->colour[0] = int32_t(colour);
        t->additive = additive;
        return pt;
    }
    void Put(int32_t type, float x, float y) {
        Particle_Create(ParticleSystem_Find(ps_), Emitter(), x, y, type, 1, false, 0);
    }
    CParticleEmitter* Emitter() { return ParticleSystem_Find(ps_)->emitters[size_t(em_)]; }
    // The system drawn as its layer element would draw it.
    void Draw() { ParticleSystem_DrawElement(ps_, 0xFFFFFF, 1); }

    int32_t ps_ = -1, em_ = -1;
};

TEST_F(ParticleDrawGL, DrawOrderPutsTheNewestOrTheOldestOnTop) {
    const int32_t red = Square(0x0000FF), green = Square(0x00FF00);
    Put(red, 16, 16);    // the oldest
    Put(green, 16, 16);  // the newest
    for (const bool oldtonew : {true, false}) {
        SCOPED_TRACE(oldtonew);
        Draw_Clear(kGLBlack);
        ParticleSystem_Find(ps_)->oldtonew = oldtonew;
        Draw();
        EXPECT_EQ(At(Pixels(), 16, 16), oldtonew ? kGLGreen : kGLRed);
    }
}

TEST_F(ParticleDrawGL, ADisabledEmitterIsNeitherDrawnNorUpdated) {
    const int32_t red = Square(0x0000FF);
    ParticleType_Get(red)->speedMin = ParticleType_Get(red)->speedMax = 1;
    Put(red, 16, 16);
    Emitter()->enabled = false;
    for (int n = 0; n < 3; ++n) ParticleSystem_Update(ps_);
    Draw();
    EXPECT_EQ(At(Pixels(), 16, 16), kGLBlack);
    Emitter()->enabled = true;
    EXPECT_EQ(Emitter()->particles[0].age, 0);
    EXPECT_EQ(Emitter()->particles[0].x, 16);
    Draw();
    EXPECT_EQ(At(Pixels(), 16, 16), kGLRed);
}

TEST_F(ParticleDrawGL, AParticleOfNoLifeIsNeverDrawn) {
    const int32_t red = Square(0x0000FF);
    ParticleType_Get(red)->lifeMin = ParticleType_Get(red)->lifeMax = 0;
    Put(red, 16, 16);
    Draw();
    EXPECT_EQ(At(Pixels(), 16, 16), kGLBlack);
}

TEST_F(ParticleDrawGL, AnAdditiveTypeSwitchesBlendingForItsParticleOnly) {
    // Red covers x 0..15, additive green 8..23, blue 16..31.
    Put(Square(0x0000FF), 8, 8);
    Put(Square(0x00FF00, true), 16, 8);
    Put(Square(0xFF0000), 24, 8);
    g_RenderStateManager.SetRenderState(12, 1);  // blending on, normal factors
    Graphics_SetBlendMode(0);
    const uint32_t before = g_RenderStateManager.GetRenderState(7);
    Draw();
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 4, 8), kGLRed);
    EXPECT_EQ(At(p, 12, 8), kYellow);  // green added onto red
    EXPECT_EQ(At(p, 20, 8), kGLBlue);  // blue drawn normally over green
    EXPECT_EQ(At(p, 28, 8), kGLBlue);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(7), before);
}

TEST_F(ParticleDrawGL, GlobalSpaceKeepsParticlesWhereTheyWereMade) {
    const int32_t red = Square(0x0000FF);
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global);
        Draw_Clear(kGLBlack);
        CParticleSystem* s = ParticleSystem_Find(ps_);
        ParticleSystem_ClearParticles(ps_);
        s->x = 0;
        s->globalSpace = global;
        ParticleSystem_Update(ps_);
        CParticleEmitter* e = Emitter();
        e->xmin = e->xmax = 8;
        e->ymin = e->ymax = 8;
        ParticleEmitter_Burst(ps_, em_, red, 1);
        s->x = 16;  // the system moves
        ParticleSystem_Update(ps_);
        Draw();
        const std::vector<uint32_t> p = Pixels();
        EXPECT_EQ(At(p, 8, 8), global ? kGLRed : kGLBlack);
        EXPECT_EQ(At(p, 24, 8), global ? kGLBlack : kGLRed);
    }
}

TEST_F(ParticleDrawGL, DrawItIgnoresTheAutomaticDrawFlag) {
    Put(Square(0xFF0000), 16, 16);
    ParticleSystem_Find(ps_)->automaticDraw = false;
    Draw();
    EXPECT_EQ(At(Pixels(), 16, 16), kGLBlack);
    ParticleSystem_DrawIt(ps_);
    EXPECT_EQ(At(Pixels(), 16, 16), kGLBlue);
}

}  // namespace
