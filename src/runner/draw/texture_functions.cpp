#include "runner/draw/texture_functions.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/texture_group_sprites.h"
#include "runner/draw/vector_cache.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/json.h"
#include "runner/room/background.h"

namespace {

VectorSpriteCacheSettings g_cache;

// The page of a texture value: a valid id, else (past the ids) an entry
// handle's page.
const TexturePage* PageOfValue(double value) {
    if (value == -1) return nullptr;
    if (value >= 0 && value < Texture_Count()) return Texture_GetRecord(int32_t(value));
    const TexturePageEntry* e = TPE_FromHandle(value);
    return e ? Texture_GetRecord(TPE_TextureId(*e)) : nullptr;
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, Texture_GetUVWidth(double(ZZGPtrOrReal(args, 0))));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, Texture_GetUVHeight(double(ZZGPtrOrReal(args, 0))));
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double value = double(ZZGPtrOrReal(args, 0));
    // A plain texture id is no entry: the whole texture.
    const TexturePageEntry* e = value >= Texture_Count() ? TPE_FromHandle(value) : nullptr;
    TPE_UVArray(&result, e);
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t scale = ZZGI32(args, 0);
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_RaiseText("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    Image_SetGlobalTextureScale(scale);
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = int32_t(ZZGPtrOrReal(args, 0));
    // The device uploads on first use: being resident is all a preload asks.
    Texture_EnsureLoaded(id, false, false, false, true);
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = int32_t(ZZGPtrOrReal(args, 0));
    (void)ZZGI32(args, 1);
    // No residency budget orders pages here: the page is only requested.
    Texture_Get(id, false, false, false, true);
}

void F_TextureGroupAdd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    if (!name) return;
    if (TextureGroup_Find(name)) {
        Error_Raise("texturegroup_add(): error - texture group with name \"%s\" already exists\n", name);
        return;
    }
    std::vector<const RValue*> elements;
    if (RValue_GetKind(&args[1]) == KIND_ARRAY) {
        for (int32_t i = 0; i < RValue_ArrayLength(&args[1]); ++i)
            elements.push_back(RValue_ArrayElementPtr(&args[1], i));
    } else {
        elements.push_back(&args[1]);
    }
    // Everything is resolved before anything is made, so a refused element
    // leaves no half-made group behind.
    TextureGroup group;
    group.name = name;
    group.loadType = kTextureGroup_Added;
    for (const RValue* element : elements) {
        if (RValue_GetKind(element) == KIND_REF) {
            const int32_t id = ZZGRefChecked(element, 0, REFTYPE_BUFFER, nullptr, true, true);
            if (id < 0 || !Buffer_Get(id)) {
                Error_RaiseText("invalid buffer reference");
                return;
            }
            group.buffers.push_back(id);
            group.paths.emplace_back();
            continue;
        }
        const char* file = ZZGS(element, 0);
        std::string path;
        const bool found = file && ((LoadSave_SaveFileExists(file) && LoadSave_GetSavePath(file, &path)) ||
                                    (LoadSave_BundleFileExists(file) && LoadSave_GetBundlePath(file, &path)));
        if (!found) {
            Error_Raise("unable to find texture %s\n", file ? file : "");
            return;
        }
        group.buffers.push_back(-1);
        group.paths.push_back(path);
    }
    RValue parsed;
    RValue_InitUnset(&parsed);
    const RValue* description = &args[2];
    if (RValue_GetKind(&args[2]) != KIND_OBJECT) {
        const char* text = ZZGS(args, 2);
        std::string message;
        if (!Json_ParseText(&parsed, text ? text : "", &message)) {
            RValue_Release(&parsed);
            Error_Raise("json parsing error - %s", message.c_str());
            return;
        }
        description = &parsed;
    }
    int32_t groupIndex = -1;
    TextureGroup* made = TextureGroup_Alloc(&groupIndex);
    for (size_t i = 0; i < group.paths.size(); ++i) {
        if (group.buffers[i] >= 0) Buffer_Get(group.buffers[i])->refCount += 1;
        // Unloaded until asked for: the load manager reads the file or copies the buffer.
        const int32_t texture = Texture_CreateFromPageData(nullptr, 0, false);
        if (TexturePage* page = Texture_GetRecord(texture)) {
            page->textureGroup = groupIndex;
            page->dataFileIndex = -2;
        }
        group.textures.push_back(texture);
    }
    *made = std::move(group);
    made->inUse = true;
    // The sprites made stay even when a key was refused; the error comes after.
    std::string error;
    const bool ok = TextureGroup_AddDefinitions(made, description, &error);
    RValue_Release(&parsed);
    if (!ok) Error_Raise("%s", error.c_str());
}

void F_TextureGroupDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    int32_t index = -1;
    // Only groups added at run time can go; the data file's stay.
    RValue_AssignBool(&result, name && TextureGroup_Find(name, &index) && TextureGroup_Delete(index));
}

// The tileset's texture value: its entry's handle, or its texture id.
bool TilesetTexture(RValue* args, double* value, const TexturePageEntry** entry) {
    const int32_t index = ZZGI32(args, 0);
    if (!Background_Exists(index)) {
        Error_RaiseText("Trying to get texture from non-existing tileset.");
        return false;
    }
    const CBackground* b = Background_Get(index);
    auto* e = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(b->pageEntry));
    *entry = e;
    *value = e ? TPE_Handle(e) : b->textureId;
    return true;
}

void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double value = -1;
    const TexturePageEntry* e = nullptr;
    if (TilesetTexture(args, &value, &e)) RValue_AssignReal(&result, value);
}

void F_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double value = -1;
    const TexturePageEntry* e = nullptr;
    if (TilesetTexture(args, &value, &e)) TPE_UVArray(&result, e);
}

void F_CacheLimit(RValue&, CInstance*, CInstance*, int, RValue* args) { VectorSpriteCache_SetLimit(ZZGI32(args, 0)); }
void F_CacheGetLimit(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&r, g_cache.limit); }
void F_CacheGetUsed(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&r, g_cache.used); }
void F_CacheGetMaxUsed(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&r, g_cache.maxUsed); }
void F_CachePruneAge(RValue&, CInstance*, CInstance*, int, RValue* args) { g_cache.pruneAge = ZZGI64(args, 0); }
void F_CacheGetPruneAge(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(&r, double(g_cache.pruneAge));
}
void F_CachePruneFraction(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_cache.pruneFraction = std::clamp(ZZGF(args, 0), 0.0f, 1.0f);
}
void F_CacheGetPruneFraction(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(&r, g_cache.pruneFraction);
}
void F_CacheGetOldestAge(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignInt64(&r, VectorSpriteCache_OldestEntryAge());
}

const BuiltinFunctionEntry kTilesetBuiltins[] = {
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUVs, 1},
};

}  // namespace

void TPE_UVArray(RValue* result, const TexturePageEntry* e) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = e ? Texture_GetRecord(TPE_TextureId(*e)) : nullptr;
    if (!page) {
        RValue_CreateRealArray(result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    const float tw = page->texelWidth, th = page->texelHeight;
    const double uw = e->untrimmedWidth ? double(e->targetWidth) / e->untrimmedWidth : 1.0;
    const double uh = e->untrimmedHeight ? double(e->targetHeight) / e->untrimmedHeight : 1.0;
    RValue_CreateRealArray(result, 8, double(float(e->sourceX) * tw), double(float(e->sourceY) * th),
                           double(float(e->sourceX + e->sourceWidth) * tw),
                           double(float(e->sourceY + e->sourceHeight) * th), double(e->targetX), double(e->targetY),
                           uw, uh);
}

float Texture_GetUVWidth(double value) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = PageOfValue(value);
    return page && page->texelWidth > 0 ? float(page->width) * page->texelWidth : 1.0f;
}

float Texture_GetUVHeight(double value) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = PageOfValue(value);
    return page && page->texelHeight > 0 ? float(page->height) * page->texelHeight : 1.0f;
}

VectorSpriteCacheSettings& VectorSpriteCache_Settings() {
    KV_ASSERT(Thread_IsMain());
    return g_cache;
}

void TextureFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("texture_get_width", F_TextureGetWidth, 1, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1, 1);
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1, 1);
    Function_Add("texture_preload", F_TexturePreload, 1, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2, 1);
    Function_Add("texture_get_uvs", F_TextureGetUVs, 1, 1);
    Function_Add("texturegroup_add", F_TextureGroupAdd, 3, 1);
    Function_Add("texturegroup_delete", F_TextureGroupDelete, 1, 1);
}

void VectorSpriteCacheFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    VectorSpriteCache_Clear();
    g_cache = VectorSpriteCacheSettings{};
    Function_Add("vector_sprite_cache_limit", F_CacheLimit, 1, 1);
    Function_Add("vector_sprite_cache_get_limit", F_CacheGetLimit, 0, 1);
    Function_Add("vector_sprite_cache_get_used", F_CacheGetUsed, 0, 1);
    Function_Add("vector_sprite_cache_get_max_used", F_CacheGetMaxUsed, 0, 1);
    Function_Add("vector_sprite_cache_prune_age", F_CachePruneAge, 1, 1);
    Function_Add("vector_sprite_cache_get_prune_age", F_CacheGetPruneAge, 0, 1);
    Function_Add("vector_sprite_cache_prune_fraction", F_CachePruneFraction, 1, 1);
    Function_Add("vector_sprite_cache_get_prune_fraction", F_CacheGetPruneFraction, 0, 1);
    Function_Add("vector_sprite_cache_get_oldest_entry_age", F_CacheGetOldestAge, 0, 1);
}

std::span<const BuiltinFunctionEntry> TilesetTextureFunctions_Builtins() { return kTilesetBuiltins; }
