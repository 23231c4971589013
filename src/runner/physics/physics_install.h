// Connects the physics floor to the floors below (g_PhysicsHooks) and the
// one above (the builtins, registered by run's InitKVLFunctions).
#pragma once

class CInstance;
class CRoom;

// Installed by Runner_InstallHooks.
void Physics_InstallHooks();
// Every fixture definition goes (program exit); ids keep counting.
void Physics_Shutdown();
// The body an instance of an object with physics settings gets in a room
// with a world: a fixture from the object's shape, bound with its offset as
// the body's origin.
void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room);
