// Where the layout puts a UI layer's elements: one GUI layer over a room,
// one panel per case holding one element (sprite elements and instances of
// a 32 x 16 sprite, texts), laid out in the room's rectangle, then each room
// element read back; and the rectangle view-space layers are laid out in.
#include <cmath>

#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/ui/ui_elements.h"
#include "ui/ui_fixture.h"

namespace {

using kv::uilayer::UILayer;

struct Case {
    const char* what;
    WadUIElementFlex flex;
    int32_t x = 0, y = 0;  // the element's offsets
    bool clip = false;     // the panel clips its content
    // What the room element shows: position, scale, clip rectangle (or none).
    float ex, ey, sx, sy;
    std::vector<float> clipRect;
    std::vector<float> tileArea;
};

WadUIElementFlex Flex(int32_t anchor, bool sw, bool sh, bool keep, bool th = false, bool tv = false) {
    WadUIElementFlex f;
    f.anchor = anchor;
    f.stretchWidth = sw;
    f.stretchHeight = sh;
    f.keepAspect = keep;
    f.tileHorizontal = th;
    f.tileVertical = tv;
    return f;
}

class Placement : public UIFixture {
protected:
    // The layers over the current room of that width (100 high), with the
    // 32 x 16 sprite and an object drawn with it.
    void LoadRoom(const std::vector<WadUILayer>& layers, int32_t width, CRoom** room) {
        ASSERT_TRUE(ScriptWad_Load({"exit.i"}, 0, &image_, [&](CWadWriter& w) {
            const uint32_t tpag = w.AddPageEntries(std::vector<WadPageEntry>(1));
            WadSprite s;
            s.name = "spr";
            s.width = 32, s.height = 16;
            s.bboxRight = 31, s.bboxBottom = 15;
            s.frames = {0};
            w.AddSprites({s}, tpag);
            WadObject o;
            o.name = "obj_badge";
            o.sprite = 0;
            w.AddObjects({o});
            w.AddUILayers(layers);
        }));
        const WadChunk* sprt = Wad_FindKeptChunk(Wad_MakeTag("SPRT"));
        ASSERT_TRUE(sprt && Sprite_Load(sprt->payload, sprt->length, image_.data(), uint32_t(image_.size()),
                                        TPE_FromFileOffset));
        *room = Room_GetLive(0, true);
        ASSERT_NE(*room, nullptr);
        (*room)->width = width, (*room)->height = 100;
        Room_SetCurrent(*room, 0);
    }
    void TearDown() override {
        if (Room_Current()) {
            kv::uilayer::UILayer_FreeAll();
            Room_SetCurrent(nullptr, -1);
            Room_DeleteLive(0);
        }
        Sprite_FreeAll();
        UIFixture::TearDown();
    }
};

TEST_F(Placement, SpriteElementsInTheirPanels) {
    // Each panel is 100 x 100 at x = 100 * k in a row (the rectangle's inclusive
    // right edge is left + width - 1).
    const Case cases[] = {
        {"top left, natural size", Flex(0, false, false, false), 0, 0, false, 0, 0, 1, 1, {}, {0, 0, 100, 100}},
        {"stretched with keep-aspect: 100 x 50, scale from the sprite", Flex(0, true, true, true), 0, 0, false, 100, 0,
         100.0f / 32, 50.0f / 16, {}, {100, 0, 100, 100}},
        {"middle centre (anchor 4) with offsets", Flex(4, false, false, false), 3, -2, false, 253, 48, 1, 1, {},
         {200, 0, 100, 100}},
        {"bottom right (anchor 8)", Flex(8, false, false, false), 0, 0, false, 399, 99, 1, 1, {}, {300, 0, 100, 100}},
        {"a clipping panel clips to its inclusive rectangle", Flex(0, false, false, false), 0, 0, true, 400, 0, 1, 1,
         {400, 0, 499, 99}, {400, 0, 100, 100}},
        {"tiled across: the element's rectangle across, the layer's down", Flex(0, false, false, false, true, false),
         0, 0, false, 500, 0, 1, 1, {500, 0, 599, 100}, {500, 0, 100, 100}},
    };
    std::vector<WadUILayer> layers(1);
    layers[0].name = "hud";
    layers[0].props.flexDirection = 2;
    for (const Case& c : cases) {
        WadUINode panel;
        panel.lengths[0] = {100, 1};
        panel.lengths[1] = {100, 1};
        panel.clip = c.clip;
        WadUINode sprite;
        sprite.type = 5;
        sprite.asset = 0;
        sprite.x = c.x;
        sprite.y = c.y;
        sprite.flex = c.flex;
        panel.children.push_back(sprite);
        layers[0].children.push_back(panel);
    }
    // After the cases, a panel with a text element at offsets (5, 7).
    WadUINode textPanel;
    textPanel.lengths[0] = {100, 1};
    textPanel.lengths[1] = {100, 1};
    WadUINode text;
    text.type = 6;
    text.text = "score";
    text.x = 5, text.y = 7;
    textPanel.children.push_back(text);
    layers[0].children.push_back(textPanel);
    CRoom* room = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadRoom(layers, 600, &room));
    kv::uilayer::UILayer_StartRoom();
    UILayer* hud = kv::uilayer::UILayer_At(0);
    ASSERT_NE(hud->roomLayer, nullptr);
    // A second room start makes no second room layer.
    CLayer* madeFirst = hud->roomLayer;
    kv::uilayer::UILayer_StartRoom();
    EXPECT_EQ(hud->roomLayer, madeFirst);
    int32_t uiLayers = 0;
    for (CLayer* l = room->layers.first; l; l = l->next) uiLayers += l->space == LAYER_SPACE_UI;
    EXPECT_EQ(uiLayers, 1);
    EXPECT_EQ(hud->roomLayer->space, LAYER_SPACE_UI);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const kv::uilayer::UILayerContainer* panel = FlexNode_GetContainer(hud->node->Child(k));
        const int32_t id = panel->elements[0]->roomElementId;
        auto* e = static_cast<CLayerSpriteElement*>(LayerManager_GetElementById(room, id));
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_FLOAT_EQ(e->x, c.ex) << c.what;
        EXPECT_FLOAT_EQ(e->y, c.ey) << c.what;
        EXPECT_FLOAT_EQ(e->xscale, c.sx) << c.what;
        EXPECT_FLOAT_EQ(e->yscale, c.sy) << c.what;
        EXPECT_EQ(std::vector<float>(e->tileArea, e->tileArea + 4), c.tileArea) << c.what;
        if (c.clipRect.empty()) EXPECT_EQ(e->clipRect, nullptr) << c.what;
        else EXPECT_EQ(std::vector<float>(e->clipRect, e->clipRect + 4), c.clipRect) << c.what;
    }
    // A second layout (every frame lays out again) moves nothing: the
    // offsets stay the element's own.
    const float gui[4] = {0, 0, 600, 100};
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    const int32_t id = FlexNode_GetContainer(hud->node->Child(2))->elements[0]->roomElementId;
    auto* e = static_cast<CLayerSpriteElement*>(LayerManager_GetElementById(room, id));
    EXPECT_FLOAT_EQ(e->x, 253);
    EXPECT_FLOAT_EQ(e->y, 48);
    // A script's move of a placed element lays its layer out first (here with
    // the layer's new x offset of 50), keeps that place until the next layout
    // and takes the move as the element's offset there.
    hud->xOffset = 50;
    Call("layer_sprite_x", {Real(id), Real(260)});
    EXPECT_FLOAT_EQ(e->x, 303);
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    EXPECT_FLOAT_EQ(e->x, 260);
    hud->xOffset = 0;
    Call("layer_sprite_x", {Real(id), Real(253)});
    Call("layer_sprite_y", {Real(id), Real(40)});
    EXPECT_FLOAT_EQ(e->y, 48);
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    EXPECT_FLOAT_EQ(e->x, 253);
    EXPECT_FLOAT_EQ(e->y, 40);
    Call("layer_sprite_y", {Real(id), Real(48)});
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    // A text element likewise, and its scale waits for the next layout too.
    const int32_t textId = FlexNode_GetContainer(hud->node->Child(6))->elements[0]->roomElementId;
    auto* t = static_cast<CLayerTextElement*>(LayerManager_GetElementById(room, textId));
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->x, 605);
    EXPECT_FLOAT_EQ(t->y, 7);
    Call("layer_text_x", {Real(textId), Real(650)});
    EXPECT_FLOAT_EQ(t->x, 605);
    Call("layer_text_xscale", {Real(textId), Real(2)});
    EXPECT_FLOAT_EQ(t->xscale, 1);
    Call("layer_text_y", {Real(textId), Real(20)});
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    EXPECT_FLOAT_EQ(t->x, 650);
    EXPECT_FLOAT_EQ(t->y, 20);
    EXPECT_FLOAT_EQ(t->xscale, 2);
    // Display none on a panel hides its elements; flex again shows them.
    RValue panelHandle{};
    FlexNode_MakeHandle(&panelHandle, hud->node->Child(2));
    Call("flexpanel_node_style_set_display", {panelHandle, Real(1)});
    EXPECT_FALSE(e->enabled);
    Call("flexpanel_node_style_set_display", {panelHandle, Real(0)});
    EXPECT_TRUE(e->enabled);
    // A panel a script makes from a struct and inserts gets its room elements
    // and is laid out at once, in the GUI rectangle.
    RValue root{};
    FlexNode_MakeHandle(&root, hud->node);
    HeldValue made = Call("flexpanel_create_node",
                          {Str(R"({"width":100,"height":100,"layerElements":[{"type":"Sprite","spriteIndex":0,)"
                               R"("flexAnchor":"BottomRight","spriteScaleX":2}]})")});
    ASSERT_EQ(raised, "");
    Call("flexpanel_node_insert_child", {root, made, Real(6)});
    ASSERT_EQ(raised, "");
    const kv::uilayer::UILayerContainer* inserted = FlexNode_GetContainer(hud->node->Child(6));
    auto* m = static_cast<CLayerSpriteElement*>(LayerManager_GetElementById(room, inserted->elements[0]->roomElementId));
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->x, 699);
    EXPECT_FLOAT_EQ(m->y, 99);
    EXPECT_FLOAT_EQ(m->xscale, 2);
    // A subtree inserted below a panel whose elements have orders takes
    // orders just below the panel's largest (10): its own 5 become 9.
    RValue first{};
    FlexNode_MakeHandle(&first, hud->node->Child(0));
    HeldValue sub = Call("flexpanel_create_node",
                         {Str(R"({"layerElements":[{"type":"Sprite","spriteIndex":0,"elementOrder":5}]})")});
    Call("flexpanel_node_insert_child", {first, sub, Real(0)});
    ASSERT_EQ(raised, "");
    EXPECT_EQ(FlexNode_GetContainer(hud->node->Child(0)->Child(0))->elements[0]->elementOrder, 9);
    // Entries with an asset to name: keys of another kind and anchors that
    // are no names are refused.
    struct Bad {
        const char* json;
        const char* message;
    };
    const Bad bad[] = {
        {R"({"layerElements":[{"type":"Sprite","spriteIndex":0,"instanceId":1}]})",
         "Unknown property 'instanceId' in flexpanel element data"},
        {R"({"layerElements":[{"type":"Sprite","spriteIndex":0,"flexAnchor":4}]})",
         "Invalid enum constant '4' in flexpanel struct"},
        {R"({"layerElements":[{"type":"Sprite","spriteIndex":1}]})", "invalid reference to (sprite) - requested 1"},
    };
    for (const Bad& b : bad) {
        Call("flexpanel_create_node", {Str(b.json)});
        EXPECT_NE(raised.find(b.message), std::string::npos) << b.json << ": " << raised;
    }
    // A view-space pass leaves a GUI-space layer alone.
    hud->laidOutOnce = true;
    const float elsewhere[4] = {1000, 1000, 1400, 1100};
    kv::uilayer::UILayer_LayoutAll(elsewhere, LAYER_SPACE_UI_FIXED);
    EXPECT_FLOAT_EQ(e->x, 253);
}

// The size of view-space layout: the first visible view's camera, else its
// surface, else its port; the room's without views.
TEST_F(Placement, ViewRectangleFromTheFirstVisibleView) {
    ASSERT_TRUE(Load());
    CRoom* room = Room_GetLive(0, true);
    ASSERT_NE(room, nullptr);
    room->width = 600, room->height = 100;
    Room_SetCurrent(room, 0);
    Display_SetBackend(kGfxBackend_Record);
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
    const auto rect = [] {
        float r[4];
        kv::uilayer::UILayer_ViewRect(r);
        return std::vector<float>(r, r + 4);
    };
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 600, 100})) << "views not enabled";
    room->viewsEnabled = true;
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 600, 100})) << "no visible view";
    room->views[1].visible = true;
    room->views[1].cameraId = -1;
    room->views[1].portWidth = 320, room->views[1].portHeight = 200;
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 320, 200})) << "the port";
    const int32_t surface = Surface_Create(40, 30, -1, 6);
    ASSERT_GE(surface, 0);
    room->views[1].surfaceId = surface;
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 40, 30})) << "the view's surface";
    room->views[1].surfaceId = surface + 1;
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 320, 200})) << "a surface that does not exist";
    room->views[1].surfaceId = surface;
    CCamera* c = g_CameraManager.CreateCamera();
    c->viewWidth = 160, c->viewHeight = 90;
    room->views[1].cameraId = c->GetID();
    EXPECT_EQ(rect(), (std::vector<float>{0, 0, 160, 90})) << "the camera";
    g_CameraManager.Reset();
    Surface_Shutdown();
    Graphics_Shutdown();
    Texture_FreeAll();
    Display_SetBackend(kGfxBackend_GL);
}

// Text and instance elements placed as sprites are: one panel of 100 x 100
// per row, the 32 x 16 sprite drawn by the instances' object.
TEST_F(Placement, TextAndInstanceElementsInTheirPanels) {
    struct Row {
        const char* what;
        uint32_t type;  // 6 text, 3 instance
        WadUIElementFlex flex;
        int32_t x = 0, y = 0;
        bool clip = false;
        float ex, ey, sx, sy;  // relative to the panel's left edge
        std::vector<float> clipRect;
    };
    const Row rows[] = {
        {"text, middle centre (anchor 4) with offsets", 6, Flex(4, false, false, false), 3, -2, false, 53, 48, 1, 1, {}},
        {"text, bottom right (anchor 8)", 6, Flex(8, false, false, false), 0, 0, false, 99, 99, 1, 1, {}},
        {"text in a clipping panel", 6, Flex(0, false, false, false), 4, 5, true, 4, 5, 1, 1, {0, 0, 99, 99}},
        {"instance stretched with keep-aspect: 100 x 50, centred down", 3, Flex(0, true, true, true), 0, 0, false, 0,
         25, 100.0f / 32, 50.0f / 16, {}},
        {"instance stretched across with keep-aspect: the height follows, centred", 3, Flex(0, true, false, true), 0, 0,
         false, 0, 25, 100.0f / 32, 100.0f / 32, {}},
        {"instance, bottom right (anchor 8) with offsets", 3, Flex(8, false, false, false), -1, -2, false, 98, 97, 1, 1,
         {}},
        {"instance in a clipping panel", 3, Flex(0, false, false, false), 0, 0, true, 0, 0, 1, 1, {0, 0, 99, 99}},
    };
    std::vector<WadUILayer> layers(1);
    layers[0].name = "hud";
    layers[0].props.flexDirection = 2;
    for (const Row& r : rows) {
        WadUINode panel;
        panel.lengths[0] = {100, 1};
        panel.lengths[1] = {100, 1};
        panel.clip = r.clip;
        WadUINode element;
        element.type = r.type;
        element.asset = 0;
        element.text = "score";
        element.x = r.x, element.y = r.y;
        element.flex = r.flex;
        panel.children.push_back(element);
        layers[0].children.push_back(panel);
    }
    CRoom* room = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadRoom(layers, 700, &room));
    kv::uilayer::UILayer_StartRoom();
    UILayer* hud = kv::uilayer::UILayer_At(0);
    ASSERT_NE(hud->roomLayer, nullptr);
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        const float left = 100.0f * float(k);
        const kv::uilayer::UILayerElement* element = FlexNode_GetContainer(hud->node->Child(k))->elements[0].get();
        CLayerElement* re = LayerManager_GetElementById(room, element->roomElementId);
        ASSERT_NE(re, nullptr) << r.what;
        float x, y, sx, sy;
        if (r.type == 6) {
            auto* t = static_cast<CLayerTextElement*>(re);
            x = t->x, y = t->y, sx = t->xscale, sy = t->yscale;
        } else {
            CInstance* i = Instance_FindById(static_cast<const kv::uilayer::UILayerInstance*>(element)->createdId);
            ASSERT_NE(i, nullptr) << r.what;
            x = i->x, y = i->y, sx = i->image_xscale, sy = i->image_yscale;
        }
        EXPECT_FLOAT_EQ(x, left + r.ex) << r.what;
        EXPECT_FLOAT_EQ(y, r.ey) << r.what;
        EXPECT_FLOAT_EQ(sx, r.sx) << r.what;
        EXPECT_FLOAT_EQ(sy, r.sy) << r.what;
        if (r.clipRect.empty()) {
            EXPECT_EQ(re->clipRect, nullptr) << r.what;
        } else {
            ASSERT_NE(re->clipRect, nullptr) << r.what;
            EXPECT_EQ(std::vector<float>(re->clipRect, re->clipRect + 4),
                      (std::vector<float>{left + r.clipRect[0], r.clipRect[1], left + r.clipRect[2], r.clipRect[3]}))
                << r.what;
        }
    }
    // Every frame lays out again: an instance's offsets do not drift.
    const float gui[4] = {0, 0, 700, 100};
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    const auto* stretched = static_cast<const kv::uilayer::UILayerInstance*>(
        FlexNode_GetContainer(hud->node->Child(3))->elements[0].get());
    EXPECT_FLOAT_EQ(Instance_FindById(stretched->createdId)->y, 25);
}

}  // namespace
