// Code table and code runner.
#include "runner/code/code_runner.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/data/command_line.h"

namespace {

struct {
    CCode** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
} g_table;

// Restores the running entry on every exit.
struct RunningScope {
    CodeRunningEntry saved = g_CodeRunning;
    RunningScope(CCode* code, ZZObjectBase* self, bool bytecode) { g_CodeRunning = {code, self, bytecode}; }
    ~RunningScope() { g_CodeRunning = saved; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

// The interpreter's innermost frame speaks for the running code unless a
// compiled entry was started inside it.
bool InterpreterFrame(CCode** code, ZZObjectBase** self) {
    if (g_CodeRunning.code && !g_CodeRunning.bytecode) return false;
    const InterpreterServices& vm = Code_Interpreter();
    return vm.innermost && vm.innermost(code, self);
}

}  // namespace

CCode* Code_RunningEntry() {
    CCode* code;
    ZZObjectBase* self;
    return InterpreterFrame(&code, &self) ? code : g_CodeRunning.code;
}

ZZObjectBase* Code_RunningSelf() {
    CCode* code;
    ZZObjectBase* self;
    return InterpreterFrame(&code, &self) ? self : g_CodeRunning.self;
}

int32_t CCode_Register(int32_t codeIndex, uint8_t kindFlag) {
    if (g_table.count == g_table.capacity) {
        int64_t capacity = (int64_t(g_table.capacity) * 3 + 1) / 2;
        // The first growth makes room for every entry the data file lists.
        if (capacity == 0 && g_CodeLinkTable) capacity = g_CodeLinkTable->codeCount;
        if (capacity <= g_table.count) capacity = int64_t(g_table.count) + 1;
        g_table.items = static_cast<CCode**>(KV_REALLOC(g_table.items, uint64_t(capacity) * sizeof(CCode*), true));
        g_table.capacity = int32_t(capacity);
    }
    g_table.items[g_table.count] = codeIndex == -1 ? nullptr : new CCode(uint32_t(codeIndex), kindFlag);
    return g_table.count++;
}

CCode* CCode_GetByIndex(int32_t position) {
    return position >= 0 && position < g_table.count ? g_table.items[position] : nullptr;
}

int32_t CCode_TableCount() { return g_table.count; }

void CCode_FreeTable() {
    for (int32_t i = 0; i < g_table.count; ++i) delete g_table.items[i];
    if (g_table.items) KV_FREE(g_table.items);
    g_table.items = nullptr;
    g_table.count = g_table.capacity = 0;
}

bool Code_Execute(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result, int32_t localsFlag) {
    KV_ASSERT(Thread_IsMain());
    if (!g_RunSettings.codeRunnerOn) return true;
    Error_ClearPendingFlag();
    if (!code) return true;
    if (code->kind == 1 || code->kind == 2) {
        void* function = code->linkEntry ? code->linkEntry->function : nullptr;
        RunningScope running(code, self, !function);
        if (function) {
            const ProfilerScope marker(PROFILER_KIND_CODE, static_cast<uint32_t>(code->index));
            if (code->start) {
                // A script always has somewhere to put its result.
                RValue scratch;
                scratch.i64 = 0;
                scratch.flags = 0;
                scratch.kind = KIND_UNDEFINED;
                reinterpret_cast<KVLScriptFunction>(function)(self, other, result ? result : &scratch, 0, nullptr);
                RValue_Release(&scratch);
            } else {
                reinterpret_cast<KVLEventFunction>(function)(self, other);
            }
        } else if (code->bytecode && code->bytecode->size > 0) {
            Code_RunBytecode(code, self, other, result, localsFlag);
        }
    } else if (code->kind == 3 && result) {
        RValue_CopyAssign(result, &code->value);
    }
    return true;
}

void Code_ExecuteEventOther(ZZObjectBase* self, ZZObjectBase* other, CCode* code) {
    RValue result;
    RValue_InitUnset(&result);
    Code_Execute(self, other, code, &result, 0);
    RValue_Release(&result);
}

bool Code_ExecuteChecked(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result, int32_t localsFlag) {
    return Code_Execute(self, other, code, result, localsFlag);
}

bool Code_ExecuteWithResult(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result,
                            int32_t localsFlag) {
    return Code_Execute(self, other, code, result, localsFlag);
}
