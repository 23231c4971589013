// Calls the debug overlay's buttons ask for, run at the start of the next
// asynchronous pass of the frame, in the order they were asked for, before any
// asynchronous event of that pass.
//
// Main thread only. The queued values stay reachable for the collector until
// their call.
#pragma once
#include "runner/core/value.h"

// Turns a JSON text into a value; false when the text is not JSON. Installed
// by the owner of JSON; without one, no text can be taken.
using DebugJsonParser = bool (*)(const char* text, RValue* out);
void DebugCallbacks_SetJsonParser(DebugJsonParser parser);

// Queues a call of `callable` with one argument: the number 0 when `text` is
// null, else the value the JSON text gives. The text comes from the C
// allocator and is freed here. A text that cannot be parsed (or no parser)
// queues nothing and says so on the console; false then.
bool DebugButtonCallback_Queue(const RValue* callable, char* text);

// Runs every queued call with the global-variables object as self and other
// and empties the queue. A script exception that leaves a call passes on; the
// calls after it stay queued.
void DebugCallbacks_Run();
// Queued calls (tests).
int32_t DebugCallbacks_Count();
// Drops every queued call without running it (shutdown).
void DebugCallbacks_Clear();
