// What every libFuzzer program of tests/fuzz does before its first input: the
// calling thread is the main thread, the clock and the memory manager start.
#pragma once
#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"

inline void FuzzEntry_Start() {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
}
