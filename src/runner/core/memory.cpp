// Memory manager (interim: every block from the C allocator).
#include "runner/core/memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool zero) {
    if (size == 0) return nullptr;
    return zero ? std::calloc(1, size) : std::malloc(size);
}
void MemoryManager_Free(void* block, bool) { std::free(block); }
void* MemoryManager_Realloc(void* block, uint64_t size, const char* tag, int line, bool zero) {
    if (!block) return MemoryManager_Alloc(size, tag, line, zero);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    const size_t old = malloc_usable_size(block);
    void* p = std::realloc(block, size);
    if (p && zero && size > old) std::memset(static_cast<char*>(p) + old, 0, size - old);
    return p;
}
void MemoryManager_ReallocPtr(void** var, uint64_t size, const char* tag, int line) {
    *var = MemoryManager_Realloc(*var, size, tag, line, true);
}
void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char*, int) {
    if (size == 0) return nullptr;
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
bool MemoryManager_IsValid(const void* block) { return block != nullptr; }
void MemoryManager_FreePtr(void* block) { std::free(block); }
int MemoryManager_ReportUsage(MemoryReportCallback, void*, bool) { return 0; }
void MemoryManager_Init() {}
bool MemoryManager_PoolsEnabled() { return false; }
uint64_t MemoryManager_PoolBytesFree() { return 0; }
void Debug_GetMemoryUsage(int64_t* used, int64_t* free, int64_t* peak) { *used = *free = *peak = 0; }
void* MemoryManager_MallocC(size_t size) { return std::malloc(size); }
void* MemoryManager_Calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* MemoryManager_ReallocC(void* block, size_t size) { return MemoryManager_Realloc(block, size, "", 0, true); }
void MemoryManager_FreeC(void* block) { std::free(block); }
char* MemoryManager_StrDup(const char* text) { return text ? strdup(text) : nullptr; }
void* CodeMain_Alloc(uint64_t size) { return MemoryManager_Alloc(size, "", 0, false); }
void* CodeMain_Realloc(void* block, uint64_t size) { return MemoryManager_Realloc(block, size, "", 0, false); }
void* Nursery_Alloc(uint32_t n) { return std::calloc(1, n ? n : 1); }
void Nursery_FreeLast(void*) {}
void Nursery_Reset() {}
