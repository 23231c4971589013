#include "runner/gfx/render_state.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/core/buffer.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"

RenderStateManager g_RenderStateManager;

namespace {

constexpr uint32_t kFloatOne = 0x3F800000u;       // 1.0f
constexpr uint32_t kFloatSixteen = 0x41800000u;   // 16.0f

// Defaults of the render states; ids 0, 36 and 37 are never reset (they keep
// what was last applied), their entries here are unused.
constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0,           // 0 stored only
    0,           // 1 ztestenable
    3,           // 2 fill mode: solid
    2,           // 3 stored only
    1,           // 4 zwriteenable
    0,           // 5 alphatestenable
    5,           // 6 srcblend: source alpha
    6,           // 7 destblend: inverse source alpha
    0,           // 8 cullmode
    4,           // 9 zfunc: less or equal
    0,           // 10 alphatestref
    5,           // 11 alphatestfunc
    1,           // 12 blendenable
    0,           // 13 fogenable
    0,           // 14 stored only
    0,           // 15 fogcolor
    1,           // 16 stored only
    0,           // 17 fogstart 0.0
    kFloatOne,   // 18 fogend 1.0
    0,           // 19 stored only
    0,           // 20 stored only
    0,           // 21 lighting
    0,           // 22 stored only
    3,           // 23 stored only
    15,          // 24 colorwriteenable
    0,           // 25 stencilenable
    1,           // 26 stencilfail: keep
    1,           // 27 stencilzfail: keep
    1,           // 28 stencilpass: keep
    8,           // 29 stencilfunc: always
    0,           // 30 stencilref
    0xFFFFFFFFu, // 31 stencilreadmask
    0xFFFFFFFFu, // 32 stencilwritemask
    0,           // 33 sepalphaenable
    5,           // 34 srcblendalpha
    6,           // 35 destblendalpha
    0,           // 36 blend equation (kept)
    0,           // 37 alpha blend equation (kept)
};

constexpr uint32_t kSamplerDefaults[kSamplerStateCount] = {
    1,               // magfilter: linear
    1,               // minfilter: linear
    1,               // addressu: clamp
    1,               // addressv: clamp
    1,               // mipfilter: linear
    0,               // minimum mip level 0.0
    kFloatSixteen,   // maximum mip level 16.0
    0,               // mip bias 0.0
    16,              // maximum anisotropy
    2,               // mip mode: only textures marked for mipmaps
};

}  // namespace

const RenderStateKey kRenderStateKeys[kRenderStateKeyCount] = {
    {"blendenable", 12, false},      {"ztestenable", 1, false},       {"zfunc", 9, false},
    {"zwriteenable", 4, false},      {"fogenable", 13, false},        {"fogcolor", 15, false},
    {"fogstart", 17, true},          {"fogend", 18, true},            {"cullmode", 8, false},
    {"srcblend", 6, false},          {"destblend", 7, false},         {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false},   {"sepalphaenable", 33, false},   {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false},   {"alphatestref", 10, false},     {"alphatestfunc", 11, false},
    {"stencilenable", 25, false},    {"stencilfunc", 29, false},      {"stencilref", 30, false},
    {"stencilreadmask", 31, false},  {"stencilwritemask", 32, false}, {"stencilfail", 26, false},
    {"stencilzfail", 27, false},     {"stencilpass", 28, false},
};

const RenderStateKey kSamplerStateKeys[kSamplerStateCount] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

int32_t RenderState_RenderIdByKey(const char* key) {
    if (!key) return -1;
    for (const RenderStateKey& k : kRenderStateKeys)
        if (std::strcmp(k.key, key) == 0) return k.id;
    return -1;
}

int32_t RenderState_SamplerIdByKey(const char* key, int32_t* stage) {
    if (!key) return -1;
    const size_t n = std::strlen(key);
    if (n < 2 || key[n - 1] < '0' || key[n - 1] >= '0' + kSamplerStageCount) return -1;
    for (const RenderStateKey& k : kSamplerStateKeys) {
        if (std::strlen(k.key) == n - 1 && std::memcmp(k.key, key, n - 1) == 0) {
            if (stage) *stage = key[n - 1] - '0';
            return k.id;
        }
    }
    return -1;
}

namespace {

inline void SetBit(uint64_t& word, int32_t bit, bool on) {
    const uint64_t mask = uint64_t(1) << bit;
    word = on ? (word | mask) : (word & ~mask);
}

}  // namespace

void RenderStateManager::Reset() {
    renderDirty = ~uint64_t(0);
    samplerDirty[0] = samplerDirty[1] = ~uint64_t(0);
    for (int32_t id = 1; id < 36; ++id) applied.render[id] = kRenderDefaults[id];
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage)
        for (int32_t id = 0; id < kSamplerStateCount; ++id)
            applied.sampler[stage * kSamplerStateCount + id] = kSamplerDefaults[id];
    std::memcpy(current.render, applied.render, sizeof(current.render));
    std::memcpy(current.sampler, applied.sampler, sizeof(current.sampler));
    for (GR_Texture*& t : applied.textures) t = nullptr;
    anyDirty = renderDirty | 1;
}

void RenderStateManager::SetRenderState(int32_t id, uint32_t value) {
    // Callers pass 0..37; anything else would index past the blocks.
    if (uint32_t(id) >= uint32_t(kRenderStateCount)) return;
    if (current.render[id] == value) return;
    SetBit(renderDirty, id, value != applied.render[id]);
    current.render[id] = value;
    anyDirty = renderDirty | ((samplerDirty[0] | samplerDirty[1]) ? 1 : 0);
}

uint32_t RenderStateManager::GetRenderState(int32_t id) const {
    return uint32_t(id) < uint32_t(kRenderStateCount) ? current.render[id] : 0;
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t id, uint32_t value) {
    if (uint32_t(stage) >= uint32_t(kSamplerStageCount) || uint32_t(id) >= uint32_t(kSamplerStateCount)) return;
    const int32_t n = stage * kSamplerStateCount + id;
    if (current.sampler[n] == value) return;
    SetBit(samplerDirty[n >> 6], n & 63, value != applied.sampler[n]);
    current.sampler[n] = value;
    anyDirty = renderDirty | ((samplerDirty[0] | samplerDirty[1]) ? 1 : 0);
}

uint32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t id) const {
    if (uint32_t(stage) >= uint32_t(kSamplerStageCount) || uint32_t(id) >= uint32_t(kSamplerStateCount)) return 0;
    return current.sampler[stage * kSamplerStateCount + id];
}

uint32_t RenderStateManager::GetAppliedSamplerState(int32_t stage, int32_t id) const {
    if (uint32_t(stage) >= uint32_t(kSamplerStageCount) || uint32_t(id) >= uint32_t(kSamplerStateCount)) return 0;
    return applied.sampler[stage * kSamplerStateCount + id];
}

void RenderStateManager::SetStageTexture(int32_t stage, GR_Texture* texture) {
    if (uint32_t(stage) >= uint32_t(kSamplerStageCount)) return;
    applied.textures[stage] = texture;
}

void RenderStateManager::ForgetTexture(GR_Texture* texture) {
    for (GR_Texture*& t : applied.textures)
        if (t == texture) t = nullptr;
    // Every entry, not only those below the depth: a pop on an empty stack
    // restores entry 0, and that must never bind a freed texture.
    for (RenderStateBlock& block : stack)
        for (GR_Texture*& t : block.textures)
            if (t == texture) t = nullptr;
}

void RenderStateManager::ApplyDirty() {
    if (renderDirty) {
        for (int32_t id = 0; id < kRenderStateCount; ++id) {
            if (renderDirty & (uint64_t(1) << id)) {
                GR_D3D_SetRenderState(id, current.render[id]);
                applied.render[id] = current.render[id];
            }
        }
        renderDirty = 0;
    }
    if (samplerDirty[0] | samplerDirty[1]) {
        for (int32_t n = 0; n < kSamplerStageCount * kSamplerStateCount; ++n) {
            if (samplerDirty[n >> 6] & (uint64_t(1) << (n & 63))) {
                GR_D3D_SetSamplerState(n / kSamplerStateCount, n % kSamplerStateCount, current.sampler[n]);
                applied.sampler[n] = current.sampler[n];
            }
        }
        samplerDirty[0] = samplerDirty[1] = 0;
    }
    anyDirty = 0;
}

void RenderStateManager::Flush() {
    renderDirty = ~uint64_t(0);
    samplerDirty[0] = samplerDirty[1] = ~uint64_t(0);
    anyDirty = renderDirty | 1;
    ApplyDirty();
}

void RenderStateManager::SaveStates() {
    RenderStateBlock& entry = stack[depth];
    std::memcpy(entry.render, current.render, sizeof(entry.render));
    std::memcpy(entry.sampler, current.sampler, sizeof(entry.sampler));
    std::memcpy(entry.textures, applied.textures, sizeof(entry.textures));
    if (depth < kRenderStateStackSize - 1)
        ++depth;
    else
        StartupConsole->Output("GPU state stack has run out of space\n");
}

void RenderStateManager::RestoreStates(bool restoreTextures) {
    if (depth > 0)
        --depth;
    else
        StartupConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    const RenderStateBlock& entry = stack[depth];
    for (int32_t id = 0; id < kRenderStateCount; ++id) SetRenderState(id, entry.render[id]);
    for (int32_t n = 0; n < kSamplerStageCount * kSamplerStateCount; ++n)
        SetSamplerState(n / kSamplerStateCount, n % kSamplerStateCount, entry.sampler[n]);
    if (restoreTextures) {
        Graphics_Flush();
        for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) Graphics_SetTexture(stage, entry.textures[stage]);
    }
}

uint32_t RenderStateManager::PeekPrevState(int32_t id) const {
    if (depth <= 0) {
        StartupConsole->Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (uint32_t(id) >= uint32_t(kRenderStateCount)) return 0;
    return stack[depth - 1].render[id];
}

int32_t RenderStateManager::WriteRenderStates(IBuffer* buffer) const {
    uint8_t bytes[(kRenderStateCount - 1) * 4];
    for (int32_t id = 1; id < kRenderStateCount; ++id) {
        const uint32_t v = current.render[id];
        uint8_t* p = bytes + (id - 1) * 4;
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
    }
    buffer->WriteBytes(bytes, 4, kRenderStateCount - 1);
    return kRenderStateCount - 1;
}

void RenderState_SetTexFilterAll(bool on) {
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        g_RenderStateManager.SetSamplerState(stage, 0, on ? 1 : 0);
        g_RenderStateManager.SetSamplerState(stage, 1, on ? 1 : 0);
    }
}

bool RenderState_IsTexFilterOn() { return g_RenderStateManager.GetSamplerState(0, 0) == 1; }

void Graphics_SetBlendMode(int32_t mode) {
    uint32_t src = 5, dest = 6;  // normal
    switch (mode) {
        case 1: src = 5, dest = 2; break;  // additive
        case 2: src = 5, dest = 4; break;
        case 3: src = 1, dest = 4; break;  // subtractive
        default: break;
    }
    RenderStateManager& m = g_RenderStateManager;
    m.SetRenderState(6, src);
    m.SetRenderState(34, src);
    m.SetRenderState(7, dest);
    m.SetRenderState(35, dest);
}

void Graphics_SetLighting(uint8_t on) { g_RenderStateManager.SetRenderState(21, on); }
