// The clear builtins: what each clears of the colour, depth and stencil
// targets, with which values, and the argument errors that clear nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gpu/record/record_device.h"
#include "runner/code/builtins.h"
#include "runner/draw/draw_functions.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

struct Cleared {
    int64_t colour = -1;  // the colour word (red in the low byte), -1: not cleared
    float depth = -1.0f;  // -1: not cleared
    int32_t stencil = -1;
};

class DrawClearBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        DrawFunctions_Register();
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(16, 16, 0));
        ASSERT_TRUE(Start_Frame());
        // The screen texture has no depth buffer of its own.
        depth_ = GR_Texture_Create(16, 16, 0, kTextureCreate_Depth, 8);
        ASSERT_NE(depth_, nullptr);
        GR_SetRenderTarget(0, GR_ScreenTexture(), depth_);
    }
    void TearDown() override {
        GR_SetRenderTarget(0, nullptr, nullptr);
        if (depth_) GR_Texture_Free(depth_);
        Graphics_Shutdown();
        Display_SetBackend(kGfxBackend_GL);
        RuntimeState_Reset();
    }
    // Calls the builtin through the table and reads back what reached the device.
    static Cleared Call(const char* name, std::vector<RValue> args) {
        auto* device = static_cast<RecordDevice*>(GR_D3D_Device);
        device->ClearLog();
        CallBuiltin(name, args);
        Cleared out;
        for (const RecordCall& call : device->Log()) {
            if (call.op == kRecord_ClearColour) {
                uint32_t word = 0;
                for (int i = 0; i < 4; ++i) word |= uint32_t(std::lround(call.value[i] * 255.0f)) << (8 * i);
                out.colour = word;
            } else if (call.op == kRecord_ClearDepthStencil) {
                if (call.arg[0]) out.depth = call.value[0];
                if (call.arg[1]) out.stencil = call.arg[2];
            }
        }
        return out;
    }
    GR_Texture* depth_ = nullptr;
};

TEST_F(DrawClearBuiltins, EachClearsItsTargetsWithItsValues) {
    const RValue undefined = Kind(KIND_UNDEFINED);
    struct Case {
        const char* label;
        const char* name;
        std::vector<RValue> args;
        Cleared expected;
    };
    const Case cases[] = {
        {"opaque whatever the colour's top byte", "draw_clear", {Real(0x000000FF)}, {0xFF0000FF, 1.0f, 0}},
        {"alpha 0.5 is byte 127", "draw_clear_alpha", {Real(0x00FF00), Real(0.5)}, {0x7F00FF00, 1.0f, 0}},
        {"alpha clamped", "draw_clear_alpha", {Real(0x00FF00), Real(3.0)}, {0xFF00FF00, 1.0f, 0}},
        {"depth only", "draw_clear_depth", {Real(0.25)}, {-1, 0.25f, -1}},
        {"stencil only", "draw_clear_stencil", {Real(7)}, {-1, -1.0f, 7}},
        {"ext: depth alone", "draw_clear_ext", {undefined, undefined, Real(1)}, {-1, 1.0f, -1}},
        {"ext: colour and stencil",
         "draw_clear_ext",
         {Real(0xFF0000), Real(1), undefined, Real(3)},
         {0xFFFF0000, -1.0f, 3}},
        {"ext: nothing given", "draw_clear_ext", {}, {-1, -1.0f, -1}},
    };
    for (const Case& c : cases) {
        Error_ClearPending();
        const Cleared got = Call(c.name, c.args);
        EXPECT_EQ(got.colour, c.expected.colour) << c.label;
        EXPECT_EQ(got.depth, c.expected.depth) << c.label;
        EXPECT_EQ(got.stencil, c.expected.stencil) << c.label;
        EXPECT_STREQ(Error_LastText(), "") << c.label;
    }
}

TEST_F(DrawClearBuiltins, ArgumentErrorsClearNothing) {
    const RValue undefined = Kind(KIND_UNDEFINED);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const Case cases[] = {
        {"draw_clear_ext",
         {Real(0)},
         "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"draw_clear_ext",
         {undefined, Real(0.5)},
         "draw_clear_ext() - argument col must be specified if argument alpha is not undefined"},
        {"draw_clear_depth", {Real(1), Real(2)}, "draw_clear_depth() - should be passed a single parameter"},
        {"draw_clear_stencil", {}, "draw_clear_stencil() - should be passed a single parameter"},
    };
    for (const Case& c : cases) {
        Error_ClearPending();
        const Cleared got = Call(c.name, c.args);
        EXPECT_EQ(got.colour, -1) << c.message;
        EXPECT_EQ(got.depth, -1.0f) << c.message;
        EXPECT_EQ(got.stencil, -1) << c.message;
        EXPECT_EQ(std::string(Error_LastText()), c.message);
    }
}

}  // namespace
