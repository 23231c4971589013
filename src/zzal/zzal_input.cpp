// Audio input: the capture devices' names, one input per open device under a
// small handle (released handles are handed out again), and the reads the
// host polls at 16 kHz, mono, 16-bit.
#include <map>
#include <string>
#include <vector>

#include "zzal/zzal_capture.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_queue.h"

namespace zzal {
namespace {

struct AudioInput {
    std::string name;
    CaptureDevice* device = nullptr;
    bool capturing = false;
};

std::vector<std::string> g_devices;
std::map<int32_t, AudioInput*> g_inputs;
std::vector<int32_t> g_releasedHandles;
int32_t g_nextHandle = 0;

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }
uint32_t NotActive() { return Fail(ZZAL_NO_OBJECT, "Handle did not map to an active audio input\n"); }

// The stored list changes only when the system's does, so indices stay put.
void RefreshDevices() {
    const char* list = DeviceGetString(nullptr, 0x310);
    if (!list) {
        g_devices.clear();
        return;
    }
    std::vector<std::string> now;
    for (const char* p = list; *p; p += now.back().size() + 1) now.emplace_back(p);
    if (now != g_devices) g_devices.swap(now);
}

AudioInput* Capturing(int32_t handle) {
    auto it = g_inputs.find(handle);
    return it != g_inputs.end() && it->second->capturing ? it->second : nullptr;
}

int32_t TakeHandle() {
    if (g_releasedHandles.empty()) return g_nextHandle++;
    const int32_t h = g_releasedHandles.back();
    g_releasedHandles.pop_back();
    return h;
}

// The input goes with its capture device and the device's thread.
void Remove(int32_t handle) {
    auto it = g_inputs.find(handle);
    if (it == g_inputs.end()) return;
    delete it->second->device;
    delete it->second;
    g_inputs.erase(it);
    g_releasedHandles.push_back(handle);
}

}  // namespace

void Inputs_StopAll() {
    for (auto& [handle, input] : g_inputs) {
        if (input->capturing && input->device) input->device->Stop();
        delete input->device;
        delete input;
    }
    g_inputs.clear();
    g_releasedHandles.clear();
    g_nextHandle = 0;
    g_devices.clear();
}

}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_InputGetCount(int32_t* count) {
    if (!count) return NullPointer();
    RefreshDevices();
    *count = int32_t(g_devices.size());
    return ZZAL_OK;
}

uint32_t ZZAL_InputGetName(int32_t device, const char** text) {
    if (!text) return NullPointer();
    RefreshDevices();
    if (device < 0 || size_t(device) >= g_devices.size())
        return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio input device\n");
    *text = g_devices[size_t(device)].c_str();
    return ZZAL_OK;
}

uint32_t ZZAL_InputStart(int32_t device, int32_t* handle) {
    if (!handle) return NullPointer();
    RefreshDevices();
    if (device < 0 || size_t(device) >= g_devices.size())
        return Fail(ZZAL_NO_OBJECT, "Index does not map to an existing audio input device\n");
    const std::string& name = g_devices[size_t(device)];
    int32_t h = -1;
    for (auto& [k, input] : g_inputs)
        if (input->name == name) h = k;
    if (h < 0) {
        h = TakeHandle();
        auto* input = new AudioInput;
        input->name = name;
        input->device = OpenCaptureDevice(name.c_str());
        if (!input->device) Log(2, "Error: Unable to open audio input device '%s'\n", name.c_str());
        g_inputs[h] = input;
        if (!input->device) {
            Remove(h);
            return Fail(ZZAL_FAILED, "Failed to open audio input device\n");
        }
    }
    AudioInput* input = g_inputs[h];
    if (input->capturing) return Fail(ZZAL_NOT_ALLOWED, "Audio input device is already active\n");
    if (!input->device) {
        Log(2, "Error: Unable to capture from audio input device '%s'\n", name.c_str());
        return Fail(ZZAL_FAILED, "Failed to start audio input device\n");
    }
    input->device->Start();
    input->capturing = true;
    *handle = h;
    return ZZAL_OK;
}

uint32_t ZZAL_InputStop(int32_t handle) {
    AudioInput* input = Capturing(handle);
    if (!input) return NotActive();
    input->device->Stop();
    input->capturing = false;
    Remove(handle);
    return ZZAL_OK;
}

uint32_t ZZAL_InputGetNumActive(int32_t* count) {
    if (!count) return NullPointer();
    *count = int32_t(g_inputs.size());
    return ZZAL_OK;
}

uint32_t ZZAL_InputGetAvailable(int32_t handle, int32_t* bytes) {
    if (!bytes) return NullPointer();
    AudioInput* input = Capturing(handle);
    if (!input) return NotActive();
    int32_t samples = 0;
    DeviceGetInteger(input->device, 0x312, 1, &samples);
    *bytes = samples * 2;
    return ZZAL_OK;
}

uint32_t ZZAL_InputRead(int32_t handle, void* destination, int32_t bytes) {
    if (!destination) return NullPointer();
    if (bytes < 0) return Fail(ZZAL_OUT_OF_RANGE, "Requested audio input data size cannot be less than 0\n");
    if (bytes % 2 != 0) return Fail(ZZAL_OUT_OF_RANGE, "Requested audio input data size must be a multiple of 2\n");
    AudioInput* input = Capturing(handle);
    if (!input) return NotActive();
    if (bytes > 0) input->device->Samples(destination, bytes / 2);
    return ZZAL_OK;
}
