// The interpreter loop's inline part: the instructions that have an inline
// form (vm_fast.h) and the superinstructions run here, with the position, the
// stack pointer and what the level reads in locals, and so do plain calls of
// scripts and returns, which only change the level. Each form does exactly
// what its handler does in the case it takes and leaves every other case to
// the handler.
#include "runner/base/memory.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/targets.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/world/variable_access.h"

namespace {

using namespace VMFast;

// The loop's test reached by a store's back edge (VMSuper::head), its local
// just stored as v: runs it as its own superinstruction would, leaving k past
// it or at its target. Leaves k at the test (not run) when its other operand
// is no number or the branch must pump the window's messages. HeadB and
// HeadOp fix the test's other operand's type and its compare (VM_SHAPE_ANY:
// the record's).
template <uint8_t HeadB = VM_SHAPE_ANY, uint8_t HeadOp = VM_SHAPE_ANY>
[[gnu::always_inline]] inline void RunLoopTest(const VMSuper& h, const VMLevel& level, double epsilon,
                                               const uint8_t* sp, const RValue& v, int32_t& k) {
    if (__builtin_expect((g_VMBranchCount & 0xFFF) == 0xFFF, 0) && g_VMProcessMessages) return;
    Num r;
    bool number;
    switch (HeadB == VM_SHAPE_ANY ? h.b.type : HeadB) {
        case VM_SOURCE_ARG: number = SourceNum<VM_SOURCE_ARG>(h.b, level, sp, r); break;
        case VM_SOURCE_LOCAL: number = SourceNum<VM_SOURCE_LOCAL>(h.b, level, sp, r); break;
        case VM_SOURCE_CONST: number = SourceNum<VM_SOURCE_CONST>(h.b, level, sp, r); break;
        case VM_SOURCE_ICONST: number = SourceNum<VM_SOURCE_ICONST>(h.b, level, sp, r); break;
        default: return;
    }
    if (!number) return;
    const bool jump = CompareNums(HeadOp == VM_SHAPE_ANY ? h.op : HeadOp, ResultNum(v), r, epsilon) == h.branchIfTrue;
    if (h.clearsNoInstance) g_NoInstanceFlag = false;
    ++g_VMBranchCount;
    k = jump ? h.targetK : h.afterK;
}

// Runs a superinstruction whose operands are all numbers, leaving pc and k
// past it (or at its branch's target); false (nothing done) when one is not,
// a store's cell holds no plain value, or its branch must pump the window's
// messages (its own handler does that one). The parameters after A and B
// fix what a shape's code takes as given (VMSuperShape); VM_SHAPE_ANY reads
// it from the record.
template <uint8_t Kind, uint8_t A, uint8_t B, uint8_t Op = VM_SHAPE_ANY, uint8_t Op2 = VM_SHAPE_ANY,
          uint8_t Dest = VM_SHAPE_ANY, uint8_t Jumps = VM_SHAPE_ANY, uint8_t HeadB = VM_SHAPE_ANY,
          uint8_t HeadOp = VM_SHAPE_ANY, uint8_t Clears = VM_SHAPE_ANY>
[[gnu::always_inline]] inline bool RunSuper(const VMSuper& s, const VMLevel& level, double epsilon, uint8_t*& sp,
                                            const uint8_t* base, int32_t& k) {
    const uint8_t op = Op == VM_SHAPE_ANY ? s.op : Op;
    const uint8_t op2 = Op2 == VM_SHAPE_ANY ? s.op2 : Op2;
    const uint8_t destIs = Dest == VM_SHAPE_ANY ? s.destIs : Dest;
    const bool jumps = Jumps == VM_SHAPE_ANY ? s.jumps : Jumps != 0;
    const bool clears = Clears == VM_SHAPE_ANY ? s.clearsNoInstance : Clears != 0;
    // A store into a cell an operand read is one into a local.
    const bool destLocal = Dest == VM_DEST_X || Dest == VM_DEST_A || s.dest.type == VM_SOURCE_LOCAL;
    Num l, r, under;
    // The cells of x and of a local a, when read.
    RValue* xCell = nullptr;
    RValue* aCell = nullptr;
    if constexpr (A == VM_SOURCE_TOP || Kind == VM_SUPER_UNDER_STORE) {
        if (sp + 16 > base) return false;
    }
    if constexpr (Kind == VM_SUPER_UNDER_STORE) {
        if (!SourceNum<VM_SOURCE_TOP>(s.a, level, sp, under)) return false;
    } else if constexpr (Kind == VM_SUPER_TRI_STORE || Kind == VM_SUPER_BIN_LOCAL_STORE) {
        if (!LocalNum(s.x, level, under, xCell)) return false;
    }
    if constexpr (A == VM_SOURCE_LOCAL && Kind != VM_SUPER_UNDER_STORE) {
        if (!LocalNum(s.a, level, l, aCell)) return false;
    } else {
        if (!SourceNum<A>(s.a, level, sp, l)) return false;
    }
    if constexpr (A == VM_SOURCE_LOCAL && B == VM_SOURCE_LOCAL) {
        // i * i: the local read once (nothing runs between the two pushes).
        if (s.b.slot == s.a.slot) r = l;
        else if (!SourceNum<B>(s.b, level, sp, r)) return false;
    } else {
        if (!SourceNum<B>(s.b, level, sp, r)) return false;
    }
    if constexpr (Kind == VM_SUPER_CMP_BRANCH) {
        if (__builtin_expect((g_VMBranchCount & 0xFFF) == 0xFFF, 0) && g_VMProcessMessages) return false;
        const bool jump = CompareNums(op, l, r, epsilon) == s.branchIfTrue;
        if (clears) g_NoInstanceFlag = false;
        ++g_VMBranchCount;
        k = jump ? s.targetK : s.afterK;
        return true;
    } else {
        RValue v = ArithNums(op, l, r);
        if constexpr (Kind == VM_SUPER_UNDER_STORE || Kind == VM_SUPER_TRI_STORE)
            v = ArithNums(op2, under, ResultNum(v));
        else if constexpr (Kind == VM_SUPER_BIN_LOCAL_STORE)
            v = ArithNums(op2, ResultNum(v), under);
        if constexpr (Kind == VM_SUPER_BIN_PUSH) {
            if (clears) g_NoInstanceFlag = false;
            sp -= 16;
            std::memcpy(sp, static_cast<const void*>(&v), 16);
            k = s.afterK;
            return true;
        } else {
            // A store: the cell must hold a plain value already (a number
            // when an operand read it).
            RValue* cell;
            if ((Kind == VM_SUPER_TRI_STORE || Kind == VM_SUPER_BIN_LOCAL_STORE) && destIs == VM_DEST_X) {
                cell = xCell;
            } else if (A == VM_SOURCE_LOCAL && Kind != VM_SUPER_UNDER_STORE && destIs == VM_DEST_A) {
                cell = aCell;
            } else {
                cell = s.dest.type == VM_SOURCE_LOCAL  ? SourceCell<VM_SOURCE_LOCAL>(s.dest, level)
                       : s.dest.type == VM_SOURCE_SELF ? SourceCell<VM_SOURCE_SELF>(s.dest, level)
                                                       : SourceCell<VM_SOURCE_FIELD>(s.dest, level);
                if (!cell || !PlainKind(cell->kind)) return false;
            }
            if (jumps && __builtin_expect((g_VMBranchCount & 0xFFF) == 0xFFF, 0) && g_VMProcessMessages) return false;
            if (clears) g_NoInstanceFlag = false;
            *cell = v;
            // A store through the variable layer starts without an index error.
            if (!destLocal) PendingIndexError.pending = 0;
            if constexpr (A == VM_SOURCE_TOP || Kind == VM_SUPER_UNDER_STORE) sp += 16;
            if (jumps) {
                ++g_VMBranchCount;
                k = s.targetK;
                if constexpr (Kind == VM_SUPER_BIN_STORE) {
                    if constexpr (HeadB == VM_SHAPE_ANY) {
                        if (s.head) RunLoopTest(*s.head, level, epsilon, sp, v, k);
                    } else if constexpr (HeadB != VM_SHAPE_NO_HEAD) {
                        RunLoopTest<HeadB, HeadOp>(*s.head, level, epsilon, sp, v, k);
                    }
                }
            } else {
                k = s.afterK;
            }
            return true;
        }
    }
}

// A copy of one of the loop's variables that the compiler keeps in a
// register of its own: most of them live in memory over the loop's length,
// and a form that reads one again and again works on the copy.
template <typename T>
[[gnu::always_inline]] inline T InRegister(T v) {
    asm("" : "+r"(v));
    return v;
}

// An operation's number in place of its two operands (both bytes wide): a
// variable cell when either operand was one, otherwise the bare int32 or
// 64-bit value its kind takes.
[[gnu::always_inline]] inline void PushNumResult(const RValue& v, uint32_t rightType, uint32_t leftType,
                                                 int32_t both, uint8_t*& sp) {
    if (rightType == VM_TYPE_VARIABLE || leftType == VM_TYPE_VARIABLE) {
        sp += both - 16;
        std::memcpy(sp, static_cast<const void*>(&v), 16);
    } else if (v.kind == KIND_INT32) {
        sp += both - 4;
        std::memcpy(sp, &v.i32, 4);
    } else {
        sp += both - 8;
        std::memcpy(sp, &v.i64, 8);
    }
}

// The locals of a level the inline call opens, held by a collector root.
[[gnu::noinline]] ZZObjectBase* MakeLevelLocals(int32_t count) {
    ZZObjectBase* const locals = Locals_Create(count);
    if (locals) GC_PushRoot(locals);
    return locals;
}

// What a level the inline return closes leaves behind: its locals' collector
// root, and what its arguments hold (they are the caller's stack now).
[[gnu::noinline]] void LeaveLevel(RValue* args, int32_t argc, bool popRoot) {
    // Locals made for a function level go with the level; the collector may
    // still see them from elsewhere (a method made inside keeps them), so
    // they are left to it rather than freed here.
    if (popRoot) GC_PopRoots(1);
    VM_ReleaseArguments(args, argc);
}

// Resolves a call site of a script by its index for the inline call: the
// script exists, its code is prepared and was entered before (verified), is
// no constructor and takes no more than the site's argc arguments. False
// otherwise (the site stays unresolved): the handler takes the call.
[[gnu::noinline]] bool ResolveCallSite(VMCallSite& site, const uint8_t* operand, int32_t argc) {
    int32_t id;
    std::memcpy(&id, operand, 4);
    CScript* script = Script_GetByIndex(id - 100000);
    CCode* code = script ? script->code : nullptr;
    VMBuffer* b = code ? code->bytecode : nullptr;
    if (!b || !b->handlers || b->size <= 0 || (code->flags & (CCODE_CONSTRUCTOR_BIT | 4))) return false;
    const uint32_t start = code->start;
    if (start >= uint32_t(b->size) || (start & 3)) return false;
    const int32_t k = b->instructionIndex[start / 4];
    if (k < 0 || !VM_EntryVerified(b, k) || argc < code->argumentCount) return false;
    const int32_t cellBytes = LocalCellBytes(b->localSlotCount);
    site = VMCallSite{g_ScriptCallEpoch, k,    code, b, start, cellBytes, int32_t(sizeof(VMCallMarker)) + 16 + cellBytes,
                      argc,              uint32_t(argc < 16 ? argc : 16)};
    return true;
}

}  // namespace

// Runs the instructions of the frame's code that have an inline form, from
// f->pc on; stops at the first that needs its handler (its position in f->pc
// and f->nextHandler), at the end of the code, or where the stack must grow.
//
// Calls of scripts and returns also run here, inline when plain, else through
// their handlers as the loop would run them (spSlot is the loop's): they
// change the level, so its state is read again, rather than leaving the
// inline loop at every call.
[[gnu::hot, gnu::optimize("no-gcse")]] uint8_t* VM_RunInline(VMFrame* f, uint8_t* sp, uint8_t** spSlot) {
    // The code of each form, by form: a threaded dispatch (each form ends by
    // jumping to the next one's code) keeps the position in registers.
    // Without fusing (tests), a superinstruction's form runs its first
    // instruction's own.
    static void* fused[256];
    static void* unfused[256];
    // The builtin of struct literals, whose constructor the loop runs itself.
    static BuiltinFunction literal = nullptr;
    static bool tableMade = false;
    void** table;
    if (__builtin_expect(!tableMade, 0)) {
        table = fused;
        literal = Struct_LiteralBuiltin();
        for (void*& t : fused) t = &&form_none;
        table[VM_INLINE_PUSH8] = &&form_push8;
        table[VM_INLINE_PUSH4] = &&form_push4;
        table[VM_INLINE_PUSHI] = &&form_pushi;
        table[VM_INLINE_PUSHL] = &&form_pushl;
        table[VM_INLINE_PUSH_LOCAL] = &&form_push_variable;
        table[VM_INLINE_PUSH_SELF] = &&form_push_variable;
        table[VM_INLINE_PUSH_ARG] = &&form_push_variable;
        table[VM_INLINE_PUSH_BUILTIN] = &&form_push_variable;
        table[VM_INLINE_PUSH_FIELD] = &&form_push_field;
        table[VM_INLINE_POP_LOCAL] = &&form_pop_local;
        table[VM_INLINE_POP_SELF] = &&form_pop_self;
        table[VM_INLINE_POP_FIELD] = &&form_pop_field;
        table[VM_INLINE_ADD] = &&form_arith;
        table[VM_INLINE_SUB] = &&form_arith;
        table[VM_INLINE_MUL] = &&form_arith;
        table[VM_INLINE_MOD] = &&form_mod;
        table[VM_INLINE_SET] = &&form_set;
        table[VM_INLINE_B] = &&form_branch;
        table[VM_INLINE_BT] = &&form_branch;
        table[VM_INLINE_BF] = &&form_branch;
        table[VM_INLINE_CALL] = &&form_call;
        table[VM_INLINE_RET] = &&form_ret;
        table[VM_INLINE_EXIT] = &&form_ret;
        table[VM_INLINE_BUILTIN] = &&form_builtin;
        table[VM_INLINE_CONV] = &&form_conv;
        table[VM_INLINE_POPZ] = &&form_popz;
        table[VM_INLINE_POP_NUMBER] = &&form_pop_number;
#define VM_SUPER_ENTRY(K, A, B) table[VM_SuperForm(K, A, B)] = &&super_##K##_##A##_##B;
#define VM_SUPERS_B(X, K, A)     \
    X(K, A, VM_SOURCE_LOCAL)     \
    X(K, A, VM_SOURCE_ARG)       \
    X(K, A, VM_SOURCE_SELF)      \
    X(K, A, VM_SOURCE_FIELD)     \
    X(K, A, VM_SOURCE_CONST)     \
    X(K, A, VM_SOURCE_ICONST)
#define VM_SUPERS_AB(X, K)                \
    VM_SUPERS_B(X, K, VM_SOURCE_LOCAL)    \
    VM_SUPERS_B(X, K, VM_SOURCE_ARG)      \
    VM_SUPERS_B(X, K, VM_SOURCE_SELF)     \
    VM_SUPERS_B(X, K, VM_SOURCE_FIELD)    \
    VM_SUPERS_B(X, K, VM_SOURCE_CONST)    \
    VM_SUPERS_B(X, K, VM_SOURCE_ICONST)
#define VM_SUPERS(X)                               \
    VM_SUPERS_AB(X, VM_SUPER_CMP_BRANCH)           \
    VM_SUPERS_AB(X, VM_SUPER_BIN_STORE)            \
    VM_SUPERS_AB(X, VM_SUPER_BIN_PUSH)             \
    VM_SUPERS_AB(X, VM_SUPER_UNDER_STORE)          \
    VM_SUPERS_AB(X, VM_SUPER_TRI_STORE)            \
    VM_SUPERS_AB(X, VM_SUPER_BIN_LOCAL_STORE)      \
    VM_SUPERS_B(X, VM_SUPER_TOP_BIN_STORE, VM_SOURCE_TOP)
        VM_SUPERS(VM_SUPER_ENTRY)
#undef VM_SUPER_ENTRY
        // The shapes take forms no superinstruction has (VM_ShapeForm).
        int32_t shape = 0;
#define VM_SHAPE_ENTRY(K, A, B, OP, OP2, DEST, JUMPS, HEADB, HEADOP, CLEARS) \
    table[VM_ShapeForm(shape++)] = &&shape_##K##_##A##_##B##_##OP##_##OP2##_##DEST##_##JUMPS##_##HEADB##_##HEADOP##_##CLEARS;
        VM_SUPER_SHAPES(VM_SHAPE_ENTRY)
#undef VM_SHAPE_ENTRY
        for (int i = 0; i < 256; ++i) unfused[i] = VM_IsSuperForm(uint8_t(i)) ? &&super_fallback : table[i];
        // Unfused, these run through their handlers too: the route tests compare against.
        unfused[VM_INLINE_BUILTIN] = unfused[VM_INLINE_CONV] = unfused[VM_INLINE_POPZ] =
            unfused[VM_INLINE_POP_NUMBER] = unfused[VM_INLINE_EXIT] = &&form_none;
        tableMade = true;
    }

    table = g_VMFuse ? fused : unfused;
    const int32_t instanceCount = BuiltinVar_InstanceCount;
    // What the code of a buffer gives the loop, read again when the buffer changes.
    const VMBuffer* loaded;
    const uint8_t* forms = nullptr;
    const VMInline* inl = nullptr;
    const int32_t* offsets = nullptr;
    const VMSuper* const* superOf = nullptr;
    const uint8_t* slots = nullptr;
    const uint8_t* info = nullptr;
    const uint8_t* code = nullptr;
    const int32_t* index = nullptr;
    // What a level gives it, read at every call and return.
    const uint8_t* base;
    VMLevel level;
    // What only a handler changes (the stack's block, the epsilon).
    const uint8_t* low;
    const uint8_t* end;
    double epsilon;
    int32_t k;
    bool checked;
level:
    low = f->stackBlock + VM_STACK_RESERVE;
    end = VM_BlockEnd(f);
    epsilon = g_MathEpsilon;
    loaded = nullptr;
    // A handler that stopped the frame (an error) left its position at the
    // end but not its instruction.
    checked = false;
    // The tables of the frame's buffer (prepared: it has them all).
    auto load = [&](const VMBuffer* buffer) {
        forms = buffer->inlineForms;
        inl = static_cast<const VMInline*>(buffer->supers);
        offsets = inl->offsets;
        superOf = inl->superOf;
        slots = buffer->localSlots;
        info = buffer->instructionInfo;
        code = f->codePointer;
        index = f->instructionIndex;
        loaded = buffer;
    };
new_level:
    if (f->buffer != loaded) {
        const VMBuffer* buffer = f->buffer;
        if (!buffer || !buffer->inlineForms || !buffer->supers) return sp;
        load(buffer);
    }
    base = f->base;
    if (!base) return sp;
    level = VMLevel{UsableLocals(f->locals),
                    LevelCells(f->base),
                    f->arguments,
                    uint32_t(f->argumentCount < 16 ? f->argumentCount : 16),
                    instanceCount + 2,
                    instanceCount,
                    f->self};
    // The position is the instruction's index alone; its offset is looked up.
    k = f->nextHandler;
    if (k < 0 || (!checked && offsets[k] != f->pc)) return sp;
    checked = true;
    int32_t pc;
    uint8_t form;
    uint32_t word;
    const uint8_t* operand;
    // Room on the stack for what the instruction takes (verification
    // guarantees it; the handler reports it otherwise).
    auto has = [&](int32_t bytes) { return sp + bytes <= base; };
    // The next instruction; the end of the code has no form, so its handler
    // ends the loop.
#define VM_NEXT()                                   \
    do {                                            \
        if (__builtin_expect(sp < low, 0)) goto out; \
        form = forms[k];                            \
        goto* table[form];                          \
    } while (0)
#define VM_STEP()  \
    do {           \
        ++k;       \
        VM_NEXT(); \
    } while (0)
#define VM_DECODE()                   \
    pc = offsets[k];                  \
    std::memcpy(&word, code + pc, 4); \
    operand = code + pc + 4
    VM_NEXT();

form_push8:
    VM_DECODE();
    sp -= 8;
    std::memcpy(sp, operand, 8);
    VM_STEP();
form_push4:
    VM_DECODE();
    sp -= 4;
    std::memcpy(sp, operand, 4);
    VM_STEP();
form_pushi: {
    VM_DECODE();
    const int32_t v = VM_Field16(word);
    sp -= 4;
    std::memcpy(sp, &v, 4);
    VM_STEP();
}
form_pushl: {
    VM_DECODE();
    const RValue* cell = SlotPushlRead(f, level.cells, slots[k], Operand(operand));
    if (!cell) goto out;
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(cell), 16);
    VM_STEP();
}
form_push_variable: {
    VM_DECODE();
    const uint32_t op = Operand(operand);
    const RValue* cell = form == VM_INLINE_PUSH_LOCAL     ? SlotLocalRead(f, level.cells, slots[k], op)
                         : form == VM_INLINE_PUSH_SELF    ? SelfRead(f, op)
                         : form == VM_INLINE_PUSH_BUILTIN ? BuiltinArgumentRead(op, instanceCount)
                                                          : ArgumentRead(f, op, instanceCount);
    if (!cell) goto out;
    g_NoInstanceFlag = false;
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(cell), 16);
    VM_STEP();
}
form_push_field: {
    VM_DECODE();
    const uint32_t op = Operand(operand);
    if ((op & kPlainRefMask) != kPlainRef || !has(16)) goto out;
    RValue target;
    std::memcpy(static_cast<void*>(&target), sp, 16);
    const RValue* cell = PlainCell(FieldCell(&target, Id(op), instanceCount));
    if (!cell) goto out;
    // The struct on the stack holds no count: the cell takes its place.
    g_NoInstanceFlag = false;
    std::memcpy(sp, static_cast<const void*>(cell), 16);
    VM_STEP();
}
form_pop_local:
    VM_DECODE();
    if (!has(16) || !SlotLocalStore(f, level.cells, slots[k], Operand(operand), sp)) goto out;
    sp += 16;
    VM_STEP();
form_pop_self: {
    // Over a plain value, or the first store into a variable self does not
    // have yet (as the fast handler makes it: a constructor's stores).
    VM_DECODE();
    const uint32_t op = Operand(operand);
    if (!has(16) || (op & kPlainRefMask) != kPlainRef || !f->self) goto out;
    RValue* const cell = f->self->FindSlot(Id(op));
    if (cell ? !StorePlain(cell, sp) : !VM_SelfStoreNew(f->self, Id(op), sp)) goto out;
    PendingIndexError.pending = 0;
    sp += 16;
    VM_STEP();
}
form_pop_field: {
    VM_DECODE();
    const uint32_t op = Operand(operand);
    if ((op & kPlainRefMask) != kPlainRef || !has(32)) goto out;
    RValue target;
    std::memcpy(static_cast<void*>(&target), sp, 16);
    if (!StorePlain(FieldCell(&target, Id(op), instanceCount), sp + 16)) goto out;
    PendingIndexError.pending = 0;
    sp += 32;
    VM_STEP();
}
form_arith: {
    VM_DECODE();
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const int32_t rightSize = VM_STACK_CELL[rightType], both = rightSize + VM_STACK_CELL[leftType];
    Num l, r;
    if (!has(both) || !StackNum(rightType, sp, false, r) || !StackNum(leftType, sp + rightSize, false, l)) goto out;
    const RValue v = ArithNums(form, l, r);
    PushNumResult(v, rightType, leftType, both, sp);
    VM_STEP();
}
form_mod: {
    // i mod 10 as compilers write it; a zero divisor's error is the handler's.
    VM_DECODE();
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const int32_t rightSize = VM_STACK_CELL[rightType], both = rightSize + VM_STACK_CELL[leftType];
    Num l, r;
    RValue v;
    if (!has(both) || !StackNum(rightType, sp, false, r) || !StackNum(leftType, sp + rightSize, false, l) ||
        !ModNums(l, r, v))
        goto out;
    PushNumResult(v, rightType, leftType, both, sp);
    VM_STEP();
}
form_set: {
    VM_DECODE();
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const uint32_t kind = (word >> 8) & 0xF;
    const int32_t rightSize = VM_STACK_CELL[rightType], both = rightSize + VM_STACK_CELL[leftType];
    Num l, r;
    if (kind < 1 || kind > 6 || !has(both) || !StackNum(rightType, sp, true, r) ||
        !StackNum(leftType, sp + rightSize, true, l))
        goto out;
    const int32_t v = CompareNums(kind, l, r, epsilon) ? 1 : 0;
    sp += both - 4;
    std::memcpy(sp, &v, 4);
    VM_STEP();
}
form_branch: {
    VM_DECODE();
    // Every 4096th branch pumps the window's messages: its handler does that one.
    if ((g_VMBranchCount & 0xFFF) == 0xFFF && g_VMProcessMessages) goto out;
    bool jump = true;
    if (form != VM_INLINE_B) {
        if (!has(4)) goto out;
        int32_t v;
        std::memcpy(&v, sp, 4);
        sp += 4;
        jump = (v != 0) == (form == VM_INLINE_BT);
    }
    ++g_VMBranchCount;
    if (!jump) VM_STEP();
    pc += VM_BranchBytes(word);
    k = index[pc / 4];
    VM_NEXT();
}
form_call: {
    // A call that needs no more than a new level: a resolved site (no fewer
    // arguments than the code takes), room on the stack. The level's state
    // is set here rather than read back from the frame; what the marker
    // keeps of the caller is read before anything is stored, and the loop's
    // variables this form uses are copied into registers first.
    VMFrame* const fr = InRegister(f);
    uint8_t* const args = InRegister(sp);
    const uint8_t* const callerBase = InRegister(base);
    const int32_t here = InRegister(k);
    VMCallSite& site = inl->calls[here];
    if (__builtin_expect(site.epoch != g_ScriptCallEpoch, 0)) {
        VM_DECODE();
        if (!ResolveCallSite(site, operand, int32_t(word & 0xFFFF))) goto by_handler;
    }
    const int32_t argc = site.argc;
    // A trace or the profiler needs the handler's level (VM_OpenLevel).
    if (__builtin_expect(g_RunSettings.scriptTrace || g_ProfilerActive.load(std::memory_order_relaxed) ||
                             args - low < site.frameBytes ||
                             args + 16 * int64_t(argc) > callerBase,
                         0)) {
        VM_DECODE();
        goto by_handler;
    }
    // The callee takes no supplied locals and is no code of flag 4 (its
    // site says so); every nested level with locals holds one collector
    // root for them. Made first: nothing read below lives across the call.
    CCode* const code = site.code;
    ZZObjectBase* const locals = code->localsCount > 0 ? MakeLevelLocals(code->localsCount) : nullptr;
    ZZObjectBase* const self = fr->self;
    ZZObjectBase* const other = fr->other;
    CCode* const callerCode = fr->code;
    ZZObjectBase* const callerLocals = fr->locals;
    const uint32_t status = fr->status;
    const int32_t callerArgc = fr->argumentCount;
    const int32_t callerSupplied = fr->localsSupplied;
    const int32_t nesting = fr->nesting;
    const uint8_t* const blockEnd = InRegister(end);
    const int32_t cellBytes = site.cellBytes;
    // Markers hold pointers: keep them aligned even when a narrow cell lies above.
    auto* m = reinterpret_cast<VMCallMarker*>(reinterpret_cast<uintptr_t>(args - cellBytes - sizeof(VMCallMarker)) &
                                              ~uintptr_t(15));
    if (cellBytes) std::memset(reinterpret_cast<uint8_t*>(m) + sizeof(VMCallMarker), 0, uint64_t(cellBytes));
    // The return's offset is the caller's code's (VM_ReturnOffset): a known
    // instruction of prepared code.
    m->magic = VM_MARKER_MAGIC;
    m->returnIndex = here + 1;
    m->status = status;
    m->argumentCount = callerArgc;
    m->callerBase = int32_t(blockEnd - callerBase);
    m->localsSupplied = callerSupplied;
    m->callerArguments = int32_t(blockEnd - reinterpret_cast<const uint8_t*>(fr->arguments));
    m->self = self;
    m->other = other;
    m->code = callerCode;
    m->buffer = const_cast<VMBuffer*>(loaded);  // the frame's buffer while the loop runs
    m->tryRecord = nullptr;
    m->locals = callerLocals;

    fr->code = code;
    fr->status = 0;
    fr->base = reinterpret_cast<uint8_t*>(m);
    fr->arguments = reinterpret_cast<RValue*>(args);
    fr->argumentCount = argc;
    fr->nesting = nesting + 1;
    g_CurrentArguments.values = reinterpret_cast<RValue*>(args);
    g_CurrentArguments.count = argc;
    g_CurrentArrayOwner = self;
    fr->locals = locals;
    fr->localsSupplied = 0;
    if (__builtin_expect(site.buffer != loaded || fr->handlers != loaded->handlers, 0)) {
        VM_SetPosition(fr, site.buffer, int32_t(site.start), site.startIndex);
        load(site.buffer);
    }
    level.arguments = reinterpret_cast<RValue*>(args);
    level.argumentLimit = site.argumentLimit;
    level.cells = LevelCells(reinterpret_cast<uint8_t*>(m));
    level.locals = UsableLocals(locals);
    sp = reinterpret_cast<uint8_t*>(m);
    base = sp;
    *spSlot = sp;
    k = site.startIndex;
    // The room was checked: the marker lies above the stack's reserve.
    form = forms[k];
    goto* table[form];
}
form_ret: {
    // A whole value alone on the level's stack, returned to a bytecode caller
    // at a known instruction of prepared code: the caller's level comes back
    // from the marker, read once, into the frame and the registers. An exit
    // with nothing on the stack returns so from a struct literal's
    // constructor, the new struct its value; every other exit, and a ret
    // from a constructor, goes through the handler (VM_CloseLevel).
    VMFrame* const fr = InRegister(f);
    uint8_t* const top = InRegister(sp);
    VMCallMarker* const m = VM_Marker(InRegister(const_cast<uint8_t*>(base)));  // the frame's base here
    const int32_t nesting = fr->nesting;
    const bool exits = form == VM_INLINE_EXIT;
    const bool constructing = (fr->status & VM_STATUS_CONSTRUCTING) != 0;
    // While the profiler is active levels close through the handler.
    if (nesting == 0 || g_ProfilerActive.load(std::memory_order_relaxed) ||
        (exits ? !constructing || top != reinterpret_cast<uint8_t*>(m)
               : top + 16 > reinterpret_cast<uint8_t*>(m) || constructing ||
                     (info[k] & (VM_INFO_REACHED | VM_INFO_AT_MOST_ONE)) != (VM_INFO_REACHED | VM_INFO_AT_MOST_ONE))) {
        VM_DECODE();
        goto by_handler;
    }
    VMBuffer* const into = m->buffer;
    const int32_t returnIndex = m->returnIndex;
    const int32_t callerBase = m->callerBase;
    // The frame's own buffer is prepared (the loop runs it); another must be.
    if (__builtin_expect(m->magic != VM_MARKER_MAGIC || (returnIndex | callerBase) < 0 || m->tryRecord ||
                             (into != loaded && (!into || !into->handlers)),
                         0)) {
        if (!exits) goto ret_level;
        VM_DECODE();
        goto by_handler;
    }
    RValue* const args = fr->arguments;
    const int32_t argc = fr->argumentCount;
    {
        // Done first: nothing read below lives across the call.
        bool counted = false;
        for (const RValue* a = args; a < args + argc; ++a) {
            uint32_t kind;
            std::memcpy(&kind, reinterpret_cast<const uint8_t*>(a) + 12, 4);
            counted |= RValue_IsCountedKind(kind);
        }
        const bool popRoot = !fr->localsSupplied && fr->locals;
        if (__builtin_expect(counted || popRoot, 0)) LeaveLevel(args, argc, popRoot);
    }
    RValue value;
    if (exits) {
        value.i64 = 0;
        RValue_InitObject(&value, VM_EndConstruction(args, true));
        value.flags = 0;
    } else {
        std::memcpy(static_cast<void*>(&value), top, 16);
    }
    ZZObjectBase* const self = m->self;
    ZZObjectBase* const other = m->other;
    CCode* const callerCode = m->code;
    const uint32_t status = m->status;
    ZZObjectBase* const callerLocals = m->locals;
    const int32_t callerSupplied = m->localsSupplied;
    const int32_t callerArgc = m->argumentCount;
    uint8_t* const blockEnd = InRegister(const_cast<uint8_t*>(end));
    auto* const callerArgs = reinterpret_cast<RValue*>(blockEnd - m->callerArguments);
    uint8_t* const callerBasePointer = blockEnd - callerBase;
    m->magic = 0;
    fr->self = self;
    fr->other = other;
    fr->code = callerCode;
    fr->status = status;
    fr->base = callerBasePointer;
    fr->locals = callerLocals;
    fr->localsSupplied = callerSupplied;
    fr->arguments = callerArgs;
    fr->argumentCount = callerArgc;
    fr->nesting = nesting - 1;
    g_CurrentArguments.values = callerArgs;
    g_CurrentArguments.count = callerArgc;
    g_CurrentArrayOwner = self;
    if (__builtin_expect(into != loaded || fr->handlers != into->handlers, 0)) {
        VM_SetPosition(fr, into, VM_ReturnOffset(m), returnIndex);
        load(into);
    }
    uint8_t* const result = reinterpret_cast<uint8_t*>(args + argc) - 16;
    std::memcpy(result, static_cast<const void*>(&value), 16);
    *spSlot = result;
    sp = result;
    base = callerBasePointer;
    // The value lies above the callee's marker, which lay above the stack's
    // reserve, unless the marker's record was not the frame's own.
    if (__builtin_expect(result > callerBasePointer || result < low, 0)) {
        fr->pc = VM_ReturnOffset(m);
        fr->nextHandler = returnIndex;
        goto returned;
    }
    level.cells = LevelCells(callerBasePointer);
    level.locals = UsableLocals(callerLocals);
    level.arguments = callerArgs;
    level.argumentLimit = uint32_t(callerArgc < 16 ? callerArgc : 16);
    level.self = self;
    k = returnIndex;
    form = forms[k];
    goto* table[form];
}
ret_level: {
    // Any other return to a bytecode caller: through the frame, as the
    // handler returns, the loop's state read again.
    VM_DECODE();
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp, 16);
    VMCallMarker* m = VM_Marker(f->base);
    f->current = pc;
    f->top = sp;
    f->pc = offsets[k + 1];
    f->nextHandler = k + 1;
    ZZObjectBase* made = nullptr;
    sp = (m->magic == VM_MARKER_MAGIC && m->buffer ? VM_CloseLevel(f, m, &made) : VM_PopCall(f, &made)) - 16;
    if (made) [[unlikely]] {
        RValue_Release(&value);
        value.i64 = 0;
        RValue_InitObject(&value, made);
        value.flags = 0;
    }
    std::memcpy(sp, static_cast<const void*>(&value), 16);
    *spSlot = sp;
}
returned:
    if (sp > f->base || sp < f->stackBlock) {
        VM_Error(f, "Stack underflow");
        sp = f->base;
        *spSlot = sp;
        goto level;
    }
    goto new_level;
form_builtin: {
    // A builtin called where the loop stands: no return to the outer loop,
    // and the level read again only when the builtin changed it.
    VM_DECODE();
    const int32_t argc = int32_t(word & 0xFFFF);
    if (sp + 16 * int64_t(argc) > base) goto by_handler;
    int32_t id;
    std::memcpy(&id, operand, 4);
    f->current = pc;
    f->pc = offsets[k + 1];
    f->nextHandler = k + 1;
    *spSlot = sp;
    f->top = sp;
    // What the builtin can change of this frame is counted
    // (g_VMFrameChanges), so the level is not read back field by field.
    const uint32_t changes = g_VMFrameChanges;
    BuiltinFunctionEntry* const e = uint32_t(id) < uint32_t(g_BuiltinFunctionCount) ? &g_BuiltinFunctions[id] : nullptr;
    if (e && e->function == literal) [[unlikely]] {
        // A struct literal whose constructor runs as a level of this frame,
        // as a plain call of a script does.
        if (uint8_t* const at = VM_OpenConstructorLevel(f, e, argc, sp, offsets[k + 1], k + 1)) {
            sp = at;
            *spSlot = sp;
            goto new_level;
        }
    }
    if (e && e->leaf && e->argCount <= argc) [[likely]]
        sp = VM_CallLeaf(e, argc, sp, f);
    else
        sp = VM_CallBuiltin(id, argc, sp, f);
    *spSlot = sp;
    if (__builtin_expect(g_VMHandler.frame || sp > base || g_VMFrameChanges != changes || g_MathEpsilon != epsilon,
                         0))
        goto handled;
    VM_STEP();
}
form_conv: {
    // The conversions that need no text and no error (DoConv's plain cases).
    VM_DECODE();
    const uint32_t from = VM_FirstType(word), to = VM_SecondType(word);
    if (to == VM_TYPE_VARIABLE) {
        if (!has(VM_STACK_CELL[from])) goto out;
        RValue v;
        v.flags = 0;
        if (from == VM_TYPE_DOUBLE || from == VM_TYPE_LONG) {
            std::memcpy(&v.i64, sp, 8);
            v.kind = from == VM_TYPE_DOUBLE ? KIND_REAL : KIND_INT64;
            sp -= 8;
        } else {
            int32_t i;
            std::memcpy(&i, sp, 4);
            if (from == VM_TYPE_INT) {
                v.real = double(i);
                v.kind = KIND_REAL;
            } else {
                v.real = i != 0 ? 1.0 : 0.0;
                v.kind = KIND_BOOL;
            }
            sp -= 12;
        }
        std::memcpy(sp, static_cast<const void*>(&v), 16);
        VM_STEP();
    }
    if (!has(16)) goto out;
    RValue v;
    std::memcpy(static_cast<void*>(&v), sp, 16);
    bool real;
    int64_t i = 0;
    switch (v.kind) {
        case KIND_REAL:
        case KIND_BOOL: real = true; break;
        case KIND_INT32: real = false, i = v.i32; break;
        case KIND_INT64: real = false, i = v.i64; break;
        default: goto out;
    }
    if (to == VM_TYPE_DOUBLE) {
        const double d = real ? v.real : double(i);
        sp += 8;
        std::memcpy(sp, &d, 8);
    } else {
        const int32_t n = to == VM_TYPE_INT ? (real ? Double_TruncToInt32(v.real) : int32_t(uint64_t(i)))
                                            : (real ? v.real > 0.5 : i > 0);
        sp += 12;
        std::memcpy(sp, &n, 4);
    }
    VM_STEP();
}
form_pop_number: {
    // x = 1 as a script compiler writes it: the raw int32 or real becomes a
    // real, stored over a plain value (Pop's plain case).
    VM_DECODE();
    const bool fromInt = VM_SecondType(word) == VM_TYPE_INT;
    const int32_t cell = fromInt ? 4 : 8;
    if (!has(cell)) goto out;
    RValue v;
    v.flags = 0;
    v.kind = KIND_REAL;
    if (fromInt) {
        int32_t x;
        std::memcpy(&x, sp, 4);
        v.real = x;
    } else {
        std::memcpy(&v.real, sp, 8);
    }
    const uint32_t op = Operand(operand);
    const bool self = VM_Field16(word) == TARGET_SELF;
    RValue* const to = self ? ((op & kPlainRefMask) == kPlainRef && f->self ? f->self->FindSlot(Id(op)) : nullptr)
                            : ((op & VM_VARREF_NO_INDEX) && LocalsUsable(f) ? f->locals->FindSlot(Id(op)) : nullptr);
    if (!to || !PlainKind(to->kind)) goto out;
    *to = v;
    if (self) PendingIndexError.pending = 0;
    sp += cell;
    VM_STEP();
}
form_popz: {
    VM_DECODE();
    const uint32_t type = VM_FirstType(word);
    const int32_t cell = VM_STACK_CELL[type];
    if (!has(cell)) goto out;
    if (type == VM_TYPE_VARIABLE) {
        uint32_t kind;
        std::memcpy(&kind, sp + 12, 4);
        // Unset is an error and a counted value has a reference to give back: the handler's.
        if (kind == KIND_UNSET || RValue_IsCountedKind(kind)) goto out;
    }
    sp += cell;
    VM_STEP();
}
#define VM_SUPER_CODE(K, A, B)                                                      \
    super_##K##_##A##_##B : {                                                       \
        const VMSuper& s = *superOf[k];                                             \
        if (RunSuper<K, A, B>(s, level, epsilon, sp, base, k)) {                    \
            if (K == VM_SUPER_BIN_PUSH) VM_NEXT();                                  \
            /* nothing pushed: the stack has the room it had */                     \
            form = forms[k];                                                        \
            goto* table[form];                                                      \
        }                                                                           \
        form = s.fallback;                                                          \
        goto* table[form];                                                          \
    }
    VM_SUPERS(VM_SUPER_CODE)
#undef VM_SUPER_CODE
#define VM_SHAPE_CODE(K, A, B, OP, OP2, DEST, JUMPS, HEADB, HEADOP, CLEARS)                                   \
    shape_##K##_##A##_##B##_##OP##_##OP2##_##DEST##_##JUMPS##_##HEADB##_##HEADOP##_##CLEARS : {                \
        const VMSuper& s = *superOf[k];                                                                        \
        if (RunSuper<K, A, B, OP, OP2, DEST, JUMPS, HEADB, HEADOP, CLEARS>(s, level, epsilon, sp, base, k)) {  \
            if (K == VM_SUPER_BIN_PUSH) VM_NEXT();                                                     \
            form = forms[k];                                                                           \
            goto* table[form];                                                                         \
        }                                                                                              \
        form = s.fallback;                                                                             \
        goto* table[form];                                                                             \
    }
    VM_SUPER_SHAPES(VM_SHAPE_CODE)
#undef VM_SHAPE_CODE
super_fallback:
    form = superOf[k]->fallback;
    goto* table[form];
#undef VM_SUPERS
#undef VM_SUPERS_AB
#undef VM_SUPERS_B

by_handler: {
    // Through the instruction's handler, as the loop would run it.
    const VMHandler h = f->handlers[k];
    f->current = pc;
    f->pc = offsets[k + 1];
    f->nextHandler = k + 1;
    *spSlot = sp;
    f->top = sp;
    sp = h(word, sp, operand, f);
    *spSlot = sp;
}
handled:
    if (sp > f->base || sp < f->stackBlock) {
        VM_Error(f, "Stack underflow");
        sp = f->base;
    }
    // A script exception's handler is the loop's to take.
    if (g_VMHandler.frame) return sp;
    goto level;
form_none:
out:
    f->pc = offsets[k];
    f->nextHandler = k;
    return sp;
#undef VM_DECODE
#undef VM_STEP
#undef VM_NEXT
}
