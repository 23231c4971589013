// The boundary events see a view's camera the way the cameras build it: the
// screen's corners (-1, 1), (1, 1), (1, -1), (-1, -1) land on the view's
// bottom-left, bottom-right, top-right and top-left, turned with the view, so
// a point inside the view is on the inner side of every edge.
#include "runner/run/boundary_events_wiring.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runner/gfx/camera.h"
#include "runner/world/boundary_events.h"

namespace {

class BoundaryEventsWiring : public ::testing::Test {
protected:
    void SetUp() override {
        Camera_InstallViewLookup();
        BoundaryEvents_Install();
    }
    void TearDown() override {
        BoundaryEvents_Uninstall();
        Camera_UninstallViewLookup();
        g_CameraManager.Reset();
    }
};

TEST_F(BoundaryEventsWiring, CornersOfPlainAndTurnedViewsAndTheStage) {
    CCamera* c = g_CameraManager.CreateCamera();
    struct Case {
        float x, y, w, h, angle;
        float corners[4][2];
    } cases[] = {
        {100, 50, 400, 300, 0, {{100, 350}, {500, 350}, {500, 50}, {100, 50}}},
        // A square view turned by 45 degrees about its centre (300, 200).
        {200, 100, 200, 200, 45, {{158.58f, 200}, {300, 341.42f}, {441.42f, 200}, {300, 58.58f}}},
    };
    for (const Case& k : cases) {
        c->viewX = k.x, c->viewY = k.y, c->viewWidth = k.w, c->viewHeight = k.h, c->angle = k.angle;
        c->matricesDirty = true;  // rebuilt from the view by the lookup
        float m[16];
        ASSERT_TRUE(g_BoundaryCameraLookup(c->GetID(), m));
        const float screen[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        float p[4][2];
        for (int32_t i = 0; i < 4; ++i) {
            p[i][0] = screen[i][0] * m[0] + screen[i][1] * m[4] + m[12];
            p[i][1] = screen[i][0] * m[1] + screen[i][1] * m[5] + m[13];
            EXPECT_NEAR(p[i][0], k.corners[i][0], 0.05f) << k.angle << " corner " << i;
            EXPECT_NEAR(p[i][1], k.corners[i][1], 0.05f) << k.angle << " corner " << i;
        }
        // The centre is on the inner (negative) side of every edge.
        const float cx = c->viewX + c->viewWidth / 2, cy = c->viewY + c->viewHeight / 2;
        for (int32_t i = 0; i < 4; ++i) {
            const float* a = p[i];
            const float* b = p[(i + 1) & 3];
            EXPECT_LT((cy - a[1]) * (b[0] - a[0]) - (cx - a[0]) * (b[1] - a[1]), 0) << k.angle << " edge " << i;
        }
    }
    EXPECT_FALSE(g_BoundaryCameraLookup(c->GetID() + 1, nullptr));
}

}  // namespace
