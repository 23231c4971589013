#include "runner/run/frame_loop.h"

#include <algorithm>
#include <cmath>

#include "platform/time/timing.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/game_clock.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/code/profiler.h"
#include "runner/core/gc.h"
#include "runner/data/game_header.h"
#include "runner/draw/vector_cache.h"
#include "runner/gfx/device.h"
#include "runner/gfx/display_modes.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/debug/debug_link.h"
#include "runner/input/dialog_overlay.h"
#include "runner/input/input_events.h"
#include "runner/input/input_state.h"
#include "runner/input/joystick_events.h"
#include "runner/input/virtual_keys.h"
#include "runner/overlay/overlay.h"
#include "runner/io/async_requests.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/wallpaper/wallpaper_functions.h"
#include "runner/particle/particle_update.h"
#include "runner/room/room.h"
#include "runner/run/app_functions.h"
#include "runner/run/frame.h"
#include "runner/run/job_manager.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/run/saved_game.h"
#include "runner/run/update_stages.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/world/boundary_events.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"
#include "runner/world/instance.h"
#include "runner/physics/physics_world.h"
#include "runner/world/perform_event.h"
#include "runner/world/time_source.h"
#include "runner/video/video_player.h"

GameSpeed g_GameSpeed;
FramePacing g_FramePacing;
FrameStats g_FrameStats;
MutexHolder g_pBufferMutex;

namespace {

RunFrameOverride g_frameOverride = nullptr;
bool g_rollbackFlag = false;
int64_t g_rollbackFrame = 0;
int64_t g_confirmedFrame = 0;
bool g_deferDestroy = false;

struct DeferredList {
    CDeferredFree* head = nullptr;
    CDeferredFree* tail = nullptr;
};
DeferredList g_deferred[kDeferredFreeLists];

int32_t g_schedulerPeriod = -1;
int32_t g_savedSleepMargin = 10;
// No system timer period to request here: clock_nanosleep is as fine as the
// kernel's timer. The bounds keep a period meaningful as a sleep margin.
constexpr int32_t kSchedulerMinPeriod = 1;
constexpr int32_t kSchedulerMaxPeriod = 1000000;

// Whole frames per second of a speed, kept inside int32 for any speed a
// script may set.
int32_t WholeFps(double fps) {
    if (!(fps > 0.0)) return 0;
    if (fps >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(fps);
}

// Nearest integer; a tie goes down.
int32_t RoundTiesDown(double v) {
    const double up = std::ceil(v);
    const double down = std::floor(v);
    const double r = (up - v < v - down) ? up : down;
    if (r >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(r);
}

void Buffer_LockEnsure() {
    if (!g_pBufferMutex.cs) Mutex_Create(&g_pBufferMutex, "g_pBufferMutex");
}

// What the first update stage learns of the current room's instances.
struct RoomFrameFlags {
    bool anyTimeline = false;
    bool anyPath = false;
    bool hasPhysicsWorld = false;
};

// First update stage: every active instance remembers its position and
// advances its animation.
RoomFrameFlags Room_FrameStart() {
    RoomFrameFlags flags;
    CRoom* room = Room_Current();
    if (!room) return flags;
    flags.hasPhysicsWorld = room->physicsWorld != nullptr;
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
        i->xprevious = i->x;
        i->yprevious = i->y;
        if (PathTimelineState* path = i->path_state) {
            path->path_positionprevious = path->path_position;
            if (path->path_index >= 0) flags.anyPath = true;
        }
        Instance_AnimationStep(i);
        if (i->flags & INSTANCE_FLAG_TIMELINE_RUNNING) flags.anyTimeline = true;
    }
    return flags;
}

// The motion stage without a physics world: friction and gravity, paths, then
// the move by the speeds.
void Room_MotionStep() {
    CRoom* room = Room_Current();
    if (!room) return;
    // An instance an End Of Path handler makes moves, but has no path end of its own this stage.
    const uint64_t stamp = Run_EventPassCounter++;
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
        if (!Instance_IsLive(i)) continue;
        i->ApplyFriction();
        if (i->AdvancePath() && i->event_stamp <= stamp)
            PerformEvent(i, i, i->object_index, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
        i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
    }
}

void Room_RemoveDeadInstances() {
    if (CRoom* room = Room_Current()) room->RemoveDeadInstances();
}

// The end of an update stage: the active lists take in the stage's changes; a
// room change the stage made pending ends the update.
bool StageEnded() {
    UpdateActiveLists();
    return RoomChangeCode != kRoomChange_None;
}

// The longest a frame waits for its slot.
constexpr float kMaxWait = 1000000.0f;

// The timeline of frames the timer paces: slot n lies n periods after the
// first, so lateness of single frames never adds up. `period` is the period
// it was laid out with, 0 while there is none (the first timed frame, after
// frames the present paced, after a restart).
struct FrameTimeline {
    double next = 0;
    double period = 0;
};
FrameTimeline g_timeline;

// The slot of the frame about to start, `period` µs apart from the last one.
// A new period, or a timeline the clock cannot be on (its next slot more than
// a period away), starts again one period after the last frame's start.
double Timeline_Slot(double period, int64_t now, int64_t lastStart) {
    FrameTimeline& t = g_timeline;
    if (t.period != period || t.next - double(now) > period) {
        t.period = period;
        t.next = double(lastStart) + period;
    }
    return t.next;
}

// The frame began at `start`, its slot being `slot`: the next slot is one
// period on. A frame a whole period or more late (a stall, a long load)
// starts the timeline again from itself instead of running the missed slots
// back to back; one that began before its slot (a wait cut short) too.
void Timeline_Started(double slot, int64_t start) {
    FrameTimeline& t = g_timeline;
    const double late = double(start) - slot;
    t.next = (late >= 0 && late < t.period ? slot : double(start)) + t.period;
}

}  // namespace

// ---- game speed ---------------------------------------------------------------

void Instance_AnimationStep(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    // A sprite with a sequence of its own follows the sequence's frames track.
    if (Sprite_FramesTrack(sprite)) {
        SequenceSpriteStep step{instance->sequence_head, instance->image_index, instance->sequence_speed_factor};
        instance->sequence_head_previous = instance->sequence_head;
        const bool ended = Sequence_AnimateSprite(sprite, instance->image_speed, g_GameSpeed.speed.load(), &step);
        instance->sequence_head = step.head;
        instance->image_index = step.imageIndex;
        instance->sequence_speed_factor = step.speedFactor;
        // The sequence's message keys the head passed go out after the Step pass.
        const float scale = instance->image_speed * step.speedFactor;
        Sequence_QueueBroadcastMessages(Sprite_OwnSequence(sprite), instance->id, GameSpeed_GetFPS(), std::fabs(scale),
                                        scale < 0 ? -1.0f : 1.0f, instance->sequence_head_previous, step.head);
        if (ended) PerformEvent(instance, instance, instance->object_index, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
        return;
    }
    // Sprites carry no playback speed: a frame per game frame at image_speed 1.
    instance->image_index += instance->image_speed;
    if (!sprite) return;
    const float n = static_cast<float>(sprite->numFrames);
    bool wrapped = false;
    if (instance->image_index >= n) {
        instance->image_index -= n;
        wrapped = true;
    } else if (instance->image_index < 0) {
        instance->image_index += n;
        wrapped = true;
    }
    if (wrapped) PerformEvent(instance, instance, instance->object_index, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
}

double GameSpeed_GetFPS() {
    const double speed = g_GameSpeed.speed.load();
    if (speed > 0.0 && g_GameSpeed.fixedStep.load()) return speed;
    const int64_t step = g_GameSpeed.lastStep.load();
    if (step > 0) return 1000000.0 / static_cast<double>(step);
    return kDefaultGameSpeed;
}

void GameSpeed_SetFPS(double fps) {
    KV_ASSERT(Thread_IsMain());
    g_GameSpeed.speed = fps;
    GameSpeed_Reset();
}

void GameSpeed_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_GameSpeed.accumulated = 0;
    g_GameSpeed.previousStamp = g_GameSpeed.speed.load() > 0.0 ? Timing_GetMicros() : 0;
    g_GameSpeed.lastStep = 0;
    g_GameSpeed.paused = 0;
}

void GameSpeed_Tick() {
    KV_ASSERT(Thread_IsMain());
    const double speed = g_GameSpeed.speed.load();
    const int64_t previous = g_GameSpeed.previousStamp.load();
    int64_t t;
    if (speed > 0.0 && g_GameSpeed.fixedStep.load()) {
        const double period = 1000000.0 / speed;
        t = previous + (period < 9.0e18 ? static_cast<int64_t>(period) : int64_t(9000000000000000000));
    } else {
        t = Timing_GetMicros();
    }
    const int64_t step = t - previous;
    g_GameSpeed.lastStep = step;
    if (!g_GameSpeed.paused.load()) g_GameSpeed.accumulated += step;
    g_GameSpeed.previousStamp = t;
}

void Run_SetTimingMethod(int32_t method) {
    KV_ASSERT(Thread_IsMain());
    g_FramePacing.timingMethod = method;
    g_GameSpeed.fixedStep = method != TIMING_METHOD_UNPACED;
}

float FrameStats_RealRate() {
    KV_ASSERT(Thread_IsMain());
    const int64_t work = g_FrameStats.lastFrameWork;
    return work > 0 ? static_cast<float>(1000000.0 / double(work)) : 0.0f;
}

void FrameStats_Start(int64_t now) {
    KV_ASSERT(Thread_IsMain());
    g_timeline = {};
    g_FrameStats.frameStart = now;
    g_FrameStats.lastFrameTime = now;
    g_FrameStats.secondStart = now;
    g_FrameStats.secondFrames = 0;
    g_FrameStats.fps = 0;
    g_FrameStats.lastFrameEnd = now;
}

// ---- the frame -----------------------------------------------------------------

namespace {

// Chooses who waits for this frame and returns the period this loop's timer
// paces it by (0 when something else waits).
float ChooseFrameWaiter(bool hasSpeed, int32_t fps, float period) {
    FramePacing& p = g_FramePacing;
    // Exactly one party waits for the frame: this loop's timer, the display's
    // own pacing before its present, or a present that blocks on the blanks.
    int32_t waiter = kFrameWaiter_Loop;
    if (p.pacingOn) {
        if (p.timingMethod != TIMING_METHOD_UNPACED) {
            if (p.timingMethod == TIMING_METHOD_PACED_SLEEP || p.timingMethod == TIMING_METHOD_PACED_VBLANK) {
                p.swapInterval = p.vsync ? 1 : 0;
                if (hasSpeed && fps > 0) {
                    const int32_t n = RoundTiesDown(p.refreshRate / fps);
                    // Five blanks a frame and more: the loop waits by itself.
                    if (n < 5) {
                        p.swapInterval = std::max(n, p.swapInterval);
                        if (p.presentWaits && p.swapInterval > 0) {
                            // Only a present that blocks on the vertical blanks
                            // can take over the pacing.
                            waiter = kFrameWaiter_Present;
                        } else if (p.displayPaces) {
                            waiter = kFrameWaiter_Display;
                        }
                    }
                }
            }
        } else {
            // No limiting: frames run as fast as the present returns, and
            // only a present that blocks on the blanks waits at all.
            waiter = p.presentWaits && p.vsync ? kFrameWaiter_Present : kFrameWaiter_None;
            p.swapInterval = p.vsync ? 1 : 0;
        }
    } else {
        waiter = kFrameWaiter_None;
    }
    if (waiter != kFrameWaiter_Loop) period = 0.0f;
    p.waiter = waiter;
    p.targetFrameRate = hasSpeed && fps > 0 ? fps : 60;
    p.frameLimiterOn = hasSpeed;
    return period;
}

// Runs main-thread jobs and deferred frees in the time before this frame's
// slot on the timeline, then sleeps to the slot. Returns the slot.
double WaitForFrameSlot(int64_t now, float period) {
    const FramePacing& p = g_FramePacing;
    const FrameStats& s = g_FrameStats;
    double slot = 0;
    int64_t wait = 0;
    if (period > 0.0f) {
        slot = Timeline_Slot(period, now, s.frameStart);
        wait = static_cast<int64_t>(std::min(std::max(0.0, std::ceil(slot) - double(now)), double(kMaxWait)));
    } else {
        g_timeline.period = 0;
    }
    if (p.pacingOn) {
        const int64_t deadline = now + wait;
        // Main-thread jobs run even with no time to spare: one per frame at least.
        if (g_JobManager) wait = g_JobManager->RunMainJobs(wait);
        if (wait > 0) wait = Run_IdleWork(wait);
        // The rest is slept to the slot itself, not for a length: time the
        // jobs, frees and collector work took is not waited again.
        if (wait > 0) Timing_SleepUntil(deadline);
    }
    return slot;
}

// Counts the frame that starts now, after the wait.
int64_t CountFrameStart(float period, double slot) {
    FrameStats& s = g_FrameStats;
    const int64_t start = Timing_GetMicros();
    if (period > 0.0f) Timeline_Started(slot, start);
    s.frameStart = start;
    s.secondStart = std::min(s.secondStart, start);
    if (start / 1000000 > s.secondStart / 1000000) {
        s.fps = s.secondFrames;
        s.secondFrames = 0;
        s.secondStart = start;
    }
    s.secondFrames += 1;
    g_TotalFrameCount += 1;
    return start;
}

}  // namespace

int32_t Run_Frame() {
    KV_ASSERT(Thread_IsMain());
    FrameStats& s = g_FrameStats;
    Nursery_Reset();

    const int64_t now = Timing_GetMicros();
    const int64_t delta = now - s.lastFrameTime;
    s.lastFrameTime = now;
    s.frameStart = std::min(s.frameStart, now);
    // On the fixed clock a frame lasts one frame at the room speed, however
    // long it took: -1 otherwise.
    int64_t fixedFrame = -1;
    if (GameClock_IsFixed()) {
        const double speed = GameSpeed_GetFPS();
        fixedFrame = std::llround(1000000.0 / (speed > 0.0 ? speed : 60.0));
    }
    TimeSource_AddRealTime(fixedFrame >= 0 ? fixedFrame : delta);

    GameSpeed_Tick();
    int32_t fps = 60;
    bool hasSpeed = false;
    const bool fixedStep = g_GameSpeed.fixedStep.load() != 0;
    if (fixedStep) {
        fps = WholeFps(GameSpeed_GetFPS());
        hasSpeed = true;
    }

    // The period the timer paces frames by, 0 when it does not pace them.
    float period = 0.0f;
    if (fixedStep) period = fps > 0 ? 1000000.0f / static_cast<float>(fps) : kMaxWait;

    period = ChooseFrameWaiter(hasSpeed, fps, period);
    if (fixedFrame >= 0) period = 0.0f;  // no waiting for the slot
    FrameTiming_Begin("TimingWait");
    const double slot = WaitForFrameSlot(now, period);
    FrameTiming_End();
    if (RunningFlag == 0) return 60;
    const int64_t start = CountFrameStart(period, slot);
    Profiler_BeginFrame();
    if (fixedFrame >= 0) {
        GameClock_AdvanceFrame(fixedFrame);
        s.deltaTime = fixedFrame;  // the first frame too reads one frame
    }
    // The vector render cache trims itself before the frame body draws.
    VectorSpriteCache_Update(g_TotalFrameCount);
    GC_SetFrameTiming(start, fixedStep ? g_GameSpeed.speed.load() : 0.0);

    Buffer_LockEnsure();
    Mutex_Lock(&g_pBufferMutex);
    if (AudioLibraryState == 1) Audio_Tick();
    if (Debug_IsPaused()) {
        // Stopped by the debugger: no frame, only its service.
        Profiler_EndFrame();
        Debug_SetFrameRates(s.fps, FrameStats_RealRate());
        Debug_Tick();
        Mutex_Unlock(&g_pBufferMutex);
        return 60;
    }
    Graphics_FrameChangeStep();  // one step of a pending window resize
    Start_Frame();
    try {
        Run_FrameBody();
    } catch (...) {
        Mutex_Unlock(&g_pBufferMutex);
        throw;
    }
    Run_PresentFrame(RoomChangeCode < 0 && g_DrawEventsEnabled);
    GC_NotePresent(Timing_GetMicros());
    Profiler_EndFrame();
    Debug_SetFrameRates(s.fps, FrameStats_RealRate());
    Debug_Tick();

    bool ended;
    try {
        // Errors of other threads end the game here, with this frame's room change.
        Error_ProcessQueued();
        ended = Run_HandleRoomChange();
    } catch (...) {
        Mutex_Unlock(&g_pBufferMutex);
        throw;
    }
    if (ended) {
        Mutex_Unlock(&g_pBufferMutex);
        return 60;
    }

    int64_t d = Display_GetFrameStatistics();
    if (d < 0) {
        int64_t lastEnd = s.lastFrameEnd;
        if (lastEnd == -1) lastEnd = start - 1000000 / (fps > 0 ? fps : 60);
        d = start - lastEnd;
    }
    s.deltaTime = fixedFrame >= 0 ? fixedFrame : d;
    s.lastFrameEnd = start;
    s.presentedFrames += 1;
    s.lastFrameWork = Timing_GetMicros() - start;

    Mutex_Unlock(&g_pBufferMutex);
    return WholeFps(GameSpeed_GetFPS());
}

void FramePacing_FollowDisplay() {
    KV_ASSERT(Thread_IsMain());
    g_FramePacing.displayPaces = DisplayPacing_Active();
    g_FramePacing.refreshRate = DisplayPacing_RefreshRate();
    g_FramePacing.vsync = Display_GetVSync();
}

void FramePacing_HandToDisplay() {
    KV_ASSERT(Thread_IsMain());
    const FramePacing& p = g_FramePacing;
    DisplayPacingInputs inputs;
    inputs.timingMethod = p.timingMethod;
    inputs.targetFrameRate = p.targetFrameRate;
    inputs.frameLimiterOn = p.frameLimiterOn;
    inputs.syncInterval = p.swapInterval;
    inputs.waiter = p.waiter;
    DisplayPacing_SetInputs(inputs);
}

void Run_PresentFrame(bool present) {
    KV_ASSERT(Thread_IsMain());
    FramePacing_HandToDisplay();
    End_Frame(present);
    FramePacing_FollowDisplay();
}

void Run_StageCollectorMark() {
    KV_ASSERT(Thread_IsMain());
    // The collector's timing section is empty; the render-state flush belongs
    // to the graphics layer.
}

void Run_StageInput() {
    KV_ASSERT(Thread_IsMain());
    const FrameTimingScope timing("IO&Zuzo");
    IO_Update();
}

void Run_StageUpdate() {
    KV_ASSERT(Thread_IsMain());
    Profiler_BeginStep();
    {
        const FrameTimingScope timing("Update");
        Run_Update();
    }
    Profiler_EndStep();
}

void Run_StageDraw() {
    KV_ASSERT(Thread_IsMain());
    const FrameTimingScope timing("Draw");
    TextureLoadManager::Process();
    Room_RemoveDeadInstances();
    if (g_DrawEventsEnabled) {
        // The room drawing starts: the application surface setting holds for
        // this frame, and window points map through the views drawn now.
        g_DisplayState.appSurfaceInUse = g_DisplayState.appSurfaceEnable;
        View_RegisterRoomViews(Room_Current());
        // The room, then the visible virtual keys over it in window pixels,
        // then the engine's own dialog over everything.
        DrawRoom();
        if (VirtualKey_AnyVisible()) {
            ScreenDraw_Begin();
            VirtualKey_Draw();
            ScreenDraw_End();
        }
        DialogOverlay_Draw();
        UpdateActiveLists();
    }
    UpdateActiveLists();
    g_FrameStats.drawnFrames += 1;
}

void Run_StageCollect() {
    KV_ASSERT(Thread_IsMain());
    const FrameTimingScope timing("Garbage Collector");
    GC_Collect(-1);
}

void Run_FrameBody() {
    KV_ASSERT(Thread_IsMain());
    if (g_frameOverride) {
        g_frameOverride(&g_rollbackFlag);
        return;
    }
    Run_StageCollectorMark();
    Game_ApplyQueuedLoad();
    OS_UpdatePauseEvent();
    Run_StageInput();
    // The game option that freezes the game while its window is inactive.
    if ((g_GameOptions.flags & OPTION_FREEZE_ON_LOST_FOCUS) && !Window_HasFocus()) return;
    Run_StageUpdate();
    if (RoomChangeCode != kRoomChange_None) return;  // no drawing in a frame that changes room
    Run_StageDraw();
    if (RoomChangeCode == kRoomChange_None) Run_StageCollect();
}

void Run_Update() {
    KV_ASSERT(Thread_IsMain());
    const RoomFrameFlags flags = Room_FrameStart();
    // The layers scroll and animate before the begin step.
    if (CRoom* room = Room_Current()) room->UpdateLayers(GameSpeed_GetFPS());
    BeginStepPass();
    if (StageEnded()) return;
    // Every socket and server: what arrived becomes networking events.
    Network_Tick();
    // The video clock by this frame's delta_time; a closed or ended video
    // finishes here with its end event.
    Video_Update(g_FrameStats.deltaTime);
    if (StageEnded()) return;
    if (flags.anyTimeline) {
        HandleTimelines();
        if (StageEnded()) return;
    }
    TimeSourcePass();
    if (StageEnded()) return;
    HandleAlarm();
    if (StageEnded()) return;
    HandleKeyboard();
    if (StageEnded()) return;
    Joystick_SendEvents();
    if (StageEnded()) return;
    HandleMouse();
    if (StageEnded()) return;
    StepPass();
    if (StageEnded()) return;
    // The motion stage; in a room with a physics world the world's step moves
    // the instances (and their paths) and its contacts are the collisions.
    {
        const ProfilerScope marker(PROFILE_HANDLE_INSTANCE_MOVEMENT);
        if (flags.hasPhysicsWorld) PhysicsWorldUpdate(int32_t(GameSpeed_GetFPS()), flags.anyPath);
        else Room_MotionStep();
    }
    if (StageEnded()) return;
    HandleOther();  // outside room, boundaries, views
    if (StageEnded()) return;
    HandleHttpEvents();
    if (StageEnded()) return;
    if (!flags.hasPhysicsWorld) {
        HandleCollision();
        if (StageEnded()) return;
    }
    EndStepPass();
    if (StageEnded()) return;
    ParticleSystem_UpdateAll();
    // Live wallpaper: the ping, what waits to be sent, the companion's packets.
    Wallpaper_ProcessLink();
}

void Run_SetFrameOverride(RunFrameOverride override) {
    KV_ASSERT(Thread_IsMain());
    g_frameOverride = override;
}
int64_t Run_GetRollbackFrame() {
    KV_ASSERT(Thread_IsMain());
    return g_rollbackFrame;
}
void Run_SetRollbackFrame(int64_t frame) {
    KV_ASSERT(Thread_IsMain());
    g_rollbackFrame = frame;
}
int64_t Run_GetConfirmedFrame() {
    KV_ASSERT(Thread_IsMain());
    return g_confirmedFrame;
}
void Run_SetConfirmedFrame(int64_t frame) {
    KV_ASSERT(Thread_IsMain());
    g_confirmedFrame = frame;
}
bool Run_GetDeferDestroy() {
    KV_ASSERT(Thread_IsMain());
    return g_deferDestroy;
}
void Run_SetDeferDestroy(bool defer) {
    KV_ASSERT(Thread_IsMain());
    g_deferDestroy = defer;
}

// ---- deferred frees ------------------------------------------------------------

void Run_DeferFree(int32_t list, CDeferredFree* object) {
    KV_ASSERT(Thread_IsMain());
    if (!object) return;
    if (list < 0 || list >= kDeferredFreeLists) {
        delete object;
        return;
    }
    DeferredList& l = g_deferred[list];
    object->deferNext = nullptr;
    object->deferPrev = l.tail;
    if (l.tail) {
        l.tail->deferNext = object;
    } else {
        l.head = object;
    }
    l.tail = object;
}

int64_t Run_FreeDeferred(int64_t budgetMicros) {
    KV_ASSERT(Thread_IsMain());
    const int64_t start = Timing_GetMicros();
    int64_t spent = 0;
    for (DeferredList& l : g_deferred) {
        int32_t count = 0;
        while (l.head) {
            CDeferredFree* object = l.head;
            l.head = object->deferNext;
            if (l.head) {
                l.head->deferPrev = nullptr;
            } else {
                l.tail = nullptr;
            }
            delete object;
            if (++count == 8) {
                count = 0;
                spent = Timing_GetMicros() - start;
                if (spent > budgetMicros) return 0;
            }
        }
    }
    spent = Timing_GetMicros() - start;
    return std::max<int64_t>(0, budgetMicros - spent);
}

int64_t Run_IdleWork(int64_t budgetMicros) {
    KV_ASSERT(Thread_IsMain());
    const int64_t left = Run_FreeDeferred(budgetMicros);
    return left > 0 ? GC_IdleWork(left) : left;
}

void Run_FreeAllDeferred() {
    KV_ASSERT(Thread_IsMain());
    for (DeferredList& l : g_deferred) {
        while (CDeferredFree* object = l.head) {
            l.head = object->deferNext;
            delete object;
        }
        l.tail = nullptr;
    }
}

// ---- scheduler resolution -------------------------------------------------------

void Timing_SetSchedulerResolution(int32_t periodMs) {
    KV_ASSERT(Thread_IsMain());
    if (g_schedulerPeriod >= 0) {
        SystemConsole.Output("Unsetting previous scheduler resolution of %d\n", g_schedulerPeriod);
        g_schedulerPeriod = -1;
        Timing_SetSleepMargin(g_savedSleepMargin);
    }
    if (periodMs <= 0) return;
    periodMs = std::max(std::min(periodMs, kSchedulerMaxPeriod), kSchedulerMinPeriod);
    SystemConsole.Output("Setting scheduler resolution to %d\n", periodMs);
    g_schedulerPeriod = periodMs;
    g_savedSleepMargin = Timing_GetSleepMargin();
    if (periodMs < g_savedSleepMargin) Timing_SetSleepMargin(periodMs);
}

int32_t Timing_GetSchedulerResolution() {
    KV_ASSERT(Thread_IsMain());
    return g_schedulerPeriod;
}

void FrameLoop_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_timeline = {};
    g_GameSpeed.speed = 0.0;
    g_GameSpeed.fixedStep = 1;
    GameSpeed_Reset();
    g_FramePacing = FramePacing{};
    g_FrameStats = FrameStats{};
    g_frameOverride = nullptr;
    g_rollbackFlag = false;
    g_rollbackFrame = 0;
    g_confirmedFrame = 0;
    g_deferDestroy = false;
    Run_FreeAllDeferred();
}
