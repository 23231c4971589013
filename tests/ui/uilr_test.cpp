// The UILR chunk read into UI layers: one small two-layer fixture with nested
// panels and all four element kinds, its element orders and styles as the
// flexpanel builtins read them back, and the damage the reader refuses.
#include <cstring>

#include "runner/core/buffer.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "ui/ui_fixture.h"

namespace {

using kv::uilayer::UILayer;
using kv::uilayer::UILayer_At;
using kv::uilayer::UILayer_Count;

WadUINode Element(uint32_t type, int32_t asset) {
    WadUINode n;
    n.type = type;
    n.asset = asset;
    if (type == 6) n.text = "score";
    return n;
}

// Layer "hud" (GUI): a sprite, a panel holding a text, a panel with an
// instance, and a sequence; an empty child offset; a last sprite. Layer
// "world" (view space): one sprite.
std::vector<WadUILayer> Fixture() {
    WadUILayer hud;
    hud.name = "hud";
    hud.space = 1;
    hud.props.flexDirection = 2;  // row
    hud.props.padding[0] = {8, 1};
    hud.props.rowGap = 3;
    hud.children.push_back(Element(5, 0));
    WadUINode panel;
    panel.name = "bar";
    panel.lengths[0] = {50, 2};   // width 50%
    panel.lengths[1] = {0, 3};    // height auto
    panel.margins[2] = {4, 1};    // margin top
    panel.clip = true;
    panel.flexGrow = 2;
    panel.props.justifyContent = 1;
    panel.children.push_back(Element(6, 0));
    WadUINode inner;
    inner.name = "inner";
    inner.lengths[2] = {10, 1};  // min width
    inner.lengths[2 + 0] = {10, 1};
    inner.children.push_back(Element(3, 0));
    panel.children.push_back(inner);
    panel.children.push_back(Element(4, 0));
    hud.children.push_back(panel);
    WadUINode none;
    none.empty = true;
    hud.children.push_back(none);
    hud.children.push_back(Element(5, 1));
    WadUILayer world;
    world.name = "world";
    world.space = 2;
    world.visible = false;
    world.children.push_back(Element(5, 2));
    return {hud, world};
}

class Uilr : public UIFixture {
protected:
    // Loads an image holding the layers, changed by `poke` (payload offset in
    // the image, bytes) first; false with the loader's message in error.
    bool LoadChanged(const std::vector<WadUILayer>& layers,
                     const std::function<void(uint32_t, std::vector<uint8_t>&)>& poke) {
        CWadWriter w;
        WadHeader h;
        h.rooms = {0};
        w.AddHeader(h);
        w.AddUILayers(layers);
        std::vector<WadRoom> rooms(1);
        rooms[0].name = "r0";
        w.AddRooms(rooms);
        WadImage built = w.Build();
        image_ = built.bytes;
        if (poke) poke(built.Find("UILR")->payload, image_);
        Wad_SetLoadSteps({.registerBuiltins = true});
        Wad_SetImage(image_.data(), uint32_t(image_.size()));
        const bool ok = RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) && Runner_ReadHeaderChunks() &&
                        LoadGameData();
        error = Wad_LastError();
        return ok;
    }
    static uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

    std::string error;
};

TEST_F(Uilr, TwoLayersWithTheirElementOrdersAndStyles) {
    ASSERT_TRUE(Load(Fixture()));
    ASSERT_EQ(UILayer_Count(), 2);
    UILayer* hud = UILayer_At(0);
    EXPECT_EQ(hud->name, "hud");
    EXPECT_EQ(hud->space, 1);
    EXPECT_FALSE(UILayer_At(1)->visible);
    RValue h{};
    FlexNode_MakeHandle(&h, hud->node);
    const std::string s = Json(Call("flexpanel_node_get_struct", {h}));
    EXPECT_NE(s.find(R"("flexDirection":"row")"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("paddingLeft":8.0)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("gapRow":3.0)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("name":"hud")"), std::string::npos) << s;
    // The panel's style as the record gave it, its clip flag among its elements.
    EXPECT_NE(s.find(R"("clipContent":true)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("flexGrow":2.0,)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("justifyContent":"center")"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("marginTop":4.0)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("name":"bar")"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("width":"50%")"), std::string::npos) << s;
    EXPECT_NE(s.find(R"("minWidth":10.0,"name":"inner")"), std::string::npos) << s;
    // Orders 10, 20, ... in depth-first chunk order: the panel's subtree is
    // numbered where the panel stands, the empty offset takes none.
    auto orders = [](const kv::uilayer::UILayerContainer* c) {
        std::string o;
        for (const auto& e : c->elements) o += std::to_string(e->elementOrder) + " ";
        return o;
    };
    const FlexNode* bar = hud->node->Child(0);
    EXPECT_EQ(orders(hud), "10 50 ");
    EXPECT_EQ(orders(FlexNode_GetContainer(bar)), "20 40 ");
    EXPECT_EQ(orders(FlexNode_GetContainer(bar->Child(0))), "30 ");
    EXPECT_NE(s.find(R"("textText":"score")"), std::string::npos) << s;
    // The next layer starts again at 10.
    ASSERT_EQ(UILayer_At(1)->elements.size(), 1u);
    EXPECT_EQ(UILayer_At(1)->elements[0]->elementOrder, 10);
    // The root node of a UI layer cannot be deleted by a script.
    Call("flexpanel_delete_node", {h});
    EXPECT_EQ(raised, "The root node of a UI layer cannot be deleted");
    // A count of 0 gives no layer.
    kv::uilayer::UILayer_Forget();
    FlexNode_FreeAll();
}

// The UI layers' instances for a debugger: the count, then a record for the
// instance node that has creation code.
TEST_F(Uilr, Serialise) {
    IBuffer empty(16, BUFFER_GROW, 1);
    kv::uilayer::UILayer_Serialise(&empty, 0, nullptr);
    EXPECT_EQ(empty.position, 4u);
    EXPECT_EQ(Get32(std::vector<uint8_t>(empty.data, empty.data + 4), 0), 0u);
    std::vector<WadUILayer> layers = Fixture();
    WadUINode coded = Element(3, 2);
    coded.creationCode = 0;
    layers[1].children.push_back(coded);
    ASSERT_TRUE(Load(layers));
    IBuffer b(16, BUFFER_GROW, 1);
    kv::uilayer::UILayer_Serialise(&b, 5, [](int32_t place) { return place == 5 ? "badge" : nullptr; });
    const std::vector<uint8_t> bytes(b.data, b.data + b.position);
    ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 4 + 6 + 4);
    EXPECT_EQ(Get32(bytes, 0), 1u);   // the fixture's other instance has no code
    EXPECT_EQ(Get32(bytes, 4), 0u);   // code index 0
    EXPECT_EQ(Get32(bytes, 16), 6u);  // "badge" and its NUL
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 20)), "badge");
    EXPECT_EQ(Get32(bytes, 26), 2u);  // the object index
}

TEST_F(Uilr, AnEmptyChunkGivesNoLayer) {
    ASSERT_TRUE(LoadChanged({}, {}));
    EXPECT_EQ(UILayer_Count(), 0);
}

// Damage the reader refuses: the load fails with a message naming UILR.
TEST_F(Uilr, DamagedChunksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::vector<WadUILayer>&)> layers;
        std::function<void(uint32_t, std::vector<uint8_t>&)> poke;
        const char* message;
    };
    auto node = [](uint32_t type) {
        return [type](std::vector<WadUILayer>& l) {
            WadUINode n;
            n.type = type;
            l[0].children.push_back(n);
        };
    };
    auto nothing = [](std::vector<WadUILayer>&) {};
    const uint32_t kFar = 0x7FFFFFF0u;
    const Case cases[] = {
        {"a UI layer below the root", node(0), {}, "unexpected type 0"},
        {"node type 2", node(2), {}, "unexpected type 2"},
        {"node type 7", node(7), {}, "unexpected type 7"},
        {"a root that is a panel", [](std::vector<WadUILayer>& l) { l[0].type = 1; }, {},
         "root entry 0 is a node of type 1"},
        {"a root offset past the chunk", nothing, [&](uint32_t p, std::vector<uint8_t>& b) { Put32(b, p + 4, kFar); },
         "outside the chunk"},
        {"a count larger than the chunk", nothing,
         [&](uint32_t p, std::vector<uint8_t>& b) { Put32(b, p, 0x40000000u); }, "too short for its count"},
        {"a properties offset past the chunk", nothing,
         [&](uint32_t p, std::vector<uint8_t>& b) { Put32(b, Get32(b, p + 4) + 4, kFar); }, "outside the chunk"},
        {"a child count past the chunk", node(5),
         [&](uint32_t p, std::vector<uint8_t>& b) { Put32(b, Get32(b, p + 4) + 8, 0x3FFFFFFFu); }, "more than lie inside"},
        {"a child count one past the chunk", node(5),
         [&](uint32_t p, std::vector<uint8_t>& b) { Put32(b, Get32(b, p + 4) + 8, 0x01000000u); }, "outside the chunk"},
        {"a panel that contains itself", node(1),
         [&](uint32_t p, std::vector<uint8_t>& b) {
             const uint32_t layer = Get32(b, p + 4), panel = Get32(b, layer + 12);
             // The panel gets one child: itself.
             Put32(b, panel + 8, 1);
             Put32(b, panel + 12, panel);
         },
         "contains itself"},
        {"a name past the file", nothing,
         [&](uint32_t p, std::vector<uint8_t>& b) {
             Put32(b, Get32(b, Get32(b, p + 4) + 4), uint32_t(b.size()));
         },
         "has no end inside the data file"},
        {"a layer's flex direction of 4", [](std::vector<WadUILayer>& l) { l[0].props.flexDirection = 4; }, {},
         "flex direction 4 at offset"},
        {"a panel's align items of 9",
         [](std::vector<WadUILayer>& l) {
             WadUINode n;
             n.props.alignItems = 9;
             l[0].children.push_back(n);
         },
         {}, "align items 9"},
        {"a panel's width in unit 4",
         [](std::vector<WadUILayer>& l) {
             WadUINode n;
             n.lengths[0] = {5, 4};
             l[0].children.push_back(n);
         },
         {}, "length unit 4"},
        {"panels nested too deep",
         [](std::vector<WadUILayer>& l) {
             WadUINode n;
             for (int d = 0; d < 70; ++d) {
                 WadUINode outer;
                 outer.children.push_back(n);
                 n = outer;
             }
             l[0].children.push_back(n);
         },
         {}, "nest deeper than 64"},
    };
    for (const Case& c : cases) {
        std::vector<WadUILayer> layers(1);
        layers[0].name = "hud";
        c.layers(layers);
        EXPECT_FALSE(LoadChanged(layers, c.poke)) << c.what;
        EXPECT_NE(error.find("UILR"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(UILayer_Count(), 0) << c.what;
        // Nothing the reader built is left over.
        for (int32_t id = 0; id < FlexNode_Count(); ++id) EXPECT_EQ(FlexNode_FromId(id), nullptr) << c.what;
        kv::uilayer::UILayer_Forget();
        FlexNode_FreeAll();
        Reset();
        RuntimeState_Reset();
        Runner_InstallHooks();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
    }
}

}  // namespace
