// What the world floor asks of the physics floor above it: a room's physics
// world (made from the loaded settings, copied for a room started from its
// definition, deleted with its room) and an instance's body (made when its
// object uses physics, destroyed when the instance leaves its room or changes
// object, and remade when it is carried into another room). Installed by physics_install (Physics_InstallHooks); every entry
// may be null, and then the room has no world and no instance a body.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

struct PhysicsHooks {
    // A world of that scale (metres per pixel) and update speed, with the
    // room's whole-number gravity.
    void* (*makeWorld)(float scale, int32_t updateSpeed, float gravityX, float gravityY);
    // A new world with the settings of the given one and nothing in it.
    void* (*cloneWorld)(void* world);
    void (*deleteWorld)(void* world);
    // The body of a new instance whose object uses physics, in the room's world.
    void (*createFixture)(CInstance* instance, CRoom* room);
    // Destroys the instance's body and clears physics_body.
    void (*destroyBody)(CInstance* instance);
    // An instance carried into the room (persistent or on a UI layer): a body
    // left in another room's world is destroyed, and an object that uses
    // physics gets a body in this room's world.
    void (*carryBody)(CInstance* instance, CRoom* room);
};
extern PhysicsHooks g_PhysicsHooks;
