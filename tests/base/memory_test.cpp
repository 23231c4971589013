#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/base/memory_pool.h"
#include "runner/code/error.h"
#include "runner/core/varmap.h"
#include "support/capture.h"

// Impossible sizes must come back as null under the sanitizers too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

#ifdef KORVANE_SYSTEM_ALLOC
#define SKIP_ON_SYSTEM_ROUTE() GTEST_SKIP() << "blocks come straight from the C allocator in this build"
#else
#define SKIP_ON_SYSTEM_ROUTE() (void)0
#endif

uint8_t* Alloc(uint64_t size, bool zero = true) { return static_cast<uint8_t*>(KV_ALLOC(size, zero)); }
uint8_t* Realloc(void* p, uint64_t size, bool zero = true) { return static_cast<uint8_t*>(KV_REALLOC(p, size, zero)); }

bool IsAligned(const void* p, uint64_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

void Fill(uint8_t* p, uint64_t n, uint8_t seed) {
    for (uint64_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 7);
}
bool Holds(const uint8_t* p, uint64_t n, uint8_t seed) {
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] != uint8_t(seed + i * 7)) return false;
    return true;
}
bool AllZero(const uint8_t* p, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Gives every pool class a chunk, so later requests in a test make none and
// the system-block statistics move only by the test's own blocks.
void WarmPools() {
    for (uint64_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) KV_FREE(KV_ALLOC(size, false));
}

TEST(MemoryManager, PoolsAreEnabledByInit) { EXPECT_TRUE(MemoryManager_PoolsEnabled()); }

TEST(MemoryManager, SizeClassesDecidePoolOrSystemBlock) {
    SKIP_ON_SYSTEM_ROUTE();
    struct Case {
        uint64_t size;
        uint64_t classSize;  // 0: a system block
    };
    const Case cases[] = {
        {1, 8},     {8, 8},       {9, 16},        {16, 16}, {17, 32},   {33, 64},  {40, 64},
        {64, 64},   {65, 128},    {200, 256},     {257, 512}, {512, 512}, {513, 0},  {1000, 0},
        {16383, 0}, {16384, 16384}, {16385, 0}, {100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t* p = Alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, 0, c.size));
        if (c.classSize) {
            EXPECT_FALSE(MemoryManager_IsValid(p));
            EXPECT_TRUE(IsAligned(p, c.classSize));
            // Only the class size itself keeps a pool block in place.
            EXPECT_EQ(Realloc(p, c.classSize), p);
        } else {
            EXPECT_TRUE(MemoryManager_IsValid(p));
            EXPECT_EQ(Realloc(p, c.size), p);
        }
        KV_FREE(p);
    }
}

TEST(MemoryManager, ReallocKeepsOrMovesAndCopies) {
    // Pool blocks stay only at their class size; a system block resized to
    // another system size may stay where it is when the C allocator can extend it.
    enum Where { kMoved, kSame, kEither };
    struct Case {
        uint64_t from, to;
        Where where;
    };
    const Case cases[] = {
        {40, 64, kSame},       {40, 50, kMoved},     {40, 40, kMoved},      {40, 600, kMoved},
        {600, 40, kMoved},     {1000, 1000, kSame},  {1000, 3000, kEither}, {16384, 16384, kSame},
        {16384, 16000, kMoved}, {100, 16384, kMoved}, {3000, 1000, kEither}, {1000, 16384, kMoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        uint8_t* p = Alloc(c.from);
        Fill(p, c.from, 3);
        uint8_t* q = Realloc(p, c.to, true);
        ASSERT_NE(q, nullptr);
#ifndef KORVANE_SYSTEM_ALLOC
        if (c.where != kEither) {
            EXPECT_EQ(q == p, c.where == kSame);
        }
#endif
        const uint64_t kept = std::min(c.from, c.to);
        EXPECT_TRUE(Holds(q, kept, 3));
        if (c.to > c.from) {
            EXPECT_TRUE(AllZero(q, c.from, c.to));
        }
        KV_FREE(q);
    }
}

TEST(MemoryManager, PoolBlockGrownToASystemSizeIgnoresWhatItsNeighbourHolds) {
    // A pool block's neighbour is a caller's block holding whatever the
    // caller wrote: bytes that look like a system header or an aligned
    // block's marker must not make the block resize as a system block.
    SKIP_ON_SYSTEM_ROUTE();
    constexpr uint64_t kBlock = 64;
    struct Forgery {
        const char* name;
        bool aligned;  // the marker words just before the block, pointing further back
    };
    const Forgery forgeries[] = {{"system header", false}, {"aligned marker and header", true}};
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.name);
        // Two neighbouring blocks of one chunk: `low` right below `high`.
        std::vector<uint8_t*> blocks;
        uint8_t* low = nullptr;
        uint8_t* high = nullptr;
        for (int i = 0; i < 512 && !low; ++i) {
            blocks.push_back(Alloc(kBlock));
            for (uint8_t* b : blocks) {
                if (b == blocks.back() - kBlock) low = b, high = blocks.back();
                else if (b == blocks.back() + kBlock) low = blocks.back(), high = b;
                if (low) break;
            }
        }
        ASSERT_NE(low, nullptr);
        // What a header of a 64-byte system block looks like, then the marker.
        uint8_t forged[kBlock] = {};
        const uint32_t size = 64, guardLow = 0xDEADC0DE, guardHigh = 0xBAADB00B;
        const uint32_t marker = 0x1234ABCD, distance = 16 | 0x80000000u;
        const uint64_t headerAt = f.aligned ? kBlock - 16 - 32 : kBlock - 32;
        std::memcpy(forged + headerAt + 8, &size, 4);
        std::memcpy(forged + headerAt + 12, &guardLow, 4);
        std::memcpy(forged + headerAt + 16, &guardHigh, 4);
        if (f.aligned) {
            std::memcpy(forged + kBlock - 8, &marker, 4);
            std::memcpy(forged + kBlock - 4, &distance, 4);
        }
        std::memcpy(low, forged, kBlock);
        Fill(high, kBlock, 9);
        uint8_t* grown = Realloc(high, 600, true);
        ASSERT_NE(grown, nullptr);
        EXPECT_NE(grown, high);
        EXPECT_TRUE(Holds(grown, kBlock, 9));
        EXPECT_TRUE(AllZero(grown, kBlock, 600));
        EXPECT_EQ(std::memcmp(low, forged, kBlock), 0);
        KV_FREE(grown);
        for (uint8_t* b : blocks)
            if (b != high) KV_FREE(b);
    }
}

TEST(MemoryManager, GrowingASystemBlockStepByStepKeepsContentsAndFigures) {
    [[maybe_unused]] const MemoryStatistics before = MemoryManager_GetStatistics();
    uint64_t size = 600;
    uint8_t* p = Alloc(size);
    Fill(p, size, 9);
    for (int step = 0; step < 2000; ++step) {
        const uint64_t next = size + 16 + uint64_t(step % 7) * 100;
        p = Realloc(p, next, true);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(AllZero(p, size, next));
        for (uint64_t i = size; i < next; ++i) p[i] = uint8_t(9 + i * 7);
        size = next;
#ifndef KORVANE_SYSTEM_ALLOC
        ASSERT_EQ(MemoryManager_GetStatistics().bytesHeld, before.bytesHeld + size);
#endif
    }
    EXPECT_TRUE(Holds(p, size, 9));
    KV_FREE(p);
#ifndef KORVANE_SYSTEM_ALLOC
    EXPECT_EQ(MemoryManager_GetStatistics().bytesHeld, before.bytesHeld);
    EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount);
#endif
}

// Mapping a block's pages for writing keeps every byte, those of the block
// and of its neighbours in the same pages, whether written already or fresh.
TEST(MemoryManager, MappingPagesForWritingKeepsTheirBytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = 8 * page;
    auto* area =
        static_cast<uint8_t*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    for (size_t i = 0; i < 3 * page; ++i) area[i] = uint8_t(i * 7 + 1);  // the rest never touched
    MemoryManager_MapForWrite(area + page / 2, 5 * page);                // starts and ends inside a page
    MemoryManager_MapForWrite(nullptr, page);
    MemoryManager_MapForWrite(area, 0);
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(area[i], i < 3 * page ? uint8_t(i * 7 + 1) : 0) << i;
    munmap(area, length);
}

TEST(MemoryManager, ReallocToZeroFreesAndOfNullAllocates) {
    const MemoryStatistics before = MemoryManager_GetStatistics();
    uint8_t* p = Realloc(nullptr, 2000, true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 0, 2000));
    EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount + 1);
    EXPECT_EQ(Realloc(p, 0), nullptr);
    EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount);
    EXPECT_EQ(MemoryManager_GetStatistics().bytesHeld, before.bytesHeld);

    void* var = nullptr;
    MemoryManager_ReallocPtr(&var, 100, "test", 1);
    ASSERT_NE(var, nullptr);
    EXPECT_TRUE(AllZero(static_cast<uint8_t*>(var), 0, 100));
    MemoryManager_ReallocPtr(&var, 0, "test", 1);
    EXPECT_EQ(var, nullptr);
}

TEST(MemoryManager, AlignedBlocksReleaseAndReallocCorrectly) {
    const uint64_t alignments[] = {16, 64, 256, 4096, 65536};
    const uint64_t sizes[] = {10, 100, 1000, 5000};
    WarmPools();
    for (uint64_t alignment : alignments) {
        for (uint64_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + " aligned to " + std::to_string(alignment));
            [[maybe_unused]] const MemoryStatistics before = MemoryManager_GetStatistics();
            auto* p = static_cast<uint8_t*>(MemoryManager_AllocAligned(size, alignment, "test", 1));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(IsAligned(p, alignment));
#ifndef KORVANE_SYSTEM_ALLOC
            const uint64_t need = size + alignment - 1;
            EXPECT_EQ(MemoryManager_IsValid(p), need > 512 && need != 16384);
#endif
            Fill(p, size, 9);
            uint8_t* q = Realloc(p, size * 3, true);
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(Holds(q, size, 9));
            KV_FREE(q);
            const MemoryStatistics after = MemoryManager_GetStatistics();
#ifndef KORVANE_SYSTEM_ALLOC
            EXPECT_EQ(after.bytesHeld, before.bytesHeld);
            EXPECT_EQ(after.blockCount, before.blockCount);
#endif
            // A moved block released directly finds its header too.
            p = static_cast<uint8_t*>(MemoryManager_AllocAligned(size, alignment, "test", 1));
            KV_FREE(p);
            EXPECT_EQ(MemoryManager_GetStatistics().blockCount, after.blockCount);
        }
    }
    EXPECT_EQ(MemoryManager_AllocAligned(0, 64, "test", 1), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(100, 48, "test", 1), nullptr);
}

TEST(MemoryManager, ForeignOrCorruptedBlocksAreReportedOnFree) {
    SKIP_ON_SYSTEM_ROUTE();
    alignas(16) static uint8_t zeros[128] = {};
    uint8_t* pooled = Alloc(64);
    uint8_t* corrupted = Alloc(1000);
    uint8_t savedGuards[8];
    std::memcpy(savedGuards, corrupted - 20, 8);
    std::memset(corrupted - 20, 0x55, 8);
    auto* fromC = static_cast<uint8_t*>(std::calloc(1, 256));
    // Blocks at the start of a mapping: the page before is unmapped or unreadable.
    auto* pages = static_cast<uint8_t*>(mmap(nullptr, 4 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    munmap(pages, 4096);
    mprotect(pages + 2 * 4096, 4096, PROT_NONE);

    struct Case {
        const char* name;
        void* block;
    };
    const Case cases[] = {
        {"zeroed static memory", zeros + 64},
        {"block of the C library", fromC},
        {"inside a pool block", pooled + 8},
        {"start of a mapping after a hole", pages + 4096},
        {"start of a mapping after an unreadable page", pages + 3 * 4096},
        {"system block with broken guard words", corrupted},
    };
    EXPECT_FALSE(MemoryManager_IsValid(corrupted));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryStatistics before = MemoryManager_GetStatistics();
        ConsoleCapture capture;
        KV_FREE(c.block);
        EXPECT_TRUE(capture.contains("Freeing a block that the memory manager did not allocate"));
        EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount);
    }
    // Left alone: the pool block and the C block are intact and still usable.
    std::memset(pooled, 1, 64);
    std::free(fromC);
    munmap(pages + 4096, 3 * 4096);
    KV_FREE(pooled);
    std::memcpy(corrupted - 20, savedGuards, 8);
    EXPECT_TRUE(MemoryManager_IsValid(corrupted));
    KV_FREE(corrupted);
}

TEST(MemoryManagerDeathTest, ReallocOfForeignBlockEndsTheProcess) {
    SKIP_ON_SYSTEM_ROUTE();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(16) static uint8_t zeros[128] = {};
    uint8_t* corrupted = Alloc(1000);
    uint8_t savedGuard[4];
    std::memcpy(savedGuard, corrupted - 16, 4);
    std::memset(corrupted - 16, 0, 4);
    uint8_t* pooled = Alloc(64);
    void* const foreign[] = {zeros + 64, corrupted, pooled + 16};
    for (void* block : foreign) {
        EXPECT_DEATH(
            {
                g_ConsoleSettings.outputDebugString = true;  // the line on stderr too
                KV_REALLOC(block, 10, false);
            },
            "Why are we reallocing a block that we didn't alloc");
    }
    KV_FREE(pooled);
    std::memcpy(corrupted - 16, savedGuard, 4);
    KV_FREE(corrupted);
}

TEST(MemoryManager, StatisticsFollowSystemBlocks) {
    SKIP_ON_SYSTEM_ROUTE();
    WarmPools();
    for (uint64_t size : {513ull, 1000ull, 16385ull, 100000ull}) {
        SCOPED_TRACE(size);
        const MemoryStatistics before = MemoryManager_GetStatistics();
        uint8_t* p = Alloc(size, false);
        MemoryStatistics s = MemoryManager_GetStatistics();
        EXPECT_EQ(s.bytesHeld, before.bytesHeld + size);
        EXPECT_EQ(s.blockCount, before.blockCount + 1);
        EXPECT_GE(s.peak, s.bytesHeld);
        KV_FREE(p);
        s = MemoryManager_GetStatistics();
        EXPECT_EQ(s.bytesHeld, before.bytesHeld);
        EXPECT_EQ(s.blockCount, before.blockCount);
    }
}

TEST(MemoryManager, PeakRisesWithBytesHeldAndStays) {
    SKIP_ON_SYSTEM_ROUTE();
    const MemoryStatistics before = MemoryManager_GetStatistics();
    // Enough to pass the old peak; never touched, so it costs no pages.
    const uint64_t size = before.peak - before.bytesHeld + (1 << 20);
    uint8_t* p = Alloc(size, false);
    ASSERT_NE(p, nullptr);
    const MemoryStatistics during = MemoryManager_GetStatistics();
    EXPECT_EQ(during.peak, before.bytesHeld + size);
    KV_FREE(p);
    EXPECT_EQ(MemoryManager_GetStatistics().peak, during.peak);
}

TEST(MemoryManager, BlockAbove4GiBKeepsItsSize) {
    SKIP_ON_SYSTEM_ROUTE();
    const uint64_t size = (uint64_t(1) << 32) + 4096;
    const MemoryStatistics before = MemoryManager_GetStatistics();
    ConsoleCapture quiet;
    // Not zero-filled and never touched: only the header's page is written.
    uint8_t* p = Alloc(size, false);
    if (!p) {
        Error_ClearPending();
        GTEST_SKIP() << "this machine cannot reserve 4 GiB";
    }
    const MemoryStatistics during = MemoryManager_GetStatistics();
    EXPECT_EQ(during.bytesHeld, before.bytesHeld + size);
    EXPECT_EQ(during.blockCount, before.blockCount + 1);
    EXPECT_TRUE(MemoryManager_IsValid(p));
    EXPECT_EQ(Realloc(p, size, false), p);  // its own size: no move, no copy
    KV_FREE(p);
    EXPECT_EQ(MemoryManager_GetStatistics().bytesHeld, before.bytesHeld);
}

TEST(MemoryManager, PoolFreeBytesCountReleasedBlocks) {
    SKIP_ON_SYSTEM_ROUTE();
    uint8_t* keep = Alloc(100);  // makes sure the class has a chunk
    uint8_t* p = Alloc(100);
    const uint64_t withP = MemoryManager_PoolBytesFree();
    KV_FREE(p);
    EXPECT_EQ(MemoryManager_PoolBytesFree(), withP + 128);
    EXPECT_EQ(Alloc(100), p);  // the latest released block comes back first
    EXPECT_EQ(MemoryManager_PoolBytesFree(), withP);
    KV_FREE(p);
    KV_FREE(keep);

    void* stack = g_VMStackBucket.Alloc(false);
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(IsAligned(stack, 32768));
    const uint64_t withStack = MemoryManager_PoolBytesFree();
    EXPECT_TRUE(g_VMStackBucket.FreeBlock(stack));
    EXPECT_EQ(MemoryManager_PoolBytesFree(), withStack + 32768);
}

TEST(MemoryManager, UsageCountsFreePoolBlocksAndValueCells) {
    SKIP_ON_SYSTEM_ROUTE();
    void* cell = g_ValueCellBucket.Alloc(true);
    ASSERT_NE(cell, nullptr);
    int64_t used, free, peak;
    Debug_GetMemoryUsage(&used, &free, &peak);
    EXPECT_EQ(uint64_t(free), MemoryManager_PoolBytesFree() + RValuePool_BytesFree());
    EXPECT_GT(used, 0);
    EXPECT_GE(peak, used);
    EXPECT_GE(int64_t(MemoryManager_GetStatistics().peak), used);  // stored back
    EXPECT_TRUE(g_ValueCellBucket.FreeBlock(cell));

    // A variable cell returned to the cell pool's free list is free memory.
    RValue* variable = RValuePool_Alloc();
    int64_t freeWhileTaken;
    Debug_GetMemoryUsage(&used, &freeWhileTaken, &peak);
    RValuePool_Free(variable, nullptr);
    Debug_GetMemoryUsage(&used, &free, &peak);
    EXPECT_EQ(free, freeWhileTaken + int64_t(sizeof(RValue)));
}

TEST(CBucket, UnregisteredBucketRefusesForeignBlocks) {
    SKIP_ON_SYSTEM_ROUTE();
    auto* cell = static_cast<uint8_t*>(g_ValueCellBucket.Alloc(true));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(IsAligned(cell, 16));
    EXPECT_TRUE(AllZero(cell, 0, 16));
    uint8_t* other = Alloc(16);
    EXPECT_FALSE(g_ValueCellBucket.FreeBlock(other));
    EXPECT_FALSE(g_ValueCellBucket.FreeBlock(cell + 8));
    EXPECT_TRUE(g_ValueCellBucket.FreeBlock(cell));
    EXPECT_TRUE(g_ValueCellBucket.Validate());
    KV_FREE(other);
}

// Batches given back whole go on whole (a thread's cache refilled from
// another's frees takes them without reading their blocks); beyond the kept
// batches they join the free list. Every block comes back once either way.
TEST(CBucket, BatchesGivenBackWholeAreTakenWholeAndNothingIsLost) {
    SKIP_ON_SYSTEM_ROUTE();
    using Bucket = CBucket<64, 65536, 0>;
    static Bucket bucket;
    constexpr uint32_t kBatch = 16, kBatches = 1100;  // more than the bucket keeps whole
    std::vector<std::vector<void*>> given;
    for (uint32_t b = 0; b < kBatches; ++b) {
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < kBatch; ++i) blocks.push_back(bucket.Alloc(false));
        for (uint32_t i = 0; i + 1 < kBatch; ++i) *static_cast<void**>(blocks[i]) = blocks[i + 1];
        given.push_back(blocks);
    }
    const uint32_t freeBefore = bucket.FreeCount();
    for (const auto& blocks : given) bucket.GiveBatch(blocks.front(), blocks.back(), kBatch);
    EXPECT_EQ(bucket.FreeCount(), freeBefore + kBatches * kBatch);
    EXPECT_EQ(bucket.InUseCount(), 0u);
    EXPECT_TRUE(bucket.Validate());

    // The newest batch kept whole comes back as it went, in one piece (the
    // batches given past the kept ones joined the free list).
    void* list = nullptr;
    ASSERT_EQ(bucket.TakeBatch(kBatch, &list), kBatch);
    std::vector<void*> taken;
    for (void* b = list; b; b = *static_cast<void**>(b)) taken.push_back(b);
    EXPECT_NE(std::find(given.begin(), given.end(), taken), given.end());

    // Smaller takings split a batch; single blocks come from anywhere. All
    // blocks given come back exactly once.
    std::set<void*> seen(taken.begin(), taken.end());
    for (uint32_t max : {5u, 1u, kBatch, 3u}) {
        ASSERT_GT(bucket.TakeBatch(max, &list), 0u);
        for (void* b = list; b; b = *static_cast<void**>(b)) EXPECT_TRUE(seen.insert(b).second);
    }
    while (seen.size() < size_t(kBatches) * kBatch) {
        void* b = bucket.Alloc(false);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(seen.insert(b).second);
    }
    for (const auto& blocks : given)
        for (void* b : blocks) EXPECT_EQ(seen.count(b), 1u);
    EXPECT_EQ(bucket.InUseCount(), kBatches * kBatch);
    EXPECT_EQ(bucket.FreeCount(), freeBefore);
    for (void* b : seen) EXPECT_TRUE(bucket.FreeBlock(b));
    EXPECT_TRUE(bucket.Validate());
}

// A bucket past its first chunk wants spare chunks, which another thread
// makes with their pages touched; its next growths take them. Blocks of the
// spares are handed out like any others, each once, while a thread keeps
// making spares as the bucket grows.
TEST(CBucket, GrowthTakesTheSpareChunksAnotherThreadMade) {
    SKIP_ON_SYSTEM_ROUTE();
    using Bucket = CBucket<64, 65536, 0>;
    static Bucket bucket;
    constexpr uint32_t kPerChunk = Bucket::kBlocksPerChunk;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < kPerChunk; ++i) blocks.push_back(bucket.Alloc(false));
    EXPECT_FALSE(bucket.PrepareSpare());  // one chunk: nothing wanted
    EXPECT_EQ(bucket.SpareBytes(), 0u);
    blocks.push_back(bucket.Alloc(false));  // the second chunk
    EXPECT_TRUE(bucket.PrepareSpare());
    EXPECT_EQ(bucket.SpareBytes(), 2 * Bucket::kChunkSize);
    EXPECT_FALSE(bucket.PrepareSpare());  // both ready
    for (uint32_t i = 0; i < kPerChunk; ++i) blocks.push_back(bucket.Alloc(false));  // the third: a spare
    EXPECT_EQ(bucket.SpareBytes(), Bucket::kChunkSize);
    EXPECT_TRUE(bucket.PrepareSpare());
    EXPECT_EQ(bucket.SpareBytes(), 2 * Bucket::kChunkSize);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> made{0};
    std::thread maker([&] {
        while (!stop.load()) {
            if (bucket.PrepareSpare()) made.fetch_add(1);
            std::this_thread::yield();
        }
    });
    constexpr uint32_t kChunks = 40;
    for (uint32_t c = 0; c < kChunks; ++c) {
        // A chunk's worth at a time, each once a spare is ready (the maker
        // meanwhile makes the other; a starved maker is waited for up to 10 s).
        for (int wait = 0; wait < 100000 && bucket.SpareBytes() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        for (uint32_t i = 0; i < kPerChunk; ++i) {
            void* b = bucket.Alloc(false);
            ASSERT_NE(b, nullptr);
            std::memset(b, 0xAB, Bucket::kBlockSize);
            blocks.push_back(b);
        }
    }
    stop = true;
    maker.join();
    // The first two chunks take the spares made above; a call makes at most
    // both, so the maker made the other chunks in at least half as many calls.
    EXPECT_GE(made.load(), (kChunks - 2) / 2);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_EQ(bucket.InUseCount(), blocks.size());
    for (void* b : blocks) EXPECT_TRUE(bucket.FreeBlock(b));  // each inside one of its chunks
    EXPECT_EQ(bucket.InUseCount(), 0u);
    EXPECT_TRUE(bucket.Validate());
}

// ---- free blocks kept by address ----

// Sets of records over test memory (no chunk behind them: a record only
// names addresses). Blocks of 64 bytes.
struct BitsArea {
    static constexpr uint32_t kShift = 6;
    uintptr_t base;
    uint32_t blocks;
    uintptr_t At(uint32_t i) const { return base + (uintptr_t(i) << kShift); }
};

// Marks blocks on another thread (the collector's batch), then merges them:
// each comes out once, lowest address first over all records, whatever the
// order of marking and of the records' making; the owner's figures follow.
TEST(PoolFreeBitsSet, MarkedBlocksMergeAfterTheBatchAndComeOutLowestFirstEachOnce) {
    static PoolFreeBitsSet set;  // (large: not on the stack)
    // Records made out of address order, of sizes across a summary word.
    const BitsArea areas[] = {{0x40000000, 5000}, {0x10000000, 64}, {0x30000000, 70}, {0x20000000, 4097}};
    std::vector<PoolFreeBits*> records;
    for (const BitsArea& a : areas) records.push_back(set.Add(a.base, BitsArea::kShift, a.blocks));
    for (PoolFreeBits* r : records) ASSERT_NE(r, nullptr);

    std::vector<uintptr_t> freed;
    std::mt19937 random(7);
    for (size_t k = 0; k < std::size(areas); ++k)
        for (uint32_t i = 0; i < areas[k].blocks; ++i)
            if (random() % 3 == 0 || i == 0 || i + 1 == areas[k].blocks) freed.push_back(areas[k].At(i));
    std::vector<uintptr_t> order = freed;
    std::shuffle(order.begin(), order.end(), random);
    std::thread batch([&] {
        for (uintptr_t a : order)
            for (size_t k = 0; k < std::size(areas); ++k)
                if (records[k]->Holds(a)) set.Mark(records[k], a);
    });
    batch.join();  // the acknowledgement
    EXPECT_EQ(set.MarkedCount(), freed.size());
    EXPECT_EQ(set.FreeCount(), 0u);  // nothing free before the merge
    EXPECT_EQ(set.TakeLowest(), 0u);
    EXPECT_TRUE(set.HasMarked());
    EXPECT_EQ(set.Merge(), freed.size());
    EXPECT_FALSE(set.HasMarked());
    EXPECT_EQ(set.MarkedCount(), 0u);
    EXPECT_EQ(set.FreeCount(), freed.size());

    std::sort(freed.begin(), freed.end());
    std::vector<uintptr_t> taken;
    while (const uintptr_t a = set.TakeLowest()) taken.push_back(a);
    EXPECT_EQ(taken, freed);
    EXPECT_EQ(set.FreeCount(), 0u);

    // Marked and merged again, in a second batch: the same again.
    std::thread second([&] {
        for (uintptr_t a : order)
            for (size_t k = 0; k < std::size(areas); ++k)
                if (records[k]->Holds(a)) set.Mark(records[k], a);
    });
    second.join();
    // (merged a record at a time, as the owner may do between other work)
    size_t merged = 0;
    for (int32_t calls = 0; set.HasMarked(); ++calls) {
        ASSERT_LT(calls, 4);
        merged += set.Merge(1);
        EXPECT_EQ(set.MarkedCount(), freed.size() - merged);
    }
    EXPECT_EQ(merged, freed.size());
    taken.clear();
    while (const uintptr_t a = set.TakeLowest()) taken.push_back(a);
    EXPECT_EQ(taken, freed);
}

// A record made while others have free blocks takes its place in address
// order: the lowest free block is still found first, before and after.
TEST(PoolFreeBitsSet, ChunksAddedWhileBlocksAreFreeKeepTheOrder) {
    static PoolFreeBitsSet set;
    const BitsArea high{0x50000000, 100}, low{0x10000000, 100}, middle{0x30000000, 100};
    PoolFreeBits* h = set.Add(high.base, BitsArea::kShift, high.blocks);
    set.Mark(h, high.At(7));
    set.Mark(h, high.At(3));
    set.Merge();
    EXPECT_EQ(set.TakeLowest(), high.At(3));  // the summary's low mark now past nothing
    PoolFreeBits* l = set.Add(low.base, BitsArea::kShift, low.blocks);
    PoolFreeBits* m = set.Add(middle.base, BitsArea::kShift, middle.blocks);
    set.Mark(m, middle.At(99));
    set.Merge();
    EXPECT_EQ(set.TakeLowest(), middle.At(99));
    set.Mark(l, low.At(50));
    set.Mark(h, high.At(0));
    set.Merge();
    EXPECT_EQ(set.TakeLowest(), low.At(50));
    EXPECT_EQ(set.TakeLowest(), high.At(0));
    EXPECT_EQ(set.TakeLowest(), high.At(7));
    EXPECT_EQ(set.TakeLowest(), 0u);
}

// A block freed twice ends the process: twice in one batch (at the marking),
// or once more while it is free (at the merge); so does an address that is
// no block of the record.
TEST(PoolFreeBitsSetDeathTest, DoubleFreesAndForeignAddressesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BitsArea area{0x10000000, 128};
    const auto setUp = [&](PoolFreeBitsSet& set) { return set.Add(area.base, BitsArea::kShift, area.blocks); };
    EXPECT_DEATH(
        {
            static PoolFreeBitsSet set;
            PoolFreeBits* r = setUp(set);
            set.Mark(r, area.At(5));
            set.Mark(r, area.At(5));
        },
        "");
    EXPECT_DEATH(
        {
            static PoolFreeBitsSet set;
            PoolFreeBits* r = setUp(set);
            set.Mark(r, area.At(5));
            set.Merge();
            set.Mark(r, area.At(5));
            set.Merge();
        },
        "");
    EXPECT_DEATH(
        {
            static PoolFreeBitsSet set;
            set.Mark(setUp(set), area.At(5) + 8);
        },
        "");
    EXPECT_DEATH(
        {
            static PoolFreeBitsSet set;
            set.Mark(setUp(set), area.At(area.blocks));
        },
        "");
    // Taken and freed again is no double free.
    static PoolFreeBitsSet set;
    PoolFreeBits* r = setUp(set);
    set.Mark(r, area.At(5));
    set.Merge();
    EXPECT_EQ(set.TakeLowest(), area.At(5));
    set.Mark(r, area.At(5));
    EXPECT_EQ(set.Merge(), 1u);
}

// A bucket hands out what threads gave back themselves first (last in, first
// out), then the blocks a batch marked, lowest first, then fresh ones; the
// figures count the marked blocks free only once merged.
TEST(CBucket, MarkedBlocksAreTakenLowestFirstAfterTheFreeListAndCountOnceMerged) {
    SKIP_ON_SYSTEM_ROUTE();
    using Bucket = CBucket<64, 65536, 0>;
    static Bucket bucket;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 3 * Bucket::kBlocksPerChunk; ++i) blocks.push_back(bucket.Alloc(false));
    const uint32_t freeBefore = bucket.FreeCount();
    std::vector<void*> marked;
    std::mt19937 random(3);
    for (size_t i = 3; i < blocks.size(); ++i)
        if (random() % 4 == 0) marked.push_back(blocks[i]);
    std::vector<void*> order = marked;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<PoolFreeBits*> records;
    for (void* b : order) records.push_back(bucket.RecordOf(b));
    std::thread batch([&] {
        for (size_t i = 0; i < order.size(); ++i) records[i]->set->Mark(records[i], reinterpret_cast<uintptr_t>(order[i]));
    });
    batch.join();
    EXPECT_EQ(bucket.MarkedCount(), marked.size());
    EXPECT_EQ(bucket.FreeCount(), freeBefore);
    EXPECT_EQ(bucket.MergeMarked(), marked.size());
    EXPECT_EQ(bucket.FreeCount(), freeBefore + marked.size());
    EXPECT_EQ(bucket.InUseCount(), blocks.size() - marked.size());

    // Two blocks given back on this thread come first, newest first.
    void* mine[2] = {blocks[1], blocks[2]};
    EXPECT_TRUE(bucket.FreeBlock(mine[0]));
    EXPECT_TRUE(bucket.FreeBlock(mine[1]));
    void* list = nullptr;
    const uint32_t n = bucket.TakeBatch(uint32_t(marked.size()) + 2, &list);
    ASSERT_EQ(n, marked.size() + 2);
    std::vector<void*> taken;
    for (void* b = list; b; b = *static_cast<void**>(b)) taken.push_back(b);
    ASSERT_EQ(taken.size(), n);
    EXPECT_EQ(taken[0], mine[1]);
    EXPECT_EQ(taken[1], mine[0]);
    std::vector<void*> lowestFirst = marked;
    std::sort(lowestFirst.begin(), lowestFirst.end());
    EXPECT_TRUE(std::equal(lowestFirst.begin(), lowestFirst.end(), taken.begin() + 2));
    EXPECT_EQ(bucket.FreeCount(), freeBefore);
    for (void* b : taken) EXPECT_TRUE(bucket.FreeBlock(b));
    EXPECT_TRUE(bucket.Validate());
}

// The manager's pool blocks a thread frees while freeing by address wait,
// counted free, until the merge; then the owner's next requests get them
// lowest first, after what it freed itself (last in, first out).
TEST(MemoryManager, BlocksFreedByAddressComeBackLowestFirstAfterTheMerge) {
    SKIP_ON_SYSTEM_ROUTE();
    constexpr uint32_t kCount = 3000;  // more than a thread's cache holds
    std::vector<uint8_t*> blocks;
    for (uint32_t i = 0; i < kCount; ++i) blocks.push_back(Alloc(48, false));
    std::vector<uint8_t*> order = blocks;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    // (the test's own containers take no block of the class once the blocks are freed)
    const std::set<uint8_t*> members(blocks.begin(), blocks.end());
    std::vector<uint8_t*> taken, back;
    taken.reserve(100000);
    back.reserve(kCount);
    const uint64_t freeBefore = MemoryManager_PoolBytesFree();
    std::thread batch([&] {
        MemoryManager_FreeByAddress(true);
        for (uint8_t* b : order) KV_FREE(b);
        MemoryManager_FreeByAddress(false);
    });
    batch.join();
    EXPECT_EQ(MemoryManager_PoolBytesFree(), freeBefore + kCount * 64);
    MemoryManager_MergeFreedByAddress();
    EXPECT_EQ(MemoryManager_PoolBytesFree(), freeBefore + kCount * 64);

    // This thread's own frees first; the merged blocks come back among the
    // next requests, each once, lowest first.
    uint8_t* own = Alloc(48, false);
    KV_FREE(own);
    EXPECT_EQ(Alloc(48, false), own);
    while (back.size() < kCount && taken.size() < taken.capacity()) {
        uint8_t* b = Alloc(48, false);
        taken.push_back(b);
        if (members.count(b)) back.push_back(b);
    }
    EXPECT_EQ(back.size(), size_t(kCount));
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));
    EXPECT_EQ(std::set<uint8_t*>(back.begin(), back.end()).size(), back.size());
    for (uint8_t* b : taken) KV_FREE(b);
    KV_FREE(own);
}

struct Reported {
    std::vector<std::string> names;
    std::vector<int64_t> values;
};
int Record(const char* name, int64_t value, void* user) {
    auto* r = static_cast<Reported*>(user);
    r->names.emplace_back(name);
    r->values.push_back(value);
    return int(r->names.size());
}

TEST(MemoryManager, ReportNamesNonZeroFiguresInOrder) {
    struct Case {
        int64_t used, free, peak;
        std::vector<std::string> names;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, 0, 0, {}, {}},
        {100, 0, 300,
         {"totalUsed", "peakUsage"},
         {"Total memory used = 100 (0x00000064) bytes 0.00MB\n", "Peak memory used = 300 (0x0000012c) bytes 0.00MB\n"}},
        {3145728, 1048576, 5242880,
         {"totalUsed", "free", "peakUsage"},
         {"Total memory used = 3145728 (0x00300000) bytes 3.00MB\n", "Free memory = 1048576 (0x00100000) bytes 1.00MB\n",
          "Peak memory used = 5242880 (0x00500000) bytes 5.00MB\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        for (bool quiet : {false, true}) {
            Reported r;
            ConsoleCapture capture;
            const int result = MemoryManager_ReportFigures(c.used, c.free, c.peak, Record, &r, quiet);
            EXPECT_EQ(r.names, c.names);
            EXPECT_EQ(result, int(c.names.size()));
            EXPECT_EQ(capture.lines(), quiet ? std::vector<std::string>{} : c.lines);
        }
    }
}

TEST(MemoryManager, ReportUsageGivesTheCurrentFigures) {
    Reported r;
    ConsoleCapture capture;
    MemoryManager_ReportUsage(Record, &r, true);
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_FALSE(r.names.empty());
    // A subsequence of the fixed order, peak last and never below used.
    const std::vector<std::string> order = {"totalUsed", "free", "peakUsage"};
    size_t at = 0;
    for (const std::string& n : r.names) {
        while (at < order.size() && order[at] != n) ++at;
        EXPECT_LT(at, order.size()) << n;
    }
    EXPECT_EQ(r.names.back(), "peakUsage");
    if (r.names.front() == "totalUsed") {
        EXPECT_GE(r.values.back(), r.values.front());
    }
}

TEST(MemoryManager, FailedAllocationReportsAndReturnsNull) {
    struct Case {
        uint64_t size;
        const char* text;
    };
    const Case cases[] = {
        {uint64_t(1) << 62, "Memory allocation failed: Attempting to allocate 4611686018427387904 bytes\n"},
        {UINT64_MAX, "Memory allocation failed: Attempting to allocate 18446744073709551615 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ConsoleCapture capture;
        Error_ClearPending();
        EXPECT_EQ(KV_ALLOC(c.size, false), nullptr);
        EXPECT_TRUE(Error_Pending());
        EXPECT_STREQ(Error_LastText(), c.text);
        EXPECT_TRUE(capture.contains("Peak memory used = "));
        EXPECT_TRUE(capture.contains("ERROR!!! :: "));
        EXPECT_TRUE(capture.contains(c.text));
    }
    ConsoleCapture capture;
    EXPECT_EQ(MemoryManager_Calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(UINT64_MAX - 8, 64, "test", 1), nullptr);
    Error_ClearPending();
}

TEST(MemoryManager, CHooksAndCopies) {
    auto* c = static_cast<uint8_t*>(MemoryManager_Calloc(10, 30));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(AllZero(c, 0, 300));
    Fill(c, 300, 5);
    c = static_cast<uint8_t*>(MemoryManager_ReallocC(c, 900));
    EXPECT_TRUE(Holds(c, 300, 5));
    EXPECT_TRUE(AllZero(c, 300, 900));
    MemoryManager_FreeC(c);
    MemoryManager_FreeC(nullptr);
    EXPECT_EQ(MemoryManager_MallocC(0), nullptr);

    char* s = MemoryManager_StrDup("glass \xe7\x8e\xbb\xe7\x92\x83");
    EXPECT_STREQ(s, "glass \xe7\x8e\xbb\xe7\x92\x83");
    MemoryManager_FreePtr(s);
    EXPECT_EQ(MemoryManager_StrDup(nullptr), nullptr);

    auto* v = static_cast<uint8_t*>(CodeMain_Alloc(70));
    Fill(v, 70, 1);
    v = static_cast<uint8_t*>(CodeMain_Realloc(v, 700));
    EXPECT_TRUE(Holds(v, 70, 1));
    KV_FREE(v);
}

class NurseryTest : public ::testing::Test {
protected:
    void SetUp() override { Nursery_Shutdown(); }
    void TearDown() override { Nursery_Shutdown(); }
    static uint8_t* Take(uint32_t n) { return static_cast<uint8_t*>(Nursery_Alloc(n)); }
};

TEST_F(NurseryTest, FreeLastGivesBackOnlyTheLatest) {
    Take(200);
    Nursery_Reset();  // a base block with room for all below
    uint8_t* a = Take(24);
    uint8_t* b = Take(24);
    ASSERT_EQ(b, a + 24);
    Nursery_FreeLast(a);  // not the latest: nothing changes
    uint8_t* c = Take(24);
    EXPECT_EQ(c, b + 24);
    Nursery_FreeLast(c);
    Nursery_FreeLast(c);  // already given back: nothing more
    EXPECT_EQ(Take(24), c);
    EXPECT_EQ(Take(24), c + 24);
    Nursery_FreeLast(nullptr);
}

TEST_F(NurseryTest, ResetGrowsTheBaseBlockToWhatTheFrameNeeded) {
    // Empty arena: each shortfall makes an overflow chunk of 3/2 the target.
    uint8_t* a = Take(100);
    std::memset(a, 1, 100);
    uint8_t* b = Take(100);  // 152 of 156 used after rounding: new chunk
    EXPECT_NE(b, a + 104);
    std::memset(b, 2, 100);
    Nursery_Reset();  // base block of 234 bytes
    uint8_t* x = Take(100);
    EXPECT_EQ(Take(100), x + 104);
    uint8_t* z = Take(100);  // 26 left: overflow
    EXPECT_NE(z, x + 208);
    Nursery_Reset();  // base block of 351 bytes
    x = Take(100);
    EXPECT_EQ(Take(100), x + 104);
    EXPECT_EQ(Take(100), x + 208);
    Nursery_Reset();  // the base block stays
    EXPECT_EQ(Take(100), x);
}

TEST_F(NurseryTest, AllocationsStayAligned) {
    for (uint32_t n : {1u, 3u, 17u, 5u}) {
        auto* p = Take(n);
        EXPECT_TRUE(IsAligned(p, 8)) << n;
        std::memset(p, 0xAB, n);
    }
}

// Each thread keeps the pool blocks it releases for its next requests. The
// tests below use bare POSIX threads and no allocation between readings, so
// the pool figure moves only by the blocks they release.

// One thread's turn: allocate blocks of a size, release them all, and read the
// pool figure before and after; then wait to be told to end.
struct CacheWorker {
    uint64_t size = 0;
    int blocks = 0;
    int stage = 0;  // 0 wait, 1 work, 2 end; under lock
    bool worked = false;
    uint64_t before = 0, after = 0;
    std::mutex* lock = nullptr;
    std::condition_variable* wake = nullptr;
    pthread_key_t lateKey{};
    bool useLateKey = false;

    void WaitFor(int s) {
        std::unique_lock<std::mutex> g(*lock);
        wake->wait(g, [&] { return stage >= s; });
    }
    static void* Run(void* arg) {
        auto* w = static_cast<CacheWorker*>(arg);
        w->WaitFor(1);
        void* made[600];
        for (int i = 0; i < w->blocks; ++i) made[i] = KV_ALLOC(w->size, true);
        w->before = MemoryManager_PoolBytesFree();
        for (int i = 0; i < w->blocks; ++i) KV_FREE(made[i]);
        w->after = MemoryManager_PoolBytesFree();
        if (w->useLateKey) pthread_setspecific(w->lateKey, w);
        {
            std::lock_guard<std::mutex> g(*w->lock);
            w->worked = true;
        }
        w->wake->notify_all();
        w->WaitFor(2);
        return nullptr;
    }
    void Advance(int s) {
        {
            std::lock_guard<std::mutex> g(*lock);
            stage = s;
        }
        wake->notify_all();
    }
    void AwaitWork() {
        std::unique_lock<std::mutex> g(*lock);
        wake->wait(g, [&] { return worked; });
    }
};

// Threads release blocks into their own caches, more than a cache holds for
// two of the classes. The pool figure counts the cached blocks from any
// thread, and still counts them once each thread has ended and handed its
// cache back; the threads end in another order than they started, so the
// cache registry loses its middle, its end and its front.
TEST(MemoryManagerThreadCache, CachedBlocksCountWhileThreadsLiveAndAfterTheyEnd) {
    SKIP_ON_SYSTEM_ROUTE();
    struct Case {
        uint64_t size, classSize;
    };
    const Case cases[] = {{40, 64}, {200, 256}, {16384, 16384}};
    constexpr int kBlocks = 600;
    std::mutex lock;
    std::condition_variable wake;
    CacheWorker workers[3];
    pthread_t ids[3];
    for (int i = 0; i < 3; ++i) {
        workers[i].size = cases[i].size;
        workers[i].blocks = kBlocks;
        workers[i].lock = &lock;
        workers[i].wake = &wake;
        ASSERT_EQ(pthread_create(&ids[i], nullptr, CacheWorker::Run, &workers[i]), 0);
    }
    for (CacheWorker& w : workers) {  // one at a time
        w.Advance(1);
        w.AwaitWork();
    }
    const uint64_t seenHere = MemoryManager_PoolBytesFree();
    uint64_t afterEnd[3];
    int at = 0;
    for (int i : {1, 2, 0}) {
        workers[i].Advance(2);
        pthread_join(ids[i], nullptr);
        afterEnd[at++] = MemoryManager_PoolBytesFree();
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].size);
        EXPECT_EQ(workers[i].after - workers[i].before, kBlocks * cases[i].classSize);
    }
    EXPECT_EQ(seenHere, workers[2].after);
    for (uint64_t figure : afterEnd) EXPECT_EQ(figure, seenHere);
}

// Blocks made by one thread and released by another serve the releasing
// thread's next requests, whole and cleared when asked.
TEST(MemoryManagerThreadCache, BlocksReleasedByAnotherThreadServeItsRequests) {
    SKIP_ON_SYSTEM_ROUTE();
    const uint64_t sizes[] = {8, 16, 24, 64, 100, 256, 512, 16384};  // one per class
    uint8_t* made[8];
    for (int i = 0; i < 8; ++i) {
        made[i] = Alloc(sizes[i], false);
        Fill(made[i], sizes[i], uint8_t(i));
    }
    uint8_t* again[8] = {};
    bool cleared[8] = {};
    std::thread other([&] {
        for (uint8_t* p : made) KV_FREE(p);
        for (int i = 0; i < 8; ++i) {
            again[i] = Alloc(sizes[i], true);
            cleared[i] = AllZero(again[i], 0, sizes[i]);
            Fill(again[i], sizes[i], uint8_t(i + 1));
        }
    });
    other.join();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(again[i], made[i]);
        EXPECT_TRUE(cleared[i]);
        EXPECT_TRUE(Holds(again[i], sizes[i], uint8_t(i + 1)));
        KV_FREE(again[i]);
    }
}

// Releases made while a thread is ending, after its cache was handed back,
// go straight to the pools instead of to the retired cache.
TEST(MemoryManagerThreadCache, ReleasesAfterTheCacheRetiredReachThePools) {
    SKIP_ON_SYSTEM_ROUTE();
    KV_FREE(KV_ALLOC(64, false));  // the cache key exists before the key below
    std::mutex lock;
    std::condition_variable wake;
    CacheWorker w;
    w.size = 64;
    w.blocks = 10;
    w.lock = &lock;
    w.wake = &wake;
    w.useLateKey = true;
    // Runs after the manager's own key destructor: keys end in creation order.
    ASSERT_EQ(pthread_key_create(&w.lateKey,
                                 [](void*) {
                                     void* p = KV_ALLOC(64, true);
                                     KV_FREE(p);
                                 }),
              0);
    pthread_t id;
    ASSERT_EQ(pthread_create(&id, nullptr, CacheWorker::Run, &w), 0);
    w.Advance(1);
    w.AwaitWork();
    w.Advance(2);
    pthread_join(id, nullptr);
    const uint64_t afterEnd = MemoryManager_PoolBytesFree();
    pthread_key_delete(w.lateKey);
    EXPECT_EQ(afterEnd, w.after);
}

// Eight threads allocate, fill, check and free blocks of mixed sizes, handing
// some to each other; one of them also reads the statistics as it goes.
TEST(MemoryManagerStress, EightThreadsMixedSizesAndCrossThreadFrees) {
    constexpr int kThreads = 8;
    constexpr int kOps = 20000;
    struct Block {
        uint8_t* p;
        uint64_t size;
        uint8_t seed;
    };
    std::mutex exchangeLock;
    std::vector<Block> exchange;
    std::atomic<int> failures{0};

    auto check = [&](const Block& b) {
        // First, middle and last bytes plus a sweep of the first 64.
        const uint64_t n = std::min<uint64_t>(b.size, 64);
        if (!Holds(b.p, n, b.seed) || b.p[b.size - 1] != uint8_t(b.seed + (b.size - 1) * 7) ||
            b.p[b.size / 2] != uint8_t(b.seed + (b.size / 2) * 7))
            failures.fetch_add(1);
    };
    auto fill = [](const Block& b) { Fill(b.p, b.size, b.seed); };

    auto worker = [&](int id) {
        std::mt19937 rng(1234u + unsigned(id));
        std::vector<Block> live;
        live.reserve(512);
        for (int op = 0; op < kOps; ++op) {
            const uint32_t r = rng();
            if (live.size() < 256 && (r & 3) != 0) {
                uint64_t size;
                switch ((r >> 2) % 8) {
                    case 0: size = 16384; break;
                    case 1: size = 513 + (r >> 8) % 20000; break;
                    default: size = 1 + (r >> 8) % 512; break;
                }
                Block b{Alloc(size, (r >> 5) & 1), size, uint8_t(r >> 24)};
                if (!b.p) {
                    failures.fetch_add(1);
                    continue;
                }
                fill(b);
                live.push_back(b);
            } else if (!live.empty()) {
                const size_t i = (r >> 8) % live.size();
                Block b = live[i];
                live[i] = live.back();
                live.pop_back();
                check(b);
                switch ((r >> 2) % 4) {
                    case 0: {  // hand it to another thread
                        std::lock_guard<std::mutex> g(exchangeLock);
                        exchange.push_back(b);
                        break;
                    }
                    case 1: {  // grow or shrink it
                        const uint64_t size = 1 + (r >> 12) % 3000;
                        b.p = Realloc(b.p, size, false);
                        const uint64_t kept = std::min(size, b.size);
                        if (!b.p || !Holds(b.p, std::min<uint64_t>(kept, 64), b.seed)) failures.fetch_add(1);
                        b.size = size;
                        fill(b);
                        live.push_back(b);
                        break;
                    }
                    default: KV_FREE(b.p);
                }
            }
            if ((op & 63) == 0) {
                Block b{};
                {
                    std::lock_guard<std::mutex> g(exchangeLock);
                    if (!exchange.empty()) {
                        b = exchange.back();
                        exchange.pop_back();
                    }
                }
                if (b.p) {
                    check(b);
                    KV_FREE(b.p);
                }
            }
            if (id == 0 && (op & 1023) == 0) MemoryManager_ReportUsage(nullptr, nullptr, true);
        }
        for (const Block& b : live) {
            check(b);
            KV_FREE(b.p);
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    for (const Block& b : exchange) {
        check(b);
        KV_FREE(b.p);
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
