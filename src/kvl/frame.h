// kvl frames and variables: what a compiled function's body stands in. A
// Frame links the function's stack-trace record and keeps the array owner for
// its lifetime; its self and other make the calls; variables of self, other,
// the global object, any target and array elements are proxies that read and
// write through the runtime. Everything is released on every exit, exceptions
// included.
#pragma once
#if defined(KORVANE_GAME_CODE) && !defined(KVL_WHOLE_LAYER)
#error "the game's code includes kvl/kvl.h, which closes kvl's inner parts to it"
#endif
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "kvl/entry.h"
#include "kvl/value.h"
#include "runner/base/kv_assert.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/link_table.h"
#include "runner/code/stacktrace.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/value_objects.h"
#include "runner/world/with_iterator.h"

namespace kvl {

class Frame;

// A compiled script as a function pointer (a value, a table's entry, a
// script only the runtime's entry is declared for): called through the
// runtime's entry. A conversion, so that a name with a direct entry declared
// takes Frame::Call's direct form.
struct ScriptPointer {
    ScriptPointer(KVLScriptFunction f) : function(f) {}  // NOLINT: any script function converts
    KVLScriptFunction function;
};

namespace detail {
// Raises "NAME: the data file has no script for this function". Where the
// error is suppressed, the global struct stands for the function's statics
// in that call.
[[gnu::cold, gnu::noinline]] ZZObjectBase* RaiseNoScript(const char* name);
// Links a frame's stack-trace record in as the innermost, at line 0 (none
// yet): the caller's record and the line go in one 16-byte store, the name
// in another.
[[gnu::always_inline]] inline void LinkRecord(ScriptStackFrame* record, const char* name) {
    static_assert(offsetof(ScriptStackFrame, previous) == 0 && offsetof(ScriptStackFrame, line) == 8 &&
                  offsetof(ScriptStackFrame, name) == 16 && sizeof(ScriptStackFrame) == 24);
    typedef long long Words __attribute__((vector_size(16), may_alias, aligned(8)));
    *reinterpret_cast<Words*>(record) = Words{reinterpret_cast<long long>(g_StackTraceHead), 0};
    record->name = name;
    g_StackTraceHead = record;
}
// A value as the words it crosses a direct call in, and back.
[[gnu::always_inline]] inline EntryWords ToWords(const RValue& v) {
    return {static_cast<uint64_t>(v.i64), v.flags | (uint64_t{v.kind} << 32)};
}
[[gnu::always_inline]] inline RValue FromWords(EntryWords w) {
    RValue v;
    v.i64 = static_cast<int64_t>(w.lo);
    v.flags = static_cast<uint32_t>(w.hi);
    v.kind = static_cast<uint32_t>(w.hi >> 32);
    return v;
}
// Where a proxy keeps a value it had to read (a builtin variable, another
// target's variable, a grid cell); costs nothing until used. Its value is
// released by value, never through its address, so that a statement that
// does not read keeps the proxy in registers around its calls.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (used_ && Counted(value_)) Release(value_);
    }
    // The slot emptied (undefined) for a new read.
    RValue* Fresh() {
        if (used_ && Counted(value_)) Release(value_);
        value_.i64 = 0;
        value_.flags = 0;
        value_.kind = KIND_UNDEFINED;
        used_ = true;
        return &value_;
    }
    const RValue& Get() const { return value_; }

private:
    RValue value_;
    bool used_ = false;
};

// Whether an argument of a call is a temporary value, moved into the call's
// copy of it rather than borrowed.
template <class A>
inline constexpr bool Moved = std::is_base_of_v<Value, A>;
// One argument of a call: the bits of a temporary value, which the call
// takes over (the temporary is left empty), else the bits borrowed.
template <class A>
[[gnu::always_inline]] inline RValue BitsForCall(A&& a) {
    if constexpr (Moved<A>) {
        return Access::Take(a);
    } else {
        return Bits(a);
    }
}
// The arguments a call took over from temporaries, released when the call
// ends, by whatever way it ends. The callee only borrows the copies it is
// handed; these bits are kept apart from them, where the callee cannot
// reach, so the compiler still knows them after the call (a real made by
// `args[0] - 1` needs no test) instead of loading them back.
template <bool... Owned>
struct CallRelease {
    RValue kept[sizeof...(Owned)];
    [[gnu::always_inline]] ~CallRelease() { Release(std::make_index_sequence<sizeof...(Owned)>{}); }

private:
    template <size_t... I>
    [[gnu::always_inline]] void Release(std::index_sequence<I...>) {
        ((Owned && detail::Counted(kept[I]) ? detail::Release(kept[I]) : void()), ...);
    }
};
}  // namespace detail

// A method of a compiled function, bound to self when not null.
inline Value Method(KVLScriptFunction function, ZZObjectBase* self = nullptr) {
    Value r;
    Method_Create(detail::Access::Slot(r), function, self);
    return r;
}
// A new empty struct ({}).
inline Value NewStruct() {
    Value r;
    RValue_NewStruct(detail::Access::Slot(r));
    return r;
}

// function() { ... } written as a value in a function (f.Method(fn)): a
// method of the compiled function, bound to the frame's self, or in a struct
// literal to the struct being made. Read where it is used, once.
class FunctionLiteral : public detail::ProxyBase {
public:
    FunctionLiteral(const FunctionLiteral&) = delete;                 // kvl::Value m = f.Method(fn); is the value
    static constexpr detail::Order kOrder = detail::Order::kSettled;  // reads nothing

private:
    template <class>
    friend class detail::Room;
    friend struct detail::Access;
    friend class Frame;
    FunctionLiteral() noexcept {}
    FunctionLiteral(KVLScriptFunction function, ZZObjectBase* self) noexcept
        : function_(function), self_(self), made_(false) {}
    const RValue& Get() const {
        if (!made_) {
            Method_Create(&value_, function_, self_);  // an object: nothing to release
            made_ = true;
        }
        return value_;
    }
    KVLScriptFunction function_;
    ZZObjectBase* self_;
    mutable RValue value_;
    mutable bool made_;
};

// ---- variables -------------------------------------------------------------------------------------

namespace detail {
// The own cells of user variables found lately, one entry per variable id &
// 255, each with the stamp its object's map had then (VarMap::CacheStamp). A
// stamp names one map and one set of its cells: it is never given again, and
// the map drops it when a cell leaves (a variable removed or replaced, the
// object freed or pooled), so an entry whose stamp the object's map still
// shows holds the object's cell for that id. Cells never move (a map that
// grows keeps them; the collector moves nothing). Main thread only.
struct alignas(32) CellCacheEntry {
    uint64_t stamp = 0;
    RValue* cell = nullptr;
    int32_t id = kNoVariable;
    static constexpr int32_t kNoVariable = INT32_MIN;
};
inline constexpr uint32_t kCellCacheSize = 256;
extern CellCacheEntry g_cellCache[kCellCacheSize];
// The cell remembered for owner's variable id, or null.
[[gnu::always_inline]] inline RValue* CachedCell(const ZZObjectBase* owner, int32_t id) {
    const VarMap* map = owner->varMap;
    if (!map) return nullptr;
    const CellCacheEntry& e = g_cellCache[static_cast<uint32_t>(id) & (kCellCacheSize - 1)];
    if (e.stamp != map->stamp || e.id != id) return nullptr;
    // An entry that matches was filled (an empty one names no variable id).
    if (!e.cell) __builtin_unreachable();
    return e.cell;
}
// The cell one statement of the code found last, for the next run of the same
// statement: one per place a variable is named (Site is a closure made anew
// at each, see SiteOf), checked against the object's stamp and the id as a
// cache entry is, so that a statement in a loop finds its cell again with
// two compares and no index. A place may name other objects and ids (a
// helper given the variable): then it is only missed.
struct SiteCell {
    uint64_t stamp = ~uint64_t{0};  // no map's stamp
    RValue* cell = nullptr;
    int32_t id = CellCacheEntry::kNoVariable;
};
template <auto Site>
inline SiteCell g_siteCell;
// The site cell of the place that names the variable (the default argument
// is a new type at each call of a maker; a place in a loop keeps its own).
template <auto Site>
[[gnu::always_inline]] inline SiteCell* SiteOf() {
    return &g_siteCell<Site>;
}
// A variable's link record where no site can be had: GCC does not make the
// site's closure for a call that does not depend on the template it is
// written in, and takes the maker that has this parameter instead (which
// is never chosen while the site's maker can be, being one conversion
// further). Such a place goes to the cache alone.
struct AnyPlace {
    AnyPlace(const CodeLinkVarRef& r) : ref(r) {}  // NOLINT: the fallback's conversion
    const CodeLinkVarRef& ref;
};
// The cell remembered for owner's variable id by the site (when there is
// one), else by the cache (the site then keeps it), or null.
// A miss is out of line, so that a loop's statements keep their hits
// together.
[[gnu::cold]] RValue* SiteMissed(SiteCell* site, const ZZObjectBase* owner, int32_t id);
[[gnu::always_inline]] inline RValue* SiteCachedCell(SiteCell* site, const ZZObjectBase* owner, int32_t id) {
    if (!site) return CachedCell(owner, id);
    const VarMap* map = owner->varMap;
    if (map && site->stamp == map->stamp && site->id == id) [[likely]] {
        // A site that matches was filled from a cache entry that did.
        if (!site->cell) __builtin_unreachable();
        return site->cell;
    }
    return SiteMissed(site, owner, id);
}
// Remembers cell as owner's own cell for id (it must be the cell the owner's
// map holds for id now).
void RememberCell(ZZObjectBase* owner, int32_t id, RValue* cell);
}  // namespace detail

template <size_t N>
class CursorField;

// What every variable proxy does with its Get() and Set(): assignment from any
// operand, the compound forms, steps and truth. Derived is Var, Of or Element.
// All of it only on the proxy its maker hands over (an rvalue): a proxy given
// a name is an lvalue and does nothing (see detail::Room).
template <class Derived>
class VarOps : public detail::ProxyBase {
public:
    template <class T>
    requires detail::IsOperand<T>
    void operator=(T&& value) && {
        // Through the operand, which points at the source itself: a variable
        // assigned to itself is left alone (RValue_Assign's own test).
        Self().Set(detail::Operand(std::forward<T>(value)).Get());
    }
    explicit operator bool() const&& { return RValue_ToBool(&Self().Get()); }
    double AsReal() const&& { return RValue_AsReal(&Self().Get()); }
    int32_t AsInt() const&& { return RValue_ToInt32(&Self().Get()); }
    bool AsBool() const&& { return RValue_ToBool(&Self().Get()); }

    // The script reads the variable before it evaluates what is added to it
    // (x += f() is x = x + f()); kvl reads it after, so what is added calls
    // nothing (a call's result goes through a local first): such an operand
    // takes the overload below, which does not compile.
    template <class B>
    requires(detail::OrderOf<B>() == detail::Order::kCall) void operator+=(B&&) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
    }
    template <class B>
    requires(detail::OrderOf<B>() == detail::Order::kCall) void operator-=(B&&) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
    }
    template <class B>
    requires(detail::OrderOf<B>() == detail::Order::kCall) void operator*=(B&&) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
    }
    template <class B>
    requires(detail::OrderOf<B>() == detail::Order::kCall) void operator/=(B&&) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
    }
    template <class B>
    requires(detail::OrderOf<B>() == detail::Order::kCall) void operator%=(B&&) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
    }
    // A number written in the code as the operand: as for any operand (below),
    // but the slow half is handed bits made again, so that the number needs no
    // place in memory on the common path.
    template <class T>
    requires std::is_arithmetic_v<T> && std::is_constructible_v<detail::Operand, T>
    [[gnu::always_inline]] void operator+=(T n) && {
        const RValue y = detail::Operand(n).Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real += y.real;
            return;
        }
        std::move(*this) += detail::Operand(n);
    }
    template <class T>
    requires std::is_arithmetic_v<T> && std::is_constructible_v<detail::Operand, T>
    [[gnu::always_inline]] void operator-=(T n) && {
        const RValue y = detail::Operand(n).Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real -= y.real;
            return;
        }
        std::move(*this) -= detail::Operand(n);
    }
    template <class T>
    requires std::is_arithmetic_v<T> && std::is_constructible_v<detail::Operand, T>
    [[gnu::always_inline]] void operator*=(T n) && {
        const RValue y = detail::Operand(n).Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real *= y.real;
            return;
        }
        std::move(*this) *= detail::Operand(n);
    }
    // Another variable of a cursor as the operand: when both cells hold
    // reals (a loop's common case) the operation runs on them at once, with
    // one test of the two kinds; anything else goes the way below, which
    // reads the operand first. The test reads nothing that way does not.
    template <size_t M>
    [[gnu::always_inline]] void operator+=(CursorField<M>&& b) && {
        const RValue& y = b.CursorCell();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real += y.real;
            return;
        }
        std::move(*this) += detail::Operand(std::move(b));
    }
    template <size_t M>
    [[gnu::always_inline]] void operator-=(CursorField<M>&& b) && {
        const RValue& y = b.CursorCell();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real -= y.real;
            return;
        }
        std::move(*this) -= detail::Operand(std::move(b));
    }
    template <size_t M>
    [[gnu::always_inline]] void operator*=(CursorField<M>&& b) && {
        const RValue& y = b.CursorCell();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real *= y.real;
            return;
        }
        std::move(*this) *= detail::Operand(std::move(b));
    }
    // The slow halves take the address of the operand's value, not the
    // operand itself, which then needs no place in memory on the fast path.
    [[gnu::always_inline]] void operator+=(const detail::Operand& b) && {
        const RValue& y = b.Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real += y.real;
            return;
        }
        Update([py = &y](RValue* a) {
            if (__builtin_expect(ValueOps_BothReal(a, py), 1)) a->real += py->real;  // laid out first
            else RValue_AddAssign(a, py);
        });
    }
    [[gnu::always_inline]] void operator-=(const detail::Operand& b) && {
        const RValue& y = b.Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real -= y.real;
            return;
        }
        Update([py = &y](RValue* a) {
            if (__builtin_expect(ValueOps_BothReal(a, py), 1)) a->real -= py->real;  // laid out first
            else RValue_SubAssign(a, py);
        });
    }
    [[gnu::always_inline]] void operator*=(const detail::Operand& b) && {
        const RValue& y = b.Get();
        if (RValue* a = Self().CachedRealCell(y)) {
            a->real *= y.real;
            return;
        }
        Update([py = &y](RValue* a) {
            if (__builtin_expect(ValueOps_BothReal(a, py), 1)) a->real *= py->real;  // laid out first
            else RValue_MulAssign(a, py);
        });
    }
    [[gnu::always_inline]] void operator/=(const detail::Operand& b) && {
        Update([py = &b.Get()](RValue* a) { RValue_DivAssign(a, py); });
    }
    [[gnu::always_inline]] void operator%=(const detail::Operand& b) && {
        Update([py = &b.Get()](RValue* a) { RValue_ModAssign(a, py); });
    }
    [[gnu::always_inline]] void operator++() && {
        Update([](RValue* a) { RValue_Increment(a); });
    }
    [[gnu::always_inline]] void operator--() && {
        Update([](RValue* a) { RValue_Decrement(a); });
    }
    Value operator++(int) && {
        Value before(Self().Get());
        Update([](RValue* a) { RValue_Increment(a); });
        return before;
    }
    Value operator--(int) && {
        Value before(Self().Get());
        Update([](RValue* a) { RValue_Decrement(a); });
        return before;
    }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
    // Read, operate, write back; a variable that has a plain cell of its own
    // is updated in place.
    template <class Op>
    [[gnu::always_inline]] void Update(Op op) {
        if (RValue* cell = Self().OwnCell()) op(cell);
        else Self().UpdateSlow(op);
    }

protected:
    template <class Op>
    [[gnu::noinline]] void UpdateThroughValue(Op op) {
        Value v(Self().Get());
        op(detail::Access::Slot(v));
        Self().Set(detail::Access::Bits(v));
    }
    template <class Op>
    [[gnu::always_inline]] void UpdateSlow(Op op) {
        UpdateThroughValue(op);
    }
};

namespace detail {
// Where a Var keeps a builtin variable's value, read once until the Var
// writes it: made by the statement beside the Var (a default argument of
// its maker), so that the Var itself is only values and never needs an address.
struct VarScratch : Scratch {
    VarScratch() noexcept {}  // not value-initialised: the value waits for a read
    bool fetched = false;
};
}  // namespace detail

namespace detail {
struct CursorSlow;
}  // namespace detail

class Var;
class Borrowed;
Borrowed Borrow(Var&& v);

// One variable of an object, by the id its link record was bound to. Builtin
// variables (ids below 10000) go through their getter and setter, with the
// object when it is an instance; user variables are read through the object's
// lookup (prototypes included) and written to its own map, with the object a
// root while a struct or array is stored. A Var lives for one statement.
class Var : public VarOps<Var> {
public:
    // A variable is read into a value: kvl::Value x = f.Self(v_x);
    Var(const Var&) = delete;
    // Read by the operation that uses it, after its other operands.
    static constexpr detail::Order kOrder = detail::Order::kLate;
    Var& operator=(const Var&) = delete;  // a variable is assigned a value, never another proxy
    using VarOps<Var>::operator=;

private:
    template <class>
    friend class detail::Room;
    friend class VarOps<Var>;
    friend struct detail::Access;
    friend struct detail::CursorSlow;
    friend Borrowed Borrow(Var&& v);
    Var() noexcept {}  // empty: holds nothing
    Var(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch, detail::SiteCell* site) noexcept
        : owner_(owner), id_(id), scratch_(scratch), site_(site) {}

    // An own variable holding a plain value is read where it lies (what
    // GetVarRef answers for it); anything else goes through the lookup.
    // What is out of line takes the variable by value, not the Var's address.
    [[gnu::always_inline]] const RValue& Get() const {
        if (RValue* cell = OwnPlainCell()) return *cell;
        return GetLookedUp(owner_, id_, scratch_);
    }
    void Set(const RValue& value) const { Store(owner_, id_, scratch_, value); }
    // The own variable when it holds a plain value (not an accessor), else null.
    [[gnu::always_inline]] RValue* OwnCell() const {
        if (RValue* cell = OwnPlainCell()) return cell;
        return OwnCellLookedUp(owner_, id_);
    }
    template <class Op>
    [[gnu::always_inline]] void UpdateSlow(Op op) {
        UpdateVar(owner_, id_, scratch_, op);
    }
    template <class Op>
    [[gnu::noinline]] static void UpdateVar(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch, Op op) {
        Value v(GetOf(owner, id, scratch));
        op(detail::Access::Slot(v));
        Store(owner, id, scratch, detail::Access::Bits(v));
    }
    static const RValue& GetOf(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch) {
        const Var v(owner, id, scratch, nullptr);
        return v.Get();
    }
    // The own cell found without a call, through the cache of cells; null
    // when not found so (the lookup then decides, and remembers the cell).
    // A real is asked first: it is no accessor, and it is what loops hold.
    [[gnu::always_inline]] RValue* OwnPlainCell() const {
        RValue* cell = detail::SiteCachedCell(site_, owner_, id_);
        return cell && (cell->kind == KIND_REAL || !RValue_IsAccessorObject(cell)) ? cell : nullptr;
    }
    // The remembered own cell when it and y both hold reals (a real is no
    // accessor), for a compound assignment done in place; else null.
    [[gnu::always_inline]] RValue* CachedRealCell(const RValue& y) const {
        RValue* cell = detail::SiteCachedCell(site_, owner_, id_);
        return cell && ValueOps_BothReal(cell, &y) ? cell : nullptr;
    }
    // Builtin instance variables exist only on instances (but for those whose
    // value is the game's, delta_time); on any other object their ids name
    // ordinary variables. Unbound (negative) ids read as nothing.
    static bool IsBuiltin(const ZZObjectBase* owner, int32_t id) {
        return id < BUILTIN_VAR_ID_LIMIT &&
               (id < 0 || id >= BuiltinVar_InstanceCount || (owner && owner->objectKind == OBJECT_KIND_INSTANCE) ||
                g_BuiltinVariables[id].anyScope);
    }
    static const RValue& GetBuiltin(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch);
    // The lookups behind Get and OwnCell (a cell found goes into the cache),
    // and the write.
    static const RValue& GetLookedUp(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch);
    static RValue* OwnCellLookedUp(ZZObjectBase* owner, int32_t id);
    static void Store(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch, const RValue& value);

    ZZObjectBase* owner_;
    int32_t id_;
    detail::VarScratch* scratch_;  // a builtin variable's value, read once until written
    detail::SiteCell* site_;       // where the statement naming it remembers its cell, or null
};

// A variable of an object by its link record, and of the global object.
// The object must exist (a function's statics, a struct the code made): a
// value that may name no object goes through Of, which raises the variable
// layer's error.
// (Site, a new closure at each place, is never given.)
template <auto Site = [] {}>
[[gnu::always_inline]] inline Var&& Field(ZZObjectBase* object, const CodeLinkVarRef& ref,
                                          detail::Room<Var>&& room = {}, detail::VarScratch&& scratch = {}) {
    KV_ASSERT(object != nullptr);
    return room.Make(object, ref.id, &scratch, detail::SiteOf<Site>());
}
template <auto Site = [] {}>
[[gnu::always_inline]] inline Var&& Global(const CodeLinkVarRef& ref, detail::Room<Var>&& room = {},
                                           detail::VarScratch&& scratch = {}) {
    return room.Make(GC_GetGlobalObject(), ref.id, &scratch, detail::SiteOf<Site>());
}
// The same where no site can be had (detail::AnyPlace).
inline Var&& Field(ZZObjectBase* object, detail::AnyPlace place, detail::Room<Var>&& room = {},
                   detail::VarScratch&& scratch = {}) {
    KV_ASSERT(object != nullptr);
    return room.Make(object, place.ref.id, &scratch, nullptr);
}
inline Var&& Global(detail::AnyPlace place, detail::Room<Var>&& room = {}, detail::VarScratch&& scratch = {}) {
    return room.Make(GC_GetGlobalObject(), place.ref.id, &scratch, nullptr);
}

// ---- borrowed reads --------------------------------------------------------------------------------

// A value read where it lies, with no counted copy: for native code that
// follows a chain of structs and arrays (a variable's struct, its array, an
// element of that) and only looks. Each counted copy on the way costs a count
// and the collector's write barrier; a borrowed read costs a load. What is
// borrowed is good while the place it was read from stays as it is: until
// that variable or array element is written, or any script, method or builtin
// runs (each may write it). Nothing borrowed is stored or handed on: Copy()
// makes the counted value to keep.
// A variable with no plain cell of its own (a builtin variable, an accessor,
// one the object inherits or lacks) is read as a Value reads it, errors
// included, and the Borrowed then holds that copy itself, so the answers are
// the same either way.
class Borrowed {
public:
    Borrowed() noexcept : raw_(detail::UndefinedBits()), owned_(false) {}
    // A named value's bits, while the value lives unchanged.
    explicit Borrowed(const Value& v) noexcept : raw_(detail::Access::Bits(v)), owned_(false) {}
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Borrowed(Borrowed&& b) noexcept : raw_(b.raw_), owned_(b.owned_) { b.owned_ = false; }
    ~Borrowed() {
        if (owned_ && detail::Counted(raw_)) detail::Release(raw_);
    }

    uint32_t Kind() const { return RValue_GetKind(&raw_); }
    bool IsUndefined() const { return Kind() == KIND_UNDEFINED; }
    bool IsReal() const { return raw_.kind == KIND_REAL; }
    // A real or an integer: a number AsReal and AsInt read without an error.
    bool IsNumber() const { return raw_.kind == KIND_REAL || raw_.kind == KIND_INT32 || raw_.kind == KIND_INT64; }
    double AsReal() const { return RValue_AsReal(&raw_); }
    int32_t AsInt() const { return RValue_ToInt32(&raw_); }
    explicit operator bool() const {
        return raw_.kind == KIND_REAL || raw_.kind == KIND_BOOL ? raw_.real > 0.5 : RValue_ToBool(&raw_);
    }
    // The struct or instance it names, or null.
    ZZObjectBase* AsObject() const& { return RValue_ToObject(&raw_); }
    ZZObjectBase* AsObject() const&& = delete;
    // The text of a string, else null.
    const char* Text() const { return Kind() == KIND_STRING ? RValue_StringText(&raw_) : nullptr; }
    // The length of an array (-1 for anything else, as the runtime answers).
    int32_t Length() const { return RValue_ArrayLength(&raw_); }
    // Element i of the array, borrowed from it (good while this is); the
    // read's own error for an index outside it or a value that is no array,
    // and undefined after it, as kvl::At.
    Borrowed At(int32_t i) const& {
        RValue array = raw_;
        const RValue* e = RValue_ArrayRead(&array, i);
        Borrowed b;
        if (e && e != &array) b.raw_ = *e;
        return b;
    }
    Borrowed At(int32_t i) const&& = delete;
    // Whether it holds the very thing v holds: the same array, struct or
    // text record, or the same number (a test of identity, not the value
    // model's equality).
    bool Is(const Value& v) const {
        const RValue& o = detail::Access::Bits(v);
        return Kind() == RValue_GetKind(&o) && raw_.i64 == o.i64;
    }
    bool Is(const Borrowed& b) const { return Kind() == b.Kind() && raw_.i64 == b.raw_.i64; }
    // A counted copy, to keep or hand on.
    Value Copy() const { return Value(raw_); }

private:
    friend Borrowed Borrow(Var&& v);
    friend class Args;
    RValue raw_;
    bool owned_;
};

// A variable read where it lies: kvl::Borrow(kvl::Field(o, v_x)), kvl::Borrow(f.Self(v_x)).
[[gnu::always_inline]] inline Borrowed Borrow(Var&& v) {
    Borrowed b;
    if (RValue* cell = v.OwnCell()) {
        b.raw_ = *cell;
        return b;
    }
    Value copy(v.Get());
    b.raw_ = detail::Access::Take(copy);
    b.owned_ = true;
    return b;
}

// ---- a loop's variables of one object -------------------------------------------------------------

namespace detail {
// What a cursor holds for a variable it found no plain cell of its own for:
// a value of no kind any variable holds, so that the fast path's one test of
// the kind sends every access of it to the lookup.
extern RValue g_noCell;
// What a cursor holds as the stamp of an object that has no map: no map
// ever shows it (stamps count up from 1, and 0 is a map without one), so
// every access looks again.
inline constexpr uint64_t kNoStamp = ~uint64_t{0};
// The slow halves of a cursor's accesses, out of line, taking and giving
// values only, so that the cursor itself stays in registers.
struct CursorSlow {
    // The own cells of ids (g_noCell where there is none, or it is no plain
    // one) and the stamp of the map they lie in (kNoStamp when there is none).
    static void Find(ZZObjectBase* owner, const int32_t* ids, size_t n, uint64_t* stamp, RValue** cells);
    // One of them.
    static RValue* FindOne(ZZObjectBase* owner, int32_t id);
    static bool IsBuiltin(const ZZObjectBase* owner, int32_t id) { return Var::IsBuiltin(owner, id); }
    // A read through the lookup (prototypes, accessors, builtin variables:
    // a builtin's value goes into slot, which the cursor keeps).
    static const RValue& Read(ZZObjectBase* owner, int32_t id, VarScratch* slot);
    static void Store(ZZObjectBase* owner, int32_t id, const RValue& value);
    template <class Op>
    [[gnu::noinline]] static void Update(ZZObjectBase* owner, int32_t id, Op op) {
        VarScratch scratch;
        Var::UpdateVar(owner, id, &scratch, op);
    }
    static VarScratch* NewSlots(size_t n);
    static void FreeSlots(VarScratch* slots, size_t n);
};
}  // namespace detail

template <size_t N>
class FieldCursor;

// A variable of a FieldCursor's object, for one statement: a Var that finds
// its cell in the cursor.
template <size_t N>
class CursorField : public VarOps<CursorField<N>> {
public:
    CursorField(const CursorField&) = delete;
    static constexpr detail::Order kOrder = detail::Order::kLate;
    CursorField& operator=(const CursorField&) = delete;
    using VarOps<CursorField<N>>::operator=;

private:
    template <class>
    friend class detail::Room;
    template <class>
    friend class VarOps;
    friend struct detail::Access;
    CursorField() noexcept {}
    CursorField(FieldCursor<N>* cursor, size_t index, const CodeLinkVarRef* ref) noexcept
        : cursor_(cursor), index_(index), ref_(ref) {}

    [[gnu::always_inline]] const RValue& Get() const {
        if (RValue* cell = OwnCell()) return *cell;
        return cursor_->ReadSlow(index_, ref_->id);
    }
    // The cell the cursor holds for the variable as it stands (g_noCell,
    // which holds no real, when it has none): only tested, never read
    // unless it holds a real.
    [[gnu::always_inline]] const RValue& CursorCell() const { return *cursor_->Cell(index_); }
    [[gnu::always_inline]] void Set(const RValue& value) const {
        RValue* cell = cursor_->Cell(index_);
        // What the store would do: a plain copy over a real, nothing counted.
        if (cell->kind == KIND_REAL && !(((RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK) >> (value.kind & 31)) & 1)) {
            RValue_CopyBits(cell, &value);
            return;
        }
        detail::CursorSlow::Store(cursor_->owner_, ref_->id, value);
        cursor_->Found(index_, ref_->id);
    }
    [[gnu::always_inline]] RValue* OwnCell() const {
        RValue* cell = cursor_->Cell(index_);
        return cell->kind == KIND_REAL || (cell != &detail::g_noCell && !RValue_IsAccessorObject(cell)) ? cell
                                                                                                      : nullptr;
    }
    [[gnu::always_inline]] RValue* CachedRealCell(const RValue& y) const {
        RValue* cell = cursor_->Cell(index_);
        return ValueOps_BothReal(cell, &y) ? cell : nullptr;
    }
    template <class Op>
    [[gnu::always_inline]] void UpdateSlow(Op op) {
        detail::CursorSlow::Update(cursor_->owner_, ref_->id, op);
        cursor_->Found(index_, ref_->id);
    }

    FieldCursor<N>* cursor_;
    size_t index_;  // N: a variable the cursor was not made for
    const CodeLinkVarRef* ref_;
};

// The variables of one object that a loop reads and writes many times:
//
//   kvl::FieldCursor c(f.self(), v_a, v_b);   // before the loop
//   for (...) { f.Line(5), kvl::Field(c, v_b) += kvl::Field(c, v_a); }
//
// Each access is what kvl::Field(object, v) does, with the same results and
// errors; the cells stay in registers and are found again only after a cell
// left the object's map (a variable removed, the object's variables
// released). The test is the object's map showing the stamp the cursor took
// (a stamp names one map and one set of its cells, VarMap): the map's
// address is not kept, so a slow path that found the cells again joins the
// loop with nothing but the stamp changed, and the compiler can see that the
// statements after a hit need no test of their own but the kind's. The
// object must live as long as the cursor (self, or a struct a local keeps);
// a variable the cursor was not made for goes through the lookup each time.
// A builtin variable's value read through it is kept until the next read of
// it through the cursor, or the cursor's end.
template <size_t N>
class FieldCursor {
    static_assert(N > 0, "a cursor is made for the variables a loop names");

public:
    template <class... R>
    requires(sizeof...(R) == N && (std::is_same_v<R, CodeLinkVarRef> && ...))
        FieldCursor(ZZObjectBase* object, const R&... refs)
        : owner_(object), refs_{&refs...}, ids_{refs.id...} {
        KV_ASSERT(object != nullptr);
        Refresh(std::make_index_sequence<N>{});
    }
    ~FieldCursor() {
        if (slots_) detail::CursorSlow::FreeSlots(slots_, N + 1);
    }
    FieldCursor(const FieldCursor&) = delete;
    FieldCursor& operator=(const FieldCursor&) = delete;

    // Where ref is among the cursor's variables (N when it is not): the
    // records are known where the cursor is made, so this folds.
    [[gnu::always_inline]] size_t IndexOf(const CodeLinkVarRef& ref) const {
        return IndexIn(ref, std::make_index_sequence<N>{});
    }

private:
    friend class CursorField<N>;

    // Every index a constant (folds, no loops), so that the cursor's members
    // stay in registers.
    template <size_t... I>
    [[gnu::always_inline]] size_t IndexIn(const CodeLinkVarRef& ref, std::index_sequence<I...>) const {
        size_t index = N;
        (void)((refs_[I] == &ref ? (index = I, true) : false) || ...);
        return index;
    }
    // The cell of variable i, found again first when a cell left the map
    // (or the object has another map, or none).
    [[gnu::always_inline]] RValue* Cell(size_t i) {
        const VarMap* map = owner_->varMap;
        if (!map || map->stamp != stamp_) [[unlikely]]
            Refresh(std::make_index_sequence<N>{});
        return i < N ? cells_[i] : &detail::g_noCell;
    }
    template <size_t... I>
    [[gnu::always_inline]] void Refresh(std::index_sequence<I...>) {
        // Through copies: nothing of the cursor has its address taken.
        RValue* found[N];
        uint64_t stamp;
        const int32_t ids[N] = {ids_[I]...};
        detail::CursorSlow::Find(owner_, ids, N, &stamp, found);
        stamp_ = stamp;
        ((cells_[I] = found[I]), ...);
    }
    // After a store or an update through the lookup, which may have made
    // the variable: its cell, valid while the stamp the cursor holds is the
    // map's (else the next access finds them all again).
    [[gnu::always_inline]] void Found(size_t i, int32_t id) {
        if (i < N) cells_[i] = detail::CursorSlow::FindOne(owner_, id);
    }
    [[gnu::always_inline]] const RValue& ReadSlow(size_t i, int32_t id) {
        detail::VarScratch* slot = nullptr;
        if (detail::CursorSlow::IsBuiltin(owner_, id)) {
            // One slot for each of the cursor's variables, and one shared by
            // any it was not made for.
            if (!slots_) slots_ = detail::CursorSlow::NewSlots(N + 1);
            slot = slots_ + (i < N ? i : N);
        }
        return detail::CursorSlow::Read(owner_, id, slot);
    }

    ZZObjectBase* owner_;
    const CodeLinkVarRef* refs_[N];
    int32_t ids_[N];
    uint64_t stamp_ = detail::kNoStamp;
    RValue* cells_[N];
    detail::VarScratch* slots_ = nullptr;  // builtin variables' values (N + 1), made on the first such read
};
template <class... R>
FieldCursor(ZZObjectBase*, const R&...) -> FieldCursor<sizeof...(R)>;

// A variable through a cursor: kvl::Field(c, v_a).
template <size_t N>
[[gnu::always_inline]] inline CursorField<N>&& Field(FieldCursor<N>& cursor, const CodeLinkVarRef& ref,
                                                     detail::Room<CursorField<N>>&& room = {}) {
    return room.Make(&cursor, cursor.IndexOf(ref), &ref);
}

// target.name, where target is what a value names: an object index (its first
// instance for reads, every instance for writes), an instance id, an instance
// or a struct. Misses raise the variable layer's errors.
class Of : public VarOps<Of> {
public:
    // A variable is read into a value: kvl::Value x = f.Of(obj, v_x);
    Of(const Of&) = delete;
    using VarOps<Of>::operator=;

private:
    template <class>
    friend class detail::Room;
    friend class VarOps<Of>;
    friend struct detail::Access;
    Of() noexcept {}  // empty: an undefined target and the scratch
    Of(const RValue& target, int32_t id) noexcept : target_(target), id_(id) {}

    const RValue& Get() const;
    void Set(const RValue& value) const;
    RValue* OwnCell() const { return nullptr; }
    RValue* CachedRealCell(const RValue&) const { return nullptr; }

    Value target_;
    int32_t id_;
    mutable detail::Scratch scratch_;
};

// Element i of the array a variable holds, for reads and writes: v[i] = x
// makes v an array of its owner when it is not one (copy-on-write as the
// array layer does).
class Element : public VarOps<Element> {
public:
    // An element is read into a value: kvl::Value x = f.SelfAt(v_lines, i);
    Element(const Element&) = delete;
    using VarOps<Element>::operator=;

private:
    template <class>
    friend class detail::Room;
    friend class VarOps<Element>;
    friend struct detail::Access;
    friend class Frame;
    Element() noexcept {}  // empty: only the scratch
    Element(RValue* cell, ZZObjectBase* owner, int32_t index) noexcept : cell_(cell), owner_(owner), index_(index) {}

    const RValue& Get() const;
    void Set(const RValue& value) const;
    RValue* OwnCell() const { return nullptr; }
    RValue* CachedRealCell(const RValue&) const { return nullptr; }

    RValue* cell_;
    ZZObjectBase* owner_;
    int32_t index_;
    mutable detail::Scratch scratch_;
};

// ---- arguments ------------------------------------------------------------------------------------------

// The arguments of a script or function, as counted values of its own: a
// parameter the caller did not pass reads as undefined, and assigning to one
// changes nothing of the caller's. The declared ones (up to 8) live inside
// the object at fixed places, reached only at indices the compiler knows, so
// that a script's arguments stay in registers; any others (passed beyond
// those declared, or declared past the eighth) are allocated.
class Args {
public:
    // From argument pointers (the runtime's form).
    [[gnu::always_inline]] Args(int32_t argc, RValue** argv, int32_t declared = 0) {
        if (Fast(argc, declared, [argv](int32_t i) __attribute__((always_inline)) { return detail::WordCopy(*argv[i]); }))
            [[likely]] return;
        Slow(argc, argc > 0 ? argv[0] : nullptr, argc > 1 ? argv + 1 : nullptr);
    }
    // From the direct entry's form (KVL_SCRIPT's body): the first argument
    // comes in registers, the count with pointers to the others.
    [[gnu::always_inline]] Args(ArgCount argc, FirstArgument argv, int32_t declared = 0) {
        RValue* const* more = argc.more_;
        const EntryWords first = argv.words_;
        if (Fast(argc.n_, declared, [more, first](int32_t i) __attribute__((always_inline)) {
                return i == 0 ? detail::FromWords(first) : detail::WordCopy(*more[i - 1]);
            })) [[likely]]
            return;
        const RValue firstValue = detail::FromWords(first);
        Slow(argc.n_, &firstValue, more);
    }
    [[gnu::always_inline]] ~Args() {
        // The inline ones are as many as the compiler knows: the common call
        // releases exactly those, and finds no others.
        EachPlace([&](auto i) __attribute__((always_inline)) {
            if (i < Inline()) inline_[i].~Value();
        });
        if (rest_) [[unlikely]]
            FreeRest(rest_);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    // The first argument of the direct entry where the caller holds it
    // (undefined when none was passed), before Args copies it: for native
    // code at the top of a body that only looks at it and runs nothing.
    static Borrowed First(ArgCount argc, FirstArgument argv) {
        Borrowed b;
        if (argc.n_ > 0) b.raw_ = detail::FromWords(argv.words_);
        return b;
    }

    Value& operator[](int32_t i) { return i < Inline() ? inline_[i] : rest_[i - Inline()]; }
    const Value& operator[](int32_t i) const { return i < Inline() ? inline_[i] : rest_[i - Inline()]; }
    // argument_count: what the caller passed, a real as every number of the
    // script (args.count() / 2 is 1.5 for 3), which nothing in a statement
    // changes.
    detail::SettledValue count() const {
        return detail::Access::Adopt<detail::SettledValue>(detail::RealBits(passed_, 0));
    }

private:
    static constexpr int32_t kInline = 8;
    // How many live inline: those declared, up to kInline (a constant
    // wherever the object is made with a constant count).
    int32_t Inline() const { return declared_ < kInline ? declared_ : kInline; }
    // Runs op(i) for each inline place, i a constant: no place is ever
    // reached through an index the compiler does not know, which would keep
    // the whole object in memory.
    template <class Op>
    [[gnu::always_inline]] static void EachPlace(Op&& op) {
        EachPlace(op, std::make_integer_sequence<int32_t, kInline>{});
    }
    template <class Op, int32_t... I>
    [[gnu::always_inline]] static void EachPlace(Op& op, std::integer_sequence<int32_t, I...>) {
        (op(std::integral_constant<int32_t, I>{}), ...);
    }
    // The common call passes what the function declares: a count the
    // compiler knows, so counted copies of the arguments at(i) gives are laid
    // out one by one. False (nothing made) for any other call.
    template <class At>
    [[gnu::always_inline]] bool Fast(int32_t argc, int32_t declared, At at) {
        declared_ = declared;
        if (argc != declared || declared > kInline) return false;
        passed_ = declared;
        rest_ = nullptr;
        EachPlace([&](auto i) __attribute__((always_inline)) {
            if (i < declared) new (&inline_[i]) Value(at(i));
        });
        return true;
    }
    // Any other call: the copies (undefined where none was passed) are made
    // out of line into a buffer of the caller's and taken over from it, so
    // that nothing of the object has its address taken.
    [[gnu::always_inline]] void Slow(int32_t argc, const RValue* first, RValue* const* more) {
        passed_ = argc > 0 ? argc : 0;
        RValue places[kInline];
        rest_ = Copies(places, Inline(), passed_, Size(), first, more);
        EachPlace([&](auto i) __attribute__((always_inline)) {
            if (i < Inline()) new (&inline_[i]) Value(detail::Access::Adopt(places[i]));
        });
    }
    // Counted copies of the arguments (first, then more[]; undefined past
    // passed) into places for the first inlineCount of size, and into an
    // allocation it returns for the rest (null when none).
    [[gnu::cold]] static Value* Copies(RValue* places, int32_t inlineCount, int32_t passed, int32_t size,
                                       const RValue* first, RValue* const* more);
    // How many there are: those declared, and any passed beyond them.
    int32_t Size() const { return passed_ > declared_ ? passed_ : declared_; }
    static Value* Allocate(int32_t n);
    // Releases and frees the arguments past the inline ones (the allocation
    // keeps their count).
    [[gnu::cold]] static void FreeRest(Value* rest);
    int32_t declared_;
    int32_t passed_;
    Value* rest_;
    union {
        Value inline_[kInline];  // made and released by hand, as many as Inline()
    };
};

// ---- statics ----------------------------------------------------------------------------------------

namespace detail {
// The statics of one compiled function (one per function reference, see
// Frame::EnterStatics): its statics struct for the current run and the
// function's statics flag. A new run (CompiledRuntime_Reset) fetches the
// struct again and runs the initialisers again.
struct Statics {
    ZZObjectBase* object = nullptr;
    uint32_t run = 0;
    bool initialised = false;
};
template <const CodeLinkVarRef& Function>
Statics& StaticsOf() {
    static Statics statics;  // constant-initialised: no guard
    return statics;
}
}  // namespace detail

// ---- with ---------------------------------------------------------------------------------------------

// with (target) { body }, as a range over the targets:
//
//   for (auto target : f.With(obj_enemy)) { body, with f.self() the target }
//
// The statement is the loop: the frame's self and other move to the targets
// when the loop starts and come back when it ends, also when the body leaves
// by break, return or an exception. Made anywhere else (auto w = f.With(x);)
// the range does nothing until a loop runs over it.
class WithRange {
public:
    WithRange(Frame& frame, const detail::Operand& target) : frame_(frame), target_(target.Get()) {}
    WithRange(const WithRange&) = delete;
    WithRange& operator=(const WithRange&) = delete;

    struct End {};
    // The target the body runs for (the frame's self). A loop need not name
    // it: its destructor is the class's own, so an unused one does not warn.
    class Target {
    public:
        explicit Target(ZZObjectBase* object) : object_(object) {}
        ~Target() {}                                        // NOLINT: user-provided on purpose (see above)
        operator ZZObjectBase*() const { return object_; }  // NOLINT
        ZZObjectBase* operator->() const { return object_; }

    private:
        ZZObjectBase* object_;
    };
    // The running statement: a local of the loop, so that it ends with it.
    class Iterator {
    public:
        explicit Iterator(WithRange& range);
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        inline Target operator*() const;
        Iterator& operator++() {
            Advance();
            return *this;
        }
        bool operator!=(End) const { return more_; }

    private:
        inline void Advance();
        Frame& frame_;
        WithIterator it_;
        bool more_;
    };
    Iterator begin() { return Iterator(*this); }
    End end() { return {}; }

private:
    Frame& frame_;
    Value target_;
};

// ---- try ----------------------------------------------------------------------------------------------

// The exception a KVL throw or a runtime error raises; its value is the thrown
// value (for a runtime error, the exception struct).
using Exception = ZZKVLException;

// try { body } catch (e) { handler }, as plain C++:
//
//   try {
//       kvl::TryBlock block;
//       body
//   } catch (const kvl::Exception& e) {
//       handler, with kvl::Value(e.value)
//   }
//
// The block puts the collector's root stack back to its depth at the try when
// the body leaves by an exception (routines of the runtime may leave roots
// pushed when they raise).
class TryBlock {
public:
    TryBlock() : roots_(GCContextStack_Count()) {}
    ~TryBlock() { GCContextStack_Restore(roots_); }
    TryBlock(const TryBlock&) = delete;
    TryBlock& operator=(const TryBlock&) = delete;

private:
    int32_t roots_;
};
[[noreturn]] inline void Throw(const detail::Operand& value) { Exception_Throw(value.Get()); }

// ---- the frame --------------------------------------------------------------------------------------

// Entry and every exit of a compiled function: its stack-trace record (named
// after the function), its current line and the current array owner; the
// calls, variables and results it makes with its self and other.
class Frame {
public:
    // An object event or room creation code (or code of a test that makes
    // calls).
    Frame(ZZObjectBase* self, ZZObjectBase* other, const char* name = __builtin_FUNCTION())
        : self_(self), other_(other) {
        ArrayOwner_Get(&savedOwner_);
        detail::LinkRecord(&record_, name);
        // Stored even when it is self already: a compare and a branch on
        // every entry and exit cost more than the store (fib: 78 -> 76
        // instructions a call).
        g_CurrentArrayOwner = self;
    }
    // A script, function, method, constructor or global script (KVL_SCRIPT):
    // it gives its result back with f.Return. Named after the function.
    Frame(ZZObjectBase* self, ZZObjectBase* other, ResultSlot, const char* name = __builtin_FUNCTION())
        : Frame(self, other, name) {}
    // Code that is no script but makes calls with a result slot beside it (a
    // test's, the runner's glue): the slot is emptied, as a script's was.
    Frame(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const char* name = __builtin_FUNCTION())
        : Frame(self, other, name) {
        detail::StoreUndefined(result);
    }
    ~Frame() {
        StackTrace_Pop(&record_);
        ArrayOwner_Restore(&savedOwner_);  // as on entry: stored, not compared
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The script line of the statement it starts: `f.Line(4), f.Self(v_x) = 1;`
    // (a comma, not a semicolon: the line is stored before anything of the
    // statement runs, and the statement keeps its one line of code); in a
    // condition `if (f.Line(5), f.Self(v_hp) < 0)`, in a declaration
    // `kvl::Value t = (f.Line(6), a + b);`. Errors and stack traces show it.
    void Line(int32_t line) { record_.line = line; }
    // The owner key of the array literals that follow (compared only, never an
    // object); the remembered owner comes back on exit.
    void ArrayOwnerKey(uintptr_t key) { g_CurrentArrayOwner = reinterpret_cast<ZZObjectBase*>(key); }

    ZZObjectBase* self() const { return self_; }
    ZZObjectBase* other() const { return other_; }
    const char* name() const { return record_.name; }

    // ---- variables: each a proxy for the statement that names it (the last
    // arguments are its room and a variable's scratch, made by the statement;
    // never pass them)
    // (Site, a new closure at each place, is never given.)
    template <auto Site = [] {}>
    [[gnu::always_inline]] Var&& Self(const CodeLinkVarRef& ref, detail::Room<Var>&& room = {},
                                      detail::VarScratch&& scratch = {}) const {
        return room.Make(self_, ref.id, &scratch, detail::SiteOf<Site>());
    }
    template <auto Site = [] {}>
    [[gnu::always_inline]] Var&& Other(const CodeLinkVarRef& ref, detail::Room<Var>&& room = {},
                                       detail::VarScratch&& scratch = {}) const {
        return room.Make(other_, ref.id, &scratch, detail::SiteOf<Site>());
    }
    // The same where no site can be had (detail::AnyPlace).
    Var&& Self(detail::AnyPlace place, detail::Room<Var>&& room = {}, detail::VarScratch&& scratch = {}) const {
        return room.Make(self_, place.ref.id, &scratch, nullptr);
    }
    Var&& Other(detail::AnyPlace place, detail::Room<Var>&& room = {}, detail::VarScratch&& scratch = {}) const {
        return room.Make(other_, place.ref.id, &scratch, nullptr);
    }
    // target.name: see kvl::Of.
    // The target is read where the proxy is made: one that calls something
    // goes through a local first (kvl::Value t = f.Call(...); f.Of(t, v_x)).
    template <class T>
    requires detail::IsOperand<T> kvl::Of &&
        Of(T&& target, const CodeLinkVarRef& ref, detail::Room<kvl::Of>&& room = {})
    const {
        static_assert(detail::OrderOf<T>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        return room.Make(detail::Operand(std::forward<T>(target)).Get(), ref.id);
    }
    // v[i] of a variable of self (the index as the target above).
    template <class I>
    requires detail::IsOperand<I> Element &&
        SelfAt(const CodeLinkVarRef& ref, I&& index, detail::Room<Element>&& room = {})
    const {
        static_assert(detail::OrderOf<I>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        return SelfAtIndex(ref, RValue_ToInt32(&detail::Operand(std::forward<I>(index)).Get()), std::move(room));
    }
    // a[i] of a local (`var a = ...; a[i] = x`): as the script writes through a
    // local, the local becomes an array of this code when it holds none, and a
    // shared array another owner made is copied first (copy-on-write).
    template <class I>
    requires detail::IsOperand<I> Element &&
        LocalAt(Value& local, I&& index, detail::Room<Element>&& room = {})
    const {
        static_assert(detail::OrderOf<I>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        const int32_t i = RValue_ToInt32(&detail::Operand(std::forward<I>(index)).Get());
        return room.Make(detail::Access::Slot(local), self_, i);
    }

    // ---- results
    // return; and return value;: the result of a script, which the function
    // returns (in two registers, to a caller through the direct entry).
    Returned Return() const { return Returned(detail::ToWords(detail::UndefinedBits())); }
    template <class T>
    requires detail::IsOperand<T>
    [[gnu::always_inline]] Returned Return(T&& value) const {
        if constexpr (detail::Moved<T>) {
            // A temporary (`f.Return(a + b)`): its count moves to the result.
            return Returned(detail::ToWords(detail::Access::Take(value)));
        } else {
            const RValue v = detail::Bits(value);
            if (detail::Counted(v)) detail::AddRef(v);
            return Returned(detail::ToWords(v));
        }
    }

    // ---- calls: each returns its result as a value
    // A builtin by its bound reference.
    template <class... A>
    requires(detail::IsOperand<A>&&...) Value Call(const CodeLinkBuiltinRef& builtin, A&&... args)
    const {
        static_assert(detail::LastFirst<void, A...>(), KVL_ORDER_MESSAGE);
        return WithArgs(
            [&](int32_t n, RValue** argv) {
                Value r;
                Function_CallByIndex(Object_AsInstance(self_), Object_AsInstance(other_), *detail::Access::Slot(r), n,
                                     builtin.index, argv);
                return r;
            },
            std::forward<A>(args)...);
    }
    // A function of the data file's extension packages by its callable id
    // (500000 + the function's index, as Function_Find gives it).
    template <class... A>
    requires(detail::IsOperand<A>&&...) Value CallExtension(int32_t id, A&&... args)
    const {
        static_assert(detail::LastFirst<void, A...>(), KVL_ORDER_MESSAGE);
        return WithArgs(
            [&](int32_t n, RValue** argv) {
                Value r;
                Extension_CallFromScript(self_, other_, *detail::Access::Slot(r), n, id, argv);
                return r;
            },
            std::forward<A>(args)...);
    }
    // A script of the game by its name, through its direct entry: the first
    // argument's bits go in two registers, the others as copies of their bits
    // stored as two words each (which the callee's Args loads as such), and
    // the result comes back in two registers. A compiled callee copies them
    // into its Args before anything of it runs. A temporary value (`args[0] -
    // 1`) is moved into its copy, which the call releases when the callee
    // returns: the temporary is then known empty, and its own release costs
    // nothing.
    template <class... A>
    requires(detail::IsOperand<A>&&...) Value Call(DirectEntry* function, A&&... args)
    const {
        static_assert(detail::LastFirst<void, A...>(), KVL_ORDER_MESSAGE);
        if constexpr (sizeof...(A) == 0) {
            return Taken(function(First(detail::UndefinedBits()), self_, other_, ArgCount(0, nullptr), ResultSlot()));
        } else {
            const detail::CallRelease<detail::Moved<A>...> owned{{detail::BitsForCall(std::forward<A>(args))...}};
            constexpr size_t kMore = sizeof...(A) - 1;
            if constexpr (kMore == 0) {
                return Taken(function(First(owned.kept[0]), self_, other_, ArgCount(1, nullptr), ResultSlot()));
            } else {
                RValue copies[kMore];
                RValue* more[kMore];
                for (size_t i = 0; i < kMore; ++i) {
                    detail::StoreWords(&copies[i], owned.kept[i + 1]);  // as the two words the callee loads
                    more[i] = &copies[i];
                }
                return Taken(function(First(owned.kept[0]), self_, other_, ArgCount(int32_t(sizeof...(A)), more),
                                      ResultSlot()));
            }
        }
    }
    // A script function through the runtime's entry (a function pointer, or
    // a script whose direct entry is not declared where it is called): the
    // same, the copies' pointers in a vector and the result in a slot.
    template <class... A>
    requires(detail::IsOperand<A>&&...) Value Call(ScriptPointer script, A&&... args)
    const {
        static_assert(detail::LastFirst<void, A...>(), KVL_ORDER_MESSAGE);
        const KVLScriptFunction function = script.function;
        Value r;
        detail::StoreUndefined(detail::Access::Slot(r));  // the same, as one store
        if constexpr (sizeof...(A) == 0) {
            function(self_, other_, detail::Access::Slot(r), 0, nullptr);
        } else {
            const detail::CallRelease<detail::Moved<A>...> owned{{detail::BitsForCall(std::forward<A>(args))...}};
            RValue copies[sizeof...(A)];
            RValue* argv[sizeof...(A)];
            [&]<size_t... I>(std::index_sequence<I...>) {
                // As the two words the callee loads.
                ((detail::StoreWords(&copies[I], owned.kept[I]), argv[I] = &copies[I]), ...);
            }
            (std::make_index_sequence<sizeof...(A)>{});
            function(self_, other_, detail::Access::Slot(r), int32_t(sizeof...(A)), argv);
        }
        return r;
    }
    // m(args...): whatever a value names, a method, or a builtin, script or
    // extension id. A bound method runs with the self it is bound to, an
    // unbound one (and an id) with the caller's, as in the script; s.m(args)
    // is CallMember. The callable is read after the arguments, as the
    // bytecode reads it.
    template <class C, class... A>
    requires detail::IsOperand<C> &&(detail::IsOperand<A>&&...)Value CallMethod(C&& callable, A&&... args) const {
        static_assert(detail::LastFirst<C, A...>(), KVL_ORDER_MESSAGE);
        return WithArgs(
            [&](int32_t n, RValue** argv) {
                Value r;
                Method_CallValue(self_, other_, *detail::Access::Slot(r), n,
                                 detail::Operand(std::forward<C>(callable)).Get(), argv);
                return r;
            },
            std::forward<A>(args)...);
    }
    // s.m(args...): the method s holds as m, called with s as self (a method
    // bound to another self keeps that one); the caller's self is other. The
    // arguments are evaluated first, then s and its m are read.
    template <class T, class... A>
    requires detail::IsOperand<T> &&(detail::IsOperand<A>&&...)Value
        CallMember(T&& target, const CodeLinkVarRef& method, A&&... args) const {
        static_assert(detail::LastFirst<T, A...>(), KVL_ORDER_MESSAGE);
        return WithArgs(
            [&](int32_t n, RValue** argv) {
                return CallMemberValue(self_, other_, detail::Operand(std::forward<T>(target)).Get(), method.id, n,
                                       argv);
            },
            std::forward<A>(args)...);
    }

    // variable_struct_get(s, name) for a name the code made as C++ text (a
    // key it composed): the same result, without a string value for the name.
    template <class T>
    requires detail::IsOperand<T> Value StructGet(T&& target, const char* name) const {
        return StructGetNamed(self_, other_, detail::Operand(std::forward<T>(target)).Get(), name);
    }

    // ---- making values
    // self as a value (`ds_map_set(map, key, self)` in a struct's constructor
    // or method): the struct the code runs on.
    Value SelfValue() const {
        Value r;
        RValue_InitObject(detail::Access::Slot(r), self_);
        return r;
    }
    // other as a value (the caller's scope, handed on to callbacks); undefined
    // when there is none.
    Value OtherValue() const {
        Value r;
        if (other_) RValue_InitObject(detail::Access::Slot(r), other_);
        return r;
    }
    // new ctor(args...): ctor is a function reference (r_Name), a method value
    // or a callable id.
    template <class... A>
    requires(detail::IsOperand<A>&&...) Value New(const CodeLinkVarRef& constructor, A&&... args)
    const { return New(double(constructor.id), std::forward<A>(args)...); }
    // The arguments are evaluated first, then the constructor.
    template <class C, class... A>
    requires detail::IsOperand<C> &&(detail::IsOperand<A>&&...)Value New(C&& constructor, A&&... args) const {
        static_assert(detail::LastFirst<C, A...>(), KVL_ORDER_MESSAGE);
        const detail::Operand ops[] = {detail::Operand(std::forward<C>(constructor)),
                                       detail::Operand(std::forward<A>(args))...};
        RValue values[1 + sizeof...(A)];
        for (size_t i = 0; i <= sizeof...(A); ++i) values[i] = ops[i].Get();  // borrowed, not counted
        Value r;
        Struct_NewFromConstructor(self_, *detail::Access::Slot(r), int32_t(1 + sizeof...(A)), values);
        return r;
    }
    // A struct literal { name: value, ... } as pairs of link records and
    // values. The values are the caller's (read with its self), except that a
    // function written in it (f.Method(fn)) is a method of the new struct.
    // Its members are evaluated last first, as the bytecode evaluates them.
    template <class... A>
    Value Struct(A&&... pairs) const {
        static_assert(sizeof...(A) % 2 == 0, "a struct literal takes name and value pairs");
        static_assert(detail::LastFirst<void, A...>(), KVL_ORDER_MESSAGE);
        Value r;
        ZZObjectBase* s = RValue_NewStruct(detail::Access::Slot(r));
        GC_PushRoot(s);
        AddPairs(s, std::forward<A>(pairs)...);
        GC_PopRoots(1);
        return r;
    }
    // An array literal [a, b, ...]: counted copies of the elements; the array
    // belongs to no running code. Its elements are evaluated last first.
    template <class... E>
    requires(detail::IsOperand<E>&&...) Value Array(E&&... elements)
    const {
        static_assert(detail::LastFirst<void, E...>(), KVL_ORDER_MESSAGE);
        Value r;
        if constexpr (sizeof...(E) == 0) {
            RValue_NewArrayLiteral(self_, *detail::Access::Slot(r), 0, nullptr);
        } else {
            const detail::Operand ops[] = {detail::Operand(std::forward<E>(elements))...};
            RValue values[sizeof...(E)];
            for (size_t i = 0; i < sizeof...(E); ++i) values[i] = ops[i].Get();  // borrowed, not counted
            RValue_NewArrayLiteral(self_, *detail::Access::Slot(r), int32_t(sizeof...(E)), values);
        }
        return r;
    }
    // function(...) { ... } written in a function: a method of the compiled
    // function bound to self, or to the new struct in f.Struct (kvl::Method(fn)
    // is unbound). kvl::Value m = f.Method(fn); keeps it.
    FunctionLiteral&& Method(KVLScriptFunction function, detail::Room<FunctionLiteral>&& room = {}) const {
        return room.Make(function, self_);
    }

    // ---- with
    WithRange With(const detail::Operand& target) { return WithRange(*this, target); }

    // ---- statics
    // The prologue of a function with static variables, given the function's
    // reference: its statics struct; on the first run of a game the statics
    // struct and self are named after the function and `init` (statics
    // struct) runs the static initialisers. Returns the statics struct.
    // (A constructor's frame is a kvl::Constructor.)
    template <const CodeLinkVarRef& Function, class Init>
    ZZObjectBase* EnterStatics(Init&& init) {
        return Enter(detail::StaticsOf<Function>(), Function, false, true, std::forward<Init>(init));
    }

private:
    // The value a direct entry gave back.
    [[gnu::always_inline]] static Value Taken(Returned r) { return detail::Access::Adopt(detail::FromWords(r.words_)); }
    [[gnu::always_inline]] static FirstArgument First(const RValue& v) { return FirstArgument(detail::ToWords(v)); }
    // Lays the operands out as the pointer vector the runtime takes.
    template <class F, class... A>
    static Value WithArgs(F&& call, A&&... args) {
        if constexpr (sizeof...(A) == 0) {
            return call(0, nullptr);
        } else {
            const detail::Operand ops[] = {detail::Operand(std::forward<A>(args))...};
            RValue* argv[sizeof...(A)];
            for (size_t i = 0; i < sizeof...(A); ++i) argv[i] = ops[i].Ptr();
            return call(int32_t(sizeof...(A)), argv);
        }
    }
    static void AddPairs(ZZObjectBase*) {}
    template <class V, class... Rest>
    static void AddPairs(ZZObjectBase* s, const CodeLinkVarRef& name, V&& value, Rest&&... rest) {
        if constexpr (std::is_same_v<V, FunctionLiteral>) {
            // In the language a function in a struct literal binds to the struct.
            RValue method;
            Method_Create(&method, value.function_, s);
            s->AddRValue(name.id, &method, VARIABLE_FLAGS_DEFAULT);
        } else {
            static_assert(detail::IsOperand<V>, "a struct literal's value is a value (a proxy only where it is made)");
            s->AddRValue(name.id, &detail::Operand(std::forward<V>(value)).Get(), VARIABLE_FLAGS_DEFAULT);
        }
        AddPairs(s, std::forward<Rest>(rest)...);
    }

protected:
    template <class Init>
    // `holdsStatics`: the function has static variables, which live in the
    // statics struct (without any, a function of a script the data file
    // lacks runs with none).
    ZZObjectBase* Enter(detail::Statics& statics, const CodeLinkVarRef& function, bool constructor, bool holdsStatics,
                        Init&& init) {
        if (statics.run != CompiledRuntime_RunId()) {
            statics.object = Script_GetStaticObject(function.id);
            statics.initialised = false;
            statics.run = CompiledRuntime_RunId();
        }
        // The data file has no script for this function: raised, as every
        // call of it is, rather than its static variables kept in nothing.
        if (holdsStatics && !statics.object) [[unlikely]]
            return detail::RaiseNoScript(record_.name);
        if (!statics.initialised) {
            ZZObjectBase::SetClassName(statics.object, record_.name);
            ZZObjectBase::SetClassName(self_, record_.name);
        }
        if (constructor) Script_ConstructorPrologue(self_, statics.object);
        if (!statics.initialised) {
            // Set first: a run that starts while they run skips them.
            statics.initialised = true;
            init(statics.object);
        }
        return statics.object;
    }

private:
    friend class WithRange;
    Element&& SelfAtIndex(const CodeLinkVarRef& ref, int32_t index, detail::Room<Element>&& room) const;
    // s.m(...) with the method read: self is s unless the method is bound.
    static Value CallMemberValue(ZZObjectBase* self, ZZObjectBase* other, const RValue& target, int32_t method,
                                 int32_t argc, RValue** argv);
    static Value StructGetNamed(ZZObjectBase* self, ZZObjectBase* other, const RValue& target, const char* name);
    ScriptStackFrame record_;
    ZZObjectBase* savedOwner_;
    ZZObjectBase* self_;
    ZZObjectBase* other_;
};

// function P(...) constructor { ... }: the frame of a constructor, given the
// function's reference. It runs the constructor prologue on every call (self is
// the new struct) and, on the first run of a game, names the statics struct and
// self after the function and runs `init` (statics struct), the static
// initialisers.
//
//   kvl::Constructor<r_Point> f(self, other, result);
template <const CodeLinkVarRef& Function>
class Constructor : public Frame {
public:
    Constructor(ZZObjectBase* self, ZZObjectBase* other, ResultSlot result, const char* name = __builtin_FUNCTION())
        : Frame(self, other, result, name) {
        statics_ = Enter(detail::StaticsOf<Function>(), Function, true, false, [](ZZObjectBase*) {});
    }
    template <class Init>
    requires std::is_invocable_v<Init, ZZObjectBase*> Constructor(ZZObjectBase* self, ZZObjectBase* other,
                                                                  ResultSlot result, Init&& init,
                                                                  const char* name = __builtin_FUNCTION())
        : Frame(self, other, result, name) {
        statics_ = Enter(detail::StaticsOf<Function>(), Function, true, true, std::forward<Init>(init));
    }
    // The function's statics struct (static variables are its variables).
    ZZObjectBase* statics() const { return statics_; }

private:
    ZZObjectBase* statics_;
};

// What KVL_SCRIPT's two entries are made of.
struct EntryGlue {
    // The runtime's entry: the arguments as the direct entry takes them, and
    // its result stored as two words into the slot (undefined first, so that
    // an error leaves it so, as the runtime expects).
    [[gnu::always_inline]] static RValue* Runtime(DirectEntry* function, ZZObjectBase* self, ZZObjectBase* other,
                                                  RValue* result, int32_t argc, RValue** argv) {
        detail::StoreUndefined(result);
        const FirstArgument first(detail::ToWords(argc > 0 ? detail::WordCopy(*argv[0]) : detail::UndefinedBits()));
        const Returned r = function(first, self, other, ArgCount(argc, argc > 1 ? argv + 1 : nullptr), ResultSlot());
        detail::StoreWords(result, detail::FromWords(r.words_));
        return result;
    }
    // The value a direct entry gave back (kvl/raw.h, for tests).
    static Value Take(Returned r) { return detail::Access::Adopt(detail::FromWords(r.words_)); }
};

// Inline: they run once per target.
inline void WithRange::Iterator::Advance() { more_ = WithIterator_Next(&it_, &frame_.self_); }
inline WithRange::Target WithRange::Iterator::operator*() const { return Target(frame_.self_); }

}  // namespace kvl
