// Calls the debug overlay's buttons ask for, run at the start of the next
// asynchronous pass of the frame, in the order they were asked for, before any
// asynchronous event of that pass.
//
// Main thread only. The queued values stay reachable for the collector until
// their call.
#pragma once
#include "runner/core/value.h"

// Queues a call of `callable` with one argument: the number 0 when `text` is
// null, else the value the JSON text gives. The text comes from the C
// allocator and is freed here. A text that is not JSON queues nothing and says so on the console; false then.
bool DebugButtonCallback_Queue(const RValue* callable, char* text);

// Runs every queued call with the global-variables object as self and other
// and empties the queue. A script exception that leaves a call passes on; the
// calls after it stay queued.
void DebugCallbacks_Run();
// Queued calls, and the argument of the one at `index` (null past the end) (tests).
int32_t DebugCallbacks_Count();
const RValue* DebugCallbacks_Argument(int32_t index);
// Drops every queued call without running it (shutdown).
void DebugCallbacks_Clear();
