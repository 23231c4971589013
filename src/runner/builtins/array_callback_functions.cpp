// The array builtins that visit a stretch of an array: callbacks over its
// elements, searches, reversal, shuffling and deduplication in place or into a
// new array, set operations over whole arrays by value hash, concatenation and
// sorting.
//
// A stretch is an offset and a length, read as reals: a negative offset counts
// from the end, a negative length walks downwards from the start, and a
// non-zero offset outside the array is warned about. Its positions and their
// number are fixed before the first callback; the element at a position is
// read from the array's storage at its visit, so a callback that changes later
// elements is seen and one that appends is not. A callback that shortens the
// array ends the walk at the first position no longer inside it: nothing is
// read from or written to a slot the array has given up.
//
// Errors raised by a callback leave through the builtin; every value a builtin
// holds for a while is released on the way out.
#include "runner/builtins/array_callback_functions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/builtins/array_functions.h"
#include "runner/code/args.h"
#include "runner/code/code.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"

namespace {

// ---- values and arguments ------------------------------------------------------------

void SetUndefined(RValue* v) {
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// The arguments of one callback call, released after it (or when it throws).
struct CallValues {
    RValue v[3];
    int32_t count = 0;
    CallValues() = default;
    ~CallValues() {
        for (int32_t i = 0; i < count; ++i) RValue_Release(&v[i]);
    }
    CallValues(const CallValues&) = delete;
    CallValues& operator=(const CallValues&) = delete;
    void AddCopy(const RValue* value) { RValue_Copy(&v[count++], value); }
    void AddReal(double x) {
        RValue_InitReal(&v[count], x);
        v[count++].flags = 0;
    }
};

// The arguments a builtin reads by position: a call with fewer than it needs
// (registered counts are not enforced) finds undefined in the missing places,
// so no reader looks past the caller's vector and each reports its own error.
class Arguments {
public:
    Arguments(RValue* args, int argc, int needed) : values(args) {
        if (argc >= needed) return;
        for (int i = 0; i < needed; ++i) {
            if (i < argc) padded_[i] = args[i];
            else SetUndefined(&padded_[i]);
        }
        values = padded_;
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    RValue* values;

private:
    RValue padded_[2];
};

ZZObjectBase* Self(CInstance* instance) { return Object_FromInstance(instance); }

// Gives a result array its final length at once, so the stores that fill it
// never move its storage.
// A length past the limit raises the array's own too-long error.
void SizeResult(RValue& result, int64_t length) {
    if (length <= 0) return;
    RValue zero;
    RValue_InitReal(&zero, 0);
    zero.flags = 0;
    const int64_t last = length > kArrayMaxLength ? kArrayMaxLength : length - 1;
    Array_StoreElement(&result, &zero, nullptr, static_cast<int32_t>(last));
}

// Shortens a result array to the elements it received; the slots past them
// become undefined, as they do when any array is shortened by its length.
void TrimResult(RValue& result, int32_t length) {
    ArrayRecord* a = result.arr;
    if (!a || length >= a->length) return;
    for (int32_t i = length; i < a->length; ++i) {
        RValue_Release(&a->elements[i]);
        SetUndefined(&a->elements[i]);
    }
    a->length = length;
}

// A raw 16-byte exchange: both values stay in the array, so no count changes.
// It passes no barrier: a caller on a live array notes the moves first
// (Array_NoteRawMoves).
inline void SwapSlots(RValue* x, RValue* y) {
    const RValue t = *x;
    *x = *y;
    *y = t;
}

// ---- the stretch -----------------------------------------------------------------------

struct Stretch {
    int32_t start = 0;
    int32_t step = 1;
    int32_t count = 0;
    int32_t At(int32_t k) const { return start + step * k; }
    // The lowest position of the stretch.
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// Reads the offset (argument offsetArg, default 0) and the length (the next
// argument, default the array's length) of a stretch over an array of the
// given length. False when a non-zero offset lies outside the array.
bool ReadStretch(const RValue* args, int argc, int offsetArg, int32_t arrayLength, Stretch* s) {
    const double length = arrayLength;
    const double offset = argc > offsetArg ? ZZGR(args, offsetArg) : 0.0;
    double wanted = argc > offsetArg + 1 ? ZZGR(args, offsetArg + 1) : length;
    if (offset != 0 && (offset < -length || offset >= length)) return false;
    *s = Stretch{};
    if (arrayLength == 0) return true;
    // fmin and fmax pass over a NaN, so every figure below stays inside the array.
    s->start = static_cast<int32_t>(offset >= 0 ? std::fmin(offset, length - 1) : std::fmax(offset + length, 0.0));
    double available;
    if (wanted >= 0) {
        available = length - s->start;
    } else {
        s->step = -1;
        available = s->start + 1.0;
        wanted = -wanted;
    }
    s->count = static_cast<int32_t>(std::fmin(wanted, available));
    return true;
}

void WarnOutside(const char* name) { Error_Warning("%s :: index is not within the array bounds.\n", name); }

// Reads the array and the stretch after it; null (with the warning given)
// when the offset lies outside, or when the argument is refused.
ArrayRecord* ArrayAndStretch(RValue* args, int argc, bool mutableArray, int offsetArg, const char* name, Stretch* s) {
    ArrayRecord* a = ZZGArray(args, 0, mutableArray);
    if (!a) return nullptr;
    if (!ReadStretch(args, argc, offsetArg, a->length, s)) {
        WarnOutside(name);
        return nullptr;
    }
    return a;
}

// ---- calling back ------------------------------------------------------------------------

// The script function a builtin calls, with the builtin's self and other: a
// method bound to a struct or instance runs with that as self.
class Callback {
public:
    Callback(CInstance* self, CInstance* other, const RValue* method)
        : self_(Self(self)), other_(Self(other)), method_(method) {}
    // The function's result lands in result (released first). False when an
    // interpreted handler has taken control: the builtin returns at once.
    bool Call(RValue* result, CallValues& values) const {
        RValue_Release(result);
        SetUndefined(result);
        return Method_CallBound(self_, other_, result, method_, values.count, values.v) != 2;
    }

private:
    ZZObjectBase* self_;
    ZZObjectBase* other_;
    const RValue* method_;
};

// Calls the function with (element, position) at each position of the stretch
// in order, then `then(k, p, result)`, which says whether to go on. Ends early
// when the array no longer reaches the position or a handler took control.
template <class Then>
void Walk(ArrayRecord* a, const Stretch& s, const Callback& callback, Then&& then) {
    RValue result;
    SetUndefined(&result);
    const RValueReleaser releaseResult{&result};
    for (int32_t k = 0; k < s.count; ++k) {
        const int32_t p = s.At(k);
        if (p >= a->length) return;
        {
            CallValues values;
            values.AddCopy(&a->elements[p]);
            values.AddReal(p);
            if (!callback.Call(&result, values)) return;
        }
        if (!then(k, p, &result)) return;
    }
}

// ---- hashes of the set builtins ----------------------------------------------------------

// Values by their hash (RValue_ToHash) with a 32-bit counter each: open
// addressing over a table sized once, for at most `expected` values, so it
// never grows. Equal hashes make two values the same, except where texts are
// concerned: two different texts whose CRC-32 agree, or a text and a value of
// another kind that share a hash, stay apart, so no distinct text is ever
// dropped as a duplicate. The values must stay where they are while the table
// lives (it keeps a pointer to the first of each).
class ValueCounts {
public:
    explicit ValueCounts(int64_t expected) {
        uint64_t capacity = 16;
        while (capacity < uint64_t(expected) * 2) capacity *= 2;
        slots_ = static_cast<Slot*>(KV_ALLOC(capacity * sizeof(Slot), true));
        mask_ = slots_ ? capacity - 1 : 0;
    }
    ~ValueCounts() {
        if (slots_) KV_FREE(slots_);
    }
    ValueCounts(const ValueCounts&) = delete;
    ValueCounts& operator=(const ValueCounts&) = delete;
    bool Ok() const { return slots_ != nullptr; }

    // The counter of the value, added as 0 when it is new (*added then true).
    int32_t* Insert(const RValue* value, bool* added) {
        const uint64_t hash = RValue_ToHash(value);
        Slot* s = Probe(hash, value);
        *added = !s->sample;
        if (!s->sample) {
            s->hash = hash;
            s->sample = value;
            s->count = 0;
        }
        return &s->count;
    }
    // The counter of the value, 0 when it was never added.
    int32_t Count(const RValue* value) const {
        const Slot* s = Probe(RValue_ToHash(value), value);
        return s->sample ? s->count : 0;
    }

private:
    struct Slot {
        uint64_t hash;
        const RValue* sample;  // null: a free slot
        int32_t count;
    };
    // The payload of a real keeps its low bits 0 for whole numbers: mixed
    // (SplitMix64's finaliser) before it picks a slot.
    static uint64_t Mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    static bool SameText(const RValue* a, const RValue* b) {
        const bool textA = RValue_GetKind(a) == KIND_STRING;
        if (textA != (RValue_GetKind(b) == KIND_STRING)) return false;
        return !textA || a->str == b->str || std::strcmp(RefString_Text(a->str), RefString_Text(b->str)) == 0;
    }
    Slot* Probe(uint64_t hash, const RValue* value) const {
        uint64_t i = Mix(hash) & mask_;
        while (slots_[i].sample && !(slots_[i].hash == hash && SameText(slots_[i].sample, value))) i = (i + 1) & mask_;
        return &slots_[i];
    }
    Slot* slots_ = nullptr;
    uint64_t mask_ = 0;
};

// ---- creating ------------------------------------------------------------------------------

void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_NewOwnedArray(&result);
    if (argc < 2 || !Value_IsCallable(&args[1])) return;
    int32_t size = 0;
    if (!Array_SizeArg("array_create_ext", args, 0, &size) || size <= 0) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    RValue unset;
    RValue_InitUnset(&unset);
    unset.flags = 0;
    Array_StoreElement(&result, &unset, nullptr, size - 1);
    const Callback callback(self, other, fn);
    RValue made;
    SetUndefined(&made);
    const RValueReleaser releaseMade{&made};
    for (int32_t i = 0; i < size; ++i) {
        CallValues values;
        values.AddReal(i);
        if (!callback.Call(&made, values)) return;
        Array_StoreElement(&result, &made, Self(self), i);
    }
}

// ---- searching and testing ------------------------------------------------------------------

void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_InitReal(&result, -1);
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    ArrayRecord* array = ZZGArray(args, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    Stretch s;
    if (!ReadStretch(args, argc, 2, array->length, &s)) return WarnOutside("array_find_index");
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t p, RValue* r) {
        if (!RValue_ToBool(r)) return true;
        RValue_InitReal(&result, p);
        return false;
    });
}

// The first position of the stretch whose element equals the value, -1 when none.
int32_t FindEqual(const RValue* args, int argc, const char* name) {
    ArrayRecord* array = ZZGArray(args, 0, false);
    if (!array) return -1;
    Stretch s;
    if (!ReadStretch(args, argc, 2, array->length, &s)) {
        WarnOutside(name);
        return -1;
    }
    const double epsilon = Math_GetEpsilon();
    for (int32_t k = 0; k < s.count; ++k) {
        const int32_t p = s.At(k);
        if (RValue_Compare(&array->elements[p], &args[1], epsilon, false) == COMPARE_EQUAL) return p;
    }
    return -1;
}

void F_ArrayGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    RValue_InitReal(&result, -1);
    const Arguments a(argv, argc, 2);
    RValue_InitReal(&result, FindEqual(a.values, argc, "array_get_index"));
}

void F_ArrayContains(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    RValue_InitBool(&result, false);
    const Arguments a(argv, argc, 2);
    RValue_InitBool(&result, FindEqual(a.values, argc, "array_contains") >= 0);
}

// With all set, true when every one of the values occurs in the stretch.
void F_ArrayContainsExt(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    RValue_InitBool(&result, false);
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    ArrayRecord* array = ZZGArray(args, 0, false);
    if (!array) return;
    ArrayRecord* values = ZZGArray(args, 1, false);
    if (!values) return;
    const bool all = argc > 2 && ZZGB(args, 2);
    if (values->length == 0) {
        RValue_InitBool(&result, true);
        return;
    }
    Stretch s;
    if (!ReadStretch(args, argc, 3, array->length, &s)) return WarnOutside("array_contains_ext");
    const double epsilon = Math_GetEpsilon();
    const int32_t m = values->length;
    std::vector<uint8_t> found;
    if (all) found.assign(size_t(m), 0);
    int32_t foundCount = 0;
    for (int32_t k = 0; k < s.count; ++k) {
        const RValue* element = &array->elements[s.At(k)];
        for (int32_t j = 0; j < m; ++j) {
            if (all && found[size_t(j)]) continue;
            if (RValue_Compare(element, &values->elements[j], epsilon, false) != COMPARE_EQUAL) continue;
            if (!all || ++foundCount == m) {
                RValue_InitBool(&result, true);
                return;
            }
            found[size_t(j)] = 1;
        }
    }
}

void F_ArrayAny(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_InitBool(&result, false);
    const Arguments a(argv, argc, 2);
    Stretch s;
    ArrayRecord* array = ZZGArray(a.values, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(a.values, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(a.values, argc, 2, array->length, &s)) return WarnOutside("array_any");
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t, RValue* r) {
        if (!RValue_ToBool(r)) return true;
        RValue_InitBool(&result, true);
        return false;
    });
}

void F_ArrayAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_InitBool(&result, true);
    const Arguments a(argv, argc, 2);
    Stretch s;
    ArrayRecord* array = ZZGArray(a.values, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(a.values, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(a.values, argc, 2, array->length, &s)) return WarnOutside("array_all");
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t, RValue* r) {
        if (RValue_ToBool(r)) return true;
        RValue_InitBool(&result, false);
        return false;
    });
}

void F_ArrayForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* argv) {
    const Arguments a(argv, argc, 2);
    Stretch s;
    ArrayRecord* array = ZZGArray(a.values, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(a.values, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(a.values, argc, 2, array->length, &s)) return WarnOutside("array_for_each");
    Walk(array, s, Callback(self, other, fn), [](int32_t, int32_t, RValue*) { return true; });
}

void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    ArrayRecord* array = ZZGArray(args, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    Stretch s;
    if (!ReadStretch(args, argc, 3, array->length, &s)) {
        GameConsole.Output("array_reduce :: index is not within the array bounds.\n");
        return;
    }
    RValue accumulator;
    SetUndefined(&accumulator);
    const RValueReleaser releaseAccumulator{&accumulator};
    int32_t k = 0;
    if (argc >= 3) {
        RValue_Copy(&accumulator, &args[2]);
    } else if (s.count == 0) {
        Error_Raise("array_reduce :: called with both empty array and no initial value");
        return;
    } else {
        RValue_Copy(&accumulator, &array->elements[s.start]);
        k = 1;
    }
    const Callback callback(self, other, fn);
    RValue made;
    SetUndefined(&made);
    const RValueReleaser releaseMade{&made};
    for (; k < s.count; ++k) {
        const int32_t p = s.At(k);
        if (p >= array->length) break;
        {
            CallValues values;
            values.AddCopy(&accumulator);
            values.AddCopy(&array->elements[p]);
            values.AddReal(p);
            if (!callback.Call(&made, values)) return;
        }
        // The call's result becomes the accumulator without another copy.
        RValue_Release(&accumulator);
        accumulator = made;
        SetUndefined(&made);
    }
    RValue_Release(&result);
    result = accumulator;
    SetUndefined(&accumulator);
}

// ---- filtering and mapping ------------------------------------------------------------------

void F_ArrayFilter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_NewOwnedArray(&result);
    const Arguments a(argv, argc, 2);
    Stretch s;
    ArrayRecord* array = ZZGArray(a.values, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(a.values, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(a.values, argc, 2, array->length, &s)) return WarnOutside("array_filter");
    SizeResult(result, s.count);
    int32_t kept = 0;
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t p, RValue* r) {
        if (!RValue_ToBool(r)) return true;
        if (p >= array->length) return false;
        Array_StoreElement(&result, &array->elements[p], Self(self), kept++);
        return true;
    });
    TrimResult(result, kept);
}

void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_InitReal(&result, 0);
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    Stretch s;
    ArrayRecord* array = ZZGArray(args, 0, true);
    if (!array) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(args, argc, 2, array->length, &s)) return WarnOutside("array_filter_ext");
    int32_t kept = 0;
    int32_t write = s.start;
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t p, RValue* r) {
        if (!RValue_ToBool(r)) return true;
        if (p >= array->length || write >= array->length) return false;
        if (write != p) Array_StoreElement(&args[0], &array->elements[p], Self(self), write);
        write += s.step;
        RValue_InitReal(&result, ++kept);
        return true;
    });
}

void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_NewOwnedArray(&result);
    if (argc < 2) {
        Error_Raise("array_map : requires at least 2 arguments");
        return;
    }
    Stretch s;
    ArrayRecord* array = ZZGArray(args, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(args, argc, 2, array->length, &s)) return WarnOutside("array_map");
    SizeResult(result, s.count);
    Walk(array, s, Callback(self, other, fn), [&](int32_t k, int32_t, RValue* r) {
        Array_StoreElement(&result, r, Self(self), k);
        return true;
    });
}

void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_InitReal(&result, 0);
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    Stretch s;
    ArrayRecord* array = ZZGArray(args, 0, true);
    if (!array) return;
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(args, argc, 2, array->length, &s)) return WarnOutside("array_map_ext");
    Walk(array, s, Callback(self, other, fn), [&](int32_t k, int32_t p, RValue* r) {
        if (p >= array->length) return false;
        Array_StoreElement(&args[0], r, Self(self), p);
        RValue_InitReal(&result, k + 1);
        return true;
    });
}

void F_ArrayCopyWhile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    RValue_NewOwnedArray(&result);
    const Arguments a(argv, argc, 2);
    Stretch s;
    ArrayRecord* array = ZZGArray(a.values, 0, false);
    if (!array) return;
    const RValue* fn = ZZGMethod(a.values, 1, self, other);
    if (!fn) return;
    if (!ReadStretch(a.values, argc, 2, array->length, &s)) return WarnOutside("array_copy_while");
    SizeResult(result, int64_t(s.count) + 1);
    int32_t copied = 0;
    Walk(array, s, Callback(self, other, fn), [&](int32_t, int32_t p, RValue* r) {
        if (!RValue_ToBool(r) || p >= array->length) return false;
        Array_StoreElement(&result, &array->elements[p], Self(self), copied++);
        return true;
    });
    TrimResult(result, copied);
}

// ---- deduplicating, reversing, shuffling -----------------------------------------------------

void F_ArrayUnique(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    RValue_NewOwnedArray(&result);
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, false, 1, "array_unique", &s);
    if (!array) return;
    SizeResult(result, s.count);
    ValueCounts seen(s.count);
    if (!seen.Ok()) return;
    int32_t distinct = 0;
    for (int32_t k = 0; k < s.count; ++k) {
        const RValue* element = &array->elements[s.At(k)];
        bool added;
        seen.Insert(element, &added);
        if (added) Array_StoreElement(&result, element, Self(self), distinct++);
    }
    TrimResult(result, distinct);
}

// The distinct values are written back in visiting order from the start of the
// stretch. The write position never passes the read position, so one pass
// moves each value after it was read.
void F_ArrayUniqueExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    RValue_InitReal(&result, 0);
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, true, 1, "array_unique_ext", &s);
    if (!array) return;
    ValueCounts seen(s.count);
    if (!seen.Ok()) return;
    int32_t distinct = 0;
    int32_t write = s.start;
    for (int32_t k = 0; k < s.count; ++k) {
        const int32_t p = s.At(k);
        bool added;
        seen.Insert(&array->elements[p], &added);
        if (!added) continue;
        if (write != p) Array_StoreElement(&args[0], &array->elements[p], Self(self), write);
        write += s.step;
        ++distinct;
    }
    RValue_InitReal(&result, distinct);
}

void F_ArrayReverse(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    RValue_NewOwnedArray(&result);
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, false, 1, "array_reverse", &s);
    if (!array) return;
    // The first store is the highest index: the storage is made once.
    for (int32_t k = 0; k < s.count; ++k)
        Array_StoreElement(&result, &array->elements[s.At(k)], Self(self), s.count - 1 - k);
}

void F_ArrayReverseExt(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    RValue_InitReal(&result, 0);
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, true, 1, "array_reverse_ext", &s);
    if (!array) return;
    Array_NoteRawMoves(array);
    for (int32_t k = 0; k < s.count / 2; ++k)
        SwapSlots(&array->elements[s.At(k)], &array->elements[s.At(s.count - 1 - k)]);
    RValue_InitReal(&result, s.count);
}

// 8 × n exchanges of two slots drawn from the game's generator, i then j.
void ShuffleSlots(RValue* first, int32_t n) {
    for (int64_t t = 0; t < int64_t(n) * 8; ++t) {
        const uint32_t i = Random_IntBelow(n);
        const uint32_t j = Random_IntBelow(n);
        SwapSlots(&first[i], &first[j]);
    }
}

void F_ArrayShuffle(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, false, 1, "array_shuffle", &s);
    if (!array) return;
    RValue_NewOwnedArray(&result);
    const int32_t lowest = s.Lowest();
    for (int32_t k = s.count - 1; k >= 0; --k) Array_StoreElement(&result, &array->elements[lowest + k], Self(self), k);
    if (s.count > 0) ShuffleSlots(result.arr->elements, s.count);
}

void F_ArrayShuffleExt(RValue&, CInstance*, CInstance*, int argc, RValue* argv) {
    const Arguments a(argv, argc, 1);
    RValue* args = a.values;
    Stretch s;
    ArrayRecord* array = ArrayAndStretch(args, argc, true, 1, "array_shuffle_ext", &s);
    if (!array || s.count == 0) return;
    Array_NoteRawMoves(array);
    ShuffleSlots(&array->elements[s.Lowest()], s.count);
}

// ---- whole arrays ------------------------------------------------------------------------------

// Reads arguments from..argc - 1 as arrays into records; false after the
// first that is refused. The sum of their lengths goes to *total.
bool ReadArrays(RValue* args, int from, int argc, std::vector<ArrayRecord*>* records, int64_t* total) {
    records->reserve(size_t(argc));
    *total = 0;
    for (int i = from; i < argc; ++i) {
        ArrayRecord* a = ZZGArray(args, i, false);
        if (!a) return false;
        records->push_back(a);
        *total += a->length;
    }
    return true;
}

void F_ArrayUnion(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_NewOwnedArray(&result);
    if (argc < 2) {
        Error_Raise("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    std::vector<ArrayRecord*> records;
    int64_t total;
    if (!ReadArrays(args, 0, argc, &records, &total)) return;
    ValueCounts seen(total);
    if (!seen.Ok()) return;
    std::vector<const RValue*> collected;
    collected.reserve(size_t(total));
    for (ArrayRecord* a : records) {
        for (int32_t e = 0; e < a->length; ++e) {
            bool added;
            seen.Insert(&a->elements[e], &added);
            if (added) collected.push_back(&a->elements[e]);
        }
    }
    if (collected.size() > size_t(kArrayMaxLength)) return SizeResult(result, int64_t(collected.size()));
    for (size_t k = collected.size(); k-- > 0;)
        Array_StoreElement(&result, collected[k], Self(self), static_cast<int32_t>(k));
}

// A hash's counter after argument i of 1..count - 1 is i exactly when it
// occurred in each of them; argument 0's elements with a full count are kept
// at their first occurrence.
void F_ArrayIntersection(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_NewOwnedArray(&result);
    if (argc < 2) {
        Error_Raise("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    std::vector<ArrayRecord*> records;
    int64_t total;
    if (!ReadArrays(args, 1, argc, &records, &total)) return;
    ValueCounts counts(total);
    if (!counts.Ok()) return;
    int32_t shortest = INT32_MAX;
    for (int i = 1; i < argc; ++i) {
        ArrayRecord* a = records[size_t(i - 1)];
        if (a->length < shortest) shortest = a->length;
        for (int32_t e = 0; e < a->length; ++e) {
            bool added;
            int32_t* count = counts.Insert(&a->elements[e], &added);
            if (i == 1 || *count == i - 1) *count = i;
        }
    }
    ArrayRecord* first = ZZGArray(args, 0, false);
    if (!first) return;
    SizeResult(result, first->length < shortest ? first->length : shortest);
    int32_t kept = 0;
    for (int32_t e = 0; e < first->length; ++e) {
        if (counts.Count(&first->elements[e]) != argc - 1) continue;
        bool added;
        *counts.Insert(&first->elements[e], &added) = -1;
        Array_StoreElement(&result, &first->elements[e], Self(self), kept++);
    }
    TrimResult(result, kept);
}

// ---- sorting ------------------------------------------------------------------------------------

// Thrown by a script comparator to stop a sort: the array's storage changed
// under it, or an interpreted handler took control.
struct SortAbandoned {};

// An unstable introsort over raw 16-byte slots that only ever exchanges two
// slots: whatever a comparator does (answers that contradict each other, an
// error leaving through the sort), every index stays inside the range and the
// range stays a permutation of what it held. Cmp(x, y) < 0 puts x first.
template <class Cmp>
class SlotSort {
public:
    SlotSort(RValue* base, Cmp& cmp) : base_(base), cmp_(cmp) {}

    void Sort(int32_t n) {
        int32_t depth = 0;
        for (int32_t m = n; m > 1; m >>= 1) depth += 2;
        Quick(0, n, depth);
    }

private:
    static constexpr int32_t kSmall = 16;

    bool Less(int32_t i, int32_t j) { return cmp_(&base_[i], &base_[j]) < 0; }
    void Swap(int32_t i, int32_t j) { SwapSlots(&base_[i], &base_[j]); }

    void Quick(int32_t lo, int32_t hi, int32_t depth) {
        while (hi - lo > kSmall) {
            if (depth-- == 0) return Heap(lo, hi);
            // Median of three, moved to lo as the pivot.
            const int32_t mid = lo + (hi - lo) / 2;
            if (Less(mid, lo)) Swap(mid, lo);
            if (Less(hi - 1, mid)) {
                Swap(hi - 1, mid);
                if (Less(mid, lo)) Swap(mid, lo);
            }
            Swap(lo, mid);
            int32_t i = lo + 1;
            int32_t j = hi - 1;
            for (;;) {
                while (i <= j && Less(i, lo)) ++i;
                while (i <= j && Less(lo, j)) --j;
                if (i >= j) break;
                Swap(i++, j--);
            }
            Swap(lo, j);
            // The smaller side first, the larger one in this loop: the depth
            // of the recursion stays logarithmic.
            if (j - lo < hi - j - 1) {
                Quick(lo, j, depth);
                lo = j + 1;
            } else {
                Quick(j + 1, hi, depth);
                hi = j;
            }
        }
        Insertion(lo, hi);
    }

    void Insertion(int32_t lo, int32_t hi) {
        for (int32_t i = lo + 1; i < hi; ++i)
            for (int32_t j = i; j > lo && Less(j, j - 1); --j) Swap(j, j - 1);
    }

    void SiftDown(int32_t lo, int32_t root, int32_t n) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= n) return;
            if (child + 1 < n && Less(lo + child, lo + child + 1)) ++child;
            if (!Less(lo + root, lo + child)) return;
            Swap(lo + root, lo + child);
            root = child;
        }
    }

    void Heap(int32_t lo, int32_t hi) {
        const int32_t n = hi - lo;
        for (int32_t root = n / 2 - 1; root >= 0; --root) SiftDown(lo, root, n);
        for (int32_t end = n - 1; end > 0; --end) {
            Swap(lo, lo + end);
            SiftDown(lo, 0, end);
        }
    }

    RValue* base_;
    Cmp& cmp_;
};

struct BuiltinOrder {
    double epsilon;
    bool ascending;
    int32_t operator()(const RValue* x, const RValue* y) const {
        const int32_t c = RValue_Compare(x, y, epsilon, false);
        return ascending ? c : -c;
    }
};

// Each comparison calls the script function with copies of the two elements.
// Afterwards the array must still hold the storage being sorted, at its
// length: a comparator that resized or replaced it ends the sort there.
struct ScriptOrder {
    ZZObjectBase* self;
    ZZObjectBase* other;
    const RValue* callable;
    ArrayRecord* array;
    RValue* base;
    int32_t length;
    RValue* result;  // the caller's, released when its sort ends

    int32_t operator()(const RValue* x, const RValue* y) {
        CallValues values;
        values.AddCopy(x);
        values.AddCopy(y);
        RValue* pointers[2] = {&values.v[0], &values.v[1]};
        Method_CallValue(self, other, *result, 2, *callable, pointers);
        const InterpreterServices& vm = Code_Interpreter();
        if (vm.dispatching && vm.dispatching()) throw SortAbandoned{};
        if (array->elements != base || array->length < length) throw SortAbandoned{};
        return RValue_ToInt32(result);
    }
};

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int argc, RValue* argv) {
    const Arguments a(argv, argc, 2);
    RValue* args = a.values;
    ArrayRecord* array = ZZGArray(args, 0, true);
    if (!array) return;
    // Sorting swaps slots; no collection runs while it does (a comparator's
    // stores pass the barrier).
    Array_NoteRawMoves(array);
    if (RValue_GetKind(&args[1]) == KIND_BOOL) {
        BuiltinOrder order{Math_GetEpsilon(), ZZGB(args, 1)};
        if (array->length > 1) SlotSort<BuiltinOrder>(array->elements, order).Sort(array->length);
        return;
    }
    const RValue* fn = ZZGMethod(args, 1, self, other);
    if (!fn || array->length < 2) return;
    RValue compared;
    SetUndefined(&compared);
    const RValueReleaser releaseCompared{&compared};
    ScriptOrder order{Self(self), Self(other), fn, array, array->elements, array->length, &compared};
    // The comparator's allocations must not start reading the array in pieces
    // while its slots are being swapped.
    const GCAssistPause noAssists;
    try {
        SlotSort<ScriptOrder>(array->elements, order).Sort(array->length);
    } catch (const SortAbandoned&) {
    }
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"array_sort", F_ArraySort, 2},
    {"array_shuffle", F_ArrayShuffle, -1},
    {"array_shuffle_ext", F_ArrayShuffleExt, -1},
    {"array_create_ext", F_ArrayCreateExt, 2},
    {"array_find_index", F_ArrayFindIndex, -1},
    {"array_get_index", F_ArrayGetIndex, -1},
    {"array_contains", F_ArrayContains, -1},
    {"array_contains_ext", F_ArrayContainsExt, -1},
    {"array_any", F_ArrayAny, -1},
    {"array_all", F_ArrayAll, -1},
    {"array_foreach", F_ArrayForeach, -1},
    {"array_reduce", F_ArrayReduce, -1},
    {"array_filter", F_ArrayFilter, -1},
    {"array_filter_ext", F_ArrayFilterExt, -1},
    {"array_map", F_ArrayMap, -1},
    {"array_map_ext", F_ArrayMapExt, -1},
    {"array_copy_while", F_ArrayCopyWhile, -1},
    {"array_unique", F_ArrayUnique, -1},
    {"array_unique_ext", F_ArrayUniqueExt, -1},
    {"array_reverse", F_ArrayReverse, -1},
    {"array_reverse_ext", F_ArrayReverseExt, -1},
    {"array_union", F_ArrayUnion, -1},
    {"array_intersection", F_ArrayIntersection, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> ArrayCallbackFunctions_Builtins() { return kBuiltins; }
