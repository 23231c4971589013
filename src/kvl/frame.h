// kvl frames and variables: what a compiled function's body stands in. A
// Frame links the function's stack-trace record and keeps the array owner for
// its lifetime; its self and other make the calls; variables of self, other,
// the global object, any target and array elements are proxies that read and
// write through the runtime. Everything is released on every exit, exceptions
// included.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "kvl/value.h"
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

namespace detail {
// Where a proxy keeps a value it had to read (a builtin variable, another
// target's variable); costs nothing until used.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (used_) RValue_Release(&value_);
    }
    // The slot emptied (undefined) for a new read.
    RValue* Fresh() {
        if (used_) RValue_Release(&value_);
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
}  // namespace detail

// A method of a compiled function, bound to self when not null.
inline Value Method(KVLScriptFunction function, ZZObjectBase* self = nullptr) {
    Value r;
    Method_Create(r.Raw(), function, self);
    return r;
}
// A new empty struct ({}).
inline Value NewStruct() {
    Value r;
    RValue_NewStruct(r.Raw());
    return r;
}

// ---- variables -------------------------------------------------------------------------------------

namespace detail {
// The own cells of a frame's self found so far, by variable id (one entry per
// id & 7). An object's cell for an id never moves and never goes away while
// the object lives (a map that grows keeps its cells; variables are released
// only with the object), and self outlives the frame's code, so a cell found
// once is the cell for as long as self stays the frame's self (a with
// statement empties the cache when it moves self).
class SlotCache {
public:
    void Clear() { filled_ = 0; }
// An entry is read only once its filled bit is set; entries are left
// unwritten until then, so a frame that reads no variable pays one store.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    RValue* Find(int32_t id) const {
        const uint32_t i = static_cast<uint32_t>(id) & 7u;
        return (filled_ >> i) & 1u && entries_[i].id == id ? entries_[i].cell : nullptr;
    }
#pragma GCC diagnostic pop
    void Put(int32_t id, RValue* cell) {
        const uint32_t i = static_cast<uint32_t>(id) & 7u;
        entries_[i].id = id;
        entries_[i].cell = cell;
        filled_ |= 1u << i;
    }

private:
    struct Entry {
        int32_t id;
        RValue* cell;
    };
    Entry entries_[8];
    uint32_t filled_ = 0;
};
}  // namespace detail

// What every variable proxy does with its Get() and Set(): assignment from any
// operand, the compound forms, steps and truth. Derived is Var, Of or Element.
template <class Derived>
class VarOps {
public:
    template <class T>
        requires detail::IsOperand<T>
    Derived& operator=(const T& value) {
        Self().Set(Operand(value).Get());
        return Self();
    }
    explicit operator bool() const { return RValue_ToBool(&Self().Get()); }
    double AsReal() const { return RValue_AsReal(&Self().Get()); }
    int32_t AsInt() const { return RValue_ToInt32(&Self().Get()); }
    bool AsBool() const { return RValue_ToBool(&Self().Get()); }

    [[gnu::always_inline]] Derived& operator+=(const Operand& b) { return Update([&](RValue* a) { RValue_AddAssign(a, &b.Get()); }); }
    [[gnu::always_inline]] Derived& operator-=(const Operand& b) { return Update([&](RValue* a) { RValue_SubAssign(a, &b.Get()); }); }
    [[gnu::always_inline]] Derived& operator*=(const Operand& b) { return Update([&](RValue* a) { RValue_MulAssign(a, &b.Get()); }); }
    [[gnu::always_inline]] Derived& operator/=(const Operand& b) { return Update([&](RValue* a) { RValue_DivAssign(a, &b.Get()); }); }
    [[gnu::always_inline]] Derived& operator%=(const Operand& b) { return Update([&](RValue* a) { RValue_ModAssign(a, &b.Get()); }); }
    [[gnu::always_inline]] Derived& operator++() { return Update([](RValue* a) { RValue_Increment(a); }); }
    [[gnu::always_inline]] Derived& operator--() { return Update([](RValue* a) { RValue_Decrement(a); }); }
    Value operator++(int) {
        Value before(Self().Get());
        ++Self();
        return before;
    }
    Value operator--(int) {
        Value before(Self().Get());
        --Self();
        return before;
    }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
    // Read, operate, write back; a variable that has a plain cell of its own
    // is updated in place.
    template <class Op>
    [[gnu::always_inline]] Derived& Update(Op op) {
        if (RValue* cell = Self().OwnCell()) op(cell);
        else UpdateThroughValue(op);
        return Self();
    }
    template <class Op>
    [[gnu::noinline]] void UpdateThroughValue(Op op) {
        Value v(Self().Get());
        op(v.Raw());
        Self().Set(v.Get());
    }
};

// One variable of an object, by the id its link record was bound to. Builtin
// variables (ids below 10000) go through their getter and setter, with the
// object when it is an instance; user variables are read through the object's
// lookup (prototypes included) and written to its own map, with the object a
// root while a struct or array is stored. A Var lives for one expression.
class Var : public VarOps<Var> {
public:
    Var(ZZObjectBase* owner, int32_t id, detail::SlotCache* cache = nullptr) : owner_(owner), id_(id), cache_(cache) {}
    Var(const Var&) = delete;
    using VarOps<Var>::operator=;
    Var& operator=(const Var& source) {
        Set(source.Get());
        return *this;
    }

    // An own variable holding a plain value is read where it lies (what
    // GetVarRef answers for it); anything else goes through the lookup.
    [[gnu::always_inline]] const RValue& Get() const {
        if (cache_)
            if (RValue* cell = cache_->Find(id_); cell && !RValue_IsAccessorObject(cell)) return *cell;
        return GetLookedUp();
    }
    void Set(const RValue& value) const;
    // The own variable when it holds a plain value (not an accessor), else null.
    [[gnu::always_inline]] RValue* OwnCell() const {
        if (cache_)
            if (RValue* cell = cache_->Find(id_)) return RValue_IsAccessorObject(cell) ? nullptr : cell;
        return OwnCellLookedUp();
    }

    ZZObjectBase* owner() const { return owner_; }
    int32_t id() const { return id_; }

private:
    // Builtin instance variables exist only on instances; on any other object
    // their ids name ordinary variables. Unbound (negative) ids read as nothing.
    bool IsBuiltin() const {
        return id_ < BUILTIN_VAR_ID_LIMIT &&
               (id_ < 0 || id_ >= BuiltinVar_InstanceCount || (owner_ && owner_->objectKind == OBJECT_KIND_INSTANCE));
    }
    const RValue& GetBuiltin() const;
    // The lookups behind Get and OwnCell (a cell found goes into the cache).
    const RValue& GetLookedUp() const;
    RValue* OwnCellLookedUp() const;

    ZZObjectBase* owner_;
    int32_t id_;
    detail::SlotCache* cache_;         // the frame's, when owner is its self
    mutable detail::Scratch scratch_;  // a builtin variable's value, read once per Var
    mutable bool fetched_ = false;
};

// A variable of an object by its link record, and of the global object.
inline Var Field(ZZObjectBase* object, const CodeLinkVarRef& ref) { return Var(object, ref.id); }
inline Var Global(const CodeLinkVarRef& ref) { return Var(GC_GetGlobalObject(), ref.id); }

// target.name, where target is what a value names: an object index (its first
// instance for reads, every instance for writes), an instance id, an instance
// or a struct. Misses raise the variable layer's errors.
class Of : public VarOps<Of> {
public:
    Of(const Operand& target, const CodeLinkVarRef& ref) : target_(target.Get()), id_(ref.id) {}
    Of(const Of&) = delete;
    using VarOps<Of>::operator=;

    const RValue& Get() const;
    void Set(const RValue& value) const;
    RValue* OwnCell() const { return nullptr; }

private:
    Value target_;
    int32_t id_;
    mutable detail::Scratch scratch_;
};

// Element i of the array a variable holds, for reads and writes: v[i] = x
// makes v an array of its owner when it is not one (copy-on-write as the
// array layer does).
class Element : public VarOps<Element> {
public:
    Element(RValue* cell, ZZObjectBase* owner, int32_t index) : cell_(cell), owner_(owner), index_(index) {}
    Element(const Element&) = delete;
    using VarOps<Element>::operator=;

    const RValue& Get() const;
    void Set(const RValue& value) const;
    RValue* OwnCell() const { return nullptr; }

private:
    RValue* cell_;
    ZZObjectBase* owner_;
    int32_t index_;
    mutable detail::Scratch scratch_;
};

// ---- arguments ------------------------------------------------------------------------------------------

// The arguments of a script or function, as counted values of its own: a
// parameter the caller did not pass reads as undefined, and assigning to one
// changes nothing of the caller's. Up to 8 live inside the object.
class Args {
public:
    Args(int32_t argc, RValue** argv, int32_t declared = 0) {
        passed_ = argc > 0 ? argc : 0;
        size_ = passed_ > declared ? passed_ : declared;
        Value* values = size_ <= kInline ? reinterpret_cast<Value*>(inline_) : Allocate(size_);
        values_ = values;
        int32_t i = 0;
        for (; i < passed_; ++i) new (&values[i]) Value(*argv[i]);
        for (; i < size_; ++i) new (&values[i]) Value();
    }
    ~Args() {
        Value* values = values_;
        const int32_t size = size_;
        for (int32_t i = 0; i < size; ++i) values[i].~Value();
        if (size > kInline) Free(values);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    Value& operator[](int32_t i) { return values_[i]; }
    const Value& operator[](int32_t i) const { return values_[i]; }
    // argument_count: what the caller passed.
    int32_t count() const { return passed_; }

private:
    static constexpr int32_t kInline = 8;
    static Value* Allocate(int32_t n);
    static void Free(Value* values);
    int32_t passed_;
    int32_t size_;
    Value* values_;
    alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
};

// ---- statics ----------------------------------------------------------------------------------------

// The statics of one compiled function (declare it static beside the function):
// its statics struct for the current run and the function's statics flag. A
// new run (CompiledRuntime_Reset) fetches the struct again and runs the
// initialisers again.
struct Statics {
    ZZObjectBase* object = nullptr;
    uint32_t run = 0;
    bool initialised = false;
};

// ---- with ---------------------------------------------------------------------------------------------

// with (target) { body }, as a range over the targets:
//
//   for (auto target : f.With(obj_enemy)) { body, with f.self() the target }
//
// The frame's self and other follow the statement and come back when it ends,
// also when the body leaves by break, return or an exception.
class WithRange {
public:
    WithRange(Frame& frame, const Operand& target);
    ~WithRange();
    WithRange(const WithRange&) = delete;
    WithRange& operator=(const WithRange&) = delete;

    struct End {};
    // The target the body runs for (the frame's self). A loop need not name
    // it: its destructor is the class's own, so an unused one does not warn.
    class Target {
    public:
        explicit Target(ZZObjectBase* object) : object_(object) {}
        ~Target() {}  // NOLINT: user-provided on purpose (see above)
        operator ZZObjectBase*() const { return object_; }  // NOLINT
        ZZObjectBase* operator->() const { return object_; }

    private:
        ZZObjectBase* object_;
    };
    class Iterator {
    public:
        explicit Iterator(WithRange* range) : range_(range) {}
        Target operator*() const;
        Iterator& operator++() {
            range_->Advance();
            return *this;
        }
        bool operator!=(End) const { return range_->more_; }

    private:
        WithRange* range_;
    };
    Iterator begin() { return Iterator(this); }
    End end() { return {}; }
    // How many targets the statement selected.
    int32_t count() const { return count_; }

private:
    void Advance();
    Frame& frame_;
    WithIterator it_;
    int32_t count_;
    bool more_;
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
[[noreturn]] inline void Throw(const Operand& value) { Exception_Throw(value.Get()); }

// ---- the frame --------------------------------------------------------------------------------------

// Entry and every exit of a compiled function: its stack-trace record (named
// after the function), its current line and the current array owner; the
// calls, variables and results it makes with its self and other.
class Frame {
public:
    // An object event or room creation code.
    Frame(ZZObjectBase* self, ZZObjectBase* other, const char* name = __builtin_FUNCTION())
        : self_(self), other_(other), result_(nullptr) {
        ArrayOwner_Get(&savedOwner_);
        StackTrace_Push(&record_, name, 0);
        g_CurrentArrayOwner = self;
    }
    // A script, function, method, constructor or global script: the result
    // starts undefined (the caller's slot holds nothing counted).
    Frame(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const char* name = __builtin_FUNCTION())
        : Frame(self, other, name) {
        result_ = result;
        result->i64 = 0;
        result->flags = 0;
        result->kind = KIND_UNDEFINED;
    }
    ~Frame() {
        StackTrace_Pop(&record_);
        ArrayOwner_Restore(&savedOwner_);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Before each statement.
    void Line(int32_t line) { record_.line = line; }
    // The owner key of the array literals that follow (compared only, never an
    // object); the remembered owner comes back on exit.
    void ArrayOwnerKey(uintptr_t key) { g_CurrentArrayOwner = reinterpret_cast<ZZObjectBase*>(key); }

    ZZObjectBase* self() const { return self_; }
    ZZObjectBase* other() const { return other_; }
    const char* name() const { return record_.name; }

    // ---- variables
    Var Self(const CodeLinkVarRef& ref) const { return Var(self_, ref.id, &cells_); }
    Var Other(const CodeLinkVarRef& ref) const { return Var(other_, ref.id); }
    // target.name: see kvl::Of.
    kvl::Of Of(const Operand& target, const CodeLinkVarRef& ref) const { return kvl::Of(target, ref); }
    // v[i] of a variable of self.
    Element SelfAt(const CodeLinkVarRef& ref, const Operand& index) const;

    // ---- results
    // return; and return value;: the result of a script, then the pointer the
    // function returns.
    RValue* Return() const { return result_; }
    template <class T>
        requires detail::IsOperand<T>
    RValue* Return(const T& value) const {
        const RValue v = detail::Bits(value);
        if (detail::PlainAssign(*result_, v)) *result_ = v;
        else *result_ = detail::Assign(*result_, v);
        return result_;
    }

    // ---- calls: each returns its result as a value
    // A builtin by its bound reference.
    template <class... A>
    Value Call(const CodeLinkBuiltinRef& builtin, const A&... args) const {
        return WithArgs([&](int32_t n, RValue** argv) {
            Value r;
            Function_CallByIndex(Object_AsInstance(self_), Object_AsInstance(other_), *r.Raw(), n, builtin.index, argv);
            return r;
        }, args...);
    }
    // A script function of the game, directly by its compiled symbol.
    template <class... A>
    Value Call(KVLScriptFunction function, const A&... args) const {
        return WithArgs([&](int32_t n, RValue** argv) {
            Value r;
            function(self_, other_, r.Raw(), n, argv);
            return r;
        }, args...);
    }
    // Whatever a value names: a method, or a builtin, script or extension id.
    template <class... A>
    Value CallMethod(const Operand& callable, const A&... args) const {
        return WithArgs([&](int32_t n, RValue** argv) {
            Value r;
            Method_CallValue(self_, other_, *r.Raw(), n, callable.Get(), argv);
            return r;
        }, args...);
    }

    // ---- making values
    // new ctor(args...): ctor is a function reference (r_Name), a method value
    // or a callable id.
    template <class... A>
    Value New(const CodeLinkVarRef& constructor, const A&... args) const {
        return New(Operand(double(constructor.id)), args...);
    }
    template <class... A>
    Value New(const Operand& constructor, const A&... args) const {
        const Operand ops[] = {Operand(constructor.Get()), Operand(args)...};
        RValue values[1 + sizeof...(A)];
        for (size_t i = 0; i <= sizeof...(A); ++i) values[i] = ops[i].Get();  // borrowed, not counted
        Value r;
        Struct_NewFromConstructor(self_, *r.Raw(), int32_t(1 + sizeof...(A)), values);
        return r;
    }
    // A struct literal { name: value, ... } as pairs of link records and values.
    template <class... A>
    Value Struct(const A&... pairs) const {
        static_assert(sizeof...(A) % 2 == 0, "a struct literal takes name and value pairs");
        Value r;
        ZZObjectBase* s = RValue_NewStruct(r.Raw());
        GC_PushRoot(s);
        AddPairs(s, pairs...);
        GC_PopRoots(1);
        return r;
    }
    // An array literal [a, b, ...]: counted copies of the elements; the array
    // belongs to no running code.
    template <class... E>
    Value Array(const E&... elements) const {
        Value r;
        if constexpr (sizeof...(E) == 0) {
            RValue_NewArrayLiteral(self_, *r.Raw(), 0, nullptr);
        } else {
            const Operand ops[] = {Operand(elements)...};
            RValue values[sizeof...(E)];
            for (size_t i = 0; i < sizeof...(E); ++i) values[i] = ops[i].Get();  // borrowed, not counted
            RValue_NewArrayLiteral(self_, *r.Raw(), int32_t(sizeof...(E)), values);
        }
        return r;
    }
    // function(...) { ... } written in a function: a method of the compiled
    // function bound to self (kvl::Method(fn) is unbound).
    Value Method(KVLScriptFunction function) const { return kvl::Method(function, self_); }

    // ---- with
    WithRange With(const Operand& target) { return WithRange(*this, target); }

    // ---- statics
    // The prologue of a function with static variables: the statics struct of
    // the function's reference; on the first run of a game the statics struct
    // and self are named after the function and `init` (statics struct) runs
    // the static initialisers. Returns the statics struct.
    template <class Init>
    ZZObjectBase* EnterStatics(Statics& statics, const CodeLinkVarRef& function, Init&& init) {
        return Enter(statics, function, false, std::forward<Init>(init));
    }
    // The same for a constructor, which also runs the constructor prologue on
    // every run (self is the new struct).
    template <class Init>
    ZZObjectBase* EnterConstructor(Statics& statics, const CodeLinkVarRef& function, Init&& init) {
        return Enter(statics, function, true, std::forward<Init>(init));
    }
    ZZObjectBase* EnterConstructor(Statics& statics, const CodeLinkVarRef& function) {
        return Enter(statics, function, true, [](ZZObjectBase*) {});
    }

private:
    // Lays the operands out as the pointer vector the runtime takes.
    template <class F, class... A>
    static Value WithArgs(F&& call, const A&... args) {
        if constexpr (sizeof...(A) == 0) {
            return call(0, nullptr);
        } else {
            const Operand ops[] = {Operand(args)...};
            RValue* argv[sizeof...(A)];
            for (size_t i = 0; i < sizeof...(A); ++i) argv[i] = ops[i].Ptr();
            return call(int32_t(sizeof...(A)), argv);
        }
    }
    static void AddPairs(ZZObjectBase*) {}
    template <class V, class... Rest>
    static void AddPairs(ZZObjectBase* s, const CodeLinkVarRef& name, const V& value, const Rest&... rest) {
        s->AddRValue(name.id, &Operand(value).Get(), VARIABLE_FLAGS_DEFAULT);
        AddPairs(s, rest...);
    }
    template <class Init>
    ZZObjectBase* Enter(Statics& statics, const CodeLinkVarRef& function, bool constructor, Init&& init) {
        if (statics.run != CompiledRuntime_RunId()) {
            statics.object = Script_GetStaticObject(function.id);
            statics.initialised = false;
            statics.run = CompiledRuntime_RunId();
        }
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

    friend class WithRange;
    mutable detail::SlotCache cells_;  // self's own cells (see SlotCache)
    ScriptStackFrame record_;
    ZZObjectBase* savedOwner_;
    ZZObjectBase* self_;
    ZZObjectBase* other_;
    RValue* result_;
};

}  // namespace kvl
