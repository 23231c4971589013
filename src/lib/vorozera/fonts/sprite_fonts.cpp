// Sprite fonts: each character drawn by one frame of a sprite. The two entry
// points make the engine's own sprite font first (so the engine draws with
// it as usual) and then import it into a library record, registered under
// the sprite's name (what markup names) and under the engine font's name
// (what the draw-text wrappers find through the draw font).
//
// A sprite imported again destroys its old record, and every name that
// still led to it (the earlier engine font's among them) goes with it, so no
// lookup reaches a destroyed record. Every glyph carries the sprite's name
// as its font name, which the page writer looks its draw values up by.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr int32_t kAssetSprite = 1;

// The class a glyph takes: the fixed CJK ranges, else the bidi table's,
// else left-to-right (the rule of the project fonts' import).
int64_t GlyphBidiClass(const kvl::Frame& f, int64_t code, const kvl::Value& bidiMap) {
    const int64_t fixed = FixedGlyphBidiClass(code);
    if (fixed >= 0) return fixed;
    kvl::Value held = f.Call(b_ds_map_find_value, bidiMap, kvl::Int64(code));
    return held.IsUndefined() ? kBidiLtr : held.AsInt64();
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

}  // namespace

// function __vorozera_font_add_sprite(sprite, first, proportional, separation)
KVL_SCRIPT(kvl_Script___vorozera_font_add_sprite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value font = (f.Line(2), f.Call(b_font_add_sprite, args[0], args[1], args[2], args[3]));
    f.Line(3), f.Call(kvl_Script___vorozera_font_add_sprite_common, args[0], font, args[2], args[3]);
    return f.Line(4), f.Return(font);
}

// function __vorozera_font_add_sprite_ext(sprite, string, proportional, separation)
KVL_SCRIPT(kvl_Script___vorozera_font_add_sprite_ext) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value font = (f.Line(2), f.Call(b_font_add_sprite_ext, args[0], args[1], args[2], args[3]));
    f.Line(3), f.Call(kvl_Script___vorozera_font_add_sprite_common, args[0], font, args[2], args[3]);
    return f.Line(4), f.Return(font);
}

// function __vorozera_font_add_sprite_common(sprite, font, proportional, separation)
KVL_SCRIPT(kvl_Script___vorozera_font_add_sprite_common) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_font_add_sprite_common>([](ZZObjectBase* s) {
        kvl::Field(s, v__font_data_map) = kvl::Undefined();
        kvl::Field(s, v__tex_index_lookup_map) = kvl::Undefined();
    });
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    if (kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
        kvl::Field(statics, v__tex_index_lookup_map) = f.Call(b_ds_map_create);
    }
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value textures = kvl::Field(statics, v__tex_index_lookup_map);
    kvl::Value sprite = args[0], font = args[1], proportional = args[2], separation = args[3];

    kvl::Value info = (f.Line(4), f.Call(b_font_get_info, font));
    kvl::Value name = (f.Line(5), f.Call(b_sprite_get_name, sprite));
    if (f.Line(6), f.Call(b_ds_map_exists, fonts, name)) {
        f.Line(7), f.Call(kvl_Script___vorozera_trace, "Warning! A spritefont for \""_k, name,
                          "\" has already been added. Destroying the old spritefont and creating a new one"_k);
        kvl::Value old = (f.Line(8), f.Call(b_ds_map_find_value, fonts, name));
        f.CallMember(old, v___destroy);
        ForgetRecord(f, fonts, old);
    }
    const bool krutidev = (f.Line(10), bool(f.Call(kvl_Script___vorozera_asset_is_krutidev, sprite, kAssetSprite)));
    kvl::Value tables = (f.Line(11), f.Of(system, v___glyph_data));
    kvl::Value bidiMap = f.Of(tables, v___bidi_map);
    kvl::Value state = (f.Line(12), f.Of(system, v___state));
    if (kvl::Value(f.Of(state, v___default_font)).IsUndefined()) f.Line(13), f.Of(state, v___default_font) = name;

    kvl::Value spriteWidth = (f.Line(15), f.Call(b_sprite_get_width, sprite));
    kvl::Value spriteHeight = f.Call(b_sprite_get_height, sprite);
    kvl::Value spriteInfo = (f.Line(16), f.Call(b_sprite_get_info, sprite));
    kvl::Value frames = f.Of(spriteInfo, v_frames);
    kvl::Value xOrigin = (f.Line(17), f.Call(b_sprite_get_xoffset, sprite));
    xOrigin = 0 + xOrigin;
    kvl::Value yOrigin = f.Call(b_sprite_get_yoffset, sprite);
    yOrigin = 0 + yOrigin;
    kvl::Value glyphs = (f.Line(19), f.Of(info, v_glyphs));
    kvl::Value names = f.Call(b_variable_struct_get_names, glyphs);
    kvl::Value count = f.Call(b_array_length, names);

    kvl::Value record = (f.Line(21), f.New(r___vorozera_class_font, name, count, kvl::Int64(kFontTypeStandard)));
    if (f.Line(22), krutidev) f.Of(record, v___is_krutidev) = true;
    kvl::Value engineName = (f.Line(23), f.Call(b_font_get_name, font));
    f.Call(b_ds_map_set, fonts, engineName, record);

    kvl::Value grid = (f.Line(25), f.Of(record, v___glyph_data_grid));
    kvl::Value glyphMap = f.Of(record, v___glyphs_map);
    kvl::Value frameCount = f.Call(b_array_length, frames);
    for (kvl::Value i = 0; f.Line(26), i < count; ++i) {
        kvl::Value character = (f.Line(27), kvl::At(names, i));
        kvl::Value code = f.Call(b_ord, character);
        kvl::Value entry = f.Call(b_variable_struct_get, glyphs, character);
        kvl::Value frameIndex = f.Of(entry, v_char);
        kvl::Value uvs = (f.Line(28), f.Call(b_sprite_get_uvs, sprite, frameIndex));
        if (f.Line(29), code == 32) {
            kvl::Value width;
            if (f.Line(30), proportional) {
                if (frameIndex >= frameCount) {
                    kvl::Value right = (f.Line(31), f.Call(b_sprite_get_bbox_right, sprite));
                    kvl::Value left = f.Call(b_sprite_get_bbox_left, sprite);
                    width = (1 + right) - left + separation;
                } else {
                    width = (f.Line(33), kvl::Value(f.Of(kvl::At(frames, frameIndex), v_crop_width)) + separation);
                }
            } else {
                width = (f.Line(36), spriteWidth + separation);
            }
            f.Line(38), kvl::Grid(grid, i, kGlyphCharacter) = character;
            kvl::Grid(grid, i, kGlyphCodePoint) = 32;
            kvl::Grid(grid, i, kGlyphBidiClass) = kvl::Int64(kBidiWhitespace);
            kvl::Grid(grid, i, kGlyphXOffset) = -xOrigin;
            kvl::Grid(grid, i, kGlyphYOffset) = -yOrigin;
            kvl::Grid(grid, i, kGlyphWidth) = width;
            kvl::Grid(grid, i, kGlyphHeight) = spriteHeight;
            kvl::Grid(grid, i, kGlyphFontHeight) = spriteHeight;
            kvl::Grid(grid, i, kGlyphSeparation) = width;
            kvl::Grid(grid, i, kGlyphNegatedXOffset) = 0;
            kvl::Grid(grid, i, kGlyphScale) = 1;
            kvl::Value firstPage = f.Of(kvl::At(frames, 0), v_texture);
            kvl::Grid(grid, i, kGlyphTexture) = firstPage;
            kvl::Grid(grid, i, kGlyphULeft) = 0;
            kvl::Grid(grid, i, kGlyphVTop) = 0;
            kvl::Grid(grid, i, kGlyphURight) = 0;
            kvl::Grid(grid, i, kGlyphVBottom) = 0;
        } else {
            kvl::Value frame = (f.Line(41), kvl::At(frames, frameIndex));
            kvl::Value page = f.Of(frame, v_texture);
            kvl::Value texture = (f.Line(42), f.Call(b_ds_map_find_value, textures, page));
            if (texture.IsUndefined()) {
                texture = (f.Line(43), f.Call(b_sprite_get_texture, sprite, frameIndex));
                f.Call(b_ds_map_set, textures, page, texture);
            }
            kvl::Value xOffset, advance;
            if (f.Line(45), proportional) {
                xOffset = 0;
                advance = kvl::Value(f.Of(frame, v_crop_width)) + separation;
            } else {
                xOffset = (f.Line(48), f.Of(frame, v_x_offset));
                advance = spriteWidth + separation;
            }
            int64_t bidi = (f.Line(51), GlyphBidiClass(f, code.AsInt64(), bidiMap));
            if (f.Line(52), krutidev && bidi != kBidiWhitespace) {
                bidi = kBidiDevanagari;
                code = code + double(kKrutidevRaise);
            }
            f.Line(55), kvl::Grid(grid, i, kGlyphCharacter) = character;
            kvl::Grid(grid, i, kGlyphCodePoint) = code;
            kvl::Grid(grid, i, kGlyphBidiClass) = kvl::Int64(bidi);
            kvl::Grid(grid, i, kGlyphXOffset) = xOffset - xOrigin;
            kvl::Value frameY = f.Of(frame, v_y_offset);
            kvl::Grid(grid, i, kGlyphYOffset) = frameY - yOrigin;
            kvl::Value cropWidth = f.Of(frame, v_crop_width);
            kvl::Value cropHeight = f.Of(frame, v_crop_height);
            kvl::Grid(grid, i, kGlyphWidth) = cropWidth;
            kvl::Grid(grid, i, kGlyphHeight) = cropHeight;
            kvl::Grid(grid, i, kGlyphFontHeight) = spriteHeight;
            kvl::Grid(grid, i, kGlyphSeparation) = advance;
            kvl::Grid(grid, i, kGlyphNegatedXOffset) = -xOffset;
            kvl::Grid(grid, i, kGlyphScale) = 1;
            kvl::Grid(grid, i, kGlyphTexture) = texture;
            kvl::Grid(grid, i, kGlyphULeft) = kvl::At(uvs, 0);
            kvl::Grid(grid, i, kGlyphVTop) = kvl::At(uvs, 1);
            kvl::Grid(grid, i, kGlyphURight) = kvl::At(uvs, 2);
            kvl::Grid(grid, i, kGlyphVBottom) = kvl::At(uvs, 3);
        }
        f.Line(60), kvl::Grid(grid, i, kGlyphFontName) = name;
        f.Line(61), f.Call(b_ds_map_set, glyphMap, code, i);
    }
    f.Line(63), f.CallMember(record, v___calculate_font_height);
    return f.Line(64), f.Return(font);
}

// The asset's binder: the two entry points and the shared import, in order.
KVL_SCRIPT(kvl_GlobalScript___vorozera_font_add_sprite) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v___vorozera_font_add_sprite) = f.Method(kvl_Script___vorozera_font_add_sprite);
    kvl::Global(v___vorozera_font_add_sprite_ext) = f.Method(kvl_Script___vorozera_font_add_sprite_ext);
    kvl::Global(v___vorozera_font_add_sprite_common) = f.Method(kvl_Script___vorozera_font_add_sprite_common);
    return f.Return();
}
