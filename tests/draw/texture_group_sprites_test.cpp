// The sprites a texturegroup_add description defines: frames on the group's
// pages with their defaults, boxes, speeds, nine-slice settings, the masks
// made from arrays or shapes, the messages for what is not understood, and
// the sprites going with their group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/texture_group_sprites.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/json.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sequence/sprite_definition_sequence.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"

namespace {

class TextureGroupSprites : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        Texture_ResetTable();
        Sprite_Init();
        SpriteFrames_Install();
        TextureGroupSprites_Install();
        SpriteDefinitionSequences_Install();
        TextureFunctions_Register();
        Error_SetThrowing(true);
        Put(game_ + "a.png", "a");
        Put(game_ + "b.png", "b");
    }
    void TearDown() override {
        TextureLoadManager::Reset();
        TextureGroup_FreeAll();
        TextureGroup_SetAssetDeleter(nullptr);
        TextureGroup_SetSequenceBuilder(nullptr);
        Sprite_FreeAll();
        Sprite_SetFrameReleaser(nullptr);
        Texture_ResetTable();
        FileBuiltinsTest::TearDown();
    }
    // texturegroup_add of "a.png" and "b.png" with the description as JSON
    // text; what it raised.
    std::string Add(const char* group, const std::string& json) {
        return RaisedTaking("texturegroup_add", {Str(group), StrArray({"a.png", "b.png"}), Str(json.c_str())});
    }
    static const CSprite* Named(const char* name) { return Sprite_Get(Sprite_Find(name)); }
    static const TextureGroup* Group(const char* name) { return TextureGroup_Find(name); }
};

TEST_F(TextureGroupSprites, FramesBoxesAndSettings) {
    ASSERT_EQ(Add("g", R"({"sprites": {
        "hero": {"width": 32, "height": 16, "xoffset": 3, "yoffset": 4, "frame_speed": 12, "frame_type": 1,
                 "rotated_bounds": true,
                 "frames": [{"x": 1, "y": 2}, 7,
                            {"x": 5, "y": 6, "w": 4, "h": 3, "x_offset": 1, "y_offset": 2, "crop_width": 4,
                             "crop_height": 3, "original_width": 30, "original_height": 14, "tp": 1}]},
        "swap": {"width": 8, "height": 8, "bbox_left": 20, "bbox_right": 4, "bbox_top": 9, "bbox_bottom": 2,
                 "frames": [{"texture": 77}]},
        "bare": {}}})"),
              "");
    const TextureGroup* g = Group("G");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->sprites.size(), 3u);
    const CSprite* hero = Named("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NE(std::find(g->sprites.begin(), g->sprites.end(), hero->index), g->sprites.end());
    EXPECT_EQ(hero->numFrames, 2) << "elements that are no struct are skipped";
    EXPECT_EQ(hero->width, 32);
    EXPECT_EQ(hero->originX, 3);
    EXPECT_EQ(hero->originY, 4);
    EXPECT_EQ(hero->playbackSpeed, 12);
    EXPECT_EQ(hero->playbackSpeedType, 1);
    EXPECT_EQ(hero->collisionKind, SPRITE_COLLISION_ROTATED);
    EXPECT_GT(hero->cullRadius, 0);
    EXPECT_TRUE(hero->ownsPageEntries);
    // Only x and y: the sprite's whole size, no trim, the group's first page.
    const TexturePageEntry& e0 = *hero->pageEntries[0];
    const int16_t first[] = {e0.sourceX, e0.sourceY, e0.sourceWidth, e0.sourceHeight, e0.targetX, e0.targetY,
                             e0.targetWidth, e0.targetHeight, e0.untrimmedWidth, e0.untrimmedHeight, e0.page};
    EXPECT_EQ(std::vector<int16_t>(first, first + 11),
              (std::vector<int16_t>{1, 2, 32, 16, 0, 0, 32, 16, 32, 16, int16_t(g->textures[0])}));
    const TexturePageEntry& e1 = *hero->pageEntries[1];
    const int16_t second[] = {e1.sourceX, e1.sourceY, e1.sourceWidth, e1.sourceHeight, e1.targetX, e1.targetY,
                              e1.targetWidth, e1.targetHeight, e1.untrimmedWidth, e1.untrimmedHeight, e1.page};
    EXPECT_EQ(std::vector<int16_t>(second, second + 11),
              (std::vector<int16_t>{5, 6, 4, 3, 1, 2, 4, 3, 30, 14, int16_t(g->textures[1])}));
    EXPECT_EQ(std::vector<float>({hero->bboxLeft, hero->bboxTop, hero->bboxRight, hero->bboxBottom}),
              std::vector<float>({0, 0, 31, 15}));

    const CSprite* swap = Named("swap");
    EXPECT_EQ(std::vector<float>({swap->bboxLeft, swap->bboxTop, swap->bboxRight, swap->bboxBottom}),
              std::vector<float>({4, 2, 20, 9}));
    EXPECT_EQ(swap->pageEntries[0]->page, 77);
    const CSprite* bare = Named("bare");
    EXPECT_EQ(bare->numFrames, 0);
    EXPECT_EQ(bare->width, -1);
    EXPECT_EQ(bare->playbackSpeed, 30);
    EXPECT_EQ(bare->collisionKind, SPRITE_COLLISION_BOX);
    EXPECT_EQ(bare->masks, nullptr) << "no mask without a kind or an array";
}

TEST_F(TextureGroupSprites, NineSliceSettings) {
    ASSERT_EQ(Add("g", R"({"sprites": {"panel": {"width": 16, "height": 16,
        "nineslice": {"left": 2, "bottom": 5, "tilemode_centre": 1, "tilemode_top": 2}}, "plain": {}}})"),
              "");
    const CNineSliceData* n = Named("panel")->nineSlice;
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->enabled);
    EXPECT_EQ(std::vector<int32_t>({n->left, n->top, n->right, n->bottom}), std::vector<int32_t>({2, -1, -1, 5}));
    EXPECT_EQ(std::vector<int32_t>(n->tileModes, n->tileModes + 5), std::vector<int32_t>({0, 2, 0, 0, 1}));
    EXPECT_EQ(Named("plain")->nineSlice, nullptr);
}

TEST_F(TextureGroupSprites, WhatIsNotUnderstoodIsPrintedAndSkipped) {
    struct Case {
        const char* definition;
        const char* line;
    } cases[] = {
        {R"("s": 5)", "sprite definition for \"s\" must be a struct"},
        {R"("s": {"frames": 1})", "sprite \"s\" frames entry should be an array"},
        {R"("s": {"nineslice": []})", "sprite \"s\" nineslice entry should be a struct"},
        {R"("s": {"messages": {}})", "sprite \"s\" messages entry should be an array"},
        {R"("s": {"collision_mask": 3})", "sprite \"s\" collision_mask entry should be an array"},
        {R"("s": {"collision_masks": 3})", "sprite \"s\" collision_masks entry should be an array"},
        {R"("s": {"colour": 3})", "unknown sprite definition key \"colour\" for sprite \"s\""},
        {R"("s": {"frames": [{"z": 1}]})", "unknown frame definition key \"z\" for sprite \"s\""},
        {R"("s": {"nineslice": {"middle": 1}})", "unknown nineslice definition key \"middle\" for sprite \"s\""},
        {R"("s": {"messages": [{"frame": 1, "text": "hi"}]})",
         "unknown broadcast message definition key \"text\" for sprite \"s\""},
        {R"("s": {"frame_info": [{"length": 2}]})", "unknown frame info definition key \"length\" for sprite \"s\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        ConsoleCapture capture;
        const std::string group = "g" + std::to_string(n++);
        EXPECT_EQ(Add(group.c_str(), std::string(R"({"sprites": {)") + c.definition + "}}"), "") << c.definition;
        EXPECT_TRUE(capture.contains(std::string(c.line) + "\n")) << c.definition << "\n" << capture.all();
    }
    // A top-level key other than "sprites" is an error raised after the
    // sprites were made; the group and its sprites stay.
    ConsoleCapture capture;
    EXPECT_EQ(Add("typo", R"({"sprite": {}, "sprites": {"kept": {"width": 4}}})"),
              "unknown texture group style key sprite");
    EXPECT_TRUE(capture.contains("unknown texture group style key sprite\n"));
    ASSERT_NE(Named("kept"), nullptr);
    ASSERT_NE(Group("typo"), nullptr);
    EXPECT_EQ(Group("typo")->sprites.size(), 1u);
}

// A size, origin or box edge that no int holds refuses its sprite with the
// value as read (1e9994 reads as an infinity): the line is printed, the
// sprite is not made, the others are, and texturegroup_add raises the line.
TEST_F(TextureGroupSprites, NumbersNoIntHoldsRefuseTheirSprite) {
    struct Case {
        const char* definition;
        const char* line;
    } cases[] = {
        {R"("width": 1e9994)", "sprite \"s\" \"width\" Infinity is beyond what an int holds"},
        {R"("height": -3e9)", "sprite \"s\" \"height\" -3000000000 is beyond what an int holds"},
        {R"("xoffset": 4294967296)", "sprite \"s\" \"xoffset\" 4294967296 is beyond what an int holds"},
        // (An ellipse mask one pixel wide at 1e30: the first of the two met is refused.)
        {R"("bbox_left": 1e30, "bbox_right": 1e30, "bbox_kind": 2)",
         "sprite \"s\" \"bbox_right\" 1e+30 is beyond what an int holds"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        ConsoleCapture capture;
        const std::string group = "g" + std::to_string(n), kept = "kept" + std::to_string(n++);
        EXPECT_EQ(Add(group.c_str(), std::string(R"({"sprites": {"s": {)") + c.definition + R"(, "frames": [{}]}, ")" +
                                         kept + R"(": {"width": 4}}})"),
                  c.line);
        EXPECT_TRUE(capture.contains(std::string(c.line) + "\n")) << capture.all();
        EXPECT_EQ(Named("s"), nullptr);
        EXPECT_NE(Named(kept.c_str()), nullptr);
        ASSERT_NE(Group(group.c_str()), nullptr);
        EXPECT_EQ(Group(group.c_str())->sprites.size(), 1u);
    }
}

TEST_F(TextureGroupSprites, MasksFromArraysAndShapes) {
    // A 4 x 4 box: rows of one byte, the leftmost pixel in the top bit.
    ConsoleCapture capture;
    ASSERT_EQ(Add("g", R"({"sprites": {
        "five": {"width": 4, "height": 4, "frames": [{}, {}, {}, {}, {}],
                 "collision_masks": [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11]]},
        "one": {"width": 4, "height": 4, "collision_mask": [255, 0, 255, 0, 99]},
        "ellipse": {"width": 4, "height": 4, "bbox_kind": 2},
        "diamond": {"width": 4, "height": 4, "bbox_kind": 3},
        "rectangle": {"width": 4, "height": 4, "bbox_kind": 1},
        "none": {"width": 4, "height": 4, "bbox_kind": 0},
        "spine": {"width": 4, "height": 4, "bbox_kind": 4}}})"),
              "");
    auto bytes = [](const char* name, int32_t mask) {
        const CSprite* s = Named(name);
        return std::vector<uint8_t>(s->masks[mask].bytes, s->masks[mask].bytes + s->masks[mask].size);
    };
    const CSprite* five = Named("five");
    ASSERT_EQ(five->maskCount, 5);
    EXPECT_TRUE(five->perFrameMasks);
    EXPECT_EQ(bytes("five", 1), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(bytes("five", 2), (std::vector<uint8_t>{9, 10, 11, 0}));
    EXPECT_EQ(bytes("five", 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(capture.contains("error unexpected number of masks for sprite \"five\" expected 5 got 3\n"));
    EXPECT_TRUE(capture.contains("error unexpected size of mask 2 for sprite \"five\" expected 4 got 3\n"));
    EXPECT_EQ(bytes("one", 0), (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_TRUE(capture.contains("error unexpected size of mask 0 for sprite \"one\" expected 4 got 5\n"));
    EXPECT_EQ(bytes("ellipse", 0), (std::vector<uint8_t>{0x60, 0xF0, 0xF0, 0x60}));
    EXPECT_EQ(bytes("diamond", 0), (std::vector<uint8_t>{0x00, 0x60, 0x60, 0x00}));
    EXPECT_EQ(bytes("rectangle", 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Named("none")->maskCount, 1);
    EXPECT_EQ(bytes("none", 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(capture.contains("error unexpected number of masks for sprite \"none\" expected 1 got 0\n"));
    EXPECT_TRUE(capture.contains("error unable to set a spine collision for sprite \"spine\"\n"));
    // The masks answer the collision look-ups.
    EXPECT_EQ(Named("ellipse")->GetCollisionMask(3), Named("ellipse")->masks[0].bytes);
    EXPECT_EQ(Named("five")->GetCollisionMask(6), Named("five")->masks[1].bytes);
}

// Frame, length and the first key's value of each keyframe of a store.
struct KeyRow {
    float frame, length;
    int32_t value;
    bool operator==(const KeyRow&) const = default;
};
std::vector<KeyRow> SpriteFrameKeys(const CSprite* s) {
    std::vector<KeyRow> rows;
    CSequenceBaseTrack* t = Sprite_FramesTrack(s);
    if (!t) return rows;
    IKeyframeStore* store = t->GetKeyframeStore();
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) {
        const KeyframeBase* k = store->GetKeyframe(i);
        rows.push_back({k->frame, k->length, static_cast<CSpriteFramesTrackKey*>(k->Key(0))->imageIndex});
    }
    return rows;
}
// Each message keyframe as its frame, the key's whole frame and its texts ("-" for none).
std::vector<std::string> MessageKeys(const CSprite* s) {
    std::vector<std::string> rows;
    const CSequence* q = Sprite_OwnSequence(s);
    for (int32_t i = 0; q && i < q->messageEventKeyframes->GetKeyframeCount(); ++i) {
        const KeyframeBase* k = q->messageEventKeyframes->GetKeyframe(i);
        const auto* key = static_cast<const CMessageEventKey*>(k->Key(0));
        std::string row = std::to_string(k->frame) + "/" + std::to_string(key->channel) + ":";
        for (const char* m : key->messages) row += std::string(" ") + (m ? m : "-");
        rows.push_back(row);
    }
    return rows;
}

TEST_F(TextureGroupSprites, MessagesAndFrameTimingGiveTheSpriteASequence) {
    ConsoleCapture capture;
    ASSERT_EQ(Add("g", R"({"sprites": {
        "runs": {"width": 8, "height": 6, "xoffset": 2, "yoffset": 3, "frame_speed": 12, "frame_type": 1,
                 "frames": [{}, {}, {}],
                 "messages": [{"frame": 3.5, "message": "a"}, {"frame": 3.5, "message": "b"}, {"frame": 5},
                              7, {"frame": 1, "message": "c"}]},
        "again": {"frames": [{}], "messages": [{"frame": 3, "message": "x"}, {"frame": 5, "message": "y"},
                                              {"frame": 3, "message": "z"}]},
        "timed": {"frames": [{}, {}, {}],
                  "frame_info": [{"frame": 0, "duration": 2, "image_index": 2}, {"frame": 4, "image_index": 1},
                                 {"duration": 3}, {"frame": 0, "duration": 9, "image_index": 0}]},
        "plain": {"frames": [{}, {}]}}})"),
              "");
    // Equal consecutive frames share a keyframe; the key keeps the whole frame.
    const CSprite* runs = Named("runs");
    const CSequence* q = Sprite_OwnSequence(runs);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MessageKeys(runs),
              (std::vector<std::string>{"1.000000/1: c", "3.500000/3: a b", "5.000000/5: -"}));
    EXPECT_EQ(q->loopmode, 1);
    EXPECT_EQ(q->playbackSpeed, 12);
    EXPECT_EQ(q->playbackSpeedType, 1);
    EXPECT_EQ(q->length, 3);
    EXPECT_EQ(q->xorigin, 2);
    EXPECT_EQ(q->yorigin, 3);
    EXPECT_EQ(q->volume, 1);
    EXPECT_FALSE(q->fromDataFile);
    EXPECT_EQ(q->Tracks().size(), 1u);
    // Without timing entries, one key a frame.
    EXPECT_EQ(SpriteFrameKeys(runs), (std::vector<KeyRow>{{0, 1, 0}, {1, 1, 1}, {2, 1, 2}}));

    // A later run at a frame already keyed is refused by the store.
    EXPECT_EQ(MessageKeys(Named("again")), (std::vector<std::string>{"3.000000/3: x", "5.000000/5: y"}));

    // One key per timing entry; a key left out takes the entry's place (frame
    // and image) and a length of 1; the repeated frame 0 is refused.
    const CSprite* timed = Named("timed");
    EXPECT_EQ(SpriteFrameKeys(timed), (std::vector<KeyRow>{{0, 2, 2}, {2, 3, 2}, {4, 1, 1}}));
    EXPECT_TRUE(MessageKeys(timed).empty());
    ASSERT_NE(Sprite_FramesTrack(timed), nullptr);
    EXPECT_FLOAT_EQ(Sprite_FramesTrack(timed)->FrameAtPosition(1), 2);
    EXPECT_FLOAT_EQ(Sprite_FramesTrack(timed)->FrameAtPosition(3), 1.5f);

    EXPECT_EQ(Sprite_OwnSequence(Named("plain")), nullptr) << "no messages or timing, no sequence";
    EXPECT_FALSE(capture.contains("unknown")) << capture.all();

}

// A definition's message frame beyond the int range still gives its key a
// defined whole frame (the lowest integer), not an out-of-range conversion.
TEST_F(TextureGroupSprites, MessageFramesBeyondTheIntRangeKeepADefinedWholeFrame) {
    ConsoleCapture capture;
    ASSERT_EQ(Add("g", R"({"sprites": {"far": {"frames": [{}],
        "messages": [{"frame": -3e9, "message": "a"}, {"frame": 2, "message": "b"}, {"frame": 3e9, "message": "c"}]}}})"),
              "");
    EXPECT_EQ(MessageKeys(Named("far")),
              (std::vector<std::string>{"-3000000000.000000/-2147483648: a", "2.000000/2: b",
                                        "3000000000.000000/-2147483648: c"}));
}

TEST_F(TextureGroupSprites, AStructDescriptionAndTheGroupsDeletion) {
    RValue parsed;
    RValue_InitUnset(&parsed);
    ASSERT_TRUE(Json_ParseText(&parsed, R"({"sprites": {"one": {"width": 2}, "two": {"width": 3}}})"));
    ASSERT_EQ(RaisedTaking("texturegroup_add", {Str("Structs"), StrArray({"a.png"}), parsed}), "");
    const int32_t one = Sprite_Find("one"), two = Sprite_Find("two");
    ASSERT_GE(one, 0);
    EXPECT_EQ(Sprite_Get(two)->width, 3);
    EXPECT_EQ(RealOf(CallTaking("texturegroup_delete", {Str("structs")})), 1);
    EXPECT_EQ(Sprite_Get(one), nullptr) << "a deleted group's sprites go with it";
    EXPECT_EQ(Sprite_Get(two), nullptr);
}

}  // namespace
