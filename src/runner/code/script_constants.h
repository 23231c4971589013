// The named constants scripts write where a builtin takes one of a fixed set
// of numbers, by family, with the builtin arguments that take each family.
// Compiled scripts carry the numbers, not the names: this table is for the
// tools that read names (wadkit's assembler takes `push.i buffer_fixed`) and
// for the builtin reference (docs/builtins.md). Tests hold the families the
// runner names or reads by number to its own numbers (buffer types, seek
// bases, surface format names, particle shape names, gamepad roles), and the
// reference's check every named builtin and argument to the registrations.
// Header only, standard library only: tools include it without the runner.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct ScriptConstant {
    const char* name;
    int64_t value;
};

// Argument `argument` (from 0) of builtin `builtin` takes the family.
struct ScriptConstantUse {
    const char* builtin;
    int32_t argument;
};

struct ScriptConstantFamily {
    const char* name;  // what the numbers are, "buffer type"
    std::span<const ScriptConstant> constants;
    std::span<const ScriptConstantUse> takenBy;
};

namespace script_constants {

inline constexpr ScriptConstant kBufferTypes[] = {
    {"buffer_fixed", 0}, {"buffer_grow", 1}, {"buffer_wrap", 2}, {"buffer_fast", 3}, {"buffer_vbuffer", 4},
};
inline constexpr ScriptConstantUse kBufferTypeUses[] = {
    {"buffer_create", 1},
    {"buffer_create_from_vertex_buffer", 1},
    {"buffer_create_from_vertex_buffer_ext", 1},
};

inline constexpr ScriptConstant kBufferDataTypes[] = {
    {"buffer_u8", 1},      {"buffer_s8", 2},      {"buffer_u16", 3},      {"buffer_s16", 4},  {"buffer_u32", 5},
    {"buffer_s32", 6},     {"buffer_f16", 7},     {"buffer_f32", 8},      {"buffer_f64", 9},  {"buffer_bool", 10},
    {"buffer_string", 11}, {"buffer_u64", 12},    {"buffer_text", 13},
};
inline constexpr ScriptConstantUse kBufferDataTypeUses[] = {
    {"buffer_write", 1}, {"buffer_read", 1},   {"buffer_peek", 2},
    {"buffer_poke", 2},  {"buffer_fill", 2},   {"buffer_sizeof", 0},
};

// Of the data types, the two sample formats sounds are made of.
inline constexpr ScriptConstant kSampleFormats[] = {{"buffer_u8", 1}, {"buffer_s16", 4}};
inline constexpr ScriptConstantUse kSampleFormatUses[] = {
    {"audio_create_buffer_sound", 1},
    {"audio_create_play_queue", 0},
};

inline constexpr ScriptConstant kSeekBases[] = {
    {"buffer_seek_start", 0}, {"buffer_seek_relative", 1}, {"buffer_seek_end", 2},
};
inline constexpr ScriptConstantUse kSeekBaseUses[] = {{"buffer_seek", 1}};

inline constexpr ScriptConstant kChannels[] = {{"audio_mono", 0}, {"audio_stereo", 1}, {"audio_3d", 2}};
inline constexpr ScriptConstantUse kChannelUses[] = {
    {"audio_create_buffer_sound", 5},
    {"audio_create_play_queue", 2},
};

inline constexpr ScriptConstant kSurfaceFormats[] = {
    {"surface_rgba8unorm", 6},  {"surface_r16float", 9},     {"surface_r32float", 10},
    {"surface_rgba4unorm", 11}, {"surface_r8unorm", 12},     {"surface_rg8unorm", 13},
    {"surface_rgba16float", 14}, {"surface_rgba32float", 15},
};
inline constexpr ScriptConstantUse kSurfaceFormatUses[] = {{"surface_create", 2}};

inline constexpr ScriptConstant kHAligns[] = {{"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2}};
inline constexpr ScriptConstantUse kHAlignUses[] = {{"draw_set_halign", 0}};

inline constexpr ScriptConstant kVAligns[] = {{"fa_top", 0}, {"fa_middle", 1}, {"fa_bottom", 2}};
inline constexpr ScriptConstantUse kVAlignUses[] = {{"draw_set_valign", 0}};

// 0xBBGGRR: red in the low byte.
inline constexpr ScriptConstant kColours[] = {
    {"c_aqua", 0xFFFF00},   {"c_black", 0x000000},  {"c_blue", 0xFF0000},    {"c_dkgray", 0x404040},
    {"c_dkgrey", 0x404040}, {"c_fuchsia", 0xFF00FF}, {"c_gray", 0x808080},   {"c_green", 0x008000},
    {"c_grey", 0x808080},   {"c_lime", 0x00FF00},   {"c_ltgray", 0xC0C0C0},  {"c_ltgrey", 0xC0C0C0},
    {"c_maroon", 0x000080}, {"c_navy", 0x800000},   {"c_olive", 0x008080},   {"c_orange", 0x40A0FF},
    {"c_purple", 0x800080}, {"c_red", 0x0000FF},    {"c_silver", 0xC0C0C0},  {"c_teal", 0x808000},
    {"c_white", 0xFFFFFF},  {"c_yellow", 0x00FFFF},
};
inline constexpr ScriptConstantUse kColourUses[] = {
    {"draw_set_colour", 0},       {"draw_set_color", 0},        {"draw_clear", 0},
    {"draw_clear_alpha", 0},      {"draw_sprite_ext", 7},       {"draw_line_colour", 4},
    {"draw_line_colour", 5},      {"draw_line_color", 4},       {"draw_line_color", 5},
    {"draw_rectangle_colour", 4}, {"draw_rectangle_colour", 5}, {"draw_rectangle_colour", 6},
    {"draw_rectangle_colour", 7}, {"draw_rectangle_color", 4},  {"draw_rectangle_color", 5},
    {"draw_rectangle_color", 6},  {"draw_rectangle_color", 7},  {"draw_circle_colour", 3},
    {"draw_circle_colour", 4},    {"draw_circle_color", 3},     {"draw_circle_color", 4},
    {"draw_text_colour", 3},      {"draw_text_colour", 4},      {"draw_text_colour", 5},
    {"draw_text_colour", 6},      {"draw_text_color", 3},       {"draw_text_color", 4},
    {"draw_text_color", 5},       {"draw_text_color", 6},
};

inline constexpr ScriptConstant kParticleShapes[] = {
    {"pt_shape_pixel", 0},     {"pt_shape_disk", 1},   {"pt_shape_square", 2}, {"pt_shape_line", 3},
    {"pt_shape_star", 4},      {"pt_shape_circle", 5}, {"pt_shape_ring", 6},   {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},     {"pt_shape_spark", 9},  {"pt_shape_explosion", 10}, {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},    {"pt_shape_snow", 13},
};
inline constexpr ScriptConstantUse kParticleShapeUses[] = {{"part_type_shape", 1}};

// The roles of a pad's standard layout; raw button numbers (below 32768) are
// taken as well.
inline constexpr ScriptConstant kGamepadButtons[] = {
    {"gp_face1", 32769},      {"gp_face2", 32770},      {"gp_face3", 32771},      {"gp_face4", 32772},
    {"gp_shoulderl", 32773},  {"gp_shoulderr", 32774},  {"gp_shoulderlb", 32775}, {"gp_shoulderrb", 32776},
    {"gp_select", 32777},     {"gp_start", 32778},      {"gp_stickl", 32779},     {"gp_stickr", 32780},
    {"gp_padu", 32781},       {"gp_padd", 32782},       {"gp_padl", 32783},       {"gp_padr", 32784},
};
inline constexpr ScriptConstantUse kGamepadButtonUses[] = {
    {"gamepad_button_check", 1},
    {"gamepad_button_check_pressed", 1},
    {"gamepad_button_check_released", 1},
    {"gamepad_button_value", 1},
};

inline constexpr ScriptConstant kGamepadAxes[] = {
    {"gp_axislh", 32785}, {"gp_axislv", 32786}, {"gp_axisrh", 32787}, {"gp_axisrv", 32788},
};
inline constexpr ScriptConstantUse kGamepadAxisUses[] = {{"gamepad_axis_value", 1}};

inline constexpr ScriptConstant kBBoxModes[] = {
    {"bboxmode_automatic", 0}, {"bboxmode_fullimage", 1}, {"bboxmode_manual", 2},
};
inline constexpr ScriptConstantUse kBBoxModeUses[] = {{"sprite_set_bbox_mode", 1}, {"sprite_collision_mask", 2}};

inline constexpr ScriptConstantFamily kFamilies[] = {
    {"buffer type", kBufferTypes, kBufferTypeUses},
    {"buffer data type", kBufferDataTypes, kBufferDataTypeUses},
    {"sound sample format", kSampleFormats, kSampleFormatUses},
    {"buffer seek base", kSeekBases, kSeekBaseUses},
    {"sound channels", kChannels, kChannelUses},
    {"surface format", kSurfaceFormats, kSurfaceFormatUses},
    {"horizontal text alignment", kHAligns, kHAlignUses},
    {"vertical text alignment", kVAligns, kVAlignUses},
    {"colour", kColours, kColourUses},
    {"particle shape", kParticleShapes, kParticleShapeUses},
    {"gamepad button", kGamepadButtons, kGamepadButtonUses},
    {"gamepad axis", kGamepadAxes, kGamepadAxisUses},
    {"bounding box mode", kBBoxModes, kBBoxModeUses},
};

}  // namespace script_constants

inline constexpr std::span<const ScriptConstantFamily> ScriptConstant_Families() {
    return script_constants::kFamilies;
}

// The value of the constant of that name; false when no family names it.
inline constexpr bool ScriptConstant_Find(std::string_view name, int64_t* value) {
    for (const ScriptConstantFamily& f : script_constants::kFamilies)
        for (const ScriptConstant& c : f.constants)
            if (name == c.name) {
                *value = c.value;
                return true;
            }
    return false;
}
