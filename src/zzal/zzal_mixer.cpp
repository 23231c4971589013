// The software mixer: once a period, on the output device's thread, every
// audible source is resampled by linear interpolation (copied when it plays at
// the output's rate), spread over the output channels with its gains (ramped
// from the last period's), summed into its bus, and the bus graph is mixed
// into the device's block. A source at the output's rate and steady stereo
// gains goes straight into its bus in one pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zzal/zzal_decoder.h"
#include "zzal/zzal_mix.h"

namespace zzal {

int64_t g_lastMixTime = 0;
bool g_mixResampleAlways = false;
int64_t g_mixClock = 0;
double g_mixCarry = 0.0;

namespace {

constexpr int64_t kOne = 16384;  // a frame in position-fraction units

template <int B>
inline float Decode(const uint8_t* p) {
    if constexpr (B == 1) {
        return float(int32_t(*p) - 128) * 0.0078125f;
    } else if constexpr (B == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    } else {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

const ALbuffer* QueuedAfter(const ALsource* s, const ALbuffer* b) {
    const auto& q = s->queue;
    for (size_t i = 0; i + 1 < q.size(); ++i)
        if (q[i] == b) return q[i + 1];
    return nullptr;
}

// Where a read position stands: its frame and the frame it interpolates
// towards, each in its buffer.
struct Cursor {
    const ALbuffer* buffer;
    int64_t frame;
    const ALbuffer* nextBuffer;
    int64_t next;
};

void FindNext(const ALsource* s, Cursor& c) {
    const ALbuffer* b = c.buffer;
    const int64_t n = c.frame + 1;
    c.nextBuffer = b;
    c.next = n;
    if (s->looping && c.frame < int64_t(b->loopEnd) && n >= int64_t(b->loopEnd)) {
        c.next = int64_t(b->loopStart) + (n - int64_t(b->loopEnd));
    } else if (n >= int64_t(b->length)) {
        const ALbuffer* q = QueuedAfter(s, b);
        if (q && n - int64_t(b->length) < int64_t(q->length)) {
            c.nextBuffer = q;
            c.next = n - int64_t(b->length);
        } else {
            c.next = c.frame;
        }
    }
    // Never read past the data, whatever the loop points say.
    if (c.next < 0 || c.next >= int64_t(c.nextBuffer->length)) {
        c.nextBuffer = b;
        c.next = c.frame;
    }
}

// Moves the cursor on by `step` fraction units; false at the end of the data.
bool Step(const ALsource* s, Cursor& c, uint32_t& fraction, uint32_t step) {
    const uint32_t acc = fraction + step;
    fraction = acc & uint32_t(kOne - 1);
    const int64_t old = c.frame;
    c.frame += int64_t(acc >> 14);
    const ALbuffer* b = c.buffer;
    if (c.frame + 1 < int64_t(b->length) && (!s->looping || c.frame + 1 < int64_t(b->loopEnd))) {
        c.nextBuffer = b;
        c.next = c.frame + 1;
        return true;
    }
    const bool crossed = c.frame >= int64_t(b->loopEnd) && old < int64_t(b->loopEnd);
    if (s->looping && crossed && b->loopEnd > b->loopStart) {
        c.frame -= int64_t(b->LoopLength());
    }
    while (c.frame >= int64_t(c.buffer->length)) {
        const ALbuffer* q = QueuedAfter(s, c.buffer);
        if (!q) return false;
        c.frame -= int64_t(c.buffer->length);
        c.buffer = q;
    }
    FindNext(s, c);
    return true;
}

#if defined(__SSE2__)
// The stretch's loop for 16-bit frames, the two frames of an interpolation
// (or two outputs' pairs, for mono) in one register: each output sample is the
// same product and sum as the scalar loop's, in the same order. Moves pos on
// by the frames done; how many.
template <int C>
int64_t Resample16(float* out, const uint8_t* first, uint64_t& pos, uint32_t step, int64_t n) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const auto widen = [&](__m128i pairs) {  // four int16 in the low half as floats / 32768
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16)), scale);
    };
    const auto weight = [](uint64_t p) { return float(uint32_t(p) & uint32_t(kOne - 1)) * (1.0f / 16384.0f); };
    int64_t k = 0;
    if constexpr (C == 2) {
        for (; k < n; ++k) {
            // L R of this frame, L R of the next.
            const __m128 v = widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + int64_t(pos >> 14) * 4)));
            const float w = weight(pos), w0 = 1.0f - w;
            const __m128 p = _mm_mul_ps(v, _mm_setr_ps(w0, w0, w, w));
            _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), _mm_add_ps(p, _mm_movehl_ps(p, p)));
            pos += step;
        }
    } else {
        for (; k + 1 < n; k += 2) {
            const uint64_t pos1 = pos + step;
            int32_t a, b;  // this frame and the next, for two outputs
            std::memcpy(&a, first + int64_t(pos >> 14) * 2, 4);
            std::memcpy(&b, first + int64_t(pos1 >> 14) * 2, 4);
            const __m128 v = widen(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)));
            const float wa = weight(pos), wb = weight(pos1);
            const __m128 p = _mm_mul_ps(v, _mm_setr_ps(1.0f - wa, wa, 1.0f - wb, wb));
            const __m128 sum = _mm_add_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 3, 1)));
            _mm_storel_pi(reinterpret_cast<__m64*>(out + k), sum);
            pos = pos1 + step;
        }
    }
    return k;
}
#endif

template <int C, int B>
int32_t MixSource(float* out, int32_t frames, const ALsource* s, const ALbuffer* b, uint32_t step) {
    constexpr int64_t fs = C * B;
    Cursor c{b, int64_t(s->playOffset), b, 0};
    if (c.frame >= int64_t(b->length) || !b->data) return 0;
    FindNext(s, c);
    uint32_t f = s->offsetFraction;
    for (int32_t i = 0; i < frames; ++i) {
        // The common stretch: both frames in one buffer, short of its end and
        // of the loop end; it runs without the boundary tests.
        if (c.nextBuffer == c.buffer && c.next == c.frame + 1) {
            const uint8_t* base = c.buffer->data;
            const int64_t limit = s->looping ? std::min<int64_t>(c.buffer->length, c.buffer->loopEnd)
                                             : int64_t(c.buffer->length);
            int64_t cur = c.frame;
            if (step == uint32_t(kOne) && f == 0 && !g_mixResampleAlways) {
                // At the output's rate on a whole frame: each frame as it is
                // (what interpolating with weights 1 and 0 gives), up to the
                // frame before the stretch's last, whose step the boundary
                // code below takes as the resampler does.
                const int64_t room = limit - 1 - cur;
                const int64_t n = std::min<int64_t>(frames - i, room);
                const uint8_t* p = base + cur * fs;
                float* o = out + size_t(i) * C;
                for (int64_t k = 0; k < n * C; ++k) o[k] = Decode<B>(p + k * B);
                if (n < room) return frames;
                i += int32_t(n) - 1;
                c.frame = cur + n - 1;
                c.next = c.frame + 1;
                if (!Step(s, c, f, step)) return i;
                continue;
            }
            // Frame k of the stretch reads at cur + (pos >> 14), pos = f + k * step.
            // After frame `last` a step would leave no frame to interpolate
            // towards inside the limit: the boundary code takes that step.
            const int64_t end = (limit - 1 - cur) * kOne;
            int64_t last = INT64_MAX;  // a step of 0 never leaves
            if (step > 0) {
                const int64_t before = end - int64_t(step) - int64_t(f);
                last = before <= 0 ? 0 : (before + int64_t(step) - 1) / int64_t(step);
            }
            const bool periodEnds = last >= int64_t(frames - i);
            const int64_t n = periodEnds ? int64_t(frames - i) : last + 1;
            const uint8_t* first = base + cur * fs;
            float* o = out + size_t(i) * C;
            uint64_t pos = f;
            int64_t k = 0;
#if defined(__SSE2__)
            if constexpr (B == 2) k = Resample16<C>(o, first, pos, step, n);
#endif
            for (; k < n; ++k) {
                const uint8_t* pc = first + int64_t(pos >> 14) * fs;
                const float w = float(uint32_t(pos) & uint32_t(kOne - 1)) * (1.0f / 16384.0f);
                const float w0 = 1.0f - w;
                for (int ch = 0; ch < C; ++ch)
                    o[k * C + ch] = Decode<B>(pc + ch * B) * w0 + Decode<B>(pc + fs + ch * B) * w;
                pos += step;
            }
            if (periodEnds) return frames;
            pos -= step;  // the last frame's
            i += int32_t(last);
            c.frame = cur + int64_t(pos >> 14);
            c.next = c.frame + 1;
            f = uint32_t(pos) & uint32_t(kOne - 1);
            if (!Step(s, c, f, step)) return i;
            continue;
        }
        const uint8_t* pc = c.buffer->data + c.frame * fs;
        const uint8_t* pn = c.nextBuffer->data + c.next * fs;
        const float w = float(f) * (1.0f / 16384.0f);
        const float w0 = 1.0f - w;
        for (int ch = 0; ch < C; ++ch)
            out[size_t(i) * C + ch] = Decode<B>(pc + ch * B) * w0 + Decode<B>(pn + ch * B) * w;
        if (!Step(s, c, f, step)) return i;
    }
    return frames;
}

using MixFunction = int32_t (*)(float*, int32_t, const ALsource*, const ALbuffer*, uint32_t);

MixFunction MixFunctionFor(int32_t channels, int32_t bytes) {
    static constexpr MixFunction kTable[2][3] = {
        {MixSource<1, 1>, MixSource<1, 2>, MixSource<1, 4>},
        {MixSource<2, 1>, MixSource<2, 2>, MixSource<2, 4>},
    };
    if (channels < 1 || channels > 2) return nullptr;
    const int col = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : -1;
    return col < 0 ? nullptr : kTable[channels - 1][col];
}

void CopyGains(float* to, const float* from) { std::memcpy(to, from, sizeof(float) * 9); }

}  // namespace

uint32_t MixStep(const ALsource& s, const ALbuffer& b, uint32_t deviceFrequency) {
    float x = s.pitchShift * s.pitch;
    x = x * float(b.frequency);
    x = x / float(deviceFrequency);
    x = x * 16384.0f;
    // A runaway Doppler factor or pitch never overflows the position.
    if (!(x > 0.0f)) return 0;
    return x >= 1.0e9f ? 1000000000u : uint32_t(int32_t(x));
}

float StereoSpeakerCoefficient(const OutputDevice& d, int32_t sourceChannels, int32_t outputChannels, int32_t j,
                               int32_t k) {
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2 || k < 0 || k >= 9) return 0.0f;
    const int32_t sp = d.speakers[k];
    const bool left = j == 0;
    switch (outputChannels) {
        case 1: return 0.707f;
        case 2: return (left ? sp == 0 : sp == 1) ? 1.0f : 0.0f;
        case 4: return (left ? (sp == 0 || sp == 4) : (sp == 1 || sp == 5)) ? 1.0f : 0.0f;
        case 6:
            if (sp == 2) return 0.707f;
            return (left ? (sp == 0 || sp == 4) : (sp == 1 || sp == 5)) ? 1.0f : 0.0f;
        case 7:
            if (sp == 2 || sp == 6) return 0.707f;
            return (left ? (sp == 0 || sp == 4) : (sp == 1 || sp == 5)) ? 1.0f : 0.0f;
        case 8:
            if (sp == 2) return 0.707f;
            if (sp == (left ? 7 : 8)) return 0.5f;
            return (left ? (sp == 0 || sp == 4) : (sp == 1 || sp == 5)) ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

namespace {

// Stereo output at steady gains, every gain that adds anything nonzero: a
// mono source feeds both channels, a stereo one each its own. Then each
// output sample takes one multiply and add per source, as in the general
// loops, and one pass over the frames gives the same sums. The gains in g.
bool SteadyStereoGains(int32_t sourceChannels, const float* current, const float* target, int32_t rampFrames,
                       const OutputDevice& d, float g[2]) {
    if (d.channels != 2 || sourceChannels < 1 || sourceChannels > 2) return false;
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t j = sourceChannels == 1 ? 0 : k;
        const float w = StereoSpeakerCoefficient(d, sourceChannels, 2, j, k);
        g[k] = w * current[k];
        if (w != 1.0f || g[k] == 0.0f) return false;
        if (rampFrames >= 1 && std::fabs((w * target[k] - g[k]) / float(rampFrames)) > 1.1920929e-7f) return false;
        // The other source channel must add nothing to this output channel.
        if (sourceChannels == 2 && StereoSpeakerCoefficient(d, 2, 2, 1 - k, k) != 0.0f) return false;
    }
    return true;
}

template <int C>
inline void AddFrame(float* out, const float* v, float g0, float g1) {
    out[0] += g0 * v[0];
    out[1] += g1 * v[C - 1];
}

template <int C, int B>
void AddFrames(float* out, const uint8_t* p, int64_t n, float g0, float g1) {
    for (int64_t t = 0; t < n; ++t) {
        const float a = Decode<B>(p + t * C * B), b = C == 2 ? Decode<B>(p + t * C * B + B) : a;
        out[2 * t] += g0 * a;
        out[2 * t + 1] += g1 * b;
    }
}

// A source at the output's rate on a whole frame, at steady stereo gains,
// added straight into the output: the frames MixSource's copy would give,
// less the frame it leaves unmixed at the end of the data. How many frames
// it mixed, as MixSource.
template <int C, int B>
int32_t MixSameRateInto(float* out, int32_t frames, const ALsource* s, const ALbuffer* b, float g0, float g1) {
    constexpr int64_t fs = C * B;
    Cursor c{b, int64_t(s->playOffset), b, 0};
    if (c.frame >= int64_t(b->length) || !b->data) return 0;
    FindNext(s, c);
    uint32_t f = 0;
    float v[C];
    for (int32_t i = 0; i < frames;) {
        if (c.nextBuffer == c.buffer && c.next == c.frame + 1) {
            const int64_t limit = s->looping ? std::min<int64_t>(c.buffer->length, c.buffer->loopEnd)
                                             : int64_t(c.buffer->length);
            const int64_t room = limit - 1 - c.frame;
            const int64_t n = std::min<int64_t>(frames - i, room);
            const uint8_t* p = c.buffer->data + c.frame * fs;
            if (n < room) {
                AddFrames<C, B>(out + 2 * size_t(i), p, n, g0, g1);
                return frames;
            }
            // The stretch's last frame is mixed only if a step from it succeeds.
            AddFrames<C, B>(out + 2 * size_t(i), p, n - 1, g0, g1);
            i += int32_t(n) - 1;
            c.frame += n - 1;
            c.next = c.frame + 1;
            for (int ch = 0; ch < C; ++ch) v[ch] = Decode<B>(p + (n - 1) * fs + ch * B);
        } else {
            const uint8_t* pc = c.buffer->data + c.frame * fs;
            const uint8_t* pn = c.nextBuffer->data + c.next * fs;
            for (int ch = 0; ch < C; ++ch) v[ch] = Decode<B>(pc + ch * B) * 1.0f + Decode<B>(pn + ch * B) * 0.0f;
        }
        if (!Step(s, c, f, uint32_t(kOne))) return i;
        AddFrame<C>(out + 2 * size_t(i), v, g0, g1);
        ++i;
    }
    return frames;
}

using DirectFunction = int32_t (*)(float*, int32_t, const ALsource*, const ALbuffer*, float, float);

DirectFunction DirectFunctionFor(int32_t channels, int32_t bytes) {
    static constexpr DirectFunction kTable[2][3] = {
        {MixSameRateInto<1, 1>, MixSameRateInto<1, 2>, MixSameRateInto<1, 4>},
        {MixSameRateInto<2, 1>, MixSameRateInto<2, 2>, MixSameRateInto<2, 4>},
    };
    if (channels < 1 || channels > 2) return nullptr;
    const int col = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : -1;
    return col < 0 ? nullptr : kTable[channels - 1][col];
}

// Stereo output at steady gains, from the resampled frames.
bool MixStereoSteady(int32_t sourceChannels, const float* in, float* out, const float* current, const float* target,
                     int32_t rampFrames, int32_t frames, const OutputDevice& d) {
    float g[2];
    if (!SteadyStereoGains(sourceChannels, current, target, rampFrames, d, g)) return false;
    const float g0 = g[0], g1 = g[1];
    if (sourceChannels == 1) {
        for (int32_t t = 0; t < frames; ++t) {
            out[2 * size_t(t)] += g0 * in[t];
            out[2 * size_t(t) + 1] += g1 * in[t];
        }
    } else {
        for (int32_t t = 0; t < frames; ++t) {
            out[2 * size_t(t)] += g0 * in[2 * size_t(t)];
            out[2 * size_t(t) + 1] += g1 * in[2 * size_t(t) + 1];
        }
    }
    return true;
}

}  // namespace

void MixSourceGains(int32_t sourceChannels, const float* scratch, int32_t outputChannels, float* out, float* current,
                    const float* target, int32_t rampFrames, int32_t frames, const OutputDevice& d) {
    if (outputChannels == 2 && MixStereoSteady(sourceChannels, scratch, out, current, target, rampFrames, frames, d))
        return;
    const int32_t outs = std::min(outputChannels, 9);
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outs; ++k) {
            const float w = StereoSpeakerCoefficient(d, sourceChannels, outputChannels, j, k);
            float g = w * current[k];
            const float d_ = rampFrames < 1 ? 0.0f : (w * target[k] - g) / float(rampFrames);
            const float* in = scratch + j;
            float* o = out + k;
            int32_t t = 0;
            if (std::fabs(d_) > 1.1920929e-7f) {
                const int32_t ramp = std::min(rampFrames, frames);
                for (; t < ramp; ++t) {
                    o[size_t(t) * size_t(outputChannels)] += g * in[size_t(t) * size_t(sourceChannels)];
                    g += d_;
                }
                if (ramp == rampFrames) g = target[k];
                current[k] = g;
            }
            if (g == 0.0f) continue;
            for (; t < frames; ++t) o[size_t(t) * size_t(outputChannels)] += g * in[size_t(t) * size_t(sourceChannels)];
        }
    }
}

void MixPeriod(OutputDevice* d, void* out, int32_t frames, bool pan) {
    AudioContext* c = g_context;
    BusGraph* graph = g_busGraph;
    if (!c || !graph || !d || frames < 1) return;
    ScopedLock graphHold(graph->lock);
    {
        ScopedLock contextHold(c->lock);
        for (ALsource* s : c->sources)
            if (s->state != kStateInitial && s->state != kStateStopped) Al_BufferNewData(s);

        int32_t widest = 1;
        for (const ALsource* s : c->playing) {
            if (!(s->listenerMask & d->listenerMask) || !s->current) continue;
            int32_t ch = 0, bytes = 0;
            FormatLayout(s->current->format, &ch, &bytes);
            widest = std::max(widest, ch);
        }
        graph->Resize(widest, d->channels, frames);

        float* scratch = graph->scratch.Data();
        for (ALsource* s : c->playing) {
            if (!(s->listenerMask & d->listenerMask)) continue;
            if (!s->bus) s->bus = &graph->main;
            float* o = d->listenerMask == 1 ? s->bus->buffer.Data() : graph->direct.Data();
            const ALbuffer* b = s->current;
            if (!b) continue;
            int32_t mix = frames;
            s->startFrames = 0;
            if (s->playOffset == 0 && g_lastMixTime > 0) {
                const int64_t offset =
                    int64_t(double(s->startTime - g_lastMixTime) / 1e9 * double(b->frequency));
                if (offset > 0 && offset < frames) {
                    o += offset * d->channels;
                    mix = frames - int32_t(offset);
                    s->startFrames = mix;
                }
            }
            const bool restarted = s->restart;
            if (restarted) {
                s->currentGain = s->targetGain;
                MixerGains first;
                ComputeSourceGains(*d, *c, *s, s->targetGain, pan, &first);
                CopyGains(s->mixGains, first.gains);
                s->restart = false;
            }
            MixerGains local;
            ComputeSourceGains(*d, *c, *s, s->targetGain, pan, &local);
            int32_t ch = 0, bytes = 0;
            FormatLayout(b->format, &ch, &bytes);
            const MixFunction fn = MixFunctionFor(ch, bytes);
            if (!fn) {
                Log(2, "no mixing function for %d source channels %d source bytes\n", ch, bytes);
                continue;
            }
            s->pitchShift = local.pitchShift;
            const uint32_t step = MixStep(*s, *b, d->frequency);
            float* current = pan ? s->mixGains : local.gains;
            float g[2];
            if (step == uint32_t(kOne) && s->offsetFraction == 0 && !g_mixResampleAlways &&
                SteadyStereoGains(ch, current, local.gains, restarted ? 0 : mix, *d, g)) {
                DirectFunctionFor(ch, bytes)(o, mix, s, b, g[0], g[1]);
                CopyGains(s->mixGains, local.gains);
                s->currentGain = s->targetGain;
                continue;
            }
            const int32_t n = fn(scratch, mix, s, b, step);
            MixSourceGains(ch, scratch, d->channels, o, current, local.gains, restarted ? 0 : mix, std::min(mix, n),
                           *d);
            CopyGains(s->mixGains, local.gains);
            s->currentGain = s->targetGain;
        }
    }

    const float* result = graph->direct.Data();
    if (d->listenerMask == 1) {
        graph->scratch.Resize(d->channels, frames);
        graph->Mix(graph->scratch.Data(), d->channels, frames);
        result = graph->scratch.Data();
        // The debug overlay reads the last period through the tap.
        if (g_core && g_core->debugMode.load()) g_core->tap.Write(result, d->channels, frames);
    }

    int32_t channels = 0, bytes = 0;
    FormatLayout(d->format, &channels, &bytes);
    const size_t count = size_t(d->channels) * size_t(frames);
    if (bytes == 2) {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < count; ++i) {
            const float v = std::clamp(result[i] * 32768.0f, -32768.0f, 32767.0f);
            o[i] = int16_t(v);
        }
    } else if (bytes == 4) {
        std::memcpy(out, result, sizeof(float) * count);
    }

    if (d->listenerMask == 1) {
        g_lastMixTime = NowNanos();
        g_mixClock = g_lastMixTime + int64_t(uint32_t(frames) / d->frequency) * 1000000000;
    }
}

void CatchUpAfterDeviceSwitch(OutputDevice* d, int32_t frames) {
    if (!d->resync) return;
    d->resync = false;
    // Nothing was mixed yet: there is no time to catch up on.
    if (g_mixClock <= 0) return;
    int64_t whole = 0;
    double x = 0.0;
    // The wait is for at most a period's time and a little more.
    const int32_t tries = int32_t(int64_t(frames) * 1000 / std::max<uint32_t>(d->frequency, 1)) + 2;
    for (int32_t i = 0;; ++i) {
        x = double(NowNanos() - g_mixClock) / 1e9 * double(d->frequency) + g_mixCarry;
        whole = int64_t(x);
        if (whole >= frames || i >= tries) break;
        g_threads.sleep(1);
    }
    g_mixCarry = x - double(whole);
    const int64_t skipped = whole - frames;
    if (skipped > 0) AdvanceSources(d, int32_t(std::min<int64_t>(skipped, INT32_MAX)));
}

void SetListenerVector(uint32_t code, float x, float y, float z) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    float* v = code == 0x1004 ? g_context->listenerPosition : code == 0x1006 ? g_context->listenerVelocity : nullptr;
    if (!v) {
        g_context->lastError = kInvalidEnum;
        return SetError(kInvalidEnum);
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void SetListenerFloat(uint32_t code, float value) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    const uint32_t error = code != 0x100A ? uint32_t(kInvalidEnum) : value < 0.0f ? uint32_t(kInvalidValue) : 0u;
    if (error) {
        g_context->lastError = error;
        return SetError(error);
    }
    g_context->listenerGain = value;
}

void SetListenerValues(uint32_t code, const float* values) {
    if (!g_context || !values) return;
    ScopedLock hold(g_context->lock);
    if (code == 0x1004 || code == 0x1006) return SetListenerVector(code, values[0], values[1], values[2]);
    if (code == 0x100A) return SetListenerFloat(code, values[0]);
    if (code == 0x100F) {
        std::memcpy(g_context->listenerAt, values, sizeof(float) * 3);
        std::memcpy(g_context->listenerUp, values + 3, sizeof(float) * 3);
        return;
    }
    g_context->lastError = kInvalidEnum;
    SetError(kInvalidEnum);
}

}  // namespace zzal
