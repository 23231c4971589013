// Buffer sounds (a span of host memory as a playable asset) and play queues
// (such spans chained on one voice, each reported back once played).
#include "zzal/zzal_queue.h"

#include <cstdio>
#include <deque>

#include "zzal/zzal_voices.h"

namespace zzal {
namespace {

std::deque<ZZAL_QueueEvent> g_events;  // main thread only, oldest first

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }
uint32_t NoQueue() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio queue\n"); }

AudioAsset* FindQueue(int32_t id) {
    AudioAsset* a = Asset_IsQueueId(id) ? Asset_Find(id) : nullptr;
    return a && a->isQueue ? a : nullptr;
}

// The buffer sound whose sample buffer is `name`, first in slot order; 0 when none.
int32_t BufferSoundOf(uint32_t name) {
    for (int32_t slot = 0; slot < Asset_TableSize(1); ++slot) {
        const AudioAsset* a = Asset_Find(kBufferSoundBase + slot);
        if (a && a->bufferName > 0 && uint32_t(a->bufferName) == name) return kBufferSoundBase + slot;
    }
    return 0;
}

// The buffers the voice's source has played since the last call become
// events (the buffer sounds behind them go).
void ReleaseProcessed(AudioNoise* n, int32_t queueId, bool shutdown) {
    if (!n || !g_context) return;
    const AudioAsset* q = Asset_Find(int32_t(n->soundId));
    const bool isQueue = q && q->isQueue;
    const bool notify = isQueue && q->queueEvents;
    ScopedLock hold(g_context->lock);
    auto it = g_context->processedBuffers.find(Noise_Source(n));
    if (it == g_context->processedBuffers.end()) return;
    while (!it->second.empty()) {
        const uint32_t name = it->second.front();
        it->second.pop_front();
        int32_t host = -1;
        if (const int32_t sound = BufferSoundOf(name)) ZZAL_BufferSoundFree(sound, &host);
        // Queues without events report too: the host lets go of the buffer
        // without telling the script.
        if (isQueue) g_events.push_back({queueId, host, uint8_t(shutdown ? 1 : 0), uint8_t(notify ? 1 : 0)});
    }
}

}  // namespace

void Queues_ReleasePlayed() {
    for (int32_t slot = 0; slot < Asset_TableSize(2); ++slot) {
        const int32_t id = kQueueBase + slot;
        if (!FindQueue(id)) continue;
        for (AudioNoise* n : g_voices) {
            if (!n || n->fading || n->soundId != uint32_t(id)) continue;
            ReleaseProcessed(n, id, false);
            break;
        }
    }
}

void Queue_LetVoiceGo(AudioNoise* n) {
    if (!n || !Asset_IsQueueId(int32_t(n->soundId))) return;
    const int32_t id = int32_t(n->soundId);
    // Played or not, every buffer still on the source comes back now: no
    // later tick looks for it on a voice serving another asset.
    Al_SourceDiscard(Noise_Source(n));
    ZZAL_CHECK("Stopping source");
    ReleaseProcessed(n, id, false);
    if (AudioAsset* q = FindQueue(id); q && q->queueVoice == n) q->queueVoice = nullptr;
}

void Queues_Clear() { g_events.clear(); }

}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_BufferSoundCreate(const uint8_t* data, int32_t hostBufferId, int32_t format, int32_t rate,
                                int32_t offset, int32_t length, int32_t channels, int32_t* out) {
    if (!out) return NullPointer();
    auto* a = new AudioAsset;
    const int32_t id = Asset_Insert(1, a);
    uint32_t name = 0;
    Al_GenBuffers(1, &name);
    if (ZZAL_CHECK("Generating buffer") || name == 0) {
        Asset_Delete(id);
        return Fail(ZZAL_FAILED, "Failed to generate an audio buffer for a buffer sound\n");
    }
    a->bufferName = int32_t(name);
    const bool stereo = channels == 1;
    const int32_t bytes = format == 1 ? 1 : 2;
    const int32_t code = (stereo ? 0x1102 : 0x1100) + (bytes == 2 ? 1 : 0);
    // A span outside what the host checked never reaches the device layer.
    if (!data || offset < 0 || length <= 0) SetError(kInvalidValue);
    else Al_BufferData(name, code, data + offset, length, rate);
    if (ZZAL_CHECK("Buffering data")) {
        Asset_Delete(id);  // its sample buffer goes with it
        return Fail(ZZAL_FAILED, "Failed to buffer the given data\n");
    }
    a->channelCount = stereo ? 2 : 1;
    a->sampleRate = uint32_t(rate);
    const int64_t frames = int64_t(length) / (int64_t(bytes) * a->channelCount);
    a->duration = rate > 0 ? double(frames) / double(rate) : 0.0;
    a->hostBufferId = uint32_t(hostBufferId);
    char text[32];
    std::snprintf(text, sizeof text, "buffer sound: %d", id);
    a->name = text;
    *out = id;
    return ZZAL_OK;
}

uint32_t ZZAL_BufferSoundFree(int32_t id, int32_t* hostBufferId) {
    AudioAsset* a = id >= kBufferSoundBase && id < kQueueBase ? Asset_Find(id) : nullptr;
    if (!a) return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing buffer sound\n");
    for (AudioNoise* n : g_voices)
        if (n && n->soundId == uint32_t(id)) Voice_Stop(n, true);
    if (hostBufferId) *hostBufferId = int32_t(a->hostBufferId);
    Asset_Delete(id);
    return ZZAL_OK;
}

uint32_t ZZAL_QueueCreate(int32_t format, int32_t rate, int32_t channels, int32_t events, int32_t* out) {
    if (!out) return NullPointer();
    auto* a = new AudioAsset;
    a->isQueue = true;
    a->queueFormat = format;
    a->sampleRate = uint32_t(rate);
    a->queueChannels = channels;
    a->queueEvents = events != 0;
    a->bufferName = -1;
    a->channelCount = 1;
    *out = Asset_Insert(2, a);
    Log(5, "create queue %d\n", *out);
    return ZZAL_OK;
}

uint32_t ZZAL_QueueBuffer(int32_t queue, const uint8_t* data, int32_t hostBufferId, int32_t offset, int32_t length,
                          int32_t* voice) {
    if (!voice) return NullPointer();
    AudioAsset* q = FindQueue(queue);
    if (!q) return NoQueue();
    int32_t sound = -1;
    if (ZZAL_BufferSoundCreate(data, hostBufferId, q->queueFormat == 1 ? 1 : 2, int32_t(q->sampleRate), offset, length,
                               q->queueChannels, &sound) != ZZAL_OK)
        return Fail(ZZAL_FAILED, "Failed to create a buffer sound from a given buffer\n");
    AudioNoise* n = q->queueVoice;
    if (!n || n->fading) {
        PlayRequest r;
        r.sound = q;
        r.soundId = uint32_t(queue);
        r.priority = 10.0f;
        r.loop = false;
        n = Voice_Choose(queue, r.priority);
        if (!n) {
            // Nothing will play or report it: the sound goes at once.
            ZZAL_BufferSoundFree(sound, nullptr);
            return Fail(ZZAL_FAILED, "Failed to reserve a voice for an audio queue\n");
        }
        Noise_Init(n, r);
        q->queueVoice = n;
    }
    const uint32_t source = Noise_Source(n);
    // A voice whose queue played out keeps its slot, but its source's stop
    // left it without a type: it streams again, reporting what it plays.
    Al_Sourcei(source, 0x1027, int32_t(kTypeStreaming));
    ZZAL_CHECK("Setting source type");
    Al_Sourcei(source, 0x102D, 1);
    ZZAL_CHECK("Setting buffer notifications");
    const uint32_t name = uint32_t(Asset_Find(sound)->bufferName);
    Al_SourceQueueBuffers(source, 1, &name);
    ZZAL_CHECK("Queueing source buffer");
    Al_Sourcei(source, 0x1007, 0);
    ZZAL_CHECK("Setting source loop state");
    *voice = int32_t(n->noiseId);
    return ZZAL_OK;
}

uint32_t ZZAL_QueueFree(int32_t queue) {
    AudioAsset* q = FindQueue(queue);
    if (!q) return NoQueue();
    if (AudioNoise* n = q->queueVoice) {
        // Played and stopped at once, every buffer still queued counts as
        // processed and is reported with the shutdown flag.
        const uint32_t source = Noise_Source(n);
        Al_SourcePlay(source);
        ZZAL_CHECK("Playing source");
        Al_SourceStop(source);
        ZZAL_CHECK("Stopping source");
        ReleaseProcessed(n, queue, true);
        Voice_Stop(n, true);
    }
    Asset_Delete(queue);
    return ZZAL_OK;
}

uint32_t ZZAL_QueueGetNumBuffers(int32_t queue, int32_t* count) {
    if (!count) return NullPointer();
    AudioAsset* q = FindQueue(queue);
    if (!q) return NoQueue();
    *count = 0;
    if (q->queueVoice) {
        Al_GetSourcei(Noise_Source(q->queueVoice), 0x1015, count);
        ZZAL_CHECK("Getting source buffers queued");
    }
    return ZZAL_OK;
}

uint32_t ZZAL_QueueGetNumEvents(int32_t* count) {
    if (!count) return NullPointer();
    *count = int32_t(g_events.size());
    return ZZAL_OK;
}

uint32_t ZZAL_QueuePopEvents(ZZAL_QueueEvent* records) {
    if (!records) return NullPointer();
    for (const ZZAL_QueueEvent& e : g_events) *records++ = e;
    g_events.clear();
    return ZZAL_OK;
}
