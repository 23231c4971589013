// Fuzz target for the data file's container and chunk walk: any bytes go
// through both passes as a game file, and everything is freed again. Built as
// a libFuzzer program where the compiler has libFuzzer; the standalone driver
// beside it feeds it mutated files as an ordinary test. wad_pass2_fuzz.cpp runs
// the second pass as the program does, with errors throwing.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entry.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/scripts.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/run/game_load.h"
#include "runner/world/object_table.h"

namespace {

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

int WadFuzz_OneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 20)) return 0;
    // A few names for FUNC chunks to resolve, so their chains get walked.
    if (g_BuiltinFunctionCount == 0) {
        Function_Add("b0", Nothing, 0, 0);
        Function_Add("f", Nothing, -1, 0);
    }
    Wad_SetImage(data, static_cast<uint32_t>(size));
    if (RunnerLoadGame("/nonexistent-korvane-dir/fuzz.win", true) && Runner_ReadHeaderChunks()) LoadGameData();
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
    return 0;
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return WadFuzz_OneInput(data, size); }
#endif
