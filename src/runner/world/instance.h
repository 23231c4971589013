// Instances of game objects, as far as the value layer needs them: an object
// of kind 1 that carries its instance id. Everything else an instance holds
// (position, sprite, events, lists) comes with the instances work, which grows
// this class.
#pragma once
#include <cstdint>

#include "runner/core/object.h"
#include "runner/core/value.h"

class CInstance : public ZZObjectBase {
public:
    explicit CInstance(int32_t instanceId) : ZZObjectBase(0, KIND_UNSET), id(instanceId) {
        objectKind = OBJECT_KIND_INSTANCE;
    }
    int32_t id;
};

// The first live instance of object n when n is below 100000, the instance
// with id n otherwise; null when there is none. No instance lists exist yet,
// so no instance is found.
ZZObjectBase* Instance_FindByObjectOrId(int64_t n);
