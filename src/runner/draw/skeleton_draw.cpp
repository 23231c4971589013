#include "runner/draw/skeleton_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

enum : int32_t { kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35 };
enum : uint32_t { kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9 };

const CShader* g_lastShader = nullptr;
int32_t g_tintHandle = -1;
float g_lastTint[4] = {};
bool g_sendTint = true;
std::vector<float> g_scratch;  // x, y pairs shared by every skeleton drawn

constexpr double kPi = 3.1415927f;

void SetBlend(uint32_t src, uint32_t dest) {
    g_RenderStateManager.SetRenderState(kSrcBlend, src);
    g_RenderStateManager.SetRenderState(kDestBlend, dest);
    g_RenderStateManager.SetRenderState(kSrcBlendAlpha, src);
    g_RenderStateManager.SetRenderState(kDestBlendAlpha, dest);
}

float* Scratch(size_t pairs) {
    size_t need = std::max<size_t>(pairs, 4) * 2;
    if (g_scratch.size() < need) {
        size_t cap = 8;
        while (cap < need) cap <<= 1;
        g_scratch.resize(cap);
    }
    return g_scratch.data();
}

const skel::AtlasRegion* RegionOf(const skel::Attachment* a) {
    if (a->type == skel::AttachmentType::Region) return static_cast<const skel::RegionAttachment*>(a)->region;
    if (a->type == skel::AttachmentType::Mesh) return static_cast<const skel::MeshAttachment*>(a)->region;
    return nullptr;
}

}  // namespace

void SkeletonDraw_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_lastShader = nullptr;
    g_tintHandle = -1;
    g_sendTint = true;
    std::fill(std::begin(g_lastTint), std::end(g_lastTint), 0.0f);
}

void SkeletonDraw_Render(CSkeletonSprite* owner, skel::Skeleton* skeleton, float x, float y, uint32_t colour,
                         float alpha, float angle) {
    KV_ASSERT(Thread_IsMain());
    if (!skeleton) return;
    const bool modes = g_DrawSwitches.skeletonBlendModes, override = g_DrawSwitches.skeletonBlendOverride;
    uint32_t saved[4] = {};
    bool restore = false;
    if (modes || override) {
        saved[0] = g_RenderStateManager.GetRenderState(kSrcBlend);
        saved[1] = g_RenderStateManager.GetRenderState(kDestBlend);
        saved[2] = g_RenderStateManager.GetRenderState(kSrcBlendAlpha);
        saved[3] = g_RenderStateManager.GetRenderState(kDestBlendAlpha);
        restore = modes || (saved[0] == kSrcAlpha && saved[1] == kInvSrcAlpha && saved[2] == saved[0] &&
                            saved[3] == saved[1]);
    }
    const float dr = float(colour & 0xFF) / 255.0f, dg = float(colour >> 8 & 0xFF) / 255.0f;
    const float db = float(colour >> 16 & 0xFF) / 255.0f, da = alpha;
    const CShader* shader = Shader_Pending();
    if (shader != g_lastShader) {
        g_lastShader = shader;
        g_tintHandle = shader ? Shader_FindUniform(shader, "kv_SpineTintBlackColour") : -1;
        g_sendTint = true;
    }
    const double theta = -double(angle) * kPi / 180.0;
    const double ct = std::cos(theta), st = std::sin(theta);
    bool lastPremultiplied = false;
    skel::SkeletonClipping* clipper = owner ? owner->clipper : nullptr;
    const float z = Graphics_DrawDepthNow();
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};

    for (skel::Slot* slot : skeleton->drawOrder) {
        skel::Attachment* att = slot->attachment;
        if (!att) {
            if (clipper) skel::SkeletonClipping_ClipEnd(clipper, slot);
            continue;
        }
        skel::Color ac;
        bool pma = false;
        const skel::AtlasRegion* region = RegionOf(att);
        if (att->type == skel::AttachmentType::Region) ac = static_cast<skel::RegionAttachment*>(att)->color;
        else if (att->type == skel::AttachmentType::Mesh) ac = static_cast<skel::MeshAttachment*>(att)->color;
        if (region && region->page) pma = region->page->premultiplied;
        float r = skeleton->color.r * slot->color.r * ac.r * dr;
        float g = skeleton->color.g * slot->color.g * ac.g * dg;
        float b = skeleton->color.b * slot->color.b * ac.b * db;
        const float a = skeleton->color.a * slot->color.a * ac.a * da;
        if (modes) {
            static const uint32_t kStraight[4][2] = {{kSrcAlpha, kInvSrcAlpha}, {kSrcAlpha, kOne},
                                                     {kDestColour, kInvSrcAlpha}, {kOne, kInvSrcColour}};
            static const uint32_t kPremult[4][2] = {{kOne, kInvSrcAlpha}, {kOne, kOne},
                                                    {kDestColour, kInvSrcAlpha}, {kOne, kInvSrcColour}};
            const int32_t mode = slot->data->blendMode;
            if (mode >= 0 && mode < 4) {
                const uint32_t* f = pma ? kPremult[mode] : kStraight[mode];
                SetBlend(f[0], f[1]);
            } else {
                SetBlend(kSrcAlpha, kInvSrcAlpha);
            }
            if (pma) r *= a, g *= a, b *= a;
        } else if (restore && override) {
            if (pma != lastPremultiplied) {
                SetBlend(pma ? kOne : kSrcAlpha, kInvSrcAlpha);
                lastPremultiplied = pma;
            }
            if (pma) r *= a, g *= a, b *= a;
        }
        const auto byte = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
        const uint32_t packed = byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
        if (g_tintHandle >= 0) {
            const float tint[4] = {slot->hasDarkColor ? slot->darkColor.r * dr : 0,
                                   slot->hasDarkColor ? slot->darkColor.g * dg : 0,
                                   slot->hasDarkColor ? slot->darkColor.b * db : 0, slot->hasDarkColor ? da : 0};
            if (g_sendTint || !std::equal(tint, tint + 4, g_lastTint)) {
                Graphics_Flush();
                std::copy(tint, tint + 4, g_lastTint);
                Shader_SetUniformF(g_tintHandle, 4, tint);
                g_sendTint = false;
            }
        }
        const float* verts = nullptr;
        const float* uvs = nullptr;
        const uint16_t* tris = nullptr;
        int32_t vertexCount = 0, triCount = 0;
        if (att->type == skel::AttachmentType::Region) {
            auto* ra = static_cast<skel::RegionAttachment*>(att);
            float* s = Scratch(4);
            skel::RegionAttachment_ComputeWorldVertices(ra, slot->bone, s, 0, 2);
            verts = s, uvs = ra->uvs, tris = kQuad, vertexCount = 4, triCount = 6;
        } else if (att->type == skel::AttachmentType::Mesh) {
            auto* ma = static_cast<skel::MeshAttachment*>(att);
            float* s = Scratch(size_t(ma->worldVerticesLength));
            skel::VertexAttachment_ComputeWorldVertices(ma, slot, 0, ma->worldVerticesLength, s, 0, 2);
            verts = s, uvs = ma->uvs.data(), tris = ma->triangles.data();
            vertexCount = ma->worldVerticesLength / 2, triCount = int32_t(ma->triangles.size());
        } else if (att->type == skel::AttachmentType::Clipping) {
            if (!owner) continue;
            if (!owner->clipper) owner->clipper = skel::SkeletonClipping_Create();
            clipper = owner->clipper;
            skel::SkeletonClipping_ClipStart(clipper, slot, static_cast<skel::ClippingAttachment*>(att));
            continue;
        }
        if (clipper && skel::SkeletonClipping_IsClipping(clipper) && vertexCount > 0) {
            skel::SkeletonClipping_ClipTriangles(clipper, verts, vertexCount * 2, tris, triCount, uvs, 2);
            verts = clipper->clippedVertices.data();
            uvs = clipper->clippedUVs.data();
            tris = clipper->clippedTriangles.data();
            vertexCount = int32_t(clipper->clippedVertices.size() / 2);
            triCount = int32_t(clipper->clippedTriangles.size());
        }
        const int32_t page = region ? SkeletonPage_TextureIndex(region->page) : -1;
        TexturePage* tp = page >= 0 ? Texture_GetForDraw(page) : nullptr;
        if (vertexCount > 0 && triCount > 0 && tp && tp->texture) {
            auto* v = static_cast<VertexPCT*>(
                Graphics_AllocVerts(kPrim_TriangleList, tp->texture, sizeof(VertexPCT), triCount));
            if (v) {
                for (int32_t i = 0; i < triCount; ++i) {
                    const int32_t k = tris[i];
                    const double vx = verts[2 * k], vy = verts[2 * k + 1];
                    v[i] = {uvs[2 * k], uvs[2 * k + 1], packed, float(ct * vx - st * vy + x),
                            float(st * vx + ct * vy + y), z};
                }
            }
        }
        if (clipper) skel::SkeletonClipping_ClipEnd(clipper, slot);
    }
    if (clipper) skel::SkeletonClipping_ClipEnd2(clipper);
    if ((restore && modes) || (override && lastPremultiplied)) {
        g_RenderStateManager.SetRenderState(kSrcBlend, saved[0]);
        g_RenderStateManager.SetRenderState(kDestBlend, saved[1]);
        g_RenderStateManager.SetRenderState(kSrcBlendAlpha, saved[2]);
        g_RenderStateManager.SetRenderState(kDestBlendAlpha, saved[3]);
    }
}

void SkeletonDraw_Draw(CSkeletonSprite* owner, const char* animation, const char* skin, float frame, float x, float y,
                       float xscale, float yscale, float angle, uint32_t colour, float alpha, CInstance* instance,
                       const CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    if (!owner) return;
    skel::SetYDown(true);
    CSkeletonInstance* own = instance ? Instance_GetSkeleton(instance) : nullptr;
    CSkeletonInstance temp;
    CSkeletonInstance* k = own;
    if (!k) {
        temp.Init(owner);
        k = &temp;
    }
    const skel::Animation* before = k->currentAnimation;
    if (animation) {
        if (k->GetTrackAnimationName(0) != animation) k->SetAnimation(animation, true, nullptr);
    } else if (!own) {
        k->SetAnimation(nullptr, true, nullptr);
    }
    if (skin) {
        if (k->GetSkinName() != skin) k->SetSkin(skin);
    } else if (!own) {
        k->SetSkin(nullptr);
    }
    if (k->currentAnimation != before) k->dirty = true;
    k->ComputePose(frame, xscale, yscale, angle, nullptr, sprite);
    if (k->skeleton) SkeletonDraw_Render(owner, k->skeleton, x, y, colour, alpha, angle);
}

void SkeletonDraw_ForInstance(CSkeletonSprite* owner, float frame, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha, const CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    CInstance* target = Skeleton_EventTarget();
    CSkeletonInstance* k = target ? Instance_GetSkeleton(target) : nullptr;
    if (k) {
        skel::SetYDown(true);
        if (!k->skeleton) return;
        k->ComputePose(frame, xscale, yscale, angle, target, sprite);
        SkeletonDraw_Render(owner, k->skeleton, x, y, colour, alpha, angle);
        if (k->drawCollision) SkeletonDraw_Bounds(k->rotatedBounds, x, y);
        return;
    }
    SkeletonDraw_Draw(owner, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr, sprite);
}

void SkeletonDraw_InstanceCopy(CSkeletonSprite* owner, const CSkeletonInstance& source, const char* animation,
                               const char* skin, float frame, float x, float y, float xscale, float yscale,
                               float angle, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    skel::SetYDown(true);
    CSkeletonInstance copy;
    copy.CopyFrom(source);
    copy.SetAnimation(animation, true, nullptr);
    copy.ReleaseSkinObject();
    const char* want = skin ? skin : copy.data && copy.data->defaultSkin ? copy.data->defaultSkin->name.c_str() : nullptr;
    if (want && copy.skeleton && copy.GetSkinName() != want) {
        skel::Skeleton_SetSkinByName(copy.skeleton, want);
        ::Skeleton_SetSlotsToSetupPose(copy.skeleton);
    }
    copy.ComputePose(frame, xscale, yscale, angle, nullptr, nullptr);
    if (source.skeleton && copy.skeleton) {
        for (const skel::Slot* s : source.skeleton->slots) {
            skel::Slot* mine = skel::Skeleton_FindSlot(copy.skeleton, s->data->name.c_str());
            if (!mine) continue;
            if (!s->attachment) {
                skel::Slot_SetAttachment(mine, nullptr);
                continue;
            }
            for (auto* c : copy.customAttachments)
                if (c->name == s->attachment->name) skel::Slot_SetAttachment(mine, c);
        }
    }
    (void)owner;
    SkeletonDraw_Render(owner, copy.skeleton, x, y, colour, alpha, angle);
}

void SkeletonDraw_AtTime(CSkeletonSprite* owner, const char* animation, const char* skin, float seconds, float x,
                         float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (!owner) return;
    skel::SetYDown(true);
    CSkeletonInstance k(owner);
    k.SetAnimation(animation, true, nullptr);
    k.SetSkin(skin);
    float frame = 0;
    if (k.currentAnimation && k.currentAnimation->duration > 0) {
        const double L = k.currentAnimation->duration * Skeleton_GameSpeed();
        frame = float(std::floor(seconds / k.currentAnimation->duration * L + 0.5));
    }
    k.ComputePose(frame, xscale, yscale, angle, nullptr, nullptr);
    SkeletonDraw_Render(owner, k.skeleton, x, y, colour, alpha, angle);
}

void SkeletonDraw_Collision(CSkeletonSprite* owner, const char* animation, float frame, float x, float y,
                            float xscale, float yscale, float angle, const CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    if (!owner) return;
    skel::SetYDown(true);
    CSkeletonInstance k(owner);
    k.SetAnimation(animation, true, nullptr);
    k.ComputePose(frame, xscale, yscale, angle, nullptr, sprite);
    SkeletonDraw_Bounds(k.rotatedBounds, x, y);
}

void SkeletonDraw_Bounds(const skel::SkeletonBounds* b, float x, float y) {
    KV_ASSERT(Thread_IsMain());
    if (!b) return;
    Draw_Line(b->minX + x, b->minY + y, b->minX + x, b->maxY + y);
    Draw_Line(b->minX + x, b->maxY + y, b->maxX + x, b->maxY + y);
    Draw_Line(b->maxX + x, b->maxY + y, b->maxX + x, b->minY + y);
    Draw_Line(b->maxX + x, b->minY + y, b->minX + x, b->minY + y);
    for (const auto& p : b->polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            Draw_Line(p[2 * i] + x, p[2 * i + 1] + y, p[2 * j] + x, p[2 * j + 1] + y);
        }
    }
}
