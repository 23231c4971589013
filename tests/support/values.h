// Value makers shared by the tests. Made values are whole: the payload word,
// flags and kind all set, nothing left over from the stack. kvl has its own
// Real: a test that says `using namespace kvl` does without this header.
#pragma once
#include <cstdint>

#include "runner/core/refstring.h"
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
