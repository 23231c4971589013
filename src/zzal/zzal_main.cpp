// Initialisation, the tick, shutdown, the voice count and the engine queries.
#include <algorithm>

#include "zzal/zzal_decoder.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_queue.h"
#include "zzal/zzal_voices.h"

namespace zzal {
namespace {

constexpr int32_t kDefaultVoices = 128;
// audio_channel_num takes any number from a script: the slots and their
// sources are made up front, so the count is capped.
constexpr int32_t kMaxVoices = 4096;

bool g_coreCreated = false;
float g_emptySignal[2] = {};

int64_t g_startTime = 0;

// A lost or changed output device is closed (outside every library lock: its
// thread takes them) and the default one opened again; the effects hear of
// the new rate and channels.
void ReopenDeviceIfChanged() {
    if (g_context && g_context->device && g_context->device->sink && g_context->device->sink->Lost())
        RaiseDeviceChange();
    if (!IsDeviceChangePending() || !g_context || !g_context->device) return;
    OutputDevice* old = g_context->device;
    g_context->device = nullptr;
    CloseOutputDevice(old);
    OutputDevice* d = OpenOutputDevice();
    g_context->device = d;
    if (g_busGraph) g_busGraph->DeviceChanged(int32_t(d->frequency), d->channels);
    StartOutputDevice(d);
}

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }

}  // namespace
}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_Init() {
    OutputDevice* device = OpenOutputDevice();
    g_busGraph = new BusGraph;
    g_context = new AudioContext;
    g_context->device = device;
    g_context->tickTime = NowNanos();
    if (!g_coreCreated) {
        g_voiceCount = kDefaultVoices;
        g_coreCreated = true;
    }
    Voices_CreateSources(g_voiceCount);
    Core_Create();
    Listener_Create();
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
    if (!StartOutputDevice(device)) Log(3, "Warning: Could not start the audio output device\n");
    return ZZAL_OK;
}

uint32_t ZZAL_SubTick() { return ZZAL_OK; }

// The frame's steps in their fixed order. The listener's push (7) and emitter
// moves (11) join here with the parts of the library that own those records.
uint32_t ZZAL_Tick() {
    if (!g_context) return ZZAL_OK;
    ReopenDeviceIfChanged();  // 1
    EndQueue_Tick();          // 2
    Voices_ReleaseEnded();    // 3
    SyncGroups_Tick();        // 4
    const int64_t now = NowNanos();  // 5
    if (g_startTime == 0) g_startTime = now;
    {
        ScopedLock hold(g_context->lock);
        g_context->tickTime = now;
    }
    Groups_Tick(now);   // 6
    Listener_Update();  // 7
    Decoding_HandleFinished();  // 8
    Fades_Tick(now);    // 9
    Voices_PushGains();  // 10
    Emitters_Tick();     // 11
    Queues_ReleasePlayed();  // 12
    return ZZAL_OK;
}

uint32_t ZZAL_Quit() {
    // A group still loading prepares its sounds in the context: its thread
    // ends before the context goes.
    Groups_JoinLoaders();
    SyncGroups_Destroy();
    Voices_StopAll(true);
    if (g_context && g_context->device) {
        // Closed outside every lock: the device thread takes the bus graph's
        // and the context's.
        CloseOutputDevice(g_context->device);
        g_context->device = nullptr;
    }
    // The workers end before the sources and buffers their tasks feed go.
    Core_Destroy();
    Inputs_StopAll();
    Queues_Clear();
    Voices_DeleteSources(g_voiceCount);
    g_coreCreated = false;
    // As at process start: no voice slots until the next start makes them.
    g_voiceCount = 0;
    delete g_context;
    g_context = nullptr;
    Groups_DestroyAll();
    Assets_DestroyAll();
    Voices_Destroy();
    EndQueue_Destroy();
    Routing_Destroy();
    delete g_busGraph;
    g_busGraph = nullptr;
    Fades_Clear();
    DeviceFlags_Reset();
    g_lastMixTime = g_mixClock = 0;
    g_mixCarry = 0.0;
    g_startTime = 0;
    g_nextNoiseId = 400001;
    return ZZAL_OK;
}

uint32_t ZZAL_EngineSetNumVoices(int32_t count) {
    count = std::clamp(count, 0, kMaxVoices);
    if (count == g_voiceCount) return ZZAL_OK;
    Log(4, "Setting audio channel count to %d\n", count);
    Voices_StopAll(true);
    // Nothing may point at a voice record past this call: a queue's buffers
    // come back, emitters and sync groups let their voices go.
    for (AudioNoise* n : g_voices) Queue_LetVoiceGo(n);
    Emitters_ForgetVoices();
    SyncGroups_ForgetVoices();
    const int32_t old = g_voiceCount;
    g_voiceCount = count;
    if (!g_sourceNames.empty() || old > 0) Voices_DeleteSources(old);
    Voices_Destroy();
    EndQueue_Flush();
    Core_SetVoiceCount(count);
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
    if (g_core) g_core->debugMode.store(flag != 0);
    return ZZAL_OK;
}

static bool DebugMode() { return g_core && g_core->debugMode.load(); }

uint32_t ZZAL_EngineAcquireDebugSignal(ZZAL_DebugSignal* record) {
    if (!record) return NullPointer();
    if (!DebugMode()) return Fail(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    // The tap's other buffer stays as it is until the release.
    AudioBuffer* b = g_core->tap.BeginRead();
    if (!b->Data() || b->Frames() < 1) *record = ZZAL_DebugSignal{g_emptySignal, 0, 2};
    else *record = ZZAL_DebugSignal{b->Data(), b->Frames(), b->Channels()};
    return ZZAL_OK;
}

uint32_t ZZAL_EngineReleaseDebugSignal() {
    if (!DebugMode()) return Fail(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    g_core->tap.EndRead();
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
    *last = -1;
    *size = int32_t(g_emitters.size());
    *active = 0;
    for (size_t i = 0; i < g_emitters.size(); ++i)
        if (g_emitters[i]->active) {
            ++*active;
            *last = int32_t(i);
        }
    return ZZAL_OK;
}
