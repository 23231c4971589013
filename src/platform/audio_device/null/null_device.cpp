#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio_device/audio_device.h"
#include "platform/time/timing.h"

namespace {

// Renders a period, then waits for its time on the platform clock; an
// injected clock (tests) paces it as well as the real one.
class NullAudioDevice : public AudioDevice {
public:
    explicit NullAudioDevice(const AudioDeviceFormat& wanted) {
        frequency = wanted.frequency > 0 ? wanted.frequency : 48000;
        channels = wanted.channels > 0 ? wanted.channels : 2;
        periodFrames = wanted.periodFrames > 0 ? wanted.periodFrames : 1600;
        silent = true;
        name = "null";
    }
    ~NullAudioDevice() override {
        Stop();
        std::free(m_block);
    }
    bool Start(AudioDeviceRender render, void* user) override {
        if (m_thread.joinable()) return true;
        m_block = static_cast<float*>(std::calloc(size_t(periodFrames) * size_t(channels), sizeof(float)));
        if (!m_block) return false;
        m_render = render;
        m_user = user;
        m_stop.store(false);
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (...) {
            return false;
        }
        return true;
    }
    void Stop() override {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Loop() {
        const int64_t periodMicros = int64_t(periodFrames) * 1000000 / frequency;
        int64_t next = Timing_GetMicros();
        while (!m_stop.load()) {
            std::memset(m_block, 0, sizeof(float) * size_t(periodFrames) * size_t(channels));
            if (m_render) m_render(m_user, m_block, periodFrames);
            next += periodMicros;
            // Short waits so a stop is seen within a few milliseconds.
            for (;;) {
                if (m_stop.load()) return;
                const int64_t left = next - Timing_GetMicros();
                if (left <= 0) break;
                Timing_Sleep(left < 5000 ? left : 5000, false);
            }
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    AudioDeviceRender m_render = nullptr;
    void* m_user = nullptr;
    float* m_block = nullptr;
};

}  // namespace

AudioDevice* AudioDevice_CreateNull(const AudioDeviceFormat& wanted) { return new NullAudioDevice(wanted); }
