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

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/core/value.h"
#include "runner/core/varmap.h"

class CInstance;

// The builtins in their registration order.
std::span<const BuiltinFunctionEntry> StructFunctions_Builtins();

// What compiled scripts call in place of struct_set and struct_remove.
void Variable_StructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                        const RValue* value);
void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name);

// The name variable_struct_get_names lists for an entry of an object's
// variable map, or null: the entry of a variable that is set, has a name and
// is not the hidden one. (Free entries are answered inline.)
const char* Struct_ListedNameOfEntry(const VarMapEntry& e);
inline const char* Struct_ListedName(const VarMapEntry& e) {
    KV_ASSERT(Thread_IsMain());
    return e.hash == 0 ? nullptr : Struct_ListedNameOfEntry(e);
}
