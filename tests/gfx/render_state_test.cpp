#include <gtest/gtest.h>

#include <cstring>

#include "gfx/gfx_fixture.h"
#include "runner/base/console.h"
#include "runner/core/buffer.h"
#include "support/capture.h"

namespace {

RenderStateManager& M() { return g_RenderStateManager; }

uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// The log console only prints once it is live.

class RenderStates : public GfxRecordDevice {
protected:
    void SetUp() override {
        GfxRecordDevice::SetUp();
        // As start-up leaves it: everything applied once.
        M().Flush();
        GR_D3D_ApplyStates(true);
        Rec().ClearLog();
    }
};

TEST_F(RenderStates, SetAndBackBeforeADrawLeavesNothingDirtyAndSendsNothing) {
    struct Case {
        const char* name;
        bool sampler;
        int32_t stage, id;
        uint32_t value;
    };
    const Case cases[] = {
        {"blend source", false, 0, 6, 2},
        {"depth test", false, 0, 1, 1},
        {"cull mode", false, 0, 8, 2},
        {"fog end (float)", false, 0, 18, FloatBits(5.0f)},
        {"stencil read mask", false, 0, 31, 0xF0},
        {"lighting", false, 0, 21, 1},
        {"min filter, stage 0", true, 0, 1, 0},
        {"max mip, stage 7", true, 7, 6, FloatBits(3.0f)},
    };
    for (const Case& c : cases) {
        const uint32_t old = c.sampler ? M().GetSamplerState(c.stage, c.id) : M().GetRenderState(c.id);
        ASSERT_NE(old, c.value) << c.name;
        auto set = [&](uint32_t v) {
            if (c.sampler) M().SetSamplerState(c.stage, c.id, v);
            else M().SetRenderState(c.id, v);
        };
        set(c.value);
        EXPECT_FALSE(M().Clean()) << c.name;
        set(old);
        EXPECT_TRUE(M().Clean()) << c.name;
        EXPECT_EQ(M().renderDirty, 0u) << c.name;
        EXPECT_EQ(M().samplerDirty[0] | M().samplerDirty[1], 0u) << c.name;
        Apply();
        EXPECT_EQ(StateCalls(), 0) << c.name;
    }
    // A change that stays does reach the device: one new blend state, bound.
    M().SetRenderState(6, 2);
    Apply();
    EXPECT_EQ(Count(kRecord_CreateBlendState), 1);
    EXPECT_EQ(Rec().State().blend.src, kGpuBlend_One);
}

TEST_F(RenderStates, SamplerBitsOfStagesThreeToSixClearForExactlyTheirIndex) {
    for (int32_t n = 32; n < 64; ++n) {
        const int32_t stage = n / 10, id = n % 10;
        // Neighbours in both words stay dirty throughout.
        M().SetSamplerState(3, 1, 7);  // index 31
        M().SetSamplerState(6, 4, 7);  // index 64
        const uint32_t old = M().GetSamplerState(stage, id);
        M().SetSamplerState(stage, id, old + 1);
        EXPECT_EQ(M().samplerDirty[0], (uint64_t(1) << 31) | (uint64_t(1) << n)) << n;
        EXPECT_EQ(M().samplerDirty[1], 1u) << n;
        M().SetSamplerState(stage, id, old);
        EXPECT_EQ(M().samplerDirty[0], uint64_t(1) << 31) << n;
        EXPECT_EQ(M().samplerDirty[1], 1u) << n;
        EXPECT_EQ(M().anyDirty, 1u) << n;
        M().ApplyDirty();
        EXPECT_TRUE(M().Clean());
        M().SetSamplerState(3, 1, 1);
        M().SetSamplerState(6, 4, 1);
        M().ApplyDirty();
    }
}

TEST_F(RenderStates, OutOfRangeSamplersAreIgnored) {
    M().SetSamplerState(8, 0, 5);
    M().SetSamplerState(0, 10, 5);
    M().SetSamplerState(-1, 0, 5);
    EXPECT_TRUE(M().Clean());
    EXPECT_EQ(M().GetSamplerState(8, 0), 0u);
    EXPECT_EQ(M().GetAppliedSamplerState(0, 10), 0u);
    EXPECT_EQ(M().GetRenderState(38), 0u);
}

TEST_F(RenderStates, TheStackLosesThePushPastItsEndAndRefusesToDropBelowItsBottom) {
    StartupConsoleLive live;
    ConsoleCapture capture;
    // Push n saves alpha reference n.
    for (uint32_t n = 1; n <= 31; ++n) {
        M().SetRenderState(10, n);
        M().SaveStates();
    }
    EXPECT_EQ(M().Depth(), 31);
    EXPECT_EQ(capture.all(), "");
    M().SetRenderState(10, 32);
    M().SaveStates();
    EXPECT_EQ(capture.all(), "GPU state stack has run out of space\n");
    EXPECT_EQ(M().Depth(), 31);
    EXPECT_EQ(M().PeekPrevState(10), 31u);

    M().SetRenderState(10, 99);
    M().RestoreStates(false);
    EXPECT_EQ(M().GetRenderState(10), 31u);
    for (int i = 0; i < 30; ++i) M().RestoreStates(false);
    EXPECT_EQ(M().Depth(), 0);
    EXPECT_EQ(M().GetRenderState(10), 1u);
    EXPECT_EQ(capture.all(), "GPU state stack has run out of space\n");

    M().SetRenderState(10, 99);
    M().RestoreStates(false);
    EXPECT_EQ(M().GetRenderState(10), 1u);  // entry 0
    EXPECT_EQ(M().PeekPrevState(10), 0u);
    EXPECT_EQ(capture.all(),
              "GPU state stack has run out of space\n"
              "Attempting to drop below bottom of GPU state stack\n"
              "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
}

TEST_F(RenderStates, RestoringAnUnchangedBlockSendsNothing) {
    M().SaveStates();
    M().SetRenderState(12, 0);
    M().SetSamplerState(2, 2, 0);
    M().RestoreStates(false);
    EXPECT_TRUE(M().Clean());
    Apply();
    EXPECT_EQ(StateCalls(), 0);
}

TEST_F(RenderStates, AFreedTextureIsHeldByNoSavedBlock) {
    GR_Texture a, b;
    M().SetStageTexture(2, &a);
    M().SetStageTexture(3, &b);
    M().SaveStates();
    M().SaveStates();
    M().RestoreStates(false);
    M().RestoreStates(false);
    M().SaveStates();
    // Entry 0 is read again by a pop on the empty stack, entry 1 by the next push's pop.
    M().ForgetTexture(&a);
    for (const RenderStateBlock& entry : M().stack) EXPECT_EQ(entry.textures[2], nullptr);
    EXPECT_EQ(M().applied.textures[2], nullptr);
    EXPECT_EQ(M().stack[0].textures[3], &b);
    EXPECT_EQ(M().applied.textures[3], &b);
}

TEST_F(RenderStates, ResetRestoresDefaultsButKeepsTheBlendEquations) {
    M().SetRenderState(0, 7);
    M().SetRenderState(36, 3);
    M().SetRenderState(37, 4);
    M().SetRenderState(6, 2);
    M().SetSamplerState(5, 8, 2);
    M().ApplyDirty();
    M().Reset();
    EXPECT_EQ(M().GetRenderState(0), 7u);
    EXPECT_EQ(M().GetRenderState(36), 3u);
    EXPECT_EQ(M().GetRenderState(37), 4u);
    EXPECT_EQ(M().GetRenderState(6), 5u);
    EXPECT_EQ(M().GetRenderState(18), FloatBits(1.0f));
    EXPECT_EQ(M().GetSamplerState(5, 8), 16u);
    EXPECT_EQ(M().GetSamplerState(5, 6), FloatBits(16.0f));
    EXPECT_EQ(M().GetSamplerState(5, 9), 2u);
    // Everything goes to the device again.
    EXPECT_FALSE(M().Clean());
    EXPECT_EQ(M().samplerDirty[0], ~uint64_t(0));
}

TEST_F(RenderStates, BlendModesSetBothFactorPairsOnly) {
    struct Case {
        int32_t mode;
        uint32_t src, dest;
    };
    const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {4, 5, 6}, {-1, 5, 6}};
    M().SetRenderState(33, 1);
    M().SetRenderState(36, 2);
    M().SetRenderState(37, 3);
    for (const Case& c : cases) {
        Graphics_SetBlendMode(c.mode);
        EXPECT_EQ(M().GetRenderState(6), c.src) << c.mode;
        EXPECT_EQ(M().GetRenderState(34), c.src) << c.mode;
        EXPECT_EQ(M().GetRenderState(7), c.dest) << c.mode;
        EXPECT_EQ(M().GetRenderState(35), c.dest) << c.mode;
        EXPECT_EQ(M().GetRenderState(33), 1u);
        EXPECT_EQ(M().GetRenderState(36), 2u);
        EXPECT_EQ(M().GetRenderState(37), 3u);
    }
}

TEST_F(RenderStates, TextureFilteringAndLightingGoThroughTheSetLogic) {
    RenderState_SetTexFilterAll(false);
    EXPECT_FALSE(RenderState_IsTexFilterOn());
    for (int32_t stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(M().GetSamplerState(stage, 0), 0u);
        EXPECT_EQ(M().GetSamplerState(stage, 1), 0u);
    }
    RenderState_SetTexFilterAll(true);
    EXPECT_TRUE(RenderState_IsTexFilterOn());
    EXPECT_TRUE(M().Clean());
    Graphics_SetLighting(1);
    EXPECT_EQ(M().renderDirty, uint64_t(1) << 21);
}

TEST_F(RenderStates, KeysNameTheirStates) {
    EXPECT_EQ(RenderState_RenderIdByKey("fogend"), 18);
    EXPECT_EQ(RenderState_RenderIdByKey("stencilpass"), 28);
    EXPECT_EQ(RenderState_RenderIdByKey("fog"), -1);
    struct Case {
        const char* key;
        int32_t id, stage;
    };
    const Case cases[] = {{"magfilter0", 0, 0},   {"mipfilter3", 4, 3},  {"maxaniso7", 8, 7}, {"mipenable5", 9, 5},
                          {"magfilter8", -1, -1}, {"magfilter", -1, -1}, {"mipmip", -1, -1},  {"0", -1, -1}};
    for (const Case& c : cases) {
        int32_t stage = -1;
        EXPECT_EQ(RenderState_SamplerIdByKey(c.key, &stage), c.id) << c.key;
        EXPECT_EQ(stage, c.stage) << c.key;
    }
    // Every key names a state whose float-ness matches its default's.
    for (const RenderStateKey& k : kRenderStateKeys) EXPECT_EQ(k.isFloat, k.id == 17 || k.id == 18) << k.key;
}

TEST_F(RenderStates, TheDumpWritesStatesOneToThirtySevenAtThePosition) {
    IBuffer buffer(4, BUFFER_GROW, 1);
    buffer.Seek(0, 2);
    EXPECT_EQ(M().WriteRenderStates(&buffer), 37);
    ASSERT_EQ(buffer.size, 2u + 37 * 4);
    EXPECT_EQ(buffer.position, 2u + 37 * 4);
    const uint8_t* p = buffer.data + 2;
    EXPECT_EQ(p[0], 0);                                  // state 1: depth test off
    EXPECT_EQ(p[4], 3);                                  // state 2: solid
    const uint8_t fogEnd[4] = {0x00, 0x00, 0x80, 0x3F};  // state 18: 1.0f, little-endian
    EXPECT_EQ(std::memcmp(p + 17 * 4, fogEnd, 4), 0);
    EXPECT_EQ(p[30 * 4], 0xFF);  // state 31: read mask
}

}  // namespace
