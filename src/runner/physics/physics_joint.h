// The joint table: every joint scripts made, by id (from 1, never reused,
// counting across rooms). A record names the world that made it; a world's
// records go with it, and a body's with the body.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

// Which kind scripts asked for: Box2D has no rope joint, so a rope is a
// distance joint from 0 to its maximum length, reported as a rope.
enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

struct CPhysicsJoint {
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    // Box2D 2.4 takes stiffness and damping; scripts set and read these.
    float frequency = 0;
    float dampingRatio = 0;
};

// Makes the joint in the world and records it; null when Box2D made none.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, int32_t kind);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// False when no record has the id; else the joint is destroyed in its own world.
bool PhysicsJoint_Delete(int32_t id);
// Drops the records (and destroys the joints) attached to a body.
void PhysicsJoint_DeleteForBody(b2Body* body);
// Drops the records of a world being deleted (the joints go with it).
void PhysicsJoint_DeleteForWorld(CPhysicsWorld* world);
// Applies the stored frequency and damping ratio as Box2D's stiffness and damping.
void PhysicsJoint_ApplySpring(CPhysicsJoint* joint);
// Field 0-24 of a joint, as physics_joint_get_value reads it.
double PhysicsJoint_GetValue(CPhysicsJoint* joint, int32_t field);
void PhysicsJoint_SetValue(CPhysicsJoint* joint, int32_t field, double value);
