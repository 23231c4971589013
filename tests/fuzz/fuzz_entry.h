// What every libFuzzer program of tests/fuzz does before its first input: the
// calling thread is the main thread, the clock and the memory manager start.
#pragma once
#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/value.h"

inline void FuzzEntry_Start() {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
}

// What a call or script answered, for an input's summary: its kind, and the
// value of a number, string or bool.
inline uint64_t FuzzEntry_ResultHash(const RValue& v) {
    const uint32_t kind = RValue_GetKind(&v);
    switch (kind) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: return RValue_ToHash(&v) ^ kind;
        default: return kind;
    }
}
