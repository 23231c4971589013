// The interpreter's operand instructions: arithmetic and logic, the
// comparison, the conversion, and the variable access instructions, all in
// the handler form of vm.h (word, stack pointer, operand address, frame ->
// new stack pointer).
//
// Operands sit on the stack in typed cells (vm.h's VM_STACK_CELL): raw reals,
// floats, int32, int64, bools (int32 0/1), string cells (a RefString* owning
// one reference) and variable cells (a whole RValue). The top operand is the
// right-hand one; the one below it the left-hand one. Each handler consumes
// its operands' references (also when it raises) and gives its result its own.
#pragma once
#include <cstdint>

#include "runner/vm/vm.h"

// ---- arithmetic and logic ---------------------------------------------------------------
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// The generic route of the two-operand instruction of the word's slot, which
// the typed fast paths of the handlers above stand in for (tests hold the two
// to the same results).
uint8_t* VM_DoBinaryGeneric(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// ---- comparison and conversion ----------------------------------------------------------
// set: pops both operands, pushes a 32-bit 0 or 1 (kind in bits 8-11).
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// set's generic route (see VM_DoBinaryGeneric).
uint8_t* VM_DoSetGeneric(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// ---- variable access ----------------------------------------------------------------------
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* Pop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// Discards the top value; words of 0xFF000000 and above are break instructions.
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// Chosen when a buffer is prepared: a variable value into a local with a
// fixed scope, and an int32 into a variable cell.
uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConvIntToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// The copy step of every push of a variable for counted kinds: a string gains
// a reference; an array gains one (and the current array owner when it has
// none) while copy-on-write is on; arrays and structs pass the write barrier
// with the innermost root as container. Flags and kind are the caller's.
void RValue_CopyRefCounted(RValue* destination, const RValue* source);

// The string of the data file's list that push.s copies (tests install
// their own); null when the index has no string.
using VMStringLookup = const char* (*)(uint32_t index);
void VM_SetStringLookup(VMStringLookup lookup);
// The strings of a debugger's request that its watch and condition code
// pushes (type 7): set only while that code runs (null: none, a null string).
void VM_SetRequestStringLookup(VMStringLookup lookup);

// ---- the names the dispatch table installs --------------------------------------------------
constexpr VMHandler VM_DoPush = DoPush;
constexpr VMHandler VM_DoPushBuiltin = DoPushBuiltin;
constexpr VMHandler VM_DoPushI = DoPushI;
constexpr VMHandler VM_DoPop = Pop;
constexpr VMHandler VM_DoDup = DoDup;
constexpr VMHandler VM_DoConv = DoConv;
constexpr VMHandler VM_DoMul = DoMul;
constexpr VMHandler VM_DoDiv = DoDiv;
constexpr VMHandler VM_DoRem = DoRem;
constexpr VMHandler VM_DoMod = DoMod;
constexpr VMHandler VM_DoAdd = DoAdd;
constexpr VMHandler VM_DoSub = DoSub;
constexpr VMHandler VM_DoAnd = DoAnd;
constexpr VMHandler VM_DoOr = DoOr;
constexpr VMHandler VM_DoXor = DoXor;
constexpr VMHandler VM_DoNeg = DoNeg;
constexpr VMHandler VM_DoNot = DoNot;
constexpr VMHandler VM_DoShl = DoShl;
constexpr VMHandler VM_DoShr = DoShr;
constexpr VMHandler VM_DoSet = DoSet;
constexpr VMHandler VM_DoPopNullValue = DoPopNull;
