// Window points to room points through the views drawn this frame.
#include <gtest/gtest.h>

#include <vector>

#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/window/display_state.h"
#include "runner/input/input_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"

namespace {

class ViewMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Window_Reset();
        DisplayState_Reset();
        View_ResetSlots();
        g_GameHeader = GameHeader{};
        room.width = 1280;
        room.height = 720;
        Client(640, 360);
    }
    void TearDown() override {
        IO_Shutdown();
        Room_SetCurrent(nullptr, -1);
        View_ResetSlots();
        DisplayState_Reset();
        Window_Reset();
        g_GameHeader = GameHeader{};
        g_ViewCameraLookup = nullptr;
    }
    static void Client(int32_t w, int32_t h) {
        g_pWindowState->clientWidth = w;
        g_pWindowState->clientHeight = h;
    }
    // A visible room view drawn into slot i.
    void View(int32_t i, float px, float py, float pw, float ph, int32_t surface = -1, int32_t camera = -1) {
        room.views[i].visible = true;
        View_RegisterSlot(i, px, py, pw, ph, 0, 0, pw, ph, 0, surface, camera);
    }
    CRoom room;
};

TEST_F(ViewMappingTest, WithoutViewsTheRoomFillsTheWindow) {
    Room_SetCurrent(&room, 0);
    int32_t x = 0, y = 0;
    View_WindowToRoom(100, 50, &x, &y, true);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(View_IndexAtWindowPoint(100, 50), -1);
}

TEST_F(ViewMappingTest, TheHigherViewWinsWhereViewsOverlap) {
    Room_SetCurrent(&room, 0);
    Client(640, 480);
    g_DisplayState.appSurfaceWidth = 640;
    g_DisplayState.appSurfaceHeight = 480;
    View(0, 0, 0, 400, 400);
    View(3, 200, 200, 300, 200);
    int32_t x = 0, y = 0;
    EXPECT_EQ(View_AtWindowPoint(250, 250, &x, &y, false), 3);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(View_AtWindowPoint(100, 100, &x, &y, false), 0);
    EXPECT_EQ(x, 100);
    // Inside neither: the lowest view's mapping.
    View_WindowToRoom(600, 20, &x, &y, false);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(View_IndexAtWindowPoint(600, 20), -1);
}

TEST_F(ViewMappingTest, ViewsIntoSurfacesOrHiddenTakeNoPart) {
    Room_SetCurrent(&room, 0);
    Client(640, 480);
    g_DisplayState.appSurfaceWidth = 640;
    g_DisplayState.appSurfaceHeight = 480;
    View(0, 0, 0, 640, 480);
    View(1, 0, 0, 640, 480, 7);  // into surface 7
    View(2, 0, 0, 640, 480);
    room.views[2].visible = false;
    EXPECT_EQ(View_IndexAtWindowPoint(10, 10), 0);
}

TEST_F(ViewMappingTest, LetterboxedSurfaceMapsTheBorderLeftOfTheView) {
    Room_SetCurrent(&room, 0);
    g_GameHeader.windowFlags = kWindowFlag_KeepAspect;
    Client(1920, 1080);
    g_DisplayState.portWidth = 1920;
    g_DisplayState.portHeight = 1080;
    g_DisplayState.appSurfaceWidth = 1024;
    g_DisplayState.appSurfaceHeight = 768;
    View(0, 0, 0, 1024, 768);
    int32_t x = 0, y = 0;
    View_WindowToRoomForView(0, 100, 540, &x, &y, false);
    EXPECT_LT(x, 0);
    View_WindowToRoomForView(0, 240, 0, &x, &y, false);
    EXPECT_EQ(x, 0);
    View_WindowToRoomForView(0, 1680 - 1, 1079, &x, &y, false);
    EXPECT_EQ(x, 1023);
    EXPECT_EQ(y, 767);
}

TEST_F(ViewMappingTest, CamerasMapBothWays) {
    Room_SetCurrent(&room, 0);
    Client(640, 480);
    g_DisplayState.appSurfaceWidth = 640;
    g_DisplayState.appSurfaceHeight = 480;
    // A camera showing room (1000..1640, 2000..2480) in a 640 x 480 port.
    g_ViewCameraLookup = [](int32_t id, ViewCamera* c) {
        if (id != 4) return false;
        *c = ViewCamera{};
        c->invViewProj[0] = 320;
        c->invViewProj[5] = 240;
        c->invViewProj[12] = 1320;
        c->invViewProj[13] = 2240;
        c->invViewProj[15] = 1;
        c->viewProj[0] = 1.0f / 320;
        c->viewProj[5] = 1.0f / 240;
        c->viewProj[12] = -1320.0f / 320;
        c->viewProj[13] = -2240.0f / 240;
        c->viewProj[15] = 1;
        return true;
    };
    View(0, 0, 0, 640, 480, -1, 4);
    int32_t x = 0, y = 0;
    View_WindowToRoomForView(0, 320, 240, &x, &y, true);
    EXPECT_EQ(x, 1320);
    EXPECT_EQ(y, 2240);
    View_RoomToWindowForView(0, 1000, 2480, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 480);
    // A slot not in use maps nothing: the output keeps its value.
    x = 77;
    View_WindowToRoomForView(5, 320, 240, &x, &y, true);
    EXPECT_EQ(x, 77);
}

TEST_F(ViewMappingTest, DevicesThroughTheViews) {
    IO_Init();  // the input layer answers the window's position reads
    g_IOFrame.mouseX = 100;
    g_IOFrame.mouseY = 50;
    // No room: the window position itself.
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 100);
    Room_SetCurrent(&room, 0);
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 200);
    EXPECT_EQ(Input_GetDeviceMouseRoomY(0), 100);
    EXPECT_EQ(Input_GetDeviceMouseRoomX(10), 0);
    EXPECT_EQ(Input_GetDeviceMouseRoomX(-1), 0);
}

TEST_F(ViewMappingTest, SlotCountFollowsRegistration) {
    View_RegisterSlot(2, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    View_RegisterSlot(2, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    View_RegisterSlot(40, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    EXPECT_EQ(View_SlotCount(), 1);
    View_ClearSlot(2);
    View_ClearSlot(2);
    EXPECT_EQ(View_SlotCount(), 0);
}

// The room's views as its drawing registers them: visible views into the
// slots of their index, with their port, view, angle, surface and camera;
// everything else cleared.
TEST_F(ViewMappingTest, TheRoomsVisibleViewsFillTheirSlots) {
    View_RegisterSlot(5, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);  // left by another room
    room.viewsEnabled = true;
    room.views[0] = RoomView{true, 10, 20, 300, 200, 1, 2, 150, 100, 45, 32, 32, -1, -1, -1, -1, 3};
    room.views[1].visible = false;
    room.views[2] = RoomView{true, 0, 0, 64, 64, 0, 0, 64, 64, 0, 32, 32, -1, -1, -1, 7, -1};
    View_RegisterRoomViews(&room);
    EXPECT_EQ(View_SlotCount(), 2);
    const ViewSlot* s = View_GetSlot(0);
    EXPECT_TRUE(s->inUse);
    EXPECT_EQ((std::vector<float>{s->portX, s->portY, s->portWidth, s->portHeight, s->viewX, s->viewY, s->viewWidth,
                                  s->viewHeight, s->angle}),
              (std::vector<float>{1, 2, 150, 100, 10, 20, 300, 200, 45}));
    EXPECT_EQ(s->surface, -1);
    EXPECT_EQ(s->camera, 3);
    EXPECT_FALSE(View_GetSlot(1)->inUse);
    EXPECT_EQ(View_GetSlot(2)->surface, 7);
    EXPECT_FALSE(View_GetSlot(5)->inUse);

    room.viewsEnabled = false;
    View_RegisterRoomViews(&room);
    EXPECT_EQ(View_SlotCount(), 0);
    room.viewsEnabled = true;
    View_RegisterRoomViews(&room);
    View_RegisterRoomViews(nullptr);
    EXPECT_EQ(View_SlotCount(), 0);
}

}  // namespace
