// Skeletal sprites read from the data file and their skeleton instances:
// frames and seconds, wraps and rewinds, events, skins, attachments, bones,
// bounds and collision.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/core/refstring.h"
#include "runner/data/wad.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_scramble.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "support/capture.h"
#include "wadkit.h"

namespace {

const char kAtlas[] =
    "one.png\nsize: 64,64\nbody\n  bounds: 0,0,16,16\n\n"
    "two.png\nsize: 32,32\nhead\n  bounds: 0,0,8,8\n\n"
    "three.png\nsize: 16,16\nfoot\n  bounds: 0,0,4,4\n";

const char kJson[] = R"({
 "bones": [{"name": "root"}, {"name": "hip", "parent": "root", "y": 10, "length": 3}],
 "slots": [
  {"name": "body", "bone": "hip", "attachment": "body"},
  {"name": "head", "bone": "hip", "attachment": "head"},
  {"name": "hitbox", "bone": "root", "attachment": "box"},
  {"name": "hat", "bone": "hip"}
 ],
 "events": {"step": {"int": 4, "string": "s"}},
 "skins": [
  {"name": "default", "attachments": {
    "body": {"body": {"width": 16, "height": 16}},
    "head": {"head": {"width": 8, "height": 8}},
    "hitbox": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [-10,0, 10,0, 10,20]}}}},
  {"name": "fancy", "attachments": {"hat": {"tophat": {"path": "foot", "width": 4, "height": 4}},
                                    "head": {"head": {"path": "foot", "width": 4, "height": 4}}}},
  {"name": "plain", "attachments": {"hat": {"tophat": {"path": "head", "width": 8, "height": 8}}}}
 ],
 "animations": {
  "walk": {"bones": {"hip": {"translate": [{"time": 0, "x": 0}, {"time": 2, "x": 20}]}},
           "events": [{"time": 0.5, "name": "step"}, {"time": 1.5, "name": "step", "int": 7}]},
  "idle": {"bones": {"hip": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 10}]}}}
 }
})";

std::vector<uint8_t> Blob(uint32_t version, std::vector<std::pair<int32_t, int32_t>> records) {
    std::vector<uint8_t> json(kJson, kJson + std::strlen(kJson)), atlas(kAtlas, kAtlas + std::strlen(kAtlas));
    Skeleton_Scramble(json.data(), json.size());
    Skeleton_Scramble(atlas.data(), atlas.size());
    std::vector<uint8_t> out;
    const auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    word(version), word(0), word(uint32_t(json.size())), word(uint32_t(atlas.size()));
    word(uint32_t(records.size()));
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), atlas.begin(), atlas.end());
    for (auto [w, h] : records) word(uint32_t(w)), word(uint32_t(h)), word(0);
    return out;
}

std::vector<uint8_t> g_image;
uint32_t g_tpag = 0;

TexturePageEntry* Resolve(uint32_t offset) {
    const uint32_t first = g_tpag + 4 + 4 * 4;
    if (offset < first || (offset - first) % 22 || (offset - first) / 22 >= 4) return nullptr;
    return reinterpret_cast<TexturePageEntry*>(g_image.data() + offset);
}

int32_t g_events = 0;
std::vector<int32_t> g_eventInts;
void CountEvent(int32_t map) {
    if (map < 0) return;
    ++g_events;
    const DsMapEntry* e = nullptr;
    CDS_Map* m = DsMap_Get(map);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 5);
    RValue key{};
    RValue_SetStringCopy(&key, "integer");
    e = m->Find(&key);
    RValue_Release(&key);
    ASSERT_TRUE(e);
    g_eventInts.push_back(int32_t(e->value.real));
}

double Speed60() { return 60; }

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sprite_Init();
        SkeletonSprite_InstallRuntimeHooks();
        Skeleton_SetGameSpeedSource(Speed60);
        Skeleton_SetEventDataWriter(CountEvent);
        g_events = 0;
        g_eventInts.clear();
    }
    void TearDown() override {
        Sprite_Init();
        Sprite_ClearSkeletalError();
        Wad_ResetError();
        Skeleton_SetEventDataWriter(nullptr);
        Skeleton_SetGameSpeedSource(nullptr);
    }
    // One skeletal sprite with frames 0 and 1 and the blob; true when it loaded.
    bool Load(const std::vector<uint8_t>& payload, float speed = 15, int32_t speedType = 0) {
        WadSprite s;
        s.name = "spr_bones";
        s.kind = 2, s.frames = {0, 1}, s.payload = payload;
        s.speed = speed, s.speedType = speedType;
        CWadWriter w;
        const uint32_t tpag = w.AddPageEntries(std::vector<WadPageEntry>(4));
        w.AddSprites({s}, tpag);
        const WadImage image = w.Build();
        g_image = image.bytes;
        g_tpag = image.Find("TPAG")->payload;
        const WadChunkInfo sprt = *image.Find("SPRT");
        return Sprite_Load(g_image.data() + sprt.payload, sprt.length, g_image.data(), uint32_t(g_image.size()),
                           Resolve) &&
               Sprite_Get(0) && Sprite_Get(0)->skeleton;
    }
    TexturePageEntry* Entry(int i) { return reinterpret_cast<TexturePageEntry*>(g_image.data() + g_tpag + 20 + 22 * i); }
};

}  // namespace

TEST_F(SkeletonTest, ScrambledBlobLoadsAndPagesTakeRecordsInOrder) {
    ConsoleCapture out;
    ASSERT_TRUE(Load(Blob(2, {{64, 64}, {32, 32}})));
    const std::vector<uint8_t> before = g_image;
    const CSkeletonSprite* s = Sprite_Get(0)->skeleton;
    ASSERT_TRUE(s->IsValid());
    ASSERT_EQ(s->GetPageCount(), 3);
    // The third page reuses the last record: its size and frame 1's entry.
    const auto* third = static_cast<const SkeletonPageTexture*>(s->atlas->pages[2]->rendererObject);
    EXPECT_EQ(third->pageEntry, Entry(1));
    EXPECT_EQ(s->atlas->pages[2]->width, 32);
    EXPECT_EQ(static_cast<const SkeletonPageTexture*>(s->atlas->pages[0]->rendererObject)->pageEntry, Entry(0));
    // Regions are read against the record's size.
    EXPECT_FLOAT_EQ(skel::Atlas_FindRegion(s->atlas, "foot")->u2, 4.0f / 32);
    EXPECT_EQ(g_image, before);  // the image is never descrambled in place
    EXPECT_EQ(out.all().find("Spine Error"), std::string::npos);
}

TEST_F(SkeletonTest, BadBlobsLeaveNoSkeleton) {
    std::vector<uint8_t> version4 = Blob(2, {{8, 8}});
    version4[0] = 4;
    std::vector<uint8_t> truncated = Blob(2, {{8, 8}});
    truncated[8] = 0xFF, truncated[9] = 0xFF, truncated[10] = 0xFF;  // JSON longer than the file
    std::vector<uint8_t> garbled = Blob(2, {{8, 8}});
    garbled[20] ^= 0x55;  // the JSON text no longer parses
    for (const auto* blob : {&version4, &truncated, &garbled}) {
        ConsoleCapture out;
        EXPECT_FALSE(Load(*blob));
        ASSERT_TRUE(Sprite_Get(0));
        EXPECT_EQ(Sprite_Get(0)->kind, SPRITE_KIND_SKELETAL);
        EXPECT_NE(out.all().find("Spine Error Detected: spr_bones"), std::string::npos);
        Sprite_Init();
    }
}

TEST_F(SkeletonTest, DescramblingRestartsTheKeyPerText) {
    uint8_t a[] = {'a', 'b', 'c'}, b[] = {'a', 'b', 'c'};
    Skeleton_Scramble(a, 3);
    Skeleton_Scramble(b, 3);
    EXPECT_EQ(std::memcmp(a, b, 3), 0);
    EXPECT_NE(a[0], 'a');
    Skeleton_Descramble(a, 3);
    EXPECT_EQ(std::memcmp(a, "abc", 3), 0);
}

TEST_F(SkeletonTest, ListsAndAttachmentNames) {
    ASSERT_TRUE(Load(Blob(3, {{64, 64}})));
    const CSkeletonSprite* s = Sprite_Get(0)->skeleton;
    const int32_t list = DsList_CreateIndex();
    s->ListAnimations(list);
    s->ListSkins(list);
    CDS_List* l = DsList_Get(list);
    ASSERT_EQ(l->Size(), 5);
    EXPECT_EQ(s->ListAttachmentsForSlot("hat"), (std::vector<std::string>{"tophat"}));  // in two skins, once
    EXPECT_EQ(s->ListAttachmentsForSlot("head"), (std::vector<std::string>{"head"}));
    EXPECT_TRUE(s->ListAttachmentsForSlot("nope").empty());
    const int32_t slots = DsList_CreateIndex();
    s->ListSlotData(slots);
    EXPECT_EQ(DsList_Get(slots)->Size(), 4);
}

TEST_F(SkeletonTest, FramesAndSecondsOfTheExample) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}}), 15, 0));
    const CSprite* sprite = Sprite_Get(0);
    CSkeletonInstance k(sprite->skeleton);
    ASSERT_TRUE(k.skeleton);
    EXPECT_EQ(k.GetTrackAnimationName(0), "walk");
    EXPECT_TRUE(k.IsTrackLooping(0));
    EXPECT_FLOAT_EQ(k.GetFrameCount(sprite, 0), 30);  // 2 s at 15 frames a second
    k.state->tracks[0]->trackTime = 0.5f;
    EXPECT_FLOAT_EQ(k.GetTrackFrame(0), 30);  // game speed 60
    k.SetTrackFrame(0, 150);
    EXPECT_FLOAT_EQ(k.state->tracks[0]->trackTime, 0.5f);  // 150 mod 120, over 60
    EXPECT_EQ(k.GetAnimationFrames("walk"), 120);
    EXPECT_FLOAT_EQ(k.GetAnimationDuration("idle"), 1);
    ConsoleCapture out;
    EXPECT_EQ(k.GetAnimationFrames("nope"), 0);
    EXPECT_EQ(out.all(), "WARNING: Could not find animation \"nope\"\n");
    EXPECT_EQ(k.GetEventFrames("walk", "step"), (std::vector<float>{30, 90}));
    EXPECT_TRUE(k.GetEventFrames("idle", "step").empty());
}

TEST_F(SkeletonTest, WrapsRewindsAndEventsFireOnce) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}}), 15, 0));
    const CSprite* sprite = Sprite_Get(0);
    CSkeletonInstance k(sprite->skeleton);
    CInstance target(1);
    SkeletonEventTargetScope scope(&target);
    const auto pose = [&](float f) { k.ComputePose(f, 1, 1, 0, nullptr, sprite); };
    pose(0);  // the first pose applies frame 0
    EXPECT_EQ(g_events, 0);
    pose(10);  // 0.667 s: passes the event at 0.5 s
    EXPECT_EQ(g_events, 1);
    pose(10);  // the same frame again fires nothing
    k.ComputePose(10, 1, 1, 45, nullptr, sprite);  // a new angle alone fires nothing
    EXPECT_EQ(g_events, 1);
    EXPECT_EQ(k.lastDirection, 1);
    pose(24);  // 1.6 s: the second event
    EXPECT_EQ(g_events, 2);
    EXPECT_EQ(g_eventInts, (std::vector<int32_t>{4, 7}));
    pose(2);  // forward wrap: 24 -> 2 is 8 frames on, not 22 back
    EXPECT_NEAR(k.state->tracks[0]->trackTime, (24 + 8) / 15.0f, 1e-4);
    EXPECT_EQ(g_events, 2);
    // Backwards: the track moves back and wraps to its end; nothing fires.
    pose(1);
    EXPECT_EQ(k.lastDirection, -1);
    EXPECT_NEAR(k.state->tracks[0]->trackTime, (24 + 7) / 15.0f, 1e-4);
    pose(29);  // a backward wrap: 1 -> 29 is 2 frames back
    EXPECT_NEAR(k.state->tracks[0]->trackTime, 29 / 15.0f, 1e-4);
    EXPECT_EQ(g_events, 2);
    // A jump past half the length sets no direction.
    pose(10);
    EXPECT_EQ(k.lastDirection, 0);
}

TEST_F(SkeletonTest, NonLoopingTrackStopsAtZeroOnRewindAndFinishes) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}})));
    const CSprite* sprite = Sprite_Get(0);
    CSkeletonInstance k(sprite->skeleton);
    EXPECT_FALSE(k.SetAnimation("idle", false, nullptr));  // no mix: false, dirty at frame 0
    EXPECT_TRUE(k.dirty);
    k.ComputePose(0, 1, 1, 0, nullptr, sprite);
    k.ComputePose(3, 1, 1, 0, nullptr, sprite);
    k.ComputePose(1, 1, 1, 0, nullptr, sprite);
    k.ComputePose(0, 1, 1, 0, nullptr, sprite);
    EXPECT_GE(k.state->tracks[0]->trackTime, 0);
    k.SetTrackFrame(0, 59);
    k.state->tracks[0]->trackTime = 1.0f;
    EXPECT_TRUE(k.IsTrackFinished(0));
    EXPECT_FALSE(k.IsTrackLooping(0));
    k.SetMix("idle", "walk", 0.5f);
    EXPECT_TRUE(k.SetAnimation("walk", true, nullptr));
    EXPECT_FALSE(k.SetTrackAnimation("idle", 1, true, nullptr));  // other tracks answer false
    EXPECT_EQ(k.GetTrackAnimationName(1), "idle");
    k.ClearTrack(1, false, 0);
    EXPECT_EQ(k.GetTrackAnimationName(1), "");
    EXPECT_FALSE(k.SetAnimation("nope", true, nullptr));
}

TEST_F(SkeletonTest, CopyTakesEveryTrackSkinAttachmentsAndMixes) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}})));
    const CSprite* sprite = Sprite_Get(0);
    CSkeletonInstance k(sprite->skeleton);
    k.SetTrackAnimation("idle", 2, true, nullptr);
    k.SetSkin("fancy");
    k.SetSlotAttachment("hat", "tophat", false);
    k.SetMix("walk", "idle", 0.25f);
    k.drawCollision = true;
    const float uv[4] = {0, 0, 1, 1};
    k.CreateCustomAttachment("patch", "spr_patch", 3, 16, 16, 8, 8, uv, 1, 2, 1, 1, 0, skel::Color{}, false);
    k.SetSlotAttachment("body", "patch", false);
    CSkeletonInstance copy;
    copy.CopyFrom(k);
    EXPECT_EQ(copy.GetTrackAnimationName(0), "walk");
    EXPECT_EQ(copy.GetTrackAnimationName(2), "idle");
    EXPECT_EQ(copy.GetSkinName(), "fancy");
    EXPECT_EQ(copy.GetSlotAttachmentName("hat"), "tophat");
    EXPECT_EQ(copy.GetSlotAttachmentName("body"), "patch");
    EXPECT_NE(copy.skeleton->slots[0]->attachment, k.skeleton->slots[0]->attachment);  // its own custom attachment
    EXPECT_FLOAT_EQ(skel::AnimationStateData_GetMix(copy.stateData, skel::SkeletonData_FindAnimation(copy.data, "walk"),
                                                    skel::SkeletonData_FindAnimation(copy.data, "idle")),
                    0.25f);
    EXPECT_TRUE(copy.drawCollision);
}

TEST_F(SkeletonTest, SkinsAttachmentsAndSlots) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}})));
    CSkeletonInstance k(Sprite_Get(0)->skeleton);
    EXPECT_EQ(k.GetSkinName(), "default");
    // A name held only by a skin other than the current one shows that skin's attachment.
    k.SetSlotAttachment("hat", "tophat", false);
    EXPECT_EQ(k.GetSlotAttachmentName("hat"), "tophat");
    k.SetSlotAttachment("hat", nullptr, false);
    EXPECT_EQ(k.GetSlotAttachmentName("hat"), "");
    k.SetSkin("plain");
    k.SetSkin("nope");  // unknown: unchanged
    EXPECT_EQ(k.GetSkinName(), "plain");

    const float uv[4] = {0, 0, 0.5f, 0.5f};
    k.CreateCustomAttachment("patch", "spr", 2, 32, 32, 8, 8, uv, 0, 0, 1, 1, 0, skel::Color{}, false);
    k.SetSlotAttachment("body", "patch", true);
    skel::Attachment* first = k.skeleton->slots[0]->attachment;
    EXPECT_EQ(first->name, "patch");
    // Replacing makes the slot show the new one.
    k.CreateCustomAttachment("patch", "spr", 2, 32, 32, 4, 4, uv, 0, 0, 1, 1, 0, skel::Color{}, true);
    EXPECT_NE(k.skeleton->slots[0]->attachment, first);
    EXPECT_FLOAT_EQ(static_cast<skel::RegionAttachment*>(k.skeleton->slots[0]->attachment)->width, 4);
    EXPECT_STREQ(k.FindAttachment(nullptr, "patch", true), "patch");
    EXPECT_EQ(k.FindAttachment("hat", "body", true), nullptr);
    EXPECT_TRUE(k.DestroyCustomAttachment("patch"));
    EXPECT_EQ(k.GetSlotAttachmentName("body"), "");
    EXPECT_FALSE(k.DestroyCustomAttachment("patch"));

    k.SetSlotColour("head", 0x0000FF);
    k.SetSlotAlpha("head", 2);
    EXPECT_EQ(k.GetSlotColour("head"), 0xFF0000FFu);
    EXPECT_FLOAT_EQ(k.GetSlotAlpha("head"), 1);
    EXPECT_EQ(k.GetSlotColour("nope"), 0xFFFFFFFFu);
    EXPECT_EQ(k.GetSlotColour("body"), 0xFFFFFFFFu);  // white
    EXPECT_FLOAT_EQ(k.GetSlotAlpha("nope"), 1);
}

TEST_F(SkeletonTest, BonesThroughMaps) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}})));
    CSkeletonInstance k(Sprite_Get(0)->skeleton);
    k.ComputePose(0, 1, 1, 0, nullptr, nullptr);
    const int32_t map = CreateDsMap(0, nullptr);
    ASSERT_TRUE(k.GetBoneData("hip", map));
    CDS_Map* m = DsMap_Get(map);
    EXPECT_EQ(m->count, 7);
    EXPECT_FALSE(k.GetBoneData("nope", map));
    EXPECT_FALSE(k.GetBoneData("hip", 9999));
    CInstance inst(2);
    inst.x = 100, inst.y = 50;
    ASSERT_TRUE(k.GetBoneState(&inst, "hip", map));
    EXPECT_EQ(m->count, 13);  // with "parent"
    // Only an angle: the local position stays.
    DsMap_ClearByIndex(map);
    DsMap_AddReal(map, "angle", 30);
    const float x = k.skeleton->bones[1]->x, y = k.skeleton->bones[1]->y;
    ASSERT_TRUE(k.SetBoneState(&inst, "hip", map));
    EXPECT_FLOAT_EQ(k.skeleton->bones[1]->rotation, 30);
    EXPECT_FLOAT_EQ(k.skeleton->bones[1]->x, x);
    EXPECT_FLOAT_EQ(k.skeleton->bones[1]->y, y);
    // A new world position: the bone lands there.
    DsMap_AddReal(map, "worldX", 105);
    DsMap_AddReal(map, "worldY", 50);
    ASSERT_TRUE(k.SetBoneState(&inst, "hip", map));
    k.UpdateWorld();
    EXPECT_NEAR(k.skeleton->bones[1]->worldX, 5, 1e-4);
    EXPECT_NEAR(k.skeleton->bones[1]->worldY, 0, 1e-4);
    DestroyDsMap(map, true);
}

TEST_F(SkeletonTest, BoundsAndCollisionTables) {
    ASSERT_TRUE(Load(Blob(2, {{64, 64}})));
    CSkeletonInstance k(Sprite_Get(0)->skeleton);
    CSkeletonInstance other(Sprite_Get(0)->skeleton);
    // The polygon is a right triangle (90, 100), (110, 100), (110, 80) around
    // the instance (drawn upwards); its box, x 90..110 and y 80..100, also
    // holds the corner above the slope, where a box test would meet it.
    const float x = 100, y = 100;
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        bool rect, line;
    } cases[] = {
        {"inside the polygon", 104, 92, 108, 96, false, false},
        {"diagonal crosses an edge", 95, 85, 120, 110, true, true},
        {"in the box's corner above the slope", 91, 81, 95, 85, false, false},
        {"wholly outside", 200, 200, 210, 210, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k.CollisionRectangle(0, x, y, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.rect) << c.what;
        EXPECT_EQ(k.CollisionLine(0, x, y, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.line) << c.what;
    }
    EXPECT_TRUE(k.CollisionPoint(0, x, y, 1, 1, 0, 105, 95));
    EXPECT_FALSE(k.CollisionPoint(0, x, y, 1, 1, 0, 92, 82)) << "in the box, above the slope";
    EXPECT_FALSE(k.CollisionPoint(0, x, y, 1, 1, 0, 100, 110));
    EXPECT_TRUE(k.CollisionEllipse(0, x, y, 1, 1, 0.00005f, 96, 86, 104, 94));
    EXPECT_TRUE(k.CollisionEllipse(0, x, y, 1, 1, 90, 85, 95, 95, 105));
    EXPECT_FALSE(k.CollisionEllipse(0, x, y, 1, 1, 0, 150, 150, 160, 160));
    // Nested polygons with no crossing edges do not collide; overlapping ones do.
    EXPECT_FALSE(k.CollideSkeleton(0, x, y, 1, 1, 0, &other, 0, x, y - 2, 0.5f, 0.5f, 0));
    EXPECT_TRUE(k.CollideSkeleton(0, x, y, 1, 1, 0, &other, 0, x + 15, y, 1, 1, 0));
    // Rotation turns the bounds: at 90 degrees the box lies to the left.
    float box[4];
    ASSERT_TRUE(k.ComputeBoundingBox(box, 0, x, y, 1, 1, 90));
    EXPECT_NEAR(box[0], 80, 1e-3);
    EXPECT_NEAR(box[2], 100, 1e-3);
    EXPECT_NEAR(box[1], 90, 1e-3);
    EXPECT_EQ(k.GetBoundsCount(), 1);
    std::string name;
    int32_t points = 0;
    const float* xy = nullptr;
    ASSERT_TRUE(k.GetBoundsPolygon(0, &name, &points, &xy));
    EXPECT_EQ(name, "box");
    EXPECT_EQ(points, 3);
    EXPECT_FALSE(k.GetBoundsPolygon(1, &name, &points, &xy));
    EXPECT_FALSE(k.GetBoundsPolygon(-1, &name, &points, &xy));
}
