// Calls (builtins, scripts, methods, bytecode functions), with-statements and
// the break instruction.
#include <cstdio>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/profiler.h"
#include "runner/code/scripts.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/gc_context_stack.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/with_iterator.h"

namespace {

// The instances a with-statement visits for a target (TARGET_ALL, an object
// index), in collection order, into a new block after a null end mark (the
// walk's shape: entries 1 to n); their number. No block when there are none.
int32_t CollectWithTargets(int32_t target, ZZObjectBase*** walk) {
    if (target != TARGET_ALL) {
        // An object's own list alone, as compiled code's with takes it.
        const int32_t k = WithTargets_OfObject(target, walk);
        if (k >= 0) return k;
    }
    Instance_WithList.Clear();
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_Current() ? Room_ActiveInstanceList() : nullptr; i; i = i->next_active)
            if (Instance_IsWithTarget(i)) i->AppendToWithList();
    } else if (CObject* o = Object_FindByIndex(target)) {
        for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
            if (Instance_IsWithTarget(node->instance)) node->instance->AppendToWithList();
        for (CInstance* i : Instance_ChangedObjectList)
            if (Instance_IsOfObject(i, target) && Instance_IsWithTarget(i)) i->AppendToWithList();
        for (CInstance* i : Instance_PendingCreationList)
            if (Instance_IsOfObject(i, target) && Instance_IsWithTarget(i)) i->AppendToWithList();
    }
    const int32_t n = Instance_WithList.count;
    if (n <= 0) return 0;
    ZZObjectBase** block = static_cast<ZZObjectBase**>(KV_ALLOC(sizeof(ZZObjectBase*) * (uint64_t(n) + 1), false));
    block[0] = nullptr;
    int32_t k = 0;
    for (CInstanceLink* node = Instance_WithList.First(); node && k < n; node = Instance_WithList.Next(node))
        block[++k] = node->instance;
    Instance_WithList.Clear();
    *walk = block;
    return k;
}

inline RValue Undefined() {
    RValue u;
    u.i64 = 0;
    u.flags = 0;
    u.kind = KIND_UNDEFINED;
    return u;
}

inline CInstance* Inst(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

void ReleaseArgs(uint8_t* args, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) {
        RValue v;
        VM_Load(&v, args + 16 * i);
        RValue_Release(&v);
        RValue u = Undefined();
        VM_Store(args + 16 * i, &u);
    }
}

uint32_t KindAt(const uint8_t* cell) {
    uint32_t kind;
    std::memcpy(&kind, cell + 12, 4);
    return kind;
}

[[gnu::noinline]] void FreeCountedArgs(uint8_t* args, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_IsCountedKind(KindAt(args + 16 * i))) {
            RValue v;
            VM_Load(&v, args + 16 * i);
            RValue_Free(&v);
        }
    }
}

// Releases the arguments and leaves the result in the last one's slot (or
// pushes it when there were none); the position of the result.
[[gnu::always_inline]] inline uint8_t* PlaceResult(uint8_t* args, int32_t argc, RValue* result) {
    // The slots end up below the stack pointer, so they are not cleared,
    // unless a handler takes over and the stack is unwound through them.
    // Arguments holding no reference (the usual case) need no call.
    uint32_t kinds = 0;
    for (int32_t i = 0; i < argc; ++i) kinds |= 1u << (KindAt(args + 16 * i) & 31);
    if (kinds & RVALUE_COUNTED_MASK) [[unlikely]]
        FreeCountedArgs(args, argc);
    uint8_t* slot = args + 16 * argc - 16;
    if (g_VMHandler.frame) [[unlikely]] {
        // A handler takes over; the result goes nowhere.
        for (int32_t i = 0; i < argc; ++i) {
            RValue u = Undefined();
            VM_Store(args + 16 * i, &u);
        }
        RValue_Release(result);
        return args;
    }
    VM_Store(slot, result);
    return slot;
}

bool EnoughArgs(VMFrame* f, uint8_t* sp, int64_t bytes) {
    if (bytes < 0 || sp + bytes > f->base) {
        VM_Error(f, "Stack underflow");
        return false;
    }
    return true;
}

// Runs a native function with the stack-trace record, current builtin and a
// null collector root around it, whatever way it leaves.
template <typename Fn>
void Guarded(VMFrame* f, const char* name, BuiltinFunctionEntry* entry, Fn&& fn) {
    BuiltinFunctionEntry* const savedBuiltin = g_CurrentBuiltin;
    if (entry) g_CurrentBuiltin = entry;
    ScriptStackFrame record;
    StackTrace_Push(&record, name, -1);
    const int32_t roots = GCContextStack_CountInline();
    GCContextStack_PushInline(nullptr);
    // Builtins are marked; a compiled script (no entry) is its own code entry.
    const ProfilerScope marker(PROFILER_KIND_BUILTIN, entry ? static_cast<uint32_t>(entry - g_BuiltinFunctions) : 0,
                               entry != nullptr);
    try {
        fn();
    } catch (...) {
        g_CurrentBuiltin = savedBuiltin;
        g_StackTraceHead = record.previous;
        GCContextStack_RestoreInline(roots);
        g_VMCurrentFrame = f;
        throw;
    }
    g_CurrentBuiltin = savedBuiltin;
    g_StackTraceHead = record.previous;
    GCContextStack_RestoreInline(roots);
    g_VMCurrentFrame = f;
}

// `kStackChecked`: the caller has made sure the argc values lie within the frame.
template <bool kStackChecked>
uint8_t* CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, VMFrame* f) {
    if (uint32_t(id) >= uint32_t(g_BuiltinFunctionCount) || !g_BuiltinFunctions[id].function) [[unlikely]] {
        VM_Error(f, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!kStackChecked && !EnoughArgs(f, sp, 16 * int64_t(argc))) return sp;
    BuiltinFunctionEntry* e = &g_BuiltinFunctions[id];
    if (e->leaf && e->argCount <= argc) [[likely]]
        return VM_CallLeaf(e, argc, sp, f);
    RValue result = Undefined();
    try {
        Guarded(f, e->name, e, [&] {
            // The arguments are the stack's own cells; only a call with fewer
            // than the builtin reads needs them padded.
            RValue* args = reinterpret_cast<RValue*>(sp);
            if (__builtin_expect(e->argCount <= argc, 1))
                e->function(result, Inst(f->self), Inst(f->other), argc, args);
            else
                Builtin_Invoke(e, result, Inst(f->self), Inst(f->other), argc, args);
        });
    } catch (...) {
        // An instruction left by a script exception has released what it took.
        RValue_Release(&result);
        ReleaseArgs(sp, argc);
        throw;
    }
    return PlaceResult(sp, argc, &result);
}

// A compiled script reached from bytecode: called with pointers to the values.
uint8_t* CallCompiled(KVLScriptFunction fn, const char* name, ZZObjectBase* self, ZZObjectBase* other, int32_t argc,
                      uint8_t* args, VMFrame* f) {
    RValue result = Undefined();
    ArgumentPointers pointers(reinterpret_cast<RValue*>(args), argc);
    try {
        Guarded(f, name, nullptr, [&] { fn(self, other, &result, argc, pointers.get()); });
    } catch (...) {
        RValue_Release(&result);
        ReleaseArgs(args, argc);
        throw;
    }
    return PlaceResult(args, argc, &result);
}

uint8_t* CallScriptById(int32_t id, int32_t argc, uint8_t* sp, VMFrame* f) {
    if (!EnoughArgs(f, sp, 16 * int64_t(argc))) return sp;
    if (id == 499999) {
        if (argc < 1) {
            VM_Error(f, "call to non-existent script\n");
            return sp;
        }
        id = ZZGI32(reinterpret_cast<RValue*>(sp), 0) + 100000;
        ReleaseArgs(sp, 1);
        sp += 16;
        --argc;
    }
    return VM_CallScript(Script_GetByIndex(id - 100000), argc, sp, f, nullptr);
}

}  // namespace

uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* a, VMFrame* f, ZZObjectBase* locals) {
    if (!script) {
        VM_Error(f, "call to non-existent script\n");
        return a;
    }
    CCode* code = script->code;
    if (!code || !code->bytecode || code->bytecode->size <= 0) {
        // A compiled script runs as it is; one with nothing to run gives undefined.
        if (script->codeEntry && script->codeEntry->function)
            return CallCompiled(reinterpret_cast<KVLScriptFunction>(script->codeEntry->function), script->name,
                                f->self, f->other, argc, a, f);
        RValue u = Undefined();
        return PlaceResult(a, argc, &u);
    }
    if (g_RunSettings.scriptTrace) SystemConsole.Output("script call = %s\n", script->name ? script->name : "");
    if ((code->flags & CCODE_CONSTRUCTOR_BIT) && g_PendingNewCounter <= 0) {
        try {
            Error_Raise("calling a constructor directly - constructors should only be called using new");
        } catch (...) {
            ReleaseArgs(a, argc);
            throw;
        }
    }
    const int32_t c = code->argumentCount;
    // The code is prepared before the layout: its slot count sizes the cells.
    const int32_t cellBytes = code->bytecode->handlers || VM_PrepareBuffer(code->bytecode)
                                  ? VMFast::LocalCellBytes(code->bytecode->localSlotCount)
                                  : 0;
    const int64_t need = VM_STACK_RESERVE + int64_t(sizeof(VMCallMarker)) + 16 + cellBytes +
                         16 * int64_t(c > argc ? c - argc : 0);
    if (a - f->stackBlock < need) {
        const int64_t grow = need > VM_STACK_GROWTH ? need + VM_STACK_GROWTH : VM_STACK_GROWTH;
        uint8_t* moved = VM_GrowStack(a, f, int32_t(grow));
        if (!moved) return a;
        a = moved;
    }
    if (argc < c) {
        uint8_t* moved = a - 16 * (c - argc);
        std::memmove(moved, a, 16 * uint64_t(argc));
        for (int32_t i = argc; i < c; ++i) {
            RValue u = Undefined();
            VM_Store(moved + 16 * i, &u);
        }
        a = moved;
        argc = c;
    }
    VM_OpenLevel(f, code, argc, a, locals, cellBytes, f->pc, -1);
    VMBuffer* b = code->bytecode;
    const int32_t start = int32_t(code->start);
    const int32_t k = b->handlers && start >= 0 && start < b->size && !(start & 3) ? b->instructionIndex[start / 4] : -1;
    if (k >= 0 && VM_EntryVerified(b, k)) {
        // Code entered before from here: prepared and verified.
        VM_SetPosition(f, b, start, k);
    } else {
        VM_EnterBuffer(f, b, start, true);
    }
    return f->base;
}

// ---- struct literals ------------------------------------------------------------------------

namespace {

// What a constructor's level puts back when it ends: the builtin's
// stack-trace record (an error inside names the literal's builtin, as when the
// builtin runs the constructor) and the pending-new counter. The levels open
// and close in turn, across frames too, so they are a stack of their own;
// beyond its depth literals take the builtin's route.
struct VMConstruction {
    ScriptStackFrame trace;
    int32_t savedPending;
};
constexpr int32_t kMaxConstructions = 256;
VMConstruction g_constructions[kMaxConstructions];
int32_t g_constructionDepth = 0;

}  // namespace

void VM_ResetConstructions() { g_constructionDepth = 0; }

uint8_t* VM_OpenConstructorLevel(VMFrame* f, BuiltinFunctionEntry* e, int32_t argc, uint8_t* sp, int32_t returnPc,
                                 int32_t returnIndex) {
    const int32_t n = argc - 1;
    if (n < 0 || g_constructionDepth >= kMaxConstructions || g_RunSettings.scriptTrace ||
        g_ProfilerActive.load(std::memory_order_relaxed))
        return nullptr;
    RValue* const values = reinterpret_cast<RValue*>(sp);
    CScriptRef* const m = Struct_LiteralConstructor(values, n);
    if (!m) return nullptr;
    CCode* const code = m->script->code;
    VMBuffer* const b = code->bytecode;
    // Entered before from somewhere: prepared and verified at its start.
    const uint32_t start = code->start;
    if (!b->handlers || b->size <= 0 || (code->flags & 4) || start >= uint32_t(b->size) || (start & 3)) return nullptr;
    const int32_t k = b->instructionIndex[start / 4];
    if (k < 0 || !VM_EntryVerified(b, k) || n < code->argumentCount) return nullptr;
    const int32_t cellBytes = VMFast::LocalCellBytes(b->localSlotCount);
    // The id's cell (the new struct's) lies between the level's cells and its arguments.
    if (sp - f->stackBlock < VM_STACK_RESERVE + int64_t(sizeof(VMCallMarker)) + 16 + cellBytes) return nullptr;

    ZZObjectBase* const s = Struct_NewForConstructor(m);
    ZZObjectBase* const other =
        RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj ? m->boundSelf.obj : f->self;
    // The new struct is a root while its constructor runs, and the cell it
    // takes below the arguments is the call's value when the level ends.
    GC_PushRoot(s);
    RValue made;
    made.i64 = 0;
    RValue_InitObject(&made, s);
    made.flags = 0;
    VM_Store(sp, &made);
    VMConstruction& c = g_constructions[g_constructionDepth++];
    c.savedPending = g_PendingNewCounter;
    g_PendingNewCounter = 1;
    StackTrace_Push(&c.trace, e->name, -1);
    VM_OpenLevel(f, code, n, sp + 16, nullptr, cellBytes, returnPc, returnIndex, 16);
    f->self = s;
    f->other = other;
    f->status = VM_STATUS_CONSTRUCTING;
    g_CurrentArrayOwner = s;
    VM_SetPosition(f, b, int32_t(start), k);
    return f->base;
}

ZZObjectBase* VM_EndConstruction(const RValue* args, bool popRoot) {
    ZZObjectBase* const s = args[-1].obj;
    VMConstruction& c = g_constructions[--g_constructionDepth];
    if (popRoot) GC_PopRoots(1);
    g_PendingNewCounter = c.savedPending;
    // A script exception's handler search closes the level while the
    // builtin that threw still has its record linked above this one; that
    // record then leads past this one.
    if (g_StackTraceHead == &c.trace) {
        g_StackTraceHead = c.trace.previous;
    } else {
        for (ScriptStackFrame* r = g_StackTraceHead; r; r = r->previous)
            if (r->previous == &c.trace) {
                r->previous = c.trace.previous;
                break;
            }
    }
    return s;
}

// ---- call -----------------------------------------------------------------------------------

uint8_t* VM_PlaceResultSlow(uint8_t* args, int32_t argc, RValue* result) { return PlaceResult(args, argc, result); }

void VM_LeafLeft(BuiltinFunctionEntry* savedBuiltin, ScriptStackFrame* record, VMFrame* f, RValue* result,
                 uint8_t* args, int32_t argc) {
    g_CurrentBuiltin = savedBuiltin;
    g_StackTraceHead = record->previous;
    g_VMCurrentFrame = f;
    RValue_Release(result);
    ReleaseArgs(args, argc);
}

uint8_t* VM_CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, VMFrame* f) {
    return CallBuiltin<true>(id, argc, sp, f);
}

uint8_t* VM_CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t id;
    std::memcpy(&id, operand, 4);
    return CallBuiltin<false>(id, int32_t(word & 0xFFFF), sp, f);
}

uint8_t* VM_CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t id;
    std::memcpy(&id, operand, 4);
    return CallScriptById(id, int32_t(word & 0xFFFF), sp, f);
}

namespace {

// Self of a callee reached through the value on the stack.
ZZObjectBase* SelfFromValue(const RValue* v, ZZObjectBase* current, bool* keep) {
    *keep = false;
    switch (RValue_GetKind(v)) {
        case KIND_OBJECT:
        case KIND_PTR: return static_cast<ZZObjectBase*>(v->ptr);
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64: return current;
        default: *keep = true; return current;
    }
}

// A ptr self value may be any number a script made a pointer (pointer_invalid)
// or an element reference of pushac: followed only when it names a live object.
bool SelfValueUsable(const RValue* v) {
    return RValue_GetKind(v) != KIND_PTR || !v->ptr || GC_ObjectOfPtrValue(v);
}

uint8_t* CallByValue(uint32_t word, uint8_t* sp, VMFrame* f) {
    const int32_t argc = int32_t(word & 0xFFFF);
    if (!EnoughArgs(f, sp, 32 + 16 * int64_t(argc))) return sp;
    RValue callee, selfValue;
    VM_Load(&callee, sp);
    VM_Load(&selfValue, sp + 16);
    uint8_t* args = sp + 32;
    const uint32_t kind = RValue_GetKind(&callee);
    RValue made = Undefined();
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL ||
        (kind == KIND_REF && RefValue_Type(callee.i64) == REFTYPE_SCRIPT)) {
        const int32_t id = ZZGI32(&callee, 0);
        const bool exists = (id >= 0 && id < g_BuiltinFunctionCount) ||
                            (id >= 100000 && id < 500000 && Script_GetByIndex(id - 100000));
        if (!exists) {
            RValue_Release(&selfValue);
            RValue u = Undefined();
            uint8_t* at = PlaceResult(args, argc, &u);
            Error_Raise("attempting to call invalid function with script index %d", id);
            return at;
        }
        RValue call[2];
        call[0] = Undefined();
        RValue_InitReal(&call[1], id);
        F_Method(made, nullptr, nullptr, 2, call);
        callee = made;
    }
    if (RValue_GetKind(&callee) != KIND_OBJECT || !callee.obj || !ZZObjectBase::IsMethod(callee.obj)) {
        // The call is consumed whole and yields undefined when the error
        // does not leave the instruction: the code after it expects one value.
        RValue_Release(&callee);
        RValue_Release(&selfValue);
        RValue u = Undefined();
        uint8_t* at = PlaceResult(args, argc, &u);
        if (kind == KIND_UNSET) JS_ThrowReferenceError("Invalid callv target");
        else Error_Raise("Invalid callv target #2");
        return at;
    }
    auto* m = static_cast<CScriptRef*>(callee.obj);
    const bool bound = RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj;
    if (!SelfValueUsable(&selfValue)) {
        // Refused before the callee runs: the call yields undefined.
        RValue_Release(&callee);
        RValue_Release(&selfValue);
        RValue u = Undefined();
        uint8_t* at = PlaceResult(args, argc, &u);
        Error_Raise("Invalid callv self: a pointer that names no object");
        return at;
    }
    if (m->script && m->script->code && m->script->code->bytecode) {
        CCode* code = m->script->code;
        ZZObjectBase* locals = nullptr;
        if (!(code->flags & 4)) {
            locals = Locals_Create(code->localsCount);
            if (locals && RValue_GetKind(&m->localsReceiver) == KIND_OBJECT && m->localsReceiver.obj) {
                locals->prototype = m->localsReceiver.obj;
                GC_WriteBarrier(locals, m->localsReceiver.obj);
            }
        }
        bool keep;
        ZZObjectBase* self = bound ? m->boundSelf.obj : SelfFromValue(&selfValue, f->self, &keep);
        ZZObjectBase* other = f->other;
        if (kind == KIND_OBJECT && !(g_GameOptions.flags & OPTION_BUILTIN_CALL))
            other = bound ? SelfFromValue(&selfValue, f->self, &keep) : f->self;
        uint8_t* marker = VM_CallScript(m->script, argc, args, f, locals);
        if (locals && !(code->flags & 2)) f->localsSupplied = 0;
        f->self = self;
        f->other = other;
        g_CurrentArrayOwner = self;
        return marker;
    }
    ZZObjectBase* self;
    ZZObjectBase* other;
    if (bound) {
        self = m->boundSelf.obj;
        other = f->self;
    } else {
        bool keep;
        self = SelfFromValue(&selfValue, f->self, &keep);
        other = keep ? f->other : f->self;
    }
    if (m->builtin) {
        RValue result = Undefined();
        try {
            Guarded(f, "method", nullptr,
                    [&] { m->builtin(result, Inst(self), Inst(other), argc, reinterpret_cast<RValue*>(args)); });
        } catch (...) {
            RValue_Release(&result);
            ReleaseArgs(args, argc);
            throw;
        }
        return PlaceResult(args, argc, &result);
    }
    if (m->function) return CallCompiled(m->function, "method", self, other, argc, args, f);
    RValue_Release(&callee);
    RValue_Release(&selfValue);
    RValue u = Undefined();
    uint8_t* at = PlaceResult(args, argc, &u);
    Error_Raise("Invalid callv target #1");
    return at;
}

}  // namespace

uint8_t* VM_DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t type = VM_FirstType(word);
    if (type == VM_TYPE_VARIABLE) return CallByValue(word, sp, f);
    if (type != VM_TYPE_INT || !(word & VM_OPERAND_BIT)) {
        VM_Error(f, "DoCall :: Execution Engine type error");
        return sp;
    }
    int32_t id;
    std::memcpy(&id, operand, 4);
    const int32_t argc = int32_t(word & 0xFFFF);
    if (id >= 0 && id < 100000) return CallBuiltin<false>(id, argc, sp, f);
    if (id >= 100000 && id <= 500000) return CallScriptById(id, argc, sp, f);
    if (!EnoughArgs(f, sp, 16 * int64_t(argc))) return sp;
    RValue result = Undefined();
    ArgumentPointers pointers(reinterpret_cast<RValue*>(sp), argc);
    try {
        Extension_CallFromScript(f->self, f->other, result, argc, id, pointers.get());
    } catch (...) {
        g_VMCurrentFrame = f;
        RValue_Release(&result);
        ReleaseArgs(sp, argc);
        throw;
    }
    g_VMCurrentFrame = f;
    return PlaceResult(sp, argc, &result);
}

// ---- with -----------------------------------------------------------------------------------

namespace {

inline uint8_t* PushWord(uint8_t* sp, int64_t w) {
    sp -= 8;
    std::memcpy(sp, &w, 8);
    return sp;
}
inline int64_t WordAt(const uint8_t* sp, int32_t i) {
    int64_t w;
    std::memcpy(&w, sp + 8 * i, 8);
    return w;
}
inline ZZObjectBase* ObjAt(const uint8_t* sp, int32_t i) { return reinterpret_cast<ZZObjectBase*>(WordAt(sp, i)); }

uint8_t* PushRecord(uint8_t* sp, VMFrame* f) {
    sp = PushWord(sp, reinterpret_cast<int64_t>(f->self));
    sp = PushWord(sp, reinterpret_cast<int64_t>(f->other));
    return PushWord(sp, 0);
}

inline void Jump(VMFrame* f, uint32_t word) {
    f->pc = f->current + VM_BranchBytes(word);
    f->nextHandler = f->instructionIndex[f->pc / 4];
}

}  // namespace

uint8_t* VM_DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (word & 0x800000) {
        if (!EnoughArgs(f, sp, 16)) return sp;
        RValue v;
        VM_Load(&v, sp);
        if (RValue_GetKind(&v) != KIND_OBJECT) {
            VM_Error(f, "FOo");
            return sp;
        }
        // The value's 16 bytes make room for the saved other and self words,
        // which popenv restores: it must find the frame's own there, not the
        // value's payload and kind. A struct holds no counted reference.
        std::memcpy(sp, &f->other, 8);
        std::memcpy(sp + 8, &f->self, 8);
        sp = PushWord(sp, 0);
        f->other = f->self;
        f->self = v.obj;
        return sp;
    }
    if (!EnoughArgs(f, sp, 4)) return sp;
    int32_t t;
    std::memcpy(&t, sp, 4);
    // Verification decided whether a value lies below the target: the
    // target must agree.
    const bool withValue = f->buffer && f->buffer->instructionInfo &&
                           (f->buffer->instructionInfo[f->instructionIndex[f->current / 4]] & VM_INFO_WITH_VALUE);
    if ((t == TARGET_STACKTOP) != withValue) {
        VM_Error(f, "Malformed bytecode: with-statement target does not match its code");
        return sp;
    }
    sp += 4;
    ZZObjectBase* target = nullptr;
    if (t == TARGET_STACKTOP) {
        if (!EnoughArgs(f, sp, 16)) return sp;
        RValue v;
        VM_Load(&v, sp);
        sp += 16;
        switch (RValue_GetKind(&v)) {
            case KIND_REAL:
            case KIND_STRING:
            case KIND_INT32:
            case KIND_INT64:
            case KIND_BOOL:
            case KIND_REF: t = ZZGI32(&v, 0); break;
            case KIND_UNDEFINED:
                sp = PushRecord(sp, f);
                Jump(f, word);
                return sp;
            case KIND_OBJECT: target = v.obj; break;
            default:
                // Nothing to visit: a kind that names no object never becomes self.
                RValue_Release(&v);
                sp = PushRecord(sp, f);
                Jump(f, word);
                Error_Raise("invalid with reference");
                return sp;
        }
        RValue_Release(&v);
    }
    sp = PushRecord(sp, f);
    // The targets are entries 1 to n of `walk`, after its null end mark.
    ZZObjectBase** walk = nullptr;
    ZZObjectBase* single[2] = {nullptr, nullptr};
    int32_t n = 0;
    switch (t) {
        case TARGET_STACKTOP:
            f->other = f->self;
            f->self = target;
            return sp;
        case TARGET_SELF:
        case TARGET_BUILTIN: f->other = f->self; return sp;
        case TARGET_OTHER: std::swap(f->self, f->other); return sp;
        case TARGET_GLOBAL: VM_Error(f, "Cannot use global in with statement"); return sp;
        case TARGET_LOCAL: VM_Error(f, "Cannot use local in with statement"); return sp;
        default:
            if (t == TARGET_ALL || Target_IsObjectIndex(t)) {
                f->other = f->self;
                n = CollectWithTargets(t, &walk);
            } else if (Target_IsInstanceId(t)) {
                CInstance* i = Instance_FindById(t);
                if (i && Instance_IsWithTarget(i)) {
                    single[1] = i;
                    walk = single;
                    n = 1;
                }
            }
            break;
    }
    if (n <= 0) {
        if (walk && walk != single) KV_FREE(walk);
        Jump(f, word);
        return sp;
    }
    if (Target_IsInstanceId(t)) f->other = f->self;
    if (n <= 2) {
        f->self = walk[1];
        if (n == 2) sp = PushWord(sp, reinterpret_cast<int64_t>(walk[2]));
        if (walk != single) KV_FREE(walk);
        return sp;
    }
    // The walk goes back through the block to its null end mark; the block
    // is the statement's until it ends.
    f->self = walk[n];
    sp += 8;  // the record's 0 gives way to the list words
    sp = PushWord(sp, reinterpret_cast<int64_t>(walk));
    sp = PushWord(sp, reinterpret_cast<int64_t>(walk + n));
    sp = PushWord(sp, VM_WITH_LIST_MARK);
    return sp;
}

uint8_t* VM_DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    auto restore = [&](int32_t at) {
        f->other = ObjAt(sp, at);
        f->self = ObjAt(sp, at + 1);
        return sp + 8 * (at + 2);
    };
    if (!EnoughArgs(f, sp, 24)) return sp;
    const int64_t top = WordAt(sp, 0);
    if (((word >> 16) & 0xFF) == 0xF0) {
        if (top == VM_WITH_LIST_MARK) {
            if (!EnoughArgs(f, sp, 40)) return sp;
            KV_FREE(reinterpret_cast<void*>(WordAt(sp, 2)));
            return restore(3);
        }
        int32_t i = 0;
        while (WordAt(sp, i) != 0) {
            if (!EnoughArgs(f, sp, 8 * (i + 4))) return sp;
            ++i;
        }
        return restore(i + 1);
    }
    if (top == VM_WITH_LIST_MARK) {
        if (!EnoughArgs(f, sp, 40)) return sp;
        auto** position = reinterpret_cast<ZZObjectBase**>(WordAt(sp, 1)) - 1;
        if (!*position) {
            KV_FREE(reinterpret_cast<void*>(WordAt(sp, 2)));
            return restore(3);
        }
        const int64_t p = reinterpret_cast<int64_t>(position);
        std::memcpy(sp + 8, &p, 8);
        f->self = *position;
        Jump(f, word);
        return sp;
    }
    if (top != 0) {
        f->self = reinterpret_cast<ZZObjectBase*>(top);
        Jump(f, word);
        return sp + 8;
    }
    return restore(1);
}

// ---- break ----------------------------------------------------------------------------------

namespace {

GCArrayThing* g_savedHolder = nullptr;

inline uint8_t* PushInt(uint8_t* sp, int32_t v) {
    sp -= 4;
    std::memcpy(sp, &v, 4);
    return sp;
}

// An element reference made by pushac: a ptr value carrying the reference stamp.
bool IsElementReference(const RValue* v) {
    return RValue_GetKind(v) == KIND_PTR && v->ptr && v->flags == RValue_GetReferenceStamp();
}

// Whether the slot lies inside the storage of the holder's array, so a store
// through a reference never writes where the array no longer is.
bool InsideHolder(const RValue* slot) {
    const ArrayRecord* r = g_ArrayReferencedHolder ? g_ArrayReferencedHolder->record : nullptr;
    return r && r->elements && slot >= r->elements && slot < r->elements + r->length;
}

// popaf: index on top, then an element reference, then the value.
uint8_t* PopThroughReference(uint8_t* sp, VMFrame* f) {
    int32_t index;
    std::memcpy(&index, sp, 4);
    RValue ref, value;
    VM_Load(&ref, sp + 4);
    VM_Load(&value, sp + 20);
    sp += 36;
    if (!IsElementReference(&ref) || !InsideHolder(static_cast<RValue*>(ref.ptr))) {
        RValue_Release(&ref);
        RValue_Release(&value);
        g_ArrayReferencedHolder = nullptr;
        Error_Raise("Array setup incorrect");
        return sp;
    }
    PendingIndexError.pending = 0;
    GC_PushRoot(g_ArrayReferencedHolder);
    try {
        Array_SetElement(static_cast<RValue*>(ref.ptr), &value, f->self, index);
    } catch (...) {
        GC_PopRoots(1);
        g_ArrayReferencedHolder = nullptr;
        RValue_Release(&value);
        throw;
    }
    GC_PopRoots(1);
    g_ArrayReferencedHolder = nullptr;
    RValue_Release(&value);
    if (PendingIndexError.pending) {
        PendingIndexError.pending = 0;
        Error_Raise("Variable Index [%d] out of range [%d]", PendingIndexError.index, PendingIndexError.length);
    }
    return sp;
}

// pushac: the index on top selects an element of the array below, made an
// array itself when it is not one; the array's slot becomes a reference to it.
uint8_t* PushArrayElementReference(uint8_t* sp, VMFrame* f) {
    (void)f;
    int32_t index;
    std::memcpy(&index, sp, 4);
    sp += 4;
    RValue held;
    VM_Load(&held, sp);
    RValue* array = &held;
    if (IsElementReference(&held)) {
        if (!InsideHolder(static_cast<RValue*>(held.ptr))) {
            RValue u = Undefined();
            VM_Store(sp, &u);
            Error_Raise("Array setup incorrect");
            return sp;
        }
        array = static_cast<RValue*>(held.ptr);
    }
    if (RValue_GetKind(array) != KIND_ARRAY || !array->arr) {
        RValue_Release(&held);
        RValue u = Undefined();
        VM_Store(sp, &u);
        Error_Raise("variable is not an array");
        return sp;
    }
    ArrayRecord* record = array->arr;
    if (!record->owner) record->owner = g_CurrentArrayOwner;
    if (index < 0) {
        const int32_t length = record->length;
        RValue_Release(&held);
        RValue u = Undefined();
        VM_Store(sp, &u);
        Error_Raise("Variable Index [%d] out of range [%d]", index, length);
        return sp;
    }
    if (index >= record->length) {
        // Grows in place: the array on the stack is the variable's own.
        RValue u = Undefined();
        Array_StoreElement(array, &u, g_CurrentArrayOwner, index);
        record = array->arr;
        if (index >= record->length) {
            // Refused (too long, immutable): the error is raised already.
            if (array == &held) RValue_Release(&held);
            VM_Store(sp, &u);
            return sp;
        }
    }
    RValue* element = record->elements + index;
    if (RValue_GetKind(element) != KIND_ARRAY) {
        RValue_Release(element);
        element->arr = Array_New();
        element->arr->owner = g_CurrentArrayOwner;
        element->flags = 0;
        element->kind = KIND_ARRAY;
        GC_WriteBarrier(record->holder, element->arr->holder);
    }
    g_ArrayReferencedHolder = record->holder;
    RValue ref;
    ref.ptr = element;
    ref.flags = RValue_GetReferenceStamp();
    ref.kind = KIND_PTR;
    if (array == &held) RValue_Release(&held);
    VM_Store(sp, &ref);
    return sp;
}

}  // namespace

uint8_t* VM_DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f, bool viaPopz) {
    const int32_t sub = VM_Field16(word);
    switch (sub) {
        case VM_BREAK_CHKINDEX: {
            if (!EnoughArgs(f, sp, 4)) return sp;
            int32_t i;
            std::memcpy(&i, sp, 4);
            if (i < 0) VM_Error(f, "Array index must be positive");
            else if (i >= 32000) {
                char text[64];
                std::snprintf(text, sizeof(text), "Array index must be < %d", 32000);
                VM_Error(f, text);
            }
            return sp;
        }
        case VM_BREAK_PUSHAF: {
            if (!EnoughArgs(f, sp, 20)) return sp;
            int32_t index;
            std::memcpy(&index, sp, 4);
            sp += 4;
            RValue array, element = Undefined();
            VM_Load(&array, sp);
            RValue* source = &array;
            if (RValue_GetKind(&array) == KIND_PTR && (array.flags & RVALUE_STAMP_BIT) && array.ptr) {
                // A reference kept past its chain (copied, stored, the array
                // grown since) may point where the element no longer is.
                if (!IsElementReference(&array) || !InsideHolder(static_cast<RValue*>(array.ptr))) {
                    VM_Store(sp, &element);
                    Error_Raise("Array setup incorrect");
                    return sp;
                }
                source = static_cast<RValue*>(array.ptr);
            }
            if (!Array_GetElement(&element, source, f->self, index, false, false) &&
                RValue_GetKind(source) == KIND_ARRAY) {
                try {
                    Error_Raise("Variable Index [%d] out of range [%d]", index, RValue_ArrayLength(source));
                } catch (...) {
                    RValue_Release(&array);  // what the instruction took goes with it
                    throw;
                }
            }
            RValue_Release(&array);
            VM_Store(sp, &element);
            return sp;
        }
        case VM_BREAK_POPAF: return PopThroughReference(sp, f);
        case VM_BREAK_PUSHAC: return PushArrayElementReference(sp, f);
        case VM_BREAK_SETOWNER: {
            if (!EnoughArgs(f, sp, 4)) return sp;
            int32_t owner;
            std::memcpy(&owner, sp, 4);
            g_CurrentArrayOwner = reinterpret_cast<ZZObjectBase*>(intptr_t(owner));
            return sp + 4;
        }
        case VM_BREAK_ISSTATICOK: {
            ZZObjectBase* statics = Code_GetStatics(f->code);
            const RValue* mark = statics ? statics->FindSlot(99999) : nullptr;
            return PushInt(sp, mark && RValue_GetKind(mark) != KIND_UNSET ? 1 : 0);
        }
        case VM_BREAK_SETSTATIC: {
            if (ZZObjectBase* statics = Code_GetStatics(f->code)) {
                RValue one;
                RValue_InitReal(&one, 1.0);
                RValue_Assign(statics->GetVarRefForWrite(99999), &one);
            }
            return sp;
        }
        case VM_BREAK_SAVEAREF: g_savedHolder = g_ArrayReferencedHolder; return sp;
        case VM_BREAK_RESTOREAREF:
            g_ArrayReferencedHolder = g_savedHolder;
            g_savedHolder = nullptr;
            return sp;
        case VM_BREAK_ISNULLISH: {
            if (!EnoughArgs(f, sp, 16)) return sp;
            RValue v;
            VM_Load(&v, sp);
            const bool nullish =
                RValue_GetKind(&v) == KIND_UNDEFINED || (RValue_GetKind(&v) == KIND_PTR && !v.ptr);
            return PushInt(sp, nullish ? 1 : 0);
        }
        case VM_BREAK_PUSHREF: {
            if (!(word & VM_OPERAND_BIT) || VM_OPERAND_SIZE[VM_FirstType(word)] < 4) {
                VM_Error(f, "Unhandled break instruction ffff");
                return sp;
            }
            uint32_t w;
            std::memcpy(&w, operand, 4);
            const uint32_t type = w >> 24;
            const int32_t refType = type == 14 ? 0x04000001 : type == 15 ? 0x04000004 : int32_t(0x01000000 + type);
            RValue r;
            RValue_InitRef(&r, refType, int32_t(w & 0xFFFFFF));
            sp -= 16;
            VM_Store(sp, &r);
            return sp;
        }
        default: {
            (void)viaPopz;
            char text[64];
            std::snprintf(text, sizeof(text), "Unhandled break instruction %08x", uint32_t(sub) & 0xFFFFu);
            VM_Error(f, text);
            return sp;
        }
    }
}

uint8_t* VM_BreakHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return VM_DoBreak(word, sp, operand, f, false);
}
