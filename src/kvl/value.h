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
    Value(const RValue& v) { RValue_Copy(&raw_, &v); }  // NOLINT: a counted copy
    template <detail::Readable T>
    Value(const T& readable) : Value(readable.Get()) {}  // NOLINT
    Value(const Value& v) : Value(v.raw_) {}
    Value(Value&& v) noexcept : raw_(v.raw_) { v.SetUndefined(); }
    ~Value() { RValue_Release(&raw_); }

    Value& operator=(const Value& v) {
        RValue_Assign(&raw_, &v.raw_);
        return *this;
    }
    Value& operator=(Value&& v) noexcept {
        if (this != &v) {
            RValue_Release(&raw_);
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
    Operand(double x) : p_(nullptr) {                    // NOLINT
        local_.real = x;
        local_.flags = 0;
        local_.kind = KIND_REAL;
    }
    Operand(int x) : Operand(static_cast<double>(x)) {}  // NOLINT
    Operand(bool b) : p_(nullptr) {                      // NOLINT
        local_.real = b ? 1.0 : 0.0;
        local_.flags = 0;
        local_.kind = KIND_BOOL;
    }
    Operand(const char*) = delete;

    const RValue& Get() const { return p_ ? *p_ : local_; }
    // The runtime's routines take RValue* and never write through these.
    RValue* Ptr() const { return const_cast<RValue*>(&Get()); }

private:
    RValue local_;
    const RValue* p_;
};

namespace detail {
template <class T>
concept IsOperand = std::is_convertible_v<const T&, Operand>;
// An operator of kvl applies when one side is a kvl type and both are operands.
template <class A, class B>
concept Operands = (KvlType<A> || KvlType<B>) && IsOperand<A> && IsOperand<B>;
}  // namespace detail

// ---- operators -----------------------------------------------------------------------------------
// Declared beside Value, so found for any kvl operand without a using-directive.
// Reals with reals and int32 with int32 are computed inline (value_ops.h).

template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator+(const A& a, const B& b) {
    Value r;
    RValue_Add(r.Raw(), &Operand(a).Get(), &Operand(b).Get());
    return r;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator-(const A& a, const B& b) {
    Value r;
    RValue_Sub(r.Raw(), &Operand(a).Get(), &Operand(b).Get());
    return r;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator*(const A& a, const B& b) {
    Value r;
    RValue_Mul(r.Raw(), &Operand(a).Get(), &Operand(b).Get());
    return r;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator/(const A& a, const B& b) {
    Value r;
    RValue_Div(r.Raw(), &Operand(a).Get(), &Operand(b).Get());
    return r;
}
template <class A, class B>
    requires detail::Operands<A, B>
inline Value operator%(const A& a, const B& b) {
    Value r(Operand(a).Get());
    RValue_ModAssign(r.Raw(), &Operand(b).Get());
    return r;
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

template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator<(const A& a, const B& b) {
    return RValue_Less(&Operand(a).Get(), &Operand(b).Get());
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator<=(const A& a, const B& b) {
    return RValue_LessEqual(&Operand(a).Get(), &Operand(b).Get());
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator>(const A& a, const B& b) {
    return RValue_Greater(&Operand(a).Get(), &Operand(b).Get());
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator>=(const A& a, const B& b) {
    return RValue_GreaterEqual(&Operand(a).Get(), &Operand(b).Get());
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator==(const A& a, const B& b) {
    return RValue_Equal(&Operand(a).Get(), &Operand(b).Get());
}
template <class A, class B>
    requires detail::Operands<A, B>
inline bool operator!=(const A& a, const B& b) {
    return RValue_NotEqual(&Operand(a).Get(), &Operand(b).Get());
}

// Compound assignment and steps on a Value (variables have their own, which
// write the variable back).
inline Value& operator+=(Value& a, const Operand& b) {
    RValue_AddAssign(a.Raw(), &b.Get());
    return a;
}
inline Value& operator-=(Value& a, const Operand& b) {
    RValue_SubAssign(a.Raw(), &b.Get());
    return a;
}
inline Value& operator*=(Value& a, const Operand& b) {
    RValue_MulAssign(a.Raw(), &b.Get());
    return a;
}
inline Value& operator/=(Value& a, const Operand& b) {
    RValue_DivAssign(a.Raw(), &b.Get());
    return a;
}
inline Value& operator%=(Value& a, const Operand& b) {
    RValue_ModAssign(a.Raw(), &b.Get());
    return a;
}
inline Value& operator++(Value& a) {
    RValue_Increment(a.Raw());
    return a;
}
inline Value& operator--(Value& a) {
    RValue_Decrement(a.Raw());
    return a;
}
inline Value operator++(Value& a, int) {
    Value before(a);
    RValue_Increment(a.Raw());
    return before;
}
inline Value operator--(Value& a, int) {
    Value before(a);
    RValue_Decrement(a.Raw());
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
