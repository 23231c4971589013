#include "fuzz/extn_fuzz.h"

#include <cstdlib>

#include "fuzz/fuzz_entry.h"
#include "runner/builtins/extension_functions.h"
#include "runner/data/wad.h"
#include "runner/ext/extension_chunk.h"

bool ExtnFuzz_OneInput(const uint8_t* data, size_t size, ExtnFuzz_Counts* counts) {
    if (size < 20 || size > (1u << 24)) return true;
    if (!Wad_SetImage(data, uint32_t(size))) return true;
    const char* why = nullptr;
    const bool ok = Extension_LoadChunk(g_Wad.image + 16, uint32_t(size - 16), &why);
    bool sane = true;
    if (ok) {
        ++counts->accepted;
        // Each package, file, function and option took a record offset of
        // four bytes in the chunk.
        int64_t records = ExtensionPackages_Count();
        for (int32_t p = 0; p < ExtensionPackages_Count(); ++p) {
            const CExtensionPackage* pkg = ExtensionPackages_At(p);
            if (!pkg) continue;
            ++counts->packages;
            records += int64_t(pkg->files.size() + pkg->options.size());
            for (const CExtensionFile& f : pkg->files) {
                records += int64_t(f.functions.size());
                counts->functions += int64_t(f.functions.size());
            }
        }
        sane = records * 4 <= int64_t(size);
    } else {
        sane = why != nullptr && ExtensionPackages_Count() == 0;
    }
    ExtensionPackages_Clear();
    Wad_FreeImage();
    return sane;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    ExtnFuzz_Counts counts;
    if (!ExtnFuzz_OneInput(data, size, &counts)) std::abort();
    return 0;
}
#endif
