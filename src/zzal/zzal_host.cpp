// The host tables, their defaults and wrappers, the last message, logging and
// the device layer's error check.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/time/timing.h"
#include "zzal/zzal_internal.h"

namespace zzal {
namespace {

void* DefaultAlloc(size_t size) { return std::calloc(1, size ? size : 1); }
void* DefaultAllocAligned(size_t, size_t size) { return std::calloc(1, size ? size : 1); }
void DefaultFree(void* block) { std::free(block); }

int DefaultOpen(const char* path, void* user, int (*onOpen)(void*, void*), int (*onFail)(void*)) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    return f ? onOpen(f, user) : onFail(user);
}
void DefaultClose(void* f) {
    if (f) std::fclose(static_cast<FILE*>(f));
}
size_t DefaultRead(void* dest, size_t size, size_t count, void* f) {
    return std::fread(dest, size, count, static_cast<FILE*>(f));
}
int DefaultSeek(void* f, int64_t offset, int origin) { return std::fseek(static_cast<FILE*>(f), long(offset), origin); }
int64_t DefaultTell(void* f) { return std::ftell(static_cast<FILE*>(f)); }

void DefaultLog(int, const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void* DefaultMutexCreate() { return new std::recursive_mutex; }
void DefaultMutexDestroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void DefaultMutexLock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void DefaultMutexUnlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

struct DefaultThread {
    std::thread thread;
    std::atomic<uint8_t> stop{0};
};
void DefaultThreadCreate(void** out, void (*entry)(void*), void* argument) {
    auto* t = new DefaultThread;
    try {
        t->thread = std::thread(entry, argument);
    } catch (...) {
        // Never started: a join finds nothing to wait for.
    }
    *out = t;
}
void DefaultThreadJoin(void* handle) {
    auto* t = static_cast<DefaultThread*>(handle);
    if (!t) return;
    t->stop.store(1);
    if (t->thread.joinable()) t->thread.join();
    delete t;
}
void DefaultSleep(uint32_t ms) {
    const int64_t deadline = Timing_GetMicros() + int64_t(ms) * 1000;
    for (int64_t left; (left = deadline - Timing_GetMicros()) > 0;) Timing_Sleep(left, false);
}
int DefaultStopRequested(void* handle) {
    return handle ? static_cast<DefaultThread*>(handle)->stop.load() : 0;
}

constexpr ZZAL_AllocatorFunctions kAllocator{DefaultAlloc, DefaultAllocAligned, DefaultFree};
constexpr ZZAL_FilesystemFunctions kFiles{DefaultOpen, DefaultClose, DefaultRead, DefaultSeek, DefaultTell};
constexpr ZZAL_LoggingFunctions kLogging{DefaultLog};
constexpr ZZAL_MutexFunctions kMutexes{DefaultMutexCreate, DefaultMutexDestroy, DefaultMutexLock, DefaultMutexUnlock};
constexpr ZZAL_ThreadFunctions kThreads{DefaultThreadCreate, DefaultThreadJoin, DefaultSleep, DefaultStopRequested};

char g_lastMessage[1024];
std::atomic<uint32_t> g_pendingError{0};

template <typename T>
uint32_t Install(T& into, const T* table, const T& defaults, bool complete, const char* what) {
    if (!table) {
        into = defaults;
        return ZZAL_OK;
    }
    if (!complete) return Fail(ZZAL_NULL_POINTER, "Required %s function was not supplied\n", what);
    into = *table;
    return ZZAL_OK;
}

}  // namespace

ZZAL_AllocatorFunctions g_allocator = kAllocator;
ZZAL_FilesystemFunctions g_files = kFiles;
ZZAL_LoggingFunctions g_logging = kLogging;
ZZAL_MutexFunctions g_mutexes = kMutexes;
ZZAL_ThreadFunctions g_threads = kThreads;

void* Alloc(size_t size) { return g_allocator.alloc(size); }
void Free(void* block) {
    if (block) g_allocator.free(block);
}

void Log(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_logging.log(level, text);
}

uint32_t Fail(uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_lastMessage, sizeof g_lastMessage, format, args);
    va_end(args);
    return code;
}

const char* ErrorName(uint32_t error) {
    switch (error) {
        case 0: return "No error";
        case 0xA001: return "Invalid name";
        case 0xA002: return "Invalid enum";
        case 0xA003: return "Invalid value";
        case 0xA004: return "Invalid operation";
        case 0xA005: return "Out of memory";
        default: return "Unknown error";
    }
}

void SetError(uint32_t error) {
    if (g_context) g_context->lastError = error;
    g_pendingError.store(error);
}
uint32_t TakeError() { return g_pendingError.exchange(0); }

uint32_t Check(const char* action, const char* function, int line) {
    const uint32_t error = TakeError();
    if (error)
        Log(2, "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n",
            int(error), ErrorName(error), action, "zzal", function, line);
    return error;
}

HostMutex::HostMutex() : m_mutex(g_mutexes.create()) {}
HostMutex::~HostMutex() {
    if (m_mutex) g_mutexes.destroy(m_mutex);
}
void HostMutex::Lock() {
    if (m_mutex) g_mutexes.lock(m_mutex);
}
void HostMutex::Unlock() {
    if (m_mutex) g_mutexes.unlock(m_mutex);
}

void HostThread::Start(void (*entry)(void*), void* argument) {
    Reset();
    g_threads.create(&m_handle, entry, argument);
}
void HostThread::Reset() {
    if (m_handle) g_threads.join(m_handle);
    m_handle = nullptr;
}
bool HostThread::StopRequested() const { return m_handle && g_threads.stopRequested(m_handle); }

int64_t NowNanos() { return Timing_GetMicros() * 1000; }

}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_SetAllocatorFunctions(const ZZAL_AllocatorFunctions* t) {
    return Install(g_allocator, t, kAllocator, t && t->alloc && t->allocAligned && t->free, "allocator");
}
uint32_t ZZAL_SetFilesystemFunctions(const ZZAL_FilesystemFunctions* t) {
    return Install(g_files, t, kFiles, t && t->open && t->close && t->read && t->seek && t->tell, "filesystem");
}
uint32_t ZZAL_SetLoggingFunction(const ZZAL_LoggingFunctions* t) {
    return Install(g_logging, t, kLogging, t && t->log, "logging");
}
uint32_t ZZAL_SetMutexFunctions(const ZZAL_MutexFunctions* t) {
    return Install(g_mutexes, t, kMutexes, t && t->create && t->destroy && t->lock && t->unlock, "mutex");
}
uint32_t ZZAL_SetThreadFunctions(const ZZAL_ThreadFunctions* t) {
    return Install(g_threads, t, kThreads, t && t->create && t->join && t->sleep && t->stopRequested, "thread");
}

const char* ZZAL_GetLastMessage() { return g_lastMessage; }

uint32_t ZZAL_DbToLin(double db, double* value) {
    if (!value) return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n");
    *value = std::pow(10.0, db / 20.0);
    return ZZAL_OK;
}
uint32_t ZZAL_LinToDb(double v, double* db) {
    if (!db) return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n");
    *db = 20.0 * std::log10(v);
    return ZZAL_OK;
}
