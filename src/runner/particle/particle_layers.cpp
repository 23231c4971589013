// Particle systems on room layers and across room changes.
#include "runner/particle/particle_layers.h"

#include <string>
#include <utility>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/particle/particle.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

namespace {

// Layer names persistent systems remember from room end to room start.
std::vector<std::pair<int32_t, std::string>> g_rememberedLayers;

// Adds a fresh element for the system on the automatic layer of its depth.
int32_t AddAtDepth(CRoom* room, CParticleSystem* s, CLayerParticleElement* e) {
    const int32_t id = LayerManager_AddElementAtDepth(room, int32_t(s->depth), e, false, true);
    if (id < 0) return -1;
    e->systemInstance = s->id;
    s->element = id;
    return id;
}

void Relink(CParticleSystem* s) {
    CRoom* room = Room_Current();
    s->element = -1;
    if (!room) return;
    CLayerParticleElement* e = LayerManager_NewParticleSystemElement();
    if (AddAtDepth(room, s, e) < 0) CLayerElementPool_Return(e);
}

}  // namespace

CLayerParticleElement* ParticleLayers_NewElement(int32_t layerId) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return nullptr;
    CLayerParticleElement* e = LayerManager_NewParticleSystemElement();
    int32_t added = -1;
    if (layerId == -1) {
        added = LayerManager_AddElementAtDepth(room, 0, e, false, true);
    } else {
        CRoom* target = LayerManager_GetTargetRoom();
        CLayer* layer = target ? LayerManager_GetLayerById(target, layerId) : nullptr;
        if (layer) {
            added = target == room ? LayerManager_AddElement(room, layer, e, false)
                                   : LayerManager_AddElementAtDepth(room, 0, e, false, true);
        }
    }
    if (added < 0) {
        CLayerElementPool_Return(e);
        return nullptr;
    }
    return e;
}

void ParticleLayers_RemoveElement(CParticleSystem* s) {
    KV_ASSERT(Thread_IsMain());
    if (s->element < 0) return;
    if (CRoom* room = Room_Current()) LayerManager_RemoveElementById(room, s->element, true, false, true);
    s->element = -1;
}

void ParticleLayers_Reposition(CParticleSystem* s) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return;
    CLayer* layer = nullptr;
    CLayerElement* e = s->element >= 0 ? LayerManager_GetElementById(room, s->element, &layer) : nullptr;
    if (e && layer && layer->depth == 0) return;
    ParticleLayers_RemoveElement(s);
    Relink(s);
}

void ParticleSystem_SetDepth(int32_t id, float depth) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    s->depth = depth;
    ParticleSystem_QueueDepth(id);
}

void ParticleSystem_UpdateLayer(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    ParticleLayers_RemoveElement(s);
    Relink(s);
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    ParticleLayers_RemoveElement(s);
    CRoom* room = Room_Current();
    if (!room) return;
    CRoom* target = LayerManager_GetTargetRoom();
    CLayer* layer = target == room ? LayerManager_GetLayerById(room, layerId) : nullptr;
    CLayerParticleElement* e = LayerManager_NewParticleSystemElement();
    if (layer) {
        const int32_t added = LayerManager_AddElement(room, layer, e, false);
        if (added >= 0) {
            e->systemInstance = s->id;
            s->element = added;
            s->depth = float(layer->depth);
            return;
        }
    }
    // Without its layer the system would update but never be drawn.
    if (AddAtDepth(room, s, e) < 0) CLayerElementPool_Return(e);
}

int32_t ParticleSystem_GetLayer(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CParticleSystem* s = ParticleSystem_Find(id);
    CRoom* room = Room_Current();
    if (!s || !room || s->element < 0) return -1;
    CLayer* layer = nullptr;
    if (!LayerManager_GetElementById(room, s->element, &layer) || !layer) return -1;
    return layer->id;
}

void ParticleSystem_RoomEnd() {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    g_rememberedLayers.clear();
    auto& t = g_ParticleTables;
    std::vector<int32_t> doomed;
    auto visit = [&](CParticleSystem* s) {
        CLayer* layer = nullptr;
        CLayerElement* e = room && s->element >= 0 ? LayerManager_GetElementById(room, s->element, &layer) : nullptr;
        if (s->destroyAtRoomEnd) {
            // A room layer keeps its element, which makes a fresh system
            // when a persistent room is entered again.
            if (e && layer && !layer->dynamic) {
                static_cast<CLayerParticleElement*>(e)->systemInstance = -1;
                s->element = -1;
            }
            doomed.push_back(s->id);
            return;
        }
        ParticleLayers_RemoveElement(s);
        if (layer && layer->name && *layer->name && !layer->dynamic) g_rememberedLayers.emplace_back(s->id, layer->name);
    };
    for (size_t n = 0; n < t.direct.size(); ++n)
        if (t.direct[n]) visit(t.direct[n]);
    for (size_t n = 0; n < t.sorted.size(); ++n) visit(t.sorted[n]);
    for (const int32_t id : doomed) ParticleSystem_Destroy(id);
}

void ParticleSystem_RoomStart() {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (room) {
        auto place = [&](CParticleSystem* s) {
            if (s->element != -1) return;
            CLayerParticleElement* e = LayerManager_NewParticleSystemElement();
            for (const auto& [id, name] : g_rememberedLayers) {
                if (id != s->id) continue;
                CLayer* layer = LayerManager_GetLayerByName(room, name.c_str());
                if (!layer) layer = LayerManager_AddLayer(room, int32_t(s->depth), name.c_str(), LAYER_SPACE_ROOM);
                const int32_t added = layer ? LayerManager_AddElement(room, layer, e, false) : -1;
                if (added >= 0) {
                    e->systemInstance = s->id;
                    s->element = added;
                    return;
                }
                break;
            }
            if (AddAtDepth(room, s, e) < 0) CLayerElementPool_Return(e);
        };
        ParticleSystem_ForEach(place);
    }
    g_rememberedLayers.clear();
}
