// Fuzz target for the debug side file (see side_file_fuzz.h). Built as a
// libFuzzer program where the compiler has libFuzzer;
// side_file_fuzz_driver_test.cpp feeds it mutated images everywhere.
#include "fuzz/side_file_fuzz.h"

#include <string>

#include "fuzz/fuzz_entry.h"
#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/code/code.h"
#include "runner/code/debug_info.h"
#include "runner/data/wad.h"

void SideFileFuzz_OneInput(const uint8_t* data, size_t size, SideFileFuzz_Counts* counts) {
    if (size > 0xFFFFFFF0u) return;
    auto* image = reinterpret_cast<uint8_t*>(File_MapCopy(data, uint32_t(size)));
    if (!image) return;
    Wad_UseSideImage(image, uint32_t(size), "fuzz.zzdebug");
    if (g_Wad.sideImage && counts) ++counts->read;
    DummyConsole quiet;
    // Past the tables too: their bounds are what is checked.
    const int32_t last = int32_t(g_Wad.dbgiCount < 64 ? g_Wad.dbgiCount : 64) + 2;
    for (int32_t code = -1; code < last; ++code) {
        const char* source = DebugSideFile_GetSource(code);
        uint32_t words = 0;
        const uint8_t* lines = DebugSideFile_GetLineTable(code, &words);
        if (!lines) continue;
        DebugInfo_ListCode(&quiet, lines, words * 4);
        if (!source) continue;
        if (counts) ++counts->mapped;
        VMBuffer table;
        table.code = lines;
        table.size = int32_t(words * 4);
        for (uint32_t offset : {0u, 4u, 8u, 1000u, 0xFFFFFFFFu}) {
            DebugLineEntry entry;
            if (!DebugInfo_FindLineEntry(&table, offset, &entry)) continue;
            std::string file;
            DebugInfo_MapSourceLine(&entry, source, &file);
            DebugInfo_SourceLineText(&entry, source);
        }
    }
    Wad_FreeSideFile();
    DebugInfo_FreeLineMaps();
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    SideFileFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
