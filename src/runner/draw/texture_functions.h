// The texture builtins of the graphics family: sizes and UVs of pages and
// page entries, the global texture scale, preloading, run-time texture
// groups, tileset textures (registered with the layer family) and the
// settings of the cache of rasterised vector sprites. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runner/code/builtins.h"

struct RValue;
struct TexturePageEntry;

// texture_get_width … texture_get_uvs, texturegroup_add, texturegroup_delete.
void TextureFunctions_Register();
// vector_sprite_cache_limit … vector_sprite_cache_get_oldest_entry_age.
void VectorSpriteCacheFunctions_Register();
// tileset_get_texture, tileset_get_uvs: their places are in the layer family.
std::span<const BuiltinFunctionEntry> TilesetTextureFunctions_Builtins();

// A fresh value becomes the eight numbers of an entry: its source rectangle
// as fractions of the page's device size, its target position and its
// trimmed fraction of the untrimmed size; 0, 0, 1, 1, 0, 0, 1, 1 with no
// entry or page.
void TPE_UVArray(RValue* result, const TexturePageEntry* entry);

// Fraction of the device texture that the page of a texture value (an id or
// an entry handle) covers; 1 for -1 and anything unknown.
float Texture_GetUVWidth(double value);
float Texture_GetUVHeight(double value);

// The vector sprite cache's settings as scripts set them.
struct VectorSpriteCacheSettings {
    int32_t limit = 33554432;
    float pruneFraction = 0.01f;
    int64_t pruneAge = 1800;
    int32_t used = 0, maxUsed = 0;
};
VectorSpriteCacheSettings& VectorSpriteCache_Settings();
