#include "runner/run/debug_event.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/memory.h"
#include "runner/builtins/struct_result.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/draw/font.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/particle/particle.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/window/window.h"
#include "runner/world/instance.h"
#include "runner/world/mp_grid.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/time_source.h"
#include "runner/world/timeline.h"

namespace {

bool g_badRefsIgnored = false;
bool g_breakOnError = false;

int AddUsage(const char* name, int64_t value, void* user) {
    StructResult_AddInt64(static_cast<ZZObjectBase*>(user), name, value);
    return 1;
}

// One table's live count, highest live index and allocated size.
void Counts(ZZObjectBase* s, bool quiet, const char* prefix, const char* label, int32_t count, int32_t maxIndex,
            int32_t allocated) {
    char name[64];
    std::snprintf(name, sizeof name, "%sCount", prefix);
    StructResult_AddReal(s, name, count);
    std::snprintf(name, sizeof name, "%sMaxIndex", prefix);
    StructResult_AddReal(s, name, maxIndex);
    std::snprintf(name, sizeof name, "%sArrayAllocatedSize", prefix);
    StructResult_AddReal(s, name, allocated);
    if (!quiet) GameConsole.Output("%s: %d (Max Index %d Allocated Size %d)\n", label, count, maxIndex, allocated);
}

void DsCounts(ZZObjectBase* s, bool quiet, const char* prefix, const char* label, int32_t kind) {
    int32_t last = -1, length = 0;
    const int32_t n = Ds_CountLive(kind, &last, &length);
    Counts(s, quiet, prefix, label, n, last, length);
}

int32_t InstanceCount() {
    int32_t n = 0;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) ++n;
    return n;
}

void ResourceCounts(ZZObjectBase* s, bool quiet) {
    if (!quiet) GameConsole.Output("Resource Counts\n");
    DsCounts(s, quiet, "list", "DS Lists", DS_KIND_LIST);
    DsCounts(s, quiet, "map", "DS Maps", DS_KIND_MAP);
    DsCounts(s, quiet, "queue", "DS Queues", DS_KIND_QUEUE);
    DsCounts(s, quiet, "grid", "DS Grids", DS_KIND_GRID);
    DsCounts(s, quiet, "priority", "DS Priority", DS_KIND_PRIORITY);
    DsCounts(s, quiet, "stack", "DS Stacks", DS_KIND_STACK);
    int32_t used = 0, highest = -1, length = 0;
    MPGrid_GetStats(&used, &highest, &length);
    Counts(s, quiet, "mpGrid", "MPGrids ", used, highest, length);
    used = Buffer_GetStats(&highest, &length);
    Counts(s, quiet, "buffer", "Buffers ", used, highest, length);
    used = VertexBuffer_GetStats(&highest, &length);
    Counts(s, quiet, "vertexBuffer", "VertexBuffers ", used, highest, length);
    const int32_t surfaces = Surface_Count();
    StructResult_AddReal(s, "surfaceCount", surfaces);
    // No audio emitters are kept by this runner's audio yet.
    Counts(s, quiet, "audioEmitter", "Audio Emitters ", 0, -1, 0);
    Counts(s, quiet, "partSystem", "Particle Systems ", ParticleSystem_LiveCount(), ParticleSystem_MaxIndex(),
           ParticleSystem_SlotCount());
    const int32_t emitters = ParticleEmitter_GlobalCount();
    StructResult_AddReal(s, "partEmitterCount", emitters);
    Counts(s, quiet, "partType", "Particle Types ", ParticleType_LiveCount(), ParticleType_MaxIndex(),
           ParticleType_Number());
    const int32_t singles[] = {TimeSource_Count(), Sprite_Count(), Path_Number(), Font_Count(), Room_Number(),
                               TimeLine_Number()};
    const char* const names[] = {"timeSourceCount", "spriteCount", "pathCount", "fontCount", "roomCount",
                                 "timelineCount"};
    for (size_t i = 0; i < std::size(singles); ++i) StructResult_AddReal(s, names[i], singles[i]);
    const bool instances = Room_Current() != nullptr;
    const int32_t instanceCount = instances ? InstanceCount() : 0;
    if (instances) StructResult_AddReal(s, "instanceCount", instanceCount);
    if (quiet) return;
    GameConsole.Output("Surfaces: %d\n", surfaces);
    GameConsole.Output("Particle Emitters: %d\n", emitters);
    const char* const labels[] = {"Time Sources", "Sprites", "Paths", "Fonts", "Rooms", "Timelines"};
    for (size_t i = 0; i < std::size(singles); ++i) GameConsole.Output("%s: %d\n", labels[i], singles[i]);
    if (instances) GameConsole.Output("Instances: %d\n", instanceCount);
}

void DumpInstances() {
    int32_t n = 0;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active, ++n) {
        const char* name = Object_GetName(i->object_index);
        if (name) GameConsole.Output("Instance %d of type %s\n", n, name);
        else GameConsole.Output("Instance %d of unknown type \n", n);
    }
}

// The process's private memory in bytes; -1 when the system does not say.
int64_t PrivateMemory() {
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f) return -1;
    char line[256];
    int64_t total = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        if (std::sscanf(line, "Private_Clean: %lld kB", &kb) == 1 || std::sscanf(line, "Private_Dirty: %lld kB", &kb) == 1) {
            total += kb * 1024;
            found = true;
        }
    }
    std::fclose(f);
    return found ? total : -1;
}

bool Matches(const char* command, const char* word, size_t n) { return std::strncmp(command, word, n) == 0; }

void F_DebugEvent(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ZZObjectBase* s = StructResult_New(result);
    const bool quiet = argc == 2 && ZZGB(args, 1);
    const char* command = argc >= 1 ? ZZGS(args, 0) : "";
    // Every command's text goes to the debugger's event log.
    Debug_LogEvent(DEBUG_EVENT_OUTPUT, "%s", command);
    if (Matches(command, "DumpMemory", 6)) {
        MemoryManager_ReportUsage(AddUsage, s, quiet);
    } else if (Matches(command, "CrashNow", 8)) {
        // Taken by the crash handler when one is installed, as any fault is.
        std::raise(SIGSEGV);
    } else if (Matches(command, "gg_callback", 11) || Matches(command, "glDebug", 7)) {
    } else if (Matches(command, "VMTraceOn", 9)) {
        g_RunSettings.vmTrace = true;
    } else if (Matches(command, "VMTraceOff", 10)) {
        g_RunSettings.vmTrace = false;
    } else if (Matches(command, "VMBadRefsIgnore", 15)) {
        g_badRefsIgnored = true;
    } else if (Matches(command, "VMBadRefsCrash", 14)) {
        g_badRefsIgnored = false;
    } else if (Matches(command, "MultithreadGCOn", 15)) {
        GC_SetThreaded(true);
    } else if (Matches(command, "MultithreadGCOff", 15)) {
        GC_SetThreaded(false);
    } else if (Matches(command, "OutputDebugOn", 13)) {
        g_ConsoleSettings.outputDebugString = true;
    } else if (Matches(command, "OutputDebugOff", 14)) {
        g_ConsoleSettings.outputDebugString = false;
    } else if (Matches(command, "BreakOnError", 12)) {
        g_breakOnError = true;
    } else if (Matches(command, "ErrorOnWarning", 12)) {
        Error_SetWarningsAreErrors(true);
    } else if (Matches(command, "DebugActivation", 15)) {
        Window_SetActivationLogging(true);
    } else if (Matches(command, "ResourceCounts", 14)) {
        ResourceCounts(s, quiet);
    } else if (Matches(command, "DumpInstances", 10)) {
        DumpInstances();
    } else if (Matches(command, "GetUsedMem", 10)) {
        const int64_t bytes = PrivateMemory();
        if (bytes >= 0) StructResult_AddInt64(s, "usedMem", bytes);
        else StructResult_AddReal(s, "usedMem", -1);
    }
}

constexpr BuiltinFunctionEntry kDebugEventBuiltins[] = {
    {"debug_event", F_DebugEvent, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DebugEventFunctions_Builtins() { return kDebugEventBuiltins; }

bool DebugEvent_BadRefsIgnored() { return g_badRefsIgnored; }
bool DebugEvent_BreakOnError() { return g_breakOnError; }
void DebugEvent_Reset() { g_badRefsIgnored = g_breakOnError = false; }
