// Entry points of compiled code: calls of callable values, statics, the
// constructor prologue, method and struct makers, the failed-read report.
#include "runner/code/compiled_runtime.h"

#include <cstring>

#include "runner/base/hashmap.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/data/game_header.h"

int32_t g_PendingNewCounter = 0;

namespace {

// Function index (callable id - 100000) to its statics struct; null results are kept too.
HashMap<int32_t, ZZObjectBase*>* g_staticsCache = nullptr;
uint32_t g_runId = 1;
int32_t g_stringBuiltin = -1;  // the builtin id of "@@string@@" last found

constexpr char kStringBuiltin[] = "@@string@@";
constexpr int32_t kLocalArgs = 16;

// Builtins are declared with instance pointers; self and other of compiled code
// may be any object, passed through unchanged.

// Counted copies of the arguments (value assignment), released on every exit.
struct ValueCopies {
    ValueCopies(int32_t argc, RValue** args) : count(argc) {
        values = argc <= kLocalArgs ? local : new RValue[size_t(argc)];
        for (int32_t i = 0; i < argc; ++i) RValue_Copy(&values[i], args[i]);
    }
    ~ValueCopies() {
        for (int32_t i = 0; i < count; ++i) RValue_Release(&values[i]);
        if (values != local) delete[] values;
    }
    ValueCopies(const ValueCopies&) = delete;
    ValueCopies& operator=(const ValueCopies&) = delete;
    RValue local[kLocalArgs];
    RValue* values;
    int32_t count;
};

void SetUndefined(RValue* v) {
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

}  // namespace

RValue& Method_CallValue(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc,
                         const RValue& callable, RValue** args) {
    if (argc < 0 || !args) argc = 0;
    const RValue* value = &callable;
    RValue made;
    SetUndefined(&made);
    bool fromNumber = false;
    int32_t id;
    if (Callable_IdOfValue(&callable, &id)) {
        if (!Callable_IdExists(id)) {
            Error_Raise("attempting to call invalid function with script index %d", id);
            Error_Raise("argument is not a method, unable to call");
            return result;
        }
        // The unbound method of that id, as the method builtin makes (and keeps) it.
        RValue call[2];
        SetUndefined(&call[0]);
        RValue_InitReal(&call[1], id);
        call[1].flags = 0;
        F_Method(made, Object_AsInstance(self), Object_AsInstance(other), 2, call);
        value = &made;
        fromNumber = true;
    }
    if (RValue_GetKind(value) != KIND_OBJECT || !ZZObjectBase::IsMethod(value->obj)) {
        Error_Raise("argument is not a method, unable to call");
        return result;
    }
    auto* method = static_cast<CScriptRef*>(value->obj);
    RValue_Release(&result);
    SetUndefined(&result);
    if (RValue_GetKind(&method->boundSelf) == KIND_OBJECT) {
        // Options bit 32 keeps the given other.
        if (!fromNumber && !(g_GameOptions.flags & OPTION_BUILTIN_CALL)) other = self;
        self = method->boundSelf.obj;
    }
    if (method->function) return *method->function(self, other, &result, argc, args);
    const ValueCopies copies(argc, args);
    Method_InvokeObject(self, other, &result, method, argc, copies.values);
    return result;
}

RValue& Extension_CallFromScript(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc, int32_t id,
                                 RValue** args) {
    if (argc < 0 || !args) argc = 0;
    const ValueCopies copies(argc, args);
    if (id < CALLABLE_EXTENSION_BASE ||
        !Extension_Call(self, other, id - CALLABLE_EXTENSION_BASE, argc, copies.values, &result))
        Error_Raise("attempting to call invalid function with script index %d", id);
    return result;
}

RValue& String_FromValues(ZZObjectBase* self, ZZObjectBase* other, RValue& result, int32_t argc, RValue** args) {
    int32_t index = g_stringBuiltin;
    // The id found last is good while that entry still carries the name.
    if (index < 0 || index >= g_BuiltinFunctionCount || !g_BuiltinFunctions[index].name ||
        std::strcmp(g_BuiltinFunctions[index].name, kStringBuiltin) != 0) {
        Function_Find(kStringBuiltin, &index);
        g_stringBuiltin = index;
    }
    return Function_CallByIndex(Object_AsInstance(self), Object_AsInstance(other), result, argc, index, args);
}

ZZObjectBase* Script_GetStaticObject(int32_t id) {
    if (id < CALLABLE_SCRIPT_BASE) return nullptr;
    const int32_t n = id - CALLABLE_SCRIPT_BASE;
    if (!g_staticsCache) g_staticsCache = new HashMap<int32_t, ZZObjectBase*>(8);
    if (ZZObjectBase** hit = g_staticsCache->Find(n)) return *hit;
    ZZObjectBase* statics = nullptr;
    if (CScript* script = Script_GetByIndex(n)) {
        if (!script->statics) script->statics = Method_NewFunctionObject();
        statics = script->statics;
    } else {
        for (CCode* code = CodeList_Head(); code; code = code->next) {
            if (code->index != n) continue;
            if (!code->statics) code->statics = Method_NewFunctionObject();
            statics = code->statics;
            break;
        }
    }
    g_staticsCache->Insert(n, statics);
    return statics;
}

int32_t Script_FindStaticObjectOwner(const ZZObjectBase* statics) {
    if (!statics) return -1;
    // Scripts first, then code entries without a script of their index: the
    // order Script_GetStaticObject looks them up in.
    for (int32_t n = 0; n < Script_GetCount(); ++n)
        if (CScript* script = Script_GetByIndex(n); script && script->statics == statics)
            return CALLABLE_SCRIPT_BASE + n;
    for (CCode* code = CodeList_Head(); code; code = code->next)
        if (code->statics == statics && !Script_GetByIndex(code->index)) return CALLABLE_SCRIPT_BASE + code->index;
    return -1;
}

void Script_ConstructorPrologue(ZZObjectBase* newStruct, ZZObjectBase* statics) {
    if (--g_PendingNewCounter < 0)
        Error_Raise("calling a constructor directly - constructors should only be called using new\n");
    if (!newStruct) return;
    newStruct->prototype = statics;
    if (statics) GC_WriteBarrier(newStruct, statics);
}


void Method_Create(RValue* out, KVLScriptFunction function, ZZObjectBase* boundSelf) {
    auto* method = new CScriptRef(0, KIND_UNSET);
    out->obj = method;
    out->flags = 0;
    out->kind = KIND_OBJECT;
    method->function = function;
    if (boundSelf) {
        method->boundSelf.obj = boundSelf;
        method->boundSelf.flags = 0;
        method->boundSelf.kind = KIND_OBJECT;
        GC_WriteBarrier(method, boundSelf);
    }
    CScript* script = Script_FindByFunction(reinterpret_cast<const void*>(function));
    if (!script) return;
    if (uint32_t(script->codeIndex) & CCODE_CONSTRUCTOR_BIT) method->flags |= OBJECT_FLAG_METHOD_RUNTIME;
    if (!script->statics) {
        script->statics = Method_NewFunctionObject();
        script->statics->className = script->name;
    }
    method->statics = script->statics;
    GC_WriteBarrier(method, script->statics);
}

ZZObjectBase* RValue_NewStruct(RValue* out) {
    ZZObjectBase* object;
    JS_NewStruct(&object);
    RValue_InitObject(out, object);
    out->flags = 0;
    return object;
}

void RValue_NewMethodRef(RValue* out) {
    out->obj = new CScriptRef(0, KIND_UNSET);
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

uint32_t CompiledRuntime_RunId() { return g_runId; }

void CompiledRuntime_Reset() {
    delete g_staticsCache;
    g_staticsCache = nullptr;
    g_PendingNewCounter = 0;
    g_stringBuiltin = -1;
    ++g_runId;
}
