// The builtins on layers themselves: ids, names and depths, creation and
// destruction, the instances on a layer, visibility, offsets and speeds,
// scripts and shader, the target room, element queries and moves, and the
// forced draw depth. Each presets its failure value, tests its count, then
// looks up the target room's layer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/camera.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/layer_builtin_support.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_layer.h"
#include "runner/run/process.h"
#include "runner/world/instance.h"

namespace layer_builtins {

bool CountIs(int argc, int want, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (argc == want) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

void SetRef(RValue& result, int32_t type, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    RValue_Release(&result);
    RValue_InitRef(&result, type, index);
}
void SetBool(RValue& result, bool b) {
    KV_ASSERT(Thread_IsMain());
    Builtin_SetBool(result, b);
}
void SetInt32(RValue& result, int32_t n) {
    KV_ASSERT(Thread_IsMain());
    RValue_Release(&result);
    RValue_InitInt32(&result, n);
}

CLayer* LayerArg(CRoom* room, Args args, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return nullptr;
    if (args[index].kind == KIND_STRING) return LayerManager_GetLayerByName(room, ZZGS(args, index));
    return LayerManager_GetLayerById(room, RefValue_Index(ZZGRefIndex(args, index, REFTYPE_LAYER, false)));
}

CLayerElement* ElementArg(Args args, int32_t index, int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return nullptr;
    CLayerElement* e = LayerManager_GetElementById(room, ZZGI32(args, index));
    return e && e->kind == kind ? e : nullptr;
}

CLayerElement* FirstWithId(const CLayer* layer, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

CLayerElement* FirstNamed(const CLayer* layer, const char* name) {
    KV_ASSERT(Thread_IsMain());
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->name && strcasecmp(e->name, name) == 0) return e;
    return nullptr;
}

void DestroyElement(Args args) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return;
    const int32_t id = ZZGI32(args, 0);
    if (room != Room_Current()) {
        LayerManager_RemoveElementById(room, id, true, false, true);
        return;
    }
    if (CLayerElement* e = LayerManager_GetElementById(room, id)) LayerManager_DeferElementRemoval(e);
}

namespace {

CRoom* Target() { return LayerManager_GetTargetRoom(); }

// The layer of argument 0 with the builtin's warning when it is missing.
CLayer* FoundLayer(Args args, const char* warning) {
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer && warning) Error_Warning("%s", warning);
    return layer;
}

void PushLayerRef(ArrayRecord* array, int32_t id) {
    RValue v;
    RValue_InitRef(&v, REFTYPE_LAYER, id);
    ArrayRecord_Append(array, &v);
}

// ---- ids, names, depths ----

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_LAYER, -1);
    CRoom* room = Target();
    if (!room) return;
    if (argc != 1) {
        Error_Raise("layer_get_id() - takes a single argument");
        return;
    }
    if (CLayer* layer = LayerManager_GetLayerByName(room, ZZGS(args, 0))) SetRef(result, REFTYPE_LAYER, layer->id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    if (argc != 1) {
        Error_Raise("layer_get_id_at_depth() - takes a single argument");
        return;
    }
    const int32_t depth = ZZGI32(args, 0);
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    if (CRoom* room = Target())
        for (const CLayer* l = room->layers.first; l; l = l->next)
            if (!l->dynamic && l->depth == depth) PushLayerRef(array, l->id);
    if (Array_GetLength(array) == 0) PushLayerRef(array, -1);
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_depth")) return;
    if (CLayer* layer = FoundLayer(args, "layer_get_depth() - layer not found in current room\n"))
        Builtin_SetReal(result, layer->depth);
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_name() - takes a layer name or ID");
        return;
    }
    if (CLayer* layer = FoundLayer(args, "layer_get_name() - can't find specified layer\n"))
        RValue_SetStringCopy(&result, layer->name ? layer->name : "");
}

void F_LayerGetType(RValue& result, CInstance*, CInstance*, int, Args args) {
    Builtin_SetReal(result, -1);
    if (CLayer* layer = FoundLayer(args, nullptr)) Builtin_SetReal(result, layer->space);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 1, "layer_exists")) return;
    if (FoundLayer(args, nullptr)) Builtin_SetReal(result, 1);
}

// ---- creating and destroying ----

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_LAYER, -1);
    if (argc < 1) {
        Error_Raise("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = ZZGI32(args, 0);
    const char* name = argc >= 2 ? ZZGS(args, 1) : nullptr;
    CRoom* room = Target();
    if (!room) return;
    CLayer* layer = LayerManager_AddLayer(room, depth, name, LAYER_SPACE_ROOM);
    // The space follows from the name only after the layer took its place.
    if (name && std::strstr(name, "gui_gui_layer")) layer->space = LAYER_SPACE_UI;
    else if (name && std::strstr(name, "gui_layer")) layer->space = LAYER_SPACE_UI_FIXED;
    if (!name) {
        char text[32];
        std::snprintf(text, sizeof text, "_layer_%x", uint32_t(layer->id));
        layer->SetName(text);
    }
    SetRef(result, REFTYPE_LAYER, layer->id);
}

void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_destroy")) return;
    // The layer found, not the one its id finds: a file may give two layers one id.
    if (CLayer* layer = FoundLayer(args, "layer_destroy() - layer not found in current room\n"))
        Target()->DestroyLayer(layer);
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = Target();
    CLayer* layer = FoundLayer(args, "layer_destroy_instances() - can't find specified layer\n");
    if (!layer) return;
    const int32_t layerId = layer->id;
    // A Destroy event runs user code that may add, move or remove elements,
    // or destroy the layer: the list is read again from the head after each
    // removal, never continued from a remembered element.
    for (bool removed = true; removed;) {
        removed = false;
        if (!LayerManager_HasLayer(room, layer, layerId)) return;
        for (CLayerElement* e = layer->elements.first; e; e = e->next) {
            if (e->Kind() != LAYER_ELEMENT_INSTANCE) continue;
            LayerManager_RemoveElementById(room, e->id, false, true, true);
            removed = true;
            break;
        }
    }
}

// ---- instances on a layer ----

void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_add_instance")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Error_Raise("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = ZZGI32(args, 1);
    if (room == Room_Current()) {
        CInstance* instance = Instance_FindById(id);
        if (!instance) {
            Error_Raise("layer_add_instance() - could not find specified instance");
            return;
        }
        room->RemoveInstanceFromLayer(instance);
        LayerManager_AddInstance(room, layer, instance, 0);
        return;
    }
    // Another room holds instance elements by instance id alone.
    if (CLayerElement** held = room->instanceElementById.Find(id); held && (*held)->layer) {
        CLayerElement* old = *held;
        // The element's own layer, even when another layer shares its id.
        if (LayerManager_HasLayer(room, old->layer, old->layer->id)) {
            LayerManager_RemoveElementFromLayer(room, old, true, false, true);
        } else if (CLayer* byId = LayerManager_GetLayerById(room, old->layer->id)) {
            Error_Warning("Layer system integrity compromised, instance %d not on layer %d\n", id, byId->id);
        }
    }
    auto* e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
    e->instanceId = id;
    e->id = LayerElement_NextId();
    LayerManager_LinkElement(room, layer, e, false);
}

void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetBool(result, false);
    if (!CountIs(argc, 2, "layer_has_instance")) return;
    CLayer* layer = FoundLayer(args, "layer_has_instance() - could not find specified layer in current room\n");
    if (!layer) return;
    const int32_t which = ZZGI32(args, 1);
    if (which > 99999) {
        const CInstance* i = Instance_FindById(which);
        if (!i) {
            Error_Warning("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The instance's element says which of the layers of that id it stands on.
        const CLayerElement* const* e = Target()->instanceElementById.Find(i->id);
        SetBool(result, (i->flags & INSTANCE_FLAG_ON_LAYER) && i->layer == layer->id && (!e || (*e)->layer == layer));
        return;
    }
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
        if (i && Instance_IsOfObject(i, which)) {
            SetBool(result, true);
            return;
        }
    }
}

void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_INSTANCE, -4);
    if (!CountIs(argc, 1, "layer_instance_get_instance")) return;
    if (auto* e = ElementOf<CLayerInstanceElement>(args, 0, LAYER_ELEMENT_INSTANCE))
        SetRef(result, REFTYPE_INSTANCE, e->instanceId);
}

// Deactivated instances stand behind the active ones on a room layer, so
// each walk ends at the first instance already in the wanted state.
template <bool Activate>
void F_InstanceLayerActivation(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 1, Activate ? "instance_activate_layer" : "instance_deactivate_layer")) return;
    CLayer* layer = FoundLayer(args, nullptr);
    if (!layer) return;
    for (CLayerElement* e = Activate ? layer->elements.last : layer->elements.first; e;
         e = Activate ? e->prev : e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!i) continue;
        const bool deactivated = (i->flags & INSTANCE_FLAG_DEACTIVATED) != 0;
        if (deactivated != Activate) break;
        i->SetDeactivated(!Activate);
        Instance_ActivationChangedSet.Add(i);
    }
}

// ---- visibility, offsets, speeds ----

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_set_visible")) return;
    CLayer* layer = FoundLayer(args, "layer_set_visible() - could not find specified layer in current room\n");
    if (!layer) return;
    const bool visible = ZZGB(args, 1);
    if (visible == layer->visible) return;
    layer->visible = visible;
    if (layer->space == LAYER_SPACE_ROOM) return;
    // A UI layer shown again is laid out at once.
    if (visible) kv::uilayer::UILayer_LayoutInSpace(kv::uilayer::UILayer_FindForLayer(layer));
    // A UI-space layer takes its instances out of the game while hidden.
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        if (CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance) {
            if (visible) i->Activate();
            else i->Deactivate();
        }
    }
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 1, "layer_get_visible")) return;
    if (CLayer* layer = FoundLayer(args, "layer_get_visible() - could not find specified layer in current room\n"))
        Builtin_SetReal(result, layer->visible ? 1 : 0);
}

// Which field of a layer a getter or setter works on.
enum class Field { X, Y, HSpeed, VSpeed };
constexpr const char* kGetNames[] = {"layer_get_x", "layer_get_y", "layer_get_hspeed", "layer_get_vspeed"};
constexpr const char* kSetNames[] = {"layer_x", "layer_y", "layer_hspeed", "layer_vspeed"};
float& FieldOf(CLayer* layer, Field f) {
    switch (f) {
    case Field::X: return layer->x;
    case Field::Y: return layer->y;
    case Field::HSpeed: return layer->hspeed;
    default: return layer->vspeed;
    }
}

template <Field F>
void F_LayerGetField(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 1, kGetNames[int(F)])) return;
    CLayer* layer = FoundLayer(args, nullptr);
    if (!layer) return;
    // The offsets of a UI-space layer belong to the UI layer that owns it
    // (0 without one).
    if ((F == Field::X || F == Field::Y) && layer->space != LAYER_SPACE_ROOM) {
        if (const kv::uilayer::UILayer* ui = kv::uilayer::UILayer_FindForLayer(layer))
            Builtin_SetReal(result, F == Field::X ? ui->xOffset : ui->yOffset);
        return;
    }
    Builtin_SetReal(result, FieldOf(layer, F));
}

template <Field F>
void F_LayerSetField(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, kSetNames[int(F)])) return;
    CLayer* layer = FoundLayer(args, nullptr);
    if (!layer) return;
    // The offsets of a UI-space layer are its UI layer's (taking effect at
    // its next layout); with none, nothing is set.
    if ((F == Field::X || F == Field::Y) && layer->space != LAYER_SPACE_ROOM) {
        if (kv::uilayer::UILayer* ui = kv::uilayer::UILayer_FindForLayer(layer))
            (F == Field::X ? ui->xOffset : ui->yOffset) = ZZGF(args, 1);
        return;
    }
    FieldOf(layer, F) = ZZGF(args, 1);
}

// The root node of the UI layer whose room layer this is (by id or name).
void F_LayerGetFlexpanelNode(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetUndefined(result);
    if (!CountIs(argc, 1, "layer_get_flexpanel_node")) return;
    kv::uilayer::UILayer* ui = nullptr;
    if (RValue_GetKind(&args[0]) == KIND_STRING) ui = kv::uilayer::UILayer_FindByName(ZZGS(args, 0));
    else if (CLayer* layer = FoundLayer(args, nullptr)) ui = kv::uilayer::UILayer_FindForLayer(layer);
    if (ui && ui->node) FlexNode_MakeHandle(&result, ui->node);
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("layer_depth() - wrong number of parameters");
        return;
    }
    CRoom* room = Target();
    CLayer* layer = FoundLayer(args, "layer_depth() - can't find specified layer\n");
    if (!layer) return;
    const int32_t depth = ZZGI32(args, 1);
    if (layer->space != LAYER_SPACE_ROOM) {
        Error_Raise("Can't set depth on a UI layer");
        return;
    }
    if (depth == layer->depth) return;
    LayerManager_ChangeLayerDepth(room, layer, depth, false);
    // The instances follow at the end of the stage (UpdateActiveLists).
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!i) continue;
        i->depth = float(depth);
        if (std::find(Instance_DepthChangedList.begin(), Instance_DepthChangedList.end(), i) ==
            Instance_DepthChangedList.end())
            Instance_DepthChangedList.push_back(i);
    }
}

// ---- scripts and shader ----

template <bool Begin>
void F_LayerScript(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    const char* name = Begin ? "layer_script_begin" : "layer_script_end";
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    CLayer* layer = FoundLayer(args, nullptr);
    if (!layer) return;
    ValidateScriptReference(&args[1], name);
    if (Begin) layer->SetBeginScript(&args[1]);
    else layer->SetEndScript(&args[1]);
    if ((Begin ? layer->HasBeginScript() : layer->HasEndScript()) && !LayerScriptInstance)
        LayerManager_EnsureScriptInstance();
}

template <bool Begin>
void F_LayerGetScript(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_SCRIPT, -1);
    if (!CountIs(argc, 1, Begin ? "layer_get_script_begin" : "layer_get_script_end")) return;
    CLayer* layer = FoundLayer(args, nullptr);
    if (!layer) return;
    RValue_Release(&result);
    RValue_Copy(&result, Begin ? &layer->beginScript : &layer->endScript);
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_shader")) return;
    if (CLayer* layer = FoundLayer(args, nullptr)) layer->shaderId = ZZGI32(args, 1);
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetRef(result, REFTYPE_SHADER, -1);
    if (!CountIs(argc, 1, "layer_get_shader")) return;
    if (CLayer* layer = FoundLayer(args, nullptr)) SetRef(result, REFTYPE_SHADER, layer->shaderId);
}

// ---- target room and forced depth ----

void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int, Args args) {
    LayerManager_SetTargetRoomIndex(ZZGI32(args, 0));
}
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, Args) { LayerManager_SetTargetRoomIndex(-1); }
void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, Args) {
    Builtin_SetReal(result, LayerManager_GetTargetRoomIndex());
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, Args args) {
    if (argc != 2) {
        Error_Raise("layer_force_draw_depth() - takes two parameters");
        return;
    }
    g_LayerForcedDepth.forced = ZZGB(args, 0);
    g_LayerForcedDepth.depth = Math_ClampCoord16000(float(ZZGI32(args, 1)));
}
void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, Args) {
    Builtin_SetReal(result, g_LayerForcedDepth.forced ? 1 : 0);
}
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, Args) {
    Builtin_SetReal(result, g_LayerForcedDepth.depth);
}

// ---- lists and element queries ----

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, Args) {
    Builtin_SetReal(result, -1);
    if (argc != 0) {
        Error_Raise("layer_get_all() - doesn't take any arguments");
        return;
    }
    CRoom* room = Target();
    if (!room) return;
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    for (const CLayer* l = room->layers.first; l; l = l->next)
        if (!l->dynamic) PushLayerRef(array, l->id);
}

void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_all_elements() - takes one argument");
        return;
    }
    CLayer* layer = FoundLayer(args, "layer_get_all_elements() - can't find specified layer\n");
    if (!layer) return;
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->Kind() == LAYER_ELEMENT_INSTANCE) {
            const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            if (i && (i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED))) continue;
        }
        if (e->kind == LAYER_ELEMENT_TILEMAP) static_cast<CLayerTilemapElement*>(e)->Unpack();
        RValue v;
        RValue_InitReal(&v, e->id);
        ArrayRecord_Append(array, &v);
    }
}

template <int Which>
void F_ElementQuery(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    static constexpr const char* kNames[] = {"layer_get_element_layer", "layer_get_element_type"};
    const char* name = kNames[Which];
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("%s() - takes a single parameter", name);
        return;
    }
    CRoom* room = Target();
    if (!room) {
        Error_Warning("%s() - room is invalid\n", name);
        return;
    }
    CLayerElement* e = LayerManager_GetElementById(room, ZZGI32(args, 0));
    if (!e) {
        Error_Warning("%s() - can't find specified element\n", name);
        return;
    }
    if (Which == 1) {
        Builtin_SetReal(result, e->kind);
        return;
    }
    if (!e->layer) {
        Error_Warning("%s() - element is not on a valid layer\n", name);
        return;
    }
    Builtin_SetReal(result, e->layer->id);
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("layer_element_move() - takes two parameters");
        return;
    }
    CRoom* room = Target();
    if (!room) {
        Error_Warning("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElement* e = LayerManager_GetElementById(room, ZZGI32(args, 0));
    if (!e) {
        Error_Warning("layer_element_move() - can't find specified element\n");
        return;
    }
    CLayer* target = LayerArg(room, args, 1);
    if (!target) {
        Error_Warning("layer_element_move() - can't find target layer\n");
        return;
    }
    LayerManager_MoveElement(room, e, target);
}

// ---- sequences ----

void F_SequenceInstanceExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    SetBool(result, false);
    if (!CountIs(argc, 1, "sequence_instance_exists")) return;
    const int32_t sequence = ZZGI32(args, 0);
    CRoom* room = Target();
    if (!room) return;
    for (int32_t id : room->sequenceElementIds) {
        const CLayerElement* e = LayerManager_GetElementById(room, id);
        if (e && static_cast<const CLayerSequenceElement*>(e)->sequence == sequence) {
            SetBool(result, true);
            return;
        }
    }
}

const BuiltinFunctionEntry kLayerBuiltins[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerSetField<Field::X>, 2},
    {"layer_y", F_LayerSetField<Field::Y>, 2},
    {"layer_get_x", F_LayerGetField<Field::X>, 1},
    {"layer_get_y", F_LayerGetField<Field::Y>, 1},
    {"layer_hspeed", F_LayerSetField<Field::HSpeed>, 2},
    {"layer_vspeed", F_LayerSetField<Field::VSpeed>, 2},
    {"layer_get_hspeed", F_LayerGetField<Field::HSpeed>, 1},
    {"layer_get_vspeed", F_LayerGetField<Field::VSpeed>, 1},
    {"layer_get_flexpanel_node", F_LayerGetFlexpanelNode, 1},
    {"layer_script_begin", F_LayerScript<true>, 2},
    {"layer_script_end", F_LayerScript<false>, 2},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_script_begin", F_LayerGetScript<true>, 1},
    {"layer_get_script_end", F_LayerGetScript<false>, 1},
    {"layer_get_shader", F_LayerGetShader, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_element_layer", F_ElementQuery<0>, 1},
    {"layer_get_element_type", F_ElementQuery<1>, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"layer_get_type", F_LayerGetType, 1},
    {"instance_activate_layer", F_InstanceLayerActivation<true>, 1},
    {"instance_deactivate_layer", F_InstanceLayerActivation<false>, 1},
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> LayerBuiltins() { return kLayerBuiltins; }

}  // namespace layer_builtins
