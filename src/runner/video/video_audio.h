// A video's sound: 16-bit PCM handed to one play queue of the audio floor
// through a ring of 16 buffers of 4096 bytes (buffer_fast, alignment 2), the
// queue's voice started when it is not playing. The PCM the ring cannot take
// yet waits here and goes in as buffers come back, split into pieces of one
// buffer each, so no sample is lost. A queue that cannot be made (audio off,
// a sample rate the queue refuses) is tried once: the frames still play, the
// sound is let go.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class VideoAudio {
public:
    static constexpr int32_t kBuffers = 16;
    static constexpr int32_t kBufferBytes = 4096;
    // PCM bytes held waiting at most (beyond, the oldest go, said once): a
    // queue that never plays does not grow memory without end.
    static constexpr size_t kMaxWaiting = size_t(4) << 20;

    // `channels`: 1 mono, 2 stereo (interleaved).
    VideoAudio(int32_t sampleRate, int32_t channels);
    ~VideoAudio();
    VideoAudio(const VideoAudio&) = delete;
    VideoAudio& operator=(const VideoAudio&) = delete;

    // Appends PCM and queues what the ring takes.
    void Push(const uint8_t* bytes, size_t count);
    // Queues waiting PCM into the buffers the queue has played.
    void Feed();
    // Forgets waiting PCM (a seek or a rewind).
    void DropWaiting();
    void SetGain(double gain);
    double Gain() const { return m_gain; }
    bool VoicePlaying() const;
    int32_t Queue() const { return m_queue; }
    size_t Waiting() const { return m_waiting.size() - m_read; }

private:
    int32_t FreeBuffers() const;
    bool EnsureQueue();

    int32_t m_rate, m_channels;
    int32_t m_queue = -1;
    int32_t m_voice = -1;
    bool m_queueFailed = false;
    bool m_saidDropped = false;
    double m_gain = 1.0;
    int32_t m_buffers[kBuffers];
    int32_t m_next = 0;
    std::vector<uint8_t> m_waiting;
    size_t m_read = 0;
};
