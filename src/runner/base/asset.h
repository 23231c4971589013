// Names of assets by type and index, for messages and the text of references.
#pragma once
#include <cstdint>

// The name of the asset of that type (the low 24 bits of an asset reference
// type: object, sprite, sound, room, ...) at the index; null for a negative
// index or when the index names no such asset. Callers treat "<undefined>"
// like null. No asset table answers here, so every lookup gives null.
const char* Asset_GetName(int32_t index, int32_t assetType);
