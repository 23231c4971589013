#include "runner/ext/extension_chunk.h"

#include <cstdio>
#include <memory>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/error_raise.h"
#include "runner/builtins/extension_functions.h"
#include "runner/code/scripts.h"
#include "runner/data/wad.h"
#include "runner/ext/dll_call.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

// Reads records of the chunk [begin, end) of the image. A record offset is a
// file offset; the whole record must lie inside the chunk.
struct ChunkReader {
    const uint8_t* image;
    uint32_t begin, end;
    const char* why = nullptr;

    bool Fail(const char* text) {
        if (!why) why = text;
        return false;
    }
    // `words` u32 words at file offset `at`.
    const uint8_t* Record(uint32_t at, uint64_t words) {
        if (at < begin || uint64_t(at) + words * 4 > end) {
            Fail("a record offset or count leaves the chunk");
            return nullptr;
        }
        return image + at;
    }
    bool Text(const uint8_t* field, std::string* out) {
        const char* text = nullptr;
        if (!Wad_String(Wad_Get32(field), &text)) return Fail("a text reference leaves the data file");
        out->assign(text ? text : "");
        return true;
    }
    // A list {count, offsets}: the count, and the offsets' first byte.
    const uint8_t* List(uint32_t at, uint32_t* count) {
        const uint8_t* head = Record(at, 1);
        if (!head) return nullptr;
        *count = Wad_Get32(head);
        return Record(at + 4, *count) ? head + 4 : nullptr;
    }
};

bool ReadFunction(ChunkReader& r, uint32_t at, CExtensionFunction* f) {
    const uint8_t* p = r.Record(at, 6);
    if (!p) return false;
    if (!r.Text(p, &f->name) || !r.Text(p + 16, &f->externalName)) return false;
    f->id = int32_t(Wad_Get32(p + 4));
    f->kind = int32_t(Wad_Get32(p + 8));
    f->resultType = int32_t(Wad_Get32(p + 12));
    const uint32_t k = Wad_Get32(p + 20);
    const uint8_t* types = r.Record(at + 24, k);
    if (!types) return false;
    f->argCount = int32_t(k);
    for (uint32_t i = 0; i < k && i < uint32_t(kExtensionKeptArgTypes); ++i)
        f->argTypes[i] = int32_t(Wad_Get32(types + 4 * i));
    return true;
}

bool ReadFile(ChunkReader& r, uint32_t at, CExtensionFile* f) {
    const uint8_t* p = r.Record(at, 5);
    if (!p) return false;
    if (!r.Text(p, &f->fileName) || !r.Text(p + 4, &f->finalName) || !r.Text(p + 8, &f->initName)) return false;
    f->kind = int32_t(Wad_Get32(p + 12));
    uint32_t m = 0;
    const uint8_t* offsets = r.List(at + 16, &m);
    if (!offsets) return false;
    f->functions.resize(m);
    for (uint32_t i = 0; i < m; ++i)
        if (const uint32_t o = Wad_Get32(offsets + 4 * i); o && !ReadFunction(r, o, &f->functions[i])) return false;
    return true;
}

bool ReadPackage(ChunkReader& r, uint32_t at, CExtensionPackage* pkg) {
    const uint8_t* p = r.Record(at, 6);
    if (!p) return false;
    if (!r.Text(p, &pkg->origin) || !r.Text(p + 4, &pkg->name) || !r.Text(p + 8, &pkg->version) ||
        !r.Text(p + 12, &pkg->extraName))
        return false;
    uint32_t n = 0;
    const uint8_t* files = r.List(Wad_Get32(p + 16), &n);
    if (!files) return false;
    pkg->files.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        if (const uint32_t o = Wad_Get32(files + 4 * i); o && !ReadFile(r, o, &pkg->files[i])) return false;
    const uint8_t* options = r.List(Wad_Get32(p + 20), &n);
    if (!options) return false;
    pkg->options.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t o = Wad_Get32(options + 4 * i);
        if (!o) continue;
        const uint8_t* rec = r.Record(o, 3);
        if (!rec || !r.Text(rec, &pkg->options[i].name) || !r.Text(rec + 4, &pkg->options[i].valueBase64)) return false;
        pkg->options[i].kind = int32_t(Wad_Get32(rec + 8));
    }
    return true;
}

// One walk over the files' init or final names.
bool RunFileFunctions(bool init) {
    for (int32_t p = 0; p < ExtensionPackages_Count(); ++p) {
        CExtensionPackage* pkg = ExtensionPackages_At(p);
        if (!pkg) continue;
        for (const CExtensionFile& file : pkg->files) {
            const std::string& name = init ? file.initName : file.finalName;
            if (name.empty()) continue;
            // Self and other of the call, freed after it.
            std::unique_ptr<CInstance> self(new CInstance(0.0f, 0.0f, 0, g_LastInternalObjectIndex, false));
            // The compiled script "kvl_Script_" + name (the lookup adds the prefix).
            if (const int32_t id = Script_FindByName(name.c_str()); id >= 0) {
                RValue result{};
                const bool ran = Script_Perform(id, self.get(), self.get(), 0, &result, nullptr);
                RValue_Release(&result);
                if (!ran) {
                    Error_Raise("In script %s:\n%s", name.c_str(), "the script could not run");
                    return false;
                }
                continue;
            }
            const CExtensionFunction* f = pkg->FindFunction(name.c_str());
            if (!f) {
                GameConsole.Output(init ? "Could not locate initialization function %s\n"
                                        : "Could not locate finalization function %s\n",
                                   name.c_str());
                continue;
            }
            RValue result{};
            Extension_CallNative(self.get(), self.get(), f->id, 0, nullptr, &result);
            RValue_Release(&result);
        }
    }
    return true;
}

}  // namespace

bool Extension_LoadChunk(const uint8_t* payload, uint32_t length, const char** why) {
    KV_ASSERT(Thread_IsMain());
    ExtensionPackages_Clear();
    ChunkReader r{g_Wad.image, uint32_t(payload - g_Wad.image), uint32_t(payload - g_Wad.image) + length};
    uint32_t n = 0;
    const uint8_t* offsets = r.List(r.begin, &n);
    std::vector<std::unique_ptr<CExtensionPackage>> table;
    bool ok = offsets != nullptr;
    for (uint32_t i = 0; ok && i < n; ++i) {
        const uint32_t o = Wad_Get32(offsets + 4 * i);
        table.emplace_back();
        if (!o) continue;
        table.back() = std::make_unique<CExtensionPackage>();
        ok = ReadPackage(r, o, table.back().get());
    }
    if (!ok) {
        *why = r.why ? r.why : "the chunk is malformed";
        return false;
    }
    ExtensionPackages_SetTable(std::move(table));
    return true;
}

bool Extension_Initialize() {
    KV_ASSERT(Thread_IsMain());
    return RunFileFunctions(true);
}
bool Extension_RunFinalFunctions() {
    KV_ASSERT(Thread_IsMain());
    return RunFileFunctions(false);
}
