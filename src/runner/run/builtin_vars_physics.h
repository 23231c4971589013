// The phy_ builtin variables: an instance's body read and moved in room
// units (pixels, degrees, frames), and the contact of the collision event
// being run. Reads without a body (or, for scaled values, without a world)
// give undefined; writes without a body raise "Can not set the physics
// property for object ...".
#pragma once

// Adds the phy_ variables (part of the instance family).
void BuiltinVar_RegisterPhysics();
