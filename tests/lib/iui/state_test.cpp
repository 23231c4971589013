// The library's state and frame cycle through its global functions: what
// iui_update_io samples from the runner's input, the frame's key seen once,
// the character that waits for alt to go up, escape and the focus; and the
// press protocol over a table of mouse sequences, run by a test element that
// follows it as every interactive element does.
#include "lib/iui/iui_fixture.h"

// function t_element(label, x1, y1, x2, y2): the press protocol on the
// rectangle, then "hot", "held" and "click" as the element sees them.
KVL_SCRIPT(kvl_Script_t_element) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value id = (f.Line(2), f.Call(kvl_Script_iui_get_id, args[0]));
    const iui::Press p = (f.Line(3), iui::Element_Press(f, id, args[1], args[2], args[3], args[4]));
    std::string seen = p.hot ? "hot" : "-";
    seen += p.held ? " held" : " -";
    seen += p.clicked ? " click" : " -";
    return f.Line(4), f.Return(kvl::String(seen.c_str()));
}

namespace {

using namespace iui;

class IuiState : public IuiTest {
protected:
    // One frame of the host: input sampled, the elements in order, the end.
    std::vector<std::string> HostFrame(CInstance* h, const std::vector<const char*>& labels) {
        Frame();
        Call(h, v_iui_update_io);
        Call(h, v_iui_begin);
        std::vector<std::string> seen;
        for (const char* label : labels)
            seen.push_back(Text(LibraryRuntime_Call(h, kvl_Script_t_element,
                                                    {kvl::String(label), 10, 10, 50, 30})));
        Call(h, v_iui_end);
        return seen;
    }
    static std::string Active(CInstance* h) {
        const kvl::Value a = kvl::Field(h, v_iui_activeItem);
        if (a.Kind() == KIND_INT64 && a.AsInt64() == kPressedOnNothing) return "nothing";
        return std::to_string(a.AsInt());
    }
};

TEST_F(IuiState, PressProtocolOverMouseSequences) {
    Start();
    // Each step: the pointer's place, the button's change, what the element
    // sees in that frame and the active id after it. The element's box is
    // (10, 10) to (50, 30), edges included; its id is 0.
    struct Step {
        int32_t x, y;
        ButtonChange button;
        const char* seen;
        const char* active;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"hover without a press", {{20, 20, kStay, "hot - -", "-1"}, {5, 5, kStay, "- - -", "-1"}}},
        {"press, hold and release inside: one click",
         {{20, 20, kDown, "hot held -", "0"}, {21, 20, kStay, "hot held -", "0"}, {21, 20, kUp, "hot held click", "-1"},
          {21, 20, kStay, "hot - -", "-1"}}},
        {"on the box's edge", {{50, 30, kDown, "hot held -", "0"}, {50, 30, kUp, "hot held click", "-1"}}},
        {"press inside, drag off and release: no click",
         {{20, 20, kDown, "hot held -", "0"}, {60, 20, kStay, "- held -", "0"}, {60, 20, kUp, "- held -", "-1"}}},
        {"dragged off and back before the release: a click",
         {{20, 20, kDown, "hot held -", "0"}, {60, 40, kStay, "- held -", "0"}, {20, 20, kUp, "hot held click", "-1"}}},
        {"press on nothing, drag on and release: nothing, then a press works",
         {{5, 5, kDown, "- - -", "nothing"}, {20, 20, kStay, "hot - -", "nothing"}, {20, 20, kUp, "hot - -", "-1"},
          {20, 20, kDown, "hot held -", "0"}, {20, 20, kUp, "hot held click", "-1"}}},
    };
    for (const Case& c : cases) {
        CInstance* h = InitHost();
        IO_Clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            Pointer(s.x, s.y, s.button);
            EXPECT_EQ(HostFrame(h, {"box"})[0], s.seen) << c.what << ", step " << i;
            EXPECT_EQ(Active(h), s.active) << c.what << ", step " << i;
        }
        Release(0, 0);
        Frame();
    }
}

TEST_F(IuiState, TheFirstOfOverlappingElementsTakesThePress) {
    Start();
    CInstance* h = InitHost();
    MouseAt(20, 20);
    Press(20, 20);
    // Both are hot in their calls; the first called holds and gets the click;
    // after the frame the hot id is the last one's.
    EXPECT_EQ(HostFrame(h, {"under", "over"}), (std::vector<std::string>{"hot held -", "hot - -"}));
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iui_hotItem)).AsReal(), 1);
    Release(20, 20);
    EXPECT_EQ(HostFrame(h, {"under", "over"}), (std::vector<std::string>{"hot held click", "hot - -"}));
}

TEST_F(IuiState, UpdateSamplesPointerButtonModifiersAndTheFramesKey) {
    Start();
    CInstance* h = InitHost();
    auto field = [&](const CodeLinkVarRef& v) { return kvl::Value(kvl::Field(h, v)); };
    auto frame = [&] {
        Frame();
        Call(h, v_iui_update_io);
    };
    MouseAt(33, 44);
    Press(33, 44);
    frame();
    EXPECT_EQ(field(v_iui_inputX).AsReal(), 33);
    EXPECT_EQ(field(v_iui_inputY).AsReal(), 44);
    EXPECT_TRUE(field(v_iui_inputDown));
    EXPECT_EQ(field(v_iuiAnimTime).AsReal(), 1);
    Release(33, 44);
    frame();
    EXPECT_FALSE(field(v_iui_inputDown));
    EXPECT_EQ(field(v_iuiAnimTime).AsReal(), 2) << "a count of calls";

    struct Mods {
        std::vector<int32_t> keys;
        int64_t bits;
    } mods[] = {{{}, 0}, {{16}, 1}, {{17}, 2}, {{16, 17}, 3}, {{16, 17, 18}, 7}};
    for (const Mods& m : mods) {
        for (int32_t k : m.keys) KeyDown(k);
        frame();
        EXPECT_EQ(field(v_iui_keyMod).Kind(), uint32_t(KIND_INT64));
        EXPECT_EQ(field(v_iui_keyMod).AsInt64(), m.bits);
        for (int32_t k : m.keys) KeyUp(k);
        frame();
        Call(h, v_iui_end);
    }

    // A key and its character are there in their frame only.
    KeyDown('A');
    Type('a');
    frame();
    EXPECT_EQ(field(v_iui_keyPress).AsReal(), 'A');
    EXPECT_EQ(Text(field(v_iui_keyChar)), "a");
    EXPECT_EQ(Text(field(v_keyboard_lastchar)), "") << "taken, so it is not seen again";
    EXPECT_EQ(Text(field(v_uiBigMsg)), "a (97)");
    EXPECT_EQ(field(v_uiBigMsgCtr).AsReal(), 50);
    Call(h, v_iui_end);
    EXPECT_EQ(field(v_iui_keyPress).AsReal(), 0);
    EXPECT_EQ(Text(field(v_iui_keyChar)), "");
    KeyUp('A');
    frame();
    EXPECT_EQ(field(v_iui_keyPress).AsReal(), 0);
    Call(h, v_iui_end);

    // With alt held the character waits for alt to go up, and comes with no key.
    KeyDown(18);
    frame();
    Call(h, v_iui_end);
    KeyDown('E');
    Type(0xE9);
    frame();
    EXPECT_EQ(field(v_iui_keyPress).AsReal(), 'E');
    EXPECT_EQ(Text(field(v_iui_keyChar)), "");
    Call(h, v_iui_end);
    KeyUp('E');
    KeyUp(18);
    frame();
    EXPECT_EQ(field(v_iui_keyPress).AsReal(), 0);
    EXPECT_EQ(Text(field(v_iui_keyChar)), "\xC3\xA9");
    Call(h, v_iui_end);

    // Escape drops the keyboard focus; with none it changes nothing.
    kvl::Field(h, v_iui_kbFocusItem) = 4;
    KeyDown(27);
    frame();
    EXPECT_EQ(field(v_iui_kbFocusItem).AsReal(), -1);
    KeyUp(27);
    frame();
    KeyDown(27);
    frame();
    EXPECT_EQ(field(v_iui_kbFocusItem).AsReal(), -1);
}

TEST_F(IuiState, AHostThatNeverRanInitStops) {
    Start();
    CInstance* h = NewHost();
    // The state it reads is not there: the runtime's errors stop the calls.
    EXPECT_NE(Raised(h, v_iui_update_io), "");
    EXPECT_NE(Raised(h, v_iui_get_id, "OK"_k), "");
    EXPECT_NE(Raised(h, v_iui_align_push, 1, 1), "");
}

}  // namespace
