// Where the layout puts a UI layer's elements: one GUI layer over a room,
// one panel per case holding one sprite element of a 32 x 16 sprite, laid
// out in the room's 600 x 100 rectangle, then each room element read back.
#include <cmath>

#include "runner/data/wad.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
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
    void TearDown() override {
        if (CRoom* room = Room_Current()) {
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
    ASSERT_TRUE(ScriptWad_Load({"exit.i"}, 0, &image_, [&](CWadWriter& w) {
        const uint32_t tpag = w.AddPageEntries(std::vector<WadPageEntry>(1));
        WadSprite s;
        s.name = "spr";
        s.width = 32, s.height = 16;
        s.bboxRight = 31, s.bboxBottom = 15;
        s.frames = {0};
        w.AddSprites({s}, tpag);
        w.AddUILayers(layers);
    }));
    const WadChunk* sprt = Wad_FindKeptChunk(Wad_MakeTag("SPRT"));
    ASSERT_TRUE(sprt && Sprite_Load(sprt->payload, sprt->length, image_.data(), uint32_t(image_.size()),
                                    TPE_FromFileOffset));
    CRoom* room = Room_GetLive(0, true);
    ASSERT_NE(room, nullptr);
    room->width = 600, room->height = 100;
    Room_SetCurrent(room, 0);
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

}  // namespace
