#include "runner/code/stacktrace.h"

ScriptStackFrame* g_StackTraceHead = nullptr;
