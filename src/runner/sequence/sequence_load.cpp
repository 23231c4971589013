// The SEQN chunk and the sequence records (also those of sprites' own
// sequences), and the preparation that binds their function names.
#include <cmath>
#include <cstring>

#include "runner/code/builtins.h"
#include "runner/code/methods.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"

namespace {

// Tracks nest no deeper than this: deeper data is refused, not recursed into.
constexpr int32_t kMaxTrackDepth = 64;
// Smallest records, for bounding counts by what the chunk can hold.
constexpr uint32_t kTrackRecordBytes = 32;
constexpr uint32_t kKeyframeHeaderBytes = 20;
constexpr uint32_t kEventKeyframeBytes = 20;

bool ReadEventKeyframes(SequenceReader& r, CSequence* s, IKeyframeStore* store, bool moments) {
    const int32_t n = r.Count(kEventKeyframeBytes, moments ? "moment keyframe" : "message keyframe");
    for (int32_t i = 0; i < n && !r.Failed(); ++i) {
        float frame = r.F32();
        r.F32();  // an event keyframe always has length 0
        const bool stretch = r.I32() != 0;
        const bool disabled = r.I32() != 0;
        // Single precision: a frame just short of the end is the end.
        if (frame < s->length && frame > s->length - 0.0002f) frame = s->length;
        const int32_t channels = r.Count(8, "event channel");
        auto* map = new KeyframeChannelMap(8);
        std::vector<ZZObjectBase*> keys;
        for (int32_t c = 0; c < channels && !r.Failed(); ++c) {
            const int32_t channel = r.I32();
            if (moments) {
                auto* key = new CMomentEventKey();
                GC_PushRoot(key);
                keys.push_back(key);
                key->channel = channel;
                const int32_t names = r.I32();
                if (names > 1) r.Fail("a moment channel names " + std::to_string(names) + " functions");
                if (names > 0) key->eventName = Sequence_CopyText(r.Text("moment function name"));
                map->Insert(channel, key);
            } else {
                auto* key = new CMessageEventKey();
                GC_PushRoot(key);
                keys.push_back(key);
                key->channel = channel;
                const int32_t m = r.Count(4, "message");
                for (int32_t k = 0; k < m && !r.Failed(); ++k) key->messages.push_back(Sequence_CopyText(r.Text("message")));
                map->Insert(channel, key);
            }
        }
        if (r.Failed() || !store->AddKeyframe(frame, 0, stretch, disabled, map)) delete map;
        GC_PopRoots(int32_t(keys.size()));
    }
    return !r.Failed();
}

// The key of one channel record of a keyed track; null on a failure.
CTrackKeyBase* ReadKey(SequenceReader& r, ESequenceKey kind, CSequenceBaseTrack* track) {
    CTrackKeyBase* key = TrackKey_New(kind);
    GC_PushRoot(key);
    key->channel = r.I32();
    switch (kind) {
        case ESequenceKey::Graphic: static_cast<CGraphicTrackKey*>(key)->spriteIndex = r.I32(); break;
        case ESequenceKey::Audio: {
            auto* k = static_cast<CAudioTrackKey*>(key);
            k->soundIndex = r.I32();
            k->emitterIndex = r.I32();
            k->playbackMode = r.I32();
            break;
        }
        case ESequenceKey::Real:
        case ESequenceKey::Colour:
        case ESequenceKey::AudioEffect: {
            auto* k = static_cast<CCurveKey*>(key);
            if (kind == ESequenceKey::Real) static_cast<CRealTrackKey*>(key)->value = r.F32();
            else if (kind == ESequenceKey::AudioEffect) static_cast<CAudioEffectTrackKey*>(key)->value = r.F32();
            else static_cast<CColorTrackKey*>(key)->colour = r.U32();
            k->hasEmbeddedCurve = r.I32();
            k->curveIndex = r.I32();
            if (k->hasEmbeddedCurve != 0 && !r.Failed()) {
                k->embeddedCurve = AnimCurve_ReadEmbedded(r, false);
                if (k->embeddedCurve) GC_WriteBarrier(k, k->embeddedCurve);
            }
            break;
        }
        case ESequenceKey::Bool: static_cast<CBoolTrackKey*>(key)->value = uint8_t(r.I32() & 0xFF); break;
        case ESequenceKey::String:
            static_cast<CStringTrackKey*>(key)->value = Sequence_CopyText(r.Text("string key"));
            break;
        case ESequenceKey::Sequence: static_cast<CSequenceTrackKey*>(key)->sequenceIndex = r.I32(); break;
        case ESequenceKey::SpriteFrames: static_cast<CSpriteFramesTrackKey*>(key)->imageIndex = r.I32(); break;
        case ESequenceKey::Instance: static_cast<CInstanceTrackKey*>(key)->objectIndex = r.I32(); break;
        case ESequenceKey::Text: {
            auto* k = static_cast<CTextTrackKey*>(key);
            k->text = Sequence_CopyText(r.Text("text key"));
            k->wrap = r.I32() == 1;
            k->alignment = r.I32();
            k->fontIndex = r.I32();
            k->wrapMode = r.I32();
            k->origin = r.I32();
            break;
        }
        case ESequenceKey::Particle: static_cast<CParticleTrackKey*>(key)->particleSystemIndex = r.I32(); break;
        case ESequenceKey::MessageEvent:
        case ESequenceKey::MomentEvent: break;
    }
    (void)track;
    GC_PopRoots(1);
    return r.Failed() ? nullptr : key;
}

// The store a track's keys go into: the one at the end of its link chain
// when the chain resolves now, else its own.
IKeyframeStore* TargetStore(CSequenceBaseTrack* track) {
    if (!track->GetLinkedTrack()) return track->GetOwnKeyframeStore();
    return track->GetKeyframeStore();
}

bool ReadKeyframes(SequenceReader& r, CSequenceBaseTrack* track, ESequenceKey kind) {
    r.AlignFromFile();
    // A link to a track without keys, or with keys of another kind, leaves
    // the keys with the track that read them.
    IKeyframeStore* store = TargetStore(track);
    if (!store || store->KeyKind() != kind) store = track->GetOwnKeyframeStore();
    const bool parameter = kind == ESequenceKey::Real || kind == ESequenceKey::Colour || kind == ESequenceKey::AudioEffect;
    if (parameter) static_cast<CSequenceParameterTrack*>(track)->interpolation = r.I32();
    const int32_t n = r.Count(kKeyframeHeaderBytes, "keyframe");
    for (int32_t i = 0; i < n && !r.Failed(); ++i) {
        const float frame = r.F32();
        const float length = r.F32();
        const bool stretch = r.I32() != 0;
        const bool disabled = r.I32() != 0;
        const int32_t channels = r.Count(8, "keyframe channel");
        auto* map = new KeyframeChannelMap(8);
        std::vector<CTrackKeyBase*> keys;
        for (int32_t c = 0; c < channels && !r.Failed(); ++c) {
            CTrackKeyBase* key = ReadKey(r, kind, track);
            if (!key) break;
            GC_PushRoot(key);
            keys.push_back(key);
            map->Insert(key->channel, key);
        }
        if (r.Failed() || !store->AddKeyframe(frame, length, stretch, disabled, map)) {
            delete map;
        } else if (kind == ESequenceKey::Real) {
            for (CTrackKeyBase* k : keys)
                if (CAnimCurve* c = AnimCurveManager::GetCurve(static_cast<CRealTrackKey*>(k)->curveIndex))
                    GC_WriteBarrier(store, c);
        }
        GC_PopRoots(int32_t(keys.size()));
    }
    return !r.Failed();
}

CSequenceBaseTrack* ReadTrack(SequenceReader& r, int32_t depth) {
    if (depth > kMaxTrackDepth) {
        r.Fail("tracks nest deeper than " + std::to_string(kMaxTrackDepth));
        return nullptr;
    }
    const uint64_t start = r.pos;
    const char* model = r.Text("track model name");
    if (r.Failed()) return nullptr;
    const int32_t type = model && std::strlen(model) >= 2 ? SequenceTrack_KindOfModel(model + 2) : -1;
    if (type < 0) {
        r.Fail(std::string("a track at ") + std::to_string(start) + " has the unknown model \"" + (model ? model : "") +
               "\"");
        return nullptr;
    }
    CSequenceBaseTrack* t = SequenceTrack_New(type);
    GC_PushRoot(t);
    t->name = Sequence_CopyText(r.Text("track name"));
    t->subType = r.I32();
    t->traits = r.I32();
    t->applyOnce = r.I32() != 0;
    const int32_t g = r.Count(4, "track tag");
    const int32_t res = r.Count(4, "owned resource");
    const int32_t sub = r.Count(kTrackRecordBytes, "sub-track");
    for (int32_t i = 0; i < g && !r.Failed(); ++i) {
        const int32_t kind = r.I32();
        if (kind == TRACK_TAG_LINK) t->PutTag(new TagLink(r.I32()));
        else if (kind == TRACK_TAG_INVISIBLE) t->PutTag(new TagInvisible());
        else if (kind == TRACK_TAG_DISABLE) t->PutTag(new TagDisable());
    }
    for (int32_t i = 0; i < res && !r.Failed(); ++i) {
        const char* typeName = r.Text("resource type");
        if (typeName && std::strcmp(typeName, "KVAnimCurve") == 0)
            if (CAnimCurve* c = AnimCurve_ReadEmbedded(r, true)) t->AddOwnedCurve(c);
    }
    for (int32_t i = 0; i < sub && !r.Failed(); ++i)
        if (CSequenceBaseTrack* child = ReadTrack(r, depth + 1)) t->AddTrack(child);
    ESequenceKey kind;
    if (!r.Failed() && SequenceTrack_KeyKind(type, &kind)) ReadKeyframes(r, t, kind);
    GC_PopRoots(1);
    return r.Failed() ? nullptr : t;
}

bool ReadSequence(CSequence* s, SequenceReader& r) {
    s->name = Sequence_CopyText(r.Text("sequence name"));
    s->loopmode = r.I32();
    s->playbackSpeed = r.F32();
    s->playbackSpeedType = r.I32();
    s->length = r.F32();
    s->xorigin = float(r.I32());
    s->yorigin = float(r.I32());
    s->volume = r.F32();
    s->reserved[0] = r.U32();
    s->reserved[1] = r.U32();
    ReadEventKeyframes(r, s, s->messageEventKeyframes, false);
    const int32_t tracks = r.Count(kTrackRecordBytes, "track");
    for (int32_t i = 0; i < tracks && !r.Failed(); ++i)
        if (CSequenceBaseTrack* t = ReadTrack(r, 0)) s->AddTrack(t);
    const int32_t events = r.Count(8, "event function");
    s->eventFunctionCount = 0;
    for (int32_t i = 0; i < events && !r.Failed(); ++i) {
        const int32_t index = r.I32();
        const char* fn = r.Text("event function name");
        if (!fn || !*fn) continue;
        ++s->eventFunctionCount;
        if (index == -1) continue;
        if (index < 0 || index > 6) {
            r.Fail("an event function has the index " + std::to_string(index));
            break;
        }
        int32_t id = -1;
        if (Function_Find(fn, &id) && id != -1) s->eventFunctions.Insert(index, id);
    }
    ReadEventKeyframes(r, s, s->momentKeyframes, true);
    return !r.Failed();
}

bool ImageReader(SequenceReader* r, const uint8_t* image, uint32_t imageSize, uint64_t begin, uint64_t end) {
    r->image = image;
    r->imageSize = imageSize;
    if (!image || begin > end || end > imageSize) return false;
    r->begin = r->pos = begin;
    r->end = end;
    return true;
}

// The method value of a function id with no bound struct.
bool MethodOf(int32_t functionId, RValue* out) {
    RValue args[2];
    args[0].i64 = 0, args[0].flags = 0, args[0].kind = KIND_UNDEFINED;
    args[1].real = functionId, args[1].flags = 0, args[1].kind = KIND_REAL;
    out->i64 = 0, out->flags = 0, out->kind = KIND_UNDEFINED;
    F_Method(*out, nullptr, nullptr, 2, args);
    return RValue_GetKind(out) == KIND_OBJECT && out->obj;
}

}  // namespace

bool Sequence_ReadRecord(CSequence* sequence, uint64_t recordOffset, uint64_t chunkBegin, uint64_t chunkEnd,
                         const uint8_t* image, uint32_t imageSize, std::string* why) {
    SequenceReader r;
    if (!ImageReader(&r, image, imageSize, chunkBegin, chunkEnd)) {
        *why = "the chunk lies outside the data file";
        return false;
    }
    if (r.Seek(recordOffset, "a sequence record")) ReadSequence(sequence, r);
    if (r.Failed()) *why = r.error;
    return !r.Failed();
}

bool Sequence_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                   std::string* why) {
    SequenceManager::Reset();
    SequenceReader r;
    if (!payload || payload < image ||
        !ImageReader(&r, image, imageSize, uint64_t(payload - image), uint64_t(payload - image) + length)) {
        *why = "SEQN chunk: the chunk lies outside the data file";
        return false;
    }
    r.U32();  // not read
    const int32_t n = r.Count(4, "sequence");
    const uint64_t table = r.pos;
    std::vector<CSequence*> made;
    for (int32_t i = 0; i < n && !r.Failed(); ++i) {
        r.pos = table + 4 * uint64_t(i);
        const uint32_t at = r.U32();
        if (at == 0) {
            SequenceManager::SetSequence(i, nullptr);
            continue;
        }
        if (!r.Seek(at, "a sequence record")) break;
        auto* s = new CSequence();
        GC_PushRoot(s);
        ReadSequence(s, r);
        GC_PopRoots(1);
        if (r.Failed()) break;
        s->fromDataFile = true;
        SequenceManager::SetSequence(i, s);
        ObjectContainer_Add(s);
        made.push_back(s);
    }
    if (r.Failed()) {
        for (CSequence* s : made) ObjectContainer_Remove(s);
        SequenceManager::Reset();
        *why = "SEQN chunk: " + r.error;
        return false;
    }
    return true;
}

bool Sequences_Prepare() {
    for (int32_t i = 0; i < SequenceManager::Count(); ++i) {
        CSequence* s = SequenceManager::GetSequence(i);
        if (!s) continue;
        const auto& m = s->eventFunctions;
        for (int32_t e = 0; e < m.capacity; ++e) {
            if (!m.entries[e].hash) continue;
            const int32_t index = m.entries[e].key;
            if (index < 0 || index > 6) continue;
            RValue method;
            if (!MethodOf(m.entries[e].value, &method)) {
                RValue_Release(&method);
                continue;
            }
            s->AddObjectByName(kSequenceEventNames[index], method.obj);
            RValue_Release(&method);
        }
        for (int32_t k = 0; k < s->momentKeyframes->GetKeyframeCount(); ++k) {
            auto* key = static_cast<CMomentEventKey*>(s->momentKeyframes->GetKeyframe(k)->FirstKey());
            if (!key || !key->eventName) continue;
            int32_t id = -1;
            RValue method;
            if (Function_Find(key->eventName, &id) && id != -1 && MethodOf(id, &method)) {
                key->AddObjectByName("event", method.obj);
                GC_WriteBarrier(key, method.obj);
            }
            if (id != -1) RValue_Release(&method);
            Sequence_FreeText(&key->eventName);
        }
    }
    return true;
}

void Sequences_Shutdown() {
    SequenceInstances::Reset();
    SequenceManager::Reset();
    AnimCurveManager::Reset();
}
