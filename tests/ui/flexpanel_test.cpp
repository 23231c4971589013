// The flexpanel builtins as scripts call them: node handles and their ids,
// creation from structs and JSON text, trees, data, script measure functions,
// layout, the style setters' unit rules and the struct form.
#include <cmath>
#include <limits>

#include "runner/base/error_raise.h"
#include "runner/core/array.h"
#include "runner/core/variables.h"
#include "ui/ui_fixture.h"

namespace {

class Flexpanel : public UIFixture {
protected:
    void SetUp() override {
        UIFixture::SetUp();
        ASSERT_TRUE(Load());
    }
    // A new node from JSON text (or none): its handle.
    HeldValue Node(const char* json = nullptr) {
        if (!json) return Call("flexpanel_create_node", {});
        HeldValue n = Call("flexpanel_create_node", {Str(json)});
        EXPECT_EQ(raised, "") << json;
        return n;
    }
    std::string StructOf(const RValue& node) { return Json(Call("flexpanel_node_get_struct", {node})); }
    double Number(const char* getter, std::vector<RValue> args) { return RealOf(Call(getter, std::move(args))); }
};

TEST_F(Flexpanel, IdsAreNeverReusedAndDeletedHandlesFail) {
    HeldValue a = Node(), b = Node();
    EXPECT_EQ(RefValue_Index(a.i64), 0);
    EXPECT_EQ(RefValue_Type(a.i64), REFTYPE_FLEXPANEL);
    EXPECT_EQ(RefValue_Index(b.i64), 1);
    Call("flexpanel_delete_node", {a});
    HeldValue c = Node();
    EXPECT_EQ(RefValue_Index(c.i64), 2);
    // The deleted handle, and the plain number of its id, fail the reference check.
    Call("flexpanel_node_get_num_children", {a});
    EXPECT_NE(raised.find("invalid reference to (flexpanel) - requested 0 max is 3"), std::string::npos) << raised;
    Call("flexpanel_node_get_name", {Real(0)});
    EXPECT_NE(raised.find("invalid reference to (flexpanel)"), std::string::npos) << raised;
    Call("flexpanel_delete_node", {a});
    EXPECT_EQ(raised, "Flexpanel node has already been deleted");
    Call("flexpanel_delete_node", {Real(7)});
    EXPECT_EQ(raised, "Flexpanel node has already been deleted");
    Call("flexpanel_node_get_name", {Str("x")});
    EXPECT_NE(raised.find("incorrect type"), std::string::npos) << raised;
}

TEST_F(Flexpanel, JsonTextAndTheStructItParsesToMakeEqualTrees) {
    const char* text =
        R"({"name":"root","flexDirection":"row","width":100,"padding":"10%","nodes":[)"
        R"({"name":"a","height":"50%","flexGrow":1},{"name":"b","width":"auto","marginInline":4}]})";
    HeldValue fromText = Node(text);
    HeldValue parsed;
    ASSERT_TRUE(Json_ParseText(&parsed, text));
    HeldValue fromStruct = Call("flexpanel_create_node", {parsed});
    RValue_Release(&parsed);  // Call released its copy; the test's own goes here
    parsed.kind = KIND_UNSET;
    ASSERT_EQ(raised, "");
    EXPECT_EQ(StructOf(fromText), StructOf(fromStruct));
    EXPECT_EQ(StructOf(fromText),
              R"({"flexDirection":"row","name":"root","nodes":[{"flexGrow":1.0,"height":"50%","name":"a"},)"
              R"({"marginLeft":4.0,"marginRight":4.0,"name":"b"}],"padding":"10%","width":100.0})");
    // An array or a number applies nothing and is no error.
    HeldValue array = Node("[1,2]");
    EXPECT_EQ(StructOf(array), "{}");
    HeldValue none = Call("flexpanel_create_node", {Undefined()});
    EXPECT_EQ(StructOf(none), "{}");
}

TEST_F(Flexpanel, AFailedCreationLeavesNoNode) {
    struct Case {
        const char* text;
        const char* message;  // the start of the raised text
    };
    std::string deep(130, '[');
    deep += std::string(130, ']');
    const Case cases[] = {
        {"{", "json parsing error - "},
        {deep.c_str(), "json parsing error - nesting too deep"},
        {R"({"width":5,"colour":1})", "unknown flexpanel style key colour"},
        {R"({"nodes":[{"nodes":[{"colour":"red"}]}]})", "unknown flexpanel style key colour"},
        {R"({"nodes":5})", "'nodes' property in flexpanel data must be an array"},
        {R"({"layerElements":{}})", "'layerElements' property in flexpanel data must be an array"},
        {R"({"data":3})", "flexpanel data must be a struct"},
        // "layerElements" entries: the whole panel is refused with the entry.
        {R"({"layerElements":[{}]})", "Required key 'type' missing in flexpanel struct"},
        {R"({"layerElements":[{"type":"Button"}]})", "Unknown layer element type 'Button' in flexpanel element data"},
        {R"({"layerElements":[{"type":"Sprite"}]})", "Required key 'spriteIndex' missing in flexpanel struct"},
        {R"({"layerElements":[{"type":"Sprite","spriteIndex":0}]})", "invalid reference to (sprite) - requested 0"},
        {R"({"layerElements":[{"type":"Text","textFontIndex":3}]})", "invalid reference to (font) - requested 3"},
        {R"({"layerElements":[5]})", "flexpanel element data must be a struct"},
    };
    for (const Case& c : cases) {
        HeldValue r = Call("flexpanel_create_node", {Str(c.text)});
        EXPECT_NE(raised.find(c.message), std::string::npos) << c.text << ": " << raised;
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED) << c.text;
        // Neither the node nor a child the struct made is left in the table.
        for (int32_t id = 0; id < FlexNode_Count(); ++id) EXPECT_EQ(FlexNode_FromId(id), nullptr) << c.text;
    }
}

TEST_F(Flexpanel, AStructHoldingItselfUnderNodesIsRefused) {
    HeldValue s = NewStructValue();
    RValue list{};
    RValue_NewOwnedArray(&list);
    Array_SetElement(&list, &s, nullptr, 0);
    s.obj->AddRValueByName("nodes", &list);
    RValue_Release(&list);
    std::vector<RValue> args{s};
    CallBuiltinCatchingOwned("flexpanel_create_node", args);
    EXPECT_EQ(raised, "flexpanel struct nests deeper than 256 levels");
    for (int32_t id = 0; id < FlexNode_Count(); ++id) EXPECT_EQ(FlexNode_FromId(id), nullptr);
    // The cycle is the test's to break.
    RValue undefined = Undefined();
    s.obj->AddRValueByName("nodes", &undefined);
}

TEST_F(Flexpanel, Trees) {
    HeldValue root = Node(R"({"name":"root","nodes":[{"name":"a"},{"name":"b","nodes":[{"name":"c"}]}]})");
    HeldValue lone = Node(R"({"name":"lone"})");
    EXPECT_EQ(Number("flexpanel_node_get_num_children", {root}), 2);
    // Index -1 and count + 1 are refused; the count appends.
    Call("flexpanel_node_insert_child", {root, lone, Real(-1)});
    EXPECT_EQ(raised, "cannot insert child at index -1, only 2 children in this node");
    Call("flexpanel_node_insert_child", {root, lone, Real(3)});
    EXPECT_EQ(raised, "cannot insert child at index 3, only 2 children in this node");
    Call("flexpanel_node_insert_child", {root, lone, Real(2)});
    EXPECT_EQ(raised, "");
    Call("flexpanel_node_insert_child", {root, lone, Real(0)});
    EXPECT_EQ(raised, "cannot insert child that is already added to another flexpanel node");
    HeldValue last = Call("flexpanel_node_get_child", {root, Real(2)});
    EXPECT_EQ(last.i64, lone.i64);
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Real(3)}).kind, KIND_UNDEFINED);
    // Names are looked for depth first from the node itself; hashes alike.
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Str("root")}).i64, root.i64);
    HeldValue c = Call("flexpanel_node_get_child", {root, Str("c")});
    EXPECT_EQ(StructOf(c), R"({"name":"c"})");
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {root, Real(Variable_FindOrAddId("c"))}).i64, c.i64);
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {root, Str("c")}).i64, c.i64);
    HeldValue b = Call("flexpanel_node_get_parent", {c});
    HeldValue bName = Call("flexpanel_node_get_name", {b});
    EXPECT_EQ(StringText(&bName), "b");
    Call("flexpanel_node_remove_child", {root, c});
    EXPECT_EQ(raised, "flexpanel_node_remove_child() called with child which is not a direct child of root");
    // Deleting b alone leaves c alive and parentless.
    Call("flexpanel_delete_node", {b});
    EXPECT_EQ(Call("flexpanel_node_get_parent", {c}).kind, KIND_UNDEFINED);
    EXPECT_EQ(StructOf(c), R"({"name":"c"})");
    Call("flexpanel_node_remove_all_children", {root});
    EXPECT_EQ(Number("flexpanel_node_get_num_children", {root}), 0);
    // Data: a fresh node's is made once and kept.
    HeldValue d1 = Call("flexpanel_node_get_data", {lone});
    HeldValue d2 = Call("flexpanel_node_get_data", {lone});
    ASSERT_EQ(RValue_GetKind(&d1), KIND_OBJECT);
    EXPECT_EQ(d1.obj, d2.obj);
    Call("flexpanel_node_set_data", {lone, Real(1)});  // ignored
    EXPECT_EQ(Call("flexpanel_node_get_data", {lone}).obj, d1.obj);
}

// Measure functions the tests call by builtin id.
void F_TestMeasure(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_Release(&result);
    RValue_NewStruct(&result);
    // Half the width it may take when it is given one, else 30 by 20.
    const double given = argc > 0 ? args[0].real : NAN;
    result.obj->AddRealByName("width", std::isnan(given) ? 30 : given / 2);
    result.obj->AddRealByName("height", 20);
}
void F_TestMeasureThrows(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("measure failed"); }

TEST_F(Flexpanel, ScriptMeasureFunctionsRunInTheLayoutAndTheirErrorsReachTheCaller) {
    Function_Add("test_flex_measure", F_TestMeasure, 4, 0);
    Function_Add("test_flex_measure_throws", F_TestMeasureThrows, 4, 0);
    const double good = Function_FindBuiltin("test_flex_measure");
    const double bad = Function_FindBuiltin("test_flex_measure_throws");
    HeldValue root = Node(R"({"flexDirection":"row","alignItems":"flex-start","nodes":[{}]})");
    HeldValue leaf = Call("flexpanel_node_get_child", {root, Real(0)});
    Call("flexpanel_node_set_measure_function", {root, Real(good)});
    EXPECT_EQ(raised, "Unable to set measure function on flexpanel node");
    Call("flexpanel_node_set_measure_function", {leaf, Undefined()});
    EXPECT_EQ(raised, "Unable to set measure function on flexpanel node");
    Call("flexpanel_node_set_measure_function", {leaf, Real(bad)});
    ASSERT_EQ(raised, "");
    Call("flexpanel_calculate_layout", {root, Undefined(), Undefined(), Real(1)});
    EXPECT_EQ(raised, "measure failed");
    // The tree came through whole: with a measure that answers it lays out.
    Call("flexpanel_node_set_measure_function", {leaf, Real(good)});
    Call("flexpanel_calculate_layout", {root, Undefined(), Undefined(), Real(1)});
    ASSERT_EQ(raised, "");
    HeldValue p = Call("flexpanel_node_layout_get_position", {leaf});
    EXPECT_EQ(RealOf(*p.obj->FindVarByName("width")), 30);
    EXPECT_EQ(RealOf(*p.obj->FindVarByName("height")), 20);
    // Given a width, it answers with half of it.
    HeldValue other = Node(R"({"width":100,"nodes":[{}]})");
    HeldValue leaf2 = Call("flexpanel_node_get_child", {other, Real(0)});
    Call("flexpanel_node_set_measure_function", {leaf2, Real(good)});
    Call("flexpanel_calculate_layout", {other, Undefined(), Undefined(), Real(1)});
    HeldValue p2 = Call("flexpanel_node_layout_get_position", {leaf2});
    EXPECT_EQ(RealOf(*p2.obj->FindVarByName("width")), 100);  // stretched across the column
    EXPECT_EQ(RealOf(*p2.obj->FindVarByName("height")), 20);
    Call("flexpanel_calculate_layout", {root, Real(100), Undefined(), Real(3)});
    EXPECT_EQ(raised, "flexpanel_calculate_layout() - invalid direction parameter value");
}

TEST_F(Flexpanel, PositionsAddTheAncestorsOnlyWhenNotRelative) {
    HeldValue root = Node(R"({"width":200,"height":200,"padding":10,"nodes":[)"
                          R"({"left":5,"top":7,"padding":3,"nodes":[{"width":20,"height":10,"marginLeft":2}]}]})");
    Call("flexpanel_calculate_layout", {root, Undefined(), Undefined(), Real(1)});
    HeldValue mid = Call("flexpanel_node_get_child", {root, Real(0)});
    HeldValue leaf = Call("flexpanel_node_get_child", {mid, Real(0)});
    auto field = [&](const RValue& s, const char* name) { return RealOf(*s.obj->FindVarByName(name)); };
    HeldValue own = Call("flexpanel_node_layout_get_position", {leaf});
    HeldValue sum = Call("flexpanel_node_layout_get_position", {leaf, Bool(false)});
    EXPECT_EQ(field(own, "left"), 5);  // its padding 3 and margin 2
    EXPECT_EQ(field(own, "top"), 3);
    // The middle node sits at (15, 17) in the root; the root at (0, 0).
    EXPECT_EQ(field(sum, "left"), 20);
    EXPECT_EQ(field(sum, "top"), 20);
    EXPECT_EQ(field(sum, "width"), 20);
    EXPECT_EQ(field(sum, "height"), 10);
    // Right and bottom: the engine's values (its own margin and inset, here
    // 0) with the same sums added as left and top.
    EXPECT_EQ(field(own, "right"), 0);
    EXPECT_EQ(field(sum, "right"), 15);
    EXPECT_EQ(field(sum, "bottom"), 17);
    EXPECT_EQ(field(own, "marginLeft"), 2);
    EXPECT_EQ(Json(own).find(R"("direction":1.0,"hadOverflow":false,"height":10.0)") != std::string::npos, true)
        << Json(own);
}

TEST_F(Flexpanel, RoundingScale) {
    for (double bad : {-1.0, double(INFINITY), double(NAN)}) {
        Call("flexpanel_set_rounding_scale", {Real(bad)});
        EXPECT_EQ(raised, "rounding scale factor must be a finite non-negative number") << bad;
        EXPECT_EQ(Number("flexpanel_get_rounding_scale", {}), 1);
    }
    Call("flexpanel_set_rounding_scale", {Real(0)});
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Number("flexpanel_get_rounding_scale", {}), 0);
}

// Each setter call, then the getter's answer as JSON.
TEST_F(Flexpanel, SettersAndGetters) {
    struct Row {
        const char* setter;
        std::vector<double> args;  // after the node; NaN stands for undefined
        const char* getter;
        std::vector<double> getterArgs;
        const char* expect;  // the getter's JSON, or the raised text
    };
    const double U = NAN;
    const Row rows[] = {
        {"width", {100, 1}, "width", {}, R"({"unit":1.0,"value":100.0})"},
        {"width", {40, 2}, "width", {}, R"({"unit":2.0,"value":40.0})"},
        {"width", {40, 0}, "width", {}, R"({"unit":3.0,"value":"@@nan$$"})"},
        {"width", {40, 3}, "width", {}, R"({"unit":3.0,"value":"@@nan$$"})"},
        {"height", {7, 1}, "height", {}, R"({"unit":1.0,"value":7.0})"},
        {"flex_basis", {5, 0}, "flex_basis", {}, R"({"unit":3.0,"value":"@@nan$$"})"},
        {"flex_basis", {5, 2}, "flex_basis", {}, R"({"unit":2.0,"value":5.0})"},
        {"max_width", {5, 1}, "max_width", {}, R"({"unit":1.0,"value":5.0})"},
        {"max_width", {5, 0}, "max_width", {}, R"({"unit":0.0,"value":"@@nan$$"})"},
        {"min_width", {5, 1}, "min_width", {}, R"({"unit":1.0,"value":5.0})"},
        {"min_width", {5, U}, "min_width", {}, R"({"unit":0.0,"value":"@@nan$$"})"},
        {"max_height", {9, 2}, "max_height", {}, R"({"unit":2.0,"value":9.0})"},
        {"min_height", {9, 7}, "min_height", {}, R"({"unit":0.0,"value":"@@nan$$"})"},
        {"position", {2, 6, 1}, "position", {2}, R"({"unit":1.0,"value":6.0})"},
        {"position", {2, 6, U}, "position", {2}, R"({"unit":0.0,"value":"@@nan$$"})"},
        {"margin", {9, 1}, "margin", {0}, "flexpanel_node_style_set_margin() - invalid edge parameter value"},
        {"margin", {0, 1, 3}, "margin", {0}, R"({"unit":3.0,"value":"@@nan$$"})"},
        {"margin", {3, 4}, "margin", {3}, R"({"unit":1.0,"value":4.0})"},
        {"margin", {3, 4, 5}, "margin", {3}, "flexpanel_node_style_set_margin() - invalid unit parameter value"},
        {"padding", {1, 4, 3}, "padding", {1}, "flexpanel_node_style_set_padding() - invalid unit parameter value"},
        {"padding", {-1, 4}, "padding", {1}, "flexpanel_node_style_set_padding() - invalid edge parameter value"},
        {"padding", {1, 4, 2}, "padding", {1}, R"({"unit":2.0,"value":4.0})"},
        {"gap", {1, 3}, "gap", {1}, "3.0"},
        {"border", {8, 2}, "border", {8}, "2.0"},
        {"flex_direction", {2}, "flex_direction", {}, "2.0"},
        {"justify_content", {5}, "justify_content", {}, "5.0"},
        {"align_items", {8}, "align_items", {}, "8.0"},
        {"display", {1}, "display", {}, "1.0"},
        {"flex_grow", {2.5}, "flex_grow", {}, "2.5"},
        {"aspect_ratio", {1.5}, "aspect_ratio", {}, "1.5"},
        {"position_type", {2}, "position_type", {}, "2.0"},
        // Values scripts give outside their ranges are refused, not stored.
        {"align_items", {9}, "align_items", {}, "flex node: align-items 9 is out of range (0 to 8)"},
        {"flex_wrap", {3}, "flex_wrap", {}, "flex node: flex-wrap 3 is out of range (0 to 2)"},
        {"gap", {3, 1}, "gap", {0}, "flex node: gutter 3 is out of range (0 to 2)"},
        {"border", {9, 1}, "border", {0}, "flex node: edge 9 is out of range (0 to 8)"},
        {"position", {-1, 1, 1}, "position", {0}, "flex node: edge -1 is out of range (0 to 8)"},
    };
    for (const Row& row : rows) {
        HeldValue n = Node();
        std::vector<RValue> args{n};
        for (double a : row.args) args.push_back(std::isnan(a) ? Undefined() : Real(a));
        n.kind = KIND_UNSET;  // the call takes the handle's copy
        RValue_InitRef(&n, REFTYPE_FLEXPANEL, RefValue_Index(args[0].i64));
        const std::string setter = std::string("flexpanel_node_style_set_") + row.setter;
        Call(setter.c_str(), args);
        if (!raised.empty()) {
            EXPECT_EQ(raised.substr(0, std::string(row.expect).size()), row.expect) << setter;
            continue;
        }
        std::vector<RValue> get{n};
        for (double a : row.getterArgs) get.push_back(Real(a));
        const std::string getter = std::string("flexpanel_node_style_get_") + row.getter;
        EXPECT_EQ(Json(Call(getter.c_str(), get)), row.expect) << setter;
    }
}

// A struct applied, then the struct the node writes back.
TEST_F(Flexpanel, StructFormBothWays) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {R"({"width":"50%"})", R"({"width":"50%"})"},
        {R"({"width":"12.5%"})", R"({"width":"12.50%"})"},
        {R"({"width":"auto"})", "{}"},
        {R"({"minWidth":"auto"})", R"({"minWidth":0.0})"},
        {R"({"width":"12px","height":12})", R"({"height":12.0,"width":12.0})"},
        // "position" is read as the position type, written as edge 8's inset.
        {R"({"position":"absolute"})", R"({"positionType":"absolute"})"},
        {R"({"marginInline":10})", R"({"marginLeft":10.0,"marginRight":10.0})"},
        {R"({"alignItems":"initial"})", "{}"},
        {R"({"alignContent":"stretch","alignSelf":"center"})", R"({"alignContent":"stretch","alignSelf":"center"})"},
        {R"({"alignItems":"sideways"})", "{}"},
        {R"({"display":"none","flexWrap":"wrap-reverse","direction":"rtl"})",
         R"({"direction":"rtl","display":"none","flexWrap":"wrap-reverse"})"},
        {R"({"gapRow":3,"gap":4,"borderWidth":2,"borderTop":1})",
         R"({"border":2.0,"borderTop":1.0,"gap":4.0,"gapRow":3.0})"},
        {R"({"left":"10%","end":4,"flexBasis":"auto","flex":1})", R"({"end":4.0,"flex":1.0,"left":"10%"})"},
        {R"({"name":"n","data":{"k":1}})", R"({"data":{"k":1.0},"name":"n"})"},
    };
    for (const Row& row : rows) {
        HeldValue n = Node(row.in);
        EXPECT_EQ(StructOf(n), row.out) << row.in;
    }
}

}  // namespace
