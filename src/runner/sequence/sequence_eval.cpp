// The track walk: a sequence's track tree into evaluation nodes at a head
// position, matrices composed down the tree, values inherited from parents.
#include <cmath>
#include <cstring>

#include "runner/core/gc.h"
#include "runner/draw/text.h"
#include "runner/gfx/matrix.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_properties.h"
#include "runner/sprite/sprite.h"

int64_t Sequence_SafeTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return int64_t(v);
}

float Sequence_FitPosition(float position, float length, int32_t loopmode, float* direction) {
    const float P = length;
    float L = position;
    switch (loopmode) {
        case 0:
            if (L < 0) L = 0;
            if (L > P) L = P;
            if (!(P > 0)) L = 0;
            break;
        case 1:
            if (L < 0 || L >= P) {
                if (P > 0) {
                    L = std::fmod(L, P);
                    if (L < 0) L += P;
                    if (L >= P) L = 0;
                } else {
                    L = 0;
                }
            }
            break;
        case 2:
            if (L < 0 || L >= P) {
                const float R = std::fabs(L);
                if (direction) *direction = 1;
                if (P > 0) {
                    L = std::fmod(R, P);
                    if (Sequence_SafeTrunc(double(R) / P) % 2 == 1) {
                        L = P - L;
                        if (direction) *direction = -1;
                    }
                } else {
                    L = 0;
                }
            }
            break;
        default: break;
    }
    return std::isfinite(L) ? L : 0.0f;
}

// ---- nodes -----------------------------------------------------------------------------

TrackEvalNode::TrackEvalNode() {
    objectKind = OBJECT_KIND_SEQUENCE_EVAL_NODE;
    SequenceClass_Define(this, ESequenceClass::EvalNode);
}

bool TrackEvalNode::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (track) GC_GrayPush(track, false);
    if (nestedSequence) GC_GrayPush(nestedSequence, false);
    if (next) GC_GrayPush(next, false);
    if (firstChild) GC_GrayPush(firstChild, false);
    if (parent) GC_GrayPush(parent, false);
    return true;
}

namespace {

// A matrix that only moves, turns and scales in the plane: the z row and
// column and the w column are the identity's.
bool IsPlanar(const float m[16]) {
    return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1 &&
           m[11] == 0 && m[14] == 0 && m[15] == 1;
}

}  // namespace

// out = a x b; planar matrices (every matrix of the walk) take six products.
void Sequence_MultiplyMatrix(float out[16], const float a[16], const float b[16]) {
    if (!IsPlanar(a) || !IsPlanar(b)) {
        float r[16];
        Matrix_Multiply(r, a, b);
        std::memcpy(out, r, sizeof r);
        return;
    }
    const float m0 = a[0] * b[0] + a[1] * b[4], m1 = a[0] * b[1] + a[1] * b[5];
    const float m4 = a[4] * b[0] + a[5] * b[4], m5 = a[4] * b[1] + a[5] * b[5];
    const float m12 = a[12] * b[0] + a[13] * b[4] + b[12], m13 = a[12] * b[1] + a[13] * b[5] + b[13];
    const float r[16] = {m0, m1, 0, 0, m4, m5, 0, 0, 0, 0, 1, 0, m12, m13, 0, 1};
    std::memcpy(out, r, sizeof r);
}

namespace {

// m = m x b
void PostMultiply(float m[16], const float b[16]) { Sequence_MultiplyMatrix(m, m, b); }

}  // namespace

namespace {

// T(-xo, -yo) S(sx, sy) R(rot) T(px, py) written out; R as
// Matrix_BuildRotationZ builds it (rows (c, -s), (s, c)).
void LocalMatrix(float m[16], float px, float py, float sx, float sy, float rot, float xo, float yo) {
    float c = 1, s = 0;
    if (rot != 0) {
        // As Matrix_BuildRotationZ turns degrees into its cosine and sine.
        const float a = rot * 0.017453292f;
        c = std::cos(a);
        s = std::sin(a);
    }
    const float m0 = sx * c, m1 = -sx * s, m4 = sy * s, m5 = sy * c;
    const float r[16] = {m0, m1, 0, 0, m4, m5, 0, 0, 0, 0, 1, 0, -xo * m0 - yo * m4 + px, -xo * m1 - yo * m5 + py, 0, 1};
    std::memcpy(m, r, sizeof r);
}

}  // namespace

void TrackEvalNode::BuildLocalMatrix(float px, float py, float sx, float sy, float rot, float xo, float yo) {
    float m[16];
    LocalMatrix(m, px, py, sx, sy, rot, xo, yo);
    PostMultiply(matrix, m);
}

void TrackEvalNode::SetLocalMatrix(float px, float py, float sx, float sy, float rot, float xo, float yo) {
    LocalMatrix(matrix, px, py, sx, sy, rot, xo, yo);
}

// ---- the walk --------------------------------------------------------------------------

namespace {

void Inherit(TrackEvalNode* node, const TrackEvalNode* p) {
    const uint64_t own = node->setFlags, theirs = p->setFlags;
    node->setFlags |= theirs;
    auto group = [&](int32_t kind, auto combine) {
        const uint64_t b = ParamBit(kind);
        if (!(theirs & b)) return;
        combine(!(own & b));
    };
    group(PARAM_BLEND_MULTIPLY, [&](bool take) {
        for (int k = 0; k < 4; ++k) node->colorMultiply[k] = take ? p->colorMultiply[k] : node->colorMultiply[k] * p->colorMultiply[k];
    });
    group(PARAM_BLEND_ADD, [&](bool take) {
        for (int k = 0; k < 4; ++k) node->colorAdd[k] = take ? p->colorAdd[k] : node->colorAdd[k] + p->colorAdd[k];
    });
    group(PARAM_GAIN, [&](bool take) { node->gain = take ? p->gain : node->gain * p->gain; });
    group(PARAM_PITCH, [&](bool take) { node->pitch = take ? p->pitch : node->pitch * p->pitch; });
    group(PARAM_FALLOFF, [&](bool take) {
        node->falloffRef = take ? p->falloffRef : node->falloffRef * p->falloffRef;
        node->falloffMax = take ? p->falloffMax : node->falloffMax * p->falloffMax;
        node->falloffFactor = take ? p->falloffFactor : node->falloffFactor * p->falloffFactor;
    });
    group(PARAM_IMAGE_SPEED, [&](bool take) { node->imagespeed = take ? p->imagespeed : node->imagespeed * p->imagespeed; });
    group(PARAM_IMAGE_INDEX, [&](bool take) { node->imageindex = take ? p->imageindex : node->imageindex + p->imageindex; });
}

void EvaluateGraphic(const SequenceEvalContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                     float previousHead, float direction, bool reevaluated) {
    node->spriteIndex = -1;
    IKeyframeStore* store = track->GetKeyframeStore();
    if (!store) return;
    const int32_t k = store->KeyframeIndexAt(head, ctx.sequence->length);
    if (k < 0) return;
    const KeyframeBase* kf = store->GetKeyframe(k);
    const CTrackKeyBase* key = kf->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::Graphic) return;
    const int32_t sprite = static_cast<const CGraphicTrackKey*>(key)->spriteIndex;
    if (!Sprite_Exists(sprite)) return;
    node->spriteIndex = sprite;
    const CSprite* s = Sprite_Get(sprite);
    // The origins were reset by the parameter evaluation; a walk that did not
    // re-evaluate keeps what it added then.
    if (reevaluated) {
        if (!(node->scriptSetFlags & EVALNODE_SCRIPT_XORIGIN)) node->xorigin += float(s->originX);
        if (!(node->scriptSetFlags & EVALNODE_SCRIPT_YORIGIN)) node->yorigin += float(s->originY);
    }
    // The message keys of the sprite's own sequence.
    const CSequence* q = Sprite_OwnSequence(s);
    if (!q || !ctx.instance || (node->scriptSetFlags & EVALNODE_SET_IMAGEINDEX) || s->numFrames < 2) return;
    if (!q->firstTrack || q->firstTrack->type != SEQ_TRACK_SPRITE_FRAMES) return;
    const float factor = q->playbackSpeedType != 0 && q->playbackSpeed != 0
                             ? float(q->playbackSpeed * (Sequence_GameFPS() / q->playbackSpeed))
                             : 1.0f;
    float h;
    if ((node->scriptSetFlags & EVALNODE_SET_IMAGESPEED) && node->integratedImagePosition >= 0) {
        h = node->integratedImagePosition * factor;
    } else {
        const float end = kf->frame + store->EffectiveLength(k, q->length);
        h = (std::fmin(std::fmax(head, kf->frame), end) - kf->frame) * factor;
    }
    h = Sequence_FitPosition(h, q->length, q->loopmode, nullptr);
    Sequence_QueueBroadcastMessages(q, ctx.instance->tableIndex, Sequence_GameFPS(), q->playbackSpeed, direction,
                                    previousHead, h);
}

void EvaluateText(const SequenceEvalContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                  bool reevaluated) {
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = store ? store->KeyframeIndexAt(head, ctx.sequence->length) : -1;
    if (k < 0) return;
    const CTrackKeyBase* key = store->GetKeyframe(k)->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::Text) return;
    const auto* t = static_cast<const CTextTrackKey*>(key);
    if (t->origin != 0 && reevaluated) {
        float w = node->frameWidth, h = node->frameHeight;
        if (!t->wrap)
            Text_MeasureInFont(t->text ? t->text : "", t->fontIndex, node->characterSpacing, node->lineSpacing,
                               node->paragraphSpacing, &w, &h);
        if (!(node->scriptSetFlags & EVALNODE_SCRIPT_XORIGIN)) node->xorigin += float(t->origin % 3) * w * 0.5f;
        if (!(node->scriptSetFlags & EVALNODE_SCRIPT_YORIGIN)) node->yorigin += float(t->origin / 3) * h * 0.5f;
    }
    SequenceTextEffects& e = node->textEffects;
    e.effectsEnabled = false;
    const uint64_t f = node->setFlags;
    uint64_t textBits = 0;
    for (int32_t kind = PARAM_TEXT_THICKNESS; kind <= PARAM_TEXT_SHADOW_COLOUR; ++kind) textBits |= ParamBit(kind);
    if (!(f & textBits)) return;
    node->hasTextEffects = true;
    auto has = [&](int32_t kind) { return (f & ParamBit(kind)) != 0; };
    if ((has(PARAM_TEXT_THICKNESS) && e.thickness != 0) ||
        (has(PARAM_TEXT_CORE_COLOUR) && ((e.coreColour & 0xFFFFFF) != 0xFFFFFF || e.coreAlpha != 1)))
        e.effectsEnabled = true;
    e.glowEnabled = (has(PARAM_TEXT_GLOW_START) && e.glowStart != 0) || (has(PARAM_TEXT_GLOW_END) && e.glowEnd != 0);
    e.outlineEnabled = has(PARAM_TEXT_OUTLINE_DIST) && e.outlineDistance != 0;
    e.dropShadowEnabled = (has(PARAM_TEXT_SHADOW_SOFTNESS) && e.shadowSoftness != 0) ||
                          (has(PARAM_TEXT_SHADOW_OFFSET) && (e.shadowOffsetX != 0 || e.shadowOffsetY != 0));
    if (e.glowEnabled || e.outlineEnabled || e.dropShadowEnabled) e.effectsEnabled = true;
}

// The nested sequence of a sequence track: pass 1 adds its origin, pass 2
// evaluates its tracks at the local head under this node.
void EvaluateNested(const SequenceEvalContext& ctx, TrackEvalNode* node, float world[16], CSequenceBaseTrack* track,
                    float head, float previousHead, float direction, bool reevaluated, int pass) {
    node->nestedSequenceIndex = -1;
    node->nestedSequence = nullptr;
    IKeyframeStore* store = track->GetKeyframeStore();
    // A sequence that shows itself (or a ring of them) is followed only so deep.
    if (!store || SequenceInstanceStack::Depth() > kSequenceMaxEvaluationDepth) return;
    const CSequence* outer = ctx.sequence;
    int32_t first[2], last[2];
    const float dir = outer->playbackSpeed < 0 ? -direction : direction;
    if (!store->GetKeyframesBetween(outer->loopmode, std::fabs(outer->playbackSpeed), outer->length, previousHead,
                                    head, dir, first, last, true,
                                    ctx.instance ? ctx.instance->wrappedThisFrame : false))
        return;
    const int32_t n = store->GetKeyframeCount();
    const int64_t ih = Sequence_SafeTrunc(head);
    for (int r = 0; r < 2; ++r) {
        if (first[r] < 0) continue;
        const int32_t step = last[r] >= first[r] ? 1 : -1;
        for (int32_t i = first[r];; i += step) {
            if (i >= 0 && i < n) {
                const KeyframeBase* kf = store->GetKeyframe(i);
                const CTrackKeyBase* key = kf->FirstKey();
                CSequence* nested = key && key->KeyKind() == ESequenceKey::Sequence
                                        ? SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex)
                                        : nullptr;
                if (nested) {
                    SequenceStackScope s1(kf), s2(key), s3(nested);
                    float F = kf->length;
                    if (kf->stretch) F = (i + 1 < n ? store->GetKeyframe(i + 1)->frame : outer->length) - kf->frame;
                    if (double(ih) >= kf->frame && double(ih) < double(kf->frame) + F) {
                        if (pass == 1) {
                            if (reevaluated) {
                                if (!(node->scriptSetFlags & EVALNODE_SCRIPT_XORIGIN)) node->xorigin += nested->xorigin;
                                if (!(node->scriptSetFlags & EVALNODE_SCRIPT_YORIGIN)) node->yorigin += nested->yorigin;
                            }
                        } else {
                            node->nestedSequence = nested;
                            node->nestedSequenceIndex = nested->index;
                            GC_WriteBarrier(node, nested);
                            const float lo = kf->frame, hi = kf->frame + F;
                            float L = std::fmin(std::fmax(head, lo), hi) - lo;
                            float M = std::fmin(std::fmax(previousHead, lo), hi) - lo;
                            float N = 1;
                            if (outer->playbackSpeed != 0)
                                N = outer->playbackSpeedType == 0 ? nested->playbackSpeed / outer->playbackSpeed
                                                                  : nested->playbackSpeed;
                            L *= N;
                            M *= N;
                            float D = head < previousHead ? -1.0f : 1.0f;
                            L = Sequence_FitPosition(L, nested->length, nested->loopmode, &D);
                            SequenceEvalContext inner{ctx.element, nested, ctx.instance};
                            Sequence_EvaluateTracks(inner, &node->firstChild, node, node, world, track,
                                                    nested->firstTrack, L, M, D, reevaluated);
                        }
                    }
                }
            }
            if (i == last[r]) break;
        }
    }
}

}  // namespace

void Sequence_EvaluateTracks(const SequenceEvalContext& ctx, TrackEvalNode** slot, ZZObjectBase* owner,
                             TrackEvalNode* parent, float matrix[16], CSequenceBaseTrack* parentTrack,
                             CSequenceBaseTrack* firstTrack, float head, float previousHead, float direction,
                             bool force) {
    for (CSequenceBaseTrack* track = firstTrack; track; track = track->next) {
        const int32_t type = track->type;
        if ((type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING) || type == SEQ_TRACK_AUDIO_EFFECT) continue;
        if (!track->IsEnabled()) continue;
        SequenceStackScope scope(track);
        TrackEvalNode* node = *slot;
        if (!node) {
            node = new TrackEvalNode();
            node->parent = parent;
            *slot = node;
            GC_WriteBarrier(owner, node);
        }
        if (node->track != track) {
            node->track = track;
            GC_WriteBarrier(node, track);
        }
        bool reevaluated = false;
        if (force || node->evaluatedHead != head) {
            const uint64_t inherited = parent ? (~parent->setFlags | parent->applyOnceMask) : ~uint64_t(0);
            Sequence_EvaluateParameterTracks(track, head, ctx.sequence->length, node, inherited);
            node->evaluatedHead = head;
            reevaluated = true;
        }
        if (type == SEQ_TRACK_GRAPHIC) EvaluateGraphic(ctx, node, track, head, previousHead, direction, reevaluated);
        else if (type == SEQ_TRACK_SEQUENCE)
            EvaluateNested(ctx, node, matrix, track, head, previousHead, direction, reevaluated, 1);
        else if (type == SEQ_TRACK_TEXT) EvaluateText(ctx, node, track, head, reevaluated);
        if (reevaluated) {
            node->SetLocalMatrix(node->posx, node->posy, node->scalex, node->scaley, node->rotation, node->xorigin,
                                 node->yorigin);
            if (parent) {
                // Shifted by the parent's origin: a planar matrix times a
                // translation moves only its translation row.
                if (!(parentTrack && (parentTrack->traits & 1))) {
                    node->matrix[12] += parent->xorigin;
                    node->matrix[13] += parent->yorigin;
                }
                Inherit(node, parent);
            }
        }
        // The world matrix serves the resource tracks and the sub-tracks; a
        // list of parameter tracks alone has nothing for the walk.
        const bool walkChildren = track->firstChild && !ParameterPlan_OnlyParameters(track);
        if (walkChildren || type == SEQ_TRACK_AUDIO || type == SEQ_TRACK_SEQUENCE || type == SEQ_TRACK_INSTANCE ||
            type == SEQ_TRACK_PARTICLE) {
            float world[16];
            Sequence_MultiplyMatrix(world, node->matrix, matrix);
            switch (type) {
                case SEQ_TRACK_AUDIO:
                    Sequence_EvaluateAudioTrack(ctx, node, world, track, head, previousHead, direction);
                    break;
                case SEQ_TRACK_SEQUENCE:
                    EvaluateNested(ctx, node, world, track, head, previousHead, direction, reevaluated, 2);
                    break;
                case SEQ_TRACK_INSTANCE: Sequence_EvaluateInstanceTrack(ctx, node, world, track, head); break;
                case SEQ_TRACK_PARTICLE: Sequence_EvaluateParticleTrack(ctx, node, world, track, head); break;
                default: break;
            }
            if (walkChildren)
                Sequence_EvaluateTracks(ctx, &node->firstChild, node, node, world, track, track->firstChild, head,
                                        previousHead, direction, reevaluated);
        }
        slot = &node->next;
        owner = node;
    }
}
