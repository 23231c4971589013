// The spatial index of instances and the frame's collision pass: which
// instances enter the trees, pair events in both directions every frame,
// the solid put-back (and its re-check under the compatibility option),
// candidates that stay, the large sweep that rebuilds the trees, and a
// pair met through precise masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"
#include "world_fixture.h"

namespace {

struct Met {
    int32_t self, other;
    float selfX;  // where self stood when its handler ran
    bool operator==(const Met&) const = default;
};
std::vector<Met> g_met;
float g_setHSpeed = 0;  // what the handler sets self's hspeed to (NaN: leave it)

CInstance* AsInstance(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

void Hit(ZZObjectBase* self, ZZObjectBase* other) {
    CInstance* s = AsInstance(self);
    g_met.push_back({s->id, AsInstance(other)->id, s->x});
    if (g_setHSpeed == g_setHSpeed) s->SetHSpeed(g_setHSpeed);
}

enum : int32_t { kHit };
enum : int32_t { kMover = 0, kWall = 1, kPlain = 2, kOther = 3 };

class CollisionPass : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_met.clear();
        g_setHSpeed = std::numeric_limits<float>::quiet_NaN();
        g_EventDepth = 0;
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Hit_0", Hit), kHit);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ASSERT_TRUE(Script_Prepare());
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        for (int32_t n : {kMover, kWall, kPlain, kOther}) World_AddObject(n, -1, "o");
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        box_ = BoxSprite(16, 1);
    }
    void TearDown() override {
        g_GameOptions.flags &= ~OPTION_COLLISION_BOX_PLUS_ONE;
        Room_SetCurrent(nullptr, -1);
        delete room_;
        WorldReset();
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        RuntimeState_Reset();
    }

    // A collision handler of object n for object target (the object gets the
    // collision mark, as the loader gives it).
    void HandleCollisionWith(int32_t n, int32_t target) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(kHit, 0)));
        CObject* o = Object_FindByIndex(n);
        o->events.Insert(Event_Key(EVENT_COLLISION, target), handlers_.back().get());
        o->flags |= COBJECT_FLAG_COLLISION_EVENT;
        Object_FindByIndex(target)->flags |= COBJECT_FLAG_COLLISION_EVENT;
    }
    // A size x size sprite with its origin at the top-left: box masks, or
    // precise with the mask given (one byte a row, leftmost pixel highest;
    // none: solid everywhere).
    static int32_t BoxSprite(int32_t size, int32_t frames, int32_t kind = SPRITE_COLLISION_BOX,
                             const uint8_t* mask = nullptr) {
        auto* s = new CSprite();
        s->width = s->height = size;
        s->bboxRight = s->bboxBottom = float(size - 1);
        s->numFrames = frames;
        s->collisionKind = kind;
        s->chunkMasks = mask;
        s->chunkMaskCount = mask ? 1 : 0;
        return Sprite_Add(s);
    }
    CInstance* Make(int32_t objectIndex, float x, float y, int32_t sprite = -2) {
        CInstance* i = room_->CreateInstance(x, y, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        i->SetSpriteIndex(sprite == -2 ? box_ : sprite);
        return i;
    }
    void PairFrames(bool wallHandles);
    static bool InTree(const CInstance* i) {
        CInstanceTree* t = CollisionTree_Peek(CollisionTree_IndexOf(i));
        bool found = false;
        if (t) t->Search(t->Cover(), [&](CInstance* c) { return !(found = c == i); });
        return found;
    }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
    int32_t box_ = -1;
};

// Three frames of two overlapping instances that never move, then apart.
void CollisionPass::PairFrames(bool wallHandles) {
    HandleCollisionWith(kMover, kWall);
    if (wallHandles) HandleCollisionWith(kWall, kMover);
    CInstance* m = Make(kMover, 0, 0);
    CInstance* w = Make(kWall, 8, 8);
    for (int frame = 0; frame < 3; ++frame) {
        g_met.clear();
        HandleCollision();
        EXPECT_EQ(g_CollisionPassCounters.collisions, 1) << "frame " << frame;
        std::vector<Met> want{{m->id, w->id, 0}};
        if (wallHandles) want.push_back({w->id, m->id, 8});
        // Which side searches first is the candidate list's order.
        std::sort(g_met.begin(), g_met.end(), [](const Met& a, const Met& b) { return a.self < b.self; });
        EXPECT_EQ(g_met, want) << "frame " << frame;
    }
    // Apart, nothing fires, and the pair leaves the candidate list.
    w->SetPosition(100, 100);
    g_met.clear();
    HandleCollision();
    HandleCollision();
    EXPECT_TRUE(g_met.empty());
    EXPECT_EQ(CollisionTree_CandidateList.count, 0);
}

// Only the mover has a handler: the wall's event finds none, yet the pair is
// found from either side each frame.
TEST_F(CollisionPass, PairEventsFireEveryFrameWhenOneSideHandles) { PairFrames(false); }
TEST_F(CollisionPass, PairEventsFireEveryFrameInBothDirections) { PairFrames(true); }

TEST_F(CollisionPass, ASolidInstanceIsPutBackBeforeTheHandlerRuns) {
    HandleCollisionWith(kMover, kWall);
    Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
    CInstance* w = Make(kWall, 40, 0);
    CInstance* m = Make(kMover, 10, 0);
    m->xprevious = 10;
    m->SetPosition(30, 0);  // into the wall
    HandleCollision();
    ASSERT_EQ(g_met.size(), 1u);
    EXPECT_EQ(g_met[0], (Met{m->id, w->id, 10}));
    EXPECT_EQ(m->x, 10);
}

TEST_F(CollisionPass, CompatibilityOptionMovesBothAgainAndPutsBackWhenStillMeeting) {
    g_GameOptions.flags |= OPTION_COLLISION_BOX_PLUS_ONE;
    HandleCollisionWith(kMover, kWall);
    Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
    struct Case {
        const char* what;
        float setHSpeed;  // by the handler
        float wantX, wantY;
    } cases[] = {
        // hspeed 0 after the handler: only vspeed moves it, away from the wall.
        {"handler stops hspeed", 0, 10, 5},
        // Still heading into the wall: moved, meets it again, put back.
        {"handler keeps hspeed", 20, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* w = Make(kWall, 40, 0);
        CInstance* m = Make(kMover, 10, 0);
        m->xprevious = 10;
        m->yprevious = 0;
        m->SetHSpeed(20);
        m->SetVSpeed(5);
        m->SetPosition(30, 0);
        g_setHSpeed = c.setHSpeed;
        HandleCollision();
        EXPECT_EQ(g_met.size(), 1u);
        EXPECT_EQ(m->x, c.wantX);
        EXPECT_EQ(m->y, c.wantY);
        m->flags |= INSTANCE_FLAG_DESTROYED;
        w->flags |= INSTANCE_FLAG_DESTROYED;
        room_->RemoveDeadInstances();
        g_met.clear();
    }
}

TEST_F(CollisionPass, OnlyInstancesAQuestionCanReachEnterTheTrees) {
    HandleCollisionWith(kMover, kWall);
    Object_FindByIndex(kOther)->flags |= COBJECT_FLAG_SOLID;
    CInstance* handler = Make(kMover, 0, 0);
    CInstance* target = Make(kWall, 100, 0);
    CInstance* plain = Make(kPlain, 200, 0);
    CInstance* solid = Make(kOther, 300, 0);
    CollisionTree_FlushDirty();
    EXPECT_TRUE(InTree(handler));
    EXPECT_TRUE(InTree(target));
    EXPECT_TRUE(InTree(solid));
    EXPECT_FALSE(InTree(plain));
    EXPECT_FALSE(plain->flags & INSTANCE_FLAG_IN_COLLISION_TREE);
    // Freed, an instance leaves its tree.
    handler->flags |= INSTANCE_FLAG_DESTROYED;
    room_->RemoveDeadInstances();
    EXPECT_EQ(CollisionTree_Peek(0)->Count(), 2);
}

TEST_F(CollisionPass, AnAnimatedPreciseMaskStaysACandidate) {
    HandleCollisionWith(kMover, kWall);
    const int32_t animated = BoxSprite(16, 2, SPRITE_COLLISION_PRECISE);
    // One frame: nothing to change shape.
    CInstance* still = Make(kMover, 0, 0, BoxSprite(16, 1, SPRITE_COLLISION_PRECISE));
    CInstance* anim = Make(kMover, 100, 0, animated);
    HandleCollision();
    HandleCollision();
    EXPECT_TRUE(anim->collision_link.IsListed());
    EXPECT_FALSE(still->collision_link.IsListed());
}

// Boxes that overlap are not enough when the masks are precise: the pass
// meets the pair only where solid pixels do.
TEST_F(CollisionPass, PreciseMasksDecideThePair) {
    static const uint8_t kLeftHalf[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    static const uint8_t kLastColumn[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    HandleCollisionWith(kMover, kWall);
    const int32_t left = BoxSprite(8, 1, SPRITE_COLLISION_PRECISE, kLeftHalf);
    const int32_t last = BoxSprite(8, 1, SPRITE_COLLISION_PRECISE, kLastColumn);
    CInstance* m = Make(kMover, 0, 0, left);  // solid columns 0..3
    CInstance* w = Make(kWall, 0, 0, last);   // solid column 7
    struct Case {
        float wallX;
        bool meet;
    } cases[] = {{0, false}, {-3, false}, {-4, true}, {2, false}};
    for (const Case& c : cases) {
        w->SetPosition(c.wallX, 0);
        g_met.clear();
        HandleCollision();
        EXPECT_EQ(g_met.size(), c.meet ? 1u : 0u) << "wall at " << c.wallX;
    }
    EXPECT_EQ(m->x, 0);
}

TEST_F(CollisionPass, ALargeSweepRebuildsTheTrees) {
    HandleCollisionWith(kMover, kWall);
    for (const int32_t destroyed : {250, 251}) {
        SCOPED_TRACE(destroyed);
        std::vector<CInstance*> doomed;
        for (int32_t k = 0; k < destroyed; ++k) doomed.push_back(Make(kWall, float(k % 50) * 20, float(k / 50) * 20));
        CInstance* keeper = Make(kWall, 0, 500);
        CollisionTree_FlushDirty();
        // Moved but not flushed: its entry is still at the old place.
        keeper->SetPosition(0, 900);
        for (CInstance* i : doomed) i->flags |= INSTANCE_FLAG_DESTROYED;
        room_->RemoveDeadInstances();
        CInstanceTree* t = CollisionTree_Peek(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Count(), 1);
        int32_t atNewPlace = 0;
        t->Search({0, 900, 1, 901}, [&](CInstance*) { return ++atNewPlace, true; });
        // Only a rebuild re-enters the keeper where it stands now.
        EXPECT_EQ(atNewPlace, destroyed > COLLISION_TREE_REBUILD_SWEEP ? 1 : 0);
        keeper->flags |= INSTANCE_FLAG_DESTROYED;
        room_->RemoveDeadInstances();
    }
}

}  // namespace
