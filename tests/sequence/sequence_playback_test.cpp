// Sequence playback: the head in every playback mode and direction, the
// element's transform, the track walk into nodes (origins, inheritance,
// nested sequences, disabled and linked tracks) and parameter tracks' values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "runner/gfx/matrix.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/room/layer.h"
#include "runner/sprite/sprite.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_draw.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sequence/sequence_instance.h"
#include "sequence/sequence_support.h"
#include "support/capture.h"

namespace {

double g_fps = 60;
double TestFps() { return g_fps; }

// A linear curve channel from (0, 0) to (1, 2).
CAnimCurveChannel* LinearChannel() {
    auto* ch = new CAnimCurveChannel();
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 2.0f}}) {
        auto* p = new CCurvePoint();
        p->posx = x, p->value = y;
        ch->AddPoint(p);
    }
    return ch;
}

class SequencePlayback : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        g_fps = 60;
        Sequence_SetGameSpeedSource(TestFps);
    }
    void TearDown() override {
        SequenceInstances::Reset();
        SequenceManager::Reset();
        AnimCurveManager::Reset();
        Sequence_SetGameSpeedSource(nullptr);
        while (!elements.empty()) {
            CLayerElementPool_Return(elements.back());
            elements.pop_back();
        }
        if (roots) GC_PopRoots(roots);
        SequenceTest::TearDown();
    }

    template <typename T>
    T* Keep(T* object) {
        GC_PushRoot(object);
        ++roots;
        return object;
    }

    CSequence* NewSequence(float length, int32_t loopmode = 0, float speed = 60, int32_t speedType = 0) {
        auto* s = Keep(new CSequence());
        s->length = length;
        s->loopmode = loopmode;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        SequenceManager::SetSequence(-1, s);
        return s;
    }

    // An element showing the sequence, with its instance.
    CLayerSequenceElement* Show(CSequence* s, float head = 0) {
        CLayerSequenceElement* e = LayerManager_NewSequenceElement();
        elements.push_back(e);
        CSequenceInstance* inst = Keep(SequenceInstances::Create());
        inst->sequence = s->index;
        inst->headPosition = head;
        e->sequence = s->index;
        e->sequenceInstance = inst->tableIndex;
        return e;
    }
    static CSequenceInstance* InstanceOf(const CLayerSequenceElement* e) {
        return SequenceInstances::Get(e->sequenceInstance);
    }

    static CSequenceBaseTrack* Track(CSequenceBaseClass* parent, int32_t type, int32_t subType = 0) {
        CSequenceBaseTrack* t = SequenceTrack_New(type);
        t->subType = subType;
        if (parent->objectKind == OBJECT_KIND_SEQUENCE) static_cast<CSequence*>(parent)->AddTrack(t, true);
        else static_cast<CSequenceBaseTrack*>(parent)->AddTrack(t, true);
        return t;
    }
    // A keyframe of real values (one per channel) or, for colour tracks, colours.
    static void RealKey(CSequenceBaseTrack* t, float frame, std::initializer_list<float> values, float length = 1,
                        bool stretch = false, int32_t curve = -1) {
        auto* map = new KeyframeChannelMap(8);
        int32_t ch = 0;
        for (float v : values) {
            auto* k = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
            k->channel = ch;
            k->value = v;
            k->curveIndex = curve;
            map->Insert(ch++, k);
        }
        ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(frame, length, stretch, false, map));
    }
    static void ColourKey(CSequenceBaseTrack* t, float frame, uint32_t colour, float length = 1) {
        auto* map = new KeyframeChannelMap(8);
        auto* k = static_cast<CColorTrackKey*>(TrackKey_New(ESequenceKey::Colour));
        k->channel = 0;
        k->colour = colour;
        map->Insert(0, k);
        ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(frame, length, false, false, map));
    }
    static void SequenceKey(CSequenceBaseTrack* t, float frame, float length, int32_t sequence) {
        auto* map = new KeyframeChannelMap(8);
        auto* k = static_cast<CSequenceTrackKey*>(TrackKey_New(ESequenceKey::Sequence));
        k->channel = 0;
        k->sequenceIndex = sequence;
        map->Insert(0, k);
        ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(frame, length, false, false, map));
    }

    static float Value(CSequenceBaseTrack* t, float position, float length, int32_t channel = 0) {
        float v = -999;
        ParameterTrack_GetValue(static_cast<CSequenceParameterTrack*>(t), channel, position, length, &v);
        return v;
    }

    std::vector<CLayerElement*> elements;
    int32_t roots = 0;
};

// ---- the head --------------------------------------------------------------------------

struct HeadCase {
    const char* what;
    int32_t loopmode;
    float length, speed;
    int32_t speedType;
    double fps;
    float speedScale, start, direction;
    int32_t updates;
    float head, finalDirection;
    bool finished, wrappedLast;
};

TEST_F(SequencePlayback, TheHeadMovesByThePlaybackMode) {
    const HeadCase cases[] = {
        {"once: one frame an update, not yet at the end", 0, 60, 60, 0, 60, 1, 0, 1, 59, 59, 1, false, false},
        {"once: finishes when it reaches the end", 0, 60, 60, 0, 60, 1, 0, 1, 60, 60, 1, true, true},
        {"once: stays at the end", 0, 60, 60, 0, 60, 1, 0, 1, 65, 60, 1, true, true},
        {"once backwards: finishes at 0", 0, 60, 60, 0, 60, 1, 10, -1, 10, 0, -1, true, true},
        {"loop: 10.5 wraps to 0.5", 0 + 1, 10, 60, 0, 60, 1, 9.5f, 1, 1, 0.5f, 1, false, true},
        {"ping-pong: 10.5 turns into 9.5", 2, 10, 60, 0, 60, 1, 9.5f, 1, 1, 9.5f, -1, false, true},
        {"ping-pong: -0.5 turns into 0.5", 2, 10, 60, 0, 60, 1, 0.5f, -1, 1, 0.5f, 1, false, true},
        {"frames per game frame: 2 x speed scale whatever the game speed", 0, 100, 2, 1, 13, 1.5f, 0, 1, 4, 12, 1,
         false, false},
        {"frames per second: speed / game speed", 0, 100, 30, 0, 60, 1, 0, 1, 4, 2, 1, false, false},
        {"loop of length 0: the remainder leaves the head", 1, 0, 60, 0, 60, 1, 0, 1, 3, 3, 1, false, true},
        {"ping-pong of length 0 stays at 0", 2, 0, 60, 0, 60, 1, 0, 1, 3, 0, 1, false, true},
        {"an infinite head has no place", 2, 10, 60, 0, 60, 1, INFINITY, 1, 1, 0, 1, false, true},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_fps = c.fps;
        CSequence* s = NewSequence(c.length, c.loopmode, c.speed, c.speedType);
        CLayerSequenceElement* e = Show(s, c.start);
        CSequenceInstance* inst = InstanceOf(e);
        inst->headDirection = c.direction;
        inst->speedScale = c.speedScale;
        for (int32_t n = 0; n < c.updates; ++n) SequenceManager_UpdateInstance(e, false);
        EXPECT_FLOAT_EQ(inst->headPosition, c.head);
        EXPECT_FLOAT_EQ(inst->headDirection, c.finalDirection);
        EXPECT_EQ(inst->finished, c.finished);
        EXPECT_EQ(inst->wrappedThisFrame, c.wrappedLast);
        EXPECT_TRUE(inst->started);
    }
}

TEST_F(SequencePlayback, HeadsFarOutLandInsideTheTimeLine) {
    for (int32_t mode : {1, 2})
        for (float start : {3e19f, -3e38f, 1e38f}) {
            CSequence* s = NewSequence(10, mode);
            CLayerSequenceElement* e = Show(s, start);
            SequenceManager_UpdateInstance(e, false);
            const float h = InstanceOf(e)->headPosition;
            EXPECT_TRUE(h >= 0 && h <= 10) << mode << " " << start << ": " << h;
        }
}

TEST_F(SequencePlayback, PausedFinishedAndScriptSetHeads) {
    CSequence* s = NewSequence(10);
    CLayerSequenceElement* e = Show(s);
    CSequenceInstance* inst = InstanceOf(e);
    // A paused instance never updated still starts, and its head stays.
    inst->Pause();
    SequenceManager_UpdateInstance(e, false);
    EXPECT_TRUE(inst->started);
    EXPECT_EQ(inst->headPosition, 0);
    inst->Play();
    for (int n = 0; n < 700; ++n) SequenceManager_UpdateInstance(e, false);
    ASSERT_TRUE(inst->finished);
    // A finished instance is left alone until a script changes its element.
    inst->headPosition = 2;
    SequenceManager_UpdateInstance(e, false);
    EXPECT_EQ(inst->headPosition, 2);
    e->overrides |= SEQUENCE_OVERRIDE_HEAD;
    SequenceManager_UpdateInstance(e, false);
    EXPECT_FALSE(inst->finished) << "the head inside the time line runs it again";
    EXPECT_EQ(e->overrides, 0u);
    SequenceManager_UpdateInstance(e, false);
    EXPECT_FLOAT_EQ(inst->headPosition, 3);
    // An instance whose sequence went is started and then skipped.
    CLayerSequenceElement* orphan = Show(s);
    InstanceOf(orphan)->sequence = 999;
    SequenceManager_UpdateInstance(orphan, false);
    EXPECT_TRUE(InstanceOf(orphan)->started);
    EXPECT_EQ(InstanceOf(orphan)->activeTracks, nullptr);
}

TEST_F(SequencePlayback, TheElementTransformPlacesTheSequenceOrigin) {
    CSequence* s = NewSequence(10);
    s->xorigin = s->yorigin = 8;
    CLayer layer;
    layer.x = 10;
    CLayerSequenceElement* e = LayerManager_NewSequenceElement();
    elements.push_back(e);
    e->layer = &layer;
    e->x = 100;
    e->y = 50;
    float m[16];
    SequenceElement_Transform(e, s, m);
    EXPECT_FLOAT_EQ(8 * m[0] + 8 * m[4] + m[12], 110);
    EXPECT_FLOAT_EQ(8 * m[1] + 8 * m[5] + m[13], 50);
    // Everything neutral: the identity.
    s->xorigin = s->yorigin = 0;
    layer.x = 0;
    e->x = e->y = 0;
    SequenceElement_Transform(e, s, m);
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[0], 1);
    e->layer = nullptr;
}

// ---- the walk --------------------------------------------------------------------------

TEST_F(SequencePlayback, NodesFollowTheTracksWithOriginsAndInheritedValues) {
    CSequence* s = NewSequence(10);
    CSequenceBaseTrack* group = Track(s, SEQ_TRACK_GROUP);
    RealKey(Track(group, SEQ_TRACK_REAL, PARAM_ORIGIN), 0, {32, 0}, 10);
    ColourKey(Track(group, SEQ_TRACK_COLOUR, PARAM_BLEND_MULTIPLY), 0, 0xFF8080FFu, 10);
    CSequenceBaseTrack* disabled = Track(group, SEQ_TRACK_GROUP);
    disabled->PutTag(new TagDisable());
    CSequenceBaseTrack* child = Track(group, SEQ_TRACK_GROUP);
    ColourKey(Track(child, SEQ_TRACK_COLOUR, PARAM_BLEND_MULTIPLY), 0, 0xFFFFFF80u, 10);
    CSequenceBaseTrack* plain = Track(group, SEQ_TRACK_GROUP);
    CLayerSequenceElement* e = Show(s, 1);
    e->overrides = 1;  // evaluate without moving
    SequenceManager_UpdateInstance(e, true);
    TrackEvalNode* g = InstanceOf(e)->activeTracks;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->track, group);
    EXPECT_EQ(g->xorigin, 32);
    TrackEvalNode* c = g->firstChild;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->track, child) << "a disabled track gets no node";
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->track, plain);
    EXPECT_EQ(c->parent, g);
    // Colour multiply: the product of both, or the parent's when only it set one.
    const float expect[4] = {128.0f / 255, 128.0f / 255, 128.0f / 255, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(c->colorMultiply[k], expect[k], 0.005f) << k;
        EXPECT_NEAR(c->next->colorMultiply[k], g->colorMultiply[k], 1e-6f) << k;
    }
    // The children's frame is shifted by the parent's origin: a child at 0
    // lands where the parent's pivot does.
    EXPECT_FLOAT_EQ(c->matrix[12], 32);
    group->traits = 1;
    e->overrides = 1;
    InstanceOf(e)->headPosition = 2;
    SequenceManager_UpdateInstance(e, true);
    EXPECT_FLOAT_EQ(c->matrix[12], 0) << "traits bit 0: no shift";
}

TEST_F(SequencePlayback, ANestedSequenceRunsAtItsOwnSpeed) {
    CSequence* inner = NewSequence(20, 0, 60);
    CSequenceBaseTrack* marker = Track(inner, SEQ_TRACK_GROUP);
    RealKey(Track(marker, SEQ_TRACK_REAL, PARAM_POSITION), 0, {0, 0}, 1, false);
    RealKey(Track(marker, SEQ_TRACK_REAL, PARAM_ROTATION), 0, {5}, 20);
    CSequence* outer = NewSequence(40, 0, 30);
    CSequenceBaseTrack* t = Track(outer, SEQ_TRACK_SEQUENCE);
    SequenceKey(t, 10, 20, inner->index);
    CLayerSequenceElement* e = Show(outer, 14);
    e->overrides = 1;
    SequenceManager_UpdateInstance(e, true);
    TrackEvalNode* n = InstanceOf(e)->activeTracks;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->nestedSequence, inner);
    ASSERT_NE(n->firstChild, nullptr);
    EXPECT_FLOAT_EQ(n->firstChild->evaluatedHead, 8);
    // A nested sequence of length 0: positions stay finite.
    inner->length = 0;
    inner->loopmode = 2;
    e->overrides = 1;
    InstanceOf(e)->headPosition = 15;
    SequenceManager_UpdateInstance(e, true);
    EXPECT_EQ(n->firstChild->evaluatedHead, 0);
}

TEST_F(SequencePlayback, ASequenceShowingItselfEndsAtTheDepthLimit) {
    CSequence* s = NewSequence(20, 0, 60);
    CSequenceBaseTrack* t = Track(s, SEQ_TRACK_SEQUENCE);
    SequenceKey(t, 0, 20, s->index);
    CLayerSequenceElement* e = Show(s, 5);
    e->overrides = 1;
    SequenceManager_UpdateInstance(e, true);
    int32_t depth = 0;
    for (TrackEvalNode* n = InstanceOf(e)->activeTracks; n; n = n->firstChild) ++depth;
    EXPECT_GT(depth, 1);
    EXPECT_LE(depth, kSequenceMaxEvaluationDepth);
    EXPECT_EQ(SequenceInstanceStack::Depth(), 0);
}

TEST_F(SequencePlayback, LinkedTracksTakeTheLastTrackOfTheChain) {
    CSequence* s = NewSequence(10);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_GROUP);
    CSequenceBaseTrack* a = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    CSequenceBaseTrack* b = Keep(SequenceTrack_New(SEQ_TRACK_REAL));
    CSequenceBaseTrack* c = Keep(SequenceTrack_New(SEQ_TRACK_REAL));
    RealKey(b, 0, {1}, 10);
    RealKey(c, 0, {3}, 10);
    a->PutTag(new TagLink(b->id));
    b->PutTag(new TagLink(c->id));
    EXPECT_EQ(SequenceTrack_LastOfChain(a), c);
    CLayerSequenceElement* e = Show(s, 1);
    e->overrides = 1;
    SequenceManager_UpdateInstance(e, true);
    EXPECT_EQ(InstanceOf(e)->activeTracks->rotation, 3);
    // A cycle ends where it closes.
    c->PutTag(new TagLink(a->id));
    EXPECT_EQ(SequenceTrack_LastOfChain(a), c);
}

TEST_F(SequencePlayback, NodesLiveAsLongAsTheirInstanceThroughCollections) {
    CSequence* s = NewSequence(10);
    CSequenceBaseTrack* group = Track(s, SEQ_TRACK_GROUP);
    CSequenceBaseTrack* child = Track(group, SEQ_TRACK_GROUP);
    RealKey(Track(child, SEQ_TRACK_REAL, PARAM_ROTATION), 0, {7}, 10);
    // Only the table (through the object container) keeps this instance.
    CLayerSequenceElement* e = LayerManager_NewSequenceElement();
    elements.push_back(e);
    CSequenceInstance* inst = SequenceInstances::Create();
    inst->sequence = s->index;
    e->sequence = s->index;
    e->sequenceInstance = inst->tableIndex;
    SequenceManager_UpdateInstance(e, false);
    // What the collector's table holds at each node's and the instance's slot.
    const std::vector<std::pair<int32_t, const ZZObjectBase*>> kept = {
        {static_cast<ZZObjectBase*>(inst)->tableIndex, inst},
        {inst->activeTracks->tableIndex, inst->activeTracks},
        {inst->activeTracks->firstChild->tableIndex, inst->activeTracks->firstChild}};
    for (int n = 0; n < 2; ++n) GC_Collect(4);
    for (const auto& [slot, object] : kept) EXPECT_EQ(GCObjectTable_Get(slot), object);
    ASSERT_EQ(SequenceInstances::Get(e->sequenceInstance), inst);
    ASSERT_NE(inst->activeTracks, nullptr);
    EXPECT_EQ(inst->activeTracks->track, group);
    ASSERT_NE(inst->activeTracks->firstChild, nullptr);
    EXPECT_EQ(inst->activeTracks->firstChild->track, child);
    SequenceManager_UpdateInstance(e, false);
    EXPECT_EQ(inst->activeTracks->firstChild->rotation, 7);
}

// ---- parameter tracks ------------------------------------------------------------------

struct ValueCase {
    const char* what;
    float position;
    float expected;
};

TEST_F(SequencePlayback, ParameterTracksReadTheirCachedPolylines) {
    CSequence* s = NewSequence(20);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_GROUP);
    CSequenceBaseTrack* linear = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    static_cast<CSequenceParameterTrack*>(linear)->interpolation = 1;
    RealKey(linear, 0, {0});
    RealKey(linear, 10, {100});
    CSequenceBaseTrack* held = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    static_cast<CSequenceParameterTrack*>(held)->interpolation = 1;
    RealKey(held, 0, {0}, 5);
    RealKey(held, 10, {100}, 5);
    CSequenceBaseTrack* stepped = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    RealKey(stepped, 0, {0});
    RealKey(stepped, 10, {100});
    CSequenceBaseTrack* colour = Track(g, SEQ_TRACK_COLOUR, PARAM_BLEND_MULTIPLY);
    static_cast<CSequenceParameterTrack*>(colour)->interpolation = 1;
    ColourKey(colour, 0, 0xFF000000u, 5);
    ColourKey(colour, 10, 0xFF0000FFu, 1);
    const struct {
        CSequenceBaseTrack* track;
        ValueCase c;
    } cases[] = {
        {linear, {"linear between keys", 5, 50}},
        {linear, {"from the last key on", 10, 100}},
        {linear, {"after the last key", 15, 100}},
        {stepped, {"stepped holds the left key", 5, 0}},
        {held, {"a held key: still 0 at 5", 5, 0}},
        {held, {"then a ramp", 7.5f, 50}},
        {held, {"reaching 100 at 10", 10, 100}},
    };
    for (const auto& k : cases) EXPECT_FLOAT_EQ(Value(k.track, k.c.position, 20), k.c.expected) << k.c.what;
    // A colour keyframe of length 5 holds to 4, then ramps to the next one.
    auto red = [&](float at) { return Value(colour, at, 20, 1); };
    EXPECT_FLOAT_EQ(red(4), 0);
    EXPECT_FLOAT_EQ(red(7), 0.5f);
    EXPECT_FLOAT_EQ(red(10), 1);
    uint32_t packed = 0;
    ASSERT_TRUE(ParameterTrack_GetColour(static_cast<CSequenceParameterTrack*>(colour), 10, 20, &packed));
    EXPECT_EQ(packed, 0xFF0000FFu);
    // A key changed after the cache was built is seen.
    auto* k = static_cast<CRealTrackKey*>(
        static_cast<CSequenceKeyedTrack*>(linear)->keyframeStore->GetKeyframe(1)->FirstKey());
    k->value = 200;
    static_cast<CSequenceKeyedTrack*>(linear)->keyframeStore->GetKeyframe(1)->MarkChanged();
    EXPECT_FLOAT_EQ(Value(linear, 5, 20), 100);
}

TEST_F(SequencePlayback, LaterPositionTracksWinUnlessApplyOnce) {
    CSequence* s = NewSequence(20);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_GROUP);
    RealKey(Track(g, SEQ_TRACK_REAL, PARAM_POSITION), 0, {1, 1}, 20);
    CSequenceBaseTrack* later = Track(g, SEQ_TRACK_REAL, PARAM_POSITION);
    RealKey(later, 0, {2, 2}, 20);
    CLayerSequenceElement* e = Show(s, 1);
    e->overrides = 1;
    SequenceManager_UpdateInstance(e, true);
    TrackEvalNode* n = InstanceOf(e)->activeTracks;
    EXPECT_EQ(n->posx, 2);
    later->applyOnce = true;
    CLayerSequenceElement* e2 = Show(s, 1);
    e2->overrides = 1;
    SequenceManager_UpdateInstance(e2, true);
    EXPECT_EQ(InstanceOf(e2)->activeTracks->posx, 1) << "an apply-once track after a set value does not win";
}

TEST_F(SequencePlayback, CurveKeysImageSpeedAndNames) {
    // The linear channel on a key of length 10 at 20.
    CAnimCurve* curve = AnimCurveManager::NewCurve();
    auto* ch = LinearChannel();
    curve->AddChannel(ch);
    CSequence* s = NewSequence(40);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_GROUP);
    CSequenceBaseTrack* curved = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    static_cast<CSequenceParameterTrack*>(curved)->interpolation = 1;
    RealKey(curved, 20, {0}, 10, false, curve->index);
    EXPECT_NEAR(Value(curved, 25, 40), 1, 1e-5f);
    // A curve index the table does not hold: reported, and nothing added.
    CSequenceBaseTrack* missing = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    RealKey(missing, 0, {0}, 10, false, 77);
    ConsoleCapture capture;
    EXPECT_EQ(Value(missing, 5, 40), -999);
    EXPECT_TRUE(capture.contains("Could not find anim curve."));

    // An image-speed track of 2 under a keyframe starting at 10: 6 at 13.
    CSequence* s2 = NewSequence(40);
    CSequenceBaseTrack* graphic = Track(s2, SEQ_TRACK_GRAPHIC);
    auto* map = new KeyframeChannelMap(8);
    auto* gk = TrackKey_New(ESequenceKey::Graphic);
    gk->channel = 0;
    map->Insert(0, gk);
    ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(graphic)->keyframeStore->AddKeyframe(10, 20, false, false, map));
    RealKey(Track(graphic, SEQ_TRACK_REAL, PARAM_IMAGE_SPEED), 0, {2}, 40);
    auto* node = Keep(new TrackEvalNode());
    Sequence_EvaluateParameterTracks(graphic, 13, 40, node, ~uint64_t(0));
    EXPECT_FLOAT_EQ(node->integratedImagePosition, 6);
    EXPECT_TRUE(node->scriptSetFlags & EVALNODE_SET_IMAGESPEED);

    EXPECT_EQ(SequenceTrack_SubTypeFromName("IMAGE_ANGLE"), PARAM_ROTATION);
    EXPECT_EQ(SequenceTrack_SubTypeFromName("paragraph_spacing"), PARAM_PARAGRAPH_SPACING);
    EXPECT_EQ(SequenceTrack_SubTypeFromName("no such"), 0);
    EXPECT_EQ(SequenceTrack_SubTypeFromName(nullptr), 0);
}

TEST_F(SequencePlayback, UnsortedKeyframesNeverCrash) {
    CSequence* s = NewSequence(20);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_GROUP);
    CSequenceBaseTrack* t = Track(g, SEQ_TRACK_REAL, PARAM_ROTATION);
    static_cast<CSequenceParameterTrack*>(t)->interpolation = 1;
    RealKey(t, 0, {0});
    RealKey(t, 10, {10});
    RealKey(t, 15, {15});
    // A script moved a keyframe behind another, and two share a frame.
    auto& kf = static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->keyframes;
    kf[0]->frame = 12;
    kf[2]->frame = 10;
    kf[0]->MarkChanged();
    CLayerSequenceElement* e = Show(s);
    for (int n = 0; n < 30; ++n) SequenceManager_UpdateInstance(e, false);
    for (float at : {-1.0f, 0.0f, 5.0f, 10.0f, 11.0f, 12.0f, 30.0f}) {
        const float v = Value(t, at, 20);
        EXPECT_TRUE(std::isfinite(v)) << at;
    }
    float out = 0;
    EXPECT_TRUE(RealTrack_IntegrateChannel(static_cast<CSequenceParameterTrack*>(t), 0, 0, 20, &out));
    EXPECT_TRUE(std::isfinite(out));
}

// The evaluation keeps a flat copy of what it reads; whatever a script or the
// engine changes between two evaluations must reach the second one.
TEST_F(SequencePlayback, ChangesBetweenEvaluationsReachTheNextOne) {
    CSequence* s = nullptr;
    CSequenceBaseTrack *g = nullptr, *pos = nullptr;
    CAnimCurve* curve = nullptr;
    auto put = [](ZZObjectBase* o, const char* name, RValue v) {
        const int32_t builtin = BuiltinVar_Find(name);
        EXPECT_TRUE(o->SetVar(builtin >= 0 ? builtin : Variable_FindOrAddId(name), ARRAY_WHOLE_VALUE_INDEX, &v))
            << name;
        RValue_Release(&v);
    };
    auto keyAt = [](CSequenceBaseTrack* t, int32_t i) {
        return static_cast<CRealTrackKey*>(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->GetKeyframe(i)->FirstKey());
    };
    const float kUnset = -1000;
    const struct {
        const char* what;
        std::function<void()> change;
        float posx;  // kUnset: no position track sets the node
    } rows[] = {
        {"nothing changed", [] {}, 50},
        {"a key's value written", [&] { put(keyAt(pos, 1), "value", Real(200)); }, 100},
        {"a keyframe moved, then the track's interpolation written",
         [&] {
             put(static_cast<CSequenceKeyedTrack*>(pos)->keyframeStore->GetKeyframe(1), "frame", Real(20));
             put(pos, "interpolation", Real(1));
         },
         25},
        {"a keyframe moved, then the track's name written",
         [&] {
             put(static_cast<CSequenceKeyedTrack*>(pos)->keyframeStore->GetKeyframe(1), "frame", Real(20));
             put(pos, "name", Str("position"));
         },
         25},
        {"the track disabled", [&] { put(pos, "enabled", Real(0)); }, kUnset},
        {"renamed to drive the rotation", [&] { put(pos, "name", Str("rotation")); }, kUnset},
        {"made stepped", [&] { put(pos, "interpolation", Real(0)); }, 0},
        {"a later position track added", [&] { RealKey(Track(g, SEQ_TRACK_REAL, PARAM_POSITION), 0, {7, 7}, 20); }, 7},
        {"the track taken out of the group", [&] { g->RemoveTrack(pos); }, kUnset},
        {"the group's tracks written by script",
         [&] {
             CSequenceBaseTrack* other = SequenceTrack_New(SEQ_TRACK_REAL);
             other->subType = PARAM_POSITION;
             RealKey(other, 0, {4, 4}, 20);
             RValue list{};
             RValue item = Obj(other);
             ArrayRecord_Append(RValue_NewOwnedArray(&list), &item);
             put(g, "tracks", list);
         },
         4},
        {"linked to another track", [&] {
             CSequenceBaseTrack* other = SequenceTrack_New(SEQ_TRACK_REAL);
             RealKey(other, 0, {9, 9}, 20);
             pos->PutTag(new TagLink(other->id));
         },
         9},
        {"a keyframe added under the head", [&] { RealKey(pos, 5, {30, 30}); }, 30},
        {"a curve point of a curve key moved",
         [&] {
             CSequenceBaseTrack* curved = Track(g, SEQ_TRACK_REAL, PARAM_POSITION);
             static_cast<CSequenceParameterTrack*>(curved)->interpolation = 1;
             RealKey(curved, 0, {0, 0}, 10, false, curve->index);
             // Evaluated once with the curve as made, then its end point moves.
             auto* node = Keep(new TrackEvalNode());
             Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
             Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
             EXPECT_NEAR(node->posx, 1, 1e-4f);
             curve->channels[0]->points[1]->value = 4;
             curve->channels[0]->points[1]->MarkChanged();
         },
         2},
        {"a point of a key's embedded curve moved",
         [&] {
             auto* own = new CAnimCurve();
             auto* c = LinearChannel();
             own->AddChannel(c);
             CSequenceBaseTrack* curved = Track(g, SEQ_TRACK_REAL, PARAM_POSITION);
             static_cast<CSequenceParameterTrack*>(curved)->interpolation = 1;
             RealKey(curved, 0, {0}, 10);
             CRealTrackKey* k = keyAt(curved, 0);
             k->hasEmbeddedCurve = 1;
             k->embeddedCurve = own;
             curved->AddOwnedCurve(own);
             auto* node = Keep(new TrackEvalNode());
             Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
             Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
             EXPECT_NEAR(node->posx, 1, 1e-4f);
             c->points[1]->value = 6;
             c->points[1]->MarkChanged();
         },
         3},
    };
    for (const auto& row : rows) {
        s = NewSequence(20);
        g = Track(s, SEQ_TRACK_GROUP);
        pos = Track(g, SEQ_TRACK_REAL, PARAM_POSITION);
        static_cast<CSequenceParameterTrack*>(pos)->interpolation = 1;
        RealKey(pos, 0, {0, 0});
        RealKey(pos, 10, {100, 100});
        curve = AnimCurveManager::NewCurve();
        auto* ch = LinearChannel();
        curve->AddChannel(ch);
        auto* node = Keep(new TrackEvalNode());
        // The second evaluation reads the flat copy the first one made.
        for (int i = 0; i < 2; ++i) Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
        ASSERT_FLOAT_EQ(node->posx, 50) << row.what;
        row.change();
        node->posx = kUnset;
        for (int i = 0; i < 2; ++i) {
            Sequence_EvaluateParameterTracks(g, 5, 20, node, ~uint64_t(0));
            EXPECT_NEAR(node->posx, row.posx, 1e-4f) << row.what << ", evaluation " << i + 1;
            EXPECT_EQ((node->setFlags & ParamBit(PARAM_POSITION)) != 0, row.posx != kUnset) << row.what;
        }
    }
}

// Every value the flat copy gives equals what the tracks give.
TEST_F(SequencePlayback, TheFlatCopyReadsWhatTheTracksRead) {
    CSequence* s = NewSequence(30);
    CSequenceBaseTrack* g = Track(s, SEQ_TRACK_TEXT);
    auto linear = [](CSequenceBaseTrack* t) {
        static_cast<CSequenceParameterTrack*>(t)->interpolation = 1;
        return t;
    };
    CSequenceBaseTrack* pos = linear(Track(g, SEQ_TRACK_REAL, PARAM_POSITION));
    RealKey(pos, 0, {0, 10}, 5);
    RealKey(pos, 10, {100, -10}, 1, true);
    RealKey(pos, 20, {50, 60});
    RealKey(Track(g, SEQ_TRACK_REAL, PARAM_SCALE), 3, {2, 3}, 4);
    CSequenceBaseTrack* falloff = linear(Track(g, SEQ_TRACK_REAL, PARAM_FALLOFF));
    RealKey(falloff, 0, {1, 2, 3});
    RealKey(falloff, 12, {4, 5, 6});
    CSequenceBaseTrack* angle = linear(Track(g, SEQ_TRACK_COLOUR, PARAM_ROTATION));
    ColourKey(angle, 0, 0x00000000u, 4);
    ColourKey(angle, 8, 0xFF000000u);
    RealKey(Track(g, SEQ_TRACK_REAL, PARAM_IMAGE_INDEX), 6, {3});
    RealKey(linear(Track(g, SEQ_TRACK_REAL, PARAM_TEXT_SHADOW_OFFSET)), 2, {1, 2}, 1, true);
    CSequenceBaseTrack* once = Track(g, SEQ_TRACK_REAL, PARAM_GAIN);
    once->applyOnce = true;
    RealKey(once, 0, {0.5f}, 30);
    RealKey(Track(g, SEQ_TRACK_REAL, PARAM_GAIN), 15, {0.25f}, 30);
    RealKey(Track(g, SEQ_TRACK_REAL, PARAM_LINE_SPACING), 0, {8});
    // Keyframes a script left out of order, and a row too long to count.
    CSequenceBaseTrack* unsorted = linear(Track(g, SEQ_TRACK_REAL, PARAM_CHARACTER_SPACING));
    for (float f : {0.0f, 10.0f, 15.0f, 20.0f, 25.0f}) RealKey(unsorted, f, {f * 2});
    auto& moved = static_cast<CSequenceKeyedTrack*>(unsorted)->keyframeStore->keyframes;
    moved[1]->frame = 22;  // 0, 22, 15, 20, 25
    moved[1]->MarkChanged();
    CSequenceBaseTrack* many = linear(Track(g, SEQ_TRACK_REAL, PARAM_PARAGRAPH_SPACING));
    for (int32_t k = 0; k < 40; ++k) RealKey(many, float(k) * 0.75f, {float(k % 7)});
    auto* tracks = Keep(new TrackEvalNode());
    auto* flat = Keep(new TrackEvalNode());
    auto fields = [](const TrackEvalNode* n) {
        const SequenceTextEffects& e = n->textEffects;
        return std::vector<double>{n->posx,       n->posy,          n->scalex,         n->scaley,      n->rotation,
                                   n->gain,       n->falloffRef,    n->falloffMax,     n->falloffFactor,
                                   n->imageindex, n->lineSpacing,   e.shadowOffsetX,   e.shadowOffsetY,
                                   n->characterSpacing, n->paragraphSpacing,
                                   double(n->setFlags), double(n->applyOnceMask), double(n->scriptSetFlags)};
    };
    for (float head : {-1.0f, 0.0f, 2.5f, 4.0f, 5.0f, 9.99f, 10.0f, 11.0f, 12.5f, 15.0f, 19.5f, 20.0f, 22.6f, 29.0f,
                       31.0f}) {
        // A changed counter makes the evaluation read through the tracks and
        // make the copy; the next one reads the copy.
        g->MarkChanged();
        Sequence_EvaluateParameterTracks(g, head, 30, tracks, ~uint64_t(0));
        Sequence_EvaluateParameterTracks(g, head, 30, flat, ~uint64_t(0));
        EXPECT_EQ(fields(flat), fields(tracks)) << "at " << head;
    }
}

// ---- events ----------------------------------------------------------------------------

TEST_F(SequencePlayback, PassedMessageKeysAreQueuedOnceInTheOrderPassed) {
    auto message = [](CSequence* s, float frame) {
        auto* map = new KeyframeChannelMap(8);
        auto* k = TrackKey_New(ESequenceKey::MessageEvent);
        k->channel = 0;
        map->Insert(0, k);
        ASSERT_TRUE(s->messageEventKeyframes->AddKeyframe(frame, 0, false, false, map));
    };
    struct {
        const char* what;
        int32_t loopmode;
        float start;
        int32_t updates;
        int32_t queued;
    } cases[] = {
        {"a key at 10 passed between 9.5 and 10.5", 0, 9.5f, 1, 1},
        {"and not again", 0, 10.5f, 1, 0},
        {"a loop wrapping from 29.5 to 0.5 passes 29.8 then 0.2", 1, 29.5f, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSequence* s = NewSequence(30, c.loopmode);
        message(s, 10);
        message(s, 0.2f);
        message(s, 29.8f);
        CLayerSequenceElement* e = Show(s, c.start);
        SequenceManager_ClearSequenceMessages();
        for (int n = 0; n < c.updates; ++n) SequenceManager_UpdateInstance(e, false);
        EXPECT_EQ(SequenceEvents_PendingCount(), c.queued);
        // Paused or finished instances queue nothing.
        InstanceOf(e)->Pause();
        SequenceManager_ClearSequenceMessages();
        SequenceManager_UpdateInstance(e, false);
        EXPECT_EQ(SequenceEvents_PendingCount(), 0);
    }
    SequenceManager_ClearSequenceMessages();
}

// ---- what tracks make ------------------------------------------------------------------

TEST(SequenceGraphicFrames, PositionsWrapIntoTheSpritesFrames) {
    const struct {
        float position;
        int32_t frame;
    } cases[] = {{-1, 3}, {5, 1}, {-4, 0}, {3.9f, 3}, {-5.5f, 3}, {1e30f, 3}};
    for (const auto& c : cases) EXPECT_EQ(SequenceGraphic_WrapFrame(c.position, 4), c.frame) << c.position;
    EXPECT_EQ(SequenceGraphic_WrapFrame(std::nanf(""), 4), 0);
    EXPECT_EQ(SequenceGraphic_WrapFrame(2, 0), 0);
}

TEST_F(SequencePlayback, ObjectsOfASequenceAreListedOnceInTheOrderMet) {
    auto instanceKey = [](CSequenceBaseTrack* t, float frame, std::initializer_list<int32_t> objects) {
        auto* map = new KeyframeChannelMap(8);
        int32_t ch = 0;
        for (int32_t o : objects) {
            auto* k = static_cast<CInstanceTrackKey*>(TrackKey_New(ESequenceKey::Instance));
            k->channel = ch;
            k->objectIndex = o;
            map->Insert(ch++, k);
        }
        ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(frame, 1, false, false, map));
    };
    CSequence* inner = NewSequence(10);
    instanceKey(Track(inner, SEQ_TRACK_INSTANCE), 0, {9, 4});
    CSequence* outer = NewSequence(10);
    CSequenceBaseTrack* t = Track(outer, SEQ_TRACK_INSTANCE);
    instanceKey(t, 0, {4, -1});
    instanceKey(t, 2, {7});
    SequenceKey(Track(outer, SEQ_TRACK_SEQUENCE), 0, 10, inner->index);
    std::vector<int32_t> objects;
    Sequence_GetObjects(outer, &objects);
    EXPECT_EQ(objects, (std::vector<int32_t>{4, 7, 9}));
    Sequence_GetObjects(nullptr, &objects);
    EXPECT_TRUE(objects.empty());
}

TEST_F(SequencePlayback, MirroredMatricesFlipYOrTurnAndFlipX) {
    float w[16];
    Matrix_Identity(w);
    w[0] = -2;  // x scale -2
    w[12] = 7;
    const struct {
        const char* what;
        float rotation;
        float angle, sx, sy;
    } cases[] = {
        {"the angle is the node's: y flips", -180, -180, 2, -1},
        {"another angle: turned half round, x flips", 0, -360, -2, 1},
    };
    for (const auto& c : cases) {
        float angle, sx, sy;
        Sequence_DecomposeMatrix(w, c.rotation, &angle, &sx, &sy);
        EXPECT_NEAR(angle, c.angle, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(sx, c.sx) << c.what;
        EXPECT_FLOAT_EQ(sy, c.sy) << c.what;
    }
}

TEST_F(SequencePlayback, AudioKeysStartAtTheHeadsPlaceByTheSpeedType) {
    CSequence* fps30 = NewSequence(120, 0, 30);
    CSequence* perFrame = NewSequence(120, 0, 0.5f, 1);
    const struct {
        const char* what;
        CSequence* sequence;
        float head;
        int32_t direction;
        double seconds;
    } cases[] = {
        {"entered at 30 of a key at 0, 30 frames a second", fps30, 30, 1, 1.0},
        {"backwards from 50 in a key of length 60", fps30, 50, -1, 9.0 / 30},
        {"backwards past the key's start", fps30, 70, -1, 0},
        {"half a frame per game frame at 60: 30 a second", perFrame, 30, 1, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SequenceAudio_StartOffset(c.head, 0, 60, c.direction, 1, c.sequence, 60), c.seconds, 1e-9) << c.what;
    // A sequence standing still never divides by zero.
    CSequence* still = NewSequence(10, 0, 0);
    EXPECT_EQ(SequenceAudio_StartOffset(5, 0, 10, 1, 1, still, 60), 5);
}

TEST_F(SequencePlayback, ALoopWrapRefiresBurstEmitters) {
    CParticleSystemResource* asset = ParticleResource_Append();
    CSequence* s = NewSequence(10, 1);
    CSequenceBaseTrack* t = Track(s, SEQ_TRACK_PARTICLE);
    auto* map = new KeyframeChannelMap(8);
    auto* k = static_cast<CParticleTrackKey*>(TrackKey_New(ESequenceKey::Particle));
    k->channel = 0;
    k->particleSystemIndex = asset->index;
    map->Insert(0, k);
    ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(0, 10, true, false, map));
    CLayerSequenceElement* e = Show(s, 7.5f);
    SequenceManager_UpdateInstance(e, false);
    const int32_t system = InstanceOf(e)->activeTracks->particleSystemId;
    ASSERT_NE(system, -1);
    const int32_t emitter = ParticleEmitter_Create(system);
    CParticleEmitter* em = ParticleEmitter_Get(system, emitter);
    ASSERT_NE(em, nullptr);
    em->mode = PARTICLE_MODE_BURST;
    em->number = 5;
    em->parttype = ParticleType_Create();
    SequenceManager_UpdateInstance(e, false);  // 8.5: no wrap, no burst
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
    SequenceManager_UpdateInstance(e, false);  // 9.5 -> 0.5: wrapped
    EXPECT_TRUE(InstanceOf(e)->wrappedThisFrame);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 5);
    SequenceInstances::Destroy(InstanceOf(e));
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
    ParticleResource_FreeAll();
}

TEST_F(SequencePlayback, ParticleTracksRunOneSystemForTheKeyUnderTheHead) {
    CParticleSystemResource* a = ParticleResource_Append();
    CParticleSystemResource* b = ParticleResource_Append();
    CSequence* s = NewSequence(30);
    CSequenceBaseTrack* t = Track(s, SEQ_TRACK_PARTICLE);
    auto key = [&](float frame, float length, int32_t asset) {
        auto* map = new KeyframeChannelMap(8);
        auto* k = static_cast<CParticleTrackKey*>(TrackKey_New(ESequenceKey::Particle));
        k->channel = 0;
        k->particleSystemIndex = asset;
        map->Insert(0, k);
        ASSERT_TRUE(static_cast<CSequenceKeyedTrack*>(t)->keyframeStore->AddKeyframe(frame, length, false, false, map));
    };
    key(0, 5, a->index);
    key(5, 3, b->index);
    key(10, 5, b->index);
    CLayerSequenceElement* e = Show(s, 2);
    CSequenceInstance* inst = InstanceOf(e);
    auto systemAt = [&](float head) {
        inst->headPosition = head;
        e->overrides = 1;
        SequenceManager_UpdateInstance(e, true);
        return inst->activeTracks->particleSystemId;
    };
    const int32_t first = systemAt(2);
    ASSERT_NE(first, -1);
    const CParticleSystem* sys = ParticleSystem_Find(first);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->resource, a->index);
    EXPECT_FALSE(sys->automaticDraw);
    EXPECT_FALSE(sys->automaticUpdate);
    EXPECT_EQ(systemAt(3), first) << "the same key keeps its system";
    // Another key: A's system goes and B's comes in the same update (it may
    // take the id A's had).
    const int32_t second = systemAt(6);
    EXPECT_EQ(ParticleSystem_LiveCount(), 1);
    ASSERT_NE(ParticleSystem_Find(second), nullptr);
    EXPECT_EQ(ParticleSystem_Find(second)->resource, b->index);
    // The key ends before the next one: no system in between.
    EXPECT_EQ(systemAt(9), -1);
    EXPECT_EQ(ParticleSystem_Find(second), nullptr);
    const int32_t third = systemAt(11);
    EXPECT_NE(ParticleSystem_Find(third), nullptr);
    // Two elements of one sequence run their own systems; both go with their instances.
    CLayerSequenceElement* e2 = Show(s, 11);
    e2->overrides = 1;
    SequenceManager_UpdateInstance(e2, true);
    const int32_t other = InstanceOf(e2)->activeTracks->particleSystemId;
    EXPECT_NE(other, third);
    SequenceInstances::Destroy(InstanceOf(e2));
    SequenceInstances::Destroy(inst);
    EXPECT_EQ(ParticleSystem_Find(third), nullptr);
    EXPECT_EQ(ParticleSystem_Find(other), nullptr);
    ParticleSystem_FreeAll();
    ParticleResource_FreeAll();
}

}  // namespace

// A room's sprite element whose sprite has a sequence of its own: the layers'
// step moves its head by the sprite's speed (per second or per game frame),
// fits it by the loop mode and shows the frames track's frame at the head.
TEST_F(SequencePlayback, SpriteElementsPlayTheirSpritesOwnSequence) {
    struct Case {
        const char* what;
        int32_t loopmode;
        float spriteSpeed;
        int32_t speedType;
        double gameSpeed;
        float head, direction;
        float wantHead, wantDirection, wantFrame;
    };
    const Case cases[] = {
        {"per second at the game's speed", 1, 60, 0, 60, 1, 1, 2, 1, 2},
        {"per game frame, whatever the game speed", 1, 1, 1, 30, 1, 1, 2, 1, 2},
        {"a game speed of 0 stands still", 1, 60, 0, 0, 1, 1, 1, 1, 1},
        {"once, backwards, stops at 0", 0, 1, 1, 60, 0.5f, -1, 0, -1, 0},
        {"ping-pong goes on short of the end", 2, 1, 1, 60, 2.5f, 1, 3.5f, 1, 3.5f},
        {"ping-pong comes back past the end", 2, 2, 1, 60, 3, 1, 3, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSequence* s = NewSequence(4, c.loopmode, 60, 0);
        CSequenceBaseTrack* frames = Track(s, SEQ_TRACK_SPRITE_FRAMES);
        for (int32_t i = 0; i < 4; ++i) {
            auto* map = new KeyframeChannelMap(8);
            auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(ESequenceKey::SpriteFrames));
            key->imageIndex = i;
            map->Insert(0, key);
            ASSERT_TRUE(frames->GetOwnKeyframeStore()->AddKeyframe(float(i), 1, false, false, map));
        }
        auto* sprite = new CSprite();
        sprite->numFrames = 4;
        sprite->playbackSpeed = c.spriteSpeed;
        sprite->playbackSpeedType = c.speedType;
        sprite->ownSequence = s;
        const int32_t index = Sprite_Add(sprite);
        CLayerSpriteElement element;
        element.sprite = index;
        element.sequenceHead = c.head;
        element.headDirection = c.direction;
        ASSERT_TRUE(Sequence_StepSpriteElement(&element, c.gameSpeed));
        EXPECT_FLOAT_EQ(element.sequenceHead, c.wantHead);
        EXPECT_FLOAT_EQ(element.headDirection, c.wantDirection);
        EXPECT_FLOAT_EQ(element.imageIndex, c.wantFrame);
        sprite->ownSequence = nullptr;
        Sprite_Delete(index);
    }
    SequenceManager_ClearBroadcastMessages();
    CLayerSpriteElement plain;
    EXPECT_FALSE(Sequence_StepSpriteElement(&plain, 60)) << "an element without a sprite is not the sequences' own";
}
