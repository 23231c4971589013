// The twelve effect processors and the factory that makes them.
#include "zzal/zzal_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zzal {

const double kEffectSmoothing = std::exp(-double(float(3.14159265358979323846 / 120.0)));

namespace {
std::atomic<int32_t> g_nextEffectId{0};

constexpr double kLargest = DBL_MAX;

// A parameter block entry, or the default when there is no block.
double Param(const double* p, int32_t i, double fallback) { return p ? p[i] : fallback; }

float Flush(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

double RoundHalfAway(double v) { return std::round(v); }

}  // namespace

double ClampParameter(double v, double lo, double hi) {
    v = !(v > hi) ? v : hi;
    return v > lo ? v : lo;
}
bool BypassFrom(double v) { return ClampParameter(v, 0.0, 1.0) != 0.0; }

AudioEffect::AudioEffect() : id(g_nextEffectId++) {}

// ---- gain ----------------------------------------------------------------------------------------

void GainEffect::Process(float* samples, int32_t channels, int32_t frames) {
    for (int32_t t = 0; t < frames; ++t) {
        current = kEffectSmoothing * current + (1.0 - kEffectSmoothing) * target;
        if (bypass) continue;
        float* frame = samples + size_t(t) * size_t(channels);
        for (int32_t c = 0; c < channels; ++c) frame[c] = float(frame[c] * current);
    }
}

void GainEffect::Update(int32_t index, double value) {
    if (index == 0) bypass = BypassFrom(value);
    else if (index == 1) target = current = ClampParameter(value, 0.0, kLargest);
}

// ---- bitcrusher ----------------------------------------------------------------------------------

BitcrusherEffect::BitcrusherEffect(const double* p) {
    bypass = BypassFrom(Param(p, 0, 0));
    gain.Init(ClampParameter(Param(p, 1, 1.0), 0.0, kLargest));
    factor = int32_t(ClampParameter(Param(p, 2, 20), 1, 100));
    resolution = int32_t(ClampParameter(Param(p, 3, 8), 2, 16));
    mix.Init(float(ClampParameter(Param(p, 4, 0.8), 0, 1)));
}

void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames) {
    const int32_t used = std::min(channels, 8);
    for (int32_t t = 0; t < frames; ++t) {
        const double g = gain.Next();
        const double m = mix.Next();
        const double c = std::ldexp(1.0, resolution - 1);
        float* frame = samples + size_t(t) * size_t(channels);
        for (int32_t ch = 0; ch < used; ++ch) {
            const double in = frame[ch];
            if (counter == 0) held[ch] = std::clamp(in * g, -1.0, 1.0);
            if (bypass) continue;
            const double q = held[ch] > 0.0 ? c - 1.0 : c;
            held[ch] = RoundHalfAway(held[ch] * q) / q;
            frame[ch] = float((1.0 - m) * in + m * held[ch]);
        }
        counter = (counter + 1) % factor;
    }
}

void BitcrusherEffect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); break;
        case 1: gain.target = ClampParameter(v, 0.0, kLargest); break;
        case 2: factor = int32_t(ClampParameter(v, 1, 100)); break;
        case 3: resolution = int32_t(ClampParameter(v, 2, 16)); break;
        case 4: mix.Set(float(ClampParameter(v, 0, 1))); break;
        default: break;
    }
}

// ---- delay -------------------------------------------------------------------------------------

DelayEffect::DelayEffect(const double* p, int32_t r, int32_t channels) {
    bypass = BypassFrom(Param(p, 0, 0));
    time.Init(float(ClampParameter(Param(p, 1, 0.2), 0, 5)));
    feedback.Init(float(ClampParameter(Param(p, 2, 0.5), 0, 1)));
    mix.Init(float(ClampParameter(Param(p, 3, 0.35), 0, 1)));
    Reset(r, channels);
}

void DelayEffect::Reset(int32_t r, int32_t channels) {
    rate = r;
    channels = std::max(channels, 1);
    const int32_t frames = 1 - int32_t(std::trunc(float(r) * -5.0f));
    if (channels > line.CapacityChannels()) positions.assign(size_t(channels), 0);
    else positions.resize(size_t(std::max<size_t>(positions.size(), size_t(channels))), 0);
    line.Resize(channels, std::max(frames, 1));
}

void DelayEffect::Process(float* samples, int32_t channels, int32_t frames) {
    float* data = line.Data();
    const int32_t lineChannels = line.Channels();
    const int32_t length = line.Frames();
    for (int32_t t = 0; t < frames; ++t) {
        const float tm = time.Next(), fb = feedback.Next(), mx = mix.Next();
        const double m = bypass ? 0.0 : double(mx);
        const double d = double(rate) * double(tm);
        const int32_t whole = int32_t(std::trunc(d));
        const double fraction = d - double(whole);
        float* frame = samples + size_t(t) * size_t(channels);
        for (int32_t j = 0; j < channels; ++j) {
            const float in = frame[j];
            float y = 0.0f;
            if (j < lineChannels) {
                int32_t& pos = positions[size_t(j)];
                int32_t p = pos - whole, p1 = p - 1;
                while (p < 0) p += length;
                while (p1 < 0) p1 += length;
                const float g = data[j + size_t(p) * size_t(lineChannels)];
                const float h = data[j + size_t(p1) * size_t(lineChannels)];
                pos = (pos + 1) % length;
                y = float(g + (double(h) - g) * fraction);
                data[j + size_t(pos) * size_t(lineChannels)] = y * fb + in;
            }
            frame[j] = float(in * (1.0 - m) + y * m);
        }
    }
}

void DelayEffect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); break;
        case 1: time.Set(float(ClampParameter(v, 0, 5))); break;
        case 2: feedback.Set(float(ClampParameter(v, 0, 1))); break;
        case 3: mix.Set(float(ClampParameter(v, 0, 1))); break;
        default: break;
    }
}

// ---- biquads -----------------------------------------------------------------------------------

namespace {
struct BiquadDefaults {
    double frequency, q, gain, minimumFrequency;
};
BiquadDefaults DefaultsOf(int32_t kind) {
    switch (kind) {
        case 3: return {1500, 1.5, 1, 10};
        case 4: return {500, 1.5, 1, 10};
        case 7: return {1500, 1, 0.01, 10};
        case 8: return {5000, 1, 0.01, 10};
        default: return {500, 1, 0.01, 10};
    }
}
}  // namespace

BiquadEffect::BiquadEffect(int32_t k, const double* p, int32_t r) : kind(k), rate(r) {
    const BiquadDefaults d = DefaultsOf(k);
    bypass = BypassFrom(Param(p, 0, 0));
    frequency = ClampParameter(Param(p, 1, d.frequency), d.minimumFrequency, 0.45 * rate);
    q = ClampParameter(Param(p, 2, d.q), 1, 100);
    if (HasGain()) gain = ClampParameter(Param(p, 3, d.gain), 0.000001, kLargest);
    Compute();
}

void BiquadEffect::Compute() {
    const double w = 6.2831854820251465 * frequency / double(rate);
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double A = std::sqrt(gain);
    const double beta = 2.0 * std::sqrt(A) * alpha;
    double c[6];
    switch (kind) {
        case 3: c[0] = (1 + cw) / 2, c[1] = -(1 + cw), c[2] = (1 + cw) / 2, c[3] = 1 + alpha, c[4] = -2 * cw, c[5] = 1 - alpha; break;
        case 4: c[0] = (1 - cw) / 2, c[1] = 1 - cw, c[2] = (1 - cw) / 2, c[3] = 1 + alpha, c[4] = -2 * cw, c[5] = 1 - alpha; break;
        case 7:
            c[0] = 1 + alpha * A, c[1] = -2 * cw, c[2] = 1 - alpha * A;
            c[3] = 1 + alpha / A, c[4] = -2 * cw, c[5] = 1 - alpha / A;
            break;
        case 8:
            c[0] = A * ((A + 1) + (A - 1) * cw + beta), c[1] = -2 * A * ((A - 1) + (A + 1) * cw);
            c[2] = A * ((A + 1) + (A - 1) * cw - beta), c[3] = (A + 1) - (A - 1) * cw + beta;
            c[4] = 2 * ((A - 1) - (A + 1) * cw), c[5] = (A + 1) - (A - 1) * cw - beta;
            break;
        default:
            c[0] = A * ((A + 1) - (A - 1) * cw + beta), c[1] = 2 * A * ((A - 1) - (A + 1) * cw);
            c[2] = A * ((A + 1) - (A - 1) * cw - beta), c[3] = (A + 1) + (A - 1) * cw + beta;
            c[4] = -2 * ((A - 1) + (A + 1) * cw), c[5] = (A + 1) + (A - 1) * cw - beta;
            break;
    }
    b0 = c[0] / c[3];
    b1 = c[1] / c[3];
    b2 = c[2] / c[3];
    a1 = c[4] / c[3];
    a2 = c[5] / c[3];
}

void BiquadEffect::Reset(int32_t r, int32_t) {
    rate = r;
    Compute();
}

namespace {
// One channel's step: the output in double, stored as single precision.
struct BiquadState {
    float x1, x2, y1, y2;
};
}  // namespace

void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels == 2) {
        // Both chains in one loop: each sample waits on its own channel's last output only.
        float ax1 = x1[0], ax2 = x2[0], ay1 = y1[0], ay2 = y2[0];
        float bx1 = x1[1], bx2 = x2[1], by1 = y1[1], by2 = y2[1];
        float* s = samples;
        for (int32_t t = 0; t < frames; ++t, s += 2) {
            const float a = s[0], b = s[1];
            const float ya = float(b0 * a + b1 * ax1 + b2 * ax2 - a1 * ay1 - a2 * ay2);
            const float yb = float(b0 * b + b1 * bx1 + b2 * bx2 - a1 * by1 - a2 * by2);
            ax2 = ax1, ax1 = a, ay2 = ay1, ay1 = ya;
            bx2 = bx1, bx1 = b, by2 = by1, by1 = yb;
            if (!bypass) s[0] = ya, s[1] = yb;
        }
        x1[0] = ax1, x2[0] = ax2, y1[0] = ay1, y2[0] = ay2;
        x1[1] = bx1, x2[1] = bx2, y1[1] = by1, y2[1] = by2;
        return;
    }
    const int32_t used = std::min(channels, 8);
    for (int32_t c = 0; c < used; ++c) {
        BiquadState st{x1[c], x2[c], y1[c], y2[c]};
        float* s = samples + c;
        for (int32_t t = 0; t < frames; ++t, s += channels) {
            const float x = *s;
            const float y = float(b0 * x + b1 * st.x1 + b2 * st.x2 - a1 * st.y1 - a2 * st.y2);
            st.x2 = st.x1, st.x1 = x, st.y2 = st.y1, st.y1 = y;
            if (!bypass) *s = y;
        }
        x1[c] = st.x1, x2[c] = st.x2, y1[c] = st.y1, y2[c] = st.y2;
    }
}

void BiquadEffect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); return;
        case 1: frequency = ClampParameter(v, DefaultsOf(kind).minimumFrequency, 0.45 * rate); break;
        case 2: q = ClampParameter(v, 1, 100); break;
        case 3:
            if (!HasGain()) return;
            gain = ClampParameter(v, 0.000001, kLargest);
            break;
        default: return;
    }
    Compute();
}

// ---- compressor --------------------------------------------------------------------------------

CompressorEffect::CompressorEffect(const double* p, int32_t r) : followerRate(r) {
    bypass = BypassFrom(Param(p, 0, 0));
    inGain.Init(ClampParameter(Param(p, 1, 1), 0, kLargest));
    threshold = ClampParameter(Param(p, 2, 0.125), 0.001, 1);
    ratio = ClampParameter(Param(p, 3, 4), 1, kLargest);
    attack = ClampParameter(Param(p, 4, 0.05), 0.001, 0.1);
    release = ClampParameter(Param(p, 5, 0.25), 0.01, 1);
    outGain.Init(ClampParameter(Param(p, 6, 1), 0, kLargest));
    attackCoefficient = std::exp(-1.0 / (followerRate * usedAttack));
    releaseCoefficient = std::exp(-1.0 / (followerRate * usedRelease));
}

void CompressorEffect::RefreshFollower() {
    const double a = attack.load(std::memory_order_relaxed), r = release.load(std::memory_order_relaxed);
    if (a != usedAttack) {
        usedAttack = a;
        attackCoefficient = std::exp(-1.0 / (followerRate * a));
    }
    if (r != usedRelease) {
        usedRelease = r;
        releaseCoefficient = std::exp(-1.0 / (followerRate * r));
    }
}

void CompressorEffect::Process(float* samples, int32_t channels, int32_t frames) {
    const int32_t used = std::min(channels, 8);
    const double thresholdDb = 20.0 * std::log10(threshold.load(std::memory_order_relaxed));
    const double r = ratio.load(std::memory_order_relaxed);
    RefreshFollower();
    for (int32_t t = 0; t < frames; ++t) {
        float* frame = samples + size_t(t) * size_t(channels);
        const double ig = inGain.Next();
        double x[8];
        double peak = 0.0;
        for (int32_t c = 0; c < used; ++c) {
            x[c] = frame[c] * ig;
            peak = std::max(peak, std::fabs(x[c]));
        }
        // Below the threshold the follower decays towards 0 without a logarithm.
        const double over = peak > 0.0 ? 20.0 * std::log10(peak) - thresholdDb : -1.0;
        const double target = over > 0.0 ? over : 0.0;
        const double k = target > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (envelope - target) * k + target;
        if (bypass) continue;
        const double reduction = envelope == 0.0 ? 1.0 : std::pow(10.0, (envelope / r - envelope) / 20.0);
        lastReduction = reduction;
        const double og = outGain.Next();
        for (int32_t c = 0; c < used; ++c) frame[c] = float(x[c] * reduction * og);
    }
}

void CompressorEffect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); break;
        case 1: inGain.target = ClampParameter(v, 0, kLargest); break;
        case 2: threshold = ClampParameter(v, 0.001, 1); break;
        case 3: ratio = ClampParameter(v, 1, kLargest); break;
        case 4: attack = ClampParameter(v, 0.001, 0.1); break;
        case 5: release = ClampParameter(v, 0.01, 1); break;
        case 6: outGain.target = ClampParameter(v, 0, kLargest); break;
        default: break;
    }
}

// ---- reverb ------------------------------------------------------------------------------------

namespace {
constexpr int32_t kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllpassLengths[4] = {556, 441, 341, 225};
constexpr int32_t kOddSpread = 23;

int32_t Scaled(int32_t length, int32_t rate) {
    return std::max(1, int32_t(std::lround(double(length) * double(rate) / 44100.0)));
}

float RunComb(Reverb1Effect::Line& l, float input) {
    const float o = Flush(l.buffer[l.index]);
    l.store = Flush(o * (1.0f - l.damp1) + l.store * l.damp1);
    l.buffer[l.index] = input * 0.015f + l.store * l.feedback;
    if (++l.index >= l.length) l.index = 0;
    return o;
}

float RunAllpass(Reverb1Effect::Line& l, float input) {
    const float o = Flush(l.buffer[l.index]);
    const float out = o - input;
    l.buffer[l.index] = input + o * 0.5f;
    if (++l.index >= l.length) l.index = 0;
    return out;
}

void MakeLine(Reverb1Effect::Line& l, int32_t length) {
    Free(l.buffer);
    l.buffer = static_cast<float*>(Alloc(sizeof(float) * size_t(length)));
    std::memset(l.buffer, 0, sizeof(float) * size_t(length));
    l.length = length;
    l.index = 0;
    l.store = 0.0f;
}
}  // namespace

Reverb1Effect::Reverb1Effect(const double* p, int32_t r, int32_t channels) {
    bypass = BypassFrom(Param(p, 0, 0));
    room = float(ClampParameter(Param(p, 1, 0.7), 0, 1)) * 0.28f + 0.7f;
    damp = float(ClampParameter(Param(p, 2, 0.1), 0, 1)) * 0.4f;
    mix.Init(float(ClampParameter(Param(p, 3, 0.35), 0, 1)));
    Reset(r, channels);
}

Reverb1Effect::~Reverb1Effect() {
    for (int32_t c = 0; c < 8; ++c) FreeChannel(c);
}

void Reverb1Effect::FreeChannel(int32_t c) {
    for (Line& l : channels[c].combs) Free(l.buffer), l = Line{};
    for (Line& l : channels[c].allpasses) Free(l.buffer), l = Line{};
}

void Reverb1Effect::Build(int32_t c) {
    const int32_t spread = (c & 1) ? kOddSpread : 0;
    for (int32_t i = 0; i < 8; ++i) MakeLine(channels[c].combs[i], Scaled(kCombLengths[i] + spread, rate));
    for (int32_t i = 0; i < 4; ++i) {
        MakeLine(channels[c].allpasses[i], Scaled(kAllpassLengths[i] + spread, rate));
        channels[c].allpasses[i].feedback = 0.5f;
    }
}

void Reverb1Effect::ApplyRoom(Channel& ch) {
    for (Line& l : ch.combs) {
        l.feedback = std::clamp(room, 0.0f, 1.0f);
        l.damp1 = std::clamp(damp, 0.0f, 1.0f);
    }
}

void Reverb1Effect::Reset(int32_t r, int32_t count) {
    count = std::clamp(count, 0, 8);
    const bool rateChanged = r != rate;
    rate = r;
    if (rateChanged)
        for (int32_t c = 0; c < std::min(channelCount, count); ++c) Build(c);
    for (int32_t c = channelCount; c < count; ++c) {
        Build(c);
        ApplyRoom(channels[c]);
    }
    for (int32_t c = count; c < channelCount; ++c) FreeChannel(c);
    if (rateChanged)
        for (int32_t c = 0; c < count; ++c) {
            ApplyRoom(channels[c]);
            for (Line& l : channels[c].allpasses) l.feedback = 0.5f;
        }
    channelCount = count;
}

void Reverb1Effect::Process(float* samples, int32_t stride, int32_t frames) {
    // The block's own channel count is its stride; channels beyond those
    // prepared at the last reset pass unchanged.
    const int32_t used = std::min(channelCount, stride);
    for (int32_t t = 0; t < frames; ++t) {
        const float mx = mix.Next();
        const float m = bypass ? 0.0f : mx;
        float* frame = samples + size_t(t) * size_t(stride);
        for (int32_t c = 0; c < used; ++c) {
            Channel& ch = channels[c];
            const float in = frame[c];
            float sum = 0.0f;
            for (Line& l : ch.combs) sum += RunComb(l, in);
            float wet = sum;
            for (Line& l : ch.allpasses) wet = RunAllpass(l, wet);
            frame[c] = in * (1.0f - m) + wet * m;
        }
    }
}

void Reverb1Effect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); break;
        case 1:
            room = float(ClampParameter(v, 0, 1)) * 0.28f + 0.7f;
            for (int32_t c = 0; c < channelCount; ++c) ApplyRoom(channels[c]);
            break;
        case 2:
            damp = float(ClampParameter(v, 0, 1)) * 0.4f;
            for (int32_t c = 0; c < channelCount; ++c) ApplyRoom(channels[c]);
            break;
        case 3: mix.Set(float(ClampParameter(v, 0, 1))); break;
        default: break;
    }
}

// ---- tremolo -----------------------------------------------------------------------------------

namespace {
double g_shapes[5][512];
std::once_flag g_shapesOnce;

void BuildShapes() {
    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < 512; ++i) {
        const double x = double(i) / 512.0;
        g_shapes[0][i] = 1.0 - x;
        g_shapes[1][i] = x;
        g_shapes[2][i] = (std::sin(2.0 * pi * x - pi / 2.0) + 1.0) / 2.0;
        g_shapes[3][i] = x < 0.5 ? 0.0 : 1.0;
        g_shapes[4][i] = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
    }
}
}  // namespace

double TremoloEffect::Oscillator::Value() {
    const double* table = g_shapes[shape];
    const double q = phase * 512.0;
    const int32_t i = std::clamp(int32_t(q), 0, 511);
    const double f = q - double(i);
    const double v = table[i] + (table[(i + 1) % 512] - table[i]) * f;
    phase += step;
    while (phase >= 1.0) phase -= 1.0;
    return v;
}

TremoloEffect::TremoloEffect(const double* p, int32_t r, int32_t channels) {
    std::call_once(g_shapesOnce, BuildShapes);
    bypass = BypassFrom(Param(p, 0, 0));
    Update(1, Param(p, 1, 5));
    intensity.Init(ClampParameter(Param(p, 2, 1), 0, 1));
    Update(3, Param(p, 3, 0));
    Update(4, Param(p, 4, 0));
    Reset(r, channels);
}

void TremoloEffect::Reset(int32_t r, int32_t) {
    for (Oscillator& o : oscillators) {
        o.rate = r;
        o.step = r > 0 ? o.frequency / double(r) : 0.0;
    }
    const double base = oscillators[0].phase;
    for (Oscillator& o : oscillators) {
        double ph = std::fmod(base + o.offset, 1.0);
        if (ph < 0.0) ph += 1.0;
        o.phase = ph;
    }
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames) {
    const int32_t used = std::min(channels, 8);
    for (int32_t t = 0; t < frames; ++t) {
        const double s = intensity.Next();
        float* frame = samples + size_t(t) * size_t(channels);
        for (int32_t c = 0; c < used; ++c) {
            const double v = oscillators[c].Value();
            if (!bypass) frame[c] = float((1.0 - s) * frame[c] + frame[c] * v * s);
        }
    }
}

void TremoloEffect::Update(int32_t index, double v) {
    switch (index) {
        case 0: bypass = BypassFrom(v); break;
        case 1: {
            const double f = ClampParameter(v, 0, 20);
            for (Oscillator& o : oscillators) {
                o.frequency = f;
                o.step = o.rate > 0 ? f / double(o.rate) : 0.0;
            }
            break;
        }
        case 2: intensity.target = ClampParameter(v, 0, 1); break;
        case 3: {
            const double offset = ClampParameter(v, 0, 1);
            for (int32_t c = 1; c < 8; c += 2) {
                Oscillator& o = oscillators[c];
                double ph = std::fmod(o.phase + offset - o.offset, 1.0);
                if (ph < 0.0) ph += 1.0;
                o.phase = ph;
                o.offset = offset;
            }
            break;
        }
        case 4: {
            const int32_t shape = int32_t(ClampParameter(v, 0, 4));
            for (Oscillator& o : oscillators) o.shape = shape;
            break;
        }
        default: break;
    }
}

// ---- EQ ----------------------------------------------------------------------------------------

void EQEffect::Process(float* samples, int32_t channels, int32_t frames) {
    // The bands address the block with its own stride; each limits itself to 8 channels.
    const size_t count = size_t(channels) * size_t(frames);
    scratch.Resize(channels, frames);
    std::memcpy(scratch.Data(), samples, sizeof(float) * count);
    for (auto& place : places)
        if (std::shared_ptr<AudioEffect> e = place.lock()) e->Process(samples, channels, frames);
    if (bypass) std::memcpy(samples, scratch.Data(), sizeof(float) * count);
}

void EQEffect::Update(int32_t index, double v) {
    if (index == 0) bypass = BypassFrom(v);
}

void EQEffect::SetSubEffect(int32_t index, const std::shared_ptr<AudioEffect>& effect) {
    if (index < 0 || index > 7) return;
    places[index] = effect;
}

// ---- the factory -------------------------------------------------------------------------------

std::shared_ptr<AudioEffect> CreateEffect(int32_t kind, const double* p, int32_t rate, int32_t channels) {
    switch (kind) {
        case 0: return std::make_shared<BitcrusherEffect>(p);
        case 1: return std::make_shared<DelayEffect>(p, rate, channels);
        case 2: {
            auto e = std::make_shared<GainEffect>(ClampParameter(Param(p, 1, 0.5), 0, kLargest));
            e->bypass = BypassFrom(Param(p, 0, 0));
            return e;
        }
        case 3:
        case 4:
        case 7:
        case 8:
        case 9: return std::make_shared<BiquadEffect>(kind, p, rate);
        case 5: return std::make_shared<Reverb1Effect>(p, rate, channels);
        case 6: return std::make_shared<TremoloEffect>(p, rate, channels);
        case 10: {
            auto e = std::make_shared<EQEffect>();
            e->bypass = BypassFrom(Param(p, 0, 0));
            return e;
        }
        case 11: return std::make_shared<CompressorEffect>(p, rate);
        default: return {};
    }
}

}  // namespace zzal
