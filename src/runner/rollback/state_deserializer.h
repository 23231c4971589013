// The saved game state of one rollback frame: its reader, into the live room
// or into standalone instances.
//
// Everything read is untrusted: every field is bounds-checked, a count is
// acted on only when what is left of the buffer can hold it, nesting stops at
// kValueMaxNesting, a value read never becomes a pointer. A malformed frame
// raises the reader's error and the read reports failure.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runner/rollback/flat_table.h"
#include "runner/rollback/sorted_variables.h"

#include "runner/core/value.h"

class CInstance;
class IBuffer;
class ZZObjectBase;

namespace Rollback {

struct StateReader;

class StateDeserializer {
public:
    // ids by ordinal (the list kept with the frame, without its count); an
    // empty list: no instance mapping.
    explicit StateDeserializer(std::vector<int32_t> ids);
    // Instances read for the diff belong to no room: they must not join their object's lists.
    void KeepOutOfObjectLists() { joinLists_ = false; }

    // One value into the cell (what it held released); root is what reference
    // kind 2 and instance number -1 denote, container the object created
    // values are stored under and the self a method is made with.
    bool ReadValue(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* container, RValue* cell);
    // One record into an existing instance (its id and layer stay its own).
    bool ReadInstance(IBuffer* buffer, CInstance* instance, bool applyObjectIndex);
    // Points the values that named instances made later in the load at them.
    void ResolvePendingInstances();

private:
    struct Pending {
        RValue* cell;
        int32_t id;
        int32_t objectIndex;
    };
    bool Value(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell, int32_t depth);
    bool Object(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell, int32_t depth);
    // The object a header names into cell; true when a body follows.
    // constructed: a struct made by a constructor, whose callable id follows a new header.
    bool RefHeader(StateReader& r, int32_t kind, ZZObjectBase* root, ZZObjectBase* container, RValue* cell,
                   int32_t depth, bool constructed);
    // reused: target is a live struct read in place, whose variables the
    // frame does not list then go.
    bool Variables(StateReader& r, ZZObjectBase* root, ZZObjectBase* target, int32_t depth, bool reused = false);
    // Reads the value at the reader into a live variable or element cell in
    // place, where that gives what reading it anew would: a plain value over
    // the old one, a text equal to the one held kept, the array or struct the
    // cell holds read into again when the frame makes a new one there (its
    // kind, constructor and class the same, and nothing else of this load
    // read into it). False, with nothing read, for everything else; *ok is
    // the read's result otherwise.
    bool ReadInPlace(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell, int32_t depth,
                     bool* ok);
    bool ReusableStruct(const ZZObjectBase* object, ZZObjectBase* root, bool constructed, int32_t constructor);
    bool Curve(StateReader& r, ZZObjectBase* curve);
    bool Channel(StateReader& r, ZZObjectBase* channel);
    bool Point(StateReader& r, ZZObjectBase* point);
    bool Record(StateReader& r, CInstance* instance, bool applyObjectIndex);

    std::vector<int32_t> ids_;
    bool joinLists_ = true;
    // The objects by reference id: the writer numbers them from 0, so the
    // first ids index a list; others (a frame from elsewhere) go in a table.
    ZZObjectBase* FindRef(int32_t id);
    void AddRef(int32_t id, ZZObjectBase* object);
    static constexpr int32_t kDenseRefs = 1 << 16;
    LentVector<ZZObjectBase*> denseRefs_;
    LentTable<int32_t, ZZObjectBase*> refs_;
    // The live arrays (by holder) and structs this load read into in place.
    LentTable<const ZZObjectBase*, bool> reused_;
    // The ids the structs being read in place were given, innermost last.
    std::vector<int32_t> listed_;
    // By depth, the name entries the record before listed, in order.
    static constexpr int32_t kGuessDepths = 8;
    std::vector<const void*> guesses_[kGuessDepths];
    std::vector<Pending> pending_;
    SortedVariableCache::Walk walk_{SortedVariableCache::kReading};
};

// Loads the instance section at the buffer's position into the current room:
// managed instances the frame does not list are destroyed (CleanUp only),
// listed ones take their records, missing ones are made again with their
// saved ids on their saved layers (refused when a live instance of another
// object holds the id). ids is the list kept with the frame ({N, id 1, ...,
// id N, then optionally layer 1, ..., layer N}, idsLength bytes) or null;
// without a list every record makes a new instance with a new id.
bool DeserializeInstances(IBuffer* buffer, const int32_t* ids, int32_t idsLength);
// Reads the instance section into new instances of no room, appended to out;
// the caller deletes them. References to instances are not resolved.
bool DeserializeStandaloneInstances(IBuffer* buffer, std::vector<CInstance*>* out);

}  // namespace Rollback
