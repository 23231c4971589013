#include "runner/io/buffer_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

#include "platform/thread/thread.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"

namespace {

using Slot = std::atomic<IBuffer*>;

constexpr int32_t kFirstCapacity = 32;
// Segment k > 0 holds ids [32 << (k - 1), 32 << k): 2^30 ids in all.
constexpr int32_t kMaxSegments = 26;

std::atomic<Slot*> g_segments[kMaxSegments];
std::atomic<int32_t> g_capacity{0};
int32_t g_lowestFree = 0;  // no free slot lies below it; under the table lock

// Marks a claimed slot: an address that is no buffer.
char g_claimedMark;
IBuffer* const kClaimed = reinterpret_cast<IBuffer*>(&g_claimedMark);

MutexHolder g_tableLock;
std::once_flag g_tableLockOnce;

MutexHolder* TableLock() {
    std::call_once(g_tableLockOnce, [] { Mutex_Create(&g_tableLock, "Buffer_Alloc"); });
    return &g_tableLock;
}

struct TableGuard {
    TableGuard() { Mutex_Lock(TableLock()); }
    ~TableGuard() { Mutex_Unlock(TableLock()); }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;
};

int32_t SegmentOf(int32_t id) { return id < kFirstCapacity ? 0 : std::bit_width(uint32_t(id)) - 5; }
int32_t SegmentBase(int32_t segment) { return segment == 0 ? 0 : kFirstCapacity << (segment - 1); }

// The slot of an id inside the capacity.
Slot& SlotOf(int32_t id) {
    const int32_t segment = SegmentOf(id);
    return g_segments[segment].load(std::memory_order_acquire)[id - SegmentBase(segment)];
}

// Doubles the capacity (32 first); false at the limit. Under the table lock.
bool Grow() {
    const int32_t capacity = g_capacity.load(std::memory_order_relaxed);
    const int32_t segment = capacity == 0 ? 0 : SegmentOf(capacity);
    if (segment >= kMaxSegments) return false;
    const int32_t count = capacity == 0 ? kFirstCapacity : capacity;
    g_segments[segment].store(new Slot[count](), std::memory_order_release);
    g_capacity.store(capacity + count, std::memory_order_release);
    return true;
}

// Empties a live slot and destroys its buffer. Under the table lock.
void FreeSlot(Slot& slot, int32_t id) {
    IBuffer* buffer = slot.load(std::memory_order_acquire);
    if (!buffer || buffer == kClaimed) return;
    slot.store(nullptr, std::memory_order_release);
    delete buffer;
    g_lowestFree = std::min(g_lowestFree, id);
}

// Puts a new buffer in a claimed slot.
int32_t Publish(int32_t id, IBuffer* buffer) {
    SlotOf(id).store(buffer, std::memory_order_release);
    return id;
}

bool IsKnownType(int32_t type) { return type >= BUFFER_FIXED && type <= BUFFER_VBUFFER; }

void RaiseUnknownType() {
    Error_Raise(
        "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
        "buffer_vbuffer");
}

}  // namespace

void Buffer_InitTableLock() { TableLock(); }

int32_t Buffer_AllocSlot() {
    TableGuard guard;
    for (;;) {
        const int32_t capacity = g_capacity.load(std::memory_order_relaxed);
        for (int32_t id = g_lowestFree; id < capacity; ++id) {
            Slot& slot = SlotOf(id);
            if (slot.load(std::memory_order_relaxed)) continue;
            slot.store(kClaimed, std::memory_order_relaxed);
            g_lowestFree = id + 1;
            return id;
        }
        g_lowestFree = capacity;
        if (!Grow()) return -1;
    }
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment) {
    // Refused before a slot is claimed, so that none stays claimed when the
    // error throws.
    if (!IsKnownType(type)) {
        RaiseUnknownType();
        return -1;
    }
    const int32_t id = Buffer_AllocSlot();
    if (id < 0) return -1;
    const uint32_t bytes = uint32_t(std::max(size, 0));
    IBuffer* buffer = type == BUFFER_FAST ? static_cast<IBuffer*>(new Buffer_Fast(bytes, type, alignment))
                                          : new Buffer_Standard(bytes, type, alignment);
    return Publish(id, buffer);
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment) {
    const uint32_t bytes = uint32_t(std::max(size, 0));
    if (!IsKnownType(type)) {
        if (owns) KV_FREE(memory);
        RaiseUnknownType();
        return -1;
    }
    const int32_t id = Buffer_AllocSlot();
    if (id < 0) {
        if (owns) KV_FREE(memory);
        return -1;
    }
    IBuffer* buffer;
    if (type == BUFFER_FAST) {
        buffer = new Buffer_Fast(bytes, type, alignment);
        buffer->WriteBlock(BUFFER_U8, memory, bytes);
        // The bytes were copied; memory handed over is not kept.
        if (owns) KV_FREE(memory);
    } else {
        buffer = new Buffer_Standard(memory, bytes, type, alignment, owns);
    }
    buffer->usedSize = buffer->size;
    return Publish(id, buffer);
}

IBuffer* Buffer_Get(int32_t id) {
    if (id < 0 || id >= g_capacity.load(std::memory_order_acquire)) return nullptr;
    IBuffer* buffer = SlotOf(id).load(std::memory_order_acquire);
    return buffer == kClaimed ? nullptr : buffer;
}

void Buffer_Free(int32_t id) {
    TableGuard guard;
    if (id < 0 || id >= g_capacity.load(std::memory_order_relaxed)) return;
    FreeSlot(SlotOf(id), id);
}

int32_t Buffer_DeleteUnlessInUse(int32_t id) {
    TableGuard guard;
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) return 0;
    if (buffer->refCount > 0) return buffer->refCount;
    FreeSlot(SlotOf(id), id);
    return 0;
}

void Buffer_FreeAll() {
    TableGuard guard;
    const int32_t capacity = g_capacity.load(std::memory_order_relaxed);
    for (int32_t id = 0; id < capacity; ++id) FreeSlot(SlotOf(id), id);
}

void Buffer_ReleaseTable() {
    Buffer_FreeAll();
    TableGuard guard;
    g_capacity.store(0, std::memory_order_release);
    for (auto& segment : g_segments) delete[] segment.exchange(nullptr, std::memory_order_acq_rel);
    g_lowestFree = 0;
}

int32_t Buffer_GetCapacity() { return g_capacity.load(std::memory_order_acquire); }

int32_t Buffer_WriteByIndex(int32_t id, int32_t dataType, const RValue* value) {
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Raise("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->Write(dataType, value);
}

int32_t Buffer_WriteBlockByIndex(int32_t id, const void* bytes, int32_t count) {
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Raise("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteBlock(BUFFER_U8, bytes, count);
}

int32_t Buffer_GetStats(int32_t* highestId, int32_t* capacity) {
    const int32_t n = Buffer_GetCapacity();
    int32_t live = 0, highest = -1;
    for (int32_t id = 0; id < n; ++id) {
        if (!Buffer_Get(id)) continue;
        ++live;
        highest = id;
    }
    if (highestId) *highestId = highest;
    if (capacity) *capacity = n;
    return live;
}
