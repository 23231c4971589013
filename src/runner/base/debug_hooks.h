// The calls that floors below the debugger make into it: its event log and
// connection (runner/debug/debug_link.h), the debug overlay's wants and frame
// calls, and the overlay's frame timing. Their owners sit above every caller,
// so each is a hook: a no-op, or false, until its owner installs it
// (DebugHooks_Install, from Runner_InstallServices). The profiler's markers
// are not among them: they are runner/code/profiler.h, called directly.
//
// Installed before other threads start and removed after they end: the
// table is read without a lock.
#pragma once
#include <cstdint>

// Categories of the debugger's event log.
enum : int32_t {
    DEBUG_EVENT_OUTPUT = 1,    // user output and dialogs
    DEBUG_EVENT_GAME = 2,      // game flow: rooms, loads, saves, restarts
    DEBUG_EVENT_GRAPHICS = 4,  // surfaces and textures
};

struct DebugHooks {
    // An event's text (at most 511 characters) for the debugger's log.
    void (*logEvent)(int32_t category, const char* text) = nullptr;
    // Whether a debugger is connected.
    bool (*isActive)() = nullptr;
    // Around a modal dialog, while a debugger is connected: a thread serves
    // it while the dialog blocks the main thread.
    void (*startServiceThread)() = nullptr;
    void (*stopServiceThread)() = nullptr;
    // The overlay takes the keyboard or the mouse from the game.
    bool (*overlayWantsKeyboard)() = nullptr;
    bool (*overlayWantsMouse)() = nullptr;
    // A typed character for the overlay.
    void (*overlayAddInputCharacter)(uint32_t codepoint) = nullptr;
    // The device's frame start and end.
    void (*overlayBeginFrame)() = nullptr;
    void (*overlayEndFrame)() = nullptr;
    // The overlay's frame timing: a named section of the frame opens, the
    // innermost one closes.
    void (*frameTimingBegin)(const char* section) = nullptr;
    void (*frameTimingEnd)() = nullptr;
};

// Replaces the whole table ({} removes every hook). Main thread only.
void DebugHooks_Install(const DebugHooks& hooks);
// Unasserted: read by every caller.
const DebugHooks& DebugHooks_Get();

// Formats the text into 512 bytes (511 characters kept) and hands it to the
// event log; nothing, not even the formatting, while no log is installed.
// Unasserted.
void Debug_LogEvent(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Unasserted.
inline bool Debug_IsActive() { return DebugHooks_Get().isActive && DebugHooks_Get().isActive(); }
// Unasserted.
inline void Debug_StartServiceThread() {
    if (DebugHooks_Get().startServiceThread) DebugHooks_Get().startServiceThread();
}
// Unasserted.
inline void Debug_StopServiceThread() {
    if (DebugHooks_Get().stopServiceThread) DebugHooks_Get().stopServiceThread();
}
// A modal dialog's time: the debugger served by its thread meanwhile, when one
// is connected.
class DebugServedWhileBlocked {
public:
    DebugServedWhileBlocked() : active_(Debug_IsActive()) {
        if (active_) Debug_StartServiceThread();
    }
    ~DebugServedWhileBlocked() {
        if (active_) Debug_StopServiceThread();
    }
    DebugServedWhileBlocked(const DebugServedWhileBlocked&) = delete;
    DebugServedWhileBlocked& operator=(const DebugServedWhileBlocked&) = delete;

private:
    bool active_;
};
// Unasserted.
inline bool DebugOverlay_WantsKeyboard() {
    return DebugHooks_Get().overlayWantsKeyboard && DebugHooks_Get().overlayWantsKeyboard();
}
// Unasserted.
inline bool DebugOverlay_WantsMouse() { return DebugHooks_Get().overlayWantsMouse && DebugHooks_Get().overlayWantsMouse(); }
// Unasserted.
inline void DebugOverlay_AddInputCharacter(uint32_t codepoint) {
    if (DebugHooks_Get().overlayAddInputCharacter) DebugHooks_Get().overlayAddInputCharacter(codepoint);
}
// Unasserted.
inline void DebugOverlay_BeginFrame() {
    if (DebugHooks_Get().overlayBeginFrame) DebugHooks_Get().overlayBeginFrame();
}
// Unasserted.
inline void DebugOverlay_EndFrame() {
    if (DebugHooks_Get().overlayEndFrame) DebugHooks_Get().overlayEndFrame();
}
// Unasserted.
inline void FrameTiming_Begin(const char* section) {
    if (DebugHooks_Get().frameTimingBegin) DebugHooks_Get().frameTimingBegin(section);
}
// Unasserted.
inline void FrameTiming_End() {
    if (DebugHooks_Get().frameTimingEnd) DebugHooks_Get().frameTimingEnd();
}
// A frame timing section for a scope, closed on every way out.
class FrameTimingScope {
public:
    explicit FrameTimingScope(const char* section) { FrameTiming_Begin(section); }
    ~FrameTimingScope() { FrameTiming_End(); }
    FrameTimingScope(const FrameTimingScope&) = delete;
    FrameTimingScope& operator=(const FrameTimingScope&) = delete;
};
