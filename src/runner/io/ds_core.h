// What every ds container shares: the store rule, the collector proxy, the
// ownership marks with their nested destruction, and the end of every
// container at shutdown.
//
// Invariants:
// - Cells are RValues in zero-filled blocks: a cell never written reads as
//   the real 0. Every store into a cell goes through Ds_Store (or
//   Ds_StoreCopy), which takes the new reference before dropping the old one.
// - A container has no collector object until it first stores an array,
//   struct or accessor (or copies a container that has one); from then on
//   its DS_GCProxy sits in the global object container and marks the cells,
//   until the container is cleared or deleted (a grid keeps it until
//   deleted). While such a container stores, its proxy is the object the
//   write barrier sees.
// - A value in a list or map may carry the map mark (bit 31 of the kind word)
//   or the list mark (bit 30): it names a map or list by id that the holder
//   owns and destroys when it is cleared or destroyed. Marks travel with
//   copies; comparison and hashing never see them (they mask the kind).
// - An owned id is tagged with the serial of the container it named when it
//   was marked (bit 30 of the cell's flags word, serial in the low 30 bits).
//   A holder destroys only the container its tag names: if that container
//   is gone and its id was handed to a new one, the new one is left alone.
//   An untagged mark names whatever lives at the id.
// - Nested destruction runs under DsMutex from a worklist, so neither deep
//   chains nor cycles of marks recurse; a container being cleared or
//   destroyed is never destroyed again from inside, and each is destroyed
//   once.
#pragma once
#include <cstdint>

#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/io/ds_ids.h"

class DS_GCProxy;

constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARKS = DS_MARK_MAP | DS_MARK_LIST;
// The owned-id tag in a marked cell's flags word.
constexpr uint32_t DS_TAG_BIT = 0x40000000u;
constexpr uint32_t DS_TAG_SERIAL_MASK = 0x3FFFFFFFu;

// The part of a container the collector proxy and nested destruction see.
class CDS_Container {
public:
    DS_GCProxy* proxy = nullptr;
    // Set while the container is cleared or destroyed: marks met meanwhile
    // skip it.
    bool busy = false;
};

// The collector object of a container: keeps the arrays and structs its
// cells hold alive.
class DS_GCProxy : public ZZObjectBase {
public:
    // Registered with the collector and kept by the global object container.
    DS_GCProxy(int32_t kind, CDS_Container* owner);
    // A proxy the collector frees while still attached (there was no object
    // container to keep it) leaves its container first.
    ~DS_GCProxy() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    int32_t containerKind;     // DS_KIND_*, -1 once detached
    CDS_Container* container;  // not owned
};

// The proxy of a container, made on first need.
DS_GCProxy* Ds_EnsureProxy(CDS_Container* container, int32_t kind);
// Lets the proxy go (clear, deletion): the collector frees it later.
void Ds_DetachProxy(CDS_Container* container);

inline bool Ds_IsCollectedKind(const RValue* v) { return (RVALUE_COLLECTED_MASK >> (v->kind & 31)) & 1; }

// ---- stores ------------------------------------------------------------------------------

// Stores value into cell, kind word (marks included), flags and payload, with
// reference bookkeeping, inside the collector bracket. An array, struct or
// accessor makes the container's proxy first. A marked value is tagged with
// the container its id names now.
void Ds_StoreSlow(CDS_Container* container, int32_t kind, RValue* cell, const RValue* value);
inline void Ds_Store(CDS_Container* container, int32_t kind, RValue* cell, const RValue* value) {
    // Numbers over numbers: nothing to count, tag or tell the collector.
    constexpr uint32_t kTracked = RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK;
    if (!((kTracked >> (cell->kind & 31)) & 1) && !((kTracked >> (value->kind & 31)) & 1) &&
        !(value->kind & DS_MARKS)) {
        // Field by field: a value its caller has just written field by field
        // reads back from the store buffer, which one 16-byte load cannot.
        cell->i64 = value->i64;
        cell->flags = value->flags;
        cell->kind = value->kind;
        return;
    }
    Ds_StoreSlow(container, kind, cell, value);
}
// The same for a cell copied from another container: its tag is kept.
void Ds_StoreCopy(CDS_Container* container, int32_t kind, RValue* cell, const RValue* value);
// The bracket alone, for a run of stores: the proxy is pushed on the
// collector's context stack for the scope.
class DsStoreBracket {
public:
    explicit DsStoreBracket(const CDS_Container* container) : pushed_(container->proxy != nullptr) {
        if (pushed_) GC_PushRoot(container->proxy);
    }
    ~DsStoreBracket() {
        if (pushed_) GC_PopRoots(1);
    }
    DsStoreBracket(const DsStoreBracket&) = delete;
    DsStoreBracket& operator=(const DsStoreBracket&) = delete;

private:
    bool pushed_;
};
// Hands a slot's value to result (which holds nothing): the slot is left
// holding the real 0 (pop and dequeue).
void Ds_MoveOut(RValue* result, RValue* slot);
// Releases the cell's value and leaves the real 0.
void Ds_ReleaseCell(RValue* cell);
// A stored value handed back to scripts: result (released first) becomes a
// copy of cell without marks or tag.
inline void Ds_ReadOut(RValue* result, const RValue* cell) {
    RValue copy;
    RValue_Copy(&copy, cell);
    copy.kind &= 0x00FFFFFFu;
    if ((copy.flags & 0xC0000000u) == DS_TAG_BIT) copy.flags = 0;  // a tag is no flag of the value
    RValue_Release(result);
    *result = copy;
}

// ---- marks ----------------------------------------------------------------------------------

// ORs the mark (DS_MARK_MAP or DS_MARK_LIST) into a stored value in place and
// tags it with the container its id names now.
void Ds_MarkCell(RValue* cell, uint32_t mark);
// The serial a new map or list takes (never 0).
uint32_t Ds_NextSerial();
// Queues the container a marked cell owns for destruction; the last of the
// nested destruction scopes destroys what is queued. Unmarked cells are
// ignored. Call under a DsNestedScope.
void Ds_QueueOwnedSlow(const RValue* cell);
inline void Ds_QueueOwned(const RValue* cell) {
    if (cell->kind & DS_MARKS) Ds_QueueOwnedSlow(cell);
}
// Marks the container busy, holds DsMutex, and on leaving the outermost
// scope destroys everything queued (and what that owns in turn).
class DsNestedScope {
public:
    explicit DsNestedScope(CDS_Container* container);
    ~DsNestedScope();
    DsNestedScope(const DsNestedScope&) = delete;
    DsNestedScope& operator=(const DsNestedScope&) = delete;

private:
    CDS_Container* container_;
    bool wasBusy_;
};

// ---- destruction -------------------------------------------------------------------------------

// Deletes the map or list at the id with what it owns, and empties its slot;
// false when no container lives there. Takes DsMutex.
bool DsMap_DestroyIndex(int32_t index);
bool DsList_DestroyIndex(int32_t index);
// Destroys every container of every kind (shutdown, game change): maps,
// lists, stacks, queues, grids, priorities; slots emptied, lengths kept.
void Ds_DestroyAll();
