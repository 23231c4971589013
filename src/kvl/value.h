// kvl values: the temporaries, literals and operators of hand-written compiled
// code. A kvl::Value is a regular C++ value (copy, move, compare, add) with the
// reference counting of the value layer inside, so that no mistake with counts
// compiles: it does not convert to a raw RValue, so it cannot be copied bitwise
// into one; string literals are written "text"_k, one record per distinct text
// for the whole run.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_ops.h"

namespace kvl {

class Value;

namespace detail {
// The out-of-line halves of Value and its operators. They take and give values
// by value (two registers each): the address of a Value is never taken on the
// fast path, so temporaries and locals of compiled code stay in registers.
// Each is the runtime routine of the same name applied to a copy of the bits.
void AddRef(RValue v);                         // a new count for a copy of v's bits
void Release(RValue v);                        // drops the count v's bits hold
RValue Assign(RValue target, RValue source);   // target (owned) becomes a copy of source
RValue AddSlow(RValue a, RValue b);            // a new result
RValue SubSlow(RValue a, RValue b);
RValue MulSlow(RValue a, RValue b);
RValue DivSlow(RValue a, RValue b);
RValue Mod(RValue a, RValue b);
RValue AddAssignSlow(RValue a, RValue b);      // a (owned) updated
RValue SubAssignSlow(RValue a, RValue b);
RValue MulAssignSlow(RValue a, RValue b);
RValue DivAssign(RValue a, RValue b);
RValue ModAssign(RValue a, RValue b);
RValue IncrementSlow(RValue v);
RValue DecrementSlow(RValue v);
int32_t CompareSlow(RValue a, RValue b, bool ordering);  // RValue_CompareWithEpsilon
inline RValue RealBits(double x, uint32_t flags) {
    RValue v;
    v.real = x;
    v.flags = flags;
    v.kind = KIND_REAL;
    return v;
}
inline RValue Int32Bits(int32_t n, uint32_t flags) {
    RValue v;
    v.i64 = 0;
    v.i32 = n;
    v.flags = flags;
    v.kind = KIND_INT32;
    return v;
}
// Nothing to count and nothing to tell the collector (RValue_Assign's own test).
inline bool PlainAssign(const RValue& target, const RValue& source) {
    return !(((RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK) >> (target.kind & 31)) & 1) && !RValue_IsCounted(&source);
}
}  // namespace detail

namespace detail {
// Types that read as a value through Get() (variables of an object, of a target,
// array elements): kvl's operators and calls take them like values.
template <class T>
concept Readable = requires(const T& t) {
    { t.Get() } -> std::same_as<const RValue&>;
};
}  // namespace detail

// ---- values -----------------------------------------------------------------------------------

// A value of compiled code. Made from numbers (KVL numbers are reals), bools,
// "text"_k literals, variables and any RValue (a counted copy); released when
// it goes out of scope. A fresh Value is undefined.
class Value {
public:
    Value() noexcept { SetUndefined(); }
    Value(double x) noexcept {  // NOLINT: a number is a value
        raw_.real = x;
        raw_.flags = 0;
        raw_.kind = KIND_REAL;
    }
    Value(int x) noexcept : Value(static_cast<double>(x)) {}  // NOLINT
    Value(bool b) noexcept {                                  // NOLINT
        raw_.real = b ? 1.0 : 0.0;
        raw_.flags = 0;
        raw_.kind = KIND_BOOL;
    }
    // A text of the code is a literal ("text"_k); a text made at run time is
    // kvl::String(text).
    Value(const char*) = delete;
    Value(const RValue& v) : raw_(v) {  // NOLINT: a counted copy
        if (RValue_IsCounted(&v)) detail::AddRef(v);
    }
    template <detail::Readable T>
    Value(const T& readable) : Value(readable.Get()) {}  // NOLINT
    Value(const Value& v) : Value(v.raw_) {}
    Value(Value&& v) noexcept : raw_(v.raw_) { v.SetUndefined(); }
    ~Value() {
        if (RValue_IsCounted(&raw_)) detail::Release(raw_);
    }

    Value& operator=(const Value& v) {
        if (detail::PlainAssign(raw_, v.raw_)) raw_ = v.raw_;
        else if (this != &v) raw_ = detail::Assign(raw_, v.raw_);
        return *this;
    }
    Value& operator=(Value&& v) noexcept {
        if (this != &v) {
            if (RValue_IsCounted(&raw_)) detail::Release(raw_);
            raw_ = v.raw_;
            v.SetUndefined();
        }
        return *this;
    }

    // A value that already holds a count of its own (a result a runtime
    // routine made): taken over, not copied.
    static Value Adopt(const RValue& owned) {
        Value v;
        v.raw_ = owned;
        return v;
    }

    // KVL's truth: a number above 0.5, a non-empty... as RValue_ToBool says.
    explicit operator bool() const { return RValue_ToBool(&raw_); }

    uint32_t Kind() const { return RValue_GetKind(&raw_); }
    bool IsUndefined() const { return Kind() == KIND_UNDEFINED; }
    double AsReal() const { return RValue_AsReal(&raw_); }
    int32_t AsInt() const { return RValue_ToInt32(&raw_); }
    int64_t AsInt64() const { return RValue_ToInt64(&raw_); }
    bool AsBool() const { return RValue_ToBool(&raw_); }
    // The struct or instance the value names, or null.
    ZZObjectBase* AsObject() const { return RValue_ToObject(&raw_); }
    // The text of a string value, else null.
    const char* Text() const { return Kind() == KIND_STRING ? RValue_StringText(&raw_) : nullptr; }

    // For the runtime's routines, which take values by pointer.
    const RValue& Get() const { return raw_; }
    const RValue* operator->() const { return &raw_; }
    RValue* Raw() { return &raw_; }

private:
    void SetUndefined() {
        raw_.i64 = 0;
        raw_.flags = 0;
        raw_.kind = KIND_UNDEFINED;
    }
    RValue raw_;
};
static_assert(sizeof(Value) == sizeof(RValue), "a Value is an RValue with its count managed");

// Values of kinds a number literal does not give.
inline Value Int32(int32_t n) {
    RValue v{};
    RValue_InitInt32(&v, n);
    return Value::Adopt(v);
}
inline Value Int64(int64_t n) {
    RValue v{};
    RValue_InitInt64(&v, n);
    return Value::Adopt(v);
}
inline Value Undefined() { return Value(); }
// A string holding a copy of text (made at run time; a text of the code is "text"_k).
inline Value String(const char* text) {
    RValue v{};
    RValue_NewStringRef(&v, text ? text : "");
    return Value::Adopt(v);
}

// ---- operands ----------------------------------------------------------------------------------

namespace detail {
template <class T>
concept KvlType = std::same_as<std::remove_cvref_t<T>, Value> || Readable<std::remove_cvref_t<T>>;
}  // namespace detail

// Whatever a kvl routine takes as a value: a Value, anything Readable, a raw
// RValue, a number or a bool. Nothing counted is copied: the operand points at
// the value it was made from, so it lives only for the full expression.
class Operand {
public:
    Operand(const Value& v) : p_(&v.Get()) {}  // NOLINT
    Operand(const RValue& v) : p_(&v) {}       // NOLINT
    template <detail::Readable T>
    Operand(const T& readable) : p_(&readable.Get()) {}  // NOLINT
    Operand(double x) : p_(&local_) {                    // NOLINT
        local_.real = x;
        local_.flags = 0;
        local_.kind = KIND_REAL;
    }
    Operand(int x) : Operand(static_cast<double>(x)) {}  // NOLINT
    Operand(bool b) : p_(&local_) {                      // NOLINT
        local_.real = b ? 1.0 : 0.0;
        local_.flags = 0;
        local_.kind = KIND_BOOL;
    }
    Operand(const char*) = delete;
    // A number points at the operand's own copy.
    Operand(const Operand& o) : local_(o.local_), p_(o.p_ == &o.local_ ? &local_ : o.p_) {}
    Operand& operator=(const Operand&) = delete;

    const RValue& Get() const { return *p_; }
    // The runtime's routines take RValue* and never write through these.
    RValue* Ptr() const { return const_cast<RValue*>(p_); }

private:
    RValue local_;
    const RValue* p_;
};

namespace detail {
template <class T>
concept IsOperand = std::is_convertible_v<const T&, Operand>;
// The bits of an operand, borrowed for the expression: read straight from a
// value or variable, so that no pointer to it is kept anywhere.
template <class T>
inline RValue Bits(const T& a) {
    if constexpr (std::is_same_v<T, RValue>) {
        return a;
    } else if constexpr (KvlType<T> || std::is_same_v<T, Operand>) {
        return a.Get();
    } else if constexpr (std::is_same_v<T, bool>) {
        RValue v;
        v.real = a ? 1.0 : 0.0;
        v.flags = 0;
        v.kind = KIND_BOOL;
        return v;
    } else {
        return RealBits(static_cast<double>(a), 0);  // a number: a real, as Operand makes it
    }
}
// An operator of kvl applies when one side is a kvl type and both are operands.
template <class A, class B>
concept Operands = (KvlType<A> || KvlType<B>) && IsOperand<A> && IsOperand<B>;
}  // namespace detail

// ---- operators -----------------------------------------------------------------------------------
// Declared beside Value, so found for any kvl operand without a using-directive.
// Reals with reals and int32 with int32 are computed inline (value_ops.h).

// Each applies the same inline fast paths as the runtime routine it stands
// for (value_ops.h: reals with reals, int32 with int32, the result's flags
// those of the left operand); every other pair takes the routine itself.
// Operands are copied bitwise (borrowed, not counted) for the expression.
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator+(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Value::Adopt(detail::RealBits(x.real + y.real, x.flags));
    if (ValueOps_BothInt32(&x, &y)) return Value::Adopt(detail::Int32Bits(ValueOps_Add32(x.i32, y.i32), x.flags));
    return Value::Adopt(detail::AddSlow(x, y));
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator-(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Value::Adopt(detail::RealBits(x.real - y.real, x.flags));
    if (ValueOps_BothInt32(&x, &y)) return Value::Adopt(detail::Int32Bits(ValueOps_Sub32(x.i32, y.i32), x.flags));
    return Value::Adopt(detail::SubSlow(x, y));
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator*(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Value::Adopt(detail::RealBits(x.real * y.real, x.flags));
    if (ValueOps_BothInt32(&x, &y)) return Value::Adopt(detail::Int32Bits(ValueOps_Mul32(x.i32, y.i32), x.flags));
    return Value::Adopt(detail::MulSlow(x, y));
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator/(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Value::Adopt(detail::RealBits(x.real / y.real, x.flags));
    return Value::Adopt(detail::DivSlow(x, y));
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator%(const A& a, const B& b) {
    return Value::Adopt(detail::Mod(detail::Bits(a), detail::Bits(b)));
}
// KVL's div (integer division).
inline Value Div(const Operand& a, const Operand& b) {
    Value r;
    RValue_IntDiv(r.Raw(), &a.Get(), &b.Get());
    return r;
}
template <class A>
    requires detail::KvlType<A>
inline Value operator-(const A& a) {
    const RValue& v = Operand(a).Get();
    switch (RValue_GetKind(&v)) {
        case KIND_REAL: return Value(-v.real);
        case KIND_INT32: return Int32(static_cast<int32_t>(0u - static_cast<uint32_t>(v.i32)));
        case KIND_INT64: return Int64(static_cast<int64_t>(0ull - static_cast<uint64_t>(v.i64)));
        default: return Value(0.0) - v;  // the subtraction's own rules and errors
    }
}

// Two reals are ordered when they differ by more than epsilon (the rule
// RValue_Less and its siblings inline); every other pair is compared by
// RValue_CompareWithEpsilon.
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator<(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return x.real - y.real < -g_MathEpsilon;
    return detail::CompareSlow(x, y, true) == COMPARE_LESS;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator<=(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    const int32_t c = ValueOps_BothReal(&x, &y) ? Compare_Reals(x.real, y.real, g_MathEpsilon)
                                                : detail::CompareSlow(x, y, true);
    return c == COMPARE_LESS || c == COMPARE_EQUAL;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator>(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return x.real - y.real > g_MathEpsilon;
    return detail::CompareSlow(x, y, true) > 0;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator>=(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Compare_Reals(x.real, y.real, g_MathEpsilon) >= 0;
    return detail::CompareSlow(x, y, true) >= 0;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator==(const A& a, const B& b) {
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return Compare_Reals(x.real, y.real, g_MathEpsilon) == COMPARE_EQUAL;
    return detail::CompareSlow(x, y, false) == COMPARE_EQUAL;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator!=(const A& a, const B& b) {
    return !(a == b);
}

// Compound assignment and steps on a Value (variables have their own, which
// write the variable back).
template <class B>
    requires detail::IsOperand<B>
inline Value& operator+=(Value& a, const B& b) {
    RValue& x = *a.Raw();
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real += y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Add32(x.i32, y.i32);
    else x = detail::AddAssignSlow(x, y);
    return a;
}
template <class B>
    requires detail::IsOperand<B>
inline Value& operator-=(Value& a, const B& b) {
    RValue& x = *a.Raw();
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real -= y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Sub32(x.i32, y.i32);
    else x = detail::SubAssignSlow(x, y);
    return a;
}
template <class B>
    requires detail::IsOperand<B>
inline Value& operator*=(Value& a, const B& b) {
    RValue& x = *a.Raw();
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real *= y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Mul32(x.i32, y.i32);
    else x = detail::MulAssignSlow(x, y);
    return a;
}
template <class B>
    requires detail::IsOperand<B>
inline Value& operator/=(Value& a, const B& b) {
    RValue& x = *a.Raw();
    x = detail::DivAssign(x, detail::Bits(b));
    return a;
}
template <class B>
    requires detail::IsOperand<B>
inline Value& operator%=(Value& a, const B& b) {
    RValue& x = *a.Raw();
    x = detail::ModAssign(x, detail::Bits(b));
    return a;
}
inline Value& operator++(Value& a) {
    RValue& x = *a.Raw();
    if (x.kind == KIND_REAL) x.real += 1.0;
    else if (x.kind == KIND_INT32) x.i32 = ValueOps_Add32(x.i32, 1);
    else x = detail::IncrementSlow(x);
    return a;
}
inline Value& operator--(Value& a) {
    RValue& x = *a.Raw();
    if (x.kind == KIND_REAL) x.real -= 1.0;
    else if (x.kind == KIND_INT32) x.i32 = ValueOps_Sub32(x.i32, 1);
    else x = detail::DecrementSlow(x);
    return a;
}
inline Value operator++(Value& a, int) {
    Value before(a);
    ++a;
    return before;
}
inline Value operator--(Value& a, int) {
    Value before(a);
    --a;
    return before;
}

// ---- arrays ------------------------------------------------------------------------------------

// Element i of an array value, as a value (a copy); the read's own error for
// an index outside it (undefined after it).
inline Value At(const Operand& array, int32_t i) {
    const RValue* e = RValue_ArrayRead(array.Ptr(), i);
    return e ? Value(*e) : Value();
}
inline Value At(const Operand& array, const Operand& i) { return At(array, RValue_ToInt32(&i.Get())); }
// The length of an array value (0 for anything else).
inline int32_t Length(const Operand& array) { return RValue_ArrayLength(&array.Get()); }

// ---- literals --------------------------------------------------------------------------------------

namespace detail {
template <size_t N>
struct FixedText {
    char text[N];
    constexpr FixedText(const char (&s)[N]) {  // NOLINT: made from the literal
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};
// The record of a text of the code: made once, kept for the whole process.
const Value& LiteralOf(const char* text);
}  // namespace detail

}  // namespace kvl

// "text"_k: a string value of the compiled code. Each distinct text has one
// record, made on first use and never freed.
template <kvl::detail::FixedText T>
inline const kvl::Value& operator""_k() {
    static const kvl::Value& literal = kvl::detail::LiteralOf(T.text);
    return literal;
}
