// The world and its step, collision categories, fixture definitions and the
// bodies bound to instances with their phy_ variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "physics_test_fixture.h"
#include "runner/code/error.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/run/frame_loop.h"
#include "runner/ui/ui_elements.h"
#include "runner/world/instance_commands.h"

namespace {

TEST(PhysicsSubSteps, FrameRatesAgainstUpdateSpeed) {
    struct Case {
        int32_t speed, fps;
        std::vector<float> steps;
    };
    const Case cases[] = {
        {60, 60, {1.0f / 60}},
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {60, 50, {1.0f / 60, (60.0f / 50 - 1) * (1.0f / 60)}},
        {30, 60, {0.5f * (1.0f / 30)}},
        {60, 0, {}},
        {60, -30, {}},
        {0, 60, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = Physics_SubSteps(c.speed, c.fps);
        ASSERT_EQ(got.size(), c.steps.size()) << c.speed << "/" << c.fps;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.steps[k]) << c.speed << "/" << c.fps;
    }
}

class PhysicsWorldTest : public PhysicsTest {};

TEST_F(PhysicsWorldTest, StepMovesBodiesAndWritesThemBackUnlessPaused) {
    AddObjects(1);
    CInstance* box = Make(0, 100, 50);
    ASSERT_EQ(Bind(Box(8, 8, 1), box), 0);
    box->image_angle = 0;
    world_->paused = true;
    world_->Update(60, false);
    EXPECT_EQ(box->y, 50.0f);
    EXPECT_EQ(world_->world->GetBodyList()->GetPosition().y, 5.0f);

    world_->paused = false;
    world_->world->GetBodyList()->SetAngularVelocity(1.0f);
    world_->Update(60, false);
    const b2Body* b = world_->world->GetBodyList();
    EXPECT_GT(b->GetPosition().y, 5.0f);  // gravity (0, 10) pulls toward +y
    EXPECT_FLOAT_EQ(box->y, b->GetPosition().y * (1.0f / 0.1f));
    EXPECT_FLOAT_EQ(box->image_angle, -b->GetAngle() * 180.0f / 3.1415927f);
    EXPECT_EQ(PhysicsNum(box, "phy_position_yprevious"), 50.0);

    // fps 0 or below: nothing at all.
    const float y = box->y;
    world_->Update(0, true);
    world_->Update(-1, true);
    EXPECT_EQ(box->y, y);
}

// The write-back passes over bodies that have not moved since it last wrote
// their instance, but whatever changed since still ends in the instance: a
// script's x on a sleeping body, a static body moved through phy_, a new scale.
TEST_F(PhysicsWorldTest, WriteBackStillWinsOverBodiesAtRest) {
    AddObjects(2);
    CInstance* box = Make(0, 100, 50);
    ASSERT_EQ(Bind(Box(8, 8, 1), box), 0);
    CInstance* block = Make(1, 200, 80);
    ASSERT_EQ(Bind(Box(8, 8, 0), block), 0);
    b2Body* boxBody = Physics_ObjectOf(box)->body;
    world_->Update(60, false);
    boxBody->SetAwake(false);
    world_->Update(60, false);
    const float boxX = boxBody->GetPosition().x / world_->scale;
    struct Case {
        const char* what;
        std::function<void()> change;
        CInstance* instance;
        std::function<float()> x;
    } cases[] = {
        {"x written on a sleeping body", [&] { box->x = 7; }, box, [&] { return boxX; }},
        {"static body moved through phy_position_x", [&] { ASSERT_TRUE(PhysicsSet(block, "phy_position_x", 30)); },
         block, [] { return 30.0f; }},
        {"a new scale", [&] { Call("physics_world_create", {Real(0.2)}); }, block,
         [&] { return Physics_ObjectOf(block)->body->GetPosition().x / 0.2f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_FALSE(boxBody->IsAwake());
        world_->Update(60, false);
        EXPECT_FLOAT_EQ(c.instance->x, c.x());
    }
}

TEST_F(PhysicsWorldTest, GravityWakesOnlyWhenNotZeroAndCloneKeepsSettings) {
    AddObjects(1);
    CInstance* box = Make(0, 0, 0);
    Bind(Box(4, 4, 1), box);
    b2Body* b = Physics_ObjectOf(box)->body;
    b->SetAwake(false);
    world_->SetGravity(0, 0);
    EXPECT_FALSE(b->IsAwake());
    world_->SetGravity(0, 9);
    EXPECT_TRUE(b->IsAwake());

    world_->iterations = 4;
    world_->paused = true;
    std::unique_ptr<CPhysicsWorld> copy(world_->Clone());
    EXPECT_EQ(copy->world->GetGravity().y, 9.0f);
    EXPECT_EQ(copy->iterations, 4);
    EXPECT_EQ(copy->scale, 0.1f);
    EXPECT_FALSE(copy->paused);
    EXPECT_EQ(copy->world->GetBodyCount(), 0);
}

TEST_F(PhysicsWorldTest, WorldBuiltinsAndTheirErrors) {
    std::string error;
    Call("physics_world_create", {Real(0.5)});
    EXPECT_EQ(world_->scale, 0.5f);  // an existing world only changes scale and speed
    Call("physics_world_gravity", {Real(1), Real(2)});
    EXPECT_EQ(world_->world->GetGravity().y, 2.0f);
    Call("physics_pause_enable", {Real(1)});
    EXPECT_TRUE(world_->paused);

    room_->physicsWorld = nullptr;
    Call("physics_world_gravity", {Real(1), Real(2)}, nullptr, &error);
    EXPECT_EQ(error, "The current room does not have a physics world representation");
    Call("physics_pause_enable", {Real(1)}, nullptr, &error);
    EXPECT_EQ(error, "physics_pause_enable() The current room does not have a physics world representation");
    Call("physics_world_create", {Real(0.2)});
    ASSERT_NE(room_->physicsWorld, nullptr);
    EXPECT_EQ(static_cast<CPhysicsWorld*>(room_->physicsWorld)->scale, 0.2f);
    delete static_cast<CPhysicsWorld*>(room_->physicsWorld);
    room_->physicsWorld = world_;

    Room_SetCurrent(nullptr, -1);
    Call("physics_world_create", {Real(0.2)}, nullptr, &error);
    EXPECT_EQ(error, "No room is available to create a physics world for");
    Room_SetCurrent(room_, 0);
}

TEST_F(PhysicsWorldTest, CategoriesUpToThirtyTwoAndParentsShareOne) {
    AddObjects(36);
    // 0 meets 1..33; 34 and 35 are children of 1 whose partners all come from it.
    for (int32_t k = 1; k <= 33; ++k) HandleCollisionWith(0, k);
    Object_FindByIndex(34)->parentIndex = 1;
    Object_FindByIndex(35)->parentIndex = 1;
    Object_LinkParents();
    EXPECT_EQ(world_->AssignCollisionCategory(0), 0);
    EXPECT_EQ(world_->AssignCollisionCategory(34), -1);  // no partner of its own
    for (int32_t k = 1; k <= 31; ++k) EXPECT_EQ(world_->AssignCollisionCategory(k), k);
    EXPECT_EQ(world_->categories[0].maskBits, 0xFFFFFFFEu);
    EXPECT_EQ(world_->categories[31].categoryBits, 0x80000000u);
    EXPECT_EQ(world_->categories[31].maskBits, 1u);

    std::string error;
    Error_ClearPending();
    EXPECT_EQ(world_->AssignCollisionCategory(32), -1);
    EXPECT_STREQ(Error_LastText(),
                 "Unable to assign a collision category for object o32.\nConsider using parenting to reduce collision "
                 "overheads where possible.");
    Error_ClearPending();
}

TEST_F(PhysicsWorldTest, ChildWithTheParentsPartnersTakesTheParentsCategory) {
    AddObjects(3);
    HandleCollisionWith(1, 0);
    HandleCollisionWith(2, 0);
    Object_FindByIndex(2)->parentIndex = 1;
    Object_LinkParents();
    const int32_t parent = world_->AssignCollisionCategory(1);
    EXPECT_EQ(world_->AssignCollisionCategory(2), parent);
}

// ---- fixture definitions ----

TEST_F(PhysicsWorldTest, FixtureIdsCountUpAndAreNotReused) {
    const int32_t first = int32_t(Call("physics_fixture_create", {}).real);
    Call("physics_fixture_delete", {Real(first)});
    const int32_t second = int32_t(Call("physics_fixture_create", {}).real);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(CPhysicsFixture_Find(first), nullptr);
    std::string error;
    Call("physics_fixture_set_density", {Real(first), Real(1)}, nullptr, &error);
    EXPECT_EQ(error, "The physics fixture does not exist");
}

TEST_F(PhysicsWorldTest, PolygonPointsMustGoClockwiseAndConvexUpToThirtyTwo) {
    world_->scale = 1;
    struct Case {
        std::vector<b2Vec2> points;
        size_t kept;
        const char* error;
    };
    const char* const wound =
        "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 32 points";
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, 3, ""},
        {{{0, 0}, {0, 10}, {10, 10}}, 2, wound},
        {{{0, 0}, {10, 0}, {10, 10}, {5, 2}}, 3, wound},  // concave: the point is not kept
    };
    for (const Case& c : cases) {
        const double id = Call("physics_fixture_create", {}).real;
        Call("physics_fixture_set_polygon_shape", {Real(id)});
        std::string error;
        for (const b2Vec2& p : c.points)
            Call("physics_fixture_add_point", {Real(id), Real(p.x), Real(p.y)}, nullptr, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(CPhysicsFixture_Find(int32_t(id))->points.size(), c.kept);
    }
    // A 33rd point of a convex clockwise polygon: refused with the limit, not kept.
    const double id = Call("physics_fixture_create", {}).real;
    Call("physics_fixture_set_polygon_shape", {Real(id)});
    std::string error;
    for (int k = 0; k < 33; ++k) {
        const double a = 2 * 3.14159265 * k / 33;
        Call("physics_fixture_add_point", {Real(id), Real(100 * std::cos(a)), Real(100 * std::sin(a))}, nullptr,
             &error);
        if (k < 32) {
            ASSERT_EQ(error, "") << k;
        }
    }
    EXPECT_EQ(error, wound);
    EXPECT_EQ(CPhysicsFixture_Find(int32_t(id))->points.size(), 32u);
}

TEST_F(PhysicsWorldTest, ChainsGrowPastThirtyTwoAndBindAsTwoSidedEdges) {
    CPhysicsFixture* f = CPhysicsFixture_Create();
    f->SetChain(false);
    for (int k = 0; k < 72; ++k) {
        ASSERT_TRUE(f->AddPoint(float(k), float(k % 2)));
        if (k == 31) {
            EXPECT_EQ(f->chainCapacity, 32);
        } else if (k == 47) {
            EXPECT_EQ(f->chainCapacity, 48);
        }
    }
    EXPECT_EQ(f->chainCapacity, 72);
    AddObjects(1);
    CInstance* i = Make(0, 0, 0);
    ASSERT_EQ(Bind(f, i), 0);
    const BoundFixture* bound = Physics_ObjectOf(i)->Fixture(0);
    ASSERT_EQ(bound->parts.size(), 71u);
    EXPECT_EQ(bound->parts[0]->GetType(), b2Shape::e_edge);
    EXPECT_FALSE(static_cast<const b2EdgeShape*>(bound->parts[0]->GetShape())->m_oneSided);
}

TEST_F(PhysicsWorldTest, PolygonOverEightPointsIsOneFixtureWithTheWholeMass) {
    AddObjects(1);
    CInstance* i = Make(0, 0, 0);
    CPhysicsFixture* f = CPhysicsFixture_Create();
    f->SetPolygon();
    const int n = 20;
    float area = 0;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * 3.14159265 * k / n;
        f->points.push_back(b2Vec2(float(std::cos(a)), float(std::sin(a))));
    }
    for (int k = 0; k < n; ++k) area += 0.5f * b2Cross(f->points[k], f->points[(k + 1) % n]);
    f->density = 2;
    ASSERT_EQ(Bind(f, i), 0);
    const CPhysicsObject* po = Physics_ObjectOf(i);
    EXPECT_EQ(po->fixtures.size(), 1u);
    EXPECT_EQ(po->Fixture(0)->parts.size(), 3u);  // 20 points: a fan of 8, 8 and 6
    EXPECT_NEAR(po->body->GetMass(), 2 * area, 2 * area * 1e-3);
    EXPECT_NEAR(po->body->GetLocalCenter().Length(), 0, 1e-4);
}

TEST_F(PhysicsWorldTest, ShapesBox2DWouldRefuseAreErrorsNotAssertions) {
    AddObjects(1);
    CInstance* i = Make(0, 0, 0);
    struct Case {
        const char* what;
        std::function<void(CPhysicsFixture*)> shape;
        const char* error;
    };
    const Case cases[] = {
        {"two points",
         [](CPhysicsFixture* f) {
             f->SetPolygon();
             f->points = {{0, 0}, {1, 0}};
         },
         "Too few vertices in polygon shape fixture for o0"},
        {"collinear",
         [](CPhysicsFixture* f) {
             f->SetPolygon();
             f->points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
         },
         "Too few vertices in polygon shape fixture for o0"},
        {"tiny",
         [](CPhysicsFixture* f) {
             f->SetPolygon();
             f->points = {{0, 0}, {1e-4f, 0}, {1e-4f, 1e-4f}};
         },
         "Too few vertices in polygon shape fixture for o0"},
        {"zero scale box", [](CPhysicsFixture* f) { f->SetBox(0, 0); },
         "Too few vertices in polygon shape fixture for o0"},
        {"no shape", [](CPhysicsFixture*) {}, "No fixture shape data present for o0\n"},
        {"one-point chain",
         [](CPhysicsFixture* f) {
             f->SetChain(false);
             f->points = {{0, 0}};
         },
         "Too few vertices in chain shape fixture for o0"},
    };
    for (const Case& c : cases) {
        CPhysicsFixture* f = CPhysicsFixture_Create();
        c.shape(f);
        Error_ClearPending();
        EXPECT_EQ(Bind(f, i), -1) << c.what;
        EXPECT_STREQ(Error_LastText(), c.error) << c.what;
        EXPECT_EQ(i->physics_body, nullptr) << c.what;
        Error_ClearPending();
    }
    EXPECT_EQ(world_->world->GetBodyCount(), 0);
}

// Box2D asserts when a body's inertia about its centre of mass rounds to
// nothing, which a small shape far from the body's origin brings about.
TEST_F(PhysicsWorldTest, ASmallFixtureFarFromItsBodyIsRefusedNotAsserted) {
    AddObjects(1);
    int32_t refused = 0;
    for (const float offset : {1e4f, 1e5f, 1e6f, 3e6f}) {
        CInstance* i = Make(0, 0, 0);
        CPhysicsFixture* f = CPhysicsFixture_Create();
        f->SetCircle(0.01f);
        f->density = 1;
        Error_ClearPending();
        const int32_t id = Bind(f, i, offset, 0);
        if (id < 0) {
            ++refused;
            EXPECT_STREQ(Error_LastText(), "The fixture of o0 lies too far from its body's origin for its size");
        }
        Error_ClearPending();
    }
    EXPECT_GT(refused, 0);
    world_->Update(60, false);
}

// ---- bodies ----

TEST_F(PhysicsWorldTest, BodyKindsFollowDensityKinematicAndTheFirstFixture) {
    AddObjects(1);
    CInstance* i = Make(0, 0, 0);
    Bind(Box(4, 4, 1), i);
    CPhysicsObject* po = Physics_ObjectOf(i);
    EXPECT_EQ(po->body->GetType(), b2_dynamicBody);
    EXPECT_EQ(Bind(Box(4, 4, 0), i), 1);  // a static definition keeps it dynamic
    EXPECT_EQ(po->body->GetType(), b2_dynamicBody);
    po->RemoveFixture(0);
    po->RemoveFixture(1);
    CPhysicsFixture* k = Box(4, 4, 0);
    k->kinematic = true;
    EXPECT_EQ(Bind(k, i), 2);  // ids go on counting
    EXPECT_EQ(po->body->GetType(), b2_kinematicBody);

    CInstance* wall = Make(0, 0, 0);
    Bind(Box(4, 4, 0), wall);
    EXPECT_EQ(PhysicsNum(wall, "phy_kinematic"), 0);
    PhysicsSet(wall, "phy_linear_velocity_x", 5);  // a static body set moving turns kinematic
    EXPECT_EQ(PhysicsNum(wall, "phy_kinematic"), 1);
    EXPECT_FLOAT_EQ(PhysicsNum(wall, "phy_linear_velocity_x"), 5);
}

TEST_F(PhysicsWorldTest, PhyVariablesReadAndWriteInRoomUnits) {
    GameSpeed_SetFPS(60);
    AddObjects(1);
    CInstance* i = Make(0, 10, 20);
    Bind(Box(4, 4, 1), i);
    b2Body* b = Physics_ObjectOf(i)->body;
    struct Case {
        const char* name;
        double value;
        std::function<float(const b2Body*)> library;
        float expected;
    };
    const Case cases[] = {
        {"phy_position_x", 30, [](const b2Body* b) { return b->GetPosition().x; }, 3.0f},
        {"phy_position_y", 40, [](const b2Body* b) { return b->GetPosition().y; }, 4.0f},
        {"phy_rotation", 90, [](const b2Body* b) { return b->GetAngle(); }, 3.1415927f / 2},
        {"phy_linear_velocity_x", 50, [](const b2Body* b) { return b->GetLinearVelocity().x; }, 5.0f},
        {"phy_speed_x", 2, [](const b2Body* b) { return b->GetLinearVelocity().x; }, 12.0f},
        {"phy_speed_y", -1, [](const b2Body* b) { return b->GetLinearVelocity().y; }, -6.0f},
        {"phy_angular_velocity", 180, [](const b2Body* b) { return b->GetAngularVelocity(); }, 3.1415927f},
        {"phy_linear_damping", 0.5, [](const b2Body* b) { return b->GetLinearDamping(); }, 0.5f},
        {"phy_angular_damping", 0.25, [](const b2Body* b) { return b->GetAngularDamping(); }, 0.25f},
        {"phy_bullet", 1, [](const b2Body* b) { return b->IsBullet() ? 1.0f : 0.0f; }, 1.0f},
        {"phy_fixed_rotation", 1, [](const b2Body* b) { return b->IsFixedRotation() ? 1.0f : 0.0f; }, 1.0f},
        {"phy_active", 0, [](const b2Body* b) { return b->IsEnabled() ? 1.0f : 0.0f; }, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(PhysicsSet(i, c.name, c.value)) << c.name;
        EXPECT_FLOAT_EQ(c.library(b), c.expected) << c.name;
        EXPECT_NEAR(PhysicsNum(i, c.name), c.value, 1e-4) << c.name;
    }
    EXPECT_NEAR(PhysicsNum(i, "phy_speed"), std::sqrt(2.0 * 2 + 1), 1e-5);
    EXPECT_FLOAT_EQ(PhysicsNum(i, "phy_mass"), b->GetMass());
    EXPECT_FLOAT_EQ(PhysicsNum(i, "phy_com_x"), 30);
    EXPECT_EQ(PhysicsNum(i, "phy_dynamic"), 1);
    for (const char* readOnly : {"phy_mass", "phy_speed", "phy_com_x", "phy_sleeping"})
        EXPECT_FALSE(PhysicsSet(i, readOnly, 1)) << readOnly;

    // Without a world the scaled ones read undefined.
    room_->physicsWorld = nullptr;
    const RValue unscaled = PhysicsVar(i, "phy_position_x");
    EXPECT_EQ(RValue_GetKind(&unscaled), uint32_t(KIND_UNDEFINED));
    room_->physicsWorld = world_;
    GameSpeed_SetFPS(0);
}

TEST_F(PhysicsWorldTest, BindExtOffsetsTurnWithTheInstance) {
    AddObjects(1);
    for (const float angle : {0.0f, 90.0f}) {
        CInstance* i = Make(0, 100, 100);
        i->image_angle = angle;
        CPhysicsFixture* f = CPhysicsFixture_Create();
        f->SetCircle(0.5f);
        const int32_t id =
            int32_t(Call("physics_fixture_bind_ext", {Real(f->id), Real(i->id), Real(32), Real(0)}).real);
        ASSERT_EQ(id, 0);
        const b2Fixture* part = Physics_ObjectOf(i)->Fixture(0)->parts[0];
        const b2Vec2 centre = part->GetBody()->GetWorldPoint(static_cast<const b2CircleShape*>(part->GetShape())->m_p);
        // 0: 32 pixels right of the origin; 90: the body turned -90 carries it 32 pixels left.
        EXPECT_NEAR(centre.x / world_->scale, angle == 0 ? 132 : 68, 1e-3) << angle;
        EXPECT_NEAR(centre.y / world_->scale, 100, 1e-3) << angle;
    }
}

TEST_F(PhysicsWorldTest, ForcesImpulsesAndMassProperties) {
    AddObjects(1);
    CInstance* i = Make(0, 0, 0);
    Bind(Box(10, 10, 1), i);
    b2Body* b = Physics_ObjectOf(i)->body;
    const float mass = b->GetMass();
    Call("physics_apply_impulse", {Real(0), Real(0), Real(mass * 2), Real(0)}, i);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, 2);
    EXPECT_FLOAT_EQ(b->GetAngularVelocity(), 0);  // through the centre: no turn
    // 1 m below the centre: (0, 1) × (mass, 0) turns it the negative way.
    Call("physics_apply_impulse", {Real(0), Real(10), Real(mass), Real(0)}, i);
    EXPECT_FLOAT_EQ(b->GetAngularVelocity(), -mass / b->GetInertia());
    Call("physics_apply_local_impulse", {Real(0), Real(0), Real(0), Real(mass)}, i);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().y, 1);

    Call("physics_mass_properties", {Real(3), Real(0), Real(0), Real(2)}, i);
    EXPECT_FLOAT_EQ(b->GetMass(), 3);
    EXPECT_FLOAT_EQ(PhysicsNum(i, "phy_inertia"), 2);
    // An inertia Box2D would assert on is refused.
    std::string error;
    Call("physics_mass_properties", {Real(3), Real(10), Real(0), Real(2)}, i, &error);
    EXPECT_NE(error, "");
    EXPECT_FLOAT_EQ(b->GetMass(), 3);

    EXPECT_FLOAT_EQ(Call("physics_get_density", {Real(0)}, i).real, 1);
    Call("physics_set_density", {Real(0), Real(2)}, i);
    EXPECT_FLOAT_EQ(b->GetMass(), 2 * 4.0f);
    Call("physics_set_friction", {Real(0), Real(-1)}, i);
    EXPECT_EQ(Call("physics_get_friction", {Real(0)}, i).real, 0);
    EXPECT_EQ(Call("physics_get_restitution", {Real(7)}, i).real, 0);  // not a fixture id

    CInstance* plain = Make(0, 0, 0);
    EXPECT_EQ(Call("physics_get_density", {Real(0)}, plain).real, -1);
    Call("physics_apply_force", {Real(0), Real(0), Real(1), Real(1)}, plain, &error);
    EXPECT_EQ(error, "The instance does not have an associated physics representation");
}

// An 8 x 8 sprite and a square shape, so that the object's instances get bodies.
void GiveBoxShape(CObject* o) {
    o->spriteIndex = World_BoxSprite(8, 8);
    static const float kSquare[] = {0, 0, 8, 0, 8, 8, 0, 8};
    o->shapePoints = static_cast<float*>(std::malloc(sizeof kSquare));
    std::memcpy(o->shapePoints, kSquare, sizeof kSquare);
    o->pointCount = 4;
    o->collisionShape = 1;
    o->density = 1;
}

// Every way an instance leaves a room takes its body with it.
TEST_F(PhysicsWorldTest, EveryInstancePathFreesItsBody) {
    AddObjects(2);
    GiveBoxShape(Object_FindByIndex(1));

    struct Path {
        const char* name;
        std::function<void(CRoom*, CInstance*)> leave;
    };
    const Path paths[] = {
        {"destroyed, then the step",
         [this](CRoom*, CInstance* i) {
             i->flags |= INSTANCE_FLAG_DESTROYED;
             world_->Update(60, false);
         }},
        {"removed from the room", [](CRoom* r, CInstance* i) { r->RemoveInstance(i, true); }},
        {"changed object", [](CRoom*, CInstance* i) { i->ChangeObject(0); }},
    };
    for (const Path& p : paths) {
        CInstance* i = room_->CreateInstance(16, 16, 1);  // a body from the object's settings
        ASSERT_NE(i->physics_body, nullptr) << p.name;
        EXPECT_EQ(Physics_ObjectOf(i)->body->GetType(), b2_dynamicBody) << p.name;
        p.leave(room_, i);
        EXPECT_EQ(i->physics_body, nullptr) << p.name;
        EXPECT_EQ(world_->world->GetBodyCount(), 0) << p.name;
    }
    // Changing to an object with physics makes a body from its settings.
    CInstance* plain = Make(0, 0, 0);
    plain->ChangeObject(1);
    EXPECT_NE(plain->physics_body, nullptr);
    // The world deleted with its room clears every body it held.
    CInstance* last = room_->CreateInstance(0, 0, 1);
    ASSERT_NE(last->physics_body, nullptr);
    delete world_;
    room_->physicsWorld = world_ = nullptr;
    EXPECT_EQ(last->physics_body, nullptr);
    EXPECT_EQ(plain->physics_body, nullptr);
}

TEST_F(PhysicsWorldTest, ObjectSettingsBuildTheBodyAsTheLoaderGivesThem) {
    AddObjects(1);
    CObject* o = Object_FindByIndex(0);
    o->spriteIndex = World_BoxSprite(8, 8);
    static const float kCircle[] = {4, 4, 4, 4};  // centre (4, 4), radius 4
    o->shapePoints = static_cast<float*>(std::malloc(sizeof kCircle));
    std::memcpy(o->shapePoints, kCircle, sizeof kCircle);
    o->pointCount = 2;
    o->collisionShape = 0;
    o->density = 0.5f;
    o->isSensor = true;
    CInstance* i = room_->CreateInstance(100, 100, 0);
    const CPhysicsObject* po = Physics_ObjectOf(i);
    ASSERT_NE(po, nullptr);
    // The body's origin is the circle's centre; the instance follows at the offset.
    EXPECT_FLOAT_EQ(po->body->GetPosition().x, (100 + 4) * 0.1f);
    EXPECT_TRUE(po->Fixture(0)->parts[0]->IsSensor());
    EXPECT_FLOAT_EQ(static_cast<const b2CircleShape*>(po->Fixture(0)->parts[0]->GetShape())->m_radius, 0.4f);
    world_->paused = false;
    world_->SetGravity(0, 0);
    world_->Update(60, false);
    EXPECT_FLOAT_EQ(i->x, 100);
}

// A UI layer's instance element makes its instance as a room makes its own:
// its object becomes the current one and it gets its body.
TEST_F(PhysicsWorldTest, AUILayerInstanceGetsItsBody) {
    AddObjects(2);
    GiveBoxShape(Object_FindByIndex(1));
    CLayer* layer = LayerManager_AddLayer(room_, 1, "hud", LAYER_SPACE_UI);
    ASSERT_NE(layer, nullptr);
    kv::uilayer::UILayerInstance element;
    element.objectIndex = 1;
    element.xOffset = 12, element.yOffset = 34;
    g_ErrorContext.objectIndex = -1;
    element.CreateRoomElement(layer, false);
    CInstance* i = Instance_FindById(element.createdId);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(g_ErrorContext.objectIndex, 1);
    EXPECT_NE(i->physics_body, nullptr);
    EXPECT_NE(element.roomElementId, -1);
}

}  // namespace
