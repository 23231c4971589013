// The physics builtins: the world, fixture definitions, bodies, joints,
// particles, debug drawing and the queries.
#include "runner/physics/physics_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/object.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/physics/physics_debug_draw.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_particles_draw.h"
#include "runner/physics/physics_world.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

namespace {

#define KV_BUILTIN(name)                                                                                            \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* a)

constexpr float kPi = 3.1415927f;
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoPhysics = "The instance does not have an associated physics representation";

void SetReal(RValue& result, double v) { Builtin_SetReal(result, v); }

// The current room's world, or null after raising `error` (kNoWorld when null).
CPhysicsWorld* WorldOr(const char* error = nullptr) {
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) Error_Raise("%s", error ? error : kNoWorld);
    return w;
}

bool IsLiveInstance(ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }

// Every instance a target selects that is neither marked, deactivated nor
// held back by rollback.
template <typename Fn>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, Fn&& fn) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        if (!IsLiveInstance(o)) continue;
        auto* i = static_cast<CInstance*>(o);
        if (i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROY_DEFERRED)) continue;
        if (!fn(i)) return;
    }
}

// ---- the world ----

KV_BUILTIN(F_WorldCreate) {
    CRoom* room = Room_Current();
    if (!room) {
        Error_Raise("No room is available to create a physics world for");
        return;
    }
    const float scale = ZZGF(a, 0);
    const int32_t speed = int32_t(Physics_Fps());
    if (!(scale > 0) || !std::isfinite(scale)) {
        Error_Raise("physics_world_create: the scale must be a positive number of metres per pixel");
        return;
    }
    if (auto* w = static_cast<CPhysicsWorld*>(room->physicsWorld)) {
        w->scale = scale;
        w->updateSpeed = speed;
        return;
    }
    room->physicsWorld = new CPhysicsWorld(scale, speed);
}

CPhysicsWorld* RoomWorldOr() {
    if (!Room_Current()) {
        Error_Raise("No room is available to create a physics world for");
        return nullptr;
    }
    return WorldOr();
}

KV_BUILTIN(F_WorldGravity) {
    CPhysicsWorld* w = RoomWorldOr();
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    if (w && Physics_Check(std::isfinite(x) && std::isfinite(y), "The gravity is not a number")) w->SetGravity(x, y);
}
KV_BUILTIN(F_WorldUpdateSpeed) {
    if (CPhysicsWorld* w = RoomWorldOr()) w->updateSpeed = ZZGI32(a, 0);
}
KV_BUILTIN(F_WorldUpdateIterations) {
    if (CPhysicsWorld* w = RoomWorldOr()) w->iterations = ZZGI32(a, 0);
}
KV_BUILTIN(F_PauseEnable) {
    if (CPhysicsWorld* w =
            WorldOr("physics_pause_enable() The current room does not have a physics world representation"))
        w->paused = ZZGB(a, 0);
}
KV_BUILTIN(F_Debug) { Physics_SetDebug(ZZGB(a, 0)); }

KV_BUILTIN(F_WorldDrawDebug) {
    CPhysicsWorld* w = WorldOr();
    if (w) PhysicsDebug_DrawWorld(w, ZZGI32(a, 0));
}
KV_BUILTIN(F_DrawDebug) {
    CPhysicsWorld* w = WorldOr();
    if (w && self) PhysicsDebug_DrawInstance(w, self);
}

// ---- fixture definitions ----

CPhysicsFixture* FixtureArg(RValue* a) {
    CPhysicsFixture* f = CPhysicsFixture_Find(ZZGI32(a, 0));
    if (!f) Error_Raise("The physics fixture does not exist");
    return f;
}
// A fixture and the world whose scale its lengths take.
bool FixtureAndWorld(RValue* a, CPhysicsFixture** f, CPhysicsWorld** w) {
    *f = FixtureArg(a);
    if (!*f) return false;
    *w = WorldOr();
    return *w != nullptr;
}

KV_BUILTIN(F_FixtureCreate) { SetReal(result, CPhysicsFixture_Create()->id); }
KV_BUILTIN(F_FixtureDelete) { CPhysicsFixture_Delete(ZZGI32(a, 0)); }
KV_BUILTIN(F_FixtureCircle) {
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, &f, &w)) f->SetCircle(ZZGF(a, 1) * w->scale);
}
KV_BUILTIN(F_FixtureBox) {
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, &f, &w)) f->SetBox(ZZGF(a, 1) * w->scale, ZZGF(a, 2) * w->scale);
}
KV_BUILTIN(F_FixturePolygon) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->SetPolygon();
}
KV_BUILTIN(F_FixtureEdge) {
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, &f, &w))
        f->SetEdge(ZZGF(a, 1) * w->scale, ZZGF(a, 2) * w->scale, ZZGF(a, 3) * w->scale, ZZGF(a, 4) * w->scale);
}
KV_BUILTIN(F_FixtureChain) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->SetChain(ZZGB(a, 1));
}
KV_BUILTIN(F_FixtureAddPoint) {
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (!FixtureAndWorld(a, &f, &w)) return;
    if (!f->AddPoint(ZZGF(a, 1) * w->scale, ZZGF(a, 2) * w->scale))
        Error_Raise("The fixture must be a polygon shape, convex, ordered clockwise and have no more than %d points",
                    kPhysicsMaxPolygonPoints);
}
KV_BUILTIN(F_FixtureDensity) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->density = ZZGF(a, 1);
}
KV_BUILTIN(F_FixtureFriction) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->friction = std::max(0.0f, ZZGF(a, 1));
}
KV_BUILTIN(F_FixtureRestitution) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->restitution = ZZGF(a, 1);
}
KV_BUILTIN(F_FixtureGroup) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->group = int16_t(ZZGI32(a, 1));
}
KV_BUILTIN(F_FixtureSensor) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->sensor = ZZGB(a, 1);
}
KV_BUILTIN(F_FixtureLinearDamping) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->linearDamping = ZZGF(a, 1);
}
KV_BUILTIN(F_FixtureAngularDamping) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->angularDamping = ZZGF(a, 1);
}
KV_BUILTIN(F_FixtureAwake) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->awake = ZZGB(a, 1);
}
KV_BUILTIN(F_FixtureKinematic) {
    if (CPhysicsFixture* f = FixtureArg(a)) f->kinematic = true;
}

void Bind(RValue& result, CInstance* self, CInstance* other, RValue* a, float ox, float oy) {
    SetReal(result, -1);
    CPhysicsFixture* f = FixtureArg(a);
    if (!f) return;
    CPhysicsWorld* w = WorldOr("Cannot bind a fixture if no physics world exists for the current room");
    if (!w) return;
    int32_t last = -1;
    ForEachTarget(ZZGI32(a, 1), self, other, [&](CInstance* i) {
        last = w->BindFixture(f, i, ox, oy, false);
        return true;
    });
    SetReal(result, last);
}
KV_BUILTIN(F_FixtureBind) { Bind(result, self, other, a, 0, 0); }
KV_BUILTIN(F_FixtureBindExt) { Bind(result, self, other, a, ZZGF(a, 2), ZZGF(a, 3)); }

// ---- bodies ----

// Self's physics object in a room with a world, or null (raised).
CPhysicsObject* SelfBody(CInstance* self, bool needWorld = true) {
    CPhysicsObject* po = self ? Physics_ObjectOf(self) : nullptr;
    if (!po) {
        Error_Raise("%s", kNoPhysics);
        return nullptr;
    }
    if (needWorld && !WorldOr()) return nullptr;
    return po;
}

bool Finite(std::initializer_list<float> values) {
    for (const float v : values)
        if (!std::isfinite(v)) return Physics_Check(false, "A physics argument is not a number");
    return true;
}

void ApplyAt(CInstance* self, RValue* a, bool impulse, bool local) {
    CPhysicsObject* po = SelfBody(self);
    if (!po) return;
    const float s = po->world->scale;
    b2Vec2 point(ZZGF(a, 0) * s, ZZGF(a, 1) * s), v(ZZGF(a, 2), ZZGF(a, 3));
    if (!Finite({point.x, point.y, v.x, v.y})) return;
    b2Body* b = po->body;
    if (local) {
        point = b->GetWorldPoint(point);
        v = b->GetWorldVector(v);
    }
    if (b->GetType() != b2_dynamicBody) return;
    if (impulse) b->ApplyLinearImpulse(v, point, true);
    else b->ApplyForce(v, point, true);
}
KV_BUILTIN(F_ApplyForce) { ApplyAt(self, a, false, false); }
KV_BUILTIN(F_ApplyImpulse) { ApplyAt(self, a, true, false); }
KV_BUILTIN(F_ApplyLocalForce) { ApplyAt(self, a, false, true); }
KV_BUILTIN(F_ApplyLocalImpulse) { ApplyAt(self, a, true, true); }
KV_BUILTIN(F_ApplyTorque) {
    CPhysicsObject* po = SelfBody(self, false);
    const float t = ZZGF(a, 0);
    if (po && Finite({t}) && po->body->GetType() == b2_dynamicBody) po->body->ApplyTorque(t, true);
}
KV_BUILTIN(F_ApplyAngularImpulse) {
    CPhysicsObject* po = SelfBody(self);
    const float t = ZZGF(a, 0);
    if (po && Finite({t}) && po->body->GetType() == b2_dynamicBody) po->body->ApplyAngularImpulse(t, true);
}
KV_BUILTIN(F_MassProperties) {
    CPhysicsObject* po = SelfBody(self);
    if (!po) return;
    b2MassData m;
    m.mass = ZZGF(a, 0);
    m.center.Set(ZZGF(a, 1) * po->world->scale, ZZGF(a, 2) * po->world->scale);
    m.I = ZZGF(a, 3);
    if (!Finite({m.mass, m.center.x, m.center.y, m.I})) return;
    // Box2D asserts when the inertia about the centre of mass is not positive.
    if (m.I > 0 && !po->body->IsFixedRotation() && m.I - m.mass * b2Dot(m.center, m.center) <= 0) {
        Error_Raise("physics_mass_properties: the inertia must exceed mass times the squared distance of the centre");
        return;
    }
    po->body->SetMassData(&m);
}

b2Fixture* FirstPart(CInstance* self, int32_t id) {
    CPhysicsObject* po = Physics_ObjectOf(self);
    BoundFixture* f = po ? po->Fixture(id) : nullptr;
    return f && !f->parts.empty() ? f->parts.front() : nullptr;
}
void GetProperty(RValue& result, CInstance* self, RValue* a, int which) {
    if (!self || !Physics_ObjectOf(self)) {
        SetReal(result, -1);
        return;
    }
    const b2Fixture* f = FirstPart(self, ZZGI32(a, 0));
    SetReal(result, !f ? 0 : which == 0 ? f->GetDensity() : which == 1 ? f->GetFriction() : f->GetRestitution());
}
KV_BUILTIN(F_GetDensity) { GetProperty(result, self, a, 0); }
KV_BUILTIN(F_GetFriction) { GetProperty(result, self, a, 1); }
KV_BUILTIN(F_GetRestitution) { GetProperty(result, self, a, 2); }
void SetProperty(RValue& result, CInstance* self, RValue* a, int which) {
    SetReal(result, 0);
    CPhysicsObject* po = SelfBody(self, false);
    BoundFixture* f = po ? po->Fixture(ZZGI32(a, 0)) : nullptr;
    if (!f) return;
    float v = ZZGF(a, 1);
    if (!Finite({v})) return;
    if (which == 0 && v < 0) {
        Error_Raise("physics_set_density: the density may not be negative");
        return;
    }
    if (which == 1) v = std::max(0.0f, v);
    const float before = f->parts.empty() ? 0.0f : f->parts.front()->GetDensity();
    for (b2Fixture* part : f->parts) {
        if (which == 0) part->SetDensity(v);
        else if (which == 1) part->SetFriction(v);
        else part->SetRestitution(v);
    }
    if (which != 0) return;
    if (!Physics_InertiaUsable(po->body)) {
        for (b2Fixture* part : f->parts) part->SetDensity(before);
        Error_Raise("physics_set_density: the body would have no rotational inertia about its centre of mass");
        return;
    }
    po->body->ResetMassData();
}
KV_BUILTIN(F_SetDensity) { SetProperty(result, self, a, 0); }
KV_BUILTIN(F_SetFriction) { SetProperty(result, self, a, 1); }
KV_BUILTIN(F_SetRestitution) { SetProperty(result, self, a, 2); }
KV_BUILTIN(F_RemoveFixture) {
    SetReal(result, -1);
    if (!WorldOr("Cannot bind a fixture if no physics world exists for the current room")) return;
    const int32_t id = ZZGI32(a, 1);
    double r = -1;
    ForEachTarget(ZZGI32(a, 0), self, other, [&](CInstance* i) {
        if (CPhysicsObject* po = Physics_ObjectOf(i)) r = po->RemoveFixture(id) ? 1 : 0;
        return true;
    });
    SetReal(result, r);
}

// ---- joints ----

CInstance* ResolveInstance(int32_t n, CInstance* self, CInstance* other) {
    CInstance* found = nullptr;
    if (n == TARGET_SELF) found = self;
    else if (n == TARGET_OTHER) found = other;
    else if (n >= 0 && n < TARGET_FIRST_INSTANCE_ID) {
        InstanceIterator it;
        InstanceIterator_Begin(&it, n, self, other, false);
        ZZObjectBase* o = InstanceIterator_Current(&it);
        found = IsLiveInstance(o) ? static_cast<CInstance*>(o) : nullptr;
    } else if (n >= TARGET_FIRST_INSTANCE_ID) {
        found = Instance_FindById(n);
    }
    if (!found) Error_Raise("Unable to find instance: %d", n);
    return found;
}

// The two bodies of a joint builtin, woken; false after raising.
bool JointBodies(const char* name, CInstance* self, CInstance* other, RValue* a, CPhysicsWorld** w, b2Body** ba,
                 b2Body** bb) {
    CInstance* i1 = ResolveInstance(ZZGI32(a, 0), self, other);
    if (!i1) return false;
    CInstance* i2 = ResolveInstance(ZZGI32(a, 1), self, other);
    if (!i2) return false;
    *w = Physics_CurrentWorld();
    CPhysicsObject* p1 = Physics_ObjectOf(i1);
    CPhysicsObject* p2 = Physics_ObjectOf(i2);
    if (!p1 || !p2) {
        if (*w) Error_Raise("%s: An instance does not have an associated physics representation", name);
        else Error_Raise("%s", kNoWorld);
        return false;
    }
    if (!*w) {
        Error_Raise("%s", kNoWorld);
        return false;
    }
    if (p1->body == p2->body) {
        Error_Raise("%s: A joint needs two different bodies", name);
        return false;
    }
    *ba = p1->body;
    *bb = p2->body;
    (*ba)->SetAwake(true);
    (*bb)->SetAwake(true);
    return true;
}

b2Vec2 ScaledPoint(RValue* a, int32_t at, float s) { return b2Vec2(ZZGF(a, at) * s, ZZGF(a, at + 1) * s); }

void MakeJoint(RValue& result, CPhysicsWorld* w, b2JointDef& def, int32_t kind, float frequency = 0,
               float damping = 0) {
    CPhysicsJoint* j = PhysicsJoint_Create(w, def, kind);
    if (!j) return;
    j->frequency = frequency;
    j->dampingRatio = damping;
    PhysicsJoint_ApplySpring(j);
    SetReal(result, j->id);
}

bool AxisUsable(b2Vec2 axis, const char* name) {
    if (axis.IsValid() && axis.LengthSquared() > b2_epsilon * b2_epsilon) return true;
    Error_Raise("%s: the axis has no direction", name);
    return false;
}

KV_BUILTIN(F_JointDistance) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_distance_create", self, other, a, &w, &ba, &bb)) return;
    b2DistanceJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale), ScaledPoint(a, 4, w->scale));
    d.collideConnected = ZZGB(a, 6);
    MakeJoint(result, w, d, PHYSICS_JOINT_DISTANCE);
}
KV_BUILTIN(F_JointRope) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_rope_distance_create", self, other, a, &w, &ba, &bb)) return;
    b2DistanceJointDef d;
    d.bodyA = ba;
    d.bodyB = bb;
    d.localAnchorA = ba->GetLocalPoint(ScaledPoint(a, 2, w->scale));
    d.localAnchorB = bb->GetLocalPoint(ScaledPoint(a, 4, w->scale));
    const float length = std::max(ZZGF(a, 6) * w->scale, b2_linearSlop);
    if (!Finite({length})) return;
    d.length = length;
    d.minLength = 0;
    d.maxLength = length;
    d.collideConnected = ZZGB(a, 7);
    MakeJoint(result, w, d, PHYSICS_JOINT_ROPE);
}
KV_BUILTIN(F_JointRevolute) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_revolute_create", self, other, a, &w, &ba, &bb)) return;
    b2RevoluteJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale));
    d.lowerAngle = ZZGF(a, 4) * kPi / 180.0f;
    d.upperAngle = ZZGF(a, 5) * kPi / 180.0f;
    if (!(d.lowerAngle <= d.upperAngle)) {
        Error_Raise("physics_joint_revolute_create: the lower angle is above the upper angle");
        return;
    }
    d.enableLimit = ZZGB(a, 6);
    d.maxMotorTorque = ZZGF(a, 7);
    d.motorSpeed = ZZGF(a, 8);
    d.enableMotor = ZZGB(a, 9);
    d.collideConnected = ZZGB(a, 10);
    MakeJoint(result, w, d, PHYSICS_JOINT_REVOLUTE);
}
KV_BUILTIN(F_JointPrismatic) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_prismatic_create", self, other, a, &w, &ba, &bb)) return;
    const b2Vec2 axis(ZZGF(a, 4), ZZGF(a, 5));
    if (!AxisUsable(axis, "physics_joint_prismatic_create")) return;
    b2PrismaticJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale), axis);
    d.lowerTranslation = ZZGF(a, 6) * w->scale;
    d.upperTranslation = ZZGF(a, 7) * w->scale;
    if (!(d.lowerTranslation <= d.upperTranslation)) {
        Error_Raise("physics_joint_prismatic_create: the lower translation is above the upper translation");
        return;
    }
    d.enableLimit = ZZGB(a, 8);
    d.maxMotorForce = ZZGF(a, 9);
    d.motorSpeed = ZZGF(a, 10);
    d.enableMotor = ZZGB(a, 11);
    d.collideConnected = ZZGB(a, 12);
    MakeJoint(result, w, d, PHYSICS_JOINT_PRISMATIC);
}
KV_BUILTIN(F_JointPulley) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_pulley_create", self, other, a, &w, &ba, &bb)) return;
    const float s = w->scale;
    const b2Vec2 ga = ScaledPoint(a, 2, s), gb = ScaledPoint(a, 4, s);
    // The local anchors are pixels like every other position here.
    const b2Vec2 aa = ba->GetWorldPoint(ScaledPoint(a, 6, s)), ab = bb->GetWorldPoint(ScaledPoint(a, 8, s));
    const float ratio = ZZGF(a, 10);
    // Box2D asserts on these.
    if (!(ratio > b2_epsilon) || b2DistanceSquared(ga, aa) <= b2_epsilon || b2DistanceSquared(gb, ab) <= b2_epsilon) {
        Error_Raise(
            "physics_joint_pulley_create: the ratio must be positive and each anchor away from its ground anchor");
        return;
    }
    b2PulleyJointDef d;
    d.Initialize(ba, bb, ga, gb, aa, ab, ratio);
    d.collideConnected = ZZGB(a, 11);
    MakeJoint(result, w, d, PHYSICS_JOINT_PULLEY);
}
KV_BUILTIN(F_JointWheel) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_wheel_create", self, other, a, &w, &ba, &bb)) return;
    const b2Vec2 axis(ZZGF(a, 4), ZZGF(a, 5));
    if (!AxisUsable(axis, "physics_joint_wheel_create")) return;
    b2WheelJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale), axis);
    d.enableMotor = ZZGB(a, 6);
    d.maxMotorTorque = ZZGF(a, 7);
    d.motorSpeed = ZZGF(a, 8);
    d.collideConnected = ZZGB(a, 11);
    MakeJoint(result, w, d, PHYSICS_JOINT_WHEEL, ZZGF(a, 9), ZZGF(a, 10));
}
KV_BUILTIN(F_JointWeld) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_weld_create", self, other, a, &w, &ba, &bb)) return;
    b2WeldJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale));
    d.referenceAngle = -(ZZGF(a, 4) * kPi / 180.0f);
    d.collideConnected = ZZGB(a, 7);
    MakeJoint(result, w, d, PHYSICS_JOINT_WELD, ZZGF(a, 5), ZZGF(a, 6));
}
KV_BUILTIN(F_JointFriction) {
    SetReal(result, -1);
    CPhysicsWorld* w;
    b2Body *ba, *bb;
    if (!JointBodies("physics_joint_friction_create", self, other, a, &w, &ba, &bb)) return;
    b2FrictionJointDef d;
    d.Initialize(ba, bb, ScaledPoint(a, 2, w->scale));
    d.maxForce = std::max(0.0f, ZZGF(a, 4));
    d.maxTorque = std::max(0.0f, ZZGF(a, 5));
    d.collideConnected = ZZGB(a, 6);
    MakeJoint(result, w, d, PHYSICS_JOINT_FRICTION);
}
KV_BUILTIN(F_JointGear) {
    SetReal(result, -1);
    CPhysicsJoint* j1 = PhysicsJoint_Find(ZZGI32(a, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(ZZGI32(a, 3));
    if (!j1 || !j2) {
        Error_Raise("A joint does not exist");
        return;
    }
    CPhysicsWorld* w = WorldOr();
    if (!w) return;
    auto turnsOrSlides = [](const CPhysicsJoint* j) {
        return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
    };
    if (!turnsOrSlides(j1) || !turnsOrSlides(j2) || j1->world != w || j2->world != w) return;
    CInstance* i1 = ResolveInstance(ZZGI32(a, 0), self, other);
    CInstance* i2 = i1 ? ResolveInstance(ZZGI32(a, 1), self, other) : nullptr;
    if (!i2) return;
    CPhysicsObject* p1 = Physics_ObjectOf(i1);
    CPhysicsObject* p2 = Physics_ObjectOf(i2);
    if (!p1 || !p2) {
        Error_Raise("physics_joint_gear_create: An instance does not have an associated physics representation");
        return;
    }
    if (p1->body == p2->body) {
        Error_Raise("physics_joint_gear_create: A joint needs two different bodies");
        return;
    }
    b2GearJointDef d;
    d.bodyA = p1->body;
    d.bodyB = p2->body;
    d.joint1 = j1->joint;
    d.joint2 = j2->joint;
    d.ratio = ZZGF(a, 4);
    d.collideConnected = false;
    MakeJoint(result, w, d, PHYSICS_JOINT_GEAR);
}

CPhysicsJoint* JointArg(RValue* a) {
    CPhysicsJoint* j = PhysicsJoint_Find(ZZGI32(a, 0));
    if (!j) Error_Raise("A joint does not exist");
    return j;
}
KV_BUILTIN(F_JointGetValue) {
    SetReal(result, 0);
    if (CPhysicsJoint* j = JointArg(a)) SetReal(result, PhysicsJoint_GetValue(j, ZZGI32(a, 1)));
}
KV_BUILTIN(F_JointSetValue) {
    if (CPhysicsJoint* j = JointArg(a)) PhysicsJoint_SetValue(j, ZZGI32(a, 1), ZZGR(a, 2));
}
KV_BUILTIN(F_JointEnableMotor) {
    CPhysicsJoint* j = JointArg(a);
    if (!j) return;
    const bool on = ZZGB(a, 1);
    b2Joint* b = j->joint;
    switch (j->kind) {
        case PHYSICS_JOINT_REVOLUTE: static_cast<b2RevoluteJoint*>(b)->EnableMotor(on); break;
        case PHYSICS_JOINT_PRISMATIC: static_cast<b2PrismaticJoint*>(b)->EnableMotor(on); break;
        case PHYSICS_JOINT_WHEEL: static_cast<b2WheelJoint*>(b)->EnableMotor(on); break;
        default: return;
    }
    b->GetBodyA()->SetAwake(true);
    b->GetBodyB()->SetAwake(true);
}
KV_BUILTIN(F_JointDelete) {
    if (!WorldOr()) return;
    PhysicsJoint_Delete(ZZGI32(a, 0));
}

// ---- particles ----

PhysicsParticleSystem* ParticlesOr(const char* name) {
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        Error_Raise("%s() The current room does not have a physics world representation", name);
        return nullptr;
    }
    return &w->Particles();
}
float ScaleOf(const PhysicsParticleSystem* p) { return p->world->scale; }
uint32_t ColourWord(RValue* a, int32_t colourAt) {
    const uint32_t rgb = ZZGU32(a, colourAt) & 0xFFFFFF;
    const float alpha = std::clamp(ZZGF(a, colourAt + 1), 0.0f, 1.0f);
    return rgb | (uint32_t(alpha * 255.0f) << 24);
}
PhysicsParticleGroup* GroupAt(PhysicsParticleSystem* p, int32_t g) {
    return g >= 0 && g < int32_t(p->groups.size()) ? p->groups[size_t(g)] : nullptr;
}

KV_BUILTIN(F_ParticleCreate) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_create");
    if (!p) return;
    const float s = ScaleOf(p);
    SetReal(result, p->Create(ZZGU32(a, 0), b2Vec2(ZZGF(a, 1) * s, ZZGF(a, 2) * s),
                              b2Vec2(ZZGF(a, 3) * s, ZZGF(a, 4) * s), ColourWord(a, 5), ZZGI32(a, 7), -1));
}
KV_BUILTIN(F_ParticleDelete) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_delete");
    const int32_t i = ZZGI32(a, 0);
    if (!p) return;
    if (i < 0 || i >= p->Count()) {
        Error_Raise("physics_particle_delete: particle index %d is out of range", i);
        return;
    }
    p->removing[size_t(i)] = 1;
}
// Marks every particle whose centre the shape (at the origin) holds.
void DeleteInShape(PhysicsParticleSystem* p, const b2Shape& shape) {
    p->MarkInShape(shape, b2Transform(b2Vec2(0, 0), b2Rot(0)));
}
KV_BUILTIN(F_ParticleDeleteBox) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_delete_region_box");
    if (!p) return;
    const float s = ScaleOf(p);
    const float hw = std::fabs(ZZGF(a, 2) * s), hh = std::fabs(ZZGF(a, 3) * s);
    const b2Vec2 c(ZZGF(a, 0) * s, ZZGF(a, 1) * s);
    if (!Finite({hw, hh, c.x, c.y})) return;
    for (int32_t i = 0; i < p->Count(); ++i) {
        const b2Vec2 d = p->position[size_t(i)] - c;
        if (std::fabs(d.x) <= hw && std::fabs(d.y) <= hh) p->removing[size_t(i)] = 1;
    }
}
KV_BUILTIN(F_ParticleDeleteCircle) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_delete_region_circle");
    if (!p) return;
    const float s = ScaleOf(p);
    b2CircleShape c;
    c.m_p.Set(ZZGF(a, 0) * s, ZZGF(a, 1) * s);
    c.m_radius = std::fabs(ZZGF(a, 2) * s);
    DeleteInShape(p, c);
}
KV_BUILTIN(F_ParticleDeletePoly) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_delete_region_poly");
    if (!p) return;
    CDS_List* list = DsList_Get(ZZGI32(a, 0));
    if (!list) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    const float s = ScaleOf(p);
    std::vector<b2Vec2> points;
    for (int32_t k = 0; k + 1 < list->Size() && points.size() < size_t(kPhysicsMaxPolygonPoints); k += 2)
        points.push_back(b2Vec2(float(RValue_AsReal(list->At(k))) * s, float(RValue_AsReal(list->At(k + 1))) * s));
    if (points.empty()) return;
    std::vector<std::vector<b2Vec2>> pieces;
    if (!Physics_ConvexPieces(points, &pieces)) {
        Error_Raise("physics_particle_delete_region_poly: the points make no polygon");
        return;
    }
    for (const auto& piece : pieces) {
        b2PolygonShape shape;
        shape.Set(piece.data(), int32(piece.size()));
        DeleteInShape(p, shape);
    }
}
KV_BUILTIN(F_ParticleSetFlags) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_set_flags");
    const int32_t i = ZZGI32(a, 0);
    if (p && i >= 0 && i < p->Count()) p->flags[size_t(i)] = ZZGU32(a, 1);
}
KV_BUILTIN(F_ParticleSetCategoryFlags) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_set_category_flags");
    if (!p) return;
    const int32_t category = ZZGI32(a, 0);
    const uint32_t flags = ZZGU32(a, 1);
    for (int32_t i = 0; i < p->Count(); ++i)
        if (category == 0 || p->category[size_t(i)] == category) p->flags[size_t(i)] = flags;
}
KV_BUILTIN(F_ParticleCount) {
    SetReal(result, -1);
    if (PhysicsParticleSystem* p = ParticlesOr("physics_particle_count")) SetReal(result, p->Count());
}
KV_BUILTIN(F_ParticleDraw) {
    if (PhysicsParticleSystem* p = ParticlesOr("physics_particles_draw"))
        PhysicsParticles_Draw(p, ZZGU32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3), nullptr);
}
KV_BUILTIN(F_ParticleDrawExt) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particles_draw");
    if (!p) return;
    PhysicsParticleTint tint{ZZGF(a, 4), ZZGF(a, 5), ZZGF(a, 6), ColourWord(a, 7)};
    PhysicsParticles_Draw(p, ZZGU32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3), &tint);
}

// Writes particles [first, end) into the buffer at its position, which is
// set back afterwards.
void WriteData(PhysicsParticleSystem* p, IBuffer* buffer, int32_t fields, int32_t first, int32_t end) {
    const int32_t count = p->Count();
    if (!(0 <= first && first < count && first <= end && end <= count)) return;
    const uint32_t start = buffer->position;
    // Values of 4 bytes from a position the buffer's alignment already holds
    // lie back to back: written in place when they all fit (a grow buffer
    // grows for them first), else one by one as the buffer's own writes
    // place them.
    const int32_t perParticle = PhysicsParticles_RecordBytes(fields);
    const uint64_t total = uint64_t(perParticle) * uint64_t(end - first);
    const uint64_t last = uint64_t(start) + total;
    const bool whole = buffer->alignment > 0 && 4 % buffer->alignment == 0 &&
                       start % uint32_t(buffer->alignment) == 0 &&
                       (buffer->type == BUFFER_GROW || last <= buffer->size) && buffer->type != BUFFER_WRAP &&
                       total <= uint64_t(INT32_MAX);
    if (whole && total > 0) {
        if (last > buffer->size && last <= uint64_t(BUFFER_MAX_SIZE)) buffer->Resize(int64_t(last));
        if (last > buffer->size) return;  // the block could not be had: nothing written
        buffer->usedSize = std::max(buffer->usedSize, uint32_t(last));
        PhysicsParticles_WriteRecords(*p, fields, first, end, buffer->data + start);
    } else if (total > 0) {
        uint8_t record[kPhysicsParticleMaxRecord];
        for (int32_t i = first; i < end; ++i) {
            PhysicsParticles_WriteRecords(*p, fields, i, i + 1, record);
            for (int32_t k = 0; k < perParticle; k += 4) buffer->WriteValueBytes(record + k, 4);
        }
    }
    buffer->position = start;
}
IBuffer* BufferArg(RValue* a, int32_t at) {
    IBuffer* b = Buffer_Get(ZZGI32(a, at));
    if (!b) Error_Raise("Illegal Buffer Index");
    return b;
}
KV_BUILTIN(F_ParticleGetData) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_data");
    IBuffer* b = p ? BufferArg(a, 0) : nullptr;
    if (b) WriteData(p, b, ZZGI32(a, 1), 0, p->Count());
}
KV_BUILTIN(F_ParticleGetDataParticle) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_get_data_particle");
    IBuffer* b = p ? BufferArg(a, 1) : nullptr;
    const int32_t i = ZZGI32(a, 0);
    if (b) WriteData(p, b, ZZGI32(a, 2), i, i + 1);
}
KV_BUILTIN(F_GroupGetData) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_get_data");
    IBuffer* b = p ? BufferArg(a, 1) : nullptr;
    const PhysicsParticleGroup* g = p ? GroupAt(p, ZZGI32(a, 0)) : nullptr;
    if (b && g) WriteData(p, b, ZZGI32(a, 2), g->first, g->first + g->count);
}

KV_BUILTIN(F_GroupBegin) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_begin");
    if (!p) return;
    const float s = ScaleOf(p);
    auto& d = p->groupDef;
    d.flags = ZZGU32(a, 0);
    d.groupFlags = ZZGU32(a, 1);
    d.position.Set(ZZGF(a, 2) * s, ZZGF(a, 3) * s);
    d.angle = -ZZGF(a, 4) * kPi / 180.0f;
    d.velocity.Set(ZZGF(a, 5) * s, ZZGF(a, 6) * s);
    d.angularVelocity = ZZGF(a, 7) * kPi / 180.0f;
    d.colour = ColourWord(a, 8);
    d.strength = ZZGF(a, 10);
    d.category = ZZGI32(a, 11);
}
KV_BUILTIN(F_GroupCircle) {
    if (PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_circle")) {
        p->groupDef.shape = 0;
        p->groupDef.radius = std::fabs(ZZGF(a, 0) * ScaleOf(p));
        p->groupDef.points.clear();
    }
}
KV_BUILTIN(F_GroupBox) {
    if (PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_box")) {
        const float s = ScaleOf(p);
        float hw = ZZGF(a, 0), hh = ZZGF(a, 1);
        if (hw == 0) hw = 1;
        if (hh == 0) hh = 1;
        hw *= s;
        hh *= s;
        p->groupDef.shape = 2;
        p->groupDef.points = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    }
}
KV_BUILTIN(F_GroupPolygon) {
    if (PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_polygon")) {
        p->groupDef.shape = 2;
        p->groupDef.points.clear();
    }
}
KV_BUILTIN(F_GroupAddPoint) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_add_point");
    if (!p || p->groupDef.shape != 2 || p->groupDef.points.size() >= size_t(kPhysicsMaxPolygonPoints)) return;
    p->groupDef.points.push_back(b2Vec2(ZZGF(a, 0) * ScaleOf(p), ZZGF(a, 1) * ScaleOf(p)));
}
KV_BUILTIN(F_GroupEnd) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_end");
    if (p) SetReal(result, PhysicsParticles_EndGroup(p));
}
KV_BUILTIN(F_GroupJoin) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_join");
    if (p) PhysicsParticles_JoinGroups(p, ZZGI32(a, 0), ZZGI32(a, 1));
}
KV_BUILTIN(F_GroupDelete) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_delete");
    const int32_t g = ZZGI32(a, 0);
    PhysicsParticleGroup* group = p ? GroupAt(p, g) : nullptr;
    if (!group) return;
    // Its particles leave at the next step, with no group that a new one in
    // the slot would count them in.
    for (int32_t i = group->first; i < group->first + group->count; ++i) {
        p->removing[size_t(i)] = 1;
        p->group[size_t(i)] = -1;
    }
    delete group;
    p->groups[size_t(g)] = nullptr;
}
KV_BUILTIN(F_GroupCount) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_group_count");
    if (!p) return;
    const PhysicsParticleGroup* g = GroupAt(p, ZZGI32(a, 0));
    SetReal(result, g ? g->count : 0);
}
void GroupStat(RValue& result, RValue* a, const char* name, int which) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr(name);
    if (!p) return;
    const PhysicsParticleGroup* g = GroupAt(p, ZZGI32(a, 0));
    SetReal(result, g ? PhysicsParticles_GroupStat(p, g, which) : 0);
}
KV_BUILTIN(F_GroupMass) { GroupStat(result, a, "physics_particle_group_get_mass", PARTICLE_STAT_MASS); }
KV_BUILTIN(F_GroupInertia) { GroupStat(result, a, "physics_particle_group_get_inertia", PARTICLE_STAT_INERTIA); }
KV_BUILTIN(F_GroupCentreX) { GroupStat(result, a, "physics_particle_group_get_centre_x", PARTICLE_STAT_CENTRE_X); }
KV_BUILTIN(F_GroupCentreY) { GroupStat(result, a, "physics_particle_group_get_centre_y", PARTICLE_STAT_CENTRE_Y); }
KV_BUILTIN(F_GroupVelX) { GroupStat(result, a, "physics_particle_group_get_vel_x", PARTICLE_STAT_VEL_X); }
KV_BUILTIN(F_GroupVelY) { GroupStat(result, a, "physics_particle_group_get_vel_y", PARTICLE_STAT_VEL_Y); }
KV_BUILTIN(F_GroupAngVel) { GroupStat(result, a, "physics_particle_group_get_ang_vel", PARTICLE_STAT_ANG_VEL); }
KV_BUILTIN(F_GroupX) { GroupStat(result, a, "physics_particle_group_get_x", PARTICLE_STAT_X); }
KV_BUILTIN(F_GroupY) { GroupStat(result, a, "physics_particle_group_get_y", PARTICLE_STAT_Y); }
KV_BUILTIN(F_GroupAngle) { GroupStat(result, a, "physics_particle_group_get_angle", PARTICLE_STAT_ANGLE); }
KV_BUILTIN(F_SetGroupFlags) {
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_set_group_flags");
    if (PhysicsParticleGroup* g = p ? GroupAt(p, ZZGI32(a, 0)) : nullptr) g->groupFlags = ZZGU32(a, 1);
}
KV_BUILTIN(F_GetGroupFlags) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr("physics_particle_get_group_flags");
    if (!p) return;
    const PhysicsParticleGroup* g = GroupAt(p, ZZGI32(a, 0));
    SetReal(result, g ? g->groupFlags : 0);
}
// The system settings, read and written.
enum Setting { MAX_COUNT, RADIUS, DENSITY, DAMPING, GRAVITY_SCALE };
void GetSetting(RValue& result, const char* name, Setting which) {
    SetReal(result, -1);
    PhysicsParticleSystem* p = ParticlesOr(name);
    if (!p) return;
    switch (which) {
        case MAX_COUNT: SetReal(result, p->maxCount); break;
        case RADIUS: SetReal(result, p->radius / ScaleOf(p)); break;
        case DENSITY: SetReal(result, p->density); break;
        case DAMPING: SetReal(result, p->damping); break;
        case GRAVITY_SCALE: SetReal(result, p->gravityScale); break;
    }
}
void SetSetting(RValue* a, const char* name, Setting which) {
    PhysicsParticleSystem* p = ParticlesOr(name);
    if (!p) return;
    const float v = ZZGF(a, 0);
    if (!Finite({v})) return;
    switch (which) {
        case MAX_COUNT: p->maxCount = std::max(0, ZZGI32(a, 0)); break;
        case RADIUS:
            // Box2D asserts on circles it cannot give a mass to.
            if (v * ScaleOf(p) > b2_linearSlop) p->radius = v * ScaleOf(p);
            else Error_Raise("physics_particle_set_radius: the radius is too small");
            break;
        case DENSITY:
            if (v > 0) p->density = v;
            break;
        case DAMPING: p->damping = v; break;
        case GRAVITY_SCALE: p->gravityScale = v; break;
    }
}
KV_BUILTIN(F_GetMaxCount) { GetSetting(result, "physics_particle_max_count", MAX_COUNT); }
KV_BUILTIN(F_GetRadius) { GetSetting(result, "physics_particle_radius", RADIUS); }
KV_BUILTIN(F_GetPDensity) { GetSetting(result, "physics_particle_density", DENSITY); }
KV_BUILTIN(F_GetDamping) { GetSetting(result, "physics_particle_damping", DAMPING); }
KV_BUILTIN(F_GetGravityScale) { GetSetting(result, "physics_particle_gravity_scale", GRAVITY_SCALE); }
KV_BUILTIN(F_SetMaxCount) { SetSetting(a, "physics_particle_set_max_count", MAX_COUNT); }
KV_BUILTIN(F_SetRadius) { SetSetting(a, "physics_particle_set_radius", RADIUS); }
KV_BUILTIN(F_SetPDensity) { SetSetting(a, "physics_particle_set_density", DENSITY); }
KV_BUILTIN(F_SetDamping) { SetSetting(a, "physics_particle_set_damping", DAMPING); }
KV_BUILTIN(F_SetGravityScale) { SetSetting(a, "physics_particle_set_gravity_scale", GRAVITY_SCALE); }

// ---- queries ----

struct RayHit {
    float fraction = 2;
    b2Vec2 normal{0, 0};
    int32_t id = -1;
};

// The nearest hit of the segment on one body's fixtures, if any.
bool CastBody(const b2Body* body, const b2RayCastInput& in, RayHit* hit) {
    bool any = false;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        for (int32 child = 0; child < shape->GetChildCount(); ++child) {
            b2RayCastOutput out;
            if (!shape->RayCast(&out, in, body->GetTransform(), child)) continue;
            if (!any || out.fraction < hit->fraction) {
                hit->fraction = out.fraction;
                hit->normal = out.normal;
            }
            any = true;
        }
    }
    return any;
}

void AppendHit(RValue& result, const RayHit& h, double x1, double y1, double x2, double y2) {
    if (RValue_GetKind(&result) != KIND_ARRAY) RValue_NewOwnedArray(&result);
    RValue s;
    ZZObjectBase* o = RValue_NewStruct(&s);
    o->AddRealByName("normalX", h.normal.x);
    o->AddRealByName("normalY", h.normal.y);
    o->AddRealByName("hitpointX", x1 + (x2 - x1) * double(h.fraction));
    o->AddRealByName("hitpointY", y1 + (y2 - y1) * double(h.fraction));
    o->AddRealByName("fraction", h.fraction);
    o->AddIntByName("instance", h.id);
    ArrayRecord_Append(result.arr, &s);
    RValue_Release(&s);
}

KV_BUILTIN(F_Raycast) {
    RValue_Release(&result);
    result.kind = KIND_UNDEFINED;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        Error_Raise("physics_raycast() The current room does not have a physics world representation");
        return;
    }
    if (argc < 5) {
        Error_Raise("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    const double x1 = ZZGR(a, 0), y1 = ZZGR(a, 1), x2 = ZZGR(a, 2), y2 = ZZGR(a, 3);
    const bool allHits = argc > 5 && RValue_GetKind(&a[5]) != KIND_UNDEFINED && ZZGB(a, 5);
    const float maxFraction = argc > 6 && RValue_GetKind(&a[6]) != KIND_UNDEFINED ? ZZGF(a, 6) : 1.0f;
    b2RayCastInput in;
    in.p1.Set(float(x1) * w->scale, float(y1) * w->scale);
    in.p2.Set(float(x2) * w->scale, float(y2) * w->scale);
    in.maxFraction = maxFraction;
    // Box2D asserts on a ray of no length.
    if (!in.p1.IsValid() || !in.p2.IsValid() || !std::isfinite(maxFraction) ||
        b2DistanceSquared(in.p1, in.p2) <= b2_epsilon * b2_epsilon)
        return;
    std::vector<int32_t> targets;
    if (RValue_GetKind(&a[4]) == KIND_ARRAY) {
        if (!a[4].arr) return;
        for (int32_t k = 0;; ++k) {
            const RValue* e = RValue_ArrayElementPtr(&a[4], k);
            if (!e) break;
            targets.push_back(int32_t(RValue_AsReal(e)));
        }
    } else {
        targets.push_back(ZZGI32(a, 4));
    }
    RayHit best;
    bool haveBest = false;
    for (const int32_t target : targets) {
        InstanceIterator it;
        InstanceIterator_Begin(&it, target, self, other, false);
        for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
            if (!IsLiveInstance(o)) continue;
            auto* i = static_cast<CInstance*>(o);
            // Marked or held back by rollback: left out, as every query does.
            if (i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED)) continue;
            const CPhysicsObject* po = Physics_ObjectOf(i);
            RayHit h;
            if (!po || !CastBody(po->body, in, &h)) continue;
            h.id = i->id;
            if (allHits) AppendHit(result, h, x1, y1, x2, y2);
            else if (!haveBest || h.fraction < best.fraction) {
                best = h;
                haveBest = true;
            }
        }
    }
    if (!allHits && haveBest) AppendHit(result, best, x1, y1, x2, y2);
}

KV_BUILTIN(F_TestOverlap) {
    SetReal(result, 0);
    CPhysicsObject* mine = self ? Physics_ObjectOf(self) : nullptr;
    if (!mine) {
        Error_Raise("%s", kNoPhysics);
        return;
    }
    CPhysicsWorld* w = WorldOr();
    if (!w) return;
    const b2Transform at(b2Vec2(ZZGF(a, 0) * w->scale, ZZGF(a, 1) * w->scale), b2Rot(ZZGF(a, 2) * kPi / 180.0f));
    if (!at.p.IsValid() || !std::isfinite(at.q.s)) return;
    int32_t target = ZZGI32(a, 3);
    if (target == -1) target = self->id;
    bool hit = false;
    ForEachTarget(target, self, other, [&](CInstance* i) {
        const CPhysicsObject* po = Physics_ObjectOf(i);
        if (!po) return true;
        for (b2Fixture* f = mine->body->GetFixtureList(); f && !hit; f = f->GetNext())
            for (b2Fixture* g = po->body->GetFixtureList(); g && !hit; g = g->GetNext())
                hit = b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, at, po->body->GetTransform());
        return !hit;
    });
    SetReal(result, hit ? 1 : 0);
}

}  // namespace

void PhysicsFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t count;
    };
    static const Row kRows[] = {
        {"physics_world_create", F_WorldCreate, 1},
        {"physics_world_gravity", F_WorldGravity, 2},
        {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
        {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
        {"physics_world_draw_debug", F_WorldDrawDebug, 1},
        {"physics_pause_enable", F_PauseEnable, 1},
        {"physics_fixture_create", F_FixtureCreate, 0},
        {"physics_fixture_set_kinematic", F_FixtureKinematic, 1},
        {"physics_fixture_set_awake", F_FixtureAwake, 2},
        {"physics_fixture_set_density", F_FixtureDensity, 2},
        {"physics_fixture_set_restitution", F_FixtureRestitution, 2},
        {"physics_fixture_set_friction", F_FixtureFriction, 2},
        {"physics_fixture_set_collision_group", F_FixtureGroup, 2},
        {"physics_fixture_set_sensor", F_FixtureSensor, 2},
        {"physics_fixture_set_linear_damping", F_FixtureLinearDamping, 2},
        {"physics_fixture_set_angular_damping", F_FixtureAngularDamping, 2},
        {"physics_fixture_set_circle_shape", F_FixtureCircle, 2},
        {"physics_fixture_set_box_shape", F_FixtureBox, 3},
        {"physics_fixture_set_edge_shape", F_FixtureEdge, 5},
        {"physics_fixture_set_polygon_shape", F_FixturePolygon, 1},
        {"physics_fixture_set_chain_shape", F_FixtureChain, 2},
        {"physics_fixture_add_point", F_FixtureAddPoint, 3},
        {"physics_fixture_bind", F_FixtureBind, 2},
        {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
        {"physics_fixture_delete", F_FixtureDelete, 1},
        {"physics_apply_force", F_ApplyForce, 4},
        {"physics_apply_impulse", F_ApplyImpulse, 4},
        {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
        {"physics_apply_local_force", F_ApplyLocalForce, 4},
        {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
        {"physics_apply_torque", F_ApplyTorque, 1},
        {"physics_mass_properties", F_MassProperties, 4},
        {"physics_draw_debug", F_DrawDebug, 0},
        {"physics_test_overlap", F_TestOverlap, 4},
        {"physics_remove_fixture", F_RemoveFixture, 2},
        {"physics_get_friction", F_GetFriction, 1},
        {"physics_get_density", F_GetDensity, 1},
        {"physics_get_restitution", F_GetRestitution, 1},
        {"physics_set_friction", F_SetFriction, 2},
        {"physics_set_density", F_SetDensity, 2},
        {"physics_set_restitution", F_SetRestitution, 2},
        {"physics_joint_distance_create", F_JointDistance, 7},
        {"physics_joint_rope_create", F_JointRope, 8},
        {"physics_joint_revolute_create", F_JointRevolute, 11},
        {"physics_joint_prismatic_create", F_JointPrismatic, 13},
        {"physics_joint_pulley_create", F_JointPulley, 12},
        {"physics_joint_wheel_create", F_JointWheel, 12},
        {"physics_joint_gear_create", F_JointGear, 5},
        {"physics_joint_weld_create", F_JointWeld, 8},
        {"physics_joint_friction_create", F_JointFriction, 7},
        {"physics_joint_enable_motor", F_JointEnableMotor, 2},
        {"physics_joint_get_value", F_JointGetValue, 2},
        {"physics_joint_set_value", F_JointSetValue, 3},
        {"physics_joint_delete", F_JointDelete, 1},
        {"physics_particle_create", F_ParticleCreate, 8},
        {"physics_particle_delete", F_ParticleDelete, 1},
        {"physics_particle_delete_region_circle", F_ParticleDeleteCircle, 3},
        {"physics_particle_delete_region_box", F_ParticleDeleteBox, 4},
        {"physics_particle_delete_region_poly", F_ParticleDeletePoly, 1},
        {"physics_particle_set_flags", F_ParticleSetFlags, 2},
        {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2},
        {"physics_particle_draw", F_ParticleDraw, 4},
        {"physics_particle_draw_ext", F_ParticleDrawExt, 9},
        {"physics_particle_count", F_ParticleCount, 0},
        {"physics_particle_get_data", F_ParticleGetData, 2},
        {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 2},
        {"physics_particle_group_begin", F_GroupBegin, 12},
        {"physics_particle_group_circle", F_GroupCircle, 2},
        {"physics_particle_group_box", F_GroupBox, 3},
        {"physics_particle_group_polygon", F_GroupPolygon, 1},
        {"physics_particle_group_add_point", F_GroupAddPoint, 3},
        {"physics_particle_group_end", F_GroupEnd, 0},
        {"physics_particle_group_join", F_GroupJoin, 2},
        {"physics_particle_group_delete", F_GroupDelete, 1},
        {"physics_particle_group_count", F_GroupCount, 1},
        {"physics_particle_group_get_data", F_GroupGetData, 3},
        {"physics_particle_group_get_mass", F_GroupMass, 1},
        {"physics_particle_group_get_inertia", F_GroupInertia, 1},
        {"physics_particle_group_get_centre_x", F_GroupCentreX, 1},
        {"physics_particle_group_get_centre_y", F_GroupCentreY, 1},
        {"physics_particle_group_get_vel_x", F_GroupVelX, 1},
        {"physics_particle_group_get_vel_y", F_GroupVelY, 1},
        {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1},
        {"physics_particle_group_get_x", F_GroupX, 1},
        {"physics_particle_group_get_y", F_GroupY, 1},
        {"physics_particle_group_get_angle", F_GroupAngle, 1},
        {"physics_particle_set_group_flags", F_SetGroupFlags, 2},
        {"physics_particle_get_group_flags", F_GetGroupFlags, 1},
        {"physics_particle_get_max_count", F_GetMaxCount, 0},
        {"physics_particle_get_radius", F_GetRadius, 0},
        {"physics_particle_get_density", F_GetPDensity, 0},
        {"physics_particle_get_damping", F_GetDamping, 0},
        {"physics_particle_get_gravity_scale", F_GetGravityScale, 0},
        {"physics_particle_set_max_count", F_SetMaxCount, 1},
        {"physics_particle_set_radius", F_SetRadius, 1},
        {"physics_particle_set_density", F_SetPDensity, 1},
        {"physics_particle_set_damping", F_SetDamping, 1},
        {"physics_particle_set_gravity_scale", F_SetGravityScale, 1},
        {"physics_raycast", F_Raycast, 5},
        {"physics_debug", F_Debug, 1},
    };
    for (const Row& r : kRows) Function_Add(r.name, r.function, r.count, 0);
}
