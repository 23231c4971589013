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
// Pool blocks and thread caches. Invariants:
//  - Every block of a registered chunk is in exactly one place: given out, on
//    its bucket's free list, or on one thread's cache list for its class.
//  - A thread's cache is touched only by its own thread, except that the
//    statistics read its `room` (an atomic the owner alone writes) under the
//    registry lock. A cache holds CacheLimit(class) - room blocks while it is
//    registered; an unregistered or retired cache holds none and has room 0,
//    so its releases take the slow path and go straight to the bucket.
//  - A cache is registered on its thread's first pooled request and retired
//    when the thread ends (a pthread key destructor): its blocks go back to
//    the buckets and it leaves the registry, both under the registry lock, so
//    the statistics never count a block twice or lose one.
//  - Any thread may release any block; it lands in the releasing thread's
//    cache. Blocks move between a cache and its bucket in batches of half
//    the cache, one bucket lock per batch.
//  - A pool block's release takes no lock unless a batch moves: its class is
//    found in the granule map, read without a lock, and the stripe locks
//    guard only system-block releases.
//
// Lock order: the cache registry lock, then a bucket lock, then the chunk
// table's insertion lock or the manager lock; a stripe lock, then the manager
// lock. Pool figures are read before the manager lock is taken, never inside
// it: a bucket making a chunk holds its own lock while it waits for the
// manager lock.
#include "runner/base/memory.h"

#include <malloc.h>
#include <pthread.h>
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
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory_pool.h"

// The address and thread sanitizers replace the C allocator: the C library's
// own figures then read zero, and the sanitizer's allocator answers instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANE_SANITIZER_HEAP 1
#endif
#endif
#if defined(KORVANE_SANITIZER_HEAP)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

constinit ValueCellBucket g_ValueCellBucket;
constinit ValueCellCounts g_ValueCellCounts;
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
#if defined(KORVANE_SANITIZER_HEAP)
    return uint64_t(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    // A checker that replaces malloc (valgrind) leaves the C library's arenas
    // unused, and they report nothing: the manager's own figure answers then.
    const struct mallinfo2 mi = mallinfo2();
    const uint64_t heap = uint64_t(mi.uordblks) + uint64_t(mi.hblkhd);
    return heap ? heap : MemoryManager_GetStatistics().bytesHeld;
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

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void MemoryManager_MapForWrite(void* block, uint64_t bytes) {
    if (!block || bytes == 0) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
    // An older kernel refuses: the writes that follow map the pages one by one.
    ::madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_POPULATE_WRITE);
}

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

// ---- thread caches ----

constexpr uint32_t kClassCount = 8;
constexpr uint32_t kClassSize[kClassCount] = {8, 16, 32, 64, 128, 256, 512, 16384};

// Up to 64 KiB of free blocks per class and thread, 8 to 256 blocks.
constexpr uint32_t CacheLimit(uint32_t cls) { return std::clamp<uint32_t>(65536 / kClassSize[cls], 8, 256); }

uint32_t ClassOfBlockSize(uint32_t blockSize) {
    return blockSize == 16384 ? 7 : uint32_t(std::countr_zero(blockSize)) - 3;
}

// Calls f with the bucket of a class.
template <class F>
decltype(auto) WithBucket(uint32_t cls, F&& f) {
    switch (cls) {
        case 0: return f(g_bucket8);
        case 1: return f(g_bucket16);
        case 2: return f(g_bucket32);
        case 3: return f(g_bucket64);
        case 4: return f(g_bucket128);
        case 5: return f(g_bucket256);
        case 6: return f(g_bucket512);
        default: return f(g_bucket16384);
    }
}

struct ClassCache {
    void* head = nullptr;           // free blocks linked through their first 8 bytes
    std::atomic<uint32_t> room{0};  // blocks it may still take; 0 unless registered
};

enum : uint8_t { kCacheUnused, kCacheLive, kCacheRetired };

struct ThreadCache {
    ClassCache classes[kClassCount];
    // Set while the thread frees a collector batch: pool blocks are marked
    // in their chunk's record instead (MemoryManager_FreeByAddress).
    bool byAddress = false;
    ThreadCache* prev = nullptr;  // registry links, under g_cacheRegistryLock
    ThreadCache* next = nullptr;
    uint8_t state = kCacheUnused;  // changes under g_cacheRegistryLock
};

// Zero-initialised and trivially destructible: reaching it costs no guard.
constinit thread_local ThreadCache t_cache;

constinit SRWLock g_cacheRegistryLock;
constinit ThreadCache* g_cacheRegistry = nullptr;

// Hands every cached block back to its bucket. Registry lock held.
void Cache_Flush(ThreadCache& tc) {
    for (uint32_t cls = 0; cls < kClassCount; ++cls) {
        ClassCache& c = tc.classes[cls];
        if (!c.head) continue;
        void* last = c.head;
        uint32_t n = 1;
        for (; *static_cast<void**>(last); ++n) last = *static_cast<void**>(last);
        WithBucket(cls, [&](auto& b) { b.GiveBatch(c.head, last, n); });
        c.head = nullptr;
        c.room.store(CacheLimit(cls), std::memory_order_relaxed);
    }
}

// The pthread key destructor: the thread is ending.
void Cache_Retire(void* cache) {
    ThreadCache& tc = *static_cast<ThreadCache*>(cache);
    SRWLock_Lock(&g_cacheRegistryLock);
    Cache_Flush(tc);
    for (ClassCache& c : tc.classes) c.room.store(0, std::memory_order_relaxed);
    (tc.prev ? tc.prev->next : g_cacheRegistry) = tc.next;
    if (tc.next) tc.next->prev = tc.prev;
    tc.prev = tc.next = nullptr;
    tc.state = kCacheRetired;
    SRWLock_Unlock(&g_cacheRegistryLock);
}

// Makes the calling thread's cache live; false when it cannot be (its thread
// then works on the buckets directly).
bool Cache_Register(ThreadCache& tc) {
    static pthread_key_t key;
    static const bool haveKey = pthread_key_create(&key, Cache_Retire) == 0;
    if (!haveKey || pthread_setspecific(key, &tc) != 0) {
        tc.state = kCacheRetired;  // never registered: nobody else reads it
        return false;
    }
    SRWLock_Lock(&g_cacheRegistryLock);
    for (uint32_t cls = 0; cls < kClassCount; ++cls)
        tc.classes[cls].room.store(CacheLimit(cls), std::memory_order_relaxed);
    tc.prev = nullptr;
    tc.next = g_cacheRegistry;
    if (tc.next) tc.next->prev = &tc;
    g_cacheRegistry = &tc;
    tc.state = kCacheLive;
    SRWLock_Unlock(&g_cacheRegistryLock);
    return true;
}

// The calling thread's cache of a class is empty: refill it with a batch
// from the bucket and return one block of it (not cleared).
[[gnu::noinline]] void* Cache_Refill(uint32_t cls) {
    ThreadCache& tc = t_cache;
    if (tc.state != kCacheLive && (tc.state == kCacheRetired || !Cache_Register(tc)))
        return WithBucket(cls, [](auto& b) { return b.Alloc(false); });
    void* list;
    const uint32_t n = WithBucket(cls, [&](auto& b) { return b.TakeBatch(CacheLimit(cls) / 2, &list); });
    if (n == 0) return nullptr;
    ClassCache& c = tc.classes[cls];
    c.head = *static_cast<void**>(list);
    c.room.store(CacheLimit(cls) - (n - 1), std::memory_order_relaxed);
    return list;
}

// The calling thread's cache of a class has no room for block: give half of
// it back to the bucket, then keep block.
[[gnu::noinline]] void Cache_Overflow(uint32_t cls, void* block) {
    ThreadCache& tc = t_cache;
    if (tc.state != kCacheLive && (tc.state == kCacheRetired || !Cache_Register(tc))) {
        WithBucket(cls, [&](auto& b) { b.FreeBlock(block); });
        return;
    }
    ClassCache& c = tc.classes[cls];
    uint32_t room = c.room.load(std::memory_order_relaxed);
    if (room == 0) {
        const uint32_t n = CacheLimit(cls) / 2;
        void* first = c.head;
        void* last = first;
        for (uint32_t i = 1; i < n; ++i) last = *static_cast<void**>(last);
        c.head = *static_cast<void**>(last);
        WithBucket(cls, [&](auto& b) { b.GiveBatch(first, last, n); });
        room = n;
    }
    *static_cast<void**>(block) = c.head;
    c.head = block;
    c.room.store(room - 1, std::memory_order_relaxed);
}

void* Pool_Alloc(uint32_t cls, bool zero) {
    ClassCache& c = t_cache.classes[cls];
    void* block = c.head;
    if (block) [[likely]] {
        c.head = *static_cast<void**>(block);
        // Blocks freed by other threads come back scattered: fetch the next
        // one now, so that the next allocation does not wait for it.
        __builtin_prefetch(c.head, 1);
        c.room.store(c.room.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        block = Cache_Refill(cls);
        if (!block) return nullptr;
    }
    if (zero) std::memset(block, 0, kClassSize[cls]);
    return block;
}

// Marks a block freed by a collector batch in its chunk's record; false when
// the chunk has none.
[[gnu::noinline]] bool Pool_MarkFreed(uintptr_t chunk, void* block) {
    PoolFreeBits* r = PoolChunkRecord(chunk);
    if (!r) return false;
    r->set->Mark(r, reinterpret_cast<uintptr_t>(block));
    return true;
}

// Frees a pool block of the chunk found by ChunkMap_Find (class in the low 4 bits).
void Pool_Free(uintptr_t taggedChunk, void* block) {
    const uint32_t cls = taggedChunk & 15;
    ThreadCache& tc = t_cache;
    if (tc.byAddress) [[unlikely]]
        if (Pool_MarkFreed(taggedChunk & ~uintptr_t(15), block)) return;
    ClassCache& c = tc.classes[cls];
    const uint32_t room = c.room.load(std::memory_order_relaxed);
    if (room) [[likely]] {
        *static_cast<void**>(block) = c.head;
        c.head = block;
        c.room.store(room - 1, std::memory_order_relaxed);
        return;
    }
    Cache_Overflow(cls, block);
}

// ---- registered chunks ----
//
// PoolChunkTable keeps the ranges {first byte, last byte} of the registered
// chunks sorted by first byte, in C heap memory that starts with 16 entries
// and grows by half. It is the record of the chunks; lookups go through the
// granule map beside it, which answers without a lock or a search.
//
// The map cuts the address space into 128 KiB granules. Every chunk is larger
// than a granule, so at most two chunks overlap one: `low` holds the chunk
// covering the granule's first byte, `high` the chunk starting inside it.
// Each names the chunk's address with its class in the low 4 bits (chunks are
// 16-byte aligned). Entries are written under the table's lock before the
// chunk hands out a block and never change afterwards, since chunks are
// never given back. Leaves are mapped straight from the system, outside the
// C heap, so they do not show in the heap figures.

struct ChunkRange {
    uintptr_t first;
    uintptr_t last;
};

struct PoolChunkTable {
    ChunkRange* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    SRWLock lock;  // insertions
};
constinit PoolChunkTable g_chunkTable;

constexpr unsigned kGranuleBits = 17;
constexpr unsigned kLeafBits = 16;
constexpr unsigned kAddressBits = 48;  // user addresses of x86-64 and arm64
constexpr unsigned kTopBits = kAddressBits - kGranuleBits - kLeafBits;
static_assert(decltype(g_bucket8)::kChunkSize > (uint64_t(1) << kGranuleBits), "a chunk outgrows its granule");

// The tag of chunks entered for lookups only (the value cells'): after the
// size classes, never freed into.
constexpr uint32_t kLookupOnlyTag = kClassCount;
constexpr uint64_t kChunkBytes[kClassCount + 1] = {
    decltype(g_bucket8)::kChunkSize,   decltype(g_bucket16)::kChunkSize,  decltype(g_bucket32)::kChunkSize,
    decltype(g_bucket64)::kChunkSize,  decltype(g_bucket128)::kChunkSize, decltype(g_bucket256)::kChunkSize,
    decltype(g_bucket512)::kChunkSize, decltype(g_bucket16384)::kChunkSize, ValueCellBucket::kChunkSize,
};

struct GranuleEntry {
    uintptr_t low;
    uintptr_t high;
};
struct ChunkMapLeaf {
    GranuleEntry granules[size_t(1) << kLeafBits];
};
constinit std::atomic<ChunkMapLeaf*> g_chunkMap[size_t(1) << kTopBits] = {};

uintptr_t LoadRelaxed(uintptr_t& word) { return std::atomic_ref<uintptr_t>(word).load(std::memory_order_relaxed); }
void StoreRelaxed(uintptr_t& word, uintptr_t value) {
    std::atomic_ref<uintptr_t>(word).store(value, std::memory_order_relaxed);
}

// The registered chunk that holds p after its first byte, as its address with
// its class in the low 4 bits; 0 when there is none.
uintptr_t ChunkMap_Find(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a >> kAddressBits) return 0;
    ChunkMapLeaf* leaf = g_chunkMap[a >> (kGranuleBits + kLeafBits)].load(std::memory_order_acquire);
    if (!leaf) return 0;
    GranuleEntry& e = leaf->granules[(a >> kGranuleBits) & ((uintptr_t(1) << kLeafBits) - 1)];
    // A chunk starting in this granule runs past its end.
    uintptr_t c = LoadRelaxed(e.high);
    if (c && a > (c & ~uintptr_t(15))) return c;
    c = LoadRelaxed(e.low);
    if (c && a - (c & ~uintptr_t(15)) - 1 < kChunkBytes[c & 15] - 1) return c;
    return 0;
}

// Maps the leaves covering [first, last]; false when one cannot be mapped.
// Table lock held.
bool ChunkMap_Reserve(uintptr_t first, uintptr_t last) {
    if (last >> kAddressBits) return false;
    for (uintptr_t top = first >> (kGranuleBits + kLeafBits); top <= last >> (kGranuleBits + kLeafBits); ++top) {
        if (g_chunkMap[top].load(std::memory_order_relaxed)) continue;
        void* leaf = mmap(nullptr, sizeof(ChunkMapLeaf), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (leaf == MAP_FAILED) return false;
        g_chunkMap[top].store(static_cast<ChunkMapLeaf*>(leaf), std::memory_order_release);
    }
    return true;
}

// Enters a chunk whose leaves are mapped. Table lock held.
void ChunkMap_Add(uintptr_t first, uintptr_t last, uint32_t cls) {
    const uintptr_t tagged = first | cls;
    for (uintptr_t g = first >> kGranuleBits; g <= last >> kGranuleBits; ++g) {
        ChunkMapLeaf* leaf = g_chunkMap[g >> kLeafBits].load(std::memory_order_relaxed);
        GranuleEntry& e = leaf->granules[g & ((uintptr_t(1) << kLeafBits) - 1)];
        const bool startsInside = g == first >> kGranuleBits && (first & ((uintptr_t(1) << kGranuleBits) - 1)) != 0;
        StoreRelaxed(startsInside ? e.high : e.low, tagged);
    }
}

// Held by a system-block release (except one inside a reallocation) for its
// whole duration. One cache line each, so that threads releasing unrelated
// blocks do not share lines.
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

// Resizes a plain (unaligned) system block through the C allocator, which can
// often extend it where it lies or remap it instead of copying, so an array
// grown one element at a time stays linear. Answers false, touching nothing,
// when p is not such a block; *out is null when the C allocator failed (p is
// then unchanged).
bool SystemResize(void* p, uint64_t size, bool zero, void** out) {
    if (size > SIZE_MAX - kHeaderSize) return false;
    SRWLock_Lock(&g_managerLock);
    const FoundHeader found = HeaderOf(p);
    if (!found.header || found.distance != 0) {
        SRWLock_Unlock(&g_managerLock);
        return false;
    }
    SystemHeader* h = found.header;
    const uint64_t oldSize = SizeOf(*h);
    SRWLock_Unlock(&g_managerLock);
    auto* raw = static_cast<uint8_t*>(std::realloc(h, size + kHeaderSize));
    if (!raw) {
        *out = nullptr;
        return true;
    }
    auto* moved = reinterpret_cast<SystemHeader*>(raw);
    moved->size = uint32_t(size);
    moved->sizeHigh = uint32_t(size >> 32);
    if (zero && size > oldSize) std::memset(raw + kHeaderSize + oldSize, 0, size - oldSize);
    SRWLock_Lock(&g_managerLock);
    g_stats.bytesHeld = g_stats.bytesHeld - oldSize + size;
    if (g_stats.bytesHeld > g_stats.peak) g_stats.peak = g_stats.bytesHeld;
    SRWLock_Unlock(&g_managerLock);
    *out = raw + kHeaderSize;
    return true;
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

// Whether p is a block start of the chunk found by ChunkMap_Find.
bool IsPoolBlock(uintptr_t taggedChunk, const void* p) {
    const uint32_t cls = taggedChunk & 15;
    if (cls >= kClassCount) return false;  // a chunk the manager does not free into
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t c = taggedChunk & ~uintptr_t(15);
    const uint64_t blockSize = kClassSize[cls];
    return (a & (blockSize - 1)) == 0 && a > c + sizeof(PoolChunkHeader) && a + 2 * blockSize <= c + kChunkBytes[cls];
}

void* AllocCore(uint64_t size, bool zero) {
    if (g_poolsEnabled.load(std::memory_order_relaxed)) {
        if (size <= 512) return Pool_Alloc(uint32_t(std::max(int(std::bit_width(size - 1)), 3)) - 3, zero);
        if (size == 16384) return Pool_Alloc(7, zero);
    }
    return SystemAlloc(size, zero);
}

// The usable size of a block the manager gave out, and whether it is a pool
// block; false for anything else.
bool BlockSize(void* p, uint64_t* size, bool* pooled) {
    if (const uintptr_t chunk = ChunkMap_Find(p)) {
        if (!IsPoolBlock(chunk, p)) return false;
        *size = kClassSize[chunk & 15];
        *pooled = true;
        return true;
    }
    *pooled = false;
    SRWLock_Lock(&g_managerLock);
    const FoundHeader found = HeaderOf(p);
    if (found.header) *size = SizeOf(*found.header) - found.distance;
    SRWLock_Unlock(&g_managerLock);
    return found.header != nullptr;
}

}  // namespace

void* MemoryManager_AllocChunk(uint64_t size) { return SystemAlloc(size, false); }
void MemoryManager_FreeChunk(void* chunk) { SystemFree(chunk); }

PoolFreeBits* PoolChunk_RecordOf(const void* p) {
    const uintptr_t chunk = ChunkMap_Find(p);
    return chunk ? PoolChunkRecord(chunk & ~uintptr_t(15)) : nullptr;
}

void MemoryManager_FreeByAddress(bool on) { t_cache.byAddress = on; }

bool MemoryManager_MergeFreedByAddress(uint32_t maxRecords) {
    bool done = true;
    for (uint32_t cls = 0; cls < kClassCount; ++cls) {
        WithBucket(cls, [&](auto& b) {
            b.MergeMarked(maxRecords);
            done = done && !b.HasMarked();
        });
    }
    return done;
}

bool PoolChunkTable_Add(const void* first, const void* last, uint32_t blockSize, bool lookupOnly) {
    PoolChunkTable& t = g_chunkTable;
    const uintptr_t f = reinterpret_cast<uintptr_t>(first);
    const uintptr_t l = reinterpret_cast<uintptr_t>(last);
    const uint32_t tag = lookupOnly ? kLookupOnlyTag : ClassOfBlockSize(blockSize);
    // The map finds a chunk by its class's chunk size.
    if (l - f + 1 != kChunkBytes[tag]) return false;
    SRWLock_Lock(&t.lock);
    if (t.count + 1 >= t.capacity) {
        // Starts with 16 entries and grows by half.
        const uint32_t capacity = t.capacity ? t.capacity * 3 / 2 : 16;
        auto* grown = static_cast<ChunkRange*>(std::realloc(t.entries, size_t(capacity) * sizeof(ChunkRange)));
        if (!grown) {
            SRWLock_Unlock(&t.lock);
            return false;
        }
        t.entries = grown;
        t.capacity = capacity;
    }
    if ((f & 15) != 0 || !ChunkMap_Reserve(f, l)) {
        SRWLock_Unlock(&t.lock);
        return false;
    }
    uint32_t i = 0;
    while (i < t.count && t.entries[i].first <= f) ++i;
    std::memmove(t.entries + i + 1, t.entries + i, (t.count - i) * sizeof(ChunkRange));
    t.entries[i] = {f, l};
    ++t.count;
    ChunkMap_Add(f, l, tag);
    SRWLock_Unlock(&t.lock);
    return true;
}

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool zero) {
    if (size == 0) return nullptr;
    void* p = AllocCore(size, zero);
    if (!p) ReportFailure(size);
    return p;
}

void MemoryManager_Free(void* block, bool fromRealloc) {
    if (!block) return;
    if (const uintptr_t chunk = ChunkMap_Find(block)) {
        if (IsPoolBlock(chunk, block))
            Pool_Free(chunk, block);
        else
            ReportForeignFree(block);
        return;
    }
    SRWLock* stripe = fromRealloc ? nullptr : StripeOf(block);
    if (stripe) SRWLock_Lock(stripe);
    SystemFree(block);
    if (stripe) SRWLock_Unlock(stripe);
}

void* MemoryManager_Realloc(void* block, uint64_t size, const char* tag, int line, bool zero) {
    if (!block) return MemoryManager_Alloc(size, tag, line, zero);
    uint64_t oldSize;
    bool pooled;
    if (!BlockSize(block, &oldSize, &pooled)) ReallocOfForeignBlock();
    if (size == oldSize) return block;
    if (size == 0) {
        MemoryManager_Free(block, true);
        return nullptr;
    }
    // Between two system-path sizes the block is resized in place where the
    // C allocator can; every other change moves it to a block of its class.
    // A pool block never goes near the system path: the bytes before it
    // belong to its neighbour, which may hold anything, guard words included.
    const bool pooledSize = g_poolsEnabled.load(std::memory_order_relaxed) && (size <= 512 || size == 16384);
    void* resized;
    if (!pooled && !pooledSize && SystemResize(block, size, zero, &resized)) {
        if (!resized) ReportFailure(size);
        return resized;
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
    if (ChunkMap_Find(block)) return false;
    SRWLock_Lock(&g_managerLock);
    const bool valid = HeaderOf(block).header != nullptr;
    SRWLock_Unlock(&g_managerLock);
    return valid;
}

uint64_t MemoryManager_PoolBytesFree() {
    // Under the registry lock no cache retires meanwhile, so no block is
    // counted both in a bucket and in a cache. Threads still working move
    // batches meanwhile: the figure is exact only while they rest.
    SRWLock_Lock(&g_cacheRegistryLock);
    uint64_t bytes = uint64_t(g_VMStackBucket.FreeCount()) * VMStackBucket::kBlockSize;
    bytes += g_VMStackBucket.SpareBytes() + g_ValueCellBucket.SpareBytes();
    for (uint32_t cls = 0; cls < kClassCount; ++cls) bytes += WithBucket(cls, [](auto& b) { return b.SpareBytes(); });
    for (uint32_t cls = 0; cls < kClassCount; ++cls)
        bytes += uint64_t(WithBucket(cls, [](auto& b) { return b.FreeCount() + b.MarkedCount(); })) * kClassSize[cls];
    for (const ThreadCache* tc = g_cacheRegistry; tc; tc = tc->next) {
        for (uint32_t cls = 0; cls < kClassCount; ++cls) {
            const uint32_t held = CacheLimit(cls) - tc->classes[cls].room.load(std::memory_order_relaxed);
            bytes += uint64_t(held) * kClassSize[cls];
        }
    }
    SRWLock_Unlock(&g_cacheRegistryLock);
    return bytes;
}

bool MemoryManager_PrepareSpareChunks() {
    bool made = g_ValueCellBucket.PrepareSpare();
    made |= g_VMStackBucket.PrepareSpare();
    for (uint32_t cls = 0; cls < kClassCount; ++cls) made |= WithBucket(cls, [](auto& b) { return b.PrepareSpare(); });
    return made;
}

#else
// ---- system route: every block straight from the C allocator -------------------
// Statistics count usable sizes as the C library reports them.

bool MemoryManager_PrepareSpareChunks() { return false; }

PoolFreeBits* PoolChunk_RecordOf(const void*) { return nullptr; }
void MemoryManager_FreeByAddress(bool) {}
bool MemoryManager_MergeFreedByAddress(uint32_t) { return true; }
bool PoolChunkTable_Add(const void*, const void*, uint32_t, bool) { return false; }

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
    const uint64_t cellsFree = (uint64_t(g_ValueCellBucket.FreeCount()) +
                                uint64_t(g_ValueCellCounts.returned.load(std::memory_order_relaxed)) +
                                uint64_t(g_ValueCellCounts.inBatches.load(std::memory_order_relaxed)) +
                                uint64_t(g_ValueCellBucket.MarkedCount())) *
                               16;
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
