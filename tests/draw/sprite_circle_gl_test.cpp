// The round placeholder image on llvmpipe: a filled circle of the draw colour
// cut out of its 64 x 64 frame, the corners made transparent.
#include <gtest/gtest.h>

#include "draw/draw_gl_fixture.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/sprite_circle.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/surface.h"
#include "runner/sprite/sprite.h"

namespace {

class SpriteCircleGL : public DrawTargetGL {
protected:
    SpriteCircleGL() : DrawTargetGL(16) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        Sprite_Init();
        SpriteFrames_Install();
    }
    void TearDown() override {
        Sprite_FreeAll();
        Sprite_SetFrameReleaser(nullptr);
        Surface_FreeAll();
        DrawTargetGL::TearDown();
    }
};

TEST_F(SpriteCircleGL, ACircleOfTheDrawColourOnItsOwnFrame) {
    const int32_t n = Sprite_CreateNew(nullptr);
    Draw_SetColour(0x0000FFu);  // red
    EXPECT_EQ(Sprite_MakeCircleImage(n), n);
    const CSprite* s = Sprite_Get(n);
    ASSERT_EQ(s->numFrames, 1);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 64);
    EXPECT_EQ(s->collisionKind, SPRITE_COLLISION_PRECISE);
    ASSERT_NE(s->bitmaps, nullptr);
    const uint32_t* p = s->bitmaps[0]->GetData();
    auto at = [&](int x, int y) { return p[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(32, 32), 0xFFFF0000u) << "opaque red inside (0xAARRGGBB)";
    EXPECT_EQ(at(0, 63) >> 24, 0u) << "the bottom-left colour is transparent";
    EXPECT_EQ(at(63, 0) >> 24, 0u);
    EXPECT_EQ(Surface_StackCount(), 0) << "the target it pushed is popped";
    EXPECT_EQ(Sprite_MakeCircleImage(999), 999) << "no sprite of the number: nothing made";
    EXPECT_EQ(Sprite_Get(999), nullptr);
}

}  // namespace
