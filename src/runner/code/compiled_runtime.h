// The runner's entry points for compiled KVL code: what a compiled function
// calls for work it does not do inline.
//
// The contract every compiled function keeps (kvl/ wraps it):
// - on entry it remembers the current array owner, links its ScriptStackFrame
//   in (stacktrace.h), makes self the array owner and, as a script, sets its
//   result to undefined without releasing it; a function with statics or a
//   constructor fetches its statics struct once (Script_GetStaticObject), names
//   it and self once (ZZObjectBase::SetClassName), runs the constructor prologue
//   on every run and its static initialisers on the first;
// - before each statement it stores the line into its record; every store of
//   an object into an object is bracketed by GC_PushRoot of the receiver and
//   GC_PopRoot;
// - on every exit, exceptions included, it releases its counted temporaries,
//   unlinks its record and restores the array owner;
// - a compiled try remembers the root-stack depth and its catch restores it.
// Errors raised here may leave by a ZZKVLException (error.h).
//
// Main thread only (unasserted: compiled code calls it per operation); plain globals.
#pragma once
#include <cstdint>

#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/stacktrace.h"
#include "runner/core/gc.h"
#include "runner/core/value.h"

class CScriptRef;
class ZZObjectBase;

// Pops the root a compiled function pushed (also on the unwinding path).
inline void GC_PopRoot() { GC_PopRoots(1); }

// The names compiled code calls for helpers that have their home elsewhere.
// A copy of a zero-terminated text in a new memory-manager block; null stays null.
inline char* String_Duplicate(const char* text) { return MemoryManager_StrDup(text); }
// dst (holding nothing) becomes a copy of src; counted kinds gain a reference.
inline void RValue_CopyConstruct(RValue* dst, const RValue* src) { RValue_Copy(dst, src); }
// The pointer stored at an address.
inline void* Ptr_Load(const void* address) { return *static_cast<void* const*>(address); }
// Frees a memory-manager block, as MemoryManager_FreePtr does.
inline void MemoryManager_FreePtr2(void* block) { MemoryManager_FreePtr(block); }

// Calls whatever the value names, with the argument pointers, into result:
// - a method: bound to a struct or instance, that object is self and the
//   caller's self becomes other (unless the game options keep other); a
//   compiled method is called directly with the pointers, any other through
//   Method_InvokeObject with counted copies;
// - a number, int32, int64, bool or script reference naming a builtin, script
//   or extension function: the unbound method the method builtin makes of that
//   id (self and other stay the caller's).
// Anything else raises "argument is not a method, unable to call"; an id that
// names nothing raises "attempting to call invalid function with script index
// %d" first. The result is released and set undefined before a call, and left
// as it was when nothing is called.
RValue& Method_CallValue(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc,
                         const RValue& callable, RValue** args);

// Calls extension function id - 500000 (Extension_Call) with counted copies of
// the arguments. An id that names no extension function raises "attempting to
// call invalid function with script index %d" and leaves the result as it was
// (no extension package is loaded, so every id does).
RValue& Extension_CallFromScript(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc, int32_t id,
                                 RValue** args);

// string(...): calls the internal builtin "@@string@@" through the builtin
// table and leaves its string in the result.
RValue& String_FromValues(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc, RValue** args);

// The statics struct of a script or function (callable id 100000 + n), made on
// the first request and cached; null for a builtin id or an id without a script
// or code entry.
ZZObjectBase* Script_GetStaticObject(int32_t id);

// The callable id whose statics struct Script_GetStaticObject gives is this
// one (the prototype of a struct its constructor made), or -1.
int32_t Script_FindStaticObjectOwner(const ZZObjectBase* statics);

// Every constructor's prologue: lowers the pending-new counter, raises "calling
// a constructor directly - constructors should only be called using new\n" when
// it went negative, and makes statics the new struct's prototype.
void Script_ConstructorPrologue(ZZObjectBase* newStruct, ZZObjectBase* statics);
// The pending-new counter, 0 at start: `new` saves it, sets it to 1 around its
// constructor call and restores it; each constructor prologue lowers it.
extern int32_t g_PendingNewCounter;

// out becomes a new method of the compiled function, bound to boundSelf when
// not null. A function of a script record shares the record's statics (made
// here when absent) and carries the constructor bit of a constructor record.
void Method_Create(RValue* out, KVLScriptFunction function, ZZObjectBase* boundSelf);
inline void RValue_InitMethod(RValue* v, KVLScriptFunction function, ZZObjectBase* self) {
    Method_Create(v, function, self);
}
// new: result becomes a new struct made by the constructor args[0] (a method
// value, or a script's callable id) with the arguments after it; the core of
// "@@NewKVLObject@@". The collector's roots and the pending-new counter come
// back and the argument vectors are freed however the constructor ends.
RValue& Struct_NewFromConstructor(ZZObjectBase* self, RValue& result, int32_t argc, RValue* args);
// For an interpreter that runs a struct literal's constructor itself: the
// builtin of struct literals ("@@NewKVLObject@@"), and the method a literal's
// first argument names when that literal needs nothing of the builtin's own
// route: a script's callable id whose bytecode constructor's method is in the
// global variable of its name already, running that script's code with no
// locals owner, keeping neither arguments nor locals, and reading no more
// than the n values given (its "length"). Null for everything else (the
// builtin takes it, errors included).
BuiltinFunction Struct_LiteralBuiltin();
CScriptRef* Struct_LiteralConstructor(const RValue* first, int32_t n);
// A new struct for constructor m as the builtin makes it before m runs (its
// statics as prototype, its class name).
ZZObjectBase* Struct_NewForConstructor(CScriptRef* m);
// An array literal: result becomes a new array of counted copies of the
// elements, owned by no running code; the core of "@@NewKVLArray@@".
RValue& RValue_NewArrayLiteral(ZZObjectBase* self, RValue& result, int32_t count, const RValue* elements);
// out becomes a new empty struct (JS_NewStruct); returns it.
ZZObjectBase* RValue_NewStruct(RValue* out);
// out becomes a new method with no callee.
void RValue_NewMethodRef(RValue* out);


// A number that changes whenever the runtime is reset for another game in the
// same process: compiled functions that cache their statics struct compare it.
uint32_t CompiledRuntime_RunId();
// Forgets the statics cache and the pending-new counter and starts a new run id
// (shutdown, a relaunch, tests). The statics structs themselves belong to the
// collector.
void CompiledRuntime_Reset();
