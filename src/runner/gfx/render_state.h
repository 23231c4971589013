// The render-state manager: every render and sampler state in the engine's own
// numbering (38 render states, 10 sampler states for each of 8 stages), what
// the device was last given, dirty masks between the two, and a stack of 32
// saved blocks. Drawing sets states here; they reach the device at the next
// batch flush. Main thread only; unasserted: states are set per draw.
#pragma once
#include <cstdint>

struct GR_Texture;
class IBuffer;

constexpr int32_t kRenderStateCount = 38;
constexpr int32_t kSamplerStateCount = 10;
constexpr int32_t kSamplerStageCount = 8;
constexpr int32_t kRenderStateStackSize = 32;

struct RenderStateBlock {
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerStageCount * kSamplerStateCount];
    GR_Texture* textures[kSamplerStageCount];
};

class RenderStateManager {
public:
    void Reset();
    void SetRenderState(int32_t id, uint32_t value);
    uint32_t GetRenderState(int32_t id) const;
    void SetSamplerState(int32_t stage, int32_t id, uint32_t value);
    uint32_t GetSamplerState(int32_t stage, int32_t id) const;
    uint32_t GetAppliedSamplerState(int32_t stage, int32_t id) const;
    void SetStageTexture(int32_t stage, GR_Texture* texture);
    void ForgetTexture(GR_Texture* texture);
    void ApplyDirty();
    void Flush();
    void SaveStates();
    void RestoreStates(bool restoreTextures);
    uint32_t PeekPrevState(int32_t id) const;
    int32_t WriteRenderStates(IBuffer* buffer) const;
    // Nothing is waiting to reach the device.
    bool Clean() const { return anyDirty == 0; }
    int32_t Depth() const { return depth; }

    uint64_t renderDirty = 0;
    uint64_t samplerDirty[2] = {};
    RenderStateBlock applied = {};
    RenderStateBlock current = {};
    uint64_t anyDirty = 0;
    RenderStateBlock stack[kRenderStateStackSize] = {};
    int32_t depth = 0;
};
extern RenderStateManager g_RenderStateManager;

// The keys scripts name states by (gpu_get_state / gpu_set_state), in the
// order those builtins list them. Float states hold the bits of a float.
struct RenderStateKey {
    const char* key;
    int32_t id;
    bool isFloat;
};
constexpr int32_t kRenderStateKeyCount = 26;
extern const RenderStateKey kRenderStateKeys[kRenderStateKeyCount];
// Sampler keys are written once per stage: the key followed by the stage ("magfilter3").
extern const RenderStateKey kSamplerStateKeys[kSamplerStateCount];
// The render-state id of a key, -1 when there is none.
int32_t RenderState_RenderIdByKey(const char* key);
// The sampler-state id of a key with its stage digit ("minfilter5" gives 1 and
// stage 5), -1 when the key or stage is not one.
int32_t RenderState_SamplerIdByKey(const char* key, int32_t* stage);

void RenderState_SetTexFilterAll(bool on);
bool RenderState_IsTexFilterOn();
void Graphics_SetBlendMode(int32_t mode);
void Graphics_SetLighting(uint8_t on);
