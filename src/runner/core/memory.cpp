// Memory manager: size-class pools, system blocks with guarded headers,
// statistics and the frame arena.
//
// A system block is a C heap block of size + 32 bytes; the caller's part
// follows this header:
//   +0  u64 zero
//   +8  u32 size, low 32 bits
//   +12 u32 0xDEADC0DE
//   +16 u32 0xBAADB00B
//   +20 u64 zero
//   +28 u32 size, high 32 bits (sizes above 4 GiB stay exact)
// An aligned block that moved forward keeps 0x1234ABCD and (distance | bit 31)
// in the two words just before it. Before a plain block those words are 0 and
// the size's high half (bit 31 clear), so a plain block never looks aligned.
//
// Lock order: stripe lock, then a bucket lock, then the chunk table's insertion
// lock or the manager lock. Pool figures are read before the manager lock is
// taken, never inside it: a bucket making a chunk holds its own lock while it
// waits for the manager lock.
#include "runner/core/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/thread/thread.h"
#include "runner/code/console.h"
#include "runner/code/error.h"
#include "runner/core/memory_pool.h"

constinit ValueCellBucket g_ValueCellBucket;
constinit VMStackBucket g_VMStackBucket;

namespace {

constexpr uint64_t kHeaderSize = 32;

struct Statistics {
    uint64_t bytesHeld = 0;
    uint64_t peak = 0;
    uint32_t blockCount = 0;
};

// The memory-manager lock: system blocks and statistics.
constinit SRWLock g_managerLock;
constinit Statistics g_stats;
std::atomic<bool> g_poolsEnabled{false};

void Stats_Add(uint64_t size) {
    SRWLock_Lock(&g_managerLock);
    g_stats.bytesHeld += size;
    if (g_stats.bytesHeld > g_stats.peak) g_stats.peak = g_stats.bytesHeld;
    ++g_stats.blockCount;
    SRWLock_Unlock(&g_managerLock);
}

[[maybe_unused]] void Stats_Remove(uint64_t size) {
    SRWLock_Lock(&g_managerLock);
    g_stats.bytesHeld -= size;
    --g_stats.blockCount;
    SRWLock_Unlock(&g_managerLock);
}

// Bytes in use on the C heap, arenas and mapped blocks together.
uint64_t HeapBytesInUse() {
#ifdef __GLIBC__
    const struct mallinfo2 mi = mallinfo2();
    return uint64_t(mi.uordblks) + uint64_t(mi.hblkhd);
#else
    return MemoryManager_GetStatistics().bytesHeld;
#endif
}

void ReportFailure(uint64_t size) {
    int64_t used, free, peak;
    Debug_GetMemoryUsage(&used, &free, &peak);
    MemoryManager_ReportFigures(used, free, peak, nullptr, nullptr, false);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    Error_Raise("%s", text);
}

// Frame arena state, guarded by "NurseryMutex".
struct Nursery {
    uint8_t* base = nullptr;
    uint64_t capacity = 0;
    uint8_t* position = nullptr;
    uint64_t remaining = 0;
    uint64_t target = 0;
    uint8_t* last = nullptr;
    void* overflow = nullptr;  // chunks linked through their first 8 bytes
};
Nursery g_nursery;

MutexHolder* NurseryMutex() {
    static MutexHolder* mutex = [] {
        static MutexHolder holder;
        return Mutex_Create(&holder, "NurseryMutex");
    }();
    return mutex;
}

void Nursery_FreeOverflow() {
    for (void* c = g_nursery.overflow; c;) {
        void* next = *static_cast<void**>(c);
        MemoryManager_Free(c);
        c = next;
    }
    g_nursery.overflow = nullptr;
}

}  // namespace

#ifndef KORVANE_SYSTEM_ALLOC
// ---- pooled allocator ---------------------------------------------------------

namespace {

constexpr uint32_t kGuardLow = 0xDEADC0DE;
constexpr uint32_t kGuardHigh = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;

struct SystemHeader {
    uint64_t zero0;
    uint32_t size;
    uint32_t guardLow;
    uint32_t guardHigh;
    uint32_t zero1;
    uint32_t zero2;
    uint32_t sizeHigh;
};
static_assert(sizeof(SystemHeader) == kHeaderSize);
// Moved aligned blocks move by at least 16 bytes, so their marker words lie
// inside the caller's part, never over the header.
static_assert(alignof(std::max_align_t) >= 16);

constinit CBucket<8, 131072, 1> g_bucket8;
constinit CBucket<16, 262144, 1> g_bucket16;
constinit CBucket<32, 262144, 1> g_bucket32;
constinit CBucket<64, 524288, 1> g_bucket64;
constinit CBucket<128, 524288, 1> g_bucket128;
constinit CBucket<256, 1048576, 1> g_bucket256;
constinit CBucket<512, 2097152, 1> g_bucket512;
constinit CBucket<16384, 262144, 1> g_bucket16384;

struct ChunkRange {
    uintptr_t first;
    uintptr_t last;
};

struct ChunkRangeArray {
    uint32_t capacity;
    ChunkRange entries[1];  // capacity entries
};

// Registered chunk ranges sorted by first byte; memory from the C heap.
// Chunks are never removed, so a lookup reads without the lock and retries
// when an insertion ran meanwhile (sequence odd or changed); every free would
// otherwise meet every other thread's free on one lock. Outgrown arrays stay
// allocated because a reader may still be inside one.
struct PoolChunkTable {
    std::atomic<ChunkRangeArray*> ranges{nullptr};
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> sequence{0};
    SRWLock lock;  // insertions
    ChunkRangeArray* outgrown[64] = {};
    uint32_t outgrownCount = 0;
};
constinit PoolChunkTable g_chunkTable;

uintptr_t LoadRelaxed(uintptr_t& word) { return std::atomic_ref<uintptr_t>(word).load(std::memory_order_relaxed); }
void StoreRelaxed(uintptr_t& word, uintptr_t value) {
    std::atomic_ref<uintptr_t>(word).store(value, std::memory_order_relaxed);
}

ChunkRangeArray* NewRangeArray(uint32_t capacity) {
    auto* a = static_cast<ChunkRangeArray*>(std::malloc(sizeof(ChunkRangeArray) + (capacity - 1) * sizeof(ChunkRange)));
    if (a) a->capacity = capacity;
    return a;
}

// Held by a release for its whole duration. One cache line each, so that
// threads releasing unrelated blocks do not share lines.
struct alignas(64) FreeLockStripe {
    SRWLock lock;
};
constinit FreeLockStripe FreeLockStripes[32];

SRWLock* StripeOf(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return &FreeLockStripes[(((a >> 8) ^ a) * 7) & 31].lock;
}

struct FoundHeader {
    SystemHeader* header;
    uint64_t distance;  // from the caller's part of the system block to p
};

uint64_t SizeOf(const SystemHeader& h) { return uint64_t(h.size) | (uint64_t(h.sizeHigh) << 32); }

bool HasGuards(const SystemHeader& h) { return h.guardLow == kGuardLow && h.guardHigh == kGuardHigh; }

// Copies the n bytes at `at`, which lie before `block`, when they can be read.
// The page holding the block itself is readable; an earlier page is probed
// first, because a foreign block may start a mapping with nothing before it.
bool ReadBefore(void* out, const uint8_t* at, size_t n, const uint8_t* block) {
    constexpr uintptr_t kPage = 4096;  // the smallest page size: a safe bound
    const uintptr_t blockPage = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
    if (reinterpret_cast<uintptr_t>(at) >= blockPage) {
        std::memcpy(out, at, n);
        return true;
    }
    iovec local{out, n};
    iovec remote{const_cast<uint8_t*>(at), n};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == ssize_t(n)) return true;
    if (got >= 0 || errno == EFAULT) return false;
    // Process reads refused here (a sandbox): ask whether the pages are mapped.
    const uintptr_t first = reinterpret_cast<uintptr_t>(at) & ~(kPage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(at) + n;
    unsigned char residency[2];
    if (end - first > sizeof residency * kPage) return false;
    if (mincore(reinterpret_cast<void*>(first), end - first, residency) != 0) return false;
    std::memcpy(out, at, n);
    return true;
}

// The system header behind p (directly or through the aligned marker), or
// null when p is no system block. Manager lock held.
FoundHeader HeaderOf(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint32_t words[2];  // marker, then distance with bit 31
    SystemHeader h;
    if (!ReadBefore(words, b - 8, sizeof words, b)) return {nullptr, 0};
    if ((words[1] & 0x80000000u) && words[0] == kAlignedMarker) {
        const uint64_t distance = words[1] & 0x7FFFFFFFu;
        const uint8_t* at = b - distance - kHeaderSize;
        if (distance >= 8 && ReadBefore(&h, at, kHeaderSize, b) && HasGuards(h) && SizeOf(h) >= distance)
            return {reinterpret_cast<SystemHeader*>(const_cast<uint8_t*>(at)), distance};
        return {nullptr, 0};
    }
    const uint8_t* at = b - kHeaderSize;
    if (ReadBefore(&h, at, kHeaderSize, b) && HasGuards(h))
        return {reinterpret_cast<SystemHeader*>(const_cast<uint8_t*>(at)), 0};
    return {nullptr, 0};
}

void* SystemAlloc(uint64_t size, bool zero) {
    if (size > SIZE_MAX - kHeaderSize) return nullptr;
    void* raw = zero ? std::calloc(1, size + kHeaderSize) : std::malloc(size + kHeaderSize);
    if (!raw) return nullptr;
    new (raw) SystemHeader{0, uint32_t(size), kGuardLow, kGuardHigh, 0, 0, uint32_t(size >> 32)};
    Stats_Add(size);
    return static_cast<uint8_t*>(raw) + kHeaderSize;
}

[[noreturn]] void ReallocOfForeignBlock() {
    SystemConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
    std::abort();
}

void ReportForeignFree(const void* p) {
    SystemConsole.Output("Freeing a block that the memory manager did not allocate: %p\n", p);
}

void SystemFree(void* p) {
    SRWLock_Lock(&g_managerLock);
    const FoundHeader found = HeaderOf(p);
    if (!found.header) {
        SRWLock_Unlock(&g_managerLock);
        ReportForeignFree(p);
        return;
    }
    SystemHeader* h = found.header;
    g_stats.bytesHeld -= SizeOf(*h);
    --g_stats.blockCount;
    // A second release of the same block then finds no guard words.
    h->guardLow = h->guardHigh = 0;
    SRWLock_Unlock(&g_managerLock);
    std::free(h);
}

// Whether p is a block start of the registered chunk [chunk, last].
bool IsPoolBlock(const PoolChunkHeader* chunk, const void* last, uint64_t blockSize, const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t c = reinterpret_cast<uintptr_t>(chunk);
    const uintptr_t end = reinterpret_cast<uintptr_t>(last) + 1;
    return (a & (blockSize - 1)) == 0 && a > c + sizeof(PoolChunkHeader) && a + 2 * blockSize <= end;
}

void* AllocCore(uint64_t size, bool zero) {
    if (g_poolsEnabled.load(std::memory_order_relaxed)) {
        if (size <= 512) {
            switch (std::max(static_cast<int>(std::bit_width(size - 1)), 3)) {
                case 3: return g_bucket8.Alloc(zero);
                case 4: return g_bucket16.Alloc(zero);
                case 5: return g_bucket32.Alloc(zero);
                case 6: return g_bucket64.Alloc(zero);
                case 7: return g_bucket128.Alloc(zero);
                case 8: return g_bucket256.Alloc(zero);
                default: return g_bucket512.Alloc(zero);
            }
        }
        if (size == 16384) return g_bucket16384.Alloc(zero);
    }
    return SystemAlloc(size, zero);
}

// The usable size of a block the manager gave out; false for anything else.
bool BlockSize(void* p, uint64_t* size) {
    const void* last;
    if (PoolChunkHeader* chunk = PoolChunkTable_Find(p, &last)) {
        *size = chunk->owner->GetBlockSize();
        return IsPoolBlock(chunk, last, *size, p);
    }
    SRWLock_Lock(&g_managerLock);
    const FoundHeader found = HeaderOf(p);
    if (found.header) *size = SizeOf(*found.header) - found.distance;
    SRWLock_Unlock(&g_managerLock);
    return found.header != nullptr;
}

}  // namespace

void* MemoryManager_AllocChunk(uint64_t size) { return SystemAlloc(size, false); }
void MemoryManager_FreeChunk(void* chunk) { SystemFree(chunk); }

bool PoolChunkTable_Add(const void* first, const void* last) {
    PoolChunkTable& t = g_chunkTable;
    SRWLock_Lock(&t.lock);
    ChunkRangeArray* a = t.ranges.load(std::memory_order_relaxed);
    const uint32_t count = t.count.load(std::memory_order_relaxed);
    if (!a || count + 1 >= a->capacity) {
        // Starts with 16 entries and grows by half.
        const uint32_t capacity = a ? a->capacity * 3 / 2 : 16;
        ChunkRangeArray* grown = capacity > count + 1 && (!a || t.outgrownCount < 64) ? NewRangeArray(capacity) : nullptr;
        if (!grown) {
            SRWLock_Unlock(&t.lock);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) grown->entries[i] = a->entries[i];
        if (a) t.outgrown[t.outgrownCount++] = a;
        t.ranges.store(grown, std::memory_order_release);
        a = grown;
    }
    const uintptr_t f = reinterpret_cast<uintptr_t>(first);
    uint32_t i = 0;
    while (i < count && a->entries[i].first <= f) ++i;
    const uint32_t seq = t.sequence.load(std::memory_order_relaxed);
    t.sequence.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t j = count; j > i; --j) {
        StoreRelaxed(a->entries[j].first, a->entries[j - 1].first);
        StoreRelaxed(a->entries[j].last, a->entries[j - 1].last);
    }
    StoreRelaxed(a->entries[i].first, f);
    StoreRelaxed(a->entries[i].last, reinterpret_cast<uintptr_t>(last));
    t.count.store(count + 1, std::memory_order_relaxed);
    t.sequence.store(seq + 2, std::memory_order_release);
    SRWLock_Unlock(&t.lock);
    return true;
}

PoolChunkHeader* PoolChunkTable_Find(const void* p, const void** lastByte) {
    PoolChunkTable& t = g_chunkTable;
    const uintptr_t b = reinterpret_cast<uintptr_t>(p);
    for (;;) {
        const uint32_t seq = t.sequence.load(std::memory_order_acquire);
        if (seq & 1) continue;
        ChunkRangeArray* a = t.ranges.load(std::memory_order_acquire);
        if (!a) return nullptr;
        const uint32_t count = std::min(t.count.load(std::memory_order_relaxed), a->capacity);
        // The first chunk starting at or after p; p belongs to the one before it.
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (LoadRelaxed(a->entries[mid].first) < b)
                lo = mid + 1;
            else
                hi = mid;
        }
        uintptr_t first = 0, lastOfChunk = 0;
        if (lo > 0) {
            first = LoadRelaxed(a->entries[lo - 1].first);
            lastOfChunk = LoadRelaxed(a->entries[lo - 1].last);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (t.sequence.load(std::memory_order_relaxed) != seq) continue;
        if (lo == 0 || b > lastOfChunk) return nullptr;
        *lastByte = reinterpret_cast<const void*>(lastOfChunk);
        return reinterpret_cast<PoolChunkHeader*>(first);
    }
}

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool zero) {
    if (size == 0) return nullptr;
    void* p = AllocCore(size, zero);
    if (!p) ReportFailure(size);
    return p;
}

void MemoryManager_Free(void* block, bool fromRealloc) {
    if (!block) return;
    SRWLock* stripe = fromRealloc ? nullptr : StripeOf(block);
    if (stripe) SRWLock_Lock(stripe);
    const void* last;
    if (PoolChunkHeader* chunk = PoolChunkTable_Find(block, &last)) {
        CBucketBase* owner = chunk->owner;
        if (!IsPoolBlock(chunk, last, owner->GetBlockSize(), block) || !owner->FreeBlock(block))
            ReportForeignFree(block);
    } else {
        SystemFree(block);
    }
    if (stripe) SRWLock_Unlock(stripe);
}

void* MemoryManager_Realloc(void* block, uint64_t size, const char* tag, int line, bool zero) {
    if (!block) return MemoryManager_Alloc(size, tag, line, zero);
    uint64_t oldSize;
    if (!BlockSize(block, &oldSize)) ReallocOfForeignBlock();
    if (size == oldSize) return block;
    if (size == 0) {
        MemoryManager_Free(block, true);
        return nullptr;
    }
    // A zero-filled new block already has its grown tail cleared.
    void* fresh = MemoryManager_Alloc(size, tag, line, zero);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(size, oldSize));
    MemoryManager_Free(block, true);
    return fresh;
}

void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char* tag, int line) {
    if (size == 0) return nullptr;
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > 0x40000000u) return nullptr;
    if (size > UINT64_MAX - alignment) {
        ReportFailure(size);
        return nullptr;
    }
    // Pool classes are powers of two aligned to themselves, so a pooled block
    // never moves; only system blocks carry the marker.
    auto* raw = static_cast<uint8_t*>(MemoryManager_Alloc(size + alignment - 1, tag, line, false));
    if (!raw) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (a + alignment - 1) & ~uintptr_t(alignment - 1);
    if (aligned == a) return raw;
    auto* q = reinterpret_cast<uint8_t*>(aligned);
    const uint32_t marker = kAlignedMarker;
    const uint32_t distance = uint32_t(aligned - a) | 0x80000000u;
    std::memcpy(q - 8, &marker, 4);
    std::memcpy(q - 4, &distance, 4);
    return q;
}

bool MemoryManager_IsValid(const void* block) {
    if (!block) return false;
    const void* last;
    if (PoolChunkTable_Find(block, &last)) return false;
    SRWLock_Lock(&g_managerLock);
    const bool valid = HeaderOf(block).header != nullptr;
    SRWLock_Unlock(&g_managerLock);
    return valid;
}

uint64_t MemoryManager_PoolBytesFree() {
    return uint64_t(g_bucket8.FreeCount()) * 8 + uint64_t(g_bucket16.FreeCount()) * 16 +
           uint64_t(g_bucket32.FreeCount()) * 32 + uint64_t(g_bucket64.FreeCount()) * 64 +
           uint64_t(g_bucket128.FreeCount()) * 128 + uint64_t(g_bucket256.FreeCount()) * 256 +
           uint64_t(g_bucket512.FreeCount()) * 512 + uint64_t(g_bucket16384.FreeCount()) * 16384 +
           uint64_t(g_VMStackBucket.FreeCount()) * VMStackBucket::kBlockSize;
}

#else
// ---- system route: every block straight from the C allocator -------------------
// Statistics count usable sizes as the C library reports them.

void* MemoryManager_AllocChunk(uint64_t size) { return std::malloc(size); }
void MemoryManager_FreeChunk(void* chunk) { std::free(chunk); }

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool zero) {
    if (size == 0) return nullptr;
    void* p = size > SIZE_MAX / 2 ? nullptr : zero ? std::calloc(1, size) : std::malloc(size);
    if (!p) {
        ReportFailure(size);
        return nullptr;
    }
    Stats_Add(malloc_usable_size(p));
    return p;
}

void MemoryManager_Free(void* block, bool) {
    if (!block) return;
    Stats_Remove(malloc_usable_size(block));
    std::free(block);
}

void* MemoryManager_Realloc(void* block, uint64_t size, const char* tag, int line, bool zero) {
    if (!block) return MemoryManager_Alloc(size, tag, line, zero);
    if (size == 0) {
        MemoryManager_Free(block);
        return nullptr;
    }
    const uint64_t old = malloc_usable_size(block);
    void* p = size > SIZE_MAX / 2 ? nullptr : std::realloc(block, size);
    if (!p) {
        ReportFailure(size);
        return nullptr;
    }
    if (zero && size > old) std::memset(static_cast<char*>(p) + old, 0, size - old);
    Stats_Remove(old);
    Stats_Add(malloc_usable_size(p));
    return p;
}

void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char*, int) {
    if (size == 0) return nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    void* p = nullptr;
    if (size > SIZE_MAX / 2 || posix_memalign(&p, alignment, size) != 0) {
        ReportFailure(size);
        return nullptr;
    }
    Stats_Add(malloc_usable_size(p));
    return p;
}

bool MemoryManager_IsValid(const void* block) { return block != nullptr; }

uint64_t MemoryManager_PoolBytesFree() { return 0; }

#endif

// ---- shared by both routes -------------------------------------------------------

[[noreturn]] void MemoryManager_Corrupted() { std::abort(); }

void MemoryManager_ReallocPtr(void** var, uint64_t size, const char* tag, int line) {
    *var = MemoryManager_Realloc(*var, size, tag, line, true);
}

void MemoryManager_FreePtr(void* block) { MemoryManager_Free(block, false); }

void MemoryManager_Init() { g_poolsEnabled.store(true, std::memory_order_relaxed); }

bool MemoryManager_PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

MemoryStatistics MemoryManager_GetStatistics() {
    SRWLock_Lock(&g_managerLock);
    const MemoryStatistics s{g_stats.bytesHeld, g_stats.peak, g_stats.blockCount};
    SRWLock_Unlock(&g_managerLock);
    return s;
}

void Debug_GetMemoryUsage(int64_t* used, int64_t* free, int64_t* peak) {
    const uint64_t poolFree = MemoryManager_PoolBytesFree();
    const uint64_t cellsFree = uint64_t(g_ValueCellBucket.FreeCount()) * ValueCellBucket::kBlockSize;
    const uint64_t heap = HeapBytesInUse();
    const uint64_t idle = poolFree + cellsFree;
    const int64_t inUse = heap > idle ? int64_t(heap - idle) : 0;
    SRWLock_Lock(&g_managerLock);
    if (uint64_t(inUse) > g_stats.peak) g_stats.peak = uint64_t(inUse);
    *peak = int64_t(g_stats.peak);
    SRWLock_Unlock(&g_managerLock);
    *used = inUse;
    *free = int64_t(idle);
}

int MemoryManager_ReportFigures(int64_t used, int64_t free, int64_t peak, MemoryReportCallback callback, void* user,
                                bool quiet) {
    int result = 0;
    if (callback) {
        if (used) result = callback("totalUsed", used, user);
        if (free) result = callback("free", free, user);
        if (peak) result = callback("peakUsage", peak, user);
    }
    if (!quiet) {
        const auto mb = [](int64_t v) { return double(float(v) / 1024.0f / 1024.0f); };
        using ll = long long;
        using ull = unsigned long long;
        if (used) GameConsole.Output("Total memory used = %lld (0x%08llx) bytes %.2fMB\n", ll(used), ull(used), mb(used));
        if (free) GameConsole.Output("Free memory = %lld (0x%08llx) bytes %.2fMB\n", ll(free), ull(free), mb(free));
        if (peak) GameConsole.Output("Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", ll(peak), ull(peak), mb(peak));
    }
    return result;
}

int MemoryManager_ReportUsage(MemoryReportCallback callback, void* user, bool quiet) {
    int64_t used, free, peak;
    Debug_GetMemoryUsage(&used, &free, &peak);
    return MemoryManager_ReportFigures(used, free, peak, callback, user, quiet);
}

void* MemoryManager_MallocC(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }

void* MemoryManager_Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        ReportFailure(UINT64_MAX);
        return nullptr;
    }
    return MemoryManager_Alloc(uint64_t(count) * size, __FILE__, __LINE__, true);
}

void* MemoryManager_ReallocC(void* block, size_t size) {
    return MemoryManager_Realloc(block, size, __FILE__, __LINE__, true);
}

void MemoryManager_FreeC(void* block) { MemoryManager_Free(block, false); }

char* MemoryManager_StrDup(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager_Alloc(n, __FILE__, __LINE__, false));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void* CodeMain_Alloc(uint64_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }

void* CodeMain_Realloc(void* block, uint64_t size) {
    return MemoryManager_Realloc(block, size, __FILE__, __LINE__, false);
}

// ---- frame arena ------------------------------------------------------------------
// Sizes are rounded up to 8 bytes so that values placed in the arena stay aligned.

void* Nursery_Alloc(uint32_t n) {
    const uint64_t size = (uint64_t(n) + 7) & ~uint64_t(7);
    MutexHolder* mutex = NurseryMutex();
    Mutex_Lock(mutex);
    Nursery& a = g_nursery;
    if (a.remaining < size) {
        uint64_t target = a.target * 3 / 2;
        if (target < size * 3 / 2) target = size * 3 / 2;
        auto* chunk = static_cast<uint8_t*>(MemoryManager_Alloc(target + 8, __FILE__, __LINE__, true));
        if (!chunk) {
            Mutex_Unlock(mutex);
            return nullptr;
        }
        a.target = target;
        *reinterpret_cast<void**>(chunk) = a.overflow;
        a.overflow = chunk;
        a.position = chunk + 8;
        a.remaining = target;
    }
    uint8_t* start = a.position;
    a.position += size;
    a.remaining -= size;
    a.last = start;
    Mutex_Unlock(mutex);
    return start;
}

void Nursery_FreeLast(void* block) {
    MutexHolder* mutex = NurseryMutex();
    Mutex_Lock(mutex);
    Nursery& a = g_nursery;
    if (block && block == a.last) {
        a.remaining += uint64_t(a.position - a.last);
        a.position = a.last;
        a.last = nullptr;
    }
    Mutex_Unlock(mutex);
}

void Nursery_Reset() {
    MutexHolder* mutex = NurseryMutex();
    Mutex_Lock(mutex);
    Nursery& a = g_nursery;
    Nursery_FreeOverflow();
    if (a.target != a.capacity) {
        // On failure the old base block stays in use at its old size.
        void* base = MemoryManager_Realloc(a.base, a.target, __FILE__, __LINE__, true);
        if (base) {
            a.base = static_cast<uint8_t*>(base);
            a.capacity = a.target;
        }
    }
    a.position = a.base;
    a.remaining = a.capacity;
    a.last = nullptr;
    Mutex_Unlock(mutex);
}

void Nursery_Shutdown() {
    MutexHolder* mutex = NurseryMutex();
    Mutex_Lock(mutex);
    Nursery_FreeOverflow();
    MemoryManager_Free(g_nursery.base);
    g_nursery = Nursery{};
    Mutex_Unlock(mutex);
}
