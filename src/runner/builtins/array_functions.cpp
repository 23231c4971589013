#include "runner/builtins/array_functions.h"

#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_helpers.h"

namespace {

ZZObjectBase* Self(CInstance* self) { return Object_FromInstance(self); }

// Arguments past argc read as undefined, so a call with fewer than the
// registered count meets the readers' own refusals instead of reading past
// the vector. Bitwise copies, as the call made them: nothing is counted.
template <int N>
struct Padded {
    RValue* args;
    RValue copies[N];
    Padded(int argc, RValue* given) : args(given) {
        if (argc >= N) return;
        for (int i = 0; i < N; ++i) {
            if (i < argc) {
                copies[i] = given[i];
            } else {
                copies[i].i64 = 0;
                copies[i].flags = 0;
                copies[i].kind = KIND_UNDEFINED;
            }
        }
        args = copies;
    }
};

// The current array owner for the stores of one builtin, put back however it
// leaves.
struct OwnerScope {
    ZZObjectBase* saved;
    explicit OwnerScope(ZZObjectBase* owner) : saved(g_CurrentArrayOwner) { g_CurrentArrayOwner = owner; }
    ~OwnerScope() { g_CurrentArrayOwner = saved; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;
};

void SetUndefined(RValue* v) {
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

bool IsArray(const RValue* v) { return v && RValue_GetKind(v) == KIND_ARRAY; }
bool HoldsArray(const RValue* v) { return IsArray(v) && v->arr; }

// Argument 0 of the forms that take an element reference: the element a live
// reference names, the argument itself when it is no ptr, null for any other
// ptr (never followed).
RValue* Target(RValue* arg) { return RValue_GetKind(arg) == KIND_PTR ? ElementRef_Follow(arg) : arg; }

// Raises an out-of-range message (format with the index and the length) from
// the record the failed access left.
void RaiseIndex(const char* format) {
    const int32_t index = PendingIndexError.index;
    const int32_t length = PendingIndexError.length;
    PendingIndexError.pending = 0;
    Error_Raise(format, index, length);
}

// Stores value at index with Array_StoreElement (grows, never copies); a
// negative index raises the caller's out-of-range message.
bool StoreAt(RValue* array, const RValue* value, ZZObjectBase* self, int32_t index, const char* rangeMessage) {
    PendingIndexError.pending = 0;
    Array_StoreElement(array, value, self, index);
    if (!PendingIndexError.pending) return true;
    RaiseIndex(rangeMessage);
    return false;
}

// The start of a stretch from a real position: counted from the end when
// negative, clipped into the array (length > 0).
int32_t StartOf(double index, int32_t length) {
    if (std::isnan(index)) return 0;
    if (index >= 0) return static_cast<int32_t>(std::fmin(index, length - 1));
    return static_cast<int32_t>(std::fmax(index + length, 0.0));
}

// How many elements a real count takes from start s: upward for a count of 0
// or more, downward (ending at s) for a negative one.
int32_t CountFrom(double number, int32_t s, int32_t length) {
    if (std::isnan(number)) return 0;
    const double k = number >= 0 ? std::fmin(number, length - s) : std::fmin(-number, s + 1.0);
    return static_cast<int32_t>(k);
}

// ---- creation and length ----------------------------------------------------------------

}  // namespace

bool Array_SizeArg(const char* builtin, const RValue* args, int32_t index, int32_t* size) {
    int64_t n = 0;
    if (!ZZGSize(args, index, INT32_MIN, INT32_MAX, &n)) {
        Error_Raise("%s :: invalid size %s", builtin, ZZGNumberText(args, index));
        return false;
    }
    *size = int32_t(n);
    return true;
}

namespace {

void F_ArrayCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    if (argc < 1) return;
    int32_t size = 0;
    if (!Array_SizeArg("array_create", args, 0, &size)) return;
    // The storage is allocated once, zero-filled: without a value every
    // element is the number 0.
    if (size <= 0 || !Array_Lengthen(a, size) || argc < 2) return;
    for (int32_t i = size - 1; i >= 0; --i) Array_StoreElement(&result, &args[1], Self(self), i);
}

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    const int32_t length = RValue_ArrayLength(&p.args[0]);
    RValue_AssignReal(&result, length < 0 ? 0 : length);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<2> p(argc, args);
    const int32_t n = ZZGI32(p.args, 1);
    int32_t length = 0;
    if (n >= 0 && HoldsArray(&p.args[0]) && n < p.args[0].arr->length) {
        const RValue* element = &p.args[0].arr->elements[n];
        if (HoldsArray(element)) length = element->arr->length;
    }
    RValue_AssignReal(&result, length);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(&result, argc == 1 && HoldsArray(&args[0]) ? args[0].arr->length : 0);
}

// ---- reading ----------------------------------------------------------------------------

// array_get and @@array_get@@: only the internal form follows a reference and
// can answer one.
void ArrayGet(RValue& result, CInstance* self, int argc, RValue* args, bool internal) {
    if (argc < 2) {
        Error_Raise("array_get :: takes 2 arguments");
        return;
    }
    RValue* target = internal ? Target(&args[0]) : &args[0];
    if (!IsArray(target)) {
        const uint32_t kind = (target ? target : &args[0])->kind;
        Error_Raise("array_get :: argument 0 is not an array %d(%08x)", static_cast<int32_t>(kind), kind);
        return;
    }
    if (!target->arr) {
        Error_Raise("array_get :: takes 2 arguments");
        return;
    }
    // A negative index reads as a large one and is reported out of range.
    const int32_t index = ZZGI32(args, 1) & 0x7FFFFFFF;
    const bool byReference = internal && argc >= 3 && ZZGB(args, 2);
    PendingIndexError.pending = 0;
    if (!Array_GetElement(&result, target, Self(self), index, byReference, false))
        RaiseIndex("array_get :: Index [%d] out of range [%d]");
}

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArrayGet(result, self, argc, args, false);
}

void F_ArrayGetInternal(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArrayGet(result, self, argc, args, true);
}

void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue* target = argc >= 1 ? Target(&args[0]) : nullptr;
    if (!IsArray(target)) {
        Error_Raise("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3 || !target->arr) {
        Error_Raise("array_get_2D :: takes 3 arguments");
        return;
    }
    const int32_t i = ZZGI32(args, 1);
    const int32_t j = ZZGI32(args, 2);
    RValue row;
    SetUndefined(&row);
    const RValueReleaser releaseRow{&row};
    PendingIndexError.pending = 0;
    bool ok;
    {
        OwnerScope owner(target->arr->owner);
        ok = Array_GetElement(&row, target, Self(self), i, false, false);
    }
    if (!ok) {
        RaiseIndex("array_get_2d :: variable Index [%d] out of range [%d]");
        return;
    }
    if (!HoldsArray(&row)) {
        Error_Raise("array_get_2D :: first referenced entry is not an array");
        return;
    }
    if (!Array_GetElement(&result, &row, Self(self), j, false, false))
        RaiseIndex("array_get_2d :: variable Index [%d] out of range [%d]");
}

void F_ArrayFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    const ArrayRecord* a = ZZGArray(p.args, 0, false);
    if (a && a->length > 0) RValue_Assign(&result, &a->elements[0]);
}

void F_ArrayLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    const ArrayRecord* a = ZZGArray(p.args, 0, false);
    if (a && a->length > 0) RValue_Assign(&result, &a->elements[a->length - 1]);
}

// ---- storing ----------------------------------------------------------------------------

// The messages of one store form; `countIfArray` is given when the argument
// count was wrong and argument 0 (followed) is an array.
struct SetMessages {
    const char* count;
    const char* notArray;
    const char* notRow;  // two-dimensional forms only
    const char* range;
};

enum class SetResult { None, Stored, Previous };

void ArraySet(RValue& result, CInstance* self, int argc, RValue* args, const SetMessages& m, SetResult mode) {
    RValue* target = argc >= 1 ? Target(&args[0]) : nullptr;
    if (argc == 3 && HoldsArray(target)) {
        if (StoreAt(target, &args[2], Self(self), ZZGI32(args, 1), m.range) && mode == SetResult::Stored)
            RValue_Assign(&result, &args[2]);
        return;
    }
    // array_set names the count only when argument 0 itself is an array;
    // array_set_pre decides on the followed value.
    const RValue* decides = mode == SetResult::None ? (argc >= 1 ? &args[0] : nullptr) : target;
    Error_Raise("%s", IsArray(decides) ? m.count : m.notArray);
}

constexpr SetMessages kSet = {"array_set :: takes 3 arguments", "array_set :: argument 0 is not an array", nullptr,
                              "array_set :: variable Index [%d] out of range [%d]"};
constexpr SetMessages kSetPre = {"array_set_pre :: takes 3 arguments", "array_set_pre :: argument 0 is not an array",
                                 nullptr, "array_set_pre :: variable Index [%d] out of range [%d]"};

void F_ArraySet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet(result, self, argc, args, kSet, SetResult::None);
}

void F_ArraySetPre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet(result, self, argc, args, kSetPre, SetResult::Stored);
}

// Reads the element first; an index outside the array stores nothing, so the
// array never lengthens.
void F_ArraySetPost(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    Padded<3> p(argc, args);
    RValue* target = Target(&p.args[0]);
    if (!IsArray(target)) {
        Error_Raise("trying to index a variable which is not an array");
        return;
    }
    const int32_t index = ZZGI32(p.args, 1);
    PendingIndexError.pending = 0;
    if (!Array_GetElement(&result, target, Self(self), index, false, false)) {
        RaiseIndex("array_set_post :: variable Index [%d] out of range [%d]");
        return;
    }
    StoreAt(target, &p.args[2], Self(self), index, "array_set_post :: variable Index [%d] out of range [%d]");
}

void ArraySet2D(RValue& result, CInstance* self, int argc, RValue* args, const SetMessages& m, SetResult mode) {
    if (argc != 4) {
        // array_set_2D always names the count; its twins name it only for an
        // array in argument 0 (followed).
        const bool count = mode == SetResult::None || (argc >= 1 && IsArray(Target(&args[0])));
        Error_Raise("%s", count ? m.count : m.notArray);
        return;
    }
    const int32_t j = ZZGI32(args, 2);
    const int32_t i = ZZGI32(args, 1);
    RValue* target = Target(&args[0]);
    if (!IsArray(target)) {
        Error_Raise("%s", m.notArray);
        return;
    }
    if (!target->arr) return;
    ZZObjectBase* s = Self(self);
    // Element i as a reference for writing: the array grows to reach it and a
    // non-array element becomes an empty array. With the array's own owner
    // current, nothing is copied.
    RValue reference;
    SetUndefined(&reference);
    const RValueReleaser releaseReference{&reference};
    PendingIndexError.pending = 0;
    bool ok;
    {
        OwnerScope owner(target->arr->owner);
        ok = Array_GetElement(&reference, target, s, i, true, true);
    }
    if (!ok) {
        RaiseIndex(m.range);
        return;
    }
    RValue* row = RValue_GetKind(&reference) == KIND_PTR ? static_cast<RValue*>(reference.ptr) : nullptr;
    SetUndefined(&reference);
    if (!HoldsArray(row)) {
        Error_Raise("%s", m.notRow);
        return;
    }
    if (mode != SetResult::Previous) {
        if (StoreAt(row, &args[3], s, j, m.range) && mode == SetResult::Stored) RValue_Assign(&result, &args[3]);
        return;
    }
    // The previous element is read first, the value stored whatever the read
    // found, and only then an index outside the inner array is reported.
    PendingIndexError.pending = 0;
    const bool inside = Array_GetElement(&result, row, s, j, false, false);
    const int32_t index = PendingIndexError.index;
    const int32_t length = PendingIndexError.length;
    PendingIndexError.pending = 0;
    Array_StoreElement(row, &args[3], s, j);
    PendingIndexError.pending = 0;
    if (!inside) Error_Raise(m.range, index, length);
}

constexpr SetMessages kSet2D = {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
                                "array_set_2D :: first referenced entry is not an array",
                                "array_set_2d :: variable Index [%d] out of range [%d]"};
constexpr SetMessages kSet2DPre = {"array_set_2d_pre :: takes 4 arguments",
                                   "array_set_2d_pre :: argument 0 is not an array",
                                   "array_set_2D_pre :: first referenced entry is not an array",
                                   "array_set_2d_pre :: variable Index [%d] out of range [%d]"};
constexpr SetMessages kSet2DPost = {"array_set_2d_post :: takes 4 arguments",
                                    "array_set_2d_post :: argument 0 is not an array",
                                    "array_set_2D_post :: first referenced entry is not an array",
                                    "array_set_2d_post :: variable Index [%d] out of range [%d]"};

void F_ArraySet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2D(result, self, argc, args, kSet2D, SetResult::None);
}

void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2D(result, self, argc, args, kSet2DPre, SetResult::Stored);
}

void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2D(result, self, argc, args, kSet2DPost, SetResult::Previous);
}

// The owner is an identity compared for equality, never followed.
void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    g_CurrentArrayOwner = reinterpret_cast<ZZObjectBase*>(static_cast<intptr_t>(ZZGI64(p.args, 0)));
}

// ---- stack, queue and structural changes --------------------------------------------------

void F_ArrayPush(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    ArrayRecord* a = ZZGArray(p.args, 0, true);
    if (!a) return;
    a->flags |= ARRAY_FLAG_GROW;
    if (argc < 2) return;
    OwnerScope owner(a->owner);
    const int32_t length = a->length;
    // Last value first: the storage grows once.
    for (int i = argc - 1; i >= 1; --i) Array_StoreElement(&args[0], &args[i], Self(self), length + i - 1);
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    ArrayRecord* a = ZZGArray(p.args, 0, true);
    if (!a || a->length == 0) return;
    RValue* last = &a->elements[a->length - 1];
    RValue_Assign(&result, last);
    RValue_Release(last);
    SetUndefined(last);
    --a->length;
}

void F_ArrayShift(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<1> p(argc, args);
    ArrayRecord* a = ZZGArray(p.args, 0, true);
    if (!a || a->length == 0) return;
    RValue* e = a->elements;
    RValue_Assign(&result, &e[0]);
    RValue_Release(&e[0]);
    // Raw moves: the values stay counted once, only their slots change.
    Array_NoteRawMoves(a);
    std::memmove(static_cast<void*>(e), e + 1, size_t(a->length - 1) * sizeof(RValue));
    RValue* vacated = &e[a->length - 1];
    vacated->i64 = 0;
    vacated->flags = 0;
    vacated->kind = KIND_UNSET;
    --a->length;
}

void F_ArrayInsert(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 3) {
        Error_Raise("array_insert :: takes at least 3 arguments.");
        return;
    }
    ArrayRecord* a = ZZGArray(args, 0, true);
    if (!a) return;
    int32_t index = ZZGI32(args, 1);
    const int32_t length = a->length;
    const int32_t k = argc - 2;
    if (index < -length) index = -length;
    if (index < 0) index += length;
    if (int64_t(index) + k > kArrayMaxLength) {
        Array_Lengthen(a, int64_t(index) + k);  // raises the length refusal
        return;
    }
    // Lengthened at once; an index past the end leaves a gap that the stores
    // below lengthen across.
    if (!Array_Lengthen(a, int64_t(length) + k)) return;
    if (index < length) {
        Array_NoteRawMoves(a);
        RValue* at = a->elements + index;
        std::memmove(static_cast<void*>(at + k), at, size_t(length - index) * sizeof(RValue));
        std::memset(static_cast<void*>(at), 0, size_t(k) * sizeof(RValue));
    }
    OwnerScope owner(a->owner);
    for (int32_t m = k - 1; m >= 0; --m) Array_StoreElement(&args[0], &args[2 + m], Self(self), index + m);
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) {
        Error_Raise("array_delete :: takes 3 arguments.");
        return;
    }
    ArrayRecord* a = ZZGArray(args, 0, true);
    if (!a) return;
    const double index = ZZGR(args, 1);
    const double number = ZZGR(args, 2);
    const int32_t length = a->length;
    if (!(index >= -length && index < length)) {
        Error_Warning("array_delete :: index is not within the array bounds.\n");
        return;
    }
    const int32_t s = StartOf(index, length);
    const int32_t k = CountFrom(number, s, length);
    if (k <= 0) return;
    const int32_t first = number >= 0 ? s : s - k + 1;
    RValue* e = a->elements;
    for (int32_t i = first; i < first + k; ++i) RValue_Release(&e[i]);
    const int32_t after = length - (first + k);
    if (after > 0) {
        Array_NoteRawMoves(a);
        std::memmove(static_cast<void*>(e + first), e + first + k, size_t(after) * sizeof(RValue));
        std::memset(static_cast<void*>(e + length - k), 0, size_t(k) * sizeof(RValue));
    } else {
        for (int32_t i = first; i < length; ++i) SetUndefined(&e[i]);
    }
    a->length = length - k;
}

void F_ArrayResize(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Padded<2> p(argc, args);
    ArrayRecord* a = ZZGArray(p.args, 0, true);
    if (!a) return;
    int32_t size = 0;
    if (Array_SizeArg("array_resize", p.args, 1, &size)) Array_Resize(a, size);
}

// ---- copying, concatenation and equality ----------------------------------------------------

void F_ArrayCopy(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc != 5) {
        Error_Raise("array_copy :: takes 5 arguments");
        return;
    }
    ArrayRecord* destination = ZZGArray(args, 0, true);
    if (!destination) return;
    ArrayRecord* source = ZZGArray(args, 2, false);
    if (!source) return;
    const double sourceIndex = ZZGR(args, 3);
    const double length = ZZGR(args, 4);
    const double destinationIndex = ZZGR(args, 1);
    const int32_t sourceLength = source->length;
    if (sourceLength == 0) return;
    const int32_t s = StartOf(sourceIndex, sourceLength);
    const int32_t k = CountFrom(length, s, sourceLength);
    if (k <= 0) return;
    const int32_t step = length >= 0 ? 1 : -1;
    double d = std::isnan(destinationIndex) ? 0 : destinationIndex;
    if (d < 0) d = std::fmax(d + destination->length, 0.0);
    if (d + k > kArrayMaxLength) {
        Array_Lengthen(destination, kArrayMaxLength + int64_t(1));  // raises the length refusal
        return;
    }
    const int32_t at = static_cast<int32_t>(d);
    ZZObjectBase* s0 = Self(self);
    if (source != destination) {
        // Last first: the destination grows once.
        for (int32_t m = k - 1; m >= 0; --m)
            Array_StoreElement(&args[0], &source->elements[s + m * step], s0, at + m);
        return;
    }
    // Within one array the stretches may overlap: the taken values are copied
    // out first, so every store reads what the source held before the copy.
    auto* taken = static_cast<RValue*>(KV_ALLOC(uint64_t(k) * sizeof(RValue), false));
    if (!taken) return;
    for (int32_t m = 0; m < k; ++m) RValue_Copy(&taken[m], &source->elements[s + m * step]);
    try {
        for (int32_t m = k - 1; m >= 0; --m) Array_StoreElement(&args[0], &taken[m], s0, at + m);
    } catch (...) {
        for (int32_t m = 0; m < k; ++m) RValue_Release(&taken[m]);
        KV_FREE(taken);
        throw;
    }
    for (int32_t m = 0; m < k; ++m) RValue_Release(&taken[m]);
    KV_FREE(taken);
}

void F_ArrayConcat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    RValue_NewOwnedArray(&result);
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        if (!IsArray(&args[i])) {
            ZZGArray(args, i, false);  // its refusal ends the builtin
            return;
        }
        if (args[i].arr) total += args[i].arr->length;
    }
    if (total == 0) return;
    if (!Array_Lengthen(result.arr, total)) return;
    // The result's storage is allocated whole above; the stores fill it.
    int64_t at = total - 1;
    for (int i = argc - 1; i >= 0; --i) {
        const ArrayRecord* a = args[i].arr;
        if (!a) continue;
        for (int32_t j = a->length - 1; j >= 0; --j)
            Array_StoreElement(&result, &a->elements[j], Self(self), static_cast<int32_t>(at--));
    }
}

// Deep equality. An array may hold itself, directly or further down: a pair
// of arrays met again on the path being compared counts as equal (nothing
// along that cycle differed), so the walk ends on every cycle. A path deeper
// than kMaxEqualsDepth raises instead of exhausting the stack.
constexpr int32_t kMaxEqualsDepth = 1024;

struct ComparePath {
    const ArrayRecord* a;
    const ArrayRecord* b;
    const ComparePath* up;
};

bool DeepEquals(const ArrayRecord* a, const ArrayRecord* b, const ComparePath* up, int32_t depth) {
    for (const ComparePath* p = up; p; p = p->up)
        if (p->a == a && p->b == b) return true;
    if (depth >= kMaxEqualsDepth) {
        Error_Raise("array_equals :: arrays nested deeper than %d", kMaxEqualsDepth);
        return false;
    }
    const int32_t length = a ? a->length : 0;
    if (length != (b ? b->length : 0)) return false;
    const ComparePath here{a, b, up};
    const double epsilon = Math_GetEpsilon();
    for (int32_t i = 0; i < length; ++i) {
        const RValue* x = &a->elements[i];
        const RValue* y = &b->elements[i];
        if (IsArray(x) && IsArray(y)) {
            if (!DeepEquals(x->arr, y->arr, &here, depth + 1)) return false;
        } else if (RValue_Compare(x, y, epsilon, false) != COMPARE_EQUAL) {
            return false;
        }
    }
    return true;
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignBool(&result, false);
    if (argc != 2) {
        Error_Raise("array_equals :: takes 2 arguments");
        return;
    }
    if (IsArray(&args[0]) && IsArray(&args[1]))
        RValue_AssignBool(&result, DeepEquals(args[0].arr, args[1].arr, nullptr, 0));
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"array_create", F_ArrayCreate, -1},
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},
    {"@@array_get@@", F_ArrayGetInternal, 2},
    {"@@array_get_2D@@", F_ArrayGet2D, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_set_2D", F_ArraySet2D, 3},
    {"array_set_2D_pre", F_ArraySet2DPre, 3},
    {"array_set_2D_post", F_ArraySet2DPost, 3},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayPop, 1},
    {"array_shift", F_ArrayShift, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_resize", F_ArrayResize, 2},
    {"array_copy", F_ArrayCopy, 5},
    {"array_concat", F_ArrayConcat, -1},
    {"array_equals", F_ArrayEquals, 2},
    {"array_first", F_ArrayFirst, 1},
    {"array_last", F_ArrayLast, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> ArrayFunctions_Builtins() { return kBuiltins; }

void Array_SetChecked(RValue* target, int32_t index, RValue* value) {
    RValue* array = Target(target);
    if (!HoldsArray(array)) {
        Error_Raise("array_set :: argument 0 is not an array");
        return;
    }
    StoreAt(array, value, nullptr, index, kSet.range);
}
