// Fuzz target for the UILR reader (see uilr_fuzz.h). Built as a libFuzzer
// program where the compiler has libFuzzer; uilr_fuzz_driver_test.cpp feeds
// it mutated chunks everywhere.
#include "fuzz/uilr_fuzz.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/data/wad.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_layer.h"

namespace {

void Walk(const FlexNode* node, int32_t depth, UilrFuzz_Counts* counts) {
    if (!node || depth > 300) return;
    if (const kv::uilayer::UILayerContainer* c = FlexNode_GetContainer(node)) {
        if (counts) counts->elements += int32_t(c->elements.size());
        c->MaxElementOrder();
    }
    for (size_t k = 0; k < node->ChildCount(); ++k) Walk(node->Child(k), depth + 1, counts);
}

}  // namespace

void UilrFuzz_OneInput(const uint8_t* data, size_t size, UilrFuzz_Counts* counts) {
    std::vector<WadChunkPos> chunks;
    std::string why;
    if (size > 0xFFFFFFF0u || !Wad_CheckContainer(data, uint32_t(size), &chunks, &why)) return;
    const WadChunkPos* chunk = nullptr;
    for (const WadChunkPos& c : chunks)
        if (c.tag == Wad_MakeTag("UILR")) {
            chunk = &c;
            break;
        }
    if (!chunk) return;
    const bool ok = kv::uilayer::UILayer_LoadChunk(data + chunk->payload, chunk->length, data, uint32_t(size), &why);
    if (ok && counts) ++counts->loaded;
    for (int32_t i = 0; i < kv::uilayer::UILayer_Count(); ++i) {
        const kv::uilayer::UILayer* l = kv::uilayer::UILayer_At(i);
        Walk(l->node, 0, counts);
        float rect[4] = {0, 0, 640, 480};
        // No room: the layout runs on the tree alone.
        const_cast<kv::uilayer::UILayer*>(l)->Layout(rect, 4);
    }
    kv::uilayer::UILayer_Forget();
    FlexNode_FreeAll();
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    UilrFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
