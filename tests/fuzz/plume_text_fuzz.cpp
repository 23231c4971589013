// Fuzz target for the text readers (see plume_text_fuzz.h). Built as a
// libFuzzer program where the compiler has libFuzzer;
// plume_text_fuzz_driver_test.cpp feeds it mutated texts everywhere.
#include "fuzz/plume_text_fuzz.h"

#include <vector>

#include "fuzz/fuzz_entry.h"
#include "lib/plume/ini_reader.h"
#include "lib/plume/json_reader.h"
#include "lib/plume/vdf_reader.h"
#include "lib/plume/xml_reader.h"
#include "lib/plume/yaml_reader.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"

void PlumeTextFuzz_OneInput(const uint8_t* data, size_t size, PlumeTextFuzz_Counts* counts) {
    if (size < 2) return;
    const uint8_t which = data[0] % 5;
    // A copy of exactly the text's size: a read past its end is seen by the
    // address sanitizer.
    const std::vector<uint8_t> text(data + 2, data + size);
    const int64_t n = int64_t(text.size());
    const int64_t start = n ? data[1] % (n + 1) : 0;
    RValue out{};
    out.kind = KIND_UNDEFINED;
    int64_t end = 0;
    bool ok = false;
    const bool throwing = Error_IsThrowing();
    Error_SetThrowing(true);
    try {
        switch (which) {
            case 0: ok = PlumeJson_Read(text.data(), n, start, &out, &end); break;
            case 1: ok = PlumeIni_Read(text.data(), n, start, n - start, data[1] & 1, &out); break;
            case 2: ok = PlumeVdf_Read(text.data(), n, start, n, &out, &end); break;
            case 3: ok = PlumeXml_Read(text.data(), n, start, n - start, &out); break;
            default: {
                YamlTokens tokens;
                PlumeYaml_Tokenize(text.data(), n, start, &tokens, &end);
                YamlOptions options;
                options.replaceKeywords = data[1] & 1;
                options.trackFieldOrder = data[1] & 2;
                ok = PlumeYaml_Build(tokens, options, &out);
                break;
            }
        }
    } catch (ZZKVLException&) {
        ok = false;
    }
    Error_SetThrowing(throwing);
    if (counts) ++(ok ? counts->read : counts->raised);
    RValue_Release(&out);
    GC_CollectFull();
}

#ifdef KORVANE_LIBFUZZER
#include "runner/code/js_object.h"
#include "runner/core/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzEntry_Start();
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        Variable_CreateGlobalObject();
        return true;
    }();
    (void)started;
    PlumeTextFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
