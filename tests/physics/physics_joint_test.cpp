// Joints: every kind made by its builtin, fields 0-24 read and written per
// kind, gears, and joint records leaving with their bodies and worlds.
#include <gtest/gtest.h>

#include <cmath>

#include "physics_test_fixture.h"
#include "runner/physics/physics_joint.h"

namespace {

class PhysicsJointTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        AddObjects(2);
        a_ = Make(0, 100, 100);
        b_ = Make(1, 200, 100);
        Bind(Box(10, 10, 1), a_);
        Bind(Box(10, 10, 1), b_);
    }
    double Create(const char* name, std::vector<RValue> rest, std::string* error = nullptr) {
        std::vector<RValue> args{Real(a_->id), Real(b_->id)};
        args.insert(args.end(), rest.begin(), rest.end());
        return Call(name, args, a_, error).real;
    }
    double Get(double id, int field) { return Call("physics_joint_get_value", {Real(id), Real(field)}).real; }
    void Set(double id, int field, double v) { Call("physics_joint_set_value", {Real(id), Real(field), Real(v)}); }

    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
};

TEST_F(PhysicsJointTest, EveryKindWithItsFields) {
    const double distance =
        Create("physics_joint_distance_create", {Real(100), Real(100), Real(200), Real(100), Real(0)});
    const double rope =
        Create("physics_joint_rope_create", {Real(100), Real(100), Real(200), Real(100), Real(150), Real(0)});
    const double revolute = Create("physics_joint_revolute_create", {Real(150), Real(100), Real(-45), Real(45), Real(1),
                                                                     Real(10), Real(2), Real(1), Real(0)});
    const double prismatic = Create(
        "physics_joint_prismatic_create",
        {Real(150), Real(100), Real(1), Real(0), Real(-10), Real(10), Real(1), Real(5), Real(3), Real(1), Real(0)});
    const double pulley = Create("physics_joint_pulley_create", {Real(100), Real(0), Real(200), Real(0), Real(0),
                                                                 Real(0), Real(0), Real(0), Real(1), Real(0)});
    const double wheel = Create("physics_joint_wheel_create", {Real(150), Real(100), Real(0), Real(1), Real(1), Real(7),
                                                               Real(4), Real(3), Real(0.5), Real(0)});
    const double weld =
        Create("physics_joint_weld_create", {Real(150), Real(100), Real(30), Real(2), Real(0.25), Real(0)});
    const double friction = Create("physics_joint_friction_create", {Real(150), Real(100), Real(6), Real(8), Real(0)});
    for (const double id : {distance, rope, revolute, prismatic, pulley, wheel, weld, friction}) EXPECT_GT(id, 0);
    EXPECT_EQ(rope, distance + 1);  // ids count on

    struct Field {
        const char* what;
        double id;
        int field;
        double read;
    };
    const Field reads[] = {
        {"distance anchor A x", distance, 0, 100},
        {"distance anchor B x", distance, 2, 200},
        {"distance length in pixels", distance, 15, 100},
        {"rope maximum length", rope, 22, 150},
        {"revolute motor speed", revolute, 7, 2},
        {"revolute maximum torque", revolute, 10, 10},
        {"revolute lower limit", revolute, 19, -45},
        {"revolute upper limit", revolute, 20, 45},
        {"revolute limit on", revolute, 21, 1},
        {"prismatic motor speed", prismatic, 7, 3},
        {"prismatic maximum force", prismatic, 14, 5},
        {"pulley length A", pulley, 15, 100},
        {"pulley length B", pulley, 16, 100},
        {"wheel maximum torque", wheel, 10, 7},
        {"wheel frequency", wheel, 18, 3},
        {"wheel damping ratio", wheel, 17, 0.5},
        {"weld reference angle", weld, 8, -30 * 3.1415927 / 180},
        {"weld frequency", weld, 18, 2},
        {"friction maximum torque", friction, 23, 8},
        {"friction maximum force", friction, 24, 6},
        {"a field the kind lacks", weld, 7, 0},
        {"a field the kind lacks", friction, 15, 0},
    };
    for (const Field& f : reads) EXPECT_NEAR(Get(f.id, f.field), f.read, 1e-4) << f.what;

    const Field writes[] = {
        {"distance length", distance, 15, 120},        {"distance frequency", distance, 18, 4},
        {"distance damping ratio", distance, 17, 0.7}, {"rope maximum length", rope, 22, 80},
        {"revolute motor speed", revolute, 7, -1},     {"revolute lower limit", revolute, 19, -30},
        {"revolute upper limit", revolute, 20, 60},    {"revolute limit off", revolute, 21, 0},
        {"prismatic maximum force", prismatic, 14, 9}, {"wheel motor speed", wheel, 7, 5},
        {"weld damping ratio", weld, 17, 0.9},         {"friction maximum force", friction, 24, 11},
    };
    for (const Field& f : writes) {
        Set(f.id, f.field, f.read);
        EXPECT_NEAR(Get(f.id, f.field), f.read, 1e-4) << f.what;
    }
    Set(weld, 7, 5);  // not a motor: ignored
    EXPECT_EQ(Get(weld, 7), 0);
    // The spring reaches Box2D as stiffness and damping.
    const CPhysicsJoint* d = PhysicsJoint_Find(int32_t(distance));
    EXPECT_GT(static_cast<const b2DistanceJoint*>(d->joint)->GetStiffness(), 0);

    std::string error;
    Call("physics_joint_get_value", {Real(9999), Real(0)}, nullptr, &error);
    EXPECT_EQ(error, "A joint does not exist");
}

TEST_F(PhysicsJointTest, GearsOnlyJoinRevoluteOrPrismaticJoints) {
    const double revolute = Create("physics_joint_revolute_create", {Real(150), Real(100), Real(0), Real(0), Real(0),
                                                                     Real(0), Real(0), Real(0), Real(0)});
    const double distance =
        Create("physics_joint_distance_create", {Real(100), Real(100), Real(200), Real(100), Real(0)});
    CInstance* c = Make(0, 300, 100);
    Bind(Box(10, 10, 1), c);
    std::vector<RValue> args{Real(a_->id), Real(c->id), Real(150), Real(100), Real(0), Real(0),
                             Real(0),      Real(0),     Real(0),   Real(0),   Real(0)};
    const double second = Call("physics_joint_revolute_create", args, a_).real;
    EXPECT_EQ(
        Call("physics_joint_gear_create", {Real(b_->id), Real(c->id), Real(revolute), Real(distance), Real(1)}).real,
        -1);
    const double gear =
        Call("physics_joint_gear_create", {Real(b_->id), Real(c->id), Real(revolute), Real(second), Real(2)}).real;
    EXPECT_GT(gear, 0);
    // A gear holds its two joints: deleting one of them takes the gear along.
    Call("physics_joint_delete", {Real(second)});
    EXPECT_EQ(PhysicsJoint_Find(int32_t(gear)), nullptr);
    EXPECT_NE(PhysicsJoint_Find(int32_t(revolute)), nullptr);
    world_->Update(60, false);
    const double third = Call("physics_joint_revolute_create", args, a_).real;
    const double again =
        Call("physics_joint_gear_create", {Real(b_->id), Real(c->id), Real(revolute), Real(third), Real(1)}).real;
    EXPECT_GT(again, 0);
    // Deleting a body takes its joints and the gears made of them.
    CPhysicsWorld::DestroyBody(a_);
    for (const double id : {revolute, distance, third, again}) EXPECT_EQ(PhysicsJoint_Find(int32_t(id)), nullptr) << id;
    EXPECT_EQ(world_->world->GetJointCount(), 0);
    world_->Update(60, false);
    Call("physics_joint_delete", {Real(revolute)});  // does nothing now
}

TEST_F(PhysicsJointTest, RefusedBeforeBox2DSeesThem) {
    std::string error;
    EXPECT_EQ(Call("physics_joint_distance_create",
                   {Real(a_->id), Real(a_->id), Real(0), Real(0), Real(1), Real(1), Real(0)}, a_, &error)
                  .real,
              -1);
    EXPECT_EQ(error, "physics_joint_distance_create: A joint needs two different bodies");
    EXPECT_EQ(Create("physics_joint_revolute_create",
                     {Real(0), Real(0), Real(45), Real(-45), Real(1), Real(0), Real(0), Real(0), Real(0)}, &error),
              -1);
    EXPECT_NE(error, "");
    CInstance* plain = Make(0, 0, 0);
    Call("physics_joint_weld_create",
         {Real(plain->id), Real(b_->id), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0)}, a_, &error);
    EXPECT_EQ(error, "physics_joint_weld_create: An instance does not have an associated physics representation");
    Call("physics_joint_weld_create",
         {Real(123456), Real(b_->id), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0)}, a_, &error);
    EXPECT_EQ(error, "Unable to find instance: 123456");
    EXPECT_EQ(world_->world->GetJointCount(), 0);
}

TEST_F(PhysicsJointTest, AWorldThatIsNotCurrentTakesItsJointRecords) {
    auto* other = new CPhysicsWorld(0.1f, 60);
    b2BodyDef bd;
    b2Body* x = other->world->CreateBody(&bd);
    bd.position.Set(1, 0);
    b2Body* y = other->world->CreateBody(&bd);
    b2DistanceJointDef d;
    d.Initialize(x, y, x->GetPosition(), y->GetPosition());
    const int32_t id = PhysicsJoint_Create(other, d, PHYSICS_JOINT_DISTANCE)->id;
    delete other;
    EXPECT_EQ(PhysicsJoint_Find(id), nullptr);
    Call("physics_joint_delete", {Real(id)});  // reaches no freed joint
}

}  // namespace
