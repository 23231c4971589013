// The SEQN reader: sequence records written by wadkit and read back, one row
// per rule of the record layout, and chunks that break it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "runner/sequence/sequence.h"
#include "sequence/sequence_support.h"
#include "wadkit.h"

namespace {

class SequenceLoadTest : public SequenceTest {
protected:
    void TearDown() override {
        SequenceManager::Reset();
        AnimCurveManager::Reset();
        SequenceTest::TearDown();
    }
};

WadImage Image(const std::vector<WadCurve>& curves, const std::vector<WadSequence>& sequences) {
    CWadWriter w;
    w.AddHeader(WadHeader{});
    w.AddStrings();
    if (!curves.empty()) w.AddCurves(curves);
    w.AddSequences(sequences);
    return w.Build();
}

bool Load(const WadImage& img, std::string* why) {
    if (const WadChunkInfo* c = img.Find("ACRV"))
        if (!AnimCurve_Load(img.bytes.data() + c->payload, c->length, img.bytes.data(), uint32_t(img.bytes.size()), why))
            return false;
    const WadChunkInfo* c = img.Find("SEQN");
    return Sequence_Load(img.bytes.data() + c->payload, c->length, img.bytes.data(), uint32_t(img.bytes.size()), why);
}

WadSeqWord I(int32_t v) {
    WadSeqWord w;
    w.bits = uint32_t(v);
    return w;
}
WadSeqWord F(float v) {
    WadSeqWord w;
    std::memcpy(&w.bits, &v, 4);
    return w;
}
WadSeqWord S(const char* text) {
    WadSeqWord w;
    w.isText = true;
    if (text) w.text = text;
    return w;
}
WadSeqTrack Track(const char* model, const char* name, std::vector<WadSeqChannel> keys = {}) {
    WadSeqTrack t;
    t.model = model;
    t.name = name;
    if (!keys.empty()) {
        WadSeqKeyframe k;
        k.frame = 2;
        k.length = 3;
        k.channels = std::move(keys);
        t.keyframes.push_back(std::move(k));
    }
    return t;
}
WadSeqChannel Ch(int32_t channel, std::vector<WadSeqWord> words) {
    WadSeqChannel c;
    c.channel = channel;
    c.words = std::move(words);
    return c;
}
WadCurve Ramp(const char* name) {
    WadCurve c;
    if (name) c.name = name;
    WadCurveChannel ch;
    ch.name = "x";
    ch.points = {{0, 0}, {1, 4}};
    c.channels = {ch};
    return c;
}
WadSequence Seq(const char* name, std::vector<WadSeqTrack> tracks = {}) {
    WadSequence s;
    s.name = name;
    s.length = 10;
    s.tracks = std::move(tracks);
    return s;
}

template <typename K>
K* FirstKey(CSequenceBaseTrack* t) {
    IKeyframeStore* s = t->GetOwnKeyframeStore();
    return s && s->GetKeyframeCount() ? static_cast<K*>(s->GetKeyframe(0)->FirstKey()) : nullptr;
}
CSequenceBaseTrack* Nth(CSequence* s, size_t i) { return s->Tracks().at(i); }

TEST_F(SequenceLoadTest, RecordsReadBackRuleByRule) {
    struct Row {
        const char* rule;
        std::function<void(std::vector<WadCurve>&, std::vector<WadSequence>&)> write;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"the sequence's own fields",
         [](auto&, auto& seqs) {
             WadSequence s = Seq("intro");
             s.loopMode = 2, s.speed = 12, s.speedType = 1, s.xorigin = -3, s.yorigin = 7, s.volume = 0.5f;
             s.reserved[0] = 64, s.reserved[1] = 32;
             seqs = {s};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             EXPECT_STREQ(s->name, "intro");
             EXPECT_EQ(s->loopmode, 2);
             EXPECT_EQ(s->playbackSpeed, 12);
             EXPECT_EQ(s->playbackSpeedType, 1);
             EXPECT_EQ(s->xorigin, -3);
             EXPECT_EQ(s->yorigin, 7);
             EXPECT_EQ(s->volume, 0.5f);
             EXPECT_EQ(s->reserved[0], 64u);
             EXPECT_TRUE(s->fromDataFile);
             EXPECT_EQ(s->index, 0);
         }},
        {"a zero entry keeps the later indices",
         [](auto&, auto& seqs) {
             WadSequence gap;
             gap.empty = true;
             seqs = {Seq("a"), gap, Seq("c")};
         },
         [] {
             EXPECT_EQ(SequenceManager::GetSequence(1), nullptr);
             EXPECT_STREQ(Sequence_GetName(2), "c");
             EXPECT_EQ(SequenceManager::FindSequenceByName("c"), 2);
             EXPECT_EQ(Sequence_GetName(1), nullptr);
             EXPECT_EQ(Sequence_GetName(9), nullptr);
         }},
        {"event keyframes just short of the end move to it and have no length",
         [](auto&, auto& seqs) {
             WadSequence s = Seq("e");
             for (float f : {10 - 0.0001f, 10 - 0.001f, 10.0f}) {
                 WadSeqEventKeyframe k;
                 k.frame = f;
                 k.length = 5;
                 k.channels = {{0, {std::string("m")}}};
                 s.messages.push_back(k);
             }
             seqs = {s};
         },
         [] {
             IKeyframeStore* m = SequenceManager::GetSequence(0)->messageEventKeyframes;
             ASSERT_EQ(m->GetKeyframeCount(), 2) << "the first moved onto the third's frame, which refuses it";
             EXPECT_FLOAT_EQ(m->GetKeyframe(0)->frame, 10 - 0.001f);
             EXPECT_EQ(m->GetKeyframe(1)->frame, 10.0f);
             EXPECT_EQ(m->GetKeyframe(0)->length, 0);
             auto* key = static_cast<CMessageEventKey*>(m->GetKeyframe(0)->FirstKey());
             ASSERT_EQ(key->messages.size(), 1u);
             EXPECT_STREQ(key->messages[0], "m");
         }},
        {"tracks and sub-tracks read in reverse order",
         [](auto&, auto& seqs) {
             WadSeqTrack b = Track("GroupTrack", "B");
             b.children = {Track("GroupTrack", "B1"), Track("GroupTrack", "B2")};
             seqs = {Seq("s", {Track("GroupTrack", "A"), b, Track("GroupTrack", "C")})};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             ASSERT_EQ(s->Tracks().size(), 3u);
             EXPECT_STREQ(Nth(s, 0)->name, "C");
             EXPECT_STREQ(Nth(s, 2)->name, "A");
             CSequenceBaseTrack* b = Nth(s, 1);
             EXPECT_STREQ(b->firstChild->name, "B2");
             EXPECT_STREQ(b->lastChild->name, "B1");
             // Ids in depth-first record order, parent first.
             EXPECT_EQ(b->lastChild->id, b->id + 1);
             EXPECT_EQ(b->firstChild->id, b->id + 2);
             EXPECT_EQ(Nth(s, 0)->id, b->id + 3);
         }},
        {"moment channels of 8 and 12 bytes",
         [](auto&, auto& seqs) {
             WadSequence s = Seq("m");
             WadSeqEventKeyframe k;
             k.frame = 1;
             k.channels = {{0, {}}, {3, {std::string("on_moment")}}};
             s.moments = {k};
             s.tracks = {Track("BoolTrack", "after", {Ch(0, {I(1)})})};
             seqs = {s};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             KeyframeBase* k = s->momentKeyframes->GetKeyframe(0);
             EXPECT_EQ(static_cast<CMomentEventKey*>(k->Key(0))->eventName, nullptr);
             EXPECT_STREQ(static_cast<CMomentEventKey*>(k->Key(3))->eventName, "on_moment");
             EXPECT_EQ(FirstKey<CBoolTrackKey>(Nth(s, 0))->value, 1);
         }},
        {"tag kinds: a link, hidden, disabled; another kind takes 4 bytes",
         [](auto&, auto& seqs) {
             WadSeqTrack t = Track("BoolTrack", "tagged", {Ch(0, {I(1)})});
             t.tags = {{5, 0}, {0, 1234}, {1, 0}, {2, 0}};
             seqs = {Seq("t", {t})};
         },
         [] {
             CSequenceBaseTrack* t = Nth(SequenceManager::GetSequence(0), 0);
             EXPECT_FALSE(t->IsVisible());
             EXPECT_FALSE(t->IsEnabled());
             ASSERT_TRUE(t->HasTag(TRACK_TAG_LINK));
             EXPECT_EQ(t->tags->count, 3);
             EXPECT_EQ(FirstKey<CBoolTrackKey>(t)->value, 1);
         }},
        {"an untagged track is visible and enabled",
         [](auto&, auto& seqs) { seqs = {Seq("t", {Track("GroupTrack", "plain")})}; },
         [] {
             CSequenceBaseTrack* t = Nth(SequenceManager::GetSequence(0), 0);
             EXPECT_EQ(t->tags, nullptr);
             EXPECT_TRUE(t->IsVisible() && t->IsEnabled());
         }},
        {"resources: a curve takes a table slot after the chunk's, another text 4 bytes",
         [](auto& curves, auto& seqs) {
             curves = {Ramp("first")};
             WadSeqTrack t = Track("RealTrack", "r", {Ch(0, {F(2), I(0), I(-1)})});
             WadSeqResource other;
             other.type = "SomethingElse";
             WadSeqResource curve;
             curve.type = "KVAnimCurve";
             curve.curve = Ramp(nullptr);
             t.resources = {other, curve, WadSeqResource{}};
             seqs = {Seq("r", {t})};
         },
         [] {
             CSequenceBaseTrack* t = Nth(SequenceManager::GetSequence(0), 0);
             ASSERT_EQ(t->ownedCurves.size(), 1u);
             EXPECT_EQ(t->ownedCurves[0]->index, 1);
             EXPECT_EQ(AnimCurveManager::GetCurve(1), t->ownedCurves[0]);
             EXPECT_EQ(t->ownedCurves[0]->name, nullptr);
             EXPECT_FLOAT_EQ(FirstKey<CRealTrackKey>(t)->value, 2);
         }},
        {"a real key is 16 bytes without its curve, the embedded curve follows it",
         [](auto&, auto& seqs) {
             WadSeqChannel embedded = Ch(1, {F(3), I(1), I(-1)});
             embedded.curve = Ramp(nullptr);
             WadSeqTrack t = Track("RealTrack", "r", {Ch(0, {F(2), I(0), I(5)}), embedded});
             t.interpolation = 1;
             seqs = {Seq("r", {t, Track("BoolTrack", "next", {Ch(0, {I(1)})})})};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             auto* t = static_cast<CSequenceParameterTrack*>(Nth(s, 1));
             EXPECT_EQ(t->interpolation, 1);
             KeyframeBase* k = t->GetOwnKeyframeStore()->GetKeyframe(0);
             auto* plain = static_cast<CRealTrackKey*>(k->Key(0));
             auto* curved = static_cast<CRealTrackKey*>(k->Key(1));
             EXPECT_EQ(plain->curveIndex, 5);
             EXPECT_EQ(plain->embeddedCurve, nullptr);
             ASSERT_NE(curved->embeddedCurve, nullptr);
             EXPECT_EQ(curved->embeddedCurve->index, -1) << "a key's curve stays out of the table";
             EXPECT_FLOAT_EQ(curved->embeddedCurve->channels[0]->Evaluate(0.5f), 2);
             EXPECT_EQ(FirstKey<CBoolTrackKey>(Nth(s, 0))->value, 1);
         }},
        {"a bool keeps the low 8 bits; text wrap is only 1",
         [](auto&, auto& seqs) {
             seqs = {Seq("b", {Track("BoolTrack", "b", {Ch(0, {I(256)})}),
                               Track("TextTrack", "t", {Ch(0, {S("hi"), I(2), I(0x0102), I(4), I(1), I(6)})})})};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             auto* text = FirstKey<CTextTrackKey>(Nth(s, 0));
             EXPECT_STREQ(text->text, "hi");
             EXPECT_FALSE(text->wrap);
             EXPECT_EQ(text->alignment, 0x0102);
             EXPECT_EQ(text->fontIndex, 4);
             EXPECT_EQ(text->wrapMode, 1);
             EXPECT_EQ(text->origin, 6);
             EXPECT_EQ(FirstKey<CBoolTrackKey>(Nth(s, 1))->value, 0);
         }},
        {"event functions: -1 counts and adds nothing, unnamed entries do not count",
         [](auto&, auto& seqs) {
             WadSequence s = Seq("f");
             s.events = {{-1, std::string("method")}, {3, std::string("method")}, {4, std::nullopt},
                         {5, std::string("no_such_function")}};
             seqs = {s};
         },
         [] {
             CSequence* s = SequenceManager::GetSequence(0);
             EXPECT_EQ(s->eventFunctionCount, 3);
             EXPECT_EQ(s->eventFunctions.count, 1);
             EXPECT_NE(s->eventFunctions.Find(3), nullptr);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        std::vector<WadCurve> curves;
        std::vector<WadSequence> seqs;
        r.write(curves, seqs);
        std::string why;
        ASSERT_TRUE(Load(Image(curves, seqs), &why)) << why;
        r.check();
        SequenceManager::Reset();
        AnimCurveManager::Reset();
    }
}

TEST_F(SequenceLoadTest, AllSixteenTrackKindsAndTheirKeys) {
    struct Row {
        const char* model;
        int32_t type;
        std::vector<WadSeqWord> words;
        std::function<void(CTrackKeyBase*)> check;
    };
    const Row rows[] = {
        {"GraphicTrack", SEQ_TRACK_GRAPHIC, {I(4)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CGraphicTrackKey*>(k)->spriteIndex, 4); }},
        {"AudioTrack", SEQ_TRACK_AUDIO, {I(1), I(2), I(3)},
         [](CTrackKeyBase* k) {
             auto* a = static_cast<CAudioTrackKey*>(k);
             EXPECT_EQ(a->soundIndex * 100 + a->emitterIndex * 10 + a->playbackMode, 123);
         }},
        {"RealTrack", SEQ_TRACK_REAL, {F(1.5f), I(0), I(2)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CRealTrackKey*>(k)->value, 1.5f); }},
        {"ColourTrack", SEQ_TRACK_COLOUR, {I(0x11223344), I(0), I(-1)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CColorTrackKey*>(k)->colour, 0x11223344u); }},
        {"BoolTrack", SEQ_TRACK_BOOL, {I(1)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CBoolTrackKey*>(k)->value, 1); }},
        {"StringTrack", SEQ_TRACK_STRING, {S("word")},
         [](CTrackKeyBase* k) { EXPECT_STREQ(static_cast<CStringTrackKey*>(k)->value, "word"); }},
        {"SequenceTrack", SEQ_TRACK_SEQUENCE, {I(7)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CSequenceTrackKey*>(k)->sequenceIndex, 7); }},
        {"ClipMaskTrack", SEQ_TRACK_CLIPMASK, {}, nullptr},
        {"ClipMask_Mask", SEQ_TRACK_CLIPMASK_MASK, {}, nullptr},
        {"ClipMask_Subject", SEQ_TRACK_CLIPMASK_SUBJECT, {}, nullptr},
        {"GroupTrack", SEQ_TRACK_GROUP, {}, nullptr},
        {"SpriteFramesTrack", SEQ_TRACK_SPRITE_FRAMES, {I(9)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(k)->imageIndex, 9); }},
        {"InstanceTrack", SEQ_TRACK_INSTANCE, {I(11)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CInstanceTrackKey*>(k)->objectIndex, 11); }},
        {"TextTrack", SEQ_TRACK_TEXT, {S(nullptr), I(1), I(0), I(-1), I(0), I(0)},
         [](CTrackKeyBase* k) {
             EXPECT_EQ(static_cast<CTextTrackKey*>(k)->text, nullptr);
             EXPECT_TRUE(static_cast<CTextTrackKey*>(k)->wrap);
         }},
        {"ParticleTrack", SEQ_TRACK_PARTICLE, {I(2)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CParticleTrackKey*>(k)->particleSystemIndex, 2); }},
        {"AudioEffectTrack", SEQ_TRACK_AUDIO_EFFECT, {F(0.25f), I(0), I(-1)},
         [](CTrackKeyBase* k) { EXPECT_EQ(static_cast<CAudioEffectTrackKey*>(k)->value, 0.25f); }},
    };
    std::vector<WadSeqTrack> tracks;
    for (const Row& r : rows)
        tracks.push_back(r.check ? Track(r.model, r.model, {Ch(4, r.words)}) : Track(r.model, r.model));
    std::string why;
    ASSERT_TRUE(Load(Image({}, {Seq("all", tracks)}), &why)) << why;
    const std::vector<CSequenceBaseTrack*> read = SequenceManager::GetSequence(0)->Tracks();
    ASSERT_EQ(read.size(), std::size(rows));
    for (size_t i = 0; i < read.size(); ++i) {
        const Row& r = rows[std::size(rows) - 1 - i];
        CSequenceBaseTrack* t = read[i];
        SCOPED_TRACE(r.model);
        EXPECT_EQ(t->type, r.type);
        EXPECT_STREQ(t->name, r.model);
        if (!r.check) {
            EXPECT_EQ(t->GetOwnKeyframeStore(), nullptr);
            continue;
        }
        KeyframeBase* k = t->GetOwnKeyframeStore()->GetKeyframe(0);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->frame, 2);
        EXPECT_EQ(k->length, 3);
        ASSERT_NE(k->Key(4), nullptr);
        EXPECT_EQ(k->Key(4)->channel, 4);
        r.check(k->Key(4));
    }
}

TEST_F(SequenceLoadTest, KeysOfALinkedTrackGoToTheTargetReadBeforeIt) {
    // Track ids run from the counter's value in record order: the first track
    // read takes `base`.
    const int32_t base = TrackId_Next();
    WadSeqTrack target = Track("BoolTrack", "target", {Ch(0, {I(1)})});
    WadSeqTrack early = Track("BoolTrack", "early", {Ch(0, {I(1)})});
    early.tags = {{0, base + 2}};  // the track read after it: not there yet
    WadSeqTrack linked = Track("BoolTrack", "linked", {Ch(0, {I(0)})});
    linked.keyframes[0].frame = 5;
    linked.tags = {{0, base}};
    std::string why;
    ASSERT_TRUE(Load(Image({}, {Seq("l", {target, early, linked})}), &why)) << why;
    CSequence* s = SequenceManager::GetSequence(0);
    CSequenceBaseTrack* t = Nth(s, 2);
    ASSERT_EQ(t->id, base);
    EXPECT_EQ(t->GetOwnKeyframeStore()->GetKeyframeCount(), 2);
    EXPECT_EQ(Nth(s, 0)->GetOwnKeyframeStore()->GetKeyframeCount(), 0);
    EXPECT_EQ(Nth(s, 1)->GetOwnKeyframeStore()->GetKeyframeCount(), 1) << "its target came later";
}

TEST_F(SequenceLoadTest, TheKeyframePayloadIsAlignedFromTheStartOfTheFile) {
    // A record placed two bytes past a multiple of 4: the keyframes start at
    // the next multiple of 4 of the file, two bytes after the sub-tracks.
    std::vector<uint8_t> b(4, 0);
    const uint32_t model = uint32_t(b.size());
    for (char c : std::string("KVBoolTrack")) b.push_back(uint8_t(c));
    b.push_back(0);
    while (b.size() % 4 != 2) b.push_back(0);
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto real = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    };
    const uint32_t record = uint32_t(b.size());
    word(0), word(0), real(30), word(0), real(10), word(0), word(0), real(1), word(0), word(0);
    word(0);  // messages
    word(1);  // one track
    word(model), word(0), word(0), word(0), word(0), word(0), word(0), word(0);
    b.push_back(0), b.push_back(0);  // to the file's multiple of 4
    word(1), real(3), real(1), word(0), word(0), word(1), word(0), word(1);
    word(0), word(0);  // event functions, moments
    const uint32_t end = uint32_t(b.size());
    auto* s = new CSequence();
    GC_GetGlobalObject()->AddObjectByName("aligned", s);
    std::string why;
    ASSERT_TRUE(Sequence_ReadRecord(s, record, record, end, b.data(), uint32_t(b.size()), &why)) << why;
    ASSERT_NE(s->firstTrack, nullptr);
    KeyframeBase* k = s->firstTrack->GetOwnKeyframeStore()->GetKeyframe(0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->frame, 3);
    EXPECT_EQ(static_cast<CBoolTrackKey*>(k->FirstKey())->value, 1);
}

TEST_F(SequenceLoadTest, PreparationBindsTheFunctionsOfEventsAndOfTheFirstMomentKey) {
    WadSequence s = Seq("p");
    s.events = {{3, std::string("method")}};
    WadSeqEventKeyframe k;
    k.frame = 1;
    k.channels = {{0, {std::string("method")}}, {3, {std::string("method")}}};
    WadSeqEventKeyframe unknown;
    unknown.frame = 2;
    unknown.channels = {{0, {std::string("no_such_function")}}};
    s.moments = {k, unknown};
    std::string why;
    ASSERT_TRUE(Load(Image({}, {s}), &why)) << why;
    ASSERT_TRUE(Sequences_Prepare());
    CSequence* seq = SequenceManager::GetSequence(0);
    EXPECT_EQ(RValue_GetKind(seq->FindVarByName("event_step")), KIND_OBJECT);
    EXPECT_EQ(seq->FindVarByName("event_create")->real, -1);
    KeyframeBase* first = seq->momentKeyframes->GetKeyframe(0);
    CTrackKeyBase* bound = first->FirstKey();
    CTrackKeyBase* other = bound == first->Key(0) ? first->Key(3) : first->Key(0);
    EXPECT_EQ(RValue_GetKind(bound->FindVarByName("event")), KIND_OBJECT);
    EXPECT_EQ(other->FindVarByName("event")->real, -1);
    EXPECT_EQ(static_cast<CMomentEventKey*>(bound)->eventName, nullptr);
    EXPECT_STREQ(static_cast<CMomentEventKey*>(other)->eventName, "method") << "only the first key is prepared";
    auto* missing = static_cast<CMomentEventKey*>(seq->momentKeyframes->GetKeyframe(1)->FirstKey());
    EXPECT_EQ(missing->FindVarByName("event")->real, -1);
    EXPECT_EQ(missing->eventName, nullptr);
}

TEST_F(SequenceLoadTest, MalformedChunksAreRefusedNamingTheChunk) {
    WadSeqTrack group = Track("GroupTrack", "g");
    group.children = {Track("BoolTrack", "b", {Ch(0, {I(1)})})};
    const WadImage good = Image({}, {Seq("s", {group})});
    struct Row {
        const char* what;
        std::function<void(WadImage&)> spoil;
    };
    const Row rows[] = {
        {"a huge count", [](WadImage& img) { Wad_Malform(img, EWadFault::HugeCount, "SEQN"); }},
        {"a negative count", [](WadImage& img) { Wad_Malform(img, EWadFault::NegativeCount, "SEQN"); }},
        {"a record past the end", [](WadImage& img) { Wad_Malform(img, EWadFault::ListOffsetPastEnd, "SEQN"); }},
        {"a text past the end", [](WadImage& img) { Wad_Malform(img, EWadFault::StringOffsetPastEnd, "SEQN"); }},
        {"the chunk cut short",
         [](WadImage& img) {
             const WadChunkInfo* c = img.Find("SEQN");
             const_cast<WadChunkInfo*>(c)->length -= 8;
         }},
    };
    for (const Row& r : rows) {
        WadImage img = good;
        r.spoil(img);
        std::string why;
        EXPECT_FALSE(Load(img, &why)) << r.what;
        EXPECT_EQ(why.rfind("SEQN chunk: ", 0), 0u) << r.what << ": " << why;
        EXPECT_EQ(SequenceManager::Count(), 0) << r.what;
    }
}

TEST_F(SequenceLoadTest, UnknownModelsAndDeepNestingAreRefused) {
    WadSeqTrack odd = Track("WobbleTrack", "w");
    std::string why;
    EXPECT_FALSE(Load(Image({}, {Seq("s", {odd})}), &why));
    EXPECT_NE(why.find("WobbleTrack"), std::string::npos) << why;
    WadSeqTrack deep = Track("GroupTrack", "leaf");
    for (int i = 0; i < 80; ++i) {
        WadSeqTrack parent = Track("GroupTrack", "g");
        parent.children = {deep};
        deep = parent;
    }
    EXPECT_FALSE(Load(Image({}, {Seq("s", {deep})}), &why));
    EXPECT_NE(why.find("nest"), std::string::npos) << why;
    // A moment channel naming two functions breaks its 8-or-12-byte rule.
    WadSequence two = Seq("m");
    WadSeqEventKeyframe k;
    k.channels = {{0, {std::string("a"), std::string("b")}}};
    two.moments = {k};
    EXPECT_FALSE(Load(Image({}, {two}), &why));
}

}  // namespace
