#include "runner/base/memory_mutex.h"

#include "platform/thread/thread.h"

namespace {
MutexHolder* Get() {
    // Made on first use, by whichever thread gets here first; lives until exit.
    static MutexHolder* holder = [] {
        static MutexHolder h;
        return Mutex_Create(&h, "MemoryManagerMutex");
    }();
    return holder;
}
}  // namespace

void MemoryManagerMutex_Lock() { Mutex_Lock(Get()); }
void MemoryManagerMutex_Unlock() { Mutex_Unlock(Get()); }
