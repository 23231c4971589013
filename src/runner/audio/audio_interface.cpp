#include "runner/audio/audio_interface.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/thread/thread.h"
#include "runner/audio/audio_entry.h"
#include "runner/audio/audio_sound_buffers.h"
#include "runner/audio/audio_structs.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/code/stacktrace.h"
#include "runner/data/command_line.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "zzal/zzal.h"

int32_t AudioLibraryState = 0;

namespace {

bool g_throwOnError = true;

// ---- host tables ----------------------------------------------------------------------------

void* HostAlloc(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }
void* HostAllocAligned(size_t alignment, size_t size) {
    void* p = MemoryManager_AllocAligned(size, alignment ? alignment : 16, __FILE__, __LINE__);
    if (p) std::memset(p, 0, size);
    return p;
}
void HostFree(void* block) {
    if (block) MemoryManager_Free(block);
}

// The folders as the library started: its decoding workers open files
// without touching the sandbox's live state.
SandboxFolders g_audioFolders;

// A relative name (a streamed sound's file from the data file) lies in the
// game's folder and may not climb out of it; an absolute one was mapped
// through the sandbox on the main thread before any voice played it.
bool AudioPath(const char* path, std::string* out) {
    if (!path || !*path) return false;
    if (path[0] == '/') {
        *out = path;
        return true;
    }
    const std::string& here = g_audioFolders.currentDir;
    const std::string full = Sandbox_Normalise(here + path);
    if (here.empty() || full.compare(0, here.size(), here) != 0) return false;
    *out = g_audioFolders.gameDir.empty() ? full : g_audioFolders.gameDir + full.substr(here.size());
    return true;
}

int HostOpen(const char* path, void* user, int (*onOpen)(void*, void*), int (*onFail)(void*)) {
    std::string resolved;
    FILE* f = AudioPath(path, &resolved) ? std::fopen(resolved.c_str(), "rb") : nullptr;
    return f ? onOpen(f, user) : onFail(user);
}
void HostClose(void* f) {
    if (f) std::fclose(static_cast<FILE*>(f));
}
size_t HostRead(void* dest, size_t size, size_t count, void* f) {
    return std::fread(dest, size, count, static_cast<FILE*>(f));
}
int HostSeek(void* f, int64_t offset, int origin) { return std::fseek(static_cast<FILE*>(f), long(offset), origin); }
int64_t HostTell(void* f) { return std::ftell(static_cast<FILE*>(f)); }

std::mutex g_logLock;

// Errors and warnings of the main thread are the runner's warnings; the
// library's own threads (mixer, group loaders) only print, so a warning that
// counts as an error is never raised away from the script that could catch it.
// The warning line ends the text itself: one line break is dropped.
int TextLength(const char* text) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;
    return int(n);
}

void HostLog(int level, const char* text) {
    // Inside script code the warning names the script and line that made the
    // call; outside any (start-up, the frame's audio tick) there is none to
    // name, and the line is printed as the library wrote it.
    if ((level == 2 || level == 3) && Thread_IsMain() && g_StackTraceHead) {
        Error_Warning("%.*s", TextLength(text), text);
        return;
    }
    std::lock_guard<std::mutex> hold(g_logLock);
    // Information and detail go to the debug output ("-debugoutput").
    if (level == 2 || level == 3) GameConsole.Output("%s", text);
    else StartupConsole->Output("%s", text);
}

void* HostMutexCreate() {
    auto* holder = new (std::nothrow) MutexHolder;
    if (!holder) return nullptr;
    Mutex_Create(holder, "");
    return holder;
}
void HostMutexDestroy(void* m) {
    if (!m) return;
    Mutex_Destroy(static_cast<MutexHolder*>(m));
    delete static_cast<MutexHolder*>(m);
}
void HostMutexLock(void* m) { Mutex_Lock(static_cast<MutexHolder*>(m)); }
void HostMutexUnlock(void* m) { Mutex_Unlock(static_cast<MutexHolder*>(m)); }

struct AudioHostThread {
    Thread worker;
    uint8_t stop = 0;
    MutexHolder lock;
};
struct ThreadClosure {
    void (*entry)(void*);
    void* argument;
};

int AudioHost_ThreadEntry(void* argument) {
    const ThreadClosure closure = *static_cast<ThreadClosure*>(argument);
    delete static_cast<ThreadClosure*>(argument);
    closure.entry(closure.argument);
    return 0;
}

void HostThreadCreate(void** out, void (*entry)(void*), void* argument) {
    auto* closure = new ThreadClosure{entry, argument};
    auto* t = new AudioHostThread;
    Mutex_Create(&t->lock, "TermMutex");
    *out = t;
    // A worker that cannot start is never joined: Join answers at once.
    if (!t->worker.Start(AudioHost_ThreadEntry, closure, "zzal", 1)) delete closure;
}
void HostThreadJoin(void* handle) {
    auto* t = static_cast<AudioHostThread*>(handle);
    if (!t) return;
    t->worker.Signal();
    Mutex_Lock(&t->lock);
    t->stop = 1;
    Mutex_Unlock(&t->lock);
    t->worker.Join();
    t->worker.Destroy();
    Mutex_Destroy(&t->lock);
    delete t;
}
void HostSleep(uint32_t ms) { Thread_SleepMs(ms); }
int HostStopRequested(void* handle) {
    auto* t = static_cast<AudioHostThread*>(handle);
    if (!t) return 0;
    Mutex_Lock(&t->lock);
    const int stop = t->stop;
    Mutex_Unlock(&t->lock);
    return stop;
}

const ZZAL_AllocatorFunctions kAllocator{HostAlloc, HostAllocAligned, HostFree};
const ZZAL_FilesystemFunctions kFiles{HostOpen, HostClose, HostRead, HostSeek, HostTell};
const ZZAL_LoggingFunctions kLogging{HostLog};
const ZZAL_MutexFunctions kMutexes{HostMutexCreate, HostMutexDestroy, HostMutexLock, HostMutexUnlock};
const ZZAL_ThreadFunctions kThreads{HostThreadCreate, HostThreadJoin, HostSleep, HostStopRequested};

void PostMap(int32_t event, int32_t count, const DsMapPair* pairs) {
    AsyncEvent_Post(CreateDsMap(count, pairs), event);
}

}  // namespace

bool Audio_IsOff() {
    KV_ASSERT(Thread_IsMain());
    return !g_RunSettings.audioOn;
}

// The family's first two steps; false when the entry point answers its default.
bool Audio_Guard(const char* name) {
    if (Audio_IsOff()) return false;
    if (AudioLibraryState != 1) {
        // The warning's line ends the text itself.
        Error_Warning("Warning: Prevented call into an uninitialised zzal from %s", name);
        return false;
    }
    return true;
}

void Audio_SetThrowOnError(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_throwOnError = on;
}
bool Audio_GetThrowOnError() {
    KV_ASSERT(Thread_IsMain());
    return g_throwOnError;
}

void Audio_ReportError(const char* format, ...) {
    KV_ASSERT(Thread_IsMain());
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_throwOnError) {
        Error_RaiseText(text);
        return;
    }
    Error_Warning("Error: %.*s", TextLength(text), text);
}

uint32_t Audio_CheckResult(uint32_t code) {
    KV_ASSERT(Thread_IsMain());
    if (code == ZZAL_OK || code == ZZAL_NOTHING) return code;
    const char* message = ZZAL_GetLastMessage();
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 6: Error_Warning("Error: %.*s", TextLength(message), message); break;
        case 4:
        case 5:
        case 7: Audio_ReportError("%s", message); break;
        default: Audio_ReportError("Unknown zzal error - please report this as a bug!\n"); break;
    }
    return code;
}

void Audio_Init() {
    KV_ASSERT(Thread_IsMain());
    if (Audio_IsOff()) return;
    g_audioFolders = LoadSave_GetFolders();
    // Each step's failure is reported; the library only counts as running
    // when every step worked.
    bool ok = Audio_CheckResult(ZZAL_SetAllocatorFunctions(&kAllocator)) == 0;
    ok = Audio_CheckResult(ZZAL_SetFilesystemFunctions(&kFiles)) == 0 && ok;
    ok = Audio_CheckResult(ZZAL_SetLoggingFunction(&kLogging)) == 0 && ok;
    ok = Audio_CheckResult(ZZAL_SetMutexFunctions(&kMutexes)) == 0 && ok;
    ok = Audio_CheckResult(ZZAL_SetThreadFunctions(&kThreads)) == 0 && ok;
    ok = ok && Audio_CheckResult(ZZAL_Init()) == 0;
    if (!ok) {
        GameConsole.Output("Audio_Init: the audio library did not start; audio is unavailable\n");
        return;
    }
    AudioLibraryState = 1;
    AudioBus_MainDue();
}

void Audio_SubTick() {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_SubTick")) return;
    Audio_CheckResult(ZZAL_SubTick());
}

void Audio_Tick() {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_Tick")) return;
    AudioStructs_ProcessReleases();
    Audio_CheckResult(ZZAL_Tick());
    if (Audio_Guard("Audio_GenerateEndOfPlaybackEvents")) {
        ZZAL_EndRecord r{};
        while (Audio_CheckResult(ZZAL_PopEndOfPlaybackEvent(&r)) == 0) {
            const DsMapPair pairs[] = {{"sound_id", double(r.voice), nullptr},
                                       {"asset_id", double(r.asset), nullptr},
                                       {"was_stopped", r.wasStopped ? 1.0 : 0.0, nullptr}};
            PostMap(80, 3, pairs);
        }
    }
    Audio_GenerateQueueEvents();
    if (Audio_Guard("Audio_TickGroups")) {
        Audio_ProcessPendingGroupLoads();
        int32_t group = -1;
        while (Audio_CheckResult(ZZAL_GroupPopLoaded(&group)) == 0) {
            const DsMapPair pairs[] = {{"type", 0, "audiogroup_load"}, {"group_id", double(group), nullptr}};
            PostMap(72, 2, pairs);
        }
        void* image = nullptr;
        while (Audio_CheckResult(ZZAL_GroupPopReleased(&image)) == 0) MemoryManager_Free(image);
    }
    Audio_TickInputs();
}

void Audio_Quit() {
    KV_ASSERT(Thread_IsMain());
    if (AudioLibraryState == 2 || Audio_IsOff()) return;
    if (AudioLibraryState != 1) {
        // Never started (the game failed to load, or the start failed and
        // said so): nothing to warn about, only what the chunk loaders made
        // goes.
        ZZAL_Quit();
        AudioLibraryState = 2;
        void* image = nullptr;
        while (ZZAL_GroupPopReleased(&image) == 0) MemoryManager_Free(image);
        return;
    }
    AudioStructs_ProcessReleases();
    Audio_CheckResult(ZZAL_Quit());
    AudioLibraryState = 2;
    // The group images the library handed back on the way out.
    void* image = nullptr;
    while (ZZAL_GroupPopReleased(&image) == 0) MemoryManager_Free(image);
}

void Audio_PostSystemStatus() {
    KV_ASSERT(Thread_IsMain());
    const bool available = !Audio_IsOff() && Audio_EngineIsAvailable();
    const DsMapPair pairs[] = {{"event_type", 0, "audio_system_status"},
                               {"status", 0, available ? "available" : "unavailable"}};
    PostMap(75, 2, pairs);
}

void Audio_ForgetLoads();

void Audio_Reset() {
    KV_ASSERT(Thread_IsMain());
    // The loaders fill the library's tables even when it never started.
    if (AudioLibraryState != 2 && !Audio_IsOff()) ZZAL_Quit();
    Audio_ForgetLoads();
    AudioStructs_Reset();
    void* image = nullptr;
    while (ZZAL_GroupPopReleased(&image) == 0) MemoryManager_Free(image);
    AudioLibraryState = 0;
    g_throwOnError = true;
}

// ---- the entry points -------------------------------------------------------------------------

using audio_entry::Call;
using audio_entry::Do;

void SoundPlayParams_Init(SoundPlayParams* p) {
    KV_ASSERT(Thread_IsMain());
    *p = SoundPlayParams{};
}
double SoundPlay_ClampGain(double g) {
    KV_ASSERT(Thread_IsMain());
    return g > 0.0 ? g : 0.0;
}
double SoundPlay_ClampOffset(double o) {
    KV_ASSERT(Thread_IsMain());
    return o == -1.0 ? -1.0 : o > 0.0 ? o : 0.0;
}
double SoundPlay_ClampPitch(double p) {
    KV_ASSERT(Thread_IsMain());
    return p > DBL_MIN ? p : DBL_MIN;
}

int32_t Audio_SoundPlay(const SoundPlayParams& p) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_SoundPlay")) return -1;
    extern bool Audio_StreamCheck(int32_t sound);
    if (!Audio_StreamCheck(p.sound)) return -1;
    ZZAL_PlayParams z;
    ZZAL_PlayParamsInit(&z);
    z.kind = p.kind;
    z.sound = p.sound;
    z.priority = float(p.priority);
    z.loop = p.loop;
    z.gain = float(p.gain);
    z.offset = float(p.offset);
    z.pitch = float(p.pitch);
    z.listenerMask = p.listenerMask;
    z.x = p.x;
    z.y = p.y;
    z.z = p.z;
    z.falloffReference = p.falloffReference;
    z.falloffMaximum = p.falloffMaximum;
    z.falloffFactor = p.falloffFactor;
    z.emitter = p.emitter;
    int32_t voice = -1;
    if (Audio_CheckResult(ZZAL_AudioPlay(&z, &voice)) != 0) return -1;
    return voice;
}

void Audio_SoundStop(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundStop", [&] { return ZZAL_AudioStop(id); });
}
void Audio_SoundStopAll(bool immediate) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundStopAll", [&] { return ZZAL_AudioStopAll(immediate); });
}
void Audio_SoundPause(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundPause", [&] { return ZZAL_AudioPause(id); });
}
void Audio_SoundPauseAll() {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundPauseAll", [] { return ZZAL_AudioPauseAll(); });
}
void Audio_SoundResume(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundResume", [&] { return ZZAL_AudioResume(id); });
}
void Audio_SoundResumeAll() {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundResumeAll", [] { return ZZAL_AudioResumeAll(); });
}
void Audio_SoundSetGain(int32_t id, float gain, int32_t ms) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundSetGain", [&] { return ZZAL_AudioSetGain(id, gain, ms); });
}
void Audio_SoundSetPitch(int32_t id, float pitch) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundSetPitch", [&] { return ZZAL_AudioSetPitch(id, pitch); });
}
void Audio_SoundSetPlaybackPosition(int32_t id, float s) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundSetPlaybackPosition", [&] { return ZZAL_AudioSetPlaybackPosition(id, s); });
}
void Audio_SoundSetListenerMask(int32_t id, uint32_t mask) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_SoundSetListenerMask", [&] { return ZZAL_AudioSetListenerMask(id, mask); });
}
bool Audio_SoundExists(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundExists", 0, [&](int32_t* o) { return ZZAL_AudioExists(id, o); }) != 0;
}
bool Audio_SoundIsPlaying(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundIsPlaying", 0, [&](int32_t* o) { return ZZAL_AudioIsPlaying(id, o); }) != 0;
}
bool Audio_SoundIsPaused(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundIsPaused", 0, [&](int32_t* o) { return ZZAL_AudioIsPaused(id, o); }) != 0;
}
float Audio_SoundGetGain(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<float>("Audio_SoundGetGain", 0.0f, [&](float* o) { return ZZAL_AudioGetGain(id, o); });
}
float Audio_SoundGetPitch(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<float>("Audio_SoundGetPitch", 1.0f, [&](float* o) { return ZZAL_AudioGetPitch(id, o); });
}
float Audio_SoundGetPlaybackPosition(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<float>("Audio_SoundGetPlaybackPosition", 0.0f,
                       [&](float* o) { return ZZAL_AudioGetPlaybackPosition(id, o); });
}
uint32_t Audio_SoundGetListenerMask(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<uint32_t>("Audio_SoundGetListenerMask", 0, [&](uint32_t* o) { return ZZAL_AudioGetListenerMask(id, o); });
}
float Audio_SoundGetDuration(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<float>("Audio_SoundGetDuration", -1.0f, [&](float* o) { return ZZAL_AudioGetDuration(id, o); });
}
int32_t Audio_SoundGetType(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundGetType", -1, [&](int32_t* o) { return ZZAL_AudioGetType(id, o); });
}
int32_t Audio_SoundGetGroupId(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundGetGroupId", -1, [&](int32_t* o) { return ZZAL_AudioGetGroupId(id, o); });
}
int32_t Audio_SoundGetIdFromVoice(int32_t voice) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_SoundGetIdFromVoice", -1, [&](int32_t* o) { return ZZAL_AudioGetIdFromVoice(voice, o); });
}
std::string Audio_SoundGetName(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const char* name =
        Call<const char*>("Audio_SoundGetName", nullptr, [&](const char** o) { return ZZAL_AudioGetName(id, o); });
    return name ? name : "<undefined>";
}
int32_t Audio_Find(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_Find")) return -1;
    int32_t slot = -1;
    return ZZAL_AudioFind(name, &slot) == 0 ? slot : -1;
}
void Audio_SoundList(std::vector<int32_t>* ids) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_SoundList")) return;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_AudioGetCount(&count)) != 0) return;
    if (ids->size() < size_t(count)) ids->resize(size_t(count), 0);
    if (count > 0) Audio_CheckResult(ZZAL_AudioList(ids->data()));
}

void Audio_LoopSetState(int32_t v, bool on) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_LoopSetState", [&] { return ZZAL_LoopSetState(v, on); });
}
void Audio_LoopSetStart(int32_t id, double s) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_LoopSetStart", [&] { return ZZAL_LoopSetStart(id, s); });
}
void Audio_LoopSetEnd(int32_t id, double s) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_LoopSetEnd", [&] { return ZZAL_LoopSetEnd(id, s); });
}
bool Audio_LoopGetState(int32_t v) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_LoopGetState", 0, [&](int32_t* o) { return ZZAL_LoopGetState(v, o); }) != 0;
}
double Audio_LoopGetStart(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<double>("Audio_LoopGetStart", 0.0, [&](double* o) { return ZZAL_LoopGetStart(id, o); });
}
double Audio_LoopGetEnd(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Call<double>("Audio_LoopGetEnd", 0.0, [&](double* o) { return ZZAL_LoopGetEnd(id, o); });
}

void Audio_EngineSetNumVoices(int32_t count) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_EngineSetNumVoices", [&] { return ZZAL_EngineSetNumVoices(count); });
}
void Audio_EngineSetDebugMode(bool on) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_EngineSetDebugMode")) return;
    // Replaces every overlay flag: off hides the whole overlay, not only its audio window.
    g_RunSettings.debugOverlayFlags = on ? kDebugOverlayAudio : 0;
    Audio_CheckResult(ZZAL_EngineSetDebugMode(on));
}
std::vector<AudioSourceDebugInfo> Audio_EngineGetDebugInfo() {
    std::vector<AudioSourceDebugInfo> out;
    if (!Audio_Guard("Audio_EngineGetDebugInfo")) return out;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_EngineGetNumSources(&count)) != ZZAL_OK || count <= 0) return out;
    std::vector<ZZAL_SourceDebugInfo> records(static_cast<size_t>(count));
    if (Audio_CheckResult(ZZAL_EngineGetDebugInfo(records.data())) != ZZAL_OK) return out;
    out.reserve(records.size());
    for (const ZZAL_SourceDebugInfo& r : records) {
        AudioSourceDebugInfo i;
        i.source = r.source;
        i.bufferId = r.bufferId;
        i.bufferName = r.bufferName ? r.bufferName : "none";
        i.syncedTo = r.syncedTo;
        i.buffersQueued = r.buffersQueued;
        i.gain = r.gain;
        i.sampleOffset = r.sampleOffset;
        i.seconds = r.seconds;
        i.state = r.state;
        out.push_back(std::move(i));
    }
    return out;
}
AudioDebugSignal Audio_EngineAcquireDebugSignal() {
    KV_ASSERT(Thread_IsMain());
    AudioDebugSignal out;
    if (!Audio_Guard("Audio_EngineAcquireDebugSignal")) return out;
    ZZAL_DebugSignal record{};
    const uint32_t code = ZZAL_EngineAcquireDebugSignal(&record);
    // The overlay's window asks every frame; with the library's debug mode
    // off ("-audiodebug" shows the window without it) there is simply no
    // signal, not a script error.
    if (code == ZZAL_NOT_ALLOWED || Audio_CheckResult(code) != ZZAL_OK) return out;
    out.samples = record.samples;
    out.frames = record.frames;
    out.channels = record.channels;
    return out;
}
void Audio_EngineReleaseDebugSignal() {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_EngineReleaseDebugSignal")) return;
    const uint32_t code = ZZAL_EngineReleaseDebugSignal();
    if (code != ZZAL_NOT_ALLOWED) Audio_CheckResult(code);
}
bool Audio_EngineIsAvailable() {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_EngineIsAvailable", 0, [](int32_t* o) { return ZZAL_EngineIsAvailable(o); }) != 0;
}
double Audio_DbToLin(double db) {
    KV_ASSERT(Thread_IsMain());
    return Call<double>("Audio_DbToLin", 0.0, [&](double* o) { return ZZAL_DbToLin(db, o); });
}
double Audio_LinToDb(double v) {
    KV_ASSERT(Thread_IsMain());
    return Call<double>("Audio_LinToDb", -std::numeric_limits<double>::infinity(),
                        [&](double* o) { return ZZAL_LinToDb(v, o); });
}

bool Audio_GroupUnload(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_GroupUnload")) return false;
    return Audio_CheckResult(ZZAL_GroupUnload(group)) == 0;
}
bool Audio_GroupIsLoaded(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    return Call<int32_t>("Audio_GroupIsLoaded", -1, [&](int32_t* o) { return ZZAL_GroupGetState(group, o); }) == 2;
}
double Audio_GroupGetLoadProgress(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    return Call<double>("Audio_GroupGetLoadProgress", 0.0, [&](double* o) { return ZZAL_GroupGetLoadProgress(group, o); });
}
std::string Audio_GroupGetName(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    const char* name =
        Call<const char*>("Audio_GroupGetName", nullptr, [&](const char** o) { return ZZAL_GroupGetName(group, o); });
    return name ? name : "<undefined>";
}
float Audio_GroupGetGain(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    return Call<float>("Audio_GroupGetGain", 0.0f, [&](float* o) { return ZZAL_GroupGetGain(group, o); });
}
void Audio_GroupSetGain(int32_t group, float gain, int32_t ms) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_GroupSetGain", [&] { return ZZAL_GroupSetGain(group, gain, ms); });
}
void Audio_GroupStopAll(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    Do("Audio_GroupStopAll", [&] { return ZZAL_GroupStopAll(group); });
}
std::vector<int64_t> Audio_GroupGetAssetIds(int32_t group) {
    std::vector<int64_t> ids;
    if (!Audio_Guard("Audio_GroupGetAssetIds")) return ids;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_GroupGetNumAssets(group, &count)) != 0 || count <= 0) return ids;
    ids.assign(size_t(count), 0);
    if (Audio_CheckResult(ZZAL_GroupGetAssetIds(group, ids.data())) != 0) ids.clear();
    return ids;
}
