// Objects the value layer reads on behalf of others: accessor objects
// ("Property"), through which builtin struct types expose computed members and
// array elements redirect reads and writes (the struct runtime makes them,
// code/js_object.h); and the text of a function value.
//
// An accessor is a struct of object kind 4 whose variables 0, 1 and 2 hold
// pointer values: the store object (or null: use the current self), the getter
// and the setter, both with the compiled script signature. The getter receives
// the index as one int64 argument; the setter receives the value and, after the
// counted argument, the index.
#pragma once
#include <cstdint>

#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

// Object kind of the shared prototypes of builtin struct types: reading an
// accessor bound to one calls nothing.
constexpr int32_t kObjectKindSharedPrototype = 29;

// True for a struct value whose object is an accessor.
inline bool RValue_IsAccessorObject(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_ACCESSOR;
}

// Reads a value cell into result, through the getter when it holds an accessor.
void RValue_LoadOrGet(RValue* result, const RValue* value, ZZObjectBase* self, int32_t index);
// Writes source into a cell, through the setter when it holds an accessor;
// storing a cell into itself changes nothing.
void RValue_StoreOrSet(RValue* cell, const RValue* source, ZZObjectBase* self, int32_t index);

// Sets result to "function", followed by a blank and the name when there is one.
void Function_ToText(RValue* result, const char* name);

