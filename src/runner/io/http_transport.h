// HTTP requests, one thread each, ending in asynchronous event 62.
//
// Each request is a record of the request list (async_requests.h) carried out
// on a thread of its own through the platform's HTTP layer; the caller's
// process callback turns the finished record into the event's map.
//
// Invariants:
// - At most 8 request threads run. A request made while 8 run waits in the
//   list with status 8 (POST), 9 (GET) or 10 (other methods); when a thread
//   ends the oldest waiting request starts.
// - A request thread writes only its own record: status, HTTP status,
//   content length and data size are atomics the main thread may read for
//   progress events; the data block, its capacity, the complete flag and the
//   error text are read only after the reaper has joined the thread.
// - The response headers go into the record's headers map under DsMutex;
//   the first value of a repeated name stays.
// - A body kept in memory is at most HTTP_BODY_LIMIT bytes: a longer one (as
//   announced, or as it arrives) ends the request with an error, nothing
//   past the limit kept. A body written to a file is at most INT32_MAX
//   bytes (its count is 32-bit) and never held in the block.
// - The reaper (main thread, first step of each delivery pass) marks a
//   record finished (status 7) only after joining its thread.
// - Shutdown asks every running exchange to stop and joins its thread before
//   the request list is emptied.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/io/async_requests.h"

class FileReplacement;
class Thread;

constexpr int32_t HTTP_MAX_THREADS = 8;
constexpr int32_t HTTP_DATA_BLOCK = 131072;
// The most body bytes one request keeps in memory: 8 requests at once hold
// at most 256 MiB.
constexpr int32_t HTTP_BODY_LIMIT = 32 << 20;

enum class HttpKind : uint8_t { Get, Post, Custom };

// A GET or POST request.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_WIN32(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    HttpKind kind = HttpKind::Get;
    std::vector<uint8_t> body;  // what is sent; empty with no body
    bool hasBody = false;
    std::string errorText;  // "operation: message\n" after an error
    int32_t connectTimeout = 60000;
    // Where the body goes instead of the data block; null: the block. The
    // caller's, alive until its clean-up; the request thread writes to it,
    // the main thread commits or abandons it after the thread has ended.
    FileReplacement* bodyFile = nullptr;
};

// A request with a method and headers of the caller's choice.
struct HTTP_REQ_CONTEXT_FULL final : HTTP_REQ_CONTEXT_WIN32 {
    using HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32;
    std::string method;
    std::string headerBlock;  // lines ending in "\r\n"
    bool noCookies = false;
};

// The starters. Each answers the new record's id, or -1 when no request was
// made (the HTTP layer cannot be used, or no thread could be made: "Create
// Http Thread" on the console). Main thread only.
int32_t LoadSave_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData,
                         int32_t connectTimeout);
// A GET request whose body is written to `file` as it arrives (already
// begun; the caller commits it in its process callback). Main thread only.
int32_t LoadSave_HttpGetToFile(const char* url, FileReplacement* file, AsyncProcessFn process, AsyncCleanupFn cleanup,
                               void* userData, int32_t connectTimeout);
// A zero-terminated text body, sent without its terminator. Main thread only.
int32_t LoadSave_HttpPost(const char* url, const char* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                          void* userData, int32_t connectTimeout);
// body may be null; a bodyLength below 0 means a zero-terminated text. Main
// thread only.
int32_t LoadSave_HttpRequest(const char* url, const char* method, const char* headerBlock, const uint8_t* body,
                             AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData, int32_t connectTimeout,
                             int32_t bodyLength, bool noCookies);

// The first step of the delivery pass: records of ended threads become
// finished (their error printed while the log flag is set), and waiting
// requests take the freed threads, oldest first.
void LoadSave_ReapHttpThreads();

// Set by the request builtins: the reaper then prints "HttpError:%s\n" for
// each request that ended with an error.
extern std::atomic<bool> g_HttpErrorLog;

// Running request threads (tests and statistics).
int32_t HttpTransport_RunningCount();
// Stops every running exchange and joins its thread; the records stay listed
// (AsyncRequests_Shutdown destroys them). Main thread only.
void HttpTransport_Shutdown();

// Fills the map at `mapIndex` from raw response header lines: "name: value"
// lines only, the first value of a repeated name kept. Takes DsMutex.
void HttpTransport_ParseHeaders(int32_t mapIndex, const char* text);
