// The builtin variable table: one getter (and, when writable, one setter) per
// builtin variable; a variable's id is its index in the table.
//
// Instance variables are registered first, so ids 0 .. BuiltinVar_InstanceCount
// - 1 are instance variables and the ids from there up to the count are global
// ones. The table holds at most BUILTIN_VAR_MAX_COUNT entries; every builtin
// variable id is below BUILTIN_VAR_ID_LIMIT, every user variable id is at
// least VARIABLE_USER_BASE (variables.h). Main thread only; nothing is locked.
// Unasserted: builtin variables are read per access.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CInstance;

constexpr int32_t BUILTIN_VAR_MAX_COUNT = 500;
constexpr int32_t BUILTIN_VAR_ID_LIMIT = 10000;
// A getter or setter receives ARRAY_WHOLE_VALUE_INDEX (value.h) when the
// access had no index.

// The instance is null where the running self is not an instance.
using BuiltinVarGetter = bool (*)(CInstance* self, int32_t index, RValue& result);
using BuiltinVarSetter = bool (*)(CInstance* self, int32_t index, RValue* value);

struct BuiltinVariableEntry {
    char* name;  // the table's own copy
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;  // null: read-only
    uint8_t settable;         // 1 exactly when there is a setter
    // 1 for an instance variable whose value is the game's, not the
    // instance's (delta_time): a struct's code reads it too.
    uint8_t anyScope;
};
// BuiltinVar_Add's flag for such a variable.
constexpr int32_t kBuiltinVar_AnyScope = 1;

// The table, read directly by the interpreter.
extern BuiltinVariableEntry g_BuiltinVariables[BUILTIN_VAR_MAX_COUNT];
extern int32_t g_BuiltinVariableCount;
// The id of the first global builtin variable (the number of instance ones).
extern int32_t BuiltinVar_InstanceCount;

// The families that add their variables in BuiltinVar_Init, in this order;
// the first-global index is taken after `instanceVariables`. Start-up sets
// them once the families exist; an unset family adds nothing.
struct BuiltinVarFamilies {
    void (*instanceVariables)();
    void (*globalVariables)();
    void (*systemVariables)();
    void (*rollbackVariables)();
    void (*wallpaperVariables)();
};
void BuiltinVar_SetFamilies(const BuiltinVarFamilies& families);

// Empties the table (freeing what an earlier pass registered) and registers
// every family again.
void BuiltinVar_Init();
// Beyond BUILTIN_VAR_MAX_COUNT the variable is refused with "INTERNAL ERROR:
// Adding too many variables". Null and empty names are refused. `flags` is
// accepted from registrants and not used. A name registered again moves to
// the new id; the old entry stays reachable by its id.
void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t flags);
// The id of a name, or -1.
int32_t BuiltinVar_Find(const char* name);
// The same with the name's NameMap_Hash worked out already (a caller that
// looks the name up in the variable names too hashes it once).
int32_t BuiltinVar_Find(const char* name, uint32_t hash);
// The name of an id, or "<unknown built-in variable>".
const char* BuiltinVar_GetName(int32_t id);
// Sets the result's kind to unset, then calls the getter. False for an id
// outside the table (the result stays unset).
bool BuiltinVar_Get(CInstance* self, int32_t id, int32_t index, RValue& result);
// Calls the setter; false for an id outside the table or a read-only variable.
bool BuiltinVar_Set(CInstance* self, int32_t id, int32_t index, RValue* value);
// Frees every name and the name lookup; the table is empty afterwards.
void BuiltinVar_FreeTable();
