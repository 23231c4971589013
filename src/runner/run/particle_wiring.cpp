// The particle floor wired into the run.
#include "runner/run/particle_wiring.h"

#include "runner/core/reftype.h"
#include "runner/data/wad.h"
#include "runner/gfx/surface.h"
#include "runner/particle/builtin_effects.h"
#include "runner/particle/effect_kinds.h"
#include "runner/particle/effect_layers.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/room_views.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"

namespace {

bool CreateForElement(CLayer*, CLayerParticleElement* element) { return ParticleResource_CreateForElement(element); }

// A filter's scissor: the view being drawn, its surface whole or its port
// scaled onto the application surface.
bool FilterScissor(int32_t rect[4]) {
    const CRoom* room = Room_Current();
    if (!room || !room->viewsEnabled) return false;
    const int32_t v = View_Current();
    if (v < 0 || v >= ROOM_VIEW_COUNT) return false;
    const RoomView& view = room->views[v];
    if (view.surfaceId >= 0 && Surface_Exists(view.surfaceId)) {
        rect[0] = rect[1] = 0;
        rect[2] = Surface_GetWidth(view.surfaceId);
        rect[3] = Surface_GetHeight(view.surfaceId);
        return true;
    }
    rect[0] = int32_t(float(view.portX) * g_RoomDraw.viewScaleX);
    rect[1] = int32_t(float(view.portY) * g_RoomDraw.viewScaleY);
    rect[2] = int32_t(float(view.portWidth) * g_RoomDraw.viewScaleX);
    rect[3] = int32_t(float(view.portHeight) * g_RoomDraw.viewScaleY);
    return true;
}

bool CurrentRoomSize(int32_t* width, int32_t* height) {
    const CRoom* room = Room_Current();
    if (!room) return false;
    *width = room->width;
    *height = room->height;
    return true;
}

}  // namespace

void ParticleWiring_Install() {
    EffectsManager_SetScissorSource(FilterScissor);
    EffectCreate_SetFrameRateSource([] { return g_FrameStats.fps; });
    EffectCreate_SetRoomSizeSource(CurrentRoomSize);
    g_LayerElementHooks.createParticleSystem = CreateForElement;
    Particle_SetDeltaTimeSource([] { return g_FrameStats.deltaTime; });
    Particle_SetGameSpeedSource(GameSpeed_GetFPS);
    Ref_SetValidator(REFTYPE_PARTICLE_SYSTEM_INSTANCE, [](int32_t i) { return i >= 0 && i < ParticleSystem_SlotCount(); });
    Ref_SetValidator(REFTYPE_PARTICLE_TYPE, [](int32_t i) { return i >= 0 && i < ParticleType_Number(); });
    Ref_SetValidator(REFTYPE_PARTICLE_SYSTEM_RESOURCE, ParticleResource_Exists);
}

void ParticleWiring_Uninstall() {
    EffectsManager_SetScissorSource(nullptr);
    EffectCreate_SetFrameRateSource(nullptr);
    EffectCreate_SetRoomSizeSource(nullptr);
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
    std::string why;
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("FEDS"));
        c && !EffectsManager_Load(c->payload, c->length, g_Wad.image, g_Wad.size, &why))
        return Wad_Fail("%s", why.c_str());
    return true;
}
