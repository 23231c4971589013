// The request list, HttpMutex, posting and the delivery pass.
#include "runner/io/async_requests.h"

#include <cstring>

#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/io/buffer_table.h"
#include "runner/io/debug_callbacks.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/http_transport.h"

int32_t g_AsyncLoadMap = -1;

namespace {

MutexHolder* HttpMutexHolder() {
    // The language's static initialisation makes it once, whichever thread comes first.
    static MutexHolder* holder = [] {
        static MutexHolder storage;
        return Mutex_Create(&storage, "HttpMutex");
    }();
    return holder;
}

// Guarded by HttpMutex.
HTTP_REQ_CONTEXT* g_head = nullptr;
int32_t g_requestCounter = 0;
// Main thread only.
uint32_t g_passNumber = 0;
AsyncDispatchFn g_dispatch = nullptr;

// The serial of the map at the id, 0 when none lives there.
uint32_t MapSerial(int32_t id) {
    if (id < 0) return 0;
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(id);
    return map ? map->serial : 0;
}

// Destroys the map at the id when it is still the one with that serial. A
// map already gone, or replaced by a new one under the same id, is reported
// as destroyed already and the new one is left alone.
void DestroyEventMap(int32_t id, uint32_t serial) {
    if (id < 0) return;
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(id);
    if (map && map->serial == serial) {
        DestroyDsMap(id, false);
        return;
    }
    SystemConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", id);
}

void Dispatch(int32_t eventNumber) {
    if (g_dispatch && AsyncEvent_IsDelivered(eventNumber)) g_dispatch(eventNumber);
}

// A posted event: the payload travels inside the record.
struct AsyncPostPayload {
    int32_t mapIndex;
    int32_t eventNumber;
    int32_t bufferIndex;  // -1 when none
};

struct AsyncPostRecord final : HTTP_REQ_CONTEXT {
    AsyncPostRecord(AsyncProcessFn process, AsyncCleanupFn cleanup, const AsyncPostPayload& p)
        : HTTP_REQ_CONTEXT(nullptr, 0, process, cleanup, &payload, true), payload(p) {}
    AsyncPostPayload payload;
};

int32_t PostProcess(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapIndex) {
    const auto* p = static_cast<const AsyncPostPayload*>(userData);
    *mapIndex = p->mapIndex;
    return p->eventNumber;
}

void PostCleanup(HTTP_REQ_CONTEXT* record) {
    // The payload goes with the record.
    const auto* p = static_cast<const AsyncPostPayload*>(record->userData);
    if (p->bufferIndex >= 0) Buffer_Free(p->bufferIndex);
}

void Post(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber) {
    HttpMutexScope lock;
    auto* record = new AsyncPostRecord(PostProcess, PostCleanup, {mapIndex, eventNumber, bufferIndex});
    // Finished as it becomes visible: no pass sees it half made.
    record->status.store(ASYNC_STATUS_FINISHED, std::memory_order_release);
}

// Unlinks the record after prev (null: the head). Under HttpMutex.
void Unlink(HTTP_REQ_CONTEXT* prev, HTTP_REQ_CONTEXT* record) {
    if (prev) prev->next = record->next;
    else g_head = record->next;
    record->next = nullptr;
}

// The end of an event, also when a script exception leaves its handler: the
// event's map destroyed, async_load back to -1, and a finished record's
// clean-up and destruction.
struct EventEnd {
    int32_t map;
    uint32_t serial;
    HTTP_REQ_CONTEXT* record;  // null for a progress event
    EventEnd(int32_t m, HTTP_REQ_CONTEXT* r) : map(m), serial(MapSerial(m)), record(r) { g_AsyncLoadMap = m; }
    ~EventEnd() {
        DestroyEventMap(map, serial);
        g_AsyncLoadMap = -1;
        if (!record) return;
        if (record->cleanup) record->cleanup(record);
        delete record;
    }
    EventEnd(const EventEnd&) = delete;
    EventEnd& operator=(const EventEnd&) = delete;
};

// One progress event of a record receiving its body.
void DeliverProgress(HTTP_REQ_CONTEXT* record) {
    const DsMapPair pairs[] = {
        {"id", double(record->id), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, record->name ? record->name : ""},
        {"contentLength", double(record->contentLength.load(std::memory_order_relaxed)), nullptr},
        {"sizeDownloaded", double(record->dataSize.load(std::memory_order_relaxed)), nullptr},
    };
    EventEnd end(CreateDsMap(int32_t(sizeof pairs / sizeof pairs[0]), pairs), nullptr);
    Dispatch(ASYNC_EVENT_HTTP);
}

// The event of a finished, unlinked record, its clean-up and its end.
void Complete(HTTP_REQ_CONTEXT* record) {
    int32_t map = -1;
    int32_t eventNumber = -1;
    if (record->process) eventNumber = record->process(record, record->userData, &map);
    EventEnd end(map, record);
    if (eventNumber >= 60) Dispatch(eventNumber);
}

}  // namespace

namespace {

// Data blocks of ended requests, kept for the next ones: a block of fresh
// pages costs about 10 us a page the first time it is written, which for
// large bodies costs more than their transfer. At most kPoolBlocks blocks and
// kPoolBytes bytes; the smallest go first. Under HttpMutex.
constexpr int32_t kPoolBlocks = 8;
constexpr int64_t kPoolBytes = int64_t(128) << 20;
struct PooledBlock {
    uint8_t* data;
    int32_t capacity;
};
PooledBlock g_pool[kPoolBlocks + 1];
int32_t g_poolCount = 0;
int64_t g_poolBytes = 0;

void PoolRemove(int32_t i) {
    g_poolBytes -= g_pool[i].capacity;
    g_pool[i] = g_pool[--g_poolCount];
}

// The largest kept block when it holds at least size bytes, else a new one.
uint8_t* PoolTake(int32_t size, int32_t* capacity) {
    int32_t best = -1;
    for (int32_t i = 0; i < g_poolCount; ++i)
        if (g_pool[i].capacity >= size && (best < 0 || g_pool[i].capacity > g_pool[best].capacity)) best = i;
    if (best < 0) {
        *capacity = size;
        return static_cast<uint8_t*>(KV_ALLOC(uint64_t(size), false));
    }
    uint8_t* data = g_pool[best].data;
    *capacity = g_pool[best].capacity;
    PoolRemove(best);
    return data;
}

void PoolGive(uint8_t* data, int32_t capacity) {
    if (!data) return;
    if (capacity <= 0 || capacity > kPoolBytes) {
        KV_FREE(data);
        return;
    }
    g_pool[g_poolCount++] = {data, capacity};
    g_poolBytes += capacity;
    while (g_poolCount > kPoolBlocks || g_poolBytes > kPoolBytes) {
        int32_t smallest = 0;
        for (int32_t i = 1; i < g_poolCount; ++i)
            if (g_pool[i].capacity < g_pool[smallest].capacity) smallest = i;
        KV_FREE(g_pool[smallest].data);
        PoolRemove(smallest);
    }
}

void PoolFreeAll() {
    while (g_poolCount > 0) {
        KV_FREE(g_pool[g_poolCount - 1].data);
        PoolRemove(g_poolCount - 1);
    }
}

}  // namespace

void HttpMutex_Lock() { Mutex_Lock(HttpMutexHolder()); }
void HttpMutex_Unlock() { Mutex_Unlock(HttpMutexHolder()); }

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* nameText, int32_t size, AsyncProcessFn processFn,
                                   AsyncCleanupFn cleanupFn, void* user, bool append)
    : userData(user), process(processFn), cleanup(cleanupFn) {
    HttpMutexScope httpLock;
    DsMutexScope dsLock;
    if (size > 0) {
        data = PoolTake(size, &dataCapacity);
        std::memset(data, 0xFF, size_t(size));
    }
    if (append && g_head) {
        HTTP_REQ_CONTEXT* last = g_head;
        while (last->next) last = last->next;
        last->next = this;
    } else {
        next = g_head;
        g_head = this;
    }
    if (nameText) name = MemoryManager_StrDup(nameText);
    id = g_requestCounter++;
    auto* headers = new CDS_Map();
    headersSerial = headers->serial;
    headersMap = DsMap_ReserveId(headers);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    HttpMutexScope httpLock;
    PoolGive(data, dataCapacity);
    data = nullptr;
    KV_FREE(name);
    name = nullptr;
    if (headersMap != -1) {
        DsMutexScope dsLock;
        // A script may have destroyed it, and a new map taken the id since.
        const CDS_Map* map = DsMap_Get(headersMap);
        if (map && map->serial == headersSerial) DsMap_DestroyIndex(headersMap);
        headersMap = -1;
    }
}

void AsyncEvent_Post(int32_t mapIndex, int32_t eventNumber) { Post(mapIndex, -1, eventNumber); }

void AsyncEvent_PostWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber) {
    Post(mapIndex, bufferIndex, eventNumber);
}

void LoadSave_RemoveRequest(HTTP_REQ_CONTEXT* record) {
    HttpMutexScope lock;
    HTTP_REQ_CONTEXT* prev = nullptr;
    for (HTTP_REQ_CONTEXT* r = g_head; r; prev = r, r = r->next) {
        if (r != record) continue;
        Unlink(prev, r);
        delete r;
        return;
    }
}

void AsyncEvent_SetDispatcher(AsyncDispatchFn dispatch) { g_dispatch = dispatch; }

void HandleHttpEvents() {
    LoadSave_ReapHttpThreads();
    HttpMutexScope lock;
    // The debug overlay's calls come before any event of the pass.
    DebugCallbacks_Run();
    // 0 is never a pass number, so a new record has not had its step yet.
    if (++g_passNumber == 0) g_passNumber = 1;
    const uint32_t pass = g_passNumber;
    HTTP_REQ_CONTEXT* prev = nullptr;
    HTTP_REQ_CONTEXT* record = g_head;
    while (record) {
        // The walk starts again after each completion: a record's per-frame
        // step runs once per pass, not once per restart.
        if (record->lastPass != pass) {
            record->lastPass = pass;
            if (record->perFrame) record->perFrame(record);
            if (record->status.load(std::memory_order_acquire) == ASYNC_STATUS_RECEIVING && record->process)
                DeliverProgress(record);
        }
        if (record->status.load(std::memory_order_acquire) == ASYNC_STATUS_FINISHED) {
            Unlink(prev, record);
            Complete(record);
            prev = nullptr;
            record = g_head;
            continue;
        }
        prev = record;
        record = record->next;
    }
}

int32_t AsyncRequests_Count() {
    HttpMutexScope lock;
    int32_t n = 0;
    for (const HTTP_REQ_CONTEXT* r = g_head; r; r = r->next) ++n;
    return n;
}

HTTP_REQ_CONTEXT* AsyncRequests_Head() { return g_head; }

int32_t AsyncRequests_NextId() {
    HttpMutexScope lock;
    return g_requestCounter;
}

int32_t* AsyncRequests_CounterAddress() { return &g_requestCounter; }

void AsyncRequests_Shutdown() {
    // No thread may write a record that is about to go.
    HttpTransport_Shutdown();
    HttpMutexScope lock;
    DebugCallbacks_Clear();
    while (HTTP_REQ_CONTEXT* record = g_head) {
        Unlink(nullptr, record);
        if (record->cleanup) record->cleanup(record);
        delete record;
    }
    PoolFreeAll();
    g_AsyncLoadMap = -1;
}
