#include "runner/run/asset_functions.h"

#include <cstring>
#include <string>

#include "runner/audio/audio_interface.h"
#include "runner/base/asset.h"
#include "runner/base/asset_name_index.h"
#include "runner/base/asset_tags.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/draw/font.h"
#include "runner/gfx/shader.h"
#include "runner/particle/particle_assets.h"
#include "runner/room/background.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/timeline.h"

namespace {

// ---- the tables' lookups ----

const char* ScriptOrBuiltinName(int32_t id) {
    if (id >= CALLABLE_SCRIPT_BASE) return Script_Exists(id) ? Script_GetName(id) : nullptr;
    if (id >= 0 && id < g_BuiltinFunctionCount) return g_BuiltinFunctions[id].name;
    return nullptr;
}

// Scripts first, then builtin functions unless the name is an internal one.
int32_t FindScriptOrBuiltinHashed(const char* name, uint32_t hash) {
    const int32_t script = Script_FindByName(name, hash);
    if (script >= 0) return script;
    if (std::strncmp(name, "@@", 2) == 0) return -1;
    return Function_FindBuiltin(name, hash);
}
int32_t FindScriptOrBuiltin(const char* name) { return FindScriptOrBuiltinHashed(name, AssetNameIndex::Hash(name)); }

// The tables' searches with the name hashed beforehand (the overloads need a
// plain function to point at).
int32_t FindObjectHashed(const char* n, uint32_t h) { return Object_FindIndexByName(n, h); }
int32_t FindSpriteHashed(const char* n, uint32_t h) { return Sprite_Find(n, h); }
int32_t FindRoomHashed(const char* n, uint32_t h) { return Room_FindByName(n, h); }
int32_t FindPathHashed(const char* n, uint32_t h) { return Path_FindByName(n, h); }
int32_t FindFontHashed(const char* n, uint32_t h) { return Font_FindByName(n, h); }
int32_t FindTimelineHashed(const char* n, uint32_t h) { return TimeLine_FindByName(n, h); }
int32_t FindShaderHashed(const char* n, uint32_t h) { return Shader_FindByName(n, h); }
int32_t FindTilesetHashed(const char* n, uint32_t h) { return Background_FindByName(n, h); }
int32_t FindParticleSystemHashed(const char* n, uint32_t h) { return ParticleResource_FindByName(n, h); }
int32_t FindObject(const char* n) { return Object_FindIndexByName(n); }
int32_t FindSprite(const char* n) { return Sprite_Find(n); }
int32_t FindRoom(const char* n) { return Room_FindByName(n); }
int32_t FindPath(const char* n) { return Path_FindByName(n); }
int32_t FindFont(const char* n) { return Font_FindByName(n); }
int32_t FindTimeline(const char* n) { return TimeLine_FindByName(n); }
int32_t FindShader(const char* n) { return Shader_FindByName(n); }
int32_t FindTileset(const char* n) { return Background_FindByName(n); }
int32_t FindParticleSystem(const char* n) { return ParticleResource_FindByName(n); }

const char* RoomName(int32_t index) { return Room_Find(index) ? Room_GetName(index) : nullptr; }
const char* SpriteName(int32_t index) { return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr; }
const char* ObjectName(int32_t index) { return Object_Exists(index) ? Object_GetName(index) : nullptr; }
const char* PathName(int32_t index) { return Path_Exists(index) ? Path_GetName(index) : nullptr; }
const char* FontName(int32_t index) { return Font_Exists(index) ? Font_GetName(index) : nullptr; }
const char* TimelineName(int32_t index) { return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr; }
const char* ShaderName(int32_t index) { return Shader_Exists(index) ? Shader_GetName(index) : nullptr; }
const char* TilesetName(int32_t index) { return Background_Exists(index) ? Background_GetName(index) : nullptr; }

// The audio library answers a name as a string of its own: kept here until
// the next sound's name is asked for, as every caller reads it at once.
const char* SoundName(int32_t index) {
    static std::string name;
    name = Audio_SoundGetName(index);
    return name.c_str();
}
void ListSounds(std::vector<int32_t>* out) { Audio_SoundList(out); }

const char* ParticleSystemName(int32_t index) {
    const CParticleSystemResource* asset = ParticleResource_Exists(index) ? ParticleResource_Get(index) : nullptr;
    return asset && asset->hasName ? asset->name.c_str() : nullptr;
}
void ListParticleSystems(std::vector<int32_t>* out) {
    for (int32_t i = 0; i < ParticleResource_Count(); ++i)
        if (ParticleResource_Exists(i)) out->push_back(i);
}

void ListSprites(std::vector<int32_t>* out) {
    for (int32_t i = 0; i < Sprite_TableSize(); ++i)
        if (Sprite_Exists(i)) out->push_back(i);
}
void ListRooms(std::vector<int32_t>* out) {
    for (int32_t i = 0; i < Room_Number(); ++i)
        if (Room_Find(i)) out->push_back(i);
}
void ListTimelines(std::vector<int32_t>* out) { TimeLine_GetIds(*out); }

// ---- builtins ----

void SetRef(RValue& result, int32_t kind, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    RValue_Release(&result);
    RValue_InitRef(&result, ASSET_REFTYPE_BASE + kind, index);
}

void PushRef(ArrayRecord* array, int32_t kind, int32_t index) {
    RValue v;
    RValue_InitRef(&v, ASSET_REFTYPE_BASE + kind, index);
    ArrayRecord_Append(array, &v);
}

void PushString(ArrayRecord* array, const char* text) {
    RValue v;
    RValue_NewStringRef(&v, text);
    ArrayRecord_Append(array, &v);
    RValue_Release(&v);
}

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    if (args[0].kind == KIND_REF) {
        if (RefValue_Type(args[0].i64) & ASSET_REFTYPE_BASE) Builtin_SetReal(result, double(uint32_t(args[0].i64)));
        return;
    }
    int32_t kind = -1;
    const int32_t index = Asset_FindByName(ZZGS(args, 0), &kind);
    if (index >= 0) SetRef(result, kind, index);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    if (args[0].kind == KIND_REF) {
        const int32_t type = RefValue_Type(args[0].i64);
        if (type & ASSET_REFTYPE_BASE) Builtin_SetReal(result, double(type & 0xFF));
        return;
    }
    int32_t kind = -1;
    if (Asset_FindByName(ZZGS(args, 0), &kind) >= 0) Builtin_SetReal(result, kind);
}

void F_AssetGetIds(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t kind = ZZGI32(args, 0);
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    std::vector<int32_t> ids;
    Asset_ListIds(kind, &ids);
    for (const int32_t id : ids) PushRef(array, kind, id);
}

// The steps the six asset tag builtins share: the argument count, then the
// asset from a name, a reference or an index with its kind. False when the
// builtin stops (an error was raised).
bool ResolveTaggedAsset(const char* name, int argc, RValue* args, int32_t maxArgs, int32_t* index, int32_t* kind) {
    if (argc < maxArgs - 1 || argc > maxArgs) {
        Error_Raise("%s() - wrong number of arguments", name);
        return false;
    }
    const uint32_t k = RValue_GetKind(&args[0]);
    const bool hasKind = argc == maxArgs;
    const bool byName = k == KIND_STRING, byRef = k == KIND_REF;
    if (!byName && !byRef && !hasKind) {
        Error_Raise("%s() - asset type argument is required for numeric asset indexes", name);
        return false;
    }
    *kind = -1;
    if (byName) *index = Asset_FindByName(RValue_StringText(&args[0]), kind);
    else if (byRef) *index = Asset_FromReferencePayload(args[0].i64, kind);
    else {
        *index = ZZGI32(args, 0);
        *kind = ZZGI32(args, maxArgs - 1);
        return true;
    }
    if (*index >= 0 && hasKind) {
        const int32_t given = ZZGI32(args, maxArgs - 1);
        if (given != *kind) {
            const char* assetName = Asset_GetName(*index, *kind);
            Error_Raise("%s() - asset '%s' is a %s, but optional asset type argument specified a %s", name,
                        assetName ? assetName : "", Asset_KindName(*kind), Asset_KindName(given));
            return false;
        }
    }
    return true;
}

void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    int32_t index, kind;
    if (!ResolveTaggedAsset("asset_get_tags", argc, args, 2, &index, &kind)) return;
    std::vector<const char*> tags;
    TagManager::GetTags(index, kind, &tags);
    for (const char* t : tags) PushString(array, t);
}

// The four builtins that take tags: the shared steps, then the store.
template <bool (*Apply)(int32_t, int32_t, const std::vector<const char*>&)>
void TagsBuiltin(const char* name, const char* listName, RValue& result, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    int32_t index, kind;
    if (!ResolveTaggedAsset(name, argc, args, 3, &index, &kind)) return;
    std::vector<const char*> tags;
    if (!Asset_ReadStringList(args, 1, listName, &tags)) return;
    Builtin_SetReal(result, Apply(index, kind, tags) ? 1 : 0);
}

bool AddTags(int32_t i, int32_t k, const std::vector<const char*>& t) {
    return TagManager::AddTags(i, k, t.data(), int32_t(t.size()));
}
bool RemoveTags(int32_t i, int32_t k, const std::vector<const char*>& t) {
    return TagManager::RemoveTags(i, k, t.data(), int32_t(t.size()));
}
bool HasAllTags(int32_t i, int32_t k, const std::vector<const char*>& t) {
    return TagManager::HasTag(i, k, t.data(), int32_t(t.size()), true);
}
bool HasAnyTag(int32_t i, int32_t k, const std::vector<const char*>& t) {
    return TagManager::HasTag(i, k, t.data(), int32_t(t.size()), false);
}

void F_AssetAddTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TagsBuiltin<AddTags>("asset_add_tags", "asset_add_tags", result, argc, args);
}
void F_AssetRemoveTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TagsBuiltin<RemoveTags>("asset_remove_tags", "asset_remove_tags", result, argc, args);
}
void F_AssetHasTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TagsBuiltin<HasAllTags>("asset_has_tags", "asset_has_tag", result, argc, args);
}
void F_AssetHasAnyTag(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TagsBuiltin<HasAnyTag>("asset_has_any_tag", "asset_has_tag", result, argc, args);
}

void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    int32_t index, kind;
    if (!ResolveTaggedAsset("asset_clear_tags", argc, args, 2, &index, &kind)) return;
    Builtin_SetReal(result, TagManager::ClearTags(index, kind) ? 1 : 0);
}

// The assets that carry any of the tags (argument 0), of a kind or of any.
bool TaggedAssets(const char* name, int argc, int32_t wanted, RValue* args, int32_t kind,
                  std::vector<TaggedAsset>* out) {
    if (argc != wanted) {
        Error_Raise("%s() - wrong number of arguments", name);
        return false;
    }
    std::vector<const char*> tags;
    if (!Asset_ReadStringList(args, 0, name, &tags)) return false;
    TagManager::GetAssets(tags.data(), int32_t(tags.size()), kind, out);
    return true;
}

void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    std::vector<TaggedAsset> assets;
    const int32_t kind = argc == 2 ? ZZGI32(args, 1) : -1;
    if (!TaggedAssets("tag_get_asset_ids", argc, 2, args, kind, &assets)) return;
    for (TaggedAsset a : assets) {
        // A script's tags may be kept under its slot: the reference carries
        // its callable number.
        if (a.kind == ASSET_SCRIPT) a.index = Asset_FindByName(Script_GetName(a.index), ASSET_SCRIPT);
        // With kind -1 each reference carries its asset's own kind.
        PushRef(array, a.kind, a.index);
    }
}

void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    std::vector<TaggedAsset> assets;
    if (!TaggedAssets("tag_get_assets", argc, 1, args, -1, &assets)) return;
    for (const TaggedAsset& a : assets)
        if (const char* name = Asset_GetName(a.index, a.kind)) PushString(array, name);
}

const BuiltinFunctionEntry kBuiltins[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
    {"asset_get_ids", F_AssetGetIds, 1},
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},
    {"asset_add_tags", F_AssetAddTags, 2},
    {"asset_remove_tags", F_AssetRemoveTags, 2},
    {"asset_has_tags", F_AssetHasTags, 2},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},
};

}  // namespace

void AssetFunctions_InstallLookups() {
    Asset_SetLookup(ASSET_OBJECT, {ObjectName, FindObject, Object_ListIndices, FindObjectHashed, Object_NameIndex()});
    Asset_SetLookup(ASSET_SPRITE, {SpriteName, FindSprite, ListSprites, FindSpriteHashed});
    Asset_SetLookup(ASSET_SOUND, {SoundName, Audio_Find, ListSounds});
    Asset_SetLookup(ASSET_ROOM, {RoomName, FindRoom, ListRooms, FindRoomHashed, Room_NameIndex()});
    Asset_SetLookup(ASSET_PATH, {PathName, FindPath, Path_GetIds, FindPathHashed, Path_NameIndex()});
    Asset_SetLookup(ASSET_SCRIPT, {ScriptOrBuiltinName, FindScriptOrBuiltin, Script_ListIds, FindScriptOrBuiltinHashed});
    Asset_SetLookup(ASSET_FONT, {FontName, FindFont, Font_ListIndices, FindFontHashed, Font_NameIndex()});
    Asset_SetLookup(ASSET_TIMELINE,
                    {TimelineName, FindTimeline, ListTimelines, FindTimelineHashed, TimeLine_NameIndex()});
    Asset_SetLookup(ASSET_SHADER, {ShaderName, FindShader, Shader_ListIndices, FindShaderHashed, Shader_NameIndex()});
    Asset_SetLookup(ASSET_TILESET,
                    {TilesetName, FindTileset, Background_ListExisting, FindTilesetHashed, Background_NameIndex()});
    Asset_SetLookup(ASSET_PARTICLE_SYSTEM, {ParticleSystemName, FindParticleSystem, ListParticleSystems,
                                            FindParticleSystemHashed, ParticleResource_NameIndex()});
}

bool Asset_ReadStringList(const RValue* args, int32_t i, const char* caller, std::vector<const char*>* out) {
    out->clear();
    const RValue* v = &args[i];
    const uint32_t kind = RValue_GetKind(v);
    if (kind == KIND_STRING) {
        out->push_back(RValue_StringText(v));
        return true;
    }
    if (kind != KIND_ARRAY) {
        SystemConsole.Output("%s: parameter %d should be string or array of strings\n", caller, i + 1);
        return false;
    }
    const ArrayRecord* array = v->arr;
    if (!array || !array->elements || array->length <= 0) {
        SystemConsole.Output("%s: array parameter %d invalid\n", caller, i + 1);
        return false;
    }
    for (int32_t n = 0; n < array->length; ++n)
        if (array->elements[n].kind == KIND_STRING) out->push_back(RValue_StringText(&array->elements[n]));
    return true;
}

std::span<const BuiltinFunctionEntry> AssetFunctions_Builtins() { return kBuiltins; }
