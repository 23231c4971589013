#include "runner/core/builtin_vars.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/base/name_map.h"

BuiltinVariableEntry g_BuiltinVariables[BUILTIN_VAR_MAX_COUNT];
int32_t g_BuiltinVariableCount = 0;
int32_t BuiltinVar_InstanceCount = 0;

namespace {

// Name to id; the keys are the entries' own copies.
NameMap g_names;
BuiltinVarFamilies g_families{};

void Run(void (*family)()) {
    if (family) family();
}

}  // namespace

void BuiltinVar_SetFamilies(const BuiltinVarFamilies& families) { g_families = families; }

void BuiltinVar_Init() {
    BuiltinVar_FreeTable();
    NameMap_Init(&g_names);
    Run(g_families.instanceVariables);
    BuiltinVar_InstanceCount = g_BuiltinVariableCount;
    Run(g_families.globalVariables);
    Run(g_families.systemVariables);
    Run(g_families.rollbackVariables);
    Run(g_families.wallpaperVariables);
}

void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t flags) {
    if (!name || !*name) return;
    if (g_BuiltinVariableCount >= BUILTIN_VAR_MAX_COUNT) {
        // Shown in a message box once the window layer offers one; start-up
        // goes on without the variable.
        SystemConsole.Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    BuiltinVariableEntry& e = g_BuiltinVariables[g_BuiltinVariableCount];
    if (e.name) KV_FREE(e.name);
    const size_t length = std::strlen(name);
    e.name = static_cast<char*>(KV_ALLOC(length + 1, false));
    std::memcpy(e.name, name, length + 1);
    e.getter = getter;
    e.setter = setter;
    e.settable = setter != nullptr;
    e.anyScope = (flags & kBuiltinVar_AnyScope) != 0;
    // The lookup keys on the table's copy, so registrants may pass any text.
    NameMap_Insert(&g_names, e.name, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
}

int32_t BuiltinVar_Find(const char* name) {
    const NameMapSlot* slot = NameMap_Find(&g_names, name);
    return slot ? slot->value : -1;
}

int32_t BuiltinVar_Find(const char* name, uint32_t hash) {
    const NameMapSlot* slot = NameMap_Find(&g_names, name, hash);
    return slot ? slot->value : -1;
}

const char* BuiltinVar_GetName(int32_t id) {
    if (id < 0 || id >= g_BuiltinVariableCount || !g_BuiltinVariables[id].name) return "<unknown built-in variable>";
    return g_BuiltinVariables[id].name;
}

bool BuiltinVar_Get(CInstance* self, int32_t id, int32_t index, RValue& result) {
    result.kind = KIND_UNSET;
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinVariableCount)) return false;
    const BuiltinVarGetter getter = g_BuiltinVariables[id].getter;
    return getter && getter(self, index, result);
}

bool BuiltinVar_Set(CInstance* self, int32_t id, int32_t index, RValue* value) {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinVariableCount)) return false;
    const BuiltinVarSetter setter = g_BuiltinVariables[id].setter;
    return setter && setter(self, index, value);
}

void BuiltinVar_FreeTable() {
    for (BuiltinVariableEntry& e : g_BuiltinVariables) {
        if (e.name) KV_FREE(e.name);
        e = {};
    }
    g_BuiltinVariableCount = 0;
    BuiltinVar_InstanceCount = 0;
    NameMap_Free(&g_names);
}
