// Source gains (distance models, cone, Doppler, panning), speaker layouts and
// the layout string, and the device name query.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "zzal/zzal_mix.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

OutputDevice Device(int32_t format) {
    OutputDevice d;
    d.format = format;
    ComputeSpeakerLayout(&d);
    return d;
}

TEST(SourceGains, DistanceModels) {
    struct Case {
        const char* what;
        uint32_t model;
        float dist, ref, max, rolloff, want;
    };
    const Case cases[] = {
        {"inverse clamped at 2", 0xD002, 2.0f, 1.0f, FLT_MAX, 1.0f, 0.5f},
        {"inverse clamped inside the reference", 0xD002, 0.5f, 1.0f, FLT_MAX, 1.0f, 1.0f},
        {"inverse clamped, reference past the maximum", 0xD002, 5.0f, 10.0f, 2.0f, 1.0f, 1.0f},
        {"inverse unclamped inside the reference", 0xD001, 0.5f, 1.0f, FLT_MAX, 1.0f, 2.0f},
        {"linear with ref = max", 0xD003, 50.0f, 10.0f, 10.0f, 1.0f, 1.0f},
        {"linear halfway", 0xD004, 15.0f, 10.0f, 20.0f, 1.0f, 0.5f},
        {"exponent, rolloff 2 at twice the reference", 0xD005, 2.0f, 1.0f, FLT_MAX, 2.0f, 0.25f},
        {"exponent clamped at the maximum", 0xD006, 8.0f, 1.0f, 4.0f, 1.0f, 0.25f},
        {"no model", 0, 100.0f, 1.0f, 2.0f, 1.0f, 1.0f},
        {"inverse with reference 0", 0xD001, 3.0f, 0.0f, 10.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(DistanceAttenuation(c.model, c.dist, c.ref, c.max, c.rolloff), c.want) << c.what;
}

class GainStep : public ::testing::Test {
protected:
    MixerGains Run(float gain = 1.0f, bool pan = true) {
        MixerGains g;
        ComputeSourceGains(device, context, source, gain, pan, &g);
        return g;
    }
    OutputDevice device = Device(0x10011);
    AudioContext context;
    ALsource source;
};

TEST_F(GainStep, MinimumGainAndAnUnclampedSourceGain) {
    source.direct = true;
    source.position[0] = 8.0f;  // inverse clamped: 1/8
    source.minGain = 0.2f;
    context.listenerGain = 0.5f;
    EXPECT_FLOAT_EQ(Run().gains[0], 0.1f);  // 0.2 x the listener gain
    source.minGain = 0.0f;
    source.position[0] = 0.0f;
    context.listenerGain = 1.0f;
    const MixerGains g = Run(2.0f);
    EXPECT_FLOAT_EQ(g.gains[0], 2.0f);  // the maximum gain 1 does not limit it
    EXPECT_FLOAT_EQ(g.gains[1], 2.0f);
    EXPECT_FLOAT_EQ(g.pitchShift, 1.0f);
}

TEST_F(GainStep, Doppler) {
    source.position[0] = 10.0f;
    source.velocity[0] = -context.speedOfSound / 2;  // towards the listener
    EXPECT_FLOAT_EQ(Run().pitchShift, 2.0f);
    source.doppler = 0.0f;
    EXPECT_FLOAT_EQ(Run().pitchShift, 1.0f);
    source.doppler = 1.0f;
    context.dopplerFactor = 0.0f;
    EXPECT_FLOAT_EQ(Run().pitchShift, 1.0f);
}

TEST_F(GainStep, ASourceAtTheListenerIsSpreadEvenly) {
    for (int32_t format : {0x10011, 0x1206, 0x120C}) {
        device = Device(format);
        source.headRelative = true;
        const MixerGains g = Run(0.8f);
        const float even = 0.8f / std::sqrt(float(device.channels));
        for (int32_t c = 0; c < device.channels; ++c)
            EXPECT_FLOAT_EQ(g.gains[c], device.speakers[c] == kSpeakerLfe ? 0.8f : even) << format << " " << c;
    }
}

TEST_F(GainStep, PanningFollowsTheTableAndIsOffWithoutTheFlag) {
    source.headRelative = true;
    source.position[0] = 5.0f;  // straight right, at 5 x the reference
    MixerGains g = Run();
    EXPECT_FLOAT_EQ(g.gains[0], 0.0f);
    EXPECT_FLOAT_EQ(g.gains[1], 0.2f);  // inverse clamped 1/5, all right
    g = Run(1.0f, false);
    EXPECT_FLOAT_EQ(g.gains[0], 0.2f);
    EXPECT_FLOAT_EQ(g.gains[1], 0.2f);
}

TEST_F(GainStep, ACone) {
    source.headRelative = true;
    source.position[2] = -2.0f;  // ahead
    source.referenceDistance = 2.0f;
    source.direction[2] = -1.0f;  // pointing away: 180 degrees off the listener
    source.coneInner = 90.0f;
    source.coneOuter = 270.0f;
    source.coneOuterGain = 0.0f;
    source.direct = true;
    EXPECT_FLOAT_EQ(Run().gains[0], 0.5f);  // halfway through the cone's edge
    source.coneOuter = 120.0f;
    EXPECT_FLOAT_EQ(Run().gains[0], 0.0f);
}

TEST(PanIndex, Diamond) {
    EXPECT_EQ(PanIndex(0, -1), 0);
    EXPECT_EQ(PanIndex(1, 0), 128);
    EXPECT_EQ(PanIndex(0, 1), 256);
    EXPECT_EQ(PanIndex(-1, 0), 384);
    EXPECT_EQ(PanIndex(0, 0), 0);
    EXPECT_EQ(PanIndex(1, -1), 64);
}

TEST(SpeakerLayouts, PanTables) {
    const OutputDevice stereo = Device(0x10011);
    EXPECT_FLOAT_EQ(stereo.pan[0][0], 0.7071068f);
    EXPECT_FLOAT_EQ(stereo.pan[0][1], 0.7071068f);
    EXPECT_NEAR(stereo.pan[256][0], stereo.pan[256][1], 1e-6);  // behind: equal, through the back
    EXPECT_EQ(stereo.channels, 2);

    const OutputDevice mono = Device(0x1101);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.speakers[0], 2);
    for (int k = 0; k < kPanRows; ++k)
        for (int s = 0; s < 9; ++s) ASSERT_EQ(mono.pan[k][s], s == 2 ? 1.0f : 0.0f) << k << " " << s;

    const OutputDevice five = Device(0x120C);
    EXPECT_EQ(five.channels, 6);
    for (int k = 0; k < kPanRows; ++k) ASSERT_EQ(five.pan[k][kSpeakerLfe], 0.0f) << k;
    const int32_t order[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(five.speakers[i], order[i]);

    const OutputDevice six = Device(0x120F);
    const int32_t sixOrder[7] = {0, 1, 2, 3, 6, 7, 8};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(six.speakers[i], sixOrder[i]);
    // Between back centre (+180) and side left (-90): row 320 is -135 degrees.
    EXPECT_GT(six.pan[320][6], 0.0f);
    EXPECT_GT(six.pan[320][7], 0.0f);
    EXPECT_EQ(six.pan[320][0], 0.0f);

    OutputDevice unknown;
    unknown.format = 0x4242;
    unknown.channels = 3;
    ComputeSpeakerLayout(&unknown);
    EXPECT_EQ(unknown.channels, 3);
    EXPECT_EQ(unknown.pan[0][0], 0.0f);
}

const char* g_layout = "";
const char* LayoutLookup(const char* key) { return std::strcmp(key, "layout") == 0 ? g_layout : nullptr; }

TEST_F(ZzalTest, LayoutString) {
    Config_SetLookup(LayoutLookup);
    struct Case {
        const char* text;
        float frontRightAtRight;  // gain of fr straight right (row 128)
        const char* log;
    };
    const Case cases[] = {
        {"", 1.0f, nullptr},
        {"fl=-60, fr=60", 0.98078525f, nullptr},
        {"front-left = -60,,fr=60", 0.98078525f, nullptr},
        {"fl=200", 1.0f, "Invalid angle for speaker \"fl\": 200\n"},
        {"zz=10", 1.0f, "Unknown speaker for layout: \"zz\"\n"},
    };
    for (const Case& c : cases) {
        g_layout = c.text;
        ClearLogs();
        const OutputDevice d = Device(0x10011);
        EXPECT_NEAR(d.pan[128][1], c.frontRightAtRight, 1e-6) << c.text;
        if (c.log) {
            ASSERT_EQ(Logs().size(), 1u) << c.text;
            EXPECT_EQ(Logs()[0], c.log);
        } else {
            EXPECT_TRUE(Logs().empty()) << c.text;
        }
    }
    Config_SetLookup(nullptr);
}

TEST_F(ZzalTest, DeviceNameQuery) {
    OutputDevice d;
    EXPECT_STREQ(DeviceGetString(&d, 0x1005), "ZZOpenAL Device");
    EXPECT_EQ(DeviceGetString(nullptr, 0x1005), nullptr);
    ClearLogs();
    EXPECT_EQ(DeviceGetString(&d, 0x1234), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "ZZOpenAl zzalcGetIntegerv currently does not support parameter 4660\n");
}

}  // namespace

namespace {

TEST_F(ZzalTest, ListenerSetters) {
    Start();
    AudioContext& c = *g_context;
    SetListenerVector(0x1004, 1, 2, 3);
    EXPECT_EQ(c.listenerPosition[2], 3.0f);
    SetListenerVector(0x1006, 4, 5, 6);
    EXPECT_EQ(c.listenerVelocity[0], 4.0f);
    EXPECT_EQ(TakeError(), 0u);
    struct Case {
        const char* what;
        void (*call)();
        uint32_t error;
    };
    const Case cases[] = {
        {"vector of another code", [] { SetListenerVector(0x100A, 0, 0, 0); }, kInvalidEnum},
        {"negative gain", [] { SetListenerFloat(0x100A, -0.5f); }, kInvalidValue},
        {"float of another code", [] { SetListenerFloat(0x1004, 1.0f); }, kInvalidEnum},
        {"values of another code", [] { const float v[6] = {}; SetListenerValues(0x2000, v); }, kInvalidEnum},
    };
    for (const Case& k : cases) {
        c.lastError = 0;
        k.call();
        EXPECT_EQ(c.lastError, k.error) << k.what;
        EXPECT_EQ(TakeError(), k.error) << k.what;
    }
    EXPECT_EQ(c.listenerGain, 1.0f);  // the refused values changed nothing
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    SetListenerValues(0x100F, orientation);
    EXPECT_EQ(c.listenerAt[2], 1.0f);
    EXPECT_EQ(c.listenerUp[1], 1.0f);
    const float gain[1] = {0.25f};
    SetListenerValues(0x100A, gain);
    EXPECT_EQ(c.listenerGain, 0.25f);
}

}  // namespace
