#include "runner/run/script_functions.h"

#include <algorithm>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"

namespace {

bool IsMethod(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_METHOD;
}

// A method's function, or a number or script reference read without a range
// check (other kinds raise the type error).
int32_t CallableArg(RValue* args) {
    if (IsMethod(&args[0])) return Method_GetFunctionId(static_cast<const CScriptRef*>(args[0].obj));
    return ZZGRef(args, 0, REFTYPE_SCRIPT, Script_GetCount(), nullptr, true, false);
}

bool IsBuiltinId(int32_t id) { return id >= 0 && id < CALLABLE_SCRIPT_BASE && id < g_BuiltinFunctionCount; }

// A constructor run this way runs as a plain call: the pending-new counter
// reads 1 while it runs, and is put back however the call ends.
struct ConstructionScope {
    int32_t saved = g_PendingNewCounter;
    ConstructionScope() { g_PendingNewCounter = 1; }
    ~ConstructionScope() { g_PendingNewCounter = saved; }
};

// Runs script `id` into the result (its old value released), or raises.
void RunScript(RValue& result, int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (!Script_Exists(id) || id < CALLABLE_SCRIPT_BASE) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    RValue value;
    RValue_InitUnset(&value);
    value.kind = KIND_UNDEFINED;
    try {
        Script_Perform(id, self, other, argc, &value, args);
    } catch (...) {
        RValue_Release(&value);
        throw;
    }
    RValue_Release(&result);
    result = value;
}

// Called with nothing, the callable reads as undefined (and is refused).
struct AtLeastOne {
    RValue none{};
    RValue* args;
    AtLeastOne(RValue* given, int argc) : args(argc > 0 ? given : &none) { none.kind = KIND_UNDEFINED; }
};

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* given) {
    AtLeastOne a(given, argc);
    RValue* args = a.args;
    const int32_t id = CallableArg(args);
    const ConstructionScope construction;
    const int32_t n = argc > 0 ? argc - 1 : 0;
    if (IsBuiltinId(id)) {
        // The callee is the current builtin while it runs: errors name it.
        Script_Perform(id, self, other, n, &result, args + 1);
        return;
    }
    RunScript(result, id, self, other, n, args + 1);
}

void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* given) {
    AtLeastOne a(given, argc);
    RValue* args = a.args;
    const RValue* values = nullptr;
    int32_t count = 0;
    const bool isArray = argc >= 2 && RValue_GetKind(&args[1]) == KIND_ARRAY;
    if (isArray && args[1].arr && args[1].arr->elements) {
        values = args[1].arr->elements;
        count = args[1].arr->length;
    }
    if (argc >= 3) {
        const int32_t offset = ZZGI32(args, 2);
        if (offset < 0 || offset > count) {
            Error_Raise("array base offset %d is out of range 0..%d", offset, count);
            return;
        }
        if (values) values += offset;
        count -= offset;
    }
    // A negative count passes nothing.
    if (argc >= 4) count = std::max(0, std::min(ZZGI32(args, 3), count));
    if (argc >= 2 && !isArray) {
        Error_Raise("script_execute_ext : argument 2 is not an array");
        return;
    }
    const ConstructionScope construction;
    const int32_t id = CallableArg(args);
    std::vector<RValue> copies(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) RValue_Copy(&copies[size_t(i)], &values[i]);
    struct Release {
        std::vector<RValue>* copies;
        ~Release() {
            for (RValue& v : *copies) RValue_Release(&v);
        }
    } release{&copies};
    if (IsBuiltinId(id)) {
        // The current builtin stays this one: errors inside name it.
        Builtin_Invoke(&g_BuiltinFunctions[id], result, self, other, count, copies.data());
        return;
    }
    RunScript(result, id, self, other, count, copies.data());
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = ZZGRef(args, 0, REFTYPE_SCRIPT, Script_GetCount(), nullptr, true, true);
    Builtin_SetReal(result, id >= 0 && Script_Exists(id) ? 1 : 0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = nullptr;
    if (IsMethod(&args[0])) {
        const int32_t id = Method_GetFunctionId(static_cast<const CScriptRef*>(args[0].obj));
        if (id >= CALLABLE_SCRIPT_BASE && Script_Exists(id)) name = Script_GetName(id);
        else if (IsBuiltinId(id)) name = g_BuiltinFunctions[id].name;
        if (!name) return;
    } else {
        const int32_t id = CallableArg(args);
        if (id < 0) name = "<undefined>";
        else if (id >= CALLABLE_SCRIPT_BASE) name = Script_GetName(id);
        else if (id < g_BuiltinFunctionCount) name = g_BuiltinFunctions[id].name;
        else name = "<unknown>";
    }
    RValue_SetStringCopy(&result, name ? name : "<undefined>");
}

const BuiltinFunctionEntry kBuiltins[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> ScriptFunctions_Builtins() { return kBuiltins; }
