// The minimal skeleton runtime on tiny hand-written skeletons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"

using namespace skel;

namespace {

const char kAtlas[] =
    "hero.png\n"
    "size: 64,32\n"
    "format: RGBA8888\n"
    "filter: Linear,Linear\n"
    "pma: true\n"
    "body\n"
    "  bounds: 0,0,16,8\n"
    "head\n"
    "  bounds: 16,0,8,8\n"
    "\n"
    "second.png\n"
    "size: 32,32\n"
    "arm\n"
    "  xy: 0, 0\n"
    "  size: 4, 4\n";

// root at (0,0); hip at y 10 up; arm turned 90 degrees off hip, 5 along.
const char kJson[] = R"({
 "skeleton": {"width": 20},
 "bones": [
  {"name": "root"},
  {"name": "hip", "parent": "root", "y": 10},
  {"name": "arm", "parent": "hip", "x": 5, "rotation": 90}
 ],
 "slots": [
  {"name": "body", "bone": "hip", "attachment": "body"},
  {"name": "head", "bone": "arm", "attachment": "head", "color": "ff000080", "blend": "additive"},
  {"name": "hitbox", "bone": "root", "attachment": "box"},
  {"name": "skinny", "bone": "root", "attachment": "look"}
 ],
 "events": {"step": {"int": 3, "float": 0.5, "string": "thud"}, "other": {}},
 "skins": [
  {"name": "default", "attachments": {
    "body": {"body": {"width": 16, "height": 8}},
    "head": {"head": {"width": 8, "height": 8},
             "mesh": {"type": "mesh", "path": "head", "uvs": [0,0, 1,0, 1,1], "triangles": [0,1,2],
                      "vertices": [1, 0, 0, 0, 1,  2, 0, 10, 0, 0.5, 1, 0, 0, 0.5,  1, 0, 0, 4, 1]}},
    "hitbox": {"box": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10,-10, 10,-10, 10,10, -10,10]}}
  }},
  {"name": "red", "attachments": {"skinny": {"look": {"path": "arm", "width": 4, "height": 4}}}},
  {"name": "blue", "attachments": {"skinny": {"look": {"path": "arm", "width": 6, "height": 6}}}}
 ],
 "animations": {
  "walk": {
   "bones": {"hip": {
     "translate": [{"time": 0, "x": 0}, {"time": 1, "x": 10}],
     "rotate": [{"time": 0, "angle": 0, "curve": "stepped"}, {"time": 1, "angle": 90}]
   }},
   "slots": {"head": {"attachment": [{"time": 0.5, "name": null}]}},
   "events": [{"time": 0.25, "name": "step"}, {"time": 0.75, "name": "step", "int": 9}]
  },
  "ease": {
   "bones": {"hip": {"translate": [{"time": 0, "x": 0, "y": 0, "curve": [0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0]},
                                   {"time": 1, "x": 10, "y": 0}]}}
  },
  "jump": {"bones": {"hip": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 2, "x": 0, "y": 20}]}}}
 }
})";

std::vector<std::string> g_pages;
void CreatePage(AtlasPage*, const char* path) { g_pages.push_back(path); }
void DisposePage(AtlasPage*) {}

struct Rig {
    Atlas* atlas = nullptr;
    SkeletonJson* json = nullptr;
    SkeletonData* data = nullptr;
    Skeleton* skeleton = nullptr;
    Rig() {
        SetYDown(true);
        SetAtlasTextureHooks({CreatePage, DisposePage});
        atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "dir/", nullptr);
        json = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadSkeletonData(json, kJson);
        if (data) skeleton = Skeleton_Create(data);
    }
    ~Rig() {
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
        SetYDown(false);
    }
    Bone* B(const char* n) { return Skeleton_FindBone(skeleton, n); }
    Slot* S(const char* n) { return Skeleton_FindSlot(skeleton, n); }
};

std::vector<std::pair<int, float>> g_events;
void Listen(AnimationState*, int32_t type, TrackEntry*, Event* e) { g_events.push_back({type, e->time}); }

}  // namespace

TEST(SkeletonRuntime, AtlasPagesRegionsAndHookOrder) {
    g_pages.clear();
    Rig r;
    ASSERT_TRUE(r.atlas) << Atlas_LastError();
    EXPECT_EQ(g_pages, (std::vector<std::string>{"dir/hero.png", "dir/second.png"}));
    ASSERT_EQ(r.atlas->pages.size(), 2u);
    EXPECT_TRUE(r.atlas->pages[0]->premultiplied);
    EXPECT_FALSE(r.atlas->pages[1]->premultiplied);
    AtlasRegion* head = Atlas_FindRegion(r.atlas, "head");
    ASSERT_TRUE(head);
    EXPECT_FLOAT_EQ(head->u, 0.25f);
    EXPECT_FLOAT_EQ(head->u2, 0.375f);
    EXPECT_FLOAT_EQ(head->v2, 0.25f);
    EXPECT_EQ(Atlas_FindRegion(r.atlas, "arm")->page, r.atlas->pages[1]);
}

TEST(SkeletonRuntime, MalformedInputGivesNullAndAnError) {
    const char* badAtlas[] = {"size: 1,1\n", "p.png\nsize: a,b\n", "p.png\nr\n  bounds: 1,2,3\n", ""};
    for (const char* text : badAtlas) {
        EXPECT_EQ(Atlas_Create(text, std::strlen(text), "", nullptr), nullptr) << text;
        EXPECT_STRNE(Atlas_LastError(), "") << text;
    }
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    const char* badJson[] = {
        "{",
        "[]",
        R"({"bones": []})",
        R"({"bones": [{"name": "a", "parent": "nope"}]})",
        R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "x"}]})",
        R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": [{"name": "default", "attachments": {"s": {"r": {"path": "missing"}}}}]})",
        R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"b": {}}}}})",
        R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [{"name": "nope"}]}}})",
        R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": [{"name": "d", "attachments": {"s": {"m": {"type": "mesh", "path": "head",
            "uvs": [0,0,1,0,1,1], "triangles": [0,1,7], "vertices": [0,0,1,0,1,1]}}}}]})",
    };
    for (const char* text : badJson) {
        EXPECT_EQ(SkeletonJson_ReadSkeletonData(json, text), nullptr) << text;
        EXPECT_FALSE(json->error.empty()) << text;
    }
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

// Numbers that become ints are checked as written before they are converted:
// one no int holds (or past the bound that keeps sums of two inside one) is
// refused with its text, never turned into INT_MIN.
TEST(SkeletonRuntime, AtlasNumbersOutsideTheirRangeAreRefusedAsWritten) {
    struct Case {
        const char* lines;  // after "p.png" and a region line "r"
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {"size: 1e40,8\nr\n  bounds: 0,0,1,1\n", "atlas line 2: size value 1e40 is outside -16777216 .. 16777216"},
        {"r\n  bounds: 0,0,1e40,1\n", "atlas line 3: bounds value 1e40 is outside -16777216 .. 16777216"},
        {"r\n  xy: -1e40, 0\n", "atlas line 3: xy value -1e40 is outside -16777216 .. 16777216"},
        {"r\n  size: 4, nan\n", "atlas line 3: size value nan is outside -16777216 .. 16777216"},
        {"r\n  orig: 16777218, 4\n", "atlas line 3: orig value 16777218 is outside -16777216 .. 16777216"},
        {"r\n  offsets: 0,0,4,inf\n", "atlas line 3: offsets value inf is outside -16777216 .. 16777216"},
        {"r\n  index: 1e40\n", "atlas line 3: index value 1e40 is outside -16777216 .. 16777216"},
        {"r\n  rotate: 1e40\n", "atlas line 3: rotate value 1e40 is outside -16777216 .. 16777216"},
        // Offsets and the bound itself are kept.
        {"r\n  offsets: 1e40,-1e40,4,4\n  offset: 1e40,0\n", ""},
        {"r\n  bounds: -16777216,16777216,16777216,16777216\n", ""},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("p.png\n") + c.lines;
        SCOPED_TRACE(text);
        Atlas* atlas = Atlas_Create(text.c_str(), text.size(), "", nullptr);
        EXPECT_EQ(atlas == nullptr, *c.error != 0);
        EXPECT_STREQ(Atlas_LastError(), c.error);
        Atlas_Dispose(atlas);
    }
}

// The skeleton's whole numbers likewise: counts, indices, offsets and event
// values that no int holds are refused with the value as written.
TEST(SkeletonRuntime, SkeletonNumbersOutsideTheirRangeAreRefusedAsWritten) {
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    const std::string bones =
        R"("bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}, {"name": "t", "bone": "a"}])";
    auto skin = [&](const char* attachment) {
        return "{" + bones + R"(, "skins": [{"name": "default", "attachments": {"s": {"x": )" + attachment + "}}}]}";
    };
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {skin(R"({"type": "boundingbox", "vertexCount": 1e40, "vertices": [0,0]})"),
         "\"vertexCount\" 1e40 is outside -1 .. 2147483647"},
        {skin(R"({"type": "boundingbox", "vertexCount": 1073741824, "vertices": [0,0]})"),
         "attachment x has too few vertices"},
        {skin(R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1e40, 0, 0, 0, 0]})"),
         "attachment x has a bad weight list"},
        {skin(R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1, 1e40, 0, 0, 0]})"),
         "attachment x names a bone that does not exist"},
        {skin(R"({"type": "mesh", "path": "head", "uvs": [0,0,1,0,1,1], "triangles": [0,1,2],
                  "vertices": [0,0,1,0,1,1], "hull": 1e40})"),
         "\"hull\" 1e40 is outside 0 .. 3"},
        {"{" + bones + R"(, "events": {"e": {"int": 1e40}}})", "\"int\" 1e40 is outside -2147483648 .. 2147483647"},
        {"{" + bones + R"(, "events": {"e": {}}, "animations": {"x": {"events": [{"name": "e", "int": -1e40}]}}})",
         "\"int\" -1e40 is outside -2147483648 .. 2147483647"},
        {"{" + bones + R"(, "animations": {"x": {"drawOrder": [{"offsets": [{"slot": "s", "offset": 1e40}]}]}}})",
         "\"offset\" 1e40 is outside -2 .. 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SkeletonJson_ReadSkeletonData(json, c.text.c_str()), nullptr);
        EXPECT_EQ(json->error, c.error);
    }
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

TEST(SkeletonRuntime, SetupPoseWorldTransformsPointYDown) {
    Rig r;
    ASSERT_TRUE(r.data) << r.json->error;
    EXPECT_EQ(r.data->defaultSkin, SkeletonData_FindSkin(r.data, "default"));
    EXPECT_EQ(SkeletonData_FindSlot(r.data, "head")->blendMode, BLEND_ADDITIVE);
    EXPECT_FLOAT_EQ(r.S("head")->color.a, 128 / 255.0f);
    Skeleton_UpdateWorldTransform(r.skeleton);
    Bone* hip = r.B("hip");
    Bone* arm = r.B("arm");
    EXPECT_FLOAT_EQ(hip->worldY, -10);  // 10 up is 10 towards row 0
    EXPECT_FLOAT_EQ(arm->worldX, 5);
    EXPECT_FLOAT_EQ(arm->worldY, -10);
    // The arm's x axis points up the screen.
    EXPECT_NEAR(Bone_GetWorldRotationX(arm), -90, 1e-4);
    EXPECT_NEAR(Bone_GetWorldScaleX(arm), 1, 1e-6);
    float lx, ly;
    Bone_WorldToLocal(hip, 5, -12, &lx, &ly);
    EXPECT_NEAR(lx, 5, 1e-5);
    EXPECT_NEAR(ly, 2, 1e-5);

    r.skeleton->scaleX = 2;
    r.skeleton->x = 100;
    Skeleton_UpdateWorldTransform(r.skeleton);
    EXPECT_FLOAT_EQ(arm->worldX, 110);
}

TEST(SkeletonRuntime, RegionAndWeightedMeshVertices) {
    Rig r;
    ASSERT_TRUE(r.data);
    Skeleton_UpdateWorldTransform(r.skeleton);
    auto* body = static_cast<RegionAttachment*>(r.S("body")->attachment);
    float v[8];
    RegionAttachment_ComputeWorldVertices(body, r.B("hip"), v, 0, 2);
    // Bottom-left, top-left, top-right, bottom-right around (0, -10), 16 x 8.
    const float expect[8] = {-8, -6, -8, -14, 8, -14, 8, -6};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], expect[i], 1e-4) << i;
    EXPECT_FLOAT_EQ(body->uvs[1], 0.25f);  // bottom-left takes the region's bottom

    auto* mesh = static_cast<MeshAttachment*>(
        Skeleton_GetAttachmentForSlotIndex(r.skeleton, SkeletonData_FindSlotIndex(r.data, "head"), "mesh"));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->worldVerticesLength, 6);
    float m[6];
    VertexAttachment_ComputeWorldVertices(mesh, r.S("head"), 0, 6, m, 0, 2);
    // Vertex 0 on the root at (0,0); vertex 1 half on the root at (10,0),
    // half on the hip at (0,0): (5, -5); vertex 2 at (0,4) on the root: (0,-4).
    EXPECT_NEAR(m[0], 0, 1e-5);
    EXPECT_NEAR(m[1], 0, 1e-5);
    EXPECT_NEAR(m[2], 5, 1e-5);
    EXPECT_NEAR(m[3], -5, 1e-5);
    EXPECT_NEAR(m[4], 0, 1e-5);
    EXPECT_NEAR(m[5], -4, 1e-5);
    EXPECT_FLOAT_EQ(mesh->uvs[2], 0.375f);  // region uvs mapped onto the page
}

TEST(SkeletonRuntime, SkinSwitchKeepsAttachmentNames) {
    Rig r;
    ASSERT_TRUE(r.data);
    Slot* s = r.S("skinny");
    EXPECT_EQ(s->attachment, nullptr);  // only the named skins hold "look"
    ASSERT_TRUE(Skeleton_SetSkinByName(r.skeleton, "red"));
    ASSERT_TRUE(s->attachment);
    EXPECT_FLOAT_EQ(static_cast<RegionAttachment*>(s->attachment)->width, 4);
    ASSERT_TRUE(Skeleton_SetSkinByName(r.skeleton, "blue"));
    EXPECT_FLOAT_EQ(static_cast<RegionAttachment*>(s->attachment)->width, 6);
    EXPECT_FALSE(Skeleton_SetSkinByName(r.skeleton, "green"));
    EXPECT_EQ(r.skeleton->skin->name, "blue");

    Skin* both = Skin_Create("both");
    Skin_AddSkin(both, SkeletonData_FindSkin(r.data, "red"));
    Skin_AddSkin(both, SkeletonData_FindSkin(r.data, "default"));
    EXPECT_EQ(both->entries.size(), 5u);
    Skeleton_SetSkin(r.skeleton, nullptr);
    Skin_Dispose(both);  // shared attachments survive
    EXPECT_FLOAT_EQ(static_cast<RegionAttachment*>(
                        SkeletonData_FindSkin(r.data, "red")->GetAttachment(3, "look"))->width, 4);
}

TEST(SkeletonRuntime, BoundsHitTests) {
    Rig r;
    ASSERT_TRUE(r.data);
    Skeleton_UpdateWorldTransform(r.skeleton);
    SkeletonBounds* b = SkeletonBounds_Create();
    SkeletonBounds_Update(b, r.skeleton, true);
    ASSERT_EQ(b->polygons.size(), 1u);
    EXPECT_FLOAT_EQ(b->minX, -10);
    EXPECT_FLOAT_EQ(b->maxY, 10);
    struct Case {
        float x1, y1, x2, y2;
        bool point, segment;
    } cases[] = {
        {0, 0, 5, 5, true, false},      // wholly inside
        {0, 0, 20, 20, true, true},     // leaves through an edge
        {-20, 0, 20, 0, false, true},   // crosses both sides
        {11, 11, 30, 30, false, false}, // outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkeletonBounds_ContainsPoint(b, c.x1, c.y1) != nullptr, c.point) << c.x1;
        EXPECT_EQ(SkeletonBounds_IntersectsSegment(b, c.x1, c.y1, c.x2, c.y2) != nullptr, c.segment) << c.x2;
    }
    SkeletonBounds_Dispose(b);
}

TEST(SkeletonRuntime, TimelinesLinearSteppedBezier) {
    Rig r;
    ASSERT_TRUE(r.data);
    AnimationStateData* sd = AnimationStateData_Create(r.data);
    AnimationState* st = AnimationState_Create(sd);
    AnimationState_SetAnimation(st, 0, SkeletonData_FindAnimation(r.data, "walk"), false);
    AnimationState_Update(st, 0.5f);
    AnimationState_Apply(st, r.skeleton);
    EXPECT_FLOAT_EQ(r.B("hip")->x, 5);         // linear
    EXPECT_FLOAT_EQ(r.B("hip")->rotation, 0);  // stepped holds the first key
    EXPECT_EQ(r.S("head")->attachment, nullptr);
    AnimationState_Update(st, 0.5f);
    AnimationState_Apply(st, r.skeleton);
    EXPECT_FLOAT_EQ(r.B("hip")->rotation, 90);

    // Bezier with both control points at the middle time and the start value: slow start.
    AnimationState_SetAnimation(st, 0, SkeletonData_FindAnimation(r.data, "ease"), false);
    AnimationState_ClearTrack(st, 0);
    AnimationState_SetAnimation(st, 0, SkeletonData_FindAnimation(r.data, "ease"), false);
    AnimationState_Update(st, 0.5f);
    AnimationState_Apply(st, r.skeleton);
    // Control times at the middle make the curve parameter 0.5 there: 10 * 0.5^3.
    EXPECT_NEAR(r.B("hip")->x, 1.25, 1e-3);
    AnimationState_Update(st, 0.25f);
    AnimationState_Apply(st, r.skeleton);
    EXPECT_GT(r.B("hip")->x, 1.25f);
    EXPECT_LT(r.B("hip")->x, 7.5f);  // still below the linear value
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonRuntime, EventsFireOnceAndOnWrap) {
    Rig r;
    ASSERT_TRUE(r.data);
    AnimationStateData* sd = AnimationStateData_Create(r.data);
    AnimationState* st = AnimationState_Create(sd);
    st->listener = Listen;
    g_events.clear();
    AnimationState_SetAnimation(st, 0, SkeletonData_FindAnimation(r.data, "walk"), true);
    AnimationState_Update(st, 0.3f);
    AnimationState_Apply(st, r.skeleton);
    AnimationState_Apply(st, r.skeleton);  // same time again: nothing new
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, EVENT_EVENT);
    AnimationState_Update(st, 1.0f);  // to 1.3: passes 0.75, wraps, passes 0.25
    AnimationState_Apply(st, r.skeleton);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_FLOAT_EQ(g_events[1].second, 0.75f);
    EXPECT_FLOAT_EQ(g_events[2].second, 0.25f);
    AnimationState_Update(st, -0.2f);  // moving back fires nothing
    AnimationState_Apply(st, r.skeleton);
    EXPECT_EQ(g_events.size(), 3u);
    const Timeline* t = SkeletonData_FindAnimation(r.data, "walk")->timelines.back();
    ASSERT_EQ(t->type, TimelineType::Event);
    EXPECT_EQ(t->events[0]->intValue, 3);
    EXPECT_EQ(t->events[1]->intValue, 9);
    EXPECT_EQ(t->events[0]->stringValue, "thud");
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonRuntime, CrossfadeEmptyAnimationClearAndMixTable) {
    Rig r;
    ASSERT_TRUE(r.data);
    AnimationStateData* sd = AnimationStateData_Create(r.data);
    Animation* walk = SkeletonData_FindAnimation(r.data, "walk");
    Animation* jump = SkeletonData_FindAnimation(r.data, "jump");
    AnimationStateData_SetMixByName(sd, "walk", "jump", 1.0f);
    AnimationStateData_SetMixByName(sd, "walk", "nope", 3.0f);  // ignored
    ASSERT_EQ(sd->mixes.size(), 1u);
    EXPECT_FLOAT_EQ(AnimationStateData_GetMix(sd, walk, jump), 1.0f);
    EXPECT_FLOAT_EQ(AnimationStateData_GetMix(sd, jump, walk), 0.0f);

    AnimationState* st = AnimationState_Create(sd);
    AnimationState_SetAnimation(st, 0, walk, true);
    AnimationState_Update(st, 1.0f);  // walk at its end: hip x 10 (looped to 0 -> x 0)
    AnimationState_Apply(st, r.skeleton);
    AnimationState_Update(st, -0.5f);
    AnimationState_Apply(st, r.skeleton);
    EXPECT_FLOAT_EQ(r.B("hip")->x, 5);
    TrackEntry* e = AnimationState_SetAnimation(st, 0, jump, false);
    EXPECT_FLOAT_EQ(e->mixDuration, 1.0f);
    ASSERT_TRUE(e->mixingFrom);
    AnimationState_Update(st, 0.5f);  // walk at 1.0 (x 0), jump at 0.5 (y 5), half mixed
    AnimationState_Apply(st, r.skeleton);
    EXPECT_NEAR(r.B("hip")->x, 0, 1e-4);  // walk's x fades to the setup pose with no key in jump
    EXPECT_NEAR(r.B("hip")->y, 10 + 5 * 0.5f, 1e-4);
    AnimationState_Update(st, 0.6f);  // the mix is over
    EXPECT_EQ(e->mixingFrom, nullptr);

    // The empty animation mixes out to the setup pose.
    AnimationState_Apply(st, r.skeleton);
    const float y = r.B("hip")->y;
    AnimationState_SetEmptyAnimation(st, 0, 1.0f);
    AnimationState_Update(st, 0.5f);
    AnimationState_Apply(st, r.skeleton);
    EXPECT_GT(r.B("hip")->y, 10);
    EXPECT_LT(r.B("hip")->y, y);
    AnimationState_ClearTrack(st, 0);
    EXPECT_EQ(AnimationState_GetCurrent(st, 0), nullptr);
    AnimationState_ClearTrack(st, 7);  // no such track
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonRuntime, ClippingByConcavePolygon) {
    // An L-shaped clip over a square that covers it: the clipped area is the L's.
    const char json[] = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "c"}],
      "skins": [{"name": "default", "attachments": {"clip": {"c": {"type": "clipping", "vertexCount": 6,
        "vertices": [0,0, 4,0, 4,2, 2,2, 2,4, 0,4]}}}}]})";
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
    SkeletonJson* reader = SkeletonJson_Create(atlas);
    SkeletonData* data = SkeletonJson_ReadSkeletonData(reader, json);
    ASSERT_TRUE(data) << reader->error;
    Skeleton* s = Skeleton_Create(data);
    Skeleton_UpdateWorldTransform(s);
    SkeletonClipping* c = SkeletonClipping_Create();
    Slot* slot = s->slots[0];
    SkeletonClipping_ClipStart(c, slot, static_cast<ClippingAttachment*>(slot->attachment));
    ASSERT_TRUE(SkeletonClipping_IsClipping(c));
    const float quad[8] = {-1, -1, 5, -1, 5, 5, -1, 5};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t tris[6] = {0, 1, 2, 2, 3, 0};
    SkeletonClipping_ClipTriangles(c, quad, 8, tris, 6, uvs, 2);
    double area = 0;
    const auto& v = c->clippedVertices;
    for (size_t i = 0; i + 2 < c->clippedTriangles.size(); i += 3) {
        const auto p = [&](int k) { return &v[2 * c->clippedTriangles[i + k]]; };
        area += 0.5 * std::fabs((p(1)[0] - p(0)[0]) * (p(2)[1] - p(0)[1]) - (p(2)[0] - p(0)[0]) * (p(1)[1] - p(0)[1]));
    }
    EXPECT_NEAR(area, 12.0, 1e-3);  // 16 minus the missing 2 x 2 corner
    for (size_t i = 0; i < v.size(); i += 2) EXPECT_FALSE(v[i] > 2.001f && v[i + 1] > 2.001f);
    // uv follows position: x = -1 is u 0, x = 5 is u 1.
    EXPECT_NEAR(c->clippedUVs[0], (v[0] + 1) / 6, 1e-4);
    SkeletonClipping_ClipEnd(c, slot);  // no end slot named: clipping runs on
    EXPECT_TRUE(SkeletonClipping_IsClipping(c));
    SkeletonClipping_ClipEnd2(c);
    EXPECT_FALSE(SkeletonClipping_IsClipping(c));
    SkeletonClipping_Dispose(c);
    Skeleton_Dispose(s);
    SkeletonData_Dispose(data);
    SkeletonJson_Dispose(reader);
    Atlas_Dispose(atlas);
}

TEST(SkeletonRuntime, ConstraintAndDeformSectionsAreReadPast) {
    // Nothing the engine calls poses IK, transform or path constraints or
    // plays deform timelines: a skeleton carrying them loads, and its bones
    // pose as if they were absent.
    SetAtlasTextureHooks({CreatePage, DisposePage});
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    const char* text = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 5}],
      "slots": [{"name": "s", "bone": "arm", "attachment": "body"}],
      "ik": [{"name": "reach", "bones": ["arm"], "target": "root", "mix": 1}],
      "transform": [{"name": "follow", "bones": ["arm"], "target": "root", "rotation": 90}],
      "path": [{"name": "rail", "bones": ["arm"], "target": "s"}],
      "skins": [{"name": "default", "attachments": {"s": {"body": {"width": 16, "height": 8}}}}],
      "animations": {"move": {
        "bones": {"arm": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 10}]}},
        "ik": {"reach": [{"time": 0, "mix": 0}]},
        "deform": {"default": {"s": {"body": [{"time": 0, "vertices": [1, 1]}]}}}}}})";
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, text);
    ASSERT_NE(data, nullptr) << json->error;
    ASSERT_NE(SkeletonData_FindAnimation(data, "move"), nullptr);
    Skeleton* skeleton = Skeleton_Create(data);
    SetYDown(true);
    Skeleton_UpdateWorldTransform(skeleton);
    EXPECT_FLOAT_EQ(Skeleton_FindBone(skeleton, "arm")->worldX, 5);
    EXPECT_FLOAT_EQ(Bone_GetWorldRotationX(Skeleton_FindBone(skeleton, "arm")), 0);
    SetYDown(false);
    Skeleton_Dispose(skeleton);
    SkeletonData_Dispose(data);
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

TEST(SkeletonRuntime, DarkColourTimelinesKeyBothColours) {
    // "tinted" has a dark colour in its setup, "plain" none; "rgba2" keys the
    // light alpha, "rgb2" leaves it as the setup has it.
    SetAtlasTextureHooks({CreatePage, DisposePage});
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    const char* text = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "tinted", "bone": "root", "dark": "204060"},
                {"name": "plain", "bone": "root", "color": "ffffff80"}],
      "animations": {"tint": {"slots": {
        "tinted": {"rgba2": [{"time": 0, "light": "ff0000ff", "dark": "000000"},
                             {"time": 1, "light": "0000ff00", "dark": "ff8000"}]},
        "plain": {"rgb2": [{"time": 0.5, "light": "ffffff", "dark": "000000", "curve": "stepped"},
                           {"time": 1, "light": "00ff00", "dark": "0000ff"}]}}}}})";
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, text);
    ASSERT_NE(data, nullptr) << json->error;
    Skeleton* skeleton = Skeleton_Create(data);
    Slot* tinted = Skeleton_FindSlot(skeleton, "tinted");
    Slot* plain = Skeleton_FindSlot(skeleton, "plain");
    AnimationStateData* sd = AnimationStateData_Create(data);
    AnimationState* st = AnimationState_Create(sd);
    AnimationState_SetAnimation(st, 0, SkeletonData_FindAnimation(data, "tint"), false);
    auto rgba = [](const Color& c) { return std::vector<float>{c.r, c.g, c.b, c.a}; };
    const struct {
        float step;
        std::vector<float> tintedLight, tintedDark, plainLight, plainDark;
        bool plainHasDark;
    } frames[] = {
        // Before "plain"'s first key it keeps its setup pose, without a dark colour.
        {0.25f, {0.75f, 0, 0.25f, 0.75f}, {0.25f, 0.25f * 128 / 255.0f, 0, 1}, {1, 1, 1, 128 / 255.0f}, {}, false},
        // Stepped: the first key holds until the next.
        {0.5f, {0.25f, 0, 0.75f, 0.25f}, {0.75f, 0.75f * 128 / 255.0f, 0, 1}, {1, 1, 1, 128 / 255.0f}, {0, 0, 0, 1}, true},
        {0.25f, {0, 0, 1, 0}, {1, 128 / 255.0f, 0, 1}, {0, 1, 0, 128 / 255.0f}, {0, 0, 1, 1}, true},
    };
    for (const auto& f : frames) {
        AnimationState_Update(st, f.step);
        AnimationState_Apply(st, skeleton);
        const std::vector<float> got[] = {rgba(tinted->color), rgba(tinted->darkColor), rgba(plain->color)};
        const std::vector<float>* want[] = {&f.tintedLight, &f.tintedDark, &f.plainLight};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i][size_t(k)], (*want[i])[size_t(k)], 1e-3) << f.step << " " << i;
        EXPECT_TRUE(tinted->hasDarkColor);
        EXPECT_EQ(plain->hasDarkColor, f.plainHasDark);
        if (f.plainHasDark) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba(plain->darkColor)[size_t(k)], f.plainDark[size_t(k)], 1e-3);
        }
    }
    // The setup pose takes the keyed dark colour back.
    Skeleton_SetSlotsToSetupPose(skeleton);
    EXPECT_FALSE(plain->hasDarkColor);
    EXPECT_NEAR(tinted->darkColor.r, 0x20 / 255.0f, 1e-3);
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
    Skeleton_Dispose(skeleton);
    SkeletonData_Dispose(data);

    // Keys of the wrong form are refused with the reason.
    const struct {
        const char* keys;
        const char* error;
    } bad[] = {
        {R"("rgba2": [{"light": "ff0000", "dark": "000000"}])", "bad light colour key"},
        {R"("rgb2": [{"light": "ff0000ff", "dark": "000000"}])", "bad light colour key"},
        {R"("rgba2": [{"light": "ff0000ff", "dark": "000000ff"}])", "bad dark colour key"},
        {R"("rgb2": [{"light": "ff0000", "dark": "zz0000"}])", "bad dark colour key"},
    };
    for (const auto& b : bad) {
        const std::string doc = std::string(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
          "animations": {"a": {"slots": {"s": {)") + b.keys + "}}}}}";
        EXPECT_EQ(SkeletonJson_ReadSkeletonData(json, doc.c_str()), nullptr) << b.keys;
        EXPECT_EQ(json->error, b.error) << b.keys;
    }
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}
