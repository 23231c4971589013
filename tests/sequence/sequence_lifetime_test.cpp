// Sequence objects under the collector: whatever a sequence in the table, or
// a script's variable, reaches stays; the rest is freed, and a freed track
// leaves the track-id map.
#include <gtest/gtest.h>

#include "runner/core/object_kinds.h"
#include "runner/particle/particle.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"
#include "sequence/sequence_support.h"

namespace {

class SequenceLifetime : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        SequenceManager::Reset();
        AnimCurveManager::Reset();
    }
    void TearDown() override {
        SequenceManager::Reset();
        AnimCurveManager::Reset();
        SequenceTest::TearDown();
    }
    // A weak reference to the object, itself kept by a global variable.
    CWeakRef* Watch(ZZObjectBase* target) {
        auto* watch = new CWeakRef();
        GC_GetGlobalObject()->AddObjectByName(("watch" + std::to_string(watches_++)).c_str(), watch);
        watch->Bind(target);
        return watch;
    }
    int watches_ = 0;
};

// A real track with one keyframe whose key follows an embedded curve.
struct Keyed {
    CSequenceBaseTrack* track;
    KeyframeBase* keyframe;
    CRealTrackKey* key;
    CAnimCurve* curve;
};
Keyed NewKeyed() {
    Keyed k;
    k.track = SequenceTrack_New(SEQ_TRACK_REAL);
    k.keyframe = Keyframe_New(ESequenceKey::Real);
    k.key = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
    k.curve = new CAnimCurve();
    k.key->embeddedCurve = k.curve;
    k.key->hasEmbeddedCurve = 1;
    k.keyframe->channels->Insert(0, k.key);
    k.track->GetKeyframeStore()->keyframes.push_back(k.keyframe);
    return k;
}

TEST_F(SequenceLifetime, ReachableObjectsStayAndTheRestGoOnce) {
    CSequence* s = SequenceManager::CreateSequence();
    const Keyed first = NewKeyed();
    CSequenceBaseTrack* second = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* sub = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    second->AddTrack(sub);
    s->AddTrack(first.track, true);
    s->AddTrack(second, true);
    // A track a script holds after its sequence went keeps its store, keys
    // and the tracks after it.
    const Keyed held = NewKeyed();
    CSequenceBaseTrack* after = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequence* other = SequenceManager::CreateSequence();
    other->AddTrack(held.track, true);
    other->AddTrack(after, true);
    GC_GetGlobalObject()->AddObjectByName("held", held.track);
    const Keyed loose = NewKeyed();
    const int32_t looseId = loose.track->id;

    CWeakRef* w[] = {Watch(first.track), Watch(first.keyframe), Watch(first.key),     Watch(first.curve),
                     Watch(second),      Watch(sub),            Watch(held.keyframe), Watch(held.key),
                     Watch(held.curve),  Watch(after),          Watch(other),         Watch(loose.track),
                     Watch(loose.key),   Watch(loose.curve)};
    SequenceManager::DestroySequence(other);
    GC_CollectFull();
    for (int i = 0; i < 11; ++i) EXPECT_NE(w[i]->target, nullptr) << i;
    // The held track reaches its old sequence through its parent.
    for (int i = 11; i < 14; ++i) EXPECT_EQ(w[i]->target, nullptr) << i;
    EXPECT_EQ(TrackIdMap_Find(looseId), nullptr);
    EXPECT_EQ(TrackIdMap_Find(first.track->id), first.track);

    // Destroyed, the sequence goes with all it held; the held track stays.
    SequenceManager::DestroySequence(s);
    EXPECT_FALSE(SequenceManager::SequenceExists(s));
    GC_CollectFull();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i]->target, nullptr) << i;
    for (int i = 6; i < 11; ++i) EXPECT_NE(w[i]->target, nullptr) << i;
    GC_GetGlobalObject()->AddRealByName("held", 0);
    GC_CollectFull();
    for (int i = 6; i < 11; ++i) EXPECT_EQ(w[i]->target, nullptr) << i;
}

// Whole-array writes leave no stale links behind: the old tracks are
// unlinked first, so writing them again in any order keeps one clean list.
TEST_F(SequenceLifetime, RewritingTracksKeepsTheListWhole) {
    CSequence* s = SequenceManager::CreateSequence();
    CSequenceBaseTrack* t[3];
    for (CSequenceBaseTrack*& x : t) s->AddTrack(x = SequenceTrack_New(SEQ_TRACK_GRAPHIC), true);
    SequenceTrackList_Detach(s);
    for (CSequenceBaseTrack* x : t) EXPECT_TRUE(!x->parent && !x->next && !x->prev);
    s->AddTrack(t[2]);
    s->AddTrack(t[0]);
    EXPECT_EQ(s->firstTrack, t[0]);
    EXPECT_EQ(s->lastTrack, t[2]);
    EXPECT_EQ(t[0]->next, t[2]);
    EXPECT_EQ(t[2]->prev, t[0]);
    EXPECT_EQ(t[1]->parent, nullptr);
    GC_CollectFull();
}


// An audio track keeps the bus its playback made, an audio-effect track its
// effect struct; freeing either track touches neither (they go by the
// collector on their own, their releases are their owner's).
TEST_F(SequenceLifetime, AudioTracksKeepTheirBusAndEffect) {
    CSequence* s = SequenceManager::CreateSequence();
    auto* audio = static_cast<CSequenceAudioTrack*>(SequenceTrack_New(SEQ_TRACK_AUDIO));
    auto* effect = static_cast<CSequenceAudioEffectTrack*>(SequenceTrack_New(SEQ_TRACK_AUDIO_EFFECT));
    audio->AddTrack(effect);
    s->AddTrack(audio);
    ZZObjectBase* bus;
    JS_NewStruct(&bus);
    audio->bus = bus;
    GC_WriteBarrier(audio, bus);
    ZZObjectBase* fx;
    JS_NewStruct(&fx);
    effect->effect = fx;
    GC_WriteBarrier(effect, fx);
    CWeakRef* busWatch = Watch(bus);
    CWeakRef* fxWatch = Watch(fx);
    GC_CollectFull();
    EXPECT_EQ(busWatch->target, bus);
    EXPECT_EQ(fxWatch->target, fx);
    SequenceManager::DestroySequence(s);
    GC_CollectFull();
    EXPECT_EQ(busWatch->target, nullptr);
    EXPECT_EQ(fxWatch->target, nullptr);
}


// A track's own curves sit in the curve table (the object container keeps
// them there): once the track is freed they leave it and go too.
TEST_F(SequenceLifetime, AFreedTrackTakesItsCurvesOutOfTheTable) {
    CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_REAL);
    CAnimCurve* c = AnimCurveManager::NewCurve();
    t->AddOwnedCurve(c);
    const int32_t slot = c->index;
    GC_GetGlobalObject()->AddObjectByName("track", t);
    CWeakRef* watch = Watch(c);
    GC_CollectFull();
    EXPECT_EQ(AnimCurveManager::GetCurve(slot), c);
    GC_GetGlobalObject()->AddRealByName("track", 0);
    GC_CollectFull();
    GC_CollectFull();
    EXPECT_EQ(AnimCurveManager::GetCurve(slot), nullptr);
    EXPECT_EQ(watch->target, nullptr);
}

// An instance that leaves its table without being destroyed (a new game lets
// every instance go) is freed by the collector: its particle systems go then,
// on the main thread, and no id it held is destroyed twice.
TEST_F(SequenceLifetime, AFreedInstanceDestroysTheSystemsItOwns) {
    CSequenceInstance* inst = SequenceInstances::Create();
    const int32_t system = ParticleSystem_Create(-1, false, nullptr, -1);
    ASSERT_NE(ParticleSystem_Find(system), nullptr);
    inst->particleSystems.entries.push_back({EvaluationPath{}, ParticleSlot{nullptr, system}});
    CWeakRef* watch = Watch(inst);
    ObjectContainer_Remove(inst);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_EQ(ParticleSystem_Find(system), nullptr);
    // Its table slot went with it (a reset would otherwise read it freed).
    EXPECT_EQ(SequenceInstances::Count(), 0);

    // Let go by a reset: what it held went with the room, and an id taken
    // again meanwhile is left alone when the collector frees it.
    inst = SequenceInstances::Create();
    const int32_t first = ParticleSystem_Create(-1, false, nullptr, -1);
    inst->particleSystems.entries.push_back({EvaluationPath{}, ParticleSlot{nullptr, first}});
    watch = Watch(inst);
    SequenceInstances::Reset();
    ParticleSystem_Destroy(first);
    const int32_t again = ParticleSystem_Create(-1, false, nullptr, first);
    ASSERT_EQ(again, first);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_NE(ParticleSystem_Find(again), nullptr);
    ParticleSystem_Destroy(again);
}

// At shutdown the curve table lets go of every curve, and a track and its
// own curves die in one forced collection: the curve, made after the track,
// is freed first, and the track's release must not read it (the memory
// checkers and the sanitizer build see such a read).
TEST_F(SequenceLifetime, ATrackAndItsCurvesFreedInOneSweepAtShutdown) {
    CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_REAL);
    GC_GetGlobalObject()->AddObjectByName("track", t);
    CAnimCurve* owned = AnimCurveManager::NewCurve();
    t->AddOwnedCurve(owned);
    CWeakRef* watch = Watch(owned);
    AnimCurveManager::Reset();
    GC_GetGlobalObject()->AddRealByName("track", 0);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
    // A curve made afterwards takes the first slot and stays.
    CAnimCurve* fresh = AnimCurveManager::NewCurve();
    GC_CollectFull();
    EXPECT_EQ(AnimCurveManager::GetCurve(fresh->index), fresh);
}

}  // namespace
