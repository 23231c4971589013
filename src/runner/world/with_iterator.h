// The with-statement of compiled code: its body runs once for every instance
// or struct the target names, with self set to it and other to the outer self.
//
//   WithIterator it;
//   if (WithIterator_Begin(&it, &self, &other, &target) > 0) {
//       do { body } while (WithIterator_Next(&it, &self));
//   }
//   WithIterator_Finish(&it, &self, &other);
//
// The targets are fixed when the statement starts: instances created or
// destroyed by the body do not change which are visited. The first target is
// made current by Begin; the rest are kept in one block (an end mark, then the
// targets) that Next walks from its end backwards, so after the first the
// targets come from the last collected towards the first. Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class ZZObjectBase;

struct WithIterator {
    ZZObjectBase* savedSelf;
    ZZObjectBase* savedOther;
    ZZObjectBase** list;  // null, or the end mark followed by the remaining targets
    ZZObjectBase** end;   // one past the next target to visit
    int32_t capacity;     // the entries the list's block has room for
};

// The number of targets (the body runs when above 0); 0 or -1 when there is
// none. A target value of a kind that names nothing raises "invalid with reference".
int32_t WithIterator_Begin(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other, const RValue* target);
// True when another target became self. Inline: it runs once per target.
inline bool WithIterator_Next(WithIterator* it, ZZObjectBase** self) {
    if (!it->list) return false;
    ZZObjectBase* next = *--it->end;
    if (!next) {
        ++it->end;  // stay on the end mark however often asked
        return false;
    }
    *self = next;
    return true;
}
// The targets of a statement over object `objectIndex` (the interpreter's
// with) while no instance waits in the changed-object or pending-creation
// lists: as Begin collects them, into entries 1.. of a new block (KV_ALLOC)
// after a null end mark; their number (0: no block). -1, and nothing done,
// while either list holds an instance.
int32_t WithTargets_OfObject(int32_t objectIndex, ZZObjectBase*** block);
// Gives back the list and gives self and other their values from before.
void WithIterator_Finish(WithIterator* it, ZZObjectBase** self, ZZObjectBase** other);
// A block for a target list of at least `entries` entries, and its giving
// back: finished statements' blocks are kept for the next ones. `*capacity`
// receives the block's room. Main thread only.
ZZObjectBase** WithList_Take(int32_t entries, int32_t* capacity);
void WithList_Give(ZZObjectBase** list, int32_t capacity);
// Frees the kept blocks and the copies of instance lists (a new game, shutdown).
void WithList_FreeKept();
