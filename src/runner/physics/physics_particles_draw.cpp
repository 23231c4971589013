#include "runner/physics/physics_particles_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/texture_page.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_world.h"
#include "runner/sprite/sprite.h"

int32_t PhysicsParticles_BatchVertices() { return Graphics_MaxBatchVertices() / 6 * 6; }

int32_t PhysicsParticles_Draw(PhysicsParticleSystem* p, uint32_t typeMask, int32_t category, int32_t spriteIndex,
                              int32_t frameArg, const PhysicsParticleTint* tint) {
    KV_ASSERT(Thread_IsMain());
    CSprite* sprite = Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
    if (!sprite || sprite->numFrames < 1 || !sprite->pageEntries) return 0;
    int32_t frame = frameArg % sprite->numFrames;
    if (frame < 0) frame += sprite->numFrames;
    if (frame >= sprite->pageEntryCount || !sprite->pageEntries[frame]) return 0;
    const TexturePageEntry& e = *sprite->pageEntries[frame];
    TexturePage* page = Texture_GetForDraw(TPE_TextureId(e));
    if (!page || !page->texture || page->width <= 0 || page->height <= 0) return 0;
    const float uL = float(e.sourceX) / float(page->width), vT = float(e.sourceY) / float(page->height);
    const float uR = float(e.sourceX + e.sourceWidth) / float(page->width);
    const float vB = float(e.sourceY + e.sourceHeight) / float(page->height);
    const float w = e.targetWidth ? float(e.targetWidth) : 1.0f, h = e.targetHeight ? float(e.targetHeight) : 1.0f;
    const float left = float(e.targetX) - float(sprite->originX), top = float(e.targetY) - float(sprite->originY);
    const float inverse = 1.0f / p->world->scale;

    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < p->Count(); ++i) {
        const uint32_t flags = p->flags[size_t(i)];
        if ((flags == 0 || (flags & typeMask)) && (category == 0 || p->category[size_t(i)] == category))
            drawn.push_back(i);
    }

    // The corners relative to the particle, scaled and turned once for all.
    float cx[4] = {left, left + w, left + w, left}, cy[4] = {top, top, top + h, top + h};
    if (tint) {
        const float a = tint->angle * 3.1415927f / 180.0f;
        const bool turn = std::fabs(a) >= 0.001f;
        const float c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 4; ++k) {
            const float dx = cx[k] * tint->xscale, dy = cy[k] * tint->yscale;
            cx[k] = turn ? dx * c + dy * s : dx;
            cy[k] = turn ? -dx * s + dy * c : dy;
        }
    }
    const int32_t perBatch = PhysicsParticles_BatchVertices() / 6;
    const float z = Graphics_DrawDepthNow();
    size_t next = 0;
    while (next < drawn.size()) {
        const int32_t quads = int32_t(std::min<size_t>(size_t(perBatch), drawn.size() - next));
        auto* v = static_cast<VertexPCT*>(
            Graphics_AllocVerts(kPrim_TriangleList, page->texture, sizeof(VertexPCT), quads * 6));
        if (!v) break;
        for (int32_t k = 0; k < quads; ++k, ++next) {
            const size_t q = size_t(drawn[next]);
            const float x = p->position[q].x * inverse, y = p->position[q].y * inverse;
            QuadCorners corners;
            for (int i = 0; i < 4; ++i) {
                corners.x[i] = x + cx[i];
                corners.y[i] = y + cy[i];
            }
            const uint32_t colour = tint ? tint->colour : p->colour[q];
            const uint32_t* colours = Draw_QuadColours(colour & 0xFFFFFF, float(colour >> 24) / 255.0f);
            TPE_StoreQuad(v + size_t(k) * 6, corners, uL, vT, uR, vB, colours, z);
        }
    }
    return int32_t(next);
}
