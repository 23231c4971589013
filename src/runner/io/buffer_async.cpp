#include "runner/io/buffer_async.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/directories.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_sandbox.h"

namespace {

// The open group (main thread only).
struct GroupState {
    char* name = nullptr;  // null: no group open
    AsyncSaveLoadEntry* saves = nullptr;
    AsyncSaveLoadEntry* loads = nullptr;
};
GroupState g_group;

// What buffer_async_group_option stores; console platforms read them, none here.
struct GroupOptions {
    std::string subtitle, slotTitle, ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint;
    bool showDialog = false;
    int32_t savePadIndex = 0, saveSlotSize = 0, outOfSpaceMessage = 0, createBackup = 0;
    int32_t accountIndex = -1;
    bool noSpaceDialog = false, retryWhenNoSpace = false;
};
GroupOptions g_options;

void FreeEntries(AsyncSaveLoadEntry* e) {
    while (e) {
        AsyncSaveLoadEntry* next = e->next;
        KV_FREE(e->fileName);
        KV_FREE(e->bytes);
        delete e;
        e = next;
    }
}

// Lowers the reference count a load raised, reporting what does not add up.
void ReleaseLoadBuffer(int32_t id) {
    if (id < 0 || id >= Buffer_GetCapacity()) {
        SystemConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
        return;
    }
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        SystemConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
        return;
    }
    if (--buffer->refCount < 0) SystemConsole.Output("Decrementing buffer ref count to less than zero\n");
}

// Loads that never become a request hand their buffers back at once.
void DropLoads(AsyncSaveLoadEntry* loads) {
    for (AsyncSaveLoadEntry* e = loads; e; e = e->next) ReleaseLoadBuffer(e->bufferId);
    FreeEntries(loads);
}

void ClearGroupLists() {
    g_group.saves = nullptr;
    g_group.loads = nullptr;
}

bool IsAbsoluteName(const char* name) {
    if (std::strlen(name) < 3) return false;
    if (name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    return name[0] == '\\' || name[0] == '/';
}

int32_t MakeRecord(bool save, AsyncSaveLoadEntry* files, const char* group, AsyncProcessFn callback, void* context) {
    // A background unzip makes its records on a worker. The base part links the
    // record into the request list before this part's fields are set, so the
    // whole construction holds the list's lock the delivery pass takes.
    HttpMutexScope lock;
    auto* record = new ASYNC_SAVE_LOAD_REQ_CONTEXT(callback ? callback : AsyncSaveLoad_Result, files,
                                                   group ? group : "default", save, context);
    return record->id;
}

// Reads a file for a load: the save area first, then the game's folder.
char* ReadForLoad(const std::string& path, uint32_t* length) {
    if (LoadSave_SaveFileExists(path.c_str())) return LoadSave_ReadFile(path.c_str(), kSandboxMaxFileSize, length);
    return LoadSave_ReadBundleFile(path.c_str(), length);
}

void ProcessSaves(ASYNC_SAVE_LOAD_REQ_CONTEXT* r) {
    std::string folder;
    const bool folderMapped = !r->emptyName && LoadSave_GetSavePath(r->groupName, &folder);
    for (AsyncSaveLoadEntry* e = r->files; e; e = e->next) {
        std::string path = e->fileName;
        if (!r->emptyName && !IsAbsoluteName(e->fileName)) {
            // A group folder the sandbox refuses fails its files: they are
            // not written anywhere else instead.
            if (!folderMapped) {
                r->result = 0;
                continue;
            }
            if (folder.back() != '/') folder += '/';
            path = folder + e->fileName;
        }
        if (!LoadSave_WriteFile(path.c_str(), e->bytes, size_t(std::max(e->size, 0)))) r->result = 0;
    }
}

void ProcessLoads(ASYNC_SAVE_LOAD_REQ_CONTEXT* r) {
    for (AsyncSaveLoadEntry* e = r->files; e; e = e->next) {
        if (e->skip) continue;
        const bool inFolder = !r->emptyName && !IsAbsoluteName(e->fileName);
        uint32_t length = 0;
        char* bytes = ReadForLoad(inFolder ? std::string(r->groupName) + "/" + e->fileName : e->fileName, &length);
        if (!bytes && inFolder) bytes = ReadForLoad(e->fileName, &length);
        if (!bytes) {
            r->result = 0;
            continue;
        }
        if (IBuffer* buffer = Buffer_Get(e->bufferId))
            Buffer_CopyMemory(buffer, reinterpret_cast<const uint8_t*>(bytes), int32_t(length), 0, e->size, e->offset,
                              true, false, false);
        KV_FREE(bytes);
    }
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncProcessFn result, AsyncSaveLoadEntry* list,
                                                         const char* group, bool save, void* context)
    : HTTP_REQ_CONTEXT(nullptr, 0, result, nullptr, nullptr, false),
      files(list),
      groupName(MemoryManager_StrDup(group ? group : "")),
      saveFlag(save),
      emptyName(!group || !*group),
      fileContext(context) {
    perFrame = AsyncSaveLoad_Process;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    // A load dropped before its event (shut-down) still gives its buffers back.
    if (!saveFlag && !delivered)
        for (AsyncSaveLoadEntry* e = files; e; e = e->next)
            if (IBuffer* b = Buffer_Get(e->bufferId)) --b->refCount;
    FreeEntries(files);
    KV_FREE(groupName);
}

int32_t Buffer_SaveAsync(int32_t bufferId, const char* name, int32_t offset, int32_t size, AsyncProcessFn callback,
                         void* userValue, void* context, bool groupFlag, const char* groupName) {
    if (groupFlag && g_group.loads) {
        Error_Raise("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        Error_Raise("Illegal Buffer Index %d", bufferId);
        return -1;
    }
    const int64_t used = buffer->usedSize;
    const int64_t start = std::min<int64_t>(std::max(offset, 0), used);
    int64_t count = size;
    if (size < 0 || start + size > used) count = used - start;
    auto* entry = new AsyncSaveLoadEntry();
    entry->bufferId = bufferId;
    entry->fileName = MemoryManager_StrDup(name ? name : "");
    if (count > 0) {
        entry->bytes = static_cast<uint8_t*>(KV_ALLOC(uint64_t(count), false));
        std::memcpy(entry->bytes, buffer->data + start, size_t(count));
    }
    entry->size = int32_t(count);
    entry->offset = int32_t(start);
    entry->userValue = userValue;
    if (!groupFlag) return MakeRecord(true, entry, groupName, callback, context);
    entry->next = g_group.saves;
    g_group.saves = entry;
    if (g_group.name) return -1;
    ClearGroupLists();
    return MakeRecord(true, entry, groupName, callback, context);
}

int32_t Buffer_LoadAsync(int32_t bufferId, const char* name, int32_t offset, int32_t size, AsyncProcessFn callback,
                         void* userValue, void* context, bool groupFlag, const char* groupName) {
    KV_ASSERT(Thread_IsMain());
    if (groupFlag && g_group.saves) {
        Error_Raise("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        Error_Raise("Illegal Buffer Index %d", bufferId);
        return -1;
    }
    ++buffer->refCount;
    auto* entry = new AsyncSaveLoadEntry();
    entry->bufferId = bufferId;
    entry->fileName = MemoryManager_StrDup(name ? name : "");
    entry->size = size;
    entry->offset = offset;
    entry->userValue = userValue;
    if (!groupFlag) return AsyncSaveLoad_MakeRequest(false, entry, groupName, callback, context, false);
    entry->next = g_group.loads;
    g_group.loads = entry;
    if (g_group.name) return -1;
    return AsyncSaveLoad_MakeRequest(false, entry, groupName, callback, context, true);
}

int32_t AsyncSaveLoad_MakeRequest(bool save, AsyncSaveLoadEntry* files, const char* groupName, AsyncProcessFn callback,
                                  void* context, bool clearGroupLists) {
    KV_ASSERT(Thread_IsMain());
    if (clearGroupLists) ClearGroupLists();
    if (!save) {
        int32_t count = 0;
        for (const AsyncSaveLoadEntry* e = files; e; e = e->next) ++count;
        if (count > 1) {
            for (const AsyncSaveLoadEntry* e = files; e; e = e->next) {
                SystemConsole.Output("LOAD: checking file %s\n", e->fileName);
                if (!LoadSave_BundleFileExists(e->fileName)) continue;
                SystemConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
                DropLoads(files);
                Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
                return -1;
            }
        }
        SystemConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
    }
    return MakeRecord(save, files, groupName, callback, context);
}

void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* base) {
    KV_ASSERT(Thread_IsMain());
    if (base->status.load(std::memory_order_acquire) == ASYNC_STATUS_FINISHED) return;
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (r->saveFlag) ProcessSaves(r);
    else ProcessLoads(r);
    r->status.store(ASYNC_STATUS_FINISHED, std::memory_order_release);
}

int32_t AsyncSaveLoad_Result(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex) {
    KV_ASSERT(Thread_IsMain());
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!r->saveFlag && !r->delivered)
        for (AsyncSaveLoadEntry* e = r->files; e; e = e->next) ReleaseLoadBuffer(e->bufferId);
    r->delivered = true;
    const DsMapPair pairs[] = {
        {"id", double(r->id), nullptr},
        {"status", double(r->result), nullptr},
        {"error", double(r->error), nullptr},
    };
    *mapIndex = CreateDsMap(3, pairs);
    return ASYNC_EVENT_SAVE_LOAD;
}

bool BufferAsyncGroup_IsOpen() {
    KV_ASSERT(Thread_IsMain());
    return g_group.name != nullptr;
}

void BufferAsyncGroup_Reset() {
    KV_ASSERT(Thread_IsMain());
    FreeEntries(g_group.saves);
    DropLoads(g_group.loads);
    ClearGroupLists();
    KV_FREE(g_group.name);
    g_group.name = nullptr;
    g_options = GroupOptions();
}

namespace {

int32_t BufferIdArg(const RValue* args, int32_t index) {
    return ZZGRef(args, index, REFTYPE_BUFFER, Buffer_GetCapacity(), nullptr, true, false);
}

}  // namespace

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    Builtin_SetReal(result, -1);
    const int32_t id = BufferIdArg(args, 0);
    const char* name = FileFunctions_NameArg(args, 1);
    const int32_t offset = ZZGI32(args, 2);
    const int32_t size = ZZGI32(args, 3);
    // A name the sandbox cannot take becomes one that it refuses: the request
    // still ends in its event, with "status" 0.
    if (!name) name = "";
    Builtin_SetReal(result, Buffer_SaveAsync(id, name, offset, size, nullptr, nullptr, nullptr, true, nullptr));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    Builtin_SetReal(result, -1);
    const int32_t id = BufferIdArg(args, 0);
    const char* name = FileFunctions_NameArg(args, 1);
    const int32_t offset = ZZGI32(args, 2);
    const int32_t size = ZZGI32(args, 3);
    if (!name) name = "";
    Builtin_SetReal(result, Buffer_LoadAsync(id, name, offset, size, nullptr, nullptr, nullptr, true, "default"));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    const char* name = ZZGS(args, 0);
    if (g_group.name) {
        Error_Raise("only one buffer group at a time");
        return;
    }
    if (std::strpbrk(name, " \t\r\n\\/")) {
        Error_Raise("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.name = MemoryManager_StrDup(name);
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    KV_ASSERT(Thread_IsMain());
    Builtin_SetReal(result, -1);
    if (!g_group.name) {
        Error_Raise("no matching buffer_group_begin");
        return;
    }
    if (!g_group.loads && !g_group.saves) {
        Error_Raise("no content in group to save");
        return;
    }
    // The group closes before the request is made, so that a refused load
    // group does not stay open behind its error.
    char* name = g_group.name;
    AsyncSaveLoadEntry* loads = g_group.loads;
    AsyncSaveLoadEntry* saves = g_group.saves;
    ClearGroupLists();
    g_group.name = nullptr;
    g_options.accountIndex = -1;
    struct FreeName {
        char* text;
        ~FreeName() { KV_FREE(text); }
    } freeName{name};
    const int32_t id = loads ? AsyncSaveLoad_MakeRequest(false, loads, name, nullptr, nullptr, true)
                             : MakeRecord(true, saves, name, nullptr, nullptr);
    Builtin_SetReal(result, id);
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    Builtin_SetReal(result, 0);
    const std::string option = ZZGS(args, 0);
    auto text = [&] { return std::string(ZZGS(args, 1)); };
    if (option == "subtitle") {
        g_options.subtitle = text();
    } else if (option == "slottitle") {
        g_options.slotTitle = text();
    } else if (option == "ps4_titleid" || option == "ps4_fingerprint" || option == "ps5_titleid" ||
               option == "ps5_fingerprint") {
        std::string* field = option == "ps4_titleid"       ? &g_options.ps4TitleId
                             : option == "ps4_fingerprint" ? &g_options.ps4Fingerprint
                             : option == "ps5_titleid"     ? &g_options.ps5TitleId
                                                           : &g_options.ps5Fingerprint;
        *field = text();
    } else if (option == "showdialog") {
        g_options.showDialog = ZZGB(args, 1);
    } else {
        // The options from here on answer 0.
        if (option == "temprloc") {
            // Only the run's own folders may be named: a script must not open
            // the rest of the disk to saves.
            const std::string path = text();
            if (LoadSave_IsRunFolder(path.c_str())) LoadSave_AllowDirectory(SaveAllowList, path.c_str());
            else SystemConsole.Output("buffer_async_group_option: \"temprloc\" may name only the temporary or cache folder, not '%s'\n", path.c_str());
        } else if (option == "savepadindex") {
            g_options.savePadIndex = ZZGI32(args, 1);
        } else if (option == "saveslotsize") {
            g_options.saveSlotSize = ZZGI32(args, 1);
        } else if (option == "vita_outofspace_msg") {
            g_options.outOfSpaceMessage = ZZGI32(args, 1);
        } else if (option == "ps_create_backup") {
            g_options.createBackup = ZZGI32(args, 1);
        } else if (option == "accountindex") {
            g_options.accountIndex = ZZGI32(args, 1);
        } else if (option == "ps5_nospace_dialog") {
            g_options.noSpaceDialog = ZZGI32(args, 1) != 0;
        } else if (option == "ps5_retrysavewhennospace") {
            g_options.retryWhenNoSpace = ZZGI32(args, 1) != 0;
        } else {
            SystemConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
        }
        return;
    }
    Builtin_SetReal(result, 1);
}
