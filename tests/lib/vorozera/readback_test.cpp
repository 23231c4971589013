// Reading laid-out text back: the matrix inverse, the model's boxes and
// counts, an element's templates, events, options and overwrite, its regions
// and their hit test, its bounding boxes and its pages and queries. Texts
// are laid out in the fixture's font "t" (letters 10 wide and high).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kvl/raw.h"
#include "layout_fixture.h"
#include "runner/io/ds_grid.h"
#include "support/value_text.h"

using namespace vorozera;

namespace {

// Template functions: each counts its runs on the element it runs for.
int g_runsA = 0, g_runsB = 0;
KVL_SCRIPT(test_template_a) {
    kvl::Frame f(self, other, result);
    ++g_runsA;
    return f.Return();
}
KVL_SCRIPT(test_template_b) {
    kvl::Frame f(self, other, result);
    ++g_runsB;
    return f.Return();
}

}  // namespace

class VorozeraReadBack : public VorozeraLayoutTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        Data data;
        data.scripts = {{"test_template_a", test_template_a}, {"test_template_b", test_template_b}};
        StartWith(data);
        g_runsA = g_runsB = 0;
        // The world matrix a game draws with: a process without a device
        // keeps none.
        Function_GetByIndex(Function_FindBuiltin("matrix_build_identity"), nullptr, &s_identity, nullptr);
        Function_Replace("matrix_get", [](RValue& result, CInstance* self, CInstance* other, int, RValue*) {
            s_identity(result, self, other, 0, nullptr);
        });
    }
    void TearDown() override {
        Builtin("math_set_epsilon", 0.00001);
        VorozeraLayoutTest::TearDown();
    }

    static inline BuiltinFunction s_identity = nullptr;

    // e.method(args...), the arguments made values first.
    template <class... A>
    kvl::Value M(const kvl::Value& e, const CodeLinkVarRef& method, A&&... args) {
        const kvl::Value values[] = {kvl::Value(), kvl::Value(std::forward<A>(args))...};
        return CallWith(e, method, values, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    kvl::Value CallWith(const kvl::Value& e, const CodeLinkVarRef& method, const kvl::Value* v, std::index_sequence<I...>) {
        return F().CallMember(e, method, v[I + 1]...);
    }
    template <class... A>
    std::string ErrorOfMethod(const kvl::Value& e, const CodeLinkVarRef& method, A&&... args) {
        try {
            M(e, method, std::forward<A>(args)...);
        } catch (const kvl::Exception& ex) {
            return Message(ex.value);
        }
        return "";
    }
    // The array or struct a value holds, for identity.
    static const void* Id(const kvl::Value& v) {
        const RValue& r = kvl::raw::Get(v);
        return RValue_GetKind(&r) == KIND_ARRAY ? static_cast<const void*>(r.arr) : RValue_ToObject(&r);
    }
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static std::vector<double> Reals(const kvl::Value& array) {
        std::vector<double> out;
        for (int32_t i = 0; i < kvl::Length(array).AsInt(); ++i) out.push_back(kvl::At(array, i).AsReal());
        return out;
    }
    kvl::Value Matrix(double x, double y, double z, double ax, double ay, double az, double sx, double sy, double sz) {
        return Builtin("matrix_build", x, y, z, ax, ay, az, sx, sy, sz);
    }
    kvl::Value Inverse(const kvl::Value& m) { return Call(kvl_Script___vorozera_matrix_inverse, m); }
    static std::string Text(const kvl::Value& v) { return TextOf(kvl::raw::Get(v)); }
    double Real(const kvl::Value& s, const char* name) { return Builtin("variable_struct_get", s, kvl::String(name)).AsReal(); }
    // A text's element built, and its first page.
    kvl::Value Built(const std::string& text) {
        kvl::Value e = Element(text);
        Build(e, false);
        return e;
    }
    kvl::Value ModelOf(const kvl::Value& e) { return Get(e, v___model); }
    // A region record as the page writer makes one.
    kvl::Value Region(const char* name, std::vector<std::vector<double>> boxes, double start, double end) {
        kvl::Value list = F().Array();
        for (const auto& b : boxes) {
            kvl::Value box = kvl::NewStruct();
            Set(box, "x1", b[0]);
            Set(box, "y1", b[1]);
            Set(box, "x2", b[2]);
            Set(box, "y2", b[3]);
            Builtin("array_push", list, box);
        }
        kvl::Value r = kvl::NewStruct();
        Set(r, "name", kvl::String(name));
        Set(r, "bbox_array", list);
        Set(r, "start_glyph", start);
        Set(r, "end_glyph", end);
        return r;
    }
    // The page's region records replaced by these.
    void SetRegions(const kvl::Value& e, std::vector<kvl::Value> records, int32_t page = 0) {
        kvl::Value list = F().Array();
        for (const kvl::Value& r : records) Builtin("array_push", list, r);
        Set(Page(ModelOf(e), page), "__region_array", list);
    }
};

// ---- the matrix inverse ----------------------------------------------------------------------------

TEST_F(VorozeraReadBack, MatrixInverse) {
    // The matrix builtins keep single precision.
    auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-5) return false;
        return true;
    };
    const kvl::Value identity = Builtin("matrix_build_identity");
    struct Case {
        const char* what;
        kvl::Value matrix, inverse;
    } cases[] = {
        {"identity", identity, identity},
        {"translation", Matrix(5, -3, 2, 0, 0, 0, 1, 1, 1), Matrix(-5, 3, -2, 0, 0, 0, 1, 1, 1)},
        {"rotation", Matrix(0, 0, 0, 0, 0, 90, 1, 1, 1), Matrix(0, 0, 0, 0, 0, -90, 1, 1, 1)},
        {"scale", Matrix(0, 0, 0, 0, 0, 0, 2, 4, 8), Matrix(0, 0, 0, 0, 0, 0, 0.5, 0.25, 0.125)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value out = Inverse(c.matrix);
        EXPECT_NE(Id(out), Id(c.matrix));  // a new array
        EXPECT_TRUE(near(Reals(out), Reals(c.inverse)));
    }
    // Every element of the adjugate: a matrix of all kinds times its inverse.
    kvl::Value general = F().Array(2, 0.5, -1, 0.25, 1, 3, 0.5, -0.5, -2, 1, 4, 1, 0.75, -1, 2, 5);
    kvl::Value product = Builtin("matrix_multiply", general, Inverse(general));
    EXPECT_TRUE(near(Reals(product), Reals(identity)));

    // Singular: the warning, and the very array back.
    ConsoleCapture log;
    kvl::Value zeros = Builtin("array_create", 16, 0);
    EXPECT_EQ(Id(Inverse(zeros)), Id(zeros));
    kvl::Value small = Matrix(0, 0, 0, 0, 0, 0, 0.01, 0.01, 0.01);
    EXPECT_EQ(Id(Inverse(small)), Id(small));
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>(2, "Warning! Determinant of the matrix is zero")));
    // Under a finer tolerance the small scale inverts.
    Builtin("math_set_epsilon", 0.0000001);
    EXPECT_TRUE(near(Reals(Inverse(small)), Reals(Matrix(0, 0, 0, 0, 0, 0, 100, 100, 100))));
    // Reached through the global the misc-functions binder set.
    EXPECT_FALSE(kvl::Value(kvl::Global(v___vorozera_matrix_inverse)).IsUndefined());
}

// ---- the model's queries ---------------------------------------------------------------------------

TEST_F(VorozeraReadBack, ModelQueries) {
    kvl::Value e = Built("AC\nA");
    kvl::Value model = ModelOf(e);
    // The whole text's box, or a page's.
    Set(model, "__min_x", -5);
    Set(Page(model, 0), "__max_y", 99);
    kvl::Value whole = M(model, v___get_bbox, kvl::Value(), 0, 0, 0, 0);
    EXPECT_EQ(Get(whole, v_left).AsReal(), -5);
    kvl::Value page = M(model, v___get_bbox, 0, 0, 0, 0, 0);
    EXPECT_EQ(Get(page, v_left).AsReal(), 0);
    EXPECT_EQ(Get(page, v_bottom).AsReal(), 99);

    // Paddings go to the sides the flags name: left-top text widens right
    // and down, text padded on every side widens each side by its own.
    struct Flags {
        bool l, t, r, b;
        std::vector<double> box;
    } flags[] = {
        {false, false, true, true, {0, 0, 20 + 1 + 3, 99 + 2 + 4}},
        {true, true, true, true, {-1, -2, 20 + 3, 99 + 4}},
        {true, true, false, false, {-1 - 3, -2 - 4, 20, 99}},
    };
    for (const Flags& c : flags) {
        Set(model, "__pad_bbox_l", c.l);
        Set(model, "__pad_bbox_t", c.t);
        Set(model, "__pad_bbox_r", c.r);
        Set(model, "__pad_bbox_b", c.b);
        kvl::Value box = M(model, v___get_bbox, 0, 1, 2, 3, 4);
        EXPECT_EQ((std::vector<double>{Get(box, v_left).AsReal(), Get(box, v_top).AsReal(), Get(box, v_right).AsReal(),
                                       Get(box, v_bottom).AsReal()}),
                  c.box);
    }
    // A laid-out left-top text has those flags.
    kvl::Value fresh = ModelOf(Built("AC A"));
    EXPECT_FALSE(Get(fresh, v___pad_bbox_l).AsBool());
    EXPECT_TRUE(Get(fresh, v___pad_bbox_r).AsBool());

    EXPECT_EQ(M(model, v___get_line_count, 0).AsReal(), 2);
    EXPECT_EQ(M(model, v___get_glyph_count, 0).AsReal(), 4);  // A, C, the break and A: the closing one left out
    EXPECT_EQ(Id(M(model, v___get_page_array)), Id(Get(model, v___pages_array)));
    Set(model, "__fit_scale", 0.5);
    Set(model, "__width", 300);
    EXPECT_EQ(M(model, v___get_width).AsReal(), 150);
    EXPECT_TRUE(Contains(ErrorOfMethod(model, v___get_text, 0), "Cannot get text, VOROZERA_ALLOW_TEXT_GETTER = <false>"));
    EXPECT_TRUE(Contains(ErrorOfMethod(model, v___get_glyph_data_grid, 0),
                         "Getting glyph data requires VOROZERA_ALLOW_GLYPH_DATA_GETTER to be set to <true>"));
    EXPECT_TRUE(Contains(ErrorOfMethod(model, v___get_bbox_revealed, 0, 0, 1, 0, 0, 0, 0),
                         "Getting the revealed glyph bounding box requires VOROZERA_ALLOW_GLYPH_DATA_GETTER"));
    EXPECT_TRUE(Contains(ErrorOfMethod(model, v___get_line_count, -1), "Page index -1 doesn't exist. Minimum page index is 0"));

    // A flushed model has no pages: each page query names -1 as the last.
    M(model, v___flush);
    for (const CodeLinkVarRef* query : {&v___get_line_count, &v___get_glyph_count, &v___get_text, &v___get_bbox}) {
        EXPECT_TRUE(Contains(ErrorOfMethod(model, *query, 0), "Page index 0 doesn't exist. Maximum page index is -1"));
    }
    EXPECT_TRUE(Contains(ErrorOfMethod(model, v___get_glyph_data, 3, 0), "Maximum page index is -1"));
}

// ---- templates, events, options, overwrite ----------------------------------------------------------

TEST_F(VorozeraReadBack, TemplatesRunOnceOnChangeOrEveryTime) {
    kvl::Value e = Element("abc");
    kvl::Value a = kvl::Method(test_template_a), b = kvl::Method(test_template_b);
    // A new array of the same functions every frame: once.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Id(M(e, v_template, F().Array(a, b))), Id(e));
    EXPECT_EQ(g_runsA, 1);
    EXPECT_EQ(g_runsB, 1);
    // Asked to run every time: every time, and the caller's array is kept.
    kvl::Value mine = F().Array(a, b);
    for (int frame = 0; frame < 3; ++frame) M(e, v_template, mine, false);
    EXPECT_EQ(g_runsA, 4);
    EXPECT_EQ(Id(Get(e, v___template)), Id(mine));
    // One function: once while it stays; another runs; an array to a
    // function always runs it.
    M(e, v_template, a);
    M(e, v_template, a);
    EXPECT_EQ(g_runsA, 5);
    M(e, v_template, b);
    EXPECT_EQ(g_runsB, 5);
    M(e, v_template, F().Array(a));
    M(e, v_template, a);
    EXPECT_EQ(g_runsA, 7);
}

TEST_F(VorozeraReadBack, EventsOptionsDepthAndOverwrite) {
    kvl::Value e = Built("[pause]AB\nA\n[delay,5][pause]AB");
    kvl::Value empty = M(e, v_get_events, 1);
    EXPECT_EQ(kvl::Length(empty).AsInt(), 0);
    // One shared empty array, for every element, for a page past the last too.
    EXPECT_EQ(Id(M(Element("xyz"), v_get_events, 2)), Id(empty));
    EXPECT_EQ(Id(M(e, v_get_events, 5, 99)), Id(empty));
    EXPECT_EQ(Id(M(e, v_get_events, 5, -1)), Id(empty));
    EXPECT_EQ(Id(M(Element(""), v_get_events, 0)), Id(empty));
    // The page's own arrays, by character and by line.
    kvl::Value page = Page(ModelOf(e), 0);
    kvl::Value at5 = M(e, v_get_events, 5);
    EXPECT_EQ(Id(at5), Id(Builtin("variable_struct_get", Get(page, v___char_events), "5"_k)));
    EXPECT_EQ(kvl::Length(at5).AsInt(), 2);
    EXPECT_EQ(kvl::Length(M(e, v_get_events, 3, kvl::Value(), true)).AsInt(), 2);
    EXPECT_EQ(kvl::Length(M(e, v_get_events, 5, kvl::Value(), true)).AsInt(), 0);

    // The options take part in the model's name; the depth does not.
    for (const CodeLinkVarRef* option : {&v_ignore_command_tags, &v_randomize_animation}) {
        Set(e, "__model_cache_name_dirty", false);
        M(e, *option, false);
        EXPECT_FALSE(Get(e, v___model_cache_name_dirty).AsBool());
        M(e, *option, true);
        EXPECT_TRUE(Get(e, v___model_cache_name_dirty).AsBool());
    }
    Set(e, "__model_cache_name_dirty", false);
    EXPECT_EQ(Id(M(e, v_z, 7)), Id(e));
    EXPECT_EQ(M(e, v_get_z).AsReal(), 7);
    EXPECT_FALSE(Get(e, v___model_cache_name_dirty).AsBool());

    // Overwrite with its own text and no id: nothing moves.
    kvl::Value o = Element("one");
    M(o, v_overwrite, "one"_k);
    EXPECT_EQ(Text(Get(o, v___cache_name)), "one:default");
    EXPECT_EQ(Id(Call(kvl_Script_vorozera, "one"_k)), Id(o));
    // Onto a live element's name: it is flushed, the name is ours.
    kvl::Value other = Element("two");
    ConsoleCapture log;
    EXPECT_EQ(Id(M(o, v_overwrite, "two"_k)), Id(o));
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{"Warning! Flushing element \"two:default\" due to cache name "
                                                         "collision (try choosing a different unique ID)"}));
    EXPECT_TRUE(Get(other, v___flushed).AsBool());
    EXPECT_FALSE(Get(o, v___flushed).AsBool());
    EXPECT_EQ(Id(Call(kvl_Script_vorozera, "two"_k)), Id(o));
    // A new id alone renames it and makes the model's name stale.
    Set(o, "__model_cache_name_dirty", false);
    M(o, v_overwrite, "two"_k, 4);
    EXPECT_EQ(Text(Get(o, v___cache_name)), "two:4");
    EXPECT_TRUE(Get(o, v___model_cache_name_dirty).AsBool());
    EXPECT_EQ(Id(Call(kvl_Script_vorozera, "two"_k, 4)), Id(o));
    // A text that is no string fails where the name is joined, after the stores.
    EXPECT_NE(ErrorOfMethod(o, v_overwrite, 12), "");
    EXPECT_EQ(Get(o, v___text).AsReal(), 12);
    EXPECT_EQ(Text(Get(o, v___cache_name)), "two:4");
}

// ---- regions -------------------------------------------------------------------------------------

TEST_F(VorozeraReadBack, RegionsUnderAPoint) {
    kvl::Value e = Built("ACACAC");
    SetRegions(e, {Region("a", {{0, 0, 20, 10}}, 0, 1), Region("b", {{10, 0, 30, 10}}, 1, 2),
                   Region("c", {{40, 0, 60, 10}, {0, 10, 10, 20}}, 4, 6)});
    struct Case {
        double x, y;
        const char* name;  // nullptr: none
    } cases[] = {
        {5, 5, "a"},    {15, 5, "b"},     // the later of two overlapping regions
        {20, 10, "b"},  {40, 0, "c"},     // edges are inside
        {5, 15, "c"},   {20, 15, nullptr}, // beside the shorter segment
        {-1, 5, nullptr}, {35, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        kvl::Value hit = M(e, v_region_detect, 100, 50, 100 + c.x, 50 + c.y);
        if (c.name) EXPECT_EQ(Text(hit), c.name);
        else EXPECT_TRUE(hit.IsUndefined());
    }
    // No point, no element position: defined answers.
    EXPECT_TRUE(M(e, v_region_detect, 100, 50).IsUndefined());
    EXPECT_EQ(Text(M(e, v_region_detect, kvl::Value(), kvl::Value(), 5, 5)), "a");
    // No model: none, and the one shared empty array of boxes.
    EXPECT_TRUE(M(Element(""), v_region_detect, 0, 0, 5, 5).IsUndefined());
    kvl::Value none = M(Element(""), v_region_get_bboxes);
    EXPECT_EQ(kvl::Length(none).AsInt(), 0);
    EXPECT_EQ(Id(M(Element("", "2"_k), v_region_get_bboxes)), Id(none));
    EXPECT_EQ(Id(M(e, v_region_get_bboxes)), Id(Get(Page(ModelOf(e), 0), v___region_array)));
}

TEST_F(VorozeraReadBack, ATransformedElementHitsWhereItIsDrawn) {
    // Layout box (10, 0)-(30, 10), drawn at (100, 50).
    struct Case {
        const char* what;
        double xscale, angle;
        double x, y;  // a point on the drawn region
        double missX, missY;
    } cases[] = {
        {"scaled", 2, 0, 130, 55, 115, 55},
        {"turned", 1, 90, 105, 30, 105, 55},  // (20, 5) turns to (5, -20)
        // Small scales keep enough digits to invert: the point is found.
        {"tiny", 0.002, 0, 100.04, 50.01, 100.07, 50.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Built("ACACAC");
        SetRegions(e, {Region("r", {{10, 0, 30, 10}}, 1, 2)});
        M(e, v_transform, c.xscale, c.xscale, c.angle);
        EXPECT_EQ(Text(M(e, v_region_detect, 100, 50, c.x, c.y)), "r");
        EXPECT_TRUE(M(e, v_region_detect, 100, 50, c.missX, c.missY).IsUndefined());
        // The inverse is kept until the matrix is made again.
        kvl::Value inverse = Get(e, v___matrix_inverse);
        M(e, v_region_detect, 100, 50, c.x, c.y);
        EXPECT_EQ(Id(Get(e, v___matrix_inverse)), Id(inverse));
        M(e, v_region_detect, 101, 50, c.x, c.y);
        EXPECT_NE(Id(Get(e, v___matrix_inverse)), Id(inverse));
    }
    // A flattened element hits nothing, warning once.
    kvl::Value flat = Built("ACACAC");
    SetRegions(flat, {Region("r", {{10, 0, 30, 10}}, 1, 2)});
    M(flat, v_transform, 0, 1, 0);
    ConsoleCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(M(flat, v_region_detect, 100, 50, 100, 55).IsUndefined());
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{"Warning! Determinant of the matrix is zero"}));
}

// The page writer leaves each page a table of its regions' boxes, which the
// hit test walks: it must answer as the records do, compare as the value
// model does, and give way to the records once they may have changed.
TEST_F(VorozeraReadBack, TheRegionTableAnswersAsTheRecords) {
    kvl::Value e = Built("[region,a]AC\nA[/region]C[region,b]A[/region]");
    kvl::Value page = Page(ModelOf(e), 0);
    const kvl::Value grid = Get(page, v___region_grid);
    ASSERT_FALSE(grid.IsUndefined());
    // Every box's centre names its record; the second line's "C" lies beside
    // region a's shorter segment and before b.
    kvl::Value records = Get(page, v___region_array);
    ASSERT_EQ(kvl::Length(records).AsInt(), 2);
    for (int32_t r = 0; r < 2; ++r) {
        kvl::Value record = kvl::At(records, r);
        kvl::Value boxes = Get(record, v_bbox_array);
        for (int32_t b = 0; b < kvl::Length(boxes).AsInt(); ++b) {
            kvl::Value box = kvl::At(boxes, b);
            const double x = (Real(box, "x1") + Real(box, "x2")) / 2, y = (Real(box, "y1") + Real(box, "y2")) / 2;
            EXPECT_EQ(Text(M(e, v_region_detect, 0, 0, x, y)), Text(Get(record, v_name))) << r << " " << b;
        }
    }
    kvl::Value second = kvl::At(Get(kvl::At(records, 0), v_bbox_array), 1);
    const double right = Real(second, "x2"), middle = (Real(second, "y1") + Real(second, "y2")) / 2;
    EXPECT_TRUE(M(e, v_region_detect, 0, 0, right + 5, middle).IsUndefined());
    // An edge within the comparison tolerance is inside, and not once the
    // tolerance is smaller than the distance.
    EXPECT_EQ(Text(M(e, v_region_detect, 0, 0, right + 0.000004, middle)), "a");
    Builtin("math_set_epsilon", 0.0000001);
    EXPECT_TRUE(M(e, v_region_detect, 0, 0, right + 0.000004, middle).IsUndefined());
    Builtin("math_set_epsilon", 0.00001);
    EXPECT_FALSE(Get(page, v___region_grid).IsUndefined());
    // Records handed out may be changed: the table goes and the hit test
    // follows the change.
    kvl::Value shared = M(e, v_region_get_bboxes);
    EXPECT_TRUE(Get(page, v___region_grid).IsUndefined());
    EXPECT_EQ(DsGrid_Find(grid.AsInt()), nullptr);
    kvl::Value moved = kvl::At(Get(kvl::At(shared, 1), v_bbox_array), 0);
    Set(moved, "x1", 1000);
    Set(moved, "x2", 1010);
    EXPECT_EQ(Text(M(e, v_region_detect, 0, 0, 1005, middle)), "b");
    // A flushed page frees its table and leaves the deferred grids.
    kvl::Value other = Built("[region,c]AC[/region]");
    kvl::Value otherPage = Page(ModelOf(other), 0);
    const kvl::Value otherGrid = Get(otherPage, v___region_grid);
    ASSERT_FALSE(otherGrid.IsUndefined());
    F().CallMember(ModelOf(other), v___flush);
    EXPECT_TRUE(Get(otherPage, v___region_grid).IsUndefined());
    EXPECT_EQ(DsGrid_Find(otherGrid.AsInt()), nullptr);
    EXPECT_EQ(Call(kvl_Script___vorozera_array_find_index, Get(otherPage, v___gc_grid_ids), otherGrid).AsReal(), -1);
}

// The element keeps what its hit test reads natively (the cells of its
// variables, the table's edges as bounds for the tolerance): at an edge, at
// each tolerance, it must answer as the records do, and it must follow a page
// turn and a new text at once.
TEST_F(VorozeraReadBack, TheKeptHitTestAnswersAsTheRecordsAndFollowsTheElement) {
    kvl::Value e = Built("[region,a]AC[/region]C");
    kvl::Value page = Page(ModelOf(e), 0);
    ASSERT_FALSE(Get(page, v___region_grid).IsUndefined());
    kvl::Value box = kvl::At(Get(kvl::At(Get(page, v___region_array), 0), v_bbox_array), 0);
    const double x1 = Real(box, "x1"), x2 = Real(box, "x2"), y = (Real(box, "y1") + Real(box, "y2")) / 2;
    // Points on and around each edge, at and next to the tolerance's reach
    // (points go through the matrix in single precision: float neighbours).
    auto answers = [&] {
        std::vector<std::string> out;
        for (double setting : {0.0, 0.00001, 0.25}) {
            Builtin("math_set_epsilon", setting);
            const double epsilon = Builtin("math_get_epsilon").AsReal();
            for (double edge : {x1, x2})
                for (double d : {-epsilon, 0.0, epsilon}) {
                    const float at = float(edge + d);
                    for (float x : {std::nextafter(at, -HUGE_VALF), at, std::nextafter(at, HUGE_VALF)})
                        out.push_back(Text(M(e, v_region_detect, 0, 0, double(x), y)));
                }
        }
        Builtin("math_set_epsilon", 0.00001);
        return out;
    };
    const std::vector<std::string> kept = answers();
    // The points straddle the edges: some in, some out.
    EXPECT_NE(std::count(kept.begin(), kept.end(), "undefined"), 0);
    EXPECT_NE(std::count(kept.begin(), kept.end(), "a"), 0);
    // Records handed out: the table goes and the records are walked.
    M(e, v_region_get_bboxes);
    ASSERT_TRUE(Get(page, v___region_grid).IsUndefined());
    EXPECT_EQ(answers(), kept);

    // Page 0 holds region p, page 1 region q at the same place.
    kvl::Value paged = Element("[region,p]AC[/region]\n[region,q]AC[/region]");
    Wrap(paged, 1000, 10);
    Build(paged, false);
    ASSERT_EQ(M(paged, v_get_page_count).AsReal(), 2);
    EXPECT_EQ(Text(M(paged, v_region_detect, 0, 0, 5, 5)), "p");
    M(paged, v_page, 1);
    EXPECT_EQ(Text(M(paged, v_region_detect, 0, 0, 5, 5)), "q");
    M(paged, v_page, 0);
    EXPECT_EQ(Text(M(paged, v_region_detect, 0, 0, 5, 5)), "p");
    // A new text: the new model's regions.
    kvl::Value o = Built("[region,r]AC[/region]");
    EXPECT_EQ(Text(M(o, v_region_detect, 0, 0, 5, 5)), "r");
    M(o, v_overwrite, "[region,s]AC[/region]"_k);
    EXPECT_EQ(Text(M(o, v_region_detect, 0, 0, 5, 5)), "s");
}

TEST_F(VorozeraReadBack, TheActiveRegion) {
    kvl::Value e = Built("AC[region,r]AC[/region]A");
    EXPECT_TRUE(M(e, v_region_set_active, "r"_k, 255, 0.5).IsUndefined());
    EXPECT_EQ(Text(M(e, v_region_get_active)), "r");
    EXPECT_EQ(Get(e, v___region_glyph_start).AsReal(), 2);
    EXPECT_EQ(Get(e, v___region_glyph_end).AsReal(), 3);
    EXPECT_EQ(Get(e, v___region_colour).AsReal(), 255);
    EXPECT_EQ(Get(e, v___region_blend).AsReal(), 0.5);
    // Anything but a name clears it, as region_clear does.
    for (kvl::Value cleared : {kvl::Value(), kvl::Value(3), kvl::NewStruct()}) {
        M(e, v_region_set_active, "r"_k, 255, 0.5);
        M(e, v_region_set_active, cleared);
        EXPECT_TRUE(M(e, v_region_get_active).IsUndefined());
        EXPECT_EQ(Get(e, v___region_blend).AsReal(), 0);
    }
    M(e, v_region_set_active, "r"_k, 255, 0.5);
    EXPECT_EQ(Id(M(e, v_region_clear)), Id(e));
    EXPECT_TRUE(M(e, v_region_get_active).IsUndefined());
    EXPECT_EQ(Get(e, v___region_glyph_end).AsReal(), 0);
    // An unknown name ends with the library's message and changes nothing.
    M(e, v_region_set_active, "r"_k, 255, 0.5);
    EXPECT_TRUE(Contains(ErrorOfMethod(e, v_region_set_active, "zz"_k, 1, 1), "Region \"zz\" not found"));
    EXPECT_EQ(Text(M(e, v_region_get_active)), "r");
    // No model: a name changes nothing, silently.
    kvl::Value blank = Element("");
    M(blank, v_region_set_active, "r"_k, 1, 1);
    EXPECT_TRUE(M(blank, v_region_get_active).IsUndefined());
}

TEST_F(VorozeraReadBack, TheActiveRangeFollowsPageTurnsAndRebuilds) {
    // Pages 10 high: "q" on the first only, "r" on both with other ranges.
    kvl::Value e = Element("[region,q]A[/region]C[region,r]A\nCA[/region]");
    Wrap(e, 1000, 10);
    Build(e, false);
    ASSERT_EQ(M(e, v_get_page_count).AsReal(), 2);
    M(e, v_region_set_active, "r"_k, 255, 1);
    EXPECT_EQ(Get(e, v___region_glyph_start).AsReal(), 2);
    M(e, v_page, 1);
    EXPECT_EQ(Text(M(e, v_region_get_active)), "r");
    EXPECT_EQ(Get(e, v___region_glyph_start).AsReal(), 0);
    // A region the new page lacks tints nothing there.
    M(e, v_page, 0);
    M(e, v_region_set_active, "q"_k, 255, 1);
    M(e, v_page, 1);
    EXPECT_EQ(Text(M(e, v_region_get_active)), "q");
    EXPECT_EQ(Get(e, v___region_glyph_start).AsReal(), -1);
    EXPECT_EQ(Get(e, v___region_glyph_end).AsReal(), -1);
    // Another region only on another page is not found.
    kvl::Value single = Element("[region,q]A[/region]\nCA");
    Wrap(single, 1000, 10);
    Build(single, false);
    M(single, v_page, 1);
    EXPECT_TRUE(Contains(ErrorOfMethod(single, v_region_set_active, "q"_k, 1, 1), "Region \"q\" not found"));
    // A rebuild of other text takes the range from the new model.
    kvl::Value o = Built("A[region,r]C[/region]");
    M(o, v_region_set_active, "r"_k, 255, 1);
    EXPECT_EQ(Get(o, v___region_glyph_start).AsReal(), 1);
    M(o, v_overwrite, "AAA[region,r]C[/region]"_k);
    M(o, v_get_page_count);
    EXPECT_EQ(Get(o, v___region_glyph_start).AsReal(), 3);
}

// ---- bounding boxes -----------------------------------------------------------------------------

TEST_F(VorozeraReadBack, BoundingBoxes) {
    // The model box (0, 0)-(99, 19) set on the page.
    auto boxed = [&](const char* text) {
        kvl::Value e = Built(text);
        kvl::Value page = Page(ModelOf(e), 0);
        Set(page, "__min_x", 0);
        Set(page, "__min_y", 0);
        Set(page, "__max_x", 99);
        Set(page, "__max_y", 19);
        return e;
    };
    kvl::Value e = boxed("AC");
    EXPECT_EQ(M(e, v_get_width).AsReal(), 100);
    EXPECT_EQ(M(e, v_get_height).AsReal(), 20);
    EXPECT_EQ(Get(M(e, v_get_bbox), v_width).AsReal(), 100);
    EXPECT_EQ(M(e, v_get_left).AsReal(), 0);
    EXPECT_EQ(M(e, v_get_left, kvl::Value()).AsReal(), 0);

    M(e, v_origin, 50, 10);
    EXPECT_EQ(M(e, v_get_left, 200).AsReal(), 150);
    EXPECT_EQ(M(e, v_get_top, 0).AsReal(), -10);
    EXPECT_EQ(M(e, v_get_right, 200).AsReal(), 249);
    EXPECT_EQ(M(e, v_get_bottom, 0).AsReal(), 9);
    kvl::Value box = M(e, v_get_bbox, 200, 0);
    EXPECT_EQ(Real(box, "x"), 200);
    EXPECT_EQ((std::vector<double>{Real(box, "x0"), Real(box, "y0"), Real(box, "x1"), Real(box, "y1"), Real(box, "x2"),
                                   Real(box, "y2"), Real(box, "x3"), Real(box, "y3")}),
              (std::vector<double>{150, -10, 249, -10, 150, 9, 249, 9}));
    // Without a typist or a reveal, the revealed box is that box.
    kvl::Value revealed = M(e, v_get_bbox_revealed, 200, 0);
    EXPECT_EQ(Real(revealed, "left"), 150);
    EXPECT_EQ(Real(revealed, "x"), 200);

    // Turned 90 degrees: corner 1 ends above the origin; the edges hold the
    // corners, the size across is the height; get_width is the raw width.
    kvl::Value turned = boxed("ACC");
    M(turned, v_transform, 1, 1, 90);
    kvl::Value t = M(turned, v_get_bbox, 0, 0);
    EXPECT_NEAR(Real(t, "x1"), 0, 1e-4);
    EXPECT_NEAR(Real(t, "y1"), -99, 1e-4);
    EXPECT_NEAR(Real(t, "width"), 20, 1e-4);
    EXPECT_NEAR(M(turned, v_get_top).AsReal(), -99, 1e-4);
    EXPECT_EQ(M(turned, v_get_width).AsReal(), 100);
    // Mirrored: the left edge is the mirrored right, the width stays positive.
    kvl::Value mirrored = boxed("ACCC");
    M(mirrored, v_transform, -1, 1, 0);
    EXPECT_NEAR(M(mirrored, v_get_left).AsReal(), -99, 1e-4);
    EXPECT_NEAR(Get(M(mirrored, v_get_bbox), v_width).AsReal(), 100, 1e-4);
    EXPECT_EQ(M(mirrored, v_get_width).AsReal(), 100);

    // The cache: a getter asks the model again only after a change.
    kvl::Value cached = boxed("ACCCC");
    M(cached, v_get_left);
    Set(Page(ModelOf(cached), 0), "__min_x", -7);
    EXPECT_EQ(M(cached, v_get_left).AsReal(), 0);
    M(cached, v_origin, 0, 0);  // unchanged: still cached
    EXPECT_EQ(M(cached, v_get_left).AsReal(), 0);
    M(cached, v_origin, 1, 0);
    EXPECT_EQ(M(cached, v_get_left).AsReal(), -8);

    // Empty text: the draw position itself, the first size.
    kvl::Value blank = Element("");
    EXPECT_EQ(M(blank, v_get_left, 30).AsReal(), 30);
    EXPECT_EQ(M(blank, v_get_bottom, 40).AsReal(), 40);
    EXPECT_EQ(M(blank, v_get_width).AsReal(), 1);
    // ... and a revealed box that is the point, when a reveal is set.
    M(blank, v_reveal, 3);
    kvl::Value point = M(blank, v_get_bbox_revealed, 30, 40);
    EXPECT_EQ(Real(point, "right"), 30);
    EXPECT_EQ(Real(point, "width"), 1);
    // With a model, the revealed box needs the glyph-data getter.
    kvl::Value shown = Built("ACA");
    M(shown, v_reveal, 1);
    EXPECT_TRUE(Contains(ErrorOfMethod(shown, v_get_bbox_revealed, 0, 0), "VOROZERA_ALLOW_GLYPH_DATA_GETTER"));
}

TEST_F(VorozeraReadBack, DebugDrawBboxOutlinesTheWrapBox) {
    std::vector<std::vector<double>> rectangles;
    static std::vector<std::vector<double>>* s_rectangles;
    static double s_colour;
    s_rectangles = &rectangles;
    Replace("draw_rectangle", [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        std::vector<double> r;
        for (int i = 0; i < argc; ++i) r.push_back(RValue_AsReal(&args[i]));
        r.push_back(s_colour);
        s_rectangles->push_back(r);
    });
    const BuiltinFunction setColour = Replace("draw_set_colour", [](RValue&, CInstance*, CInstance*, int, RValue* args) {
        s_colour = RValue_AsReal(&args[0]);
    });
    (void)setColour;
    Replace("draw_get_colour", [](RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, s_colour); });
    s_colour = 65280;
    kvl::Value e = Element("AC");
    M(e, v_align, 1, 0);
    M(e, v_wrap, 100, 30);
    EXPECT_EQ(Id(M(e, v_debug_draw_bbox, 10, 20)), Id(e));
    EXPECT_EQ(rectangles, (std::vector<std::vector<double>>{{-40, 20, 60, 50, 1, 255}, {-39, 21, 59, 49, 1, 255}}));
    EXPECT_EQ(s_colour, 65280);
}

// ---- pages and queries ----------------------------------------------------------------------------

TEST_F(VorozeraReadBack, PagesAndQueries) {
    // No model cached: page 0, silently, nothing built.
    kvl::Value unbuilt = Element("AC\nA\nC");
    ConsoleCapture log;
    EXPECT_EQ(Id(M(unbuilt, v_page, 2)), Id(unbuilt));
    EXPECT_EQ(M(unbuilt, v_get_page).AsReal(), 0);
    EXPECT_TRUE(Get(unbuilt, v___model).IsUndefined());
    // Built on three pages 10 high (the page count builds it).
    M(unbuilt, v_wrap, 1000, 10);
    EXPECT_EQ(M(unbuilt, v_get_page_count).AsReal(), 3);
    EXPECT_TRUE(TraceLines(log).empty());
    struct Case {
        double n, page;
        const char* warning;  // nullptr: none
    } cases[] = {
        {-1, 0, "Warning! Cannot set a text element's page to less than 0"},
        {5, 2, "Warning! Page 5.0000 is too big. Valid pages are from 0 to 2.0000 (pages are 0-indexed)"},
        {1, 1, nullptr},
        {1.5, 1.5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ConsoleCapture each;
        M(unbuilt, v_page, c.n);
        EXPECT_EQ(M(unbuilt, v_get_page).AsReal(), c.page);
        EXPECT_EQ(TraceLines(each), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
    // The same page keeps the box cache; another marks it stale.
    M(unbuilt, v_page, 1);
    M(unbuilt, v_get_left);
    M(unbuilt, v_page, 1);
    EXPECT_FALSE(Get(unbuilt, v___bbox_dirty).AsBool());
    M(unbuilt, v_page, 2);
    EXPECT_TRUE(Get(unbuilt, v___bbox_dirty).AsBool());
    EXPECT_TRUE(M(unbuilt, v_on_last_page).AsBool());
    M(unbuilt, v_page, 0);
    EXPECT_FALSE(M(unbuilt, v_on_last_page).AsBool());

    // Counts, for the current page or the one given (undefined: current).
    EXPECT_EQ(M(unbuilt, v_get_line_count).AsReal(), 1);
    EXPECT_EQ(M(unbuilt, v_get_glyph_count).AsReal(), 2);
    EXPECT_EQ(M(unbuilt, v_get_glyph_count, kvl::Value()).AsReal(), 2);
    EXPECT_EQ(M(unbuilt, v_get_glyph_count, 2).AsReal(), 1);
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_line_count, -1), "Page index -1 doesn't exist. Minimum page index is 0"));
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_line_count, 3), "Maximum page index is 2"));
    // The text and glyph getters say they are off, after the page check.
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_text), "Cannot get text, VOROZERA_ALLOW_TEXT_GETTER = <false>\n"));
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_text, 7), "Page index 7 doesn't exist"));
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_glyph_data, 0, kvl::Value()),
                         "Cannot get glyph data, VOROZERA_ALLOW_GLYPH_DATA_GETTER = <false>"));
    EXPECT_TRUE(Contains(ErrorOfMethod(unbuilt, v_get_pages), ".get_pages() has been replaced by .get_page_count()"));
    EXPECT_FALSE(M(unbuilt, v_get_wrapped).AsBool());

    // No model (empty text): the fallbacks, numbers where text would be.
    kvl::Value blank = Element("");
    EXPECT_EQ(M(blank, v_get_page_count).AsReal(), 0);
    EXPECT_TRUE(M(blank, v_on_last_page).AsBool());
    EXPECT_FALSE(M(blank, v_get_wrapped).AsBool());
    for (const CodeLinkVarRef* query : {&v_get_text, &v_get_glyph_data, &v_get_glyph_count, &v_get_line_count}) {
        kvl::Value answer = M(blank, *query);
        EXPECT_EQ(answer.Kind(), uint32_t(KIND_REAL));
        EXPECT_EQ(answer.AsReal(), 0);
    }
}
