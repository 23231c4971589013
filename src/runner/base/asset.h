// Names of assets by type and index, for messages, the text of references and
// the parsing of references from text.
//
// The owners of the asset tables (objects, sprites, rooms, ...) install a
// lookup per asset type at start-up; a type without one has no assets here.
// Main thread only.
#pragma once
#include <cstdint>

// The name of the asset of that type (the low 24 bits of an asset reference
// type: object, sprite, sound, room, ...) at the index; null for a negative
// index or when the index names no such asset. Callers treat "<undefined>"
// like null. The text form of references still shows indexes: this answers
// nothing yet.
const char* Asset_GetName(int32_t index, int32_t assetType);

// One asset type's table, as its owner answers for it.
struct AssetLookup {
    // The name of an index, null or "<undefined>" when none.
    const char* (*nameOf)(int32_t index);
    // The index of the asset of that name, -1 when none.
    int32_t (*findByName)(const char* name);
};
constexpr int32_t ASSET_TYPE_COUNT = 16;
// Installs (or, with an empty lookup, removes) the lookup of an asset type.
void Asset_SetLookup(int32_t assetType, const AssetLookup& lookup);
void Asset_ClearLookups();
// Whether an asset of that type exists at the index, with a name.
bool Asset_Exists(int32_t index, int32_t assetType);
// The index of the asset of that type with that name, -1 when none.
int32_t Asset_FindByName(const char* name, int32_t assetType);
