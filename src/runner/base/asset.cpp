#include "runner/base/asset.h"

#include <cstring>

namespace {
AssetLookup g_lookups[ASSET_TYPE_COUNT];
}

const char* Asset_GetName(int32_t, int32_t) { return nullptr; }

void Asset_SetLookup(int32_t assetType, const AssetLookup& lookup) {
    if (assetType >= 0 && assetType < ASSET_TYPE_COUNT) g_lookups[assetType] = lookup;
}

void Asset_ClearLookups() {
    for (AssetLookup& l : g_lookups) l = AssetLookup{};
}

bool Asset_Exists(int32_t index, int32_t assetType) {
    if (assetType < 0 || assetType >= ASSET_TYPE_COUNT || !g_lookups[assetType].nameOf) return false;
    const char* name = g_lookups[assetType].nameOf(index);
    return name && std::strcmp(name, "<undefined>") != 0;
}

int32_t Asset_FindByName(const char* name, int32_t assetType) {
    if (!name || assetType < 0 || assetType >= ASSET_TYPE_COUNT || !g_lookups[assetType].findByName) return -1;
    return g_lookups[assetType].findByName(name);
}
