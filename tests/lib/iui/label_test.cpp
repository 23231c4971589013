// Labels through the library's global functions, as the recording device
// receives them: each member draws what the draw builtin it stands for draws
// with the colour at all four corners ("#" a new line), the shadow under the
// text, and the underlines' box where the alignment puts it.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

// The box a batch of one rectangle covers, and its colour.
struct Box {
    float x1, y1, x2, y2;
    uint32_t colour;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", " << b.y2 << ") #" << std::hex << b.colour;
}
Box BoxOf(const DrawnBatch& b) {
    Box box{1e9f, 1e9f, -1e9f, -1e9f, b.vertices.empty() ? 0 : b.vertices[0].colour};
    for (const DrawnVertex& v : b.vertices) {
        box.x1 = std::min(box.x1, v.x), box.y1 = std::min(box.y1, v.y);
        box.x2 = std::max(box.x2, v.x), box.y2 = std::max(box.y2, v.y);
    }
    return box;
}

class IuiLabel : public IuiTest {
protected:
    void Text(CInstance* h, double x, double y, const char* text, double colour, double alpha = 1) {
        Builtin(h, "draw_text_colour", x, y, kvl::String(text), colour, colour, colour, colour, alpha);
    }
};

TEST_F(IuiLabel, EachMemberDrawsWhatItsBuiltinDraws) {
    Start();
    CInstance* h = InitHost();
    constexpr double c = 0x3399FF, s = 0x102030;
    struct Case {
        const char* what;
        std::function<void()> label, direct;
    } cases[] = {
        {"plain", [&] { Call(h, v_iui_label, 10, 20, "Hi"_k, c); }, [&] { Text(h, 10, 20, "Hi", c); }},
        {"a hash starts a line", [&] { Call(h, v_iui_label, 10, 20, "one#two"_k, c); },
         [&] { Text(h, 10, 20, "one\ntwo", c); }},
        {"with alpha", [&] { Call(h, v_iui_label_alpha, 10, 20, "Hi"_k, c, 0.5); },
         [&] { Text(h, 10, 20, "Hi", c, 0.5); }},
        {"wrapped",
         [&] { Call(h, v_iui_label_ext, 10, 20, "one two#three"_k, c, 0.8, 14, 30); },
         [&] { Builtin(h, "draw_text_ext_colour", 10, 20, "one two\nthree"_k, 14, 30, c, c, c, c, 0.8); }},
        {"transformed",
         [&] { Call(h, v_iui_label_transform, 10, 20, "Hi"_k, 2, 1.5, 30, c, 0.7); },
         [&] { Builtin(h, "draw_text_transformed_colour", 10, 20, "Hi"_k, 2, 1.5, 30, c, c, c, c, 0.7); }},
        {"with a shadow: the shadow first, at the offset",
         [&] { Call(h, v_iui_label_shadow, 10, 20, "Hi#you"_k, c, 2, -3, s); },
         [&] {
             Text(h, 12, 17, "Hi\nyou", s);
             Text(h, 10, 20, "Hi\nyou", c);
         }},
    };
    for (const Case& k : cases) {
        const std::vector<DrawnVertex> got = All(DrawnBy(k.label));
        const std::vector<DrawnVertex> want = All(DrawnBy(k.direct));
        EXPECT_FALSE(want.empty()) << k.what;
        EXPECT_TRUE(Same(got, want)) << k.what << ": " << got.size() << " vertices against " << want.size();
    }
    // Two lines: the glyphs of "two" sit below those of "one".
    const std::vector<DrawnVertex> lines = All(DrawnBy([&] { Call(h, v_iui_label, 10, 20, "one#two"_k, c); }));
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_GT(lines[18].y, lines[17].y);
    EXPECT_EQ(lines[18].x, lines[0].x);
}

TEST_F(IuiLabel, UnderlinesSitWhereTheAlignmentPutsThem) {
    Start();
    CInstance* h = InitHost();
    const double w = Builtin(h, "string_width", "Hi"_k).AsReal();
    const double line = Builtin(h, "string_height", "M"_k).AsReal() + 1;  // the gap is 1
    ASSERT_GT(w, 0);
    constexpr uint32_t kShadeOfWhite = 0xFFD2C8CE, kWhite = 0xFFFFFFFF;
    struct Case {
        int32_t halign, valign;
        double x, y;  // the box's top-left
    } cases[] = {
        {0, 0, 98, 50 + line},        {1, 0, 98 - w / 2, 50 + line}, {2, 0, 98 - w, 50 + line},
        {0, 1, 98, 50 + line / 2},    {0, 2, 98, 50},                {2, 2, 98 - w, 50},
    };
    for (const Case& k : cases) {
        Call(h, v_iui_align_push, k.halign, k.valign);
        const std::vector<DrawnBatch> cheap =
            DrawnBy([&] { Call(h, v_iui_label_underline, 100, 50, "Hi"_k, 0xFFFFFF, 2, 1); });
        const std::vector<DrawnBatch> outlined =
            DrawnBy([&] { Call(h, v_iui_label_underline_expensive, 100, 50, "Hi"_k, 0xFFFFFF, 2, 1, 0); });
        // The text after the box, as iui_label draws it, and five outlines
        // before it in the outline colour: left, lower left, lower, lower right, right.
        const std::vector<DrawnVertex> text = All(DrawnBy([&] { Text(h, 100, 50, "Hi", 0xFFFFFF); }));
        const std::vector<DrawnVertex> outlines = All(DrawnBy([&] {
            for (auto [dx, dy] : {std::pair{-2, 0}, {-2, 2}, {0, 2}, {2, 2}, {2, 0}}) Text(h, 100 + dx, 50 + dy, "Hi", 0);
            Text(h, 100, 50, "Hi", 0xFFFFFF);
        }));
        Call(h, v_iui_align_pop);

        const std::string at = std::to_string(k.halign) + "," + std::to_string(k.valign);
        ASSERT_GE(cheap.size(), 2u) << at;
        EXPECT_EQ(BoxOf(cheap[0]), (Box{float(k.x), float(k.y), float(k.x + w + 4), float(k.y + 2), kShadeOfWhite}))
            << at;
        EXPECT_TRUE(Same(All({cheap.begin() + 1, cheap.end()}), text)) << at;
        // The outlined one ignores the alignment and draws its box in the colour.
        ASSERT_GE(outlined.size(), 2u) << at;
        EXPECT_EQ(BoxOf(outlined[0]), (Box{98, float(50 + line), float(98 + w + 4), float(50 + line + 2), kWhite})) << at;
        EXPECT_TRUE(Same(All({outlined.begin() + 1, outlined.end()}), outlines)) << at;
    }
    // No thickness: a box of no height, and the text all the same.
    const std::vector<DrawnBatch> flat = DrawnBy([&] { Call(h, v_iui_label_underline, 100, 50, "Hi"_k, 0xFFFFFF, 0, 1); });
    ASSERT_GE(flat.size(), 2u);
    EXPECT_EQ(BoxOf(flat[0]).y1, BoxOf(flat[0]).y2);
    EXPECT_FALSE(flat[1].vertices.empty());
}

}  // namespace
