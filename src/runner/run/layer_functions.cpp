#include "runner/gfx/page_quad.h"
#include "runner/run/layer_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/tilemap_draw.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/layer_builtin_support.h"
#include "runner/run/process.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/run/asset_table_functions.h"

namespace {

using namespace layer_builtins;

constexpr uint32_t kIndexField = 0xFFF80000u;

void SetUnsigned(RValue& result, uint32_t word) { Builtin_SetReal(result, double(word)); }

CLayerTilemapElement* AsTilemap(CLayerElement* e) {
    return e && e->kind == LAYER_ELEMENT_TILEMAP ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

// The tilemap element named by argument `index` of the target room, or null
// (with the lookup warning when the builtin has one). `layerOut` receives its
// layer; with `needLayer` an element on no layer counts as missing.
CLayerTilemapElement* Lookup(Args args, int32_t index, const char* name, CLayer** layerOut = nullptr,
                             bool needLayer = false) {
    CRoom* room = LayerManager_GetTargetRoom();
    CLayer* layer = nullptr;
    CLayerTilemapElement* t = nullptr;
    if (room) t = AsTilemap(LayerManager_GetElementById(room, ZZGI32(args, index), &layer));
    if (t && needLayer && !layer) t = nullptr;
    if (!t && name) Error_Warning("%s() - couldn't find specified tilemap\n", name);
    if (layerOut) *layerOut = layer;
    return t;
}

// Packed cells of a room definition become an owned array before use; false
// (nothing changed) when they cannot be held.
bool Unpacked(CLayerTilemapElement* t) { return t->Unpack(); }

// Cell word index check against the tileset's count.
bool IndexFits(const CLayerTilemapElement* t, const CBackground* tileset, uint32_t word) {
    const uint32_t masked = word & uint32_t(t->tileMask) & uint32_t(globalTileMask) & TILE_INDEX_MASK;
    return !tileset || int32_t(masked) < tileset->tileCount;
}

// ---- tilemap elements ----

void F_LayerTilemapCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_TILEMAP, -1);
    if (!CountIs(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = LayerManager_GetTargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Error_Raise("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // Sizes are read whole (no wrap); a tilemap above the cell bound is refused
    // before anything is made. A size not above 0 gives a tilemap without cells.
    int64_t w = 0, h = 0;
    if (!ZZGSize(args, 4, INT32_MIN, INT32_MAX, &w) || !ZZGSize(args, 5, INT32_MIN, INT32_MAX, &h) ||
        (w > 0 && h > 0 && Tilemap_CellCount(w, h) == 0)) {
        Error_Raise(
            "layer_tilemap_create() - a tilemap of %s x %s cells cannot be made: a tilemap holds at most %llu cells",
            ZZGNumberText(args, 4), ZZGNumberText(args, 5), static_cast<unsigned long long>(kTilemapMaxCells));
        return;
    }
    auto* t = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
    t->tileset = ZZGI32(args, 3);
    t->x = ZZGF(args, 1);
    t->y = ZZGF(args, 2);
    // Cells of an owned, zero-filled array.
    if (w > 0 && h > 0) {
        t->cells = static_cast<uint32_t*>(KV_ALLOC(Tilemap_CellCount(w, h) * 4, true));
        t->width = int32_t(w);
        t->height = int32_t(h);
    }
    const int32_t id = LayerManager_AddElement(room, layer, t, room == Room_Current());
    SetRef(result, REFTYPE_TILEMAP, id);
}

void F_LayerTilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, "layer_tilemap_destroy")) DestroyElement(args);
}

void F_LayerTilemapExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) {
        Error_Warning("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = ZZGI32(args, 1);
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) {
            Builtin_SetReal(result, e->kind == LAYER_ELEMENT_TILEMAP ? 1 : 0);
            return;
        }
}

void F_LayerTilemapGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_TILEMAP, -1);
    if (!CountIs(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) {
        Error_Warning("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    CLayerTilemapElement* chosen = nullptr;
    if (layer->name)
        for (CLayerElement* e = layer->elements.first; e; e = e->next)
            if (e->name && strcasecmp(e->name, layer->name) == 0) {
                chosen = AsTilemap(e);
                break;
            }
    for (CLayerElement* e = layer->elements.last; e && !chosen; e = e->prev) chosen = AsTilemap(e);
    if (!chosen || !Unpacked(chosen)) return;
    SetRef(result, REFTYPE_TILEMAP, chosen->id);
}

// The element of kind 5 on a layer with cells, for the mask builtins.
CLayerTilemapElement* MaskTarget(Args args) {
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return nullptr;
    CLayer* layer = nullptr;
    CLayerTilemapElement* t = AsTilemap(LayerManager_GetElementById(room, int32_t(ZZGI64(args, 0)), &layer));
    return t && layer && t->cells ? t : nullptr;
}

void F_LayerTilemapGetColmask(RValue& result, CInstance*, CInstance*, int, Args args) {
    SetRef(result, REFTYPE_SPRITE, -1);
    const CLayerTilemapElement* t = MaskTarget(args);
    if (!t) return;
    if (t->maskSprite >= 0) {
        SetRef(result, REFTYPE_SPRITE, t->maskSprite);
    } else if (const CBackground* tileset = Background_Get(t->tileset)) {
        SetRef(result, REFTYPE_SPRITE, tileset->collisionMask);
    }
}

void F_LayerTilemapSetColmask(RValue& result, CInstance*, CInstance*, int, Args args) {
    Builtin_SetReal(result, -1);
    CLayerTilemapElement* t = MaskTarget(args);
    if (!t) return;
    const int32_t index = RefValue_Index(ZZGRefIndex(args, 1, REFTYPE_SPRITE, false));
    const CSprite* sprite = Sprite_Get(index);
    const CBackground* tileset = Background_Get(t->tileset);
    const CSprite* mask = tileset ? Sprite_Get(tileset->collisionMask) : nullptr;
    if (!sprite || !mask) return;
    if (sprite->width != mask->width || sprite->height != mask->height)
        Error_Raise("layer_tilemap_set_colmask size mismatch, expecting %d by %d and received %d by %d\n", mask->width,
                    mask->height, sprite->width, sprite->height);
    t->maskSprite = index;
    Builtin_SetReal(result, 0);
}

// ---- cells ----

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_clear")) return;
    CLayer* layer = nullptr;
    CLayerTilemapElement* t = Lookup(args, 0, nullptr, &layer, true);
    if (!t) return;
    if (!t->cells) {
        Error_Raise("tilemap_clear() - tilemap element corrupted");
        return;
    }
    if (!Unpacked(t)) return;
    const uint32_t word = uint32_t(ZZGI32(args, 1));
    const uint64_t n = Tilemap_CellCount(t->width, t->height);
    for (uint64_t i = 0; i < n; ++i) t->cells[i] = word;
}

void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* t = Lookup(args, 0, "tilemap_get");
    if (!t) return;
    if (!t->cells) {
        Error_Raise("tilemap_get() - tilemap element corrupted");
        return;
    }
    if (!Unpacked(t)) return;
    const int32_t c = ZZGI32(args, 1), r = ZZGI32(args, 2);
    if (c >= 0 && c < t->width && r >= 0 && r < t->height) SetUnsigned(result, t->cells[int64_t(r) * t->width + c]);
}

void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetBool(result, false);
    if (argc != 4) {
        Error_Raise("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* t = Lookup(args, 0, "tilemap_set");
    if (!t) return;
    if (!t->cells) {
        Error_Warning("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    if (!Unpacked(t)) return;
    const uint32_t word = uint32_t(ZZGI32(args, 1));
    const int32_t c = ZZGI32(args, 2), r = ZZGI32(args, 3);
    if (c < 0 || c >= t->width || r < 0 || r >= t->height) return;
    if (!IndexFits(t, Background_Get(t->tileset), word)) {
        Error_Warning("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    t->cells[int64_t(r) * t->width + c] = word;
    SetBool(result, true);
}

// The cell under a room position: the column and row, false (no message) when
// outside. Messages name the builtin; `unpack` for those that touch cells.
struct CellAt {
    CLayerTilemapElement* tilemap = nullptr;
    int32_t column = 0, row = 0;
};
bool PositionToCell(Args args, int32_t xArg, const char* name, bool unpack, const char* corruptSuffix,
                    const char* tilesetSuffix, CellAt* out) {
    CLayer* layer = nullptr;
    CLayerTilemapElement* t = Lookup(args, 0, name, &layer, true);
    if (!t) return false;
    if (!t->cells) {
        Error_Raise("%s() - tilemap element corrupted%s", name, corruptSuffix);
        return false;
    }
    if (unpack && !Unpacked(t)) return false;
    const CBackground* tileset = Background_Get(t->tileset);
    if (!tileset) {
        Error_Raise("%s() - could not find tileset for this map%s", name, tilesetSuffix);
        return false;
    }
    const float ox = t->x + layer->x, oy = t->y + layer->y;
    const float dx = ZZGF(args, xArg) - ox, dy = ZZGF(args, xArg + 1) - oy;
    const float spanX = float(int64_t(tileset->tileWidth) * t->width);
    const float spanY = float(int64_t(tileset->tileHeight) * t->height);
    if (!(dx >= 0 && dx < spanX && dy >= 0 && dy < spanY) || tileset->tileWidth <= 0 || tileset->tileHeight <= 0)
        return false;
    out->tilemap = t;
    out->column = int32_t(std::floor((1.0f / float(tileset->tileWidth)) * dx));
    out->row = int32_t(std::floor((1.0f / float(tileset->tileHeight)) * dy));
    return true;
}

// The clamped word index of a cell found by position (the float product can
// reach the far edge for a position just inside it).
int64_t ClampedCell(const CellAt& at) {
    const int32_t c = std::min(std::max(at.column, 0), at.tilemap->width - 1);
    const int32_t r = std::min(std::max(at.row, 0), at.tilemap->height - 1);
    return int64_t(r) * at.tilemap->width + c;
}

void F_TilemapGetAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_at_pixel")) return;
    CellAt at;
    if (!PositionToCell(args, 1, "tilemap_get_at_pixel", true, "", "", &at)) return;
    SetUnsigned(result, at.tilemap->cells[ClampedCell(at)]);
}

void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetBool(result, false);
    if (!CountIs(argc, 4, "tilemap_set_at_pixel")) return;
    CellAt at;
    if (!PositionToCell(args, 2, "tilemap_set_at_pixel", true, "\n", "\n", &at)) return;
    const uint32_t word = uint32_t(ZZGI32(args, 1));
    if (!IndexFits(at.tilemap, Background_Get(at.tilemap->tileset), word)) {
        Error_Warning("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    at.tilemap->cells[ClampedCell(at)] = word;
    SetBool(result, true);
}

void F_TilemapGetCellXAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_x_at_pixel")) return;
    CellAt at;
    if (PositionToCell(args, 1, "tilemap_get_cell_x_at_pixel", false, "", "", &at)) Builtin_SetReal(result, at.column);
}

void F_TilemapGetCellYAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_y_at_pixel")) return;
    CellAt at;
    if (PositionToCell(args, 1, "tilemap_get_cell_y_at_pixel", false, "", "", &at)) Builtin_SetReal(result, at.row);
}

// ---- settings of a tilemap ----

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_frame")) return;
    if (const CLayerTilemapElement* t = Lookup(args, 0, "tilemap_get_frame")) Builtin_SetReal(result, t->frame);
}

void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_mask")) return;
    if (const CLayerTilemapElement* t = Lookup(args, 0, "tilemap_get_mask")) SetUnsigned(result, uint32_t(t->tileMask));
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_set_mask")) return;
    if (CLayerTilemapElement* t = Lookup(args, 0, "tilemap_set_mask")) t->tileMask = int32_t(ZZGU32(args, 1));
}

void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, Args) {
    SetUnsigned(result, uint32_t(globalTileMask));
}

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, "tilemap_set_global_mask")) globalTileMask = int32_t(ZZGU32(args, 0));
}

// The element of kind 5 of the target room, silently null otherwise.
CLayerTilemapElement* Silent(Args args) { return Lookup(args, 0, nullptr); }

template <bool Width>
void F_TilemapGetTileSize(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    const char* name = Width ? "tilemap_get_tile_width" : "tilemap_get_tile_height";
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, name)) return;
    const CLayerTilemapElement* t = Silent(args);
    if (!t) return;
    const CBackground* tileset = Background_Get(t->tileset);
    if (!tileset) {
        Error_Raise("%s() - could not find tileset for this map", name);
        return;
    }
    Builtin_SetReal(result, Width ? tileset->tileWidth : tileset->tileHeight);
}

void F_TilemapGetTileset(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_TILESET, -1);
    if (!CountIs(argc, 1, "tilemap_get_tileset")) return;
    if (const CLayerTilemapElement* t = Silent(args)) SetRef(result, REFTYPE_TILESET, t->tileset);
}

void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_tileset")) return;
    if (CLayerTilemapElement* t = Silent(args)) t->tileset = ZZGI32(args, 1);
}

template <bool Width>
void F_TilemapGetSize(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, Width ? "tilemap_get_width" : "tilemap_get_height")) return;
    if (const CLayerTilemapElement* t = Silent(args)) Builtin_SetReal(result, Width ? t->width : t->height);
}

template <bool Width>
void F_TilemapSetSize(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, Width ? "tilemap_set_width" : "tilemap_set_height")) return;
    CLayerTilemapElement* t = Silent(args);
    if (!t || !Unpacked(t)) return;
    int64_t size = 0;
    const bool whole = ZZGSize(args, 1, INT32_MIN, INT32_MAX, &size);
    const int64_t w = Width ? std::max<int64_t>(size, 1) : t->width, h = Width ? t->height : std::max<int64_t>(size, 1);
    if (!whole || Tilemap_CellCount(w, h) == 0) {
        Error_Raise("%s() - a tilemap %s cells %s cannot be made: a tilemap holds at most %llu cells",
                    Width ? "tilemap_set_width" : "tilemap_set_height", ZZGNumberText(args, 1),
                    Width ? "wide" : "high", static_cast<unsigned long long>(kTilemapMaxCells));
        return;
    }
    t->Resize(int32_t(w), int32_t(h));
}

template <bool X>
void F_TilemapGetPos(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, X ? "tilemap_get_x" : "tilemap_get_y")) return;
    if (const CLayerTilemapElement* t = Silent(args)) Builtin_SetReal(result, X ? t->x : t->y);
}

template <bool X>
void F_TilemapSetPos(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, X ? "tilemap_x" : "tilemap_y")) return;
    if (CLayerTilemapElement* t = Silent(args)) (X ? t->x : t->y) = ZZGF(args, 1);
}

// ---- cell words ----

void SetWord(RValue& result, uint32_t word) { Builtin_SetReal(result, double(int32_t(word))); }

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, "tile_set_empty")) SetWord(result, uint32_t(ZZGI32(args, 0)) & kIndexField);
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 2, "tile_set_index"))
        SetWord(result, (uint32_t(ZZGI32(args, 0)) & kIndexField) | uint32_t(ZZGI32(args, 1)));
}

template <uint32_t Bit>
void F_TileSetBit(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    const char* name = Bit == TILE_MIRROR ? "tile_set_mirror" : Bit == TILE_FLIP ? "tile_set_flip" : "tile_set_rotate";
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    const uint32_t word = uint32_t(ZZGI32(args, 0));
    SetWord(result, ZZGF(args, 1) > 0.5f ? word | Bit : word & ~Bit);
}

void F_TileGetEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, "tilemap_tile_get_empty"))
        Builtin_SetReal(result, (uint32_t(ZZGI32(args, 0)) & TILE_INDEX_MASK) == 0 ? 1 : 0);
}

void F_TileGetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, "tilemap_tile_get_index")) Builtin_SetReal(result, uint32_t(ZZGI32(args, 0)) & TILE_INDEX_MASK);
}

template <uint32_t Bit>
void F_TileGetBit(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    const char* name = Bit == TILE_MIRROR ? "tilemap_tile_get_mirror"
                       : Bit == TILE_FLIP ? "tilemap_tile_get_flip"
                                          : "tilemap_tile_get_rotate";
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, name)) Builtin_SetReal(result, (uint32_t(ZZGI32(args, 0)) & Bit) ? 1 : 0);
}

// ---- drawing ----

// The depth a script's tile drawing takes: the forced one while forcing is
// on, else the given depth clamped.
float DrawDepth(float depth) {
    return g_LayerForcedDepth.forced ? g_LayerForcedDepth.depth : Math_ClampCoord16000(depth);
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 5, "draw_tile")) return;
    const CBackground* tileset = Background_Get(ZZGI32(args, 0));
    if (!tileset) {
        Error_Warning("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = uint32_t(ZZGI32(args, 1));
    if (int32_t(word & TILE_INDEX_MASK) >= tileset->tileCount) {
        Error_Warning("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const float frame = float(ZZGI32(args, 2));
    const float x = ZZGF(args, 3), y = ZZGF(args, 4);
    // The calling instance's depth; room creation code and global scripts have no instance.
    const bool instance = self && reinterpret_cast<const ZZObjectBase*>(self)->objectKind == OBJECT_KIND_INSTANCE;
    const float depth = instance ? self->depth : Graphics_GetDrawDepth();
    Tile_Draw(tileset, word, frame, x, y, DrawDepth(depth));
}

void F_DrawTilemap(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* t = Lookup(args, 0, "draw_tilemap");
    if (!t) return;
    if (!t->cells) {
        Error_Raise("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // A room definition's packed cells are unpacked as the cell builtins do.
    if (!Unpacked(t)) return;
    const float rect[4] = {0, 0, 0, 0};
    TilemapElement_Draw(rect, Background_Get(t->tileset), t, ZZGF(args, 1), ZZGF(args, 2),
                        DrawDepth(Graphics_GetDrawDepth()), false);
}

// The tilemap family: elements, cells, masks and cell words, and the two
// drawing builtins. tilemap_set_width and tilemap_set_height are registered
// with one argument and take two (they test the count themselves).
const BuiltinFunctionEntry kTilemapBuiltins[] = {
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
    {"layer_tilemap_get_colmask", F_LayerTilemapGetColmask, 1},
    {"layer_tilemap_set_colmask", F_LayerTilemapSetColmask, 2},
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapSetPos<true>, 2},
    {"tilemap_y", F_TilemapSetPos<false>, 2},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileSize<true>, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileSize<false>, 1},
    {"tilemap_get_width", F_TilemapGetSize<true>, 1},
    {"tilemap_get_height", F_TilemapGetSize<false>, 1},
    {"tilemap_set_width", F_TilemapSetSize<true>, 1},
    {"tilemap_set_height", F_TilemapSetSize<false>, 1},
    {"tilemap_get_x", F_TilemapGetPos<true>, 1},
    {"tilemap_get_y", F_TilemapGetPos<false>, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_TilemapGetMask, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetBit<TILE_FLIP>, 2},
    {"tile_set_mirror", F_TileSetBit<TILE_MIRROR>, 2},
    {"tile_set_rotate", F_TileSetBit<TILE_ROTATE>, 2},
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_flip", F_TileGetBit<TILE_FLIP>, 1},
    {"tile_get_mirror", F_TileGetBit<TILE_MIRROR>, 1},
    {"tile_get_rotate", F_TileGetBit<TILE_ROTATE>, 1},
};

// The layer family in its fixed order, which fixes the builtins' ids. The
// sequence and particle-system elements, the UI layers' flex panel node and
// the tileset builtins keep their places for their owners.
constexpr const char* kOrder[] = {
    "layer_get_id",
    "layer_get_id_at_depth",
    "layer_get_depth",
    "layer_create",
    "layer_destroy",
    "layer_destroy_instances",
    "layer_add_instance",
    "layer_has_instance",
    "layer_set_visible",
    "layer_get_visible",
    "layer_exists",
    "layer_x",
    "layer_y",
    "layer_get_x",
    "layer_get_y",
    "layer_hspeed",
    "layer_vspeed",
    "layer_get_hspeed",
    "layer_get_vspeed",
    "layer_get_flexpanel_node",
    "layer_script_begin",
    "layer_script_end",
    "layer_shader",
    "layer_get_script_begin",
    "layer_get_script_end",
    "layer_get_shader",
    "layer_set_target_room",
    "layer_get_target_room",
    "layer_reset_target_room",
    "layer_get_all",
    "layer_get_all_elements",
    "layer_get_name",
    "layer_depth",
    "layer_get_element_layer",
    "layer_get_element_type",
    "layer_element_move",
    "layer_force_draw_depth",
    "layer_is_draw_depth_forced",
    "layer_get_forced_depth",
    "layer_get_type",
    "layer_background_get_id",
    "layer_background_exists",
    "layer_background_create",
    "layer_background_destroy",
    "layer_background_visible",
    "layer_background_htiled",
    "layer_background_vtiled",
    "layer_background_xscale",
    "layer_background_yscale",
    "layer_background_stretch",
    "layer_background_blend",
    "layer_background_alpha",
    "layer_background_index",
    "layer_background_speed",
    "layer_background_sprite",
    "layer_background_change",
    "layer_background_get_visible",
    "layer_background_get_sprite",
    "layer_background_get_htiled",
    "layer_background_get_vtiled",
    "layer_background_get_xscale",
    "layer_background_get_yscale",
    "layer_background_get_stretch",
    "layer_background_get_blend",
    "layer_background_get_alpha",
    "layer_background_get_index",
    "layer_background_get_speed",
    "layer_sprite_get_id",
    "layer_sprite_exists",
    "layer_sprite_create",
    "layer_sprite_destroy",
    "layer_sprite_change",
    "layer_sprite_index",
    "layer_sprite_speed",
    "layer_sprite_xscale",
    "layer_sprite_yscale",
    "layer_sprite_angle",
    "layer_sprite_blend",
    "layer_sprite_alpha",
    "layer_sprite_x",
    "layer_sprite_y",
    "layer_sprite_get_sprite",
    "layer_sprite_get_index",
    "layer_sprite_get_speed",
    "layer_sprite_get_xscale",
    "layer_sprite_get_yscale",
    "layer_sprite_get_angle",
    "layer_sprite_get_blend",
    "layer_sprite_get_alpha",
    "layer_sprite_get_x",
    "layer_sprite_get_y",
    "instance_activate_layer",
    "instance_deactivate_layer",
    "layer_tilemap_get_id",
    "layer_tilemap_exists",
    "layer_tilemap_get_colmask",
    "layer_tilemap_set_colmask",
    "layer_tilemap_create",
    "layer_tilemap_destroy",
    "tilemap_tileset",
    "tilemap_x",
    "tilemap_y",
    "tilemap_set",
    "tilemap_set_at_pixel",
    "tileset_get_texture",
    "tileset_get_uvs",
    "tileset_get_name",
    "tileset_get_info",
    "tilemap_get_tileset",
    "tilemap_get_tile_width",
    "tilemap_get_tile_height",
    "tilemap_get_width",
    "tilemap_get_height",
    "tilemap_set_width",
    "tilemap_set_height",
    "tilemap_get_x",
    "tilemap_get_y",
    "tilemap_get",
    "tilemap_get_at_pixel",
    "tilemap_get_cell_x_at_pixel",
    "tilemap_get_cell_y_at_pixel",
    "tilemap_clear",
    "draw_tilemap",
    "draw_tile",
    "tilemap_set_global_mask",
    "tilemap_get_global_mask",
    "tilemap_set_mask",
    "tilemap_get_mask",
    "tilemap_get_frame",
    "tile_set_empty",
    "tile_set_index",
    "tile_set_flip",
    "tile_set_mirror",
    "tile_set_rotate",
    "tile_get_empty",
    "tile_get_index",
    "tile_get_flip",
    "tile_get_mirror",
    "tile_get_rotate",
    "layer_tile_exists",
    "layer_tile_create",
    "layer_tile_destroy",
    "layer_tile_change",
    "layer_tile_xscale",
    "layer_tile_yscale",
    "layer_tile_blend",
    "layer_tile_alpha",
    "layer_tile_x",
    "layer_tile_y",
    "layer_tile_region",
    "layer_tile_visible",
    "layer_tile_get_sprite",
    "layer_tile_get_xscale",
    "layer_tile_get_yscale",
    "layer_tile_get_blend",
    "layer_tile_get_alpha",
    "layer_tile_get_x",
    "layer_tile_get_y",
    "layer_tile_get_region",
    "layer_tile_get_visible",
    "layer_instance_get_instance",
    "layer_sequence_create",
    "layer_sequence_destroy",
    "layer_sequence_exists",
    "layer_sequence_x",
    "layer_sequence_y",
    "layer_sequence_angle",
    "layer_sequence_xscale",
    "layer_sequence_yscale",
    "layer_sequence_headpos",
    "layer_sequence_headdir",
    "layer_sequence_pause",
    "layer_sequence_play",
    "layer_sequence_speedscale",
    "layer_sequence_get_x",
    "layer_sequence_get_y",
    "layer_sequence_get_angle",
    "layer_sequence_get_xscale",
    "layer_sequence_get_yscale",
    "layer_sequence_get_headpos",
    "layer_sequence_get_headdir",
    "layer_sequence_get_sequence",
    "layer_sequence_get_instance",
    "layer_sequence_is_paused",
    "layer_sequence_is_finished",
    "layer_sequence_get_speedscale",
    "layer_sequence_get_length",
    "sequence_instance_exists",
    "layer_particle_xscale",
    "layer_particle_yscale",
    "layer_particle_angle",
    "layer_particle_blend",
    "layer_particle_alpha",
    "layer_particle_x",
    "layer_particle_y",
    "layer_particle_get_id",
    "layer_particle_get_instance",
    "layer_particle_get_system",
    "layer_particle_get_xscale",
    "layer_particle_get_yscale",
    "layer_particle_get_angle",
    "layer_particle_get_blend",
    "layer_particle_get_alpha",
    "layer_particle_get_x",
    "layer_particle_get_y",
    "layer_text_get_id",
    "layer_text_exists",
    "layer_text_create",
    "layer_text_destroy",
    "layer_text_x",
    "layer_text_y",
    "layer_text_angle",
    "layer_text_xscale",
    "layer_text_yscale",
    "layer_text_blend",
    "layer_text_alpha",
    "layer_text_font",
    "layer_text_xorigin",
    "layer_text_yorigin",
    "layer_text_origin",
    "layer_text_text",
    "layer_text_halign",
    "layer_text_valign",
    "layer_text_charspacing",
    "layer_text_linespacing",
    "layer_text_paragraphspacing",
    "layer_text_framew",
    "layer_text_frameh",
    "layer_text_wrap",
    "layer_text_wrapmode",
    "layer_text_get_x",
    "layer_text_get_y",
    "layer_text_get_xscale",
    "layer_text_get_yscale",
    "layer_text_get_angle",
    "layer_text_get_blend",
    "layer_text_get_alpha",
    "layer_text_get_font",
    "layer_text_get_xorigin",
    "layer_text_get_yorigin",
    "layer_text_get_origin",
    "layer_text_get_text",
    "layer_text_get_halign",
    "layer_text_get_valign",
    "layer_text_get_charspacing",
    "layer_text_get_linespacing",
    "layer_text_get_paragraphspacing",
    "layer_text_get_framew",
    "layer_text_get_frameh",
    "layer_text_get_wrap",
    "layer_text_get_wrapmode",
};

}  // namespace

void LayerFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    static const std::span<const BuiltinFunctionEntry> families[] = {
        LayerBuiltins(),
        kTilemapBuiltins,
        LayerElementBuiltins(),
        LayerSequenceBuiltins(),
        TilesetFunctions_Builtins(),  // the tile-set queries of the asset builtins
        TilesetTextureFunctions_Builtins(),
    };
    Function_AddInOrder(kOrder, families, 1);
}
