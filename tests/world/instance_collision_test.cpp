#include "runner/world/instance_collision.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/data/game_header.h"
#include "runner/sprite/skeleton_scramble.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_tree.h"
#include "runner/world/object.h"
#include "world_fixture.h"

namespace {

// The test of two boxes, both modes side by side.
struct ModeRow {
    bool normal, rounded;
};

class InstanceCollision : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_GameOptions.flags &= ~OPTION_COLLISION_BOX_PLUS_ONE;
        AddObject(0, -1, "box");
    }
    void TearDown() override {
        g_GameOptions.flags &= ~OPTION_COLLISION_BOX_PLUS_ONE;
        CollisionTree_Reset();
        WorldTest::TearDown();
    }
    static void SetRounded(bool on) {
        if (on)
            g_GameOptions.flags |= OPTION_COLLISION_BOX_PLUS_ONE;
        else
            g_GameOptions.flags &= ~OPTION_COLLISION_BOX_PLUS_ONE;
    }
    // A one-frame sprite whose mask box is 0..w-1 x 0..h-1 with the origin given.
    static int32_t BoxSprite(int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t kind,
                             const uint8_t* mask = nullptr) {
        auto* s = new CSprite();
        s->width = w, s->height = h;
        s->bboxRight = float(w - 1), s->bboxBottom = float(h - 1);
        s->originX = ox, s->originY = oy;
        s->numFrames = 1;
        s->collisionKind = kind;
        s->chunkMasks = mask;
        s->chunkMaskCount = mask ? 1 : 0;
        return Sprite_Add(s);
    }
    CInstance* Placed(int32_t sprite, float x, float y) {
        CInstance* i = Make(0, x, y);
        i->SetSpriteIndex(sprite);
        return i;
    }
    // An instance with its box set by hand (a box sprite gives it a mask).
    CInstance* WithBox(float l, float t, float r, float b) {
        CInstance* i = Placed(BoxSprite(1, 1, 0, 0, SPRITE_COLLISION_BOX), l, t);
        i->bbox_left = l, i->bbox_top = t, i->bbox_right = r, i->bbox_bottom = b;
        i->flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
        return i;
    }
    static std::string Box(const CInstance* i) {
        char text[96];
        std::snprintf(text, sizeof text, "%g,%g,%g,%g", double(i->bbox_left), double(i->bbox_top),
                      double(i->bbox_right), double(i->bbox_bottom));
        return text;
    }
};

// 8 x 8, solid in its four left columns.
const uint8_t kLeftHalf[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
// 8 x 8, solid in its last column only.
const uint8_t kLastColumn[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

TEST_F(InstanceCollision, BoundingBoxFromTheMaskSpriteInBothModes) {
    const int32_t centred = BoxSprite(32, 32, 16, 16, SPRITE_COLLISION_BOX);
    const int32_t corner = BoxSprite(32, 32, 0, 0, SPRITE_COLLISION_PRECISE);
    struct Case {
        const char* what;
        int32_t sprite;
        float xscale, yscale, angle;
        const char *normal, *rounded;
    } cases[] = {
        {"centred origin", centred, 1, 1, 0, "84,84,116,116", "84,84,115,115"},
        {"half scale", centred, 0.5f, 0.5f, 0, "92,92,108,108", "92,92,107,107"},
        {"mirrored: edges swapped", corner, -1, 1, 0, "68,100,100,132", "68,100,99,131"},
        {"flipped: edges swapped", corner, 1, -1, 0, "100,68,132,100", "100,68,131,99"},
        {"quarter turn of the origin corner", corner, 1, 1, 90, "100,68,132,100", "100,68,131,99"},
    };
    for (const Case& c : cases) {
        for (bool rounded : {false, true}) {
            SetRounded(rounded);
            CInstance* i = Placed(c.sprite, 100, 100);
            i->SetImageXScale(c.xscale);
            i->SetImageYScale(c.yscale);
            i->SetImageAngle(c.angle);
            EXPECT_TRUE(i->flags & INSTANCE_FLAG_BBOX_DIRTY);
            ASSERT_TRUE(Compute_BoundingBox(i, false)) << c.what;
            if (c.angle == 0 || rounded) {
                EXPECT_EQ(Box(i), rounded ? c.rounded : c.normal) << c.what << (rounded ? " (rounded)" : "");
            } else {
                // The cosine of a quarter turn is not quite 0 in single precision.
                float l, t, r, b;
                ASSERT_EQ(std::sscanf(c.normal, "%f,%f,%f,%f", &l, &t, &r, &b), 4);
                EXPECT_NEAR(i->bbox_left, l, 1e-4) << c.what;
                EXPECT_NEAR(i->bbox_top, t, 1e-4) << c.what;
                EXPECT_NEAR(i->bbox_right, r, 1e-4) << c.what;
                EXPECT_NEAR(i->bbox_bottom, b, 1e-4) << c.what;
            }
            EXPECT_FALSE(i->flags & INSTANCE_FLAG_BBOX_DIRTY);
            EXPECT_EQ((i->flags & INSTANCE_FLAG_PRECISE) != 0, c.sprite == corner) << c.what;
        }
    }
    // The centred sprite turned a quarter: the same box, exact once rounded.
    SetRounded(true);
    CInstance* turned = Placed(centred, 100, 100);
    turned->SetImageAngle(90);
    Compute_BoundingBox(turned, false);
    EXPECT_EQ(Box(turned), "84,84,115,115");

    // The mask sprite wins over the drawn one; without either the box is the
    // position and the precise bit goes.
    SetRounded(false);
    CInstance* i = Placed(corner, 10.5f, 20);
    i->SetMaskIndex(centred);
    Compute_BoundingBox(i, false);
    EXPECT_EQ(Box(i), "-5.5,4,26.5,36");
    EXPECT_FALSE(i->flags & INSTANCE_FLAG_PRECISE);
    i->SetMaskIndex(-1);
    Compute_BoundingBox(i, false);
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_PRECISE);
    i->SetSpriteIndex(-1);
    Compute_BoundingBox(i, false);
    EXPECT_EQ(Box(i), "10.5,20,10.5,20");
    EXPECT_FALSE(i->flags & INSTANCE_FLAG_PRECISE);
}

TEST_F(InstanceCollision, TheIndexHearsOfValidBoxesOnlyAndNaNRaisesTheInvalidBoundText) {
    Object_FindByIndex(0)->flags |= COBJECT_FLAG_SPATIAL | COBJECT_FLAG_COLLISION_QUERY;
    // Which of the two columns x = 85 and x = 130 the index's entries cover
    // (the box at x 100 spans 84..116, at x 120 104..136).
    auto entries = [] {
        std::vector<int32_t> hits;
        for (const float x : {85.0f, 130.0f})
            hits.push_back(CollisionTree_Get(0)->Search({x, 100, x, 100}, [](CInstance*) { return true; }));
        return hits;
    };
    const int32_t sprite = BoxSprite(32, 32, 16, 16, SPRITE_COLLISION_BOX);
    CInstance* i = Placed(sprite, 100, 100);
    ASSERT_TRUE(Compute_BoundingBox(i, true));
    EXPECT_EQ(entries(), (std::vector<int32_t>{1, 0}));
    i->SetPosition(110, 100);
    ASSERT_TRUE(Compute_BoundingBox(i, false));  // not asked: the entry stays
    EXPECT_EQ(entries(), (std::vector<int32_t>{1, 0}));
    i->SetPosition(120, 100);
    ASSERT_TRUE(Compute_BoundingBox(i, true));
    EXPECT_EQ(entries(), (std::vector<int32_t>{0, 1}));
    const std::string id = std::to_string(i->id);

    Error_ClearPending();
    i->SetPosition(std::nanf(""), 100);
    EXPECT_FALSE(Compute_BoundingBox(i, true));
    EXPECT_EQ(entries(), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(i->flags & INSTANCE_FLAG_BBOX_DIRTY);  // kept, bad values and all
    EXPECT_TRUE(std::isnan(i->bbox_left));
    const std::string expected = "Attempting to set Instance id " + id +
                                 " with Object Index 0 (box) with invalid bound top 84.000000 bottom 116.000000 left ";
    EXPECT_EQ(std::string(Error_LastText()).substr(0, expected.size()), expected);

    // An instance of no object says so.
    Error_ClearPending();
    CInstance bare(7);
    bare.sprite_index = sprite;
    bare.y = INFINITY;
    EXPECT_FALSE(Compute_BoundingBox(&bare, false));
    EXPECT_STREQ(Error_LastText(),
                 "Attempting to set Instance id 7 with Object Index 0 with invalid bound top inf bottom inf left -16.000000 "
                 "right 16.000000\n");
    Error_ClearPending();
}

TEST_F(InstanceCollision, BoxPairsInBothModes) {
    struct Case {
        const char* what;
        float a[4], b[4];
        ModeRow collide;
    } cases[] = {
        {"touching at x 16", {0, 0, 16, 16}, {16, 0, 32, 16}, {false, true}},
        {"rounded boxes sharing column 15", {0, 0, 15, 15}, {15, 0, 30, 15}, {false, true}},
        {"touching at y 10", {0, 0, 10, 10}, {0, 10, 10, 20}, {false, true}},
        {"overlap of 0.2 covers no pixel centre", {0, 0, 10.2f, 10}, {10, 0, 20, 10}, {false, true}},
        {"overlap of 0.6 covers the centre 10.5", {0, 0, 10.6f, 10}, {10, 0, 20, 10}, {true, true}},
        {"overlap starting on the centre 10.5", {0, 0, 10.6f, 10}, {10.5f, 0, 20, 10}, {true, true}},
        {"thin overlap on the left edge", {0, 0, 10, 10}, {-5, 5, 0.4f, 15}, {false, true}},
        {"one pixel apart", {0, 0, 10, 10}, {11, 0, 20, 10}, {false, false}},
        {"one inside the other", {0, 0, 10, 10}, {2, 2, 4, 4}, {true, true}},
        {"far apart", {0, 0, 10, 10}, {50, 50, 60, 60}, {false, false}},
    };
    for (const Case& c : cases) {
        CInstance* a = WithBox(c.a[0], c.a[1], c.a[2], c.a[3]);
        CInstance* b = WithBox(c.b[0], c.b[1], c.b[2], c.b[3]);
        for (bool rounded : {false, true}) {
            SetRounded(rounded);
            const bool expected = rounded ? c.collide.rounded : c.collide.normal;
            EXPECT_EQ(Collision_Instance(a, b, false), expected) << c.what << (rounded ? " (rounded)" : "");
            EXPECT_EQ(Collision_Instance(b, a, false), expected) << c.what << " swapped";
        }
    }
}

TEST_F(InstanceCollision, PairsThatNeverCollideAndStaleBoxes) {
    const int32_t sprite = BoxSprite(16, 16, 0, 0, SPRITE_COLLISION_BOX);
    CInstance* a = Placed(sprite, 0, 0);
    CInstance* b = Placed(sprite, 8, 8);
    EXPECT_TRUE(Collision_Instance(a, b, true));
    EXPECT_FALSE(Collision_Instance(a, a, true));
    // Moved apart: only a refreshing test sees it.
    b->SetPosition(100, 100);
    EXPECT_TRUE(Collision_Instance(a, b, false));
    EXPECT_FALSE(Collision_Instance(a, b, true));
    b->SetPosition(8, 8);
    EXPECT_TRUE(Collision_Instance(a, b, true));

    for (uint32_t gone : {uint32_t(INSTANCE_FLAG_DESTROYED), uint32_t(INSTANCE_FLAG_DESTROY_DEFERRED)}) {
        b->flags |= gone;
        EXPECT_FALSE(Collision_Instance(a, b, true));
        EXPECT_FALSE(b->CollisionPoint(10, 10, false));
        b->flags &= ~gone;
    }
    // A mask sprite without frames never collides, whatever its box.
    auto* empty = new CSprite();
    empty->bboxRight = empty->bboxBottom = 15;
    b->SetSpriteIndex(Sprite_Add(empty));
    EXPECT_FALSE(Collision_Instance(a, b, true));
    EXPECT_FALSE(b->CollisionPoint(10, 10, false));
    EXPECT_FALSE(b->CollisionRectangle(0, 0, 30, 30, false));
}

TEST_F(InstanceCollision, RotatedMasksMeetByTheirOwnAxes) {
    // Two 16 x 16 squares turned 45 degrees about their centres: diamonds
    // whose boxes overlap at a corner while the diamonds stay apart.
    const int32_t rotated = BoxSprite(16, 16, 8, 8, SPRITE_COLLISION_ROTATED);
    CInstance* a = Placed(rotated, 0, 0);
    CInstance* b = Placed(rotated, 20, 20);
    a->SetImageAngle(45);
    b->SetImageAngle(45);
    for (bool rounded : {false, true}) {
        SetRounded(rounded);
        a->MarkBBoxDirty();
        b->MarkBBoxDirty();
        EXPECT_FALSE(Collision_Instance(a, b, true)) << rounded;
        b->SetPosition(11, 0);  // tip to tip, overlapping
        EXPECT_TRUE(Collision_Instance(a, b, true)) << rounded;
        b->SetPosition(20, 20);
        // The box's corner lies off the diamond; its centre on it.
        EXPECT_FALSE(a->CollisionPoint(-10, -10, false)) << rounded;
        EXPECT_TRUE(a->CollisionPoint(0, 0, false)) << rounded;
        EXPECT_FALSE(a->CollisionRectangle(-12, -12, -8, -8, false)) << rounded;
        EXPECT_FALSE(a->CollisionLine(-12, -5, -5, -12, false)) << rounded;
        EXPECT_TRUE(a->CollisionLine(-12, -2, 12, -2, false)) << rounded;
        EXPECT_FALSE(a->CollisionEllipse(-13, -13, -7, -7, false)) << rounded;
    }
}

TEST_F(InstanceCollision, PreciseMasksInBothModes) {
    const int32_t left = BoxSprite(8, 8, 0, 0, SPRITE_COLLISION_PRECISE, kLeftHalf);
    const int32_t last = BoxSprite(8, 8, 0, 0, SPRITE_COLLISION_PRECISE, kLastColumn);
    CInstance* a = Placed(left, 0, 0);
    CInstance* b = Placed(last, -4, 0);
    for (bool rounded : {false, true}) {
        SetRounded(rounded);
        a->MarkBBoxDirty();
        b->SetPosition(-4, 0);  // b's solid column on a's fourth
        EXPECT_TRUE(Collision_Instance(a, b, true)) << rounded;
        EXPECT_TRUE(Collision_Instance(b, a, true)) << rounded;
        b->SetPosition(-3, 0);  // boxes still overlap; b's column on a's empty fifth
        EXPECT_FALSE(Collision_Instance(a, b, true)) << rounded;
        EXPECT_FALSE(Collision_Instance(b, a, true)) << rounded;
        // A precise mask against a plain box sprite: the box counts as solid.
        b->SetSpriteIndex(BoxSprite(2, 8, 0, 0, SPRITE_COLLISION_BOX));
        b->SetPosition(5, 0);
        EXPECT_FALSE(Collision_Instance(a, b, true)) << rounded;
        b->SetPosition(3, 0);
        EXPECT_TRUE(Collision_Instance(a, b, true)) << rounded;
        b->SetSpriteIndex(last);
    }

    // Shapes against the left-half mask: with the precise stage they see the
    // empty right half; without it only the box.
    struct Case {
        const char* what;
        char shape;  // p point, r rectangle, e ellipse, l line
        float x1, y1, x2, y2;
        bool precise, boxOnly;
    } cases[] = {
        {"point on a solid pixel", 'p', 2, 4, 0, 0, true, true},
        {"point on an empty pixel", 'p', 5, 4, 0, 0, false, true},
        {"rectangle over the empty half", 'r', 5, 0, 7, 8, false, true},
        {"rectangle reaching the solid half", 'r', 3, 0, 7, 8, true, true},
        {"steep line in the empty half", 'l', 5, 0, 6, 8, false, true},
        {"diagonal line", 'l', 0, 0, 8, 8, true, true},
        {"ellipse in the empty half", 'e', 4.5f, 1, 7.5f, 7, false, true},
        {"ellipse over both halves", 'e', 1, 1, 7, 7, true, true},
    };
    for (const Case& c : cases) {
        for (bool rounded : {false, true}) {
            SetRounded(rounded);
            a->MarkBBoxDirty();
            for (bool precise : {true, false}) {
                bool hit = false;
                switch (c.shape) {
                    case 'p': hit = a->CollisionPoint(c.x1, c.y1, precise); break;
                    case 'r': hit = a->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, precise); break;
                    case 'e': hit = a->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, precise); break;
                    default: hit = a->CollisionLine(c.x1, c.y1, c.x2, c.y2, precise); break;
                }
                EXPECT_EQ(hit, precise ? c.precise : c.boxOnly)
                    << c.what << (rounded ? " (rounded)" : "") << (precise ? " precise" : " box only");
            }
        }
    }
}

TEST_F(InstanceCollision, ShapesAgainstAPlainBoxInBothModes) {
    // A 16 x 16 box at (10, 20): 10..26 x 20..36, rounded 10..25 x 20..35.
    CInstance* i = Placed(BoxSprite(16, 16, 0, 0, SPRITE_COLLISION_BOX), 10, 20);
    struct Case {
        const char* what;
        char shape;
        float x1, y1, x2, y2;
        ModeRow hit;
    } cases[] = {
        {"point at the top-left corner", 'p', 10, 20, 0, 0, {true, true}},
        {"point at x 25.5", 'p', 25.5f, 30, 0, 0, {true, true}},
        {"point at x 26", 'p', 26, 30, 0, 0, {false, false}},
        {"point left of the box", 'p', 9.9f, 30, 0, 0, {false, false}},
        {"rectangle touching the left edge", 'r', 0, 0, 10, 30, {false, true}},
        {"rectangle from x 26", 'r', 26, 20, 30, 30, {false, false}},
        {"rectangle covering the centre 25.5", 'r', 25.4f, 20, 40, 30, {true, true}},
        {"rectangle short of the centre 25.5", 'r', 25.6f, 20, 40, 30, {false, true}},
        {"rectangle given corners reversed", 'r', 40, 30, 25.4f, 20, {true, true}},
        {"ellipse whose rectangle meets only the box corner", 'e', 0, 0, 12, 22, {false, false}},
        {"ellipse holding the box corner", 'e', 0, 0, 14, 26, {true, true}},
        {"ellipse of no width is a rectangle", 'e', 12, 0, 12.2f, 40, {false, true}},
        {"horizontal line through", 'l', 0, 25, 40, 25, {true, true}},
        {"line above", 'l', 0, 10, 40, 15, {false, false}},
        {"line that passes the corner", 'l', 0, 30, 12, 10, {false, false}},
        {"line that crosses the corner", 'l', 0, 30, 20, 10, {true, true}},
        {"line ends reversed", 'l', 20, 10, 0, 30, {true, true}},
        {"vertical line at x 26", 'l', 26, 0, 26, 40, {false, false}},
        {"vertical line at x 25.9", 'l', 25.9f, 0, 25.9f, 40, {true, true}},
    };
    for (const Case& c : cases) {
        for (bool rounded : {false, true}) {
            SetRounded(rounded);
            i->MarkBBoxDirty();
            bool hit = false;
            switch (c.shape) {
                case 'p': hit = i->CollisionPoint(c.x1, c.y1, true); break;
                case 'r': hit = i->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, true); break;
                case 'e': hit = i->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, true); break;
                default: hit = i->CollisionLine(c.x1, c.y1, c.x2, c.y2, true); break;
            }
            EXPECT_EQ(hit, rounded ? c.hit.rounded : c.hit.normal) << c.what << (rounded ? " (rounded)" : "");
        }
    }
    // The right edge itself: outside unless rounded.
    for (bool rounded : {false, true}) {
        SetRounded(rounded);
        i->MarkBBoxDirty();
        i->RefreshBoundingBox(false);
        EXPECT_EQ(i->CollisionPoint(i->bbox_right, 30, false), rounded);
    }
}

}  // namespace

// ---- skeletons ----

namespace {

// A skeleton whose only bounding polygon is a diamond of radius 10 around
// its root: its box (the instance's) holds corners the diamond does not.
const char kDiamondAtlas[] = "p.png\nsize: 4,4\nr\n  bounds: 0,0,4,4\n";
const char kDiamondJson[] = R"({"bones": [{"name": "root"}],
 "slots": [{"name": "hit", "bone": "root", "attachment": "diamond"}],
 "skins": [{"name": "default", "attachments": {"hit": {"diamond": {"type": "boundingbox", "vertexCount": 4,
   "vertices": [0,-10, 10,0, 0,10, -10,0]}}}}],
 "animations": {"still": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}}}})";

int32_t DiamondSprite() {
    std::string texts = std::string(kDiamondJson) + kDiamondAtlas;
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(texts.data()), std::strlen(kDiamondJson));
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(texts.data()) + std::strlen(kDiamondJson), std::strlen(kDiamondAtlas));
    const uint32_t record[3] = {4, 4, 0};
    auto* data = new CSkeletonSprite();
    EXPECT_TRUE(data->LoadFromChunk(reinterpret_cast<const uint8_t*>(texts.data()), uint32_t(std::strlen(kDiamondJson)),
                                    uint32_t(std::strlen(kDiamondAtlas)), reinterpret_cast<const uint8_t*>(record), 1,
                                    nullptr));
    auto* s = new CSprite();
    s->kind = SPRITE_KIND_SKELETAL;
    s->numFrames = 0x7FFFFFFF;
    s->collisionKind = SPRITE_COLLISION_SKELETAL;
    s->skeleton = data;
    return Sprite_Add(s);
}

}  // namespace

TEST_F(InstanceCollision, SkeletalMasksTestTheirPolygons) {
    SkeletonSprite_InstallRuntimeHooks();
    CInstance* k = Placed(DiamondSprite(), 100, 100);
    k->RefreshBoundingBox(true);
    EXPECT_EQ(Box(k), "90,90,110,110");
    struct Case {
        const char* what;
        char test;  // 'p' point (x1, y1), 'l' line, 'r' rectangle, 'e' ellipse
        float x1, y1, x2, y2;
        bool precise, hit;
    } cases[] = {
        {"the centre", 'p', 100, 100, 0, 0, true, true},
        {"a corner of the box outside the diamond", 'p', 108, 108, 0, 0, true, false},
        {"the same corner without the precise stage", 'p', 108, 108, 0, 0, false, true},
        {"a line in the box's corner", 'l', 91, 91, 94, 94, true, false},
        {"a line through an edge", 'l', 95, 100, 120, 100, true, true},
        {"a rectangle whose diagonal crosses an edge", 'r', 102, 102, 109, 109, true, true},
        {"a rectangle in the box's corner", 'r', 106, 106, 109, 109, true, false},
        // Only edges are tested: a rectangle wholly inside meets none.
        {"a rectangle inside the diamond", 'r', 98, 98, 102, 102, true, false},
        {"an ellipse over the centre", 'e', 96, 96, 104, 104, true, true},
        {"an ellipse in the box's corner", 'e', 105, 105, 111, 111, true, false},
    };
    for (const Case& c : cases) {
        bool hit = false;
        switch (c.test) {
            case 'p': hit = k->CollisionPoint(c.x1, c.y1, c.precise); break;
            case 'l': hit = k->CollisionLine(c.x1, c.y1, c.x2, c.y2, c.precise); break;
            case 'r': hit = k->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, c.precise); break;
            case 'e': hit = k->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, c.precise); break;
        }
        EXPECT_EQ(hit, c.hit) << c.what;
    }
}

TEST_F(InstanceCollision, SkeletonAgainstAnotherSpritesMask) {
    SkeletonSprite_InstallRuntimeHooks();
    CInstance* k = Placed(DiamondSprite(), 100, 100);
    // 8 x 8 masks at (102, 102): their boxes overlap the diamond's corner
    // either way; only the solid pixels decide.
    struct Case {
        const char* what;
        const uint8_t* mask;
        int32_t kind;
        float x, y;
        bool hit;
    } cases[] = {
        {"solid pixels inside the diamond", kLeftHalf, SPRITE_COLLISION_PRECISE, 102, 102, true},
        {"solid pixels only outside it", kLastColumn, SPRITE_COLLISION_PRECISE, 102, 102, false},
        {"the last column reaching inside", kLastColumn, SPRITE_COLLISION_PRECISE, 101, 101, true},
        {"a box mask meets the skeleton's box", nullptr, SPRITE_COLLISION_BOX, 106, 106, true},
        {"boxes apart", kLeftHalf, SPRITE_COLLISION_PRECISE, 111, 100, false},
    };
    for (const Case& c : cases) {
        CInstance* other = Placed(BoxSprite(8, 8, 0, 0, c.kind, c.mask), c.x, c.y);
        EXPECT_EQ(Collision_Instance(k, other, true), c.hit) << c.what;
        EXPECT_EQ(Collision_Instance(other, k, true), c.hit) << c.what << ", the other way";
    }
    // Turned by 90 degrees the mask's solid columns become rows: the left
    // half of a mask at (102, 102) turned about its origin lies above it.
    CInstance* turned = Placed(BoxSprite(8, 8, 0, 0, SPRITE_COLLISION_PRECISE, kLeftHalf), 102, 110);
    turned->image_angle = 90;
    turned->MarkBBoxDirty();
    EXPECT_TRUE(Collision_Instance(k, turned, true));
}

TEST_F(InstanceCollision, AMaskIndexSkeletonCollidesAtItsFirstFrame) {
    // A bitmap instance whose mask_index names the diamond collides through
    // a skeleton of its own made from that sprite, and lets it go with the mask.
    SkeletonSprite_InstallRuntimeHooks();
    const int32_t diamond = DiamondSprite();
    CInstance* i = Placed(BoxSprite(4, 4, 0, 0, SPRITE_COLLISION_BOX), 100, 100);
    i->SetMaskIndex(diamond);
    i->RefreshBoundingBox(true);
    EXPECT_EQ(Box(i), "90,90,110,110");
    ASSERT_NE(i->mask_skeleton, nullptr);
    EXPECT_EQ(i->skeleton, nullptr) << "its sprite is no skeleton";
    EXPECT_TRUE(i->CollisionPoint(100, 100, true));
    EXPECT_FALSE(i->CollisionPoint(108, 108, true));
    CInstance* other = Placed(BoxSprite(8, 8, 0, 0, SPRITE_COLLISION_PRECISE, kLastColumn), 102, 102);
    EXPECT_FALSE(Collision_Instance(i, other, true));
    other->x = 101, other->y = 101;
    other->MarkBBoxDirty();
    EXPECT_TRUE(Collision_Instance(other, i, true));

    i->SetMaskIndex(-1);
    i->RefreshBoundingBox(true);
    EXPECT_EQ(i->mask_skeleton, nullptr);
    EXPECT_EQ(Box(i), "100,100,104,104");
    EXPECT_TRUE(i->CollisionPoint(103, 103, true));
}
