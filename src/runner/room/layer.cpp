#include "runner/room/layer.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/wad.h"

int32_t globalTileMask = int32_t(TILE_DEFAULT_MASK);
int32_t maxLoadedLayerId = 0;
int32_t layerIdCounter = 0;
int32_t elementIdCounter = 0;
uint64_t g_LayerElementStamp = 0;

namespace {

char* DupText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}

void FreeText(const char* text) {
    if (text && !Layer_InDataImage(text)) KV_FREE(const_cast<char*>(text));
}

// A free list of records of one type, refilled in batches that double each
// time. Records are never freed while the program runs.
template <typename T>
struct RecordPool {
    T* free = nullptr;
    int32_t freeCount = 0;
    int32_t batch = 0;
    std::vector<std::unique_ptr<T[]>> batches;

    void Start(int32_t firstBatch) {
        if (batch == 0) batch = firstBatch;
    }
    T* Take() {
        if (!free) Refill();
        T* r = free;
        free = static_cast<T*>(r->next);
        if (free) free->prev = nullptr;
        r->next = nullptr;
        --freeCount;
        return r;
    }
    // The record must already carry its defaults.
    void Put(T* r) {
        r->prev = nullptr;
        r->next = free;
        if (free) free->prev = r;
        free = r;
        ++freeCount;
    }
    void Refill() {
        if (batch == 0) batch = 32;
        auto records = std::make_unique<T[]>(size_t(batch));
        for (int32_t i = 0; i < batch; ++i) Put(&records[size_t(i)]);
        batches.push_back(std::move(records));
        batch *= 2;
    }
};

bool g_poolsMade = false;
RecordPool<CLayer> g_layerPool;
RecordPool<CLayerBackgroundElement> g_backgroundPool;
RecordPool<CLayerInstanceElement> g_instancePool;
RecordPool<CLayerOldTilemapElement> g_oldTilemapPool;
RecordPool<CLayerSpriteElement> g_spritePool;
RecordPool<CLayerTilemapElement> g_tilemapPool;
RecordPool<CLayerParticleElement> g_particlePool;
RecordPool<CLayerTileElement> g_tilePool;
RecordPool<CLayerSequenceElement> g_sequencePool;
RecordPool<CLayerTextElement> g_textPool;
RecordPool<LegacyTileBlock> g_blockPool;

void StartPools() {
    if (g_poolsMade) return;
    g_poolsMade = true;
    g_layerPool.Start(32);
    g_backgroundPool.Start(32);
    g_instancePool.Start(256);
    g_oldTilemapPool.Start(32);
    g_spritePool.Start(64);
    g_tilemapPool.Start(32);
    g_particlePool.Start(32);
    g_tilePool.Start(1024);
    g_sequencePool.Start(32);
    g_textPool.Start(32);
    g_blockPool.Start(32);
}

template <typename T>
T* TakeFrom(RecordPool<T>& pool) {
    StartPools();
    return pool.Take();
}

// Resets a record to its kind's defaults and files it in the pool.
template <typename T>
void ResetAndPut(RecordPool<T>& pool, CLayerElement* element) {
    auto* e = static_cast<T*>(element);
    *e = T{};
    pool.Put(e);
}

}  // namespace

bool Layer_InDataImage(const void* p) {
    KV_ASSERT(Thread_IsMain());
    const auto* b = static_cast<const uint8_t*>(p);
    return b && g_Wad.image && b >= g_Wad.image && b < g_Wad.image + g_Wad.size;
}

uint64_t Tilemap_CellCount(int64_t w, int64_t h) {
    KV_ASSERT(Thread_IsMain());
    if (w < 0 || h < 0) return 0;
    if (w != 0 && uint64_t(h) > kTilemapMaxCells / uint64_t(w)) return 0;
    return uint64_t(w) * uint64_t(h);
}

// ---- effect info -------------------------------------------------------------------

void LayerEffectParam::Init() { *this = LayerEffectParam{}; }

void LayerEffectParam::Free() {
    if (type == LAYER_EFFECT_PARAM_STRING && values) {
        auto** strings = static_cast<char**>(values);
        for (int32_t i = 0; i < count; ++i)
            if (strings[i]) KV_FREE(strings[i]);
    }
    if (values) KV_FREE(values);
    if (name) KV_FREE(name);
    Init();
}

LayerEffectInfo* LayerEffectInfo::Clone() const {
    auto* c = new LayerEffectInfo;
    c->effectType = DupText(effectType);
    c->affectsSingleLayer = affectsSingleLayer;
    c->paramCount = params && paramCount > 0 ? paramCount : 0;
    if (c->paramCount > 0) c->params = new LayerEffectParam[size_t(c->paramCount)];
    for (int32_t i = 0; i < c->paramCount; ++i) {
        const LayerEffectParam& s = params[i];
        LayerEffectParam& d = c->params[i];
        d.name = DupText(s.name);
        d.type = s.type;
        d.count = s.values && s.count > 0 ? s.count : 0;
        if (d.count == 0) continue;
        if (s.type == LAYER_EFFECT_PARAM_STRING) {
            auto** out = static_cast<char**>(KV_ALLOC(sizeof(char*) * size_t(d.count), true));
            for (int32_t k = 0; k < d.count; ++k) out[k] = DupText(static_cast<char**>(s.values)[k]);
            d.values = out;
        } else {
            const size_t bytes = size_t(d.count) * (s.type == LAYER_EFFECT_PARAM_BOOL ? 1 : 4);
            d.values = KV_ALLOC(bytes, false);
            std::memcpy(d.values, s.values, bytes);
        }
    }
    return c;
}

void LayerEffectInfo::Delete(LayerEffectInfo* info) {
    if (!info) return;
    for (int32_t i = 0; i < info->paramCount && info->params; ++i) info->params[i].Free();
    delete[] info->params;
    if (info->effectType) KV_FREE(info->effectType);
    delete info;
}

// ---- legacy tiles --------------------------------------------------------------------

LegacyTile LegacyTile_FromRecord(const uint8_t* r) {
    KV_ASSERT(Thread_IsMain());
    auto i32 = [r](int at) {
        int32_t v;
        std::memcpy(&v, r + at, 4);
        return v;
    };
    auto f32 = [r](int at) {
        float v;
        std::memcpy(&v, r + at, 4);
        return v;
    };
    LegacyTile t;
    t.x = float(i32(0));
    t.y = float(i32(4));
    t.background = i32(8);
    t.sourceX = i32(12);
    t.sourceY = i32(16);
    t.width = i32(20);
    t.height = i32(24);
    t.depth = float(i32(28));
    t.tileId = i32(32);
    t.xscale = f32(36);
    t.yscale = f32(40);
    const uint32_t colour = uint32_t(i32(44));
    t.blend = int32_t(colour & 0xFFFFFF);
    t.alpha = float(colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

uint8_t* LegacyTileList_Make(const uint8_t* records, int32_t n) {
    KV_ASSERT(Thread_IsMain());
    if (n < 0) n = 0;
    const size_t head = 8 + sizeof(uint8_t*) * size_t(n);  // count padded to pointer alignment
    auto* list = static_cast<uint8_t*>(KV_ALLOC(head + LAYER_TILE_RECORD_SIZE * size_t(n), false));
    std::memcpy(list, &n, 4);
    std::memset(list + 4, 0, 4);
    auto** pointers = reinterpret_cast<uint8_t**>(list + 8);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* at = list + head + LAYER_TILE_RECORD_SIZE * size_t(i);
        if (records) std::memcpy(at, records + LAYER_TILE_RECORD_SIZE * size_t(i), LAYER_TILE_RECORD_SIZE);
        else std::memset(at, 0, LAYER_TILE_RECORD_SIZE);
        pointers[i] = at;
    }
    return list;
}

int32_t LegacyTileList_Count(const uint8_t* list) {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    if (list) std::memcpy(&n, list, 4);
    return n;
}

const uint8_t* LegacyTileList_Record(const uint8_t* list, int32_t i) {
    KV_ASSERT(Thread_IsMain());
    return reinterpret_cast<uint8_t* const*>(list + 8)[i];
}

void LegacyTileBlockList_Clear(LegacyTileBlockList* list) {
    KV_ASSERT(Thread_IsMain());
    for (LegacyTileBlock* b = list->first; b;) {
        LegacyTileBlock* next = b->next;
        LegacyTileBlockPool_Return(b);
        b = next;
    }
    *list = LegacyTileBlockList{};
}

// ---- tilemaps ------------------------------------------------------------------------

bool CLayerTilemapElement::IsPacked() const { return cells && Layer_InDataImage(cells); }

bool CLayerTilemapElement::Unpack() {
    if (!IsPacked()) return true;
    const uint64_t n = Tilemap_CellCount(width, height);
    if (n == 0 && width != 0 && height != 0) return false;
    auto* words = static_cast<uint32_t*>(KV_ALLOC(n * 4 + 4, true));
    const auto* packed = reinterpret_cast<const uint8_t*>(cells);
    // Without a length from the loader, the packed data may run to the image's end.
    uint64_t available = packedLength;
    if (available == 0) available = uint64_t(g_Wad.image + g_Wad.size - packed);
    TileData_Unpack(packed, available, words, int64_t(n));
    cells = words;
    packedLength = 0;
    return true;
}

bool CLayerTilemapElement::Resize(int32_t w, int32_t h) {
    if (w == width && h == height) return true;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    const uint64_t n = Tilemap_CellCount(w, h);
    if (n == 0) return false;
    auto* words = static_cast<uint32_t*>(KV_ALLOC(n * 4, true));
    if (cells && !IsPacked()) {
        const int32_t rows = h < height ? h : height;
        const int32_t cols = w < width ? w : width;
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(words + size_t(r) * size_t(w), cells + size_t(r) * size_t(width), size_t(cols) * 4);
    }
    FreeCells();
    cells = words;
    width = w;
    height = h;
    return true;
}

void CLayerTilemapElement::FreeCells() {
    if (cells && !Layer_InDataImage(cells)) KV_FREE(cells);
    cells = nullptr;
    packedLength = 0;
}

int64_t TileData_Unpack(const uint8_t* packed, uint64_t packedLength, uint32_t* destination, int64_t wordCount) {
    KV_ASSERT(Thread_IsMain());
    int64_t written = 0;
    uint64_t at = 0;
    while (written < wordCount && at < packedLength) {
        const uint8_t h = packed[at++];
        const int64_t n = h & 0x7F;
        const int64_t left = wordCount - written;
        if (h & 0x80) {
            if (packedLength - at < 4) break;
            uint32_t word;
            std::memcpy(&word, packed + at, 4);
            at += 4;
            const int64_t run = n + 1 < left ? n + 1 : left;
            for (int64_t k = 0; k < run; ++k) destination[written++] = word;
        } else {
            const int64_t inputWords = int64_t((packedLength - at) / 4);
            int64_t run = n < left ? n : left;
            if (run > inputWords) run = inputWords;
            std::memcpy(destination + written, packed + at, size_t(run) * 4);
            written += run;
            at += uint64_t(n) * 4;
            if (run < n && run == inputWords) break;
        }
    }
    if (written != wordCount)
        GameConsole.Output("size mismatch got %lld expected %lld - sz=%lld\n", static_cast<long long>(written),
                           static_cast<long long>(wordCount), static_cast<long long>(wordCount - written));
    return written;
}

// ---- layers --------------------------------------------------------------------------

CLayer::CLayer() { Init(); }

void CLayer::Init() {
    CLayer* const n = next;
    CLayer* const p = prev;
    const CLayerElementList e = elements;
    id = -1;
    depth = 0;
    x = y = 0;
    hspeed = vspeed = 0;
    visible = true;
    destroying = false;
    for (int32_t& v : savedViewport) v = 0;
    for (float& v : savedCameraView) v = 0;
    dynamic = false;
    space = LAYER_SPACE_ROOM;
    name = nullptr;
    RValue_InitReal(&beginScript, -1);
    RValue_InitReal(&endScript, -1);
    beginScript.flags = endScript.flags = 0;
    fxEnabled = true;
    fxEnabledRequested = true;
    effectSystem = -1;
    effect.i64 = 0;
    effect.flags = 0;
    effect.kind = KIND_UNDEFINED;
    effectInfo = nullptr;
    shaderId = -1;
    gcProxy = nullptr;
    next = n;
    prev = p;
    elements = e;
}

void CLayer::Release() {
    FreeText(name);
    name = nullptr;
    LayerEffectInfo::Delete(effectInfo);
    effectInfo = nullptr;
    RValue_Release(&beginScript);
    RValue_Release(&endScript);
    RValue_Release(&effect);
    RValue_InitReal(&beginScript, -1);
    RValue_InitReal(&endScript, -1);
    effect.i64 = 0;
    effect.kind = KIND_UNDEFINED;
    Layer_GCProxy_Detach(gcProxy);
    gcProxy = nullptr;
    elements = CLayerElementList{};
}

void CLayer::SetName(const char* text) {
    FreeText(name);
    name = DupText(text);
}

namespace {

// A method or struct stored into a layer stays reachable through the
// layer's proxy, which is the object written to while it is stored.
void StoreValue(CLayer* layer, RValue* field, const RValue* value) {
    if (RValue_GetKind(value) == KIND_OBJECT && !layer->gcProxy) layer->gcProxy = new Layer_GCProxy(layer);
    GC_PushRoot(layer->gcProxy);
    RValue_Assign(field, value);
    GC_PopRoots(1);
}

}  // namespace

void CLayer::SetBeginScript(const RValue* value) { StoreValue(this, &beginScript, value); }
void CLayer::SetEndScript(const RValue* value) { StoreValue(this, &endScript, value); }
void CLayer::SetFilterEffect(const RValue* value) { StoreValue(this, &effect, value); }

// ---- the collector's view of a layer -------------------------------------------------

Layer_GCProxy::Layer_GCProxy(CLayer* owner) : ZZObjectBase(0, KIND_UNSET), layer(owner) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    ObjectContainer_Add(this);
}

Layer_GCProxy::~Layer_GCProxy() {
    // Freed while attached (no container kept it, or the collector frees
    // everything): the layer must not point at it any more.
    if (layer && layer->gcProxy == this) layer->gcProxy = nullptr;
}

bool Layer_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (layer) {
        GC_MarkValue(&layer->beginScript, this);
        GC_MarkValue(&layer->endScript, this);
        GC_MarkValue(&layer->effect, this);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void Layer_GCProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void Layer_GCProxy_Detach(Layer_GCProxy* proxy) {
    KV_ASSERT(Thread_IsMain());
    if (!proxy) return;
    if (proxy->layer && proxy->layer->gcProxy == proxy) proxy->layer->gcProxy = nullptr;
    proxy->layer = nullptr;
    ObjectContainer_Remove(proxy);
}

namespace {

bool IsCallableScript(const RValue* v) {
    const uint32_t kind = RValue_GetKind(v);
    if (kind == KIND_OBJECT) return v->obj && v->obj->objectKind == OBJECT_KIND_METHOD;
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL)
        return RValue_ToInt64(v) >= 0;
    // What asset_get_index and a pushed script reference give.
    if (kind == KIND_REF) return RefValue_Type(v->i64) == REFTYPE_SCRIPT && RefValue_Index(v->i64) >= 0;
    return false;
}

}  // namespace

bool CLayer::HasBeginScript() const { return IsCallableScript(&beginScript); }
bool CLayer::HasEndScript() const { return IsCallableScript(&endScript); }

// ---- ids -------------------------------------------------------------------------------

int32_t Layer_NextId() {
    KV_ASSERT(Thread_IsMain());
    // A data file may hold a layer id at the top of the range: the ids made
    // after it go on from the bottom of the range, still all different, rather
    // than overflowing. The counter is negative only once it went round.
    if (layerIdCounter < 0) return layerIdCounter < -1 ? ++layerIdCounter : layerIdCounter;
    const int32_t base = layerIdCounter > maxLoadedLayerId ? layerIdCounter : maxLoadedLayerId;
    layerIdCounter = base == INT32_MAX ? INT32_MIN : base + 1;
    return layerIdCounter;
}

void LayerManager_SetMaxLoadedLayerId(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id > maxLoadedLayerId) maxLoadedLayerId = id;
}

int32_t LayerElement_NextId() {
    KV_ASSERT(Thread_IsMain());
    return elementIdCounter++;
}

// ---- pools -------------------------------------------------------------------------------

void LayerPools_Init() {
    KV_ASSERT(Thread_IsMain());
    StartPools();
    globalTileMask = int32_t(TILE_DEFAULT_MASK);
}

CLayer* CLayerPool_Take() {
    KV_ASSERT(Thread_IsMain());
    return TakeFrom(g_layerPool);
}

void CLayerPool_Return(CLayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (!layer) return;
    layer->Release();
    layer->Init();
    layer->elements = CLayerElementList{};
    g_layerPool.Put(layer);
}

CLayerElement* CLayerElementPool_Take(int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    switch (kind) {
        case LAYER_ELEMENT_BACKGROUND: return TakeFrom(g_backgroundPool);
        case LAYER_ELEMENT_INSTANCE: return TakeFrom(g_instancePool);
        case LAYER_ELEMENT_OLD_TILEMAP: return TakeFrom(g_oldTilemapPool);
        case LAYER_ELEMENT_SPRITE: return TakeFrom(g_spritePool);
        case LAYER_ELEMENT_TILEMAP: return TakeFrom(g_tilemapPool);
        case LAYER_ELEMENT_PARTICLE: return TakeFrom(g_particlePool);
        case LAYER_ELEMENT_TILE: return TakeFrom(g_tilePool);
        case LAYER_ELEMENT_SEQUENCE: return TakeFrom(g_sequencePool);
        case LAYER_ELEMENT_TEXT: return TakeFrom(g_textPool);
        default: return nullptr;
    }
}

void CLayerElementPool_Return(CLayerElement* e) {
    KV_ASSERT(Thread_IsMain());
    if (!e) return;
    if (e->clipRect) KV_FREE(e->clipRect);
    e->clipRect = nullptr;
    switch (e->Kind()) {
        case LAYER_ELEMENT_BACKGROUND: {
            auto* b = static_cast<CLayerBackgroundElement*>(e);
            delete b->data;
            ResetAndPut(g_backgroundPool, e);
            break;
        }
        case LAYER_ELEMENT_INSTANCE: ResetAndPut(g_instancePool, e); break;
        case LAYER_ELEMENT_OLD_TILEMAP: {
            auto* t = static_cast<CLayerOldTilemapElement*>(e);
            if (t->tileList) KV_FREE(t->tileList);
            LegacyTileBlockList_Clear(&t->blocks);
            ResetAndPut(g_oldTilemapPool, e);
            break;
        }
        case LAYER_ELEMENT_SPRITE: ResetAndPut(g_spritePool, e); break;
        case LAYER_ELEMENT_TILEMAP: {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            t->FreeCells();
            if (t->ownsName) FreeText(t->name);
            ResetAndPut(g_tilemapPool, e);
            break;
        }
        case LAYER_ELEMENT_PARTICLE: ResetAndPut(g_particlePool, e); break;
        case LAYER_ELEMENT_TILE: ResetAndPut(g_tilePool, e); break;
        case LAYER_ELEMENT_SEQUENCE: ResetAndPut(g_sequencePool, e); break;
        case LAYER_ELEMENT_TEXT:
            FreeText(static_cast<CLayerTextElement*>(e)->text);
            ResetAndPut(g_textPool, e);
            break;
        default: break;
    }
}

LegacyTileBlock* LegacyTileBlockPool_Take() {
    KV_ASSERT(Thread_IsMain());
    LegacyTileBlock* b = TakeFrom(g_blockPool);
    *b = LegacyTileBlock{};
    return b;
}

void LegacyTileBlockPool_Return(LegacyTileBlock* block) {
    KV_ASSERT(Thread_IsMain());
    if (!block) return;
    *block = LegacyTileBlock{};
    g_blockPool.Put(block);
}

int32_t CLayerPool_FreeCount() {
    KV_ASSERT(Thread_IsMain());
    return g_layerPool.freeCount;
}

int32_t CLayerElementPool_FreeCount(int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    switch (kind) {
        case LAYER_ELEMENT_BACKGROUND: return g_backgroundPool.freeCount;
        case LAYER_ELEMENT_INSTANCE: return g_instancePool.freeCount;
        case LAYER_ELEMENT_OLD_TILEMAP: return g_oldTilemapPool.freeCount;
        case LAYER_ELEMENT_SPRITE: return g_spritePool.freeCount;
        case LAYER_ELEMENT_TILEMAP: return g_tilemapPool.freeCount;
        case LAYER_ELEMENT_PARTICLE: return g_particlePool.freeCount;
        case LAYER_ELEMENT_TILE: return g_tilePool.freeCount;
        case LAYER_ELEMENT_SEQUENCE: return g_sequencePool.freeCount;
        case LAYER_ELEMENT_TEXT: return g_textPool.freeCount;
        default: return 0;
    }
}

CLayerParticleElement* LayerManager_NewParticleSystemElement() {
    KV_ASSERT(Thread_IsMain());
    return TakeFrom(g_particlePool);
}
CLayerSequenceElement* LayerManager_NewSequenceElement() {
    KV_ASSERT(Thread_IsMain());
    return TakeFrom(g_sequencePool);
}
CLayerSpriteElement* LayerManager_NewSpriteElement() {
    KV_ASSERT(Thread_IsMain());
    return TakeFrom(g_spritePool);
}
CLayerTextElement* LayerManager_NewTextElement() {
    KV_ASSERT(Thread_IsMain());
    return TakeFrom(g_textPool);
}
