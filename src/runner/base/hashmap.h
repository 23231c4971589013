// The engine's hash map for 32-bit integer and pointer keys.
//
// Open addressing with Robin-Hood placement and backward-shift removal (no
// tombstones). Invariants:
//  - `capacity` is a power of two and `mask` = capacity - 1;
//  - every entry in use has a non-zero stored hash with bit 31 clear; a stored
//    hash of 0 marks a free entry;
//  - an entry's distance is (slot - hash) & mask; no entry lies beyond a slot
//    whose resident is nearer its home than the entry would be there (an
//    insertion takes such a slot), so a lookup stops as soon as its own
//    distance exceeds the resident's;
//  - there is always a free entry when an insertion starts, because the map
//    doubles once `count` passes 60 % (or 40 % after a long probe).
// Entries come from the memory manager; value first, then key, then hash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runner/base/memory.h"

// Raw hashes. Integer keys: multiplicative hashing with the negated golden-ratio
// constant, plus one. Pointer keys: the low 32 bits of (p >> 6) * 7 + 1.
inline uint32_t HashMap_HashKey(int32_t key) { return 1u - static_cast<uint32_t>(key) * 1640531535u; }
// 64-bit keys (event keys: type high, subtype low): the upper half of the
// product with the golden-ratio constant, plus one.
inline uint32_t HashMap_HashKey(int64_t key) {
    return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
}
inline uint32_t HashMap_HashKey(const void* key) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 6) * 7u + 1u;
}

// Stored hash: bit 31 cleared. The two integer keys (and the pointers) whose
// hash clears to 0 would read as free entries and be lost, so 0 becomes 1;
// equal stored hashes are always told apart by their keys.
inline uint32_t HashMap_StoredHash(uint32_t raw) {
    const uint32_t h = raw & 0x7FFFFFFFu;
    return h + (h == 0);
}

// Where a map's entry arrays come from: the memory manager, zero-filled.
struct HashMapHeapStorage {
    static void* Alloc(uint64_t bytes) { return KV_ALLOC(bytes, true); }
    static void Free(void* entries, uint64_t) { KV_FREE(entries); }
};

// Storage must hand out zero-filled arrays and take them back with their size.
template <typename K, typename V, typename Storage = HashMapHeapStorage>
struct HashMap {
    struct Entry {
        V value;
        K key;
        uint32_t hash;
    };
    // Called on an entry that an insertion of the same key overwrites, that is
    // removed, or that Clear drops.
    using ReplaceFn = void (*)(K* key, V* value);

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t growThreshold = 0;
    Entry* entries = nullptr;
    ReplaceFn onReplace = nullptr;
    int32_t maxProbe = 0;  // longest insertion probe since the entries were allocated
    int32_t probeThreshold = 0;

    // `initialCapacity` is rounded up to a power of two.
    explicit HashMap(int32_t initialCapacity, ReplaceFn replace = nullptr) : onReplace(replace) {
        Allocate(RoundUp(initialCapacity, 0));
    }
    ~HashMap() {
        if (entries) Storage::Free(entries, Bytes(capacity));
    }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // A storage may bring its own raw hash for the keys (HashKey).
    static uint32_t Hash(K key) {
        if constexpr (requires { Storage::HashKey(key); })
            return HashMap_StoredHash(Storage::HashKey(key));
        else
            return HashMap_StoredHash(HashMap_HashKey(key));
    }

    // Adds the key or replaces its value (calling onReplace on the old entry).
    void Insert(K key, V value) {
        if (count > growThreshold || (maxProbe > 16 && count > probeThreshold)) Rebuild(capacity * 2);
        ++count;
        const uint32_t h = Hash(key);
        const uint32_t m = static_cast<uint32_t>(mask);
        Entry* const e = entries;
        uint32_t i = h & m;
        uint32_t d = 0;
        int32_t probes = 0;
        for (;;) {
            Entry& r = e[i];
            if (r.hash == 0) {
                r.value = value;
                r.key = key;
                r.hash = h;
                break;
            }
            if (r.hash == h && r.key == key) {
                if (onReplace) onReplace(&r.key, &r.value);
                r.key = key;
                r.value = value;
                --count;
                break;
            }
            const uint32_t rd = (i - r.hash) & m;
            if (rd < d) {
                // The new entry takes the slot of a resident nearer its home;
                // keys are unique, so the rest is plain displacement.
                Entry carried = r;
                r.value = value;
                r.key = key;
                r.hash = h;
                Displace(carried, i, rd, probes);
                break;
            }
            i = (i + 1) & m;
            ++d;
            ++probes;
        }
        if (probes > maxProbe) maxProbe = probes;
    }

    Entry* FindEntry(K key) const {
        const uint32_t h = Hash(key);
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = h & m;
        for (uint32_t d = 0;; ++d, i = (i + 1) & m) {
            Entry& r = entries[i];
            if (r.hash == h && r.key == key) return &r;
            if (r.hash == 0 || ((i - r.hash) & m) < d) return nullptr;
        }
    }

    V* Find(K key) const {
        Entry* r = FindEntry(key);
        return r ? &r->value : nullptr;
    }

    // For a map being read and emptied front to back: the slots below
    // `firstUnread` are zeroed, the others hold what they held (an entry may
    // have had its key and value cleared, its hash kept). The entry of the key
    // among the unread slots, or null. A probe that would cross the emptied
    // slots resumes at firstUnread with the distance it would have there.
    Entry* FindUnread(K key, int32_t firstUnread) const {
        const uint32_t h = Hash(key);
        const uint32_t m = static_cast<uint32_t>(mask);
        const uint32_t start = static_cast<uint32_t>(firstUnread);
        uint32_t i = h & m, d = 0;
        for (;; ++d, i = (i + 1) & m) {
            if (i < start) {
                d += start - i;
                i = start;
            }
            Entry& r = entries[i];
            if (r.hash == h && r.key == key) return &r;
            if (r.hash == 0 || ((i - r.hash) & m) < d) return nullptr;
        }
    }

    // Does nothing when the key is absent.
    void Remove(K key) {
        Entry* r = FindEntry(key);
        if (!r) return;
        if (onReplace) onReplace(&r->key, &r->value);
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = static_cast<uint32_t>(r - entries);
        for (;;) {
            const uint32_t j = (i + 1) & m;
            const Entry& n = entries[j];
            if (n.hash == 0 || ((j - n.hash) & m) == 0) break;
            entries[i] = n;
            i = j;
        }
        entries[i].hash = 0;
        --count;
    }

    // Drops every entry (through onReplace) and keeps the capacity.
    void Clear() {
        if (onReplace) {
            for (int32_t i = 0; i < capacity; ++i)
                if (entries[i].hash) onReplace(&entries[i].key, &entries[i].value);
        }
        std::memset(static_cast<void*>(entries), 0, sizeof(Entry) * static_cast<size_t>(capacity));
        count = 0;
        maxProbe = 0;
    }

    // Moves every entry into a new array of the given capacity (grow or shrink).
    // The capacity is rounded up to a power of two that keeps a free entry
    // beside all those in use; a smaller array would never finish placing them.
    [[gnu::noinline]] void Rebuild(int32_t newCapacity) {
        Entry* const old = entries;
        const int32_t oldCapacity = capacity;
        Allocate(RoundUp(newCapacity, count));
        for (int32_t k = 0; k < oldCapacity; ++k)
            if (old[k].hash) Place(old[k]);
        Storage::Free(old, Bytes(oldCapacity));
    }

    // Calls fn(Entry&) for every entry in use, in slot order.
    template <typename Fn>
    void ForEach(Fn&& fn) {
        for (int32_t i = 0; i < capacity; ++i)
            if (entries[i].hash) fn(entries[i]);
    }

  private:
    static int32_t RoundUp(int32_t wanted, int32_t inUse) {
        int32_t c = 1;
        while (c < wanted || c <= inUse) c <<= 1;
        return c;
    }

    static uint64_t Bytes(int32_t entryCount) { return sizeof(Entry) * static_cast<uint64_t>(entryCount); }

    void Allocate(int32_t newCapacity) {
        entries = static_cast<Entry*>(Storage::Alloc(Bytes(newCapacity)));
        capacity = newCapacity;
        mask = newCapacity - 1;
        growThreshold = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.6f);
        probeThreshold = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.4f);
        maxProbe = 0;
    }

    // Carries `c` on from slot i (where it was at distance d) to the next slot
    // it may take, swapping with residents nearer their homes.
    void Displace(Entry c, uint32_t i, uint32_t d, int32_t& probes) {
        const uint32_t m = static_cast<uint32_t>(mask);
        Entry* const e = entries;
        for (;;) {
            i = (i + 1) & m;
            ++d;
            ++probes;
            Entry& r = e[i];
            if (r.hash == 0) {
                r = c;
                return;
            }
            const uint32_t rd = (i - r.hash) & m;
            if (rd < d) {
                std::swap(c, r);
                d = rd;
            }
        }
    }

    // Reinsertion of a key known to be absent. Nothing is nearer its home than
    // a resident of the home slot, so displacement starts one slot on.
    void Place(const Entry& c) {
        const uint32_t i = c.hash & static_cast<uint32_t>(mask);
        if (entries[i].hash == 0) {
            entries[i] = c;
            return;
        }
        int32_t probes = 0;
        Displace(c, i, 0, probes);
        if (probes > maxProbe) maxProbe = probes;
    }
};

// The instances the engine uses. Pointer sets store the key as the value too.
using IntIntMap = HashMap<int32_t, int32_t>;
using IntPtrMap = HashMap<int32_t, void*>;
using PtrPtrMap = HashMap<void*, void*>;
using PtrSet = HashMap<void*, void*>;

static_assert(sizeof(IntIntMap::Entry) == 12 && sizeof(IntPtrMap::Entry) == 16 && sizeof(PtrPtrMap::Entry) == 24);
static_assert(offsetof(IntIntMap, entries) == 16 && offsetof(IntIntMap, probeThreshold) == 36);
