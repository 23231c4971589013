// The library's upper half: sound assets and their tables, audio groups,
// voices (noises) and the end-of-playback queue.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zzal/zzal_internal.h"

namespace zzal {

struct AudioNoise;

struct AudioAsset {
    std::string name;
    GainFade gain;
    float pitch = 1.0f;
    double loopStart = 0.0, loopEnd = 0.0;
    const uint8_t* data = nullptr;  // u32 byte count, then the file image
    uint32_t hostBufferId = 0;
    uint32_t indexInGroup = 0;
    int32_t bufferName = 0;  // -1 none, 0 not made yet
    bool streamed = false, compressed = false, decodeOnLoad = false, placeholder = false;
    const uint8_t* memoryStream = nullptr;
    uint32_t memoryStreamSize = 0;
    std::string fileName;
    double duration = -1.0;
    uint32_t sampleRate = 0;
    int32_t channelCount = 0;
    float startPosition = 0.0f;
    int32_t groupId = 0;
    AudioNoise* queueVoice = nullptr;
    bool isQueue = false;
    // Play queues: 1 8-bit or 2 16-bit, 1 stereo (else mono), whether played
    // buffers are reported.
    int32_t queueFormat = 0, queueChannels = 0;
    bool queueEvents = false;
    bool DecodedWhilePlaying() const { return streamed || compressed; }
};

// The four asset tables by id range.
constexpr int32_t kBufferSoundBase = 100000, kQueueBase = 200000, kStreamBase = 300000, kVoiceBase = 400000;
AudioAsset* Asset_Find(int32_t id);
// Buffer sounds (table 1), queues (2), streams (3): the first empty slot of
// the table, or a new one; the id. Delete destroys the asset and empties it.
int32_t Asset_Insert(int32_t table, AudioAsset* a);
void Asset_Delete(int32_t id);
int32_t Asset_TableSize(int32_t table);
bool Asset_IsQueueId(int32_t id);
void Asset_Prepare(AudioAsset* a);
void Asset_FreeBuffer(AudioAsset* a);
void Assets_DestroyAll();
// Decodes a whole compressed image into PCM; installed by the decoders.
extern bool (*g_decodeWhole)(const uint8_t* data, uint32_t size, StreamBuffer** out);

struct AudioGroup {
    int32_t state = 0;  // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t id = 0;
    std::atomic<int32_t> progress{0};
    std::atomic<bool> done{false};
    void* data = nullptr;
    std::string name, fileName;
    std::vector<AudioAsset*> sounds;
    HostThread loader;
    GainFade gain;
};
AudioGroup* Group_Find(int32_t id);
bool Group_IsLoaded(int32_t id);
void Groups_Tick(int64_t now);
void Groups_DestroyAll();
// Waits for every group's loader thread (they use the context).
void Groups_JoinLoaders();
void Groups_AddSound(AudioAsset* a);
int32_t Groups_Count();

struct AudioEmitter;

struct AudioNoise {
    bool active = false;
    bool fading = false;
    bool streamed = false;
    int32_t voiceIndex = -1;
    uint32_t noiseId = 0;
    uint32_t soundId = 0;
    float priority = 1.0f;
    bool loop = false;
    GainFade gain;
    float offset = 0.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    AudioEmitter* emitter = nullptr;
    double loopStart = 0.0, loopEnd = 0.0;
};

struct PlayRequest {
    int32_t kind = 0;
    float position[3] = {};
    float referenceDistance = 0.0f, maxDistance = 1.0f, falloffFactor = 1.0f;
    AudioAsset* sound = nullptr;
    uint32_t soundId = 0;
    AudioEmitter* emitter = nullptr;
    uint32_t emitterIndex = uint32_t(-1);
    float priority = 0.0f;
    bool loop = false;
    float gain = 1.0f;
    float offset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
};

// Voices.
extern std::vector<AudioNoise*> g_voices;
extern std::vector<uint32_t> g_sourceNames;
extern int32_t g_voiceCount;
extern uint32_t g_nextNoiseId;
AudioNoise* Voice_Find(int32_t id);
AudioNoise* Voice_Choose(int32_t assetId, float priority);
void Voice_Stop(AudioNoise* n, bool immediate);
// Active and stopping cleared, detached from the emitter.
void Voice_Release(AudioNoise* n);
void Voices_StopAll(bool immediate);
void Voices_Destroy();
void Voices_CreateSources(int32_t count);
void Voices_DeleteSources(int32_t count);
// The tick's steps over voices: free those whose source stopped; push every
// addressable voice's effective gain to its source.
void Voices_ReleaseEnded();
void Voices_PushGains();
bool Noise_Check(const PlayRequest& r);
void Noise_Init(AudioNoise* n, const PlayRequest& r);
float Noise_Gain(const AudioNoise* n);
float Noise_Pitch(const AudioNoise* n);
uint32_t Noise_Source(const AudioNoise* n);
void Noise_SetLoopStart(AudioNoise* n, double x);
void Noise_SetLoopEnd(AudioNoise* n, double x);
void Noise_SetLoopState(AudioNoise* n, bool v);

// The end-of-playback queue (its own lock: the device thread reports ends),
// one record per started voice, named by the voice's id.
void EndQueue_Create();
void EndQueue_Destroy();
void EndQueue_Register(uint32_t noiseId, uint32_t soundId);
// The voice was stopped by a request (or its decoding failed): due, stopped.
void EndQueue_MarkStopped(uint32_t noiseId);
// The mixer's stops of the last period: each names the voice that ended.
void EndQueue_Ended(std::vector<SourceStop>& stops);
void EndQueue_Tick();
void EndQueue_Flush();
bool EndQueue_Pop(ZZAL_EndRecord* out);

}  // namespace zzal
