// The struct and variable builtins: variables of structs, instances and the
// global object reached by name or by hash (the variable id), listed, counted,
// removed and walked with a callback; the statics of functions and structs.
//
// Targets: a struct value names its object; anything else is a target number
// (self, other, all, global, an object with its descendants, an instance id)
// whose first instance is the target; the exists builtins try every instance
// the number selects, skipping those the event passes skip.
//
// A name is resolved as a builtin variable's first, then as a user variable
// (made when storing). Names starting with "@@" are internal and never stored.
// Main thread only.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/value.h"
#include "runner/core/varmap.h"

class CInstance;

// The builtins in their registration order.
std::span<const BuiltinFunctionEntry> StructFunctions_Builtins();

// What compiled scripts call in place of struct_set and struct_remove.
void Variable_StructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                        const RValue* value);
void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name);
// variable_struct_get(s, name) of a struct's object, for a name the caller has
// as text (no string value is made): the result, released first, is what the
// builtin gives.
void Variable_StructGetNamed(ZZObjectBase* s, const char* name, RValue* result);

// What variable_struct_get_names lists of an object's variable map: the
// entries that Struct_EntryListed takes (set, and not the hidden variable),
// each under its id's name, unless the id has none (Struct_VariableName gives
// null). An id's name never changes, so callers may keep it.
inline bool Struct_EntryListed(const VarMapEntry& e) {
    return e.hash != 0 && e.id != JS_HIDDEN_VARIABLE_ID && RValue_GetKind(e.cell) != KIND_UNSET;
}
const char* Struct_VariableName(int32_t id);
