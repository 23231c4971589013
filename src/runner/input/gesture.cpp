// Gesture recognisers: see gesture.h for the invariants.
#include "runner/input/gesture.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

GestureSettings g_GestureSettings;

namespace {

constexpr int32_t kDevices = 10;
constexpr int32_t kHistory = 64;
constexpr double kRadToDeg = 57.295776;
constexpr double kPi = 3.14159265358979323846;

GestureHost* g_Host = nullptr;

GestureHost& Host() { return g_Host ? *g_Host : *Gesture_RunnerHost(); }

struct Sample {
    int64_t time;
    int32_t x, y;
    float inchX, inchY;
    float velocityX, velocityY;
};

struct TouchTracker {
    int32_t device;
    int32_t id;
    Sample first;
    Sample history[kHistory];
    int32_t writeIndex;
    int32_t oldestIndex;
    bool finished;

    int32_t Count() const { return (writeIndex - oldestIndex + kHistory) % kHistory; }
    const Sample& Latest() const { return history[(writeIndex + kHistory - 1) % kHistory]; }
};

struct GestureEvent {
    int32_t kind;
    int32_t map;
    uint32_t serial;
    GestureTargets targets;
};

class CGesture;

int32_t g_HandlerCount = -1;
int32_t g_NextTrackerId = 0;
int32_t g_NextGestureId = 0;
std::vector<TouchTracker*> g_Trackers;
std::vector<CGesture*> g_Recognisers;
// The frame's events are the first g_QueueLength entries; the entries past
// them keep their target buffers for the frames to come.
std::vector<GestureEvent> g_Queue;
size_t g_QueueLength = 0;
// The targets of an event found afresh, reused from post to post.
GestureTargets g_Fresh;
float g_DpiX = 96.0f, g_DpiY = 96.0f;

void ToInches(float px, float py, float* ix, float* iy) {
    *ix = px / g_DpiX;
    *iy = py / g_DpiY;
}

double InchLength(double dx, double dy) {
    dx /= g_DpiX;
    dy /= g_DpiY;
    return std::sqrt(dx * dx + dy * dy);
}

TouchTracker* FindTracker(int32_t id) {
    for (TouchTracker* t : g_Trackers)
        if (t->id == id) return t;
    return nullptr;
}

void AddSample(TouchTracker* t, int64_t now, int32_t x, int32_t y) {
    const bool hasPrevious = t->Count() > 0;
    const Sample previous = hasPrevious ? t->Latest() : Sample{};
    Sample& s = t->history[t->writeIndex];
    s.time = now;
    s.x = x;
    s.y = y;
    ToInches(float(x), float(y), &s.inchX, &s.inchY);
    s.velocityX = s.velocityY = 0.0f;
    if (hasPrevious && previous.time != now) {
        const float seconds = float(now - previous.time) / 1000000.0f;
        s.velocityX = (s.inchX - previous.inchX) / seconds;
        s.velocityY = (s.inchY - previous.inchY) / seconds;
    }
    t->writeIndex = (t->writeIndex + 1) % kHistory;
    if (t->writeIndex == t->oldestIndex) t->oldestIndex = (t->oldestIndex + 1) % kHistory;
}

// The angle of the line from a to b in inches, 0 to 2π, measured from the y axis.
double LineAngle(float ax, float ay, float bx, float by) {
    const double dx = double(bx) - ax, dy = double(by) - ay;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0) return 0.0;
    double c = dy / length;
    c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
    const double a = std::acos(c);
    return dx < 0.0 ? 2.0 * kPi - a : a;
}

double WrapAngle(double change) {
    if (change > kPi) change -= 2.0 * kPi;
    else if (change < -kPi) change += 2.0 * kPi;
    return change;
}

// The map made last, and its serial, for the Post that follows.
uint32_t g_LastSerial = 0;

int32_t NewMap(const GestureMapPair* pairs, int32_t count) { return Host().MakeMap(pairs, count, &g_LastSerial); }

void Post(int32_t kind, int32_t map, const GestureTargets& targets) {
    if (g_QueueLength == g_Queue.size()) g_Queue.push_back(GestureEvent{});
    GestureEvent& e = g_Queue[g_QueueLength++];
    e.kind = kind;
    e.map = map;
    e.serial = g_LastSerial;
    e.targets.CopyFrom(targets);
}

// ---- recognisers ---------------------------------------------------------------

enum GestureState : int32_t {
    kStateUnstarted = -2,
    kStateFinished = -1,
    kStateNew = 0,
    kStateRunning = 1,
    kStateRetouched = 2
};

class CGesture {
public:
    explicit CGesture(int32_t kind, int64_t now) : id(g_NextGestureId++), kind(kind), time(now), lastUpdate(now) {}
    virtual ~CGesture() { targets.Free(); }
    virtual void Update(int64_t now) = 0;
    virtual bool OwnsDevice(int32_t device) const = 0;
    virtual bool OwnsTouch(int32_t trackerId) const = 0;
    virtual int32_t FingerCount() const = 0;

    int32_t id;
    int32_t kind;  // 0 unknown, 1 tap, 2 double tap, 3 drag, 4 pinch, 5 rotate
    GestureTargets targets;
    int32_t state = kStateNew;
    int64_t time;
    int64_t lastUpdate;
};

enum : int32_t { kKindUnknown = 0, kKindTap = 1, kKindDoubleTap = 2, kKindDrag = 3, kKindPinch = 4, kKindRotate = 5 };

class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(int32_t kind, int64_t now, int32_t device, int32_t x, int32_t y, int32_t viewIndex)
        : CGesture(kind, now),
          device(device),
          viewIndex(viewIndex),
          currentX(x),
          currentY(y),
          previousX(x),
          previousY(y),
          startX(x),
          startY(y) {}
    bool OwnsDevice(int32_t d) const override { return d == device; }
    bool OwnsTouch(int32_t) const override { return false; }
    int32_t FingerCount() const override { return 1; }

    bool Held() { return Host().DeviceHeld(device); }

    void Sample(int64_t) {
        if (!Held()) return;
        previousX = currentX;
        previousY = currentY;
        Host().DevicePosition(device, &currentX, &currentY);
        moveX = currentX - previousX;
        moveY = currentY - previousY;
        if (viewIndex == -1) viewIndex = Host().ViewAt(float(currentX), float(currentY));
    }

    bool MovedPastDrag() const { return InchLength(moveX, moveY) > g_GestureSettings.dragDistance; }

    int32_t MakeEventMap(int32_t x, int32_t y, int32_t px, int32_t py, const char* extraKey = nullptr,
                         double extra = 0.0) const {
        GestureHost& h = Host();
        float rx, ry, prx, pry, gx, gy, pgx, pgy, gsx, gsy, vsx, vsy;
        h.WindowToRoom(viewIndex, float(x), float(y), &rx, &ry);
        h.WindowToRoom(viewIndex, float(px), float(py), &prx, &pry);
        h.WindowToGui(float(x), float(y), &gx, &gy);
        h.WindowToGui(float(px), float(py), &pgx, &pgy);
        h.WindowToGui(float(startX), float(startY), &gsx, &gsy);
        h.WindowToRoom(viewIndex, float(startX), float(startY), &vsx, &vsy);
        GestureMapPair pairs[21] = {
            {"gesture", double(id)},
            {"touch", double(device)},
            {"posX", rx},
            {"posY", ry},
            {"rawposX", double(x)},
            {"rawposY", double(y)},
            {"guiposX", gx},
            {"guiposY", gy},
            {"diffX", double(rx) - prx},
            {"diffY", double(ry) - pry},
            {"rawdiffX", double(x - px)},
            {"rawdiffY", double(y - py)},
            {"guidiffX", double(gx) - pgx},
            {"guidiffY", double(gy) - pgy},
            {"rawstartposX", double(startX)},
            {"rawstartposY", double(startY)},
            {"guistartposX", gsx},
            {"guistartposY", gsy},
            {"viewstartposX", vsx},
            {"viewstartposY", vsy},
            {extraKey, extra},
        };
        return NewMap(pairs, extraKey ? 21 : 20);
    }

    // A fresh event: its targets are the instances under the point that handle it.
    void PostAt(int32_t eventKind, int32_t x, int32_t y, int32_t px, int32_t py, const char* extraKey = nullptr,
                double extra = 0.0) {
        g_Fresh.Clear();
        Host().CollectTargets(eventKind, float(x), float(y), &g_Fresh, true);
        Post(eventKind, MakeEventMap(x, y, px, py, extraKey, extra), g_Fresh);
    }

    void PostTap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t count) {
        PostAt(GESTURE_TAP, x, y, px, py, "tapcount", double(count));
    }

    int32_t device;
    int32_t viewIndex;
    int32_t currentX, currentY;
    int32_t previousX, previousY;
    int32_t startX, startY;
    int32_t moveX = 0, moveY = 0;
};

void Append(CGesture* g) { g_Recognisers.push_back(g); }

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int64_t now, int32_t device, int32_t x, int32_t y, int32_t viewIndex)
        : CSingleFingerGesture(kKindDrag, now, device, x, y, viewIndex) {}

    void Update(int64_t now) override {
        Sample(now);
        if (state == kStateNew) {
            GestureHost& h = Host();
            targets.Clear();
            h.CollectTargets(GESTURE_DRAG_START, float(startX), float(startY), &targets, true);
            h.CollectTargets(GESTURE_DRAGGING, float(startX), float(startY), &targets, true);
            h.CollectTargets(GESTURE_DRAG_END, float(startX), float(startY), &targets, true);
            h.CollectTargets(GESTURE_FLICK, float(startX), float(startY), &targets, true);
            Post(GESTURE_DRAG_START, MakeEventMap(startX, startY, startX, startY), targets);
            state = kStateRunning;
            return;
        }
        if (Held()) {
            if (currentX != previousX || currentY != previousY)
                Post(GESTURE_DRAGGING, MakeEventMap(currentX, currentY, previousX, previousY), targets);
            return;
        }
        const double seconds = double(now - lastUpdate) / 1000000.0;
        const double speed = seconds > 0.0 ? InchLength(currentX - previousX, currentY - previousY) / seconds : 0.0;
        const bool flick = speed > g_GestureSettings.flickSpeed;
        Post(GESTURE_DRAG_END, MakeEventMap(currentX, currentY, previousX, previousY, "isflick", flick ? 1.0 : 0.0),
             targets);
        if (flick) {
            Host().CollectTargets(GESTURE_FLICK, float(currentX), float(currentY), &targets, true);
            Post(GESTURE_FLICK, MakeEventMap(currentX, currentY, previousX, previousY), targets);
        }
        state = kStateFinished;
    }
};

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int64_t now, int32_t device, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t viewIndex,
                int32_t kind = kKindTap)
        : CSingleFingerGesture(kind, now, device, sx, sy, viewIndex) {
        currentX = previousX = x;
        currentY = previousY = y;
    }

    void Update(int64_t now) override {
        Sample(now);
        if (g_GestureSettings.tapCount) UpdateCounting(now);
        else UpdateClassic(now);
    }

    int32_t tapCount = 0;

private:
    bool WithinDoubleTap() const {
        return InchLength(currentX - startX, currentY - startY) < g_GestureSettings.doubleTapDistance;
    }
    void AppendDrag(int64_t now) { Append(new CGestureDrag(now, device, startX, startY, viewIndex)); }
    void AppendDoubleTap(int64_t now);

    void UpdateCounting(int64_t now) {
        const GestureSettings& s = g_GestureSettings;
        switch (state) {
            case kStateNew:
                tapCount = 1;
                PostTap(currentX, currentY, previousX, previousY, 1);
                time = now;
                state = kStateRunning;
                break;
            case kStateRunning:
                if (now - time > s.doubleTapTime) {
                    state = kStateFinished;
                } else if (Held()) {
                    if (!WithinDoubleTap()) {
                        state = kStateFinished;
                        break;
                    }
                    state = kStateRetouched;
                    time = now;
                    if (tapCount == 1) AppendDoubleTap(now);
                }
                break;
            case kStateRetouched:
                if (Held()) {
                    if (now - time > s.dragTime || MovedPastDrag()) {
                        AppendDrag(now);
                        state = kStateFinished;
                    }
                } else {
                    ++tapCount;
                    PostTap(currentX, currentY, previousX, previousY, tapCount);
                    time = now;
                    state = kStateRunning;
                }
                break;
            default: break;
        }
    }

    void UpdateClassic(int64_t now) {
        if (now - time > g_GestureSettings.doubleTapTime) {
            PostTap(currentX, currentY, previousX, previousY, 1);
            state = kStateFinished;
        } else if (Held()) {
            if (WithinDoubleTap()) AppendDoubleTap(now);
            else PostTap(currentX, currentY, previousX, previousY, 1);
            state = kStateFinished;
        }
    }
};

class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap(int64_t now, int32_t device, int32_t x, int32_t y, int32_t viewIndex)
        : CGestureTap(now, device, x, y, x, y, viewIndex, kKindDoubleTap) {}

    void Update(int64_t now) override {
        Sample(now);
        if (Held()) {
            if (now - time > g_GestureSettings.dragTime || MovedPastDrag()) {
                if (!g_GestureSettings.tapCount) {
                    Append(new CGestureDrag(now, device, startX, startY, viewIndex));
                    PostTap(startX, startY, startX, startY, 1);
                }
                state = kStateFinished;
            }
            return;
        }
        PostAt(GESTURE_DOUBLE_TAP, currentX, currentY, previousX, previousY);
        state = kStateFinished;
    }
};

void CGestureTap::AppendDoubleTap(int64_t now) {
    Append(new CGestureDoubleTap(now, device, currentX, currentY, viewIndex));
}

class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int64_t now, int32_t device, int32_t x, int32_t y)
        : CSingleFingerGesture(kKindUnknown, now, device, x, y, -1) {}

    void Update(int64_t now) override {
        Sample(now);
        if (Held()) {
            if (now - time > g_GestureSettings.dragTime || MovedPastDrag()) {
                Append(new CGestureDrag(now, device, startX, startY, viewIndex));
                state = kStateFinished;
            }
            return;
        }
        Append(new CGestureTap(now, device, currentX, currentY, startX, startY, viewIndex));
        state = kStateFinished;
    }
};

// Pinches and rotations follow two trackers by id.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(int32_t kind, int64_t now, int32_t id1, int32_t id2)
        : CGesture(kind, now), tracker1(id1), tracker2(id2) {}

    bool OwnsDevice(int32_t device) const override {
        const TouchTracker* a = FindTracker(tracker1);
        const TouchTracker* b = FindTracker(tracker2);
        return (a && a->device == device) || (b && b->device == device);
    }
    bool OwnsTouch(int32_t trackerId) const override { return trackerId == tracker1 || trackerId == tracker2; }
    int32_t FingerCount() const override { return 2; }

    // The fingers' latest samples; false when either is gone or finished (the
    // last positions seen stay in place for the closing event).
    bool Fingers() {
        const TouchTracker* a = FindTracker(tracker1);
        const TouchTracker* b = FindTracker(tracker2);
        device1 = a ? a->device : -1;
        device2 = b ? b->device : -1;
        if (a) last1 = a->Latest();
        if (b) last2 = b->Latest();
        return a && b && !a->finished && !b->finished;
    }
    // Either finger's latest sample moved from the one before it.
    bool Moved() const {
        for (int32_t id : {tracker1, tracker2}) {
            const TouchTracker* t = FindTracker(id);
            if (!t || t->Count() < 2) continue;
            const Sample& now = t->Latest();
            const Sample& before = t->history[(t->writeIndex + kHistory - 2) % kHistory];
            if (now.x != before.x || now.y != before.y) return true;
        }
        return false;
    }
    double InchDistance() const {
        const double dx = double(last2.inchX) - last1.inchX, dy = double(last2.inchY) - last1.inchY;
        return std::sqrt(dx * dx + dy * dy);
    }

    // The 12 finger keys and the gesture's own centre and two values.
    int32_t MakeMap(const char* const* centreKeys, float cx, float cy, const char* keyA, double a, const char* keyB,
                    double b) const {
        GestureHost& h = Host();
        float r1x, r1y, g1x, g1y, r2x, r2y, g2x, g2y, rcx, rcy, gcx, gcy;
        h.WindowToRoom(viewIndex, float(last1.x), float(last1.y), &r1x, &r1y);
        h.WindowToGui(float(last1.x), float(last1.y), &g1x, &g1y);
        h.WindowToRoom(viewIndex, float(last2.x), float(last2.y), &r2x, &r2y);
        h.WindowToGui(float(last2.x), float(last2.y), &g2x, &g2y);
        h.WindowToRoom(viewIndex, cx, cy, &rcx, &rcy);
        h.WindowToGui(cx, cy, &gcx, &gcy);
        const GestureMapPair pairs[23] = {
            {"gesture", double(id)},
            {"touch1", double(device1)},
            {"touch2", double(device2)},
            {"posX1", r1x},
            {"posY1", r1y},
            {"rawposX1", double(last1.x)},
            {"rawposY1", double(last1.y)},
            {"guiposX1", g1x},
            {"guiposY1", g1y},
            {"posX2", r2x},
            {"posY2", r2y},
            {"rawposX2", double(last2.x)},
            {"rawposY2", double(last2.y)},
            {"guiposX2", g2x},
            {"guiposY2", g2y},
            {centreKeys[0], rcx},
            {centreKeys[1], rcy},
            {centreKeys[2], cx},
            {centreKeys[3], cy},
            {centreKeys[4], gcx},
            {centreKeys[5], gcy},
            {keyA, a},
            {keyB, b},
        };
        return NewMap(pairs, 23);
    }

    int32_t tracker1, tracker2;
    int32_t device1 = -1, device2 = -1;
    Sample last1{}, last2{};
    float centreX = 0.0f, centreY = 0.0f;  // the raw midpoint or pivot, fixed at the start
    int32_t viewIndex = -1;
};

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch(int64_t now, int32_t id1, int32_t id2) : CTwoFingerGesture(kKindPinch, now, id1, id2) {}

    void Update(int64_t) override {
        const bool live = Fingers();
        if (state == kStateNew) {
            if (!FindTracker(tracker1) || !FindTracker(tracker2)) {
                state = kStateFinished;  // a finger gone before the pinch began: nothing to report
                return;
            }
            centreX = (float(last1.x) + float(last2.x)) * 0.5f;
            centreY = (float(last1.y) + float(last2.y)) * 0.5f;
            GestureHost& h = Host();
            targets.Clear();
            for (int32_t k : {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
                h.CollectTargets(k, centreX, centreY, &targets, true);
            initialDistance = lastDistance = InchDistance();
            viewIndex = h.ViewAt(centreX, centreY);
            Send(GESTURE_PINCH_START, 1.0, 1.0);
            state = kStateRunning;
            return;
        }
        if (!live) {
            Send(GESTURE_PINCH_END, 1.0, 1.0);
            state = kStateFinished;
            return;
        }
        if (!Moved() || !(lastDistance > 0.0)) return;
        const double d = InchDistance();
        const double relative = d / lastDistance;
        const double absolute = initialDistance != 0.0 ? d / initialDistance : 1.0;
        lastDistance = d;
        if (relative > 1.0) Send(GESTURE_PINCH_OUT, relative, absolute);
        else if (relative < 1.0) Send(GESTURE_PINCH_IN, relative, absolute);
    }

private:
    void Send(int32_t eventKind, double relative, double absolute) {
        static const char* const kCentre[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                               "rawmidpointY", "guimidpointX", "guimidpointY"};
        Post(eventKind, MakeMap(kCentre, centreX, centreY, "relativescale", relative, "absolutescale", absolute),
             targets);
    }

    double initialDistance = 0.0;
    double lastDistance = 0.0;
};

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate(int64_t now, int32_t id1, int32_t id2) : CTwoFingerGesture(kKindRotate, now, id1, id2) {}

    void Update(int64_t) override {
        const bool live = Fingers();
        if (state == kStateNew) {
            if (!FindTracker(tracker1) || !FindTracker(tracker2)) {
                state = kStateFinished;
                return;
            }
            centreX = (float(last1.x) + float(last2.x)) * 0.5f;
            centreY = (float(last1.y) + float(last2.y)) * 0.5f;
            GestureHost& h = Host();
            targets.Clear();
            for (int32_t k : {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END})
                h.CollectTargets(k, centreX, centreY, &targets, true);
            initialAngle = lastAngle = Angle();
            viewIndex = h.ViewAt(centreX, centreY);
            Send(GESTURE_ROTATE_START, 0.0, 0.0);
            state = kStateRunning;
            return;
        }
        if (!live) {
            Send(GESTURE_ROTATE_END, 0.0, total * kRadToDeg);
            state = kStateFinished;
            return;
        }
        const double angle = Angle();
        if (angle == lastAngle) return;
        const double change = WrapAngle(angle - lastAngle);
        total += change;
        lastAngle = angle;
        Send(GESTURE_ROTATING, change * kRadToDeg, total * kRadToDeg);
    }

private:
    double Angle() const { return LineAngle(last1.inchX, last1.inchY, last2.inchX, last2.inchY); }
    void Send(int32_t eventKind, double relative, double absolute) {
        static const char* const kCentre[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
        Post(eventKind, MakeMap(kCentre, centreX, centreY, "relativeangle", relative, "absoluteangle", absolute),
             targets);
    }

    double initialAngle = 0.0;
    double lastAngle = 0.0;
    double total = 0.0;
};

// ---- the pass ------------------------------------------------------------------

void UpdateTrackers(int64_t now) {
    GestureHost& h = Host();
    size_t kept = 0;
    for (TouchTracker* t : g_Trackers) {
        if (t->finished) delete t;
        else g_Trackers[kept++] = t;
    }
    g_Trackers.resize(kept);
    bool tracked[kDevices] = {};
    for (TouchTracker* t : g_Trackers) {
        tracked[t->device] = true;
        if (h.DeviceHeld(t->device)) {
            int32_t x, y;
            h.DevicePosition(t->device, &x, &y);
            AddSample(t, now, x, y);
        } else {
            t->finished = true;
        }
    }
    for (int32_t d = 0; d < kDevices; ++d) {
        if (tracked[d] || !h.DeviceHeld(d)) continue;
        TouchTracker* t = new TouchTracker();
        t->device = d;
        t->id = g_NextTrackerId++;
        int32_t x, y;
        h.DevicePosition(d, &x, &y);
        AddSample(t, now, x, y);
        t->first = t->Latest();
        g_Trackers.push_back(t);
    }
}

// A pair is taken when a recogniser of the same kind has both fingers, or any
// two-finger recogniser has exactly one of them.
bool PairTaken(int32_t kind, int32_t a, int32_t b) {
    for (const CGesture* g : g_Recognisers) {
        if (g->FingerCount() != 2 || g->state == kStateFinished) continue;
        const bool ownsA = g->OwnsTouch(a), ownsB = g->OwnsTouch(b);
        if (ownsA != ownsB) return true;
        if (ownsA && ownsB && g->kind == kind) return true;
    }
    return false;
}

void FindPinches(int64_t now) {
    const GestureSettings& s = g_GestureSettings;
    const double cosTowards = std::cos(double(s.pinchAngleTowards) * kPi / 180.0);
    const double cosAway = std::cos(double(s.pinchAngleAway) * kPi / 180.0);
    const double cosOpposed = std::cos(double(s.pinchAngleOpposed) * kPi / 180.0);
    for (size_t i = 0; i < g_Trackers.size(); ++i) {
        const TouchTracker* a = g_Trackers[i];
        if (a->finished) continue;
        for (size_t j = i + 1; j < g_Trackers.size(); ++j) {
            const TouchTracker* b = g_Trackers[j];
            if (b->finished || PairTaken(kKindPinch, a->id, b->id)) continue;
            const Sample &la = a->Latest(), &lb = b->Latest();
            const double ax = double(la.inchX) - a->first.inchX, ay = double(la.inchY) - a->first.inchY;
            const double bx = double(lb.inchX) - b->first.inchX, by = double(lb.inchY) - b->first.inchY;
            const double lengthA = std::sqrt(ax * ax + ay * ay), lengthB = std::sqrt(bx * bx + by * by);
            if (!(lengthA > s.pinchDistance) && !(lengthB > s.pinchDistance)) continue;
            double dx = double(lb.inchX) - la.inchX, dy = double(lb.inchY) - la.inchY;
            const double gap = std::sqrt(dx * dx + dy * dy);
            if (gap > 0.0) {
                dx /= gap;
                dy /= gap;
            }
            const bool movedA = lengthA >= 0.001, movedB = lengthB >= 0.001;
            // Finger a looks along d at finger b, finger b along -d at a.
            const double cosA = movedA ? (ax * dx + ay * dy) / lengthA : 0.0;
            const double cosB = movedB ? -(bx * dx + by * dy) / lengthB : 0.0;
            const bool pinchA = movedA && (cosA > cosTowards || cosA < -cosAway);
            const bool pinchB = movedB && (cosB > cosTowards || cosB < -cosAway);
            bool found;
            if (movedA && movedB) found = (ax * bx + ay * by) / (lengthA * lengthB) < -cosOpposed && (pinchA || pinchB);
            else if (movedA) found = pinchA;
            else if (movedB) found = pinchB;
            else found = false;
            if (found) Append(new CGesturePinch(now, a->id, b->id));
        }
    }
}

// Walks both histories back from now, pairing samples by time, and adds up
// the turn of the line between the fingers until the turn would change
// direction, the rotate time is covered or a history runs out.
bool TurnedEnough(const TouchTracker* a, const TouchTracker* b, int64_t now) {
    const int64_t since = now - g_GestureSettings.rotateTime;
    int32_t ia = (a->writeIndex + kHistory - 1) % kHistory, ib = (b->writeIndex + kHistory - 1) % kHistory;
    int32_t leftA = a->Count(), leftB = b->Count();
    double total = 0.0, previous = 0.0;
    bool first = true, reached = false;
    while (leftA > 0 && leftB > 0) {
        const Sample &sa = a->history[ia], &sb = b->history[ib];
        if (sa.time < since && sb.time < since) {
            reached = true;
            break;
        }
        const double angle = LineAngle(sa.inchX, sa.inchY, sb.inchX, sb.inchY);
        if (!first) {
            const double next = total + WrapAngle(angle - previous);
            if ((total > 0.0 && next < 0.0) || (total < 0.0 && next > 0.0)) break;
            total = next;
        }
        first = false;
        previous = angle;
        if ((sa.time > sb.time ? sa.time : sb.time) <= since) reached = true;
        const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
        if (stepA) {
            ia = (ia + kHistory - 1) % kHistory;
            --leftA;
        }
        if (stepB) {
            ib = (ib + kHistory - 1) % kHistory;
            --leftB;
        }
    }
    return reached && std::fabs(total) > double(g_GestureSettings.rotateAngle) * kPi / 180.0;
}

void FindRotations(int64_t now) {
    for (size_t i = 0; i < g_Trackers.size(); ++i) {
        const TouchTracker* a = g_Trackers[i];
        if (a->finished) continue;
        for (size_t j = i + 1; j < g_Trackers.size(); ++j) {
            const TouchTracker* b = g_Trackers[j];
            if (b->finished || PairTaken(kKindRotate, a->id, b->id)) continue;
            if (TurnedEnough(a, b, now)) Append(new CGestureRotate(now, a->id, b->id));
        }
    }
}

// Frees the frame's maps; the entries stay for the next frame's events.
void FreeQueue() {
    for (size_t i = 0; i < g_QueueLength; ++i)
        if (g_Queue[i].map >= 0) Host().FreeMap(g_Queue[i].map, g_Queue[i].serial);
    g_QueueLength = 0;
}

}  // namespace

// ---- targets ---------------------------------------------------------------------

void GestureTargets::Add(int32_t id, bool unique) {
    if (unique)
        for (int32_t i = 0; i < count; ++i)
            if (ids[i] == id) return;
    if (count == capacity) {
        const int32_t grown = capacity ? capacity * 2 : 8;
        int32_t* bigger = new int32_t[size_t(grown)];
        if (count) std::memcpy(bigger, ids, size_t(count) * sizeof(int32_t));
        delete[] ids;
        ids = bigger;
        capacity = grown;
    }
    ids[count++] = id;
}

void GestureTargets::CopyFrom(const GestureTargets& other) {
    count = 0;
    for (int32_t i = 0; i < other.count; ++i) Add(other.ids[i], false);
}

void GestureTargets::Free() {
    delete[] ids;
    ids = nullptr;
    count = capacity = 0;
}

// ---- the pass --------------------------------------------------------------------

void Gesture_SetHost(GestureHost* host) {
    KV_ASSERT(Thread_IsMain());
    g_Host = host;
}

void Gesture_Update(int64_t now) {
    KV_ASSERT(Thread_IsMain());
    GestureHost& h = Host();
    if (g_HandlerCount < 0) g_HandlerCount = h.HandlerCount();
    if (g_HandlerCount == 0) return;
    h.Dpi(&g_DpiX, &g_DpiY);
    if (!(g_DpiX > 0.0f)) g_DpiX = 96.0f;
    if (!(g_DpiY > 0.0f)) g_DpiY = 96.0f;

    FreeQueue();
    UpdateTrackers(now);

    for (size_t i = 0; i < g_Recognisers.size(); ++i) {
        CGesture* g = g_Recognisers[i];
        g->Update(now);
        g->lastUpdate = now;
    }

    for (size_t i = 0; i < g_QueueLength; ++i) h.Dispatch(g_Queue[i].kind, g_Queue[i].map, g_Queue[i].targets);

    size_t kept = 0;
    for (CGesture* g : g_Recognisers) {
        if (g->state == kStateFinished) delete g;
        else g_Recognisers[kept++] = g;
    }
    g_Recognisers.resize(kept);

    for (int32_t d = 0; d < kDevices; ++d) {
        if (!h.DeviceHeld(d)) continue;
        bool owned = false;
        for (const CGesture* g : g_Recognisers)
            if (g->OwnsDevice(d)) {
                owned = true;
                break;
            }
        if (owned) continue;
        int32_t x, y;
        h.DevicePosition(d, &x, &y);
        CGestureUnknown* g = new CGestureUnknown(now, d, x, y);
        g_Recognisers.push_back(g);
    }

    FindPinches(now);
    FindRotations(now);
}

void Gesture_Reset() {
    KV_ASSERT(Thread_IsMain());
    for (CGesture* g : g_Recognisers) delete g;
    g_Recognisers.clear();
    g_Recognisers.shrink_to_fit();
    for (TouchTracker* t : g_Trackers) delete t;
    g_Trackers.clear();
    g_Trackers.shrink_to_fit();
    FreeQueue();
    for (GestureEvent& e : g_Queue) e.targets.Free();
    g_Queue.clear();
    g_Queue.shrink_to_fit();
    g_Fresh.Free();
    g_HandlerCount = -1;
    g_NextTrackerId = 0;
    g_NextGestureId = 0;
    g_GestureSettings = GestureSettings{};
}

int32_t Gesture_RecogniserCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_Recognisers.size());
}
int32_t Gesture_TrackerCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_Trackers.size());
}
