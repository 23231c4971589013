// The value-tree utilities through their global method values, with real
// constructors: PlumeVisualize's pictures, deep copies, adding and merging,
// iteration and reconstruction, and the shared depth error a tree that holds
// itself raises in every walk.
#include <gtest/gtest.h>

#include <string>

#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/run/asset_functions.h"
#include "runner/world/struct_functions.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

CodeLinkVarRef r_t_Point = {"t_Point", -1};
CodeLinkVarRef r_t_Empty = {"t_Empty", -1};
CodeLinkVarRef r_t_plain = {"t_plain", -1};
CodeLinkVarRef r_t_shift = {"t_shift", -1};
CodeLinkVarRef tv_x = {"x", -1};
CodeLinkVarRef tv_y = {"y", -1};
CodeLinkVarRef tv_shift = {"shift", -1};
CodeLinkVarRef tv_plained = {"t_plained", -1};
CodeLinkVarRef tv_m = {"m", -1};
CodeLinkVarRef r_t_record = {"t_record", -1};
CodeLinkBuiltinRef tb_ds_list_create = {"ds_list_create", 0};
CodeLinkBuiltinRef tb_ds_list_add = {"ds_list_add", 0};
CodeLinkBuiltinRef tb_ds_list_clear = {"ds_list_clear", 0};
CodeLinkBuiltinRef tb_ds_grid_set = {"ds_grid_set", 0};

// What t_record was called with, one line a call; a list t_record clears
// when it is set.
std::vector<std::string> g_calls;
double g_clearList = -1;
bool g_showCalls = true;  // false: a line without the values (a tree that holds itself)

// function t_record(v, i, k) { record the three; if (clear) ds_list_clear(list); }
KVL_SCRIPT(kvl_Script_t_record) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value v = args[0], i = args[1], k = args[2];
    g_calls.push_back(g_showCalls ? Show(v) + " " + Show(i) + " " + Show(k) : "");
    if (g_clearList >= 0) f.Line(2), f.Call(tb_ds_list_clear, g_clearList);
    return f.Return();
}

// function t_shift() { x += 1; return x; }
KVL_SCRIPT(kvl_Script_t_shift) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Self(tv_x) += 1;
    return f.Line(2), f.Return(f.Self(tv_x));
}

// function t_Point(x, y) constructor { static shift = t_shift; self.x = x; self.y = y; }
KVL_SCRIPT(kvl_Script_t_Point) {
    kvl::Constructor<r_t_Point> f(self, other, result,
                                  [](ZZObjectBase* st) { kvl::Field(st, tv_shift) = kvl::Method(kvl_Script_t_shift); });
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Self(tv_x) = args[0];
    f.Line(2), f.Self(tv_y) = args[1];
    return f.Return();
}

// function t_Empty() constructor {}
KVL_SCRIPT(kvl_Script_t_Empty) {
    kvl::Constructor<r_t_Empty> f(self, other, result);
    return f.Return();
}

// function t_plain() { global.t_plained = true; }
KVL_SCRIPT(kvl_Script_t_plain) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(tv_plained) = true;
    return f.Return();
}

constexpr const char* kAssets =
    "code kvl_Script_t_Point\n"
    "code kvl_Script_t_Empty\n"
    "code kvl_Script_t_plain\n"
    "code kvl_Script_t_shift\n"
    "code kvl_Script_t_record\n"
    "script t_Point kvl_Script_t_Point constructor\n"
    "script t_Empty kvl_Script_t_Empty constructor\n"
    "script t_plain kvl_Script_t_plain\n"
    "script t_shift kvl_Script_t_shift\n"
    "script t_record kvl_Script_t_record\n"
    "script anon_t_Point kvl_Script_t_Point constructor\n"
    "path p_walk point=0,0\n";

class PlumeUtilitiesTest : public PlumeWriterTest {
protected:
    PlumeUtilitiesTest() {
        assets_ = kAssets;
        links_ = [](CLinkTableBuilder& b) {
            b.Global(&tv_plained).Variable(&tv_x).Variable(&tv_y).Variable(&tv_shift).Variable(&tv_m);
            b.Code("kvl_Script_t_Point", kvl_Script_t_Point, &r_t_Point);
            b.Code("kvl_Script_t_Empty", kvl_Script_t_Empty, &r_t_Empty);
            b.Code("kvl_Script_t_plain", kvl_Script_t_plain, &r_t_plain);
            b.Code("kvl_Script_t_shift", kvl_Script_t_shift, &r_t_shift);
            b.Code("kvl_Script_t_record", kvl_Script_t_record, &r_t_record);
            b.Builtin(&tb_ds_list_create).Builtin(&tb_ds_list_add).Builtin(&tb_ds_list_clear).Builtin(&tb_ds_grid_set);
        };
    }
    void SetUp() override {
        PlumeWriterTest::SetUp();
        AssetFunctions_InstallLookups();  // as the game's start-up does
    }

    // new t_Point(x, y), new t_Empty().
    Value Point(double x, double y) { return Frame().New(r_t_Point, x, y); }
    Value Empty() { return Frame().New(r_t_Empty); }
    // variable_struct_set(s, name, v).
    static void Put(const Value& s, const char* name, const Value& v) {
        RValue key{};
        RValue_NewStringRef(&key, name);
        Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(s), &key, &kvl::raw::Get(v));
        RValue_Release(&key);
    }
    // A struct that holds itself under "self".
    Value Loop() {
        Value s = Obj({{"a", Value(1)}});
        Put(s, "self", s);
        return s;
    }

    // instanceof(v).
    std::string InstanceOf(const Value& v) {
        const Value name = Frame().Call(plume::b_instanceof, v);
        return name.Text() ? name.Text() : "(none)";
    }
    // The method's bound self, or undefined.
    Value SelfOf(const Value& m) { return Frame().Call(plume::b_method_get_self, m); }
    // Whether a and b are the same struct.
    static bool Same(const Value& a, const Value& b) { return a.AsObject() == b.AsObject(); }
    // A member of a struct.
    Value Member(const Value& s, const char* name) { return Frame().StructGet(s, name); }

    kvl::Frame& Frame() {
        if (!frame_) {
            ZZObjectBase* g = GC_GetGlobalObject();
            scratch_.kind = KIND_UNDEFINED;
            frame_ = std::make_unique<kvl::Frame>(g, g, &scratch_);
        }
        return *frame_;
    }
    void TearDown() override {
        frame_.reset();
        PlumeWriterTest::TearDown();
    }

private:
    RValue scratch_{};
    std::unique_ptr<kvl::Frame> frame_;
};

const char* const kDepthError = "Plume:\nValue nested deeper than 512 levels (a struct or array that holds itself?)\n ";

// ---- PlumeVisualize ---------------------------------------------------------------------------------

TEST_F(PlumeUtilitiesTest, VisualizeDrawsTheTree) {
    using namespace plume;
    const Value example = Obj({{"b", Value(2)}, {"a", Str("x")}, {"c", Arr({Value(1), Value(2)})}});
    const Value nested = Obj({{"list", Arr({Obj({{"k", Value(true)}}), Arr({}), Arr({Str("")})})},
                              {"\xC3\xA9", Obj({{"z", Value()}})}});
    const struct {
        const char* what;
        Value value, ascii;
        std::string picture;
    } kCases[] = {
        {"the example", example, Value(),
         "{}\n \xE2\x94\x9C\xE2\x94\x80 a: \"x\"\n \xE2\x94\x9C\xE2\x94\x80 b: 2\n \xE2\x95\xB0\xE2\x94\x80 c:[]\n"
         "       \xE2\x94\x9C\xE2\x94\x80 1\n       \xE2\x95\xB0\xE2\x94\x80 2"},
        {"the example in ASCII", example, Value(true),
         "{}\n |- a: \"x\"\n |- b: 2\n \\- c:[]\n       |- 1\n       \\- 2"},
        {"a scalar", Value(5), Value(), " 5"},
        {"true and undefined", Arr({Value(true), Value()}), Value(true), "[]\n |- 1\n \\- undefined"},
        {"empty containers", Arr({Obj({}), Arr({})}), Value(true), "[]\n |-{}\n \\-[]"},
        // Padding counts a name's characters: "é" pads one space.
        {"nested, a two-byte name", nested, Value(true),
         "{}\n"
         " |- list:[]\n"
         " |        |-{}\n"
         " |        |  \\- k: 1\n"
         " |        |-[]\n"
         " |        \\-[]\n"
         " |           \\- \"\"\n"
         " \\- \xC3\xA9:{}\n"
         "       \\- z: undefined"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const Value picture = Call(v_PlumeVisualize, {c.value, c.ascii}, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(picture.Text() ? std::string(picture.Text()) : "(none)", c.picture);
    }
    const Value made = Call(v_PlumeVisualize, {Arr({Empty(), Point(1, 2)}), Value(true)});
    EXPECT_STREQ(made.Text(), "[]\n |-{t_Empty}\n \\-{t_Point}\n    |- x: 1\n    \\- y: 2");
    // A line longer than the buffer's first 1024 bytes comes back whole, and
    // a shorter picture after it is not followed by the old one's rest.
    const std::string longText(3000, 'w');
    const Value long_ = Call(v_PlumeVisualize, {Obj({{"k", Str(longText.c_str())}})});
    EXPECT_EQ(std::string(long_.Text()), "{}\n \xE2\x95\xB0\xE2\x94\x80 k: \"" + longText + "\"");
    EXPECT_STREQ(Call(v_PlumeVisualize, {Value(7)}).Text(), " 7");
    // The inner writers write at the buffer's position.
    EXPECT_EQ(WrittenText(v___PlumeVisualizeASCIIInner, {Str(">"), Arr({Value(3)})}), "[]\n>\\- 3");
    std::string error;
    Call(v_PlumeVisualize, {Loop()}, &error);
    EXPECT_EQ(error, kDepthError);
}

// ---- PlumeDeepCopy ---------------------------------------------------------------------------------

TEST_F(PlumeUtilitiesTest, DeepCopyGivesNewContainersAndKeepsScalars) {
    using namespace plume;
    for (CodeLinkVarRef* copier : {&v_PlumeDeepCopy, &v_PlumeDeepCopyLegacy}) {
        SCOPED_TRACE(copier == &v_PlumeDeepCopy ? "PlumeDeepCopy" : "PlumeDeepCopyLegacy");
        for (const Value& scalar : {Value(2.5), Str("s"), Value(true), Value(), Ptr(0xBEEF), I64(7)})
            EXPECT_EQ(Show(Call(*copier, {scalar})), Show(scalar));
        const Value shared = Obj({{"k", Value(1)}});
        const Value source = Obj({{"a", Arr({Arr({Value(1)}), shared})}, {"b", shared}, {"e", Obj({})}});
        const Value copy = Call(*copier, {source});
        EXPECT_EQ(Show(copy), Show(source));
        EXPECT_FALSE(Same(copy, source));
        // No container is shared with the source, nor between two places
        // that shared one in it.
        const Value a = Member(source, "a"), copyA = Member(copy, "a");
        EXPECT_NE(kvl::raw::Get(a).arr, kvl::raw::Get(copyA).arr);
        EXPECT_NE(kvl::raw::Get(kvl::At(a, 0)).arr, kvl::raw::Get(kvl::At(copyA, 0)).arr);
        EXPECT_FALSE(Same(kvl::At(copyA, 1), shared));
        EXPECT_FALSE(Same(kvl::At(copyA, 1), Member(copy, "b")));
        Put(Member(copy, "e"), "added", Value(1));
        EXPECT_EQ(Show(Member(source, "e")), "{}");
    }
    // A tree that holds itself raises the depth error.
    std::string error;
    Call(v_PlumeDeepCopy, {Loop()}, &error);
    EXPECT_EQ(error, kDepthError);
}

TEST_F(PlumeUtilitiesTest, DeepCopyKeepsConstructorsAndRebindsMethods) {
    using namespace plume;
    const Value point = Point(1, 2);
    const Value copy = Call(v_PlumeDeepCopy, {point});
    EXPECT_EQ(InstanceOf(copy), "t_Point");
    EXPECT_EQ(InstanceOf(Call(v_PlumeDeepCopyLegacy, {point})), "struct");
    EXPECT_EQ(InstanceOf(Call(v_PlumeDeepCopy, {Empty()})), "t_Empty");
    // The constructor's static method works on the copy, not on the source.
    EXPECT_EQ(Frame().CallMember(copy, tv_shift).AsReal(), 2);
    EXPECT_EQ(Member(point, "x").AsReal(), 1);

    // A method bound to its struct, directly or in an array member, is bound
    // to the copy; one bound to another struct stays, with a warning.
    Value a = Obj({{"x", Value(10)}});
    const Value b = Obj({{"x", Value(20)}});
    kvl::Field(a.AsObject(), tv_m) = kvl::Method(kvl_Script_t_shift, a.AsObject());
    Put(a, "list", Arr({kvl::Method(kvl_Script_t_shift, a.AsObject())}));
    Put(a, "child", Obj({{"m", kvl::Method(kvl_Script_t_shift, a.AsObject())}}));
    Put(a, "loose", kvl::Method(kvl_Script_t_shift));
    Put(a, "other", kvl::Method(kvl_Script_t_shift, b.AsObject()));
    const size_t before = console()->lines().size();
    for (CodeLinkVarRef* copier : {&v_PlumeDeepCopy, &v_PlumeDeepCopyLegacy}) {
        const Value c = Call(*copier, {a});
        EXPECT_EQ(Frame().CallMember(c, tv_m).AsReal(), 11);
        EXPECT_EQ(Member(c, "x").AsReal(), 11);
        EXPECT_EQ(Member(a, "x").AsReal(), 10);
        EXPECT_TRUE(Same(SelfOf(kvl::At(Member(c, "list"), 0)), c));
        EXPECT_TRUE(Same(SelfOf(Member(Member(c, "child"), "m")), a));
        EXPECT_TRUE(SelfOf(Member(c, "loose")).IsUndefined());
        EXPECT_TRUE(Same(SelfOf(Member(c, "other")), b));
    }
    // Two warnings a copy: the child's method bound to a, the one bound to b.
    std::vector<std::string> warnings(console()->lines().begin() + before, console()->lines().end());
    const std::string warning = "(): Warning! Deep copy found a method reference that could not be appropriately handled\n";
    const std::vector<std::string> expected = {"PlumeDeepCopy" + warning, "PlumeDeepCopy" + warning,
                                               "PlumeDeepCopyLegacy" + warning, "PlumeDeepCopyLegacy" + warning};
    EXPECT_EQ(warnings, expected);

    // A method passed directly, bound to the caller's self, comes back as a
    // new method bound to it; an unbound one comes back as it is.
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame inA(a.AsObject(), a.AsObject(), &scratch);
    const Value bound = kvl::Method(kvl_Script_t_shift, a.AsObject());
    const Value back = inA.CallMethod(Global(v_PlumeDeepCopy), bound);
    EXPECT_FALSE(Same(back, bound));
    EXPECT_TRUE(Same(SelfOf(back), a));
    const Value loose = kvl::Method(kvl_Script_t_shift);
    EXPECT_TRUE(Same(inA.CallMethod(Global(v_PlumeDeepCopy), loose), loose));
}

// ---- PlumeDeepAdd, PlumeShallowAdd, PlumeMerge -----------------------------------------------------

TEST_F(PlumeUtilitiesTest, AddAndMergeChangeTheDestinationInPlace) {
    using namespace plume;
    const struct {
        const char* what;
        CodeLinkVarRef* function;
        Value source, destination, flag;
        const char* after;  // Show of the destination, or the error raised
    } kCases[] = {
        {"deep: numbers added, a struct made", &v_PlumeDeepAdd, Obj({{"a", Value(1)}, {"b", Obj({{"c", Value(2)}})}}),
         Obj({{"a", Value(10)}}), Value(), "{a:11,b:{c:2}}"},
        {"deep: no number counts as 0", &v_PlumeDeepAdd, Obj({{"a", Value(5)}, {"m", Value(true)}}),
         Obj({{"a", Str("s")}}), Value(), "{a:5,m:1}"},
        {"deep: a string in the source", &v_PlumeDeepAdd, Obj({{"a", Str("s")}}), Obj({}), Value(),
         "Plume:\nA value in the source data structure is not a number"},
        {"deep: a string skipped", &v_PlumeDeepAdd, Obj({{"a", Str("s")}}), Obj({}), Value(true), "{}"},
        // The third argument holds below the root too.
        {"deep: a nested string skipped", &v_PlumeDeepAdd, Obj({{"s", Obj({{"a", Str("x")}, {"n", Value(1)}})}}),
         Obj({}), Value(true), "{s:{n:1}}"},
        {"deep: a nested string", &v_PlumeDeepAdd, Obj({{"s", Obj({{"a", Str("x")}})}}), Obj({}), Value(false),
         "Plume:\nA value in the source data structure is not a number"},
        {"deep: arrays grow", &v_PlumeDeepAdd, Arr({Value(1), Value(2), Value(3)}), Arr({Value(10)}), Value(),
         "[11,2,3]"},
        {"deep: a longer destination keeps its rest", &v_PlumeDeepAdd, Arr({Value(1)}),
         Arr({Value(10), Value(20), Value(30)}), Value(), "[11,20,30]"},
        {"deep: a number becomes an array", &v_PlumeDeepAdd, Arr({Arr({Value(1)})}), Arr({Value(5)}), Value(),
         "[[1]]"},
        {"deep: struct into array", &v_PlumeDeepAdd, Obj({}), Arr({}), Value(),
         "Plume:\nSource is a struct but destination is not a struct (=array)"},
        {"deep: array into struct", &v_PlumeDeepAdd, Arr({}), Obj({}), Value(),
         "Plume:\nSource is an array but destination is not an array (=struct)"},
        {"deep: a number", &v_PlumeDeepAdd, Value(5), Obj({}), Value(),
         "Plume:\nSource data structure is not a struct or array"},
        {"shallow: structs skipped", &v_PlumeShallowAdd, Obj({{"a", Value(1)}, {"b", Obj({{"c", Value(2)}})}}),
         Obj({{"a", Value(1)}}), Value(), "{a:2}"},
        {"shallow: arrays grow", &v_PlumeShallowAdd, Arr({Value(1), Str("x"), Value(3)}), Arr({Value(10)}), Value(),
         "[11,0,3]"},
        {"shallow: a number", &v_PlumeShallowAdd, Value(5), Arr({}), Value(),
         "Plume:\nSource data structure is not a struct or array"},
        {"merge: structs member by member", &v_PlumeMerge, Obj({{"a", Value(1)}, {"b", Obj({{"c", Value(2)}})}}),
         Obj({{"a", Value(0)}, {"b", Obj({{"d", Value(3)}})}, {"e", Value(4)}}), Value(), "{a:1,b:{c:2,d:3},e:4}"},
        {"merge: a kind mismatch keeps the destination", &v_PlumeMerge, Obj({{"a", Obj({{"x", Value(1)}})}}),
         Obj({{"a", Value(5)}}), Value(), "{a:5}"},
        {"merge: a kind mismatch takes the source", &v_PlumeMerge, Obj({{"a", Obj({{"x", Value(1)}})}}),
         Obj({{"a", Value(5)}}), Value(true), "{a:{x:1}}"},
        {"merge: a missing member", &v_PlumeMerge, Obj({{"n", Obj({{"x", Value(1)}})}}), Obj({}), Value(),
         "{n:{x:1}}"},
        // The slot the array grows by takes the source's struct (the
        // library left 0 there).
        {"merge: into an empty array", &v_PlumeMerge, Arr({Obj({{"x", Value(1)}})}), Arr({}), Value(), "[{x:1}]"},
        {"merge: a shorter source", &v_PlumeMerge, Arr({Value(1), Value(2)}), Arr({Value(7), Value(8), Value(9)}),
         Value(), "[1,2,9]"},
        {"merge: the flag below the root", &v_PlumeMerge, Arr({Obj({{"k", Arr({Value(1)})}})}),
         Arr({Obj({{"k", Value(0)}})}), Value(true), "[{k:[1]}]"},
        {"merge: into a number", &v_PlumeMerge, Obj({}), Value(3), Value(),
         "Plume:\nRoot destination data structure is not a struct or an array"},
        {"merge: a number into a struct", &v_PlumeMerge, Value(5), Obj({}), Value(),
         "Plume:\nRoot destination data structure is a struct but source is not (typeof=number)"},
        {"merge: a struct into an array", &v_PlumeMerge, Obj({}), Arr({}), Value(),
         "Plume:\nRoot destination data structure is an array but source is not (typeof=struct)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const Value returned = Call(*c.function, {c.source, c.destination, c.flag}, &error);
        EXPECT_EQ(error.empty() ? Show(c.destination) : error, c.after);
        EXPECT_TRUE(returned.IsUndefined());
    }
}

TEST_F(PlumeUtilitiesTest, AddMakesContainersAndMergeSharesTheSources) {
    using namespace plume;
    // The deep add makes its own structs and arrays; the merge stores the
    // source's where the destination has none or the flag takes them.
    const Value inner = Obj({{"c", Value(2)}}), list = Arr({Value(1)});
    const Value added = Obj({});
    Call(v_PlumeDeepAdd, {Obj({{"b", inner}, {"l", list}}), added});
    EXPECT_EQ(Show(added), "{b:{c:2},l:[1]}");
    EXPECT_FALSE(Same(Member(added, "b"), inner));
    EXPECT_NE(kvl::raw::Get(Member(added, "l")).arr, kvl::raw::Get(list).arr);
    const Value merged = Obj({{"a", Value(5)}});
    Call(v_PlumeMerge, {Obj({{"a", inner}, {"n", inner}}), merged, Value(true)});
    EXPECT_TRUE(Same(Member(merged, "a"), inner));
    EXPECT_TRUE(Same(Member(merged, "n"), inner));
    const Value grown = Arr({});
    Call(v_PlumeMerge, {Arr({inner}), grown});
    EXPECT_TRUE(Same(kvl::At(grown, 0), inner));
    // The destination keeps its own struct where both have one.
    const Value own = Obj({{"d", Value(3)}}), into = Obj({{"b", own}});
    Call(v_PlumeMerge, {Obj({{"b", inner}}), into});
    EXPECT_TRUE(Same(Member(into, "b"), own));
    EXPECT_EQ(Show(own), "{c:2,d:3}");
    // What __PlumeMerge gives: the merged destination, or by the flag.
    EXPECT_TRUE(Same(Call(v___PlumeMerge, {Obj({}), into, Value(false)}), into));
    EXPECT_TRUE(Same(Call(v___PlumeMerge, {inner, Value(4), Value(true)}), inner));
    EXPECT_EQ(Show(Call(v___PlumeMerge, {inner, Value(4), Value(false)})), "4");
    // A source that holds itself raises the depth error.
    const Value loop = Loop();
    for (CodeLinkVarRef* function : {&v_PlumeDeepAdd, &v_PlumeMerge}) {
        std::string error;
        Call(*function, {loop, function == &v_PlumeMerge ? loop : Obj({}), Value(true)}, &error);
        EXPECT_EQ(error, kDepthError);
    }
}

// ---- PlumeForeach, PlumeDeepForeachStruct ----------------------------------------------------------

TEST_F(PlumeUtilitiesTest, ForeachCallsBackForEachItem) {
    using namespace plume;
    kvl::Frame& f = Frame();
    const Value record = kvl::Method(kvl_Script_t_record);
    const Value list = f.Call(tb_ds_list_create);
    f.Call(tb_ds_list_add, list, "p"_k);
    f.Call(tb_ds_list_add, list, 7);
    const Value map = f.Call(b_ds_map_create);
    f.Call(b_ds_map_set, map, "k"_k, 9);
    const Value grid = f.Call(b_ds_grid_create, 2, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) f.Call(tb_ds_grid_set, grid, x, y, x + 10 * y);
    const struct {
        const char* what;
        Value value, kind;
        std::vector<std::string> calls;
    } kCases[] = {
        {"a struct", Obj({{"a", Value(1)}}), Value(), {"1 0 \"a\""}},
        {"a struct, the kind ignored", Obj({{"a", Value(1)}}), Value(2), {"1 0 \"a\""}},
        {"an empty struct", Obj({}), Value(), {}},
        {"an array", Arr({Value(10), Value(20)}), Value(), {"10 0 undefined", "20 1 undefined"}},
        {"an empty array", Arr({}), Value(1), {}},
        {"a list", list, Value(2), {"\"p\" 0 undefined", "7 1 undefined"}},
        {"a map", map, Value(1), {"9 0 \"k\""}},
        {"a grid, row by row", grid, Value(5), {"0 0 0", "1 1 0", "10 0 1", "11 1 1", "20 0 2", "21 1 2"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        std::string error;
        EXPECT_TRUE(Call(v_PlumeForeach, {c.value, record, c.kind}, &error).IsUndefined());
        EXPECT_EQ(error, "");
        EXPECT_EQ(g_calls, c.calls);
    }
    // The count is read once: a callback that empties the list still gets
    // a call for each item the list had.
    g_calls.clear();
    g_clearList = list.AsReal();
    Call(v_PlumeForeach, {list, record, Value(2)});
    g_clearList = -1;
    EXPECT_EQ(g_calls.size(), 2u);
    // A kind that names no walk raises, and makes no call.
    for (const Value& kind : {Value(), Value(3)}) {
        g_calls.clear();
        std::string error;
        Call(v_PlumeForeach, {Value(4), record, kind}, &error);
        EXPECT_EQ(error, "Plume:\nCannot iterate over datatype \"number\"\n ");
        EXPECT_TRUE(g_calls.empty());
    }
}

TEST_F(PlumeUtilitiesTest, DeepForeachVisitsEveryMemberBeforeItsInside) {
    using namespace plume;
    const Value record = kvl::Method(kvl_Script_t_record);
    g_calls.clear();
    Call(v_PlumeDeepForeachStruct, {Obj({{"a", Obj({{"b", Value(1)}})}, {"c", Arr({Obj({{"d", Value(2)}})})}}), record});
    const std::vector<std::string> expected = {"{b:1} 0 \"a\"", "1 0 \"b\"", "[{d:2}] 1 \"c\"", "2 0 \"d\""};
    EXPECT_EQ(g_calls, expected);
    g_calls.clear();
    for (const Value& v : {Value(3), Str("s"), Value()}) Call(v_PlumeDeepForeachStruct, {v, record});
    EXPECT_TRUE(g_calls.empty());
    std::string error;
    g_showCalls = false;
    Call(v_PlumeDeepForeachStruct, {Loop(), record}, &error);
    g_showCalls = true;
    EXPECT_EQ(error, kDepthError);
}

// ---- PlumeReconstructionPack, Unpack, CleanUp -------------------------------------------------------

TEST_F(PlumeUtilitiesTest, ReconstructionTagsAndRelinksConstructors) {
    using namespace plume;
    const Value tree = Obj({{"p", Point(1, 2)}, {"list", Arr({Obj({{"in", Point(3, 4)}})})}, {"plain", Obj({{"a", Value(1)}})}});
    Call(v_PlumeReconstructionPack, {tree});
    EXPECT_EQ(Show(tree),
              "{list:[{in:{__instanceof__:\"t_Point\",x:3,y:4}}],p:{__instanceof__:\"t_Point\",x:1,y:2},plain:{a:1}}");
    // Through JSON and back: plain structs, relinked by their tags.
    const Value back = Call(v_PlumeFromJSON, {Call(v_PlumeToJSON, {tree})});
    EXPECT_EQ(InstanceOf(Member(back, "p")), "struct");
    EXPECT_TRUE(Call(v_PlumeReconstructionUnpack, {back}).IsUndefined());
    EXPECT_EQ(Show(back), "{list:[{in:{x:3,y:4}}],p:{x:1,y:2},plain:{a:1}}");
    const Value p = Member(back, "p");
    EXPECT_EQ(InstanceOf(p), "t_Point");
    EXPECT_EQ(InstanceOf(Member(kvl::At(Member(back, "list"), 0), "in")), "t_Point");
    EXPECT_EQ(Frame().CallMember(p, tv_shift).AsReal(), 2);  // the constructor's static method
    // CleanUp removes the tags without relinking.
    Call(v_PlumeReconstructionCleanUp, {tree});
    EXPECT_EQ(Show(tree), "{list:[{in:{x:3,y:4}}],p:{x:1,y:2},plain:{a:1}}");
    EXPECT_EQ(InstanceOf(Member(tree, "p")), "t_Point");

    // A tag name of the caller's; the tag kept; the static struct replaced.
    const Value own = Obj({{"q", Point(5, 6)}});
    Call(v_PlumeReconstructionPack, {own, Str("kind"), Value(true)});
    EXPECT_EQ(Show(Member(own, "q")), "{kind:\"t_Point\",x:5,y:6}");
    EXPECT_EQ(InstanceOf(Member(own, "q")), "struct");
    Call(v_PlumeReconstructionUnpack, {own, Str("kind"), Value(false)});
    EXPECT_EQ(InstanceOf(Member(own, "q")), "t_Point");
    EXPECT_EQ(Show(Member(own, "q")), "{kind:\"t_Point\",x:5,y:6}");
    // Plain trees, methods and numbers are left as they are.
    const Value plain = Obj({{"a", Arr({Obj({}), Value(1)})}, {"m", kvl::Method(kvl_Script_t_shift)}});
    const std::string before = Show(plain);
    Call(v_PlumeReconstructionPack, {plain, Value(), Value(true)});
    EXPECT_EQ(Show(plain), before);
    Call(v_PlumeReconstructionPack, {Value(3)});
}

TEST_F(PlumeUtilitiesTest, ReconstructionRefusesNamesOfNoConstructor) {
    using namespace plume;
    kvl::Global(tv_plained) = false;
    const struct {
        const char* tag;
        const char* error;
    } kCases[] = {
        {"t_nowhere", "Plume:\nConstructor \"t_nowhere\" not found"},
        {"anon_t_Point", "Plume:\nConstructor \"anon_t_Point\" not a globally scoped function, or has an invalid name"},
        // Not a constructor: refused before anything of it runs or is linked.
        {"t_plain", "Plume:\nConstructor \"t_plain\" names a script asset, not a constructor script"},
        {"p_walk", "Plume:\nConstructor \"p_walk\" names a path asset, not a constructor script"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tag);
        const Value s = Obj({{"__instanceof__", Str(c.tag)}, {"x", Value(1)}});
        std::string error;
        Call(v_PlumeReconstructionUnpack, {Arr({s})}, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(InstanceOf(s), "struct");
        EXPECT_EQ(Show(s), std::string("{__instanceof__:\"") + c.tag + "\",x:1}");
    }
    const Value plained = kvl::Global(tv_plained);
    EXPECT_EQ(Show(plained), "false");
    std::string error;
    Call(v_PlumeReconstructionPack, {Loop()}, &error);
    EXPECT_EQ(error, kDepthError);
}

}  // namespace
