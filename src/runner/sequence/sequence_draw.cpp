// Drawing a sequence element from its instance's evaluation nodes: each
// node's matrix becomes the world matrix while its track draws (sprites,
// the instances and particle systems the sequence owns, texts, nested
// sequences, clip masks through the stencil).
#include "runner/sequence/sequence_draw.h"
#include "runner/draw/sprite_draw.h"

#include <cmath>
#include <cstring>

#include "runner/draw/font.h"
#include "runner/draw/text_frame.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/particle/particle_draw.h"
#include "runner/room/layer.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"

namespace {

// The world matrix kept while a scope replaces it.
struct WorldScope {
    float saved[16];
    WorldScope() { Graphics_GetMatrix(kMatrixWorld, saved); }
    ~WorldScope() { Graphics_SetMatrix(kMatrixWorld, saved); }
    // world = m x world
    void Prepend(const float m[16]) {
        float r[16];
        Matrix_Multiply(r, m, saved);
        Graphics_SetMatrix(kMatrixWorld, r);
    }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
};

struct DrawContext {
    const CLayer* layer;
    const CLayerSequenceElement* element;
    CSequenceInstance* instance;
};

// The node's colour times the element's blend, and its alpha times the element's.
void TrackColour(const DrawContext& c, const TrackEvalNode* n, uint32_t* colour, float* alpha) {
    const uint32_t blend = uint32_t(c.element->blend);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float channel = float((blend >> (8 * k)) & 0xFF);
        const float v = (n->colorMultiply[k] + n->colorAdd[k]) * channel;
        out |= uint32_t(std::fmin(255.0f, std::fmax(0.0f, v))) << (8 * k);
    }
    *colour = out;
    *alpha = std::fmax(0.0f, std::fmin(1.0f, (n->colorMultiply[3] + n->colorAdd[3]) * c.element->alpha));
}

int32_t KeyAt(IKeyframeStore* store, float head, float length) {
    return store ? store->KeyframeIndexAt(head, length) : -1;
}

float FitOwnSequence(const CSequence* q, float position, float direction) {
    float d = direction;
    return Sequence_FitPosition(position, q->length, q->loopmode, &d);
}

void DrawGraphic(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* track, const TrackEvalNode* n,
                 float head, float lastHead) {
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = KeyAt(store, head, seq->length);
    if (k < 0) return;
    const KeyframeBase* kf = store->GetKeyframe(k);
    const CTrackKeyBase* key = kf->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::Graphic) return;
    CSprite* sprite = Sprite_Get(static_cast<const CGraphicTrackKey*>(key)->spriteIndex);
    if (!sprite) return;
    const int32_t frames = sprite->numFrames;
    double frame = 0;
    if (frames >= 2) {
        const float elapsed = std::fmin(std::fmax(head, kf->frame), kf->frame + kf->length) - kf->frame;
        const CSequence* own = Sprite_OwnSequence(sprite);
        const float outer = seq->playbackSpeed;
        float D;
        if (own) {
            D = own->playbackSpeedType != 0 ? float(own->playbackSpeed * (Sequence_GameFPS() / outer))
                                            : own->playbackSpeed / outer;
        } else {
            D = sprite->playbackSpeedType != 0 ? sprite->playbackSpeed
                : outer != 0                   ? sprite->playbackSpeed / outer
                                               : sprite->playbackSpeed;
        }
        if (!std::isfinite(D)) D = 0;
        float position = D * elapsed;
        if ((n->scriptSetFlags & EVALNODE_SET_IMAGESPEED) && n->integratedImagePosition >= 0)
            position = n->integratedImagePosition * D;
        if (n->scriptSetFlags & EVALNODE_SET_IMAGEINDEX) {
            frame = std::fmin(std::fmax(double(n->imageindex), 0.0), double(frames - 1));
        } else if (own) {
            const float at = FitOwnSequence(own, position, head < lastHead ? -1.0f : 1.0f);
            frame = -1;
            if (own->firstTrack && own->firstTrack->type == SEQ_TRACK_SPRITE_FRAMES) {
                IKeyframeStore* fs = own->firstTrack->GetKeyframeStore();
                const int32_t fk = KeyAt(fs, at, own->length);
                const CTrackKeyBase* f = fk >= 0 ? fs->GetKeyframe(fk)->FirstKey() : nullptr;
                if (f && f->KeyKind() == ESequenceKey::SpriteFrames)
                    frame = static_cast<const CSpriteFramesTrackKey*>(f)->imageIndex;
            }
        } else {
            frame = SequenceGraphic_WrapFrame(position, frames);
        }
    }
    uint32_t colour;
    float alpha;
    TrackColour(c, n, &colour, &alpha);
    const float lx = c.layer ? c.layer->x : 0, ly = c.layer ? c.layer->y : 0;
    float ox = float(sprite->originX), oy = float(sprite->originY), sx = 1, sy = 1;
    const float ax = std::sqrt(n->matrix[0] * n->matrix[0] + n->matrix[1] * n->matrix[1]);
    const float ay = std::sqrt(n->matrix[4] * n->matrix[4] + n->matrix[5] * n->matrix[5]);
    if (sprite->NineSliceEnabled() && (ax < 0.999f || ax > 1.001f || ay < 0.999f || ay > 1.001f) && ax > 0 && ay > 0) {
        WorldScope scope;
        float w[16];
        std::memcpy(w, scope.saved, sizeof w);
        for (int i = 0; i < 4; ++i) {
            w[i] /= ax;
            w[4 + i] /= ay;
        }
        Graphics_SetMatrix(kMatrixWorld, w);
        ox *= ax;
        oy *= ay;
        sx = ax;
        sy = ay;
        Sprite_DrawExt(sprite, frame, ox + lx, oy + ly, sx, sy, 0, colour, alpha);
        return;
    }
    Sprite_DrawExt(sprite, frame, ox + lx, oy + ly, sx, sy, 0, colour, alpha);
}

void DrawOwnedInstance(CInstance* i) {
    if (!(i->flags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE) || (i->flags & 0x100013u) != INSTANCE_FLAG_VISIBLE || !i->object)
        return;
    if (i->object->HasEvent(EVENT_DRAW, EVENT_DRAW_NORMAL)) {
        PerformEventProtected(i, i, EVENT_DRAW, EVENT_DRAW_NORMAL);
        return;
    }
    CSprite* sprite = Sprite_Get(i->sprite_index);
    if (!sprite) return;
    if (i->flags & INSTANCE_FLAG_DEFAULT_DRAW) Sprite_DrawInstance(sprite, i);
    else Sprite_DrawInstanceExt(sprite, i);
}

void DrawInstances(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* track, float head) {
    if (!c.instance) return;
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = KeyAt(store, head, seq->length);
    if (k < 0) return;
    KeyframeBase* kf = store->GetKeyframe(k);
    if (!kf->channels) return;
    WorldScope scope;
    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
    const auto& m = *kf->channels;
    for (int32_t e = 0; e < m.capacity; ++e) {
        if (!m.entries[e].hash || !m.entries[e].value) continue;
        SequenceStackScope s(m.entries[e].value);
        const OwnedInstanceSlot* slot = c.instance->ownedInstances.FindCurrent();
        if (!slot || slot->instance < 0) continue;
        if (CInstance* i = Instance_FindById(slot->instance)) DrawOwnedInstance(i);
    }
}

void DrawParticles(const DrawContext& c, const TrackEvalNode* n) {
    if (!c.instance) return;
    const ParticleSlot* slot = c.instance->particleSystems.FindCurrent();
    if (!slot || slot->system == -1) return;
    uint32_t colour;
    float alpha;
    TrackColour(c, n, &colour, &alpha);
    ParticleSystem_Draw(slot->system, colour, alpha);
}

void DrawText(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* track, const TrackEvalNode* n, float head) {
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = KeyAt(store, head, seq->length);
    if (k < 0) return;
    const CTrackKeyBase* key = store->GetKeyframe(k)->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::Text) return;
    const auto* t = static_cast<const CTextTrackKey*>(key);
    if (!t->text) return;
    TextInFrame text;
    text.text = t->text;
    text.font = t->fontIndex;
    TrackColour(c, n, &text.blend, &text.alpha);
    const uint64_t f = n->setFlags;
    const bool frame = f & ParamBit(PARAM_FRAME_SIZE);
    text.frameWidth = frame ? n->frameWidth : -1;
    text.frameHeight = frame ? n->frameHeight : -1;
    text.alignment = t->alignment;
    text.wrap = t->wrap;
    text.wrapMode = t->wrapMode;
    text.charSpacing = (f & ParamBit(PARAM_CHARACTER_SPACING)) ? n->characterSpacing : 0;
    text.lineSpacing = (f & ParamBit(PARAM_LINE_SPACING)) ? n->lineSpacing : 0;
    text.paragraphSpacing = (f & ParamBit(PARAM_PARAGRAPH_SPACING)) ? n->paragraphSpacing : 0;
    FontEffectParams effects;
    const SequenceTextEffects& e = n->textEffects;
    if (e.effectsEnabled) {
        effects.enabled = true;
        effects.thickness = e.thickness;
        effects.coreColour = e.coreColour;
        effects.coreAlpha = e.coreAlpha;
        effects.glowEnable = e.glowEnabled;
        effects.glowStart = e.glowStart;
        effects.glowEnd = e.glowEnd;
        effects.glowColour = e.glowColour;
        effects.glowAlpha = e.glowAlpha;
        effects.outlineEnable = e.outlineEnabled;
        effects.outlineDistance = e.outlineDistance;
        effects.outlineColour = e.outlineColour;
        effects.outlineAlpha = e.outlineAlpha;
        effects.dropShadowEnable = e.dropShadowEnabled;
        effects.dropShadowSoftness = e.shadowSoftness;
        effects.dropShadowOffsetX = e.shadowOffsetX;
        effects.dropShadowOffsetY = e.shadowOffsetY;
        effects.dropShadowColour = e.shadowColour;
        effects.dropShadowAlpha = e.shadowAlpha;
        text.effects = &effects;
    }
    Text_DrawInFrame(text);
}

void DrawTracks(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* first, TrackEvalNode* node, float head,
                float lastHead, float direction);

void DrawRoot(const DrawContext& c, const CSequence* seq, TrackEvalNode* node, float head, float lastHead,
              float direction, bool nested) {
    if (!seq) return;
    if (!nested && (seq->xorigin != 0 || seq->yorigin != 0)) {
        WorldScope scope;
        float t[16];
        Matrix_Identity(t);
        t[12] = -seq->xorigin;
        t[13] = -seq->yorigin;
        scope.Prepend(t);
        DrawTracks(c, seq, seq->firstTrack, node, head, lastHead, direction);
        return;
    }
    DrawTracks(c, seq, seq->firstTrack, node, head, lastHead, direction);
}

void DrawNested(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* track, TrackEvalNode* n, float head,
                float lastHead) {
    IKeyframeStore* store = track->GetKeyframeStore();
    const int32_t k = KeyAt(store, head, seq->length);
    if (k < 0) return;
    const KeyframeBase* kf = store->GetKeyframe(k);
    const CTrackKeyBase* key = kf->FirstKey();
    if (!key || key->KeyKind() != ESequenceKey::Sequence) return;
    const CSequence* nested = SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex);
    if (!nested || SequenceInstanceStack::Depth() > kSequenceMaxEvaluationDepth) return;
    SequenceStackScope s1(kf), s2(key), s3(nested);
    float o = kf->length;
    if (kf->stretch)
        o = (k + 1 < store->GetKeyframeCount() ? store->GetKeyframe(k + 1)->frame : seq->length) - kf->frame;
    const double ih = double(Sequence_SafeTrunc(head));
    if (!(ih >= kf->frame && ih < double(kf->frame) + o)) return;
    float F = 1;
    if (seq->playbackSpeed != 0)
        F = seq->playbackSpeedType == 0 ? nested->playbackSpeed / seq->playbackSpeed : nested->playbackSpeed;
    if (n->scriptSetFlags & EVALNODE_SET_IMAGESPEED) F *= n->imagespeed;
    const float lo = kf->frame, hi = kf->frame + o - 1;
    float h = (std::fmin(std::fmax(head, lo), std::fmax(lo, hi)) - lo) * F;
    float lh = (std::fmin(std::fmax(lastHead, lo), std::fmax(lo, hi)) - lo) * F;
    float d = head < lastHead ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    nested->WrapHeadPosition(&h, &d, &finished, &wrapped);
    if (!std::isfinite(h)) h = 0;
    DrawRoot(c, nested, n->firstChild, h, lh, d, true);
}

void DrawClipMask(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* track, TrackEvalNode* n, float head,
                  float lastHead, float direction) {
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* cn = n->firstChild;
    for (CSequenceBaseTrack* t = track->firstChild; t; t = t->next) {
        const int32_t type = t->type;
        if ((type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING) || type == SEQ_TRACK_AUDIO_EFFECT || !t->IsEnabled())
            continue;
        if (type == SEQ_TRACK_CLIPMASK_MASK && !mask) mask = t, maskNode = cn;
        if (type == SEQ_TRACK_CLIPMASK_SUBJECT && !subject) subject = t, subjectNode = cn;
        if (cn) cn = cn->next;
    }
    RenderStateManager& rs = g_RenderStateManager;
    const bool outermost = g_StencilClipNesting == 0;
    if (outermost) rs.SaveStates();
    auto drawMask = [&] {
        ++g_StencilClipNesting;
        if (mask && maskNode) DrawTracks(c, seq, mask->firstChild, maskNode->firstChild, head, lastHead, direction);
        --g_StencilClipNesting;
    };
    rs.SetRenderState(5, 1);
    rs.SetRenderState(10, 0);
    rs.SetRenderState(11, 5);
    rs.SetRenderState(25, 1);
    rs.SetRenderState(29, 3);
    rs.SetRenderState(24, 0);
    rs.SetRenderState(4, 0);
    rs.SetRenderState(30, uint32_t(g_StencilClipNesting));
    rs.SetRenderState(28, 7);
    drawMask();
    if (outermost)
        for (int32_t id : {24, 4, 5, 10, 11}) rs.SetRenderState(id, rs.PeekPrevState(id));
    rs.SetRenderState(30, uint32_t(g_StencilClipNesting + 1));
    rs.SetRenderState(28, 1);
    if (subject && subjectNode) DrawTracks(c, seq, subject->firstChild, subjectNode->firstChild, head, lastHead, direction);
    rs.SetRenderState(28, 8);
    rs.SetRenderState(24, 0);
    rs.SetRenderState(4, 0);
    rs.SetRenderState(5, 1);
    rs.SetRenderState(10, 0);
    rs.SetRenderState(11, 5);
    drawMask();
    if (outermost) rs.RestoreStates(false);
}

void DrawTracks(const DrawContext& c, const CSequence* seq, CSequenceBaseTrack* first, TrackEvalNode* node, float head,
                float lastHead, float direction) {
    for (CSequenceBaseTrack* t = first; t; t = t->next) {
        const int32_t type = t->type;
        if ((type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING) || type == SEQ_TRACK_AUDIO_EFFECT || !t->IsEnabled())
            continue;
        TrackEvalNode* n = node;
        if (node) node = node->next;
        if (!t->IsVisible() || !n) continue;
        SequenceStackScope s(t);
        if (type == SEQ_TRACK_CLIPMASK_MASK || type == SEQ_TRACK_CLIPMASK_SUBJECT) continue;
        WorldScope scope;
        scope.Prepend(n->matrix);
        switch (type) {
            case SEQ_TRACK_GRAPHIC: DrawGraphic(c, seq, t, n, head, lastHead); break;
            case SEQ_TRACK_SEQUENCE: DrawNested(c, seq, t, n, head, lastHead); break;
            case SEQ_TRACK_CLIPMASK: DrawClipMask(c, seq, t, n, head, lastHead, direction); break;
            case SEQ_TRACK_INSTANCE: DrawInstances(c, seq, t, head); break;
            case SEQ_TRACK_TEXT: DrawText(c, seq, t, n, head); break;
            case SEQ_TRACK_PARTICLE: DrawParticles(c, n); break;
            default: break;
        }
        if (t->firstChild && type != SEQ_TRACK_CLIPMASK)
            DrawTracks(c, seq, t->firstChild, n->firstChild, head, lastHead, direction);
    }
}

}  // namespace

int32_t SequenceGraphic_WrapFrame(float position, int32_t frames) {
    if (frames <= 0) return 0;
    const int64_t v = Sequence_SafeTrunc(position);
    const int64_t r = v % frames;
    return int32_t(v >= 0 ? r : (r == 0 ? 0 : frames + r));
}

void SequenceElement_Draw(const CLayer* layer, CLayerSequenceElement* element) {
    SequenceManager_UpdateInstance(element, true);
    CSequenceInstance* inst = SequenceInstances::Get(element->sequenceInstance);
    if (!inst || !inst->activeTracks) return;
    const CSequence* seq = SequenceManager::GetSequence(inst->sequence);
    if (!seq) return;
    DrawContext c{layer, element, inst};
    const bool placed = element->x != 0 || element->y != 0 || element->angle != 0 || element->xscale != 1 ||
                        element->yscale != 1;
    SequenceStackScope s(seq);
    if (placed) {
        WorldScope scope;
        float m[16], r[16], t[16];
        Matrix_Identity(m);
        m[0] = element->xscale;
        m[5] = element->yscale;
        Matrix_BuildRotationZ(r, element->angle);
        Matrix_Multiply(t, m, r);
        t[12] = element->x;
        t[13] = element->y;
        scope.Prepend(t);
        DrawRoot(c, seq, inst->activeTracks, inst->headPosition, inst->lastHeadPosition, inst->headDirection, false);
        return;
    }
    DrawRoot(c, seq, inst->activeTracks, inst->headPosition, inst->lastHeadPosition, inst->headDirection, false);
}
