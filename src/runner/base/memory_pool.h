// Fixed-size block pools of the memory manager.
//
// A bucket carves large chunks into blocks of one size and keeps the free
// blocks in a list linked through their first 8 bytes. A chunk starts with a
// 16-byte header (next chunk of the bucket, owning bucket). In debug and
// sanitizer builds the rest is filled with 0x78 when it is made, so that a
// read of memory nobody wrote stands out; release builds leave fresh chunks
// untouched (filling them paid a page fault per 4 KiB up front and a quarter
// of the time of allocation-heavy frames). Blocks are aligned to their own
// size: the first one starts at (chunk + 16 + block size) rounded down to the
// block size, and a chunk yields payload / block size - 1 blocks, handed out
// highest first (as the free list would after carving them all upward) but
// each only when it is first taken.
//
// Registered buckets (the manager's size classes) enter each chunk in
// PoolChunkTable, so MemoryManager_Free finds a block's class by address.
// The manager keeps per-thread caches in front of them and moves blocks in
// batches (TakeBatch, GiveBatch); their in-use count therefore covers every
// block outside the bucket, including those waiting in a thread's cache.
// Unregistered buckets (value cells, interpreter stacks) are used directly by
// their owners; their FreeBlock refuses a block outside their own chunks.
//
// Chunks are never given back. A bucket that has grown past its first chunk
// wants spares: chunks another thread makes ahead of need and whose pages it
// touches (PrepareSpare, run by the collector thread), so that the next
// growths take memory already mapped. A fresh page costs its first write a
// page fault, tens of microseconds on a busy machine: a frame whose heap
// reached a new height paid hundreds of them at once. With
// KORVANE_SYSTEM_ALLOC every block is a separate C allocation so that
// sanitizers see it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/thread/thread.h"

#if !defined(NDEBUG) || defined(KORVANE_SYSTEM_ALLOC) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_FILL_NEW_CHUNKS 1
#else
#define KORVANE_FILL_NEW_CHUNKS 0
#endif

class CBucketBase;

struct PoolChunkHeader {
    PoolChunkHeader* next;
    CBucketBase* owner;
};
static_assert(sizeof(PoolChunkHeader) == 16);

class CBucketBase {
public:
    // Checks that every free block lies inside one of the bucket's chunks;
    // ends the process when one does not.
    virtual bool Validate() = 0;
    virtual uint32_t GetBlockSize() = 0;
    // Takes a block back; false when the block is not this bucket's.
    virtual bool FreeBlock(void* block) = 0;

protected:
    constexpr CBucketBase() = default;
    ~CBucketBase() = default;
};

// Memory for a new chunk: a system block of the manager, not zero-filled
// (the bucket fills it). Null when the heap is exhausted.
void* MemoryManager_AllocChunk(uint64_t size);
// Gives back a chunk that could not be put to use.
void MemoryManager_FreeChunk(void* chunk);
// Enters the range {first byte, last byte} of a registered chunk of blocks of
// blockSize; false when the table cannot grow or the range cannot be mapped
// for lookups.
bool PoolChunkTable_Add(const void* first, const void* last, uint32_t blockSize);
// Sets the memory-corruption flag and ends the process.
[[noreturn]] void MemoryManager_Corrupted();

template <uint32_t BlockSize, uint32_t ChunkPayload, int Registered>
class CBucket final : public CBucketBase {
    static_assert((BlockSize & (BlockSize - 1)) == 0 && BlockSize >= 8, "blocks hold a link and align to their size");
    static_assert(ChunkPayload % BlockSize == 0 && ChunkPayload / BlockSize >= 2);

public:
    static constexpr uint32_t kBlockSize = BlockSize;
    static constexpr uint32_t kChunkPayload = ChunkPayload;
    static constexpr uint64_t kChunkSize = uint64_t(ChunkPayload) + sizeof(PoolChunkHeader) + BlockSize;
    static constexpr uint32_t kBlocksPerChunk = ChunkPayload / BlockSize - 1;

    constexpr CBucket() = default;

    // A block, or null when no chunk could be made. With zero the whole block
    // is cleared.
    void* Alloc(bool zero) {
#ifdef KORVANE_SYSTEM_ALLOC
        void* block = std::aligned_alloc(BlockSize, BlockSize);
        if (block && zero) std::memset(block, 0, BlockSize);
        return block;
#else
        SRWLock_Lock(&lock_);
        void* block = TakeOne();
        SRWLock_Unlock(&lock_);
        if (block && zero) std::memset(block, 0, BlockSize);
        return block;
#endif
    }

    bool Validate() override {
#ifndef KORVANE_SYSTEM_ALLOC
        SRWLock_Lock(&lock_);
        for (void* b = freeList_; b; b = *static_cast<void**>(b)) {
            if (!ChunkOf(b)) {
                SRWLock_Unlock(&lock_);
                MemoryManager_Corrupted();
            }
        }
        for (uint32_t i = 0; i < batchCount_; ++i) {
            for (void* b = batches_[i].first; b; b = *static_cast<void**>(b)) {
                if (!ChunkOf(b)) {
                    SRWLock_Unlock(&lock_);
                    MemoryManager_Corrupted();
                }
            }
        }
        SRWLock_Unlock(&lock_);
#endif
        return true;
    }

    uint32_t GetBlockSize() override { return BlockSize; }

    bool FreeBlock(void* block) override {
#ifdef KORVANE_SYSTEM_ALLOC
        std::free(block);
        return true;
#else
        SRWLock_Lock(&lock_);
        if (!Registered && !ChunkOf(block)) {
            SRWLock_Unlock(&lock_);
            return false;
        }
        *static_cast<void**>(block) = freeList_;
        freeList_ = block;
        ++freeCount_;
        --inUse_;
        SRWLock_Unlock(&lock_);
        return true;
#endif
    }

    // Detaches up to `max` free blocks (making a chunk when none is free) as
    // a list linked through their first 8 bytes, ending in null. Returns how
    // many; 0 when no chunk could be made. A batch given back whole that
    // fits is handed on whole, without reading its blocks.
    uint32_t TakeBatch(uint32_t max, void** list) {
        SRWLock_Lock(&lock_);
        if (batchCount_ > 0 && batches_[batchCount_ - 1].count <= max) {
            const KeptBatch b = batches_[--batchCount_];
            freeCount_ -= b.count;
            inUse_ += b.count;
            *list = b.first;
            SRWLock_Unlock(&lock_);
            return b.count;
        }
        void* first = TakeOne();
        if (!first) {
            SRWLock_Unlock(&lock_);
            return 0;
        }
        void* last = first;
        uint32_t n = 1;
        // The rest comes from what is already free or carved: no new chunk.
        for (; n < max && (freeList_ || batchCount_ || carveNext_); ++n) {
            void* b = TakeOne();
            *static_cast<void**>(last) = b;
            last = b;
        }
        *static_cast<void**>(last) = nullptr;
        *list = first;
        SRWLock_Unlock(&lock_);
        return n;
    }

    // Takes back the n blocks linked from `first` to `last`. The batch is
    // kept whole while there is room: blocks freed by one thread and taken by
    // another then cross in one step, without a walk over cold blocks.
    void GiveBatch(void* first, void* last, uint32_t n) {
        SRWLock_Lock(&lock_);
        if (batchCount_ < kKeptBatches) {
            *static_cast<void**>(last) = nullptr;
            batches_[batchCount_++] = KeptBatch{first, n};
        } else {
            *static_cast<void**>(last) = freeList_;
            freeList_ = first;
        }
        freeCount_ += n;
        inUse_ -= n;
        SRWLock_Unlock(&lock_);
    }

    uint32_t FreeCount() {
        SRWLock_Lock(&lock_);
        const uint32_t n = freeCount_;
        SRWLock_Unlock(&lock_);
        return n;
    }
    // Makes the spare chunks not ready when they are wanted, and touches
    // their pages; true when it made any. Any thread but one at a time, without
    // the bucket's lock: the chunk is nobody else's until it is published.
    bool PrepareSpare() {
#ifdef KORVANE_SYSTEM_ALLOC
        return false;
#else
        if (!spareWanted_.load(std::memory_order_acquire)) return false;
        spareWanted_.store(false, std::memory_order_relaxed);
        bool made = false;
        for (std::atomic<uint8_t*>& spare : spares_) {
            if (spare.load(std::memory_order_acquire)) continue;
            auto* raw = static_cast<volatile uint8_t*>(MemoryManager_AllocChunk(kChunkSize));
            if (!raw) break;
            for (uint64_t offset = 0; offset < kChunkSize; offset += 4096) raw[offset] = 0;
            raw[kChunkSize - 1] = 0;
            spare.store(const_cast<uint8_t*>(raw), std::memory_order_release);
            made = true;
        }
        return made;
#endif
    }
    // Bytes of the spare chunks waiting to be taken (free memory of the pool).
    uint64_t SpareBytes() const {
        uint64_t bytes = 0;
        for (const std::atomic<uint8_t*>& spare : spares_)
            if (spare.load(std::memory_order_relaxed)) bytes += kChunkSize;
        return bytes;
    }

    uint32_t InUseCount() {
        SRWLock_Lock(&lock_);
        const uint32_t n = inUse_;
        SRWLock_Unlock(&lock_);
        return n;
    }

    // Whether p is the start of a block of the chunk that begins at `chunk`.
    static bool IsBlockOf(const void* chunk, const void* p) {
        const uintptr_t c = reinterpret_cast<uintptr_t>(chunk);
        const uintptr_t first = (c + sizeof(PoolChunkHeader) + BlockSize) & ~uintptr_t(BlockSize - 1);
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= first && (a & (BlockSize - 1)) == 0 && a - first < uint64_t(kBlocksPerChunk) * BlockSize;
    }

private:
    // The chunk holding block b, or null. Lock held.
    PoolChunkHeader* ChunkOf(const void* b) const {
        for (PoolChunkHeader* c = chunks_; c; c = c->next)
            if (IsBlockOf(c, b)) return c;
        return nullptr;
    }

    // One free block (the free list first, then the newest chunk's blocks not
    // handed out yet, highest first; a new chunk when both are empty), or
    // null when no chunk could be made. Lock held.
    void* TakeOne() {
        void* block = freeList_;
        if (block) {
            freeList_ = *static_cast<void**>(block);
        } else if (batchCount_ > 0) {
            KeptBatch& b = batches_[batchCount_ - 1];
            block = b.first;
            b.first = *static_cast<void**>(block);
            if (--b.count == 0) --batchCount_;
        } else {
            if (!carveNext_ && !NewChunk()) return nullptr;
            block = carveNext_;
            carveNext_ = carveNext_ == carveLow_ ? nullptr : carveNext_ - BlockSize;
        }
        --freeCount_;
        ++inUse_;
        return block;
    }

    // A new chunk whose blocks are handed out from the highest down, as if
    // they had been pushed on the free list lowest first, but each only when
    // it is taken: a fresh chunk costs its page faults as it is used, not all
    // at once. Lock held; the free list and the carving are empty.
    bool NewChunk() {
        uint8_t* raw = nullptr;
        for (std::atomic<uint8_t*>& spare : spares_)
            if (!raw && spare.load(std::memory_order_relaxed)) raw = spare.exchange(nullptr, std::memory_order_acquire);
        if (chunks_) spareWanted_.store(true, std::memory_order_release);
        if (!raw) raw = static_cast<uint8_t*>(MemoryManager_AllocChunk(kChunkSize));
        if (!raw) return false;
        if (Registered && !PoolChunkTable_Add(raw, raw + kChunkSize - 1, BlockSize)) {
            MemoryManager_FreeChunk(raw);
            return false;
        }
        if constexpr (KORVANE_FILL_NEW_CHUNKS)
            std::memset(raw + sizeof(PoolChunkHeader), 0x78, kChunkSize - sizeof(PoolChunkHeader));
        auto* header = reinterpret_cast<PoolChunkHeader*>(raw);
        header->next = chunks_;
        header->owner = this;
        chunks_ = header;
        carveLow_ = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(raw) + sizeof(PoolChunkHeader) + BlockSize) & ~uintptr_t(BlockSize - 1));
        carveNext_ = carveLow_ + uint64_t(kBlocksPerChunk - 1) * BlockSize;
        freeCount_ += kBlocksPerChunk;
        return true;
    }

    // Batches given back whole (GiveBatch), each a null-ended list of count
    // blocks; the newest is taken first.
    struct KeptBatch {
        void* first;
        uint32_t count;
    };
    static constexpr uint32_t kKeptBatches = 1024;

    PoolChunkHeader* chunks_ = nullptr;
    void* freeList_ = nullptr;
    KeptBatch batches_[kKeptBatches] = {};
    uint32_t batchCount_ = 0;
    // The newest chunk's blocks not handed out yet: carveLow_ up to carveNext_
    // (null when none is left).
    uint8_t* carveNext_ = nullptr;
    uint8_t* carveLow_ = nullptr;
    uint32_t inUse_ = 0;
    uint32_t freeCount_ = 0;
    SRWLock lock_;
    // The chunks made ahead (null until made), and whether they are wanted.
    // Two: a frame whose heap grows past its height takes several chunks of a
    // size within a few milliseconds.
    std::atomic<uint8_t*> spares_[2] = {nullptr, nullptr};
    std::atomic<bool> spareWanted_{false};
};

// The pool of 16-byte value cells of variable maps.
using ValueCellBucket = CBucket<16, 1048576, 0>;
extern ValueCellBucket g_ValueCellBucket;
// Cells the value layer took from it and keeps on its own free list
// (core/varmap.h): idle memory as much as the bucket's free cells. Those in
// batches not yet spliced onto the free list are counted apart, written by
// the threads filling batches. Each count has a cache line to itself: the
// main thread changes the first at every taking while the collector thread
// adds to the second at every cell it frees, and sharing a line made each
// taking wait for the line to come back from the other core.
struct alignas(64) ValueCellCounts {
    std::atomic<int64_t> returned{0};
    alignas(64) std::atomic<int64_t> inBatches{0};
};
static_assert(offsetof(ValueCellCounts, inBatches) >= 64 && sizeof(ValueCellCounts) == 128,
              "each count of free value cells keeps a cache line to itself");
extern ValueCellCounts g_ValueCellCounts;
// The pool of 32 KiB interpreter stack blocks.
using VMStackBucket = CBucket<32768, 1048576, 0>;
extern VMStackBucket g_VMStackBucket;
