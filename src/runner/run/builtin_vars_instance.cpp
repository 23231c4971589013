// The instance family of builtin variables: getters and setters over the
// fields of the running instance. Every getter and setter needs an instance:
// without one (self is a plain struct) getters read nothing and setters change
// nothing, except `id`, which reads -1 for a struct the runner made.
#include <cmath>
#include <cstring>

#include "runner/code/args.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/device.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/builtin_vars_physics.h"
#include "runner/run/frame_loop.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

namespace {

// Getters and setters receive the running self, which may be a struct.
CInstance* AsInstance(CInstance* self) {
    return self && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

bool SetReal(RValue& r, double d) {
    r.real = d;
    r.flags = 0;
    r.kind = KIND_REAL;
    return true;
}
bool SetRef(RValue& r, int32_t type, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    RValue_InitRef(&r, type, index);
    return true;
}
double Real(const RValue* v) { return RValue_ToReal(v); }
float Float(const RValue* v) { return static_cast<float>(Real(v)); }
// Rounded as a float first, as the instance fields are floats.
double RoundedFloat(const RValue* v) { return std::nearbyint(static_cast<double>(Float(v))); }
int32_t RoundedI32(const RValue* v) { return Double_TruncToInt32(std::nearbyint(static_cast<double>(Float(v)))); }
void SetBit(CInstance* inst, uint32_t bit, bool on) {
    if (on) inst->flags |= bit;
    else inst->flags &= ~bit;
}

#define INST_GETTER(name, expr)                               \
    bool name(CInstance* self, int32_t, RValue& r) {          \
        CInstance* inst = AsInstance(self);                   \
        if (!inst) return false;                              \
        return SetReal(r, (expr));                            \
    }
#define INST_SETTER(name, stmt)                               \
    bool name(CInstance* self, int32_t, RValue* v) {          \
        CInstance* inst = AsInstance(self);                   \
        if (!inst) return false;                              \
        stmt;                                                 \
        return true;                                          \
    }

// ---- position and motion ----

INST_GETTER(GetX, inst->x)
INST_SETTER(SetX, inst->SetPosition(Float(v), inst->y))
INST_GETTER(GetY, inst->y)
INST_SETTER(SetY, inst->SetPosition(inst->x, Float(v)))
INST_GETTER(GetXPrevious, inst->xprevious)
INST_SETTER(SetXPrevious, inst->xprevious = Float(v))
INST_GETTER(GetYPrevious, inst->yprevious)
INST_SETTER(SetYPrevious, inst->yprevious = Float(v))
INST_GETTER(GetXStart, inst->xstart)
INST_SETTER(SetXStart, inst->xstart = Float(v))
INST_GETTER(GetYStart, inst->ystart)
INST_SETTER(SetYStart, inst->ystart = Float(v))
INST_GETTER(GetHSpeed, inst->hspeed)
INST_SETTER(SetHSpeed, inst->SetHSpeed(Float(v)))
INST_GETTER(GetVSpeed, inst->vspeed)
INST_SETTER(SetVSpeed, inst->SetVSpeed(Float(v)))
INST_GETTER(GetDirection, inst->direction)
INST_SETTER(SetDirection, inst->SetDirection(Float(v)))
INST_GETTER(GetSpeed, inst->speed)
INST_SETTER(SetSpeed, inst->SetSpeed(Float(v)))
INST_GETTER(GetFriction, inst->friction)
INST_SETTER(SetFriction, inst->friction = Float(v))
INST_GETTER(GetGravity, inst->gravity)
INST_SETTER(SetGravity, inst->gravity = Float(v))
INST_GETTER(GetGravityDirection, inst->gravity_direction)
INST_SETTER(SetGravityDirection, inst->gravity_direction = Float(v))

// ---- identity and state ----

INST_GETTER(GetInCollisionTree, (inst->flags & INSTANCE_FLAG_IN_COLLISION_TREE) ? 1 : 0)
bool GetObjectIndex(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetRef(r, REFTYPE_OBJECT, inst->object_index);
}
bool GetId(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return SetReal(r, -1);
    return SetRef(r, REFTYPE_INSTANCE, inst->id);
}
// An index above 11 (unsigned, so also no index) means alarm 0.
int32_t AlarmIndex(int32_t i) { return static_cast<uint32_t>(i) > 11 ? 0 : i; }
bool GetAlarm(CInstance* self, int32_t i, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetReal(r, inst->GetAlarm(AlarmIndex(i)));
}
bool SetAlarm(CInstance* self, int32_t i, RValue* v) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    inst->SetAlarm(AlarmIndex(i), Double_TruncToInt32(Real(v)));
    return true;
}
INST_GETTER(GetSolid, (inst->flags & INSTANCE_FLAG_SOLID) ? 1 : 0)
INST_SETTER(SetSolid, {
    if (RoundedFloat(v) != 0) {
        inst->flags |= INSTANCE_FLAG_SOLID;
        Instance_MarkBBoxDirty(inst);  // sets the stale bit as well
    } else {
        // Leaving the spatial index is the index's business once it exists.
        inst->flags &= ~INSTANCE_FLAG_SOLID;
    }
})
INST_GETTER(GetVisible, (inst->flags & INSTANCE_FLAG_VISIBLE) ? 1 : 0)
INST_SETTER(SetVisible, SetBit(inst, INSTANCE_FLAG_VISIBLE, RoundedFloat(v) != 0))
INST_GETTER(GetManaged, (inst->flags & INSTANCE_FLAG_MANAGED) ? 1 : 0)
INST_GETTER(GetCollisionSpace, (inst->flags & 0x4000000) ? 2 : ((inst->flags & 0x2000000) ? 1 : 0))
INST_GETTER(GetPersistent, (inst->flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0)
INST_SETTER(SetPersistent, SetBit(inst, INSTANCE_FLAG_PERSISTENT, RoundedFloat(v) != 0))
INST_GETTER(GetDepth, inst->depth)
bool SetDepth(CInstance* self, int32_t, RValue* v) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    if (inst->flags & INSTANCE_FLAG_UI_LAYER) Error_Raise("Can't set depth on instance on ui layers");
    const float depth = Float(v);
    if (depth == inst->depth) return true;
    inst->depth = depth;
    for (CInstance* listed : Instance_DepthChangedList)
        if (listed == inst) return true;
    Instance_DepthChangedList.push_back(inst);
    return true;
}

// ---- bounding box, sprite and image ----

// A stale box is recomputed before a side is read.
template <float CInstance::*side>
bool GetBBox(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    if (inst->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(inst);
    return SetReal(r, inst->*side);
}
bool GetSpriteIndex(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetRef(r, REFTYPE_SPRITE, inst->sprite_index);
}
int32_t SpriteArgument(RValue* v) { return ZZGRef(v, 0, REFTYPE_SPRITE, 0, nullptr, true, false); }
INST_SETTER(SetSpriteIndex, inst->SetSpriteIndex(SpriteArgument(v)))
bool GetMaskIndex(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetRef(r, REFTYPE_SPRITE, inst->mask_index);
}
INST_SETTER(SetMaskIndex, inst->SetMaskIndex(SpriteArgument(v)))
INST_GETTER(GetImageIndex, inst->GetImageIndex())
INST_SETTER(SetImageIndex, inst->image_index = Float(v))
INST_GETTER(GetImageSingle, (inst->image_speed != 0 || std::isnan(inst->image_speed)) ? -1.0 : inst->GetImageIndex())
INST_SETTER(SetImageSingle, {
    const float value = Float(v);
    if (value < 0) {
        inst->image_speed = 1;
    } else {
        inst->image_index = value;
        inst->image_speed = 0;
    }
})
INST_GETTER(GetImageNumber, inst->GetImageNumber())
template <int What>
bool GetSpriteSize(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    const CSprite* sprite = Sprite_Get(inst->sprite_index);
    if (!sprite) return SetReal(r, 0);
    float value = 0;
    switch (What) {
    case 0: value = float(sprite->width) * inst->image_xscale; break;
    case 1: value = float(sprite->height) * inst->image_yscale; break;
    case 2: value = float(sprite->originX) * inst->image_xscale; break;
    case 3: value = float(sprite->originY) * inst->image_yscale; break;
    }
    return SetReal(r, value);
}
INST_GETTER(GetImageXScale, inst->image_xscale)
INST_SETTER(SetImageXScale, inst->SetImageXScale(Float(v)))
INST_GETTER(GetImageYScale, inst->image_yscale)
INST_SETTER(SetImageYScale, inst->SetImageYScale(Float(v)))
INST_GETTER(GetImageAngle, inst->image_angle)
INST_SETTER(SetImageAngle, inst->SetImageAngle(Float(v)))
INST_GETTER(GetImageAlpha, inst->image_alpha)
INST_SETTER(SetImageAlpha, {
    inst->image_alpha = Float(v);
    inst->UpdateDefaultDrawFlag();
})
INST_GETTER(GetImageBlend, inst->image_blend)
INST_SETTER(SetImageBlend, {
    inst->image_blend = ZZGU32(v, 0);
    inst->UpdateDefaultDrawFlag();
})
INST_GETTER(GetImageSpeed, inst->image_speed)
INST_SETTER(SetImageSpeed, inst->image_speed = Float(v))

// ---- path and timeline ----

bool GetPathIndex(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetRef(r, REFTYPE_PATH, inst->path_state ? inst->path_state->path_index : -1);
}
template <class T>
double PathField(const CInstance* inst, T PathTimelineState::*field, double missing) {
    return inst->path_state ? double(inst->path_state->*field) : missing;
}
INST_GETTER(GetPathPosition, PathField(inst, &PathTimelineState::path_position, 0))
INST_SETTER(SetPathPosition, inst->SetPathPosition(Float(v)))
INST_GETTER(GetPathPositionPrevious, PathField(inst, &PathTimelineState::path_positionprevious, 0))
INST_SETTER(SetPathPositionPrevious, inst->SetPathPositionPrevious(Float(v)))
INST_GETTER(GetPathSpeed, PathField(inst, &PathTimelineState::path_speed, 0))
INST_SETTER(SetPathSpeed, inst->SetPathSpeed(Float(v)))
INST_GETTER(GetPathScale, PathField(inst, &PathTimelineState::path_scale, 1))
INST_SETTER(SetPathScale, inst->SetPathScale(Float(v)))
INST_GETTER(GetPathOrientation, PathField(inst, &PathTimelineState::path_orientation, 0))
INST_SETTER(SetPathOrientation, inst->SetPathOrientation(Float(v)))
INST_GETTER(GetPathEndAction, PathField(inst, &PathTimelineState::path_endaction, 0))
INST_SETTER(SetPathEndAction, inst->SetPathEndAction(RoundedI32(v)))
bool GetTimelineIndex(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    return inst && SetRef(r, REFTYPE_TIMELINE, inst->path_state ? inst->path_state->timeline_index : -1);
}
INST_SETTER(SetTimelineIndex, inst->SetTimelineIndex(RoundedI32(v)))
INST_GETTER(GetTimelinePosition, PathField(inst, &PathTimelineState::timeline_position, -1))
INST_SETTER(SetTimelinePosition, inst->SetTimelinePosition(Float(v)))
INST_GETTER(GetTimelineSpeed, PathField(inst, &PathTimelineState::timeline_speed, -1))
INST_SETTER(SetTimelineSpeed, inst->SetTimelineSpeed(Float(v)))
INST_GETTER(GetTimelineRunning, (inst->flags & INSTANCE_FLAG_TIMELINE_RUNNING) ? 1 : 0)
INST_SETTER(SetTimelineRunning, SetBit(inst, INSTANCE_FLAG_TIMELINE_RUNNING, RoundedFloat(v) >= 1))
INST_GETTER(GetTimelineLoop, (inst->flags & INSTANCE_FLAG_TIMELINE_LOOP) ? 1 : 0)
INST_SETTER(SetTimelineLoop, SetBit(inst, INSTANCE_FLAG_TIMELINE_LOOP, RoundedFloat(v) >= 1))

// ---- read-only values of this range ----

bool GetAsyncLoad(CInstance*, int32_t, RValue& r) { return SetRef(r, REFTYPE_DS_MAP, g_AsyncLoadMap); }
bool GetEventData(CInstance*, int32_t, RValue& r) { return SetRef(r, REFTYPE_DS_MAP, g_EventDataMap); }
bool GetDisplayAA(CInstance*, int32_t, RValue& r) { return SetReal(r, Display_MultisampleMask()); }
bool GetDeltaTime(CInstance*, int32_t, RValue& r) { return SetReal(r, double(g_FrameStats.deltaTime)); }
bool GetWebGLEnabled(CInstance*, int32_t, RValue& r) { return SetReal(r, 1); }

// ---- layers and sequences ----

// The `layer` variables act on the layers of the current room: whether layer
// `id` exists there, made for a depth or not, and its space.
bool CurrentRoomLayer(int32_t id, bool* madeForDepth, int32_t* layerSpace) {
    const CLayer* layer = LayerManager_GetLayerById(Room_Current(), id);
    if (!layer) return false;
    *madeForDepth = layer->dynamic;
    *layerSpace = layer->space;
    return true;
}

bool GetLayer(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    int32_t id = -1;
    bool madeForDepth = false;
    int32_t space = 0;
    if ((inst->flags & INSTANCE_FLAG_ON_LAYER) && Room_Current() && CurrentRoomLayer(inst->layer, &madeForDepth, &space) &&
        !madeForDepth)
        id = inst->layer;
    return SetRef(r, REFTYPE_LAYER, id);
}
bool SetLayer(CInstance* self, int32_t, RValue* v) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    const int32_t id = ZZGRef(v, 0, REFTYPE_LAYER, 0, nullptr, true, false);
    CRoom* room = Room_Current();
    if (room) room->RemoveInstanceFromLayer(inst);
    inst->layer = id;
    if (CLayer* layer = room ? LayerManager_GetLayerById(room, id) : nullptr)
        LayerManager_AddInstance(room, layer, inst, 0);
    return true;
}
bool GetOnUILayer(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    bool madeForDepth = false;
    int32_t space = 0;
    const bool onUI = (inst->flags & INSTANCE_FLAG_ON_LAYER) && CurrentRoomLayer(inst->layer, &madeForDepth, &space) &&
                      (space == 2 || space == 4);
    return SetReal(r, onUI ? 1 : 0);
}
INST_GETTER(GetInSequence, (inst->flags & INSTANCE_FLAG_IN_SEQUENCE) ? 1 : 0)
bool GetSequenceInstance(CInstance* self, int32_t, RValue& r) {
    CInstance* inst = AsInstance(self);
    if (!inst) return false;
    if (inst->sequence_instance) RValue_InitObject(&r, inst->sequence_instance);
    else r.kind = KIND_UNDEFINED;
    return true;
}
INST_GETTER(GetDrawnBySequence, (inst->flags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE) ? 1 : 0)
INST_SETTER(SetDrawnBySequence, SetBit(inst, INSTANCE_FLAG_DRAWN_BY_SEQUENCE, ZZGB(v, 0)))

}  // namespace

void BuiltinVar_RegisterInstance() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_Add("x", GetX, SetX, 0);
    BuiltinVar_Add("y", GetY, SetY, 0);
    BuiltinVar_Add("xprevious", GetXPrevious, SetXPrevious, 0);
    BuiltinVar_Add("yprevious", GetYPrevious, SetYPrevious, 0);
    BuiltinVar_Add("xstart", GetXStart, SetXStart, 0);
    BuiltinVar_Add("ystart", GetYStart, SetYStart, 0);
    BuiltinVar_Add("hspeed", GetHSpeed, SetHSpeed, 0);
    BuiltinVar_Add("vspeed", GetVSpeed, SetVSpeed, 0);
    BuiltinVar_Add("direction", GetDirection, SetDirection, 0);
    BuiltinVar_Add("speed", GetSpeed, SetSpeed, 0);
    BuiltinVar_Add("friction", GetFriction, SetFriction, 0);
    BuiltinVar_Add("gravity", GetGravity, SetGravity, 0);
    BuiltinVar_Add("gravity_direction", GetGravityDirection, SetGravityDirection, 0);
    BuiltinVar_Add("in_collision_tree", GetInCollisionTree, nullptr, 0);
    BuiltinVar_Add("object_index", GetObjectIndex, nullptr, 0);
    BuiltinVar_Add("id", GetId, nullptr, 0);
    BuiltinVar_Add("alarm", GetAlarm, SetAlarm, 0);
    BuiltinVar_Add("solid", GetSolid, SetSolid, 0);
    BuiltinVar_Add("visible", GetVisible, SetVisible, 0);
    BuiltinVar_Add("managed", GetManaged, nullptr, 0);
    BuiltinVar_Add("collision_space", GetCollisionSpace, nullptr, 0);
    BuiltinVar_Add("persistent", GetPersistent, SetPersistent, 0);
    BuiltinVar_Add("depth", GetDepth, SetDepth, 0);
    BuiltinVar_Add("bbox_left", GetBBox<&CInstance::bbox_left>, nullptr, 0);
    BuiltinVar_Add("bbox_right", GetBBox<&CInstance::bbox_right>, nullptr, 0);
    BuiltinVar_Add("bbox_top", GetBBox<&CInstance::bbox_top>, nullptr, 0);
    BuiltinVar_Add("bbox_bottom", GetBBox<&CInstance::bbox_bottom>, nullptr, 0);
    BuiltinVar_Add("sprite_index", GetSpriteIndex, SetSpriteIndex, 0);
    BuiltinVar_Add("image_index", GetImageIndex, SetImageIndex, 0);
    BuiltinVar_Add("image_single", GetImageSingle, SetImageSingle, 0);
    BuiltinVar_Add("image_number", GetImageNumber, nullptr, 0);
    BuiltinVar_Add("sprite_width", GetSpriteSize<0>, nullptr, 0);
    BuiltinVar_Add("sprite_height", GetSpriteSize<1>, nullptr, 0);
    BuiltinVar_Add("sprite_xoffset", GetSpriteSize<2>, nullptr, 0);
    BuiltinVar_Add("sprite_yoffset", GetSpriteSize<3>, nullptr, 0);
    BuiltinVar_Add("image_xscale", GetImageXScale, SetImageXScale, 0);
    BuiltinVar_Add("image_yscale", GetImageYScale, SetImageYScale, 0);
    BuiltinVar_Add("image_angle", GetImageAngle, SetImageAngle, 0);
    BuiltinVar_Add("image_alpha", GetImageAlpha, SetImageAlpha, 0);
    BuiltinVar_Add("image_blend", GetImageBlend, SetImageBlend, 0);
    BuiltinVar_Add("image_speed", GetImageSpeed, SetImageSpeed, 0);
    BuiltinVar_Add("mask_index", GetMaskIndex, SetMaskIndex, 0);
    BuiltinVar_Add("path_index", GetPathIndex, nullptr, 0);
    BuiltinVar_Add("path_position", GetPathPosition, SetPathPosition, 0);
    BuiltinVar_Add("path_positionprevious", GetPathPositionPrevious, SetPathPositionPrevious, 0);
    BuiltinVar_Add("path_speed", GetPathSpeed, SetPathSpeed, 0);
    BuiltinVar_Add("path_scale", GetPathScale, SetPathScale, 0);
    BuiltinVar_Add("path_orientation", GetPathOrientation, SetPathOrientation, 0);
    BuiltinVar_Add("path_endaction", GetPathEndAction, SetPathEndAction, 0);
    BuiltinVar_Add("timeline_index", GetTimelineIndex, SetTimelineIndex, 0);
    BuiltinVar_Add("timeline_position", GetTimelinePosition, SetTimelinePosition, 0);
    BuiltinVar_Add("timeline_speed", GetTimelineSpeed, SetTimelineSpeed, 0);
    BuiltinVar_Add("timeline_running", GetTimelineRunning, SetTimelineRunning, 0);
    BuiltinVar_Add("timeline_loop", GetTimelineLoop, SetTimelineLoop, 0);
    BuiltinVar_Add("async_load", GetAsyncLoad, nullptr, 0);
    BuiltinVar_Add("event_data", GetEventData, nullptr, 0);
    BuiltinVar_RegisterPhysics();
    BuiltinVar_Add("display_aa", GetDisplayAA, nullptr, 0);
    BuiltinVar_Add("delta_time", GetDeltaTime, nullptr, kBuiltinVar_AnyScope);
    BuiltinVar_Add("webgl_enabled", GetWebGLEnabled, nullptr, 0);
    BuiltinVar_Add("layer", GetLayer, SetLayer, 0);
    BuiltinVar_Add("on_ui_layer", GetOnUILayer, nullptr, 0);
    BuiltinVar_Add("in_sequence", GetInSequence, nullptr, 0);
    BuiltinVar_Add("sequence_instance", GetSequenceInstance, nullptr, 0);
    BuiltinVar_Add("drawn_by_sequence", GetDrawnBySequence, SetDrawnBySequence, 0);
}
