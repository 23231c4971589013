#include "runner/rollback/sorted_variables.h"

#include <algorithm>

#include "runner/core/variables.h"

namespace Rollback {

namespace {

// The names by id, made again when the variable tables' generation changes.
class WrittenNames {
public:
    const WrittenName* Of(int32_t id, uint32_t generation) {
        if (generation != generation_) {
            byId_.Clear();
            used_ = 0;
            generation_ = generation;
        }
        auto [held, added] = byId_.Emplace(id, nullptr);
        if (!added) return *held;
        if (used_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<WrittenName[]>(kChunk));
        WrittenName& entry = chunks_[used_ / kChunk][used_ % kChunk];
        ++used_;
        entry = WrittenName{};
        const char* name = Variable_GetName(id);
        entry.id = id;
        entry.name = name;
        entry.length = name ? uint32_t(std::strlen(name) + 1) : 0;
        if (name && entry.length <= kPaddedName) {
            std::memcpy(entry.padded, name, entry.length);
            // The reader takes a name back to the id Variable_FindOrAddId
            // gives it: only a name that gives this id is compared.
            if (Variable_FindId(name) == id) {
                entry.words = (entry.length + 7) / 8;
                const uint32_t tail = entry.length - 8 * (entry.words - 1);
                entry.lastMask = tail == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * tail)) - 1;
            }
        }
        *held = &entry;
        return &entry;
    }

private:
    static constexpr size_t kChunk = 256;
    FlatTable<int32_t, const WrittenName*> byId_;
    std::vector<std::unique_ptr<WrittenName[]>> chunks_;
    size_t used_ = 0;
    uint32_t generation_ = 0;
};
WrittenNames g_writtenNames;

}  // namespace

SortedVariableCache::View SortedVariableCache::Of(VarMap* map, Walk& walk) {
    const uint32_t generation = Variable_TablesGeneration();
    std::vector<Step>& trail = trails_[walk.kind_];
    const size_t place = walk.next_++;
    if (walk.kind_ == kWriting) ++writtenThisTurn_;
    if (place < trail.size()) {
        const Step& step = trail[place];
        // The slot is not written here (a write to it would wait for its
        // memory): the slots the trails find count as used in the turn their
        // last walk was in, which a rebuild of the table marks.
        if (step.map == map && step.stamp == map->stamp && step.stamp && step.count == map->count &&
            step.generation == generation)
            return step.view;
    }
    Slot& slot = Find(map, generation);
    const View view{slot.vars.data(), slot.vars.size()};
    const Step step{map, slot.stamp, slot.count, generation, size_t(&slot - slots_.data()), view};
    if (place < trail.size()) trail[place] = step;
    else if (place == trail.size()) trail.push_back(step);
    blockStale_[walk.kind_] = true;
    return view;
}

SortedVariableCache::Walk::Walk(WalkKind kind) : kind_(kind) { SortedVariables().BeginWalk(kind); }
SortedVariableCache::Walk::~Walk() { SortedVariables().EndWalk(kind_); }

void SortedVariableCache::BeginWalk(WalkKind kind) {
    trailTurn_[kind] = turn_;
    if (active_[kind]++ == 0 && blockStale_[kind]) MakeBlock(kind);
}

void SortedVariableCache::MakeBlock(WalkKind kind) {
    std::vector<Step>& trail = trails_[kind];
    std::vector<SortedVariable>& block = blocks_[kind];
    size_t total = 0;
    for (Step& step : trail) {
        const Slot& slot = slots_[step.slot];
        // The slot's list was made again since (or the slot is another map's):
        // the step no longer finds anything.
        if (slot.stamp != step.stamp || slot.count != step.count || slot.generation != step.generation) step.map = nullptr;
        else total += slot.vars.size();
    }
    block.clear();
    block.reserve(total);
    for (Step& step : trail) {
        if (!step.map) continue;
        const std::vector<SortedVariable>& vars = slots_[step.slot].vars;
        const size_t at = block.size();
        block.insert(block.end(), vars.begin(), vars.end());
        step.view = View{block.data() + at, vars.size()};
    }
    blockStale_[kind] = false;
}

SortedVariableCache::Slot& SortedVariableCache::Find(VarMap* map, uint32_t generation) {
    const uint64_t stamp = map->CacheStamp();
    if ((live_ + 1) * 2 > slots_.size()) Grow();
    Slot* slot = nullptr;
    for (size_t i = Hash(stamp) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& s = slots_[i];
        if (s.stamp == stamp || s.stamp == 0) {
            slot = &s;
            break;
        }
    }
    if (slot->stamp == 0) {
        slot->stamp = stamp;
        slot->count = -1;
        slot->vars.clear();
        ++live_;
    }
    slot->used = turn_;
    if (slot->count != map->count || slot->generation != generation) {
        slot->count = map->count;
        slot->generation = generation;
        std::vector<std::pair<int32_t, const RValue*>>& sorted = scratch_;
        sorted.clear();
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (int32_t(e.hash) > 0) sorted.emplace_back(e.id, e.cell);
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<SortedVariable>& vars = slot->vars;
        vars.clear();
        for (const auto& [id, cell] : sorted) vars.push_back({cell, g_writtenNames.Of(id, generation)});
    }
    return *slot;
}

void SortedVariableCache::MarkTrailsUsed() {
    for (int kind : {kWriting, kReading})
        for (const Step& step : trails_[kind])
            if (step.map) slots_[step.slot].used = std::max(slots_[step.slot].used, trailTurn_[kind]);
}

void SortedVariableCache::NextTurn() {
    // The maps the last save wrote are the ones its walks asked for.
    if (live_ > 2 * writtenThisTurn_ + 1024) Rebuild(slots_.size());
    ++turn_;
    writtenThisTurn_ = 0;
}

void SortedVariableCache::Rebuild(size_t size) {
    // The slots move: no trail holds. (A walk under way keeps the lists it
    // was given: the slots' lists move with them, the blocks stay.)
    MarkTrailsUsed();
    for (std::vector<Step>& trail : trails_) trail.clear();
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(size);
    live_ = 0;
    for (Slot& s : old) {
        if (s.stamp == 0 || s.used + 1 < turn_) continue;
        for (size_t i = Hash(s.stamp) & (size - 1);; i = (i + 1) & (size - 1))
            if (slots_[i].stamp == 0) {
                slots_[i] = std::move(s);
                ++live_;
                break;
            }
    }
}

namespace {
SortedVariableCache g_sortedVariables;
}  // namespace

SortedVariableCache& SortedVariables() { return g_sortedVariables; }

}  // namespace Rollback
