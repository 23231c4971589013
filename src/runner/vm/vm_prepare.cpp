// Preparing a bytecode buffer: one pass that checks what can be checked
// before running (opcodes, operand lengths, branch targets) and builds the
// handler and instruction-index arrays the loop dispatches through, so the
// loop never decodes an opcode.
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/hashmap.h"
#include "runner/base/memory.h"
#include "runner/code/breakpoints.h"
#include "runner/code/scripts.h"
#include "runner/vm/vm.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/targets.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"

namespace {

// The arrays of one piece of code, shared by every buffer over it (a script
// and the functions declared inside it) and freed with the last of them.
struct PreparedCode {
    VMHandler* handlers;
    uint8_t* forms;
    VMFast::VMInline* inlineCode;
    int32_t* instructionIndex;
    uint8_t* info;
    VMVerifier* verifier;
    uint8_t* localSlots;
    int32_t localSlotCount;
    int32_t users;
};

// Keyed by the full code address: a shortened key could make two pieces of
// code share arrays that fit only one of them.
HashMap<const void*, PreparedCode*>* g_preparedCode = nullptr;

HashMap<const void*, PreparedCode*>& PreparedMap() {
    if (!g_preparedCode) g_preparedCode = new HashMap<const void*, PreparedCode*>(64);
    return *g_preparedCode;
}

bool KnownOpcode(uint32_t op) {
    switch (op) {
        case VM_OP_POPV:
        case VM_OP_POP:
        case VM_OP_PUSHV:
        case VM_OP_PUSHI:
        case VM_OP_DUP:
        case VM_OP_CALL:
        case VM_OP_RET:
        case VM_OP_EXIT:
        case VM_OP_POPZ:
        case VM_OP_B:
        case VM_OP_BT:
        case VM_OP_BF:
        case VM_OP_PUSHENV:
        case VM_OP_POPENV:
        case VM_OP_PUSH:
        case VM_OP_PUSHL:
        case VM_OP_PUSHG:
        case VM_OP_PUSHB:
        case VM_OP_CALL2:
        case VM_OP_BREAK: return true;
        default: return op >= VM_OP_CONV && op <= VM_OP_SET;
    }
}

bool IsBranchSlot(uint32_t slot) {
    return slot == VM_SLOT_B || slot == VM_SLOT_BT || slot == VM_SLOT_BF || slot == VM_SLOT_PUSHENV ||
           slot == VM_SLOT_POPENV;
}

// popenv that leaves the statement does not jump.
bool Jumps(uint32_t word) { return !(VM_Slot(word) == VM_SLOT_POPENV && ((word >> 16) & 0xFF) == 0xF0); }

uint32_t Word(const uint8_t* code, int32_t at) {
    uint32_t w;
    std::memcpy(&w, code + at, 4);
    return w;
}

// The inline form of a conv: a number into a variable, or a variable into a
// real, an int32 or a bool; none for the others.
uint8_t ConvForm(uint32_t word) {
    const uint32_t from = VM_FirstType(word), to = VM_SecondType(word);
    const bool number =
        from == VM_TYPE_DOUBLE || from == VM_TYPE_INT || from == VM_TYPE_LONG || from == VM_TYPE_BOOL;
    const bool fromVariable =
        from == VM_TYPE_VARIABLE && (to == VM_TYPE_DOUBLE || to == VM_TYPE_INT || to == VM_TYPE_BOOL);
    return (number && to == VM_TYPE_VARIABLE) || fromVariable ? VM_INLINE_CONV : VM_INLINE_NONE;
}

VMHandler ChooseHandler(uint32_t word, const uint8_t* operand, uint8_t* form) {
    const uint32_t slot = VM_Slot(word);
    *form = VM_INLINE_NONE;
    if (word >= 0xFF000000u) return VM_BreakHandler;
    if (slot == VM_SLOT_CALL && VM_FirstType(word) == VM_TYPE_INT && (word & VM_OPERAND_BIT)) {
        int32_t id;
        std::memcpy(&id, operand, 4);
        if (id >= 0 && id < 100000) {
            *form = VM_INLINE_BUILTIN;
            return VM_CallBuiltinFast;
        }
        if (id >= 100000 && id <= 500000 && id != 499999) {
            *form = VM_INLINE_CALL;
            return VM_CallScriptFast;
        }
    }
    if (VMHandler fast = VM_FastHandler(word, form)) {
        if (slot == VM_SLOT_CONV) *form = ConvForm(word);
        return fast;
    }
    // The slot's own handler; the loop runs the plain cases of some inline.
    const uint32_t type = VM_FirstType(word);
    const bool operandFollows = (word & VM_OPERAND_BIT) != 0;
    switch (slot) {
        case VM_SLOT_PUSH:
            if (operandFollows && (type == VM_TYPE_DOUBLE || type == VM_TYPE_LONG)) *form = VM_INLINE_PUSH8;
            if (operandFollows && (type == VM_TYPE_INT || type == VM_TYPE_BOOL)) *form = VM_INLINE_PUSH4;
            if (type == VM_TYPE_ERROR) *form = VM_INLINE_PUSHI;
            break;
        case VM_SLOT_PUSHI: *form = VM_INLINE_PUSHI; break;
        case VM_SLOT_ADD: *form = VM_INLINE_ADD; break;
        case VM_SLOT_SUB: *form = VM_INLINE_SUB; break;
        case VM_SLOT_MUL: *form = VM_INLINE_MUL; break;
        case VM_SLOT_MOD: *form = VM_INLINE_MOD; break;
        case VM_SLOT_SET: *form = VM_INLINE_SET; break;
        case VM_SLOT_B: *form = VM_INLINE_B; break;
        case VM_SLOT_BT: *form = VM_INLINE_BT; break;
        case VM_SLOT_BF: *form = VM_INLINE_BF; break;
        case VM_SLOT_RET:
            if (type == VM_TYPE_VARIABLE) *form = VM_INLINE_RET;
            break;
        case VM_SLOT_EXIT: *form = VM_INLINE_EXIT; break;
        case VM_SLOT_CONV: *form = ConvForm(word); break;
        case VM_SLOT_POPZ:
            if (type <= VM_TYPE_VARIABLE) *form = VM_INLINE_POPZ;
            break;
        case VM_SLOT_POP: {
            // Not for an instance's builtin variable (its setter runs).
            const bool self = VM_Field16(word) == TARGET_SELF;
            if (type == VM_TYPE_VARIABLE && operandFollows &&
                (VM_SecondType(word) == VM_TYPE_INT || VM_SecondType(word) == VM_TYPE_DOUBLE) &&
                (self || VM_Field16(word) == TARGET_LOCAL) &&
                !(self && VMFast::Id(VMFast::Operand(operand)) < BuiltinVar_InstanceCount))
                *form = VM_INLINE_POP_NUMBER;
            break;
        }
        default: break;
    }
    return VM_SlotHandler(slot);
}

// Gives each local the code reads or stores inline a slot of the level's cell
// array (vm_fast.h), in order of first use; locals past the last slot keep
// the lookup. The slot count.
int32_t AssignLocalSlots(const VMBuffer& b, const uint8_t* forms, int32_t n, uint8_t* slots) {
    int32_t ids[VMFast::kLocalSlots];
    int32_t count = 0;
    int32_t k = 0;
    for (int32_t o = 0; o < b.size; ++k) {
        const uint32_t w = Word(b.code, o);
        slots[k] = VMFast::kNoSlot;
        // Only an instruction that carries an operand has one to read.
        if (VM_InstructionSize(w) > 4 && VMFast::SlotForm(forms[k], VMFast::Operand(b.code + o + 4))) {
            const int32_t id = VMFast::Id(VMFast::Operand(b.code + o + 4));
            int32_t s = 0;
            while (s < count && ids[s] != id) ++s;
            if (s == count && count < VMFast::kLocalSlots) ids[count++] = id;
            if (s < count) slots[k] = uint8_t(s);
        }
        o += VM_InstructionSize(w);
    }
    slots[n] = VMFast::kNoSlot;
    return count;
}

// ---- superinstructions ----------------------------------------------------------------

using VMFast::VMSource;
using VMFast::VMSuper;

// The instructions of a buffer: offsets (and the end), words, forms, slots.
struct Code {
    const VMBuffer& b;
    const uint8_t* forms;
    const uint8_t* slots;
    const int32_t* index;
    std::vector<int32_t> at;  // offset of instruction k; at[n] is the end
    int32_t n;
    bool Has(int32_t k) const { return k >= 0 && k < n; }
    uint32_t W(int32_t k) const { return Word(b.code, at[size_t(k)]); }
    uint32_t Op(int32_t k) const { return VMFast::Operand(b.code + at[size_t(k)] + 4); }
};

bool PlainRef(uint32_t op) { return (op & VMFast::kPlainRefMask) == VMFast::kPlainRef; }

// Cell type a source leaves on the stack.
uint32_t SourceType(const VMSource& s) {
    return s.type == VM_SOURCE_CONST    ? uint32_t(VM_TYPE_DOUBLE)
           : s.type == VM_SOURCE_ICONST ? uint32_t(VM_TYPE_INT)
                                        : uint32_t(VM_TYPE_VARIABLE);
}
bool IsConstant(const VMSource& s) { return s.type == VM_SOURCE_CONST || s.type == VM_SOURCE_ICONST; }

// pushl of a local, then a push of a variable through the value on top: the
// struct's variable. Its length (2), or 0.
int32_t FieldAt(const Code& c, int32_t k, VMSource* s) {
    if (!c.Has(k + 1) || c.forms[k] != VM_INLINE_PUSHL || c.forms[k + 1] != VM_INLINE_PUSH_FIELD ||
        c.slots[k] == VMFast::kNoSlot)
        return 0;
    s->type = VM_SOURCE_FIELD;
    s->slot = c.slots[k];
    s->op = c.Op(k);
    s->id = VMFast::Id(c.Op(k + 1));
    return 2;
}

// The source instruction k pushes, if it is one a superinstruction takes: its
// length in instructions, or 0.
int32_t SourceAt(const Code& c, int32_t k, VMSource* s, bool* clears) {
    *s = VMSource{};
    if (!c.Has(k)) return 0;
    if (const int32_t n = FieldAt(c, k, s)) {
        *clears = true;
        return n;
    }
    const uint32_t w = c.W(k);
    const uint8_t form = c.forms[k];
    switch (form) {
        case VM_INLINE_PUSHL:
        case VM_INLINE_PUSH_LOCAL:
            if (!VMFast::SlotForm(form, c.Op(k)) || c.slots[k] == VMFast::kNoSlot) return 0;
            s->type = VM_SOURCE_LOCAL;
            s->slot = c.slots[k];
            s->op = c.Op(k);
            if (form == VM_INLINE_PUSH_LOCAL) *clears = true;
            return 1;
        case VM_INLINE_PUSH_ARG:
        case VM_INLINE_PUSH_SELF:
            if (!PlainRef(c.Op(k))) return 0;
            s->type = form == VM_INLINE_PUSH_ARG ? VM_SOURCE_ARG : VM_SOURCE_SELF;
            s->id = VMFast::Id(c.Op(k));
            *clears = true;
            return 1;
        case VM_INLINE_PUSH8:
            if (VM_FirstType(w) != VM_TYPE_DOUBLE) return 0;
            s->type = VM_SOURCE_CONST;
            std::memcpy(&s->constant, c.b.code + c.at[size_t(k)] + 4, 8);
            return 1;
        case VM_INLINE_PUSH4:
            if (VM_FirstType(w) != VM_TYPE_INT) return 0;
            s->type = VM_SOURCE_ICONST;
            std::memcpy(&s->integer, c.b.code + c.at[size_t(k)] + 4, 4);
            s->constant = s->integer;
            return 1;
        case VM_INLINE_PUSHI:
            s->type = VM_SOURCE_ICONST;
            s->integer = VM_Field16(w);
            s->constant = s->integer;
            return 1;
        default: return 0;
    }
}

// The arithmetic of instruction k over a left cell of type left and a right
// one of type right: its inline form, or 0.
uint8_t ArithmeticAt(const Code& c, int32_t k, uint32_t left, uint32_t right) {
    if (!c.Has(k)) return 0;
    const uint8_t form = c.forms[k];
    if (form != VM_INLINE_ADD && form != VM_INLINE_SUB && form != VM_INLINE_MUL) return 0;
    const uint32_t w = c.W(k);
    return VM_SecondType(w) == left && VM_FirstType(w) == right ? form : 0;
}

// A store of the whole value on top: into a local through its slot, into
// self's variable, or into a struct's through a local holding it; then,
// when a plain branch follows, the branch. The instructions it covers, or 0.
int32_t StoreAt(const Code& c, int32_t k, VMSuper* s) {
    if (!c.Has(k)) return 0;
    int32_t n = 0;
    s->dest = VMSource{};
    // Locals past the last slot are left to the instructions.
    if (c.Has(k + 1) && c.forms[k] == VM_INLINE_PUSHL && c.forms[k + 1] == VM_INLINE_POP_FIELD &&
        c.slots[k] != VMFast::kNoSlot) {
        s->dest.type = VM_SOURCE_FIELD;
        s->dest.slot = c.slots[k];
        s->dest.op = c.Op(k);
        s->dest.id = VMFast::Id(c.Op(k + 1));
        n = 2;
    } else if (c.forms[k] == VM_INLINE_POP_LOCAL && VMFast::SlotForm(VM_INLINE_POP_LOCAL, c.Op(k)) &&
               c.slots[k] != VMFast::kNoSlot) {
        s->dest.type = VM_SOURCE_LOCAL;
        s->dest.slot = c.slots[k];
        s->dest.op = c.Op(k);
        n = 1;
    } else if (c.forms[k] == VM_INLINE_POP_SELF && PlainRef(c.Op(k))) {
        s->dest.type = VM_SOURCE_SELF;
        s->dest.id = VMFast::Id(c.Op(k));
        n = 1;
    } else {
        return 0;
    }
    s->jumps = false;
    if (c.Has(k + n) && c.forms[k + n] == VM_INLINE_B) {
        const int64_t target = int64_t(c.at[size_t(k + n)]) + VM_BranchBytes(c.W(k + n));
        if (target >= 0 && target <= c.b.size && c.index[target / 4] >= 0) {
            s->jumps = true;
            s->target = int32_t(target);
            ++n;
        }
    }
    return n;
}

// Finds the superinstruction that starts at instruction k, if any.
bool MatchSuper(const Code& c, int32_t k, VMSuper* s) {
    *s = VMSuper{};
    s->fallback = c.forms[k];
    // push b, arithmetic, store: the left value is the one on top.
    if (const int32_t lb = SourceAt(c, k, &s->b, &s->clearsNoInstance)) {
        if (const uint8_t arith = ArithmeticAt(c, k + lb, VM_TYPE_VARIABLE, SourceType(s->b))) {
            if (const int32_t ls = StoreAt(c, k + lb + 1, s)) {
                s->kind = VM_SUPER_TOP_BIN_STORE;
                s->op = arith;
                s->length = uint8_t(lb + 1 + ls);
                s->a.type = VM_SOURCE_TOP;
                return true;
            }
        }
    }
    // x op2 (a op b), x a local pushed first.
    *s = VMSuper{};
    s->fallback = c.forms[k];
    if (SourceAt(c, k, &s->x, &s->clearsNoInstance) == 1 && s->x.type == VM_SOURCE_LOCAL) {
        const int32_t la = SourceAt(c, k + 1, &s->a, &s->clearsNoInstance);
        const int32_t lb = la ? SourceAt(c, k + 1 + la, &s->b, &s->clearsNoInstance) : 0;
        const int32_t next = k + 1 + la + lb;
        if (lb && !(IsConstant(s->a) && IsConstant(s->b))) {
            const uint8_t arith = ArithmeticAt(c, next, SourceType(s->a), SourceType(s->b));
            const uint8_t arith2 = arith ? ArithmeticAt(c, next + 1, VM_TYPE_VARIABLE, VM_TYPE_VARIABLE) : 0;
            if (const int32_t ls = arith2 ? StoreAt(c, next + 2, s) : 0) {
                s->kind = VM_SUPER_TRI_STORE;
                s->op = arith;
                s->op2 = arith2;
                s->length = uint8_t(1 + la + lb + 2 + ls);
                return true;
            }
        }
    }
    *s = VMSuper{};
    s->fallback = c.forms[k];
    const int32_t la = SourceAt(c, k, &s->a, &s->clearsNoInstance);
    if (!la) return false;
    const int32_t lb = SourceAt(c, k + la, &s->b, &s->clearsNoInstance);
    if (!lb || (IsConstant(s->a) && IsConstant(s->b))) return false;
    const int32_t next = k + la + lb;
    const uint32_t left = SourceType(s->a), right = SourceType(s->b);
    if (c.Has(next) && c.forms[next] == VM_INLINE_SET && VM_SecondType(c.W(next)) == left &&
        VM_FirstType(c.W(next)) == right) {
        const uint32_t compare = (c.W(next) >> 8) & 0xF;
        const uint8_t branch = c.Has(next + 1) ? c.forms[next + 1] : uint8_t(VM_INLINE_NONE);
        if (compare < 1 || compare > 6 || (branch != VM_INLINE_BT && branch != VM_INLINE_BF)) return false;
        s->kind = VM_SUPER_CMP_BRANCH;
        s->op = uint8_t(compare);
        s->length = uint8_t(la + lb + 2);
        s->branchIfTrue = branch == VM_INLINE_BT;
        const int64_t target = int64_t(c.at[size_t(next + 1)]) + VM_BranchBytes(c.W(next + 1));
        s->target = int32_t(target);
        return target >= 0 && target <= c.b.size && c.index[target / 4] >= 0;
    }
    const uint8_t arith = ArithmeticAt(c, next, left, right);
    if (!arith) return false;
    s->op = arith;
    // (a op b) op2 x, x a local pushed after the first result, then its store.
    {
        VMSuper withX = *s;
        bool clears = s->clearsNoInstance;
        if (SourceAt(c, next + 1, &withX.x, &clears) == 1 && withX.x.type == VM_SOURCE_LOCAL) {
            if (const uint8_t arith2 = ArithmeticAt(c, next + 2, VM_TYPE_VARIABLE, VM_TYPE_VARIABLE)) {
                if (const int32_t ls = StoreAt(c, next + 3, &withX)) {
                    *s = withX;
                    s->clearsNoInstance = clears;
                    s->kind = VM_SUPER_BIN_LOCAL_STORE;
                    s->op2 = arith2;
                    s->length = uint8_t(la + lb + 3 + ls);
                    return true;
                }
            }
        }
    }
    // x op2 (a op b): the value under a and b, then its store.
    if (const uint8_t arith2 = ArithmeticAt(c, next + 1, VM_TYPE_VARIABLE, VM_TYPE_VARIABLE)) {
        if (const int32_t ls = StoreAt(c, next + 2, s)) {
            s->kind = VM_SUPER_UNDER_STORE;
            s->op2 = arith2;
            s->length = uint8_t(la + lb + 2 + ls);
            return true;
        }
    }
    if (const int32_t ls = StoreAt(c, next + 1, s)) {
        s->kind = VM_SUPER_BIN_STORE;
        s->length = uint8_t(la + lb + 1 + ls);
        return true;
    }
    s->kind = VM_SUPER_BIN_PUSH;
    s->length = uint8_t(la + lb + 1);
    return true;
}

// The loop's tables: the instructions' offsets and the superinstructions,
// whose first instructions take their forms.
VMFast::VMInline* ChooseSuperinstructions(const VMBuffer& b, uint8_t* forms, const uint8_t* slots, const int32_t* index,
                                          int32_t n) {
    Code c{b, forms, slots, index, {}, n};
    c.at.reserve(size_t(n) + 1);
    for (int32_t o = 0; o < b.size; o += VM_InstructionSize(Word(b.code, o))) c.at.push_back(o);
    c.at.push_back(b.size);
    std::vector<VMSuper> found;
    std::vector<int32_t> first;
    VMSuper s;
    for (int32_t k = 0; k < n; ++k) {
        if (!MatchSuper(c, k, &s)) continue;
        s.after = c.at[size_t(k + s.length)];
        s.afterK = k + s.length;
        s.targetK = s.kind == VM_SUPER_CMP_BRANCH || s.jumps ? index[s.target / 4] : 0;
        s.destIs = VM_DEST_OWN;
        if (s.kind != VM_SUPER_CMP_BRANCH && s.kind != VM_SUPER_BIN_PUSH && s.dest.type == VM_SOURCE_LOCAL) {
            if ((s.kind == VM_SUPER_TRI_STORE || s.kind == VM_SUPER_BIN_LOCAL_STORE) && s.x.slot == s.dest.slot)
                s.destIs = VM_DEST_X;
            else if (s.kind != VM_SUPER_TOP_BIN_STORE && s.a.type == VM_SOURCE_LOCAL && s.a.slot == s.dest.slot)
                s.destIs = VM_DEST_A;
        }
        found.push_back(s);
        first.push_back(k);
    }
    auto* inl = static_cast<VMFast::VMInline*>(KV_ALLOC(sizeof(VMFast::VMInline), true));
    inl->offsets = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t) * (uint64_t(n) + 1), true));
    std::memcpy(inl->offsets, c.at.data(), sizeof(int32_t) * (uint64_t(n) + 1));
    inl->superOf = static_cast<const VMSuper**>(KV_ALLOC(sizeof(VMSuper*) * (uint64_t(n) + 1), true));
    for (int32_t i = 0; i <= n; ++i) inl->superOf[i] = nullptr;
    inl->records = nullptr;
    inl->calls = static_cast<VMFast::VMCallSite*>(KV_ALLOC(sizeof(VMFast::VMCallSite) * (uint64_t(n) + 1), true));
    std::memset(static_cast<void*>(inl->calls), 0, sizeof(VMFast::VMCallSite) * (uint64_t(n) + 1));
    if (!found.empty()) {
        inl->records = static_cast<VMSuper*>(KV_ALLOC(sizeof(VMSuper) * found.size(), true));
        std::memcpy(static_cast<void*>(inl->records), found.data(), sizeof(VMSuper) * found.size());
        // The forms change once every match is made: matching reads the
        // instructions' own forms.
        for (size_t i = 0; i < found.size(); ++i) {
            const VMSuper& f = inl->records[i];
            inl->superOf[first[i]] = &f;
            forms[first[i]] = VM_SuperForm(f.kind, f.a.type, f.b.type);
        }
        for (size_t i = 0; i < found.size(); ++i) {
            VMSuper& f = inl->records[i];
            const VMSuper* h = f.jumps ? inl->superOf[f.targetK] : nullptr;
            if (f.kind == VM_SUPER_BIN_STORE && f.dest.type == VM_SOURCE_LOCAL && h &&
                h->kind == VM_SUPER_CMP_BRANCH && h->a.type == VM_SOURCE_LOCAL && h->a.slot == f.dest.slot &&
                h->b.type != VM_SOURCE_SELF && h->b.type != VM_SOURCE_FIELD)
                f.head = h;
        }
        // Then the shapes with code of their own (a test reads the head's).
        for (size_t i = 0; i < found.size(); ++i) {
            VMSuper& f = inl->records[i];
            const int32_t shape = VMFast::VM_SuperShapeOf(f);
            if (shape < 0) continue;
            f.shape = uint8_t(shape);
            forms[first[i]] = VM_ShapeForm(shape);
        }
    }
    return inl;
}

void FreeInline(VMFast::VMInline* inl) {
    if (!inl) return;
    KV_FREE(inl->offsets);
    KV_FREE(inl->superOf);
    KV_FREE(inl->records);
    KV_FREE(inl->calls);
    KV_FREE(inl);
}

// Why the code was refused, naming the instruction's offset; the refusal's
// message copies it at once (main thread only).
std::string g_refusal;

const char* Refuse(const char* why, int32_t offset) {
    g_refusal = std::string(why) + " at offset " + std::to_string(offset);
    return g_refusal.c_str();
}

const char* Check(const VMBuffer& b, int32_t* count) {
    if (b.size < 0 || (b.size & 3)) return "bytecode length is not a whole number of words";
    int32_t n = 0;
    for (int32_t o = 0; o < b.size;) {
        const uint32_t w = Word(b.code, o);
        if (!b.oldNumbering && !KnownOpcode(VM_Opcode(w))) return Refuse("unknown opcode", o);
        const int32_t size = VM_InstructionSize(w);
        if (size > b.size - o) return Refuse("operand runs past the end of the code", o);
        o += size;
        ++n;
    }
    *count = n;
    return nullptr;
}

}  // namespace

#define VM_SHAPE_ROW(K, A, B, OP, OP2, DEST, JUMPS, HEADB, HEADOP, CLEARS) \
    {K, A, B, OP, OP2, DEST, JUMPS, HEADB, HEADOP, CLEARS},
const VMSuperShape VMFast::kSuperShapes[VMFast::kSuperShapeCount] = {VM_SUPER_SHAPES(VM_SHAPE_ROW)};
#undef VM_SHAPE_ROW

int32_t VMFast::VM_SuperShapeOf(const VMSuper& s) {
    static_assert(kSuperShapeCount < 256, "a record keeps its shape in a byte");
    for (int32_t i = 0; i < kSuperShapeCount; ++i) {
        const VMSuperShape& p = kSuperShapes[i];
        if (p.kind != s.kind || p.a != s.a.type || p.b != s.b.type || p.op != s.op ||
            (p.clears != 0) != s.clearsNoInstance)
            continue;
        // A compare or a pushed result has nothing more to fix.
        if (s.kind == VM_SUPER_CMP_BRANCH || s.kind == VM_SUPER_BIN_PUSH) return i;
        const bool twoOps = s.kind == VM_SUPER_UNDER_STORE || s.kind == VM_SUPER_TRI_STORE ||
                            s.kind == VM_SUPER_BIN_LOCAL_STORE;
        if ((twoOps && p.op2 != s.op2) || p.destIs != s.destIs || (p.jumps != 0) != s.jumps) continue;
        if (p.headB == VM_SHAPE_NO_HEAD ? s.head != nullptr
                                        : !s.head || s.head->b.type != p.headB || s.head->op != p.headOp)
            continue;
        return i;
    }
    return -1;
}

namespace {
bool PrepareBuffer(VMBuffer* buffer, const char** error);
}  // namespace

bool VM_PrepareBuffer(VMBuffer* buffer, const char** error) {
    if (buffer->handlers) return true;
    // The handlers and instruction sizes come from the code as it is: the
    // breaks a debugger's breakpoints put in stand for other words.
    const bool breaks = g_BreakpointsInCode;
    if (breaks) Breakpoints_Restore();
    const bool ok = PrepareBuffer(buffer, error);
    if (breaks) Breakpoints_Apply();
    return ok;
}

namespace {

bool PrepareBuffer(VMBuffer* buffer, const char** error) {
    VMBuffer& b = *buffer;
    if (b.handlers) return true;
    b.releasePrepared = VM_ReleaseBuffer;
    if (!b.code && b.size > 0) {
        if (error) *error = "bytecode missing";
        return false;
    }
    if (PreparedCode** found = PreparedMap().Find(b.code)) {
        b.handlers = (*found)->handlers;
        b.inlineForms = (*found)->forms;
        b.instructionIndex = (*found)->instructionIndex;
        b.instructionInfo = (*found)->info;
        b.verifier = (*found)->verifier;
        b.localSlots = (*found)->localSlots;
        b.localSlotCount = (*found)->localSlotCount;
        b.supers = (*found)->inlineCode;
        ++(*found)->users;
        return true;
    }
    int32_t n = 0;
    if (const char* why = Check(b, &n)) {
        if (error) *error = why;
        return false;
    }
    const int32_t words = b.size / 4;
    auto* h = static_cast<VMHandler*>(KV_ALLOC(sizeof(VMHandler) * (uint64_t(n) + 1), true));
    auto* index = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t) * (uint64_t(words) + 1), true));
    auto* forms = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + 1, true));
    for (int32_t i = 0; i < words; ++i) index[i] = -1;
    int32_t k = 0;
    for (int32_t o = 0; o < b.size; ++k) {
        const uint32_t w = Word(b.code, o);
        index[o / 4] = k;
        h[k] = ChooseHandler(w, b.code + o + 4, &forms[k]);
        o += VM_InstructionSize(w);
    }
    // Reaching the end of the code is a valid branch target.
    index[words] = n;
    h[n] = VM_SlotHandler(VM_SLOT_EXIT);
    forms[n] = VM_INLINE_NONE;
    // Branch targets must start an instruction or be the end.
    for (int32_t o = 0; o < b.size;) {
        const uint32_t w = Word(b.code, o);
        if (IsBranchSlot(VM_Slot(w)) && Jumps(w)) {
            const int64_t target = int64_t(o) + VM_BranchBytes(w);
            if (target < 0 || target > b.size || index[target / 4] < 0) {
                KV_FREE(h);
                KV_FREE(index);
                KV_FREE(forms);
                if (error) *error = Refuse("branch target outside the code", o);
                return false;
            }
        }
        o += VM_InstructionSize(w);
    }
    auto* info = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + 1, true));
    auto* slots = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + 1, true));
    const int32_t slotCount = AssignLocalSlots(b, forms, n, slots);
    VMFast::VMInline* inl = ChooseSuperinstructions(b, forms, slots, index, n);
    auto* shared = new PreparedCode{h,     forms, inl, index, info, VM_NewVerifier(b.code, b.size, n, index, info),
                                    slots, slotCount, 1};
    PreparedMap().Insert(b.code, shared);
    b.handlers = h;
    b.inlineForms = forms;
    b.instructionIndex = index;
    b.instructionInfo = info;
    b.verifier = shared->verifier;
    b.localSlots = slots;
    b.localSlotCount = slotCount;
    b.supers = inl;
    return true;
}

}  // namespace

void VM_ReleaseBuffer(VMBuffer* buffer) {
    VMBuffer& b = *buffer;
    if (!b.handlers) return;
    // Call sites may hold this code's arrays.
    ++g_ScriptCallEpoch;
    b.handlers = nullptr;
    b.inlineForms = nullptr;
    b.instructionIndex = nullptr;
    b.instructionInfo = nullptr;
    b.verifier = nullptr;
    b.localSlots = nullptr;
    b.localSlotCount = 0;
    b.supers = nullptr;
    PreparedCode** found = g_preparedCode ? g_preparedCode->Find(b.code) : nullptr;
    if (!found) return;
    PreparedCode* shared = *found;
    if (--shared->users > 0) return;
    KV_FREE(shared->handlers);
    KV_FREE(shared->forms);
    FreeInline(shared->inlineCode);
    KV_FREE(shared->instructionIndex);
    KV_FREE(shared->info);
    KV_FREE(shared->localSlots);
    VM_FreeVerifier(shared->verifier);
    delete shared;
    g_preparedCode->Remove(b.code);
}

int32_t VM_PreparedCodeCount() { return g_preparedCode ? g_preparedCode->count : 0; }
