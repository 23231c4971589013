// debug_event(command, [quiet]): runtime switches and reports asked for by
// name. Each command word is matched on its first characters only (a longer
// or different tail still matches); the answer is a new struct holding what
// the command reports.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> DebugEventFunctions_Builtins();

// The switches debug_event sets that no other owner keeps yet.
bool DebugEvent_BadRefsIgnored();
bool DebugEvent_BreakOnError();
// Back to the state at start.
void DebugEvent_Reset();
