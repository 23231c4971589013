#include "runner/sequence/sprite_sequence_info.h"

#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/draw/sprite_info_functions.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"

namespace {

bool Speed(const CSprite* sprite, float* speed, int32_t* type) {
    const CSequence* s = Sprite_OwnSequence(sprite);
    if (!s) return false;
    *speed = s->playbackSpeed;
    *type = s->playbackSpeedType;
    return true;
}

void AddUndefined(ZZObjectBase* o, const char* name) {
    RValue u;
    RValue_InitUnset(&u);
    u.kind = KIND_UNDEFINED;
    o->AddRValueByName(name, &u);
}

// Appends a filled struct to the array and lets the caller's hold go.
void Finish(ArrayRecord* array, RValue* item) {
    ArrayRecord_Append(array, item);
    RValue_Release(item);
}

// One struct per message of every key, keyframes in order: "frame" and
// "message" (undefined for a message without text). A keyframe without a
// key adds nothing.
void AddMessages(const CSequence* s, ZZObjectBase* info) {
    const IKeyframeStore* store = s->messageEventKeyframes;
    if (!store || store->GetKeyframeCount() == 0) {
        AddUndefined(info, "messages");
        return;
    }
    RValue messages{};
    ArrayRecord* array = RValue_NewOwnedArray(&messages);
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) {
        const KeyframeBase* k = store->GetKeyframe(i);
        if (!k->channels) continue;
        for (int32_t c = 0; c < k->channels->capacity; ++c) {
            const auto& e = k->channels->entries[c];
            if (!e.hash || !e.value || e.value->KeyKind() != ESequenceKey::MessageEvent) continue;
            for (const char* text : static_cast<const CMessageEventKey*>(e.value)->messages) {
                RValue item;
                ZZObjectBase* o = RValue_NewStruct(&item);
                o->AddRealByName("frame", k->frame);
                if (text) o->AddStringByName("message", text);
                else AddUndefined(o, "message");
                Finish(array, &item);
            }
        }
    }
    info->AddRValueByName("messages", &messages);
    RValue_Release(&messages);
}

// One struct per keyframe of the first track whose key shows a frame:
// "frame", "duration" and "image_index".
void AddFrameInfo(const CSequence* s, ZZObjectBase* info) {
    CSequenceBaseTrack* track = s->firstTrack;
    IKeyframeStore* store = track ? track->GetKeyframeStore() : nullptr;
    if (!store) {
        AddUndefined(info, "frame_info");
        return;
    }
    RValue frames{};
    ArrayRecord* array = RValue_NewOwnedArray(&frames);
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) {
        const KeyframeBase* k = store->GetKeyframe(i);
        const CTrackKeyBase* key = k->FirstKey();
        if (!key || key->KeyKind() != ESequenceKey::SpriteFrames) continue;
        RValue item;
        ZZObjectBase* o = RValue_NewStruct(&item);
        o->AddRealByName("frame", k->frame);
        o->AddRealByName("duration", k->length);
        o->AddRealByName("image_index", static_cast<const CSpriteFramesTrackKey*>(key)->imageIndex);
        Finish(array, &item);
    }
    info->AddRValueByName("frame_info", &frames);
    RValue_Release(&frames);
}

void AddArrays(const CSprite* sprite, ZZObjectBase* info) {
    const CSequence* s = Sprite_OwnSequence(sprite);
    if (!s) return;
    AddMessages(s, info);
    AddFrameInfo(s, info);
}

}  // namespace

void SpriteSequenceInfo_Install() {
    SpriteSequenceInfoReader reader;
    reader.speed = Speed;
    reader.addArrays = AddArrays;
    SpriteInfo_SetSequenceReader(reader);
}
