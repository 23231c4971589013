#include "runner/run/sequence_wiring.h"

#include <string>

#include "runner/base/error_raise.h"
#include "runner/data/wad.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_functions.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/sprite/sprite.h"

bool SequenceWiring_LoadChunks() {
    std::string why;
    AnimCurveManager::Reset();
    SequenceManager::Reset();
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("ACRV"));
        c && !AnimCurve_Load(c->payload, c->length, g_Wad.image, g_Wad.size, &why))
        return Wad_Fail("%s", why.c_str());
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("SEQN"));
        c && !Sequence_Load(c->payload, c->length, g_Wad.image, g_Wad.size, &why))
        return Wad_Fail("%s", why.c_str());
    // The rooms were read before the sequences existed: their sequence layers now.
    for (int32_t i = 0; i < Room_Number(); ++i)
        if (CRoom* room = Room_Find(i)) room->AddSequenceLayerFromData();
    const WadChunk* sprites = Wad_FindKeptChunk(Wad_MakeTag("SPRT"));
    if (!sprites) return true;
    const uint64_t begin = uint64_t(sprites->payload - g_Wad.image), end = begin + sprites->length;
    for (int32_t i = 0; i < Sprite_TableSize(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (!s || !s->sequence) continue;
        if (!Sprite_ReadOwnSequence(s, begin, end, g_Wad.image, g_Wad.size, &why))
            return Wad_Fail("SPRT chunk: the sequence of sprite %d: %s", i, why.c_str());
    }
    return true;
}

namespace {

// sequence_instance_override_object on a running instance; one whose
// sequence went is not valid.
void OverrideInstanceObject(ZZObjectBase* instance, int32_t object, int32_t replacement) {
    if (!SequenceInstance_OverrideObject(static_cast<CSequenceInstance*>(instance), object, replacement))
        Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
}

}  // namespace

void SequenceWiring_Install() {
    Sequences_InstallAssetLookups();
    Sequence_SetGameSpeedSource(GameSpeed_GetFPS);
    g_LayerElementHooks.createSequenceInstance = SequenceManager_CreateElementInstance;
    g_LayerElementHooks.destroySequenceInstance = SequenceManager_DestroyElementInstance;
    g_LayerElementHooks.stepSpriteSequence = Sequence_StepSpriteElement;
    SequenceFunctions_SetInstanceOverride(OverrideInstanceObject);
}
