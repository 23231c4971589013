#include "runner/sprite/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value_convert.h"
#include "runner/data/game_header.h"
#include "runner/sprite/vector_data.h"

namespace {

// ---- names -----------------------------------------------------------------------------

// Robin-Hood open addressing keyed by the 31-bit hash of the name; the text
// is compared as well, so two names of one hash never stand for each other.
struct NameSlot {
    int32_t index;
    const char* key;  // the name table's text
    uint32_t hash;    // 0: free
};

struct SpriteNames {
    NameSlot* slots = nullptr;
    uint32_t capacity = 0, used = 0;
    int32_t longestProbe = 0;
};

SpriteNames g_names;

// The same hash as AssetNameIndex::Hash, so one hash serves every table.
uint32_t NameHash(const char* name) {
    uint32_t h = MurmurHash3_32(name, std::strlen(name), 0) & 0x7FFFFFFFu;
    return h ? h : 1;  // 0 marks a free slot
}

uint32_t HomeDistance(const SpriteNames& m, uint32_t slot, uint32_t hash) {
    return (slot + m.capacity - (hash & (m.capacity - 1))) & (m.capacity - 1);
}

void Names_Alloc(uint32_t capacity) {
    g_names.slots = static_cast<NameSlot*>(KV_ALLOC(sizeof(NameSlot) * capacity, true));
    g_names.capacity = capacity;
    g_names.used = 0;
    g_names.longestProbe = 0;
}

void Names_Place(NameSlot entry);

void Names_Grow() {
    NameSlot* old = g_names.slots;
    const uint32_t oldCapacity = g_names.capacity;
    Names_Alloc(oldCapacity ? oldCapacity * 2 : 8);
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash) Names_Place(old[i]);
    if (old) KV_FREE(old);
}

// Inserts without growing; an equal name takes the new number.
void Names_Place(NameSlot entry) {
    const uint32_t mask = g_names.capacity - 1;
    uint32_t slot = entry.hash & mask;
    int32_t dist = 0;
    for (;;) {
        NameSlot& s = g_names.slots[slot];
        if (!s.hash) {
            s = entry;
            ++g_names.used;
            g_names.longestProbe = std::max(g_names.longestProbe, dist);
            return;
        }
        if (s.hash == entry.hash && std::strcmp(s.key, entry.key) == 0) {
            s = entry;
            return;
        }
        const int32_t theirs = int32_t(HomeDistance(g_names, slot, s.hash));
        if (theirs < dist) {
            std::swap(s, entry);
            dist = theirs;
        }
        slot = (slot + 1) & mask;
        ++dist;
    }
}

void Names_Insert(const char* key, int32_t index) {
    if (!key) return;
    if (!g_names.capacity) Names_Alloc(8);
    const bool crowded = g_names.longestProbe > 16 ? (g_names.used + 1) * 10 > g_names.capacity * 4
                                                   : (g_names.used + 1) * 10 > g_names.capacity * 6;
    if (crowded) Names_Grow();
    Names_Place({index, key, NameHash(key)});
}

// The slot holding the name, or -1.
int64_t Names_FindSlot(const char* key, uint32_t hash) {
    if (!key || !g_names.capacity) return -1;
    const uint32_t mask = g_names.capacity - 1;
    uint32_t slot = hash & mask;
    for (uint32_t dist = 0; dist <= g_names.capacity; ++dist, slot = (slot + 1) & mask) {
        const NameSlot& s = g_names.slots[slot];
        if (!s.hash || HomeDistance(g_names, slot, s.hash) < dist) return -1;
        if (s.hash == hash && std::strcmp(s.key, key) == 0) return slot;
    }
    return -1;
}

int64_t Names_FindSlot(const char* key) { return key ? Names_FindSlot(key, NameHash(key)) : -1; }

// Removes the name when it stands for `index`, closing the gap behind it.
void Names_Remove(const char* key, int32_t index) {
    const int64_t found = Names_FindSlot(key);
    if (found < 0 || g_names.slots[found].index != index) return;
    const uint32_t mask = g_names.capacity - 1;
    uint32_t slot = uint32_t(found);
    for (;;) {
        const uint32_t next = (slot + 1) & mask;
        NameSlot& n = g_names.slots[next];
        if (!n.hash || HomeDistance(g_names, next, n.hash) == 0) break;
        g_names.slots[slot] = n;
        slot = next;
    }
    g_names.slots[slot] = {};
    --g_names.used;
}

void Names_Reset() {
    const uint32_t capacity = g_names.capacity ? g_names.capacity : 8;
    if (g_names.slots) KV_FREE(g_names.slots);
    Names_Alloc(capacity);
}

// ---- the table -------------------------------------------------------------------------

CSprite** g_sprites = nullptr;
char** g_spriteNames = nullptr;
int32_t g_count = 0, g_capacity = 0;
int32_t g_dataFileCount = 0;

void (*g_frameReleaser)(CSprite*) = nullptr;
void (*g_deleteListener)(int32_t) = nullptr;

void Table_Reserve(int32_t count) {
    if (count <= g_capacity) return;
    int32_t capacity = std::max(count, g_capacity ? g_capacity * 2 : 16);
    g_sprites = static_cast<CSprite**>(KV_REALLOC(g_sprites, sizeof(CSprite*) * size_t(capacity), false));
    g_spriteNames = static_cast<char**>(KV_REALLOC(g_spriteNames, sizeof(char*) * size_t(capacity), false));
    for (int32_t i = g_capacity; i < capacity; ++i) g_sprites[i] = nullptr, g_spriteNames[i] = nullptr;
    g_capacity = capacity;
}

void Table_FreeAll() {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_spriteNames[i]) KV_FREE(g_spriteNames[i]);
        delete g_sprites[i];
        g_sprites[i] = nullptr, g_spriteNames[i] = nullptr;
    }
    if (g_sprites) KV_FREE(g_sprites);
    if (g_spriteNames) KV_FREE(g_spriteNames);
    g_sprites = nullptr, g_spriteNames = nullptr;
    g_count = g_capacity = 0;
    g_dataFileCount = 0;
}

}  // namespace

// ---- nine-slice --------------------------------------------------------------------------

namespace {

ZZObjectBase* g_nineSlicePrototype = nullptr;

constexpr int32_t kTileModeCount = 5;

CNineSliceData* NineSliceOf(ZZObjectBase* self) {
    return self && self->objectKind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(self) : nullptr;
}

// The index a getter receives (whole value when none is given).
int32_t GetterIndex(int32_t argc, RValue** args) {
    return argc > 0 && args && args[0] ? int32_t(RValue_ToInt64(args[0])) : ARRAY_WHOLE_VALUE_INDEX;
}
// A setter receives the value first and the index after it.
int32_t SetterIndex(RValue** args) {
    return args && args[1] ? int32_t(RValue_ToInt64(args[1])) : ARRAY_WHOLE_VALUE_INDEX;
}

void SetNumber(RValue* result, double value) {
    RValue_Release(result);
    result->real = value;
    result->flags = 0;
    result->kind = KIND_REAL;
}

bool RefuseIndex(int32_t index) {
    if (index == ARRAY_WHOLE_VALUE_INDEX) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// The four slices share one getter and setter shape.
template <int32_t CNineSliceData::*Field>
RValue* SliceGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CNineSliceData* n = NineSliceOf(self)) SetNumber(result, n->*Field);
    return result;
}
template <int32_t CNineSliceData::*Field>
RValue* SliceSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (argc < 1 || !args || !args[0] || RefuseIndex(SetterIndex(args))) return result;
    if (CNineSliceData* n = NineSliceOf(self)) {
        n->*Field = RValue_ToInt32(args[0]);
        n->dirty = true;
    }
    return result;
}

RValue* EnabledGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (RefuseIndex(GetterIndex(argc, args))) return result;
    if (CNineSliceData* n = NineSliceOf(self)) SetNumber(result, n->enabled ? 1 : 0);
    return result;
}
// The geometry does not depend on the flag, so the cache stays valid.
RValue* EnabledSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (argc < 1 || !args || !args[0] || RefuseIndex(SetterIndex(args))) return result;
    if (CNineSliceData* n = NineSliceOf(self)) n->enabled = RValue_ToBool(args[0]);
    return result;
}

bool TileIndexOutside(int32_t index) {
    if (index >= 0 && index < kTileModeCount) return false;
    Error_Raise("trying to access index %d from an array with %d elements", index, kTileModeCount);
    return true;
}

RValue* TileModeGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CNineSliceData* n = NineSliceOf(self);
    if (!n) return result;
    const int32_t index = GetterIndex(argc, args);
    if (index != ARRAY_WHOLE_VALUE_INDEX) {
        if (!TileIndexOutside(index)) SetNumber(result, n->tileModes[index]);
        return result;
    }
    // A copy: changing it leaves the settings alone.
    RValue_Release(result);
    const int32_t* m = n->tileModes;
    RValue_CreateRealArray(result, kTileModeCount, double(m[0]), double(m[1]), double(m[2]), double(m[3]),
                           double(m[4]));
    result->flags = 0;
    return result;
}

RValue* TileModeSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    CNineSliceData* n = NineSliceOf(self);
    if (!n || argc < 1 || !args || !args[0]) return result;
    const RValue* value = args[0];
    const int32_t index = SetterIndex(args);
    if (index != ARRAY_WHOLE_VALUE_INDEX) {
        if (TileIndexOutside(index)) return result;
        n->tileModes[index] = RValue_ToInt32(value);
        n->dirty = true;
        return result;
    }
    if (RValue_GetKind(value) != KIND_ARRAY || !value->arr) return result;
    const ArrayRecord* a = value->arr;
    if (a->length > 0 && !a->elements) {
        Error_Raise("Invalid array passed to tilemode property");
        return result;
    }
    if (a->length < kTileModeCount) {
        Error_Raise("Array passed to tilemode property is too small - should have %d elements", kTileModeCount);
        return result;
    }
    for (int32_t i = 0; i < kTileModeCount; ++i) {
        int32_t mode = RValue_ToInt32(&a->elements[i]);
        if (uint32_t(mode) > uint32_t(NINESLICE_HIDE)) {
            GameConsole.Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                               mode);
            mode = NINESLICE_STRETCH;
        }
        n->tileModes[i] = mode;
        n->dirty = true;
    }
    return result;
}

const AccessorTableRow kNineSliceProperties[] = {
    {"left", SliceGet<&CNineSliceData::left>, SliceSet<&CNineSliceData::left>},
    {"top", SliceGet<&CNineSliceData::top>, SliceSet<&CNineSliceData::top>},
    {"right", SliceGet<&CNineSliceData::right>, SliceSet<&CNineSliceData::right>},
    {"bottom", SliceGet<&CNineSliceData::bottom>, SliceSet<&CNineSliceData::bottom>},
    {"enabled", EnabledGet, EnabledSet},
    {"tilemode", TileModeGet, TileModeSet},
};

}  // namespace

CNineSliceData::CNineSliceData() : ZZObjectBase(0, KIND_UNSET) {
    objectKind = OBJECT_KIND_NINESLICE;
    GC_RegisterObject(this);
    // Before the struct runtime starts no accessor can be made: the settings
    // then serve the drawing only.
    if (!g_ObjectServices.createAccessor) {
        className = "NineSlice";
        return;
    }
    GC_ClearOnTearDown(&g_nineSlicePrototype);
    SetupAccessorPrototype(this, &g_nineSlicePrototype, "NineSlice", "NineSlicePrototype", kNineSliceProperties,
                           int32_t(sizeof kNineSliceProperties / sizeof kNineSliceProperties[0]));
}

CNineSliceData::~CNineSliceData() {
    if (positions) KV_FREE(positions);
    if (texCoords) KV_FREE(texCoords);
}

void CNineSliceData::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void CNineSliceData::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : ZZObjectBase(0, KIND_UNSET), sprite(owner) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
}

// Freed while linked, the collector frees everything at once (or found the
// settings unreachable with it): the sprite must point at neither.
void Sprite_GCProxy::Detach() {
    if (!sprite || sprite->gcProxy != this) return;
    sprite->gcProxy = nullptr;
    sprite->nineSlice = nullptr;
    sprite = nullptr;
}

bool Sprite_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (sprite && sprite->nineSlice) GC_GrayPush(sprite->nineSlice, false);
    return true;
}

void Sprite_GCProxy::Free(bool keepSmallMap) {
    Detach();
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void Sprite_GCProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    Detach();
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

bool CNineSliceData::AnyTiled() const {
    for (int32_t m : tileModes)
        if (m != NINESLICE_STRETCH) return true;
    return false;
}

void CNineSliceData::Append(float x, float y, float u, float v) {
    if (vertexCount == vertexCapacity) {
        const int32_t capacity = vertexCapacity ? vertexCapacity * 2 : 1;
        positions = static_cast<float*>(KV_REALLOC(positions, sizeof(float) * 2 * size_t(capacity), false));
        texCoords = static_cast<float*>(KV_REALLOC(texCoords, sizeof(float) * 2 * size_t(capacity), false));
        vertexCapacity = capacity;
    }
    positions[2 * vertexCount] = x, positions[2 * vertexCount + 1] = y;
    texCoords[2 * vertexCount] = u, texCoords[2 * vertexCount + 1] = v;
    ++vertexCount;
}

// ---- the record --------------------------------------------------------------------------

CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

void CSprite::Clear() {
    // Bitmaps, textures and the handles of owned entries are the graphics
    // floor's to release; the arrays and the entries' block are ours.
    if (g_frameReleaser && (bitmaps || textures || ownsPageEntries)) g_frameReleaser(this);
    if (ownedEntries) KV_FREE(ownedEntries);
    ownedEntries = nullptr;
    ownsPageEntries = false;
    ownedEntryCount = 0;
    if (bitmaps) KV_FREE(bitmaps);
    if (textures) KV_FREE(textures);
    bitmaps = nullptr, bitmapCount = 0;
    textures = nullptr, textureCount = 0;
    sequence = nullptr;
    if (ownSequence) ObjectContainer_Remove(ownSequence);
    ownSequence = nullptr;
    SetNineSlice(nullptr);
    delete vectorData;
    vectorData = nullptr;
    delete skeleton;
    skeleton = nullptr;
    // Entries the sprite does not own stay where they lie.
    if (pageEntries) KV_FREE(pageEntries);
    pageEntries = nullptr;
    pageEntryCount = 0;
    numFrames = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    originX = originY = 0;
    bboxMode = SPRITE_BBOX_AUTOMATIC;
    collisionKind = SPRITE_COLLISION_PRECISE;
    transparent = true, smooth = false, preload = true;
    FreeMasks();
    chunkMasks = nullptr, chunkMaskCount = 0;
    name = nullptr, index = 0, kind = SPRITE_KIND_BITMAP;
    cullRadius = 0;
}

void CSprite::ComputeCullRadius() {
    // Squares in 64 bits: sizes read from a file may be far past what 32 bits square.
    const int64_t ox = originX, oy = originY, w = width, h = height;
    const float a = float(ox * ox), b = float(oy * oy), c = float((w - ox) * (w - ox)), d = float((h - oy) * (h - oy));
    const float r[4] = {std::sqrt(a + b), std::sqrt(c + b), std::sqrt(a + d), std::sqrt(c + d)};
    float best = 0;
    for (float v : r) best = std::max(best, std::ceil(v));
    cullRadius = best < 2147483647.0f ? int32_t(best) : 2147483647;
}

void CSprite::GetScaledBBox(float out[4], float xscale, float yscale) const {
    const float e = (g_GameOptions.flags & OPTION_COLLISION_BOX_PLUS_ONE) ? 1.0f : 0.0f;
    const float sx = std::fabs(xscale), sy = std::fabs(yscale);
    const float L = bboxLeft, T = bboxTop, R = bboxRight + 1, B = bboxBottom + 1;
    const float ox = float(originX), oy = float(originY);
    float left, top, right, bottom;
    if (!NineSliceEnabled()) {
        left = (L - ox) * sx, right = (R - ox) * sx;
        top = (T - oy) * sy, bottom = (B - oy) * sy;
    } else {
        const CNineSliceData& n = *nineSlice;
        if (L == 0 && T == 0 && int32_t(R) == int32_t(float(width) - 1 + e) &&
            int32_t(B) == int32_t(float(height) - 1 + e)) {
            left = 0, top = 0, right = R * sx, bottom = B * sy;
        } else {
            // Borders keep their pixel size; what lies between them stretches.
            const auto axis = [](float size, float scale, float a, float b, float v0, float v1, float* o0, float* o1) {
                const float E = size * scale;
                float F, G;
                if (a > E) {
                    F = E, G = 0;
                } else {
                    F = a;
                    G = E >= a + b ? E - (a + b) : 0;
                }
                const auto map = [&](float X) {
                    if (X <= a) return X;
                    if (X >= size - b) return X - (size - b) + (G + F);
                    return (X - a) / (size - b - a) * G + F;
                };
                *o0 = std::min(map(v0), E);
                *o1 = std::min(map(v1), E);
            };
            axis(float(width), sx, float(n.left), float(n.right), L, R, &left, &right);
            axis(float(height), sy, float(n.top), float(n.bottom), T, B, &top, &bottom);
        }
        left -= ox * sx, right -= ox * sx;
        top -= oy * sy, bottom -= oy * sy;
    }
    if (xscale < 0) left = -left, right = -right;
    if (yscale < 0) top = -top, bottom = -bottom;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    out[0] = left, out[1] = top, out[2] = right - e, out[3] = bottom - e;
}

int32_t CSprite::WrapFrame(double subImage) const {
    // Mostly an index already inside the frames: no division.
    if (subImage >= 0 && subImage < double(numFrames)) return int32_t(subImage);
    const double f = std::floor(subImage);
    int32_t frame;
    if (f >= -2147483648.0 && f <= 2147483647.0) {
        frame = int32_t(f) % numFrames;
    } else if (!std::isfinite(f)) {
        // No frame lies an infinity away: infinities draw the first, as NaN does.
        frame = 0;
    } else {
        // Far outside the int range still wraps.
        frame = int32_t(std::fmod(f, double(numFrames)));
    }
    if (frame < 0) frame += numFrames;
    return frame;
}

int64_t CSprite::GetFrameTPE(int32_t frame) const {
    if (kind == SPRITE_KIND_VECTOR || kind == SPRITE_KIND_VECTOR_SVG || numFrames <= 0) return -1;
    int32_t f = frame % numFrames;
    if (f < 0) f += numFrames;
    if (pageEntries) return f < pageEntryCount ? int64_t(reinterpret_cast<intptr_t>(pageEntries[f])) : -1;
    if (textures && f < textureCount) return textures[f];
    return -1;
}

// ---- masks -------------------------------------------------------------------------------

void CSprite::FreeMasks() {
    if (!masksBuilt && !masks) return;
    for (int32_t i = 0; i < maskCount; ++i)
        if (masks[i].bytes) KV_FREE(masks[i].bytes);
    if (masks) KV_FREE(masks);
    masks = nullptr;
    maskCount = 0;
    masksBuilt = false;
}

namespace {

// A box extent as a whole number of pixels: 0 for none (or NaN), and no more
// than an int holds, however far apart the edges lie.
int32_t Extent(float nearEdge, float farEdge) {
    const float v = farEdge - nearEdge + 1;
    if (!(v >= 1)) return 0;
    return v < 2147483520.0f ? int32_t(v) : 2147483647;
}

}  // namespace

int32_t CSprite::MaskRowBytes() const { return int32_t((int64_t(Extent(bboxLeft, bboxRight)) + 7) / 8); }

int32_t CSprite::MaskRows() const { return Extent(bboxTop, bboxBottom); }

const uint8_t* CSprite::GetCollisionMask(int32_t frame) const {
    if (masksBuilt && maskCount > 0) {
        if (!perFrameMasks) return masks[0].bytes;
        int32_t f = frame % maskCount;
        if (f < 0) f += maskCount;
        return masks[f].bytes;
    }
    if (!chunkMasks || chunkMaskCount <= 0) return nullptr;
    if (!perFrameMasks) return chunkMasks;
    int32_t f = frame % chunkMaskCount;
    if (f < 0) f += chunkMaskCount;
    return chunkMasks + size_t(f) * size_t(MaskRowBytes()) * size_t(MaskRows());
}

namespace {

// One axis of the nine-slice layout: the local coordinate in drawn units
// mapped back to a frame pixel; false when the region draws nothing there.
struct SliceAxis {
    float size, scale, a, b;  // frame size, |scale|, near and far border
};

int32_t SliceColumn(const SliceAxis& s, float l) {
    if (l < s.a / s.scale) return 0;
    if (l >= s.size - s.b / s.scale) return 2;
    return 1;
}

bool SliceMap(const SliceAxis& s, int32_t column, int32_t mode, float l, float* out) {
    const float mw = s.size - s.b / s.scale - s.a / s.scale;
    const float middle = s.size - s.a - s.b;
    if (column == 0) {
        *out = l * s.scale;
    } else if (column == 2) {
        *out = s.size - (s.size - l - std::min(mw, 0.0f)) * s.scale;
    } else if (mode == NINESLICE_STRETCH) {
        *out = s.a + (mw > 0 ? (l - s.a / s.scale) / mw : 0) * middle;
    } else {
        float d = (l - s.a / s.scale) * s.scale;
        if (s.scale > 1 && middle > 0) {
            const int32_t n = int32_t(d / middle);
            if (n > 0) {
                if (mode == NINESLICE_BLANK) return false;
                d -= float(n) * middle;
                if (mode == NINESLICE_MIRROR && (n & 1)) d = middle - d;
            }
        }
        *out = s.a + d;
    }
    return true;
}

}  // namespace

bool CSprite::MaskTestPoint(float lx, float ly, const uint8_t* mask, float xscale, float yscale, bool floorIt) const {
    if (!mask) return true;
    if (NineSliceEnabled()) {
        const CNineSliceData& n = *nineSlice;
        const SliceAxis h{float(width), std::fabs(xscale), float(n.left), float(n.right)};
        const SliceAxis v{float(height), std::fabs(yscale), float(n.top), float(n.bottom)};
        const int32_t col = SliceColumn(h, lx), row = SliceColumn(v, ly);
        int32_t region = -1;
        if (row == 1 && col == 1) region = NINESLICE_CENTRE;
        else if (row == 1) region = col == 0 ? NINESLICE_LEFT : NINESLICE_RIGHT;
        else if (col == 1) region = row == 0 ? NINESLICE_TOP : NINESLICE_BOTTOM;
        const int32_t mode = region >= 0 ? n.tileModes[region] : NINESLICE_STRETCH;
        if (mode == NINESLICE_HIDE) return false;
        if (!SliceMap(h, col, mode, lx, &lx) || !SliceMap(v, row, mode, ly, &ly)) return false;
    }
    if (floorIt) lx = std::floor(lx), ly = std::floor(ly);
    const float ix = std::trunc(lx), iy = std::trunc(ly);
    if (!(ix >= bboxLeft && ix <= bboxRight && iy >= bboxTop && iy <= bboxBottom)) return false;
    const int32_t col = int32_t(ix - bboxLeft), row = int32_t(iy - bboxTop);
    return mask[size_t(row) * size_t(MaskRowBytes()) + size_t(col >> 3)] & (0x80 >> (col & 7));
}

bool CSprite::CollisionPoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px,
                             float py) const {
    if (numFrames < 1 || xscale == 0 || yscale == 0) return false;
    const float dx = px - x, dy = py - y;
    float lx, ly;
    if (std::fabs(angle) >= 0.0001f) {
        const float rad = -angle * 3.14159265f / 180.0f;
        const float c = std::cos(rad), s = std::sin(rad);
        lx = (dx * c + dy * s) / xscale + float(originX);
        ly = (dy * c - dx * s) / yscale + float(originY);
    } else {
        lx = dx / xscale + float(originX);
        ly = dy / yscale + float(originY);
    }
    return MaskTestPoint(lx, ly, GetCollisionMask(frame), xscale, yscale, true);
}

bool CSprite::CollisionPointLegacy(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
                                   int32_t px, int32_t py) const {
    return CollisionPoint(frame, float(x) - 0.5f, float(y) - 0.5f, xscale, yscale, angle, float(px), float(py));
}

void CSprite::SetNineSlice(CNineSliceData* data) {
    nineSlice = data;
    if (data) {
        if (!gcProxy) {
            gcProxy = new Sprite_GCProxy(this);
            ObjectContainer_Add(gcProxy);
        }
        GC_WriteBarrier(gcProxy, data);
    } else if (gcProxy) {
        gcProxy->sprite = nullptr;
        ObjectContainer_Remove(gcProxy);
        gcProxy = nullptr;
    }
}

// ---- the table ----------------------------------------------------------------------------

CSprite* Sprite_Get(int32_t index) {
    if (index < 0 || index >= g_count) return nullptr;
    return g_sprites[index];
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

int32_t Sprite_GetFrameCount(int32_t index) {
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) return 0;
    return sprite->kind == SPRITE_KIND_SKELETAL ? 1 : sprite->numFrames;
}

const char* Sprite_GetName(int32_t index) {
    return Sprite_Exists(index) && g_spriteNames[index] ? g_spriteNames[index] : "<undefined>";
}

int32_t Sprite_Find(const char* name) {
    const int64_t slot = Names_FindSlot(name);
    return slot < 0 ? -1 : g_names.slots[slot].index;
}

int32_t Sprite_Find(const char* name, uint32_t hash) {
    const int64_t slot = Names_FindSlot(name, hash);
    return slot < 0 ? -1 : g_names.slots[slot].index;
}

int32_t Sprite_Count() {
    int32_t n = 0;
    for (int32_t i = 0; i < g_count; ++i) n += g_sprites[i] != nullptr;
    return n;
}

int32_t Sprite_TableSize() { return g_count; }

CSprite* const* Sprite_Slots() { return g_sprites; }

int32_t Sprite_DataFileCount() { return g_dataFileCount; }

int32_t Sprite_ListIndices(int32_t* out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t i = 0; i < g_count; ++i) {
        if (!g_sprites[i]) continue;
        if (n < capacity) out[n] = i;
        ++n;
    }
    return n;
}

int32_t Sprite_Add(CSprite* sprite, const char* name) {
    const int32_t index = g_count;
    Table_Reserve(g_count + 1);
    ++g_count;
    char generated[32];
    if (!name) {
        std::snprintf(generated, sizeof generated, "__newsprite%d", index);
        name = generated;
    }
    g_spriteNames[index] = MemoryManager_StrDup(name);
    Names_Insert(g_spriteNames[index], index);
    g_sprites[index] = sprite;
    sprite->index = index;
    sprite->name = g_spriteNames[index];
    return index;
}

void Sprite_AddEmptySlot() {
    Table_Reserve(g_count + 1);
    ++g_count;
}

void Sprite_MarkDataFileCount() { g_dataFileCount = g_count; }

int32_t Sprite_CreateNew(const char* name) { return Sprite_Add(new CSprite(), name); }

bool Sprite_Delete(int32_t index) {
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    if (g_deleteListener) g_deleteListener(index);
    delete sprite;
    g_sprites[index] = nullptr;
    if (char* name = g_spriteNames[index]) {
        Names_Remove(name, index);
        KV_FREE(name);
        g_spriteNames[index] = nullptr;
    }
    return true;
}

bool Sprite_TakeBackLast(int32_t index) {
    if (index < g_dataFileCount || index != g_count - 1) return false;
    if (CSprite* sprite = g_sprites[index]) delete sprite;
    g_sprites[index] = nullptr;
    if (char* name = g_spriteNames[index]) {
        Names_Remove(name, index);
        KV_FREE(name);
        g_spriteNames[index] = nullptr;
    }
    --g_count;
    return true;
}

void Sprite_SetDeleteListener(void (*listener)(int32_t index)) { g_deleteListener = listener; }

void Sprite_Init() {
    Table_FreeAll();
    Names_Reset();
}

void Sprite_FreeAll() {
    // The names go before the map could be asked about them again.
    for (int32_t i = 0; i < g_count; ++i)
        if (g_spriteNames[i]) Names_Remove(g_spriteNames[i], i);
    Table_FreeAll();
}

void Sprite_SetFrameReleaser(void (*release)(CSprite* sprite)) { g_frameReleaser = release; }


