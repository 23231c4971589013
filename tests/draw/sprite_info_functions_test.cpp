// The sprite information builtins: a frame's UVs (wrapped, or an instance's
// own frame for a negative one), its texture handle, the sprite's description
// struct and its convex hull, with their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/draw/sprite_info_functions.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture_page.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sprite_definition_sequence.h"
#include "runner/sequence/sprite_sequence_info.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

class SpriteInfoFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Sprite_Init();
        Texture_ResetTable();
        SpriteFrames_Install();
        SpriteInfoFunctions_RegisterUVs();
        SpriteInfoFunctions_Register();
        Error_SetThrowing(true);
        // An external page with no texture yet, seen as 64 x 32 texels.
        page_ = Texture_CreateFromPageData(nullptr, 0, false);
        Texture_GetRecord(page_)->texelWidth = 1.0f / 64;
        Texture_GetRecord(page_)->texelHeight = 1.0f / 32;
        for (int32_t i = 0; i < 3; ++i) {
            // Frame i sits at (10 * i, 4) on a 64 x 32 page, trimmed by one pixel on the left.
            entries_[i] = TexturePageEntry{int16_t(10 * i), 4, 8, 6, 1, 0, 8, 6, 9, 6, int16_t(page_)};
        }
        strip_ = Sprite_CreateNew("strip");
        CSprite* s = Sprite_Get(strip_);
        s->numFrames = 3;
        s->width = 9;
        s->height = 6;
        s->pageEntries = static_cast<TexturePageEntry**>(KV_REALLOC(nullptr, sizeof(TexturePageEntry*) * 3, true));
        for (int32_t i = 0; i < 3; ++i) s->pageEntries[i] = &entries_[i];
        s->pageEntryCount = 3;
        vector_ = Sprite_CreateNew(nullptr);
        Sprite_Get(vector_)->kind = SPRITE_KIND_VECTOR_SVG;
        Sprite_Get(vector_)->numFrames = 1;
        skeleton_ = Sprite_CreateNew(nullptr);
        Sprite_Get(skeleton_)->kind = SPRITE_KIND_SKELETAL;
        Sprite_Get(skeleton_)->numFrames = 1;
    }
    void TearDown() override {
        Sprite_Init();
        Texture_ResetTable();
        RuntimeState_Reset();
    }
    static std::vector<double> Numbers(const RValue& v) {
        std::vector<double> out;
        for (int32_t i = 0; i < RValue_ArrayLength(&v); ++i) out.push_back(RealOf(*RValue_ArrayElementPtr(&v, i)));
        return out;
    }
    static std::string Raised(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        std::string error;
        try {
            HeldValue r = CallBuiltin(name, args, self);
        } catch (ZZKVLException& ex) {
            const RValue* e = Exception_ValueOf(&ex);
            error = StringText(e->obj->FindSlot(Variable_FindId("message")));
        }
        return error;
    }

    int32_t page_ = -1, strip_ = -1, vector_ = -1, skeleton_ = -1;
    TexturePageEntry entries_[3]{};
};

TEST_F(SpriteInfoFunctions, UVsOfAWrappedFrameAndOfTheInstancesOwnFrame) {
    std::vector<RValue> args = {Real(strip_), Real(5)};  // frame 5 of 3 is frame 2
    HeldValue uvs = CallBuiltin("sprite_get_uvs", args);
    const std::vector<double> expected = {20.0 / 64, 4.0 / 32, 28.0 / 64, 10.0 / 32, 1, 0, 8.0 / 9, 1};
    ASSERT_EQ(Numbers(uvs).size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(Numbers(uvs)[i], expected[i], 1e-6) << i;

    auto* instance = new CInstance(100011);
    instance->image_index = 1.7f;  // frame 1
    std::vector<RValue> negative = {Real(strip_), Real(-1)};
    HeldValue own = CallBuiltin("sprite_get_uvs", negative, instance);
    EXPECT_NEAR(Numbers(own)[0], 10.0 / 64, 1e-6);
}

TEST_F(SpriteInfoFunctions, UVsWithoutAPageAreTheWholeTexture) {
    Sprite_Get(strip_)->pageEntries[0] = nullptr;
    std::vector<RValue> args = {Real(strip_), Real(0)};
    HeldValue uvs = CallBuiltin("sprite_get_uvs", args);
    EXPECT_EQ(Numbers(uvs), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST_F(SpriteInfoFunctions, Refusals) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string error;
    };
    const Case cases[] = {
        {"sprite_get_uvs", {Real(strip_), Real(-1)},
         "sprite_get_uvs() can only be called with a negative index from an instance\n"},
        {"sprite_get_uvs", {Real(vector_), Real(0)}, "sprite_get_uvs: not supported for non-bitmap sprites"},
        {"sprite_get_texture", {Real(vector_), Real(0)}, "sprite_get_texture: not supported for vector sprites"},
        {"sprite_get_texture", {Real(skeleton_), Real(0)},
         "sprite_get_texture: not supported for skeleton based sprites"},
        {"sprite_get_convex_hull", {}, "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised(c.name, c.args), c.error) << c.name;
    EXPECT_NE(Raised("sprite_get_info", {Real(99)}).find("invalid reference"), std::string::npos);
}

TEST_F(SpriteInfoFunctions, TextureOfANegativeFrameIsTheLastFramesHandle) {
    std::vector<RValue> args = {Real(strip_), Real(-1)};
    HeldValue handle = CallBuiltin("sprite_get_texture", args);
    EXPECT_EQ(TPE_FromHandle(RealOf(handle)), &entries_[2]);
    // A refused kind still answers -1.
    Error_SetThrowing(false);
    std::vector<RValue> vector = {Real(vector_), Real(0)};
    HeldValue refused = CallBuiltin("sprite_get_texture", vector);
    EXPECT_EQ(RealOf(refused), -1);
    Error_ClearPending();
    EXPECT_EQ(sprite_get_texture_direct(strip_, 4), TPE_Handle(&entries_[1]));
}

TEST_F(SpriteInfoFunctions, InfoOfABitmapSpriteWithoutSequence) {
    std::vector<RValue> args = {Real(strip_)};
    HeldValue info = CallBuiltin("sprite_get_info", args);
    ASSERT_EQ(RValue_GetKind(&info), KIND_OBJECT);
    ZZObjectBase* o = info.obj;
    EXPECT_EQ(StringText(o->FindVarByName("name")), "strip");
    EXPECT_EQ(RealOf(*o->FindVarByName("num_subimages")), 3);
    EXPECT_EQ(RValue_GetKind(o->FindVarByName("nineslice")), KIND_UNDEFINED);
    EXPECT_EQ(RValue_GetKind(o->FindVarByName("frame_info")), KIND_UNDEFINED);
    EXPECT_EQ(RValue_GetKind(o->FindVarByName("messages")), KIND_UNDEFINED);
    const RValue* frames = o->FindVarByName("frames");
    ASSERT_EQ(RValue_ArrayLength(frames), 3);
    const RValue* second = RValue_ArrayElementPtr(frames, 1);
    EXPECT_EQ(RealOf(*second->obj->FindVarByName("x")), 10);
    EXPECT_EQ(RealOf(*second->obj->FindVarByName("original_width")), 9);
    EXPECT_EQ(RealOf(*second->obj->FindVarByName("texture")), page_);

    // A bitmap sprite whose first frame has no entry counts no frames.
    Sprite_Get(strip_)->pageEntries[0] = nullptr;
    HeldValue bare = CallBuiltin("sprite_get_info", args);
    EXPECT_EQ(RealOf(*bare.obj->FindVarByName("num_subimages")), 0);
    // Only bitmap sprites list frames.
    std::vector<RValue> vector = {Real(vector_)};
    HeldValue vinfo = CallBuiltin("sprite_get_info", vector);
    EXPECT_EQ(vinfo.obj->FindVarByName("frames"), nullptr);
}

// A sprite with its own sequence answers the sequence's speed, its messages
// and its first track's timing.
TEST_F(SpriteInfoFunctions, InfoOfASpriteWithItsOwnSequence) {
    SpriteSequenceInfo_Install();
    CSprite* s = Sprite_Get(strip_);
    s->playbackSpeed = 30;
    Sprite_BuildDefinitionSequence(s, {{2, true, "go"}, {2, false, ""}, {5, true, "stop"}},
                                   {{0, 2, 2}, {2, 1.5f, 0}});
    Sprite_OwnSequence(s)->playbackSpeed = 12;
    std::vector<RValue> args = {Real(strip_)};
    HeldValue info = CallBuiltin("sprite_get_info", args);
    ZZObjectBase* o = info.obj;
    EXPECT_EQ(RealOf(*o->FindVarByName("frame_speed")), 12);
    auto rows = [](const RValue* array, const std::vector<const char*>& keys) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < RValue_ArrayLength(array); ++i) {
            std::string row;
            for (const char* k : keys) {
                const RValue* v = RValue_ArrayElementPtr(array, i)->obj->FindVarByName(k);
                row += RValue_GetKind(v) == KIND_STRING ? StringText(v)
                       : RValue_GetKind(v) == KIND_UNDEFINED ? std::string("-")
                                                              : std::to_string(RealOf(*v)).substr(0, 3);
                row += " ";
            }
            out.push_back(row);
        }
        return out;
    };
    EXPECT_EQ(rows(o->FindVarByName("messages"), {"frame", "message"}),
              (std::vector<std::string>{"2.0 go ", "2.0 - ", "5.0 stop "}));
    EXPECT_EQ(rows(o->FindVarByName("frame_info"), {"frame", "duration", "image_index"}),
              (std::vector<std::string>{"0.0 2.0 2.0 ", "2.0 1.5 0.0 "}));

    // Timing without messages: "messages" undefined.
    Sprite_BuildDefinitionSequence(s, {}, {{0, 1, 1}});
    HeldValue timed = CallBuiltin("sprite_get_info", args);
    EXPECT_EQ(RValue_GetKind(timed.obj->FindVarByName("messages")), KIND_UNDEFINED);
    EXPECT_EQ(RValue_ArrayLength(timed.obj->FindVarByName("frame_info")), 1);
    SpriteInfo_SetSequenceReader({});
}

TEST_F(SpriteInfoFunctions, HullReducedToMaxPoints) {
    // A 12 x 12 disc: its hull has more than 4 points.
    CSprite* s = Sprite_Get(strip_);
    s->pageEntries[0] = nullptr;
    s->bitmaps = static_cast<CBitmap32**>(KV_REALLOC(nullptr, sizeof(CBitmap32*) * 3, true));
    s->bitmapCount = 3;
    for (int32_t f = 0; f < 3; ++f) {
        auto* b = new CBitmap32(12, 12, 0);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x)
                b->GetData()[y * 12 + x] =
                    (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11) <= 121 ? 0xFF000000u : 0u;
        s->bitmaps[f] = b;
    }
    s->bboxRight = 11;
    s->bboxBottom = 11;
    std::vector<RValue> all = {Real(strip_)};
    HeldValue full = CallBuiltin("sprite_get_convex_hull", all);
    EXPECT_GT(RValue_ArrayLength(&full), 8) << TextOf(full);
    std::vector<RValue> four = {Real(strip_), Real(4), Real(1)};
    HeldValue reduced = CallBuiltin("sprite_get_convex_hull", four);
    EXPECT_EQ(RValue_ArrayLength(&reduced), 8);
}

}  // namespace
