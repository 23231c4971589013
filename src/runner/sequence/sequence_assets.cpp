#include "runner/sequence/sequence_assets.h"

#include <cmath>

#include "runner/base/asset.h"
#include "runner/core/gc.h"
#include "runner/room/layer.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/sprite/sprite.h"

namespace {

const char* SequenceName(int32_t index) { return Sequence_GetName(index); }
int32_t FindSequence(const char* name) { return SequenceManager::FindSequenceByName(name); }
void ListSequences(std::vector<int32_t>* out) {
    for (int32_t i = 0; i < SequenceManager::Count(); ++i)
        if (SequenceManager::GetSequence(i)) out->push_back(i);
}
const char* CurveName(int32_t index) { return AnimCurveManager::GetCurveName(index); }
int32_t FindCurve(const char* name) { return AnimCurveManager::FindCurveByName(name); }
void ListCurves(std::vector<int32_t>* out) { AnimCurveManager::ListCurves(out); }

}  // namespace

void Sequences_InstallAssetLookups() {
    Asset_SetLookup(ASSET_SEQUENCE, {SequenceName, FindSequence, ListSequences});
    Asset_SetLookup(ASSET_ANIMCURVE, {CurveName, FindCurve, ListCurves});
}

bool Sprite_ReadOwnSequence(CSprite* sprite, uint64_t chunkBegin, uint64_t chunkEnd, const uint8_t* image,
                            uint32_t imageSize, std::string* why) {
    if (!sprite || !sprite->sequence || !image) return true;
    auto* s = new CSequence();
    GC_PushRoot(s);
    const bool ok =
        Sequence_ReadRecord(s, uint64_t(sprite->sequence - image), chunkBegin, chunkEnd, image, imageSize, why);
    GC_PopRoots(1);
    if (!ok) return false;
    s->fromDataFile = true;
    sprite->originX = int32_t(std::trunc(s->xorigin));
    sprite->originY = int32_t(std::trunc(s->yorigin));
    ObjectContainer_Add(s);
    sprite->ownSequence = s;
    return true;
}

CSequence* Sprite_OwnSequence(const CSprite* sprite) {
    return sprite ? SequenceObject_As<CSequence>(sprite->ownSequence, OBJECT_KIND_SEQUENCE) : nullptr;
}

CSequenceBaseTrack* Sprite_FramesTrack(const CSprite* sprite) {
    CSequence* s = Sprite_OwnSequence(sprite);
    CSequenceBaseTrack* t = s ? s->firstTrack : nullptr;
    return t && t->type == SEQ_TRACK_SPRITE_FRAMES && t->GetKeyCount() > 0 ? t : nullptr;
}

namespace {

// The head position that shows image index `image`: the keyframe of its
// whole part (0.00001 short of the next counts as the next), plus the
// fraction over that keyframe's length.
float HeadForImage(const CSequence* s, IKeyframeStore* store, float image) {
    const int32_t n = store->GetKeyframeCount();
    const float whole = std::floor(image + 0.00001f);
    int32_t k = int32_t(std::fmod(double(whole), double(n)));
    if (k < 0) k += n;
    float fraction = image - whole;
    if (fraction < 0) fraction = 0;
    const KeyframeBase* kf = store->GetKeyframe(k);
    float span = store->EffectiveLength(k, s->length);
    if (!kf->stretch) span = kf->length;
    if (!(span > 0)) span = 1;
    return kf->frame + fraction * span;
}

}  // namespace

bool Sequence_AnimateSprite(const CSprite* sprite, float imageSpeed, double gameSpeed, SequenceSpriteStep* step) {
    CSequence* s = Sprite_OwnSequence(sprite);
    CSequenceBaseTrack* track = Sprite_FramesTrack(sprite);
    if (!s || !track) return false;
    IKeyframeStore* store = track->GetKeyframeStore();
    bool ended = false;
    // Moves the head and takes the frame at it.
    auto setHead = [&](float position) {
        float direction = step->speedFactor < 0 ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        s->WrapHeadPosition(&position, &direction, &finished, &wrapped);
        if (s->loopmode == 2) step->speedFactor = std::fabs(step->speedFactor) * direction;
        step->head = position;
        const float frame = track->FrameAtPosition(position);
        if (frame >= 0) step->imageIndex = frame;
        return wrapped;
    };
    const float shown = track->FrameAtPosition(step->head);
    if (std::fabs(step->imageIndex - shown) > 0.00001f) setHead(HeadForImage(s, store, step->imageIndex));
    double speed = s->playbackSpeed;
    if (s->playbackSpeedType == 0) speed = gameSpeed > 0 ? speed / gameSpeed : 0;
    ended = setHead(step->head + float(double(imageSpeed) * step->speedFactor * speed));
    return ended;
}

bool Sequence_StepSpriteElement(CLayerSpriteElement* element, double gameSpeed) {
    const CSprite* sprite = Sprite_Get(element->sprite);
    CSequence* s = Sprite_OwnSequence(sprite);
    if (!s) return false;
    // Sprite speed type 1 counts frames per game frame; any other, frames per second.
    const double per = sprite->playbackSpeedType == 1 ? 1.0 : gameSpeed;
    const float from = element->sequenceHead, direction = element->headDirection;
    float head = from;
    if (per != 0) {
        const double step = double(sprite->playbackSpeed) / per * direction * element->imageSpeed;
        if (std::isfinite(step)) head += float(step);
    }
    float newDirection = direction;
    bool finished = false, wrapped = false;
    s->WrapHeadPosition(&head, &newDirection, &finished, &wrapped);
    element->sequenceHead = head;
    element->headDirection = newDirection;
    if (s->firstTrack && s->firstTrack->type == SEQ_TRACK_SPRITE_FRAMES)
        element->imageIndex = s->firstTrack->FrameAtPosition(head);
    Sequence_QueueBroadcastMessages(s, element->id, gameSpeed, element->imageSpeed, direction, from, head);
    return true;
}
