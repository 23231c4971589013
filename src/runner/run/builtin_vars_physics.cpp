// The phy_ builtin variables: pixels, degrees and steps for scripts; metres,
// radians and seconds in the physics world.
#include "runner/run/builtin_vars_physics.h"

#include <cmath>

#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/value_convert.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

PhysicsVarOps g_ops{};

constexpr float kRadToDeg = 180.0f / 3.1415927f;

void* Body(CInstance* self) { return self && g_ops.bodyOf ? g_ops.bodyOf(self) : nullptr; }
void* World() { return Room_Current() && g_ops.currentWorld ? g_ops.currentWorld() : nullptr; }
float Scale(void* world) { return g_ops.worldScale ? g_ops.worldScale(world) : 1.0f; }

bool Undefined(RValue& r) {
    r.kind = KIND_UNDEFINED;
    return true;
}
bool Real(RValue& r, double d) {
    r.real = d;
    r.flags = 0;
    r.kind = KIND_REAL;
    return true;
}
float Value(const RValue* v) { return static_cast<float>(RValue_ToReal(v)); }

bool NoBodyError(CInstance* self) {
    Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                self ? Object_GetName(self->object_index) : "<undefined>");
    return false;
}

// ---- body state: needs a body ----

#define BODY_GETTER(name, expr)                                  \
    bool name(CInstance* self, int32_t, RValue& r) {             \
        void* body = Body(self);                                 \
        return body ? Real(r, (expr)) : Undefined(r);            \
    }
#define BODY_SETTER(name, stmt)                                  \
    bool name(CInstance* self, int32_t, RValue* v) {             \
        void* body = Body(self);                                 \
        if (!body) return NoBodyError(self);                     \
        stmt;                                                    \
        return true;                                             \
    }

BODY_GETTER(GetRotation, g_ops.angle(body) * kRadToDeg)
BODY_SETTER(SetRotation, g_ops.setRotation(body, Value(v)))
BODY_GETTER(GetAngularVelocity, g_ops.angularVelocity(body) * kRadToDeg)
BODY_SETTER(SetAngularVelocity, g_ops.setAngularVelocity(body, Value(v)))
BODY_GETTER(GetAngularDamping, g_ops.angularDamping(body))
BODY_SETTER(SetAngularDamping, g_ops.setAngularDamping(body, Value(v)))
BODY_GETTER(GetLinearDamping, g_ops.linearDamping(body))
BODY_SETTER(SetLinearDamping, g_ops.setLinearDamping(body, Value(v)))
BODY_GETTER(GetBullet, g_ops.bullet(body) ? 1 : 0)
BODY_SETTER(SetBullet, g_ops.setBullet(body, RValue_ToReal(v) > 0.5))
BODY_GETTER(GetFixedRotation, g_ops.fixedRotation(body) ? 1 : 0)
BODY_SETTER(SetFixedRotation, g_ops.setFixedRotation(body, RValue_ToReal(v) > 0.5))
BODY_GETTER(GetActive, g_ops.active(body) ? 1 : 0)
BODY_SETTER(SetActive, g_ops.setActive(body, RValue_ToReal(v) > 0.5))
BODY_GETTER(GetMass, g_ops.mass(body))
BODY_GETTER(GetDynamic, g_ops.bodyType(body) == 2 ? 1 : 0)
BODY_GETTER(GetKinematic, g_ops.bodyType(body) == 1 ? 1 : 0)
BODY_GETTER(GetSleeping, g_ops.awake(body) ? 0 : 1)

bool GetInertia(CInstance* self, int32_t, RValue& r) {
    void* body = Body(self);
    if (!body) return Undefined(r);
    float cx, cy;
    g_ops.localCentre(body, &cx, &cy);
    return Real(r, g_ops.inertia(body) + g_ops.mass(body) * (cx * cx + cy * cy));
}

// ---- positions and velocities: need a world and a body ----

enum Quantity { POSITION, VELOCITY, STEP_SPEED, CENTRE, PREVIOUS };

template <Quantity Q, int Axis>
bool GetVector(CInstance* self, int32_t, RValue& r) {
    void* world = World();
    void* body = world ? Body(self) : nullptr;
    if (!body) return Undefined(r);
    float x = 0, y = 0;
    switch (Q) {
    case POSITION: g_ops.position(body, &x, &y); break;
    case VELOCITY:
    case STEP_SPEED: g_ops.linearVelocity(body, &x, &y); break;
    case CENTRE: g_ops.worldCentre(body, &x, &y); break;
    case PREVIOUS: g_ops.previousPosition(body, &x, &y); break;
    }
    float value = (Axis == 0 ? x : y) / Scale(world);
    if (Q == STEP_SPEED) value /= static_cast<float>(GameSpeed_GetFPS());
    return Real(r, value);
}

template <Quantity Q, int Axis>
bool SetVector(CInstance* self, int32_t, RValue* v) {
    if (!Room_Current()) return true;
    void* world = World();
    if (!world) {
        Error_Raise("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    void* body = Body(self);
    if (!body) return NoBodyError(self);
    float x = 0, y = 0;
    float value = Value(v) * Scale(world);
    if (Q == STEP_SPEED) value *= static_cast<float>(GameSpeed_GetFPS());
    if (Q == POSITION) g_ops.position(body, &x, &y);
    else g_ops.linearVelocity(body, &x, &y);
    (Axis == 0 ? x : y) = value;
    if (Q == POSITION) g_ops.setPosition(body, x, y);
    else g_ops.setLinearVelocity(body, x, y);
    return true;
}

bool GetSpeed(CInstance* self, int32_t index, RValue& r) {
    RValue sx, sy;
    if (!Room_Current()) return Undefined(r);
    GetVector<STEP_SPEED, 0>(self, index, sx);
    GetVector<STEP_SPEED, 1>(self, index, sy);
    if (sx.kind != KIND_REAL) return Undefined(r);
    const float x = static_cast<float>(sx.real), y = static_cast<float>(sy.real);
    return Real(r, std::sqrt(x * x + y * y));
}

// ---- contacts: need a world ----

bool GetCollisionPoints(CInstance* self, int32_t, RValue& r) {
    void* world = World();
    if (!world) return Undefined(r);
    return Real(r, g_ops.collisionPointCount ? g_ops.collisionPointCount(world, self) : 0);
}

template <bool Normal, int Axis>
bool GetContact(CInstance* self, int32_t i, RValue& r) {
    static const char* const kNames[2][2] = {{"phy_collision_x", "phy_collision_y"},
                                             {"phy_col_normal_x", "phy_col_normal_y"}};
    void* world = World();
    if (!world) return Undefined(r);
    if (i < 0) {
        Error_Raise("Invalid index passed to %s %d", kNames[Normal][Axis], i);
        return false;
    }
    auto query = Normal ? g_ops.collisionNormal : g_ops.collisionPoint;
    float x, y;
    if (query && query(world, self, i, &x, &y)) Real(r, Axis == 0 ? x : y);
    return true;
}

}  // namespace

void PhysicsVar_SetOps(const PhysicsVarOps& ops) { g_ops = ops; }

void BuiltinVar_RegisterPhysics() {
    BuiltinVar_Add("phy_rotation", GetRotation, SetRotation, 0);
    BuiltinVar_Add("phy_position_x", GetVector<POSITION, 0>, SetVector<POSITION, 0>, 0);
    BuiltinVar_Add("phy_position_y", GetVector<POSITION, 1>, SetVector<POSITION, 1>, 0);
    BuiltinVar_Add("phy_angular_velocity", GetAngularVelocity, SetAngularVelocity, 0);
    BuiltinVar_Add("phy_linear_velocity_x", GetVector<VELOCITY, 0>, SetVector<VELOCITY, 0>, 0);
    BuiltinVar_Add("phy_linear_velocity_y", GetVector<VELOCITY, 1>, SetVector<VELOCITY, 1>, 0);
    BuiltinVar_Add("phy_speed_x", GetVector<STEP_SPEED, 0>, SetVector<STEP_SPEED, 0>, 0);
    BuiltinVar_Add("phy_speed_y", GetVector<STEP_SPEED, 1>, SetVector<STEP_SPEED, 1>, 0);
    BuiltinVar_Add("phy_angular_damping", GetAngularDamping, SetAngularDamping, 0);
    BuiltinVar_Add("phy_linear_damping", GetLinearDamping, SetLinearDamping, 0);
    BuiltinVar_Add("phy_bullet", GetBullet, SetBullet, 0);
    BuiltinVar_Add("phy_fixed_rotation", GetFixedRotation, SetFixedRotation, 0);
    BuiltinVar_Add("phy_active", GetActive, SetActive, 0);
    BuiltinVar_Add("phy_mass", GetMass, nullptr, 0);
    BuiltinVar_Add("phy_inertia", GetInertia, nullptr, 0);
    BuiltinVar_Add("phy_com_x", GetVector<CENTRE, 0>, nullptr, 0);
    BuiltinVar_Add("phy_com_y", GetVector<CENTRE, 1>, nullptr, 0);
    BuiltinVar_Add("phy_speed", GetSpeed, nullptr, 0);
    BuiltinVar_Add("phy_dynamic", GetDynamic, nullptr, 0);
    BuiltinVar_Add("phy_kinematic", GetKinematic, nullptr, 0);
    BuiltinVar_Add("phy_sleeping", GetSleeping, nullptr, 0);
    BuiltinVar_Add("phy_position_xprevious", GetVector<PREVIOUS, 0>, nullptr, 0);
    BuiltinVar_Add("phy_position_yprevious", GetVector<PREVIOUS, 1>, nullptr, 0);
    BuiltinVar_Add("phy_collision_points", GetCollisionPoints, nullptr, 0);
    BuiltinVar_Add("phy_collision_x", GetContact<false, 0>, nullptr, 0);
    BuiltinVar_Add("phy_collision_y", GetContact<false, 1>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_x", GetContact<true, 0>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_y", GetContact<true, 1>, nullptr, 0);
}
