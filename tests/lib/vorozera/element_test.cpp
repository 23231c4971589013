// The text element: its record and its place in the element cache, and the
// bridge to its model (the model cache name, the lookup, build, refresh,
// flush and the preprocessor).
#include <algorithm>
#include <string>
#include <vector>

#include "lib/vorozera/layout_fixture.h"

using namespace vorozera;

namespace {

// A preprocessor script the tests hand to elements.
KVL_SCRIPT(test_preprocessor) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(args[0]);
}

// The element's 94 variables and 85 methods.
const std::vector<std::string> kFields = {
    "__text", "__unique_id", "__cache_name", "__flushed", "__model_cache_name_dirty", "__model_cache_name", "__model",
    "__last_drawn", "__freeze", "__preprocessorFunc", "__starting_font", "__starting_colour", "__starting_halign",
    "__starting_valign", "__blend_colour", "__blend_alpha", "__skew_x", "__skew_y", "__gradient_colour",
    "__gradient_alpha", "__flash_colour", "__flash_alpha", "__randomize_animation", "__origin_x", "__origin_y",
    "__pre_scale", "__post_xscale", "__post_yscale", "__post_angle", "__matrix_dirty", "__matrix", "__matrix_inverse",
    "__matrix_x", "__matrix_y", "__wrap_apply", "__wrap_max_width", "__wrap_max_height", "__wrap_per_char",
    "__wrap_no_pages", "__wrap_max_scale", "__scale_to_box_dirty", "__scale_to_box_width", "__scale_to_box_height",
    "__scale_to_box_maximise", "__scale_to_box_scale", "__line_height_min", "__line_height_max", "__line_spacing",
    "__page", "__ignore_command_tags", "__template", "__bezier_array", "__bezier_using", "__tw_reveal",
    "__tw_reveal_window_array", "__animation_time", "__animation_speed", "__animation_blink_state", "__padding_l",
    "__padding_t", "__padding_r", "__padding_b", "__sdf_shadow_colour", "__sdf_shadow_alpha", "__sdf_shadow_xoffset",
    "__sdf_shadow_yoffset", "__sdf_shadow_softness", "__sdf_outline_colour", "__sdf_outline_thickness",
    "__bidi_hint", "__z", "__region_active", "__region_glyph_start", "__region_glyph_end", "__region_colour",
    "__region_blend", "__bbox_dirty", "__bbox_matrix", "__bbox_raw_width", "__bbox_raw_height", "__bbox_aabb_left",
    "__bbox_aabb_top", "__bbox_aabb_right", "__bbox_aabb_bottom", "__bbox_aabb_width", "__bbox_aabb_height",
    "__bbox_obb_x0", "__bbox_obb_y0", "__bbox_obb_x1", "__bbox_obb_y1", "__bbox_obb_x2", "__bbox_obb_y2",
    "__bbox_obb_x3", "__bbox_obb_y3"};
const std::vector<std::string> kMethods = {
    "draw", "starting_format", "align", "blend", "gradient", "fog", "flash", "origin", "transform", "scale", "skew",
    "scale_to_box", "wrap", "fit_to_box", "pin_guide_width", "line_height", "line_spacing", "padding", "bezier",
    "right_to_left", "region_detect", "region_set_active", "region_get_active", "region_clear", "region_get_bboxes",
    "__update_bbox_matrix", "get_left", "get_top", "get_right", "get_bottom", "get_width", "get_height", "get_bbox",
    "get_bbox_revealed", "page", "get_page", "get_pages", "get_page_count", "on_last_page", "get_wrapped", "get_text",
    "get_glyph_data", "get_glyph_count", "get_line_count", "pre_update_typist", "reveal", "get_reveal",
    "animation_tick_speed", "animation_speed", "get_animation_speed", "is_animated", "animation_sync",
    "animation_wave", "animation_shake", "animation_rainbow", "animation_wobble", "animation_pulse",
    "animation_wheel", "animation_cycle", "animation_jitter", "animation_blink", "shadow", "outline", "sdf_shadow",
    "sdf_border", "sdf_outline", "msdf_shadow", "msdf_border", "msdf_feather", "build", "refresh", "flush",
    "preprocessor", "get_events", "template", "ignore_command_tags", "randomize_animation", "z", "get_z",
    "overwrite", "debug_draw_bbox", "__get_model", "__set_standard_uniforms", "__update_scale_to_box_scale",
    "__update_matrix"};

class VorozeraElement : public VorozeraLayoutTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        Data data;
        data.scripts = {{"test_preprocessor", test_preprocessor}};
        StartWith(data);
    }
    kvl::Value Caches() { return Member(System(), v___cache_state); }
    double Length(const kvl::Value& array) { return Builtin("array_length", array).AsReal(); }
    std::vector<std::string> Names(const kvl::Value& s) {
        std::vector<std::string> out;
        kvl::Value names = Builtin("variable_struct_get_names", s);
        for (double i = 0; i < Length(names); ++i) out.push_back(kvl::At(names, i).Text());
        return out;
    }
    kvl::Value GetModel(const kvl::Value& e, const kvl::Value& make) { return F().CallMember(e, v___get_model, make); }
    kvl::Value GetModel(const kvl::Value& e) { return F().CallMember(e, v___get_model); }
    std::string ModelCacheName(const kvl::Value& e) {
        GetModel(e, false);
        kvl::Value name = Get(e, v___model_cache_name);
        return name.Text() ? name.Text() : "";
    }
};

// ---- the record ------------------------------------------------------------------------------------

TEST_F(VorozeraElement, RecordFieldsAndMethods) {
    kvl::Value e = Element("abc");
    // Names come back in no order of their own: compared as sets.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(Names(e)), sorted(kFields));
    std::vector<std::string> statics = kMethods;
    for (const char* cache :
         {"__vorozera_state", "__ecache_array", "__ecache_dict", "__ecache_weak_array", "__ecache_name_array"})
        statics.push_back(cache);
    EXPECT_EQ(sorted(Names(Builtin("static_get", e))), sorted(statics));
    // The defaults the layout reads.
    EXPECT_EQ(std::string(Get(e, v___starting_font).Text()), "t");
    EXPECT_EQ(Get(e, v___starting_colour).AsReal(), 16777215);
    EXPECT_EQ(std::string(Get(e, v___line_spacing).Text()), "100%");
    EXPECT_EQ(Get(e, v___wrap_max_width).AsReal(), -1);
    EXPECT_EQ(Builtin("instanceof", e).Text(), std::string("__vorozera_class_element"));
    // Each element has arrays of its own.
    kvl::Value other = Element("abd");
    Builtin("array_set", Get(e, v___bezier_array), 0, 7);
    EXPECT_EQ(kvl::At(Get(other, v___bezier_array), 0).AsReal(), 0);
    // A second element binds no methods anew.
    EXPECT_EQ(Obj(Builtin("static_get", e)), Obj(Builtin("static_get", other)));
}

TEST_F(VorozeraElement, EventRecord) {
    kvl::Value data = F().Array(2);
    kvl::Value event = F().New(r___vorozera_class_event, "pause"_k, data);
    EXPECT_EQ(std::string(Get(event, v_name).Text()), "pause");
    EXPECT_EQ(kvl::At(Get(event, v_data), 0).AsReal(), 2);
    for (const CodeLinkVarRef* field : {&v_position, &v_character_index, &v_line_index})
        EXPECT_TRUE(Get(event, *field).IsUndefined());
    EXPECT_EQ(Names(event).size(), 5u);
    kvl::Value bare = F().New(r___vorozera_class_event);
    EXPECT_TRUE(Get(bare, v_name).IsUndefined());
    EXPECT_TRUE(Get(bare, v_data).IsUndefined());
}

TEST_F(VorozeraElement, CacheNamesAndCollisions) {
    struct Case {
        const char* text;
        kvl::Value id;
        const char* name;
    } cases[] = {
        {"abc", kvl::Value(), "abc:default"},
        {"abc", "box"_k, "abc:box"},
        {"abc", 5, "abc:5"},
        {"", kvl::Value(), ":default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(Get(Element(c.text, c.id), v___cache_name).Text()), c.name);
    }

    kvl::Value caches = Caches();
    kvl::Value dict = Member(caches, v___ecache_dict);
    const double elements = Length(Member(caches, v___ecache_array));
    const double weak = Length(Member(caches, v___ecache_weak_array));
    const double names = Length(Member(caches, v___ecache_name_array));
    kvl::Value older = Element("key");
    ConsoleCapture log;
    // The id "default" makes the same name as no id: the older element goes.
    kvl::Value newer = Element("key", "default"_k);
    EXPECT_EQ(TraceLines(log),
              std::vector<std::string>{"Warning! Flushing element \"key:default\" due to cache name collision"});
    EXPECT_TRUE(Get(older, v___flushed).AsBool());
    kvl::Value entry = Member(Builtin("variable_struct_get", dict, "key:default"_k), v_ref);
    EXPECT_EQ(entry.AsObject(), newer.AsObject());
    EXPECT_EQ(Length(Member(caches, v___ecache_array)), elements + 1);
    EXPECT_EQ(Length(Member(caches, v___ecache_weak_array)), weak + 2);
    EXPECT_EQ(Length(Member(caches, v___ecache_name_array)), names + 2);
    // The flushed element finds no model.
    EXPECT_TRUE(GetModel(older, true).IsUndefined());
    // A flushed element of the name gives way silently.
    F().CallMember(newer, v_flush);
    Element("key");
    EXPECT_EQ(TraceLines(log).size(), 1u);

    // The collision test reads the weak reference's target itself, not its
    // "ref" accessor, which a process without the struct runtime's services
    // (a benchmark's) never makes: the first element here is held by the
    // cache alone.
    const auto accessors = g_ObjectServices.createAccessor;
    g_ObjectServices.createAccessor = nullptr;
    Build(Element("unheld"));
    kvl::Value second;
    EXPECT_NO_THROW(second = Element("unheld"));
    // So does the model lookup, which finds the model the first one built.
    kvl::Value model;
    EXPECT_NO_THROW(model = GetModel(second, false));
    EXPECT_FALSE(model.IsUndefined());
    g_ObjectServices.createAccessor = accessors;
    EXPECT_EQ(TraceLines(log).back(), "Warning! Flushing element \"unheld:default\" due to cache name collision");
    EXPECT_FALSE(Get(second, v___flushed).AsBool());
}

TEST_F(VorozeraElement, Flush) {
    kvl::Value e = Element("abc");
    kvl::Value caches = Caches();
    kvl::Value elements = Member(caches, v___ecache_array);
    // An element twice in the cache array leaves it wholly.
    Builtin("array_push", elements, e);
    const double before = Length(elements);
    EXPECT_TRUE(F().CallMember(e, v_flush).IsUndefined());
    EXPECT_EQ(Length(elements), before - 2);
    EXPECT_TRUE(Builtin("variable_struct_get", Member(caches, v___ecache_dict), "abc:default"_k).IsUndefined());
    EXPECT_TRUE(Get(e, v___flushed).AsBool());
    // A second flush changes nothing.
    Element("abc");
    const double now = Length(elements);
    F().CallMember(e, v_flush);
    EXPECT_EQ(Length(elements), now);
    EXPECT_FALSE(Builtin("variable_struct_get", Member(caches, v___ecache_dict), "abc:default"_k).IsUndefined());
}

// ---- the model lookup --------------------------------------------------------------------------------

TEST_F(VorozeraElement, ModelLookup) {
    kvl::Value e = Element("abc");
    // Without an argument the lookup builds nothing.
    EXPECT_TRUE(GetModel(e).IsUndefined());
    EXPECT_EQ(PageWriterRecordForTests().calls, 0u);
    kvl::Value model = GetModel(e, true);
    ASSERT_FALSE(model.IsUndefined());
    EXPECT_EQ(Obj(GetModel(e)), model.AsObject());
    // An empty text never gets a model, and never a name.
    kvl::Value empty = Element("");
    EXPECT_TRUE(GetModel(empty, true).IsUndefined());
    EXPECT_TRUE(Get(empty, v___model_cache_name).IsUndefined());
    // Two ids with the same settings share one model; what is no layout
    // setting keeps the name.
    kvl::Value twin = Element("abc", "twin"_k);
    Set(twin, "__blend_colour", 255);
    Set(twin, "__origin_x", 40);
    EXPECT_EQ(Obj(GetModel(twin, true)), model.AsObject());
    EXPECT_EQ(PageWriterRecordForTests().calls, 1u);
    // Equal widths left after padding are one setting.
    kvl::Value a = Element("x"), b = Element("x", 1);
    Set(a, "__wrap_max_width", 100);
    Set(b, "__wrap_max_width", 130);
    Set(b, "__padding_l", 30);
    EXPECT_EQ(ModelCacheName(a), ModelCacheName(b));
    // A flushed model is not handed out again: make builds a new one.
    F().CallMember(model, v___flush);
    EXPECT_TRUE(GetModel(e, false).IsUndefined());
    kvl::Value rebuilt = GetModel(e, true);
    EXPECT_NE(rebuilt.AsObject(), model.AsObject());
}

TEST_F(VorozeraElement, ModelCacheNames) {
    // The defaults: every value in its text form, six zeros of the path,
    // no preprocessor.
    EXPECT_EQ(ModelCacheName(Element("Hello")), "Hello:t:16777215:0:0:1:-1:-1:100%:0:-1:-1:0:0:1:0,0,0,0,0,0:undefined:0:0:null:");
    // Numbers keep their precision and texts their separators: no two
    // settings write one name.
    struct Setting {
        const char* field;
        kvl::Value value;
    };
    struct Case {
        const char* what;
        std::vector<Setting> first, second;
    } cases[] = {
        {"scales 1.001 and 1.004", {{"__pre_scale", 1.001}}, {{"__pre_scale", 1.004}}},
        {"a colon in the text or the font",
         {{"__text", "a:t"_k}, {"__starting_font", "t"_k}},
         {{"__text", "a"_k}, {"__starting_font", "t:t"_k}}},
        {"a colon in the line spacing", {{"__text", "a:100%"_k}}, {{"__line_spacing", "100%:100%"_k}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value first = Element("a"), second = Element("a", 2);
        for (const Setting& s : c.first) Set(first, s.field, s.value);
        for (const Setting& s : c.second) Set(second, s.field, s.value);
        EXPECT_NE(ModelCacheName(first), ModelCacheName(second));
    }
    // The two scales build two models.
    kvl::Value first = Element("scaled"), second = Element("scaled", 2);
    Set(first, "__pre_scale", 1.001);
    Set(second, "__pre_scale", 1.004);
    EXPECT_NE(Obj(Build(first)), Obj(Build(second)));
    // A preprocessor's function value names it.
    kvl::Value processed = Element("Hello");
    F().CallMember(processed, v_preprocessor, Builtin("asset_get_index", "test_preprocessor"_k));
    const std::string name = ModelCacheName(processed);
    EXPECT_EQ(name.find(":null:"), std::string::npos);
    EXPECT_EQ(name.rfind("undefined:0:0:", 0), std::string::npos);
}

TEST_F(VorozeraElement, BuildRefreshAndPreprocessor) {
    kvl::Value e = Element("abc");
    // build sets the freeze and makes the model; built again, nothing new.
    kvl::Value null = F().CallMember(e, v_build, true);
    EXPECT_EQ(std::string(Builtin("instanceof", null).Text()), "__vorozera_class_null_element");
    kvl::Value model = Get(e, v___model);
    EXPECT_TRUE(Get(e, v___freeze).AsBool());
    F().CallMember(e, v_build, false);
    EXPECT_FALSE(Get(e, v___freeze).AsBool());
    EXPECT_EQ(PageWriterRecordForTests().calls, 1u);
    EXPECT_EQ(Obj(Get(e, v___model)), model.AsObject());

    // refresh: the old model flushed, a new one built.
    for (const char* flag : {"__matrix_dirty", "__bbox_dirty", "__scale_to_box_dirty"}) Set(e, flag, false);
    EXPECT_EQ(Obj(F().CallMember(e, v_refresh)), e.AsObject());
    EXPECT_TRUE(Get(model, v___flushed).AsBool());
    EXPECT_NE(Obj(Get(e, v___model)), model.AsObject());
    EXPECT_TRUE(Get(e, v___matrix_dirty).AsBool());
    EXPECT_EQ(PageWriterRecordForTests().calls, 2u);
    // Without a cached model refresh leaves everything alone.
    kvl::Value bare = Element("never built");
    for (const char* flag : {"__matrix_dirty", "__bbox_dirty", "__scale_to_box_dirty"}) Set(bare, flag, false);
    F().CallMember(bare, v_refresh);
    EXPECT_FALSE(Get(bare, v___matrix_dirty).AsBool());
    EXPECT_EQ(PageWriterRecordForTests().calls, 2u);

    // preprocessor: the same value dirties nothing; undefined clears it.
    kvl::Value script = Builtin("asset_get_index", "test_preprocessor"_k);
    EXPECT_EQ(Obj(F().CallMember(e, v_preprocessor, script)), e.AsObject());
    GetModel(e, false);
    F().CallMember(e, v_preprocessor, script);
    EXPECT_FALSE(Get(e, v___model_cache_name_dirty).AsBool());
    F().CallMember(e, v_preprocessor, kvl::Value());
    EXPECT_TRUE(Get(e, v___model_cache_name_dirty).AsBool());
    EXPECT_TRUE(Get(e, v___preprocessorFunc).IsUndefined());
    for (kvl::Value notAScript : {kvl::Value("not a script"_k), kvl::Value(99999)}) {
        try {
            F().CallMember(e, v_preprocessor, notAScript);
            ADD_FAILURE() << "a value naming no script was taken as a preprocessor";
        } catch (const kvl::Exception& ex) {
            EXPECT_NE(Message(ex.value).find("Preprocessor functions must be stored in scripts in global scope"),
                      std::string::npos)
                << Message(ex.value);
        }
    }
}

}  // namespace
