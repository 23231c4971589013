// The script object protocol: the shared struct prototype, new structs and
// function objects, the default property hooks, property reads and writes by
// attribute, and the conversions of structs to primitives and text.
//
// Property attributes are the flags word of the stored value: bit 0
// enumerable, bit 1 configurable, bit 2 writable. An accessor property is a
// variable holding an object of kind 2 whose variable 0 is the getter and 1
// the setter.
//
// Main thread only. Unasserted: properties are read per access.
#pragma once
#include <cstdint>

#include "runner/code/js_convert.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value.h"

constexpr uint32_t JS_ATTR_ENUMERABLE = 1;
constexpr uint32_t JS_ATTR_CONFIGURABLE = 2;
constexpr uint32_t JS_ATTR_WRITABLE = 4;
// Never a real variable: struct text and JSON skip it.
constexpr int32_t JS_HIDDEN_VARIABLE_ID = 99999;

// Conversion hints of F_JS_ToPrimitive.
enum : int32_t { JS_HINT_NUMBER = 0, JS_HINT_STRING = 1 };

// Function objects: has-instance and construct hooks, kept in the method's
// spare fields (extra[0], extra[1]); extra[2] holds the function's name.
using JSHasInstanceHook = int32_t (*)(ZZObjectBase* function, const RValue* value);
using JSConstructHook = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
inline JSHasInstanceHook JS_GetHasInstanceHook(const CScriptRef* f) { return reinterpret_cast<JSHasInstanceHook>(f->extra[0]); }
inline JSConstructHook JS_GetConstructHook(const CScriptRef* f) { return reinterpret_cast<JSConstructHook>(f->extra[1]); }
inline const char* JS_GetFunctionName(const CScriptRef* f) { return static_cast<const char*>(f->extra[2]); }

// The shared struct prototype, made on first use.
ZZObjectBase* JS_GetFunctionPrototype();
// Makes a new struct prototype ("struct", kind 29, kept by the object container).
ZZObjectBase* JS_NewFunctionPrototype();
// A new struct with the struct prototype and the default hooks.
void JS_NewStruct(ZZObjectBase** out);
// The same struct with a prototype of the maker's own (none when null): a
// constructor's statics.
void JS_NewStructWithPrototype(ZZObjectBase** out, ZZObjectBase* prototype);
// A new function object around a builtin, "length" = argCount (hidden).
CScriptRef* JS_NewFunction(KVLBuiltinFn builtin, int32_t argCount, bool constructor);

// The construct hook of constructor function objects: a new struct.
void JS_NewStructConstruct(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Default hooks. The define hook's answer: 1 stored, 0 refused, 2 refused in
// throw mode.
void JS_DefaultGetOwnProperty(ZZObjectBase* object, RValue* result, const char* name);
void JS_DefaultDeleteProperty(ZZObjectBase* object, RValue* result, const char* name, bool strict);
void JS_DefaultDefineOwnProperty(ZZObjectBase* object, const char* name, RValue* value, bool throwFlag);

// ---- objects the value layer makes on behalf of the struct runtime (struct_objects.cpp) ----

ZZObjectBase* Accessor_Create(ZZObjectBase* store, KVLScriptFunction getter, KVLScriptFunction setter);
// A new "[[Method]]" struct with the shared function prototype, kept alive by
// the global object container.
ZZObjectBase* Method_NewFunctionObject();
// Makes a fresh object a plain script struct: class "Object", prototype the
// plain struct prototype (made on first use).
void Struct_InitObjectPrototype(ZZObjectBase* object);
// The prototype plain structs share, null until the first is made.
ZZObjectBase* Struct_ObjectPrototype();
// Forgets the plain struct prototype (the collector frees it with the global
// object container when the game ends or restarts).
void Struct_ForgetObjectPrototype();
// Gives an object the ordinary struct's three property hooks.
inline void JS_SetDefaultPropertyHooks(ZZObjectBase* object) {
    object->getOwnPropertyHook = JS_DefaultGetOwnProperty;
    object->deletePropertyHook = JS_DefaultDeleteProperty;
    object->defineOwnPropertyHook = JS_DefaultDefineOwnProperty;
}
// A new method value whose builtin is the struct text form.
void Struct_NewTextMethod(RValue* out);
int32_t JS_DefineOwnProperty(ZZObjectBase* object, const char* name, const RValue* value, bool throwFlag);

// The first hook along the prototype chain.
GetOwnPropertyHook JS_FindGetHook(const ZZObjectBase* object);
DefineOwnPropertyHook JS_FindDefineHook(const ZZObjectBase* object);
DeletePropertyHook JS_FindDeleteHook(const ZZObjectBase* object);

// Results are bitwise copies of the stored values (no reference taken),
// unset when absent.
void JS_GetProperty(ZZObjectBase* object, RValue* result, const char* name);
void JS_GetPropertyDeep(ZZObjectBase* object, RValue* result, const char* name);
bool JS_HasProperty(ZZObjectBase* object, const char* name);
// JS_GetPropertyDeep with an accessor read through its getter; the result is
// then owned (release it).
void JS_GetPropertyValue(ZZObjectBase* object, RValue* result, const char* name);
// Copy (a counted one) of a struct's own variable; false for no struct or no variable.
bool JS_GetByName(const RValue* object, const char* key, RValue* result);
// Deletes through the first delete hook; the answer is its bool.
bool JS_DeleteProperty(ZZObjectBase* object, const char* name, bool strict);

bool JS_CanPut(ZZObjectBase* object, const char* name);
void JS_Put(ZZObjectBase* object, const RValue* value, const char* name, bool throwFlag);

// True for a value of kind struct whose object is a pair accessor (kind 2).
bool JS_IsAccessorValue(const RValue* v);

// Conversions: 0 done, 1 failed, 2 a script exception is pending.
int32_t F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint);
int32_t JS_OrdinaryToPrimitive(ZZObjectBase* object, RValue* result, int32_t hint);
int32_t JS_ToString(RValue* result, const RValue* value);

bool JS_IsCallable(const RValue* value);
// Equal kinds required: numbers (and bools) by number, strings by text,
// structs by identity; undefined and null always; other kinds never.
bool JS_SameValue(const RValue* a, const RValue* b);
// Copy for the runtime's own holders: a string or (copy-on-write on) an array
// gains a reference, an ownerless array takes the current owner, a struct
// passes the write barrier of the object being written.
void RValue_CopyForRuntime(RValue* destination, const RValue* source);

// The struct text: "{ name : value, ... }".
void Struct_ToText(RValue* result, ZZObjectBase* object);

// Installs the object services and the struct text hook; Shutdown forgets the
// shared prototypes (the collector frees them with the object container).
void StructRuntime_Init();
void StructRuntime_Shutdown();

// One accessor property of a shared prototype: its name (a builtin variable's
// name or a user variable's), getter and setter (compiled-function form).
struct AccessorTableRow {
    const char* name;
    KVLScriptFunction getter;
    KVLScriptFunction setter;
};
