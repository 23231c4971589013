#include "runner/run/room_functions.h"

#include <cstring>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/data/wad.h"
#include "runner/room/layer.h"
#include "runner/room/room.h"
#include "runner/world/object_table.h"

namespace {

int32_t RoomArg(RValue* args) { return ZZGRef(args, 0, REFTYPE_ROOM, Room_Number(), nullptr, false, false); }
CRoom* RoomOf(RValue* args) {
    const int32_t n = RoomArg(args);
    return n >= 0 ? Room_Find(n) : nullptr;
}
// View n of the room, when both exist (negative views fail the unsigned test).
RoomView* ViewOf(CRoom* room, RValue* args, int32_t i) {
    const uint32_t view = uint32_t(ZZGI32(args, i));
    return room && view < uint32_t(ROOM_VIEW_COUNT) ? &room->views[view] : nullptr;
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGRef(args, 0, REFTYPE_ROOM, Room_Number(), nullptr, true, true);
    Builtin_SetReal(result, Room_Find(n) ? 1 : 0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGRef(args, 0, REFTYPE_ROOM, Room_Number(), nullptr, true, false);
    RValue_SetStringCopy(&result, Room_GetName(n));
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CRoom* r = RoomOf(args)) r->width = ZZGI32(args, 1);
}
void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CRoom* r = RoomOf(args)) r->height = ZZGI32(args, 1);
}
void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CRoom* r = RoomOf(args)) r->persistent = ZZGB(args, 1);
}
void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CRoom* r = RoomOf(args)) r->viewsEnabled = ZZGB(args, 1);
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int, RValue* args) {
    RoomView* v = ViewOf(RoomOf(args), args, 1);
    if (!v) return;
    v->visible = ZZGB(args, 2);
    v->portX = ZZGI32(args, 3);
    v->portY = ZZGI32(args, 4);
    v->portWidth = ZZGI32(args, 5);
    v->portHeight = ZZGI32(args, 6);
}

void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RoomView* v = ViewOf(RoomOf(args), args, 1);
    if (!v) {
        RValue_CreateRealArray(&result, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    RValue_CreateRealArray(&result, 5, v->visible ? 1.0 : 0.0, double(v->portX), double(v->portY),
                           double(v->portWidth), double(v->portHeight));
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RoomView* v = ViewOf(RoomOf(args), args, 1);
    Builtin_SetReal(result, v ? v->cameraId : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RoomView* v = ViewOf(RoomOf(args), args, 1)) v->cameraId = ZZGI32(args, 2);
}

void SetRoomRef(RValue& result, int32_t index) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_ROOM, index);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetRoomRef(result, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = RoomArg(args);
    // The copy's views look through cameras of their own, which no room end takes.
    SetRoomRef(result, Room_Find(n) ? Room_Duplicate(n) : -1);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t dst = RoomArg(args);
    const int32_t src = ZZGRef(args, 1, REFTYPE_ROOM, Room_Number(), nullptr, false, false);
    if (!Room_AssignFrom(dst, src)) {
        Error_Raise("Error assigning a room.");
        return;
    }
    // The copy's instances are made from its records when the room is
    // entered; those the copy made now would share their ids.
    Room_Find(dst)->FreeInstances();
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CRoom* r = RoomOf(args);
    const int32_t id = r ? r->AddInstanceRecord(ZZGF(args, 1), ZZGF(args, 2), ZZGI32(args, 3)) : -1;
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_INSTANCE, id);
}

void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CRoom* r = RoomOf(args)) r->ClearInstanceRecords();
}

// ---- room_get_info ----

// Lists start as the number 0 and become arrays with their first member.
struct ListValue {
    RValue value{};
    ListValue() { value.kind = KIND_REAL; }
    ~ListValue() { RValue_Release(&value); }
    void Push(const RValue* v) {
        if (RValue_GetKind(&value) != KIND_ARRAY) RValue_NewOwnedArray(&value);
        ArrayRecord_Append(value.arr, v);
    }
    // A new struct pushed into the list.
    ZZObjectBase* PushStruct() {
        RValue s;
        ZZObjectBase* o = RValue_NewStruct(&s);
        Push(&s);
        RValue_Release(&s);
        return o;
    }
};

int32_t CodeNumber(const CCode* code) { return code ? code->index + 100000 : -1; }
int32_t CodeNumberAt(int32_t position) { return CodeNumber(CCode_GetByIndex(position)); }

double FunctionIdOf(const RValue& v) {
    if (RValue_GetKind(&v) == KIND_OBJECT && v.obj && v.obj->objectKind == OBJECT_KIND_METHOD)
        return Method_GetFunctionId(static_cast<const CScriptRef*>(v.obj));
    return -1;
}

int64_t FollowTarget(int32_t follow) {
    const uint32_t high = follow < 100000 ? 0x1000000u : 0x4000001u;
    return int64_t((uint64_t(high) << 32) | uint32_t(follow));
}

void AddViews(ZZObjectBase* info, const CRoom* room) {
    ListValue views;
    for (const RoomView& v : room->views) {
        ZZObjectBase* s = views.PushStruct();
        s->AddBoolByName("visible", v.visible);
        s->AddRealByName("xview", v.viewX);
        s->AddRealByName("yview", v.viewY);
        s->AddRealByName("wview", v.viewWidth);
        s->AddRealByName("hview", v.viewHeight);
        s->AddRealByName("xport", v.portX);
        s->AddRealByName("yport", v.portY);
        s->AddRealByName("wport", v.portWidth);
        s->AddRealByName("hport", v.portHeight);
        s->AddRealByName("hborder", v.hBorder);
        s->AddRealByName("vborder", v.vBorder);
        s->AddRealByName("hspeed", v.hSpeed);
        s->AddRealByName("vspeed", v.vSpeed);
        s->AddInt64ByName("object", FollowTarget(v.followObject));
        s->AddRealByName("cameraID", v.cameraId);
    }
    info->AddRValueByName("views", &views.value);
}

void AddEffectInfo(ZZObjectBase* layer, const LayerEffectInfo* e) {
    RValue infoValue;
    ZZObjectBase* info = RValue_NewStruct(&infoValue);
    layer->AddRValueByName("effectInfo", &infoValue);
    RValue_Release(&infoValue);
    info->AddStringByName("name", e->effectType ? e->effectType : "");
    info->AddBoolByName("singleLayerOnly", e->affectsSingleLayer);
    ListValue params;
    for (int32_t p = 0; p < e->paramCount; ++p) {
        const LayerEffectParam& param = e->params[p];
        ZZObjectBase* s = params.PushStruct();
        s->AddStringByName("name", param.name ? param.name : "");
        ListValue values;
        for (int32_t i = 0; i < param.count && param.values; ++i) {
            RValue v{};
            v.kind = KIND_REAL;
            switch (param.type) {
                case LAYER_EFFECT_PARAM_FLOAT: v.real = static_cast<const float*>(param.values)[i]; break;
                case LAYER_EFFECT_PARAM_INT:
                    v.i32 = static_cast<const int32_t*>(param.values)[i];
                    v.kind = KIND_INT32;
                    break;
                case LAYER_EFFECT_PARAM_BOOL:
                    v.real = static_cast<const uint8_t*>(param.values)[i] ? 1 : 0;
                    v.kind = KIND_BOOL;
                    break;
                case LAYER_EFFECT_PARAM_STRING: {
                    const char* text = static_cast<char* const*>(param.values)[i];
                    RValue_NewStringRef(&v, text ? text : "");
                    break;
                }
                default: break;
            }
            values.Push(&v);
            RValue_Release(&v);
        }
        s->AddRValueByName("values", &values.value);
    }
    info->AddRValueByName("effectParams", &params.value);
}

// The tilemap's cells as int64 words; runs still packed in the data file are
// read within the words they must give and the bytes they have.
void AddTiles(ZZObjectBase* s, const CLayerTilemapElement* t) {
    RValue tiles{};  // NewOwnedArray first releases what the value holds
    ArrayRecord* array = RValue_NewOwnedArray(&tiles);
    const uint64_t n = t->width > 0 && t->height > 0 ? Tilemap_CellCount(t->width, t->height) : 0;
    std::vector<uint32_t> words(size_t(n), 0);
    if (n && t->cells) {
        if (t->IsPacked()) {
            const auto* packed = reinterpret_cast<const uint8_t*>(t->cells);
            uint64_t available = t->packedLength;
            if (available == 0) available = uint64_t(g_Wad.image + g_Wad.size - packed);
            TileData_Unpack(packed, available, words.data(), int64_t(n));
        } else {
            std::memcpy(words.data(), t->cells, size_t(n) * 4);
        }
    }
    for (const uint32_t w : words) {
        RValue v{};
        v.i64 = int64_t(w);
        v.kind = KIND_INT64;
        ArrayRecord_Append(array, &v);
    }
    s->AddRValueByName("tiles", &tiles);
    RValue_Release(&tiles);
}

void AddElement(ListValue* list, const CLayerElement* e, bool tilemapData) {
    ZZObjectBase* s = list->PushStruct();
    if (e->name) s->AddStringByName("name", e->name);
    s->AddRealByName("id", e->id);
    s->AddRealByName("type", e->Kind());
    switch (e->Kind()) {
        case LAYER_ELEMENT_BACKGROUND: {
            const LayerBackgroundData* b = static_cast<const CLayerBackgroundElement*>(e)->data;
            if (!b) break;
            s->AddBoolByName("visible", b->visible);
            s->AddReferenceByName("sprite_index", RefValue_Make(REFTYPE_SPRITE, b->sprite));
            s->AddBoolByName("htiled", b->htiled);
            s->AddBoolByName("vtiled", b->vtiled);
            s->AddRealByName("xscale", b->xscale);
            s->AddRealByName("yscale", b->yscale);
            s->AddBoolByName("stretch", b->stretch);
            s->AddRealByName("blendColour", b->blend);
            s->AddRealByName("blendAlpha", b->alpha);
            s->AddRealByName("image_index", b->imageIndex);
            s->AddRealByName("image_speed", b->imageSpeed);
            s->AddRealByName("speed_type", b->speedType);
            break;
        }
        case LAYER_ELEMENT_INSTANCE:
            s->AddReferenceByName("inst_id", RefValue_Make(REFTYPE_INSTANCE,
                                                           static_cast<const CLayerInstanceElement*>(e)->instanceId));
            break;
        case LAYER_ELEMENT_SPRITE: {
            const auto* p = static_cast<const CLayerSpriteElement*>(e);
            s->AddReferenceByName("sprite_index", RefValue_Make(REFTYPE_SPRITE, p->sprite));
            s->AddRealByName("image_index", p->imageIndex);
            s->AddRealByName("image_speed", p->imageSpeed);
            s->AddRealByName("speed_type", p->speedType);
            s->AddRealByName("image_xscale", p->xscale);
            s->AddRealByName("image_yscale", p->yscale);
            s->AddRealByName("image_angle", p->angle);
            s->AddRealByName("image_blend", p->blend);
            s->AddRealByName("image_alpha", p->alpha);
            s->AddRealByName("x", p->x);
            s->AddRealByName("y", p->y);
            break;
        }
        case LAYER_ELEMENT_TILEMAP: {
            const auto* t = static_cast<const CLayerTilemapElement*>(e);
            s->AddRealByName("x", t->x);
            s->AddRealByName("y", t->y);
            s->AddRealByName("width", t->width);
            s->AddRealByName("height", t->height);
            s->AddRealByName("data_mask", t->tileMask);
            s->AddReferenceByName("tileset_index", RefValue_Make(REFTYPE_TILESET, t->tileset));
            if (tilemapData) AddTiles(s, t);
            break;
        }
        case LAYER_ELEMENT_PARTICLE: {
            const auto* p = static_cast<const CLayerParticleElement*>(e);
            s->AddRealByName("x", p->x);
            s->AddRealByName("y", p->y);
            s->AddReferenceByName("ps", RefValue_Make(REFTYPE_PARTICLE_SYSTEM_RESOURCE, p->systemAsset));
            s->AddRealByName("xscale", p->xscale);
            s->AddRealByName("yscale", p->yscale);
            s->AddRealByName("angle", p->angle);
            s->AddRealByName("blend", p->blend);
            s->AddRealByName("alpha", p->alpha);
            break;
        }
        case LAYER_ELEMENT_TILE: {
            const auto* t = static_cast<const CLayerTileElement*>(e);
            s->AddBoolByName("visible", t->visible);
            s->AddReferenceByName("sprite_index", RefValue_Make(REFTYPE_SPRITE, t->sprite));
            s->AddRealByName("x", t->x);
            s->AddRealByName("y", t->y);
            s->AddRealByName("width", t->width);
            s->AddRealByName("height", t->height);
            s->AddRealByName("image_xscale", t->xscale);
            s->AddRealByName("image_yscale", t->yscale);
            s->AddRealByName("image_angle", t->angle);
            s->AddRealByName("image_blend", t->blend);
            s->AddRealByName("image_alpha", double(int32_t(t->alpha)));
            s->AddRealByName("xo", t->left);
            s->AddRealByName("yo", t->top);
            break;
        }
        case LAYER_ELEMENT_SEQUENCE: {
            const auto* q = static_cast<const CLayerSequenceElement*>(e);
            s->AddReferenceByName("seq_id", RefValue_Make(REFTYPE_SEQUENCE, q->sequence));
            s->AddRealByName("image_speed", q->speed);
            s->AddRealByName("speedType", q->speedType);
            s->AddRealByName("image_xscale", q->xscale);
            s->AddRealByName("image_yscale", q->yscale);
            s->AddRealByName("image_angle", q->angle);
            s->AddRealByName("image_blend", q->blend);
            s->AddRealByName("image_alpha", double(int32_t(q->alpha)));
            s->AddRealByName("x", double(int32_t(q->x)));
            s->AddRealByName("y", double(int32_t(q->y)));
            s->AddRealByName("head_position", double(int32_t(q->headPosition)));
            break;
        }
        case LAYER_ELEMENT_TEXT: {
            const auto* t = static_cast<const CLayerTextElement*>(e);
            s->AddRealByName("x", t->x);
            s->AddRealByName("y", t->y);
            s->AddReferenceByName("font_index", RefValue_Make(REFTYPE_FONT, t->font));
            s->AddRealByName("xscale", t->xscale);
            s->AddRealByName("yscale", t->yscale);
            s->AddRealByName("angle", t->angle);
            s->AddRealByName("blend", t->blend);
            s->AddRealByName("alpha", t->alpha);
            s->AddRealByName("xorigin", t->xorigin);
            s->AddRealByName("yorigin", t->yorigin);
            s->AddRealByName("origin", t->origin);
            s->AddStringByName("text", t->text ? t->text : "");
            s->AddRealByName("h_align", t->alignment & 0xFF);
            s->AddRealByName("v_align", (t->alignment >> 8) & 0xFF);
            s->AddRealByName("char_spacing", t->charSpacing);
            s->AddRealByName("line_spacing", t->lineSpacing);
            s->AddRealByName("paragraph_spacing", t->paragraphSpacing);
            s->AddRealByName("frame_width", t->frameWidth);
            s->AddRealByName("frame_height", t->frameHeight);
            s->AddBoolByName("wrap", t->wrap);
            s->AddRealByName("wrap_mode", t->wrapMode);
            break;
        }
        default: break;
    }
}

void AddLayers(ZZObjectBase* info, const CRoom* room, bool elements, bool tilemapData) {
    ListValue layers;
    for (const CLayer* l = room->layers.first; l; l = l->next) {
        ZZObjectBase* s = layers.PushStruct();
        s->AddRealByName("id", l->id);
        s->AddStringByName("name", l->name ? l->name : "");
        s->AddRealByName("depth", l->depth);
        s->AddRealByName("xoffset", l->x);
        s->AddRealByName("yoffset", l->y);
        s->AddRealByName("hspeed", l->hspeed);
        s->AddRealByName("vspeed", l->vspeed);
        s->AddBoolByName("visible", l->visible);
        s->AddRealByName("beginScript", FunctionIdOf(l->beginScript));
        s->AddRealByName("endScript", FunctionIdOf(l->endScript));
        s->AddRealByName("effect", FunctionIdOf(l->effect));
        s->AddBoolByName("effectEnabled", l->fxEnabled);
        s->AddBoolByName("effectToBeEnabled", l->fxEnabledRequested);
        s->AddReferenceByName("shaderID", RefValue_Make(REFTYPE_SHADER, l->shaderId));
        if (l->effectInfo) AddEffectInfo(s, l->effectInfo);
        if (!elements) continue;
        ListValue list;
        for (const CLayerElement* e = l->elements.first; e; e = e->next) AddElement(&list, e, tilemapData);
        s->AddRValueByName("elements", &list.value);
    }
    info->AddRValueByName("layers", &layers.value);
}

void AddInstances(ZZObjectBase* info, const CRoom* room) {
    ListValue instances;
    for (const uint8_t* at : room->instanceRecords) {
        const RoomInstanceRecord r = RoomInstanceRecord_Read(at);
        ZZObjectBase* s = instances.PushStruct();
        s->AddRealByName("x", r.x);
        s->AddRealByName("y", r.y);
        s->AddStringByName("object_index", Object_Exists(r.objectIndex) ? Object_GetName(r.objectIndex) : "<undefined>");
        s->AddRealByName("creation_code", CodeNumberAt(r.creationCode));
        s->AddRealByName("pre_creation_code", CodeNumberAt(r.preCreateCode));
        s->AddRealByName("xscale", r.scaleX);
        s->AddRealByName("yscale", r.scaleY);
        s->AddRealByName("image_speed", r.imageSpeed);
        s->AddRealByName("image_index", r.imageIndex);
        s->AddRealByName("colour", double(r.colour));
        s->AddRealByName("angle", r.angle);
        s->AddReferenceByName("id", RefValue_Make(REFTYPE_INSTANCE, r.id));
    }
    info->AddRValueByName("instances", &instances.value);
}

// Flags 1 to 5 are on unless given false; the live flag is off unless true.
bool Flag(int argc, RValue* args, int32_t i, bool byDefault) {
    if (argc <= i || RValue_GetKind(&args[i]) == KIND_UNDEFINED) return byDefault;
    return ZZGB(args, i);
}

void F_RoomGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t n = RoomArg(args);
    const bool views = Flag(argc, args, 1, true), instances = Flag(argc, args, 2, true);
    const bool layers = Flag(argc, args, 3, true), elements = Flag(argc, args, 4, true);
    const bool tilemapData = Flag(argc, args, 5, true), live = Flag(argc, args, 6, false);
    const CRoom* room = Room_Find(n);
    if (live && room) {
        if (n == Room_CurrentIndex() && Room_Current()) room = Room_Current();
        else if (const CRoom* kept = Room_GetLive(n, false)) room = kept;
    }
    if (!room) return;
    ZZObjectBase* info = RValue_NewStruct(&result);
    info->AddRealByName("width", room->width);
    info->AddRealByName("height", room->height);
    info->AddBoolByName("persistent", room->persistent);
    info->AddRealByName("creationCode", CodeNumber(room->creationCode));
    info->AddBoolByName("physicsWorld", room->physicsEnabled);
    info->AddRealByName("physicsGravityX", room->gravityX);
    info->AddRealByName("physicsGravityY", room->gravityY);
    info->AddRealByName("physicsPixToMeters", room->pixelsToMetres);
    info->AddBoolByName("enableViews", room->viewsEnabled);
    info->AddBoolByName("clearViewportBackground", room->clearWithWindowColour);
    if (views) AddViews(info, room);
    if (layers) AddLayers(info, room, elements, tilemapData);
    if (instances) AddInstances(info, room);
}

// The background colour of a room is its background layer's: these two
// calls are kept for old scripts and change nothing.
void F_RoomSetBackgroundColour(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, 0); }

const BuiltinFunctionEntry kBuiltins[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_get_info", F_RoomGetInfo, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

}  // namespace

std::span<const BuiltinFunctionEntry> RoomFunctions_Builtins() { return kBuiltins; }
