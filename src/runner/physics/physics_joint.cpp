#include "runner/physics/physics_joint.h"

#include <cmath>
#include <map>
#include <memory>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/physics/physics_world.h"

namespace {

constexpr float kPi = 3.1415927f;
// By id; ordered so that walks are in creation order.
std::map<int32_t, std::unique_ptr<CPhysicsJoint>> g_joints;
int32_t g_lastJointId = 0;

void WakeBoth(b2Joint* j) {
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

}  // namespace

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    b2Joint* joint = world->world->CreateJoint(&def);
    if (!joint) return nullptr;
    auto record = std::make_unique<CPhysicsJoint>();
    record->world = world;
    record->joint = joint;
    record->id = ++g_lastJointId;
    record->kind = kind;
    CPhysicsJoint* raw = record.get();
    g_joints[raw->id] = std::move(record);
    return raw;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const auto it = g_joints.find(id);
    return it == g_joints.end() ? nullptr : it->second.get();
}

namespace {

// Destroys a record's joint and drops the record. A gear keeps pointers to the
// two joints it is made of, so the gears made of this one go first.
void DeleteRecord(std::map<int32_t, std::unique_ptr<CPhysicsJoint>>::iterator it) {
    b2Joint* joint = it->second->joint;
    for (auto g = g_joints.begin(); g != g_joints.end();) {
        b2Joint* j = g->second->joint;
        if (j->GetType() == e_gearJoint && (static_cast<b2GearJoint*>(j)->GetJoint1() == joint ||
                                            static_cast<b2GearJoint*>(j)->GetJoint2() == joint)) {
            g->second->world->world->DestroyJoint(j);
            g = g_joints.erase(g);
        } else {
            ++g;
        }
    }
    it->second->world->world->DestroyJoint(joint);
    g_joints.erase(it);
}

}  // namespace

bool PhysicsJoint_Delete(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const auto it = g_joints.find(id);
    if (it == g_joints.end()) return false;
    DeleteRecord(it);
    return true;
}

void PhysicsJoint_DeleteForBody(b2Body* body) {
    KV_ASSERT(Thread_IsMain());
    for (auto it = g_joints.begin(); it != g_joints.end();) {
        b2Joint* j = it->second->joint;
        if (j->GetBodyA() != body && j->GetBodyB() != body) {
            ++it;
            continue;
        }
        // Gears that go with it may sit anywhere in the table: walk again.
        DeleteRecord(it);
        it = g_joints.begin();
    }
}

void PhysicsJoint_DeleteForWorld(CPhysicsWorld* world) {
    KV_ASSERT(Thread_IsMain());
    for (auto it = g_joints.begin(); it != g_joints.end();) {
        if (it->second->world == world) it = g_joints.erase(it);
        else ++it;
    }
}

void PhysicsJoint_ApplySpring(CPhysicsJoint* r) {
    KV_ASSERT(Thread_IsMain());
    float stiffness = 0, damping = 0;
    b2Joint* j = r->joint;
    const b2Body* a = j->GetBodyA();
    const b2Body* b = j->GetBodyB();
    switch (j->GetType()) {
        case e_distanceJoint: {
            if (r->kind == PHYSICS_JOINT_ROPE) return;
            auto* d = static_cast<b2DistanceJoint*>(j);
            b2LinearStiffness(stiffness, damping, r->frequency, r->dampingRatio, a, b);
            d->SetStiffness(stiffness);
            d->SetDamping(damping);
            // Box2D springs only between a minimum and a maximum length: a
            // spring gets the whole range, a rigid joint none.
            const float length = d->GetLength();
            d->SetMaxLength(b2_maxFloat);
            d->SetMinLength(r->frequency > 0 ? 0.0f : length);
            if (r->frequency <= 0) d->SetMaxLength(length);
            break;
        }
        case e_wheelJoint:
            b2LinearStiffness(stiffness, damping, r->frequency, r->dampingRatio, a, b);
            static_cast<b2WheelJoint*>(j)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(j)->SetDamping(damping);
            break;
        case e_weldJoint:
            b2AngularStiffness(stiffness, damping, r->frequency, r->dampingRatio, a, b);
            static_cast<b2WeldJoint*>(j)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(j)->SetDamping(damping);
            break;
        default: break;
    }
}

double PhysicsJoint_GetValue(CPhysicsJoint* r, int32_t field) {
    KV_ASSERT(Thread_IsMain());
    b2Joint* j = r->joint;
    const float scale = r->world->scale;
    const float inverseStep = r->world->updateSpeed != 0 ? 1.0f / float(r->world->updateSpeed) : 0.0f;
    const int32_t kind = r->kind;
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    auto* wheel = kind == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(j) : nullptr;
    auto* distance =
        kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(j) : nullptr;
    switch (field) {
        case 0: return j->GetAnchorA().x / scale;
        case 1: return j->GetAnchorA().y / scale;
        case 2: return j->GetAnchorB().x / scale;
        case 3: return j->GetAnchorB().y / scale;
        case 4: return j->GetReactionForce(inverseStep).x;
        case 5: return j->GetReactionForce(inverseStep).y;
        case 6: return j->GetReactionTorque(inverseStep);
        case 7:
            if (revolute) return revolute->GetMotorSpeed();
            if (prismatic) return prismatic->GetMotorSpeed();
            if (wheel) return wheel->GetMotorSpeed();
            return 0;
        case 8:
            if (revolute) return revolute->GetJointAngle();
            if (kind == PHYSICS_JOINT_WELD) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
            return 0;
        case 9:
            if (revolute) return revolute->GetMotorTorque(inverseStep);
            if (wheel) return wheel->GetMotorTorque(inverseStep);
            return 0;
        case 10:
            if (revolute) return revolute->GetMaxMotorTorque();
            if (wheel) return wheel->GetMaxMotorTorque();
            return 0;
        case 11:
            if (prismatic) return prismatic->GetJointTranslation() / scale;
            if (wheel) return wheel->GetJointTranslation() / scale;
            return 0;
        case 12:
            if (prismatic) return prismatic->GetJointSpeed();
            if (wheel) return wheel->GetJointLinearSpeed();
            return 0;
        case 13: return prismatic ? prismatic->GetMotorForce(inverseStep) : 0;
        case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0;
        case 15:
            if (kind == PHYSICS_JOINT_DISTANCE) return distance->GetLength() / scale;
            if (kind == PHYSICS_JOINT_PULLEY) return static_cast<b2PulleyJoint*>(j)->GetLengthA() / scale;
            return 0;
        case 16: return kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(j)->GetLengthB() / scale : 0;
        case 17:
        case 18:
            if (kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_WHEEL || kind == PHYSICS_JOINT_WELD)
                return field == 17 ? r->dampingRatio : r->frequency;
            return 0;
        case 19: return revolute ? revolute->GetLowerLimit() * 180.0f / kPi : 0;
        case 20: return revolute ? revolute->GetUpperLimit() * 180.0f / kPi : 0;
        case 21: return revolute ? (revolute->IsLimitEnabled() ? 1 : 0) : 0;
        case 22: return kind == PHYSICS_JOINT_ROPE ? distance->GetMaxLength() / scale : 0;
        case 23: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0;
        case 24: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0;
        default: return 0;
    }
}

void PhysicsJoint_SetValue(CPhysicsJoint* r, int32_t field, double value) {
    KV_ASSERT(Thread_IsMain());
    b2Joint* j = r->joint;
    const float v = float(value);
    if (!std::isfinite(v)) return;  // Box2D asserts on what it cannot use
    const float scale = r->world->scale;
    const int32_t kind = r->kind;
    switch (field) {
        case 7:
            if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(v);
            else if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(v);
            else if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(v);
            else return;
            WakeBoth(j);
            return;
        case 10:
            if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(v);
            else if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(v);
            return;
        case 14:
            if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(v);
            return;
        case 15:
            if (kind == PHYSICS_JOINT_DISTANCE) {
                static_cast<b2DistanceJoint*>(j)->SetLength(v * scale);
                PhysicsJoint_ApplySpring(r);
            }
            return;
        case 17:
        case 18:
            if (kind != PHYSICS_JOINT_DISTANCE && kind != PHYSICS_JOINT_WHEEL && kind != PHYSICS_JOINT_WELD) return;
            (field == 17 ? r->dampingRatio : r->frequency) = v;
            PhysicsJoint_ApplySpring(r);
            return;
        case 19:
        case 20:
            if (kind == PHYSICS_JOINT_REVOLUTE) {
                auto* rj = static_cast<b2RevoluteJoint*>(j);
                float lower = rj->GetLowerLimit(), upper = rj->GetUpperLimit();
                (field == 19 ? lower : upper) = v * kPi / 180.0f;
                // Box2D asserts on a range that runs backwards.
                if (lower <= upper) rj->SetLimits(lower, upper);
            }
            return;
        case 21:
            if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(j)->EnableLimit(v > 0.5f);
            return;
        case 22:
            if (kind == PHYSICS_JOINT_ROPE) {
                auto* d = static_cast<b2DistanceJoint*>(j);
                d->SetMaxLength(std::max(v * scale, b2_linearSlop));
            }
            return;
        case 23:
            if (kind == PHYSICS_JOINT_FRICTION && v >= 0) static_cast<b2FrictionJoint*>(j)->SetMaxTorque(v);
            return;
        case 24:
            if (kind == PHYSICS_JOINT_FRICTION && v >= 0) static_cast<b2FrictionJoint*>(j)->SetMaxForce(v);
            return;
        default: return;
    }
}
