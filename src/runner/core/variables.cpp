#include "runner/core/variables.h"

#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/name_map.h"
#include "runner/core/builtin_vars.h"

namespace {

// Entry n names user id VARIABLE_USER_BASE + n; null where the link table left
// a gap. The table owns the copies; the name lookup keys on the same copies.
char** g_names = nullptr;
int32_t g_length = 0;
int32_t g_capacity = 0;
NameMap g_lookup;
uint32_t g_generation = 1;

// A loader's size hint is only a reservation; the table grows past it.
constexpr int32_t kMaxReserve = 65536;

char* Copy(const char* name) {
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(KV_ALLOC(n + 1, false));
    std::memcpy(copy, name, n + 1);
    return copy;
}

void Reserve(int32_t capacity) {
    if (capacity <= g_capacity) return;
    g_names = static_cast<char**>(KV_REALLOC(g_names, static_cast<uint64_t>(capacity) * sizeof(char*), false));
    for (int32_t i = g_capacity; i < capacity; ++i) g_names[i] = nullptr;
    g_capacity = capacity;
}

// Stores a copy of the name at position n (free, within the user limit) and
// returns its id.
int32_t Store(const char* name, int32_t n) {
    if (n >= g_capacity) {
        int64_t grown = (static_cast<int64_t>(g_capacity) * 3 + 2) / 2;
        if (grown <= n) grown = static_cast<int64_t>(n) + 1;
        if (grown > VARIABLE_USER_LIMIT - VARIABLE_USER_BASE) grown = VARIABLE_USER_LIMIT - VARIABLE_USER_BASE;
        Reserve(static_cast<int32_t>(grown));
    }
    char* copy = Copy(name);
    g_names[n] = copy;
    if (g_length <= n) g_length = n + 1;
    const int32_t id = VARIABLE_USER_BASE + n;
    NameMap_Insert(&g_lookup, copy, id);
    // The id may have been asked for before it had this name.
    if (++g_generation == 0) g_generation = 1;
    return id;
}

int32_t AddNew(const char* name) {
    if (g_length >= VARIABLE_USER_LIMIT - VARIABLE_USER_BASE) return -1;
    return Store(name, g_length);
}

int32_t UserId(const char* name) {
    const NameMapSlot* slot = NameMap_Find(&g_lookup, name);
    return slot ? slot->value : -1;
}
int32_t UserId(const char* name, uint32_t hash) {
    const NameMapSlot* slot = NameMap_Find(&g_lookup, name, hash);
    return slot ? slot->value : -1;
}

}  // namespace

void Variable_Free() {
    for (int32_t i = 0; i < g_length; ++i)
        if (g_names[i]) KV_FREE(g_names[i]);
    if (g_names) KV_FREE(g_names);
    g_names = nullptr;
    g_length = 0;
    g_capacity = 0;
    NameMap_Free(&g_lookup);
    if (++g_generation == 0) g_generation = 1;
}

uint32_t Variable_TablesGeneration() { return g_generation; }

void Variable_InitTables(int32_t /*slotCount*/, int32_t nameCount, int32_t /*third*/) {
    KV_ASSERT(Thread_IsMain());
    Variable_Free();
    NameMap_Init(&g_lookup);
    if (nameCount > kMaxReserve) nameCount = kMaxReserve;
    if (nameCount > 0) Reserve(nameCount);
}

int32_t Variable_FindOrAddId(const char* name) {
    if (!name) return -1;
    const int32_t user = UserId(name);
    if (user >= 0) return user;
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    return AddNew(name);
}

int32_t Variable_FindOrAddSlot(const char* name, int32_t /*kind*/, int32_t /*id*/) {
    return Variable_FindOrAddId(name);
}

int32_t Variable_FindCompiledId(const char* name) {
    if (!name) return -1;
    const int32_t known = Variable_FindMemberId(name);
    return known >= 0 ? known : AddNew(name);
}

int32_t Variable_FindMemberId(const char* name) {
    if (!name) return -1;
    // Both tables are name maps: one hash serves the two lookups.
    const uint32_t hash = NameMap_Hash(name);
    const int32_t builtin = BuiltinVar_Find(name, hash);
    return builtin >= 0 ? builtin : UserId(name, hash);
}

int32_t Variable_FindUserId(const char* name) { return UserId(name); }

int32_t Variable_FindId(const char* name) {
    const int32_t user = UserId(name);
    return user >= 0 ? user : BuiltinVar_Find(name);
}

int32_t Variable_FindForDebugger(const char* name, int32_t kind) {
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 4:
            return UserId(name);
        default:
            return -1;
    }
}

bool Variable_AddName(const char* name, int32_t id) {
    if (!name || id < VARIABLE_USER_BASE || id >= VARIABLE_USER_LIMIT) return false;
    const int32_t n = id - VARIABLE_USER_BASE;
    const int32_t known = UserId(name);
    if (known >= 0) return known == id;
    if (BuiltinVar_Find(name) >= 0) return false;
    if (n < g_length && g_names[n]) return false;
    Store(name, n);
    return true;
}

const char* Variable_GetName(int32_t id) {
    if (id < VARIABLE_USER_BASE) return BuiltinVar_GetName(id);
    const int64_t n = static_cast<int64_t>(id) - VARIABLE_USER_BASE;
    if (n < g_length && g_names[n]) return g_names[n];
    return "<unknown variable>";
}

int32_t Variable_UserCount() { return g_length; }
