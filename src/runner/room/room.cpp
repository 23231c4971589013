#include "runner/room/room.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/base/asset_name_index.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/room/layer_manager.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "runner/world/physics_hooks.h"

namespace {

// Any change of a room's lists, or of the current room, makes the cached
// collections of active and deactivated instances stale.
void ListsChanged() { g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = true; }

std::vector<CRoom*> g_definitions;
std::vector<char*> g_names;
std::vector<CRoom*> g_live;
std::vector<int32_t> g_order;
int32_t g_currentIndex = -1;
bool g_firstRoomStarted = false;
RoomServices g_services{};

// A room record's size and the words a private one fills (its speed and instances list).
constexpr size_t kRecordSize = 100;
constexpr size_t kRecordSpeed = 16;
constexpr size_t kRecordInstances = 48;

void PutI32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

bool InRange(int32_t index, size_t size) { return index >= 0 && size_t(index) < size; }

}  // namespace

CRoom* g_RoomCurrent = nullptr;

void Room_SetText(char** field, const char* text) {
    KV_ASSERT(Thread_IsMain());
    if (*field) KV_FREE(*field);
    *field = nullptr;
    if (!text || !*text) return;
    const size_t n = std::strlen(text) + 1;
    *field = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(*field, text, n);
}

// ---- instance lists ----------------------------------------------------------------------

void RoomInstanceList::Append(CInstance* instance) {
    instance->next_active = nullptr;
    instance->prev_active = last;
    (last ? last->next_active : first) = instance;
    last = instance;
    ++count;
    ListsChanged();
}

void RoomInstanceList::Unlink(CInstance* instance) {
    (instance->prev_active ? instance->prev_active->next_active : first) = instance->next_active;
    (instance->next_active ? instance->next_active->prev_active : last) = instance->prev_active;
    instance->next_active = instance->prev_active = nullptr;
    --count;
    ListsChanged();
}

bool RoomInstanceList::Contains(const CInstance* instance) const {
    for (const CInstance* i = first; i; i = i->next_active)
        if (i == instance) return true;
    return false;
}

// ---- the room ----------------------------------------------------------------------------

CRoom::~CRoom() {
    // The world first: it clears the body of every instance it holds.
    if (physicsWorld && g_PhysicsHooks.deleteWorld) g_PhysicsHooks.deleteWorld(physicsWorld);
    physicsWorld = nullptr;
    // Elements next: they may still point at the instances let go below.
    LayerManager_ClearLayers(this);
    FreeInstances();
    Room_SetText(&caption, nullptr);
    Room_SetText(&creationCodeText, nullptr);
    Room_SetText(&name, nullptr);
}

void Room_SetServices(const RoomServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_services = services;
}

namespace {

// The CleanUp event for each instance of a list that has none of the flags;
// the next one is read after the event, which may change the list around it.
void CleanUpEach(CRoom* room, CInstance* first, uint32_t skip, bool markPerformed) {
    CRoom* const savedRoom = Room_Current();
    const int32_t savedIndex = Room_CurrentIndex();
    Room_SetCurrent(room, room->index);
    for (CInstance* i = first; i; i = i->next_active) {
        if (i->flags & skip) continue;
        if (markPerformed) i->flags |= INSTANCE_FLAG_DESTROY_PERFORMED;
        PerformEventProtected(i, i, EVENT_CLEANUP, 0);
    }
    Room_SetCurrent(savedRoom, savedIndex);
}

}  // namespace

void CRoom::Destroy() {
    constexpr uint32_t kept = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_UI_LAYER;
    CleanUpEach(this, activeInstances.first, kept | INSTANCE_FLAG_DEACTIVATED, true);
    CleanUpEach(this, deactivatedInstances.first, kept, true);
}

void CRoom::CleanUpPersistentInstances() {
    for (CInstance* i = activeInstances.first; i; i = i->next_active)
        if (i->flags & INSTANCE_FLAG_PERSISTENT) PerformEventProtected(i, i, EVENT_CLEANUP, 0);
}

void CRoom::Assign(const CRoom* d, bool createInstances, bool liveRoom) {
    if (!d) return;
    Room_SetText(&caption, d->caption);
    Room_SetText(&creationCodeText, d->creationCodeText);
    Room_SetText(&name, d->name);
    speed = d->speed;
    width = d->width;
    height = d->height;
    persistent = d->persistent;
    viewsEnabled = d->viewsEnabled;
    clearWithWindowColour = d->clearWithWindowColour;
    clearDisplayBuffer = d->clearDisplayBuffer;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const int32_t sourceCamera = d->views[i].cameraId;
        views[i] = d->views[i];
        if (g_services.cloneCamera) views[i].cameraId = g_services.cloneCamera(sourceCamera, liveRoom);
    }
    creationCode = d->creationCode;
    physicsEnabled = d->physicsEnabled;
    gravityX = d->gravityX;
    gravityY = d->gravityY;
    pixelsToMetres = d->pixelsToMetres;
    // A room started from its definition gets a world of its own before its
    // instances are made, so that they can take bodies in it.
    if (d != this && d->physicsWorld && !physicsWorld && g_PhysicsHooks.cloneWorld)
        physicsWorld = g_PhysicsHooks.cloneWorld(d->physicsWorld);
    recordVersion = d->recordVersion;
    if (index < 0) index = d->index;
    LayerManager_CopyLayers(this, d);
    // Records held privately by the source are copied rather than shared:
    // the source may be replaced or deleted while this room lives.
    if (ownsInstanceRecords || !d->privateRecord.empty() || !d->privateRecords.empty()) {
        // Copied first: the source may be this room.
        std::vector<uint8_t> copy;
        copy.reserve(d->instanceRecords.size() * ROOM_INSTANCE_RECORD_SIZE);
        for (const uint8_t* at : d->instanceRecords) copy.insert(copy.end(), at, at + ROOM_INSTANCE_RECORD_SIZE);
        if (ownsInstanceRecords || !d->privateRecord.empty()) {
            int32_t sourceSpeed = d->speed;
            if (d->record) std::memcpy(&sourceSpeed, d->record + kRecordSpeed, 4);
            if (d != this) privateRecord = d->privateRecord;
            if (ownsInstanceRecords || privateRecord.empty()) InitRuntimeRecord();
            PutI32(privateRecord.data() + kRecordSpeed, sourceSpeed);
            record = privateRecord.data();
        } else {
            record = d->record;  // in the data image
        }
        privateRecords = std::move(copy);
        instanceRecords.clear();
        for (size_t at = 0; at < privateRecords.size(); at += ROOM_INSTANCE_RECORD_SIZE)
            instanceRecords.push_back(privateRecords.data() + at);
    } else if (d != this) {
        record = d->record;
        instanceRecords = d->instanceRecords;
    }
    if (!d->creationOrder.empty() && !g_firstRoomStarted && Room_IsFirstRoom(d))
        creationOrder.insert(creationOrder.end(), d->creationOrder.begin(), d->creationOrder.end());
    if (createInstances && record && g_services.createInstances) {
        std::vector<int32_t> created;
        g_services.createInstances(this, index, &created);
        // The first room's first start already holds its order.
        if (g_firstRoomStarted || !Room_IsFirstRoom(this))
            creationOrder.insert(creationOrder.end(), created.begin(), created.end());
    }
    if (Room_IsFirstRoom(this)) g_firstRoomStarted = true;
}

void CRoom::InitRuntimeRecord() {
    privateRecord.assign(kRecordSize, 0);
    PutI32(privateRecord.data() + kRecordSpeed, 30);
    // Nonzero: the room has an instances list (empty for now).
    PutI32(privateRecord.data() + kRecordInstances, 1);
    record = privateRecord.data();
    instanceRecords.clear();
    privateRecords.clear();
}

int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex) {
    RoomInstanceRecord r{};
    r.x = int32_t(x);
    r.y = int32_t(y);
    r.objectIndex = objectIndex;
    r.id = ++g_InstanceIdCounter;
    // No code: a position outside the code table (position 0 is some loaded
    // entry's code, which the new instance must not run).
    r.creationCode = -1;
    r.scaleX = r.scaleY = 1.0f;
    r.imageSpeed = 1.0f;
    r.imageIndex = 0;
    r.colour = 0xFFFFFFFF;
    r.angle = 0;
    r.preCreateCode = -1;
    // A fresh block: the old records may lie in the data image.
    std::vector<uint8_t> block;
    block.reserve((instanceRecords.size() + 1) * ROOM_INSTANCE_RECORD_SIZE);
    for (const uint8_t* at : instanceRecords) block.insert(block.end(), at, at + ROOM_INSTANCE_RECORD_SIZE);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    block.insert(block.end(), bytes, bytes + ROOM_INSTANCE_RECORD_SIZE);
    privateRecords = std::move(block);
    instanceRecords.clear();
    for (size_t at = 0; at < privateRecords.size(); at += ROOM_INSTANCE_RECORD_SIZE)
        instanceRecords.push_back(privateRecords.data() + at);
    if (!g_firstRoomStarted && Room_IsFirstRoom(this)) creationOrder.push_back(r.id);
    return r.id;
}

void CRoom::ClearInstanceRecords() {
    instanceRecords.clear();
    privateRecords.clear();
    privateRecords.shrink_to_fit();
}

void CRoom::AddInstance(CInstance* instance) {
    if (physicsWorld && !instance->physics_body && instance->object && instance->object->usesPhysics &&
        g_PhysicsHooks.createFixture)
        g_PhysicsHooks.createFixture(instance, this);
    ObjectContainer_Add(instance);
    activeInstances.Append(instance);
    Instance_AddToIdHash(instance);
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    auto* instance = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    AddInstance(instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) {
    if (!layer) return nullptr;
    auto* instance = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    instance->depth = float(layer->depth);
    AddInstance(instance);
    LayerManager_AddInstance(this, layer, instance, 0);
    return instance;
}

void CRoom::RemoveInstance(CInstance* instance, bool checkMembership) {
    RoomInstanceList& list =
        (instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) ? deactivatedInstances : activeInstances;
    if (checkMembership && !list.Contains(instance)) return;
    RemoveInstanceFromLayer(instance);
    Instance_Unlink(instance);
    list.Unlink(instance);
    // The collector frees it once nothing else refers to it.
    ObjectContainer_Remove(instance);
}

void CRoom::ForgetInstance(CInstance* instance) {
    if (deactivatedInstances.Contains(instance)) deactivatedInstances.Unlink(instance);
    if (activeInstances.Contains(instance)) activeInstances.Unlink(instance);
}

void CRoom::UpdateActivation() {
    // Reactivated instances go to the end of the active list and back into
    // their object's lists, their elements to the front of their layers...
    for (CInstance* i = deactivatedInstances.first; i;) {
        CInstance* next = i->next_active;
        if (!(i->flags & INSTANCE_FLAG_DEACTIVATED)) {
            deactivatedInstances.Unlink(i);
            activeInstances.Append(i);
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_DEACTIVATED_LIST);
            if (i->object && !i->inObjectLists) {
                i->object->AddInstance(i);
                i->inObjectLists = true;
            }
            LayerManager_UpdateInstanceElementOrder(this, i);
        }
        i = next;
    }
    // ...then deactivated ones leave both for the deactivated list and the
    // end of their layers, where the draw and event passes stop.
    for (CInstance* i = activeInstances.first; i;) {
        CInstance* next = i->next_active;
        if (i->flags & INSTANCE_FLAG_DEACTIVATED) {
            activeInstances.Unlink(i);
            deactivatedInstances.Append(i);
            i->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
            if (i->inObjectLists) {
                Object_ReleaseMemberships(i);
                i->inObjectLists = false;
            }
            LayerManager_UpdateInstanceElementOrder(this, i);
        }
        i = next;
    }
}

void CRoom::RemoveDeadInstances() {
    // A large sweep drops the spatial trees and builds them once afterwards
    // rather than taking the entries out one by one.
    int32_t removed = 0;
    for (CInstance* i = activeInstances.first; i;) {
        CInstance* next = i->next_active;
        if (i->flags & INSTANCE_FLAG_DESTROYED) {
            if (++removed == COLLISION_TREE_REBUILD_SWEEP + 1) CollisionTree_DeleteAll();
            RemoveInstance(i, false);
        }
        i = next;
    }
    if (removed > COLLISION_TREE_REBUILD_SWEEP) CollisionTree_Rebuild(false);
}

void CRoom::FreeInstances() {
    while (activeInstances.first) RemoveInstance(activeInstances.first, false);
    while (CInstance* i = deactivatedInstances.first) {
        RemoveInstanceFromLayer(i);
        Instance_Unlink(i);
        deactivatedInstances.Unlink(i);
        ObjectContainer_Remove(i);
    }
}

// ---- the room table ------------------------------------------------------------------------

namespace {

const char* DefinedRoomName(int32_t index) { return Room_Find(index) ? g_names[size_t(index)] : nullptr; }

// Kept by Room_Add and FreeTables, the only places that name rooms.
AssetNameIndex g_nameIndex(DefinedRoomName);

void FreeTables() {
    g_nameIndex.Clear();
    g_RoomCurrent = nullptr;
    g_currentIndex = -1;
    g_firstRoomStarted = false;
    for (CRoom* r : g_live) delete r;
    for (CRoom* r : g_definitions) delete r;
    for (char* n : g_names)
        if (n) KV_FREE(n);
    g_live.clear();
    g_definitions.clear();
    g_names.clear();
}

}  // namespace

void Room_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    FreeTables();
    g_order.clear();
}

void Room_ClearDefinitions() {
    KV_ASSERT(Thread_IsMain());
    FreeTables();
}

void Room_Init() {
    KV_ASSERT(Thread_IsMain());
    Room_FreeAll();
}

namespace {

// "__newroom<n>" for the next room number n.
int32_t AddNamed(CRoom* room) {
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", int32_t(g_names.size()));
    return Room_Add(room, name);
}

}  // namespace

int32_t Room_Add() {
    KV_ASSERT(Thread_IsMain());
    auto* room = new CRoom();
    room->InitRuntimeRecord();
    return AddNamed(room);
}

int32_t Room_Duplicate(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    const CRoom* source = Room_Find(index);
    if (!source) return -1;
    auto* room = new CRoom();
    room->ownsInstanceRecords = true;
    room->Assign(source);
    return AddNamed(room);
}

bool Room_AssignFrom(int32_t dst, int32_t src) {
    KV_ASSERT(Thread_IsMain());
    CRoom* destination = Room_Find(dst);
    const CRoom* source = Room_Find(src);
    if (!destination || !source) return false;
    auto* room = new CRoom();
    room->index = dst;
    room->Assign(source, true);
    // The slot keeps its name.
    Room_SetText(&room->name, g_names[size_t(dst)]);
    delete destination;
    g_definitions[size_t(dst)] = room;
    return true;
}

bool Room_IsFirstRoom(const CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !room->record) return false;
    const CRoom* first = Room_Find(RoomOrder_First());
    return first && first->record == room->record;
}

bool Room_FirstRoomStarted() {
    KV_ASSERT(Thread_IsMain());
    return g_firstRoomStarted;
}

int32_t Room_Add(CRoom* definition, const char* name) {
    KV_ASSERT(Thread_IsMain());
    const int32_t index = int32_t(g_definitions.size());
    // Copied first: name may be the definition's own.
    char* copy = nullptr;
    Room_SetText(&copy, name);
    if (definition) {
        definition->index = index;
        Room_SetText(&definition->name, copy);
    }
    g_definitions.push_back(definition);
    g_names.push_back(copy);
    g_live.push_back(nullptr);
    g_nameIndex.Set(index, DefinedRoomName(index));
    return index;
}

int32_t Room_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name);
}
int32_t Room_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name, hash);
}
const AssetNameIndex* Room_NameIndex() {
    KV_ASSERT(Thread_IsMain());
    return &g_nameIndex;
}

CRoom* Room_Find(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return InRange(index, g_definitions.size()) ? g_definitions[size_t(index)] : nullptr;
}

const char* Room_GetName(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (!InRange(index, g_names.size()) || !g_names[size_t(index)]) return "<undefined>";
    return g_names[size_t(index)];
}

int32_t Room_Number() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_definitions.size());
}

int32_t Room_Count() {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    for (const CRoom* r : g_definitions) n += r != nullptr;
    return n;
}

CRoom* Room_GetLive(int32_t index, bool create) {
    KV_ASSERT(Thread_IsMain());
    if (!InRange(index, g_live.size())) return nullptr;
    CRoom*& live = g_live[size_t(index)];
    if (!live && create && g_definitions[size_t(index)]) {
        live = new CRoom();
        live->Assign(g_definitions[size_t(index)], false, true);
    }
    return live;
}

void Room_DeleteLive(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (!InRange(index, g_live.size())) return;
    CRoom*& live = g_live[size_t(index)];
    if (live == g_RoomCurrent) {
        g_RoomCurrent = nullptr;
        g_currentIndex = -1;
    }
    if (live) live->Destroy();
    delete live;
    live = nullptr;
}

bool Room_SetLive(int32_t index, CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!InRange(index, g_live.size()) || g_live[size_t(index)]) return false;
    g_live[size_t(index)] = room;
    if (room) room->index = index;
    return true;
}

int32_t Room_CurrentIndex() {
    KV_ASSERT(Thread_IsMain());
    return g_currentIndex;
}

void Room_SetCurrent(CRoom* room, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    ListsChanged();
    g_RoomCurrent = room;
    g_currentIndex = room ? index : -1;
}

CInstance* Room_ActiveInstanceList() {
    KV_ASSERT(Thread_IsMain());
    return g_RoomCurrent ? g_RoomCurrent->activeInstances.first : nullptr;
}

CInstance* Room_FirstLiveInstance() {
    KV_ASSERT(Thread_IsMain());
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if (Instance_IsLive(i)) return i;
    return nullptr;
}

// ---- the room order --------------------------------------------------------------------------

void RoomOrder_Load(const int32_t* rooms, int32_t count) {
    KV_ASSERT(Thread_IsMain());
    g_order.assign(rooms, rooms + (rooms && count > 0 ? count : 0));
}

int32_t RoomOrder_First() {
    KV_ASSERT(Thread_IsMain());
    return g_order.empty() ? -1 : g_order.front();
}
int32_t RoomOrder_Last() {
    KV_ASSERT(Thread_IsMain());
    return g_order.empty() ? -1 : g_order.back();
}

int32_t RoomOrder_Next(int32_t room) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i + 1 < g_order.size(); ++i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int32_t RoomOrder_Previous(int32_t room) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 1; i < g_order.size(); ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}
