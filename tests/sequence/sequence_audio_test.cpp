// Audio-effect sub-tracks of a sequence's audio track on a running audio
// library (a manual device): the effects take the bus's slots from 7 down,
// their parameters follow the keys, and a ninth is refused with its message.
#include <gtest/gtest.h>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_structs.h"
#include "runner/code/error.h"
#include "runner/data/command_line.h"
#include "runner/sequence/sequence_eval.h"
#include "sequence/sequence_support.h"
#include "zzal/zzal.h"

namespace {

class SequenceAudio : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        AudioDevice_SetFactory(
            [](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); }, nullptr);
        g_RunSettings.audioOn = true;
        Error_SetThrowing(false);
        Error_ClearPending();
        int32_t group = -1;
        ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
        Audio_Init();
        Audio_SetThrowOnError(false);
    }
    void TearDown() override {
        if (roots) GC_PopRoots(roots);
        Audio_Reset();
        AudioDevice_SetFactory(nullptr, nullptr);
        Error_ClearPending();
        SequenceTest::TearDown();
    }

    // An audio track with `n` gain-effect sub-tracks keyed to `gain`.
    CSequenceAudioTrack* AudioTrackWithGains(int n, float gain) {
        auto* track = static_cast<CSequenceAudioTrack*>(SequenceTrack_New(SEQ_TRACK_AUDIO));
        GC_PushRoot(track);
        ++roots;
        for (int i = 0; i < n; ++i) {
            CSequenceBaseTrack* fx = SequenceTrack_New(SEQ_TRACK_AUDIO_EFFECT);
            fx->subType = 38;  // audioEffect_gain
            auto* map = new KeyframeChannelMap(8);
            for (int32_t ch = 0; ch < 2; ++ch) {
                auto* k = static_cast<CAudioEffectTrackKey*>(TrackKey_New(ESequenceKey::AudioEffect));
                k->channel = ch;
                k->value = ch == 0 ? 0 : gain;
                map->Insert(ch, k);
            }
            static_cast<CSequenceKeyedTrack*>(fx)->keyframeStore->AddKeyframe(0, 10, false, false, map);
            track->AddTrack(fx, true);
        }
        return track;
    }
    int32_t roots = 0;
};

TEST_F(SequenceAudio, EffectSubTracksFillTheBusFromSlotSevenDown) {
    CSequenceAudioTrack* track = AudioTrackWithGains(2, 0.25f);
    auto* node = new TrackEvalNode();
    GC_PushRoot(node);
    ++roots;
    Sequence_EvaluateParameterTracks(track, 1, 10, node, ~uint64_t(0));
    auto* bus = static_cast<AudioBusStruct*>(track->bus);
    ASSERT_NE(bus, nullptr);
    auto* first = static_cast<CSequenceAudioEffectTrack*>(track->firstChild);
    auto* second = static_cast<CSequenceAudioEffectTrack*>(track->firstChild->next);
    EXPECT_EQ(bus->GetEffect(7), first->effect);
    EXPECT_EQ(bus->GetEffect(6), second->effect);
    for (int32_t s = 5; s >= 0; --s) EXPECT_EQ(bus->GetEffect(s), nullptr) << s;
    EXPECT_DOUBLE_EQ(static_cast<AudioEffectStruct*>(first->effect)->values[1], 0.25);
    // Evaluated again, the effects keep their slots.
    Sequence_EvaluateParameterTracks(track, 2, 10, node, ~uint64_t(0));
    EXPECT_EQ(bus->GetEffect(7), first->effect);
    EXPECT_EQ(bus->GetEffect(5), nullptr);
    EXPECT_FALSE(Error_Pending());
}

TEST_F(SequenceAudio, ANinthEffectIsRefusedWithItsMessage) {
    CSequenceAudioTrack* track = AudioTrackWithGains(9, 1);
    auto* node = new TrackEvalNode();
    GC_PushRoot(node);
    ++roots;
    Sequence_EvaluateParameterTracks(track, 1, 10, node, ~uint64_t(0));
    EXPECT_TRUE(Error_Pending());
    EXPECT_NE(std::string(Error_LastText()).find("Failed to push effect to bus. Audio tracks cannot hold more than 8 "
                                                 "audio effect tracks"),
              std::string::npos)
        << Error_LastText();
}

}  // namespace
