// Tabs through the library's global functions, in a font whose characters
// are all 10 pixels wide: a tab is selected by the press itself (over a table
// of pointer sequences), the selected tab stands higher and widens to fit its
// caption, the others shorten, widen or spill by the overflow mode, and the
// unselected ones alternate their colours by index.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiTab : public IuiTest {
protected:
    static constexpr double kLabel = 0x0A0B0C;
    // Each look a colour of its own.
    void Colours(CInstance* h) {
        kvl::Field(h, v_iuiColTab) = Array(h, 0x000011, 0x000022);
        kvl::Field(h, v_iuiColTabAccent) = Array(h, 0x000033, 0x000044);
        kvl::Field(h, v_iuiColTabHot) = 0x000055;
        kvl::Field(h, v_iuiColTabHotAccent) = 0x000066;
        kvl::Field(h, v_iuiColTabCurrent) = 0x000077;
        kvl::Field(h, v_iuiColTabCurrentAccent) = 0x000088;
        kvl::Field(h, v_iuiColTabLabel) = kLabel;
        Builtin(h, "draw_set_font", kEvenFont);
    }
    // A tab as drawn: its body's box and colour and its strip's colour; the
    // caption's glyphs are counted.
    struct Drawn {
        Quad body;
        uint32_t accent;
        int32_t glyphs;
        bool operator==(const Drawn&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Drawn& d) {
            return os << d.body << " strip #" << std::hex << d.accent << std::dec << ", " << d.glyphs << " glyphs";
        }
    };
    // One frame of the row, from (10, 30), tabs 40 by 20.
    std::vector<Drawn> Row(CInstance* h, const kvl::Value& captions, kvl::Value* current, double overflow) {
        std::vector<DrawnBatch> batches;
        HostFrame(h, [&] {
            batches = DrawnBy([&] { *current = Call(h, v_iui_tab, 10, 30, 40, 20, captions, *current, overflow); });
        });
        std::vector<Drawn> row;
        for (const Quad& q : Quads(batches)) {
            if (q.colour == Opaque(kLabel)) {
                if (!row.empty()) ++row.back().glyphs;
            } else if (!row.empty() && row.back().accent == 0) {
                EXPECT_EQ(q.y2 - q.y1, 5) << "the strip";
                row.back().accent = q.colour;
            } else {
                row.push_back({q, 0, 0});
            }
        }
        return row;
    }
    static Drawn Tab(float x1, float x2, bool raised, uint32_t body, uint32_t accent, int32_t glyphs) {
        return {{x1, raised ? 25.0f : 30.0f, x2, 50, 0xFF000000 | body}, 0xFF000000 | accent, glyphs};
    }
};

TEST_F(IuiTab, ATabIsSelectedByThePress) {
    Start();
    struct Step {
        int32_t x, y;
        ButtonChange button;
        double selected;  // what iui_tab returns
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"hovering selects nothing", {{60, 40, kStay, 0}, {100, 40, kStay, 0}}},
        {"the press selects, the release changes nothing",
         {{60, 40, kDown, 1}, {60, 40, kStay, 1}, {60, 40, kUp, 1}, {100, 40, kStay, 1}}},
        {"dragged to another tab while held", {{60, 40, kDown, 1}, {100, 40, kStay, 1}, {100, 40, kUp, 1}}},
        {"on the edge two tabs share, the first", {{50, 40, kDown, 0}, {50, 40, kUp, 0}}},
        {"pressed on nothing and dragged onto a tab", {{5, 5, kDown, 0}, {100, 40, kStay, 0}, {100, 40, kUp, 0}}},
        {"the selected tab's raised top", {{100, 26, kDown, 0}, {100, 26, kUp, 0}}},
    };
    for (const Case& c : cases) {
        CInstance* h = InitHost();
        Colours(h);
        const kvl::Value captions = Array(h, "A"_k, "B"_k, "C"_k);
        kvl::Value current = 0;
        IO_Clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            Pointer(s.x, s.y, s.button);
            Row(h, captions, &current, 0);
            EXPECT_EQ(current.AsReal(), s.selected) << c.what << ", step " << i;
        }
        Release(0, 0);
        Frame();
    }
}

TEST_F(IuiTab, TheRowsLook) {
    Start();
    CInstance* h = InitHost();
    Colours(h);
    const kvl::Value three = Array(h, "A"_k, "B"_k, "C##x"_k);
    kvl::Value current = 0;
    MouseAt(500, 500);
    // The selected tab raised 5 and in its own colours; the others alternate
    // by index; the hot one in its colours; a "##" suffix not shown.
    EXPECT_EQ(Row(h, three, &current, 0),
              (std::vector<Drawn>{Tab(10, 50, true, 0x77, 0x88, 1), Tab(50, 90, false, 0x22, 0x44, 1),
                                  Tab(90, 130, false, 0x11, 0x33, 1)}));
    MouseAt(60, 40);
    EXPECT_EQ(Row(h, three, &current, 0)[1], Tab(50, 90, false, 0x55, 0x66, 1));
    // The frame of a press on tab 2 while tab 0 is selected: tab 0 was drawn
    // selected before the press was seen, so both are; then only tab 2.
    MouseAt(100, 40);
    Press(100, 40);
    std::vector<Drawn> row = Row(h, three, &current, 0);
    EXPECT_EQ(current.AsReal(), 2);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], Tab(10, 50, true, 0x77, 0x88, 1));
    EXPECT_EQ(row[2], Tab(90, 130, true, 0x77, 0x88, 1));
    Release(100, 40);
    MouseAt(500, 500);
    row = Row(h, three, &current, 0);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], Tab(10, 50, false, 0x11, 0x33, 1));
    EXPECT_EQ(row[2], Tab(90, 130, true, 0x77, 0x88, 1));

    // A caption 80 wide on tabs 40 wide. Unselected: shortened to "A..." (1),
    // widened to 100 pushing the next tab on (2), or spilling (0). Selected:
    // widened whatever the mode.
    const kvl::Value wide = Array(h, "Z"_k, "ABCDEFGH"_k, "Y"_k);
    struct Case {
        double overflow, current;
        std::vector<Drawn> want;
    } cases[] = {
        {1, 0, {Tab(10, 50, true, 0x77, 0x88, 1), Tab(50, 90, false, 0x22, 0x44, 4), Tab(90, 130, false, 0x11, 0x33, 1)}},
        {2, 0, {Tab(10, 50, true, 0x77, 0x88, 1), Tab(50, 150, false, 0x22, 0x44, 8), Tab(150, 190, false, 0x11, 0x33, 1)}},
        {0, 0, {Tab(10, 50, true, 0x77, 0x88, 1), Tab(50, 90, false, 0x22, 0x44, 8), Tab(90, 130, false, 0x11, 0x33, 1)}},
        {1, 1, {Tab(10, 50, false, 0x11, 0x33, 1), Tab(50, 150, true, 0x77, 0x88, 8), Tab(150, 190, false, 0x11, 0x33, 1)}},
    };
    for (const Case& c : cases) {
        kvl::Value selected = c.current;
        EXPECT_EQ(Row(h, wide, &selected, c.overflow), c.want) << "overflow " << c.overflow << ", tab " << c.current;
    }
    // No captions: nothing drawn, the current index back.
    kvl::Value kept = 4;
    EXPECT_TRUE(Row(h, Array(h), &kept, 0).empty());
    EXPECT_EQ(kept.AsReal(), 4);
}

}  // namespace
