#include "runner/base/asset_tags.h"

#include <algorithm>
#include <string>
#include <unordered_map>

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
        int32_t id = TagId(names[i]);
        if (id < 0) {
            id = int32_t(g_tagNames.size());
            g_tagNames.emplace_back(names[i]);
            g_tagIds.emplace(g_tagNames.back(), id);
        }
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
