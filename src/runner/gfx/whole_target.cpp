#include "runner/gfx/whole_target.h"

#include <cmath>

#include "platform/gpu/gpu.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"

namespace {

// Corners closer than this to a pixel corner sample the same texels: a
// filter's weights move by less than one step of eight bits.
constexpr float kCornerSlack = 1.0f / 512.0f;

// The current colour target when it is a single plain RGBA8 texture or the
// back buffer: its device object (null for the back buffer) and size.
struct Target {
    GpuTexture* object = nullptr;
    int32_t width = 0, height = 0;
};
bool CurrentTarget(Target* out) {
    for (int32_t slot = 1; slot < 4; ++slot)
        if (GR_CurrentRenderTarget(slot)) return false;
    GR_Texture* t = GR_CurrentRenderTarget(0);
    if (!t) {
        GR_D3D_Device->BackBufferSize(&out->width, &out->height);
        out->object = nullptr;
        return true;
    }
    if (!GR_Texture_EnsureDevice(t, false) || (t->device->flags & kTextureDevice_Multisampled)) return false;
    GpuTexture* object = GR_Texture_RenderTargetObject(t);
    if (!object || object->desc.format != kGpuFormat_RGBA8 || object->desc.samples != 1) return false;
    out->object = object;
    out->width = object->desc.width;
    out->height = object->desc.height;
    return true;
}

// States under which a fragment's colour lands unchanged in every pixel the
// quad covers (blending is each caller's own question).
bool PlainStates() {
    const GR_D3D_StateValues& v = g_D3DState.values;
    return !v.alphaTestEnable && !v.fogEnable && !v.depthEnable && !v.stencilEnable &&
           (v.colourWriteMask & 15) == 15 && v.cullMode == 0 && v.fillMode != 1 && v.fillMode != 2;
}

// The viewport and the scissor hold the whole target.
bool ViewportAndScissorCover(const Target& t, bool viewportExact) {
    int32_t x, y, w, h;
    GR_D3D_GetScissor(&x, &y, &w, &h);
    if (x > 0 || y > 0 || x + w < t.width || y + h < t.height) return false;
    GR_D3D_GetViewport(&x, &y, &w, &h);
    if (viewportExact) return x == 0 && y == 0 && w == t.width && h == t.height;
    return true;
}

// Where (x, y, z) lands on the target through the transforms and viewport;
// false when it lies outside the depth range or behind the eye.
bool ToPixel(const float m[16], float x, float y, float z, float* px, float* py) {
    const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
    if (!(cw > 0) || !(cz >= 0) || !(cz <= cw)) return false;
    int32_t vx, vy, vw, vh;
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    *px = float(vx) + (cx / cw + 1.0f) * 0.5f * float(vw);
    *py = float(vy) + (1.0f - cy / cw) * 0.5f * float(vh);
    return true;
}

bool OnCorner(float px, float py, int32_t x, int32_t y) {
    return std::fabs(px - float(x)) <= kCornerSlack && std::fabs(py - float(y)) <= kCornerSlack;
}

}  // namespace

bool Graphics_CopyOverTarget(GR_Texture* texture, float x0, float y0, float x1, float y1, float z) {
    KV_ASSERT(Thread_IsMain());
    if (!GR_D3D_Device || !texture) return false;
    Graphics_Flush();  // what is batched lands first, and the states are the device's
    Target target;
    if (!CurrentTarget(&target) || !PlainStates() || g_D3DState.values.blendEnable ||
        !ViewportAndScissorCover(target, false))
        return false;
    if (texture == GR_CurrentRenderTarget(0) || !GR_Texture_EnsureDevice(texture, true)) return false;
    GpuTexture* source = GR_Texture_ShaderObject(texture);
    if (!source || source == target.object || source->desc.format != kGpuFormat_RGBA8 || source->desc.samples != 1 ||
        source->desc.width != target.width || source->desc.height != target.height)
        return false;
    MatrixConstants m;
    GR_D3D_FillMatrixConstants(&m);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const int32_t cx[4] = {0, target.width, target.width, 0}, cy[4] = {0, 0, target.height, target.height};
    for (int32_t i = 0; i < 4; ++i) {
        float px, py;
        if (!ToPixel(m.worldViewProj, xs[i], ys[i], z, &px, &py) || !OnCorner(px, py, cx[i], cy[i])) return false;
    }
    return GR_D3D_Device->CopyTexture(source, target.object) == kGpu_Ok;
}

bool Graphics_FillTarget(uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    if (!GR_D3D_Device) return false;
    Graphics_Flush();
    Target target;
    if (!CurrentTarget(&target) || !PlainStates() || !ViewportAndScissorCover(target, true)) return false;
    const GR_D3D_StateValues& v = g_D3DState.values;
    if (v.blendEnable) {
        // Only an opaque source over these factors gives the source itself.
        auto sourceKept = [](int32_t src, int32_t dest, int32_t op) {
            return (src == kGpuBlend_SrcAlpha || src == kGpuBlend_One) &&
                   (dest == kGpuBlend_InvSrcAlpha || dest == kGpuBlend_Zero) && op == kGpuBlendOp_Add;
        };
        if ((colour >> 24) != 255 ||
            !sourceKept(GR_D3D_BlendFactor(v.srcBlend), GR_D3D_BlendFactor(v.destBlend), GR_D3D_BlendOp(v.blendOp)) ||
            !sourceKept(GR_D3D_AlphaBlendFactor(v.srcBlendAlpha), GR_D3D_AlphaBlendFactor(v.destBlendAlpha),
                        GR_D3D_BlendOp(v.blendOpAlpha)))
            return false;
    }
    const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    GR_D3D_Device->ClearColour(target.object, rgba);
    return true;
}
