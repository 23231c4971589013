// The process entry of the runner: everything main() does.
#pragma once
#include <cstdint>
#include <span>

int Runner_Main(int argc, char** argv);

// Connects the floors of the runner where a lower one reaches a higher one
// through a hook: the error report behind Error_Raise, the instance model
// behind values, the interpreter behind the code runner. The entry calls it
// first thing; so does every program that uses the runner without it (tests,
// benchmarks).
void Runner_InstallHooks();

// The services start-up installs for the floors below: what the error report
// names (rooms, objects, the running bytecode's position) and clears (input),
// the error form, what the builtin variables read (keyboard, mouse through the
// views, the save area, the frame's work time), the interpreter's message pump,
// the collector's engine roots and the run's window hooks. Owners this program
// does not have stay unset. Runner_Startup calls it; shutdown uninstalls them.
void Runner_InstallServices();
void Runner_UninstallServices();

// What run calls of the rollback floor, a floor above this one: its builtins
// and variables, which InitKVLFunctions and the builtin variables register in
// their places of the fixed order, and its shutdown (the session and its
// saved frames let go before the collector's objects go). src/main.cpp
// installs them before Runner_Main; a program that does not has none.
struct RollbackHooks {
    void (*functions)();
    void (*variables)();
    void (*shutdown)();
};
void Runner_SetRollbackHooks(const RollbackHooks& hooks);
const RollbackHooks& Runner_GetRollbackHooks();

// Registers every builtin family in its fixed order (their ids follow it);
// the first pass over the data file calls it once the header is read.
void InitKVLFunctions();
// A family of builtins as InitKVLFunctions registered it last: its label and
// the ids it took, first to end - 1 (none when first == end).
struct BuiltinFamilyIds {
    const char* label;
    int32_t first;
    int32_t end;
};
std::span<const BuiltinFamilyIds> InitKVLFunctions_Families();
