// The script object protocol: prototypes, property hooks, reads and writes by
// attribute, conversions to primitives and the struct text.
#include "runner/code/js_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"

namespace {

ZZObjectBase* g_structPrototype = nullptr;

bool IsPrimitiveKind(uint32_t kind) {
    switch (kind) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_REF:
        return true;
    default:
        return false;
    }
}

bool IsAbsent(const RValue* v) {
    const uint32_t k = RValue_GetKind(v);
    return k == KIND_UNSET || k == KIND_UNDEFINED;
}

bool IsNotSet(const RValue* v) { return IsAbsent(v); }

// A name made only of decimal digits, read as an index (false when too long).
bool DecimalIndex(const char* name, int64_t* index) {
    if (!name || !*name) return false;
    int64_t n = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 0x7FFFFFFF) return false;
        n = n * 10 + (*p - '0');
    }
    *index = n;
    return true;
}

bool IsArguments(const ZZObjectBase* object) {
    return object->className && std::strcmp(object->className, "Arguments") == 0;
}

// The backing object of an arguments object (its variable 1) and its size.
ZZObjectBase* ArgumentsBacking(ZZObjectBase* arguments, int32_t* size) {
    RValue* backing = arguments->FindSlot(1);
    if (!backing || RValue_GetKind(backing) != KIND_OBJECT || !backing->obj) return nullptr;
    *size = backing->obj->varCountHint;
    return backing->obj;
}

void StructTextBuiltin(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    Struct_ToText(&result, reinterpret_cast<ZZObjectBase*>(self));
}

bool CallStructToString(ZZObjectBase* object, RValue* result) {
    RValue method;
    JS_GetPropertyValue(object, &method, "toString");
    if (RValue_GetKind(&method) != KIND_OBJECT || !method.obj || !ZZObjectBase::IsMethod(method.obj)) {
        RValue_Release(&method);
        return false;
    }
    Method_CallBoundSelf(object, result, &method, 0, nullptr);
    RValue_Release(&method);
    return true;
}

void CallBoundSelfHook(ZZObjectBase* self, RValue* result, const RValue* method, int32_t argc, RValue* args) {
    Method_CallBoundSelf(self, result, method, argc, args);
}

// Appends one entry of the struct text.
void AppendEntry(char** pos, char** start, size_t* cap, bool* first, const char* name, const RValue* value) {
    if (!*first) Text_AppendString(pos, start, cap, ", ");
    *first = false;
    Text_AppendString(pos, start, cap, name);
    Text_AppendString(pos, start, cap, " : ");
    if (RValue_GetKind(value) == KIND_UNDEFINED) {
        Text_AppendString(pos, start, cap, "undefined");
        return;
    }
    ++g_TextQuoteDepth;
    try {
        RValue_AppendText(pos, start, cap, value);
    } catch (...) {
        --g_TextQuoteDepth;
        throw;
    }
    --g_TextQuoteDepth;
}

}  // namespace

bool ZZObjectBase::IsMethod(const ZZObjectBase* object) { return object && object->objectKind == OBJECT_KIND_METHOD; }

// ---- prototypes and makers -----------------------------------------------------------

ZZObjectBase* JS_NewFunctionPrototype() {
    ZZObjectBase* p = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    p->prototype = nullptr;
    p->className = "struct";
    p->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    p->flags |= OBJECT_FLAG_LIVE;
    JS_SetDefaultPropertyHooks(p);
    ObjectContainer_Add(p);
    GC_PushRoot(p);
    Variable_FindOrAddId("length");
    CScriptRef* text = JS_NewFunction(StructTextBuiltin, 0, false);
    p->AddObject(Variable_FindOrAddId("toString"), text, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    GC_PopRoots(1);
    return p;
}

ZZObjectBase* JS_GetFunctionPrototype() {
    if (!g_structPrototype) {
        g_structPrototype = JS_NewFunctionPrototype();
        // A collector torn down and started again (a restart) frees it.
        GC_ClearOnTearDown(&g_structPrototype);
    }
    return g_structPrototype;
}

void JS_NewStruct(ZZObjectBase** out) { JS_NewStructWithPrototype(out, JS_GetFunctionPrototype()); }

void JS_NewStructWithPrototype(ZZObjectBase** out, ZZObjectBase* prototype) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    s->prototype = prototype;
    if (prototype) GC_WriteBarrierIntoNew(s, prototype);
    s->flags |= OBJECT_FLAG_LIVE;
    s->className = "struct";
    JS_SetDefaultPropertyHooks(s);
    *out = s;
}

CScriptRef* JS_NewFunction(KVLBuiltinFn builtin, int32_t argCount, bool constructor) {
    Method_GetPrototype();
    auto* f = new CScriptRef(0, KIND_UNSET);
    f->prototype = g_pMethodPrototype;
    GC_WriteBarrier(f, g_pMethodPrototype);
    f->flags |= OBJECT_FLAG_LIVE;
    f->className = "Function";
    JS_SetDefaultPropertyHooks(f);
    f->builtin = builtin;
    f->extra[0] = reinterpret_cast<void*>(&JS_HasInstance);
    if (constructor) f->extra[1] = reinterpret_cast<void*>(&JS_NewStructConstruct);
    f->AddInt(Variable_FindOrAddId("length"), argCount, 0);
    return f;
}

void Struct_NewTextMethod(RValue* out) { RValue_InitObject(out, JS_NewFunction(StructTextBuiltin, 0, false)); }

// ---- hooks ---------------------------------------------------------------------------

GetOwnPropertyHook JS_FindGetHook(const ZZObjectBase* object) {
    for (const ZZObjectBase* o = object; o; o = o->prototype)
        if (o->getOwnPropertyHook) return o->getOwnPropertyHook;
    return nullptr;
}

DefineOwnPropertyHook JS_FindDefineHook(const ZZObjectBase* object) {
    for (const ZZObjectBase* o = object; o; o = o->prototype)
        if (o->defineOwnPropertyHook) return o->defineOwnPropertyHook;
    return nullptr;
}

DeletePropertyHook JS_FindDeleteHook(const ZZObjectBase* object) {
    for (const ZZObjectBase* o = object; o; o = o->prototype)
        if (o->deletePropertyHook) return o->deletePropertyHook;
    return nullptr;
}

void JS_DefaultGetOwnProperty(ZZObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    if (!object || !object->varMap || !name) return;
    const RValue* cell = object->FindSlot(Variable_FindOrAddId(name));
    if (cell) *result = *cell;
}

void JS_GetProperty(ZZObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    if (!object) return;
    if (GetOwnPropertyHook hook = JS_FindGetHook(object)) hook(object, result, name);
}

void JS_GetPropertyDeep(ZZObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    for (ZZObjectBase* o = object; o; o = o->prototype) {
        JS_GetProperty(o, result, name);
        if (RValue_GetKind(result) != KIND_UNSET) return;
    }
}

bool JS_HasProperty(ZZObjectBase* object, const char* name) {
    RValue v;
    JS_GetPropertyDeep(object, &v, name);
    return RValue_GetKind(&v) != KIND_UNSET;
}

bool JS_IsAccessorValue(const RValue* v) {
    const uint32_t k = RValue_GetKind(v);
    return (k == KIND_OBJECT || k == KIND_ACCESSOR) && v->obj && v->obj->objectKind == OBJECT_KIND_PROPERTY_PAIR;
}

void JS_GetPropertyValue(ZZObjectBase* object, RValue* result, const char* name) {
    RValue found{};
    JS_GetPropertyDeep(object, &found, name);
    if (JS_IsAccessorValue(&found)) {
        RValue_InitUnset(result);
        JS_CallGetter(object, result, &found);
        return;
    }
    RValue_Copy(result, &found);
}

bool JS_GetByName(const RValue* object, const char* key, RValue* result) {
    if (RValue_GetKind(object) != KIND_OBJECT || !object->obj || !key) return false;
    const int32_t id = Variable_FindId(key);
    if (id < 0) return false;
    const RValue* cell = object->obj->FindSlot(id);
    if (!cell) return false;
    RValue_Assign(result, cell);
    return true;
}

bool JS_SameValue(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_GetKind(a);
    if (ka != RValue_GetKind(b)) return false;
    switch (ka) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
    case KIND_BOOL:  // a bool holds its number: true is the same value as true
        return RValue_ToReal(a) == RValue_ToReal(b);
    case KIND_STRING:
        return a->str == b->str || std::strcmp(RValue_StringText(a), RValue_StringText(b)) == 0;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_OBJECT:
        return a->obj == b->obj;
    default:
        return false;
    }
}

void RValue_CopyForRuntime(RValue* destination, const RValue* source) {
    *destination = *source;
    switch (RValue_GetKind(source)) {
    case KIND_STRING:
        if (source->str) RefString_AddRef(source->str);
        break;
    case KIND_ARRAY:
        if (source->arr && g_CopyOnWrite) {
            ++source->arr->refCount;
            if (!source->arr->owner) source->arr->owner = g_CurrentArrayOwner;
        }
        break;
    case KIND_OBJECT:
        if (source->obj) {
            if (ZZObjectBase* holder = GCContextStack_Top()) GC_WriteBarrier(holder, source->obj);
        }
        break;
    default:
        break;
    }
}

int32_t JS_DefineOwnProperty(ZZObjectBase* object, const char* name, const RValue* desc, bool throwFlag) {
    const int32_t reject = throwFlag ? 2 : 0;
    if (!object || !name) return reject;
    RValue current;
    JS_GetProperty(object, &current, name);
    if (IsAbsent(&current)) {
        if (!(object->flags & OBJECT_FLAG_LIVE)) return reject;
        RValue* cell = object->GetVarRefForWrite(Variable_FindOrAddId(name));
        RValue_Assign(cell, desc);
        cell->flags = desc->flags;
        return 1;
    }
    if (RValue_GetKind(desc) == KIND_UNSET || (JS_SameValue(desc, &current) && desc->flags == current.flags)) return 1;
    uint32_t newFlags = desc->flags;
    const bool curConfigurable = current.flags & JS_ATTR_CONFIGURABLE;
    if (!curConfigurable) {
        if (desc->flags & JS_ATTR_CONFIGURABLE) return reject;
        if ((desc->flags & JS_ATTR_ENUMERABLE) != (current.flags & JS_ATTR_ENUMERABLE)) return reject;
    }
    const bool curAccessor = JS_IsAccessorValue(&current);
    const bool descAccessor = JS_IsAccessorValue(desc);
    if (curAccessor != descAccessor) {
        if (!curConfigurable) return reject;
        newFlags = (current.flags & (JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE)) | (desc->flags & JS_ATTR_WRITABLE);
    } else if (curAccessor) {
        Error_Raise("these are both accessors i guess??");
        return reject;
    } else if (!curConfigurable && !(current.flags & JS_ATTR_WRITABLE)) {
        if ((desc->flags & JS_ATTR_WRITABLE) || !JS_SameValue(desc, &current)) return reject;
    }
    RValue* cell = Variable_FindId(name) < 0 ? object->GetVarRefForWrite(Variable_FindOrAddId(name))
                                             : object->GetVarRefForWrite(Variable_FindId(name));
    RValue_Assign(cell, desc);
    cell->flags = newFlags;
    return 1;
}

void JS_DefaultDefineOwnProperty(ZZObjectBase* object, const char* name, RValue* value, bool throwFlag) {
    JS_DefineOwnProperty(object, name, value, throwFlag);
}

void JS_DefaultDeleteProperty(ZZObjectBase* object, RValue* result, const char* name, bool strict) {
    RValue_InitBool(result, true);
    if (!object || !name) return;
    int64_t index;
    if (IsArguments(object) && DecimalIndex(name, &index)) {
        int32_t size = 0;
        ZZObjectBase* backing = ArgumentsBacking(object, &size);
        if (backing && index < size) {
            RValue undef;
            undef.i64 = 0;
            undef.flags = JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE;
            undef.kind = KIND_UNDEFINED;
            RValue* cell = backing->GetVarRefForWrite(static_cast<int32_t>(index));
            RValue_Assign(cell, &undef);
            return;
        }
        result->real = 0;
        return;
    }
    const int32_t id = Variable_FindId(name);
    RValue* cell = id < 0 ? nullptr : object->FindSlot(id);
    if (!cell || RValue_GetKind(cell) == KIND_UNSET) return;
    if (cell->flags & JS_ATTR_CONFIGURABLE) {
        RValue_Release(cell);
        cell->i64 = 0;
        cell->kind = KIND_UNDEFINED;
        cell->kind = KIND_UNSET;
        return;
    }
    result->real = 0;
    if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
}

bool JS_DeleteProperty(ZZObjectBase* object, const char* name, bool strict) {
    DeletePropertyHook hook = object ? JS_FindDeleteHook(object) : nullptr;
    if (!hook) return true;
    RValue r;
    hook(object, &r, name, strict);
    return RValue_GetKind(&r) == KIND_BOOL && r.real != 0;
}

// ---- writes --------------------------------------------------------------------------

bool JS_CanPut(ZZObjectBase* object, const char* name) {
    if (!object) return false;
    RValue own;
    JS_GetProperty(object, &own, name);
    if (JS_IsAccessorValue(&own)) {
        const RValue* setter = own.obj->FindSlot(1);
        return setter && !IsNotSet(setter);
    }
    if (!IsAbsent(&own)) return own.flags & JS_ATTR_WRITABLE;
    if (object->prototype) {
        RValue inherited;
        JS_GetPropertyDeep(object->prototype, &inherited, name);
        if (!IsAbsent(&inherited) && !JS_IsAccessorValue(&inherited)) return inherited.flags & JS_ATTR_WRITABLE;
    }
    return object->IsExtensible();
}

void JS_Put(ZZObjectBase* object, const RValue* value, const char* name, bool throwFlag) {
    if (!object || !name) return;
    if (!JS_CanPut(object, name)) {
        if (throwFlag) Error_Raise("NoMessage");
        return;
    }
    RValue own;
    JS_GetProperty(object, &own, name);
    if (IsAbsent(&own) || JS_IsAccessorValue(&own)) {
        RValue found{};
        JS_GetPropertyDeep(object, &found, name);
        if (JS_IsAccessorValue(&found)) {
            JS_CallSetter(object, value, &found);
            return;
        }
        RValue desc = *value;
        desc.flags = JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE;
        if (DefineOwnPropertyHook hook = JS_FindDefineHook(object)) hook(object, name, &desc, throwFlag);
        else JS_DefineOwnProperty(object, name, &desc, throwFlag);
        return;
    }
    int64_t index;
    if (IsArguments(object) && DecimalIndex(name, &index)) {
        int32_t size = 0;
        ZZObjectBase* backing = ArgumentsBacking(object, &size);
        if (backing && index < size) {
            RValue* cell = backing->GetVarRefForWrite(static_cast<int32_t>(index));
            const uint32_t keep = cell->flags;
            RValue_Assign(cell, value);
            cell->flags = keep;
        }
        return;
    }
    RValue desc = *value;
    desc.flags = own.flags;
    if (DefineOwnPropertyHook hook = JS_FindDefineHook(object)) hook(object, name, &desc, throwFlag);
    else JS_DefineOwnProperty(object, name, &desc, throwFlag);
}

// ---- conversions ---------------------------------------------------------------------

bool JS_IsCallable(const RValue* value) {
    const uint32_t k = RValue_GetKind(value);
    if (k == KIND_OBJECT) return value->obj && ZZObjectBase::IsMethod(value->obj);
    if (IsPrimitiveKind(k) || k == KIND_UNSET) return false;
    Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    return false;
}

int32_t JS_OrdinaryToPrimitive(ZZObjectBase* object, RValue* result, int32_t hint) {
    bool stringFirst;
    if (hint == JS_HINT_STRING) stringFirst = true;
    else if (hint == 0 || hint == 7 || hint == 10) stringFirst = false;
    else stringFirst = object && object->className && std::strcmp(object->className, "Date") == 0;
    const char* names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    if (!object) return JS_CONVERT_FAILED;
    for (const char* name : names) {
        RValue found{};
        JS_GetProperty(object, &found, name);
        if (RValue_GetKind(&found) == KIND_UNSET && object->prototype) JS_GetPropertyDeep(object->prototype, &found, name);
        RValue method;
        if (JS_IsAccessorValue(&found)) {
            RValue_InitUnset(&method);
            JS_CallGetter(object, &method, &found);
            if (RValue_GetKind(&method) == KIND_UNSET) method.kind = KIND_UNDEFINED;
        } else {
            RValue_Copy(&method, &found);
        }
        if (!JS_IsCallable(&method)) {
            RValue_Release(&method);
            continue;
        }
        auto* m = static_cast<CScriptRef*>(method.obj);
        ZZObjectBase* self = RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj ? m->boundSelf.obj : object;
        RValue r;
        RValue_InitUnset(&r);
        const int32_t status = Method_InvokeObject(self, object, &r, m, 0, nullptr);
        RValue_Release(&method);
        if (status == 2) {
            RValue_Release(&r);
            return JS_CONVERT_EXCEPTION;
        }
        if (IsPrimitiveKind(RValue_GetKind(&r))) {
            RValue_Release(result);
            *result = r;
            return JS_CONVERT_OK;
        }
        RValue_Release(&r);
    }
    return JS_CONVERT_FAILED;
}

int32_t F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint) {
    const uint32_t k = RValue_GetKind(value);
    if (IsPrimitiveKind(k)) {
        RValue_Assign(result, value);
        return JS_CONVERT_OK;
    }
    if (k == KIND_OBJECT) return JS_OrdinaryToPrimitive(value->obj, result, hint);
    Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return JS_CONVERT_FAILED;
}

int32_t JS_ToString(RValue* result, const RValue* value) {
    char text[64];
    double x;
    switch (RValue_GetKind(value)) {
    case KIND_REAL:
        x = value->real;
        break;
    case KIND_INT32:
    case KIND_REF:
        x = static_cast<int32_t>(static_cast<uint32_t>(value->i64));
        break;
    case KIND_INT64:
        x = static_cast<double>(value->i64);
        break;
    case KIND_STRING:
        RValue_Assign(result, value);
        return JS_CONVERT_OK;
    case KIND_UNDEFINED:
        RValue_SetStringCopy(result, "undefined");
        return JS_CONVERT_OK;
    case KIND_NULL:
        RValue_SetStringCopy(result, "null");
        return JS_CONVERT_OK;
    case KIND_BOOL:
        RValue_SetStringCopy(result, value->real != 0 ? "true" : "false");
        return JS_CONVERT_OK;
    case KIND_OBJECT: {
        RValue primitive;
        RValue_InitUnset(&primitive);
        int32_t status = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
        if (status == JS_CONVERT_OK) status = JS_ToString(result, &primitive);
        RValue_Release(&primitive);
        return status;
    }
    default:
        RValue_SetStringCopy(result, "[[unknown]]");
        return JS_CONVERT_OK;
    }
    if (std::isnan(x)) RValue_SetStringCopy(result, "NaN");
    else if (std::isinf(x)) RValue_SetStringCopy(result, x > 0 ? "Infinity" : "-Infinity");
    else if (x == 0) RValue_SetStringCopy(result, "0");
    else RValue_SetStringCopy(result, Number_ToShortestText(text, x, 0, sizeof text) ? text : "NaN");
    return JS_CONVERT_OK;
}

// ---- text ------------------------------------------------------------------------------

namespace {

// Whether a prototype's accessor of variable id is hidden from `object` by a
// variable of the object itself or of a prototype nearer than `holder`: a
// script reading the name gets that one, and the text has already shown it.
bool ShadowedBefore(ZZObjectBase* object, ZZObjectBase* holder, int32_t id) {
    if (const RValue* own = object->FindSlot(id); own && RValue_GetKind(own) != KIND_UNSET) return true;
    for (ZZObjectBase* p = object->prototype; p && p != holder; p = p->prototype)
        if (p->varMap && p->varMap->Find(id)) return true;
    return false;
}

// A member as scripts read it: an accessor through its getter, called on the
// struct being printed.
void AppendMember(char** pos, char** start, size_t* cap, bool* first, ZZObjectBase* object, const char* name,
                  const RValue* cell) {
    if (!RValue_IsAccessorObject(cell)) {
        AppendEntry(pos, start, cap, first, name, cell);
        return;
    }
    RValue value;
    value.i64 = 0;
    value.flags = 0;
    value.kind = KIND_UNDEFINED;
    try {
        RValue_LoadOrGet(&value, cell, object, ARRAY_WHOLE_VALUE_INDEX);
        AppendEntry(pos, start, cap, first, name, &value);
    } catch (...) {
        RValue_Release(&value);
        throw;
    }
    RValue_Release(&value);
}

// Keeps a struct in the printing registry while its members are printed,
// also when a getter or a member's "toString" raises.
class RegisteredForText {
public:
    explicit RegisteredForText(const void* p) : p_(p && !PtrRegistry_Contains(p) ? p : nullptr) {
        if (p_) PtrRegistry_Add(p_);
    }
    ~RegisteredForText() {
        if (p_) PtrRegistry_Remove(p_);
    }
    RegisteredForText(const RegisteredForText&) = delete;
    RegisteredForText& operator=(const RegisteredForText&) = delete;

private:
    const void* p_;
};

}  // namespace

void Struct_ToText(RValue* result, ZZObjectBase* object) {
    size_t cap = 64;
    char* start = static_cast<char*>(KV_ALLOC(cap, true));
    char* pos = start;
    try {
        Text_AppendString(&pos, &start, &cap, "{ ");
        bool first = true;
        // The struct itself stands in the printing registry while its members
        // are printed, so a member that holds it prints the recursion warning.
        RegisteredForText registered(object);
        if (object && object->varMap) {
            const VarMap* map = object->varMap;
            for (int32_t i = 0; i < map->capacity; ++i) {
                const VarMapEntry& e = map->entries[i];
                if (!e.hash || e.id == JS_HIDDEN_VARIABLE_ID || RValue_GetKind(e.cell) == KIND_UNSET) continue;
                const char* name = Variable_GetName(e.id);
                if (std::strncmp(name, "@@", 2) == 0) continue;
                AppendMember(&pos, &start, &cap, &first, object, name, e.cell);
            }
        }
        // Engine structs keep their properties as accessors on a shared
        // prototype: each is shown with what its getter answers for this struct.
        for (ZZObjectBase* p = object ? object->prototype : nullptr; p; p = p->prototype) {
            if (!p->varMap) continue;
            for (int32_t i = 0; i < p->varMap->capacity; ++i) {
                const VarMapEntry& e = p->varMap->entries[i];
                if (!e.hash || !RValue_IsAccessorObject(e.cell)) continue;
                const char* name = Variable_GetName(e.id);
                if (std::strncmp(name, "@@", 2) == 0 || ShadowedBefore(object, p, e.id)) continue;
                AppendMember(&pos, &start, &cap, &first, object, name, e.cell);
            }
        }
        Text_AppendString(&pos, &start, &cap, " }");
    } catch (...) {
        KV_FREE(start);
        throw;
    }
    RValue_SetStringCopy(result, start);
    KV_FREE(start);
}

// ---- module --------------------------------------------------------------------------

void ZZObjectBase::SetupAccessorPrototype(ZZObjectBase* object, ZZObjectBase** prototypeHolder, const char* className,
                                          const char* prototypeName, const AccessorTableRow* table, int32_t count) {
    object->flags |= OBJECT_FLAG_LIVE;
    object->className = className;
    JS_SetDefaultPropertyHooks(object);
    if (!prototypeHolder) return;
    if (!*prototypeHolder) {
        ZZObjectBase* p = Struct_AllocPooled(count > 0 ? count : 1, KIND_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
        p->prototype = JS_GetFunctionPrototype();
        GC_WriteBarrier(p, p->prototype);
        p->className = prototypeName;
        p->flags |= OBJECT_FLAG_LIVE;
        GC_PushRoot(p);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t builtinId = BuiltinVar_Find(table[i].name);
            const int32_t id = builtinId >= 0 ? builtinId : Variable_FindOrAddId(table[i].name);
            if (id < 0) continue;
            p->AddObject(id, Accessor_Create(nullptr, table[i].getter, table[i].setter));
        }
        GC_PopRoots(1);
        ObjectContainer_Add(p);
        *prototypeHolder = p;
    }
    object->prototype = *prototypeHolder;
    GC_WriteBarrier(object, *prototypeHolder);
}

void StructRuntime_Init() {
    g_ObjectServices.createAccessor = Accessor_Create;
    g_ObjectServices.newFunctionObject = Method_NewFunctionObject;
    g_ObjectServices.callMethodBoundSelf = CallBoundSelfHook;
    g_StructToStringHook = CallStructToString;
}

void StructRuntime_Shutdown() {
    g_ObjectServices = ObjectServices{};
    g_StructToStringHook = nullptr;
    g_structPrototype = nullptr;
    Struct_ForgetObjectPrototype();
    Methods_Shutdown();
}
