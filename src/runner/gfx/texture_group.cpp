#include "runner/gfx/texture_group.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/buffer.h"
#include "runner/data/wad.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/buffer_table.h"

namespace {

std::vector<TextureGroup*> g_groups;  // slots; records never move
std::vector<int32_t> g_free;          // free slot indices, lowest last
void (*g_deleteAssets)(const TextureGroup&) = nullptr;

// A counted list of u32 values at a file offset, checked against the image.
bool ReadList(uint32_t at, std::vector<int32_t>* out) {
    if (uint64_t(at) + 4 > g_Wad.size) return false;
    const uint32_t n = Wad_Get32(g_Wad.image + at);
    if (uint64_t(at) + 4 + uint64_t(n) * 4 > g_Wad.size) return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = int32_t(Wad_Get32(g_Wad.image + at + 4 + 4 * i));
    return true;
}

bool ReadString(uint32_t at, std::string* out) {
    const char* text = nullptr;
    if (!Wad_String(at, &text)) return false;
    *out = text ? text : "";
    return true;
}

void ReleaseBuffers(TextureGroup& g) {
    for (const int32_t id : g.buffers) {
        IBuffer* b = id >= 0 ? Buffer_Get(id) : nullptr;
        if (!b) continue;
        if (--b->refCount < 0) GameConsole.Output("Decrementing buffer ref count to less than zero\n");
    }
    g.buffers.clear();
}

bool Resident(const TexturePage* page) { return page->texture && !page->lent; }

}  // namespace

bool TextureGroup_LoadInfo(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    TextureGroup_FreeAll();
    const WadPayload p{payload, length};
    if (!p.Has(0, 8)) return Wad_Fail("TGIN chunk too short for its version and count");
    const uint32_t version = p.U32(0);
    if (version > 1) return Wad_Fail("TGIN chunk: version %u, only versions 0 and 1 are read", version);
    const uint32_t count = p.U32(4);
    if (!p.Has(8, uint64_t(count) * 4)) return Wad_Fail("TGIN chunk: %u groups do not fit its %u bytes", count, length);
    std::vector<TextureGroup*> groups;
    auto fail = [&groups](uint32_t i) {
        for (TextureGroup* g : groups) delete g;
        return Wad_Fail("TGIN chunk: group %u lies outside the data file", i);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = p.U32(8 + 4 * i);
        if (uint64_t(at) + 32 > g_Wad.size) return fail(i);
        const uint8_t* e = g_Wad.image + at;
        auto* g = new TextureGroup;
        groups.push_back(g);
        if (!ReadString(Wad_Get32(e), &g->name) || !ReadString(Wad_Get32(e + 4), &g->directory) ||
            !ReadString(Wad_Get32(e + 8), &g->extension))
            return fail(i);
        g->loadType = Wad_Get32(e + 12);
        if (!ReadList(Wad_Get32(e + 16), &g->textures) || !ReadList(Wad_Get32(e + 20), &g->sprites) ||
            !ReadList(Wad_Get32(e + 24), &g->fonts) || !ReadList(Wad_Get32(e + 28), &g->tilesets))
            return fail(i);
        g->inUse = true;
        g->loaded = g->loadType == kTextureGroup_Default;
    }
    g_groups = std::move(groups);
    return true;
}

void TextureGroup_RemapTextures(const int32_t* idsOfEntries, uint32_t count) {
    KV_ASSERT(Thread_IsMain());
    for (TextureGroup* g : g_groups) {
        if (!g->inUse || g->loadType == kTextureGroup_Added) continue;
        for (int32_t& t : g->textures)
            if (t >= 0 && uint32_t(t) < count) t = idsOfEntries[t];
    }
}

void TextureGroup_AssignPages() {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_groups.size(); ++i) {
        const TextureGroup* g = g_groups[i];
        if (!g->inUse) continue;
        const bool internal = g->name.compare(0, 6, "__ZZ__") == 0;
        for (const int32_t t : g->textures) {
            TexturePage* page = Texture_GetRecord(t);
            if (!page) continue;
            page->textureGroup = int32_t(i);
            page->internalGroup = internal;
        }
    }
}

void TextureGroup_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (TextureGroup* g : g_groups) {
        if (g->inUse) ReleaseBuffers(*g);
        delete g;
    }
    g_groups.clear();
    g_free.clear();
}

int32_t TextureGroup_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_groups.size());
}

TextureGroup* TextureGroup_Find(const char* name, int32_t* index) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return nullptr;
    for (size_t i = 0; i < g_groups.size(); ++i) {
        if (g_groups[i]->inUse && strcasecmp(g_groups[i]->name.c_str(), name) == 0) {
            if (index) *index = int32_t(i);
            return g_groups[i];
        }
    }
    return nullptr;
}

TextureGroup* TextureGroup_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (index < 0 || index >= TextureGroup_Count() || !g_groups[size_t(index)]->inUse) return nullptr;
    return g_groups[size_t(index)];
}

TextureGroup* TextureGroup_FindByTexture(int32_t textureId, int32_t* index) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_groups.size(); ++i) {
        TextureGroup* g = g_groups[i];
        if (!g->inUse || std::find(g->textures.begin(), g->textures.end(), textureId) == g->textures.end()) continue;
        if (index) *index = int32_t(i);
        return g;
    }
    return nullptr;
}

void TextureGroup_UpdateStatus(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    TextureGroup* g = TextureGroup_Get(index);
    if (!g) return;
    g->loaded = g->fetched = true;
    g->error = false;
    bool complete = true;
    for (const int32_t t : g->textures) {
        const TexturePage* page = Texture_GetRecord(t);
        if (!page) {
            complete = false;
            break;
        }
        if (page->loadError != 0) g->error = true;
        if (!Resident(page)) {
            complete = false;
            break;
        }
        if (!(page->texture->flags & kTextureFlag_Resident)) g->fetched = false;
    }
    if (!complete) g->loaded = g->fetched = false;
}

int32_t TextureGroup_GetStatus(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    const TextureGroup* g = TextureGroup_Get(index);
    if (!g) return kTextureGroupStatus_None;
    if (g->fetched) return kTextureGroupStatus_Fetched;
    // A request that was reaped before every page came leaves the group unloaded.
    const bool pending = TextureLoadManager::FindGroupRequest(index, false) >= 0;
    if (g->loaded) return kTextureGroupStatus_Loaded;
    return pending ? kTextureGroupStatus_Loading : kTextureGroupStatus_Unloaded;
}

TextureGroup* TextureGroup_Alloc(int32_t* index) {
    KV_ASSERT(Thread_IsMain());
    for (;;) {
        if (g_free.empty()) {
            const int32_t first = TextureGroup_Count();
            for (int32_t i = 0; i < 5; ++i) g_groups.push_back(new TextureGroup);
            for (int32_t i = first + 4; i >= first; --i) g_free.push_back(i);
        }
        const int32_t slot = g_free.back();
        g_free.pop_back();
        TextureGroup* g = g_groups[size_t(slot)];
        if (g->inUse) {
            // Handing it out again would give two owners one record.
            GameConsole.Output("Trying to reuse texture group ID %d which is still in use!\n", slot);
            continue;
        }
        *g = TextureGroup{};
        g->inUse = true;
        if (index) *index = slot;
        return g;
    }
}

bool TextureGroup_Delete(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    TextureGroup* g = TextureGroup_Get(index);
    if (!g || g->loadType != kTextureGroup_Added) return false;
    TextureLoadManager::CancelGroupRequests(index, true);
    Graphics_Flush();
    for (const int32_t t : g->textures) {
        if (TexturePage* page = Texture_GetRecord(t)) {
            page->dataFileIndex = -1;  // a run-time page: its record is free again
            page->textureGroup = -1;
            Texture_Free(t);
        }
    }
    ReleaseBuffers(*g);
    g->paths.clear();
    if (g_deleteAssets) g_deleteAssets(*g);
    *g = TextureGroup{};
    g_free.push_back(index);
    // The lowest free slot is handed out first.
    std::sort(g_free.begin(), g_free.end(), std::greater<int32_t>());
    return true;
}

void TextureGroup_SetAssetDeleter(void (*deleteAssets)(const TextureGroup& group)) {
    KV_ASSERT(Thread_IsMain());
    g_deleteAssets = deleteAssets;
}

void Texture_NotifyGroup(int32_t textureId) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = Texture_GetRecord(textureId);
    if (page && page->textureGroup >= 0) TextureGroup_UpdateStatus(page->textureGroup);
}

const char* Texture_GroupName(int32_t textureId) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = Texture_GetRecord(textureId);
    const TextureGroup* g = page ? TextureGroup_Get(page->textureGroup) : nullptr;
    return g ? g->name.c_str() : nullptr;
}
