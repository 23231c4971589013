// The variables of the maps a frame saves or loads, by ascending id with their
// names as the writer puts them out, kept from one frame to the next: the
// writer walks them, the reader walks them beside a record's variables. Main
// thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "runner/core/value.h"
#include "runner/core/varmap.h"
#include "runner/rollback/flat_table.h"

namespace Rollback {

// A variable's name as the writer puts it out: its bytes and NUL, and when
// they fit, a zero-padded copy to be copied or compared as one block. Kept by
// id while the variable tables' generation reads the same, at an address that
// stays.
constexpr uint32_t kPaddedName = 32;
struct WrittenName {
    int32_t id = -1;
    uint32_t length = 0;  // with the NUL; 0 for no name
    const char* name = nullptr;
    char padded[kPaddedName] = {};
    // Of the padded copy, the 8-byte words the name and its NUL take, and the
    // bytes of the last that are the name's; 0 words when the name is longer
    // or is not the one the reader takes back to this id.
    uint32_t words = 0;
    uint64_t lastMask = 0;

    // Whether the `left` bytes at `at` begin with this name and its NUL.
    bool IsAt(const uint8_t* at, uint32_t left) const {
        if (!words || left < kPaddedName) return false;
        const uint32_t last = words - 1;
        for (uint32_t k = 0; k < last; ++k) {
            uint64_t a, b;
            std::memcpy(&a, padded + 8 * k, 8);
            std::memcpy(&b, at + 8 * k, 8);
            if (a != b) return false;
        }
        uint64_t a, b;
        std::memcpy(&a, padded + 8 * last, 8);
        std::memcpy(&b, at + 8 * last, 8);
        return ((a ^ b) & lastMask) == 0;
    }

    // A guess at what follows the name, from the value last written or read
    // after it: the name, its NUL and that value's kind word as one
    // zero-padded block of two words with the mask of its bytes, so that the
    // reader recognises a record's next variable, name and kind at once, by
    // two masked compares, and the writer knows a plain value's size before
    // its cell is read. headBytes is the block's size (0: no guess, or a name
    // too long for it). For a plain value, payloadMask keeps its payload's
    // bytes of the word after the block and payloadBytes is their number; a
    // text has kTextPayload. Only a name the reader takes back to this id
    // (words set) gets one.
    static constexpr uint32_t kTextPayload = ~0u;
    mutable uint64_t head[2] = {};
    mutable uint64_t headMask[2] = {};
    mutable uint64_t payloadMask = 0;
    mutable uint32_t headBytes = 0;
    mutable uint32_t payloadBytes = 0;
    mutable uint32_t headKind = 0;

    // Guesses kindWord after the name, a plain value's payload of `payload`
    // bytes (0, 4 or 8) or a text (kTextPayload).
    void Guess(uint32_t kindWord, uint32_t payload) const {
        headBytes = 0;
        if (!words || length + 4 > 16) return;
        uint8_t bytes[16] = {};
        uint8_t mask[16] = {};
        std::memcpy(bytes, padded, length);
        std::memcpy(bytes + length, &kindWord, 4);
        std::memset(mask, 0xFF, length + 4);
        std::memcpy(head, bytes, 16);
        std::memcpy(headMask, mask, 16);
        headKind = kindWord;
        payloadBytes = payload;
        payloadMask = payload == 8 ? ~uint64_t(0) : payload == 4 ? 0xFFFFFFFFull : 0;
        headBytes = length + 4;
    }
    // Whether the 16 bytes at `at` begin with the guess.
    bool GuessIsAt(const uint8_t* at) const {
        uint64_t a, b;
        std::memcpy(&a, at, 8);
        std::memcpy(&b, at + 8, 8);
        return (((a ^ head[0]) & headMask[0]) | ((b ^ head[1]) & headMask[1])) == 0;
    }
};

// One variable of a map: its cell and its name.
struct SortedVariable {
    const RValue* cell;
    const WrittenName* name;
};

// Each map's list is kept under the map's cache stamp: a map whose stamp and
// count read the same holds the same cells (a cell leaving it clears the
// stamp, one coming in raises the count), so its order is not sorted again;
// its names hold while the variable tables' generation reads the same. Cells
// unset since are in the list.
class SortedVariableCache {
public:
    // A map's variables: `count` entries at `entries`, which stay where they
    // are while other maps' lists are asked for.
    struct View {
        const SortedVariable* entries;
        size_t count;
    };
    // Frames list their maps in the same order each time: a walk over a
    // frame's maps (the writer's or the reader's) remembers them in turn, and
    // the map asked for at a place the last such walk asked for it there is
    // found there, without a lookup by stamp. One walk of each kind at a time
    // keeps its trail; any other only finds less there.
    //
    // The lists a walk's trail found are also copied, in the trail's order,
    // into one block of the walk kind's own, so that a walk reads its lists
    // one after another in memory rather than each where its map's slot put
    // it. The block is made again when a walk of its kind begins with none
    // of that kind under way (no list of it is held then) and the last walk
    // found a list that was not in it.
    enum WalkKind { kWriting, kReading };
    class Walk {
    public:
        explicit Walk(WalkKind kind);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        friend class SortedVariableCache;
        WalkKind kind_;
        size_t next_ = 0;
    };
    // The map's list, made again when it does not hold.
    View Of(VarMap* map, Walk& walk);
    // A frame's save starts: the lists of maps not written in the last few
    // saves are dropped once they outnumber the ones written.
    void NextTurn();

private:
    struct Slot {
        uint64_t stamp = 0;  // 0: free
        int32_t count = -1;
        uint32_t used = 0;
        uint32_t generation = 0;  // the variable tables' when the names were taken
        std::vector<SortedVariable> vars;  // its entries stay where they are while the table grows
    };
    // A map asked for at a place of a walk, and what its list was then: it
    // is the map's list while the map's stamp and count and the tables'
    // generation read the same (the slot's list is made again only when one
    // of them changes), and no rebuild of the table came since (each empties
    // the trails).
    struct Step {
        const VarMap* map;
        uint64_t stamp;
        int32_t count;
        uint32_t generation;
        size_t slot;
        View view;
    };
    Slot& Find(VarMap* map, uint32_t generation);
    void BeginWalk(WalkKind kind);
    void EndWalk(WalkKind kind) { --active_[kind]; }
    // Copies the trail's lists into the kind's block, in the trail's order;
    // a step whose slot's list is no longer the one it found is dropped.
    void MakeBlock(WalkKind kind);
    // The slots the trails find are used in the turn of the trail's last walk.
    void MarkTrailsUsed();
    static size_t Hash(uint64_t stamp) { return size_t((stamp * 0x9E3779B97F4A7C15ull) >> 20); }
    void Grow() { Rebuild(slots_.empty() ? 1024 : slots_.size() * 2); }
    // Keeps the slots used this turn or the one before.
    void Rebuild(size_t size);
    std::vector<Slot> slots_;
    std::vector<std::pair<int32_t, const RValue*>> scratch_;
    std::vector<Step> trails_[2];
    std::vector<SortedVariable> blocks_[2];
    bool blockStale_[2] = {false, false};  // a list of the trail is not in the block
    int32_t active_[2] = {0, 0};           // the walks under way
    uint32_t trailTurn_[2] = {0, 0};       // the turn of each kind's last walk
    size_t live_ = 0;
    size_t writtenThisTurn_ = 0;  // the lists writers asked for since the turn began
    uint32_t turn_ = 1;
};

// The one cache (main thread).
SortedVariableCache& SortedVariables();

}  // namespace Rollback
