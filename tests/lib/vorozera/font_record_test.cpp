// The font record: what the constructor starts a record with, its copy, its
// destruction (which frees the kerning map only with the last record that
// shares it, and a sprite only through the record made with it), its height
// and the superfont's clear.
#include <string>

#include "lib/vorozera/vorozera_fixture.h"
#include "support/font_record_builder.h"

using namespace vorozera;

namespace {

class VorozeraFontRecord : public VorozeraTest {
protected:
    kvl::Value Fonts() { return Member(System(), v___font_data_map); }
    bool Registered(const char* name) { return Builtin("ds_map_exists", Fonts(), kvl::String(name)).AsBool(); }
    kvl::Value Registry(const char* name) { return Builtin("ds_map_find_value", Fonts(), kvl::String(name)); }
    bool MapExists(const kvl::Value& map) { return Builtin("ds_exists", map, 1).AsBool(); }
    bool GridExists(const kvl::Value& grid) { return Builtin("ds_exists", grid, 5).AsBool(); }
    kvl::Value New(const char* name, const kvl::Value& count, const kvl::Value& type) {
        kvl::Frame f(global_, global_, "test");
        return f.New(r___vorozera_class_font, kvl::String(name), count, type);
    }
    kvl::Value CallMember(const kvl::Value& record, const CodeLinkVarRef& method, const kvl::Value& a = {},
                          const kvl::Value& b = {}) {
        kvl::Frame f(global_, global_, "test");
        return f.CallMember(record, method, a, b);
    }
    static kvl::Value Cell(const kvl::Value& record, int32_t x, int32_t y) {
        kvl::Frame f(GC_GetGlobalObject(), GC_GetGlobalObject(), "test");
        kvl::Value grid = f.Of(record, v___glyph_data_grid);
        return kvl::Grid(grid, x, y);
    }
    static bool Same(const kvl::Value& a, const kvl::Value& b) { return bool(a == b); }
    static std::string Text(const kvl::Value& v) { return RValue_StringText(&kvl::raw::Get(v)); }
    // Two glyphs, a space of the given height first.
    static kvl::Value Font(const char* name, double spaceHeight = 12) {
        return FontRecordBuilder(name)
            .Glyph(' ', {.width = 4, .height = spaceHeight, .separation = 4})
            .Glyph('A', {.width = 8, .height = 10, .separation = 9})
            .Kerning('A', 'V', -2)
            .Build();
    }
};

TEST_F(VorozeraFontRecord, ConstructorStartsTheRecordAndRegistersIt) {
    StartLibrary();
    struct Case {
        const char* name;
        kvl::Value type;
        bool sdf;
        bool bilinearSet;
    } cases[] = {
        {"sdf", kvl::Int64(kFontTypeSdf), true, true},
        {"sdf as a real", 2, true, true},
        {"standard", kvl::Int64(kFontTypeStandard), false, false},
        {"baked", kvl::Int64(kFontTypeBaked), false, false},
        {"no type", kvl::Undefined(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvl::Value record = New(c.name, 3, c.type);
        EXPECT_TRUE(Same(Registry(c.name), record));
        EXPECT_EQ(Member(record, v___sdf).AsBool(), c.sdf);
        const kvl::Value bilinear = Member(record, v___bilinear);
        if (c.bilinearSet) EXPECT_TRUE(bilinear.AsBool());
        else EXPECT_TRUE(bilinear.IsUndefined());
        EXPECT_TRUE(Member(record, v___sdf_pxrange).IsUndefined());
        EXPECT_EQ(Member(record, v___sdf_thickness_offset).AsReal(), 0);
        EXPECT_FALSE(Member(record, v___is_krutidev).AsBool());
        EXPECT_FALSE(Member(record, v___superfont).AsBool());
        EXPECT_FALSE(Member(record, v___runtime).AsBool());
        EXPECT_TRUE(Member(record, v___source_sprite).IsUndefined());
        EXPECT_EQ(Member(record, v___scale).AsReal(), 1);
        EXPECT_EQ(Member(record, v___height).AsReal(), 0);
        EXPECT_EQ(Builtin("array_length", Member(record, v___halign_offset_array)).AsReal(), 7);
        EXPECT_EQ(Builtin("array_length", Member(record, v___valign_offset_array)).AsReal(), 3);
        EXPECT_TRUE(Member(record, v___style_bold_italic).IsUndefined());
        const kvl::Value grid = Member(record, v___glyph_data_grid);
        EXPECT_EQ(Builtin("ds_grid_width", grid).AsReal(), 3);
        EXPECT_EQ(Builtin("ds_grid_height", grid).AsReal(), 17);
        EXPECT_EQ(Builtin("ds_map_size", Member(record, v___glyphs_map)).AsReal(), 0);
        EXPECT_EQ(Builtin("ds_map_size", Member(record, v___kerning_map)).AsReal(), 0);
    }
    // The methods live in the constructor's statics, not in the record.
    const kvl::Value names = Builtin("variable_struct_get_names", Registry("standard"));
    EXPECT_EQ(Builtin("array_length", names).AsReal(), 21);
    // A second record under a name replaces the first in the map; the first
    // keeps its containers.
    const kvl::Value first = Registry("standard");
    const kvl::Value second = New("standard", 1, kvl::Int64(0));
    EXPECT_TRUE(Same(Registry("standard"), second));
    EXPECT_TRUE(GridExists(Member(first, v___glyph_data_grid)));
}

// The builder's record holds the rows in their order; its height is the
// space glyph's, and the method recomputes it from the grid.
TEST_F(VorozeraFontRecord, HeightFromTheSpaceGlyph) {
    StartLibrary();
    const kvl::Value font = Font("f", 18);
    EXPECT_EQ(Member(font, v___height).AsReal(), 18);
    EXPECT_EQ(Text(Cell(font, 0, kGlyphCharacter)), " ");
    EXPECT_EQ(Cell(font, 1, kGlyphCodePoint).AsReal(), 'A');
    EXPECT_EQ(Cell(font, 1, kGlyphBidiClass).AsReal(), kBidiLtr);
    EXPECT_EQ(Cell(font, 0, kGlyphBidiClass).AsReal(), kBidiWhitespace);
    EXPECT_EQ(Cell(font, 1, kGlyphWidth).AsReal(), 8);
    EXPECT_EQ(Cell(font, 1, kGlyphSeparation).AsReal(), 9);
    EXPECT_EQ(Text(Cell(font, 1, kGlyphFontName)), "f");
    {
        kvl::Frame f(global_, global_, "test");
        kvl::Value grid = f.Of(font, v___glyph_data_grid);
        kvl::Grid(grid, 0, kGlyphHeight) = 7;
    }
    EXPECT_EQ(CallMember(font, v___calculate_font_height).AsReal(), 7);
    EXPECT_EQ(Member(font, v___height).AsReal(), 7);
    // Without a space glyph the lookup fails.
    const kvl::Value bare = FontRecordBuilder("bare").Glyph('A', {.width = 1, .height = 1}).Build();
    EXPECT_THROW(CallMember(bare, v___calculate_font_height), kvl::Exception);
}

TEST_F(VorozeraFontRecord, CopyWithAndWithoutStyles) {
    StartLibrary();
    const kvl::Value source = Font("src");
    {
        kvl::Frame f(global_, global_, "test");
        f.Of(source, v___style_bold) = "src_bold"_k;
        f.Of(source, v___runtime) = true;
        f.Of(source, v___scale) = 3;
    }
    for (bool styles : {false, true}) {
        SCOPED_TRACE(styles ? "with styles" : "without styles");
        const char* name = styles ? "styled" : "plain";
        const kvl::Value target = New(name, 1, kvl::Int64(0));
        const kvl::Value targetKerning = Member(target, v___kerning_map);
        CallMember(source, v___copy_to, target, styles);
        EXPECT_EQ(Text(Member(target, v___name)), name);
        EXPECT_EQ(Member(target, v___scale).AsReal(), 3);
        EXPECT_TRUE(Member(target, v___runtime).AsBool());
        EXPECT_EQ(Member(target, v___height).AsReal(), 12);
        EXPECT_EQ(Member(target, v___style_bold).IsUndefined(), !styles);
        // Glyphs in containers of its own, the grid resized to the source's.
        EXPECT_EQ(Builtin("ds_grid_width", Member(target, v___glyph_data_grid)).AsReal(), 2);
        EXPECT_EQ(Cell(target, 1, kGlyphWidth).AsReal(), 8);
        EXPECT_FALSE(Same(Member(target, v___glyphs_map), Member(source, v___glyphs_map)));
        Builtin("ds_map_delete", Member(target, v___glyphs_map), 65);
        EXPECT_TRUE(Builtin("ds_map_exists", Member(source, v___glyphs_map), 65).AsBool());
        // The kerning pairs are shared; the target's own empty map is freed.
        EXPECT_TRUE(Same(Member(target, v___kerning_map), Member(source, v___kerning_map)));
        EXPECT_FALSE(MapExists(targetKerning));
    }
}

// Destroying frees the glyph containers and the registry entry; the shared
// kerning map goes with the last record holding it, and a source sprite only
// with the record made with it.
TEST_F(VorozeraFontRecord, DestroyFreesWhatTheRecordOwns) {
    Data data;
    data.extra = "sprite spr_src size=4,4 frames=-\n";
    Load(data);
    ASSERT_TRUE(Prepare());
    const kvl::Value owner = Font("owner");
    const kvl::Value sprite = Builtin("sprite_duplicate", 0);
    {
        kvl::Frame f(global_, global_, "test");
        f.Of(owner, v___source_sprite) = sprite;
    }
    const kvl::Value copy = New("copy", 1, kvl::Int64(0));
    CallMember(owner, v___copy_to, copy, true);
    EXPECT_TRUE(Member(copy, v___source_sprite).IsUndefined());
    const kvl::Value kerning = Member(owner, v___kerning_map);
    const kvl::Value glyphs = Member(copy, v___glyphs_map), grid = Member(copy, v___glyph_data_grid);

    CallMember(copy, v___destroy);
    EXPECT_FALSE(Registered("copy"));
    EXPECT_TRUE(Registered("owner"));
    EXPECT_FALSE(MapExists(glyphs));
    EXPECT_FALSE(GridExists(grid));
    EXPECT_TRUE(MapExists(kerning));  // the owner still reads it
    EXPECT_TRUE(Builtin("sprite_exists", sprite).AsBool());

    CallMember(owner, v___destroy);
    EXPECT_FALSE(Registered("owner"));
    EXPECT_FALSE(MapExists(kerning));
    EXPECT_FALSE(Builtin("sprite_exists", sprite).AsBool());
    EXPECT_TRUE(Member(owner, v___source_sprite).IsUndefined());
}

// A record made again under a name takes the name over: destroying the older
// one leaves the newer one registered.
TEST_F(VorozeraFontRecord, DestroyLeavesANewerRecordOfTheSameName) {
    StartLibrary();
    const kvl::Value older = New("shared", 1, kvl::Int64(kFontTypeStandard));
    const kvl::Value newer = New("shared", 1, kvl::Int64(kFontTypeStandard));
    CallMember(older, v___destroy);
    ASSERT_TRUE(Registered("shared"));
    EXPECT_TRUE(Same(Registry("shared"), newer));
    CallMember(newer, v___destroy);
    EXPECT_FALSE(Registered("shared"));
}

TEST_F(VorozeraFontRecord, ClearEmptiesOnlyASuperfont) {
    StartLibrary();
    const kvl::Value font = Font("f");
    EXPECT_THROW(CallMember(font, v___clear), kvl::Exception);
    EXPECT_EQ(Builtin("ds_map_size", Member(font, v___glyphs_map)).AsReal(), 2);
    {
        kvl::Frame f(global_, global_, "test");
        f.Of(font, v___superfont) = true;
    }
    CallMember(font, v___clear);
    EXPECT_EQ(Builtin("ds_map_size", Member(font, v___glyphs_map)).AsReal(), 0);
    EXPECT_EQ(Builtin("ds_grid_width", Member(font, v___glyph_data_grid)).AsReal(), 2);
    EXPECT_EQ(Builtin("ds_map_size", Member(font, v___kerning_map)).AsReal(), 1);
    EXPECT_EQ(Member(font, v___height).AsReal(), 0);
    EXPECT_TRUE(Member(font, v___sdf).IsUndefined());
}

// What the builder gives the parser's and layout's tests: the classes an
// import gives, the Krutidev raise, kerning keys.
TEST_F(VorozeraFontRecord, BuilderMakesWhatAnImportMakes) {
    StartLibrary();
    const kvl::Value font = FontRecordBuilder("k")
                                .Glyph(' ', {.width = 4, .height = 12, .separation = 4})
                                .Glyph(100, {.width = 8, .height = 12, .separation = 8})
                                .Glyph(0x3042, {.width = 12, .height = 12, .separation = 12})
                                .Glyph(0x3001, {.width = 12, .height = 12, .separation = 12})
                                .Kerning('A', 100, -1)
                                .Krutidev()
                                .Build();
    const kvl::Value glyphs = Member(font, v___glyphs_map);
    EXPECT_TRUE(Member(font, v___is_krutidev).AsBool());
    EXPECT_EQ(Builtin("ds_map_find_value", glyphs, 32).AsReal(), 0);
    EXPECT_EQ(Builtin("ds_map_find_value", glyphs, 100 + 65535).AsReal(), 1);
    EXPECT_TRUE(Builtin("ds_map_find_value", glyphs, 100).IsUndefined());
    EXPECT_EQ(Cell(font, 1, kGlyphBidiClass).AsReal(), kBidiDevanagari);
    EXPECT_TRUE(Same(Cell(font, 1, kGlyphCharacter), Builtin("chr", 100 + 65535)));
    EXPECT_EQ(Cell(font, 0, kGlyphBidiClass).AsReal(), kBidiWhitespace);
    const kvl::Value kerning = Member(font, v___kerning_map);
    EXPECT_EQ(Builtin("ds_map_find_value", kerning, kvl::Int64((99 << 16) | 'A')).AsReal(), -1);

    const kvl::Value cjk = FontRecordBuilder("cjk")
                               .Glyph(0x3042, {.width = 12, .height = 12})
                               .Glyph(0x3001, {.width = 12, .height = 12})
                               .Glyph(0xFF01, {.width = 12, .height = 12})
                               .Build();
    EXPECT_EQ(Cell(cjk, 0, kGlyphBidiClass).AsReal(), kBidiIdeographic);
    EXPECT_EQ(Cell(cjk, 1, kGlyphBidiClass).AsReal(), kBidiNeutral);
    EXPECT_EQ(Cell(cjk, 2, kGlyphBidiClass).AsReal(), kBidiNeutral);
}

}  // namespace
