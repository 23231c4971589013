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
    "script t_Point kvl_Script_t_Point constructor\n"
    "script t_Empty kvl_Script_t_Empty constructor\n"
    "script t_plain kvl_Script_t_plain\n"
    "script t_shift kvl_Script_t_shift\n"
    "path p_walk point=0,0\n";

class PlumeUtilitiesTest : public PlumeWriterTest {
protected:
    PlumeUtilitiesTest() {
        assets_ = kAssets;
        links_ = [](CLinkTableBuilder& b) {
            b.Global(&tv_plained).Variable(&tv_x).Variable(&tv_y).Variable(&tv_shift);
            b.Code("kvl_Script_t_Point", kvl_Script_t_Point, &r_t_Point);
            b.Code("kvl_Script_t_Empty", kvl_Script_t_Empty, &r_t_Empty);
            b.Code("kvl_Script_t_plain", kvl_Script_t_plain, &r_t_plain);
            b.Code("kvl_Script_t_shift", kvl_Script_t_shift, &r_t_shift);
        };
    }
    void SetUp() override {
        PlumeWriterTest::SetUp();
        AssetFunctions_InstallLookups();  // as the game's start-up does
    }

    // new t_Point(x, y), new t_Empty().
    Value Point(double x, double y) { return Frame().New(r_t_Point, x, y); }
    Value Empty() { return Frame().New(r_t_Empty); }
    // A struct that holds itself under "self".
    Value Loop() {
        Value s = Obj({{"a", Value(1)}});
        RValue key{};
        RValue_NewStringRef(&key, "self");
        Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(s), &key, &kvl::raw::Get(s));
        RValue_Release(&key);
        return s;
    }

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

}  // namespace
