// The stack-trace records of running compiled functions: each function keeps
// one in its own frame and links it in on entry; the head is the innermost.
// Pushing and popping are two stores each. The caller's record and the line
// lie side by side, so that compiled code links its record in writing both
// at once.
#pragma once
#include <cstdint>

struct ScriptStackFrame {
    ScriptStackFrame* previous;  // the caller's record, null for the outermost
    int32_t line;                // negative: a builtin, no line
    const char* name;            // lives for the whole run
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
