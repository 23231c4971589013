#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/gfx_fixture.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"

namespace {

void ExpectBounds(float left, float top, float right, float bottom, const char* what) {
    const float* b = Graphics_GetViewBounds();
    EXPECT_NEAR(b[0], left, 1e-3) << what;
    EXPECT_NEAR(b[1], top, 1e-3) << what;
    EXPECT_NEAR(b[2], right, 1e-3) << what;
    EXPECT_NEAR(b[3], bottom, 1e-3) << what;
}

TEST(ViewBounds, UnturnedViewsArePaddedTurnedOnesAreTheirTurnedBox) {
    struct Case {
        const char* name;
        float angle;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {"angle 0", 0, -0.999f, -0.999f, 640.999f, 480.999f},
        {"below the threshold", 0.0005f, -0.999f, -0.999f, 640.999f, 480.999f},
        {"negative, below the threshold", -0.0009f, -0.999f, -0.999f, 640.999f, 480.999f},
        // The centre stays at (320, 240); width and height trade places.
        {"90 degrees", 90, 80, -80, 560, 560},
        {"-90 degrees", -90, 80, -80, 560, 560},
        {"180 degrees", 180, 0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        Graphics_ComputeViewBounds(0, 0, 640, 480, c.angle);
        ExpectBounds(c.left, c.top, c.right, c.bottom, c.name);
    }
}

TEST(MatrixInverse, InvertsInPlaceAndRefusesASingularMatrix) {
    // Scale, rotate about z and translate: its inverse undoes all three.
    float m[16], r[16];
    Matrix_BuildRotationZ(r, 30);
    const float st[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 7, -3, 5, 1};
    Matrix_Multiply(m, r, st);
    float inv[16], product[16];
    std::memcpy(inv, m, sizeof inv);
    ASSERT_TRUE(Matrix_Inverse(inv));
    Matrix_Multiply(product, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5) << i;

    float singular[16] = {1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
    float before[16];
    std::memcpy(before, singular, sizeof before);
    EXPECT_FALSE(Matrix_Inverse(singular));
    EXPECT_EQ(std::memcmp(singular, before, sizeof before), 0);
}

TEST(Frustum, PlanesFaceInwardAndAreNormalised) {
    // An orthographic box: x and y in -1..1 of a 200 x 100 view, depth 1..101.
    float m[16];
    Matrix_BuildOrtho(m, 200, 100, 1, 101);
    ViewFrustum f;
    Frustum_FromMatrix(&f, m);
    for (const float* p : f.planes) EXPECT_FLOAT_EQ(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f);
    struct Case {
        const char* name;
        float x, y, z, r;
        bool outside;
    };
    const Case cases[] = {
        {"centre", 0, 0, 50, 0, false},
        {"left of the view", -110, 0, 50, 5, true},
        {"left, reaching in", -103, 0, 50, 5, false},
        {"right of the view", 110, 0, 50, 5, true},
        {"above", 0, 60, 50, 5, true},
        {"below", 0, -60, 50, 5, true},
        {"before the near plane", 0, 0, -10, 5, true},
        {"past the far plane", 0, 0, 110, 5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Frustum_SphereOutside(f, c.x, c.y, c.z, c.r), c.outside) << c.name;
}

class ViewArea : public GfxRecordDevice {};

TEST_F(ViewArea, SetViewAreaShowsTheRectangleWithYDown) {
    Graphics_SetViewArea(100, 50, 640, 480, 0);
    const float* area = Graphics_GetViewArea();
    EXPECT_EQ(area[0], 100);
    EXPECT_EQ(area[4], 0);
    float vp[16];
    Matrix_Multiply(vp, Graphics_GetMatrixPtr(kMatrixView), Graphics_GetMatrixPtr(kMatrixProjection));
    // The top-left corner of the area lands on the top-left of the target (clip y = +1 is row 0).
    const float x = 100, y = 50;
    EXPECT_NEAR(x * vp[0] + y * vp[4] + vp[12], -1, 1e-5);
    EXPECT_NEAR(x * vp[1] + y * vp[5] + vp[13], 1, 1e-5);
}

TEST_F(ViewArea, FrustumFollowsAViewChange) {
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    EXPECT_FALSE(Frustum_SphereOutside(Graphics_GetViewProjMatrix(), 320, 240, 100, 1));
    EXPECT_TRUE(Frustum_SphereOutside(Graphics_GetViewProjMatrix(), 2000, 240, 100, 1));
    // A new view through the matrix setter: the next query sees it.
    float view[16];
    std::memcpy(view, Graphics_GetMatrixPtr(kMatrixView), sizeof view);
    view[12] -= 2000;
    Graphics_SetMatrix(kMatrixView, view);
    EXPECT_FALSE(Frustum_SphereOutside(Graphics_GetViewProjMatrix(), 2000, 240, 100, 1));
    EXPECT_TRUE(Frustum_SphereOutside(Graphics_GetViewProjMatrix(), 320, 240, 100, 1));
}

TEST_F(ViewArea, MatricesAreNotTouchedByTheBoundsAlone) {
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    float before[16];
    std::memcpy(before, Graphics_GetMatrixPtr(kMatrixView), sizeof before);
    Graphics_ComputeViewBounds(10, 10, 20, 20, 45);
    EXPECT_EQ(std::memcmp(before, Graphics_GetMatrixPtr(kMatrixView), sizeof before), 0);
}

TEST_F(ViewArea, AreaFromCameraMatricesRecoversTheRectangle) {
    struct Case {
        const char* name;
        float x, y, w, h;
    };
    const Case cases[] = {{"origin", 0, 0, 640, 480}, {"scrolled", 300, 120, 320, 200}};
    for (const Case& c : cases) {
        Graphics_SetViewArea(c.x, c.y, c.w, c.h, 0);
        float view[16], projection[16];
        std::memcpy(view, Graphics_GetMatrixPtr(kMatrixView), sizeof view);
        std::memcpy(projection, Graphics_GetMatrixPtr(kMatrixProjection), sizeof projection);
        Graphics_ComputeViewBounds(0, 0, 1, 1, 0);
        Graphics_SetViewFromMatrices(view, projection, nullptr, nullptr);
        const float* area = Graphics_GetViewArea();
        EXPECT_NEAR(area[0], c.x, 1e-2) << c.name;
        EXPECT_NEAR(area[1], c.y, 1e-2) << c.name;
        EXPECT_NEAR(area[2], c.w, 1e-2) << c.name;
        EXPECT_NEAR(area[3], c.h, 1e-2) << c.name;
    }
}

TEST_F(ViewArea, PerspectiveCameraCoversTheRoom) {
    float view[16], projection[16];
    Matrix_Identity(view);
    Matrix_BuildPerspectiveFov(projection, 1.0f, 1.5f, 1, 1000);
    Graphics_SetViewFromMatrices(view, projection, nullptr, nullptr);
    ExpectBounds(-0.999f, -0.999f, 1.999f, 1.999f, "no room: 1 x 1");

    CRoom room;
    room.width = 1024;
    room.height = 768;
    Room_SetCurrent(&room, 0);
    Graphics_SetViewFromMatrices(view, projection, nullptr, nullptr);
    Room_SetCurrent(nullptr, -1);
    ExpectBounds(-0.999f, -0.999f, 1024.999f, 768.999f, "the room");
}

}  // namespace
