// Keyframe stores: insertion order, the range the head passed, the keyframe
// under the head, and the memo of change stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runner/core/gc.h"
#include "runner/sequence/sequence.h"
#include "sequence/sequence_support.h"

namespace {

class KeyframeStoreTest : public SequenceTest {};

// A store of frames with one key each; kept from the collector while it lives.
struct Store {
    IKeyframeStore* s = KeyframeStore_New(ESequenceKey::SpriteFrames);
    Store() { GC_PushRoot(s); }
    ~Store() { GC_PopRoots(1); }
    bool Add(float frame, float length = 1, bool stretch = false, int32_t image = 0) {
        auto* map = new KeyframeChannelMap(8);
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(ESequenceKey::SpriteFrames));
        key->channel = 0;
        key->imageIndex = image;
        map->Insert(0, key);
        if (s->AddKeyframe(frame, length, stretch, false, map)) return true;
        delete map;
        return false;
    }
    std::vector<float> Frames() const {
        std::vector<float> out;
        for (const KeyframeBase* k : s->keyframes) out.push_back(k->frame);
        return out;
    }
};

TEST_F(KeyframeStoreTest, KeepsFrameOrderAndRefusesASecondKeyframeAtAFrame) {
    Store st;
    EXPECT_TRUE(st.Add(10));
    EXPECT_TRUE(st.Add(0));
    EXPECT_TRUE(st.Add(5));
    EXPECT_FALSE(st.Add(5));
    EXPECT_EQ(st.Frames(), (std::vector<float>{0, 5, 10}));
}

TEST_F(KeyframeStoreTest, RangesTheHeadPassedByModeDirectionAndFlags) {
    Store st;
    st.Add(0), st.Add(10), st.Add(20);
    struct Row {
        const char* what;
        int32_t mode;
        float stepScale, from, to, direction;
        bool inclusive, wrapped;
        int32_t first0, last0, first1, last1;
    };
    const Row rows[] = {
        {"once: the high end is exclusive", 0, 1, 0.5f, 10, 1, true, false, 0, 0, -1, -1},
        {"once: the next step reaches 10", 0, 1, 10, 12, 1, true, false, 1, 1, -1, -1},
        {"once: the end itself is inclusive", 0, 1, 15, 20, 1, true, false, 2, 2, -1, -1},
        {"once: not inclusive, the end is not", 0, 1, 15, 20, 1, false, false, -1, -1, -1, -1},
        {"once: backwards, the high end is inclusive", 0, 1, 10, 5, -1, true, false, 1, 1, -1, -1},
        {"once: backwards over two, in the order passed", 0, 1, 20.5f, 5, -1, true, false, 2, 1, -1, -1},
        {"once: nothing before the first", 0, 1, -5, -1, 1, true, false, -1, -1, -1, -1},
        {"loop: wrapped forward splits at the end", 1, 1, 18, 2, 1, true, true, 2, 2, 0, 0},
        {"loop: from exactly the end skips range 0", 1, 1, 20, 2, 1, true, true, -1, -1, 0, 0},
        {"loop: backward wrap", 1, 1, 2, 18, -1, false, true, 0, 0, 2, 2},
        {"ping-pong: a short step is a bounce at 0", 2, 1, 0.5f, 1, 1, false, false, 0, 0, 0, 0},
        {"ping-pong: a full step is not", 2, 1, 9, 11, 1, false, false, 1, 1, -1, -1},
        {"ping-pong: bounced at the end", 2, 1, 19, 18, -1, false, true, -1, -1, 2, 2},
        {"another mode answers nothing", 7, 1, 0, 20, 1, true, false, -1, -1, -1, -1},
    };
    for (const Row& r : rows) {
        int32_t first[2], last[2];
        const bool any =
            st.s->GetKeyframesBetween(r.mode, r.stepScale, 20, r.from, r.to, r.direction, first, last, r.inclusive,
                                      r.wrapped);
        EXPECT_EQ(first[0], r.first0) << r.what;
        EXPECT_EQ(last[0], r.last0) << r.what;
        EXPECT_EQ(first[1], r.first1) << r.what;
        EXPECT_EQ(last[1], r.last1) << r.what;
        EXPECT_EQ(any, r.first0 >= 0 || r.first1 >= 0) << r.what;
    }
    Store empty;
    int32_t first[2] = {5, 5}, last[2] = {5, 5};
    EXPECT_FALSE(empty.s->GetKeyframesBetween(0, 1, 20, 0, 20, 1, first, last, true, false));
    EXPECT_EQ(first[0], -1);
}

TEST_F(KeyframeStoreTest, TheKeyframeUnderTheHead) {
    Store stretched;
    for (float f : {0.0f, 10.0f, 20.0f, 30.0f}) stretched.Add(f, 1, true);
    EXPECT_EQ(stretched.s->KeyframeIndexAt(35, 40), 3);
    EXPECT_EQ(stretched.s->KeyframeIndexAt(25, 40), 2);
    EXPECT_EQ(stretched.s->KeyframeIndexAt(15, 40), 1);
    EXPECT_EQ(stretched.s->KeyframeIndexAt(1e30f, 40), 3);
    EXPECT_EQ(stretched.s->KeyframeIndexAt(-1, 40), -1);
    EXPECT_FLOAT_EQ(stretched.s->EffectiveLength(1, 40), 9);
    EXPECT_FLOAT_EQ(stretched.s->EffectiveLength(3, 40), 9);
    EXPECT_EQ(stretched.s->EffectiveLength(4, 40), 0);

    Store plain;
    plain.Add(0, 5), plain.Add(10, 10);
    EXPECT_EQ(plain.s->KeyframeIndexAt(7, 20), -1) << "between two keyframes";
    EXPECT_EQ(plain.s->KeyframeIndexAt(20, 20), 1) << "the last keyframe stays current at the end";
    EXPECT_EQ(plain.s->KeyframeIndexAt(20, 25), -1);
    EXPECT_EQ(plain.s->KeyframeIndexAt(12, 20), 1);

    Store empty;
    EXPECT_EQ(empty.s->KeyframeIndexAt(0, 10), -1);
}

TEST_F(KeyframeStoreTest, ChangesBeneathAStoreAreSeenOncePerCounterValue) {
    Store st;
    st.Add(0), st.Add(10);
    KeyframeBase* k = st.s->GetKeyframe(1);
    const int32_t built = st.s->changeStamp;
    EXPECT_FALSE(st.s->IsChangedSince(built));
    k->MarkChanged();
    EXPECT_TRUE(st.s->IsChangedSince(built));
    EXPECT_TRUE(st.s->IsChangedSince(k->changeStamp - 1));
    EXPECT_FALSE(st.s->IsChangedSince(k->changeStamp));
    EXPECT_EQ(st.s->changeStamp, k->changeStamp);
    // Nothing moved the counter since: the store does not look again.
    const int32_t checked = st.s->checkedStamp;
    EXPECT_TRUE(st.s->IsChangedSince(built));
    EXPECT_EQ(st.s->checkedStamp, checked);
}

// A script writing a key's value must reach the values cached from it, as
// must a change to the curve the key names or embeds.
TEST_F(KeyframeStoreTest, ARealKeyframeSeesItsKeysAndTheirCurves) {
    IKeyframeStore* s = KeyframeStore_New(ESequenceKey::Real);
    GC_PushRoot(s);
    CAnimCurve* curve = AnimCurveManager::NewCurve();
    auto* embedded = new CAnimCurve();
    GC_PushRoot(embedded);
    auto* key = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
    key->curveIndex = curve->index;
    key->hasEmbeddedCurve = 1;
    key->embeddedCurve = embedded;
    auto* map = new KeyframeChannelMap(8);
    map->Insert(0, key);
    ASSERT_TRUE(s->AddKeyframe(0, 1, false, false, map));
    const struct {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"the key itself", [&] { key->MarkChanged(); }},
        {"the curve it names", [&] { curve->MarkChanged(); }},
        {"its embedded curve", [&] { embedded->MarkChanged(); }},
    };
    for (const auto& row : rows) {
        const int32_t built = s->changeStamp;
        EXPECT_FALSE(s->IsChangedSince(built)) << row.what;
        row.change();
        EXPECT_TRUE(s->IsChangedSince(built)) << row.what;
    }
    key->embeddedCurve = nullptr;
    AnimCurveManager::DestroyCurve(curve);
    GC_PopRoots(2);
}

TEST_F(KeyframeStoreTest, FrameAtPositionInterpolatesAndNeverDividesByZero) {
    CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_SPRITE_FRAMES);
    GC_PushRoot(t);
    IKeyframeStore* s = t->GetOwnKeyframeStore();
    auto add = [&](float frame, float length, int32_t image) {
        auto* map = new KeyframeChannelMap(8);
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(ESequenceKey::SpriteFrames));
        key->imageIndex = image;
        map->Insert(0, key);
        ASSERT_TRUE(s->AddKeyframe(frame, length, false, false, map));
    };
    add(0, 2, 0);
    add(2, 2, 4);
    EXPECT_FLOAT_EQ(t->FrameAtPosition(1), 2);
    EXPECT_FLOAT_EQ(t->FrameAtPosition(3), 4.5f);
    EXPECT_EQ(t->FrameAtPosition(9), -1);
    // A script's write may leave two keyframes at one frame.
    s->GetKeyframe(1)->frame = 0;
    const float f = t->FrameAtPosition(0.5f);
    EXPECT_TRUE(std::isfinite(f));
    GC_PopRoots(1);
}


// A script's "keyframes" write may leave the list out of frame order, with
// two keyframes at one frame: every search still answers inside the list.
TEST_F(KeyframeStoreTest, SearchesStayInsideAListAScriptLeftOutOfOrder) {
    Store st;
    for (float f : {0.0f, 5.0f, 10.0f}) ASSERT_TRUE(st.Add(f, 2));
    std::swap(st.s->keyframes[0], st.s->keyframes[2]);
    st.s->keyframes[1]->frame = 10;
    EXPECT_EQ(st.Frames(), (std::vector<float>{10, 10, 0}));
    const int32_t n = st.s->GetKeyframeCount();
    for (float p = -2; p <= 14; p += 0.5f) {
        SCOPED_TRACE(p);
        const int32_t at = st.s->KeyframeIndexAt(p, 12);
        EXPECT_TRUE(at >= -1 && at < n);
        EXPECT_TRUE(std::isfinite(st.s->EffectiveLength(at, 12)));
        for (int32_t mode = 0; mode < 3; ++mode)
            for (float direction : {1.0f, -1.0f}) {
                int32_t first[2], last[2];
                if (!st.s->GetKeyframesBetween(mode, 1, 12, p, p + 3 * direction, direction, first, last, true, false))
                    continue;
                for (int32_t k = 0; k < 2; ++k) {
                    EXPECT_TRUE(first[k] >= -1 && first[k] < n);
                    EXPECT_TRUE(last[k] >= -1 && last[k] < n);
                }
            }
    }
}

}  // namespace
