#include "runner/base/name_map.h"

#include <cstring>

#include "runner/base/memory.h"
#include "runner/base/support.h"

namespace {

constexpr int32_t kInitialCapacity = 8;
constexpr int32_t kLongProbe = 16;

// Thresholds are taken in single precision, as the integer-keyed map does.
void SetThresholds(NameMap* map) {
    map->growThreshold = static_cast<int32_t>(static_cast<float>(map->capacity) * 0.6f);
    map->secondGrowThreshold = static_cast<int32_t>(static_cast<float>(map->capacity) * 0.4f);
}

void Allocate(NameMap* map, int32_t capacity) {
    map->capacity = capacity;
    map->mask = capacity - 1;
    map->used = 0;
    map->longestProbe = 0;
    map->slots = static_cast<NameMapSlot*>(
        KV_ALLOC(static_cast<uint64_t>(capacity) * sizeof(NameMapSlot), true));
    SetThresholds(map);
}

uint32_t Distance(const NameMap* map, uint32_t slot, uint32_t hash) {
    const uint32_t m = static_cast<uint32_t>(map->mask);
    return (static_cast<uint32_t>(map->capacity) + slot - (hash & m)) & m;
}

// Places an entry; the caller has made sure a free slot exists. True when
// an equal key was there (it lies before any slot whose resident moves on).
bool Place(NameMap* map, const char* key, int32_t value, uint32_t hash) {
    ++map->used;
    const uint32_t m = static_cast<uint32_t>(map->mask);
    NameMapSlot carried{value, key, hash};
    uint32_t i = hash & m;
    uint32_t d = 0;
    int32_t steps = 0;
    bool replaced = false;
    for (;;) {
        NameMapSlot& s = map->slots[i];
        if (s.hash == 0) {
            s = carried;
            break;
        }
        if (s.hash == carried.hash && std::strcmp(s.key, carried.key) == 0) {
            // The same key again: the new entry takes the slot over.
            if (map->deleter && s.key != carried.key) map->deleter(s.key, s.value);
            s = carried;
            --map->used;
            replaced = true;
            break;
        }
        const uint32_t r = Distance(map, i, s.hash);
        if (r < d) {
            const NameMapSlot resident = s;
            s = carried;
            carried = resident;
            d = r;
        }
        i = (i + 1) & m;
        ++d;
        ++steps;
    }
    if (steps > map->longestProbe) map->longestProbe = steps;
    return replaced;
}

void Grow(NameMap* map) {
    NameMapSlot* const old = map->slots;
    const int32_t oldCapacity = map->capacity;
    Allocate(map, oldCapacity * 2);
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash != 0) Place(map, old[i].key, old[i].value, old[i].hash);
    KV_FREE(old);
}

}  // namespace

uint32_t NameMap_Hash(const char* key) {
    const uint32_t h = String_Hash(key) & 0x7FFFFFFFu;
    return h + (h == 0);
}

void NameMap_Free(NameMap* map) {
    if (map->slots) {
        if (map->deleter)
            for (int32_t i = 0; i < map->capacity; ++i)
                if (map->slots[i].hash != 0) map->deleter(map->slots[i].key, map->slots[i].value);
        KV_FREE(map->slots);
    }
    map->slots = nullptr;
    map->capacity = 0;
    map->mask = 0;
    map->used = 0;
    map->longestProbe = 0;
    map->growThreshold = 0;
    map->secondGrowThreshold = 0;
}

void NameMap_Init(NameMap* map) {
    NameMap_Free(map);
    map->deleter = nullptr;
    Allocate(map, kInitialCapacity);
}

void NameMap_Reserve(NameMap* map, int32_t count) {
    int32_t capacity = map->slots ? map->capacity : kInitialCapacity;
    // A map holds one key past its threshold before the next insertion grows it.
    while (static_cast<int32_t>(static_cast<float>(capacity) * 0.6f) + 1 < count) capacity *= 2;
    if (!map->slots) return Allocate(map, capacity);
    while (map->capacity < capacity) Grow(map);
}

bool NameMap_Insert(NameMap* map, const char* key, int32_t value) {
    if (!key) return false;
    if (!map->slots) {
        const NameMapDeleter deleter = map->deleter;
        NameMap_Init(map);
        map->deleter = deleter;
    }
    if (map->used > map->growThreshold ||
        (map->longestProbe > kLongProbe && map->used > map->secondGrowThreshold))
        Grow(map);
    return Place(map, key, value, NameMap_Hash(key));
}

NameMapSlot* NameMap_Find(const NameMap* map, const char* key) {
    if (!key || !map->slots) return nullptr;
    return NameMap_Find(map, key, NameMap_Hash(key));
}

NameMapSlot* NameMap_Find(const NameMap* map, const char* key, uint32_t h) {
    if (!key || !map->slots) return nullptr;
    const uint32_t m = static_cast<uint32_t>(map->mask);
    uint32_t i = h & m;
    for (uint32_t d = 0;; ++d) {
        NameMapSlot& s = map->slots[i];
        if (s.hash == 0) return nullptr;
        if (s.hash == h && std::strcmp(s.key, key) == 0) return &s;
        if (Distance(map, i, s.hash) < d) return nullptr;
        i = (i + 1) & m;
    }
}
