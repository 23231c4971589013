#include "runner/code/builtins.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include <alloca.h>

#include <vector>

#include <climits>
#include <string_view>
#include <unordered_map>

#include "runner/base/memory.h"
#include "runner/base/name_map.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"

BuiltinFunctionEntry* g_BuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;
BuiltinFunctionEntry* g_CurrentBuiltin = nullptr;

namespace {

// Name to index; the keys are the registrants' texts.
NameMap g_names;
// Builtins some code looked up by name: only those can be called (short of a
// number made up by a script).
std::vector<uint8_t> g_lookedUp;

int32_t MarkLookedUp(int32_t id) {
    if (id < 0) return id;
    if (size_t(id) >= g_lookedUp.size()) g_lookedUp.resize(size_t(id) + 1, 0);
    g_lookedUp[size_t(id)] = 1;
    return id;
}
FunctionIndexLookup g_extensionLookup = nullptr;
const ExtensionCallHandlers* g_extensionHandlers = nullptr;

// Most calls pass a handful of arguments; more go on the stack through alloca.
constexpr int kLocalArgs = 16;

// Makes a builtin current for the length of its call, also when an error
// leaves the call by an exception.
struct CurrentBuiltinScope {
    explicit CurrentBuiltinScope(BuiltinFunctionEntry* entry) : saved(g_CurrentBuiltin) { g_CurrentBuiltin = entry; }
    ~CurrentBuiltinScope() { g_CurrentBuiltin = saved; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;
    BuiltinFunctionEntry* saved;
};

}  // namespace

const char* Function_GetRecordName(const BuiltinFunctionEntry* entry) {
    return entry && entry->name ? entry->name : "Unknown Function";
}

void Function_Add(const char* name, BuiltinFunction function, int32_t argCount, int32_t /*flags*/) {
    if (g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) {
        g_BuiltinFunctionCapacity += BUILTIN_TABLE_STEP;
        g_BuiltinFunctions = static_cast<BuiltinFunctionEntry*>(KV_REALLOC(
            g_BuiltinFunctions, static_cast<uint64_t>(g_BuiltinFunctionCapacity) * sizeof(BuiltinFunctionEntry),
            false));
    }
    const int32_t index = g_BuiltinFunctionCount++;
    g_BuiltinFunctions[index] = {name, function, argCount};
    if (!name || !*name) return;

    // The name moves to the new entry before the error is raised, which may
    // leave this function by an exception.
    const bool twice = NameMap_Insert(&g_names, name, index);
    if (twice) Error_Raise("Function_Add being called twice for the same function name %s", name);
}

void Function_ReserveTable(int32_t count) {
    if (count > g_BuiltinFunctionCapacity) {
        g_BuiltinFunctions = static_cast<BuiltinFunctionEntry*>(
            KV_REALLOC(g_BuiltinFunctions, static_cast<uint64_t>(count) * sizeof(BuiltinFunctionEntry), false));
        g_BuiltinFunctionCapacity = count;
    }
    NameMap_Reserve(&g_names, count);
}

int32_t Function_FindBuiltin(const char* name) {
    const NameMapSlot* slot = name && *name ? NameMap_Find(&g_names, name) : nullptr;
    return slot ? MarkLookedUp(int32_t(slot->value)) : -1;
}

int32_t Function_FindBuiltin(const char* name, uint32_t hash) {
    const NameMapSlot* slot = name && *name ? NameMap_Find(&g_names, name, hash) : nullptr;
    return slot ? MarkLookedUp(int32_t(slot->value)) : -1;
}

bool Function_LookedUp(const char* name) {
    const NameMapSlot* slot = name && *name ? NameMap_Find(&g_names, name) : nullptr;
    const size_t id = slot ? size_t(slot->value) : SIZE_MAX;
    return id < g_lookedUp.size() && g_lookedUp[id];
}

bool Function_Find(const char* name, int32_t* id) {
    int32_t found = -1;
    bool ok = false;
    if (name && *name) {
        int32_t n;
        if ((n = Script_FindIndexByName(name)) >= 0 &&
            n < CALLABLE_EXTENSION_BASE - CALLABLE_SCRIPT_BASE) {
            found = CALLABLE_SCRIPT_BASE + n;
            ok = true;
        } else if (g_extensionLookup && (n = g_extensionLookup(name)) >= 0 && n <= INT32_MAX - CALLABLE_EXTENSION_BASE) {
            found = CALLABLE_EXTENSION_BASE + n;
            ok = true;
        } else if (const NameMapSlot* slot = NameMap_Find(&g_names, name)) {
            found = MarkLookedUp(int32_t(slot->value));
            ok = true;
        }
    }
    if (id) *id = found;
    return ok;
}

void Function_GetByIndex(int32_t index, const char** name, BuiltinFunction* function, int32_t* argCount) {
    if (index < 0 || index >= g_BuiltinFunctionCount) return;
    const BuiltinFunctionEntry& e = g_BuiltinFunctions[index];
    if (name) *name = e.name;
    if (function) *function = e.function;
    if (argCount) *argCount = e.argCount;
}

void Function_Replace(const char* name, BuiltinFunction function) {
    const NameMapSlot* slot = NameMap_Find(&g_names, name);
    if (!slot) return;
    BuiltinFunctionEntry& e = g_BuiltinFunctions[slot->value];
    e.function = function;
    e.leaf = e.leaf && function;  // the interpreter calls a leaf without looking
}

void Function_MarkLeaf(const char* name) {
    const int32_t id = Function_FindBuiltin(name);
    if (id >= 0 && g_BuiltinFunctions[id].function) g_BuiltinFunctions[id].leaf = true;
}

void Function_FreeTable() {
    if (g_BuiltinFunctions) KV_FREE(g_BuiltinFunctions);
    g_BuiltinFunctions = nullptr;
    g_BuiltinFunctionCount = 0;
    g_BuiltinFunctionCapacity = 0;
    g_CurrentBuiltin = nullptr;
    NameMap_Free(&g_names);
    g_lookedUp.clear();
}

void Builtin_Invoke(const BuiltinFunctionEntry* entry, RValue& result, CInstance* self, CInstance* other, int argc,
                    RValue* args) {
    if (argc < 0) argc = 0;
    const int registered = entry->argCount;
    if (registered <= argc) {
        entry->function(result, self, other, argc, args);
        return;
    }
    RValue local[kLocalArgs];
    RValue* padded =
        registered <= kLocalArgs ? local : static_cast<RValue*>(alloca(sizeof(RValue) * size_t(registered)));
    if (argc > 0) std::memcpy(static_cast<void*>(padded), args, sizeof(RValue) * size_t(argc));
    for (int i = argc; i < registered; ++i) {
        padded[i].i64 = 0;
        padded[i].flags = 0;
        padded[i].kind = KIND_UNDEFINED;
    }
    entry->function(result, self, other, argc, padded);
    if (argc > 0) std::memcpy(static_cast<void*>(args), padded, sizeof(RValue) * size_t(argc));
}

RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args) {
    if (argc < 0 || !args) argc = 0;
    RValue local[kLocalArgs];
    RValue* copies = argc <= kLocalArgs ? local : static_cast<RValue*>(alloca(sizeof(RValue) * argc));
    for (int i = 0; i < argc; ++i) RValue_CopyBits(&copies[i], args[i]);

    RValue_Release(&result);
    result.i64 = 0;
    result.flags = 0;
    result.kind = KIND_UNDEFINED;

    if (index < 0 || index >= g_BuiltinFunctionCount || !g_BuiltinFunctions[index].function) {
        Error_Raise("attempting to call invalid function with script index %d", index);
        return result;
    }
    BuiltinFunctionEntry* entry = &g_BuiltinFunctions[index];
    const CurrentBuiltinScope scope(entry);
    if (entry->argCount <= argc)
        entry->function(result, self, other, argc, copies);
    else
        Builtin_Invoke(entry, result, self, other, argc, copies);
    return result;
}

void Function_SetExtensionLookup(FunctionIndexLookup lookup) { g_extensionLookup = lookup; }

void Extension_SetCallHandlers(const ExtensionCallHandlers* handlers) { g_extensionHandlers = handlers; }

bool Function_ExtensionExists(int32_t index) {
    return g_extensionHandlers && g_extensionHandlers->exists && g_extensionHandlers->exists(index);
}

bool Extension_Call(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* values,
                    RValue* result) {
    return g_extensionHandlers && g_extensionHandlers->call &&
           g_extensionHandlers->call(self, other, index, argc, values, result);
}

// ---- callability ---------------------------------------------------------------------------------

bool Callable_IdExists(int32_t id) {
    if (id >= 0 && id < g_BuiltinFunctionCount) return true;
    if (id >= CALLABLE_SCRIPT_BASE && id < CALLABLE_EXTENSION_BASE) return Script_Exists(id);
    // Extension function 0 has the id 500000 itself, as Function_Find gives it.
    return id >= CALLABLE_EXTENSION_BASE && Function_ExtensionExists(id - CALLABLE_EXTENSION_BASE);
}

bool Callable_IdOfValue(const RValue* value, int32_t* id) {
    switch (RValue_GetKind(value)) {
        case KIND_REF:
            if (RefValue_Type(value->i64) != REFTYPE_SCRIPT) return false;
            *id = RefValue_Index(value->i64);
            return true;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: *id = RValue_ToInt32(value); return true;
        default: return false;
    }
}

bool Value_IsCallable(const RValue* value) {
    if (value->kind == KIND_OBJECT) return value->obj && value->obj->objectKind == OBJECT_KIND_METHOD;
    int32_t id;
    return Callable_IdOfValue(value, &id) && Callable_IdExists(id);
}

void Function_AddInOrder(std::span<const char* const> order,
                         std::span<const std::span<const BuiltinFunctionEntry>> families, int32_t flags) {
    std::unordered_map<std::string_view, const BuiltinFunctionEntry*> byName;
    for (const auto& family : families)
        for (const BuiltinFunctionEntry& b : family) byName.emplace(b.name, &b);
    for (const char* name : order) {
        auto it = byName.find(name);
        if (it == byName.end()) continue;
        Function_Add(it->second->name, it->second->function, it->second->argCount, flags);
        g_BuiltinFunctions[g_BuiltinFunctionCount - 1].leaf = it->second->leaf && it->second->function;
        byName.erase(it);
    }
    for (const auto& family : families)
        for (const BuiltinFunctionEntry& b : family)
            if (byName.erase(b.name)) {
                Function_Add(b.name, b.function, b.argCount, flags);
                g_BuiltinFunctions[g_BuiltinFunctionCount - 1].leaf = b.leaf && b.function;
            }
}
