// The process entry of the runner: everything main() does.
#pragma once

int Runner_Main(int argc, char** argv);

// Connects the floors of the runner where a lower one reaches a higher one
// through a hook: the error report behind Error_Raise, the instance model
// behind values, the interpreter behind the code runner. The entry calls it
// first thing; so does every program that uses the runner without it (tests,
// benchmarks).
void Runner_InstallHooks();

// Registers every builtin family in its fixed order (their ids follow it);
// the first pass over the data file calls it once the header is read.
void InitKVLFunctions();
