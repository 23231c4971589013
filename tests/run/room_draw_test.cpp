// Drawing the room's layers on the recording device, with compiled draw
// handlers: where the layer walk stops, the draw-kind event passes (the
// single-instance shortcut against the walk over the layers, and the layer
// scripts that switch the shortcut off), background elements, and tilemaps
// that cannot be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/record/record_device.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/particle/effect_instance.h"
#include "runner/particle/effect_kinds.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/run/layer_functions.h"
#include "runner/run/process.h"
#include "runner/run/room_draw.h"
#include "runner/run/room_views.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "support/builtin_call.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"
#include "world/world_fixture.h"

namespace {

// "<subtype> <instance id>" per handler run; "script <layer> <on layer>" per layer script run.
std::vector<std::string> g_log;

CInstance* AsInstance(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }
void Record(ZZObjectBase* self, ZZObjectBase*) {
    g_log.push_back(std::to_string(g_ErrorContext.eventSubtype) + " " + std::to_string(AsInstance(self)->id));
}
// Clears the device has seen when a handler runs.
int32_t (*g_clearsSoFar)() = nullptr;
void RecordClears(ZZObjectBase* self, ZZObjectBase* other) {
    Record(self, other);
    g_log.back() += " after " + std::to_string(g_clearsSoFar()) + " clears";
}
// Records, then does what the test set.
std::function<void(CInstance*)> g_act;
void Act(ZZObjectBase* self, ZZObjectBase* other) {
    Record(self, other);
    if (g_act) g_act(AsInstance(self));
}
RValue* LayerScript(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    const CInstance* i = AsInstance(self);
    g_log.push_back("script " + std::to_string(i->layer) + " " + ((i->flags & INSTANCE_FLAG_ON_LAYER) ? "on" : "off"));
    return result;
}

enum : int32_t { kRecord, kScriptCode, kRecordClears, kAct };
enum : int32_t { kDrawer = 0, kPlain = 1 };

struct Vertex {
    float x, y, z;
    uint32_t colour;
};
struct Draw {
    int32_t topology, stride;
    bool textured;
    std::vector<Vertex> vertices;
};

class RoomDraw : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_log.clear();
        errors_.clear();
        RoomChangeCode = kRoomChange_None;
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Script_layer", LayerScript), kScriptCode);
        EXPECT_EQ(builder_.Code("kvl_Object_o_RecordClears_0", RecordClears), kRecordClears);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Act_0", Act), kAct);
        g_act = nullptr;
        g_clearsSoFar = [] {
            int32_t n = 0;
            for (const RecordCall& c : Rec().Log()) n += c.op == kRecord_ClearColour;
            return n;
        };
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        w.AddScripts({{false, "kvl_Script_layer", kScriptCode, false}});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ASSERT_TRUE(Script_Prepare());
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        World_AddObject(kDrawer, -1, "drawer");
        World_AddObject(kPlain, -1, "plain");
        g_ObjectCount = 2;
        room_ = new CRoom();
        room_->width = 200, room_->height = 100;
        Room_SetCurrent(room_, 0);

        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { errors_.emplace_back(t); }});
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
        ASSERT_TRUE(Start_Frame());
        Graphics_Flush();
        Rec().ClearLog();
        Graphics_SetDrawDepth(0);
    }
    void TearDown() override {
        Graphics_Flush();
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        Error_Install();
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        Background_Clear();
        Sprite_FreeAll();
        RoomChangeCode = kRoomChange_None;
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Object_FreeEventLists();
        WorldReset();
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
        LayerManager_Reset();
        RoomViews_Reset();
    }
    static RecordDevice& Rec() { return *static_cast<RecordDevice*>(GR_D3D_Device); }

    // Object n records the event.
    void Handle(int32_t n, int32_t subtype, int32_t code = kRecord) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        Object_FindByIndex(n)->events.Insert(Event_Key(EVENT_DRAW, subtype), handlers_.back().get());
        Object_BuildEventLists();
    }
    CInstance* Make(int32_t object, CLayer* layer) {
        CInstance* i = room_->CreateInstance(0, 0, object);
        i->flags |= INSTANCE_FLAG_CREATED;
        if (layer) LayerManager_AddInstance(room_, layer, i, 0);
        return i;
    }
    CLayer* Layer(int32_t depth, int32_t space = LAYER_SPACE_ROOM) {
        return LayerManager_AddLayer(room_, depth, "layer", space);
    }
    // Moves the element to the end of its layer's list, past where the
    // manager would keep it.
    static void MoveLast(CLayer* layer, CLayerElement* e) {
        CLayerElementList& l = layer->elements;
        if (l.last == e) return;
        (e->prev ? e->prev->next : l.first) = e->next;
        e->next->prev = e->prev;
        e->prev = l.last;
        e->next = nullptr;
        l.last->next = e;
        l.last = e;
    }

    // A 4 x 4 sprite of one frame on a page of its own.
    int32_t Sprite() {
        static const uint32_t pixels[16] = {};
        const int32_t page = Texture_CreateFromPixels(4, 4, pixels, sizeof pixels, 6, 0);
        entries_.push_back(std::make_unique<TexturePageEntry>(TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)}));
        const int32_t index = Sprite_CreateNew("spr");
        CSprite* s = Sprite_Get(index);
        s->width = s->height = 4;
        s->numFrames = 1;
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
        s->pageEntries[0] = entries_.back().get();
        s->pageEntryCount = 1;
        s->ComputeCullRadius();
        return index;
    }
    CLayerSpriteElement* SpriteAt(CLayer* layer, int32_t sprite, float x) {
        CLayerSpriteElement* e = LayerManager_NewSpriteElement();
        e->sprite = sprite;
        e->x = x;
        LayerManager_AddElement(room_, layer, e, false);
        return e;
    }

    // Every draw since the log was last read.
    std::vector<Draw> Drawn() {
        Graphics_Flush();
        std::vector<Draw> out;
        for (const RecordCall& c : Rec().Log()) {
            if (c.op != kRecord_Draw) continue;
            Draw d{c.arg[0], c.arg[3], c.arg[3] != 16, {}};
            const std::span<const uint8_t> bytes = Rec().DrawnBytes(c);
            for (size_t at = 0; at + size_t(d.stride) <= bytes.size(); at += size_t(d.stride)) {
                Vertex v{};
                const size_t xyz = d.stride == 16 ? 0 : 12, colour = d.stride == 16 ? 12 : 8;
                std::memcpy(&v.x, bytes.data() + at + xyz, 12);
                std::memcpy(&v.colour, bytes.data() + at + colour, 4);
                d.vertices.push_back(v);
            }
            out.push_back(std::move(d));
        }
        Rec().ClearLog();
        return out;
    }
    // The smallest x of each quad (six vertices) drawn, in order.
    std::vector<float> QuadLefts() {
        std::vector<float> lefts;
        for (const Draw& d : Drawn())
            for (size_t q = 0; q + 6 <= d.vertices.size(); q += 6) {
                float left = d.vertices[q].x;
                for (size_t k = 1; k < 6; ++k) left = std::min(left, d.vertices[q + k].x);
                lefts.push_back(left);
            }
        return lefts;
    }

    static inline std::vector<std::string> errors_;
    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    std::vector<std::unique_ptr<TexturePageEntry>> entries_;
    CRoom* room_ = nullptr;
};

const float kView[4] = {0, 0, 200, 100};

TEST_F(RoomDraw, TheLayerWalkEndsAtADeactivatedInstanceOfARoomLayer) {
    std::memcpy(g_RoomDraw.currentDrawRect, kView, sizeof kView);
    const int32_t sprite = Sprite();
    for (int32_t space : {LAYER_SPACE_ROOM, LAYER_SPACE_UI}) {
        LayerManager_ClearLayers(room_);
        CLayer* layer = Layer(0, space);
        CInstance* asleep = Make(kPlain, nullptr);
        room_->activeInstances.Unlink(asleep);
        room_->deactivatedInstances.Append(asleep);
        asleep->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST | INSTANCE_FLAG_DEACTIVATED;
        // Sprites at x 10 and 20 (a room layer puts the later first), the
        // deactivated instance, then a sprite at x 30.
        CLayerSpriteElement* third = SpriteAt(layer, sprite, 30);
        SpriteAt(layer, sprite, 10);
        SpriteAt(layer, sprite, 20);
        LayerManager_AddInstance(room_, layer, asleep, 0);
        MoveLast(layer, third);
        Room_DrawLayers(space == LAYER_SPACE_ROOM ? kLayerMask_View : kLayerMask_Gui);
        if (space == LAYER_SPACE_ROOM)
            EXPECT_EQ(QuadLefts(), (std::vector<float>{20, 10})) << "a room layer";
        else
            EXPECT_EQ(QuadLefts(), (std::vector<float>{10, 20, 30})) << "a UI layer";
    }

    // Instances: the draw event when the object has one, else the sprite; an
    // invisible one neither. Layers outside the mask or invisible are passed.
    LayerManager_ClearLayers(room_);
    Handle(kDrawer, EVENT_DRAW_NORMAL);
    CLayer* layer = Layer(0);
    CInstance* drawer = Make(kDrawer, layer);
    CInstance* plain = Make(kPlain, layer);
    plain->sprite_index = sprite;
    plain->x = 40;
    CInstance* hidden = Make(kPlain, layer);
    hidden->sprite_index = sprite;
    hidden->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE);
    CLayer* invisible = Layer(5);
    invisible->visible = false;
    SpriteAt(invisible, sprite, 50);
    SpriteAt(Layer(6, LAYER_SPACE_UI), sprite, 60);
    Room_DrawLayers(kLayerMask_View);
    EXPECT_EQ(QuadLefts(), (std::vector<float>{40}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"0 " + std::to_string(drawer->id)}));
    EXPECT_TRUE(errors_.empty());
}

// The single-instance shortcut and the walk over the layers reach the same
// instances; the walk is forced by making the layer-script instance.
TEST_F(RoomDraw, BothDrawEventPathsReachTheSameInstances) {
    Handle(kDrawer, EVENT_DRAW_BEGIN);
    struct Case {
        const char* what;
        int32_t instances;       // of the drawer object, each on a layer of its own
        bool layerVisible;
        int32_t space;
        uint32_t addFlags, removeFlags;
        int32_t runs;
    };
    const Case cases[] = {
        {"one instance", 1, true, LAYER_SPACE_ROOM, 0, 0, 1},
        {"its layer invisible", 1, false, LAYER_SPACE_ROOM, 0, 0, 0},
        {"its layer outside the mask", 1, true, LAYER_SPACE_UI, 0, 0, 0},
        {"the instance invisible", 1, true, LAYER_SPACE_ROOM, 0, INSTANCE_FLAG_VISIBLE, 0},
        {"the instance marked for removal", 1, true, LAYER_SPACE_ROOM, INSTANCE_FLAG_DESTROYED, 0, 0},
        {"two instances", 2, true, LAYER_SPACE_ROOM, 0, 0, 2},
        {"two invisible", 2, true, LAYER_SPACE_ROOM, 0, INSTANCE_FLAG_VISIBLE, 0},
    };
    for (bool walk : {false, true}) {
        for (const Case& c : cases) {
            LayerManager_ClearLayers(room_);
            room_->FreeInstances();
            if (walk) LayerManager_EnsureScriptInstance();
            std::vector<int32_t> ids;
            for (int32_t k = 0; k < c.instances; ++k) {
                CLayer* layer = Layer(10 * k, c.space);
                layer->visible = c.layerVisible;
                CInstance* i = Make(kDrawer, layer);
                i->flags = (i->flags | c.addFlags) & ~c.removeFlags;
                ids.push_back(i->id);
            }
            ASSERT_EQ(Object_FindByIndex(kDrawer)->ownInstances.count, c.instances) << c.what;
            // The deeper layer's instance first.
            std::vector<std::string> want;
            for (int32_t k = c.runs - 1; k >= 0; --k) want.push_back("72 " + std::to_string(ids[size_t(k)]));
            g_log.clear();
            Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
            EXPECT_EQ(g_log, want) << c.what << (walk ? ", walking the layers" : ", shortcut");
        }
        LayerManager_Reset();
    }
}

// A draw pass whose handlers change instances or layers meets the instances
// a walk along the layers' elements as they are then meets, whether the pass
// reads the instances it kept from the pass before or follows the elements
// (after a change): four instances on a layer, one on a layer drawn after it.
// A handler that moves its own instance to another layer sends the walk on
// along its own layer, not into the other one's elements.
TEST_F(RoomDraw, ADrawPassMeetsWhatItsHandlersChange) {
    Handle(kDrawer, EVENT_DRAW_BEGIN, kAct);
    Handle(kDrawer, EVENT_DRAW_NORMAL, kAct);
    struct Scene {
        CLayer* first;
        CLayer* later;
        std::vector<CInstance*> made;  // the first layer's in drawing order, then the later layer's
    };
    // What the handler does when it runs on made[n] (each once).
    using Act = std::function<void(Scene&, int32_t n)>;
    struct Case {
        const char* what;
        Act act;
        std::vector<int32_t> want;  // indices into made (5, 6: ones the handlers made)
        int32_t hidden = -1;        // made hidden before the passes
        // The room's drawing, where it differs: it keeps no instances, so it
        // goes on from the element that followed only while that one stands.
        std::vector<int32_t> wantDrawn = {};
    };
    auto move = [this](CInstance* i, CLayer* to) {
        room_->RemoveInstanceFromLayer(i);
        LayerManager_AddInstance(room_, to, i, 0);
    };
    auto on = [](int32_t who, std::function<void(Scene&)> f) -> Act {
        return [who, f](Scene& s, int32_t n) {
            if (n == who) f(s);
        };
    };
    const Case cases[] = {
        {"nothing", on(0, [](Scene&) {}), {0, 1, 2, 3, 4}},
        {"destroys a later one", on(0, [](Scene& s) { Command_InstanceDestroy(s.made[2]); }), {0, 1, 3, 4}},
        {"hides a later one", on(0, [](Scene& s) { s.made[2]->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE); }),
         {0, 1, 3, 4}},
        {"shows a later hidden one", on(0, [](Scene& s) { s.made[2]->flags |= INSTANCE_FLAG_VISIBLE; }),
         {0, 1, 2, 3, 4}, 2},
        {"deactivates a later one", on(0, [](Scene& s) { s.made[2]->Deactivate(); }), {0, 1, 4}},
        {"makes one on its layer (it goes first)",
         on(0, [this](Scene& s) { s.made.push_back(Make(kDrawer, s.first)); }), {0, 1, 2, 3, 4}},
        {"makes one on the later layer",
         on(0, [this](Scene& s) { s.made.push_back(Make(kDrawer, s.later)); }), {0, 1, 2, 3, 5, 4}},
        {"takes a later one off its layer",
         on(0, [this](Scene& s) { room_->RemoveInstanceFromLayer(s.made[2]); }), {0, 1, 3, 4}},
        {"moves a later one to the later layer", on(0, [move](Scene& s) { move(s.made[2], s.later); }),
         {0, 1, 3, 2, 4}},
        {"moves itself to the later layer", on(0, [move](Scene& s) { move(s.made[0], s.later); }),
         {0, 1, 2, 3, 0, 4}},
        {"moves itself and the next one to the later layer",
         on(0,
            [move](Scene& s) {
                move(s.made[0], s.later);
                move(s.made[1], s.later);
            }),
         {0, 2, 3, 1, 0, 4}, -1, {0, 1, 0, 4}},
        {"makes one on its layer, then the next one moves itself",
         [this, move](Scene& s, int32_t n) {
             if (n == 0) s.made.push_back(Make(kDrawer, s.first));
             if (n == 1) move(s.made[1], s.later);
         },
         {0, 1, 2, 3, 1, 4}},
        {"asks for another room", on(0, [](Scene&) { RoomChangeCode = 0; }), {0}},
    };
    struct Pass {
        const char* what;
        int32_t subtype;
        void (*run)();
    };
    const Pass passes[] = {
        {"the Draw Begin pass", EVENT_DRAW_BEGIN,
         [] { Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View); }},
        {"the room's drawing", EVENT_DRAW_NORMAL, [] { Room_DrawLayers(kLayerMask_View); }},
    };
    for (const Pass& pass : passes) {
        for (const Case& c : cases) {
            LayerManager_ClearLayers(room_);
            room_->FreeInstances();
            Scene s{Layer(10), Layer(0), {}};
            // A room layer puts each new instance first.
            s.made.resize(5);
            for (int32_t k = 3; k >= 0; --k) s.made[size_t(k)] = Make(kDrawer, s.first);
            s.made[4] = Make(kDrawer, s.later);
            if (c.hidden >= 0) s.made[size_t(c.hidden)]->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE);
            // Two passes with the lists unchanged before the one whose handlers act.
            pass.run();
            pass.run();
            g_log.clear();
            std::vector<bool> acted(8, false);
            g_act = [&](CInstance* self) {
                const auto at = std::find(s.made.begin(), s.made.end(), self);
                const int32_t n = int32_t(at - s.made.begin());
                if (at == s.made.end() || acted[size_t(n)]) return;
                acted[size_t(n)] = true;
                c.act(s, n);
            };
            pass.run();
            g_act = nullptr;
            RoomChangeCode = kRoomChange_None;
            const bool drawn = pass.subtype == EVENT_DRAW_NORMAL && !c.wantDrawn.empty();
            std::vector<std::string> expected;
            for (int32_t k : drawn ? c.wantDrawn : c.want)
                expected.push_back(std::to_string(pass.subtype) + " " + std::to_string(s.made[size_t(k)]->id));
            EXPECT_EQ(g_log, expected) << c.what << ", " << pass.what;
        }
    }
    EXPECT_TRUE(errors_.empty());
}

// The draw depth tells whether a pass visited a layer: the walk sets it to
// each layer's depth.
TEST_F(RoomDraw, APassThatNobodyHasVisitsNoLayer) {
    CLayer* layer = Layer(40);
    CInstance* gone = Make(kDrawer, layer);
    Make(kPlain, layer);
    Handle(kDrawer, EVENT_DRAW_END);
    struct Case {
        const char* what;
        int32_t subtype;
    };
    const Case cases[] = {
        {"no object has the event", EVENT_DRAW_BEGIN},
        {"its only instance is marked for removal", EVENT_DRAW_END},
    };
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    for (const Case& c : cases) {
        Graphics_SetDrawDepth(7);
        Layers_PerformDrawEvent(kView, EVENT_DRAW, c.subtype, kLayerMask_View);
        EXPECT_EQ(Graphics_GetDrawDepth(), 7) << c.what;
    }
    // With two objects present the walk runs, without layer scripts.
    gone->flags &= ~uint32_t(INSTANCE_FLAG_DESTROYED);
    Handle(kPlain, EVENT_DRAW_END);
    Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_END, kLayerMask_View);
    EXPECT_EQ(Graphics_GetDrawDepth(), 40);
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_EQ(LayerScriptInstance, nullptr);
}

// A begin script given as a script index makes the shared script instance;
// from then on the passes walk the layers and run the layer's scripts too.
TEST_F(RoomDraw, ALayerScriptIndexSwitchesThePassesToTheLayerWalk) {
    Handle(kDrawer, EVENT_DRAW_BEGIN);
    CLayer* layer = Layer(0);
    const int32_t layerId = layer->id;
    CInstance* drawer = Make(kDrawer, layer);
    RValue script;
    RValue_InitReal(&script, 0);
    layer->SetBeginScript(&script);
    const std::string ran = "script " + std::to_string(layerId) + " on";
    const std::string begin = "72 " + std::to_string(drawer->id);

    Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
    EXPECT_EQ(g_log, (std::vector<std::string>{begin})) << "no script instance yet: the shortcut";
    g_log.clear();
    Room_DrawLayers(kLayerMask_View);
    EXPECT_EQ(g_log, (std::vector<std::string>{ran}));
    ASSERT_NE(LayerScriptInstance, nullptr);
    EXPECT_EQ(LayerScriptInstance->layer, -1) << "the layer is set only while the script runs";
    EXPECT_FALSE(LayerScriptInstance->flags & INSTANCE_FLAG_ON_LAYER);
    g_log.clear();
    Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_View);
    EXPECT_EQ(g_log, (std::vector<std::string>{ran, begin}));
    // A script reference (asset_get_index, a pushed reference) runs the
    // script as its index does; -1 and a reference of another kind run nothing.
    struct Case {
        RValue value;
        bool runs;
    } cases[] = {{Kind(KIND_REF, RefValue_Make(REFTYPE_SCRIPT, 0)), true},
                 {Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 0)), false},
                 {Real(-1), false}};
    for (Case& c : cases) {
        layer->SetBeginScript(&c.value);
        g_log.clear();
        Room_DrawLayers(kLayerMask_View);
        EXPECT_EQ(g_log, c.runs ? std::vector<std::string>{ran} : std::vector<std::string>{})
            << RValue_GetKind(&c.value) << " " << c.value.i64;
    }
    EXPECT_TRUE(errors_.empty());
}

// With the room clearing the display, the pre-draw pass clears the window
// just before the first instance that gets the event, and only once.
TEST_F(RoomDraw, ThePreDrawPassClearsBeforeTheFirstInstanceThatGetsTheEvent) {
    Handle(kDrawer, EVENT_DRAW_PRE, kRecordClears);
    for (bool walk : {false, true}) {
        LayerManager_ClearLayers(room_);
        room_->FreeInstances();
        if (walk) LayerManager_EnsureScriptInstance();
        CLayer* layer = Layer(0);
        for (int32_t k = 0; k < (walk ? 2 : 1); ++k) Make(kDrawer, layer);
        std::vector<std::string> want;
        for (const CLayerElement* e = layer->elements.first; e; e = e->next)
            want.push_back("76 " + std::to_string(static_cast<const CLayerInstanceElement*>(e)->instance->id) +
                           " after 1 clears");
        g_log.clear();
        Rec().ClearLog();
        EXPECT_TRUE(Layers_PerformPreDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_PRE, true));
        EXPECT_EQ(g_log, want) << (walk ? "walking the layers" : "shortcut");
        // Without the clear asked for, or with nobody to get the event, none.
        g_log.clear();
        Rec().ClearLog();
        EXPECT_FALSE(Layers_PerformPreDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_PRE, false));
        EXPECT_EQ(g_log.size(), want.size());
        EXPECT_FALSE(Layers_PerformPreDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_POST, true));
        EXPECT_EQ(g_clearsSoFar(), 0);
        LayerManager_Reset();
    }
}

// An element's clip rectangle becomes the scissor (offset by the viewport
// when the room has views), set again only when it changes; an element
// without one brings the full scissor back.
TEST_F(RoomDraw, ElementClipRectanglesSetTheScissorOnlyWhenTheyChange) {
    std::memcpy(g_RoomDraw.currentDrawRect, kView, sizeof kView);
    const int32_t sprite = Sprite();
    struct Clip {
        bool set;
        float rect[4];
    };
    const Clip clips[] = {{true, {0, 0, 9, 9}}, {true, {0, 0, 9, 9}}, {true, {5, 5, 14, 19}}, {false, {}}};
    CLayer* layer = Layer(0);
    for (const Clip& c : clips) {
        CLayerSpriteElement* e = SpriteAt(layer, sprite, 0);
        MoveLast(layer, e);
        if (!c.set) continue;
        e->clipRect = static_cast<float*>(KV_ALLOC(4 * sizeof(float), false));
        std::memcpy(e->clipRect, c.rect, sizeof c.rect);
    }
    for (bool views : {false, true}) {
        room_->viewsEnabled = views;
        Graphics_SetViewport(8, 4, 32, 24);
        int32_t full[4];
        GR_D3D_GetScissor(&full[0], &full[1], &full[2], &full[3]);
        Rec().ClearLog();
        Room_DrawLayers(kLayerMask_View);
        std::vector<std::vector<int32_t>> scissors;
        for (const RecordCall& c : Rec().Log())
            if (c.op == kRecord_SetScissor) scissors.push_back({c.arg[0], c.arg[1], c.arg[2], c.arg[3]});
        const int32_t ox = views ? 8 : 0, oy = views ? 4 : 0;
        EXPECT_EQ(scissors, (std::vector<std::vector<int32_t>>{{ox, oy, 10, 10},
                                                                {5 + ox, 5 + oy, 10, 15},
                                                                {full[0], full[1], full[2], full[3]}}))
            << (views ? "with views" : "without views");
    }
}

TEST_F(RoomDraw, BackgroundElements) {
    std::memcpy(g_RoomDraw.currentDrawRect, kView, sizeof kView);
    CLayer* layer = Layer(0);
    layer->x = 3, layer->y = 5;
    auto* e = static_cast<CLayerBackgroundElement*>(CLayerElementPool_Take(LAYER_ELEMENT_BACKGROUND));
    e->data = new LayerBackgroundData{};
    LayerManager_AddElement(room_, layer, e, false);
    LayerBackgroundData& d = *e->data;
    d.visible = true;
    d.alpha = 0.5f;
    d.blend = 0x123456;

    // Stretched over the room (200 x 100) from the layer's offset, whatever
    // the sprite's origin, which is put back afterwards.
    d.sprite = Sprite();
    d.stretch = true;
    CSprite* s = Sprite_Get(d.sprite);
    s->originX = 2, s->originY = 1;
    Room_DrawLayers(kLayerMask_View);
    std::vector<Draw> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 6u);
    float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const Vertex& v : drawn[0].vertices) {
        box[0] = std::min(box[0], v.x), box[1] = std::min(box[1], v.y);
        box[2] = std::max(box[2], v.x), box[3] = std::max(box[3], v.y);
    }
    EXPECT_FLOAT_EQ(box[0], 3);
    EXPECT_FLOAT_EQ(box[1], 5);
    EXPECT_FLOAT_EQ(box[2], 203);
    EXPECT_FLOAT_EQ(box[3], 105);
    EXPECT_EQ(s->originX, 2);
    EXPECT_EQ(s->originY, 1);

    // Nine-slice sprites are refused, with nothing drawn.
    auto* nine = new CNineSliceData();
    nine->enabled = true;
    s->SetNineSlice(nine);
    Room_DrawLayers(kLayerMask_View);
    EXPECT_TRUE(Drawn().empty());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Background can't draw sprites that have nine-slice drawing enabled\n");

    // Without a sprite the colour fills the viewport. Where that quad would
    // leave its colour as it is in every pixel of the target (blending off,
    // the viewport over the whole target) it is a clear; otherwise four
    // clip-space corners, untextured, the alpha in the top byte. Either way
    // the matrices come back.
    d.sprite = -1;
    float view[16], world[16];
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixWorld, world);
    auto clears = [] {
        std::vector<uint32_t> out;
        for (const RecordCall& c : Rec().Log())
            if (c.op == kRecord_ClearColour) {
                uint32_t word = 0;
                for (int k = 0; k < 4; ++k) word |= uint32_t(std::lround(c.value[k] * 255.0f)) << (8 * k);
                out.push_back(word);
            }
        return out;
    };
    struct Fill {
        const char* what;
        bool blend;
        float alpha;
        bool smallViewport;
        bool cleared;       // else the quad
        uint32_t colour;    // of the clear or of every corner
    };
    const Fill fills[] = {
        {"blending off", false, 0.5f, false, true, 0x7F123456u},
        {"alpha held to 0", false, -2, false, true, 0x00123456u},
        {"alpha held to 255", false, 7, false, true, 0xFF123456u},
        {"a NaN alpha is 0", false, std::nanf(""), false, true, 0x00123456u},
        {"opaque over blending", true, 1, false, true, 0xFF123456u},
        {"translucent over blending", true, 0.5f, false, false, 0x7F123456u},
        {"a viewport short of the target", false, 1, true, false, 0xFF123456u},
    };
    for (const Fill& f : fills) {
        d.alpha = f.alpha;
        g_RenderStateManager.SetRenderState(12, f.blend ? 1 : 0);  // blendenable
        if (f.smallViewport) Graphics_SetViewport(0, 0, 32, 48);
        Rec().ClearLog();
        Room_DrawLayers(kLayerMask_View);
        const std::vector<uint32_t> cleared = clears();
        drawn = Drawn();
        if (f.cleared) {
            EXPECT_EQ(cleared, std::vector<uint32_t>{f.colour}) << f.what;
            EXPECT_TRUE(drawn.empty()) << f.what;
        } else {
            EXPECT_TRUE(cleared.empty()) << f.what;
            ASSERT_EQ(drawn.size(), 1u) << f.what;
            EXPECT_EQ(drawn[0].topology, kPrim_TriangleStrip);
            EXPECT_FALSE(drawn[0].textured);
            ASSERT_EQ(drawn[0].vertices.size(), 4u);
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(drawn[0].vertices[size_t(k)].x, corners[k][0]) << k;
                EXPECT_EQ(drawn[0].vertices[size_t(k)].y, corners[k][1]) << k;
                EXPECT_EQ(drawn[0].vertices[size_t(k)].colour, f.colour) << f.what;
            }
        }
        float after[16];
        Graphics_GetMatrix(kMatrixView, after);
        EXPECT_EQ(std::memcmp(after, view, sizeof after), 0) << f.what;
        Graphics_GetMatrix(kMatrixWorld, after);
        EXPECT_EQ(std::memcmp(after, world, sizeof after), 0) << f.what;
        Graphics_SetViewport(0, 0, 64, 48);
    }
    g_RenderStateManager.SetRenderState(12, 1);
    // An invisible background draws nothing.
    d.visible = false;
    Room_DrawLayers(kLayerMask_View);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(errors_.size(), 1u);
}

// Tilemaps that cannot be drawn are passed over, and the rest of the layer
// still draws.
TEST_F(RoomDraw, TilemapsThatCannotBeDrawnDrawNothing) {
    std::memcpy(g_RoomDraw.currentDrawRect, kView, sizeof kView);
    // The matrices are not a room's view here: culling would leave out the sprite.
    Graphics_SetSpriteCull(false);
    static const uint32_t frames[2] = {0, 1};  // tile 1 shows image 1
    const int32_t resident = Texture_CreateEmpty(32, 16, false, false, 6);
    const int32_t away = Texture_CreateFromPageData(nullptr, 0, false);  // a page still on disk
    TexturePageEntry awayEntry{0, 0, 32, 16, 0, 0, 32, 16, 32, 16, int16_t(away)};
    auto tileset = [&](int32_t texture, int32_t tileWidth, const TexturePageEntry* entry = nullptr) {
        auto* t = new CBackground();
        t->textureId = texture;
        t->pageEntry = reinterpret_cast<const uint8_t*>(entry);
        t->width = 32, t->height = 16;
        t->tileWidth = tileWidth, t->tileHeight = 16;
        t->tileColumns = 2;
        t->tileCount = 2;
        t->frameCount = 1;
        t->frames = reinterpret_cast<const uint8_t*>(frames);
        return Background_Add(t, "ts");
    };
    struct Case {
        const char* what;
        int32_t tileset;
        uint32_t cell;
        size_t quads;  // of the 3 x 2 map
    };
    const Case cases[] = {
        {"a drawable tile", tileset(resident, 16), 1, 6},
        {"no tileset", 99, 1, 0},
        {"tile width 0", tileset(resident, 0), 1, 0},
        {"a texture not resident", tileset(away, 16), 1, 0},
        {"a page not resident", tileset(-1, 16, &awayEntry), 1, 0},
        {"a tile past the tileset", tileset(resident, 16), 5, 0},
        {"a tile far past it", tileset(resident, 16), TILE_INDEX_MASK, 0},
    };
    const int32_t sprite = Sprite();
    for (const Case& c : cases) {
        LayerManager_ClearLayers(room_);
        CLayer* layer = Layer(0);
        auto* map = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
        map->tileset = c.tileset;
        map->width = 3, map->height = 2;
        map->cells = static_cast<uint32_t*>(KV_ALLOC(6 * sizeof(uint32_t), false));
        std::fill_n(map->cells, 6, c.cell);
        LayerManager_AddElement(room_, layer, map, false);
        SpriteAt(layer, sprite, 100);
        MoveLast(layer, layer->elements.first);  // the tilemap first, then the sprite
        Room_DrawLayers(kLayerMask_View);
        const std::vector<float> lefts = QuadLefts();
        ASSERT_FALSE(lefts.empty()) << c.what;
        EXPECT_EQ(lefts.back(), 100) << c.what << ": the sprite after it";
        EXPECT_EQ(lefts.size() - 1, c.quads) << c.what;
    }
    EXPECT_TRUE(errors_.empty());
    Graphics_SetSpriteCull(true);
}

// draw_tile draws at the calling instance's depth limited to +-16000, or, with
// no instance calling, at the draw depth.
TEST_F(RoomDraw, DrawTileTakesTheCallersDepthWithinTheLimits) {
    LayerFunctions_Register();
    static const uint32_t frames[2] = {0, 1};
    auto* t = new CBackground();
    t->textureId = Texture_CreateEmpty(32, 16, false, false, 6);
    t->width = 32, t->height = 16;
    t->tileWidth = t->tileHeight = 16;
    t->tileColumns = 2;
    t->tileCount = 2;
    t->frameCount = 1;
    t->frames = reinterpret_cast<const uint8_t*>(frames);
    const int32_t tileset = Background_Add(t, "ts");
    CInstance* caller = Make(kPlain, nullptr);
    struct Case {
        float depth;
        bool fromInstance;
        bool forced;  // layer_force_draw_depth(true, 50) first
        float z;
    };
    const Case cases[] = {{20000, true, false, 16000}, {-20000, true, false, -16000}, {50, true, false, 50},
                          {20000, false, false, 16000}, {-7, false, false, -7},  {20000, true, true, 50},
                          {-7, false, true, 50}};
    for (const Case& c : cases) {
        std::vector<RValue> force = {Bool(c.forced), Real(50)};
        CallBuiltin("layer_force_draw_depth", force);
        caller->depth = c.fromInstance ? c.depth : 0;
        Graphics_SetDrawDepth(c.fromInstance ? 0 : c.depth);
        std::vector<RValue> args = {Real(tileset), Real(1), Real(0), Real(10), Real(10)};
        const HeldValue result = CallBuiltin("draw_tile", args, c.fromInstance ? caller : nullptr);
        EXPECT_EQ(RealOf(result), -1);
        const std::vector<Draw> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u) << c.depth;
        ASSERT_EQ(drawn[0].vertices.size(), 6u) << c.depth;
        for (const Vertex& v : drawn[0].vertices)
            EXPECT_EQ(v.z, c.z) << c.depth << (c.fromInstance ? " instance" : "") << (c.forced ? " forced" : "");
    }
    g_LayerForcedDepth = LayerForcedDepth{};
    EXPECT_TRUE(errors_.empty());
}

// The forced draw depth replaces each layer's depth in the room drawing and
// the drawing depth of draw_tilemap; a layer's shader is set while it draws.
TEST_F(RoomDraw, TheForcedDepthAndTheLayersShaderReachTheRoomDrawing) {
    LayerFunctions_Register();
    std::memcpy(g_RoomDraw.currentDrawRect, kView, sizeof kView);
    static const uint32_t frames[2] = {0, 1};
    auto* t = new CBackground();
    t->textureId = Texture_CreateEmpty(32, 16, false, false, 6);
    t->width = 32, t->height = 16;
    t->tileWidth = t->tileHeight = 16;
    t->tileColumns = 2;
    t->tileCount = 2;
    t->frameCount = 1;
    t->frames = reinterpret_cast<const uint8_t*>(frames);
    const int32_t tileset = Background_Add(t, "ts");
    CLayer* layer = Layer(40);
    auto* map = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
    map->tileset = tileset;
    map->width = map->height = 1;
    map->cells = static_cast<uint32_t*>(KV_ALLOC(sizeof(uint32_t), false));
    map->cells[0] = 1;
    const int32_t id = LayerManager_AddElement(room_, layer, map, false);
    struct Case {
        bool forced;
        float z;
    };
    for (const Case c : {Case{false, 40}, Case{true, -300}}) {
        std::vector<RValue> force = {Bool(c.forced), Real(-300)};
        CallBuiltin("layer_force_draw_depth", force);
        Room_DrawLayers(kLayerMask_View);
        const std::vector<Draw> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        for (const Vertex& v : drawn[0].vertices) EXPECT_EQ(v.z, c.z) << (c.forced ? "forced" : "the layer's");
    }
    // draw_tilemap takes the forced depth over the drawing depth.
    layer->visible = false;
    Graphics_SetDrawDepth(12);
    std::vector<RValue> args = {Real(id), Real(0), Real(0)};
    CallBuiltin("draw_tilemap", args);
    const std::vector<Draw> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    for (const Vertex& v : drawn[0].vertices) EXPECT_EQ(v.z, -300);
    g_LayerForcedDepth = LayerForcedDepth{};
    EXPECT_TRUE(errors_.empty());
    // No shader table here: the index the layer holds is refused as shader_set
    // refuses it, which shows the drawing sets it.
    layer->visible = true;
    layer->shaderId = 3;
    Room_DrawLayers(kLayerMask_View);
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), "Illegal shader handle");
    errors_.clear();
    Graphics_SetSpriteCull(true);
}

// An effect layer's host hears "layer_begin" and "layer_end" around the
// instances' draw event, with the pass's subtype, whichever path the pass
// takes: the shortcut for a single instance or the walk over the layers.
void HostHook(const char* which, RValue* args) {
    g_log.push_back(std::string(which) + " " + std::to_string(g_ErrorContext.eventSubtype) + " " +
                    std::to_string(RValue_ToInt32(&args[0])));
}
void HostBegin(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { HostHook("begin", args); }
void HostEnd(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { HostHook("end", args); }

TEST_F(RoomDraw, AnEffectLayersHooksWrapItsDrawEventsOnBothPaths) {
    Handle(kDrawer, EVENT_DRAW_END);
    for (bool walk : {false, true}) {
        LayerManager_ClearLayers(room_);
        room_->FreeInstances();
        CLayer* layer = Layer(10);
        const int32_t layerId = layer->id;
        ZZObjectBase* host;
        JS_NewStruct(&host);
        GC_PushRoot(host);
        host->AddObjectByName("layer_begin", JS_NewFunction(HostBegin, 1, false));
        host->AddObjectByName("layer_end", JS_NewFunction(HostEnd, 1, false));
        auto* fx = new EffectInstance(host, EffectsManager_FindOrAddKind("effect_probe"));
        GC_PopRoots(1);
        RValue value;
        RValue_InitObject(&value, fx);
        layer->SetFilterEffect(&value);
        CInstance* drawer = Make(kDrawer, layer);
        // The walk: a second drawer on a plain layer below.
        CInstance* other = walk ? Make(kDrawer, Layer(20)) : nullptr;
        g_log.clear();
        Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_END, kLayerMask_View);
        std::vector<std::string> want;
        if (other) want.push_back("73 " + std::to_string(other->id));
        want.push_back("begin 73 " + std::to_string(layerId));
        want.push_back("73 " + std::to_string(drawer->id));
        want.push_back("end 73 " + std::to_string(layerId));
        EXPECT_EQ(g_log, want) << (walk ? "walking the layers" : "the shortcut");
        // Switched off, the layer's effect hears nothing.
        layer->fxEnabled = false;
        g_log.clear();
        Layers_PerformDrawEvent(kView, EVENT_DRAW, EVENT_DRAW_END, kLayerMask_View);
        EXPECT_EQ(g_log.size(), walk ? 2u : 1u);
        RValue none;
        none.i64 = 0, none.flags = 0, none.kind = KIND_UNDEFINED;
        layer->SetFilterEffect(&none);
    }
    EXPECT_TRUE(errors_.empty());
    EffectsManager_FreeKinds();
}

}  // namespace
