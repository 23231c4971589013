// What start-up builds and the small functions beside it: the colour
// dictionary, the diagnostics, the shared helpers, the Unicode and Krutidev
// tables, the animation settings and the generator state.
#include <cmath>
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"

using namespace vorozera;

namespace {

class VorozeraTables : public VorozeraTest {};

std::string Trimmed(std::string line) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// ---- colours --------------------------------------------------------------------------------------

TEST_F(VorozeraTables, ColourDictionary) {
    StartLibrary();
    const kvl::Value colours = Call(kvl_Script___vorozera_config_colours);
    const kvl::Value again = Call(kvl_Script___vorozera_config_colours);
    EXPECT_EQ(colours.AsObject(), again.AsObject());
    EXPECT_EQ(Builtin("variable_struct_names_count", colours).AsReal(), 26);
    struct Case {
        const char* name;
        double value;
        uint32_t kind;
    } cases[] = {
        {"c_gray", 8421504, KIND_REAL},        {"c_grey", 8421504, KIND_REAL},    {"c_silver", 12632256, KIND_REAL},
        {"c_ltgray", 12632256, KIND_REAL},     {"c_ltgrey", 12632256, KIND_REAL}, {"c_red", 255, KIND_REAL},
        {"c_orange", 4235519, KIND_REAL},      {"c_white", 16777215, KIND_REAL},  {"c_coquelicot", 14591, KIND_INT64},
        {"c_smaragdine", 7718992, KIND_INT64}, {"c_xanadu", 7898739, KIND_INT64}, {"c_amaranth", 5254117, KIND_INT64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvl::Value name = kvl::String(c.name);
        const kvl::Value v = Builtin("variable_struct_get", colours, name);
        EXPECT_EQ(v.Kind(), c.kind);
        EXPECT_EQ(v.AsReal(), c.value);
    }
}

// ---- diagnostics ----------------------------------------------------------------------------------

TEST_F(VorozeraTables, Diagnostics) {
    StartLibrary();
    struct Case {
        const char* what;
        std::vector<kvl::Value> args;
        std::string logged;
    } traces[] = {
        {"no arguments", {}, "VorozeraDX: "},
        {"only the real number gets four decimals", {kvl::Value(3), kvl::Value(kvl::Int64(3))}, "VorozeraDX: 3.00003"},
        {"texts and numbers as they come",
         {kvl::Value(kvl::String("Cache \"")), kvl::Value(-2), kvl::Value(kvl::String("\" gone")), kvl::Value(0.5)},
         "VorozeraDX: Cache \"-2.0000\" gone0.5000"},
        {"undefined in its string form", {kvl::Value(kvl::Undefined())}, "VorozeraDX: undefined"},
    };
    for (Case& c : traces) {
        SCOPED_TRACE(c.what);
        std::vector<RValue*> ptrs;
        for (kvl::Value& a : c.args) ptrs.push_back(kvl::raw::Slot(a));
        ConsoleCapture log;
        kvl::Value result;
        kvl_Script___vorozera_trace(global_, global_, kvl::raw::Slot(result), int32_t(ptrs.size()), ptrs.data());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(Trimmed(log.lines()[0]), c.logged);
    }

    // An error of two lines: the log indents the second under the prefix,
    // the raised error shows both as they are; numbers in their string form.
    {
        ConsoleCapture log;
        const std::string raised =
            ErrorOf(kvl_Script___vorozera_error, kvl::String("Font "), 2, kvl::String(" missing\nsecond line"));
        EXPECT_EQ(raised, " \nVorozera Deluxe 9.3.5:\nFont 2 missing\nsecond line\n ");
        EXPECT_TRUE(log.contains("Vorozera Deluxe 9.3.5: Font 2 missing\n          second line\n")) << log.all();
    }
    // The loud form logs and, with no one to answer, does not wait.
    {
        ConsoleCapture log;
        Call(kvl_Script___vorozera_loud, kvl::String("look "), 1);
        EXPECT_TRUE(log.contains("Vorozera Deluxe:\nlook 1.0000")) << log.all();
    }
}

// ---- helpers --------------------------------------------------------------------------------------

bool g_dateRead = false;
void DateNotToBeRead(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_dateRead = true;
    Builtin_SetReal(result, 45000);
}

TEST_F(VorozeraTables, Helpers) {
    Data data;
    data.extra = "sprite spr_per_second speed=15 speed_type=0\nsprite spr_per_frame speed=0.5 speed_type=1\n";
    Load(data);
    ASSERT_TRUE(Prepare());

    // Colour names: a name gives a 64-bit integer of 24 bits, anything else comes back as it is.
    const kvl::Value colours = Call(kvl_Script___vorozera_config_colours);
    Builtin("variable_struct_set", colours, kvl::String("c_wide"), kvl::Int64(0x7F123456));
    const kvl::Value red = Call(kvl_Script___vorozera_process_colour, kvl::String("c_red"));
    EXPECT_EQ(red.Kind(), uint32_t(KIND_INT64));
    EXPECT_EQ(red.AsInt64(), 255);
    const kvl::Value wide = Call(kvl_Script___vorozera_process_colour, kvl::String("c_wide"));
    EXPECT_EQ(wide.AsInt64(), 0x123456);
    const kvl::Value number = Call(kvl_Script___vorozera_process_colour, 255);
    EXPECT_EQ(number.Kind(), uint32_t(KIND_REAL));
    EXPECT_EQ(number.AsReal(), 255);
    EXPECT_TRUE(Call(kvl_Script___vorozera_process_colour, kvl::Undefined()).IsUndefined());
    EXPECT_EQ(ErrorOf(kvl_Script___vorozera_process_colour, kvl::String("c_nope")),
              " \nVorozera Deluxe 9.3.5:\nColour \"c_nope\" not recognised. Please add it to "
              "__vorozera_config_colours()\n ");

    // Byte order: the first and third bytes change places, bits 8-15 and
    // 24-31 stay, nothing above bit 31 is kept.
    struct Swap {
        int64_t in, out;
    } swaps[] = {{0xFF0000, 0x0000FF}, {0x112233, 0x332211}, {0xAA112233, 0xAA332211}, {0x1'00FF'0000, 0x0000FF}};
    for (const Swap& s : swaps) {
        const kvl::Value out = Call(kvl_Script_vorozera_rgb_to_bgr, kvl::Int64(s.in));
        EXPECT_EQ(out.Kind(), uint32_t(KIND_INT64));
        EXPECT_EQ(out.AsInt64(), s.out) << std::hex << s.in;
    }

    // Linear search with the language's equality.
    const kvl::Value array = Builtin("array_create", 0);
    for (double x : {3.0, 5.0, 5.0}) Builtin("array_push", array, x);
    const kvl::Value empty = Builtin("array_create", 0);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, array, 5).AsReal(), 1);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, array, 5.000001).AsReal(), 1);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, array, 4).AsReal(), -1);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, empty, 4).AsReal(), -1);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, 7, 7).AsReal(), -1);

    // Image speed per game frame, by the sprite's speed type (game at 60).
    Builtin("game_set_speed", 60, 0);
    const kvl::Value perSecond = Builtin("asset_get_index", kvl::String("spr_per_second"));
    const kvl::Value perFrame = Builtin("asset_get_index", kvl::String("spr_per_frame"));
    EXPECT_DOUBLE_EQ(Call(kvl_Script___vorozera_image_speed_get, perSecond).AsReal(), 0.25);
    EXPECT_DOUBLE_EQ(Call(kvl_Script___vorozera_image_speed_get, perFrame).AsReal(), 0.5);

    // The identity preprocessor hands back the very value.
    const kvl::Value text = kvl::String("as is");
    const kvl::Value same = Call(kvl_Script___vorozera_no_preprocessing, colours);
    EXPECT_EQ(same.AsObject(), colours.AsObject());
    EXPECT_STREQ(Call(kvl_Script___vorozera_no_preprocessing, text).Text(), "as is");
}

// The library's own random numbers: a given seed gives one sequence, one
// step past the seed, in [0, 1); the date is not read when a seed is given.
TEST_F(VorozeraTables, RandomWithAnInjectedSeed) {
    auto run = [this](double seed, int n) {
        TearDown();
        SetUp();
        SetRandomSeedForTests(&seed);
        Load();
        g_dateRead = false;
        Replace("date_current_datetime", DateNotToBeRead);
        std::vector<double> out;
        for (int i = 0; i < n; ++i) out.push_back(Call(kvl_Script___vorozera_random).AsReal());
        EXPECT_FALSE(g_dateRead);
        return out;
    };
    const std::vector<double> first = run(1, 3);
    EXPECT_DOUBLE_EQ(first[0], 48271.0 / 2147483648.0);
    EXPECT_EQ(run(1, 3), first);
    EXPECT_NE(run(2, 3), first);
    for (double x : run(4500012.5, 20000)) {
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

// ---- Unicode tables -------------------------------------------------------------------------------

TEST_F(VorozeraTables, UnicodeTables) {
    const kvl::Value system = StartLibrary();
    const kvl::Value data = Member(system, v___glyph_data);
    struct Count {
        CodeLinkVarRef* map;
        double entries;
    } counts[] = {
        {&v___bidi_map, 1385},
        {&v___mirror_map, 8},
        {&v___arabic_isolated_map, 45},
        {&v___arabic_initial_map, 45},
        {&v___arabic_medial_map, 45},
        {&v___arabic_final_map, 45},
        {&v___arabic_join_prev_map, 45},
        {&v___arabic_join_next_map, 45},
        {&v___thai_base_map, 50},
        {&v___thai_base_descender_map, 2},
        {&v___thai_base_ascender_map, 4},
        {&v___thai_top_map, 5},
        {&v___thai_lower_map, 3},
        {&v___thai_upper_map, 7},
    };
    for (const Count& c : counts)
        EXPECT_EQ(Builtin("ds_map_size", Member(data, *c.map)).AsReal(), c.entries) << c.map->name;

    // Bidi classes, 64-bit integers; what the map lacks reads as undefined.
    const kvl::Value bidi = Member(data, v___bidi_map);
    struct Class {
        double code;
        int64_t bidiClass;  // -1: no entry
    } classes[] = {
        {0x09, 1},   {0x20, 0},   {0xA0, 1},   {0x0A, 2},   {0x0D, 1},   {0x200E, 4},  {0x200F, 6},  {0x202A, 0},
        {0x202E, 0}, {0x2066, 0}, {0x2069, 0}, {0x060C, 7}, {0x066B, 7}, {0xFEFF, 7},  {0x05D0, 6},  {0x0915, 5},
        {0x2D, 1},   {0x2C, 1},   {0x3A, 1},   {-1, 1},     {-2, 1},     {'A', -1},    {'z', -1},    {'0', -1},
        {'9', -1},   {'#', -1},   {'+', -1},   {0x0E, -1},  {0x7F, -1},  {0x202F, -1}, {0xFE6F, -1},
    };
    for (const Class& c : classes) {
        const kvl::Value found = Builtin("ds_map_find_value", bidi, c.code);
        if (c.bidiClass < 0) {
            EXPECT_TRUE(found.IsUndefined()) << c.code;
        } else {
            EXPECT_EQ(found.Kind(), uint32_t(KIND_INT64)) << c.code;
            EXPECT_EQ(found.AsInt64(), c.bidiClass) << c.code;
        }
    }
    EXPECT_EQ(Builtin("ds_map_find_value", Member(data, v___mirror_map), 0x7B).AsReal(), 0x7D);
    EXPECT_EQ(Builtin("ds_map_find_value", Member(data, v___mirror_map), 0x3E).AsReal(), 0x3C);

    // Arabic forms (isolated, final, initial, medial) and joining.
    struct Arabic {
        double letter, isolated, final, initial, medial;
        bool joinsPrev, joinsNext;
    } letters[] = {
        {0x0628, 0xFE8F, 0xFE90, 0xFE91, 0xFE92, true, true},   {0x0627, 0xFE8D, 0xFE8E, 0xFE8D, 0xFE8E, true, false},
        {0x0626, 0xFE89, 0xFE8A, 0xFE8B, 0xFE8C, true, true},   {0x064A, 0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4, true, true},
        {0xFEF8, 0xFEF7, 0xFEF8, 0xFEF7, 0xFEF8, true, false},  {0xFEFB, 0xFEFB, 0xFEFC, 0xFEFB, 0xFEFC, true, false},
        {0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80, false, false}, {0x0640, 0x0640, 0x0640, 0x0640, 0x0640, true, true},
        {0x0649, 0xFEEF, 0xFEF0, 0xFEEF, 0xFEF0, true, false},  {0x0644, 0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0, true, true},
    };
    for (const Arabic& a : letters) {
        SCOPED_TRACE(a.letter);
        auto in = [&](CodeLinkVarRef& map) { return Builtin("ds_map_find_value", Member(data, map), a.letter); };
        EXPECT_EQ(in(v___arabic_isolated_map).AsReal(), a.isolated);
        EXPECT_EQ(in(v___arabic_final_map).AsReal(), a.final);
        EXPECT_EQ(in(v___arabic_initial_map).AsReal(), a.initial);
        EXPECT_EQ(in(v___arabic_medial_map).AsReal(), a.medial);
        EXPECT_EQ(in(v___arabic_join_prev_map).AsBool(), a.joinsPrev);
        EXPECT_EQ(in(v___arabic_join_next_map).AsBool(), a.joinsNext);
    }
    const kvl::Value thaiBase = Member(data, v___thai_base_map);
    for (double c : {0x0E01, 0x0E2E, 0x0E2F, 0x0E30, 0x0E40, 0x0E41})
        EXPECT_TRUE(Builtin("ds_map_find_value", thaiBase, c).AsBool()) << c;
    EXPECT_TRUE(Builtin("ds_map_find_value", thaiBase, 0x0E31).IsUndefined());
}

// ---- Krutidev -------------------------------------------------------------------------------------

int64_t KeyOf(std::initializer_list<int64_t> codes) {
    int64_t key = 0, shift = 0;
    for (int64_t c : codes) key |= c << shift, shift += 16;
    return key;
}

TEST_F(VorozeraTables, KrutidevMapsAndTag) {
    Data data;
    // Fonts 1 to 5 with the tag's spellings: three count, two do not.
    data.extra =
        "font f_lower size=12\nglyph 32 0,0,4,8 4 0\nfont f_upper size=12\nglyph 32 0,0,4,8 4 0\n"
        "font f_mixed size=12\nglyph 32 0,0,4,8 4 0\nfont f_caps size=12\nglyph 32 0,0,4,8 4 0\n"
        "font f_second size=12\nglyph 32 0,0,4,8 4 0\n"
        "tag_list \"vorozera krutidev\" \"Vorozera Krutidev\" \"Vorozera krutidev\" \"VOROZERA KRUTIDEV\" "
        "\"vorozera Krutidev\" other\n"
        "asset_tags 6 1 other \"vorozera krutidev\"\nasset_tags 6 2 \"Vorozera Krutidev\"\n"
        "asset_tags 6 3 \"Vorozera krutidev\"\nasset_tags 6 4 \"VOROZERA KRUTIDEV\"\n"
        "asset_tags 6 5 \"vorozera Krutidev\"\n";
    Load(data);
    ASSERT_TRUE(Prepare());
    const kvl::Value system = System();
    const kvl::Value lookup = Member(system, v___krutidev_lookup_map);
    EXPECT_EQ(Builtin("ds_map_size", lookup).AsReal(), 169);
    struct Case {
        std::initializer_list<int64_t> source;
        std::vector<double> codes;
    } cases[] = {
        {{0x0915}, {100}},
        {{0x0915, 0x094D}, {68}},
        {{0x0915, 0x094D, 0x0937}, {123, 107}},
        {{0x0913}, {118, 107, 115}},
        {{0x0922, 0x094D, 0x0930}, {60, 170, 170}},
        {{0x092E, 0x094D, 0x092E, 0x094D}, {69, 101, 126}},
        {{0x0968}, {8222}},
        {{0x2018}, {94}},
    };
    for (const Case& c : cases) {
        const kvl::Value codes = Builtin("ds_map_find_value", lookup, kvl::Int64(KeyOf(c.source)));
        ASSERT_EQ(codes.Kind(), uint32_t(KIND_ARRAY));
        std::vector<double> got;
        for (int32_t i = 0; i < kvl::Length(codes).AsInt(); ++i) got.push_back(kvl::At(codes, i).AsReal());
        EXPECT_EQ(got, c.codes) << std::hex << KeyOf(c.source);
    }
    const kvl::Value matras = Member(system, v___krutidev_matra_lookup_map);
    EXPECT_EQ(Builtin("ds_map_size", matras).AsReal(), 14);
    for (double key : {58.0, double(0x093E), double(0x094C)})
        EXPECT_TRUE(Builtin("ds_map_exists", matras, key).AsBool()) << key;
    for (double key : {double(0x094D), double(0x093C), double(0x0903)})
        EXPECT_FALSE(Builtin("ds_map_exists", matras, key).AsBool()) << key;

    const bool expected[] = {false, true, true, true, false, false};  // fonts 0 to 5
    for (int32_t font = 0; font <= 5; ++font)
        EXPECT_EQ(Call(kvl_Script___vorozera_asset_is_krutidev, font, 6).AsBool(), expected[font]) << font;
}

// ---- animation settings ---------------------------------------------------------------------------

TEST_F(VorozeraTables, AnimationSettings) {
    const kvl::Value system = StartLibrary();
    const kvl::Value array = Member(system, v___anim_properties);
    const kvl::Value state = Member(system, v___state);
    auto entry = [&](int32_t i) { return kvl::At(array, i).AsReal(); };
    auto flag = [&](CodeLinkVarRef& ref) { return Member(state, ref).AsBool(); };
    ASSERT_EQ(kvl::Length(array).AsInt(), kAnimPropertyCount);
    for (int32_t i = 0; i < kAnimPropertyCount; ++i) EXPECT_EQ(entry(i), kAnimDefaults[i]) << i;
    EXPECT_EQ(entry(16), 255);
    EXPECT_EQ(entry(20), 0.25);
    // Start-up asks for an upload of the defaults.
    EXPECT_TRUE(flag(v___shader_anim_desync));
    EXPECT_TRUE(flag(v___shader_anim_desync_to_default));

    // As an element's draw would after uploading.
    kvl::Field(state.AsObject(), v___shader_anim_desync) = false;
    kvl::Field(state.AsObject(), v___shader_anim_default) = true;
    Call(kvl_Script_vorozera_anim_wave, 1, 0.05, 0.05);
    EXPECT_EQ(entry(0), 1);
    EXPECT_TRUE(flag(v___shader_anim_desync));
    EXPECT_FALSE(flag(v___shader_anim_desync_to_default));
    kvl::Field(state.AsObject(), v___shader_anim_desync) = false;
    Call(kvl_Script_vorozera_anim_wave, 1, 0.05, 0.05);  // the same again: nothing
    EXPECT_FALSE(flag(v___shader_anim_desync));
    Call(kvl_Script_vorozera_anim_wave, 1, 0.05, 0.050000001);  // equal within the epsilon
    EXPECT_FALSE(flag(v___shader_anim_desync));
    EXPECT_EQ(entry(2), 0.05);

    // Animations off: values are stored, no upload is asked for, also when
    // one was pending.
    Call(kvl_Script_vorozera_anim_disabled, true);
    EXPECT_TRUE(flag(v___shader_anim_desync));
    Call(kvl_Script_vorozera_anim_shake, 9);
    EXPECT_EQ(entry(3), 9);
    EXPECT_TRUE(kvl::At(array, 4).IsUndefined());  // a missing argument stores undefined
    EXPECT_FALSE(flag(v___shader_anim_desync));
    kvl::Field(state.AsObject(), v___shader_anim_desync) = false;
    Call(kvl_Script_vorozera_anim_disabled, 1);  // 1 equals true: nothing
    EXPECT_FALSE(flag(v___shader_anim_desync));
    EXPECT_TRUE(Call(kvl_Script_vorozera_anim_get_disabled).AsBool());

    // Blink timing is stored as given; a reset after a default upload writes nothing.
    Call(kvl_Script_vorozera_anim_blink, 10, 20, 30);
    EXPECT_EQ(Member(state, v___blink_off_duration).AsReal(), 20);
    kvl::Field(state.AsObject(), v___shader_anim_default) = true;
    Call(kvl_Script_vorozera_anim_reset);
    EXPECT_EQ(Member(state, v___blink_on_duration).AsReal(), 10);
    EXPECT_EQ(entry(3), 9);
    kvl::Field(state.AsObject(), v___shader_anim_default) = false;
    Call(kvl_Script_vorozera_anim_reset);
    EXPECT_EQ(entry(3), 2);
    EXPECT_EQ(Member(state, v___blink_on_duration).AsReal(), 50);
}

// ---- generator state ------------------------------------------------------------------------------

TEST_F(VorozeraTables, GeneratorState) {
    const kvl::Value system = StartLibrary();
    const kvl::Value gen = Member(system, v___generator_state);
    CodeLinkVarRef* grids[] = {&v___glyph_grid,   &v___control_grid, &v___word_grid,  &v___line_grid,
                               &v___stretch_grid, &v___temp_grid,    &v___temp2_grid, &v___vbuff_pos_grid};
    const double heights[] = {21, 2, 6, 9, 3, 6, 21, 4};
    for (size_t i = 0; i < std::size(grids); ++i) {
        EXPECT_EQ(Builtin("ds_grid_width", Member(gen, *grids[i])).AsReal(), 1000) << grids[i]->name;
        EXPECT_EQ(Builtin("ds_grid_height", Member(gen, *grids[i])).AsReal(), heights[i]) << grids[i]->name;
    }
    for (CodeLinkVarRef* count : {&v___glyph_count, &v___control_count, &v___word_count, &v___line_count})
        EXPECT_EQ(Member(gen, *count).AsReal(), 0) << count->name;
    EXPECT_TRUE(Member(gen, v___element).IsUndefined());
    EXPECT_FALSE(Member(gen, v___uses_halign_left).AsBool());
    EXPECT_EQ(Member(gen, v___overall_bidi).AsInt64(), 4);

    // A build fills cells and counts; the next build's reset clears the
    // counts and leaves the cells and the widths.
    const kvl::Value glyphs = Member(gen, v___glyph_grid);
    Builtin("ds_grid_resize", glyphs, 1500, 21);
    Builtin("ds_grid_set", glyphs, 1200, 3, 77);
    kvl::Field(gen.AsObject(), v___glyph_count) = 1201;
    kvl::Field(gen.AsObject(), v___uses_halign_right) = true;
    kvl::Field(gen.AsObject(), v___overall_bidi) = kvl::Undefined();
    kvl::Value reset = Member(gen, v___Reset);
    ASSERT_TRUE(Builtin("is_method", reset).AsBool());
    kvl::Value noArguments = Builtin("array_create", 0);
    Builtin("method_call", Builtin("method", gen, reset), noArguments);
    EXPECT_EQ(Member(gen, v___glyph_count).AsReal(), 0);
    EXPECT_FALSE(Member(gen, v___uses_halign_right).AsBool());
    EXPECT_EQ(Member(gen, v___overall_bidi).AsInt64(), 4);
    EXPECT_EQ(Builtin("ds_grid_get", glyphs, 1200, 3).AsReal(), 77);
    EXPECT_EQ(Builtin("ds_grid_width", glyphs).AsReal(), 1500);
}

}  // namespace
