#include "runner/ext/runner_table.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/builtins/extension_functions.h"
#include "runner/builtins/struct_result.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/game_header.h"
#include "runner/ext/builtin_library.h"
#include "runner/ext/runner_interface.h"
#include "runner/gfx/device.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/http_functions.h"
#include "runner/io/http_transport.h"
#include "runner/world/instance.h"

namespace {

RunnerTableServices g_services{};
int32_t g_spareInt = 0;

// ---- printing and errors ----------------------------------------------------------------------

void PrintDebug(const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format ? format : "", list);
    va_end(list);
    SystemConsole.Output("%s", text);
}
void PrintMain(const char* format, ...) {
    va_list list, again;
    va_start(list, format);
    va_copy(again, list);
    const int n = std::vsnprintf(nullptr, 0, format ? format : "", list);
    va_end(list);
    if (n >= 0) {
        char* text = static_cast<char*>(CodeMain_Alloc(uint64_t(n) + 1));
        std::vsnprintf(text, size_t(n) + 1, format ? format : "", again);
        GameConsole.Output("%s", text);
        MemoryManager_FreePtr(text);
    }
    va_end(again);
}
int ShowMessage(const char* text) {
    ShowMessageBox(text ? text : "");
    return 0;
}
void RaiseError(const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format ? format : "", list);
    va_end(list);
    Error_Raise("%s", text);
}

// ---- values -----------------------------------------------------------------------------------

void* MemAlloc(size_t size) { return CodeMain_Alloc(size); }
void* MemRealloc(void* block, size_t size) { return CodeMain_Realloc(block, size); }
void MemFree(void* block) { MemoryManager_FreePtr(block); }
char* StrDuplicate(const char* text) { return String_Duplicate(text); }
bool ArgBool(RValue* a, int i) { return ZZGB(a, i); }
float ArgFloat(RValue* a, int i) { return ZZGF(a, i); }
double ArgReal(RValue* a, int i) { return ZZGR(a, i); }
int32_t ArgInt32(RValue* a, int i) { return ZZGI32(a, i); }
uint32_t ArgUInt32(RValue* a, int i) { return ZZGU32(a, i); }
int64_t ArgInt64(RValue* a, int i) { return ZZGI64(a, i); }
void* ArgPtr(RValue* a, int i) { return ZZGPtr(a, i); }
intptr_t ArgPtrOrReal(RValue* a, int i) { return ZZGPtrOrReal(a, i); }
const char* ArgString(RValue* a, int i) { return ZZGS(a, i); }
bool ValueToBool(const RValue* v) { return RValue_ToBool(v); }
double ValueToReal(const RValue* v) { return RValue_GetKind(v) == KIND_REAL ? v->real : RValue_ToReal(v); }
intptr_t ValueToPtr(const RValue* v) { return RValue_ToPtr(v); }
int64_t ValueToInt64(const RValue* v) { return RValue_ToInt64(v); }
int32_t ValueToInt32(const RValue* v) { return RValue_ToInt32(v); }
uint32_t ValueToHash(const RValue* v) {
    switch (RValue_GetKind(v)) {
        case KIND_REAL: return uint32_t(int64_t(v->real));
        case KIND_STRING: {
            const char* text = v->str ? v->str->text : nullptr;
            return text ? Crc32_String(text) : 0;
        }
        case KIND_ARRAY: return v->arr ? uint32_t(reinterpret_cast<uintptr_t>(v->arr)) : 0;
        case KIND_UNDEFINED: return 1;
        case KIND_UNSET: Error_Raise("HASH argument is unset"); return 0;
        default: return uint32_t(v->i64);
    }
}
void ArraySetElement(RValue* target, RValue* value, CInstance* owner, int index) {
    Array_SetElement(target, value, owner, index);
}
bool ArrayGetElement(RValue* result, RValue* array, CInstance* owner, int index, bool write, bool grow) {
    return Array_GetElement(result, array, owner, index, write, grow);
}
void ValueCopy(RValue* target, const RValue* source) {
    RValue_Release(target);
    RValue_Copy(target, source);
}
int ValueKind(const RValue* v) { return int(RValue_GetKind(v)); }
int ValueFree(RValue* v) {
    RValue_Release(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
    return 0;
}
void ValueSetString(RValue* v, const char* text) { RValue_SetStringCopy(v, text); }
void ValueSetRealArray(RValue* v, int count, const double* reals) {
    RValue_Release(v);
    RValue_CreateRealArray(v, 0);
    for (int i = 0; i < count; ++i) {
        RValue x{};
        x.kind = KIND_REAL;
        x.real = reals[i];
        ArrayRecord_Append(v->arr, &x);
    }
}

// ---- scripts and functions --------------------------------------------------------------------

int ScriptFind(const char* name) {
    const int32_t id = Script_FindByName(name ? name : "");
    return id < 0 ? -1 : id - CALLABLE_SCRIPT_BASE;
}
bool ScriptCall(int id, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args) {
    return Script_Perform(id, self, other, argc, result, args);
}
bool FunctionFind(const char* name, int* id) {
    int32_t found = -1;
    const bool ok = Function_Find(name, &found);
    if (id) *id = found;
    return ok;
}

// ---- HTTP and sprites -------------------------------------------------------------------------

void HttpGet(const char* url, int (*completion)(HTTP_REQ_CONTEXT*, void*, int*), void (*cleanup)(HTTP_REQ_CONTEXT*),
             void* userData) {
    LoadSave_HttpGet(url, completion, cleanup, userData, Http_GetConnectTimeout());
}
void HttpPost(const char* url, const char* body, int (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
              void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData) {
    LoadSave_HttpPost(url, body, completion, cleanup, userData, Http_GetConnectTimeout());
}
void HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                 int (*completion)(HTTP_REQ_CONTEXT*, void*, int*), void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData,
                 int bodyLength) {
    LoadSave_HttpRequest(url, method, headers, static_cast<const uint8_t*>(body), completion, cleanup, userData,
                         Http_GetConnectTimeout(), bodyLength, false);
}
// Sprites made for a library's image download are not made here: the start
// answers no record and no sprite, so a library never gets a download to
// complete.
int SpriteDownloadDone(HTTP_REQ_CONTEXT*, void*, int* map) {
    if (map) *map = -1;
    return 0;
}
void SpriteDownloadFree(HTTP_REQ_CONTEXT*) {}
void* SpriteDownloadStart(int* sprite, int, int, int, int) {
    if (sprite) *sprite = -1;
    SystemConsole.Output("Sprites for extension downloads are not made by this runner\n");
    return nullptr;
}

// ---- time, locks, events, ds containers -------------------------------------------------------

int64_t TimeMicros() { return Timing_GetMicros(); }
void SleepMicros(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }
void* MutexCreate(const char* name) { return Mutex_Create(new MutexHolder(), name); }
void MutexDestroy(void* m) {
    if (!m) return;
    Mutex_Destroy(static_cast<MutexHolder*>(m));
    delete static_cast<MutexHolder*>(m);
}
void MutexLock(void* m) {
    if (m) Mutex_Lock(static_cast<MutexHolder*>(m));
}
void MutexUnlock(void* m) {
    if (m) Mutex_Unlock(static_cast<MutexHolder*>(m));
}
void AsyncPost(int map, int event) { AsyncEvent_Post(map, event); }
void AsyncPostBuffer(int map, int event, int buffer) { AsyncEvent_PostWithBuffer(map, buffer, event); }
int DsMapCreate(int count, ...) {
    std::vector<DsMapPair> pairs(count > 0 ? size_t(count) : 0);
    va_list list;
    va_start(list, count);
    for (DsMapPair& p : pairs) {
        p.key = va_arg(list, const char*);
        p.real = va_arg(list, double);
        p.text = va_arg(list, const char*);
    }
    va_end(list);
    return CreateDsMap(int32_t(pairs.size()), pairs.data());
}
void DsMapAddReal(int map, const char* key, double value) {
    DsMutexScope lock;
    DsMap_AddRealByIndex(map, key, value);
}
void DsMapAddString(int map, const char* key, const char* value) {
    DsMutexScope lock;
    DsMap_AddStringByIndex(map, key, value);
}
bool DsMapAddInt64(int map, const char* key, int64_t value) {
    DsMutexScope lock;
    return DsMap_AddInt64ByIndex(map, key, value);
}

// The buffer lock for a scope: the frame's, re-entered on the main thread.
struct BufferLockScope {
    BufferLockScope() {
        if (g_services.bufferLock) Mutex_Lock(g_services.bufferLock);
    }
    ~BufferLockScope() {
        if (g_services.bufferLock) Mutex_Unlock(g_services.bufferLock);
    }
};
bool BufferGetContent(int index, void** data, int* size) {
    BufferLockScope lock;
    IBuffer* b = Buffer_Get(index);
    if (!b) return false;
    if (b->usedSize == 0) {
        if (data) *data = nullptr;
        if (size) *size = 0;
        return true;
    }
    void* copy = CodeMain_Alloc(b->usedSize);
    std::memcpy(copy, b->data, b->usedSize);
    if (data) *data = copy;
    else MemoryManager_FreePtr(copy);
    if (size) *size = int(b->usedSize);
    return true;
}
int BufferSetContent(int index, int offset, const void* data, int size, bool grow, bool wrap) {
    BufferLockScope lock;
    IBuffer* b = Buffer_Get(index);
    if (!b || !data || size < 0) return -1;
    return Buffer_CopyMemory(b, static_cast<const uint8_t*>(data), size, 0, size, offset, grow, wrap, false);
}
int BufferCreate(int size, int type, int alignment) { return Buffer_Create(size, type, alignment); }
int DsListCreate() { return DsList_CreateIndex(); }
void DsMapAddList(int map, const char* key, int list) { DsMap_AddList(map, key, list); }
void DsListAddMap(int list, int map) { DsList_AddMap(list, map); }
void DsMapClear(int map) {
    DsMutexScope lock;
    DsMap_ClearByIndex(map);
}
void DsListClear(int list) {
    DsMutexScope lock;
    DsList_ClearByIndex(list);
}

// ---- files ------------------------------------------------------------------------------------

bool CopyPath(char* out, int size, bool ok, const std::string& path) {
    if (!ok || !out || size <= 0) return false;
    std::snprintf(out, size_t(size), "%s", path.c_str());
    return true;
}
bool BundleFileExists(const char* name) { return LoadSave_BundleFileExists(name); }
bool BundlePath(char* out, int size, const char* name) {
    std::string path;
    const bool ok = LoadSave_GetBundlePath(name, &path);
    return CopyPath(out, size, ok, path);
}
bool SaveFileExists(const char* name) { return LoadSave_SaveFileExists(name); }
bool SavePath(char* out, int size, const char* name) {
    std::string path;
    const bool ok = LoadSave_GetSavePath(name, &path);
    return CopyPath(out, size, ok, path);
}
bool Base64Encode(const void* data, size_t length, char* out, size_t size) {
    if (size < 4 || size / 4 - 1 < (length + 2) / 3) return false;
    Base64_Encode(data, length, out, size);
    return true;
}
void DsListAddInt64(int list, int64_t value) { DsList_AddInt64(list, value); }
bool AllowReadDirectory(const char* p) { return LoadSave_AllowDirectory(BundleAllowList, p); }
bool AllowReadFile(const char* p) { return LoadSave_AllowFile(BundleAllowList, p); }
bool AllowWriteDirectory(const char* p) { return LoadSave_AllowDirectory(SaveAllowList, p); }
bool AllowWriteFile(const char* p) { return LoadSave_AllowFile(SaveAllowList, p); }
const char* ValueKindName(const RValue* v) { return RValue_KindName(v); }
void DsMapAddBool(int map, const char* key, bool value) {
    if (!key) return;
    RValue v{};
    RValue_InitBool(&v, value);
    DsMutexScope lock;
    DsMap_AddStringKeyValue(map, key, &v);
}
void DsMapAddValue(int map, const char* key, const RValue* value) {
    if (!key || !value) return;
    DsMutexScope lock;
    DsMap_AddStringKeyValue(map, key, value);
}
void DsMapDestroy(int map) {
    DsMutexScope lock;
    DestroyDsMap(map, false);
}

// ---- structs ----------------------------------------------------------------------------------

ZZObjectBase* StructOf(RValue* v) { return v && RValue_GetKind(v) == KIND_OBJECT ? v->obj : nullptr; }
void StructCreate(RValue* v) {
    RValue_Release(v);
    StructResult_New(*v);
}
void StructAddBool(RValue* t, const char* n, bool x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddBoolByName(n, x);
}
void StructAddReal(RValue* t, const char* n, double x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddRealByName(n, x);
}
void StructAddInt(RValue* t, const char* n, int x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddIntByName(n, x);
}
void StructAddValue(RValue* t, const char* n, const RValue* x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddRValueByName(n, x);
}
void StructAddString(RValue* t, const char* n, const char* x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddStringByName(n, x);
}
void StructAddInt64(RValue* t, const char* n, int64_t x) {
    if (ZZObjectBase* s = StructOf(t)) s->AddInt64ByName(n, x);
}
bool IsReadDirectoryAllowed(const char* p) { return LoadSave_IsAllowedPrefix(BundleAllowList, p); }
bool IsWriteAllowed(const char* p) { return LoadSave_IsAllowedPath(SaveAllowList, p); }
void AddReadPath(const char* p, int mode) { LoadSave_AddAllowedPath(BundleAllowList, p, mode == 1 ? ALLOW_DIRECTORY : ALLOW_FILE); }
bool DirectoryExists(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
IBuffer* BufferGet(int index) { return Buffer_Get(index); }
int BufferTell(IBuffer* b) { return b ? int(b->position) : 0; }
void* BufferData(IBuffer* b) { return b ? b->data : nullptr; }
const char* SavePrefix() { return g_services.savePrefix ? g_services.savePrefix() : ""; }
RValue* StructGetMember(RValue* t, const char* name) {
    ZZObjectBase* s = StructOf(t);
    return s && name ? s->FindVarByName(name) : nullptr;
}
int StructGetKeys(RValue* t, const char** names, int* count) {
    ZZObjectBase* s = StructOf(t);
    const VarMap* map = s ? s->varMap : nullptr;
    const int total = map ? map->count : 0;
    const int room = count && names ? *count : 0;
    int filled = 0;
    for (int32_t i = 0; map && i < map->capacity && filled < room; ++i)
        if (map->entries[i].hash != 0) names[filled++] = Variable_GetName(map->entries[i].id);
    if (count) *count = filled;
    return total;
}
RValue* ArgStruct(RValue* args, int index) {
    RValue* a = &args[index];
    if (RValue_GetKind(a) == KIND_OBJECT) return a;
    Error_Raise("%s argument %d incorrect type (%s) expecting a struct (object)", Function_GetRecordName(g_CurrentBuiltin), index + 1,
                RValue_KindName(a));
    return nullptr;
}
void ExtensionOptionValue(RValue* result, const char* package, const char* option) {
    Extension_GetOptionValueAt(Extension_FindPackage(package), option, result);
}
const char* ExtensionOptionString(const char* package, const char* option) {
    static std::string text;
    RValue v{};
    Extension_GetOptionValueAt(Extension_FindPackage(package), option, &v);
    text = ZZGS(&v, 0);
    RValue_Release(&v);
    return text.c_str();
}
double ExtensionOptionReal(const char* package, const char* option) {
    RValue v{};
    Extension_GetOptionValueAt(Extension_FindPackage(package), option, &v);
    const uint32_t kind = RValue_GetKind(&v);
    const double x = kind == KIND_REAL || kind == KIND_BOOL ? v.real : 0;
    RValue_Release(&v);
    return x;
}
bool HeaderFlag() { return (g_GameHeader.windowFlags & 0x10000u) != 0; }
int ArrayLength(RValue* v) { return RValue_ArrayLength(v); }
const char* ExtensionVersion(const char* package) {
    static std::string text;
    RValue v{};
    Extension_GetVersion(Extension_FindPackage(package), &v);
    text = ZZGS(&v, 0);
    RValue_Release(&v);
    return text.c_str();
}

using InitialiseFn = void (*)(const ZZRunnerInterface*, size_t);

}  // namespace

void RunnerTable_SetServices(const RunnerTableServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_services = services;
}

void RunnerTable_Fill(ZZRunnerInterface* t) {
    KV_ASSERT(Thread_IsMain());
    *t = ZZRunnerInterface{PrintDebug,
                           PrintMain,
                           ShowMessage,
                           RaiseError,
                           MemAlloc,
                           MemRealloc,
                           MemFree,
                           StrDuplicate,
                           ArgBool,
                           ArgFloat,
                           ArgReal,
                           ArgInt32,
                           ArgUInt32,
                           ArgInt64,
                           ArgPtr,
                           ArgPtrOrReal,
                           ArgString,
                           ValueToBool,
                           ValueToReal,
                           ValueToPtr,
                           ValueToInt64,
                           ValueToInt32,
                           ValueToHash,
                           ArraySetElement,
                           ArrayGetElement,
                           ValueCopy,
                           ValueKind,
                           ValueFree,
                           ValueSetString,
                           ValueSetRealArray,
                           ScriptFind,
                           ScriptCall,
                           FunctionFind,
                           HttpGet,
                           HttpPost,
                           HttpRequest,
                           SpriteDownloadDone,
                           SpriteDownloadFree,
                           SpriteDownloadStart,
                           TimeMicros,
                           SleepMicros,
                           MutexCreate,
                           MutexDestroy,
                           MutexLock,
                           MutexUnlock,
                           AsyncPost,
                           AsyncPostBuffer,
                           DsMapCreate,
                           DsMapAddReal,
                           DsMapAddString,
                           DsMapAddInt64,
                           BufferGetContent,
                           BufferSetContent,
                           BufferCreate,
                           &g_spareInt,
                           AsyncRequests_CounterAddress(),
                           DsListCreate,
                           DsMapAddList,
                           DsListAddMap,
                           DsMapClear,
                           DsListClear,
                           BundleFileExists,
                           BundlePath,
                           SaveFileExists,
                           SavePath,
                           Base64Encode,
                           DsListAddInt64,
                           AllowReadDirectory,
                           AllowReadFile,
                           AllowWriteDirectory,
                           AllowWriteFile,
                           ValueKindName,
                           DsMapAddBool,
                           DsMapAddValue,
                           DsMapDestroy,
                           StructCreate,
                           StructAddBool,
                           StructAddReal,
                           StructAddInt,
                           StructAddValue,
                           StructAddString,
                           IsReadDirectoryAllowed,
                           IsWriteAllowed,
                           AddReadPath,
                           DirectoryExists,
                           BufferGet,
                           BufferTell,
                           BufferData,
                           SavePrefix,
                           StructAddInt,
                           StructAddInt64,
                           StructGetMember,
                           StructGetKeys,
                           ArgStruct,
                           ExtensionOptionValue,
                           ExtensionOptionString,
                           ExtensionOptionReal,
                           HeaderFlag,
                           ArrayLength,
                           ExtensionVersion};
}

bool RunnerTable_Handover(void* module, const char*) {
    KV_ASSERT(Thread_IsMain());
    if (!module) return false;
    void* address = Library_Symbol(module, kRunnerInterfaceInitialiseItanium);
    if (!address) address = Library_Symbol(module, kRunnerInterfaceInitialisePlain);
    if (!address) return false;
    ZZRunnerInterface table;
    RunnerTable_Fill(&table);
    reinterpret_cast<InitialiseFn>(address)(&table, sizeof table);
    return true;
}
