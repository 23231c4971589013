// Voices: the slot table and its choice by priority, play requests and the
// configuration of a voice's source, stop, pause, gain, pitch, position and
// loop points, and the end-of-playback queue.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "zzal/zzal_decoder.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_queue.h"
#include "zzal/zzal_voices.h"

namespace zzal {

std::vector<AudioNoise*> g_voices;
std::vector<uint32_t> g_sourceNames;
int32_t g_voiceCount = 0;
uint32_t g_nextNoiseId = 400001;

namespace {

constexpr float kLowestPriority = -3.4028235e38f;

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }
uint32_t NoVoice() { return Fail(ZZAL_NO_VOICE, "Index did not map to an existing sound instance\n"); }
uint32_t NoAsset() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio asset\n"); }
uint32_t LostAsset() { return Fail(ZZAL_FAILED, "Sound instance did not map to a valid audio asset\n"); }
uint32_t QueueNoLoop() { return Fail(ZZAL_NO_OBJECT, "Audio queues do not support looping operations\n"); }

uint32_t SourceState(const AudioNoise* n) {
    int32_t state = 0;
    Al_GetSourcei(Noise_Source(n), 0x1010, &state);
    ZZAL_CHECK("Getting source state");
    return uint32_t(state);
}

bool NoiseIsPlaying(const AudioNoise* n) {
    if (!n->active) return false;
    const uint32_t s = SourceState(n);
    return s == kStatePlaying || s == kStatePaused || s == kStatePending;
}

bool NoiseIsPaused(const AudioNoise* n) {
    if (!n->active) return false;
    const uint32_t s = SourceState(n);
    if (s == kStatePaused) return true;
    if (s != kStatePending) return false;
    int32_t pending = 0;
    Al_GetSourcei(Noise_Source(n), 0x101C, &pending);
    ZZAL_CHECK("Getting source pending state");
    return uint32_t(pending) == kStatePaused;
}

bool Addressable(const AudioNoise* n) { return n && n->active && !n->fading && n->voiceIndex >= 0; }

void Pause(AudioNoise* n) {
    if (!n->active || n->fading) return;
    Al_SourcePause(Noise_Source(n));
    ZZAL_CHECK("Pausing source");
}

void Resume(AudioNoise* n) {
    if (!n->active || n->fading) return;
    if (g_context) g_context->listenerMask = n->listenerMask;
    Al_SourcePlay(Noise_Source(n));
    ZZAL_CHECK("Getting source state");
}

void PushGain(AudioNoise* n) {
    if (!Addressable(n)) return;
    Al_Sourcef(Noise_Source(n), 0x100A, Noise_Gain(n));
    ZZAL_CHECK("Setting source gain");
}

void PushPitch(AudioNoise* n) {
    if (!Addressable(n)) return;
    Al_Sourcef(Noise_Source(n), 0x1003, Noise_Pitch(n));
    ZZAL_CHECK("Setting source pitch");
}

void ConfigureSource(AudioNoise* n, const PlayRequest& r) {
    const uint32_t s = Noise_Source(n);
    AudioAsset* a = r.sound;
    bool notify = false;
    if (a->DecodedWhilePlaying()) {
        Al_Sourcei(s, 0x1027, int32_t(kTypeStreaming));
        ZZAL_CHECK("Setting source type");
        Al_Sourcei(s, 0x1007, 0);
        ZZAL_CHECK("Setting source loop state");
        Al_Sourcei(s, 0x1009, 0);
        ZZAL_CHECK("Setting source buffer");
    } else if (a->isQueue) {
        Al_Sourcei(s, 0x1027, int32_t(kTypeStreaming));
        ZZAL_CHECK("Setting source type");
        notify = true;
    } else {
        Al_Sourcei(s, 0x1027, int32_t(kTypeStatic));
        ZZAL_CHECK("Setting source type");
        Al_Sourcei(s, 0x1009, a->bufferName > 0 ? a->bufferName : 0);
        ZZAL_CHECK("Setting source buffer");
        Al_Sourcef(s, 0x1024, n->offset != -1.0f ? n->offset : a->startPosition);
        ZZAL_CHECK("Setting source offset");
        Al_Sourcei(s, 0x1007, r.loop ? 1 : 0);
        ZZAL_CHECK("Setting source loop state");
        Al_SourceLoopPoint(s, 0x1018, n->loopStart);
        ZZAL_CHECK("Setting source loop start");
        Al_SourceLoopPoint(s, 0x1019, n->loopEnd);
        ZZAL_CHECK("Setting source loop end");
    }
    Al_Sourcei(s, 0x102D, notify ? 1 : 0);
    ZZAL_CHECK("Setting buffer notifications");
    Al_Sourcef(s, 0x100A, Noise_Gain(n));
    ZZAL_CHECK("Setting source gain");
    Al_Sourcef(s, 0x1003, Noise_Pitch(n));
    ZZAL_CHECK("Setting source pitch");
    Al_SourcePointer(s, 0x102A, r.kind == 2 && r.emitter ? r.emitter->bus : nullptr);
    ZZAL_CHECK("Setting source bus");
    if (g_context) g_context->listenerMask = n->listenerMask;
    if (r.kind == 0) {
        Al_Sourcef(s, 0x1023, 100000.0f);
        ZZAL_CHECK("Setting source max distance");
        Al_Sourcei(s, 0x202, 1);
        ZZAL_CHECK("Setting source relativity");
        Al_Source3f(s, 0x1004, 0, 0, 0);
        ZZAL_CHECK("Setting source position");
        Al_Source3f(s, 0x1006, 0, 0, 0);
        ZZAL_CHECK("Setting source velocity");
    } else if (r.kind == 1) {
        Al_Sourcef(s, 0x1023, r.maxDistance);
        ZZAL_CHECK("Setting source max distance");
        Al_Sourcei(s, 0x202, 0);
        ZZAL_CHECK("Setting source relativity");
        Al_Source3f(s, 0x1004, r.position[0], r.position[1], r.position[2]);
        ZZAL_CHECK("Setting source position");
        Al_Source3f(s, 0x1006, 0, 0, 0);
        ZZAL_CHECK("Setting source velocity");
        Al_Sourcef(s, 0x1020, r.referenceDistance);
        ZZAL_CHECK("Setting source reference distance");
        Al_Sourcef(s, 0x1021, r.falloffFactor);
        ZZAL_CHECK("Setting source rolloff factor");
        Al_Sourcei(s, 0xD000, Falloff_Code());
        ZZAL_CHECK("Setting source distance model");
    } else if (r.kind == 2 && r.emitter) {
        const AudioEmitter* e = r.emitter;
        Al_Sourcef(s, 0x1023, e->maxDistance);
        ZZAL_CHECK("Setting source max distance");
        Al_Sourcei(s, 0x202, 0);
        ZZAL_CHECK("Setting source relativity");
        Al_Source3f(s, 0x1004, e->position[0], e->position[1], e->position[2]);
        ZZAL_CHECK("Setting source position");
        Al_Source3f(s, 0x1006, e->velocity[0], e->velocity[1], e->velocity[2]);
        ZZAL_CHECK("Setting source velocity");
        Al_Sourcef(s, 0x1020, e->referenceDistance);
        ZZAL_CHECK("Setting source reference distance");
        Al_Sourcef(s, 0x1021, e->falloffFactor);
        ZZAL_CHECK("Setting source rolloff factor");
        Al_Sourcei(s, 0xD000, Falloff_Code());
        ZZAL_CHECK("Setting source distance model");
    }
}

bool StartNoise(AudioAsset* a, AudioNoise* n) {
    const uint32_t s = Noise_Source(n);
    bool started = false;
    if (a->isQueue) {
        int32_t queued = 0, processed = 0;
        Al_GetSourcei(s, 0x1015, &queued);
        Al_GetSourcei(s, 0x1016, &processed);
        if (queued - processed > 0) {
            if (g_context) g_context->listenerMask = n->listenerMask;
            Al_SourcePlay(s);
            ZZAL_CHECK("Playing source");
            started = true;
        } else {
            Log(2, "Error: Audio queue has no queued buffers\n");
        }
    } else if (a->DecodedWhilePlaying()) {
        Decoding_CreateTask(n, a);
        Al_SourcePlay(s);
        ZZAL_CHECK("Playing source");
        started = true;
    } else if (a->bufferName > 0) {
        Al_BufferSetName(uint32_t(a->bufferName), a->name.c_str());
        ZZAL_CHECK("Setting source buffer name");
        Al_SourcePlay(s);
        ZZAL_CHECK("Playing source");
        started = true;
    }
    if (started) {
        n->streamed = a->DecodedWhilePlaying();
        n->active = true;
    } else {
        if (n->emitter) n->emitter->RemoveNoise(n);
        n->emitter = nullptr;
    }
    return started;
}

// Voices of an asset id, or the one voice of a voice id.
template <typename F>
void ForTargets(int32_t id, F&& f) {
    if (id >= kVoiceBase) {
        if (AudioNoise* n = Voice_Find(id)) f(n);
        return;
    }
    for (AudioNoise* n : g_voices)
        if (n && n->soundId == uint32_t(id)) f(n);
}

}  // namespace

void Voice_Release(AudioNoise* n) {
    n->active = false;
    n->fading = false;
    n->emitter = nullptr;
}

uint32_t Noise_Source(const AudioNoise* n) {
    return n->voiceIndex >= 0 && size_t(n->voiceIndex) < g_sourceNames.size() ? g_sourceNames[size_t(n->voiceIndex)]
                                                                               : 0;
}

AudioNoise* Voice_Find(int32_t id) {
    if (id < kVoiceBase) return nullptr;
    for (AudioNoise* n : g_voices)
        if (n && n->active && !n->fading && n->noiseId == uint32_t(id)) return n;
    return nullptr;
}

AudioNoise* Voice_Choose(int32_t assetId, float priority) {
    AudioAsset* a = Asset_Find(assetId);
    if (!a) return nullptr;
    const bool decoded = a->DecodedWhilePlaying();
    if (a->isQueue) {
        for (AudioNoise* n : g_voices) {
            if (!n || n->fading || n->soundId != uint32_t(assetId)) continue;
            if (NoiseIsPlaying(n)) {
                Log(2, "Error: Can only play one instance of each audio queue\n");
                return nullptr;
            }
            return n;
        }
    }
    for (AudioNoise* n : g_voices) {
        if (Asset_IsQueueId(int32_t(n->soundId))) {
            int32_t queued = 0;
            Al_GetSourcei(Noise_Source(n), 0x1015, &queued);
            if (queued > 0) continue;
        }
        if (!n->active && !n->fading) return n;
    }
    if (int32_t(g_voices.size()) < g_voiceCount) {
        auto* n = new AudioNoise;
        n->voiceIndex = int32_t(g_voices.size());
        g_voices.push_back(n);
        return n;
    }
    if (g_voices.empty()) return nullptr;
    AudioNoise* chosen = nullptr;
    for (AudioNoise* n : g_voices) {
        if (n->streamed && !decoded) continue;
        if (n->priority < priority && (!chosen || n->priority < chosen->priority)) chosen = n;
    }
    if (chosen) Voice_Stop(chosen, true);
    return chosen;
}

void Voice_Stop(AudioNoise* n, bool immediate) {
    if (!n) return;
    const bool queueVoice = Asset_IsQueueId(int32_t(n->soundId));
    if (!n->active && !queueVoice) return;
    if (!immediate && n->fading) return;
    if (!n->fading && !queueVoice) EndQueue_MarkStopped(n->noiseId);
    if (!n->fading && n->streamed) Decoding_Post(n->noiseId, kMessageClose, 1.0);
    const uint32_t s = Noise_Source(n);
    if (immediate) {
        Al_SourceStop(s);
        ZZAL_CHECK("Stopping source");
        return Voice_Release(n);
    }
    int32_t atOnce = 0;
    Al_SourceStopWithFade(s, &atOnce);
    ZZAL_CHECK("Fading source");
    if (atOnce) return Voice_Release(n);
    n->fading = true;
    n->priority = kLowestPriority;
}

void Voices_StopAll(bool immediate) {
    for (AudioNoise* n : g_voices) Voice_Stop(n, immediate);
}

void Voices_Destroy() {
    for (AudioNoise* n : g_voices) delete n;
    g_voices.clear();
}

void Voices_CreateSources(int32_t count) {
    g_sourceNames.assign(size_t(count), 0);
    if (count > 0) Al_GenSources(count, g_sourceNames.data());
    ZZAL_CHECK("Generating sources");
}

void Voices_DeleteSources(int32_t count) {
    const int32_t n = std::min(count, int32_t(g_sourceNames.size()));
    if (n > 0) Al_DeleteSources(n, g_sourceNames.data());
    ZZAL_CHECK("Deleting sources");
    g_sourceNames.clear();
    g_sourceNames.shrink_to_fit();
}

void Voices_ReleaseEnded() {
    for (AudioNoise* n : g_voices)
        if (n->active && SourceState(n) == kStateStopped) Voice_Release(n);
}

void Voices_PushGains() {
    for (AudioNoise* n : g_voices) PushGain(n);
}

bool Noise_Check(const PlayRequest& r) {
    if (!r.sound) return false;
    if (!Group_IsLoaded(r.sound->groupId)) {
        Log(2, "Error: Audio group for %s (%d) is not loaded\n", r.sound->name.c_str(), r.sound->groupId);
        return false;
    }
    if (r.kind == 2 && !r.emitter) {
        Log(2, "Error: No emitter found for index %d\n", int32_t(r.emitterIndex));
        return false;
    }
    if (r.kind == 2 && !r.emitter->active) {
        Log(2, "Error: Emitter %d is inactive\n", int32_t(r.emitterIndex));
        return false;
    }
    return true;
}

void Noise_Init(AudioNoise* n, const PlayRequest& r) {
    if (n->soundId != r.soundId) Queue_LetVoiceGo(n);
    n->fading = false;
    n->noiseId = g_nextNoiseId++;
    Al_SourcePlayTag(Noise_Source(n), n->noiseId);
    n->soundId = r.soundId;
    n->priority = r.priority;
    n->listenerMask = r.listenerMask;
    n->loop = r.loop && !Asset_IsQueueId(int32_t(r.soundId));
    n->gain.Set(r.gain, 0);
    n->offset = r.offset;
    n->pitch = r.pitch;
    n->emitter = r.kind == 2 ? r.emitter : nullptr;
    if (n->emitter) n->emitter->AddNoise(n);
    n->loopStart = r.sound->loopStart;
    n->loopEnd = r.sound->loopEnd;
    ConfigureSource(n, r);
}

float Noise_Gain(const AudioNoise* n) {
    const AudioAsset* a = Asset_Find(int32_t(n->soundId));
    const AudioGroup* g = a ? Group_Find(a->groupId) : nullptr;
    const float e = n->emitter ? n->emitter->gain.value : 1.0f;
    return (a ? a->gain.value : 1.0f) * e * (g ? g->gain.value : 1.0f) * n->gain.value;
}

float Noise_Pitch(const AudioNoise* n) {
    const AudioAsset* a = Asset_Find(int32_t(n->soundId));
    const float p = (a ? a->pitch : 1.0f) * n->pitch * (n->emitter ? n->emitter->pitch : 1.0f);
    const float lower = 0.00390625f;
    const float upper = n->streamed ? 4.0f : 256.0f;
    const float r = std::isnan(p) ? lower : std::clamp(p, lower, upper);
    if (r != p) {
        Log(3, "Warning: Source pitch was clipped to %f\n", double(r));
        if (n->streamed && r == 4.0f) Log(4, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return r;
}

static double LoopEndForClipping(const AudioNoise* n) {
    if (n->loopEnd > 0) return n->loopEnd;
    const AudioAsset* a = Asset_Find(int32_t(n->soundId));
    return a ? a->duration : 0.0;
}

void Noise_SetLoopStart(AudioNoise* n, double x) {
    if (!Addressable(n)) return;
    double a = std::max(x, 0.0);
    if (a != x) {
        Log(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else {
        const double b = LoopEndForClipping(n);
        a = std::min(b, a);
        if (a != x) Log(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, a, b);
    }
    n->loopStart = a;
    // The decoding task keeps a streamed voice's loop.
    if (n->streamed) return Decoding_Post(n->noiseId, kMessageLoopStart, a);
    Al_SourceLoopPoint(Noise_Source(n), 0x1018, a);
    ZZAL_CHECK("Setting source loop start");
}

void Noise_SetLoopEnd(AudioNoise* n, double x) {
    if (!Addressable(n)) return;
    const double a = x > 0 ? n->loopStart : 0.0;
    double c = std::max(x, a);
    if (c != x) {
        Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, c, a);
    } else {
        const AudioAsset* s = Asset_Find(int32_t(n->soundId));
        c = std::min(s ? s->duration : 0.0, x);
        if (c != x) Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", x, c);
    }
    n->loopEnd = c;
    if (n->streamed) return Decoding_Post(n->noiseId, kMessageLoopEnd, c);
    Al_SourceLoopPoint(Noise_Source(n), 0x1019, c);
    ZZAL_CHECK("Setting source loop end");
}

void Noise_SetLoopState(AudioNoise* n, bool v) {
    if (!Addressable(n)) return;
    n->loop = v;
    if (n->streamed) return Decoding_Post(n->noiseId, kMessageLoop, v ? 1.0 : 0.0);
    Al_Sourcei(Noise_Source(n), 0x1007, v ? 1 : 0);
    ZZAL_CHECK("Setting source loop state");
}

// ---- the end-of-playback queue ------------------------------------------------------------

namespace {
// Records are kept by the voice id they name, not by source: a source that
// is stopped and played again in one step reports the stop of the play it
// served, so the new voice's record is never taken for the old one's.
struct EndQueue {
    HostMutex lock;
    std::map<uint32_t, ZZAL_EndRecord> waiting;  // not due yet, by voice id
    std::deque<ZZAL_EndRecord> due;              // ready at the next tick
    std::deque<ZZAL_EndRecord> ready;
    void MakeDue(uint32_t voice, bool stopped) {
        auto it = waiting.find(voice);
        if (it == waiting.end()) return;
        if (stopped) it->second.wasStopped = 1;
        due.push_back(it->second);
        waiting.erase(it);
    }
};
EndQueue* g_endQueue = nullptr;
}  // namespace

void EndQueue_Create() {
    if (!g_endQueue) g_endQueue = new EndQueue;
}
void EndQueue_Destroy() {
    delete g_endQueue;
    g_endQueue = nullptr;
}

void EndQueue_Register(uint32_t noiseId, uint32_t soundId) {
    if (!g_endQueue) return;
    ScopedLock hold(g_endQueue->lock);
    g_endQueue->waiting[noiseId] = {int32_t(noiseId), int32_t(soundId), 0};
}

void EndQueue_MarkStopped(uint32_t noiseId) {
    if (!g_endQueue) return;
    ScopedLock hold(g_endQueue->lock);
    g_endQueue->MakeDue(noiseId, true);
}

void EndQueue_Ended(std::vector<SourceStop>& stops) {
    if (!g_endQueue) return stops.clear();
    ScopedLock hold(g_endQueue->lock);
    // A voice already marked stopped by a request is due already: its
    // source's own report of that stop finds nothing here.
    for (const SourceStop& s : stops) g_endQueue->MakeDue(s.playTag, false);
    stops.clear();
}

void EndQueue_Tick() {
    if (!g_endQueue) return;
    ScopedLock hold(g_endQueue->lock);
    for (const ZZAL_EndRecord& r : g_endQueue->due) g_endQueue->ready.push_back(r);
    g_endQueue->due.clear();
}

void EndQueue_Flush() {
    if (!g_endQueue) return;
    ScopedLock hold(g_endQueue->lock);
    for (ZZAL_EndRecord r : g_endQueue->due) {
        r.wasStopped = 1;
        g_endQueue->ready.push_back(r);
    }
    for (auto& [voice, r] : g_endQueue->waiting) {
        r.wasStopped = 1;
        g_endQueue->ready.push_back(r);
    }
    g_endQueue->waiting.clear();
    g_endQueue->due.clear();
}

bool EndQueue_Pop(ZZAL_EndRecord* out) {
    if (!g_endQueue) return false;
    ScopedLock hold(g_endQueue->lock);
    if (g_endQueue->ready.empty()) return false;
    *out = g_endQueue->ready.front();
    g_endQueue->ready.pop_front();
    return true;
}

}  // namespace zzal

using namespace zzal;

void ZZAL_PlayParamsInit(ZZAL_PlayParams* p) {
    *p = ZZAL_PlayParams{};
    p->sound = -1;
    p->gain = 1.0f;
    p->offset = -1.0f;
    p->pitch = 1.0f;
    p->listenerMask = 1;
    p->falloffFactor = 1.0f;
    p->emitter = -1;
}

uint32_t ZZAL_AudioPlay(const ZZAL_PlayParams* p, int32_t* voice) {
    if (!p || !voice) return NullPointer();
    *voice = -1;
    PlayRequest r;
    r.kind = p->kind;
    r.soundId = uint32_t(p->sound);
    r.sound = Asset_Find(p->sound);
    r.emitterIndex = uint32_t(p->emitter);
    r.emitter = p->kind == 2 ? Emitter_At(p->emitter) : nullptr;
    r.priority = p->priority;
    r.loop = p->loop != 0;
    r.gain = p->gain;
    r.offset = p->offset;
    r.pitch = p->pitch;
    r.listenerMask = p->listenerMask;
    r.position[0] = p->x;
    r.position[1] = p->y;
    r.position[2] = p->z;
    r.referenceDistance = p->falloffReference;
    r.maxDistance = p->falloffMaximum;
    r.falloffFactor = p->falloffFactor;
    if (!Noise_Check(r)) return ZZAL_OK;
    AudioNoise* n = Voice_Choose(p->sound, p->priority);
    if (!n) return ZZAL_OK;
    Noise_Init(n, r);
    if (!StartNoise(r.sound, n)) return ZZAL_OK;
    if (!r.sound->isQueue) EndQueue_Register(n->noiseId, n->soundId);
    *voice = int32_t(n->noiseId);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioStop(int32_t id) {
    ForTargets(id, [](AudioNoise* n) { Voice_Stop(n, false); });
    return ZZAL_OK;
}

uint32_t ZZAL_AudioStopAll(int32_t immediate) {
    Voices_StopAll(immediate != 0);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioPause(int32_t id) {
    if (id >= kVoiceBase && !Voice_Find(id)) return NoVoice();
    ForTargets(id, Pause);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioResume(int32_t id) {
    if (id >= kVoiceBase && !Voice_Find(id)) return NoVoice();
    ForTargets(id, Resume);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioPauseAll() {
    SyncGroups_PauseAll();
    for (AudioNoise* n : g_voices) Pause(n);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioResumeAll() {
    SyncGroups_ResumeAll();
    for (AudioNoise* n : g_voices) Resume(n);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioIsPlaying(int32_t id, int32_t* flag) {
    if (!flag) return NullPointer();
    *flag = 0;
    ForTargets(id, [&](AudioNoise* n) {
        if (!n->fading && NoiseIsPlaying(n)) *flag = 1;
    });
    return ZZAL_OK;
}

uint32_t ZZAL_AudioIsPaused(int32_t id, int32_t* flag) {
    if (!flag) return NullPointer();
    if (id >= kVoiceBase && !Voice_Find(id)) return NoVoice();
    *flag = 0;
    ForTargets(id, [&](AudioNoise* n) {
        if (!n->fading && NoiseIsPaused(n)) *flag = 1;
    });
    return ZZAL_OK;
}

uint32_t ZZAL_AudioExists(int32_t id, int32_t* flag) {
    if (!flag) return NullPointer();
    if (id >= kVoiceBase) {
        AudioNoise* n = Voice_Find(id);
        *flag = n && NoiseIsPlaying(n);
    } else {
        *flag = Asset_Find(id) != nullptr;
    }
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetIdFromVoice(int32_t voice, int32_t* asset) {
    if (!asset) return NullPointer();
    AudioNoise* n = Voice_Find(voice);
    if (!n) return NoVoice();
    *asset = int32_t(n->soundId);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioSetGain(int32_t id, float gain, int32_t ms) {
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (id < kVoiceBase) {
        AudioAsset* a = Asset_Find(id);
        if (!a) return NoAsset();
        if (ms != 0) {
            a->gain.Set(gain, ms);
            return ZZAL_OK;
        }
        a->gain.Set(gain, 0);
        for (AudioNoise* n : g_voices)
            if (n->soundId == uint32_t(id)) PushGain(n);
        return ZZAL_OK;
    }
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    if (ms != 0) {
        n->gain.Set(gain, ms);
        return ZZAL_OK;
    }
    n->gain.Set(gain, 0);
    PushGain(n);
    return ZZAL_OK;
}

// A value of an asset (ids below the voices') or of a voice by id.
template <typename T, typename FromAsset, typename FromVoice>
static uint32_t ReadAssetOrVoice(int32_t id, T* out, FromAsset fromAsset, FromVoice fromVoice) {
    if (!out) return NullPointer();
    if (id < kVoiceBase) {
        AudioAsset* a = Asset_Find(id);
        if (!a) return NoAsset();
        *out = fromAsset(a);
        return ZZAL_OK;
    }
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    *out = fromVoice(n);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetGain(int32_t id, float* gain) {
    return ReadAssetOrVoice(id, gain, [](AudioAsset* a) { return a->gain.value; },
                            [](AudioNoise* n) { return n->gain.value; });
}

uint32_t ZZAL_AudioSetPitch(int32_t id, float pitch) {
    if (!(pitch >= FLT_MIN)) pitch = FLT_MIN;
    if (id < kVoiceBase) {
        AudioAsset* a = Asset_Find(id);
        if (!a) return NoAsset();
        a->pitch = pitch;
        for (AudioNoise* n : g_voices)
            if (n->soundId == uint32_t(id)) PushPitch(n);
        return ZZAL_OK;
    }
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    n->pitch = pitch;
    PushPitch(n);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetPitch(int32_t id, float* pitch) {
    return ReadAssetOrVoice(id, pitch, [](AudioAsset* a) { return a->pitch; }, [](AudioNoise* n) { return n->pitch; });
}

uint32_t ZZAL_AudioSetListenerMask(int32_t voice, uint32_t mask) {
    AudioNoise* n = Voice_Find(voice);
    if (!n) return NoVoice();
    n->listenerMask = mask;
    Al_SourceListenerMask(Noise_Source(n), mask);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetListenerMask(int32_t id, uint32_t* mask) {
    if (!mask) return NullPointer();
    if (id < kVoiceBase) return ZZAL_OK;
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    *mask = n->listenerMask;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetPlaybackPosition(int32_t id, float* seconds) {
    if (!seconds) return NullPointer();
    AudioNoise* n = nullptr;
    if (id >= kVoiceBase) {
        n = Voice_Find(id);
    } else if (Asset_IsQueueId(id)) {
        AudioAsset* q = Asset_Find(id);
        n = q ? q->queueVoice : nullptr;
    } else if (id >= 0) {
        AudioAsset* a = Asset_Find(id);
        if (!a) return NoAsset();
        *seconds = a->startPosition;
        return ZZAL_OK;
    }
    if (!n) return NoVoice();
    if (SourceState(n) != kStatePending) {
        Al_GetSourcef(Noise_Source(n), 0x1024, seconds);
        ZZAL_CHECK("Getting source offset");
        return ZZAL_OK;
    }
    const AudioAsset* a = Asset_Find(int32_t(n->soundId));
    *seconds = n->offset != -1.0f ? n->offset : a ? a->startPosition : 0.0f;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioSetPlaybackPosition(int32_t id, float seconds) {
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (Asset_IsQueueId(id)) return Fail(ZZAL_NO_OBJECT, "Audio queues do not support seek operations\n");
    if (id < kVoiceBase) {
        AudioAsset* a = Asset_Find(id);
        if (!a) return NoAsset();
        if (!(double(seconds) < a->duration))
            return Fail(ZZAL_OUT_OF_RANGE, "Audio playback position cannot be greater than its duration\n");
        a->startPosition = seconds;
        return ZZAL_OK;
    }
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    n->offset = seconds;
    if (n->streamed) {
        Al_SourceRewindForSeek(Noise_Source(n));
        ZZAL_CHECK("Invalidating source buffers");
        Decoding_Post(n->noiseId, kMessageSeek, double(seconds));
    } else {
        Al_Sourcef(Noise_Source(n), 0x1024, seconds);
        ZZAL_CHECK("Setting source offset");
    }
    return ZZAL_OK;
}

uint32_t ZZAL_LoopSetState(int32_t voice, int32_t flag) {
    if (voice < kVoiceBase) return NoVoice();
    AudioNoise* n = Voice_Find(voice);
    if (!n) return NoVoice();
    if (Asset_IsQueueId(int32_t(n->soundId))) return QueueNoLoop();
    Noise_SetLoopState(n, flag != 0);
    return ZZAL_OK;
}

uint32_t ZZAL_LoopGetState(int32_t voice, int32_t* flag) {
    if (!flag) return NullPointer();
    AudioNoise* n = Voice_Find(voice);
    if (!n) return NoVoice();
    *flag = Addressable(n) && n->loop;
    return ZZAL_OK;
}

static uint32_t AssetLoopTarget(int32_t id, AudioAsset** out) {
    AudioAsset* a = Asset_Find(id);
    if (!a) return NoAsset();
    if (a->isQueue || Asset_IsQueueId(id)) return QueueNoLoop();
    if (!(a->duration > 0)) return Fail(ZZAL_FAILED, "Audio asset did not have a valid duration\n");
    *out = a;
    return ZZAL_OK;
}

static uint32_t VoiceLoopTarget(int32_t id, AudioNoise** out) {
    AudioNoise* n = Voice_Find(id);
    if (!n) return NoVoice();
    if (!Asset_Find(int32_t(n->soundId))) return LostAsset();
    if (Asset_IsQueueId(int32_t(n->soundId))) return QueueNoLoop();
    *out = n;
    return ZZAL_OK;
}

uint32_t ZZAL_LoopSetStart(int32_t id, double x) {
    if (id >= kVoiceBase) {
        AudioNoise* n = nullptr;
        if (uint32_t r = VoiceLoopTarget(id, &n)) return r;
        Noise_SetLoopStart(n, x);
        return ZZAL_OK;
    }
    AudioAsset* a = nullptr;
    if (uint32_t r = AssetLoopTarget(id, &a)) return r;
    double v = x;
    if (x < 0) {
        v = 0;
        Log(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else {
        const double e = a->loopEnd > 0 ? a->loopEnd : std::max(a->duration, 0.0);
        if (x > e) {
            v = e;
            Log(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, e, e);
        }
    }
    a->loopStart = v;
    for (AudioNoise* n : g_voices)
        if (n->soundId == uint32_t(id)) Noise_SetLoopStart(n, v);
    return ZZAL_OK;
}

uint32_t ZZAL_LoopSetEnd(int32_t id, double x) {
    if (id >= kVoiceBase) {
        AudioNoise* n = nullptr;
        if (uint32_t r = VoiceLoopTarget(id, &n)) return r;
        Noise_SetLoopEnd(n, x);
        return ZZAL_OK;
    }
    AudioAsset* a = nullptr;
    if (uint32_t r = AssetLoopTarget(id, &a)) return r;
    const double l = x > 0 ? a->loopStart : 0.0;
    double d = a->duration;
    if (d < 0) {
        d = 0;
        Log(3, "Warning: Asset duration is not currently known - using %f\n", 0.0);
    }
    double v = x;
    if (x < l) {
        v = l;
        Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, l, l);
    } else if (x > d) {
        v = d;
        Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", x, d);
    }
    a->loopEnd = v;
    for (AudioNoise* n : g_voices)
        if (n->soundId == uint32_t(id)) Noise_SetLoopEnd(n, v);
    return ZZAL_OK;
}

static uint32_t LoopGet(int32_t id, double* out, bool start) {
    return ReadAssetOrVoice(id, out, [&](AudioAsset* a) { return start ? a->loopStart : a->loopEnd; },
                            [&](AudioNoise* n) { return Addressable(n) ? (start ? n->loopStart : n->loopEnd) : 0.0; });
}
uint32_t ZZAL_LoopGetStart(int32_t id, double* s) { return LoopGet(id, s, true); }
uint32_t ZZAL_LoopGetEnd(int32_t id, double* s) { return LoopGet(id, s, false); }

uint32_t ZZAL_PopEndOfPlaybackEvent(ZZAL_EndRecord* record) {
    if (!record) return NullPointer();
    return EndQueue_Pop(record) ? ZZAL_OK : ZZAL_NOTHING;
}
