// Output and capture over SDL2's audio: 32-bit float at the asked rate, SDL
// converting to and from whatever the system's device takes.
#include <SDL.h>

#include <cstring>

#include "platform/audio_device/audio_device.h"
#include "platform/gamepad/gamepad.h"

namespace {

// SDL's audio subsystem, held by every device while it lives (SDL counts the
// holders), so the driver is chosen again once none is left.
class SdlAudioHold {
public:
    // SDL starts one subsystem at a time: the pads' may be starting on its own thread.
    SdlAudioHold() : m_up((PlatformPad_WaitForStart(), SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)) {}
    ~SdlAudioHold() {
        if (m_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioHold(const SdlAudioHold&) = delete;
    SdlAudioHold& operator=(const SdlAudioHold&) = delete;
    bool Up() const { return m_up; }

private:
    bool m_up;
};

bool UsableChannels(int n) { return n == 1 || n == 2 || n == 4 || n == 6 || n == 7 || n == 8; }

class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override {
        Stop();
        if (m_id) SDL_CloseAudioDevice(m_id);
    }
    bool Open(const AudioDeviceFormat& wanted) {
        if (!m_hold.Up()) return false;
        SDL_AudioSpec want{}, have{};
        want.freq = wanted.frequency > 0 ? wanted.frequency : 48000;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(UsableChannels(wanted.channels) ? wanted.channels : 2);
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        // Only the channel count may follow the device, and only to a count the
        // mixer has a layout for; rate and sample format are converted by SDL.
        m_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_id && !UsableChannels(have.channels)) {
            SDL_CloseAudioDevice(m_id);
            m_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (!m_id) return false;
        frequency = have.freq;
        channels = have.channels;
        periodFrames = have.samples;
        name = "sdl";
        return true;
    }
    bool Start(AudioDeviceRender render, void* user) override {
        SDL_LockAudioDevice(m_id);
        m_render = render;
        m_user = user;
        SDL_UnlockAudioDevice(m_id);
        SDL_PauseAudioDevice(m_id, 0);
        m_started = true;
        return true;
    }
    void Stop() override {
        if (!m_id) return;
        SDL_PauseAudioDevice(m_id, 1);
        // Taking the device's lock waits for a callback under way.
        SDL_LockAudioDevice(m_id);
        m_render = nullptr;
        m_user = nullptr;
        SDL_UnlockAudioDevice(m_id);
        m_started = false;
    }
    bool Lost() const override { return m_started && SDL_GetAudioDeviceStatus(m_id) == SDL_AUDIO_STOPPED; }

private:
    static void Callback(void* self, Uint8* stream, int length) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        std::memset(stream, 0, size_t(length));
        const int32_t frames = length / int32_t(sizeof(float) * size_t(d->channels));
        if (d->m_render && frames > 0) d->m_render(d->m_user, reinterpret_cast<float*>(stream), frames);
    }
    SdlAudioHold m_hold;
    SDL_AudioDeviceID m_id = 0;
    AudioDeviceRender m_render = nullptr;
    void* m_user = nullptr;
    bool m_started = false;
};

class SdlCaptureDevice : public AudioCaptureDevice {
public:
    ~SdlCaptureDevice() override {
        Stop();
        if (m_id) SDL_CloseAudioDevice(m_id);
    }
    bool Open(const char* deviceName, int32_t rate, int32_t count) {
        if (!m_hold.Up()) return false;
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(count);
        want.samples = 512;
        want.callback = &SdlCaptureDevice::Callback;
        want.userdata = this;
        m_id = SDL_OpenAudioDevice(deviceName, 1, &want, &have, 0);
        if (!m_id) return false;
        frequency = have.freq;
        channels = have.channels;
        return true;
    }
    bool Start(AudioCaptureSink sink, void* user) override {
        SDL_LockAudioDevice(m_id);
        m_sink = sink;
        m_user = user;
        SDL_UnlockAudioDevice(m_id);
        SDL_PauseAudioDevice(m_id, 0);
        return true;
    }
    void Stop() override {
        if (!m_id) return;
        SDL_PauseAudioDevice(m_id, 1);
        SDL_LockAudioDevice(m_id);
        m_sink = nullptr;
        m_user = nullptr;
        SDL_UnlockAudioDevice(m_id);
    }

private:
    static void Callback(void* self, Uint8* stream, int length) {
        auto* d = static_cast<SdlCaptureDevice*>(self);
        const int32_t frames = length / int32_t(sizeof(float) * size_t(d->channels));
        if (d->m_sink && frames > 0) d->m_sink(d->m_user, reinterpret_cast<const float*>(stream), frames, d->channels);
    }
    SdlAudioHold m_hold;
    SDL_AudioDeviceID m_id = 0;
    AudioCaptureSink m_sink = nullptr;
    void* m_user = nullptr;
};

}  // namespace

AudioDevice* AudioDevice_CreateSdl(const AudioDeviceFormat& wanted) {
    auto* d = new SdlAudioDevice;
    if (d->Open(wanted)) return d;
    delete d;
    return nullptr;
}

std::vector<std::string> AudioCapture_Enumerate() {
    std::vector<std::string> names;
    SdlAudioHold hold;
    if (!hold.Up()) return names;
    const int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    return names;
}

AudioCaptureDevice* AudioCapture_Open(const char* name, int32_t frequency, int32_t channels) {
    auto* d = new SdlCaptureDevice;
    if (d->Open(name, frequency, channels)) return d;
    delete d;
    return nullptr;
}
