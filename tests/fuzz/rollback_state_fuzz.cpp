// Fuzz target for the saved rollback frame's reader (see rollback_state_fuzz.h).
// Built as a libFuzzer program where the compiler has libFuzzer;
// rollback_state_fuzz_driver_test.cpp feeds it cut and spoiled frames everywhere.
#include "fuzz/rollback_state_fuzz.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/base/error_capture.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/sequence/anim_curve.h"
#include "runner/world/instance.h"

void RollbackStateFuzz_OneInput(const uint8_t* data, size_t size, RollbackStateFuzz_Counts* counts) {
    std::string copy(reinterpret_cast<const char*>(data), size);
    {
        ErrorRaiseCapture capture;
        Buffer_Standard buffer(copy.data(), uint32_t(copy.size()), BUFFER_FIXED, 1, false);
        std::vector<CInstance*> out;
        const bool ok = Rollback::DeserializeStandaloneInstances(&buffer, &out);
        if (buffer.position > copy.size()) __builtin_trap();
        if (counts) {
            counts->loaded += ok;
            counts->instances += int32_t(out.size());
        }
        // What was read is used as the state diff would use it.
        for (CInstance* i : out) {
            if (i->varMap) (void)i->varMap->count;
            (void)i->x;
        }
    }
    {
        ErrorRaiseCapture capture;
        Buffer_Standard buffer(copy.data(), uint32_t(copy.size()), BUFFER_FIXED, 1, false);
        Rollback::StateDeserializer reader({1, 2});
        RValue v{};
        v.kind = KIND_UNDEFINED;
        reader.ReadValue(&buffer, nullptr, nullptr, &v);
        RValue_Release(&v);
    }
    // The standalone instances and everything they hold are the collector's.
    GC_CollectFull();
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    RollbackStateFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
