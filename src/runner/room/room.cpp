#include "runner/room/room.h"

#include <cstring>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/room/layer_manager.h"
#include "runner/world/instance.h"

namespace {

std::vector<CRoom*> g_definitions;
std::vector<char*> g_names;
std::vector<CRoom*> g_live;
std::vector<int32_t> g_order;
CRoom* g_current = nullptr;
int32_t g_currentIndex = -1;

bool InRange(int32_t index, size_t size) { return index >= 0 && size_t(index) < size; }

}  // namespace

void Room_SetText(char** field, const char* text) {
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
}

void RoomInstanceList::Unlink(CInstance* instance) {
    (instance->prev_active ? instance->prev_active->next_active : first) = instance->next_active;
    (instance->next_active ? instance->next_active->prev_active : last) = instance->prev_active;
    instance->next_active = instance->prev_active = nullptr;
    --count;
}

bool RoomInstanceList::Contains(const CInstance* instance) const {
    for (const CInstance* i = first; i; i = i->next_active)
        if (i == instance) return true;
    return false;
}

// ---- the room ----------------------------------------------------------------------------

CRoom::~CRoom() {
    // Elements first: they may still point at the instances let go below.
    LayerManager_ClearLayers(this);
    FreeInstances();
    Room_SetText(&caption, nullptr);
    Room_SetText(&name, nullptr);
}

void CRoom::Assign(const CRoom* d) {
    Room_SetText(&caption, d->caption);
    Room_SetText(&name, d->name);
    speed = d->speed;
    width = d->width;
    height = d->height;
    persistent = d->persistent;
    viewsEnabled = d->viewsEnabled;
    clearWithWindowColour = d->clearWithWindowColour;
    clearDisplayBuffer = d->clearDisplayBuffer;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) views[i] = d->views[i];
    creationCode = d->creationCode;
    physicsEnabled = d->physicsEnabled;
    gravityX = d->gravityX;
    gravityY = d->gravityY;
    pixelsToMetres = d->pixelsToMetres;
    recordVersion = d->recordVersion;
    record = d->record;
    instanceRecords = d->instanceRecords;
    index = d->index;
    LayerManager_CopyLayers(this, d);
}

void CRoom::AddInstance(CInstance* instance) {
    ObjectContainer_Add(instance);
    activeInstances.Append(instance);
    Instance_AddToIdHash(instance);
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    auto* instance = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    AddInstance(instance);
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
    for (CInstance* i : Instance_ActivationChangedSet.items) {
        const bool deactivated = i->flags & INSTANCE_FLAG_DEACTIVATED;
        const bool held = i->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        if (deactivated && !held && activeInstances.Contains(i)) {
            activeInstances.Unlink(i);
            deactivatedInstances.Append(i);
            i->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        } else if (!deactivated && held && deactivatedInstances.Contains(i)) {
            deactivatedInstances.Unlink(i);
            activeInstances.Append(i);
            i->flags &= ~uint32_t(INSTANCE_FLAG_IN_DEACTIVATED_LIST);
        }
    }
}

void CRoom::RemoveDeadInstances() {
    for (CInstance* i = activeInstances.first; i;) {
        CInstance* next = i->next_active;
        if (i->flags & INSTANCE_FLAG_DESTROYED) RemoveInstance(i, false);
        i = next;
    }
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

void FreeTables() {
    g_current = nullptr;
    g_currentIndex = -1;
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
    FreeTables();
    g_order.clear();
}

void Room_ClearDefinitions() { FreeTables(); }

void Room_Init() { Room_FreeAll(); }

int32_t Room_Add(CRoom* definition, const char* name) {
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
    return index;
}

CRoom* Room_Find(int32_t index) { return InRange(index, g_definitions.size()) ? g_definitions[size_t(index)] : nullptr; }

const char* Room_GetName(int32_t index) {
    if (!InRange(index, g_names.size()) || !g_names[size_t(index)]) return "<undefined>";
    return g_names[size_t(index)];
}

int32_t Room_Number() { return int32_t(g_definitions.size()); }

int32_t Room_Count() {
    int32_t n = 0;
    for (const CRoom* r : g_definitions) n += r != nullptr;
    return n;
}

CRoom* Room_GetLive(int32_t index, bool create) {
    if (!InRange(index, g_live.size())) return nullptr;
    CRoom*& live = g_live[size_t(index)];
    if (!live && create && g_definitions[size_t(index)]) {
        live = new CRoom();
        live->Assign(g_definitions[size_t(index)]);
    }
    return live;
}

void Room_DeleteLive(int32_t index) {
    if (!InRange(index, g_live.size())) return;
    CRoom*& live = g_live[size_t(index)];
    if (live == g_current) {
        g_current = nullptr;
        g_currentIndex = -1;
    }
    delete live;
    live = nullptr;
}

CRoom* Room_Current() { return g_current; }
int32_t Room_CurrentIndex() { return g_currentIndex; }

void Room_SetCurrent(CRoom* room, int32_t index) {
    g_current = room;
    g_currentIndex = room ? index : -1;
}

CInstance* Room_ActiveInstanceList() { return g_current ? g_current->activeInstances.first : nullptr; }

CInstance* Room_FirstLiveInstance() {
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if (Instance_IsLive(i)) return i;
    return nullptr;
}

// ---- the room order --------------------------------------------------------------------------

void RoomOrder_Load(const int32_t* rooms, int32_t count) {
    g_order.assign(rooms, rooms + (rooms && count > 0 ? count : 0));
}

int32_t RoomOrder_First() { return g_order.empty() ? -1 : g_order.front(); }
int32_t RoomOrder_Last() { return g_order.empty() ? -1 : g_order.back(); }

int32_t RoomOrder_Next(int32_t room) {
    for (size_t i = 0; i + 1 < g_order.size(); ++i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int32_t RoomOrder_Previous(int32_t room) {
    for (size_t i = 1; i < g_order.size(); ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}
