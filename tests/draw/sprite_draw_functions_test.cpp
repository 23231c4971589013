// The sprite drawing builtins' refusals, raised before anything is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/draw/sprite_draw.h"
#include "runner/sprite/sprite.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

class SpriteDrawFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Sprite_Init();
        SpriteDrawFunctions_Register();
        Error_SetThrowing(true);
        vector_ = Make(SPRITE_KIND_VECTOR);
        skeleton_ = Make(SPRITE_KIND_SKELETAL);
        panel_ = Make(SPRITE_KIND_BITMAP);
        auto* n = new CNineSliceData();
        n->enabled = true;
        Sprite_Get(panel_)->SetNineSlice(n);
        deleted_ = Make(SPRITE_KIND_BITMAP);
        Sprite_Delete(deleted_);
    }
    void TearDown() override {
        Sprite_Init();
        RuntimeState_Reset();
    }
    static int32_t Make(int32_t kind) {
        const int32_t index = Sprite_CreateNew(nullptr);
        Sprite_Get(index)->kind = kind;
        Sprite_Get(index)->numFrames = 1;
        return index;
    }
    // The error a call raises with the sprite and `count` arguments in all.
    static std::string Error(const char* name, int32_t sprite, size_t count) {
        std::vector<RValue> args(count, Real(0));
        if (count) args[0] = Real(sprite);
        std::string error;
        CallBuiltinCatching(name, args, &error);
        return error;
    }

    int32_t vector_ = -1, skeleton_ = -1, panel_ = -1, deleted_ = -1;
};

TEST_F(SpriteDrawFunctions, RefusedKindsAndSprites) {
    struct Case {
        const char* name;
        int32_t sprite;
        size_t count;
        std::string error;
    } cases[] = {
        {"draw_sprite_general", vector_, 16, "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_part", skeleton_, 8, "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part_ext", vector_, 12, "draw_sprite_part_ext: not supported for vector sprites"},
        {"draw_sprite_pos", vector_, 11, "draw_sprite_pos: not supported for vector sprites"},
        {"draw_sprite_stretched", skeleton_, 6, "draw_sprite_stretched: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext", skeleton_, 8,
         "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_sprite_tiled", skeleton_, 4, "draw_sprite_tiled: not supported for skeleton based sprites"},
        {"draw_sprite_tiled_ext", skeleton_, 8, "draw_sprite_tiled_ext: not supported for skeleton based sprites"},
        {"draw_sprite_part", panel_, 8,
         "This function can't be used to draw sprites that have nine-slice drawing enabled"},
        {"draw_sprite_general", panel_, 16,
         "This function can't be used to draw sprites that have nine-slice drawing enabled"},
        {"draw_self", 0, 0, "draw_self() can only be called from an instance\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Error(c.name, c.sprite, c.count), c.error) << c.name;
    // A deleted sprite or a number past the table is no sprite to draw.
    EXPECT_NE(Error("draw_sprite", deleted_, 4).find("invalid reference"), std::string::npos);
    EXPECT_NE(Error("draw_sprite_ext", 99, 9).find("invalid reference"), std::string::npos);
}

}  // namespace
