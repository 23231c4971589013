// Puts the script runtime back as a new game finds it: errors, the collector,
// variable names, builtins, scripts, the struct and method runtime, the
// compiled-code state, the global object, run settings and game options. Tests
// of compiled code call it in set-up and tear-down.
#pragma once
#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/link_table.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/vm/vm.h"
#include "runner/world/object_table.h"

inline void RuntimeState_Reset() {
    Error_Reset();
    Error_SetServices({});
    Error_SetThrowing(false);
    CompiledRuntime_Reset();
    CCode_FreeTable();
    Script_Free();
    Script_SetRuntimeHooks({});
    CodeLink_SetProgramTable(nullptr);
    Function_FreeTable();
    Function_SetExtensionLookup(nullptr);
    BuiltinVar_FreeTable();
    Variable_Global_Free();
    Variable_Free();
    ObjectTable_Free();
    StructRuntime_Shutdown();
    g_CurrentArrayOwner = nullptr;
    g_StackTraceHead = nullptr;
    PendingIndexError.pending = 0;
    GC_SetGlobalObjects(nullptr, nullptr);
    GC_Init();
    StructRuntime_Init();
    RunSettings_Shutdown();
    g_GameOptions.flags = 0;
}

// The runtime's own builtins that running code calls by their internal names
// (@@NewKVLObject@@, @@try_hook@@, @@throw@@, ...) and the method builtins.
inline void RuntimeState_RegisterBuiltins() {
    JS_RegisterInternalBuiltins();
    VM_RegisterBuiltins();
    Method_RegisterBuiltins();
}

// The global variables object and the global object container, as the loader
// makes them.
inline ZZObjectBase* RuntimeState_MakeGlobals() {
    ZZObjectBase* global = Variable_CreateGlobalObject();
    GC_SetAllocationGeneration(0);
    return global;
}
