#include "runner/gfx/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/gfx/device.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

constexpr int32_t kRingSize = 60;
constexpr int32_t kOutOfBoundsLimit = 10;

struct PacingModule {
    DisplayPacingInputs inputs;
    float refreshRate = 60.0f;
    float compositionRate = 60.0f;
    bool tearingSupported = false;

    // The schedule.
    int64_t previousFrameEnd = -1;
    int64_t previousEndAtEntry = -1;
    int64_t carry = 0;
    double fraction = 0.0;
    int32_t paceCount = 0;
    int64_t presentWait = 0;

    // Vertical blanks.
    bool vblankDisabled = false;
    int64_t ring[kRingSize] = {};
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    int32_t outOfBounds = 0;
    int32_t lastPresentCount = -1;
    int64_t lastVBlankTime = -1;
    int64_t measuredFrameDuration = 0;
    int64_t lastVerticalBlank = -1;
    int32_t syncOverrides = 0;

    // What the last present left for the statistics: its count and the blank
    // that showed it (-1: none yet).
    int32_t statsPresentCount = 0;
    int64_t statsSyncTime = -1;
};
PacingModule g_pacing;

const VBlankSource* g_vblankSource = nullptr;
int64_t (*g_deferredWork)(int64_t) = nullptr;

bool CountdownAtReset() { return g_DisplayState.windowResizeCountdown == 1; }

// The refresh period in µs on the virtual clock.
double BlankPeriod() { return 1000000.0 / double(g_pacing.refreshRate > 0.0f ? g_pacing.refreshRate : 60.0f); }

// The virtual clock's blanks lie on whole multiples of the refresh period of
// the runner's clock. A wait for one blocks without spinning, as a wait for a
// display's blank does; the pacing's own sleep to its deadline is the precise one.
bool VirtualOutputAvailable(void*) { return true; }
bool VirtualWait(void*) {
    const double period = BlankPeriod();
    const int64_t now = Timing_GetMicros();
    const int64_t next = int64_t(std::ceil((std::floor(double(now) / period) + 1.0) * period));
    Timing_Sleep(next - now, false);
    return true;
}

bool OutputAvailable() {
    const VBlankSource* s = g_vblankSource;
    return s && s->outputAvailable ? s->outputAvailable(s->user) : VirtualOutputAvailable(nullptr);
}
bool WaitOneBlank() {
    const VBlankSource* s = g_vblankSource;
    return s && s->wait ? s->wait(s->user) : VirtualWait(nullptr);
}

void ClearRing() {
    g_pacing.writeIndex = 0;
    g_pacing.readIndex = 0;
    g_pacing.outOfBounds = 0;
}

// The blank at or after `when` on the virtual clock.
int64_t BlankAtOrAfter(int64_t when) {
    const double period = BlankPeriod();
    return int64_t(std::ceil(std::ceil(double(when) / period) * period));
}

uint32_t PresentFlags(int32_t syncInterval) {
    const uint32_t base = kPresentFlag_Restart | kPresentFlag_DoNotWait;
    if (syncInterval == 1) return base;
    const bool exclusive = g_pWindowState && g_pWindowState->displayFullscreen;
    return g_pacing.tearingSupported && !exclusive ? base | kPresentFlag_AllowTearing : base;
}

}  // namespace

void DisplayPacing_SetInputs(const DisplayPacingInputs& inputs) {
    KV_ASSERT(Thread_IsMain());
    g_pacing.inputs = inputs;
}
const DisplayPacingInputs& DisplayPacing_Inputs() {
    KV_ASSERT(Thread_IsMain());
    return g_pacing.inputs;
}

void DisplayPacing_SetRefreshRate(float hz) {
    KV_ASSERT(Thread_IsMain());
    if (!(hz > 0.0f)) return;
    g_pacing.refreshRate = hz;
    g_pacing.compositionRate = hz;
}
float DisplayPacing_RefreshRate() {
    KV_ASSERT(Thread_IsMain());
    return g_pacing.refreshRate;
}
float DisplayPacing_CompositionRate() {
    KV_ASSERT(Thread_IsMain());
    return g_pacing.compositionRate;
}
void DisplayPacing_SetTearingSupported(bool supported) {
    KV_ASSERT(Thread_IsMain());
    g_pacing.tearingSupported = supported;
}

void DisplayPacing_SetVBlankSource(const VBlankSource* source) {
    KV_ASSERT(Thread_IsMain());
    g_vblankSource = source;
}
void DisplayPacing_SetDeferredWork(int64_t (*work)(int64_t budget)) {
    KV_ASSERT(Thread_IsMain());
    g_deferredWork = work;
}

bool DisplayPacing_Active() {
    KV_ASSERT(Thread_IsMain());
    return Display_DeviceReady() && !g_pacing.vblankDisabled;
}
bool DisplayPacing_VBlankEnabled() {
    KV_ASSERT(Thread_IsMain());
    return !g_pacing.vblankDisabled;
}
void DisplayPacing_EnableVBlank() {
    KV_ASSERT(Thread_IsMain());
    g_pacing.vblankDisabled = false;
}

void DisplayPacing_MonitorChanged() {
    KV_ASSERT(Thread_IsMain());
    g_pacing.vblankDisabled = false;
    ClearRing();
}

void DisplayPacing_SwapChainCreated() {
    KV_ASSERT(Thread_IsMain());
    g_pacing.lastPresentCount = -1;
    g_pacing.lastVBlankTime = -1;
    g_pacing.measuredFrameDuration = 0;
}

bool Display_PaceFrameSleep() {
    KV_ASSERT(Thread_IsMain());
    PacingModule& m = g_pacing;
    m.previousEndAtEntry = m.previousFrameEnd;
    const int64_t now = Timing_GetMicros();
    if (m.previousFrameEnd == -1) m.previousFrameEnd = now;
    const int64_t base = m.previousEndAtEntry == -1 ? now : m.previousEndAtEntry;

    // A game speed within a frame per second of the desktop's rate runs at
    // that rate exactly, so frames do not beat against the compositor.
    float rate = float(m.inputs.targetFrameRate);
    if (std::fabs(rate - m.compositionRate) < 1.0f) rate = m.compositionRate;
    const double period = rate > 0.0f ? 1000000.0 / double(rate) : 1000000.0;
    const int64_t whole = int64_t(period);
    const int64_t deadline = base + m.carry + whole;

    bool late;
    if (CountdownAtReset()) {
        late = false;
    } else if (!m.inputs.frameLimiterOn) {
        late = true;
    } else if (now < deadline) {
        // The collector's work uses the time before the deadline (the
        // deferred frees are the vertical-blank wait's alone).
        GC_IdleWork(deadline - now);
        Timing_SleepUntil(deadline);
        ++m.paceCount;
        late = false;
    } else {
        ++m.paceCount;
        late = true;
    }
    // The period's fractional microseconds are paid whole as they add up.
    m.fraction += period - double(whole);
    if (m.fraction >= 1.0) {
        m.carry += 1;
        m.fraction -= 1.0;
    }
    const int64_t end = Timing_GetMicros();
    m.previousFrameEnd = end;
    if (m.previousEndAtEntry != -1) {
        // An overrun moves the schedule by at most a refresh period: no burst
        // of frames to catch up.
        const int64_t limit = int64_t(1000000.0f / m.refreshRate);
        m.carry = std::clamp(m.previousEndAtEntry + m.carry + whole - end, -limit, limit);
    }
    return late;
}

bool Display_PaceFrameVBlank() {
    KV_ASSERT(Thread_IsMain());
    PacingModule& m = g_pacing;
    const float P = 1000000.0f / m.refreshRate;
    const int64_t now = Timing_GetMicros();
    const int64_t base = m.previousFrameEnd == -1 ? now : m.previousFrameEnd;
    m.previousFrameEnd = m.previousEndAtEntry = base;
    const int64_t F = int64_t(1000000.0f / float(m.inputs.targetFrameRate > 0 ? m.inputs.targetFrameRate : 60));
    int64_t deadline = base + m.carry + F;

    // Drift an eighth of the way per frame toward the middle between two
    // blanks. The distance to the last blank is taken before it becomes a
    // float: absolute times lose whole microseconds in a float after seconds.
    int64_t phase = 0, nextBlank = 0;
    if (m.inputs.syncInterval > 0 && m.lastVerticalBlank != -1) {
        const float d = float(deadline - m.lastVerticalBlank);
        const int64_t n = int64_t(d / P);
        nextBlank = m.lastVerticalBlank + int64_t(float(n) * P);
        const int64_t offset = int64_t(d - float(n) * P);
        phase = int64_t((P * 0.5f - float(offset)) * 0.125f);
        deadline += phase;
    }

    bool late;
    if (CountdownAtReset()) {
        late = false;
    } else if (!m.inputs.frameLimiterOn) {
        late = true;
    } else {
        const int64_t margin = int64_t(P * 0.1f);
        int64_t count = int64_t(float(deadline - margin - now) / P);
        if (count == 0 && nextBlank > 0 && now < nextBlank - margin) count = 1;
        Display_WaitForVBlanks(int32_t(std::clamp<int64_t>(count, -1, 1000)));
        const int64_t t = Timing_GetMicros();
        if (t >= deadline) {
            late = true;
        } else {
            const int64_t remaining = std::min<int64_t>(deadline - t, 1000000);
            if (remaining > 0) {
                if (g_deferredWork) g_deferredWork(remaining);
                Timing_SleepUntil(deadline);
            }
            late = false;
        }
        ++m.paceCount;
    }
    const int64_t end = Timing_GetMicros();
    m.previousFrameEnd = end;
    m.carry = std::clamp(m.previousEndAtEntry + m.carry - end + phase + F, -F, F);
    return late;
}

bool Display_PaceFrame() {
    KV_ASSERT(Thread_IsMain());
    switch (g_pacing.inputs.timingMethod) {
        case 2: return true;
        case 3: return Display_PaceFrameVBlank();
        default: return Display_PaceFrameSleep();
    }
}

bool Display_WaitForVBlanks(int32_t count) {
    KV_ASSERT(Thread_IsMain());
    PacingModule& m = g_pacing;
    if (count <= 0) return true;
    const double limit = 1.1 * BlankPeriod();
    if (!OutputAvailable()) {
        StartupConsole->Output("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        ClearRing();
        m.vblankDisabled = true;
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t before = Timing_GetMicros();
        if (!WaitOneBlank()) {
            StartupConsole->Output("Error 0x%08x waiting for vblank\n", 0x80004005u);
            ++m.outOfBounds;
        }
        const int64_t duration = Timing_GetMicros() - before;
        const int32_t next = (m.writeIndex + 1) % kRingSize;
        if (next == m.readIndex) {
            if (double(m.ring[m.readIndex]) > limit && m.outOfBounds > 0) --m.outOfBounds;
            m.readIndex = (m.readIndex + 1) % kRingSize;
        }
        m.ring[m.writeIndex] = duration;
        if (double(duration) > limit) ++m.outOfBounds;
        m.writeIndex = next;
        if (m.outOfBounds >= kOutOfBoundsLimit) {
            StartupConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
            m.vblankDisabled = true;
            ClearRing();
            break;
        }
    }
    return true;
}

PresentPlan Display_PlanPresent(bool vsync) {
    KV_ASSERT(Thread_IsMain());
    PacingModule& m = g_pacing;
    PresentPlan plan;
    m.presentWait = 0;
    if (CountdownAtReset()) {
        plan.present = false;
        return plan;
    }
    const int32_t method = m.inputs.timingMethod;
    plan.syncInterval = vsync ? 1 : 0;
    if ((method == 1 || method == 3) && !m.vblankDisabled && m.inputs.waiter == kFrameWaiter_Display) {
        const int64_t t0 = Timing_GetMicros();
        const bool late = method == 1 ? Display_PaceFrameSleep() : Display_PaceFrameVBlank();
        m.presentWait = Timing_GetMicros() - t0;
        // A late frame without a sync interval of its own is shown at once.
        if (late && m.inputs.syncInterval == 0 && vsync) {
            plan.syncInterval = 0;
            ++m.syncOverrides;
            if ((m.syncOverrides & 0xFFF) == 0xFFF)
                StartupConsole->Output("Sync overridden g_SyncInterval %d overflow %d g_AllowSoftVSync %d g_Sync %d\n",
                                       m.inputs.syncInterval, int(late), 1, int(vsync));
        }
    }
    plan.flags = PresentFlags(plan.syncInterval);
    // Only the frame's one waiter waits: the device blocks on the blanks only
    // when nothing waited before it.
    if (m.inputs.waiter == kFrameWaiter_Present && plan.syncInterval > 0)
        plan.deviceInterval = std::max(1, m.inputs.syncInterval);
    return plan;
}

void DisplayPacing_NotePresent(int32_t presentCount, int64_t when) {
    KV_ASSERT(Thread_IsMain());
    g_pacing.statsPresentCount = presentCount;
    g_pacing.statsSyncTime = BlankAtOrAfter(when);
}

int64_t Display_PresentWait() {
    KV_ASSERT(Thread_IsMain());
    return g_pacing.presentWait;
}

int64_t Display_GetFrameStatistics() {
    KV_ASSERT(Thread_IsMain());
    PacingModule& m = g_pacing;
    if (m.inputs.timingMethod != 3 || m.vblankDisabled) return -1;
    if (m.statsSyncTime < 0) return -1;  // nothing presented yet: no statistics
    const int32_t count = m.statsPresentCount;
    const int64_t sync = m.statsSyncTime;  // µs: the counter runs at 1 MHz
    if (count != m.lastPresentCount && sync > m.lastVBlankTime) {
        if (m.lastVBlankTime == -1) {
            m.measuredFrameDuration = int64_t(1000000.0f / float(m.inputs.targetFrameRate > 0 ? m.inputs.targetFrameRate : 60));
        } else {
            if (sync <= 0) return -1;
            if (m.lastVBlankTime > 0) {
                m.measuredFrameDuration = (sync - m.lastVBlankTime) / int64_t(count - m.lastPresentCount);
                m.lastVerticalBlank = sync;
            }
        }
        m.lastVBlankTime = sync;
        m.lastPresentCount = count;
    }
    return m.inputs.syncInterval > 0 ? m.measuredFrameDuration : -1;
}

DisplayPacingCounters DisplayPacing_Counters() {
    KV_ASSERT(Thread_IsMain());
    const PacingModule& m = g_pacing;
    return {m.paceCount, m.outOfBounds, m.syncOverrides, m.carry, m.previousFrameEnd, m.lastVerticalBlank};
}

void DisplayPacing_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_pacing = PacingModule{};
    g_vblankSource = nullptr;
    g_deferredWork = nullptr;
}
