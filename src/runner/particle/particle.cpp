// Particle records and their tables: ids, lookups, making, resetting and
// destroying systems, emitters and types.
#include "runner/particle/particle.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/particle/builtin_effects.h"

#include <algorithm>
#include <cstring>

#include "runner/particle/particle_layers.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

ParticleTables g_ParticleTables;

namespace {

int64_t (*g_deltaSource)() = nullptr;
double (*g_speedSource)() = nullptr;

// Back to an empty system; id, element and destroy-at-room-end stay.
void ResetFields(CParticleSystem* s) {
    for (CParticleEmitter* e : s->emitters) {
        if (e->inUse) --g_ParticleTables.emitterCount;
        delete e;
    }
    s->emitters.clear();
    s->resource = -1;
    s->oldtonew = true;
    s->depth = 0;
    s->xorigin = s->yorigin = 0;
    s->x = s->y = 0;
    s->automaticUpdate = true;
    s->automaticDraw = true;
    s->colour = 0xFFFFFF;
    s->alpha = 1;
    s->angle = 0;
    s->globalSpace = false;
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(s->matrix, kIdentity, sizeof kIdentity);
}

auto SortedLowerBound(int32_t id) {
    auto& v = g_ParticleTables.sorted;
    return std::lower_bound(v.begin(), v.end(), id, [](const CParticleSystem* s, int32_t k) { return s->id < k; });
}

void EmitterResetFields(CParticleEmitter* e) {
    e->dying = false;
    e->SetName(nullptr);
    e->enabled = true;
    e->number = 0;
    e->relative = false;
    e->delayMin = e->delayMax = e->currentDelay = 0;
    e->delayUnit = PARTICLE_UNIT_FRAMES;
    e->intervalMin = e->intervalMax = e->currentInterval = 0;
    e->intervalUnit = PARTICLE_UNIT_FRAMES;
    e->xmin = e->xmax = e->ymin = e->ymax = 0;
    e->distribution = 0;
    e->shape = 0;
    e->parttype = 0;
    e->mode = PARTICLE_MODE_SCRIPT;
}

}  // namespace

// ---- records ----

CParticleEmitter::~CParticleEmitter() {
    delete[] particles;
    delete[] name;
}

void CParticleEmitter::SetName(const char* text) {
    delete[] name;
    name = nullptr;
    if (!text) return;
    const size_t n = std::strlen(text);
    name = new char[n + 1];
    std::memcpy(name, text, n + 1);
}

void CParticleEmitter::Reserve(int32_t extra) {
    if (extra <= 0 || int64_t(particleCount) + extra < particleCapacity) return;
    // At least the request plus 100; by half again at least, so that chains
    // of spawns do not copy the array once per hundred particles.
    const int64_t wanted = std::max(int64_t(particleCount) + extra + 100, int64_t(particleCapacity) * 3 / 2);
    if (wanted > 0x7FFFFFFF) return;
    auto* grown = new CParticle[size_t(wanted)];
    if (particles) std::memcpy(static_cast<void*>(grown), particles, sizeof(CParticle) * size_t(particleCapacity));
    delete[] particles;
    particles = grown;
    particleCapacity = int32_t(wanted);
}

void CParticleType::Reset() {
    const int32_t extra[3] = {colourExtra[0], colourExtra[1], colourExtra[2]};
    const bool keepAdditive = additive;
    *this = CParticleType();
    std::memcpy(colourExtra, extra, sizeof extra);
    additive = keepAdditive;
}

// ---- module ----

void Particle_SetDeltaTimeSource(int64_t (*source)()) {
    KV_ASSERT(Thread_IsMain());
    g_deltaSource = source;
}
int64_t Particle_DeltaTime() {
    KV_ASSERT(Thread_IsMain());
    return g_deltaSource ? g_deltaSource() : 0;
}
void Particle_SetGameSpeedSource(double (*source)()) {
    KV_ASSERT(Thread_IsMain());
    g_speedSource = source;
}
double Particle_GameSpeed() {
    KV_ASSERT(Thread_IsMain());
    return g_speedSource ? g_speedSource() : 60.0;
}

void ParticleSystem_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    EffectCreate_ForgetSystems();
    auto& t = g_ParticleTables;
    for (CParticleSystem* s : t.direct) {
        if (!s) continue;
        ResetFields(s);
        delete s;
    }
    for (CParticleSystem* s : t.sorted) {
        ResetFields(s);
        delete s;
    }
    t.direct.clear();
    t.sorted.clear();
    t.sortedCapacity = 2;
    t.cache = nullptr;
    t.pendingDepth.clear();
    t.emitterCount = 0;
}

void ParticleType_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    EffectCreate_ForgetTypes();
    for (CParticleType* p : g_ParticleTables.types) delete p;
    g_ParticleTables.types.clear();
}

// ---- systems ----

CParticleSystem* ParticleSystem_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    auto& t = g_ParticleTables;
    if (id < 0) return nullptr;
    if (id > kParticleDirectIdLimit) {
        if (t.cache && t.cache->id == id) return t.cache;
        auto it = SortedLowerBound(id);
        if (it == t.sorted.end() || (*it)->id != id) return nullptr;
        t.cache = *it;
        return *it;
    }
    return size_t(id) < t.direct.size() ? t.direct[size_t(id)] : nullptr;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CLayerParticleElement* element, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    auto& t = g_ParticleTables;
    auto* s = new CParticleSystem();
    if (id < 0) {
        size_t slot = 0;
        while (slot < t.direct.size() && t.direct[slot]) ++slot;
        if (slot == t.direct.size()) t.direct.push_back(nullptr);
        t.direct[slot] = s;
        s->id = int32_t(slot);
    } else if (id > kParticleDirectIdLimit) {
        auto it = SortedLowerBound(id);
        if (it != t.sorted.end() && (*it)->id == id) {
            delete s;
            return -1;
        }
        if (int32_t(t.sorted.size()) >= t.sortedCapacity) t.sortedCapacity *= 2;
        t.sorted.insert(it, s);
        s->id = id;
    } else {
        // A given id of the direct range goes where lookups find it.
        if (size_t(id) < t.direct.size() && t.direct[size_t(id)]) {
            delete s;
            return -1;
        }
        if (size_t(id) >= t.direct.size()) t.direct.resize(size_t(id) + 1, nullptr);
        t.direct[size_t(id)] = s;
        s->id = id;
    }
    ResetFields(s);
    s->element = element ? element->id : -1;
    if (element) element->systemInstance = s->id;
    s->destroyAtRoomEnd = !persistent;
    if (layerId != -1 && element && element->layer) s->depth = float(element->layer->depth);
    return s->id;
}

int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent, int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CLayerParticleElement* element = ParticleLayers_NewElement(layerId);
    if (!element) return -1;
    return ParticleSystem_Create(layerId, persistent, element, id);
}

void ParticleSystem_Clear(int32_t id, bool reposition) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    ResetFields(s);
    if (reposition) ParticleLayers_Reposition(s);
}

void ParticleSystem_Destroy(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    auto& t = g_ParticleTables;
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    ResetFields(s);
    ParticleLayers_RemoveElement(s);
    auto& pending = t.pendingDepth;
    pending.erase(std::remove(pending.begin(), pending.end(), id), pending.end());
    if (id > kParticleDirectIdLimit) {
        if (t.cache == s) t.cache = nullptr;
        t.sorted.erase(SortedLowerBound(id));
        const int32_t n = int32_t(t.sorted.size());
        if (n != 0 && n <= t.sortedCapacity / 4) t.sortedCapacity /= 2;
    } else {
        t.direct[size_t(id)] = nullptr;
    }
    delete s;
}

void ParticleSystem_ClearParticles(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    for (CParticleEmitter* e : s->emitters) e->particleCount = 0;
}

int32_t ParticleSystem_ParticleCount(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return 0;
    int32_t n = 0;
    for (const CParticleEmitter* e : s->emitters) n += e->particleCount;
    return n;
}

void ParticleSystem_SetMatrix(int32_t id, const float m[16]) {
    KV_ASSERT(Thread_IsMain());
    if (CParticleSystem* s = ParticleSystem_Find(id)) std::memcpy(s->matrix, m, sizeof s->matrix);
}

int32_t ParticleSystem_SlotCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_ParticleTables.direct.size() + g_ParticleTables.sorted.size());
}

int32_t ParticleSystem_LiveCount() {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    ParticleSystem_ForEach([&](CParticleSystem*) { ++n; });
    return n;
}

int32_t ParticleSystem_MaxIndex() {
    KV_ASSERT(Thread_IsMain());
    const auto& t = g_ParticleTables;
    if (!t.sorted.empty()) return int32_t(t.direct.size() + t.sorted.size()) - 1;
    for (size_t n = t.direct.size(); n-- > 0;)
        if (t.direct[n]) return int32_t(n);
    return -1;
}

int32_t ParticleSystem_SortedCapacity() {
    KV_ASSERT(Thread_IsMain());
    return g_ParticleTables.sortedCapacity;
}
const CParticleSystem* ParticleSystem_CachedSystem() {
    KV_ASSERT(Thread_IsMain());
    return g_ParticleTables.cache;
}
const std::vector<int32_t>& ParticleSystem_PendingDepthIds() {
    KV_ASSERT(Thread_IsMain());
    return g_ParticleTables.pendingDepth;
}

void ParticleSystem_QueueDepth(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    auto& p = g_ParticleTables.pendingDepth;
    if (std::find(p.begin(), p.end(), id) == p.end()) p.push_back(id);
}

void ParticleSystem_UpdatePendingLayers() {
    KV_ASSERT(Thread_IsMain());
    auto& p = g_ParticleTables.pendingDepth;
    if (p.empty()) return;
    // A move may queue nothing new, but walk a copy-free index in case it does.
    for (size_t n = 0; n < p.size(); ++n) ParticleSystem_UpdateLayer(p[n]);
    p.clear();
}

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t systemId) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!s) return -1;
    int32_t index = 0;
    while (index < s->EmitterCount() && (s->emitters[size_t(index)]->inUse || s->emitters[size_t(index)]->dying))
        ++index;
    if (index == s->EmitterCount()) s->emitters.push_back(new CParticleEmitter());
    CParticleEmitter* e = s->emitters[size_t(index)];
    e->inUse = true;
    EmitterResetFields(e);
    ++g_ParticleTables.emitterCount;
    return index;
}

CParticleEmitter* ParticleEmitter_Get(int32_t systemId, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!s || index < 0 || index >= s->EmitterCount()) return nullptr;
    CParticleEmitter* e = s->emitters[size_t(index)];
    return e->inUse ? e : nullptr;
}

bool ParticleEmitter_Exists(int32_t systemId, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return ParticleEmitter_Get(systemId, index) != nullptr;
}

void ParticleEmitter_Reset(int32_t systemId, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (CParticleEmitter* e = ParticleEmitter_Get(systemId, index)) EmitterResetFields(e);
}

void ParticleEmitter_Destroy(int32_t systemId, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    if (!e) return;
    e->SetName(nullptr);
    e->inUse = false;
    e->dying = true;
    --g_ParticleTables.emitterCount;
}

void ParticleEmitter_DestroyAll(int32_t systemId) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!s) return;
    for (int32_t n = s->EmitterCount(); n-- > 0;) ParticleEmitter_Destroy(systemId, n);
}

int32_t ParticleEmitter_GlobalCount() {
    KV_ASSERT(Thread_IsMain());
    return g_ParticleTables.emitterCount;
}

// ---- types ----

int32_t ParticleType_Create() {
    KV_ASSERT(Thread_IsMain());
    auto& v = g_ParticleTables.types;
    size_t slot = 0;
    while (slot < v.size() && v[slot]) ++slot;
    if (slot == v.size()) v.push_back(nullptr);
    v[slot] = new CParticleType();
    return int32_t(slot);
}

CParticleType* ParticleType_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    auto& v = g_ParticleTables.types;
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)] : nullptr;
}

bool ParticleType_Exists(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return ParticleType_Get(index) != nullptr;
}

void ParticleType_Reset(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (CParticleType* p = ParticleType_Get(index)) p->Reset();
}

void ParticleType_Destroy(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    CParticleType* p = ParticleType_Get(index);
    if (!p) return;
    delete p;
    g_ParticleTables.types[size_t(index)] = nullptr;
}

int32_t ParticleType_Number() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_ParticleTables.types.size());
}

int32_t ParticleType_LiveCount() {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    for (const CParticleType* p : g_ParticleTables.types) n += p ? 1 : 0;
    return n;
}

int32_t ParticleType_MaxIndex() {
    KV_ASSERT(Thread_IsMain());
    const auto& v = g_ParticleTables.types;
    for (size_t n = v.size(); n-- > 0;)
        if (v[n]) return int32_t(n);
    return -1;
}
