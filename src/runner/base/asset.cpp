#include "runner/base/asset.h"

#include <cstring>

#include "runner/base/asset_name_index.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {
AssetLookup g_lookups[ASSET_TYPE_COUNT];

// The searches of Asset_FindByName in its order, only the kinds that have one.
struct Search {
    int32_t kind;
    const AssetNameIndex* names;
    int32_t (*findHashed)(const char* name, uint32_t hash);
    int32_t (*findByName)(const char* name);
};
Search g_searches[ASSET_TYPE_COUNT];
int32_t g_searchCount = 0;

void MakeSearches() {
    static constexpr int32_t kOrder[] = {
        ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND,    ASSET_TILESET,  ASSET_PATH,      ASSET_FONT,
        ASSET_TIMELINE, ASSET_SCRIPT, ASSET_ROOM, ASSET_SHADER, ASSET_SEQUENCE, ASSET_ANIMCURVE,
        ASSET_PARTICLE_SYSTEM,
    };
    g_searchCount = 0;
    for (const int32_t k : kOrder)
        if (g_lookups[k].findHashed || g_lookups[k].findByName)
            g_searches[g_searchCount++] = {k, g_lookups[k].names, g_lookups[k].findHashed, g_lookups[k].findByName};
}

bool HasTable(int32_t kind) { return kind >= 0 && kind <= ASSET_TILESET && kind != ASSET_TILEMAP; }
}  // namespace

const char* Asset_KindName(int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    static const char* const kNames[] = {
        "object", "sprite",   "sound",         "room",           "path",         "script",  "font",
        "timeline", "shader", "sequence", "animation curve", "particle system", "unknown", "tile set",
    };
    return kind >= 0 && kind <= ASSET_TILESET ? kNames[kind] : "unknown";
}

const char* Asset_GetName(int32_t index, int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    if (index < 0 || !HasTable(kind) || !g_lookups[kind].nameOf) return nullptr;
    const char* name = g_lookups[kind].nameOf(index);
    return name && std::strcmp(name, "<undefined>") != 0 ? name : nullptr;
}

void Asset_SetLookup(int32_t kind, const AssetLookup& lookup) {
    KV_ASSERT(Thread_IsMain());
    if (kind >= 0 && kind < ASSET_TYPE_COUNT) g_lookups[kind] = lookup;
    MakeSearches();
}

void Asset_ClearLookups() {
    KV_ASSERT(Thread_IsMain());
    for (AssetLookup& l : g_lookups) l = AssetLookup{};
    g_searchCount = 0;
}

bool Asset_Exists(int32_t index, int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    if (kind < 0 || kind >= ASSET_TYPE_COUNT || !g_lookups[kind].nameOf) return false;
    const char* name = g_lookups[kind].nameOf(index);
    return name && std::strcmp(name, "<undefined>") != 0;
}

int32_t Asset_FindByName(const char* name, int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    if (!name || kind < 0 || kind >= ASSET_TYPE_COUNT || !g_lookups[kind].findByName) return -1;
    return g_lookups[kind].findByName(name);
}

int32_t Asset_FindByName(const char* name, int32_t* kind) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return -1;
    const uint32_t hash = AssetNameIndex::Hash(name);
    for (int32_t i = 0; i < g_searchCount; ++i) {
        const Search& s = g_searches[i];
        const int32_t index = s.names        ? s.names->Find(name, hash)
                              : s.findHashed ? s.findHashed(name, hash)
                                             : s.findByName(name);
        if (index < 0) continue;
        if (kind) *kind = s.kind;
        return index;
    }
    return -1;
}
void Asset_ListIds(int32_t kind, std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    out->clear();
    if (HasTable(kind) && g_lookups[kind].listIds) g_lookups[kind].listIds(out);
}

int32_t Asset_FromReferencePayload(int64_t payload, int32_t* kind) {
    KV_ASSERT(Thread_IsMain());
    const int32_t type = int32_t(uint64_t(payload) >> 32);
    if (type < ASSET_REFTYPE_BASE || type > ASSET_REFTYPE_BASE + ASSET_TILESET) return -1;
    if (kind) *kind = type - ASSET_REFTYPE_BASE;
    return int32_t(uint32_t(uint64_t(payload)));
}
