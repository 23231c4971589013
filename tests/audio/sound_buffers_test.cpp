// Buffer sounds and play queues as scripts make them: the argument checks in
// their order, and the reference a buffer keeps while sounds use it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_sound_buffers.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_functions.h"
#include "runner/io/buffer_table.h"
#include "support/builtin_call.h"
#include "support/values.h"
#include "zzal/zzal.h"

namespace {

class SoundBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevice_SetFactory(
            [](const AudioDeviceFormat& s, void* self) -> AudioDevice* {
                auto* d = new ManualAudioDevice(s);
                static_cast<SoundBuffersTest*>(self)->device = d;
                return d;
            },
            this);
        g_RunSettings.audioOn = true;
        Error_SetThrowing(false);
        Error_ClearPending();
        int32_t id = -1;
        if (!Function_Find("audio_create_buffer_sound", &id)) AudioFunctions_Register();
        if (!Function_Find("buffer_resize", &id)) BufferFunctions_Register();
        int32_t group = -1;
        ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
        Audio_Init();
    }
    void TearDown() override {
        Audio_Reset();
        for (int32_t id : buffers) Buffer_Free(id);
        AudioDevice_SetFactory(nullptr, nullptr);
        Error_ClearPending();
    }
    int32_t MakeBuffer(int32_t type, uint32_t used) {
        const int32_t id = Buffer_Create(4096, type, 1);
        Buffer_Get(id)->usedSize = used;
        buffers.push_back(id);
        return id;
    }
    std::vector<int32_t> buffers;
    ManualAudioDevice* device = nullptr;
};

TEST_F(SoundBuffersTest, CreateBufferSoundChecksInItsOrder) {
    const int32_t fixed = MakeBuffer(0, 100);
    const int32_t grow = MakeBuffer(1, 100);
    const int32_t empty = MakeBuffer(0, 0);
    const char* const p = "audio_create_buffer_sound: ";
    struct Case {
        int32_t buffer, format, rate, offset, length, channels;
        std::string error;
    } cases[] = {
        {999, 4, 44100, 0, 10, 0, "invalid buffer id: 999"},
        {grow, 7, 100, -1, 0, 9, "unsupported buffer type (buffer_grow)"},  // before the format
        {empty, 4, 44100, 0, 10, 0, "buffer with index " + std::to_string(empty) + " is empty"},
        {fixed, 2, 44100, 0, 10, 0, "unsupported format (use buffer_u8 or buffer_s16)"},
        {fixed, 4, 4000, 0, 10, 0, "unsupported sample rate (use a value between 8kHz and 48kHz)"},
        {fixed, 4, 44100, -1, 10, 0, "offset cannot be a negative value"},
        {fixed, 4, 44100, 60, 50, 0, "not enough data in buffer to create sound with offset 60 length 50"},
        {fixed, 1, 44100, 10, 0x7FFFFFFF, 0, "not enough data in buffer to create sound with offset 10 length 2147483647"},
        {fixed, 4, 44100, 0, 0, 3, "channels should be audio_mono, audio_stereo, or audio_3d"},
        {fixed, 4, 44100, 0, 0, 1, "length must be greater than zero"},
    };
    for (const Case& c : cases) {
        std::string error;
        HeldValue r = CallBuiltinReportingValues(
            "audio_create_buffer_sound",
            {Real(c.buffer), Real(c.format), Real(c.rate), Real(c.offset), Real(c.length),
             Real(c.channels)},
            &error);
        EXPECT_EQ(error, p + c.error + "\n") << c.error;
        EXPECT_EQ(r.kind, KIND_REF);
        EXPECT_EQ(int32_t(r.i64 & 0xFFFFFFFF), -1) << c.error;
    }
    const char* const q = "audio_queue_sound: ";
    std::string error;
    CallBuiltinReportingValues("audio_queue_sound", {Real(200000), Real(fixed), Real(10), Real(0x7FFFFFFF)},
                               &error);
    EXPECT_EQ(error, std::string(q) + "not enough data in buffer to queue sound with offset 10 and length 2147483647\n");
    CallBuiltinReportingValues("audio_create_play_queue", {Real(4), Real(44100), Real(3)}, &error);
    EXPECT_EQ(error, "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n");
}

TEST_F(SoundBuffersTest, ABufferKeepsAReferencePerSoundUntilTheSoundGoesOrIsPlayed) {
    const int32_t id = MakeBuffer(0, 4000);
    IBuffer* b = Buffer_Get(id);
    const int32_t sound = Audio_BufferSoundCreate(id, 4, 48000, 0, 960, 0);
    ASSERT_EQ(sound, 100000);
    const int32_t queue = Audio_QueueCreate(4, 48000, 0, 1);
    ASSERT_EQ(queue, 200000);
    EXPECT_GE(Audio_QueueBuffer(queue, id, 0, 960), 400001);
    EXPECT_GE(Audio_QueueBuffer(queue, id, 960, 960), 400001);
    EXPECT_EQ(b->refCount, 3);
    EXPECT_EQ(Audio_QueueGetNumBuffers(queue), 2);
    EXPECT_TRUE(Audio_BufferSoundFree(sound));
    EXPECT_EQ(b->refCount, 2);
    EXPECT_EQ(Buffer_DeleteUnlessInUse(id), 2);  // buffer_delete refuses while the queue holds it
    // Nor may it move the memory the queued sounds play from.
    RValue ref;
    RValue_InitRef(&ref, REFTYPE_BUFFER, id);
    HeldValue ignored = CallBuiltinReportingValues("buffer_resize", {ref, Real(16)});
    EXPECT_EQ(Buffer_Get(id)->size, 4096u);
    SoundPlayParams p;
    p.sound = queue;
    ASSERT_GE(Audio_SoundPlay(p), 400001);
    for (int i = 0; i < 3; ++i) device->Pull(480);
    Audio_Tick();
    EXPECT_EQ(b->refCount, 0);
    // A queue freed with buffers left lets them go in the same frame.
    EXPECT_GE(Audio_QueueBuffer(queue, id, 0, 960), 400001);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_TRUE(Audio_QueueFree(queue));
    EXPECT_EQ(b->refCount, 0);
    // A queue without events (the video player's) lets its buffers go too.
    const int32_t quiet = Audio_QueueCreate(1, 22050, 1, 0);
    EXPECT_GE(Audio_QueueBuffer(quiet, id, 0, 100), 400001);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_TRUE(Audio_QueueFree(quiet));
    EXPECT_EQ(b->refCount, 0);
}

}  // namespace
