// The sequence object model: what a new object reads, change stamps, track
// ids and tags, the struct class names scripts see.
#include <gtest/gtest.h>

#include "runner/sequence/sequence.h"
#include "sequence/sequence_support.h"

namespace {

class SequenceObjects : public SequenceTest {};

TEST_F(SequenceObjects, ANewSequenceReadsItsDefaults) {
    const int32_t before = g_SequenceChangeCounter;
    auto* s = new CSequence();
    GC_PushRoot(s);
    // The sequence and its two stores each take a stamp.
    EXPECT_EQ(g_SequenceChangeCounter - before, 3);
    EXPECT_EQ(SequenceNumber(s, "playbackSpeed"), 30);
    EXPECT_EQ(SequenceNumber(s, "volume"), 1);
    EXPECT_EQ(SequenceNumber(s, "loopmode"), 0);
    EXPECT_EQ(SequenceNumber(s, "length"), 0);
    RValue* tracks = SequenceProperty(s, "tracks");
    ASSERT_EQ(RValue_GetKind(tracks), KIND_ARRAY);
    EXPECT_EQ(tracks->arr->length, 0);
    for (const char* name : kSequenceEventNames) {
        RValue* v = s->FindVarByName(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->real, -1) << name;
    }
    EXPECT_STREQ(s->className, "Sequence");
    GC_PopRoots(1);
}

TEST_F(SequenceObjects, StampsMoveByOnePerObjectAndOnlyForward) {
    auto* a = new CBoolTrackKey();
    auto* b = new CBoolTrackKey();
    EXPECT_EQ(b->changeStamp - a->changeStamp, 1);
    EXPECT_EQ(a->changeStamp, a->checkedStamp);
    EXPECT_FALSE(a->IsChangedSince(a->changeStamp));
    const int32_t old = a->changeStamp;
    a->MarkChanged();
    EXPECT_TRUE(a->IsChangedSince(old));
    EXPECT_GT(a->changeStamp, b->changeStamp);
}

TEST_F(SequenceObjects, TrackIdsCountUpAndLinksResolveOnceTheTargetExists) {
    CSequenceBaseTrack* first = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* second = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    EXPECT_EQ(second->id, first->id + 1);
    EXPECT_EQ(TrackIdMap_Find(first->id), first);

    // A link to the id the next track will take.
    const int32_t future = TrackId_Next();
    second->PutTag(new TagLink(future));
    EXPECT_EQ(second->GetLinkedTrack(), nullptr);
    EXPECT_EQ(SequenceNumber(second, "linked"), 0);
    CSequenceBaseTrack* target = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    ASSERT_EQ(target->id, future);
    EXPECT_EQ(second->GetLinkedTrack(), target);
    EXPECT_EQ(SequenceNumber(second, "linked"), 1);
    // Keys of a linked track come from the target's store.
    EXPECT_EQ(second->GetKeyframeStore(), target->GetOwnKeyframeStore());
}

TEST_F(SequenceObjects, ALinkCycleEndsWhereItCloses) {
    CSequenceBaseTrack* a = SequenceTrack_New(SEQ_TRACK_REAL);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQ_TRACK_REAL);
    a->PutTag(new TagLink(b->id));
    b->PutTag(new TagLink(a->id));
    EXPECT_EQ(a->GetKeyframeStore(), b->GetOwnKeyframeStore());
    EXPECT_EQ(b->GetKeyframeStore(), a->GetOwnKeyframeStore());
}

TEST_F(SequenceObjects, HiddenAndDisabledTagsAndALaterTagOfAKindReplaces) {
    CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_BOOL);
    EXPECT_EQ(SequenceNumber(t, "visible"), 1);
    EXPECT_EQ(SequenceNumber(t, "enabled"), 1);
    t->PutTag(new TagInvisible());
    t->PutTag(new TagDisable());
    t->PutTag(new TagDisable());
    EXPECT_EQ(t->tags->count, 2);
    EXPECT_EQ(SequenceNumber(t, "visible"), 0);
    EXPECT_EQ(SequenceNumber(t, "enabled"), 0);
}

TEST_F(SequenceObjects, ClassNamesStoresAndKeysOfEveryTrackKind) {
    struct Row {
        int32_t type;
        const char* className;
        const char* prototypeName;
        bool hasStore;
    };
    const Row rows[] = {
        {SEQ_TRACK_GRAPHIC, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_AUDIO, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_REAL, "SequenceRealTrack", "SequenceRealTrackPrototype", true},
        {SEQ_TRACK_COLOUR, "SequenceColourTrack", "SequenceColourPrototype", true},
        {SEQ_TRACK_BOOL, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_STRING, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_SEQUENCE, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_CLIPMASK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", false},
        {SEQ_TRACK_CLIPMASK_MASK, "SequenceTrack", "SequenceTrackPrototype", false},
        {SEQ_TRACK_CLIPMASK_SUBJECT, "SequenceTrack", "SequenceTrackPrototype", false},
        {SEQ_TRACK_GROUP, "SequenceTrack", "SequenceTrackPrototype", false},
        {SEQ_TRACK_SPRITE_FRAMES, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_INSTANCE, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_TEXT, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_PARTICLE, "SequenceTrack", "SequenceTrackPrototype", true},
        {SEQ_TRACK_AUDIO_EFFECT, "SequenceAudioEffectTrack", "SequenceAudioEffectTrackPrototype", true},
    };
    for (const Row& r : rows) {
        CSequenceBaseTrack* t = SequenceTrack_New(r.type);
        ASSERT_NE(t, nullptr) << r.type;
        EXPECT_EQ(t->type, r.type);
        EXPECT_EQ(t->objectKind, OBJECT_KIND_SEQUENCE_TRACK);
        EXPECT_STREQ(t->className, r.className) << r.type;
        ASSERT_NE(t->prototype, nullptr);
        EXPECT_STREQ(t->prototype->className, r.prototypeName) << r.type;
        EXPECT_EQ(t->GetOwnKeyframeStore() != nullptr, r.hasStore) << r.type;
        ESequenceKey kind;
        if (r.hasStore) {
            ASSERT_TRUE(SequenceTrack_KeyKind(r.type, &kind));
            EXPECT_EQ(t->GetOwnKeyframeStore()->KeyKind(), kind);
            EXPECT_EQ(t->GetOwnKeyframeStore()->objectKind, OBJECT_KIND_KEYFRAME_STORE);
        }
    }
    EXPECT_EQ(SequenceTrack_New(12), nullptr);
    EXPECT_EQ(SequenceTrack_KindOfModel("GroupTrack"), SEQ_TRACK_GROUP);
    EXPECT_EQ(SequenceTrack_KindOfModel("groupTrack"), -1);
}

TEST_F(SequenceObjects, AMomentKeyHasItsOwnEventVariableAndNoEventProperty) {
    auto* key = new CMomentEventKey();
    EXPECT_STREQ(key->className, "SequenceKeyframeData");
    const RValue* own = key->FindVarByName("event");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->real, -1);
    ASSERT_NE(key->prototype, nullptr);
    EXPECT_EQ(key->prototype->FindVarByName("event"), nullptr);
    EXPECT_EQ(key->channel, -1);
}

TEST_F(SequenceObjects, TracksAddAtTheFrontUnlessAskedAndLeaveTheirOldParent) {
    auto* s = new CSequence();
    GC_PushRoot(s);
    CSequenceBaseTrack* a = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* c = SequenceTrack_New(SEQ_TRACK_GROUP);
    s->AddTrack(a), s->AddTrack(b), s->AddTrack(c, true);
    EXPECT_EQ(s->Tracks(), (std::vector<CSequenceBaseTrack*>{b, a, c}));
    a->AddTrack(c);
    EXPECT_EQ(s->Tracks(), (std::vector<CSequenceBaseTrack*>{b, a}));
    EXPECT_EQ(c->parent, a);
    EXPECT_EQ(a->firstChild, c);
    s->RemoveTrack(b);
    EXPECT_EQ(s->Tracks(), (std::vector<CSequenceBaseTrack*>{a}));
    EXPECT_EQ(b->parent, nullptr);
    GC_PopRoots(1);
}

TEST_F(SequenceObjects, WrapHeadPositionByLoopMode) {
    struct Row {
        int32_t mode;
        float head, direction;
        float head2, direction2;
        bool finished, wrapped;
    };
    const Row rows[] = {
        {0, -1, -1, 0, -1, true, true},   {0, 12, 1, 10, 1, true, true},   {0, 12, 0, 10, 0, false, false},
        {0, 5, 1, 5, 1, false, false},    {1, 12, 1, 2, 1, false, true},   {1, -3, -1, 7, -1, false, true},
        {2, 12, 1, 8, -1, false, true},   {2, 23, 1, 3, 1, false, true},   {2, -2, -1, 2, 1, false, true},
        {5, 40, 1, 40, 1, false, false},
    };
    CSequence s;
    s.length = 10;
    for (const Row& r : rows) {
        s.loopmode = r.mode;
        float head = r.head, direction = r.direction;
        bool finished = true, wrapped = false;
        s.WrapHeadPosition(&head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, r.head2) << r.mode << " " << r.head;
        EXPECT_EQ(direction, r.direction2) << r.mode << " " << r.head;
        EXPECT_EQ(finished, r.finished) << r.mode << " " << r.head;
        EXPECT_EQ(wrapped, r.wrapped) << r.mode << " " << r.head;
    }
    // No length: no division by it.
    s.length = 0;
    s.loopmode = 2;
    float head = 3, direction = 1;
    bool finished, wrapped = false;
    s.WrapHeadPosition(&head, &direction, &finished, &wrapped);
    EXPECT_EQ(head, 0);
}

}  // namespace
