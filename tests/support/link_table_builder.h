// Builds the link table of a test's own compiled functions, laid out as a
// compiled game's: the global variables' references first, null-terminated
// reference lists, code entries by code index. Build puts every record back as
// the compiler emits it (variables -1, builtins 0, code references 100000 +
// index), so one table serves many loads.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/code/link_table.h"
#include "runner/code/stacktrace.h"
#include "runner/core/function_types.h"

class CLinkTableBuilder {
public:
    // A user global variable: these come first and are numbered in order.
    CLinkTableBuilder& Global(CodeLinkVarRef* ref) {
        globals_.push_back(ref);
        return *this;
    }
    CLinkTableBuilder& Variable(CodeLinkVarRef* ref) {
        variables_.push_back(ref);
        return *this;
    }
    CLinkTableBuilder& Builtin(CodeLinkBuiltinRef* ref) {
        builtins_.push_back(ref);
        return *this;
    }
    // A compiled function (event, script, global script); its code index is
    // the order of the calls. The reference is the function as a value.
    int32_t Code(const char* name, void* function, CodeLinkVarRef* reference = nullptr) {
        entries_.push_back({name, function, reference});
        return int32_t(entries_.size()) - 1;
    }
    template <class F>
    int32_t Code(const char* name, F* function, CodeLinkVarRef* reference = nullptr) {
        return Code(name, reinterpret_cast<void*>(function), reference);
    }
    // A script by its name, which its direct entry shares (kvl/entry.h): the
    // runtime's entry.
    int32_t Code(const char* name, KVLScriptFunction function, CodeLinkVarRef* reference = nullptr) {
        return Code(name, reinterpret_cast<void*>(function), reference);
    }

    const CodeLinkTable& Build(int32_t instanceVariableCount = 0) {
        variableList_.clear();
        for (CodeLinkVarRef* r : globals_) variableList_.push_back(r);
        for (CodeLinkVarRef* r : variables_) variableList_.push_back(r);
        for (CodeLinkVarRef* r : variableList_) r->id = -1;
        variableList_.push_back(nullptr);
        builtinList_ = builtins_;
        for (CodeLinkBuiltinRef* r : builtinList_) r->index = 0;
        builtinList_.push_back(nullptr);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].reference) entries_[i].reference->id = 100000 + int32_t(i);
        table_ = {};
        table_.globalVariableCount = int32_t(globals_.size());
        table_.instanceVariableCount = instanceVariableCount;
        table_.codeCount = int32_t(entries_.size());
        table_.variableRefs = variableList_.data();
        table_.builtinRefs = builtinList_.data();
        table_.codeEntries = entries_.data();
        table_.stackTraceHead = &g_StackTraceHead;
        return table_;
    }
    // Builds and hands the table to the runner for the next load.
    void Install(int32_t instanceVariableCount = 0) { CodeLink_SetProgramTable(&Build(instanceVariableCount)); }

private:
    std::vector<CodeLinkVarRef*> globals_, variables_, variableList_;
    std::vector<CodeLinkBuiltinRef*> builtins_, builtinList_;
    std::vector<CodeLinkEntry> entries_;
    CodeLinkTable table_{};
};
