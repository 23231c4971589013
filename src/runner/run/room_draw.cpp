#include "runner/run/room_draw.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/draw/sprite_draw.h"
#include "runner/particle/particle_draw.h"

#include "runner/particle/effect_layers.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/data/game_header.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/text.h"
#include "runner/draw/text_frame.h"
#include "runner/draw/tilemap_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader_functions.h"
#include "runner/gfx/whole_target.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/room_views.h"
#include "runner/ui/ui_layer.h"
#include "runner/sequence/sequence_draw.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"

namespace {

constexpr int32_t kFirstInstanceId = 100000;
// Visible, and neither marked for removal, deactivated nor kept for a deferred destroy.
constexpr uint32_t kDrawableMask = INSTANCE_FLAG_DESTROY_DEFERRED | INSTANCE_FLAG_VISIBLE |
                                   INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROYED;
// An instance a sequence made and draws itself.
constexpr uint32_t kMadeBySequence = 0x800000;

bool Drawable(const CInstance* i) { return (i->flags & kDrawableMask) == INSTANCE_FLAG_VISIBLE; }
bool Alive(const CInstance* i) { return !(i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED)); }
bool InMask(const CLayer* layer, int32_t mask) { return (layer->space & mask) != 0; }
bool DeactivatedOnRoomLayer(const CLayer* layer, const CInstance* i) {
    return layer->space == LAYER_SPACE_ROOM && i && (i->flags & INSTANCE_FLAG_DEACTIVATED);
}

// Runs layer scripts given as script indices; made on first use.
CInstance* ScriptInstance() {
    LayerManager_EnsureScriptInstance();
    return LayerScriptInstance;
}

bool IsMethod(const RValue* v) { return RValue_GetKind(v) == KIND_OBJECT && ZZObjectBase::IsMethod(v->obj); }

// The draw depth of a layer's drawing: the forced one while forcing is on.
void LayerDepth(const CLayer* layer) {
    Graphics_SetDrawDepth(g_LayerForcedDepth.forced ? g_LayerForcedDepth.depth : float(layer->depth));
}

// A layer's shader is current while the layer draws; an index the shader
// table does not hold raises as shader_set does. True when one was set.
bool LayerShaderBegin(const CLayer* layer) {
    if (layer->shaderId == -1) return false;
    Shader_Set(layer->shaderId);
    return true;
}
void LayerShaderEnd(bool set) {
    if (set) Shader_Reset();
}

// An instance on a layer as the layer walk draws it: its draw event, else its sprite.
void DrawInstance(CInstance* i, EventRun& draws) {
    if (!Drawable(i)) return;
    if ((i->flags & kMadeBySequence) && (i->flags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE)) return;
    if (i->object && draws.Has(i->object)) {
        draws.Perform(i);
        return;
    }
    draws.Close();
    CSprite* sprite = Sprite_Get(i->sprite_index);
    if (!sprite) return;
    if (i->flags & INSTANCE_FLAG_DEFAULT_DRAW) Sprite_DrawInstance(sprite, i);
    else Sprite_DrawInstanceExt(sprite, i);
}

// The box (x, y) to (x + w, y + h), corners ordered, meets the area being drawn.
bool BoxMeetsDrawRect(float x, float y, float w, float h) {
    float x0 = x, x1 = x + w, y0 = y, y1 = y + h;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const float* r = g_RoomDraw.currentDrawRect;
    return r[2] >= x0 && r[3] >= y0 && r[0] <= x1 && r[1] <= y1;
}

void DrawLegacyTiles(const CLayer* layer, const CLayerOldTilemapElement* element) {
    for (const LegacyTileBlock* block = element->blocks.first; block; block = block->next)
        for (int32_t k = 0; k < LEGACY_TILE_BLOCK_SLOTS; ++k) {
            const LegacyTile& t = block->tiles[k];
            if (!t.visible) continue;
            CSprite* sprite = Sprite_Get(t.background);
            if (!sprite || !BoxMeetsDrawRect(t.x, t.y, float(t.width) * t.xscale, float(t.height) * t.yscale)) continue;
            Sprite_DrawPart(sprite, 0, float(t.sourceX), float(t.sourceY), float(t.width), float(t.height),
                            layer->x + t.x, layer->y + t.y, t.xscale, t.yscale, uint32_t(t.blend), t.alpha);
        }
}

void DrawTile(const CLayer* layer, const CLayerTileElement* t) {
    if (!t->visible) return;
    CSprite* sprite = Sprite_Get(t->sprite);
    if (!sprite || !BoxMeetsDrawRect(t->x, t->y, float(t->width) * t->xscale, float(t->height) * t->yscale)) return;
    Sprite_DrawPart(sprite, 0, float(t->left), float(t->top), float(t->width), float(t->height), layer->x + t->x,
                    layer->y + t->y, t->xscale, t->yscale, uint32_t(t->blend), t->alpha);
}

void DrawSpriteElement(const CLayer* layer, const CLayerSpriteElement* s) {
    CSprite* sprite = Sprite_Get(s->sprite);
    if (!sprite) return;
    if (s->tileHorizontal || s->tileVertical)
        Sprite_DrawTiled(sprite, s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale,
                         s->tileHorizontal, s->tileVertical, s->tileArea[0], s->tileArea[1], s->tileArea[2],
                         s->tileArea[3], uint32_t(s->blend), s->alpha);
    else
        Sprite_DrawExt(sprite, s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale, s->angle,
                       uint32_t(s->blend), s->alpha);
}

// A text element in its font, colour and frame, placed by its origin, scale,
// turn and position through the world matrix (the layer's offset does not
// apply); wrapped text larger than its frame is clipped to it.
void TextElement_Draw(const CLayerTextElement* t) {
    if (!t->text) return;
    float xorigin = t->xorigin, yorigin = t->yorigin;
    if (t->origin > 0 && t->origin <= 8) {
        float w, h;
        if (t->wrap) {
            w = float(int32_t(t->frameWidth));
            h = float(int32_t(t->frameHeight));
        } else {
            Text_MeasureInFont(t->text, t->font, t->charSpacing, t->lineSpacing, t->paragraphSpacing, &w, &h);
        }
        xorigin += float(t->origin % 3) * w / 2;
        yorigin += float(t->origin / 3) * h / 2;
    }
    float saved[16], m[16], step[16], product[16];
    Graphics_GetMatrix(kMatrixWorld, saved);
    Matrix_Identity(m);
    auto then = [&](const float b[16]) {
        Matrix_Multiply(product, m, b);
        std::memcpy(m, product, sizeof m);
    };
    if (xorigin != 0 || yorigin != 0) {
        Matrix_Identity(step);
        step[12] = -xorigin;
        step[13] = -yorigin;
        then(step);
    }
    if (t->xscale != 1 || t->yscale != 1) {
        Matrix_Identity(step);
        step[0] = t->xscale;
        step[5] = t->yscale;
        then(step);
    }
    if (t->angle != 0) {
        Matrix_BuildRotationZ(step, t->angle);
        then(step);
    }
    if (t->x != 0 || t->y != 0) {
        Matrix_Identity(step);
        step[12] = t->x;
        step[13] = t->y;
        then(step);
    }
    then(saved);
    Graphics_SetMatrix(kMatrixWorld, m);

    TextInFrame text;
    text.text = t->text;
    text.font = t->font;
    text.blend = uint32_t(t->blend);
    text.alpha = t->alpha;
    text.frameWidth = t->frameWidth;
    text.frameHeight = t->frameHeight;
    text.alignment = t->alignment;
    text.wrap = t->wrap;
    text.wrapMode = t->wrapMode;
    text.charSpacing = t->charSpacing;
    text.lineSpacing = t->lineSpacing;
    text.paragraphSpacing = t->paragraphSpacing;
    Text_DrawInFrame(text);
    Graphics_SetMatrix(kMatrixWorld, saved);
}

// The element scissor: the clip rectangle in force, or none.
struct ElementScissor {
    int32_t full[4];
    bool set = false;
    float rect[4] = {0, 0, 0, 0};

    void Apply(const CLayer* layer, const CLayerElement* element) {
        if (!element->clipRect) {
            Reset();
            return;
        }
        const float* c = element->clipRect;
        if (set && std::memcmp(c, rect, sizeof rect) == 0) return;
        std::memcpy(rect, c, sizeof rect);
        set = true;
        int32_t vx, vy, vw, vh;
        Graphics_GetViewport(&vx, &vy, &vw, &vh);
        const CRoom* room = Room_Current();
        const float ox = room && room->viewsEnabled ? float(vx) : 0, oy = room && room->viewsEnabled ? float(vy) : 0;
        float x = c[0] + ox, y = c[1] + oy, w = c[2] - c[0] + 1, h = c[3] - c[1] + 1;
        if (layer->space == LAYER_SPACE_UI) {
            const float x0 = Graphics_RoomToScreenX(x, y), y0 = Graphics_RoomToScreenY(x, y);
            const float x1 = Graphics_RoomToScreenX(x + w, y + h), y1 = Graphics_RoomToScreenY(x + w, y + h);
            x = x0, y = y0, w = x1 - x0, h = y1 - y0;
        }
        Graphics_Flush();
        GR_D3D_SetScissor(int32_t(x), int32_t(y), int32_t(w), int32_t(h));
    }
    void Reset() {
        if (!set) return;
        Graphics_Flush();
        GR_D3D_SetScissor(full[0], full[1], full[2], full[3]);
        set = false;
    }
};

// The object list of an event: no present object, one candidate instance, or several.
enum class Presence { None, Single, Several };
Presence FindCandidate(int32_t type, int32_t subtype, CInstance** candidate) {
    *candidate = nullptr;
    const ObjectEventList* list = Object_EventList(type, subtype);
    if (!list || list->count == 0) return Presence::None;
    bool present = false;
    for (int32_t k = 0; k < list->count; ++k) {
        const CObject* object = Object_FindByIndex(list->objects[k]);
        if (!object || !object->ownInstances.head) continue;
        if (Alive(object->ownInstances.head->instance)) present = true;
    }
    if (!present) return Presence::None;
    if (list->count == 1) {
        const CObject* object = Object_FindByIndex(list->objects[0]);
        if (object && object->ownInstances.count == 1) {
            *candidate = object->ownInstances.head->instance;
            return Presence::Single;
        }
    }
    return Presence::Several;
}

// A layer's bound instance elements as an event walk meets them (on a room
// layer, up to its first element of another kind, where the walk ends), kept
// from one pass to the next while the layer's element list keeps its stamp:
// the walk reads the instances from a plain array instead of following the
// elements, a cache line or two fewer an instance.
// How far ahead of the walk the instances are asked for, and where in an
// instance the draw tests' reads lie.
constexpr size_t kKeptAhead = 8;
constexpr size_t kInstanceTestsAt = 128;
struct KeptWalk {
    uint64_t stamp = 0;      // the list's stamp when the arrays were made
    int32_t space = 0;       // the layer's space then
    bool made = false;
    bool walking = false;    // a walk reads it (a walk within its handlers goes element by element)
    std::vector<CInstance*> instances;             // then kKeptAhead nulls
    std::vector<CLayerInstanceElement*> elements;  // each instance's element
};
// By layer record (records are pooled, never freed; a record used again has
// a list of a new stamp).
std::unordered_map<const CLayer*, KeptWalk> g_keptWalks;

// The layer's kept walk, made anew when the list changed; null while another
// walk of the layer reads it.
KeptWalk* KeptWalkOf(const CLayer* layer) {
    const uint64_t stamp = layer->elements.stamp;
    KeptWalk& kept = g_keptWalks[layer];
    if (kept.walking) return nullptr;
    if (kept.made && kept.stamp == stamp && kept.space == layer->space) return &kept;
    kept.instances.clear();
    kept.elements.clear();
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->Kind() != LAYER_ELEMENT_INSTANCE) {
            if (layer->space == LAYER_SPACE_ROOM) break;
            continue;
        }
        auto* element = static_cast<CLayerInstanceElement*>(e);
        if (!element->instance) continue;
        kept.instances.push_back(element->instance);
        kept.elements.push_back(element);
    }
    kept.instances.insert(kept.instances.end(), kKeptAhead, nullptr);
    kept.stamp = stamp;
    kept.space = layer->space;
    kept.made = true;
    return &kept;
}

// The element still stands on the layer for the instance it bound (it was
// not taken off, nor its record given to another element).
bool StillBinds(const CLayer* layer, const CLayerElement* e, const CInstance* i) {
    return e->layer == layer && e->Kind() == LAYER_ELEMENT_INSTANCE &&
           static_cast<const CLayerInstanceElement*>(e)->instance == i;
}

// One instance element's instance as the layer's event walk meets it; false
// once the walk ends (a deactivated instance on a room layer).
template <bool kBefore, typename BeforeEach>
[[gnu::always_inline]] inline bool LayerInstanceEvent(CLayer* layer, CInstance* i, EventRun& run, BeforeEach& before) {
    if (DeactivatedOnRoomLayer(layer, i)) return false;
    if (!Drawable(i) || !i->object) return true;
    if constexpr (kBefore) {
        if (!run.Has(i->object)) return true;
        run.Close();
        before();
        run.Perform(i);
    } else {
        run.HasPerformInstance(i);
    }
    return true;
}

// Runs the event on the instances of one layer, in element order, until the
// walk meets what ends it (a non-instance or deactivated element of a room
// layer). `before` runs before each handler (kBefore: the record of the
// event context given back first). From the kept walk while the list keeps
// its stamp; once a handler changes it, element by element from the element
// that now follows the one whose handler ran, or, when a handler took its
// own element off the layer, from the first element that followed it and
// still stands (a handler that moves its instance to another layer does not
// send the walk into that layer's elements).
template <bool kBefore, typename BeforeEach>
[[gnu::noinline]] void LayerInstancesEvent(CLayer* layer, int32_t type, int32_t subtype, BeforeEach before) {
    EventRun run(type, subtype);
    CLayerElement* e = layer->elements.first;
    if (KeptWalk* kept = KeptWalkOf(layer)) {
        struct Walking {
            KeptWalk& kept;
            explicit Walking(KeptWalk& k) : kept(k) { kept.walking = true; }
            ~Walking() { kept.walking = false; }
        } walking(*kept);
        const uint64_t stamp = kept->stamp;
        CInstance* const* instances = kept->instances.data();
        CLayerInstanceElement* const* elements = kept->elements.data();
        const size_t n = kept->elements.size();
        for (size_t k = 0; k < n; ++k) {
            // The line of the tests' reads of the instance some entries on
            // (the array ends with that many nulls, whose asking does nothing).
            __builtin_prefetch(reinterpret_cast<const char*>(instances[k + kKeptAhead]) + kInstanceTestsAt);
            if (!LayerInstanceEvent<kBefore>(layer, instances[k], run, before)) return;
            if (layer->elements.stamp != stamp) [[unlikely]] {
                e = nullptr;
                if (StillBinds(layer, elements[k], instances[k])) {
                    e = elements[k]->next;
                } else {
                    for (size_t j = k + 1; j < n && !e; ++j)
                        if (StillBinds(layer, elements[j], instances[j])) e = elements[j];
                }
                goto changed;
            }
        }
        return;
    }
changed:
    while (e) {
        if (e->Kind() != LAYER_ELEMENT_INSTANCE) {
            if (layer->space == LAYER_SPACE_ROOM) return;
            e = e->next;
            continue;
        }
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!i) {
            e = e->next;
            continue;
        }
        CLayerElement* const next = e->next;
        if (!LayerInstanceEvent<kBefore>(layer, i, run, before)) return;
        // Taken off the layer: on from the element that followed it, if it still stands.
        if (StillBinds(layer, e, i)) e = e->next;
        else e = next && next->layer == layer ? next : nullptr;
    }
}

// The room's layers as a walk meets them, largest depth first. A script run
// during the walk may destroy any of them: each is looked for in the room's
// list again before it is used (layer records are pooled, never freed).
std::vector<CLayer*>& LayersToWalk(CRoom* room, std::vector<CLayer*>& layers) {
    layers.clear();
    for (CLayer* layer = room->layers.last; layer; layer = layer->prev) layers.push_back(layer);
    return layers;
}
bool StillInRoom(const CRoom* room, const CLayer* layer) {
    for (const CLayer* l = room->layers.first; l; l = l->next)
        if (l == layer) return true;
    return false;
}

void ClearWindow() { Graphics_Clear(g_GameOptions.backgroundColour | 0xFF000000u, 1.0f, 0, 7); }

}  // namespace

void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t subtype) {
    KV_ASSERT(Thread_IsMain());
    if (!script) return;
    ErrorContext saved = g_ErrorContext;
    g_ErrorContext.objectIndex = layerId;
    g_ErrorContext.eventType = type;
    g_ErrorContext.eventSubtype = subtype;
    RValue result;
    RValue_InitUnset(&result);
    if (IsMethod(script)) {
        Method_CallBoundSelf(Object_FromInstance(ScriptInstance()), &result, script, 0, nullptr);
    } else {
        int32_t index = ZZGI32(script, 0);
        if (index != -1) {
            if (index < kFirstInstanceId) index += kFirstInstanceId;
            CInstance* instance = ScriptInstance();
            instance->flags |= INSTANCE_FLAG_ON_LAYER;
            instance->layer = layerId;
            Script_Perform(index, instance, instance, 0, &result, nullptr);
            instance->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
            instance->layer = -1;
        }
    }
    RValue_Release(&result);
    g_ErrorContext.objectIndex = saved.objectIndex;
    g_ErrorContext.eventType = saved.eventType;
    g_ErrorContext.eventSubtype = saved.eventSubtype;
}

void BackgroundElement_Draw(const float rect[4], const CLayer* layer, const CLayerBackgroundElement* element) {
    KV_ASSERT(Thread_IsMain());
    const LayerBackgroundData* data = element->data;
    if (!data || !data->visible) return;
    if (CSprite* sprite = Sprite_Get(data->sprite)) {
        if (sprite->NineSliceEnabled()) {
            Error_Raise("Background can't draw sprites that have nine-slice drawing enabled\n");
            return;
        }
        float xscale = data->xscale, yscale = data->yscale;
        const CRoom* room = Room_Current();
        if (data->stretch && room && sprite->width > 0 && sprite->height > 0) {
            xscale = float(room->width) / float(sprite->width);
            yscale = float(room->height) / float(sprite->height);
        }
        const int32_t ox = sprite->originX, oy = sprite->originY;
        sprite->originX = sprite->originY = 0;
        Sprite_DrawTiled(sprite, std::trunc(double(data->imageIndex)), layer->x, layer->y, xscale, yscale, data->htiled,
                         data->vtiled, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], uint32_t(data->blend),
                         data->alpha);
        sprite->originX = ox;
        sprite->originY = oy;
        return;
    }
    // No sprite: the whole viewport takes the colour.
    float saved[3][16], identity[16];
    Graphics_GetMatrix(kMatrixWorld, saved[0]);
    Graphics_GetMatrix(kMatrixView, saved[1]);
    Graphics_GetMatrix(kMatrixProjection, saved[2]);
    Matrix_Identity(identity);
    for (int32_t m : {kMatrixView, kMatrixProjection, kMatrixWorld}) Graphics_SetMatrix(m, identity);
    g_RenderStateManager.SaveStates();
    g_RenderStateManager.SetRenderState(8, 0);
    g_RenderStateManager.SetRenderState(13, 0);
    // A NaN alpha counts as 0 rather than reaching the integer conversion.
    const float a = data->alpha * 255.0f;
    const uint32_t alpha = !(a > 0) ? 0 : a >= 256 ? 255 : uint32_t(a);
    const uint32_t colour = (uint32_t(data->blend) & 0xFFFFFFu) | (alpha << 24);
    // Over the whole target, a quad that leaves its colour everywhere is a clear.
    if (!Graphics_FillTarget(colour)) {
        if (auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleStrip, nullptr, sizeof(VertexPC), 4))) {
            v[0] = {-1, -1, 1, colour};
            v[1] = {-1, 1, 1, colour};
            v[2] = {1, -1, 1, colour};
            v[3] = {1, 1, 1, colour};
        }
    }
    Graphics_Flush();
    Graphics_SetMatrix(kMatrixWorld, saved[0]);
    Graphics_SetMatrix(kMatrixView, saved[1]);
    Graphics_SetMatrix(kMatrixProjection, saved[2]);
    g_RenderStateManager.RestoreStates(false);
}

void Room_DrawLayers(int32_t mask) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return;
    ElementScissor scissor;
    GR_D3D_GetScissor(&scissor.full[0], &scissor.full[1], &scissor.full[2], &scissor.full[3]);
    std::vector<CLayer*> walk;
    for (CLayer* layer : LayersToWalk(room, walk)) {
        if (!StillInRoom(room, layer) || !layer->visible || !InMask(layer, mask)) continue;
        const int32_t layerId = layer->id;
        // The layer's effect brackets everything the layer draws.
        EffectsManager_LayerHook(layer, true, EVENT_DRAW_NORMAL);
        if (!StillInRoom(room, layer)) continue;
        const bool shader = LayerShaderBegin(layer);
        LayerDepth(layer);
        if (layer->HasBeginScript()) {
            Layer_RunScript(layerId, &layer->beginScript, EVENT_DRAW, EVENT_DRAW_NORMAL);
            if (!StillInRoom(room, layer)) {
                LayerShaderEnd(shader);
                continue;
            }
        }
        {
            EventRun draws(EVENT_DRAW, EVENT_DRAW_NORMAL);
            // An instance's draw that took its element off the layer sends the
            // walk on from the element that followed it (if that still stands),
            // not from the element's record, which may stand on another layer.
            CLayerElement* next = nullptr;
            for (CLayerElement* e = layer->elements.first; e; e = next ? next : e->next) {
                next = nullptr;
                if (!e->enabled) continue;
                // Draw handlers of consecutive instances run under one record of
                // the event context; anything else draws with the caller's.
                if (e->Kind() != LAYER_ELEMENT_INSTANCE) draws.Close();
                scissor.Apply(layer, e);
                switch (e->Kind()) {
                case LAYER_ELEMENT_BACKGROUND:
                    BackgroundElement_Draw(g_RoomDraw.currentDrawRect, layer, static_cast<CLayerBackgroundElement*>(e));
                    break;
                case LAYER_ELEMENT_INSTANCE: {
                    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
                    if (DeactivatedOnRoomLayer(layer, i)) goto layerDone;
                    if (!i) break;
                    CLayerElement* const after = e->next;
                    DrawInstance(i, draws);
                    if (!StillBinds(layer, e, i)) {
                        if (!after || after->layer != layer) goto layerDone;
                        next = after;
                    }
                    break;
                }
                case LAYER_ELEMENT_OLD_TILEMAP:
                    DrawLegacyTiles(layer, static_cast<CLayerOldTilemapElement*>(e));
                    break;
                case LAYER_ELEMENT_SPRITE:
                    DrawSpriteElement(layer, static_cast<CLayerSpriteElement*>(e));
                    break;
                case LAYER_ELEMENT_TILEMAP: {
                    auto* t = static_cast<CLayerTilemapElement*>(e);
                    TilemapElement_Draw(g_RoomDraw.currentDrawRect, Background_Get(t->tileset), t, layer->x + t->x,
                                        layer->y + t->y, Graphics_GetDrawDepth(), true);
                    break;
                }
                case LAYER_ELEMENT_TILE:
                    DrawTile(layer, static_cast<CLayerTileElement*>(e));
                    break;
                case LAYER_ELEMENT_TEXT:
                    TextElement_Draw(static_cast<CLayerTextElement*>(e));
                    break;
                case LAYER_ELEMENT_PARTICLE: {
                    const auto* pe = static_cast<CLayerParticleElement*>(e);
                    ParticleSystem_DrawElement(pe->systemInstance, uint32_t(pe->blend) & 0xFFFFFFu, pe->alpha);
                    break;
                }
                case LAYER_ELEMENT_SEQUENCE:
                    SequenceElement_Draw(layer, static_cast<CLayerSequenceElement*>(e));
                    break;
                default:
                    break;
                }
            }
        }
    layerDone:
        scissor.Reset();
        // A script may have destroyed the layer; its id tells.
        if (StillInRoom(room, layer) && layer->HasEndScript())
            Layer_RunScript(layerId, &layer->endScript, EVENT_DRAW, EVENT_DRAW_NORMAL);
        LayerShaderEnd(shader);
        if (StillInRoom(room, layer)) EffectsManager_LayerHook(layer, false, EVENT_DRAW_NORMAL);
    }
    Graphics_Flush();
}

void Layers_PerformDrawEvent(const float rect[4], int32_t type, int32_t subtype, int32_t mask) {
    KV_ASSERT(Thread_IsMain());
    std::memcpy(g_RoomDraw.currentDrawRect, rect, sizeof g_RoomDraw.currentDrawRect);
    CRoom* room = Room_Current();
    if (!room) return;
    const bool scripts = LayerScriptInstance != nullptr;
    if (!scripts) {
        CInstance* candidate;
        const Presence presence = FindCandidate(type, subtype, &candidate);
        if (presence == Presence::None) return;
        if (presence == Presence::Single) {
            CLayer* layer = LayerManager_GetLayerById(room, candidate->layer);
            if (!layer || !layer->visible || !InMask(layer, mask)) return;
            // The one layer drawn gets its effect's hooks, as in the walk.
            EffectsManager_LayerHook(layer, true, subtype);
            if (!StillInRoom(room, layer)) return;
            const bool shader = LayerShaderBegin(layer);
            if (Drawable(candidate) && candidate->object && candidate->object->HasEvent(type, subtype)) {
                LayerDepth(layer);
                PerformEventProtected(candidate, candidate, type, subtype);
            }
            LayerShaderEnd(shader);
            if (StillInRoom(room, layer)) EffectsManager_LayerHook(layer, false, subtype);
            return;
        }
    }
    std::vector<CLayer*> walk;
    for (CLayer* layer : LayersToWalk(room, walk)) {
        if (!StillInRoom(room, layer) || !layer->visible || !InMask(layer, mask)) continue;
        const int32_t layerId = layer->id;
        EffectsManager_LayerHook(layer, true, subtype);
        if (!StillInRoom(room, layer)) continue;
        const bool shader = LayerShaderBegin(layer);
        if (scripts && layer->HasBeginScript()) {
            Layer_RunScript(layerId, &layer->beginScript, type, subtype);
            if (!StillInRoom(room, layer)) {
                LayerShaderEnd(shader);
                continue;
            }
        }
        LayerDepth(layer);
        LayerInstancesEvent<false>(layer, type, subtype, [] {});
        if (scripts && StillInRoom(room, layer) && layer->HasEndScript())
            Layer_RunScript(layerId, &layer->endScript, type, subtype);
        LayerShaderEnd(shader);
        if (StillInRoom(room, layer)) EffectsManager_LayerHook(layer, false, subtype);
    }
}

bool Layers_PerformPreDrawEvent(const float rect[4], int32_t type, int32_t subtype, bool clear) {
    KV_ASSERT(Thread_IsMain());
    std::memcpy(g_RoomDraw.currentDrawRect, rect, sizeof g_RoomDraw.currentDrawRect);
    CRoom* room = Room_Current();
    if (!room) return false;
    bool cleared = false;
    auto clearOnce = [&] {
        if (clear && !cleared) {
            ClearWindow();
            cleared = true;
        }
    };
    if (!LayerScriptInstance) {
        CInstance* candidate;
        const Presence presence = FindCandidate(type, subtype, &candidate);
        if (presence == Presence::None) return false;
        if (presence == Presence::Single) {
            CLayer* layer = LayerManager_GetLayerById(room, candidate->layer);
            if (!layer || !layer->visible) return false;
            const int32_t layerId = layer->id;
            if (layer->HasBeginScript()) Layer_RunScript(layerId, &layer->beginScript, type, subtype);
            if (Drawable(candidate) && candidate->object && candidate->object->HasEvent(type, subtype)) {
                clearOnce();
                PerformEventProtected(candidate, candidate, type, subtype);
            }
            if (StillInRoom(room, layer) && layer->HasEndScript())
                Layer_RunScript(layerId, &layer->endScript, type, subtype);
            return cleared;
        }
    }
    std::vector<CLayer*> walk;
    for (CLayer* layer : LayersToWalk(room, walk)) {
        if (!StillInRoom(room, layer) || !layer->visible) continue;
        const int32_t layerId = layer->id;
        if (layer->HasBeginScript()) {
            Layer_RunScript(layerId, &layer->beginScript, type, subtype);
            if (!StillInRoom(room, layer)) continue;
        }
        LayerInstancesEvent<true>(layer, type, subtype, clearOnce);
        if (StillInRoom(room, layer) && layer->HasEndScript())
            Layer_RunScript(layerId, &layer->endScript, type, subtype);
    }
    return cleared;
}

void DrawTheRoom(const float rect[4], float viewWidth, float viewHeight) {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_DRAW_THE_ROOM);
    std::memcpy(g_RoomDraw.currentDrawRect, rect, sizeof g_RoomDraw.currentDrawRect);
    const CRoom* room = Room_Current();
    if (room && room->clearDisplayBuffer) Graphics_Clear(0, 1.0f, 0, 6);
    float area[4];
    std::memcpy(area, rect, sizeof area);
    Layers_PerformDrawEvent(area, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
    UpdateActiveLists();
    const float view[4] = {0, 0, viewWidth, viewHeight};
    kv::uilayer::UILayer_LayoutAll(view, LAYER_SPACE_UI_FIXED);
    std::memcpy(g_RoomDraw.currentDrawRect, area, sizeof area);
    Room_DrawLayers(kLayerMask_View);
    UpdateActiveLists();
    Layers_PerformDrawEvent(area, EVENT_DRAW, EVENT_DRAW_END, kLayerMask_View);
    UpdateActiveLists();
}
