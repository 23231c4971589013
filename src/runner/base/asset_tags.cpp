#include "runner/base/asset_tags.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {

struct AssetEntry {
    uint32_t key;
    std::vector<int32_t> tags;  // ids into g_tagNames
};

std::vector<std::string> g_tagNames;
std::unordered_map<std::string, int32_t> g_tagIds;
std::vector<AssetEntry> g_assets;  // in the order the store first saw each
std::unordered_map<uint32_t, size_t> g_assetSlots;

// The kind in the top 8 bits, the index in the low 24.
uint32_t Key(int32_t index, int32_t kind) { return (uint32_t(kind) << 24) | (uint32_t(index) & 0xFFFFFFu); }

AssetEntry* Find(int32_t index, int32_t kind) {
    auto it = g_assetSlots.find(Key(index, kind));
    return it == g_assetSlots.end() ? nullptr : &g_assets[it->second];
}

int32_t TagId(const char* name) {
    auto it = g_tagIds.find(name);
    return it == g_tagIds.end() ? -1 : it->second;
}

// The id of a tag text, made known when new.
int32_t MakeTagId(const char* name) {
    int32_t id = TagId(name);
    if (id >= 0) return id;
    id = int32_t(g_tagNames.size());
    g_tagNames.emplace_back(name);
    g_tagIds.emplace(g_tagNames.back(), id);
    return id;
}

// The ids of the names the store knows; `dropped` tells whether any was not.
std::vector<int32_t> KnownIds(const char* const* names, int32_t count, bool* dropped) {
    std::vector<int32_t> ids;
    *dropped = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = names[i] ? TagId(names[i]) : -1;
        if (id < 0) *dropped = true;
        else ids.push_back(id);
    }
    return ids;
}

bool Carries(const AssetEntry& e, int32_t id) { return std::find(e.tags.begin(), e.tags.end(), id) != e.tags.end(); }

}  // namespace

bool TagManager::AddTags(int32_t index, int32_t kind, const char* const* names, int32_t count) {
    if (index < 0) return false;
    AssetEntry* e = Find(index, kind);
    if (!e) {
        g_assetSlots.emplace(Key(index, kind), g_assets.size());
        g_assets.push_back({Key(index, kind), {}});
        e = &g_assets.back();
    }
    bool grew = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!names[i] || !*names[i]) continue;
        const int32_t id = MakeTagId(names[i]);
        if (Carries(*e, id)) continue;
        e->tags.push_back(id);
        grew = true;
    }
    return grew;
}

bool TagManager::RemoveTags(int32_t index, int32_t kind, const char* const* names, int32_t count) {
    AssetEntry* e = index < 0 ? nullptr : Find(index, kind);
    if (!e) return false;
    bool removed = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = names[i] ? TagId(names[i]) : -1;
        auto it = std::find(e->tags.begin(), e->tags.end(), id);
        if (id < 0 || it == e->tags.end()) continue;
        // The last tag moves into the gap.
        *it = e->tags.back();
        e->tags.pop_back();
        removed = true;
    }
    return removed;
}

bool TagManager::ClearTags(int32_t index, int32_t kind) {
    AssetEntry* e = index < 0 ? nullptr : Find(index, kind);
    if (!e) return false;
    e->tags.clear();
    return true;
}

bool TagManager::HasTag(int32_t index, int32_t kind, const char* const* names, int32_t count, bool all) {
    const AssetEntry* e = Find(index, kind);
    if (!e) return false;
    bool dropped;
    const std::vector<int32_t> ids = KnownIds(names, count, &dropped);
    if (all) {
        if (dropped) return false;
        for (int32_t id : ids)
            if (!Carries(*e, id)) return false;
        return true;
    }
    for (int32_t id : ids)
        if (Carries(*e, id)) return true;
    return false;
}

bool TagManager::GetTags(int32_t index, int32_t kind, std::vector<const char*>* out) {
    out->clear();
    const AssetEntry* e = Find(index, kind);
    if (!e) return false;
    for (int32_t id : e->tags) out->push_back(g_tagNames[size_t(id)].c_str());
    return true;
}

void TagManager::GetAssets(const char* const* names, int32_t count, int32_t kind, std::vector<TaggedAsset>* out) {
    out->clear();
    bool dropped;
    const std::vector<int32_t> ids = KnownIds(names, count, &dropped);
    if (ids.empty()) return;
    for (const AssetEntry& e : g_assets) {
        const int32_t k = int32_t(e.key >> 24), index = int32_t(e.key & 0xFFFFFFu);
        if (kind != -1 && k != kind) continue;
        for (int32_t id : ids) {
            if (!Carries(e, id)) continue;
            out->push_back({k, index});
            break;
        }
    }
}

void TagManager::Clear() {
    g_tagNames.clear();
    g_tagIds.clear();
    g_assets.clear();
    g_assetSlots.clear();
}

namespace {

constexpr uint32_t kTagsVersion = 1;

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The chunk as read before anything enters the store.
struct TagsChunk {
    const uint8_t* image;
    uint32_t imageSize;
    std::vector<const char*> tags;
    struct Record {
        uint32_t key;
        std::vector<const char*> tags;
    };
    std::vector<Record> records;

    bool InImage(uint64_t at, uint64_t n) const { return at <= imageSize && n <= imageSize - at; }
    // A zero-terminated text inside the image, or null.
    const char* Text(uint32_t at) const {
        if (at == 0 || at >= imageSize || !std::memchr(image + at, 0, imageSize - at)) return nullptr;
        return reinterpret_cast<const char*>(image + at);
    }
    // The offsets of a counted list of words at `at` inside [0, end), which
    // must hold them all.
    bool Texts(uint64_t at, uint64_t end, std::vector<const char*>* out) const {
        if (at + 4 > end) return false;
        const uint32_t n = Word(image + at);
        if (uint64_t(n) * 4 > end - at - 4) return false;
        out->reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const char* text = Text(Word(image + at + 4 + 4 * uint64_t(i)));
            if (!text) return false;
            out->push_back(text);
        }
        return true;
    }
};

bool ReadTagsChunk(const uint8_t* payload, uint32_t length, TagsChunk* c) {
    if (!c->image || payload < c->image || !c->InImage(uint64_t(payload - c->image), length)) return false;
    const uint64_t start = uint64_t(payload - c->image), end = start + length;
    if (!c->Texts(start + 4, end, &c->tags)) return false;
    const uint64_t list = start + 8 + 4 * uint64_t(c->tags.size());
    if (list + 4 > end) return false;
    const uint32_t count = Word(c->image + list);
    // Each record takes at least its two words: a count the chunk cannot
    // hold is refused before anything is reserved for it.
    if (uint64_t(count) * 4 > end - list - 4 || uint64_t(count) * 8 > c->imageSize) return false;
    c->records.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Word(c->image + list + 4 + 4 * uint64_t(i));
        if (!c->InImage(at, 8)) return false;
        c->records[i].key = Word(c->image + at);
        if (!c->Texts(uint64_t(at) + 4, c->imageSize, &c->records[i].tags)) return false;
    }
    return true;
}

}  // namespace

bool Tags_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    TagManager::Clear();
    if (!payload || length < 4) {
        SystemConsole.Output("TAGS chunk: %u bytes hold no version\n", length);
        return false;
    }
    const uint32_t version = Word(payload);
    if (version != kTagsVersion) {
        SystemConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", int32_t(version), int32_t(kTagsVersion));
        return false;
    }
    TagsChunk chunk{image, imageSize, {}, {}};
    if (!ReadTagsChunk(payload, length, &chunk)) {
        SystemConsole.Output("TAGS chunk: a count, an offset or a text lies outside the data file; no tags read\n");
        return false;
    }
    for (const char* t : chunk.tags)
        if (*t) MakeTagId(t);
    for (const TagsChunk::Record& r : chunk.records) {
        const int32_t kind = int32_t(r.key >> 24), index = int32_t(r.key & 0xFFFFFFu);
        AssetEntry* e = Find(index, kind);
        if (!e) {
            g_assetSlots.emplace(r.key, g_assets.size());
            g_assets.push_back({r.key, {}});
            e = &g_assets.back();
        }
        // The record's list as it stands; a text the tag list left out
        // becomes known all the same, so the asset answers for it.
        e->tags.clear();
        for (const char* t : r.tags)
            if (*t) e->tags.push_back(MakeTagId(t));
    }
    return true;
}
