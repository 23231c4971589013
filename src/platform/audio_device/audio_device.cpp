#include "platform/audio_device/audio_device.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_factoryLock;
AudioDeviceFactory g_factory = nullptr;
void* g_factoryUser = nullptr;
}  // namespace

void AudioDevice_SetFactory(AudioDeviceFactory factory, void* user) {
    std::lock_guard<std::mutex> hold(g_factoryLock);
    g_factory = factory;
    g_factoryUser = user;
}

AudioDevice* AudioDevice_OpenOutput(const AudioDeviceFormat& wanted) {
    AudioDeviceFactory factory;
    void* user;
    {
        std::lock_guard<std::mutex> hold(g_factoryLock);
        factory = g_factory;
        user = g_factoryUser;
    }
    if (factory)
        if (AudioDevice* d = factory(wanted, user)) return d;
    return AudioDevice_CreateSdl(wanted);
}

ManualAudioDevice::ManualAudioDevice(const AudioDeviceFormat& wanted) {
    frequency = wanted.frequency;
    channels = wanted.channels > 0 ? wanted.channels : 2;
    periodFrames = wanted.periodFrames;
    name = "manual";
}

ManualAudioDevice::~ManualAudioDevice() { std::free(m_block); }

bool ManualAudioDevice::Start(AudioDeviceRender render, void* user) {
    m_render = render;
    m_user = user;
    return true;
}

void ManualAudioDevice::Stop() {
    m_render = nullptr;
    m_user = nullptr;
}

const float* ManualAudioDevice::Pull(int32_t frames) {
    if (frames < 1) frames = 1;
    const int32_t need = frames * channels;
    if (need > m_capacity) {
        std::free(m_block);
        m_block = static_cast<float*>(std::malloc(sizeof(float) * size_t(need)));
        m_capacity = need;
    }
    std::memset(m_block, 0, sizeof(float) * size_t(need));
    if (m_render) {
        m_render(m_user, m_block, frames);
        ++periodsPulled;
    }
    return m_block;
}
