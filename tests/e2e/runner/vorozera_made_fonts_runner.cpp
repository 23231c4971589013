// The runner's own entry linked with the game's compiled code and a test
// program after it, for the fonts scripts make, on the device (llvmpipe
// without a display): one global script of the test's, listed after the
// library's binders (data/vorozera_made_fonts.wadkit). Through the global
// methods the binders made it assembles a superfont of four of the caption
// font's glyphs, bakes it with a red outline on a 256 x 256 sheet, and prints
// ("> " lines) the grown metrics, where the texture coordinates point and,
// read back from the baked sprite drawn on a surface, the outline and glyph
// pixels of each cell; then the refusal of a second bake of an outlined and
// shadowed font, a bake onto a registered name, a glyph ending on the
// sheet's right edge, and the caller's shader and blending after a bake. The
// game then ends.
#include <cmath>
#include <string>
#include <utility>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "lib/vorozera/vorozera.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

using namespace vorozera;

namespace {

CodeLinkBuiltinRef b_surface_getpixel_ext = {"surface_getpixel_ext", 0};

template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& function, A&&... args) {
    kvl::Value method = kvl::Global(function);
    return f.CallMethod(method, std::forward<A>(args)...);
}

void Say(const kvl::Frame& f, const std::string& what, const kvl::Value& value) {
    kvl::Value text = f.Call(vorozera::b_string, value);
    kvl::Value line = kvl::String(what.c_str()) + text;
    f.Call(vorozera::b_show_debug_message, line);
}

double Glyph(const kvl::Frame& f, const char* font, double code, int32_t row) {
    kvl::Value record = Lib(f, vorozera::v___vorozera_get_font_data, kvl::String(font));
    kvl::Value grid = f.Of(record, vorozera::v___glyph_data_grid);
    kvl::Value map = f.Of(record, vorozera::v___glyphs_map);
    kvl::Value column = f.Call(vorozera::b_ds_map_find_value, map, code);
    return kvl::Value(kvl::Grid(grid, column, row)).AsReal();
}

}  // namespace

KVL_SCRIPT(kvl_GlobalScript_t_made) {
    kvl::Frame f(self, other, result);
    const char* four = "AHi?";
    Lib(f, vorozera::v_vorozera_super_create, "fnt_four"_k);
    Lib(f, vorozera::v_vorozera_super_glyph_copy, "fnt_four"_k, "fnt_caption"_k, false, kvl::String(four));
    Lib(f, vorozera::v_vorozera_font_bake_outline_4dir, "fnt_four"_k, "fnt_lined"_k, 255, false, 256);

    // Metrics grown by a pixel of outline on each side, advance by one.
    for (int32_t row : {kGlyphXOffset, kGlyphYOffset, kGlyphWidth, kGlyphHeight, kGlyphFontHeight, kGlyphSeparation}) {
        const double before = Glyph(f, "fnt_four", 65, row), after = Glyph(f, "fnt_lined", 65, row);
        Say(f, "> A row " + std::to_string(row) + " grew ", after - before);
    }
    kvl::Value lined = Lib(f, vorozera::v___vorozera_get_font_data, "fnt_lined"_k);
    kvl::Value sprite = f.Of(lined, vorozera::v___source_sprite);
    Say(f, "> sprite width ", f.Call(vorozera::b_sprite_get_width, sprite));
    kvl::Value uvs = f.Call(vorozera::b_sprite_get_uvs, sprite, 0);
    const double left = kvl::At(uvs, 0).AsReal(), top = kvl::At(uvs, 1).AsReal();
    const double right = kvl::At(uvs, 2).AsReal(), bottom = kvl::At(uvs, 3).AsReal();
    kvl::Value texture = f.Call(vorozera::b_sprite_get_texture, sprite, 0);

    // The baked sheet read back: each glyph's cell (its padding included)
    // holds red outline pixels and the glyph's own white ones.
    kvl::Value surface = f.Call(vorozera::b_surface_create, 256, 256);
    f.Call(vorozera::b_surface_set_target, surface);
    f.Call(vorozera::b_draw_clear_alpha, 0, 0);
    f.Call(::b_draw_sprite, sprite, 0, 0, 0);
    f.Call(vorozera::b_surface_reset_target);
    for (const char* c = four; *c; ++c) {
        const double code = double(*c);
        const double u0 = Glyph(f, "fnt_lined", code, kGlyphULeft), u1 = Glyph(f, "fnt_lined", code, kGlyphURight);
        const double v0 = Glyph(f, "fnt_lined", code, kGlyphVTop), v1 = Glyph(f, "fnt_lined", code, kGlyphVBottom);
        const bool inside = u0 >= left && u1 <= right && v0 >= top && v1 <= bottom && u0 < u1 && v0 < v1;
        kvl::Value record = Lib(f, vorozera::v___vorozera_get_font_data, "fnt_lined"_k);
        kvl::Value grid = f.Of(record, vorozera::v___glyph_data_grid);
        kvl::Value map = f.Of(record, vorozera::v___glyphs_map);
        kvl::Value column = f.Call(vorozera::b_ds_map_find_value, map, code);
        kvl::Value glyphTexture = kvl::Grid(grid, column, kGlyphTexture);
        const int32_t x0 = int32_t(std::lround((u0 - left) / (right - left) * 256));
        const int32_t x1 = int32_t(std::lround((u1 - left) / (right - left) * 256));
        const int32_t y0 = int32_t(std::lround((v0 - top) / (bottom - top) * 256));
        const int32_t y1 = int32_t(std::lround((v1 - top) / (bottom - top) * 256));
        int32_t red = 0, white = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const int64_t p = f.Call(b_surface_getpixel_ext, surface, x, y).AsInt64();
                const int64_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = (p >> 24) & 0xFF;
                if (a < 128) continue;
                if (r > 200 && g < 60 && b < 60) ++red;
                if (r > 200 && g > 200 && b > 200) ++white;
            }
        std::string line = std::string("> glyph ") + *c + " inside " + (inside ? "1" : "0") + " page " +
                           (glyphTexture == texture ? "1" : "0") + " red " + std::to_string(red) + " white " +
                           std::to_string(white);
        f.Call(vorozera::b_show_debug_message, kvl::String(line.c_str()));
    }
    f.Call(vorozera::b_surface_free, surface);

    // A bake onto a registered name destroys the record it replaces; the
    // caller's shader comes back.
    kvl::Value replacedGrid = f.Of(lined, vorozera::v___glyph_data_grid);
    kvl::Value textShader = f.Call(vorozera::b_asset_get_index, "vorozera_text"_k);
    f.Call(vorozera::b_shader_set, textShader);
    Lib(f, vorozera::v_vorozera_font_bake_outline_8dir, "fnt_four"_k, "fnt_lined"_k, 255, false, 256);
    Say(f, "> shader after bake is the caller's ", f.Call(vorozera::b_shader_current) == textShader);
    f.Call(vorozera::b_shader_reset);
    Say(f, "> replaced grid exists ", f.Call(::b_ds_exists, replacedGrid, 2));

    // An outlined and shadowed font cannot be baked again.
    Lib(f, vorozera::v_vorozera_font_bake_outline_and_shadow, "fnt_four"_k, "fnt_shadowed"_k, 1, 1, 1, 0, false, 256);
    try {
        kvl::TryBlock block;
        Lib(f, vorozera::v_vorozera_font_bake_outline_4dir, "fnt_shadowed"_k, "fnt_again"_k, 255, false, 256);
        f.Call(vorozera::b_show_debug_message, "> baked again"_k);
    } catch (const kvl::Exception&) {
        f.Call(vorozera::b_show_debug_message, "> second bake refused"_k);
    }
    Say(f, "> again exists ", Lib(f, vorozera::v_vorozera_font_exists, "fnt_again"_k));

    // Cells 15 wide (7 and 4 a side) on a sheet of 30: the second ends on
    // the right edge and starts a row, 12 down. The caller's blending (off)
    // comes back.
    Lib(f, vorozera::v_vorozera_super_create, "fnt_two"_k);
    Lib(f, vorozera::v_vorozera_super_glyph_copy, "fnt_two"_k, "fnt_caption"_k, false, "AH"_k);
    kvl::Value system = Lib(f, vorozera::v___vorozera_initialize);
    kvl::Value shaders = f.Of(system, vorozera::v___bake_shaders);
    kvl::Value shader = f.StructGet(shaders, "__vorozera_bake_outline_4dir");
    f.Call(vorozera::b_gpu_set_blendenable, false);
    Lib(f, vorozera::v_vorozera_font_bake_shader, "fnt_two"_k, "fnt_edge"_k, shader, 0, 4, 0, 4, 0, 0, false, 30);
    Say(f, "> blending after bake ", f.Call(vorozera::b_gpu_get_blendenable));
    f.Call(vorozera::b_gpu_set_blendenable, true);
    kvl::Value edge = Lib(f, vorozera::v___vorozera_get_font_data, "fnt_edge"_k);
    kvl::Value edgeSprite = f.Of(edge, vorozera::v___source_sprite);
    kvl::Value edgeUvs = f.Call(vorozera::b_sprite_get_uvs, edgeSprite, 0);
    const double edgeTop = kvl::At(edgeUvs, 1).AsReal(), edgeBottom = kvl::At(edgeUvs, 3).AsReal();
    for (const char* c : {"A", "H"}) {
        const double v = Glyph(f, "fnt_edge", double(*c), kGlyphVTop);
        const double u = Glyph(f, "fnt_edge", double(*c), kGlyphULeft);
        const double edgeLeft = kvl::At(edgeUvs, 0).AsReal(), edgeRight = kvl::At(edgeUvs, 2).AsReal();
        Say(f, std::string("> edge ") + c + " at ",
            kvl::String((std::to_string(std::lround((u - edgeLeft) / (edgeRight - edgeLeft) * 30)) + "," +
                         std::to_string(std::lround((v - edgeTop) / (edgeBottom - edgeTop) * 30)))
                            .c_str()));
    }
    f.Call(::b_game_end, 0);
    return f.Return();
}

namespace {

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Builtin(&b_surface_getpixel_ext);
    // The description lists it after `include game_code.wadkit`.
    b.Code("kvl_GlobalScript_t_made", kvl_GlobalScript_t_made);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
