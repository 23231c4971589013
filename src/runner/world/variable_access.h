// Variable access by target: reads and writes of one variable (builtin or
// user, with or without an array index) on whatever a target names.
//
// Target numbers (core/targets.h): -1 self, -2 other, -3 every instance of the
// current room, -4 noone, -5 the global object, 0 .. 99999 an object index
// (its instances and those of its descendants), 100000 and above an instance
// id. An object index is searched in its instance list, then the list of
// instances waiting to change object, then the set of instances whose
// activation changed during the stage (an instance activated in this stage
// still sits on the room's deactivated list). A live instance has none of the
// destroyed, deactivated and deferred bits; an instance found by its id is
// usable unless destroyed or deferred, so a deactivated instance can be read
// through its id.
//
// Main thread only (unasserted: read per access); flags and owner are process-wide.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class ZZObjectBase;

// Set by a read whose target selected no instance; cleared at the start of each.
extern bool g_NoInstanceFlag;

// The rollback session's guard over managed instances: while rollback is in
// use and the depth is above 0, managed instances are read-only.
struct ManagedObjectGuard {
    bool rollbackInUse = false;
    int32_t readOnlyDepth = 0;
    const char* reason = "No error";
};
extern ManagedObjectGuard g_ManagedObjectGuard;

// ---- reading ----
// The core read on one struct or instance: a builtin instance variable through
// its getter, else the own map, then the prototype chain; a missing variable
// is unset (false) unless byReference makes it an empty array here.
bool Variable_GetFromObject(ZZObjectBase* object, int32_t id, int32_t index, RValue* result, bool byReference,
                            bool create);
// The first live instance an object index selects; none sets the no-instance flag.
bool Variable_GetFromObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* result, bool byReference,
                                 bool create);
// Clears the no-instance flag and reads variable id (array index, or
// ARRAY_WHOLE_VALUE_INDEX for the whole variable) of the first instance the
// target selects. False on a miss.
bool Variable_GetFromTargetId(int32_t target, int32_t id, int32_t index, RValue* result, bool byReference,
                              bool create);
// Reads from what a value names (a struct, an instance or a target number) and
// raises its own errors.
bool Variable_GetFromValue(const RValue* value, int32_t id, int32_t index, RValue* result, bool byReference,
                           bool create);
bool Variable_GetFromNumber(int32_t target, int32_t id, int32_t index, RValue* result, bool byReference, bool create);
// As Variable_GetFromValue with -1 and -2 resolved to self and other first.
void Variable_GetFromValueSelfOther(const RValue* value, int32_t id, int32_t index, RValue* result,
                                    ZZObjectBase* self, ZZObjectBase* other);
// The report of a failed read by target, in this order: "Variable Index [%d]
// out of range [%d] - %d.%d(%d,%d)" when an element read missed, "Unable to
// find any instance for object index '%d' name '%s'" when no instance was
// found, else "Variable Get %d (%d, %d)" with a target of -1 shown as the id
// of the running self.
void Variable_RaiseGetFailure(int32_t target, int32_t id, int32_t index);
// A name for the owner of a variable, for error messages.
const char* Variable_DescribeOwner(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t id);
// A read by target that compiled code expects to succeed: reads it into result
// and, when that fails, raises the report of Variable_RaiseGetFailure.
void Variable_ReportGetFailure(int32_t target, int32_t var, int32_t index, RValue* result);

// ---- writing ----
// ZZObjectBase::SetVar on every instance the target selects; reports misses.
// The result is that of the last write (false when none ran).
bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value);
// Numbers go to Variable_SetOnTargetId, structs and instances to SetVar; any
// other kind returns false.
bool Variable_TrySetOnValue(const RValue* target, int32_t id, int32_t index, const RValue* value);
// Structs and instances to SetVar; anything else converted to a target number
// (raising the conversion's own errors) for Variable_StoreOnTargetId.
void Variable_SetOnValue(const RValue* target, int32_t id, int32_t index, const RValue* value);
// Stores straight into the variable maps of the selected instances: no
// builtin setters, managed checks or miss reports.
bool Variable_StoreOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value);
