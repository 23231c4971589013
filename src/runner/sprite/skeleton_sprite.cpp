#include "runner/sprite/skeleton_sprite.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/sprite/sprite.h"

namespace {

SkeletonSpriteServices g_services;

// The pages a blob's atlas takes, in page order; count 0: pages load from files.
struct PendingPage {
    int32_t width, height, word;
    TexturePageEntry* entry;
};
std::vector<PendingPage> g_pending;
size_t g_pendingNext = 0;
// Set only while a sprite's atlas is disposed: page textures are released then.
bool g_releaseWindow = false;

char* ReadSaveOrBundle(const std::string& path, uint32_t* size) {
    if (LoadSave_SaveFileExists(path.c_str())) return LoadSave_ReadFile(path.c_str(), kSandboxMaxFileSize, size);
    return LoadSave_ReadBundleFile(path.c_str(), size);
}

void CreatePageTexture(skel::AtlasPage* page, const char* path) {
    if (page->atlas && page->atlas->owner) {
        // An asynchronous load: the page's file is read later.
        auto* queue = static_cast<SkeletonPageQueue*>(page->atlas->owner);
        queue->paths.emplace_back(path);
        queue->pages.push_back(page);
        return;
    }
    if (!g_pending.empty()) {
        const PendingPage& p = g_pending[g_pendingNext];
        auto* record = new SkeletonPageTexture{p.entry, -1, false};
        page->width = p.width;
        page->height = p.height;
        page->rendererObject = record;
        // Surplus pages reuse the last entry.
        if (g_pendingNext + 1 < g_pending.size()) ++g_pendingNext;
        return;
    }
    uint32_t size = 0;
    char* bytes = ReadSaveOrBundle(path, &size);
    if (!bytes) return;
    int32_t w = 0, h = 0;
    const int32_t id = g_services.textureFromFile
                           ? g_services.textureFromFile(reinterpret_cast<const uint8_t*>(bytes), size, &w, &h)
                           : -1;
    KV_FREE(bytes);
    if (id < 0) return;  // the page has no texture; its attachments are not drawn
    page->rendererObject = new SkeletonPageTexture{nullptr, id, false};
    page->width = w;
    page->height = h;
}

void DisposePageTexture(skel::AtlasPage* page) {
    if (!g_releaseWindow) return;
    auto* record = static_cast<SkeletonPageTexture*>(page->rendererObject);
    if (!record) return;
    if (record->textureId != -1 && !record->borrowed && g_services.freeTexture) g_services.freeTexture(record->textureId);
    delete record;
    page->rendererObject = nullptr;
}

void AppendString(int32_t list, const std::string& text) {
    CDS_List* l = DsList_Get(list);
    if (!l) return;
    RValue v{};
    RValue_SetStringCopy(&v, text.c_str());
    l->Add(&v);
    RValue_Release(&v);
}

}  // namespace

void SkeletonSprite_SetServices(const SkeletonSpriteServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_services = services;
}
const SkeletonSpriteServices& SkeletonSprite_Services() {
    KV_ASSERT(Thread_IsMain());
    return g_services;
}

void SkeletonSprite_InstallRuntimeHooks() {
    KV_ASSERT(Thread_IsMain());
    skel::SetAtlasTextureHooks({CreatePageTexture, DisposePageTexture});
}

int32_t SkeletonPage_TextureIndex(const skel::AtlasPage* page) {
    KV_ASSERT(Thread_IsMain());
    const auto* record = page ? static_cast<const SkeletonPageTexture*>(page->rendererObject) : nullptr;
    if (!record) return -1;
    if (record->pageEntry)
        return g_services.pageIndexOf ? g_services.pageIndexOf(record->pageEntry) : -1;
    return record->textureId;
}

bool CSkeletonSprite::ReadTexts(const char* json, const char* atlasText, uint32_t atlasLength,
                                const char* directory, SkeletonPageQueue* queue) {
    // A queued read (on any thread) only names its pages: the hooks stay as start-up set them.
    if (!queue) skel::SetAtlasTextureHooks({CreatePageTexture, DisposePageTexture});
    atlas = skel::Atlas_Create(atlasText, atlasLength, directory, queue);
    if (!atlas) {
        error = skel::Atlas_LastError();
        return false;
    }
    reader = skel::SkeletonJson_Create(atlas);
    data = skel::SkeletonJson_ReadSkeletonData(reader, json);
    if (!data) error = reader->error;
    return data != nullptr;
}

bool CSkeletonSprite::LoadFromChunk(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                    const uint8_t* records, uint32_t recordCount, const CSprite* sprite) {
    Free();
    error.clear();
    g_pending.clear();
    g_pendingNext = 0;
    for (uint32_t i = 0; i < recordCount; ++i) {
        int32_t w[3];
        std::memcpy(w, records + 12ull * i, 12);
        TexturePageEntry* entry =
            sprite && int32_t(i) < sprite->pageEntryCount ? sprite->pageEntries[i] : nullptr;
        g_pending.push_back({w[0], w[1], w[2], entry});
    }
    // The data file's image stays as it is: a second read of it must find the same bytes.
    std::string json(reinterpret_cast<const char*>(texts), jsonLength);
    std::string atlasText(reinterpret_cast<const char*>(texts) + jsonLength, atlasLength);
    Skeleton_Descramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    Skeleton_Descramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
    // Without records the pages would be read as files: give them the first frame instead.
    if (g_pending.empty())
        g_pending.push_back({1, 1, 0, sprite && sprite->pageEntryCount > 0 ? sprite->pageEntries[0] : nullptr});
    const bool ok = ReadTexts(json.c_str(), atlasText.data(), atlasLength, "", nullptr);
    g_pending.clear();
    return ok;
}

bool CSkeletonSprite::LoadFromChunkV1(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                      int32_t storedWord, int32_t width, int32_t height, const CSprite* sprite) {
    Free();
    error.clear();
    g_pending.clear();
    g_pendingNext = 0;
    g_pending.push_back(
        {width, height, storedWord, sprite && sprite->pageEntryCount > 0 ? sprite->pageEntries[0] : nullptr});
    std::string json(reinterpret_cast<const char*>(texts), jsonLength);
    std::string atlasText(reinterpret_cast<const char*>(texts) + jsonLength, atlasLength);
    Skeleton_Descramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    Skeleton_Descramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
    const bool ok = ReadTexts(json.c_str(), atlasText.data(), atlasLength, "", nullptr);
    g_pending.clear();
    return ok;
}

bool CSkeletonSprite::SplitPath(const char* path, std::string* name, std::string* directory) {
    if (!path) return false;
    const std::string p = path;
    const size_t dot = p.rfind('.');
    const size_t stop = dot == std::string::npos ? p.size() : dot;
    const size_t sep = stop == 0 ? std::string::npos : p.find_last_of("/\\", stop - 1);
    // A path without a folder separator names a file pair in the top folder.
    *directory = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
    const size_t nameAt = sep == std::string::npos ? 0 : sep + 1;
    *name = p.substr(nameAt, stop - nameAt);
    return !name->empty();
}

bool CSkeletonSprite::LoadFromFile(const char* path) {
    std::string name, directory;
    if (!SplitPath(path, &name, &directory)) return false;
    g_pending.clear();
    return LoadFiles(name, directory);
}

bool CSkeletonSprite::ReadQueued(const char* atlasText, uint32_t atlasLength, const char* json,
                                 const std::string& directory, SkeletonPageQueue* queue) {
    error.clear();
    return ReadTexts(json, atlasText, atlasLength, directory.c_str(), queue);
}

bool CSkeletonSprite::LoadFiles(const std::string& name, const std::string& directory) {
    Free();
    error.clear();
    uint32_t atlasSize = 0, jsonSize = 0;
    char* atlasText = ReadSaveOrBundle(directory + name + ".atlas", &atlasSize);
    char* json = ReadSaveOrBundle(directory + name + ".json", &jsonSize);
    bool ok = false;
    if (atlasText && json) {
        skel::SetAtlasTextureHooks({CreatePageTexture, DisposePageTexture});
        atlas = skel::Atlas_Create(atlasText, atlasSize, directory.c_str(), nullptr);
        if (atlas) {
            if (!atlas->regions.empty()) {
                const skel::AtlasRegion* r = atlas->regions[0];
                SystemConsole.Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
            }
            const skel::AtlasPage* pg = atlas->pages[0];
            SystemConsole.Output("First page name: %s, size: %d, %d\n", pg->name.c_str(), pg->width, pg->height);
            reader = skel::SkeletonJson_Create(atlas);
            data = skel::SkeletonJson_ReadSkeletonData(reader, json);
            if (data) {
                SystemConsole.Output("Default skin name: %s\n",
                                     data->defaultSkin ? data->defaultSkin->name.c_str() : "");
                ok = true;
            } else {
                error = reader->error;
                SystemConsole.Output("Error: %s\n", error.c_str());
            }
        } else {
            error = skel::Atlas_LastError();
            SystemConsole.Output("Error: %s\n", error.c_str());
        }
    }
    if (atlasText) KV_FREE(atlasText);
    if (json) KV_FREE(json);
    return ok;
}

void CSkeletonSprite::Free() {
    skel::SkeletonData_Dispose(data);
    data = nullptr;
    skel::SkeletonJson_Dispose(reader);
    reader = nullptr;
    skel::SkeletonClipping_Dispose(clipper);
    clipper = nullptr;
    if (atlas) {
        skel::SetAtlasTextureHooks({CreatePageTexture, DisposePageTexture});
        g_releaseWindow = true;
        skel::Atlas_Dispose(atlas);
        g_releaseWindow = false;
        atlas = nullptr;
    }
}

int32_t CSkeletonSprite::GetPageCount() const { return atlas ? int32_t(atlas->pages.size()) : 0; }

int32_t CSkeletonSprite::GetPageTexture(int32_t n) const {
    if (!atlas || atlas->pages.empty()) return -1;
    if (n <= 0 || size_t(n) >= atlas->pages.size()) n = 0;
    return SkeletonPage_TextureIndex(atlas->pages[n]);
}

void CSkeletonSprite::ListAnimations(int32_t list) const {
    if (!data) return;
    for (auto* a : data->animations) AppendString(list, a->name);
}
void CSkeletonSprite::ListSkins(int32_t list) const {
    if (!data) return;
    for (auto* s : data->skins) AppendString(list, s->name);
}
void CSkeletonSprite::ListBones(int32_t list) const {
    if (!data) return;
    for (auto* b : data->bones) AppendString(list, b->name);
}
void CSkeletonSprite::ListSlots(int32_t list) const {
    if (!data) return;
    for (auto* s : data->slots) AppendString(list, s->name);
}

void CSkeletonSprite::ListSlotData(int32_t list) const {
    if (!data || !DsList_Get(list)) return;
    for (auto* s : data->slots) {
        const std::string att = s->attachmentName.empty() ? "(none)" : s->attachmentName;
        const DsMapPair pairs[3] = {{"name", 0, s->name.c_str()},
                                    {"bone", 0, s->boneData->name.c_str()},
                                    {"attachment", 0, att.c_str()}};
        DsList_AddMap(list, CreateDsMap(3, pairs));
    }
}

std::vector<std::string> CSkeletonSprite::ListAttachmentsForSlot(const char* slot) const {
    std::vector<std::string> names;
    const int32_t index = skel::SkeletonData_FindSlotIndex(data, slot);
    if (index < 0) return names;
    for (auto* skin : data->skins)
        for (const auto& e : skin->entries)
            if (e.slotIndex == index) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
