// The runner's only door into the audio library: guarded entry points that
// answer a fixed default when audio is off ("-noaudio"), warn when the
// library is not running, and pass every library result through one check.
// Also the library's life in the runner (Init, Tick, SubTick, Quit), the
// chunk loaders and audio groups, and streams.
//
// Main thread only, but for the host functions the library calls from its
// own threads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 0 none, 1 running, 2 quit.
extern int32_t AudioLibraryState;

// The result check: 0 and 8 silent; 1, 2, 3, 6 a warning "Error: %s"; 4, 5,
// 7 reported through Audio_ReportError; any other the unknown-code text.
uint32_t Audio_CheckResult(uint32_t code);
// Raises the text when throw-on-error is on, else warns "Error: %s".
void Audio_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Audio_SetThrowOnError(bool on);
bool Audio_GetThrowOnError();
// Whether "-noaudio" switched audio off for the run.
bool Audio_IsOff();

void Audio_Init();
// Main thread only.
void Audio_Tick();
void Audio_SubTick();
void Audio_Quit();
// Posts the start-up status event (Other 75 with "audio_system_status").
void Audio_PostSystemStatus();
// Back to the state of process start, the library's tables freed (the end
// of a pass, tests).
void Audio_Reset();

// ---- chunk loaders (before Audio_Init) -----------------------------------------------------

// Each takes its chunk's payload inside the data file image [image, image +
// imageSize); false for a malformed chunk (the reason through Wad_Fail), and
// false with nothing read under "-noaudio".
bool Audio_LoadSOND(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool Audio_LoadAGRP(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool Audio_LoadAUDO(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize, int32_t group);

// ---- entry points ---------------------------------------------------------------------------

struct SoundPlayParams {
    int32_t kind = 0;
    int32_t sound = -1;
    double priority = 0.0;
    bool loop = false;
    double gain = 1.0;
    double offset = -1.0;
    double pitch = 1.0;
    uint32_t listenerMask = 1;
    float x = 0, y = 0, z = 0;
    float falloffReference = 0, falloffMaximum = 0, falloffFactor = 1.0f;
    int32_t emitter = -1;
};

// The clamps every play request's gain, offset and pitch go through: gain
// above 0 or 0, offset -1 (none) or above 0 or 0, pitch above the smallest
// normal double or that (not-a-number becomes the low end in each).
double SoundPlay_ClampGain(double gain);
double SoundPlay_ClampOffset(double offset);
double SoundPlay_ClampPitch(double pitch);
// Back to the defaults above (the sequences' audio tracks and the video player
// reuse one record).
void SoundPlayParams_Init(SoundPlayParams* params);
int32_t Audio_SoundPlay(const SoundPlayParams& params);
void Audio_SoundStop(int32_t id);
void Audio_SoundStopAll(bool immediate);
void Audio_SoundPause(int32_t id);
void Audio_SoundPauseAll();
void Audio_SoundResume(int32_t id);
void Audio_SoundResumeAll();
void Audio_SoundSetGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SoundSetPitch(int32_t id, float pitch);
void Audio_SoundSetPlaybackPosition(int32_t id, float seconds);
void Audio_SoundSetListenerMask(int32_t id, uint32_t mask);
bool Audio_SoundExists(int32_t id);
bool Audio_SoundIsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
float Audio_SoundGetGain(int32_t id);
float Audio_SoundGetPitch(int32_t id);
float Audio_SoundGetPlaybackPosition(int32_t id);
uint32_t Audio_SoundGetListenerMask(int32_t id);
float Audio_SoundGetDuration(int32_t id);
int32_t Audio_SoundGetType(int32_t id);
int32_t Audio_SoundGetGroupId(int32_t id);
int32_t Audio_SoundGetIdFromVoice(int32_t voice);
std::string Audio_SoundGetName(int32_t id);
int32_t Audio_Find(const char* name);
void Audio_SoundList(std::vector<int32_t>* ids);

void Audio_LoopSetState(int32_t voice, bool on);
void Audio_LoopSetStart(int32_t id, double seconds);
void Audio_LoopSetEnd(int32_t id, double seconds);
bool Audio_LoopGetState(int32_t voice);
double Audio_LoopGetStart(int32_t id);
double Audio_LoopGetEnd(int32_t id);

void Audio_EngineSetNumVoices(int32_t count);
void Audio_EngineSetDebugMode(bool on);
// One of the library's sources as the debug overlay shows it. State: 0
// initial, 1 pending, 2 playing, 3 paused, 4 stopping, 5 stopped.
struct AudioSourceDebugInfo {
    uint32_t source = 0;
    int32_t bufferId = -1;
    std::string bufferName;
    int32_t syncedTo = -1;
    uint32_t buffersQueued = 0;
    int32_t gain = 0;  // x 65535
    uint32_t sampleOffset = 0;
    float seconds = 0.0f;
    uint32_t state = 0;
};
// Every source, in the library's order; empty when there is none or audio is off.
std::vector<AudioSourceDebugInfo> Audio_EngineGetDebugInfo();
// The last mixed period (interleaved floats), held for the caller until the
// release; a cleared record (no samples) while the library's debug mode is off.
struct AudioDebugSignal {
    const float* samples = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
};
AudioDebugSignal Audio_EngineAcquireDebugSignal();
void Audio_EngineReleaseDebugSignal();
bool Audio_EngineIsAvailable();
double Audio_DbToLin(double db);
double Audio_LinToDb(double value);

bool Audio_GroupLoad(int32_t group);
bool Audio_GroupUnload(int32_t group);
bool Audio_GroupIsLoaded(int32_t group);
double Audio_GroupGetLoadProgress(int32_t group);
std::string Audio_GroupGetName(int32_t group);
float Audio_GroupGetGain(int32_t group);
void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
void Audio_GroupStopAll(int32_t group);
std::vector<int64_t> Audio_GroupGetAssetIds(int32_t group);
// Hands every group image read and waiting to the library; an image it
// cannot take (a malformed file, a refused load) is freed. The last group
// refused, or -1.
void Audio_ProcessPendingGroupLoads();
int32_t Audio_HandOverGroupLoads();

int32_t Audio_StreamCreate(const char* path);
int32_t Audio_StreamFree(int32_t id);

// The sound builtins of scripts: every audio builtin registered in one order
// (audio_registry.cpp), from the families that implement them.
void AudioFunctions_Register();
