#include "kvl/kvl.h"

#include <exception>
#include <new>
#include <utility>

#include "runner/base/error_raise.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/world/struct_functions.h"
#include "runner/world/variable_access.h"

namespace kvl {

namespace {

CInstance* InstanceOrNull(ZZObjectBase* object) {
    return object && object->objectKind == OBJECT_KIND_INSTANCE ? Object_AsInstance(object) : nullptr;
}

// Stores into an object's variable cell, the object a root while a struct or
// array goes in.
void StoreInto(ZZObjectBase* owner, RValue* cell, const RValue& value) {
    if ((RVALUE_COLLECTED_MASK >> (value.kind & 31)) & 1) {
        GC_PushRoot(owner);
        RValue_Assign(cell, &value);
        GC_PopRoots(1);
    } else {
        RValue_Assign(cell, &value);
    }
}

}  // namespace

// ---- the out-of-line halves of values and operators ---------------------------------------------------
// Kept out of line on purpose (see value.h): each works on copies of the bits.

void detail::AddRef(RValue v) {
    RValue copy;
    RValue_AddRef(&copy, &v);
}

void detail::Release(RValue v) { RValue_Free(&v); }

RValue detail::Assign(RValue target, RValue source) {
    RValue_AssignSlow(&target, &source);
    return target;
}

RValue detail::WeakRefTarget(const RValue& weak) {
    RValue r;
    r.i64 = 0;
    r.flags = 0;
    r.kind = KIND_UNDEFINED;
    if (RValue_GetKind(&weak) == KIND_OBJECT && weak.obj && weak.obj->objectKind == OBJECT_KIND_WEAKREF)
        static_cast<const CWeakRef*>(weak.obj)->Read(&r);
    // What a copy of the target would tell the collector.
    if (RValue_IsCounted(&r)) AddRef(r);
    return r;
}

namespace {

using detail::UndefinedBits;

// A two-operand routine: the result holds nothing on entry and is left
// undefined (released) when an error leaves the routine.
template <RValue* (*Routine)(RValue*, const RValue*, const RValue*)>
RValue Binary(const RValue& a, const RValue& b) {
    RValue r = UndefinedBits();
    Routine(&r, &a, &b);
    return r;
}

// A compound routine on a value the caller owns: a type error leaves it
// unchanged, so the caller's bits stay what they were.
template <RValue* (*Routine)(RValue*, const RValue*)>
RValue Compound(RValue a, const RValue& b) {
    Routine(&a, &b);
    return a;
}

}  // namespace

namespace {

// The exception a slow half caught, until its inline half raises it again.
// Main thread only, as compiled code runs; at most one is ever held, for the
// moment between the two.
std::exception_ptr g_raised;

// Runs a routine, keeping an exception it raises and answering `mark`.
template <class R, class F>
R Caught(R mark, F&& routine) noexcept {
    try {
        return routine();
    } catch (...) {
        g_raised = std::current_exception();
        return mark;
    }
}

RValue RaisedMark() {
    RValue v = UndefinedBits();
    v.kind = detail::kKindRaised;
    return v;
}

}  // namespace

void detail::RethrowRaised() {
    std::exception_ptr raised = std::move(g_raised);
    g_raised = nullptr;
    std::rethrow_exception(raised);
}

RValue detail::AddSlowCaught(RValue a, RValue b) noexcept {
    // The sum of two int32s, as the operator's inline half makes the other
    // operators' (it wraps as the routine's does).
    if (ValueOps_BothInt32(&a, &b)) return detail::Int32Bits(ValueOps_Add32(a.i32, b.i32), a.flags);
    return Caught(RaisedMark(), [&] { return Binary<RValue_AddSlow>(a, b); });
}
RValue detail::SubSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Binary<RValue_SubSlow>(a, b); });
}
RValue detail::MulSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Binary<RValue_MulSlow>(a, b); });
}
RValue detail::DivSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Binary<RValue_DivSlow>(a, b); });
}
RValue detail::Mod(RValue a, RValue b) {
    Value r(a);
    RValue* slot = Access::Slot(r);
    RValue_ModAssign(slot, &b);
    const RValue out = *slot;
    *slot = UndefinedBits();  // the count moves to out
    return out;
}
RValue detail::AddAssignSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Compound<RValue_AddAssignSlow>(a, b); });
}
RValue detail::SubAssignSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Compound<RValue_SubAssignSlow>(a, b); });
}
RValue detail::MulAssignSlowCaught(RValue a, RValue b) noexcept {
    return Caught(RaisedMark(), [&] { return Compound<RValue_MulAssignSlow>(a, b); });
}
RValue detail::DivAssign(RValue a, RValue b) { return Compound<RValue_DivAssign>(a, b); }
RValue detail::ModAssign(RValue a, RValue b) { return Compound<RValue_ModAssign>(a, b); }
RValue detail::IncrementSlowCaught(RValue v) noexcept {
    return Caught(RaisedMark(), [&] {
        RValue_IncrementSlow(&v);
        return v;
    });
}
RValue detail::DecrementSlowCaught(RValue v) noexcept {
    return Caught(RaisedMark(), [&] {
        RValue_DecrementSlow(&v);
        return v;
    });
}
int32_t detail::CompareSlowCaught(RValue a, RValue b, bool ordering) noexcept {
    return Caught(kCompareRaised, [&] { return RValue_CompareWithEpsilon(&a, &b, ordering); });
}

// ---- literals ------------------------------------------------------------------------------------------

const Value& detail::LiteralOf(const char* text) {
    // Kept for the whole process (never destroyed): the record of a literal is
    // never freed either.
    RValue raw{};
    String_FromLiteral(&raw, text);
    return *new Value(Access::Adopt(raw));
}

// ---- variables -------------------------------------------------------------------------------------------

const RValue& Var::GetBuiltin(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch) {
    if (!scratch->fetched) {
        BuiltinVar_Get(InstanceOrNull(owner), id, ARRAY_WHOLE_VALUE_INDEX, *scratch->Fresh());
        scratch->fetched = true;
    }
    return scratch->Get();
}

namespace {

// The own cell of a variable that is no builtin one, remembered by the cache
// of cells; null when the object has no such variable.
[[gnu::always_inline]] inline RValue* OwnCellOf(ZZObjectBase* owner, int32_t id) {
    RValue* cell = owner->FindSlot(id);
    if (cell) detail::RememberCell(owner, id, cell);
    return cell;
}

}  // namespace

const RValue& Var::GetLookedUp(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch) {
    if (IsBuiltin(owner, id)) return GetBuiltin(owner, id, scratch);
    RValue* cell = OwnCellOf(owner, id);
    if (cell && !RValue_IsAccessorObject(cell)) return *cell;
    return *owner->GetVarRef(id);
}

RValue* Var::OwnCellLookedUp(ZZObjectBase* owner, int32_t id) {
    if (IsBuiltin(owner, id)) return nullptr;
    RValue* cell = OwnCellOf(owner, id);
    return cell && !RValue_IsAccessorObject(cell) ? cell : nullptr;
}

detail::CellCacheEntry detail::g_cellCache[detail::kCellCacheSize];

RValue* detail::SiteMissed(SiteCell* site, const ZZObjectBase* owner, int32_t id) {
    const VarMap* map = owner->varMap;
    if (!map) return nullptr;
    RValue* cell = CachedCell(owner, id);
    if (cell) {
        site->stamp = map->stamp;
        site->id = id;
        site->cell = cell;
    }
    return cell;
}

void detail::RememberCell(ZZObjectBase* owner, int32_t id, RValue* cell) {
    CellCacheEntry& e = g_cellCache[static_cast<uint32_t>(id) & (kCellCacheSize - 1)];
    e.stamp = owner->varMap->CacheStamp();
    e.cell = cell;
    e.id = id;
}

void Var::Store(ZZObjectBase* owner, int32_t id, detail::VarScratch* scratch, const RValue& value) {
    scratch->fetched = false;
    if (IsBuiltin(owner, id)) {
        BuiltinVar_Set(InstanceOrNull(owner), id, ARRAY_WHOLE_VALUE_INDEX, const_cast<RValue*>(&value));
        return;
    }
    RValue* cell = detail::CachedCell(owner, id);
    if (!cell) {
        cell = owner->GetVarRefForWrite(id);
        detail::RememberCell(owner, id, cell);
    }
    StoreInto(owner, cell, value);
}

RValue detail::g_noCell = [] {
    RValue v;
    RValue_InitUnset(&v);
    return v;
}();

void detail::CursorSlow::Find(ZZObjectBase* owner, const int32_t* ids, size_t n, uint64_t* stamp, RValue** cells) {
    VarMap* m = owner->varMap;
    for (size_t i = 0; i < n; ++i) cells[i] = m ? FindOne(owner, ids[i]) : &g_noCell;
    // Read after the cells: finding them makes none, so the stamp is theirs.
    *stamp = m ? m->CacheStamp() : kNoStamp;
}

RValue* detail::CursorSlow::FindOne(ZZObjectBase* owner, int32_t id) {
    RValue* cell = Var::OwnCellLookedUp(owner, id);
    return cell ? cell : &g_noCell;
}

const RValue& detail::CursorSlow::Read(ZZObjectBase* owner, int32_t id, VarScratch* slot) {
    if (slot) slot->fetched = false;  // read anew: the cursor lives over many statements
    return Var::GetLookedUp(owner, id, slot);
}

void detail::CursorSlow::Store(ZZObjectBase* owner, int32_t id, const RValue& value) {
    VarScratch scratch;
    Var::Store(owner, id, &scratch, value);
}

detail::VarScratch* detail::CursorSlow::NewSlots(size_t n) { return new VarScratch[n]; }
void detail::CursorSlow::FreeSlots(VarScratch* slots, size_t) { delete[] slots; }

const RValue& Of::Get() const {
    Variable_GetFromValue(&detail::Access::Bits(target_), id_, ARRAY_WHOLE_VALUE_INDEX, scratch_.Fresh(), false, false);
    return scratch_.Get();
}

void Of::Set(const RValue& value) const {
    const RValue& target = detail::Access::Bits(target_);
    if (RValue_GetKind(&target) == KIND_OBJECT && target.obj) {
        target.obj->SetVar(id_, ARRAY_WHOLE_VALUE_INDEX, &value);
        return;
    }
    // A number names instances as a target (its conversion raises its own errors).
    Variable_SetOnTargetId(RValue_ToInt32(&target), id_, ARRAY_WHOLE_VALUE_INDEX, &value);
}

const RValue& Element::Get() const {
    if (const RValue* e = RValue_ArrayRead(cell_, index_)) return *e;
    return *scratch_.Fresh();
}

void Element::Set(const RValue& value) const {
    GC_PushRoot(owner_);
    Array_SetElement(cell_, &value, owner_, index_);
    GC_PopRoots(1);
}

Element&& Frame::SelfAtIndex(const CodeLinkVarRef& ref, int32_t index, detail::Room<Element>&& room) const {
    // Looked up before the element is made (Make comes last: see Room).
    RValue* cell = self_->GetVarRefForWrite(ref.id);
    return room.Make(cell, self_, index);
}

// ---- calls ----------------------------------------------------------------------------------------------

namespace {

// The method a struct holds as a user variable, found where the read of the
// variable finds it (its own cell, else the nearest prototype's) and
// borrowed; null wherever that read is to answer (no struct, a builtin
// variable, no prototype of its own, where the running code's statics stand
// in, an accessor, anything but a method).
CScriptRef* HeldMethod(const RValue& target, int32_t id) {
    if (RValue_GetKind(&target) != KIND_OBJECT || id < BUILTIN_VAR_ID_LIMIT) return nullptr;
    ZZObjectBase* object = target.obj;
    if (!object || object->objectKind != OBJECT_KIND_STRUCT) return nullptr;
    const RValue* cell = object->FindSlot(id);
    if (!cell) {
        if (!object->prototype) return nullptr;
        for (const ZZObjectBase* p = object->prototype; p && !cell; p = p->prototype) cell = p->FindSlot(id);
    }
    if (!cell || RValue_GetKind(cell) != KIND_OBJECT || !cell->obj || cell->obj->objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    return static_cast<CScriptRef*>(cell->obj);
}

}  // namespace

Value Frame::CallMemberValue(ZZObjectBase* self, ZZObjectBase* other, const RValue& target, int32_t method,
                             int32_t argc, RValue** argv) {
    // The common call of a struct's compiled method, unbound: what the read
    // below and Method_CallValue do for it, without the counted copy of the
    // method (its write barrier, the one thing the copy does to an object,
    // is kept).
    if (CScriptRef* held = HeldMethod(target, method);
        held && held->function && RValue_GetKind(&held->boundSelf) != KIND_OBJECT) {
        g_NoInstanceFlag = false;
        GC_WriteBarrier(GCContextStack_Top(), held);
        Value r;
        held->function(target.obj, self, detail::Access::Slot(r), argc < 0 || !argv ? 0 : argc, argv);
        return r;
    }
    Value m;
    Variable_GetFromValue(&target, method, ARRAY_WHOLE_VALUE_INDEX, detail::Access::Slot(m), false, false);
    const RValue& callable = detail::Access::Bits(m);
    Value r;
    const bool bound = RValue_GetKind(&callable) == KIND_OBJECT && callable.obj &&
                       ZZObjectBase::IsMethod(callable.obj) &&
                       RValue_GetKind(&static_cast<CScriptRef*>(callable.obj)->boundSelf) == KIND_OBJECT &&
                       static_cast<CScriptRef*>(callable.obj)->boundSelf.obj;
    if (bound) {
        // The bound self runs it; the caller's self becomes other.
        Method_CallValue(self, other, *detail::Access::Slot(r), argc, callable, argv);
        return r;
    }
    // Unbound: the object the method was read from is self and the caller's
    // self other; a number or nothing leaves self as it is, as the
    // interpreter's call of a value does (only nothing keeps other too).
    const uint32_t kind = RValue_GetKind(&target);
    ZZObjectBase* targetSelf = self;
    ZZObjectBase* targetOther = self;
    if (kind == KIND_OBJECT || kind == KIND_PTR) {
        if (target.ptr) targetSelf = static_cast<ZZObjectBase*>(target.ptr);
    } else if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64) {
        targetOther = other;
    }
    Method_CallValue(targetSelf, targetOther, *detail::Access::Slot(r), argc, callable, argv);
    return r;
}

Value Frame::StructGetNamed(ZZObjectBase* self, ZZObjectBase* other, const RValue& target, const char* name) {
    Value r;
    if (RValue_GetKind(&target) == KIND_OBJECT && target.obj) {
        Variable_StructGetNamed(target.obj, name, detail::Access::Slot(r));
        return r;
    }
    // Any other target (an instance number, a wrong kind) goes through the
    // builtin itself, which finds the instance or raises its own error.
    Value key = String(name);
    RValue bits[2] = {target, detail::Access::Bits(key)};
    RValue* argv[2] = {&bits[0], &bits[1]};
    Function_CallByIndex(Object_AsInstance(self), Object_AsInstance(other), *detail::Access::Slot(r), 2,
                         Function_FindBuiltin("variable_struct_get"), argv);
    return r;
}

// ---- arguments ----------------------------------------------------------------------------------------

// The arguments past the inline ones follow a header that holds their count.
Value* Args::Allocate(int32_t n) {
    static_assert(sizeof(Value) == 16);
    auto* block = static_cast<Value*>(KV_ALLOC(uint64_t(n + 1) * sizeof(Value), false));
    *reinterpret_cast<int32_t*>(block) = n;
    return block + 1;
}
Value* Args::Copies(RValue* places, int32_t inlineCount, int32_t passed, int32_t size, const RValue* first,
                    RValue* const* more) {
    // The bits of a counted copy of argument i.
    const auto copy = [&](int32_t i) {
        if (i >= passed) return detail::UndefinedBits();
        Value v(i == 0 ? *first : *more[i - 1]);
        return detail::Access::Take(v);
    };
    for (int32_t i = 0; i < inlineCount; ++i) places[i] = copy(i);
    Value* rest = size > inlineCount ? Allocate(size - inlineCount) : nullptr;
    for (int32_t i = inlineCount; i < size; ++i) new (&rest[i - inlineCount]) Value(detail::Access::Adopt(copy(i)));
    return rest;
}
void Args::FreeRest(Value* rest) {
    const int32_t n = *reinterpret_cast<const int32_t*>(rest - 1);
    for (int32_t i = 0; i < n; ++i) rest[i].~Value();
    KV_FREE(rest - 1);
}

ZZObjectBase* detail::RaiseNoScript(const char* name) {
    Error_Raise("%s: the data file has no script for this function", name ? name : "?");
    return GC_GetGlobalObject();
}

// ---- with ---------------------------------------------------------------------------------------------

// Self moves to each target when the loop starts, and back when it ends.
WithRange::Iterator::Iterator(WithRange& range) : frame_(range.frame_) {
    more_ = WithIterator_Begin(&it_, &frame_.self_, &frame_.other_, &detail::Access::Bits(range.target_)) > 0;
}

WithRange::Iterator::~Iterator() { WithIterator_Finish(&it_, &frame_.self_, &frame_.other_); }

}  // namespace kvl
