// The script views' controls: stepped sliders and drop-downs as one table, a
// section's Copy then Paste restoring its values, text inputs storing by
// their kind and cutting long text on a character boundary, and the
// controls edited under simulated input in a drawn frame.
#include "runner/overlay/view_controls.h"
#include "overlay/overlay_fixture.h"
#include "support/builtin_call.h"

namespace {

TEST(DebugControls, SliderAndDropDownArithmetic) {
    const struct {
        double minimum, maximum, step, value;
        bool integer;
        int32_t last, position;
        double atPosition;  // the value of `position`
    } sliders[] =
        {
            {0, 1, 0.25, 0.75, false, 4, 3, 0.75}, {0, 1, 0.25, 0.8, false, 4, 3, 0.75},
            {-10, 10, 5, 0, false, 4, 2, 0},       {1, 9, 2, 5, true, 4, 2, 5},
            {0.5, 10, 3, 7, true, 3, 2, 6},  // integer: (int)minimum + (int)(position * step)
        };
    for (const auto& s : sliders) {
        EXPECT_EQ(DebugSlider_LastPosition(s.minimum, s.maximum, s.step), s.last) << s.step;
        EXPECT_EQ(DebugSlider_Position(s.value, s.minimum, s.step), s.position) << s.value;
        EXPECT_EQ(DebugSlider_ValueAt(s.position, s.minimum, s.step, s.integer), s.atPosition) << s.value;
    }
    const struct {
        const char* items;
        std::vector<std::string> labels;
        std::vector<double> values;
    } drops[] = {
        {"a,b,c", {"a", "b", "c"}, {0, 1, 2}},
        {"a:5,b,c:10,d", {"a", "b", "c", "d"}, {5, 6, 10, 11}},
        {"low:1,mid,high:10", {"low", "mid", "high"}, {1, 2, 10}},
        {"one", {"one"}, {0}},
    };
    for (const auto& d : drops) {
        std::vector<std::string> labels;
        std::vector<double> values;
        DebugDropDown_Parse(d.items, &labels, &values);
        EXPECT_EQ(labels, d.labels) << d.items;
        EXPECT_EQ(values, d.values) << d.items;
    }
}

class ViewControlsTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        globals = GC_GetGlobalObject();
        globals->AddRealByName("hp", 5);
        globals->AddRealByName("speed", 2.5);
        hp = DebugRef_Create("hp", globals, Variable_FindOrAddId("hp"), kDebugNoIndex);
        speed = DebugRef_Create("speed", globals, Variable_FindOrAddId("speed"), kDebugNoIndex);
    }
    DBGControl* Add(DebugControlKind kind, int32_t ref, const char* text = "") {
        auto c = std::make_unique<DBGControl>();
        c->kind = kind;
        c->ref = ref;
        c->label = "x";
        c->text = text;
        c->numbers[1] = 10;
        c->numbers[2] = -1;
        return DebugOverlay_AddControl(std::move(c));
    }
    double Global(const char* name) { return RValue_ToReal(globals->FindVarByName(name)); }
    ZZObjectBase* globals = nullptr;
    int32_t hp = -1, speed = -1;
};

TEST_F(ViewControlsTest, CopyThenPasteRestoresTheSectionsValues) {
    DBGControl* slider = Add(DebugControlKind::Slider, hp);
    Add(DebugControlKind::TextInput, speed, "f");
    Add(DebugControlKind::Watch, hp);  // no value of its own to copy
    const std::string copied = DebugSection_CopyText(slider->section);
    EXPECT_NE(copied.find("\"hp\""), std::string::npos) << copied;
    EXPECT_NE(copied.find("\"speed\""), std::string::npos) << copied;
    EXPECT_NE(copied.find('\n'), std::string::npos) << "pretty-printed";
    globals->AddRealByName("hp", 99);
    globals->AddRealByName("speed", 0);
    EXPECT_EQ(DebugSection_Paste(slider->section, copied.c_str()), 2);
    EXPECT_EQ(Global("hp"), 5);
    EXPECT_EQ(Global("speed"), 2.5);
    EXPECT_EQ(DebugSection_Paste(slider->section, "{\"other\": 3, \"hp\": 8}"), 1) << "unknown keys ignored";
    EXPECT_EQ(Global("hp"), 8);
    for (const char* text : {"[1, 2]", "not json", "7"})
        EXPECT_EQ(DebugSection_Paste(slider->section, text), 0) << text;
    EXPECT_EQ(Global("hp"), 8);
}

TEST_F(ViewControlsTest, TextInputsStoreByKindAndCutLongText) {
    DBGControl* integer = Add(DebugControlKind::TextInput, hp, "i");
    DBGControl* real = Add(DebugControlKind::TextInput, speed, "real");
    EXPECT_TRUE(DebugTextInput_Store(integer, "12"));
    EXPECT_EQ(RValue_GetKind(globals->FindVarByName("hp")), KIND_INT64);
    EXPECT_EQ(Global("hp"), 12);
    EXPECT_TRUE(DebugTextInput_Store(real, "0.5"));
    EXPECT_EQ(Global("speed"), 0.5);
    DBGControl* text = Add(DebugControlKind::TextInput, hp, "s");
    EXPECT_TRUE(DebugTextInput_Store(text, "hello"));
    EXPECT_EQ(RValue_GetKind(globals->FindVarByName("hp")), KIND_STRING);

    std::string longText(1022, 'a');
    longText += "\xc3\xa9\xc3\xa9";  // a two-byte character across byte 1023
    RValue v;
    RValue_InitUnset(&v);
    RValue_SetStringCopy(&v, longText.c_str());
    const std::string shown = DebugTextInput_Text(&v, true);
    EXPECT_EQ(shown.size(), 1022u) << "cut before the character that would not fit";
    RValue_Release(&v);
    RValue unset;
    RValue_InitUnset(&unset);
    EXPECT_EQ(DebugTextInput_Text(&unset, true), "unset");
    EXPECT_EQ(DebugTextInput_Text(&unset, false), "0");
}

// A slider drawn in its view and dragged with the mouse writes the global;
// a checkbox clicked flips its variable.
TEST_F(ViewControlsTest, ControlsEditTheirPlaceUnderSimulatedInput) {
    DebugOverlay_AddView("Tuning", true, 0, 30, 300, 200);
    Add(DebugControlKind::Slider, hp);
    Open() = 0x40000100u;
    Frames(3);
    // The slider's row: below the title bar and the section's header, in the
    // second column.
    MouseAt(200, 89);
    Frame();
    IO_OnMouseButtonDown(1, 200, 89);
    Frame();
    MouseAt(299, 89);
    Frame();
    IO_OnMouseButtonUp(1, 299, 89);
    Frame();
    EXPECT_EQ(Global("hp"), 10) << "dragged to its right end";
}

TEST_F(ViewControlsTest, AStepOfZeroIsRefused) {
    Error_SetThrowing(true);
    RValue ref;
    RValue_InitRef(&ref, REFTYPE_DBGREF, hp);
    for (const char* name : {"dbg_slider", "dbg_slider_int"}) {
        const std::string raised = RaisedTaking(name, {ref, Real(0), Real(10), Str("x"), Real(0)});
        EXPECT_NE(raised.find("step"), std::string::npos) << name;
    }
    const std::string fraction = RaisedTaking("dbg_slider_int", {ref, Real(0), Real(10), Str("x"), Real(0.5)});
    EXPECT_NE(fraction.find("step"), std::string::npos) << "an integer step of 0.5 is 0";
}

}  // namespace
