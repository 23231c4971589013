// The engine's own audio library. The host installs its five function tables,
// calls ZZAL_Init, drives everything through the flat ZZAL_ operations, calls
// ZZAL_Tick once a frame and ZZAL_Quit at the end. Every operation that can
// fail answers a result code (below) and passes values through out-pointers;
// the text of the last failure stays readable through ZZAL_GetLastMessage.
//
// All operations run on the host's main thread. The library's own threads
// (output device, group loaders) reach the host only through the tables.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ZZAL_OK = 0,
    ZZAL_FAILED = 1,
    ZZAL_NOT_INITIALISED = 2,
    ZZAL_NULL_POINTER = 3,
    ZZAL_NOT_ALLOWED = 4,
    ZZAL_NO_OBJECT = 5,
    ZZAL_NO_VOICE = 6,
    ZZAL_OUT_OF_RANGE = 7,
    ZZAL_NOTHING = 8,
};

// ---- host tables ----------------------------------------------------------------------

struct ZZAL_AllocatorFunctions {
    void* (*alloc)(size_t size);
    void* (*allocAligned)(size_t alignment, size_t size);
    void (*free)(void* block);
};
struct ZZAL_FilesystemFunctions {
    // Opens the UTF-8 path for binary reading and calls onOpen(file, user), or
    // onFail(user); answers what the called callback answered.
    int (*open)(const char* path, void* user, int (*onOpen)(void* file, void* user), int (*onFail)(void* user));
    void (*close)(void* file);
    size_t (*read)(void* dest, size_t size, size_t count, void* file);
    int (*seek)(void* file, int64_t offset, int origin);
    int64_t (*tell)(void* file);
};
struct ZZAL_LoggingFunctions {
    // A finished text of at most 1023 characters; levels 2 error, 3 warning,
    // 4 information, 5 detail. Called from any of the library's threads.
    void (*log)(int level, const char* text);
};
struct ZZAL_MutexFunctions {
    void* (*create)();  // recursive: the owner may lock it again
    void (*destroy)(void* mutex);
    void (*lock)(void* mutex);
    void (*unlock)(void* mutex);
};
struct ZZAL_ThreadFunctions {
    void (*create)(void** out, void (*entry)(void* argument), void* argument);
    // Sets the thread's stop flag, waits for it to end and frees the handle.
    void (*join)(void* thread);
    void (*sleep)(uint32_t milliseconds);
    int (*stopRequested)(void* thread);
};

// A null table installs the defaults (0); a table with an entry missing
// installs nothing (3).
uint32_t ZZAL_SetAllocatorFunctions(const ZZAL_AllocatorFunctions* table);
uint32_t ZZAL_SetFilesystemFunctions(const ZZAL_FilesystemFunctions* table);
uint32_t ZZAL_SetLoggingFunction(const ZZAL_LoggingFunctions* table);
uint32_t ZZAL_SetMutexFunctions(const ZZAL_MutexFunctions* table);
uint32_t ZZAL_SetThreadFunctions(const ZZAL_ThreadFunctions* table);

// ---- life ----------------------------------------------------------------------------

uint32_t ZZAL_Init();
uint32_t ZZAL_Tick();
uint32_t ZZAL_SubTick();
uint32_t ZZAL_Quit();
const char* ZZAL_GetLastMessage();

// ---- engine --------------------------------------------------------------------------

// One record per source, for the debug overlay.
struct ZZAL_SourceDebugInfo {
    uint32_t source;
    int32_t bufferId;
    const char* bufferName;
    int32_t syncedTo;
    uint32_t buffersQueued;
    int32_t gain;  // x 65535
    uint32_t sampleOffset;
    float seconds;
    uint32_t state;  // 0 initial, 1 pending, 2 playing, 3 paused, 4 stopping, 5 stopped
};
struct ZZAL_DebugSignal {
    const float* samples;
    int32_t frames;
    int32_t channels;
};

uint32_t ZZAL_EngineSetNumVoices(int32_t count);
uint32_t ZZAL_EngineGetNumVoices(int32_t* count);
uint32_t ZZAL_EngineGetSampleRate(int32_t* rate);
uint32_t ZZAL_EngineIsAvailable(int32_t* flag);
uint32_t ZZAL_EngineSetDebugMode(int32_t flag);
uint32_t ZZAL_EngineAcquireDebugSignal(ZZAL_DebugSignal* record);
uint32_t ZZAL_EngineReleaseDebugSignal();
uint32_t ZZAL_EngineGetNumSources(int32_t* count);
uint32_t ZZAL_EngineGetDebugInfo(ZZAL_SourceDebugInfo* records);
uint32_t ZZAL_EngineGetNumEmitters(int32_t* last, int32_t* size, int32_t* active);
uint32_t ZZAL_DbToLin(double db, double* value);
uint32_t ZZAL_LinToDb(double value, double* db);

// ---- sound assets, streams, groups -----------------------------------------------------

// Kinds: 100 streamed from a file, 101 uncompressed in memory, 102 compressed
// and decoded while playing, 103 compressed and decoded whole when prepared,
// 104 an empty slot; below 100 the older flag values.
struct ZZAL_AudioAssetDesc {
    const char* name;
    const char* fileName;
    int32_t kind;
    float gain;
    int32_t groupId;
    int32_t indexInGroup;
    float duration;
};

uint32_t ZZAL_AudioCreate(const ZZAL_AudioAssetDesc* desc, int32_t* slot);
uint32_t ZZAL_AudioGetCount(int32_t* count);
uint32_t ZZAL_AudioList(int32_t* ids);
uint32_t ZZAL_AudioGetDuration(int32_t id, float* seconds);
uint32_t ZZAL_AudioGetFileName(int32_t id, const char** text);
uint32_t ZZAL_AudioGetGroupId(int32_t id, int32_t* group);
uint32_t ZZAL_AudioFind(const char* name, int32_t* slot);
uint32_t ZZAL_AudioGetName(int32_t id, const char** text);
uint32_t ZZAL_AudioGetType(int32_t id, int32_t* streamed);
uint32_t ZZAL_StreamCreate(const char* path, int32_t compressed, int32_t* id);
uint32_t ZZAL_StreamFree(int32_t id);

uint32_t ZZAL_GroupCreate(const char* name, const char* fileName, int32_t* id);
uint32_t ZZAL_GroupGetCount(int32_t* count);
uint32_t ZZAL_GroupGetNumAssets(int32_t group, int32_t* count);
uint32_t ZZAL_GroupGetAssetIds(int32_t group, int64_t* ids);
uint32_t ZZAL_GroupGetState(int32_t group, int32_t* state);
uint32_t ZZAL_GroupGetName(int32_t group, const char** text);
uint32_t ZZAL_GroupGetFileName(int32_t group, const char** text);
uint32_t ZZAL_GroupGetLoadProgress(int32_t group, double* progress);
uint32_t ZZAL_GroupGetGain(int32_t group, float* gain);
uint32_t ZZAL_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
// `block` points at a u32 byte count and that many bytes of a sound file image.
uint32_t ZZAL_GroupSetAssetData(int32_t group, int32_t index, const uint8_t* block);
uint32_t ZZAL_GroupLoad(int32_t group, void* data);
uint32_t ZZAL_GroupUnload(int32_t group);
uint32_t ZZAL_GroupStopAll(int32_t group);
uint32_t ZZAL_GroupPopLoaded(int32_t* group);
// The group image handed back on unload (or a failed load): the host frees it.
uint32_t ZZAL_GroupPopReleased(void** data);

// ---- voices ----------------------------------------------------------------------------

// One play request (the host's play parameters).
struct ZZAL_PlayParams {
    int32_t kind;  // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound;
    float priority;
    int32_t loop;
    float gain;
    float offset;  // -1: none
    float pitch;
    uint32_t listenerMask;
    float x, y, z;
    float falloffReference, falloffMaximum, falloffFactor;
    int32_t emitter;
};
void ZZAL_PlayParamsInit(ZZAL_PlayParams* p);

uint32_t ZZAL_AudioPlay(const ZZAL_PlayParams* params, int32_t* voice);
uint32_t ZZAL_AudioStop(int32_t id);
uint32_t ZZAL_AudioStopAll(int32_t immediate);
uint32_t ZZAL_AudioPause(int32_t id);
uint32_t ZZAL_AudioResume(int32_t id);
uint32_t ZZAL_AudioPauseAll();
uint32_t ZZAL_AudioResumeAll();
uint32_t ZZAL_AudioIsPlaying(int32_t id, int32_t* flag);
uint32_t ZZAL_AudioIsPaused(int32_t id, int32_t* flag);
uint32_t ZZAL_AudioExists(int32_t id, int32_t* flag);
uint32_t ZZAL_AudioGetIdFromVoice(int32_t voice, int32_t* asset);
uint32_t ZZAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds);
uint32_t ZZAL_AudioGetGain(int32_t id, float* gain);
uint32_t ZZAL_AudioSetPitch(int32_t id, float pitch);
uint32_t ZZAL_AudioGetPitch(int32_t id, float* pitch);
uint32_t ZZAL_AudioSetListenerMask(int32_t voice, uint32_t mask);
uint32_t ZZAL_AudioGetListenerMask(int32_t id, uint32_t* mask);
uint32_t ZZAL_AudioSetPlaybackPosition(int32_t id, float seconds);
uint32_t ZZAL_AudioGetPlaybackPosition(int32_t id, float* seconds);
uint32_t ZZAL_LoopSetState(int32_t voice, int32_t flag);
uint32_t ZZAL_LoopGetState(int32_t voice, int32_t* flag);
uint32_t ZZAL_LoopSetStart(int32_t id, double seconds);
uint32_t ZZAL_LoopGetStart(int32_t id, double* seconds);
uint32_t ZZAL_LoopSetEnd(int32_t id, double seconds);
uint32_t ZZAL_LoopGetEnd(int32_t id, double* seconds);

// One ended voice: its id, its asset, and whether a request stopped it.
struct ZZAL_EndRecord {
    int32_t voice;
    int32_t asset;
    int32_t wasStopped;
};
uint32_t ZZAL_PopEndOfPlaybackEvent(ZZAL_EndRecord* record);

// ---- buffer sounds, play queues, audio input -------------------------------------------

// Format 1 8-bit (else 16-bit); channel selector 1 stereo (else mono). The
// data stays the host's and must live while the sound does.
uint32_t ZZAL_BufferSoundCreate(const uint8_t* data, int32_t hostBufferId, int32_t format, int32_t rate,
                                int32_t offset, int32_t length, int32_t channels, int32_t* id);
uint32_t ZZAL_BufferSoundFree(int32_t id, int32_t* hostBufferId);
uint32_t ZZAL_QueueCreate(int32_t format, int32_t rate, int32_t channels, int32_t events, int32_t* id);
uint32_t ZZAL_QueueBuffer(int32_t queue, const uint8_t* data, int32_t hostBufferId, int32_t offset, int32_t length,
                          int32_t* voice);
uint32_t ZZAL_QueueFree(int32_t queue);
uint32_t ZZAL_QueueGetNumBuffers(int32_t queue, int32_t* count);
// One played (or, freeing the queue, dropped) buffer of a queue. Queues made
// without events report their buffers too, with `notify` 0, so the host can
// let them go without telling the script.
struct ZZAL_QueueEvent {
    int32_t queue;
    int32_t hostBufferId;  // -1 when no buffer sound matched
    uint8_t shutdown;
    uint8_t notify;
};
uint32_t ZZAL_QueueGetNumEvents(int32_t* count);
uint32_t ZZAL_QueuePopEvents(ZZAL_QueueEvent* records);

// Capture at 16 kHz, mono, 16-bit.
uint32_t ZZAL_InputGetCount(int32_t* count);
uint32_t ZZAL_InputGetName(int32_t device, const char** text);
uint32_t ZZAL_InputStart(int32_t device, int32_t* handle);
uint32_t ZZAL_InputStop(int32_t handle);
uint32_t ZZAL_InputGetNumActive(int32_t* count);
uint32_t ZZAL_InputGetAvailable(int32_t handle, int32_t* bytes);
uint32_t ZZAL_InputRead(int32_t handle, void* destination, int32_t bytes);
