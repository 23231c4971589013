// Interim: the variable, arithmetic and comparison instructions until their
// owner's handlers are merged. Every one of them stops the game except the few
// the interpreter's own tests need.
#pragma once
#include "runner/code/vm.h"

uint8_t* VM_DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPushI(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPopNullValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
