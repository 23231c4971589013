// The views of the room around its drawing, on the recording device: the port
// size a room asks for, the views' window mapping and the scale from their
// ports to the application surface, the cache of plain view areas, and GUI
// space with and without display_set_gui_maximise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/run/frame.h"
#include "runner/run/room_views.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"

namespace {

constexpr int32_t kWindowWidth = 640, kWindowHeight = 480;

class RoomViews : public ::testing::Test {
protected:
    void SetUp() override {
        g_DisplayState = DisplayState{};
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(kWindowWidth, kWindowHeight, 0));
        ASSERT_TRUE(Start_Frame());
        RoomViews_Reset();
        Room_SetCurrent(&room_, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        View_ResetSlots();
        RoomViews_Reset();
        g_CameraManager.Reset();
        int32_t w, h;
        Surface_TakePendingAppSize(&w, &h);
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        g_DisplayState = DisplayState{};
    }
    void HideViews() {
        for (RoomView& v : room_.views) v.visible = false;
    }
    void ShowView(int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h) {
        RoomView& v = room_.views[slot];
        v.visible = true;
        v.portX = x, v.portY = y, v.portWidth = w, v.portHeight = h;
    }

    CRoom room_;
};

TEST_F(RoomViews, ThePortSizeIsTheVisibleViewsUnionWithinTheDisplay) {
    struct Port {
        int32_t slot, x, y, w, h;
    };
    struct Case {
        const char* what;
        bool views;
        std::vector<Port> visible;
        int32_t displayWidth, displayHeight;
        int32_t width, height;
    };
    const Case cases[] = {
        {"only view 3 visible", true, {{3, 100, 50, 320, 240}}, 2000, 2000, 420, 290},
        {"ports ending before (8, 8)", true, {{0, 0, 0, 4, 4}, {5, 2, 1, 3, 5}}, 2000, 2000, 8, 8},
        {"no view visible", true, {}, 2000, 2000, 8, 8},
        {"two views: the farthest edges", true, {{1, 0, 0, 300, 20}, {2, 10, 100, 50, 50}}, 2000, 2000, 300, 150},
        {"without views: the room's size", false, {{0, 0, 0, 50, 50}}, 2000, 2000, 700, 500},
        {"limited to the display", false, {}, 600, 400, 600, 400},
        {"a view past the display", true, {{0, 0, 0, 3000, 20}}, 1024, 768, 1024, 20},
    };
    for (const Case& c : cases) {
        HideViews();
        room_.width = 700, room_.height = 500;
        room_.viewsEnabled = c.views;
        for (const Port& p : c.visible) ShowView(p.slot, p.x, p.y, p.w, p.h);
        g_DisplayState.displayWidth = c.displayWidth;
        g_DisplayState.displayHeight = c.displayHeight;
        g_DisplayState.appSurfaceWidth = 640, g_DisplayState.appSurfaceHeight = 480;
        Room_ApplyPortSize(&room_);
        EXPECT_EQ(g_DisplayState.portWidth, c.width) << c.what;
        EXPECT_EQ(g_DisplayState.portHeight, c.height) << c.what;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(Surface_TakePendingAppSize(&w, &h)) << c.what;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
    }
    // The application surface already of that size is left alone.
    room_.viewsEnabled = false;
    room_.width = 640, room_.height = 480;
    Room_ApplyPortSize(&room_);
    int32_t w, h;
    EXPECT_FALSE(Surface_TakePendingAppSize(&w, &h));
}

TEST_F(RoomViews, TheViewUpdateMapsTheVisibleViewsAndScalesTheirPortsToTheSurface) {
    room_.viewsEnabled = true;
    ShowView(1, 0, 0, 160, 120);
    ShowView(3, 160, 120, 160, 120);
    room_.views[3].viewX = 500, room_.views[3].viewWidth = 80, room_.views[3].angle = 30;
    room_.views[3].surfaceId = 7, room_.views[3].cameraId = 2;
    // A mapping left from the room before.
    View_RegisterSlot(0, 1, 2, 3, 4, 5, 6, 7, 8, 0, -1, -1);
    Views_Update();
    EXPECT_FALSE(View_GetSlot(0)->inUse);
    EXPECT_FALSE(View_GetSlot(2)->inUse);
    ASSERT_TRUE(View_GetSlot(1)->inUse);
    ASSERT_TRUE(View_GetSlot(3)->inUse);
    const ViewSlot& s = *View_GetSlot(3);
    EXPECT_EQ(s.portX, 160.0f);
    EXPECT_EQ(s.portHeight, 120.0f);
    EXPECT_EQ(s.viewX, 500.0f);
    EXPECT_EQ(s.viewWidth, 80.0f);
    EXPECT_EQ(s.angle, 30.0f);
    EXPECT_EQ(s.surface, 7);
    EXPECT_EQ(s.camera, 2);
    // The ports span (0, 0)-(320, 240); without an application surface the
    // window's 640 x 480 takes them.
    g_DisplayState.appSurfaceInUse = false;
    Views_Update();
    EXPECT_FLOAT_EQ(g_RoomDraw.viewScaleX, 2);
    EXPECT_FLOAT_EQ(g_RoomDraw.viewScaleY, 2);
    // An application surface of 160 x 480 takes them instead.
    Frame_CreateApplicationSurface();
    g_DisplayState.appSurfaceInUse = true;
    ASSERT_TRUE(Surface_Resize(Surface_ApplicationSurface(), 160, 480));
    Views_Update();
    EXPECT_FLOAT_EQ(g_RoomDraw.viewScaleX, 0.5f);
    EXPECT_FLOAT_EQ(g_RoomDraw.viewScaleY, 2);

    // With no view visible the scale is kept (no port to fit, no division by
    // an empty union); without views every mapping goes.
    HideViews();
    Views_Update();
    EXPECT_FLOAT_EQ(g_RoomDraw.viewScaleX, 0.5f);
    ShowView(1, 0, 0, 160, 120);
    room_.viewsEnabled = false;
    Views_Update();
    for (int32_t slot = 0; slot < ROOM_VIEW_COUNT; ++slot) EXPECT_FALSE(View_GetSlot(slot)->inUse) << slot;
    // Without a room nothing is touched.
    room_.viewsEnabled = true;
    Room_SetCurrent(nullptr, -1);
    Views_Update();
    EXPECT_FALSE(View_GetSlot(1)->inUse);
}

// A cache hit copies the cached camera, so an area within 0.00001 of a cached
// one shows the cached x exactly; a miss builds the camera for the request.
TEST_F(RoomViews, PlainViewAreasComeFromASixteenEntryCache) {
    CCamera* camera = g_CameraManager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->Is2D());
    constexpr float kNear = 0.000005f;
    auto cached = [&](float y) {
        View_SetupArea(kNear, y, 100, 50, 0, camera);
        return camera->GetViewX() == 0;
    };
    g_TotalFrameCount = 1;
    View_SetupArea(0, 0, 100, 50, 0, camera);
    EXPECT_EQ(camera->GetViewX(), 0);
    EXPECT_TRUE(cached(0)) << "a second request in the frame";
    // The matrices come with it: those of the area built afresh.
    float built[16];
    std::memcpy(built, camera->view, sizeof built);
    EXPECT_FLOAT_EQ(std::fabs(built[12]), 50) << "centred on the area";

    for (int32_t k = 1; k < 16; ++k) View_SetupArea(0, float(k), 100, 50, 0, camera);  // the cache is full
    g_TotalFrameCount = 2;
    EXPECT_TRUE(cached(2));
    EXPECT_TRUE(cached(0));
    // A 17th area takes the entry used least recently: the first of those of frame 1.
    View_SetupArea(0, 100, 100, 50, 0, camera);
    EXPECT_TRUE(cached(3));
    EXPECT_FALSE(cached(1)) << "evicted";
    EXPECT_TRUE(cached(100));
    // Width, height and angle count too.
    View_SetupArea(0, 0, 100, 50, 45, camera);
    EXPECT_EQ(camera->GetViewAngle(), 45);
    View_SetupArea(0, 0, 100, 50, 0, nullptr);  // no camera: nothing

    // A perspective camera is not cached: it looks at the area's centre from
    // -width, and the area being drawn becomes the area's bounds.
    float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    camera->SetProjMatrix(perspective);
    ASSERT_FALSE(camera->Is2D());
    View_SetupArea(10, 20, 200, 100, 0, camera);
    EXPECT_NEAR(camera->invView[12], 110, 1e-3);
    EXPECT_NEAR(camera->invView[13], 70, 1e-3);
    EXPECT_NEAR(camera->invView[14], -200, 1e-3);
    EXPECT_NEAR(g_RoomDraw.currentDrawRect[0], 10, 1);
    EXPECT_NEAR(g_RoomDraw.currentDrawRect[3], 120, 1);
    // It is the current view area too (the surface stack saves and restores it).
    const float want[5] = {10, 20, 200, 100, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Graphics_GetViewArea()[k], want[k]) << k;
}

TEST_F(RoomViews, GuiSpaceFollowsTheGuiSizeOrTheMaximiseSettings) {
    Frame_CreateApplicationSurface();
    g_DisplayState.appSurfaceInUse = true;
    g_DisplayState.portWidth = kWindowWidth, g_DisplayState.portHeight = kWindowHeight;
    struct Case {
        const char* what;
        int32_t width, height;
        bool maximise;
        float scaleX, scaleY, offsetX, offsetY;
        float rect[4];
        float windowOfOrigin[2];  // where GUI (0, 0) lands in the window
    };
    constexpr float kNone = 2147483648.0f;
    const Case cases[] = {
        {"gui size 320 x 240", 320, 240, false, 1, 1, kNone, kNone, {0, 0, 320, 240}, {0, 0}},
        {"following the surface", -1, -1, false, 1, 1, kNone, kNone, {0, 0, 640, 480}, {0, 0}},
        {"maximised without offsets", 320, 240, true, 2, 3, kNone, kNone, {0, 0, 320, 160}, {0, 0}},
        {"maximised with offsets", 320, 240, true, 2, 3, 10, 20, {-5, -7, 315, 154}, {10, 20}},
    };
    for (const Case& c : cases) {
        g_Gui.width = c.width, g_Gui.height = c.height;
        g_Gui.maximise = c.maximise;
        g_Gui.scaleX = c.scaleX, g_Gui.scaleY = c.scaleY;
        g_Gui.offsetX = c.offsetX, g_Gui.offsetY = c.offsetY;
        float rect[4], m[16], inv[16];
        Gui_GetRect(rect, m, inv);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << c.what << " rect " << k;
        // The view space of the GUI pass is centred on the window.
        EXPECT_FLOAT_EQ(m[12] + kWindowWidth / 2.0f, c.windowOfOrigin[0]) << c.what;
        EXPECT_FLOAT_EQ(m[13] + kWindowHeight / 2.0f, c.windowOfOrigin[1]) << c.what;
        EXPECT_EQ(m[14], 16000.0f) << c.what;
        // The inverse takes window pixels back: the origin's pixel to GUI (0, 0).
        const float gx = c.windowOfOrigin[0] * inv[0] + inv[12], gy = c.windowOfOrigin[1] * inv[5] + inv[13];
        EXPECT_NEAR(gx, 0, 1e-4) << c.what;
        EXPECT_NEAR(gy, 0, 1e-4) << c.what;
        EXPECT_FLOAT_EQ((kWindowWidth * inv[0] + inv[12]) * m[0] + m[12], kWindowWidth / 2.0f) << c.what;
        EXPECT_EQ(inv[14], -1.0f) << c.what;
    }
    // The GUI pass's set-up leaves the rectangle as the area being drawn.
    g_Gui = GuiSettings{};
    g_Gui.width = 320, g_Gui.height = 240;
    Display_BeginGui();
    EXPECT_EQ(g_RoomDraw.currentDrawRect[2], 320);
    EXPECT_EQ(g_RoomDraw.currentDrawRect[3], 240);
    EXPECT_FLOAT_EQ(g_RoomDraw.guiInverseMatrix[0], 0.5f);
}

}  // namespace
