// Parameter tracks: the cached polylines values are read from,
// the integral the image-speed track gives, and their evaluation into nodes.
#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runner/audio/audio_structs.h"
#include "runner/base/console.h"
#include "runner/sequence/sequence_eval.h"

namespace {

// The track type a kind needs: 0 any, -1 none (not read here).
int32_t RequiredType(int32_t kind) {
    switch (kind) {
        case 5: case 6: case 7: case 17: case 18: case 20: case 21: case 22: case 23: case 24: case 26: case 27:
        case 29: case 31: case 32:
            return SEQ_TRACK_REAL;
        case 8: case 9: case 10: case 14: case 15: case 16: return 0;
        case 25: case 28: case 30: case 33: return SEQ_TRACK_COLOUR;
        default: return kind >= PARAM_AUDIO_BUS && kind <= PARAM_AUDIO_EFFECT_LAST ? SEQ_TRACK_AUDIO_EFFECT : -1;
    }
}

bool IsParameterType(int32_t type) {
    return type == SEQ_TRACK_REAL || type == SEQ_TRACK_COLOUR || type == SEQ_TRACK_AUDIO_EFFECT;
}

// The parameter table an audio-effect track's channel reads its default and
// integer rule from: the bus's (kind 34) or its effect kind's.
const AudioParamInfo* AudioParam(const CSequenceParameterTrack* track, int32_t channel) {
    int32_t count = 0;
    const AudioParamInfo* table = nullptr;
    if (track->subType == PARAM_AUDIO_BUS) {
        table = AudioBus_GetParameterTable(&count);
    } else if (track->subType >= PARAM_AUDIO_EFFECT_FIRST && track->subType <= PARAM_AUDIO_EFFECT_LAST) {
        static constexpr int32_t kEffectOf[11] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};
        table = AudioEffect_GetParameterTable(kEffectOf[track->subType - PARAM_AUDIO_EFFECT_FIRST], &count);
    }
    return table && channel >= 0 && channel < count ? &table[channel] : nullptr;
}

void Append(CSequenceParameterTrack::ChannelRow& row, float x, float y) {
    row.points.push_back(x);
    row.points.push_back(y);
    row.count += 1;
}

// Component r of a packed colour key as a fraction: 0 alpha, 1 red, 2 green, 3 blue.
float ColourComponent(uint32_t colour, int32_t r) {
    static constexpr int32_t kShift[4] = {24, 0, 8, 16};
    return float((colour >> kShift[r & 3]) & 0xFF) / 255.0f;
}

}  // namespace

CSequenceBaseTrack* SequenceTrack_LastOfChain(CSequenceBaseTrack* track) {
    if (!track || !track->tags || !track->HasTag(TRACK_TAG_LINK)) return track;
    // A chain that comes back to a track already passed ends there.
    std::vector<CSequenceBaseTrack*> seen{track};
    CSequenceBaseTrack* t = track;
    while (CSequenceBaseTrack* next = t->GetLinkedTrack()) {
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;
        seen.push_back(next);
        t = next;
    }
    return t;
}

// ---- the channel cache -------------------------------------------------------------

void ParameterTrack_BuildChannelCache(CSequenceParameterTrack* track, int32_t row, float sequenceLength) {
    if (row < 0) return;
    if (size_t(row) >= track->channelCache.size()) track->channelCache.resize(size_t(row) + 1);
    CSequenceParameterTrack::ChannelRow& out = track->channelCache[size_t(row)];
    out.count = 0;
    out.points.clear();
    IKeyframeStore* store = track->keyframeStore;
    if (!store) return;
    const bool colour = track->type == SEQ_TRACK_COLOUR;
    const float E = sequenceLength + 1;
    const int32_t n = store->GetKeyframeCount();
    for (int32_t i = 0; i < n; ++i) {
        const KeyframeBase* kf = store->GetKeyframe(i);
        const bool last = i + 1 == n;
        const float nextFrame = last ? 0 : store->GetKeyframe(i + 1)->frame;
        CTrackKeyBase* key = kf->Key(row);
        if (!key) {
            key = kf->FirstKey();
            if (key && !colour) {
                auto* ck = static_cast<CCurveKey*>(key);
                if (!ck->hasEmbeddedCurve && ck->curveIndex == -1) key = nullptr;
            }
        }
        if (!key) continue;
        auto* ck = static_cast<CCurveKey*>(key);
        if ((ck->hasEmbeddedCurve && ck->embeddedCurve) || ck->curveIndex != -1) {
            float F = kf->length;
            if (kf->stretch) {
                if (!last) {
                    F = nextFrame > kf->frame ? nextFrame - kf->frame : kf->length;
                } else {
                    if (E <= 0) continue;
                    F = E - kf->frame;
                }
            }
            F = float(Sequence_SafeTrunc(F));
            CAnimCurve* curve = ck->hasEmbeddedCurve && ck->embeddedCurve ? ck->embeddedCurve
                                                                          : AnimCurveManager::GetCurve(ck->curveIndex);
            if (!curve) {
                GameConsole.Output("Could not find anim curve.\n");
                continue;
            }
            if (curve->channels.empty()) continue;
            const int32_t channel = row < int32_t(curve->channels.size()) ? row : int32_t(curve->channels.size()) - 1;
            const size_t before = out.points.size();
            curve->AppendChannelPoints(channel, kf->frame, F, colour ? 1.0f / 255.0f : 1.0f, &out.points);
            out.count += int32_t((out.points.size() - before) / 2);
            continue;
        }
        float v;
        if (colour) v = ColourComponent(static_cast<CColorTrackKey*>(key)->colour, row);
        else if (track->type == SEQ_TRACK_AUDIO_EFFECT) v = static_cast<CAudioEffectTrackKey*>(key)->value;
        else v = static_cast<CRealTrackKey*>(key)->value;
        Append(out, kf->frame, v);
        // A held value: a second point where the key's span ends.
        const float offset = colour ? 1.0f : 0.0f;
        if (!kf->stretch) {
            if (kf->length > 1) Append(out, kf->frame + kf->length - offset, v);
        } else if (!last) {
            if (nextFrame > kf->frame + 1) Append(out, nextFrame - offset, v);
        } else if (E - kf->frame > 1) {
            Append(out, E, v);
        }
    }
}

namespace {

// The channel's row, rebuilt first when a key, keyframe, store or curve
// changed since it was built; null for a negative channel.
const CSequenceParameterTrack::ChannelRow* FreshRow(CSequenceParameterTrack* track, int32_t channel,
                                                     float sequenceLength) {
    if (channel < 0) return nullptr;
    bool rebuild = size_t(channel) >= track->channelCache.size() || track->channelCache[size_t(channel)].count <= 0;
    if (!rebuild && track->cacheCheckedStamp < g_SequenceChangeCounter) {
        track->cacheCheckedStamp = g_SequenceChangeCounter;
        rebuild = track->IsStoreChangedSince(track->cacheStamp);
    }
    if (rebuild) {
        for (size_t r = 0; r < track->channelCache.size(); ++r)
            if (int32_t(r) != channel && track->channelCache[r].count != -1)
                ParameterTrack_BuildChannelCache(track, int32_t(r), sequenceLength);
        ParameterTrack_BuildChannelCache(track, channel, sequenceLength);
        track->cacheStamp = std::max(track->cacheStamp, track->GetStoreChangeStamp());
    }
    return &track->channelCache[size_t(channel)];
}

// A real or colour polyline's value at a position: held before the first
// point and after the last; between points linear or held at the left one.
inline __attribute__((always_inline)) float ReadPoints(const float* p, int32_t n, float position, bool linear) {
    if (position < p[0]) return p[1];
    const int32_t last = n - 1;
    if (position > p[2 * last]) return p[2 * last + 1];
    // The last point at or before the position, halving [lo, hi) from the
    // middle; a list a script left unsorted still ends inside the row. The
    // steps choose without branching on the keys.
    int32_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) >> 1;
        const int32_t below = -int32_t(p[2 * mid] <= position);  // all ones or none
        lo = (mid & below) | (lo & ~below);
        hi = (hi & below) | (mid & ~below);
    }
    const float* base = p + 2 * lo;
    if (!linear || lo >= last) return base[1];
    const float x0 = base[0], y0 = base[1], x1 = base[2], y1 = base[3];
    const float t = x1 <= x0 ? 0.0f : (position - x0) / (x1 - x0);
    return (1 - t) * y0 + t * y1;
}

inline bool ReadRow(const CSequenceParameterTrack::ChannelRow& row, float position, bool linear, float* out) {
    const int32_t n = std::min(row.count, int32_t(row.points.size() / 2));
    if (n <= 0) return false;
    *out = ReadPoints(row.points.data(), n, position, linear);
    return true;
}

// How many of the n frames (padded to a multiple of four with +inf) are at or
// before the position.
inline int32_t CountAtOrBefore(const float* xs, int32_t n, float position) {
#if defined(__SSE2__)
    const __m128 at = _mm_set1_ps(position);
    __m128i count = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 4)
        count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmple_ps(_mm_loadu_ps(xs + i), at)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
    return _mm_cvtsi128_si32(count);
#else
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) count += xs[i] <= position;
    return count;
#endif
}

// Where a position falls in a row split into frames and values, as
// ReadPoints finds it: the point `lo` and, when the value lies between it and
// the next one, the fraction t (else t < 0). In a row whose frames never go
// down the last point at or before the position is the same however it is
// found: short ones count the frames; others are halved as ReadPoints does.
struct RowPlace {
    int32_t lo;
    float t;
};
inline RowPlace Locate(const float* xs, int32_t n, bool sorted, float position, bool linear) {
    if (position < xs[0]) return {0, -1};
    const int32_t last = n - 1;
    if (position > xs[last]) return {last, -1};
    int32_t lo = 0;
    if (sorted && n <= 32) {
        lo = std::clamp(CountAtOrBefore(xs, n, position) - 1, 0, last);
    } else {
        int32_t hi = n;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) >> 1;
            const int32_t below = -int32_t(xs[mid] <= position);
            lo = (mid & below) | (lo & ~below);
            hi = (hi & below) | (mid & ~below);
        }
    }
    if (!linear || lo >= last) return {lo, -1};
    const float x0 = xs[lo], x1 = xs[lo + 1];
    return {lo, x1 <= x0 ? 0.0f : (position - x0) / (x1 - x0)};
}
inline float ValueAt(const float* ys, RowPlace at) {
    if (at.t < 0) return ys[at.lo];
    return (1 - at.t) * ys[at.lo] + at.t * ys[at.lo + 1];
}

}  // namespace

bool ParameterTrack_GetChannelValue(CSequenceParameterTrack* track, int32_t channel, float position,
                                    float sequenceLength, float* out) {
    const CSequenceParameterTrack::ChannelRow* r = FreshRow(track, channel, sequenceLength);
    if (!r) return false;
    if (track->type != SEQ_TRACK_AUDIO_EFFECT) return ReadRow(*r, position, track->interpolation == 1, out);
    const CSequenceParameterTrack::ChannelRow& row = *r;
    const int32_t n = std::min(row.count, int32_t(row.points.size() / 2));
    if (n <= 0) return false;
    const float* p = row.points.data();
    const bool audio = track->type == SEQ_TRACK_AUDIO_EFFECT;
    const AudioParamInfo* info = audio ? AudioParam(track, channel) : nullptr;
    const bool linear = track->interpolation == 1;
    if (position < p[0]) {
        if (!audio) {
            *out = p[1];
            return true;
        }
        const float fallback = info ? float(info->fallback) : p[1];
        if (!linear || channel == 0 || !(p[0] > 0)) {
            *out = fallback;
            return true;
        }
        // The ramp from the default at 0 to the first point.
        float v = fallback + (position / p[0]) * (p[1] - fallback);
        if (info && info->integer) v = std::floor(v);
        *out = v;
        return true;
    }
    if (position > p[2 * (n - 1)]) {
        *out = p[2 * (n - 1) + 1];
        return true;
    }
    // The last point at or before the position, without branches to mispredict.
    const float* base = p;
    for (int32_t len = n; len > 1;) {
        const int32_t half = len / 2;
        base = base[2 * half] <= position ? base + 2 * half : base;
        len -= half;
    }
    const int32_t lo = int32_t(base - p) / 2;
    const float x0 = p[2 * lo], y0 = p[2 * lo + 1];
    if (!linear || lo + 1 >= n || (audio && channel == 0)) {
        *out = y0;
        return true;
    }
    const float x1 = p[2 * lo + 2], y1 = p[2 * lo + 3];
    if (audio) {
        if (x1 == x0) return false;  // the output is left as it was
        float v = y0 + (position - x0) / (x1 - x0) * (y1 - y0);
        if (info && info->integer) v = std::floor(v);
        *out = v;
        return true;
    }
    const float t = x1 <= x0 ? 0.0f : (position - x0) / (x1 - x0);
    *out = (1 - t) * y0 + t * y1;
    return true;
}

bool ParameterTrack_GetValue(CSequenceParameterTrack* track, int32_t channel, float position, float sequenceLength,
                             float* out) {
    if (!track->IsEnabled() || !track->keyframeStore || track->keyframeStore->GetKeyframeCount() == 0) return false;
    return ParameterTrack_GetChannelValue(track, channel, position, sequenceLength, out);
}

bool ParameterTrack_GetColour(CSequenceParameterTrack* track, float position, float sequenceLength, uint32_t* packed) {
    if (!track->IsEnabled() || !track->keyframeStore || track->keyframeStore->GetKeyframeCount() == 0) return false;
    float c[4] = {1, 1, 1, 1};
    for (int32_t k = 0; k < 4; ++k)
        if (!ParameterTrack_GetChannelValue(track, k, position, sequenceLength, &c[k])) break;
    auto byte = [](float f) -> uint32_t {
        const float v = f * 255.0f;
        if (!(v >= 0) || v >= 255.0f) return 255;  // outside 0..254, and not-a-number
        return uint32_t(int32_t(v));
    };
    *packed = (byte(c[0]) << 24) | byte(c[1]) | (byte(c[2]) << 8) | (byte(c[3]) << 16);
    return true;
}

bool RealTrack_IntegrateChannel(CSequenceParameterTrack* track, int32_t row, float from, float to, float* out) {
    if (!track->IsEnabled() || !track->keyframeStore || track->keyframeStore->GetKeyframeCount() == 0) return false;
    if (row < 0 || size_t(row) >= track->channelCache.size()) return false;
    const CSequenceParameterTrack::ChannelRow& r = track->channelCache[size_t(row)];
    const int32_t n = std::min(r.count, int32_t(r.points.size() / 2));
    if (n <= 0) return false;
    if (!(to > from)) {
        *out = 0;
        return true;
    }
    const float* p = r.points.data();
    if (n == 1) {
        *out = std::max(0.0f, (to - from) * p[1]);
        return true;
    }
    const bool linear = track->interpolation == 1;
    double sum = 0;
    // Before the first point and after the last the value is held.
    if (from < p[0]) sum += double(std::min(to, p[0]) - from) * p[1];
    if (to > p[2 * (n - 1)]) sum += double(to - std::max(from, p[2 * (n - 1)])) * p[2 * (n - 1) + 1];
    for (int32_t j = 0; j + 1 < n; ++j) {
        const float x0 = p[2 * j], y0 = p[2 * j + 1], x1 = p[2 * j + 2], y1 = p[2 * j + 3];
        const float a = std::max(from, x0), b = std::min(to, x1);
        if (!(b > a)) continue;
        if (!linear || !(x1 > x0)) {
            sum += double(b - a) * y0;
            continue;
        }
        const double ya = y0 + double(a - x0) / (x1 - x0) * (y1 - y0);
        const double yb = y0 + double(b - x0) / (x1 - x0) * (y1 - y0);
        sum += double(b - a) * (ya + yb) * 0.5;
    }
    *out = float(std::max(0.0, sum));
    return true;
}

// ---- evaluation into a node ------------------------------------------------------------

// The flat form of a track's parameter sub-tracks: one entry per sub-track
// the evaluation looks at, in list order, and the points of the rows read as
// plain numbers copied side by side. Valid while the change counter stands
// where it stood when the plan was made: every change to a track list, a
// tag, a track field, a store, a key or a curve moves it.
struct ParameterPlan {
    enum Action : uint8_t {
        kMaskOnly,  // only the apply-once bookkeeping (a kind this track type does not drive)
        kPlain,     // channels into float fields, from the copied points
        kGeneral,   // everything else, read through the track
    };
    struct Entry {
        uint64_t bit;
        CSequenceBaseTrack* child;
        CSequenceParameterTrack* source;  // the end of the child's link chain
        int32_t kind;
        bool applyOnce;
        Action action;
        bool linear;
        uint8_t rows;
        uint8_t scriptFlags;
        uint8_t sorted;     // bit r: row r's frames never go down
        bool sameFrames;    // every row has row 0's frames
        uint16_t field[3];  // byte offsets of the node's fields
        int32_t count[3];
        uint32_t start[3];  // where each row begins in `xs` and `ys`
    };
    int32_t counter = -1;
    float length = 0;
    bool onlyParameters = false;  // no sub-track of another kind
    std::vector<Entry> entries;
    // The rows' frames and values; each row's frames are padded with +inf to
    // a multiple of four, so they can be compared four at a time.
    std::vector<float> xs, ys;
};

void ParameterPlan_Delete(ParameterPlan* plan) { delete plan; }

bool ParameterPlan_OnlyParameters(const CSequenceBaseTrack* track) {
    const ParameterPlan* plan = track->parameterPlan;
    return plan && plan->counter == g_SequenceChangeCounter && plan->onlyParameters;
}

namespace {

void StoreColour(uint32_t c, float rgba[4]) {
    rgba[0] = float(c & 0xFF) / 255.0f;
    rgba[1] = float((c >> 8) & 0xFF) / 255.0f;
    rgba[2] = float((c >> 16) & 0xFF) / 255.0f;
    rgba[3] = float(c >> 24) / 255.0f;
}

// A packed colour from a track: colour tracks pack their channels, others
// give channel 0 as the colour's number.
bool ReadPacked(CSequenceParameterTrack* t, float head, float length, uint32_t* c) {
    if (t->type == SEQ_TRACK_COLOUR) return ParameterTrack_GetColour(t, head, length, c);
    float v;
    if (!ParameterTrack_GetValue(t, 0, head, length, &v)) return false;
    *c = uint32_t(Sequence_SafeTrunc(v));
    return true;
}

// The evaluation checks a track once (enabled, keyed) and reads its channels
// straight from the cache.
void ReadInto(CSequenceParameterTrack* t, int32_t channel, float head, float length, float* field) {
    float v;
    if (t->type == SEQ_TRACK_AUDIO_EFFECT) {
        if (ParameterTrack_GetChannelValue(t, channel, head, length, &v)) *field = v;
        return;
    }
    const CSequenceParameterTrack::ChannelRow* row = FreshRow(t, channel, length);
    if (row && ReadRow(*row, head, t->interpolation == 1, &v)) *field = v;
}

bool Readable(const CSequenceParameterTrack* t) {
    return (!t->tags || t->IsEnabled()) && t->keyframeStore && t->keyframeStore->GetKeyframeCount() > 0;
}

void ReadTextColour(CSequenceParameterTrack* t, float head, float length, uint32_t* colour, float* alpha) {
    uint32_t c;
    if (!ReadPacked(t, head, length, &c)) return;
    *colour = c;
    *alpha = float(c >> 24) / 255.0f;
}

// The node fields a kind's channels go to, for the kinds that are plain
// numbers (channel c into field c); 0 for the others. *flags: the
// scriptSetFlags bits the kind sets.
int32_t PlainFields(TrackEvalNode* n, int32_t kind, float* f[3], uint8_t* flags) {
    *flags = 0;
    SequenceTextEffects& e = n->textEffects;
    switch (kind) {
        case PARAM_GAIN: f[0] = &n->gain; return 1;
        case PARAM_PITCH: f[0] = &n->pitch; return 1;
        case PARAM_FALLOFF: f[0] = &n->falloffRef, f[1] = &n->falloffMax, f[2] = &n->falloffFactor; return 3;
        case PARAM_ROTATION: f[0] = &n->rotation; return 1;
        case PARAM_POSITION: f[0] = &n->posx, f[1] = &n->posy; return 2;
        case PARAM_SCALE: f[0] = &n->scalex, f[1] = &n->scaley; return 2;
        case PARAM_ORIGIN: f[0] = &n->xorigin, f[1] = &n->yorigin; return 2;
        case PARAM_IMAGE_INDEX: f[0] = &n->imageindex, *flags = EVALNODE_SET_IMAGEINDEX; return 1;
        case PARAM_FRAME_SIZE: f[0] = &n->frameWidth, f[1] = &n->frameHeight; return 2;
        case PARAM_CHARACTER_SPACING: f[0] = &n->characterSpacing; return 1;
        case PARAM_LINE_SPACING: f[0] = &n->lineSpacing; return 1;
        case PARAM_PARAGRAPH_SPACING: f[0] = &n->paragraphSpacing; return 1;
        case PARAM_TEXT_THICKNESS: f[0] = &e.thickness; return 1;
        case PARAM_TEXT_GLOW_START: f[0] = &e.glowStart; return 1;
        case PARAM_TEXT_GLOW_END: f[0] = &e.glowEnd; return 1;
        case PARAM_TEXT_OUTLINE_DIST: f[0] = &e.outlineDistance; return 1;
        case PARAM_TEXT_SHADOW_SOFTNESS: f[0] = &e.shadowSoftness; return 1;
        case PARAM_TEXT_SHADOW_OFFSET: f[0] = &e.shadowOffsetX, f[1] = &e.shadowOffsetY; return 2;
        default: return 0;
    }
}

// One parameter sub-track (`child`, read through `source`) of kind k into
// the node, reading through the track's cache. Kept out of line, so the
// plan's loop keeps its registers.
__attribute__((noinline)) void ApplyTrack(CSequenceBaseTrack* track, CSequenceBaseTrack* child, CSequenceParameterTrack* source, int32_t k,
                uint64_t b, float head, float sequenceLength, TrackEvalNode* node) {
    const int32_t type = child->type;
    if (!Readable(source)) {
        // Nothing to read: the kind still counts as set.
        if (k == PARAM_IMAGE_SPEED) {
            node->scriptSetFlags |= EVALNODE_SET_IMAGESPEED;
            node->integratedImagePosition = -1;
        } else if (k == PARAM_IMAGE_INDEX) {
            node->scriptSetFlags |= EVALNODE_SET_IMAGEINDEX;
        } else if (k == PARAM_BLEND_ADD || k == PARAM_BLEND_MULTIPLY) {
            StoreColour(k == PARAM_BLEND_ADD ? 0u : 0xFFFFFFFFu,
                        k == PARAM_BLEND_ADD ? node->colorAdd : node->colorMultiply);
        } else if (k >= PARAM_AUDIO_BUS && type == SEQ_TRACK_AUDIO_EFFECT) {
            Sequence_EvaluateAudioEffectParameter(static_cast<CSequenceAudioEffectTrack*>(child), track, head,
                                                  sequenceLength);
        }
        node->setFlags |= b;
        return;
    }
    float* fields[3];
    uint8_t flags;
    if (const int32_t m = PlainFields(node, k, fields, &flags)) {
        for (int32_t c = 0; c < m; ++c) ReadInto(source, c, head, sequenceLength, fields[c]);
        node->scriptSetFlags |= flags;
        node->setFlags |= b;
        return;
    }
    switch (k) {
        case PARAM_BLEND_ADD:
        case PARAM_BLEND_MULTIPLY: {
            uint32_t packed = k == PARAM_BLEND_ADD ? 0u : 0xFFFFFFFFu;
            ReadPacked(source, head, sequenceLength, &packed);
            StoreColour(packed, k == PARAM_BLEND_ADD ? node->colorAdd : node->colorMultiply);
            break;
        }
        case PARAM_IMAGE_SPEED: {
            ReadInto(source, 0, head, sequenceLength, &node->imagespeed);
            node->scriptSetFlags |= EVALNODE_SET_IMAGESPEED;
            node->integratedImagePosition = -1;
            if (track->type == SEQ_TRACK_GRAPHIC || track->type == SEQ_TRACK_INSTANCE) {
                IKeyframeStore* store = track->GetKeyframeStore();
                const int32_t kf = store ? store->KeyframeIndexAt(head, sequenceLength) : -1;
                float integral;
                if (kf >= 0 && RealTrack_IntegrateChannel(source, 0, store->GetKeyframe(kf)->frame, head, &integral))
                    node->integratedImagePosition = integral;
            }
            break;
        }
        case PARAM_TEXT_CORE_COLOUR:
            ReadTextColour(source, head, sequenceLength, &node->textEffects.coreColour, &node->textEffects.coreAlpha);
            break;
        case PARAM_TEXT_GLOW_COLOUR:
            ReadTextColour(source, head, sequenceLength, &node->textEffects.glowColour, &node->textEffects.glowAlpha);
            break;
        case PARAM_TEXT_OUTLINE_COLOUR:
            ReadTextColour(source, head, sequenceLength, &node->textEffects.outlineColour,
                           &node->textEffects.outlineAlpha);
            break;
        case PARAM_TEXT_SHADOW_COLOUR:
            ReadTextColour(source, head, sequenceLength, &node->textEffects.shadowColour,
                           &node->textEffects.shadowAlpha);
            break;
        default:
            if (type == SEQ_TRACK_AUDIO_EFFECT)
                Sequence_EvaluateAudioEffectParameter(static_cast<CSequenceAudioEffectTrack*>(child), track, head,
                                                      sequenceLength);
            break;
    }
    node->setFlags |= b;
}

// The entries of the track's sub-tracks: those of a parameter type that are
// enabled and of a kind 0..63, each with what the evaluation does with it.
void BuildPlan(ParameterPlan* plan, CSequenceBaseTrack* track, float sequenceLength) {
    plan->counter = g_SequenceChangeCounter;
    plan->length = sequenceLength;
    plan->entries.clear();
    plan->xs.clear();
    plan->ys.clear();
    plan->onlyParameters = true;
    for (CSequenceBaseTrack* child = track->firstChild; child; child = child->next) {
        const int32_t type = child->type;
        if (!(type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING) && type != SEQ_TRACK_AUDIO_EFFECT) {
            plan->onlyParameters = false;
            continue;
        }
        if (child->tags && !child->IsEnabled()) continue;
        const int32_t k = child->subType;
        if (k < 0 || k > 63) continue;
        ParameterPlan::Entry e{};
        e.bit = ParamBit(k);
        e.child = child;
        e.kind = k;
        e.applyOnce = child->applyOnce;
        e.action = ParameterPlan::kMaskOnly;
        const int32_t need = RequiredType(k);
        if (IsParameterType(type) && need >= 0 && (need == 0 || need == type)) {
            auto* source = static_cast<CSequenceParameterTrack*>(child->tags ? SequenceTrack_LastOfChain(child) : child);
            if (IsParameterType(source->type)) {
                e.source = source;
                e.action = ParameterPlan::kGeneral;
            }
        }
        plan->entries.push_back(e);
    }
}

// Entries of plain kinds on real and colour tracks whose rows all hold
// points take a copy of them, once the rows were read at this counter value.
void CopyPlainRows(ParameterPlan* plan, TrackEvalNode* node, float sequenceLength) {
    char* base = reinterpret_cast<char*>(node);
    for (ParameterPlan::Entry& e : plan->entries) {
        if (e.action != ParameterPlan::kGeneral || e.source->type == SEQ_TRACK_AUDIO_EFFECT || !Readable(e.source))
            continue;
        float* fields[3];
        uint8_t flags;
        const int32_t m = PlainFields(node, e.kind, fields, &flags);
        if (m == 0) continue;
        // A row never built or without points is read through the track,
        // which rebuilds it on every read.
        bool full = true;
        for (int32_t c = 0; c < m && full; ++c)
            full = size_t(c) < e.source->channelCache.size() && e.source->channelCache[size_t(c)].count > 0;
        if (!full) continue;
        for (int32_t c = 0; c < m; ++c) {
            const CSequenceParameterTrack::ChannelRow* row = FreshRow(e.source, c, sequenceLength);
            const int32_t n = std::min(row->count, int32_t(row->points.size() / 2));
            if (n <= 0) {
                full = false;
                break;
            }
            e.start[c] = uint32_t(plan->xs.size());
            e.count[c] = n;
            e.field[c] = uint16_t(reinterpret_cast<char*>(fields[c]) - base);
            const float* p = row->points.data();
            bool sorted = true;
            for (int32_t i = 0; i < n; ++i) {
                plan->xs.push_back(p[2 * i]);
                plan->ys.push_back(p[2 * i + 1]);
                if (i > 0 && !(p[2 * i] >= p[2 * i - 2])) sorted = false;
            }
            while (plan->xs.size() % 4 != 0) {
                plan->xs.push_back(std::numeric_limits<float>::infinity());
                plan->ys.push_back(0);
            }
            if (sorted) e.sorted |= uint8_t(1u << c);
        }
        if (!full) continue;
        e.sameFrames = true;
        for (int32_t c = 1; c < m; ++c)
            e.sameFrames = e.sameFrames && e.count[c] == e.count[0] &&
                           std::equal(plan->xs.begin() + e.start[c], plan->xs.begin() + e.start[c] + e.count[c],
                                      plan->xs.begin() + e.start[0]);
        e.rows = uint8_t(m);
        e.scriptFlags = flags;
        e.linear = e.source->interpolation == 1;
        e.action = ParameterPlan::kPlain;
    }
}

// The plan over the node; `throughTracks` reads every entry through its track.
void RunPlan(const ParameterPlan& plan, CSequenceBaseTrack* track, float head, float sequenceLength,
             TrackEvalNode* node, uint64_t c, bool throughTracks) {
    uint64_t d = c & node->applyOnceMask;
    const float* xs = plan.xs.data();
    const float* ys = plan.ys.data();
    for (const ParameterPlan::Entry& e : plan.entries) {
        const uint64_t b = e.bit;
        if (!e.applyOnce) {
            d &= ~b;
        } else {
            if (d & b) continue;
            if (!(node->setFlags & b)) d |= b;
        }
        if (e.action == ParameterPlan::kMaskOnly) continue;
        if (e.applyOnce && (node->setFlags & b)) continue;
        if (e.action == ParameterPlan::kPlain && !throughTracks) {
            char* base = reinterpret_cast<char*>(node);
            // Rows keyed at the same frames (keys that carry every channel)
            // share one search.
            RowPlace at = Locate(xs + e.start[0], e.count[0], e.sorted & 1, head, e.linear);
            *reinterpret_cast<float*>(base + e.field[0]) = ValueAt(ys + e.start[0], at);
            for (int32_t r = 1; r < e.rows; ++r) {
                if (!e.sameFrames)
                    at = Locate(xs + e.start[r], e.count[r], (e.sorted >> r) & 1, head, e.linear);
                *reinterpret_cast<float*>(base + e.field[r]) = ValueAt(ys + e.start[r], at);
            }
            node->scriptSetFlags |= e.scriptFlags;
            node->setFlags |= b;
            continue;
        }
        ApplyTrack(track, e.child, e.source, e.kind, b, head, sequenceLength, node);
    }
    node->applyOnceMask = c & d;
}

}  // namespace

void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float sequenceLength, TrackEvalNode* node,
                                      uint64_t inheritedMask) {
    node->xorigin = node->yorigin = 0;
    node->setFlags = 0;
    node->scriptSetFlags = 0;
    const uint64_t c = inheritedMask & ~ParamBit(PARAM_ORIGIN);
    ParameterPlan* plan = track->parameterPlan;
    if (plan && plan->counter == g_SequenceChangeCounter && plan->length == sequenceLength) {
        RunPlan(*plan, track, head, sequenceLength, node, c, false);
        return;
    }
    if (!plan) plan = track->parameterPlan = new ParameterPlan();
    BuildPlan(plan, track, sequenceLength);
    RunPlan(*plan, track, head, sequenceLength, node, c, true);
    CopyPlainRows(plan, node, sequenceLength);
}
