// Objects the value layer makes or reads on behalf of others: accessor objects
// ("Property"), through which builtin struct types expose computed members and
// array elements redirect reads and writes; function objects ("[[Method]]");
// the plain struct prototype ("___struct___") of the structs builtins return;
// and the text of a function value.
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

ZZObjectBase* Accessor_Create(ZZObjectBase* store, KVLScriptFunction getter, KVLScriptFunction setter);
// A new "[[Method]]" struct with the shared function prototype, kept alive by
// the global object container.
ZZObjectBase* Method_NewFunctionObject();
// Makes a fresh object a plain script struct: class "Object", prototype the
// plain struct prototype (made on first use).
void Struct_InitObjectPrototype(ZZObjectBase* object);
// Forgets the plain struct prototype (the collector frees it with the global
// object container when the game ends or restarts).
void Struct_ForgetObjectPrototype();

// Sets result to "function", followed by a blank and the name when there is one.
void Function_ToText(RValue* result, const char* name);

// ---- needed from the struct runtime -------------------------------------------------
// Accessor_Create, Method_NewFunctionObject, Struct_InitObjectPrototype and
// Struct_ForgetObjectPrototype (struct_objects.cpp) stand on these; until the
// struct runtime defines them, nothing may call those four (they would not link).

// Struct runtime: the shared function prototype (made on first use), the
// default property hooks, and a new method value whose builtin is the struct
// text form.
ZZObjectBase* JS_GetFunctionPrototype();
void JS_DefaultGetOwnProperty(ZZObjectBase* object, RValue* result, const char* name);
void JS_DefaultDeleteProperty(ZZObjectBase* object, RValue* result, const char* name, bool strict);
void JS_DefaultDefineOwnProperty(ZZObjectBase* object, const char* name, RValue* value, bool throwFlag);
// Gives an object the ordinary struct's three property hooks.
inline void JS_SetDefaultPropertyHooks(ZZObjectBase* object) {
    object->getOwnPropertyHook = JS_DefaultGetOwnProperty;
    object->deletePropertyHook = JS_DefaultDeleteProperty;
    object->defineOwnPropertyHook = JS_DefaultDefineOwnProperty;
}
void Struct_NewTextMethod(RValue* out);
