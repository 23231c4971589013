// The global allocation operators of every program in the project. Objects
// made with new start zeroed, as the runner expects. With KORVANE_SYSTEM_ALLOC
// the memory manager itself goes to the C allocator.
#include <cstdlib>
#include <new>

#include "runner/base/memory.h"

namespace {
void* AllocOrThrow(std::size_t size) {
    void* p = MemoryManager_Alloc(size ? size : 1, "new", 0, true);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return AllocOrThrow(size); }
void* operator new[](std::size_t size) { return AllocOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MemoryManager_Alloc(size ? size : 1, "new", 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return MemoryManager_Alloc(size ? size : 1, "new", 0, true);
}
void operator delete(void* p) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
