#include "runner/room/layer_manager.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/core/value_convert.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/object_table.h"

CInstance* LayerScriptInstance = nullptr;
LayerElementHooks g_LayerElementHooks;

namespace {

int32_t g_targetRoomIndex = -1;
// Elements whose removal waits for the end of the event stage; each carries
// LAYER_ELEMENT_PENDING_REMOVAL while it is here.
std::vector<CLayerElement*> g_pendingRemoval;
// UI-space layers between rooms; added at the end, taken from the end.
CLayerList g_pendingLayers;

constexpr uint32_t SPACE_BIT_UI = 0x2000000;      // bit 25
constexpr uint32_t SPACE_BIT_UI_FREE = 0x4000000;  // bit 26

bool IsKnownKind(int32_t kind) { return kind >= LAYER_ELEMENT_BACKGROUND && kind <= LAYER_ELEMENT_TEXT; }

// ---- the two kinds of intrusive list ----
// Layers and elements are both linked through next and prev, in lists of
// first, last and count.

template <class List, class Node>
void ListUnlink(List& list, Node* n) {
    (n->prev ? n->prev->next : list.first) = n->next;
    (n->next ? n->next->prev : list.last) = n->prev;
    n->next = n->prev = nullptr;
    --list.count;
}

// Before `before`, or at the end when it is null.
template <class List, class Node>
void ListInsertBefore(List& list, Node* before, Node* n) {
    n->next = before;
    n->prev = before ? before->prev : list.last;
    (n->prev ? n->prev->next : list.first) = n;
    (before ? before->prev : list.last) = n;
    ++list.count;
}

// After `after`, or at the front when it is null.
template <class List, class Node>
void ListInsertAfter(List& list, Node* after, Node* n) {
    ListInsertBefore(list, after ? after->next : list.first, n);
}

void LayerUnlink(CLayerList& list, CLayer* l) { ListUnlink(list, l); }
void LayerInsertBefore(CLayerList& list, CLayer* before, CLayer* l) { ListInsertBefore(list, before, l); }
void LayerInsertAfter(CLayerList& list, CLayer* after, CLayer* l) { ListInsertAfter(list, after, l); }
void ElementUnlink(CLayerElementList& list, CLayerElement* e) {
    ListUnlink(list, e);
    LayerElements_Changed(list);
}
void ElementInsertBefore(CLayerElementList& list, CLayerElement* before, CLayerElement* e) {
    ListInsertBefore(list, before, e);
    LayerElements_Changed(list);
}
void ElementInsertAfter(CLayerElementList& list, CLayerElement* after, CLayerElement* e) {
    ListInsertAfter(list, after, e);
    LayerElements_Changed(list);
}
// An instance element's bound instance is about to change (or just did).
void BindingChanged(const CLayerElement* e) {
    if (e->layer) LayerElements_Changed(e->layer->elements);
}

CInstance* BoundInstance(const CLayerElement* e) {
    return e->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
}

// An instance element whose instance is not held in the deactivated list
// (an element still waiting for its instance counts as active).
bool IsActiveInstanceElement(const CLayerElement* e) {
    if (e->Kind() != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* i = BoundInstance(e);
    return !i || !(i->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
}

bool IsDeactivatedInstanceElement(const CLayerElement* e) {
    const CInstance* i = BoundInstance(e);
    return i && (i->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
}

void SetSpaceBits(CInstance* i, int32_t space) {
    if (space == LAYER_SPACE_ROOM) {
        i->flags &= ~SPACE_BIT_UI;
        return;
    }
    i->flags |= SPACE_BIT_UI;
    if (space == LAYER_SPACE_UI) i->flags |= SPACE_BIT_UI_FREE;
    else i->flags &= ~SPACE_BIT_UI_FREE;
}

void UnbindFromLayer(CInstance* i) {
    i->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER | SPACE_BIT_UI | SPACE_BIT_UI_FREE);
    i->layer = -1;
}

// Removes the map entry only when it is this element (an entry may have been
// taken over by another element of the same key).
void MapRemoveIf(LayerElementIdMap& map, int32_t key, const CLayerElement* e) {
    CLayerElement** found = map.Find(key);
    if (found && *found == e) map.Remove(key);
}

void ForgetElement(CRoom* room, CLayerElement* e) {
    if (!room) return;
    MapRemoveIf(room->elementById, e->id, e);
    if (room->elementFoundLast == e) room->elementFoundLast = nullptr;
}

void TakeFromPendingSet(CLayerElement* e) {
    for (size_t n = 0; n < g_pendingRemoval.size(); ++n) {
        if (g_pendingRemoval[n] != e) continue;
        g_pendingRemoval[n] = g_pendingRemoval.back();
        g_pendingRemoval.pop_back();
        break;
    }
    e->kind &= ~LAYER_ELEMENT_PENDING_REMOVAL;
}

int32_t TruncDepth(float depth) { return Double_TruncToInt32(depth); }

CLayer* DynamicLayerFor(CRoom* room, int32_t depth) {
    CLayer* l = LayerManager_FindLayerAtDepth(room, depth, true);
    return l ? l : LayerManager_AddDynamicLayer(room, depth);
}

void DropLayerScriptInstance() {
    if (!LayerScriptInstance) return;
    // The collector frees it once nothing holds it.
    ObjectContainer_Remove(LayerScriptInstance);
    LayerScriptInstance = nullptr;
}

void EnsureLayerScriptInstance() {
    if (LayerScriptInstance) return;
    LayerScriptInstance = new CInstance(0.0f, 0.0f, 0, g_LastInternalObjectIndex, false);
    ObjectContainer_Add(LayerScriptInstance);
}

// The layer leaves the room's list and layerById, and goes back to the pool.
// When the room keeps another layer of the same id (a file may repeat one),
// the id goes on finding a layer: the last of them in the list.
void DiscardLayer(CRoom* room, CLayer* layer) {
    LayerUnlink(room->layers, layer);
    CLayer** found = room->layerById.Find(layer->id);
    if (found && *found == layer) {
        room->layerById.Remove(layer->id);
        for (CLayer* l = room->layers.last; l; l = l->prev)
            if (l->id == layer->id) {
                room->layerById.Insert(l->id, l);
                break;
            }
    }
    CLayerPool_Return(layer);
}

void ParkLayer(CLayer* layer) { LayerInsertBefore(g_pendingLayers, nullptr, layer); }

}  // namespace

void LayerManager_EnsureScriptInstance() {
    KV_ASSERT(Thread_IsMain());
    EnsureLayerScriptInstance();
}

// ---- creating layers and elements ------------------------------------------------------

void LayerManager_InsertLayer(CRoom* room, CLayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer) return;
    CLayer* at = room->layers.first;
    for (; at; at = at->next) {
        if (layer->space == LAYER_SPACE_ROOM) {
            if (at->space == LAYER_SPACE_ROOM && at->depth > layer->depth) break;
        } else if (at->depth > layer->depth || at->space == LAYER_SPACE_ROOM) {
            break;
        }
    }
    LayerInsertBefore(room->layers, at, layer);
    room->layerById.Insert(layer->id, layer);
}

CLayer* LayerManager_AddLayer(CRoom* room, int32_t depth, const char* name, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    CLayer* layer = CLayerPool_Take();
    layer->id = Layer_NextId();
    layer->depth = depth;
    layer->space = space;
    layer->dynamic = false;
    if (name) layer->SetName(name);
    if (room) LayerManager_InsertLayer(room, layer);
    return layer;
}

CLayer* LayerManager_AddDynamicLayer(CRoom* room, int32_t depth) {
    KV_ASSERT(Thread_IsMain());
    CLayer* layer = CLayerPool_Take();
    layer->id = Layer_NextId();
    layer->depth = depth;
    layer->space = LAYER_SPACE_ROOM;
    layer->dynamic = true;
    if (room) LayerManager_InsertLayer(room, layer);
    return layer;
}

void LayerManager_LinkElement(CRoom* room, CLayer* layer, CLayerElement* e, bool append) {
    KV_ASSERT(Thread_IsMain());
    if (!layer || !e) return;
    CLayerElementList& list = layer->elements;
    if (append) {
        ElementInsertBefore(list, nullptr, e);
    } else if (layer->space == LAYER_SPACE_ROOM) {
        if (e->Kind() == LAYER_ELEMENT_INSTANCE) {
            ElementInsertAfter(list, nullptr, e);
        } else {
            CLayerElement* after = nullptr;
            for (CLayerElement* at = list.first; at && IsActiveInstanceElement(at); at = at->next) after = at;
            ElementInsertAfter(list, after, e);
        }
    } else {
        CLayerElement* after = nullptr;
        for (CLayerElement* at = list.first; at && at->elementOrder >= e->elementOrder; at = at->next) after = at;
        ElementInsertAfter(list, after, e);
    }
    e->layer = layer;
    if (!room) return;
    room->elementById.Insert(e->id, e);
    if (e->Kind() == LAYER_ELEMENT_INSTANCE)
        room->instanceElementById.Insert(static_cast<CLayerInstanceElement*>(e)->instanceId, e);
}

int32_t LayerManager_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer || !element) return -1;
    element->id = LayerElement_NextId();
    LayerManager_LinkElement(room, layer, element, false);
    if (instantiate) LayerManager_InstantiateElement(room, layer, element);
    return element->id;
}

int32_t LayerManager_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool instantiate,
                                       bool dynamicOnly) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !element) return -1;
    CLayer* layer = LayerManager_FindLayerAtDepth(room, depth, dynamicOnly);
    if (!layer) {
        if (!dynamicOnly) return -1;
        layer = LayerManager_AddDynamicLayer(room, depth);
    }
    return LayerManager_AddElement(room, layer, element, instantiate);
}

// ---- finding -----------------------------------------------------------------------------

CLayer* LayerManager_GetLayerById(CRoom* room, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return nullptr;
    CLayer** found = room->layerById.Find(id);
    return found ? *found : nullptr;
}

CLayer* LayerManager_GetLayerByName(CRoom* room, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !name) return nullptr;
    for (CLayer* l = room->layers.first; l; l = l->next) {
        if (!l->name) continue;
        const char* a = l->name;
        const char* b = name;
        while (*a && *b) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(*a) != lower(*b)) break;
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0) return l;
    }
    return nullptr;
}

bool LayerManager_HasLayer(CRoom* room, const CLayer* layer, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer) return false;
    for (const CLayer* l = room->layers.first; l; l = l->next)
        if (l == layer) return l->id == id;
    return false;
}

CLayer* LayerManager_GetLayerWithId(CRoom* room, int32_t id, int32_t n) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return nullptr;
    for (CLayer* l = room->layers.first; l; l = l->next)
        if (l->id == id && n-- == 0) return l;
    return nullptr;
}

CLayerElement* LayerManager_GetElementById(CRoom* room, int32_t id, CLayer** layerOut) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return nullptr;
    CLayerElement* e = room->elementFoundLast;
    if (!e || e->id != id) {
        CLayerElement** found = room->elementById.Find(id);
        if (!found) return nullptr;
        e = *found;
        room->elementFoundLast = e;
    }
    if (layerOut) *layerOut = e->layer;
    return e;
}

int32_t LayerManager_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return -1;
    CLayerElement** found = room->instanceElementById.Find(instanceId);
    return found && (*found)->layer ? (*found)->layer->id : -1;
}

CLayer* LayerManager_FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return nullptr;
    for (CLayer* l = room->layers.first; l; l = l->next) {
        if (l->depth == depth && (!dynamicOnly || l->dynamic)) return l;
        if (l->depth > depth) break;
    }
    return nullptr;
}

void LayerManager_SetTargetRoomIndex(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    g_targetRoomIndex = index;
}
int32_t LayerManager_GetTargetRoomIndex() {
    KV_ASSERT(Thread_IsMain());
    return g_targetRoomIndex;
}

LayerForcedDepth g_LayerForcedDepth;

CRoom* LayerManager_GetTargetRoom() {
    KV_ASSERT(Thread_IsMain());
    if (g_targetRoomIndex == -1) return Room_Current();
    if (CRoom* live = Room_GetLive(g_targetRoomIndex, false); live && live->persistent) return live;
    if (CRoom* definition = Room_Find(g_targetRoomIndex)) return definition;
    return Room_Current();
}

// ---- instances ------------------------------------------------------------------------------

namespace {

// The layer an instance on a layer stands on: the one holding its element
// when that layer has the instance's layer id (a file may give two layers one
// id, and layerById finds only one of them), else the one layerById finds.
CLayer* InstanceLayer(CRoom* room, const CInstance* instance) {
    if (CLayerElement** e = room->instanceElementById.Find(instance->id);
        e && (*e)->layer && (*e)->layer->id == instance->layer)
        return (*e)->layer;
    return LayerManager_GetLayerById(room, instance->layer);
}

}  // namespace

void LayerManager_PlaceInstance(CRoom* room, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !instance || (instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = instance->layer != -1 ? LayerManager_GetLayerById(room, instance->layer) : nullptr;
    // An element waiting for this instance decides the layer; a dynamic layer
    // made for it would be left empty.
    if (CLayerElement** waiting = room->instanceElementById.Find(instance->id); waiting && (*waiting)->layer)
        layer = (*waiting)->layer;
    if (!layer) layer = DynamicLayerFor(room, TruncDepth(instance->depth));
    LayerManager_AddInstance(room, layer, instance, 0);
}

void LayerManager_AddInstance(CRoom* room, CLayer* layer, CInstance* instance, int32_t elementOrder) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer || !instance || (instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayerInstanceElement* e = nullptr;
    if (CLayerElement** found = room->instanceElementById.Find(instance->id))
        e = static_cast<CLayerInstanceElement*>(*found);
    if (e && e->instance) {
        Error_Warning("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    const bool fresh = e == nullptr;
    if (fresh) {
        e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
        e->id = LayerElement_NextId();
        e->instanceId = instance->id;
        e->elementOrder = elementOrder;
    }
    // A reused element stays on its own layer, which the instance then names
    // (naming another would leave it unremovable).
    if (!fresh && e->layer) layer = e->layer;
    e->instance = instance;
    BindingChanged(e);
    instance->flags |= INSTANCE_FLAG_ON_LAYER;
    instance->layer = layer->id;
    SetSpaceBits(instance, layer->space);
    instance->depth = float(layer->depth);
    e->instantiated = true;
    if (fresh) {
        LayerManager_LinkElement(room, layer, e, (instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0);
    } else if ((instance->flags & INSTANCE_FLAG_DEACTIVATED) && e->layer && e->layer->space == LAYER_SPACE_ROOM) {
        ElementUnlink(e->layer->elements, e);
        ElementInsertBefore(e->layer->elements, nullptr, e);
    }
}

void LayerManager_UpdateInstanceLayer(CRoom* room, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !instance || !(instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = InstanceLayer(room, instance);
    if (!layer) return;
    const int32_t depth = TruncDepth(instance->depth);
    if (depth == layer->depth) return;
    CLayerElement** own = room->instanceElementById.Find(instance->id);
    if (std::fabs(double(instance->depth) - double(layer->depth)) < 20.0 && layer->dynamic &&
        layer->elements.count == 1 && own && layer->elements.first == *own) {
        LayerManager_ChangeLayerDepth(room, layer, depth, true);
        return;
    }
    room->RemoveInstanceFromLayer(instance);
    instance->layer = -1;
    if (instance->flags & INSTANCE_FLAG_ON_LAYER) return;
    LayerManager_AddInstance(room, DynamicLayerFor(room, depth), instance, 0);
}

void LayerManager_MoveElement(CRoom* room, CLayerElement* e, CLayer* target) {
    KV_ASSERT(Thread_IsMain());
    if (!e || !target || e->layer == target) return;
    if (e->layer) ElementUnlink(e->layer->elements, e);
    CInstance* i = BoundInstance(e);
    if (i) {
        i->layer = target->id;
        i->flags |= INSTANCE_FLAG_ON_LAYER;
        SetSpaceBits(i, target->space);
    }
    LayerManager_LinkElement(room, target, e, false);
    if (i) LayerManager_UpdateInstanceElementOrder(room, i);
}

void LayerManager_UpdateInstanceElementOrder(CRoom* room, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !instance || !(instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = InstanceLayer(room, instance);
    CLayerElement** found = room->instanceElementById.Find(instance->id);
    if (!layer || !found || (*found)->layer != layer || layer->space != LAYER_SPACE_ROOM) return;
    CLayerElement* e = *found;
    ElementUnlink(layer->elements, e);
    if (instance->flags & INSTANCE_FLAG_DEACTIVATED) ElementInsertBefore(layer->elements, nullptr, e);
    else ElementInsertAfter(layer->elements, nullptr, e);
}

void LayerManager_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !instance || !(instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayerElement** found = room->instanceElementById.Find(instance->id);
    if (!found || !(*found)->layer) return;
    CLayerElement* e = *found;
    if (e->layer != layer) {
        Error_Warning("Layer system integrity compromised, instance %d not on layer %d\n", instance->id,
                      layer ? layer->id : -1);
        return;
    }
    ForgetElement(room, e);
    room->instanceElementById.Remove(instance->id);
    if (e->kind & LAYER_ELEMENT_PENDING_REMOVAL) TakeFromPendingSet(e);
    ElementUnlink(layer->elements, e);
    CLayerElementPool_Return(e);
    UnbindFromLayer(instance);
    if (layer->dynamic && layer->elements.count == 0) room->DestroyLayer(layer);
}

void CRoom::RemoveInstanceFromLayer(CInstance* instance) {
    if (!instance || !(instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    if (CLayer* layer = InstanceLayer(this, instance)) {
        LayerManager_RemoveInstanceElement(this, layer, instance);
        return;
    }
    UnbindFromLayer(instance);
}

// ---- depth and removal --------------------------------------------------------------------

namespace {

// Pours the elements of `from` into `into` by their three runs, each keeping
// its order, then lets `from` go.
void MergeLayer(CRoom* room, CLayer* from, CLayer* into) {
    for (CLayerElement* e = from->elements.first; e; e = e->next) {
        e->layer = into;
        if (CInstance* i = BoundInstance(e)) i->layer = into->id;
    }
    CLayerElementList& target = into->elements;
    // Leading run of active-listed instance elements: first, in order.
    CLayerElement* afterActive = nullptr;
    while (CLayerElement* e = from->elements.first) {
        if (!IsActiveInstanceElement(e)) break;
        ElementUnlink(from->elements, e);
        ElementInsertAfter(target, afterActive, e);
        afterActive = e;
    }
    // The target's own leading run follows those.
    while (CLayerElement* n = afterActive ? afterActive->next : target.first) {
        if (!IsActiveInstanceElement(n)) break;
        afterActive = n;
    }
    CLayerElement* firstDeactivated = nullptr;
    for (CLayerElement* e = target.first; e; e = e->next) {
        if (IsDeactivatedInstanceElement(e)) {
            firstDeactivated = e;
            break;
        }
    }
    CLayerElement* afterOther = afterActive;
    while (CLayerElement* e = from->elements.first) {
        ElementUnlink(from->elements, e);
        if (IsDeactivatedInstanceElement(e)) {
            ElementInsertBefore(target, firstDeactivated, e);
        } else {
            ElementInsertAfter(target, afterOther, e);
            afterOther = e;
        }
    }
    DiscardLayer(room, from);
}

}  // namespace

void LayerManager_ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer || depth == layer->depth) return;
    const bool lower = depth < layer->depth;
    layer->depth = depth;
    const bool canMerge = layer->dynamic && merge;
    if (lower) {
        CLayer* at = layer->prev;
        for (; at; at = at->prev) {
            if (at->depth < depth || at->space != layer->space) break;
            if (canMerge && at->depth == depth && at->dynamic) {
                MergeLayer(room, layer, at);
                return;
            }
        }
        if (layer->prev == at) return;
        LayerUnlink(room->layers, layer);
        LayerInsertAfter(room->layers, at, layer);
    } else {
        CLayer* at = layer->next;
        for (; at; at = at->next) {
            if (at->depth > depth || at->space != layer->space) break;
            if (canMerge && at->depth == depth && at->dynamic) {
                MergeLayer(room, layer, at);
                return;
            }
        }
        if (layer->next == at) return;
        LayerUnlink(room->layers, layer);
        LayerInsertBefore(room->layers, at, layer);
    }
}

void LayerManager_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* e, bool destroyInstance, bool takeFromSet) {
    KV_ASSERT(Thread_IsMain());
    if (!layer || !e) return;
    const int32_t kind = e->Kind();
    if (!IsKnownKind(kind)) {
        Error_Raise("Trying to remove layer element of unknown type: %d\n", kind);
        return;
    }
    if (takeFromSet) TakeFromPendingSet(e);
    ForgetElement(room, e);
    LayerManager_DetachElement(room, e);
    int32_t destroyId = -1;
    bool destroy = false;
    if (kind == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        if (room) MapRemoveIf(room->instanceElementById, ie->instanceId, e);
        if (CInstance* i = ie->instance) {
            i->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER | SPACE_BIT_UI);
            i->layer = -1;
        }
        destroy = destroyInstance && ie->instanceId != LAYER_INSTANCE_ID_NONE_TO_DESTROY;
        destroyId = ie->instanceId;
    }
    // Unlinked and returned before the Destroy event runs: that code may
    // change this layer, and must not find the element half removed.
    if (e->layer == layer) ElementUnlink(layer->elements, e);
    CLayerElementPool_Return(e);
    if (destroy) {
        CInstance* i = Instance_FindById(destroyId);
        if (i && !(i->flags & INSTANCE_FLAGS_GONE)) Command_InstanceDestroy(i);
    }
}

void LayerManager_RemoveElementFromLayer(CRoom* room, CLayerElement* element, bool removeEmptyDynamic,
                                         bool destroyInstance, bool takeFromSet) {
    KV_ASSERT(Thread_IsMain());
    if (!element) return;
    CLayer* layer = element->layer;
    if (!layer) return;
    const int32_t layerId = layer->id;
    LayerManager_RemoveElement(room, layer, element, destroyInstance, takeFromSet);
    // The Destroy event may have destroyed the layer already: look it up again.
    if (!removeEmptyDynamic || !room) return;
    CLayer* still = LayerManager_GetLayerById(room, layerId);
    if (still && still->dynamic && still->elements.count == 0) room->DestroyLayer(still);
}

void LayerManager_RemoveElementById(CRoom* room, int32_t id, bool removeEmptyDynamic, bool destroyInstance,
                                    bool takeFromSet) {
    KV_ASSERT(Thread_IsMain());
    CLayerElement* e = LayerManager_GetElementById(room, id);
    if (!e) return;
    LayerManager_RemoveElementFromLayer(room, e, removeEmptyDynamic, destroyInstance, takeFromSet);
}

void CRoom::DestroyLayer(int32_t layerId) { DestroyLayer(LayerManager_GetLayerById(this, layerId)); }

void CRoom::DestroyLayer(CLayer* layer) {
    if (!layer || layer->destroying) return;
    layer->destroying = true;
    // Re-read after each removal: Destroy events may change the list.
    while (CLayerElement* e = layer->elements.first) LayerManager_RemoveElement(this, layer, e, true, true);
    DiscardLayer(this, layer);
}

// ---- deferred removal ------------------------------------------------------------------------

void LayerManager_DeferElementRemoval(CLayerElement* element) {
    KV_ASSERT(Thread_IsMain());
    if (!element || (element->kind & LAYER_ELEMENT_PENDING_REMOVAL)) return;
    element->kind |= LAYER_ELEMENT_PENDING_REMOVAL;
    g_pendingRemoval.push_back(element);
}

void LayerManager_RemovePendingElements(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    while (!g_pendingRemoval.empty()) {
        CLayerElement* e = g_pendingRemoval.back();
        g_pendingRemoval.pop_back();
        e->kind &= ~LAYER_ELEMENT_PENDING_REMOVAL;
        LayerManager_RemoveElementFromLayer(room, e, true, false, false);
    }
}

int32_t LayerManager_PendingRemovalCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_pendingRemoval.size());
}

// ---- room start, room end and copying -----------------------------------------------------------

void LayerManager_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer || !e || e->instanceId < 0) return;
    CInstance* i = Instance_FindById(e->instanceId);
    if (!i) return;
    if ((i->flags & INSTANCE_FLAG_ON_LAYER) && i->layer != -1) {
        if (CLayer* old = LayerManager_GetLayerById(room, i->layer)) {
            for (CLayerElement* at = old->elements.first; at; at = at->next) {
                if (at == e || BoundInstance(at) != i) continue;
                ElementUnlink(old->elements, at);
                ForgetElement(room, at);
                // The id now names this element, not the one let go.
                CLayerElement** entry = room->instanceElementById.Find(e->instanceId);
                if (entry && *entry == at) room->instanceElementById.Insert(e->instanceId, e);
                CLayerElementPool_Return(at);
                break;
            }
        }
    }
    e->instance = i;
    BindingChanged(e);
    LayerElements_Changed(layer->elements);
    i->flags |= INSTANCE_FLAG_ON_LAYER;
    i->layer = layer->id;
    SetSpaceBits(i, layer->space);
    e->instantiated = true;
}

void LayerManager_BuildLegacyTiles(CRoom*, CLayer*, CLayerOldTilemapElement* e) {
    KV_ASSERT(Thread_IsMain());
    if (!e) return;
    const int32_t n = e->tileList ? LegacyTileList_Count(e->tileList) : 0;
    e->tileCount = n;
    for (int32_t i = 0; i < n; ++i) {
        if (i % LEGACY_TILE_BLOCK_SLOTS == 0) {
            LegacyTileBlock* b = LegacyTileBlockPool_Take();
            b->prev = e->blocks.last;
            (e->blocks.last ? e->blocks.last->next : e->blocks.first) = b;
            e->blocks.last = b;
            ++e->blocks.count;
        }
        LegacyTileBlock* b = e->blocks.last;
        b->tiles[b->used++] = LegacyTile_FromRecord(LegacyTileList_Record(e->tileList, i));
    }
    e->instantiated = true;
}

void LayerManager_InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* e) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer || !e || e->instantiated || !IsKnownKind(e->Kind())) return;
    switch (e->Kind()) {
        case LAYER_ELEMENT_INSTANCE:
            LayerManager_BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(e));
            return;
        case LAYER_ELEMENT_OLD_TILEMAP:
            LayerManager_BuildLegacyTiles(room, layer, static_cast<CLayerOldTilemapElement*>(e));
            return;
        case LAYER_ELEMENT_PARTICLE: {
            auto* p = static_cast<CLayerParticleElement*>(e);
            if (p->systemAsset >= 0 && g_LayerElementHooks.createParticleSystem)
                g_LayerElementHooks.createParticleSystem(layer, p);
            break;
        }
        case LAYER_ELEMENT_SEQUENCE: {
            auto* s = static_cast<CLayerSequenceElement*>(e);
            if (!g_LayerElementHooks.createSequenceInstance || !g_LayerElementHooks.createSequenceInstance(room, s)) {
                Error_Warning("Couldn't create new sequence instance for layer element\n");
                return;
            }
            room->sequenceElementIds.push_back(s->id);
            break;
        }
        default: break;
    }
    e->instantiated = true;
}

void LayerManager_DetachElement(CRoom* room, CLayerElement* e) {
    KV_ASSERT(Thread_IsMain());
    if (!e || !e->instantiated) return;
    switch (e->Kind()) {
        case LAYER_ELEMENT_INSTANCE: {
            auto* ie = static_cast<CLayerInstanceElement*>(e);
            if (ie->instanceId >= 0) {
                if (CInstance* i = Instance_FindById(ie->instanceId)) UnbindFromLayer(i);
            }
            ie->instance = nullptr;
            BindingChanged(e);
            break;
        }
        case LAYER_ELEMENT_OLD_TILEMAP:
            LegacyTileBlockList_Clear(&static_cast<CLayerOldTilemapElement*>(e)->blocks);
            break;
        case LAYER_ELEMENT_SEQUENCE: {
            auto* s = static_cast<CLayerSequenceElement*>(e);
            if (room) {
                auto& ids = room->sequenceElementIds;
                for (size_t n = 0; n < ids.size(); ++n) {
                    if (ids[n] != s->id) continue;
                    ids.erase(ids.begin() + long(n));
                    break;
                }
            }
            if (g_LayerElementHooks.destroySequenceInstance) g_LayerElementHooks.destroySequenceInstance(s);
            s->sequenceInstance = -1;
            break;
        }
        default: break;
    }
    e->instantiated = false;
}

void LayerManager_InitRoomElements(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return;
    // 1. Run-time objects. Binding may let go of another element of the same
    // instance, so the next element is read after each call.
    for (CLayer* l = room->layers.first; l; l = l->next)
        for (CLayerElement* e = l->elements.first; e; e = e->next) LayerManager_InstantiateElement(room, l, e);
    // 2. Instances not on a layer yet.
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) LayerManager_PlaceInstance(room, i);
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->next_active) LayerManager_PlaceInstance(room, i);
    // 3. Instance elements naming instances that were not created.
    for (CLayer* l = room->layers.first; l;) {
        CLayer* nextLayer = l->next;
        for (CLayerElement* e = l->elements.first; e;) {
            CLayerElement* next = e->next;
            if (e->Kind() == LAYER_ELEMENT_INSTANCE && !BoundInstance(e)) {
                // Removing the last element may let the layer go: nothing of
                // it is read afterwards.
                const bool last = next == nullptr;
                LayerManager_RemoveElementById(room, e->id, true, false, true);
                if (last) break;
            }
            e = next;
        }
        l = nextLayer;
    }
    // 4. Elements of deactivated instances last on room layers.
    for (CLayer* l = room->layers.first; l; l = l->next) {
        if (l->space != LAYER_SPACE_ROOM) continue;
        for (CLayerElement* e = l->elements.last; e;) {
            CLayerElement* prev = e->prev;
            const CInstance* i = BoundInstance(e);
            if (i && (i->flags & INSTANCE_FLAG_DEACTIVATED) && e != l->elements.last) {
                ElementUnlink(l->elements, e);
                ElementInsertBefore(l->elements, nullptr, e);
            }
            e = prev;
        }
    }
}

void LayerManager_RoomEnd(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (room) {
        for (CLayer* l = room->layers.first; l; l = l->next) {
            if (l->space != LAYER_SPACE_ROOM) continue;
            for (CLayerElement* e = l->elements.first; e; e = e->next) LayerManager_DetachElement(room, e);
        }
    }
    DropLayerScriptInstance();
}

void LayerManager_DetachUILayers(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return;
    for (CLayer* l = room->layers.first; l;) {
        CLayer* next = l->next;
        if (l->space != LAYER_SPACE_ROOM) {
            LayerUnlink(room->layers, l);
            CLayer** found = room->layerById.Find(l->id);
            if (found && *found == l) room->layerById.Remove(l->id);
            ParkLayer(l);
        }
        l = next;
    }
}

void LayerManager_InsertPendingLayers(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return;
    while (CLayer* l = g_pendingLayers.last) {
        LayerUnlink(g_pendingLayers, l);
        LayerManager_InsertLayer(room, l);
        for (CLayerElement* e = l->elements.first; e; e = e->next) {
            room->elementById.Insert(e->id, e);
            if (e->Kind() == LAYER_ELEMENT_INSTANCE)
                room->instanceElementById.Insert(static_cast<CLayerInstanceElement*>(e)->instanceId, e);
            if (e->Kind() == LAYER_ELEMENT_SEQUENCE) room->sequenceElementIds.push_back(e->id);
        }
    }
}

void LayerManager_ClearLayers(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return;
    while (CLayer* l = room->layers.first) {
        LayerUnlink(room->layers, l);
        if (l->space != LAYER_SPACE_ROOM) {
            ParkLayer(l);
            continue;
        }
        while (CLayerElement* e = l->elements.first) LayerManager_RemoveElement(room, l, e, false, true);
        CLayerPool_Return(l);
    }
    room->layerById.Clear();
    room->instanceElementById.Clear();
    room->elementById.Clear();
    room->elementFoundLast = nullptr;
    room->sequenceElementIds.clear();
}

namespace {

template <typename T>
T* CopyOf(const CLayerElement* source) {
    auto* e = static_cast<T*>(CLayerElementPool_Take(source->Kind()));
    e->id = source->id;
    return e;
}

// Every field of the source but the links, the layer, the clip rectangle
// (owned by the source) and the run-time state.
template <typename T>
T* CopyWhole(const CLayerElement* source) {
    auto* e = static_cast<T*>(CLayerElementPool_Take(source->Kind()));
    *e = *static_cast<const T*>(source);
    e->kind = source->Kind();
    e->next = e->prev = nullptr;
    e->layer = nullptr;
    e->clipRect = nullptr;
    e->instantiated = false;
    return e;
}

const char* SharedText(const char* text) {
    if (!text || Layer_InDataImage(text)) return text;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}

// A copy of a source element in a fresh record of its pool, or null for a
// kind that is not copied (or an empty background or legacy tile element).
CLayerElement* CopyElement(const CLayerElement* s) {
    switch (s->Kind()) {
        case LAYER_ELEMENT_BACKGROUND: {
            const auto* src = static_cast<const CLayerBackgroundElement*>(s);
            if (!src->data) return nullptr;
            auto* e = CopyOf<CLayerBackgroundElement>(s);
            e->data = new LayerBackgroundData(*src->data);
            return e;
        }
        case LAYER_ELEMENT_INSTANCE: {
            auto* e = CopyOf<CLayerInstanceElement>(s);
            e->instanceId = static_cast<const CLayerInstanceElement*>(s)->instanceId;
            return e;
        }
        case LAYER_ELEMENT_OLD_TILEMAP: {
            const auto* src = static_cast<const CLayerOldTilemapElement*>(s);
            if (!src->tileList && !src->blocks.first) return nullptr;
            auto* e = CopyOf<CLayerOldTilemapElement>(s);
            if (src->tileList) {
                const int32_t n = LegacyTileList_Count(src->tileList);
                e->tileList = LegacyTileList_Make(nullptr, n);
                for (int32_t i = 0; i < n; ++i)
                    std::memcpy(const_cast<uint8_t*>(LegacyTileList_Record(e->tileList, i)),
                                LegacyTileList_Record(src->tileList, i), LAYER_TILE_RECORD_SIZE);
            }
            e->tileCount = src->tileCount;
            for (const LegacyTileBlock* b = src->blocks.first; b; b = b->next) {
                LegacyTileBlock* c = LegacyTileBlockPool_Take();
                std::memcpy(c->tiles, b->tiles, sizeof(c->tiles));
                c->used = b->used;
                c->prev = e->blocks.last;
                (e->blocks.last ? e->blocks.last->next : e->blocks.first) = c;
                e->blocks.last = c;
                ++e->blocks.count;
            }
            e->instantiated = src->blocks.first != nullptr;
            return e;
        }
        case LAYER_ELEMENT_SPRITE: {
            const auto* src = static_cast<const CLayerSpriteElement*>(s);
            auto* e = CopyOf<CLayerSpriteElement>(s);
            e->sprite = src->sprite;
            e->imageIndex = src->imageIndex;
            e->sequenceHead = src->imageIndex;
            e->imageSpeed = src->imageSpeed;
            e->speedType = src->speedType;
            e->xscale = src->xscale;
            e->yscale = src->yscale;
            e->angle = src->angle;
            e->blend = src->blend;
            e->alpha = src->alpha;
            e->x = src->x;
            e->y = src->y;
            e->name = src->name;
            return e;
        }
        case LAYER_ELEMENT_TILEMAP: {
            const auto* src = static_cast<const CLayerTilemapElement*>(s);
            auto* e = CopyOf<CLayerTilemapElement>(s);
            e->tileset = src->tileset;
            e->x = src->x;
            e->y = src->y;
            e->width = src->width;
            e->height = src->height;
            // A name of its own is copied; any other is the new layer's (CopyLayers).
            e->ownsName = src->ownsName;
            e->name = src->ownsName ? SharedText(src->name) : nullptr;
            e->frame = src->frame;
            if (src->cells) {
                // A copy never shares the definition's cells: packed ones are
                // unpacked here, owned ones copied.
                e->cells = src->cells;
                e->packedLength = src->packedLength;
                if (e->IsPacked()) {
                    if (!e->Unpack()) e->cells = nullptr;
                } else {
                    const uint64_t n = Tilemap_CellCount(src->width, src->height);
                    auto* words = static_cast<uint32_t*>(KV_ALLOC(n * 4 + 4, false));
                    std::memcpy(words, src->cells, n * 4);
                    e->cells = words;
                }
            }
            return e;
        }
        case LAYER_ELEMENT_PARTICLE: return CopyWhole<CLayerParticleElement>(s);
        case LAYER_ELEMENT_TILE: return CopyWhole<CLayerTileElement>(s);
        case LAYER_ELEMENT_SEQUENCE: {
            auto* e = CopyWhole<CLayerSequenceElement>(s);
            e->sequenceInstance = -1;
            e->overrides = 0;
            return e;
        }
        case LAYER_ELEMENT_TEXT: {
            auto* e = CopyWhole<CLayerTextElement>(s);
            e->text = SharedText(e->text);
            return e;
        }
        default: return nullptr;
    }
}

}  // namespace

void LayerManager_CopyLayers(CRoom* destination, const CRoom* source) {
    KV_ASSERT(Thread_IsMain());
    if (!destination || !source) return;
    LayerManager_ClearLayers(destination);
    destination->effectLayerIds.clear();
    for (const CLayer* s = source->layers.first; s; s = s->next) {
        CLayer* l = CLayerPool_Take();
        l->id = s->id;
        l->depth = s->depth;
        l->space = s->space;
        l->x = s->x;
        l->y = s->y;
        l->hspeed = s->hspeed;
        l->vspeed = s->vspeed;
        l->visible = s->visible;
        l->SetBeginScript(&s->beginScript);
        l->SetEndScript(&s->endScript);
        l->fxEnabled = s->fxEnabled;
        l->fxEnabledRequested = s->fxEnabledRequested;
        l->SetFilterEffect(&s->effect);
        l->shaderId = s->shaderId;
        if (s->effectInfo) l->effectInfo = s->effectInfo->Clone();
        if (l->HasBeginScript() || l->HasEndScript()) EnsureLayerScriptInstance();
        l->name = SharedText(s->name);
        // Linking puts each element first in its run, so the copy stands in
        // the reverse of the source's order (as the loader's lists do).
        for (const CLayerElement* se = s->elements.first; se; se = se->next) {
            CLayerElement* e = CopyElement(se);
            if (!e) continue;
            if (e->Kind() == LAYER_ELEMENT_TILEMAP && !static_cast<CLayerTilemapElement*>(e)->ownsName)
                e->name = l->name;
            LayerManager_LinkElement(destination, l, e, false);
        }
        LayerInsertBefore(destination->layers, nullptr, l);
        destination->layerById.Insert(l->id, l);
    }
    // The copies keep their ids and share their effects.
    destination->effectLayerIds = source->effectLayerIds;
}

int32_t LayerManager_PendingLayerCount() {
    KV_ASSERT(Thread_IsMain());
    return g_pendingLayers.count;
}

bool LayerManager_FreePendingLayer(CLayer* layer, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    for (CLayer* l = g_pendingLayers.first; l; l = l->next) {
        if (l != layer || l->id != id) continue;
        LayerUnlink(g_pendingLayers, l);
        while (CLayerElement* e = l->elements.first) LayerManager_RemoveElement(nullptr, l, e, false, true);
        CLayerPool_Return(l);
        return true;
    }
    return false;
}

void LayerManager_FreePendingLayers() {
    KV_ASSERT(Thread_IsMain());
    while (CLayer* l = g_pendingLayers.first) {
        LayerUnlink(g_pendingLayers, l);
        while (CLayerElement* e = l->elements.first) LayerManager_RemoveElement(nullptr, l, e, false, true);
        CLayerPool_Return(l);
    }
}

void LayerManager_ForgetInstance(CRoom* room, const CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    auto forget = [instance](CLayer* l) {
        for (CLayerElement* e = l->elements.first; e; e = e->next) {
            if (BoundInstance(e) != instance) continue;
            static_cast<CLayerInstanceElement*>(e)->instance = nullptr;
            e->instantiated = false;
            LayerElements_Changed(l->elements);
        }
    };
    for (CLayer* l = g_pendingLayers.first; l; l = l->next) forget(l);
    if (!room) return;
    for (CLayer* l = room->layers.first; l && l->space != LAYER_SPACE_ROOM; l = l->next) forget(l);
}

void LayerManager_Reset() {
    KV_ASSERT(Thread_IsMain());
    LayerManager_FreePendingLayers();
    for (CLayerElement* e : g_pendingRemoval) e->kind &= ~LAYER_ELEMENT_PENDING_REMOVAL;
    g_pendingRemoval.clear();
    g_targetRoomIndex = -1;
    g_LayerForcedDepth = LayerForcedDepth{};
    maxLoadedLayerId = 0;
    layerIdCounter = 0;
    DropLayerScriptInstance();
}
