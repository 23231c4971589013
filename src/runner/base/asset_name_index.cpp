#include "runner/base/asset_name_index.h"

#include <cstring>
#include <utility>

#include "runner/base/memory.h"
#include "runner/base/name_map.h"

AssetNameIndex::~AssetNameIndex() {
    if (slots_) KV_FREE(slots_);
}

uint32_t AssetNameIndex::Hash(const char* name) { return NameMap_Hash(name); }

// Robin-Hood placement: a slot's resident is never nearer its home than an
// entry that passed it, so a search stops at the first resident nearer home
// than itself.
void AssetNameIndex::Place(Slot entry) {
    const uint32_t mask = capacity_ - 1;
    uint32_t slot = entry.hash & mask, dist = 0;
    for (;;) {
        Slot& s = slots_[slot];
        if (!s.hash) {
            s = entry;
            ++used_;
            return;
        }
        const uint32_t theirs = Distance(slot, s.hash);
        if (theirs < dist) {
            std::swap(s, entry);
            dist = theirs;
        }
        slot = (slot + 1) & mask;
        ++dist;
    }
}

void AssetNameIndex::Grow() {
    Slot* old = slots_;
    const uint32_t oldCapacity = capacity_;
    capacity_ = oldCapacity ? oldCapacity * 2 : 16;
    slots_ = static_cast<Slot*>(KV_ALLOC(sizeof(Slot) * capacity_, true));
    used_ = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash) Place(old[i]);
    if (old) KV_FREE(old);
}

// Empties the slot and shifts back the run behind it.
void AssetNameIndex::Erase(uint32_t slot) {
    const uint32_t mask = capacity_ - 1;
    for (;;) {
        const uint32_t next = (slot + 1) & mask;
        const Slot& n = slots_[next];
        if (!n.hash || Distance(next, n.hash) == 0) break;
        slots_[slot] = n;
        slot = next;
    }
    slots_[slot] = {};
    --used_;
}

uint32_t* AssetNameIndex::HashSlot(int32_t index, bool make) {
    // Tables are dense from 0; anything else goes to the short list.
    if (index >= 0 && index < (1 << 20)) {
        if (size_t(index) >= hashOf_.size()) {
            if (!make) return nullptr;
            hashOf_.resize(size_t(index) + 1, 0);
        }
        return &hashOf_[size_t(index)];
    }
    for (auto& [i, h] : sparse_)
        if (i == index) return &h;
    if (!make) return nullptr;
    sparse_.emplace_back(index, 0);
    return &sparse_.back().second;
}

void AssetNameIndex::Remove(int32_t index) {
    uint32_t* stored = HashSlot(index, false);
    if (!stored || !*stored) return;
    const uint32_t hash = *stored, mask = capacity_ - 1;
    *stored = 0;
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (s.hash == hash && s.index == index) return Erase(slot);
        if (!s.hash) return;
    }
}

void AssetNameIndex::Set(int32_t index, const char* name) {
    Remove(index);
    if (!name) return;
    // At most half full: a name that is not there is known absent within a
    // slot or two.
    if ((used_ + 1) * 2 > capacity_) Grow();
    const uint32_t hash = Hash(name);
    *HashSlot(index, true) = hash;
    Place({hash, index});
}

void AssetNameIndex::Clear() {
    if (slots_) std::memset(slots_, 0, sizeof(Slot) * capacity_);
    used_ = 0;
    hashOf_.clear();
    sparse_.clear();
}

// Every slot of the hash from the first one on: the lowest index whose name
// is the text.
int32_t AssetNameIndex::FindFrom(const char* name, uint32_t hash, uint32_t slot, uint32_t dist) const {
    const uint32_t mask = capacity_ - 1;
    int32_t best = -1;
    bool found = false;
    for (;; ++dist, slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (!s.hash || Distance(slot, s.hash) < dist) return best;
        if (s.hash != hash || (found && s.index > best)) continue;
        const char* own = nameOf_(s.index);
        if (own && std::strcmp(own, name) == 0) best = s.index, found = true;
    }
}
