// The sprite builtins: every one in its family's place, the quiet and the
// checked sprite readers, sprite_collision_mask's argument order, the
// nine-slice object a sprite hands out, saved strips, sprite_replace's
// result, the edits' refusals and the texture residency of several sprites.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "platform/gpu/record/record_device.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/device.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/sprite_async.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/resource_functions.h"
#include "runner/run/sprite_functions.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sprite_definition_sequence.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"
#include "support/png_read.h"

namespace {

class SpriteFunctions : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        GR_D3D_Device = GpuDevice_CreateRecord(32, 32);
        Texture_ResetTable();
        Sprite_Init();
        SpriteFrames_Install();
        SpriteAsync_Install();
        for (const BuiltinFunctionEntry& f : SpriteFunctions_Builtins()) Function_Add(f.name, f.function, f.argCount, 1);
    }
    void TearDown() override {
        Sprite_FreeAll();
        Sprite_SetDeleteListener(nullptr);
        Sprite_SetFrameReleaser(nullptr);
        Texture_FreeAll();
        GR_Texture_ReleaseAllDevice();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
        FileBuiltinsTest::TearDown();
    }
    static RValue Spr(int32_t index) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_SPRITE, index);
        return v;
    }
    // A bitmap sprite of `frames` frames of w x h, frame f all the colour f + 1 (red).
    static int32_t Made(int32_t frames, int32_t w, int32_t h) {
        const int32_t n = Sprite_CreateNew(nullptr);
        for (int32_t f = 0; f < frames; ++f) {
            const CBitmap32 b(w, h, uint32_t(f + 1) * 40);
            Sprite_AddFrameFromBitmap(Sprite_Get(n), &b, false, false, true);
        }
        return n;
    }
    int32_t RefIndex(const HeldValue& v) {
        EXPECT_EQ(RValue_GetKind(&v), uint32_t(KIND_REF));
        EXPECT_EQ(RefValue_Type(v.i64), REFTYPE_SPRITE);
        return int32_t(uint32_t(v.i64));
    }
};

TEST(SpriteFunctionsRegistration, EverySpriteBuiltinInItsPlace) {
    // The family gives every sprite name of the asset order, with its count.
    const auto order = ResourceFunctions_Order();
    size_t named = 0;
    for (const auto& n : order) {
        if (std::strncmp(n.name, "sprite_", 7) != 0) continue;
        ++named;
        bool found = false;
        for (const BuiltinFunctionEntry& b : SpriteFunctions_Builtins())
            if (std::strcmp(b.name, n.name) == 0) {
                found = true;
                EXPECT_EQ(b.argCount, n.argCount) << n.name;
            }
        EXPECT_TRUE(found) << n.name;
    }
    EXPECT_EQ(named, SpriteFunctions_Builtins().size());
}

// A sprite with a sequence of its own plays at that sequence's speed: the
// speed builtins read it and set both.
TEST_F(SpriteFunctions, SpeedsFollowTheSpritesOwnSequence) {
    const int32_t plain = Made(2, 4, 4), timed = Made(2, 4, 4);
    Sprite_Get(plain)->playbackSpeed = Sprite_Get(timed)->playbackSpeed = 15;
    Sprite_BuildDefinitionSequence(Sprite_Get(timed), {}, {{0, 1, 1}});
    CSequence* own = Sprite_OwnSequence(Sprite_Get(timed));
    ASSERT_NE(own, nullptr);
    own->playbackSpeed = 7, own->playbackSpeedType = 1;
    EXPECT_EQ(RealOf(Call("sprite_get_speed", {Spr(plain)})), 15);
    EXPECT_EQ(RealOf(Call("sprite_get_speed", {Spr(timed)})), 7);
    EXPECT_EQ(RealOf(Call("sprite_get_speed_type", {Spr(timed)})), 1);
    Call("sprite_set_speed", {Spr(timed), Real(24), Real(0)});
    EXPECT_EQ(own->playbackSpeed, 24);
    EXPECT_EQ(own->playbackSpeedType, 0);
    EXPECT_EQ(Sprite_Get(timed)->playbackSpeed, 24);
    EXPECT_EQ(RealOf(Call("sprite_get_speed_type", {Spr(timed)})), 0);
}

TEST_F(SpriteFunctions, QuietAndCheckedReaders) {
    const int32_t n = Made(2, 8, 4);
    EXPECT_EQ(Number("sprite_get_number", {Spr(n)}), 2);
    EXPECT_EQ(Number("sprite_get_width", {Real(-1)}), -1);
    RValue surface{};
    RValue_InitRef(&surface, REFTYPE_SURFACE, n);
    EXPECT_EQ(Number("sprite_exists", {surface}), 0) << "another type's reference";
    EXPECT_EQ(Number("sprite_exists", {Kind(KIND_UNDEFINED)}), 0);
    EXPECT_EQ(Number("sprite_exists", {Real(n)}), 1);
    EXPECT_NE(Error("sprite_get_height", {Real(-1)}), "");
    EXPECT_EQ(Text("sprite_get_name", {Real(99)}), "<undefined>");
    EXPECT_EQ(Number("sprite_get_tpe", {Spr(n), Real(0)}), 0);
    EXPECT_EQ(Error("sprite_get_tpe", {Spr(n), Str("0")}), "sprite_get_tpe argument 1 should be a Real!");
}

TEST_F(SpriteFunctions, CollisionMaskTakesItsArgumentsInOrderAndSwapsEdges) {
    const int32_t n = Made(1, 16, 16);
    // sprite, separate, bbox mode, left, top, right, bottom, kind, tolerance
    Call("sprite_collision_mask", {Spr(n), Real(1), Real(2), Real(12), Real(10), Real(3), Real(2), Real(0), Real(0)});
    EXPECT_EQ(error_, "");
    const CSprite* s = Sprite_Get(n);
    EXPECT_EQ(s->bboxMode, SPRITE_BBOX_MANUAL);
    EXPECT_EQ(s->bboxLeft, 3);
    EXPECT_EQ(s->bboxRight, 12);
    EXPECT_EQ(s->bboxTop, 2);
    EXPECT_EQ(s->bboxBottom, 10);
    EXPECT_EQ(s->collisionKind, SPRITE_COLLISION_PRECISE);
    EXPECT_TRUE(s->masksBuilt);
    Call("sprite_collision_mask", {Spr(n), Real(1), Real(1), Real(0), Real(0), Real(0), Real(0), Real(1), Real(0)});
    EXPECT_EQ(s->collisionKind, SPRITE_COLLISION_BOX);
    EXPECT_EQ(s->bboxMode, SPRITE_BBOX_FULL_IMAGE);
    EXPECT_EQ(Error("sprite_collision_mask",
                    {Spr(n), Real(1), Real(1), Real(0), Real(0), Real(0), Real(0), Real(4), Real(0)}),
              "sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
}

TEST_F(SpriteFunctions, NineSliceIsTheSpritesOwnObject) {
    const int32_t n = Made(1, 8, 8);
    HeldValue first = Call("sprite_get_nineslice", {Spr(n)});
    HeldValue second = Call("sprite_get_nineslice", {Spr(n)});
    ASSERT_EQ(RValue_GetKind(&first), uint32_t(KIND_OBJECT));
    EXPECT_EQ(first.obj, second.obj);
    EXPECT_EQ(first.obj, Sprite_Get(n)->nineSlice);
    static_cast<CNineSliceData*>(first.obj)->left = 3;
    EXPECT_EQ(Sprite_Get(n)->nineSlice->left, 3);

    ConsoleCapture capture;
    EXPECT_EQ(Number("sprite_set_nineslice", {Spr(n), Real(0)}), -1);
    EXPECT_NE(capture.all().find("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice "
                                  "object\n"),
              std::string::npos);
    EXPECT_EQ(Sprite_Get(n)->nineSlice, first.obj) << "a wrong value changes nothing";
    EXPECT_EQ(Number("sprite_set_nineslice", {Spr(n), Real(-1)}), -1);
    EXPECT_EQ(Sprite_Get(n)->nineSlice, nullptr);
    HeldValue made = Call("sprite_nineslice_create", {});
    Call("sprite_set_nineslice", {Spr(n), made});
    EXPECT_EQ(Sprite_Get(n)->nineSlice, made.obj);
}

TEST_F(SpriteFunctions, SavedStripsPutFramesSideBySide) {
    const int32_t n = Made(3, 16, 8);
    Call("sprite_save_strip", {Spr(n), Str("strip.png")});
    EXPECT_EQ(error_, "");
    PngFile png;
    ASSERT_TRUE(PngFile_Read(area_ + "strip.png", &png));
    EXPECT_EQ(png.width, 48u);
    EXPECT_EQ(png.height, 8u);
    // Frame f's red is 40 (f + 1): frame 2 covers columns 32 to 47.
    for (const int32_t x : {31, 32, 47}) EXPECT_EQ(png.At(x, 7) & 0xFF, x < 32 ? 80u : 120u) << x;
    Call("sprite_save", {Spr(n), Real(1), Str("one.png")});
    ASSERT_TRUE(PngFile_Read(area_ + "one.png", &png));
    EXPECT_EQ(png.width, 16u);
    EXPECT_EQ(png.At(0, 0) & 0xFF, 80u);
}

TEST_F(SpriteFunctions, ReplaceAnswersTheSpriteItself) {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> rgba(4 * 4 * 4, 0xFF);
    ASSERT_TRUE(PNG_Encode(rgba.data(), 4, 4, &bytes));
    Put(game_ + "four.png", std::string(bytes.begin(), bytes.end()));
    Made(2, 4, 4);
    const int32_t n = Made(1, 4, 4);
    EXPECT_EQ(RefIndex(Call("sprite_replace", {Spr(n), Str("four.png"), Real(1), Real(0), Real(0), Real(0), Real(0)})),
              n);
    EXPECT_EQ(RefIndex(Call("sprite_replace", {Spr(n), Str("none.png"), Real(1), Real(0), Real(0), Real(0), Real(0)})),
              -1);
    EXPECT_EQ(RefIndex(Call("sprite_add", {Str("four.png"), Real(2), Real(0), Real(0), Real(0), Real(0)})), n + 1);
    EXPECT_EQ(RefIndex(Call("sprite_add", {Str("none.png"), Real(2), Real(0), Real(0), Real(0), Real(0)})), -1);
    EXPECT_EQ(Number("sprite_delete", {Spr(n + 1)}), 1);
    EXPECT_EQ(Number("sprite_exists", {Spr(n + 1)}), 0);
}

TEST_F(SpriteFunctions, EditsRefuseWhatTheyCannotDo) {
    const int32_t a = Made(1, 4, 4), v = Made(1, 4, 4);
    Sprite_Get(v)->kind = SPRITE_KIND_VECTOR;
    struct Case {
        const char* name;
        std::vector<int32_t> sprites;
        const char* message;
    } cases[] = {
        {"sprite_assign", {v, a}, "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", {a, v}, "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", {a, v}, "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_duplicate", {v}, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_save_strip", {v}, "sprite_save_strip: not supported for vector sprites"},
        {"sprite_set_alpha_from_sprite",
         {v, a},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (const int32_t s : c.sprites) args.push_back(Spr(s));
        if (std::strcmp(c.name, "sprite_save_strip") == 0) args.push_back(Str("x.png"));
        EXPECT_EQ(Error(c.name, args), c.message) << c.name;
    }
    // Duplicate, merge and assign on bitmap sprites.
    HeldValue copy = Call("sprite_duplicate", {Spr(a)});
    const int32_t c = RefIndex(copy);
    Call("sprite_merge", {Spr(c), Spr(a)});
    EXPECT_EQ(Number("sprite_get_number", {Spr(c)}), 2);
    Call("sprite_assign", {Spr(a), Spr(c)});
    EXPECT_EQ(Number("sprite_get_number", {Spr(a)}), 2);
}

TEST_F(SpriteFunctions, FlushMultiStopsAtAVectorSprite) {
    const int32_t a = Made(1, 4, 4), v = Made(1, 4, 4), b = Made(1, 4, 4);
    for (const int32_t s : {a, v, b}) ASSERT_TRUE(GR_Texture_EnsureDevice(Texture_GetRecord(Sprite_Get(s)->textures[0])->texture));
    Sprite_Get(v)->kind = SPRITE_KIND_VECTOR;
    ConsoleCapture capture;
    RValue array{};
    ArrayRecord* record = RValue_NewOwnedArray(&array);
    for (const int32_t s : {a, v, b}) {
        RValue e = Spr(s);
        ArrayRecord_Append(record, &e);
    }
    EXPECT_EQ(Number("sprite_flush_multi", {array}), -1);
    EXPECT_EQ(Texture_GetRecord(Sprite_Get(a)->textures[0])->texture->device, nullptr);
    EXPECT_NE(Texture_GetRecord(Sprite_Get(b)->textures[0])->texture->device, nullptr);
    EXPECT_NE(capture.all().find("sprite_flush_multi: not supported for vector sprites (sprite id " +
                                  std::to_string(v) + ")\n"),
              std::string::npos);
    EXPECT_EQ(Number("sprite_flush_multi", {Real(3)}), -1);
    EXPECT_EQ(Number("sprite_prefetch", {Spr(a)}), 0);
    EXPECT_NE(Texture_GetRecord(Sprite_Get(a)->textures[0])->texture->device, nullptr);
    EXPECT_EQ(Number("sprite_flush", {Spr(v)}), -1);
}

}  // namespace
