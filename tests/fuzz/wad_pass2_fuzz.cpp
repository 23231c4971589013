// Fuzz target for the data file's second pass as the program runs it: the
// first pass with errors reported, the second with errors throwing, so that a
// loader's failure leaves by a script exception. Whatever the bytes, the load
// fails or succeeds: no exception escapes it, nothing it made is left behind.
// Returns 1 when the file loaded. Built as a libFuzzer program where the
// compiler has libFuzzer; wad_fuzz_driver_test.cpp feeds it mutated files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/time/timing.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/gfx/camera.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "runner/run/main_entry.h"
#include "runner/world/object_table.h"

namespace {

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

int WadPass2Fuzz_OneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 20)) return 0;
    if (g_BuiltinFunctionCount == 0) {
        Function_Add("b0", Nothing, 0, 0);
        Function_Add("f", Nothing, -1, 0);
    }
    Wad_SetImage(data, static_cast<uint32_t>(size));
    int loaded = 0;
    if (RunnerLoadGame("/nonexistent-korvane-dir/fuzz.win", true) && Runner_ReadHeaderChunks()) {
        Error_SetThrowing(true);
        try {
            loaded = LoadGameData() ? 1 : 0;
        } catch (...) {
            std::abort();  // the load's failures must not escape it
        }
        Error_SetThrowing(false);
    }
    Error_ClearPending();
    Script_Free();
    Wad_Free();
    CCode_FreeTable();
    ObjectTable_Free();
    Variable_Free();
    // The load makes the default and the rooms' cameras; the runner's end frees them so.
    g_CameraManager.Reset();
    // The sound and audio group chunks fill the audio library's tables, which the
    // runner's end empties whether or not the library started.
    Audio_Reset();
    return loaded;
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WadPass2Fuzz_OneInput(data, size);
    return 0;
}
#endif
