// The effect processors a bus runs: one class per kind, made by CreateEffect
// (zzal_mix.h) from a kind number and its parameter block. Parameter index 0
// is always bypass; a bypassed effect keeps its state moving and leaves the
// samples alone. Process runs on the device thread under the bus graph's lock.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "zzal/zzal_mix.h"

namespace zzal {

// The per-frame smoothing factor of gains that glide: e^(-pi/120), pi/120 in single precision.
extern const double kEffectSmoothing;
// A parameter brought into [lo, hi]; not-a-number becomes lo.
double ClampParameter(double v, double lo, double hi);
bool BypassFrom(double v);

// A value that moves to a new target over 720 frames (single precision).
struct EffectRamp {
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int32_t remaining = 0;
    void Init(float v) {
        current = target = v;
        step = 0.0f;
        remaining = 0;
    }
    void Set(float v) {
        target = v;
        remaining = 720;
        step = (target - current) / 720.0f;
    }
    float Next() {
        if (remaining > 0) {
            --remaining;
            current += step;
            if (remaining == 0) {
                current = target;
                step = 0.0f;
            }
        }
        return current;
    }
};

// A value that glides towards its target once per frame.
struct EffectSmoothed {
    double target = 1.0, current = 1.0;
    void Init(double v) { target = current = v; }
    double Next() {
        current = kEffectSmoothing * current + (1.0 - kEffectSmoothing) * target;
        return current;
    }
};

class BitcrusherEffect : public AudioEffect {
public:
    explicit BitcrusherEffect(const double* p);
    void Reset(int32_t, int32_t) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    EffectSmoothed gain;
    int32_t factor = 20, resolution = 8;
    EffectRamp mix;
    double held[8] = {};
    int32_t counter = 0;
};

class DelayEffect : public AudioEffect {
public:
    DelayEffect(const double* p, int32_t rate, int32_t channels);
    void Reset(int32_t rate, int32_t channels) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    EffectRamp time, feedback, mix;
    int32_t rate = 48000;
    AudioBuffer line;
    std::vector<int32_t> positions;
};

// The five biquads share one class; the kind picks the coefficient formula.
class BiquadEffect : public AudioEffect {
public:
    BiquadEffect(int32_t kind, const double* p, int32_t rate);
    void Reset(int32_t rate, int32_t channels) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    void Compute();
    int32_t kind;
    int32_t rate;
    double frequency = 1000.0, q = 1.0, gain = 1.0;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1[8] = {}, x2[8] = {}, y1[8] = {}, y2[8] = {};
    bool HasGain() const { return kind >= 7; }
};

class CompressorEffect : public AudioEffect {
public:
    CompressorEffect(const double* p, int32_t rate);
    void Reset(int32_t, int32_t) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    EffectSmoothed inGain, outGain;
    std::atomic<double> threshold{0.125}, ratio{4.0}, attack{0.05}, release{0.25};
    double envelope = 0.0;
    double followerRate = 48000.0;
    double attackCoefficient = 0.0, releaseCoefficient = 0.0;
    double usedAttack = 0.05, usedRelease = 0.25;
    double lastReduction = 1.0;
    void RefreshFollower();
};

class Reverb1Effect : public AudioEffect {
public:
    Reverb1Effect(const double* p, int32_t rate, int32_t channels);
    ~Reverb1Effect() override;
    void Reset(int32_t rate, int32_t channels) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    struct Line {
        float* buffer = nullptr;
        int32_t length = 0, index = 0;
        float store = 0.0f, feedback = 0.5f, damp1 = 0.0f;
    };
    struct Channel {
        Line combs[8];
        Line allpasses[4];
    };
    float room = 0.0f, damp = 0.0f;
    EffectRamp mix;
    int32_t rate = 0, channelCount = 0;
    Channel channels[8];

private:
    void Build(int32_t c);
    void FreeChannel(int32_t c);
    void ApplyRoom(Channel& ch);
};

class TremoloEffect : public AudioEffect {
public:
    TremoloEffect(const double* p, int32_t rate, int32_t channels);
    void Reset(int32_t rate, int32_t channels) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    struct Oscillator {
        int32_t rate = 48000, shape = 0;
        double frequency = 1.0, phase = 0.0, step = 1.0 / 48000.0, offset = 0.0;
        double Value();
    };
    EffectSmoothed intensity;
    Oscillator oscillators[8];
};

class EQEffect : public AudioEffect {
public:
    EQEffect() = default;
    void Reset(int32_t, int32_t) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    void SetSubEffect(int32_t index, const std::shared_ptr<AudioEffect>& effect);
    std::weak_ptr<AudioEffect> places[8];
    AudioBuffer scratch;
};

}  // namespace zzal
