// Particle systems: the running systems, their emitters and live particles,
// and the global particle types that every system shares.
//
// Scripts see systems by id (reference type particle_system_instance), an
// emitter by its index inside its system, a type by its index. Systems made
// without a given id live in the direct table, whose slot is their id; systems
// made with a given id (room elements, assets) live in a table sorted by id.
// Given ids are routed by the same 0x7FFFFF boundary as lookups, so a given id
// of 0x7FFFFF or less goes to the direct table and is found again.
//
// Particles of an emitter are one contiguous array of records: slots from the
// live count to the capacity keep their records for reuse, and the array only
// grows (by the request plus 100, or by half), so a steady stream allocates
// nothing.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct CLayerParticleElement;

// A number's integer part as an int32, clamped to its range (not-a-number
// gives 0): sizes, counts and colours from scripts and data can be anything.
inline int32_t Particle_ToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

struct CParticle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float speed = 0;
    float direction = 0;
    float angle = 0;
    int32_t colourMode = 0;
    int32_t colourParams[6] = {};
    uint32_t colour = 0;
    float alpha = 0;
    float xsize = 0, ysize = 0;
    int32_t firstFrame = 0;
    float frame = 0;
    int32_t seed = 0;
};

enum : int32_t { PARTICLE_MODE_SCRIPT = -1, PARTICLE_MODE_STREAM = 0, PARTICLE_MODE_BURST = 1 };
enum : int32_t { PARTICLE_UNIT_SECONDS = 0, PARTICLE_UNIT_FRAMES = 1 };
enum : int32_t { PARTICLE_SHAPE_COUNT = 14 };

struct CParticleEmitter {
    ~CParticleEmitter();
    int32_t particleCapacity = 0;
    CParticle* particles = nullptr;  // owned, particleCapacity records
    int32_t particleCount = 0;
    bool inUse = false;
    bool dying = false;
    char* name = nullptr;  // owned
    bool enabled = true;
    int32_t mode = PARTICLE_MODE_SCRIPT;
    float number = 0;
    bool relative = false;
    double delayMin = 0, delayMax = 0;
    double currentDelay = 0;
    int32_t delayUnit = PARTICLE_UNIT_FRAMES;
    double intervalMin = 0, intervalMax = 0;
    double currentInterval = 0;
    int32_t intervalUnit = PARTICLE_UNIT_FRAMES;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t parttype = 0;

    void SetName(const char* text);
    // Makes room for `extra` more live particles: at least count + extra +
    // 100 slots, and at least half again the old capacity.
    void Reserve(int32_t extra);
};

struct CParticleSystem {
    int32_t id = -1;
    int32_t resource = -1;
    std::vector<CParticleEmitter*> emitters;  // owned
    bool oldtonew = true;
    float depth = 0;
    float xorigin = 0, yorigin = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
    float angle = 0;
    bool globalSpace = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t element = -1;
    bool destroyAtRoomEnd = false;

    int32_t EmitterCount() const { return int32_t(emitters.size()); }
};

struct CParticleType {
    int32_t sprite = -1;
    int32_t frame = 0;
    bool animate = true;
    bool stretch = false;
    bool random = false;
    int32_t shape = 0;
    float sizeXMin = 1, sizeXMax = 1, sizeYMin = 1, sizeYMax = 1;
    float sizeXIncr = 0, sizeYIncr = 0;
    float sizeXWiggle = 0, sizeYWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0;
    int32_t deathNumber = 0;
    int32_t stepType = 0;
    int32_t stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
    float dirMin = 0, dirMax = 0, dirIncr = 0, dirWiggle = 0;
    float gravAmount = 0;
    float gravDir = 270;
    float angMin = 0, angMax = 0, angIncr = 0, angWiggle = 0;
    bool angRelative = false;
    int32_t colourMode = 0;
    int32_t colour[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    int32_t colourExtra[3] = {0, 0, 0};  // kept by a reset
    float alpha[3] = {1, 1, 1};
    bool additive = false;  // kept by a reset

    // Every field back to its reset value but colourExtra and additive.
    void Reset();
};

// ---- module ----
// Empties both tables (systems and types) and the pending depth list.
void ParticleSystem_FreeAll();
void ParticleType_FreeAll();
// Where delays and intervals in seconds read the frame's delta time (µs);
// null reads 0. The run installs the frame loop's delta_time.
void Particle_SetDeltaTimeSource(int64_t (*source)());
int64_t Particle_DeltaTime();
// Where the frame rate sprite frames of skeletal sprites advance by comes
// from; null reads 60.
void Particle_SetGameSpeedSource(double (*source)());
double Particle_GameSpeed();

// ---- systems ----
constexpr int32_t kParticleDirectIdLimit = 0x7FFFFF;
CParticleSystem* ParticleSystem_Find(int32_t id);
// Makes a system (element may be null: no element) and returns its id. A
// given id above the direct limit that is already taken, or one of the
// direct table that is taken, gives -1.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CLayerParticleElement* element, int32_t id);
// Makes the element first: on the layer of that id in the target room when
// it is the current room, else on an automatic layer of depth 0 of the
// current room; -1 when there is no room, layer or the add fails.
int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent, int32_t id);
void ParticleSystem_Clear(int32_t id, bool reposition);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_ClearParticles(int32_t id);
int32_t ParticleSystem_ParticleCount(int32_t id);
void ParticleSystem_SetMatrix(int32_t id, const float m[16]);
int32_t ParticleSystem_SlotCount();
// Every live system, direct table first (the walk order of every visit). Unasserted.
template <class F>
void ParticleSystem_ForEach(F&& f);
// Statistics: live systems, highest live position (-1 none), slots.
int32_t ParticleSystem_LiveCount();
int32_t ParticleSystem_MaxIndex();
// The sorted table's capacity (2 after FreeAll) and the one-entry cache.
int32_t ParticleSystem_SortedCapacity();
const CParticleSystem* ParticleSystem_CachedSystem();
// Ids of systems whose depth changed, waiting for the end of the stage.
const std::vector<int32_t>& ParticleSystem_PendingDepthIds();
void ParticleSystem_QueueDepth(int32_t id);
// Called after every event stage: each queued system moves to its layer.
void ParticleSystem_UpdatePendingLayers();

// ---- emitters ----
int32_t ParticleEmitter_Create(int32_t systemId);
// The emitter when it exists (system found, index in range, in use).
CParticleEmitter* ParticleEmitter_Get(int32_t systemId, int32_t index);
bool ParticleEmitter_Exists(int32_t systemId, int32_t index);
void ParticleEmitter_Reset(int32_t systemId, int32_t index);
void ParticleEmitter_Destroy(int32_t systemId, int32_t index);
void ParticleEmitter_DestroyAll(int32_t systemId);
int32_t ParticleEmitter_GlobalCount();

// ---- types ----
int32_t ParticleType_Create();
CParticleType* ParticleType_Get(int32_t index);
bool ParticleType_Exists(int32_t index);
void ParticleType_Reset(int32_t index);
void ParticleType_Destroy(int32_t index);
int32_t ParticleType_Number();
int32_t ParticleType_LiveCount();
int32_t ParticleType_MaxIndex();

// ---- the tables (for the walks below and the tests) ----
struct ParticleTables {
    std::vector<CParticleSystem*> direct;
    std::vector<CParticleSystem*> sorted;
    int32_t sortedCapacity = 2;
    CParticleSystem* cache = nullptr;
    std::vector<CParticleType*> types;
    int32_t emitterCount = 0;
    std::vector<int32_t> pendingDepth;
};
extern ParticleTables g_ParticleTables;

template <class F>
void ParticleSystem_ForEach(F&& f) {
    for (size_t n = 0; n < g_ParticleTables.direct.size(); ++n)
        if (CParticleSystem* s = g_ParticleTables.direct[n]) f(s);
    for (size_t n = 0; n < g_ParticleTables.sorted.size(); ++n) f(g_ParticleTables.sorted[n]);
}
