// The layers of a room in a saved game: each layer's fields, then its
// background, tilemap, sprite and tile elements (instances travel in the
// room's instance lists; sequences, particle systems and texts are not kept).
//
// Words are 4 bytes (s32, f32, u32), texts zero-terminated. A saved game is
// a file the player can edit: each layer is read whole (its tilemap cells
// sized in 64 bits and checked against the bytes left) before it joins the
// room, and a layer that cannot be read goes back to the pool with whatever
// elements it had taken.
#include <cmath>
#include <cstring>

#include "runner/base/memory.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

bool Put(IBuffer* b, const void* word) { return b->WriteValueBytes(word, 4) == BUFFER_OK; }
bool PutS32(IBuffer* b, int32_t v) { return Put(b, &v); }
bool PutU32(IBuffer* b, uint32_t v) { return Put(b, &v); }
bool PutF32(IBuffer* b, float v) { return Put(b, &v); }
bool PutBool(IBuffer* b, bool v) { return PutS32(b, v ? 1 : 0); }
bool PutText(IBuffer* b, const char* t) { return b->WriteString(t ? t : "") == BUFFER_OK; }

bool Get(IBuffer* b, void* word) { return b->ReadValueBytes(word, 4) == BUFFER_OK; }
bool GetS32(IBuffer* b, int32_t* v) { return Get(b, v); }
bool GetU32(IBuffer* b, uint32_t* v) { return Get(b, v); }
bool GetF32(IBuffer* b, float* v) { return Get(b, v); }
bool GetBool(IBuffer* b, bool* v) {
    int32_t i;
    if (!GetS32(b, &i)) return false;
    *v = i != 0;
    return true;
}

// A number as an integer; -1 for anything else (a method, a struct, undefined).
int32_t AsInt(const RValue* v) {
    switch (RValue_GetKind(v)) {
        case KIND_REAL:
            return std::isfinite(v->real) && v->real > -2147483649.0 && v->real < 2147483648.0 ? int32_t(v->real) : -1;
        case KIND_INT32: return v->i32;
        case KIND_INT64: return int32_t(v->i64);
        case KIND_BOOL: return int32_t(v->real != 0);
        case KIND_REF: return RefValue_Index(v->i64);
        default: return -1;
    }
}

int32_t CountKind(const CLayer* l, int32_t kind) {
    int32_t n = 0;
    for (const CLayerElement* e = l->elements.first; e; e = e->next) n += e->Kind() == kind;
    return n;
}

bool SaveLayer(IBuffer* b, const CLayer* l) {
    bool ok = PutS32(b, l->id) && PutText(b, l->name) && PutS32(b, l->depth) && PutF32(b, l->x) &&
              PutF32(b, l->y) && PutF32(b, l->hspeed) && PutF32(b, l->vspeed) && PutBool(b, l->visible) &&
              PutBool(b, l->dynamic) && PutS32(b, AsInt(&l->beginScript)) && PutS32(b, AsInt(&l->endScript)) &&
              PutS32(b, AsInt(&l->effect)) && PutS32(b, l->shaderId);
    for (int32_t kind : {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE}) {
        ok = ok && PutS32(b, CountKind(l, kind));
        for (const CLayerElement* e = l->elements.first; ok && e; e = e->next) {
            if (e->Kind() != kind) continue;
            if (kind == LAYER_ELEMENT_BACKGROUND) {
                static const LayerBackgroundData none;
                const LayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(e)->data;
                if (!d) d = &none;
                ok = PutBool(b, d->visible) && PutBool(b, d->foreground) && PutS32(b, d->sprite) &&
                     PutBool(b, d->htiled) && PutBool(b, d->vtiled) && PutF32(b, d->xscale) && PutF32(b, d->yscale) &&
                     PutBool(b, d->stretch) && PutS32(b, d->blend) && PutF32(b, d->alpha) &&
                     PutF32(b, d->imageIndex) && PutF32(b, d->imageSpeed) && PutS32(b, d->speedType);
            } else if (kind == LAYER_ELEMENT_TILEMAP) {
                auto* t = const_cast<CLayerTilemapElement*>(static_cast<const CLayerTilemapElement*>(e));
                // A definition's cells may still be packed: what is saved is the cells themselves.
                if (!t->Unpack()) return false;
                const uint64_t n = t->cells ? Tilemap_CellCount(t->width, t->height) : 0;
                ok = PutS32(b, t->tileset) && PutText(b, t->name) && PutF32(b, t->x) && PutF32(b, t->y) &&
                     PutS32(b, n ? t->width : 0) && PutS32(b, n ? t->height : 0) && PutF32(b, t->frame);
                for (uint64_t i = 0; ok && i < n; ++i) ok = PutU32(b, t->cells[i]);
                ok = ok && PutU32(b, uint32_t(t->tileMask));
            } else if (kind == LAYER_ELEMENT_SPRITE) {
                const auto* s = static_cast<const CLayerSpriteElement*>(e);
                ok = PutS32(b, s->sprite) && PutF32(b, s->imageSpeed) && PutS32(b, s->speedType) &&
                     PutF32(b, s->xscale) && PutF32(b, s->yscale) && PutF32(b, s->angle) && PutS32(b, s->blend) &&
                     PutF32(b, s->alpha) && PutF32(b, s->x) && PutF32(b, s->y);
            } else {
                const auto* t = static_cast<const CLayerTileElement*>(e);
                ok = PutBool(b, t->visible) && PutS32(b, t->sprite) && PutF32(b, t->x) && PutF32(b, t->y) &&
                     PutS32(b, t->width) && PutS32(b, t->height) && PutF32(b, t->xscale) && PutF32(b, t->yscale) &&
                     PutF32(b, t->angle) && PutU32(b, uint32_t(t->blend)) && PutF32(b, t->alpha) &&
                     PutS32(b, t->left) && PutS32(b, t->top);
            }
        }
    }
    return ok;
}

// Elements read for a layer before it joins a room: returned to their pools
// unless kept.
struct ReadElements {
    std::vector<CLayerElement*> items;
    std::vector<char*> names;  // tilemap names as read, freed unless a tilemap keeps its own
    bool kept = false;
    ~ReadElements() {
        if (!kept)
            for (CLayerElement* e : items) {
                if (e->Kind() == LAYER_ELEMENT_TILEMAP) e->name = nullptr;
                CLayerElementPool_Return(e);
            }
        for (char* n : names)
            if (n) KV_FREE(n);
    }
    // Each tilemap takes its layer's name when it was saved under it (an
    // unnamed one saved "" too), else keeps the name it was saved with.
    void NameTilemaps(const CLayer* layer) {
        size_t n = 0;
        for (CLayerElement* e : items) {
            if (e->Kind() != LAYER_ELEMENT_TILEMAP) continue;
            auto* t = static_cast<CLayerTilemapElement*>(e);
            char*& read = names[n++];
            if (std::strcmp(read, layer->name ? layer->name : "") == 0) {
                t->name = layer->name;
            } else if (!*read) {
                t->name = nullptr;
            } else {
                t->name = read;
                t->ownsName = true;
                read = nullptr;
            }
        }
    }
};

bool ReadElementsOf(IBuffer* b, int32_t kind, ReadElements* out) {
    int32_t count = 0;
    if (!GetS32(b, &count) || count < 0) return false;
    for (int32_t n = 0; n < count; ++n) {
        CLayerElement* base = CLayerElementPool_Take(kind);
        out->items.push_back(base);
        bool ok = true;
        if (kind == LAYER_ELEMENT_BACKGROUND) {
            auto* d = new LayerBackgroundData{};
            static_cast<CLayerBackgroundElement*>(base)->data = d;
            ok = GetBool(b, &d->visible) && GetBool(b, &d->foreground) && GetS32(b, &d->sprite) &&
                 GetBool(b, &d->htiled) && GetBool(b, &d->vtiled) && GetF32(b, &d->xscale) && GetF32(b, &d->yscale) &&
                 GetBool(b, &d->stretch) && GetS32(b, &d->blend) && GetF32(b, &d->alpha) &&
                 GetF32(b, &d->imageIndex) && GetF32(b, &d->imageSpeed) && GetS32(b, &d->speedType);
        } else if (kind == LAYER_ELEMENT_TILEMAP) {
            auto* t = static_cast<CLayerTilemapElement*>(base);
            char* name = nullptr;
            ok = GetS32(b, &t->tileset) && (name = b->ReadString()) != nullptr;
            if (!name) return false;
            out->names.push_back(name);
            ok = ok && GetF32(b, &t->x) && GetF32(b, &t->y) && GetS32(b, &t->width) && GetS32(b, &t->height) &&
                 GetF32(b, &t->frame);
            if (!ok || t->width < 0 || t->height < 0) return false;
            const uint64_t cells = Tilemap_CellCount(t->width, t->height);
            const uint32_t left = b->position < b->size ? b->size - b->position : 0;
            if ((cells == 0 && t->width && t->height) || cells * 4 > left) return false;
            t->cells = static_cast<uint32_t*>(KV_ALLOC(cells * 4 + 4, true));
            for (uint64_t i = 0; ok && i < cells; ++i) ok = GetU32(b, &t->cells[i]);
            uint32_t mask = 0;
            ok = ok && GetU32(b, &mask);
            t->tileMask = int32_t(mask);
        } else if (kind == LAYER_ELEMENT_SPRITE) {
            auto* s = static_cast<CLayerSpriteElement*>(base);
            ok = GetS32(b, &s->sprite) && GetF32(b, &s->imageSpeed) && GetS32(b, &s->speedType) &&
                 GetF32(b, &s->xscale) && GetF32(b, &s->yscale) && GetF32(b, &s->angle) && GetS32(b, &s->blend) &&
                 GetF32(b, &s->alpha) && GetF32(b, &s->x) && GetF32(b, &s->y);
        } else {
            auto* t = static_cast<CLayerTileElement*>(base);
            uint32_t blend = 0;
            ok = GetBool(b, &t->visible) && GetS32(b, &t->sprite) && GetF32(b, &t->x) && GetF32(b, &t->y) &&
                 GetS32(b, &t->width) && GetS32(b, &t->height) && GetF32(b, &t->xscale) && GetF32(b, &t->yscale) &&
                 GetF32(b, &t->angle) && GetU32(b, &blend) && GetF32(b, &t->alpha) && GetS32(b, &t->left) &&
                 GetS32(b, &t->top);
            t->blend = int32_t(blend);
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool LayerManager_LoadLayerFromBuffer(CRoom* room, IBuffer* b) {
    KV_ASSERT(Thread_IsMain());
    LayerPools_Init();
    CLayer* layer = CLayerPool_Take();
    struct LayerGuard {
        CLayer* layer;
        ~LayerGuard() {
            if (layer) CLayerPool_Return(layer);
        }
    } guard{layer};
    int32_t beginScript = -1, endScript = -1, effect = -1;
    char* name = nullptr;
    bool ok = GetS32(b, &layer->id) && (name = b->ReadString()) != nullptr;
    layer->name = name;  // owned
    ok = ok && GetS32(b, &layer->depth) && GetF32(b, &layer->x) && GetF32(b, &layer->y) &&
         GetF32(b, &layer->hspeed) && GetF32(b, &layer->vspeed) && GetBool(b, &layer->visible) &&
         GetBool(b, &layer->dynamic) && GetS32(b, &beginScript) && GetS32(b, &endScript) && GetS32(b, &effect) &&
         GetS32(b, &layer->shaderId);
    if (!ok) return false;
    ReadElements elements;
    for (int32_t kind : {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE})
        if (!ReadElementsOf(b, kind, &elements)) return false;

    RValue v;
    RValue_InitReal(&v, beginScript);
    layer->SetBeginScript(&v);
    RValue_InitReal(&v, endScript);
    layer->SetEndScript(&v);
    v.i32 = effect;
    v.kind = KIND_INT32;
    v.flags = 0;
    layer->SetFilterEffect(&v);
    if ((layer->HasBeginScript() || layer->HasEndScript()) && !LayerScriptInstance) {
        LayerScriptInstance = new CInstance(0.0f, 0.0f, 0, g_LastInternalObjectIndex, false);
        ObjectContainer_Add(LayerScriptInstance);
    }
    elements.NameTilemaps(layer);
    guard.layer = nullptr;
    elements.kept = true;
    if (!room) {
        // Nowhere to keep it: read and dropped.
        for (CLayerElement* e : elements.items) CLayerElementPool_Return(e);
        CLayerPool_Return(layer);
        return true;
    }
    LayerManager_InsertLayer(room, layer);
    for (CLayerElement* e : elements.items) {
        e->id = LayerElement_NextId();
        LayerManager_LinkElement(room, layer, e, false);
        if (room == Room_Current()) LayerManager_InstantiateElement(room, layer, e);
    }
    return true;
}

bool CRoom::SaveLayers(IBuffer* b) {
    if (!PutS32(b, layers.count)) return false;
    for (const CLayer* l = layers.first; l; l = l->next)
        if (!SaveLayer(b, l)) return false;
    return true;
}

bool CRoom::LoadLayers(IBuffer* b) {
    int32_t count = 0;
    if (!GetS32(b, &count) || count < 0) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!LayerManager_LoadLayerFromBuffer(this, b)) return false;
    return true;
}
