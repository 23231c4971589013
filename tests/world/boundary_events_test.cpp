// The "other" stage: Outside Room, Intersect Boundary, Outside View and
// Boundary View with compiled handlers, for plain and turned views.
#include "runner/world/boundary_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"
#include "world_fixture.h"

namespace {

// "<subtype> <instance id>" per handler run, in order.
std::vector<std::string> g_log;

void Record(ZZObjectBase* self, ZZObjectBase*) {
    g_log.push_back(std::to_string(g_ErrorContext.eventSubtype) + " " +
                    std::to_string(reinterpret_cast<CInstance*>(self)->id));
}

// Cameras by id: a view centred on (cx, cy), w x h, turned by `degrees`.
struct TestCamera {
    int32_t id;
    float cx, cy, w, h, degrees;
};
std::vector<TestCamera> g_cameras;

bool LookUp(int32_t id, float m[16]) {
    for (const TestCamera& c : g_cameras) {
        if (c.id != id) continue;
        const float a = c.degrees * 3.14159265f / 180.0f;
        for (int32_t k = 0; k < 16; ++k) m[k] = 0;
        // Screen x runs along the view's width, screen y up its height
        // (towards the room's larger y, as the cameras build it).
        m[0] = c.w / 2 * std::cos(a), m[1] = c.w / 2 * std::sin(a);
        m[4] = -c.h / 2 * std::sin(a), m[5] = c.h / 2 * std::cos(a);
        m[12] = c.cx, m[13] = c.cy, m[15] = 1;
        return true;
    }
    return false;
}

enum : int32_t { kWatcher = 0 };

class BoundaryEvents : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_log.clear();
        g_cameras.clear();
        RoomChangeCode = kRoomChange_None;
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), 0);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        World_AddObject(kWatcher, -1, "watcher");
        g_ObjectCount = 1;
        room_ = new CRoom();
        room_->width = 640;
        room_->height = 480;
        Room_SetCurrent(room_, 0);
        g_BoundaryCameraLookup = LookUp;
        auto* s = new CSprite();  // 16 x 16, origin in the middle
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->originX = s->originY = 8;
        s->numFrames = 1;
        s->collisionKind = SPRITE_COLLISION_BOX;
        sprite_ = Sprite_Add(s);
    }
    void TearDown() override {
        g_BoundaryCameraLookup = nullptr;
        RoomChangeCode = kRoomChange_None;
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Object_FreeEventLists();
        WorldReset();
        Sprite_FreeAll();
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
    }
    // The watcher records each of these Other subtypes.
    void Watch(std::initializer_list<int32_t> subtypes) {
        for (int32_t subtype : subtypes) {
            handlers_.push_back(std::make_unique<CEvent>(kWatcher));
            handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(0, 0)));
            Object_FindByIndex(kWatcher)->events.Insert(Event_Key(EVENT_OTHER, subtype), handlers_.back().get());
        }
        Object_BuildEventLists();
    }
    CInstance* Point(float x, float y) {
        CInstance* i = room_->CreateInstance(x, y, kWatcher);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    CInstance* Boxed(float x, float y) {
        CInstance* i = Point(x, y);
        i->SetSpriteIndex(sprite_);
        return i;
    }
    void View(int32_t slot, int32_t camera) {
        room_->viewsEnabled = true;
        room_->views[slot].visible = true;
        room_->views[slot].cameraId = camera;
    }
    // The events of one stage, "<subtype> <id>".
    static std::vector<std::string> Stage() {
        g_log.clear();
        HandleOther();
        return g_log;
    }
    static std::string Ev(int32_t subtype, const CInstance* i) {
        return std::to_string(subtype) + " " + std::to_string(i->id);
    }
    using Log = std::vector<std::string>;

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
    int32_t sprite_ = -1;
};

TEST_F(BoundaryEvents, OutsideRoomOncePerExitAndIntersectBoundaryEveryFrame) {
    Watch({EVENT_OTHER_OUTSIDE_ROOM, EVENT_OTHER_INTERSECT_BOUNDARY});
    CInstance* edge = Point(640, 100);  // on the right edge: inside
    CInstance* box = Boxed(100, 100);   // 92..108
    EXPECT_EQ(Stage(), Log{});

    edge->SetPosition(640.5f, 100);
    box->SetPosition(4, 100);  // 96 left of 0 .. 12: crosses the left edge
    EXPECT_EQ(Stage(), (Log{Ev(0, edge), Ev(1, edge), Ev(1, box)}));
    // Still out: no second Outside Room; Intersect Boundary again, also for
    // an instance wholly outside.
    box->SetPosition(-50, 100);
    EXPECT_EQ(Stage(), (Log{Ev(0, box), Ev(1, edge), Ev(1, box)}));
    EXPECT_EQ(Stage(), (Log{Ev(1, edge), Ev(1, box)}));
    // Back inside, then out again: a new exit.
    edge->SetPosition(320, 100);
    EXPECT_EQ(Stage(), (Log{Ev(1, box)}));
    edge->SetPosition(320, -1);
    EXPECT_EQ(Stage(), (Log{Ev(0, edge), Ev(1, edge), Ev(1, box)}));

    // On a UI layer: Outside Room only. Not live: nothing.
    CInstance* ui = Point(-10, 10);
    ui->flags |= INSTANCE_FLAG_UI_LAYER;
    edge->flags |= INSTANCE_FLAG_DEACTIVATED;
    box->flags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Stage(), (Log{Ev(0, ui)}));
}

TEST_F(BoundaryEvents, PlainViewsOutsideAndStraddling) {
    Watch({40, 50, 41, 51, 42, 52});
    View(0, 7);  // 0..400 x 0..300
    g_cameras = {{7, 200, 150, 400, 300, 0}};
    View(1, 99);  // no such camera: bounds 0, not exact
    room_->views[2].cameraId = 7;  // not visible: never tested

    CInstance* middle = Boxed(200, 150);
    CInstance* middlePoint = Point(200, 150);
    CInstance* straddling = Boxed(400, 150);  // 392..408 over the right edge
    CInstance* far = Boxed(600, 150);
    CInstance* atOrigin = Boxed(0, 0);        // -8..8: reaches the origin
    CInstance* originPoint = Point(0, 0);
    Log expected = {
        // Outside View 0 (a point on an edge counts as beyond it), then 1
        // (everything that does not reach the origin).
        Ev(40, far), Ev(40, originPoint),
        Ev(41, middle), Ev(41, middlePoint), Ev(41, straddling), Ev(41, far),
        // Boundary View 0: the straddler, and the box over the view's top-left
        // corner; Boundary View 1: the box over the origin.
        Ev(50, straddling), Ev(50, atOrigin),
        Ev(51, atOrigin),
    };
    EXPECT_EQ(Stage(), expected);

    // Views disabled: no view event at all.
    room_->viewsEnabled = false;
    EXPECT_EQ(Stage(), Log{});
}

TEST_F(BoundaryEvents, AViewTurned45DegreesIsTestedByItsEdges) {
    Watch({40, 50});
    View(0, 3);
    // 200 x 200 about (500, 500), turned: a diamond reaching 141.4 along the
    // axes; its bounding rectangle is 358 .. 641 both ways.
    g_cameras = {{3, 500, 500, 200, 200, 45}};
    CInstance* centre = Point(500, 500);
    CInstance* cornerPoint = Point(380, 380);  // in the rectangle, beyond an edge
    CInstance* inside = Boxed(570, 500);       // 562..578 x 492..508
    CInstance* crossing = Boxed(570, 570);     // x + y from 1124 to 1156 crosses 1141.4
    CInstance* beyond = Boxed(600, 600);       // x + y from 1184: beyond the edge
    EXPECT_EQ(Stage(), (Log{Ev(40, cornerPoint), Ev(40, beyond), Ev(50, crossing)}));
    (void)centre;
    (void)inside;

    // Unturned (400..600 both ways) the point is outside the square and the
    // far box straddles its corner.
    g_cameras[0].degrees = 0;
    EXPECT_EQ(Stage(), (Log{Ev(40, cornerPoint), Ev(50, beyond)}));
}

}  // namespace
