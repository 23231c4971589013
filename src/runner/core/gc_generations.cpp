// Generations and their remembered sets: the generation records, the sets
// taken aside for queueing, the split of generation 0's set when the young
// walk starts, the rotation when an old collection promotes.
//
// Invariants:
// - An object whose remembered bit is set is in the set of its own
//   generation (the live set, or one taken aside or being split whose cursor
//   has not reached its entry); every removal from the sets clears the bits.
// - A young object referenced from an older one is in the remembered sets
//   (the write barrier, gc_marking.cpp, puts it there; the split drops only
//   entries nothing older than generation 1 stored).
// - A set taken aside is read front to back by its cursor, which zeroes each
//   entry it moves: the array comes out clean for reuse.
// CheckRememberedSets reads the first two at the end of each young marking
// where the checks are on (kv_invariant.h).

#include "runner/core/gc_internal.h"

namespace collector {

// ---- generation records -----------------------------------------------------------------

void ResetRecord(GCGenerationRecord& r, bool keepHistory) {
    r.rootCount = 0;
    r.minIndex = INT_MAX;
    r.maxIndex = -1;
    r.baseTouched = r.baseCollected = r.touched = r.collected = 0;
    r.prevMaxAge = r.maxAge = r.refGeneration = 0;
    r.collectRatio = 4096.0f;
    if (!keepHistory) {
        r.lastCollectFrame = -1;
        r.traversalTime = r.prevTraversalTime = -1;
    }
}

namespace {

// ---- remembered sets taken aside --------------------------------------------------------

// A set taken aside is emptied front to back by a cursor: each entry read goes
// where it belongs (back to its generation's live set, or for generation 0's
// set split at the start of the young walk, to the set of the generation its
// object ends in) and its place is zeroed, so the work is spread over the
// pieces that read it and the array comes out clean for reuse. Until the
// cursor reaches an entry it still counts as a member of the set it is going
// to: a removal meanwhile empties it (key null, hash kept, so the probe runs
// through it stay whole).

// An object leaves the sets of generations 0..own (many) or of own alone: its
// entry in a set being emptied is emptied too. Generation 0's set being split
// holds objects bound for their own set, which every removal includes.
void TombstoneTaken(ZZObjectBase* o, int32_t own, bool many) {
    for (MarkState* m : kMarkStates) {
        if (!m->frozen) continue;
        const int32_t k = m->frozenGeneration;
        if (many ? k > own : k != own) continue;
        if (auto* e = m->frozen->FindUnread(o, m->frozenCursor)) {
            e->key = nullptr;
            e->value = nullptr;
            ++m->frozenTombstones;
        }
    }
    if (g.splitOne && (many ? own >= 1 : own == 1)) {
        if (auto* e = g.splitOne->FindUnread(o, g.splitOneCursor)) e->key = e->value = nullptr;
    }
    if (g.splitting) {
        if (auto* e = g.splitting->FindUnread(o, g.splitCursor)) e->key = e->value = nullptr;
    }
}

}  // namespace

// The capacity of the empty set that takes the place of one taken aside. The
// queueing refills it entry by entry while stores keep arriving: a set that
// is filling up (past 40 %; small ones rebuild quickly) gets one of twice the
// size (it grows in pieces, with the queueing, instead of being rebuilt in
// one go once the stores overflow it); a very sparse one (under 1/16) gets
// one a quarter full, and a large one under 1/8 half its size (a rebuild
// would read every entry in one step: this is how sets shrink).
int32_t ReplacementCapacity(const GCRememberedSet* set) {
    const int32_t c = set->capacity;
    const int64_t n = set->count;
    if (c >= kGrowAsideCapacity && n * 10 > int64_t(c) * 4 && c <= (INT32_MAX >> 1)) return c * 2;
    if (c > 16 && n * 16 < c) {
        int32_t p = 16;
        while (p < n * 4) p <<= 1;
        return p;
    }
    if (c > kShrinkCapacityLimit && n * 8 < c) return c / 2;
    return c;
}

// Takes the remembered set of the generation aside for queueing; stores
// meanwhile go to an empty one, which the queueing refills.
void TakeRememberedSet(MarkState& m, int32_t generation) {
    GCRememberedSet*& live = g.gens[generation].rememberedSet;
    m.frozen = nullptr;
    m.frozenCursor = m.frozenTombstones = 0;
    m.frozenGeneration = generation;
    if (live->count == 0) return;
    m.frozen = live;
    live = CleanSet(ReplacementCapacity(live));
}

// The set taken aside is read through: it goes back to the clean ones.
void RetireTaken(MarkState& m) {
    KeepCleanSet(m.frozen);
    m.frozen = nullptr;
    m.frozenTombstones = 0;
}

// Puts what the cursor has not read yet back into the live set at once (a
// collection left part way: forced, reset or torn down).
void ReturnRememberedSet(MarkState& m) {
    GCRememberedSet* taken = m.frozen;
    if (!taken) return;
    GCRememberedSet* live = g.gens[m.frozenGeneration].rememberedSet;
    void *key, *value;
    while (m.frozenCursor < taken->capacity)
        if (TakeEntry(taken, m.frozenCursor, &key, &value)) live->Insert(key, value);
    RetireTaken(m);
}

// Removes the object from the sets its remembered bits say it is in.
void ForgetByBits(ZZObjectBase* o) {
    const uint32_t bits = o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    if (!bits) return;
    const int32_t own = OwnSet(o);
    const bool many = bits & OBJECT_FLAG_REMEMBERED_MANY;
    if (many) {
        for (int32_t k = 0; k <= own; ++k) g.gens[k].rememberedSet->Remove(o);
    } else {
        g.gens[own].rememberedSet->Remove(o);
    }
    TombstoneTaken(o, own, many);
    o->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    o->rememberedBy = 0;
}

namespace {
// Whether the object has an entry in the set of its own generation: the live
// one, or the part of one taken aside or being split that its cursor has not
// read yet.
bool InOwnSet(ZZObjectBase* o) {
    const int32_t own = OwnSet(o);
    if (g.gens[own].rememberedSet->Find(o)) return true;
    for (const MarkState* m : kMarkStates)
        if (m->frozen && m->frozenGeneration == own && m->frozen->FindUnread(o, m->frozenCursor)) return true;
    if (g.splitting && own <= 1 && g.splitting->FindUnread(o, g.splitCursor)) return true;
    return g.splitOne && own == 1 && g.splitOne->FindUnread(o, g.splitOneCursor);
}
}  // namespace

// The sets' invariants (above), over every object of generation 1 and up and
// what its variables and elements reference (an engine object's own lists are
// left out): a younger object it references is remembered, in its own set.
// Read at the end of each young collection's marking, before its dead set is
// freed (the young collection does not trace the older generations: it would
// free such an object while it is referenced).
void CheckRememberedSets() {
    if (!g.enabled) return;  // the barrier is off
    const auto check = [](const ZZObjectBase* c, const RValue* v) {
        ZZObjectBase* o = nullptr;
        switch (RValue_GetKind(v)) {
        case KIND_ARRAY:
            if (v->arr) o = v->arr->holder;
            break;
        case KIND_OBJECT:
        case KIND_ACCESSOR:
            o = v->obj;
            break;
        default:
            return;
        }
        if (!o || o->tableIndex < 0 || o->generation >= c->generation) return;
        KV_INVARIANT(o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY));
        KV_INVARIANT(InOwnSet(o));
    };
    const ObjectTable& t = g.table;
    for (int32_t slot = 0; slot < t.capacity; ++slot) {
        const ZZObjectBase* c = t.slots[slot];
        if (!c || c->generation == 0 || AwaitingFree(c)) continue;
        if (const VarMap* map = c->varMap)
            for (int32_t i = 0; i < map->capacity; ++i)
                if (map->entries[i].hash) check(c, map->entries[i].cell);
        if (c->objectKind == OBJECT_KIND_ARRAY_HOLDER)
            if (const ArrayRecord* r = static_cast<const GCArrayThing*>(c)->record; r && r->elements)
                for (int32_t i = 0; i < r->length; ++i) check(c, &r->elements[i]);
    }
}

// ---- remembered-set rotation ------------------------------------------------------------

// Generations 0..R move up by one: the set of R joins the one of R + 1, the
// sets below move up and generation 0 gets an empty set. (Containers are in
// the sets of every generation between theirs and their contents': the sets
// shift together with a promotion of every generation below R + 1.)
void RotateRememberedSets(int32_t R) {
    GCRememberedSet* emptied = g.gens[R].rememberedSet;
    GCRememberedSet* into = g.gens[R + 1].rememberedSet;
    // The smaller set is poured into the larger one, so a large set is
    // neither reinserted entry by entry nor regrown by doubling.
    if (into->count < emptied->count) std::swap(into, emptied);
    emptied->ForEach([&](GCRememberedSet::Entry& e) { into->Insert(e.key, e.value); });
    for (int32_t k = R; k >= 1; --k) g.gens[k].rememberedSet = g.gens[k - 1].rememberedSet;
    emptied->Clear();
    g.gens[R + 1].rememberedSet = into;
    g.gens[0].rememberedSet = emptied;
}

// ---- statistics -------------------------------------------------------------------------

void RecordStatistics(int32_t gen, int32_t touched, int32_t collected, int32_t maxAge, int32_t frame) {
    GCGenerationRecord& rec = g.gens[gen];
    rec.collected = collected;
    if (rec.lastCollectFrame == -1) {
        rec.baseCollected = collected;
        rec.baseTouched = touched;
        rec.refGeneration = gen;
    } else if (frame > rec.lastCollectFrame + 1) {
        rec.refGeneration = gen;
        for (int32_t k = gen + 1; k < GC_GENERATIONS; ++k) {
            if (g.gens[k].lastCollectFrame <= rec.lastCollectFrame) continue;
            rec.baseTouched = touched;
            rec.collectRatio = touched ? static_cast<float>(collected) / static_cast<float>(touched) : 4096.0f;
            rec.prevMaxAge = rec.maxAge;
            rec.refGeneration = k;
        }
    }
    rec.maxAge = maxAge;
    rec.lastCollectFrame = frame;
    rec.touched = touched;
}

namespace {

// ---- the split of generation 0's set ----------------------------------------------------

// The capacity of the set that takes generation 1's place at the split, or 0
// when its own set has room for what is coming.
int32_t SplitOneCapacity() {
    const GCRememberedSet* one = g.gens[1].rememberedSet;
    const int64_t coming = int64_t(one->count) + g.gens[0].rememberedSet->count;
    if (coming <= one->growThreshold) return 0;
    int64_t capacity = one->capacity;
    while (capacity * 5 < coming * 10 && capacity < (int64_t(1) << 30)) capacity *= 2;  // at most half full
    return static_cast<int32_t>(capacity);
}

}  // namespace

// Whether the split can start with the sets it takes at hand; otherwise they
// are ordered from the thread (a fresh set of a megabyte is hundreds of page
// faults, or a dirty one cleared in one go, inside the slice).
bool SplitStorageReady() {
    const GCRememberedSet* zero = g.gens[0].rememberedSet;
    if (zero->count == 0 || !g_threadRunning.load(std::memory_order_relaxed)) return true;
    bool ready = true;
    for (const int32_t capacity : {zero->capacity, SplitOneCapacity()}) {
        if (capacity == 0 || CleanSetAtHand(capacity)) continue;
        ready = false;
        if (OrderStorage(SetBytes(capacity))) WakeThreadIfAsleep();
    }
    return ready;
}

// Generation 0's remembered set splits: the objects the walk promotes go to
// generation 1's, those made during the collection stay (the barrier put
// both where either end would need them). The set is read in pieces while the
// walk runs; until the cursor reaches an entry, the remembered bit stands for
// it. An old collection does not start meanwhile (it would take generation
// 1's set aside without the entries still to come). When those entries would
// overflow generation 1's set, a larger empty one takes its place and the
// old one is moved into it in pieces too (a rebuild would move every entry,
// into fresh memory, in one step).
void BeginSplit() {
    GCRememberedSet* set = g.gens[0].rememberedSet;
    if (set->count == 0) return;
    const int32_t capacity = SplitOneCapacity();
    g.splitting = set;
    g.splitCursor = 0;
    g.gens[0].rememberedSet = CleanSet(set->capacity);
    GCRememberedSet*& one = g.gens[1].rememberedSet;
    if (capacity == 0) return;
    GCRememberedSet* larger = CleanSet(capacity);
    if (one->count == 0) {
        KeepCleanSet(one);
    } else {
        g.splitOne = one;
        g.splitOneCursor = 0;
    }
    one = larger;
}

namespace {

// Moves the next entries of the taken set into generation 1's; true when it
// is read through.
bool SplitOneStep(const SliceLimits& limits, bool forced, int32_t& read) {
    GCRememberedSet* set = g.splitOne;
    if (!set) return true;
    void *key, *value;
    while (g.splitOneCursor < set->capacity) {
        if (!SetRoom(g.gens[1].rememberedSet)) return false;
        PrefetchInsertSlot(set, g.splitOneCursor + 8, g.gens[1].rememberedSet);
        if (TakeEntry(set, g.splitOneCursor, &key, &value)) {
            g.gens[1].rememberedSet->Insert(key, value);
            ++read;
        }
        if (!forced && (g.splitOneCursor & 63) == 0 && g.splitOneCursor < set->capacity &&
            limits.Over(Timing_GetMicros(), read))
            return false;
    }
    KeepCleanSet(set);
    g.splitOne = nullptr;
    return true;
}

}  // namespace

// Moves the next entries of the split set; true when it is read through.
// Which set an entry joins depends on its object's generation and creation
// pass: the objects a few entries on are loaded ahead, so that the reads of
// several overlap. At least `minimum` entries a step once the deadline passed.
bool SplitStep(const SliceLimits& limits, bool forced, float minimum) {
    GCRememberedSet* set = g.splitting;
    if (!set) return true;
    constexpr int32_t kAhead = 16;
    SliceLimits splitting = limits;
    splitting.minimumWork = minimum;
    void *key, *value;
    int32_t read = 0;
    if (!SplitOneStep(splitting, forced, read)) return false;
    for (int32_t i = g.splitCursor, end = std::min(set->capacity, g.splitCursor + kAhead); i < end; ++i)
        if (set->entries[i].hash && set->entries[i].key) PrefetchCollectorWords(set->entries[i].key);
    while (g.splitCursor < set->capacity) {
        if (!SetRoom(g.gens[0].rememberedSet) || !SetRoom(g.gens[1].rememberedSet)) return false;
        if (const int32_t ahead = g.splitCursor + kAhead; ahead < set->capacity) {
            const GCRememberedSet::Entry& e = set->entries[ahead];
            if (e.hash && e.key) PrefetchCollectorWords(e.key);
        }
        // Which set an entry joins is known once its object is loaded.
        if (const int32_t near = g.splitCursor + kAhead / 2; near < set->capacity) {
            const GCRememberedSet::Entry& e = set->entries[near];
            if (e.hash && e.key) {
                const auto* o = static_cast<const ZZObjectBase*>(e.key);
                const GCRememberedSet* into = g.gens[EffectiveGeneration(o) == 1 ? 1 : 0].rememberedSet;
                __builtin_prefetch(&into->entries[e.hash & static_cast<uint32_t>(into->mask)], 1);
            }
        }
        if (TakeEntry(set, g.splitCursor, &key, &value)) {
            auto* o = static_cast<ZZObjectBase*>(key);
            // Promoted already, or still to be promoted: generation 1, unless
            // nothing older than generation 1 stored it (its container was
            // promoted with it, or is of generation 1 itself): the entry
            // would root it there for good, however long ago it was replaced.
            if (EffectiveGeneration(o) != 1) {
                g.gens[0].rememberedSet->Insert(key, value);
            } else if ((o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) ==
                           OBJECT_FLAG_REMEMBERED &&
                       o->rememberedBy <= 1) {
                o->flags &= ~OBJECT_FLAG_REMEMBERED;
                o->rememberedBy = 0;
            } else {
                g.gens[1].rememberedSet->Insert(key, value);
            }
            ++read;
        }
        if (!forced && (g.splitCursor & 63) == 0 && g.splitCursor < set->capacity &&
            splitting.Over(Timing_GetMicros(), read))
            return false;
    }
    KeepCleanSet(set);
    g.splitting = nullptr;
    return true;
}

// ---- sparse sets ------------------------------------------------------------------------

// Rebuilds the sparse sets of the generations below `below` up to the
// capacity limit (kShrinkCapacityLimit forced, kShrinkInStep in a slice).
void ShrinkSparseSets(int32_t below, int32_t limit) {
    for (int32_t k = 0; k < below && k < GC_GENERATIONS; ++k) {
        GCRememberedSet* s = g.gens[k].rememberedSet;
        if (s->capacity <= 16 || s->capacity <= 16 * s->count || s->capacity > limit) continue;
        const int32_t wanted = std::max(16, static_cast<int32_t>(static_cast<float>(s->count) * 1.6666666f));
        int32_t p = 16;
        while (p < wanted) p <<= 1;
        if (p <= s->capacity) s->Rebuild(p);
    }
}

}  // namespace collector

using namespace collector;

// ---- generations ------------------------------------------------------------------------

GCGenerationRecord* GC_GetGenerationRecord(int32_t generation) {
    return generation >= 0 && generation < GC_GENERATIONS ? &g.gens[generation] : nullptr;
}

void GCGenerationList_Push(GCGenerationRecord* record, ZZObjectBase* object, bool force) {
    if (!record || !object || (!force && object->generation != record->generation)) return;
    Reserve(record->rootList, record->rootCapacity, record->rootCount + 1, "root list");
    record->rootList[record->rootCount++] = object;
}

void ObjectSet_AddMarked(GCGenerationRecord* record, ZZObjectBase* object) {
    if (!record || !object) return;
    object->flags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
    record->rememberedSet->Insert(object, object);
}

void GC_ForgetObject(ZZObjectBase* object) {
    if (!object || !g.initialised) return;
    const int32_t own = OwnSet(object);
    for (int32_t k = 0; k <= own; ++k)
        if (g.gens[k].rememberedSet) g.gens[k].rememberedSet->Remove(object);
    TombstoneTaken(object, own, true);
    object->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
    object->rememberedBy = 0;
}

uint32_t GC_GetPassCounter() { return g.pass; }

void GC_OnObjectDeleted(ZZObjectBase* object) {
    if (!g.initialised) return;
    if (object->tableIndex >= 0) GCObjectTable_Remove(object);
    if (object->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) GC_ForgetObject(object);
    if (object->flags & (OBJECT_FLAG_QUEUED | OBJECT_FLAG_SCANNING)) DropFromGray(g.old.m, object);
    if (object->flags & (OBJECT_FLAG_YOUNG_QUEUED | OBJECT_FLAG_YOUNG_SCANNING)) DropFromGray(g.young.m, object);
    object->flags &= ~(OBJECT_FLAG_QUEUED | OBJECT_FLAG_SCANNING | OBJECT_FLAG_YOUNG_QUEUED | OBJECT_FLAG_YOUNG_SCANNING);
    // A dispose method may delete an object found dead.
    for (int32_t i = 0; i < g.deadCount; ++i)
        if (g.dead[i] == object) g.dead[i] = nullptr;
    if (g.global == object) g.global = nullptr;
    if (g.container == object) g.container = nullptr;
}

// ---- the highest generation touched -----------------------------------------------------

void GC_TrackMaxGeneration(ZZObjectBase* holder) {
    if (holder && holder->generation > g.highestTouched) g.highestTouched = holder->generation;
}

int32_t GC_GetHighestTouchedGeneration() { return g.highestTouched; }

void GC_ResetHighestTouchedGeneration() { g.highestTouched = -1; }

// ---- generations ------------------------------------------------------------------------

void GC_ResetGenerations() {
    if (!g.initialised) return;
    CompleteAll();
    DrainThread();
    // Forced collections free on this thread: holders a last threaded batch
    // deferred would otherwise wait for a batch that never comes. They go
    // with this thread's own (a dead young object may still count into them).
    MoveDeferredHolders(g_threadDeferral, g_mainDeferral);
    g.target = 0;
    g.frame = 0;
    g.young.abandoned = g.old.abandoned = false;
    g.promotedSinceOld = 0;
    g.stepsSinceOld = 0;
    for (int64_t& w : g.oldWork) w = 0;
    g.oldLive = 0;
    g.nextOldGeneration = 1;
    for (GCGenerationRecord& r : g.gens) {
        // The barrier trusts the remembered bits: they leave with the entries.
        r.rememberedSet->ForEach([](GCRememberedSet::Entry& e) {
            auto* o = static_cast<ZZObjectBase*>(e.key);
            o->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
            o->rememberedBy = 0;
        });
        r.rememberedSet->Clear();
        ResetRecord(r, true);
    }
}
