// Contacts as collision events: one record per fixture pair per update with
// every manifold, the phy_collision_ variables inside the events, sensors,
// the manifold limit, and records of bodies destroyed while events run.
#include <gtest/gtest.h>

#include <algorithm>

#include "physics_test_fixture.h"
#include "support/capture.h"

namespace {

class PhysicsContactTest : public PhysicsTest {
protected:
    // A dynamic 20 x 20 box resting on a static one, each object's collision
    // handler naming the other.
    void RestingPair() {
        AddObjects(2);
        HandleCollisionWith(0, 1);
        HandleCollisionWith(1, 0);
        top_ = Make(0, 100, 80);
        ground_ = Make(1, 100, 100);
        ASSERT_EQ(Bind(Box(10, 10, 1), top_), 0);
        ASSERT_EQ(Bind(Box(10, 10, 0), ground_), 0);
    }
    CInstance* top_ = nullptr;
    CInstance* ground_ = nullptr;
};

TEST_F(PhysicsContactTest, TwoSubStepsGiveOneRecordWithBothManifoldsAndOneEventEach) {
    RestingPair();
    world_->Update(30, false);  // update speed 60 at 30 fps: two steps
    ASSERT_EQ(g_physicsMet.size(), 2u);
    const PhysicsMet& a = g_physicsMet[0];
    const PhysicsMet& b = g_physicsMet[1];
    EXPECT_NE(a.self, b.self);
    EXPECT_EQ(a.other, b.self);
    EXPECT_EQ(a.points, 4);  // two manifolds of two points
    EXPECT_EQ(b.points, 4);
    EXPECT_NEAR(a.x0, b.x0, 1e-3);
    EXPECT_GT(a.x0, 89);
    EXPECT_LT(a.x0, 111);
    // Each side reads the normal pointing at the other.
    EXPECT_FLOAT_EQ(a.nx0, -b.nx0);
    EXPECT_FLOAT_EQ(a.ny0, -b.ny0);
    const PhysicsMet& onTop = a.self == top_->id ? a : b;
    EXPECT_FLOAT_EQ(onTop.ny0, 1);
    // Past the last point the variable keeps its preset value.
    EXPECT_EQ(RValue_GetKind(&a.x1), uint32_t(KIND_UNSET));
    // Outside an event there is no contact.
    EXPECT_EQ(PhysicsNum(top_, "phy_collision_points"), 0);
    EXPECT_EQ(world_->contactCount, 0);
}

TEST_F(PhysicsContactTest, NoCategoryPairNoContact) {
    AddObjects(2);
    CInstance* a = Make(0, 100, 80);
    CInstance* b = Make(1, 100, 100);
    Bind(Box(10, 10, 1), a);
    Bind(Box(10, 10, 0), b);
    const float before = a->y;
    for (int k = 0; k < 30; ++k) world_->Update(60, false);
    EXPECT_TRUE(g_physicsMet.empty());
    EXPECT_GT(a->y, before + 10);  // fell through: no collision pair, no contact
}

TEST_F(PhysicsContactTest, SensorBeginsOnceAndIsNeverSolved) {
    AddObjects(2);
    HandleCollisionWith(0, 1);
    CInstance* sensor = Make(0, 100, 100);
    CInstance* body = Make(1, 100, 100);
    CPhysicsFixture* s = CPhysicsFixture_Create();
    s->SetCircle(1.0f);
    s->sensor = true;
    s->density = 1;  // Box2D pairs nothing with two static bodies
    Bind(s, sensor);
    Bind(Box(5, 5, 0), body);
    world_->SetGravity(0, 0);
    world_->Update(60, false);
    ASSERT_EQ(g_physicsMet.size(), 1u);  // only the sensor's object has a handler
    EXPECT_EQ(g_physicsMet[0].self, sensor->id);
    EXPECT_EQ(g_physicsMet[0].points, 0);  // a sensor contact has no manifold points
    world_->Update(60, false);
    EXPECT_EQ(g_physicsMet.size(), 1u);
    EXPECT_EQ(sensor->y, 100);
}

TEST_F(PhysicsContactTest, TheNinthManifoldIsDroppedWithAWarning) {
    RestingPair();
    world_->updateSpeed = 600;  // ten steps a frame
    ConsoleCapture capture;
    world_->Update(60, false);
    ASSERT_EQ(g_physicsMet.size(), 2u);
    EXPECT_EQ(g_physicsMet[0].points, 16);
    EXPECT_EQ(std::count(capture.lines().begin(), capture.lines().end(),
                         std::string("WARNING: Too many manifolds in collision\n")),
              2);
}

TEST_F(PhysicsContactTest, ABodyDestroyedByTheFirstEventMissesTheSecond) {
    RestingPair();
    g_physicsOnHit = [](CInstance*, CInstance* other) { CPhysicsWorld::DestroyBody(other); };
    world_->Update(60, false);
    EXPECT_EQ(g_physicsMet.size(), 1u);
    EXPECT_EQ(world_->world->GetBodyCount(), 1);
}

TEST_F(PhysicsContactTest, MarkedInstancesGetNoEvents) {
    RestingPair();
    world_->Update(60, false);
    g_physicsMet.clear();
    top_->flags |= INSTANCE_FLAG_DESTROY_DEFERRED;
    world_->Update(60, false);
    EXPECT_TRUE(g_physicsMet.empty());
}

TEST_F(PhysicsContactTest, KeyedAndLinearMergesAgree) {
    for (const bool linear : {false, true}) {
        g_physicsMet.clear();
        world_->linearContactMerge = linear;
        if (!top_) RestingPair();
        world_->Update(30, false);
        ASSERT_EQ(g_physicsMet.size(), 2u) << linear;
        EXPECT_EQ(g_physicsMet[0].points, 4) << linear;
    }
}

}  // namespace
