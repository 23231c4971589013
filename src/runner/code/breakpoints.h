// The debugger's breakpoints: at most 255 addresses of bytecode, each the
// start of an instruction of a loaded code entry, with the word the break
// instruction replaces and the condition bytes the debugger sent. A peer
// names the addresses, so an address that is not such a start is refused:
// nothing is ever written anywhere else.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t kBreakpointSlots = 256;
constexpr uint32_t kBreakInstruction = 0xFFFF0000u;

struct Breakpoint {
    uint64_t address = ~uint64_t(0);  // free
    uint32_t saved = 0;               // the instruction word the break replaces
    std::vector<uint8_t> condition;
};

// Set while the break instruction stands at every breakpoint (between Apply
// and Restore): the interpreter then checks each word it runs. Main thread.
extern bool g_BreakpointsInCode;

// Whether the address is the start of an instruction of a code entry's bytecode.
bool Breakpoint_IsInstructionStart(uint64_t address);
// Adds one (an address already set keeps its first entry); false when the
// address is no instruction start or the 255 usable slots are taken.
bool Breakpoint_Add(uint64_t address, const uint8_t* condition, uint32_t length);
bool Breakpoint_Remove(uint64_t address);
const Breakpoint* Breakpoint_Find(uint64_t address);
int32_t Breakpoint_Count();
// Writes the break instruction at every breakpoint, and puts the saved words
// back; Restore before anything reads the code, Apply after.
void Breakpoints_Apply();
void Breakpoints_Restore();
// Restores and forgets them all (a debugger's disconnection, shutdown).
void Breakpoints_ClearAll();
