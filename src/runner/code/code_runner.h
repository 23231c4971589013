// The code runner: the table of code entries made at run time (room and
// instance creation code, UI layers) and the running of one entry for a self
// and an other.
#pragma once
#include <cstdint>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code.h"
#include "runner/code/error.h"
#include "runner/code/profiler.h"
#include "runner/core/function_types.h"
#include "runner/data/command_line.h"

// Appends a new code entry for the code index (kindFlag as CCode takes it), or
// a null entry for code index -1; returns its position in the table.
int32_t CCode_Register(int32_t codeIndex, uint8_t kindFlag);
// The entry at a position, null outside the table.
CCode* CCode_GetByIndex(int32_t position);
int32_t CCode_TableCount();
// Deletes every entry of the table and frees it (shutdown, tests).
void CCode_FreeTable();

// Runs the entry: its compiled function (script form with the result and no
// arguments, or event form), else its bytecode, or copies its constant. Does
// nothing while "-oldexec" switched code execution off. Always true.
bool Code_Execute(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result, int32_t localsFlag);
bool Code_ExecuteChecked(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result, int32_t localsFlag);
bool Code_ExecuteWithResult(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result, int32_t localsFlag);
// The entry Code_Execute runs (innermost first) and its self: kept in the
// error context's record with the event fields.
inline constexpr CodeRunningEntry& g_CodeRunning = g_ErrorContext.running;

// Code_ExecuteEvent's way for any entry that is not a compiled event function.
void Code_ExecuteEventOther(ZZObjectBase* self, ZZObjectBase* other, CCode* code);

// Which compiled event function Code_ExecuteEvent calls for an entry.
class CodeEventRun {
  public:
    // The compiled event function Code_ExecuteEvent would call for the code,
    // or null when it would take another way.
    static KVLEventFunction FunctionOf(const CCode* code) {
        return g_RunSettings.codeRunnerOn ? CompiledOf(code) : nullptr;
    }
    // The compiled event function the entry binds, whether or not code runs
    // now; null for any other entry. What it reads is set when the entry is made.
    static KVLEventFunction CompiledOf(const CCode* code) {
        if (code && (code->kind == 1 || code->kind == 2) && !code->start && code->linkEntry)
            return reinterpret_cast<KVLEventFunction>(code->linkEntry->function);
        return nullptr;
    }
};

// Code_Execute of an event's entry, whose result nobody reads: a compiled
// event function is called without one. Inline: every event performed comes
// through here.
// Code_ExecuteEvent once the compiled event function of the code is known
// (CodeEventRun::FunctionOf).
inline void Code_ExecuteEventFunction(ZZObjectBase* self, ZZObjectBase* other, CCode* code,
                                      KVLEventFunction function) {
    KV_ASSERT(Thread_IsMain());
    Error_ClearPendingFlag();
    struct Running {
        CodeRunningEntry saved = g_CodeRunning;
        ~Running() { g_CodeRunning = saved; }
    } running;
    g_CodeRunning = {code, self, false};
    const ProfilerScope marker(PROFILER_KIND_CODE, static_cast<uint32_t>(code->index));
    function(self, other);
}

inline void Code_ExecuteEvent(ZZObjectBase* self, ZZObjectBase* other, CCode* code) {
    if (const KVLEventFunction function = CodeEventRun::FunctionOf(code))
        Code_ExecuteEventFunction(self, other, code, function);
    else
        Code_ExecuteEventOther(self, other, code);
}

// The code running now and its self, for lookups that depend on it (the
// statics struct of the running entry, error texts naming self): the
// innermost interpreter frame when the entry Code_Execute runs is bytecode
// (or when the interpreter was entered directly), else that entry and the
// self it was given. Compiled functions calling each other directly, and
// their with-statements, do not pass through here: they report the entry
// and self that Code_Execute started. Null outside any code.
CCode* Code_RunningEntry();
ZZObjectBase* Code_RunningSelf();
