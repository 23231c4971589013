// A builtin's result made a new plain struct (the plain struct prototype,
// class "Object"), with helpers to add its fields. The result holds the
// struct before any field is added, so a collection between two additions
// finds it rooted through the caller's value.
#pragma once
#include <cstdint>

#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_helpers.h"

inline ZZObjectBase* StructResult_New(RValue& result) {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    RValue_Release(&result);
    RValue_InitObject(&result, object);
    return object;
}

inline void StructResult_AddReal(ZZObjectBase* object, const char* name, double x) {
    RValue v{};
    RValue_InitReal(&v, x);
    object->AddRValueByName(name, &v);
}

inline void StructResult_AddInt64(ZZObjectBase* object, const char* name, int64_t x) {
    RValue v{};
    RValue_InitInt64(&v, x);
    object->AddRValueByName(name, &v);
}
