// kvl: what hand-written compiled KVL code is written with, so that a compiled
// function reads close to the script it came from. Every piece is one of the
// runtime's entry points (compiled_runtime.h, error.h, value_ops.h, the
// builtin tables) in a form that keeps the calling contract by construction;
// nothing here behaves differently from calling those directly.
//
//   RValue* kvl_Script_add_score(ZZObjectBase* self, ZZObjectBase* other, RValue* result,
//                                int32_t argc, RValue** argv) {
//       kvl::Frame f("kvl_Script_add_score", self, other, result, 1);
//       kvl::Args args(argc, argv, 1);
//       f.Line(2);
//       kvl::Global(v_score) += args[0];
//       f.Line(3);
//       kvl::Assign(*result, kvl::Global(v_score));
//       return result;
//   }
//
// Declare an Args after the Frame and temporaries after both: they are
// released first on every exit, the record and the array owner last.
#pragma once
#include <cstdint>
#include <utility>

#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/link_table.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_ops.h"
#include "runner/world/with_iterator.h"

namespace kvl {

// Builtins and the object model declare self and other as instances; compiled
// code passes any object through.
inline CInstance* AsInstance(ZZObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// ---- values -------------------------------------------------------------------------------

// A temporary of a compiled function: unset until assigned, released on every exit.
class Value : public RValue {
public:
    Value() {
        i64 = 0;
        flags = 0;
        kind = KIND_UNSET;
    }
    Value(Value&& from) noexcept : RValue(from) { from.kind = KIND_UNSET; }
    Value& operator=(Value&& from) noexcept {
        if (this != &from) {
            RValue_Release(this);
            static_cast<RValue&>(*this) = from;
            from.kind = KIND_UNSET;
        }
        return *this;
    }
    Value(const Value&) = delete;
    Value& operator=(const RValue& source) {
        RValue_Assign(this, &source);
        return *this;
    }
    ~Value() { RValue_Release(this); }
};

inline Value Real(double x) {
    Value v;
    RValue_InitReal(&v, x);
    return v;
}
inline Value Int32(int32_t n) {
    Value v;
    RValue_InitInt32(&v, n);
    return v;
}
inline Value Int64(int64_t n) {
    Value v;
    RValue_InitInt64(&v, n);
    return v;
}
inline Value Bool(bool b) {
    Value v;
    RValue_InitBool(&v, b);
    return v;
}
inline Value Undefined() {
    Value v;
    v.kind = KIND_UNDEFINED;
    return v;
}
// A string holding a copy of text.
inline Value String(const char* text) {
    Value v;
    RValue_NewStringRef(&v, text);
    return v;
}
// A method of a compiled function, bound to self when not null.
inline Value Method(KVLScriptFunction function, ZZObjectBase* self) {
    Value v;
    Method_Create(&v, function, self);
    return v;
}
// A new empty struct.
inline Value NewStruct() {
    Value v;
    RValue_NewStruct(&v);
    return v;
}

// A string constant of the compiled code: its record keeps pointing at the
// text and lives for the whole run. Declare it static.
class Literal {
public:
    explicit Literal(const char* text) {
        value_.flags = 0;
        String_FromLiteral(&value_, text);
    }
    Literal(const Literal&) = delete;
    Literal& operator=(const Literal&) = delete;
    operator const RValue&() const { return value_; }
    const RValue& value() const { return value_; }

private:
    RValue value_;
};

inline void Assign(RValue& target, const RValue& source) { RValue_Assign(&target, &source); }
inline bool Truthy(const RValue& v) { return RValue_ToBool(&v); }
inline double AsReal(const RValue& v) { return RValue_AsReal(&v); }
inline int32_t AsInt(const RValue& v) { return RValue_ToInt32(&v); }
inline ZZObjectBase* AsObject(const RValue& v) { return RValue_ToObject(&v); }

// ---- operators --------------------------------------------------------------------------------
// Found through the argument types for Value and Var, and for plain RValues in a
// function that says `using namespace kvl`.

inline Value operator+(const RValue& a, const RValue& b) {
    Value r;
    RValue_Add(&r, &a, &b);
    return r;
}
inline Value operator-(const RValue& a, const RValue& b) {
    Value r;
    RValue_Sub(&r, &a, &b);
    return r;
}
inline Value operator*(const RValue& a, const RValue& b) {
    Value r;
    RValue_Mul(&r, &a, &b);
    return r;
}
inline Value operator/(const RValue& a, const RValue& b) {
    Value r;
    RValue_Div(&r, &a, &b);
    return r;
}
inline Value operator%(const RValue& a, const RValue& b) {
    Value r;
    RValue_Copy(&r, &a);
    RValue_ModAssign(&r, &b);
    return r;
}
// KVL's div.
inline Value Div(const RValue& a, const RValue& b) {
    Value r;
    RValue_IntDiv(&r, &a, &b);
    return r;
}
inline RValue& operator+=(RValue& a, const RValue& b) { return *RValue_AddAssign(&a, &b); }
inline RValue& operator-=(RValue& a, const RValue& b) { return *RValue_SubAssign(&a, &b); }
inline RValue& operator*=(RValue& a, const RValue& b) { return *RValue_MulAssign(&a, &b); }
inline RValue& operator/=(RValue& a, const RValue& b) { return *RValue_DivAssign(&a, &b); }
inline RValue& operator%=(RValue& a, const RValue& b) { return *RValue_ModAssign(&a, &b); }
inline RValue& Increment(RValue& v) { return *RValue_Increment(&v); }
inline RValue& Decrement(RValue& v) { return *RValue_Decrement(&v); }

inline bool operator<(const RValue& a, const RValue& b) { return RValue_Less(&a, &b); }
inline bool operator<=(const RValue& a, const RValue& b) { return RValue_LessEqual(&a, &b); }
inline bool operator>(const RValue& a, const RValue& b) { return RValue_Greater(&a, &b); }
inline bool operator>=(const RValue& a, const RValue& b) { return RValue_GreaterEqual(&a, &b); }
inline bool operator==(const RValue& a, const RValue& b) { return RValue_Equal(&a, &b); }
inline bool operator!=(const RValue& a, const RValue& b) { return RValue_NotEqual(&a, &b); }

// Element i of the array v holds: null, after the error was raised, for an
// index outside it (never read through it then).
inline const RValue* Element(RValue& v, int32_t i) { return RValue_ArrayRead(&v, i); }
// v[i] = source, v becoming (or being copied into) an array of the current owner.
inline void SetElement(RValue& v, int32_t i, const RValue& source, ZZObjectBase* self) {
    Array_SetElement(&v, &source, self, i);
}

// ---- roots ------------------------------------------------------------------------------------

// Keeps an object on the collector's root stack for a scope (a store into it,
// a struct being filled); popped on every exit.
class Root {
public:
    explicit Root(ZZObjectBase* object) { GC_PushRoot(object); }
    ~Root() { GC_PopRoot(); }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
};

// Errors raised while it lives only set the pending flag (a read that may fail).
class SuppressErrors {
public:
    SuppressErrors() : saved_(Error_IsSuppressed()) { Error_SetSuppressed(true); }
    ~SuppressErrors() { Error_SetSuppressed(saved_); }
    SuppressErrors(const SuppressErrors&) = delete;
    SuppressErrors& operator=(const SuppressErrors&) = delete;

private:
    bool saved_;
};

// ---- variables ----------------------------------------------------------------------------------

// One variable of an object, by the id its link record was bound to. Builtin
// variables (ids below 10000) go through their getter and setter, with the
// object when it is an instance; user variables are read through the object's
// lookup (prototypes included) and written to its own map, with the object a
// root while a struct or array is stored. A Var is a temporary of one
// expression.
class Var {
public:
    Var(ZZObjectBase* owner, int32_t id) : owner_(owner), id_(id) {}
    Var(const Var&) = delete;
    Var& operator=(const Var& source) {
        Set(source.Get());
        return *this;
    }

    const RValue& Get() const { return IsBuiltin() ? GetBuiltin() : *owner_->GetVarRef(id_); }
    operator const RValue&() const { return Get(); }
    void Set(const RValue& value) const;
    Var& operator=(const RValue& value) {
        Set(value);
        return *this;
    }
    Var& operator=(double x) {
        Set(Real(x));
        return *this;
    }

    double AsReal() const { return RValue_AsReal(&Get()); }
    int32_t AsInt() const { return RValue_ToInt32(&Get()); }
    bool AsBool() const { return RValue_ToBool(&Get()); }

    // Compound assignment: the value read, the operator, the result written.
    // A variable of the object's own map is the one both read and written:
    // it is updated in place.
    Var& operator+=(const RValue& b) {
        if (RValue* own = OwnCell()) RValue_AddAssign(own, &b);
        else *this = Get() + b;
        return *this;
    }
    Var& operator-=(const RValue& b) {
        if (RValue* own = OwnCell()) RValue_SubAssign(own, &b);
        else *this = Get() - b;
        return *this;
    }
    Var& operator*=(const RValue& b) {
        if (RValue* own = OwnCell()) RValue_MulAssign(own, &b);
        else *this = Get() * b;
        return *this;
    }
    Var& operator/=(const RValue& b) {
        if (RValue* own = OwnCell()) RValue_DivAssign(own, &b);
        else *this = Get() / b;
        return *this;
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
    // The own variable when it holds a plain value (not an accessor), else null.
    RValue* OwnCell() const {
        if (IsBuiltin()) return nullptr;
        RValue* cell = owner_->FindSlot(id_);
        return cell && !RValue_IsAccessorObject(cell) ? cell : nullptr;
    }

    ZZObjectBase* owner_;
    int32_t id_;
    mutable Value scratch_;  // a builtin variable's value, read once per Var
    mutable bool fetched_ = false;
};

inline Var Field(ZZObjectBase* object, const CodeLinkVarRef& ref) { return Var(object, ref.id); }
// A variable of the global variables object.
inline Var Global(const CodeLinkVarRef& ref) { return Var(GC_GetGlobalObject(), ref.id); }

// The arguments of a function with named parameters: parameters the caller did
// not pass read as undefined. Released on every exit.
class Args {
public:
    Args(int32_t argc, RValue** argv, int32_t declared) { ScriptArgs_Build(&vec_, argc, declared, argv); }
    ~Args() { ScriptArgs_Free(&vec_); }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    RValue& operator[](int32_t i) const { return *vec_.args()[i]; }
    int32_t count() const { return vec_.count; }
    RValue** pointers() const { return vec_.count ? vec_.args() : nullptr; }

private:
    ScriptArgs vec_;
};

// ---- the function frame ----------------------------------------------------------------------------

// The statics of one compiled function (declare it static beside the function):
// its statics struct for the current run and the function's statics flag. A
// new run (CompiledRuntime_Reset) fetches the struct again and runs the
// initialisers again.
struct Statics {
    ZZObjectBase* object = nullptr;
    uint32_t run = 0;
    bool initialised = false;
};

inline const RValue* ArgPointer(const RValue& v) { return &v; }

// Entry and every exit of a compiled function: its stack-trace record, its
// current line, the current array owner; the calls it makes with its self and other.
class Frame {
public:
    // An object event or room creation code.
    Frame(const char* name, ZZObjectBase* self, ZZObjectBase* other, int32_t line = 0)
        : self_(self), other_(other) {
        ArrayOwner_Get(&savedOwner_);
        StackTrace_Push(&record_, name, line);
        g_CurrentArrayOwner = self;
    }
    // A script, function, method, constructor or global script: the result
    // starts undefined (the caller's slot holds nothing counted).
    Frame(const char* name, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t line)
        : Frame(name, self, other, line) {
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

    Var Self(const CodeLinkVarRef& ref) const { return Var(self_, ref.id); }
    Var Other(const CodeLinkVarRef& ref) const { return Var(other_, ref.id); }

    // A builtin by its bound reference.
    template <class... A>
    RValue& Call(const CodeLinkBuiltinRef& builtin, RValue& result, const A&... args) const {
        RValue* argv[] = {const_cast<RValue*>(ArgPointer(args))..., nullptr};
        return Function_CallByIndex(AsInstance(self_), AsInstance(other_), result, int(sizeof...(A)), builtin.index,
                                    argv);
    }
    // A script function of the game, directly by its compiled symbol. The
    // result is released first: a script expects a slot holding nothing counted.
    template <class... A>
    RValue& CallScript(KVLScriptFunction function, RValue& result, const A&... args) const {
        RValue* argv[] = {const_cast<RValue*>(ArgPointer(args))..., nullptr};
        RValue_Release(&result);
        return *function(self_, other_, &result, int32_t(sizeof...(A)), argv);
    }
    // Whatever a value names: a method, or a builtin, script or extension id.
    template <class... A>
    RValue& CallMethod(const RValue& callable, RValue& result, const A&... args) const {
        RValue* argv[] = {const_cast<RValue*>(ArgPointer(args))..., nullptr};
        return Method_CallValue(self_, other_, result, int32_t(sizeof...(A)), callable, argv);
    }

    // The prologue of a function with static variables: the statics struct of
    // the function's code-entry reference; on the first run the statics struct
    // and self are named after the function and `init` (statics struct) runs the
    // static initialisers. Returns the statics struct.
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

private:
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

    friend class With;
    ScriptStackFrame record_;
    ZZObjectBase* savedOwner_;
    ZZObjectBase* self_;
    ZZObjectBase* other_;
};

// ---- with ----------------------------------------------------------------------------------------

// with (target) { body }: the frame's self and other follow the statement.
//
//   for (kvl::With w(f, target); w.Next();) { body, with f.self() the target }
//
// Self and other come back when the With goes out of scope, also when the body
// leaves by an exception.
class With {
public:
    With(Frame& frame, const RValue& target) : frame_(frame) {
        count_ = WithIterator_Begin(&it_, &frame.self_, &frame.other_, &target);
    }
    ~With() { WithIterator_Finish(&it_, &frame_.self_, &frame_.other_); }
    With(const With&) = delete;
    With& operator=(const With&) = delete;

    // True while there is a target to run the body for.
    bool Next() {
        if (first_) {
            first_ = false;
            return count_ > 0;
        }
        return count_ > 0 && WithIterator_Next(&it_, &frame_.self_);
    }
    int32_t count() const { return count_; }

private:
    Frame& frame_;
    WithIterator it_;
    int32_t count_;
    bool first_ = true;
};

// ---- try, catch, throw -----------------------------------------------------------------------------

// try { body } catch (e) { handler(e) }: the catch restores the collector's root
// stack to its depth at the try and receives the thrown value.
template <class Body, class Handler>
void Try(Body&& body, Handler&& handler) {
    const int32_t roots = GCContextStack_Count();
    try {
        body();
    } catch (ZZKVLException& exception) {
        GCContextStack_Restore(roots);
        handler(static_cast<const RValue&>(*Exception_ValueOf(&exception)));
    }
}
[[noreturn]] inline void Throw(const RValue& value) { Exception_Throw(value); }

}  // namespace kvl
