// The builtin function table and the callable-id space.
//
// A builtin's id is its index in the table, fixed by the order of
// registration; entries are only appended and never move relative to each
// other, so an id stays valid until the table is freed. Callable ids:
//   0 .. count - 1     builtin functions
//   100000 + n         script function n (the script table answers)
//   500000 + n         extension function n (the extension packages answer)
//   -1                 no such callable
// Registration, lookup and calls run on the main thread only; nothing here is
// locked. Unasserted: builtins are looked up and called per call.
#pragma once
#include <cstdint>
#include <span>

#include "runner/core/value.h"

class CInstance;
class ZZObjectBase;

constexpr int32_t CALLABLE_SCRIPT_BASE = 100000;
constexpr int32_t CALLABLE_EXTENSION_BASE = 500000;
// The table grows by this many entries at a time.
constexpr int32_t BUILTIN_TABLE_STEP = 500;

using BuiltinFunction = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct BuiltinFunctionEntry {
    const char* name;  // not copied: the registrant's text lives for the whole run
    BuiltinFunction function;
    int32_t argCount;  // -1: any number
    // A leaf never enters the interpreter or runs script code, and leaves only
    // by returning or through Error_Raise: the interpreter calls it straight on
    // its stack cells.
    bool leaf = false;
};

// The table, shared read-only with the call helpers and the interpreter.
extern BuiltinFunctionEntry* g_BuiltinFunctions;
extern int32_t g_BuiltinFunctionCount;
extern int32_t g_BuiltinFunctionCapacity;
// The builtin being called through Function_CallByIndex (error texts name it);
// null while none runs.
extern BuiltinFunctionEntry* g_CurrentBuiltin;

// The name error texts give a builtin record: "Unknown Function" for none.
const char* Function_GetRecordName(const BuiltinFunctionEntry* entry);

// Appends a builtin; `flags` is accepted from registrants and not used. A name
// registered before raises "Function_Add being called twice for the same
// function name %s"; the new entry takes the name over and the old one stays
// callable by its id. Null and empty names get an entry but no name lookup.
void Function_Add(const char* name, BuiltinFunction function, int32_t argCount, int32_t flags);
// Room for `count` builtins in all: the table and its names grow no more
// until then.
void Function_ReserveTable(int32_t count);
// Calls a builtin's function. The function gets the caller's count, but
// always at least its registered count of values to read: those the caller
// did not pass read as undefined, so a builtin that takes its arguments on
// the word of its registration never reads past what it was given. Values
// the function leaves in the passed arguments are handed back.
void Builtin_Invoke(const BuiltinFunctionEntry* entry, RValue& result, CInstance* self, CInstance* other, int argc,
                    RValue* args);

// A builtin's result: whatever it held is released first.
inline void Builtin_SetReal(RValue& result, double value) {
    RValue_Release(&result);
    result.real = value;
    result.flags = 0;
    result.kind = KIND_REAL;
}
inline void Builtin_SetBool(RValue& result, bool value) {
    RValue_Release(&result);
    result.real = value ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = KIND_BOOL;
}
inline void Builtin_SetUndefined(RValue& result) {
    RValue_Release(&result);
    result.i64 = 0;
    result.flags = 0;
    result.kind = KIND_UNDEFINED;
}

// Script, then extension function, then builtin of that name. `id` is -1 when
// nothing matches (and for a null or empty name).
bool Function_Find(const char* name, int32_t* id);
// The id of the builtin function of that name (scripts and extensions not
// asked), -1 when none.
int32_t Function_FindBuiltin(const char* name);
// The same with the name's NameMap_Hash worked out already.
int32_t Function_FindBuiltin(const char* name, uint32_t hash);
// Whether some code looked the builtin of that name up (Function_Find,
// Function_FindBuiltin) since the table was filled: code that never did
// cannot call it, short of a function number a script makes up. The lookup
// made here is not counted.
bool Function_LookedUp(const char* name);
// Copies the fields of entry `index`; outputs stay untouched for an index
// outside the table. Any output may be null.
void Function_GetByIndex(int32_t index, const char** name, BuiltinFunction* function, int32_t* argCount);
// Registers the builtins the families give in the order of the names (a name
// no family gives keeps its place for when it comes, and the ids of the names
// after it follow from what is given today), then any the order does not
// name, in family order, so that nothing is lost.
void Function_AddInOrder(std::span<const char* const> order,
                         std::span<const std::span<const BuiltinFunctionEntry>> families, int32_t flags = 0);
// Re-binds a registered name to another implementation; its id and argument
// count stay. An unknown name changes nothing.
void Function_Replace(const char* name, BuiltinFunction function);
// Marks a registered name's entry as a leaf (see BuiltinFunctionEntry); the
// mark stays across Function_Replace. An unknown name changes nothing.
void Function_MarkLeaf(const char* name);
// Frees the table and empties the name lookup, so that a later start-up pass
// registers every builtin again without duplicate errors.
void Function_FreeTable();

// Calls builtin `index` with bitwise copies of the arguments (no reference
// counts change; the builtin may change its copies). The result is released
// and preset to undefined first. An index outside the table raises an error
// and calls nothing.
RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);

// The extension packages answer name lookups for Function_Find through this,
// once they exist: a lookup returns the index of the extension function of
// that name, or -1. Null unregisters. (Scripts answer from the script table.)
using FunctionIndexLookup = int32_t (*)(const char* name);
void Function_SetExtensionLookup(FunctionIndexLookup lookup);
// The extension floor answers these once its packages are bound: whether
// extension function `index` is bound, and calling it. Null unregisters.
struct ExtensionCallHandlers {
    bool (*exists)(int32_t index);
    bool (*call)(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* values,
                 RValue* result);
};
void Extension_SetCallHandlers(const ExtensionCallHandlers* handlers);
// Whether extension function `index` exists: false until the packages are bound.
bool Function_ExtensionExists(int32_t index);
// Calls extension function `index` (its native function) with the argument
// values; false, with the result left as it was, when no such function is
// bound or it is known but not callable.
bool Extension_Call(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* values,
                    RValue* result);

// Whether a callable id names something that exists: a builtin (below the
// table's count), a script (100000 + a script slot that holds a record) or an
// extension function (500000 + n, n from 0).
bool Callable_IdExists(int32_t id);
// The callable id a number, int32, int64 or bool holds (as a 32-bit integer) or
// a script reference names; false for every other value.
bool Callable_IdOfValue(const RValue* value, int32_t* id);
// A method value, or a value whose callable id exists: the one test of
// callability, shared by calls of values, the argument readers and the
// unhandled-exception handler.
bool Value_IsCallable(const RValue* value);
