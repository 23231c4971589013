// The layer manager: keeps a room's layers and their elements in order and
// consistent with the room's three maps (layerById, elementById,
// instanceElementById) and with the instances that stand on layers.
//
// Order of a room's layer list: the layers of UI spaces (2 and 4) first, then
// the room layers (space 1); within each group depths ascend and a layer joins
// after those that already have its depth. The drawer walks it backwards.
//
// Order of a room layer's element list: elements of instances not held in the
// deactivated list (newest first), then every other element (newest first),
// then the elements of deactivated-listed instances. On a UI-space layer the
// elements stand by elementOrder, descending.
//
// An instance is on at most one layer: flag 0x400 and its `layer` name it,
// and instanceElementById maps its id to its element. The element may exist
// before the instance (a loaded room names its instances); the instance is
// bound to it when it is placed or when the room starts.
//
// A dynamic layer is made for a depth and lives while it holds elements. A
// named layer lives until it is destroyed or its room's layers are cleared.
//
// Removal paths that run Destroy events (user code) re-read the element list
// after each removal and unlink an element before its instance's event runs,
// so that code may add or remove elements freely. Main thread only.
#pragma once
#include <cstdint>

#include "runner/room/layer.h"

class CInstance;
class CRoom;

// ---- creating layers and elements ----
// A layer from the pool with the next run-time id, the depth, space and an
// owned copy of the name; inserted by the insertion rule when room is not
// null (otherwise it is in no list).
CLayer* LayerManager_AddLayer(CRoom* room, int32_t depth, const char* name, int32_t space);
// The same, dynamic, nameless, space 1.
CLayer* LayerManager_AddDynamicLayer(CRoom* room, int32_t depth);
// Inserts a layer by the insertion rule and enters it in layerById.
void LayerManager_InsertLayer(CRoom* room, CLayer* layer);
// Links an element into the layer by the linking rule (append: at the end),
// sets its layer and enters it in elementById (and instanceElementById).
void LayerManager_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append);
// Gives the element the next element id, links it and instantiates it when
// asked; its id, or -1 when an argument is null.
int32_t LayerManager_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate);
// The same on the layer of that depth; without one, a dynamic layer is made
// with dynamicOnly, otherwise -1.
int32_t LayerManager_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool instantiate,
                                       bool dynamicOnly);

// Moves an element to another layer of its room: unlinked from its own, an
// instance's `layer`, flag 0x400 and space bits follow the target, linked into
// the target by the linking rule, an instance element then re-placed by its
// activation. Nothing when it is already there.
void LayerManager_MoveElement(CRoom* room, CLayerElement* element, CLayer* target);

// ---- finding ----
CLayer* LayerManager_GetLayerById(CRoom* room, int32_t id);
// The first layer whose name equals the text ignoring ASCII case.
CLayer* LayerManager_GetLayerByName(CRoom* room, const char* name);
// Whether the layer stands in the room's list with that id: still there after
// user code ran, even when another layer of the room shares its id.
bool LayerManager_HasLayer(CRoom* room, const CLayer* layer, int32_t id);
// The n-th (from 0) layer of the room's list with that id, null past the last:
// a file may give two layers one id, and layerById finds only one of them.
CLayer* LayerManager_GetLayerWithId(CRoom* room, int32_t id, int32_t n);
// The element of that id (and its layer through layerOut), or null.
CLayerElement* LayerManager_GetElementById(CRoom* room, int32_t id, CLayer** layerOut = nullptr);
// The id of the layer holding the instance's element, -1 when none.
int32_t LayerManager_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// The first layer of exactly that depth (dynamic ones only with dynamicOnly),
// null once the walk passes the depth.
CLayer* LayerManager_FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
// The room the layer builtins act on: the current room for -1, else the
// persistent live room of that index, else its definition, else the current room.
CRoom* LayerManager_GetTargetRoom();
void LayerManager_SetTargetRoomIndex(int32_t index);
int32_t LayerManager_GetTargetRoomIndex();
// The draw depth that layer_force_draw_depth imposes on the room drawing,
// draw_tile and draw_tilemap while it is on; it outlives room changes.
struct LayerForcedDepth {
    bool forced = false;
    float depth = 0;  // clamped to -16000..16000 when set
};
extern LayerForcedDepth g_LayerForcedDepth;

// ---- instances ----
// Puts an instance that is on no layer onto the layer its `layer` names, or
// the dynamic layer of its (truncated) depth, made when missing.
void LayerManager_PlaceInstance(CRoom* room, CInstance* instance);
// Puts an instance that is on no layer onto the layer, reusing the element a
// loaded room made for its id. A second add warns and changes nothing.
void LayerManager_AddInstance(CRoom* room, CLayer* layer, CInstance* instance, int32_t elementOrder);
// After the instance's depth changed: a dynamic layer it alone holds moves
// (merging into a dynamic layer of the new depth) when the change is below
// 20; otherwise the instance moves to the dynamic layer of its new depth.
void LayerManager_UpdateInstanceLayer(CRoom* room, CInstance* instance);
// After the instance moved between the active and deactivated lists: on a
// room layer its element goes last when deactivated, first otherwise.
void LayerManager_UpdateInstanceElementOrder(CRoom* room, CInstance* instance);
// Removes the instance's element from the layer (destroying an emptied
// dynamic layer); warns when the element is on another layer.
void LayerManager_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);

// ---- depth and removal ----
// Moves the layer to the depth: before the layers of equal depth when it goes
// down, after them when it goes up, never past a layer of another space. With
// merge, a dynamic layer meeting a dynamic layer of exactly the new depth
// pours its elements into it and goes.
void LayerManager_ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
// Removes an element: out of the maps and the deferred set (takeFromSet), its
// run-time object detached, what it owns freed, back to its pool. An instance
// element unbinds its instance, and with destroyInstance destroys it with its
// Destroy event (not for instance id -14). A kind outside 1-9 raises "Trying
// to remove layer element of unknown type: %d\n" and changes nothing.
void LayerManager_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance,
                                bool takeFromSet);
// The same by id (nothing when there is none); with removeEmptyDynamic a
// dynamic layer left empty is destroyed.
void LayerManager_RemoveElementById(CRoom* room, int32_t id, bool removeEmptyDynamic, bool destroyInstance,
                                    bool takeFromSet);
void LayerManager_RemoveElementFromLayer(CRoom* room, CLayerElement* element, bool removeEmptyDynamic,
                                         bool destroyInstance, bool takeFromSet);

// ---- deferred removal ----
// Marks the element (kind bit 16) and keeps it for the end of the stage.
void LayerManager_DeferElementRemoval(CLayerElement* element);
// End of an event stage: every deferred element is unmarked and removed from
// its layer (empty dynamic layers go, no instance is destroyed).
void LayerManager_RemovePendingElements(CRoom* room);
int32_t LayerManager_PendingRemovalCount();

// ---- room start, room end and copying ----
// Creates the element's run-time object once: binds an instance element to
// its instance, builds legacy tile blocks, makes particle systems and
// sequence instances through the hooks below.
void LayerManager_InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* element);
void LayerManager_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void LayerManager_BuildLegacyTiles(CRoom* room, CLayer* layer, CLayerOldTilemapElement* element);
// Destroys or unbinds the element's run-time object (room may be null).
void LayerManager_DetachElement(CRoom* room, CLayerElement* element);
// Room start: every element instantiated, every instance not on a layer
// placed, instance elements left without an instance removed, elements of
// deactivated instances moved last.
void LayerManager_InitRoomElements(CRoom* room);
// Room end: every element of the room layers detached; the layer script
// instance dropped.
void LayerManager_RoomEnd(CRoom* room);
// UI-space layers leave the room (with their elements) for the pending list.
void LayerManager_DetachUILayers(CRoom* room);
// The pending UI-space layers join the room (last parked first).
void LayerManager_InsertPendingLayers(CRoom* room);
// Room layers are removed with their elements (no instance destroyed),
// UI-space layers are parked; the maps are emptied.
void LayerManager_ClearLayers(CRoom* room);
// Clears the destination, then copies every layer and element of the source
// in order, keeping their ids; packed tilemap cells are unpacked.
void LayerManager_CopyLayers(CRoom* destination, const CRoom* source);
// Layers parked between rooms.
int32_t LayerManager_PendingLayerCount();
// Returns a parked layer and its elements to the pools when it is still
// parked with that id; false when it is not.
bool LayerManager_FreePendingLayer(CLayer* layer, int32_t id);
// Returns every parked layer and its elements to the pools (a new game or shutdown).
void LayerManager_FreePendingLayers();
// An instance let go at a room change: elements bound to it, parked or on
// the room's UI-space layers (room may be null), forget it.
void LayerManager_ForgetInstance(CRoom* room, const CInstance* instance);

// The instance that runs layer begin and end scripts (null until needed).
extern CInstance* LayerScriptInstance;
// Makes it when there is none.
void LayerManager_EnsureScriptInstance();

// What other subsystems do for elements of their kinds; unset hooks make
// nothing (a sequence element then reports that it has no instance).
struct LayerElementHooks {
    // Makes the particle system of the element; false when none was made.
    bool (*createParticleSystem)(CLayer* layer, CLayerParticleElement* element) = nullptr;
    // Makes the element's sequence instance (its id in sequenceInstance) and
    // runs its create event; false when none can be made.
    bool (*createSequenceInstance)(CRoom* room, CLayerSequenceElement* element) = nullptr;
    // Runs the clean-up event of the element's sequence instance and destroys it.
    void (*destroySequenceInstance)(CLayerSequenceElement* element) = nullptr;
    // Plays a sprite element whose sprite has a sequence of its own for one
    // frame (head, frame, message keys); false when the sprite has none.
    bool (*stepSpriteSequence)(CLayerSpriteElement* element, double gameSpeed) = nullptr;
};
extern LayerElementHooks g_LayerElementHooks;

// Back to the state of a new run: ids, target room, deferred set and the
// parked layers (the pools stay).
void LayerManager_Reset();
