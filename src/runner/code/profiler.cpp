#include "runner/code/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/file_write.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/core/buffer.h"

std::atomic<bool> g_ProfilerActive{false};
std::atomic<int64_t> g_ProfilerPreviousOverhead{0};

namespace {

const char* const kStageNames[PROFILE_STAGE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse", "HandleOther",
    "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw", "SpriteDrawSimple",
    "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode",
    "TickDebugger", "Start_Frame", "End_Frame",
};

const char* const kOsNames[] = {
    "Win32", "MacOSX", "PSP",  "iOS",  "Android", "Symbian",  "Linux",   "WindowsPhone", "Tizen",      "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",   "XboxOne", "PS3", "Xbox360",      "Windows UWP",
};

struct StackEntry {
    uint32_t kind;
    uint32_t id;
    uint32_t record;
    int64_t start;  // on the corrected clock
};

struct Profiler {
    int64_t overhead = 0;  // bookkeeping time of the current frame
    // The runner's clock, read through the processor's counter where that is
    // the same clock: a marker pair reads it three times.
    TimingCounterClock clock;
    std::vector<StackEntry> stack;
    std::vector<ProfilerRecord> records;
    bool initialised = false;
    // The debugger's service thread writes these two.
    std::atomic<bool> enabled{false};
    std::atomic<bool> paused{false};
    bool inFrame = false;
    bool dumpEnabled = false;
    std::string dumpPath;
    std::string gameName;
    int32_t osType = 0;
    int64_t lastDumpTime = 0;
    std::vector<std::string> codeNames;
    bool codeNamesMade = false;
    int32_t dumpInterval = 0;
    int32_t frameCount = 0;
    int64_t frameStart = 0;
    uint64_t totalFrameTime = 0;
    uint64_t totalFramePeriod = 0;
    int64_t stepStart = 0;
    uint64_t totalStepTime = 0;
    int64_t lastStepTime = 0;
    int32_t current = 0;
};
Profiler g_profiler;

void ResetRecords() {
    Profiler& p = g_profiler;
    p.records.clear();
    p.records.reserve(128);
    p.records.push_back({0, 0, 0, -1, -1});
    p.stack.clear();
    p.current = 0;
}

// The record of (kind, id) under the current record, made when there is none.
int32_t FindOrAddRecord(uint32_t kind, uint32_t id) {
    Profiler& p = g_profiler;
    const uint32_t key = Profiler_Key(kind, id);
    int32_t last = -1;
    for (int32_t i = p.records[p.current].firstChild; i >= 0; i = p.records[i].nextSibling) {
        if (p.records[i].key == key) return i;
        last = i;
    }
    const int32_t index = static_cast<int32_t>(p.records.size());
    p.records.push_back({key, 0, 0, -1, -1});
    if (last < 0) p.records[p.current].firstChild = index;
    else p.records[last].nextSibling = index;
    return index;
}

void Print(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One line of at most 1021 characters and its line end.
void Print(std::string* out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, 1022, format, args);
    va_end(args);
    if (n > 0) out->append(line, std::min(n, 1021));
    out->push_back('\n');
}

void MakeCodeNames() {
    Profiler& p = g_profiler;
    if (p.codeNamesMade) return;
    p.codeNamesMade = true;
    int32_t highest = -1;
    for (const CCode* c = CodeList_Head(); c; c = c->next) highest = std::max(highest, c->index);
    p.codeNames.assign(static_cast<size_t>(highest + 1), std::string());
    for (const CCode* c = CodeList_Head(); c; c = c->next)
        if (c->index >= 0 && c->name) p.codeNames[static_cast<size_t>(c->index)] = c->name;
}

std::string MarkerName(uint32_t key) {
    const uint32_t kind = key >> 28, id = key & 0x0FFFFFFFu;
    if (kind == PROFILER_KIND_BUILTIN) {
        if (static_cast<int64_t>(id) < g_BuiltinFunctionCount && g_BuiltinFunctions[id].name)
            return g_BuiltinFunctions[id].name;
    } else if (kind == PROFILER_KIND_CODE) {
        const Profiler& p = g_profiler;
        if (id < p.codeNames.size() && !p.codeNames[id].empty()) return p.codeNames[id];
    } else if (kind == PROFILER_KIND_STAGE && id < PROFILE_STAGE_COUNT) {
        char text[256];
        std::snprintf(text, sizeof text, "[%s]", kStageNames[id]);
        return text;
    }
    return "<?>";
}

// The single-precision factor the report scales microseconds by.
constexpr float kMilli = 0.001f;

void PutU32(IBuffer* b, uint32_t v) { b->WriteValueBytes(&v, 4); }
void PutS32(IBuffer* b, int32_t v) { b->WriteValueBytes(&v, 4); }
void PutF32(IBuffer* b, float v) { b->WriteValueBytes(&v, 4); }

}  // namespace

const char* Profiler_StageName(uint32_t stage) { return stage < PROFILE_STAGE_COUNT ? kStageNames[stage] : nullptr; }

void Profiler_Init(const char* dumpPath, int32_t interval, const char* gameName, int32_t osType) {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    p.initialised = true;
    p.enabled = false;
    p.paused = false;
    p.inFrame = false;
    p.dumpEnabled = dumpPath && *dumpPath;
    p.lastDumpTime = 0;
    p.codeNames.clear();
    p.codeNamesMade = false;
    p.dumpPath.clear();
    p.gameName = gameName ? gameName : "";
    p.osType = osType;
    p.dumpInterval = interval;
    p.frameCount = 0;
    p.frameStart = p.stepStart = p.lastStepTime = 0;
    p.totalFrameTime = p.totalFramePeriod = p.totalStepTime = 0;
    p.overhead = 0;
    p.stack.clear();
    p.stack.reserve(10);
    ResetRecords();
    g_ProfilerActive = false;
    if (p.dumpEnabled) {
        p.enabled = true;
        p.dumpPath = dumpPath;
    }
}

bool Profiler_IsInitialised() { return g_profiler.initialised; }

void Profiler_SetEnabled(bool enabled) {
    g_profiler.enabled = enabled;
    if (!enabled) g_ProfilerActive = false;
}

void Profiler_SetPaused(bool paused) {
    g_profiler.paused = paused;
    if (paused) g_ProfilerActive = false;
}

void Profiler_BeginFrame() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    if (!p.initialised || !p.enabled || p.paused) {
        g_ProfilerActive = false;
        p.frameStart = 0;
        return;
    }
    g_ProfilerActive = true;
    p.inFrame = true;
    g_ProfilerPreviousOverhead = p.overhead;
    p.overhead = 0;
    p.stack.clear();
    p.current = 0;
    const int64_t now = p.clock.Sync();
    if (p.frameStart != 0) p.totalFramePeriod += static_cast<uint64_t>(now - p.frameStart);
    p.frameStart = now;
}

void Profiler_PushMarker(uint32_t kind, uint32_t id) {
    Profiler& p = g_profiler;
    const int64_t t0 = p.clock.Now();
    const int32_t record = FindOrAddRecord(kind & 0xF, id);
    p.current = record;
    p.stack.push_back({kind & 0xF, id, static_cast<uint32_t>(record), 0});
    const int64_t t1 = p.clock.Now();
    p.overhead += t1 - t0;
    p.stack.back().start = t1 - p.overhead;
}

void Profiler_PopMarker() {
    Profiler& p = g_profiler;
    // A pause between a push and its pop emptied nothing, but a frame that
    // began in between did: nothing to close then.
    if (p.stack.empty()) return;
    const int64_t now = p.clock.Now() - p.overhead;
    const StackEntry e = p.stack.back();
    p.stack.pop_back();
    ProfilerRecord& r = p.records[e.record];
    r.calls += 1;
    // 64-bit, so that a marker open longer than the 32-bit microseconds
    // (about 71 minutes) adds up right.
    r.total += static_cast<uint64_t>(std::max<int64_t>(0, now - e.start));
    p.current = p.stack.empty() ? 0 : static_cast<int32_t>(p.stack.back().record);
}

int32_t Profiler_Depth() { return static_cast<int32_t>(g_profiler.stack.size()); }

void Profiler_PopTo(int32_t depth) {
    while (static_cast<int32_t>(g_profiler.stack.size()) > depth) Profiler_PopMarker();
}

void Profiler_BeginStep() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    if (!g_ProfilerActive.load(std::memory_order_relaxed)) return;
    p.stepStart = p.clock.Now() - p.overhead;
    p.lastStepTime = 0;
    Profiler_PushMarker(PROFILER_KIND_STAGE, PROFILE_DO_A_STEP);
}

void Profiler_EndStep() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    if (!g_ProfilerActive.load(std::memory_order_relaxed)) return;
    Profiler_PopMarker();
    const int64_t step = p.clock.Now() - (p.overhead + p.stepStart);
    p.totalStepTime += static_cast<uint64_t>(std::max<int64_t>(0, step));
    p.lastStepTime = step;
}

void Profiler_EndFrame() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    p.inFrame = false;
    if (!g_ProfilerActive.load(std::memory_order_relaxed)) return;
    p.frameCount += 1;
    const int64_t now = p.clock.Now();
    const int64_t frame = now - p.overhead - p.frameStart;
    p.totalFrameTime += static_cast<uint64_t>(std::max<int64_t>(0, frame));
    if (p.dumpEnabled && p.dumpInterval > 0) {
        if (p.lastDumpTime == 0) p.lastDumpTime = now;
        // In 64 bits: any interval a command line gives.
        if (now - p.lastDumpTime > static_cast<int64_t>(p.dumpInterval) * 1000000) {
            Profiler_Dump();
            p.lastDumpTime = now;
        }
    }
}

std::string Profiler_ReportText() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    MakeCodeNames();
    // Records merged by key: a marker reached through several call paths shows once.
    struct Line {
        uint32_t key;
        uint64_t calls;
        uint64_t total;
    };
    std::vector<Line> lines;
    std::vector<int32_t> slotOfKey;  // small open-addressed index over `lines`
    size_t mask = 63;
    while (mask + 1 < p.records.size() * 2) mask = mask * 2 + 1;
    slotOfKey.assign(mask + 1, -1);
    for (size_t i = 1; i < p.records.size(); ++i) {
        const ProfilerRecord& r = p.records[i];
        size_t h = (r.key * 2654435761u) & mask;
        while (slotOfKey[h] >= 0 && lines[static_cast<size_t>(slotOfKey[h])].key != r.key) h = (h + 1) & mask;
        if (slotOfKey[h] >= 0) {
            Line& l = lines[static_cast<size_t>(slotOfKey[h])];
            l.calls += r.calls;
            l.total += r.total;
        } else {
            slotOfKey[h] = static_cast<int32_t>(lines.size());
            lines.push_back({r.key, r.calls, r.total});
        }
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.total > b.total; });

    std::string out;
    const char* os = p.osType >= 0 && p.osType < static_cast<int32_t>(sizeof kOsNames / sizeof *kOsNames)
                         ? kOsNames[p.osType]
                         : "?";
    Print(&out, "%s (%s)\n", p.gameName.c_str(), os);
    const float frames = static_cast<float>(p.frameCount);
    Print(&out, "%-30s %d", "Frame Count:", p.frameCount);
    Print(&out, "%-30s %d", "Frame total ms:", static_cast<int>(p.totalFrameTime / 1000));
    Print(&out, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(static_cast<float>(p.totalFrameTime) / 1000.0f / frames));
    Print(&out, "%-30s %.2f", "Average step time(ms):", static_cast<double>(static_cast<float>(p.totalStepTime) / 1000.0f / frames));
    Print(&out, "%s", "");
    Print(&out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Line& l : lines) {
        const float total = static_cast<float>(l.total);
        const float calls = static_cast<float>(l.calls);
        Print(&out, "%-50s %-12.3f %-12.3f %.3f", MarkerName(l.key).c_str(), static_cast<double>(total / frames * kMilli),
              static_cast<double>(total / calls * kMilli), static_cast<double>(calls / frames));
    }
    return out;
}

bool Profiler_Dump() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    GameConsole.Output("Dumping profile data to %s\n", p.dumpPath.c_str());
    const std::string text = Profiler_ReportText();
    // Written whole through a temporary, so that a reader never sees half a report.
    if (p.dumpPath.empty() || !File_WriteWhole(p.dumpPath.c_str(), text.data(), text.size())) {
        GameConsole.Output("...FAILED to open file\n");
        return false;
    }
    return true;
}

void Profiler_DumpAtExit() {
    KV_ASSERT(Thread_IsMain());
    const Profiler& p = g_profiler;
    if (p.initialised && p.dumpEnabled && !p.dumpPath.empty()) Profiler_Dump();
}

void Profiler_WriteDebugBlock(IBuffer* buffer) {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    if (p.inFrame || p.frameCount == 0) {
        PutS32(buffer, 0);
        return;
    }
    PutS32(buffer, p.frameCount);
    PutF32(buffer, static_cast<float>(p.totalFrameTime) / 1000.0f);
    PutF32(buffer, static_cast<float>(p.totalStepTime) / 1000.0f);
    PutF32(buffer, static_cast<float>(p.totalFramePeriod) / 1000.0f);
    const int32_t n = static_cast<int32_t>(p.records.size());
    PutS32(buffer, n);
    if (n >= 2) {
        for (const ProfilerRecord& r : p.records) {
            PutU32(buffer, (r.key >> 28) * 100000u + (r.key & 0x0FFFFFFFu));
            PutU32(buffer, static_cast<uint32_t>(r.calls));
            PutU32(buffer, static_cast<uint32_t>(r.total));
            PutS32(buffer, r.firstChild);
            PutS32(buffer, r.nextSibling);
        }
    }
    PutU32(buffer, 0);  // no per-frame capture follows
    p.frameCount = 0;
    p.totalFrameTime = p.totalStepTime = p.totalFramePeriod = 0;
    ResetRecords();
}

void Profiler_Free() {
    KV_ASSERT(Thread_IsMain());
    Profiler& p = g_profiler;
    if (!p.initialised) return;
    p.initialised = false;
    p.enabled = false;
    p.paused = false;
    g_ProfilerActive = false;
    std::vector<StackEntry>().swap(p.stack);
    std::vector<ProfilerRecord>().swap(p.records);
    std::vector<std::string>().swap(p.codeNames);
    p.codeNamesMade = false;
    p.dumpPath.clear();
    p.dumpPath.shrink_to_fit();
}

const std::vector<ProfilerRecord>& Profiler_Records() { return g_profiler.records; }
int32_t Profiler_FrameCount() { return g_profiler.frameCount; }
