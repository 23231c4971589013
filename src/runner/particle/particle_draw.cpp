// Particle drawing.
#include "runner/particle/particle_draw.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/sprite_draw.h"

#include <cmath>
#include <cstring>

#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/render_state.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_update.h"
#include "runner/sprite/sprite.h"

namespace {

constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

void WriteShapeQuad(GR_Texture* texture, float px, float py, float w, float h, float degrees, uint32_t colour,
                    float alpha) {
    const float cx = float(int32_t(px)), cy = float(int32_t(py));
    const float dx[4] = {-32 * w, 32 * w, 32 * w, -32 * w};
    const float dy[4] = {-32 * h, -32 * h, 32 * h, 32 * h};
    QuadCorners q;
    if (std::fabs(degrees) < 1e-4f) {
        for (int i = 0; i < 4; ++i) q.x[i] = cx + dx[i], q.y[i] = cy + dy[i];
    } else {
        const double t = double(degrees) * kDegToRad;
        const float c = float(std::cos(t)), s = float(std::sin(t));
        for (int i = 0; i < 4; ++i) {
            q.x[i] = cx + dx[i] * c + dy[i] * s;
            q.y[i] = cy - dx[i] * s + dy[i] * c;
        }
    }
    TPE_WriteQuad(texture, q, 0, 0, 1, 1, Draw_QuadColours(colour, alpha));
}

}  // namespace

void ParticleSystem_DrawEmitter(CParticleSystem* s, CParticleEmitter* e, int32_t first, int32_t end, int32_t step,
                                uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const float ox = s->globalSpace ? 0 : s->x, oy = s->globalSpace ? 0 : s->y;
    uint32_t saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    bool additive = false;
    for (int32_t n = first; n != end; n += step) {
        const CParticle& p = e->particles[n];
        const CParticleType* t = ParticleType_Get(p.type);
        if (p.life <= 0 || !t) continue;
        CSprite* sprite = t->sprite >= 0 ? Sprite_Get(t->sprite) : nullptr;
        TexturePageEntry* image = nullptr;
        GR_Texture* texture = nullptr;
        if (sprite) {
            if (sprite->numFrames < 1) continue;
        } else {
            if (t->shape < 0 || t->shape >= PARTICLE_SHAPE_COUNT) continue;
            image = ParticleShapes_Image(t->shape);
            if (!image) texture = ParticleShapes_Texture(t->shape);
        }
        float angle = p.angle;
        if (t->angRelative) angle += p.direction;
        angle += Particle_Wiggle(p.age + 2 * p.seed) * t->angWiggle;
        const float c = Particle_Wiggle(p.age + p.seed);
        const float w = (p.xsize + c * t->sizeXWiggle) * t->xscale;
        const float h = (p.ysize + c * t->sizeYWiggle) * t->yscale;
        if (t->additive && !additive) {
            Graphics_SetBlendMode(1);
            additive = true;
        } else if (!t->additive && additive) {
            for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], saved[i]);
            additive = false;
        }
        const uint32_t col = Colour_Multiply(s->colour, Colour_Multiply(p.colour, colour));
        const float a = s->alpha * p.alpha * alpha;
        const float x = p.x + ox, y = p.y + oy;
        if (sprite) Sprite_DrawExt(sprite, double(p.frame), x, y, w, h, angle, col, a);
        else if (image) TPE_DrawExt(image, 32, 32, x, y, w, h, float(double(angle) * kDegToRad), col, a);
        else if (texture) WriteShapeQuad(texture, x, y, w, h, angle, col, a);
    }
    if (additive)
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], saved[i]);
}

void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    float savedWorld[16];
    if (s->globalSpace) {
        Graphics_GetMatrix(kMatrixWorld, savedWorld);
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);
    }
    for (int32_t n = 0; n < s->EmitterCount(); ++n) {
        CParticleEmitter* e = s->emitters[size_t(n)];
        if (!e->enabled || e->particleCount == 0) continue;
        if (s->oldtonew) ParticleSystem_DrawEmitter(s, e, 0, e->particleCount, 1, colour, alpha);
        else ParticleSystem_DrawEmitter(s, e, e->particleCount - 1, -1, -1, colour, alpha);
    }
    if (s->globalSpace) Graphics_SetMatrix(kMatrixWorld, savedWorld);
}

void ParticleSystem_DrawIt(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    float saved[16], combined[16];
    Graphics_GetMatrix(kMatrixWorld, saved);
    Matrix_Multiply(combined, s->matrix, saved);
    Graphics_SetMatrix(kMatrixWorld, combined);
    ParticleSystem_Draw(id, 0xFFFFFF, 1.0f);
    Graphics_SetMatrix(kMatrixWorld, saved);
}

void ParticleSystem_DrawElement(int32_t systemId, uint32_t blend, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!s || !s->automaticDraw) return;
    float saved[16];
    Graphics_GetMatrix(kMatrixWorld, saved);
    Graphics_SetMatrix(kMatrixWorld, s->matrix);
    ParticleSystem_Draw(systemId, blend, alpha);
    Graphics_SetMatrix(kMatrixWorld, saved);
}
