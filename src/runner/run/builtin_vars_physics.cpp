// The phy_ builtin variables over the physics floor's bodies.
#include "runner/run/builtin_vars_physics.h"

#include <cmath>

#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/physics/physics_world.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

constexpr float kPi = 3.1415927f;

bool Undefined(RValue& r) {
    r.kind = KIND_UNDEFINED;
    return true;
}
bool Real(RValue& r, double v) {
    RValue_InitReal(&r, v);
    return true;
}

CPhysicsObject* Body(const CInstance* self) { return self ? Physics_ObjectOf(self) : nullptr; }

// The body of self for a write, or null after raising.
CPhysicsObject* BodyForWrite(CInstance* self) {
    CPhysicsObject* po = Body(self);
    if (!po)
        Error_Raise(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            self ? Object_GetName(self->object_index) : "<undefined>");
    return po;
}

// A position or velocity write: nothing outside a room, an error in a room
// without a world, else the body. *ok is false after an error.
CPhysicsObject* BodyForVector(CInstance* self, bool* ok) {
    *ok = true;
    if (!Room_Current()) return nullptr;
    if (!Physics_CurrentWorld()) {
        Error_Raise("Can not set any physics properties as physics has not been in this room.");
        *ok = false;
        return nullptr;
    }
    CPhysicsObject* po = BodyForWrite(self);
    *ok = po != nullptr;
    return po;
}

float Fps() { return float(GameSpeed_GetFPS()); }
float ValueOf(RValue* v) { return float(RValue_AsReal(v)); }

enum Axis { X, Y };

template <Axis axis>
bool GetPosition(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po || !Physics_CurrentWorld()) return Undefined(r);
    const b2Vec2 p = po->body->GetPosition();
    return Real(r, (axis == X ? p.x : p.y) / po->world->scale);
}
template <Axis axis>
bool SetPosition(CInstance* self, int32_t, RValue* v) {
    bool ok;
    CPhysicsObject* po = BodyForVector(self, &ok);
    if (!po) return ok;
    const b2Vec2 p = po->body->GetPosition();
    const float m = ValueOf(v) * po->world->scale;
    po->SetPosition(axis == X ? m : p.x, axis == Y ? m : p.y);
    return true;
}
template <Axis axis>
bool GetPrevious(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po || !Physics_CurrentWorld()) return Undefined(r);
    return Real(r, (axis == X ? po->previousX : po->previousY) / po->world->scale);
}
// Linear velocity in pixels per second (perFrame false) or per frame.
template <Axis axis, bool perFrame>
bool GetVelocity(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po || !Physics_CurrentWorld()) return Undefined(r);
    const b2Vec2 v = po->body->GetLinearVelocity();
    const float pixels = (axis == X ? v.x : v.y) / po->world->scale;
    return Real(r, perFrame ? pixels / Fps() : pixels);
}
template <Axis axis, bool perFrame>
bool SetVelocity(CInstance* self, int32_t, RValue* value) {
    bool ok;
    CPhysicsObject* po = BodyForVector(self, &ok);
    if (!po) return ok;
    const b2Vec2 v = po->body->GetLinearVelocity();
    float m = ValueOf(value) * po->world->scale;
    if (perFrame) m *= Fps();
    po->SetLinearVelocity(axis == X ? m : v.x, axis == Y ? m : v.y);
    return true;
}
bool GetSpeed(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po || !Physics_CurrentWorld()) return Undefined(r);
    const b2Vec2 v = po->body->GetLinearVelocity();
    const float k = 1.0f / po->world->scale / Fps();
    return Real(r, std::sqrt(double(v.x * k) * (v.x * k) + double(v.y * k) * (v.y * k)));
}

bool GetRotation(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    return po ? Real(r, po->body->GetAngle() * 180.0f / kPi) : Undefined(r);
}
bool SetRotation(CInstance* self, int32_t, RValue* v) {
    CPhysicsObject* po = BodyForWrite(self);
    if (po) po->SetRotation(ValueOf(v));
    return po != nullptr;
}
bool GetAngularVelocity(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    return po ? Real(r, po->body->GetAngularVelocity() * 180.0f / kPi) : Undefined(r);
}
bool SetAngularVelocity(CInstance* self, int32_t, RValue* v) {
    CPhysicsObject* po = BodyForWrite(self);
    if (po) po->SetAngularVelocity(ValueOf(v));
    return po != nullptr;
}

// Body settings read and written as they are.
enum Setting { LINEAR_DAMPING, ANGULAR_DAMPING, BULLET, FIXED_ROTATION, ACTIVE };
template <Setting s>
bool GetSetting(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po) return Undefined(r);
    const b2Body* b = po->body;
    switch (s) {
        case LINEAR_DAMPING: return Real(r, b->GetLinearDamping());
        case ANGULAR_DAMPING: return Real(r, b->GetAngularDamping());
        case BULLET: return Real(r, b->IsBullet() ? 1 : 0);
        case FIXED_ROTATION: return Real(r, b->IsFixedRotation() ? 1 : 0);
        case ACTIVE: return Real(r, b->IsEnabled() ? 1 : 0);
    }
    return Undefined(r);
}
template <Setting s>
bool SetSetting(CInstance* self, int32_t, RValue* v) {
    CPhysicsObject* po = BodyForWrite(self);
    if (!po) return false;
    b2Body* b = po->body;
    const float value = ValueOf(v);
    if (!std::isfinite(value)) return true;  // Box2D cannot take it
    switch (s) {
        case LINEAR_DAMPING: b->SetLinearDamping(value); break;
        case ANGULAR_DAMPING: b->SetAngularDamping(value); break;
        case BULLET: b->SetBullet(value > 0.5f); break;
        case FIXED_ROTATION: b->SetFixedRotation(value > 0.5f); break;
        case ACTIVE: b->SetEnabled(value > 0.5f); break;
    }
    return true;
}

enum Reading { MASS, INERTIA, COM_X, COM_Y, DYNAMIC, KINEMATIC, SLEEPING };
template <Reading k>
bool GetReading(CInstance* self, int32_t, RValue& r) {
    const CPhysicsObject* po = Body(self);
    if (!po) return Undefined(r);
    const b2Body* b = po->body;
    switch (k) {
        case MASS: return Real(r, b->GetMass());
        case INERTIA: return Real(r, b->GetInertia());
        case COM_X:
        case COM_Y:
            if (!Physics_CurrentWorld()) return Undefined(r);
            return Real(r, (k == COM_X ? b->GetWorldCenter().x : b->GetWorldCenter().y) / po->world->scale);
        case DYNAMIC: return Real(r, b->GetType() == b2_dynamicBody ? 1 : 0);
        case KINEMATIC: return Real(r, b->GetType() == b2_kinematicBody ? 1 : 0);
        case SLEEPING: return Real(r, b->IsAwake() ? 0 : 1);
    }
    return Undefined(r);
}

bool GetCollisionPoints(CInstance* self, int32_t, RValue& r) {
    const CPhysicsWorld* w = Physics_CurrentWorld();
    return w ? Real(r, w->GetCollisionPointCount(self)) : Undefined(r);
}
// One coordinate of a contact point (normal false) or normal; the variable
// keeps the registry's preset value when the contact has no such point.
template <bool normal, Axis axis>
bool GetContact(CInstance* self, int32_t index, RValue& r) {
    const CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w || !Room_Current()) return Undefined(r);
    const int32_t i = index == ARRAY_WHOLE_VALUE_INDEX ? 0 : index;
    if (i < 0) {
        Error_Raise("Invalid index passed to %s %d",
                    normal ? (axis == X ? "phy_col_normal_x" : "phy_col_normal_y")
                           : (axis == X ? "phy_collision_x" : "phy_collision_y"),
                    i);
        return true;
    }
    float x = 0, y = 0;
    const bool found = normal ? w->GetCollisionNormal(self, i, &x, &y) : w->GetCollisionPoint(self, i, &x, &y);
    if (found) Real(r, axis == X ? x : y);
    return true;
}

}  // namespace

void BuiltinVar_RegisterPhysics() {
    BuiltinVar_Add("phy_rotation", GetRotation, SetRotation, 0);
    BuiltinVar_Add("phy_position_x", GetPosition<X>, SetPosition<X>, 0);
    BuiltinVar_Add("phy_position_y", GetPosition<Y>, SetPosition<Y>, 0);
    BuiltinVar_Add("phy_angular_velocity", GetAngularVelocity, SetAngularVelocity, 0);
    BuiltinVar_Add("phy_linear_velocity_x", GetVelocity<X, false>, SetVelocity<X, false>, 0);
    BuiltinVar_Add("phy_linear_velocity_y", GetVelocity<Y, false>, SetVelocity<Y, false>, 0);
    BuiltinVar_Add("phy_speed_x", GetVelocity<X, true>, SetVelocity<X, true>, 0);
    BuiltinVar_Add("phy_speed_y", GetVelocity<Y, true>, SetVelocity<Y, true>, 0);
    BuiltinVar_Add("phy_angular_damping", GetSetting<ANGULAR_DAMPING>, SetSetting<ANGULAR_DAMPING>, 0);
    BuiltinVar_Add("phy_linear_damping", GetSetting<LINEAR_DAMPING>, SetSetting<LINEAR_DAMPING>, 0);
    BuiltinVar_Add("phy_bullet", GetSetting<BULLET>, SetSetting<BULLET>, 0);
    BuiltinVar_Add("phy_fixed_rotation", GetSetting<FIXED_ROTATION>, SetSetting<FIXED_ROTATION>, 0);
    BuiltinVar_Add("phy_active", GetSetting<ACTIVE>, SetSetting<ACTIVE>, 0);
    BuiltinVar_Add("phy_mass", GetReading<MASS>, nullptr, 0);
    BuiltinVar_Add("phy_inertia", GetReading<INERTIA>, nullptr, 0);
    BuiltinVar_Add("phy_com_x", GetReading<COM_X>, nullptr, 0);
    BuiltinVar_Add("phy_com_y", GetReading<COM_Y>, nullptr, 0);
    BuiltinVar_Add("phy_speed", GetSpeed, nullptr, 0);
    BuiltinVar_Add("phy_dynamic", GetReading<DYNAMIC>, nullptr, 0);
    BuiltinVar_Add("phy_kinematic", GetReading<KINEMATIC>, nullptr, 0);
    BuiltinVar_Add("phy_sleeping", GetReading<SLEEPING>, nullptr, 0);
    BuiltinVar_Add("phy_position_xprevious", GetPrevious<X>, nullptr, 0);
    BuiltinVar_Add("phy_position_yprevious", GetPrevious<Y>, nullptr, 0);
    BuiltinVar_Add("phy_collision_points", GetCollisionPoints, nullptr, 0);
    BuiltinVar_Add("phy_collision_x", GetContact<false, X>, nullptr, 0);
    BuiltinVar_Add("phy_collision_y", GetContact<false, Y>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_x", GetContact<true, X>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_y", GetContact<true, Y>, nullptr, 0);
}
