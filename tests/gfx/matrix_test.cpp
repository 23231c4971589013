#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/gfx_fixture.h"
#include "runner/gfx/matrix.h"

namespace {

struct P {
    float x, y, z;
};

// (x, y, z, 1) x M, divided by w.
P Apply(const float m[16], float x, float y, float z) {
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    return {(x * m[0] + y * m[4] + z * m[8] + m[12]) / w, (x * m[1] + y * m[5] + z * m[9] + m[13]) / w,
            (x * m[2] + y * m[6] + z * m[10] + m[14]) / w};
}

void ExpectMatrix(const float* got, const float* want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " element " << i;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(MatrixBuilders, DegenerateSizesGiveTheIdentity) {
    struct Case {
        const char* name;
        void (*build)(float*);
    };
    const Case cases[] = {
        {"ortho width 0", [](float* m) { Matrix_BuildOrtho(m, 0, 480, 1, 100); }},
        {"ortho height 0", [](float* m) { Matrix_BuildOrtho(m, 640, 0, 1, 100); }},
        {"ortho near = far", [](float* m) { Matrix_BuildOrtho(m, 640, 480, 5, 5); }},
        {"perspective width 0", [](float* m) { Matrix_BuildPerspective(m, 0, 480, 1, 100); }},
        {"perspective near = far", [](float* m) { Matrix_BuildPerspective(m, 640, 480, 7, 7); }},
        {"fov 0", [](float* m) { Matrix_BuildPerspectiveFov(m, 0, 1.5f, 1, 100); }},
        {"aspect 0", [](float* m) { Matrix_BuildPerspectiveFov(m, 1, 0, 1, 100); }},
    };
    for (const Case& c : cases) {
        float m[16];
        std::memset(m, 0x7F, sizeof m);
        c.build(m);
        ExpectMatrix(m, kIdentity, c.name);
    }
}

TEST(MatrixBuilders, OrthoWithNegativeHeightPointsYDown) {
    float m[16];
    Matrix_BuildOrtho(m, 640, -480, 1, 32000);
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 480);
    // Centred: the view-space origin lands in the middle; near maps to depth 0, far to 1.
    const P nearTop = Apply(m, 0, 240, 1), farBottom = Apply(m, 0, -240, 32000);
    EXPECT_FLOAT_EQ(nearTop.y, -1);
    EXPECT_NEAR(nearTop.z, 0, 1e-6);
    EXPECT_FLOAT_EQ(farBottom.y, 1);
    EXPECT_NEAR(farBottom.z, 1, 1e-6);
}

TEST(MatrixBuilders, PerspectiveMapsNearAndFarToDepthZeroAndOne) {
    float a[16], b[16];
    Matrix_BuildPerspective(a, 2, 2, 1, 10);
    // A 90-degree field of view with aspect 1 is the same frustum.
    Matrix_BuildPerspectiveFov(b, 1.5707963f, 1, 1, 10);
    ExpectMatrix(b, a, "fov against size");
    const P nearCorner = Apply(a, 1, 1, 1), farCentre = Apply(a, 0, 0, 10);
    EXPECT_FLOAT_EQ(nearCorner.x, 1);
    EXPECT_FLOAT_EQ(nearCorner.y, 1);
    EXPECT_NEAR(nearCorner.z, 0, 1e-6);
    EXPECT_FLOAT_EQ(farCentre.z, 1);
}

TEST(MatrixBuilders, RotationZTurnsCounterClockwiseWithYDown) {
    float m[16];
    Matrix_BuildRotationZ(m, 90);
    const P p = Apply(m, 1, 0, 0);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_FLOAT_EQ(p.y, -1);
    Matrix_BuildRotationZ(m, 0);
    ExpectMatrix(m, kIdentity, "rotation 0");
}

TEST(MatrixBuilders, LookAtLooksAlongZWithXRightAndYUp) {
    const float eye[3] = {320, 240, -16000}, target[3] = {320, 240, 0}, up[3] = {0, 1, 0};
    float m[16];
    Matrix_BuildLookAt(m, eye, target, up);
    const P centre = Apply(m, 320, 240, 0), right = Apply(m, 330, 240, 0), above = Apply(m, 320, 250, 0);
    EXPECT_FLOAT_EQ(centre.x, 0);
    EXPECT_FLOAT_EQ(centre.y, 0);
    EXPECT_FLOAT_EQ(centre.z, 16000);
    EXPECT_FLOAT_EQ(right.x, 10);
    EXPECT_FLOAT_EQ(above.y, 10);
}

TEST(MatrixBuilders, AProductAppliesItsLeftFactorFirst) {
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    float ts[16], st[16];
    Matrix_Multiply(ts, translate, scale);
    Matrix_MultiplyF(st, scale, translate);
    EXPECT_FLOAT_EQ(Apply(ts, 1, 0, 0).x, 22);  // (1 + 10) x 2
    EXPECT_FLOAT_EQ(Apply(st, 1, 0, 0).x, 12);  // 1 x 2 + 10
}

// The block on a device: every setter draws what is pending and re-derives.
class MatrixBlock : public GfxRecordDevice {};

TEST_F(MatrixBlock, SettersDeriveWorldViewAndWorldViewProjection) {
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 0, 0, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1};
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_SetMatrix(kMatrixProjection, projection);
    Graphics_SetMatrix(kMatrixWorld, world);
    float got[16], wv[16], wvp[16];
    Matrix_Multiply(wv, world, view);
    Matrix_Multiply(wvp, wv, projection);
    Graphics_GetMatrix(kMatrixWorldView, got);
    ExpectMatrix(got, wv, "world-view");
    Graphics_GetMatrix(kMatrixWorldViewProjection, got);
    ExpectMatrix(got, wvp, "world-view-projection");
    // 0 view, 1 projection, 2 world, whoever asks.
    Graphics_GetMatrix(0, got);
    ExpectMatrix(got, view, "index 0");
    Graphics_GetMatrix(1, got);
    ExpectMatrix(got, projection, "index 1");
    Graphics_GetMatrix(2, got);
    ExpectMatrix(got, world, "index 2");
}

TEST_F(MatrixBlock, ProjectionAloneKeepsWorldViewAndRederivesTheProduct) {
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 0, 0, 1};
    Graphics_SetViewProjection(kIdentity, view, kIdentity);
    float worldView[16];
    Graphics_GetMatrix(kMatrixWorldView, worldView);
    const float projection[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics_TakeViewProjStale();
    Graphics_SetViewProjection(nullptr, nullptr, projection);
    float got[16], wvp[16];
    Graphics_GetMatrix(kMatrixWorldView, got);
    ExpectMatrix(got, worldView, "world-view");
    Matrix_Multiply(wvp, worldView, projection);
    Graphics_GetMatrix(kMatrixWorldViewProjection, got);
    ExpectMatrix(got, wvp, "world-view-projection");
    EXPECT_TRUE(Graphics_TakeViewProjStale());
    // The world alone leaves the view-projection as it was.
    Graphics_SetMatrix(kMatrixWorld, kIdentity);
    EXPECT_FALSE(Graphics_TakeViewProjStale());
}

TEST_F(MatrixBlock, NothingChangesWithoutADevice) {
    Graphics_SetMatrix(kMatrixView, kIdentity);
    CloseDevice();
    const float other[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    Graphics_SetMatrix(kMatrixView, other);
    Graphics_SetViewProjection(other, other, other);
    float got[16];
    Graphics_GetMatrix(kMatrixView, got);
    ExpectMatrix(got, kIdentity, "view");
}

TEST_F(MatrixBlock, RoomToScreenAddsHalfTheDrawableSizeTruncated) {
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -100, -50, 0, 1};
    Graphics_SetMatrix(kMatrixView, view);
    SetDrawableSize(641, 479);
    EXPECT_FLOAT_EQ(Graphics_RoomToScreenX(110, 0), 10 + 320);
    EXPECT_FLOAT_EQ(Graphics_RoomToScreenY(0, 60), 10 + 239);
}

}  // namespace
