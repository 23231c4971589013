// Timelines, the animation state's tracks and crossfades, bounds and clipping.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton.h"

namespace skel {

// ---- timelines ------------------------------------------------------------------------

namespace {

float BezierAt(float t0, float v0, const Curve& c, float t1, float v1, float t) {
    // x(s) is monotonic for control times within the segment: bisect for s.
    float lo = 0, hi = 1, s = 0.5f;
    for (int i = 0; i < 30; ++i) {
        s = (lo + hi) * 0.5f;
        const float u = 1 - s;
        const float x = u * u * u * t0 + 3 * u * u * s * c.cx1 + 3 * u * s * s * c.cx2 + s * s * s * t1;
        if (x < t) lo = s;
        else hi = s;
    }
    const float u = 1 - s;
    return u * u * u * v0 + 3 * u * u * s * c.cy1 + 3 * u * s * s * c.cy2 + s * s * s * v1;
}

// The last key at or before t, or -1.
int32_t KeyAt(const std::vector<float>& times, float t) {
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return int32_t(it - times.begin()) - 1;
}

float Wrap(float angle) {
    angle = std::fmod(angle, 360.0f);
    if (angle > 180) angle -= 360;
    else if (angle < -180) angle += 360;
    return angle;
}

// How a value lands: from the setup pose (value = setup + (v - setup) * alpha)
// or from the current pose (value += (v - current) * alpha).
enum class Mode { Setup, Current };

void Blend(float* current, float setup, float value, float alpha, Mode mode) {
    const float from = mode == Mode::Setup ? setup : *current;
    *current = from + (value - from) * alpha;
}

void ApplyTimeline(const Timeline* t, Skeleton* s, float time, float alpha, Mode mode, bool attachments) {
    const int32_t key = KeyAt(t->times, time);
    switch (t->type) {
        case TimelineType::Rotate:
        case TimelineType::Translate:
        case TimelineType::Scale:
        case TimelineType::Shear: {
            Bone* bone = s->bones[t->index];
            const BoneData* d = bone->data;
            if (key < 0) {
                // Before the first key the setup pose holds (only when posing from setup).
                if (mode == Mode::Setup) {
                    if (t->type == TimelineType::Rotate) bone->rotation = d->rotation;
                    if (t->type == TimelineType::Translate) bone->x = d->x, bone->y = d->y;
                    if (t->type == TimelineType::Scale) bone->scaleX = d->scaleX, bone->scaleY = d->scaleY;
                    if (t->type == TimelineType::Shear) bone->shearX = d->shearX, bone->shearY = d->shearY;
                }
                return;
            }
            const float v0 = t->Sample(key, 0, time);
            const float v1 = t->channels > 1 ? t->Sample(key, 1, time) : 0;
            switch (t->type) {
                case TimelineType::Rotate: {
                    // Rotate the short way from where the bone stands.
                    const float target = d->rotation + v0;
                    const float from = mode == Mode::Setup ? d->rotation : bone->rotation;
                    bone->rotation = from + Wrap(target - from) * alpha;
                    break;
                }
                case TimelineType::Translate:
                    Blend(&bone->x, d->x, d->x + v0, alpha, mode);
                    Blend(&bone->y, d->y, d->y + v1, alpha, mode);
                    break;
                case TimelineType::Scale:
                    Blend(&bone->scaleX, d->scaleX, d->scaleX * v0, alpha, mode);
                    Blend(&bone->scaleY, d->scaleY, d->scaleY * v1, alpha, mode);
                    break;
                default:
                    Blend(&bone->shearX, d->shearX, d->shearX + v0, alpha, mode);
                    Blend(&bone->shearY, d->shearY, d->shearY + v1, alpha, mode);
                    break;
            }
            return;
        }
        case TimelineType::Color: {
            Slot* slot = s->slots[t->index];
            const Color& setup = slot->data->color;
            if (key < 0) {
                if (mode == Mode::Setup) slot->color = setup;
                return;
            }
            Blend(&slot->color.r, setup.r, t->Sample(key, 0, time), alpha, mode);
            Blend(&slot->color.g, setup.g, t->Sample(key, 1, time), alpha, mode);
            Blend(&slot->color.b, setup.b, t->Sample(key, 2, time), alpha, mode);
            Blend(&slot->color.a, setup.a, t->Sample(key, 3, time), alpha, mode);
            return;
        }
        case TimelineType::DarkColor: {
            // A slot whose setup has no dark colour starts from black, and
            // keeps the dark colour the keys give it until the setup pose.
            Slot* slot = s->slots[t->index];
            const SlotData* d = slot->data;
            const Color darkSetup = d->hasDarkColor ? d->darkColor : Color{0, 0, 0, 1};
            if (key < 0) {
                if (mode == Mode::Setup) {
                    slot->color = d->color;
                    slot->hasDarkColor = d->hasDarkColor;
                    slot->darkColor = darkSetup;
                }
                return;
            }
            const bool lightAlpha = t->channels == 7;
            const int32_t dark = lightAlpha ? 4 : 3;
            Blend(&slot->color.r, d->color.r, t->Sample(key, 0, time), alpha, mode);
            Blend(&slot->color.g, d->color.g, t->Sample(key, 1, time), alpha, mode);
            Blend(&slot->color.b, d->color.b, t->Sample(key, 2, time), alpha, mode);
            if (lightAlpha) Blend(&slot->color.a, d->color.a, t->Sample(key, 3, time), alpha, mode);
            if (!slot->hasDarkColor) {
                slot->darkColor = darkSetup;
                slot->hasDarkColor = true;
            }
            Blend(&slot->darkColor.r, darkSetup.r, t->Sample(key, dark, time), alpha, mode);
            Blend(&slot->darkColor.g, darkSetup.g, t->Sample(key, dark + 1, time), alpha, mode);
            Blend(&slot->darkColor.b, darkSetup.b, t->Sample(key, dark + 2, time), alpha, mode);
            return;
        }
        case TimelineType::Attachment: {
            if (!attachments) return;
            Slot* slot = s->slots[t->index];
            const std::string& n = key < 0 ? slot->data->attachmentName : t->names[key];
            slot->attachment = n.empty() ? nullptr : Skeleton_GetAttachmentForSlotIndex(s, t->index, n.c_str());
            return;
        }
        case TimelineType::DrawOrder: {
            if (!attachments) return;
            const std::vector<int32_t>* order = key < 0 ? nullptr : &t->orders[key];
            if (!order || order->empty()) {
                s->drawOrder = s->slots;
            } else {
                for (size_t i = 0; i < order->size() && i < s->drawOrder.size(); ++i)
                    s->drawOrder[i] = s->slots[(*order)[i]];
            }
            return;
        }
        case TimelineType::Event: return;
    }
}

// Events whose time lies in (last, time]; at the first apply (last < 0) a key at 0 counts.
void CollectEvents(const Timeline* t, float last, float time, std::vector<Event*>* out) {
    for (Event* e : t->events) {
        const bool after = last < 0 ? e->time >= 0 : e->time > last;
        if (after && e->time <= time) out->push_back(e);
    }
}

Animation g_empty = [] {
    Animation a;
    a.name = "<empty>";
    return a;
}();

void DisposeEntry(TrackEntry* e) {
    while (e) {
        TrackEntry* from = e->mixingFrom;
        delete e;
        e = from;
    }
}

// Applies an entry and, beneath it, the entries it mixes from. `below`
// is the animation being mixed to (null for the top of the chain).
void ApplyEntry(TrackEntry* e, Skeleton* s, bool lowestTrack, float alpha, const Animation* mixingTo,
                std::vector<Event*>* events) {
    float mix = 1;
    if (e->mixingFrom) {
        mix = e->mixDuration > 0 ? std::min(1.0f, e->mixTime / e->mixDuration) : 1.0f;
        ApplyEntry(e->mixingFrom, s, lowestTrack, alpha * (1 - mix), e->animation, nullptr);
    }
    const float time = e->AnimationTime();
    const bool top = mixingTo == nullptr;
    for (const Timeline* t : e->animation->timelines) {
        if (t->type == TimelineType::Event) {
            if (top && events) {
                const float dur = e->animation->duration;
                const float last = e->trackLast;
                if (e->loop && dur > 0 && last >= 0) {
                    const float lastT = std::fmod(last, dur);
                    if (std::floor(e->trackTime / dur) > std::floor(last / dur)) {
                        // Wrapped: the end of the old lap, then the start of the new one.
                        CollectEvents(t, lastT, dur, events);
                        CollectEvents(t, -1, time, events);
                    } else if (e->trackTime >= last) {
                        CollectEvents(t, lastT, time, events);
                    }
                } else if (e->trackTime >= last) {
                    CollectEvents(t, last < 0 ? -1 : std::min(last, dur), time, events);
                }
            }
            continue;
        }
        float a;
        Mode mode;
        if (!top) {
            // Fading out: properties the next animation keys are held at full
            // weight for it to blend from; the rest fade to the setup pose.
            const bool keyedBelow = mixingTo->HasProperty(t->PropertyId());
            a = keyedBelow ? 1.0f : alpha;
            mode = Mode::Setup;
        } else if (e->mixingFrom) {
            const bool keyedFrom = e->mixingFrom->animation->HasProperty(t->PropertyId());
            a = mix * alpha;
            mode = keyedFrom ? Mode::Current : Mode::Setup;
        } else {
            a = alpha;
            mode = lowestTrack && alpha >= 1 ? Mode::Setup : Mode::Current;
        }
        ApplyTimeline(t, s, time, a, mode, top || mix < 0.5f);
    }
}

}  // namespace

float Timeline::Sample(int32_t key, int32_t channel, float t) const {
    const float v0 = values[size_t(key) * channels + channel];
    if (size_t(key) + 1 >= times.size()) return v0;
    const Curve& c = curves[size_t(key) * channels + channel];
    if (c.kind == Curve::Stepped) return v0;
    const float t0 = times[key], t1 = times[key + 1];
    const float v1 = values[size_t(key + 1) * channels + channel];
    if (t1 <= t0) return v1;
    if (c.kind == Curve::Bezier) return BezierAt(t0, v0, c, t1, v1, t);
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

float TrackEntry::AnimationTime() const {
    const float dur = animation ? animation->duration : 0;
    if (loop) return dur > 0 ? std::fmod(trackTime, dur) : 0;
    return std::min(trackTime, dur);
}

// ---- state data -----------------------------------------------------------------------

AnimationStateData* AnimationStateData_Create(SkeletonData* data) {
    auto* d = new AnimationStateData();
    d->skeletonData = data;
    return d;
}
void AnimationStateData_Dispose(AnimationStateData* data) { delete data; }

void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration) {
    for (auto& m : data->mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    data->mixes.push_back({from, to, duration});
}

void AnimationStateData_SetMixByName(AnimationStateData* data, const char* from, const char* to, float duration) {
    Animation* a = SkeletonData_FindAnimation(data->skeletonData, from);
    Animation* b = SkeletonData_FindAnimation(data->skeletonData, to);
    if (a && b) AnimationStateData_SetMix(data, a, b, duration);
}

float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to) {
    for (const auto& m : data->mixes)
        if (m.from == from && m.to == to) return m.duration;
    return data->defaultMix;
}

// ---- state ----------------------------------------------------------------------------

Animation* AnimationState_EmptyAnimation() { return &g_empty; }

AnimationState* AnimationState_Create(AnimationStateData* data) {
    auto* s = new AnimationState();
    s->data = data;
    return s;
}

void AnimationState_Dispose(AnimationState* state) {
    if (!state) return;
    for (auto* e : state->tracks) DisposeEntry(e);
    delete state;
}

namespace {

TrackEntry* SetEntry(AnimationState* state, int32_t track, Animation* animation, bool loop, float mix,
                     bool mixFromTable) {
    if (track < 0 || !animation) return nullptr;
    if (size_t(track) >= state->tracks.size()) state->tracks.resize(size_t(track) + 1, nullptr);
    TrackEntry* current = state->tracks[track];
    auto* e = new TrackEntry();
    e->animation = animation;
    e->trackIndex = track;
    e->loop = loop;
    if (current) {
        if (mixFromTable) mix = AnimationStateData_GetMix(state->data, current->animation, animation);
        e->mixDuration = mix;
        if (current->trackLast < 0) {
            // Never shown: replaced outright, keeping what it was mixing from.
            e->mixingFrom = current->mixingFrom;
            current->mixingFrom = nullptr;
            delete current;
        } else {
            e->mixingFrom = current;
        }
        if (e->mixingFrom) e->mixingFrom->mixingTo = e;
    } else {
        e->mixDuration = mixFromTable ? 0 : mix;
    }
    state->tracks[track] = e;
    return e;
}

}  // namespace

TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t track, Animation* animation, bool loop) {
    return SetEntry(state, track, animation, loop, 0, true);
}

TrackEntry* AnimationState_SetEmptyAnimation(AnimationState* state, int32_t track, float mixDuration) {
    return SetEntry(state, track, &g_empty, false, mixDuration, false);
}

void AnimationState_ClearTrack(AnimationState* state, int32_t track) {
    if (track < 0 || size_t(track) >= state->tracks.size()) return;
    DisposeEntry(state->tracks[track]);
    state->tracks[track] = nullptr;
}

TrackEntry* AnimationState_GetCurrent(const AnimationState* state, int32_t track) {
    if (track < 0 || size_t(track) >= state->tracks.size()) return nullptr;
    return state->tracks[track];
}

void AnimationState_Update(AnimationState* state, float seconds) {
    for (TrackEntry* e : state->tracks) {
        if (!e) continue;
        e->trackTime += seconds * e->timeScale;
        // Crossfades end once their mix time has run.
        for (TrackEntry* to = e; to->mixingFrom;) {
            TrackEntry* from = to->mixingFrom;
            from->trackTime += seconds * from->timeScale;
            to->mixTime += seconds;
            if (to->mixTime >= to->mixDuration) {
                DisposeEntry(from);
                to->mixingFrom = nullptr;
                break;
            }
            to = from;
        }
    }
}

void AnimationState_Apply(AnimationState* state, Skeleton* skeleton) {
    std::vector<Event*> events;
    std::vector<std::pair<TrackEntry*, Event*>> fired;
    bool lowest = true;
    for (TrackEntry* e : state->tracks) {
        if (!e) continue;
        events.clear();
        ApplyEntry(e, skeleton, lowest, 1.0f, nullptr, &events);
        lowest = false;
        e->trackLast = e->trackTime;
        for (Event* ev : events) fired.emplace_back(e, ev);
    }
    if (state->listener)
        for (auto& [entry, ev] : fired) state->listener(state, EVENT_EVENT, entry, ev);
}

// ---- bounds ---------------------------------------------------------------------------

SkeletonBounds* SkeletonBounds_Create() { return new SkeletonBounds(); }
void SkeletonBounds_Dispose(SkeletonBounds* bounds) { delete bounds; }

void SkeletonBounds_Update(SkeletonBounds* b, const Skeleton* skeleton, bool updateAabb) {
    b->boundingBoxes.clear();
    b->polygons.clear();
    for (const Slot* slot : skeleton->slots) {
        if (!slot->attachment || slot->attachment->type != AttachmentType::BoundingBox) continue;
        auto* box = static_cast<BoundingBoxAttachment*>(slot->attachment);
        b->boundingBoxes.push_back(box);
        std::vector<float> poly(size_t(box->worldVerticesLength));
        VertexAttachment_ComputeWorldVertices(box, slot, 0, box->worldVerticesLength, poly.data(), 0, 2);
        b->polygons.push_back(std::move(poly));
    }
    if (!updateAabb) return;
    b->minX = b->minY = 1e30f;
    b->maxX = b->maxY = -1e30f;
    for (const auto& p : b->polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            b->minX = std::min(b->minX, p[i]), b->maxX = std::max(b->maxX, p[i]);
            b->minY = std::min(b->minY, p[i + 1]), b->maxY = std::max(b->maxY, p[i + 1]);
        }
    if (b->polygons.empty()) b->minX = b->minY = b->maxX = b->maxY = 0;
}

bool Polygon_ContainsPoint(const float* v, int32_t n, float x, float y) {
    bool inside = false;
    for (int32_t i = 0, j = n - 2; i < n; j = i, i += 2) {
        const float yi = v[i + 1], yj = v[j + 1];
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            const float xi = v[i], xj = v[j];
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

bool Polygon_IntersectsSegment(const float* v, int32_t n, float x1, float y1, float x2, float y2) {
    const float w12 = x1 * y2 - y1 * x2, w12x = x1 - x2, w12y = y1 - y2;
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int32_t i = 0; i < n; i += 2) {
        const float x4 = v[i], y4 = v[i + 1];
        const float w34 = x3 * y4 - y3 * x4, w34x = x3 - x4, w34y = y3 - y4;
        const float det = w12x * w34y - w12y * w34x;
        if (det != 0) {
            const float x = (w12 * w34x - w12x * w34) / det;
            const float y = (w12 * w34y - w12y * w34) / det;
            const float eps = 1e-4f;
            const bool onA = (x >= std::min(x1, x2) - eps && x <= std::max(x1, x2) + eps) &&
                             (y >= std::min(y1, y2) - eps && y <= std::max(y1, y2) + eps);
            const bool onB = (x >= std::min(x3, x4) - eps && x <= std::max(x3, x4) + eps) &&
                             (y >= std::min(y3, y4) - eps && y <= std::max(y3, y4) + eps);
            if (onA && onB) return true;
        }
        x3 = x4, y3 = y4;
    }
    return false;
}

BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* b, float x, float y) {
    for (size_t i = 0; i < b->polygons.size(); ++i)
        if (b->polygons[i].size() >= 6 &&
            Polygon_ContainsPoint(b->polygons[i].data(), int32_t(b->polygons[i].size()), x, y))
            return b->boundingBoxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* b, float x1, float y1, float x2,
                                                        float y2) {
    for (size_t i = 0; i < b->polygons.size(); ++i)
        if (b->polygons[i].size() >= 4 &&
            Polygon_IntersectsSegment(b->polygons[i].data(), int32_t(b->polygons[i].size()), x1, y1, x2, y2))
            return b->boundingBoxes[i];
    return nullptr;
}

// ---- clipping -------------------------------------------------------------------------

namespace {

float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Ear clipping of a simple polygon into triangles, each wound counter-clockwise.
std::vector<std::vector<float>> Triangulate(std::vector<float> p) {
    std::vector<std::vector<float>> out;
    int32_t n = int32_t(p.size() / 2);
    if (n < 3) return out;
    float area = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) area += p[2 * j] * p[2 * i + 1] - p[2 * i] * p[2 * j + 1];
    if (area < 0) {
        for (int32_t i = 0; i < n / 2; ++i) {
            std::swap(p[2 * i], p[2 * (n - 1 - i)]);
            std::swap(p[2 * i + 1], p[2 * (n - 1 - i) + 1]);
        }
    }
    std::vector<int32_t> idx(n);
    for (int32_t i = 0; i < n; ++i) idx[i] = i;
    int32_t guard = 0;
    while (idx.size() > 3 && guard++ < 10000) {
        const int32_t m = int32_t(idx.size());
        bool cut = false;
        for (int32_t k = 0; k < m; ++k) {
            const int32_t a = idx[(k + m - 1) % m], b = idx[k], c = idx[(k + 1) % m];
            const float ax = p[2 * a], ay = p[2 * a + 1], bx = p[2 * b], by = p[2 * b + 1];
            const float cx = p[2 * c], cy = p[2 * c + 1];
            if (Cross(ax, ay, bx, by, cx, cy) <= 0) continue;  // reflex
            bool empty = true;
            for (int32_t q : idx) {
                if (q == a || q == b || q == c) continue;
                const float px = p[2 * q], py = p[2 * q + 1];
                if (Cross(ax, ay, bx, by, px, py) >= 0 && Cross(bx, by, cx, cy, px, py) >= 0 &&
                    Cross(cx, cy, ax, ay, px, py) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            out.push_back({ax, ay, bx, by, cx, cy});
            idx.erase(idx.begin() + k);
            cut = true;
            break;
        }
        if (!cut) break;
    }
    if (idx.size() == 3)
        out.push_back({p[2 * idx[0]], p[2 * idx[0] + 1], p[2 * idx[1]], p[2 * idx[1] + 1], p[2 * idx[2]],
                       p[2 * idx[2] + 1]});
    return out;
}

// Sutherland-Hodgman against one counter-clockwise triangle; points carry x, y, u, v.
std::vector<float> ClipByTriangle(const std::vector<float>& poly, const std::vector<float>& tri) {
    std::vector<float> in = poly, out;
    for (int e = 0; e < 3 && !in.empty(); ++e) {
        const float ax = tri[2 * e], ay = tri[2 * e + 1];
        const float bx = tri[2 * ((e + 1) % 3)], by = tri[2 * ((e + 1) % 3) + 1];
        out.clear();
        const size_t n = in.size() / 4;
        for (size_t i = 0; i < n; ++i) {
            const float* cur = &in[4 * i];
            const float* prev = &in[4 * ((i + n - 1) % n)];
            const float dc = Cross(ax, ay, bx, by, cur[0], cur[1]);
            const float dp = Cross(ax, ay, bx, by, prev[0], prev[1]);
            if ((dc >= 0) != (dp >= 0)) {
                const float t = dp / (dp - dc);
                for (int k = 0; k < 4; ++k) out.push_back(prev[k] + (cur[k] - prev[k]) * t);
            }
            if (dc >= 0) out.insert(out.end(), cur, cur + 4);
        }
        in.swap(out);
    }
    return in;
}

}  // namespace

SkeletonClipping* SkeletonClipping_Create() { return new SkeletonClipping(); }
void SkeletonClipping_Dispose(SkeletonClipping* clipping) { delete clipping; }

void SkeletonClipping_ClipStart(SkeletonClipping* c, const Slot* slot, ClippingAttachment* clip) {
    if (c->clip || !clip) return;
    c->clip = clip;
    std::vector<float> poly(size_t(clip->worldVerticesLength));
    VertexAttachment_ComputeWorldVertices(clip, slot, 0, clip->worldVerticesLength, poly.data(), 0, 2);
    c->clipTriangles = Triangulate(std::move(poly));
}

void SkeletonClipping_ClipEnd(SkeletonClipping* c, const Slot* slot) {
    if (c->clip && c->clip->endSlot == slot->data->index) SkeletonClipping_ClipEnd2(c);
}

void SkeletonClipping_ClipEnd2(SkeletonClipping* c) {
    c->clip = nullptr;
    c->clipTriangles.clear();
}

bool SkeletonClipping_IsClipping(const SkeletonClipping* c) { return c->clip != nullptr; }

void SkeletonClipping_ClipTriangles(SkeletonClipping* c, const float* vertices, int32_t verticesLength,
                                    const uint16_t* triangles, int32_t trianglesLength, const float* uvs,
                                    int32_t stride) {
    (void)verticesLength;
    c->clippedVertices.clear();
    c->clippedUVs.clear();
    c->clippedTriangles.clear();
    std::vector<float> tri(12);
    for (int32_t i = 0; i + 2 < trianglesLength; i += 3) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = triangles[i + k] * stride;
            tri[4 * k] = vertices[v], tri[4 * k + 1] = vertices[v + 1];
            tri[4 * k + 2] = uvs[v], tri[4 * k + 3] = uvs[v + 1];
        }
        // Clip triangles are counter-clockwise; the source may be wound either way.
        const bool flipped = Cross(tri[0], tri[1], tri[4], tri[5], tri[8], tri[9]) < 0;
        std::vector<float> src = tri;
        if (flipped) {
            for (int k = 0; k < 4; ++k) std::swap(src[4 + k], src[8 + k]);
        }
        for (const auto& clipTri : c->clipTriangles) {
            const std::vector<float> out = ClipByTriangle(src, clipTri);
            const size_t n = out.size() / 4;
            if (n < 3) continue;
            const uint16_t base = uint16_t(c->clippedVertices.size() / 2);
            for (size_t k = 0; k < n; ++k) {
                c->clippedVertices.push_back(out[4 * k]), c->clippedVertices.push_back(out[4 * k + 1]);
                c->clippedUVs.push_back(out[4 * k + 2]), c->clippedUVs.push_back(out[4 * k + 3]);
            }
            for (size_t k = 1; k + 1 < n; ++k) {
                c->clippedTriangles.push_back(base);
                c->clippedTriangles.push_back(uint16_t(base + k));
                c->clippedTriangles.push_back(uint16_t(base + k + 1));
            }
        }
    }
}

}  // namespace skel
