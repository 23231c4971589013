// The interpreter loop: running a code entry in a frame of its own, the
// stack and its growth, returns, branches and the hand-over of script
// exceptions between frames.
#include <cstdio>

#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/memory_pool.h"
#include "runner/code/breakpoints.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/gc_context_stack.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/core/builtin_vars.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/world/variable_access.h"

VMFrame* g_VMCurrentFrame = nullptr;
uint32_t g_VMFrameChanges = 0;
bool VMFast::g_VMFuse = true;
uint32_t g_VMBranchCount = 0;
int32_t g_VMFrameDepth = 0;
VMDebugCheck g_VMDebugCheck = nullptr;
bool g_VMStepping = false;

// The window's message pump, installed by start-up (null: no pump).
void (*g_VMProcessMessages)() = nullptr;

// ---- the stack pool ---------------------------------------------------------------------------

namespace {
// The block the last frame gave back, kept for the next: most entries into
// the interpreter (an event, a callback) come one after another, each
// taking one block, and the pool's lock is then not needed. The interpreter
// runs on the main thread only; pool blocks stay valid for the whole run.
uint8_t* g_KeptStack = nullptr;
}  // namespace

uint8_t* VMStackPool::Take(bool zero) {
    if (uint8_t* const kept = g_KeptStack) [[likely]] {
        g_KeptStack = nullptr;
        if (zero) std::memset(kept, 0, VM_STACK_BLOCK_SIZE);
        return kept;
    }
    return static_cast<uint8_t*>(g_VMStackBucket.Alloc(zero));
}

void VMStackPool::Give(uint8_t* block) {
    if (!g_KeptStack) [[likely]] {
        g_KeptStack = block;
        return;
    }
    if (!g_VMStackBucket.FreeBlock(block)) KV_FREE(block);
}

namespace {

void GiveBlock(VMFrame* f) {
    if (f->stackSize == VM_STACK_BLOCK_SIZE) VMStackPool::Give(f->stackBlock);
    else KV_FREE(f->stackBlock);
    f->stackBlock = nullptr;
}


}  // namespace

bool VM_EnterBuffer(VMFrame* f, VMBuffer* buffer, int32_t pc, bool entry) {
    // Every call and return comes here: code prepared and, for a function
    // start, verified before takes no checks but the offset's.
    if (buffer && buffer->handlers && pc >= 0 && pc < buffer->size && !(pc & 3)) {
        const int32_t k = buffer->instructionIndex[pc / 4];
        if (k >= 0 && (!entry || VM_EntryVerified(buffer, k))) {
            VM_SetPosition(f, buffer, pc, k);
            return true;
        }
    }
    const char* why = "bytecode missing";
    if (!buffer || !VM_PrepareBuffer(buffer, &why)) {
        char text[256];
        std::snprintf(text, sizeof(text), "Malformed bytecode in %s: %s", VM_FrameName(f) ? VM_FrameName(f) : "<unknown>",
                      why);
        VM_Error(f, text);
        return false;
    }
    f->buffer = buffer;
    f->codePointer = buffer->code;
    f->codeSize = buffer->size;
    f->handlers = buffer->handlers;
    f->instructionIndex = buffer->instructionIndex;
    // At the code's end, where a refusal below leaves the frame: the position
    // and the instruction index must name the same buffer.
    f->pc = buffer->size;
    f->nextHandler = buffer->instructionIndex[buffer->size / 4];
    if (pc < 0 || pc > buffer->size || (pc & 3) || buffer->instructionIndex[pc / 4] < 0) {
        VM_Error(f, "Malformed bytecode: start offset is not an instruction");
        return false;
    }
    const char* fault = nullptr;
    if (entry && !VM_VerifyEntry(buffer, pc, &fault)) {
        char text[256];
        std::snprintf(text, sizeof(text), "Malformed bytecode in %s: %s", VM_FrameName(f) ? VM_FrameName(f) : "<unknown>",
                      fault);
        VM_Error(f, text);
        return false;
    }
    f->pc = pc;
    f->nextHandler = buffer->instructionIndex[pc / 4];
    return true;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMFrame* f, int32_t extra) {
    // At least doubling keeps deep recursion linear in the copies it makes.
    if (extra < f->stackSize) extra = f->stackSize;
    const int64_t want = int64_t(f->stackSize) + extra;
    auto* block = want <= VM_STACK_LIMIT ? static_cast<uint8_t*>(KV_ALLOC(uint64_t(want), true)) : nullptr;
    if (!block) {
        // Runaway recursion: the frame ends rather than the process.
        VM_Error(f, "Interpreter stack overflow");
        return nullptr;
    }
    const int32_t newSize = int32_t(want);
    std::memcpy(block + extra, f->stackBlock, uint64_t(f->stackSize));
    const intptr_t shift = (block + extra) - f->stackBlock;
    auto move = [shift](auto* p) { return p ? reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + shift) : p; };
    const bool ownArgs = g_CurrentArguments.values && reinterpret_cast<uint8_t*>(g_CurrentArguments.values) >= f->stackBlock &&
                         reinterpret_cast<uint8_t*>(g_CurrentArguments.values) < VM_BlockEnd(f);
    if (ownArgs) g_CurrentArguments.values = move(g_CurrentArguments.values);
    f->arguments = move(f->arguments);
    f->base = move(f->base);
    if (g_VMHandler.frame == f) {
        g_VMHandler.sp = move(g_VMHandler.sp);
        g_VMHandler.arguments = move(g_VMHandler.arguments);
    }
    GiveBlock(f);
    f->stackBlock = block;
    f->stackSize = newSize;
    VM_NoteFrameChange();
    return sp + shift;
}

int32_t VM_FrameLevels(const VMFrame* f, VMDebugLevel* out, int32_t max) {
    int32_t n = 0;
    if (!f || max <= 0) return 0;
    out[n++] = {f->codePointer, f->current, f->self, f->other, f->locals, f->arguments, f->argumentCount};
    const uint8_t* const end = VM_BlockEnd(f);
    const uint8_t* at = f->base;
    while (at && n < max) {
        const VMCallMarker* m = VM_Marker(const_cast<uint8_t*>(at));
        if (m->magic != VM_MARKER_MAGIC) break;
        // A frame's first marker has no caller level in this frame.
        if (m->buffer && m->buffer->code)
            out[n++] = {m->buffer->code, VM_ReturnOffset(m), m->self, m->other, m->locals,
                        reinterpret_cast<const RValue*>(end - m->callerArguments), m->argumentCount};
        if (m->callerBase < 0) break;
        at = end - m->callerBase;
    }
    return n;
}

uint8_t* VM_PopCall(VMFrame* f, ZZObjectBase** made) {
    VMCallMarker* m = VM_Marker(f->base);
    if (m->magic != VM_MARKER_MAGIC) {
        VM_Error(f, "Interpreter stack corrupted: call marker lost");
        f->nesting = 0;
        f->pc = f->codeSize;
        return f->base;
    }
    if (!m->buffer) return reinterpret_cast<uint8_t*>(f->arguments);
    return VM_CloseLevel(f, m, made);
}

void VM_ReturnInto(VMFrame* f, VMBuffer* buffer, int32_t pc) {
    if (buffer->handlers && pc >= 0 && pc < buffer->size && !(pc & 3)) {
        // Back into code that ran before: prepared, and pc was an instruction's end.
        VM_SetPosition(f, buffer, pc, buffer->instructionIndex[pc / 4]);
        if (f->nextHandler >= 0) return;
    }
    VM_EnterBuffer(f, buffer, pc, false);
}

void VM_DeferDrop(VMFrame* f, uint8_t* limit) {
    f->dropBuffer = f->top ? f->buffer : nullptr;
    f->dropIndex = f->instructionIndex ? f->instructionIndex[f->current / 4] : -1;
    f->dropTop = f->top;
    f->dropLimit = limit;
}

void VM_DropPending(VMFrame* f) {
    VMBuffer* b = f->dropBuffer;
    if (!b) return;
    f->dropBuffer = nullptr;
    VM_DropCells(b, f->dropIndex, f->dropTop, VM_OperandCells(b, f->dropIndex), f->dropLimit, -1, true);
}

// ---- instructions ---------------------------------------------------------------------------

namespace {

// The value of a struct literal's constructor call: the new struct, in place
// of what its code returned.
[[gnu::noinline]] void TakeMade(RValue* value, ZZObjectBase* made) {
    RValue_Release(value);
    value->i64 = 0;
    RValue_InitObject(value, made);
    value->flags = 0;
}

inline void Jump(VMFrame* f, uint32_t word) {
    // Targets were checked when the code was prepared.
    f->pc = f->current + VM_BranchBytes(word);
    f->nextHandler = f->instructionIndex[f->pc / 4];
}

// False when the message pump stopped the frame: the branch is not taken.
inline bool CountBranch(VMFrame* f) {
    if ((g_VMBranchCount++ & 0xFFF) == 0xFFF && g_VMProcessMessages) {
        g_VMProcessMessages();
        return !(f->status & VM_STATUS_STOPPED);
    }
    return true;
}

inline bool PopBool(uint8_t*& sp) {
    int32_t v;
    std::memcpy(&v, sp, 4);
    sp += 4;
    return v != 0;
}

}  // namespace

uint8_t* VM_DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (CountBranch(f)) Jump(f, word);
    return sp;
}

uint8_t* VM_DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const bool running = CountBranch(f);
    if (PopBool(sp) && running) Jump(f, word);
    return sp;
}

uint8_t* VM_DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const bool running = CountBranch(f);
    if (!PopBool(sp) && running) Jump(f, word);
    return sp;
}

uint8_t* VM_DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    uint32_t type = VM_FirstType(word);
    if (type == VM_TYPE_ERROR) {
        sp -= 16;
        RValue u;
        u.i64 = 0;
        u.flags = 0;
        u.kind = KIND_UNDEFINED;
        VM_Store(sp, &u);
        type = VM_TYPE_VARIABLE;
    }
    const int32_t cell = VM_STACK_CELL[type];
    if (sp + cell > f->base) {
        VM_Error(f, "Stack underflow");
        return sp;
    }
    uint8_t value[16];
    std::memcpy(value, sp, uint64_t(cell));
    // What the level leaves below its value goes with it.
    const int32_t here = f->instructionIndex[f->current / 4];
    if (VM_FirstType(word) == VM_TYPE_ERROR) VM_ReleaseCells(f->buffer, here, sp + 16, 0);
    else if (!f->buffer->instructionInfo || (f->buffer->instructionInfo[here] & (VM_INFO_REACHED | VM_INFO_AT_MOST_ONE)) !=
             (VM_INFO_REACHED | VM_INFO_AT_MOST_ONE))
        VM_ReleaseCells(f->buffer, here, sp, 1);  // more than the value
    uint8_t* above;
    ZZObjectBase* made = nullptr;
    if (f->nesting == 0) {
        // The outermost level ends; the value stays on top, whole, for the result.
        f->pc = f->codeSize;
        f->status |= VM_STATUS_RETURNED;
        above = sp + cell;
    } else {
        above = VM_PopCall(f, &made);
    }
    above -= 16;
    // A value narrower than a cell is widened to a whole value on return.
    RValue r;
    r.flags = 0;
    switch (type) {
        case VM_TYPE_DOUBLE: std::memcpy(&r.real, value, 8); r.kind = KIND_REAL; break;
        case VM_TYPE_FLOAT: { float x; std::memcpy(&x, value, 4); r.real = x; r.kind = KIND_REAL; break; }
        case VM_TYPE_INT: { int32_t x; std::memcpy(&x, value, 4); r.i64 = 0; r.i32 = x; r.kind = KIND_INT32; break; }
        case VM_TYPE_LONG: std::memcpy(&r.i64, value, 8); r.kind = KIND_INT64; break;
        case VM_TYPE_BOOL: { int32_t x; std::memcpy(&x, value, 4); r.real = x ? 1.0 : 0.0; r.kind = KIND_BOOL; break; }
        case VM_TYPE_VARIABLE: std::memcpy(static_cast<void*>(&r), value, 16); break;
        case VM_TYPE_STRING: std::memcpy(&r.str, value, 8); r.kind = KIND_STRING; break;  // the reference moves
        default: r.i64 = 0; r.kind = KIND_UNDEFINED; break;
    }
    if (made) TakeMade(&r, made);
    VM_Store(above, &r);
    return above;
}

uint8_t* VM_DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (f->nesting == 0) {
        f->pc = f->codeSize;
        f->status |= VM_STATUS_EXITED;
        return sp;
    }
    VM_ReleaseCells(f->buffer, f->instructionIndex[f->current / 4], sp, 0);
    ZZObjectBase* made = nullptr;
    uint8_t* above = VM_PopCall(f, &made) - 16;
    RValue u;
    u.i64 = 0;
    u.flags = 0;
    u.kind = KIND_UNDEFINED;
    if (made) TakeMade(&u, made);
    VM_Store(above, &u);
    return above;
}

// ---- the loop -----------------------------------------------------------------------------

namespace {

// Whether the inline loop has more to run from instruction k than its
// set-up costs: not for a lone push, store or operation that an instruction
// without an inline form follows (`x = 1` on a builtin variable, then exit),
// which its handler runs for less. Branches, calls, returns, builtins and
// superinstructions go on elsewhere and always pay. An exit returns inline
// only from a struct literal's constructor (`constructing`: the constructor's
// last store runs inline before it too), and counts as no inline form
// elsewhere. Without fusing (tests) every inline form runs
// inline: the route the handlers are compared with.
inline bool WorthInline(const uint8_t* forms, int32_t k, bool constructing) {
    const uint8_t form = forms[k];
    if (form == VM_INLINE_EXIT) return constructing;
    if (form == VM_INLINE_NONE) return false;
    if ((forms[k + 1] != VM_INLINE_NONE && (forms[k + 1] != VM_INLINE_EXIT || constructing)) || !VMFast::g_VMFuse)
        return true;
    switch (form) {
        case VM_INLINE_B:
        case VM_INLINE_BT:
        case VM_INLINE_BF:
        case VM_INLINE_CALL:
        case VM_INLINE_RET:
        case VM_INLINE_BUILTIN: return true;
        default: return VM_IsSuperForm(form);
    }
}

// Takes the handler a dispatch found in this frame: its stack, the thrown
// value on top, its arguments.
uint8_t* EnterHandler(VMFrame* f) {
    uint8_t* sp = g_VMHandler.sp - 16;
    RValue v;
    RValue_Copy(&v, &g_VMPendingValue);
    VM_Store(sp, &v);
    f->argumentCount = g_VMHandler.argumentCount;
    f->arguments = g_VMHandler.arguments;
    g_CurrentArguments.count = f->argumentCount;
    g_CurrentArguments.values = f->arguments;
    GCContextStack_Restore(g_VMHandler.rootDepth);
    g_VMHandler.frame = nullptr;
    // Entering a handler jumps like a branch and counts as one: a loop made
    // of a throw and its catch keeps the window's messages flowing too.
    if ((g_VMBranchCount++ & 0xFFF) == 0xFFF && g_VMProcessMessages) g_VMProcessMessages();
    return sp;
}

// The debugger's look at the instruction about to run; a breakpoint it does
// not know of (none installed) runs the word the break replaced.
uint32_t DebugCheck(VMFrame* f, uint32_t word) {
    if (g_VMDebugCheck) return g_VMDebugCheck(f, word);
    if (word == kBreakInstruction)
        if (const Breakpoint* bp = Breakpoint_Find(reinterpret_cast<uintptr_t>(f->codePointer + f->pc))) return bp->saved;
    return word;
}

// Runs until the frame's code ends, or until a handler outside this frame
// takes over. Script errors thrown by handlers propagate.
uint8_t* RunLoop(VMFrame* f, uint8_t* sp, uint8_t** spSlot) {
    for (;;) {
        while (f->pc < f->codeSize) {
            // The inline loop's set-up is paid only when it has something to
            // run: after a handler, the next instruction often has no inline
            // form (an exit, a store of another type).
            const VMBuffer* const buffer = f->buffer;
            const bool debugged = g_BreakpointsInCode | g_VMStepping;
            if (!debugged && (!buffer || !buffer->inlineForms || f->nextHandler < 0 ||
                              WorthInline(buffer->inlineForms, f->nextHandler,
                                          (f->status & VM_STATUS_CONSTRUCTING) != 0))) {
                sp = VM_RunInline(f, sp, spSlot);
                if (g_VMHandler.frame) {
                    VM_DropPending(f);
                    if (g_VMHandler.frame != f) return sp;
                    sp = EnterHandler(f);
                    continue;
                }
                if (f->pc >= f->codeSize) break;
            }
            if (sp - f->stackBlock < VM_STACK_RESERVE) {
                uint8_t* moved = VM_GrowStack(sp, f, VM_STACK_GROWTH);
                if (!moved) continue;  // the frame was stopped
                sp = moved;
            }
            f->current = f->pc;
            uint32_t word;
            std::memcpy(&word, f->codePointer + f->pc, 4);
            if (__builtin_expect(debugged, 0)) {
                // The debugger may show the stack the instruction is given.
                f->top = sp;
                word = DebugCheck(f, word);
            }
            const uint8_t* operand = f->codePointer + f->pc + 4;
            f->pc += VM_InstructionSize(word);
            const VMHandler h = f->handlers[f->nextHandler++];
            *spSlot = sp;
            f->top = sp;
            sp = h(word, sp, operand, f);
            *spSlot = sp;
            if (sp > f->base || sp < f->stackBlock) {
                VM_Error(f, "Stack underflow");
                sp = f->base;
            }
            if (g_VMHandler.frame) {
                VM_DropPending(f);
                if (g_VMHandler.frame != f) return sp;
                sp = EnterHandler(f);
            }
        }
        if (f->nesting == 0) return sp;
        if (!(f->status & VM_STATUS_STOPPED)) VM_ReleaseCells(f->buffer, f->instructionIndex[f->codeSize / 4], sp, 0);
        ZZObjectBase* made = nullptr;
        sp = VM_PopCall(f, &made) - 16;
        RValue zero;
        zero.real = 0.0;
        zero.kind = KIND_REAL;
        zero.flags = 0;
        if (made) TakeMade(&zero, made);
        VM_Store(sp, &zero);
    }
}

}  // namespace

namespace {

// Called on the way out of a frame by a script exception no script handles
// (compiled code may still catch it): every level returns with what its stack
// holds; the running instruction released what it took itself.
void Unwind(VMFrame* f) {
    if (!(f->status & VM_STATUS_STOPPED) && f->top && f->instructionIndex) {
        const int32_t k = f->instructionIndex[f->current / 4];
        VM_DropCells(f->buffer, k, f->top, VM_OperandCells(f->buffer, k), nullptr, -1, true);
    }
    while (f->nesting > 0 && f->base && VM_Marker(f->base)->magic == VM_MARKER_MAGIC) {
        uint8_t* above = VM_PopCall(f);
        if (!(f->status & VM_STATUS_STOPPED) && f->instructionIndex)
            VM_DropCells(f->buffer, f->instructionIndex[f->pc / 4], above - 16, 1, nullptr, -1, true);
    }
    if (f->base) VM_FreeTryRecords(VM_Marker(f->base));
}

// An interpreter error stopped the frame where it stood, its bytecode calls
// still on the stack: each level's try records and arguments are whole and
// go with it (the frame's own arguments go when the frame ends). Its stack
// cells are left: the failed instruction may have taken some of them.
void ReleaseStoppedLevels(VMFrame* f) {
    uint8_t* at = f->base;
    RValue* args = f->arguments;
    int32_t argc = f->argumentCount;
    // Each level's status: the innermost's is the frame's, each caller's is
    // kept by the marker of the level it called.
    uint32_t status = f->status;
    while (at) {
        VMCallMarker* m = VM_Marker(at);
        if (m->magic != VM_MARKER_MAGIC) return;
        VM_FreeTryRecords(m);
        if (!m->buffer) return;  // the frame's first marker
        // The frame's collector roots go back when it ends.
        if (status & VM_STATUS_CONSTRUCTING) VM_EndConstruction(args, false);
        status = m->status;
        for (int32_t i = 0; i < argc; ++i) {
            RValue v;
            VM_Load(&v, reinterpret_cast<uint8_t*>(args + i));
            RValue_Release(&v);
            VM_Store(reinterpret_cast<uint8_t*>(args + i), &v);
        }
        args = reinterpret_cast<RValue*>(VM_BlockEnd(f) - m->callerArguments);
        argc = m->argumentCount;
        m->magic = 0;
        at = m->callerBase < 0 ? nullptr : VM_BlockEnd(f) - m->callerBase;
    }
}

}  // namespace

namespace {

// VM_EnterBuffer for a frame's first entry, inline for code prepared and
// verified at that start before (every entry after the first).
[[gnu::always_inline]] inline bool EnterEntry(VMFrame* f, VMBuffer* buffer, int32_t pc) {
    if (buffer->handlers && pc >= 0 && pc < buffer->size && !(pc & 3)) [[likely]] {
        const int32_t k = buffer->instructionIndex[pc / 4];
        if (k >= 0 && VM_EntryVerified(buffer, k)) [[likely]] {
            VM_SetPosition(f, buffer, pc, k);
            return true;
        }
    }
    return VM_EnterBuffer(f, buffer, pc, true);
}

// Native stack an entry into the interpreter leaves free below itself: room
// for one more nesting of the deepest kind (a builtin calling back into a
// script, in a build without optimisation) and for the error's report.
constexpr uintptr_t kNativeStackMargin = uintptr_t(512) << 10;

// Whether the native stack left to this thread is below the margin (never
// when the system does not tell the stack's bounds, or tells bounds the first
// entry lies outside of).
bool NativeStackLow() {
    static thread_local uintptr_t floor = ~uintptr_t(0);  // not read yet
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (__builtin_expect(floor == ~uintptr_t(0), 0)) {
        const uintptr_t low = Thread_StackLow();
        floor = low && here > low ? low + kNativeStackMargin : 0;
    }
    return here < floor;
}

}  // namespace

void VM_Execute(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                int32_t argc, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    if (!code || !code->bytecode) return;
    // A script exception is on its way to a handler further out: native code
    // that goes on calling scripts meanwhile runs none of them.
    if (g_VMHandler.frame) return;
    if (g_VMFrameDepth >= VM_MAX_FRAME_DEPTH || NativeStackLow()) {
        // Native code entering the interpreter again and again (a builtin
        // calling back into scripts) would overflow the native stack: the
        // whole chain stops as direct recursion does. The count alone is not
        // enough: a frame's native size differs between builds and compilers.
        VM_Error(g_VMCurrentFrame, "Interpreter stack overflow");
        VM_NoteFrameChange();
        for (VMFrame* f = g_VMCurrentFrame ? g_VMCurrentFrame->caller : nullptr; f; f = f->caller) {
            f->pc = f->codeSize;
            f->status |= VM_STATUS_STOPPED;
        }
        return;
    }
    if (g_RunSettings.scriptTrace) SystemConsole.Output("script = %s\n", code->name ? code->name : "");
    if (argc < 0) argc = 0;
    VMFrame frame{};
    VMFrame* f = &frame;
    f->stackBlock = VMStackPool::Take(false);
    if (!f->stackBlock) return;
    f->stackSize = VM_STACK_BLOCK_SIZE;
    const int32_t m = argc > code->argumentCount ? argc : code->argumentCount;
    // The code is prepared before the layout: its slot count sizes the cells.
    VMBuffer* const bytecode = code->bytecode;
    const int32_t cellBytes =
        bytecode->handlers || VM_PrepareBuffer(bytecode) ? VMFast::LocalCellBytes(bytecode->localSlotCount) : 0;
    int64_t room =
        int64_t(VM_STACK_BLOCK_SIZE) - 16 - 16 * int64_t(m) - int64_t(sizeof(VMCallMarker)) - cellBytes;
    if (room < VM_STACK_RESERVE) {
        f->base = nullptr;
        const int64_t extra = VM_STACK_RESERVE - room;
        if (extra > VM_STACK_LIMIT || !VM_GrowStack(f->stackBlock + f->stackSize, f, int32_t(extra))) {
            if (extra > VM_STACK_LIMIT) VM_Error(nullptr, "Interpreter stack overflow");
            GiveBlock(f);
            return;
        }
    }
    auto* a = reinterpret_cast<RValue*>(VM_BlockEnd(f) - 16 - 16 * int64_t(m));
    // The frame holds its own references to its arguments: a store into one
    // replaces the frame's copy, and the copies go when the frame ends.
    for (int32_t i = 0; i < argc; ++i) {
        a[i].i64 = 0;
        RValue_Copy(&a[i], &args[i]);
    }
    for (int32_t i = argc; i < m; ++i) {
        a[i].i64 = 0;
        a[i].flags = 0;
        a[i].kind = KIND_UNDEFINED;
    }
    const int32_t savedCount = g_CurrentArguments.count;
    RValue* const savedArgs = g_CurrentArguments.values;
    ZZObjectBase* const savedOwner = g_CurrentArrayOwner;
    g_CurrentArguments.count = m;
    g_CurrentArguments.values = a;
    g_CurrentArrayOwner = self;
    uint8_t* base = reinterpret_cast<uint8_t*>(a) - cellBytes - sizeof(VMCallMarker);
    VMCallMarker* first = VM_Marker(base);
    std::memset(static_cast<void*>(first), 0, sizeof(VMCallMarker) + uint64_t(cellBytes));
    first->magic = VM_MARKER_MAGIC;
    first->argumentCount = m;
    first->callerBase = -1;
    first->callerArguments = int32_t(VM_BlockEnd(f) - reinterpret_cast<uint8_t*>(a));
    f->base = base;
    f->arguments = a;
    f->argumentCount = m;
    f->self = self;
    f->other = other;
    f->code = code;
    f->traceHead = g_StackTraceHead;
    f->caller = g_VMCurrentFrame;
    if (g_VMCurrentFrame) g_VMCurrentFrame->callee = f;
    g_VMCurrentFrame = f;
    ++g_VMFrameDepth;
    const int32_t rootsAtEntry = GCContextStack_CountInline();
    if (locals) {
        f->locals = locals;
        f->localsSupplied = 1;
    } else {
        f->locals = code->localsCount > 0 ? Locals_Create(code->localsCount) : nullptr;
        f->localsSupplied = f->locals ? 0 : 1;
        if (f->locals) GCContextStack_PushInline(f->locals);
    }
    // However the frame is left (a return, a script exception or any other
    // C++ exception on its way out), the interpreter's state is the caller's
    // again and no handler waits for this frame any more.
    struct FrameExit {
        VMFrame* f;
        int32_t m, savedCount, rootsAtEntry;
        RValue* savedArgs;
        ZZObjectBase* savedOwner;
        ~FrameExit() {
            auto* own = reinterpret_cast<RValue*>(VM_BlockEnd(f) - 16 - 16 * int64_t(m));
            for (int32_t i = 0; i < m; ++i) RValue_Release(&own[i]);
            if (f->caller) f->caller->callee = nullptr;
            g_VMCurrentFrame = f->caller;
            --g_VMFrameDepth;
            g_CurrentArguments.count = savedCount;
            g_CurrentArguments.values = savedArgs;
            g_CurrentArrayOwner = savedOwner;
            if (g_VMHandler.frame == f) g_VMHandler.frame = nullptr;
            GiveBlock(f);
            GCContextStack_RestoreInline(rootsAtEntry);
        }
    } const leave{f, m, savedCount, rootsAtEntry, savedArgs, savedOwner};

    uint8_t* sp = base;
    if (EnterEntry(f, bytecode, int32_t(code->start))) {
        for (;;) {
            try {
                sp = RunLoop(f, sp, &sp);
                break;
            } catch (ZZKVLException& e) {
                if (!VM_HasTryHandler()) {
                    Unwind(f);
                    throw;
                }
                RValue thrown;
                RValue_Copy(&thrown, &e.value);
                JS_Throw(&thrown);
                RValue_Release(&thrown);
                VM_DropPending(f);
                if (g_VMHandler.frame != f) {
                    // The dispatch returned every level of this frame.
                    if (f->base) VM_FreeTryRecords(VM_Marker(f->base));
                    break;
                }
                sp = EnterHandler(f);
            }
        }
    }
    // Only a whole value may become the result: what the code left on top
    // is known from verification. Where the code ended (an exit, or its
    // end), -1 after a return.
    int32_t at = -1;
    if (!(f->status & VM_STATUS_RETURNED) && f->buffer && f->instructionIndex)
        at = f->instructionIndex[((f->status & VM_STATUS_EXITED) ? f->current : f->codeSize) / 4];
    // Most handlers end with nothing on the stack: no result, nothing to release.
    const bool empty = at >= 0 && !(f->status & VM_STATUS_STOPPED) && VM_StackEmptyAt(f->buffer, at);
    bool value = false;
    if (f->status & VM_STATUS_RETURNED) value = true;
    else if (at >= 0 && !empty) value = VM_TopIsValue(f->buffer, at);
    if (f->status & VM_STATUS_STOPPED) value = false;
    const bool taken = value && result && sp + 16 <= f->base && f->nesting == 0 && !g_VMHandler.frame;
    if (taken) {
        RValue_Release(result);
        VM_Load(result, sp);
    }
    // The rest of what the code left on the stack is released (ret did so itself).
    if (f->nesting == 0 && !g_VMHandler.frame && !(f->status & (VM_STATUS_STOPPED | VM_STATUS_RETURNED)) && at >= 0 &&
        !empty)
        VM_ReleaseCells(f->buffer, at, sp, taken ? 1 : 0);
    if (f->status & VM_STATUS_STOPPED) ReleaseStoppedLevels(f);
    else if (f->base && VM_Marker(f->base)->tryRecord) VM_FreeTryRecords(VM_Marker(f->base));
}

namespace {

bool InnermostFrame(CCode** code, ZZObjectBase** self) {
    if (!g_VMCurrentFrame) return false;
    *code = g_VMCurrentFrame->code;
    *self = g_VMCurrentFrame->self;
    return true;
}

// A handler found by a throw waits until its frame takes control.
bool Dispatching() { return g_VMHandler.frame != nullptr; }

}  // namespace

void VM_Install() { Code_SetInterpreter({VM_Execute, InnermostFrame, JS_Throw, Dispatching}); }
