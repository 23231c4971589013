#include "runner/debug/instance_under_mouse.h"

#include "runner/input/input_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "world/world_fixture.h"

namespace {

class InstanceUnderMouse : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        View_ResetSlots();
        IO_Init();
        auto* s = new CSprite();
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->numFrames = 1;
        sprite_ = Sprite_Add(s);
        AddObject(0, -1, "box");
        // A 640 x 480 room filling a window of its size: window and room points agree.
        room_->width = 640;
        room_->height = 480;
        savedWidth_ = g_pWindowState->clientWidth;
        savedHeight_ = g_pWindowState->clientHeight;
        g_pWindowState->clientWidth = 640;
        g_pWindowState->clientHeight = 480;
    }
    void TearDown() override {
        Debug_SetInstanceUnderMouseEnabled(false);
        IO_Shutdown();
        g_pWindowState->clientWidth = savedWidth_;
        g_pWindowState->clientHeight = savedHeight_;
        WorldTest::TearDown();
    }
    CInstance* Box(float x, float y) {
        CInstance* i = Make(0, x, y);
        i->SetSpriteIndex(sprite_);
        return i;
    }
    int32_t PickAt(int32_t x, int32_t y) {
        g_IOFrame.mouseX = x;
        g_IOFrame.mouseY = y;
        Debug_UpdateInstanceUnderMouse();
        return Debug_InstanceUnderMouse();
    }
    int32_t sprite_ = -1;
    int32_t savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(InstanceUnderMouse, PicksAPickableInstanceUnderThePoint) {
    CInstance* far = Box(100, 100);
    CInstance* hidden = Box(0, 0);
    CInstance* shown = Box(4, 4);
    hidden->flags |= INSTANCE_FLAG_DEACTIVATED;
    Debug_SetInstanceUnderMouseEnabled(true);
    EXPECT_EQ(PickAt(105, 110), far->id);
    EXPECT_EQ(PickAt(5, 5), shown->id);
    // Only the deactivated instance covers this point: nothing is picked.
    EXPECT_EQ(PickAt(2, 2), -1);
    // Off, the last pick stays.
    Debug_SetInstanceUnderMouseEnabled(false);
    EXPECT_EQ(PickAt(105, 110), -1);
}

}  // namespace
