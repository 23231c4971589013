// The http_* builtins and the maps their events carry.
#include "runner/io/http_functions.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/file_write.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/http_transport.h"

namespace {

int32_t g_connectTimeout = 60000;

// Where http_get_file puts its download: a temporary beside the file that
// replaces it only when the whole body has arrived.
struct FileTarget {
    std::string name;  // as the script gave it
    std::string path;  // mapped into the save area
    FileReplacement file;
};

bool RefusedInWallpaper(const char* name) {
    if (!g_RunSettings.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

// The URL argument when it names an http or https resource; null otherwise.
const char* UrlArg(const RValue* args, int32_t index) {
    if (args[index].kind != KIND_STRING) return nullptr;
    const char* url = ZZGS(args, index);
    if (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0) return url;
    return nullptr;
}

void SetId(RValue& result, int32_t id) { Builtin_SetReal(result, id); }

// Request builtins answer -1 unless a request is made.
void BeginRequest(RValue& result) {
    g_HttpErrorLog.store(true);
    Builtin_SetReal(result, -1);
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("http_get")) return;
    BeginRequest(result);
    const char* url = UrlArg(args, 0);
    if (!url) return;
    SetId(result, LoadSave_HttpGet(url, Http_ResultString, nullptr, nullptr, g_connectTimeout));
}

void FreeFileTarget(HTTP_REQ_CONTEXT* record) { delete static_cast<FileTarget*>(record->userData); }

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("http_get_file")) return;
    BeginRequest(result);
    const char* url = UrlArg(args, 0);
    if (!url) return;
    auto* target = new FileTarget{ZZGS(args, 1), {}, {}};
    // The folders and the temporary exist before the download; a name the
    // save area refuses gets no request, rather than bytes with nowhere to go.
    SaveAreaFile file;
    if (!LoadSave_GetSavePath(target->name.c_str(), &target->path) ||
        !LoadSave_Resolve(target->name.c_str(), true, &file)) {
        delete target;
        return;
    }
    if (!target->file.Begin(file.folder, file.name.c_str())) {
        SystemConsole.Output("http_get_file: %s cannot be written: %s\n", target->path.c_str(), std::strerror(errno));
        delete target;
        return;
    }
    const int32_t id = LoadSave_HttpGetToFile(url, &target->file, Http_ResultFile, FreeFileTarget, target, g_connectTimeout);
    if (id < 0) delete target;
    SetId(result, id);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("http_post_string")) return;
    BeginRequest(result);
    const char* url = UrlArg(args, 0);
    if (!url) return;
    SetId(result, LoadSave_HttpPost(url, ZZGS(args, 1), Http_ResultString, nullptr, nullptr, g_connectTimeout));
}

// A method travels in the request line: one token, no spaces or controls.
bool IsToken(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("http_request")) return;
    BeginRequest(result);
    const bool textBody = args[3].kind == KIND_STRING;
    std::string text;
    int32_t bufferId = -1;
    IBuffer* buffer = nullptr;
    int32_t bodyLength = -1;
    if (textBody) {
        text = ZZGS(args, 3);
    } else {
        // Any other kind of argument names no buffer: the request goes without a body.
        const int64_t ref = ZZGRefIndex(args, 3, REFTYPE_BUFFER, true);
        bufferId = ref < 0 ? -1 : int32_t(uint32_t(uint64_t(ref)));
        buffer = bufferId >= 0 ? Buffer_Get(bufferId) : nullptr;
        if (buffer && buffer->usedSize != 0) bodyLength = int32_t(buffer->usedSize);
    }
    const std::string method = ZZGS(args, 1);
    std::string block, badKey;
    bool noCookies = false;
    // A text body is sent whole, whatever length its headers announce.
    int32_t* lengthPlace = textBody ? nullptr : &bodyLength;
    if (!Http_BuildHeaderBlock(ZZGI32(args, 2), lengthPlace, &noCookies, &block, &badKey)) {
        SystemConsole.Output("http_request: header \"%s\" refused: a line break inside a header\n", badKey.c_str());
        return;
    }
    const char* url = UrlArg(args, 0);
    if (!url) return;
    if (!IsToken(method.c_str())) {
        SystemConsole.Output("http_request: method \"%s\" refused\n", method.c_str());
        return;
    }
    int32_t id;
    if (textBody) {
        id = LoadSave_HttpRequest(url, method.c_str(), block.c_str(), reinterpret_cast<const uint8_t*>(text.c_str()),
                                  Http_ResultString, nullptr, nullptr, g_connectTimeout, -1, noCookies);
    } else if (buffer && buffer->usedSize != 0) {
        id = LoadSave_HttpRequest(url, method.c_str(), block.c_str(), buffer->data, Http_ResultString, nullptr,
                                  nullptr, g_connectTimeout, bodyLength, noCookies);
    } else if (buffer) {
        // The response lands in the empty buffer, held until the event.
        ++buffer->refCount;
        id = LoadSave_HttpRequest(url, method.c_str(), block.c_str(), nullptr, Http_ResultBuffer, nullptr,
                                  reinterpret_cast<void*>(intptr_t(bufferId)), g_connectTimeout, -1, noCookies);
        if (id < 0) --buffer->refCount;
    } else {
        id = LoadSave_HttpRequest(url, method.c_str(), block.c_str(), nullptr, Http_ResultString, nullptr, nullptr,
                                  g_connectTimeout, -1, noCookies);
    }
    SetId(result, id);
}

void F_HttpGetConnectTimeout(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (RefusedInWallpaper("http_get_connect_timeout")) return;
    RValue_Release(&result);
    result.kind = KIND_INT32;
    result.i32 = g_connectTimeout;
}

void F_HttpSetConnectTimeout(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("http_set_connect_timeout")) return;
    Http_SetConnectTimeout(ZZGI32(args, 0));
}

void F_HttpGetRequestCrossorigin(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (RefusedInWallpaper("http_get_request_crossorigin")) return;
    RValue_SetStringCopy(&result, "");
}

void F_HttpSetRequestCrossorigin(RValue&, CInstance*, CInstance*, int, RValue*) {
    RefusedInWallpaper("http_set_request_crossorigin");
}

constexpr BuiltinFunctionEntry kHttpBuiltins[] = {
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_post_string", F_HttpPostString, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_connect_timeout", F_HttpGetConnectTimeout, 0},
    {"http_set_connect_timeout", F_HttpSetConnectTimeout, 1},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1},
};

// The keys every final map has, "result" and "status" as given.
int32_t ResultMap(HTTP_REQ_CONTEXT* record, double resultReal, const char* resultText, double status,
                  const double* received) {
    DsMapPair pairs[8] = {
        {"id", double(record->id), nullptr},
        {"url", 0, record->name ? record->name : ""},
        {"result", resultReal, resultText},
        {"http_status", double(record->httpStatus.load()), nullptr},
        {"response_headers", double(record->headersMap), nullptr},
        {"status", status, nullptr},
    };
    int32_t count = 6;
    if (received) {
        pairs[count++] = {"contentLength", *received, nullptr};
        pairs[count++] = {"sizeDownloaded", *received, nullptr};
    }
    return CreateDsMap(count, pairs);
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

void HttpFunctions_Register() {
    for (const BuiltinFunctionEntry& b : kHttpBuiltins) Function_Add(b.name, b.function, b.argCount, 1);
}

int32_t Http_GetConnectTimeout() { return g_connectTimeout; }

void Http_SetConnectTimeout(int32_t ms) { g_connectTimeout = ms > 600000 ? 600000 : ms < 1 ? 1 : ms; }

bool Http_BuildHeaderBlock(int32_t mapIndex, int32_t* bodyLength, bool* noCookies, std::string* block,
                           std::string* badKey) {
    block->clear();
    DsMutexScope lock;
    const CDS_Map* map = mapIndex >= 0 ? DsMap_Get(mapIndex) : nullptr;
    if (!map) return true;
    bool refused = false;
    map->ForEach([&](const DsMapEntry& entry) {
        if (refused) return;
        const std::string key = ZZGS(&entry.key, 0);
        const std::string value = ZZGS(&entry.value, 0);
        if (HasLineBreak(key.c_str()) || HasLineBreak(value.c_str())) {
            refused = true;
            *badKey = key;
            return;
        }
        const bool isString = entry.key.kind == KIND_STRING;
        if (bodyLength && isString && strcasecmp(key.c_str(), "Content-Length") == 0) {
            // A negative length would read the body as a terminated text.
            const long long n = std::strtoll(value.c_str(), nullptr, 10);
            if (n >= 0 && n <= INT32_MAX && (*bodyLength < 0 || n < *bodyLength)) *bodyLength = int32_t(n);
        }
        if (noCookies && isString && strcasecmp(key.c_str(), "Cookie") == 0) *noCookies = true;
    });
    if (refused) {
        block->clear();
        return false;
    }
    map->ForEach([&](const DsMapEntry& entry) {
        const std::string key = ZZGS(&entry.key, 0);
        block->append(key).append(": ");
        if (bodyLength && entry.key.kind == KIND_STRING && key == "Content-Length")
            block->append(std::to_string(*bodyLength));
        else
            block->append(ZZGS(&entry.value, 0));
        block->append("\r\n");
    });
    return true;
}

int32_t Http_ResultString(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex) {
    KV_ASSERT(Thread_IsMain());
    // Scripts see the text up to its first zero byte.
    const int32_t size = record->dataSize.load();
    const std::string text(reinterpret_cast<const char*>(record->data), size_t(size > 0 ? size : 0));
    *mapIndex = ResultMap(record, 0, text.c_str(), record->complete.load() ? 0 : -1, nullptr);
    return ASYNC_EVENT_HTTP;
}

int32_t Http_ResultFile(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex) {
    KV_ASSERT(Thread_IsMain());
    auto* target = static_cast<FileTarget*>(userData);
    // A download that did not reach its end leaves no file of its own and
    // the file that was there as it was.
    bool written = false;
    if (record->complete.load()) written = target->file.Commit();
    else target->file.Abandon();
    *mapIndex = ResultMap(record, 0, target->path.c_str(), written ? 0 : -1, nullptr);
    return ASYNC_EVENT_HTTP;
}

int32_t Http_ResultBuffer(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex) {
    KV_ASSERT(Thread_IsMain());
    const auto bufferId = int32_t(intptr_t(userData));
    const int32_t size = record->dataSize.load();
    int32_t position = 0;
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer) {
        const int32_t end =
            size > 0 ? Buffer_CopyMemory(buffer, record->data, size, 0, size, int32_t(buffer->position), true, false,
                                         false)
                     : -1;
        position = end < 0 ? 0 : end;
        buffer->position = uint32_t(position);
    }
    const double received = size;
    *mapIndex = ResultMap(record, position, nullptr, record->complete.load() ? 0 : -1, &received);
    if (buffer && --buffer->refCount < 0) SystemConsole.Output("Decrementing buffer ref count to less than zero\n");
    return ASYNC_EVENT_HTTP;
}
