// Type tests, typeof and instanceof, the explicit conversions, handle_parse
// and weak references.
#include "runner/builtins/type_functions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/base/asset.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"

namespace {

ZZObjectBase* Obj(CInstance* i) { return Object_FromInstance(i); }

// ---- is_ tests -------------------------------------------------------------------------------

// The whole kind word, flag bits included, is exactly the kind.
template <uint32_t Kind>
void F_IsKind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, args[0].kind == Kind);
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RValue& v = args[0];
    Builtin_SetBool(result, v.kind == KIND_OBJECT && v.obj && v.obj->objectKind != OBJECT_KIND_INSTANCE);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, args[0].kind == KIND_OBJECT && ZZObjectBase::IsMethod(args[0].obj));
}

void F_IsCallable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, Value_IsCallable(&args[0]));
}

void F_IsHandle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, RValue_GetKind(&args[0]) == KIND_REF);
}

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t k = RValue_GetKind(&args[0]);
    Builtin_SetBool(result, k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_REF);
}

// ZZGR with errors silenced: a refused kind reads as 0 and leaves no trace.
double QuietReal(const RValue* args) {
    const bool suppressed = Error_IsSuppressed(), pending = Error_Pending();
    Error_SetSuppressed(true);
    const double x = ZZGR(args, 0);
    Error_SetSuppressed(suppressed);
    if (!pending) Error_ClearPendingFlag();
    return x;
}

void F_IsNan(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RValue& v = args[0];
    bool nan;
    switch (v.kind) {
        case KIND_STRING: {
            const char* text = RValue_StringText(&v);
            double d;
            nan = !text || !String_ParseReal(text, &d);
            break;
        }
        case KIND_ARRAY:
        case KIND_UNDEFINED:
        case KIND_OBJECT: nan = true; break;
        default: nan = std::isnan(QuietReal(args)); break;
    }
    Builtin_SetBool(result, nan);
}

void F_IsInfinity(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, std::isinf(QuietReal(args)));
}

// ---- typeof and instanceof ---------------------------------------------------------------------

void F_Typeof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[0]) == KIND_UNSET) {
        Error_Raise("typeof : argument is unset");
        return;
    }
    RValue_SetStringCopy(&result, RValue_KindName(&args[0]));
}

// A class name as instanceof shows it.
const char* ShownClass(const char* name) {
    if (std::strncmp(name, "kvl_Script_", 11) == 0) return name + 11;
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

void F_Instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetUndefined(result);
    if (argc != 1) {
        Error_Raise("too many arguments to instanceof");
        return;
    }
    if (RValue_GetKind(&args[0]) != KIND_OBJECT || !args[0].obj) return;
    ZZObjectBase* o = args[0].obj;
    const char* shown = nullptr;
    switch (o->objectKind) {
        case OBJECT_KIND_INSTANCE: shown = "instance"; break;
        case OBJECT_KIND_PROPERTY_PAIR: shown = "accessor"; break;
        case OBJECT_KIND_METHOD: shown = "function"; break;
        case OBJECT_KIND_WEAKREF: shown = "weakref"; break;
        case OBJECT_KIND_STRUCT: {
            const char* name = o->prototype ? o->prototype->className : o->className;
            if (!name) shown = o == GC_GetGlobalObject() ? "global" : "<unknown>";
            else shown = ShownClass(name);
            break;
        }
        default: return;
    }
    RValue_SetStringCopy(&result, shown);
}

// The name a constructor argument gives is_instanceof, null for none.
const char* ConstructorName(RValue* args) {
    if (RValue_GetKind(&args[1]) == KIND_OBJECT) {
        if (!ZZObjectBase::IsMethod(args[1].obj)) return nullptr;
        const auto* m = static_cast<const CScriptRef*>(args[1].obj);
        const CScript* s = m->script ? m->script
                                     : m->function ? Script_FindByFunction(reinterpret_cast<const void*>(m->function))
                                                   : nullptr;
        return s ? s->name : nullptr;
    }
    const int32_t id = ZZGI32(args, 1);
    if (id == -1) return nullptr;
    if (id >= 0 && id < g_BuiltinFunctionCount) return g_BuiltinFunctions[id].name;
    if (id & (1 << 24)) return nullptr;
    const CScript* s = id >= CALLABLE_SCRIPT_BASE ? Script_GetByIndex(id - CALLABLE_SCRIPT_BASE) : Script_FindByCodeIndex(id);
    return s ? s->name : nullptr;
}

// Compiled code names a constructor's statics "kvl_Script_" + its script's
// name; the interpreter names them as the script: both are the same name.
const char* Unprefixed(const char* name) { return std::strncmp(name, "kvl_Script_", 11) == 0 ? name + 11 : name; }
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(Unprefixed(a), Unprefixed(b)) == 0; }

void F_IsInstanceof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, false);
    const char* name = ConstructorName(args);
    if (!name || RValue_GetKind(&args[0]) != KIND_OBJECT || !args[0].obj) return;
    const ZZObjectBase* o = args[0].obj;
    bool is = false;
    switch (o->objectKind) {
        case OBJECT_KIND_STRUCT:
            for (const ZZObjectBase* p = o->prototype; p && !is; p = p->prototype) is = SameName(p->className, name);
            break;
        case OBJECT_KIND_INSTANCE:
            is = g_InstanceServices.objectNameOf && SameName(g_InstanceServices.objectNameOf(o), name);
            break;
        case OBJECT_KIND_PROPERTY_PAIR: is = SameName("accessor", name); break;
        case OBJECT_KIND_METHOD: is = SameName("function", name); break;
        case OBJECT_KIND_WEAKREF: is = SameName("weakref", name); break;
        default: break;
    }
    Builtin_SetBool(result, is);
}

// ---- conversions -------------------------------------------------------------------------------

void F_Real(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x = RValue_GetKind(&args[0]) == KIND_REAL ? args[0].real : RValue_ToReal(&args[0]);
    Builtin_SetReal(result, x);
}

void F_Bool(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, RValue_ToBool(&args[0]));
}

void F_Int64(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int64_t n = RValue_ToInt64(&args[0]);
    RValue_Release(&result);
    result.i64 = n;
    result.flags = 0;
    result.kind = KIND_INT64;
}

// A plain number in pointer form: no element-reference stamp, so nothing that
// follows references ever follows it.
void F_Ptr(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const intptr_t p = RValue_ToPtr(&args[0]);
    RValue_Release(&result);
    result.i64 = int64_t(p);
    result.flags = 0;
    result.kind = KIND_PTR;
}

void F_HandleParse(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetUndefined(result);
    const char* text = ZZGS(args, 0);
    if (!text || std::strncmp(text, "ref ", 4) != 0) return;
    std::string rest = text + 4;
    const size_t space = rest.find(' ');
    if (space == std::string::npos) return;
    const int32_t type = RefType_FromName(rest.substr(0, space).c_str());
    if (type == -1) return;
    std::string index = rest.substr(space + 1);
    index = index.substr(0, index.find(' '));
    int32_t n = static_cast<int32_t>(std::strtol(index.c_str(), nullptr, 10));
    const bool numeric = !index.empty() && (std::isdigit(static_cast<unsigned char>(index[0])) || index[0] == '+' ||
                                            index[0] == '-');
    if (n == 0 && !numeric && (uint32_t(type) >> 24) == REFTYPE_GROUP_ASSET)
        n = Asset_FindByName(index.c_str(), type & 0xFFFFFF);
    if (!Ref_IsValid(type, n)) n = type == REFTYPE_INSTANCE ? -4 : -1;
    RValue_InitRef(&result, type, n);
}

// ---- weak references -----------------------------------------------------------------------------

void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_SetUndefined(result);
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_create");
        return;
    }
    ZZObjectBase* target = nullptr;
    if (RValue_GetKind(&args[0]) == KIND_OBJECT && args[0].obj) target = args[0].obj;
    else target = Instance_FirstOfTarget(Obj(self), Obj(other), ZZGI32(args, 0));
    if (!target) {
        Error_Raise("invalid argument passed to weak_ref_create");
        return;
    }
    auto* weak = new CWeakRef();
    weak->Bind(target);
    RValue_InitObject(&result, weak);
}

bool IsWeakRef(const RValue& v) {
    return RValue_GetKind(&v) == KIND_OBJECT && v.obj && v.obj->objectKind == OBJECT_KIND_WEAKREF;
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetUndefined(result);
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_alive");
        return;
    }
    if (IsWeakRef(args[0])) Builtin_SetBool(result, static_cast<CWeakRef*>(args[0].obj)->Alive());
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetUndefined(result);
    if (argc < 1 || argc > 3) {
        Error_Raise("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].kind != KIND_ARRAY) {
        Error_Raise("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const ArrayRecord* a = args[0].arr;
    if (!a || !a->elements) {
        Error_Raise("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int32_t length = a->length;
    const int32_t offset = argc >= 2 ? ZZGI32(args, 1) : 0;
    int64_t count = argc >= 3 ? ZZGI32(args, 2) : length;
    // A negative offset does not count from the end: it shortens the range.
    if (offset < 0) count += offset;
    const int32_t start = offset > 0 ? offset : 0;
    if (start >= length) return;
    if (start + count >= length) count = length - start;
    if (count <= 0) return;
    bool any = false, allWeak = true;
    for (int64_t i = start; i < start + count; ++i) {
        const RValue& e = a->elements[i];
        if (!IsWeakRef(e)) allWeak = false;
        else if (static_cast<CWeakRef*>(e.obj)->Alive()) any = true;
    }
    if (allWeak) Builtin_SetBool(result, any);
}

constexpr BuiltinFunctionEntry kTypeBuiltins[] = {
    {"is_bool", F_IsKind<KIND_BOOL>, 1},
    {"is_real", F_IsKind<KIND_REAL>, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_string", F_IsKind<KIND_STRING>, 1},
    {"is_array", F_IsKind<KIND_ARRAY>, 1},
    {"is_undefined", F_IsKind<KIND_UNDEFINED>, 1},
    {"is_int32", F_IsKind<KIND_INT32>, 1},
    {"is_int64", F_IsKind<KIND_INT64>, 1},
    {"is_ptr", F_IsKind<KIND_PTR>, 1},
    {"is_struct", F_IsStruct, 1},
    {"is_callable", F_IsCallable, 1},
    {"is_handle", F_IsHandle, 1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNan, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_Typeof, 1},
    {"instanceof", F_Instanceof, 1},
    {"is_instanceof", F_IsInstanceof, 2},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"handle_parse", F_HandleParse, 1},
    {"weak_ref_create", F_WeakRefCreate, 1},
    {"weak_ref_alive", F_WeakRefAlive, 1},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> TypeFunctions_Builtins() { return kTypeBuiltins; }
