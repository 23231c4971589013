#include "runner/draw/vector_cache.h"

#include <algorithm>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/vector_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/sprite/vector_data.h"

struct VectorCacheEntry {
    float scale = 0;  // the fringe scale built for; 0 without anti-aliasing
    DeviceVertexBuffer* buffer = nullptr;
    int32_t vertexCount = 0;
    int32_t stride = 16;
    int32_t bytes = 0;
    int64_t lastUse = 0;
    VectorCacheGroup* group = nullptr;  // none once detached
    VectorCacheEntry* groupNext = nullptr;
    VectorCacheEntry* groupPrev = nullptr;
    VectorCacheEntry* listPrev = nullptr;
    VectorCacheEntry* listNext = nullptr;
};

// A colour transform of a shape (key and group in one record) and its
// entries, most recently used first.
struct VectorCacheGroup {
    uint64_t hash = 0;
    uint32_t folded = 0;
    uint32_t shaderFlag = 0;
    uint16_t values[8] = {};  // m'0..3, add0..3
    VectorShape* owner = nullptr;
    VectorCacheEntry* first = nullptr;
    int32_t count = 0;
};

// A shape's groups. Few per shape (one per colour transform it is drawn
// with), found by the folded hash and then the eight values.
struct VectorCacheMap {
    std::vector<VectorCacheGroup*> groups;
};

namespace {

struct Cache {
    int32_t pruneBudget = 0;  // bytes pruning may still free; may go negative
    VectorCacheEntry* head = nullptr;  // least recently used
    VectorCacheEntry* tail = nullptr;
    int32_t entryCount = 0;
    int64_t now = 0;
} g;

VectorSpriteCacheSettings& S() { return VectorSpriteCache_Settings(); }

void Unlink(VectorCacheEntry* e) {
    (e->listPrev ? e->listPrev->listNext : g.head) = e->listNext;
    (e->listNext ? e->listNext->listPrev : g.tail) = e->listPrev;
    e->listPrev = e->listNext = nullptr;
}

void Append(VectorCacheEntry* e) {
    e->listPrev = g.tail;
    e->listNext = nullptr;
    (g.tail ? g.tail->listNext : g.head) = e;
    g.tail = e;
}

void DeleteGroup(VectorCacheGroup* group) {
    VectorShape* shape = group->owner;
    if (shape && shape->cacheMap) {
        auto& v = shape->cacheMap->groups;
        v.erase(std::remove(v.begin(), v.end(), group), v.end());
    }
    delete group;
}

// The entry leaves its group; an emptied group goes unless it is `keep`.
void Detach(VectorCacheEntry* e, bool deleteEmpty, const VectorCacheGroup* keep) {
    VectorCacheGroup* group = e->group;
    if (!group) return;
    (e->groupPrev ? e->groupPrev->groupNext : group->first) = e->groupNext;
    if (e->groupNext) e->groupNext->groupPrev = e->groupPrev;
    e->groupPrev = e->groupNext = nullptr;
    e->group = nullptr;
    if (--group->count == 0 && deleteEmpty && group != keep) DeleteGroup(group);
}

void FreeEntry(VectorCacheEntry* e) {
    if (e->buffer) {
        e->buffer->Release();
        delete e->buffer;
    }
    delete e;
}

// Frees from the least recently used end; answers the bytes freed.
int64_t FreeFront(int64_t need, const VectorCacheGroup* keep, bool ageCheck, int64_t cutoff, int64_t most) {
    int64_t freed = 0, n = 0;
    while (g.head && freed < need && n < most && (!ageCheck || g.head->lastUse <= cutoff)) {
        VectorCacheEntry* e = g.head;
        freed += int64_t(e->bytes) + kVectorCacheEntryOverhead;
        Detach(e, true, keep);
        Unlink(e);
        FreeEntry(e);
        --g.entryCount;
        ++n;
    }
    S().used -= int32_t(freed);
    return freed;
}

void MoveToFront(VectorCacheGroup* group, VectorCacheEntry* e) {
    if (group->first == e) return;
    e->groupPrev->groupNext = e->groupNext;
    if (e->groupNext) e->groupNext->groupPrev = e->groupPrev;
    e->groupPrev = nullptr;
    e->groupNext = group->first;
    group->first->groupPrev = e;
    group->first = e;
}

}  // namespace

bool VectorSpriteCache_Draw(const VectorDrawArgs& a, const int32_t eff[4], int32_t* triangles) {
    KV_ASSERT(Thread_IsMain());
    VectorShape* shape = const_cast<VectorShape*>(a.shape);
    if (!shape->cacheMap) shape->cacheMap = new VectorCacheMap();
    // The key: the colour transform's values, 16 bits each, and the shader flag.
    uint16_t values[8];
    for (int k = 0; k < 4; ++k) values[k] = uint16_t(eff[k]), values[4 + k] = uint16_t(a.add[k]);
    const uint64_t pm = uint64_t(values[0]) << 48 | uint64_t(values[1]) << 32 | uint64_t(values[2]) << 16 | values[3];
    const uint64_t pa = uint64_t(values[4]) << 48 | uint64_t(values[5]) << 32 | uint64_t(values[6]) << 16 | values[7];
    const uint64_t hash = (pm ^ uint64_t(a.shaderFlag)) ^ ((pa << 8) | (pa >> 56));
    const uint32_t folded = uint32_t(((hash >> 32) + hash) & 0x7FFFFFFFu);
    VectorCacheGroup* group = nullptr;
    for (VectorCacheGroup* candidate : shape->cacheMap->groups)
        if (candidate->folded == folded && std::equal(values, values + 8, candidate->values)) {
            group = candidate;
            break;
        }
    if (!group) {
        group = new VectorCacheGroup();
        group->hash = hash, group->folded = folded, group->shaderFlag = a.shaderFlag;
        std::copy(values, values + 8, group->values);
        group->owner = shape;
        shape->cacheMap->groups.push_back(group);
    }

    const float s = a.antialias ? a.s : 0.0f;
    VectorCacheEntry* e = nullptr;
    for (VectorCacheEntry* c = group->first; c; c = c->groupNext)
        if (s >= 0.8f * c->scale && s <= 1.25f * c->scale && c->buffer) {
            e = c;
            MoveToFront(group, e);
            break;
        }
    if (!e) {
        const int64_t n = a.antialias ? shape->fullVertexCount : shape->baseVertexCount;
        const int32_t stride = a.shaderFlag ? 24 : 16;
        const int64_t bytes = n * stride;
        VectorSpriteCacheSettings& set = S();
        if (int64_t(set.used) + bytes + kVectorCacheEntryOverhead > set.limit &&
            !VectorSpriteCache_Evict(bytes + kVectorCacheEntryOverhead, group, true, -1, -1)) {
            if (group->count == 0) DeleteGroup(group);
            return false;
        }
        DeviceVertexBuffer* buffer = nullptr;
        int32_t written = 0;
        if (!VectorShape_BuildVertexBuffer(shape, a.s, a.antialias, a.shaderFlag, eff, a.add, a.tu, a.tv, &buffer,
                                           &written)) {
            if (group->count == 0) DeleteGroup(group);
            return false;
        }
        e = new VectorCacheEntry();
        e->scale = s;
        e->buffer = buffer;
        e->vertexCount = written;
        e->stride = stride;
        e->bytes = written * stride;
        e->group = group;
        e->groupNext = group->first;
        if (group->first) group->first->groupPrev = e;
        group->first = e;
        ++group->count;
        set.used += e->bytes + kVectorCacheEntryOverhead;
        set.maxUsed = std::max(set.maxUsed, set.used);
        Append(e);
        ++g.entryCount;
    }
    e->lastUse = g.now;
    Unlink(e);
    Append(e);

    float world[16], placed[16];
    Graphics_GetMatrix(kMatrixWorld, world);
    Matrix_Multiply(placed, a.M, world);
    Graphics_SetMatrix(kMatrixWorld, placed);
    Graphics_Flush();
    Graphics_DrawDeviceBuffer(kPrim_TriangleList, e->vertexCount, 0, uint32_t(e->stride),
                              a.shaderFlag ? a.T0 : nullptr, e->buffer);
    Graphics_SetMatrix(kMatrixWorld, world);
    *triangles = e->vertexCount / 3;
    return true;
}

bool VectorSpriteCache_Evict(int64_t need, VectorCacheGroup* keep, bool ageCheck, int64_t cutoff, int64_t most) {
    KV_ASSERT(Thread_IsMain());
    const VectorSpriteCacheSettings& set = S();
    const int64_t needed = (need < 0 ? int64_t(set.limit) : need) - (int64_t(set.limit) - set.used);
    if (needed <= 0) return true;
    int64_t c = g.now - 3;
    if (cutoff >= 0 && cutoff < c) c = cutoff;
    if (most < 0) most = g.entryCount;
    return FreeFront(needed, keep, ageCheck, c, most) >= needed;
}

void VectorSpriteCache_Update(int64_t now) {
    KV_ASSERT(Thread_IsMain());
    g.now = now;
    VectorSpriteCacheSettings& set = S();
    const bool prune = now - set.pruneAge >= 0;
    if (prune) {
        int64_t m = std::max<int64_t>(int64_t(double(set.limit) * double(set.pruneFraction)), 1);
        m = std::min<int64_t>(m, set.used);
        g.pruneBudget = g.pruneBudget >= 0 ? int32_t(m) : int32_t(g.pruneBudget + m);
    }
    int64_t trimmed = 0;
    if (set.used > set.limit) {
        trimmed = FreeFront(int64_t(set.used) - set.limit, nullptr, true, now - 3, g.entryCount);
        set.maxUsed = set.used;
    }
    if (prune) {
        g.pruneBudget -= int32_t(trimmed);
        if (g.pruneBudget > 0) {
            const int32_t before = set.used;
            VectorSpriteCache_Evict(int64_t(g.pruneBudget) + set.limit - set.used, nullptr, true, now - set.pruneAge,
                                    -1);
            g.pruneBudget -= before - set.used;
        }
    }
}

void VectorSpriteCache_SetLimit(int64_t limit) {
    KV_ASSERT(Thread_IsMain());
    VectorSpriteCacheSettings& set = S();
    if (limit != set.limit) set.maxUsed = 0;
    if (limit >= set.limit) {
        set.limit = int32_t(std::min<int64_t>(limit, INT32_MAX));
        return;
    }
    const int32_t n = int32_t(std::max<int64_t>(limit, 0));
    if (set.used > n && !VectorSpriteCache_Evict(int64_t(set.limit) - n, nullptr, true, -1, -1)) {
        // Entries in use now cannot go yet: they leave their groups, so they
        // are never found again, and the trims of the next frames free them.
        int64_t detached = 0;
        for (VectorCacheEntry* e = g.head; e && detached < int64_t(set.used) - n; e = e->listNext) {
            if (!e->group) continue;
            detached += int64_t(e->bytes) + kVectorCacheEntryOverhead;
            Detach(e, true, nullptr);
        }
    }
    set.limit = n;
}

int64_t VectorSpriteCache_OldestEntryAge() {
    KV_ASSERT(Thread_IsMain());
    return g.head ? g.now - g.head->lastUse : -1;
}

int32_t VectorSpriteCache_EntryCount() {
    KV_ASSERT(Thread_IsMain());
    return g.entryCount;
}

int32_t VectorSpriteCache_GroupCount(const VectorShape* shape) {
    KV_ASSERT(Thread_IsMain());
    return shape->cacheMap ? int32_t(shape->cacheMap->groups.size()) : 0;
}

void VectorSpriteCache_ReleaseShape(VectorShape* shape) {
    KV_ASSERT(Thread_IsMain());
    VectorCacheMap* map = shape->cacheMap;
    if (!map) return;
    for (VectorCacheGroup* group : map->groups) {
        while (group->first) {
            VectorCacheEntry* e = group->first;
            group->first = e->groupNext;
            e->group = nullptr;
            e->groupPrev = e->groupNext = nullptr;
        }
        delete group;
    }
    delete map;
    shape->cacheMap = nullptr;
}

void VectorSpriteCache_Clear() {
    KV_ASSERT(Thread_IsMain());
    while (g.head) {
        VectorCacheEntry* e = g.head;
        Detach(e, true, nullptr);
        Unlink(e);
        FreeEntry(e);
    }
    g.entryCount = 0;
    g.pruneBudget = 0;
    S().used = 0;
}
