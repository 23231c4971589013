// Reading sequence objects' properties as a script does.
#pragma once
#include <string>

#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/variables.h"

inline RValue* SequenceProperty(ZZObjectBase* object, const char* name) {
    const int32_t builtin = BuiltinVar_Find(name);
    return object->GetVarRef(builtin >= 0 ? builtin : Variable_FindOrAddId(name));
}
inline double SequenceNumber(ZZObjectBase* object, const char* name) {
    RValue* v = SequenceProperty(object, name);
    return v && RValue_GetKind(v) == KIND_REAL ? v->real : v && RValue_GetKind(v) == KIND_BOOL ? v->real : -999;
}

#include "code/struct_support.h"

// The struct runtime and the collector as a game has them: sequence objects
// get their struct classes and prototypes.
class SequenceTest : public StructRuntimeTest {};
