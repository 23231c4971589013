// Asynchronous requests and the events they end in.
//
// Work that finishes outside the game's flow (an HTTP transfer, a dialog, a
// background save, data from another thread) reaches scripts as an Other
// event of subtype 60 or more, during which `async_load` names a ds_map with
// the results. Every such piece of work is a record in one request list; the
// main thread's delivery pass, once per frame, turns finished records into
// events.
//
// Invariants:
// - HttpMutex (recursive, made once before any thread can race to make it)
//   guards the list, the request counter, and record creation and
//   destruction. The pass holds it for its whole length, handlers included,
//   so a handler may post again; other posting threads wait meanwhile.
// - Lock order: HttpMutex before DsMutex. Posters build their map first and
//   post afterwards; nothing posts while holding DsMutex.
// - Posts go to the tail, so posts arrive in posting order, and one made
//   during the pass (by a handler) is delivered by the same pass. Other
//   records go to the head.
// - A post is finished the moment it is visible in the list: its status is
//   stored under HttpMutex together with the link.
// - The walk restarts from the head after every completion; each record sees
//   its per-frame callback and its progress event at most once per pass.
// - The event's map is destroyed after the event only while it is still the
//   map that the event named: a map the handler destroyed, whose id a new map
//   took meanwhile, is left alone (the destruction reports the stale id).
// - `g_AsyncLoadMap` is -1 except while an asynchronous event runs.
// - An exception that leaves a handler still ends its event (map, buffer and
//   record gone, the lock released) before it passes on.
#pragma once
#include <atomic>
#include <cstdint>

struct HTTP_REQ_CONTEXT;

// Called on the main thread when the record is finished: stores the index of
// the event's ds_map in *mapIndex (or leaves -1) and returns the event number.
using AsyncProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// Called on the main thread after the event, before the record is destroyed.
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* record);
// Called on the main thread once per delivery pass while the record is listed.
using AsyncPerFrameFn = void (*)(HTTP_REQ_CONTEXT* record);

enum AsyncStatus : int32_t {
    ASYNC_STATUS_CREATED = 1,    // for HTTP also: thread started
    ASYNC_STATUS_RECEIVING = 3,  // headers read, body arriving: a progress event each pass
    ASYNC_STATUS_GET_SENT = 5,
    ASYNC_STATUS_POST_OPENED = 6,
    ASYNC_STATUS_FINISHED = 7,   // to be delivered
    ASYNC_STATUS_WAIT_POST = 8,  // waiting for a free request thread
    ASYNC_STATUS_WAIT_GET = 9,
    ASYNC_STATUS_WAIT_CUSTOM = 10,
};

// Event numbers of the asynchronous Other events.
enum : int32_t {
    ASYNC_EVENT_IMAGE_LOADED = 60,
    ASYNC_EVENT_HTTP = 62,
    ASYNC_EVENT_DIALOG = 63,
    ASYNC_EVENT_NETWORKING = 68,
    ASYNC_EVENT_SOCIAL = 70,
    ASYNC_EVENT_SAVE_LOAD = 72,
    ASYNC_EVENT_AUDIO_RECORDING = 73,
    ASYNC_EVENT_AUDIO_QUEUE = 74,
    ASYNC_EVENT_SYSTEM = 75,
    ASYNC_EVENT_BROADCAST_MESSAGE = 76,
    ASYNC_EVENT_AUDIO_PLAYBACK_ENDED = 80,
};

// A pending request or posted event; the list owns it. Subclasses append
// fields and override the destructor.
struct HTTP_REQ_CONTEXT {
    // Makes the record and links it: at the tail with `append`, else at the
    // head. A data size above 0 gives a block of at least that many bytes
    // (one an ended request left, when one is big enough), that many 0xFF. The
    // name is copied (null stays null). A new empty headers map is made.
    HTTP_REQ_CONTEXT(const char* name, int32_t dataSize, AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData,
                     bool append);
    // Keeps the data block for the next requests (a few, freed by
    // AsyncRequests_Shutdown), frees the name and destroys the headers map,
    // under HttpMutex. The record must be unlinked already.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* data = nullptr;  // owned
    void* userData;           // the creator's
    char* name = nullptr;     // owned
    AsyncProcessFn process;
    AsyncCleanupFn cleanup;
    AsyncPerFrameFn perFrame = nullptr;
    // Written by request threads while the main thread reads them.
    std::atomic<int32_t> status{ASYNC_STATUS_CREATED};
    int32_t id = 0;
    std::atomic<uint8_t> complete{0};
    // The response's status; 0 until one arrives, so a request that never
    // got an answer (a failed connection) reads as no success.
    std::atomic<int32_t> httpStatus{0};
    int32_t headersMap = -1;     // -1 once destroyed
    uint32_t headersSerial = 0;  // the headers map's serial, so a reused id is not destroyed
    int32_t dataCapacity = 0;
    std::atomic<int32_t> dataSize{0};
    std::atomic<int32_t> contentLength{-1};
    uint32_t lastPass = 0;  // the pass that last ran its per-frame step
};

// ---- the lock ----------------------------------------------------------------------------

void HttpMutex_Lock();
void HttpMutex_Unlock();
class HttpMutexScope {
public:
    HttpMutexScope() { HttpMutex_Lock(); }
    ~HttpMutexScope() { HttpMutex_Unlock(); }
    HttpMutexScope(const HttpMutexScope&) = delete;
    HttpMutexScope& operator=(const HttpMutexScope&) = delete;
};

// ---- posting (any thread) ----------------------------------------------------------------

// Queues event `eventNumber` with the ds_map at `mapIndex`, which passes to
// the mechanism and is destroyed after the event.
void AsyncEvent_Post(int32_t mapIndex, int32_t eventNumber);
// The same; the buffer at `bufferIndex` is freed after the event.
void AsyncEvent_PostWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber);

// Unlinks the record and destroys it; nothing when it is not listed.
void LoadSave_RemoveRequest(HTTP_REQ_CONTEXT* record);

// ---- delivery (main thread) --------------------------------------------------------------

// The map `async_load` names: -1 outside asynchronous events.
extern int32_t g_AsyncLoadMap;

// Whether an event number reaches scripts: 60 to 80 without 65 and 76 to 79.
inline bool AsyncEvent_IsDelivered(int32_t n) { return n >= 60 && n <= 80 && n != 65 && (n < 76 || n > 79); }

// Performs asynchronous event n on the instances that have it; installed by
// the run (the instances live on a higher floor). Null: events go nowhere.
using AsyncDispatchFn = void (*)(int32_t eventNumber);
void AsyncEvent_SetDispatcher(AsyncDispatchFn dispatch);

// The frame's delivery pass: ended HTTP threads reaped (http_transport.h),
// the debug overlay's queued calls (debug_callbacks.h), then per-frame callbacks, progress events of records
// receiving, and every finished record turned into its event and destroyed.
void HandleHttpEvents();

// The first record of the list; the caller holds HttpMutex.
HTTP_REQ_CONTEXT* AsyncRequests_Head();

// The number of records listed (tests and statistics).
int32_t AsyncRequests_Count();
// The id the next request record will get.
int32_t AsyncRequests_NextId();
// The counter itself, for native libraries that post events of their own
// and take their ids from it (the runner interface hands its address out).
int32_t* AsyncRequests_CounterAddress();
// Stops and joins the HTTP threads, then destroys every record still listed
// (their clean-up runs, no event is delivered) and drops the queued debug
// calls; the request counter goes on.
void AsyncRequests_Shutdown();
