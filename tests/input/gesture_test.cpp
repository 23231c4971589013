// The gesture recognisers, fed through a host of the test's own: devices,
// time and 100 dots per inch, so 10 pixels are 0.1 in.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "runner/input/gesture.h"

namespace {

constexpr int64_t kFrame = 16000;  // µs

struct SeenEvent {
    int32_t kind;
    std::vector<std::string> keys;
    std::map<std::string, double> values;
    std::vector<int32_t> targets;
};

class FakeHost : public GestureHost {
public:
    int32_t handlers = 1;
    bool held[10] = {};
    int32_t x[10] = {}, y[10] = {};
    int32_t mapsMade = 0, mapsFreed = 0, handlerQueries = 0;
    std::vector<SeenEvent> events;
    std::map<int32_t, SeenEvent> maps;

    int32_t HandlerCount() override {
        ++handlerQueries;
        return handlers;
    }
    void Dpi(float* dx, float* dy) override { *dx = *dy = 100.0f; }
    bool DeviceHeld(int32_t d) override { return held[d]; }
    void DevicePosition(int32_t d, int32_t* px, int32_t* py) override {
        *px = x[d];
        *py = y[d];
    }
    int32_t ViewAt(float, float) override { return -1; }
    // The room is the window moved by (1000, 2000); the GUI is the window halved.
    void WindowToRoom(int32_t, float wx, float wy, float* rx, float* ry) override {
        *rx = wx + 1000.0f;
        *ry = wy + 2000.0f;
    }
    void WindowToGui(float wx, float wy, float* gx, float* gy) override {
        *gx = wx / 2.0f;
        *gy = wy / 2.0f;
    }
    // Instance 100 + kind sits under every point.
    void CollectTargets(int32_t kind, float, float, GestureTargets* t, bool unique) override {
        t->Add(100 + kind, unique);
    }
    int32_t MakeMap(const GestureMapPair* pairs, int32_t count, uint32_t* serial) override {
        *serial = uint32_t(mapsMade) + 1;
        SeenEvent& e = maps[mapsMade];
        for (int32_t i = 0; i < count; ++i) {
            e.keys.push_back(pairs[i].key);
            e.values[pairs[i].key] = pairs[i].value;
        }
        return mapsMade++;
    }
    void FreeMap(int32_t map, uint32_t serial) override {
        EXPECT_EQ(serial, uint32_t(map) + 1);
        ++mapsFreed;
    }
    void Dispatch(int32_t kind, int32_t map, const GestureTargets& targets) override {
        SeenEvent e = maps.at(map);
        e.kind = kind;
        e.targets.assign(targets.ids, targets.ids + targets.count);
        events.push_back(e);
    }

    void Set(int32_t d, bool down, int32_t px, int32_t py) {
        held[d] = down;
        x[d] = px;
        y[d] = py;
    }
};

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gesture_Reset();
        Gesture_SetHost(&host);
    }
    void TearDown() override {
        Gesture_Reset();
        Gesture_SetHost(nullptr);
    }

    // Runs one frame and returns the events it dispatched.
    std::vector<SeenEvent> Step() {
        host.events.clear();
        Gesture_Update(now);
        now += kFrame;
        return host.events;
    }
    std::vector<int32_t> Kinds(const std::vector<SeenEvent>& events) {
        std::vector<int32_t> kinds;
        for (const SeenEvent& e : events) kinds.push_back(e.kind);
        return kinds;
    }
    // Only the events of the given kinds, in order.
    std::vector<SeenEvent> Only(const std::vector<SeenEvent>& events, std::initializer_list<int32_t> kinds) {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : events)
            for (int32_t k : kinds)
                if (e.kind == k) out.push_back(e);
        return out;
    }
    void Tap(int32_t px, int32_t py, std::vector<SeenEvent>* release) {
        host.Set(0, true, px, py);
        Step();
        host.Set(0, false, px, py);
        *release = Step();
    }

    FakeHost host;
    int64_t now = 1000000;
};

TEST_F(GestureTest, AGameWithoutGestureEventsNeverMakesRecognisers) {
    host.handlers = 0;
    host.Set(0, true, 10, 10);
    host.Set(1, true, 50, 10);
    for (int i = 0; i < 20; ++i) {
        host.x[0] += 5;
        EXPECT_TRUE(Step().empty());
    }
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Gesture_TrackerCount(), 0);
    EXPECT_EQ(host.handlerQueries, 1);  // counted once and cached
}

TEST_F(GestureTest, TapCountModeReportsEachTapAndOneDoubleTap) {
    std::vector<SeenEvent> e;
    Tap(100, 100, &e);
    ASSERT_EQ(Kinds(e), std::vector<int32_t>{GESTURE_TAP});  // in the frame of the release
    EXPECT_EQ(e[0].values["tapcount"], 1);

    Tap(102, 101, &e);  // 0.02 in away, 32 ms later
    ASSERT_EQ(Kinds(e), (std::vector<int32_t>{GESTURE_TAP, GESTURE_DOUBLE_TAP}));
    EXPECT_EQ(e[0].values["tapcount"], 2);
    EXPECT_EQ(e[1].values["rawposX"], 102);

    Tap(101, 100, &e);
    ASSERT_EQ(Kinds(e), std::vector<int32_t>{GESTURE_TAP});
    EXPECT_EQ(e[0].values["tapcount"], 3);

    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Step().empty());
    EXPECT_EQ(Gesture_RecogniserCount(), 0);

    // A second touch too far away starts afresh at tapcount 1.
    Tap(100, 100, &e);
    Tap(150, 100, &e);
    ASSERT_EQ(Kinds(e), std::vector<int32_t>{GESTURE_TAP});
    EXPECT_EQ(e[0].values["tapcount"], 1);
}

TEST_F(GestureTest, ClassicModeWaitsOutTheDoubleTapTime) {
    g_GestureSettings.tapCount = false;
    std::vector<SeenEvent> e;
    Tap(100, 100, &e);
    EXPECT_TRUE(e.empty());
    std::vector<int32_t> seen;
    int frames = 0;
    for (; frames < 20 && seen.empty(); ++frames) seen = Kinds(Step());
    EXPECT_EQ(seen, std::vector<int32_t>{GESTURE_TAP});
    EXPECT_GE(int64_t(frames + 1) * kFrame, g_GestureSettings.doubleTapTime);

    // A double tap reports no taps at all.
    std::vector<SeenEvent> all;
    Tap(300, 300, &e);
    all.insert(all.end(), e.begin(), e.end());
    Tap(301, 300, &e);
    all.insert(all.end(), e.begin(), e.end());
    for (int i = 0; i < 12; ++i) {
        e = Step();
        all.insert(all.end(), e.begin(), e.end());
    }
    EXPECT_EQ(Kinds(all), std::vector<int32_t>{GESTURE_DOUBLE_TAP});
}

TEST_F(GestureTest, ATouchHeldStillBecomesADrag) {
    host.Set(0, true, 100, 100);
    std::vector<SeenEvent> all;
    for (int i = 0; i < 12; ++i) {
        auto e = Step();
        all.insert(all.end(), e.begin(), e.end());
    }
    ASSERT_EQ(Kinds(all), std::vector<int32_t>{GESTURE_DRAG_START});
    EXPECT_EQ(all[0].values["rawposX"], 100);
    EXPECT_EQ(all[0].values["diffX"], 0);
    // Drag start, dragging, drag end and flick handlers under the start point.
    EXPECT_EQ(all[0].targets, (std::vector<int32_t>{102, 103, 104, 105}));
    host.Set(0, false, 100, 100);
    auto end = Step();
    ASSERT_EQ(Kinds(end), std::vector<int32_t>{GESTURE_DRAG_END});
    EXPECT_EQ(end[0].values["isflick"], 0);
}

TEST_F(GestureTest, DragsEndInAFlickOnlyWhenTheLastMoveWasFast) {
    struct Case {
        const char* what;
        std::vector<int32_t> path;  // x of each held frame
        bool flick;
    };
    const Case cases[] = {
        {"fast last move", {100, 120, 150}, true},
        {"stopped before release", {100, 120, 150, 150}, false},
        {"slow last move", {100, 120, 150, 151}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gesture_Reset();
        std::vector<SeenEvent> all;
        for (int32_t px : c.path) {
            host.Set(0, true, px, 100);
            auto e = Step();
            all.insert(all.end(), e.begin(), e.end());
        }
        host.Set(0, false, c.path.back(), 100);
        auto e = Step();
        all.insert(all.end(), e.begin(), e.end());
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().kind, GESTURE_DRAG_START);
        EXPECT_EQ(all.front().values["rawposX"], 100);
        auto ends = Only(all, {GESTURE_DRAG_END});
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].values["isflick"], c.flick ? 1 : 0);
        EXPECT_EQ(Only(all, {GESTURE_FLICK}).size(), c.flick ? 1u : 0u);
        if (c.flick) {
            EXPECT_EQ(all.back().kind, GESTURE_FLICK);
        }
        auto drags = Only(all, {GESTURE_DRAGGING});
        ASSERT_FALSE(drags.empty());
        EXPECT_EQ(drags[0].values["rawdiffX"], 30);  // 120 to 150
        EXPECT_EQ(drags[0].values["diffX"], 30);
    }
}

TEST_F(GestureTest, FingersSpreadingApartPinchOut) {
    host.Set(0, true, 100, 100);
    host.Set(1, true, 200, 100);
    std::vector<SeenEvent> all;
    auto run = [&](int32_t left, int32_t right) {
        host.x[0] = left;
        host.x[1] = right;
        auto e = Step();
        auto pinches = Only(e, {GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_END});
        all.insert(all.end(), pinches.begin(), pinches.end());
        return pinches;
    };
    EXPECT_TRUE(run(100, 200).empty());
    EXPECT_TRUE(run(95, 205).empty());  // 0.05 in each: not yet
    EXPECT_TRUE(run(88, 212).empty());  // found in this frame, started in the next
    auto start = run(88, 212);
    ASSERT_EQ(Kinds(start), std::vector<int32_t>{GESTURE_PINCH_START});
    EXPECT_EQ(start[0].values["rawmidpointX"], 150);
    EXPECT_EQ(start[0].values["relativescale"], 1);
    EXPECT_EQ(start[0].targets, (std::vector<int32_t>{107, 108, 106, 109}));
    auto out = run(75, 225);
    ASSERT_EQ(Kinds(out), std::vector<int32_t>{GESTURE_PINCH_OUT});
    EXPECT_NEAR(out[0].values["relativescale"], 150.0 / 124.0, 1e-5);
    EXPECT_NEAR(out[0].values["absolutescale"], 150.0 / 124.0, 1e-5);
    EXPECT_TRUE(run(75, 225).empty());  // still: nothing
    auto in = run(80, 225);
    ASSERT_EQ(Kinds(in), std::vector<int32_t>{GESTURE_PINCH_IN});
    EXPECT_NEAR(in[0].values["absolutescale"], 145.0 / 124.0, 1e-5);
    host.held[1] = false;
    auto end = run(80, 225);
    ASSERT_EQ(Kinds(end), std::vector<int32_t>{GESTURE_PINCH_END});
    EXPECT_EQ(end[0].values["relativescale"], 1);
    EXPECT_EQ(end[0].values["absolutescale"], 1);
    EXPECT_EQ(end[0].values["rawposX2"], 225);  // where the finger was last seen
}

TEST_F(GestureTest, FingersMovingSidewaysDoNotPinch) {
    host.Set(0, true, 100, 100);
    host.Set(1, true, 200, 100);
    std::vector<SeenEvent> all;
    for (int i = 0; i < 10; ++i) {
        host.y[0] += 5;
        host.y[1] += 5;
        auto e = Step();
        all.insert(all.end(), e.begin(), e.end());
    }
    EXPECT_TRUE(Only(all, {GESTURE_PINCH_START, GESTURE_ROTATE_START}).empty());
}

TEST_F(GestureTest, RotationAcrossZeroDegreesKeepsItsTotal) {
    // The fingers sit on a line through (300, 300) turned by `degrees` from
    // the y axis, one inch from the centre each.
    auto place = [&](double degrees) {
        const double r = degrees * 3.14159265358979 / 180.0;
        host.Set(0, true, int32_t(std::lround(300 - 100 * std::sin(r))), int32_t(std::lround(300 - 100 * std::cos(r))));
        host.Set(1, true, int32_t(std::lround(300 + 100 * std::sin(r))), int32_t(std::lround(300 + 100 * std::cos(r))));
    };
    std::vector<SeenEvent> all;
    double degrees = -30.0;
    int startFrame = -1;
    for (int frame = 0; frame < 30; ++frame, degrees += 2.0) {
        place(degrees);
        auto e = Only(Step(), {GESTURE_ROTATE_START, GESTURE_ROTATING, GESTURE_ROTATE_END});
        if (startFrame < 0 && !e.empty()) startFrame = frame;
        all.insert(all.end(), e.begin(), e.end());
    }
    // The turn must cover the rotate time (0.16 s, 10 frames) before it counts.
    EXPECT_EQ(startFrame, 11);
    ASSERT_GT(all.size(), 10u);
    EXPECT_EQ(all[0].kind, GESTURE_ROTATE_START);
    EXPECT_EQ(all[0].values["absoluteangle"], 0);
    ASSERT_EQ(all[0].keys.size(), 23u);
    EXPECT_EQ(std::vector<std::string>(all[0].keys.begin() + 15, all[0].keys.end()),
              (std::vector<std::string>{"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY",
                                        "relativeangle", "absoluteangle"}));
    EXPECT_EQ(all[0].values["rawpivotX"], 300);
    EXPECT_EQ(all[0].targets, (std::vector<int32_t>{111, 110, 112}));
    double sum = 0.0;
    for (size_t i = 1; i < all.size(); ++i) {
        ASSERT_EQ(all[i].kind, GESTURE_ROTATING);
        EXPECT_GT(all[i].values["relativeangle"], 1.0);  // no jump at 0°/360°
        EXPECT_LT(all[i].values["relativeangle"], 3.0);
        sum += all[i].values["relativeangle"];
        EXPECT_NEAR(all[i].values["absoluteangle"], sum, 1e-4);
    }
    EXPECT_NEAR(sum, 2.0 * double(all.size() - 1), 1.0);
    host.held[0] = false;
    auto end = Only(Step(), {GESTURE_ROTATE_END});
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].values["relativeangle"], 0);
    EXPECT_NEAR(end[0].values["absoluteangle"], sum, 1e-4);
}

TEST_F(GestureTest, EventMapsCarryTheirKeysInOrder) {
    std::vector<SeenEvent> e;
    Tap(40, 60, &e);
    ASSERT_EQ(e.size(), 1u);
    const std::vector<std::string> single = {
        "gesture",      "touch",        "posX",         "posY",         "rawposX",       "rawposY",       "guiposX",
        "guiposY",      "diffX",        "diffY",        "rawdiffX",     "rawdiffY",      "guidiffX",      "guidiffY",
        "rawstartposX", "rawstartposY", "guistartposX", "guistartposY", "viewstartposX", "viewstartposY", "tapcount"};
    EXPECT_EQ(e[0].keys, single);
    EXPECT_EQ(e[0].values["posX"], 1040);
    EXPECT_EQ(e[0].values["posY"], 2060);
    EXPECT_EQ(e[0].values["guiposX"], 20);
    EXPECT_EQ(e[0].values["viewstartposY"], 2060);
    EXPECT_EQ(e[0].targets, std::vector<int32_t>{100});

    const std::vector<std::string> fingers = {"gesture",  "touch1",   "touch2",   "posX1",    "posY1",
                                              "rawposX1", "rawposY1", "guiposX1", "guiposY1", "posX2",
                                              "posY2",    "rawposX2", "rawposY2", "guiposX2", "guiposY2"};
    auto withCentre = [&](std::vector<std::string> centre) {
        std::vector<std::string> keys = fingers;
        keys.insert(keys.end(), centre.begin(), centre.end());
        return keys;
    };
    for (int i = 0; i < 10; ++i) Step();
    host.Set(3, true, 100, 100);
    host.Set(7, true, 200, 100);
    std::vector<SeenEvent> pinch;
    for (int32_t spread = 0; spread <= 30 && pinch.empty(); spread += 6) {
        host.x[3] = 100 - spread;
        host.x[7] = 200 + spread;
        pinch = Only(Step(), {GESTURE_PINCH_START});
    }
    ASSERT_EQ(pinch.size(), 1u);
    EXPECT_EQ(pinch[0].keys, withCentre({"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX",
                                         "guimidpointY", "relativescale", "absolutescale"}));
    EXPECT_EQ(pinch[0].values["touch1"], 3);
    EXPECT_EQ(pinch[0].values["touch2"], 7);
}

TEST_F(GestureTest, ResetFreesEverythingAndRestoresTheSettings) {
    g_GestureSettings.dragTime = 5;
    host.Set(0, true, 10, 10);
    host.Set(1, true, 90, 10);
    for (int i = 0; i < 12; ++i) Step();  // two drags under way
    EXPECT_GT(Gesture_RecogniserCount(), 0);
    Gesture_Reset();
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Gesture_TrackerCount(), 0);
    EXPECT_EQ(host.mapsFreed, host.mapsMade);
    EXPECT_EQ(g_GestureSettings.dragTime, 160000);
}

}  // namespace
