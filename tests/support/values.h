// Value makers shared by the tests. Made values are whole: the payload word,
// flags and kind all set, nothing left over from the stack. kvl has its own
// Real: a test that says `using namespace kvl` does without this header.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value.h"

// A value of the given kind with its payload word as given.
inline RValue Kind(uint32_t kind, int64_t payload = 0) {
    RValue v{};
    v.i64 = payload;
    v.kind = kind;
    return v;
}
inline RValue Real(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}
inline RValue Bool(bool b) {
    RValue v = Real(b ? 1 : 0);
    v.kind = KIND_BOOL;
    return v;
}
// A string value holding a new reference (the caller releases it).
inline RValue Str(const char* text) {
    RValue v{};
    RValue_NewStringRef(&v, text);
    return v;
}
inline RValue Obj(ZZObjectBase* o) {
    RValue v{};
    v.obj = o;
    v.kind = KIND_OBJECT;
    return v;
}

// A value a test holds: released when it goes out of scope; its raw fields
// stay visible, and it passes where the runtime takes an RValue*. Made from a
// raw value, it takes over the count that value carries.
struct HeldValue : RValue {
    HeldValue() : RValue{} { kind = KIND_UNSET; }
    HeldValue(const RValue& owned) : RValue(owned) {}  // NOLINT: adopts
    HeldValue(HeldValue&& from) noexcept : RValue(from) { from.kind = KIND_UNSET; }
    HeldValue& operator=(HeldValue&& from) noexcept {
        if (this != &from) {
            RValue_Release(this);
            static_cast<RValue&>(*this) = from;
            from.kind = KIND_UNSET;
        }
        return *this;
    }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    ~HeldValue() { RValue_Release(this); }
};
// An array value of new strings (the caller releases it).
inline RValue StrArray(std::initializer_list<const char*> texts) {
    RValue list{};
    list.kind = KIND_ARRAY;
    list.arr = Array_New();
    for (const char* text : texts) {
        RValue s = Str(text);
        ArrayRecord_Append(list.arr, &s);
        RValue_Release(&s);
    }
    return list;
}
// A new empty struct ({}).
inline HeldValue NewStructValue() {
    RValue v{};
    RValue_NewStruct(&v);
    return HeldValue(v);
}
inline double RealOf(const RValue& v) { return RValue_ToReal(&v); }
