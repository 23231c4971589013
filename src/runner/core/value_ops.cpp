// Operators on values: the kind-pair tables behind the inline fast paths.
//
// Every routine converts what it needs before it changes its target, so an
// error that leaves through a conversion leaves the target as it was. The
// quotient and remainder of the lowest integer by -1 wrap (the quotient is the
// lowest integer again, the remainder 0) instead of trapping.
#include "runner/core/value_ops.h"

#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"

namespace {

int64_t Add64(int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y)); }
int64_t Sub64(int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y)); }
int64_t Mul64(int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y)); }
// Divisors are never 0 here.
int32_t Div32(int32_t x, int32_t y) { return y == -1 ? ValueOps_Sub32(0, x) : x / y; }
int32_t Rem32(int32_t x, int32_t y) { return y == -1 ? 0 : x % y; }
int64_t Div64(int64_t x, int64_t y) { return y == -1 ? Sub64(0, x) : x / y; }
int64_t Rem64(int64_t x, int64_t y) { return y == -1 ? 0 : x % y; }

// Stores into a value that holds nothing counted (strings are released first).
void PutReal(RValue* v, double x) {
    v->real = x;
    v->kind = KIND_REAL;
}
void PutInt32(RValue* v, int32_t n) {
    v->i32 = n;  // the upper half of the payload is not part of the value
    v->kind = KIND_INT32;
}
void PutInt64(RValue* v, int64_t n) {
    v->i64 = n;
    v->kind = KIND_INT64;
}

void Undefined(RValue* v) {
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// result = copy of a, then op(result, b). When an error leaves op, result gives
// up what it holds first, so nothing leaks and nothing is released twice.
template <class Op>
RValue* CopyThen(RValue* result, const RValue* a, Op op) {
    RValue_Copy(result, a);
    try {
        op(result);
    } catch (...) {
        RValue_Release(result);
        Undefined(result);
        throw;
    }
    return result;
}

// Starts result as the literal, then applies the compound routine.
template <class Op>
RValue* LiteralThen(RValue* result, const RValue& literal, Op op) {
    *result = literal;
    try {
        op(result);
    } catch (...) {
        RValue_Release(result);
        Undefined(result);
        throw;
    }
    return result;
}

RValue Int32Value(int32_t n) { return ValueOps_LiteralInt32(n); }
RValue Int64Value(int64_t n) { return ValueOps_LiteralInt64(n); }
RValue RealValue(double x) { return ValueOps_Literal(x); }

RValue* Step(RValue* v, double step, const char* op) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        PutReal(v, v->real + step);
        break;
    case KIND_STRING: {
        const double x = RValue_ToReal(v);
        RValue_Release(v);
        PutReal(v, x + step);
        break;
    }
    case KIND_INT32:
        PutInt32(v, ValueOps_Add32(v->i32, static_cast<int32_t>(step)));
        break;
    case KIND_INT64:
        PutInt64(v, Add64(v->i64, static_cast<int64_t>(step)));
        break;
    default:
        RValue_TypeError(op, v, v);
        break;
    }
    return v;
}

// a %= d for a real dividend x: d must be neither 0 nor NaN.
void RealRemainder(RValue* a, double x, const RValue* b) {
    const double d = RValue_ToReal(b);
    if (d == 0.0 || std::isnan(d)) {
        Error_Raise("unable to mod by 0");
        return;
    }
    RValue_Release(a);
    PutReal(a, std::fmod(x, d));
}

void DivideByZero() { Error_Raise("divide by zero"); }
void ModByZero() { Error_Raise("unable to mod by 0"); }

void AppendOperandText(TextBlock* block, const RValue* v) {
    // An unset operand has no text; asking for it would raise a second error
    // ahead of the type error.
    if (RValue_GetKind(v) != KIND_UNSET) RValue_AppendText(&block->pos, &block->start, &block->capacity, v);
}

}  // namespace

// ---- type error ------------------------------------------------------------------------

void RValue_TypeError(const char* op, const RValue* lhs, const RValue* rhs) {
    TextBlock lhsText, rhsText;
    AppendOperandText(&lhsText, lhs);
    AppendOperandText(&rhsText, rhs);
    Error_Raise("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, lhsText.text(),
                static_cast<int>(RValue_GetKind(lhs)), rhsText.text(), static_cast<int>(RValue_GetKind(rhs)));
}

// ---- increment and decrement -------------------------------------------------------------

RValue* RValue_IncrementSlow(RValue* v) { return Step(v, 1.0, "++"); }
RValue* RValue_DecrementSlow(RValue* v) { return Step(v, -1.0, "--"); }

RValue* RValue_PostIncrement(RValue* result, RValue* v) {
    RValue_Copy(result, v);
    try {
        RValue_Increment(v);
    } catch (...) {
        RValue_Release(result);
        Undefined(result);
        throw;
    }
    return result;
}

// ---- compound arithmetic ------------------------------------------------------------------

RValue* RValue_AddAssignSlow(RValue* a, const RValue* b) {
    const uint32_t kb = RValue_GetKind(b);
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL: {
        const double y = RValue_ToReal(b);
        PutReal(a, a->real + y);
        break;
    }
    case KIND_INT32:
        if (kb == KIND_REAL) PutReal(a, a->i32 + b->real);
        else if (kb == KIND_INT64) PutInt64(a, Add64(a->i32, b->i64));
        else {
            const int32_t y = RValue_ToInt32(b);
            PutInt32(a, ValueOps_Add32(a->i32, y));
        }
        break;
    case KIND_INT64:
        if (kb == KIND_REAL) PutReal(a, static_cast<double>(a->i64) + b->real);
        else {
            const int64_t y = RValue_ToInt64(b);
            PutInt64(a, Add64(a->i64, y));
        }
        break;
    case KIND_STRING:
        if (kb == KIND_STRING) RValue_AppendString(a, b);
        else Error_Raise("unable to add a number to string");
        break;
    default:
        RValue_TypeError("+=", a, b);
        break;
    }
    return a;
}

RValue* RValue_SubAssignSlow(RValue* a, const RValue* b) {
    const uint32_t kb = RValue_GetKind(b);
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL: {
        const double y = RValue_ToReal(b);
        PutReal(a, a->real - y);
        break;
    }
    case KIND_STRING: {
        const double x = RValue_ToReal(a);
        const double y = RValue_ToReal(b);
        RValue_Release(a);
        PutReal(a, x - y);
        break;
    }
    case KIND_INT32:
        if (kb == KIND_REAL) PutReal(a, a->i32 - b->real);
        else if (kb == KIND_INT64) PutInt64(a, Sub64(a->i32, b->i64));
        else {
            const int32_t y = RValue_ToInt32(b);
            PutInt32(a, ValueOps_Sub32(a->i32, y));
        }
        break;
    case KIND_INT64:
        if (kb == KIND_REAL) PutReal(a, static_cast<double>(a->i64) - b->real);
        else {
            const int64_t y = RValue_ToInt64(b);
            PutInt64(a, Sub64(a->i64, y));
        }
        break;
    default:
        RValue_TypeError("-=", a, b);
        break;
    }
    return a;
}

RValue* RValue_MulAssignSlow(RValue* a, const RValue* b) {
    const uint32_t ka = RValue_GetKind(a);
    const uint32_t kb = RValue_GetKind(b);
    // A number times a string repeats the string, whatever the number's kind.
    if (kb == KIND_STRING && (ka == KIND_REAL || ka == KIND_INT32 || ka == KIND_INT64 || ka == KIND_BOOL)) {
        String_Repeat(a, b);
        return a;
    }
    switch (ka) {
    case KIND_REAL:
    case KIND_BOOL: {
        const double y = RValue_ToReal(b);
        PutReal(a, a->real * y);
        break;
    }
    case KIND_INT32:
        if (kb == KIND_INT32) PutInt32(a, ValueOps_Mul32(a->i32, b->i32));
        else if (kb == KIND_INT64) PutInt64(a, Mul64(a->i32, b->i64));
        else {
            const double y = RValue_ToReal(b);
            PutReal(a, a->i32 * y);
        }
        break;
    case KIND_INT64:
        if (kb == KIND_INT32) PutInt64(a, Mul64(a->i64, b->i32));
        else if (kb == KIND_INT64) PutInt64(a, Mul64(a->i64, b->i64));
        else {
            const double y = RValue_ToReal(b);
            PutReal(a, static_cast<double>(a->i64) * y);
        }
        break;
    default:
        RValue_TypeError("*=", a, b);
        break;
    }
    return a;
}

RValue* RValue_DivAssign(RValue* a, const RValue* b) {
    const uint32_t kb = RValue_GetKind(b);
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL: {
        if (kb == KIND_PTR) {
            RValue_TypeError("/=", a, b);
            break;
        }
        const double y = RValue_ToReal(b);
        PutReal(a, a->real / y);
        break;
    }
    case KIND_STRING: {
        const double x = RValue_ToReal(a);
        const double y = RValue_ToReal(b);
        RValue_Release(a);
        PutReal(a, x / y);
        break;
    }
    case KIND_INT32:
        if (kb == KIND_INT32) {
            if (b->i32 == 0) DivideByZero();
            else PutInt32(a, Div32(a->i32, b->i32));
        } else if (kb == KIND_INT64) {
            if (b->i64 == 0) DivideByZero();
            else PutInt64(a, Div64(a->i32, b->i64));
        } else {
            const double y = RValue_ToReal(b);
            PutReal(a, a->i32 / y);
        }
        break;
    case KIND_INT64:
        if (kb == KIND_PTR) {
            RValue_TypeError("/=", a, b);
        } else if (kb == KIND_INT32 || kb == KIND_INT64) {
            const int64_t y = kb == KIND_INT32 ? b->i32 : b->i64;
            if (y == 0) DivideByZero();
            else PutInt64(a, Div64(a->i64, y));
        } else {
            const double y = RValue_ToReal(b);
            PutReal(a, static_cast<double>(a->i64) / y);
        }
        break;
    default:
        RValue_TypeError("/=", a, b);
        break;
    }
    return a;
}

RValue* RValue_ModAssign(RValue* a, const RValue* b) {
    const uint32_t kb = RValue_GetKind(b);
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        if (kb == KIND_PTR) RValue_TypeError("%=", a, b);
        else RealRemainder(a, a->real, b);
        break;
    case KIND_STRING:
        RealRemainder(a, RValue_ToReal(a), b);
        break;
    case KIND_INT32:
        if (kb == KIND_PTR) {
            RValue_TypeError("%=", a, b);
        } else if (kb == KIND_INT32) {
            if (b->i32 == 0) ModByZero();
            else PutInt32(a, Rem32(a->i32, b->i32));
        } else if (kb == KIND_INT64) {
            if (b->i64 == 0) ModByZero();
            else PutInt64(a, Rem64(a->i32, b->i64));
        } else {
            RealRemainder(a, a->i32, b);
        }
        break;
    case KIND_INT64:
        if (kb == KIND_PTR) {
            RValue_TypeError("%=", a, b);
        } else if (kb == KIND_INT32 || kb == KIND_INT64) {
            const int64_t y = kb == KIND_INT32 ? b->i32 : b->i64;
            if (y == 0) ModByZero();
            else PutInt64(a, Rem64(a->i64, y));
        } else {
            RealRemainder(a, static_cast<double>(a->i64), b);
        }
        break;
    default:
        RValue_TypeError("%=", a, b);
        break;
    }
    return a;
}

// ---- two-operand arithmetic ----------------------------------------------------------------

RValue* RValue_AddSlow(RValue* result, const RValue* a, const RValue* b) {
    return CopyThen(result, a, [b](RValue* r) { RValue_AddAssignSlow(r, b); });
}
RValue* RValue_SubSlow(RValue* result, const RValue* a, const RValue* b) {
    return CopyThen(result, a, [b](RValue* r) { RValue_SubAssignSlow(r, b); });
}
RValue* RValue_MulSlow(RValue* result, const RValue* a, const RValue* b) {
    return CopyThen(result, a, [b](RValue* r) { RValue_MulAssignSlow(r, b); });
}
RValue* RValue_DivSlow(RValue* result, const RValue* a, const RValue* b) {
    return CopyThen(result, a, [b](RValue* r) { RValue_DivAssign(r, b); });
}

namespace {

RValue* IntDivBy(RValue* result, const RValue* a, int64_t d) {
    Undefined(result);  // valid whatever an error leaves behind
    if (d == 0) {
        DivideByZero();
        return result;
    }
    switch (RValue_GetKind(a)) {
    case KIND_INT32:
        PutInt32(result, static_cast<int32_t>(Div64(a->i32, d)));
        break;
    case KIND_INT64:
        PutInt64(result, Div64(a->i64, d));
        break;
    default:
        PutReal(result, static_cast<double>(Div64(Double_TruncToInt64(RValue_ToReal(a)), d)));
        break;
    }
    return result;
}

}  // namespace

RValue* RValue_IntDiv(RValue* result, const RValue* a, const RValue* b) {
    Undefined(result);
    return IntDivBy(result, a, RValue_ToInt64(b));
}

RValue* RValue_IntDivInt64(RValue* result, const RValue* a, int64_t n) { return IntDivBy(result, a, n); }

// ---- literal forms ---------------------------------------------------------------------------

RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t n) {
    const RValue b = Int32Value(n);
    return RValue_Add(result, a, &b);
}
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t n) {
    const RValue b = Int32Value(n);
    return RValue_Sub(result, a, &b);
}
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t n) {
    const RValue b = Int32Value(n);
    return RValue_Mul(result, a, &b);
}
RValue* RValue_AddReal(RValue* result, const RValue* a, double x) {
    return CopyThen(result, a, [x](RValue* r) { RValue_AddRealAssign(r, x); });
}
RValue* RValue_MulReal(RValue* result, const RValue* a, double x) {
    const RValue b = RealValue(x);
    return RValue_Mul(result, a, &b);
}
RValue* RValue_DivReal(RValue* result, const RValue* a, double x) {
    const RValue b = RealValue(x);
    return RValue_Div(result, a, &b);
}

RValue* RValue_AddIntLeft(RValue* result, int32_t n, const RValue* b) {
    return LiteralThen(result, RealValue(n), [b](RValue* r) { RValue_AddAssign(r, b); });
}
RValue* RValue_MulIntLeft(RValue* result, int32_t n, const RValue* b) {
    return LiteralThen(result, RealValue(n), [b](RValue* r) { RValue_MulAssign(r, b); });
}
RValue* RValue_AddInt32Left(RValue* result, int32_t n, const RValue* b) {
    return LiteralThen(result, Int32Value(n), [b](RValue* r) { RValue_AddAssign(r, b); });
}
RValue* RValue_AddInt64Left(RValue* result, int64_t n, const RValue* b) {
    return LiteralThen(result, Int64Value(n), [b](RValue* r) { RValue_AddAssign(r, b); });
}
RValue* RValue_AddRealLeft(RValue* result, double x, const RValue* b) {
    return LiteralThen(result, RealValue(x), [b](RValue* r) { RValue_AddAssign(r, b); });
}
RValue* RValue_MulRealLeft(RValue* result, double x, const RValue* b) {
    return LiteralThen(result, RealValue(x), [b](RValue* r) { RValue_MulAssign(r, b); });
}
RValue* RValue_DivRealLeft(RValue* result, double x, const RValue* b) {
    return LiteralThen(result, RealValue(x), [b](RValue* r) { RValue_DivAssign(r, b); });
}

RValue* RValue_AddRealAssign(RValue* a, double x) {
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        PutReal(a, a->real + x);
        break;
    case KIND_INT32:
        PutReal(a, a->i32 + x);
        break;
    case KIND_INT64:
        PutReal(a, static_cast<double>(a->i64) + x);
        break;
    case KIND_STRING:
        Error_Raise("unable to add a number to string");
        break;
    default: {
        const RValue b = RealValue(x);
        RValue_TypeError("+=", a, &b);
        break;
    }
    }
    return a;
}

RValue* RValue_AddIntAssign(RValue* a, int32_t n) {
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        PutReal(a, a->real + n);
        break;
    case KIND_INT32:
        PutInt32(a, ValueOps_Add32(a->i32, n));
        break;
    case KIND_INT64:
        PutInt64(a, Add64(a->i64, n));
        break;
    case KIND_STRING:
        Error_Raise("unable to add a number to string");
        break;
    default: {
        const RValue b = RealValue(n);
        RValue_TypeError("+=", a, &b);
        break;
    }
    }
    return a;
}

RValue* RValue_AddInt64(RValue* result, const RValue* a, int64_t n) {
    return CopyThen(result, a, [n](RValue* r) {
        switch (RValue_GetKind(r)) {
        case KIND_REAL:
        case KIND_BOOL:
            PutReal(r, r->real + static_cast<double>(n));
            break;
        case KIND_INT32:
            PutInt32(r, ValueOps_Add32(r->i32, static_cast<int32_t>(n)));
            break;
        case KIND_INT64:
            PutInt64(r, Add64(r->i64, n));
            break;
        case KIND_STRING:
            Error_Raise("unable to add a number to string");
            break;
        default: {
            const RValue b = Int64Value(n);
            RValue_TypeError("+=", r, &b);
            break;
        }
        }
    });
}

RValue* RValue_OrAssign1(RValue* a) {
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        PutReal(a, static_cast<double>(Double_TruncToInt64(a->real) | 1));
        break;
    case KIND_INT32:
        PutInt32(a, a->i32 | 1);
        break;
    case KIND_INT64:
        PutInt64(a, a->i64 | 1);
        break;
    default: {
        const RValue b = Int32Value(1);
        RValue_TypeError("|=", a, &b);
        break;
    }
    }
    return a;
}

RValue* RValue_OrAssignInt64(RValue* a, int64_t n) {
    switch (RValue_GetKind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        PutInt64(a, Double_TruncToInt64(a->real) | n);
        break;
    case KIND_INT32:
        PutInt32(a, a->i32 | static_cast<int32_t>(n));
        break;
    case KIND_INT64:
        PutInt64(a, a->i64 | n);
        break;
    default: {
        const RValue b = Int64Value(n);
        RValue_TypeError("|=", a, &b);
        break;
    }
    }
    return a;
}

// ---- array element read ----------------------------------------------------------------------

RValue* RValue_ArrayReadSlow(RValue* v, int32_t index) {
    ArrayRecord* a = RValue_GetKind(v) == KIND_ARRAY ? v->arr : nullptr;
    if (!a) {
        Error_Raise("trying to index variable that is not an array");
        return v;
    }
    if (!a->owner) a->owner = g_CurrentArrayOwner;
    if (index >= 0 && index < a->length) return a->elements + index;
    Error_Raise("index out of bounds request %d maximum size is %d", index, a->length);
    return nullptr;
}
