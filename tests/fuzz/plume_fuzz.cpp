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
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/asset_functions.h"
#include "support/plume_runtime.h"

namespace {

std::vector<uint8_t> g_image;
CLinkTableBuilder g_builder;
bool g_started = false;
CRoom* g_room = nullptr;
CLayer* g_layer = nullptr;

CodeLinkVarRef r_f_Item = {"f_Item", -1};
CodeLinkVarRef fv_made = {"made", -1};
CodeLinkBuiltinRef fb_set = {"variable_struct_set", 0};

// function f_Item() constructor { made = true; }
KVL_SCRIPT(kvl_Script_f_Item) {
    kvl::Constructor<r_f_Item> f(self, other, result);
    f.Line(1), f.Self(fv_made) = true;
    return f.Return();
}

// A tileset of eight 4 x 4 tiles, and the constructor as a script asset
// marked as one.
constexpr const char* kAssets =
    "code kvl_Script_f_Item\n"
    "script f_Item kvl_Script_f_Item constructor\n"
    "texture_page width=32 height=4\n"
    "page_entry 0 source=0,0,32,4 target=0,0,32,4 size=32,4\n"
    "tileset ts_floor entry=0 tile=4,4 columns=8 frame_count=1 tile_count=8 frames=0,1,2,3,4,5,6,7\n";

CodeLinkBuiltinRef fb_buffer_create = {"buffer_create", 0};
CodeLinkBuiltinRef fb_buffer_delete = {"buffer_delete", 0};
CodeLinkBuiltinRef fb_buffer_tell = {"buffer_tell", 0};

// The bytes a writer left in the buffer, from 0 to its position.
std::vector<uint8_t> Written(const kvl::Value& buffer) {
    const IBuffer* b = Buffer_Get(buffer.AsInt());
    return b ? std::vector<uint8_t>(b->data, b->data + b->position) : std::vector<uint8_t>();
}

// The value a read gave, through every writer: each writes it or raises. Its
// binary form read back holds no methods or references any more, so writing
// that once more gives the same bytes again.
void WriteBack(const kvl::Frame& f, const kvl::Value& value) {
    const auto write = [&](CodeLinkVarRef& writer, std::initializer_list<kvl::Value> options) {
        kvl::Value buffer = f.Call(fb_buffer_create, 64, 1, 1);
        kvl::Value method = kvl::Global(writer);
        try {
            kvl::TryBlock block;
            switch (options.size()) {
                case 0: f.CallMethod(method, buffer, value); break;
                case 1: f.CallMethod(method, buffer, value, options.begin()[0]); break;
                default: f.CallMethod(method, buffer, value, options.begin()[0], options.begin()[1]); break;
            }
        } catch (const kvl::Exception&) {
        }
        return buffer;
    };
    // The QML-like writer names constructors through a table; with the
    // fallback, by their own names.
    const kvl::Value table = kvl::NewStruct();
    f.Call(fb_set, table, "Item"_k, kvl::Method(kvl_Script_f_Item));
    for (kvl::Value b : {write(plume::v_PlumeBufferWriteJSON, {false}), write(plume::v_PlumeBufferWriteJSON, {true, true}),
                         write(plume::v_PlumeBufferWriteKVL, {}), write(plume::v_PlumeBufferWriteCSV, {}),
                         write(plume::v_PlumeBufferWriteNSV, {}), write(plume::v_PlumeBufferWriteYAML, {true, true}),
                         write(plume::v_PlumeBufferWriteVDF, {true}), write(plume::v_PlumeBufferWriteXML, {}),
                         write(plume::v_PlumeBufferWriteQML, {table, true})})
        f.Call(fb_buffer_delete, b);
    // What MessagePack reads back, written and read once more, is the same
    // tree (the first pass turns what MessagePack has no form for into what
    // it reads back); members are compared in name order, as the binary
    // form sorted writes them.
    kvl::Value packed = write(plume::v_PlumeBufferWriteMessagePack, {}), packedAgain, sortedOnce, sortedTwice;
    try {
        kvl::TryBlock block;
        const kvl::Value read = kvl::Global(plume::v_PlumeBufferReadMessagePack);
        const kvl::Value binary = kvl::Global(plume::v_PlumeBufferWriteBinary);
        kvl::Value back = f.CallMethod(read, packed, 0);
        packedAgain = f.Call(fb_buffer_create, 64, 1, 1);
        f.CallMethod(kvl::Global(plume::v_PlumeBufferWriteMessagePack), packedAgain, back);
        kvl::Value backAgain = f.CallMethod(read, packedAgain, 0);
        sortedOnce = f.Call(fb_buffer_create, 64, 1, 1);
        f.CallMethod(binary, sortedOnce, back, true);
        sortedTwice = f.Call(fb_buffer_create, 64, 1, 1);
        f.CallMethod(binary, sortedTwice, backAgain, true);
    } catch (const kvl::Exception&) {
    }
    if (!sortedTwice.IsUndefined() && Written(sortedOnce) != Written(sortedTwice)) {
        std::fprintf(stderr, "plume_fuzz: the MessagePack form read back reads back as another tree\n");
        std::abort();
    }
    for (const kvl::Value* b : {&packed, &packedAgain, &sortedOnce, &sortedTwice})
        if (!b->IsUndefined()) f.Call(fb_buffer_delete, *b);
    try {
        kvl::TryBlock block;
        f.CallMethod(kvl::Global(plume::v_PlumeStringify), value);
    } catch (const kvl::Exception&) {
    }
    // The tree utilities: each walks it or raises; a deep copy pictures as
    // the value does, and merging the value into its copy changes nothing.
    try {
        kvl::TryBlock block;
        const kvl::Value visualize = kvl::Global(plume::v_PlumeVisualize);
        kvl::Value picture = f.CallMethod(visualize, value, true);
        kvl::Value copy = f.CallMethod(kvl::Global(plume::v_PlumeDeepCopy), value);
        kvl::Value copied = f.CallMethod(visualize, copy, true);
        if (!(picture == copied)) {
            std::fprintf(stderr, "plume_fuzz: a deep copy pictures otherwise than its source\n");
            std::abort();
        }
        f.CallMethod(kvl::Global(plume::v_PlumeMerge), value, copy);
        f.CallMethod(kvl::Global(plume::v_PlumeReconstructionPack), copy);
        f.CallMethod(kvl::Global(plume::v_PlumeReconstructionUnpack), copy);
        f.CallMethod(kvl::Global(plume::v_PlumeDeepAdd), value, copy, true);
    } catch (const kvl::Exception&) {
    }
    kvl::Value first = write(plume::v_PlumeBufferWriteBinary, {true});
    kvl::Value again, twice;
    try {
        kvl::TryBlock block;
        const kvl::Value read = kvl::Global(plume::v_PlumeBufferReadBinary);
        kvl::Value back = f.CallMethod(read, first, 0);
        again = f.Call(fb_buffer_create, 64, 1, 1);
        f.CallMethod(kvl::Global(plume::v_PlumeBufferWriteBinary), again, back, true);
        kvl::Value backAgain = f.CallMethod(read, again, 0);
        twice = f.Call(fb_buffer_create, 64, 1, 1);
        f.CallMethod(kvl::Global(plume::v_PlumeBufferWriteBinary), twice, backAgain, true);
    } catch (const kvl::Exception&) {
        // A value the binary form has no type for, or one nested too deep.
    }
    if (!twice.IsUndefined() && Written(again) != Written(twice)) {
        std::fprintf(stderr, "plume_fuzz: the binary form read back writes other bytes\n");
        std::abort();
    }
    for (const kvl::Value* b : {&first, &again, &twice})
        if (!b->IsUndefined()) f.Call(fb_buffer_delete, *b);
}

int32_t LayerElements() {
    int32_t n = 0;
    for (CLayerElement* e = g_layer->elements.first; e; e = e->next) ++n;
    return n;
}

}  // namespace

bool PlumeFuzz_Start() {
    if (g_started) return true;
    std::string error;
    const auto links = [](CLinkTableBuilder& b) {
        b.Variable(&fv_made).Builtin(&fb_set).Builtin(&fb_buffer_create).Builtin(&fb_buffer_delete).Builtin(&fb_buffer_tell);
        b.Code("kvl_Script_f_Item", kvl_Script_f_Item, &r_f_Item);
    };
    if (!PlumeRuntime_Load(&g_image, &g_builder, &error, links, kAssets)) {
        std::fprintf(stderr, "plume_fuzz: %s\n", error.c_str());
        return false;
    }
    AssetFunctions_InstallLookups();
    g_room = Room_Find(0);
    Room_SetCurrent(g_room, 0);
    g_layer = LayerManager_AddLayer(g_room, 0, "Ground", LAYER_SPACE_ROOM);
    g_started = true;
    return true;
}

void PlumeFuzz_Forget() { g_started = false; }

void PlumeFuzz_OneInput(const uint8_t* data, size_t size, PlumeFuzz_Counts* counts) {
    if (size < 1 || !PlumeFuzz_Start()) return;
    CodeLinkVarRef* const readers[] = {&plume::v_PlumeBufferReadCSV,         &plume::v_PlumeBufferReadBinary,
                                       &plume::v_PlumeBufferReadMessagePack, &plume::v_PlumeBufferReadKVL,
                                       &plume::v_PlumeBufferReadTilemapNew,  &plume::v_PlumeBufferReadQML};
    const int which = (data[0] & 7) % 6;
    const bool choice = data[0] & 8;
    CodeLinkVarRef& reader = *readers[which];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t offset = bytes.empty() ? 0 : (data[0] >> 4) % bytes.size();
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), 1, 1);
    IBuffer* b = Buffer_Get(id);
    if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
    const int32_t elementsBefore = LayerElements();
    bool raised = false;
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
        kvl::Value read;
        try {
            kvl::TryBlock block;
            if (which == 3) {
                read = f.CallMethod(method, buffer, offset, bytes.size());  // to the end
            } else if (which == 4) {
                const kvl::Value layer = choice ? "Ground"_k : "Nowhere"_k;
                f.CallMethod(method, buffer, offset, layer);
            } else if (which == 5) {
                const kvl::Value table = kvl::NewStruct();
                f.Call(fb_set, table, "Item"_k, kvl::Method(kvl_Script_f_Item));
                f.Call(fb_set, table, "Gone"_k, 99999);
                f.Call(fb_set, table, "Text"_k, "x"_k);
                read = f.CallMethod(method, buffer, table, choice, offset);
            } else {
                read = f.CallMethod(method, buffer, offset);
            }
        } catch (const kvl::Exception&) {
            raised = true;
            if (counts) ++counts->raised;
        }
        if (!raised && which != 4) {
            WriteBack(f, read);
            if (counts) ++counts->writes;
        }
    }
    // The caller's buffer is as it was.
    if (b->size != bytes.size() || (b->size && std::memcmp(b->data, bytes.data(), b->size) != 0)) {
        std::fprintf(stderr, "plume_fuzz: the reader changed the buffer\n");
        std::abort();
    }
    // A raised record leaves nothing on the layer; a read one its tilemap,
    // which goes before the next input.
    if (raised && LayerElements() != elementsBefore) {
        std::fprintf(stderr, "plume_fuzz: a record that raised left a tilemap on the layer\n");
        std::abort();
    }
    while (CLayerElement* e = g_layer->elements.first) LayerManager_RemoveElement(g_room, g_layer, e, false, true);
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
