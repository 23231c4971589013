// kvl values: the temporaries, literals and operators of hand-written compiled
// code. A kvl::Value is a regular C++ value (copy, move, compare, add) with the
// reference counting of the value layer inside, so that no mistake with counts
// compiles: it does not convert to a raw RValue, so it cannot be copied bitwise
// into one; string literals are written "text"_k, one record per distinct text
// for the whole run.
#pragma once
#if defined(KORVANE_GAME_CODE) && !defined(KVL_WHOLE_LAYER)
#error "the game's code includes kvl/kvl.h, which closes kvl's inner parts to it"
#endif
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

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
void AddRef(RValue v);                        // a new count for a copy of v's bits
void Release(RValue v);                       // drops the count v's bits hold
RValue Assign(RValue target, RValue source);  // target (owned) becomes a copy of source
// The slow halves of the operators (Add ... Compare below) let no exception
// out: one raised in the routine is kept and the call answers the mark, and
// the inline half raises it again through RethrowRaised, which does not
// return. A call that may throw makes the compiler keep every real a loop
// carries in memory for the whole loop (it saves no floating-point register
// around such a call); a call that cannot, and a raise that never comes
// back, leave them in registers.
inline constexpr uint32_t kKindRaised = 0xffffffffu;  // no value's kind
inline constexpr int32_t kCompareRaised = INT32_MIN;
[[noreturn, gnu::cold]] void RethrowRaised();
[[gnu::cold]] RValue AddSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue SubSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue MulSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue DivSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue AddAssignSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue SubAssignSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue MulAssignSlowCaught(RValue a, RValue b) noexcept;
[[gnu::cold]] RValue IncrementSlowCaught(RValue v) noexcept;
[[gnu::cold]] RValue DecrementSlowCaught(RValue v) noexcept;
[[gnu::cold]] int32_t CompareSlowCaught(RValue a, RValue b, bool ordering) noexcept;
[[gnu::always_inline]] inline RValue Raising(RValue r) {
    if (r.kind == kKindRaised) [[unlikely]]
        RethrowRaised();
    return r;
}
[[gnu::always_inline]] inline RValue AddSlow(RValue a, RValue b) {
    return Raising(AddSlowCaught(a, b));
}  // a new result
[[gnu::always_inline]] inline RValue SubSlow(RValue a, RValue b) { return Raising(SubSlowCaught(a, b)); }
[[gnu::always_inline]] inline RValue MulSlow(RValue a, RValue b) { return Raising(MulSlowCaught(a, b)); }
[[gnu::always_inline]] inline RValue DivSlow(RValue a, RValue b) { return Raising(DivSlowCaught(a, b)); }
RValue Mod(RValue a, RValue b);
// a (owned) updated
[[gnu::always_inline]] inline RValue AddAssignSlow(RValue a, RValue b) { return Raising(AddAssignSlowCaught(a, b)); }
[[gnu::always_inline]] inline RValue SubAssignSlow(RValue a, RValue b) { return Raising(SubAssignSlowCaught(a, b)); }
[[gnu::always_inline]] inline RValue MulAssignSlow(RValue a, RValue b) { return Raising(MulAssignSlowCaught(a, b)); }
RValue DivAssign(RValue a, RValue b);
RValue ModAssign(RValue a, RValue b);
[[gnu::always_inline]] inline RValue IncrementSlow(RValue v) { return Raising(IncrementSlowCaught(v)); }
[[gnu::always_inline]] inline RValue DecrementSlow(RValue v) { return Raising(DecrementSlowCaught(v)); }
// RValue_CompareWithEpsilon
[[gnu::always_inline]] inline int32_t CompareSlow(RValue a, RValue b, bool ordering) {
    const int32_t c = CompareSlowCaught(a, b, ordering);
    if (c == kCompareRaised) [[unlikely]]
        RethrowRaised();
    return c;
}
// Whether v's bits hold a count (RValue_IsCounted), a real asked first: a
// later test of the same value for a real then needs no test of its own.
[[gnu::always_inline]] inline bool Counted(const RValue& v) { return v.kind != KIND_REAL && RValue_IsCounted(&v); }
inline RValue UndefinedBits() {
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}
inline RValue RealBits(double x, uint32_t flags) {
    RValue v;
    v.real = x;
    v.flags = flags;
    v.kind = KIND_REAL;
    return v;
}
// A copy of a value moved as two 8-byte words, for a value that crosses a call
// of compiled code: the caller stores it so and the callee loads it so. A
// load that spans two stores waits until both have landed; one the size of
// the store before it is forwarded from it.
[[gnu::always_inline]] inline RValue WordCopy(const RValue& source) {
    // Read field by field (a value in registers stays there), joined in two
    // general registers: not one 16-byte move.
    uint64_t lo = static_cast<uint64_t>(source.i64);
    uint64_t hi = source.flags | (uint64_t{source.kind} << 32);
    asm("" : "+r"(lo), "+r"(hi));
    RValue v;
    std::memcpy(&v, &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &hi, sizeof hi);
    return v;
}
// Stores a value as two 8-byte words, for a reader on the other side of a
// call that loads it so (a load must find one store that holds all of it).
[[gnu::always_inline]] inline void StoreWords(RValue* target, const RValue& source) {
    uint64_t lo = static_cast<uint64_t>(source.i64);
    uint64_t hi = source.flags | (uint64_t{source.kind} << 32);
    asm("" : "+r"(lo), "+r"(hi));
    std::memcpy(target, &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(target) + 8, &hi, sizeof hi);
}
// Makes a slot undefined with one 16-byte store (the result slot of a call:
// its reader's 8-byte loads are forwarded from a store that holds them).
struct alignas(16) UndefinedWords {
    uint64_t lo = 0;
    uint64_t hi = uint64_t{KIND_UNDEFINED} << 32;
};
inline constexpr UndefinedWords kUndefinedWords{};
[[gnu::always_inline]] inline void StoreUndefined(RValue* target) {
    std::memcpy(target, &kUndefinedWords, sizeof kUndefinedWords);
}
inline RValue Int32Bits(int32_t n, uint32_t flags) {
    RValue v;
    v.i64 = 0;
    v.i32 = n;
    v.flags = flags;
    v.kind = KIND_INT32;
    return v;
}
inline RValue BoolBits(bool b) {
    RValue v;
    v.real = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = KIND_BOOL;
    return v;
}
// Nothing to count and nothing to tell the collector (RValue_Assign's own test).
inline bool PlainAssign(const RValue& target, const RValue& source) {
    return !(((RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK) >> (target.kind & 31)) & 1) && !RValue_IsCounted(&source);
}

// ---- what becomes a value -----------------------------------------------------------------------
// Exactly these C++ types are numbers and bools of KVL; anything else that C++
// would convert on its own (a pointer or a character to a bool or an int, a
// long double to a double) is refused.
template <class T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;
template <class T>
concept UnscopedEnum = std::is_enum_v<T> && std::is_convertible_v<T, std::underlying_type_t<T>>;
template <class T>
concept Integer = (std::integral<T> && !std::same_as<T, bool> && !Character<T> && sizeof(T) <= 8) || UnscopedEnum<T>;
template <class T>
concept Floating = std::same_as<T, double> || std::same_as<T, float>;

// A whole number is a real, as every number a script writes, wherever a real
// holds it exactly: every integer from -2^53 to 2^53. Beyond that a 64-bit
// integer is an int64 (an unsigned one above the int64 range keeps its 64
// bits, as a buffer's u64 read does). Types of 32 bits and less are always reals.
template <Integer T>
inline RValue NumberBits(T n) {
    if constexpr (std::is_enum_v<T>) {
        return NumberBits(static_cast<std::underlying_type_t<T>>(n));
    } else if constexpr (std::numeric_limits<T>::digits <= 53) {
        return RealBits(static_cast<double>(n), 0);
    } else {
        constexpr uint64_t kExact = uint64_t{1} << 53;
        bool exact;
        if constexpr (std::is_signed_v<T>)
            exact = n >= -static_cast<int64_t>(kExact) && n <= static_cast<int64_t>(kExact);
        else exact = n <= kExact;
        if (exact) return RealBits(static_cast<double>(n), 0);
        RValue v;
        v.i64 = static_cast<int64_t>(n);
        v.flags = 0;
        v.kind = KIND_INT64;
        return v;
    }
}

// ---- proxies ---------------------------------------------------------------------------------------
// A proxy (a variable of an object, an array element, a function written as a
// value) stands for something only for the statement that makes it: the maker
// builds it in a Room, a default argument that the statement destroys at its
// end, and hands it on as an rvalue. `auto x = f.Self(v)` needs a copy, which
// a proxy does not have; a proxy bound to a name is an lvalue, and nothing of
// kvl takes one; `kvl::Value x = f.Self(v)` is the copy.
// ---- the order of evaluation -----------------------------------------------------------------
// The bytecode evaluates a call's arguments last first (a caller pushes the
// last argument first), then a method's self and the method; array and
// struct literals are calls too (their members last first); an operator's
// operands and arr[i] go left to right. C++ leaves the order of a function's
// arguments and of an overloaded operator's operands to the compiler, so kvl
// keeps the bytecode's order by construction: a variable named in the
// statement (f.Self, f.Other, kvl::Global, kvl::Field) is read by the
// operation that uses it, after all its operands were evaluated; everything
// else is evaluated where C++ evaluates it. An operation whose operands
// could give another result in another order does not compile.
enum class Order : int {
    kSettled,  // nothing left to evaluate: a number, a literal, a named value (only statements change one)
    kLate,     // a variable, read by the operation once every operand is evaluated
    kEarly,    // computed or read where it is written, calling nothing (a + 1, kvl::At, f.Of, a grid cell)
    kCall,     // a value that called something, or may have (a call's result, anything made from one)
};
struct ProxyBase {
    static constexpr Order kOrder = Order::kEarly;
};
template <class T>
concept Proxy = std::derived_from<std::remove_cvref_t<T>, ProxyBase>;
// A proxy as it comes from its maker (an rvalue), not one that was given a name.
template <class T>
concept TemporaryProxy = Proxy<T> && !std::is_lvalue_reference_v<T>;

// The truth a comparison gives, kept apart from C++'s bool so that it stays
// in kvl's order: it is tested (if, while, !, &&, ||, ?:) or made a value,
// never added or compared by C++'s own operators, which would take two of
// them in either order.
template <Order K>
class Truth {
public:
    static constexpr Order kOrder = K;
    [[gnu::always_inline]] explicit Truth(bool value) : value_(value) {}
    [[gnu::always_inline]] explicit operator bool() const { return value_; }

private:
    bool value_;
};
template <class T>
struct IsTruthOf : std::false_type {};
template <Order K>
struct IsTruthOf<Truth<K>> : std::true_type {};
template <class T>
concept IsTruth = IsTruthOf<std::remove_cvref_t<T>>::value;

template <class T>
class Room {
public:
    // The empty proxy (default-initialised: only what its destructor reads).
    Room() noexcept { new (&value_) T; }
    ~Room() { value_.~T(); }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    // The maker's one act, last in the maker (a proxy's constructor does not
    // throw). The empty proxy it replaces holds nothing, so it is not destroyed
    // first: its destructor would do nothing, and after a call the compiler
    // could not see that.
    template <class... A>
    T&& Make(A&&... args) noexcept {
        new (&value_) T(std::forward<A>(args)...);
        return static_cast<T&&>(value_);
    }

private:
    union {
        T value_;
    };
};

// kvl's own way to the bits of its values, operands and proxies (kvl/raw.h
// gives the runtime the part it needs).
struct Access;
}  // namespace detail

// ---- values -----------------------------------------------------------------------------------

// A value of compiled code. Made from numbers (KVL numbers are reals; see
// detail::NumberBits for 64-bit integers), bools, "text"_k literals, variables
// and any RValue (a counted copy); released when it goes out of scope. A fresh
// Value is undefined. Its bits are not reachable from the game's code: a result
// is written with f.Return, arguments are kvl::Args.
class Value {
public:
    Value() noexcept { SetUndefined(); }
    template <detail::Floating F>
    Value(F x) noexcept : raw_(detail::RealBits(static_cast<double>(x), 0)) {}  // NOLINT: a number is a value
    template <detail::Integer N>
    Value(N n) noexcept : raw_(detail::NumberBits(n)) {}  // NOLINT
    template <std::same_as<bool> B>
    Value(B b) noexcept : raw_(detail::BoolBits(b)) {}  // NOLINT
    template <detail::IsTruth T>
    Value(T t) noexcept : raw_(detail::BoolBits(static_cast<bool>(t))) {}  // NOLINT: a comparison is a value
    // A text of the code is a literal ("text"_k); a text made at run time is
    // kvl::String(text).
    Value(const char*) = delete;
    // No pointer is a value (C++ would make it a bool): an argument is args[i],
    // a function as a value is f.Method(fn).
    template <class P>
    Value(P*) = delete;
    Value(std::nullptr_t) = delete;
    // A character is not a number: a text is "a"_k.
    template <detail::Character C>
    Value(C) = delete;
    Value(const RValue& v) : raw_(v) {  // NOLINT: a counted copy
        if (detail::Counted(v)) detail::AddRef(v);
    }
    // A variable, element or function written as a value, read in the
    // statement that names it.
    template <class T>
    requires detail::TemporaryProxy<T> Value(T&& proxy);  // NOLINT
    Value(const Value& v) : Value(v.raw_) {}
    Value(Value&& v) noexcept : raw_(v.raw_) { v.SetUndefined(); }
    ~Value() {
        if (detail::Counted(raw_)) detail::Release(raw_);
    }

    // Assignment is a statement, as in the script: only a named value is
    // assigned (`kvl::At(arr, 0) = 9` would change a copy), and it gives
    // nothing, so no operand of an expression changes a value another reads.
    void operator=(const Value& v) & {
        if (detail::PlainAssign(raw_, v.raw_)) raw_ = v.raw_;
        else if (this != &v) raw_ = detail::Assign(raw_, v.raw_);
    }
    void operator=(Value&& v) & noexcept {
        if (this != &v) {
            if (detail::Counted(raw_)) detail::Release(raw_);
            raw_ = v.raw_;
            v.SetUndefined();
        }
    }

    // KVL's truth: a number above 0.5, a non-empty... as RValue_ToBool says.
    explicit operator bool() const { return RValue_ToBool(&raw_); }

    uint32_t Kind() const { return RValue_GetKind(&raw_); }
    bool IsUndefined() const { return Kind() == KIND_UNDEFINED; }
    double AsReal() const { return RValue_AsReal(&raw_); }
    int32_t AsInt() const { return RValue_ToInt32(&raw_); }
    int64_t AsInt64() const { return RValue_ToInt64(&raw_); }
    bool AsBool() const { return RValue_ToBool(&raw_); }
    // The struct or instance the value names, or null. Of a named value only:
    // an object taken from a value computed in the statement (a call's result)
    // would hide that call from the order kvl keeps (kvl::Field(o.AsObject(), v)).
    ZZObjectBase* AsObject() const& { return RValue_ToObject(&raw_); }
    ZZObjectBase* AsObject() const&& = delete;
    // The text of a string value, else null.
    const char* Text() const { return Kind() == KIND_STRING ? RValue_StringText(&raw_) : nullptr; }

private:
    friend struct detail::Access;
    void SetUndefined() {
        raw_.i64 = 0;
        raw_.flags = 0;
        raw_.kind = KIND_UNDEFINED;
    }
    RValue raw_;
};
static_assert(sizeof(Value) == sizeof(RValue), "a Value is an RValue with its count managed");

namespace detail {
struct Access {
    static const RValue& Bits(const Value& v) { return v.raw_; }
    static RValue* Slot(Value& v) { return &v.raw_; }
    // The bits of v with the count they hold; v is left empty (undefined).
    [[gnu::always_inline]] static RValue Take(Value& v) {
        const RValue bits = v.raw_;
        v.SetUndefined();
        return bits;
    }
    // A value that takes over the count its bits already hold (a result a
    // runtime routine made).
    template <class V = Value>
    [[gnu::always_inline]] static V Adopt(const RValue& owned) {
        V v;
        v.raw_ = owned;
        return v;
    }
    // What a proxy stands for, read now.
    template <Proxy P>
    [[gnu::always_inline]] static const RValue& Read(const P& proxy) {
        return proxy.Get();
    }
};
}  // namespace detail

template <class T>
requires detail::TemporaryProxy<T>
inline Value::Value(T&& proxy) : Value(detail::Access::Read(proxy)) {}

namespace detail {
// A temporary value whose making is known: a Value in all else, told apart
// only by the order it keeps.
template <Order K>
class Computed : public Value {
public:
    static constexpr Order kOrder = K;
    Computed() noexcept = default;
};
// Computed where it is written from values and variables alone (an
// operator's, kvl::At's or kvl::Div's result when no operand called anything).
using ReadValue = Computed<Order::kEarly>;
// What nothing in the statement changes (argument_count): any order gives it.
using SettledValue = Computed<Order::kSettled>;

// What an operand, as an operation's forwarding reference deduces it, leaves
// to be evaluated. A named value or proxy (an lvalue) has nothing left; a
// temporary Value that is not a ReadValue may have called anything.
template <class T>
consteval Order OrderOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_lvalue_reference_v<T>) return Order::kSettled;
    else if constexpr (requires { U::kOrder; }) return U::kOrder;  // a proxy, a truth, a Computed
    else if constexpr (std::is_base_of_v<Value, U>) return Order::kCall;
    else return Order::kSettled;  // a number, a bool, a raw value of the runtime
}
// Whether operands evaluated in the order given (the bytecode's) give what
// kvl gives: at most one that calls something, nothing else computed where
// it is written (C++ may do that before or after the call), and no variable
// read before the call (kvl reads every variable after it).
consteval bool Sequenced(const Order* k, size_t n) {
    size_t calls = 0, at = 0;
    for (size_t i = 0; i < n; ++i)
        if (k[i] == Order::kCall) ++calls, at = i;
    if (calls == 0) return true;
    if (calls > 1) return false;
    for (size_t i = 0; i < n; ++i) {
        if (i == at) continue;
        if (k[i] == Order::kEarly || (k[i] == Order::kLate && i < at)) return false;
    }
    return true;
}
// Operands evaluated left to right (an operator, arr[i]).
template <class... T>
consteval bool LeftToRight() {
    const Order k[] = {OrderOf<T>()..., Order::kSettled};
    return Sequenced(k, sizeof...(T));
}
// A call's arguments (last first), then what is called (Callee: a method
// value, a constructor; void for a function named by its reference).
template <class Callee, class... T>
consteval bool LastFirst() {
    const Order given[] = {OrderOf<T>()..., Order::kSettled};
    Order k[sizeof...(T) + 1];
    for (size_t i = 0; i < sizeof...(T); ++i) k[i] = given[sizeof...(T) - 1 - i];
    k[sizeof...(T)] = std::is_void_v<Callee> ? Order::kSettled : OrderOf<Callee>();
    return Sequenced(k, sizeof...(T) + 1);
}
// Whether any operand called something: the result then may have too.
template <class... T>
inline constexpr bool AnyCall = ((OrderOf<T>() == Order::kCall) || ...);
// The result of an operation on these operands.
template <class... T>
using ResultOf = std::conditional_t<AnyCall<T...>, Value, ReadValue>;
// A comparison of named values and numbers alone (a loop's i < n) is a
// plain bool, as it gives the same in any order; any other is a Truth.
template <class... T>
inline constexpr bool AllSettled = ((OrderOf<T>() == Order::kSettled) && ...);
template <class... T>
using TruthOf = std::conditional_t<AllSettled<T...>, bool, Truth<AnyCall<T...> ? Order::kCall : Order::kEarly>>;
}  // namespace detail

// Said by every operation whose operands a compiler could evaluate in an
// order other than the bytecode's.
#define KVL_ORDER_MESSAGE                                                                                     \
    "kvl keeps the bytecode's order of evaluation (call arguments and literal members last first, operators " \
    "and arr[i] left to right): an operation may hold one operand that calls something, no other computed "   \
    "where it is written, and no variable the bytecode reads before that call; hoist the operands into "      \
    "kvl::Value locals in the bytecode's order"

// Values of kinds a number does not give (made where they are written, calling nothing).
inline detail::ReadValue Int32(int32_t n) { return detail::Access::Adopt<detail::ReadValue>(detail::Int32Bits(n, 0)); }
inline detail::ReadValue Int64(int64_t n) {
    RValue v{};
    RValue_InitInt64(&v, n);
    return detail::Access::Adopt<detail::ReadValue>(v);
}
inline detail::ReadValue Undefined() { return {}; }
// A string holding a copy of text (made at run time; a text of the code is "text"_k).
inline detail::ReadValue String(const char* text) {
    RValue v{};
    RValue_NewStringRef(&v, text ? text : "");
    return detail::Access::Adopt<detail::ReadValue>(v);
}

// ---- operands ----------------------------------------------------------------------------------

namespace detail {
template <class T>
concept KvlType = std::derived_from<std::remove_cvref_t<T>, Value> || Proxy<T> || IsTruth<T>;

// Whatever a kvl routine takes as a value: a Value, a proxy in its statement,
// a raw RValue, a number or a bool. Nothing counted is copied: the operand
// points at the value it was made from, so it lives only for the full
// expression (it is a parameter type, never a variable).
class Operand {
public:
    Operand(const Value& v) : p_(&Access::Bits(v)) {}  // NOLINT
    Operand(const RValue& v) : p_(&v) {}               // NOLINT
    template <class T>
    requires TemporaryProxy<T>
    [[gnu::always_inline]] Operand(T&& proxy) : p_(&Access::Read(proxy)) {}  // NOLINT
    template <Floating F>
    Operand(F x) : local_(RealBits(static_cast<double>(x), 0)), p_(&local_) {}  // NOLINT
    template <Integer N>
    Operand(N n) : local_(NumberBits(n)), p_(&local_) {}  // NOLINT
    template <std::same_as<bool> B>
    Operand(B b) : local_(BoolBits(b)), p_(&local_) {}  // NOLINT
    template <IsTruth T>
    Operand(T t) : local_(BoolBits(static_cast<bool>(t))), p_(&local_) {}  // NOLINT
    Operand(const char*) = delete;
    template <class P>
    Operand(P*) = delete;
    Operand(std::nullptr_t) = delete;
    template <Character C>
    Operand(C) = delete;
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    const RValue& Get() const { return *p_; }
    // The runtime's routines take RValue* and never write through these.
    RValue* Ptr() const { return const_cast<RValue*>(p_); }

private:
    RValue local_;
    const RValue* p_;
};

template <class T>
concept IsOperand = std::is_convertible_v<T, Operand>;
// The bits of an operand, borrowed for the expression: read straight from a
// value or variable, so that no pointer to it is kept anywhere.
template <class T>
inline RValue Bits(const T& a) {
    if constexpr (std::is_same_v<T, RValue>) {
        return a;
    } else if constexpr (std::is_base_of_v<Value, T>) {
        return Access::Bits(a);
    } else if constexpr (Proxy<T>) {
        return Access::Read(a);
    } else if constexpr (std::is_same_v<T, Operand>) {
        return a.Get();
    } else if constexpr (std::is_same_v<T, bool>) {
        return BoolBits(a);
    } else if constexpr (IsTruth<T>) {
        return BoolBits(static_cast<bool>(a));
    } else if constexpr (Integer<T>) {
        return NumberBits(a);
    } else {
        return RealBits(static_cast<double>(a), 0);  // a real, as Operand makes it
    }
}
// An operator of kvl applies when one side is a kvl type and both are operands.
template <class A, class B>
concept Operands = (KvlType<A> || KvlType<B>)&&IsOperand<A>&& IsOperand<B>;
}  // namespace detail

// ---- operators -----------------------------------------------------------------------------------
// Declared beside Value, so found for any kvl operand without a using-directive.
// Each applies the same inline fast paths as the runtime routine it stands
// for (value_ops.h: reals with reals, int32 with int32, the result's flags
// those of the left operand); every other pair takes the routine itself.
// Operands are copied bitwise (borrowed, not counted) for the expression.
// They take their operands as they come (a proxy only from its maker).
// The arithmetic operators' copies are not const: GCC keeps a const local
// aggregate in memory (it does not split it into registers), so every read
// of a cell or call result took a store and a load on the fast path (a
// statement reading two grid cells, a numeric loop, fib).

template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::ResultOf<A, B> operator+(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    using R = detail::ResultOf<A, B>;
    RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return detail::Access::Adopt<R>(detail::RealBits(x.real + y.real, x.flags));
    // Two int32s are added at the top of the slow half: inline, their test
    // kept the left operand's kind and flags apart in memory across a call
    // that made the right one (fib's first result: 70 -> 66 instructions a
    // call).
    return detail::Access::Adopt<R>(detail::AddSlow(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::ResultOf<A, B> operator-(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    using R = detail::ResultOf<A, B>;
    RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return detail::Access::Adopt<R>(detail::RealBits(x.real - y.real, x.flags));
    if (ValueOps_BothInt32(&x, &y))
        return detail::Access::Adopt<R>(detail::Int32Bits(ValueOps_Sub32(x.i32, y.i32), x.flags));
    return detail::Access::Adopt<R>(detail::SubSlow(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::ResultOf<A, B> operator*(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    using R = detail::ResultOf<A, B>;
    RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return detail::Access::Adopt<R>(detail::RealBits(x.real * y.real, x.flags));
    if (ValueOps_BothInt32(&x, &y))
        return detail::Access::Adopt<R>(detail::Int32Bits(ValueOps_Mul32(x.i32, y.i32), x.flags));
    return detail::Access::Adopt<R>(detail::MulSlow(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::ResultOf<A, B> operator/(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    using R = detail::ResultOf<A, B>;
    RValue x = detail::Bits(a), y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) return detail::Access::Adopt<R>(detail::RealBits(x.real / y.real, x.flags));
    return detail::Access::Adopt<R>(detail::DivSlow(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::ResultOf<A, B> operator%(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    return detail::Access::Adopt<detail::ResultOf<A, B>>(detail::Mod(detail::Bits(a), detail::Bits(b)));
}
// KVL's div (integer division).
template <class A, class B>
requires detail::IsOperand<A> && detail::IsOperand<B>
inline detail::ResultOf<A, B> Div(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    detail::ResultOf<A, B> r;
    RValue_IntDiv(detail::Access::Slot(r), &detail::Operand(std::forward<A>(a)).Get(),
                  &detail::Operand(std::forward<B>(b)).Get());
    return r;
}
template <class A>
requires detail::KvlType<A> && detail::IsOperand<A>
[[gnu::always_inline]] inline detail::ResultOf<A> operator-(A&& a) {
    using R = detail::ResultOf<A>;
    const RValue v = detail::Bits(a);
    switch (RValue_GetKind(&v)) {
        case KIND_REAL: return detail::Access::Adopt<R>(detail::RealBits(-v.real, 0));
        case KIND_INT32: {
            Value n = Int32(static_cast<int32_t>(0u - static_cast<uint32_t>(v.i32)));
            return detail::Access::Adopt<R>(detail::Access::Take(n));
        }
        case KIND_INT64: {
            Value n = Int64(static_cast<int64_t>(0ull - static_cast<uint64_t>(v.i64)));
            return detail::Access::Adopt<R>(detail::Access::Take(n));
        }
        default: {
            Value n = Value(0.0) - v;  // the subtraction's own rules and errors
            return detail::Access::Adopt<R>(detail::Access::Take(n));
        }
    }
}

// Two reals are ordered when they differ by more than epsilon (the rule
// RValue_Less and its siblings inline); every other pair is compared by
// RValue_CompareWithEpsilon. These keep const copies of their operands: with
// plain ones GCC 12 halves a numeric loop but lengthens a recursive call
// (fib) by about 8 %.
namespace detail {
// The comparisons on two operands' bits, as bools: the operators below keep
// const copies of their operands and wrap the answer in a Truth only at the
// end (a Truth made on each path of the inline half cost the numeric loop a
// spill and a set-and-test per turn).
[[gnu::always_inline]] inline bool LessBits(const RValue& x, const RValue& y) {
    // x - y < -epsilon, as y - x > epsilon: the same for every pair of reals
    // (a difference and its reverse are exact negations), one operation fewer.
    if (ValueOps_BothReal(&x, &y)) return y.real - x.real > g_MathEpsilon;
    return CompareSlow(x, y, true) == COMPARE_LESS;
}
[[gnu::always_inline]] inline bool LessEqualBits(const RValue& x, const RValue& y) {
    const int32_t c =
        ValueOps_BothReal(&x, &y) ? Compare_Reals(x.real, y.real, g_MathEpsilon) : CompareSlow(x, y, true);
    return c == COMPARE_LESS || c == COMPARE_EQUAL;
}
[[gnu::always_inline]] inline bool GreaterBits(const RValue& x, const RValue& y) {
    if (ValueOps_BothReal(&x, &y)) return x.real - y.real > g_MathEpsilon;
    return CompareSlow(x, y, true) > 0;
}
[[gnu::always_inline]] inline bool GreaterEqualBits(const RValue& x, const RValue& y) {
    if (ValueOps_BothReal(&x, &y)) return Compare_Reals(x.real, y.real, g_MathEpsilon) >= 0;
    return CompareSlow(x, y, true) >= 0;
}
[[gnu::always_inline]] inline bool EqualBits(const RValue& x, const RValue& y) {
    if (ValueOps_BothReal(&x, &y)) return Compare_Reals(x.real, y.real, g_MathEpsilon) == COMPARE_EQUAL;
    return CompareSlow(x, y, false) == COMPARE_EQUAL;
}
}  // namespace detail

template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator<(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(detail::LessBits(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator<=(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(detail::LessEqualBits(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator>(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(detail::GreaterBits(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator>=(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(detail::GreaterEqualBits(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator==(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(detail::EqualBits(x, y));
}
template <class A, class B>
requires detail::Operands<A, B>
[[gnu::always_inline]] inline detail::TruthOf<A, B> operator!=(A&& a, B&& b) {
    static_assert(detail::LeftToRight<A, B>(), KVL_ORDER_MESSAGE);
    const RValue x = detail::Bits(a), y = detail::Bits(b);
    return detail::TruthOf<A, B>(!detail::EqualBits(x, y));
}

// Compound assignment and steps on a Value (variables have their own, which
// write the variable back): statements, as assignment is.
template <class B>
requires detail::IsOperand<B>
[[gnu::always_inline]] inline void operator+=(Value& a, B&& b) {
    RValue& x = *detail::Access::Slot(a);
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real += y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Add32(x.i32, y.i32);
    else x = detail::AddAssignSlow(x, y);
}
template <class B>
requires detail::IsOperand<B>
[[gnu::always_inline]] inline void operator-=(Value& a, B&& b) {
    RValue& x = *detail::Access::Slot(a);
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real -= y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Sub32(x.i32, y.i32);
    else x = detail::SubAssignSlow(x, y);
}
template <class B>
requires detail::IsOperand<B>
[[gnu::always_inline]] inline void operator*=(Value& a, B&& b) {
    RValue& x = *detail::Access::Slot(a);
    const RValue y = detail::Bits(b);
    if (ValueOps_BothReal(&x, &y)) x.real *= y.real;
    else if (ValueOps_BothInt32(&x, &y)) x.i32 = ValueOps_Mul32(x.i32, y.i32);
    else x = detail::MulAssignSlow(x, y);
}
template <class B>
requires detail::IsOperand<B>
[[gnu::always_inline]] inline void operator/=(Value& a, B&& b) {
    RValue& x = *detail::Access::Slot(a);
    x = detail::DivAssign(x, detail::Bits(b));
}
template <class B>
requires detail::IsOperand<B>
[[gnu::always_inline]] inline void operator%=(Value& a, B&& b) {
    RValue& x = *detail::Access::Slot(a);
    x = detail::ModAssign(x, detail::Bits(b));
}
[[gnu::always_inline]] inline void operator++(Value& a) {
    RValue& x = *detail::Access::Slot(a);
    if (x.kind == KIND_REAL) x.real += 1.0;
    else if (x.kind == KIND_INT32) x.i32 = ValueOps_Add32(x.i32, 1);
    else x = detail::IncrementSlow(x);
}
[[gnu::always_inline]] inline void operator--(Value& a) {
    RValue& x = *detail::Access::Slot(a);
    if (x.kind == KIND_REAL) x.real -= 1.0;
    else if (x.kind == KIND_INT32) x.i32 = ValueOps_Sub32(x.i32, 1);
    else x = detail::DecrementSlow(x);
}
// i++ and i-- are statements here, the same as ++i and --i.
[[gnu::always_inline]] inline void operator++(Value& a, int) { ++a; }
[[gnu::always_inline]] inline void operator--(Value& a, int) { --a; }

// ---- arrays ------------------------------------------------------------------------------------

// Element i of an array value, as a value (a copy, never the element itself:
// an element is written through the variable that holds the array,
// f.SelfAt(v_lines, i) = v); the read's own error for an index outside it
// (undefined after it).
template <class A, class I>
requires detail::IsOperand<A> && detail::IsOperand<I>
inline detail::ResultOf<A, I> At(A&& array, I&& i) {
    static_assert(detail::LeftToRight<A, I>(), KVL_ORDER_MESSAGE);
    const detail::Operand a(std::forward<A>(array));
    int32_t index;
    if constexpr (std::is_same_v<std::remove_cvref_t<I>, int32_t>) index = i;
    else index = RValue_ToInt32(&detail::Operand(std::forward<I>(i)).Get());
    const RValue* e = RValue_ArrayRead(a.Ptr(), index);
    if (!e) return {};
    Value copy(*e);
    return detail::Access::Adopt<detail::ResultOf<A, I>>(detail::Access::Take(copy));
}
// arr[i][j]: element j of element i, read without a counted copy of element
// i (the reads' own errors, as for kvl::At(kvl::At(arr, i), j)).
template <class A, class I, class J>
requires detail::IsOperand<A> && detail::IsOperand<I> && detail::IsOperand<J>
inline detail::ResultOf<A, I, J> At(A&& array, I&& i, J&& j) {
    static_assert(detail::LeftToRight<A, I, J>(), KVL_ORDER_MESSAGE);
    const detail::Operand a(std::forward<A>(array));
    int32_t row, column;
    if constexpr (std::is_same_v<std::remove_cvref_t<I>, int32_t>) row = i;
    else row = RValue_ToInt32(&detail::Operand(std::forward<I>(i)).Get());
    RValue* inner = RValue_ArrayRead(a.Ptr(), row);
    if (!inner) return {};
    if constexpr (std::is_same_v<std::remove_cvref_t<J>, int32_t>) column = j;
    else column = RValue_ToInt32(&detail::Operand(std::forward<J>(j)).Get());
    const RValue* e = RValue_ArrayRead(inner, column);
    if (!e) return {};
    Value copy(*e);
    return detail::Access::Adopt<detail::ResultOf<A, I, J>>(detail::Access::Take(copy));
}
// The length of an array value (0 for anything else), a real as every count
// of the script.
template <class A>
requires detail::IsOperand<A>
inline detail::ResultOf<A> Length(A&& array) {
    return detail::Access::Adopt<detail::ResultOf<A>>(
        detail::RealBits(RValue_ArrayLength(&detail::Operand(std::forward<A>(array)).Get()), 0));
}

// ---- weak references ------------------------------------------------------------------------------

namespace detail {
// The bits of what weak reaches while it lives, with the count a copy takes;
// undefined for a dead reference or any value that is no weak reference.
RValue WeakRefTarget(const RValue& weak);
}  // namespace detail

// `weak_ref_alive(w) ? w.ref : undefined` in one read: the struct or instance
// a weak reference still reaches, else undefined (weak_ref_alive answers
// undefined for anything that is no weak reference, so that gives undefined
// too).
template <class W>
requires detail::IsOperand<W>
inline detail::ResultOf<W> WeakRefTarget(W&& weak) {
    return detail::Access::Adopt<detail::ResultOf<W>>(
        detail::WeakRefTarget(detail::Operand(std::forward<W>(weak)).Get()));
}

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
