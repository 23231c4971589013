#include "runner/particle/particle.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/ext/extension_chunk.h"
#include "runner/particle/particle_layers.h"
#include "runner/particle/builtin_effects.h"
#include "runner/particle/effect_layers.h"
#include "runner/run/room_change.h"
#include "runner/ui/ui_layer.h"

#include "runner/run/builtin_vars_global.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/profiler.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_convert.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/debug/debug_link.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/text.h"
#include "runner/gfx/camera.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/input_state.h"
#include "runner/input/virtual_keys.h"
#include "runner/io/directories.h"
#include "runner/io/file_sandbox.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame_loop.h"
#include "runner/run/room_views.h"
#include "runner/run/room_shots.h"
#include "runner/run/run_state.h"
#include "runner/run/system_functions.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "runner/world/physics_hooks.h"

namespace {

// Instances travelling to the next room, with the name of the layer each was
// on (null when none).
std::vector<CInstance*> g_carried;
std::vector<char*> g_carriedLayers;

void FreeText(char** text) {
    if (*text) KV_FREE(*text);
    *text = nullptr;
}

void ClearCarried() {
    for (char*& name : g_carriedLayers) FreeText(&name);
    g_carried.clear();
    g_carriedLayers.clear();
}

void RemoveDead() {
    if (CRoom* room = Room_Current()) room->RemoveDeadInstances();
}

// Takes an instance out of its object's lists and the id map, as a room that
// is left hides its instances.
void HideInstance(CInstance* i) {
    if (i->inObjectLists && i->object) i->object->RemoveInstance(i);
    i->inObjectLists = false;
    if (i->inIdHash) Instance_RemoveFromIdHash(i);
    i->inIdHash = false;
}

void ShowInstance(CInstance* i) {
    if (!i->object) i->object = Object_FindByIndex(i->object_index);
    if (!i->inObjectLists && i->object) {
        i->object->AddInstance(i);
        i->inObjectLists = true;
    }
    if (!i->inIdHash) {
        Instance_AddToIdHash(i);
        i->inIdHash = true;
    }
}

void PushFront(RoomInstanceList& list, CInstance* i) {
    g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = true;
    i->prev_active = nullptr;
    i->next_active = list.first;
    (list.first ? list.first->prev_active : list.last) = i;
    list.first = i;
    ++list.count;
}

// Carried instances arrive: an instance of the same id already in the room (a
// persistent room revisited) takes the carried state; otherwise the carried
// instance itself joins the room.
void ReinsertCarried(CRoom* room) {
    for (size_t n = 0; n < g_carried.size(); ++n) {
        CInstance* carried = g_carried[n];
        CInstance* existing = nullptr;
        for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
            if (i != carried && i->id == carried->id) {
                existing = i;
                break;
            }
        }
        // A persistent room revisited may still hold an instance of the same
        // id: that one takes the travelling state and stays where it is; the
        // traveller itself is let go.
        if (existing) {
            existing->depth = carried->depth;
            existing->CopyFrom(carried, existing->inObjectLists);
            existing->flags &= ~uint32_t(INSTANCE_FLAG_COLLISION_SPACE | INSTANCE_FLAG_ON_LAYER);
            existing->flags |= INSTANCE_FLAG_SKIP_CREATION;
            // Its body stood for the state it gave up: the next step would
            // put it back there. It takes one where it now is, as a carried
            // instance does, or none when its new object has no physics.
            if (existing->physics_body && g_PhysicsHooks.destroyBody) g_PhysicsHooks.destroyBody(existing);
            if (g_PhysicsHooks.carryBody) g_PhysicsHooks.carryBody(existing, room);
            LayerManager_ForgetInstance(room, carried);
            Instance_Unlink(carried);
            ObjectContainer_Remove(carried);
            continue;
        }
        if (!carried->object) carried->object = Object_FindByIndex(carried->object_index);
        if (!(carried->flags & INSTANCE_FLAG_DEACTIVATED) && carried->object && !carried->inObjectLists) {
            carried->object->AddInstance(carried);
            carried->inObjectLists = true;
        }
        Instance_MarkBBoxDirty(carried);
        if (g_PhysicsHooks.carryBody) g_PhysicsHooks.carryBody(carried, room);
        const bool toDeactivated = (carried->flags & INSTANCE_FLAG_UI_LAYER) && (carried->flags & INSTANCE_FLAG_DEACTIVATED);
        if (toDeactivated) {
            PushFront(room->deactivatedInstances, carried);
            carried->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        } else {
            PushFront(room->activeInstances, carried);
            carried->flags &= ~uint32_t(INSTANCE_FLAG_IN_DEACTIVATED_LIST);
        }
        if (!carried->inIdHash) {
            Instance_AddToIdHash(carried);
            carried->inIdHash = true;
        }
        if (!(carried->flags & INSTANCE_FLAG_UI_LAYER)) {
            carried->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
            // Onto the layer of the name it stood on, made at its depth when
            // this room has none; without a name room start places it.
            if (const char* name = g_carriedLayers[n]) {
                CLayer* layer = LayerManager_GetLayerByName(room, name);
                if (!layer) layer = LayerManager_AddLayer(room, Double_TruncToInt32(carried->depth), name, LAYER_SPACE_ROOM);
                LayerManager_AddInstance(room, layer, carried, 0);
            }
        }
        carried->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
        carried->flags |= INSTANCE_FLAG_SKIP_CREATION;
        // An object whose ancestors are checked for collisions is checked too.
        if (CObject* o = carried->object) {
            if (!(o->flags & (COBJECT_FLAG_COLLISION_EVENT | COBJECT_FLAG_COLLISION_QUERY))) {
                for (CObject* a = o->parent; a; a = a->parent) {
                    if (a->flags & (COBJECT_FLAG_COLLISION_EVENT | COBJECT_FLAG_COLLISION_QUERY)) {
                        o->flags |= COBJECT_FLAG_COLLISION_QUERY;
                        break;
                    }
                }
            }
        }
    }
    ClearCarried();
}

void RunInstanceCode(CInstance* instance, CCode* code) {
    if (!code) return;
    RValue result;
    RValue_InitUnset(&result);
    Code_ExecuteChecked(instance, instance, code, &result, 0);
    RValue_Release(&result);
}

bool RunCodeAllowed(const CInstance* i, const CRoom* room) {
    return RoomChangeCode == kRoomChange_None || (i->flags & (INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_UI_LAYER)) ||
           room->persistent;
}

void GotoOrderedRoom(int32_t room) {
    if (Run_GameEnding()) {
        GameConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    BuiltinVar_SetTransitionKind(0);
    RoomChangeCode = room;
}

}  // namespace

CRoom* Run_CurrentRoom() {
    KV_ASSERT(Thread_IsMain());
    return Room_Current();
}
int32_t Run_CurrentRoomIndex() {
    KV_ASSERT(Thread_IsMain());
    return Room_CurrentIndex();
}
CRoom* Run_LiveRoom(int32_t room) {
    KV_ASSERT(Thread_IsMain());
    return Room_GetLive(room, false);
}
int32_t Run_CarriedCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_carried.size());
}

// ---- run state ---------------------------------------------------------------

void Run_Init() {
    KV_ASSERT(Thread_IsMain());
    g_RunGlobals = RunGlobals{};
    BuiltinVarGlobal_Reset();
    BuiltinVarGlobal_SetCaptions("Score: '", "Lives: ", "Health: ");
    // A run starts with the score shown, lives and health hidden.
    BuiltinVar_SetShowFlags(1, 0, 0);
    RunningFlag = 0;
    g_FrameStats.drawnFrames = 0;
    g_DrawEventsEnabled = true;
    g_AppSurface = ApplicationSurfaceState{};
}

void Run_ReleaseGlobals() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVarGlobal_Free();
    Variable_FreeWorkingDirectory();
    RunSettings_SetString(&g_RunSettings.gameFile, nullptr);
    g_GameHeader.gameId = 0;
    for (uint32_t& w : g_GameHeader.words24) w = 0;
    g_AppSurface = ApplicationSurfaceState{};
    GC_SetGlobalObjects(nullptr, nullptr);
    GC_CollectFull();
}

void Run_InitProfiler() {
    KV_ASSERT(Thread_IsMain());
    const RunSettings& rs = g_RunSettings;
    std::string path;
    const char* file = rs.profileDump ? rs.profileDumpFile : nullptr;
    if (file && *file) {
        char* dir = Path_GetDirectory(file, false);
        // A bare name goes into the save area; one the sandbox refuses gives no dump.
        if (!*dir && LoadSave_GetSavePath(file, &path)) {
            // The save area's folder may not be there before the first save.
            char* folder = Path_GetDirectory(path.c_str(), false);
            if (*folder) File_CreateDirectory(folder);
            KV_FREE(folder);
        } else if (*dir) {
            path = file;
        }
        KV_FREE(dir);
    }
    Profiler_Init(path.empty() ? nullptr : path.c_str(), rs.profileDumpInterval, rs.gameFile, OS_GetType());
}

void Run_Start() {
    KV_ASSERT(Thread_IsMain());
    if (RunningFlag == 0) {
        RunningFlag = 1;
        Run_GameInit(false);
    }
    g_RunGlobals.debuggerPaused = false;
    Run_InitProfiler();
    FrameStats_Start(Timing_GetMicros());
    Run_ProcessMessages();
    // "-headless" never enters the main loop: it does not say it does.
    if (!g_RunSettings.headless) {
        GameConsole.Output("**********************************.\n");
        GameConsole.Output("Entering main loop.\n");
        GameConsole.Output("**********************************.\n");
    }
    g_FrameStats.lastFrameEnd = Timing_GetMicros();
}

bool Run_GameInit(bool restart) {
    KV_ASSERT(Thread_IsMain());
    kv::uilayer::UILayer_Rebuild();
    EffectsManager_Init();
    GameConsole.Output("Done g_EffectsManager.Init()\n");
    GameConsole.Output("Done RenderStateManager\n");
    Object_BuildEventLists();
    GameConsole.Output("Done ObjectLists\n");
    if (!Extension_Initialize()) return false;
    GameConsole.Output("Done Extension_Initialize\n");

    if (!g_carried.empty()) {
        GameConsole.Output("Doing Persistent Instances\n");
        // A new game keeps none; a restart keeps the carried ones, not the persistent.
        size_t kept = 0;
        for (size_t n = 0; n < g_carried.size(); ++n) {
            CInstance* i = g_carried[n];
            if (!restart || (i->flags & INSTANCE_FLAG_PERSISTENT)) {
                LayerManager_ForgetInstance(Room_Current(), i);
                Instance_Unlink(i);
                ObjectContainer_Remove(i);
                FreeText(&g_carriedLayers[n]);
                continue;
            }
            g_carried[kept] = i;
            g_carriedLayers[kept] = g_carriedLayers[n];
            ++kept;
        }
        g_carried.resize(kept);
        g_carriedLayers.resize(kept);
        GameConsole.Output("Done Persistent Instances\n");
    }

    if (RoomChangeCode == kRoomChange_GameEnd || RoomChangeCode == kRoomChange_Abort) {
        SystemConsole.Output("Game ended before loading first room\n");
        RunningFlag = 0;
        return true;
    }
    if (RoomChangeCode == kRoomChange_None || RoomChangeCode == kRoomChange_Restart) RoomChangeCode = RoomOrder_First();
    GameConsole.Output("About to startroom\n");
    Run_RoomStart(RoomChangeCode, true);
    // A room_goto during the first room's start is served at once.
    if (RoomChangeCode >= 0) Run_RoomSwitch(RoomChangeCode);
    MemoryManager_ReportUsage(nullptr, nullptr, g_GameHeader.quiet != 0);
    return true;
}

bool Run_HandleRoomChange() {
    KV_ASSERT(Thread_IsMain());
    const int32_t code = RoomChangeCode;
    if (code == kRoomChange_None) return false;
    if (code == kRoomChange_GameEnd || code == kRoomChange_Abort) {
        RunningFlag = 0;
        return true;
    }
    if (code == kRoomChange_Restart) {
        Run_GameEnd();
        Run_GameInit(true);
        // A restarted game is told of the pads again.
        Gamepad_PostDiscoveredForAll();
        return false;
    }
    if (code >= 0) Run_RoomSwitch(code);
    return false;
}

void Run_RoomSwitch(int32_t room) {
    KV_ASSERT(Thread_IsMain());
    if (DebugHooks_Get().logEvent) {
        const char* from = Room_GetName(Room_CurrentIndex());
        const char* to = Room_GetName(room);
        Debug_LogEvent(DEBUG_EVENT_GAME, "Room switch from %s to %s", from ? from : "<none>", to ? to : "<none>");
    }
    Run_RoomEnd(false);
    Run_RoomStart(room, false);
}

void Run_RoomEnd(bool gameEnd) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return;
    // A persistent room keeps its views' cameras for the next visit.
    Camera_RoomEnd(room->views, ROOM_VIEW_COUNT, room->persistent);
    UpdateActiveLists();
    RemoveDead();

    // Events run only while no room change is pending.
    const int32_t saved = RoomChangeCode;
    RoomChangeCode = kRoomChange_None;
    EffectsManager_CallRoomHook("room_end", room, false);
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
    UpdateActiveLists();
    RemoveDead();
    if (gameEnd) {
        PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
        room->CleanUpPersistentInstances();
        UpdateActiveLists();
        RemoveDead();
    }
    RoomChangeCode = saved;

    UpdateActiveLists();
    // While the old room is still current.
    ParticleSystem_RoomEnd();
    Run_CollectCarriedInstances(true);
    LayerManager_DetachUILayers(room);
    LayerManager_RoomEnd(room);

    if (room->persistent) {
        // Kept for the next visit, hidden from the object lists and the id map.
        for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
            if (!(i->flags & (INSTANCE_FLAGS_NOT_LIVE | INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_UI_LAYER))) HideInstance(i);
        }
        Room_SetCurrent(nullptr, -1);
    } else {
        Room_DeleteLive(room->index >= 0 ? room->index : Room_CurrentIndex());
        Room_SetCurrent(nullptr, -1);
    }
    CollisionTree_Reset();
    Instance_ActivationChangedSet.Clear();
}

void Run_CollectCarriedInstances(bool roomEnd) {
    KV_ASSERT(Thread_IsMain());
    ClearCarried();
    g_carried.reserve(10);
    CRoom* room = Room_Current();
    if (!room) return;
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
        const bool carried = (i->flags & INSTANCE_FLAG_UI_LAYER) ||
                             (roomEnd && !(i->flags & INSTANCE_FLAGS_NOT_LIVE) && (i->flags & INSTANCE_FLAG_PERSISTENT));
        if (carried) g_carried.push_back(i);
    }
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->next_active) {
        if (i->flags & INSTANCE_FLAG_UI_LAYER) g_carried.push_back(i);
    }
    // Each remembers the name of its layer (none for a nameless one).
    g_carriedLayers.assign(g_carried.size(), nullptr);
    for (size_t n = 0; n < g_carried.size(); ++n) {
        const CLayer* layer = LayerManager_GetLayerById(room, g_carried[n]->layer);
        if (layer && layer->name) Room_SetText(&g_carriedLayers[n], layer->name);
    }
    // Taken out of every room (the room may be destroyed next), the object
    // lists and the id map; the object container keeps them alive.
    for (CInstance* i : g_carried) {
        room->ForgetInstance(i);
        HideInstance(i);
    }
    UpdateActiveLists();
    RemoveDead();
}

void Run_CreateRoomInstances(CRoom* room, int32_t, std::vector<int32_t>* createdIds) {
    KV_ASSERT(Thread_IsMain());
    std::vector<int32_t> made;
    made.reserve(room->instanceRecords.size());
    for (const uint8_t* at : room->instanceRecords) {
        const RoomInstanceRecord r = RoomInstanceRecord_Read(at);
        if (r.objectIndex < 0) continue;
        bool carried = false;
        for (const CInstance* c : g_carried) carried = carried || c->id == r.id;
        if (carried) continue;
        auto* i = new CInstance(float(r.x), float(r.y), r.id, r.objectIndex, true);
        // The room rewrote both code words into code-table positions when it loaded.
        i->creation_code = CCode_GetByIndex(r.creationCode);
        i->precreation_code = CCode_GetByIndex(r.preCreateCode);
        i->SetImageXScale(r.scaleX);
        i->SetImageYScale(r.scaleY);
        i->image_speed = r.imageSpeed;
        i->image_index = float(r.imageIndex);
        i->image_blend = r.colour & 0xFFFFFF;
        i->UpdateDefaultDrawFlag();
        i->image_alpha = float(r.colour >> 24) / 255.0f;
        i->UpdateDefaultDrawFlag();
        i->SetImageAngle(r.angle);
        g_ErrorContext.objectIndex = r.objectIndex;
        room->AddInstance(i);
        made.push_back(r.id);
    }
    if (!createdIds) return;
    if (room->creationOrder.empty()) {
        createdIds->insert(createdIds->end(), made.begin(), made.end());
        return;
    }
    for (const int32_t id : room->creationOrder)
        if (std::find(made.begin(), made.end(), id) != made.end()) createdIds->push_back(id);
}

void Run_FreeCarriedInstances() {
    KV_ASSERT(Thread_IsMain());
    for (CInstance* i : g_carried) {
        LayerManager_ForgetInstance(Room_Current(), i);
        Instance_Unlink(i);
        ObjectContainer_Remove(i);
    }
    ClearCarried();
}

void Run_EnterLoadedRoom(CRoom* room, int32_t n) {
    KV_ASSERT(Thread_IsMain());
    Room_SetCurrent(room, n);
    if (!room) {
        ClearCarried();
        return;
    }
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
        ShowInstance(i);
        i->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
        Instance_MarkBBoxDirty(i);
    }
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->next_active)
        i->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
    Camera_RoomStart();
    Room_ApplyPortSize(room);
    View_RegisterRoomViews(room);
    CollisionTree_Rebuild(false);
    LayerManager_InsertPendingLayers(room);
    ReinsertCarried(room);
    kv::uilayer::UILayer_StartRoom();
    LayerManager_InitRoomElements(room);
    UpdateActiveLists();
}

void Run_RoomStart(int32_t n, bool startingGame) {
    KV_ASSERT(Thread_IsMain());
    Debug_EndBreakpointSuspension();
    RoomChangeCode = kRoomChange_None;
    // The built-in effects' particles do not follow the game into a room.
    EffectCreate_ClearAll();
    if (startingGame) IO_Clear();
    VirtualKey_DeleteAll();

    CRoom* room = Room_GetLive(n, false);
    const bool revisit = room != nullptr;
    if (revisit) {
        Room_SetCurrent(room, n);
        for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
            ShowInstance(i);
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
            Instance_MarkBBoxDirty(i);
        }
        for (CInstance* i = room->deactivatedInstances.first; i; i = i->next_active) {
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
        }
    } else {
        room = Room_GetLive(n, true);
        if (!room) {
            // Nothing to run: a room order naming no room ends the game, as a
            // failure.
            SystemConsole.Output("Room %d does not exist\n", n);
            RoomChangeCode = kRoomChange_Abort;
            ExitCode = 1;
            return;
        }
        Room_SetCurrent(room, n);
    }
    Camera_RoomStart();
    Room_ApplyPortSize(room);
    // Until its first frame is drawn, mouse positions map through this
    // room's views, not the last room's.
    View_RegisterRoomViews(room);
    std::vector<int32_t> created;
    if (!revisit) Run_CreateRoomInstances(room, n, &created);
    // A new room forgets that a query once wanted every instance in the trees.
    if (!revisit) g_CollisionAllInTrees = false;
    CollisionTree_Rebuild(false);

    LayerManager_InsertPendingLayers(room);
    ReinsertCarried(room);
    // The UI layers' room layers are made at the first room start of a game.
    kv::uilayer::UILayer_StartRoom();
    LayerManager_InitRoomElements(room);
    ParticleSystem_RoomStart();

    if (!revisit) {
        for (const int32_t id : created) {
            CInstance* i = Instance_FindById(id);
            if (!i) continue;
            if (i->flags & INSTANCE_FLAG_SKIP_CREATION) {
                i->flags &= ~uint32_t(INSTANCE_FLAG_SKIP_CREATION);
                continue;
            }
            if (i->flags & INSTANCE_FLAGS_GONE) continue;
            PerformEvent(i, i, i->object_index, EVENT_PRECREATE, 0);
            if (RunCodeAllowed(i, room)) RunInstanceCode(i, i->precreation_code);
            i->flags |= INSTANCE_FLAG_CREATED;
            PerformEvent(i, i, i->object_index, EVENT_CREATE, 0);
            if (RunCodeAllowed(i, room)) RunInstanceCode(i, i->creation_code);
        }
    }
    UpdateActiveLists();
    RemoveDead();

    if (startingGame) {
        PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
        UpdateActiveLists();
        RemoveDead();
    }
    if (!revisit && room->creationCode) {
        ZZObjectBase* self = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        RValue result;
        RValue_InitUnset(&result);
        // An error in the room's creation code names the room; the event
        // context is put back however the code ends.
        struct ContextGuard {
            ErrorContext saved = g_ErrorContext;
            ~ContextGuard() { g_ErrorContext = saved; }
        } guard;
        g_ErrorContext.eventType = -2;
        g_ErrorContext.eventSubtype = -1;
        g_ErrorContext.objectIndex = -1;
        g_ErrorContext.room = n;
        Code_ExecuteChecked(self, self, room->creationCode, &result, 0);
        RValue_Release(&result);
    }
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    EffectsManager_CallRoomHook("room_start", room, false);
    UpdateActiveLists();
    RemoveDead();
    g_RunGlobals.newRoom = true;
    ++g_RunGlobals.roomStarts;
    RoomShots_RoomStarted();
}

void Run_GameEnd() {
    KV_ASSERT(Thread_IsMain());
    Run_RoomEnd(true);
    // The packages' finals see the game's last state; a failed one leaves
    // the rest of the clean-up undone, as the game asked for nothing more.
    if (!Extension_RunFinalFunctions()) return;
    Audio_SoundStopAll(true);
    for (int32_t n = 0; n < Room_Number(); ++n) {
        // Kept cameras go with the persistent rooms that kept them.
        if (CRoom* live = Room_GetLive(n, false)) Camera_FreeViewCameras(live->views, ROOM_VIEW_COUNT);
        Room_DeleteLive(n);
    }
    Room_SetCurrent(nullptr, -1);
    Window_SetCursor(0);
    // A restart starts from the default colour, fully opaque, the built-in
    // font and no alignment.
    Draw_ResetState();
    // The UI layers go with their room layers and flex nodes; a restart builds them again.
    kv::uilayer::UILayer_FreeAll();
    GC_Collect(4);
    EffectsManager_Shutdown();
}

// ---- active lists ---------------------------------------------------------------

void UpdateActiveLists() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_UPDATE_ACTIVE_LISTS);
    // Object changes first: an instance deactivated in the same stage then
    // leaves the lists of its new object.
    if (!Instance_ChangedObjectList.empty()) {
        for (CInstance* i : Instance_ChangedObjectList) i->RemoveFromObjects();
        Instance_ChangedObjectList.clear();
    }
    if (Instance_ActivationChangedSet.Count() > 0) {
        if (CRoom* room = Room_Current()) room->UpdateActivation();
        Instance_ActivationChangedSet.Clear();
    }
    if (CRoom* room = Room_Current()) {
        // Layer moves of instances whose depth changed, then the element
        // removals the stage asked for.
        for (size_t n = 0; n < Instance_DepthChangedList.size(); ++n)
            LayerManager_UpdateInstanceLayer(room, Instance_DepthChangedList[n]);
        Instance_DepthChangedList.clear();
        if (LayerManager_PendingRemovalCount() > 0) LayerManager_RemovePendingElements(room);
    }
    ParticleSystem_UpdatePendingLayers();
    // The audio library, while it runs, takes the stage's commands.
    if (AudioLibraryState == 1) Audio_SubTick();
}

void Run_NoteActivationChanged(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    Instance_ActivationChangedSet.Add(instance);
}

void Run_NoteObjectChanged(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (std::find(Instance_ChangedObjectList.begin(), Instance_ChangedObjectList.end(), instance) ==
        Instance_ChangedObjectList.end())
        Instance_ChangedObjectList.push_back(instance);
}

void Run_ForgetInstance(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    Instance_ActivationChangedSet.Remove(instance);
    if (CRoom* room = Room_Current()) room->ForgetInstance(instance);
    auto& changed = Instance_ChangedObjectList;
    changed.erase(std::remove(changed.begin(), changed.end(), instance), changed.end());
    for (size_t n = 0; n < g_carried.size(); ++n) {
        if (g_carried[n] != instance) continue;
        FreeText(&g_carriedLayers[n]);
        g_carried.erase(g_carried.begin() + long(n));
        g_carriedLayers.erase(g_carriedLayers.begin() + long(n));
        break;
    }
}

void Run_EndAfterError() {
    KV_ASSERT(Thread_IsMain());
    RoomChangeCode = kRoomChange_Abort;
    // An interpreter error ends the process with its own code; any other
    // error never ends it as a success.
    if (const int32_t code = Error_FatalExitCode()) ExitCode = code;
    else if (ExitCode == 0) ExitCode = 1;
}

// ---- relaunch ---------------------------------------------------------------------

void Runner_PrepareRelaunch(char** commandLine) {
    KV_ASSERT(Thread_IsMain());
    const char* exitFile = g_RunSettings.exitFile;
    if (!exitFile || !*exitFile) return;
    Error_ClearPending();
    // -game "file": the tokenizer has no escape for a double quote, so one in
    // the name is left out rather than ending the token early.
    const size_t length = std::strlen(exitFile);
    auto* line = static_cast<char*>(KV_ALLOC(length + sizeof("-game \"\""), false));
    char* out = line;
    std::memcpy(out, "-game \"", 7);
    out += 7;
    for (size_t n = 0; n < length; ++n)
        if (exitFile[n] != '"') *out++ = exitFile[n];
    *out++ = '"';
    *out = '\0';
    if (commandLine) {
        if (*commandLine) KV_FREE(*commandLine);
        *commandLine = line;
    } else {
        KV_FREE(line);
    }
    RunSettings_SetString(&g_RunSettings.exitFile, nullptr);
    RestartFlag = 1;
}

// ---- builtin cores -------------------------------------------------------------------

void Command_RoomGoto(int32_t room) {
    KV_ASSERT(Thread_IsMain());
    if (Run_GameEnding()) {
        GameConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    BuiltinVar_SetTransitionKind(0);
    if (!Room_Find(room)) {
        // Nothing is asked for before the error: a script that catches it
        // stays in its room instead of switching to a room that is not there.
        // An error that returns (reporting suppressed) ends the game.
        Error_Raise("Unexisting room number: %d", room);
        Run_EndAfterError();
        return;
    }
    RoomChangeCode = room;
}

void Command_RoomGotoNext() {
    KV_ASSERT(Thread_IsMain());
    const int32_t current = Room_CurrentIndex();
    if (current != RoomOrder_Last()) {
        GotoOrderedRoom(RoomOrder_Next(current));
        return;
    }
    Error_Raise("Moving to next room after the last room.");
    Run_EndAfterError();
}

void Command_RoomGotoPrevious() {
    KV_ASSERT(Thread_IsMain());
    const int32_t current = Room_CurrentIndex();
    if (current != RoomOrder_First()) {
        GotoOrderedRoom(RoomOrder_Previous(current));
        return;
    }
    Error_Raise("Moving to previous room before the first room.");
    Run_EndAfterError();
}

void Command_GameRestart() {
    KV_ASSERT(Thread_IsMain());
    RoomChangeCode = kRoomChange_Restart;
}
