// Arrays as the value layer sees them: the storage record a value of kind
// array points to, the copy-on-write option and the current array owner.
//
// Only what values need is here yet: creating an empty record, its length and
// element access, and freeing a record. Element reads and writes by index,
// copy-on-write copies and the collector's holder object come with the arrays
// work, which grows this file.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class GCArrayThing;
class ZZObjectBase;

enum : uint32_t {
    ARRAY_FLAG_IMMUTABLE = 1u << 0,
    ARRAY_FLAG_GROW = 1u << 1,  // capacity grows by half instead of to the exact length
};

struct ArrayRecord {
    ZZObjectBase* holder;  // the GCArrayThing that owns the record; null until the collector exists
    RValue* elements;      // capacity x 16 bytes, null while the capacity is 0
    ZZObjectBase* owner;   // who made or last took over the array for writing
    int32_t refCount;      // values holding the record, kept while copy-on-write is on
    uint32_t flags;
    int32_t length;
    int32_t capacity;
};

// Game option, on by default (options word bit 29).
extern bool g_CopyOnWrite;
// The self of the innermost running compiled function; compared for equality
// only (compiled code may also store an integer key here).
extern ZZObjectBase* g_CurrentArrayOwner;

// A new empty record; with copy-on-write on its count is 1, owner null.
ArrayRecord* Array_New();
// Releases every element and frees storage and record. The array holder calls
// it when the collector frees the holder; values never free arrays.
void ArrayRecord_Free(ArrayRecord* record);
// Frees a record that no value outside it has ever held, together with the
// arrays among its elements (a reader giving up half-way through what it built).
void ArrayRecord_FreeUnshared(ArrayRecord* record);

// Length of the array a value holds, -1 when it holds none.
int32_t RValue_ArrayLength(const RValue* value);
// Element i, no bounds check.
inline RValue* Array_ElementPtr(ArrayRecord* record, int32_t i) { return record->elements + i; }
inline int32_t Array_GetLength(const ArrayRecord* record) { return record->length; }
