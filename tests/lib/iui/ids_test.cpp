// Labels, ids and alignment through the library's global functions: the
// shown text and the id key of each label form, ids handed out in the order
// keys are first seen and never again after a reset, the alignment stack and
// the draw state that follows it, and the two array builders.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiIds : public IuiTest {};

TEST_F(IuiIds, LabelsSplitIntoShownTextAndIdKey) {
    Start();
    CInstance* h = InitHost();
    struct Case {
        const char* label;
        const char* key;
        const char* shown;
    } cases[] = {
        {"Save", "Save", "Save"},
        {"Save##2", "Save##2", "Save"},
        {"Open###btn", "btn", "Open"},
        {"A##B###C", "C", "A"},
        {"###x", "x", ""},
        {"##hidden", "##hidden", ""},
        {"a###", "", "a"},
        {"one#two", "one#two", "one#two"},  // a single hash is text (drawn as a new line)
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Call(h, v_iui_trim_id, kvl::String(c.label))), c.key) << c.label;
        EXPECT_EQ(Text(Call(h, v_iui_trim_label, kvl::String(c.label))), c.shown) << c.label;
        EXPECT_EQ(Text(Call(h, v_iui_get_label, kvl::String(c.label))), c.shown) << c.label;
    }
}

TEST_F(IuiIds, IdsFollowKeysInTheOrderFirstSeenAndAreNeverReused) {
    Start();
    CInstance* h = InitHost();
    auto id = [&](const char* label) { return Call(h, v_iui_get_id, kvl::String(label)).AsReal(); };
    EXPECT_EQ(id("OK"), 0);
    EXPECT_EQ(id("OK##2"), 1);
    EXPECT_EQ(id("OK"), 0);
    EXPECT_EQ(id("Open###a"), 2);
    EXPECT_EQ(id("Stop###a"), 2) << "one element showing another text";
    EXPECT_EQ(kvl::Field(h, v_iui_idx).AsReal(), 3);

    kvl::Value all = Call(h, v_iui_get_all, "Open###btn"_k);
    ASSERT_EQ(kvl::Length(all).AsInt(), 2);
    EXPECT_EQ(kvl::At(all, 0).AsReal(), 3);
    EXPECT_EQ(Text(kvl::At(all, 1)), "Open");
    EXPECT_EQ(id("btn"), 3);

    // A reset forgets the keys but keeps counting.
    Call(h, v_iui_reset);
    EXPECT_EQ(id("OK"), 4);
    EXPECT_EQ(id("btn"), 5);

    // Another host has ids of its own.
    CInstance* other = InitHost();
    EXPECT_EQ(Call(other, v_iui_get_id, "btn"_k).AsReal(), 0);
    EXPECT_EQ(id("btn"), 5);
}

TEST_F(IuiIds, AlignmentPushesAndPopsWithTheDrawState) {
    Start();
    CInstance* h = InitHost();
    auto state = [&] {
        return std::to_string(kvl::Field(h, v_iui_halign).AsInt()) + std::to_string(kvl::Field(h, v_iui_valign).AsInt()) +
               " draw " + std::to_string(Builtin(h, "draw_get_halign").AsInt()) +
               std::to_string(Builtin(h, "draw_get_valign").AsInt());
    };
    EXPECT_EQ(state(), "00 draw 00");
    Call(h, v_iui_align_push, 2, 1);
    EXPECT_EQ(state(), "21 draw 21");
    Call(h, v_iui_align_center);
    EXPECT_EQ(state(), "11 draw 11");
    Call(h, v_iui_align_push, 2.9, 0);  // handed to the draw state truncated
    EXPECT_EQ(state(), "20 draw 20");
    Call(h, v_iui_align_pop);
    EXPECT_EQ(state(), "11 draw 11");
    Call(h, v_iui_align_pop);
    EXPECT_EQ(state(), "21 draw 21");
    Call(h, v_iui_align_pop);
    EXPECT_EQ(state(), "00 draw 00");

    // A pop without its push finds the stack empty (nothing below it is
    // read) and stops on the value that is no number, the draw state as it
    // was; balanced pairs work again once the host sets its alignment.
    EXPECT_EQ(Raised(h, v_iui_align_pop), "I32 argument is undefined");
    EXPECT_TRUE(kvl::Value(kvl::Field(h, v_iui_halign)).IsUndefined());
    EXPECT_EQ(Builtin(h, "ds_stack_size", kvl::Field(h, v_iui_alignStack)).AsReal(), 0);
    EXPECT_EQ(Builtin(h, "draw_get_halign").AsInt(), 0);
    kvl::Field(h, v_iui_halign) = 0;
    kvl::Field(h, v_iui_valign) = 0;
    Call(h, v_iui_align_push, 1, 2);
    Call(h, v_iui_align_pop);
    EXPECT_EQ(state(), "00 draw 00");
}

TEST_F(IuiIds, PackAndShoveBuildArrays) {
    Start();
    CInstance* h = InitHost();
    EXPECT_EQ(Numbers(Call(h, v_iui_pack, 1, 2, 3)), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(Call(h, v_iui_pack).IsUndefined()) << "nothing was ever stored";

    // The values follow the old elements directly, with no 0 left between.
    EXPECT_EQ(Numbers(Call(h, v_iui_shove, Array(h, 1, 2), 3, 4)), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(Numbers(Call(h, v_iui_shove, Array(h), 7)), (std::vector<double>{7}));
    EXPECT_EQ(Numbers(Call(h, v_iui_shove, Array(h, 1, 2))), (std::vector<double>{1, 2})) << "no values";
    // Written through a local: with the game's copy-on-write option an array
    // another instance owns is copied first and the caller's stays as it was;
    // without it the array is shared and grows.
    CInstance* maker = NewHost();
    for (bool copyOnWrite : {true, false}) {
        g_CopyOnWrite = copyOnWrite;
        kvl::Value mine = Array(maker, 1, 2);
        kvl::raw::Get(mine).arr->owner = maker;
        EXPECT_EQ(Numbers(Call(h, v_iui_shove, mine, 3)), (std::vector<double>{1, 2, 3}));
        const std::vector<double> kept = copyOnWrite ? std::vector<double>{1, 2} : std::vector<double>{1, 2, 3};
        EXPECT_EQ(Numbers(mine), kept);
    }
}

}  // namespace
