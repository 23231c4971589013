// KVL arrays: the storage record an array value points to, its collector
// holder, element reads and writes by index, copy-on-write and appending.
//
// Invariants:
// - Every record has exactly one holder (GCArrayThing) and the holder's record
//   points back. The holder is registered with the collector from its creation
//   and the record dies with it; only the collector deletes holders, values
//   and readers only count references.
// - Elements below the length are valid values. The storage between length and
//   capacity holds uncounted values only: zero (kind real, payload 0) where
//   nothing was ever stored, since storage is zero-filled when it is added, or
//   what a shortening builtin left there (undefined, unset or 0). Storage
//   never shrinks, and lengthening within the capacity makes those slots
//   elements again as they are. The capacity grows geometrically.
// - With copy-on-write on, a write through a value into a record that another
//   owner made or last took over, while other values share it, first copies the
//   record for the current array owner. With it off, arrays are shared by
//   reference and counts and owners do not affect writes.
// - A length never exceeds kArrayMaxLength: an index beyond it raises the
//   memory manager's failure text without allocating anything.
#pragma once
#include <cstdint>

#include "runner/core/object.h"
#include "runner/core/value.h"

class GCArrayThing;

enum : uint32_t {
    ARRAY_FLAG_IMMUTABLE = 1u << 0,
    ARRAY_FLAG_GROW = 1u << 1,  // kept for the flags word; every array's capacity grows geometrically
};

// Longest array we agree to make (1 GiB of elements). Scripts never come near
// it; an index past it is a runaway computation, not a request for memory.
constexpr int32_t kArrayMaxLength = 1 << 26;

struct ArrayRecord {
    GCArrayThing* holder;  // the holder that owns the record
    RValue* elements;      // capacity x 16 bytes, null while the capacity is 0
    ZZObjectBase* owner;   // who made or last took over the array for writing
    int32_t refCount;      // values holding the record, kept while copy-on-write is on
    uint32_t flags;
    int32_t length;
    int32_t capacity;
};

// The collector's view of an array: kind 5, variables created unset. Its one
// field is the record, made zeroed with it.
class GCArrayThing : public ZZObjectBase {
public:
    // Registered with the collector (allocation generation, current pass).
    GCArrayThing();
    // Releases every element, then frees the storage and the record.
    ~GCArrayThing() override;
    // Base marking, then the elements (GC_MarkArrayElements).
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Releases the variables, then deletes itself.
    void Free(bool keepSmallMap) override;
    // With a deferral record (how the collector frees holders, on either
    // thread) string and array elements go to its release list and the holder
    // to its deferred holders, deleted once those counts are dropped; without
    // one the holder is deleted at once.
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    ArrayRecord* record;
    // Where the old (0) and the young (1) collection go on reading the
    // elements of an array they read in pieces.
    int32_t markResume[2] = {0, 0};
};

// What a failed access by index leaves for its caller, which raises its own
// message and clears `pending`. The last two words are always 0 and -1.
struct PendingIndexErrorRecord {
    uint8_t pending;
    int32_t index;
    int32_t zero;
    int32_t length;  // the array's length, 0 when the value held no array
    int32_t minusOne;
};
extern PendingIndexErrorRecord PendingIndexError;

// Game option, on by default (options word bit 29).
extern bool g_CopyOnWrite;
// The self of the innermost running compiled function; compared for equality
// only (compiled code may also store an integer key here).
extern ZZObjectBase* g_CurrentArrayOwner;
// The outer array of the last element read by reference; the interpreter keeps
// it rooted while it stores through the reference, then clears it.
extern GCArrayThing* g_ArrayReferencedHolder;

// The object whose variable the variable-access routines are reading (set by
// them; null outside them): the container of an array a by-reference read
// makes. Without it, and for writes outside any object, the container is the
// global variables object the collector knows (GC_GetGlobalObject).
extern ZZObjectBase* g_VariableOwner;

// A new holder with an empty record; with copy-on-write on its count is 1.
ArrayRecord* Array_New();
// Releases what the value held and makes it a new empty array of the running
// code's array owner (what a builtin hands back: the code can write to it
// without a copy). Returns its record.
ArrayRecord* RValue_NewOwnedArray(RValue* value);
// A new array for `owner` holding copies of count elements of source from start
// (count 0x7FFFFFFF: to the end; the range is clipped to the source). With
// copy-on-write on the copy's count is 1 and the source loses one reference,
// as the caller's value moves from the source to the copy.
ArrayRecord* Array_CopyRange(ArrayRecord* source, ZZObjectBase* owner, int32_t start, int32_t count);

// The write path of compiled code: the slot at index, the value made an array
// or copied for the current owner first when needed; null for a negative index
// (the caller reports it), an immutable array or a length beyond the limit.
RValue* Array_GetElementForWrite(RValue* value, int32_t index);
// The same for a store that may put an object into the element: the array's
// holder is pushed as the collector's context, so the store's write barrier
// sees the array as its container. Always pushes one entry (null when the value
// holds no array) so the caller's GC_PopRoots(1) stays balanced.
RValue* Array_GetElementForWriteRooted(RValue* value, int32_t index);
// The read path: element index of the value into result (through its getter
// when it holds an accessor). By reference the result is a pointer to the slot
// and a non-array element becomes an empty array; with create as well the
// array grows to reach the index. False, with PendingIndexError filled and
// the result the number 0, when the index is outside the array.
bool Array_GetElement(RValue* result, RValue* value, ZZObjectBase* self, int32_t index, bool byReference, bool create);
// The store path: makes target an array when it is not one, copies it for the
// current owner when shared, then stores as Array_StoreElement.
void Array_SetElement(RValue* target, const RValue* source, ZZObjectBase* self, int32_t index);
// Stores into a value known to hold an array, growing it to reach the index.
// A source inside the array's own storage is read after the storage moved.
void Array_StoreElement(RValue* arrayValue, const RValue* source, ZZObjectBase* self, int32_t index);

// Read-only element pointer, null when the value holds no array or the index is
// outside it; an unset value raises "ARRAY argument is unset".
const RValue* RValue_ArrayElementPtr(const RValue* value, int32_t index);
// Appends a copy of source; nothing when the target holds no array. No
// copy-on-write or immutable test on this path.
// The rest of ArrayRecord_Append: growing, and values that are counted or
// collected.
void ArrayRecord_AppendSlow(ArrayRecord* record, const RValue* source);
inline void ArrayRecord_Append(ArrayRecord* record, const RValue* source) {
    if (!record) return;
    // A number into spare storage: nothing to count, nothing for the
    // collector, and the source cannot move.
    if (RValue_GetKind(source) == KIND_REAL && record->length < record->capacity) {
        RValue_CopyBits(record->elements + record->length++, source);
        return;
    }
    ArrayRecord_AppendSlow(record, source);
}
inline void RValue_ArrayPush(RValue* arrayValue, const RValue* source) {
    if (RValue_GetKind(arrayValue) == KIND_ARRAY) ArrayRecord_Append(arrayValue->arr, source);
}
// Length of the array a value holds, -1 when it holds none.
int32_t RValue_ArrayLength(const RValue* value);
// Makes a fresh value an array of n numbers taken from the argument list.
void RValue_CreateRealArray(RValue* value, int32_t n, ...);

// To be called before elements are moved within the array by raw copies or
// swaps (no store through the barrier): a collection part way through reading
// the array reads the rest of it first. Stores and shortening need nothing.
void Array_NoteRawMoves(ArrayRecord* record);

// Element i, no bounds check.
inline RValue* Array_ElementPtr(ArrayRecord* record, int32_t i) { return record->elements + i; }
inline int32_t Array_GetLength(const ArrayRecord* record) { return record->length; }

// Sets the length (negative counts as 0) and answers true. Shortening releases
// the elements beyond the new length and leaves undefined in their slots;
// lengthening within the capacity only moves the length (the slots keep what
// they hold); beyond it the storage grows to exactly the new length,
// zero-filled. A length beyond kArrayMaxLength raises the memory manager's
// failure text and changes nothing (false then).
bool Array_Resize(ArrayRecord* record, int32_t length);
// Lengthens the array as a store at length - 1 does (storage grown
// geometrically, slots within the capacity kept as they are). False, with the
// record unchanged, when the length passes the limit.
bool Array_Lengthen(ArrayRecord* record, int64_t length);

// Element references: a ptr value carrying the reference stamp that names one
// element of an array, made by by-reference reads. The last few made are
// remembered with the array they point into; one is followed only while that
// array is alive and the element still lies inside it. Anything else (a raw
// address, a forged, stale or forgotten reference) gives null: no address a
// script holds is ever followed on its word.
RValue* ElementRef_Follow(const RValue* value);

// Gives up a reference held without a value (a reader abandoning what it
// built, a caller done with a new array): the count drops with copy-on-write
// on. Nothing is freed here: the collector frees the holder, its elements and
// the arrays among them once nothing reaches it.
void ArrayRecord_Release(ArrayRecord* record);
