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
//
// Blocks the collector thread frees are kept by address (PoolFreeBitsSet
// below): the thread marks them in bits of their chunk's record, the owner
// merges the bits once the thread has acknowledged its batch, and takings
// use them lowest address first once the free list and the kept batches
// (what threads freed themselves, last in, first out) are empty. Each chunk's
// record is named by the word after its header (PoolChunkRecord).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/thread/thread.h"

#if !defined(NDEBUG) || defined(KORVANE_SYSTEM_ALLOC) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_FILL_NEW_CHUNKS 1
#else
#define KORVANE_FILL_NEW_CHUNKS 0
#endif

class CBucketBase;
struct PoolFreeBits;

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
// blockSize (lookupOnly: of a bucket the manager does not free into); false
// when the table cannot grow or the range cannot be mapped for lookups.
bool PoolChunkTable_Add(const void* first, const void* last, uint32_t blockSize, bool lookupOnly = false);
// The record of the chunk holding p, a chunk of a bucket with Registered 1
// or 2; null for any other address or a chunk without a record. Any thread,
// without a lock.
PoolFreeBits* PoolChunk_RecordOf(const void* p);
// Sets the memory-corruption flag and ends the process.
[[noreturn]] void MemoryManager_Corrupted();

// ---- free blocks kept by address ---------------------------------------------------
//
// A collection finds its dead in the order of the object table, which says
// nothing of where they lie. Handed out again in that order (or the reverse),
// a frame's new structs, cells, strings and maps each landed on two to five
// times the pages they took when the same blocks came back in the order they
// were made, and every part of the frame's work slowed down with them. A set
// keeps such blocks instead as bits of their chunk and hands out the lowest
// free block first, so what a frame makes fills the low end of the chunks
// again, neighbours after neighbours.
//
// One record per chunk: the free bits, the owner's (under the bucket's lock,
// or the one thread owning the set), and the marked bits, which the one
// thread freeing a batch sets without a lock and without writing into the
// block; the owner merges them once that thread has acknowledged the batch
// (the acknowledgement orders the two). Each set of bits has a summary word
// per 64 of its words. The set keeps its records in address order with a bit
// per record that has free blocks. Records live as long as their chunks.
class PoolFreeBitsSet;

struct PoolFreeBits {
    uintptr_t first = 0;  // block 0
    uint32_t blockShift = 0;
    uint32_t blocks = 0;
    uint32_t words = 0;  // (blocks + 63) / 64
    uint32_t place = 0;  // in the set's address order
    uint64_t span = 0;   // blocks << blockShift
    PoolFreeBitsSet* set = nullptr;
    // The record of another set for the same chunk (the struct pool's), or
    // null: set by the owner, read by the batch's thread.
    std::atomic<PoolFreeBits*> user{nullptr};
    // The owner's.
    uint32_t freeCount = 0;
    uint64_t* free = nullptr;
    uint64_t* freeSummary = nullptr;
    // The batch's thread's, until the owner merges them.
    uint32_t markedCount = 0;
    bool dirty = false;  // on the set's list of records to merge
    uint64_t* marked = nullptr;
    uint64_t* markedSummary = nullptr;

    bool Holds(uintptr_t a) const { return a - first < span; }
};

class PoolFreeBitsSet {
public:
    // Records a set keeps (4 GiB of chunks of 1 MiB); a chunk past them has
    // none, and its blocks go where they did before.
    static constexpr uint32_t kMaxRecords = 4096;

    constexpr PoolFreeBitsSet() = default;

    // A record for `blocks` blocks of (1 << blockShift) bytes from `first`,
    // none of them free; null when the set is full or memory is short. Owner.
    PoolFreeBits* Add(uintptr_t first, uint32_t blockShift, uint32_t blocks) {
        if (count_ == kMaxRecords || blocks == 0) return nullptr;
        const uint32_t words = (blocks + 63) / 64, summary = (words + 63) / 64;
        void* memory = std::calloc(1, sizeof(PoolFreeBits) + 2 * size_t(words + summary) * sizeof(uint64_t));
        if (!memory) return nullptr;
        auto* r = new (memory) PoolFreeBits;
        r->first = first;
        r->blockShift = blockShift;
        r->blocks = blocks;
        r->words = words;
        r->span = uint64_t(blocks) << blockShift;
        r->set = this;
        auto* bits = reinterpret_cast<uint64_t*>(r + 1);
        r->free = bits;
        r->freeSummary = bits + words;
        r->marked = bits + words + summary;
        r->markedSummary = bits + 2 * words + summary;
        uint32_t at = count_++;
        for (; at > 0 && byAddress_[at - 1]->first > first; --at) {
            byAddress_[at] = byAddress_[at - 1];
            byAddress_[at]->place = at;
        }
        byAddress_[at] = r;
        r->place = at;
        if (at + 1 != count_) {
            // The places above it moved up: the summary is made anew.
            std::memset(has_, 0, sizeof has_);
            for (uint32_t i = 0; i < count_; ++i)
                if (byAddress_[i]->freeCount) has_[i / 64] |= uint64_t(1) << (i % 64);
            low_ = 0;
        }
        return r;
    }

    // The batch's thread: the block at `a` of record r is free. A block that
    // is no block of r, or marked twice, ends the process.
    void Mark(PoolFreeBits* r, uintptr_t a) {
        const uintptr_t offset = a - r->first;
        const uint64_t i = offset >> r->blockShift;
        if ((offset & ((uintptr_t(1) << r->blockShift) - 1)) != 0 || i >= r->blocks) MemoryManager_Corrupted();
        const uint64_t bit = uint64_t(1) << (i % 64);
        uint64_t& word = r->marked[i / 64];
        if (word & bit) MemoryManager_Corrupted();  // freed twice in one batch
        if (!word) r->markedSummary[i / 4096] |= uint64_t(1) << (i / 64 % 64);
        word |= bit;
        ++r->markedCount;
        if (!r->dirty) {
            r->dirty = true;
            dirty_[dirtyCount_++] = r;
        }
        marked_.store(marked_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // The owner, once the batch is acknowledged: the marked blocks of up to
    // `maxRecords` records become free (HasMarked tells whether any are left
    // for the next call; the batch's thread waits until none is); how many. A
    // block marked while free (freed twice) ends the process.
    uint32_t Merge(uint32_t maxRecords = kMaxRecords) {
        uint32_t total = 0;
        for (; dirtyCount_ > 0 && maxRecords > 0; --maxRecords) {
            PoolFreeBits* r = dirty_[--dirtyCount_];
            const bool had = r->freeCount != 0;
            const uint32_t summary = (r->words + 63) / 64;
            for (uint32_t s = 0; s < summary; ++s) {
                uint64_t pending = r->markedSummary[s];
                r->markedSummary[s] = 0;
                while (pending) {
                    const uint32_t w = s * 64 + uint32_t(__builtin_ctzll(pending));
                    pending &= pending - 1;
                    const uint64_t bits = r->marked[w];
                    r->marked[w] = 0;
                    if (r->free[w] & bits) MemoryManager_Corrupted();
                    if (!r->free[w]) r->freeSummary[w / 64] |= uint64_t(1) << (w % 64);
                    r->free[w] |= bits;
                }
            }
            r->freeCount += r->markedCount;
            total += r->markedCount;
            r->markedCount = 0;
            r->dirty = false;
            if (!had && r->freeCount) {
                has_[r->place / 64] |= uint64_t(1) << (r->place % 64);
                if (r->place / 64 < low_) low_ = r->place / 64;
            }
        }
        freeTotal_ += total;
        marked_.store(marked_.load(std::memory_order_relaxed) - total, std::memory_order_relaxed);
        return total;
    }

    // The owner: the lowest free block, taken; 0 when none is free.
    uintptr_t TakeLowest() {
        if (freeTotal_ == 0) return 0;
        for (uint32_t w = low_; w < kMaxRecords / 64; ++w) {
            if (!has_[w]) continue;
            low_ = w;
            PoolFreeBits* r = byAddress_[w * 64 + uint32_t(__builtin_ctzll(has_[w]))];
            uint32_t s = 0;
            while (!r->freeSummary[s]) ++s;
            const uint32_t wi = s * 64 + uint32_t(__builtin_ctzll(r->freeSummary[s]));
            uint64_t& word = r->free[wi];
            const uint64_t i = uint64_t(wi) * 64 + uint64_t(__builtin_ctzll(word));
            word &= word - 1;
            if (!word) r->freeSummary[s] &= r->freeSummary[s] - 1;
            if (--r->freeCount == 0) has_[w] &= has_[w] - 1;
            --freeTotal_;
            return r->first + (i << r->blockShift);
        }
        MemoryManager_Corrupted();  // the count said a block was free
    }

    // The owner: up to `max` of the lowest free blocks, taken, into `out` in
    // rising order (a word of bits at a time); how many.
    uint32_t TakeRun(uint32_t max, void** out) {
        uint32_t n = 0;
        while (n < max && freeTotal_ != 0) {
            uint32_t w = low_;
            while (w < kMaxRecords / 64 && !has_[w]) ++w;
            if (w == kMaxRecords / 64) MemoryManager_Corrupted();  // the count said a block was free
            low_ = w;
            const uint32_t place = w * 64 + uint32_t(__builtin_ctzll(has_[w]));
            PoolFreeBits* r = byAddress_[place];
            uint32_t s = 0;
            while (n < max && r->freeCount != 0) {
                while (!r->freeSummary[s]) ++s;
                const uint32_t wi = s * 64 + uint32_t(__builtin_ctzll(r->freeSummary[s]));
                uint64_t word = r->free[wi];
                const uintptr_t base = r->first + (uintptr_t(wi) * 64 << r->blockShift);
                uint32_t took = 0;
                for (; word && n < max; ++took, word &= word - 1)
                    out[n++] = reinterpret_cast<void*>(base + (uintptr_t(__builtin_ctzll(word)) << r->blockShift));
                r->free[wi] = word;
                if (!word) r->freeSummary[s] &= ~(uint64_t(1) << (wi % 64));
                r->freeCount -= took;
                freeTotal_ -= took;
            }
            if (r->freeCount == 0) has_[w] &= ~(uint64_t(1) << (place % 64));
        }
        return n;
    }

    // Free blocks (the owner's figure).
    uint32_t FreeCount() const { return freeTotal_; }
    // Blocks marked and not merged yet: any thread, a figure for statistics.
    uint32_t MarkedCount() const { return marked_.load(std::memory_order_relaxed); }
    // Whether a merge has anything to do (the owner, once the batch is acknowledged).
    bool HasMarked() const { return dirtyCount_ != 0; }

private:
    PoolFreeBits* byAddress_[kMaxRecords] = {};
    uint64_t has_[kMaxRecords / 64] = {};  // by place: the record has free blocks
    uint32_t low_ = 0;                     // no word of has_ below it has a bit
    uint32_t count_ = 0;
    uint32_t freeTotal_ = 0;
    // The records the batch's thread marked blocks in (its own lines).
    alignas(64) PoolFreeBits* dirty_[kMaxRecords] = {};
    uint32_t dirtyCount_ = 0;
    std::atomic<uint32_t> marked_{0};
};

// The record of the chunk that starts at `chunk`, kept in the word after its
// header (no block starts before 24 bytes into a chunk); null when it has none.
inline PoolFreeBits* PoolChunkRecord(uintptr_t chunk) {
    return *reinterpret_cast<PoolFreeBits* const*>(chunk + sizeof(PoolChunkHeader));
}

// Registered: 1, the manager's size classes (see above); 2, entered in the
// manager's chunk map for lookups only (PoolChunk_RecordOf; the manager
// refuses to free its blocks); 0, neither.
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
        if (Registered != 1 && !ChunkOf(block)) {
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
        void* some[kTakePiece];
        void* first = nullptr;
        void* last = nullptr;
        uint32_t n = 0;
        while (n < max) {
            const uint32_t want = max - n < kTakePiece ? max - n : kTakePiece;
            const uint32_t k = TakeSome(want, some, n == 0);
            for (uint32_t i = 0; i < k; ++i) {
                if (last) *static_cast<void**>(last) = some[i];
                else first = some[i];
                last = some[i];
            }
            n += k;
            if (k < want) break;
        }
        if (last) *static_cast<void**>(last) = nullptr;
        *list = first;
        SRWLock_Unlock(&lock_);
        return n;
    }

    // Up to `max` free blocks into `out` (making a chunk when none is free,
    // unless `grow` is false), not linked; how many, 0 when no chunk could be
    // made.
    uint32_t TakeArray(uint32_t max, void** out, bool grow = true) {
        SRWLock_Lock(&lock_);
        const uint32_t n = TakeSome(max, out, grow);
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

    // The blocks marked in up to `maxRecords` of the chunks' records become
    // free; how many. The thread that marked them has acknowledged its batch.
    uint32_t MergeMarked(uint32_t maxRecords = PoolFreeBitsSet::kMaxRecords) {
        if (!byAddress_.HasMarked()) return 0;
        SRWLock_Lock(&lock_);
        const uint32_t n = byAddress_.Merge(maxRecords);
        freeCount_ += n;
        inUse_ -= n;
        SRWLock_Unlock(&lock_);
        return n;
    }
    // Blocks marked and not merged yet (a figure for statistics).
    uint32_t MarkedCount() const { return byAddress_.MarkedCount(); }
    // Whether blocks marked wait for a merge (the owner, after the batch).
    bool HasMarked() const { return byAddress_.HasMarked(); }
    // The record of the chunk holding block b, or null (a search of the
    // chunks under the lock: for buckets the chunk map does not know).
    PoolFreeBits* RecordOf(const void* b) {
#ifdef KORVANE_SYSTEM_ALLOC
        (void)b;
        return nullptr;
#else
        SRWLock_Lock(&lock_);
        PoolChunkHeader* c = ChunkOf(b);
        SRWLock_Unlock(&lock_);
        return c ? PoolChunkRecord(reinterpret_cast<uintptr_t>(c)) : nullptr;
#endif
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
        } else if (const uintptr_t lowest = byAddress_.TakeLowest()) {
            block = reinterpret_cast<void*>(lowest);
        } else {
            if (!carveNext_ && !NewChunk()) return nullptr;
            block = carveNext_;
            carveNext_ = carveNext_ == carveLow_ ? nullptr : carveNext_ - BlockSize;
        }
        --freeCount_;
        ++inUse_;
        return block;
    }

    // Up to `max` free blocks into `out`: the free list and the kept batches
    // first, then the marked ones lowest first, then the newest chunk's
    // blocks not handed out yet; a new chunk only when `grow` and nothing else
    // is free. Lock held.
    uint32_t TakeSome(uint32_t max, void** out, bool grow) {
        uint32_t n = 0;
        while (n < max && (freeList_ || batchCount_)) out[n++] = TakeOne();
        if (n < max && byAddress_.FreeCount()) {
            const uint32_t k = byAddress_.TakeRun(max - n, out + n);
            freeCount_ -= k;
            inUse_ += k;
            n += k;
        }
        while (n < max && (carveNext_ || (grow && n == 0))) {
            void* b = TakeOne();
            if (!b) break;
            out[n++] = b;
        }
        return n;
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
        if constexpr (KORVANE_FILL_NEW_CHUNKS)
            std::memset(raw + sizeof(PoolChunkHeader), 0x78, kChunkSize - sizeof(PoolChunkHeader));
        carveLow_ = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(raw) + sizeof(PoolChunkHeader) + BlockSize) & ~uintptr_t(BlockSize - 1));
        // The record is named before the chunk can be found by address.
        *reinterpret_cast<PoolFreeBits**>(raw + sizeof(PoolChunkHeader)) = byAddress_.Add(
            reinterpret_cast<uintptr_t>(carveLow_), uint32_t(__builtin_ctz(BlockSize)), kBlocksPerChunk);
        if (Registered && !PoolChunkTable_Add(raw, raw + kChunkSize - 1, BlockSize, Registered == 2)) {
            // (its record, if it got one, stays behind with no free block)
            MemoryManager_FreeChunk(raw);
            carveLow_ = nullptr;
            return false;
        }
        auto* header = reinterpret_cast<PoolChunkHeader*>(raw);
        header->next = chunks_;
        header->owner = this;
        chunks_ = header;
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
    // Blocks a taking gathers at a time before linking them.
    static constexpr uint32_t kTakePiece = 64;

    PoolChunkHeader* chunks_ = nullptr;
    void* freeList_ = nullptr;
    // What the collector thread freed, by address (taken after the free list
    // and the kept batches).
    PoolFreeBitsSet byAddress_;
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

// The pool of 16-byte value cells of variable maps; its chunks are found by
// address for the cells the collector thread frees (core/varmap.h).
using ValueCellBucket = CBucket<16, 1048576, 2>;
extern ValueCellBucket g_ValueCellBucket;
// Cells the value layer took from it and keeps on its own free list
// (core/varmap.h): idle memory as much as the bucket's free cells. Those in
// batches not yet spliced onto the free list are counted apart, written by
// the threads filling batches (the collector thread's cells, marked by
// address, count in the bucket's MarkedCount instead). Each count has a cache
// line to itself: the main thread changes the first at every taking while
// another thread may add to the second at every cell it frees, and sharing a
// line made each taking wait for the line to come back from the other core.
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
