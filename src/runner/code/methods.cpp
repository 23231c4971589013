// Method calls, accessors, arguments and locals objects, instanceof, the
// method prototype, the method cache and the method builtins.
#include "runner/code/methods.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/base/hashmap.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/scripts.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"

namespace {

HashMap<int32_t, ZZObjectBase*>* g_methodCache = nullptr;

using NativeAccessor = void (*)(ZZObjectBase* object, int32_t argc, RValue* values);


bool IsSetValue(const RValue* v) {
    const uint32_t k = RValue_GetKind(v);
    return k != KIND_UNSET && k != KIND_UNDEFINED;
}

// The function object of an accessor part, or null.
ZZObjectBase* AccessorPart(const RValue* accessor, int32_t id) {
    const RValue* cell = accessor->obj->FindSlot(id);
    if (!cell || !IsSetValue(cell)) return nullptr;
    const uint32_t k = RValue_GetKind(cell);
    return (k == KIND_OBJECT || k == KIND_ACCESSOR) ? cell->obj : nullptr;
}

void CallAccessorPart(ZZObjectBase* object, ZZObjectBase* fn, RValue* result, int32_t argc, RValue* values) {
    if (ZZObjectBase::IsMethod(fn)) {
        auto* m = static_cast<CScriptRef*>(fn);
        if (m->script || m->builtin || m->function) {
            GC_PushRoot(object);
            Method_InvokeObject(object, object, result, m, argc, values);
            GC_PopRoots(1);
            return;
        }
    }
    const RValue* native = fn->FindVarByName("[[Call_Cpp_Builtin]]");
    if (!native || RValue_GetKind(native) != KIND_PTR || !native->ptr) return;
    GC_PushRoot(object);
    reinterpret_cast<NativeAccessor>(native->ptr)(object, argc, argc ? values : result);
    GC_PopRoots(1);
}

// Flags of a code entry: the code reads its arguments object (and keeps its
// locals), or a method call of it leaves its locals with the caller.
constexpr uint32_t kCodeKeepsArguments = 1;
constexpr uint32_t kCodeKeepsLocals = 2;

// Most calls pass a handful of arguments: that many are padded on the stack.
constexpr int32_t kLocalArgs = 16;

// An object made for a bytecode call (its locals, its arguments object): a
// collector root while the call runs, freed afterwards when asked (locals the
// code does not keep), however the call ends.
class BytecodeCall {
public:
    BytecodeCall(ZZObjectBase* locals, bool free) : locals_(locals), free_(free) {
        if (locals_) GC_PushRoot(locals_);
    }
    ~BytecodeCall() {
        if (!locals_) return;
        GC_PopRoots(1);
        if (free_) Locals_Free(locals_);
    }
    BytecodeCall(const BytecodeCall&) = delete;
    BytecodeCall& operator=(const BytecodeCall&) = delete;

private:
    ZZObjectBase* locals_;
    bool free_;
};

// The argument values padded with undefined up to the callee's length: the
// given values when nothing is missing, else bitwise copies on the stack (a
// block beyond a few).
class PaddedArguments {
public:
    PaddedArguments(int32_t argc, RValue* given, int32_t length) : values(given), count(argc) {
        if (length <= argc) return;
        count = length;
        owned_ = length > kLocalArgs;
        values = owned_ ? static_cast<RValue*>(KV_ALLOC(sizeof(RValue) * size_t(length), false)) : local_;
        if (argc > 0) std::memcpy(static_cast<void*>(values), given, sizeof(RValue) * size_t(argc));
        for (int32_t i = argc; i < length; ++i) {
            values[i].i64 = 0;
            values[i].flags = 0;
            values[i].kind = KIND_UNDEFINED;
        }
    }
    ~PaddedArguments() {
        if (owned_) KV_FREE(values);
    }
    PaddedArguments(const PaddedArguments&) = delete;
    PaddedArguments& operator=(const PaddedArguments&) = delete;

    RValue* values;
    int32_t count;

private:
    bool owned_ = false;
    RValue local_[kLocalArgs];
};

// A declared argument count has 13 bits; a "length" beyond that is no
// function's, and padding to it would only exhaust memory.
constexpr int32_t kMaxDeclaredArguments = 0x1FFF;

// The method's own "length" variable as a whole number, 0 when it has none.
// The id of "length", kept so a call does not hash the name; while the names
// stay as they were (their generation) it still names "length", else it is
// checked against the name, since the tables may have been reset since.
int32_t LengthVarId() {
    static int32_t cached = -1;
    static uint32_t generation = 0;
    const uint32_t now = Variable_TablesGeneration();
    if (cached >= 0 && generation == now) return cached;
    if (cached < 0 || std::strcmp(Variable_GetName(cached), "length") != 0) cached = Variable_FindId("length");
    generation = cached >= 0 ? now : 0;
    return cached;
}

int32_t MethodLength(const CScriptRef* m) {
    const int32_t id = LengthVarId();
    const RValue* length = id >= 0 ? m->FindSlot(id) : nullptr;
    if (!length) return 0;
    const uint32_t k = RValue_GetKind(length);
    if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64) return 0;
    return std::min(RValue_ToInt32(length), kMaxDeclaredArguments);
}

ZZObjectBase* g_errorPrototype = nullptr;

void MethodToText(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    auto* o = reinterpret_cast<ZZObjectBase*>(self);
    const char* name = nullptr;
    if (ZZObjectBase::IsMethod(o)) {
        auto* m = static_cast<CScriptRef*>(o);
        name = JS_GetFunctionName(m);
        if (!name && m->script) name = m->script->name;
    }
    Function_ToText(&result, name);
}

// The compiled function of a script in compiled mode, or null.
KVLScriptFunction ScriptFunction(const CScript* script) {
    return script && script->codeEntry ? reinterpret_cast<KVLScriptFunction>(script->codeEntry->function) : nullptr;
}

CScriptRef* NewScriptMethod(CScript* script) {
    Method_GetPrototype();
    auto* m = new CScriptRef(0, KIND_UNSET);
    m->className = "method";
    ZZObjectBase* statics = script->statics;
    if (!statics && script->code) statics = script->code->statics;
    if (!statics) {
        statics = Method_NewFunctionObject();
        statics->className = script->name;
    }
    script->statics = statics;
    if (script->code) script->code->statics = statics;
    m->statics = statics;
    GC_WriteBarrier(m, statics);
    m->prototype = g_pMethodPrototype;
    GC_WriteBarrier(m, g_pMethodPrototype);
    m->extra[2] = const_cast<char*>(script->name);
    if (static_cast<uint32_t>(script->codeIndex) & 0x80000000u) m->flags |= METHOD_FLAG_CONSTRUCTOR;
    if (script->code) m->script = script;
    else m->function = ScriptFunction(script);
    if (!m->function) m->function = ScriptFunction(script);
    return m;
}

void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("method_call : wrong number of arguments");
        return;
    }
    int32_t length = 0;
    if (argc >= 2) {
        if (args[1].kind != KIND_ARRAY) {
            Error_Raise("method_call : argument 1 must be an array");
            return;
        }
        length = RValue_ArrayLength(&args[1]);
        if (length < 0) length = 0;
    }
    int32_t offset = argc >= 3 ? ZZGI32(args, 2) : 0;
    if (offset < 0) offset += length;
    if (offset < 0) offset = 0;  // kept inside the array
    const int32_t n = argc >= 4 ? ZZGI32(args, 3) : length;
    int32_t start = offset < length ? offset : length;
    int32_t count;
    int32_t step = 1;
    if (n >= 0) {
        count = n < length - start ? n : length - start;
    } else {
        step = -1;
        if (start >= length) start = length - 1;  // kept inside the array
        // In 64 bits: a count of -2^31 must not overflow the sum or its negation.
        count = int64_t(start) + n < 0 ? start + 1 : -n;
        if (count < 0) count = 0;
    }
    // Counted copies: the callee may change the array while it runs, and a
    // throw out of it must not leave the copies behind.
    struct Values {
        RValue* items = nullptr;
        int32_t count = 0;
        ~Values() {
            for (int32_t i = 0; i < count; ++i) RValue_Release(&items[i]);
            if (items) KV_FREE(items);
        }
    } values;
    if (count) values.items = static_cast<RValue*>(KV_ALLOC(sizeof(RValue) * count, true));
    for (; values.count < count; ++values.count)
        RValue_Copy(&values.items[values.count], RValue_ArrayElementPtr(&args[1], start + values.count * step));
    auto* s = reinterpret_cast<ZZObjectBase*>(self);
    auto* o = reinterpret_cast<ZZObjectBase*>(other);
    if (RValue_GetKind(&args[0]) == KIND_OBJECT) {
        Method_CallBound(s, o, &result, &args[0], count, values.items);
    } else {
        const int32_t id = RValue_GetKind(&args[0]) == KIND_REF ? RefValue_Index(args[0].i64) : ZZGI32(args, 0);
        if (!Script_Perform(id, self, other, count, &result, values.items))
            Error_Raise("method_call : argument 0 is not callable");
    }
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!JS_IsCallable(&args[0])) return;
    RValue_InitRef(&result, REFTYPE_SCRIPT, Method_GetFunctionId(static_cast<CScriptRef*>(args[0].obj)));
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!JS_IsCallable(&args[0])) return;
    auto* m = static_cast<CScriptRef*>(args[0].obj);
    if (RValue_GetKind(&m->boundSelf) != KIND_OBJECT || !m->boundSelf.obj) return;
    ZZObjectBase* bound = m->boundSelf.obj;
    if (bound->objectKind == OBJECT_KIND_INSTANCE) RValue_InitRef(&result, REFTYPE_INSTANCE, Instance_IdOf(bound));
    else RValue_InitObject(&result, bound);
}

}  // namespace

int32_t Method_GetFunctionId(const CScriptRef* m) {
    if (!m) return -1;
    if (m->script || m->function) {
        // A script with its own code matches by its record; one without (compiled
        // code) by its function.
        for (int32_t i = Script_GetCount() - 1; i >= 0; --i) {
            const CScript* s = Script_GetByIndex(i);
            if (!s) continue;
            if ((m->script && s == m->script) || (m->function && ScriptFunction(s) == m->function))
                return CALLABLE_SCRIPT_BASE + i;
        }
    } else if (m->builtin) {
        for (int32_t i = g_BuiltinFunctionCount - 1; i >= 0; --i)
            if (g_BuiltinFunctions[i].function == m->builtin) return i;
    }
    return -1;
}

int32_t Method_Length(const CScriptRef* m) { return MethodLength(m); }

// ---- calls -----------------------------------------------------------------------------

int32_t Method_InvokeObject(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* m, int32_t argc,
                            RValue* values) {
    if (!m) return 0;
    if (argc < 0 || !values) argc = 0;
    CCode* code = m->script ? m->script->code : nullptr;
    if (code && code->bytecode) {
        ZZObjectBase* locals = Locals_Create(code->localsCount);
        if (locals && RValue_GetKind(&m->localsReceiver) == KIND_OBJECT && m->localsReceiver.obj) {
            locals->prototype = m->localsReceiver.obj;
            GC_WriteBarrier(locals, m->localsReceiver.obj);
        }
        const BytecodeCall call(locals, !(code->flags & (kCodeKeepsArguments | kCodeKeepsLocals)));
        const PaddedArguments padded(argc, values, MethodLength(m));
        ZZObjectBase* arguments = nullptr;
        if (code->flags & kCodeKeepsArguments) {
            RValue made;
            JS_MakeArguments(&made, m, padded.count, padded.values, false);
            arguments = made.obj;
        }
        const BytecodeCall argumentsCall(arguments, false);
        Code_ExecuteBytecode(code, self, other, result, locals, padded.count, padded.values);
    } else if (m->builtin) {
        // A builtin's method has its registered count as its "length": the
        // builtin reads that many values whatever the call passed.
        const PaddedArguments padded(argc, values, MethodLength(m));
        GC_PushRoot(self);
        m->builtin(*result, Object_AsInstance(self), Object_AsInstance(other), argc, padded.values);
        GC_PopRoots(1);
    } else if (m->function) {
        GC_PushRoot(self);
        const ArgumentPointers pointers(values, argc);
        m->function(self, other, result, argc, pointers.get());
        GC_PopRoots(1);
    } else if (m->extensionIndex >= 0) {
        if (!Extension_Call(self, other, m->extensionIndex, argc, values, result))
            Error_Raise("attempting to call invalid function with script index %d",
                        CALLABLE_EXTENSION_BASE + m->extensionIndex);
    }
    const InterpreterServices& vm = Code_Interpreter();
    return vm.dispatching && vm.dispatching() ? 2 : 0;
}

int32_t Method_CallBound(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const RValue* method, int32_t argc,
                         RValue* values) {
    if (RValue_GetKind(method) != KIND_OBJECT || !ZZObjectBase::IsMethod(method->obj)) return 1;
    auto* m = static_cast<CScriptRef*>(method->obj);
    if (RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj)
        return Method_InvokeObject(m->boundSelf.obj, self, result, m, argc, values);
    return Method_InvokeObject(self, other, result, m, argc, values);
}

int32_t Method_CallBoundSelf(ZZObjectBase* self, RValue* result, const RValue* method, int32_t argc, RValue* values) {
    if (RValue_GetKind(method) != KIND_OBJECT || !ZZObjectBase::IsMethod(method->obj)) return 1;
    auto* m = static_cast<CScriptRef*>(method->obj);
    ZZObjectBase* s = RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj ? m->boundSelf.obj : self;
    return Method_InvokeObject(s, s, result, m, argc, values);
}

// ---- arguments and locals ---------------------------------------------------------

void JS_ArgumentsGet(ZZObjectBase* object, RValue* result, const char* name) {
    int64_t index = 0;
    bool digits = name && *name;
    for (const char* p = name; digits && *p; ++p) {
        if (*p < '0' || *p > '9' || index > 0x7FFFFFFF) digits = false;
        else index = index * 10 + (*p - '0');
    }
    const RValue* backing = object->FindSlot(1);
    if (digits && backing && RValue_GetKind(backing) == KIND_OBJECT && backing->obj && index < backing->obj->varCountHint) {
        RValue_InitUnset(result);
        if (const RValue* cell = backing->obj->FindSlot(static_cast<int32_t>(index))) *result = *cell;
        return;
    }
    JS_DefaultGetOwnProperty(object, result, name);
}

void JS_MakeArguments(RValue* out, CScriptRef* m, int32_t n, const RValue* values, bool noCallee) {
    ZZObjectBase* a;
    JS_NewStruct(&a);
    a->className = "Arguments";
    a->getOwnPropertyHook = JS_ArgumentsGet;
    GC_PushRoot(a);
    a->AddReal(Variable_FindOrAddId("length"), n, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    int32_t size = n < 0 ? 0 : n;
    if (m) {
        RValue len;
        JS_GetPropertyDeep(m, &len, "length");
        const uint32_t k = RValue_GetKind(&len);
        if ((k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64) && RValue_ToInt32(&len) > size) size = RValue_ToInt32(&len);
    }
    ZZObjectBase* backing = Struct_AllocPooled(size, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    backing->varCountHint = size;
    for (int32_t i = 0; i < n; ++i) backing->AddRValue(i, &values[i], VARIABLE_FLAGS_DEFAULT);
    a->AddObject(1, backing, VARIABLE_FLAGS_DEFAULT);
    if (!noCallee && m) {
        RValue callee;
        RValue_InitObject(&callee, m);
        callee.flags = JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE;
        if (DefineOwnPropertyHook hook = JS_FindDefineHook(a)) hook(a, "callee", &callee, false);
    }
    GC_PopRoots(1);
    RValue_InitObject(out, a);
}

ZZObjectBase* Locals_Create(int32_t n) {
    if (n <= 0) return nullptr;
    ZZObjectBase* locals = Struct_AllocPooled(n, KIND_UNSET, OBJECT_KIND_STRUCT);
    locals->className = "Locals";
    locals->prototype = nullptr;
    return locals;
}

void Locals_Free(ZZObjectBase* locals) {
    if (!locals) return;
    GC_OnObjectDeleted(locals);
    ZZObjectBase::FreeToPool(locals, true);
}

// ---- accessors -------------------------------------------------------------------------

void JS_CallGetter(ZZObjectBase* object, RValue* result, const RValue* accessor) {
    if (!JS_IsAccessorValue(accessor)) return;
    ZZObjectBase* getter = AccessorPart(accessor, 0);
    if (!getter) {
        RValue_Release(result);
        result->i64 = 0;
        result->flags = 0;
        result->kind = KIND_UNDEFINED;
        return;
    }
    CallAccessorPart(object, getter, result, 0, nullptr);
}

void JS_CallSetter(ZZObjectBase* object, const RValue* value, const RValue* accessor) {
    if (!JS_IsAccessorValue(accessor)) return;
    ZZObjectBase* setter = AccessorPart(accessor, 1);
    if (!setter) return;
    RValue scratch;
    RValue_InitUnset(&scratch);
    RValue arg = *value;
    CallAccessorPart(object, setter, &scratch, 1, &arg);
    RValue_Release(&scratch);
}

int32_t JS_HasInstance(ZZObjectBase* function, const RValue* value) {
    if (RValue_GetKind(value) != KIND_OBJECT || !value->obj || !function) return 0;
    const RValue* p = function->FindSlot(0);
    if (!p || RValue_GetKind(p) != KIND_OBJECT || !p->obj) return 2;
    for (ZZObjectBase* o = value->obj->prototype; o; o = o->prototype)
        if (o == p->obj) return 1;
    return 0;
}

ZZObjectBase* Instance_FirstOfTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target) {
    switch (target) {
        case TARGET_SELF: return self;
        case TARGET_OTHER: return other;
        case TARGET_ALL: return Instance_FirstInRoom();
        case TARGET_GLOBAL: return GC_GetGlobalObject();
        default:
            // noone and the other special numbers select nothing.
            return Target_IsSpecial(target) ? nullptr : Instance_FindNamed(target);
    }
}

int32_t Error_RaiseAndReturnZero(const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    Error_Raise("%s", text);
    return 0;
}

// ---- method prototype and cache ----------------------------------------------------

ZZObjectBase* Method_GetPrototype() {
    if (g_pMethodPrototype) return g_pMethodPrototype;
    ZZObjectBase* p = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    p->prototype = nullptr;
    p->className = "[[Method]]";
    p->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    p->flags |= OBJECT_FLAG_LIVE;
    p->getOwnPropertyHook = JS_DefaultGetOwnProperty;
    ObjectContainer_Add(p);
    g_pMethodPrototype = p;
    GC_PushRoot(p);
    CScriptRef* text = JS_NewFunction(MethodToText, 0, false);
    p->AddObject(Variable_FindOrAddId("toString"), text, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    GC_PopRoots(1);
    return p;
}

// ---- ReferenceError ------------------------------------------------------------------------

ZZObjectBase* JS_GetErrorPrototype() {
    if (g_errorPrototype) return g_errorPrototype;
    ZZObjectBase* p;
    JS_NewStruct(&p);
    p->className = "[[Error]]";
    p->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    ObjectContainer_Add(p);
    g_errorPrototype = p;
    return p;
}

void JS_ThrowReferenceError(const char* message) {
    ZZObjectBase* prototype = JS_GetErrorPrototype();
    ZZObjectBase* error;
    JS_NewStruct(&error);
    error->prototype = prototype;
    GC_WriteBarrier(error, prototype);
    error->className = "Error";
    // A root until the throw has taken the value, however it leaves.
    struct Root {
        explicit Root(ZZObjectBase* o) { GC_PushRoot(o); }
        ~Root() { GC_PopRoots(1); }
    } root(error);
    error->AddStringByName("message", message ? message : "");
    error->AddStringByName("name", "ReferenceError");
    error->AddStringByName("callstack", "");
    ZZObjectBase* holder;
    JS_NewStruct(&holder);
    holder->AddObject(Variable_FindOrAddId("constructor"), error, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    error->AddObject(0, holder, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    RValue thrown;
    RValue_InitObject(&thrown, error);
    const InterpreterServices& vm = Code_Interpreter();
    if (vm.throwValue) {
        vm.throwValue(&thrown);
        return;
    }
    // Without an interpreter no handler can take it.
    Error_Raise("Unable to find a handler for exception ReferenceError: %s\n", message ? message : "");
}

ZZObjectBase* MethodCache_Find(int32_t id) {
    if (!g_methodCache) return nullptr;
    ZZObjectBase** found = g_methodCache->Find(id);
    return found ? *found : nullptr;
}

void MethodCache_Add(int32_t id, ZZObjectBase* method) {
    if (!g_methodCache) g_methodCache = new HashMap<int32_t, ZZObjectBase*>(8);
    g_methodCache->Insert(id, method);
    ObjectContainer_Add(method);
}

void Methods_Shutdown() {
    delete g_methodCache;
    g_methodCache = nullptr;
    g_pMethodPrototype = nullptr;
    g_errorPrototype = nullptr;
}

// ---- method builtins -----------------------------------------------------------------

void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    ZZObjectBase* context = nullptr;
    const uint32_t ck = RValue_GetKind(&args[0]);
    if (ck == KIND_OBJECT) {
        context = args[0].obj;
    } else if (ck != KIND_UNDEFINED) {
        const int32_t target = ZZGI32(args, 0);
        context = Instance_FirstOfTarget(reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other), target);
        if (!context && target != TARGET_STATIC) {
            Error_Raise("Unable to find instance for id %d", target);
            return;
        }
    }
    CScriptRef* made = nullptr;
    CScript* script = nullptr;
    int32_t id = -1;
    if (RValue_GetKind(&args[1]) == KIND_OBJECT) {
        if (!ZZObjectBase::IsMethod(args[1].obj)) return;
        auto* f = static_cast<CScriptRef*>(args[1].obj);
        script = f->script ? f->script : (f->function ? Script_FindByFunction(reinterpret_cast<const void*>(f->function)) : nullptr);
        if (!script) {
            RValue_Assign(&result, &args[1]);
            result.flags = 1;
            return;
        }
    } else {
        id = ZZGI32(args, 1);
        if (!context) {
            if (ZZObjectBase* cached = MethodCache_Find(id)) {
                RValue_InitObject(&result, cached);
                return;
            }
        }
        if (id < 0 || (id & (1 << 24))) return;
        if (id < g_BuiltinFunctionCount) {
            const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
            made = JS_NewFunction(e.function, e.argCount, false);
        } else if (id >= CALLABLE_SCRIPT_BASE) {
            script = Script_GetByIndex(id - CALLABLE_SCRIPT_BASE);
        } else {
            script = Script_FindByCodeIndex(id);
        }
        if (!made && !script) return;  // extension functions: none is loaded
    }
    const bool builtinObject = made != nullptr;
    if (!made) made = NewScriptMethod(script);
    if (context) {
        RValue_InitObject(&made->boundSelf, context);
        GC_WriteBarrier(made, context);
    } else if (id >= 0) {
        MethodCache_Add(id, made);
    }
    RValue_InitObject(&result, made);
    if (builtinObject) result.flags = 1;
}

namespace {

constexpr BuiltinFunctionEntry kMethodBuiltins[] = {
    {"method", F_Method, 2},
    {"method_call", F_MethodCall, -1},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> Method_Builtins() { return kMethodBuiltins; }

void Method_UseBuiltins() { ZZGMethod_SetMethodBuiltin(F_Method); }

void Method_RegisterBuiltins() {
    for (const BuiltinFunctionEntry& b : kMethodBuiltins) Function_Add(b.name, b.function, b.argCount, 1);
    Method_UseBuiltins();
}
