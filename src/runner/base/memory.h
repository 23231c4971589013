// The memory manager: every allocation of the runner passes through here.
//
// Small blocks (8..512 bytes in power-of-two classes, and exactly 16384 bytes)
// come from per-size pools once the pools are enabled; everything else is a
// system block with a 32-byte header carrying its size and two guard words.
// Built with KORVANE_SYSTEM_ALLOC every call goes straight to the C allocator,
// so sanitizers and valgrind see each block.
#pragma once
#include <cstddef>
#include <cstdint>

void* MemoryManager_Alloc(uint64_t size, const char* tag, int line, bool zero);
// Releasing a block the manager did not give out is reported on the system
// console and the block is left alone (the system route hands it to free).
void MemoryManager_Free(void* block, bool fromRealloc = false);
// Moves the block unless the new size equals its current size (a pool block's
// class size). Reallocating a block the manager did not give out ends the process.
void* MemoryManager_Realloc(void* block, uint64_t size, const char* tag, int line, bool zero);
void MemoryManager_ReallocPtr(void** var, uint64_t size, const char* tag, int line);
void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char* tag, int line);
// True only for a system block (also one moved by the aligned allocator).
bool MemoryManager_IsValid(const void* block);
void MemoryManager_FreePtr(void* block);

// Calls `callback(name, value, user)` for each non-zero figure ("totalUsed",
// "free", "peakUsage"); prints them on the game console unless quiet.
// Returns the last callback result (0 when none was called).
using MemoryReportCallback = int (*)(const char* name, int64_t value, void* user);
int MemoryManager_ReportUsage(MemoryReportCallback callback, void* user, bool quiet);
// The reporting step of ReportUsage on given figures.
int MemoryManager_ReportFigures(int64_t used, int64_t free, int64_t peak, MemoryReportCallback callback, void* user,
                                bool quiet);

// Enables the pools. Until then every block is a system block.
void MemoryManager_Init();
bool MemoryManager_PoolsEnabled();

// Bytes sitting in free pool blocks, those waiting in threads' caches and
// the spare chunks included (the statistics subtract them). Exact while no
// other thread allocates or releases pool blocks.
uint64_t MemoryManager_PoolBytesFree();

// Makes the spare chunks the pools want (see memory_pool.h) and touches their
// pages: called by a thread that has time to spare (the collector thread),
// one at a time. True when it made any.
bool MemoryManager_PrepareSpareChunks();

// Gives the whole pages holding [block, block + bytes) memory of their own in
// one call, their contents kept, as a write to each would: a block about to
// be filled takes no fault per fresh page then, each of which costs far more
// than writing the page on this kind of machine. Any thread.
void MemoryManager_MapForWrite(void* block, uint64_t bytes);

// Pool blocks the calling thread frees while on are marked in their chunk's
// record (see memory_pool.h) rather than cached: the collector thread's
// batches, whose blocks are then handed out lowest address first. One thread
// at a time; MemoryManager_MergeFreedByAddress, on the thread that owns what
// the marking thread returned once it has acknowledged its batch, makes the
// blocks of up to `maxRecords` chunks a class free, and answers whether all
// are (the marking thread gets no new batch until then).
void MemoryManager_FreeByAddress(bool on);
bool MemoryManager_MergeFreedByAddress(uint32_t maxRecords = UINT32_MAX);

// Bytes held in system blocks (callers' sizes), their peak and their number.
struct MemoryStatistics {
    uint64_t bytesHeld;
    uint64_t peak;
    uint32_t blockCount;
};
MemoryStatistics MemoryManager_GetStatistics();

// used = bytes in use on the C heap minus free pool bytes minus free value
// cells; free = free pool bytes plus free value cells; peak = the larger of the
// stored peak and used, stored back.
void Debug_GetMemoryUsage(int64_t* used, int64_t* free, int64_t* peak);

// C-style hooks handed to libraries that accept allocator hooks.
void* MemoryManager_MallocC(size_t size);
void* MemoryManager_Calloc(size_t count, size_t size);
void* MemoryManager_ReallocC(void* block, size_t size);
void MemoryManager_FreeC(void* block);
char* MemoryManager_StrDup(const char* text);

// Value-layer wrappers (no zero-fill).
void* CodeMain_Alloc(uint64_t size);
void* CodeMain_Realloc(void* block, uint64_t size);

// Frame arena: temporaries that live until the frame loop's reset. Every
// allocation is 8-byte aligned.
void* Nursery_Alloc(uint32_t n);
// Gives back `block` when it is the latest allocation; otherwise does nothing.
void Nursery_FreeLast(void* block);
// Frees the overflow chunks and resizes the base block to the largest size
// the arena needed; everything allocated before is gone.
void Nursery_Reset();
// Returns the arena to its empty starting state (no base block).
void Nursery_Shutdown();

#define KV_ALLOC(size, zero) MemoryManager_Alloc((size), __FILE__, __LINE__, (zero))
#define KV_REALLOC(p, size, zero) MemoryManager_Realloc((p), (size), __FILE__, __LINE__, (zero))
#define KV_FREE(p) MemoryManager_Free((p))
