// The data file's EXTN chunk: the extension packages with their files,
// functions and options, read into the package table of the extension
// builtins (builtins/extension_functions.h), and the walks that run each
// file's initialization and finalization function. Main thread only.
#pragma once
#include <cstdint>

// Reads the chunk (payload inside the loaded image) into the package table.
// Every offset and count is checked against the chunk: false, with the
// table left empty and the reason in *why (a static text), for one that
// leaves it.
bool Extension_LoadChunk(const uint8_t* payload, uint32_t length, const char** why);

// Runs the init function of every file of every package in order: the
// compiled script "kvl_Script_" + name when there is one, else the
// package's native function of that name. A name that neither answers is
// logged ("Could not locate initialization function %s") and the walk goes
// on with the next file; false when a script's init fails (the walk stops).
bool Extension_Initialize();
// The same over the files' final functions, at game end.
bool Extension_RunFinalFunctions();
