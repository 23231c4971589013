// RValue: the one dynamic value of KVL.
//
// Invariants:
// - 16 bytes: 64-bit payload, 32-bit flags, 32-bit kind word. The kind is the
//   low 24 bits of the kind word; every kind test masks with KIND_MASK.
// - A value takes part in reference bookkeeping exactly when bit (kind & 31)
//   of RVALUE_COUNTED_MASK is set: strings, arrays and structs. Strings count
//   references; arrays count them while copy-on-write is on; objects are never
//   counted (the collector owns them), the kind only selects the write barrier.
// - Every holder of a counted value releases it exactly once.
// - The flags word is a struct member's attribute bits, the element-reference
//   stamp of a pointer into an array element, or the owned-pointer tag. A stamp
//   always has bit 31 set and an owned pointer never does, so neither can be
//   taken for the other.
#pragma once
#include <cstdint>
#include <cstring>

struct RefString;
struct ArrayRecord;
class ZZObjectBase;
class CInstanceBase;
class IBuffer;

enum RValueKind : uint32_t {
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_VEC44 = 9,
    KIND_INT64 = 10,
    KIND_ACCESSOR = 11,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_REF = 15,
    KIND_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;
constexpr uint32_t RVALUE_COUNTED_MASK = 0x46;    // string, array, struct
constexpr uint32_t RVALUE_COLLECTED_MASK = 0x844; // array, struct, accessor

// Flags word of a pointer value that owns its object (released by RValue_Free
// through the object's deleting destructor): bit 3 set, bit 31 clear.
constexpr uint32_t RVALUE_FLAG_OWNED_PTR = 0x8;
// Always set in the element-reference stamp.
constexpr uint32_t RVALUE_STAMP_BIT = 0x80000000u;

// The index that means "no index" (0x80000000): the access reads or writes the
// whole value. Arrays, variable access, builtin variables, accessors, the
// interpreter and compiled code all take it in this one spelling.
constexpr int32_t ARRAY_WHOLE_VALUE_INDEX = INT32_MIN;

struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
        RefString* str;
        ArrayRecord* arr;
        ZZObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");

inline uint32_t RValue_GetKind(const RValue* v) { return v->kind & KIND_MASK; }
inline bool RValue_IsCountedKind(uint32_t kind) { return (RVALUE_COUNTED_MASK >> (kind & 31)) & 1; }
inline bool RValue_IsCounted(const RValue* v) { return RValue_IsCountedKind(v->kind); }
inline bool RValue_IsOwnedPtr(const RValue* v) {
    return RValue_GetKind(v) == KIND_PTR && (v->flags & (RVALUE_STAMP_BIT | RVALUE_FLAG_OWNED_PTR)) == RVALUE_FLAG_OWNED_PTR;
}

inline void RValue_InitUnset(RValue* v) {
    v->i64 = 0;
    v->kind = KIND_UNSET;
}

// Copies the payload of a counted source into target and records the holder.
void RValue_AddRef(RValue* target, const RValue* source);
// Copy-construct: the target holds nothing on entry.
inline void RValue_Copy(RValue* target, const RValue* source) {
    target->kind = source->kind;
    target->flags = source->flags;
    if (RValue_IsCounted(source)) RValue_AddRef(target, source);
    else target->i64 = source->i64;
}
// Copies a value as two 8-byte words read field by field. One 16-byte load of
// a value its writer stored in pieces (payload, flags, kind) waits until every
// piece has landed; loads the size of the stores are forwarded from them.
[[gnu::always_inline]] inline void RValue_CopyBits(RValue* target, const RValue* source) {
    uint64_t lo = static_cast<uint64_t>(source->i64);
    uint64_t hi = source->flags | (uint64_t{source->kind} << 32);
    asm("" : "+r"(lo), "+r"(hi));  // kept in two general registers, not joined into one vector move
    std::memcpy(target, &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(target) + 8, &hi, sizeof hi);
}
// Overwrites target with source; assigning a value to itself changes nothing.
RValue* RValue_AssignSlow(RValue* target, const RValue* source);
inline RValue* RValue_Assign(RValue* target, const RValue* source) {
    // Nothing to count and nothing to tell the collector: a plain copy, in
    // two words, as most sources were just made in place.
    if (!(((RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK) >> (target->kind & 31)) & 1) && !RValue_IsCounted(source)) {
        RValue_CopyBits(target, source);
        return target;
    }
    return RValue_AssignSlow(target, source);
}
// The assignment handed to native extensions.
void RValue_CopyAssign(RValue* target, const RValue* source);

// Release proper: strings drop a reference, arrays drop their count, owned
// pointers destroy their object. The kind word is left as it was.
void RValue_Free(RValue* v);
inline void RValue_Release(RValue* v) {
    if (RValue_IsCounted(v)) RValue_Free(v);
}
// Releases the value it points at when its scope ends, however it ends (a
// raised script error included).
struct RValueReleaser {
    RValue* value;
    ~RValueReleaser() { RValue_Release(value); }
};

const char* RValue_KindName(const RValue* v);

uint64_t RValue_ToHash(const RValue* v);
uint32_t RValue_ToHash32(const RValue* v);

// How many levels of nested arrays and structs the walks over a value's
// contents follow (its display text, deep copies, the binary and ds text
// forms): a walk stops there instead of exhausting the native stack, however
// deep the value or whatever a file says.
constexpr int32_t kValueMaxNesting = 512;

// The binary form (kind word, then the payload by kind, little-endian).
// Writing returns false when the buffer could not take every byte. Arrays
// nested deeper than kValueMaxNesting, or inside themselves, are written as
// undefined; deeper ones are refused when read.
bool RValue_WriteToBuffer(const RValue* v, IBuffer* buffer);
// Reading releases what target held and returns false, with target undefined
// and an error raised, for a truncated buffer, an unknown kind or a bad count.
// A pointer read from a buffer comes back as an int64 of the same 64 bits:
// no address from outside is ever followed.
bool RValue_ReadFromBuffer(RValue* target, IBuffer* buffer);

// Element-reference stamp: taken from the clock at the first initialisation.
void RValue_InitReferenceStamp();
uint32_t RValue_GetReferenceStamp();
