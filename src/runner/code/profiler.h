// The frame profiler: markers that stages, code runs and builtin calls open
// and close, kept as a call tree of records per marker and call path, with
// how often each closed and how long it was open, the profiler's own
// bookkeeping time taken out. It reports as a text file ("-profiledump") at
// an interval and at exit, and as a binary block for the debugger's status
// reply. Idle unless enabled.
//
// Main thread only, except Profiler_SetPaused and Profiler_SetEnabled,
// which the debugger's service thread may call: they only write the flags,
// which are atomics for that reason. Every floor from here up calls the
// markers directly; they test g_ProfilerActive first.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// Marker kinds (bits 28-31 of a record's key).
enum : uint32_t {
    PROFILER_KIND_BUILTIN = 0,  // id: index in the builtin table
    PROFILER_KIND_CODE = 1,     // id: code index of a code entry
    PROFILER_KIND_STAGE = 6,    // id: a ProfilerStage
};

// Runner stages (kind 6), in the order of their names in the report.
enum ProfilerStage : uint32_t {
    PROFILE_HANDLE_COLLISION = 0,
    PROFILE_COLLISION_INSTANCE = 1,
    PROFILE_COMPUTE_BOUNDING_BOX = 2,
    PROFILE_PRECISE_COLLISION = 3,
    PROFILE_HANDLE_STEP = 4,
    PROFILE_HANDLE_INSTANCE_MOVEMENT = 5,
    PROFILE_PHYSICS_WORLD_UPDATE = 6,
    PROFILE_UPDATE_ACTIVE_LISTS = 7,
    PROFILE_HANDLE_ALARM = 8,
    PROFILE_HANDLE_MOUSE = 9,
    PROFILE_HANDLE_OTHER = 10,
    PROFILE_PARTICLE_UPDATE_ALL = 11,
    PROFILE_DRAW_ROOM = 12,
    PROFILE_DRAW_THE_ROOM = 13,
    PROFILE_GRAPHICS_FLUSH = 14,
    PROFILE_SPRITE_DRAW = 15,
    PROFILE_SPRITE_DRAW_SIMPLE = 16,
    PROFILE_SOUND_TICK = 17,
    PROFILE_PROCESS_MESSAGES = 18,
    PROFILE_MAINLOOP_PROCESS = 19,
    PROFILE_ROOM_SPEED_SYNC = 20,
    PROFILE_DO_A_STEP = 21,
    PROFILE_ROUND_TRIP = 22,
    PROFILE_PROFILE_CODE = 23,
    PROFILE_TICK_DEBUGGER = 24,
    PROFILE_START_FRAME = 25,
    PROFILE_END_FRAME = 26,
    PROFILE_STAGE_COUNT = 27,
};
// The stage's name, null outside the table. Unasserted (a constant table).
const char* Profiler_StageName(uint32_t stage);

constexpr uint32_t Profiler_Key(uint32_t kind, uint32_t id) { return kind << 28 | (id & 0x0FFFFFFFu); }

// One marker reached through one call path. Times in microseconds, nested
// markers' time included.
struct ProfilerRecord {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
    int32_t firstChild;   // -1: none
    int32_t nextSibling;  // -1: none
};

// Set from a frame's start while the profiler is enabled and not paused;
// every marker site tests it before pushing and before popping.
extern std::atomic<bool> g_ProfilerActive;
// The profiler's bookkeeping time of the previous frame (µs), published at
// each frame's start for the frame pacing to take out of its measurement.
extern std::atomic<int64_t> g_ProfilerPreviousOverhead;

// Game start: `dumpPath` (null: no dump) is where the report goes, already
// mapped by the caller (a bare name into the save area); `interval` seconds
// between dumps, 0 for the dump at exit only. A dump path enables the
// profiler. `gameName` and `osType` head the report.
void Profiler_Init(const char* dumpPath, int32_t interval, const char* gameName, int32_t osType);
// Unasserted.
bool Profiler_IsInitialised();
// Unasserted: the debugger's service thread may call these two.
void Profiler_SetEnabled(bool enabled);
// Unasserted, as Profiler_SetEnabled.
void Profiler_SetPaused(bool paused);

void Profiler_BeginFrame();
void Profiler_BeginStep();
void Profiler_EndStep();
void Profiler_EndFrame();

// Pushes and pops come in pairs within one frame, while g_ProfilerActive is
// set. Unasserted: every profiled call comes through.
void Profiler_PushMarker(uint32_t kind, uint32_t id);
// Unasserted, as Profiler_PushMarker.
void Profiler_PopMarker();
inline void Profiler_PopIfEnabled() {
    if (g_ProfilerActive.load(std::memory_order_relaxed)) Profiler_PopMarker();
}

// How many markers are open, and closing them down to `depth` (each counted
// as a pop): a scope that an exception leaves closes what was opened inside
// it and not closed. Unasserted.
int32_t Profiler_Depth();
// Unasserted, as Profiler_Depth.
void Profiler_PopTo(int32_t depth);

// A marker for a scope: opened when the profiler is active, closed on every
// way out (an exception too) while it still is, with whatever was opened
// inside it and left open.
class ProfilerScope {
public:
    // `open` false: no marker (for sites that mark only some calls).
    ProfilerScope(uint32_t kind, uint32_t id, bool open = true) {
        if (open && g_ProfilerActive.load(std::memory_order_relaxed)) {
            depth_ = Profiler_Depth();
            Profiler_PushMarker(kind, id);
        }
    }
    explicit ProfilerScope(ProfilerStage stage) : ProfilerScope(PROFILER_KIND_STAGE, stage) {}
    ~ProfilerScope() {
        if (depth_ >= 0 && g_ProfilerActive.load(std::memory_order_relaxed)) Profiler_PopTo(depth_);
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    int32_t depth_ = -1;
};

// The text report of the totals since start, rewritten whole; false when the
// file could not be written.
bool Profiler_Dump();
void Profiler_DumpAtExit();
// The report's text, as Profiler_Dump writes it.
std::string Profiler_ReportText();
// The debugger's block: the counts since the last block, which then start
// again.
void Profiler_WriteDebugBlock(IBuffer* buffer);
void Profiler_Free();

// For tests: the record table and the frame count. Unasserted.
const std::vector<ProfilerRecord>& Profiler_Records();
// Unasserted.
int32_t Profiler_FrameCount();
