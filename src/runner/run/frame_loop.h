// One turn of the game and its pacing.
//
// Run_Frame waits for the frame's slot at the game speed (spending the spare
// time on main-thread jobs and deferred frees), then runs the frame body under
// the buffer lock, presents, and carries out a pending room change. Main
// thread only, except the GameSpeed fields, which any thread may read.
//
// Pacing: one party waits for each frame (FramePacing::waiter). Under timing
// methods 1 and 3, with a game speed that divides the refresh rate into fewer
// than 5 intervals, a present that blocks on the vertical blanks paces the
// frame (swap interval n), else the display's own pacing does before its
// present (when it can: a device with vertical-blank timing on); otherwise the frame waits for its slot on an
// absolute timeline (slot n one period after slot n - 1, so single late frames
// do not shift the ones after them; a frame a whole period late starts the
// timeline again from itself rather than running the missed slots back to
// back), slept on the runner's clock by Timing_SleepUntil: a coarse wait to
// just short of the slot, then a short spin. A present that does not block (no
// display, an offscreen driver) never paces a frame: the timer wait stays, so
// an unpaced run cannot spin a core.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/thread/thread.h"

// ---- game speed ---------------------------------------------------------------

// The one game-speed object. 64-bit fields are atomics: other threads read them.
struct GameSpeed {
    std::atomic<int64_t> accumulated{0};    // µs summed by ticks while not paused
    std::atomic<int64_t> previousStamp{0};  // µs of the previous tick, 0 without a speed
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> fixedStep{1};      // a tick advances one frame period, not real time
    std::atomic<double> speed{0.0};         // frames per second, > 0 when set
    std::atomic<int64_t> lastStep{0};       // µs of the last tick
};
extern GameSpeed g_GameSpeed;

// The speed when it is set and fixed-step; else the rate of the last step;
// else 30. Any thread, unasserted: it reads only the atomics.
double GameSpeed_GetFPS();
// Sets the speed and starts counting again from now (from nothing when fps <= 0).
void GameSpeed_SetFPS(double fps);
// GameSpeed_SetFPS with the current speed.
void GameSpeed_Reset();
void GameSpeed_Tick();

class CInstance;
// image_index moves on by image_speed; past either end of the sprite's frames
// it wraps and the animation-end event runs.
void Instance_AnimationStep(CInstance* instance);

// ---- pacing settings and frame statistics --------------------------------------

// The display timing methods (display_set_timing_method).
enum : int32_t {
    TIMING_METHOD_SLEEP = 0,         // the loop sleeps to the game speed; a plain present
    TIMING_METHOD_PACED_SLEEP = 1,   // the display paces by sleeping before it presents (at start)
    TIMING_METHOD_UNPACED = 2,       // no wait: frames run as fast as the present returns
    TIMING_METHOD_PACED_VBLANK = 3,  // the display paces on the vertical blanks
};

struct FramePacing {
    bool pacingOn = true;          // off while something else drives the frames
    int32_t timingMethod = TIMING_METHOD_PACED_SLEEP;  // TIMING_METHOD_UNPACED never waits
    bool vsync = true;             // the display module's vertical-sync setting
    // The display may pace frames itself (a device with vertical-blank timing
    // on): methods 1 and 3 then leave the wait to its present.
    bool displayPaces = false;
    double refreshRate = 60.0;     // Hz, until the display module measures it
    // Set by the display when its present blocks until a vertical blank. While
    // clear the frame is always paced by the timer.
    bool presentWaits = false;
    int32_t swapInterval = 0;      // what the next present should use
    int32_t waiter = 0;            // who waits for the current frame (FrameWaiter)
    int32_t targetFrameRate = 60;  // this frame's game speed, 60 when none applies
    bool frameLimiterOn = true;    // a game speed applies to this frame
};
extern FramePacing g_FramePacing;

// The end of a frame: the display paces (when the loop left the wait to it)
// and presents as this frame's pacing decided. The frame's end hook.
void Run_PresentFrame(bool present);
// The display's pacing inputs from this frame's decision (method, game speed,
// limiter, sync interval, waiter).
void FramePacing_HandToDisplay();
// What the loop reads of the display for the next frame: whether it can pace,
// its refresh rate, vsync.
void FramePacing_FollowDisplay();

// display_set_timing_method: every method but TIMING_METHOD_UNPACED makes the
// game speed a fixed step; that one makes it follow real time.
void Run_SetTimingMethod(int32_t method);

struct FrameStats {
    int64_t frameStart = 0;      // µs when the current frame's body began
    int64_t lastFrameTime = 0;   // µs at the top of the last Run_Frame
    int64_t secondStart = 0;     // µs when the current second's counting began
    int32_t secondFrames = 0;    // frames started in the current second
    int32_t fps = 0;             // the builtin fps: frames of the previous whole second
    int64_t drawnFrames = 0;
    int64_t presentedFrames = 0;
    int64_t deltaTime = 0;       // delta_time: µs between the last two presented frames
    int64_t lastFrameEnd = -1;   // µs of the last present, -1 before the first
    int64_t lastFrameWork = 0;   // µs from the body's start to the end of the last frame (fps_real)
};
extern FrameStats g_FrameStats;

// fps_real: the frames a second the last frame's work would allow (0 before one).
float FrameStats_RealRate();
// Starts the statistics at `now` (fps 0, counters 0); game start calls it.
void FrameStats_Start(int64_t now);

// ---- the frame -----------------------------------------------------------------

// One turn: returns the game speed in whole frames per second after the frame
// (60 when the run stopped during the wait or the game ended).
int32_t Run_Frame();
// The frame's work between its start and its present: a queued game load,
// input, the update, the drawing, a collection.
void Run_FrameBody();
// The update: the event passes in their order, each followed by the active
// lists' house-keeping; a room change a pass makes pending ends it.
void Run_Update();

// The stages the rollback multiplayer builds its own frame from.
void Run_StageCollectorMark();
void Run_StageInput();
void Run_StageUpdate();
void Run_StageDraw();
void Run_StageCollect();

// Replaces the frame body while set (null removes it); called with the address
// of the rollback flag.
using RunFrameOverride = void (*)(bool* rollback);
void Run_SetFrameOverride(RunFrameOverride override);
int64_t Run_GetRollbackFrame();
void Run_SetRollbackFrame(int64_t frame);
int64_t Run_GetConfirmedFrame();
void Run_SetConfirmedFrame(int64_t frame);
bool Run_GetDeferDestroy();
void Run_SetDeferDestroy(bool defer);

// The buffer lock: held from the audio tick to the end of each frame, shared
// with native extensions that use the buffer interface. The frame wait is
// outside it.
extern MutexHolder g_pBufferMutex;

// ---- deferred frees ------------------------------------------------------------

// Objects whose deletion waits for the spare time of a frame. Deleted through
// the virtual destructor, list by list in order.
constexpr int32_t kDeferredFreeLists = 30;
class CDeferredFree {
public:
    virtual ~CDeferredFree() = default;
    CDeferredFree* deferNext = nullptr;
    CDeferredFree* deferPrev = nullptr;
};
// Appends the object to list `list` (0 to 29); out of range deletes it now.
void Run_DeferFree(int32_t list, CDeferredFree* object);
// Deletes deferred objects until the budget is spent, looking at the clock
// after every eighth object of a list; returns the µs left (never below 0).
int64_t Run_FreeDeferred(int64_t budgetMicros);
// The work of a frame's wait: the deferred frees, then the collector's idle
// work (GC_IdleWork) with the time they left; returns the µs left.
int64_t Run_IdleWork(int64_t budgetMicros);
// Deletes every deferred object (shutdown).
void Run_FreeAllDeferred();

// ---- scheduler resolution -------------------------------------------------------

// Requests a timer period in ms (<= 0 ends the one in force) and lowers the
// sleep margin to it while it is in force.
void Timing_SetSchedulerResolution(int32_t periodMs);
// The period in force, -1 when none.
int32_t Timing_GetSchedulerResolution();

// Back to the state at process start: speed 0, fixed step, pacing defaults,
// statistics, override and deferred lists empty. For a new pass and tests.
void FrameLoop_Reset();
