// The particle floor wired into the run.
#include "runner/run/particle_wiring.h"

#include "runner/core/reftype.h"
#include "runner/data/wad.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer_manager.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"

namespace {

bool CreateForElement(CLayer*, CLayerParticleElement* element) { return ParticleResource_CreateForElement(element); }

}  // namespace

void ParticleWiring_Install() {
    g_RunHooks.particlesUpdate = ParticleSystem_UpdateAll;
    g_LayerElementHooks.createParticleSystem = CreateForElement;
    Particle_SetDeltaTimeSource([] { return g_FrameStats.deltaTime; });
    Particle_SetGameSpeedSource(GameSpeed_GetFPS);
    Ref_SetValidator(REFTYPE_PARTICLE_SYSTEM_INSTANCE, [](int32_t i) { return i >= 0 && i < ParticleSystem_SlotCount(); });
    Ref_SetValidator(REFTYPE_PARTICLE_TYPE, [](int32_t i) { return i >= 0 && i < ParticleType_Number(); });
    Ref_SetValidator(REFTYPE_PARTICLE_SYSTEM_RESOURCE, ParticleResource_Exists);
}

void ParticleWiring_Uninstall() {
    g_RunHooks.particlesUpdate = nullptr;
    g_LayerElementHooks.createParticleSystem = nullptr;
    Particle_SetDeltaTimeSource(nullptr);
    Particle_SetGameSpeedSource(nullptr);
}

bool ParticleWiring_LoadChunks() {
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("PSEM"));
        c && !ParticleEmitter_Load(c->payload, c->length, g_Wad.image, g_Wad.size))
        return false;
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("PSYS"));
        c && !ParticleSystem_Load(c->payload, c->length, g_Wad.image, g_Wad.size))
        return false;
    ParticleShapes_Load();
    return true;
}
