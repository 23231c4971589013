// Text on screen: the page writer's vertex bytes, events and regions; the
// page's buffers and submit; the element's matrix, uniforms and draw; its
// animation and distance-field settings. The device calls (uniform handles
// and uploads, submits, the shader, the filter, freezes) go to stand-ins that
// record them, so each test reads the sequence a draw sent.
#include <cstring>
#include <string>
#include <vector>

#include "kvl/raw.h"
#include "layout_fixture.h"
#include "runner/base/error_raise.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/run/frame_loop.h"
#include "support/value_text.h"

using namespace vorozera;

namespace {

// The device calls, one line each: "name a, b, ...".
std::vector<std::string> g_calls;
std::vector<std::string> g_uniformNames;  // by handle

std::string Args(int argc, RValue* args, int from = 0) {
    std::string s;
    for (int i = from; i < argc; ++i) s += (i > from ? ", " : "") + TextOf(args[i]);
    return s;
}
// A uniform's handle: its place among the names asked for so far.
void GetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = StringText(&args[1]);
    g_calls.push_back("lookup " + name);
    for (size_t i = 0; i < g_uniformNames.size(); ++i)
        if (g_uniformNames[i] == name) return Builtin_SetReal(result, double(i));
    g_uniformNames.push_back(name);
    Builtin_SetReal(result, double(g_uniformNames.size() - 1));
}
std::string UniformName(const RValue& handle) {
    const int64_t i = int64_t(RValue_AsReal(&handle));
    return i >= 0 && size_t(i) < g_uniformNames.size() ? g_uniformNames[size_t(i)] : "?";
}
template <const char* kind>
void SetUniform(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    g_calls.push_back(std::string(kind) + " " + UniformName(args[0]) + " " + Args(argc, args, 1));
}
constexpr char kF[] = "f", kI[] = "i", kArray[] = "array";
void Submit(RValue&, CInstance*, CInstance*, int argc, RValue* args) { g_calls.push_back("submit " + Args(argc, args)); }
void Freeze(RValue&, CInstance*, CInstance*, int argc, RValue* args) { g_calls.push_back("freeze " + Args(argc, args)); }
void ShaderSet(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("shader_set"); }
void ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("shader_reset"); }
double g_filter = 0;
void GetFilter(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, g_filter); }
void SetFilter(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    g_filter = RValue_AsReal(&args[0]);
    g_calls.push_back("filter " + Args(argc, args));
}

// One vertex as the page writer lays it out, 44 bytes.
struct Vertex {
    float x, y, z;
    float nx, word, effects;
    uint8_t colour[4];
    float u, v;
    float ox, oy;
};
static_assert(sizeof(Vertex) == 44);

}  // namespace

class VorozeraDraw : public VorozeraLayoutTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        Data data;
        std::string frames = "0";
        for (int i = 1; i < 200; ++i) frames += ",0";
        data.extra =
            "texture_page width=8 height=8\npage_entry 0 source=0,0,8,8 target=0,0,8,8 size=8,8\n"
            "sprite spr_many size=8,8 bbox=0,0,7,7 frames=" +
            frames + "\n";
        StartWith(data);
        g_calls.clear();
        g_uniformNames.clear();
        g_filter = 0;
        Replace("shader_get_uniform", GetUniform);
        Replace("shader_set_uniform_f", SetUniform<kF>);
        Replace("shader_set_uniform_i", SetUniform<kI>);
        Replace("shader_set_uniform_f_array", SetUniform<kArray>);
        Replace("vertex_submit", Submit);
        Replace("shader_set", ShaderSet);
        Replace("shader_reset", ShaderReset);
        Replace("gpu_get_tex_filter", GetFilter);
        Replace("gpu_set_tex_filter", SetFilter);
        // Fonts on textures of their own: "tx" (standard) A and C on 7, B
        // on 8; "sdf" (distance field, range 8) and "baked" on 9.
        FontRecordBuilder tx("tx");
        tx.Glyph(' ', {.width = 5, .height = 12, .separation = 5});
        tx.Glyph('A', {.width = 10, .height = 12, .separation = 10, .texture = 7, .u_left = 0.125, .u_right = 0.25,
                       .v_top = 0.5, .v_bottom = 0.75});
        tx.Glyph('B', {.width = 8, .height = 12, .separation = 8, .texture = 8, .u_right = 1, .v_bottom = 1});
        tx.Glyph('C', {.width = 10, .height = 12, .separation = 10, .texture = 7});
        tx.Build();
        kvl::Value sdf = FontRecordBuilder("sdf", kFontTypeSdf)
                             .Glyph(' ', {.width = 5, .height = 12, .separation = 5})
                             .Glyph('A', {.width = 10, .height = 12, .separation = 10, .texture = 9})
                             .Build();
        Set(sdf, "__sdf_pxrange", 8);
        Set(sdf, "__sdf_thickness_offset", 0.25);
        Set(sdf, "__bilinear", true);
        FontRecordBuilder("baked", kFontTypeBaked)
            .Glyph(' ', {.width = 5, .height = 12, .separation = 5})
            .Glyph('A', {.width = 10, .height = 12, .separation = 10, .texture = 9})
            .Build();
    }
    void TearDown() override {
        g_FrameStats.deltaTime = 0;
        VorozeraLayoutTest::TearDown();
    }

    kvl::Value TxElement(const std::string& text) {
        kvl::Value e = Element(text);
        Set(e, "__starting_font", "tx"_k);
        return e;
    }
    static kvl::Value Page(const kvl::Value& model, int32_t p) { return kvl::At(Get(model, v___pages_array), p); }
    static kvl::Value Records(const kvl::Value& page) { return Get(page, v___vertex_buffer_array); }
    static int32_t Length(const kvl::Value& a) { return kvl::Length(a).AsInt(); }
    // The vertices a page's buffer holds (its CPU copy: built unfrozen).
    static std::vector<Vertex> Vertices(const kvl::Value& page, int32_t record) {
        VertexBuffer* b = VertexBuffer_Get(kvl::At(kvl::At(Records(page), record), 0).AsInt());
        EXPECT_NE(b, nullptr);
        EXPECT_NE(b->store, nullptr);
        if (!b || !b->store) return {};
        EXPECT_EQ(b->usedSize % sizeof(Vertex), 0u);
        std::vector<Vertex> out(b->usedSize / sizeof(Vertex));
        std::memcpy(out.data(), b->store, out.size() * sizeof(Vertex));
        return out;
    }
    kvl::Value State() { return Member(System(), v___state); }
    const kvl::Value none_;
    std::vector<std::string> Calls(const std::string& prefix = "") {
        std::vector<std::string> out;
        for (const std::string& c : g_calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

// ---- the page writer ------------------------------------------------------------------------------

TEST_F(VorozeraDraw, QuadsAreWrittenByteExactOneBufferPerTexture) {
    kvl::Value model = Build(TxElement("AB[c_red]C A"), false);
    kvl::Value page = Page(model, 0);
    // Textures 7 (A, C, A) and 8 (B), in the order met.
    ASSERT_EQ(Length(Records(page)), 2);
    EXPECT_EQ(kvl::At(kvl::At(Records(page), 0), 1).AsReal(), 7);
    EXPECT_EQ(kvl::At(kvl::At(Records(page), 1), 1).AsReal(), 8);
    const std::vector<Vertex> seven = Vertices(page, 0), eight = Vertices(page, 1);
    ASSERT_EQ(seven.size(), 18u);
    ASSERT_EQ(eight.size(), 6u);
    // The first A: 0..10 by 0..12, half sizes 5 and 6, in the six corners'
    // order; z is its packed animation value (character 0, line 0).
    const float corners[6][6] = {{0, 0, 0.125, 0.5, 5, 6},     {10, 12, 0.25, 0.75, -5, -6},
                                 {0, 12, 0.125, 0.75, 5, -6},  {10, 12, 0.25, 0.75, -5, -6},
                                 {0, 0, 0.125, 0.5, 5, 6},     {10, 0, 0.25, 0.5, -5, 6}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Vertex& v = seven[size_t(k)];
        EXPECT_EQ(v.x, corners[k][0]);
        EXPECT_EQ(v.y, corners[k][1]);
        EXPECT_EQ(v.z, 0);
        EXPECT_EQ(v.nx, 0);
        EXPECT_EQ(v.word, 0);
        EXPECT_EQ(v.effects, 0);
        EXPECT_EQ(v.u, corners[k][2]);
        EXPECT_EQ(v.v, corners[k][3]);
        EXPECT_EQ(v.ox, corners[k][4]);
        EXPECT_EQ(v.oy, corners[k][5]);
        // Opaque white: every byte set.
        EXPECT_EQ(std::vector<uint8_t>(v.colour, v.colour + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    }
    // B is character 1; C after the colour tag is red, red in byte 0.
    EXPECT_EQ(eight[0].z, 1000);
    EXPECT_EQ(eight[0].x, 10);
    EXPECT_EQ(seven[6].z, 2000);
    EXPECT_EQ(seven[6].x, 18);
    EXPECT_EQ(std::vector<uint8_t>(seven[6].colour, seven[6].colour + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    // The second A past the space (character 4).
    EXPECT_EQ(seven[12].z, 4000);
    EXPECT_EQ(seven[12].x, 33);

    // No visible glyph, no buffer and no region.
    kvl::Value blank = Page(Build(TxElement("  "), false), 0);
    EXPECT_EQ(Length(Records(blank)), 0);
    EXPECT_EQ(Length(Get(blank, v___region_array)), 0);
}

TEST_F(VorozeraDraw, EventsAreFiledByCharacterAndByLine) {
    // Line 2 of the page, character 5: the packed value 5002.
    kvl::Value page = Page(Build(TxElement("[pause]AB\nA\n[delay,5][pause]AB[speed,2]"), false), 0);
    struct Filed {
        const char* key;
        std::vector<std::string> names;
    };
    auto names = [&](const CodeLinkVarRef& dict, const char* key) {
        std::vector<std::string> out;
        kvl::Value list = Builtin("variable_struct_get", Get(page, dict), kvl::String(key));
        if (!Builtin("is_array", list).AsBool()) return out;
        for (int32_t i = 0; i < Length(list); ++i) out.push_back(StringText(&kvl::raw::Get(Get(kvl::At(list, i), v_name))));
        return out;
    };
    EXPECT_EQ(names(v___char_events, "0"), (std::vector<std::string>{"pause"}));
    EXPECT_EQ(names(v___char_events, "5"), (std::vector<std::string>{"delay", "pause"}));
    // The trailing event, after the last glyph.
    EXPECT_EQ(names(v___char_events, "7"), (std::vector<std::string>{"speed"}));
    EXPECT_EQ(names(v___line_events, "0"), (std::vector<std::string>{"pause"}));
    EXPECT_EQ(names(v___line_events, "3"), (std::vector<std::string>{"delay", "pause", "speed"}));
    kvl::Value delay = kvl::At(Builtin("variable_struct_get", Get(page, v___char_events), "5"_k), 0);
    EXPECT_EQ(Get(delay, v_position).AsReal(), 5);
    EXPECT_EQ(Get(delay, v_character_index).AsReal(), 5);
    EXPECT_EQ(Get(delay, v_line_index).AsReal(), 3);
    kvl::Value first = kvl::At(Builtin("variable_struct_get", Get(page, v___char_events), "0"_k), 0);
    EXPECT_EQ(Get(first, v_line_index).AsReal(), 0);
}

TEST_F(VorozeraDraw, RegionsGetABoxPerLineAndARecordPerPage) {
    auto boxes = [&](const kvl::Value& record) {
        std::vector<std::vector<double>> out;
        kvl::Value list = Get(record, v_bbox_array);
        for (int32_t i = 0; i < Length(list); ++i) {
            kvl::Value b = kvl::At(list, i);
            out.push_back({Get(b, v_x1).AsReal(), Get(b, v_y1).AsReal(), Get(b, v_x2).AsReal(), Get(b, v_y2).AsReal()});
        }
        return out;
    };
    // Two glyphs on one line, page-relative glyph numbers.
    kvl::Value one = Page(Build(TxElement("C[region,r]AC[/region]A"), false), 0);
    ASSERT_EQ(Length(Get(one, v___region_array)), 1);
    kvl::Value record = kvl::At(Get(one, v___region_array), 0);
    EXPECT_EQ(TextOf(kvl::raw::Get(Get(record, v_name))), "r");
    EXPECT_EQ(Get(record, v_start_glyph).AsReal(), 1);
    EXPECT_EQ(Get(record, v_end_glyph).AsReal(), 2);
    EXPECT_EQ(boxes(record), (std::vector<std::vector<double>>{{10, 0, 30, 12}}));
    // Over a line break: two boxes, the first with the break.
    kvl::Value two = Page(Build(TxElement("[region,r]AC\nA[/region]"), false), 0);
    ASSERT_EQ(Length(Get(two, v___region_array)), 1);
    const auto lines = boxes(kvl::At(Get(two, v___region_array), 0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (std::vector<double>{0, 12, 10, 24}));
    // Over a page break (pages 12 high): one record on each page.
    kvl::Value e = TxElement("[region,r]AC\nA[/region]");
    Wrap(e, 1000, 12);
    kvl::Value model = Build(e, false);
    ASSERT_EQ(Get(model, v___pages).AsReal(), 2);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(Length(Get(Page(model, p), v___region_array)), 1);
        kvl::Value r = kvl::At(Get(Page(model, p), v___region_array), 0);
        EXPECT_EQ(TextOf(kvl::raw::Get(Get(r, v_name))), "r");
        EXPECT_EQ(Get(r, v_start_glyph).AsReal(), 0);
    }
}

TEST_F(VorozeraDraw, InlineSpritesAreClampedAndPacked) {
    ConsoleCapture log;
    // 200 frames at speed 1: 127 quads, words counting up from the packed
    // speed, frame count and first image.
    kvl::Value many = Page(Build(TxElement("[spr_many,0,1]"), false), 0);
    std::vector<Vertex> all;
    for (int32_t r = 0; r < Length(Records(many)); ++r)
        for (const Vertex& v : Vertices(many, r)) all.push_back(v);
    ASSERT_EQ(all.size(), 127u * 6);
    EXPECT_EQ(all[0].word, 16384 * 256 + 128 * 127);
    EXPECT_EQ(all[126 * 6].word, 16384 * 256 + 128 * 127 + 126);
    EXPECT_EQ(all[0].effects, 1);
    // Speed 2.5 counts as 2; speed 0 one quad, not animated.
    kvl::Value fast = Page(Build(TxElement("[spr_many,3,2.5]"), false), 0);
    EXPECT_EQ(Vertices(fast, 0)[0].word, 16384 * 512 + 128 * 127 + 3);
    kvl::Value still = Page(Build(TxElement("[spr_many,3,0]"), false), 0);
    const std::vector<Vertex> one = Vertices(still, 0);
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(one[0].word, 128 * 127 + 3);
    EXPECT_EQ(one[0].effects, 0);
    const std::vector<std::string> lines = TraceLines(log);
    auto has = [&](const std::string& text) {
        for (const std::string& l : lines)
            if (l == text) return true;
        return false;
    };
    EXPECT_TRUE(has("In-line sprites cannot have more than 127 frames (spr_many)"));
    EXPECT_TRUE(has("Image speed cannot be more than 2.0 (2.50)"));
}

TEST_F(VorozeraDraw, BezierQuadsCarryTheirCurveParameter) {
    // A straight path 190 long: the length table steps by 10, so a centre
    // at x maps to t = x / 190, and past the end to 1.
    kvl::Value e = TxElement("AAAAAAAAAAAAAAAAAAAAAA");
    F().CallMember(e, v_bezier, 0, 0, 63.333333, 0, 126.666667, 0, 190, 0);
    kvl::Value page = Page(Build(e, false), 0);
    const std::vector<Vertex> v = Vertices(page, 0);
    ASSERT_EQ(v.size(), 22u * 6);
    EXPECT_NEAR(v[0].x, 5.0 / 190, 1e-4);
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[0].y, 6);
    EXPECT_EQ(v[1].y, 6);
    EXPECT_EQ(v[0].ox, 5);
    EXPECT_NEAR(v[6 * 10].x, 105.0 / 190, 1e-4);
    EXPECT_EQ(v[6 * 19].x, 1);
    EXPECT_EQ(v[6 * 21].x, 1);
}

// ---- the page's buffers and submit ------------------------------------------------------------------

TEST_F(VorozeraDraw, APageSubmitsEachBufferWithItsFontTypesUniforms) {
    // The standard, distance-field and baked fonts; the latter two share a
    // texture and still keep their own types.
    kvl::Value page = Page(Build(TxElement("A[sdf]A[baked]A"), false), 0);
    ASSERT_EQ(Length(Records(page)), 3);
    g_calls.clear();
    F().CallMember(page, v___submit, true);
    const std::vector<std::string> expected = {
        "lookup u_vTexel", "lookup u_fSDFRange", "lookup u_fSDFThicknessOffset", "lookup u_fSecondDraw",
        "lookup u_fFontType",
        // standard: once
        "f u_fFontType 0", "submit " + TextOf(kvl::raw::Get(kvl::At(kvl::At(Records(page), 0), 0))) + ", 4, 7",
        // distance field: its filter for the draw, its texel, range and
        // thickness (the system's offset plus the font's), twice
        "filter 1", "f u_fFontType 2", "f u_vTexel 1, 1", "f u_fSDFRange 8", "f u_fSDFThicknessOffset 0.25",
        "submit " + TextOf(kvl::raw::Get(kvl::At(kvl::At(Records(page), 1), 0))) + ", 4, 9", "f u_fSecondDraw 1",
        "submit " + TextOf(kvl::raw::Get(kvl::At(kvl::At(Records(page), 1), 0))) + ", 4, 9", "f u_fSecondDraw 0",
        "filter 0",
        // baked: twice
        "f u_fFontType 1", "submit " + TextOf(kvl::raw::Get(kvl::At(kvl::At(Records(page), 2), 0))) + ", 4, 9",
        "f u_fSecondDraw 1", "submit " + TextOf(kvl::raw::Get(kvl::At(kvl::At(Records(page), 2), 0))) + ", 4, 9",
        "f u_fSecondDraw 0"};
    EXPECT_EQ(g_calls, expected);
    // Without the double draw, no handle looked up again, each once.
    g_calls.clear();
    F().CallMember(page, v___submit, false);
    EXPECT_EQ(Calls("submit").size(), 3u);
    EXPECT_TRUE(Calls("lookup").empty());
    EXPECT_TRUE(Calls("f u_fSecondDraw").empty());
}

TEST_F(VorozeraDraw, APageFinalizedUnfrozenIsFrozenOnADrawInALaterFrame) {
    Replace("vertex_freeze", Freeze);
    kvl::Value model = Build(TxElement("AB"), false);
    kvl::Value page = Page(model, 0);
    EXPECT_FALSE(Get(page, v___frozen).AsBool());
    F().CallMember(page, v___submit, false);
    EXPECT_TRUE(Calls("freeze").empty());
    Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
    F().CallMember(page, v___submit, false);
    F().CallMember(page, v___submit, false);
    EXPECT_EQ(Calls("freeze").size(), 2u);  // its two buffers, once
    EXPECT_TRUE(Get(page, v___frozen).AsBool());

    // build(true) on a model another element built unfrozen freezes it.
    g_calls.clear();
    kvl::Value first = TxElement("CA");
    kvl::Value cached = Build(first, false);
    kvl::Value second = TxElement("CA");
    EXPECT_EQ(Obj(Build(second, true)), Obj(cached));
    EXPECT_EQ(Calls("freeze").size(), 1u);
    EXPECT_TRUE(Get(Page(cached, 0), v___frozen).AsBool());
}

// ---- the element's matrix ---------------------------------------------------------------------------

TEST_F(VorozeraDraw, TheMatrixIsAPlainTranslationUntilScaledAndIsKept) {
    kvl::Value e = TxElement("AAAA");
    Set(e, "__padding_l", 3);
    Set(e, "__padding_t", 4);
    Set(e, "__z", 2);
    kvl::Value model = Build(e);
    kvl::Value m = F().CallMember(e, v___update_matrix, model, 10, 20);
    // The padding flags of a left-aligned text: left and top padded.
    const bool padL = Get(model, v___pad_bbox_l).AsBool(), padT = Get(model, v___pad_bbox_t).AsBool();
    const double tx = 10 + (padL ? 0 : 3), ty = 20 + (padT ? 0 : 4);
    EXPECT_EQ(TextOf(kvl::raw::Get(m)), TextOf(kvl::raw::Get(Builtin("matrix_build", tx, ty, 2, 0, 0, 0, 1, 1, 1))));
    // The same position again rebuilds nothing; a new one rebuilds and
    // clears the inverse.
    Set(e, "__matrix_inverse", 1);
    EXPECT_EQ(TextOf(kvl::raw::Get(F().CallMember(e, v___update_matrix, model, 10, 20))), TextOf(kvl::raw::Get(m)));
    EXPECT_EQ(Get(e, v___matrix_inverse).AsReal(), 1);
    kvl::Value moved = F().CallMember(e, v___update_matrix, model, 11, 20);
    EXPECT_EQ(kvl::At(moved, 12).AsReal(), tx + 1);
    EXPECT_TRUE(Get(e, v___matrix_inverse).IsUndefined());

    // Scale to a box: into half its width 0.5, into twice its width 1, or
    // 2 maximised (a box without a height does not hold the text to 1).
    kvl::Value wide = TxElement("AAAA");
    const double w = F().CallMember(Build(wide), v___get_width).AsReal();
    const struct {
        double box;
        bool maximise;
        double scale;
    } cases[] = {{w / 2, false, 0.5}, {w * 2, false, 1}, {w * 2, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        F().CallMember(wide, v_scale_to_box, c.box, none_, c.maximise);
        F().CallMember(wide, v___update_scale_to_box_scale);
        EXPECT_EQ(Get(wide, v___scale_to_box_scale).AsReal(), c.scale);
    }
    // A scaled matrix maps the text's far corner onto the box.
    kvl::Value scaled = F().CallMember(wide, v___update_matrix, Build(wide), 0, 0);
    EXPECT_EQ(kvl::At(scaled, 0).AsReal(), 2);
}

// ---- the element's uniforms and draw ----------------------------------------------------------------

TEST_F(VorozeraDraw, UniformsAreLookedUpOnceAndNeutralValuesSentOnce) {
    kvl::Value a = TxElement("A"), b = TxElement("C"), c = TxElement("CA");
    Set(a, "__gradient_alpha", 0.5);
    Set(a, "__gradient_colour", 255);
    const char* effects[] = {"f u_vGradient", "f u_vSkew", "f u_vFlash", "f u_vRegionActive", "f u_vRegionColour"};
    auto effectCalls = [&] {
        std::vector<std::string> out;
        for (const char* p : effects)
            for (const std::string& s : Calls(p)) out.push_back(s);
        return out;
    };
    F().CallMember(a, v___set_standard_uniforms, none_, none_);
    // The element's 23 handles, once, in their order.
    const std::vector<std::string> lookups = Calls("lookup");
    ASSERT_EQ(lookups.size(), 23u);
    EXPECT_EQ(lookups.front(), "lookup u_fTime");
    EXPECT_EQ(lookups.back(), "lookup u_fOutlineThickness");
    EXPECT_EQ(effectCalls(), (std::vector<std::string>{"f u_vGradient 1, 0, 0, 0.50", "f u_vSkew 0, 0",
                                                        "f u_vFlash 1, 1, 1, 0", "f u_vRegionActive 0, 0",
                                                        "f u_vRegionColour 0, 0, 0, 0"}));
    g_calls.clear();
    F().CallMember(b, v___set_standard_uniforms, none_, none_);
    EXPECT_TRUE(Calls("lookup").empty());
    EXPECT_EQ(effectCalls(), (std::vector<std::string>{"f u_vGradient 0, 0, 0, 0", "f u_vSkew 0, 0",
                                                        "f u_vFlash 0, 0, 0, 0", "f u_vRegionActive 0, 0",
                                                        "f u_vRegionColour 0, 0, 0, 0"}));
    g_calls.clear();
    F().CallMember(c, v___set_standard_uniforms, none_, none_);
    EXPECT_TRUE(effectCalls().empty());
    // Always: time, blend, blink; no reveal, so only the method 0; the
    // shadow's four components and the outline's three.
    EXPECT_EQ(Calls("f u_vColourBlend"), (std::vector<std::string>{"f u_vColourBlend 1, 1, 1, 1"}));
    EXPECT_EQ(Calls("i "), (std::vector<std::string>{"i u_iTypewriterMethod 0"}));
    EXPECT_EQ(Calls("f u_vShadowColour"), (std::vector<std::string>{"f u_vShadowColour 0, 0, 0, 0"}));
    EXPECT_EQ(Calls("f u_vOutlineColour"), (std::vector<std::string>{"f u_vOutlineColour 0, 0, 0"}));

    // A Bezier element uploads its curve at each draw; the next one
    // without a curve six zeros, once.
    kvl::Value curve = TxElement("A");
    F().CallMember(curve, v_bezier, 0, 0, 10, 0, 20, 0, 30, 0);
    g_calls.clear();
    F().CallMember(curve, v___set_standard_uniforms, none_, none_);
    F().CallMember(curve, v___set_standard_uniforms, none_, none_);
    F().CallMember(b, v___set_standard_uniforms, none_, none_);
    F().CallMember(c, v___set_standard_uniforms, none_, none_);
    const std::vector<std::string> bezier = Calls("array u_aBezier");
    ASSERT_EQ(bezier.size(), 3u);
    EXPECT_EQ(bezier[2], "array u_aBezier [ 0,0,0,0,0,0 ]");

    // A fixed reveal: method 1 and the element's window array.
    F().CallMember(c, v_reveal, 1);
    g_calls.clear();
    F().CallMember(c, v___set_standard_uniforms, none_, none_);
    EXPECT_EQ(Calls("i u_iTypewriterMethod"), (std::vector<std::string>{"i u_iTypewriterMethod 1"}));
    EXPECT_EQ(Calls("array u_fTypewriterWindowArray"),
              (std::vector<std::string>{"array u_fTypewriterWindowArray [ 1,0,0,0,0,0 ]"}));

    // A changed animation setting uploads the 21 values once.
    Set(State(), "__shader_anim_desync", true);
    g_calls.clear();
    F().CallMember(b, v___set_standard_uniforms, none_, none_);
    F().CallMember(b, v___set_standard_uniforms, none_, none_);
    EXPECT_EQ(Calls("array u_aDataFields").size(), 1u);
    EXPECT_FALSE(Get(State(), v___shader_anim_desync).AsBool());
    // Disabled, the fixed array of the disabled state.
    Set(State(), "__shader_anim_desync", true);
    Set(State(), "__shader_anim_disabled", true);
    g_calls.clear();
    F().CallMember(b, v___set_standard_uniforms, none_, none_);
    EXPECT_EQ(Calls("array u_aDataFields"),
              (std::vector<std::string>{"array u_aDataFields [ 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255,1,1,0,0 ]"}));
}

TEST_F(VorozeraDraw, DrawMovesTheClockOnceAFrameAndPutsTheStateBack) {
    kvl::Value e = TxElement("A"), other = TxElement("C");
    g_FrameStats.deltaTime = 16666;
    auto frame = [&] { Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1); };
    const struct {
        double speed, from, after;
    } cases[] = {{1, 100, 101}, {0, 100, 100}, {-1, 0.5, -0.5}, {1, 16382.5, 0.5}, {2, 16382.5, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        F().CallMember(e, v_animation_speed, c.speed);
        Set(e, "__animation_time", c.from);
        frame();
        kvl::Value null1 = F().CallMember(e, v_draw, 0, 0);
        kvl::Value null2 = F().CallMember(e, v_draw, 5, 5);
        EXPECT_DOUBLE_EQ(Get(e, v___animation_time).AsReal(), c.after);
        EXPECT_EQ(Get(e, v___last_drawn).AsReal(), Get(State(), v___frames).AsReal());
        EXPECT_EQ(Obj(null1), Obj(null2));
    }
    // Every element's draw gives the one null element; the world matrix
    // comes back as it was, and the shader is reset.
    kvl::Value before = Builtin("matrix_get", 2);
    Set(other, "__post_angle", 30);
    g_calls.clear();
    kvl::Value null3 = F().CallMember(other, v_draw, 40, 50);
    EXPECT_EQ(Obj(null3), Obj(F().CallMember(e, v_draw, 0, 0)));
    EXPECT_EQ(TextOf(kvl::raw::Get(Builtin("matrix_get", 2))), TextOf(kvl::raw::Get(before)));
    EXPECT_EQ(g_calls.front(), "shader_set");
    EXPECT_EQ(Calls("shader_reset").size(), 2u);
    EXPECT_EQ(Calls("submit").size(), 2u);
    // The null element ends a chain.
    EXPECT_THROW(F().CallMember(null3, v_draw, 0, 0), kvl::Exception);

    // An error inside the draw still resets the shader and the matrix.
    Replace("vertex_submit", [](RValue&, CInstance*, CInstance*, int, RValue*) {
        g_calls.push_back("submit failed");
        Error_Raise("no device");
    });
    g_calls.clear();
    EXPECT_THROW(F().CallMember(e, v_draw, 7, 7), kvl::Exception);
    EXPECT_EQ(Calls("shader_reset").size(), 1u);
    EXPECT_EQ(TextOf(kvl::raw::Get(Builtin("matrix_get", 2))), TextOf(kvl::raw::Get(before)));

    // A page past the last after a rebuild draws the last.
    Replace("vertex_submit", Submit);
    Set(e, "__page", 4);
    F().CallMember(e, v_draw, 0, 0);
    EXPECT_EQ(Get(e, v___page).AsReal(), 0);
    // No model: undefined, nothing set.
    g_calls.clear();
    EXPECT_TRUE(F().CallMember(TxElement(""), v_draw, 0, 0).IsUndefined());
    EXPECT_TRUE(g_calls.empty());
}

// ---- animation and distance-field settings ----------------------------------------------------------

TEST_F(VorozeraDraw, SettingsAndTheRetiredMethods) {
    kvl::Value e = TxElement("A");
    F().CallMember(e, v_sdf_shadow, 1, 2, 3, 4, 5);
    F().CallMember(e, v_shadow, 255, 0.5);
    EXPECT_EQ(Get(e, v___sdf_shadow_colour).AsReal(), 255);
    EXPECT_EQ(Get(e, v___sdf_shadow_alpha).AsReal(), 0.5);
    EXPECT_EQ(Get(e, v___sdf_shadow_xoffset).AsReal(), 0);
    EXPECT_EQ(Get(e, v___sdf_shadow_softness).AsReal(), 0);
    F().CallMember(e, v_sdf_shadow, 1, 1, 2, 2);
    EXPECT_EQ(Get(e, v___sdf_shadow_softness).AsReal(), 0.25);
    F().CallMember(e, v_sdf_shadow, 1, 1, 2, 2, -1);
    EXPECT_EQ(Get(e, v___sdf_shadow_softness).AsReal(), 0);
    F().CallMember(e, v_sdf_outline, 7, 2);
    EXPECT_EQ(Get(e, v___sdf_outline_thickness).AsReal(), 2);
    F().CallMember(e, v_outline, 9);
    EXPECT_EQ(Get(e, v___sdf_outline_colour).AsReal(), 9);
    EXPECT_EQ(Get(e, v___sdf_outline_thickness).AsReal(), 0);
    EXPECT_EQ(Obj(F().CallMember(e, v_sdf_border, 7, 3)), Obj(e));
    EXPECT_EQ(Get(e, v___sdf_outline_thickness).AsReal(), 3);
    // Without a speed, the default, never undefined (it would fail at
    // every draw).
    F().CallMember(e, v_animation_speed, 3);
    EXPECT_EQ(F().CallMember(e, v_get_animation_speed).AsReal(), 3);
    F().CallMember(e, v_animation_speed);
    EXPECT_EQ(F().CallMember(e, v_get_animation_speed).AsReal(), 1);
    EXPECT_FALSE(F().CallMember(e, v_is_animated).AsBool());
    EXPECT_FALSE(F().CallMember(TxElement(""), v_is_animated).AsBool());

    const struct {
        const CodeLinkVarRef& method;
        const char* message;
    } retired[] = {
        {v_animation_tick_speed, ".animation_tick_speed() has been replaced by .animation_speed()"},
        {v_animation_sync, ".animation_sync() has been removed\nPlease get in touch"},
        {v_animation_wave, ".animation_wave() has been replaced by vorozera_anim_wave()"},
        {v_animation_shake, ".animation_shake() has been replaced by vorozera_anim_shake()"},
        {v_animation_blink, ".animation_blink() has been replaced by vorozera_anim_blink()"},
        {v_msdf_shadow, ".msdf_shadow(), and MSDF fonts as a whole, have been removed from Vorozera"},
        {v_msdf_feather, ".msdf_feather(), and MSDF fonts as a whole, have been removed from Vorozera"},
    };
    for (const auto& r : retired) {
        SCOPED_TRACE(r.message);
        try {
            F().CallMember(e, r.method);
            ADD_FAILURE() << "returned";
        } catch (const kvl::Exception& ex) {
            EXPECT_NE(Message(ex.value).find(r.message), std::string::npos) << Message(ex.value);
        }
    }
}

// ---- the draw-text and measuring wrappers -----------------------------------------------------------

TEST_F(VorozeraDraw, DrawTextUsesTheDrawStateOnAnElementOfItsOwn) {
    Builtin("draw_set_colour", 255);
    Builtin("draw_set_alpha", 0.5);
    Builtin("draw_set_halign", 1);
    // No draw font, then one that does not exist: the library's default.
    for (double font : {-1.0, 57.0}) {
        SCOPED_TRACE(font);
        Builtin("draw_set_font", font);
        g_calls.clear();
        Call(kvl_Script_draw_text_vorozera, 4, 5, "AC"_k);
        EXPECT_EQ(Calls("submit").size(), 1u);
        kvl::Value e = Call(kvl_Script_vorozera, "AC"_k, "__draw_text_vorozera__"_k);
        EXPECT_EQ(TextOf(kvl::raw::Get(Get(e, v___starting_font))), "t");
        EXPECT_EQ(Get(e, v___starting_colour).AsReal(), 16777215);
        EXPECT_EQ(Get(e, v___starting_halign).AsReal(), 1);
        EXPECT_EQ(Get(e, v___blend_colour).AsReal(), 255);
        EXPECT_NEAR(Get(e, v___blend_alpha).AsReal(), 0.5, 0.01);  // kept as a byte
        EXPECT_EQ(Get(e, v___last_drawn).AsReal(), Get(State(), v___frames).AsReal());
        // Not the element vorozera(text) gives.
        EXPECT_NE(Obj(Call(kvl_Script_vorozera, "AC"_k)), Obj(e));
    }
    // A reveal given is kept; the _ext twin wraps.
    Call(kvl_Script_draw_text_vorozera_ext, 4, 5, "AC"_k, 15, 1);
    kvl::Value e = Call(kvl_Script_vorozera, "AC"_k, "__draw_text_vorozera__"_k);
    EXPECT_EQ(Get(e, v___wrap_max_width).AsReal(), 15);
    EXPECT_EQ(Get(e, v___tw_reveal).AsReal(), 1);
    // A draw font the library has no record of ends with its message.
    Call(kvl_Script_vorozera_font_delete, "vorozera_fallback_font"_k);
    Builtin("draw_set_font", Builtin("asset_get_index", "vorozera_fallback_font"_k));
    EXPECT_NE(ErrorOf(kvl_Script_draw_text_vorozera, 0, 0, "AC"_k)
                  .find("Font \"vorozera_fallback_font\" does not exist in Vorozera\n(Fonts added with font_add() "
                        "are not supported)"),
              std::string::npos);
}

TEST_F(VorozeraDraw, MeasuringSetsUpTheTextsDefaultElement) {
    Builtin("draw_set_font", -1);
    // The measures are the box of the text's default element, the one
    // vorozera(text) gives, set up in the resolved font.
    const double width = Call(kvl_Script_string_width_vorozera, "AC A"_k).AsReal();
    kvl::Value e = Call(kvl_Script_vorozera, "AC A"_k);
    EXPECT_EQ(TextOf(kvl::raw::Get(Get(e, v___starting_font))), "t");
    EXPECT_EQ(width, F().CallMember(e, v_get_width).AsReal());
    EXPECT_EQ(width, 36);  // 1 + right - left: the pen ends at 35
    EXPECT_EQ(Call(kvl_Script_string_height_vorozera, "AC A"_k).AsReal(), F().CallMember(e, v_get_height).AsReal());
    EXPECT_EQ(Call(kvl_Script_string_length_vorozera, "AC A"_k).AsReal(), 4);
    // The _ext width wraps the same element, and the plain measure on the
    // text then reads the wrapped box too.
    const double wrapped = Call(kvl_Script_string_width_vorozera_ext, "AC A"_k, 22).AsReal();
    EXPECT_EQ(Get(e, v___wrap_max_width).AsReal(), 22);
    EXPECT_LT(wrapped, width);
    EXPECT_LE(wrapped, 22 + 1);
    EXPECT_EQ(Call(kvl_Script_string_width_vorozera, "AC A"_k).AsReal(), wrapped);
    EXPECT_GT(Call(kvl_Script_string_height_vorozera_ext, "AC A"_k, 22).AsReal(),
              Call(kvl_Script_string_height_vorozera_ext, "AC A"_k, 100).AsReal());
    EXPECT_EQ(Obj(Call(kvl_Script_vorozera, "AC A"_k)), Obj(e));
    // No text, no model: the box's first size, no glyphs.
    EXPECT_EQ(Call(kvl_Script_string_width_vorozera, ""_k).AsReal(), 1);
    EXPECT_EQ(Call(kvl_Script_string_length_vorozera, ""_k).AsReal(), 0);
}
