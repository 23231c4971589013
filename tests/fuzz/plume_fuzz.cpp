#include "fuzz/plume_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "kvl/kvl.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "support/plume_runtime.h"

namespace {

std::vector<uint8_t> g_image;
CLinkTableBuilder g_builder;
bool g_started = false;

}  // namespace

bool PlumeFuzz_Start() {
    if (g_started) return true;
    std::string error;
    if (!PlumeRuntime_Load(&g_image, &g_builder, &error)) {
        std::fprintf(stderr, "plume_fuzz: %s\n", error.c_str());
        return false;
    }
    g_started = true;
    return true;
}

void PlumeFuzz_Forget() { g_started = false; }

void PlumeFuzz_OneInput(const uint8_t* data, size_t size, PlumeFuzz_Counts* counts) {
    if (size < 1 || !PlumeFuzz_Start()) return;
    CodeLinkVarRef* const readers[] = {&plume::v_PlumeBufferReadCSV, &plume::v_PlumeBufferReadBinary,
                                       &plume::v_PlumeBufferReadMessagePack, &plume::v_PlumeBufferReadKVL,
                                       &plume::v_PlumeBufferReadTilemapNew};
    const int which = data[0] % 5;
    CodeLinkVarRef& reader = *readers[which];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t offset = bytes.empty() ? 0 : (data[0] >> 2) % bytes.size();
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), 1, 1);
    IBuffer* b = Buffer_Get(id);
    if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
    {
        ZZObjectBase* g = GC_GetGlobalObject();
        RValue scratch{};
        scratch.kind = KIND_UNDEFINED;
        kvl::Frame f(g, g, &scratch);
        RValue ref{};
        RValue_InitRef(&ref, REFTYPE_BUFFER, id);
        const kvl::Value buffer(ref);
        const kvl::Value method = kvl::Global(reader);
        if (counts) ++counts->reads;
        try {
            kvl::TryBlock block;
            if (which == 3) f.CallMethod(method, buffer, offset, bytes.size());  // to the end
            else if (which == 4) f.CallMethod(method, buffer, offset, "Ground"_k);  // the room has no layers
            else f.CallMethod(method, buffer, offset);
        } catch (const kvl::Exception&) {
            if (counts) ++counts->raised;
        }
    }
    // The caller's buffer is as it was.
    if (b->size != bytes.size() || (b->size && std::memcmp(b->data, bytes.data(), b->size) != 0)) {
        std::fprintf(stderr, "plume_fuzz: the reader changed the buffer\n");
        std::abort();
    }
    Buffer_Free(id);
    GC_CollectFull();
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    PlumeFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
