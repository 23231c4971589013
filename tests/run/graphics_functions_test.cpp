// The graphics family's registration: every drawing builtin under its name
// with its argument count, each colour variant's "color" twin on the same
// function, and the groups in their fixed order (which fixes the ids).
#include <gtest/gtest.h>

#include <string>

#include "runner/code/builtins.h"
#include "runner/run/game_functions.h"
#include "support/runtime_state.h"

namespace {

class GraphicsRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        GraphicsFunctions_Register();
    }
    void TearDown() override { RuntimeState_Reset(); }
    static int32_t Id(const char* name) {
        int32_t id = -1;
        Function_Find(name, &id);
        return id;
    }
};

TEST_F(GraphicsRegistration, DrawingBuiltinsWithTheirCounts) {
    struct Name {
        const char* name;
        const char* twin;  // the "color" spelling, or null
        int32_t args;
    };
    const Name names[] = {
        {"draw_enable_drawevent", nullptr, 1},
        {"draw_getpixel", nullptr, 2},
        {"draw_getpixel_ext", nullptr, 2},
        {"draw_set_colour", "draw_set_color", 1},
        {"draw_get_colour", "draw_get_color", 0},
        {"draw_set_alpha", nullptr, 1},
        {"draw_get_alpha", nullptr, 0},
        {"make_colour_rgb", "make_color_rgb", 3},
        {"merge_colour", "merge_color", 3},
        {"draw_clear", nullptr, 1},
        {"draw_clear_alpha", nullptr, 2},
        {"draw_clear_depth", nullptr, 1},
        {"draw_clear_stencil", nullptr, 1},
        {"draw_clear_ext", nullptr, -1},
        {"draw_point", nullptr, 2},
        {"draw_point_colour", "draw_point_color", 3},
        {"draw_line", nullptr, 4},
        {"draw_line_colour", "draw_line_color", 6},
        {"draw_line_width", nullptr, 5},
        {"draw_line_width_colour", "draw_line_width_color", 7},
        {"draw_arrow", nullptr, 5},
        {"draw_rectangle", nullptr, 5},
        {"draw_rectangle_colour", "draw_rectangle_color", 9},
        {"draw_roundrect", nullptr, 5},
        {"draw_roundrect_ext", nullptr, 7},
        {"draw_roundrect_colour", "draw_roundrect_color", 7},
        {"draw_roundrect_colour_ext", "draw_roundrect_color_ext", 9},
        {"draw_triangle", nullptr, 7},
        {"draw_triangle_colour", "draw_triangle_color", 10},
        {"draw_circle", nullptr, 4},
        {"draw_circle_colour", "draw_circle_color", 6},
        {"draw_ellipse", nullptr, 5},
        {"draw_ellipse_colour", "draw_ellipse_color", 7},
        {"draw_button", nullptr, 5},
        {"draw_healthbar", nullptr, 11},
        {"draw_path", nullptr, 4},
        {"draw_set_circle_precision", nullptr, 1},
        {"draw_get_circle_precision", nullptr, 0},
        {"draw_primitive_begin", nullptr, 1},
        {"draw_primitive_begin_texture", nullptr, 2},
        {"draw_vertex", nullptr, 2},
        {"draw_vertex_colour", "draw_vertex_color", 4},
        {"draw_vertex_texture", nullptr, 4},
        {"draw_vertex_texture_colour", "draw_vertex_texture_color", 6},
        {"draw_primitive_end", nullptr, 0},
        {"shader_enable_corner_id", nullptr, 1},
        {"draw_enable_skeleton_blendmodes", nullptr, 1},
        {"draw_get_enable_skeleton_blendmodes", nullptr, 0},
        {"draw_enable_skeleton_blend_override", nullptr, 1},
        {"draw_get_enable_skeleton_blend_override", nullptr, 0},
        {"draw_enable_swf_aa", nullptr, 1},
        {"draw_set_swf_aa_level", nullptr, 1},
        {"draw_get_swf_aa_level", nullptr, 0},
        {"draw_enable_svg_aa", nullptr, 1},
        {"draw_set_svg_aa_level", nullptr, 1},
        {"draw_get_svg_aa_level", nullptr, 0},
    };
    for (const Name& n : names) {
        const int32_t id = Id(n.name);
        ASSERT_GE(id, 0) << n.name;
        BuiltinFunction function = nullptr;
        int32_t args = -2;
        Function_GetByIndex(id, nullptr, &function, &args);
        EXPECT_EQ(args, n.args) << n.name;
        if (!n.twin) continue;
        const int32_t twin = Id(n.twin);
        ASSERT_GE(twin, 0) << n.twin;
        BuiltinFunction twinFunction = nullptr;
        Function_GetByIndex(twin, nullptr, &twinFunction, &args);
        EXPECT_EQ(twinFunction, function) << n.twin;
        EXPECT_EQ(args, n.args) << n.twin;
    }
}

TEST_F(GraphicsRegistration, GroupsInTheirOrder) {
    // The first and last name of each group registered so far, in order.
    const char* order[] = {
        "display_get_frequency",
        "draw_enable_drawevent",
        "window_handle",
        "draw_getpixel",
        "draw_vertex_texture_colour",
        "sprite_get_uvs",
        "font_get_uvs",
        "font_cache_glyph",
        "sprite_get_texture",
        "sprite_get_info",
        "sprite_get_convex_hull",
        "font_get_texture",
        "font_get_sdf_spread",
        "font_enable_sdf",
        "font_enable_effects",
        "texture_get_width",
        "texture_get_uvs",
        "texturegroup_add",
        "texturegroup_delete",
        "draw_get_font",
        "string_height_ext",
        "draw_self",
        "shader_enable_corner_id",
        "draw_enable_skeleton_blendmodes",
        "draw_get_enable_skeleton_blend_override",
        "draw_enable_swf_aa",
        "draw_get_svg_aa_level",
        "vector_sprite_cache_limit",
        "vector_sprite_cache_get_oldest_entry_age",
        "ref_create",
        "dbg_get_gamepad_input",
        "is_keyboard_used_debug_overlay",
    };
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(Id(order[i - 1]), Id(order[i])) << order[i];
    // draw_getpixel … draw_vertex_texture_colour (and its twin) is one run of 73 names.
    EXPECT_EQ(Id("draw_vertex_texture_color") - Id("draw_getpixel") + 1, 73);
    EXPECT_EQ(Id("font_enable_effects") - Id("font_get_texture") + 1, 6);
    EXPECT_EQ(Id("texturegroup_delete") - Id("texture_get_width") + 1, 8);
    EXPECT_EQ(Id("vector_sprite_cache_get_oldest_entry_age") - Id("vector_sprite_cache_limit") + 1, 9);
    EXPECT_EQ(Id("is_keyboard_used_debug_overlay") - Id("ref_create") + 1, 29);
}

}  // namespace
