// The layer family's builtins called through the builtin table: the fixed
// registration order, every getter's and setter's count and missing-element
// answers, the element fields they carry, and the layer rules (names and
// spaces of new layers, deferred and immediate removal, instances by id in
// another room, activation by layer, the forced draw depth).
#include "runner/run/layer_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/draw/font.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/run/main_entry.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

// What a call left: its result, the error it raised and the warnings it printed.
struct Outcome {
    HeldValue result;
    std::string error;
    std::string warnings;
    double Number() const { return result.real; }
};

Outcome Call(const char* name, std::vector<RValue> args) {
    Outcome o;
    ConsoleCapture capture;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    o.result = CallBuiltinReportingArgs(name, &o.error, pointers);
    o.warnings = capture.all();
    for (RValue& a : args) RValue_Release(&a);
    return o;
}

class LayerBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        LayerManager_Reset();
        LayerPools_Init();
        LayerFunctions_Register();
        layer_ = LayerManager_AddLayer(room_, 0, "Main", LAYER_SPACE_ROOM);
    }
    void TearDown() override {
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        WorldTest::TearDown();
    }
    // A new element through its creator; its id.
    int32_t Create(const char* creator, std::vector<RValue> args) {
        Outcome o = Call(creator, std::move(args));
        EXPECT_EQ(o.error, "") << creator;
        return RValue_GetKind(&o.result) == KIND_REF ? RefValue_Index(o.result.i64) : int32_t(o.Number());
    }
    int32_t NewSprite() { return Create("layer_sprite_create", {Str("Main"), Real(1), Real(2), Real(0)}); }
    int32_t NewBackground() { return Create("layer_background_create", {Str("Main"), Real(0)}); }
    int32_t NewTile() {
        return Create("layer_tile_create",
                      {Str("Main"), Real(0), Real(0), Real(0), Real(16), Real(32), Real(8), Real(8)});
    }
    // No font slot exists here, and the creator takes only a valid font.
    int32_t NewText() {
        auto* e = static_cast<CLayerTextElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TEXT));
        auto* text = static_cast<char*>(KV_ALLOC(3, false));
        std::memcpy(text, "hi", 3);
        e->text = text;
        return LayerManager_AddElement(room_, layer_, e, true);
    }

    CLayer* layer_ = nullptr;
};

// ---- registration ----

// The family's names in their fixed order with the counts the table holds.
constexpr const char* kOrder =
    "layer_get_id 1,layer_get_id_at_depth 1,layer_get_depth 1,layer_create 2,layer_destroy 1,"
    "layer_destroy_instances 1,layer_add_instance 2,layer_has_instance 2,layer_set_visible 2,layer_get_visible 1,"
    "layer_exists 1,layer_x 2,layer_y 2,layer_get_x 1,layer_get_y 1,layer_hspeed 2,layer_vspeed 2,"
    "layer_get_hspeed 1,layer_get_vspeed 1,layer_get_flexpanel_node 1,layer_script_begin 2,layer_script_end 2,"
    "layer_shader 2,layer_get_script_begin 1,layer_get_script_end 1,layer_get_shader 1,layer_set_target_room 1,"
    "layer_get_target_room 0,layer_reset_target_room 0,layer_get_all 0,layer_get_all_elements 1,layer_get_name 1,"
    "layer_depth 2,layer_get_element_layer 1,layer_get_element_type 1,layer_element_move 2,"
    "layer_force_draw_depth 2,layer_is_draw_depth_forced 0,layer_get_forced_depth 0,layer_get_type 1,"
    "layer_background_get_id 1,layer_background_exists 2,layer_background_create 2,layer_background_destroy 1,"
    "layer_background_visible 2,layer_background_htiled 2,layer_background_vtiled 2,layer_background_xscale 2,"
    "layer_background_yscale 2,layer_background_stretch 2,layer_background_blend 2,layer_background_alpha 2,"
    "layer_background_index 2,layer_background_speed 2,layer_background_sprite 2,layer_background_change 2,"
    "layer_background_get_visible 1,layer_background_get_sprite 1,layer_background_get_htiled 1,"
    "layer_background_get_vtiled 1,layer_background_get_xscale 1,layer_background_get_yscale 1,"
    "layer_background_get_stretch 1,layer_background_get_blend 1,layer_background_get_alpha 1,"
    "layer_background_get_index 1,layer_background_get_speed 1,layer_sprite_get_id 2,layer_sprite_exists 2,"
    "layer_sprite_create 4,layer_sprite_destroy 1,layer_sprite_change 2,layer_sprite_index 2,layer_sprite_speed 2,"
    "layer_sprite_xscale 2,layer_sprite_yscale 2,layer_sprite_angle 2,layer_sprite_blend 2,layer_sprite_alpha 2,"
    "layer_sprite_x 2,layer_sprite_y 2,layer_sprite_get_sprite 1,layer_sprite_get_index 1,layer_sprite_get_speed 1,"
    "layer_sprite_get_xscale 1,layer_sprite_get_yscale 1,layer_sprite_get_angle 1,layer_sprite_get_blend 1,"
    "layer_sprite_get_alpha 1,layer_sprite_get_x 1,layer_sprite_get_y 1,instance_activate_layer 1,"
    "instance_deactivate_layer 1,layer_tilemap_get_id 1,layer_tilemap_exists 2,layer_tilemap_get_colmask 1,"
    "layer_tilemap_set_colmask 2,layer_tilemap_create 6,layer_tilemap_destroy 1,tilemap_tileset 2,tilemap_x 2,"
    "tilemap_y 2,tilemap_set 4,tilemap_set_at_pixel 4,tileset_get_texture 1,tileset_get_uvs 1,tileset_get_name 1,"
    "tileset_get_info 1,tilemap_get_tileset 1,tilemap_get_tile_width 1,tilemap_get_tile_height 1,"
    "tilemap_get_width 1,tilemap_get_height 1,tilemap_set_width 1,tilemap_set_height 1,tilemap_get_x 1,"
    "tilemap_get_y 1,tilemap_get 3,tilemap_get_at_pixel 3,tilemap_get_cell_x_at_pixel 3,"
    "tilemap_get_cell_y_at_pixel 3,tilemap_clear 2,draw_tilemap 3,draw_tile 5,tilemap_set_global_mask 1,"
    "tilemap_get_global_mask 0,tilemap_set_mask 2,tilemap_get_mask 1,tilemap_get_frame 1,tile_set_empty 1,"
    "tile_set_index 2,tile_set_flip 2,tile_set_mirror 2,tile_set_rotate 2,tile_get_empty 1,tile_get_index 1,"
    "tile_get_flip 1,tile_get_mirror 1,tile_get_rotate 1,layer_tile_exists 2,layer_tile_create 8,"
    "layer_tile_destroy 1,layer_tile_change 2,layer_tile_xscale 2,layer_tile_yscale 2,layer_tile_blend 2,"
    "layer_tile_alpha 2,layer_tile_x 2,layer_tile_y 2,layer_tile_region 5,layer_tile_visible 2,"
    "layer_tile_get_sprite 1,layer_tile_get_xscale 1,layer_tile_get_yscale 1,layer_tile_get_blend 1,"
    "layer_tile_get_alpha 1,layer_tile_get_x 1,layer_tile_get_y 1,layer_tile_get_region 1,"
    "layer_tile_get_visible 1,layer_instance_get_instance 1,layer_sequence_create 4,layer_sequence_destroy 1,"
    "layer_sequence_exists 2,layer_sequence_x 2,layer_sequence_y 2,layer_sequence_angle 2,layer_sequence_xscale 2,"
    "layer_sequence_yscale 2,layer_sequence_headpos 2,layer_sequence_headdir 2,layer_sequence_pause 1,"
    "layer_sequence_play 1,layer_sequence_speedscale 2,layer_sequence_get_x 1,layer_sequence_get_y 1,"
    "layer_sequence_get_angle 1,layer_sequence_get_xscale 1,layer_sequence_get_yscale 1,"
    "layer_sequence_get_headpos 1,layer_sequence_get_headdir 1,layer_sequence_get_sequence 1,"
    "layer_sequence_get_instance 1,layer_sequence_is_paused 1,layer_sequence_is_finished 1,"
    "layer_sequence_get_speedscale 1,layer_sequence_get_length 1,sequence_instance_exists 1,"
    "layer_particle_xscale 2,layer_particle_yscale 2,layer_particle_angle 2,layer_particle_blend 2,"
    "layer_particle_alpha 2,layer_particle_x 2,layer_particle_y 2,layer_particle_get_id 2,"
    "layer_particle_get_instance 1,layer_particle_get_system 1,layer_particle_get_xscale 1,"
    "layer_particle_get_yscale 1,layer_particle_get_angle 1,layer_particle_get_blend 1,layer_particle_get_alpha 1,"
    "layer_particle_get_x 1,layer_particle_get_y 1,layer_text_get_id 2,layer_text_exists 2,layer_text_create 5,"
    "layer_text_destroy 1,layer_text_x 2,layer_text_y 2,layer_text_angle 2,layer_text_xscale 2,layer_text_yscale 2,"
    "layer_text_blend 2,layer_text_alpha 2,layer_text_font 2,layer_text_xorigin 2,layer_text_yorigin 2,"
    "layer_text_origin 2,layer_text_text 2,layer_text_halign 2,layer_text_valign 2,layer_text_charspacing 2,"
    "layer_text_linespacing 2,layer_text_paragraphspacing 2,layer_text_framew 2,layer_text_frameh 2,"
    "layer_text_wrap 2,layer_text_wrapmode 2,layer_text_get_x 1,layer_text_get_y 1,layer_text_get_xscale 1,"
    "layer_text_get_yscale 1,layer_text_get_angle 1,layer_text_get_blend 1,layer_text_get_alpha 1,"
    "layer_text_get_font 1,layer_text_get_xorigin 1,layer_text_get_yorigin 1,layer_text_get_origin 1,"
    "layer_text_get_text 1,layer_text_get_halign 1,layer_text_get_valign 1,layer_text_get_charspacing 1,"
    "layer_text_get_linespacing 1,layer_text_get_paragraphspacing 1,layer_text_get_framew 1,"
    "layer_text_get_frameh 1,layer_text_get_wrap 1,layer_text_get_wrapmode 1";

struct Named {
    std::string name;
    int32_t count;
};
std::vector<Named> OrderList() {
    std::vector<Named> out;
    std::string text = kOrder;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t space = item.find(' ');
        out.push_back({item.substr(0, space), std::stoi(item.substr(space + 1))});
        start = end + 1;
    }
    return out;
}

TEST(LayerRegistration, EveryNameOnceInOrderWithItsCount) {
    RuntimeState_Reset();
    InitKVLFunctions();
    const std::vector<Named> order = OrderList();
    ASSERT_EQ(order.size(), 251u);
    int32_t previous = -1;
    int32_t registered = 0;
    for (const Named& n : order) {
        int32_t id = -1;
        const bool found = Function_Find(n.name.c_str(), &id);
        ASSERT_TRUE(found) << n.name;
        ++registered;
        if (previous >= 0) {
            EXPECT_EQ(id, previous + 1) << n.name << " does not follow the name before it";
        }
        previous = id;
        const char* name = nullptr;
        BuiltinFunction f = nullptr;
        int32_t count = -2;
        Function_GetByIndex(id, &name, &f, &count);
        EXPECT_EQ(count, n.count) << n.name;
        EXPECT_EQ(std::string(name), n.name);
    }
    EXPECT_EQ(registered, 251);
    // One builtin under two names.
    int32_t sprite = -1, change = -1;
    ASSERT_TRUE(Function_Find("layer_background_sprite", &sprite));
    ASSERT_TRUE(Function_Find("layer_background_change", &change));
    BuiltinFunction a = nullptr, b = nullptr;
    Function_GetByIndex(sprite, nullptr, &a, nullptr);
    Function_GetByIndex(change, nullptr, &b, nullptr);
    EXPECT_EQ(a, b);
    RuntimeState_Reset();
}

TEST_F(LayerBuiltins, RegisteredWithOneTheTilemapResizersStillDemandTwo) {
    const int32_t t = Create("layer_tilemap_create", {Str("Main"), Real(0), Real(0), Real(0), Real(2), Real(2)});
    EXPECT_EQ(Call("tilemap_set_width", {Real(t)}).error, "tilemap_set_width() - wrong number of arguments");
    Outcome ok = Call("tilemap_set_width", {Real(t), Real(5)});
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(Call("tilemap_get_width", {Real(t)}).Number(), 5);
}

// ---- every getter and setter: wrong count, missing element ----

struct AccessorRow {
    const char* name;
    int32_t args;        // the count it takes
    double wrongCount;   // what a wrong count leaves
    double missing;      // what an id naming no element gives (a setter: its answer)
    const char* error;   // the count error's text
};

// The tile builtins that name themselves in quotes.
#define Q(n) "\"" n "\"() - wrong number of arguments"
#define P(n) n "() - wrong number of arguments"

const AccessorRow kAccessors[] = {
    // background elements
    {"layer_background_get_visible", 1, -1, 1, P("layer_background_get_visible")},
    {"layer_background_get_htiled", 1, -1, 0, P("layer_background_get_htiled")},
    {"layer_background_get_vtiled", 1, -1, 0, P("layer_background_get_vtiled")},
    {"layer_background_get_xscale", 1, -1, 1, P("layer_background_get_xscale")},
    {"layer_background_get_yscale", 1, -1, 1, P("layer_background_get_yscale")},
    {"layer_background_get_stretch", 1, -1, 0, P("layer_background_get_stretch")},
    {"layer_background_get_blend", 1, -1, 0, P("layer_background_get_blend")},
    {"layer_background_get_alpha", 1, -1, 0, P("layer_background_get_alpha")},
    {"layer_background_get_index", 1, -1, -1, P("layer_background_get_index")},
    {"layer_background_get_speed", 1, -1, 0, P("layer_background_get_speed")},
    {"layer_background_visible", 2, -1, -1, P("layer_background_visible")},
    {"layer_background_htiled", 2, -1, -1, P("layer_background_htiled")},
    {"layer_background_vtiled", 2, -1, -1, P("layer_background_vtiled")},
    {"layer_background_xscale", 2, -1, -1, P("layer_background_xscale")},
    {"layer_background_yscale", 2, -1, -1, P("layer_background_yscale")},
    {"layer_background_stretch", 2, -1, -1, P("layer_background_stretch")},
    {"layer_background_blend", 2, -1, -1, P("layer_background_blend")},
    {"layer_background_alpha", 2, -1, -1, P("layer_background_alpha")},
    {"layer_background_index", 2, -1, -1, P("layer_background_index")},
    {"layer_background_speed", 2, -1, -1, P("layer_background_speed")},
    {"layer_background_sprite", 2, -1, -1, P("layer_background_sprite")},
    {"layer_background_destroy", 1, -1, -1, P("layer_background_destroy")},
    // sprite elements
    {"layer_sprite_get_sprite", 1, -1, -1, P("layer_sprite_get_sprite")},
    {"layer_sprite_get_index", 1, -1, -1, P("layer_sprite_get_index")},
    {"layer_sprite_get_speed", 1, -1, 0, P("layer_sprite_get_speed")},
    {"layer_sprite_get_xscale", 1, -1, 1, P("layer_sprite_get_xscale")},
    {"layer_sprite_get_yscale", 1, -1, 1, P("layer_sprite_get_yscale")},
    {"layer_sprite_get_angle", 1, -1, 0, P("layer_sprite_get_angle")},
    {"layer_sprite_get_blend", 1, -1, 0, P("layer_sprite_get_blend")},
    {"layer_sprite_get_alpha", 1, -1, 0, P("layer_sprite_get_alpha")},
    {"layer_sprite_get_x", 1, -1, 0, P("layer_sprite_get_x")},
    {"layer_sprite_get_y", 1, -1, 0, P("layer_sprite_get_y")},
    {"layer_sprite_change", 2, -1, -1, P("layer_sprite_change")},
    {"layer_sprite_index", 2, 0, 0, P("layer_sprite_index")},
    {"layer_sprite_speed", 2, -1, -1, P("layer_sprite_speed")},
    {"layer_sprite_xscale", 2, -1, -1, P("layer_sprite_xscale")},
    {"layer_sprite_yscale", 2, -1, -1, P("layer_sprite_yscale")},
    {"layer_sprite_angle", 2, -1, -1, P("layer_sprite_angle")},
    {"layer_sprite_blend", 2, -1, -1, P("layer_sprite_blend")},
    {"layer_sprite_alpha", 2, -1, -1, P("layer_sprite_alpha")},
    {"layer_sprite_x", 2, 0, 0, P("layer_sprite_x")},
    {"layer_sprite_y", 2, 0, 0, P("layer_sprite_y")},
    {"layer_sprite_destroy", 1, -1, -1, P("layer_sprite_destroy")},
    // text elements
    {"layer_text_get_x", 1, 0, 0, P("layer_text_get_x")},
    {"layer_text_get_y", 1, 0, 0, P("layer_text_get_y")},
    {"layer_text_get_xscale", 1, -1, 1, P("layer_text_get_xscale")},
    {"layer_text_get_yscale", 1, -1, 1, P("layer_text_get_yscale")},
    {"layer_text_get_angle", 1, -1, 0, P("layer_text_get_angle")},
    {"layer_text_get_blend", 1, -1, 16777215, P("layer_text_get_blend")},
    {"layer_text_get_alpha", 1, -1, 1, P("layer_text_get_alpha")},
    {"layer_text_get_font", 1, 0, 0, P("layer_text_get_font")},
    {"layer_text_get_xorigin", 1, -1, 0, P("layer_text_get_xorigin")},
    {"layer_text_get_yorigin", 1, -1, 0, P("layer_text_get_yorigin")},
    {"layer_text_get_origin", 1, -1, 0, P("layer_text_get_origin")},
    {"layer_text_get_text", 1, 0, 0, P("layer_text_get_text")},
    {"layer_text_get_halign", 1, 0, 0, P("layer_text_get_halign")},
    {"layer_text_get_valign", 1, 0, 0, P("layer_text_get_valign")},
    {"layer_text_get_charspacing", 1, -1, 0, P("layer_text_get_charspacing")},
    {"layer_text_get_linespacing", 1, -1, 0, P("layer_text_get_linespacing")},
    {"layer_text_get_paragraphspacing", 1, -1, 0, P("layer_text_get_paragraphspacing")},
    {"layer_text_get_framew", 1, -1, -1, P("layer_text_get_framew")},
    {"layer_text_get_frameh", 1, -1, -1, P("layer_text_get_frameh")},
    {"layer_text_get_wrap", 1, -1, 0, P("layer_text_get_wrap")},
    {"layer_text_get_wrapmode", 1, -1, 0, P("layer_text_get_wrapmode")},
    {"layer_text_x", 2, 0, 0, P("layer_text_x")},
    {"layer_text_y", 2, 0, 0, P("layer_text_y")},
    {"layer_text_xscale", 2, 0, 0, P("layer_text_xscale")},
    {"layer_text_yscale", 2, 0, 0, P("layer_text_yscale")},
    {"layer_text_angle", 2, -1, -1, P("layer_text_angle")},
    {"layer_text_blend", 2, -1, -1, P("layer_text_blend")},
    {"layer_text_alpha", 2, -1, -1, P("layer_text_alpha")},
    {"layer_text_font", 2, 0, 0, P("layer_text_font")},
    {"layer_text_xorigin", 2, -1, -1, P("layer_text_xorigin")},
    {"layer_text_yorigin", 2, -1, -1, P("layer_text_yorigin")},
    {"layer_text_origin", 2, -1, -1, P("layer_text_origin")},
    {"layer_text_text", 2, 0, 0, P("layer_text_text")},
    {"layer_text_halign", 2, 0, 0, P("layer_text_halign")},
    {"layer_text_valign", 2, 0, 0, P("layer_text_valign")},
    {"layer_text_charspacing", 2, -1, -1, P("layer_text_charspacing")},
    {"layer_text_linespacing", 2, -1, -1, P("layer_text_linespacing")},
    {"layer_text_paragraphspacing", 2, -1, -1, P("layer_text_paragraphspacing")},
    {"layer_text_framew", 2, -1, -1, P("layer_text_framew")},
    {"layer_text_frameh", 2, -1, -1, P("layer_text_frameh")},
    {"layer_text_wrap", 2, -1, -1, P("layer_text_wrap")},
    {"layer_text_wrapmode", 2, -1, -1, P("layer_text_wrapmode")},
    {"layer_text_destroy", 1, -1, -1, P("layer_text_destroy")},
    // particle-system elements
    {"layer_particle_get_x", 1, -1, 0, P("layer_particle_get_x")},
    {"layer_particle_get_y", 1, -1, 0, P("layer_particle_get_y")},
    {"layer_particle_get_xscale", 1, -1, 1, P("layer_particle_get_xscale")},
    {"layer_particle_get_yscale", 1, -1, 1, P("layer_particle_get_yscale")},
    {"layer_particle_get_angle", 1, -1, 0, P("layer_particle_get_angle")},
    {"layer_particle_get_alpha", 1, -1, 0, P("layer_particle_get_alpha")},
    {"layer_particle_get_blend", 1, -1, 0, P("layer_particle_get_blend")},
    {"layer_particle_get_id", 2, -1, -1, P("layer_particle_get_id")},
    {"layer_particle_x", 2, -1, -1, P("layer_particle_x")},
    {"layer_particle_y", 2, -1, -1, P("layer_particle_y")},
    {"layer_particle_xscale", 2, -1, -1, P("layer_particle_xscale")},
    {"layer_particle_yscale", 2, -1, -1, P("layer_particle_yscale")},
    {"layer_particle_angle", 2, -1, -1, P("layer_particle_angle")},
    {"layer_particle_alpha", 2, -1, -1, P("layer_particle_alpha")},
    {"layer_particle_blend", 2, -1, -1, P("layer_particle_blend")},
    // tile elements
    {"layer_tile_get_sprite", 1, -1, -1, Q("layer_tile_get_sprite")},
    {"layer_tile_get_visible", 1, -1, 0, Q("layer_tile_get_visible")},
    {"layer_tile_get_x", 1, -1, 0, Q("layer_tile_get_x")},
    {"layer_tile_get_y", 1, -1, 0, Q("layer_tile_get_y")},
    {"layer_tile_get_xscale", 1, -1, 1, Q("layer_tile_get_xscale")},
    {"layer_tile_get_yscale", 1, -1, 1, Q("layer_tile_get_yscale")},
    {"layer_tile_get_blend", 1, -1, 0, Q("layer_tile_get_blend")},
    {"layer_tile_get_alpha", 1, -1, 0, Q("layer_tile_get_alpha")},
    {"layer_tile_get_region", 1, -1, -1, P("layer_tile_get_region")},
    {"layer_tile_change", 2, -1, -1, Q("layer_tile_change")},
    {"layer_tile_visible", 2, -1, -1, Q("layer_tile_visible")},
    {"layer_tile_x", 2, -1, -1, Q("layer_tile_x")},
    {"layer_tile_y", 2, -1, -1, Q("layer_tile_y")},
    {"layer_tile_xscale", 2, -1, -1, Q("layer_tile_xscale")},
    {"layer_tile_yscale", 2, -1, -1, Q("layer_tile_yscale")},
    {"layer_tile_blend", 2, -1, -1, Q("layer_tile_blend")},
    {"layer_tile_alpha", 2, -1, -1, Q("layer_tile_alpha")},
    {"layer_tile_region", 5, -1, -1, P("layer_tile_region")},
    {"layer_tile_destroy", 1, -1, -1, P("layer_tile_destroy")},
    // sequence elements (the placement setters warn: their own test)
    {"layer_sequence_get_x", 1, -1, -1, P("layer_sequence_get_x")},
    {"layer_sequence_get_y", 1, -1, -1, P("layer_sequence_get_y")},
    {"layer_sequence_get_xscale", 1, -1, -1, P("layer_sequence_get_xscale")},
    {"layer_sequence_get_yscale", 1, -1, -1, P("layer_sequence_get_yscale")},
    {"layer_sequence_get_angle", 1, -1, -1, P("layer_sequence_get_angle")},
    {"layer_sequence_get_headpos", 1, -1, -1, P("layer_sequence_get_headpos")},
    {"layer_sequence_get_headdir", 1, 1, 1, P("layer_sequence_get_headdir")},
    {"layer_sequence_get_speedscale", 1, -1, -1, P("layer_sequence_get_speedscale")},
    {"layer_sequence_is_paused", 1, -1, -1, P("layer_sequence_is_paused")},
    {"layer_sequence_is_finished", 1, -1, -1, P("layer_sequence_is_finished")},
    {"layer_sequence_get_instance", 1, -1, -1, P("layer_sequence_get_instance")},
    {"layer_sequence_get_sequence", 1, -1, -1, P("layer_sequence_get_sequence")},
    {"layer_sequence_get_length", 1, -1, -1, P("layer_sequence_get_length")},
    {"layer_sequence_headpos", 2, -1, -1, P("layer_sequence_headpos")},
    {"layer_sequence_headdir", 2, -1, -1, P("layer_sequence_headdir")},
    {"layer_sequence_speedscale", 2, -1, -1, P("layer_sequence_speedscale")},
    {"layer_sequence_pause", 1, -1, -1, P("layer_sequence_pause")},
    {"layer_sequence_play", 1, -1, -1, P("layer_sequence_play")},
    {"layer_sequence_destroy", 1, -1, -1, P("layer_sequence_destroy")},
    {"layer_sequence_exists", 2, 0, 0, P("layer_sequence_exists")},
    // layers (the layer argument names no layer)
    {"layer_get_x", 1, 0, 0, P("layer_get_x")},
    {"layer_get_y", 1, 0, 0, P("layer_get_y")},
    {"layer_get_hspeed", 1, 0, 0, P("layer_get_hspeed")},
    {"layer_get_vspeed", 1, 0, 0, P("layer_get_vspeed")},
    {"layer_x", 2, -1, -1, P("layer_x")},
    {"layer_y", 2, -1, -1, P("layer_y")},
    {"layer_hspeed", 2, -1, -1, P("layer_hspeed")},
    {"layer_vspeed", 2, -1, -1, P("layer_vspeed")},
    {"layer_exists", 1, 0, 0, P("layer_exists")},
    {"layer_shader", 2, -1, -1, P("layer_shader")},
    {"instance_activate_layer", 1, 0, 0, P("instance_activate_layer")},
    {"instance_deactivate_layer", 1, 0, 0, P("instance_deactivate_layer")},
};
#undef Q
#undef P

std::vector<RValue> Numbers(int32_t n, double first) {
    std::vector<RValue> v(size_t(n), Real(1));
    if (n > 0) v[0] = Real(first);
    return v;
}

TEST_F(LayerBuiltins, EveryAccessorAnswersAWrongCountAndAMissingElementAsItsRowSays) {
    // The element id (and layer id) 999 names nothing; every call is silent.
    for (const AccessorRow& row : kAccessors) {
        SCOPED_TRACE(row.name);
        Outcome wrong = Call(row.name, Numbers(row.args + 1, 999));
        EXPECT_EQ(wrong.error, row.error);
        EXPECT_EQ(RValue_GetKind(&wrong.result), KIND_REAL);
        EXPECT_EQ(wrong.Number(), row.wrongCount);
        Outcome missing = Call(row.name, Numbers(row.args, 999));
        EXPECT_EQ(missing.error, "");
        EXPECT_EQ(missing.warnings, "");
        EXPECT_EQ(RValue_GetKind(&missing.result), KIND_REAL);
        EXPECT_EQ(missing.Number(), row.missing);
    }
}

// The layer builtins whose misses speak: Warning or Error, with their texts.
TEST_F(LayerBuiltins, MissingLayersAndElementsWarnOrRaiseAsEachBuiltinSays) {
    struct Row {
        const char* name;
        std::vector<RValue> args;
        const char* error;
        const char* warning;
    };
    const char* none = "";
    std::vector<Row> rows;
    rows.push_back({"layer_destroy", {Str("nope")}, none, "layer_destroy() - layer not found in current room"});
    rows.push_back(
        {"layer_destroy_instances", {Str("nope")}, none, "layer_destroy_instances() - can't find specified layer"});
    rows.push_back({"layer_get_depth", {Str("nope")}, none, "layer_get_depth() - layer not found in current room"});
    rows.push_back({"layer_get_name", {Str("nope")}, none, "layer_get_name() - can't find specified layer"});
    rows.push_back({"layer_get_visible", {Str("nope")}, none,
                    "layer_get_visible() - could not find specified layer in current room"});
    rows.push_back({"layer_set_visible", {Str("nope"), Real(1)}, none,
                    "layer_set_visible() - could not find specified layer in current room"});
    rows.push_back(
        {"layer_get_all_elements", {Str("nope")}, none, "layer_get_all_elements() - can't find specified layer"});
    rows.push_back({"layer_depth", {Str("nope"), Real(3)}, none, "layer_depth() - can't find specified layer"});
    rows.push_back({"layer_has_instance", {Str("nope"), Real(0)}, none,
                    "layer_has_instance() - could not find specified layer in current room"});
    rows.push_back({"layer_has_instance", {Str("Main"), Real(100999)}, none,
                    "layer_has_instance() - could not find specified instance"});
    rows.push_back({"layer_element_move", {Real(999), Str("Main")}, none,
                    "layer_element_move() - can't find specified element"});
    rows.push_back({"layer_get_element_layer", {Real(999)}, none,
                    "layer_get_element_layer() - can't find specified element"});
    rows.push_back(
        {"layer_get_element_type", {Real(999)}, none, "layer_get_element_type() - can't find specified element"});
    rows.push_back({"layer_tile_create",
                    {Str("nope"), Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1)},
                    none,
                    "layer_tile_create() - could not find specified layer in current room"});
    rows.push_back({"layer_add_instance", {Str("nope"), Real(100001)},
                    "layer_add_instance() - could not find specified layer in current room", none});
    rows.push_back({"layer_add_instance", {Str("Main"), Real(100999)},
                    "layer_add_instance() - could not find specified instance", none});
    rows.push_back({"layer_background_create", {Str("nope"), Real(0)},
                    "layer_background_create() - could not find specified layer in current room", none});
    rows.push_back({"layer_sprite_create", {Str("nope"), Real(0), Real(0), Real(0)},
                    "layer_sprite_create() - could not find specified layer in current room\n", none});
    rows.push_back({"layer_text_create", {Str("nope"), Real(0), Real(0), Real(0), Str("")},
                    "layer_textitem_create() - could not find specified layer in current room\n", none});
    rows.push_back({"layer_text_create", {Str("Main")}, "layer_textitem_create() - wrong number of arguments", none});
    rows.push_back({"layer_create", {}, "layer_create() - must have at least 1 argument", none});
    rows.push_back({"layer_get_all", {Real(1)}, "layer_get_all() - doesn't take any arguments", none});
    rows.push_back({"layer_get_id", {}, "layer_get_id() - takes a single argument", none});
    rows.push_back({"layer_get_name", {}, "layer_get_name() - takes a layer name or ID", none});
    rows.push_back({"layer_depth", {Str("Main")}, "layer_depth() - wrong number of parameters", none});
    rows.push_back({"layer_element_move", {Real(1)}, "layer_element_move() - takes two parameters", none});
    rows.push_back({"layer_force_draw_depth", {Real(1)}, "layer_force_draw_depth() - takes two parameters", none});
    rows.push_back({"layer_tile_exists", {Real(1), Real(2), Real(3)},
                    "layer_tile_exists() - takes one or two parameters", none});
    rows.push_back(
        {"layer_script_begin", {Str("Main"), Str("x")}, "layer_script_begin :: invalid script reference", none});
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o = Call(row.name, std::move(row.args));
        EXPECT_EQ(o.error, row.error);
        if (*row.warning) {
            EXPECT_NE(o.warnings.find(std::string(row.warning)), std::string::npos) << o.warnings;
        } else {
            EXPECT_EQ(o.warnings.find("Warning!"), std::string::npos) << o.warnings;
        }
    }
}

// ---- element fields through their setters and getters ----

TEST_F(LayerBuiltins, NewElementsReadBackTheirDefaults) {
    const int32_t bg = NewBackground(), spr = NewSprite(), tile = NewTile(), text = NewText();
    struct Row {
        const char* getter;
        int32_t id;
        double value;
    };
    const Row rows[] = {
        {"layer_background_get_visible", bg, 1},  {"layer_background_get_blend", bg, 4294967295.0},
        {"layer_background_get_alpha", bg, 1},    {"layer_background_get_speed", bg, 1},
        {"layer_background_get_xscale", bg, 1},   {"layer_background_get_index", bg, 0},
        {"layer_sprite_get_blend", spr, 4294967295.0}, {"layer_sprite_get_x", spr, 1},
        {"layer_sprite_get_y", spr, 2},           {"layer_sprite_get_alpha", spr, 1},
        {"layer_tile_get_visible", tile, 1},      {"layer_tile_get_blend", tile, 4294967295.0},
        {"layer_text_get_blend", text, 16777215}, {"layer_text_get_alpha", text, 1},
        {"layer_text_get_xscale", text, 1},       {"layer_text_get_framew", text, -1},
        {"layer_text_get_frameh", text, -1},      {"layer_text_get_wrap", text, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(Call(row.getter, {Real(row.id)}).Number(), row.value) << row.getter;
    Outcome halign = Call("layer_text_get_halign", {Real(text)});
    EXPECT_EQ(RValue_GetKind(&halign.result), KIND_INT32);
    Outcome textOf = Call("layer_text_get_text", {Real(text)});
    EXPECT_EQ(StringText(&textOf.result), "hi");
    HeldValue region = Call("layer_tile_get_region", {Real(tile)}).result;
    ASSERT_EQ(RValue_ArrayLength(&region), 4);
    const double expected[] = {16, 32, 8, 8};
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(RValue_ArrayElementPtr(&region, k)->real, expected[k]) << k;
}

TEST_F(LayerBuiltins, EachSetterReachesTheFieldItsGetterReads) {
    const int32_t bg = NewBackground(), spr = NewSprite(), tile = NewTile(), text = NewText();
    struct Row {
        const char* setter;
        const char* getter;
        int32_t id;
        double in, out;
    };
    const Row rows[] = {
        {"layer_background_visible", "layer_background_get_visible", bg, 0, 0},
        {"layer_background_htiled", "layer_background_get_htiled", bg, 1, 1},
        {"layer_background_vtiled", "layer_background_get_vtiled", bg, 1, 1},
        {"layer_background_xscale", "layer_background_get_xscale", bg, 2.5, 2.5},
        {"layer_background_yscale", "layer_background_get_yscale", bg, 3, 3},
        {"layer_background_stretch", "layer_background_get_stretch", bg, 1, 1},
        {"layer_background_blend", "layer_background_get_blend", bg, 255, 255},
        {"layer_background_alpha", "layer_background_get_alpha", bg, 0.5, 0.5},
        {"layer_background_speed", "layer_background_get_speed", bg, 4, 4},
        {"layer_sprite_change", "layer_sprite_get_sprite", spr, 7, 7},
        {"layer_sprite_index", "layer_sprite_get_index", spr, 7.5, 7.5},
        {"layer_sprite_speed", "layer_sprite_get_speed", spr, 2, 2},
        {"layer_sprite_xscale", "layer_sprite_get_xscale", spr, 2, 2},
        {"layer_sprite_yscale", "layer_sprite_get_yscale", spr, 3, 3},
        {"layer_sprite_angle", "layer_sprite_get_angle", spr, 90, 90},
        {"layer_sprite_blend", "layer_sprite_get_blend", spr, -1, 4294967295.0},
        {"layer_sprite_alpha", "layer_sprite_get_alpha", spr, 1.5, 1.5},
        {"layer_sprite_x", "layer_sprite_get_x", spr, 40, 40},
        {"layer_sprite_y", "layer_sprite_get_y", spr, 41, 41},
        {"layer_tile_change", "layer_tile_get_sprite", tile, 3, 3},
        {"layer_tile_visible", "layer_tile_get_visible", tile, 0, 0},
        {"layer_tile_visible", "layer_tile_get_visible", tile, 0.5, 1},
        {"layer_tile_visible", "layer_tile_get_visible", tile, NAN, 1},
        {"layer_tile_x", "layer_tile_get_x", tile, 5, 5},
        {"layer_tile_y", "layer_tile_get_y", tile, 6, 6},
        {"layer_tile_xscale", "layer_tile_get_xscale", tile, 2, 2},
        {"layer_tile_yscale", "layer_tile_get_yscale", tile, 4, 4},
        {"layer_tile_blend", "layer_tile_get_blend", tile, 65280, 65280},
        {"layer_tile_alpha", "layer_tile_get_alpha", tile, 0.25, 0.25},
        {"layer_text_x", "layer_text_get_x", text, 9, 9},
        {"layer_text_y", "layer_text_get_y", text, 10, 10},
        {"layer_text_xscale", "layer_text_get_xscale", text, 2, 2},
        {"layer_text_yscale", "layer_text_get_yscale", text, 3, 3},
        {"layer_text_angle", "layer_text_get_angle", text, 45, 45},
        {"layer_text_blend", "layer_text_get_blend", text, 255, 255},
        {"layer_text_alpha", "layer_text_get_alpha", text, 0.5, 0.5},
        {"layer_text_xorigin", "layer_text_get_xorigin", text, 4, 4},
        {"layer_text_yorigin", "layer_text_get_yorigin", text, 5, 5},
        {"layer_text_origin", "layer_text_get_origin", text, 3, 3},
        {"layer_text_charspacing", "layer_text_get_charspacing", text, 1, 1},
        {"layer_text_linespacing", "layer_text_get_linespacing", text, 2, 2},
        {"layer_text_paragraphspacing", "layer_text_get_paragraphspacing", text, 3, 3},
        {"layer_text_framew", "layer_text_get_framew", text, 50, 50},
        {"layer_text_frameh", "layer_text_get_frameh", text, 60, 60},
        {"layer_text_wrap", "layer_text_get_wrap", text, 1, 1},
        {"layer_text_wrapmode", "layer_text_get_wrapmode", text, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setter);
        Outcome set = Call(row.setter, {Real(row.id), Real(row.in)});
        EXPECT_EQ(set.error, "");
        EXPECT_EQ(Call(row.getter, {Real(row.id)}).Number(), row.out);
    }
}

TEST_F(LayerBuiltins, AlignmentBitsBackgroundFramesAndFonts) {
    const int32_t text = NewText();
    CLayerElement* e = LayerManager_GetElementById(room_, text);
    static_cast<CLayerTextElement*>(e)->alignment = int32_t(0xFFFF0000u);
    Call("layer_text_valign", {Real(text), Real(1)});
    EXPECT_EQ(static_cast<CLayerTextElement*>(e)->alignment, 0x100) << "valign clears bits 16-31";
    Call("layer_text_halign", {Real(text), Real(258)});
    EXPECT_EQ(static_cast<CLayerTextElement*>(e)->alignment, 0x102);
    EXPECT_EQ(Call("layer_text_get_halign", {Real(text)}).result.i32, 2);
    EXPECT_EQ(Call("layer_text_get_valign", {Real(text)}).result.i32, 1);
    // A font index equal to the number of slots is refused by its reader.
    Outcome font = Call("layer_text_create", {Str("Main"), Real(0), Real(0), Real(Font_Count()), Str("x")});
    EXPECT_NE(font.error.find("invalid reference"), std::string::npos) << font.error;
    Outcome missingText = Call("layer_text_get_text", {Real(999)});
    EXPECT_EQ(RValue_GetKind(&missingText.result), KIND_REAL);

    auto* four = new CSprite();
    four->numFrames = 4;
    const int32_t sprite = Sprite_Add(four);
    const int32_t bg = Create("layer_background_create", {Str("Main"), Real(sprite)});
    const double cases[][2] = {{7.5, 3.5}, {-1, 3}, {2, 2}};
    for (const auto& c : cases) {
        Call("layer_background_index", {Real(bg), Real(c[0])});
        EXPECT_EQ(Call("layer_background_get_index", {Real(bg)}).Number(), c[1]) << c[0];
    }
    Call("layer_background_sprite", {Real(bg), Real(999)});
    Call("layer_background_index", {Real(bg), Real(7.5)});
    EXPECT_EQ(Call("layer_background_get_index", {Real(bg)}).Number(), 7.5) << "no sprite: stored unchanged";
    HeldValue ref = Call("layer_background_get_sprite", {Real(bg)}).result;
    EXPECT_EQ(RValue_GetKind(&ref), KIND_REF);
    EXPECT_EQ(RefValue_Index(ref.i64), 999);
}

// ---- finding elements on a layer ----

TEST_F(LayerBuiltins, ExistsAndGetIdWalkTheLayersOwnList) {
    const int32_t spr = NewSprite(), tile = NewTile();
    EXPECT_EQ(Call("layer_sprite_exists", {Str("Main"), Real(spr)}).Number(), 1);
    EXPECT_EQ(Call("layer_text_exists", {Str("Main"), Real(spr)}).Number(), 0);
    EXPECT_EQ(Call("layer_tile_exists", {Real(spr)}).Number(), 1) << "one argument: any kind";
    EXPECT_EQ(Call("layer_tile_exists", {Str("Main"), Real(spr)}).Number(), 0);
    EXPECT_EQ(Call("layer_tile_exists", {Str("Main"), Real(tile)}).Number(), 1);
    // A tilemap named "Shared" stands before a sprite of the same name: the
    // first of the name decides.
    const int32_t t = Create("layer_tilemap_create", {Str("Main"), Real(0), Real(0), Real(0), Real(1), Real(1)});
    const int32_t s2 = NewSprite();
    LayerManager_GetElementById(room_, t)->name = "Shared";
    LayerManager_GetElementById(room_, s2)->name = "Shared";
    CLayerElement* tilemap = LayerManager_GetElementById(room_, t);
    // Put the tilemap first in the list.
    CLayerElement* sprite = LayerManager_GetElementById(room_, s2);
    ASSERT_TRUE(tilemap && sprite);
    bool tilemapFirst = false;
    for (CLayerElement* e = layer_->elements.first; e; e = e->next) {
        if (e == tilemap) {
            tilemapFirst = true;
            break;
        }
        if (e == sprite) break;
    }
    EXPECT_EQ(Call("layer_sprite_get_id", {Str("Main"), Str("shared")}).Number(), tilemapFirst ? -1 : s2);
    LayerManager_GetElementById(room_, t)->name = nullptr;
    LayerManager_GetElementById(room_, s2)->name = nullptr;
    // Backgrounds: the one named like the layer, else the last of the list
    // (new elements join at its front, so the oldest).
    const int32_t first = NewBackground();
    const int32_t second = NewBackground();
    EXPECT_EQ(Call("layer_background_get_id", {Str("Main")}).Number(), first);
    LayerManager_GetElementById(room_, second)->name = "MAIN";
    EXPECT_EQ(Call("layer_background_get_id", {Str("Main")}).Number(), second);
    LayerManager_GetElementById(room_, second)->name = nullptr;
}

// A particle-system element: its fields through their builtins, its system's
// references, and the name search that stops at the first element of the name.
TEST_F(LayerBuiltins, ParticleElementsCarryTheirFieldsAndAnswerTheirSystem) {
    auto* e = static_cast<CLayerParticleElement*>(CLayerElementPool_Take(LAYER_ELEMENT_PARTICLE));
    e->systemInstance = 7;
    const int32_t id = LayerManager_AddElement(room_, layer_, e, false);
    const struct {
        const char* setter;
        const char* getter;
        double value;
        double read;
    } fields[] = {
        {"layer_particle_x", "layer_particle_get_x", 12.5, 12.5},
        {"layer_particle_y", "layer_particle_get_y", -3, -3},
        {"layer_particle_xscale", "layer_particle_get_xscale", 2, 2},
        {"layer_particle_yscale", "layer_particle_get_yscale", 0.5, 0.5},
        {"layer_particle_angle", "layer_particle_get_angle", 90, 90},
        {"layer_particle_alpha", "layer_particle_get_alpha", 0.25, 0.25},
        {"layer_particle_blend", "layer_particle_get_blend", -1, 4294967295.0},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.setter);
        EXPECT_EQ(Call(f.setter, {Real(id), Real(f.value)}).Number(), -1);
        EXPECT_EQ(Call(f.getter, {Real(id)}).Number(), f.read);
    }
    Outcome instance = Call("layer_particle_get_instance", {Real(id)});
    ASSERT_EQ(RValue_GetKind(&instance.result), KIND_REF);
    EXPECT_EQ(instance.result.i64, RefValue_Make(REFTYPE_PARTICLE_SYSTEM_INSTANCE, 7));
    // No system 7 runs: the asset reference is -1, as for a missing element.
    for (double element : {double(id), 999.0}) {
        Outcome system = Call("layer_particle_get_system", {Real(element)});
        ASSERT_EQ(RValue_GetKind(&system.result), KIND_REF);
        EXPECT_EQ(system.result.i64, RefValue_Make(REFTYPE_PARTICLE_SYSTEM_RESOURCE, -1));
    }
    EXPECT_EQ(Call("layer_particle_get_instance", {Real(999)}).result.i64,
              RefValue_Make(REFTYPE_PARTICLE_SYSTEM_INSTANCE, -1));

    // The first element named "Sparks" decides, whatever its kind.
    e->name = "Sparks";
    EXPECT_EQ(Call("layer_particle_get_id", {Str("Main"), Str("sparks")}).Number(), id);
    const int32_t spr = NewSprite();  // new elements join at the front
    LayerManager_GetElementById(room_, spr)->name = "SPARKS";
    EXPECT_EQ(Call("layer_particle_get_id", {Str("Main"), Str("Sparks")}).Number(), -1);
    LayerManager_GetElementById(room_, spr)->name = nullptr;
    e->name = nullptr;

    // Waiting for removal, it matches no kind.
    Call("layer_background_destroy", {Real(id)});
    EXPECT_EQ(Call("layer_particle_get_xscale", {Real(id)}).Number(), 1);
    EXPECT_EQ(Call("layer_particle_x", {Real(id), Real(50)}).Number(), -1);
    EXPECT_EQ(e->x, 12.5f);
    LayerManager_RemovePendingElements(room_);
}

// ---- removal ----

TEST_F(LayerBuiltins, RemovalInTheCurrentRoomWaitsForTheStageAndElsewhereIsAtOnce) {
    const int32_t bg = NewBackground();
    const int32_t spr = NewSprite();
    Call("layer_background_destroy", {Real(bg)});
    Call("layer_background_destroy", {Real(spr)});  // no kind test
    EXPECT_EQ(Call("layer_get_element_type", {Real(bg)}).Number(), 65537);
    EXPECT_EQ(Call("layer_get_element_type", {Real(spr)}).Number(), 65540);
    EXPECT_EQ(Call("layer_background_exists", {Str("Main"), Real(bg)}).Number(), 0);
    EXPECT_EQ(Call("layer_background_get_visible", {Real(bg)}).Number(), 1) << "matches no kind: missing";
    EXPECT_EQ(Call("layer_tile_exists", {Real(bg)}).Number(), 1) << "still in the id map";
    LayerManager_RemovePendingElements(room_);
    EXPECT_EQ(LayerManager_GetElementById(room_, bg), nullptr);
    EXPECT_EQ(LayerManager_GetElementById(room_, spr), nullptr);

    // Another room as the target: removed at once.
    auto* other = new CRoom();
    const int32_t index = Room_Add(other, "other");
    CLayer* far = LayerManager_AddLayer(other, 0, "Far", LAYER_SPACE_ROOM);
    Call("layer_set_target_room", {Real(index)});
    EXPECT_EQ(Call("layer_get_target_room", {}).Number(), index);
    const int32_t tile = Create("layer_tile_create",
                                {Str("Far"), Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1)});
    EXPECT_EQ(far->elements.count, 1);
    Call("layer_tile_destroy", {Real(tile)});
    EXPECT_EQ(far->elements.count, 0);
    EXPECT_EQ(LayerManager_PendingRemovalCount(), 0);
    // layer_add_instance there takes the id as it is; a second add moves it.
    CLayer* near = LayerManager_AddLayer(other, 5, "Near", LAYER_SPACE_ROOM);
    Call("layer_add_instance", {Str("Far"), Real(123456)});
    EXPECT_EQ(far->elements.count, 1);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(far->elements.first)->instanceId, 123456);
    Outcome moved = Call("layer_add_instance", {Str("Near"), Real(123456)});
    EXPECT_EQ(moved.error, "");
    EXPECT_EQ(far->elements.count, 0);
    EXPECT_EQ(near->elements.count, 1);
    // A file may give two layers one id: with the id finding a twin of Near,
    // the instance still leaves Near itself.
    CLayer* twin = LayerManager_AddLayer(nullptr, 7, "Twin", LAYER_SPACE_ROOM);
    twin->id = near->id;
    LayerManager_InsertLayer(other, twin);
    Outcome back = Call("layer_add_instance", {Str("Far"), Real(123456)});
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(near->elements.count, 0);
    EXPECT_EQ(far->elements.count, 1);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Call("layer_get_target_room", {}).Number(), -1);
    LayerManager_ClearLayers(other);
}

// ---- layers ----

TEST_F(LayerBuiltins, NewLayersAreNamedFromTheirIdsAndGuiNamesMakeUiSpaces) {
    HeldValue a = Call("layer_create", {Real(100)}).result;
    HeldValue b = Call("layer_create", {Real(100)}).result;
    ASSERT_EQ(RValue_GetKind(&a), KIND_REF);
    const int32_t ida = RefValue_Index(a.i64), idb = RefValue_Index(b.i64);
    EXPECT_EQ(idb, ida + 1);
    char name[32];
    std::snprintf(name, sizeof name, "_layer_%x", uint32_t(ida));
    Outcome named = Call("layer_get_name", {Real(ida)});
    EXPECT_EQ(StringText(&named.result), name);
    CLayer* la = LayerManager_GetLayerById(room_, ida);
    ASSERT_TRUE(la);
    EXPECT_EQ(la->next, LayerManager_GetLayerById(room_, idb)) << "the second joins after the first";
    HeldValue gui = Call("layer_create", {Real(0), Str("my_gui_layer")}).result;
    HeldValue gui2 = Call("layer_create", {Real(0), Str("my_gui_gui_layer")}).result;
    EXPECT_EQ(Call("layer_get_type", {Real(RefValue_Index(gui.i64))}).Number(), 2);
    EXPECT_EQ(Call("layer_get_type", {Real(RefValue_Index(gui2.i64))}).Number(), 4);
    for (const RValue* v : {static_cast<const RValue*>(&gui), static_cast<const RValue*>(&gui2)})
        EXPECT_EQ(Call("layer_depth", {Real(RefValue_Index(v->i64)), Real(7)}).error, "Can't set depth on a UI layer");
    // Lists leave dynamic layers out; no match gives one "layer" -1.
    LayerManager_AddDynamicLayer(room_, 100);
    HeldValue atDepth = Call("layer_get_id_at_depth", {Real(100)}).result;
    EXPECT_EQ(RValue_ArrayLength(&atDepth), 2);
    HeldValue none = Call("layer_get_id_at_depth", {Real(12345)}).result;
    ASSERT_EQ(RValue_ArrayLength(&none), 1);
    EXPECT_EQ(RefValue_Index(RValue_ArrayElementPtr(&none, 0)->i64), -1);
    HeldValue all = Call("layer_get_all", {}).result;
    EXPECT_EQ(RValue_ArrayLength(&all), 5);
    // A number is a name for layer_get_id.
    Call("layer_create", {Real(1), Str("5")});
    HeldValue byName = Call("layer_get_id", {Real(5)}).result;
    Outcome five = Call("layer_get_name", {byName});
    EXPECT_EQ(StringText(&five.result), "5");
}

TEST_F(LayerBuiltins, ActivationByLayerStopsAtTheFirstInstanceAlreadyDone) {
    AddObject(0, -1, "o");
    CInstance* is[3];
    for (CInstance*& i : is) {
        i = Make(0);
        room_->RemoveInstanceFromLayer(i);
        LayerManager_AddInstance(room_, layer_, i, 0);
    }
    Call("instance_deactivate_layer", {Str("Main")});
    for (CInstance* i : is) EXPECT_TRUE(i->flags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_EQ(Instance_ActivationChangedSet.Count(), 3);
    Instance_ActivationChangedSet.Clear();
    Call("instance_deactivate_layer", {Str("Main")});
    EXPECT_EQ(Instance_ActivationChangedSet.Count(), 0) << "stops at the first deactivated instance";
    Call("instance_activate_layer", {Str("Main")});
    for (CInstance* i : is) EXPECT_FALSE(i->flags & INSTANCE_FLAG_DEACTIVATED);
    Instance_ActivationChangedSet.Clear();
    // Membership by id and by object.
    EXPECT_TRUE(Call("layer_has_instance", {Str("Main"), Real(is[0]->id)}).result.real);
    EXPECT_TRUE(Call("layer_has_instance", {Str("Main"), Real(0)}).result.real);
    Outcome other1 = Call("layer_has_instance", {Str("Main"), Real(1)});
    EXPECT_EQ(RValue_GetKind(&other1.result), KIND_BOOL);
    EXPECT_EQ(other1.result.real, 0);
    // Moving an element carries its instance's layer with it.
    CLayer* other = LayerManager_AddLayer(room_, 50, "Other", LAYER_SPACE_ROOM);
    CLayerElement** held = room_->instanceElementById.Find(is[1]->id);
    ASSERT_TRUE(held);
    Call("layer_element_move", {Real((*held)->id), Str("Other")});
    EXPECT_EQ(is[1]->layer, other->id);
    EXPECT_EQ(Call("layer_get_element_layer", {Real((*held)->id)}).Number(), other->id);
    HeldValue elements = Call("layer_get_all_elements", {Str("Main")}).result;
    EXPECT_EQ(RValue_ArrayLength(&elements), 2);
    is[0]->flags |= INSTANCE_FLAG_DESTROYED;
    HeldValue live = Call("layer_get_all_elements", {Str("Main")}).result;
    EXPECT_EQ(RValue_ArrayLength(&live), 1) << "instances marked for removal are left out";
    is[0]->flags &= ~uint32_t(INSTANCE_FLAG_DESTROYED);

    // A UI-space layer hidden takes its instances out; shown, it brings them
    // back. Its offsets are its UI layer's: with none, nothing is set.
    CLayer* ui = LayerManager_AddLayer(room_, 0, "ui", LAYER_SPACE_UI);
    room_->RemoveInstanceFromLayer(is[2]);
    LayerManager_AddInstance(room_, ui, is[2], 0);
    Call("layer_set_visible", {Str("ui"), Real(1)});
    EXPECT_FALSE(is[2]->flags & INSTANCE_FLAG_DEACTIVATED) << "no change, nothing switched";
    Call("layer_set_visible", {Str("ui"), Real(0)});
    EXPECT_TRUE(is[2]->flags & INSTANCE_FLAG_DEACTIVATED);
    Call("layer_set_visible", {Str("ui"), Real(1)});
    EXPECT_FALSE(is[2]->flags & INSTANCE_FLAG_DEACTIVATED);
    Instance_ActivationChangedSet.Clear();
    Call("layer_x", {Str("ui"), Real(9)});
    EXPECT_EQ(ui->x, 0);
    EXPECT_EQ(Call("layer_get_x", {Str("ui")}).Number(), 0);
}

TEST_F(LayerBuiltins, VisibilityOffsetsScriptsShaderAndTheForcedDepth) {
    Call("layer_set_visible", {Str("Main"), Real(0)});
    EXPECT_EQ(Call("layer_get_visible", {Str("Main")}).Number(), 0);
    Call("layer_x", {Str("Main"), Real(12)});
    Call("layer_vspeed", {Str("Main"), Real(-2)});
    Call("layer_hspeed", {Str("Main"), Real(3)});
    EXPECT_EQ(Call("layer_get_x", {Str("Main")}).Number(), 12);
    EXPECT_EQ(Call("layer_get_vspeed", {Str("Main")}).Number(), -2);
    EXPECT_EQ(Call("layer_get_hspeed", {Str("Main")}).Number(), 3);
    HeldValue never = Call("layer_get_script_begin", {Str("Main")}).result;
    EXPECT_EQ(never.real, -1);
    Call("layer_script_end", {Str("Main"), Real(4)});
    EXPECT_EQ(Call("layer_get_script_end", {Str("Main")}).Number(), 4);
    EXPECT_NE(LayerScriptInstance, nullptr) << "a script makes the instance that runs it";
    Call("layer_shader", {Str("Main"), Real(42)});
    HeldValue shader = Call("layer_get_shader", {Str("Main")}).result;
    EXPECT_EQ(RValue_GetKind(&shader), KIND_REF);
    EXPECT_EQ(RefValue_Index(shader.i64), 42);

    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).Number(), 0);
    Call("layer_force_draw_depth", {Real(1), Real(20000)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).Number(), 1);
    EXPECT_EQ(Call("layer_get_forced_depth", {}).Number(), 16000) << "clamped";
    Call("layer_force_draw_depth", {Real(0), Real(-5)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).Number(), 0);
    EXPECT_EQ(Call("layer_get_forced_depth", {}).Number(), -5);
}

TEST_F(LayerBuiltins, DepthChangeMovesTheLayerAndQueuesItsInstances) {
    AddObject(0, -1, "o");
    CInstance* i = Make(0);
    room_->RemoveInstanceFromLayer(i);
    LayerManager_AddInstance(room_, layer_, i, 0);
    Instance_DepthChangedList.clear();
    Call("layer_depth", {Str("Main"), Real(300)});
    EXPECT_EQ(Call("layer_get_depth", {Str("Main")}).Number(), 300);
    EXPECT_EQ(i->depth, 300);
    Call("layer_depth", {Str("Main"), Real(301)});
    EXPECT_EQ(Instance_DepthChangedList.size(), 1u) << "listed once";
    Instance_DepthChangedList.clear();
    EXPECT_EQ(RefValue_Index(Call("layer_instance_get_instance",
                                  {Real((*room_->instanceElementById.Find(i->id))->id)})
                                 .result.i64),
              i->id);
}

// ---- sequence elements ----

class LayerSequences : public LayerBuiltins {
protected:
    void SetUp() override {
        LayerBuiltins::SetUp();
        SequenceManager::Reset();
        g_LayerElementHooks.createSequenceInstance = SequenceManager_CreateElementInstance;
        g_LayerElementHooks.destroySequenceInstance = SequenceManager_DestroyElementInstance;
        sequence_ = SequenceManager::CreateSequence();
        sequence_->length = 60;
    }
    void TearDown() override {
        LayerManager_ClearLayers(room_);
        g_LayerElementHooks.createSequenceInstance = nullptr;
        g_LayerElementHooks.destroySequenceInstance = nullptr;
        SequenceInstances::Reset();
        SequenceManager::Reset();
        LayerBuiltins::TearDown();
    }
    int32_t NewSequence() {
        return Create("layer_sequence_create", {Str("Main"), Real(3.5), Real(-2), Real(sequence_->index)});
    }
    CSequenceInstance* InstanceOf(int32_t id) {
        auto* e = static_cast<CLayerSequenceElement*>(LayerManager_GetElementById(room_, id));
        return e ? SequenceInstances::Get(e->sequenceInstance) : nullptr;
    }
    double Get(const char* name, int32_t id) { return Call(name, {Real(id)}).Number(); }
    CSequence* sequence_ = nullptr;
};

TEST_F(LayerSequences, PlacedInTheCurrentRoomWithAnInstanceThatTheBuiltinsSteer) {
    const int32_t id = NewSequence();
    CSequenceInstance* inst = InstanceOf(id);
    ASSERT_NE(inst, nullptr) << "made at once in the current room";
    EXPECT_EQ(Call("layer_sequence_exists", {Str("Main"), Real(id)}).Number(), 1);
    EXPECT_EQ(Get("layer_sequence_get_x", id), 3.5);
    EXPECT_EQ(Get("layer_sequence_get_y", id), -2);
    EXPECT_EQ(Get("layer_sequence_get_length", id), 60);
    EXPECT_EQ(Get("layer_sequence_get_speedscale", id), 1);
    Outcome instance = Call("layer_sequence_get_instance", {Real(id)});
    ASSERT_EQ(RValue_GetKind(&instance.result), KIND_OBJECT);
    EXPECT_EQ(instance.result.obj, inst);
    Outcome sequence = Call("layer_sequence_get_sequence", {Real(id)});
    ASSERT_EQ(RValue_GetKind(&sequence.result), KIND_OBJECT);
    EXPECT_EQ(sequence.result.obj, sequence_);

    // The head: kept within 0..length; the mark only when it moves.
    auto* e = static_cast<CLayerSequenceElement*>(LayerManager_GetElementById(room_, id));
    struct HeadRow {
        double written, stored;
        bool marked;
    };
    for (const HeadRow& r : {HeadRow{0, 0, false}, HeadRow{-5, 0, false}, HeadRow{1000, 60, true},
                             HeadRow{12.5, 12.5, true}, HeadRow{12.5, 12.5, false}}) {
        SCOPED_TRACE(r.written);
        e->overrides = 0;
        EXPECT_EQ(Call("layer_sequence_headpos", {Real(id), Real(r.written)}).Number(), -1);
        EXPECT_EQ(Get("layer_sequence_get_headpos", id), r.stored);
        EXPECT_EQ(inst->lastHeadPosition, float(r.stored));
        EXPECT_EQ((e->overrides & SEQUENCE_OVERRIDE_HEAD) != 0, r.marked);
    }
    // The direction: the sign, 0 keeps it.
    for (const auto& [written, stored] : std::vector<std::pair<double, double>>{{-3, -1}, {0, -1}, {0.5, 1}, {0, 1}}) {
        Call("layer_sequence_headdir", {Real(id), Real(written)});
        EXPECT_EQ(Get("layer_sequence_get_headdir", id), stored) << written;
    }
    Call("layer_sequence_speedscale", {Real(id), Real(2.5)});
    EXPECT_EQ(Get("layer_sequence_get_speedscale", id), 2.5);

    // Placement: the field and its mark.
    struct PlaceRow {
        const char* setter;
        const char* getter;
        uint64_t mark;
    };
    for (const PlaceRow& r : {PlaceRow{"layer_sequence_x", "layer_sequence_get_x", SEQUENCE_OVERRIDE_POSITION},
                              PlaceRow{"layer_sequence_y", "layer_sequence_get_y", SEQUENCE_OVERRIDE_POSITION},
                              PlaceRow{"layer_sequence_xscale", "layer_sequence_get_xscale", SEQUENCE_OVERRIDE_SCALE},
                              PlaceRow{"layer_sequence_yscale", "layer_sequence_get_yscale", SEQUENCE_OVERRIDE_SCALE},
                              PlaceRow{"layer_sequence_angle", "layer_sequence_get_angle", SEQUENCE_OVERRIDE_ANGLE}}) {
        SCOPED_TRACE(r.setter);
        e->overrides = 0;
        Outcome set = Call(r.setter, {Real(id), Real(7)});
        EXPECT_EQ(set.Number(), -1);
        EXPECT_EQ(set.warnings, "");
        EXPECT_EQ(Get(r.getter, id), 7);
        EXPECT_EQ(e->overrides, r.mark);
        // A missing element warns with the setter's own name.
        Outcome missing = Call(r.setter, {Real(999), Real(7)});
        EXPECT_NE(missing.warnings.find(std::string(r.setter) + "() - invalid sequence element specified"),
                  std::string::npos)
            << missing.warnings;
        EXPECT_EQ(missing.Number(), -1);
    }

    // Pause and play; a finished instance starts again at 0, or at its last
    // frame backwards.
    Call("layer_sequence_pause", {Real(id)});
    EXPECT_EQ(Get("layer_sequence_is_paused", id), 1);
    struct PlayRow {
        float direction;
        double head;
    };
    for (const PlayRow& r : {PlayRow{1, 0}, PlayRow{-1, 59}}) {
        inst->finished = true;
        inst->headPosition = inst->lastHeadPosition = 30;
        inst->headDirection = r.direction;
        Call("layer_sequence_play", {Real(id)});
        EXPECT_EQ(Get("layer_sequence_is_paused", id), 0);
        EXPECT_EQ(Get("layer_sequence_is_finished", id), 0);
        EXPECT_EQ(Get("layer_sequence_get_headpos", id), r.head) << r.direction;
        EXPECT_EQ(inst->lastHeadPosition, float(r.head));
    }
    // Playing an instance that did not finish leaves the head.
    inst->headPosition = 30;
    Call("layer_sequence_play", {Real(id)});
    EXPECT_EQ(Get("layer_sequence_get_headpos", id), 30);

    // Destroyed: neither family matches it at once; it leaves after the stage.
    Call("layer_sequence_destroy", {Real(id)});
    EXPECT_EQ(Call("layer_sequence_exists", {Str("Main"), Real(id)}).Number(), 0);
    EXPECT_EQ(Get("layer_sequence_get_headdir", id), 1);
    EXPECT_EQ(Get("layer_sequence_get_instance", id), -1);
    EXPECT_EQ(Get("layer_particle_get_xscale", id), 1);
    EXPECT_EQ(Call("layer_get_element_type", {Real(id)}).Number(), 65536 + 8);
    LayerManager_RemovePendingElements(room_);
    EXPECT_EQ(LayerManager_GetElementById(room_, id), nullptr);
    EXPECT_EQ(SequenceInstances::Count(), 0) << "its instance went with it";
}

TEST_F(LayerSequences, BadLayersSequencesAndCountsRaise) {
    struct Row {
        const char* what;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Row> rows;
    rows.push_back({"no such layer", {Str("Nope"), Real(0), Real(0), Real(sequence_->index)},
                    "layer_sequence_create() - could not find specified layer in current room"});
    rows.push_back({"no such sequence", {Str("Main"), Real(0), Real(0), Real(77)},
                    "layer_sequence_create() - couldn't find specified sequence\n"});
    rows.push_back({"three arguments", {Str("Main"), Real(0), Real(0)},
                    "layer_sequence_create() - wrong number of arguments"});
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        Outcome o = Call("layer_sequence_create", std::move(r.args));
        EXPECT_EQ(o.error, r.error);
        EXPECT_EQ(o.Number(), -1);
        EXPECT_EQ(layer_->elements.count, 0);
    }
    // An undefined element id is not read.
    Outcome exists = Call("layer_sequence_exists", {Str("Main"), Kind(KIND_UNDEFINED)});
    EXPECT_EQ(exists.error, "");
    EXPECT_EQ(exists.Number(), 0);
    // A sprite element is not a sequence element.
    const int32_t spr = NewSprite();
    EXPECT_EQ(Call("layer_sequence_exists", {Str("Main"), Real(spr)}).Number(), 0);
    EXPECT_EQ(Get("layer_sequence_get_x", spr), -1);
}

// Another target room: the element waits for its room to start for an
// instance, and its removal is at once, whatever the id names.
TEST_F(LayerSequences, InAnotherRoomNoInstanceUntilItStartsAndRemovalIsAtOnce) {
    auto* other = new CRoom();
    const int32_t index = Room_Add(other, "other");
    CLayer* far = LayerManager_AddLayer(other, 0, "Far", LAYER_SPACE_ROOM);
    Call("layer_set_target_room", {Real(index)});
    const int32_t id = Create("layer_sequence_create", {Str("Far"), Real(1), Real(2), Real(sequence_->index)});
    ASSERT_EQ(far->elements.count, 1);
    EXPECT_EQ(static_cast<CLayerSequenceElement*>(far->elements.first)->sequenceInstance, -1);
    EXPECT_EQ(SequenceInstances::Count(), 0);
    EXPECT_EQ(Call("layer_sequence_exists", {Str("Far"), Real(id)}).Number(), 1);
    EXPECT_EQ(Get("layer_sequence_get_x", id), 1);
    EXPECT_EQ(Get("layer_sequence_get_headpos", id), -1) << "no instance yet";
    Call("layer_sequence_destroy", {Real(id)});
    EXPECT_EQ(far->elements.count, 0);
    EXPECT_EQ(LayerManager_PendingRemovalCount(), 0);
    Call("layer_reset_target_room", {});
    LayerManager_ClearLayers(other);
}

}  // namespace
