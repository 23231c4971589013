// The builtins on background, sprite, text and tile elements: creation,
// lookup, removal, and a getter and setter per field. Getters preset their
// failure value (some -1 until the count test passes, as their rows say),
// setters answer -1; a missing element or one of another kind (an element
// queued for removal matches none) leaves the failure value without a word.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/font.h"
#include "runner/particle/particle.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/layer_builtin_support.h"
#include "runner/sprite/sprite.h"
#include "runner/ui/ui_layer.h"

namespace layer_builtins {
namespace {

// ---- the shapes every family repeats ----

// A getter: `preset` is the value a wrong count leaves, `fail` the value for
// a missing element; `Read` gives the result from the element.
template <class T, int32_t Kind, class Read>
void Getter(RValue& result, int argc, Args args, const char* name, double preset, double fail, Read read) {
    Builtin_SetReal(result, preset);
    if (!CountIs(argc, 1, name)) return;
    Builtin_SetReal(result, fail);
    if (T* e = ElementOf<T>(args, 0, Kind)) read(result, e);
}

// A setter of one field: -1 whatever happens.
template <class T, int32_t Kind, class Write>
void Setter(RValue& result, int argc, Args args, const char* name, Write write) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    if (T* e = ElementOf<T>(args, 0, Kind)) write(e, args);
}

// Builtin functions from the shapes above.
#define KV_GETTER(fn, T, KIND, NAME, PRESET, FAIL, BODY)                              \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) {            \
        Getter<T, KIND>(result, argc, args, NAME, PRESET, FAIL, [](RValue& r, T* e) { BODY; }); \
    }
#define KV_SETTER(fn, T, KIND, NAME, BODY)                                       \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) {       \
        Setter<T, KIND>(result, argc, args, NAME, [](T* e, Args a) { BODY; });   \
    }

void Real(RValue& r, double v) { Builtin_SetReal(r, v); }
double Blend(int32_t b) { return double(uint32_t(b)); }

// `exists` builtins: the first element of the layer's own list with the id.
void ExistsOnLayer(RValue& result, int argc, Args args, const char* name, int32_t kind) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 2, name)) return;
    const CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstWithId(layer, ZZGI32(args, 1));
    if (e && e->kind == kind) Builtin_SetReal(result, 1);
}

// `get_id` builtins of sprites and texts: the first element of that name,
// its id only when it is of the kind.
void IdByName(RValue& result, int argc, Args args, const char* name, int32_t kind) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    const CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstNamed(layer, ZZGS(args, 1));
    if (e && e->kind == kind) Builtin_SetReal(result, e->id);
}

// The target room and layer of a creator; null (after the creator's
// message) when either is missing.
CLayer* CreatorLayer(Args args, CRoom** room) {
    *room = LayerManager_GetTargetRoom();
    return LayerArg(*room, args, 0);
}

void F_Destroy(const char* name, RValue& result, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (CountIs(argc, 1, name)) DestroyElement(args);
}
void F_BackgroundDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args) {
    F_Destroy("layer_background_destroy", r, argc, args);
}
void F_SpriteDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args) {
    F_Destroy("layer_sprite_destroy", r, argc, args);
}
void F_TextDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args) {
    F_Destroy("layer_text_destroy", r, argc, args);
}
void F_TileDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args) {
    F_Destroy("layer_tile_destroy", r, argc, args);
}

// ---- background elements ----

// A background element is one of kind 1 that has its data record.
struct Bg {
    static LayerBackgroundData* Of(Args args) {
        auto* e = ElementOf<CLayerBackgroundElement>(args, 0, LAYER_ELEMENT_BACKGROUND);
        return e ? e->data : nullptr;
    }
};

#define KV_BG_GET(fn, NAME, FAIL, EXPR)                                   \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) { \
        Builtin_SetReal(result, -1);                                      \
        if (!CountIs(argc, 1, NAME)) return;                              \
        Builtin_SetReal(result, FAIL);                                    \
        if (const LayerBackgroundData* d = Bg::Of(args)) Real(result, EXPR); \
    }
#define KV_BG_SET(fn, NAME, STMT)                                         \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args a) {   \
        Builtin_SetReal(result, -1);                                      \
        if (!CountIs(argc, 2, NAME)) return;                              \
        if (LayerBackgroundData* d = Bg::Of(a)) { STMT; }                 \
    }

KV_BG_GET(F_BgGetVisible, "layer_background_get_visible", 1, d->visible ? 1 : 0)
KV_BG_GET(F_BgGetHtiled, "layer_background_get_htiled", 0, d->htiled ? 1 : 0)
KV_BG_GET(F_BgGetVtiled, "layer_background_get_vtiled", 0, d->vtiled ? 1 : 0)
KV_BG_GET(F_BgGetXscale, "layer_background_get_xscale", 1, d->xscale)
KV_BG_GET(F_BgGetYscale, "layer_background_get_yscale", 1, d->yscale)
KV_BG_GET(F_BgGetStretch, "layer_background_get_stretch", 0, d->stretch ? 1 : 0)
KV_BG_GET(F_BgGetBlend, "layer_background_get_blend", 0, Blend(d->blend))
KV_BG_GET(F_BgGetAlpha, "layer_background_get_alpha", 0, d->alpha)
KV_BG_GET(F_BgGetIndex, "layer_background_get_index", -1, d->imageIndex)
KV_BG_GET(F_BgGetSpeed, "layer_background_get_speed", 0, d->imageSpeed)

KV_BG_SET(F_BgVisible, "layer_background_visible", d->visible = ZZGB(a, 1))
KV_BG_SET(F_BgHtiled, "layer_background_htiled", d->htiled = ZZGB(a, 1))
KV_BG_SET(F_BgVtiled, "layer_background_vtiled", d->vtiled = ZZGB(a, 1))
KV_BG_SET(F_BgXscale, "layer_background_xscale", d->xscale = ZZGF(a, 1))
KV_BG_SET(F_BgYscale, "layer_background_yscale", d->yscale = ZZGF(a, 1))
KV_BG_SET(F_BgStretch, "layer_background_stretch", d->stretch = ZZGB(a, 1))
KV_BG_SET(F_BgBlend, "layer_background_blend", d->blend = ZZGI32(a, 1))
KV_BG_SET(F_BgAlpha, "layer_background_alpha", d->alpha = ZZGF(a, 1))
KV_BG_SET(F_BgSpeed, "layer_background_speed", d->imageSpeed = ZZGF(a, 1))
// Any number or sprite reference is stored as it is.
KV_BG_SET(F_BgSprite, "layer_background_sprite",
          d->sprite = ZZGRefChecked(a, 1, REFTYPE_SPRITE, nullptr, true, false))
// The index wraps into the sprite's frames when it has any.
KV_BG_SET(F_BgIndex, "layer_background_index", {
    float value = ZZGF(a, 1);
    const float n = float(Sprite_GetFrameCount(d->sprite));
    if (n > 0 && !(value >= 0 && value < n)) value = Math_FModPositive(Math_FModPositive(value, n) + n, n);
    d->imageIndex = value;
})

void F_BgGetSprite(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_SPRITE, -1);
    if (!CountIs(argc, 1, "layer_background_get_sprite")) return;
    if (const LayerBackgroundData* d = Bg::Of(args)) SetRef(result, REFTYPE_SPRITE, d->sprite);
}

void F_BgCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_background_create")) return;
    CRoom* room;
    CLayer* layer = CreatorLayer(args, &room);
    if (!layer) {
        Error_Raise("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* e = static_cast<CLayerBackgroundElement*>(CLayerElementPool_Take(LAYER_ELEMENT_BACKGROUND));
    e->data = new LayerBackgroundData{};
    LayerBackgroundData& d = *e->data;
    d.visible = true;
    d.sprite = ZZGI32(args, 1);
    d.xscale = d.yscale = 1;
    d.blend = int32_t(0xFFFFFFFF);
    d.alpha = 1;
    d.imageSpeed = 1;
    Builtin_SetReal(result, LayerManager_AddElement(room, layer, e, room == Room_Current()));
}

void F_BgExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    ExistsOnLayer(result, argc, args, "layer_background_exists", LAYER_ELEMENT_BACKGROUND);
}

// The background named like its layer (a loaded one), else the last one.
void F_BgGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_background_get_id")) return;
    const CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) return;
    if (layer->name) {
        const CLayerElement* named = FirstNamed(layer, layer->name);
        if (named && named->kind == LAYER_ELEMENT_BACKGROUND) {
            Builtin_SetReal(result, named->id);
            return;
        }
    }
    for (const CLayerElement* e = layer->elements.last; e; e = e->prev)
        if (e->kind == LAYER_ELEMENT_BACKGROUND) {
            Builtin_SetReal(result, e->id);
            return;
        }
}

// ---- sprite elements ----

using Spr = CLayerSpriteElement;
constexpr int32_t kSpr = LAYER_ELEMENT_SPRITE;

KV_GETTER(F_SprGetSprite, Spr, kSpr, "layer_sprite_get_sprite", -1, -1, Real(r, e->sprite))
KV_GETTER(F_SprGetIndex, Spr, kSpr, "layer_sprite_get_index", -1, -1, Real(r, e->imageIndex))
KV_GETTER(F_SprGetSpeed, Spr, kSpr, "layer_sprite_get_speed", -1, 0, Real(r, e->imageSpeed))
KV_GETTER(F_SprGetXscale, Spr, kSpr, "layer_sprite_get_xscale", -1, 1, Real(r, e->xscale))
KV_GETTER(F_SprGetYscale, Spr, kSpr, "layer_sprite_get_yscale", -1, 1, Real(r, e->yscale))
KV_GETTER(F_SprGetAngle, Spr, kSpr, "layer_sprite_get_angle", -1, 0, Real(r, e->angle))
KV_GETTER(F_SprGetBlend, Spr, kSpr, "layer_sprite_get_blend", -1, 0, Real(r, Blend(e->blend)))
KV_GETTER(F_SprGetAlpha, Spr, kSpr, "layer_sprite_get_alpha", -1, 0, Real(r, e->alpha))
KV_GETTER(F_SprGetX, Spr, kSpr, "layer_sprite_get_x", -1, 0, Real(r, e->x))
KV_GETTER(F_SprGetY, Spr, kSpr, "layer_sprite_get_y", -1, 0, Real(r, e->y))

KV_SETTER(F_SprChange, Spr, kSpr, "layer_sprite_change", e->sprite = ZZGI32(a, 1))
KV_SETTER(F_SprSpeed, Spr, kSpr, "layer_sprite_speed", e->imageSpeed = ZZGF(a, 1))
KV_SETTER(F_SprXscale, Spr, kSpr, "layer_sprite_xscale", e->xscale = ZZGF(a, 1))
KV_SETTER(F_SprYscale, Spr, kSpr, "layer_sprite_yscale", e->yscale = ZZGF(a, 1))
KV_SETTER(F_SprAngle, Spr, kSpr, "layer_sprite_angle", e->angle = ZZGF(a, 1))
KV_SETTER(F_SprBlend, Spr, kSpr, "layer_sprite_blend", e->blend = ZZGI32(a, 1))
KV_SETTER(F_SprAlpha, Spr, kSpr, "layer_sprite_alpha", e->alpha = ZZGF(a, 1))

// Setters whose result is 0; the count is tested before anything is read.
using kv::uilayer::UIMove;
// A UI layer's element moves through its layer; any other is set directly.
void MoveOrSet(CLayerElement* e, UIMove what, float value, float* field) {
    if (!kv::uilayer::UILayer_MoveElement(e, what, value)) *field = value;
}

template <class T, int32_t Kind, class Write>
void ZeroSetter(RValue& result, int argc, Args args, const char* name, Write write) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 2, name)) return;
    if (T* e = ElementOf<T>(args, 0, Kind)) write(e, args);
}
#define KV_ZERO_SETTER(fn, T, KIND, NAME, BODY)                                   \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) {        \
        ZeroSetter<T, KIND>(result, argc, args, NAME, [](T* e, Args a) { BODY; }); \
    }

// Elements placed by a UI layer take their position from its layout: a move
// becomes the element's offset there (kv::uilayer::UILayer_MoveElement).
KV_ZERO_SETTER(F_SprX, Spr, kSpr, "layer_sprite_x", MoveOrSet(e, UIMove::X, ZZGF(a, 1), &e->x))
KV_ZERO_SETTER(F_SprY, Spr, kSpr, "layer_sprite_y", MoveOrSet(e, UIMove::Y, ZZGF(a, 1), &e->y))
// A sprite's own frame sequence is not read here (no sequence tracks exist):
// the index is stored as given.
KV_ZERO_SETTER(F_SprIndex, Spr, kSpr, "layer_sprite_index", e->imageIndex = ZZGF(a, 1))

void F_SprCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 4, "layer_sprite_create")) return;
    CRoom* room;
    CLayer* layer = CreatorLayer(args, &room);
    if (!layer) {
        Error_Raise("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<Spr*>(CLayerElementPool_Take(kSpr));
    e->sprite = ZZGI32(args, 3);
    e->x = ZZGF(args, 1);
    e->y = ZZGF(args, 2);
    Builtin_SetReal(result, LayerManager_AddElement(room, layer, e, room == Room_Current()));
}
void F_SprExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    ExistsOnLayer(result, argc, args, "layer_sprite_exists", kSpr);
}
void F_SprGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    IdByName(result, argc, args, "layer_sprite_get_id", kSpr);
}

// ---- text elements ----

using Txt = CLayerTextElement;
constexpr int32_t kTxt = LAYER_ELEMENT_TEXT;

int32_t FontArg(Args args, int32_t index) { return ZZGRef(args, index, REFTYPE_FONT, Font_Count(), nullptr, false, false); }

char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}
void SetText(Txt* e, const char* text) {
    char* copy = CopyText(text);
    if (e->text && !Layer_InDataImage(e->text)) KV_FREE(const_cast<char*>(e->text));
    e->text = copy;
}

KV_GETTER(F_TxtGetX, Txt, kTxt, "layer_text_get_x", 0, 0, Real(r, e->x))
KV_GETTER(F_TxtGetY, Txt, kTxt, "layer_text_get_y", 0, 0, Real(r, e->y))
KV_GETTER(F_TxtGetXscale, Txt, kTxt, "layer_text_get_xscale", -1, 1, Real(r, e->xscale))
KV_GETTER(F_TxtGetYscale, Txt, kTxt, "layer_text_get_yscale", -1, 1, Real(r, e->yscale))
KV_GETTER(F_TxtGetAngle, Txt, kTxt, "layer_text_get_angle", -1, 0, Real(r, e->angle))
KV_GETTER(F_TxtGetBlend, Txt, kTxt, "layer_text_get_blend", -1, 16777215, Real(r, Blend(e->blend)))
KV_GETTER(F_TxtGetAlpha, Txt, kTxt, "layer_text_get_alpha", -1, 1, Real(r, e->alpha))
KV_GETTER(F_TxtGetFont, Txt, kTxt, "layer_text_get_font", 0, 0, SetRef(r, REFTYPE_FONT, e->font))
KV_GETTER(F_TxtGetXorigin, Txt, kTxt, "layer_text_get_xorigin", -1, 0, Real(r, e->xorigin))
KV_GETTER(F_TxtGetYorigin, Txt, kTxt, "layer_text_get_yorigin", -1, 0, Real(r, e->yorigin))
KV_GETTER(F_TxtGetOrigin, Txt, kTxt, "layer_text_get_origin", -1, 0, Real(r, e->origin))
KV_GETTER(F_TxtGetHalign, Txt, kTxt, "layer_text_get_halign", 0, 0, SetInt32(r, e->alignment & 0xFF))
KV_GETTER(F_TxtGetValign, Txt, kTxt, "layer_text_get_valign", 0, 0, SetInt32(r, (e->alignment >> 8) & 0xFF))
KV_GETTER(F_TxtGetCharSpacing, Txt, kTxt, "layer_text_get_charspacing", -1, 0, Real(r, e->charSpacing))
KV_GETTER(F_TxtGetLineSpacing, Txt, kTxt, "layer_text_get_linespacing", -1, 0, Real(r, e->lineSpacing))
KV_GETTER(F_TxtGetParagraphSpacing, Txt, kTxt, "layer_text_get_paragraphspacing", -1, 0,
          Real(r, e->paragraphSpacing))
KV_GETTER(F_TxtGetFrameW, Txt, kTxt, "layer_text_get_framew", -1, -1, Real(r, e->frameWidth))
KV_GETTER(F_TxtGetFrameH, Txt, kTxt, "layer_text_get_frameh", -1, -1, Real(r, e->frameHeight))
KV_GETTER(F_TxtGetWrap, Txt, kTxt, "layer_text_get_wrap", -1, 0, Real(r, e->wrap ? 1 : 0))
KV_GETTER(F_TxtGetWrapMode, Txt, kTxt, "layer_text_get_wrapmode", -1, 0, Real(r, e->wrapMode))
KV_GETTER(F_TxtGetText, Txt, kTxt, "layer_text_get_text", 0, 0, RValue_SetStringCopy(&r, e->text ? e->text : ""))

KV_SETTER(F_TxtAngle, Txt, kTxt, "layer_text_angle", e->angle = ZZGF(a, 1))
KV_SETTER(F_TxtBlend, Txt, kTxt, "layer_text_blend", e->blend = ZZGI32(a, 1))
KV_SETTER(F_TxtAlpha, Txt, kTxt, "layer_text_alpha", e->alpha = ZZGF(a, 1))
KV_SETTER(F_TxtXorigin, Txt, kTxt, "layer_text_xorigin", e->xorigin = ZZGF(a, 1))
KV_SETTER(F_TxtYorigin, Txt, kTxt, "layer_text_yorigin", e->yorigin = ZZGF(a, 1))
KV_SETTER(F_TxtOrigin, Txt, kTxt, "layer_text_origin", e->origin = ZZGI32(a, 1))
KV_SETTER(F_TxtCharSpacing, Txt, kTxt, "layer_text_charspacing", e->charSpacing = ZZGF(a, 1))
KV_SETTER(F_TxtLineSpacing, Txt, kTxt, "layer_text_linespacing", e->lineSpacing = ZZGF(a, 1))
KV_SETTER(F_TxtParagraphSpacing, Txt, kTxt, "layer_text_paragraphspacing", e->paragraphSpacing = ZZGF(a, 1))
KV_SETTER(F_TxtFrameW, Txt, kTxt, "layer_text_framew", e->frameWidth = ZZGF(a, 1))
KV_SETTER(F_TxtFrameH, Txt, kTxt, "layer_text_frameh", e->frameHeight = ZZGF(a, 1))
KV_SETTER(F_TxtWrap, Txt, kTxt, "layer_text_wrap", e->wrap = ZZGB(a, 1))
KV_SETTER(F_TxtWrapMode, Txt, kTxt, "layer_text_wrapmode", e->wrapMode = ZZGI32(a, 1))

// As for sprites, a UI layer's text takes position and scale at its next layout.
KV_ZERO_SETTER(F_TxtX, Txt, kTxt, "layer_text_x", MoveOrSet(e, UIMove::X, ZZGF(a, 1), &e->x))
KV_ZERO_SETTER(F_TxtY, Txt, kTxt, "layer_text_y", MoveOrSet(e, UIMove::Y, ZZGF(a, 1), &e->y))
KV_ZERO_SETTER(F_TxtXscale, Txt, kTxt, "layer_text_xscale", MoveOrSet(e, UIMove::XScale, ZZGF(a, 1), &e->xscale))
KV_ZERO_SETTER(F_TxtYscale, Txt, kTxt, "layer_text_yscale", MoveOrSet(e, UIMove::YScale, ZZGF(a, 1), &e->yscale))
KV_ZERO_SETTER(F_TxtFont, Txt, kTxt, "layer_text_font", e->font = FontArg(a, 1))
KV_ZERO_SETTER(F_TxtHalign, Txt, kTxt, "layer_text_halign",
               e->alignment = int32_t((uint32_t(e->alignment) & ~0xFFu) | (uint32_t(ZZGI32(a, 1)) & 0xFF)))
KV_ZERO_SETTER(F_TxtValign, Txt, kTxt, "layer_text_valign",
               e->alignment = int32_t((uint32_t(e->alignment) & 0xFFu) | ((uint32_t(ZZGI32(a, 1)) & 0xFF) << 8)))
KV_ZERO_SETTER(F_TxtText, Txt, kTxt, "layer_text_text", SetText(e, ZZGS(a, 1)))

void F_TxtCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 5) {
        Error_Raise("layer_textitem_create() - wrong number of arguments");
        return;
    }
    CRoom* room;
    CLayer* layer = CreatorLayer(args, &room);
    if (!layer) {
        Error_Raise("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t font = FontArg(args, 3);
    if (font < 0) return;
    const float x = ZZGF(args, 1), y = ZZGF(args, 2);
    const char* text = ZZGS(args, 4);
    auto* e = static_cast<Txt*>(CLayerElementPool_Take(kTxt));
    e->x = x;
    e->y = y;
    e->font = font;
    e->text = CopyText(text);
    Builtin_SetReal(result, LayerManager_AddElement(room, layer, e, room == Room_Current()));
}
void F_TxtExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    ExistsOnLayer(result, argc, args, "layer_text_exists", kTxt);
}
void F_TxtGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    IdByName(result, argc, args, "layer_text_get_id", kTxt);
}

// ---- tile elements ----

using Tile = CLayerTileElement;
constexpr int32_t kTile = LAYER_ELEMENT_TILE;

// Sixteen tile builtins name themselves in quotes in their count error.
KV_GETTER(F_TileGetSprite, Tile, kTile, "\"layer_tile_get_sprite\"", -1, -1, Real(r, e->sprite))
KV_GETTER(F_TileGetVisible, Tile, kTile, "\"layer_tile_get_visible\"", -1, 0, Real(r, e->visible ? 1 : 0))
KV_GETTER(F_TileGetX, Tile, kTile, "\"layer_tile_get_x\"", -1, 0, Real(r, e->x))
KV_GETTER(F_TileGetY, Tile, kTile, "\"layer_tile_get_y\"", -1, 0, Real(r, e->y))
KV_GETTER(F_TileGetXscale, Tile, kTile, "\"layer_tile_get_xscale\"", -1, 1, Real(r, e->xscale))
KV_GETTER(F_TileGetYscale, Tile, kTile, "\"layer_tile_get_yscale\"", -1, 1, Real(r, e->yscale))
KV_GETTER(F_TileGetBlend, Tile, kTile, "\"layer_tile_get_blend\"", -1, 0, Real(r, Blend(e->blend)))
KV_GETTER(F_TileGetAlpha, Tile, kTile, "\"layer_tile_get_alpha\"", -1, 0, Real(r, e->alpha))
KV_GETTER(F_TileGetRegion, Tile, kTile, "layer_tile_get_region", -1, -1, {
    RValue_Release(&r);
    RValue_CreateRealArray(&r, 4, double(e->left), double(e->top), double(e->width), double(e->height));
})

KV_SETTER(F_TileChange, Tile, kTile, "\"layer_tile_change\"", e->sprite = ZZGI32(a, 1))
KV_SETTER(F_TileX, Tile, kTile, "\"layer_tile_x\"", e->x = ZZGF(a, 1))
KV_SETTER(F_TileY, Tile, kTile, "\"layer_tile_y\"", e->y = ZZGF(a, 1))
KV_SETTER(F_TileXscale, Tile, kTile, "\"layer_tile_xscale\"", e->xscale = ZZGF(a, 1))
KV_SETTER(F_TileYscale, Tile, kTile, "\"layer_tile_yscale\"", e->yscale = ZZGF(a, 1))
KV_SETTER(F_TileBlend, Tile, kTile, "\"layer_tile_blend\"", e->blend = ZZGI32(a, 1))
KV_SETTER(F_TileAlpha, Tile, kTile, "\"layer_tile_alpha\"", e->alpha = ZZGF(a, 1))
// NaN is not 0, so it shows the tile.
KV_SETTER(F_TileVisible, Tile, kTile, "\"layer_tile_visible\"", e->visible = !(ZZGF(a, 1) == 0))

void F_TileRegion(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 5, "layer_tile_region")) return;
    if (Tile* e = ElementOf<Tile>(args, 0, kTile)) {
        e->left = ZZGI32(args, 1);
        e->top = ZZGI32(args, 2);
        e->width = ZZGI32(args, 3);
        e->height = ZZGI32(args, 4);
    }
}

void F_TileCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 8, "layer_tile_create")) return;
    CRoom* room;
    CLayer* layer = CreatorLayer(args, &room);
    if (!layer) {
        Error_Warning("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<Tile*>(CLayerElementPool_Take(kTile));
    e->x = ZZGF(args, 1);
    e->y = ZZGF(args, 2);
    e->sprite = ZZGI32(args, 3);
    e->left = ZZGI32(args, 4);
    e->top = ZZGI32(args, 5);
    e->width = ZZGI32(args, 6);
    e->height = ZZGI32(args, 7);
    e->visible = true;
    Builtin_SetReal(result, LayerManager_AddElement(room, layer, e, room == Room_Current()));
}

// One argument: any element of the id (one queued for removal too); two: the
// layer's first element of the id, a tile.
void F_TileExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (argc != 1 && argc != 2) {
        Error_Raise("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = LayerManager_GetTargetRoom();
    if (argc == 1) {
        if (room && LayerManager_GetElementById(room, ZZGI32(args, 0))) Builtin_SetReal(result, 1);
        return;
    }
    const CLayer* layer = LayerArg(room, args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstWithId(layer, ZZGI32(args, 1));
    if (e && e->kind == kTile) Builtin_SetReal(result, 1);
}

// ---- particle-system elements ----

using Part = CLayerParticleElement;
constexpr int32_t kPart = LAYER_ELEMENT_PARTICLE;

KV_GETTER(F_PartGetX, Part, kPart, "layer_particle_get_x", -1, 0, Real(r, e->x))
KV_GETTER(F_PartGetY, Part, kPart, "layer_particle_get_y", -1, 0, Real(r, e->y))
KV_GETTER(F_PartGetXscale, Part, kPart, "layer_particle_get_xscale", -1, 1, Real(r, e->xscale))
KV_GETTER(F_PartGetYscale, Part, kPart, "layer_particle_get_yscale", -1, 1, Real(r, e->yscale))
KV_GETTER(F_PartGetAngle, Part, kPart, "layer_particle_get_angle", -1, 0, Real(r, e->angle))
KV_GETTER(F_PartGetAlpha, Part, kPart, "layer_particle_get_alpha", -1, 0, Real(r, e->alpha))
KV_GETTER(F_PartGetBlend, Part, kPart, "layer_particle_get_blend", -1, 0, Real(r, Blend(e->blend)))

KV_SETTER(F_PartX, Part, kPart, "layer_particle_x", e->x = ZZGF(a, 1))
KV_SETTER(F_PartY, Part, kPart, "layer_particle_y", e->y = ZZGF(a, 1))
KV_SETTER(F_PartXscale, Part, kPart, "layer_particle_xscale", e->xscale = ZZGF(a, 1))
KV_SETTER(F_PartYscale, Part, kPart, "layer_particle_yscale", e->yscale = ZZGF(a, 1))
KV_SETTER(F_PartAngle, Part, kPart, "layer_particle_angle", e->angle = ZZGF(a, 1))
KV_SETTER(F_PartAlpha, Part, kPart, "layer_particle_alpha", e->alpha = ZZGF(a, 1))
KV_SETTER(F_PartBlend, Part, kPart, "layer_particle_blend", e->blend = ZZGI32(a, 1))

// The search stops at the first element of the name, whatever its kind.
void F_PartGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    IdByName(result, argc, args, "layer_particle_get_id", kPart);
}
void F_PartGetInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_particle_get_instance")) return;
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_INSTANCE, -1);
    if (const Part* e = ElementOf<Part>(args, 0, kPart)) SetRef(result, REFTYPE_PARTICLE_SYSTEM_INSTANCE, e->systemInstance);
}
// The asset the running system was made from.
void F_PartGetSystem(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_particle_get_system")) return;
    SetRef(result, REFTYPE_PARTICLE_SYSTEM_RESOURCE, -1);
    const Part* e = ElementOf<Part>(args, 0, kPart);
    if (!e || e->systemInstance == -1) return;
    if (const CParticleSystem* s = ParticleSystem_Find(e->systemInstance))
        SetRef(result, REFTYPE_PARTICLE_SYSTEM_RESOURCE, s->resource);
}

const BuiltinFunctionEntry kElementBuiltins[] = {
    {"layer_background_get_id", F_BgGetId, 1},
    {"layer_background_exists", F_BgExists, 2},
    {"layer_background_create", F_BgCreate, 2},
    {"layer_background_destroy", F_BackgroundDestroy, 1},
    {"layer_background_visible", F_BgVisible, 2},
    {"layer_background_htiled", F_BgHtiled, 2},
    {"layer_background_vtiled", F_BgVtiled, 2},
    {"layer_background_xscale", F_BgXscale, 2},
    {"layer_background_yscale", F_BgYscale, 2},
    {"layer_background_stretch", F_BgStretch, 2},
    {"layer_background_blend", F_BgBlend, 2},
    {"layer_background_alpha", F_BgAlpha, 2},
    {"layer_background_index", F_BgIndex, 2},
    {"layer_background_speed", F_BgSpeed, 2},
    {"layer_background_sprite", F_BgSprite, 2},
    {"layer_background_change", F_BgSprite, 2},
    {"layer_background_get_visible", F_BgGetVisible, 1},
    {"layer_background_get_sprite", F_BgGetSprite, 1},
    {"layer_background_get_htiled", F_BgGetHtiled, 1},
    {"layer_background_get_vtiled", F_BgGetVtiled, 1},
    {"layer_background_get_xscale", F_BgGetXscale, 1},
    {"layer_background_get_yscale", F_BgGetYscale, 1},
    {"layer_background_get_stretch", F_BgGetStretch, 1},
    {"layer_background_get_blend", F_BgGetBlend, 1},
    {"layer_background_get_alpha", F_BgGetAlpha, 1},
    {"layer_background_get_index", F_BgGetIndex, 1},
    {"layer_background_get_speed", F_BgGetSpeed, 1},
    {"layer_sprite_get_id", F_SprGetId, 2},
    {"layer_sprite_exists", F_SprExists, 2},
    {"layer_sprite_create", F_SprCreate, 4},
    {"layer_sprite_destroy", F_SpriteDestroy, 1},
    {"layer_sprite_change", F_SprChange, 2},
    {"layer_sprite_index", F_SprIndex, 2},
    {"layer_sprite_speed", F_SprSpeed, 2},
    {"layer_sprite_xscale", F_SprXscale, 2},
    {"layer_sprite_yscale", F_SprYscale, 2},
    {"layer_sprite_angle", F_SprAngle, 2},
    {"layer_sprite_blend", F_SprBlend, 2},
    {"layer_sprite_alpha", F_SprAlpha, 2},
    {"layer_sprite_x", F_SprX, 2},
    {"layer_sprite_y", F_SprY, 2},
    {"layer_sprite_get_sprite", F_SprGetSprite, 1},
    {"layer_sprite_get_index", F_SprGetIndex, 1},
    {"layer_sprite_get_speed", F_SprGetSpeed, 1},
    {"layer_sprite_get_xscale", F_SprGetXscale, 1},
    {"layer_sprite_get_yscale", F_SprGetYscale, 1},
    {"layer_sprite_get_angle", F_SprGetAngle, 1},
    {"layer_sprite_get_blend", F_SprGetBlend, 1},
    {"layer_sprite_get_alpha", F_SprGetAlpha, 1},
    {"layer_sprite_get_x", F_SprGetX, 1},
    {"layer_sprite_get_y", F_SprGetY, 1},
    {"layer_tile_exists", F_TileExists, 2},
    {"layer_tile_create", F_TileCreate, 8},
    {"layer_tile_destroy", F_TileDestroy, 1},
    {"layer_tile_change", F_TileChange, 2},
    {"layer_tile_xscale", F_TileXscale, 2},
    {"layer_tile_yscale", F_TileYscale, 2},
    {"layer_tile_blend", F_TileBlend, 2},
    {"layer_tile_alpha", F_TileAlpha, 2},
    {"layer_tile_x", F_TileX, 2},
    {"layer_tile_y", F_TileY, 2},
    {"layer_tile_region", F_TileRegion, 5},
    {"layer_tile_visible", F_TileVisible, 2},
    {"layer_tile_get_sprite", F_TileGetSprite, 1},
    {"layer_tile_get_xscale", F_TileGetXscale, 1},
    {"layer_tile_get_yscale", F_TileGetYscale, 1},
    {"layer_tile_get_blend", F_TileGetBlend, 1},
    {"layer_tile_get_alpha", F_TileGetAlpha, 1},
    {"layer_tile_get_x", F_TileGetX, 1},
    {"layer_tile_get_y", F_TileGetY, 1},
    {"layer_tile_get_region", F_TileGetRegion, 1},
    {"layer_tile_get_visible", F_TileGetVisible, 1},
    {"layer_particle_xscale", F_PartXscale, 2},
    {"layer_particle_yscale", F_PartYscale, 2},
    {"layer_particle_angle", F_PartAngle, 2},
    {"layer_particle_blend", F_PartBlend, 2},
    {"layer_particle_alpha", F_PartAlpha, 2},
    {"layer_particle_x", F_PartX, 2},
    {"layer_particle_y", F_PartY, 2},
    {"layer_particle_get_id", F_PartGetId, 2},
    {"layer_particle_get_instance", F_PartGetInstance, 1},
    {"layer_particle_get_system", F_PartGetSystem, 1},
    {"layer_particle_get_xscale", F_PartGetXscale, 1},
    {"layer_particle_get_yscale", F_PartGetYscale, 1},
    {"layer_particle_get_angle", F_PartGetAngle, 1},
    {"layer_particle_get_blend", F_PartGetBlend, 1},
    {"layer_particle_get_alpha", F_PartGetAlpha, 1},
    {"layer_particle_get_x", F_PartGetX, 1},
    {"layer_particle_get_y", F_PartGetY, 1},
    {"layer_text_get_id", F_TxtGetId, 2},
    {"layer_text_exists", F_TxtExists, 2},
    {"layer_text_create", F_TxtCreate, 5},
    {"layer_text_destroy", F_TextDestroy, 1},
    {"layer_text_x", F_TxtX, 2},
    {"layer_text_y", F_TxtY, 2},
    {"layer_text_angle", F_TxtAngle, 2},
    {"layer_text_xscale", F_TxtXscale, 2},
    {"layer_text_yscale", F_TxtYscale, 2},
    {"layer_text_blend", F_TxtBlend, 2},
    {"layer_text_alpha", F_TxtAlpha, 2},
    {"layer_text_font", F_TxtFont, 2},
    {"layer_text_xorigin", F_TxtXorigin, 2},
    {"layer_text_yorigin", F_TxtYorigin, 2},
    {"layer_text_origin", F_TxtOrigin, 2},
    {"layer_text_text", F_TxtText, 2},
    {"layer_text_halign", F_TxtHalign, 2},
    {"layer_text_valign", F_TxtValign, 2},
    {"layer_text_charspacing", F_TxtCharSpacing, 2},
    {"layer_text_linespacing", F_TxtLineSpacing, 2},
    {"layer_text_paragraphspacing", F_TxtParagraphSpacing, 2},
    {"layer_text_framew", F_TxtFrameW, 2},
    {"layer_text_frameh", F_TxtFrameH, 2},
    {"layer_text_wrap", F_TxtWrap, 2},
    {"layer_text_wrapmode", F_TxtWrapMode, 2},
    {"layer_text_get_x", F_TxtGetX, 1},
    {"layer_text_get_y", F_TxtGetY, 1},
    {"layer_text_get_xscale", F_TxtGetXscale, 1},
    {"layer_text_get_yscale", F_TxtGetYscale, 1},
    {"layer_text_get_angle", F_TxtGetAngle, 1},
    {"layer_text_get_blend", F_TxtGetBlend, 1},
    {"layer_text_get_alpha", F_TxtGetAlpha, 1},
    {"layer_text_get_font", F_TxtGetFont, 1},
    {"layer_text_get_xorigin", F_TxtGetXorigin, 1},
    {"layer_text_get_yorigin", F_TxtGetYorigin, 1},
    {"layer_text_get_origin", F_TxtGetOrigin, 1},
    {"layer_text_get_text", F_TxtGetText, 1},
    {"layer_text_get_halign", F_TxtGetHalign, 1},
    {"layer_text_get_valign", F_TxtGetValign, 1},
    {"layer_text_get_charspacing", F_TxtGetCharSpacing, 1},
    {"layer_text_get_linespacing", F_TxtGetLineSpacing, 1},
    {"layer_text_get_paragraphspacing", F_TxtGetParagraphSpacing, 1},
    {"layer_text_get_framew", F_TxtGetFrameW, 1},
    {"layer_text_get_frameh", F_TxtGetFrameH, 1},
    {"layer_text_get_wrap", F_TxtGetWrap, 1},
    {"layer_text_get_wrapmode", F_TxtGetWrapMode, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> LayerElementBuiltins() { return kElementBuiltins; }

}  // namespace layer_builtins
