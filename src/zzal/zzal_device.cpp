// Output devices: the system's, else the null device; the device-change
// flags the library tick reads; the device layer's two query calls.
#include <atomic>
#include <string>
#include <vector>

#include "zzal/zzal_mix.h"

namespace zzal {

namespace {

// 1: nothing pending. A lost or changed device sets 0; the tick sets 1 again.
std::atomic<int32_t> g_changePending{1};
std::atomic<bool> g_firstDevice{true};

void Render(void* user, float* out, int32_t frames) {
    auto* d = static_cast<OutputDevice*>(user);
    CatchUpAfterDeviceSwitch(d, frames);
    MixPeriod(d, out, frames, true);
    AdvanceSources(d, frames);
}

OutputDevice* Wrap(AudioDevice* sink, bool null) {
    auto* d = new OutputDevice;
    d->sink = sink;
    d->null = null;
    d->frequency = uint32_t(sink->frequency);
    d->updateSize = uint32_t(sink->periodFrames);
    d->listenerMask = sink->listenerMask;
    d->format = FormatFor(sink->channels, 4);
    d->resync = !g_firstDevice.load();
    ComputeSpeakerLayout(d);
    return d;
}

}  // namespace

OutputDevice* OpenOutputDevice() {
    const AudioDeviceFormat wanted{};
    AudioDevice* sink = AudioDevice_OpenOutput(wanted);
    // The mixer only writes float with 1, 2, 4, 6, 7 or 8 channels.
    if (sink && FormatFor(sink->channels, 4) < 0) {
        delete sink;
        sink = nullptr;
    }
    if (sink) return Wrap(sink, false);
    Log(3, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    Log(3, "Note: No audio will be heard.\n");
    return Wrap(AudioDevice_CreateNull(wanted), true);
}

bool StartOutputDevice(OutputDevice* d) { return d && d->sink && d->sink->Start(Render, d); }

void CloseOutputDevice(OutputDevice* d) {
    if (!d) return;
    if (d->sink) {
        d->sink->Stop();
        delete d->sink;
    }
    delete d;
}

void RaiseDeviceChange() {
    g_changePending.store(0);
    g_firstDevice.store(false);
}

bool IsDeviceChangePending() { return g_changePending.exchange(1) == 0; }

}  // namespace zzal

namespace zzal {

void DeviceFlags_Reset() {
    g_changePending.store(1);
    g_firstDevice.store(true);
}

const char* DeviceGetString(const OutputDevice* device, uint32_t code) {
    static thread_local std::string s_names;
    if (code == 0x310) {
        if (device) {
            Log(1, "ZZOpenAl zzalcGetString currently does not support getting the name of a device\n");
            return nullptr;
        }
        s_names.clear();
        const std::vector<std::string> names = AudioCapture_Enumerate();
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (s_names.size() + name.size() + 1 >= 1024) {
                Log(2, "out of space for device string %d\n", int32_t(i));
                break;
            }
            s_names.append(name);
            s_names.push_back('\0');
        }
        s_names.push_back('\0');
        return s_names.data();
    }
    if (code == 0x1005) return device ? "ZZOpenAL Device" : nullptr;
    Log(1, "ZZOpenAl zzalcGetIntegerv currently does not support parameter %d\n", int32_t(code));
    return nullptr;
}

}  // namespace zzal
