// Where particle systems sit in the room: the layer element (kind 6) that
// draws each system, depth changes, moves to another layer, and what room
// end and room start do with them. Main thread only.
#pragma once
#include <cstdint>

struct CParticleSystem;
struct CLayerParticleElement;

// A new particle element added for a system about to be made: on the layer
// of that id in the target room when that room is the current room, on an
// automatic layer of depth 0 of the current room for layer -1 or another
// room. Null (the element removed) when there is no such room or layer or
// the add fails.
CLayerParticleElement* ParticleLayers_NewElement(int32_t layerId);
// After a reset: a system whose element or layer is gone, or whose layer is
// not at depth 0, moves to an automatic layer of depth 0.
void ParticleLayers_Reposition(CParticleSystem* system);
// Removes the system's element from the current room (when it is linked).
void ParticleLayers_RemoveElement(CParticleSystem* system);

void ParticleSystem_SetDepth(int32_t id, float depth);
// Moves a system to an automatic layer of its depth.
void ParticleSystem_UpdateLayer(int32_t id);
// Moves a system to a layer of the target room; when that fails it goes to
// an automatic layer of its depth, so it is still drawn.
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);

// Room end: non-persistent systems go, persistent ones leave their element
// and remember their layer's name. Room start: those come back on a layer of
// that name (made at their depth when missing) or an automatic layer.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
