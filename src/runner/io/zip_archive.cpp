#include "runner/io/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_async.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_sandbox.h"

namespace {

std::atomic<ZipJobSubmit> g_submit{nullptr};
std::atomic<uint64_t> g_entryLimit{kZipMaxEntryBytes};
std::atomic<uint64_t> g_archiveLimit{kZipMaxArchiveBytes};

// Jobs still queued when the run ends must not touch what shut-down freed:
// they see the stop and only let go of what they own.
std::atomic<int32_t> g_activeJobs{0};
std::atomic<bool> g_stopping{false};
struct JobScope {
    bool stopped;
    JobScope() {
        g_activeJobs.fetch_add(1);
        stopped = g_stopping.load();
    }
    ~JobScope() { g_activeJobs.fetch_sub(1); }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;
};

bool SubmitJob(int (*function)(void*), void* argument, bool mainThread) {
    if (ZipJobSubmit submit = g_submit.load()) return submit(function, argument, mainThread);
    function(argument);
    return true;
}

void PostSaveLoadEvent(int32_t id, int32_t status) {
    const DsMapPair pairs[] = {{"id", double(id), nullptr}, {"status", double(status), nullptr}};
    AsyncEvent_Post(CreateDsMap(2, pairs), ASYNC_EVENT_SAVE_LOAD);
}

// Deletes a buffer this file made and held (its count kept scripts from
// deleting it, so the id is still its own).
void ReleaseBuffer(int32_t* bufferId) {
    if (*bufferId < 0) return;
    Buffer_Free(*bufferId);
    *bufferId = -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ---- reading an archive held in memory -----------------------------------------------------

zip_t* OpenFromMemory(const uint8_t* bytes, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    if (zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error)) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive) zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive;
}

// The bytes of entry i in a memory-manager block, at most `limit` of them;
// null (logged) when the entry cannot be read or unpacks to more.
uint8_t* ReadEntry(zip_t* archive, zip_uint64_t i, uint64_t declared, uint64_t limit, const char* name,
                   uint32_t* length) {
    *length = 0;
    // A declared size past the cap is refused unread; a smaller one is still
    // not believed.
    if (limit == 0 || declared > limit) {
        SystemConsole.Output("UNZIP: Zip entry %s unpacks to too many bytes and is skipped\n", name);
        return nullptr;
    }
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (!file) {
        SystemConsole.Output("UNZIP: Zip entry %s cannot be read and is skipped\n", name);
        return nullptr;
    }
    // The declared size only sizes the first block, never more than 16 MiB.
    uint64_t capacity = std::max<uint64_t>(1, std::min<uint64_t>({declared, limit, 16u << 20}));
    auto* block = static_cast<uint8_t*>(KV_ALLOC(capacity, false));
    uint64_t used = 0;
    bool failed = false, tooLarge = false;
    for (;;) {
        if (used == capacity) {
            if (capacity >= limit) {
                uint8_t probe;
                const zip_int64_t more = zip_fread(file, &probe, 1);
                if (more < 0) failed = true;
                else if (more > 0) tooLarge = true;
                break;
            }
            capacity = std::min<uint64_t>(capacity * 2, limit);
            block = static_cast<uint8_t*>(KV_REALLOC(block, capacity, false));
        }
        const zip_int64_t n = zip_fread(file, block + used, capacity - used);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        used += uint64_t(n);
    }
    zip_fclose(file);
    if (failed || tooLarge) {
        KV_FREE(block);
        if (tooLarge) SystemConsole.Output("UNZIP: Zip entry %s unpacks to too many bytes and is skipped\n", name);
        else SystemConsole.Output("UNZIP: Zip entry %s is damaged and is skipped\n", name);
        return nullptr;
    }
    if (used < declared) SystemConsole.Output("read underflow detected\n");
    *length = uint32_t(used);
    return block;
}

// Absolute names and drive names never join the destination.
bool IsAbsoluteEntryName(const char* name) {
    return IsSeparator(name[0]) || (name[0] && name[1] == ':');
}

// Calls take(target, bytes, length) with every entry that is to be written
// (the block passes to it); the number of entries, or -1 when the archive
// cannot be opened.
template <class Take>
int64_t ExtractEntries(const uint8_t* bytes, size_t size, const std::string& destination, Take&& take) {
    zip_t* archive = OpenFromMemory(bytes, size);
    if (!archive) return -1;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    uint64_t budget = g_archiveLimit.load();
    const uint64_t entryLimit = g_entryLimit.load();
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name) continue;
        const std::string target = destination + "/" + name;
        if (target.size() > kZipMaxTargetPath || IsAbsoluteEntryName(name) ||
            !Unzip_IsEntryPathSafe(destination.c_str(), target.c_str())) {
            SystemConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", target.c_str());
            continue;
        }
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size == 0)
            continue;
        uint32_t length = 0;
        uint8_t* block =
            ReadEntry(archive, zip_uint64_t(i), stat.size, std::min(entryLimit, budget), name, &length);
        if (!block) continue;
        budget -= length;
        take(target, block, length, name);
    }
    zip_discard(archive);
    return count;
}

// The destination without trailing separators (the root stays "/").
std::string TrimDestination(std::string d) {
    while (d.size() > 1 && IsSeparator(d.back())) d.pop_back();
    return d;
}

// ---- zip_unzip_async ---------------------------------------------------------------------

struct UnzipRequest;
struct UnzipItem {
    std::string target;
    int32_t bufferId = -1;
    UnzipRequest* owner = nullptr;
};
struct UnzipRequest {
    int32_t requestId = -1;
    std::string archivePath, destinationPath;
    int32_t archiveBuffer = -1;
    std::atomic<int32_t> pendingWrites{0};
    std::atomic<int32_t> status{0};
    std::vector<UnzipItem> items;
};

// The request's one event, then its end.
void UnzipFinish(UnzipRequest* r) {
    PostSaveLoadEvent(r->requestId, r->status.load());
    for (UnzipItem& item : r->items)
        if (item.bufferId >= 0) Buffer_Free(item.bufferId);
    delete r;
}

// The end of a request without its event (the run is ending).
void UnzipAbandon(UnzipRequest* r) {
    for (UnzipItem& item : r->items)
        if (item.bufferId >= 0) Buffer_Free(item.bufferId);
    if (r->archiveBuffer >= 0) Buffer_Free(r->archiveBuffer);
    delete r;
}

// One pending write (or the starter's own hold) is done.
void UnzipWriteDone(UnzipRequest* r) {
    if (r->pendingWrites.fetch_sub(1) == 1) UnzipFinish(r);
}

int32_t UnzipAsync_FileWritten(HTTP_REQ_CONTEXT* base, void*, int32_t*) {
    auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    auto* item = static_cast<UnzipItem*>(record->files->userValue);
    UnzipRequest* r = item->owner;
    const bool gone = Buffer_Get(item->bufferId) == nullptr;
    if (record->result == 1 && !gone) {
        ReleaseBuffer(&item->bufferId);
    } else {
        if (record->result != 1 && gone)
            SystemConsole.Output("Couldn't write file: %s - buffer %d no longer exists\n", item->target.c_str(),
                                 item->bufferId);
        else if (record->result != 1) SystemConsole.Output("Couldn't write file: %s\n", item->target.c_str());
        else
            SystemConsole.Output("File %s written, but buffer %d no longer exists\n", item->target.c_str(),
                                 item->bufferId);
        if (gone) item->bufferId = -1;
        r->status = -1;
    }
    UnzipWriteDone(r);
    return -1;
}

int UnzipAsync_WriteJob(void* argument) {
    auto* r = static_cast<UnzipRequest*>(argument);
    JobScope scope;
    if (scope.stopped) {
        UnzipAbandon(r);
        return 0;
    }
    // The job holds one count itself, so the last completion cannot end the
    // request while items are still being started.
    r->pendingWrites = int32_t(r->items.size()) + 1;
    for (UnzipItem& item : r->items) {
        if (Buffer_SaveAsync(item.bufferId, item.target.c_str(), 0, -1, UnzipAsync_FileWritten, &item, nullptr, false,
                             "") < 0) {
            r->status = -1;
            UnzipWriteDone(r);
        }
    }
    UnzipWriteDone(r);
    return 0;
}

int UnzipAsync_ExtractJob(void* argument) {
    auto* r = static_cast<UnzipRequest*>(argument);
    JobScope scope;
    if (scope.stopped) {
        UnzipAbandon(r);
        return 0;
    }
    const IBuffer* archive = Buffer_Get(r->archiveBuffer);
    const int64_t count =
        archive ? ExtractEntries(archive->data, archive->usedSize, r->destinationPath,
                                 [&](const std::string& target, uint8_t* block, uint32_t length, const char* name) {
                                     const int32_t id =
                                         Buffer_CreateFromMemory(block, int32_t(length), true, BUFFER_GROW, 1);
                                     if (id < 0) {
                                         SystemConsole.Output("Couldn't allocate buffer for file %s in zip %s\n", name,
                                                              r->archivePath.c_str());
                                         return;
                                     }
                                     ++Buffer_Get(id)->refCount;
                                     r->items.push_back({target, id, r});
                                 })
                : -1;
    ReleaseBuffer(&r->archiveBuffer);
    if (count < 0) {
        SystemConsole.Output("Unable to open %s for decompression\n", r->archivePath.c_str());
        r->status = -1;
        UnzipFinish(r);
        return 0;
    }
    // An archive with nothing to write still ends in its event.
    if (r->items.empty()) {
        UnzipFinish(r);
        return 0;
    }
    if (!SubmitJob(UnzipAsync_WriteJob, r, false)) {
        SystemConsole.Output("Unable to start job to write files from zip %s\n", r->archivePath.c_str());
        r->status = -1;
        UnzipFinish(r);
    }
    return 0;
}

int32_t UnzipAsync_ZipLoaded(HTTP_REQ_CONTEXT* base, void*, int32_t*) {
    auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    auto* r = static_cast<UnzipRequest*>(record->files->userValue);
    const int32_t bufferId = record->files->bufferId;
    // The load's hold on the buffer passes to the request.
    record->delivered = true;
    r->requestId = record->id;
    r->archiveBuffer = bufferId;
    bool failed = true;
    if (record->result != 1) {
        SystemConsole.Output("Couldn't load zip file: %s\n", r->archivePath.c_str());
    } else if (!Buffer_Get(bufferId)) {
        SystemConsole.Output("Couldn't load zip file: %s, as buffer %d no longer exists\n", r->archivePath.c_str(),
                             bufferId);
        r->archiveBuffer = -1;
    } else {
        failed = !SubmitJob(UnzipAsync_ExtractJob, r, false);
    }
    if (failed) {
        r->status = -1;
        ReleaseBuffer(&r->archiveBuffer);
        UnzipFinish(r);
    }
    return -1;
}

// ---- zip_save ----------------------------------------------------------------------------

// The end of a save on the main thread: the buffers go, the archive may be
// saved again and the collector may take it.
void ZipSave_End(ZZZipFile* z) {
    for (ZZZipFile::Entry& e : z->entries) ReleaseBuffer(&e.bufferId);
    ReleaseBuffer(&z->outputBuffer);
    ReleaseBuffer(&z->workBuffer);
    z->saving = false;
    ObjectContainer_Remove(z);
}

void ZipSave_Fail(ZZZipFile* z) {
    PostSaveLoadEvent(z->requestId, -1);
    ZipSave_End(z);
}

int ZipSave_FailJob(void* argument) {
    JobScope scope;
    if (!scope.stopped) ZipSave_Fail(static_cast<ZZZipFile*>(argument));
    return 0;
}

// A worker's failure ends the save on the main thread.
void ZipSave_FailFromWorker(ZZZipFile* z) {
    if (!SubmitJob(ZipSave_FailJob, z, true))
        SystemConsole.Output("Couldn't finish the save of zip: %s\n", z->outputPath.c_str());
}

int32_t ZipSave_WriteDone(HTTP_REQ_CONTEXT* base, void*, int32_t*) {
    auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    auto* z = static_cast<ZZZipFile*>(record->files->userValue);
    const bool gone = Buffer_Get(z->outputBuffer) == nullptr;
    if (record->result != 1) {
        if (gone)
            SystemConsole.Output("Couldn't write file: %s - buffer %d no longer exists\n", z->outputPath.c_str(),
                                 z->outputBuffer);
        else SystemConsole.Output("Couldn't write file: %s\n", z->outputPath.c_str());
        z->status = -1;
    } else if (gone) {
        SystemConsole.Output("File %s written, but buffer %d no longer exists\n", z->outputPath.c_str(),
                             z->outputBuffer);
        z->status = -1;
    }
    if (gone) z->outputBuffer = -1;
    PostSaveLoadEvent(z->requestId, z->status.load());
    ZipSave_End(z);
    return -1;
}

int ZipSave_WriteJob(void* argument) {
    auto* z = static_cast<ZZZipFile*>(argument);
    JobScope scope;
    if (scope.stopped) return 0;
    if (Buffer_SaveAsync(z->outputBuffer, z->outputPath.c_str(), 0, -1, ZipSave_WriteDone, z, nullptr, false, "") < 0) {
        z->status = -1;
        ZipSave_FailFromWorker(z);
    }
    return 0;
}

// The archive's bytes into the output buffer; false when the library fails.
bool BuildArchive(ZZZipFile* z, IBuffer* output) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (memory) zip_source_free(memory);
        SystemConsole.Output("Couldn't start creation of zip: %s\n", z->outputPath.c_str());
        return false;
    }
    zip_source_keep(memory);
    for (const ZZZipFile::Entry& e : z->entries) {
        const IBuffer* b = Buffer_Get(e.bufferId);
        if (!b) continue;
        zip_source_t* source = zip_source_buffer(archive, b->data, b->usedSize, 0);
        if (!source) continue;
        const zip_int64_t index = zip_file_add(archive, e.pathInArchive.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        if (z->compressionLevel > 0)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(z->compressionLevel));
    }
    bool ok = zip_close(archive) == 0;
    if (!ok) zip_discard(archive);
    zip_stat_t stat;
    if (ok && (zip_source_stat(memory, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > INT32_MAX))
        ok = false;
    if (ok && stat.size > 0) {
        auto* bytes = static_cast<uint8_t*>(KV_ALLOC(stat.size, false));
        ok = zip_source_open(memory) == 0;
        if (ok) {
            ok = zip_source_read(memory, bytes, stat.size) == zip_int64_t(stat.size);
            zip_source_close(memory);
        }
        if (ok) Buffer_CopyMemory(output, bytes, int32_t(stat.size), 0, int32_t(stat.size), 0, true, false, false);
        KV_FREE(bytes);
    }
    zip_source_free(memory);
    if (!ok) SystemConsole.Output("Couldn't finish creation of zip: %s\n", z->outputPath.c_str());
    return ok;
}

int ZipSave_BuildJob(void* argument) {
    auto* z = static_cast<ZZZipFile*>(argument);
    JobScope scope;
    if (scope.stopped) return 0;
    IBuffer* output = Buffer_Get(z->outputBuffer);
    if (!output || !Buffer_Get(z->workBuffer)) {
        SystemConsole.Output("Couldn't save buffers for zip: %s\n", z->outputPath.c_str());
        z->status = -1;
    } else if (!BuildArchive(z, output)) {
        z->status = -1;
    } else if (!SubmitJob(ZipSave_WriteJob, z, false)) {
        SystemConsole.Output("Unable to start job to write zip file %s\n", z->outputPath.c_str());
        z->status = -1;
    }
    if (z->status != 0) ZipSave_FailFromWorker(z);
    return 0;
}

int32_t ZipSave_FileLoaded(HTTP_REQ_CONTEXT* base, void*, int32_t*) {
    auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    const AsyncSaveLoadEntry* file = record->files;
    auto* z = static_cast<ZZZipFile*>(file->userValue);
    // The load's hold on its buffer lasts until the save ends.
    record->delivered = true;
    if (record->result != 1) {
        SystemConsole.Output("Couldn't load file: %s to add to zip: %s\n", file->fileName, z->outputPath.c_str());
        z->status = -1;
    } else if (!Buffer_Get(file->bufferId)) {
        SystemConsole.Output("Couldn't load file: %s, as buffer %d no longer exists\n", file->fileName,
                             file->bufferId);
        z->status = -1;
    }
    if (z->pendingLoads.fetch_sub(1) != 1) return -1;
    if (z->status == 0) {
        if (SubmitJob(ZipSave_BuildJob, z, false)) return -1;
        SystemConsole.Output("Unable to start job to build zip file %s\n", z->outputPath.c_str());
    }
    ZipSave_Fail(z);
    return -1;
}

ZZZipFile* ZipArg(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_ZIP_FILE
               ? static_cast<ZZZipFile*>(v->obj)
               : nullptr;
}

bool IsString(const RValue* args, int32_t index) { return RValue_GetKind(&args[index]) == KIND_STRING; }

// ---- builtins ----------------------------------------------------------------------------

// The archive: in the save area when it is there, else in the game's folder
// when it is there, else (missing) where the save area would have it.
std::string MapArchiveName(const char* name) {
    std::string path;
    if (!name) return path;
    if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(name, &path);
    else if (LoadSave_BundleFileExists(name)) LoadSave_GetBundlePath(name, &path);
    else LoadSave_GetSavePath(name, &path);
    return path;
}

bool MapDestination(const char* name, std::string* path) {
    return name && LoadSave_GetSavePath(name, path) && !path->empty();
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const std::string archive = MapArchiveName(FileFunctions_NameArg(args, 0));
    std::string destination;
    if (!MapDestination(FileFunctions_NameArg(args, 1), &destination)) return;
    Builtin_SetReal(result, Zip_Unzip(archive.c_str(), destination.c_str()));
}

void F_ZipUnzipAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    if (BufferAsyncGroup_IsOpen()) {
        Error_Raise("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return;
    }
    const std::string archive = MapArchiveName(FileFunctions_NameArg(args, 0));
    std::string destination;
    if (!MapDestination(FileFunctions_NameArg(args, 1), &destination)) return;
    Builtin_SetReal(result, Zip_UnzipAsync(archive.c_str(), destination.c_str()));
}

void F_ZipCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    int32_t level = argc > 0 ? ZZGI32(args, 0) : 0;
    if (level < 0 || level > 9) {
        SystemConsole.Output(
            "zip_create() - compression level must be between 0 and 9 but specified value was %d - reverting to default\n",
            level);
        level = 0;
    }
    RValue_AssignObject(&result, new ZZZipFile(level));
}

void F_ZipAddFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc < 3) {
        Error_Raise("zip_add_file() - wrong number of arguments passed to function");
        return;
    }
    ZZZipFile* z = ZipArg(args, 0);
    if (!z) {
        Error_Raise("zip_add_file() - first argument should be zip file object");
        return;
    }
    if (!IsString(args, 1)) {
        Error_Raise("zip_add_file() - second argument should be path to destination location in zip file");
        return;
    }
    if (!IsString(args, 2)) {
        Error_Raise("zip_add_file() - third argument should be path to source file");
        return;
    }
    if (z->saving) {
        Error_Raise("zip_add_file() - can't add new file as specified zip file is currently being saved");
        return;
    }
    z->entries.push_back({ZZGS(args, 1), ZZGS(args, 2), -1});
    Builtin_SetReal(result, 0);
}

void F_ZipSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (BufferAsyncGroup_IsOpen()) {
        Error_Raise("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return;
    }
    if (argc != 2) {
        Error_Raise("zip_save() - wrong number of arguments passed to function");
        return;
    }
    ZZZipFile* z = ZipArg(args, 0);
    if (!z) {
        Error_Raise("zip_save() - first argument should be zip file object");
        return;
    }
    if (!IsString(args, 1)) {
        Error_Raise("zip_save() - second argument should be output path");
        return;
    }
    if (z->saving) {
        Error_Raise("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
        return;
    }
    z->status = 0;
    ObjectContainer_Add(z);
    z->outputPath = ZZGS(args, 1);
    z->saving = true;
    ReleaseBuffer(&z->outputBuffer);
    ReleaseBuffer(&z->workBuffer);
    z->outputBuffer = Buffer_Create(0, BUFFER_GROW, 1);
    z->workBuffer = Buffer_Create(0, BUFFER_GROW, 1);
    if (z->outputBuffer < 0 || z->workBuffer < 0) {
        ZipSave_End(z);
        Error_Raise("zip_save() - couldn't create buffer for output zip");
        return;
    }
    for (ZZZipFile::Entry& e : z->entries) ReleaseBuffer(&e.bufferId);
    ++Buffer_Get(z->outputBuffer)->refCount;
    ++Buffer_Get(z->workBuffer)->refCount;
    z->pendingLoads = int32_t(z->entries.size());
    z->requestId = -1;
    int32_t started = 0;
    for (ZZZipFile::Entry& e : z->entries) {
        e.bufferId = Buffer_Create(0, BUFFER_GROW, 1);
        const int32_t id = e.bufferId < 0 ? -1
                                          : Buffer_LoadAsync(e.bufferId, e.sourceFile.c_str(), 0, -1,
                                                             ZipSave_FileLoaded, z, z->fileContext, false, "");
        if (id < 0) {
            --z->pendingLoads;
            if (e.bufferId >= 0) Buffer_Free(e.bufferId);
            e.bufferId = -1;
            continue;
        }
        // Entry 0's load names the save (or the first that started).
        if (z->requestId < 0) z->requestId = id;
        ++started;
    }
    if (started == 0) {
        ZipSave_End(z);
        return;
    }
    Builtin_SetReal(result, z->requestId);
}

const BuiltinFunctionEntry kZipBuiltins[] = {
    {"zip_unzip", F_ZipUnzip, 2},
    {"zip_unzip_async", F_ZipUnzipAsync, 2},
    {"zip_create", F_ZipCreate, -1},
    {"zip_add_file", F_ZipAddFile, 3},
    {"zip_save", F_ZipSave, 2},
};

}  // namespace

void Zip_SetJobSubmitter(ZipJobSubmit submit) { g_submit.store(submit); }

void Zip_SetLimits(uint64_t entryBytes, uint64_t archiveBytes) {
    g_entryLimit = entryBytes;
    g_archiveLimit = archiveBytes;
}

bool Unzip_IsEntryPathSafe(const char* destination, const char* target) {
    const size_t d = std::strlen(destination);
    const size_t t = std::strlen(target);
    if (t <= d || !IsSeparator(target[d]) || strncasecmp(target, destination, d) != 0) return false;
    for (const char* p = target + d; *p; ++p) {
        if (!IsSeparator(p[0]) || p[1] != '.' || p[2] != '.') continue;
        if (p[3] == '\0' || IsSeparator(p[3])) return false;
    }
    return true;
}

int32_t Zip_Unzip(const char* archivePath, const char* destinationPath) {
    uint32_t size = 0;
    char* bytes = nullptr;
    if (archivePath && *archivePath) {
        bytes = LoadSave_SaveFileExists(archivePath) ? LoadSave_ReadFile(archivePath, uint32_t(std::min<uint64_t>(g_archiveLimit.load(), kSandboxMaxFileSize)), &size)
                                                     : LoadSave_ReadBundleFile(archivePath, &size);
    }
    const std::string destination = TrimDestination(destinationPath ? destinationPath : "");
    const int64_t count =
        bytes && !destination.empty()
            ? ExtractEntries(reinterpret_cast<const uint8_t*>(bytes), size, destination,
                             [](const std::string& target, uint8_t* block, uint32_t length, const char*) {
                                 if (!LoadSave_WriteFile(target.c_str(), block, length))
                                     SystemConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
                                 KV_FREE(block);
                             })
            : -1;
    KV_FREE(bytes);
    if (count < 0) {
        SystemConsole.Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    return int32_t(std::min<int64_t>(count, INT32_MAX));
}

int32_t Zip_UnzipAsync(const char* archivePath, const char* destinationPath) {
    const std::string destination = TrimDestination(destinationPath ? destinationPath : "");
    if (destination.empty()) return -1;
    const int32_t buffer = Buffer_Create(0, BUFFER_GROW, 1);
    if (buffer < 0) return -1;
    auto* r = new UnzipRequest();
    r->archivePath = archivePath ? archivePath : "";
    r->destinationPath = destination;
    const int32_t id =
        Buffer_LoadAsync(buffer, r->archivePath.c_str(), 0, -1, UnzipAsync_ZipLoaded, r, nullptr, false, "");
    if (id < 0) {
        Buffer_Free(buffer);
        delete r;
    }
    return id;
}

ZZZipFile::ZZZipFile(int32_t level) : ZZObjectBase(0, KIND_UNSET), compressionLevel(level) {
    objectKind = OBJECT_KIND_ZIP_FILE;
    GC_RegisterObject(this);
}

ZZZipFile::~ZZZipFile() {
    for (Entry& e : entries)
        if (e.bufferId >= 0) Buffer_Free(e.bufferId);
    if (outputBuffer >= 0) Buffer_Free(outputBuffer);
    if (workBuffer >= 0) Buffer_Free(workBuffer);
}

void ZZZipFile::Free(bool keepSmallMap) {
    ZZObjectBase::PreFree();
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void ZZZipFile::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void ZipFunctions_Register() {
    g_stopping = false;
    for (const BuiltinFunctionEntry& b : kZipBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}

void ZipFunctions_Shutdown() {
    g_stopping = true;
    while (g_activeJobs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
