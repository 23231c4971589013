// Marking: the gray lists, the queueing of remembered sets taken aside, the
// objects' Mark methods, the write barrier and the context stack.
//
// Invariants:
// - An object is queued at most once per marking (its queued flag stays set
//   while an entry names it), and a marking never queues again what it has
//   marked (lastMarkPass at or past its pass) or what was made after it
//   started: so marking ends.
// - An array holder read in pieces carries the scanning flag exactly while
//   its next piece waits in the gray list; whoever moves elements without the
//   barrier first finishes it (GC_ArrayElementsMoving).
// - The barrier: a store into a container the marking has reached (or made
//   during it) queues the stored object; a store of a younger object into an
//   older one remembers it (see gc_generations.cpp).

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

const char* const kCopyReason = "You are copying a struct/array to another struct/array or a data structure on a thread";

// Elements of a large array marked per piece, and remembered-set entries
// queued per piece. Queueing an element mostly waits for its object's line
// (about as long as marking a small struct takes): a piece counts for half
// its elements, so the clock is read after each one.
constexpr int32_t kArrayPiece = 128;

constexpr int32_t kArrayElementsPerUnit = 2;

constexpr int32_t kRememberedPiece = 128;

}  // namespace

// ---- marking ----------------------------------------------------------------------------

void AppendGray(MarkState& m, ZZObjectBase* o, uint8_t kind, bool young) {
    if (m.grayResume == m.grayCount) {
        m.grayResume = m.grayCount = 0;  // all read: start over at the front
    } else if (m.grayCount == m.grayCapacity && m.grayResume >= m.grayCapacity / 2) {
        const int32_t left = m.grayCount - m.grayResume;
        std::memmove(m.gray, m.gray + m.grayResume, sizeof(GrayEntry) * size_t(left));
        m.grayResume = 0;
        m.grayCount = left;
    }
    Reserve(m.gray, m.grayCapacity, m.grayCount + 1, "gray list");
    m.gray[m.grayCount++] = {o, kind, static_cast<uint8_t>(young ? 1 : 0)};
}

// Queues an object for the marking: nothing when it is queued or marked
// already, nor (unless it is a root) when its generation is past the gate.
void Push(MarkState& m, ZZObjectBase* o, bool root) {
    const uint32_t queued = QueuedFlag(m);
    if (!o || (o->flags & queued) || AtOrAfter(o->lastMarkPass, m.pass)) return;
    if (!root && o->generation > m.gate) return;
    o->flags |= queued;
    AppendGray(m, o, kGrayObject, root);
}

// Clears what a marking left queued (an abandoned or restarted collection).
void ClearGray(MarkState& m) {
    const uint32_t queued = QueuedFlag(m), scanning = ScanningFlag(m);
    for (int32_t i = m.grayResume; i < m.grayCount; ++i)
        if (ZZObjectBase* o = m.gray[i].object) o->flags &= ~(m.gray[i].kind == kGrayArrayPiece ? scanning : queued);
    m.grayCount = m.grayResume = 0;
}

// Empties the entries of the gray list that name the object.
void DropFromGray(MarkState& m, const ZZObjectBase* o) {
    for (int32_t i = m.grayResume; i < m.grayCount; ++i)
        if (m.gray[i].object == o) m.gray[i].object = nullptr;
}

namespace {

// Loads what queueing a value reads: the object's line holding its flags and
// generation, or an array's record.
[[gnu::always_inline]] inline void PrefetchValueTarget(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        if (v->obj) __builtin_prefetch(reinterpret_cast<const char*>(v->obj) + 64);
        break;
    case KIND_ARRAY:
        if (v->arr) __builtin_prefetch(v->arr);
        break;
    default:
        break;
    }
}

// Reads up to `limit` more elements of an array the marking reads in pieces;
// returns how many.
int32_t MarkArrayPart(GCArrayThing* holder, MarkState& m, int32_t limit) {
    ArrayRecord* r = holder->record;
    int32_t& resume = holder->markResume[m.young ? 1 : 0];
    if (!r || !r->elements) {
        resume = 0;
        return 0;
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(r->length, int64_t(resume) + limit));
    int32_t i = resume;
    for (; i < end; ++i) {
        // What queueing an element reads (its object's flags, its array's
        // record) is loaded some elements ahead.
        if (i + 16 < end) PrefetchValueTarget(&r->elements[i + 16]);
        GC_MarkValue(&r->elements[i], holder);
    }
    const int32_t done = i - resume;
    resume = i;
    return done;
}

// The next piece of an array; queues the piece after it while elements are left.
int32_t ContinueArray(GCArrayThing* holder, MarkState& m) {
    const uint32_t scanning = ScanningFlag(m);
    if (!(holder->flags & scanning)) return 0;  // finished before its elements moved
    const int32_t done = MarkArrayPart(holder, m, kArrayPiece);
    if (holder->record && holder->markResume[m.young ? 1 : 0] < holder->record->length)
        AppendGray(m, holder, kGrayArrayPiece, false);
    else
        holder->flags &= ~scanning;
    return done;
}

}  // namespace

// The engine roots of this slice, queued as roots of the marking.
void PushRoots(MarkState& m, GCGenerationRecord& rec) {
    rec.rootCount = 0;
    if (g.rootsHook) {
        ZZObjectBase* roots[3] = {nullptr, nullptr, nullptr};
        const int32_t n = std::clamp(g.rootsHook(roots), 0, 3);
        for (int32_t i = 0; i < n; ++i) GCGenerationList_Push(&rec, roots[i], true);
    }
    for (int32_t i = 0; i < rec.rootCount; ++i) Push(m, rec.rootList[i], true);
    // What the running code holds on the context stack (the new struct of a
    // constructor under way, the locals of the open frames) is a root too: a
    // collection asked for in the middle of a script must not free it. Between
    // frames the stack is empty.
    const GCContextStack& c = g_GCContextStack;
    for (int32_t i = 0; i < c.count; ++i) Push(m, c.entries[i], true);
}

namespace {

// Queues the next entries of the remembered set taken aside, moving each back
// into the live set; returns how many entries it read, or -1 when a piece run
// by an allocation stopped because the live set would have to grow.
int32_t QueueRemembered(MarkState& m, int32_t limit) {
    GCRememberedSet* set = m.frozen;
    GCRememberedSet* live = g.gens[m.frozenGeneration].rememberedSet;
    int32_t read = 0;
    // The objects of the next entries are loaded ahead (queueing reads their flags).
    for (int32_t i = m.frozenCursor, end = std::min(set->capacity, m.frozenCursor + 2 * limit); i < end; ++i)
        if (set->entries[i].hash && set->entries[i].key)
            PrefetchCollectorWords(set->entries[i].key);
    void *key, *value;
    while (m.frozenCursor < set->capacity && read < limit) {
        if (!SetRoom(live)) return -1;
        PrefetchInsertSlot(set, m.frozenCursor + 8, live);
        if (!TakeEntry(set, m.frozenCursor, &key, &value)) continue;
        ++read;
        live->Insert(key, value);
        auto* o = static_cast<ZZObjectBase*>(key);
        if (o->generation == m.frozenGeneration)
            m.maxAge = std::max(m.maxAge, static_cast<int32_t>(m.pass - o->creationPass));
        Push(m, o, true);
    }
    if (m.frozenCursor >= set->capacity) RetireTaken(m);
    return read;
}

// What marking a struct reads lies in separate blocks, each found through the
// one before: the object, its variable map, the map's entries, the cells. The
// objects further down the gray list are loaded in stages, one block a stage,
// so that the loads of several objects overlap instead of waiting in turn.
constexpr int32_t kAheadObject = 12, kAheadMap = 8, kAheadEntries = 4, kAheadCells = 2;

inline const ZZObjectBase* GrayObjectAt(const MarkState& m, int32_t i) {
    if (i >= m.grayCount) return nullptr;
    const GrayEntry& e = m.gray[i];
    return e.kind == kGrayObject ? e.object : nullptr;
}

[[gnu::always_inline]] inline void PrefetchGrayAhead(const MarkState& m) {
    const int32_t r = m.grayResume;
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadObject)) {
        __builtin_prefetch(o);
        __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(o) + 119);
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadMap)) {
        if (o->varMap) __builtin_prefetch(o->varMap);
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadEntries)) {
        if (const VarMap* map = o->varMap) {
            __builtin_prefetch(map->entries);
            if (map->capacity > 4) __builtin_prefetch(map->entries + 4);
        }
    }
    if (const ZZObjectBase* o = GrayObjectAt(m, r + kAheadCells)) {
        if (const VarMap* map = o->varMap; map && map->capacity <= 16) {
            for (int32_t i = 0; i < map->capacity; ++i)
                if (map->entries[i].hash) __builtin_prefetch(map->entries[i].cell);
        }
    }
}

// What an assist (a step taken in the middle of the program's work, see
// Assist) may mark: objects whose marking reads nothing but their variables
// and elements. An engine object's lists may be half changed there: it waits
// for the next slice. (Arrays are safe: whoever moves elements without the
// barrier finishes a partly read array first, and a sort that calls scripts
// holds the assists off while it moves them.)
inline bool AssistMayMark(const GrayEntry& e) {
    return e.kind == kGrayArrayPiece || PlainKind(e.object->objectKind);
}

}  // namespace

// Marks from the gray list and the remembered set being queued until both are
// empty (true) or the slice is over (false). The time is read every 32
// entries (a piece of an array counts for half its elements) and
// after each piece of the remembered set; what a marking marks is never
// queued again in its pass (and what is made meanwhile is never queued), so
// marking ends.
bool MarkStep(MarkState& m, const SliceLimits& limits, bool forced) {
    MarkingScope scope(&m);
    const uint32_t queued = QueuedFlag(m);
    int32_t processed = 0, work = 0;
    const auto over = [&]() { return !forced && limits.Over(Timing_GetMicros(), processed); };
    for (;;) {
        while (m.grayResume < m.grayCount) {
            PrefetchGrayAhead(m);
            if (!GrayRoom(m)) {
                m.processed = processed;
                return false;
            }
            const GrayEntry e = m.gray[m.grayResume++];
            if (!e.object) continue;  // deleted by its owner, or dead to the young collection
            if (g.assisting && !AssistMayMark(e)) {
                Reserve(g.deferredGray, g.deferredCapacity, g.deferredCount + 1, "gray list");
                g.deferredGray[g.deferredCount++] = e;
                continue;
            }
            // A piece of an array counts as half its elements, for the clock
            // and for the work done.
            int32_t units = 1;
            if (e.kind == kGrayArrayPiece) {
                units = std::max(1, ContinueArray(static_cast<GCArrayThing*>(e.object), m) / kArrayElementsPerUnit);
            } else {
                g.markingRoot = e.young != 0;
                e.object->Mark(g.table.oldMarks, g.table.capacity);
                g.markingRoot = false;
                e.object->flags &= ~queued;
            }
            processed += units;
            work += units;
            if (work >= kTimeCheckInterval) {
                work = 0;
                if (over()) {
                    m.processed = processed;
                    return false;
                }
            }
        }
        if (!m.frozen) break;
        if (QueueRemembered(m, kRememberedPiece) < 0 || over()) {
            m.processed = processed;
            return false;
        }
    }
    m.grayCount = m.grayResume = 0;
    m.processed = processed;
    return true;
}

}  // namespace collector

using namespace collector;

// ---- object marking (the base behaviour of ZZObjectBase) --------------------------------

bool ZZObjectBase::Mark(uint32_t*, int32_t) {
    MarkState* m = g.ctx;
    if (!m) return false;
    const bool root = g.markingRoot;
    g.markingRoot = false;
    if (!root && generation > m->gate) return false;
    if (AtOrAfter(lastMarkPass, m->pass)) return false;
    lastMarkPass = m->pass;
    ++m->touched;
    flags &= ~OBJECT_FLAG_DISPOSED;
    const int32_t slot = tableIndex;
    if (slot >= 0 && slot < g.table.capacity) {
        if (m->young && generation == 0) SetBit(g.table.youngMarks, slot);
        // The old collection's mark, when this marking counts for it (the
        // young one marks later than the old one started).
        if (OldMarking() && slot >= g.old.sweepMin && slot < g.old.sweepEnd && AtOrAfter(m->pass, g.old.m.pass))
            SetBit(g.table.oldMarks, slot);
    }
    if (objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(this);
        GC_MarkValue(&method->localsReceiver, this);
        GC_MarkValue(&method->boundSelf, this);
        GC_GrayPush(method->statics, false);
    }
    GC_GrayPush(prototype, false);
    if (VarMap* map = varMap) {
        for (int32_t i = 0; i < map->capacity; ++i)
            if (map->entries[i].hash) GC_MarkValue(map->entries[i].cell, this);
    }
    for (uint32_t i = 0; i < weakRefCount; ++i) GC_GrayPush(weakRefs[i], false);
    return true;
}

bool ZZObjectBase::MarkOnlyThis(uint32_t*, int32_t) {
    const MarkState* m = g.ctx ? g.ctx : &g.old.m;
    if (AtOrAfter(lastMarkPass, m->pass)) return false;
    lastMarkPass = m->pass;
    const int32_t slot = tableIndex;
    if (slot >= 0 && slot < g.table.capacity) {
        if (m->young && generation == 0) SetBit(g.table.youngMarks, slot);
        if (OldMarking() && slot >= g.old.sweepMin && slot < g.old.sweepEnd && AtOrAfter(m->pass, g.old.m.pass))
            SetBit(g.table.oldMarks, slot);
    }
    return true;
}

void ZZObjectBase::MarkChildren(uint32_t* bitmap, int32_t bitmapBits) {
    if (prototype) prototype->MarkOnlyThis(bitmap, bitmapBits);
    if (VarMap* map = varMap) {
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash) continue;
            const uint32_t kind = RValue_GetKind(e.cell);
            if ((kind == KIND_OBJECT || kind == KIND_ACCESSOR) && e.cell->obj) e.cell->obj->MarkOnlyThis(bitmap, bitmapBits);
        }
    }
}

void GC_GrayPush(ZZObjectBase* object, bool young) {
    if (!object || !g.ctx) return;
    if (g.ctx == &g.young.m) {
        // What the young collection finds of the old one's generations is
        // queued there, so its marks count for both.
        if (young || object->generation == 0) Push(g.young.m, object, young);
        else if (OldMarking() && AtOrAfter(g.young.m.pass, g.old.m.pass)) Push(g.old.m, object, false);
    } else {
        Push(*g.ctx, object, young);
    }
}

void GC_MarkValue(const RValue* value, ZZObjectBase*) {
    switch (RValue_GetKind(value)) {
    case KIND_ARRAY:
        if (value->arr) GC_GrayPush(value->arr->holder, false);
        break;
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        GC_GrayPush(value->obj, false);
        break;
    default:
        break;
    }
}

void GC_MarkArrayElements(GCArrayThing* holder) {
    MarkState* m = g.ctx;
    if (!m || !holder) return;
    holder->markResume[m->young ? 1 : 0] = 0;
    ArrayRecord* r = holder->record;
    if (!r || r->length <= kArrayPiece) {
        MarkArrayPart(holder, *m, INT_MAX);
        return;
    }
    MarkArrayPart(holder, *m, kArrayPiece);
    holder->flags |= ScanningFlag(*m);
    AppendGray(*m, holder, kGrayArrayPiece, false);
}

void GC_ArrayElementsMoving(GCArrayThing* holder) {
    if (!holder) return;
    for (MarkState* m : kMarkStates) {
        const uint32_t scanning = ScanningFlag(*m);
        if (!(holder->flags & scanning)) continue;
        MarkingScope scope(m);
        MarkArrayPart(holder, *m, INT_MAX);
        holder->flags &= ~scanning;
    }
}

// ---- barrier and context stack ----------------------------------------------------------

void GC_WriteBarrier(ZZObjectBase* c, ZZObjectBase* o) {
    if (!g.enabled) return;
    Thread_CheckMain(kCopyReason);
    if (!c || !o) return;
    // A collection that is marking queues o when it has not reached it yet
    // and may still free it: at once when c is marked (or new) to it, else
    // when the store is into an older object (below).
    bool oldCandidate = false, youngCandidate = false;
    if (OldMarking()) {
        const uint32_t pass = g.old.m.pass;
        oldCandidate = !AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) &&
                       o->generation <= g.old.m.gate;
        if (oldCandidate && (AtOrAfter(c->lastMarkPass, pass) || AtOrAfter(c->creationPass, pass))) {
            Push(g.old.m, o, false);
            oldCandidate = false;
        }
    }
    if (YoungMarking()) {
        const uint32_t pass = g.young.m.pass;
        youngCandidate = !AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) && o->generation == 0;
        if (youngCandidate && (AtOrAfter(c->lastMarkPass, pass) || AtOrAfter(c->creationPass, pass))) {
            Push(g.young.m, o, false);
            youngCandidate = false;
        }
    }
    const int32_t cg = EffectiveGeneration(c), og = EffectiveGeneration(o);
    int32_t top = cg;  // c enters the sets of generations og + 1 .. top - 1
    if (g.young.phase == kMarking || g.young.phase == kDisposeScan) {
        // Until its walk starts the young collection may still be left: a
        // store is remembered both for the generations the two objects have
        // now and for those they end in if it goes on (what it found in
        // generation 0 then in 1). Generation 0's set splits when the walk
        // starts.
        const int32_t cEnd = cg + (BeforeYoung(c) ? 1 : 0), oEnd = og + (BeforeYoung(o) ? 1 : 0);
        if (cg <= og && cEnd <= oEnd) return;
        top = std::max(cg, cEnd);
    } else if (cg <= og) {
        return;
    }
    // Bit 5 alone means o already sits in its own generation's set (the sets
    // rotate with promotion, and every removal clears the bit): a repeated
    // store skips the hash.
    if ((o->flags & (OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)) != OBJECT_FLAG_REMEMBERED) {
        o->flags |= OBJECT_FLAG_REMEMBERED;
        g.gens[std::clamp(og, 0, GC_GENERATIONS - 1)].rememberedSet->Insert(o, o);
    }
    if (top > o->rememberedBy) o->rememberedBy = static_cast<int16_t>(top);
    if (oldCandidate) Push(g.old.m, o, false);
    if (youngCandidate) Push(g.young.m, o, false);
    for (int32_t k = og + 1; k < top && k < GC_GENERATIONS; ++k) {
        c->flags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
        g.gens[k].rememberedSet->Insert(c, c);
    }
}

void GC_WriteBarrierIntoNew(ZZObjectBase* c, ZZObjectBase* o) {
    if (!g.enabled || !c || !o) return;
    // Made in the pass now running, in generation 0, and counted there by any
    // walk (a young walk promotes only what it found at its start): the
    // container's generation is no older than the stored object's, so it
    // enters no remembered set; what is left of the barrier is the pushes.
    if (c->creationPass != g.pass || c->generation != 0 || o->generation < 0 || (g.walk.active && !g.walk.young)) {
        GC_WriteBarrier(c, o);
        return;
    }
    if (OldMarking()) {
        const uint32_t pass = g.old.m.pass;
        if (!AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) && o->generation <= g.old.m.gate)
            Push(g.old.m, o, false);
    }
    if (YoungMarking()) {
        const uint32_t pass = g.young.m.pass;
        if (!AtOrAfter(o->creationPass, pass) && !AtOrAfter(o->lastMarkPass, pass) && o->generation == 0)
            Push(g.young.m, o, false);
    }
}

void GC_PushRoot(ZZObjectBase* object) {
    if (!g.enabled) return;
    GCContextStack& c = g_GCContextStack;
    Reserve(c.entries, c.capacity, c.count + 1, "context stack");
    c.entries[c.count++] = object;
}

void GC_PopRoots(int32_t n) {
    KV_ASSERT(n >= 0);
    int32_t& count = g_GCContextStack.count;
    count = n >= count ? 0 : count - std::max(0, n);
}

ZZObjectBase* GCContextStack_Top() {
    const GCContextStack& c = g_GCContextStack;
    return c.count > 0 ? c.entries[c.count - 1] : nullptr;
}

int32_t GCContextStack_Count() { return GCContextStack_CountInline(); }

void GCContextStack_Restore(int32_t n) { GCContextStack_RestoreInline(n); }
