// The instance builtins: creating, copying, changing, destroying, finding,
// counting, deactivating and reactivating instances. They decode their
// arguments and targets and call the instance commands
// (world/instance_commands.h) and the activation cores (world/activation.h).
//
// Targets arrive as numbers (-1 self, -2 other, -3 all, an object index, an
// instance id), as instance or object references, and for instance_exists and
// instance_destroy also as the instance itself. An instance found or made is
// answered as an instance reference; "none" is the instance reference -4
// (instance_create_depth answers -1). Builtins that act on the calling
// instance check that it is one before they read anything of it.
// Main thread only.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

class CInstance;
class ZZObjectBase;
struct RValue;

// This family's builtins with their registered argument counts: the instance
// builtins, and the activation builtins over world/activation.h (each takes
// one more optional argument, the collision space, in place of the caller's).
// GameFunctions_Register puts them in their places.
std::span<const BuiltinFunctionEntry> InstanceFunctions_Builtins();

// Visits every instance the target selects: managed instances are refused
// while rollback forbids changes to them, destroyed and deactivated ones are
// skipped, managed ones are deferred while rollback runs (unless forced); the
// rest are destroyed with their Destroy event, or without it (CleanUp only).
void Instance_DestroyTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, bool runDestroyEvent, bool forced);
// True at the first live instance the target selects.
bool Instance_ExistsTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target);

// The entries compiled scripts call directly.
void instance_destroy_direct(CInstance* self, CInstance* other, int argc, RValue* args);
// The number of live instances the target selects (-1 and -2: 1 or 0).
int32_t instance_exists_direct(CInstance* self, CInstance* other, int32_t target);
