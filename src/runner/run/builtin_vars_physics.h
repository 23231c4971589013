// The phy_ builtin variables. There is no physics module: no instance has a
// body and no room a world, so every phy_ variable reads as undefined; writing
// a body property raises "Can not set the physics property for object ...",
// writing a position or velocity does nothing outside a room and raises "Can
// not set any physics properties ..." in one.
#pragma once

// Adds the phy_ variables (part of the instance family).
void BuiltinVar_RegisterPhysics();
