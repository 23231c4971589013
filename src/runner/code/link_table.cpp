#include "runner/code/link_table.h"

#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/scripts.h"
#include "runner/code/stacktrace.h"
#include "runner/core/variables.h"

CodeLinkTable* g_CodeLinkTable = nullptr;

namespace {
const CodeLinkTable* g_programTable = nullptr;
int32_t g_unresolvedBuiltins = 0;
}  // namespace

void CodeLink_SetProgramTable(const CodeLinkTable* table) { g_programTable = table; }
const CodeLinkTable* CodeLink_GetProgramTable() {
    KV_ASSERT(Thread_IsMain());
    return g_programTable;
}

bool CodeLinkTable_Init(CodeLinkTable* record) {
    KV_ASSERT(Thread_IsMain());
    if (!g_programTable) {
        *record = {};
        return false;
    }
    *record = *g_programTable;
    for (CodeLinkVarRef** r = record->variableRefs; r && *r; ++r) (*r)->id = -1;
    for (CodeLinkBuiltinRef** r = record->builtinRefs; r && *r; ++r) (*r)->index = 0;
    for (int32_t i = 0; record->codeEntries && i < record->codeCount; ++i)
        if (CodeLinkVarRef* ref = record->codeEntries[i].reference) ref->id = CALLABLE_SCRIPT_BASE + i;
    return true;
}

void CodeLink_BindGlobals(int32_t variGlobalCount, int32_t variInstanceCount, int32_t* globalCount,
                          int32_t* instanceCount) {
    KV_ASSERT(Thread_IsMain());
    int32_t g = variGlobalCount;
    int32_t n = variInstanceCount;
    const CodeLinkTable* t = g_CodeLinkTable;
    if (t && t->globalVariableCount > 0) g = t->globalVariableCount;
    if (t && t->instanceVariableCount > 0) n = t->instanceVariableCount;
    Variable_InitTables(g, n, 0);
    // The first g references name the user variables; they take their ids in
    // order. The list is null-terminated, which bounds a count that overstates it.
    if (t && t->variableRefs) {
        for (int32_t i = 0; i < g && t->variableRefs[i]; ++i) {
            CodeLinkVarRef* ref = t->variableRefs[i];
            ref->id = Variable_FindOrAddSlot(ref->name);
        }
    }
    if (globalCount) *globalCount = g;
    if (instanceCount) *instanceCount = n;
}

void CodeLink_BindAll() {
    KV_ASSERT(Thread_IsMain());
    const CodeLinkTable* t = g_CodeLinkTable;
    g_unresolvedBuiltins = 0;
    if (!t) return;
    const int64_t t0 = Timing_GetMicros();

    int32_t varCount = 0;
    for (CodeLinkVarRef** r = t->variableRefs; r && *r; ++r, ++varCount) {
        CodeLinkVarRef* ref = *r;
        if (ref->id >= VARIABLE_USER_BASE) {
            // Already numbered by the first pass: the name keeps that id.
            Variable_AddName(ref->name, ref->id);
        } else {
            ref->id = Variable_FindCompiledId(ref->name);
        }
    }

    const int64_t t1 = Timing_GetMicros();
    int32_t builtinCount = 0;
    for (CodeLinkBuiltinRef** r = t->builtinRefs; r && *r; ++r, ++builtinCount) {
        CodeLinkBuiltinRef* ref = *r;
        int32_t id = -1;
        Function_Find(ref->name, &id);
        ref->index = id;
        if (id < 0) {
            ++g_unresolvedBuiltins;
            SystemConsole.Output("Unable to find builtin %s for compiled code\n", ref->name ? ref->name : "(null)");
        }
    }

    const int64_t t2 = Timing_GetMicros();
    // A script asset may carry a name of its own (a library's scripts are
    // named as their scripts are called): the asset that runs an entry is
    // then the function's, for its statics and for `new` with it.
    std::vector<int32_t> scriptOfEntry(t->codeEntries ? t->codeCount : 0, -1);
    for (int32_t s = Script_GetCount() - 1; s >= 0; --s) {
        const CScript* script = Script_GetByIndex(s);
        const int32_t entry = script ? int32_t(uint32_t(script->codeIndex) & 0x7FFFFFFFu) : -1;
        if (entry >= 0 && entry < int32_t(scriptOfEntry.size())) scriptOfEntry[entry] = CALLABLE_SCRIPT_BASE + s;
    }
    for (int32_t i = 0; t->codeEntries && i < t->codeCount; ++i) {
        const CodeLinkEntry& e = t->codeEntries[i];
        if (!e.reference) continue;
        int32_t id = -1;
        Function_Find(e.name, &id);
        if (id <= 0) id = scriptOfEntry[i];
        // Names that are not scripts (events, room creation code) keep the
        // emitted 100000 + index.
        if (id > 0) e.reference->id = id;
    }

    const int64_t t3 = Timing_GetMicros();
    const int64_t t4 = Timing_GetMicros();
    GameConsole.Output("ZZC lookup took %d (%d) (%d) (%d) ms with %d userfuncs %d patched funcs %d vars\n",
                       static_cast<int>((t3 - t0) / 1000), static_cast<int>((t1 - t0) / 1000),
                       static_cast<int>((t2 - t1) / 1000), static_cast<int>((t4 - t2) / 1000), t->codeCount,
                       builtinCount, varCount);
}

bool CodeLink_IsScriptEntry(const CodeLinkEntry* entry) {
    KV_ASSERT(Thread_IsMain());
    const char* name = entry ? entry->name : nullptr;
    return name && (std::strncmp(name, "kvl_Script", 10) == 0 || std::strncmp(name, "kvl_GlobalScript", 16) == 0);
}

int32_t CodeLink_UnresolvedBuiltinCount() {
    KV_ASSERT(Thread_IsMain());
    return g_unresolvedBuiltins;
}

ScriptStackFrame** CodeLink_StackTraceHead() {
    KV_ASSERT(Thread_IsMain());
    if (g_CodeLinkTable && g_CodeLinkTable->stackTraceHead) return g_CodeLinkTable->stackTraceHead;
    return &g_StackTraceHead;
}
