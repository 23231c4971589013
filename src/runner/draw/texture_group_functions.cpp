#include "runner/draw/texture_group_functions.h"

#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"

namespace {

bool IsString(const RValue* args, int32_t i) { return RValue_GetKind(&args[i]) == KIND_STRING; }

// The group a string argument names, or -1 (with the builtin's not-found line).
int32_t GroupOf(const RValue* args, const char* missing) {
    const char* name = ZZGS(args, 0);
    int32_t index = -1;
    if (!TextureGroup_Find(name, &index)) {
        if (missing) GameConsole.Output(missing, name ? name : "");
        return -1;
    }
    return index;
}

// A page with its own GPU texture whose device objects exist.
bool Ready(int32_t id) {
    const TexturePage* page = Texture_GetRecord(id);
    return page && !page->lent && page->texture && (page->texture->flags & kTextureFlag_Resident);
}

// Asks for the page and makes its device objects once it is there.
void Prefetch(int32_t id) {
    const TexturePage* page = Texture_Get(id, false, true, false, true);
    if (page && !page->lent && page->texture) GR_Texture_Prefetch(page->texture);
}

void Flush(int32_t id) {
    const TexturePage* page = Texture_GetRecord(id);
    if (page && !page->lent && page->texture) GR_Texture_Unbind(page->texture);
}

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double ready = 0;
    if (IsString(args, 0)) {
        const int32_t g = GroupOf(args, "texture_is_ready(): Texture group %s not found\n");
        if (const TextureGroup* group = TextureGroup_Get(g)) {
            ready = 1;
            for (const int32_t t : group->textures)
                if (!Ready(t)) ready = 0;
        }
    } else {
        ready = Ready(ZZGI32(args, 0)) ? 1 : 0;
    }
    RValue_AssignReal(&result, ready);
}

void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (IsString(args, 0)) {
        const int32_t g = GroupOf(args, "texture_prefetch(): Texture group %s not found\n");
        const TextureGroup* group = TextureGroup_Get(g);
        if (!group) return;
        const std::vector<int32_t> textures = group->textures;
        for (const int32_t t : textures) Prefetch(t);
        TextureGroup_UpdateStatus(g);
        return;
    }
    const int32_t id = ZZGI32(args, 0);
    Prefetch(id);
    if (const TexturePage* page = Texture_GetRecord(id)) TextureGroup_UpdateStatus(page->textureGroup);
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (IsString(args, 0)) {
        const int32_t g = GroupOf(args, "texture_flush(): Texture group %s not found\n");
        const TextureGroup* group = TextureGroup_Get(g);
        if (!group) return;
        TextureLoadManager::CancelGroupRequests(g, true);
        for (const int32_t t : group->textures) Flush(t);
        return;
    }
    const int32_t id = ZZGI32(args, 0);
    TextureLoadManager::CancelPageRequests(id, true);
    Flush(id);
}

// The four list builtins: one argument, the list as plain numbers.
template <std::vector<int32_t> TextureGroup::*List>
void ListOf(RValue& result, int argc, RValue* args, const char* usage) {
    RValue_AssignReal(&result, -1);
    if (argc != 1) {
        Error_RaiseText(usage);
        return;
    }
    const TextureGroup* group = TextureGroup_Find(ZZGS(args, 0));
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    if (!group) return;
    for (const int32_t v : group->*List) {
        RValue n{};
        n.kind = KIND_REAL;
        n.real = v;
        ArrayRecord_Append(array, &n);
    }
}

void F_GetTextures(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ListOf<&TextureGroup::textures>(r, argc, args, "texturegroup_get_textures() - needs the name of the texture group");
}
void F_GetSprites(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ListOf<&TextureGroup::sprites>(r, argc, args, "texturegroup_get_sprites() - needs the name of the texture group");
}
void F_GetFonts(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ListOf<&TextureGroup::fonts>(r, argc, args, "texturegroup_get_fonts() - needs the name of the texture group");
}
void F_GetTilesets(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ListOf<&TextureGroup::tilesets>(r, argc, args, "texturegroup_get_tilesets() - needs the name of the texture group");
}

void F_GetNames(RValue& result, CInstance*, CInstance*, int, RValue*) {
    std::vector<const char*> names;
    for (int32_t i = 0; i < TextureGroup_Count(); ++i)
        if (const TextureGroup* g = TextureGroup_Get(i)) names.push_back(g->name.c_str());
    if (names.empty()) return;  // stays undefined
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    for (const char* name : names) {
        RValue s{};
        RValue_SetStringCopy(&s, name);
        ArrayRecord_Append(array, &s);
        RValue_Release(&s);
    }
}

void F_Load(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (!IsString(args, 0)) return;
    const int32_t g = GroupOf(args, "texturegroup_load(): Texture group \"%s\" not found\n");
    if (g < 0) return;
    const bool prefetch = argc < 2 || ZZGB(args, 1);
    if (TextureLoadManager::LoadGroup(g, prefetch, TextureLoadManager::Asynchronous())) RValue_AssignReal(&result, 0);
}

void F_Unload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (!IsString(args, 0)) return;
    const int32_t g = GroupOf(args, "texturegroup_unload(): Texture group \"%s\" not found\n");
    if (g >= 0 && TextureLoadManager::UnloadGroup(g)) RValue_AssignReal(&result, 0);
}

void F_GetStatus(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (!IsString(args, 0)) return;
    const int32_t g = GroupOf(args, "texturegroup_get_status(): Texture group \"%s\" not found\n");
    if (g < 0) return;
    const int32_t status = TextureGroup_GetStatus(g);
    if (status == kTextureGroupStatus_None)
        GameConsole.Output("texturegroup_get_status(): Unable to determine the status of texture group \"%s\"\n",
                               ZZGS(args, 0));
    RValue_AssignReal(&result, status);
}

void F_SetMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(&result, -1);
    if (argc >= 1) TextureLoadManager::SetImplicitLoading(!ZZGB(args, 0));
    if (argc >= 2) {
        const bool debug = ZZGB(args, 1);
        TextureLoadManager::SetDebug(debug);
        if (debug)
            g_RunSettings.debugOverlayFlags |= 0x40000000u | 0x80u;
        else
            g_RunSettings.debugOverlayFlags &= ~0x80u;
    }
    if (argc >= 3) {
        int32_t sprite = ZZGI32(args, 2);
        if (!Sprite_Exists(sprite)) {
            GameConsole.Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                                   sprite);
            sprite = -1;
        }
        Texture_SetPlaceholderSprite(sprite);
    }
}

void F_Exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignBool(&result, IsString(args, 0) && TextureGroup_Find(ZZGS(args, 0)) != nullptr);
}

void F_DebugMessages(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GR_SetTextureDebugLevel(ZZGI32(args, 0));
    RValue_AssignReal(&result, -1);
}

const BuiltinFunctionEntry kBuiltins[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_GetTextures, 1},
    {"texturegroup_get_sprites", F_GetSprites, 1},
    {"texturegroup_get_fonts", F_GetFonts, 1},
    {"texturegroup_get_tilesets", F_GetTilesets, 1},
    {"texturegroup_get_names", F_GetNames, 0},
    {"texturegroup_load", F_Load, -1},
    {"texturegroup_unload", F_Unload, 1},
    {"texturegroup_get_status", F_GetStatus, 1},
    {"texturegroup_set_mode", F_SetMode, -1},
    {"texturegroup_exists", F_Exists, 1},
    {"texture_debug_messages", F_DebugMessages, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> TextureGroupFunctions_Builtins() { return kBuiltins; }
