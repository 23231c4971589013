// Sliders through the library's global functions: over tables of pointer
// sequences the held handle's value follows the pointer and is clamped at the
// track's ends, a press beside the handle or from empty space does nothing;
// the handle keeps its place between calls (a frame behind the pointer), also
// across sliders of one id; a slider with no range stays at its start; and
// what it draws in each state.
#include <cmath>

#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiSlider : public IuiTest {
protected:
    // The place of the handle the slider of this id keeps.
    double Kept(CInstance* h, int32_t id) {
        const std::string key = std::to_string(id) + "_relativepos";
        return Builtin(h, "ds_map_find_value", kvl::Field(h, v_iui_varmap), kvl::String(key.c_str())).AsReal();
    }
    // Each state's handle a colour of its own (the theme gives two one).
    void Colours(CInstance* h) {
        kvl::Field(h, v_iuiColSlider) = 0x0000C0;
        kvl::Field(h, v_iuiColSliderHot) = 0x00C000;
        kvl::Field(h, v_iuiColSliderActive) = 0xC00000;
    }
};

TEST_F(IuiSlider, TheHeldHandleFollowsThePointerWithinTheTrack) {
    Start();
    // The horizontal track from (50, 100), 200 long, the vertical one from
    // (100, 50) down; both from 0 to 100. The host passes back what the
    // slider returned.
    struct Step {
        int32_t along, across;  // the pointer along the track and across it
        ButtonChange button;
        double value;  // what the slider returns
    };
    struct Case {
        const char* what;
        double start;
        std::vector<Step> steps;
    } cases[] = {
        {"pressed on the handle and dragged past both ends",
         0,
         {{50, 100, kDown, 0},
          {150, 100, kStay, 50},
          {400, 100, kStay, 100},
          {-20, 100, kStay, 0},
          {110, 300, kStay, 30},
          {110, 300, kUp, 30},
          {200, 100, kStay, 30}}},
        {"a press on the track beside the handle", 20, {{150, 100, kDown, 20}, {160, 100, kStay, 20}, {160, 100, kUp, 20}}},
        {"pressed on nothing and dragged onto the handle",
         0,
         {{5, 5, kDown, 0}, {50, 100, kStay, 0}, {150, 100, kStay, 0}, {150, 100, kUp, 0}}},
        {"a value outside the range is passed back unchanged", 130, {{400, 400, kStay, 130}, {400, 400, kStay, 130}}},
    };
    for (const bool vertical : {false, true}) {
        for (const Case& c : cases) {
            CInstance* h = InitHost();
            IO_Clear();
            kvl::Value value = c.start;
            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step& s = c.steps[i];
                const int32_t x = vertical ? s.across : s.along, y = vertical ? s.along : s.across;
                Pointer(x, y, s.button);
                HostFrame(h, [&] {
                    value = vertical ? Call(h, v_iui_slider_v, 100, 50, value, 200, 0, 100, "s"_k)
                                     : Call(h, v_iui_slider_h, 50, 100, value, 200, 0, 100, "s"_k);
                });
                EXPECT_EQ(value.AsReal(), s.value)
                    << (vertical ? "vertical: " : "horizontal: ") << c.what << ", step " << i;
            }
            Release(0, 0);
            Frame();
        }
    }
}

TEST_F(IuiSlider, TheHandleKeepsItsPlaceBetweenCalls) {
    Start();
    CInstance* h = InitHost();
    Colours(h);
    MouseAt(500, 500);
    // The first call draws the handle at the track's start whatever the
    // value; the next at the place the first left. Below min it sits at the
    // start, above max at the end. The handle is 8 wide and 16 high.
    struct Case {
        double value, kept;
    } cases[] = {{50, 0.5}, {-30, 0}, {250, 1}, {25, 0.25}};
    std::vector<Quad> first;
    HostFrame(h, [&] { first = Quads(DrawnBy([&] { Call(h, v_iui_slider_h, 50, 100, 75, 200, 0, 100, "k"_k); })); });
    ASSERT_EQ(first.size(), 2u) << "a track and a handle";
    EXPECT_EQ(first[0], (Quad{50, 96, 250, 104, Opaque(kvl::Field(h, v_iuiColSliderLine))}));
    EXPECT_EQ(first[1], (Quad{46, 92, 54, 108, Opaque(kvl::Field(h, v_iuiColSlider))}));
    double before = 0.75;
    for (const Case& c : cases) {
        std::vector<Quad> q;
        HostFrame(h, [&] { q = Quads(DrawnBy([&] { Call(h, v_iui_slider_h, 50, 100, c.value, 200, 0, 100, "k"_k); })); });
        ASSERT_EQ(q.size(), 2u);
        const float hx = float(50 + before * 200 - 4);
        EXPECT_EQ(q[1], (Quad{hx, 92, hx + 8, 108, Opaque(kvl::Field(h, v_iuiColSlider))})) << c.value;
        EXPECT_EQ(Kept(h, 0), c.kept) << c.value;
        before = c.kept;
    }
    // Two labels of one id key are one slider: the second draws its handle
    // where the first left it.
    std::vector<Quad> shared;
    HostFrame(h, [&] {
        Call(h, v_iui_slider_h, 50, 100, 80, 200, 0, 100, "first###one"_k);
        shared = Quads(DrawnBy([&] { Call(h, v_iui_slider_h, 50, 200, 10, 200, 0, 100, "second###one"_k); }));
    });
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1].x1, 50 + 0.8f * 200 - 4);
}

TEST_F(IuiSlider, ASliderWithNoRangeStaysAtItsStart) {
    Start();
    CInstance* h = InitHost();
    // min equal to max: no division by the empty range. The value given
    // comes back; while held the value is the min.
    MouseAt(500, 500);
    kvl::Value value;
    HostFrame(h, [&] { value = Call(h, v_iui_slider_h, 50, 100, 5, 200, 5, 5, "flat"_k); });
    EXPECT_EQ(value.AsReal(), 5);
    EXPECT_EQ(Kept(h, 0), 0);
    std::vector<Quad> q;
    HostFrame(h, [&] { q = Quads(DrawnBy([&] { value = Call(h, v_iui_slider_h, 50, 100, 7, 200, 5, 5, "flat"_k); })); });
    EXPECT_EQ(value.AsReal(), 7);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].x1, 46) << "the handle at the start";
    EXPECT_EQ(Kept(h, 0), 0);
    MouseAt(50, 100);
    Press(50, 100);
    HostFrame(h, [&] { value = Call(h, v_iui_slider_h, 50, 100, 7, 200, 5, 5, "flat"_k); });
    MouseAt(180, 100);
    HostFrame(h, [&] { value = Call(h, v_iui_slider_h, 50, 100, value, 200, 5, 5, "flat"_k); });
    EXPECT_EQ(value.AsReal(), 5);
    EXPECT_FALSE(std::isnan(Kept(h, 0)));
    Release(180, 100);
    Frame();
}

TEST_F(IuiSlider, WhatItDrawsInEachState) {
    Start();
    CInstance* h = InitHost();
    Colours(h);
    const uint32_t line = Opaque(kvl::Field(h, v_iuiColSliderLine)), cream = Opaque(kvl::Field(h, v_iuCream));
    // The handle's colour and the numbers: none idle; the value under the
    // handle when hot; when held a backdrop, min and max, and the value on a
    // black box. With the display switched off only the track and handle.
    // Horizontal: track (50, 100) 200 long, handle 8 by 16 at 46..54.
    auto frame = [&](int32_t x, int32_t y, bool vertical) {
        std::vector<Quad> q;
        MouseAt(x, y);
        HostFrame(h, [&] {
            q = Quads(DrawnBy([&] {
                if (vertical) Call(h, v_iui_slider_v, 100, 50, 0, 200, 0, 100, "v"_k);
                else Call(h, v_iui_slider_h, 50, 100, 0, 200, 0, 100, "h"_k);
            }));
        });
        return q;
    };
    // Idle, hot, held.
    std::vector<Quad> idle = frame(500, 500, false);
    EXPECT_EQ(idle.size(), 2u);
    std::vector<Quad> hot = frame(50, 100, false);
    ASSERT_EQ(hot.size(), 3u) << "track, the glyph of 0 and the handle";
    EXPECT_EQ(hot[0].colour, line);
    EXPECT_EQ(hot[1].colour, cream);
    EXPECT_EQ(hot[2].colour, Opaque(kvl::Field(h, v_iuiColSliderHot)));
    Press(50, 100);
    std::vector<Quad> held = frame(50, 100, false);
    // Track, backdrop, "0", "100", the box, "0", the handle.
    ASSERT_EQ(held.size(), 9u);
    EXPECT_EQ(held[0].colour, line);
    EXPECT_EQ(held[1].colour, Opaque(kvl::Field(h, v_iuHellaDark)));
    EXPECT_EQ(held[1].x1, 50 - 42);
    EXPECT_EQ(held[1].x2, 250 + 42);
    EXPECT_EQ(held[2].colour, Opaque(kvl::Field(h, v_iuMint)));
    EXPECT_EQ(held[3].colour, Opaque(kvl::Field(h, v_iuRed)));
    EXPECT_EQ(held[6].colour, 0xFF000000u) << "the value's box";
    EXPECT_EQ(held[7].colour, cream);
    EXPECT_EQ(held[8].colour, Opaque(kvl::Field(h, v_iuiColSliderActive)));
    Release(50, 100);
    frame(50, 100, false);

    // Vertical: track (96, 50) 8 wide and 200 long, handle 42 by 20.
    idle = frame(500, 500, true);
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(idle[0], (Quad{96, 50, 104, 250, line}));
    EXPECT_EQ(idle[1], (Quad{79, 40, 121, 60, Opaque(kvl::Field(h, v_iuiColSlider))}));
    Press(100, 50);
    held = frame(100, 50, true);
    ASSERT_EQ(held.size(), 7u) << "track, \"0\", \"100\", \"0\", handle: no backdrop or box";
    EXPECT_EQ(held[1].colour, Opaque(kvl::Field(h, v_iuMint)));
    EXPECT_EQ(held[2].colour, Opaque(kvl::Field(h, v_iuRed)));
    EXPECT_EQ(held[5].colour, cream);
    Release(100, 50);
    frame(100, 50, true);

    kvl::Field(h, v_iuiSliderDisplayValue) = false;
    EXPECT_EQ(frame(50, 100, false).size(), 2u) << "hot, without the display";
    Press(50, 100);
    EXPECT_EQ(frame(50, 100, false).size(), 2u) << "held, without the display";
    Release(50, 100);
    Frame();
}

}  // namespace
