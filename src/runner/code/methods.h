// Calling method values, accessor getters and setters, the arguments and
// locals objects, instanceof, the method prototype, the method cache and the
// method builtins (method, method_call, method_get_index, method_get_self).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/object_kinds.h"
#include "runner/core/value.h"

// Object flag of a method made for a constructor.
constexpr uint32_t METHOD_FLAG_CONSTRUCTOR = OBJECT_FLAG_METHOD_RUNTIME;

// Runs the method with argument values (not pointers): bytecode, builtin,
// compiled function or extension function, in that order. 2 when a script
// exception is pending afterwards, else 0.
int32_t Method_InvokeObject(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* m, int32_t argc,
                            RValue* values);
// 1 (nothing called) when the value is no method; a bound method runs with
// its bound struct as self and the given self as other.
int32_t Method_CallBound(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const RValue* method, int32_t argc,
                         RValue* values);
// As Method_CallBound with other = self.
int32_t Method_CallBoundSelf(ZZObjectBase* self, RValue* result, const RValue* method, int32_t argc, RValue* values);

// The arguments object of an interpreted call ("Arguments").
void JS_MakeArguments(RValue* out, CScriptRef* m, int32_t n, const RValue* values, bool noCallee);
void JS_ArgumentsGet(ZZObjectBase* object, RValue* result, const char* name);
// The locals of a bytecode call: null for n <= 0.
ZZObjectBase* Locals_Create(int32_t n);

// Accessor properties (an object of kind 2: variable 0 getter, 1 setter).
void JS_CallGetter(ZZObjectBase* object, RValue* result, const RValue* accessor);
void JS_CallSetter(ZZObjectBase* object, const RValue* value, const RValue* accessor);

// 1 when the function's "prototype" (variable 0) is on the value's chain, 0
// when not or when the value is no struct, 2 when the function has none.
int32_t JS_HasInstance(ZZObjectBase* function, const RValue* value);

// The first instance the target selects (TARGET_SELF, TARGET_OTHER, else an id
// or object index), or null.
ZZObjectBase* Instance_FirstOfTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target);
int32_t Error_RaiseAndReturnZero(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The shared prototype of methods ("[[Method]]"), made on first use.
ZZObjectBase* Method_GetPrototype();

// The unbound method made for a function id, or null.
ZZObjectBase* MethodCache_Find(int32_t id);
void MethodCache_Add(int32_t id, ZZObjectBase* method);

// Registers the internal builtins ("@@...@@" and the test builtins) and the
// method builtins.
void JS_RegisterInternalBuiltins();
void Method_RegisterBuiltins();
// The method builtin (also installed for the argument readers).
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Forgets the method prototype and empties the cache.
void Methods_Shutdown();
