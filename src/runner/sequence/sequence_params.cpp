// Parameter tracks: the cached polylines values are read from,
// the integral the image-speed track gives, and their evaluation into nodes.
#include <algorithm>
#include <cmath>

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
    if (!rebuild && track->checkedStamp < g_SequenceChangeCounter) {
        track->checkedStamp = g_SequenceChangeCounter;
        rebuild = track->IsStoreChangedSince(track->changeStamp);
    }
    if (rebuild) {
        for (size_t r = 0; r < track->channelCache.size(); ++r)
            if (int32_t(r) != channel && track->channelCache[r].count != -1)
                ParameterTrack_BuildChannelCache(track, int32_t(r), sequenceLength);
        ParameterTrack_BuildChannelCache(track, channel, sequenceLength);
        track->changeStamp = std::max(track->changeStamp, track->GetStoreChangeStamp());
    }
    return &track->channelCache[size_t(channel)];
}

// A real or colour row's value: held before the first point and after the
// last, between points linear or held at the left one.
inline __attribute__((always_inline)) bool ReadRow(const CSequenceParameterTrack::ChannelRow& row, float position, bool linear, float* out) {
    const int32_t n = std::min(row.count, int32_t(row.points.size() / 2));
    if (n <= 0) return false;
    const float* p = row.points.data();
    if (position < p[0]) {
        *out = p[1];
        return true;
    }
    // The last point at or before the position: short rows (most tracks have
    // a few keys) are scanned, where the branches follow the head well;
    // longer ones searched in halves.
    int32_t lo = 0;
    if (n <= 16) {
        while (lo + 1 < n && p[2 * (lo + 1)] <= position) ++lo;
    } else {
        int32_t hi = n;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (p[2 * mid] <= position) lo = mid;
            else hi = mid;
        }
    }
    const float* base = p + 2 * lo;
    if (!linear || lo + 1 >= n) {
        *out = base[1];
        return true;
    }
    const float x0 = base[0], y0 = base[1], x1 = base[2], y1 = base[3];
    const float t = x1 <= x0 ? 0.0f : (position - x0) / (x1 - x0);
    *out = (1 - t) * y0 + t * y1;
    return true;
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

}  // namespace

void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float sequenceLength, TrackEvalNode* node,
                                      uint64_t inheritedMask) {
    node->xorigin = node->yorigin = 0;
    node->setFlags = 0;
    node->scriptSetFlags = 0;
    const uint64_t c = inheritedMask & ~ParamBit(PARAM_ORIGIN);
    uint64_t d = c & node->applyOnceMask;
    for (CSequenceBaseTrack* child = track->firstChild; child; child = child->next) {
        const int32_t type = child->type;
        if (!(type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING) && type != SEQ_TRACK_AUDIO_EFFECT) continue;
        if (child->tags && !child->IsEnabled()) continue;
        const int32_t k = child->subType;
        if (k < 0 || k > 63) continue;
        const uint64_t b = ParamBit(k);
        if (!child->applyOnce) {
            d &= ~b;
        } else {
            if (d & b) continue;
            if (!(node->setFlags & b)) d |= b;
        }
        if (!IsParameterType(type)) continue;
        const int32_t need = RequiredType(k);
        if (need < 0 || (need != 0 && need != type)) continue;
        if (child->applyOnce && (node->setFlags & b)) continue;
        auto* source = static_cast<CSequenceParameterTrack*>(child->tags ? SequenceTrack_LastOfChain(child) : child);
        if (!IsParameterType(source->type)) continue;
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
            continue;
        }
        switch (k) {
            case PARAM_GAIN: ReadInto(source, 0, head, sequenceLength, &node->gain); break;
            case PARAM_PITCH: ReadInto(source, 0, head, sequenceLength, &node->pitch); break;
            case PARAM_FALLOFF:
                ReadInto(source, 0, head, sequenceLength, &node->falloffRef);
                ReadInto(source, 1, head, sequenceLength, &node->falloffMax);
                ReadInto(source, 2, head, sequenceLength, &node->falloffFactor);
                break;
            case PARAM_ROTATION: ReadInto(source, 0, head, sequenceLength, &node->rotation); break;
            case PARAM_BLEND_ADD:
            case PARAM_BLEND_MULTIPLY: {
                uint32_t packed = k == PARAM_BLEND_ADD ? 0u : 0xFFFFFFFFu;
                ReadPacked(source, head, sequenceLength, &packed);
                StoreColour(packed, k == PARAM_BLEND_ADD ? node->colorAdd : node->colorMultiply);
                break;
            }
            case PARAM_POSITION:
                ReadInto(source, 0, head, sequenceLength, &node->posx);
                ReadInto(source, 1, head, sequenceLength, &node->posy);
                break;
            case PARAM_SCALE:
                ReadInto(source, 0, head, sequenceLength, &node->scalex);
                ReadInto(source, 1, head, sequenceLength, &node->scaley);
                break;
            case PARAM_ORIGIN:
                ReadInto(source, 0, head, sequenceLength, &node->xorigin);
                ReadInto(source, 1, head, sequenceLength, &node->yorigin);
                break;
            case PARAM_IMAGE_SPEED: {
                ReadInto(source, 0, head, sequenceLength, &node->imagespeed);
                node->scriptSetFlags |= EVALNODE_SET_IMAGESPEED;
                node->integratedImagePosition = -1;
                if (track->type == SEQ_TRACK_GRAPHIC || track->type == SEQ_TRACK_INSTANCE) {
                    IKeyframeStore* store = track->GetKeyframeStore();
                    const int32_t kf = store ? store->KeyframeIndexAt(head, sequenceLength) : -1;
                    float integral;
                    if (kf >= 0 &&
                        RealTrack_IntegrateChannel(source, 0, store->GetKeyframe(kf)->frame, head, &integral))
                        node->integratedImagePosition = integral;
                }
                break;
            }
            case PARAM_IMAGE_INDEX:
                ReadInto(source, 0, head, sequenceLength, &node->imageindex);
                node->scriptSetFlags |= EVALNODE_SET_IMAGEINDEX;
                break;
            case PARAM_FRAME_SIZE:
                ReadInto(source, 0, head, sequenceLength, &node->frameWidth);
                ReadInto(source, 1, head, sequenceLength, &node->frameHeight);
                break;
            case PARAM_CHARACTER_SPACING: ReadInto(source, 0, head, sequenceLength, &node->characterSpacing); break;
            case PARAM_LINE_SPACING: ReadInto(source, 0, head, sequenceLength, &node->lineSpacing); break;
            case PARAM_PARAGRAPH_SPACING: ReadInto(source, 0, head, sequenceLength, &node->paragraphSpacing); break;
            case PARAM_TEXT_THICKNESS: ReadInto(source, 0, head, sequenceLength, &node->textEffects.thickness); break;
            case PARAM_TEXT_CORE_COLOUR:
                ReadTextColour(source, head, sequenceLength, &node->textEffects.coreColour, &node->textEffects.coreAlpha);
                break;
            case PARAM_TEXT_GLOW_START: ReadInto(source, 0, head, sequenceLength, &node->textEffects.glowStart); break;
            case PARAM_TEXT_GLOW_END: ReadInto(source, 0, head, sequenceLength, &node->textEffects.glowEnd); break;
            case PARAM_TEXT_GLOW_COLOUR:
                ReadTextColour(source, head, sequenceLength, &node->textEffects.glowColour, &node->textEffects.glowAlpha);
                break;
            case PARAM_TEXT_OUTLINE_DIST:
                ReadInto(source, 0, head, sequenceLength, &node->textEffects.outlineDistance);
                break;
            case PARAM_TEXT_OUTLINE_COLOUR:
                ReadTextColour(source, head, sequenceLength, &node->textEffects.outlineColour,
                               &node->textEffects.outlineAlpha);
                break;
            case PARAM_TEXT_SHADOW_SOFTNESS:
                ReadInto(source, 0, head, sequenceLength, &node->textEffects.shadowSoftness);
                break;
            case PARAM_TEXT_SHADOW_OFFSET:
                ReadInto(source, 0, head, sequenceLength, &node->textEffects.shadowOffsetX);
                ReadInto(source, 1, head, sequenceLength, &node->textEffects.shadowOffsetY);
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
    node->applyOnceMask = c & d;
}
