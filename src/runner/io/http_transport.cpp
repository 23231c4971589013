// The request threads, their table and the reaper.
#include "runner/io/http_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/http/http.h"
#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/file_write.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"

std::atomic<bool> g_HttpErrorLog{false};

namespace {

struct ThreadEntry {
    Thread* thread;
    HTTP_REQ_CONTEXT_WIN32* record;
};

// Main thread only.
ThreadEntry g_threads[HTTP_MAX_THREADS];
int32_t g_threadCount = 0;
// Read by every exchange between its reads.
std::atomic<bool> g_abort{false};

// What one exchange hears, written into its record.
class RecordReceiver final : public HttpReceiver {
public:
    explicit RecordReceiver(HTTP_REQ_CONTEXT_WIN32* r) : record(r) {}

    // Why the receiver stopped the body; empty when it did not.
    std::string refusal;

    void OnResponse(int32_t status, const std::string& rawHeaders, int64_t contentLength) override {
        record->httpStatus.store(status, std::memory_order_relaxed);
        HttpTransport_ParseHeaders(record->headersMap, rawHeaders.c_str());
        if (contentLength >= 0 && contentLength < INT32_MAX)
            record->contentLength.store(int32_t(contentLength), std::memory_order_relaxed);
        // An announced length past the limit is refused at its first bytes,
        // before any of them is kept.
        if (contentLength > Limit()) announcedTooLong = true;
        // An announced length sizes the block in one step.
        else if (!record->bodyFile && contentLength >= 0 && record->dataCapacity < contentLength)
            Resize(contentLength + 1);
        record->status.store(ASYNC_STATUS_RECEIVING, std::memory_order_release);
    }

    bool OnBody(const uint8_t* bytes, size_t count) override {
        const int64_t size = record->dataSize.load(std::memory_order_relaxed);
        const int64_t needed = size + int64_t(count);
        if (announcedTooLong || needed > Limit()) {
            refusal = "the response body is longer than " + std::to_string(Limit()) + " bytes";
            return false;
        }
        if (record->bodyFile) {
            if (!record->bodyFile->Write(bytes, count)) {
                refusal = std::string("the file could not be written: ") + std::strerror(errno);
                return false;
            }
        } else {
            if (needed > record->dataCapacity) {
                int64_t capacity = record->dataCapacity > 0 ? record->dataCapacity : HTTP_DATA_BLOCK;
                while (capacity < needed) capacity = capacity * 3 / 2;
                if (!Resize(std::min<int64_t>(capacity, Limit()))) {
                    refusal = "no memory for the response body";
                    return false;
                }
            }
            std::memcpy(record->data + size, bytes, count);
        }
        record->dataSize.store(int32_t(needed), std::memory_order_release);
        return true;
    }

private:
    // A file takes what a 32-bit count holds; memory, much less.
    int64_t Limit() const { return record->bodyFile ? int64_t(INT32_MAX) : int64_t(HTTP_BODY_LIMIT); }

    bool Resize(int64_t capacity) {
        auto* grown = static_cast<uint8_t*>(KV_REALLOC(record->data, uint64_t(capacity), false));
        if (!grown) return false;
        record->data = grown;
        record->dataCapacity = int32_t(capacity);
        return true;
    }

    HTTP_REQ_CONTEXT_WIN32* record;
    bool announcedTooLong = false;
};

int HttpThread(void* argument) {
    auto* record = static_cast<HTTP_REQ_CONTEXT_WIN32*>(argument);
    auto* full = record->kind == HttpKind::Custom ? static_cast<HTTP_REQ_CONTEXT_FULL*>(record) : nullptr;
    HttpExchange exchange;
    exchange.url = record->name ? record->name : "";
    exchange.connectTimeoutMs = record->connectTimeout;
    exchange.abort = &g_abort;
    if (record->hasBody) {
        exchange.body = record->body.data();
        exchange.bodyLength = record->body.size();
        // A zero-length body still needs a place to point at.
        static const uint8_t kNothing = 0;
        if (record->body.empty()) exchange.body = &kNothing;
    }
    switch (record->kind) {
        case HttpKind::Get:
            exchange.method = "GET";
            record->status.store(ASYNC_STATUS_GET_SENT, std::memory_order_release);
            break;
        case HttpKind::Post:
            exchange.method = "POST";
            exchange.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
            record->status.store(ASYNC_STATUS_GET_SENT, std::memory_order_release);
            break;
        case HttpKind::Custom:
            exchange.method = full->method.c_str();
            exchange.headers = full->headerBlock.c_str();
            if (full->method == "POST") record->status.store(ASYNC_STATUS_POST_OPENED, std::memory_order_release);
            else if (full->method == "GET") record->status.store(ASYNC_STATUS_GET_SENT, std::memory_order_release);
            break;
    }
    RecordReceiver receiver(record);
    const HttpOutcome outcome = Http_Perform(exchange, receiver);
    if (outcome.ok) {
        record->complete.store(1, std::memory_order_release);
        return 0;
    }
    // The receiver's own reason says more than the library's "write error".
    const std::string& message = receiver.refusal.empty() ? outcome.message : receiver.refusal;
    record->errorText = outcome.operation + ": " + message + "\n";
    if (record->errorText.size() > 511) record->errorText.resize(511);
    return -1;
}

// Starts the record's thread: false when 8 run. A thread that cannot be made
// removes the record (true all the same: the request is over); its clean-up
// runs first when asked for (a waiting request: its starter has returned).
bool StartThread(HTTP_REQ_CONTEXT_WIN32* record, bool* removed, bool cleanUp = false) {
    *removed = false;
    if (g_threadCount >= HTTP_MAX_THREADS) return false;
    auto* thread = new Thread();
    if (!thread->Start(HttpThread, record, "HttpThread", 1)) {
        thread->Destroy();
        delete thread;
        SystemConsole.Output("Create Http Thread\n");
        if (cleanUp && record->cleanup) record->cleanup(record);
        LoadSave_RemoveRequest(record);
        *removed = true;
        return true;
    }
    g_threads[g_threadCount++] = {thread, record};
    return true;
}

int32_t Start(HTTP_REQ_CONTEXT_WIN32* record) {
    const int32_t id = record->id;
    bool removed = false;
    if (!StartThread(record, &removed)) {
        const int32_t waiting = record->kind == HttpKind::Post  ? ASYNC_STATUS_WAIT_POST
                                : record->kind == HttpKind::Get ? ASYNC_STATUS_WAIT_GET
                                                                : ASYNC_STATUS_WAIT_CUSTOM;
        record->status.store(waiting, std::memory_order_release);
    }
    return removed ? -1 : id;
}

bool OpenClient() {
    if (Http_Open()) return true;
    SystemConsole.Output("InternetOpen: the HTTP library could not be started\n");
    return false;
}

template <class Record>
Record* NewRecord(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData,
                  int32_t connectTimeout, HttpKind kind) {
    auto* record = new Record(url, process, cleanup, userData);
    record->kind = kind;
    record->connectTimeout = connectTimeout;
    return record;
}

}  // namespace

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup,
                                               void* userData)
    : HTTP_REQ_CONTEXT(url, HTTP_DATA_BLOCK, process, cleanup, userData, false) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() = default;

int32_t LoadSave_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData,
                         int32_t connectTimeout) {
    KV_ASSERT(Thread_IsMain());
    if (!OpenClient()) return -1;
    HttpMutexScope lock;
    return Start(NewRecord<HTTP_REQ_CONTEXT_WIN32>(url, process, cleanup, userData, connectTimeout, HttpKind::Get));
}

int32_t LoadSave_HttpGetToFile(const char* url, FileReplacement* file, AsyncProcessFn process, AsyncCleanupFn cleanup,
                               void* userData, int32_t connectTimeout) {
    KV_ASSERT(Thread_IsMain());
    if (!OpenClient()) return -1;
    HttpMutexScope lock;
    auto* record = NewRecord<HTTP_REQ_CONTEXT_WIN32>(url, process, cleanup, userData, connectTimeout, HttpKind::Get);
    record->bodyFile = file;
    return Start(record);
}

int32_t LoadSave_HttpPost(const char* url, const char* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                          void* userData, int32_t connectTimeout) {
    KV_ASSERT(Thread_IsMain());
    if (!OpenClient()) return -1;
    HttpMutexScope lock;
    auto* record = NewRecord<HTTP_REQ_CONTEXT_WIN32>(url, process, cleanup, userData, connectTimeout, HttpKind::Post);
    const char* text = body ? body : "";
    record->body.assign(text, text + std::strlen(text));
    record->hasBody = true;
    return Start(record);
}

int32_t LoadSave_HttpRequest(const char* url, const char* method, const char* headerBlock, const uint8_t* body,
                             AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData, int32_t connectTimeout,
                             int32_t bodyLength, bool noCookies) {
    KV_ASSERT(Thread_IsMain());
    if (!OpenClient()) return -1;
    HttpMutexScope lock;
    auto* record = NewRecord<HTTP_REQ_CONTEXT_FULL>(url, process, cleanup, userData, connectTimeout, HttpKind::Custom);
    record->method = method ? method : "";
    record->headerBlock = headerBlock ? headerBlock : "";
    record->noCookies = noCookies;
    if (body) {
        const size_t length = bodyLength < 0 ? std::strlen(reinterpret_cast<const char*>(body)) : size_t(bodyLength);
        record->body.assign(body, body + length);
        record->hasBody = true;
    }
    return Start(record);
}

void LoadSave_ReapHttpThreads() {
    HttpMutexScope lock;
    for (int32_t i = 0; i < g_threadCount;) {
        ThreadEntry entry = g_threads[i];
        if (entry.thread->runningFlag.load() != 0) {
            ++i;
            continue;
        }
        entry.thread->Join();
        entry.thread->Destroy();
        delete entry.thread;
        HTTP_REQ_CONTEXT_WIN32* record = entry.record;
        if (!record->errorText.empty() && g_HttpErrorLog.load())
            SystemConsole.Output("HttpError:%s\n", record->errorText.c_str());
        record->status.store(ASYNC_STATUS_FINISHED, std::memory_order_release);
        // The last entry takes this place and is looked at next time.
        g_threads[i] = g_threads[--g_threadCount];
        g_threads[g_threadCount] = {};
        if (g_threadCount != HTTP_MAX_THREADS - 1) continue;
        // The table had been full: the oldest waiting request (new ones go to
        // the head, so the last found) takes the freed thread.
        HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
        for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next) {
            const int32_t s = r->status.load(std::memory_order_acquire);
            if (s == ASYNC_STATUS_WAIT_POST || s == ASYNC_STATUS_WAIT_GET || s == ASYNC_STATUS_WAIT_CUSTOM)
                oldest = static_cast<HTTP_REQ_CONTEXT_WIN32*>(r);
        }
        if (!oldest) continue;
        oldest->status.store(ASYNC_STATUS_CREATED, std::memory_order_release);
        bool removed = false;
        StartThread(oldest, &removed, true);
    }
}

int32_t HttpTransport_RunningCount() { return g_threadCount; }

void HttpTransport_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    g_abort.store(true);
    for (int32_t i = 0; i < g_threadCount; ++i) {
        g_threads[i].thread->Join();
        g_threads[i].thread->Destroy();
        delete g_threads[i].thread;
        g_threads[i] = {};
    }
    g_threadCount = 0;
    g_abort.store(false);
}

void HttpTransport_ParseHeaders(int32_t mapIndex, const char* text) {
    DsMutexScope lock;
    CDS_Map* map = mapIndex >= 0 ? DsMap_Get(mapIndex) : nullptr;
    if (!map) {
        SystemConsole.Output("Unable to find ResponseHeaders map\n");
        return;
    }
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        const std::string line(p, size_t(end - p));
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) map->AddKey(line.substr(0, colon).c_str(), 0, line.c_str() + colon + 2);
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
}
