// A small open-addressed table from a key to a value, for the state writer's
// and reader's per-frame lookups (the objects written or read so far, the
// instances' ordinals), which a node-based map would allocate for at every
// insertion. Keys are integers or pointers; the table doubles at half full
// and is emptied at once (a slot is used while it carries the table's current
// round), keeping its room. FlatTables lends tables kept from one frame to
// the next.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Rollback {

template <typename K, typename V>
class FlatTable {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);

public:
    // The value of key, or null.
    [[gnu::always_inline]] V* Find(K key) {
        if (!capacity_) return nullptr;
        for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.round != round_) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // The value of key and whether it was added (with `value`) now.
    [[gnu::always_inline]] std::pair<V*, bool> Emplace(K key, V value) {
        if ((count_ + 1) * 2 > capacity_) Grow();
        for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.round != round_) {
                s.round = round_;
                s.key = key;
                s.value = value;
                ++count_;
                return {&s.value, true};
            }
            if (s.key == key) return {&s.value, false};
        }
    }
    size_t Size() const { return count_; }
    void Clear() {
        if (!count_) return;
        count_ = 0;
        if (++round_ == 0) {  // the rounds wrapped: no slot may still read as used
            std::fill(slots_.begin(), slots_.end(), Slot{});
            round_ = 1;
        }
    }

private:
    struct Slot {
        K key{};
        V value{};
        uint32_t round = 0;  // used while it is the table's round
    };
    static size_t Hash(K key) {
        uint64_t bits = 0;
        std::memcpy(&bits, &key, sizeof key < sizeof bits ? sizeof key : sizeof bits);
        bits *= 0x9E3779B97F4A7C15ull;
        return size_t(bits >> 20);
    }
    // Out of line, so that the lookups stay small enough to inline.
    [[gnu::noinline]] void Grow() {
        std::vector<Slot> old = std::move(slots_);
        const uint32_t oldRound = round_;
        slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
        capacity_ = slots_.size();
        mask_ = capacity_ - 1;
        count_ = 0;
        round_ = 1;
        for (const Slot& s : old)
            if (s.round == oldRound) Emplace(s.key, s.value);
    }
    std::vector<Slot> slots_;
    size_t capacity_ = 0;  // the slots' number
    size_t mask_ = 0;
    size_t count_ = 0;
    uint32_t round_ = 1;
};

// Tables lent for one frame's writing or reading and given back emptied, so
// that their room is made once (main thread; a writer or reader inside
// another borrows tables of its own).
template <typename K, typename V>
class LentTable {
public:
    LentTable() {
        auto& pool = Pool();
        if (pool.empty()) {
            table_ = new FlatTable<K, V>();
        } else {
            table_ = pool.back().release();
            pool.pop_back();
        }
    }
    ~LentTable() {
        table_->Clear();
        auto& pool = Pool();
        if (pool.size() < 4) pool.emplace_back(table_);
        else delete table_;
    }
    LentTable(const LentTable&) = delete;
    LentTable& operator=(const LentTable&) = delete;
    FlatTable<K, V>* operator->() { return table_; }
    FlatTable<K, V>& operator*() { return *table_; }

private:
    // Freed with the process's statics.
    static std::vector<std::unique_ptr<FlatTable<K, V>>>& Pool() {
        static std::vector<std::unique_ptr<FlatTable<K, V>>> pool;
        return pool;
    }
    FlatTable<K, V>* table_;
};

// A list lent the same way, given back empty with its room kept.
template <typename T>
class LentVector {
public:
    LentVector() {
        auto& pool = Pool();
        if (pool.empty()) {
            vector_ = new std::vector<T>();
        } else {
            vector_ = pool.back().release();
            pool.pop_back();
        }
    }
    ~LentVector() {
        vector_->clear();
        auto& pool = Pool();
        if (pool.size() < 4) pool.emplace_back(vector_);
        else delete vector_;
    }
    LentVector(const LentVector&) = delete;
    LentVector& operator=(const LentVector&) = delete;
    std::vector<T>* operator->() { return vector_; }
    std::vector<T>& operator*() { return *vector_; }

private:
    static std::vector<std::unique_ptr<std::vector<T>>>& Pool() {
        static std::vector<std::unique_ptr<std::vector<T>>> pool;
        return pool;
    }
    std::vector<T>* vector_;
};

}  // namespace Rollback
