// Interim instruction handlers and VM_Error until their owner's are merged.
#include <cstdlib>
#include <cstring>

#include "runner/code/error.h"
#include "runner/code/vm_internal.h"
#include "runner/code/vm_ops.h"

void VM_Error(VMFrame* frame, const char* text) {
    if (Error_IsSuppressed()) {
        if (frame) {
            frame->pc = frame->codeSize;
            frame->nesting = 0;
        }
        Error_RaiseText(text);
        return;
    }
    Error_ShowUnhandled(text);
    std::exit(-1);
}

namespace {
uint8_t* Missing(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
    VM_Error(frame, "Unhandled instruction");
    return sp;
}
}  // namespace

uint8_t* VM_DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame*) {
    const int32_t v = VM_Field16(word);
    sp -= 4;
    std::memcpy(sp, &v, 4);
    return sp;
}

uint8_t* VM_DoPopNullValue(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame*) {
    const uint32_t type = VM_FirstType(word);
    if (type == VM_TYPE_VARIABLE) {
        RValue v;
        VM_Load(&v, sp);
        RValue_Release(&v);
    }
    return sp + VM_STACK_CELL[type];
}

#define VM_MISSING(name) \
    uint8_t* name(uint32_t w, uint8_t* sp, const uint8_t* o, VMFrame* f) { return Missing(w, sp, o, f); }
VM_MISSING(VM_DoPush)
VM_MISSING(VM_DoPushBuiltin)
VM_MISSING(VM_DoPop)
VM_MISSING(VM_DoDup)
VM_MISSING(VM_DoConv)
VM_MISSING(VM_DoMul)
VM_MISSING(VM_DoDiv)
VM_MISSING(VM_DoRem)
VM_MISSING(VM_DoMod)
VM_MISSING(VM_DoAdd)
VM_MISSING(VM_DoSub)
VM_MISSING(VM_DoAnd)
VM_MISSING(VM_DoOr)
VM_MISSING(VM_DoXor)
VM_MISSING(VM_DoNeg)
VM_MISSING(VM_DoNot)
VM_MISSING(VM_DoShl)
VM_MISSING(VM_DoShr)
VM_MISSING(VM_DoSet)

VMHandler VM_FastHandler(uint32_t) { return nullptr; }
