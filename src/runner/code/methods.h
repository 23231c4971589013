// Calling method values, accessor getters and setters, the arguments and
// locals objects, instanceof, the method prototype, the method cache and the
// method builtins (method, method_call, method_get_index, method_get_self).
//
// Main thread only; unasserted: compiled code calls methods as often as functions.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value.h"

// Object flag of a method made for a constructor.
constexpr uint32_t METHOD_FLAG_CONSTRUCTOR = OBJECT_FLAG_METHOD_RUNTIME;

// Runs the method with argument values (not pointers): bytecode, builtin,
// compiled function or extension function, in that order. Bytecode runs with
// a locals struct of its own (linked to the method's locals owner), its
// arguments padded with undefined up to the method's "length" and, when its
// code asks for one (flags bit 0), an arguments object; the locals are freed
// afterwards unless the code keeps them (flags bit 0 or 1). 2 when an
// interpreted handler search moved control (a script exception is pending
// there), else 0.
int32_t Method_InvokeObject(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* m, int32_t argc,
                            RValue* values);
// 1 (nothing called) when the value is no method; a bound method runs with
// its bound struct as self and the given self as other.
int32_t Method_CallBound(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const RValue* method, int32_t argc,
                         RValue* values);
// As Method_CallBound with other = self.
int32_t Method_CallBoundSelf(ZZObjectBase* self, RValue* result, const RValue* method, int32_t argc, RValue* values);

// The method's own "length" variable as a whole number (the arguments its
// bytecode is padded to), 0 when it has none.
int32_t Method_Length(const CScriptRef* m);

// The arguments object of an interpreted call ("Arguments").
void JS_MakeArguments(RValue* out, CScriptRef* m, int32_t n, const RValue* values, bool noCallee);
void JS_ArgumentsGet(ZZObjectBase* object, RValue* result, const char* name);
// The locals of a bytecode call: null for n <= 0.
ZZObjectBase* Locals_Create(int32_t n);
// Frees a locals struct at the end of its call: out of the collector's table,
// sets and lists, back to its pool. Nothing may refer to it any more.
void Locals_Free(ZZObjectBase* locals);

// Accessor properties (an object of kind 2: variable 0 getter, 1 setter).
void JS_CallGetter(ZZObjectBase* object, RValue* result, const RValue* accessor);
void JS_CallSetter(ZZObjectBase* object, const RValue* value, const RValue* accessor);

// 1 when the function's "prototype" (variable 0) is on the value's chain, 0
// when not or when the value is no struct, 2 when the function has none.
int32_t JS_HasInstance(ZZObjectBase* function, const RValue* value);

// The first instance the target selects: self, other, the first live instance
// of the current room (all), the global variables object (global), the first
// live instance of an object index or the instance of an id; null for noone
// and every other special number.
ZZObjectBase* Instance_FirstOfTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target);
int32_t Error_RaiseAndReturnZero(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The shared prototype of methods ("[[Method]]"), made on first use.
ZZObjectBase* Method_GetPrototype();

// Throws a new "ReferenceError": a struct of class "Error" with "message",
// "name" = "ReferenceError" and "callstack" = "", whose prototype is the shared
// error prototype; its variable 0 holds an object whose "constructor" is the
// error. It is thrown as a script throw is: an interpreted catch takes it;
// without one it leaves as the runtime error "Unable to find a handler for
// exception ...". Compiled code and the interpreter raise it alike (an unset
// constructor for new, an unset side of instanceof, popz and delete of an
// unset value).
void JS_ThrowReferenceError(const char* message);
// The prototype of the "Error" structs, made on first use and kept by the
// global object container.
ZZObjectBase* JS_GetErrorPrototype();

// The callable id of the function a method calls: 100000 + its script's slot
// (the last slot whose record or compiled function it holds), or the last
// builtin with its implementation; -1 when none.
int32_t Method_GetFunctionId(const CScriptRef* method);

// The unbound method made for a function id, or null.
ZZObjectBase* MethodCache_Find(int32_t id);
void MethodCache_Add(int32_t id, ZZObjectBase* method);

// Registers the internal builtins ("@@...@@" and the test builtins) and the
// method builtins.
void JS_RegisterInternalBuiltins();
void Method_RegisterBuiltins();
// The method builtins as a list, for a routine that registers them in its own
// order; it then calls Method_UseBuiltins, which lets the argument readers
// make methods.
std::span<const BuiltinFunctionEntry> Method_Builtins();
void Method_UseBuiltins();
// The method builtin (also installed for the argument readers).
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Forgets the method prototype and empties the cache.
void Methods_Shutdown();
