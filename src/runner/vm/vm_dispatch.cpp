// The handler of each dispatch slot.
#include "runner/vm/vm_internal.h"
#include "runner/vm/vm_ops.h"

namespace {

uint8_t* PopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
    if (word >= 0xFF000000u) return VM_DoBreak(word, sp, operand, frame, true);
    return VM_DoPopNullValue(word, sp, operand, frame);
}

const VMHandler kSlots[32] = {
    VM_DoPush,       DoPushLocal,    DoPushGlobal,       VM_DoPushBuiltin, VM_DoPushI,   VM_DoPop,      VM_DoDup,
    VM_DoConv,       VM_DoMul,       VM_DoDiv,          VM_DoRem,         VM_DoMod,     VM_DoAdd,      VM_DoSub,
    VM_DoAnd,        VM_DoOr,        VM_DoXor,          VM_DoNeg,         VM_DoNot,     VM_DoShl,      VM_DoShr,
    VM_DoSet,        VM_DoBranch,    VM_DoBranchTrue,   VM_DoBranchFalse, VM_DoCall,    VM_DoPushEnv,  VM_DoPopEnv,
    VM_DoRet,        VM_DoExit,      PopNull,           PopNull,
};

}  // namespace

VMHandler VM_SlotHandler(uint32_t slot) { return kSlots[slot & 31]; }
