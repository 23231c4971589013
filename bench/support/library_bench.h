// What the benchmarks of a compiled library share: the process started as the
// runner starts it, a data file described in text loaded (the loading and the
// calls are the library tests' own, support/library_runtime.h), builtins
// called by name, and the steady clock's span between two readings.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/run/main_entry.h"
#include "support/library_runtime.h"

inline void LibraryBench_StartProcess() {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
}

// The globals, or nullptr (the reason printed) when the file does not build
// or load.
inline ZZObjectBase* LibraryBench_Load(const std::string& text, std::vector<uint8_t>& image) {
    std::string error;
    ZZObjectBase* global = LibraryRuntime_Load(text, image, error);
    if (!global) std::fprintf(stderr, "%s\n", error.c_str());
    return global;
}

// No GPU in a benchmark's process: every shader counts as compiled.
inline void LibraryBench_ShadersCompile() {
    Function_Replace("shader_is_compiled",
                     [](RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetBool(r, true); });
}

inline kvl::Value LibraryBench_CallBuiltin(ZZObjectBase* self, const char* name, std::vector<kvl::Value> args) {
    int32_t index = -1;
    Function_Find(name, &index);
    return LibraryRuntime_Builtin(self, index, std::move(args));
}

inline double LibraryBench_Nanos(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}
