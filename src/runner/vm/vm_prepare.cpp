// Preparing a bytecode buffer: one pass that checks what can be checked
// before running (opcodes, operand lengths, branch targets) and builds the
// handler and instruction-index arrays the loop dispatches through, so the
// loop never decodes an opcode.
#include <cstring>
#include <vector>

#include "runner/base/hashmap.h"
#include "runner/base/memory.h"
#include "runner/vm/vm.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"

namespace {

// The arrays of one piece of code, shared by every buffer over it (a script
// and the functions declared inside it) and freed with the last of them.
struct PreparedCode {
    VMHandler* handlers;
    uint8_t* forms;
    VMFast::VMSuper* supers;
    uint16_t* superAt;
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

VMHandler ChooseHandler(uint32_t word, const uint8_t* operand, uint8_t* form) {
    const uint32_t slot = VM_Slot(word);
    *form = VM_INLINE_NONE;
    if (word >= 0xFF000000u) return VM_BreakHandler;
    if (slot == VM_SLOT_CALL && VM_FirstType(word) == VM_TYPE_INT && (word & VM_OPERAND_BIT)) {
        int32_t id;
        std::memcpy(&id, operand, 4);
        if (id >= 0 && id < 100000) return VM_CallBuiltinFast;
        if (id >= 100000 && id <= 500000 && id != 499999) return VM_CallScriptFast;
    }
    if (VMHandler fast = VM_FastHandler(word, form)) return fast;
    // The slot's own handler; the loop runs the plain cases of some inline.
    const uint32_t type = VM_FirstType(word);
    const bool operandFollows = (word & VM_OPERAND_BIT) != 0;
    switch (slot) {
        case VM_SLOT_PUSH:
            if (operandFollows && (type == VM_TYPE_DOUBLE || type == VM_TYPE_LONG)) *form = VM_INLINE_PUSH8;
            if (operandFollows && (type == VM_TYPE_INT || type == VM_TYPE_BOOL)) *form = VM_INLINE_PUSH4;
            break;
        case VM_SLOT_PUSHI: *form = VM_INLINE_PUSHI; break;
        case VM_SLOT_ADD: *form = VM_INLINE_ADD; break;
        case VM_SLOT_SUB: *form = VM_INLINE_SUB; break;
        case VM_SLOT_MUL: *form = VM_INLINE_MUL; break;
        case VM_SLOT_SET: *form = VM_INLINE_SET; break;
        case VM_SLOT_B: *form = VM_INLINE_B; break;
        case VM_SLOT_BT: *form = VM_INLINE_BT; break;
        case VM_SLOT_BF: *form = VM_INLINE_BF; break;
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
        if (VMFast::SlotForm(forms[k], VMFast::Operand(b.code + o + 4))) {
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

// Cell type a source leaves on the stack.
uint32_t SourceType(const VMSource& s) {
    return s.type == VM_SOURCE_CONST ? uint32_t(VM_TYPE_DOUBLE) : uint32_t(VM_TYPE_VARIABLE);
}

// The source instruction k pushes, if it is one a superinstruction takes.
bool SourceAt(const VMBuffer& b, const uint8_t* forms, const uint8_t* slots, int32_t k, int32_t o, VMSource* s,
              bool* clears) {
    const uint32_t w = Word(b.code, o);
    const uint32_t op = VMFast::Operand(b.code + o + 4);
    *s = VMSource{};
    switch (forms[k]) {
        case VM_INLINE_PUSHL:
        case VM_INLINE_PUSH_LOCAL:
            if (!VMFast::SlotForm(forms[k], op)) return false;
            s->type = VM_SOURCE_LOCAL;
            s->slot = slots[k];
            s->op = op;
            if (forms[k] == VM_INLINE_PUSH_LOCAL) *clears = true;
            return true;
        case VM_INLINE_PUSH_ARG:
            if ((op & VMFast::kPlainRefMask) != VMFast::kPlainRef) return false;
            s->type = VM_SOURCE_ARG;
            s->op = op;
            *clears = true;
            return true;
        case VM_INLINE_PUSH8:
            if (VM_FirstType(w) != VM_TYPE_DOUBLE) return false;
            s->type = VM_SOURCE_CONST;
            std::memcpy(&s->constant, b.code + o + 4, 8);
            return true;
        default: return false;
    }
}

// The arithmetic of instruction k over a left cell of type left and a right
// one of type right: its inline form, or 0.
uint8_t ArithmeticAt(const uint8_t* forms, int32_t k, uint32_t w, uint32_t left, uint32_t right) {
    const uint8_t form = forms[k];
    if (form != VM_INLINE_ADD && form != VM_INLINE_SUB && form != VM_INLINE_MUL) return 0;
    return VM_SecondType(w) == left && VM_FirstType(w) == right ? form : 0;
}

// A store of the whole value on top into a local through its slot.
bool StoreAt(const VMBuffer& b, const uint8_t* forms, const uint8_t* slots, int32_t k, int32_t o, VMSuper* s) {
    const uint32_t op = VMFast::Operand(b.code + o + 4);
    if (forms[k] != VM_INLINE_POP_LOCAL || !VMFast::SlotForm(forms[k], op)) return false;
    s->destSlot = slots[k];
    s->destOp = op;
    return true;
}

// Finds the superinstruction that starts at instruction k (offset o), if any.
bool MatchSuper(const VMBuffer& b, const uint8_t* forms, const uint8_t* slots, const int32_t* index, int32_t n,
                int32_t k, int32_t o, VMSuper* s) {
    *s = VMSuper{};
    s->fallback = forms[k];
    int32_t at[4] = {o, 0, 0, 0};
    for (int32_t i = 1; i < 4; ++i)
        at[i] = at[i - 1] < b.size ? at[i - 1] + VM_InstructionSize(Word(b.code, at[i - 1])) : b.size;
    auto exists = [&](int32_t i) { return k + i < n && at[i] < b.size; };
    uint32_t w[4] = {};
    for (int32_t i = 0; i < 4; ++i) w[i] = exists(i) ? Word(b.code, at[i]) : 0;
    // push b, arithmetic, pop: the left value is the one on top.
    if (exists(2) && SourceAt(b, forms, slots, k, o, &s->b, &s->clearsNoInstance)) {
        if (const uint8_t arith = ArithmeticAt(forms, k + 1, w[1], VM_TYPE_VARIABLE, SourceType(s->b));
            arith && StoreAt(b, forms, slots, k + 2, at[2], s)) {
            s->kind = VM_SUPER_TOP_BIN_STORE;
            s->op = arith;
            s->length = 3;
            s->a.type = VM_SOURCE_TOP;
            s->after = at[3];
            return true;
        }
    }
    *s = VMSuper{};
    s->fallback = forms[k];
    if (!exists(2) || !SourceAt(b, forms, slots, k, o, &s->a, &s->clearsNoInstance) ||
        s->a.type == VM_SOURCE_CONST || !SourceAt(b, forms, slots, k + 1, at[1], &s->b, &s->clearsNoInstance))
        return false;
    const uint32_t right = SourceType(s->b);
    if (forms[k + 2] == VM_INLINE_SET && VM_SecondType(w[2]) == VM_TYPE_VARIABLE && VM_FirstType(w[2]) == right) {
        const uint32_t compare = (w[2] >> 8) & 0xF;
        const uint8_t branch = exists(3) ? forms[k + 3] : uint8_t(VM_INLINE_NONE);
        if (compare < 1 || compare > 6 || (branch != VM_INLINE_BT && branch != VM_INLINE_BF)) return false;
        s->kind = VM_SUPER_CMP_BRANCH;
        s->op = uint8_t(compare);
        s->length = 4;
        s->branchIfTrue = branch == VM_INLINE_BT;
        s->after = at[3] + VM_InstructionSize(w[3]);
        s->target = at[3] + VM_BranchBytes(w[3]);
        return s->target >= 0 && s->target <= b.size && index[s->target / 4] >= 0;
    }
    const uint8_t arith = ArithmeticAt(forms, k + 2, w[2], VM_TYPE_VARIABLE, right);
    if (!arith) return false;
    s->op = arith;
    if (exists(3) && StoreAt(b, forms, slots, k + 3, at[3], s)) {
        s->kind = VM_SUPER_BIN_STORE;
        s->length = 4;
        s->after = at[3] + VM_InstructionSize(w[3]);
        return true;
    }
    s->kind = VM_SUPER_BIN_PUSH;
    s->length = 3;
    s->after = at[3];
    return true;
}

void ChooseSuperinstructions(const VMBuffer& b, uint8_t* forms, const uint8_t* slots, const int32_t* index, int32_t n,
                             VMSuper** supers, uint16_t** superAt) {
    std::vector<VMSuper> found(1);
    std::vector<uint16_t> at(size_t(n) + 1, 0);
    VMSuper s;
    int32_t k = 0;
    for (int32_t o = 0; o < b.size && found.size() < 0xFFFF; ++k) {
        if (MatchSuper(b, forms, slots, index, n, k, o, &s)) {
            s.afterK = index[s.after / 4];
            s.shape = VMFast::SuperShape(s.kind, s.a.type, s.b.type);
            s.targetK = s.kind == VM_SUPER_CMP_BRANCH ? index[s.target / 4] : 0;
            at[size_t(k)] = uint16_t(found.size());
            found.push_back(s);
        }
        o += VM_InstructionSize(Word(b.code, o));
    }
    *supers = nullptr;
    *superAt = nullptr;
    if (found.size() > 1) {
        *supers = static_cast<VMSuper*>(KV_ALLOC(sizeof(VMSuper) * found.size(), true));
        std::memcpy(static_cast<void*>(*supers), found.data(), sizeof(VMSuper) * found.size());
        *superAt = static_cast<uint16_t*>(KV_ALLOC(sizeof(uint16_t) * at.size(), true));
        std::memcpy(*superAt, at.data(), sizeof(uint16_t) * at.size());
        for (int32_t i = 0; i < n; ++i)
            if (at[size_t(i)]) forms[i] = VM_INLINE_SUPER;
    }
}

const char* Check(const VMBuffer& b, int32_t* count) {
    if (b.size < 0 || (b.size & 3)) return "bytecode length is not a whole number of words";
    int32_t n = 0;
    for (int32_t o = 0; o < b.size;) {
        const uint32_t w = Word(b.code, o);
        if (!b.oldNumbering && !KnownOpcode(VM_Opcode(w))) return "unknown opcode";
        const int32_t size = VM_InstructionSize(w);
        if (size > b.size - o) return "operand runs past the end of the code";
        o += size;
        ++n;
    }
    *count = n;
    return nullptr;
}

}  // namespace

bool VM_PrepareBuffer(VMBuffer* buffer, const char** error) {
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
        b.supers = (*found)->supers;
        b.superAt = (*found)->superAt;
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
                if (error) *error = "branch target outside the code";
                return false;
            }
        }
        o += VM_InstructionSize(w);
    }
    auto* info = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + 1, true));
    auto* slots = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + 1, true));
    const int32_t slotCount = AssignLocalSlots(b, forms, n, slots);
    VMFast::VMSuper* supers = nullptr;
    uint16_t* superAt = nullptr;
    ChooseSuperinstructions(b, forms, slots, index, n, &supers, &superAt);
    auto* shared = new PreparedCode{h,     forms, supers, superAt, index, info, VM_NewVerifier(b.code, b.size, n, index, info),
                                    slots, slotCount, 1};
    PreparedMap().Insert(b.code, shared);
    b.handlers = h;
    b.inlineForms = forms;
    b.instructionIndex = index;
    b.instructionInfo = info;
    b.verifier = shared->verifier;
    b.localSlots = slots;
    b.localSlotCount = slotCount;
    b.supers = supers;
    b.superAt = superAt;
    return true;
}

void VM_ReleaseBuffer(VMBuffer* buffer) {
    VMBuffer& b = *buffer;
    if (!b.handlers) return;
    b.handlers = nullptr;
    b.inlineForms = nullptr;
    b.instructionIndex = nullptr;
    b.instructionInfo = nullptr;
    b.verifier = nullptr;
    b.localSlots = nullptr;
    b.localSlotCount = 0;
    b.supers = nullptr;
    b.superAt = nullptr;
    PreparedCode** found = g_preparedCode ? g_preparedCode->Find(b.code) : nullptr;
    if (!found) return;
    PreparedCode* shared = *found;
    if (--shared->users > 0) return;
    KV_FREE(shared->handlers);
    KV_FREE(shared->forms);
    KV_FREE(shared->supers);
    KV_FREE(shared->superAt);
    KV_FREE(shared->instructionIndex);
    KV_FREE(shared->info);
    KV_FREE(shared->localSlots);
    VM_FreeVerifier(shared->verifier);
    delete shared;
    g_preparedCode->Remove(b.code);
}

int32_t VM_PreparedCodeCount() { return g_preparedCode ? g_preparedCode->count : 0; }
