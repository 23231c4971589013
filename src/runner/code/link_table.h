// The code link table: how the compiled game code and the runner meet.
//
// Compiled code names everything it uses by text: the variables it reads and
// writes, the builtins it calls, the functions it refers to. The compiler
// emits small records with an id field for each; the runner fills the ids in
// while the data file loads, so that afterwards compiled code never looks a
// name up again. The program hands its table to the runner once, before the
// load (CodeLink_SetProgramTable); the loader copies it (CodeLinkTable_Init)
// and binds it in two passes around the chunk walk. With no program table
// the game's code is interpreted and neither pass runs.
//
// Main thread only, during loading.
#pragma once
#include <cstdint>

struct ScriptStackFrame;

struct CodeLinkVarRef {
    const char* name;
    int32_t id;  // -1 as emitted, the variable id after binding
};

struct CodeLinkBuiltinRef {
    const char* name;
    int32_t index;  // 0 as emitted, the builtin's callable id after binding (-1: no such builtin)
};

struct CodeLinkEntry {
    const char* name;           // the compiled function's name, which tells its kind
    void* function;             // a KVLEventFunction or KVLScriptFunction (code.h)
    CodeLinkVarRef* reference;  // the function as a value, or null; its id is 100000 + the entry's index as emitted
};

// Whether a compiled function is a script (a KVLScriptFunction) rather than an
// event (a KVLEventFunction): its name tells, and each must be called as what it is.
bool CodeLink_IsScriptEntry(const CodeLinkEntry* entry);

struct CodeLinkTable {
    const uint8_t* embeddedData;  // a data file inside the executable, or null
    uint32_t embeddedSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t codeCount;
    CodeLinkVarRef** variableRefs;     // null-terminated; the first globalVariableCount name user variables
    CodeLinkBuiltinRef** builtinRefs;  // null-terminated
    CodeLinkEntry* codeEntries;        // codeCount entries, by code index
    ScriptStackFrame** stackTraceHead;
};

// The loader's copy of the program's table, null until the load makes it
// (and with no program table).
extern CodeLinkTable* g_CodeLinkTable;

// The program's table (the compiled game, or a test's functions); null
// removes it. The table and everything it points to stay the caller's and
// must live while a game runs; binding writes the ids into its records.
// Unasserted: main installs it before the runner marks the main thread.
void CodeLink_SetProgramTable(const CodeLinkTable* table);
const CodeLinkTable* CodeLink_GetProgramTable();

// Fills the record from the program's table and puts every reference record
// back as the compiler emits it (variables -1, builtins 0, a code entry's
// reference 100000 + its index), so that a second load in the same process
// binds them afresh; false (record zeroed) when the program has none.
bool CodeLinkTable_Init(CodeLinkTable* record);

// Pass 1, before the chunk walk: sizes the variable tables for the record's
// global and instance counts (the VARI chunk's counts when the record's are
// 0) and gives the first (global count) variable references their ids in
// order. The counts used go to the outputs.
void CodeLink_BindGlobals(int32_t variGlobalCount, int32_t variInstanceCount, int32_t* globalCount,
                          int32_t* instanceCount);
// Pass 2, after the chunk walk: variable references, builtin references and
// the code entries' references by name. A builtin reference whose name no
// builtin has binds to -1 and is reported on the system console ("Unable to
// find builtin %s for compiled code\n"). Logs the timing line.
void CodeLink_BindAll();
// The builtin references left at -1 by the last CodeLink_BindAll.
int32_t CodeLink_UnresolvedBuiltinCount();

// The stack-trace head compiled code keeps current: the link record's, else
// the runner's own.
ScriptStackFrame** CodeLink_StackTraceHead();
