// What the phy_ builtin variables ask of the physics module: a body bound to
// an instance and the current room's world. The physics module installs its
// operations; without them no instance has a body and no room a world, so
// every phy_ variable behaves as for an instance without a body.
#pragma once
#include <cstdint>

class CInstance;

struct PhysicsVarOps {
    // The instance's body (its physics object), null without one.
    void* (*bodyOf)(CInstance* instance);
    // The current room's world, null when the room has no physics.
    void* (*currentWorld)();
    float (*worldScale)(void* world);  // metres per pixel

    // Body state (radians, metres, metres per second).
    float (*angle)(void* body);
    void (*setRotation)(void* body, float degrees);
    float (*angularVelocity)(void* body);
    void (*setAngularVelocity)(void* body, float degreesPerSecond);
    float (*angularDamping)(void* body);
    void (*setAngularDamping)(void* body, float value);
    float (*linearDamping)(void* body);
    void (*setLinearDamping)(void* body, float value);
    bool (*bullet)(void* body);
    void (*setBullet)(void* body, bool on);
    bool (*fixedRotation)(void* body);
    void (*setFixedRotation)(void* body, bool on);
    bool (*active)(void* body);
    void (*setActive)(void* body, bool on);
    bool (*awake)(void* body);
    float (*mass)(void* body);
    float (*inertia)(void* body);  // about the centre of mass
    void (*localCentre)(void* body, float* x, float* y);
    void (*worldCentre)(void* body, float* x, float* y);
    int32_t (*bodyType)(void* body);  // 0 static, 1 kinematic, 2 dynamic
    void (*position)(void* body, float* x, float* y);
    void (*setPosition)(void* body, float x, float y);
    void (*linearVelocity)(void* body, float* x, float* y);
    void (*setLinearVelocity)(void* body, float x, float y);
    void (*previousPosition)(void* body, float* x, float* y);

    // Contacts the world recorded for an instance; false when there is no
    // point or normal i.
    int32_t (*collisionPointCount)(void* world, CInstance* instance);
    bool (*collisionPoint)(void* world, CInstance* instance, int32_t i, float* x, float* y);
    bool (*collisionNormal)(void* world, CInstance* instance, int32_t i, float* x, float* y);
};
// Null entries (the state at start) mean no body and no world.
void PhysicsVar_SetOps(const PhysicsVarOps& ops);

// Adds the phy_ variables (part of the instance family).
void BuiltinVar_RegisterPhysics();
