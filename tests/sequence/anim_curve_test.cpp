// Animation curves: sampling by type, evaluation at and beyond the ends,
// samples rebuilt only after a change, and the ACRV chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/core/object_kinds.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sequence/keyframe_store.h"
#include "sequence/sequence_support.h"
#include "support/capture.h"
#include "wadkit.h"

namespace {

class AnimCurveTest : public SequenceTest {
protected:
    void TearDown() override {
        AnimCurveManager::Reset();
        SequenceTest::TearDown();
    }
    static CAnimCurveChannel* Channel(int32_t type, std::initializer_list<std::pair<float, float>> points,
                                      int32_t iterations = 16) {
        auto* c = new CAnimCurveChannel();
        GC_GetGlobalObject()->AddObjectByName("channel", c);
        c->type = type;
        c->iterations = iterations;
        for (auto [x, y] : points) {
            auto* p = new CCurvePoint();
            p->posx = x, p->value = y;
            c->AddPoint(p);
        }
        return c;
    }
};

TEST_F(AnimCurveTest, LinearEvaluationClampsThePosition) {
    CAnimCurveChannel* c = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(0.25f), 2.5f);
    EXPECT_FLOAT_EQ(c->Evaluate(-1), 0);
    EXPECT_FLOAT_EQ(c->Evaluate(2), 10);
    // Any other type is linear too.
    c->type = 7;
    c->Rebuild();
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5);
}

struct Sample {
    int32_t index;
    float x, y;
};

void ExpectSamples(const CAnimCurveChannel& c, std::initializer_list<Sample> expected) {
    for (const Sample& e : expected) {
        SCOPED_TRACE(e.index);
        ASSERT_LT(e.index, c.SampleCount());
        EXPECT_NEAR(c.samples[size_t(e.index) * 2], e.x, 1e-5f);
        EXPECT_NEAR(c.samples[size_t(e.index) * 2 + 1], e.y, 1e-5f);
    }
}

TEST_F(AnimCurveTest, BezierSegmentsBendTowardsTheOutHandleBeforeAndTheInHandleAfter) {
    // Each segment runs from a point through its out handle and the next
    // point's in handle, both relative to their points; the first point's in
    // handle and the last point's out handle lead nowhere.
    CAnimCurveChannel* c = Channel(ANIMCURVE_BEZIER, {{0, 0}, {0.5f, 1}, {1, 0}}, 2);
    CCurvePoint& a = *c->points[0];
    CCurvePoint& b = *c->points[1];
    CCurvePoint& e = *c->points[2];
    a.inHandleX = a.inHandleY = 9, a.outHandleX = 0.1f, a.outHandleY = 1;
    b.inHandleX = -0.2f, b.inHandleY = 0.5f, b.outHandleX = 0.1f, b.outHandleY = -1;
    e.inHandleX = -0.3f, e.inHandleY = 0, e.outHandleX = e.outHandleY = 9;
    c->Rebuild();
    // Two iterations: t = 0, 1/4, 1/2, 3/4 of each segment, then the last point.
    ASSERT_EQ(c->SampleCount(), 9);
    ExpectSamples(*c, {{0, 0, 0},
                       {1, 0.0921875f, 0.6484375f},
                       {2, 0.2125f, 1.0625f},
                       {3, 0.3515625f, 1.1953125f},
                       {4, 0.5f, 1},
                       {5, 0.578125f, 0.421875f},
                       {6, 0.675f, 0.125f},
                       {7, 0.809375f, 0.015625f},
                       {8, 1, 0}});
    // Evaluation follows the samples' polyline, not the straight line between the points.
    EXPECT_NEAR(c->Evaluate(0.2125f), 1.0625f, 1e-5f);
    EXPECT_NEAR(c->Evaluate(0.625f), 0.2782258f, 1e-5f);

    // Iterations 4 and two points: eight samples and the last point.
    c = Channel(ANIMCURVE_BEZIER, {{0, 0}, {1, 1}}, 4);
    c->Rebuild();
    EXPECT_EQ(c->SampleCount(), 9);
    // A count from the data file or a script is not trusted with memory.
    c->iterations = 0x7FFFFFFF;
    c->Rebuild();
    EXPECT_EQ(c->SampleCount(), 2 * 4096 + 1);
}

// The expected samples are the centripetal curve's, taken from its tangent
// (Hermite) form with the ends doubled, the values divided by their range
// when it is over 1, and x held at the last sample's where the curve turns
// back.
TEST_F(AnimCurveTest, SmoothChannelsFollowTheCentripetalCurveAndXNeverDecreases) {
    // Values spanning less than 1: offset by the smallest, never scaled up.
    CAnimCurveChannel* c = Channel(ANIMCURVE_SMOOTH, {{0, 0.2f}, {0.3f, 0.6f}, {0.35f, 0.25f}, {1, 0.5f}}, 8);
    c->Rebuild();
    ASSERT_EQ(c->SampleCount(), 3 * 8 + 1);
    for (int32_t i = 1; i < c->SampleCount(); ++i) EXPECT_GE(c->samples[size_t(i) * 2], c->samples[size_t(i - 1) * 2]);
    ExpectSamples(*c, {{0, 0, 0.2f},
                       {4, 0.1334793f, 0.4116179f},
                       {8, 0.3f, 0.6f},
                       {10, 0.3174356f, 0.5462886f},
                       {12, 0.3174356f, 0.4367231f},  // held: the curve turns back in x
                       {14, 0.3176591f, 0.3212961f},
                       {16, 0.35f, 0.25f},
                       {20, 0.7052329f, 0.3488028f},
                       {24, 1, 0.5f}});
    EXPECT_FLOAT_EQ(c->Evaluate(1), 0.5f);

    // Values spanning 4: the curve is shaped on values divided by 4.
    c = Channel(ANIMCURVE_SMOOTH, {{0, 0}, {0.25f, 3}, {0.6f, -1}, {1, 2}}, 4);
    c->Rebuild();
    ASSERT_EQ(c->SampleCount(), 3 * 4 + 1);
    ExpectSamples(*c, {{0, 0, 0},
                       {1, 0.02976095f, 0.511017f},
                       {2, 0.09387724f, 1.536888f},
                       {3, 0.1735549f, 2.544316f},
                       {4, 0.25f, 3},
                       {5, 0.3305406f, 2.382106f},
                       {6, 0.4145684f, 1.016579f},
                       {7, 0.503812f, -0.3572368f},
                       {8, 0.6f, -1},
                       {9, 0.7111676f, -0.560523f},
                       {10, 0.8399983f, 0.4495166f},
                       {11, 0.9488299f, 1.484798f},
                       {12, 1, 2}});
}

TEST_F(AnimCurveTest, SamplesAreRebuiltOnlyAfterAPointChanged) {
    CAnimCurveChannel* c = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(1), 10);
    // A write the channel is not told of: the samples stay as they were.
    c->points[1]->value = 20;
    EXPECT_FLOAT_EQ(c->Evaluate(1), 10);
    c->points[1]->MarkChanged();
    EXPECT_FLOAT_EQ(c->Evaluate(1), 20);
}

TEST_F(AnimCurveTest, ChannelsWithFewerThanTwoPointsAnswerAValue) {
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, {{0.5f, 7}})->Evaluate(0.9f), 7);
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, {})->Evaluate(0.5f), 0);
    ConsoleCapture out;
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_BEZIER, {{0, 3}})->Evaluate(0.5f), 0);
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_SMOOTH, {})->Evaluate(0.5f), 0);
    EXPECT_TRUE(out.contains("Cannot evaluate bezier animation curve, a minimum of 2 points is required"));
    EXPECT_TRUE(out.contains("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required"));
}

// ---- the ACRV chunk --------------------------------------------------------------------

WadImage CurveImage(const std::vector<WadCurve>& curves) {
    CWadWriter w;
    w.AddHeader(WadHeader{});
    w.AddStrings();
    w.AddCurves(curves);
    return w.Build();
}

bool LoadCurves(const WadImage& img, std::string* why) {
    const WadChunkInfo* c = img.Find("ACRV");
    return AnimCurve_Load(img.bytes.data() + c->payload, c->length, img.bytes.data(), uint32_t(img.bytes.size()), why);
}

TEST_F(AnimCurveTest, TheChunkFillsTheTableBySlot) {
    WadCurve fade;
    fade.name = "Fade";
    WadCurveChannel ch;
    ch.name = "alpha";
    ch.points = {{0, 1}, {1, 0}};
    fade.channels = {ch};
    WadCurve empty;
    empty.empty = true;
    WadCurve other;
    other.name = "fade";
    std::string why;
    ASSERT_TRUE(LoadCurves(CurveImage({empty, fade, other}), &why)) << why;
    EXPECT_FALSE(AnimCurveManager::CurveExists(0));
    ASSERT_TRUE(AnimCurveManager::CurveExists(1));
    EXPECT_EQ(AnimCurveManager::FindCurveByName("Fade"), 1);
    EXPECT_EQ(AnimCurveManager::FindCurveByName("fade"), 2);
    EXPECT_EQ(AnimCurveManager::FindCurveByName("FADE"), -1);
    CAnimCurve* c = AnimCurveManager::GetCurve(1);
    EXPECT_TRUE(c->fromDataFile);
    ASSERT_NE(c->FindChannel("alpha"), nullptr);
    EXPECT_FLOAT_EQ(c->FindChannel("alpha")->Evaluate(0.25f), 0.75f);
    // A new curve takes the first free slot.
    EXPECT_EQ(AnimCurveManager::NewCurve()->index, 0);
}

TEST_F(AnimCurveTest, AMalformedChunkIsRefusedAndLeavesNoCurves) {
    WadCurve c;
    c.name = "c";
    WadCurveChannel ch;
    ch.points = {{0, 0}, {1, 1}};
    c.channels = {ch};
    const WadImage good = CurveImage({c});
    for (EWadFault f : {EWadFault::HugeCount, EWadFault::NegativeCount, EWadFault::ListOffsetPastEnd,
                        EWadFault::StringOffsetPastEnd}) {
        WadImage img = good;
        Wad_Malform(img, f, "ACRV");
        std::string why;
        EXPECT_FALSE(LoadCurves(img, &why)) << WadFault_Name(f);
        EXPECT_EQ(why.rfind("ACRV chunk: ", 0), 0u) << why;
        EXPECT_EQ(AnimCurveManager::Count(), 0) << WadFault_Name(f);
    }
    // A chunk cut inside its last point.
    const WadChunkInfo* chunk = good.Find("ACRV");
    std::string why;
    EXPECT_FALSE(AnimCurve_Load(good.bytes.data() + chunk->payload, chunk->length - 4, good.bytes.data(),
                                uint32_t(good.bytes.size()), &why));
}

// An embedded curve record (no name word): one channel "e" of two linear points.
std::vector<uint8_t> EmbeddedRecord() {
    std::vector<uint8_t> b;
    auto word = [&b](uint32_t w) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    };
    auto real = [&word](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    const uint32_t nameAt = 80;  // the text sits after the record
    word(0);
    word(1);  // channels
    word(nameAt);
    word(ANIMCURVE_LINEAR);
    word(16);
    word(2);  // points
    for (float x : {0.0f, 1.0f}) {
        real(x);
        real(x * 6);
        for (int h = 0; h < 4; ++h) real(0);
    }
    b.resize(nameAt, 0);
    b.push_back('e');
    b.push_back(0);
    return b;
}

TEST_F(AnimCurveTest, EmbeddedCurvesEnterTheTableOnlyWhenAsked) {
    const std::vector<uint8_t> bytes = EmbeddedRecord();
    auto read = [&bytes](bool enter) {
        SequenceReader r;
        r.image = bytes.data();
        r.imageSize = uint32_t(bytes.size());
        r.begin = r.pos = 0;
        r.end = 80;
        CAnimCurve* c = AnimCurve_ReadEmbedded(r, enter);
        EXPECT_FALSE(r.Failed()) << r.error;
        EXPECT_EQ(r.pos, 2u * 4 + 4u * 4 + 2u * 24) << "the cursor stops after the last point";
        return c;
    };
    AnimCurveManager::NewCurve();
    CAnimCurve* gap = AnimCurveManager::NewCurve();
    AnimCurveManager::NewCurve();
    AnimCurveManager::DestroyCurve(gap);  // slot 1 is free

    CAnimCurve* loose = read(false);
    ASSERT_NE(loose, nullptr);
    GC_GetGlobalObject()->AddObjectByName("loose", loose);
    EXPECT_EQ(loose->index, -1);
    EXPECT_EQ(AnimCurveManager::Count(), 2);
    EXPECT_EQ(AnimCurveManager::GetCurve(1), nullptr);
    EXPECT_FALSE(AnimCurveManager::CurveExists(loose));
    ASSERT_NE(loose->FindChannel("e"), nullptr);
    EXPECT_FLOAT_EQ(loose->FindChannel("e")->Evaluate(0.5f), 3);

    CAnimCurve* entered = read(true);
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->index, 1);
    EXPECT_EQ(AnimCurveManager::GetCurve(1), entered);
    EXPECT_TRUE(AnimCurveManager::CurveExists(entered));
    EXPECT_TRUE(entered->fromDataFile);
}

TEST_F(AnimCurveTest, ADestroyedCurveLivesWhileReachableAndLeavesTheTableAtOnce) {
    CAnimCurve* kept = AnimCurveManager::NewCurve();
    CAnimCurveChannel* ch = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 4}});
    kept->AddChannel(ch);
    GC_GetGlobalObject()->AddObjectByName("kept", kept);
    CAnimCurve* dropped = AnimCurveManager::NewCurve();
    auto* weak = new CWeakRef();
    weak->Bind(dropped);
    GC_GetGlobalObject()->AddObjectByName("weak", weak);
    AnimCurveManager::DestroyCurve(kept);
    AnimCurveManager::DestroyCurve(dropped);
    EXPECT_EQ(AnimCurveManager::Count(), 0);
    EXPECT_FALSE(AnimCurveManager::CurveExists(kept));
    GC_CollectFull();
    // A script still holds the first: it and its channel stay usable.
    ASSERT_EQ(kept->channels.size(), 1u);
    EXPECT_FLOAT_EQ(kept->channels[0]->Evaluate(0.5f), 2);
    EXPECT_EQ(ch, kept->channels[0]);
    // Nothing reached the second: the collector freed it.
    EXPECT_EQ(weak->target, nullptr);
    // A freed curve never leaves a stale slot: the next curve takes slot 0.
    EXPECT_EQ(AnimCurveManager::NewCurve()->index, 0);
}

TEST_F(AnimCurveTest, AKeyKeepsItsEmbeddedCurveButNotATableCurveItNames) {
    auto* key = new CRealTrackKey();
    GC_GetGlobalObject()->AddObjectByName("key", key);
    CAnimCurve* embedded = new CAnimCurve();
    key->embeddedCurve = embedded;
    GC_WriteBarrier(key, embedded);
    CAnimCurve* named = AnimCurveManager::NewCurve();
    auto* keyOnly = new CRealTrackKey();
    GC_GetGlobalObject()->AddObjectByName("keyOnly", keyOnly);
    keyOnly->curveIndex = named->index;
    EXPECT_EQ(keyOnly->Curve(), named);
    CWeakRef* weak[2] = {new CWeakRef(), new CWeakRef()};
    weak[0]->Bind(embedded);
    weak[1]->Bind(named);
    GC_GetGlobalObject()->AddObjectByName("weak0", weak[0]);
    GC_GetGlobalObject()->AddObjectByName("weak1", weak[1]);
    AnimCurveManager::DestroyCurve(named);
    EXPECT_EQ(keyOnly->Curve(), nullptr) << "the slot is empty";
    GC_CollectFull();
    EXPECT_EQ(weak[0]->target, embedded);
    EXPECT_EQ(key->Curve(), embedded);
    EXPECT_EQ(weak[1]->target, nullptr);
}

TEST_F(AnimCurveTest, ResettingTheTableLetsItsCurvesGo) {
    CAnimCurve* kept = AnimCurveManager::NewCurve();
    GC_GetGlobalObject()->AddObjectByName("kept", kept);
    auto* weak = new CWeakRef();
    weak->Bind(AnimCurveManager::NewCurve());
    GC_GetGlobalObject()->AddObjectByName("weak", weak);
    AnimCurveManager::Reset();
    EXPECT_EQ(AnimCurveManager::Count(), 0);
    EXPECT_EQ(kept->index, -1);
    GC_CollectFull();
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_FALSE(AnimCurveManager::CurveExists(kept));
}

}  // namespace
