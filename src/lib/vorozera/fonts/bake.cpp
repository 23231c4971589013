// Fonts baked through a shader: every glyph image of a font packed, with
// padding around it, onto one square sheet, the sheet drawn once through a
// shader onto a second surface (which may paint the padding: outlines,
// shadows), that surface made a sprite, and a new font registered whose
// glyphs point into the sprite and whose metrics grew by the padding. The
// five wrappers bake with the library's own shaders, found by name at
// start-up (the system struct's __bake_shaders).
//
// Unlike a plain reading of the passes: the packing is worked out before
// anything is made, so a font that does not fit raises "No space left on "
// with no vertex buffer, surface or record left behind and the name's old
// font still registered; every glyph is tested against the bottom on the
// row it lands on; a bake onto a registered name destroys the record it
// replaces; and the caller's blending and shader come back afterwards.
#include <vector>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr int32_t kTriangleList = 4;
constexpr double kWhite = 16777215;
constexpr double kChannel = 0.00392156862745098;

// Where one glyph goes on the sheet: its column and the cell's corner.
struct Cell {
    int32_t column;
    double x, y;
};

// Whether a glyph has an image to pack. Textures are handles (numbers) in
// this runner, pages too, so a glyph without one (a sprite font's space) is
// told by its empty texture rectangle, or by having no texture at all.
bool HasImage(const kvl::Value& grid, int32_t column, const kvl::Value& texture) {
    if (texture.IsUndefined()) return false;
    const double u0 = kvl::Value(kvl::Grid(grid, column, kGlyphULeft)).AsReal();
    const double u1 = kvl::Value(kvl::Grid(grid, column, kGlyphURight)).AsReal();
    const double v0 = kvl::Value(kvl::Grid(grid, column, kGlyphVTop)).AsReal();
    const double v1 = kvl::Value(kvl::Grid(grid, column, kGlyphVBottom)).AsReal();
    return u1 > u0 && v1 > v0;
}

// Every name of the font data map that leads to the record, taken out.
void ForgetRecord(const kvl::Frame& f, const kvl::Value& fonts, const kvl::Value& record) {
    kvl::Value keys = f.Call(b_ds_map_keys_to_array, fonts);
    kvl::Value n = f.Call(b_array_length, keys);
    for (kvl::Value i = 0; i < n; ++i) {
        kvl::Value key = kvl::At(keys, i);
        kvl::Value held = f.Call(b_ds_map_find_value, fonts, key);
        if (held == record) f.Call(b_ds_map_delete, fonts, key);
    }
}

// A colour argument as a number: a name is looked up in the colour
// dictionary (the library's error when it has no such name).
kvl::Value ResolveColour(kvl::Frame& f, const kvl::Value& colour) {
    if (!f.Call(b_is_string, colour)) return colour;
    kvl::Value colours = f.Call(kvl_Script___vorozera_config_colours);
    kvl::Value found = f.Call(b_variable_struct_get, colours, colour);
    if (found.IsUndefined()) {
        f.Call(kvl_Script___vorozera_error, "Colour \""_k, colour, "\" not recognised"_k);
        return kvl::Undefined();
    }
    return kvl::Int64(found.AsInt64() & 0xFFFFFF);
}

// The bake shader of the name the start-up found.
kvl::Value BakeShader(kvl::Frame& f, const char* name) {
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value shaders = f.Of(system, v___bake_shaders);
    return f.StructGet(shaders, name);
}

// Sets a uniform of the shader ahead of a bake: the values stay on the
// shader for the bake's own pass.
template <class... V>
void PresetUniform(kvl::Frame& f, const kvl::Value& shader, const char* uniform, V... values) {
    f.Call(b_shader_set, shader);
    kvl::Value handle = f.Call(b_shader_get_uniform, shader, kvl::String(uniform));
    f.Call(b_shader_set_uniform_f, handle, values...);
    f.Call(b_shader_reset);
}

// The colour's channels, 0 to 1, red first.
void Channels(const kvl::Value& colour, double out[3]) {
    const int64_t c = colour.AsInt64();
    out[0] = double(c & 0xFF) * kChannel;
    out[1] = double((c >> 8) & 0xFF) * kChannel;
    out[2] = double((c >> 16) & 0xFF) * kChannel;
}

// The caller's shader, set again after a wrapper's uniforms and bake reset it.
void RestoreShader(kvl::Frame& f, const kvl::Value& caller) {
    if (caller >= 0) f.Call(b_shader_set, caller);
}

// The three outline bakes: one shader, its outline colour, the paddings.
kvl::Value BakeOutline(kvl::Frame& f, const kvl::Args& args, const char* shaderName, double pad) {
    kvl::Value caller = f.Call(b_shader_current);
    kvl::Value colour = ResolveColour(f, args[2]);
    double rgb[3];
    Channels(colour, rgb);
    kvl::Value shader = BakeShader(f, shaderName);
    PresetUniform(f, shader, "u_vOutlineColor", rgb[0], rgb[1], rgb[2]);
    f.Call(kvl_Script_vorozera_font_bake_shader, args[0], args[1], shader, 2, pad, pad, pad, pad, pad, args[3],
           args[4], kvl::Undefined());
    RestoreShader(f, caller);
    return kvl::Undefined();
}

}  // namespace

// function vorozera_font_bake_shader(source, name, shader, border, left, top,
//     right, bottom, separation, smooth, size = 2048, outline_and_shadow = false)
KVL_SCRIPT(kvl_Script_vorozera_font_bake_shader) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 12);
    ZZObjectBase* statics = f.EnterStatics<r_vorozera_font_bake_shader>([](ZZObjectBase* s) {
        kvl::Field(s, v__font_data_map) = kvl::Undefined();
        kvl::Field(s, v__vertex_format) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    }
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value sourceName = args[0], newName = args[1], shader = args[2];
    const double border = args[3].AsReal(), left = args[4].AsReal(), top = args[5].AsReal();
    const double right = args[6].AsReal(), bottom = args[7].AsReal();
    kvl::Value separation = args[8], smooth = args[9], size = args[10], marker = args[11];
    if (f.Line(3), size.IsUndefined()) size = 2048;
    if (marker.IsUndefined()) marker = false;

    if (f.Line(5), !f.Call(b_is_string, sourceName) || !f.Call(b_is_string, newName)) {
        f.Call(kvl_Script___vorozera_error,
               "Fonts should be specified using their name as a string.\n(Input was an invalid datatype)"_k);
        return f.Return();
    }
    if (f.Line(7), sourceName == newName) {
        f.Call(kvl_Script___vorozera_error, "Source font and new font cannot share the same name"_k);
        return f.Return();
    }
    kvl::Value source = (f.Line(9), f.Call(b_ds_map_find_value, fonts, sourceName));
    if (!f.Call(b_is_struct, source)) {
        f.Line(10), f.Call(kvl_Script___vorozera_error, "Source font \""_k, sourceName, "\" not found\n\""_k, newName,
                           "\" will not be available"_k);
        return f.Return();
    }
    if (f.Line(12), f.Of(source, v___fontType) == kvl::Int64(kFontTypeBaked)) {
        f.Call(kvl_Script___vorozera_error,
               "Source font cannot already have been modified by vorozera_font_bake_outline_and_shadow()"_k);
        return f.Return();
    }
    if (f.Line(13), f.Of(source, v___sdf)) {
        f.Call(kvl_Script___vorozera_error, "Source font cannot be an SDF font"_k);
        return f.Return();
    }

    // The packing: rows left to right, a row started when a cell would reach
    // the right edge, every cell tested against the bottom on its own row.
    kvl::Value sourceGrid = (f.Line(16), f.Of(source, v___glyph_data_grid));
    const int32_t count = int32_t(f.Call(b_ds_grid_width, sourceGrid).AsReal());
    const double sheet = size.AsReal();
    std::vector<Cell> cells;
    {
        double x = 0, y = 0, rowHeight = 0;
        for (int32_t i = 0; i < count; ++i) {
            kvl::Value texture = (f.Line(18), kvl::Grid(sourceGrid, i, kGlyphTexture));
            if (!HasImage(sourceGrid, i, texture)) continue;
            const double w = kvl::Value(kvl::Grid(sourceGrid, i, kGlyphWidth)).AsReal();
            const double h = kvl::Value(kvl::Grid(sourceGrid, i, kGlyphHeight)).AsReal();
            const double cellW = w + border + left + right, cellH = h + border + top + bottom;
            if (x + cellW >= sheet) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            if (y + cellH >= sheet || x + cellW >= sheet) {
                f.Line(22), f.Call(kvl_Script___vorozera_error, "No space left on "_k, size, "x"_k, size,
                                   " texture page\nPlease increase the size of the texture page"_k);
                return f.Return();
            }
            cells.push_back({i, x, y});
            x += cellW;
            if (cellH > rowHeight) rowHeight = cellH;
        }
    }

    // The new font: the source's glyphs and settings, replacing what the
    // name held.
    kvl::Value replaced = (f.Line(26), f.Call(b_ds_map_find_value, fonts, newName));
    kvl::Value record = (f.Line(27), f.New(r___vorozera_class_font, newName, count, kvl::Undefined()));
    if (f.Line(28), f.Call(b_is_struct, replaced) && replaced != source) {
        f.CallMember(replaced, v___destroy);
        ForgetRecord(f, fonts, replaced);
        f.Call(b_ds_map_set, fonts, newName, record);
    }
    f.Line(29), f.CallMember(source, v___copy_to, record, false);
    f.Line(30), f.Of(record, v___bilinear) = smooth;
    f.Line(31), f.Of(record, v___runtime) = true;
    if (f.Line(32), marker) f.Of(record, v___fontType) = kvl::Int64(kFontTypeBaked);
    kvl::Value grid = f.Of(record, v___glyph_data_grid);

    // One vertex buffer per source texture, in the order first seen.
    kvl::Value buffers = (f.Line(34), f.Call(b_ds_map_create));
    for (const Cell& c : cells) {
        const int32_t i = c.column;
        kvl::Value texture = (f.Line(36), kvl::Grid(sourceGrid, i, kGlyphTexture));
        const double w = kvl::Value(kvl::Grid(sourceGrid, i, kGlyphWidth)).AsReal();
        const double h = kvl::Value(kvl::Grid(sourceGrid, i, kGlyphHeight)).AsReal();
        kvl::Value u0 = kvl::Grid(sourceGrid, i, kGlyphULeft);
        kvl::Value v0 = kvl::Grid(sourceGrid, i, kGlyphVTop);
        kvl::Value u1 = kvl::Grid(sourceGrid, i, kGlyphURight);
        kvl::Value v1 = kvl::Grid(sourceGrid, i, kGlyphVBottom);
        kvl::Value key = (f.Line(38), f.Call(b_string, texture));
        kvl::Value entry = f.Call(b_ds_map_find_value, buffers, key);
        if (f.Line(39), entry.IsUndefined()) {
            if (kvl::Value(kvl::Field(statics, v__vertex_format)).IsUndefined()) {
                f.Line(40), f.Call(b_vertex_format_begin);
                f.Call(b_vertex_format_add_position);
                f.Call(b_vertex_format_add_colour);
                f.Call(b_vertex_format_add_texcoord);
                kvl::Field(statics, v__vertex_format) = f.Call(b_vertex_format_end);
            }
            kvl::Value buffer = (f.Line(42), f.Call(b_vertex_create_buffer));
            kvl::Value format = kvl::Field(statics, v__vertex_format);
            f.Call(b_vertex_begin, buffer, format);
            entry = (f.Line(43), f.Struct(v___vertex_buffer, buffer, v___texture, texture));
            f.Call(b_ds_map_set, buffers, key, entry);
        }
        kvl::Value buffer = (f.Line(45), f.Of(entry, v___vertex_buffer));
        const double x0 = c.x + left, y0 = c.y + top, x1 = x0 + w, y1 = y0 + h;
        auto corner = [&](double x, double y, const kvl::Value& u, const kvl::Value& v) {
            f.Call(b_vertex_position, buffer, x, y);
            f.Call(b_vertex_colour, buffer, kWhite, 1);
            f.Call(b_vertex_texcoord, buffer, u, v);
        };
        f.Line(46), corner(x0, y0, u0, v0);
        corner(x1, y0, u1, v0);
        corner(x0, y1, u0, v1);
        corner(x1, y0, u1, v0);
        corner(x1, y1, u1, v1);
        corner(x0, y1, u0, v1);
        // Sheet pixels for now; mapped onto the sprite below.
        f.Line(52), kvl::Grid(grid, i, kGlyphULeft) = c.x;
        kvl::Grid(grid, i, kGlyphVTop) = c.y;
        kvl::Grid(grid, i, kGlyphURight) = c.x + w + left + right;
        kvl::Grid(grid, i, kGlyphVBottom) = c.y + h + top + bottom;
    }

    // The caller's blending and shader, given back at the end.
    const bool blending = (f.Line(56), bool(f.Call(b_gpu_get_blendenable)));
    kvl::Value callerShader = f.Call(b_shader_current);

    // The glyph sheet.
    kvl::Value glyphSheet = (f.Line(58), f.Call(b_surface_create, size, size));
    f.Line(59), f.Call(b_surface_set_target, glyphSheet);
    f.Line(60), f.Call(b_draw_clear_alpha, kWhite, 0);
    f.Line(61), f.Call(b_gpu_set_blendenable, false);
    kvl::Value keys = (f.Line(62), f.Call(b_ds_map_keys_to_array, buffers));
    kvl::Value bufferCount = f.Call(b_array_length, keys);
    for (kvl::Value k = 0; f.Line(63), k < bufferCount; ++k) {
        kvl::Value key = kvl::At(keys, k);
        kvl::Value entry = f.Call(b_ds_map_find_value, buffers, key);
        kvl::Value buffer = (f.Line(64), f.Of(entry, v___vertex_buffer));
        kvl::Value texture = f.Of(entry, v___texture);
        f.Call(b_vertex_end, buffer);
        f.Line(65), f.Call(b_vertex_submit, buffer, kTriangleList, texture);
        f.Line(66), f.Call(b_vertex_delete_buffer, buffer);
    }
    f.Line(68), f.Call(b_ds_map_destroy, buffers);
    kvl::Value shadedSheet = (f.Line(69), f.Call(b_surface_create, size, size));
    f.Line(70), f.Call(b_gpu_set_blendenable, true);
    f.Line(71), f.Call(b_surface_reset_target);

    // The shader pass.
    kvl::Value sheetTexture = (f.Line(73), f.Call(b_surface_get_texture, glyphSheet));
    f.Line(74), f.Call(b_surface_set_target, shadedSheet);
    f.Line(75), f.Call(b_draw_clear_alpha, kWhite, 0);
    kvl::Value filter = (f.Line(76), f.Call(b_gpu_get_tex_filter));
    f.Call(b_gpu_set_tex_filter, smooth);
    f.Line(77), f.Call(b_gpu_set_blendenable, false);
    f.Line(78), f.Call(b_shader_set, shader);
    kvl::Value texel = (f.Line(79), f.Call(b_shader_get_uniform, shader, "u_vTexel"_k));
    kvl::Value texelWidth = f.Call(b_texture_get_texel_width, sheetTexture);
    kvl::Value texelHeight = f.Call(b_texture_get_texel_height, sheetTexture);
    f.Call(b_shader_set_uniform_f, texel, texelWidth, texelHeight);
    f.Line(80), f.Call(b_draw_surface, glyphSheet, 0, 0);
    f.Line(81), f.Call(b_shader_reset);
    f.Line(82), f.Call(b_gpu_set_tex_filter, filter);
    f.Line(83), f.Call(b_gpu_set_blendenable, blending);
    f.Line(84), f.Call(b_surface_reset_target);
    f.Line(85), f.Call(b_surface_free, glyphSheet);
    if (f.Line(86), callerShader >= 0) f.Call(b_shader_set, callerShader);

    kvl::Value sprite =
        (f.Line(88), f.Call(b_sprite_create_from_surface, shadedSheet, 0, 0, size, size, false, false, 0, 0));
    f.Line(89), f.Of(record, v___source_sprite) = sprite;
    f.Line(90), f.Call(b_surface_free, shadedSheet);

    // The metrics grown by the padding, the glyphs on the sprite's page.
    if (count > 0) {
        const int32_t last = count - 1;
        f.Line(93), f.Call(b_ds_grid_add_region, grid, 0, kGlyphXOffset, last, kGlyphXOffset, -left);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphYOffset, last, kGlyphYOffset, -top);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphWidth, last, kGlyphWidth, left + right);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphHeight, last, kGlyphHeight, top + bottom);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphFontHeight, last, kGlyphFontHeight, top + bottom);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphSeparation, last, kGlyphSeparation, separation);
        kvl::Value texture = (f.Line(99), f.Call(b_sprite_get_texture, sprite, 0));
        f.Call(b_ds_grid_set_region, grid, 0, kGlyphTexture, last, kGlyphTexture, texture);
        f.Line(100), f.Call(b_ds_grid_set_region, grid, 0, kGlyphFontName, last, kGlyphFontName, newName);
        kvl::Value uvs = (f.Line(102), f.Call(b_sprite_get_uvs, sprite, 0));
        kvl::Value uLeft = kvl::At(uvs, 0), vTop = kvl::At(uvs, 1), uRight = kvl::At(uvs, 2), vBottom = kvl::At(uvs, 3);
        const double inverse = 1 / sheet;
        f.Line(103), f.Call(b_ds_grid_multiply_region, grid, 0, kGlyphULeft, last, kGlyphVBottom, inverse);
        kvl::Value across = uRight - uLeft, down = vBottom - vTop;
        f.Line(104), f.Call(b_ds_grid_multiply_region, grid, 0, kGlyphULeft, last, kGlyphURight, across);
        f.Call(b_ds_grid_multiply_region, grid, 0, kGlyphVTop, last, kGlyphVBottom, down);
        f.Line(105), f.Call(b_ds_grid_add_region, grid, 0, kGlyphULeft, last, kGlyphURight, uLeft);
        f.Call(b_ds_grid_add_region, grid, 0, kGlyphVTop, last, kGlyphVBottom, vTop);
    }
    return f.Return();
}

// function vorozera_font_bake_outline_4dir(source, name, colour, smooth, size = undefined)
KVL_SCRIPT(kvl_Script_vorozera_font_bake_outline_4dir) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), BakeOutline(f, args, "__vorozera_bake_outline_4dir", 1);
    return f.Return();
}

// function vorozera_font_bake_outline_8dir(source, name, colour, smooth, size = undefined)
KVL_SCRIPT(kvl_Script_vorozera_font_bake_outline_8dir) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), BakeOutline(f, args, "__vorozera_bake_outline_8dir", 1);
    return f.Return();
}

// function vorozera_font_bake_outline_8dir_2px(source, name, colour, smooth, size = undefined)
KVL_SCRIPT(kvl_Script_vorozera_font_bake_outline_8dir_2px) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), BakeOutline(f, args, "__vorozera_bake_outline_8dir_2px", 2);
    return f.Return();
}

// function vorozera_font_bake_shadow(source, name, dx, dy, colour, alpha, separation, smooth)
KVL_SCRIPT(kvl_Script_vorozera_font_bake_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value caller = f.Call(b_shader_current);
    kvl::Value colour = (f.Line(2), ResolveColour(f, args[4]));
    double rgb[3];
    Channels(colour, rgb);
    kvl::Value shader = (f.Line(3), BakeShader(f, "__vorozera_bake_shadow"));
    const double dx = args[2].AsReal(), dy = args[3].AsReal();
    f.Line(4), PresetUniform(f, shader, "u_vShadowDelta", dx, dy);
    f.Line(5), PresetUniform(f, shader, "u_vShadowColor", rgb[0], rgb[1], rgb[2], args[5].AsReal());
    f.Line(6), f.Call(kvl_Script_vorozera_font_bake_shader, args[0], args[1], shader, 2, dx < 0 ? -dx : 0,
                      dy < 0 ? -dy : 0, dx > 0 ? dx : 0, dy > 0 ? dy : 0, args[6], args[7], kvl::Undefined(),
                      kvl::Undefined());
    f.Line(7), RestoreShader(f, caller);
    return f.Return();
}

// function vorozera_font_bake_outline_and_shadow(source, name, dx, dy,
//     outline_mode, separation, smooth, size = undefined): the result is
//     marked, so it cannot be baked again.
KVL_SCRIPT(kvl_Script_vorozera_font_bake_outline_and_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value caller = f.Call(b_shader_current);
    const char* shaderName = "__vorozera_bake_outline_and_shadow";
    double outline = 0;
    kvl::Value mode = args[4];
    if (f.Line(3), mode == 1) {
        shaderName = "__vorozera_bake_outline_and_shadow_4dir";
        outline = 1;
    } else if (mode == 2) {
        shaderName = "__vorozera_bake_outline_and_shadow_8dir";
        outline = 1;
    } else if (mode == 3) {
        shaderName = "__vorozera_bake_outline_and_shadow_8dir_2px";
        outline = 2;
    }
    kvl::Value shader = (f.Line(8), BakeShader(f, shaderName));
    const double dx = args[2].AsReal(), dy = args[3].AsReal();
    f.Line(9), PresetUniform(f, shader, "u_vShadowDelta", dx, dy);
    f.Line(10), f.Call(kvl_Script_vorozera_font_bake_shader, args[0], args[1], shader, 2,
                       outline + (dx < 0 ? -dx : 0), outline + (dy < 0 ? -dy : 0), outline + (dx > 0 ? dx : 0),
                       outline + (dy > 0 ? dy : 0), args[5], args[6], args[7], true);
    f.Line(11), RestoreShader(f, caller);
    return f.Return();
}

VOROZERA_BINDER(vorozera_font_bake_shader)
VOROZERA_BINDER(vorozera_font_bake_outline_4dir)
VOROZERA_BINDER(vorozera_font_bake_outline_8dir)
VOROZERA_BINDER(vorozera_font_bake_outline_8dir_2px)
VOROZERA_BINDER(vorozera_font_bake_shadow)
VOROZERA_BINDER(vorozera_font_bake_outline_and_shadow)
