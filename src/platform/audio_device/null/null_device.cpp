#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio_device/audio_device.h"
#include "platform/time/timing.h"

namespace {

// Renders a period, then waits until the next one is due on the platform
// clock; an injected clock (tests) decides when that is, while the wait itself
// runs on the system's time, so the device never advances a simulated clock.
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
        m_stop = false;
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (...) {
            return false;
        }
        return true;
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // One wake-up a period: the wait until the next period is due ends early
    // only for a stop, which is signalled rather than polled for.
    void Loop() {
        const int64_t periodMicros = int64_t(periodFrames) * 1000000 / frequency;
        int64_t next = Timing_GetMicros();
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_stop) {
            hold.unlock();
            std::memset(m_block, 0, sizeof(float) * size_t(periodFrames) * size_t(channels));
            if (m_render) m_render(m_user, m_block, periodFrames);
            next += periodMicros;
            hold.lock();
            for (;;) {
                if (m_stop) return;
                const int64_t now = Timing_GetMicros();
                int64_t left = next - now;
                if (left <= 0) break;
                // A clock that went back (a new clock source) restarts the schedule.
                if (left > periodMicros) {
                    next = now + periodMicros;
                    left = periodMicros;
                }
                m_wake.wait_for(hold, std::chrono::microseconds(left));
            }
        }
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // under m_lock
    AudioDeviceRender m_render = nullptr;
    void* m_user = nullptr;
    float* m_block = nullptr;
};

}  // namespace

AudioDevice* AudioDevice_CreateNull(const AudioDeviceFormat& wanted) { return new NullAudioDevice(wanted); }
