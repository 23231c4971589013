// The cameras wired into the surface stack and page drawing as start-up
// installs them, on the real camera manager: a target set points a camera at
// the surface and its reset gives the view back, a destroyed camera is
// forgotten by the stack, tiling asks whether the active camera is 2D and
// draw_getpixel maps through the view being drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/draw/draw_functions.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/run/camera_wiring.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class CameraWiring : public ::testing::Test {
protected:
    void SetUp() override {
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
        ASSERT_TRUE(Start_Frame());
        CameraWiring_Install();
        surface_ = Surface_Create(40, 30, -1, 6);
        ASSERT_GE(surface_, 0);
    }
    void TearDown() override {
        CameraWiring_Uninstall();
        Surface_Shutdown();
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        g_DisplayState = DisplayState{};
    }
    static CCamera* Camera(float x, float y, float w, float h) {
        CCamera* c = g_CameraManager.CreateCamera();
        c->viewX = x, c->viewY = y, c->viewWidth = w, c->viewHeight = h;
        c->RebuildMatrices();
        return c;
    }
    static void ExpectArea(float x, float y, float w, float h) {
        const float* a = Graphics_GetViewArea();
        EXPECT_NEAR(a[0], x, 0.01f);
        EXPECT_NEAR(a[1], y, 0.01f);
        EXPECT_NEAR(a[2], w, 0.01f);
        EXPECT_NEAR(a[3], h, 0.01f);
    }
    int32_t surface_ = -1;
};

TEST_F(CameraWiring, ATargetPointsTheDrawnViewsCameraAtTheSurfaceAndTheResetGivesTheViewBack) {
    CCamera* view = Camera(100, 50, 320, 200);
    g_DrawingView.camera = view->GetID();
    g_CameraManager.SetActiveCamera(view->GetID());
    view->ApplyMatrices();
    // A script moved the view since it was drawn: the move is not lost.
    view->SetViewX(120);
    view->matricesDirty = true;

    ASSERT_TRUE(Surface_SetTarget(0, surface_, -1));
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), view);
    ExpectArea(0, 0, 40, 30);
    EXPECT_EQ(view->GetViewX(), 120);

    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), view);
    ExpectArea(120, 50, 320, 200);
    EXPECT_EQ(view->GetViewX(), 120);
    EXPECT_TRUE(view->Is2D());
}

TEST_F(CameraWiring, OutsideAViewTheDefaultCameraLooksAtTheSurfaceAndTheDrawingGetsItsAreaBack) {
    CCamera* byDefault = Camera(0, 0, 10, 10);
    g_DefaultCameraId = byDefault->GetID();
    Graphics_SetViewArea(0, 0, 64, 48, 0);

    ASSERT_TRUE(Surface_SetTarget(0, surface_, -1));
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), byDefault);
    ExpectArea(0, 0, 40, 30);
    ASSERT_TRUE(Surface_ResetTarget());
    ExpectArea(0, 0, 64, 48);
    EXPECT_EQ(byDefault->GetViewWidth(), 10);
    // Rows still grow downwards: the saved area is not turned over.
    EXPECT_NEAR(Graphics_GetViewArea()[4], 0.0f, 0.01f);
}

TEST_F(CameraWiring, AStackEntryForgetsItsDestroyedCameraWhoseIdANewCameraTakes) {
    g_DefaultCameraId = Camera(0, 0, 10, 10)->GetID();
    CCamera* applied = Camera(100, 50, 320, 200);
    const int32_t id = applied->GetID();
    g_CameraManager.SetActiveCamera(id);
    applied->ApplyMatrices();

    ASSERT_TRUE(Surface_SetTarget(0, surface_, -1));
    g_CameraManager.DestroyCamera(id);
    CCamera* successor = Camera(0, 0, 5, 5);
    ASSERT_EQ(successor->GetID(), id);
    float before[16];
    std::memcpy(before, successor->view, sizeof before);

    ASSERT_TRUE(Surface_ResetTarget());
    // The saved view comes back on the camera that is active, not on the newcomer.
    EXPECT_EQ(g_CameraManager.GetActiveCamera()->GetID(), g_DefaultCameraId);
    ExpectArea(100, 50, 320, 200);
    EXPECT_EQ(std::memcmp(before, successor->view, sizeof before), 0);
}

TEST_F(CameraWiring, TilingDrawsOnceUnderACameraThatIsNot2D) {
    const int32_t page = Texture_CreateEmpty(8, 8, false, false, 6);
    ASSERT_GE(page, 0);
    TexturePageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    CCamera* camera = Camera(0, 0, 64, 48);
    g_CameraManager.SetActiveCamera(camera->GetID());
    float perspective[16];
    std::memcpy(perspective, camera->proj, sizeof perspective);
    perspective[11] = 1.0f;

    struct Case {
        bool perspective;
        bool several;  // 128 x 128 tiles of 8 fill more than one batch
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        if (c.perspective) camera->SetProjMatrix(perspective);
        ASSERT_EQ(camera->Is2D(), !c.perspective);
        Graphics_Flush();
        Graphics_ComputeViewBounds(0, 0, 1000, 1000, 0);
        Graphics_ResetBatchCount();
        EXPECT_TRUE(TPE_DrawTiled(&entry, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
        Graphics_Flush();
        EXPECT_EQ(Graphics_BatchesThisFrame() > 1, c.several) << c.perspective;
    }
}

TEST_F(CameraWiring, DrawGetPixelMapsThroughTheViewBeingDrawn) {
    RuntimeState_Reset();
    DrawFunctions_Register();
    Camera_InstallViewLookup();
    // View 1 shows the room in a port far right of the screen.
    const CCamera* camera = Camera(0, 0, 64, 48);
    View_RegisterSlot(1, 1000, 0, 64, 48, 0, 0, 64, 48, 0, -1, camera->GetID());
    std::vector<RValue> red{Real(255)};
    CallBuiltin("draw_clear", red);
    struct Case {
        int32_t view;
        double pixel;
    } cases[] = {{0, 255}, {1, 0}};
    for (const Case& c : cases) {
        g_DrawingView.index = c.view;
        std::vector<RValue> at{Real(5), Real(5)};
        const HeldValue v = CallBuiltin("draw_getpixel", at);
        EXPECT_EQ(v.real, c.pixel) << c.view;
    }
    View_ResetSlots();
    Camera_UninstallViewLookup();
    RuntimeState_Reset();
}

}  // namespace
