#include "runner/world/instance_commands.h"

#include <cfloat>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/world/collision.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"

namespace {

bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }
CInstance* AsInstance(ZZObjectBase* o) { return static_cast<CInstance*>(o); }

bool PerformOwn(CInstance* i, int32_t type) { return PerformEvent(i, i, i->object_index, type, 0); }

// The variables, the created mark and Create. The variables are applied
// whatever became of PreCreate: an instance made while a room change is
// pending (PreCreate refused) is never left without the state its maker gave
// it. Create itself follows the dispatcher's rules like every event.
CInstance* FinishCreation(CInstance* i, ZZObjectBase* variables) {
    Instance_ApplyCreateVariables(i, variables);
    i->flags |= INSTANCE_FLAG_CREATED;
    PerformOwn(i, EVENT_CREATE);
    return i;
}

void AttachSequence(CInstance* i, ZZObjectBase* sequence) {
    if (!sequence) return;
    i->flags |= INSTANCE_FLAG_SEQUENCE_CREATED;
    i->sequence_instance = sequence;
    GC_WriteBarrier(i, sequence);
}

// A method value bound to `from`, as a new method bound to `to`.
CScriptRef* RebindMethod(const CScriptRef* m, ZZObjectBase* to) {
    auto* copy = new CScriptRef(0, m->newVarKind);
    copy->script = m->script;
    copy->builtin = m->builtin;
    copy->function = m->function;
    copy->className = m->className;
    copy->flags = (copy->flags & ~uint32_t(OBJECT_FLAG_METHOD_RUNTIME)) | (m->flags & OBJECT_FLAG_METHOD_RUNTIME);
    copy->extensionIndex = m->extensionIndex;
    copy->statics = m->statics;
    if (copy->statics) GC_WriteBarrier(copy, copy->statics);
    copy->boundSelf.obj = to;
    copy->boundSelf.flags = 0;
    copy->boundSelf.kind = KIND_OBJECT;
    GC_WriteBarrier(copy, to);
    return copy;
}

bool BoundTo(const RValue* v, const ZZObjectBase* self) {
    if (RValue_GetKind(v) != KIND_OBJECT || !v->obj || v->obj->objectKind != OBJECT_KIND_METHOD) return false;
    const auto* m = static_cast<const CScriptRef*>(v->obj);
    return RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj == self;
}

void DestroyEvents(CInstance* i) {
    PerformOwn(i, EVENT_DESTROY);
    PerformOwn(i, EVENT_CLEANUP);
}

// Steps after the object check of instance_change, shared with position_change.
void ChangeChecked(ZZObjectBase* target, int32_t objectIndex, bool performEvents) {
    if (!IsInstance(target)) {
        Error_Raise("not an instance");
        return;
    }
    CInstance* i = AsInstance(target);
    if (i->object_index == objectIndex) return;
    if (performEvents && !(i->flags & INSTANCE_FLAG_DESTROY_PERFORMED)) DestroyEvents(i);
    i->ChangeObject(objectIndex);
    if (performEvents) {
        PerformEventProtected(i, i, EVENT_PRECREATE, 0);
        PerformOwn(i, EVENT_CREATE);
    }
}

bool ObjectMissing(int32_t objectIndex, const char* message) {
    if (Object_FindByIndex(objectIndex)) return false;
    Error_Raise("%s%d", message, objectIndex);
    return true;
}

// Nearest and furthest: the first candidate strictly better than the best so far.
template <class Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better better) {
    if (!Room_Current() || Target_IsInstanceId(target)) return nullptr;
    CInstance* found = nullptr;
    float best = start;
    auto consider = [&](CInstance* i) {
        if (!Instance_IsLive(i)) return;
        const float dx = i->x - x;
        const float dy = i->y - y;
        const float d = dx * dx + dy * dy;
        if (better(d, best)) {
            best = d;
            found = i;
        }
    };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) consider(i);
    } else if (target >= 0) {
        if (CObject* o = Object_FindByIndex(target))
            for (CObjectInstanceNode* n = o->inheritedInstances.head; n; n = n->next) consider(n->instance);
    }
    return found;
}

}  // namespace

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, float depth, ZZObjectBase* sequence,
                                       ZZObjectBase* variables) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return nullptr;
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    CInstance* i = room->CreateInstance(x, y, objectIndex);
    i->depth = depth;
    LayerManager_PlaceInstance(room, i);
    AttachSequence(i, sequence);
    PerformEventProtected(i, i, EVENT_PRECREATE, 0);
    return FinishCreation(i, variables);
}

namespace {

CInstance* CreateOnLayer(CRoom* room, CLayer* layer, int32_t objectIndex, float x, float y, ZZObjectBase* sequence,
                         ZZObjectBase* variables) {
    CInstance* i = room->CreateInstanceOnLayer(x, y, layer, objectIndex);
    if (!i) return nullptr;
    AttachSequence(i, sequence);
    // A PreCreate that failed leaves the instance without its variables and Create.
    if (!PerformEventProtected(i, i, EVENT_PRECREATE, 0)) return i;
    return FinishCreation(i, variables);
}

}  // namespace

CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZZObjectBase* sequence,
                                       ZZObjectBase* variables) {
    KV_ASSERT(Thread_IsMain());
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    CLayer* layer = room ? LayerManager_GetLayerById(room, layerId) : nullptr;
    if (!layer) {
        Error_Raise("instance_create_layer :: specified layer (%d) does not exist", layerId);
        return nullptr;
    }
    return CreateOnLayer(room, layer, objectIndex, x, y, sequence, variables);
}

CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             ZZObjectBase* sequence, ZZObjectBase* variables) {
    KV_ASSERT(Thread_IsMain());
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    CLayer* layer = room && layerName ? LayerManager_GetLayerByName(room, layerName) : nullptr;
    if (!layer) {
        Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return CreateOnLayer(room, layer, objectIndex, x, y, sequence, variables);
}

void Instance_ApplyCreateVariables(CInstance* instance, ZZObjectBase* variables) {
    KV_ASSERT(Thread_IsMain());
    if (!instance || !variables || !variables->varMap || variables->varMap->count == 0) return;
    instance->initialVars = variables;
    GC_WriteBarrier(instance, variables);
    // The map is read afresh each turn: a setter may run code that grows it.
    for (int32_t slot = 0; variables->varMap && slot < variables->varMap->capacity; ++slot) {
        const VarMapEntry e = variables->varMap->entries[slot];
        if (e.hash == 0 || !e.cell) continue;
        if (!BoundTo(e.cell, variables)) {
            instance->SetVar(e.id, ARRAY_WHOLE_VALUE_INDEX, e.cell);
            continue;
        }
        auto* own = static_cast<CScriptRef*>(e.cell->obj);
        RValue method;
        method.obj = RebindMethod(own, instance);
        method.flags = e.cell->flags;
        method.kind = KIND_OBJECT;
        instance->SetVar(e.id, ARRAY_WHOLE_VALUE_INDEX, &method);
        GC_WriteBarrier(instance, method.obj);
        own->boundSelf.obj = instance;
        GC_WriteBarrier(own, instance);
    }
}

void Command_InstanceDestroy(ZZObjectBase* target) {
    KV_ASSERT(Thread_IsMain());
    if (!IsInstance(target)) {
        Error_Raise("not an instance");
        return;
    }
    CInstance* i = AsInstance(target);
    if (i->flags & INSTANCE_FLAG_DESTROY_PERFORMED) return;
    i->flags |= INSTANCE_FLAG_DESTROY_PERFORMED;
    DestroyEvents(i);
    i->flags |= INSTANCE_FLAG_DESTROYED;
    if (i->flags & INSTANCE_FLAG_DEACTIVATED)
        g_InstanceDeactiveListChanged = true;
    else
        g_InstanceActiveListChanged = true;
}

void Command_PositionDestroy(float x, float y) {
    KV_ASSERT(Thread_IsMain());
    for (CInstance* i = Room_ActiveInstanceList(); i;) {
        CInstance* next = i->next_active;
        if (!(i->flags & INSTANCE_FLAGS_GONE) && Instance_MaskContainsPoint(i, x, y)) Command_InstanceDestroy(i);
        i = next;
    }
}

void Command_InstanceChange(ZZObjectBase* target, int32_t objectIndex, bool performEvents) {
    KV_ASSERT(Thread_IsMain());
    if (ObjectMissing(objectIndex, "Asking to change into non-existing object: ")) return;
    ChangeChecked(target, objectIndex, performEvents);
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents) {
    KV_ASSERT(Thread_IsMain());
    if (ObjectMissing(objectIndex, "Asking to change into non-existing object: ")) return;
    for (CInstance* i = Room_ActiveInstanceList(); i;) {
        CInstance* next = i->next_active;
        if (!(i->flags & INSTANCE_FLAGS_GONE) && i->object_index != objectIndex && Instance_MaskContainsPoint(i, x, y)) {
            // The object may have gone with the events of an earlier change.
            if (!ObjectMissing(objectIndex, "Asking to change into non-existing object: "))
                ChangeChecked(i, objectIndex, performEvents);
        }
        i = next;
    }
}

int32_t Command_InstanceNumber(int32_t target) {
    KV_ASSERT(Thread_IsMain());
    if (!Room_Current()) return 0;
    if (target == TARGET_ALL) {
        int32_t n = 0;
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) n += Instance_IsLive(i);
        return n;
    }
    if (Target_IsInstanceId(target)) {
        const CInstance* i = Instance_FindById(target);
        return i && Instance_IsLive(i) ? 1 : 0;
    }
    const CObject* o = target >= 0 ? Object_FindByIndex(target) : nullptr;
    if (!o) return 0;
    int32_t n = 0;
    // An instance whose object change is pending still sits in its old
    // object's lists: it counts under its new object, from the changed list.
    for (const CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
        n += !(node->instance->flags & (INSTANCE_FLAGS_NOT_LIVE | INSTANCE_FLAG_OBJECT_CHANGED));
    for (const CInstance* i : Instance_ChangedObjectList) n += Instance_IsLive(i) && Instance_IsOfObject(i, target);
    for (const CInstance* i : Instance_ActivationChangedSet.items)
        n += (i->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) && Instance_IsLive(i) && Instance_IsOfObject(i, target);
    return n;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t target) {
    KV_ASSERT(Thread_IsMain());
    return Extreme(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t target) {
    KV_ASSERT(Thread_IsMain());
    return Extreme(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

CInstance* Command_InstanceCopy(ZZObjectBase* target, bool performEvents) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return nullptr;
    if (!IsInstance(target)) {
        Error_Raise("instance_copy : source is not an instance");
        return nullptr;
    }
    const CInstance* source = AsInstance(target);
    auto* copy = new CInstance(source->x, source->y, ++g_InstanceIdCounter, source->object_index, true);
    copy->CopyFrom(source, copy->inObjectLists, true);
    copy->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
    room->AddInstance(copy);
    if (performEvents) {
        PerformEventProtected(copy, copy, EVENT_PRECREATE, 0);
        copy->flags |= INSTANCE_FLAG_CREATED;
        PerformOwn(copy, EVENT_CREATE);
    }
    return copy;
}
