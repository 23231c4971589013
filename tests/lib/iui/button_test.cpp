// Buttons and the checkbox through the library's global functions: over a
// table of press, hold and release sequences, the button is clicked only by
// the release over it of the press it took, the invisible button answers
// alike and draws nothing, and the checkbox flips once per click; the button's
// look follows its state and its caption is centred by the shifts; the
// checkbox draws its frame, box and tick.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiButton : public IuiTest {};

TEST_F(IuiButton, ClicksOverPressHoldAndReleaseSequences) {
    Start();
    // Each step: the pointer, the button's change, then what the button
    // returns and how it looks in that frame. The button's box is (10, 10)
    // to (50, 30), edges included.
    struct Step {
        int32_t x, y;
        ButtonChange button;
        bool click;
        const char* look;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"hover", {{20, 20, kStay, false, "hot"}, {60, 20, kStay, false, "idle"}}},
        {"press, hold and release over it: a click on the release frame only",
         {{20, 20, kDown, false, "held"}, {20, 20, kStay, false, "held"}, {20, 20, kUp, true, "held"},
          {20, 20, kStay, false, "hot"}}},
        {"released on its edge", {{10, 10, kDown, false, "held"}, {50, 30, kUp, true, "held"}}},
        {"pressed over it, released off it: no click",
         {{20, 20, kDown, false, "held"}, {60, 20, kStay, false, "held off"}, {60, 20, kUp, false, "held off"},
          {60, 20, kStay, false, "idle"}}},
        {"dragged off and back before the release",
         {{20, 20, kDown, false, "held"}, {60, 20, kStay, false, "held off"}, {20, 20, kUp, true, "held"}}},
        {"pressed on nothing and dragged on: no click, then a press works",
         {{5, 5, kDown, false, "idle"}, {20, 20, kStay, false, "hot"}, {20, 20, kUp, false, "hot"},
          {20, 20, kDown, false, "held"}, {20, 20, kUp, true, "held"}}},
    };
    for (const Case& c : cases) {
        CInstance* drawn = InitHost();
        CInstance* bare = InitHost();
        CInstance* box = InitHost();
        const struct {
            const char* look;
            const CodeLinkVarRef &body, &top;
            float topHeight;
        } looks[] = {
            {"idle", v_iuiColButtonBackdrop, v_iuiColButtonBackdropTop, 5},
            {"hot", v_iuiColButtonHotBackdrop, v_iuiColButtonHotBackdropTop, 9},
            {"held", v_iuiColButtonActiveBackdrop, v_iuiColButtonActiveBackdropTop, 9},
            {"held off", v_iuiColButtonActiveBackdrop, v_iuiColButtonActiveBackdropTop2, 9},
        };
        // The theme gives several states one colour: each its own here.
        double colour = 0x101010;
        for (const auto& l : looks) {
            kvl::Field(drawn, l.body) = colour++;
            kvl::Field(drawn, l.top) = colour++;
        }
        kvl::Value ticked = false;
        IO_Clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const std::string at = std::string(c.what) + ", step " + std::to_string(i);
            Pointer(s.x, s.y, s.button);
            kvl::Value clicked, bareClicked, before = ticked;
            std::vector<DrawnBatch> batches;
            HostFrame(drawn, [&] { batches = DrawnBy([&] { clicked = Call(drawn, v_iui_button, 10, 10, 40, 20, "OK"_k); }); });
            std::vector<DrawnBatch> none;
            HostFrame(bare, [&] {
                none = DrawnBy([&] { bareClicked = Call(bare, v_iui_button_nodraw, 10, 10, 40, 20, "OK"_k); });
            });
            HostFrame(box, [&] { ticked = Call(box, v_iui_checkbox, 10, 10, 40, 20, ticked, "tick"_k); });

            EXPECT_EQ(clicked.Kind(), uint32_t(KIND_BOOL)) << at;
            EXPECT_EQ(clicked.AsBool(), s.click) << at;
            EXPECT_EQ(bareClicked.AsBool(), s.click) << at << ": the invisible button";
            EXPECT_TRUE(All(none).empty()) << at << ": the invisible button drew";
            EXPECT_EQ(ticked.AsBool(), s.click != before.AsBool()) << at << ": the checkbox";

            const std::vector<Quad> q = Quads(batches);
            ASSERT_GE(q.size(), 2u) << at;
            bool found = false;
            for (const auto& l : looks) {
                if (std::string(l.look) != s.look) continue;
                found = true;
                EXPECT_EQ(q[0], (Quad{10, 10, 50, 30, Opaque(kvl::Field(drawn, l.body))})) << at << ": the body";
                EXPECT_EQ(q[1], (Quad{10, 10, 50, 10 + l.topHeight, Opaque(kvl::Field(drawn, l.top))}))
                    << at << ": the top strip";
            }
            EXPECT_TRUE(found) << s.look;
        }
        Release(0, 0);
        Frame();
    }
}

TEST_F(IuiButton, TheCheckboxNegatesWhatItIsGiven) {
    Start();
    CInstance* h = InitHost();
    MouseAt(20, 20);
    // Without a click the value comes back as it was passed.
    kvl::Value kept;
    HostFrame(h, [&] { kept = Call(h, v_iui_checkbox, 10, 10, 20, 20, 0, "c"_k); });
    EXPECT_EQ(kept.Kind(), uint32_t(KIND_REAL));
    EXPECT_EQ(kept.AsReal(), 0);
    HostFrame(h, [&] { kept = Call(h, v_iui_checkbox, 10, 10, 20, 20, 0.75, "c"_k); });
    EXPECT_EQ(kept.AsReal(), 0.75);
    // The click frame negates it into a bool: 0 becomes true, true false.
    Press(20, 20);
    HostFrame(h, [&] { Call(h, v_iui_checkbox, 10, 10, 20, 20, 0, "c"_k); });
    Release(20, 20);
    HostFrame(h, [&] { kept = Call(h, v_iui_checkbox, 10, 10, 20, 20, 0, "c"_k); });
    EXPECT_EQ(kept.Kind(), uint32_t(KIND_BOOL));
    EXPECT_TRUE(kept.AsBool());
    Press(20, 20);
    HostFrame(h, [&] { Call(h, v_iui_checkbox, 10, 10, 20, 20, true, "c"_k); });
    Release(20, 20);
    HostFrame(h, [&] { kept = Call(h, v_iui_checkbox, 10, 10, 20, 20, true, "c"_k); });
    EXPECT_EQ(kept.Kind(), uint32_t(KIND_BOOL));
    EXPECT_FALSE(kept.AsBool());
}

TEST_F(IuiButton, WhatTheyDraw) {
    Start();
    CInstance* h = InitHost();
    MouseAt(300, 300);
    const uint32_t label = Opaque(kvl::Field(h, v_iuiColButtonLabel));
    // The caption centred at x + (w >> 1), y + (h >> 1): the shift of a
    // negative size rounds down. A box of negative size is never hit.
    struct Caption {
        double w, h, cx, cy;
    } captions[] = {{40, 20, 30, 20}, {7, 5, 13, 12}, {101, 20, 60, 20}, {-7, -5, 6, 7}};
    for (const Caption& c : captions) {
        std::vector<DrawnBatch> button;
        HostFrame(h, [&] { button = DrawnBy([&] { Call(h, v_iui_button, 10, 10, c.w, c.h, "Go#now"_k); }); });
        const std::vector<DrawnVertex> text = All(DrawnBy([&] {
            Call(h, v_iui_align_center);
            Builtin(h, "draw_text_colour", c.cx, c.cy, "Go\nnow"_k, double(label & 0xFFFFFF),
                    double(label & 0xFFFFFF), double(label & 0xFFFFFF), double(label & 0xFFFFFF), 1);
            Call(h, v_iui_align_pop);
        }));
        const std::vector<DrawnVertex> all = All(button);
        ASSERT_EQ(all.size(), 12 + text.size()) << c.w;
        EXPECT_TRUE(Same({all.begin() + 12, all.end()}, text)) << "the caption of a button " << c.w << " wide";
    }
    MouseAt(8, 8);
    Press(8, 8);
    kvl::Value hit;
    HostFrame(h, [&] { hit = Call(h, v_iui_button, 10, 10, -7, -5, "neg"_k); });
    Release(8, 8);
    HostFrame(h, [&] { hit = Call(h, v_iui_button, 10, 10, -7, -5, "neg"_k); });
    EXPECT_FALSE(hit.AsBool()) << "a box of negative size was clicked";
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iui_hotItem)).AsReal(), -1);

    // The shadow first, 8 pixels down and right, when the style asks for it.
    kvl::Field(h, v_iuiButtonShadow) = true;
    std::vector<Quad> shadowed;
    MouseAt(300, 300);
    HostFrame(h, [&] { shadowed = Quads(DrawnBy([&] { Call(h, v_iui_button, 10, 10, 40, 20, "OK"_k); })); });
    ASSERT_GE(shadowed.size(), 3u);
    EXPECT_EQ(shadowed[0], (Quad{18, 18, 58, 38, Opaque(kvl::Field(h, v_iuiColButtonShadow))}));
    EXPECT_EQ(shadowed[1], (Quad{10, 10, 50, 30, Opaque(kvl::Field(h, v_iuiColButtonBackdrop))}));

    // The checkbox: a frame 2 pixels round the box, the box, and the tick
    // stretched over the box only while the value is true. It draws no text.
    const Quad frame{8, 8, 32, 27, Opaque(kvl::Field(h, v_iuiColCheckboxBorder))};
    const Quad box{10, 10, 30, 25, Opaque(kvl::Field(h, v_iuiColCheckboxBG))};
    std::vector<Quad> off, on;
    HostFrame(h, [&] {
        off = Quads(DrawnBy([&] { Call(h, v_iui_checkbox, 10, 10, 20, 15, false, "Box label"_k); }));
        on = Quads(DrawnBy([&] { Call(h, v_iui_checkbox, 10, 10, 20, 15, true, "Box label"_k); }));
    });
    EXPECT_EQ(off, (std::vector<Quad>{frame, box}));
    EXPECT_EQ(on, (std::vector<Quad>{frame, box, {10, 10, 30, 25, Opaque(kvl::Field(h, v_iuiColCheckboxFG))}}));
}

}  // namespace
