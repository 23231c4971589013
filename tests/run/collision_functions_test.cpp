// The collision builtins' own part: how a target value is read (numbers,
// references, arrays, -1 and -2), the handle messages, and the list forms
// (count, order by distance, the script's list appended to, a missing list).
#include "runner/run/collision_functions.h"
#include "runner/run/game_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "support/builtin_call.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

enum : int32_t { kWall = 0, kOther = 1 };

class CollisionBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        Error_SetThrowing(true);
        Function_FreeTable();
        GameFunctions_Register();
        AddObject(kWall, -1, "wall");
        AddObject(kOther, -1, "other");
        auto* s = new CSprite();
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->numFrames = 1;
        s->collisionKind = SPRITE_COLLISION_BOX;
        sprite_ = Sprite_Add(s);
    }
    void TearDown() override {
        Ds_DestroyAll();
        Ds_ResetTables();
        Error_SetThrowing(false);
        Function_FreeTable();
        WorldTest::TearDown();
    }
    CInstance* Put(int32_t object, float x, float y) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(sprite_);
        return i;
    }
    static int32_t NewList(CDS_List** out) {
        *out = new CDS_List();
        return DsList_ReserveId(*out);
    }
    static int32_t IdAt(CDS_List* l, int32_t k) {
        const RValue* v = l->At(k);
        return v && RValue_GetKind(v) == KIND_REF ? RefValue_Index(v->i64) : -999;
    }
    static RValue InstanceRef(int32_t id) {
        RValue v;
        RValue_InitRef(&v, REFTYPE_INSTANCE, id);
        return v;
    }
    static int32_t RefIndex(const RValue& v) { return RefValue_Index(v.i64); }

    int32_t sprite_ = -1;
};

TEST_F(CollisionBuiltins, TargetsAsNumbersReferencesArraysSelfAndOther) {
    CInstance* wall = Put(kWall, 0, 0);
    CInstance* other = Put(kOther, 100, 0);
    CInstance* self = Put(kOther, 200, 0);
    RValue array;
    RValue_CreateRealArray(&array, 2, double(kOther), double(kWall));
    RValue objectRef;
    RValue_InitRef(&objectRef, REFTYPE_OBJECT, kWall);
    struct Case {
        const char* what;
        RValue target;
        int32_t want;  // instance id, or -4 for none
    } cases[] = {
        {"object number", Real(kWall), wall->id},
        {"object reference", objectRef, wall->id},
        {"instance reference", InstanceRef(wall->id), wall->id},
        {"array: the first piece that hits", array, wall->id},
        {"object without a hit", Real(kOther), -4},
    };
    for (Case& c : cases) {
        std::vector<RValue> args{Real(5), Real(5), c.target, Bool(false), Bool(false)};
        HeldValue r = CallBuiltin("collision_point", args, self, other);
        EXPECT_EQ(RefValue_Type(r.i64), REFTYPE_INSTANCE) << c.what;
        EXPECT_EQ(RefIndex(r), c.want) << c.what;
    }
    RValue_Release(&array);
    // -2 is the other instance, placed where self would stand.
    std::vector<RValue> meet{Real(100), Real(0), Real(-2)};
    EXPECT_EQ(RealOf(CallBuiltin("place_meeting", meet, self, other)), 1);
    std::vector<RValue> notThere{Real(300), Real(0), Real(-2)};
    EXPECT_EQ(RealOf(CallBuiltin("place_meeting", notThere, self, other)), 0);
    // -1 is self, which a placement never meets.
    std::vector<RValue> onSelf{Real(200), Real(0), Real(-1)};
    EXPECT_EQ(RealOf(CallBuiltin("place_meeting", onSelf, self, other)), 0);
}

TEST_F(CollisionBuiltins, AReferenceOfAnotherTypeRaisesTheBuiltinsMessage) {
    Put(kWall, 0, 0);
    RValue sprite;
    RValue_InitRef(&sprite, REFTYPE_SPRITE, 0);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string message;
    } cases[] = {
        {"collision_point", {Real(5), Real(5), sprite, Bool(false), Bool(false)}, "collision_point"},
        {"collision_line", {Real(0), Real(0), Real(9), Real(9), sprite, Bool(false), Bool(false)}, "collision_line"},
        {"collision_circle", {Real(5), Real(5), Real(3), sprite, Bool(false), Bool(false)}, "Collision test"},
        {"instance_position", {Real(5), Real(5), sprite}, "instance_position"},
    };
    for (Case& c : cases) {
        std::string error;
        CallBuiltinCatching(c.name, c.args, &error);
        EXPECT_EQ(error, c.message + " being called with handle that isn't a tilemap, instance or object " +
                             std::to_string(REFTYPE_SPRITE) + "\n")
            << c.name;
    }
}

TEST_F(CollisionBuiltins, ListFormsAppendEveryHitInOrderWhenAsked) {
    CInstance* far = Put(kWall, 60, 0);
    CInstance* near = Put(kWall, 0, 0);
    CInstance* middle = Put(kWall, 30, 0);
    CDS_List* list;
    const int32_t id = NewList(&list);
    RValue kept = Real(7);
    list->Add(&kept);
    // The line's first point orders the hits.
    std::vector<RValue> ordered{Real(-10), Real(8), Real(200), Real(8), Real(kWall), Bool(false), Bool(false),
                                Real(id), Bool(true)};
    EXPECT_EQ(RealOf(CallBuiltin("collision_line_list", ordered)), 3);
    ASSERT_EQ(list->Size(), 4);
    EXPECT_EQ(RealOf(*list->At(0)), 7);
    EXPECT_EQ(IdAt(list, 1), near->id);
    EXPECT_EQ(IdAt(list, 2), middle->id);
    EXPECT_EQ(IdAt(list, 3), far->id);
    // Nothing found: 0, the list as it was.
    std::vector<RValue> none{Real(-10), Real(500), Real(200), Real(500), Real(kWall), Bool(false), Bool(false),
                             Real(id), Bool(true)};
    EXPECT_EQ(RealOf(CallBuiltin("collision_line_list", none)), 0);
    EXPECT_EQ(list->Size(), 4);
    // A list that does not exist.
    std::string error;
    std::vector<RValue> missing{Real(0), Real(0), Real(kWall), Bool(false), Bool(false), Real(id + 50), Bool(false)};
    CallBuiltinCatching("collision_point_list", missing, &error);
    EXPECT_EQ(error, "Data structure with index does not exist.");
}

// A tilemap of two solid 16 x 16 tiles at (40, 0) beside a wall at (0, 0).
class TilemapTargets : public CollisionBuiltins {
protected:
    void SetUp() override {
        CollisionBuiltins::SetUp();
        LayerManager_Reset();
        Background_Clear();
        auto* ts = new CBackground();
        ts->tileWidth = ts->tileHeight = 16;
        ts->tileColumns = 2;
        ts->frameCount = 1;
        ts->tileCount = 2;
        ts->frames = reinterpret_cast<const uint8_t*>(kFrames);
        ts->collisionMask = sprite_;  // a box sprite: whole cells
        CLayer* layer = LayerManager_AddLayer(room_, 0, "tiles", LAYER_SPACE_ROOM);
        auto* map = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
        map->tileset = Background_Add(ts, "ts");
        map->x = 40;
        ASSERT_TRUE(map->Resize(2, 1));
        map->cells[0] = map->cells[1] = 1;
        RValue_InitRef(&tilemap_, REFTYPE_TILEMAP, LayerManager_AddElement(room_, layer, map, false));
        wall_ = Put(kWall, 0, 0);
        // [tilemap, wall object]
        RValue_CreateRealArray(&both_, 2, 0.0, double(kWall));
        RValue_InitRef(Array_GetElementForWrite(&both_, 0), REFTYPE_TILEMAP, RefValue_Index(tilemap_.i64));
    }
    void TearDown() override {
        RValue_Release(&both_);
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        Background_Clear();
        CollisionBuiltins::TearDown();
    }
    static constexpr uint32_t kFrames[2] = {0, 1};
    RValue tilemap_{}, both_{};
    CInstance* wall_ = nullptr;
};

TEST_F(TilemapTargets, AHitOnTheTilemapAnswersItsReference) {
    const auto isTilemap = [this](const RValue& v) {
        return RValue_GetKind(&v) == KIND_REF && v.i64 == tilemap_.i64;
    };
    // The array's tilemap comes first; the wall is asked only when it misses.
    std::vector<RValue> onTiles{Real(45), Real(5), both_, Bool(true), Bool(false)};
    EXPECT_TRUE(isTilemap(CallBuiltin("collision_point", onTiles)));
    std::vector<RValue> onWall{Real(5), Real(5), both_, Bool(true), Bool(false)};
    EXPECT_EQ(RefIndex(CallBuiltin("collision_point", onWall)), wall_->id);
    std::vector<RValue> nothing{Real(80), Real(5), tilemap_, Bool(true), Bool(false)};
    EXPECT_EQ(RefIndex(CallBuiltin("collision_point", nothing)), TARGET_NOONE);
    std::vector<RValue> line{Real(20), Real(20), Real(60), Real(8), tilemap_, Bool(true), Bool(false)};
    EXPECT_TRUE(isTilemap(CallBuiltin("collision_line", line)));
    std::vector<RValue> position{Real(71), Real(15), tilemap_};
    EXPECT_EQ(RealOf(CallBuiltin("position_meeting", position)), 1);

    CInstance* self = Put(kOther, 200, 100);
    std::vector<RValue> meet{Real(30), Real(0), tilemap_};
    EXPECT_EQ(RealOf(CallBuiltin("place_meeting", meet, self)), 1);
    EXPECT_TRUE(isTilemap(CallBuiltin("instance_place", meet, self)));
    std::vector<RValue> apart{Real(100), Real(0), tilemap_};
    EXPECT_EQ(RealOf(CallBuiltin("place_meeting", apart, self)), 0);
    EXPECT_EQ(self->x, 200);
    EXPECT_EQ(self->y, 100);
}

TEST_F(TilemapTargets, ListFormsCollectTheTilemapAndOrderItByItsPosition) {
    CDS_List* list;
    const int32_t id = NewList(&list);
    // Box centre (50, 5): the tilemap at (40, 0) is nearer than the wall.
    std::vector<RValue> box{Real(0), Real(0), Real(100), Real(10), both_, Bool(false), Bool(false), Real(id),
                            Bool(true)};
    EXPECT_EQ(RealOf(CallBuiltin("collision_rectangle_list", box)), 2);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->At(0)->i64, tilemap_.i64);
    EXPECT_EQ(IdAt(list, 1), wall_->id);
    CInstance* self = Put(kOther, 200, 100);
    std::vector<RValue> place{Real(30), Real(0), both_, Real(id), Bool(false)};
    EXPECT_EQ(RealOf(CallBuiltin("instance_place_list", place, self)), 1);
    EXPECT_EQ(list->At(2)->i64, tilemap_.i64);
}

}  // namespace
