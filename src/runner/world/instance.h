// Instances of game objects, as far as the object model needs them: an object
// of kind 1 that carries its instance id, shares the instance prototype and
// keeps the struct of its initial variables alive. Everything else an instance
// holds (position, sprite, events, lists) comes with the instances work, which
// grows this class.
#pragma once
#include <cstdint>

#include "runner/core/object.h"
#include "runner/core/value.h"

class CInstance : public ZZObjectBase {
public:
    // Registered with the collector; variables made on demand stay unset.
    explicit CInstance(int32_t instanceId);

    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    int32_t id;
    // The struct whose variables were copied into the instance when it was
    // made (null otherwise); kept alive with the instance.
    ZZObjectBase* initialVars = nullptr;
};

// The prototype every instance shares ("[[Instance]]"), made on first use
// through the struct runtime; null without it.
ZZObjectBase* Instance_SharedPrototype();

// The first live instance of object n when n is below 100000, the instance
// with id n otherwise; null when there is none. No instance lists exist yet,
// so no instance is found.
ZZObjectBase* Instance_FindByObjectOrId(int64_t n);
