// What the interpreter's own files share beyond vm.h.
#pragma once
#include <cstring>

#include "runner/code/vm.h"

// Handlers chosen at preparation in place of a slot's.
uint8_t* VM_BreakHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The fast store and conversion handlers of the variable instructions for
// this word, or null.
VMHandler VM_FastHandler(uint32_t word);

// Instructions of this module installed by slot.
uint8_t* VM_DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

int32_t VM_PreparedCodeCount();

// Switches the frame to run the buffer from pc: prepares it and takes its
// arrays. False (after VM_Error) when the code is malformed or pc is no
// instruction start.
bool VM_EnterBuffer(VMFrame* frame, VMBuffer* buffer, int32_t pc);

inline VMCallMarker* VM_Marker(uint8_t* at) { return reinterpret_cast<VMCallMarker*>(at); }
inline uint8_t* VM_BlockEnd(const VMFrame* f) { return f->stackBlock + f->stackSize; }

// Raw 16-byte moves of values on the stack (cells need not be aligned).
inline void VM_Load(RValue* out, const uint8_t* at) { std::memcpy(static_cast<void*>(out), at, sizeof(RValue)); }
inline void VM_Store(uint8_t* at, const RValue* v) { std::memcpy(at, static_cast<const void*>(v), sizeof(RValue)); }

// The script-exception state.
struct VMTryRecord {
    VMTryRecord* next;
    ZZObjectBase* self;
    ZZObjectBase* other;
    int32_t stackDistance;  // handler's stack position, from the block's end
    int32_t catchPosition;
    int32_t finallyPosition;
    int32_t argumentCount;
    int32_t argumentDistance;  // from the block's end
    int32_t rootDepth;
};

// The handler a dispatch found; frame null when none is waiting.
struct VMHandlerRecord {
    VMFrame* frame;
    uint8_t* sp;
    int32_t argumentCount;
    RValue* arguments;
    int32_t rootDepth;
};
extern VMHandlerRecord g_VMHandler;
extern bool g_VMPendingThrow;
extern RValue g_VMPendingValue;
extern bool g_VMDispatching;

// Whether some frame has a try record with a catch or finally position.
bool VM_HasTryHandler();
// Makes the value the pending exception and moves control to its handler, or
// throws it out of the interpreter when there is none.
void JS_Throw(const RValue* value);
void JS_DispatchThrow();
void JS_ThrowReferenceError(const char* message);

// Frees the try records of a marker.
void VM_FreeTryRecords(VMCallMarker* marker);

// Registers @@try_hook@@, @@try_unhook@@, @@throw@@, @@finish_catch@@,
// @@finish_finally@@ and debug_get_callstack.
void VM_RegisterBuiltins();
