// The names of one asset table to their indexes, kept by the table's owner:
// it calls Set when an asset gets a name (added or renamed) and Remove when
// the asset goes, so a search never walks the table.
//
// The index keeps no texts: it keeps each name's hash and reads the name
// itself from the owner (`nameOf`) when a hash matches, so owners may move or
// replace their texts freely as long as they call Set for a new name.
// Several assets may share a name; Find answers the lowest index.
// Main thread only.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

class AssetNameIndex {
public:
    using NameOf = const char* (*)(int32_t index);

    explicit AssetNameIndex(NameOf nameOf) : nameOf_(nameOf) {}
    ~AssetNameIndex();
    AssetNameIndex(const AssetNameIndex&) = delete;
    AssetNameIndex& operator=(const AssetNameIndex&) = delete;

    // The hash every name index (and the runner's name maps) use.
    static uint32_t Hash(const char* name);

    // The asset at the index is now called `name` (null: it has none).
    void Set(int32_t index, const char* name);
    void Remove(int32_t index);
    void Clear();
    // The lowest index whose name is `name`, -1 when none.
    int32_t Find(const char* name) const { return name ? Find(name, Hash(name)) : -1; }
    // Inline up to the first slot of the same hash: a name that is not there
    // costs a probe or two and no call.
    int32_t Find(const char* name, uint32_t hash) const {
        if (!used_ || !name) return -1;
        const uint32_t mask = capacity_ - 1;
        uint32_t slot = hash & mask;
        for (uint32_t dist = 0;; ++dist, slot = (slot + 1) & mask) {
            const Slot& s = slots_[slot];
            if (s.hash == hash) return FindFrom(name, hash, slot, dist);
            if (!s.hash || Distance(slot, s.hash) < dist) return -1;
        }
    }

private:
    struct Slot {
        uint32_t hash;  // 0: free
        int32_t index;
    };
    uint32_t Distance(uint32_t slot, uint32_t hash) const { return (slot - hash) & (capacity_ - 1); }
    void Place(Slot entry);
    void Grow();
    void Erase(uint32_t slot);
    int32_t FindFrom(const char* name, uint32_t hash, uint32_t slot, uint32_t dist) const;

    NameOf nameOf_;
    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0, used_ = 0;
    uint32_t* HashSlot(int32_t index, bool make);
    std::vector<uint32_t> hashOf_;  // by index: the hash stored for it, 0 for none
    std::vector<std::pair<int32_t, uint32_t>> sparse_;  // the same for indexes outside 0 to 2^20 (objects may be negative)
};
