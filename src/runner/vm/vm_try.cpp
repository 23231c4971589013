// Try, catch and throw in interpreted code: the try records kept on call
// markers, the search for a handler across frames, the builtins the script
// compiler emits for them, and debug_get_callstack.
#include <cstdio>

#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/vm/vm_internal.h"

VMHandlerRecord g_VMHandler = {};
bool g_VMPendingThrow = false;
RValue g_VMPendingValue = {{0}, 0, KIND_UNDEFINED};

void VM_FreeTryRecords(VMCallMarker* m) {
    while (VMTryRecord* r = m->tryRecord) {
        m->tryRecord = r->next;
        KV_FREE(r);
    }
}

namespace {

// The marker `steps` levels out from the frame's innermost one.
VMCallMarker* MarkerAt(uint8_t* at) { return at ? VM_Marker(at) : nullptr; }

// The first marker holding a try record, walking the frame's levels outward.
VMTryRecord* FirstTryRecord(VMFrame* f) {
    uint8_t* at = f->base;
    for (int32_t level = 0; at && level <= f->nesting; ++level) {
        VMCallMarker* m = MarkerAt(at);
        if (m->magic != VM_MARKER_MAGIC) return nullptr;
        if (m->tryRecord) return m->tryRecord;
        at = m->callerBase < 0 ? nullptr : VM_BlockEnd(f) - m->callerBase;
    }
    return nullptr;
}

bool Handles(const VMTryRecord* r) { return r && (r->catchPosition != -1 || r->finallyPosition != -1); }

int32_t RunningIndex(const VMFrame* f) { return f->instructionIndex ? f->instructionIndex[f->current / 4] : -1; }

// The buffer of the level holding the try record, found without changing the
// frame; `fits` tells whether that level's stack, from its top, reaches down
// to `limit` exactly, with the cells below it those the hook was verified with.
VMBuffer* HandlerLevel(VMFrame* f, const VMTryRecord* r, const uint8_t* limit, bool* fits) {
    *fits = false;
    if (VM_Marker(f->base)->tryRecord == r) {
        const int32_t k = RunningIndex(f);
        *fits = f->top && VM_DropCells(f->buffer, k, f->top, VM_OperandCells(f->buffer, k), limit, r->hookAt, false);
        return f->buffer;
    }
    // Each marker outward holds its caller's state; a caller's stack top is
    // the result cell just above its callee's arguments.
    uint8_t* at = f->base;
    RValue* args = f->arguments;
    int32_t argc = f->argumentCount;
    for (int32_t level = f->nesting; level > 0 && at; --level) {
        VMCallMarker* m = VM_Marker(at);
        if (m->magic != VM_MARKER_MAGIC || !m->buffer) return nullptr;
        uint8_t* callerBase = m->callerBase < 0 ? nullptr : VM_BlockEnd(f) - m->callerBase;
        if (callerBase && VM_Marker(callerBase)->tryRecord == r) {
            VMBuffer* b = m->buffer;
            const int32_t pc = VM_ReturnOffset(m);
            if (!b->instructionIndex || pc < 0 || pc > b->size || (pc & 3)) return nullptr;
            uint8_t* above = reinterpret_cast<uint8_t*>(args + argc);
            *fits = VM_DropCells(b, b->instructionIndex[pc / 4], above - 16, 1, limit, r->hookAt, false);
            return b;
        }
        args = reinterpret_cast<RValue*>(VM_BlockEnd(f) - m->callerArguments);
        argc = m->argumentCount;
        at = callerBase;
    }
    return nullptr;
}

}  // namespace

bool VM_HasTryHandler() {
    for (VMFrame* f = g_VMCurrentFrame; f; f = f->caller)
        if (Handles(FirstTryRecord(f))) return true;
    return false;
}

void JS_DispatchThrow() {
    VMFrame* target = nullptr;
    for (VMFrame* f = g_VMCurrentFrame; f && !target; f = f->caller)
        if (Handles(FirstTryRecord(f))) target = f;
    if (!target) {
        // Nothing here takes it: it leaves the interpreter for compiled code
        // or the last-chance handler.
        g_VMPendingThrow = false;
        RValue value;
        RValue_Copy(&value, &g_VMPendingValue);
        if (RValue_GetKind(&value) == KIND_OBJECT && value.obj && value.obj->className &&
            std::strcmp(value.obj->className, "ZZKVLException") == 0) {
            ZZKVLException e(value);
            RValue_Release(&value);
            throw e;
        }
        RValue text;
        RValue_InitUnset(&text);
        JS_ToString(&text, &value);
        const RValue* callstack = nullptr;
        if (RValue_GetKind(&value) == KIND_OBJECT && value.obj) {
            const int32_t id = Variable_FindId("callstack");
            callstack = id >= 0 ? value.obj->FindSlot(id) : nullptr;
        }
        char message[1024];
        if (callstack && RValue_GetKind(callstack) != KIND_UNSET) {
            RValue stackText;
            RValue_InitUnset(&stackText);
            JS_ToString(&stackText, callstack);
            std::snprintf(message, sizeof(message), "Unable to find a handler for exception %s\n%s\n",
                          RValue_GetKind(&text) == KIND_STRING ? RValue_StringText(&text) : "",
                          RValue_GetKind(&stackText) == KIND_STRING ? RValue_StringText(&stackText) : "");
            RValue_Release(&stackText);
        } else {
            std::snprintf(message, sizeof(message), "Unable to find a handler for exception %s\n",
                          RValue_GetKind(&text) == KIND_STRING ? RValue_StringText(&text) : "");
        }
        RValue_Release(&text);
        RValue_Release(&value);
        Error_RaiseText(message);
        return;
    }
    // Checked before anything changes: where the handler starts, its code,
    // and that the stack it was hooked with is still there.
    VMTryRecord* r = FirstTryRecord(target);
    uint8_t* limit = VM_BlockEnd(target) - r->stackDistance;
    const int32_t at = r->catchPosition != -1 ? r->catchPosition : r->finallyPosition;
    bool fits = false;
    VMBuffer* handlerBuffer = HandlerLevel(target, r, limit, &fits);
    const char* why = nullptr;
    const char* verifyWhy = nullptr;
    if (!handlerBuffer || at < 0 || at > handlerBuffer->size || (at & 3) || handlerBuffer->instructionIndex[at / 4] < 0) {
        why = "try handler position is not an instruction";
    } else if (!VM_VerifyHandler(handlerBuffer, r->hookAt, at, &verifyWhy)) {
        why = verifyWhy ? verifyWhy : "try handler outside the code";
    } else if (!fits) {
        why = "the stack the try handler was hooked with is gone";
    }
    if (why) {
        char text[256];
        std::snprintf(text, sizeof(text), "Malformed bytecode in %s: %s", VM_FrameName(target) ? VM_FrameName(target) : "<unknown>",
                      why);
        VM_Error(target, text);
        return;
    }
    // Frames inside the target end; the target's levels above the handler's
    // return. What each level holds on its stack goes with it: a caller's
    // level at once, a running level once its instruction is done (that
    // instruction releases what it took itself), the handler's own level down
    // to the handler's stack.
    for (VMFrame* f = g_VMCurrentFrame;; f = f->caller) {
        const bool isTarget = f == target;
        VM_DeferDrop(f, isTarget && VM_Marker(f->base)->tryRecord == r ? limit : nullptr);
        while (f->nesting > 0 && !(isTarget && VM_Marker(f->base)->tryRecord == r)) {
            uint8_t* above = VM_PopCall(f);
            const bool handlerLevel = isTarget && VM_Marker(f->base)->tryRecord == r;
            VM_DropCells(f->buffer, f->instructionIndex[f->pc / 4], above - 16, 1, handlerLevel ? limit : nullptr, -1,
                         true);
        }
        if (isTarget) break;
    }
    VM_NoteFrameChange();
    target->pc = at;
    target->nextHandler = target->instructionIndex[at / 4];
    g_VMHandler.frame = target;
    g_VMHandler.sp = limit;
    g_VMHandler.argumentCount = r->argumentCount;
    g_VMHandler.arguments = reinterpret_cast<RValue*>(VM_BlockEnd(target) - r->argumentDistance);
    g_VMHandler.rootDepth = r->rootDepth;
}

void JS_Throw(const RValue* value) {
    RValue_Assign(&g_VMPendingValue, value);
    g_VMPendingThrow = true;
    JS_DispatchThrow();
}

namespace {

// The try builtins act on the running bytecode level; called from anywhere
// else (compiled code has its own try) they do nothing.
VMFrame* OwnFrame(const RValue* args) {
    VMFrame* f = g_VMCurrentFrame;
    if (!f || !f->base || VM_Marker(f->base)->magic != VM_MARKER_MAGIC) return nullptr;
    if (args && (reinterpret_cast<const uint8_t*>(args) < f->stackBlock ||
                 reinterpret_cast<const uint8_t*>(args) >= VM_BlockEnd(f)))
        return nullptr;
    return f;
}

void F_TryHook(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    VMFrame* f = argc >= 2 ? OwnFrame(args) : nullptr;
    if (!f) return;
    VMCallMarker* m = VM_Marker(f->base);
    auto* r = static_cast<VMTryRecord*>(KV_ALLOC(sizeof(VMTryRecord), true));
    r->next = m->tryRecord;
    r->self = reinterpret_cast<ZZObjectBase*>(self);
    r->other = reinterpret_cast<ZZObjectBase*>(other);
    // The handler's stack is where the stack was before the two arguments.
    r->stackDistance = int32_t(VM_BlockEnd(f) - (reinterpret_cast<uint8_t*>(args) + 32));
    r->hookAt = f->current;
    r->catchPosition = ZZGI32(args, 0);
    r->finallyPosition = ZZGI32(args, 1);
    r->argumentCount = f->argumentCount;
    r->argumentDistance = int32_t(VM_BlockEnd(f) - reinterpret_cast<uint8_t*>(f->arguments));
    r->rootDepth = GCContextStack_Count() - 1;
    m->tryRecord = r;
}

void F_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) {
    VMFrame* f = OwnFrame(nullptr);
    if (!f) return;
    VMCallMarker* m = VM_Marker(f->base);
    VMTryRecord* r = m->tryRecord;
    if (!r) return;
    VM_NoteFrameChange();
    f->self = r->self;
    f->other = r->other;
    m->tryRecord = r->next;
    KV_FREE(r);
}

void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RValue u;
    u.i64 = 0;
    u.flags = 0;
    u.kind = KIND_UNDEFINED;
    JS_Throw(argc >= 1 ? &args[0] : &u);
}

void F_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_VMPendingThrow = false;
    g_VMHandler.frame = nullptr;
    // The catch holds its own copy: the caught value is not kept alive here.
    RValue_Release(&g_VMPendingValue);
    g_VMPendingValue.i64 = 0;
    g_VMPendingValue.flags = 0;
    g_VMPendingValue.kind = KIND_UNDEFINED;
}

void F_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (!g_VMPendingThrow) return;
    JS_DispatchThrow();
    RValue_Assign(&result, &g_VMPendingValue);
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t limit = argc >= 1 ? ZZGI32(args, 0) : 100;
    int32_t count = 0;
    for (ScriptStackFrame* s = g_StackTraceHead; s; s = s->previous) ++count;
    const int32_t n = limit < 0 ? 0 : (count < limit ? count : limit);
    RValue array;
    ArrayRecord* record = Array_New();
    ++record->refCount;
    array.arr = record;
    array.flags = 0;
    array.kind = KIND_ARRAY;
    RValue zero;
    RValue_InitReal(&zero, 0.0);
    Array_StoreElement(&array, &zero, nullptr, n);
    int32_t i = 0;
    for (ScriptStackFrame* s = g_StackTraceHead; s && i < n; s = s->previous, ++i) {
        char text[512];
        if (s->line < 0) std::snprintf(text, sizeof(text), "%s", s->name ? s->name : "");
        else std::snprintf(text, sizeof(text), "%s:%d", s->name ? s->name : "", s->line + 1);
        RValue v{};  // setting a string first releases what the value holds
        RValue_SetStringCopy(&v, text);
        Array_StoreElement(&array, &v, nullptr, i);
        RValue_Release(&v);
    }
    RValue_Release(&result);
    result = array;
}

}  // namespace

void VM_RegisterBuiltins() {
    Function_Add("@@try_hook@@", F_TryHook, 2, 1);
    Function_Add("@@try_unhook@@", F_TryUnhook, 0, 1);
    Function_Add("@@throw@@", F_Throw, 1, 1);
    Function_Add("@@finish_catch@@", F_FinishCatch, 0, 1);
    Function_Add("@@finish_finally@@", F_FinishFinally, 0, 1);
    Function_Add("debug_get_callstack", F_DebugGetCallstack, 0, 1);
}

void VM_Reset() {
    g_VMHandler = {};
    g_VMPendingThrow = false;
    RValue_Release(&g_VMPendingValue);
    g_VMPendingValue.i64 = 0;
    g_VMPendingValue.flags = 0;
    g_VMPendingValue.kind = KIND_UNDEFINED;
    g_VMBranchCount = 0;
    g_VMCurrentFrame = nullptr;
    g_VMFrameDepth = 0;
    VM_ResetConstructions();
    g_CurrentArguments.count = 0;
    g_CurrentArguments.values = nullptr;
}
