// Boxes and sprites through the library's global functions, as the recording
// device receives them: the axis-aligned boxes with their alpha and corners
// in any order, the turned ones about their corner, their centre and a pivot,
// and sprites with their shadow under them.
#include <cmath>

#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiRect : public IuiTest {};

TEST_F(IuiRect, AxisAlignedBoxes) {
    Start();
    CInstance* h = InitHost();
    struct Case {
        const char* what;
        std::function<void()> draw;
        Quad want;
    } cases[] = {
        {"iui_rect", [&] { Call(h, v_iui_rect, 10, 20, 30, 40, 0x3399FF); }, {10, 20, 40, 60, 0xFF3399FF}},
        {"iui_rect_alpha", [&] { Call(h, v_iui_rect_alpha, 10, 20, 30, 40, 0x3399FF, 0.5); }, {10, 20, 40, 60, 0x7F3399FF}},
        {"iui_rect_pos", [&] { Call(h, v_iui_rect_pos, 10, 10, 30, 40, 0x3399FF, 1); }, {10, 10, 30, 40, 0xFF3399FF}},
        {"iui_rect_pos, corners swapped", [&] { Call(h, v_iui_rect_pos, 30, 40, 10, 10, 0x3399FF, 1); },
         {10, 10, 30, 40, 0xFF3399FF}},
        {"iui_rect_pos, one axis swapped", [&] { Call(h, v_iui_rect_pos, 30, 10, 10, 40, 0x3399FF, 0.25); },
         {10, 10, 30, 40, 0x3F3399FF}},
    };
    for (const Case& c : cases) EXPECT_EQ(Quads(DrawnBy(c.draw)), std::vector<Quad>{c.want}) << c.what;
}

TEST_F(IuiRect, TurnedBoxes) {
    Start();
    CInstance* h = InitHost();
    auto near = [](const Quad& a, const Quad& b) {
        return std::fabs(a.x1 - b.x1) < 1e-3f && std::fabs(a.y1 - b.y1) < 1e-3f && std::fabs(a.x2 - b.x2) < 1e-3f &&
               std::fabs(a.y2 - b.y2) < 1e-3f && a.colour == b.colour;
    };
    auto one = [&](const std::function<void()>& draw) {
        const std::vector<Quad> q = Quads(DrawnBy(draw));
        EXPECT_EQ(q.size(), 1u);
        return q.empty() ? Quad{} : q[0];
    };
    constexpr uint32_t kColour = 0xFF20A040;
    struct Case {
        const char* what;
        std::function<void()> draw;
        Quad want;  // the area the turned box covers
    } cases[] = {
        {"about its corner, unturned", [&] { Call(h, v_iui_rect_rot, 10, 20, 40, 10, 0x20A040, 0); },
         {10, 20, 50, 30, kColour}},
        // Counter-clockwise on screen: its right edge turns up.
        {"about its corner, 90 degrees", [&] { Call(h, v_iui_rect_rot, 10, 20, 40, 10, 0x20A040, 90); },
         {10, -20, 20, 20, kColour}},
        {"about its centre, unturned", [&] { Call(h, v_iui_rect_rot_center, 100, 100, 40, 10, 0x20A040, 0); },
         {80, 95, 120, 105, kColour}},
        {"about its centre, 90 degrees", [&] { Call(h, v_iui_rect_rot_center, 100, 100, 40, 10, 0x20A040, 90); },
         {95, 80, 105, 120, kColour}},
        {"about its centre, 180 degrees", [&] { Call(h, v_iui_rect_rot_center, 100, 100, 40, 10, 0x20A040, 180); },
         {80, 95, 120, 105, kColour}},
        {"about a pivot at its corner", [&] { Call(h, v_iui_rect_rot_origin, 10, 20, 40, 10, 0x20A040, 90, 0, 0); },
         {10, -20, 20, 20, kColour}},
        {"about a pivot inside, unturned", [&] { Call(h, v_iui_rect_rot_origin, 50, 50, 40, 10, 0x20A040, 0, 30, 4); },
         {20, 46, 60, 56, kColour}},
        // The pivot (30, 4) stays at (50, 50): the 30 pixels left of it turn
        // down, the 10 right of it up.
        {"about a pivot inside, 90 degrees",
         [&] { Call(h, v_iui_rect_rot_origin, 50, 50, 40, 10, 0x20A040, 90, 30, 4); }, {46, 40, 56, 80, kColour}},
    };
    for (const Case& c : cases) {
        const Quad got = one(c.draw);
        EXPECT_TRUE(near(got, c.want)) << c.what << ": " << got << " against " << c.want;
    }
    // With no offset from its pivot the turned box is iui_rect_rot's, vertex for vertex.
    EXPECT_TRUE(Same(All(DrawnBy([&] { Call(h, v_iui_rect_rot_origin, 10, 20, 40, 10, 0x20A040, 33, 0, 0); })),
                     All(DrawnBy([&] { Call(h, v_iui_rect_rot, 10, 20, 40, 10, 0x20A040, 33); }))));
}

TEST_F(IuiRect, SpritesAndTheirShadow) {
    Start();
    CInstance* h = InitHost();
    auto sprite = [&](double x, double y, double colour, double alpha) {
        Builtin(h, "draw_sprite_ext", 0, 0, x, y, 1, 1, 0, colour, alpha);
    };
    struct Case {
        const char* what;
        std::function<void()> library, direct;
    } cases[] = {
        {"a sprite", [&] { Call(h, v_iui_sprite, 0, 0, 10, 20, 0x3399FF, 0.5); }, [&] { sprite(10, 20, 0x3399FF, 0.5); }},
        {"with its shadow first, at the offset, in the one alpha",
         [&] { Call(h, v_iui_sprite_shadow, 0, 0, 10, 20, 0x3399FF, 0.5, 3, -2, 0x102030); },
         [&] {
             sprite(13, 18, 0x102030, 0.5);
             sprite(10, 20, 0x3399FF, 0.5);
         }},
        {"a shadow right under it", [&] { Call(h, v_iui_sprite_shadow, 0, 0, 10, 20, 0x3399FF, 1, 0, 0, 0); },
         [&] {
             sprite(10, 20, 0, 1);
             sprite(10, 20, 0x3399FF, 1);
         }},
    };
    for (const Case& c : cases) {
        const std::vector<DrawnVertex> got = All(DrawnBy(c.library)), want = All(DrawnBy(c.direct));
        EXPECT_FALSE(want.empty()) << c.what;
        EXPECT_TRUE(Same(got, want)) << c.what;
    }
}

}  // namespace
