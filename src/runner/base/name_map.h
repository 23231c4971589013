// NameMap: the runner's string-keyed hash map (builtin-variable names,
// variable names, builtin function names).
//
// Open addressing with Robin-Hood placement; there is no removal. Invariants:
//  - `capacity` is a power of two (or 0 before the first use) and `mask` is
//    capacity - 1;
//  - a slot in use has a non-zero stored hash: MurmurHash3 of the key with
//    bit 31 cleared, 0 turned into 1 so that no key reads as a free slot;
//  - keys are compared by hash, then byte for byte; no two slots hold equal
//    keys;
//  - no slot lies beyond one whose resident is nearer its home than it would
//    be there, so a lookup stops as soon as its own distance passes the
//    resident's;
//  - the map doubles before an insertion once `used` passes 60 % of the
//    capacity, or 40 % after an insertion probed more than 16 slots, so a free
//    slot always exists.
// The map keeps the key pointers it is given; whoever inserts decides who owns
// them (the deleter may free them). Slots come from the memory manager.
#pragma once
#include <cstdint>

struct NameMapSlot {
    int32_t value;
    const char* key;
    uint32_t hash;  // 0: free
};
static_assert(sizeof(NameMapSlot) == 24, "NameMap slots are 24 bytes");

// Called on a slot's key and value when an insertion of an equal key (with
// another pointer) overwrites the slot, and on every slot when the map is
// released.
using NameMapDeleter = void (*)(const char* key, int32_t value);

struct NameMap {
    int32_t capacity = 0;
    int32_t used = 0;
    int32_t mask = 0;
    int32_t growThreshold = 0;
    NameMapSlot* slots = nullptr;
    NameMapDeleter deleter = nullptr;
    int32_t longestProbe = 0;  // longest insertion probe since the last growth
    int32_t secondGrowThreshold = 0;
};

// Releases what the map held and makes it empty: capacity 8, no deleter.
void NameMap_Init(NameMap* map);
// Releases the slots (calling the deleter on each key) and leaves the map
// without storage; Find answers null and Insert starts it again.
void NameMap_Free(NameMap* map);
// Makes room for `count` keys in all without growing on the way.
void NameMap_Reserve(NameMap* map, int32_t count);
// Adds the key or overwrites the value of an equal key; true when an equal
// key was there. A null key is ignored (false).
bool NameMap_Insert(NameMap* map, const char* key, int32_t value);
// The slot holding an equal key, or null (also for a null key).
NameMapSlot* NameMap_Find(const NameMap* map, const char* key);
// The same with the key's NameMap_Hash worked out already.
NameMapSlot* NameMap_Find(const NameMap* map, const char* key, uint32_t hash);
// The stored hash of a key.
uint32_t NameMap_Hash(const char* key);
