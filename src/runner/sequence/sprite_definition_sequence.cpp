#include "runner/sequence/sprite_definition_sequence.h"

#include "runner/core/gc.h"
#include "runner/core/value_convert.h"
#include "runner/sequence/sequence.h"
#include "runner/sprite/sprite.h"

namespace {

// Adds a keyframe holding `key` (rooted by the caller, unrooted here) on
// channel 0; a frame already keyed is refused by the store and the key is
// left to the collector.
void AddKeyed(IKeyframeStore* store, float frame, float length, CTrackKeyBase* key) {
    auto* map = new KeyframeChannelMap(8);
    map->Insert(0, key);
    if (!store->AddKeyframe(frame, length, false, false, map)) delete map;
    GC_PopRoots(1);
}

}  // namespace

void Sprite_BuildDefinitionSequence(CSprite* sprite, const std::vector<SpriteDefinitionMessage>& messages,
                                    const std::vector<SpriteDefinitionFrameInfo>& frameInfo) {
    if (!sprite) return;
    auto* s = new CSequence();
    GC_PushRoot(s);
    s->loopmode = 1;
    s->playbackSpeed = sprite->playbackSpeed;
    s->playbackSpeedType = sprite->playbackSpeedType;
    s->length = float(sprite->numFrames);
    s->xorigin = float(sprite->originX);
    s->yorigin = float(sprite->originY);
    // The sequence record's two spare words carry the sprite's size.
    s->reserved[0] = uint32_t(sprite->width);
    s->reserved[1] = uint32_t(sprite->height);
    s->volume = 1;

    for (size_t i = 0; i < messages.size();) {
        size_t end = i;
        while (end < messages.size() && messages[end].frame == messages[i].frame) ++end;
        auto* key = new CMessageEventKey();
        GC_PushRoot(key);
        // A frame beyond the int range (the definition's number) keeps a
        // defined channel: the lowest integer, as the machine gives it.
        key->channel = Double_TruncToInt32(messages[i].frame);
        for (size_t m = i; m < end; ++m)
            key->messages.push_back(messages[m].hasText ? Sequence_CopyText(messages[m].text.c_str()) : nullptr);
        AddKeyed(s->messageEventKeyframes, messages[i].frame, 0, key);
        i = end;
    }

    CSequenceBaseTrack* track = SequenceTrack_New(SEQ_TRACK_SPRITE_FRAMES);
    GC_PushRoot(track);
    IKeyframeStore* store = track->GetOwnKeyframeStore();
    auto framesKey = [](int32_t image) {
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(ESequenceKey::SpriteFrames));
        key->channel = 0;
        key->imageIndex = image;
        GC_PushRoot(key);
        return key;
    };
    if (!frameInfo.empty()) {
        for (const SpriteDefinitionFrameInfo& f : frameInfo) AddKeyed(store, f.frame, f.duration, framesKey(f.imageIndex));
    } else {
        for (int32_t k = 0; k < sprite->numFrames; ++k) AddKeyed(store, float(k), 1, framesKey(k));
    }
    s->AddTrack(track, true);
    GC_PopRoots(1);

    if (sprite->ownSequence) ObjectContainer_Remove(sprite->ownSequence);
    ObjectContainer_Add(s);
    sprite->ownSequence = s;
    GC_PopRoots(1);
}

void SpriteDefinitionSequences_Install() { TextureGroup_SetSequenceBuilder(Sprite_BuildDefinitionSequence); }
