// Gestures: taps, double taps, drags and flicks of one finger, pinches and
// rotations of two, found in the movement of the ten mouse and touch devices
// and delivered as Gesture events (type 13) with a ds_map in `event_data`.
//
// Invariants:
// - One recogniser per gesture in progress, kept in creation order; a
//   recogniser appended while the list is being updated is updated in the
//   same frame. A recogniser whose state is finished (-1) is destroyed in the
//   frame it finished, after the frame's events are dispatched.
// - A finger that is down has one tracker with a 64-sample ring of its
//   positions; the tracker outlives the finger by one frame, so a two-finger
//   gesture sees the finger go.
// - Events are queued while the recognisers run and dispatched in posting
//   order; their maps live until the next frame's pass frees them.
// - A game none of whose objects handles a gesture event never makes a
//   recogniser: the first pass counts the handlers and caches the count.
// - Distances are inches (window pixels over the display's dots per inch),
//   times microseconds of the runner's clock. Main thread only.
#pragma once
#include <cstdint>

// Gesture event subtypes; the global form is 64 + the kind.
enum GestureEventKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
    GESTURE_GLOBAL_OFFSET = 64,
};

// The thresholds the recognisers read each time they need one; the settings
// builtins change them. Times in microseconds, distances in inches, angles in
// degrees, speed in inches per second.
struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchAngleOpposed = 45.0f;  // both fingers moving against each other; no builtin sets it
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;  // false: a tap waits out the double-tap time before it is reported
};
extern GestureSettings g_GestureSettings;

// Instance ids a gesture event goes to; grows as needed, never shrinks.
struct GestureTargets {
    int32_t* ids = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    void Add(int32_t id, bool unique);
    void CopyFrom(const GestureTargets& other);
    void Clear() { count = 0; }
    void Free();
};

// One key of an event map: every value is a real.
struct GestureMapPair {
    const char* key;
    double value;
};

// What the recognisers read of the rest of the runner and how their events
// leave them. The runner's own host is installed by default; tests install
// theirs to feed devices, time and the views directly.
class GestureHost {
public:
    virtual ~GestureHost() = default;
    // Objects handling any gesture subtype (0..12, 64..76); read once per run.
    virtual int32_t HandlerCount() = 0;
    virtual void Dpi(float* x, float* y) = 0;
    // The device's left button held in this frame's input state, and its
    // window position.
    virtual bool DeviceHeld(int32_t device) = 0;
    virtual void DevicePosition(int32_t device, int32_t* x, int32_t* y) = 0;
    // The view whose port holds the window point, -1 for none.
    virtual int32_t ViewAt(float wx, float wy) = 0;
    // A window point into the room through one view, or through all of them for -1.
    virtual void WindowToRoom(int32_t view, float wx, float wy, float* rx, float* ry) = 0;
    virtual void WindowToGui(float wx, float wy, float* gx, float* gy) = 0;
    // Adds the instances under the window point whose object handles the
    // instance event of `kind`; `unique` leaves out ids already there.
    virtual void CollectTargets(int32_t kind, float wx, float wy, GestureTargets* targets, bool unique) = 0;
    // A new map holding the pairs; `serial` tells it from a later map that
    // takes the same id once a script destroyed it.
    virtual int32_t MakeMap(const GestureMapPair* pairs, int32_t count, uint32_t* serial) = 0;
    virtual void FreeMap(int32_t map, uint32_t serial) = 0;
    // Performs the event's instance form on the targets and its global form.
    virtual void Dispatch(int32_t kind, int32_t map, const GestureTargets& targets) = 0;
};

// Null puts the runner's own host back.
void Gesture_SetHost(GestureHost* host);
GestureHost* Gesture_RunnerHost();
// Where the runner's host puts the map of the event being performed
// (`event_data`, -1 outside); installed at start-up. Null: nowhere.
using GestureEventDataWriter = void (*)(int32_t map);
void Gesture_SetEventDataWriter(GestureEventDataWriter writer);

// The per-frame pass; `now` is the runner's clock in microseconds.
void Gesture_Update(int64_t now);
// Destroys every recogniser, tracker and queued event, forgets the cached
// handler count and the id counters, and puts the default settings back.
void Gesture_Reset();

// For tests and the debugger: recognisers and trackers alive now.
int32_t Gesture_RecogniserCount();
int32_t Gesture_TrackerCount();
