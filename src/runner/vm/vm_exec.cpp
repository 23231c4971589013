// The interpreter loop: running a code entry in a frame of its own, the
// stack and its growth, returns, branches and the hand-over of script
// exceptions between frames.
#include <cstdio>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/memory_pool.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/core/builtin_vars.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/world/variable_access.h"

VMFrame* g_VMCurrentFrame = nullptr;
bool VMFast::g_VMFuse = true;
uint32_t g_VMBranchCount = 0;
int32_t g_VMFrameDepth = 0;

// The window's message pump, installed by start-up (null: no pump).
void (*g_VMProcessMessages)() = nullptr;

// ---- the stack pool ---------------------------------------------------------------------------

uint8_t* VMStackPool::Take(bool zero) { return static_cast<uint8_t*>(g_VMStackBucket.Alloc(zero)); }

void VMStackPool::Give(uint8_t* block) {
    if (!g_VMStackBucket.FreeBlock(block)) KV_FREE(block);
}

namespace {

void GiveBlock(VMFrame* f) {
    if (f->stackSize == VM_STACK_BLOCK_SIZE) VMStackPool::Give(f->stackBlock);
    else KV_FREE(f->stackBlock);
    f->stackBlock = nullptr;
}

// Locals made for a function level go with the level; the collector may still
// see them from elsewhere (a method made inside keeps them), so they are
// left to it rather than freed here.
void DropLocals(ZZObjectBase* locals) {
    if (locals) GC_PopRoots(1);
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
        char text[160];
        std::snprintf(text, sizeof(text), "Malformed bytecode in %s: %s", f->name ? f->name : "<unknown>", why);
        VM_Error(f, text);
        return false;
    }
    f->buffer = buffer;
    f->codePointer = buffer->code;
    f->codeSize = buffer->size;
    f->handlers = buffer->handlers;
    f->instructionIndex = buffer->instructionIndex;
    if (pc < 0 || pc > buffer->size || (pc & 3) || buffer->instructionIndex[pc / 4] < 0) {
        VM_Error(f, "Malformed bytecode: start offset is not an instruction");
        return false;
    }
    const char* fault = nullptr;
    if (entry && !VM_VerifyEntry(buffer, pc, &fault)) {
        char text[160];
        std::snprintf(text, sizeof(text), "Malformed bytecode in %s: %s", f->name ? f->name : "<unknown>", fault);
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
    return sp + shift;
}

uint8_t* VM_PopCall(VMFrame* f) {
    VMCallMarker* m = VM_Marker(f->base);
    uint8_t* above = reinterpret_cast<uint8_t*>(f->arguments + f->argumentCount);
    if (m->magic != VM_MARKER_MAGIC) {
        VM_Error(f, "Interpreter stack corrupted: call marker lost");
        f->nesting = 0;
        f->pc = f->codeSize;
        return f->base;
    }
    if (!m->buffer) return reinterpret_cast<uint8_t*>(f->arguments);
    --f->nesting;
    // The callee's arguments are the caller's stack now.
    RValue* args = f->arguments;
    const int32_t argc = f->argumentCount;
    if (!f->localsSupplied) DropLocals(f->locals);
    f->self = m->self;
    f->other = m->other;
    f->code = m->code;
    f->lineTable = m->lineTable;
    f->source = m->source;
    f->name = m->name;
    f->status = m->status;
    f->base = m->callerBase < 0 ? nullptr : VM_BlockEnd(f) - m->callerBase;
    f->locals = m->locals;
    f->localsSupplied = m->localsSupplied;
    if (m->tryRecord) VM_FreeTryRecords(m);
    VMBuffer* buffer = m->buffer;
    const int32_t pc = m->returnPc;
    f->arguments = reinterpret_cast<RValue*>(VM_BlockEnd(f) - m->callerArguments);
    f->argumentCount = m->argumentCount;
    m->magic = 0;
    for (int32_t i = 0; i < argc; ++i) {
        RValue v;
        VM_Load(&v, reinterpret_cast<uint8_t*>(args + i));
        RValue_Release(&v);
        VM_Store(reinterpret_cast<uint8_t*>(args + i), &v);
    }
    g_CurrentArguments.values = f->arguments;
    g_CurrentArguments.count = f->argumentCount;
    g_CurrentArrayOwner = f->self;
    if (buffer->handlers && pc >= 0 && pc < buffer->size && !(pc & 3)) {
        // Back into code that ran before: prepared, and pc was an instruction's end.
        VM_SetPosition(f, buffer, pc, buffer->instructionIndex[pc / 4]);
        if (f->nextHandler >= 0) return above;
    }
    VM_EnterBuffer(f, buffer, pc, false);
    return above;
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
    if (f->nesting == 0) {
        // The outermost level ends; the value stays on top, whole, for the result.
        f->pc = f->codeSize;
        f->status |= VM_STATUS_RETURNED;
        above = sp + cell;
    } else {
        above = VM_PopCall(f);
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
    uint8_t* above = VM_PopCall(f) - 16;
    RValue u;
    u.i64 = 0;
    u.flags = 0;
    u.kind = KIND_UNDEFINED;
    VM_Store(above, &u);
    return above;
}

// ---- the loop -----------------------------------------------------------------------------

namespace {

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

// Runs a superinstruction whose values are all reals, leaving pc and k
// past it; false (nothing done) when one is not or its branch must pump the
// window's messages.
template <uint8_t Kind, uint8_t A, uint8_t B>
[[gnu::always_inline]] inline bool RunSuper(const VMFast::VMSuper& s, const VMFast::VMLevel& level, uint8_t*& sp,
                                            const uint8_t* base, int32_t& pc, int32_t& k) {
    using namespace VMFast;
    double l, r;
    if (A == VM_SOURCE_TOP && sp + 16 > base) return false;
    if (!SourceReal<A>(s.a, level, sp, l) || !SourceReal<B>(s.b, level, sp, r)) return false;
    if constexpr (Kind == VM_SUPER_CMP_BRANCH) {
        // Every 4096th branch pumps the window's messages: its handler does that one.
        if ((g_VMBranchCount & 0xFFF) == 0xFFF && g_VMProcessMessages) return false;
        if (s.clearsNoInstance) g_NoInstanceFlag = false;
        ++g_VMBranchCount;
        const bool jump = VM_CompareReals(s.op, l, r) == s.branchIfTrue;
        pc = jump ? s.target : s.after;
        k = jump ? s.targetK : s.afterK;
        return true;
    }
    RValue v;
    v.real = s.op == VM_INLINE_ADD ? l + r : s.op == VM_INLINE_SUB ? l - r : l * r;
    v.flags = 0;
    v.kind = KIND_REAL;
    if constexpr (Kind == VM_SUPER_BIN_PUSH) {
        if (s.clearsNoInstance) g_NoInstanceFlag = false;
        sp -= 16;
        std::memcpy(sp, static_cast<const void*>(&v), 16);
    } else {
        // A store: the local must hold a plain value already.
        if (!level.locals) return false;
        RValue* cell = SlotCell(level.locals, level.cells, s.destSlot, s.destOp);
        if (!cell || !PlainKind(cell->kind)) return false;
        if (s.clearsNoInstance) g_NoInstanceFlag = false;
        *cell = v;
        if constexpr (Kind == VM_SUPER_TOP_BIN_STORE) sp += 16;
    }
    pc = s.after;
    k = s.afterK;
    return true;
}

// RunSuper made for the superinstruction's kind and source types.
[[gnu::always_inline]] inline bool RunAnySuper(const VMFast::VMSuper& s, const VMFast::VMLevel& level, uint8_t*& sp,
                                               const uint8_t* base, int32_t& pc, int32_t& k) {
    using namespace VMFast;
#define VM_SUPER_FOR(K, A, B) \
    case SuperShape(K, A, B): return RunSuper<K, A, B>(s, level, sp, base, pc, k);
#define VM_SUPER_FOR_B(K, A)                \
    VM_SUPER_FOR(K, A, VM_SOURCE_LOCAL)     \
    VM_SUPER_FOR(K, A, VM_SOURCE_ARG)       \
    VM_SUPER_FOR(K, A, VM_SOURCE_CONST)
#define VM_SUPER_FOR_AB(K)                  \
    VM_SUPER_FOR_B(K, VM_SOURCE_LOCAL)      \
    VM_SUPER_FOR_B(K, VM_SOURCE_ARG)
    switch (s.shape) {
        VM_SUPER_FOR_AB(VM_SUPER_CMP_BRANCH)
        VM_SUPER_FOR_AB(VM_SUPER_BIN_STORE)
        VM_SUPER_FOR_AB(VM_SUPER_BIN_PUSH)
        VM_SUPER_FOR_B(VM_SUPER_TOP_BIN_STORE, VM_SOURCE_TOP)
        default: return false;
    }
#undef VM_SUPER_FOR_AB
#undef VM_SUPER_FOR_B
#undef VM_SUPER_FOR
}

// Runs the instructions of the frame's code that have an inline form, from
// f->pc on, with the position and the stack pointer in locals; stops at the
// first that needs its handler (its position in f->pc and f->nextHandler),
// at the end of the code, or where the stack must grow. Each form does
// exactly what its handler does in the plain case it takes.
//
// Calls of scripts and returns also run here, through their handlers as the
// loop would run them (spSlot is the loop's): they change the level, so its
// state is read again, rather than leaving the inline loop at every call.
[[gnu::noinline]] uint8_t* RunInline(VMFrame* f, uint8_t* sp, uint8_t** spSlot) {
    using namespace VMFast;
level:
    const uint8_t* const forms = f->buffer ? f->buffer->inlineForms : nullptr;
    if (!forms || !f->base) return sp;
    const uint8_t* const slots = f->buffer->localSlots;
    const VMSuper* const supers = static_cast<const VMSuper*>(f->buffer->supers);
    const uint16_t* const superAt = f->buffer->superAt;
    RValue** const cells = LevelCells(f->base);
    const uint8_t* const code = f->codePointer;
    const int32_t* const index = f->instructionIndex;
    const int32_t size = f->codeSize;
    const uint8_t* const low = f->stackBlock + VM_STACK_RESERVE;
    const uint8_t* const base = f->base;
    const int32_t instanceCount = BuiltinVar_InstanceCount;
    const VMLevel level{LocalsUsable(f) ? f->locals : nullptr, cells, f->arguments, f->argumentCount,
                        instanceCount + 2};
    const bool fuse = g_VMFuse && supers;
    int32_t pc = f->pc, k = f->nextHandler;
    // Room on the stack for what the instruction takes (verification
    // guarantees it; the handler reports it otherwise).
    auto has = [&](int32_t bytes) { return sp + bytes <= base; };
    for (;;) {
        if (pc >= size || sp < low) break;
        uint8_t form = forms[k];
        if (form == VM_INLINE_SUPER) {
            const VMSuper& s = supers[superAt[k]];
            if (fuse && RunAnySuper(s, level, sp, base, pc, k)) continue;
            form = s.fallback;
        }
        uint32_t word;
        std::memcpy(&word, code + pc, 4);
        const uint8_t* const operand = code + pc + 4;
        const int32_t next = pc + VM_InstructionSize(word);
        switch (form) {
            case VM_INLINE_PUSH8:
                sp -= 8;
                std::memcpy(sp, operand, 8);
                break;
            case VM_INLINE_PUSH4:
                sp -= 4;
                std::memcpy(sp, operand, 4);
                break;
            case VM_INLINE_PUSHI: {
                const int32_t v = VM_Field16(word);
                sp -= 4;
                std::memcpy(sp, &v, 4);
                break;
            }
            case VM_INLINE_PUSHL: {
                const RValue* cell = SlotPushlRead(f, cells, slots[k], Operand(operand));
                if (!cell) goto handler;
                sp -= 16;
                std::memcpy(sp, static_cast<const void*>(cell), 16);
                break;
            }
            case VM_INLINE_PUSH_LOCAL:
            case VM_INLINE_PUSH_SELF:
            case VM_INLINE_PUSH_ARG: {
                const uint32_t op = Operand(operand);
                const RValue* cell = form == VM_INLINE_PUSH_LOCAL  ? SlotLocalRead(f, cells, slots[k], op)
                                     : form == VM_INLINE_PUSH_SELF ? SelfRead(f, op)
                                                                       : ArgumentRead(f, op, instanceCount);
                if (!cell) goto handler;
                g_NoInstanceFlag = false;
                sp -= 16;
                std::memcpy(sp, static_cast<const void*>(cell), 16);
                break;
            }
            case VM_INLINE_POP_LOCAL:
                if (!has(16) || !SlotLocalStore(f, cells, slots[k], Operand(operand), sp)) goto handler;
                sp += 16;
                break;
            case VM_INLINE_POP_SELF:
                if (!has(16) || !SelfStore(f, Operand(operand), sp)) goto handler;
                PendingIndexError.pending = 0;
                sp += 16;
                break;
            case VM_INLINE_ADD:
            case VM_INLINE_SUB:
            case VM_INLINE_MUL: {
                const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
                const int32_t rightSize = VM_STACK_CELL[rightType], both = rightSize + VM_STACK_CELL[leftType];
                double l, r;
                if (!has(both) || !RealCell(rightType, sp, r) || !RealCell(leftType, sp + rightSize, l)) goto handler;
                const double x = form == VM_INLINE_ADD ? l + r : form == VM_INLINE_SUB ? l - r : l * r;
                if (rightType == VM_TYPE_VARIABLE || leftType == VM_TYPE_VARIABLE) {
                    RValue v;
                    v.real = x;
                    v.flags = 0;
                    v.kind = KIND_REAL;
                    sp += both - 16;
                    std::memcpy(sp, static_cast<const void*>(&v), 16);
                } else {
                    sp += both - 8;
                    std::memcpy(sp, &x, 8);
                }
                break;
            }
            case VM_INLINE_SET: {
                const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
                const uint32_t kind = (word >> 8) & 0xF;
                const int32_t rightSize = VM_STACK_CELL[rightType], both = rightSize + VM_STACK_CELL[leftType];
                double l, r;
                if (kind < 1 || kind > 6 || !has(both) || !RealCell(rightType, sp, r) ||
                    !RealCell(leftType, sp + rightSize, l))
                    goto handler;
                const int32_t v = VM_CompareReals(kind, l, r) ? 1 : 0;
                sp += both - 4;
                std::memcpy(sp, &v, 4);
                break;
            }
            case VM_INLINE_B:
            case VM_INLINE_BT:
            case VM_INLINE_BF: {
                // Every 4096th branch pumps the window's messages: its handler does that one.
                if ((g_VMBranchCount & 0xFFF) == 0xFFF && g_VMProcessMessages) goto handler;
                bool jump = true;
                if (form != VM_INLINE_B) {
                    if (!has(4)) goto handler;
                    int32_t v;
                    std::memcpy(&v, sp, 4);
                    sp += 4;
                    jump = (v != 0) == (form == VM_INLINE_BT);
                }
                ++g_VMBranchCount;
                if (jump) {
                    pc += VM_BranchBytes(word);
                    k = index[pc / 4];
                    continue;
                }
                break;
            }
            default: {
                const VMHandler h = f->handlers[k];
                if (h != VM_CallScriptFast && h != VM_DoRet) goto handler;
                f->current = pc;
                f->pc = next;
                f->nextHandler = k + 1;
                *spSlot = sp;
                f->top = sp;
                sp = h(word, sp, operand, f);
                *spSlot = sp;
                if (sp > f->base || sp < f->stackBlock) {
                    VM_Error(f, "Stack underflow");
                    sp = f->base;
                }
                // A script exception's handler is the loop's to take.
                if (g_VMHandler.frame) return sp;
                goto level;
            }
        }
        pc = next;
        ++k;
    }
handler:
    f->pc = pc;
    f->nextHandler = k;
    return sp;
}

// Runs until the frame's code ends, or until a handler outside this frame
// takes over. Script errors thrown by handlers propagate.
uint8_t* RunLoop(VMFrame* f, uint8_t* sp, uint8_t** spSlot) {
    for (;;) {
        while (f->pc < f->codeSize) {
            sp = RunInline(f, sp, spSlot);
            if (g_VMHandler.frame) {
                VM_DropPending(f);
                if (g_VMHandler.frame != f) return sp;
                sp = EnterHandler(f);
                continue;
            }
            if (f->pc >= f->codeSize) break;
            if (sp - f->stackBlock < VM_STACK_RESERVE) {
                uint8_t* moved = VM_GrowStack(sp, f, VM_STACK_GROWTH);
                if (!moved) continue;  // the frame was stopped
                sp = moved;
            }
            f->current = f->pc;
            uint32_t word;
            std::memcpy(&word, f->codePointer + f->pc, 4);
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
        sp = VM_PopCall(f) - 16;
        RValue zero;
        zero.real = 0.0;
        zero.kind = KIND_REAL;
        zero.flags = 0;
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
    while (at) {
        VMCallMarker* m = VM_Marker(at);
        if (m->magic != VM_MARKER_MAGIC) return;
        VM_FreeTryRecords(m);
        if (!m->buffer) return;  // the frame's first marker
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

void VM_Execute(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                int32_t argc, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    if (!code || !code->bytecode) return;
    // A script exception is on its way to a handler further out: native code
    // that goes on calling scripts meanwhile runs none of them.
    if (g_VMHandler.frame) return;
    if (g_VMFrameDepth >= VM_MAX_FRAME_DEPTH) {
        // Native code entering the interpreter again and again (a builtin
        // calling back into scripts) would overflow the native stack: the
        // whole chain stops as direct recursion does.
        VM_Error(g_VMCurrentFrame, "Interpreter stack overflow");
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
    const int32_t cellBytes =
        code->bytecode && VM_PrepareBuffer(code->bytecode) ? VMFast::LocalCellBytes(code->bytecode->localSlotCount) : 0;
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
    f->lineTable = code->lineTable;
    f->source = code->frameSource;
    f->name = code->name;
    f->traceHead = g_StackTraceHead;
    f->caller = g_VMCurrentFrame;
    if (g_VMCurrentFrame) g_VMCurrentFrame->callee = f;
    g_VMCurrentFrame = f;
    ++g_VMFrameDepth;
    const int32_t rootsAtEntry = GCContextStack_Count();
    if (locals) {
        f->locals = locals;
        f->localsSupplied = 1;
    } else {
        f->locals = Locals_Create(code->localsCount);
        f->localsSupplied = f->locals ? 0 : 1;
        if (f->locals) GC_PushRoot(f->locals);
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
            GCContextStack_Restore(rootsAtEntry);
        }
    } const leave{f, m, savedCount, rootsAtEntry, savedArgs, savedOwner};

    uint8_t* sp = base;
    if (VM_EnterBuffer(f, code->bytecode, int32_t(code->start), true)) {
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
    // is known from verification.
    bool value = false;
    if (f->status & VM_STATUS_RETURNED) value = true;
    else if (f->status & VM_STATUS_EXITED) value = VM_TopIsValue(f->buffer, f->instructionIndex[f->current / 4]);
    else if (f->buffer && f->instructionIndex) value = VM_TopIsValue(f->buffer, f->instructionIndex[f->codeSize / 4]);
    if (f->status & VM_STATUS_STOPPED) value = false;
    const bool taken = value && result && sp + 16 <= f->base && f->nesting == 0 && !g_VMHandler.frame;
    if (taken) {
        RValue_Release(result);
        VM_Load(result, sp);
    }
    // The rest of what the code left on the stack is released (ret did so itself).
    if (f->nesting == 0 && !g_VMHandler.frame && !(f->status & (VM_STATUS_STOPPED | VM_STATUS_RETURNED)) &&
        f->buffer && f->instructionIndex) {
        const int32_t at = (f->status & VM_STATUS_EXITED) ? f->instructionIndex[f->current / 4]
                                                          : f->instructionIndex[f->codeSize / 4];
        VM_ReleaseCells(f->buffer, at, sp, taken ? 1 : 0);
    }
    if (f->status & VM_STATUS_STOPPED) ReleaseStoppedLevels(f);
    else if (f->base) VM_FreeTryRecords(VM_Marker(f->base));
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
