// Audio-effect sub-tracks of a sequence's audio track on a running audio
// library (a manual device): the effects take the bus's slots from 7 down,
// their parameters follow the keys, and a ninth is refused with its message.
#include <gtest/gtest.h>

#include "platform/audio_device/audio_device.h"
#include <cstring>
#include <vector>

#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/room/layer.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/audio/audio_structs.h"
#include "runner/code/error.h"
#include "runner/data/command_line.h"
#include "runner/sequence/sequence_eval.h"
#include "sequence/sequence_support.h"
#include "wadkit.h"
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
        // Sound 0: a second of 48 kHz mono.
        ZZAL_AudioAssetDesc d{"snd", nullptr, 101, 1.0f, 0, 0, 1.0f};
        int32_t sound = -1;
        ASSERT_EQ(ZZAL_AudioCreate(&d, &sound), ZZAL_OK);
        const std::vector<uint8_t> wav = Wad_MakeWav(48000, 1, 16, 48000);
        block.resize(4 + wav.size());
        const uint32_t n = uint32_t(wav.size());
        std::memcpy(block.data(), &n, 4);
        std::memcpy(block.data() + 4, wav.data(), wav.size());
        ASSERT_EQ(ZZAL_GroupSetAssetData(0, 0, block.data()), ZZAL_OK);
        Audio_Init();
        Audio_SetThrowOnError(false);
    }
    void TearDown() override {
        SequenceInstances::Reset();
        SequenceManager::Reset();
        if (element) CLayerElementPool_Return(element);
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
    std::vector<uint8_t> block;
    CLayerSequenceElement* element = nullptr;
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

TEST_F(SequenceAudio, KeysPlayPauseResumeAndRestartOnTheirEmitters) {
    auto* seq = new CSequence();
    GC_PushRoot(seq);
    ++roots;
    seq->length = 120;
    seq->playbackSpeed = 30;
    SequenceManager::SetSequence(-1, seq);
    auto* track = static_cast<CSequenceAudioTrack*>(SequenceTrack_New(SEQ_TRACK_AUDIO));
    seq->AddTrack(track, true);
    auto* map = new KeyframeChannelMap(8);
    auto* k = static_cast<CAudioTrackKey*>(TrackKey_New(ESequenceKey::Audio));
    k->channel = 0;
    k->soundIndex = 0;
    map->Insert(0, k);
    ASSERT_TRUE(track->keyframeStore->AddKeyframe(0, 60, false, false, map));
    CSequenceBaseTrack* gain = SequenceTrack_New(SEQ_TRACK_REAL);
    gain->subType = PARAM_GAIN;
    auto* gmap = new KeyframeChannelMap(8);
    auto* gk = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
    gk->channel = 0;
    gk->value = 0.5f;
    gmap->Insert(0, gk);
    static_cast<CSequenceKeyedTrack*>(gain)->keyframeStore->AddKeyframe(0, 120, false, false, gmap);
    track->AddTrack(gain, true);

    element = LayerManager_NewSequenceElement();
    CSequenceInstance* inst = SequenceInstances::Create();
    inst->sequence = seq->index;
    inst->volume = 0.5f;
    inst->headPosition = 30;
    element->sequence = seq->index;
    element->sequenceInstance = inst->tableIndex;
    SequenceManager_UpdateInstance(element, false);
    ASSERT_EQ(inst->sounds.entries.size(), 1u);
    const SoundSlot& slot = inst->sounds.entries[0].second;
    const int32_t first = slot.sound;
    ASSERT_GE(first, 0);
    EXPECT_TRUE(Audio_SoundIsPlaying(first));
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(slot.emitter), 0.25f) << "track gain x instance volume x sequence volume";
    // Paused, the sound pauses; played again, the same sound resumes.
    inst->Pause();
    EXPECT_TRUE(Audio_SoundIsPaused(first));
    inst->Play();
    EXPECT_FALSE(Audio_SoundIsPaused(first));
    SequenceManager_UpdateInstance(element, false);
    EXPECT_EQ(slot.sound, first);
    // Reversed, it starts again.
    inst->headDirection = -1;
    SequenceManager_UpdateInstance(element, false);
    EXPECT_NE(slot.sound, first);
    EXPECT_GE(slot.sound, 0);
    // Past the key's end it stops.
    inst->headDirection = 1;
    inst->headPosition = 70;
    SequenceManager_UpdateInstance(element, false);
    EXPECT_EQ(slot.sound, -1);
    // Destroyed with its instance, the emitter goes.
    const int32_t emitter = slot.emitter;
    SequenceInstances::Destroy(inst);
    EXPECT_FALSE(Audio_EmitterExists(emitter));
}

}  // namespace
