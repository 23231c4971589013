#include "runner/debug/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/debug_hooks.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/builtins/debug_functions.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/data/command_line.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/io/debug_callbacks.h"
#include "runner/io/file_sandbox.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/variable_access.h"

namespace {

std::vector<DebugRef> g_refs;
std::vector<std::unique_ptr<DBGView>> g_views;
DBGView* g_current = nullptr;
int32_t g_callbackCounter = 0;
std::vector<DebugFontRequest> g_fonts;

int32_t AddRef(DebugRef ref) {
    g_refs.push_back(std::move(ref));
    return int32_t(g_refs.size() - 1);
}

// A name, "@" and the index when one applies (a number, or the index
// reference's name).
std::string NameWithIndex(std::string base, int32_t index) {
    if (index >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "@%d", index);
        base += text;
    }
    return base;
}
std::string NameWithRef(std::string base, int32_t indexRef) {
    if (indexRef >= 0 && indexRef < int32_t(g_refs.size())) {
        base += '@';
        base += g_refs[size_t(indexRef)].name;
    }
    return base;
}
std::string NameOf(int32_t id) { return id >= 0 && id < int32_t(g_refs.size()) ? g_refs[size_t(id)].name : ""; }

// The weak reference of a root, kept by the object container for the run.
CWeakRef* WeakTo(ZZObjectBase* object) {
    if (!object) return nullptr;
    auto* weak = new CWeakRef();
    weak->Bind(object);
    ObjectContainer_Add(weak);
    return weak;
}

void SwitchOn() { g_RunSettings.debugOverlayFlags |= kDebugOverlayOpenBit | kDebugOverlayViewsBit; }

template <class T>
bool Holds(const std::vector<std::unique_ptr<T>>& list, const void* address) {
    return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == address; });
}

// The neighbour that becomes current when `index` goes: the next, else the previous.
template <class T>
T* Neighbour(const std::vector<std::unique_ptr<T>>& list, size_t index) {
    if (index + 1 < list.size()) return list[index + 1].get();
    return index > 0 ? list[index - 1].get() : nullptr;
}

// A value released at the end of a scope.
struct Scratch {
    RValue v;
    Scratch() { RValue_InitUnset(&v); }
    ~Scratch() { RValue_Release(&v); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Moves the scratch value into out, whose old value goes.
void Take(RValue* out, RValue* from) {
    RValue_Release(out);
    *out = *from;
    RValue_InitUnset(from);
}

// The index another reference's value gives, when it can be read.
bool IndexFrom(int32_t indexRef, int32_t* index) {
    Scratch i;
    if (!DebugRef_Get(indexRef, &i.v)) return false;
    *index = RValue_ToInt32(&i.v);
    return true;
}

bool ReadElement(RValue* array, int32_t index, RValue* out) {
    if (index < 0 || index >= RValue_ArrayLength(array)) return false;
    Scratch e;
    if (!Array_GetElement(&e.v, array, nullptr, index, false, false)) return false;
    Take(out, &e.v);
    return true;
}

bool ReadVariable(ZZObjectBase* object, int32_t variable, int32_t index, RValue* out) {
    Scratch v;
    if (!Variable_GetFromObject(object, variable, index, &v.v, false, false)) return false;
    Take(out, &v.v);
    return true;
}

}  // namespace

DBGControl::~DBGControl() {
    for (RValue& v : values) RValue_Release(&v);
}

int32_t DebugRef_Create(const char* name, ZZObjectBase* object, int32_t variable, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return AddRef({DebugRefKind::Variable, NameWithIndex(name ? name : "", index), WeakTo(object), variable, index,
                   -1, -1});
}
int32_t DebugRef_CreateIndexedByRef(const char* name, ZZObjectBase* object, int32_t variable, int32_t indexRef) {
    KV_ASSERT(Thread_IsMain());
    return AddRef({DebugRefKind::VarIndexedByRef, NameWithRef(name ? name : "", indexRef), WeakTo(object), variable,
                   kDebugNoIndex, -1, indexRef});
}
int32_t DebugRef_CreateElement(int32_t parent, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return AddRef({DebugRefKind::Element, NameWithIndex(NameOf(parent), index), nullptr, -1, index, parent, -1});
}
int32_t DebugRef_CreateMember(int32_t parent, int32_t variable, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return AddRef({DebugRefKind::Member, NameWithIndex(NameOf(parent), index), nullptr, variable, index, parent, -1});
}
int32_t DebugRef_CreateElementOfRef(int32_t parent, int32_t indexRef) {
    KV_ASSERT(Thread_IsMain());
    return AddRef({DebugRefKind::ElementOfRef, NameWithRef(NameOf(parent), indexRef), nullptr, -1, kDebugNoIndex,
                   parent, indexRef});
}
int32_t DebugRef_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_refs.size());
}
const DebugRef* DebugRef_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return id >= 0 && id < int32_t(g_refs.size()) ? &g_refs[size_t(id)] : nullptr;
}

ZZObjectBase* DebugRef_Target(const DebugRef* ref) {
    KV_ASSERT(Thread_IsMain());
    if (!ref || !ref->weak || !ref->weak->Alive()) return nullptr;
    ZZObjectBase* target = ref->weak->target;
    // A destroyed instance is gone for the overlay before the collector frees it.
    if (target->objectKind == OBJECT_KIND_INSTANCE &&
        (Object_AsInstance(target)->flags & INSTANCE_FLAG_DESTROYED))
        return nullptr;
    return target;
}

bool DebugRef_Get(int32_t id, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    const DebugRef* ref = DebugRef_Find(id);
    if (!ref) return false;
    switch (ref->kind) {
    case DebugRefKind::Variable:
    case DebugRefKind::VarIndexedByRef: {
        int32_t index = ref->index;
        if (ref->indexRef >= 0) IndexFrom(ref->indexRef, &index);  // unreadable: the whole variable
        ZZObjectBase* target = DebugRef_Target(ref);
        return target && ReadVariable(target, ref->variable, index, out);
    }
    case DebugRefKind::ElementOfRef: {
        Scratch parent;
        int32_t index = 0;
        if (!DebugRef_Get(ref->parent, &parent.v) || RValue_GetKind(&parent.v) != KIND_ARRAY) return false;
        if (!IndexFrom(ref->indexRef, &index)) return false;
        return ReadElement(&parent.v, index, out);
    }
    case DebugRefKind::Element:
    case DebugRefKind::Member: {
        Scratch parent;
        if (!DebugRef_Get(ref->parent, &parent.v)) return false;
        if (RValue_GetKind(&parent.v) == KIND_ARRAY) return ReadElement(&parent.v, ref->index, out);
        if (RValue_GetKind(&parent.v) == KIND_OBJECT && parent.v.obj)
            return ReadVariable(parent.v.obj, ref->variable, ref->index, out);
        return false;
    }
    }
    return false;
}

bool DebugRef_Set(int32_t id, const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    const DebugRef* ref = DebugRef_Find(id);
    if (!ref) return false;
    switch (ref->kind) {
    case DebugRefKind::Variable:
    case DebugRefKind::VarIndexedByRef: {
        int32_t index = ref->index;
        if (ref->indexRef >= 0) IndexFrom(ref->indexRef, &index);
        ZZObjectBase* target = DebugRef_Target(ref);
        return target && target->SetVar(ref->variable, index, value);
    }
    case DebugRefKind::ElementOfRef:
    case DebugRefKind::Element:
    case DebugRefKind::Member: {
        Scratch parent;
        if (!DebugRef_Get(ref->parent, &parent.v)) return false;
        int32_t index = ref->index;
        if (ref->kind == DebugRefKind::ElementOfRef && !IndexFrom(ref->indexRef, &index)) return false;
        if (RValue_GetKind(&parent.v) == KIND_ARRAY) {
            if (index < 0) return false;
            // Into the parent's own array: its value here shares the storage.
            Array_StoreElement(&parent.v, value, nullptr, index);
            return true;
        }
        if (ref->kind == DebugRefKind::Member && RValue_GetKind(&parent.v) == KIND_OBJECT && parent.v.obj)
            return parent.v.obj->SetVar(ref->variable, ref->index, value);
        return false;
    }
    }
    return false;
}

DBGView* DebugOverlay_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    auto view = std::make_unique<DBGView>();
    view->name = name ? name : "";
    view->visible = visible;
    view->x = x;
    view->y = y;
    view->width = width;
    view->height = height;
    g_current = view.get();
    g_views.push_back(std::move(view));
    SwitchOn();
    return g_current;
}

DBGSection* DebugOverlay_AddSection(const char* name, bool open) {
    KV_ASSERT(Thread_IsMain());
    if (!g_current) DebugOverlay_AddView("Default", true, -1, -1, 500, 400);
    auto section = std::make_unique<DBGSection>();
    section->name = name ? name : "";
    section->open = open;
    section->view = g_current;
    g_current->current = section.get();
    g_current->sections.push_back(std::move(section));
    SwitchOn();
    return g_current->current;
}

DBGControl* DebugOverlay_AddControl(std::unique_ptr<DBGControl> control) {
    KV_ASSERT(Thread_IsMain());
    if (!g_current || !g_current->current) DebugOverlay_AddSection("Default", true);
    DBGSection* section = g_current->current;
    control->section = section;
    section->controls.push_back(std::move(control));
    SwitchOn();
    return section->controls.back().get();
}

DBGView* DebugOverlay_CurrentView() {
    KV_ASSERT(Thread_IsMain());
    return g_current;
}

std::vector<DBGView*> DebugOverlay_ListViews() {
    KV_ASSERT(Thread_IsMain());
    std::vector<DBGView*> out;
    for (auto& v : g_views) out.push_back(v.get());
    return out;
}

void DebugOverlay_QueueFont(DebugFontRequest request) {
    KV_ASSERT(Thread_IsMain());
    g_fonts.push_back(std::move(request));
}
std::vector<DebugFontRequest> DebugOverlay_TakeFontRequests() {
    KV_ASSERT(Thread_IsMain());
    std::vector<DebugFontRequest> out;
    out.swap(g_fonts);
    return out;
}

DBGView* DebugOverlay_FindView(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (auto& v : g_views)
        if (v.get() == address) return v.get();
    return nullptr;
}
DBGSection* DebugOverlay_FindSection(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (auto& v : g_views)
        for (auto& s : v->sections)
            if (s.get() == address) return s.get();
    return nullptr;
}
DBGControl* DebugOverlay_FindControl(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (auto& v : g_views)
        for (auto& s : v->sections)
            for (auto& c : s->controls)
                if (c.get() == address) return c.get();
    return nullptr;
}

bool DebugOverlay_SetView(const void* address) {
    KV_ASSERT(Thread_IsMain());
    DBGView* view = DebugOverlay_FindView(address);
    if (view) g_current = view;
    return view != nullptr;
}

bool DebugOverlay_SetSection(const void* address) {
    KV_ASSERT(Thread_IsMain());
    DBGSection* section = DebugOverlay_FindSection(address);
    if (!section) return false;
    if (section->view) g_current = section->view;
    if (!g_current || !Holds(g_current->sections, section)) return false;
    g_current->current = section;
    return true;
}

bool DebugOverlay_DeleteView(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_views.size(); ++i) {
        if (g_views[i].get() != address) continue;
        if (g_current == address) g_current = Neighbour(g_views, i);
        g_views.erase(g_views.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

bool DebugOverlay_DeleteSection(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (auto& v : g_views) {
        for (size_t i = 0; i < v->sections.size(); ++i) {
            if (v->sections[i].get() != address) continue;
            if (v->current == address) v->current = Neighbour(v->sections, i);
            v->sections.erase(v->sections.begin() + std::ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

bool DebugOverlay_DeleteControl(const void* address) {
    KV_ASSERT(Thread_IsMain());
    for (auto& v : g_views)
        for (auto& s : v->sections)
            for (size_t i = 0; i < s->controls.size(); ++i)
                if (s->controls[i].get() == address) {
                    s->controls.erase(s->controls.begin() + std::ptrdiff_t(i));
                    return true;
                }
    return false;
}

uint32_t DebugOverlay_Flags() {
    KV_ASSERT(Thread_IsMain());
    return g_RunSettings.debugOverlayFlags;
}
int32_t DebugOverlay_GamepadInput() {
    KV_ASSERT(Thread_IsMain());
    return g_DebugOverlay.gamepadInput ? g_DebugOverlay.gamepadIndex : -1;
}

bool DebugOverlay_PressButton(const DBGControl* button) {
    KV_ASSERT(Thread_IsMain());
    if (!button || (button->kind != DebugControlKind::Button && button->kind != DebugControlKind::SpriteButton))
        return false;
    RValue value;
    RValue_InitUnset(&value);
    const bool queued = DebugRef_Get(button->ref, &value) && Value_IsCallable(&value) &&
                        DebugButtonCallback_Queue(&value, nullptr);
    RValue_Release(&value);
    return queued;
}

void DebugOverlay_ClearModel() {
    KV_ASSERT(Thread_IsMain());
    g_views.clear();
    g_current = nullptr;
    // The weak references stay with the object container, which a new
    // collector (a test, a second game) may already have freed with them.
    g_refs.clear();
    g_callbackCounter = 0;
}

// ---- the builtins --------------------------------------------------------------------------

namespace {

bool Given(int argc, const RValue* args, int32_t i) {
    return argc > i && RValue_GetKind(&args[i]) != KIND_UNDEFINED;
}
int32_t OptI32(int argc, const RValue* args, int32_t i, int32_t fallback) {
    return Given(argc, args, i) ? ZZGI32(args, i) : fallback;
}
double OptReal(int argc, const RValue* args, int32_t i, double fallback) {
    return Given(argc, args, i) ? ZZGR(args, i) : fallback;
}
std::string OptText(int argc, const RValue* args, int32_t i) {
    const char* s = Given(argc, args, i) ? ZZGS(args, i) : nullptr;
    return s ? s : "";
}

void SetHandle(RValue& result, void* address) {
    RValue_Release(&result);
    result.ptr = address;
    result.kind = KIND_PTR;
}

void* HandleOf(const RValue* v) { return RValue_GetKind(v) == KIND_PTR ? v->ptr : nullptr; }

int32_t ReadDbgRef(const RValue* value) {
    return ZZGRef(value, 0, REFTYPE_DBGREF, DebugRef_Count(), nullptr, false, false);
}

// The references of a value: one, or each element of an array; a refused
// one stops the list.
std::vector<int32_t> Refs(const RValue* value) {
    std::vector<int32_t> out;
    if (RValue_GetKind(value) == KIND_ARRAY) {
        for (int32_t i = 0; i < RValue_ArrayLength(value); ++i) {
            const int32_t r = ReadDbgRef(RValue_ArrayElementPtr(value, i));
            if (r < 0) break;
            out.push_back(r);
        }
    } else if (const int32_t r = ReadDbgRef(value); r >= 0) {
        out.push_back(r);
    }
    return out;
}

// A label, or the reference's name when none is given.
std::string LabelOr(const std::string& label, int32_t ref) {
    if (!label.empty()) return label;
    const DebugRef* r = DebugRef_Find(ref);
    return r ? r->name : "";
}

DBGControl* Add(DebugControlKind kind, const std::string& label, int32_t ref) {
    auto c = std::make_unique<DBGControl>();
    c->kind = kind;
    c->label = LabelOr(label, ref);
    c->ref = ref;
    return DebugOverlay_AddControl(std::move(c));
}

void F_RefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) return;
    int32_t made = -1;
    const RValue* a0 = &args[0];
    if (RValue_GetKind(a0) == KIND_REF && RefValue_Type(a0->i64) == REFTYPE_DBGREF) {
        const int32_t base = ReadDbgRef(a0);
        if (base < 0) return;
        if (argc == 1) {
            made = DebugRef_CreateElement(base, kDebugNoIndex);
        } else if (RValue_GetKind(&args[1]) == KIND_REF) {
            if (RefValue_Type(args[1].i64) != REFTYPE_DBGREF) {
                Error_Raise("argument 1 invalid handle, expecting dbgref got %s",
                            RefType_GetName(RefValue_Type(args[1].i64)));
                return;
            }
            const int32_t by = ReadDbgRef(&args[1]);
            if (by < 0) return;
            made = DebugRef_CreateElementOfRef(base, by);
        } else if (RValue_GetKind(&args[1]) == KIND_STRING) {
            made = DebugRef_CreateMember(base, Variable_FindOrAddId(ZZGS(args, 1)),
                                         argc > 2 ? ZZGI32(args, 2) : kDebugNoIndex);
        } else if (argc == 2) {
            made = DebugRef_CreateElement(base, ZZGI32(args, 1));
        } else {
            (void)ZZGI32(args, 1);
            const int32_t index = ZZGI32(args, 2);
            made = DebugRef_CreateElement(base, index < 0 ? kDebugNoIndex : index);
        }
        RValue_InitRef(&result, REFTYPE_DBGREF, made);
        return;
    }
    if (RValue_GetKind(a0) == KIND_REF) {
        const int32_t type = RefValue_Type(a0->i64);
        if (type != REFTYPE_INSTANCE && type != REFTYPE_OBJECT) {
            Error_Raise("argument 0 invalid handle, expecting dbgref got %s", RefType_GetName(type));
            return;
        }
    }
    ZZObjectBase* object = nullptr;
    if (RValue_GetKind(a0) == KIND_OBJECT) {
        object = a0->obj;
    } else {
        InstanceIterator it;
        InstanceIterator_Begin(&it, ZZGI32(args, 0), Object_FromInstance(self), Object_FromInstance(other));
        object = InstanceIterator_Current(&it);
    }
    if (argc < 2 || !object) {
        Error_RaiseText("Unable to create a ref");
        return;
    }
    int32_t variable = -1;
    std::string name;
    if (RValue_GetKind(&args[1]) == KIND_STRING) {
        name = ZZGS(args, 1);
        variable = Variable_FindOrAddId(name.c_str());
    } else {
        variable = ZZGI32(args, 1);
        const char* n = Variable_GetName(variable);
        name = n ? n : "";
    }
    if (argc >= 3) {
        if (RValue_GetKind(&args[2]) == KIND_REF)
            made = DebugRef_CreateIndexedByRef(name.c_str(), object, variable, ReadDbgRef(&args[2]));
        else
            made = DebugRef_Create(name.c_str(), object, variable, ZZGI32(args, 2));
    } else {
        made = DebugRef_Create(name.c_str(), object, variable, kDebugNoIndex);
    }
    RValue_InitRef(&result, REFTYPE_DBGREF, made);
}

void F_DbgView(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZZGS(args, 0);
    const bool visible = ZZGB(args, 1);
    SetHandle(result, DebugOverlay_AddView(name, visible, OptI32(argc, args, 2, -1), OptI32(argc, args, 3, -1),
                                           OptI32(argc, args, 4, 500), OptI32(argc, args, 5, 400)));
}

void F_DbgSection(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZZGS(args, 0);
    SetHandle(result, DebugOverlay_AddSection(name, Given(argc, args, 1) ? ZZGB(args, 1) : true));
}

void F_DbgSetView(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, DebugOverlay_SetView(HandleOf(&a[0])));
}
void F_DbgSetSection(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, DebugOverlay_SetSection(HandleOf(&a[0])));
}
void F_DbgViewExists(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_FindView(HandleOf(&a[0])));
}
void F_DbgSectionExists(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_FindSection(HandleOf(&a[0])));
}
void F_DbgControlExists(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_FindControl(HandleOf(&a[0])));
}
void F_DbgViewDelete(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_DeleteView(HandleOf(&a[0])));
}
void F_DbgSectionDelete(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_DeleteSection(HandleOf(&a[0])));
}
void F_DbgControlDelete(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    RValue_AssignBool(&r, HandleOf(&a[0]) && DebugOverlay_DeleteControl(HandleOf(&a[0])));
}

void F_DbgSameLine(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetHandle(result, Add(DebugControlKind::SameLine, "", -1));
}

// A control per reference of argument 0; the result is the last one made.
template <DebugControlKind Kind>
void F_DbgLabelled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string label = OptText(argc, args, 1);
    DBGControl* last = nullptr;
    for (const int32_t ref : Refs(&args[0])) last = Add(Kind, label, ref);
    if (last) SetHandle(result, last);
}

// Truncated toward zero and held to the int32 range, so that the default
// maximum (the largest real) stays the largest integer rather than wrapping
// to the smallest; NaN gives INT32_MIN.
int32_t ToI32(double x) {
    if (std::isnan(x)) return INT32_MIN;
    return int32_t(std::clamp(std::trunc(x), double(INT32_MIN), double(INT32_MAX)));
}

template <bool Int>
void F_DbgSlider(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double lo = OptReal(argc, args, 1, 2.2250738585072014e-308);
    double hi = OptReal(argc, args, 2, 1.7976931348623157e308);
    const std::string label = OptText(argc, args, 3);
    double step = OptReal(argc, args, 4, -1);
    // A stepped slider divides by its step.
    if (step == 0 || (Int && ToI32(step) == 0)) {
        Error_Raise("%s :: argument 4 (step) cannot be 0", Int ? "dbg_slider_int" : "dbg_slider");
        return;
    }
    if (Int) {
        lo = ToI32(lo);
        hi = ToI32(hi);
        step = ToI32(step);
    }
    DBGControl* last = nullptr;
    for (const int32_t ref : Refs(&args[0])) {
        last = Add(Int ? DebugControlKind::SliderInt : DebugControlKind::Slider, label, ref);
        last->numbers[0] = lo;
        last->numbers[1] = hi;
        last->numbers[2] = step;
    }
    if (last) SetHandle(result, last);
}

void F_DbgTextInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string label = OptText(argc, args, 1);
    const std::string given = OptText(argc, args, 2);
    const std::string type = given.empty() ? std::string(1, 's') : given;
    DBGControl* last = nullptr;
    for (const int32_t ref : Refs(&args[0])) {
        last = Add(DebugControlKind::TextInput, label, ref);
        last->text = type;
    }
    if (last) SetHandle(result, last);
}

void F_DbgDropDown(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const bool valuesGiven = RValue_GetKind(&args[1]) == KIND_ARRAY;
    std::vector<std::string> labels;
    std::string specifier;
    if (valuesGiven) {
        for (int32_t i = 0; i < RValue_ArrayLength(&args[1]); ++i) {
            const char* s = ZZGS(RValue_ArrayElementPtr(&args[1], i), 0);
            labels.emplace_back(s ? s : "");
        }
    } else {
        const char* s = ZZGS(args, 1);
        specifier = s ? s : "";
    }
    std::string label = argc >= 4 ? OptText(argc, args, 3) : "";
    if (argc >= 3) {
        if (RValue_GetKind(&args[2]) == KIND_ARRAY) {
            if (!valuesGiven) {
                Error_RaiseText("dbg_drop_down :: when value array is not provided, label array is not supported.");
                return;
            }
            const size_t n = std::min<size_t>(labels.size(), size_t(RValue_ArrayLength(&args[2])));
            labels.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const char* s = ZZGS(RValue_ArrayElementPtr(&args[2], int32_t(i)), 0);
                labels[i] = s ? s : "";
            }
        } else if (Given(argc, args, 2)) {
            label = OptText(argc, args, 2);
        }
    }
    DBGControl* last = nullptr;
    for (const int32_t ref : Refs(&args[0])) {
        last = Add(valuesGiven ? DebugControlKind::DropDownValues : DebugControlKind::DropDown, label, ref);
        last->text = specifier;
        last->labels = labels;
        if (valuesGiven) {
            for (size_t i = 0; i < labels.size(); ++i) {
                RValue copy;
                RValue_InitUnset(&copy);
                RValue_Copy(&copy, RValue_ArrayElementPtr(&args[1], int32_t(i)));
                last->values.push_back(copy);
            }
        }
    }
    if (last) SetHandle(result, last);
}

void F_DbgSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::vector<int32_t> sprites = Refs(&args[0]), images = Refs(&args[1]);
    const std::string label = OptText(argc, args, 2);
    const double w = OptI32(argc, args, 3, -1), h = OptI32(argc, args, 4, -1);
    DBGControl* last = nullptr;
    for (size_t i = 0; i < std::min(sprites.size(), images.size()); ++i) {
        last = Add(DebugControlKind::Sprite, label, sprites[i]);
        last->ref2 = images[i];
        last->numbers[0] = w;
        last->numbers[1] = h;
    }
    if (last) SetHandle(result, last);
}

void F_DbgText(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[0]) == KIND_STRING) {
        const char* s = ZZGS(args, 0);
        if (!s) return;
        DBGControl* c = Add(DebugControlKind::Text, "", -1);
        c->text = s;
        SetHandle(result, c);
        return;
    }
    DBGControl* last = nullptr;
    for (const int32_t ref : Refs(&args[0])) last = Add(DebugControlKind::Text, "", ref);
    if (last) SetHandle(result, last);
}

void F_DbgTextSeparator(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t align = OptI32(argc, args, 1, 0);
    const double alignment = align == 1 ? 0.5 : align == 2 ? 1.0 : 0.0;
    auto make = [&](const std::string& text, int32_t ref) {
        DBGControl* c = Add(DebugControlKind::TextSeparator, "", ref);
        c->text = text;
        c->numbers[0] = alignment;
        return c;
    };
    DBGControl* last = nullptr;
    if (RValue_GetKind(&args[0]) == KIND_STRING) {
        const char* s = ZZGS(args, 0);
        last = make(s ? s : "", -1);
    } else {
        for (const int32_t ref : Refs(&args[0])) last = make("", ref);
    }
    if (last) SetHandle(result, last);
}

// The button's reference: a dbgref used as it is, or a callable stored in a
// global variable of its own. -1 (and maybe an error) when there is none.
int32_t CallbackRef(const RValue* value, const char* refusal) {
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_REF && RefValue_Type(value->i64) != REFTYPE_SCRIPT) return ReadDbgRef(value);
    if (kind != KIND_REAL && kind != KIND_OBJECT && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_REF)
        return -1;
    if (!Value_IsCallable(value)) {
        Error_RaiseText(refusal);
        return -1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "@@DbgRef%d@@", g_callbackCounter++);
    const int32_t id = Variable_FindOrAddId(name);
    ZZObjectBase* globals = GC_GetGlobalObject();
    if (!globals) return -1;
    globals->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, value);
    return DebugRef_Create(name, globals, id, kDebugNoIndex);
}

void F_DbgButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string label = OptText(argc, args, 0);
    const int32_t ref = CallbackRef(&args[1], "argument 1 needs to be function");
    if (ref < 0) return;
    DBGControl* c = Add(DebugControlKind::Button, label, ref);
    c->numbers[0] = OptI32(argc, args, 2, 150);
    c->numbers[1] = OptI32(argc, args, 3, 25);
    SetHandle(result, c);
}

void F_DbgSpriteButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const int32_t ref = CallbackRef(&args[0], "argument 0 needs to be function");
    if (ref < 0) return;
    const int32_t sprite = ReadDbgRef(&args[1]);
    const int32_t image = sprite >= 0 ? ReadDbgRef(&args[2]) : -1;
    if (image < 0) return;
    DBGControl* c = Add(DebugControlKind::SpriteButton, "", ref);
    c->ref2 = sprite;
    c->numbers[0] = image;
    for (int32_t i = 0; i < 6; ++i) c->numbers[1 + i] = OptI32(argc, args, 3 + i, 0);
    c->numbers[7] = double(uint32_t(OptI32(argc, args, 9, int32_t(0xFF000000u))));
    c->numbers[8] = OptI32(argc, args, 10, -1);
    SetHandle(result, c);
}

// The overlay's wants as every floor reads them: nothing of it is on screen
// yet, so nothing installs them and it never takes input.
void F_IsMouseOverDebugOverlay(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignBool(&r, DebugOverlay_WantsMouse());
}
void F_IsKeyboardUsedDebugOverlay(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignBool(&r, DebugOverlay_WantsKeyboard());
}
void F_DbgGetGamepadInput(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(&r, DebugOverlay_GamepadInput());
}

void F_DbgAddFontGlyphs(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const char* file = ZZGS(args, 0);
    DebugFontRequest request;
    request.pixelSize = OptI32(argc, args, 1, 8);
    request.rangeKind = OptI32(argc, args, 2, -1);
    if (!file) return;
    uint32_t size = 0;
    char* bytes = LoadSave_ReadBundleFile(file, &size);
    if (!bytes) bytes = LoadSave_ReadFile(file, 64u << 20, &size);
    if (!bytes) return;
    request.bytes.assign(bytes, bytes + size);
    KV_FREE(bytes);
    if (!request.bytes.empty()) DebugOverlay_QueueFont(std::move(request));
}

}  // namespace

void DebugOverlayFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    DebugOverlay_ClearModel();
    static const BuiltinFunctionEntry kEntries[] = {
        {"ref_create", F_RefCreate, -1},
        {"dbg_view", F_DbgView, -1},
        {"dbg_section", F_DbgSection, -1},
        {"dbg_view_delete", F_DbgViewDelete, 1},
        {"dbg_section_delete", F_DbgSectionDelete, 1},
        {"dbg_control_delete", F_DbgControlDelete, 1},
        {"dbg_view_exists", F_DbgViewExists, 1},
        {"dbg_section_exists", F_DbgSectionExists, 1},
        {"dbg_control_exists", F_DbgControlExists, 1},
        {"dbg_set_view", F_DbgSetView, 1},
        {"dbg_set_section", F_DbgSetSection, 1},
        {"dbg_button", F_DbgButton, -1},
        {"dbg_sprite_button", F_DbgSpriteButton, -1},
        {"dbg_checkbox", F_DbgLabelled<DebugControlKind::CheckBox>, -1},
        {"dbg_colour", F_DbgLabelled<DebugControlKind::Colour>, -1},
        {"dbg_color", F_DbgLabelled<DebugControlKind::Colour>, -1},
        {"dbg_drop_down", F_DbgDropDown, -1},
        {"dbg_same_line", F_DbgSameLine, 0},
        {"dbg_slider", F_DbgSlider<false>, -1},
        {"dbg_slider_int", F_DbgSlider<true>, -1},
        {"dbg_sprite", F_DbgSprite, -1},
        {"dbg_text", F_DbgText, 1},
        {"dbg_text_input", F_DbgTextInput, -1},
        {"dbg_text_separator", F_DbgTextSeparator, -1},
        {"dbg_watch", F_DbgLabelled<DebugControlKind::Watch>, -1},
        {"dbg_add_font_glyphs", F_DbgAddFontGlyphs, -1},
        {"dbg_get_gamepad_input", F_DbgGetGamepadInput, 0},
        {"is_mouse_over_debug_overlay", F_IsMouseOverDebugOverlay, -1},
        {"is_keyboard_used_debug_overlay", F_IsKeyboardUsedDebugOverlay, -1},
    };
    for (const BuiltinFunctionEntry& e : kEntries) Function_Add(e.name, e.function, e.argCount, 1);
}
