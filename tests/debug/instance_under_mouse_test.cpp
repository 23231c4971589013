#include "runner/debug/instance_under_mouse.h"

#include <cstring>
#include <vector>

#include "runner/debug/debug_link.h"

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


// A paused game: a press of the left button picks the instance under it,
// which the debugger reads with command 15; holding the button picks no more.
TEST_F(InstanceUnderMouse, ThePausedGamePicksOnAPress) {
    struct Client : DebugClient {
        std::vector<uint8_t> last;
        void Send(const uint8_t* bytes, uint32_t size) override { last.assign(bytes, bytes + size); }
        int32_t Picked() {
            const uint32_t request[] = {kDebugSignature, kDebugRequestWord, 20, 15, 0};
            ProcessDebugPacket(this, reinterpret_cast<const uint8_t*>(request), 20);
            int32_t id = -2;
            if (last.size() == 16) std::memcpy(&id, last.data() + 12, 4);
            return id;
        }
    } client;
    struct Idle : DebugServer {
        void Process() override {}
    } server;
    DebugLink_Reset();
    Debug_SetServer(&server);
    CInstance* box = Box(100, 100);
    Debug_ResetBreakState(true);
    g_IOPending.mouseX = 105;
    g_IOPending.mouseY = 105;
    Debug_Tick();
    EXPECT_EQ(client.Picked(), -1);  // no press yet
    IO_OnMouseButtonDown(1, 105, 105);
    Debug_Tick();
    EXPECT_EQ(client.Picked(), box->id);
    g_IOPending.mouseX = 300;
    Debug_Tick();  // still held: the pick stays
    EXPECT_EQ(client.Picked(), box->id);
    Debug_SetServer(nullptr);
    DebugLink_Reset();
}

}  // namespace
