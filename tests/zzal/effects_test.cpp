// The effect processors on small interleaved blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zzal/zzal_effects.h"

namespace {

using namespace zzal;

constexpr double kPi = 3.14159265358979323846;

// A bitcrusher with gain 1, mix 1 and the given factor and resolution.
std::shared_ptr<AudioEffect> Crusher(double factor, double resolution) {
    const double p[5] = {0, 1, factor, resolution, 1};
    return CreateEffect(0, p, 48000, 2);
}

TEST(EffectsTest, FactoryMakesEveryKindAndNothingElse) {
    for (int32_t kind = 0; kind <= 11; ++kind) EXPECT_NE(CreateEffect(kind, nullptr, 48000, 2), nullptr) << kind;
    EXPECT_EQ(CreateEffect(-1, nullptr, 48000, 2), nullptr);
    EXPECT_EQ(CreateEffect(12, nullptr, 48000, 2), nullptr);
    // Ids come from one counter and grow.
    auto a = CreateEffect(2, nullptr, 48000, 2), b = CreateEffect(2, nullptr, 48000, 2);
    EXPECT_EQ(b->id, a->id + 1);
    // Bypass from any value: not-a-number and 0 are off, the rest clamps to on.
    const double on[2] = {0.4, 1}, off[2] = {NAN, 1};
    EXPECT_TRUE(CreateEffect(2, on, 48000, 2)->bypass);
    EXPECT_FALSE(CreateEffect(2, off, 48000, 2)->bypass);
}

TEST(EffectsTest, BitcrusherQuantisesHeldValuesAndResamplesByFactor) {
    auto e = Crusher(1, 2);
    // Stereo frame: 0.3 rounds to 0 with q = 1; -0.3 to -0.5 with q = 2.
    float block[2] = {0.3f, -0.3f};
    e->Process(block, 2, 1);
    EXPECT_FLOAT_EQ(block[0], 0.0f);
    EXPECT_FLOAT_EQ(block[1], -0.5f);
    // Factor 1 takes a new sample every frame; factor 3 holds the first for three frames.
    float ramp[4] = {-1.0f, -0.5f, 0.5f, 1.0f};
    auto one = Crusher(1, 16), three = Crusher(3, 16);
    float a[4], b[4];
    std::copy(ramp, ramp + 4, a);
    std::copy(ramp, ramp + 4, b);
    one->Process(a, 1, 4);
    three->Process(b, 1, 4);
    EXPECT_NEAR(a[2], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(b[1], -1.0f);
    EXPECT_FLOAT_EQ(b[2], -1.0f);
    EXPECT_FLOAT_EQ(b[3], 1.0f);
}

TEST(EffectsTest, GainUpdateIsImmediateWhileTheBitcrusherGainGlides) {
    GainEffect g(1.0);
    g.Update(1, 0.5);
    float x[1] = {1.0f};
    g.Process(x, 1, 1);
    EXPECT_FLOAT_EQ(x[0], 0.5f);
    // Gain stage: every channel, past the eighth too.
    float wide[10];
    std::fill(wide, wide + 10, 1.0f);
    g.Process(wide, 10, 1);
    EXPECT_FLOAT_EQ(wide[9], 0.5f);

    auto c = Crusher(1, 16);
    c->Update(1, 0.5);
    float y[1] = {0.5f};
    c->Process(y, 1, 1);
    const double expected = kEffectSmoothing * 1.0 + (1 - kEffectSmoothing) * 0.5;
    EXPECT_NEAR(kEffectSmoothing, 0.97416, 1e-5);
    EXPECT_NEAR(y[0], 0.5 * expected, 1.0 / 32768);
}

TEST(EffectsTest, DelayOfTimeZeroGivesThePreviousFrame) {
    const double p[4] = {0, 0, 0, 1};  // time 0, feedback 0, mix 1
    auto d = CreateEffect(1, p, 48000, 1);
    float block[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    d->Process(block, 1, 4);
    EXPECT_FLOAT_EQ(block[0], 0.0f);
    EXPECT_FLOAT_EQ(block[1], 0.1f);
    EXPECT_FLOAT_EQ(block[3], 0.3f);
    // The line holds five seconds plus one frame at the device rate.
    EXPECT_EQ(static_cast<DelayEffect&>(*d).line.Frames(), 1 + 5 * 48000);
}

TEST(EffectsTest, FilterFrequencyIsLimitedByTheRateNotTheTable) {
    const double p[3] = {0, 21000, 1};
    auto lp = CreateEffect(4, p, 44100, 2);
    EXPECT_DOUBLE_EQ(static_cast<BiquadEffect&>(*lp).frequency, 19845.0);
    lp->Update(1, 5);
    EXPECT_DOUBLE_EQ(static_cast<BiquadEffect&>(*lp).frequency, 10.0);
    lp->Update(1, NAN);
    EXPECT_DOUBLE_EQ(static_cast<BiquadEffect&>(*lp).frequency, 10.0);
}

// Steady-state amplitude of a sine at `hz` through the effect.
double AmplitudeThrough(AudioEffect& e, double hz) {
    const int32_t rate = 48000, frames = rate;
    std::vector<float> s(static_cast<size_t>(frames));
    for (int32_t t = 0; t < frames; ++t) s[size_t(t)] = float(0.1 * std::sin(2 * kPi * hz * t / rate));
    e.Process(s.data(), 1, frames);
    double peak = 0;
    for (int32_t t = frames / 2; t < frames; ++t) peak = std::max(peak, double(std::fabs(s[size_t(t)])));
    return peak / 0.1;
}

TEST(EffectsTest, EachBiquadHasTheTextbookMagnitudeAtItsFrequency) {
    struct Case {
        int32_t kind;
        double q, gain, magnitude;
    };
    // Pass filters: Q at the cutoff; peak: the gain; shelves: the square root of the gain.
    const Case cases[] = {{3, 1.5, 1, 1.5}, {4, 1.5, 1, 1.5}, {7, 2, 4, 4}, {8, 1, 4, 2}, {9, 1, 4, 2}};
    for (const Case& c : cases) {
        const double p[4] = {0, 1000, c.q, c.gain};
        auto e = CreateEffect(c.kind, p, 48000, 1);
        EXPECT_NEAR(AmplitudeThrough(*e, 1000), c.magnitude, 0.01 * c.magnitude) << c.kind;
    }
    // Bypassed: unchanged, yet the state runs.
    const double p[3] = {1, 1000, 1.5};
    auto lp = CreateEffect(4, p, 48000, 1);
    float x[2] = {1.0f, 0.0f};
    lp->Process(x, 1, 2);
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_NE(static_cast<BiquadEffect&>(*lp).y1[0], 0.0f);
}

TEST(EffectsTest, CompressorBelowItsThresholdKeepsEnvelopeZero) {
    auto c = CreateEffect(11, nullptr, 48000, 2);
    auto& comp = static_cast<CompressorEffect&>(*c);
    std::vector<float> s(200, 0.05f);  // below 0.125
    c->Process(s.data(), 2, 100);
    EXPECT_EQ(comp.envelope, 0.0);
    EXPECT_EQ(comp.lastReduction, 1.0);
    EXPECT_FLOAT_EQ(s[199], 0.05f);
    // Above it the envelope rises and the output falls.
    std::vector<float> loud(2000, 1.0f);
    c->Process(loud.data(), 2, 1000);
    EXPECT_GT(comp.envelope, 0.0);
    EXPECT_LT(loud[1999], 1.0f);
}

TEST(EffectsTest, TremoloShapeThreeSilencesTheFirstHalfSecond) {
    const double p[5] = {0, 1, 1, 0, 3};  // rate 1 Hz, intensity 1, offset 0, square
    auto t = CreateEffect(6, p, 48000, 1);
    std::vector<float> s(48000, 1.0f);
    t->Process(s.data(), 1, 48000);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[23800], 0.0f);
    EXPECT_EQ(s[24200], 1.0f);
    EXPECT_EQ(s[47000], 1.0f);
    // Offset 0.5 puts odd channels half a period ahead.
    const double q[5] = {0, 1, 1, 0.5, 3};
    auto st = CreateEffect(6, q, 48000, 2);
    float frame[2] = {1.0f, 1.0f};
    st->Process(frame, 2, 1);
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1], 1.0f);
}

TEST(EffectsTest, ReverbWithMixZeroPassesTheDryInputWhileItsCombsRun) {
    const double p[4] = {0, 0.7, 0.1, 0};
    auto r = CreateEffect(5, p, 48000, 2);
    std::vector<float> s(2000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(std::sin(double(i)));
    std::vector<float> dry = s;
    r->Process(s.data(), 2, 1000);
    EXPECT_EQ(s, dry);
    // Comb lengths scale with the rate; odd channels are 23 frames longer.
    auto& rev = static_cast<Reverb1Effect&>(*r);
    EXPECT_EQ(rev.channels[0].combs[0].length, 1215);  // round(1116 x 48000 / 44100)
    EXPECT_EQ(rev.channels[1].combs[0].length, 1240);
    EXPECT_NE(rev.channels[0].combs[0].index, 0);
    // With mix 1 a tail follows an impulse.
    r->Update(3, 1);
    std::vector<float> impulse(2 * 6000, 0.0f);
    impulse[0] = 1.0f;
    r->Process(impulse.data(), 2, 6000);
    float tail = 0;
    for (size_t i = 4000; i < impulse.size(); ++i) tail = std::max(tail, std::fabs(impulse[i]));
    EXPECT_GT(tail, 0.0f);
}

TEST(EffectsTest, EqRunsItsLiveBandsAndSkipsDestroyedOnes) {
    auto eq = std::make_shared<EQEffect>();
    auto half = std::make_shared<GainEffect>(0.5);
    {
        auto quarter = std::make_shared<GainEffect>(0.25);
        eq->SetSubEffect(0, half);
        eq->SetSubEffect(1, quarter);
        float x[1] = {1.0f};
        eq->Process(x, 1, 1);
        EXPECT_FLOAT_EQ(x[0], 0.125f);
    }
    float y[1] = {1.0f};
    eq->Process(y, 1, 1);
    EXPECT_FLOAT_EQ(y[0], 0.5f);  // the destroyed band is skipped
    eq->Update(0, 1);
    float z[1] = {1.0f};
    eq->Process(z, 1, 1);
    EXPECT_FLOAT_EQ(z[0], 1.0f);
}

}  // namespace
