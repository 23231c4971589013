// The stack-trace records of running compiled functions: each function keeps
// one in its own frame and links it in on entry; the head is the innermost.
// Pushing and popping are two stores each.
#pragma once
#include <cstdint>

struct ScriptStackFrame {
    ScriptStackFrame* previous;  // the caller's record, null for the outermost
    const char* name;            // lives for the whole run
    int32_t line;                // negative: a builtin, no line
};

// Null while no compiled function runs.
extern ScriptStackFrame* g_StackTraceHead;

inline ScriptStackFrame* StackTrace_Push(ScriptStackFrame* frame, const char* name, int32_t line) {
    frame->previous = g_StackTraceHead;
    frame->name = name;
    frame->line = line;
    g_StackTraceHead = frame;
    return frame;
}

inline void StackTrace_Pop(ScriptStackFrame* frame) { g_StackTraceHead = frame->previous; }
