#include "runner/gfx/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/gfx_fixture.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/window/view_mapping.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

int g_methodCalls = 0;
int32_t g_eventObjectSeen = -2;
RValue* Counting(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    ++g_methodCalls;
    g_eventObjectSeen = g_ErrorContext.objectIndex;
    return result;
}

class Cameras : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        Instance_ResetAll();
        g_CameraManager.Reset();
        g_CameraManager.SetReservedMark(0);
        g_DefaultCameraId = -1;
        g_methodCalls = 0;
        room_.width = 1000;
        room_.height = 800;
        Room_SetCurrent(&room_, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        g_CameraManager.Reset();
        g_CameraManager.SetReservedMark(0);
        g_DefaultCameraId = -1;
        Instance_ResetAll();
        Error_ClearPending();
        RuntimeState_Reset();
    }
    // An instance the cameras can follow by id.
    CInstance* Target(float x, float y) {
        auto* i = new CInstance(x, y, 100001 + int32_t(made_++), -1, false);
        Instance_AddToIdHash(i);
        return i;
    }

    CRoom room_;
    int made_ = 0;
};

// One step of following, horizontally; the vertical axis mirrors it.
TEST_F(Cameras, FollowingKeepsTheBorderClampsToTheRoomAndObeysTheSpeed) {
    struct Case {
        const char* what;
        float x, width, border, speed, targetX;
        int32_t roomWidth;
        float expected;
    } cases[] = {
        {"borders meeting centre the target", 0, 100, 50, -1, 500, 1000, 450},
        {"inside the borders: still", 0, 100, 10, -1, 50, 1000, 0},
        {"past the left border", 100, 100, 10, -1, 105, 1000, 95},
        {"past the right border", 0, 100, 10, -1, 95, 1000, 5},
        {"the target's position is floored", 100, 100, 10, -1, 104.7f, 1000, 94},
        {"never left of the room", 50, 100, 10, -1, 3, 1000, 0},
        {"never past the room's right edge", 100, 100, 10, -1, 199, 200, 100},
        {"a view wider than the room ends negative", 0, 100, 10, -1, 20, 50, -50},
        {"speed 0 keeps the view still", 0, 100, 10, 0, 150, 1000, 0},
        {"speed 4 moves 4 towards the goal", 0, 100, 10, 4, 150, 1000, 4},
        {"and 4 back", 100, 100, 10, 4, 50, 1000, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        room_.width = c.roomWidth;
        CCamera* camera = g_CameraManager.CreateCamera();
        camera->viewX = c.x, camera->viewY = 0, camera->viewWidth = c.width, camera->viewHeight = 100;
        camera->borderX = c.border, camera->borderY = 10;
        camera->speedX = c.speed, camera->speedY = -1;
        camera->target = Target(c.targetX, 50)->id;
        camera->Update();
        EXPECT_FLOAT_EQ(camera->viewX, c.expected);
        EXPECT_FLOAT_EQ(camera->viewY, 0);
        // The matrices follow at once: the centre of the clip space is the view's centre.
        EXPECT_NEAR(camera->invViewProj[12], c.expected + c.width * 0.5f, 1e-2);
        EXPECT_FALSE(camera->IsViewBased());
        g_CameraManager.DestroyCamera(camera->id);
    }
    // Vertically, against the room's height.
    room_.height = 300;
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewWidth = 100, camera->viewHeight = 100, camera->speedY = -1, camera->borderY = 10;
    camera->target = Target(0, 295)->id;
    camera->Update();
    EXPECT_FLOAT_EQ(camera->viewY, 200);
}

TEST_F(Cameras, WhatIsFollowedAndWhatReplacesFollowing) {
    ObjectTable_Create();
    auto* object = new CObject();
    object->index = 3;
    ObjectTable_Insert(3, object);
    auto* dead = new CInstance(900, 0, 100050, 3, true);
    auto* live = new CInstance(600, 0, 100051, 3, true);
    g_CameraManager.EnsureScriptInstance();

    auto camera = [&](int32_t target) {
        CCamera* c = g_CameraManager.CreateCamera();
        c->viewWidth = 100, c->viewHeight = 100, c->speedX = -1, c->speedY = -1;
        c->borderX = 50, c->borderY = 50;
        c->target = target;
        return c;
    };
    // The first live instance of an object.
    dead->flags |= INSTANCE_FLAG_DESTROYED;
    CCamera* byObject = camera(3);
    byObject->Update();
    EXPECT_FLOAT_EQ(byObject->viewX, 550);
    // No live instance at all: the view stays, only its matrices are rebuilt.
    live->flags |= INSTANCE_FLAG_DEACTIVATED;
    CCamera* stays = camera(3);
    stays->viewX = 7;
    stays->matricesDirty = true;
    stays->Update();
    EXPECT_FLOAT_EQ(stays->viewX, 7);
    EXPECT_FALSE(stays->IsViewBased());
    live->flags &= ~uint32_t(INSTANCE_FLAG_DEACTIVATED);

    // An update script other than -1 replaces following, even one naming no script.
    CCamera* scripted = camera(3);
    const RValue five = Real(5);
    scripted->SetUpdateScript(&five);
    scripted->Update();
    EXPECT_FLOAT_EQ(scripted->viewX, 0);
    const RValue none = Real(-1);
    scripted->SetUpdateScript(&none);
    scripted->Update();
    EXPECT_FLOAT_EQ(scripted->viewX, 550);

    // A method runs with event_object reading the camera's id, and the value
    // before it afterwards.
    RValue method;
    Method_Create(&method, Counting, nullptr);
    CCamera* withMethod = camera(3);
    withMethod->SetUpdateScript(&method);
    RValue_Release(&method);
    g_ErrorContext.objectIndex = 42;
    withMethod->Update();
    EXPECT_EQ(g_methodCalls, 1);
    EXPECT_EQ(g_eventObjectSeen, withMethod->id);
    EXPECT_EQ(g_ErrorContext.objectIndex, 42);
    EXPECT_FLOAT_EQ(withMethod->viewX, 0);
    ASSERT_NE(withMethod->scriptHandle, nullptr);

    g_CameraManager.FreeRoomCameras();
    EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
    g_CameraManager.Reset();
    for (CInstance* i : {dead, live}) {
        Instance_Unlink(i);
        i->Free(false);
    }
    ObjectTable_Free();
}

TEST_F(Cameras, TheTwoDFlagAndTheKindOfEachRebuild) {
    CCamera camera;
    float m[16];
    struct Case {
        const char* what;
        bool projection;
        int element;
        float value;
        bool is2D;
    } cases[] = {
        {"a shear in the projection", true, 4, 0.5f, false},
        {"NaN where 0 belongs", true, 1, std::numeric_limits<float>::quiet_NaN(), false},
        {"a perspective projection", true, 11, 1.0f, false},
        {"a view turned out of the plane", false, 2, 0.1f, false},
        {"a scaled projection", true, 0, 3.0f, true},
        {"a translated view", false, 12, 40.0f, true},
    };
    for (const Case& c : cases) {
        Matrix_Identity(m);
        m[c.element] = c.value;
        if (c.projection) camera.SetProjMatrix(m);
        else camera.SetViewMatrix(m);
        EXPECT_EQ(camera.Is2D(), c.is2D) << c.what;
        Matrix_Identity(m);
        camera.SetProjMatrix(m);
        camera.SetViewMatrix(m);
        EXPECT_TRUE(camera.Is2D()) << c.what;
    }

    // A projection set to a perspective one stays perspective through rebuilds;
    // an orthographic rebuild of an empty view gives the identity projection.
    camera.viewWidth = 200, camera.viewHeight = 100;
    Matrix_BuildPerspective(m, 1, -0.5f, 1, 32000);
    camera.SetProjMatrix(m);
    camera.RebuildMatrices();
    EXPECT_NE(camera.proj[11], 0.0f);
    EXPECT_FLOAT_EQ(camera.invView[14], -200.0f);  // the eye sits one view width away
    Matrix_Identity(m);
    camera.SetProjMatrix(m);
    camera.viewWidth = 0;
    camera.RebuildMatrices();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.proj[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

    // A singular matrix: its inverse is the matrix itself, and the setter says so.
    float singular[16] = {};
    EXPECT_FALSE(camera.SetViewMatrix(singular));
    EXPECT_TRUE(camera.SetViewMatrix(m));
}

TEST_F(Cameras, TheTableFindsReusesAndFreesCameras) {
    CCamera* a = g_CameraManager.CreateCamera();
    CCamera* b = g_CameraManager.CreateCamera();
    CCamera* c = g_CameraManager.CreateCamera();
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(c->id, 2);
    EXPECT_EQ(g_CameraManager.LastHitIndex(), 2);
    EXPECT_EQ(g_CameraManager.GetCamera(-1), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(1), b);
    EXPECT_EQ(g_CameraManager.GetCamera(4), nullptr);

    // The active and the default camera forget a destroyed camera; the next
    // camera takes its entry.
    g_DefaultCameraId = a->id;
    room_.views[0].cameraId = b->id;
    g_CameraManager.EnsureScriptInstance();
    EXPECT_EQ(g_CameraManager.ViewSlot(0), a);
    EXPECT_EQ(g_CameraManager.ViewSlot(1), b);
    g_CameraManager.SetActiveCamera(b->id);
    g_CameraManager.DestroyCamera(b->id);
    g_CameraManager.DestroyCamera(a->id);
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
    EXPECT_EQ(g_CameraManager.ViewSlot(0), nullptr);
    EXPECT_EQ(g_CameraManager.ViewSlot(1), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(0), nullptr);
    EXPECT_EQ(g_CameraManager.CreateCamera()->id, 0);

    // Room end: room copies go unless kept with their room; a slot never
    // keeps a camera that is gone, even with no room current.
    CCamera* copy = g_CameraManager.CloneCamera(c->id);
    CCamera* kept = g_CameraManager.CloneCamera(c->id);
    kept->keptWithRoom = true;
    const int32_t copyId = copy->id, keptId = kept->id;
    g_CameraManager.FreeRoomCameras();
    EXPECT_EQ(g_CameraManager.GetCamera(copyId), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(keptId), kept);
    EXPECT_EQ(g_CameraManager.GetCamera(c->id), c);
    EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
    room_.views[0].cameraId = keptId;
    g_CameraManager.EnsureScriptInstance();
    Room_SetCurrent(nullptr, -1);
    g_CameraManager.DestroyCamera(keptId);
    EXPECT_EQ(g_CameraManager.ViewSlot(1), nullptr);
    g_CameraManager.FreeRoomCameras();
}

TEST_F(Cameras, AClonedRoomCameraCarriesItsSourcesSettings) {
    RoomView view;
    view.viewX = 10, view.viewY = 20, view.viewWidth = 300, view.viewHeight = 200;
    view.hSpeed = 3, view.vSpeed = -1, view.hBorder = 40, view.vBorder = 50, view.followObject = 7;
    CCamera* source = g_CameraManager.CreateFromRoomView(&view);
    const RValue script = Real(12);
    source->SetEndScript(&script);
    CCamera* clone = g_CameraManager.CloneCamera(source->id);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->roomCopy);
    EXPECT_FALSE(source->roomCopy);
    EXPECT_EQ(clone->target, 7);
    EXPECT_FLOAT_EQ(clone->speedX, 3);
    EXPECT_FLOAT_EQ(clone->borderY, 50);
    EXPECT_EQ(clone->endScript.real, 12);
    EXPECT_EQ(std::memcmp(clone->invViewProj, source->invViewProj, sizeof clone->invViewProj), 0);
    // Centred on the view: clip (0, 0) is room (160, 120).
    EXPECT_NEAR(source->invViewProj[12], 160, 1e-2);
    EXPECT_NEAR(source->invViewProj[13], 120, 1e-2);
    EXPECT_EQ(g_CameraManager.CloneCamera(-1), nullptr);
}

TEST_F(Cameras, TheSavedBlockRoundTripsAndADamagedOneChangesNothing) {
    CCamera* first = g_CameraManager.CreateCamera();
    CCamera* second = g_CameraManager.CreateCamera();
    CCamera* third = g_CameraManager.CreateCamera();
    second->viewX = 12.5f, second->viewY = -3, second->viewWidth = 320, second->viewHeight = 240;
    second->speedX = 4, second->speedY = -1, second->borderX = 32, second->borderY = 16, second->angle = 30;
    second->target = 100007;
    second->RebuildMatrices();
    second->matricesDirty = true;
    const RValue script = Real(9);
    second->SetBeginScript(&script);
    RValue method;
    Method_Create(&method, Counting, nullptr);
    second->SetEndScript(&method);
    RValue_Release(&method);
    float shear[16];
    Matrix_Identity(shear);
    shear[4] = 0.25f;
    first->SetProjMatrix(shear);
    g_CameraManager.DestroyCamera(third->id);  // an empty entry in the block

    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    g_CameraManager.SaveState(&buffer);
    const uint32_t size = buffer.position;
    CCamera saved;
    saved.CopyFrom(*second);
    g_CameraManager.Reset();
    g_CameraManager.CreateCamera()->viewX = 99;  // replaced by the load
    buffer.Seek(0, 0);
    ASSERT_TRUE(g_CameraManager.LoadState(&buffer));
    EXPECT_EQ(buffer.position, size);

    CCamera* back = g_CameraManager.GetCamera(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(g_CameraManager.Count(), 2);
    EXPECT_EQ(g_CameraManager.GetCamera(2), nullptr);
    EXPECT_EQ(std::memcmp(back->view, saved.view, sizeof saved.view), 0);
    EXPECT_EQ(std::memcmp(back->invViewProj, saved.invViewProj, sizeof saved.invViewProj), 0);
    EXPECT_FLOAT_EQ(back->viewX, 12.5f);
    EXPECT_FLOAT_EQ(back->viewY, -3);
    EXPECT_FLOAT_EQ(back->speedX, 4);
    EXPECT_FLOAT_EQ(back->borderY, 16);
    EXPECT_FLOAT_EQ(back->angle, 30);
    EXPECT_EQ(back->target, 100007);
    EXPECT_EQ(back->beginScript.real, 9);
    EXPECT_EQ(back->endScript.real, -1);  // a method comes back as none
    EXPECT_EQ(back->scriptHandle, nullptr);
    EXPECT_TRUE(back->IsViewBased());
    EXPECT_FALSE(g_CameraManager.GetCamera(0)->Is2D());
    EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(0)->viewX, 0);

    // Damaged blocks: refused before any camera is touched.
    auto overwrite = [&](uint32_t offset, double value) {
        Buffer_Standard copy(size, BUFFER_FIXED, 1);
        std::memcpy(copy.data, buffer.data, size);
        RValue v = Real(value);
        copy.Poke(offset, BUFFER_S32, &v);
        return g_CameraManager.LoadState(&copy);
    };
    struct Damage {
        const char* what;
        uint32_t offset;
        double value;
    } damages[] = {
        {"a count beyond the block", 0, 1e9},
        {"a negative count", 0, -2},
        {"an id past the count", 8, 4},
        {"more entries than the block holds", 0, 5},
    };
    const uint32_t recordSize = 4 + 4 * (6 * 16 + 9) + 4 * 6;
    ASSERT_EQ(size, 4 + 4 * 4 + 2 * recordSize);
    for (const Damage& d : damages) {
        EXPECT_FALSE(overwrite(d.offset, d.value)) << d.what;
        EXPECT_EQ(g_CameraManager.Count(), 2) << d.what;
        EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(1)->viewX, 12.5f) << d.what;
    }
    Buffer_Standard cut(size - 1, BUFFER_FIXED, 1);
    std::memcpy(cut.data, buffer.data, size - 1);
    EXPECT_FALSE(g_CameraManager.LoadState(&cut));
    EXPECT_EQ(g_CameraManager.Count(), 2);
}

TEST_F(Cameras, ScriptValuesOfTheWrongKindAreRefused) {
    CCamera* camera = g_CameraManager.CreateCamera();
    RValue text = Str("begin");
    {
        ConsoleCapture quiet;
        camera->SetBeginScript(&text);
    }
    EXPECT_STREQ(Error_LastText(), "camera_set_begin_script :: invalid script reference");
    RValue_Release(&text);
    Error_ClearPending();
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_SCRIPT, 4);
    camera->SetUpdateScript(&ref);
    EXPECT_FALSE(Error_Pending());
    EXPECT_EQ(camera->updateScript.kind, uint32_t(KIND_REF));
}

TEST_F(Cameras, TheViewMappingReadsCamerasThroughItsLookup) {
    Camera_InstallViewLookup();
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 100, camera->viewY = 50, camera->viewWidth = 200, camera->viewHeight = 100;
    camera->matricesDirty = true;
    ViewCamera out;
    ASSERT_TRUE(g_ViewCameraLookup(camera->id, &out));
    // Rebuilt from the view before it is read.
    EXPECT_NEAR(out.invViewProj[12], 200, 1e-2);
    EXPECT_NEAR(out.invViewProj[13], 100, 1e-2);
    EXPECT_FALSE(g_ViewCameraLookup(camera->id + 1, &out));
    Camera_UninstallViewLookup();
    EXPECT_EQ(g_ViewCameraLookup, nullptr);
}

// Applying a camera sets the view area it shows and hands drawing its
// projection flipped in y.
class CameraApply : public GfxRecordDevice {};

TEST_F(CameraApply, SetsTheViewAreaAndTheFlippedProjection) {
    struct Case {
        float x, y, width, height, angle;
    } cases[] = {{100, 50, 200, 100, 0}, {-30, 20, 64, 48, 90}};
    for (const Case& c : cases) {
        CCamera camera;
        camera.viewX = c.x, camera.viewY = c.y, camera.viewWidth = c.width, camera.viewHeight = c.height;
        camera.angle = c.angle;
        camera.matricesDirty = true;
        camera.ApplyMatrices();
        // The area's angle is read back from the matrices, so only the
        // rectangle is compared for a turned camera.
        const float* area = Graphics_GetViewArea();
        const float expected[5] = {c.x, c.y, c.width, c.height, c.angle};
        for (int i = 0; i < (c.angle == 0 ? 5 : 4); ++i) EXPECT_NEAR(area[i], expected[i], 1e-2) << c.angle << " " << i;
        const float* projection = Graphics_GetMatrixPtr(kMatrixProjection);
        EXPECT_FLOAT_EQ(projection[0], camera.proj[0]);
        EXPECT_FLOAT_EQ(projection[5], -camera.proj[5]);
        EXPECT_EQ(std::memcmp(Graphics_GetMatrixPtr(kMatrixView), camera.view, sizeof camera.view), 0);
    }
}

TEST(RectRotateBounds, TurnsTheCornersAboutThePivot) {
    const float rect[4] = {0, 0, 10, 20};
    float out[4];
    Rect_RotateBounds(out, rect, 0, 0, 90);
    const float expected[4] = {-20, 0, 0, 10};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << i;
    Rect_RotateBounds(out, rect, 5, 5, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], rect[i]) << i;
}

}  // namespace
