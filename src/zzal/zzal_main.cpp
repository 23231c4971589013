// Initialisation, the tick, shutdown, the voice count and the engine queries.
#include <algorithm>

#include "zzal/zzal_voices.h"

namespace zzal {
namespace {

constexpr int32_t kDefaultVoices = 128;
// audio_channel_num takes any number from a script: the slots and their
// sources are made up front, so the count is capped.
constexpr int32_t kMaxVoices = 4096;

bool g_debugMode = false;
bool g_coreCreated = false;
float g_emptySignal[2] = {};

void Render(void*, float*, int32_t frames) {
    if (g_context && g_context->device) Al_RunPeriod(frames, g_context->device->frequency);
}

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }

}  // namespace
}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_Init() {
    AudioDevice* device = AudioDevice_OpenDefault(AudioDeviceFormat{});
    g_context = new AudioContext;
    g_context->device = device;
    g_context->tickTime = NowNanos();
    if (!g_coreCreated) {
        g_voiceCount = kDefaultVoices;
        g_coreCreated = true;
    }
    Voices_CreateSources(g_voiceCount);
    Al_DistanceModel(0xD001);
    ZZAL_CHECK("Setting distance model");
    g_context->listenerPosition[0] = g_context->listenerPosition[1] = g_context->listenerPosition[2] = 0.0f;
    g_context->listenerAt[0] = 0.0f;
    g_context->listenerAt[1] = 0.0f;
    g_context->listenerAt[2] = 1.0f;
    g_context->listenerUp[0] = 0.0f;
    g_context->listenerUp[1] = 1.0f;
    g_context->listenerUp[2] = 0.0f;
    if (AudioGroup* g = Group_Find(0)) {
        for (AudioAsset* a : g->sounds) Asset_Prepare(a);
        g->state = 2;
    }
    EndQueue_Create();
    // The device asks for periods from here on; it takes the context lock.
    if (device && !device->Start(Render, nullptr))
        Log(3, "Warning: Could not start the audio output device\n");
    return ZZAL_OK;
}

uint32_t ZZAL_SubTick() { return ZZAL_OK; }

uint32_t ZZAL_Tick() {
    if (!g_context) return ZZAL_OK;
    const int64_t now = NowNanos();
    {
        ScopedLock hold(g_context->lock);
        g_context->tickTime = now;
    }
    Voices_Tick();
    EndQueue_Tick();
    Groups_Tick(now);
    return ZZAL_OK;
}

uint32_t ZZAL_Quit() {
    // A group still loading prepares its sounds in the context: its thread
    // ends before the context goes.
    Groups_JoinLoaders();
    Voices_StopAll(true);
    if (g_context && g_context->device) {
        // Stopped outside every lock: the device thread takes the context's.
        g_context->device->Stop();
        delete g_context->device;
        g_context->device = nullptr;
    }
    Voices_DeleteSources(g_voiceCount);
    g_coreCreated = false;
    g_debugMode = false;
    delete g_context;
    g_context = nullptr;
    Groups_DestroyAll();
    Assets_DestroyAll();
    Voices_Destroy();
    EndQueue_Destroy();
    g_nextNoiseId = 400001;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineSetNumVoices(int32_t count) {
    count = std::clamp(count, 0, kMaxVoices);
    if (count == g_voiceCount) return ZZAL_OK;
    Log(4, "Setting audio channel count to %d\n", count);
    Voices_StopAll(true);
    const int32_t old = g_voiceCount;
    g_voiceCount = count;
    if (!g_sourceNames.empty() || old > 0) Voices_DeleteSources(old);
    Voices_Destroy();
    EndQueue_Flush();
    Voices_CreateSources(count);
    return ZZAL_OK;
}

uint32_t ZZAL_EngineGetNumVoices(int32_t* count) {
    if (!count) return NullPointer();
    *count = g_voiceCount;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineGetSampleRate(int32_t* rate) {
    if (!rate) return NullPointer();
    if (!g_context || !g_context->device)
        return Fail(ZZAL_NOT_INITIALISED, "Audio output device has not been initialised\n");
    *rate = g_context->device->frequency;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineIsAvailable(int32_t* flag) {
    if (!flag) return NullPointer();
    *flag = 1;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineSetDebugMode(int32_t flag) {
    g_debugMode = flag != 0;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineAcquireDebugSignal(ZZAL_DebugSignal* record) {
    if (!record) return NullPointer();
    if (!g_debugMode) return Fail(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    // The mix capture comes with the mixer; until then an empty signal.
    *record = ZZAL_DebugSignal{g_emptySignal, 0, 2};
    return ZZAL_OK;
}

uint32_t ZZAL_EngineReleaseDebugSignal() {
    if (!g_debugMode) return Fail(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    return ZZAL_OK;
}

uint32_t ZZAL_EngineGetNumSources(int32_t* count) {
    if (!count) return NullPointer();
    if (!g_context) return Fail(ZZAL_NOT_INITIALISED, "Audio context has not been initialised\n");
    ScopedLock hold(g_context->lock);
    *count = int32_t(g_context->sources.size());
    return ZZAL_OK;
}

uint32_t ZZAL_EngineGetDebugInfo(ZZAL_SourceDebugInfo* records) {
    if (!records) return NullPointer();
    if (!g_context) return Fail(ZZAL_NOT_INITIALISED, "The audio context has not been initialised\n");
    ScopedLock hold(g_context->lock);
    for (const ALsource* s : g_context->sources) {
        ZZAL_SourceDebugInfo& r = *records++;
        const ALbuffer* b = s->current;
        r.source = s->id;
        r.bufferId = b ? int32_t(b->id) : -1;
        r.bufferName = b && !b->name.empty() ? b->name.c_str() : "none";
        r.syncedTo = s->master ? int32_t(s->master->id) : -1;
        r.buffersQueued = uint32_t(s->queue.size());
        r.gain = int32_t(s->currentGain * 65535.0f);
        r.sampleOffset = s->playOffset;
        r.seconds = b && b->frequency > 0 ? float(double(s->playOffset) / b->frequency) : 0.0f;
        switch (s->state) {
            case kStatePending: r.state = 1; break;
            case kStatePlaying: r.state = 2; break;
            case kStatePaused: r.state = 3; break;
            case kStateStopping: r.state = 4; break;
            case kStateStopped: r.state = 5; break;
            default: r.state = 0;
        }
    }
    return ZZAL_OK;
}

uint32_t ZZAL_EngineGetNumEmitters(int32_t* last, int32_t* size, int32_t* active) {
    if (!last || !size || !active) return NullPointer();
    // Emitters come with their own part of the library.
    *last = -1;
    *size = 0;
    *active = 0;
    return ZZAL_OK;
}
