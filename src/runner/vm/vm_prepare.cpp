// Preparing a bytecode buffer: one pass that checks what can be checked
// before running (opcodes, operand lengths, branch targets) and builds the
// handler and instruction-index arrays the loop dispatches through, so the
// loop never decodes an opcode.
#include <cstring>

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
    auto* shared =
        new PreparedCode{h, forms, index, info, VM_NewVerifier(b.code, b.size, n, index, info), slots, slotCount, 1};
    PreparedMap().Insert(b.code, shared);
    b.handlers = h;
    b.inlineForms = forms;
    b.instructionIndex = index;
    b.instructionInfo = info;
    b.verifier = shared->verifier;
    b.localSlots = slots;
    b.localSlotCount = slotCount;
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
    PreparedCode** found = g_preparedCode ? g_preparedCode->Find(b.code) : nullptr;
    if (!found) return;
    PreparedCode* shared = *found;
    if (--shared->users > 0) return;
    KV_FREE(shared->handlers);
    KV_FREE(shared->forms);
    KV_FREE(shared->instructionIndex);
    KV_FREE(shared->info);
    KV_FREE(shared->localSlots);
    VM_FreeVerifier(shared->verifier);
    delete shared;
    g_preparedCode->Remove(b.code);
}

int32_t VM_PreparedCodeCount() { return g_preparedCode ? g_preparedCode->count : 0; }
