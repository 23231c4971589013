// When a frame is presented and how: the display's own pacing of frames to
// the game speed, by sleeping to a running schedule (timing method 1) or by
// counting vertical blanks (method 3), the present's sync interval, the watch
// over vertical-blank waits that falls back to sleep timing when they
// misbehave, and the frame duration measured from the presents.
//
// Exactly one party waits for a frame: the frame loop says which (the loop's
// own timer, this pacing, or a present that blocks on the vertical blanks) and
// the present's swap interval is above 0 only when the present is that party.
// There is no hardware vertical-blank wait to call here: the blanks are those
// of a virtual clock running at the display's refresh rate (tests replace it).
// Main thread only.
#pragma once
#include <cstdint>

// Who waits for the frame's slot.
enum FrameWaiter : int32_t {
    kFrameWaiter_Loop = 0,     // the frame loop's timer, before the frame
    kFrameWaiter_Display = 1,  // this pacing, before the present
    kFrameWaiter_Present = 2,  // the present itself blocks on the vertical blanks
    kFrameWaiter_None = 3,     // nothing waits: frames run as fast as they can
};

// What the frame loop sets before each present.
struct DisplayPacingInputs {
    int32_t timingMethod = 1;     // 0..3 (display_set_timing_method)
    int32_t targetFrameRate = 60; // the game speed; 60 when none applies
    bool frameLimiterOn = true;   // a game speed applies
    int32_t syncInterval = 0;     // vertical blanks per frame the loop asked for
    int32_t waiter = kFrameWaiter_Loop;
};
void DisplayPacing_SetInputs(const DisplayPacingInputs& inputs);
const DisplayPacingInputs& DisplayPacing_Inputs();

// The display's refresh rate and desktop composition rate in hertz (60 at
// start); the present refreshes both from the window's display.
void DisplayPacing_SetRefreshRate(float hz);
float DisplayPacing_RefreshRate();
float DisplayPacing_CompositionRate();
// Presents without a sync interval may tear in a window (never in exclusive
// fullscreen). Off here: the GL swap has no such flag to ask for.
void DisplayPacing_SetTearingSupported(bool supported);

// Vertical blanks: whether the window's output can be waited on, and one wait
// for the next blank (false: the wait failed). Null fields, or a null source,
// are the virtual clock's.
struct VBlankSource {
    bool (*outputAvailable)(void* user);
    bool (*wait)(void* user);
    void* user;
};
void DisplayPacing_SetVBlankSource(const VBlankSource* source);
// Work of the frame loop that may use the time left before a deadline (at
// most `budget` µs); null: none.
void DisplayPacing_SetDeferredWork(int64_t (*work)(int64_t budget));

// True while the display may pace frames (a device exists and vertical-blank
// timing is on): the frame loop then leaves methods 1 and 3 to it.
bool DisplayPacing_Active();
bool DisplayPacing_VBlankEnabled();
// A display reset turns vertical-blank timing on again, keeping the ring.
void DisplayPacing_EnableVBlank();
// The window moved to another monitor: on again with an empty ring.
void DisplayPacing_MonitorChanged();
// A new swap chain: the frame statistics start again.
void DisplayPacing_SwapChainCreated();

// Sleep pacing; true when the frame was late.
bool Display_PaceFrameSleep();
// Vertical-blank pacing; true when the frame was late.
bool Display_PaceFrameVBlank();
// Method 2: true at once; 3: vertical-blank pacing; else sleep pacing. For a
// frame that is not presented.
bool Display_PaceFrame();
// Waits for `count` vertical blanks, watching how long each takes.
bool Display_WaitForVBlanks(int32_t count);

// What a present does: paces first when the display is the frame's waiter.
struct PresentPlan {
    bool present = true;       // false while a display reset is due
    int32_t syncInterval = 0;  // 1 when vertical sync is wanted (0 for an overridden late frame)
    uint32_t flags = 0;        // restart | do-not-wait, tearing where allowed
    int32_t deviceInterval = 0; // what the device's present waits for: 0 unless it is the waiter
};
PresentPlan Display_PlanPresent(bool vsync);
// After every present: counts it for the frame statistics.
void DisplayPacing_NotePresent(int32_t presentCount, int64_t when);
// µs spent pacing inside the last present, 0 when none.
int64_t Display_PresentWait();
// The measured frame duration in µs, or -1 (method 3 with vertical-blank
// timing on and a sync interval only).
int64_t Display_GetFrameStatistics();

// Inspection for tests and logs.
struct DisplayPacingCounters {
    int32_t paceCount;
    int32_t outOfBounds;
    int32_t syncOverrides;
    int64_t carry;
    int64_t previousFrameEnd;
    int64_t lastVerticalBlank;
};
DisplayPacingCounters DisplayPacing_Counters();

// Back to the state at start (tests, a new pass).
void DisplayPacing_Reset();

constexpr uint32_t kPresentFlag_Restart = 0x4;
constexpr uint32_t kPresentFlag_DoNotWait = 0x8;
constexpr uint32_t kPresentFlag_AllowTearing = 0x200;
