// Ray casts, overlap tests, the registry of physics builtins, debug drawing
// through a recording b2Draw, and particles and their groups.
#include <gtest/gtest.h>

#include <cstring>

#include "physics_test_fixture.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/physics/physics_debug_draw.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_particles_draw.h"

namespace {

class PhysicsQueryTest : public PhysicsTest {};

double Field(const RValue& hit, const char* name) {
    const RValue* v = hit.obj->FindSlot(Variable_FindId(name));
    return v ? RValue_AsReal(v) : -12345;
}

TEST_F(PhysicsQueryTest, RayGivesTheNearestHitAllHitsOrUndefined) {
    AddObjects(2);
    CInstance* near = Make(0, 30, 0);
    CInstance* far = Make(1, 70, 0);
    Bind(Box(5, 5, 0), near);
    Bind(Box(5, 5, 0), far);
    const std::vector<RValue> ray{Real(0), Real(0), Real(100), Real(0)};
    auto cast = [&](std::vector<RValue> extra) {
        std::vector<RValue> args = ray;
        args.insert(args.end(), extra.begin(), extra.end());
        return Call("physics_raycast", args);
    };
    RValue targets{};
    targets.kind = KIND_UNDEFINED;
    ArrayRecord* list = RValue_NewOwnedArray(&targets);
    RValue t1 = Real(1), t0 = Real(0);
    ArrayRecord_Append(list, &t1);
    ArrayRecord_Append(list, &t0);

    HeldValue one = cast({targets});
    ASSERT_EQ(RValue_GetKind(&one), uint32_t(KIND_ARRAY));
    ASSERT_EQ(one.arr->length, 1);
    const RValue& hit = one.arr->elements[0];
    EXPECT_EQ(Field(hit, "instance"), near->id);
    EXPECT_NEAR(Field(hit, "hitpointX"), 25, 0.2);  // the skin radius is 0.01 m
    EXPECT_NEAR(Field(hit, "normalX"), -1, 1e-5);
    EXPECT_NEAR(Field(hit, "fraction"), 0.25, 2e-3);

    HeldValue all = cast({targets, Real(1)});
    ASSERT_EQ(RValue_GetKind(&all), uint32_t(KIND_ARRAY));
    ASSERT_EQ(all.arr->length, 2);
    EXPECT_EQ(Field(all.arr->elements[0], "instance"), far->id);  // in the order the targets list them

    HeldValue none = Call("physics_raycast", {Real(0), Real(50), Real(100), Real(50), Real(-3)});
    EXPECT_EQ(RValue_GetKind(&none), uint32_t(KIND_UNDEFINED));
    // An instance marked for destruction is left out like everywhere else.
    near->flags |= INSTANCE_FLAG_DESTROYED;
    HeldValue skipped = cast({Real(-3)});
    ASSERT_EQ(RValue_GetKind(&skipped), uint32_t(KIND_ARRAY));
    EXPECT_EQ(Field(skipped.arr->elements[0], "instance"), far->id);

    std::string error;
    Call("physics_raycast", {Real(0), Real(0), Real(1), Real(1)}, nullptr, &error);
    EXPECT_EQ(error, "physics_raycast() :: must have at least 5 parameters");
    RValue_Release(&targets);
}

TEST_F(PhysicsQueryTest, AnInstanceOverlapsItselfAndNotWhatIsFarAway) {
    AddObjects(2);
    CInstance* a = Make(0, 30, 30);
    CInstance* b = Make(1, 300, 30);
    Bind(Box(5, 5, 1), a);
    Bind(Box(5, 5, 1), b);
    EXPECT_EQ(Call("physics_test_overlap", {Real(30), Real(30), Real(0), Real(-1)}, a).real, 1);
    EXPECT_EQ(Call("physics_test_overlap", {Real(30), Real(30), Real(0), Real(1)}, a).real, 0);
    EXPECT_EQ(Call("physics_test_overlap", {Real(298), Real(30), Real(45), Real(1)}, a).real, 1);
    std::string error;
    CInstance* plain = Make(0, 0, 0);
    Call("physics_test_overlap", {Real(0), Real(0), Real(0), Real(-3)}, plain, &error);
    EXPECT_EQ(error, "The instance does not have an associated physics representation");
}

TEST_F(PhysicsQueryTest, EveryBuiltinIsRegisteredWithItsArgumentCount) {
    struct Row {
        const char* name;
        int32_t count;
    };
    const Row rows[] = {
        {"physics_world_create", 1},
        {"physics_world_gravity", 2},
        {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1},
        {"physics_world_draw_debug", 1},
        {"physics_pause_enable", 1},
        {"physics_fixture_create", 0},
        {"physics_fixture_set_kinematic", 1},
        {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2},
        {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2},
        {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2},
        {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2},
        {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3},
        {"physics_fixture_set_edge_shape", 5},
        {"physics_fixture_set_polygon_shape", 1},
        {"physics_fixture_set_chain_shape", 2},
        {"physics_fixture_add_point", 3},
        {"physics_fixture_bind", 2},
        {"physics_fixture_bind_ext", 4},
        {"physics_fixture_delete", 1},
        {"physics_apply_force", 4},
        {"physics_apply_impulse", 4},
        {"physics_apply_angular_impulse", 1},
        {"physics_apply_local_force", 4},
        {"physics_apply_local_impulse", 4},
        {"physics_apply_torque", 1},
        {"physics_mass_properties", 4},
        {"physics_draw_debug", 0},
        {"physics_test_overlap", 4},
        {"physics_remove_fixture", 2},
        {"physics_get_friction", 1},
        {"physics_get_density", 1},
        {"physics_get_restitution", 1},
        {"physics_set_friction", 2},
        {"physics_set_density", 2},
        {"physics_set_restitution", 2},
        {"physics_joint_distance_create", 7},
        {"physics_joint_rope_create", 8},
        {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13},
        {"physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", 12},
        {"physics_joint_gear_create", 5},
        {"physics_joint_weld_create", 8},
        {"physics_joint_friction_create", 7},
        {"physics_joint_enable_motor", 2},
        {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3},
        {"physics_joint_delete", 1},
        {"physics_particle_create", 8},
        {"physics_particle_delete", 1},
        {"physics_particle_delete_region_circle", 3},
        {"physics_particle_delete_region_box", 4},
        {"physics_particle_delete_region_poly", 1},
        {"physics_particle_set_flags", 2},
        {"physics_particle_set_category_flags", 2},
        {"physics_particle_draw", 4},
        {"physics_particle_draw_ext", 9},
        {"physics_particle_count", 0},
        {"physics_particle_get_data", 2},
        {"physics_particle_get_data_particle", 2},
        {"physics_particle_group_begin", 12},
        {"physics_particle_group_circle", 2},
        {"physics_particle_group_box", 3},
        {"physics_particle_group_polygon", 1},
        {"physics_particle_group_add_point", 3},
        {"physics_particle_group_end", 0},
        {"physics_particle_group_join", 2},
        {"physics_particle_group_delete", 1},
        {"physics_particle_group_count", 1},
        {"physics_particle_group_get_data", 3},
        {"physics_particle_group_get_mass", 1},
        {"physics_particle_group_get_inertia", 1},
        {"physics_particle_group_get_centre_x", 1},
        {"physics_particle_group_get_centre_y", 1},
        {"physics_particle_group_get_vel_x", 1},
        {"physics_particle_group_get_vel_y", 1},
        {"physics_particle_group_get_ang_vel", 1},
        {"physics_particle_group_get_x", 1},
        {"physics_particle_group_get_y", 1},
        {"physics_particle_group_get_angle", 1},
        {"physics_particle_set_group_flags", 2},
        {"physics_particle_get_group_flags", 1},
        {"physics_particle_get_max_count", 0},
        {"physics_particle_get_radius", 0},
        {"physics_particle_get_density", 0},
        {"physics_particle_get_damping", 0},
        {"physics_particle_get_gravity_scale", 0},
        {"physics_particle_set_max_count", 1},
        {"physics_particle_set_radius", 1},
        {"physics_particle_set_density", 1},
        {"physics_particle_set_damping", 1},
        {"physics_particle_set_gravity_scale", 1},
        {"physics_raycast", 5},
        {"physics_debug", 1},
    };
    int32_t previous = -1;
    for (const Row& r : rows) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(r.name, &id)) << r.name;
        const char* name = nullptr;
        BuiltinFunction function = nullptr;
        int32_t count = -2;
        Function_GetByIndex(id, &name, &function, &count);
        EXPECT_EQ(count, r.count) << r.name;
        EXPECT_GT(id, previous) << r.name;  // in the registry's order
        previous = id;
    }
}

// Records what Box2D asks the renderer to draw, in room pixels.
class RecordingDraw : public b2Draw {
public:
    explicit RecordingDraw(float scale) : scale_(scale) {}
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color&) override { NoteCentre("polygon", v, n); }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color&) override { NoteCentre("solid polygon", v, n); }
    void DrawCircle(const b2Vec2& c, float, const b2Color&) override { Note("circle", &c, 1); }
    void DrawSolidCircle(const b2Vec2& c, float, const b2Vec2&, const b2Color&) override {
        Note("solid circle", &c, 1);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2&, const b2Color&) override { Note("segment", &a, 1); }
    void DrawTransform(const b2Transform& xf) override { Note("transform", &xf.p, 1); }
    void DrawPoint(const b2Vec2& p, float, const b2Color&) override { Note("point", &p, 1); }
    std::vector<std::string> calls;

private:
    // Where a polygon's points start is Box2D's business: its centre is ours.
    void NoteCentre(const char* what, const b2Vec2* v, int32 n) {
        b2Vec2 c(0, 0);
        for (int32 k = 0; k < n; ++k) c += v[k];
        c *= 1.0f / float(n);
        Note(what, &c, n);
    }
    void Note(const char* what, const b2Vec2* v, int32 n) {
        calls.push_back(std::string(what) + " " + std::to_string(n) + " at " + std::to_string(int(v[0].x / scale_)) +
                        "," + std::to_string(int(v[0].y / scale_)));
    }
    float scale_;
};

TEST_F(PhysicsQueryTest, DebugDrawingFlagsChooseWhatBox2DDraws) {
    AddObjects(1);
    CInstance* box = Make(0, 50, 50);
    Bind(Box(10, 10, 0), box);
    RecordingDraw recorder(world_->scale);
    world_->world->SetDebugDraw(&recorder);
    struct Case {
        int flags;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, {"solid polygon 4 at 50,50"}},
        {4, {"transform 1 at 50,50"}},
        {16 | 32, {}},
    };
    for (const Case& c : cases) {
        recorder.calls.clear();
        recorder.SetFlags(PhysicsDebug_Flags(c.flags));
        world_->world->DebugDraw();
        EXPECT_EQ(recorder.calls, c.calls) << c.flags;
    }
    world_->world->SetDebugDraw(&world_->DebugRender());
    // A component of exactly 1 wraps to the byte 0.
    EXPECT_EQ(PhysicsDebug_Colour(b2Color(1.0f, 0.5f, 0.0f)), 0x00008000u);
}

// ---- particles ----

TEST_F(PhysicsQueryTest, GroupSlotsGrowAndAreReused) {
    auto group = [&](float x) {
        Call("physics_particle_group_begin", {Real(0), Real(0), Real(x), Real(0), Real(0), Real(0), Real(0), Real(0),
                                              Real(0xFFFFFF), Real(1), Real(1), Real(0)});
        Call("physics_particle_group_box", {Real(10), Real(10)});
        return Call("physics_particle_group_end", {}).real;
    };
    Call("physics_particle_set_radius", {Real(5)});
    PhysicsParticleSystem& p = world_->Particles();
    const size_t capacities[] = {1, 3, 3, 6};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(group(float(100 * k)), k);
        EXPECT_EQ(p.groups.size(), capacities[k]);
    }
    EXPECT_EQ(Call("physics_particle_group_count", {Real(1)}).real, 4);  // a 20 x 20 box of 10-pixel particles
    Call("physics_particle_group_delete", {Real(1)});
    EXPECT_EQ(group(500), 1);  // the freed slot
    // Joining 2 into 0 empties slot 2 and keeps 0's particles in one range.
    Call("physics_particle_group_join", {Real(0), Real(2)});
    EXPECT_EQ(Call("physics_particle_group_count", {Real(2)}).real, 0);
    EXPECT_EQ(Call("physics_particle_group_count", {Real(0)}).real, 8);
    EXPECT_EQ(Call("physics_particle_group_count", {Real(1)}).real, 4) << "the deleted group's leaving particles";
    const PhysicsParticleGroup* g0 = p.groups[0];
    for (int32_t i = g0->first; i < g0->first + g0->count; ++i) EXPECT_EQ(p.group[size_t(i)], 0);
    // Removed particles leave at the next step.
    const int32_t before = p.Count();
    world_->Update(60, false);
    EXPECT_EQ(p.Count(), before - 4);

    // A group with no shape or too few points is refused, never handed to Box2D.
    std::string error;
    Call("physics_particle_group_polygon", {});
    Call("physics_particle_group_add_point", {Real(0), Real(0)});
    Call("physics_particle_group_add_point", {Real(10), Real(0)});
    EXPECT_EQ(Call("physics_particle_group_end", {}, nullptr, &error).real, -1);
    EXPECT_NE(error, "");
    // Nor is a grid of more particles than a frame could make.
    Call("physics_particle_set_radius", {Real(0.01)});
    Call("physics_particle_group_box", {Real(1e6), Real(1e6)});
    const int32_t count = p.Count();
    EXPECT_EQ(Call("physics_particle_group_end", {}, nullptr, &error).real, -1);
    EXPECT_EQ(error, "physics_particle_group_end: the group would hold more than 16777216 particles");
    EXPECT_EQ(p.Count(), count);
    Call("physics_particle_delete", {Real(99999)}, nullptr, &error);
    EXPECT_EQ(error, "physics_particle_delete: particle index 99999 is out of range");
}

TEST_F(PhysicsQueryTest, ParticlesLeaveByIndexAndRegionAtTheNextStep) {
    struct Case {
        const char* what;
        const char* builtin;
        std::vector<RValue> args;
        int32_t left;
    };
    // A triangle round x = 40 and 50 (pixels), as a list of x, y pairs.
    auto* triangle = new CDS_List();
    for (const double v : {35.0, -5.0, 55.0, -5.0, 45.0, 20.0}) {
        const RValue r = Real(v);
        triangle->Add(&r);
    }
    const int32_t list = DsList_ReserveId(triangle);
    // Ten particles at x = 0, 10, ..., 90 on y = 0.
    const Case cases[] = {
        {"index", "physics_particle_delete", {Real(3)}, 9},
        {"box", "physics_particle_delete_region_box", {Real(20), Real(0), Real(15), Real(5)}, 7},
        {"circle", "physics_particle_delete_region_circle", {Real(90), Real(0), Real(12)}, 8},
        {"polygon", "physics_particle_delete_region_poly", {Real(list)}, 8},
        {"zombie", "physics_particle_set_flags", {Real(6), Real(kParticleZombie)}, 9},
    };
    world_->SetGravity(0, 0);
    for (const Case& c : cases) {
        PhysicsParticleSystem& p = world_->Particles();
        for (int k = 0; k < 10; ++k) p.Create(0, b2Vec2(float(k), 0), b2Vec2(0, 0), 0, 0, -1);
        Call(c.builtin, c.args);
        EXPECT_EQ(p.Count(), 10) << c.what;  // indices hold until the step
        world_->Update(60, false);
        EXPECT_EQ(p.Count(), c.left) << c.what;
        std::fill(p.removing.begin(), p.removing.end(), 1);
        world_->Update(60, false);
    }
    Ds_DestroyAll();
    Ds_ResetTables();
}

TEST_F(PhysicsQueryTest, ParticleDataLaysOutItsFieldsAndKeepsThePosition) {
    for (int k = 0; k < 10; ++k)
        Call("physics_particle_create",
             {Real(0), Real(10 * k), Real(20), Real(1), Real(2), Real(0x0000FF), Real(1), Real(7)});
    const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(buffer);
    b->position = 4;
    Call("physics_particle_get_data", {Real(buffer), Real(2 | 8 | 16)});
    EXPECT_EQ(b->position, 4u);
    ASSERT_GE(b->size, 4u + 10 * 16);
    float x, y;
    uint32_t colour;
    int32_t category;
    std::memcpy(&x, b->data + 4 + 16, 4);
    std::memcpy(&y, b->data + 8 + 16, 4);
    std::memcpy(&colour, b->data + 12 + 16, 4);
    std::memcpy(&category, b->data + 16 + 16, 4);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 20);
    EXPECT_EQ(colour, 0xFFFF0000u);  // alpha, red, green, blue
    EXPECT_EQ(category, 7);
    EXPECT_EQ(b->usedSize, 4u + 10 * 16);
    Buffer_Free(buffer);

    // A fixed buffer without room for it all takes what fits, value by value.
    const int32_t fixed = Buffer_Create(64, BUFFER_FIXED, 1);
    IBuffer* f = Buffer_Get(fixed);
    Call("physics_particle_get_data", {Real(fixed), Real(2 | 8 | 16)});
    EXPECT_EQ(f->size, 64u);
    std::memcpy(&x, f->data + 48, 4);
    EXPECT_FLOAT_EQ(x, 30);  // the fourth particle, the last that fits
    Buffer_Free(fixed);
}

TEST_F(PhysicsQueryTest, ParticlesFallAndRestOnAStaticFixture) {
    AddObjects(1);
    CInstance* floor = Make(0, 100, 200);
    Bind(Box(100, 10, 0), floor);
    Call("physics_particle_set_radius", {Real(2)});
    for (int k = 0; k < 5; ++k)
        Call("physics_particle_create",
             {Real(0), Real(80 + 10 * k), Real(100), Real(0), Real(0), Real(0), Real(1), Real(0)});
    for (int frame = 0; frame < 180; ++frame) world_->Update(60, false);
    const PhysicsParticleSystem& p = world_->Particles();
    for (int32_t i = 0; i < p.Count(); ++i) {
        EXPECT_NEAR(p.position[size_t(i)].y / world_->scale, 190 - 2, 1.0);
        EXPECT_NEAR(p.velocity[size_t(i)].y, 0, 0.05);
    }
}

TEST_F(PhysicsQueryTest, QuadsGoInBatchesOfWholeQuads) { EXPECT_EQ(PhysicsParticles_BatchVertices(), 16380); }

}  // namespace
