// The audio output device: a period-driven sink that asks its owner for
// interleaved 32-bit float frames. Backends: the null device (its own thread,
// paced by the clock of platform/time, so an injected clock drives it) and the
// manual device for tests (no thread; the test pulls each period). A factory
// seam decides what "the default device" is.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AudioDeviceFormat {
    int32_t frequency = 48000;
    int32_t channels = 2;
    int32_t periodFrames = 1600;
};

// Fills `frames` frames of `channels` floats at `out` (already silent).
using AudioDeviceRender = void (*)(void* user, float* out, int32_t frames);

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Starts asking for periods; false when it cannot. Never call under a lock
    // the render function takes.
    virtual bool Start(AudioDeviceRender render, void* user) = 0;
    // Stops asking and waits until no render call is under way.
    virtual void Stop() = 0;
    // The device went away under us (unplugged, its server gone).
    virtual bool Lost() const { return false; }

    int32_t frequency = 48000;
    int32_t channels = 2;
    int32_t periodFrames = 1600;
    uint32_t listenerMask = 1;
    // A device that plays nothing anyone hears (the null device).
    bool silent = false;
    const char* name = "";
};

// What opening the default output device makes; null restores the built-in
// choice (the null device). Tests install one that answers a manual device.
using AudioDeviceFactory = AudioDevice* (*)(const AudioDeviceFormat& wanted, void* user);
void AudioDevice_SetFactory(AudioDeviceFactory factory, void* user);
// The default output device through the factory, else the system's (SDL,
// 48 kHz float, 1, 2, 4, 6, 7 or 8 channels); null when none opens.
AudioDevice* AudioDevice_OpenOutput(const AudioDeviceFormat& wanted);
// The system's output device; null when none opens.
AudioDevice* AudioDevice_CreateSdl(const AudioDeviceFormat& wanted);

// The null device: a thread that renders one period, then sleeps until the
// period's time has passed on the platform clock.
AudioDevice* AudioDevice_CreateNull(const AudioDeviceFormat& wanted);

// The manual device: no thread. Pull renders `frames` frames into its own
// block (silence first) while started, and answers the block.
class ManualAudioDevice : public AudioDevice {
public:
    explicit ManualAudioDevice(const AudioDeviceFormat& wanted);
    ~ManualAudioDevice() override;
    bool Start(AudioDeviceRender render, void* user) override;
    void Stop() override;
    const float* Pull(int32_t frames);
    bool Lost() const override { return lost; }
    int32_t periodsPulled = 0;
    bool lost = false;

private:
    AudioDeviceRender m_render = nullptr;
    void* m_user = nullptr;
    float* m_block = nullptr;
    int32_t m_capacity = 0;
};

// Capture: the system's input devices by name, delivering interleaved float
// frames on the device's own thread.
using AudioCaptureSink = void (*)(void* user, const float* frames, int32_t count, int32_t channels);
class AudioCaptureDevice {
public:
    virtual ~AudioCaptureDevice() = default;
    virtual bool Start(AudioCaptureSink sink, void* user) = 0;
    // Stops delivering and waits until no delivery is under way.
    virtual void Stop() = 0;
    int32_t frequency = 0;
    int32_t channels = 0;
};
// Names of the capture devices the system offers now.
std::vector<std::string> AudioCapture_Enumerate();
// Opens a capture device by name; null when none has it or it cannot open.
AudioCaptureDevice* AudioCapture_Open(const char* name, int32_t frequency, int32_t channels);
