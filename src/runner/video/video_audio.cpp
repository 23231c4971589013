#include "runner/video/video_audio.h"

#include <algorithm>
#include <cstring>

#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_sound_buffers.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/buffer.h"
#include "runner/io/buffer_table.h"

namespace {
constexpr int32_t kFormatS16 = 4;  // buffer_s16
}

VideoAudio::VideoAudio(int32_t sampleRate, int32_t channels) : m_rate(sampleRate), m_channels(channels) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t& b : m_buffers) b = Buffer_Create(kBufferBytes, BUFFER_FAST, 2);
}

VideoAudio::~VideoAudio() {
    KV_ASSERT(Thread_IsMain());
    if (m_voice >= 0 && Audio_SoundIsPlaying(m_voice)) Audio_SoundStop(m_voice);
    if (m_queue >= 0) Audio_QueueFree(m_queue);
    for (int32_t b : m_buffers)
        if (b >= 0) Buffer_Free(b);
}

bool VideoAudio::EnsureQueue() {
    if (m_queue >= 0) return true;
    if (m_queueFailed) return false;
    m_queue = Audio_QueueCreate(kFormatS16, m_rate, m_channels == 1 ? 0 : 1, 0);
    m_queueFailed = m_queue < 0;
    return !m_queueFailed;
}

int32_t VideoAudio::FreeBuffers() const {
    return std::max(0, kBuffers - Audio_QueueGetNumBuffers(m_queue));
}

void VideoAudio::Push(const uint8_t* bytes, size_t count) {
    KV_ASSERT(Thread_IsMain());
    if (!EnsureQueue() || count == 0) return;
    if (m_read > 0 && m_read == m_waiting.size()) {
        m_waiting.clear();
        m_read = 0;
    }
    m_waiting.insert(m_waiting.end(), bytes, bytes + count);
    if (Waiting() > kMaxWaiting) {
        // Whole sample frames go, so the channels stay in step.
        const size_t frame = size_t(2 * m_channels);
        size_t drop = Waiting() - kMaxWaiting;
        drop += (frame - drop % frame) % frame;
        m_read += drop;
        if (!m_saidDropped)
            SystemConsole.Output("Video sound is not being played; dropping sound the play queue cannot take\n");
        m_saidDropped = true;
    }
    Feed();
}

void VideoAudio::Feed() {
    KV_ASSERT(Thread_IsMain());
    if (m_queue < 0) return;
    bool queued = false;
    for (int32_t free = FreeBuffers(); free > 0 && Waiting() > 0; --free) {
        const int32_t id = m_buffers[m_next];
        IBuffer* b = Buffer_Get(id);
        if (!b) break;
        const int32_t n = int32_t(std::min<size_t>(Waiting(), size_t(kBufferBytes)));
        std::memcpy(b->data, m_waiting.data() + m_read, size_t(n));
        b->usedSize = uint32_t(n);
        if (Audio_QueueBuffer(m_queue, id, 0, n) < 0) break;
        m_read += size_t(n);
        m_next = (m_next + 1) % kBuffers;
        queued = true;
    }
    if (m_read > 0 && (m_read == m_waiting.size() || m_read > (size_t(1) << 20))) {
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(m_read));
        m_read = 0;
    }
    if (queued && !VoicePlaying()) {
        SoundPlayParams params;
        SoundPlayParams_Init(&params);
        params.sound = m_queue;
        params.priority = 100;
        params.gain = m_gain;
        m_voice = Audio_SoundPlay(params);
    }
}

void VideoAudio::DropWaiting() {
    m_waiting.clear();
    m_read = 0;
}

bool VideoAudio::VoicePlaying() const { return m_voice >= 0 && Audio_SoundIsPlaying(m_voice); }

void VideoAudio::SetGain(double gain) {
    KV_ASSERT(Thread_IsMain());
    m_gain = gain;
    if (VoicePlaying()) Audio_SoundSetGain(m_voice, float(gain), 0);
}
