// The physics builtins, registered in their fixed order by run's
// InitKVLFunctions. Main thread only.
#pragma once
#include <cstdint>

void PhysicsFunctions_Register();
