// The builtins the script compiler emits for language constructs (names
// between "@@"): struct literals, new, typeof, delete, instanceof, self,
// other, global, the statics links of constructors; and the test builtins.
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"

namespace {

ZZObjectBase* Obj(CInstance* i) { return reinterpret_cast<ZZObjectBase*>(i); }

void SetObject(RValue& result, ZZObjectBase* o) {
    RValue_Release(&result);
    RValue_InitObject(&result, o);
}

// Puts the collector's root stack and the pending-new counter back however the
// constructor call ends.
class ConstructorCall {
public:
    explicit ConstructorCall(ZZObjectBase* made) : saved_(g_PendingNewCounter) {
        GC_PushRoot(made);
        g_PendingNewCounter = 1;
    }
    ~ConstructorCall() {
        g_PendingNewCounter = saved_;
        GC_PopRoots(1);
    }
    ConstructorCall(const ConstructorCall&) = delete;
    ConstructorCall& operator=(const ConstructorCall&) = delete;

private:
    int32_t saved_;
};

// Argument vectors of a constructor call: a few live on the stack, more in one
// block; counted copies are released, the block freed, however the call ends.
class ConstructorArgs {
public:
    explicit ConstructorArgs(int32_t n) : n_(n > 0 ? n : 0) {
        if (n_ > kInline) block_ = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n_) * (sizeof(RValue*) + sizeof(RValue)), true));
    }
    ~ConstructorArgs() {
        for (int32_t i = 0; i < copied_; ++i) RValue_Release(&Copies()[i]);
        if (block_) KV_FREE(block_);
    }
    ConstructorArgs(const ConstructorArgs&) = delete;
    ConstructorArgs& operator=(const ConstructorArgs&) = delete;

    RValue** Pointers(RValue* values) {
        RValue** p = block_ ? reinterpret_cast<RValue**>(block_) : pointers_;
        for (int32_t i = 0; i < n_; ++i) p[i] = &values[i];
        return p;
    }
    RValue* Copies(const RValue* values) {
        RValue* c = Copies();
        for (; copied_ < n_; ++copied_) RValue_Copy(&c[copied_], &values[copied_]);
        return c;
    }

private:
    static constexpr int32_t kInline = 8;
    RValue* Copies() {
        return block_ ? reinterpret_cast<RValue*>(block_ + uint64_t(n_) * sizeof(RValue*)) : copies_;
    }
    int32_t n_;
    int32_t copied_ = 0;
    uint8_t* block_ = nullptr;
    RValue* pointers_[kInline];
    RValue copies_[kInline];
};

void F_NewKVLObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    Struct_NewFromConstructor(Obj(self), result, argc, args);
}

void F_NewKVLArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_NewArrayLiteral(Obj(self), result, argc, args);
}

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*) { SetObject(result, Obj(self)); }
void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { SetObject(result, Obj(other)); }
void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObject(result, GC_GetGlobalObject()); }

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1) SystemConsole.Output("%s", ZZGS(args, 0));
}

void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Error_Raise("%s", argc >= 1 ? ZZGS(args, 0) : "");
}

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = "[[unknown]]";
    switch (argc >= 1 ? RValue_GetKind(&args[0]) : KIND_UNSET) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
        name = "number";
        break;
    case KIND_STRING:
        name = "string";
        break;
    case KIND_UNDEFINED:
    case KIND_UNSET:
        name = "undefined";
        break;
    case KIND_OBJECT:
        name = ZZObjectBase::IsMethod(args[0].obj) ? "function" : "object";
        break;
    case KIND_NULL:
        name = "object";
        break;
    case KIND_BOOL:
        name = "boolean";
        break;
    default:
        break;
    }
    RValue_SetStringCopy(&result, name);
}

void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args) {
    if (argc < 1 || RValue_GetKind(&args[0]) == KIND_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (RValue_GetKind(&args[0]) != KIND_OBJECT) {
        Error_Raise("Trying to construct something which isn't an object");
        return;
    }
    if (!ZZObjectBase::IsMethod(args[0].obj)) {
        Error_Raise("Trying to construct something that isn't a function");
        return;
    }
    auto* f = static_cast<CScriptRef*>(args[0].obj);
    JSConstructHook hook = JS_GetConstructHook(f);
    if (!hook) {
        Error_Raise("Trying to construct something that does not have a constructor");
        return;
    }
    GC_PushRoot(f);
    hook(result, reinterpret_cast<CInstance*>(f), other, argc - 1, args + 1);
    GC_PopRoots(1);
}

void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1) {
        RValue_Release(&args[0]);
        args[0].i64 = 0;
        args[0].kind = KIND_UNDEFINED;
    }
    RValue_Release(&result);
    result.i64 = 0;
    result.kind = KIND_UNDEFINED;
}

// args: [right, left].
void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    if (RValue_GetKind(&args[1]) == KIND_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_GetKind(&args[0]) == KIND_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    RValue_Release(&result);
    RValue_InitBool(&result, false);
    const RValue* right = &args[0];
    if (RValue_GetKind(right) != KIND_OBJECT) {
        Error_Raise("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!right->obj) return;
    if (!ZZObjectBase::IsMethod(right->obj)) {
        Error_Raise("Trying to find instances of something which isn't a function (2)");
        return;
    }
    JSHasInstanceHook hook = JS_GetHasInstanceHook(static_cast<CScriptRef*>(right->obj));
    if (!hook) {
        Error_Raise("Trying to find instances of something which isn't a function (1)");
        return;
    }
    const int32_t answer = hook(right->obj, &args[1]);
    if (answer == 2) Error_Raise("Left-hand side of instanceof is not an object");
    else if (answer == 1) result.real = 1;
}

void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    result.i64 = 0;
    result.flags = 0;
    result.kind = KIND_NULL;
}

void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObject(result, nullptr); }

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetObject(result, argc >= 1 ? Instance_FirstOfTarget(Obj(self), Obj(other), ZZGI32(args, 0)) : nullptr);
}

void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ZZObjectBase* s;
    JS_NewStruct(&s);
    GC_PushRoot(s);
    for (int32_t i = 0; i + 1 < argc; i += 2) {
        const char* name = RValue_GetKind(&args[i]) == KIND_STRING ? RValue_StringText(&args[i]) : ZZGS(args, i);
        s->AddRValue(Variable_FindOrAddId(name), &args[i + 1], VARIABLE_FLAGS_DEFAULT);
    }
    GC_PopRoots(1);
    SetObject(result, s);
}

void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ZZObjectBase* p = Struct_AllocPooled(2, KIND_UNSET, OBJECT_KIND_PROPERTY_PAIR);
    p->className = "Property";
    auto part = [&](int32_t id, int32_t arg) {
        RValue v;
        v.obj = arg < argc && RValue_GetKind(&args[arg]) == KIND_OBJECT ? args[arg].obj : nullptr;
        v.flags = VARIABLE_FLAGS_DEFAULT;
        v.kind = KIND_ACCESSOR;
        RValue* cell = p->GetVarRefForWrite(id);
        RValue_Assign(cell, &v);
    };
    part(0, 1);
    part(1, 0);
    SetObject(result, p);
}

// The running interpreted code (none while compiled code runs).
CCode* RunningBytecode() {
    CCode* code = Code_RunningEntry();
    return code && code->bytecode ? code : nullptr;
}

// A chain that led back to the object would make every lookup through it
// endless: such a link is not made.
void SetPrototype(ZZObjectBase* object, ZZObjectBase* prototype) {
    if (!object || !prototype) return;
    for (ZZObjectBase* p = prototype; p; p = p->prototype)
        if (p == object) return;
    object->prototype = prototype;
    GC_WriteBarrier(object, prototype);
}

// The running code's statics take the statics of script n's code as prototype,
// so a constructor's statics inherit those of the constructor it extends.
void F_CopyStatic(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    ZZObjectBase* statics = Code_GetStatics(RunningBytecode());
    if (!statics || argc < 1) return;
    int32_t n = ZZGI32(args, 0);
    if (n >= CALLABLE_SCRIPT_BASE) n -= CALLABLE_SCRIPT_BASE;
    CScript* script = Script_GetByIndex(n);
    if (!script) return;
    ZZObjectBase* parent =
        script->code ? Code_GetStatics(script->code) : Script_GetStaticObject(CALLABLE_SCRIPT_BASE + n);
    SetPrototype(statics, parent);
}

// Self (the struct a constructor is making) takes the running code's statics as prototype.
void F_SetStatic(RValue&, CInstance* self, CInstance*, int, RValue*) {
    SetPrototype(Obj(self), Code_GetStatics(RunningBytecode()));
}

// The global variable id of each constructor script's name, by script index,
// so a literal does not hash the name again. An entry is only a hint: it is
// used when the id still names that name (the tables may have been reset and
// the scripts reloaded since), else looked up again.
std::vector<int32_t> g_constructorVarIds;

int32_t ConstructorVarId(int32_t script, const char* name) {
    if (script < 0) return Variable_FindId(name);
    if (static_cast<size_t>(script) >= g_constructorVarIds.size())
        g_constructorVarIds.resize(static_cast<size_t>(script) + 1, -1);
    int32_t& cached = g_constructorVarIds[static_cast<size_t>(script)];
    if (cached >= 0 && std::strcmp(Variable_GetName(cached), name) == 0) return cached;
    cached = Variable_FindId(name);
    return cached;
}

// The name a constructor script's method has in the global object: the
// script's own, without the compiled code's prefix.
const char* ConstructorGlobalName(const CScript* script) {
    const char* name = script->name;
    if (name && std::strncmp(name, "kvl_Script_", 11) == 0) name += 11;
    return name;
}

// The global object's cell of the constructor script's method (null when the
// global object has no such variable yet).
RValue* ConstructorCell(int32_t script, const char* name) {
    ZZObjectBase* global = GC_GetGlobalObject();
    const int32_t var = global && name ? ConstructorVarId(script, name) : -1;
    return var >= 0 ? global->FindSlot(var) : nullptr;
}

// A bytecode constructor's struct and its statics take its script's name as
// their class name.
void NameConstructed(ZZObjectBase* s, const CScriptRef* m) {
    if (m->script && m->script->code && m->script->code->bytecode) {
        s->className = m->script->name;
        if (s->prototype) s->prototype->className = m->script->name;
    }
}

// What a constructor gives the struct it makes before it runs: its statics
// as prototype, and its name.
void PrepareConstructed(ZZObjectBase* s, CScriptRef* m) {
    s->prototype = m->statics;
    if (m->statics) GC_WriteBarrier(s, m->statics);
    NameConstructed(s, m);
}

}  // namespace

BuiltinFunction Struct_LiteralBuiltin() { return F_NewKVLObject; }

namespace {

// What a literal of a constructor script found of it, by script index: the
// script and the global variable id of its method's name. Both hold while the
// script table and the prepared code (g_ScriptCallEpoch) and the variable
// names (their generation) stay as they were; the method itself is read from
// its global cell at every literal, since any store may replace it.
struct LiteralConstructor {
    uint32_t epoch = 0;  // 0: never resolved
    uint32_t generation = 0;
    const CScript* script = nullptr;
    int32_t var = -1;
};
std::vector<LiteralConstructor> g_literalConstructors;

[[gnu::noinline]] const LiteralConstructor* ResolveLiteralConstructor(int32_t index) {
    const CScript* script = Script_GetByIndex(index);
    if (!script) return nullptr;
    const char* name = ConstructorGlobalName(script);
    const int32_t var = name ? ConstructorVarId(index, name) : -1;
    if (static_cast<size_t>(index) >= g_literalConstructors.size())
        g_literalConstructors.resize(static_cast<size_t>(index) + 1);
    LiteralConstructor& r = g_literalConstructors[static_cast<size_t>(index)];
    r = LiteralConstructor{g_ScriptCallEpoch, Variable_TablesGeneration(), script, var};
    return &r;
}

}  // namespace

CScriptRef* Struct_LiteralConstructor(const RValue* first, int32_t n) {
    const uint32_t kind = RValue_GetKind(first);
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64) return nullptr;
    const int32_t id = ZZGI32(first, 0);
    if (id < CALLABLE_SCRIPT_BASE) return nullptr;
    const int32_t index = id - CALLABLE_SCRIPT_BASE;
    const LiteralConstructor* r = static_cast<size_t>(index) < g_literalConstructors.size()
                                      ? &g_literalConstructors[static_cast<size_t>(index)]
                                      : nullptr;
    if (!r || r->epoch != g_ScriptCallEpoch || r->generation != Variable_TablesGeneration()) [[unlikely]]
        r = ResolveLiteralConstructor(index);
    const CScript* script = r ? r->script : nullptr;
    if (!script || !script->code || !script->code->bytecode || r->var < 0) return nullptr;
    ZZObjectBase* const global = GC_GetGlobalObject();
    const RValue* cell = global ? global->FindSlot(r->var) : nullptr;
    if (!cell || RValue_GetKind(cell) != KIND_OBJECT || !ZZObjectBase::IsMethod(cell->obj)) return nullptr;
    auto* m = static_cast<CScriptRef*>(cell->obj);
    // The method must run the script's own bytecode, with nothing of its own
    // between (a locals owner, an arguments object, kept locals, padding).
    if (!(m->flags & METHOD_FLAG_CONSTRUCTOR) || m->script != script || m->function) return nullptr;
    if (RValue_GetKind(&m->localsReceiver) == KIND_OBJECT && m->localsReceiver.obj) return nullptr;
    if (script->code->flags & 3) return nullptr;
    if (Method_Length(m) > n) return nullptr;
    return m;
}

ZZObjectBase* Struct_NewForConstructor(CScriptRef* m) {
    // Made with the statics as prototype at once: the builtin's struct takes
    // the struct prototype first, then the statics (PrepareConstructed).
    ZZObjectBase* s;
    JS_NewStructWithPrototype(&s, m->statics);
    NameConstructed(s, m);
    return s;
}

RValue& Struct_NewFromConstructor(ZZObjectBase* self, RValue& result, int32_t argc, RValue* args) {
    ZZObjectBase* s;
    JS_NewStruct(&s);
    SetObject(result, s);
    if (argc < 1) return result;
    RValue constructor;
    RValue_InitUnset(&constructor);
    if (RValue_GetKind(&args[0]) == KIND_OBJECT) {
        constructor = args[0];
    } else if (RValue_GetKind(&args[0]) == KIND_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return result;
    } else {
        const int32_t id = ZZGI32(args, 0);
        if (id >= CALLABLE_SCRIPT_BASE && Script_GetByIndex(id - CALLABLE_SCRIPT_BASE)) {
            const char* name = ConstructorGlobalName(Script_GetByIndex(id - CALLABLE_SCRIPT_BASE));
            ZZObjectBase* global = GC_GetGlobalObject();
            RValue* cell = ConstructorCell(id - CALLABLE_SCRIPT_BASE, name);
            if (cell && RValue_GetKind(cell) != KIND_UNSET) {
                constructor = *cell;
            } else {
                RValue made;
                RValue_InitUnset(&made);
                RValue call[2];
                call[0].obj = nullptr;
                call[0].flags = 0;
                call[0].kind = KIND_OBJECT;
                RValue_InitReal(&call[1], id);
                F_Method(made, nullptr, nullptr, 2, call);
                if (global && name) global->AddRValueByName(name, &made);
                constructor = made;
            }
        }
    }
    if (RValue_GetKind(&constructor) != KIND_OBJECT || !ZZObjectBase::IsMethod(constructor.obj)) {
        Error_Raise("Trying to construct something that isn't a function");
        return result;
    }
    auto* m = static_cast<CScriptRef*>(constructor.obj);
    if (!(m->flags & METHOD_FLAG_CONSTRUCTOR)) Error_Raise("target function for 'new' must be a constructor");
    PrepareConstructed(s, m);
    // The new struct is a root while its constructor runs; nothing of the
    // method refers to it, so no barrier: one recorded it in the remembered
    // set of its generation and every young collection kept it.
    ConstructorCall call(s);
    ZZObjectBase* other = self;
    if (RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj) other = m->boundSelf.obj;
    const int32_t n = argc - 1;
    ConstructorArgs vectors(n);
    RValue ignored;
    RValue_InitUnset(&ignored);
    const RValueReleaser releaseIgnored{&ignored};
    if (m->function) m->function(s, other, &ignored, n, vectors.Pointers(args + 1));
    else Method_InvokeObject(s, other, &ignored, m, n, vectors.Copies(args + 1));
    return result;
}

// The elements are stored last to first, outside any owner, so the array
// belongs to no running code.
RValue& RValue_NewArrayLiteral(ZZObjectBase* self, RValue& result, int32_t count, const RValue* elements) {
    ArrayRecord* record = Array_New();
    ++record->refCount;
    RValue_Release(&result);
    result.arr = record;
    result.flags = 0;
    result.kind = KIND_ARRAY;
    ZZObjectBase* savedOwner = g_CurrentArrayOwner;
    g_CurrentArrayOwner = nullptr;
    GC_PushRoot(self);
    for (int32_t i = count - 1; i >= 0; --i) Array_StoreElement(&result, &elements[i], self, i);
    GC_PopRoots(1);
    g_CurrentArrayOwner = savedOwner;
    return result;
}


void JS_NewStructConstruct(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    ZZObjectBase* s;
    JS_NewStruct(&s);
    SetObject(result, s);
}

void JS_RegisterInternalBuiltins() {
    Function_Add("@@NewKVLObject@@", F_NewKVLObject, 0, 1);
    Function_Add("@@NewKVLArray@@", F_NewKVLArray, 0, 1);
    Function_Add("@@This@@", F_This, 0, 1);
    Function_Add("@@Global@@", F_Global, 0, 1);
    Function_Add("$PRINT", F_Print, 1, 1);
    Function_Add("$FAIL", F_Fail, 1, 1);
    Function_Add("$ERROR", F_Fail, 1, 1);
    Function_Add("ERROR", F_Fail, 1, 1);
    Function_Add("testFailed", F_Fail, 1, 1);
    Function_Add("@@typeof@@", F_TypeOf, 1, 1);
    Function_Add("@@new@@", F_New, 1, 1);
    Function_Add("@@delete@@", F_Delete, 1, 1);
    Function_Add("exception_unhandled_handler", exception_unhandled_handler, 1, 1);
    Function_Add("@@instanceof@@", F_InstanceOf, 2, 1);
    Function_Add("@@Null@@", F_Null, 0, 1);
    Function_Add("@@NullObject@@", F_NullObject, 0, 1);
    Function_Add("@@Other@@", F_Other, 0, 1);
    Function_Add("@@GetInstance@@", F_GetInstance, 1, 1);
    Function_Add("@@GlobalScope@@", F_Global, 0, 1);
    Function_Add("@@NewObject@@", F_NewObject, 0, 1);
    Function_Add("@@NewProperty@@", F_NewProperty, 0, 1);
    Function_Add("@@CopyStatic@@", F_CopyStatic, 1, 1);
    Function_Add("@@SetStatic@@", F_SetStatic, 1, 1);
}
