// A started audio library on the manual device: the test pulls each period.
// Sounds are WAV images written by the data-file writer's small WAV maker.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "wadkit.h"
#include "zzal/zzal.h"
#include "zzal/zzal_internal.h"

class ZzalTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_current = this;
        AudioDevice_SetFactory(&ZzalTest::MakeDevice, this);
        ZZAL_SetAllocatorFunctions(nullptr);
        ZZAL_SetFilesystemFunctions(nullptr);
        ZZAL_SetMutexFunctions(nullptr);
        ZZAL_SetThreadFunctions(nullptr);
        static const ZZAL_LoggingFunctions kLog{&ZzalTest::Log};
        ZZAL_SetLoggingFunction(&kLog);
    }
    void TearDown() override {
        ZZAL_Quit();
        void* image = nullptr;
        while (ZZAL_GroupPopReleased(&image) == ZZAL_OK) {
        }
        AudioDevice_SetFactory(nullptr, nullptr);
        ZZAL_SetLoggingFunction(nullptr);
        s_current = nullptr;
    }

    // A {u32 length, bytes} block kept alive by the fixture.
    const uint8_t* Block(const std::vector<uint8_t>& bytes) {
        auto& b = m_blocks.emplace_back(4 + bytes.size());
        const uint32_t n = uint32_t(bytes.size());
        std::memcpy(b.data(), &n, 4);
        std::memcpy(b.data() + 4, bytes.data(), bytes.size());
        return b.data();
    }
    static std::vector<uint8_t> Wav(uint32_t frames, uint16_t channels = 1, uint32_t rate = 48000) {
        return Wad_MakeWav(rate, channels, 16, frames);
    }
    // An asset of the default group with its data; its slot.
    int32_t AddSound(const char* name, float duration, int32_t kind = 101, int32_t group = 0,
                     const std::vector<uint8_t>* wav = nullptr) {
        const int32_t index = m_nextIndex[group]++;
        ZZAL_AudioAssetDesc d{name, nullptr, kind, 1.0f, group, index, duration};
        int32_t slot = -1;
        EXPECT_EQ(ZZAL_AudioCreate(&d, &slot), ZZAL_OK);
        if (group == 0) {
            const std::vector<uint8_t> bytes = wav ? *wav : Wav(uint32_t(duration * 48000));
            EXPECT_EQ(ZZAL_GroupSetAssetData(0, index, Block(bytes)), ZZAL_OK);
        }
        return slot;
    }
    void CreateDefaultGroup() {
        int32_t id = -1;
        ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &id), ZZAL_OK);
        ASSERT_EQ(id, 0);
    }
    void Start() { ASSERT_EQ(ZZAL_Init(), ZZAL_OK); }
    void Period(int32_t frames = 480) {
        ASSERT_NE(m_device, nullptr);
        m_device->Pull(frames);
    }
    int32_t Play(int32_t sound, float priority = 1.0f, bool loop = false) {
        ZZAL_PlayParams p;
        ZZAL_PlayParamsInit(&p);
        p.sound = sound;
        p.priority = priority;
        p.loop = loop;
        int32_t voice = -2;
        EXPECT_EQ(ZZAL_AudioPlay(&p, &voice), ZZAL_OK);
        return voice;
    }
    std::vector<std::string> Logs() {
        std::lock_guard<std::mutex> hold(m_logLock);
        return m_logs;
    }
    void ClearLogs() {
        std::lock_guard<std::mutex> hold(m_logLock);
        m_logs.clear();
    }

    ManualAudioDevice* m_device = nullptr;

private:
    static AudioDevice* MakeDevice(const AudioDeviceFormat& wanted, void* user) {
        auto* d = new ManualAudioDevice(wanted);
        static_cast<ZzalTest*>(user)->m_device = d;
        return d;
    }
    static void Log(int, const char* text) {
        if (!s_current) return;
        std::lock_guard<std::mutex> hold(s_current->m_logLock);
        s_current->m_logs.emplace_back(text);
    }
    static inline ZzalTest* s_current = nullptr;
    std::mutex m_logLock;
    std::vector<std::string> m_logs;
    std::vector<std::vector<uint8_t>> m_blocks;
    int32_t m_nextIndex[8] = {};
};
